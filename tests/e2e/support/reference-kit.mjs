// Steps the references tests share: wait for the editor, let a commit settle, click a visible
// control, open a ribbon tab, answer a quick form, and save through the save panel as a student does.
import { waitFor } from '../harness.mjs';
import { visible } from './paragraph-kit.mjs';

export { editorReady, idle, visible, click, tab, clickOnPage } from './paragraph-kit.mjs';
export { saveAs } from './save-kit.mjs';
// The quick form puts the focus in its first field as it opens; should the focus be elsewhere, the
// student clicks into the field before typing.
export async function quickFormReady(driver) {
  const first = await visible(driver, '#quickFormBody [data-quick-field]');
  const focused = () => driver.executeScript('const f = document.querySelector("#quickFormBody [data-quick-field]"); return document.activeElement === f;');
  try { await waitFor(driver, focused, { timeout: 3000 }); } catch { await first.click(); await waitFor(driver, focused); }
}
// Types into a field of the open quick form (cleared first).
export async function quickField(driver, name, text) {
  await quickFormReady(driver);
  const el = await visible(driver, `#quickFormBody [data-quick-field="${name}"]`);
  await el.clear();
  if (text) await el.sendKeys(text);
  return el;
}
// Picks an option of a quick form's select as a person does: a click opens the page's list box, a click
// on the row chooses (a select the page leaves native is chosen through its option).
export async function quickSelect(driver, name, optionText) {
  const el = await visible(driver, `#quickFormBody [data-quick-field="${name}"]`);
  await el.click();
  const popup = await driver.findElements({ css: '#talvo-native-select-popup' });
  if (popup.length && await popup[0].isDisplayed()) {
    for (const row of await popup[0].findElements({ css: '[role="option"]' })) {
      if ((await row.getText()) === optionText) { await row.click(); return el; }
    }
    throw new Error('no option ' + optionText);
  }
  for (const o of await el.findElements({ css: 'option' })) {
    if ((await o.getText()) === optionText) { await o.click(); return el; }
  }
  throw new Error('no option ' + optionText);
}
