// Prints how much of the screen the real application draws again after one key in a long document: a
// typed character mid-paragraph, and Backspace and Enter at a page seam (the caret's line centred in the
// view). Read from the X server's damage events of the whole screen, so it is what reaches the screen,
// whatever the web view's own painting mode. An update reaches the screen as one box around everything
// the web view changed in that frame (a caret blink at the top and a scrollbar step at the right make
// one box of both), so the area is an upper bound of what the web view painted. Per key: ms from sending the key to the first update, that
// update's area (the bounding box of its rectangles, as a share of the window), then over the next
// second the number of updates, the area drawn in all (in windows), the largest update and the web
// process's main-thread CPU. A quiet second before the keys gives the floor (caret blink, scrollbar fade).
// BENCH_SIZES=300, BENCH_ROUNDS=3. Needs a C compiler and libXdamage (the helper is built on first use).
// Figures only: nothing here passes or fails.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { openDocument, startApp } from './support/app-document.mjs';
import { webMainThreadCpuMs } from './support/cpu.mjs';
import { documentOf, quantile } from './support/thesis.mjs';

const SIZES = (process.env.BENCH_SIZES || '300').split(',').map(Number);
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 3;
const AFTER_MS = 1000;

// The damage helper, rebuilt when its source is newer than the build.
function helper() {
  const source = path.join(path.dirname(fileURLToPath(import.meta.url)), 'support', 'x-damage.c');
  const binary = path.join(os.tmpdir(), `talvo-x-damage-${process.getuid()}`);
  if (!fs.existsSync(binary) || fs.statSync(binary).mtimeMs < fs.statSync(source).mtimeMs)
    execFileSync('cc', ['-O1', '-o', binary, source, '-lX11', '-lXdamage'], { stdio: 'inherit' });
  return binary;
}

const logFile = path.join(os.tmpdir(), `talvo-damage-${process.pid}.log`);
const watcher = spawn(helper(), [], { stdio: ['ignore', fs.openSync(logFile, 'w'), 'inherit'] });
const page = await startApp();
const { js } = page;
const key = (k) => page.driver.actions({ async: true }).sendKeys(k).perform();

// Rectangles drawn from t0 to t1, grouped into updates (rectangles less than 8 ms apart).
function updates(t0, t1) {
  const rects = fs.readFileSync(logFile, 'utf8').trim().split('\n').map((l) => l.split(' ').map(Number))
    .filter((r) => r.length === 5 && r[0] >= t0 && r[0] <= t1);
  const list = [];
  for (const [t, x, y, w, h] of rects) {
    const u = list[list.length - 1];
    if (u && t - u.last < 8) {
      u.last = t;
      u.x0 = Math.min(u.x0, x); u.y0 = Math.min(u.y0, y); u.x1 = Math.max(u.x1, x + w); u.y1 = Math.max(u.y1, y + h);
    } else list.push({ first: t, last: t, x0: x, y0: y, x1: x + w, y1: y + h });
  }
  return list.map((u) => ({ at: u.first - t0, area: (u.x1 - u.x0) * (u.y1 - u.y0), box: `${u.x1 - u.x0}x${u.y1 - u.y0}` }));
}

// Sends `k` (or nothing) and reads the screen's updates and the web CPU over the next second.
async function measure(k) {
  const cpu0 = webMainThreadCpuMs();
  const t0 = Date.now();
  if (k) await key(k);
  await page.driver.sleep(AFTER_MS);
  const cpu = webMainThreadCpuMs() - cpu0;
  return { list: updates(t0, t0 + AFTER_MS), cpu };
}

const caretAt = (share, offset) => js(`const e = window.TalvoDocumentProfile.editor;
  const pages = document.querySelectorAll('#pageStack > .doc-page');
  for (let i = Math.floor(pages.length * arguments[0]); i < pages.length; i += 1) {
    const page = pages[i]; e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(page);
    const first = page.querySelector('.page-content > p, .page-content > h2');
    if (!first || first.getAttribute('data-talvo-flow-continuation-start') === '1' || first !== page.querySelector('.page-content > *')) continue;
    first.scrollIntoView({ block: 'center' });
    const id = first.getAttribute('data-doc-block-id');
    e.restoreLogicalSelection({ anchor: { blockId: id, offset: arguments[1] }, focus: { blockId: id, offset: arguments[1] }, collapsed: true });
    return i;
  }
  return -1;`, share, offset);

try {
  const [width, height] = await js('return [innerWidth, innerHeight]');
  const view = width * height;
  const rows = new Map();
  const add = (name, r) => { if (!rows.has(name)) rows.set(name, []); rows.get(name).push(r); };
  for (const size of SIZES) {
    const pages = await openDocument(page, documentOf(size), `damage-${size}`);
    for (let round = 0; round < ROUNDS; round += 1) {
      // The seam moves a little each round so every key meets a fresh seam.
      const seam = 0.5 + round * 0.04;
      await caretAt(seam - 0.2, 20);
      await page.driver.sleep(1500);
      add(`${size} quiet second`, await measure(null));
      add(`${size} typed character`, await measure('x'));
      await caretAt(seam, 0);
      await page.driver.sleep(1500);
      add(`${size} Backspace at seam`, await measure(Key.BACK_SPACE));
      await page.driver.sleep(1500);
      add(`${size} Enter at seam`, await measure(Key.ENTER));
    }
    console.log(`${size}: ${pages} pages, window ${width}x${height}`);
  }
  console.log('key                       first ms  first area  updates/s  area/s (windows)  largest  web cpu ms  (medians of the rounds)');
  const med = (xs) => quantile(xs.slice().sort((a, b) => a - b), 0.5);
  for (const [name, runs] of rows) {
    const first = runs.map((r) => (r.list.length ? r.list[0] : { at: NaN, area: 0, box: '-' }));
    const total = runs.map((r) => r.list.reduce((a, u) => a + u.area, 0) / view);
    const largest = runs.map((r) => Math.max(0, ...r.list.map((u) => u.area)) / view);
    const firstText = name.endsWith('quiet second') ? '-' : med(first.map((f) => f.at)).toFixed(0);
    const firstArea = name.endsWith('quiet second') ? '-' : `${(med(first.map((f) => f.area)) / view * 100).toFixed(1)} %`;
    console.log(`${name.padEnd(24)} ${firstText.padStart(9)} ${firstArea.padStart(11)} ${med(runs.map((r) => r.list.length)).toFixed(0).padStart(10)} ${med(total).toFixed(2).padStart(17)} ${(med(largest) * 100).toFixed(0).padStart(7)} % ${med(runs.map((r) => r.cpu)).toFixed(0).padStart(10)}`);
    console.log(`  first updates: ${first.map((f) => f.box).join(', ')}`);
  }
  console.log(`load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  watcher.kill();
  fs.rmSync(logFile, { force: true });
  await page.quit();
}
