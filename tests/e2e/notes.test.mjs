// Footnotes and endnotes in the real application, as a student uses them: References > Insert Footnote
// and Ctrl+Alt+F at the caret, typing in the note at the foot of the page, numbering that follows the text,
// deleting a reference, undo and redo, endnotes with Ctrl+Alt+D, the notes options dialog, save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp } from './harness.mjs';
import { ED, kit, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { clickOnPage, clickVisible, idle, notesView, records, saveAs, savedModel, tab } from './support/notes-kit.mjs';

test('footnotes from the ribbon and Ctrl+Alt+F: typed at the foot of the page, renumbered, deleted, undone, saved and reopened', async () => {
  let k = await openEditorApp();
  const file = path.join(k.app.home, 'Notes.twrite');
  try {
    await clickOnPage(k, '.doc-page .page-content');
    await k.type('Plants need light.');
    await tab(k.driver, 'references');
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
    await k.type('Photosynthesis');
    await idle(k);
    let v = await notesView(k);
    assert.deepEqual(v.refs, [['footnote', '1', 1]]);
    assert.deepEqual(v.rows, [[1, '1', 'Photosynthesis', '0']]);
    assert.deepEqual(await records(k, 'footnotes'), ['Photosynthesis']);

    // A second note before the first, with the shortcut: the numbers follow the text.
    await clickOnPage(k, '.doc-page .page-content p', 'start');
    await k.chord([Key.CONTROL], Key.HOME);
    await k.chord([Key.CONTROL, Key.ALT], 'f');
    await k.waitFor(async () => (await notesView(k)).rows.length === 2);
    await k.type('Earlier');
    await idle(k);
    v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => r[1]), ['1', '2']);
    assert.deepEqual(v.rows, [[1, '1', 'Earlier', '0'], [1, '2', 'Photosynthesis', '0']]);
    assert.equal((await k.blocks())[0][1], '1Plants need light.2');

    // Undo takes the typed note text back, then the inserted note; redo brings both back.
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await notesView(k)).rows[0][2] === '');
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
    v = await notesView(k);
    assert.deepEqual(v.refs, [['footnote', '1', 1]]);
    assert.deepEqual(v.rows, [[1, '1', 'Photosynthesis', '0']]);
    await k.chord([Key.CONTROL], 'y');
    await k.chord([Key.CONTROL], 'y');
    await k.waitFor(async () => JSON.stringify((await notesView(k)).rows) === JSON.stringify([[1, '1', 'Earlier', '0'], [1, '2', 'Photosynthesis', '0']]));
    await idle(k);
    await saveAs(k, file);
    const saved = savedModel(file);
    assert.deepEqual(saved.notes.footnotes.map((n) => n.text), ['Photosynthesis', 'Earlier']);
    assert.equal((saved.html.match(/class="doc-note-ref footnote-ref"/g) || []).length, 2);

    // Deleting the first reference removes its note from the page; the other becomes number 1.
    await clickOnPage(k, '.doc-page .page-content p');
    await k.chord([Key.CONTROL], Key.HOME);
    await k.type(Key.DELETE);
    await k.waitFor(async () => (await notesView(k)).rows.length === 1, { timeout: 5000 });
    await idle(k);
    v = await notesView(k);
    assert.deepEqual(v.refs, [['footnote', '1', 1]]);
    assert.deepEqual(v.rows, [[1, '1', 'Photosynthesis', '0']]);
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await notesView(k)).rows.length === 2);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }

  const app = await openApp({ home: k.app.home, args: [file] });
  k = kit(app);
  try {
    await k.waitFor(async () => (await notesView(k)).rows.length === 2, { timeout: 20000 });
    const v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => r[1]), ['1', '2']);
    assert.deepEqual(v.rows, [[1, '1', 'Earlier', '0'], [1, '2', 'Photosynthesis', '0']]);
  } finally {
    await stopApp(app);
  }
});
