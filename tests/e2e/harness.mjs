// WebDriver harness for tests in the product's own engine (WebKitGTK): starts Xvfb when there is
// no display, WebKitWebDriver, and either the real application (automation build) or Debian's
// MiniBrowser on pages from a local static server. Never downloads a browser.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Capabilities, WebDriver, error } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const APP_BINARY = process.env.TALVO_APP_BINARY || path.join(REPO, 'build-test/talvo-voduz');
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const children = new Set();
function track(child) {
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}
function killGroup(child, signal = 'SIGTERM') {
  try { process.kill(-child.pid, signal); } catch { /* gone */ }
  try { child.kill(signal); } catch { /* gone */ }
}
function groupAlive(child) {
  try { process.kill(-child.pid, 0); return true; } catch { return false; }
}
// Names of the live processes of a child's process group, read from /proc.
function groupMembers(child) {
  const names = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === child.pid && fields[0] !== 'Z') names.push(stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')));
    } catch { /* gone meanwhile */ }
  }
  return names;
}
// A web process left without its application holds nothing to flush (storage lives in the
// application and the network process), and it lingers for seconds before noticing; the driver
// has been told to stop. Neither is worth waiting for.
const NOTHING_TO_FLUSH = new Set(['WebKitWebProces', 'WebKitWebDriver']);
function groupFlushing(child) {
  return groupMembers(child).some((name) => !NOTHING_TO_FLUSH.has(name));
}
process.on('exit', () => { for (const c of children) killGroup(c, 'SIGKILL'); });

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => { const { port } = srv.address(); srv.close(() => resolve(port)); });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let displayReady = null;
// A display for the windows: the caller's, or a private Xvfb.
export function ensureDisplay() {
  if (process.env.DISPLAY) return Promise.resolve(process.env.DISPLAY);
  if (displayReady) return displayReady;
  displayReady = (async () => {
    for (let n = 90 + Math.floor(Math.random() * 200); ; n++) {
      if (fs.existsSync(`/tmp/.X${n}-lock`)) continue;
      const xvfb = track(spawn('Xvfb', [`:${n}`, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' }));
      xvfb.unref();
      for (let i = 0; i < 50; i++) {
        if (fs.existsSync(`/tmp/.X11-unix/X${n}`)) { process.env.DISPLAY = `:${n}`; return process.env.DISPLAY; }
        if (xvfb.exitCode !== null) break;
        await sleep(100);
      }
      if (xvfb.exitCode === null) xvfb.kill();
    }
  })();
  return displayReady;
}

async function startDriver(env) {
  const port = await freePort();
  // Its own process group, so the browser it starts goes with it; no pipes, so a browser
  // that outlives the driver cannot keep the test process alive.
  const driver = track(spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore', detached: true }));
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, path: '/status' }, (res) => { res.resume(); resolve(res.statusCode === 200); })
        .on('error', () => resolve(false));
    });
    if (up) return { port, process: driver };
    if (driver.exitCode !== null) throw new Error('WebKitWebDriver exited at start');
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

// A fresh per-user folder for one application run, so tests never share settings or keys.
export function makeHome(prefix = 'talvo-e2e-') {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const d of ['.config', '.local/share', '.cache']) fs.mkdirSync(path.join(home, d), { recursive: true });
  return home;
}

async function session(binary, args, env, extra = {}) {
  await ensureDisplay();
  const fullEnv = { ...process.env, ...env, DISPLAY: process.env.DISPLAY };
  const { port, process: driverProcess } = await startDriver(fullEnv);
  const capabilities = {
    ...extra,
    'webkitgtk:browserOptions': { binary, args },
  };
  // No browserName: WebKitWebDriver drives whatever binary the options name.
  const driver = await WebDriver.createSession(new Executor(new HttpClient(`http://127.0.0.1:${port}`)), new Capabilities(capabilities));
  const quit = async () => {
    try { await driver.quit(); } catch { /* already gone */ }
    try { driverProcess.kill(); } catch { /* gone */ }
    // Give the application and its network process time to close cleanly (storage is flushed on
    // exit), then end whatever of the group is left.
    for (let i = 0; i < 50 && groupAlive(driverProcess) && groupFlushing(driverProcess); i++) await sleep(100);
    killGroup(driverProcess, 'SIGKILL');
  };
  return { driver, quit };
}

