// Prints full-relayout times in the real application's editor page:
// the editor's own guarded relayout of documents of about 10, 100 and 300 A4 pages (headings, lists,
// paragraphs, tables): the same layout again (blocks and splits remembered from the run before), the left
// margin moved by 1 mm to a width never laid out before (nothing remembered applies), and moved back by
// 1 mm to the width laid out just before. Then, once per size, load-independent counts of one new-width
// and one back relayout: layout reads (overflow tests, element and range rectangles) and how many blocks
// and splits came from the layout memory. LibreOffice Writer's figure for the same text is printed beside
// it where soffice is installed (BENCH_LIBREOFFICE=0 to leave it out).
// BENCH_ROAD=command moves the margin the way the page setup does (the editor's own command: the body
// from the block store or the pages, the relayout, the undo state) instead of relaying parsed blocks; the
// document is loaded once per size by a plain relayout. Each run waits until the layout is complete (a
// command may lay the rest out after it returns) and times the frames meanwhile: the first frame and the
// longest gap between two frames.
// Figures only: nothing here passes or fails.
import os from 'node:os';
import { caretMidDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import { libreOfficeRelayout } from './support/libreoffice.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 3;
const ROAD = process.env.BENCH_ROAD === 'command' ? 'command' : 'blocks';
const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);
// BENCH_VIEW=middle: the caret and the view in the middle of the document instead of at its start.
const MIDDLE = process.env.BENCH_VIEW === 'middle';

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => os.loadavg()[0].toFixed(1);

const page = await startApp();
const { js } = page;
// shift: millimetres added to the first section's left margin before the relayout (0: as before).
const relayout = (html, shift) => js(`const e = window.TalvoDocumentProfile.editor;
  const stack = document.getElementById('pageStack');
  const page = e.state.model.sections[0].page;
  page.margins = Object.assign({}, page.margins, { left: (Number(page.margins && page.margins.left) || 0) + arguments[1] });
  const byCommand = arguments[2] === 'command' && window.__benchLoaded === arguments[0].length;
  const blocks = byCommand ? null : Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children);
  if (window.__benchCounts) for (const k of Object.keys(window.__benchCounts)) window.__benchCounts[k] = 0;
  performance.clearMarks('talvo-relayout-memory');
  performance.clearMeasures('talvo-relayout');
  const start = performance.now();
  if (byCommand) (e.relayoutPageSetup || e.commitEditorDomChange)('Margins changed');
  else e.distributeBlocks(blocks);
  const returned = performance.now() - start;
  window.__benchLoaded = arguments[0].length;
  // The command may lay the rest out after it returns: every frame is timed until no layout is pending,
  // the first one being the new pages' first paint.
  return new Promise((resolve) => {
    let last = start;
    let gap = 0;
    let first = null;
    const tick = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (first === null) first = now - start;
      if (document.documentElement.hasAttribute('data-talvo-layout-pending') || e.state.reflowLock) { requestAnimationFrame(tick); return; }
      const whole = performance.getEntriesByName('talvo-relayout').slice(-1)[0];
      const memory = performance.getEntriesByName('talvo-relayout-memory').slice(-1)[0];
      resolve({ ms: whole ? whole.startTime + whole.duration - start : returned, returned, first, gap,
        pages: stack.querySelectorAll(':scope > .doc-page').length, relayouts: performance.getEntriesByName('talvo-relayout').length,
        memory: memory ? memory.detail : null, counts: window.__benchCounts ? Object.assign({}, window.__benchCounts) : null });
    };
    requestAnimationFrame(tick);
  });`, html, shift, ROAD);
