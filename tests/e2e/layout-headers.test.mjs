// The Layout tab's paragraph fields and the Header & Footer dialog in the real application, as a student
// uses them: indents and spacing typed into the ribbon for the selected paragraphs, a picture put into
// the header, first-page and odd/even headers with a running heading; all kept in the saved file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { fillOwnerDialog, openProject, saveNewProject, writeProject } from './support/project-kit.mjs';
import { savedDocument } from './support/save-kit.mjs';
import { clickOnPage } from './support/reference-kit.mjs';
import { png } from './support/png.mjs';
import { ED, click, idle, keys, newDocument, newDocumentWith, openDialog, pick, shifted, tab } from './support/section-kit.mjs';

let app;
before(async () => {
  app = await openApp();
  await waitFor(app.driver, () => app.driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => { await app?.quit(); });

// The margins the student set on each paragraph, and the Layout tab's four fields.
const paragraphMetrics = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .page-content > p'))
  .map((p) => [p.textContent, p.style.marginLeft, p.style.marginRight, p.style.marginTop, p.style.marginBottom]);`);
const layoutFields = (driver) => driver.executeScript(`return ['indentLeftInput', 'indentRightInput', 'spacingBeforeInput', 'spacingAfterInput']
  .map((id) => document.getElementById(id).value);`);
// A number typed into a Layout field as a student does: click, select what is there, type.
async function typeField(driver, id, value, ...end) {
  await click(driver, '#' + id);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(value, ...end).perform();
}

test('the Layout tab sets indents and spacing of the selected paragraphs, one undo step each, and follows the caret', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'Alpha one.');
  await keys(driver, Key.ENTER, 'Beta two.', Key.ENTER, 'Gamma three.');
  await idle(driver);
  await tab(driver, 'layout');
  // The first two paragraphs selected by keys: the left indent typed, taken on Enter.
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
  await shifted(driver, Key.ARROW_DOWN, 1);
  await typeField(driver, 'indentLeftInput', '12', Key.ENTER);
  await waitFor(driver, async () => (await paragraphMetrics(driver))[1][1] === '12mm');
  await idle(driver);
  assert.deepEqual((await paragraphMetrics(driver)).map((p) => p[1]), ['12mm', '12mm', '']);
  assert.equal(await driver.executeScript(`return ${ED}.history.entries()[${ED}.history.index].label`), 'Paragraph changed',
    JSON.stringify(await driver.executeScript(`return [${ED}.history.index, ${ED}.history.entries().map((e) => e.label)]`)));
  // Enter gave the keyboard back to the page: Ctrl+Z takes the whole change back in one step, Ctrl+Y redoes it.
  await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await waitFor(driver, async () => (await paragraphMetrics(driver)).every((p) => !p[1] || p[1] === '0mm'));
  await driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
  await waitFor(driver, async () => (await paragraphMetrics(driver))[1][1] === '12mm');
  await idle(driver);

  // The caret in the last paragraph: the fields show its values; spacing before typed and left with Tab,
  // spacing after and the right indent with Enter.
  await clickOnPage(driver, '#pageStack .page-content > p:nth-of-type(3)', 'end');
  await waitFor(driver, async () => (await layoutFields(driver))[0] === '0');
  await typeField(driver, 'spacingBeforeInput', '6', Key.TAB);
  await waitFor(driver, async () => (await paragraphMetrics(driver))[2][3] === '6mm');
  await idle(driver);
  await typeField(driver, 'spacingAfterInput', '4.5', Key.ENTER);
  await waitFor(driver, async () => (await paragraphMetrics(driver))[2][4] === '4.5mm');
  await idle(driver);
  await typeField(driver, 'indentRightInput', '20', Key.ENTER);
  await waitFor(driver, async () => (await paragraphMetrics(driver))[2][2] === '20mm');
  await idle(driver);
  assert.deepEqual(await layoutFields(driver), ['0', '20', '6', '4.5']);
  // Back in the first paragraph, the fields follow the caret.
  await clickOnPage(driver, '#pageStack .page-content > p:nth-of-type(1)', 'end');
  await waitFor(driver, async () => (await layoutFields(driver))[0] === '12');
  // Typing goes on in the page after Enter in a field.
  await keys(driver, ' More.');
  await idle(driver);
  assert.deepEqual(await paragraphMetrics(driver), [
    ['Alpha one. More.', '12mm', '', '', ''], ['Beta two.', '12mm', '', '', ''], ['Gamma three.', '', '20mm', '6mm', '4.5mm']]);
  const file = path.join(app.home, 'Indents.twrite');
  await saveNewProject(driver, app.home, file);
  const html = String(savedDocument(file).html);
  assert.match(html, /<p[^>]*style="[^"]*margin-left: 12mm[^"]*"[^>]*>Beta two\.<\/p>/);
  assert.match(html, /<p[^>]*style="[^"]*margin-right: 20mm[^"]*"[^>]*>Gamma three\.<\/p>/);

  // In a narrow window the fields fold into the Layout tab's More menu, and work from there.
  const rect = await driver.manage().window().getRect();
  try {
    await driver.manage().window().setRect({ width: 750, height: rect.height });
    await waitFor(driver, () => driver.executeScript('const h = document.querySelector(".ribbon-panel.active .qiv-ribbon-overflow"); return !!h && !h.hidden && !!h.querySelector("#indentLeftInput");'));
    await click(driver, '.ribbon-panel.active .qiv-ribbon-more');
    await waitFor(driver, async () => (await driver.findElement({ id: 'indentLeftInput' })).isDisplayed());
    assert.equal(await driver.findElement({ id: 'indentLeftInput' }).getAttribute('value'), '12');
    await typeField(driver, 'indentLeftInput', '5', Key.ENTER);
    await waitFor(driver, async () => (await paragraphMetrics(driver))[0][1] === '5mm');
    await idle(driver);
  } finally {
    await driver.manage().window().setRect(rect);
  }
});

test('a picture from the Header & Footer dialog goes into the header on every page, kept in the saved file', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'Report');
  const image = path.join(app.home, 'crest.png');
  fs.writeFileSync(image, png(300, 300));
  await tab(driver, 'insert');
  await openDialog(driver, '#pageNumberButton', 'headerFooterDialog');
  await click(driver, '#headerHtmlEditor');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('School ').perform();
  answerPanels(app.home, [image]);
  await click(driver, '#headerFooterDialog [data-hf-insert="image"]');
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector("#headerHtmlEditor img.hf-inline-image")'), { timeout: 15000 });
  await keys(driver, ' crest');
  await click(driver, '#headerFooterApplyButton');
  const headers = () => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack > .doc-page .page-header')).map((h) => {
    const img = h.querySelector('img'); const r = img && img.getBoundingClientRect(); const page = h.closest('.doc-page').getBoundingClientRect();
    return [h.textContent.replace(/\\u00a0/g, ' '), img ? [img.className, img.getAttribute('alt'), /^data:image\\/png;base64,/.test(img.src), Math.round(r.height / page.height * 297)] : null]; });`);
  await waitFor(driver, async () => !!(await headers())[0][1]);
  // A 300 px square picture stays within the header's band (12 mm high on A4).
  assert.deepEqual(await headers(), [['School  crest', ['hf-inline-image', '', true, 12]]]);
  await idle(driver);
  // A second page shows it too.
  await keys(driver, Key.END);
  await tab(driver, 'layout');
  await pick(driver, '#sectionBreakButton', '#breakPageButton');
  await waitFor(driver, async () => (await headers()).length === 2);
  await idle(driver);
  assert.deepEqual((await headers())[1], ['School  crest', ['hf-inline-image', '', true, 12]]);
  const file = path.join(app.home, 'Crest.twrite');
  await saveNewProject(driver, app.home, file);
  assert.match(String(savedDocument(file).sections[0].header.html), /<img class="hf-inline-image" alt="" src="data:image\/png;base64,|<img[^>]*class="hf-inline-image"/);
  // Undo takes the header change back.
  await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await waitFor(driver, async () => (await headers()).every((h) => !h[1]));
});

