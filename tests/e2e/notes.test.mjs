// Footnotes and endnotes in the real application, as a student uses them: References > Insert Footnote
// and Ctrl+Alt+F at the caret, typing in the note at the foot of the page, numbering that follows the text,
// deleting a reference, undo and redo, a long note continuing on the next page, endnotes, the notes
// options dialog, notes under two columns, and save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { ED, kit, openEditorApp, words } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';

const savedModel = (file) => JSON.parse(execFileSync('python3', ['-c',
  'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("document.json").decode("utf-8"))', file], { encoding: 'utf8' }));

async function clickVisible(driver, css) {
  const el = await waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}
const tab = (driver, name) => clickVisible(driver, `.ribbon-tab[data-tab="${name}"]`);

// Waits until no commit, relayout or note relayout is pending.
async function idle(k) {
  await k.settle(800);
  await k.waitFor(() => k.js(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
}

// What the pages show: each reference (label, page) and each footnote row (page, label, text, range).
const notesView = (k) => k.js(`const pageOf = (el) => Number(el.closest('.doc-page').getAttribute('data-page'));
  return {
    pages: document.querySelectorAll('#pageStack > .doc-page').length,
    refs: Array.from(document.querySelectorAll('#pageStack .page-content .doc-note-ref')).map((r) => [r.getAttribute('data-note-kind'), r.textContent, pageOf(r)]),
    rows: Array.from(document.querySelectorAll('#pageStack .page-footnote')).map((r) => [pageOf(r), r.querySelector('sup').textContent,
      r.querySelector('.doc-note-text').textContent, r.getAttribute('data-note-continuation')]),
    endnotes: Array.from(document.querySelectorAll('#pageStack .doc-endnote-row')).map((r) => [pageOf(r), r.querySelector('sup').textContent, r.querySelector('.doc-note-text').textContent])
  };`);
const records = (k, kind) => k.js(`return ${ED}.getModel().notes.${kind}.map((n) => n.text)`);

// A click where the student sees an element inside the zoomed page stack.
async function clickOnPage(k, css, where = 'center') {
  await k.js('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  const [x, y] = await k.js(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    const x = arguments[1] === 'end' ? r.right - 2 : arguments[1] === 'start' ? r.left + 1 : r.x + r.width / 2;
    return [Math.round(x * z), Math.round((r.y + r.height / 2) * z)];`, css, where);
  await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}

async function saveAs(k, file) {
  const { driver } = k;
  answerPanels(k.app.home, [file]);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")'));
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
  await waitFor(driver, () => fs.existsSync(file), { timeout: 20000 });
  await waitFor(driver, async () => !(await driver.executeScript('return document.title')).includes('*'), { timeout: 20000 });
}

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
