// The authorship journal (storage, pastes, acknowledgement, drafts, the activity clock with a
// hand-driven clock) and the paste evidence adapter with its HTML-to-text rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { fakeClock } from './support/fake-clock.mjs';

const PREFIX = 'talvo:authorship-draft:';
const plain = (v) => JSON.parse(JSON.stringify(v));
const HTML = '<!doctype html><html lang="en"><body><main><div id="page" contenteditable="true">x</div></main><div class="ribbon-panel"><button id="bold">B</button></div><aside id="side">s</aside><dialog open><input id="inDialog"></dialog><div aria-modal="true"><input id="inModal"></div></body></html>';

function setup({ storage, active = () => true } = {}) {
  const window = loadPage(['talvo-office/talvo-authorship-journal.js', 'document-paste-evidence.js'], { html: HTML });
  const clock = fakeClock(1000);
  const warnings = [];
  let changes = 0;
  window.addEventListener('talvo:authorship-journal-change', () => { changes += 1; });
  let uuid = 0;
  const journal = window.TalvoAuthorshipJournal.createAuthorshipJournal({
    window,
    storage: storage === undefined ? window.localStorage : storage,
    now: clock.now,
    setInterval: clock.setInterval,
    clearInterval: clock.clearInterval,
    isoNow: () => new Date(Date.UTC(2026, 0, 1) + clock.now()).toISOString(),
    randomUUID: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, '0')}`,
    isTrusted: () => true,
    pageActive: active,
    warn: (message) => warnings.push(message),
  });
  journal.reset();
  return { window, journal, clock, warnings, changes: () => changes };
}

const stored = (window, id) => JSON.parse(window.localStorage.getItem(PREFIX + id));

test('the page-wide journal starts a fresh draft on load and never counts synthetic input', () => {
  const window = loadPage(['talvo-office/talvo-authorship-journal.js'], { html: HTML });
  const journal = window.TalvoAuthorshipJournal;
  assert.ok(Object.isFrozen(journal));
  assert.match(journal.draftId(), /^[0-9a-f-]{36}$/);
  assert.equal(journal.status(), 'ok');
  window.document.getElementById('page').dispatchEvent(new window.KeyboardEvent('keydown', { bubbles: true, key: 'a' }));
  journal.checkpointActivity();
  assert.deepEqual(plain(journal.pending()), []);
});

test('record and paste: details, counts, the large mark, storage and the change event', () => {
  const { window, journal, changes } = setup();
  const before = changes();
  assert.equal(journal.record('object-paste', { kind: 'chart', sourceApp: 'talvo', schemaVersion: 9 }), true);
  const [event] = journal.pending();
  assert.deepEqual(plain(Object.keys(event)), ['id', 'type', 'time', 'details']);
  assert.deepEqual(plain(event.details), { schemaVersion: 1, kind: 'chart', sourceApp: 'talvo' });
  assert.equal(changes(), before + 1);
  assert.deepEqual(stored(window, journal.draftId()), plain(journal.pending()));

  const words = (n) => Array.from({ length: n }, () => 'w').join(' ');
  const cases = [
    ["don't stop-now", { words: 2, characters: 14, large: false }],
    ['čaša 😀 o\u2019Neil 12-3', { words: 3, characters: 18, large: false }],
    [words(49), { words: 49, characters: 97, large: false }],
    [words(50), { words: 50, characters: 99, large: true }],
    ['x'.repeat(299), { words: 1, characters: 299, large: false }],
    ['.'.repeat(300), { words: 0, characters: 300, large: true }],
  ];
  for (const [text, expected] of cases) {
    assert.equal(journal.paste(text, { blockId: 'block-1' }), true);
    const details = journal.pending().at(-1).details;
    assert.deepEqual(plain(details), { schemaVersion: 1, blockId: 'block-1', ...expected }, text.slice(0, 20));
    assert.equal(journal.pending().at(-1).type, 'text-paste');
  }
  assert.equal(JSON.stringify(journal.pending()).includes("don't"), false, 'the pasted text is never stored');
  const count = journal.pending().length;
  assert.equal(journal.paste('', { blockId: 'b' }), false);
  assert.equal(journal.paste(null), false);
  assert.equal(journal.pending().length, count);
  journal.paste('note text', { region: 'note', regionId: 'footnote-1' });
  assert.deepEqual(plain(Object.keys(journal.pending().at(-1).details)), ['schemaVersion', 'region', 'regionId', 'words', 'characters', 'large']);
});

test('acknowledge drops exactly the saved events of the current draft', () => {
  const { window, journal } = setup();
  journal.record('a', {});
  journal.record('b', {});
  const sent = journal.pending();
  const draft = journal.draftId();
  journal.record('c', {});
  journal.acknowledge(sent, 'another-draft-id-0000');
  assert.equal(journal.pending().length, 3);
  journal.acknowledge(sent, draft);
  assert.deepEqual(plain(journal.pending().map((e) => e.type)), ['c']);
  journal.acknowledge(journal.pending(), draft);
  assert.equal(window.localStorage.getItem(PREFIX + draft), null, 'an empty draft leaves no key behind');
});

test('drafts: restore, refuse short ids, discard the previous one, ignore a broken one', () => {
  const { window, journal, warnings } = setup();
  const old = 'restored-draft-0001';
  window.localStorage.setItem(PREFIX + old, JSON.stringify([{ id: 'e1', type: 'text-paste', details: { schemaVersion: 1 } }]));
  journal.record('x', {});
  const first = journal.draftId();
  journal.reset({ restoreId: old, discardPrevious: true });
  assert.equal(journal.draftId(), old);
  assert.deepEqual(plain(journal.pending().map((e) => e.id)), ['e1']);
  assert.equal(window.localStorage.getItem(PREFIX + first), null, 'the previous draft was discarded');

  journal.reset({ restoreId: 'short-id-15char', discardPrevious: false });
  assert.notEqual(journal.draftId(), 'short-id-15char');
  assert.match(journal.draftId(), /^[0-9a-f-]{36}$/);
  assert.notEqual(window.localStorage.getItem(PREFIX + old), null, 'kept without discardPrevious');
  journal.discard(old);
  assert.equal(window.localStorage.getItem(PREFIX + old), null);

  window.localStorage.setItem(PREFIX + 'broken-draft-00001', '{"not":"an array"}');
  journal.reset({ restoreId: 'broken-draft-00001' });
  assert.equal(journal.status(), 'error');
  assert.deepEqual(plain(journal.pending()), []);
  assert.ok(warnings.length >= 1);
  journal.reset();
  assert.equal(journal.status(), 'ok');
});

test('storage that refuses writes keeps events in memory and reports error', () => {
  const refusing = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); }, removeItem: () => {} };
  const { journal, warnings, changes } = setup({ storage: refusing });
  const before = changes();
  journal.paste('hello world', { blockId: 'b' });
  assert.equal(journal.status(), 'error');
  assert.equal(journal.pending().length, 1);
  assert.equal(changes(), before + 1, 'the change event goes out either way');
  assert.ok(warnings.some((w) => w.includes('authorship draft')));
});

function typeAt(window, journal, id = 'page') {
  journal.observe({ target: window.document.getElementById(id), isTrusted: true });
}
const activeMs = (journal) => plain(journal.pending().filter((e) => e.type === 'active-work').map((e) => e.details.activeMs));

test('active work: 40 s of typing and a 2-minute pause book 100 s in 15-second slices', () => {
  const { window, journal, clock } = setup();
  for (let s = 0; s <= 40; s += 1) {
    typeAt(window, journal);
    if (s < 40) clock.advance(1000);
  }
  clock.advance(120000);
  assert.deepEqual(activeMs(journal), [15000, 15000, 15000, 15000, 15000, 15000, 10000]);
  assert.deepEqual(plain(journal.pending()[0].details), { schemaVersion: 1, activeMs: 15000, idleThresholdMs: 60000 });
  assert.equal(clock.pending(), 0, 'the clock stops after a long pause');
  clock.advance(600000);
  assert.equal(activeMs(journal).length, 7);
  typeAt(window, journal);
  clock.advance(5000);
  journal.checkpointActivity();
  assert.deepEqual(activeMs(journal).slice(7), [5000], 'a new stretch starts at the next input');
});

test('active work: leaving the window books the time up to that moment at once', () => {
  const { window, journal, clock } = setup();
  journal.install();
  typeAt(window, journal);
  clock.advance(4000);
  typeAt(window, journal);
  clock.advance(8000);
  window.dispatchEvent(new window.Event('blur'));
  assert.deepEqual(activeMs(journal), [12000]);
  assert.equal(clock.pending(), 0);
  clock.advance(60000);
  assert.deepEqual(activeMs(journal), [12000]);
});

test('active work: input outside the editing area, in a modal or in the background is not counted', () => {
  let active = true;
  const { window, journal, clock } = setup({ active: () => active });
  for (const id of ['side', 'inDialog', 'inModal']) typeAt(window, journal, id);
  active = false;
  typeAt(window, journal, 'page');
  clock.advance(30000);
  journal.checkpointActivity();
  assert.deepEqual(activeMs(journal), []);
  active = true;
  typeAt(window, journal, 'bold');
  clock.advance(2000);
  journal.checkpointActivity();
  assert.deepEqual(activeMs(journal), [2000], 'the ribbon counts as the editing area');
});

test('reset stops the clock without booking', () => {
  const { window, journal, clock } = setup();
  typeAt(window, journal);
  clock.advance(10000);
  journal.reset({ discardPrevious: true });
  assert.equal(clock.pending(), 0);
  assert.deepEqual(activeMs(journal), []);
});

test('paste evidence adapter: records, marks dirty, and needs its dependencies', () => {
  const { window, journal } = setup();
  const evidence = window.TalvoDocumentPasteEvidence;
  assert.throws(() => evidence.create({}), /TalvoDocumentPasteEvidence: missing dependencies/);
  const dirty = [];
  const adapter = evidence.create({ markDirty: (v) => dirty.push(v), journal, stack: window.document.body });
  assert.equal(adapter.record('', { blockId: 'b' }), false);
  assert.deepEqual(dirty, []);
  assert.equal(adapter.record('two words', { blockId: 'b' }), true);
  assert.deepEqual(dirty, [true]);
  const box = window.document.createElement('div');
  box.className = 'talvo-paste-evidence-box';
  window.document.body.appendChild(box);
  adapter.clear();
  assert.equal(window.document.querySelector('.talvo-paste-evidence-box'), null);
});

test('textFromHtml: blocks on their own lines, generated and deleted text left out, nothing runs', () => {
  const { window } = setup();
  const { textFromHtml } = window.TalvoDocumentPasteEvidence;
  const cases = [
    ['<table><tr><td>A</td><td>B</td></tr></table><p>P</p>', 'A\nB\nP'],
    ['<p>keep <del data-doc-change-id="c1">gone</del><ins data-doc-change-id="c2">new</ins></p>', 'keep new'],
    ['<p>a<br>b</p><del>plain del stays</del>', 'a\nb\nplain del stays'],
    ['<h2>T</h2><ul><li>one</li><li>two</li></ul>', 'T\none\ntwo'],
    ['<p>x<span data-talvo-auto-hyphen>\u00ad</span>y<span data-doc-generated>1.</span></p><script>window.ran = 1</script><style>p{}</style><svg><text>s</text></svg><button>b</button><input value="i">', 'xy'],
    ['<img src="x" onerror="window.ran = 2">text', 'text'],
    ['', ''],
  ];
  for (const [html, expected] of cases) assert.equal(textFromHtml(html), expected, html);
  assert.equal(window.ran, undefined);
});
