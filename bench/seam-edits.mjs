// Prints what a student feels when editing a long document in the real application (opened with Ctrl+O):
// Backspace and Enter at a page seam (at a half, a fifth and four fifths of the document), a typing burst
// mid-document and undoing it, each key timed from its key event to the next painted frame, plus how long
// the pages took to settle (no balancing slice, relayout or background layout left), how many full
// relayouts the edit caused and how long they took, and the live balancing slices (how many, the longest, all together).
// Figures only: nothing here passes or fails.
import { waitFor } from '../tests/e2e/harness.mjs';
import { openDocument, startApp } from './support/app-document.mjs';
import { documentOf, prose, quantile } from './support/thesis.mjs';
import { Key } from 'selenium-webdriver';
import os from 'node:os';

const SIZES = (process.env.BENCH_SIZES || '100,300').split(',').map(Number);
// BENCH_EXACT=1: after each size's edits, every page against a fresh whole layout of the saved body.
const EXACT = process.env.BENCH_EXACT === '1';
// BENCH_BURSTS=n: then n bursts of 40 keys at a page start a fiftieth into the document, 800 ms apart (the
// pour each one starts runs in the gap and into the next): key latency and the longest frame gap while typing.
const BURSTS = Number(process.env.BENCH_BURSTS || 0);
// BENCH_PLAIN=1: paragraphs only, no headings or lists, so every page is full to its foot and an edit near
// the top moves every later page start down to the end (the pour's longest road).
const PLAIN = process.env.BENCH_PLAIN === '1';
const plainOf = (size) => Array.from({ length: size * 6 }, (_, i) => `<p data-doc-block-id="q${i}">${prose(i, 70)}.</p>`).join('');

const page = await startApp();
const { js } = page;
const key = (k) => page.driver.actions({ async: true }).sendKeys(k).perform();
// Key latencies and relayouts since the last reset, once the page has been quiet for a moment.
async function collect(keys) {
  await waitFor(page.driver, () => js(`return window.__lat.length >= ${keys}`), { timeout: 60000 });
  await page.driver.sleep(1500);
  await waitFor(page.driver, () => js('return window.__idleSince !== null && performance.now() - window.__idleSince > 1000'), { timeout: 300000, interval: 250 });
  return js(`const e = window.TalvoDocumentProfile.editor; e.flushPendingHistory();
    const r = performance.getEntriesByName('talvo-relayout').map((m) => m.duration);
    return { lat: window.__lat.slice(), relayouts: r, queries: window.__docQueries, pages: document.querySelectorAll('#pageStack > .doc-page').length,
      settled: window.__idleSince - window.__lastKey, slices: performance.getEntriesByName('talvo-live-slice').map((m) => m.duration) };`);
}
// Every page's blocks (stored pages read from their stored text) and markup, and the pages held as
// stored text, for comparing with a fresh layout.
const signature = () => js(`const rt = window.TalvoDocumentProfile.editor.runtime;
  const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  const blocks = [];
  const markup = [];
  for (const p of pages) {
    const t = document.createElement('template');
    t.innerHTML = rt.peekContentHtml(p);
    blocks.push(Array.from(t.content.children).map((b) => (b.getAttribute('data-doc-block-id') || b.tagName) + ':' + b.textContent.length).join(' '));
    markup.push(t.innerHTML.replace(/ style="[^"]*"/g, (m) => m.split(';').map((x) => x.trim()).sort().join(';')));
  }
  return { pages: pages.length, blocks, markup, held: pages.filter((p) => rt.isVirtualized(p)).length };`);
