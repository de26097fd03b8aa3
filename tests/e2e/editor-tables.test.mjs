// Tables in the editor itself (not a test page): a long table in the document body splits
// across the editor's pages, repeats its header row and serialises back whole.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startStaticServer, waitFor } from './harness.mjs';

let server;
let page;
const js = (body, ...args) => page.driver.executeScript(body, ...args);

before(async () => {
  server = await startStaticServer();
  page = await openPage('about:blank');
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => {
  await page?.quit();
  await server?.close();
});

test('a 150-row table splits over the editor pages with its header repeated', async () => {
  const rows = ['<tr data-doc-row-id="head"><td data-doc-cell-id="head-a">Name</td><td data-doc-cell-id="head-b">Value</td></tr>'];
  for (let i = 1; i <= 150; i++) {
    rows.push(`<tr data-doc-row-id="r${i}"><td data-doc-cell-id="r${i}-a">item ${i}</td><td data-doc-cell-id="r${i}-b">${i * 3}</td></tr>`);
  }
  const body = '<p data-doc-block-id="intro">Measurements</p>' +
    `<table data-doc-object-id="table-t" data-doc-block-id="block-t" data-repeat-header="1"><tbody>${rows.join('')}</tbody></table>` +
    '<p data-doc-block-id="outro">After the table</p>';
  const result = await js(`
    const e = window.TalvoDocumentProfile.editor;
    e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    const pages = Array.from(document.querySelectorAll('.doc-page'));
    const fragments = pages.map((p) => Array.from(p.querySelectorAll('.page-content table[data-doc-object-id="table-t"]')))
      .flat();
    return {
      pages: pages.length,
      fragments: fragments.length,
      firstRows: fragments.map((t) => t.querySelector('tr') && t.querySelector('tr').getAttribute('data-doc-row-id')),
      bodyRows: fragments.flatMap((t) => Array.from(t.querySelectorAll('tr'))
        .filter((r, i) => !(i === 0 && t !== fragments[0] && r.getAttribute('data-doc-row-id') === 'head'))
        .map((r) => r.getAttribute('data-doc-row-id'))),
      overflowing: pages.filter((p) => { const c = p.querySelector('.page-content'); return c.scrollHeight > c.clientHeight + 1; }).length,
    };`, body);
  assert.ok(result.pages >= 3, `only ${result.pages} pages`);
  assert.ok(result.fragments >= 3, `only ${result.fragments} fragments`);
  assert.equal(result.overflowing, 0);
  assert.ok(result.firstRows.every((id) => id === 'head'), JSON.stringify(result.firstRows));
  assert.deepEqual(result.bodyRows, ['head', ...Array.from({ length: 150 }, (_, i) => `r${i + 1}`)]);

  const saved = await js('return window.TalvoDocumentProfile.editor.serializeHtml();');
  assert.equal((saved.match(/<table\b/g) || []).length, 1, 'one table in the saved body');
  assert.equal((saved.match(/<tr\b/g) || []).length, 151, 'every row once, no repeated header');
});
