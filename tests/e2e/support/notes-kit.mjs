// Shared steps of the notes tests in the real application: ribbon clicks, waiting for the pending commits,
// what the pages show of references, footnote rows and endnotes, saving through the save panel, and
// small fixtures (note records in the model, filler paragraphs, a long note).
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import { answerPanels, waitFor } from '../harness.mjs';
import { ED } from './typing-kit.mjs';

export const savedModel = (file) => JSON.parse(execFileSync('python3', ['-c',
  'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("document.json").decode("utf-8"))', file], { encoding: 'utf8' }));

export async function clickVisible(driver, css) {
  const el = await waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}
export const tab = (driver, name) => clickVisible(driver, `.ribbon-tab[data-tab="${name}"]`);

// Waits until no commit, relayout or note relayout is pending.
export async function idle(k) {
  await k.settle(800);
  await k.waitFor(() => k.js(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
}

// What the pages show: each reference (label, page) and each footnote row (page, label, text, range).
export const notesView = (k) => k.js(`const pageOf = (el) => Number(el.closest('.doc-page').getAttribute('data-page'));
  return {
    pages: document.querySelectorAll('#pageStack > .doc-page').length,
    refs: Array.from(document.querySelectorAll('#pageStack .page-content .doc-note-ref')).map((r) => [r.getAttribute('data-note-kind'), r.textContent, pageOf(r)]),
    rows: Array.from(document.querySelectorAll('#pageStack .page-footnote')).map((r) => [pageOf(r), r.querySelector('sup').textContent,
      r.querySelector('.doc-note-text').textContent, r.getAttribute('data-note-continuation')]),
    endnotes: Array.from(document.querySelectorAll('#pageStack .doc-endnote-row')).map((r) => [pageOf(r), r.querySelector('sup').textContent, r.querySelector('.doc-note-text').textContent])
  };`);
export const records = (k, kind) => k.js(`return ${ED}.getModel().notes.${kind}.map((n) => n.text)`);

// A click where the student sees an element inside the zoomed page stack.
export async function clickOnPage(k, css, where = 'center') {
  await k.js('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  const [x, y] = await k.js(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    const x = arguments[1] === 'end' ? r.right - 2 : arguments[1] === 'start' ? r.left + 1 : r.x + r.width / 2;
    return [Math.round(x * z), Math.round((r.y + r.height / 2) * z)];`, css, where);
  await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}

export async function saveAs(k, file) {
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

// Fixture set-up only: note records (and page columns) in the model, then the body laid out as opened.
export async function loadWithNotes(k, html, notes, page) {
  await k.js(`const m = ${ED}.getModel(); m.notes = arguments[0];
    if (arguments[1]) { for (const s of m.sections) Object.assign(s.page, arguments[1]); Object.assign(m.page, arguments[1]); }`, notes, page || null);
  await k.load(html);
}
export const sentence = (i) => `Sentence ${i} of a long note about the history of botany and its many careful observers.`;
export const longNote = Array.from({ length: 40 }, (_, i) => sentence(i)).join(' ');
export const fillerParas = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="f${i}">Filler line ${i}</p>`).join('');
export const ref = (id, kind = 'footnote') => `<sup class="doc-note-ref ${kind}-ref" data-note-kind="${kind}" data-note-id="${id}" contenteditable="false">?</sup><span class="doc-note-caret">\u200b</span>`;
export const pieces = (k, id) => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-footnote[data-note-id="' + arguments[0] + '"]')).map((r) => ({
  page: Number(r.closest('.doc-page').getAttribute('data-page')), text: r.querySelector('.doc-note-text').textContent,
  label: r.querySelector('sup').textContent, title: r.querySelector('sup').getAttribute('title'), start: Number(r.getAttribute('data-note-start')) }))`, id);

