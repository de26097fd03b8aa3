// Footnotes and endnotes, the parts that need no layout: the note markup sanitiser, slicing and replacing
// by text offset, numbering in every scope and format, word-boundary cuts, the reservation arithmetic and
// the flow-hint state machine; in jsdom, inserting a note at the caret and editing a note split over two pages.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const w = loadPage(['document-note-layout-controller.js']);
const N = w.TalvoDocumentNoteLayoutController;
const doc = w.document;
// Values made in the page's realm, compared as plain data.
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the sanitiser keeps the allowed inline markup, safe links and listed styles only', () => {
  const cases = [
    ['plain <b>bold</b> <i>it</i> <u>u</u> <sub>2</sub>', 'plain <b>bold</b> <i>it</i> <u>u</u> <sub>2</sub>'],
    ['<div><p>one</p><p>two</p></div>', 'onetwo'],
    ['a<br>b', 'a<br>b'],
    ['<!-- hidden -->text', 'text'],
    ['<script>alert(1)</script>x<style>p{}</style>', 'x'],
    ['<img src=x onerror=alert(1)>y', 'y'],
    ['<a href="https://ex.org/a" onclick="x()" target="_blank">l</a>', '<a href="https://ex.org/a">l</a>'],
    ['<a href="javascript:alert(1)">l</a>', '<a>l</a>'],
    ['<a href="file:///etc/passwd">l</a>', '<a>l</a>'],
    ['<a href="MAILTO:me@ex.org">m</a><a href="#sec">s</a>', '<a href="MAILTO:me@ex.org">m</a><a href="#sec">s</a>'],
    ['<span style="color: red; position: absolute; font-weight: 700">c</span>', '<span style="color: red; font-weight: 700">c</span>'],
    ['<span class="x" id="y" data-z="1">s</span>', '<span>s</span>'],
    ['<ins data-doc-change-id="c1" data-doc-change-author="Ana" data-other="1">n</ins>', '<ins data-doc-change-id="c1" data-doc-change-author="Ana">n</ins>'],
    ['<span data-doc-change-id="c1">n</span>', '<span>n</span>']
  ];
  for (const [input, expected] of cases) assert.equal(N.sanitizeNoteHtml(input, doc), expected, input);
});

test('plain text and markup from text: one line feed per br', () => {
  assert.equal(N.notePlainTextFromHtml('a<b>b</b><br>c', doc), 'ab\nc');
  assert.equal(N.noteHtmlFromText('x < y\nz & w'), 'x &lt; y<br>z &amp; w');
  const rec = N.normalizeNoteRecord({ id: 'footnote-1', text: 'line1\nline2' }, 'footnote', null, doc);
  assert.deepEqual([rec.html, rec.text], ['line1<br>line2', 'line1\nline2']);
  const bad = N.normalizeNoteRecord('nonsense', 'footnote', (p) => p + '-new', doc);
  assert.deepEqual(plain(bad), { id: 'note-new', html: '', text: '' });
});

test('slicing and replacing by text offset keep the enclosing formatting', () => {
  const html = 'ab<b>cd<i>ef</i></b><br>gh';
  const cases = [
    [0, 2, 'ab'], [1, 3, 'b<b>c</b>'], [3, 5, '<b>d<i>e</i></b>'], [5, 7, '<b><i>f</i></b><br>'], [6, 9, '<br>gh'], [0, 0, ''], [4, 99, '<b><i>ef</i></b><br>gh']
  ];
  for (const [s, e, out] of cases) assert.equal(N.noteHtmlSlice(html, s, e, doc), out, `${s}..${e}`);
  const rec = { html, text: N.notePlainTextFromHtml(html, doc) };
  const range = N.replaceNoteHtmlRange(rec, 2, 4, '<u>XYZ</u>', doc);
  assert.deepEqual(plain(range), { start: 2, end: 5 });
  assert.equal(rec.html, 'ab<u>XYZ</u><b><i>ef</i></b><br>gh');
  assert.equal(rec.text, 'abXYZef\ngh');
  // A range beyond the text is clamped to it.
  assert.deepEqual(plain(N.replaceNoteHtmlRange(rec, 50, 60, '!', doc)), { start: 10, end: 11 });
  assert.equal(rec.text, 'abXYZef\ngh!');
});

