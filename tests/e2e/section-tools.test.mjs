// Layout > Columns on a selection and Insert > Field in the real application, done with the ribbon as a
// student does: the selected words get their own two-column section between continuous breaks, fields
// show the page number, page count and title, Section Properties draws a line between columns and a
// character style from the style gallery formats the selected words; all are kept in the saved file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { openProject, saveNewProject } from './support/project-kit.mjs';
import { savedDocument } from './support/save-kit.mjs';
import { clickOnPage } from './support/reference-kit.mjs';
import { chooseOption } from './support/paragraph-kit.mjs';
import { filler, kit } from './support/typing-kit.mjs';
import { ED, click, idle, keys, newDocument, newDocumentWith, openDialog, pick, shifted, tab, toast } from './support/section-kit.mjs';

let app;
before(async () => {
  app = await openApp();
  await waitFor(app.driver, () => app.driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => { await app?.quit(); });

// The body as the student sees it: text blocks and section breaks, in order.
const body = (driver) => driver.executeScript(`const seen = new Set(); const out = [];
  for (const b of document.querySelectorAll('#pageStack .page-content [data-doc-block-id]:not([data-doc-generated])')) {
    const id = b.getAttribute('data-doc-block-id');
    if (seen.has(id) || !b.parentElement.matches('.page-content,[data-doc-generated]')) continue;
    seen.add(id);
    out.push(b.matches('hr.section-break') ? '|' + b.getAttribute('data-section-break-type') : b.textContent.replace(/\\u200b/g, '').replace(/\\u00a0/g, ' '));
  }
  return out;`);
const sectionsOf = (driver) => driver.executeScript(`return ${ED}.getModel().sections.map((s) => ({ start: s.startType, columns: s.page.columns }))`);

// What follows the column section: the page count, the next paragraph's text and page, whether it starts
// within a line below the columns, and how many lines high the columns are.
const belowColumns = (driver) => driver.executeScript(`const f = document.querySelector('#pageStack .doc-section-flow-fragment');
  let p = f && f.nextElementSibling;
  while (p && p.matches('hr')) p = p.nextElementSibling;
  if (!p) return null;
  const line = parseFloat(getComputedStyle(f.querySelector('p')).lineHeight);
  const gap = p.getBoundingClientRect().top - f.getBoundingClientRect().bottom;
  return { pages: document.querySelectorAll('#pageStack > .doc-page').length, text: p.textContent.replace(/\\u00a0/g, ' '), page: p.closest('.doc-page').getAttribute('data-page'),
    below: gap >= -0.5 && gap < line, lines: Math.round(f.getBoundingClientRect().height / line) };`);

async function clearBody(driver) {
  await clickOnPage(driver, '.doc-page .page-content > *', 'start');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
  await keys(driver, Key.DELETE);
  await idle(driver);
}

test('Layout > Columns puts the selected words in their own two-column section, kept after save and reopen', async () => {
  const { driver } = app;
  await clearBody(driver);
  await keys(driver, 'Alpha beta gamma.');
  await idle(driver);

  // Nothing selected: the columns menu asks for a selection and changes nothing.
  await tab(driver, 'layout');
  await pick(driver, '#columnsButton', '#columnsMenu [data-columns="2"]');
  await waitFor(driver, async () => (await toast(driver)) === 'Select text first.');
  assert.deepEqual(await sectionsOf(driver), [{ start: 'next-page', columns: 1 }]);

  // "beta" selected with the keyboard.
  await clickOnPage(driver, '.doc-page .page-content p', 'start');
  await keys(driver, Key.HOME);
  for (let i = 0; i < 6; i += 1) await keys(driver, Key.ARROW_RIGHT);
  await shifted(driver, Key.ARROW_RIGHT, 4);
  await pick(driver, '#columnsButton', '#columnsMenu [data-columns="2"]');
  await waitFor(driver, async () => (await sectionsOf(driver)).length === 3);
  await idle(driver);
  assert.equal(await toast(driver), 'Columns updated.');
  assert.deepEqual(await sectionsOf(driver), [
    { start: 'next-page', columns: 1 }, { start: 'continuous', columns: 2 }, { start: 'continuous', columns: 1 }
  ]);
  assert.deepEqual(await body(driver), ['Alpha ', '|continuous', 'beta', '|continuous', ' gamma.']);
  // The selected words flow in two columns right below the text before them, on the same page.
  const flow = () => driver.executeScript(`const f = document.querySelector('#pageStack .doc-section-flow-fragment');
    return f ? [f.closest('.doc-page').getAttribute('data-page'), f.getAttribute('data-column-count'), f.textContent] : null;`);
  assert.deepEqual(await flow(), ['1', '2', 'beta']);
  // The columns are one line high and the text after them goes on right below, on the same page.
  assert.deepEqual(await belowColumns(driver), { pages: 1, text: ' gamma.', page: '1', below: true, lines: 1 });
  // The caret stands at the start of the selected words; typing goes there.
  await keys(driver, 'X');
  await idle(driver);
  assert.deepEqual(await body(driver), ['Alpha ', '|continuous', 'Xbeta', '|continuous', ' gamma.']);
  // One step back undoes the typing, the next the columns.
  await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await idle(driver);
  assert.deepEqual(await body(driver), ['Alpha ', '|continuous', 'beta', '|continuous', ' gamma.']);

  const file = path.join(app.home, 'Columns.twrite');
  await saveNewProject(driver, app.home, file);
  const saved = savedDocument(file);
  assert.deepEqual(saved.sections.map((s) => [s.startType, s.page.columns]), [['next-page', 1], ['continuous', 2], ['continuous', 1]]);
  await newDocument(driver);
  await openProject(driver, app.home, file, 'gamma');
  await idle(driver);
  assert.deepEqual(await sectionsOf(driver), [
    { start: 'next-page', columns: 1 }, { start: 'continuous', columns: 2 }, { start: 'continuous', columns: 1 }
  ]);
  assert.deepEqual(await body(driver), ['Alpha ', '|continuous', 'beta', '|continuous', ' gamma.']);
  assert.deepEqual(await flow(), ['1', '2', 'beta']);
  assert.deepEqual(await belowColumns(driver), { pages: 1, text: ' gamma.', page: '1', below: true, lines: 1 });
});

test('columns over several lines are even, and the paragraph after them follows right below', async () => {
  const { driver } = app;
  await newDocument(driver);
  await clickOnPage(driver, '.doc-page .page-content p', 'start');
  const words = Array.from({ length: 36 }, (_, i) => 'word' + i).join(' ');
  await keys(driver, 'Before.', Key.ENTER, words, Key.ENTER, 'After.');
  await idle(driver);
  // From the end of the long paragraph back over its last lines, with the keyboard.
  await keys(driver, Key.ARROW_UP, Key.END, Key.ARROW_LEFT, Key.ARROW_LEFT);
  await shifted(driver, Key.ARROW_UP, 2);
  await tab(driver, 'layout');
  await pick(driver, '#columnsButton', '#columnsMenu [data-columns="2"]');
  await waitFor(driver, async () => (await sectionsOf(driver)).length === 3);
  await idle(driver);
  const columns = () => driver.executeScript(`const f = document.querySelector('#pageStack .doc-section-flow-fragment');
    const line = parseFloat(getComputedStyle(f.querySelector('p')).lineHeight);
    const cols = Array.from(f.querySelectorAll('.doc-section-flow-column'));
    const used = cols.map((c) => {
      const last = c.lastElementChild; return last ? last.getBoundingClientRect().bottom - c.getBoundingClientRect().top : 0; });
    return { count: used.length, filled: used.every((u) => u > 0), even: Math.abs(used[0] - used[1]) <= line + 1,
      fitted: f.getBoundingClientRect().height - Math.max(...used) < line + 1, clipped: cols.some((c) => c.scrollHeight > c.clientHeight + 1) };`);
  const balanced = { count: 2, filled: true, even: true, fitted: true, clipped: false };
  assert.deepEqual(await columns(), balanced);
  // Words typed at the end of the second column: nothing is hidden, the columns even out again.
  await clickOnPage(driver, '.doc-section-flow-column:last-child p', 'end');
  await keys(driver, Key.END, ' more words typed here');
  await idle(driver);
  assert.deepEqual(await columns(), balanced);
  const inColumns = await driver.executeScript(`return document.querySelector('#pageStack .doc-section-flow-fragment').textContent.replace(/\\u00a0/g, ' ')`);
  assert.match(inColumns, /^17 word18 .* word34 word\s*more words typed here$/);
  const placed = await belowColumns(driver);
  assert.deepEqual([placed.pages, placed.text, placed.page, placed.below], [1, '35', '1', true]);
  assert.deepEqual((await body(driver)).slice(-2), ['35', 'After.']);
  assert.ok(placed.lines >= 2, 'the columns hold ' + placed.lines + ' lines');
});

test('columns running on to the next page end there balanced, with the text after them below', async () => {
  const { driver } = app;
  await newDocument(driver);
  // A long list of short paragraphs, put in as the document's opened state.
  await kit(app).load('<p data-doc-block-id="b0">Before.</p>' + filler(110) + '<p data-doc-block-id="a0">After.</p>');
  await idle(driver);
  // From the first short paragraph to the end of the last one, with the keyboard.
  await clickOnPage(driver, '[data-doc-block-id="f0"]', 'start');
  await keys(driver, Key.HOME);
  await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  await shifted(driver, Key.ARROW_LEFT, 7);
  await tab(driver, 'layout');
  await pick(driver, '#columnsButton', '#columnsMenu [data-columns="2"]');
  await waitFor(driver, async () => (await sectionsOf(driver)).length === 3);
  await idle(driver);
  const look = await driver.executeScript(`const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
    const last = pages[pages.length - 1]; const f = last.querySelector('.doc-section-flow-fragment');
    const after = Array.from(last.querySelectorAll('.page-content > p')).find((p) => p.textContent === 'After.');
    if (!f || !after) return { pages: pages.length };
    const line = parseFloat(getComputedStyle(f.querySelector('p')).lineHeight);
    const used = Array.from(f.querySelectorAll('.doc-section-flow-column')).map((c) => c.lastElementChild.getBoundingClientRect().bottom - c.getBoundingClientRect().top);
    return { pages: pages.length, even: Math.abs(used[0] - used[1]) <= line * 2 + 1, top: Math.abs(f.getBoundingClientRect().top - last.querySelector('.page-content').getBoundingClientRect().top) < 1,
      below: after.getBoundingClientRect().top - f.getBoundingClientRect().bottom < line * 2 + 1 };`);
  assert.deepEqual(look, { pages: 2, even: true, top: true, below: true });
  const text = await body(driver);
  assert.deepEqual([text.length, ...text.slice(0, 3), ...text.slice(-5)], [114, 'Before.', '|continuous', 'f0 line', 'f107 line', 'f108 line', 'f109 line', '|continuous', 'After.']);
});

test('a two-column section begun on a new page and ending there has the one-column text after it right below', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'Intro.');
  await keys(driver, Key.END);
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#breakSectionButton');
  await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 2'));
  await idle(driver);
  await keys(driver, 'Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau.');
  await idle(driver);
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await waitFor(driver, () => driver.executeScript('return !document.getElementById("sectionPropertiesDialog").classList.contains("hidden")'));
  await chooseOption(driver, '#sectionColumns', '2');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  // A continuous break after the text, the new section made one column, and a paragraph typed in it.
  await keys(driver, Key.END);
  await pick(driver, '#sectionBreakButton', '#breakSectionContinuousButton');
  await waitFor(driver, async () => (await sectionsOf(driver)).length === 3);
  await idle(driver);
  await keys(driver, 'After.');
  await idle(driver);
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await waitFor(driver, () => driver.executeScript('return !document.getElementById("sectionPropertiesDialog").classList.contains("hidden")'));
  await chooseOption(driver, '#sectionColumns', '1');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  assert.deepEqual(await sectionsOf(driver), [{ start: 'next-page', columns: 1 }, { start: 'next-page', columns: 2 }, { start: 'continuous', columns: 1 }]);
  const placed = await belowColumns(driver);
  assert.deepEqual(placed && [placed.pages, placed.text, placed.page, placed.below], [2, 'After.', '2', true], JSON.stringify(placed));
  assert.deepEqual(await body(driver), ['Intro.', '|next-page', 'Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau.', '|continuous', 'After.']);
});

