// How an opened project's bytes reach the page, both roads in one build, alternated: the open's answer
// carrying them as base64 text (decoded in the page), against the answer naming a one-time URL and the
// page's fetch of it. In-page times from the call to the bytes in hand, medians of 5 (a first pair is
// left out). Figures only. BENCH_SIZES=300,1000 changes the sizes.
import path from 'node:path';
import { answerPanels, openApp, waitFor } from '../tests/e2e/harness.mjs';
import { writeProject } from '../tests/e2e/support/project-kit.mjs';
import { documentOf } from './support/thesis.mjs';
import os from 'node:os';
const app = await openApp();
const { driver, home } = app;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 60000 });
  for (const size of (process.env.BENCH_SIZES || '300,1000').split(',').map(Number)) {
    const file = writeProject(path.join(home, `t-${size}.twrite`), { html: documentOf(size, { tables: true }) });
    const rows = { old: [], url: [] };
    for (let i = 0; i < 6; i += 1) {
      for (const road of ['old', 'url']) {
        answerPanels(home, [file]);
        const r = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
          const t0 = performance.now();
          window.__TALVO_IPC__.invoke('pick_project', arguments[0] ? { packageUrl: true } : {}).then(async (target) => {
            const t1 = performance.now();
            let n = 0;
            if (target.packageUrl) { const b = await (await fetch(target.packageUrl, { cache: 'no-store' })).arrayBuffer(); n = b.byteLength; }
            else { n = window.TalvoOfficePlatform.base64Bytes(target.packageBase64).length; }
            done({ answer: t1 - t0, bytes: performance.now() - t1, n });
          }, (e) => done({ error: String(e) }));`, road === 'url');
        if (r.error) throw new Error(r.error);
        if (i > 0) rows[road].push(r);
      }
    }
    for (const road of ['old', 'url']) {
      const m = (k) => median(rows[road].map((r) => r[k])).toFixed(0);
      console.log(`${size} pages ${road}: answer ${m('answer')} ms, bytes ${m('bytes')} ms, total ${median(rows[road].map((r) => r.answer + r.bytes)).toFixed(0)} ms (${rows[road][0].n} bytes; load ${os.loadavg()[0].toFixed(1)})`);
    }
  }
} finally { await app.quit(); }
