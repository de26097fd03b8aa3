// Prints how long opening a long project takes in the real application (Ctrl+O, the open panel
// answered): from the key to the first page painted, to the whole document laid out, and the longest
// gap between frames meanwhile (how long the page could not answer a key). Figures only: nothing here
// passes or fails. BENCH_SIZES=100,300 and BENCH_RUNS=3 change the sizes and repetitions.
// Memory is read as the collector left it and again after a full collection (automation builds), and
// with BENCH_TYPE_SECONDS=60 once more after that long of typing in the middle of the document.
// BENCH_SCROLL=1 scrolls the view every frame from the first page painted until all is laid out (the
// student reading on at once); the slices' budgets are then printed too.
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from '../tests/e2e/harness.mjs';
import { writeProject } from '../tests/e2e/support/project-kit.mjs';
import { documentOf } from './support/thesis.mjs';
import { appMemory, collectGarbage, describeMemory, describeMemorySplit, describeScriptHeap } from './support/memory.mjs';
import { caretMidDocument } from './support/app-document.mjs';
import os from 'node:os';

const RUNS = Number(process.env.BENCH_RUNS) || 3;
const SIZES = (process.env.BENCH_SIZES || '100,300').split(',').map(Number);
const TYPE_SECONDS = Number(process.env.BENCH_TYPE_SECONDS) || 0;
const SCROLL = !!process.env.BENCH_SCROLL;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The open's own steps (user-timing measures the editor leaves): each step's time, the slices of the
// background layout (count, longest, sum) and, for the steps before the first page, how long they took.
const PHASES = `const out = {};
  const slices = [];
  for (const m of performance.getEntriesByType('measure')) {
    if (m.name === 'talvo-relayout-slice') { slices.push(m.duration); continue; }
    if (m.name.startsWith('talvo-open:') || m.name.startsWith('talvo-relayout:')) out[m.name.replace(/^talvo-/, '')] = (out[m.name.replace(/^talvo-/, '')] || 0) + m.duration;
  }
  out['slices'] = slices.length;
  out['longest slice'] = slices.length ? Math.max(...slices) : 0;
  out['slices sum'] = slices.reduce((a, b) => a + b, 0);
  // How many slices were given a budget shorter than the idle one (100 ms): the student counted as busy.
  out['short slices'] = performance.getEntriesByName('talvo-relayout-slice').filter((m) => m.detail && m.detail.budget < 100).length;
  // What the three longest slices held (finish steps, or placing blocks).
  const all = performance.getEntriesByType('measure');
  out.longest = all.filter((m) => m.name === 'talvo-relayout-slice').sort((a, b) => b.duration - a.duration).slice(0, 3)
    .map((s) => Math.round(s.duration) + ' ' + (all.filter((m) => m.name.startsWith('talvo-relayout:') && m.startTime >= s.startTime && m.startTime < s.startTime + s.duration)
      .map((m) => m.name.slice(15) + ' ' + Math.round(m.duration)).join(' + ') || 'placing')).join('; ');
  return out;`;

// The text the page keeps after an open, by holder: the model's body, the undo states, the block store,
// the pages stored as text while far from view; and how much of the document is live DOM.
const HELD = `const e = window.TalvoDocumentProfile.editor;
  const mib = (chars) => (chars * 2 / 1048576).toFixed(1);
  const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  let snapshots = 0;
  let stored = 0;
  for (const page of pages) if (e.runtime.isVirtualized(page)) { stored += 1; snapshots += e.runtime.peekContentHtml(page).length; }
  return {
    'model html': mib((e.state.model.html || '').length),
    'undo states': mib(e.history.memory()),
    'block store': mib(e.pageState.serialize().length),
    'stored pages': mib(snapshots) + ' (' + stored + ' of ' + pages.length + ' pages)',
    'live elements in the pages': document.querySelectorAll('#pageStack *').length,
    'elements in the document': document.getElementsByTagName('*').length
  };`;

// Memory now, then after a full collection where the build can ask for one (twice: a collection can
// free what finalisers of the first let go).
async function memoryFigures(driver, home, label) {
  console.log(`       memory ${label}, as the collector left it: ${describeMemory(appMemory(home))}`);
  const first = await collectGarbage(driver);
  const heap = first && (await collectGarbage(driver));
  if (!heap) {
    console.log('       (this build cannot ask for a collection)');
    return;
  }
  const m = appMemory(home);
  console.log(`       memory ${label}, after a full collection: ${describeMemory(m)}`);
  console.log(`         ${describeMemorySplit(m)}; ${describeScriptHeap(heap)}`);
}

// Types in the middle of the document for the given time in short bursts with pauses (each pause lets
// the typing commit and the recovery copy run), the way a student writes a few words at a time.
async function typeFor(driver, seconds) {
  const js = (body) => driver.executeScript(body);
  await caretMidDocument({ js });
  const end = Date.now() + seconds * 1000;
  let keys = 0;
  while (Date.now() < end) {
    await driver.actions().sendKeys('some words typed here ').perform();
    keys += 22;
    await new Promise((r) => setTimeout(r, 1200));
  }
  await new Promise((r) => setTimeout(r, 3000));
  return keys;
}

