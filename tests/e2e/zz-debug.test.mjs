import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { openPage, startStaticServer, waitFor } from './harness.mjs';
test('debug', async () => {
  const server = await startStaticServer();
  const page = await openPage(`${server.origin}/editor/index-study.html`);
  const js = (b, ...a) => page.driver.executeScript(b, ...a);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
  const ed = 'window.TalvoDocumentProfile.editor';
  const filler = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="f${i}">f${i} line</p>`).join('');
  await js(`const e = ${ed}; e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));`, filler(130));
  const layout = await js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id')))`);
  console.log(layout.map((p) => p.length));
  const first = layout[0][5], last = layout[2][3];
  console.log(await js(`const e = ${ed}; const ok = e.restoreLogicalSelection({anchor:{blockId:arguments[0],offset:2},focus:{blockId:arguments[1],offset:3},collapsed:false}); return [ok, JSON.stringify(e.captureLogicalSelection()), getSelection().toString().length, document.activeElement.className]`, first, last));
  await page.driver.actions({ async: true }).sendKeys(Key.DELETE).perform();
  console.log(await js(`return [JSON.stringify(${ed}.captureLogicalSelection()), ${ed}.serializeHtml().slice(0, 400)]`));
  await page.quit(); await server.close();
});
