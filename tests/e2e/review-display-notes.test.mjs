// Review display and tracking beyond plain paragraphs, in the real application with the ribbon and real
// keys: Review > Show switches between all markup, no markup and the original without touching the
// document (and printing follows it); tracked typing and deleting in a table cell, a list item and a
// footnote, one rejected there, the rest accepted after save and reopen; endnotes closing each section, numbered per section. The
// tests share one application and run in order (the last one edits the project the second one saved).
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp } from './harness.mjs';
import { ED, kit, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { printedPdf } from './support/print-kit.mjs';
import { clickOnPage, clickVisible, idle, loadWithNotes, notesView, ref, saveAs, savedModel, tab } from './support/notes-kit.mjs';

const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-review-print-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;

let k = null;
after(async () => {
  if (k) await stopApp(k.app);
  fs.rmSync(printDir, { recursive: true, force: true });
});

const mark = (tag, type, id, text) => `<${tag} data-doc-change-id="${id}" data-doc-change-type="${type}" data-doc-change-author="User" data-doc-change-time="2026-01-01T00:00:00.000Z">${text}</${tag}>`;
// What the student sees of each block: innerText leaves out what the page hides.
const shownText = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]')).map((b) => b.innerText.replace(/\\u200b/g, ''))`);
const toast = () => k.js('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');
async function chooseOption(select, value) {
  await clickVisible(k.driver, select);
  await clickVisible(k.driver, `${select} option[value="${value}"]`);
}
async function printFromRibbon() {
  const known = fs.readdirSync(printDir);
  await tab(k.driver, 'file');
  await clickVisible(k.driver, '#filePrintButton');
  const file = await printedPdf(k.driver, printDir, known);
  return execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
}
async function reopen(file) {
  await stopApp(k.app);
  k = kit(await openApp({ home: k.app.home, args: [file] }));
  await k.waitFor(() => k.js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}

test('Review > Show: no markup and the original change only what the pages show; printing follows; the original is read-only', async () => {
  k = await openEditorApp();
  const body = `<p data-doc-block-id="a">Keep ${mark('ins', 'insert', 'change-1', 'added ')}${mark('del', 'delete', 'change-2', 'removed ')}end.</p>` +
    `<p data-doc-block-id="b">Second ${mark('del', 'delete', 'change-3', 'gone')}</p>`;
  await k.load(body);
  const before = await k.committed();
  const history = (await k.history()).length;
  await tab(k.driver, 'review');
  assert.deepEqual(await shownText(), ['Keep added removed end.', 'Second gone']);

  await chooseOption('#reviewDisplaySelect', 'final');
  await k.waitFor(async () => (await shownText())[0] === 'Keep added end.');
  assert.deepEqual(await shownText(), ['Keep added end.', 'Second']);
  assert.equal(await k.js('return getComputedStyle(document.querySelector("#pageStack ins")).textDecorationLine'), 'none', 'no markup drawn');
  const printed = await printFromRibbon();
  assert.match(printed, /Keep added end\./);
  assert.doesNotMatch(printed, /removed|gone/, 'hidden deletions are not printed');

  await tab(k.driver, 'review');
  await chooseOption('#reviewDisplaySelect', 'original');
  await k.waitFor(async () => (await shownText())[0] === 'Keep removed end.');
  assert.deepEqual(await shownText(), ['Keep removed end.', 'Second gone']);
  // Typing into the original is refused and explained.
  await clickOnPage(k, '#pageStack .page-content p');
  await k.type('x', Key.BACK_SPACE);
  await k.waitFor(async () => /original is shown for reading/.test(await toast()));
  assert.deepEqual(await shownText(), ['Keep removed end.', 'Second gone']);

  await chooseOption('#reviewDisplaySelect', 'all');
  await k.waitFor(async () => (await shownText())[0] === 'Keep added removed end.');
  // The document never changed: same body, no history step, not marked edited.
  assert.equal(await k.committed(), before);
  assert.equal((await k.history()).length, history);
  assert.ok(!(await k.js('return document.title')).includes('*'), 'switching the display does not mark the document edited');
  assert.deepEqual(await k.errors(), []);
});

test('endnotes at the end of each section, numbered per section, kept after save and reopen', async () => {
  const file = path.join(k.app.home, 'SectionEndnotes.twrite');
  await k.load('<p data-doc-block-id="s1">Part one</p>');
  await clickOnPage(k, '#pageStack .page-content p', 'end');
  await k.type(Key.END);
  await tab(k.driver, 'references');
  await clickVisible(k.driver, '#endnoteButton');
  await k.waitFor(async () => (await notesView(k)).endnotes.length === 1, { timeout: 20000 });
  await k.type('Note A');
  await idle(k);
  // Back to the end of the text (the end of the document is the endnotes block).
  await clickOnPage(k, '#pageStack .page-content p', 'end');
  await k.type(Key.END);
  await tab(k.driver, 'layout');
  await clickVisible(k.driver, '#sectionBreakButton');
  await clickVisible(k.driver, '#breakSectionButton');
  await k.waitFor(() => k.js('return !!document.querySelector("#pageStack hr.section-break")'));
  await idle(k);
  await k.type('Part two');
  await idle(k);
  await tab(k.driver, 'references');
  await clickVisible(k.driver, '#endnoteButton');
  await k.waitFor(async () => (await notesView(k)).endnotes.length === 2, { timeout: 20000 });
  await k.type('Note B');
  await idle(k);

  await clickVisible(k.driver, '#notesOptionsButton');
  await k.waitFor(() => k.driver.findElement({ id: 'notesOptionsDialog' }).isDisplayed());
  await chooseOption('#endnotePlacement', 'section');
  await chooseOption('#endnoteRestart', 'section');
  await clickVisible(k.driver, '#notesOptionsApplyButton');
  await k.waitFor(async () => JSON.stringify((await notesView(k)).endnotes) === JSON.stringify([[1, '1', 'Note A'], [2, '1', 'Note B']]));
  await idle(k);
  const view = await notesView(k);
  assert.deepEqual(view.refs.map((r) => [r[1], r[2]]), [['1', 1], ['1', 2]]);
  assert.equal(view.pages, 2, 'no page of its own for the endnotes');
  // Each section's endnotes follow its own text.
  assert.deepEqual(await k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelectorAll('.page-content > *')).map((b) => b.matches('.doc-endnotes') ? 'endnotes' : b.textContent.replace(/\\u200b/g, '')).filter(Boolean))`),
  [['Part one1', 'endnotes'], ['Part two1', 'endnotes']]);

  await saveAs(k, file);
  const saved = savedModel(file);
  assert.deepEqual(saved.references.endnotes, { numberFormat: 'decimal', startAt: 1, restart: 'section', placement: 'section' });
  assert.ok(!saved.html.includes('doc-endnotes'), 'the generated blocks are not saved');
  await reopen(file);
  await k.waitFor(async () => (await notesView(k)).endnotes.length === 2, { timeout: 20000 });
  assert.deepEqual((await notesView(k)).endnotes, [[1, '1', 'Note A'], [2, '1', 'Note B']]);
  assert.deepEqual(await k.errors(), []);
});

test('tracked typing and deleting in a table cell, a list item and a footnote; one rejected in the note; saved, reopened and accepted', async () => {
  // The project reopened by the test before: Ctrl+S writes it again.
  const file = path.join(k.app.home, 'SectionEndnotes.twrite');
  await loadWithNotes(k, `<p data-doc-block-id="a">Intro${ref('footnote-n')}</p>` +
    '<table data-doc-block-id="t" data-doc-object-id="table-t"><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1">cell one</td><td data-doc-cell-id="c2">cell two</td></tr></tbody></table>' +
    '<ul data-doc-block-id="l"><li>item</li></ul><p data-doc-block-id="z">End</p>',
  { footnotes: [{ id: 'footnote-n', html: 'Old note', text: 'Old note' }], endnotes: [] });
  await k.waitFor(async () => (await notesView(k)).rows.length === 1);
  await tab(k.driver, 'review');
  await clickVisible(k.driver, '#trackChangesButton');
  await k.waitFor(() => k.js('return document.getElementById("trackChangesButton").getAttribute("aria-pressed") === "true"'));

  await clickOnPage(k, '#pageStack td[data-doc-cell-id="c1"]');
  await k.type(Key.END, ' new');
  await clickOnPage(k, '#pageStack li', 'end');
  await k.type(Key.END, Key.BACK_SPACE, Key.BACK_SPACE);
  await idle(k);
  await clickOnPage(k, '#pageStack .page-footnote .doc-note-text', 'end');
  await k.js("performance.clearMeasures('talvo-relayout')");
  await k.type(Key.END, ' added', Key.HOME, Key.DELETE);
  await idle(k);
  // The note keeps its one line: its page settles alone, the document is not laid out again.
  assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0);

  const html = await k.committed();
  assert.match(html, /<td data-doc-cell-id="c1">cell one<ins data-doc-change-id="change-[^"]+" data-doc-change-type="insert"[^>]*> new<\/ins><\/td>/);
  assert.match(html, /<li>it<del data-doc-change-id="change-[^"]+" data-doc-change-type="delete"[^>]*>em<\/del><\/li>/);
  const note = await k.js(`return ${ED}.getModel().notes.footnotes[0].html`);
  assert.match(note, /^<del data-doc-change-id="change-[^"]+"[^>]*data-doc-change-type="delete"[^>]*>O<\/del>ld note<ins [^>]*data-doc-change-type="insert"[^>]*> added<\/ins>$/);
  assert.equal((await notesView(k)).rows[0][2], 'Old note added', 'the deleted letter stays visible, struck through');
  assert.equal(await k.js('return document.getElementById("trackChangesButton").title'), 'Track changes · 4 changes');
  // Reject with the caret in the note's insertion takes back that one change only.
  await clickOnPage(k, '#pageStack .page-footnote .doc-note-text ins');
  await clickVisible(k.driver, '#rejectChangeButton');
  await k.waitFor(async () => (await notesView(k)).rows[0][2] === 'Old note');
  await idle(k);
  assert.match(await k.js(`return ${ED}.getModel().notes.footnotes[0].html`), /^<del [^>]+>O<\/del>ld note$/);
  assert.equal(await k.js('return document.getElementById("trackChangesButton").title'), 'Track changes · 3 changes');

  const stamp = fs.statSync(file).mtimeMs;
  await k.chord([Key.CONTROL], 's');
  await k.waitFor(async () => fs.statSync(file).mtimeMs !== stamp && !(await k.js('return document.title')).includes('*'), { timeout: 20000 });
  const saved = savedModel(file);
  assert.match(saved.notes.footnotes[0].html, /^<del [^>]+>O<\/del>ld note$/);
  assert.match(saved.html, /cell one<ins [^>]+> new<\/ins>/);

  await reopen(file);
  await k.waitFor(async () => (await notesView(k)).rows.length === 1, { timeout: 20000 });
  await tab(k.driver, 'review');
  await k.waitFor(() => k.js('return !document.getElementById("acceptAllChangesButton").disabled'));
  await clickVisible(k.driver, '#acceptAllChangesButton');
  await idle(k);
  const accepted = await k.committed();
  assert.match(accepted, /<td data-doc-cell-id="c1">cell one new<\/td>/);
  assert.match(accepted, /<li>it<\/li>/);
  assert.doesNotMatch(accepted, /data-doc-change/);
  assert.equal(await k.js(`return ${ED}.getModel().notes.footnotes[0].html`), 'ld note');
  assert.equal((await notesView(k)).rows[0][2], 'ld note');
  assert.equal(await k.js('return document.getElementById("acceptAllChangesButton").disabled'), true, 'nothing left to accept');
  // Undo brings every mark back, in the note too.
  await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await notesView(k)).rows[0][2] === 'Old note');
  assert.match(await k.js(`return ${ED}.getModel().notes.footnotes[0].html`), /^<del [^>]+>O<\/del>ld note$/);
  assert.deepEqual(await k.errors(), []);
});
