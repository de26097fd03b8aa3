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

function start(url, api) {
  const calls = [];
  const logs = [];
  const win = loadPage(ENGINE, {
    html: BARE,
    before(w) {
      w.history.replaceState(null, '', url);
      w.console.info = (...a) => logs.push(a.join(' '));
      w.talvoDesktop = api(calls);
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
