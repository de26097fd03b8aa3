// Prints what typing at the foot of a page costs in a short document, in the real application: a paragraph
// of one or two nearly full lines ends the first page (so the typed words open one more line, which a
// whole layout places by the widow and orphan rule), 40 keys are typed at its end through WebDriver key
// actions, each timed from its key event to the next painted frame; then, once typing has paused, the
// delayed commit and whatever balancing it runs: the longest gap between frames until the editor is
// idle, the balancing slices after the burst (count and ms), and whether the pages are then the ones a
// whole layout of the same text makes. BENCH_ROUNDS (default 3) repeats each case.
// Figures only: nothing here passes or fails.
import os from 'node:os';
import { waitFor } from '../tests/e2e/harness.mjs';
import { kit, filler } from '../tests/e2e/support/typing-kit.mjs';
import { startApp } from './support/app-document.mjs';
import { FRAME_TIMERS_JS } from './support/frame-timers.mjs';
import { quantile } from './support/thesis.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS) || 3;
const KEYS = 40;
const ED = 'window.TalvoDocumentProfile.editor';

const app = await startApp();
try {
  const k = kit(app);
  const { js } = k;
  await js(FRAME_TIMERS_JS);
  const idle = () => waitFor(app.driver, () => js(`const s = ${ED}.state;
    return !s.saveTimer && !s.reflowLock && !s.deferredCommit && !s.overflowFrame && !s.underflowFrame && !s.pourFrame`), { timeout: 20000, interval: 20 });
  const starts = () => js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  await k.load(filler(120));
  const fit = (await k.pages())[0].length;
  const nearlyFull = (n) => js(`const c = document.querySelector('#pageStack .page-content'); const p = c.firstElementChild.cloneNode(false);
    p.removeAttribute('data-doc-block-id'); c.prepend(p); const words = [];
    const one = (() => { p.textContent = 'x'; return p.getBoundingClientRect().height; })();
    while (words.length < 400) { words.push('foot' + words.length); p.textContent = words.join(' ');
      if (p.getBoundingClientRect().height > one * (arguments[0] + 0.5)) { words.pop(); break; } }
    p.remove(); return words.join(' ');`, n);
  console.log('case    round  key median ms  key p95 ms  pause: longest gap ms  slices  slice ms  as whole layout');
  for (const [name, lines] of [['orphan', 1], ['widow', 2]]) {
    const text = await nearlyFull(lines);
    for (let round = 0; round < ROUNDS; round += 1) {
      await k.load(filler(fit - lines) + `<p data-doc-block-id="P">${text}</p>` + filler(60, 'g'));
      await k.caret('P', text.length);
      await idle();
      await js('window.__lat = [];');
      for (let i = 0; i < KEYS; i += 1) await app.driver.actions({ async: true }).sendKeys(i % 6 === 5 ? ' ' : 'abcdefghij'[i % 10]).perform();
      await waitFor(app.driver, () => js(`return window.__lat.length >= ${KEYS}`), { timeout: 30000 });
      const lat = (await js('return window.__lat.slice()')).sort((a, b) => a - b);
      await js(`performance.clearMeasures('talvo-live-slice'); window.__gap.max = 0; window.__gap.last = 0; window.__gap.on = true;`);
      await idle();
      const pause = await js(`window.__gap.on = false; const m = performance.getEntriesByName('talvo-live-slice');
        return { gap: window.__gap.max, slices: m.length, ms: m.reduce((s, e) => s + e.duration, 0) };`);
      const live = await starts();
      await k.load(await k.committed());
      const same = JSON.stringify(live) === JSON.stringify(await starts());
      console.log(`${name.padEnd(6)}  ${String(round + 1).padStart(5)}  ${quantile(lat, 0.5).toFixed(1).padStart(13)}  ${quantile(lat, 0.95).toFixed(1).padStart(10)}  ${pause.gap.toFixed(1).padStart(21)}  ${String(pause.slices).padStart(6)}  ${pause.ms.toFixed(1).padStart(8)}  ${same ? 'yes' : 'no'}`);
    }
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await app.quit();
}
