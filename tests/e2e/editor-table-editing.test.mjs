// Tables edited as a person does it in the editor: Insert > Table, type into a cell with real
// keys (the cell the pointer lands in), the contextual table tab appears, a row is inserted below, and the body keeps it all.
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

const tableShape = () => js(`
  const t = document.querySelector('.doc-page .page-content table');
  return t ? { rows: t.querySelectorAll('tr').length, cells: t.querySelectorAll('tr:first-child > td').length,
    text: t.textContent } : null;`);

test('insert a table, type in a cell, add a row below from the table tab', async () => {
  const { driver } = page;
  await driver.findElement({ css: '.doc-page .page-content' }).click();
  await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await driver.findElement({ id: 'insertTableButton' }).click();
  const cell = await waitFor(driver, () => driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="2"][data-column="3"]' }));
  await cell.click();
  const shape = await waitFor(driver, () => tableShape());
  assert.deepEqual({ rows: shape.rows, cells: shape.cells }, { rows: 2, cells: 3 });

  // The insertion commits after a short delay and lays the page out again: click once it settled.
  await new Promise((r) => setTimeout(r, 600));
  const [x, y] = await js(`const r = document.querySelector('.doc-page .page-content table td').getBoundingClientRect();
    return [Math.round(r.x + 8), Math.round(r.y + r.height / 2)];`);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
  await driver.actions().sendKeys('Sample A').perform();
  await waitFor(driver, async () => (await tableShape()).text.includes('Sample A'));
  const tabShown = await js('return !document.querySelector(".ribbon-tab[data-contextual=\\"table\\"]").classList.contains("contextual-hidden")');
  assert.equal(tabShown, true, 'the table tab appears while the caret is in a table');

  await driver.findElement({ css: '.ribbon-tab[data-contextual="table"]' }).click();
  await driver.findElement({ id: 'tableInsertButton' }).click();
  await driver.findElement({ id: 'tableInsertBelow' }).click();
  await waitFor(driver, async () => (await tableShape()).rows === shape.rows + 1);
  // A style preset from the table tab's menu reaches the whole table.
  await driver.findElement({ id: 'tableStyleButton' }).click();
  await driver.findElement({ css: '[data-table-style-preset="banded"]' }).click();
  await waitFor(driver, () => js('return document.querySelector(".doc-page .page-content table").getAttribute("data-table-style") === "banded"'));
  const saved = await js('return window.TalvoDocumentProfile.editor.serializeHtml();');
  assert.match(saved, /Sample A/);
  assert.equal((saved.match(/<tr\b/g) || []).length, shape.rows + 1);
});
