// Captions, bookmarks, cross-references, a TOC level, index entries and the index in the real
// application, through the References and Insert tabs: numbered captions per label, a bookmark
// with a safe name (and a taken one refused), links to a caption and a heading that follow Update
// Fields, index entries of one term in two spellings collected with their page, and all of it
// kept after Save and reopening.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { kit, ED } from './support/typing-kit.mjs';
import { editorReady, idle, click, clickOnPage, tab, visible, quickField, quickSelect, saveAs } from './support/reference-kit.mjs';
import { launchWithProject } from './support/project-kit.mjs';

const FIXTURE = '<h1 data-doc-block-id="h1">Methods</h1><p data-doc-block-id="p1">Cell division is quick.</p>' +
  '<table data-doc-object-id="table-t" data-doc-block-id="t1"><tbody><tr><td>a</td><td>b</td></tr></tbody></table>' +
  '<p data-doc-block-id="p2">Results follow here.</p><h1 data-doc-block-id="h2">Discussion</h1><p data-doc-block-id="p3">The cell grows.</p>';

// The top-level blocks in order: tag, caption number, text (zero-width spaces dropped).
const blocks = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]'))
  .map((b) => [b.tagName.toLowerCase(), b.textContent.replace(/\\u200b/g, '').replace(/\\u00a0/g, ' ')]);`);
const captions = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-caption')).map((c) =>
  [c.getAttribute('data-caption-label'), c.getAttribute('data-caption-number'), c.textContent, c.previousElementSibling && c.previousElementSibling.getAttribute('data-doc-block-id')]);`);
const links = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack a.doc-cross-reference')).map((a) =>
  [a.textContent, a.getAttribute('data-ref-target') === (document.getElementById(a.getAttribute('data-ref-target')) || {}).id]);`);
const indexRows = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-index .doc-index-row')).map((r) =>
  Array.from(r.children).map((c) => c.textContent));`);

async function openCaption(driver, css) {
  await clickOnPage(driver, css);
  await tab(driver, 'references');
  await click(driver, '#captionButton');
  return visible(driver, '#quickFormBody [data-quick-field="label"]');
}

