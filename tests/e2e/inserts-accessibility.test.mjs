// Formulas, symbols and the date from the Insert tab, and the accessibility check from the Review tab,
// in the real application as a student uses them: the ribbon button, the dialog, a double click on a
// formula to edit it, the report's rows taking the student to each problem; formulas kept after reopening.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';
import { saveAs, savedDocument } from './support/save-kit.mjs';
import { png } from './support/png.mjs';
import { ED, sleep, editorReady, idle, click } from './support/paragraph-kit.mjs';

// Things drawn on a page sit inside the zoomed page stack, whose boxes WebKit reports unzoomed: the
// pointer goes to the spot the student sees.
async function pointOnPage(driver, css) {
  const [x, y] = await driver.executeScript(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    return [Math.round((r.x + Math.min(r.width / 2, 20)) * z), Math.round((r.y + r.height / 2) * z)];`, css);
  return driver.actions().move({ x, y, origin: 'viewport' });
}
const keys = (driver, ...k) => driver.actions().sendKeys(...k).perform();
const tab = (driver, name) => click(driver, `.ribbon-tab[data-tab="${name}"]`);
const bodyText = (driver) => driver.executeScript('return Array.from(document.querySelectorAll("#pageStack .page-content")).map((c) => c.textContent).join("\\n")');
const formulas = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-formula')).map((f) => ({
  id: f.getAttribute('data-doc-object-id'), latex: f.getAttribute('data-latex'), display: f.getAttribute('data-formula-display'),
  math: f.querySelector('math') ? f.querySelector('math').textContent : null, frac: !!f.querySelector('mfrac'), sqrt: !!f.querySelector('msqrt'),
  after: f.nextSibling ? f.nextSibling.textContent : null }));`);

test('a formula inserted, refused with an error, edited in place by a double click; a symbol and the date; kept after reopening', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Formulas.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    await keys(driver, 'Area ');
    await idle(driver);
    await tab(driver, 'insert');
    await click(driver, '#insertFormulaButton');
    await waitFor(driver, () => driver.findElement({ id: 'formulaDialog' }).isDisplayed());
    await driver.findElement({ id: 'formulaLatexInput' }).sendKeys('\\frac{a}{b}');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector("#formulaPreview math mfrac")'));
    await driver.findElement({ id: 'formulaDisplayMode' }).click();
    await click(driver, '#formulaInsertButton');
    await waitFor(driver, async () => (await formulas(driver)).length === 1);
    let list = await formulas(driver);
    assert.deepEqual({ ...list[0], id: list[0].id.startsWith('formula-') }, { id: true, latex: '\\frac{a}{b}', display: '0', math: 'ab\\frac{a}{b}', frac: true, sqrt: false, after: '\u00a0' });
    const id = list[0].id;
    await keys(driver, 'cm');
    await waitFor(driver, async () => (await bodyText(driver)).endsWith('\u00a0cm'));
    await idle(driver);

    // A broken formula keeps the dialog open and says why.
    await click(driver, '#insertFormulaButton');
    await waitFor(driver, () => driver.findElement({ id: 'formulaDialog' }).isDisplayed());
    await driver.findElement({ id: 'formulaLatexInput' }).sendKeys('\\frac{a}');
    await waitFor(driver, async () => (await driver.findElement({ id: 'formulaError' }).getText()) !== '');
    await click(driver, '#formulaInsertButton');
    await sleep(300);
    assert.equal(await driver.findElement({ id: 'formulaDialog' }).isDisplayed(), true);
    await click(driver, '#formulaCancelButton');
    assert.equal((await formulas(driver)).length, 1);

    // A double click opens the formula again; Apply changes it in place and keeps its id.
    await (await pointOnPage(driver, '#pageStack .doc-formula')).doubleClick().perform();
    await waitFor(driver, () => driver.findElement({ id: 'formulaDialog' }).isDisplayed(), { timeout: 30000 });
    assert.equal(await driver.findElement({ id: 'formulaLatexInput' }).getAttribute('value'), '\\frac{a}{b}');
    const source = await driver.findElement({ id: 'formulaLatexInput' });
    await source.clear();
    await source.sendKeys('\\sqrt{2}');
    await click(driver, '#formulaInsertButton');
    await waitFor(driver, async () => (await formulas(driver))[0].latex === '\\sqrt{2}');
    list = await formulas(driver);
    assert.deepEqual([list.length, list[0].id, list[0].sqrt, list[0].display], [1, id, true, '0']);
    assert.equal((await driver.executeScript(`return ${ED}.history.entries().map((e) => e.label)`)).at(-1), 'Formula changed');

    // A symbol from the picker and the date, at the end of the text.
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    await click(driver, '#insertSymbolButton');
    await click(driver, '.symbol-picker-popover [data-talvo-symbol="±"]');
    await waitFor(driver, async () => (await bodyText(driver)).endsWith('cm±'));
    await keys(driver, ' ');
    await click(driver, '#dateTimeButton');
    const year = String(new Date().getFullYear());
    await waitFor(driver, async () => new RegExp(`cm±\\s.*${year}`).test(await bodyText(driver))).catch(async (err) => { throw new Error(err.message + JSON.stringify(await bodyText(driver))); });
    await idle(driver);
    await saveAs(driver, app.home, file);
    assert.match(savedDocument(file).html, new RegExp(`<span class="doc-formula" data-doc-object-id="${id}" data-latex="\\\\sqrt\\{2\\}" data-formula-display="0" contenteditable="false" title="Edit formula"><math`));
  } finally {
    await stopApp(app);
  }

  app = await openApp({ home: app.home, args: [file] });
  try {
    const { driver } = app;
    await editorReady(driver);
    await waitFor(driver, async () => (await formulas(driver)).length === 1, { timeout: 20000 });
    const list = await formulas(driver);
    assert.deepEqual([list[0].id.startsWith('formula-'), list[0].latex, list[0].sqrt], [true, '\\sqrt{2}', true]);
  } finally {
    await stopApp(app);
  }
});

