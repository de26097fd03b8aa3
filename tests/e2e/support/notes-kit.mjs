// Shared steps of the notes tests in the real application: ribbon clicks, waiting for the pending commits,
// what the pages show of references, footnote rows and endnotes, saving through the save panel, and
// small fixtures (note records in the model, filler paragraphs, a long note).
import { ED } from './typing-kit.mjs';
import { clickOnPage as clickOnPageOf, idle as editorIdle } from './paragraph-kit.mjs';
import { saveNewProject } from './project-kit.mjs';

export { savedDocument as savedModel } from './save-kit.mjs';
export { click as clickVisible, tab } from './paragraph-kit.mjs';

// Waits until no commit, relayout or note relayout is pending.
export const idle = (k) => editorIdle(k.driver);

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
export const clickOnPage = (k, css, where = 'center') => clickOnPageOf(k.driver, css, where);
export const saveAs = (k, file) => saveNewProject(k.driver, k.app.home, file);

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

