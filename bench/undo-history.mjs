// Prints what undo costs in a long document in the real application (opened with Ctrl+O), at about 300 A4
// pages: a one-word edit on a page is committed, undone and redone a few times (median and longest time of
// the undo and redo calls), the memory the history keeps for all those states, and the status bar's whole
// word count read in one go (the first count after opening). Figures only: nothing here passes or fails.
import { openDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import os from 'node:os';

const SIZES = (process.env.BENCH_SIZES || '300').split(',').map(Number);
const EDITS = Number(process.env.BENCH_EDITS || 8);

const page = await startApp();
const { js } = page;
try {
  console.log('pages  states  undo median ms  undo max ms  redo median ms  history KiB  word count ms');
  for (const size of SIZES) {
    await openDocument(page, documentOf(size), `undo-${size}`);
    const r = await js(`const e = window.TalvoDocumentProfile.editor; const stack = document.getElementById('pageStack');
      const pages = stack.querySelectorAll(':scope > .doc-page'); const undo = []; const redo = [];
      for (let i = 0; i < arguments[0]; i += 1) {
        const page = pages[Math.floor(pages.length * (0.3 + 0.5 * i / arguments[0]))]; e.runtime.ensurePageHydrated(page);
        const content = page.querySelector('.page-content');
        const p = content.querySelector('p:not([data-talvo-flow-continuation-start]):not([data-talvo-flow-continuation-end])');
        if (!p || !p.firstChild) continue;
        p.firstChild.insertData(1, 'word ');
        e.pageState.markContent(content); e.onEditorChange('', { preserveLiveLayout: true }); e.flushPendingHistory();
        let t = performance.now(); e.undo(); undo.push(performance.now() - t);
        t = performance.now(); e.redo(); redo.push(performance.now() - t);
      }
      const med = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
      const t = performance.now(); e.view().updateWordStatus(); const words = performance.now() - t;
      return { states: e.history.count, undo: med(undo), undoMax: Math.max(...undo), redo: med(redo), kib: e.history.memory() * 2 / 1024, words };`, EDITS);
    console.log(`${String(size).padStart(5)}  ${String(r.states).padStart(6)}  ${r.undo.toFixed(1).padStart(14)}  ${r.undoMax.toFixed(1).padStart(11)}  ${r.redo.toFixed(1).padStart(14)}  ${r.kib.toFixed(0).padStart(11)}  ${r.words.toFixed(1).padStart(13)}`);
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
