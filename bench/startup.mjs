// Start-up figures: time from launching the application to the editor page's load event, and
// the asset table's compressed and uncompressed sizes. Prints figures; never fails on speed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { APP_BINARY, REPO, openApp } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.BENCH_RUNS || 5);
const results = [];
for (let i = 0; i < runs; i++) {
  const started = Date.now();
  const app = await openApp();
  const wall = Date.now() - started;
  const nav = await app.driver.executeScript(`
    const e = performance.getEntriesByType('navigation')[0];
    return e ? { load: e.loadEventEnd, dom: e.domContentLoadedEventEnd } : null;`);
  results.push({ wall, load: nav?.load ?? NaN, dom: nav?.dom ?? NaN });
  await app.quit();
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
console.log(`start-up over ${runs} runs (median):`);
console.log(`  launch to page ready (wall, incl. WebDriver): ${median(results.map((r) => r.wall))} ms`);
console.log(`  navigation start to DOMContentLoaded: ${median(results.map((r) => r.dom)).toFixed(1)} ms`);
console.log(`  navigation start to load event: ${median(results.map((r) => r.load)).toFixed(1)} ms`);

const generator = path.join(path.dirname(APP_BINARY), 'talvo_generate_assets');
const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-bench-')), 'assets.cpp');
const line = execFileSync(generator, ['--root', REPO, '--output', out, '--folder', 'editor', '--folder', 'assets/i18n',
  '--folder', 'licenses', '--vendor', path.join(REPO, 'host/assets/vendor-files.json')], { encoding: 'utf8' });
console.log(line.trim());