async function exactness(size) {
  const now = await signature();
  await page.driver.manage().setTimeouts({ script: 600000 });
  await js(`const e = window.TalvoDocumentProfile.editor; e.flushPendingHistory(); document.fonts.dispatchEvent(new Event('loadingdone'));
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(e.serializeHtml(), 'text/html').body.children));`);
  await waitFor(page.driver, () => js(`return !document.documentElement.hasAttribute('data-talvo-layout-pending') && !window.TalvoDocumentProfile.editor.state.reflowLock`), { timeout: 120000, interval: 250 });
  const fresh = await signature();
  const starts = now.blocks.filter((b, i) => b.split(' ')[0] !== (fresh.blocks[i] || '').split(' ')[0]).length + Math.abs(now.pages - fresh.pages);
  const differ = now.markup.filter((m, i) => m !== fresh.markup[i]).length;
  console.log(`after the edits at ${size}: ${now.pages} pages (${now.held} stored), fresh layout ${fresh.pages}; ${starts} page starts and ${differ} pages' markup differ`);
}
async function bursts(size) {
  await caretAtPageStart(0.02);
  await page.driver.sleep(1500);
  await reset();
  await js('window.__gap = { max: 0, last: 0, on: false }; const t = () => { const now = performance.now(); if (window.__gap.on && window.__gap.last) window.__gap.max = Math.max(window.__gap.max, now - window.__gap.last); window.__gap.last = now; requestAnimationFrame(t); }; requestAnimationFrame(t);');
  for (let b = 0; b < BURSTS; b += 1) {
    await js('window.__gap.on = true; window.__gap.last = 0;');
    for (let i = 0; i < 40; i += 1) await key(i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]);
    await js('window.__gap.on = false;');
    await page.driver.sleep(800);
  }
  const gap = await js('return window.__gap.max');
  line(`${BURSTS} bursts near the top`, size, await collect(40 * BURSTS));
  console.log(`    longest frame gap while typing the bursts: ${gap.toFixed(0)} ms`);
}
const reset = () => js('window.__lat = []; window.__docQueries = 0; window.__idleSince = null; performance.clearMeasures("talvo-relayout"); performance.clearMeasures("talvo-live-slice");');
function line(name, size, r) {
  const lat = r.lat.slice().sort((a, b) => a - b);
  const total = r.relayouts.reduce((a, b) => a + b, 0);
  console.log(`${name.padEnd(22)} ${String(size).padStart(5)} ${String(r.pages).padStart(6)} ${quantile(lat, 0.5).toFixed(1).padStart(9)} ${quantile(lat, 0.95).toFixed(1).padStart(7)} ${lat[lat.length - 1].toFixed(1).padStart(7)} ${r.settled.toFixed(0).padStart(10)} ${String(r.relayouts.length).padStart(9)} ${total.toFixed(0).padStart(11)} ${(r.queries / Math.max(1, r.lat.length)).toFixed(1).padStart(12)} ${String(r.slices.length).padStart(6)} ${Math.max(0, ...r.slices).toFixed(0).padStart(9)} ${r.slices.reduce((a, b) => a + b, 0).toFixed(0).padStart(9)} ${(r.slices.length ? r.slices[0] : 0).toFixed(1).padStart(9)}`);
}
// The caret goes to the start of the first whole paragraph on the page at the given share of the stack,
// with that line in the middle of the view, as a student sees the line they edit. BENCH_SEAM_VIEW=page
// centres the caret's page instead (its first line then sits above the view, so the key also scrolls).
const SEAM_VIEW = process.env.BENCH_SEAM_VIEW === 'page' ? 'page' : 'line';
const caretAtPageStart = (share) => js(`const e = window.TalvoDocumentProfile.editor; const stack = document.getElementById('pageStack');
  const pages = stack.querySelectorAll(':scope > .doc-page');
  for (let i = Math.floor(pages.length * arguments[0]); i < pages.length; i += 1) {
    const page = pages[i]; e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(page);
    const first = page.querySelector('.page-content > p, .page-content > h2');
    if (!first || first.getAttribute('data-talvo-flow-continuation-start') === '1' || first !== page.querySelector('.page-content > *')) continue;
    (arguments[1] === 'page' ? page : first).scrollIntoView({ block: 'center' });
    const id = first.getAttribute('data-doc-block-id');
    e.restoreLogicalSelection({ anchor: { blockId: id, offset: 0 }, focus: { blockId: id, offset: 0 }, collapsed: true });
    return i;
  }
  return -1;`, share, SEAM_VIEW);

try {
  await js(`window.__lat = []; document.addEventListener('keydown', (e) => {
    const t0 = performance.now();
    window.__lastKey = t0;
    window.__idleSince = null;
    requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
  }, true);
  // Settled: the first frame since the last key with no balancing slice pending, no relayout running and no
  // background layout left.
  window.__idleSince = null;
  const watch = () => {
    const st = window.TalvoDocumentProfile.editor.state;
    const bg = st.backgroundLayout;
    const busy = !!(st.overflowFrame || st.underflowFrame || st.pourFrame || st.reflowLock || (bg && bg.active && bg.active()));
    if (busy) window.__idleSince = null;
    else if (window.__idleSince === null && window.__lastKey) window.__idleSince = performance.now();
    requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);`);
  // Selector queries over the whole page per key: a load-independent count (each walks every element).
  await js(`window.__docQueries = 0; for (const m of ['querySelectorAll', 'querySelector']) {
    const orig = Document.prototype[m];
    Document.prototype[m] = function (sel) { window.__docQueries += 1; return orig.call(this, sel); };
  }`);
  console.log('edit                   pages  after  median ms  p95 ms  max ms settled ms relayouts relayout ms  queries/key slices max slice slices ms 1st slice');
  for (const size of SIZES) {
    await openDocument(page, PLAIN ? plainOf(size) : documentOf(size), `seam-${size}`);
    await caretAtPageStart(0.5);
    await reset();
    await key(Key.BACK_SPACE);
    line('Backspace at seam', size, await collect(1));
    await reset();
    await key(Key.ENTER);
    line('Enter at seam', size, await collect(1));
    for (const share of [0.2, 0.8]) {
      for (const [name, k] of [['Enter', Key.ENTER], ['Backspace', Key.BACK_SPACE]]) {
        await caretAtPageStart(share);
        await reset();
        await key(k);
        line(`${name} at seam ${share * 100}%`, size, await collect(1));
      }
    }
    await caretAtPageStart(0.3);
    await reset();
    for (let i = 0; i < 80; i += 1) await key(i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]);
    line('typing 80 keys', size, await collect(80));
    await reset();
    await page.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    line('Ctrl+Z of the typing', size, await collect(1));
    if (BURSTS) await bursts(size);
    if (EXACT) await exactness(size);
  }
  console.log(`caret's ${SEAM_VIEW} centred in the view before each seam key`);
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
