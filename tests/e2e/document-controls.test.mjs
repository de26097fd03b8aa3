// The File tab, the window title, the dialogs and the formatting controls of the real application,
// used as a student uses them: the ribbon button, the menu item, the key, the dialog's Apply.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, panelLog, waitFor } from './harness.mjs';
import { png } from './support/png.mjs';
import { stopApp } from './support/own-app.mjs';

let app;
const js = (body, ...args) => app.driver.executeScript(body, ...args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const title = () => js('return document.title');
const bodyText = () => js('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');
const packageText = (file) => execFileSync('python3', ['-c',
  'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("document.json").decode("utf-8"))', file], { encoding: 'utf8' });
const click = async (css) => app.driver.findElement({ css }).click();
const tab = (name) => click(`.ribbon-tab[data-tab="${name}"]`);
const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
const ctrl = (key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

async function typeInPage(text) {
  await click('.doc-page .page-content');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await keys(text);
  await waitFor(app.driver, async () => (await bodyText()).includes(text.trim()));
}

async function ownerOnce() {
  await waitFor(app.driver, () => js('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 20000 });
  const { driver } = app;
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
}

async function insertTable(rows, columns) {
  await tab('insert');
  await click('#insertTableButton');
  const cell = await waitFor(app.driver, () => app.driver.findElement({ css: `.talvo-ui-table-size-picker [data-row="${rows}"][data-column="${columns}"]` }));
  await cell.click();
  await waitFor(app.driver, () => js('return !!document.querySelector(".doc-page .page-content table td")'));
  await sleep(600);
}
// The pages are drawn with CSS zoom; the point is checked with elementFromPoint, with and without it.
async function clickCell(index) { await clickIn('.doc-page .page-content table td', index); }
async function clickIn(css, index) {
  const [x, y] = await js(`const td = document.querySelectorAll(arguments[1])[arguments[0]];
    const r = td.getBoundingClientRect();
    const zoom = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    for (const s of [1, zoom, 0.9]) {
      const x = (r.x + Math.min(8, r.width / 2)) * s, y = (r.y + r.height / 2) * s;
      const hit = document.elementFromPoint(x, y);
      if (hit && (hit === td || td.contains(hit) || hit.closest('td') === td)) return [Math.round(x), Math.round(y)];
    }
    return [Math.round(r.x + Math.min(8, r.width / 2)), Math.round(r.y + r.height / 2)];`, index, css);
  await app.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}
// File > New; unsaved changes are discarded when the question comes.
async function newDocument() {
  await tab('file');
  await click('#fileNewButton');
  await waitFor(app.driver, () => js('return !!document.querySelector(".talvo-confirm-dialog") || !document.getElementById("newDocumentDialog").classList.contains("hidden")'));
  if (await js('return !!document.querySelector(".talvo-confirm-dialog")')) await click('.talvo-confirm-dialog [data-confirm="discard"]');
  await waitFor(app.driver, () => dialogShown('newDocumentDialog'));
  await click('#newCreateButton');
  await waitFor(app.driver, async () => !(await dialogShown('newDocumentDialog')));
}
const dialogShown = (id) => js(`return !document.getElementById(arguments[0]).classList.contains('hidden')`, id);

async function start() {
  app = await openApp();
  await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}
// A test that must not inherit the pending work of the ones before it starts a new application.
async function fresh() {
  await stopApp(app);
  await start();
}
before(start);
after(async () => { await stopApp(app); });

test('File > New after a save starts an untitled document: the next save asks where, the first project is kept', async () => {
  const first = path.join(app.home, 'Alpha.twrite');
  const second = path.join(app.home, 'Beta.twrite');
  assert.equal(await title(), 'Untitled document — Talvo Voduz');
  await typeInPage('Alpha words.');
  await waitFor(app.driver, async () => (await title()) === 'Untitled document * — Talvo Voduz');
  answerPanels(app.home, [first, second]);
  await ctrl('s');
  await ownerOnce();
  await waitFor(app.driver, () => fs.existsSync(first), { timeout: 20000 });
  await waitFor(app.driver, async () => (await title()) === 'Alpha — Talvo Voduz');

  await tab('file');
  await click('#fileNewButton');
  await waitFor(app.driver, () => dialogShown('newDocumentDialog'));
  assert.equal(await js('return document.getElementById("newDocumentTitle").value'), 'Untitled document');
  await click('#newCreateButton');
  await waitFor(app.driver, async () => !(await dialogShown('newDocumentDialog')));
  await waitFor(app.driver, async () => (await title()) === 'Untitled document — Talvo Voduz');
  assert.equal((await bodyText()).trim(), '');

  await typeInPage('Beta words.');
  await ctrl('s');
  // A new project names its owner again at its first save.
  await ownerOnce();
  await waitFor(app.driver, () => fs.existsSync(second), { timeout: 20000 });
  const saves = panelLog(app.home).filter((p) => p.action === 'save');
  assert.equal(saves.length, 2, 'the second save asked for a place');
  assert.ok(packageText(first).includes('Alpha words.'));
  assert.ok(!packageText(first).includes('Beta words.'), 'the first project is not overwritten');
  assert.equal(fs.existsSync(`${first}.bak`), false);
  assert.ok(packageText(second).includes('Beta words.'));
  assert.ok(!packageText(second).includes('Alpha words.'));
});

test('New with unsaved changes asks first; Cancel in the dialog and Escape keep the document', async () => {
  await typeInPage(' More.');
  await tab('file');
  await click('#fileNewButton');
  await waitFor(app.driver, () => js('return !!document.querySelector(".talvo-confirm-dialog")'));
  await click('.talvo-confirm-dialog [data-confirm="discard"]');
  await waitFor(app.driver, () => dialogShown('newDocumentDialog'));
  await click('#newCancelButton');
  await waitFor(app.driver, async () => !(await dialogShown('newDocumentDialog')));
  assert.ok((await bodyText()).includes('Beta words. More.'));
  await click('#fileNewButton');
  await waitFor(app.driver, () => js('return !!document.querySelector(".talvo-confirm-dialog")'));
  await click('.talvo-confirm-dialog [data-confirm="discard"]');
  await waitFor(app.driver, () => dialogShown('newDocumentDialog'));
  await keys(Key.ESCAPE);
  await waitFor(app.driver, async () => !(await dialogShown('newDocumentDialog')));
  assert.ok((await bodyText()).includes('Beta words. More.'));
});

test('Clear Formatting and Change Case work on the selection from the Home tab', async () => {
  await newDocument();
  await typeInPage('make it plain');
  await sleep(400);
  await ctrl('a');
  await tab('home');
  await click('[data-command="bold"]');
  await waitFor(app.driver, () => js('return /font-weight: ?700|<b>|<strong>/.test(document.querySelector(".doc-page .page-content p").innerHTML)'));
  await sleep(400);
  await ctrl('a');
  await click('[data-command="removeFormat"]');
  await waitFor(app.driver, () => js('return !/font-weight: ?700|<b>|<strong>/.test(document.querySelector(".doc-page .page-content p").innerHTML)'));
  await sleep(400);
  await ctrl('a');
  await click('#changeCaseButton');
  await click('[data-change-case="upper"]');
  await waitFor(app.driver, async () => (await bodyText()).includes('MAKE IT PLAIN'));
  await sleep(400);
  await ctrl('a');
  await click('#changeCaseButton');
  await click('[data-change-case="title"]');
  await waitFor(app.driver, async () => (await bodyText()).includes('Make It Plain'));
  await ctrl('z');
  await waitFor(app.driver, async () => (await bodyText()).includes('MAKE IT PLAIN'));
});

test('the theme button and File > Language change the interface and are remembered', async () => {
  await fresh();
  await tab('file');
  const before = await js('return document.documentElement.getAttribute("data-theme")');
  await click('#themeToggleButton');
  const after = await js('return document.documentElement.getAttribute("data-theme")');
  assert.notEqual(after, before);
  const label = await js('return document.querySelector("#themeToggleButton [data-i18n]").textContent');
  assert.equal(label, after === 'dark' ? 'Light Mode' : 'Dark Mode');
  await click('#uiLanguageButton');
  await click('[data-ui-lang="hr"]');
  await waitFor(app.driver, () => js('return document.documentElement.lang === "hr" && document.querySelector(".ribbon-tab[data-tab=\\"home\\"]").textContent.trim() !== "Home"'));
  const settings = JSON.parse(fs.readFileSync(path.join(app.home, '.config/com.talvo.voduz/settings.json'), 'utf8'));
  assert.equal(settings.ui.language, 'hr');
  assert.equal(settings.ui.appearance, after);
  await click('#uiLanguageButton');
  await click('[data-ui-lang="en"]');
  await waitFor(app.driver, () => js('return document.documentElement.lang === "en" && document.querySelector(".ribbon-tab[data-tab=\\"home\\"]").textContent.trim() === "Home"'));
  await click('#themeToggleButton');
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), before);
});

test('table dialogs: Escape and Cancel close them, Apply applies; Select, alignment and border width act on the table', async () => {
  await fresh();
  await click('.doc-page .page-content');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await keys(Key.ENTER);
  await insertTable(2, 2);
  await clickCell(0);
  await waitFor(app.driver, () => js('return !document.querySelector(".ribbon-tab[data-contextual=\\"table\\"]").classList.contains("contextual-hidden")'));
  await tab('table');
  const cells = () => js('return document.querySelectorAll(".doc-page .page-content table td").length');
  assert.equal(await cells(), 4);

  for (const [button, dialog, cancel] of [['#tableSplitCell', 'splitCellsDialog', '#splitCellsCancelButton'],
    ['#tableSortButton', 'tableSortDialog', '#tableSortCancelButton'], ['#tablePropertiesButton', 'tablePropertiesDialog', '#tablePropertiesCancelButton']]) {
    await click(button);
    await waitFor(app.driver, () => dialogShown(dialog));
    await keys(Key.ESCAPE);
    await waitFor(app.driver, async () => !(await dialogShown(dialog)), { timeout: 3000 });
    await click(button);
    await waitFor(app.driver, () => dialogShown(dialog));
    await click(cancel);
    await waitFor(app.driver, async () => !(await dialogShown(dialog)), { timeout: 3000 });
  }
  assert.equal(await cells(), 4, 'closing a dialog changes nothing');

  await click('#tableSplitCell');
  await waitFor(app.driver, () => dialogShown('splitCellsDialog'));
  const columns = await app.driver.findElement({ id: 'splitCellColumns' });
  await columns.clear();
  await columns.sendKeys('3');
  await click('#splitCellsApplyButton');

  await waitFor(app.driver, async () => !(await dialogShown('splitCellsDialog')));
  await waitFor(app.driver, async () => (await cells()) === 6);

  await clickCell(0);
  await tab('table');
  await click('#tablePropertiesButton');
  await waitFor(app.driver, () => dialogShown('tablePropertiesDialog'));
  const repeat = await app.driver.findElement({ id: 'tableRepeatHeader' });
  const wasChecked = await repeat.isSelected();
  await repeat.click();
  await click('#tablePropertiesApplyButton');
  await waitFor(app.driver, async () => !(await dialogShown('tablePropertiesDialog')));
  await waitFor(app.driver, () => js(`return document.querySelector('.doc-page .page-content table').getAttribute('data-repeat-header') === arguments[0]`, wasChecked ? '0' : '1'));

  await clickCell(0);
  await keys('x');
  await waitFor(app.driver, () => js('return document.querySelector(".doc-page .page-content table td").textContent === "x"'));
  await tab('table');
  await click('[data-cell-align="center"]');
  await waitFor(app.driver, () => js('return document.querySelector(".doc-page .page-content table td").style.textAlign === "center"'));
  await click('[data-cell-valign="bottom"]');
  await waitFor(app.driver, () => js('return document.querySelector(".doc-page .page-content table td").style.verticalAlign === "bottom"'));

  await click('#tableSelectButton');
  await click('[data-table-select="row"]');
  const firstRow = await js('return document.querySelector(".doc-page .page-content table tr").cells.length');
  await waitFor(app.driver, async () => (await js('return document.querySelectorAll(".doc-page .page-content table td.doc-cell-selected").length')) === firstRow);

  await clickCell(0);
  await tab('table');
  const width = await app.driver.findElement({ id: 'tableBorderWidth' });
  await width.clear();
  await width.sendKeys('3', Key.TAB);
  await waitFor(app.driver, () => js('return document.querySelector(".doc-page .page-content table td").style.borderWidth === "3px"'));
});

test('Escape closes an open menu; a shortcut whose command cannot run leaves the key alone', async () => {
  await tab('home');
  await click('#changeCaseButton');
  await waitFor(app.driver, () => js('return !document.getElementById("changeCaseMenu").classList.contains("hidden")'));
  await keys(Key.ESCAPE);
  await waitFor(app.driver, () => js('return document.getElementById("changeCaseMenu").classList.contains("hidden")'));
  await js(`window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push([e.key, e.defaultPrevented]));`);
  // While the header is edited on the page, paragraph styles do not apply: Ctrl+Alt+1 (Heading 1) is left alone.
  await tab('insert');
  await click('#headerButton');
  await waitFor(app.driver, () => js('return document.activeElement && document.activeElement.classList.contains("inline-hf-editing")'));
  await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('1').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
  await keys(Key.ESCAPE);
  await waitFor(app.driver, () => js('return !document.querySelector(".inline-hf-editing")'));
  await click('.doc-page .page-content');
  await ctrl('b');
  const seen = await js('return window.__keys.filter((k) => k[0] !== "Control" && k[0] !== "Alt" && k[0] !== "Escape")');
  assert.deepEqual(seen, [['1', false], ['b', true]]);
});

// Each ribbon group is a toolbar: one Tab stop, the arrows, Home and End moving within it, and the stop
// remembered when Tab leaves. The tabs shown only after start (opened by pointer or by the arrows on the
// tab bar) are set up as the one shown at start.
// The focused control (a tab by its name, a button by its id or command), and the keys of a walk.
const focused = () => js(`const a = document.activeElement;
  return a.classList.contains('ribbon-tab') ? 'tab ' + a.getAttribute('data-tab') : a.id || a.getAttribute('data-talvo-command') || a.tagName`);
const press = { Tab: () => keys(Key.TAB), 'Shift+Tab': () => app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform(),
  Right: () => keys(Key.ARROW_RIGHT), Left: () => keys(Key.ARROW_LEFT), Home: () => keys(Key.HOME), End: () => keys(Key.END) };
async function walkKeys(steps) {
  const seen = [];
  for (const [key] of steps) {
    await press[key]();
    seen.push([key, await focused()]);
  }
  return seen;
}
// A click on a tab leaves the caret in the page; a walk starts from the tab itself (the feedback link
// at the end of the tab bar comes next).
const focusActiveTab = () => js('document.querySelector(".ribbon-tab.active").focus()');

test('the ribbon by keyboard in tabs opened after start: one Tab stop per group, arrows within, the stop kept', async () => {
  await fresh();
  const openTab = async (name) => { await tab(name); await focusActiveTab(); };
  const walks = [
    { open: () => openTab('insert'), from: 'tab insert', steps: [
      ['Tab', 'feedbackLink'], ['Tab', 'insertPageBreakButton'], ['Right', 'insertBlankPageButton'], ['Right', 'insertPageBreakButton'],
      ['Left', 'insertBlankPageButton'], ['Tab', 'insertTableButton'], ['Tab', 'insertImageButton'],
      ['End', 'insertChartButton'], ['Left', 'insertConnectorButton'], ['Shift+Tab', 'insertTableButton'],
      ['Shift+Tab', 'insertBlankPageButton'], ['Tab', 'insertTableButton'], ['Tab', 'insertConnectorButton'],
      ['Home', 'insertImageButton'], ['Tab', 'insertLinkButton']] },
    // From the Insert tab, the arrows on the tab bar open Draw, then Layout.
    { open: async () => { await openTab('insert'); await keys(Key.ARROW_RIGHT, Key.ARROW_RIGHT); }, from: 'tab layout', steps: [
      ['Tab', 'feedbackLink'], ['Tab', 'marginsButton'], ['Right', 'orientationButton'], ['End', 'sectionBreakButton'], ['Tab', 'indentLeftInput'],
      ['Shift+Tab', 'sectionBreakButton'], ['Home', 'marginsButton']] },
  ];
  for (const walk of walks) {
    await walk.open();
    await waitFor(app.driver, async () => (await focused()) === walk.from);
    assert.deepEqual(await walkKeys(walk.steps), walk.steps, walk.from);
  }
});

// The contextual tabs the editor opens or shows by itself: a picture clicked opens the Picture tab, a
// chart inserted the Chart tab, the caret in a table shows the Table tab (reached here by End on the tab
// bar). Each is then as a tab the student clicked: its panel not hidden, the others hidden, one Tab stop
// per group, the arrows moving within a group, not nudging the selected object.
test('contextual tabs the editor opens itself take the keyboard as a clicked tab: the panel shown, one stop per group, arrows within', async () => {
  await fresh();
  const picture = path.join(app.home, 'ribbon-picture.png');
  fs.writeFileSync(picture, png(120, 90));
  const activeTab = () => js('return document.querySelector(".ribbon-tab.active").getAttribute("data-tab")');
  // The panels not marked hidden, the selected tab, and each group of the shown panel with its Tab stops.
  const marks = () => js(`const panels = Array.from(document.querySelectorAll('.ribbon-panel'));
    const shown = panels.filter((p) => p.getAttribute('aria-hidden') !== 'true');
    const groups = shown.length === 1 ? Array.from(shown[0].querySelectorAll('.ribbon-group[role="toolbar"]')) : [];
    const live = (b) => !b.disabled && b.getClientRects().length > 0;
    return { shown: shown.map((p) => p.getAttribute('data-panel')),
      selected: Array.from(document.querySelectorAll('.ribbon-tab[aria-selected="true"]')).map((t) => t.getAttribute('data-tab')),
      stops: groups.filter((g) => Array.from(g.querySelectorAll('button')).some(live))
        .map((g) => Array.from(g.querySelectorAll('button')).filter((b) => live(b) && b.getAttribute('tabindex') === '0').length) };`);
  const cases = [
    { tab: 'image', open: async () => {
      await typeInPage('Words before the picture.');
      await keys(Key.ENTER);
      answerPanels(app.home, [picture]);
      await tab('insert');
      await click('#insertImageButton');
      await waitFor(app.driver, () => js('return !!document.querySelector(".page-content img.doc-image")'), { timeout: 30000 });
      await sleep(600);
      // A click in the text leaves the picture; a click on it opens its tab.
      await clickIn('.doc-page .page-content p', 0);
      await waitFor(app.driver, async () => (await activeTab()) !== 'image');
      await clickIn('.doc-page .page-content img.doc-image', 0);
      await waitFor(app.driver, async () => (await activeTab()) === 'image');
      await focusActiveTab();
    }, steps: [
      ['Tab', 'feedbackLink'], ['Tab', 'undo'], ['Tab', 'imageReplaceButton'], ['Right', 'imageCropButton'], ['End', 'imageAltTextButton'],
      ['Right', 'imageReplaceButton'], ['Left', 'imageAltTextButton'], ['Home', 'imageReplaceButton'], ['Tab', 'imageStyleButton'],
      ['Shift+Tab', 'imageReplaceButton']] },
    { tab: 'chart', open: async () => {
      await tab('insert');
      await click('#insertChartButton');
      await waitFor(app.driver, async () => (await activeTab()) === 'chart', { timeout: 15000 });
      await focusActiveTab();
    }, steps: [
      ['Tab', 'feedbackLink'], ['Tab', 'undo'], ['Tab', 'chartEditButton'], ['Right', 'chartFormatButton'], ['Home', 'chartEditButton'],
      ['End', 'chartFormatButton'], ['Tab', 'chartTypeQuick'], ['Tab', 'chartLegendQuick'], ['Tab', 'chartWrapButton'],
      ['Right', 'chartAnchorButton'], ['Shift+Tab', 'chartLegendQuick'], ['Shift+Tab', 'chartTypeQuick'], ['Shift+Tab', 'chartFormatButton']] },
    { tab: 'table', open: async () => {
      await insertTable(2, 2);
      await clickCell(0);
      await waitFor(app.driver, () => js('return !document.querySelector(".ribbon-tab[data-tab=table]").classList.contains("contextual-hidden")'));
      await focusActiveTab();
      await keys(Key.END);
      await waitFor(app.driver, async () => (await activeTab()) === 'table');
    }, steps: [
      ['Tab', 'feedbackLink'], ['Tab', 'undo'], ['Tab', 'tableSelectButton'], ['Tab', 'tableInsertButton'], ['Tab', 'tableDeleteButton'],
      ['Shift+Tab', 'tableInsertButton'], ['Shift+Tab', 'tableSelectButton']] },
  ];
  for (const c of cases) {
    await c.open();
    await waitFor(app.driver, async () => (await focused()) === 'tab ' + c.tab, { timeout: 5000 }).catch(() => {});
    assert.equal(await focused(), 'tab ' + c.tab, c.tab);
    const m = await marks();
    assert.deepEqual([m.shown, m.selected], [[c.tab], [c.tab]], c.tab);
    assert.ok(m.stops.length > 2 && m.stops.every((n) => n === 1), c.tab + ' stops ' + JSON.stringify(m.stops));
    const place = () => js(`const o = document.querySelector('.doc-object-selected');
      return o ? [o.getAttribute('data-position-x-mm'), o.getAttribute('data-position-y-mm'), o.style.left, o.style.top] : null`);
    const before = await place();
    assert.deepEqual(await walkKeys(c.steps), c.steps, c.tab);
    assert.deepEqual(await place(), before, c.tab + ': the selected object stays');
  }
});
