// The editor page served over HTTP to Debian's MiniBrowser (web mode), as the page tests of typing use
// it: optionally with the console probe loaded before the editor's own scripts, so a test can assert a
// clean start. Also the fixture set-up those tests share: a committed body and a caret by bookmark.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { REPO, openPage, startStaticServer, waitFor } from '../harness.mjs';

export const ED = 'window.TalvoDocumentProfile.editor';
const PROBE = '<script src="/tests/e2e/pages/console-probe.js"></script>';

// The static server, with the editor page answered with the probe in its head.
export async function probedServer() {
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

// Opens the editor page at 1440 x 900 and waits until it is ready; close() ends browser and server.
export async function openEditorPage({ probe = true, query = '' } = {}) {
  const server = probe ? await probedServer() : await startStaticServer();
  const page = await openPage('about:blank');
  const { driver } = page;
  await driver.manage().window().setRect({ width: 1440, height: 900 });
  await driver.get(`${server.origin}/editor/index-study.html${query}`);
  const js = (body, ...args) => driver.executeScript(body, ...args);
  await waitFor(driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
  return {
    driver,
    js,
    close: async () => { await page.quit(); await server.close(); },
  };
}

// A fixture body, committed as the opened state (one history entry).
export function loadBody(js, html) {
  return js(`const e = ${ED}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    e.resetHistoryState(); e.pushHistory('Document opened', null);`, html);
}

// The caret (or a selection) by logical bookmark: set-up only.
export function placeCaret(js, blockId, offset, focusBlock, focusOffset) {
  return js(`const e = ${ED}; const a = { blockId: arguments[0], offset: arguments[1] };
    const f = arguments[2] ? { blockId: arguments[2], offset: arguments[3] } : a;
    return e.restoreLogicalSelection({ anchor: a, focus: f, collapsed: !arguments[2] });`, blockId, offset, focusBlock || null, focusOffset || 0);
}