// The desktop's double-click time, for a test whose double-click must hold on a loaded machine: WebDriver
// sends the second press only after the first is handled, which two shared cores can stretch past GTK's
// default 400 ms, and the two presses then count as two single clicks.
function setDoubleClickTime(home, ms) {
  const dir = path.join(home, '.config/gtk-3.0');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'settings.ini'), `[Settings]\ngtk-double-click-time=${Math.round(ms)}\n`);
}

// The real application in its automation build, with its own home folder. capabilities: more
// session capabilities (unhandledPromptBehavior 'ignore' leaves a page's own dialog for the test).
export async function openApp({ args = [], home = makeHome(), doubleClickMs = 0, capabilities = {} } = {}) {
  if (!fs.existsSync(APP_BINARY)) throw new Error(`No application binary at ${APP_BINARY}: build with TALVO_AUTOMATION=ON`);
  if (doubleClickMs) setDoubleClickTime(home, doubleClickMs);
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NO_AT_BRIDGE: '1', // no accessibility bus per run: it would outlive the test
  };
  const s = await session(APP_BINARY, ['--automation', ...args], env, capabilities);
  // A dialog the page opens while it loads (the recovery offer on a busy machine) blocks every script
  // until answered: the page is up, and the caller answers it.
  await waitFor(s.driver, () => s.driver.executeScript('return document.readyState === "complete"')
    .catch((e) => { if (e instanceof error.UnexpectedAlertOpenError) return true; throw e; }));
  if (TRACE) await s.driver.executeScript(TRACE_SCRIPT).catch(() => {});
  return { ...s, home };
}

// MiniBrowser in web mode on a page of the local static server.
export async function openPage(url) {
  const s = await session(MINIBROWSER, ['--automation'], {});
  await s.driver.get(url);
  return s;
}

// TALVO_E2E_TRACE=1 records what the page saw (presses, focus, ribbon tab and group moves, commands run)
// and prints the last of it when a wait times out: the evidence for a press that did nothing.
const TRACE = !!process.env.TALVO_E2E_TRACE;
const TRACE_SCRIPT = `if (!window.__talvoTrace) {
  const log = window.__talvoTrace = []; const t0 = performance.now();
  const name = (el) => !el || el.nodeType !== 1 ? String(el && el.nodeName) : el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).slice(0, 3).join('.') : '') + (el.getAttribute('data-tab') ? '[' + el.getAttribute('data-tab') + ']' : '');
  const add = (s) => { log.push((performance.now() - t0).toFixed(0) + ' ' + s); if (log.length > 400) log.shift(); };
  for (const type of ['pointerdown', 'mousedown', 'mouseup', 'click', 'change']) window.addEventListener(type, (e) => {
    const r = e.target && e.target.getBoundingClientRect ? e.target.getBoundingClientRect() : null;
    add(type + ' ' + name(e.target) + (e.clientX !== undefined ? ' at ' + e.clientX + ',' + e.clientY : '') + (r ? ' box ' + [r.left, r.top, r.width, r.height].map(Math.round) : '') + (e.isTrusted ? '' : ' untrusted'));
    setTimeout(() => { if (e.defaultPrevented) add('  ' + type + ' prevented'); }, 0);
  }, true);
  window.addEventListener('focusin', (e) => add('focus ' + name(e.target)), true);
  const mo = new MutationObserver((list) => {
    let moved = 0;
    for (const m of list) {
      if (m.type === 'attributes') { if (m.target.classList.contains('active')) add('shown ' + name(m.target)); }
      else if (m.target.closest('.ribbon-panel.active')) for (const n of m.addedNodes) if (n.nodeType === 1 && n.classList.contains('ribbon-group')) moved++;
    }
    if (moved) add('groups re-inserted in the shown panel: ' + moved);
  });
  for (const p of document.querySelectorAll('.ribbon-panel')) { mo.observe(p, { attributes: true, attributeFilter: ['class'] }); mo.observe(p, { childList: true, subtree: true }); }
  window.__talvoTraceAdd = add;
}`;
export async function traceDump(driver) {
  if (!TRACE || !driver) return;
  try { console.error('--- page trace ---\n' + (await driver.executeScript('return (window.__talvoTrace || []).slice(-80).join("\\n")'))); } catch { /* page gone */ }
}

