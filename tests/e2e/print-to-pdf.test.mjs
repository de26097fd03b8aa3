// Printing to a PDF file: the automation build prints each print window through the file printer
// (TALVO_TEST_PRINT_DIR), so the printed pages can be counted and measured with pdfinfo.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { invoke, openApp, waitFor } from './harness.mjs';
import { printedPdf } from './support/print-kit.mjs';
import { kit } from './support/typing-kit.mjs';
import { zoomThroughDialog } from './support/view-kit.mjs';
import { idle, loadWithNotes, longNote, ref } from './support/notes-kit.mjs';

const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-print-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;

let app;
before(async () => { app = await openApp(); });
after(async () => {
  await app?.quit();
  fs.rmSync(printDir, { recursive: true, force: true });
});

function printPage(text, widthMm, heightMm) {
  return `<div class="print-page" style="width:${widthMm}mm;height:${heightMm}mm"><div class="print-content" style="top:15mm;left:15mm;right:15mm;bottom:15mm"><p>${text}</p></div></div>`;
}

async function printedName(known) {
  return path.basename(await printedPdf(app.driver, printDir, known));
}

function pdfInfo(file) {
  const out = execFileSync('pdfinfo', [path.join(printDir, file)], { encoding: 'utf8' });
  const pages = Number(/^Pages:\s+(\d+)/m.exec(out)[1]);
  const [, w, h] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(out);
  // Points to millimetres, to the nearest millimetre.
  return { pages, widthMm: Math.round(Number(w) * 25.4 / 72), heightMm: Math.round(Number(h) * 25.4 / 72) };
}

test('a print job prints every page on the paper size of its document', async () => {
  const cases = [
    { name: 'A5, three pages', widthMm: 148, heightMm: 210, count: 3 },
    { name: 'landscape A4, one page', widthMm: 297, heightMm: 210, count: 1 },
  ];
  const seen = [];
  for (const c of cases) {
    const pages = Array.from({ length: c.count }, (_, i) => printPage(`Page ${i + 1}`, c.widthMm, c.heightMm));
    const payload = {
      html: `<div class="print-stack">${pages.join('')}</div>`,
      page: { widthMm: c.widthMm, heightMm: c.heightMm }, pages: [], mixedPageSizes: false,
    };
    assert.deepEqual(await invoke(app.driver, 'start_print', { payload }), { ok: true, value: null }, c.name);
    const file = await printedName(seen);
    seen.push(file);
    assert.match(file, /^print-[0-9a-f-]{36}\.pdf$/, c.name);
    assert.deepEqual(pdfInfo(file), { pages: c.count, widthMm: c.widthMm, heightMm: c.heightMm }, c.name);
  }
});