test('a different first page and odd and even headers, the odd one with a running heading of the page', async () => {
  const { driver } = app;
  await newDocumentWith(driver, 'Chapter One');
  await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('1').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
  await idle(driver);
  await keys(driver, Key.END, Key.ENTER, 'Text one.');
  await idle(driver);
  // Enter after the heading gave a Normal paragraph.
  assert.deepEqual(await driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .page-content > *')).map((b) => [b.tagName, b.getAttribute('data-doc-style'), b.textContent])`),
    [['H1', 'heading1', 'Chapter One'], ['P', null, 'Text one.']]);
  await tab(driver, 'layout');
  for (const words of ['Text two.', 'Text three.']) {
    await pick(driver, '#sectionBreakButton', '#breakPageButton');
    await idle(driver);
    await keys(driver, words);
  }
  await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 3'));
  await idle(driver);
  await tab(driver, 'insert');
  await openDialog(driver, '#pageNumberButton', 'headerFooterDialog');
  await click(driver, '#differentFirstPage');
  await click(driver, '#differentOddEvenPages');
  await click(driver, '#headerHtmlEditor');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys('Odd: ').perform();
  await click(driver, '#headerFooterDialog [data-hf-field="heading-1"]');
  await click(driver, '#headerFirstHtmlEditor');
  await keys(driver, 'Cover');
  await click(driver, '#headerEvenHtmlEditor');
  await keys(driver, 'Even');
  await click(driver, '#headerFooterApplyButton');
  await idle(driver);
  const headers = () => driver.executeScript('return Array.from(document.querySelectorAll("#pageStack > .doc-page .page-header")).map((h) => h.textContent.replace(/\\u200b/g, "").replace(/\\u00a0/g, " "))');
  await waitFor(driver, async () => (await headers())[2] === 'Odd: Chapter One').catch(() => {});
  assert.deepEqual(await headers(), ['Cover', 'Even', 'Odd: Chapter One']);
  const file = path.join(app.home, 'Variants.twrite');
  await saveNewProject(driver, app.home, file);
  const header = savedDocument(file).sections[0].header;
  assert.deepEqual([header.differentFirstPage, header.differentOddEven, /Cover/.test(header.firstHtml), /Even/.test(header.evenHtml), /data-field="heading-1"/.test(header.html)], [true, true, true, true, true]);
});

