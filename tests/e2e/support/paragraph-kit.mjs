// Shared steps of the paragraph, list and insert tests in the real application: waiting for the editor
// and for it to be idle, clicking the visible control, keys and chords, and the page's list outline.
import { waitFor } from '../harness.mjs';

export const ED = 'window.TalvoDocumentProfile.editor';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}
export async function idle(driver) {
  await sleep(700);
  await waitFor(driver, () => driver.executeScript(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
}
export async function click(driver, css) {
  const el = await waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}
export const keys = (driver, ...k) => driver.actions().sendKeys(...k).perform();
export const chord = (driver, mods, key) => {
  let a = driver.actions();
  for (const m of mods) a = a.keyDown(m);
  a = a.sendKeys(key);
  for (const m of mods.slice().reverse()) a = a.keyUp(m);
  return a.perform();
};
// The page bodies' blocks, lists drawn as [tag, style, start, items], an item as [its own text, nested lists].
export const OUTLINE = `const list = (l) => [l.tagName.toLowerCase(), l.getAttribute('data-list-style'), l.getAttribute('start'),
    Array.from(l.children).map((li) => [Array.from(li.childNodes).filter((n) => !(n.nodeType === 1 && /^(OL|UL)$/.test(n.tagName))).map((n) => n.textContent).join('').replace(/\\u200b/g, ''),
      Array.from(li.children).filter((c) => /^(OL|UL)$/.test(c.tagName)).map(list)])];
  return Array.from(document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]')).map((b) => /^(OL|UL)$/.test(b.tagName) ? list(b) : [b.tagName.toLowerCase(), b.textContent]);`;
// The same outline of a saved body.
const fromHtml = (html) => `const holder = document.createElement('div'); holder.innerHTML = arguments[0];
  return Array.from(holder.children).map((b) => /^(OL|UL)$/.test(b.tagName) ? list(b) : [b.tagName.toLowerCase(), b.textContent]);`;
export const savedOutline = (driver, html) => driver.executeScript(OUTLINE.replace(/return Array\.from\(document[\s\S]*$/, fromHtml()), html);
export const outline = (driver) => driver.executeScript(OUTLINE);
// Waits for the page's outline to satisfy a check; a timeout shows the outline it last saw.
export async function untilOutline(driver, check) {
  let last = null;
  try {
    await waitFor(driver, async () => { last = await outline(driver); return check(last); });
  } catch (err) {
    throw new Error(err.message + ': ' + JSON.stringify(last));
  }
}
