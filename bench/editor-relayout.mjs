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
// document is loaded once per size by a plain relayout.
// Figures only: nothing here passes or fails.
import os from 'node:os';
import { startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import { libreOfficeRelayout } from './support/libreoffice.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 3;
const ROAD = process.env.BENCH_ROAD === 'command' ? 'command' : 'blocks';
const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);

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
  const ms = performance.now() - start;
  window.__benchLoaded = arguments[0].length;
  const memory = performance.getEntriesByName('talvo-relayout-memory').slice(-1)[0];
  return { ms, pages: stack.querySelectorAll(':scope > .doc-page').length, relayouts: performance.getEntriesByName('talvo-relayout').length,
    memory: memory ? memory.detail : null, counts: window.__benchCounts ? Object.assign({}, window.__benchCounts) : null };`, html, shift, ROAD);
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
  console.log('pages  same layout again ms  margin +1 mm (new width) ms  margin -1 mm (back) ms  LibreOffice +-1 mm ms  load (1 min)');
  const countLines = [];
  for (const size of SIZES) {
    const html = documentOf(size, { tables: true });
    const times = [];
    const moved = [];
    const back = [];
    let pages = 0;
    const loads = [];
    for (let run = 0; run <= RUNS; run += 1) {
      const again = await relayout(html, 0);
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
    }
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
  console.log('\nLayout reads of one relayout (load-independent):');
  for (const line of countLines) console.log(line);
} finally {
  await page.quit();
}
