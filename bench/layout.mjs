// Prints layout figures of the document engine in WebKit (MiniBrowser on the engine test page):
// full relayout, serialisation and the incremental sync after a one-character edit for documents of
// about 10, 100 and 300 A4 pages, with the web process's peak resident memory (WebKit exposes no JS
// heap figure to pages). Figures only: nothing here passes or fails.
import fs from 'node:fs';
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const WORDS = 'students survey the river banks and record erosion clay roots water levels samples evidence pages columns notes'.split(' ');
const RUNS = { 10: 3, 100: 3, 300: 3 };

function prose(seed, count) {
  return Array.from({ length: count }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(' ');
}

// Roughly one A4 page of content per unit: a heading now and then, paragraphs, a list, a table.
function documentOf(pages) {
  const out = [];
  let id = 0;
  const next = () => `b${(id += 1).toString(36)}`;
  for (let p = 0; p < pages; p += 1) {
    if (p % 2 === 0) out.push(`<h2 data-doc-block-id="${next()}" data-keep-with-next="1">Part ${p / 2 + 1}: ${prose(p, 4)}</h2>`);
    for (let k = 0; k < 6; k += 1) out.push(`<p data-doc-block-id="${next()}">${prose(p * 10 + k, 70)}.</p>`);
    if (p % 3 === 1) out.push(`<ul data-doc-block-id="${next()}"><li>${prose(p, 8)}</li><li>${prose(p + 1, 9)}</li><li>${prose(p + 2, 7)}</li></ul>`);
    if (p % 10 === 5) {
      const rows = Array.from({ length: 4 }, (_, r) => `<tr data-doc-row-id="r${p}-${r}"><td>${prose(r, 3)}</td><td>${r * 1.5} m</td></tr>`).join('');
      out.push(`<table data-doc-block-id="${next()}" data-doc-object-id="t${p}"><tbody>${rows}</tbody></table>`);
    }
  }
  return out.join('');
}

function webProcesses() {
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.includes('WebKitWebProcess')) out.push(pid);
    } catch { /* gone */ }
  }
  return out;
}

function peakKiB(pids) {
  let best = 0;
  for (const pid of pids) {
    try {
      const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) best = Math.max(best, Number(m[1]));
    } catch { /* gone */ }
  }
  return best;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startStaticServer();
const before = new Set(webProcesses());
const page = await openPage(`${server.origin}/tests/e2e/pages/engine.html`);
const js = (body, ...args) => page.driver.executeScript(body, ...args);
try {
  await waitFor(page.driver, () => js('return !!window.engineTest'));
  await js('document.querySelector(".page-stack").style.setProperty("--page-scale", "0.9")');
  const mine = webProcesses().filter((p) => !before.has(p));
  console.log('pages  blocks  first relayout ms  relayout ms  serialise ms  sync ms (1 char)  web process peak RSS MiB');
  console.log('(relayout: median of later runs; the first run of each size pays for compiling and caches)');
  for (const size of [10, 100, 300]) {
    const html = documentOf(size);
    const relayout = [];
    const serialise = [];
    const sync = [];
    let pages = 0;
    let blocks = 0;
    let first = 0;
    for (let run = 0; run <= RUNS[size]; run += 1) {
      const r = await js(`
        const t = window.engineTest;
        t.setSections([{ id: 'section-1', page: { size: 'A4' } }]);
        const start = performance.now();
        const ok = t.layout(arguments[0]);
        return { ok, ms: performance.now() - start, pages: document.querySelectorAll('.doc-page').length,
          blocks: document.querySelectorAll('.page-content > [data-doc-block-id]').length };`, html);
      if (!r.ok) throw new Error('layout failed');
      if (run === 0) { first = r.ms; continue; }
      relayout.push(r.ms);
      pages = r.pages;
      blocks = r.blocks;
      // Let virtualisation settle, with the middle of the document in view.
      await js(`const p = document.querySelectorAll('.doc-page'); p[Math.floor(p.length / 2)].scrollIntoView();`);
      await new Promise((res) => setTimeout(res, 300));
      const s = await js(`
        const t = window.engineTest;
        const start = performance.now();
        const html = t.canon.serializeCanonicalBlocks(t.canon.canonicalBlocks());
        const ms = performance.now() - start;
        t.state.resetFromHtml(html);
        return { ms, length: html.length };`);
      serialise.push(s.ms);
      const e = await js(`
        const t = window.engineTest;
        const pages = document.querySelectorAll('.doc-page');
        const page = pages[Math.floor(pages.length / 2)];
        t.runtime.ensurePageHydrated(page);
        const content = page.querySelector('.page-content');
        const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
        let node = walker.nextNode();
        while (node && !node.nodeValue.trim()) node = walker.nextNode();
        node.insertData(1, 'x');
        const start = performance.now();
        t.state.markContent(content);
        const html = t.state.sync();
        const ms = performance.now() - start;
        return { ms, patches: t.state.store.snapshot().patchCount, resets: t.state.store.snapshot().resetCount, length: html.length };`);
      sync.push(e.ms);
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify(e));
    }
    const peak = peakKiB(mine) / 1024;
    console.log(`${String(pages).padStart(5)}  ${String(blocks).padStart(6)}  ${first.toFixed(0).padStart(17)}  ${median(relayout).toFixed(0).padStart(11)}  ${median(serialise).toFixed(1).padStart(12)}  ${median(sync).toFixed(2).padStart(16)}  ${peak.toFixed(0).padStart(8)}`);
  }
} finally {
  await page.quit();
  await server.close();
}
