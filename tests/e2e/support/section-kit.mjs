// Steps shared by the end-to-end files of sections, columns, headers and the Layout tab: wait for the
// editor to settle, press ribbon controls and drop-down entries (again when a busy machine swallowed
// the press), start a new document through File > New.
import { Key } from 'selenium-webdriver';
import { waitFor } from '../harness.mjs';
import { clickOnPage } from './reference-kit.mjs';
import { idle } from './paragraph-kit.mjs';

export const ED = 'window.TalvoDocumentProfile.editor';

export { idle };
export async function click(driver, css) {
  const el = await waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}
// A drop-down entry: the trigger pressed (again, when a relayout under load closed the menu first).
export async function pick(driver, trigger, item) {
  for (let attempt = 0; ; attempt += 1) {
    await click(driver, trigger);
    try {
      await waitFor(driver, async () => { for (const e of await driver.findElements({ css: item })) if (await e.isDisplayed()) return true; return false; }, { timeout: 3000 });
      break;
    } catch (err) { if (attempt >= 2) throw err; }
  }
  await click(driver, item);
}
// A button that opens a dialog: pressed again when the first press went to a ribbon still settling under load.
export async function openDialog(driver, trigger, dialog) {
  const shown = () => driver.executeScript('const d = document.getElementById(arguments[0]); return !!d && !d.classList.contains("hidden") && !!d.getClientRects().length', dialog);
  for (let attempt = 0; ; attempt += 1) {
    await click(driver, trigger);
    try { await waitFor(driver, shown, { timeout: 3000 }); return; } catch (err) { if (attempt >= 2) throw err; }
  }
}
export const tab = (driver, name) => click(driver, `.ribbon-tab[data-tab="${name}"]`);
export const keys = (driver, ...k) => driver.actions().sendKeys(...k).perform();
export const shifted = async (driver, key, times) => {
  let a = driver.actions().keyDown(Key.SHIFT);
  for (let i = 0; i < times; i += 1) a = a.sendKeys(key);
  await a.keyUp(Key.SHIFT).perform();
};
export const toast = (driver) => driver.executeScript('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');

// File > New (unsaved changes discarded when asked, then the dialog's Create): an empty page, one section.
export async function newDocument(driver) {
  const shown = 'return !!document.querySelector(".talvo-confirm-dialog") || !document.getElementById("newDocumentDialog").classList.contains("hidden")';
  // A press that shows nothing (seen now and then on a busy machine) is repeated, as a student would.
  for (let attempt = 0; ; attempt++) {
    const open = await driver.executeScript('const b = document.getElementById("fileNewButton"); return !!b && b.getClientRects().length > 0 && getComputedStyle(b).visibility !== "hidden"');
    if (!open) await click(driver, '.ribbon-tab[data-tab="file"]');
    await click(driver, '#fileNewButton');
    try { await waitFor(driver, () => driver.executeScript(shown), { timeout: attempt ? 20000 : 5000 }); break; } catch (err) { if (attempt) throw err; }
  }
  if (await driver.executeScript('return !!document.querySelector(".talvo-confirm-dialog")')) await click(driver, '.talvo-confirm-dialog [data-confirm="discard"]');
  await waitFor(driver, () => driver.executeScript('return !document.getElementById("newDocumentDialog").classList.contains("hidden")'));
  await click(driver, '#newCreateButton');
  await waitFor(driver, () => driver.executeScript(`return ${ED}.getModel().sections.length === 1 && !document.querySelector('#pageStack .page-content').textContent`));
  await idle(driver);
}
// A new document with the given words typed at the start of its first paragraph.
export async function newDocumentWith(driver, text) {
  await newDocument(driver);
  await clickOnPage(driver, '.doc-page .page-content p', 'start');
  await keys(driver, text);
  await idle(driver);
}