test('numbering: formats, start, restart by section and page, a note numbered at its first reference', () => {
  const refs = [
    { id: 'a', page: '1', section: 's1' }, { id: 'b', page: '1', section: 's1' }, { id: 'a', page: '2', section: 's1' },
    { id: 'c', page: '2', section: 's1' }, { id: 'd', page: '3', section: 's2' }
  ];
  const cases = [
    [{}, ['1', '2', '3', '4']],
    [{ numberFormat: 'lower-roman', restart: 'page' }, ['i', 'ii', 'i', 'i']],
    [{ numberFormat: 'upper-alpha', startAt: 26 }, ['Z', 'AA', 'AB', 'AC']],
    [{ numberFormat: 'upper-roman', restart: 'section', startAt: 3 }, ['III', 'IV', 'V', 'III']],
    [{ numberFormat: 'lower-alpha', restart: 'page', kind: 'endnote' }, ['a', 'b', 'c', 'd']],
    [{ numberFormat: 'bogus', startAt: -4 }, ['1', '2', '3', '4']]
  ];
  for (const [options, labels] of cases) {
    const got = N.assignNoteLabels(w.JSON.parse(JSON.stringify(refs)), options);
    assert.deepEqual(['a', 'b', 'c', 'd'].map((id) => got.get(id)), labels, JSON.stringify(options));
  }
  assert.deepEqual(plain(N.normalizeNoteOptions({ restart: 'page', startAt: '7.9' }, 'endnote')), { numberFormat: 'decimal', startAt: 7, restart: 'continuous', placement: 'document' });
  // Only endnotes have a placement; an unknown one falls back to the end of the document.
  assert.equal(N.normalizeNoteOptions({ placement: 'section' }, 'endnote').placement, 'section');
  assert.equal(N.normalizeNoteOptions({ placement: 'page' }, 'endnote').placement, 'document');
  assert.equal(N.normalizeNoteOptions({ placement: 'section' }, 'footnote').placement, undefined);
  assert.equal(N.formatNoteNumber(1994, 'upper-roman'), 'MCMXCIV');
});

test('a cut inside a word moves back to the end of the previous word when the piece keeps more than 8 characters', () => {
  const text = 'Botany is the study of plants';
  const cases = [[0, 16, 14], [0, 8, 8], [0, 14, 14], [0, text.length, text.length], [10, 16, 16], [0, 6, 6]];
  for (const [start, cut, expected] of cases) assert.equal(N.wordCut(text, start, cut), expected, `${start}/${cut}`);
});

test('reservation arithmetic and the flow hints of oversized notes on multi-column pages', () => {
  N.resetFlowHints();
  // A body 900 px high: soft cap 405, fragment cap 135.
  assert.deepEqual(plain(N.reservationPlan(900, 500, 0, 1, ['a'], 1)), { reserve: 135, softCap: 405, oversized: true });
  assert.deepEqual(plain(N.reservationPlan(900, 120.2, 0, 1, ['a'], 1)), { reserve: 121, softCap: 405, oversized: false });
  assert.deepEqual(plain(N.reservationPlan(900, 100, 180, 2, ['a'], 1)), { reserve: 180, softCap: 405, oversized: false });
  assert.deepEqual(N.reservationPlan(20, 10, 0, 1, [], 1).softCap, 24);
  assert.equal(N.generatedEqualFlowHint(), false, 'a single-column page sets no hint');
  // Two oversized notes on page 4 of a two-column section start generated columns there.
  N.reservationPlan(900, 500, 0, 2, ['n1'], 4);
  assert.equal(N.generatedEqualFlowHint(), false);
  N.reservationPlan(900, 600, 0, 2, ['n2'], 4);
  assert.equal(N.generatedEqualFlowHint(), true);
  assert.deepEqual([3, 4, 9].map((p) => N.generatedEqualFlowHint(p)), [false, true, true]);
  // A third oversized note later does not move the start page.
  N.reservationPlan(900, 600, 0, 2, ['n3'], 6);
  assert.equal(N.generatedEqualFlowHint(5), true);
  assert.equal(N.generatedEqualFlowHint(3), false);
  assert.equal(N.bodyLanePlan(4), undefined, 'no plan recorded yet');
  N.resetFlowHints();
  assert.equal(N.generatedEqualFlowHint(), false);
  assert.equal(N.minimumBody(900), 150);
  assert.equal(N.minimumBody(100), 56);
});

