// Sources, citations and a bibliography in the real application, as a student works: Insert Citation
// without sources opens the sources manager, three sources typed and saved there, three citations
// picked by typing (one with a page), a bibliography, the style switched to IEEE in the manager's
// settings (every label and the list follow), a source edited, and all of it kept after Save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { ED } from './support/typing-kit.mjs';
import { editorReady, idle, click, tab, visible, saveAs } from './support/reference-kit.mjs';
import { launchWithProject } from './support/project-kit.mjs';

const citations = (driver) => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-citation'))
  .map((c) => [c.textContent, c.getAttribute('data-citation-locator')]);`);
const bibliography = (driver) => driver.executeScript(`const b = document.querySelector('#pageStack .doc-bibliography');
  return b ? { style: b.getAttribute('data-citation-style'), title: b.querySelector('h2').textContent,
    numbered: !b.querySelector('ol').classList.contains('doc-bibliography-unnumbered'),
    items: Array.from(b.querySelectorAll('li')).map((li) => li.textContent) } : null;`);
const paragraphText = (driver) => driver.executeScript(`return document.querySelector('#pageStack .page-content > p').textContent.replace(/\u200b/g, '').replace(/\u00a0/g, ' ')`);

async function fillSource(driver, fields) {
  for (const [id, value] of Object.entries(fields)) {
    const el = await visible(driver, '#' + id);
    await el.clear();
    await el.sendKeys(value);
  }
  await click(driver, '#sourceSaveButton');
}
async function cite(driver, query, locator) {
  await click(driver, '#insertCitationButton');
  const search = await visible(driver, '#citationSearchInput');
  await waitFor(driver, async () => (await driver.switchTo().activeElement().getAttribute('id')) === 'citationSearchInput');
  await search.sendKeys(query);
  await waitFor(driver, async () => (await driver.findElements({ css: '#citationMatches .citation-match' })).length === 1);
  if (locator) {
    await driver.findElement({ id: 'citationLocator' }).sendKeys(locator);
    await click(driver, '#citationPickerInsert');
  } else {
    await search.sendKeys(Key.ENTER);
  }
  await waitFor(driver, async () => !(await driver.findElement({ id: 'citationPickerDialog' }).isDisplayed()));
  await idle(driver);
}

test('sources typed in the manager, three citations, a bibliography and a style change, kept after save', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Essay.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().sendKeys('Essay text.').perform();
    await idle(driver);

    // No sources yet: the picker sends the student to the sources manager.
    await tab(driver, 'references');
    await click(driver, '#insertCitationButton');
    await visible(driver, '#sourcesDialog');
    assert.equal(await driver.findElement({ id: 'sourcesList' }).getText(), 'No sources.');
    assert.equal(await driver.findElement({ id: 'sourcePreviewText' }).getText(), 'Choose a source');
    await fillSource(driver, { sourceTitleInput: 'Writing well', sourceAuthorInput: 'Smith, John; Doe, Jane', sourceYearInput: '2020',
      sourcePublisherInput: 'Academic Press' });
    await waitFor(driver, async () => (await driver.findElements({ css: '#sourcesList .source-list-item' })).length === 1);
    assert.equal(await driver.findElement({ id: 'sourcePreviewText' }).getText(), 'Smith, John; Doe, Jane (2020). Writing well. Academic Press.');
    await click(driver, '#sourceNewButton');
    await fillSource(driver, { sourceTitleInput: 'Another book', sourceAuthorInput: 'Zed, Ana', sourceYearInput: '2018' });
    await click(driver, '#sourceNewButton');
    await fillSource(driver, { sourceTitleInput: 'Third text', sourceAuthorInput: 'Brown, Bob; Lee, Li; Kim, Kai', sourceYearInput: '2019' });
    await waitFor(driver, async () => (await driver.findElements({ css: '#sourcesList .source-list-item' })).length === 3);
    // A title is required.
    await click(driver, '#sourceNewButton');
    await click(driver, '#sourceSaveButton');
    await waitFor(driver, async () => (await driver.executeScript('return document.activeElement.id')) === 'sourceTitleInput');
    assert.equal(await driver.executeScript(`return ${ED}.getModel().sources.length`), 3);
    await click(driver, '#sourcesCloseButton');
    await waitFor(driver, async () => !(await driver.findElement({ id: 'sourcesDialog' }).isDisplayed()));
    assert.equal(await driver.executeScript(`return ${ED}.getModel().sources.length`), 3);

    // Three citations at the end of the paragraph, the second with a page.
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(' ').perform();
    await cite(driver, 'zed');
    await driver.actions().sendKeys(' and ').perform();
    await cite(driver, 'smith', '45');
    await driver.actions().sendKeys(' or ').perform();
    await cite(driver, 'brown');
    assert.deepEqual(await citations(driver), [['(Zed, 2018)', ''], ['(Smith & Doe, 2020, p. 45)', '45'], ['(Brown et al., 2019)', '']]);
    assert.equal(await paragraphText(driver), 'Essay text. (Zed, 2018) and (Smith & Doe, 2020, p. 45) or (Brown et al., 2019)');

    // A bibliography on a new line: author-date entries sorted by their text.
    await driver.actions().sendKeys(Key.END, Key.ENTER).perform();
    await idle(driver);
    await click(driver, '#bibliographyButton');
    await waitFor(driver, async () => !!(await bibliography(driver)));
    await idle(driver);
    assert.deepEqual(await bibliography(driver), { style: 'apa7', title: 'Bibliography', numbered: false, items: [
      'Brown, Bob; Lee, Li; Kim, Kai (2019). Third text.',
      'Smith, John; Doe, Jane (2020). Writing well. Academic Press.',
      'Zed, Ana (2018). Another book.'] });

    // IEEE from the manager's settings: numbers in citation order, in the text and in the list.
    await click(driver, '#manageSourcesButton');
    await click(driver, '#sourceSettingsTab');
    const styleSelect = await visible(driver, '#citationStyleSelect');
    await styleSelect.click();
    await driver.findElement({ css: '#citationStyleSelect option[value="ieee"]' }).click();
    await waitFor(driver, async () => (await citations(driver))[0][0] === '[1]', { timeout: 20000 });
    assert.deepEqual((await citations(driver)).map((c) => c[0]), ['[1]', '[2, p. 45]', '[3]']);
    assert.deepEqual(await bibliography(driver), { style: 'ieee', title: 'Bibliography', numbered: true, items: [
      'Zed, Ana, \u201cAnother book,\u201d 2018.',
      'Smith, John; Doe, Jane, \u201cWriting well,\u201d Academic Press, 2020.',
      'Brown, Bob; Lee, Li; Kim, Kai, \u201cThird text,\u201d 2019.'] });

    // Editing a source in the document tab updates its entry; the label number stays.
    await click(driver, '#sourceDocumentTab');
    await click(driver, '#sourcesList .source-list-item[data-source-id]');
    const search = await visible(driver, '#sourceSearchInput');
    await search.sendKeys('zed');
    await waitFor(driver, async () => (await driver.findElements({ css: '#sourcesList .source-list-item' })).length === 1);
    await click(driver, '#sourcesList .source-list-item');
    await fillSource(driver, { sourcePublisherInput: 'Open Press' });
    await waitFor(driver, async () => (await bibliography(driver)).items[0] === 'Zed, Ana, \u201cAnother book,\u201d Open Press, 2018.');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(driver, async () => !(await driver.findElement({ id: 'sourcesDialog' }).isDisplayed()));
    await idle(driver);
    const labels = await driver.executeScript(`return ${ED}.history.entries().map((e) => e.label)`);
    for (const l of ['Source changed', 'Citation inserted', 'Bibliography updated', 'Citation style changed']) assert.ok(labels.includes(l), l);
    await saveAs(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => (await citations(driver)).length === 3);
  try {
    const { driver } = app;
    assert.deepEqual((await citations(driver)).map((c) => c[0]), ['[1]', '[2, p. 45]', '[3]']);
    assert.equal((await bibliography(driver)).items.length, 3);
    const model = await driver.executeScript(`const m = ${ED}.getModel(); return { style: m.references.citationStyle, sources: m.sources.map((s) => s.title) };`);
    assert.deepEqual(model, { style: 'ieee', sources: ['Writing well', 'Another book', 'Third text'] });
  } finally {
    await app.quit();
  }
});