test('the accessibility check lists an image without alternative text and a skipped heading level, and takes the student to each', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    await keys(driver, 'Report');
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('1').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await keys(driver, Key.END, Key.ENTER, 'Details');
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('3').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector("#pageStack .page-content h3")'));
    await keys(driver, Key.END, Key.ENTER, 'Text under the details.', Key.ENTER);
    await idle(driver);
    for (let i = 0; i < 30; i++) await keys(driver, `Line ${i} of the report.`, Key.ENTER);
    await idle(driver);
    const image = path.join(app.home, 'chart.png');
    fs.writeFileSync(image, png(200, 120));
    answerPanels(app.home, [image]);
    await tab(driver, 'insert');
    await click(driver, '#insertImageButton');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector("#pageStack img.doc-image")'), { timeout: 15000 });
    await idle(driver);
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();

    await tab(driver, 'review');
    await click(driver, '#accessibilityCheckButton');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-accessibility-report")'));
    const rows = await driver.executeScript(`return Array.from(document.querySelectorAll('.talvo-accessibility-issue')).map((r) => [r.className, r.textContent]);`);
    assert.deepEqual(rows, [
      ['talvo-accessibility-issue warning', 'Heading “Details” skips from level 1 to level 3.'],
      ['talvo-accessibility-issue warning', 'image: add alternative text/description or mark the object decorative.']]);
    assert.equal(await driver.executeScript('return document.querySelector(".talvo-accessibility-dialog h2").textContent'), 'Accessibility issues');

    // The image's row scrolls to the image and selects it.
    await driver.executeScript('document.getElementById("documentScroll").scrollTop = 0');
    await click(driver, '.talvo-accessibility-issue:nth-child(2)');
    await waitFor(driver, () => driver.executeScript(`const img = document.querySelector('#pageStack img.doc-image'); const r = img.getBoundingClientRect();
      const v = document.getElementById('documentScroll').getBoundingClientRect(); const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
      return img.classList.contains('doc-object-selected') && r.top * z < v.bottom && r.bottom * z > v.top;`));
    // The heading's row puts the caret in the heading.
    await click(driver, '.talvo-accessibility-issue:nth-child(1)');
    await waitFor(driver, () => driver.executeScript('const s = getSelection(); return !!s.anchorNode && !!(s.anchorNode.nodeType === 1 ? s.anchorNode : s.anchorNode.parentElement).closest("h3")'));
    await click(driver, '.talvo-accessibility-dialog [data-talvo-dialog-apply]');
    await waitFor(driver, () => driver.executeScript('return !document.querySelector(".talvo-accessibility-report")'));
  } finally {
    await stopApp(app);
  }
});