// A 70-page project, each page a chapter heading, a paragraph and a page break after it.
const CHAPTERS = 70;
function chaptersProject(file) {
  const words = 'The committee read each chapter of the thesis with care and wrote its remarks in the margin. '.repeat(4);
  const html = Array.from({ length: CHAPTERS }, (_, i) => `<h1 data-doc-style="heading1" data-doc-block-id="h${i + 1}">Chapter ${i + 1}</h1>`
    + `<p data-doc-block-id="t${i + 1}">${words}</p>`
    + (i + 1 < CHAPTERS ? `<hr class="page-break" contenteditable="false" data-doc-block-id="b${i + 1}">` : '')).join('');
  return writeProject(file, { html });
}
// What every page's header and footer shows, and whether the page is kept live or as a snapshot.
const decorations = (driver) => driver.executeScript(`const text = (el) => (el ? el.textContent : '').replace(/\\u200b/g, '').replace(/\\u00a0/g, ' ').trim();
  return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => [text(p.querySelector('.page-header')), text(p.querySelector('.page-footer')), p.hasAttribute('data-virtualized-page')]);`);
const expectedDecorations = () => Array.from({ length: CHAPTERS }, (_, i) => {
  const n = i + 1;
  if (n === 1) return ['Cover', ''];
  return n % 2 ? [`Odd page ${n}`, `Chapter ${n}`] : [`Even page ${n}`, `Total ${CHAPTERS}`];
});
const withoutLive = (list) => list.map(([header, footer]) => [header, footer]);
// Types into one of the dialog's header or footer boxes, then presses its field buttons.
async function fillBox(driver, id, words, fields = []) {
  await click(driver, '#' + id);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.DELETE).perform();
  if (words) await keys(driver, words);
  for (const field of fields) await click(driver, `#headerFooterDialog [data-hf-field="${field}"]`);
}

