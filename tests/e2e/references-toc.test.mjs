// Tables of contents in the real application, as a student makes one: References > Table of Contents,
// the dialog's levels and Insert or Update, a table long enough to run over two pages, Update Table
// after a new heading and a page of new lines, and the table kept after Save and reopening.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { kit, ED } from './support/typing-kit.mjs';
import { editorReady, idle, click, clickOnPage, tab, saveAs } from './support/reference-kit.mjs';
import { launchWithProject } from './support/project-kit.mjs';

const CHAPTERS = 60;
function fixture() {
  let html = '<p data-doc-block-id="intro">Introduction text.</p>';
  for (let i = 1; i <= CHAPTERS; i += 1) {
    html += `<h1 data-doc-block-id="h${i}">Chapter ${i}</h1><p data-doc-block-id="p${i}">Body of chapter ${i}.</p>`;
    if (i === 2) html += '<h2 data-doc-block-id="s2">Section two point one</h2><h3 data-doc-block-id="d2">Deep detail</h3>';
    if (i < CHAPTERS) html += `<hr class="page-break" data-doc-block-id="b${i}" contenteditable="false">`;
  }
  return html;
}
// The rows of the table(s) of contents on the pages, each with the page it stands on.
const tocRows = (driver) => driver.executeScript(`return ${ED}.runtime.withHydratedPages(() => Array.from(document.querySelectorAll('#pageStack > .doc-page')).flatMap((p) =>
  Array.from(p.querySelectorAll('.table-of-contents li')).map((li) => ({ text: li.querySelector('a').textContent,
    page: li.querySelector('.toc-page') ? li.querySelector('.toc-page').textContent : null, level: li.getAttribute('data-toc-level'),
    href: li.querySelector('a').getAttribute('href'), on: p.getAttribute('data-page') }))));`);
// The page each heading really stands on.
const headingPages = (driver) => driver.executeScript(`return ${ED}.runtime.withHydratedPages(() => { const out = {};
  for (const p of document.querySelectorAll('#pageStack > .doc-page')) for (const h of p.querySelectorAll('.page-content > h1, .page-content > h2'))
    if (!(h.textContent in out)) out[h.textContent] = p.getAttribute('data-page');
  return out; });`);

test('References > Table of Contents lists the headings with their pages, updates after edits and is kept after save', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Thesis.twrite');
  try {
    const k = kit(app);
    const { driver } = app;
    await editorReady(driver);
    await driver.manage().window().setRect({ width: 1400, height: 900 }).catch(() => {});
    await k.load(fixture());
    await waitFor(driver, async () => (await driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length')) === CHAPTERS, { timeout: 30000 });
    // The caret at the very start of the document, as Ctrl+Home puts it.
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await k.chord([Key.CONTROL], Key.HOME);
    await idle(driver);

    // Update Table without a table inserts one (three levels by default), before the first paragraph.
    await tab(driver, 'references');
    await click(driver, '#tocUpdateButton');
    await waitFor(driver, async () => (await tocRows(driver)).length > 0, { timeout: 30000 });
    await idle(driver);
    let rows = await tocRows(driver);
    assert.equal(rows.length, CHAPTERS + 2, 'every chapter, the section and the detail');
    assert.deepEqual(rows.slice(0, 5).map((r) => [r.text, r.level]), [['Chapter 1', '1'], ['Chapter 2', '1'], ['Section two point one', '2'], ['Deep detail', '3'], ['Chapter 3', '1']]);

    // The dialog: two levels, no dashes but dots, applied to the table there is.
    await click(driver, '#tocButton');
    const levels = await waitFor(driver, async () => { const el = await driver.findElement({ id: 'tocLevels' }); return (await el.isDisplayed()) ? el : null; });
    assert.equal(await levels.getAttribute('value'), '3');
    await levels.clear();
    await levels.sendKeys('2');
    await click(driver, '#tocApplyButton');
    await waitFor(driver, async () => (await tocRows(driver)).length === CHAPTERS + 1, { timeout: 30000 });
    await idle(driver);
    rows = await tocRows(driver);
    assert.ok(!rows.some((r) => r.text === 'Deep detail'), 'level 3 is left out');
    // The table runs over two pages: a titled head and an untitled tail of one block.
    const parts = await driver.executeScript(`return Array.from(document.querySelectorAll('.table-of-contents')).map((t) =>
      [t.closest('.doc-page').getAttribute('data-page'), !!t.querySelector('h2'), t.getAttribute('data-doc-block-id')]);`);
    assert.equal(parts.length, 2, JSON.stringify(parts));
    assert.deepEqual(parts.map((p) => p.slice(0, 2)), [['1', true], ['2', false]]);
    assert.equal(parts[0][2], parts[1][2]);
    // Each row names the page its heading stands on, and links to it.
    let where = await headingPages(driver);
    for (const r of rows) assert.equal(r.page, where[r.text], r.text);
    assert.equal(rows[0].page, '2', 'the first chapter follows the table');
    const anchored = await driver.executeScript('return document.querySelector(arguments[0]).textContent', rows[0].href);
    assert.equal(anchored, 'Chapter 1');

    // A new heading after chapter 2 and a page of empty lines: Update Table follows.
    await clickOnPage(driver, '[data-doc-block-id="p2"]');
    await driver.actions().sendKeys(Key.END, Key.ENTER, 'Extra part').perform();
    await k.chord([Key.CONTROL, Key.ALT], '1');
    await waitFor(driver, () => driver.executeScript('return Array.from(document.querySelectorAll(".page-content h1")).some((h) => h.textContent === "Extra part")'));
    await driver.actions().sendKeys(Key.END, ...Array(45).fill(Key.ENTER)).perform();
    await idle(driver);
    await click(driver, '#tocUpdateButton');
    await waitFor(driver, async () => (await tocRows(driver)).some((r) => r.text === 'Extra part'), { timeout: 30000 });
    await idle(driver);
    rows = await tocRows(driver);
    where = await headingPages(driver);
    assert.equal(rows.length, CHAPTERS + 2);
    for (const r of rows) assert.equal(r.page, where[r.text], r.text);
    assert.ok(Number(where['Chapter 3']) > Number(where['Extra part']), 'the new lines pushed chapter 3 on');
    assert.deepEqual(await k.history().then((h) => h.filter((l) => /Table of contents/.test(l))), ['Table of contents inserted', 'Table of contents updated.', 'Table of contents updated.']);
    await saveAs(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => (await tocRows(driver)).length === CHAPTERS + 2, { timeout: 30000 });
  try {
    const { driver } = app;
    const rows = await tocRows(driver);
    const where = await headingPages(driver);
    for (const r of rows) assert.equal(r.page, where[r.text], r.text);
    const toc = await driver.executeScript(`return ${ED}.getModel().references.toc`);
    assert.equal(toc.levels, 2);
  } finally {
    await app.quit();
  }
});
