// Endnotes and the notes options in the real application: References > Insert Endnote and Ctrl+Alt+D,
// the endnotes gathered on a new page at the end, Note Options (formats, start), undo, save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp } from './harness.mjs';
import { ED, kit, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { clickOnPage, clickVisible, idle, notesView, records, saveAs, savedModel, tab } from './support/notes-kit.mjs';

test('endnotes gather at the end; the notes options dialog changes formats and restarts; kept after save and reopen', async () => {
  let k = await openEditorApp();
  const file = path.join(k.app.home, 'Endnotes.twrite');
  try {
    await clickOnPage(k, '.doc-page .page-content');
    await k.type('First point');
    await tab(k.driver, 'references');
    await clickVisible(k.driver, '#endnoteButton');
    await k.waitFor(async () => (await notesView(k)).endnotes.length === 1);
    await k.type('Source A');
    await idle(k);
    await clickOnPage(k, '.doc-page .page-content p');
    await k.chord([Key.CONTROL], Key.END);
    await k.type(' and second point');
    await k.chord([Key.CONTROL, Key.ALT], 'd');
    await k.waitFor(async () => (await notesView(k)).endnotes.length === 2);
    await k.type('Source B');
    await clickOnPage(k, '.doc-page .page-content p');
    await k.chord([Key.CONTROL], Key.END);
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
    await k.type('A footnote');
    await idle(k);
    let v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => [r[0], r[1]]), [['endnote', '1'], ['endnote', '2'], ['footnote', '1']]);
    assert.equal(v.pages, 2, 'the endnotes start a new page at the end');
    assert.deepEqual(v.endnotes, [[2, '1', 'Source A'], [2, '2', 'Source B']]);
    assert.deepEqual(v.rows, [[1, '1', 'A footnote', '0']]);

    // Note Options: endnotes as lower-case roman numerals, footnotes as capitals starting at 3.
    await clickVisible(k.driver, '#notesOptionsButton');
    await k.waitFor(() => k.driver.findElement({ id: 'notesOptionsDialog' }).isDisplayed());
    await clickVisible(k.driver, '#endnoteNumberFormat');
    await clickVisible(k.driver, '#endnoteNumberFormat option[value="lower-roman"]');
    await clickVisible(k.driver, '#footnoteNumberFormat');
    await clickVisible(k.driver, '#footnoteNumberFormat option[value="upper-alpha"]');
    const start = await k.driver.findElement({ id: 'footnoteStartAt' });
    await start.clear();
    await start.sendKeys('3');
    await clickVisible(k.driver, '#notesOptionsApplyButton');
    await k.waitFor(async () => (await notesView(k)).endnotes[1]?.[1] === 'ii');
    await idle(k);
    v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => r[1]), ['i', 'ii', 'C']);
    assert.deepEqual(v.rows, [[1, 'C', 'A footnote', '0']]);
    assert.equal(await k.js(`return ${ED}.history.entries().slice(-1)[0].label`), 'Note options changed');
    // Undo takes the options back.
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await notesView(k)).endnotes[1]?.[1] === '2');
    await k.chord([Key.CONTROL], 'y');
    await k.waitFor(async () => (await notesView(k)).endnotes[1]?.[1] === 'ii');
    await idle(k);
    await saveAs(k, file);
    const saved = savedModel(file);
    assert.deepEqual(saved.notes.endnotes.map((n) => n.text), ['Source A', 'Source B']);
    assert.deepEqual(saved.references.endnotes, { numberFormat: 'lower-roman', startAt: 1, restart: 'continuous', placement: 'document' });
    assert.deepEqual(saved.references.footnotes, { numberFormat: 'upper-alpha', startAt: 3, restart: 'continuous' });
    assert.ok(!saved.html.includes('doc-endnotes'), 'the generated endnotes block is not saved');
    // Ctrl+End with the endnotes on their own last page goes to the end of the text, where the keys land.
    assert.match(saved.html.replace(/<[^>]+>/g, ''), /First point.*and second point/);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }

  const app = await openApp({ home: k.app.home, args: [file] });
  k = kit(app);
  try {
    await k.waitFor(async () => (await notesView(k)).endnotes.length === 2, { timeout: 20000 });
    const v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => r[1]), ['i', 'ii', 'C']);
    assert.deepEqual(v.endnotes.map((e) => e.slice(1)), [['i', 'Source A'], ['ii', 'Source B']]);
  } finally {
    await stopApp(app);
  }
});

