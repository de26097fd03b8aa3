// Prints what footnotes cost in the real editor page in WebKit (MiniBrowser on editor/index-study.html): a
// document of about 300 A4 pages without notes and with 600 footnotes (two a page), the editor's full
// guarded relayout (median) and typing latency in the body at page 150, or the middle page of a shorter
// document (keydown to the next painted frame, median and 95th percentile), then typing inside a footnote
// there in bursts: latency, how many whole-document relayouts the note edits caused and the longest frame
// gap. Load-independent counts beside them: whole relayouts during the body typing, note placements from a
// changed page and pages whose notes were placed (BENCH_WHO=1 prints where each whole relayout came from).
// Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const WORDS = 'students survey the river banks and record erosion clay roots water levels samples evidence pages columns notes'.split(' ');
const PAGES = Number(process.env.BENCH_PAGES) || 300;
const RUNS = Number(process.env.BENCH_RUNS) || 2;
const KEYS = Number(process.env.BENCH_KEYS) || 60;
const prose = (seed, count) => Array.from({ length: count }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(' ');
const ref = (id) => `<sup class="doc-note-ref footnote-ref" data-note-kind="footnote" data-note-id="${id}" contenteditable="false">?</sup><span class="doc-note-caret">\u200b</span>`;

function documentOf(pages, withNotes) {
  const out = [];
  const notes = [];
  let id = 0;
  const next = () => `b${(id += 1).toString(36)}`;
  for (let p = 0; p < pages; p += 1) {
    for (let k = 0; k < 6; k += 1) {
      let text = prose(p * 10 + k, 70);
      if (withNotes && (k === 1 || k === 4)) {
        const nid = `footnote-bench-${p}-${k}`;
        notes.push({ id: nid, html: prose(p + k, 18 + ((p * 7 + k) % 30)) + '.' });
        text = text.replace(' ', ref(nid) + ' ');
      }
      out.push(`<p data-doc-block-id="${next()}">${text}.</p>`);
    }
  }
  return { html: out.join(''), notes };
}
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))];

