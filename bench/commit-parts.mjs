// Prints what the delayed commit after a typing burst costs in the page, part by part, at about 300 and
// 1,000 pages (`BENCH_SIZES`, `BENCH_ROUNDS`): the block store's sync of the typed page, naming the state
// block by block (a build that compares the body's text joins it here), a new undo state, the recovery
// snapshot's copy and its structured clone (what the store's write does first, on the page's thread),
// and, in the rounds between, the whole flush of a pending commit (with the controls' refresh). Medians
// and maxima over the rounds, ms. Figures only: nothing here passes or fails.
import os from 'node:os';
import { caretMidDocument, openDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';

const SIZES = (process.env.BENCH_SIZES || '300,1000').split(',').map(Number);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 7);
// BENCH_BURST=n also types bursts of n keys and lets the balancing held during each settle (the pages
// below the view, poured or moved on), then times the sync of one more key: what a commit reads after a
// cascade, with the pages the cascade left marked and whether the body equals a full read of the pages.
const BURST = Number(process.env.BENCH_BURST || 0);
const PARTS = ['sync', 'blocks', 'new undo state', 'recovery copy', 'recovery write', 'whole flush', 'sync after a cascade'];

const page = await startApp();
try {
  const { js } = page;
  for (const size of SIZES) {
    const pages = await openDocument(page, documentOf(size), `commit-parts-${size}`);
    await caretMidDocument(page);
    await new Promise((r) => setTimeout(r, 3000));
    const rows = [];
    for (let round = 0; round < ROUNDS * 2; round += 1) {
      for (let i = 0; i < 4; i += 1) await page.driver.actions({ async: true }).sendKeys('abcd'[i]).perform();
      await new Promise((r) => setTimeout(r, 60));
      // Odd rounds time the whole flush of the pending commit; even ones take it apart.
      if (round % 2) {
        rows.push(await js(`const e = window.TalvoDocumentProfile.editor; const t0 = performance.now(); e.flushPendingHistory(); return { 'whole flush': performance.now() - t0 };`));
        continue;
      }
      rows.push(await js(`const e = window.TalvoDocumentProfile.editor; const out = {}; let t = performance.now();
        const lap = (name) => { const n = performance.now(); out[name] = n - t; t = n; };
        const html = e.pageState.sync(); lap('sync');
        const blocks = e.pageState.blocksFor(html, e.pageState.store.revision); lap('blocks');
        e.history.push('bench', Object.assign({}, e.state.model, { html, blocks: blocks || undefined }), null, {}); lap('new undo state');
        const m = e.state.model; const rest = Object.assign({}, m, { html: null }); const copy = JSON.parse(JSON.stringify(rest)); copy.html = html; lap('recovery copy');
        structuredClone({ data: copy }); lap('recovery write');
        e.flushPendingHistory();
        return out;`));
      await new Promise((r) => setTimeout(r, 400));
    }
    const probes = [];
    for (let round = 0; BURST > 0 && round < ROUNDS; round += 1) {
      for (let i = 0; i < BURST; i += 1) await page.driver.actions({ async: true }).sendKeys(i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]).perform();
      await js('window.TalvoDocumentProfile.editor.flushPendingHistory();');
      await new Promise((r) => setTimeout(r, 2500));
      const marked = await js(`const d = window.TalvoDocumentProfile.editor.pageState.dirty(); return d.start === null ? 0 : d.end - d.start + 1;`);
      await page.driver.actions({ async: true }).sendKeys('x').perform();
      await new Promise((r) => setTimeout(r, 60));
      const timed = await js(`const e = window.TalvoDocumentProfile.editor; const t0 = performance.now(); const html = e.pageState.sync(); const t = performance.now() - t0;
        e.flushPendingHistory(); const full = e.serializeHtml(); return { t, equal: String(html) === full };`);
      rows.push({ 'sync after a cascade': timed.t });
      probes.push(`${marked} pages marked, body ${timed.equal ? 'equals' : 'DIFFERS from'} a full read`);
    }
    const load = os.loadavg()[0].toFixed(1);
    console.log(`${size} (${pages} pages laid out), load ${load}: median / max ms over ${ROUNDS} rounds`);
    for (const part of PARTS) {
      const v = rows.map((r) => r[part]).filter((x) => typeof x === 'number').sort((a, b) => a - b);
      if (!v.length) continue;
      console.log(`  ${part.padEnd(16)} ${v[Math.floor(v.length / 2)].toFixed(1).padStart(8)} ${v[v.length - 1].toFixed(1).padStart(8)}`);
    }
    if (probes.length) console.log(`  after each burst of ${BURST}: ${probes.join('; ')}`);
  }
} finally {
  await page.quit();
}
