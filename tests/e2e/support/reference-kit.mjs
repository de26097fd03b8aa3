// Steps the references tests share: wait for the editor, let a commit settle, click a visible
// control, open a ribbon tab, answer a quick form, and save through the save panel as a student does.
import { waitFor } from '../harness.mjs';
import { visible } from './paragraph-kit.mjs';

export { editorReady, idle, visible, click, tab, clickOnPage } from './paragraph-kit.mjs';
export { saveAs } from './save-kit.mjs';
// The quick form puts the focus in its first field a frame after it opens; typing starts after that.
export async function quickFormReady(driver) {
  await visible(driver, '#quickFormBody [data-quick-field]');
  await waitFor(driver, () => driver.executeScript(
    'const f = document.querySelector("#quickFormBody [data-quick-field]"); return document.activeElement === f;'));
}
// Types into a field of the open quick form (cleared first).
export async function quickField(driver, name, text) {
  await quickFormReady(driver);
  const el = await visible(driver, `#quickFormBody [data-quick-field="${name}"]`);
  await el.clear();
  if (text) await el.sendKeys(text);
  return el;
}
export async function quickSelect(driver, name, optionText) {
  const el = await visible(driver, `#quickFormBody [data-quick-field="${name}"]`);
  await el.click();
  for (const o of await el.findElements({ css: 'option' })) {
    if ((await o.getText()) === optionText) { await o.click(); return el; }
  }
  throw new Error('no option ' + optionText);
}
