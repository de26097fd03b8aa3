// Tables edited as a person does it in the real application: Insert > Table, type into a cell with real
// keys (the cell the pointer lands in), the contextual table tab appears, a row is inserted below, and the body keeps it all.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { RECT_SCALE_JS, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';

let k;
before(async () => {
  k = await openEditorApp();
  await k.driver.manage().window().setRect({ width: 1440, height: 900 });
});
after(async () => { if (k) await stopApp(k.app); });

const tableShape = () => k.js(`
  const t = document.querySelector('.doc-page .page-content table');
  return t ? { rows: t.querySelectorAll('tr').length, cells: t.querySelectorAll('tr:first-child > td').length,
    text: t.textContent } : null;`);

test('insert a table, type in a cell, add a row below from the table tab', async () => {
  const { driver } = k;
  await driver.findElement({ css: '.doc-page .page-content' }).click();
  await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await driver.findElement({ id: 'insertTableButton' }).click();
  const cell = await k.waitFor(() => driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="2"][data-column="3"]' }));
  await cell.click();
  const shape = await k.waitFor(() => tableShape());
  assert.deepEqual({ rows: shape.rows, cells: shape.cells }, { rows: 2, cells: 3 });

  // The insertion commits after a short delay and lays the page out again: click once it settled.
  await k.settle(300);
  await k.waitFor(() => k.js('const e = window.TalvoDocumentProfile.editor; return !e.state.saveTimer && !e.state.reflowLock'));
  const [x, y] = await k.js(`${RECT_SCALE_JS} const r = document.querySelector('.doc-page .page-content table td').getBoundingClientRect();
    return [Math.round((r.x + 8) * __scale), Math.round((r.y + r.height / 2) * __scale)];`);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
  await driver.actions().sendKeys('Sample A').perform();
  await k.waitFor(async () => (await tableShape()).text.includes('Sample A'));
  const tabShown = await k.js('return !document.querySelector(".ribbon-tab[data-contextual=\\"table\\"]").classList.contains("contextual-hidden")');
  assert.equal(tabShown, true, 'the table tab appears while the caret is in a table');

  await driver.findElement({ css: '.ribbon-tab[data-contextual="table"]' }).click();
  await driver.findElement({ id: 'tableInsertButton' }).click();
  await driver.findElement({ id: 'tableInsertBelow' }).click();
  await k.waitFor(async () => (await tableShape()).rows === shape.rows + 1);
  // A style preset from the table tab's menu reaches the whole table.
  await driver.findElement({ id: 'tableStyleButton' }).click();
  await driver.findElement({ css: '[data-table-style-preset="banded"]' }).click();
  await k.waitFor(() => k.js('return document.querySelector(".doc-page .page-content table").getAttribute("data-table-style") === "banded"'));
  const saved = await k.committed();
  assert.match(saved, /Sample A/);
  assert.equal((saved.match(/<tr\b/g) || []).length, shape.rows + 1);
  assert.deepEqual(await k.errors(), []);
});
