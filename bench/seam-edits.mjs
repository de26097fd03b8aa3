// Prints what a student feels when editing a long document in the real application (opened with Ctrl+O):
// Backspace and Enter at a page seam, a typing burst mid-document and undoing it, each key timed from its key event
// to the next painted frame, plus how many full relayouts the edit caused and how long they took.
// Figures only: nothing here passes or fails.
import { waitFor } from '../tests/e2e/harness.mjs';
import { openDocument, startApp } from './support/app-document.mjs';
import { documentOf, quantile } from './support/thesis.mjs';
import { Key } from 'selenium-webdriver';
import os from 'node:os';

const SIZES = (process.env.BENCH_SIZES || '100,300').split(',').map(Number);

const page = await startApp();
const { js } = page;
const key = (k) => page.driver.actions({ async: true }).sendKeys(k).perform();
// Key latencies and relayouts since the last reset, once the page has been quiet for a moment.
async function collect(keys) {
  await waitFor(page.driver, () => js(`return window.__lat.length >= ${keys}`), { timeout: 60000 });
  await page.driver.sleep(1500);
  return js(`const e = window.TalvoDocumentProfile.editor; e.flushPendingHistory();
    const r = performance.getEntriesByName('talvo-relayout').map((m) => m.duration);
    return { lat: window.__lat.slice(), relayouts: r, queries: window.__docQueries, pages: document.querySelectorAll('#pageStack > .doc-page').length };`);
}
const reset = () => js('window.__lat = []; window.__docQueries = 0; performance.clearMeasures("talvo-relayout");');
function line(name, size, r) {
  const lat = r.lat.slice().sort((a, b) => a - b);
  const total = r.relayouts.reduce((a, b) => a + b, 0);
  console.log(`${name.padEnd(22)} ${String(size).padStart(5)} ${String(r.pages).padStart(6)} ${quantile(lat, 0.5).toFixed(1).padStart(9)} ${quantile(lat, 0.95).toFixed(1).padStart(7)} ${lat[lat.length - 1].toFixed(1).padStart(7)} ${String(r.relayouts.length).padStart(9)} ${total.toFixed(0).padStart(11)} ${(r.queries / Math.max(1, r.lat.length)).toFixed(1).padStart(12)}`);
}
// The caret goes to the start of the first whole paragraph on the page at the given share of the stack.
const caretAtPageStart = (share) => js(`const e = window.TalvoDocumentProfile.editor; const stack = document.getElementById('pageStack');
  const pages = stack.querySelectorAll(':scope > .doc-page');
  for (let i = Math.floor(pages.length * arguments[0]); i < pages.length; i += 1) {
    const page = pages[i]; e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(page);
    const first = page.querySelector('.page-content > p, .page-content > h2');
    if (!first || first.getAttribute('data-talvo-flow-continuation-start') === '1' || first !== page.querySelector('.page-content > *')) continue;
    page.scrollIntoView({ block: 'center' });
    const id = first.getAttribute('data-doc-block-id');
    e.restoreLogicalSelection({ anchor: { blockId: id, offset: 0 }, focus: { blockId: id, offset: 0 }, collapsed: true });
    return i;
  }
  return -1;`, share);

try {
  await js(`window.__lat = []; document.addEventListener('keydown', (e) => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
  }, true);`);
  // Selector queries over the whole page per key: a load-independent count (each walks every element).
  await js(`window.__docQueries = 0; for (const m of ['querySelectorAll', 'querySelector']) {
    const orig = Document.prototype[m];
    Document.prototype[m] = function (sel) { window.__docQueries += 1; return orig.call(this, sel); };
  }`);
  console.log('edit                   pages  after  median ms  p95 ms  max ms relayouts relayout ms  queries/key');
  for (const size of SIZES) {
    await openDocument(page, documentOf(size), `seam-${size}`);
    await caretAtPageStart(0.5);
    await reset();
    await key(Key.BACK_SPACE);
    line('Backspace at seam', size, await collect(1));
    await reset();
    await key(Key.ENTER);
    line('Enter at seam', size, await collect(1));
    await caretAtPageStart(0.3);
    await reset();
    for (let i = 0; i < 80; i += 1) await key(i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]);
    line('typing 80 keys', size, await collect(80));
    await reset();
    await page.driver.actions({ async: true }).keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    line('Ctrl+Z of the typing', size, await collect(1));
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