// Counts the layout reads the relayout makes (installed only for the counting runs: it costs a little).
const installCounters = () => js(`if (window.__benchCounts) return;
  const c = window.__benchCounts = { overflowReads: 0, elementRects: 0, rangeRects: 0 };
  const sh = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight');
  Object.defineProperty(Element.prototype, 'scrollHeight', { get() { c.overflowReads += 1; return sh.get.call(this); }, configurable: true });
  const er = Element.prototype.getBoundingClientRect;
  Element.prototype.getBoundingClientRect = function () { c.elementRects += 1; return er.call(this); };
  const rb = Range.prototype.getBoundingClientRect;
  const rc = Range.prototype.getClientRects;
  Range.prototype.getBoundingClientRect = function () { c.rangeRects += 1; return rb.call(this); };
  Range.prototype.getClientRects = function () { c.rangeRects += 1; return rc.call(this); };
  window.__benchUncount = () => {
    Object.defineProperty(Element.prototype, 'scrollHeight', sh);
    Element.prototype.getBoundingClientRect = er;
    Range.prototype.getBoundingClientRect = rb;
    Range.prototype.getClientRects = rc;
    delete window.__benchCounts;
  };`);
const removeCounters = () => js('if (window.__benchUncount) window.__benchUncount();');
try {
  if (ROAD === 'command') console.log('(through the page setup command)');
  if (MIDDLE) console.log('(caret and view in the middle of the document)');
  console.log('pages  same layout again ms  margin +1 mm (new width) ms  margin -1 mm (back) ms  LibreOffice +-1 mm ms  load (1 min)');
  const countLines = [];
  // How long the student waits: the call's return, the first frame after it, and the longest gap between
  // frames until the whole layout is done (again / +1 mm / back, medians).
  const waitLines = [];
  for (const size of SIZES) {
    const html = documentOf(size, { tables: true });
    const times = [];
    const moved = [];
    const back = [];
    let pages = 0;
    const loads = [];
    const waits = { returned: [], first: [], gap: [] };
    for (let run = 0; run <= RUNS; run += 1) {
      const again = await relayout(html, 0);
      if (run === 0 && MIDDLE) await caretMidDocument(page);
      // Every run meets a new width (one more tenth of a millimetre), then goes back to the one before.
      const widen = 1 + run * 0.1;
      const shifted = await relayout(html, widen);
      const returned = await relayout(html, -widen);
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify({ again, shifted, returned }));
      if (run === 0) continue;
      times.push(again.ms);
      moved.push(shifted.ms);
      back.push(returned.ms);
      loads.push(Number(load()));
      pages = again.pages;
      for (const [i, r] of [again, shifted, returned].entries()) {
        for (const key of ['returned', 'first', 'gap']) (waits[key][i] = waits[key][i] || []).push(r[key]);
      }
    }
    const ms3 = (key) => waits[key].map((xs) => median(xs).toFixed(0)).join(' / ');
    waitLines.push(`${String(pages).padStart(5)}  ${ms3('returned').padStart(22)}  ${ms3('first').padStart(22)}  ${ms3('gap').padStart(22)}`);
    const lo = process.env.BENCH_LIBREOFFICE === '0' ? null : await libreOfficeRelayout(html, RUNS);
    console.log(`${String(pages).padStart(5)}  ${median(times).toFixed(0).padStart(20)}  ${median(moved).toFixed(0).padStart(27)}  ${median(back).toFixed(0).padStart(22)}` +
      `  ${(lo ? lo.ms.toFixed(0) + ' (' + lo.pages + ' pages)' : 'n/a').padStart(21)}  ${median(loads).toFixed(1).padStart(12)}`);
    await installCounters();
    const shifted = await relayout(html, 2);
    const returned = await relayout(html, -2);
    await removeCounters();
    for (const [name, r] of [['new width', shifted], ['back', returned]]) {
      countLines.push(`${String(r.pages).padStart(5)}  ${name.padEnd(9)}  full relayouts ${r.relayouts}  overflow reads ${r.counts.overflowReads}  ` +
        `element rects ${r.counts.elementRects}  range rects ${r.counts.rangeRects}  from memory: blocks ${r.memory ? r.memory.blocks : 0}, splits ${r.memory ? r.memory.splits : 0}`);
    }
  }
  console.log('\nWaiting, again / +1 mm / back (ms): pages  call returned  first frame  longest frame gap');
  for (const line of waitLines) console.log(line);
  console.log('\nLayout reads of one relayout (load-independent):');
  for (const line of countLines) console.log(line);
} finally {
  await page.quit();
}