test('Insert > Field puts the page number, page count and title in the text, kept after save and reopen', async () => {
  const { driver } = app;
  await newDocument(driver);
  await clickOnPage(driver, '.doc-page .page-content p', 'start');
  await keys(driver, 'Page ');
  await tab(driver, 'insert');
  await pick(driver, '#insertFieldButton', '#insertFieldMenu [data-insert-field="page"]');
  await idle(driver);
  await keys(driver, ' of ');
  await pick(driver, '#insertFieldButton', '#insertFieldMenu [data-insert-field="num-pages"]');
  await idle(driver);
  await keys(driver, Key.ENTER);
  await pick(driver, '#insertFieldButton', '#insertFieldMenu [data-insert-field="title"]');
  await idle(driver);
  assert.deepEqual(await body(driver), ['Page 1 of 1', 'Untitled document']);
  const fields = await driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .page-content .doc-field'))
    .map((f) => [f.getAttribute('data-field'), f.getAttribute('contenteditable'), f.getAttribute('title')])`);
  assert.deepEqual(fields, [['page', 'false', 'Page number'], ['num-pages', 'false', 'Number of pages'], ['title', 'false', 'Document title']]);

  // A page break: the page count follows once the fields are updated, each page its own number.
  await keys(driver, Key.ENTER, 'Second page ');
  await pick(driver, '#insertFieldButton', '#insertFieldMenu [data-insert-field="page"]');
  await idle(driver);
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#breakPageButton');
  await idle(driver);
  await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 2'));
  await tab(driver, 'references');
  await click(driver, '#updateFieldsButton');
  await idle(driver);
  const perPage = () => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelectorAll('.page-content .doc-field')).map((f) => f.getAttribute('data-field') + '=' + f.textContent))`);
  assert.deepEqual(await perPage(), [[], ['page=2', 'num-pages=2', 'title=Untitled document', 'page=2']]);

  const file = path.join(app.home, 'Fields.twrite');
  await saveNewProject(driver, app.home, file);
  // Saved, the untitled document goes by its project's name, also in its title field.
  await waitFor(driver, async () => JSON.stringify(await perPage()) === JSON.stringify([[], ['page=2', 'num-pages=2', 'title=Fields', 'page=2']]));
  const html = String(savedDocument(file).html || '');
  assert.equal((html.match(/data-field="page"/g) || []).length, 2);
  assert.match(html, /data-field="num-pages"/);
  // File > Export > OpenDocument Text: the title field is a title field holding that name, as is the meta title.
  const odt = path.join(app.home, 'Fields.odt');
  answerPanels(app.home, [odt]);
  await tab(driver, 'file');
  await pick(driver, '#fileExportButton', '[data-export-doc="odt"]');
  await waitFor(driver, () => fs.existsSync(odt) && fs.statSync(odt).size > 0, { timeout: 30000 });
  await waitFor(driver, async () => (await toast(driver)) === 'Export complete.', { timeout: 30000 });
  const parts = JSON.parse(execFileSync('python3', ['-c', `import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([z.read('content.xml').decode(), z.read('meta.xml').decode()]))`, odt], { encoding: 'utf8' }));
  assert.deepEqual(parts[0].match(/<text:title>[^<]*<\/text:title>/g), ['<text:title>Fields</text:title>']);
  assert.match(parts[1], /<dc:title>Fields<\/dc:title>/);
  await newDocument(driver);
  await openProject(driver, app.home, file, 'Second page');
  await idle(driver);
  assert.deepEqual(await perPage(), [[], ['page=2', 'num-pages=2', 'title=Fields', 'page=2']]);
});