// A two-page stack with one paragraph, and a notes controller whose page work is recorded.
function setup(overrides) {
  const win = loadPage(['document-note-layout-controller.js'], { html: '<!doctype html><body><div id="pageStack"></div></body>' });
  const d = win.document;
  const stack = d.getElementById('pageStack');
  stack.innerHTML = [1, 2].map((n) => `<section class="doc-page" data-page="${n}" data-section-id="s1"><div class="page-content" contenteditable="true">` +
    (n === 1 ? '<p data-doc-block-id="b1">Hello world</p>' : '') + '</div><div class="page-footnotes"></div></section>').join('');
  const model = { notes: { footnotes: [], endnotes: [] }, references: {}, sections: [{ id: 's1', page: { columns: 1 } }] };
  const calls = [];
  let ids = 0;
  const notes = wireNotes(win, stack, model, {
    newId: (p) => `${p}-t${ids}-r${ids++}`, relayout: () => { calls.push('relayout'); return true; },
    commitInsert: (label) => calls.push('commit:' + label), onNoteEdited: (label) => calls.push('edited:' + label),
    isProtected: () => model.protected === true, showToast: (t) => calls.push('toast:' + t),
    flushPendingHistory: () => calls.push('flush'), commitModelChange: (l) => calls.push('model:' + l),
    ...(overrides ? overrides({ d, stack, calls }) : {})
  });
  return { win, d, stack, model, calls, notes };
}

// The notes controller over a page stack with its layout, wired to each other as the editor wires them.
function wireNotes(win, stack, model, deps) {
  let notes;
  const NL = win.TalvoDocumentNoteLayoutController;
  const layout = NL.createNoteLayoutController({
    sectionForPage: () => model.sections[0], noteById: (k, id) => notes.noteById(k, id), noteHtmlSlice: (h, s, e) => notes.noteHtmlSlice(h, s, e),
    footnoteFragmentRowHtml: (p) => notes.footnoteFragmentRowHtml(p), pageFootnoteRowsHtml: (i, a) => notes.pageFootnoteRowsHtml(i, a)
  });
  notes = NL.createNotesController({
    document: win.document, stack, getModel: () => model, tr: (k, f) => f, layout,
    insertPageAfter: () => { throw new Error('no page expected'); }, restoreSelection: () => true, markDirty: () => {}, ...deps
  });
  return notes;
}

test('inserting a footnote puts a reference and its caret holder at the caret and appends an empty record', () => {
  const { win, d, stack, model, calls, notes } = setup();
  const text = stack.querySelector('[data-doc-block-id="b1"]').firstChild;
  const r = d.createRange();
  r.setStart(text, 5);
  r.collapse(true);
  win.getSelection().removeAllRanges();
  win.getSelection().addRange(r);
  assert.equal(notes.insertNote('footnote'), true);
  const p = stack.querySelector('[data-doc-block-id="b1"]');
  const ref = p.querySelector('.doc-note-ref');
  assert.equal(ref.className, 'doc-note-ref footnote-ref');
  assert.equal(ref.getAttribute('contenteditable'), 'false');
  assert.match(ref.getAttribute('data-note-id'), /^footnote-t0-r0$/);
  assert.equal(ref.nextSibling.className, 'doc-note-caret');
  assert.equal(p.textContent, 'Hello?\u200b world');
  assert.deepEqual(plain(model.notes.footnotes), [{ id: 'footnote-t0-r0', html: '', text: '' }]);
  assert.deepEqual(calls, ['flush', 'commit:Note inserted']);
  // Protected: refused with the message, nothing inserted.
  model.protected = true;
  assert.equal(notes.insertNote('endnote'), false);
  assert.deepEqual(calls.slice(-1), ['toast:The document is protected.']);
  assert.equal(model.notes.endnotes.length, 0);
});

