// Start-up of the main controller on a bare page: missing controls are logged and skipped, the empty
// document is laid out at 90 % zoom with one undo state, the save-and-close handler is registered before
// anything that can fail, and with splashBackground=1 neither the launch project nor recovery is asked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const ENGINE = ['dtp-text-flow.js', 'document-pagination.js', 'document-incremental-model.js', 'document-page-runtime.js',
  'document-pagination-state-controller.js', 'document-reflow-controller.js', 'document-ui-controller.js',
  'document-selection-state-controller.js', 'document-live-delete-controller.js', 'document-commands.js', 'document-profile.js'];
const BARE = '<!doctype html><html><body><div id="documentScroll"><div id="pageStack"></div></div><div id="toast" class="hidden"></div>'
  + '<input id="zoomRange" type="range" value="50"><span id="zoomLabel"></span><button data-history-action="undo"></button></body></html>';

// jsdom has no user timing: the start-up's marks and measures are kept here, in order.
function timing(w, onMark) {
  const entries = [];
  const perf = w.performance;
  perf.mark = (name) => { entries.push({ name, startTime: perf.now() }); if (onMark) onMark(name); };
  perf.measure = (name, o) => { entries.push({ name, startTime: o.start }); };
  perf.getEntriesByName = (name) => entries.filter((e) => e.name === name);
}

function start(url, api, onMark, setup, files = ENGINE) {
  const calls = [];
  const logs = [];
  const win = loadPage(files, {
    html: BARE,
    before(w) {
      w.history.replaceState(null, '', url);
      w.console.info = (...a) => logs.push(a.join(' '));
      w.talvoDesktop = api(calls);
      timing(w, onMark);
      if (setup) setup(w);
    }
  });
  return { win, calls, logs, ready: win.TalvoDocumentProfile.init() };
}

const fakeApi = (order) => (calls) => ({
  onRequestSaveAndClose: () => { calls.push('saveAndClose'); },
  setDirtyState: (v) => calls.push('dirty:' + v),
  getLaunchProject: () => { calls.push('launch'); if (order === 'throw') throw new Error('launch failed'); return Promise.resolve(null); },
  getRecovery: () => { calls.push('recovery'); return Promise.resolve(null); }
});

test('a bare page starts: missing controls are logged, empty document at 90 %, save-and-close first', async () => {
  const { win, calls, ready } = start('/editor/index-study.html', fakeApi());
  assert.equal(await ready, true);
  assert.equal(calls[0], 'saveAndClose');
  assert.ok(calls.includes('launch'));
  assert.ok(calls.includes('dirty:false'));
  // The recovery store is read once, while the controls are still being bound.
  assert.equal(calls.filter((c) => c === 'recovery').length, 1);
  assert.ok(calls.indexOf('recovery') < calls.indexOf('dirty:false'), calls.join(' '));
  assert.equal(win.document.querySelectorAll('#pageStack > .doc-page').length, 1);
  assert.equal(win.document.getElementById('zoomLabel').textContent, '90%');
  assert.equal(win.document.documentElement.style.getPropertyValue('--page-scale'), '0.9');
  const ed = win.TalvoDocumentProfile.editor;
  assert.equal(ed.history.count, 1);
  assert.equal(ed.history.entries()[0].label, 'Document opened');
  assert.equal(win.document.querySelector('[data-history-action="undo"]').disabled, true);
  assert.equal(win.document.documentElement.getAttribute('data-talvo-editor-ready'), '1');
  // Editable at once: the caret waits at the start of the first page.
  const first = win.document.querySelector('#pageStack > .doc-page .page-content');
  assert.equal(win.document.activeElement, first);
  const sel = win.getSelection();
  assert.equal(sel.rangeCount, 1);
  assert.ok(first.contains(sel.anchorNode) && sel.isCollapsed);
});

test('the start-up leaves the focus where something else already put it', async () => {
  const { win, ready } = start('/editor/index-study.html', (calls) => ({
    ...fakeApi()(calls),
    // A dialog took the focus while the editor was starting.
    getLaunchProject: () => { const b = win.document.createElement('button'); win.document.body.appendChild(b); b.focus(); return Promise.resolve(null); }
  }));
  assert.equal(await ready, true);
  assert.equal(win.document.activeElement.tagName, 'BUTTON');
});

