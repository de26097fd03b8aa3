// Footnotes and endnotes in the real application, as a student uses them: References > Insert Footnote
// and Ctrl+Alt+F at the caret, typing in the note at the foot of the page, numbering that follows the text,
// deleting a reference, undo and redo, endnotes with Ctrl+Alt+D, the notes options dialog, save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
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
    // Undo brings the reference and its note back; redo takes both away again; undo once more.
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await notesView(k)).rows.length === 2);
    v = await notesView(k);
    assert.deepEqual(v.refs.map((r) => r[1]), ['1', '2']);
    assert.deepEqual(v.rows, [[1, '1', 'Earlier', '0'], [1, '2', 'Photosynthesis', '0']]);
    await k.chord([Key.CONTROL], 'y');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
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

    // A link made in a note with Ctrl+K: a click only edits, Ctrl+click opens it once through the
    // system's handler for web addresses (a recorder installed in this test's home), the page stays.
    const opened = recordOpenedLinks(k.app.home);
    const note2 = '#pageStack .page-footnote:nth-of-type(2) .doc-note-text';
    await clickOnPage(k, note2, 'end');
    await k.chord([Key.CONTROL], Key.END);
    await k.chord([Key.CONTROL, Key.SHIFT], Key.ARROW_LEFT);
    await k.chord([Key.CONTROL], 'k');
    await k.waitFor(() => k.driver.findElement({ id: 'insertLinkDialog' }).isDisplayed());
    await k.type('https://example.org/leaf', Key.ENTER);
    const linkHtml = '<a href="https://example.org/leaf">Photosynthesis</a>';
    await k.waitFor(async () => (await k.js(`return document.querySelector(arguments[0]).innerHTML`, note2)) === linkHtml);
    await idle(k);
    assert.equal(await k.js(`return ${ED}.getModel().notes.footnotes.find((n) => n.text === 'Photosynthesis').html`), linkHtml);
    assert.equal(await k.js(`return ${ED}.history.entries().slice(-1)[0].label`), 'Note edited');
    // Two clicks apart, so they do not make a double-click (points in the zoomed page stack).
    const [lx, ly] = await k.js(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
      return [Math.round((r.left + r.width / 2) * z), Math.round((r.top + r.height / 2) * z)]`, `${note2} a`);
    await k.driver.actions().move({ x: lx - 20, y: ly, origin: 'viewport' }).click().perform();
    await k.waitFor(() => k.js(`return !!getSelection().anchorNode.parentElement.closest('${note2} a')`));
    assert.deepEqual(opened(), [], 'a plain click opens nothing');
    await k.driver.actions().keyDown(Key.CONTROL).move({ x: lx + 20, y: ly, origin: 'viewport' }).click().keyUp(Key.CONTROL).perform();
    await k.waitFor(() => opened().length > 0, { timeout: 10000 });
    await idle(k);
    assert.deepEqual(opened(), ['https://example.org/leaf']);
    assert.equal(await k.js('return location.href'), 'talvo://app/editor/index-study.html');
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(app);
  }
});

// Makes a small script the desktop's handler for web addresses in the test's home; answers a reader of
// the addresses it was asked to open.
function recordOpenedLinks(home) {
  const log = path.join(home, 'opened-links.txt');
  const script = path.join(home, 'record-link');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  fs.mkdirSync(path.join(home, '.local/share/applications'), { recursive: true });
  fs.writeFileSync(path.join(home, '.local/share/applications/talvo-link-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${script} %u\nNoDisplay=true\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n`);
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=talvo-link-recorder.desktop\nx-scheme-handler/http=talvo-link-recorder.desktop\n');
  return () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
}