// A condition gets 20 s unless told otherwise: the same step that takes a second here can take ten on a
// small, shared CI machine, and a wait that holds returns as soon as it holds.
export async function waitFor(driver, condition, { timeout = 20000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try { last = await condition(); if (last) return last; } catch (e) { last = e; }
    await sleep(interval);
  }
  await traceDump(driver);
  throw new Error(`condition not met in ${timeout} ms${last instanceof Error ? `: ${last.message}` : ''}`);
}

// A WebDriver screenshot is answered after the web view's next paint, and a page drawn without the GPU
// compositor paints only when something on it changes: an idle page would keep the shot waiting for
// ever (the student sees no difference: nothing changed, nothing to paint). While the shot is taken a
// one-pixel mark in the corner changes every frame, so a paint always comes.
export async function screenshot(driver) {
  await driver.executeScript(`
    const mark = document.createElement('div');
    mark.setAttribute('data-talvo-test-paint', '');
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647;background:#000;opacity:0.01';
    document.documentElement.appendChild(mark);
    const tick = () => { if (!mark.isConnected) return; mark.style.opacity = mark.style.opacity === '0.01' ? '0.02' : '0.01'; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript('document.querySelectorAll("[data-talvo-test-paint]").forEach((m) => m.remove())').catch(() => {});
  }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml' };

// Serves the page's files under the same paths as the embedded asset table (vendored npm
// files included), plus tests/e2e/pages for test pages.
export async function startStaticServer() {
  const vendor = JSON.parse(fs.readFileSync(path.join(REPO, 'host/assets/vendor-files.json'), 'utf8'));
  const vendorMap = new Map(vendor.map(([src, key]) => [key, path.isAbsolute(src) ? src : path.join(REPO, src)]));
  const roots = [['/editor/', 'editor/'], ['/assets/i18n/', 'assets/i18n/'], ['/tests/', 'tests/']];
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = vendorMap.get(urlPath);
    if (!file) {
      for (const [prefix, dir] of roots) {
        if (urlPath.startsWith(prefix)) file = path.join(REPO, dir, urlPath.slice(prefix.length));
      }
    }
    if (!file || !path.resolve(file).startsWith(REPO + path.sep) && !vendorMap.has(urlPath) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); res.end('not found'); return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'text/plain', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

// Invokes a host command from the page and answers {ok, value} or {ok: false, error}.
export function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__TALVO_IPC__.invoke(arguments[0], arguments[1])
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error, type: typeof error }));
  `, name, args);
}

// Answers the application's next open/save panels (automation build only): each answer is
// a path or null for a cancelled panel, taken in order.
export function answerPanels(home, answers) {
  const dir = path.join(home, '.local/share/com.talvo.voduz');
  fs.mkdirSync(dir, { recursive: true });
  const list = answers.map((a) => (a === null ? { cancel: true } : { path: a }));
  fs.writeFileSync(path.join(dir, 'test-panels.json'), JSON.stringify({ answers: list }));
}

// What the application asked of the panels so far: [{action, filter, extensions, suggested}].
export function panelLog(home) {
  const file = path.join(home, '.local/share/com.talvo.voduz/test-panels-log.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : [];
}