const app = await openApp();
const { driver, home } = app;
const js = (body, ...args) => driver.executeScript(body, ...args);
try {
  await waitFor(driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 60000 });
  await driver.manage().window().setRect({ width: 1400, height: 900 }).catch(() => {});
  console.log(`machine load (1 min): ${os.loadavg()[0].toFixed(1)}; empty editor: ${describeMemory(appMemory(home))}`);
  if (SCROLL) console.log('(the view scrolled every frame from the first page painted until all was laid out)');
  console.log('pages  key to first page painted ms  key to all laid out ms  longest frame gap ms  (medians)');
  for (const size of SIZES) {
    const file = writeProject(path.join(home, `open-${size}.twrite`), { html: documentOf(size, { tables: true }) });
    const rows = [];
    for (let run = 0; run <= RUNS; run += 1) {
      // Page-side probes: the key's time, the first frame showing the opened text, every frame gap.
      await js(`const scroll = arguments[0] ? document.getElementById('documentScroll') : null;
        let flip = 0;
        const p = window.__openProbe = { key: 0, painted: 0, done: 0, gap: 0, pages: 0 };
        performance.clearMeasures();
        // The pages on screen before the key belong to the previous document.
        document.querySelectorAll('#pageStack .page-content').forEach((c) => c.setAttribute('data-bench-old', '1'));
        addEventListener('keydown', () => { if (!p.key) p.key = performance.now(); }, { capture: true, once: true });
        let last = 0;
        const frame = (t) => {
          if (p.key && last) p.gap = Math.max(p.gap, t - last);
          last = t;
          const first = document.querySelector('#pageStack .page-content');
          if (p.key && !p.painted && first && !first.hasAttribute('data-bench-old') && first.textContent.includes('Part 1:')) p.painted = performance.now();
          if (p.painted && scroll) { flip += 1; scroll.scrollTop = flip % 2 ? scroll.scrollTop + 900 : Math.max(0, scroll.scrollTop - 400); }
          if (p.painted && !p.done && !document.documentElement.hasAttribute('data-talvo-layout-pending')) {
            p.done = performance.now();
            p.pages = document.querySelectorAll('#pageStack > .doc-page').length;
            return;
          }
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);`, SCROLL);
      if (SCROLL) await js('document.getElementById("documentScroll").scrollTop = 0');
      answerPanels(home, [file]);
      await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
      const p = await waitFor(driver, () => js('const p = window.__openProbe; return p.done ? p : null'), { timeout: 300000, interval: 200 });
      p.phases = await js(PHASES);
      if (process.env.BENCH_DEBUG) console.log(JSON.stringify(p));
      if (run > 0) rows.push(p);
      // The next open replaces this document: nothing to save.
      await js('window.TalvoDocumentProfile.editor.markDirty(false)');
    }
    // Memory after the last open, once the page has settled (the collector has had its chance).
    await new Promise((r) => setTimeout(r, 3000));
    const pages = rows[0].pages;
    console.log(`${String(pages).padStart(5)}  ${median(rows.map((r) => r.painted - r.key)).toFixed(0).padStart(31)}  ${median(rows.map((r) => r.done - r.key)).toFixed(0).padStart(22)}  ${median(rows.map((r) => r.gap)).toFixed(0).padStart(20)}`);
    await memoryFigures(driver, home, 'after open');
    // What the page holds as text, read after the memory figure (the reads make strings of their own).
    const held = await js(HELD);
    console.log(`       held in the page (MiB at 2 bytes a character): ${Object.entries(held).map(([k, v]) => `${k} ${v}`).join(', ')}`);
    const names = [...new Set(rows.flatMap((r) => Object.keys(r.phases)))].filter((n) => n !== 'longest' && !/^relayout:finish-/.test(n));
    for (const r of rows) r.phases.finish = Object.entries(r.phases).filter(([n]) => /^relayout:finish-/.test(n)).reduce((a, [, v]) => a + v, 0);
    names.push('finish');
    console.log(`       steps (ms, medians): ${names.map((n) => `${n} ${median(rows.map((r) => r.phases[n] || 0)).toFixed(0)}`).join(', ')}`);
    console.log(`       longest slices (last run): ${rows[rows.length - 1].phases.longest || '-'}`);
    if (TYPE_SECONDS > 0) {
      const keys = await typeFor(driver, TYPE_SECONDS);
      await memoryFigures(driver, home, `after ${TYPE_SECONDS} s of typing (${keys} keys)`);
      console.log(`       held in the page after typing: ${Object.entries(await js(HELD)).map(([k, v]) => `${k} ${v}`).join(', ')}`);
      await js('window.TalvoDocumentProfile.editor.markDirty(false)');
    }
    fs.rmSync(file, { force: true });
  }
} finally {
  await app.quit();
}
