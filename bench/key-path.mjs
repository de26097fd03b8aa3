// Prints where a keystroke's time goes in the real application, per callback, for documents of about 10
// and 300 pages typed into mid-document: every animation frame, timer, idle and microtask callback, every
// observer and event listener installed after the start (the pages' own listeners are installed when a
// document opens), and the whole dispatch of each key event and of the caret's selectionchange (its
// listeners are installed at the start, so only the dispatch shows them), as ms per key; then the frame itself (key to
// animation frame, animation frame to the task after paint) and the web process's main-thread CPU per key.
// A callback whose figure grows with the page count is the place to look; the calls over 16 and 50 ms are
// counted beside each (a pause the student feels). Figures only.
import { caretMidDocument, openDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import { webMainThreadCpuMs } from './support/cpu.mjs';
import { Key } from 'selenium-webdriver';

const KEYS = Number(process.env.BENCH_KEYS || 100);
const SIZES = (process.env.BENCH_SIZES || '10,300').split(',').map(Number);
const TOP = Number(process.env.BENCH_TOP || 20);
const EVENTS = ['keydown', 'keypress', 'beforeinput', 'input', 'keyup'];
// BENCH_MOVES: `type` (letters and spaces), `enter` (a new paragraph after every seventh letter) or
// `paragraph` (from the start of the paragraph, Left and Right in turn: the caret goes to the end of the
// paragraph before and back, another paragraph at every key).
const MOVES = process.env.BENCH_MOVES || 'type';
const keyAt = (i) => {
  if (MOVES === 'paragraph') return [i % 2 ? Key.ARROW_RIGHT : Key.ARROW_LEFT];
  if (MOVES === 'enter' && i % 8 === 7) return [Key.ENTER];
  return [i % 7 === 6 ? ' ' : 'abcdefghij'[i % 10]];
};
const sendKey = (page, keys) => {
  const a = page.driver.actions({ async: true });
  if (keys.length === 1) return a.sendKeys(keys[0]).perform();
  return a.keyDown(keys[0]).sendKeys(keys[1]).keyUp(keys[0]).perform();
};

const page = await startApp();
try {
  const { js } = page;
  await js(`
    const totals = window.__keyPath = new Map();
    const add = (k, d) => { const e = totals.get(k) || { n: 0, t: 0, max: 0, over16: 0, over50: 0 }; e.n += 1; e.t += d; e.max = Math.max(e.max, d); if (d > 16) e.over16 += 1; if (d > 50) e.over50 += 1; totals.set(k, e); };
    const name = (kind, fn) => kind + ': ' + (fn.name || String(fn).slice(0, 90).replace(/\\s+/g, ' '));
    const timed = (kind, fn) => {
      if (typeof fn !== 'function') return fn;
      const label = name(kind, fn);
      return function (...a) { const t = performance.now(); try { return fn.apply(this, a); } finally { add(label, performance.now() - t); } };
    };
    const raf = window.requestAnimationFrame.bind(window);
    const later = window.setTimeout.bind(window);
    window.requestAnimationFrame = (fn) => raf(timed('frame', fn));
    window.setTimeout = (fn, ...rest) => later(timed('timer', fn), ...rest);
    if (window.requestIdleCallback) { const idle = window.requestIdleCallback.bind(window); window.requestIdleCallback = (fn, o) => idle(timed('idle', fn), o); }
    const micro = window.queueMicrotask.bind(window); window.queueMicrotask = (fn) => micro(timed('microtask', fn));
    for (const O of ['MutationObserver', 'ResizeObserver', 'IntersectionObserver']) {
      const Orig = window[O];
      window[O] = class extends Orig { constructor(fn, o) { super(timed(O, fn), o); } };
    }
    const listen = EventTarget.prototype.addEventListener;
    const unlisten = EventTarget.prototype.removeEventListener;
    EventTarget.prototype.addEventListener = function (type, fn, o) {
      if (typeof fn !== 'function') return listen.call(this, type, fn, o);
      if (!fn.__timed) fn.__timed = timed('on ' + type, fn);
      return listen.call(this, type, fn.__timed, o);
    };
    EventTarget.prototype.removeEventListener = function (type, fn, o) { return unlisten.call(this, type, (fn && fn.__timed) || fn, o); };
    // First capture listener and last bubbling one on the window: the whole dispatch of each key event.
    const started = {};
    for (const t of ${JSON.stringify(EVENTS)}) {
      listen.call(window, t, () => { started[t] = performance.now(); }, true);
      listen.call(window, t, () => add('dispatch ' + t, performance.now() - started[t]), false);
    }
    // selectionchange goes to the document and does not come back up to the window: its dispatch ends at
    // a document listener added after the editor's own.
    listen.call(window, 'selectionchange', () => { started.selectionchange = performance.now(); }, true);
    listen.call(document, 'selectionchange', () => add('dispatch selectionchange', performance.now() - started.selectionchange));
    // The window's own controls written per key (the ribbon, status bar, rulers: outside the pages): each
    // write costs the web view style and layout work, and a control whose value did not change needs none.
    window.__controlWrites = { n: 0, what: new Map() }; window.__countPages = ${process.env.BENCH_COUNT_PAGES ? 'true' : 'false'};
    new MutationObserver((records) => {
      for (const r of records) {
        const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
        if (!el || (!window.__countPages && el.closest('#pageStack'))) continue;
        const w = window.__controlWrites; w.n += 1;
        const k = (el.id ? '#' + el.id : el.tagName.toLowerCase() + (el.classList[0] ? '.' + el.classList[0] : '')) + ' ' + (r.type === 'attributes' ? '[' + r.attributeName + ']' : r.type);
        w.what.set(k, (w.what.get(k) || 0) + 1);
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    listen.call(window, 'keydown', () => {
      const t0 = performance.now();
      raf(() => { const t1 = performance.now(); add('(frame) key to animation frame', t1 - t0); later(() => add('(frame) animation frame to after paint', performance.now() - t1), 0); });
    }, true);`);
  for (const size of SIZES) {
    const pages = await openDocument(page, documentOf(size), `key-path-${size}`);
    await caretMidDocument(page);
    if (MOVES === 'paragraph') await sendKey(page, [Key.HOME]);
    // The work that follows an open (spelling's first pass, the word count) is left to finish first.
    await new Promise((r) => setTimeout(r, 3000));
    await js('window.__keyPath.clear(); window.__controlWrites.n = 0; window.__controlWrites.what.clear()');
    const cpu0 = webMainThreadCpuMs();
    for (let i = 0; i < KEYS; i += 1) await sendKey(page, keyAt(i));
    // The delayed commit after the burst is part of the keys' cost.
    await new Promise((r) => setTimeout(r, 1500));
    const cpu = (webMainThreadCpuMs() - cpu0) / KEYS;
    const rows = await js(`return [...window.__keyPath.entries()].map(([k, v]) => [k, v.n, v.t, v.max, v.over16, v.over50]).sort((a, b) => b[2] - a[2]).slice(0, ${TOP})`);
    console.log(`${size} (${pages} pages laid out, keys: ${MOVES}): web CPU ${cpu.toFixed(2)} ms/key`);
    console.log('  ms/key   calls   max ms  >16 ms  >50 ms  callback');
    const writes = await js(`const w = window.__controlWrites; return [w.n, [...w.what.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, n]) => k + ' ' + n).join(', ')]`);
    console.log(`  controls written outside the pages: ${(writes[0] / KEYS).toFixed(2)} per key (${writes[1] || 'none'})`);
    for (const [k, n, t, m, o16, o50] of rows) console.log(`${(t / KEYS).toFixed(2).padStart(8)}  ${String(n).padStart(6)}  ${m.toFixed(1).padStart(7)}  ${String(o16).padStart(6)}  ${String(o50).padStart(6)}  ${k}`);
  }
} finally {
  await page.quit();
}
