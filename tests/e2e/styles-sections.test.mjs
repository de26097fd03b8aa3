// Styles, heading numbering, page setup, sections and headers and footers in the real application, as a
// student uses them: the Home style tiles and mod+Alt+1/2, the numbering menu and its dialog, the Layout
// tab's orientation, size, margins and section break, the header edited on the page, the page number
// dialog; then Save, reopen from the command line and check that all of it came back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { saveNewProject, launchWithProject } from './support/project-kit.mjs';
import { idle } from './support/paragraph-kit.mjs';

const ED = 'window.TalvoDocumentProfile.editor';

async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
}
const click = async (driver, css) => {
  const el = await waitFor(driver, async () => {
    const found = await driver.findElements({ css });
    for (const e of found) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
};
// Controls drawn on a page sit inside the zoomed page stack, whose boxes WebKit reports unzoomed: the
// pointer goes to the spot the student sees (the reported box scaled by the stack's zoom).
async function clickOnPage(driver, css) {
  const [x, y] = await driver.executeScript(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    return [Math.round((r.x + r.width / 2) * z), Math.round((r.y + r.height / 2) * z)];`, css);
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}
const tab = (driver, name) => click(driver, `.ribbon-tab[data-tab="${name}"]`);
const blocks = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('.doc-page .page-content > [data-doc-block-id]'))
  .map((b) => ({ tag: b.tagName.toLowerCase(), style: b.getAttribute('data-doc-style'), label: b.getAttribute('data-heading-number'),
    text: b.textContent, size: b.style.fontSize }));`);
const pageInfo = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => {
  const r = p.getBoundingClientRect();
  return { section: p.getAttribute('data-section-id'), width: p.style.getPropertyValue('--page-width'), height: p.style.getPropertyValue('--page-height'),
    landscape: r.width > r.height, marginTop: p.style.getPropertyValue('--margin-top'), header: p.querySelector('.page-header').textContent,
    number: p.querySelector('.page-number-field').classList.contains('hidden') ? '' : p.querySelector('.page-number-field').textContent };
});`);

const saveAs = saveNewProject;

test('styles from the tiles and shortcuts, heading numbering and its dialog, kept after save and reopen', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Styles.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().sendKeys('Introduction', Key.ENTER, 'Plain words.', Key.ENTER, 'Methods', Key.ENTER, 'Details').perform();
    await waitFor(driver, async () => (await blocks(driver)).length === 4);
    await idle(driver);

    // Heading 1 from the tile on the first line, then the shortcuts on lines three and four.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await tab(driver, 'home');
    await click(driver, '.style-gallery .style-tile[data-style="heading1"]');
    await waitFor(driver, async () => (await blocks(driver))[0].style === 'heading1');
    await idle(driver);
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('1').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await blocks(driver))[2].style === 'heading1');
    await idle(driver);
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('2').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await blocks(driver))[3].style === 'heading2');
    await idle(driver);
    let list = await blocks(driver);
    assert.deepEqual(list.map((b) => [b.tag, b.style, b.text, b.size]), [
      ['h1', 'heading1', 'Introduction', '20pt'], ['p', null, 'Plain words.', ''], ['h1', 'heading1', 'Methods', '20pt'], ['h2', 'heading2', 'Details', '16pt']]);
    assert.equal(await driver.executeScript('return document.querySelector(".style-tile.style-in-use").getAttribute("data-style")'), 'heading2');

    // Heading numbering from the numbering menu.
    await click(driver, '#numberingButton');
    await click(driver, '[data-list-action="heading-outline"]');
    await waitFor(driver, async () => (await blocks(driver))[3].label === '2.1');
    list = await blocks(driver);
    assert.deepEqual(list.map((b) => b.label), ['1', null, '2', '2.1']);

    // The multilevel dialog: level 1 in upper-case roman numerals.
    await click(driver, '#numberingButton');
    await click(driver, '[data-list-action="define-heading-outline"]');
    await waitFor(driver, () => driver.findElement({ id: 'outlineNumberingDialog' }).isDisplayed());
    const select = await driver.findElement({ id: 'outlineNumberStyle' });
    await select.click();
    await driver.findElement({ css: '#outlineNumberStyle option[value="upper-roman"]' }).click();
    assert.equal(await driver.findElement({ id: 'outlineNumberPreview' }).getText(), 'I');
    await click(driver, '#outlineNumberingApplyButton');
    await waitFor(driver, async () => (await blocks(driver))[3].label === 'II.1');
    assert.deepEqual((await blocks(driver)).map((b) => b.label), ['I', null, 'II', 'II.1']);

    // Undo takes the dialog's change back, redo restores it.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await blocks(driver))[3].label === '2.1');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await blocks(driver))[3].label === 'II.1');
    await idle(driver);

    // Restart Numbering on the second chapter heading: it counts from I again, its subheading follows.
    await clickOnPage(driver, '.doc-page .page-content > h1:nth-of-type(2)');
    await click(driver, '#numberingButton');
    await click(driver, '[data-list-action="restart"]');
    await waitFor(driver, async () => (await blocks(driver))[2].label === 'I');
    assert.deepEqual((await blocks(driver)).map((b) => b.label), ['I', null, 'I', 'I.1']);
    await idle(driver);
    await saveAs(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => (await blocks(driver)).some((b) => b.text === 'Details'));
  try {
    const { driver } = app;
    const list = await blocks(driver);
    assert.deepEqual(list.map((b) => [b.tag, b.style, b.label, b.size]), [
      ['h1', 'heading1', 'I', '20pt'], ['p', null, null, ''], ['h1', 'heading1', 'I', '20pt'], ['h2', 'heading2', 'I.1', '16pt']]);
    const scheme = await driver.executeScript(`const m = ${ED}.getModel(); return { enabled: m.outlineNumbering.enabled, style: m.outlineNumbering.levels[0].numberStyle, normal: m.styles.normal.displayName };`);
    assert.deepEqual(scheme, { enabled: true, style: 'upper-roman', normal: 'Normal' });
  } finally {
    await app.quit();
  }
});

test('page setup, a second section, the header edited on the page and page numbers, kept after save and reopen', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Sections.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().sendKeys('First part.').perform();
    await idle(driver);

    // Layout: landscape A5 with a 30 mm top margin.
    await tab(driver, 'layout');
    await click(driver, '#orientationButton');
    await waitFor(driver, async () => (await pageInfo(driver))[0].landscape);
    await idle(driver);
    await click(driver, '#pageSizeButton');
    await click(driver, '[data-paper-size="A5"]');
    await waitFor(driver, async () => (await pageInfo(driver))[0].width === '793.7px');
    assert.equal(await driver.executeScript('return document.getElementById("pageSizeCaption").textContent'), 'A5');
    await idle(driver);
    await click(driver, '#marginsButton');
    const top = await waitFor(driver, () => driver.findElement({ id: 'marginTop' }));
    await top.clear();
    await top.sendKeys('30');
    await waitFor(driver, async () => (await top.getAttribute('value')) === '30');
    await click(driver, '#marginApplyButton');
    await waitFor(driver, async () => (await pageInfo(driver))[0].marginTop === '113.39px');
    await idle(driver);

    // The header, typed on the page with a page number field from its toolbar; Escape finishes it.
    await tab(driver, 'insert');
    await click(driver, '#headerButton');
    await waitFor(driver, () => driver.executeScript('return document.activeElement && document.activeElement.classList.contains("inline-hf-editing")'));
    await driver.actions().sendKeys('My essay, page ').perform();
    await waitFor(driver, () => driver.executeScript('return document.querySelector(".doc-page .page-header").textContent === "My essay, page "'));
    await clickOnPage(driver, '.inline-hf-actions [data-inline-hf="page"]');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, async () => (await pageInfo(driver))[0].header === 'My essay, page 1');
    // The edit is one undo step.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await pageInfo(driver))[0].header === '');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await pageInfo(driver))[0].header === 'My essay, page 1');

    // A next-page section break at the end, text in it, and the section made portrait A4.
    await clickOnPage(driver, '.doc-page .page-content p');
    await driver.actions().sendKeys(Key.END).perform();
    await tab(driver, 'layout');
    await click(driver, '#sectionBreakButton');
    await click(driver, '#breakSectionButton');
    await waitFor(driver, async () => (await pageInfo(driver)).length === 2);
    await idle(driver);
    await driver.actions().sendKeys('Second part.').perform();
    await idle(driver);
    await click(driver, '#sectionBreakButton');
    await click(driver, '#sectionPropertiesButton');
    await waitFor(driver, () => driver.findElement({ id: 'sectionPropertiesDialog' }).isDisplayed());
    await driver.findElement({ css: '#sectionOrientation option[value="portrait"]' }).click();
    await driver.findElement({ css: '#sectionPageSize option[value="A4"]' }).click();
    await click(driver, '#sectionPropertiesApplyButton');
    await waitFor(driver, async () => (await pageInfo(driver))[1].width === '793.7px' && (await pageInfo(driver))[1].height === '1122.52px');
    await idle(driver);

    // Page numbers from the Insert tab's page number dialog, for the section of the caret; the header
    // already shows the page field, so no second number is drawn.
    await tab(driver, 'insert');
    await click(driver, '#pageNumberButton');
    await waitFor(driver, () => driver.findElement({ id: 'headerFooterDialog' }).isDisplayed());
    await driver.findElement({ id: 'pageNumberEnabled' }).click();
    await click(driver, '#headerFooterApplyButton');
    await waitFor(driver, async () => !(await driver.findElement({ id: 'headerFooterDialog' }).isDisplayed()));
    const numbering = await driver.executeScript(`return ${ED}.getModel().sections.map((s) => s.pageNumber.enabled);`);
    assert.deepEqual(numbering, [false, true]);
    let pages = await pageInfo(driver);
    assert.deepEqual(pages.map((p) => [p.width, p.height, p.landscape, p.header, p.number]), [
      ['793.7px', '559.37px', true, 'My essay, page 1', ''],
      ['793.7px', '1122.52px', false, 'My essay, page 2', '']]);
    assert.notEqual(pages[0].section, pages[1].section);
    await idle(driver);
    await saveAs(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => (await pageInfo(driver)).length === 2);
  try {
    const { driver } = app;
    const pages = await pageInfo(driver);
    assert.deepEqual(pages.map((p) => [p.width, p.height, p.marginTop, p.header, p.number]), [
      ['793.7px', '559.37px', '113.39px', 'My essay, page 1', ''],
      ['793.7px', '1122.52px', '113.39px', 'My essay, page 2', '']]);
    const text = await driver.executeScript('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent)');
    assert.deepEqual(text, ['First part.', 'Second part.']);
  } finally {
    await app.quit();
  }
});

test('heading numbers stay right after deleting a heading deep in a long document', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    // The fixture: 40 numbered chapters, each a heading and enough text for about two pages.
    const filler = 'A sentence of a long thesis that fills the page with ordinary words. '.repeat(24);
    const body = Array.from({ length: 40 }, (_, i) => `<h1 data-doc-style="heading1" data-doc-block-id="h${i + 1}">Chapter ${i + 1}</h1>`
      + `<p data-doc-block-id="a${i + 1}">${filler}</p><p data-doc-block-id="b${i + 1}">${filler}</p><p data-doc-block-id="c${i + 1}">${filler}</p>`).join('');
    await driver.executeScript(`const e = ${ED}; e.state.model.html = arguments[0];
      e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));`, body);
    const pageCount = await driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length');
    assert.ok(pageCount >= 60, `the fixture fills ${pageCount} pages`);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await tab(driver, 'home');
    await click(driver, '#numberingButton');
    await click(driver, '[data-list-action="heading-outline"]');
    await waitFor(driver, () => driver.executeScript('return document.querySelector(\'[data-doc-block-id="h1"]\').getAttribute("data-heading-number") === "1"'));

    // Chapter 20 is about halfway: bring it into view, put the caret in it and delete the heading line.
    await driver.executeScript(`${ED}.runtime.findPageByBlockId('h20').scrollIntoView({ block: 'start' });`);
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(\'[data-doc-block-id="h20"]\')'));
    await driver.executeScript('document.querySelector(\'[data-doc-block-id="h20"]\').scrollIntoView({ block: "center" });');
    await new Promise((r) => setTimeout(r, 400));
    await clickOnPage(driver, '[data-doc-block-id="h20"]');
    await driver.actions().sendKeys(Key.HOME).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).sendKeys(Key.BACK_SPACE).perform();
    await waitFor(driver, () => driver.executeScript('const h = document.querySelector(\'[data-doc-block-id="h20"]\'); return !h || !h.textContent;'));
    await driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await idle(driver);
    await waitFor(driver, () => driver.executeScript(`return !${ED}.serializeHtml().includes('Chapter 20<');`));
    // Every remaining chapter is numbered in order, those on pages far away included.
    const labels = await driver.executeScript(`const m = ${ED}.styles().lastHeadingNumbers();
      return Array.from({ length: 40 }, (_, i) => m.get('h' + (i + 1)) || null);`);
    const expected = Array.from({ length: 40 }, (_, i) => (i < 19 ? String(i + 1) : i === 19 ? null : String(i)));
    assert.deepEqual(labels, expected);
    // The last chapter, brought into view (its page restored from virtualisation), shows its new label.
    await driver.executeScript('document.querySelector("#pageStack > .doc-page:last-child").scrollIntoView();');
    await waitFor(driver, () => driver.executeScript('const h = document.querySelector(\'[data-doc-block-id="h40"]\'); return !!h && h.getAttribute("data-heading-number") === "39";'));
  } finally {
    await app.quit();
  }
});

test('the styles dialog restyles Normal and a new custom style, kept in the saved model', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().sendKeys('Body words.').perform();
    await idle(driver);
    await tab(driver, 'home');
    await click(driver, '.style-gallery .style-tile[data-style="normal"]');
    await idle(driver);
    // Normal at 14 pt, centred, from the Manage Styles dialog.
    await click(driver, '#manageStylesButton');
    await waitFor(driver, () => driver.findElement({ id: 'stylesDialog' }).isDisplayed());
    const size = await driver.findElement({ id: 'styleFontSize' });
    await size.clear();
    await size.sendKeys('14');
    await driver.findElement({ css: '#styleAlignment option[value="center"]' }).click();
    await waitFor(driver, () => driver.executeScript('return document.querySelector("#writeStylePreview p").style.fontSize === "14pt"'));
    // A new paragraph style, based on Normal; basing Normal on it is refused.
    await click(driver, '#styleNewButton');
    const name = await driver.findElement({ id: 'styleNameInput' });
    assert.equal(await name.getAttribute('value'), 'Custom style 9');
    await name.clear();
    await name.sendKeys('Quote block');
    // Keys arrive asynchronously: Apply once the whole name is in the field.
    await waitFor(driver, async () => (await name.getAttribute('value')) === 'Quote block');
    await click(driver, '#stylesApplyButton');
    await waitFor(driver, async () => !(await driver.findElement({ id: 'stylesDialog' }).isDisplayed()));
    const result = await driver.executeScript(`const m = ${ED}.getModel();
      const p = document.querySelector('.doc-page .page-content p');
      const custom = Object.entries(m.styles).find(([, s]) => s.displayName === 'Quote block');
      return { size: p.style.fontSize, align: p.style.textAlign, normal: [m.styles.normal.fontSize, m.styles.normal.alignment],
        custom: custom && [custom[1].basedOn, custom[1].type], label: ${ED}.history.entries().slice(-1)[0].label };`);
    assert.deepEqual(result, { size: '14pt', align: 'center', normal: [14, 'center'], custom: ['normal', 'paragraph'], label: 'Styles changed' });
    // The new style is offered in the More styles menu.
    await click(driver, '#moreStylesButton');
    const names = await driver.executeScript('return Array.from(document.querySelectorAll("#moreStylesMenu .style-tile strong")).map((s) => s.textContent)');
    assert.ok(names.includes('Quote block'), JSON.stringify(names));
  } finally {
    await app.quit();
  }
});
