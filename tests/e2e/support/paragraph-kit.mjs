// Shared steps of the paragraph, list and insert tests in the real application: waiting for the editor
// and for it to be idle, clicking the visible control or a spot on the page, keys and chords, and the
// page's list outline.
import { waitFor } from '../harness.mjs';

export const ED = 'window.TalvoDocumentProfile.editor';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}
// Work the editor has queued: a commit waiting its short delay, a relayout or a background layout
// running, a commit deferred behind one, page balancing in the next frame, a note relayout waiting.
const BUSY = `const e = ${ED}; const s = e.state; const n = typeof e.notes === 'function' ? e.notes() : null;
  return !!(s.saveTimer || s.reflowLock || s.deferredCommit || s.overflowFrame || s.underflowFrame || s.pourFrame || s.backgroundLayout
    || document.documentElement.hasAttribute('data-talvo-layout-pending') || (n && typeof n.pending === 'function' && n.pending()));`;
// The next action starts once the editor is at rest: nothing queued, and still nothing after a frame and a
// turn of the event loop (work the last event left for later has started by then).
export async function idle(driver, { timeout = 30000 } = {}) {
  await waitFor(driver, () => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const busy = () => { ${BUSY} };
    if (busy()) { done(false); return; }
    requestAnimationFrame(() => setTimeout(() => done(!busy()), 0));`), { timeout });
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
// Picks the option of a select with the given value as a student does: the select opens the page's own
// list box, and the row with that option's label is clicked.
export async function chooseOption(driver, css, value) {
  const select = await visible(driver, css);
  const label = await driver.executeScript('const o = Array.from(arguments[0].options).find((x) => x.value === arguments[1]); return o ? o.textContent.trim() : null', select, String(value));
  if (label === null) throw new Error(`no option ${value} in ${css}`);
  await select.click();
  const row = await waitFor(driver, async () => {
    const popup = await driver.findElements({ css: '#talvo-native-select-popup' });
    if (!popup.length || !(await popup[0].isDisplayed())) return null;
    for (const r of await popup[0].findElements({ css: '[role="option"]' })) if ((await r.getText()).trim() === label) return r;
    return null;
  });
  await row.click();
  return select;
}
export const tab = (driver, name) => click(driver, `.ribbon-tab[data-tab="${name}"]`);
// Text on a page sits inside the zoomed page stack, whose boxes WebKit reports unzoomed: the pointer
// goes to the spot the student sees (the box scaled by the stack's zoom), at its start, middle or end.
export async function clickOnPage(driver, css, where = 'middle') {
  await driver.executeScript('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  const [x, y] = await driver.executeScript(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    const x = arguments[1] === 'end' ? r.right - 2 : arguments[1] === 'start' ? r.left + 1 : r.x + r.width / 2;
    return [Math.round(x * z), Math.round((r.y + r.height / 2) * z)];`, css, where);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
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
