// Prints what the web view's own frame costs beside the editor's script, at about 300 and 1,000 pages with
// the caret mid-document, without key events: frames with nothing changed, frames where one character
// changes after the caret (the line is laid out and painted again, the caret stays), frames where it changes
// before the caret (the caret moves too, so the document's selectionchange listeners run and the caret is
// drawn again), and the same with those listeners held back (a capture listener on the window stops the
// event; the web view's own caret work is left). Per frame: the web process's main-thread CPU and the time
// the selectionchange listeners took. Also how many pages the pages' visibility observer watches (it should
// stay near the view's band, not the page count). Medians of BENCH_ROUNDS alternated rounds of BENCH_FRAMES
// frames (`BENCH_SIZES`). Figures only: nothing here passes or fails.
import os from 'node:os';
import { caretMidDocument, openDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import { webMainThreadCpuMs } from './support/cpu.mjs';

const SIZES = (process.env.BENCH_SIZES || '300,1000').split(',').map(Number);
const FRAMES = Number(process.env.BENCH_FRAMES) || 200;
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 3;
const CASES = [
  ['idle', 0, false],
  ['char after caret', 2, false],
  ['char before caret', 1, false],
  ['before, listeners held', 1, true]
];

// Changes the caret's text node once before each frame; resolves with the listeners' ms per frame.
const RUN = `const [frames, mode, hold] = arguments; const done = arguments[arguments.length - 1];
  const sc = window.__benchSelection || (window.__benchSelection = (() => {
    const s = { t: 0, at: 0, hold: false };
    window.addEventListener('selectionchange', (e) => { s.at = performance.now(); if (s.hold) e.stopImmediatePropagation(); }, true);
    document.addEventListener('selectionchange', () => { s.t += performance.now() - s.at; });
    return s;
  })());
  sc.t = 0; sc.hold = hold;
  const sel = document.getSelection();
  const t = sel.anchorNode.nodeType === 3 ? sel.anchorNode : sel.anchorNode.firstChild;
  let n = 0;
  const tick = () => {
    const at = mode === 1 ? 10 : t.length - 2;
    if (mode) { if (n % 2) t.deleteData(at, 1); else t.insertData(at, 'x'); }
    n += 1;
    if (n < frames) requestAnimationFrame(tick);
    else requestAnimationFrame(() => setTimeout(() => { sc.hold = false; done(sc.t / frames); }, 0));
  };
  requestAnimationFrame(tick);`;

const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];

const page = await startApp();
try {
  const { js } = page;
  console.log('pages  watched  case                      web CPU ms/frame  selectionchange ms/frame');
  for (const size of SIZES) {
    const pages = await openDocument(page, documentOf(size), `frame-split-${size}`);
    await caretMidDocument(page);
    await new Promise((r) => setTimeout(r, 3000));
    const watched = await js(`return document.querySelectorAll('#pageStack > [data-virtual-observer-bound="1"]').length`);
    const got = new Map();
    for (let r = 0; r < ROUNDS; r += 1) {
      for (const [name, mode, hold] of CASES) {
        const c0 = webMainThreadCpuMs();
        const listeners = await page.driver.executeAsyncScript(RUN, FRAMES, mode, hold);
        const cpu = (webMainThreadCpuMs() - c0) / FRAMES;
        if (!got.has(name)) got.set(name, { cpu: [], listeners: [] });
        got.get(name).cpu.push(cpu);
        got.get(name).listeners.push(listeners);
      }
    }
    for (const [name, v] of got) {
      console.log(`${String(pages).padStart(5)}  ${String(watched).padStart(7)}  ${name.padEnd(24)}  ${median(v.cpu).toFixed(2).padStart(16)}  ${median(v.listeners).toFixed(2).padStart(24)}`);
    }
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