test('editing a footnote split over two pages replaces its piece and joins back into the record', () => {
  const { d, stack, model, calls, notes } = setup();
  model.notes.footnotes.push({ id: 'footnote-x', html: 'Alpha <b>beta</b> gamma delta' });
  const pages = stack.querySelectorAll('.doc-page');
  pages[0].querySelector('.page-footnotes').innerHTML = notes.footnoteFragmentRowHtml({ id: 'footnote-x', start: 0, end: 10, label: '1' });
  pages[1].querySelector('.page-footnotes').innerHTML = notes.footnoteFragmentRowHtml({ id: 'footnote-x', start: 10, end: 22, label: '', continuation: true });
  const [first, second] = stack.querySelectorAll('.doc-note-text');
  assert.equal(first.innerHTML, 'Alpha <b>beta</b>');
  assert.equal(second.innerHTML, ' gamma delta');
  assert.equal(second.parentElement.querySelector('sup').getAttribute('title'), 'Continued');
  // Typing into the second piece (with markup to be sanitised) changes only its range.
  second.innerHTML = ' gamma <i>new</i> delta<script>x</script>';
  notes.handleNoteEditorInput(second);
  assert.equal(model.notes.footnotes[0].html, 'Alpha <b>beta</b> gamma <i>new</i> delta');
  assert.equal(model.notes.footnotes[0].text, 'Alpha beta gamma new delta');
  assert.equal(second.getAttribute('data-note-end'), '26');
  assert.equal(second.innerHTML, ' gamma <i>new</i> delta', 'the editor shows the sanitised markup');
  assert.deepEqual(calls, ['edited:Note edited']);
  // Editing the first piece shifts the later piece's range; joining the pieces gives the record back.
  first.innerHTML = 'Alpha <b>beta!</b>';
  notes.handleNoteEditorInput(first);
  assert.deepEqual([second.getAttribute('data-note-start'), second.getAttribute('data-note-end')], ['11', '27']);
  assert.equal(model.notes.footnotes[0].text, 'Alpha beta! gamma new delta');
  model.notes.footnotes[0].html = 'stale';
  assert.equal(notes.syncRenderedNoteToModel('footnote', 'footnote-x'), true);
  assert.equal(model.notes.footnotes[0].html, 'Alpha <b>beta!</b> gamma <i>new</i> delta');
  assert.ok(d.querySelector('.page-footnote.note-continuation'));
  // Deleting the whole continued piece leaves the browser's placeholder br: the note ends where the first
  // piece ends, with no line break added.
  second.innerHTML = '<br>';
  notes.handleNoteEditorInput(second);
  assert.equal(model.notes.footnotes[0].html, 'Alpha <b>beta!</b>');
  assert.equal(model.notes.footnotes[0].text, 'Alpha beta!');
  assert.deepEqual([second.innerHTML, second.getAttribute('data-note-end')], ['', '11']);
});

