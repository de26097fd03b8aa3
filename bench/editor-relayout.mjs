// Prints full-relayout times of the real editor page in WebKit (MiniBrowser on editor/index-study.html):
// the editor's own guarded relayout of documents of about 10, 100 and 300 A4 pages (headings, lists,
// paragraphs, tables) and the time the loaded-document text check of the guarded relayout takes.
// Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const WORDS = 'students survey the river banks and record erosion clay roots water levels samples evidence pages columns notes'.split(' ');
const RUNS = Number(process.env.BENCH_RUNS) || 3;
const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);
const prose = (seed, count) => Array.from({ length: count }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(' ');

function documentOf(pages) {
  const out = [];
  let id = 0;
  const next = () => `b${(id += 1).toString(36)}`;
  for (let p = 0; p < pages; p += 1) {
    if (p % 2 === 0) out.push(`<h2 data-doc-block-id="${next()}" data-keep-with-next="1">Part ${p / 2 + 1}: ${prose(p, 4)}</h2>`);
    for (let k = 0; k < 6; k += 1) out.push(`<p data-doc-block-id="${next()}">${prose(p * 10 + k, 70)}.</p>`);
    if (p % 3 === 1) out.push(`<ul data-doc-block-id="${next()}"><li>${prose(p, 8)}</li><li>${prose(p + 1, 9)}</li></ul>`);
    if (p % 10 === 5) {
      const rows = Array.from({ length: 4 }, (_, r) => `<tr data-doc-row-id="r${p}-${r}"><td>${prose(r, 3)}</td><td>${r * 1.5} m</td></tr>`).join('');
      out.push(`<table data-doc-block-id="${next()}" data-doc-object-id="t${p}"><tbody>${rows}</tbody></table>`);
    }
  }
  return out.join('');
}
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
    const html = documentOf(size);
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
