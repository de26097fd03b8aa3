// The pages are the same at every zoom: a document laid out while the view shows it at 90, 75 or 150 %
// breaks its pages where it does at 100 %, a zoom change leaves every line of a page inside its text area,
// and printing gives the same sheets whatever zoom the student was looking at.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { printedPdf } from './support/print-kit.mjs';
import { openEditorApp } from './support/typing-kit.mjs';
import { pageScale, zoomThroughDialog } from './support/view-kit.mjs';
import { idle, loadWithNotes, ref } from './support/notes-kit.mjs';

const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-zoom-print-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;

let k;
before(async () => { k = await openEditorApp(); });
after(async () => {
  await k?.app.quit();
  fs.rmSync(printDir, { recursive: true, force: true });
});

// Words of uneven widths, so each line ends somewhere a small change of advance or line height moves.
function unevenParagraphs(prefix, count, seed0) {
  const words = ['botany', 'careful', 'observers', 'of', 'the', 'history', 'a', 'long', 'note', 'student', 'wrote', 'Mississippi', 'iiii', 'WWW', 'lily'];
  let seed = seed0;
  const next = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  return Array.from({ length: count }, (_, i) => {
    const n = 30 + Math.floor(next() * 90);
    return `<p data-doc-block-id="${prefix}${i}">${prefix}${i} ${Array.from({ length: n }, () => words[Math.floor(next() * words.length)]).join(' ')} E${i}.</p>`;
  }).join('');
}
const cells = (id, texts) => `<tr data-doc-row-id="${id}">${texts.map((t, i) => `<td data-doc-cell-id="${id}-c${i}">${t}</td>`).join('')}</tr>`;
const BODY = '<h1 data-doc-block-id="h1">Field notes on river botany</h1>'
  + `<p data-doc-block-id="claim">A claim with its source${ref('fn1')} noted below the text.</p>`
  + unevenParagraphs('a', 9, 7)
  + '<h2 data-doc-block-id="h2">Samples</h2>'
  + '<ul data-doc-block-id="list"><li>Clay from the north bank, taken at dawn</li><li>Water at three depths</li><li>Seeds of the lily beds</li></ul>'
  + '<table data-doc-object-id="table-z" data-doc-block-id="table" data-allow-row-break="1"><tbody>'
  + cells('r1', ['Site', 'Depth', 'Species counted along the survey line'])
  + cells('r2', ['North', '2 m', 'careful observers of the history of a long note'])
  + cells('r3', ['South', '5 m', 'Mississippi lily botany student wrote'])
  + '</tbody></table>'
  + unevenParagraphs('b', 9, 11);
const NOTES = { footnotes: [{ id: 'fn1', html: 'Herbarium record of the river survey, second volume, pages forty to fifty-two.' }], endnotes: [] };

const scaleOf = () => pageScale(k.driver);
// View > Zoom, as a student sets it.
async function zoomTo(percent) {
  if (Math.abs(await scaleOf() - percent / 100) < 0.001) return;
  await zoomThroughDialog(k.driver, percent);
  await k.settle(200);
}

// Each page's start: its first block and how many of that block's characters earlier pages hold.
const pageStarts = () => k.js(`const seen = new Map(); const starts = [];
  for (const page of document.querySelectorAll('#pageStack > .doc-page')) {
    const blocks = Array.from(page.querySelectorAll('.page-content > [data-doc-block-id]'));
    starts.push(blocks.length ? [blocks[0].getAttribute('data-doc-block-id'), seen.get(blocks[0].getAttribute('data-doc-block-id')) || 0] : null);
    for (const b of blocks) { const id = b.getAttribute('data-doc-block-id'); seen.set(id, (seen.get(id) || 0) + b.textContent.length); }
  }
  return starts;`);

// Lines drawn below a page's text area (the notes' room excluded), as "page: text" of the line.
const hiddenLines = () => k.js(`const out = [];
  document.querySelectorAll('#pageStack > .doc-page').forEach((page, n) => {
    const content = page.querySelector('.page-content');
    const box = content.getBoundingClientRect();
    const scale = box.height / content.offsetHeight || 1;
    const bottom = box.bottom - (parseFloat(getComputedStyle(content).paddingBottom) || 0) * scale + 0.5;
    const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.textContent.trim()) continue;
      const r = document.createRange(); r.selectNodeContents(t);
      for (const rect of r.getClientRects()) if (rect.height && rect.bottom > bottom) { out.push((n + 1) + ': ' + t.textContent.slice(0, 30)); break; }
    }
  });
  return out;`);

async function openFixture() {
  await loadWithNotes(k, BODY, NOTES);
  await idle(k);
}

test('a document laid out at any zoom has the pages it has at 100 %, every line inside its page', async () => {
  await zoomTo(100);
  await openFixture();
  const expected = await pageStarts();
  assert.ok(expected.length >= 3, `the fixture fills ${expected.length} pages`);
  assert.deepEqual(await hiddenLines(), [], '100 %: no line below a text area');
  for (const percent of [90, 75, 150]) {
    await zoomTo(percent);
    assert.deepEqual(await pageStarts(), expected, `${percent} %: a zoom change leaves the pages as they were`);
    assert.deepEqual(await hiddenLines(), [], `${percent} %: no line below a text area after the zoom change`);
    await openFixture();
    assert.deepEqual(await pageStarts(), expected, `${percent} %: laid out at this zoom, each page starts where it does at 100 %`);
    // Back to 100 % with the pages laid out at the other zoom: still no line hidden.
    await zoomTo(100);
    assert.deepEqual(await hiddenLines(), [], `laid out at ${percent} %, shown at 100 %: no line below a text area`);
  }
});

test('printing gives the same sheets whatever zoom the view shows', async () => {
  const printed = [];
  for (const percent of [90, 150]) {
    await zoomTo(percent);
    await openFixture();
    const pages = (await pageStarts()).length;
    const known = fs.readdirSync(printDir);
    await k.js('document.getElementById("filePrintButton").click()');
    const file = await printedPdf(k.driver, printDir, known);
    const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
    const sheets = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
    const words = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split(/\s+/).filter(Boolean).join(' ');
    assert.equal(sheets, pages, `${percent} %: one sheet per page`);
    printed.push({ sheets, words });
  }
  assert.deepEqual(printed[1], printed[0], 'the same sheets and words at 90 % and 150 %');
});
