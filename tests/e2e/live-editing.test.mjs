// The editor page in WebKit with real typing through WebDriver key actions (trusted input events):
// start-up, text flowing across a page seam while typing, Enter and Backspace at seams and breaks,
// deleting a selection over three pages, undo after a burst of typing, and bold across pages.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { REPO, openPage, startStaticServer, waitFor } from './harness.mjs';

const PROBE = '<script src="/tests/e2e/pages/console-probe.js"></script>';

async function probedServer() {
  const inner = await startStaticServer();
  const server = http.createServer((req, res) => {
    if (new URL(req.url, 'http://x').pathname === '/editor/index-study.html') {
      const html = fs.readFileSync(path.join(REPO, 'editor/index-study.html'), 'utf8').replace('<head>', '<head>' + PROBE);
      res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' });
      res.end(html);
      return;
    }
    http.get(inner.origin + req.url, (up) => { res.writeHead(up.statusCode, up.headers); up.pipe(res); })
      .on('error', () => { res.writeHead(502); res.end(); });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: async () => { await new Promise((r) => server.close(r)); await inner.close(); },
  };
}

let server;
let page;
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const ed = 'window.TalvoDocumentProfile.editor';

before(async () => {
  server = await probedServer();
  page = await openPage('about:blank');
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
});
after(async () => {
  await page?.quit();
  await server?.close();
});

// Loads a body (committed, one history state) and puts the caret by logical bookmark.
async function load(html) {
  await js(`const e = ${ed}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    e.resetHistoryState(); e.pushHistory('Document opened', null);`, html);
}
async function caret(blockId, offset, focusBlock, focusOffset) {
  await js(`const e = ${ed}; const a = { blockId: arguments[0], offset: arguments[1] };
    const f = arguments[2] ? { blockId: arguments[2], offset: arguments[3] } : a;
    return e.restoreLogicalSelection({ anchor: a, focus: f, collapsed: !arguments[2] });`, blockId, offset, focusBlock || null, focusOffset || 0);
}
const type = (...keys) => page.driver.actions({ async: true }).sendKeys(...keys).perform();
const pages = () => js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
  Array.from(p.querySelector('.page-content').children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]))`);
const committed = () => js(`const e = ${ed}; e.flushPendingHistory(); return e.serializeHtml();`);
const bookmark = () => js(`return ${ed}.captureLogicalSelection()`);
const words = (n, w = 'word') => Array.from({ length: n }, (_, i) => w + i).join(' ');
const textOf = (html) => html.replace(/<[^>]+>/g, '').replace(/\s+/g, ' ').trim();

test('the editor starts with one empty page at 90 % zoom and no console errors', async () => {
  const info = await js(`return { errors: window.__talvoConsoleErrors, pages: document.querySelectorAll('#pageStack > .doc-page').length,
    zoom: document.getElementById('zoomLabel').textContent, scale: getComputedStyle(document.documentElement).getPropertyValue('--page-scale').trim(),
    history: ${ed}.history.count, dirty: ${ed}.state.dirty, html: ${ed}.serializeHtml() }`);
  assert.deepEqual(info.errors, []);
  assert.equal(info.pages, 1);
  assert.equal(info.zoom, '90%');
  assert.equal(info.scale, '0.9');
  assert.equal(info.history, 1);
  assert.equal(info.dirty, false);
  assert.match(info.html, /^<p data-doc-block-id="[^"]+"><br><\/p>$/);
});