test('endnotes placed by section: one block closes each section that holds references, before its break', () => {
  const { d, model, notes } = setup();
  model.sections.push({ id: 's2', page: { columns: 1 } }, { id: 's3', page: { columns: 1 } });
  model.notes.endnotes.push({ id: 'endnote-a', html: 'A' }, { id: 'endnote-b', html: 'B' }, { id: 'endnote-c', html: 'C' });
  const r = (id) => `<sup class="doc-note-ref endnote-ref" data-note-kind="endnote" data-note-id="${id}">?</sup>`;
  const box = d.createElement('div');
  box.innerHTML = `<p>one${r('endnote-a')}</p><p>two${r('endnote-b')}</p><hr class="section-break" data-section-id="s2">` +
    `<p>nothing here</p><hr class="section-break" data-section-id="s3"><p>three${r('endnote-c')}</p>`;
  const shape = (list) => Array.from(list, (b) => (b.matches('.doc-endnotes')
    ? `notes(${b.getAttribute('data-endnote-section') ?? 'doc'}:${Array.from(b.querySelectorAll('.doc-note-text')).map((t) => t.textContent).join(',')})`
    : b.tagName.toLowerCase()));
  // By default a single block follows the last one, on a page of its own.
  const atEnd = notes.placeEndnoteBlocks(Array.from(box.children));
  assert.deepEqual(shape(atEnd), ['p', 'p', 'hr', 'p', 'hr', 'p', 'notes(doc:A,B,C)']);
  assert.equal(atEnd[atEnd.length - 1].getAttribute('data-page-break-before'), '1');
  model.references = { endnotes: { placement: 'section' } };
  const bySection = notes.placeEndnoteBlocks(Array.from(box.children));
  assert.deepEqual(shape(bySection), ['p', 'p', 'notes(s1:A,B)', 'hr', 'p', 'hr', 'p', 'notes(s3:C)']);
  assert.equal(bySection[2].hasAttribute('data-page-break-before'), false, 'a section\'s endnotes follow its text');
  assert.equal(bySection[2].getAttribute('data-doc-generated'), 'endnotes', 'never saved');
});

test('a footnote inserted while typed text still waits for a commit that lays the page out again goes into the new page', () => {
  // The pending commit replaces the paragraph (as a relayout does); the caret is then restored into the new one.
  let caretAt = null;
  const { win, stack, model, notes } = setup(({ d, stack, calls }) => ({
    flushPendingHistory: () => {
      calls.push('flush');
      const old = stack.querySelector('[data-doc-block-id="b1"]');
      const fresh = d.createElement('p');
      fresh.setAttribute('data-doc-block-id', 'b1');
      fresh.textContent = old.textContent;
      old.replaceWith(fresh);
      caretAt = fresh.firstChild;
    },
    restoreSelection: () => {
      if (!caretAt) return false;
      const r = d.createRange();
      r.setStart(caretAt, caretAt.length);
      r.collapse(true);
      d.getSelection().removeAllRanges();
      d.getSelection().addRange(r);
      return true;
    }
  }));
  const text = stack.querySelector('[data-doc-block-id="b1"]').firstChild;
  const r = win.document.createRange();
  r.setStart(text, text.length);
  r.collapse(true);
  win.getSelection().removeAllRanges();
  win.getSelection().addRange(r);
  assert.equal(notes.insertNote('footnote'), true);
  const p = stack.querySelector('[data-doc-block-id="b1"]');
  assert.ok(p.isConnected && p.querySelector('.doc-note-ref'), 'the reference is in the paragraph on the page');
  assert.equal(model.notes.footnotes.length, 1);
});

