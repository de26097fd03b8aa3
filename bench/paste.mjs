// Prints paste figures of the real application: office HTML of about 150 KB, 1 MB and 5 MB (built
// here, LibreOffice-like, with no plain-text flavour) put on the X clipboard by xclip and pasted
// into an empty document with Ctrl+V and with the ribbon's Paste. For each: the time until the
// document holds the paste, the longest stretch the page could not draw a frame, and the peak
// resident memory of the application's processes during the paste. Figures only.
import fs from 'node:fs';
import { spawn } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { openApp, waitFor } from '../tests/e2e/harness.mjs';

const SIZES = [['150 KB', 150e3], ['1 MB', 1e6], ['5 MB', 5e6]];
const WORDS = 'student piše rad o rijeci Savi čćžšđ mjerenja vode obala uzorci tablica grafikon'.split(' ');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function officeHtml(bytes) {
  const paras = [];
  let size = 0;
  for (let i = 0; size < bytes; i += 1) {
    const t = `${i + 1}. ` + Array.from({ length: 24 }, (_, k) => WORDS[(i * 3 + k) % WORDS.length]).join(' ');
    const p = `<p class="western" align="justify" style="margin-bottom: 0.25cm; line-height: 115%"><font face="Liberation Serif, serif">`
      + `<font size="3" style="font-size: 12pt"><span lang="hr-HR">${i % 7 === 0 ? `<b>${t}</b>` : t}</span></font></font></p>\n`;
    paras.push(p);
    size += Buffer.byteLength(p);
  }
  return { count: paras.length, html: '<!DOCTYPE html><html><head><meta charset="utf-8"/><title>Izvoz</title></head><body lang="hr-HR">\n'
    + paras.join('') + '</body></html>' };
}

// The application's own processes: those started with its private home folder.
function appProcesses(home) {
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) out.push(pid);
    } catch { /* gone or not ours */ }
  }
  return out;
}
function rssKiB(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (m) sum += Number(m[1]);
    } catch { /* gone */ }
  }
  return sum;
}

let owner = null;
async function putOnClipboard(html) {
  owner?.kill();
  owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'text/html', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'], env: process.env });
  owner.stdin.end(Buffer.from(html, 'utf8'));
  await sleep(500);
}

const app = await openApp();
const { driver } = app;
const js = (body, ...args) => driver.executeScript(body, ...args);
const ed = 'window.TalvoDocumentProfile.editor';
try {
  await waitFor(driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  const pids = appProcesses(app.home);
  console.log('payload  paragraphs  road          pasted ms  longest frame gap ms  peak RSS MiB  paragraphs in document');
  for (const [name, bytes] of SIZES) {
    const { count, html } = officeHtml(bytes);
    for (const road of ['Ctrl+V', 'ribbon Paste']) {
      await js(`const e = ${ed}; const html = '<p data-doc-block-id="b1"><br></p>';
        e.state.model.html = html;
        e.distributeBlocks(Array.from(new DOMParser().parseFromString(html, 'text/html').body.children));
        e.resetHistoryState(); e.pushHistory('Document opened', null);
        window.__before = e.state.model.html;`);
      await driver.findElement(By.css('.doc-page .page-content')).click();
      await putOnClipboard(html);
      await js(`window.__gap = 0; let last = performance.now();
        const tick = (t) => { window.__gap = Math.max(window.__gap, t - last); last = t; if (!window.__stopGap) requestAnimationFrame(tick); };
        window.__stopGap = false; requestAnimationFrame(tick);`);
      let peak = rssKiB(pids);
      const sampler = setInterval(() => { peak = Math.max(peak, rssKiB(pids)); }, 50);
      const start = Date.now();
      if (road === 'Ctrl+V') {
        await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      } else {
        await driver.findElement(By.id('pasteOptionsButton')).click();
        await driver.findElement(By.css('[data-paste-mode="source"]')).click();
      }
      await waitFor(driver, () => js(`return ${ed}.state.model.html !== window.__before`), { timeout: 600000, interval: 100 });
      const ms = Date.now() - start;
      await sleep(1000);
      clearInterval(sampler);
      const r = await js(`window.__stopGap = true;
        return { gap: window.__gap, blocks: new DOMParser().parseFromString(${ed}.state.model.html, 'text/html').body.children.length };`);
      console.log(`${name.padEnd(7)}  ${String(count).padStart(10)}  ${road.padEnd(12)}  ${String(ms).padStart(9)}  ${r.gap.toFixed(0).padStart(20)}  ${(peak / 1024).toFixed(0).padStart(12)}  ${String(r.blocks).padStart(22)}`);
    }
  }
} finally {
  owner?.kill();
  await app.quit();
}
