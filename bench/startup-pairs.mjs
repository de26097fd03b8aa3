// Start-up of two builds in alternated pairs, without WebDriver: each pair launches both binaries (the
// order swapped every pair, so neither always pays a session's first launch) and reads the host's
// start-up trace. Prints, per build, the median and every run of the page's own figures (from the
// navigation start, which the host's and the processes' start do not shift), of exec → navigation (the
// host's and the processes' start alone) and of exec → editable.
// BENCH_BASE (the other binary; required), TALVO_APP_BINARY (this build), BENCH_PAIRS (default 8).
import os from 'node:os';
import { APP_BINARY } from '../tests/e2e/harness.mjs';
import { launchTraced } from './support/startup-trace.mjs';

const base = process.env.BENCH_BASE;
if (!base) throw new Error('BENCH_BASE names the binary to compare with');
const builds = { base, this: APP_BINARY };
const pairs = Number(process.env.BENCH_PAIRS || 8);
const rows = { base: [], this: [] };
console.log(`machine load (1 min) at start: ${os.loadavg()[0].toFixed(1)}; ${pairs} pairs`);
// Not counted: the session's first launch also starts its accessibility bus and fills the disk cache.
for (const binary of [builds.base, builds.this]) await launchTraced(binary);
for (let i = 0; i < pairs; i++) {
  for (const which of i % 2 ? ['this', 'base'] : ['base', 'this']) {
    const r = await launchTraced(builds[which]);
    rows[which].push({
      // The host's and WebKit's processes' part: exec until the page's navigation starts.
      'exec → navigation': r.navigation,
      'navigation → editor init': r.editorInit - r.navigation,
      // Its parts: the host answering the page; the style sheets, the body's parse and the chrome's
      // first layout and paint (WebKit paints before it runs the first script in the body); then the
      // scripts compiled and run up to the editor's init.
      'navigation → page answered': r.pageAnswered - r.navigation,
      'navigation → first paint': r.firstPaint - r.navigation,
      'first paint → editor init': r.editorInit - r.firstPaint,
      // The scripts and the editor's start-up alone (what the page's own code costs).
      'first paint → editable': r.editorEditable - r.firstPaint,
      'navigation → editable': r.editorEditable - r.navigation,
      'editor init → editable': r.editorEditable - r.editorInit,
      'exec → editable': r.editorEditable,
      'exec → ready': r.editorReady,
      // CPU of the main threads until the page's report (about the first frame after ready).
      'host main thread CPU': r.cpu.host,
      'web process main thread CPU': r.cpu.web
    });
  }
}
const median = (xs) => { const s = xs.filter(Number.isFinite).sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
for (const figure of Object.keys(rows.base[0])) {
  const [b, t] = ['base', 'this'].map((w) => rows[w].map((r) => r[figure]));
  const lower = b.filter((x, i) => t[i] < x).length;
  const unit = /CPU/.test(figure) ? 'CPU ms' : 'ms';
  console.log(`${figure}: base ${median(b).toFixed(0)} → this ${median(t).toFixed(0)} ${unit} (this lower in ${lower} of ${pairs} pairs)`);
  console.log(`  base [${b.map((x) => x.toFixed(0)).join(' ')}]`);
  console.log(`  this [${t.map((x) => x.toFixed(0)).join(' ')}]`);
}
console.log(`machine load (1 min) at end: ${os.loadavg()[0].toFixed(1)}`);