test('captions, a bookmark, cross-references, a TOC level and the index from the ribbon, kept after save', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Report.twrite');
  try {
    const k = kit(app);
    const { driver } = app;
    await editorReady(driver);
    await driver.manage().window().setRect({ width: 1400, height: 900 }).catch(() => {});
    await k.load(FIXTURE);
    await waitFor(driver, async () => (await blocks(driver)).length === 6);

    // Captions: the table's label is offered as Table; a paragraph's as Figure; numbers per label.
    let label = await openCaption(driver, '[data-doc-block-id="t1"] td');
    assert.equal(await label.getAttribute('value'), 'Table');
    await quickField(driver, 'text', 'Growth rates');
    await click(driver, '#quickFormApplyButton');
    await waitFor(driver, async () => (await captions(driver)).length === 1);
    await idle(driver);
    label = await openCaption(driver, '[data-doc-block-id="p3"]');
    assert.equal(await label.getAttribute('value'), 'Figure');
    await quickField(driver, 'text', 'A cell');
    await click(driver, '#quickFormApplyButton');
    await waitFor(driver, async () => (await captions(driver)).length === 2);
    await idle(driver);
    await openCaption(driver, '[data-doc-block-id="p2"]');
    await quickField(driver, 'label', 'Table');
    await quickField(driver, 'text', 'Second');
    await click(driver, '#quickFormApplyButton');
    await waitFor(driver, async () => (await captions(driver)).length === 3);
    await idle(driver);
    assert.deepEqual(await captions(driver), [['Table', '1', 'Table 1. Growth rates', 't1'], ['Table', '2', 'Table 2. Second', 'p2'],
      ['Figure', '1', 'Figure 1. A cell', 'p3']]);

    // Add Text: the results paragraph joins the table of contents at level 2.
    await clickOnPage(driver, '[data-doc-block-id="p2"]');
    await click(driver, '#tocAddTextButton');
    await quickSelect(driver, 'level', 'Level 2');
    await click(driver, '#quickFormApplyButton');
    await waitFor(driver, () => driver.executeScript('return document.querySelector(\'[data-doc-block-id="p2"]\').getAttribute("data-toc-level") === "2"'));
    await idle(driver);

    // A bookmark at the start of the results paragraph: the typed name is made safe.
    await clickOnPage(driver, '[data-doc-block-id="p2"]', 'start');
    await driver.actions().sendKeys(Key.HOME).perform();
    await tab(driver, 'insert');
    await click(driver, '#insertBookmarkButton');
    const name = await visible(driver, '#bookmarkNameInput');
    assert.equal(await name.getAttribute('value'), 'Results_follow');
    await name.clear();
    await name.sendKeys('2024 results!', Key.ENTER);
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector("#pageStack .doc-bookmark-marker")'));
    await idle(driver);
    const marker = await driver.executeScript(`const m = document.querySelector('#pageStack .doc-bookmark-marker');
      return [m.id, m.getAttribute('data-bookmark'), m.closest('[data-doc-block-id]').getAttribute('data-doc-block-id')];`);
    assert.deepEqual(marker, ['bookmark-Bookmark_2024_results', 'Bookmark_2024_results', 'p2']);
    // The same name again is refused and the dialog stays; the list shows the bookmark.
    await click(driver, '#insertBookmarkButton');
    const again = await visible(driver, '#bookmarkNameInput');
    assert.deepEqual(await driver.executeScript('return Array.from(document.querySelectorAll("#bookmarkList option")).map((o) => o.textContent)'), ['Bookmark_2024_results']);
    await again.clear();
    await again.sendKeys('2024 results', Key.ENTER);
    await waitFor(driver, async () => (await driver.executeScript('return document.getElementById("toast").textContent')) === 'A bookmark with this name already exists.');
    assert.equal(await driver.findElement({ id: 'bookmarkDialog' }).isDisplayed(), true);
    await click(driver, '#bookmarkCancelButton');
    assert.equal(await driver.executeScript('return document.querySelectorAll("#pageStack .doc-bookmark-marker").length'), 1);

    // Cross-references at the end of the first paragraph: to the table caption and to a heading.
    for (const target of ['Table 1. Growth rates', 'Discussion']) {
      await clickOnPage(driver, '[data-doc-block-id="p1"]');
      await driver.actions().sendKeys(Key.END, ' see ').perform();
      await tab(driver, 'references');
      await click(driver, '#crossReferenceButton');
      const options = await driver.executeScript('return Array.from(document.querySelectorAll(\'#quickFormBody [data-quick-field="target"] option\')).map((o) => o.textContent)');
      assert.deepEqual(options, ['Methods', 'Table 1. Growth rates', 'Results follow here.', 'Bookmark: Bookmark_2024_results', 'Table 2. Second', 'Discussion', 'Figure 1. A cell']);
      await quickSelect(driver, 'target', target);
      await click(driver, '#quickFormApplyButton');
      await waitFor(driver, async () => (await links(driver)).some((l) => l[0] === target));
      await idle(driver);
    }
    assert.deepEqual(await links(driver), [['Table 1. Growth rates', true], ['Discussion', true]]);

    // Index entries: "Cell" in the first paragraph and "cell" in the last are one term.
    for (const [css, moves] of [['[data-doc-block-id="p1"]', 0], ['[data-doc-block-id="p3"]', 1]]) {
      await clickOnPage(driver, css, 'start');
      await driver.actions().sendKeys(Key.HOME).perform();
      for (let i = 0; i < moves; i++) await k.chord([Key.CONTROL], Key.ARROW_RIGHT);
      if (moves) await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
      await driver.actions().keyDown(Key.SHIFT).sendKeys(...'cell'.split('').map(() => Key.ARROW_RIGHT)).keyUp(Key.SHIFT).perform();
      await click(driver, '#markEntryButton');
      const term = await visible(driver, '#quickFormBody [data-quick-field="term"]');
      assert.equal((await term.getAttribute('value')).toLowerCase(), 'cell');
      await click(driver, '#quickFormApplyButton');
      await waitFor(driver, async () => (await driver.executeScript('return document.querySelectorAll("#pageStack .doc-index-entry").length')) === (moves ? 2 : 1));
      await idle(driver);
    }
    // The index at the end of the document.
    await clickOnPage(driver, '[data-doc-block-id="p3"]');
    await k.chord([Key.CONTROL], Key.END);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await idle(driver);
    await click(driver, '#insertIndexButton');
    await waitFor(driver, async () => (await indexRows(driver)).length > 0);
    await idle(driver);
    assert.deepEqual(await indexRows(driver), [['Cell', '', '1']]);

    // A heading edited: Update Fields brings the link text along.
    await clickOnPage(driver, '[data-doc-block-id="h2"]');
    await driver.actions().sendKeys(Key.END, ' again').perform();
    await idle(driver);
    await click(driver, '#updateFieldsButton');
    await waitFor(driver, async () => (await links(driver))[1][0] === 'Discussion again');
    await idle(driver);
    await saveAs(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => (await captions(driver)).length === 3);
  try {
    const { driver } = app;
    assert.deepEqual((await captions(driver)).map((c) => c[2]), ['Table 1. Growth rates', 'Table 2. Second', 'Figure 1. A cell']);
    assert.deepEqual(await links(driver), [['Table 1. Growth rates', true], ['Discussion again', true]]);
    assert.deepEqual(await indexRows(driver), [['Cell', '', '1']]);
    const kept = await driver.executeScript(`return [document.querySelectorAll('#pageStack .doc-index-entry').length,
      document.querySelector('#pageStack .doc-bookmark-marker').id, document.querySelector('[data-toc-level="2"]').textContent.replace(/\\u200b/g, '')]`);
    assert.deepEqual(kept, [2, 'bookmark-Bookmark_2024_results', 'Results follow here.']);
  } finally {
    await app.quit();
  }
});
