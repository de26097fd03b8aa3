// Steps the references tests share: wait for the editor, let a commit settle, click a visible
// control, open a ribbon tab, answer a quick form, and save through the save panel as a student does.
import fs from 'node:fs';
import { Key } from 'selenium-webdriver';
import { answerPanels, waitFor } from '../harness.mjs';
import { ED } from './typing-kit.mjs';

export async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
}
// Commits wait a short delay and lay the pages out again; the next action starts once that is done.
export async function idle(driver) {
  await new Promise((r) => setTimeout(r, 700));
  await waitFor(driver, () => driver.executeScript(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`), { timeout: 30000 });
}
export async function visible(driver, css) {
  return waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
}
export async function click(driver, css) {
  const el = await visible(driver, css);
  await el.click();
  return el;
}
export const tab = (driver, name) => click(driver, `.ribbon-tab[data-tab="${name}"]`);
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
export async function saveAs(driver, home, file) {
  answerPanels(home, [file]);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")'));
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
  await waitFor(driver, () => fs.existsSync(file), { timeout: 20000 });
  await waitFor(driver, async () => !(await driver.executeScript('return document.title')).includes('*'), { timeout: 20000 });
}
// Text on a page sits inside the zoomed page stack, whose boxes WebKit reports unzoomed: the pointer
// goes to the spot the student sees (the box scaled by the stack's zoom), at its start or middle.
export async function clickOnPage(driver, css, where = 'middle') {
  await driver.executeScript('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  const [x, y] = await driver.executeScript(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    const x = arguments[1] === 'start' ? r.x + 2 : r.x + r.width / 2;
    return [Math.round(x * z), Math.round((r.y + r.height / 2) * z)];`, css, where);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}