test('splashBackground=1 skips the launch project; a failing launch leaves the empty document and a toast', async () => {
  const quiet = start('/editor/index-study.html?splashBackground=1', fakeApi());
  assert.equal(await quiet.ready, true);
  assert.ok(!quiet.calls.includes('launch'));
  assert.ok(!quiet.calls.includes('recovery'));
  const failing = start('/editor/index-study.html', fakeApi('throw'));
  const errors = [];
  failing.win.console.error = (...a) => errors.push(a.join(' '));
  assert.equal(await failing.ready, true);
  assert.equal(failing.win.document.getElementById('toast').textContent, 'launch failed');
  assert.equal(failing.win.document.querySelectorAll('#pageStack > .doc-page').length, 1);
});

// The steps that bind controls not shown on the first frame wait for it; these are some of them.
const LATER = ['tables', 'objects', 'charts', 'review', 'connectors'];
const measured = (win, name) => win.performance.getEntriesByName('talvo-start:' + name).length > 0;
const markTime = (win, name) => win.performance.getEntriesByName(name)[0].startTime;

for (const [trigger, act] of [
  ['a key', (win) => win.document.querySelector('.page-content').dispatchEvent(new win.KeyboardEvent('keydown', { key: 'a', bubbles: true }))],
  ['a pointer', (win) => win.document.getElementById('zoomRange').dispatchEvent(new win.MouseEvent('mousedown', { bubbles: true }))],
  ['a command', (win) => win.TalvoDocumentProfile.editor.commands.run('table.insert')]
]) {
  test(`the page is editable before the hidden controls are bound; ${trigger} binds them all at once`, async () => {
    const seen = {};
    let win = null;
    // The input arrives in the task that marked the page editable, before any frame.
    const { win: w, ready } = start('/editor/index-study.html', fakeApi(), (name) => {
      if (name !== 'talvo-editor-editable') return;
      queueMicrotask(() => {
        seen.before = LATER.filter((n) => measured(win, n));
        seen.readyBefore = win.document.documentElement.getAttribute('data-talvo-editor-ready');
        act(win);
        seen.after = LATER.filter((n) => measured(win, n));
      });
    });
    win = w;
    assert.equal(await ready, true);
    assert.deepEqual(seen.before, []);
    assert.equal(seen.readyBefore, null);
    assert.deepEqual(seen.after, LATER);
    assert.equal(win.document.documentElement.getAttribute('data-talvo-editor-ready'), '1');
  });
}

test('without input the hidden controls are bound after the first frame, each step once, before ready', async () => {
  const { win, ready } = start('/editor/index-study.html', fakeApi());
  assert.equal(await ready, true);
  const frame = markTime(win, 'talvo-editor-first-frame');
  assert.ok(markTime(win, 'talvo-editor-editable') <= frame);
  for (const name of LATER) {
    const entries = win.performance.getEntriesByName('talvo-start:' + name);
    assert.equal(entries.length, 1, name);
    assert.ok(entries[0].startTime >= frame && entries[0].startTime <= markTime(win, 'talvo-editor-ready'), name);
  }
  // Controls shown at start are bound before the page is editable.
  assert.ok(win.performance.getEntriesByName('talvo-start:ribbon')[0].startTime < markTime(win, 'talvo-editor-editable'));
});

test('a page still being parsed binds its controls once the parse has ended, the recovery read already asked', async () => {
  let state = 'loading';
  const { win, calls, ready } = start('/editor/index-study.html', fakeApi(), null, (w) => {
    Object.defineProperty(w.document, 'readyState', { configurable: true, get: () => state });
  });
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  assert.equal(win.performance.getEntriesByName('talvo-start:ribbon').length, 0, 'nothing bound inside the parse');
  assert.ok(calls.includes('recovery') && calls.includes('launch'), calls.join(' '));
  state = 'interactive';
  win.document.dispatchEvent(new win.Event('DOMContentLoaded'));
  assert.equal(await ready, true);
  assert.equal(win.performance.getEntriesByName('talvo-start:ribbon').length, 1);
  assert.equal(win.document.querySelectorAll('#pageStack > .doc-page').length, 1);
});