test('a 70-page project: first-page and odd/even headers with page numbers and a running heading are right on far pages, when scrolled to, and after saving and reopening', async () => {
  const { driver } = app;
  await newDocument(driver);
  const file = chaptersProject(path.join(app.home, 'Thesis chapters.twrite'));
  await openProject(driver, app.home, file, 'Chapter 1');
  await waitFor(driver, () => driver.executeScript('return !document.documentElement.hasAttribute("data-talvo-layout-pending")'), { timeout: 60000 });
  await waitFor(driver, async () => (await decorations(driver)).length === CHAPTERS, { timeout: 30000 });
  await idle(driver);
  await clickOnPage(driver, '#pageStack [data-doc-block-id="t1"]', 'end');
  await tab(driver, 'insert');
  await openDialog(driver, '#pageNumberButton', 'headerFooterDialog');
  await click(driver, '#differentFirstPage');
  await click(driver, '#differentOddEvenPages');
  await fillBox(driver, 'headerFirstHtmlEditor', 'Cover');
  await fillBox(driver, 'headerHtmlEditor', 'Odd page ', ['page']);
  await fillBox(driver, 'headerEvenHtmlEditor', 'Even page ', ['page']);
  await fillBox(driver, 'footerHtmlEditor', '', ['heading-1']);
  await fillBox(driver, 'footerEvenHtmlEditor', 'Total ', ['num-pages']);
  await click(driver, '#headerFooterApplyButton');
  const want = expectedDecorations();
  await waitFor(driver, async () => JSON.stringify(withoutLive(await decorations(driver))) === JSON.stringify(want), { timeout: 30000 }).catch(() => {});
  let now = await decorations(driver);
  assert.deepEqual(withoutLive(now), want);
  // The far pages are kept as snapshots, and show their own header and footer all the same.
  assert.ok(now.slice(40).every((p) => p[2]), 'the far pages are not kept live');
  // A snapshot keeps its sheet's box (every page as tall as the first, evenly spaced), while what is left
  // inside it is not rendered until it comes near.
  const sheets = await driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => {
    const r = p.getBoundingClientRect(); return { height: r.height, top: r.top, header: p.querySelector('.page-header').checkVisibility() }; });`);
  const step = sheets[1].top - sheets[0].top;
  assert.deepEqual(sheets.map((s, i) => [Math.abs(s.height - sheets[0].height) < 0.5, Math.abs(s.top - sheets[0].top - i * step) < 1, s.header]),
    sheets.map((_, i) => [true, true, !now[i][2]]));
  await idle(driver);

  // Ctrl+End takes the student to the last page: it comes back to life with its header; the first pages go.
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await waitFor(driver, async () => { const d = await decorations(driver); return !d[CHAPTERS - 1][2] && d[0][2]; }, { timeout: 30000 });
  await idle(driver);
  now = await decorations(driver);
  assert.deepEqual(withoutLive(now), want);
  assert.deepEqual(await driver.executeScript(`const p = document.querySelectorAll('#pageStack > .doc-page')[${CHAPTERS - 1}]; const r = p.getBoundingClientRect();
    return [r.top < innerHeight && r.bottom > 0, p.querySelector('.page-content').textContent.startsWith('Chapter ${CHAPTERS}'), p.querySelector('.page-header').checkVisibility()]`), [true, true, true]);

  // Saved and opened again: the same on every page.
  const saved = path.join(app.home, 'Thesis with headers.twrite');
  answerPanels(app.home, [saved]);
  await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('s').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  const ownerAsked = () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")');
  await waitFor(driver, async () => fs.existsSync(saved) || await ownerAsked(), { timeout: 30000 });
  if (await ownerAsked()) await fillOwnerDialog(driver);
  await waitFor(driver, async () => fs.existsSync(saved) && !(await driver.executeScript('return document.title')).includes('*'), { timeout: 30000 });
  const header = savedDocument(saved).sections[0].header;
  assert.deepEqual([header.differentFirstPage, header.differentOddEven], [true, true]);
  await newDocument(driver);
  await openProject(driver, app.home, saved, 'Chapter 1');
  await waitFor(driver, () => driver.executeScript('return !document.documentElement.hasAttribute("data-talvo-layout-pending")'), { timeout: 60000 });
  await waitFor(driver, async () => JSON.stringify(withoutLive(await decorations(driver))) === JSON.stringify(want), { timeout: 30000 }).catch(() => {});
  now = await decorations(driver);
  assert.deepEqual(withoutLive(now), want);
  assert.ok(now.slice(40).every((p) => p[2]), 'the far pages are not kept live after reopening');
});
