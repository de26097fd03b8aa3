// Prints what one forced layout read costs the web view after a small change, at about 10, 100 and 300
// A4 pages (MiniBrowser on the editor page), in the middle page: a character typed into a paragraph and
// taken out (the style read alone, then style and layout), a paragraph appended to the page and taken out
// (as the reflow engine tests a page for overflow), and an empty page added to the end of the stack and
// taken out (as a relayout opens a page). Each with far pages emptied (as while reading) and with every
// page filled (as during a whole-document relayout). None of these figures should grow with the page count.
// Then the frames: one character changed before each of BENCH_FRAMES=240 frames, nothing read in between.
// Per read and per frame: the page's own clock (wall time, swayed by the machine's load) and the web process's
// main-thread CPU time. BENCH_SIZES=10,100,300, BENCH_READS=300 to change the sizes and reads per figure.
// Figures only: nothing here passes or fails.
import os from 'node:os';
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';
import { documentOf } from './support/thesis.mjs';
import { webMainThreadCpuMs } from './support/cpu.mjs';

const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);
const READS = Number(process.env.BENCH_READS) || 300;
const FRAME_COUNT = Number(process.env.BENCH_FRAMES) || 240;

const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const settle = () => page.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));');

// The middle page, its content and first paragraph's text, laid out before timing starts.
const SETUP = `const reads = arguments[0];
  const stack = document.getElementById('pageStack');
  const pages = stack.querySelectorAll(':scope > .doc-page');
  const mid = pages[Math.floor(pages.length / 2)];
  const last = pages[pages.length - 1];
  const content = mid.querySelector('.page-content');
  const para = content.querySelector(':scope > p');
  const text = para && para.firstChild;
  if (!text || text.nodeType !== 3) return null;
  void stack.offsetHeight;
  const t0 = performance.now();`;
// Each step makes one change and its undo, each followed by one read.
const STEPS = {
  style: `for (let i = 0; i < reads; i += 1) {
    text.insertData(10, 'x'); void getComputedStyle(para).color;
    text.deleteData(10, 1); void getComputedStyle(para).color;
  }`,
  text: `for (let i = 0; i < reads; i += 1) {
    text.insertData(10, 'x'); void content.scrollHeight;
    text.deleteData(10, 1); void content.scrollHeight;
  }`,
  block: `const extra = para.cloneNode(true); extra.removeAttribute('data-doc-block-id');
  for (let i = 0; i < reads; i += 1) {
    content.appendChild(extra); void content.scrollHeight;
    extra.remove(); void content.scrollHeight;
  }`,
  page: `const fresh = last.cloneNode(false);
  for (let i = 0; i < reads; i += 1) {
    stack.appendChild(fresh); void fresh.offsetHeight;
    fresh.remove(); void last.offsetHeight;
  }`
};
const STEP_NAMES = Object.keys(STEPS);

// One character changed in the middle page before every frame, for `frames` frames: what the web view's
// own frame work (style, layout, paint, observers) costs per frame, with nothing read in between.
const FRAMES = `const frames = arguments[0]; const done = arguments[arguments.length - 1];
  const stack = document.getElementById('pageStack');
  const pages = stack.querySelectorAll(':scope > .doc-page');
  const content = pages[Math.floor(pages.length / 2)].querySelector('.page-content');
  const text = content.querySelector(':scope > p').firstChild;
  let n = 0; const t0 = performance.now();
  const tick = () => {
    if (n % 2) text.deleteData(10, 1); else text.insertData(10, 'x');
    n += 1;
    if (n < frames) requestAnimationFrame(tick); else requestAnimationFrame(() => done((performance.now() - t0) / frames));
  };
  requestAnimationFrame(tick);`;

async function frames(count) {
  const c0 = webMainThreadCpuMs();
  const ms = await page.driver.executeAsyncScript(FRAMES, count);
  return { ms, cpu: (webMainThreadCpuMs() - c0) / count };
}

async function measure(step) {
  const c0 = webMainThreadCpuMs();
  const r = await js(`${SETUP} ${STEPS[step]}
    return { pages: pages.length, filled: Array.from(pages).filter((p) => !p.hasAttribute('data-virtualized-page')).length,
      ms: (performance.now() - t0) / (2 * reads) };`, READS);
  if (r) r.cpu = (webMainThreadCpuMs() - c0) / (2 * READS);
  return r;
}

try {
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  console.log('Per read, ms (page clock / web main-thread CPU):');
  console.log(`pages  filled  ${STEP_NAMES.map((s) => `${s} read`.padStart(15)).join('')}   per frame  load (1 min)`);
  for (const size of SIZES) {
    await js(`const e = window.TalvoDocumentProfile.editor; e.state.model.html = arguments[0];
      e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
      const stack = document.getElementById('pageStack');
      const mid = stack.children[Math.floor(stack.children.length / 2)];
      e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(mid);
      mid.scrollIntoView({ block: 'center' });`, documentOf(size, { tables: true }));
    await settle();
    await settle();
    for (const fill of [false, true]) {
      if (fill) {
        await js('const r = window.TalvoDocumentProfile.editor.runtime; r.hydrateAll && r.hydrateAll();');
        await settle();
      }
      const row = {};
      let info = null;
      for (const step of STEP_NAMES) {
        if (fill) await js('const r = window.TalvoDocumentProfile.editor.runtime; r.hydrateAll && r.hydrateAll();');
        row[step] = await measure(step);
        info = info || row[step];
      }
      if (!info) { console.log(`${String(size).padStart(5)}  no paragraph to change`); continue; }
      row.frame = await frames(FRAME_COUNT);
      const cell = (r) => (r ? `${r.ms.toFixed(3)}/${r.cpu.toFixed(3)}` : '-').padStart(15);
      console.log(`${String(info.pages).padStart(5)}  ${String(info.filled).padStart(6)}  ${STEP_NAMES.map((s) => cell(row[s])).join('')}${cell(row.frame)}  ${os.loadavg()[0].toFixed(1).padStart(12)}`);
    }
  }
} finally {
  await page.quit();
  await server.close();
}