test('the interface text is fetched while the language setting is asked; a setting other than the system language wins', async () => {
  for (const [setting, loads] of [['system', ['en']], ['sl', ['en', 'sl']]]) {
    const order = [];
    let answer = null;
    const { win, ready } = start('/editor/index-study.html', (calls) => ({ ...fakeApi()(calls) }), null, (w) => {
      w.TalvoSuite = { settings: { get: (key, fallback) => new Promise((resolve) => {
        if (key === 'ui.language') answer = () => { order.push('setting'); resolve(setting); };
        else resolve(fallback);
      }) } };
      w.TalvoI18n = { load: (lang) => { order.push('load:' + lang); return Promise.resolve(); }, localizeDocument: () => order.push('localize') };
    });
    // The host has not answered yet, but the text for the system language is already on its way.
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual(order, ['load:en'], setting);
    answer();
    assert.equal(await ready, true);
    assert.deepEqual(order.filter((o) => o.startsWith('load:')), loads.map((l) => 'load:' + l), setting);
    assert.equal(win.document.documentElement.lang, setting === 'system' ? 'en' : 'sl');
    assert.equal(order.at(-1), 'localize');
  }
});

test('the page is editable before the recovery snapshot has been read; the offer follows, every control bound first', async () => {
  let answer = null;
  const { win, calls, ready } = start('/editor/index-study.html', (calls) => ({
    ...fakeApi()(calls),
    getRecovery: () => { calls.push('recovery'); return new Promise((resolve) => { answer = resolve; }); },
    promptRecovery: () => { calls.push('prompt'); return 'restore'; },
    clearRecovery: () => { calls.push('cleared'); return true; }
  }), null, null, ['document-import-export-controller.js', 'document-recovery-controller.js', ...ENGINE]);
  const marked = (name) => win.performance.getEntriesByName(name).length > 0;
  for (let i = 0; i < 200 && !marked('talvo-editor-first-frame'); i++) await new Promise((r) => setTimeout(r, 5));
  assert.ok(marked('talvo-editor-editable'), 'editable while the store has not answered');
  assert.equal(win.document.activeElement, win.document.querySelector('.page-content'));
  assert.equal(win.document.documentElement.getAttribute('data-talvo-editor-ready'), null, 'the start-up waits for the offer');
  assert.ok(!calls.includes('prompt'));
  answer({ data: { schema: 'talvo.write.document', projectType: 'document', version: 1, html: '<p>Old words</p>' }, savedAt: '', projectPath: '' });
  assert.equal(await ready, true);
  assert.deepEqual(calls.filter((c) => ['prompt', 'cleared'].includes(c)), ['prompt', 'cleared']);
  assert.match(win.document.querySelector('.page-content').textContent, /Old words/);
  for (const name of LATER) assert.equal(win.performance.getEntriesByName('talvo-start:' + name).length, 1, name);
  assert.equal(win.document.activeElement, win.document.querySelector('.page-content'), 'the caret is in the recovered page');
});

test('a project named at launch opens when the host answers after the page is editable; typed text is asked about first', async () => {
  const project = { canceled: false, path: '/p/a.twrite', name: 'a.twrite', data: { schema: 'talvo.write.document', projectType: 'document', version: 1, html: '<p>Launched words</p>' } };
  const cases = [
    // [case, typed before the answer, the unsaved-changes answer, the page shows]
    ['nothing typed: opened at once', false, null, 'Launched words'],
    ['typed, then discarded: opened', true, 'discard', 'Launched words'],
    ['typed, then cancelled: the typed page stays', true, 'cancel', null],
  ];
  for (const [name, typed, choice, shows] of cases) {
    let answer = null;
    const { win, calls, ready } = start('/editor/index-study.html', (calls) => ({
      ...fakeApi()(calls),
      getLaunchProject: () => { calls.push('launch'); return new Promise((resolve) => { answer = resolve; }); },
      confirmReplace: () => { calls.push('confirm'); return choice; },
      clearRecovery: () => true
    }), null, null, ['document-import-export-controller.js', 'document-recovery-controller.js', ...ENGINE]);
    for (let i = 0; i < 200 && !win.performance.getEntriesByName('talvo-editor-editable').length; i++) await new Promise((r) => setTimeout(r, 5));
    assert.ok(win.performance.getEntriesByName('talvo-editor-editable').length, `${name}: editable before the host answered`);
    if (typed) win.TalvoDocumentProfile.editor.markDirty(true);
    answer(project);
    assert.equal(await ready, true, name);
    assert.equal(calls.includes('confirm'), typed, name);
    const text = win.document.querySelector('.page-content').textContent;
    if (shows) assert.match(text, new RegExp(shows), name);
    else assert.doesNotMatch(text, /Launched words/, name);
  }
});