const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (body, ...args) => page.driver.executeScript(body, ...args);
try {
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  await js(`window.__lat = []; document.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
  }, true);`);
  console.log('document                     pages  footnotes  relayout ms  typing median ms  p95 ms');
  let noteTyping = null;
  // Keys typed into the first footnote of that page in bursts of ten with a pause between, as a student
  // types a note; then the frames are watched until the scheduled note relayout (if any) has run.
  async function typeInFootnote() {
    const ok = await js(`const stack = document.getElementById('pageStack');
      const page = stack.children[Math.min(Math.floor(stack.children.length / 2), 149)];
      page.scrollIntoView({ block: 'center' });
      const ed = page.querySelector('.page-footnote .doc-note-text');
      if (!ed) return 0;
      const t = ed.firstChild || ed;
      const r = document.createRange(); r.setStart(t, Math.min(5, t.nodeType === 3 ? t.length : 0)); r.collapse(true);
      ed.focus(); getSelection().removeAllRanges(); getSelection().addRange(r);
      window.__lat = []; window.__gap = 0; performance.clearMeasures('talvo-relayout');
      let last = performance.now();
      const tick = () => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; window.__raf = requestAnimationFrame(tick); };
      window.__raf = requestAnimationFrame(tick);
      return Number(page.getAttribute('data-page'));`);
    if (!ok) return null;
    for (let i = 0; i < KEYS; i += 1) {
      await page.driver.actions({ async: true }).sendKeys('klmnopqrst'[i % 10]).perform();
      if (i % 10 === 9) await page.driver.sleep(600);
    }
    await waitFor(page.driver, () => js(`return window.__lat.length >= ${KEYS}`), { timeout: 60000 });
    await page.driver.sleep(4000);
    const r = await js(`cancelAnimationFrame(window.__raf);
      const m = performance.getEntriesByName('talvo-relayout');
      return { lat: window.__lat.slice(), relayouts: m.length, relayoutMs: m.reduce((a, x) => a + x.duration, 0), longestGap: window.__gap };`);
    const lat = r.lat.sort((a, b) => a - b);
    return { page: ok, median: quantile(lat, 0.5), p95: quantile(lat, 0.95), relayouts: r.relayouts, relayoutMs: r.relayoutMs, longestGap: r.longestGap };
  }
  // BENCH_CASES=notes measures the document with notes only.
  for (const withNotes of (process.env.BENCH_CASES === 'notes' ? [true] : [false, true])) {
    const { html, notes } = documentOf(PAGES, withNotes);
    const times = [];
    const notesTimes = [];
    let pages = 0;
    for (let run = 0; run < RUNS; run += 1) {
      const r = await js(`const e = window.TalvoDocumentProfile.editor; const m = e.getModel();
        m.notes = { footnotes: arguments[1], endnotes: [] }; m.html = arguments[0];
        const blocks = Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children);
        performance.clearMeasures('talvo-notes-render');
        const start = performance.now();
        e.distributeBlocks(blocks);
        const ms = performance.now() - start;
        const notesMs = performance.getEntriesByName('talvo-notes-render').reduce((a, x) => a + x.duration, 0);
        e.resetHistoryState(); e.pushHistory('Document opened', null);
        return { ms, notesMs, pages: document.querySelectorAll('#pageStack > .doc-page').length };`, html, notes);
      times.push(r.ms);
      notesTimes.push(r.notesMs);
      pages = r.pages;
    }
    await js(`const e = window.TalvoDocumentProfile.editor; const stack = document.getElementById('pageStack');
      const page = stack.children[Math.min(Math.floor(stack.children.length / 2), 149)];
      page.scrollIntoView({ block: 'center' });
      e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(page);
      const b = page.querySelector('.page-content > p:nth-of-type(3)') || page.querySelector('.page-content > p');
      const r = document.createRange(); r.setStart(b.firstChild, Math.min(20, b.firstChild.length)); r.collapse(true);
      b.closest('.page-content').focus(); getSelection().removeAllRanges(); getSelection().addRange(r); window.__lat = [];
      performance.clearMeasures('talvo-relayout');
      if (!window.__whoMeasures) {
        window.__whoMeasures = []; const m = performance.measure.bind(performance);
        performance.measure = (name, ...rest) => { if (name === 'talvo-relayout') window.__whoMeasures.push(new Error().stack); return m(name, ...rest); };
      }
      window.__whoMeasures.length = 0;
      const n = window.TalvoDocumentProfile.editor.notes(); window.__counts0 = n ? n.layoutCounts() : null;`);
    for (let i = 0; i < KEYS; i += 1) await page.driver.actions({ async: true }).sendKeys('abcdefghij'[i % 10]).perform();
    await waitFor(page.driver, () => js(`return window.__lat.length >= ${KEYS}`), { timeout: 60000 });
    const lat = (await js('return window.__lat.slice()')).sort((a, b) => a - b);
    await page.driver.sleep(3000);
    // Load-independent figures: what the keys made the layout do once the pages are at rest again.
    await waitFor(page.driver, () => js(`const e = window.TalvoDocumentProfile.editor; const s = e.state; const n = e.notes();
      return !(s.saveTimer || s.reflowLock || s.deferredCommit || s.overflowFrame || s.underflowFrame || s.pourFrame || s.backgroundLayout
        || document.documentElement.hasAttribute('data-talvo-layout-pending') || (n && n.pending()));`), { timeout: 600000 });
    const cost = await js(`const n = window.TalvoDocumentProfile.editor.notes(); const c = n ? n.layoutCounts() : null; const c0 = window.__counts0;
      const refused = {};
      if (c) for (const k of Object.keys(c.refused)) refused[k] = c.refused[k] - ((c0 && c0.refused[k]) || 0);
      return { who: (window.__whoMeasures || []).slice(), relayouts: performance.getEntriesByName('talvo-relayout').length,
        placements: c ? c.partialPlacements - c0.partialPlacements : 0, pagesPlaced: c ? c.pagesPlaced - c0.pagesPlaced : 0, refused };`);
    const label = withNotes ? 'with two footnotes a page' : 'without notes';
    console.log(`${label.padEnd(27)}  ${String(pages).padStart(5)}  ${String(notes.length).padStart(9)}  ${median(times).toFixed(0).padStart(11)}  ` +
      `${quantile(lat, 0.5).toFixed(1).padStart(16)}  ${quantile(lat, 0.95).toFixed(1).padStart(6)}`);
    if (withNotes) console.log(`  of the relayout, placing the notes: ${median(notesTimes).toFixed(0)} ms`);
    console.log(`  body typing, ${KEYS} keys: ${cost.relayouts} whole relayouts (${(cost.relayouts / KEYS).toFixed(2)} a key), ` +
      `${cost.placements} note placements from a changed page, ${cost.pagesPlaced} pages' notes placed (${(cost.pagesPlaced / KEYS).toFixed(2)} a key)` +
      (Object.keys(cost.refused).length ? `; refused: ${JSON.stringify(cost.refused)}` : ''));
    if (process.env.BENCH_WHO) for (const w of cost.who) console.log(w);
    if (withNotes) noteTyping = await typeInFootnote();
  }
  if (noteTyping) {
    console.log(`typing in a footnote at page ${noteTyping.page}: median ${noteTyping.median.toFixed(1)} ms, p95 ${noteTyping.p95.toFixed(1)} ms over ${KEYS} keys; ` +
      `${noteTyping.relayouts} whole-document relayouts after the burst (${noteTyping.relayoutMs.toFixed(0)} ms in all), ` +
      `longest frame gap ${noteTyping.longestGap.toFixed(0)} ms`);
  }
} finally {
  await page.quit();
  await server.close();
}
