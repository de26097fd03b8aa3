// Prints full-relayout times of the real editor page in WebKit (MiniBrowser on editor/index-study.html):
// the editor's own guarded relayout of documents of about 10, 100 and 300 A4 pages (headings, lists,
// paragraphs, tables) and the time the loaded-document text check of the guarded relayout takes.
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
  console.log('pages  full relayout ms (median)');
  for (const size of SIZES) {
    const html = documentOf(size, { tables: true });
    const times = [];
    let pages = 0;
    for (let run = 0; run <= RUNS; run += 1) {
      const r = await js(`const e = window.TalvoDocumentProfile.editor;
        const stack = document.getElementById('pageStack');
        const blocks = Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children);
        const start = performance.now();
        e.distributeBlocks(blocks);
        const ms = performance.now() - start;
        return { ms, pages: stack.querySelectorAll(':scope > .doc-page').length };`, html);
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify(r));
      if (run === 0) continue;
      times.push(r.ms);
      pages = r.pages;
    }
    console.log(`${String(pages).padStart(5)}  ${median(times).toFixed(0).padStart(24)}`);
  }
} finally {
  await page.quit();
  await server.close();
}
