// Prints full-relayout times of the real editor page in WebKit (MiniBrowser on editor/index-study.html):
// the editor's own guarded relayout of documents of about 10, 100 and 300 A4 pages (headings, lists,
// paragraphs, tables): the same layout again (blocks and splits remembered from the run before), and after
// the left margin moved by 1 mm (a width never laid out before: nothing remembered applies).
// Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';
import { documentOf } from './support/thesis.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 3;
const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (body, ...args) => page.driver.executeScript(body, ...args);
try {
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  console.log('pages  same layout again ms  left margin +-1 mm ms  (medians)');
  for (const size of SIZES) {
    const html = documentOf(size, { tables: true });
    const times = [];
    const moved = [];
    let pages = 0;
    for (let run = 0; run <= RUNS; run += 1) {
      // shift: millimetres added to the first section's left margin before the relayout (0: as before).
      const relayout = (shift) => js(`const e = window.TalvoDocumentProfile.editor;
        const stack = document.getElementById('pageStack');
        const page = e.state.model.sections[0].page;
        page.margins = Object.assign({}, page.margins, { left: (Number(page.margins && page.margins.left) || 0) + arguments[1] });
        const blocks = Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children);
        const start = performance.now();
        e.distributeBlocks(blocks);
        const ms = performance.now() - start;
        return { ms, pages: stack.querySelectorAll(':scope > .doc-page').length };`, html, shift);
      const again = await relayout(0);
      // Alternately one millimetre wider and back plus one more: every run meets a new width.
      const shifted = await relayout(run % 2 === 0 ? 1 + run * 0.1 : -(1 + run * 0.1));
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify({ again, shifted }));
      if (run === 0) continue;
      times.push(again.ms);
      moved.push(shifted.ms);
      pages = again.pages;
    }
    console.log(`${String(pages).padStart(5)}  ${median(times).toFixed(0).padStart(20)}  ${median(moved).toFixed(0).padStart(22)}`);
  }
} finally {
  await page.quit();
  await server.close();
}
