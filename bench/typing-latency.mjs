// Prints typing latency in the real application: for documents of about 10, 100 and 300 A4 pages, each
// opened with Ctrl+O, 200 keystrokes typed through WebDriver key actions in the middle of the
// document, each timed from its key event to the next painted frame (median and 95th percentile), plus
// the longest gap between frames during the burst, the time of the delayed commit that follows it, and
// figures that do not depend on the machine's load: selector queries over the whole page per key,
// whole-document relayouts during the burst, how often the block store read the whole body again (a commit
// that could not patch only what changed), the memory (KiB of UTF-16) the burst's undo state adds to the
// history, and the web process's main-thread CPU time per key (typing, its frames and the waits between
// keys), less swayed by the load than the clock.
// Figures only: nothing here passes or fails.
import { waitFor } from '../tests/e2e/harness.mjs';
import { caretMidDocument, openDocument, startApp } from './support/app-document.mjs';
import { documentOf, quantile } from './support/thesis.mjs';
import os from 'node:os';
import { webMainThreadCpuMs } from './support/cpu.mjs';
import { FRAME_TIMERS_JS } from './support/frame-timers.mjs';

const KEYS = 200;
const SIZES = (process.env.BENCH_SIZES || '10,100,300').split(',').map(Number);

const page = await startApp();
try {
  const { js } = page;
  await js(FRAME_TIMERS_JS);
  // Load-independent counts: selector queries over the whole page per key (each walks every element of
  // the page), and whole-document relayouts during the burst.
  await js(`window.__docQueries = 0; for (const m of ['querySelectorAll', 'querySelector']) {
    const orig = Document.prototype[m];
    Document.prototype[m] = function (sel) { window.__docQueries += 1; return orig.call(this, sel); };
  }`);
  console.log('pages  laid out  median ms  p95 ms  max ms  longest gap ms  commit ms  page queries/key  relayouts  body re-reads  undo state KiB  web CPU ms/key');
  // Baseline: a plain editable field outside the pages, so the figures below can be read against what
  // the web view and the key dispatch cost without the editor's own work.
  await js(`const f = document.createElement('div'); f.id = 'benchPlainField'; f.contentEditable = 'true';
    f.style.cssText = 'position:fixed;left:10px;top:10px;width:300px;height:60px;background:#fff;z-index:99999';
    document.body.appendChild(f); f.focus(); window.__lat = [];`);
  let cpu0 = webMainThreadCpuMs();
  for (let i = 0; i < KEYS; i += 1) await page.driver.actions({ async: true }).sendKeys('abcdefghij'[i % 10]).perform();
  await waitFor(page.driver, () => js(`return window.__lat.length >= ${KEYS}`), { timeout: 30000 });
  const plainCpu = (webMainThreadCpuMs() - cpu0) / KEYS;
  const plain = (await js('return window.__lat.slice()')).sort((a, b) => a - b);
  console.log(`plain field       ${quantile(plain, 0.5).toFixed(1).padStart(9)}  ${quantile(plain, 0.95).toFixed(1).padStart(6)}  ${plain[plain.length - 1].toFixed(1).padStart(6)}          -                                ${plainCpu.toFixed(2).padStart(14)}`);
  await js(`document.getElementById('benchPlainField').remove();`);
  for (const size of SIZES) {
    const html = documentOf(size);
    const pages = await openDocument(page, html, `typing-${size}`);
    // The caret goes into the middle paragraph of the middle page.
    await caretMidDocument(page);
    await js(`const e = window.TalvoDocumentProfile.editor; window.__lat = []; window.__docQueries = 0; performance.clearMeasures('talvo-relayout'); window.__historyBefore = e.history.memory(); window.__gap.max = 0; window.__gap.last = 0; window.__gap.on = true;
      window.__resets = e.pageState.store.snapshot().resetCount;`);
    cpu0 = webMainThreadCpuMs();
    for (let i = 0; i < KEYS; i += 1) {
      await page.driver.actions({ async: true }).sendKeys(i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]).perform();
    }
    await waitFor(page.driver, () => js(`return window.__lat.length >= ${KEYS}`), { timeout: 30000 });
    const keyCpu = (webMainThreadCpuMs() - cpu0) / KEYS;
    const gap = await js('window.__gap.on = false; return window.__gap.max;');
    const counts = await js(`return { queries: window.__docQueries, relayouts: performance.getEntriesByName('talvo-relayout').length,
      resets: window.TalvoDocumentProfile.editor.pageState.store.snapshot().resetCount - window.__resets };`);
    const commit = await js(`const e = window.TalvoDocumentProfile.editor; const t0 = performance.now(); e.flushPendingHistory(); return performance.now() - t0;`);
    // Outside the timings: the committed body must be exactly what a full read of the pages gives.
    const probe = await js(`const e = window.TalvoDocumentProfile.editor; const body = String(e.state.model.html); const full = e.serializeHtml();
      let at = 0; while (at < body.length && body[at] === full[at]) at += 1;
      return body === full ? 'equal' : 'differs at ' + at + ': ' + JSON.stringify(body.slice(at - 40, at + 80)) + ' / ' + JSON.stringify(full.slice(at - 40, at + 80));`);
    const kept = await js('return (window.TalvoDocumentProfile.editor.history.memory() - window.__historyBefore) * 2 / 1024;');
    const lat = (await js('return window.__lat.slice()')).sort((a, b) => a - b);
    console.log(`${String(size).padStart(5)}  ${String(pages).padStart(8)}  ${quantile(lat, 0.5).toFixed(1).padStart(9)}  ${quantile(lat, 0.95).toFixed(1).padStart(6)}  ${lat[lat.length - 1].toFixed(1).padStart(6)}  ${gap.toFixed(1).padStart(14)}  ${commit.toFixed(1).padStart(9)}  ${(counts.queries / KEYS).toFixed(1).padStart(16)}  ${String(counts.relayouts).padStart(9)}  ${String(counts.resets).padStart(12)}  ${kept.toFixed(0).padStart(14)}  ${keyCpu.toFixed(2).padStart(14)}`);
    console.log(`       committed body against a full read of the pages: ${probe}`);
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
