// What the page's own observers cost when blocks move between pages, as balancing moves them by the
// hundred in one frame: the blocks of 20 pages are taken out and put back (no layout is read), and the
// time from the last move until every observer has run is printed per round. Figures only.
import { openDocument, startApp } from './support/app-document.mjs';
import { documentOf } from './support/thesis.mjs';
import os from 'node:os';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 10);
const page = await startApp();
try {
  await openDocument(page, documentOf(30), 'block-moves');
  await page.driver.sleep(2000);
  await page.driver.manage().setTimeouts({ script: 120000 });
  const r = await page.driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (async () => {
    const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page')); const e = window.TalvoDocumentProfile.editor;
    pages.slice(0, 22).forEach((p) => e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(p));
    const contents = pages.slice(1, 21).map((p) => p.querySelector('.page-content'));
    const out = []; let moved = 0;
    for (let i = 0; i < arguments[0]; i += 1) {
      const held = contents.map((c) => Array.from(c.children).filter((x) => x.hasAttribute('data-doc-block-id')));
      const frag = document.createDocumentFragment();
      for (const list of held) for (const x of list) frag.appendChild(x);
      await new Promise((res) => setTimeout(res, 0));
      moved = held.reduce((n, l) => n + l.length, 0);
      const t = performance.now();
      held.forEach((list, k) => { for (const x of list) contents[k].appendChild(x); });
      const t1 = performance.now();
      // The observers' delivery was queued with the first move: this runs after all of them.
      await new Promise((res) => queueMicrotask(res));
      out.push([t1 - t, performance.now() - t1]);
      await new Promise((res) => setTimeout(res, 30));
    }
    return { moved, out };
  })().then(done, (err) => done(String(err)));`, ROUNDS);
  const observers = r.out.map((x) => x[1]).sort((a, b) => a - b);
  console.log(`blocks put back per round: ${r.moved}`);
  console.log(`observers after the moves, ms per round: ${r.out.map((x) => x[1].toFixed(0)).join(' ')}`);
  console.log(`median ${observers[Math.floor(observers.length / 2)].toFixed(1)} ms; moves themselves median ${r.out.map((x) => x[0]).sort((a, b) => a - b)[Math.floor(r.out.length / 2)].toFixed(1)} ms`);
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await page.quit();
}