// Each page as the student sees it: orientation, columns, header text and the page number shown.
const pageLook = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => {
  const r = p.getBoundingClientRect(); const n = p.querySelector('.page-number-field');
  return [r.width > r.height ? 'landscape' : 'portrait', p.style.getPropertyValue('--column-count').trim(), p.querySelector('.page-header').textContent,
    n.classList.contains('hidden') ? '' : n.textContent]; });`);

test('three sections with their own setup: own header, numbers restarting at i, then continuing', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'One');
  // Section 1's header typed in the Header & Footer dialog.
  await tab(driver, 'insert');
  await openDialog(driver, '#pageNumberButton', 'headerFooterDialog');
  await click(driver, '#headerHtmlEditor');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('Head A').perform();
  await click(driver, '#headerFooterApplyButton');
  await waitFor(driver, async () => (await pageLook(driver))[0][2] === 'Head A');
  await idle(driver);

  // Section 2 on a new page: landscape, numbering restarted in lower-case roman, its own header.
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#breakSectionButton');
  await waitFor(driver, async () => (await pageLook(driver)).length === 2);
  await idle(driver);
  await keys(driver, 'Two');
  await idle(driver);
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await waitFor(driver, () => driver.findElement({ id: 'sectionPropertiesDialog' }).isDisplayed());
  await chooseOption(driver, '#sectionOrientation', 'landscape');
  await click(driver, '#sectionRestartNumbering');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  await tab(driver, 'insert');
  await openDialog(driver, '#pageNumberButton', 'headerFooterDialog');
  await click(driver, '#pageNumberEnabled');
  await chooseOption(driver, '#pageNumberFormat', 'lower-roman');
  await click(driver, '#headerLinkPrevious');
  await waitFor(driver, () => driver.executeScript('return document.getElementById("headerHtmlEditor").getAttribute("contenteditable") === "true"'));
  await click(driver, '#headerHtmlEditor');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('Head B').perform();
  await click(driver, '#headerFooterApplyButton');
  await idle(driver);

  // Section 3: two columns, its header linked to section 2's and the numbers going on.
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#breakSectionButton');
  await waitFor(driver, async () => (await pageLook(driver)).length === 3);
  await idle(driver);
  await keys(driver, 'Three');
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await waitFor(driver, () => driver.findElement({ id: 'sectionPropertiesDialog' }).isDisplayed());
  await chooseOption(driver, '#sectionOrientation', 'portrait');
  await chooseOption(driver, '#sectionColumns', '2');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  const expected = [['portrait', 'auto', 'Head A', ''], ['landscape', 'auto', 'Head B', 'i'], ['portrait', '2', 'Head B', 'ii']];
  assert.deepEqual(await pageLook(driver), expected);
  // Typing on the first page lays the document out again: every page keeps its header and number.
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys('Page ').perform();
  await idle(driver);
  assert.deepEqual(await pageLook(driver), expected);
  assert.deepEqual(await body(driver), ['Page One', '|next-page', 'Two', '|next-page', 'Three']);

  const file = path.join(app.home, 'Three.twrite');
  await saveNewProject(driver, app.home, file);
  const saved = savedDocument(file).sections;
  assert.deepEqual(saved.map((s) => [s.page.orientation, s.page.columns, s.header.linkToPrevious, s.pageNumber.enabled, s.pageNumber.format, s.pageNumber.restartAt]), [
    ['portrait', 1, false, false, 'decimal', null], ['landscape', 1, false, true, 'lower-roman', 1], ['portrait', 2, true, true, 'lower-roman', null]]);
});

test('Section Properties draws a line between two columns, kept in the saved file', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'Two columns with a line.');
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await waitFor(driver, () => driver.executeScript('return !document.getElementById("sectionPropertiesDialog").classList.contains("hidden")'));
  await chooseOption(driver, '#sectionColumns', '2');
  await click(driver, '#sectionColumnSeparator');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  // A4 with 25.4 mm margins and an 8 mm gap: the line stands in the middle of the gap, 79.6 mm into the body.
  const lines = () => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-column-separator-layer .doc-column-separator-line'))
    .map((l) => [l.closest('.doc-page').getAttribute('data-page'), Math.round(parseFloat(l.style.left)), l.style.borderLeftStyle])`);
  assert.deepEqual(await lines(), [['1', 301, 'solid']]);
  const file = path.join(app.home, 'Line.twrite');
  await saveNewProject(driver, app.home, file);
  const page = savedDocument(file).sections[0].page;
  assert.deepEqual([page.columns, page.columnSeparator.enabled], [2, true]);
  // Switched off again: the line goes.
  await pick(driver, '#sectionBreakButton', '#sectionPropertiesButton');
  await click(driver, '#sectionColumnSeparator');
  await click(driver, '#sectionPropertiesApplyButton');
  await idle(driver);
  assert.deepEqual(await lines(), []);
});

test('a character style from the style gallery formats only the selected words, kept in the saved file', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'One two three');
  await keys(driver, Key.HOME);
  for (let i = 0; i < 4; i += 1) await keys(driver, Key.ARROW_RIGHT);
  await shifted(driver, Key.ARROW_RIGHT, 3);
  await tab(driver, 'home');
  await pick(driver, '#moreStylesButton', '#moreStylesMenu [data-style="strong"]');
  await idle(driver);
  const spans = () => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .page-content [data-doc-character-style]'))
    .map((s) => [s.getAttribute('data-doc-character-style'), s.textContent, getComputedStyle(s).fontWeight])`);
  assert.deepEqual(await spans(), [['strong', 'two', '700']]);
  assert.deepEqual(await body(driver), ['One two three']);
  const file = path.join(app.home, 'Strong.twrite');
  await saveNewProject(driver, app.home, file);
  assert.match(String(savedDocument(file).html), /<span[^>]*data-doc-character-style="strong"[^>]*>two<\/span>/);
  // Undo takes the style off again.
  await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await idle(driver);
  assert.deepEqual(await spans(), []);
});