test('File > Print in the editor prints every page of the document on A4', async () => {
  const ed = 'window.TalvoDocumentProfile.editor';
  await waitFor(app.driver, () => app.driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
  const body = Array.from({ length: 60 }, (_, i) => `<p data-doc-block-id="p${i}">Paragraph ${i + 1}: ${'words in a line '.repeat(12)}</p>`).join('')
    + '<h1 data-doc-block-id="h">Last heading</h1>';
  const pages = await app.driver.executeScript(`const e = ${ed}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    return document.querySelectorAll('#pageStack > .doc-page, .doc-page').length;`, body);
  assert.ok(pages >= 2, `the body fills ${pages} pages`);
  const known = fs.readdirSync(printDir);
  await app.driver.executeScript('document.getElementById("filePrintButton").click()');
  const file = await printedName(known);
  const main = await app.driver.getWindowHandle();
  assert.deepEqual(pdfInfo(file), { pages, widthMm: 210, heightMm: 297 });
  const printed = execFileSync('pdftotext', [path.join(printDir, file), '-'], { encoding: 'utf8' });
  assert.match(printed, /Paragraph 1: words in a line/);
  assert.match(printed, /Last heading/);
  assert.equal(await app.driver.getWindowHandle(), main);
});

// Words of uneven widths, so lines end at different places on each page (a fixed seed keeps the fixture fixed).
function unevenParagraphs(count) {
  const words = ['botany', 'careful', 'observers', 'of', 'the', 'history', 'a', 'long', 'note', 'student', 'wrote', 'Mississippi', 'iiii', 'WWW', 'lily'];
  let seed = 7;
  const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  return Array.from({ length: count }, (_, i) => {
    const n = 20 + Math.floor(next() * 80);
    return `<p data-doc-block-id="z${i}">P${i} ${Array.from({ length: n }, () => words[Math.floor(next() * words.length)]).join(' ')} E${i}.</p>`;
  }).join('');
}

const zoomTo = (percent) => zoomThroughDialog(app.driver, percent);

test('pages laid out at the view\'s zoom print every word, none lost below a page\'s text area', async () => {
  const ed = 'window.TalvoDocumentProfile.editor';
  const body = unevenParagraphs(16);
  const expected = body.replace(/<[^>]+>/g, ' ').split(/\s+/).filter(Boolean);
  // 90 % is the view's own starting zoom; 150 % is set through View > Zoom.
  for (const percent of [90, 150]) {
    await zoomTo(percent);
    const pages = await app.driver.executeScript(`const e = ${ed}; e.state.model.html = arguments[0];
      e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
      return document.querySelectorAll('#pageStack > .doc-page').length;`, body);
    assert.ok(pages >= 2, `${percent} %: the body fills ${pages} pages`);
    const known = fs.readdirSync(printDir);
    await app.driver.executeScript('document.getElementById("filePrintButton").click()');
    const file = await printedName(known);
    const printed = execFileSync('pdftotext', [path.join(printDir, file), '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean);
    assert.equal(printed.join(' '), expected.join(' '), `${percent} %: the printed words`);
  }
});

test('a page with a long footnote, laid out at the view\'s zoom, prints all its text above its notes', async () => {
  const k = kit(app);
  await zoomTo(90);
  const body = `<p data-doc-block-id="r1">Claim${ref('footnote-long')} here.</p>`
    + Array.from({ length: 30 }, (_, i) => `<p data-doc-block-id="t${i}">T${i} ${'alpha beta gamma delta '.repeat(6)}E${i}.</p>`).join('');
  await loadWithNotes(k, body, { footnotes: [{ id: 'footnote-long', html: longNote }], endnotes: [] });
  await idle(k);
  const known = fs.readdirSync(printDir);
  await k.js('document.getElementById("filePrintButton").click()');
  const file = path.join(printDir, await printedName(known));
  const printed = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
  for (let i = 0; i < 30; i += 1) assert.ok(printed.includes(`E${i}.`), `paragraph ${i} is printed to its end`);
  // The note may run on to the next sheet between any two of its words: read its words alone.
  const noteWords = printed.split(' ').filter((w) => !/^(alpha|beta|gamma|delta|T\d+|E\d+\.)$/.test(w)).join(' ');
  for (let i = 0; i < 40; i += 1) assert.ok(noteWords.includes(`Sentence ${i} of`), `note sentence ${i} is printed`);
  // Each sheet: the text's lowest word sits above the notes' highest.
  const sheets = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' }).split('<page ').slice(1);
  const textWord = /^(alpha|beta|gamma|delta|T\d+|E\d+\.)$/;
  sheets.forEach((sheet, n) => {
    const words = [...sheet.matchAll(/yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]+)</g)].map((w) => ({ top: Number(w[1]), bottom: Number(w[2]), word: w[3] }));
    const text = words.filter((w) => textWord.test(w.word));
    const notes = words.filter((w) => w.word === 'Sentence' || w.word === 'about');
    if (!text.length || !notes.length) return;
    assert.ok(Math.max(...text.map((w) => w.bottom)) <= Math.min(...notes.map((w) => w.top)), `sheet ${n + 1}: the notes leave the text's last line clear`);
  });
});
