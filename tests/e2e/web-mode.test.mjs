// Web mode: Debian's MiniBrowser shows the editor page from a local static server, with no
// host IPC object, so pages can be tested for layout without the application.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startStaticServer } from './harness.mjs';

let server;
let page;
before(async () => {
  server = await startStaticServer();
  page = await openPage(`${server.origin}/editor/index-study.html`);
});
after(async () => {
  await page?.quit();
  await server?.close();
});

test('the editor page runs in web mode without the host object', async () => {
  const info = await page.driver.executeScript(
    'return { ipc: typeof window.__TALVO_IPC__, root: !!document.getElementById("writeApp"), url: location.pathname }');
  assert.deepEqual(info, { ipc: 'undefined', root: true, url: '/editor/index-study.html' });
});

test('vendored files are served under their asset paths', async () => {
  const status = await page.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    fetch('/editor/assets/vendor/katex/katex.min.js').then((r) => done(r.status), () => done(0));`);
  assert.equal(status, 200);
});
