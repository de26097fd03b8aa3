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

// Fixture set-up only: note records (and page columns) in the model, then the body laid out as opened.
async function loadWithNotes(k, html, notes, page) {
  await k.js(`const m = ${ED}.getModel(); m.notes = arguments[0];
    if (arguments[1]) { for (const s of m.sections) Object.assign(s.page, arguments[1]); Object.assign(m.page, arguments[1]); }`, notes, page || null);
  await k.load(html);
}
const sentence = (i) => `Sentence ${i} of a long note about the history of botany and its many careful observers.`;
const longNote = Array.from({ length: 40 }, (_, i) => sentence(i)).join(' ');
const fillerParas = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="f${i}">Filler line ${i}</p>`).join('');
const ref = (id, kind = 'footnote') => `<sup class="doc-note-ref ${kind}-ref" data-note-kind="${kind}" data-note-id="${id}" contenteditable="false">?</sup><span class="doc-note-caret">\u200b</span>`;
const pieces = (k, id) => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-footnote[data-note-id="' + arguments[0] + '"]')).map((r) => ({
  page: Number(r.closest('.doc-page').getAttribute('data-page')), text: r.querySelector('.doc-note-text').textContent,
  label: r.querySelector('sup').textContent, title: r.querySelector('sup').getAttribute('title'), start: Number(r.getAttribute('data-note-start')) }))`, id);

test('a footnote too long for its page continues on the next page, nothing lost, and typing in the continued piece edits the note', async () => {
  const k = await openEditorApp();
  try {
    await loadWithNotes(k, fillerParas(20) + `<p data-doc-block-id="r1">Here is the claim${ref('footnote-long')} in the text.</p>` + fillerParas(3).replace(/f(\d)/g, 'g$1'),
      { footnotes: [{ id: 'footnote-long', html: longNote }], endnotes: [] });
    await k.waitFor(async () => (await pieces(k, 'footnote-long')).length >= 2, { timeout: 10000 });
    let list = await pieces(k, 'footnote-long');
    const refPage = await k.js(`return Number(document.querySelector('.doc-note-ref').closest('.doc-page').getAttribute('data-page'))`);
    assert.equal(list[0].page, refPage, 'the note starts on the page of its reference');
    assert.equal(list[0].label, '1');
    assert.equal(list[1].page, refPage + 1);
    assert.equal(list[1].label, '');
    assert.equal(list[1].title, 'Continued');
    assert.equal(list.map((p) => p.text).join(''), longNote, 'the pieces hold the whole note');
    // The cut falls between words.
    assert.match(longNote.slice(list[1].start - 1, list[1].start + 1), /^(\s\S|\S\s)$/);
    assert.deepEqual(await k.overflowing(), []);

    // Typing at the end of the continued piece edits the note in place.
    const last = list.length - 1;
    await k.js(`document.querySelectorAll('#pageStack .page-footnote[data-note-id="footnote-long"]')[arguments[0]].scrollIntoView({ block: 'center' })`, last);
    await clickOnPage(k, `#pageStack .page-footnote[data-note-id="footnote-long"]:last-of-type .doc-note-text`, 'end');
    await k.type(Key.END, ' Added at the end.');
    await idle(k);
    list = await pieces(k, 'footnote-long');
    const record = (await records(k, 'footnotes'))[0];
    assert.ok(record.endsWith('observers. Added at the end.'), record.slice(-60));
    assert.equal(list.map((p) => p.text).join(''), record);
    assert.equal(await k.js(`return ${ED}.history.entries().slice(-1)[0].label`), 'Note edited');
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

test('deleting text so that a reference moves to the previous page moves its footnote with it', async () => {
  const k = await openEditorApp();
  try {
    // Page 1 is full of filler; the referencing paragraph starts page 2.
    let n = 38;
    await loadWithNotes(k, fillerParas(n) + `<p data-doc-block-id="r1">Moved claim${ref('footnote-m')}.</p>`, { footnotes: [{ id: 'footnote-m', html: 'Short note' }], endnotes: [] });
    const where = () => k.js(`const pg = (el) => el ? Number(el.closest('.doc-page').getAttribute('data-page')) : 0;
      return [pg(document.querySelector('.page-content .doc-note-ref')), pg(document.querySelector('.page-footnote'))]`);
    while ((await where())[0] === 1) {
      n += 4;
      await loadWithNotes(k, fillerParas(n) + `<p data-doc-block-id="r1">Moved claim${ref('footnote-m')}.</p>`, { footnotes: [{ id: 'footnote-m', html: 'Short note' }], endnotes: [] });
    }
    assert.deepEqual(await where(), [2, 2]);
    // Select three filler lines on page 1 and delete them.
    await k.caret('f0', 0, 'f3', 0);
    await k.type(Key.BACK_SPACE);
    await k.waitFor(async () => JSON.stringify(await where()) === '[1,1]', { timeout: 8000 });
    await idle(k);
    assert.deepEqual(await where(), [1, 1]);
    assert.deepEqual((await notesView(k)).rows, [[1, '1', 'Short note', '0']]);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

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
    assert.deepEqual(saved.references.endnotes, { numberFormat: 'lower-roman', startAt: 1, restart: 'continuous' });
    assert.deepEqual(saved.references.footnotes, { numberFormat: 'upper-alpha', startAt: 3, restart: 'continuous' });
    assert.ok(!saved.html.includes('doc-endnotes'), 'the generated endnotes block is not saved');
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

test('on a two-column page each footnote sits in the lane under the column of its reference', async () => {
  const k = await openEditorApp();
  try {
    const body = Array.from({ length: 60 }, (_, i) => `<p data-doc-block-id="c${i}">Column text ${i}</p>`).join('');
    await loadWithNotes(k, body, { footnotes: [], endnotes: [] }, { columns: 2, columnGapMm: 8 });
    const colOf = (id) => k.js(`const c = document.querySelector('[data-doc-block-id="${id}"]'); const content = c.closest('.page-content');
      return c.getBoundingClientRect().left > content.getBoundingClientRect().left + content.getBoundingClientRect().width / 2 ? 1 : 0`);
    // The first block in the second column of page 1.
    let second = null;
    for (let i = 0; i < 60 && !second; i += 1) if (await colOf('c' + i) === 1) second = 'c' + i;
    assert.ok(second, 'page 1 has a second column');
    await k.caret('c1', 'Column text 1'.length);
    await tab(k.driver, 'references');
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
    await k.type('Left note');
    await k.caret(second, 6);
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 2);
    await k.type('Right note');
    await idle(k);
    const lanes = await k.js(`return Array.from(document.querySelectorAll('#pageStack .doc-page[data-page="1"] .page-footnote-lane')).map((l) =>
      Array.from(l.querySelectorAll('.page-footnote')).map((r) => r.querySelector('sup').textContent + ' ' + r.querySelector('.doc-note-text').textContent))`);
    assert.deepEqual(lanes, [['1 Left note'], ['2 Right note']]);
    const area = await k.js(`const a = document.querySelector('#pageStack .doc-page[data-page="1"] .page-footnotes');
      const l = a.querySelectorAll('.page-footnote-lane'); const r0 = l[0].getBoundingClientRect(); const r1 = l[1].getBoundingClientRect();
      return [a.getAttribute('data-note-lanes'), r1.left > r0.right - 1]`);
    assert.deepEqual(area, ['1', true]);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});