test('placing notes again after an edit starts where no note runs into the changed page', () => {
  const len = { a: 40, b: 30, c: 25, gone: 0 };
  const lengthOf = (id) => len[id] || 0;
  const full = (id) => ({ id, end: len[id] });
  // Each case: the pages as placed (rows: pieces, refs: own references) and the page whose references changed.
  const cases = [
    ['reference moved forward, nothing continued', [{ rows: [full('a')], refs: ['a'] }, { rows: [full('b')], refs: ['b', 'c'] }], 1, 1],
    ['reference moved forward onto a page a note runs into', [{ rows: [{ id: 'a', end: 12 }], refs: ['a'] }, { rows: [{ id: 'a', end: 40 }, full('b')], refs: ['b'] }], 1, 0],
    ['reference moved back, nothing continued', [{ rows: [full('a')], refs: ['a'] }, { rows: [full('b'), full('c')], refs: ['b', 'c'] }, { rows: [], refs: [] }], 1, 1],
    ['reference moved back onto a page a note runs into', [{ rows: [{ id: 'a', end: 30 }], refs: ['a'] }, { rows: [{ id: 'a', end: 40 }, full('b')], refs: ['b'] }], 1, 0],
    ['a note running over two seams', [{ rows: [full('c')], refs: ['c'] }, { rows: [{ id: 'a', end: 10 }], refs: ['a'] }, { rows: [{ id: 'a', end: 35 }], refs: [] }, { rows: [{ id: 'a', end: 40 }], refs: ['b'] }], 3, 1],
    ['a note that found no room on its own page', [{ rows: [full('b')], refs: ['b', 'c'] }, { rows: [full('c')], refs: [] }], 1, 0],
    ['an empty note and a note without record hand nothing on', [{ rows: [{ id: 'gone', end: 0 }], refs: ['gone'] }, { rows: [], refs: ['a'] }], 1, 1],
    ['the first page changed', [{ rows: [{ id: 'a', end: 3 }], refs: ['a'] }], 0, 0],
    ['the page a continued note starts on is far from view', [{ virtualized: true, rows: [], refs: [] }, { rows: [{ id: 'a', end: 10 }], refs: ['a'] }, { rows: [{ id: 'a', end: 40 }], refs: ['b'] }], 2, -1],
    ['the page before is far from view', [{ virtualized: true, rows: [], refs: [] }, { rows: [full('b')], refs: ['b'] }], 1, -1]
  ];
  for (const [name, pages, changed, start] of cases) {
    assert.equal(N.notePlacementStart((i) => pages[i] || null, changed, lengthOf), start, name);
  }
  // A note continued over more pages than a placement goes back: the whole placement.
  const long = [{ rows: [{ id: 'a', end: 1 }], refs: ['a'] }].concat(Array.from({ length: 10 }, (_, i) => ({ rows: [{ id: 'a', end: 2 + i }], refs: [] })));
  assert.equal(N.notePlacementStart((i) => long[i], 10, () => 40), -1);
  assert.equal(N.notePlacementStart((i) => long[i], 5, () => 40), 0);
  assert.deepEqual([N.handsNoteOn({ rows: [{ id: 'a', end: 39 }] }, lengthOf), N.handsNoteOn({ rows: [{ id: 'a', end: 20 }, { id: 'a', end: 40 }] }, lengthOf)], [true, false]);
});

// Pages with a made-up geometry, since jsdom lays nothing out: a page body is BODY px high less its notes'
// reservation, a paragraph is as high as its data-h, a note row takes LINE px for every 20 characters.
const BODY = 400;
const LINE = 10;
function measuredPages(bodies, records) {
  const win = loadPage(['document-note-layout-controller.js'], { html: '<!doctype html><body><div id="pageStack"></div></body>' });
  const d = win.document;
  const stack = d.getElementById('pageStack');
  stack.innerHTML = bodies.map((html, i) => `<section class="doc-page" data-page="${i + 1}" data-section-id="s1"><div class="page-content">${html}</div>` +
    '<div class="page-footnotes"></div></section>').join('');
  const reserve = (page) => parseFloat(page.style.getPropertyValue('--footnote-reserve')) || 0;
  const flow = (content) => Array.from(content.children).reduce((sum, el) => sum + Number(el.getAttribute('data-h') || 0), 0);
  const H = win.HTMLElement.prototype;
  Object.defineProperty(H, 'clientHeight', { configurable: true, get() { return this.classList.contains('page-content') ? BODY - reserve(this.closest('.doc-page')) : 0; } });
  Object.defineProperty(H, 'scrollHeight', { configurable: true, get() {
    if (this.classList.contains('page-content')) return flow(this);
    if (!this.classList.contains('page-footnotes')) return 0;
    return Array.from(this.querySelectorAll('.doc-note-text')).reduce((sum, t) => sum + LINE * Math.ceil(t.textContent.length / 20), 0);
  } });
  win.Element.prototype.getClientRects = function () {
    const content = this.parentElement;
    if (!content || !content.classList.contains('page-content')) return [];
    let bottom = 0;
    for (const el of content.children) { bottom += Number(el.getAttribute('data-h') || 0); if (el === this) break; }
    return [{ top: bottom - Number(this.getAttribute('data-h') || 0), bottom }];
  };
  const model = { notes: { footnotes: records, endnotes: [] }, references: {}, sections: [{ id: 's1', page: { columns: 1 } }] };
  const calls = [];
  const notes = wireNotes(win, stack, model, {
    newId: (p) => p + '-x', relayout: () => { calls.push('relayout'); return true; },
    commitInsert: () => {}, onNoteEdited: () => {}, isProtected: () => false, showToast: () => {},
    flushPendingHistory: () => {}, commitModelChange: () => {},
    pageOverflows: (content) => flow(content) > content.clientHeight + 1,
    balanceBody: () => { calls.push('balance'); return true; }
  });
  return { win, d, stack, model, calls, notes };
}

