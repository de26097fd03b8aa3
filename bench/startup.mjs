// Start-up figures: time from launching the application to an empty, editable page, where that
// time goes (page navigation, scripts, the editor's own start-up), and the asset table's compressed
// and uncompressed sizes. Each run launches the application twice, alternating: once as a student
// would (no WebDriver; the host's start-up trace gives every step from exec to the first frame
// after the editor is ready), once through WebDriver as the tests do. Prints medians with their
// spread; never fails on speed. BENCH_RUNS sets the runs (default 5).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { APP_BINARY, REPO, openApp, waitFor } from '../tests/e2e/harness.mjs';
import { appMemory, describeMemory } from './support/memory.mjs';
import { launchTraced } from './support/startup-trace.mjs';

const runs = Number(process.env.BENCH_RUNS || 5);
const results = [];
const steps = new Map();
const memories = [];
const direct = [];
console.log(`machine load (1 min) at start: ${os.loadavg()[0].toFixed(1)}`);
for (let i = 0; i < runs; i++) {
  direct.push(await launchTraced(APP_BINARY));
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
      initStart: mark('talvo-editor-init'), editable: mark('talvo-editor-editable'),
      ready: mark('talvo-editor-ready')
    } : null;`);
  results.push({
    wall, ...nav,
    // The page's clock starts at navigation; the launch is when this script asked for a session.
    // Before the editable mark existed the page was editable only when ready.
    launchToEditable: nav ? nav.origin + (Number.isFinite(nav.editable) ? nav.editable : nav.ready) - started : NaN,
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
const median = (xs) => { const s = sorted(xs); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
console.log(`start-up without WebDriver over ${runs} runs, ms from exec, median (spread):`);
for (const [label, key] of [
  ['host main() entered', 'hostMain'], ['GTK initialised', 'gtkReady'], ['web context made', 'webContext'],
  ['start data read', 'startScript'], ['web view made', 'webView'], ['window made', 'windowMade'],
  ['page load asked', 'loadAsked'], ['window shown', 'windowShown'], ['web process began the load', 'loadStarted'],
  ['main page answered', 'pageAnswered'], ['first contentful paint', 'firstPaint'],
  ['first call to the host', 'firstIpc'], ['editor init began', 'editorInit'], ['DOMContentLoaded', 'domContentLoaded'],
  ['page editable (caret in the page)', 'editorEditable'], ['its first frame painted', 'editableFrame'],
  ['editor ready (every control bound)', 'editorReady'], ['first frame after ready', 'frameAfterReady']
]) {
  const s = sorted(direct.map((r) => r[key]));
  console.log(`  ${label}: ${s.length ? `${median(s).toFixed(0)} (${s[0].toFixed(0)}–${s[s.length - 1].toFixed(0)})` : 'n/a'}`);
}
console.log(`  assets served before the first frame: ${median(direct.map((r) => r.assets))}; calls to the host before ready: ${median(direct.map((r) => r.ipcBeforeReady))}`);
console.log(`  caret in the page when ready: ${direct.filter((r) => r.caretInPage).length} of ${direct.length} runs`);
const directSteps = new Map();
for (const r of direct) for (const [name, ms] of r.steps || []) directSteps.set(name, [...(directSteps.get(name) || []), ms]);
console.log('  slowest editor start-up steps (median ms): ' + [...directSteps].map(([n, xs]) => [n, median(xs)])
  .sort((a, b) => b[1] - a[1]).slice(0, 6).map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(', '));
const figure = (label, key) => {
  const s = sorted(results.map((r) => r[key]));
  if (!s.length) return console.log(`  ${label}: n/a`);
  const median = s[Math.floor(s.length / 2)];
  console.log(`  ${label}: ${median.toFixed(0)} ms (min ${s[0].toFixed(0)}, max ${s[s.length - 1].toFixed(0)})`);
};
console.log(`start-up through WebDriver over ${runs} runs, median (spread):`);
figure('launch to editable page (incl. WebDriver)', 'launchToEditable');
figure('launch to every control bound (incl. WebDriver)', 'launchToReady');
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
