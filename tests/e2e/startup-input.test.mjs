// Input at the first moment the page is editable, in the real application: the empty page takes keys
// before every control is bound; keys are all kept, in order, and a ribbon control pressed that early
// still acts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, waitFor } from './harness.mjs';

const EDITABLE = 'return performance.getEntriesByName("talvo-editor-editable").length > 0';
const READY = 'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"';
const bodyText = (driver) => driver.executeScript(
  'return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');

async function atEditable(app) {
  await waitFor(app.driver, () => app.driver.executeScript(EDITABLE), { timeout: 20000, interval: 5 });
  return app.driver.executeScript(READY);
}

test('keys typed as soon as the page is editable are all kept, in order, on the page', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    const readyBefore = await atEditable(app);
    const typed = 'Typed at once: every key kept, in order 1234567890.';
    await driver.actions().sendKeys(typed).perform();
    await waitFor(driver, () => driver.executeScript(READY), { timeout: 20000 });
    await waitFor(driver, async () => (await bodyText(driver)).replace(/\u00a0/g, ' ').includes('1234567890.'));
    assert.equal((await bodyText(driver)).replace(/\u00a0/g, ' ').replace(/\u200b/g, ''), typed, `ready before the keys: ${readyBefore}`);
  } finally {
    await app.quit();
  }
});

test('Insert > Table pressed as soon as the page is editable inserts the table', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await atEditable(app);
    await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
    await driver.findElement({ id: 'insertTableButton' }).click();
    const cell = await waitFor(driver, () => driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="2"][data-column="3"]' }));
    await cell.click();
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".doc-page .page-content table")'));
    const shape = await driver.executeScript(`const t = document.querySelector('.doc-page .page-content table');
      return [t.rows.length, t.rows[0].cells.length];`);
    assert.deepEqual(shape, [2, 3]);
  } finally {
    await app.quit();
  }
});
