// Start-up figures: time from launching the application to an empty, editable page, where that
// time goes (page navigation, scripts, the editor's own start-up), and the asset table's compressed
// and uncompressed sizes. Prints medians with their spread; never fails on speed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { APP_BINARY, REPO, openApp, waitFor } from '../tests/e2e/harness.mjs';
import { appMemory, describeMemory } from './support/memory.mjs';

const runs = Number(process.env.BENCH_RUNS || 5);
const results = [];
const steps = new Map();
const memories = [];
console.log(`machine load (1 min) at start: ${os.loadavg()[0].toFixed(1)}`);
for (let i = 0; i < runs; i++) {
  const started = Date.now();
  const app = await openApp();
  const wall = Date.now() - started;
  await waitFor(app.driver, () => app.driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'));
  const nav = await app.driver.executeScript(`
    const e = performance.getEntriesByType('navigation')[0];
    const mark = (n) => { const m = performance.getEntriesByName(n)[0]; return m ? m.startTime : NaN; };
    return e ? {
      origin: performance.timeOrigin, load: e.loadEventEnd, dom: e.domContentLoadedEventEnd,
      response: e.responseEnd,
      initStart: mark('talvo-editor-init'), ready: mark('talvo-editor-ready')
    } : null;`);
  results.push({
    wall, ...nav,
    // The page's clock starts at navigation; the launch is when this script asked for a session.
    launchToReady: nav ? nav.origin + nav.ready - started : NaN,
    init: nav ? nav.ready - nav.initStart : NaN
  });
  // Where the editor's own start-up spends its time, and the scripts' fetch times.
  const detail = await app.driver.executeScript(`
    const steps = performance.getEntriesByType('measure').filter((m) => m.name.startsWith('talvo-start:'))
      .map((m) => [m.name.slice(12), m.duration]);
    const res = performance.getEntriesByType('resource');
    return { steps, resources: res.length, fetchMs: res.reduce((s, r) => s + r.duration, 0),
      lastResponse: Math.max(0, ...res.map((r) => r.responseEnd)) };`);
  for (const [name, ms] of detail.steps) steps.set(name, [...(steps.get(name) || []), ms]);
  results[results.length - 1].lastResponse = detail.lastResponse;
  results[results.length - 1].resources = detail.resources;
  memories.push(appMemory(app.home));
  await app.quit();
}
const sorted = (xs) => xs.filter(Number.isFinite).sort((a, b) => a - b);
const figure = (label, key) => {
  const s = sorted(results.map((r) => r[key]));
  if (!s.length) return console.log(`  ${label}: n/a`);
  const median = s[Math.floor(s.length / 2)];
  console.log(`  ${label}: ${median.toFixed(0)} ms (min ${s[0].toFixed(0)}, max ${s[s.length - 1].toFixed(0)})`);
};
console.log(`start-up over ${runs} runs, median (spread):`);
figure('launch to editable page (incl. WebDriver)', 'launchToReady');
figure('launch to page load (wall, incl. WebDriver)', 'wall');
figure('navigation start to main page received', 'response');
figure('navigation start to DOMContentLoaded', 'dom');
figure('navigation start to load event', 'load');
figure('navigation start to editor ready', 'ready');
figure('editor start-up (init to ready)', 'init');
figure('navigation start to last resource received', 'lastResponse');
figure('resources fetched by the page (count)', 'resources');
console.log('slowest start-up steps (median ms):');
[...steps].map(([name, xs]) => [name, sorted(xs)[Math.floor(xs.length / 2)]]).sort((a, b) => b[1] - a[1]).slice(0, 12)
  .forEach(([name, ms]) => console.log(`  ${name}: ${ms.toFixed(1)}`));
const mems = memories.filter(Boolean).sort((a, b) => a.total.pss - b.total.pss);
if (mems.length) console.log(`memory of the empty editor (median run): ${describeMemory(mems[Math.floor(mems.length / 2)])}`);
console.log(`machine load (1 min) at end: ${os.loadavg()[0].toFixed(1)}`);

const generator = path.join(path.dirname(APP_BINARY), 'talvo_generate_assets');
const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-bench-')), 'assets.cpp');
const line = execFileSync(generator, ['--root', REPO, '--output', out, '--folder', 'editor', '--folder', 'assets/i18n',
  '--folder', 'licenses', '--vendor', path.join(REPO, 'host/assets/vendor-files.json')], { encoding: 'utf8' });
console.log(line.trim());
