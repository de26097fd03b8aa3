// Whether a relayout through the page setup command leaves the pages a fresh whole layout makes, and what
// it costs: the same layout again, the left margin 1 mm wider (a new width), back, and again, at about
// BENCH_PAGES A4 pages (300). Each step prints the ms until the layout is complete, the web process's
// main-thread CPU ms meanwhile (less swayed by the machine's load) and the longest gap between frames.
// Then every page is compared with a fresh layout of the same text at the same width, with the layout
// memory forgotten: page starts, each page's blocks and text lengths, and each page's markup (attributes
// sorted, cell ids left out since a split table's cells get new ones); with the character count and the
// pages whose text overflows. The hashes let two builds be compared line by line.
// BENCH_RUNS=3 repeats the four steps (each run a new width); BENCH_DETAIL=1 adds the relayout's own
// measures (steps, slices) and the far pages placed by arithmetic, with why the others were placed live; BENCH_SCROLL=1 scrolls the view every frame while the layout runs (each step
// gives up waiting after 90 s). Figures only: nothing here passes or fails.
import os from 'node:os';
import crypto from 'node:crypto';
import { startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import { webMainThreadCpuMs } from './support/cpu.mjs';

const SIZE = Number(process.env.BENCH_PAGES) || 300;
const RUNS = Number(process.env.BENCH_RUNS) || 1;
const DETAIL = !!process.env.BENCH_DETAIL;
const SCROLL = !!process.env.BENCH_SCROLL;

const page = await startApp();
const { js } = page;
await page.driver.manage().setTimeouts({ script: 600000 });
// shift: millimetres added to the first section's left margin; road: 'command' (the page setup's own
// relayout) or 'blocks' (parsed blocks laid out afresh).
const relayout = (html, shift, road) => js(`const e = window.TalvoDocumentProfile.editor;
  const page = e.state.model.sections[0].page;
  page.margins = Object.assign({}, page.margins, { left: (Number(page.margins && page.margins.left) || 0) + arguments[1] });
  performance.clearMeasures('talvo-relayout');
  performance.clearMarks('talvo-relayout-far');
  for (const m of performance.getEntriesByType('measure')) if (m.name.startsWith('talvo-relayout')) performance.clearMeasures(m.name);
  const start = performance.now();
  if (arguments[2] === 'command') (e.relayoutPageSetup || e.commitEditorDomChange)('Margins changed');
  else e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
  const scroller = document.getElementById('documentScroll');
  let flip = 0;
  return new Promise((resolve) => {
    let last = start;
    let gap = 0;
    const tick = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (arguments[3] && scroller) { flip += 1; scroller.scrollTop = flip % 2 ? scroller.scrollTop + 900 : Math.max(0, scroller.scrollTop - 400); }
      const pending = document.documentElement.hasAttribute('data-talvo-layout-pending') || e.state.reflowLock;
      if (pending && now - start < 90000) { requestAnimationFrame(tick); return; }
      const steps = {};
      for (const m of performance.getEntriesByType('measure')) {
        if (!m.name.startsWith('talvo-relayout')) continue;
        const s = steps[m.name] = steps[m.name] || { n: 0, ms: 0, max: 0 };
        s.n += 1; s.ms += m.duration; s.max = Math.max(s.max, m.duration);
      }
      const whole = performance.getEntriesByName('talvo-relayout').slice(-1)[0];
      const far = performance.getEntriesByName('talvo-relayout-far').slice(-1)[0];
      resolve({ ms: whole ? whole.startTime + whole.duration - start : -1, gap, steps, unfinished: pending, far: far ? far.detail : null });
    };
    requestAnimationFrame(tick);
  });`, html, shift, road, road === 'command' && SCROLL);
// Every page's content, stored pages included, in a form two layouts can be compared by.
const signature = () => js(`const rt = window.TalvoDocumentProfile.editor.runtime;
  const canon = (n) => (n.nodeType === 3 ? n.nodeValue : n.nodeType !== 1 ? '' : '<' + n.tagName + ' ' +
    Array.from(n.attributes).filter((a) => a.name !== 'data-doc-cell-id').map((a) => a.name + '=' +
      (a.name === 'style' ? a.value.split(';').map((x) => x.trim()).filter(Boolean).sort().join(';') : a.value)).sort().join(' ') +
    '>' + Array.from(n.childNodes).map(canon).join('') + '</>');
  const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  const starts = [];
  const blocks = [];
  const markup = [];
  let chars = 0;
  for (const p of pages) {
    const t = document.createElement('template');
    t.innerHTML = rt.peekContentHtml(p);
    const kids = Array.from(t.content.children);
    const key = (b) => (b.getAttribute('data-doc-block-id') || b.tagName) + ':' + b.textContent.length;
    starts.push(kids[0] ? key(kids[0]) : '-');
    blocks.push(kids.map(key).join(' '));
    markup.push(Array.from(t.content.childNodes).map(canon).join(''));
    chars += t.content.textContent.length;
  }
  return { pages: pages.length, starts, blocks, markup, chars };`);
const overflowing = () => js(`const rt = window.TalvoDocumentProfile.editor.runtime;
  const out = [];
  Array.from(document.querySelectorAll('#pageStack > .doc-page')).forEach((p, i) => {
    if (rt.ensurePageHydrated) rt.ensurePageHydrated(p);
    const c = p.querySelector('.page-content');
    if (c && c.scrollHeight > c.clientHeight + 1) out.push(i + 1);
  });
  return out;`);
const hash = (x) => crypto.createHash('sha1').update(JSON.stringify(x)).digest('hex').slice(0, 12);
const load = () => os.loadavg()[0].toFixed(1);

try {
  if (SCROLL) console.log('(the view scrolled every frame meanwhile)');
  const html = documentOf(SIZE, { tables: true });
  await relayout(html, 0, 'blocks');
  console.log('step        ms   CPU ms  frame gap  load');
  const kept = [];
  let widest = 0;
  for (let run = 0; run < RUNS; run += 1) {
    const widen = 1 + run * 0.1;
    widest = widen;
    for (const [name, shift] of [['again', 0], ['+1 mm', widen], ['back', -widen], ['again', 0]]) {
      const cpu0 = webMainThreadCpuMs();
      const r = await relayout(html, shift, 'command');
      const cpu = webMainThreadCpuMs() - cpu0;
      console.log(`${name.padEnd(7)} ${r.unfinished ? 'unfinished' : r.ms.toFixed(0).padStart(6)}  ${cpu.toFixed(0).padStart(7)}  ${r.gap.toFixed(0).padStart(9)}  ${load().padStart(4)}`);
      if (DETAIL) for (const [k, v] of Object.entries(r.steps).sort()) console.log(`    ${k.padEnd(30)} ${String(v.n).padStart(3)}  ${v.ms.toFixed(0).padStart(6)} ms  longest ${v.max.toFixed(0)}`);
      if (DETAIL && r.far) {
        const f = r.far;
        console.log(`    far pages ${f.pages} (ends remembered ${f.remembered}, column windows ${f.windows}, open ${f.open}, below ${f.below}, table cuts ${f.tableCuts})` +
          `  left to live placement: ${JSON.stringify(f.declined || {})}`);
      }
      if (run === RUNS - 1 && name !== 'again') kept.push([name, await signature()]);
      if (run === RUNS - 1 && name === 'again' && kept.length === 2) kept.push(['again', await signature()]);
    }
  }
  console.log(`overflowing pages after the last step: ${JSON.stringify(await overflowing())}`);
  const body = await js('const e = window.TalvoDocumentProfile.editor; if (e.flushPendingHistory) e.flushPendingHistory(); return e.serializeHtml();');
  // Fresh: the layout memory forgotten (as when fonts finish loading), the body laid out anew.
  const fresh = async (shift) => {
    await js(`document.fonts.dispatchEvent(new Event('loadingdone'));`);
    await relayout(body, shift, 'blocks');
    return signature();
  };
  const compare = (name, s, f) => {
    const starts = s.starts.filter((x, i) => x !== f.starts[i]).length + Math.abs(s.pages - f.pages);
    const pagesDiffering = s.markup.filter((x, i) => x !== f.markup[i]).length;
    console.log(`${name.padEnd(7)} pages ${s.pages}  characters ${s.chars}  starts ${hash(s.starts)}  blocks ${hash(s.blocks)}  markup ${hash(s.markup)}` +
      `  | against fresh: ${starts} page starts and ${pagesDiffering} pages' markup differ, characters ${s.chars - f.chars >= 0 ? '+' : ''}${s.chars - f.chars}`);
  };
  console.log('\nAgainst a fresh layout of the same text (hashes to compare builds):');
  const home = await fresh(0);
  for (const [name, s] of kept.filter(([n]) => n !== '+1 mm')) compare(name, s, home);
  compare('fresh', home, home);
  const wide = await fresh(widest);
  compare('+1 mm', kept.find(([n]) => n === '+1 mm')[1], wide);
  compare('fresh', wide, wide);
  console.log(`overflowing pages in the fresh +1 mm layout: ${JSON.stringify(await overflowing())}`);
} finally {
  await page.quit();
}