const words = (n, w) => Array.from({ length: n }, () => w).join(' ');
const ref = (id) => `<sup class="doc-note-ref footnote-ref" data-note-kind="footnote" data-note-id="${id}" contenteditable="false">?</sup>`;
// What each page's note area holds: note id, start and end of each piece, a continued piece marked by "+".
const areas = (stack) => Array.from(stack.querySelectorAll('.doc-page')).map((p) => Array.from(p.querySelectorAll('.page-footnote'))
  .map((r) => (r.classList.contains('note-continuation') ? '+' : '') + r.getAttribute('data-note-id') + ':' + r.getAttribute('data-note-start') + '-' + r.getAttribute('data-note-end')).join(' '));
// The text of every piece of a note, joined in page order.
const joined = (stack, id) => Array.from(stack.querySelectorAll(`.doc-note-text[data-note-id="${id}"]`)).map((t) => t.textContent).join('');

test('a reference carried across a seam under a continued note has the notes placed again from where the note starts', async () => {
  // Page 1's note a runs on into page 2; b is referenced on page 2, c on page 3 and d on page 4.
  const records = [['a', 60], ['b', 8], ['c', 8], ['d', 8]].map(([id, n]) => ({ id, html: words(n, id.repeat(4)) }));
  const { win, stack, model, calls, notes } = measuredPages([
    `<p data-h="300">one${ref('a')}</p>`, `<p data-h="100" id="p2">two${ref('b')}</p>`, `<p data-h="100" id="p3">three${ref('c')}</p>`,
    `<p data-h="100">four${ref('d')}</p>`], records);
  notes.renderDocumentNotes();
  await new Promise((r) => setTimeout(r, 0));
  const placed = areas(stack);
  assert.deepEqual(placed, ['a:0-200', '+a:200-299 b:0-39', 'c:0-39', 'd:0-39']);
  const settle = () => new Promise((r) => setTimeout(r, 450));
  const edit = (el) => el.dispatchEvent(new win.Event('input', { bubbles: true }));
  const cases = [
    // Typing above pushed b's paragraph onto page 3: page 2 keeps only the continued piece.
    ['forward', () => stack.querySelectorAll('.page-content')[2].prepend(stack.querySelector('#p2')), ['a:0-200', '+a:200-299', 'b:0-39 c:0-39', 'd:0-39']],
    // Deleting above pulled b's paragraph back onto page 2, under the continued piece.
    ['back', () => stack.querySelectorAll('.page-content')[1].append(stack.querySelector('#p2')), placed]
  ];
  for (const [name, move, expected] of cases) {
    const before = notes.layoutCounts();
    move();
    edit(stack.querySelector('.page-content p'));
    await settle();
    assert.deepEqual(areas(stack), expected, name);
    assert.deepEqual(calls, [], name + ': no whole relayout, no body handed on');
    const after = notes.layoutCounts();
    assert.equal(after.partialPlacements - before.partialPlacements, 1, name);
    // Placed from page 1 (where a starts) up to the last page whose notes changed; page 4 is as it was.
    assert.equal(after.pagesPlaced - before.pagesPlaced, 3, name);
    for (const r of model.notes.footnotes) assert.equal(joined(stack, r.id), r.text, name + ': every note whole, in order');
  }
});
