// Every visible control of the real editor does something or is disabled: the control table lists no
// enabled control without a command, on every ribbon tab, with the table tab showing and with every
// drop-down menu open. Menus and tabs are opened by clicking them, as a person does.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, waitFor } from './harness.mjs';

let app;
const js = (body, ...args) => app.driver.executeScript(body, ...args);
const unbound = () => js('return window.TalvoDocumentProfile.editor.commands.unboundControls();');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  app = await openApp();
  await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => { await app?.quit(); });

const visibleTabs = () => js(`return Array.from(document.querySelectorAll('.ribbon-tab[data-tab]'))
  .filter((t) => t.getClientRects().length && !t.classList.contains('contextual-hidden')).map((t) => t.getAttribute('data-tab'));`);

// The drop-down triggers of the panel showing, enabled and visible, each marked for the test.
const menuTriggers = () => js(`
  for (const old of document.querySelectorAll('[data-e2e-trigger]')) old.removeAttribute('data-e2e-trigger');
  const panel = document.querySelector('.ribbon-panel.active');
  const found = Array.from(panel.querySelectorAll('[aria-haspopup="menu"],.file-menu-wrap > button'))
    .filter((b) => b.getClientRects().length && !b.disabled && b.getAttribute('aria-disabled') !== 'true');
  return found.map((b, i) => { b.setAttribute('data-e2e-trigger', String(i)); return String(i); });`);

async function checkPanelMenus(tab) {
  const { driver } = app;
  for (const mark of await menuTriggers()) {
    const trigger = await driver.findElement({ css: `[data-e2e-trigger="${mark}"]` });
    const name = await js('const b = arguments[0]; return b.id || b.className;', trigger);
    try { await trigger.click(); } catch (err) { throw new Error(`the ${name} drop-down on the ${tab} tab cannot be clicked: ${err.message}`); }
    await sleep(80);
    const open = await js(`return Array.from(document.querySelectorAll('.file-popup,.context-menu,[role="menu"]'))
      .filter((m) => !m.classList.contains('hidden') && m.getClientRects().length).length;`);
    assert.ok(open >= 1, `the drop-down of trigger ${mark} on the ${tab} tab opens`);
    assert.deepEqual(await unbound(), [], `controls without a command with a menu of the ${tab} tab open`);
    await driver.actions().sendKeys('\uE00C').perform();
    await sleep(50);
    const still = await js(`return Array.from(document.querySelectorAll('.file-popup,.context-menu,[role="menu"]'))
      .filter((m) => !m.classList.contains('hidden') && m.getClientRects().length).length;`);
    if (still) await trigger.click();
  }
}

test('no enabled control without a command at start, on every tab and in every drop-down menu', async () => {
  const { driver } = app;
  assert.deepEqual(await unbound(), [], 'at start');
  for (const tab of await visibleTabs()) {
    await driver.findElement({ css: `.ribbon-tab[data-tab="${tab}"]` }).click();
    await sleep(50);
    assert.deepEqual(await unbound(), [], `on the ${tab} tab`);
    await checkPanelMenus(tab);
  }
});

test('with the table tab showing, its controls and menus all have commands', async () => {
  const { driver } = app;
  await driver.findElement({ css: '.doc-page .page-content' }).click();
  await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await driver.findElement({ id: 'insertTableButton' }).click();
  const cell = await waitFor(driver, () => driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="2"][data-column="2"]' }));
  await cell.click();
  await waitFor(driver, () => js('return !!document.querySelector(".doc-page .page-content table td")'));
  await sleep(600);
  const [x, y] = await js(`const r = document.querySelector('.doc-page .page-content table td').getBoundingClientRect();
    return [Math.round(r.x + 8), Math.round(r.y + r.height / 2)];`);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
  await waitFor(driver, () => js('return !document.querySelector(".ribbon-tab[data-contextual=\\"table\\"]").classList.contains("contextual-hidden")'));
  await driver.findElement({ css: '.ribbon-tab[data-tab="table"]' }).click();
  await sleep(50);
  assert.deepEqual(await unbound(), [], 'on the table tab');
  await checkPanelMenus('table');
});

// A caret move asks only the commands of the controls shown: a tab chosen after caret moves by keys must
// show every control exactly as a whole refresh of the control table leaves it.
test('after caret moves by keys, each tab chosen shows its controls as a whole refresh leaves them', async () => {
  const { driver } = app;
  const shownStates = () => js(`return Array.from(document.querySelectorAll('.ribbon-panel.active button,.ribbon-panel.active select,.ribbon-panel.active input'))
    .map((b, i) => (b.id || b.getAttribute('data-command') || i) + (b.disabled ? ':off' : ':on') + (b.getAttribute('aria-disabled') === 'true' ? ':aria-off' : ''));`);
  const clickAt = async (selector, dx) => {
    const [x, y] = await js(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [Math.round(r.x + arguments[1]), Math.round(r.y + r.height / 2)];`, selector, dx);
    await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
  };
  const moves = [
    ['from a cell down and out of the table', '.doc-page .page-content table td', 8, ['\uE015', '\uE015', '\uE015']],
    ['from the first paragraph into the table', '.doc-page .page-content > :first-child', 2, ['\uE015', '\uE014', '\uE012']]
  ];
  let checked = 0;
  for (const [what, selector, dx, keys] of moves) {
    for (const tab of await visibleTabs()) {
      await clickAt(selector, dx);
      for (const key of keys) { await driver.actions().sendKeys(key).perform(); await sleep(40); }
      const shownTab = await js('const t = document.querySelector(arguments[0]); return !!t && !t.classList.contains("contextual-hidden") && t.getClientRects().length > 0;', `.ribbon-tab[data-tab="${tab}"]`);
      if (!shownTab) continue;
      await driver.findElement({ css: `.ribbon-tab[data-tab="${tab}"]` }).click();
      await sleep(80);
      const seen = await shownStates();
      await js('window.TalvoDocumentProfile.editor.commands.refresh();');
      assert.deepEqual(seen, await shownStates(), `${what}, then the ${tab} tab`);
      checked += 1;
    }
  }
  assert.ok(checked >= 8, 'tabs checked: ' + checked);
});
