// File > Print of a long document in the real editor: pages far from the view are virtualised on
// screen, yet every page prints its text; the printed page carries no on-screen button, no separator
// line on pages without notes, and a table wider than the text area stays within the margins.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openApp, waitFor } from './harness.mjs';
import { printedPdf } from './support/print-kit.mjs';

const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-print-doc-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;
const ed = 'window.TalvoDocumentProfile.editor';
const MM = 72 / 25.4;

let app;
const js = (body, ...args) => app.driver.executeScript(body, ...args);
before(async () => {
  app = await openApp();
  await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => {
  await app?.quit();
  fs.rmSync(printDir, { recursive: true, force: true });
});

// Rows of a printed page (rendered at 40 dpi, grey) crossed by one unbroken dark run of at least a
// quarter of the page's width: a rule, which text never makes.
function ruledRows(file, page) {
  const base = path.join(printDir, `rows-${page}`);
  execFileSync('pdftoppm', ['-r', '40', '-gray', '-f', String(page), '-l', String(page), '-singlefile', file, base]);
  const data = fs.readFileSync(`${base}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(data.toString('latin1', 0, 40));
  const [width, height] = [Number(header[1]), Number(header[2])];
  const pixels = data.subarray(header[0].length);
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    let run = 0;
    let longest = 0;
    for (let x = 0; x < width; x += 1) {
      run = pixels[y * width + x] < 160 ? run + 1 : 0;
      longest = Math.max(longest, run);
    }
    if (longest >= width / 4) rows.push(y);
  }
  return rows;
}

async function printFromRibbon() {
  const known = fs.readdirSync(printDir);
  await app.driver.findElement({ css: '.ribbon-tab[data-tab="file"]' }).click();
  await app.driver.findElement({ id: 'filePrintButton' }).click();
  return printedPdf(app.driver, printDir, known);
}

test('a 120-page document prints every page with its text', async () => {
  const blocks = [];
  for (let i = 1; i <= 120; i += 1) {
    blocks.push(`<p data-doc-block-id="p${i}">Marker${i} starts page ${i}. ${'Plain words fill the line. '.repeat(6)}</p>`);
    if (i < 120) blocks.push(`<hr class="page-break" data-doc-block-id="b${i}" contenteditable="false">`);
  }
  const pages = await js(`const e = ${ed}; const html = arguments[0]; e.state.model.html = html;
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(html, 'text/html').body.children));
    return document.querySelectorAll('#pageStack > .doc-page').length;`, blocks.join(''));
  assert.equal(pages, 120);
  const file = await printFromRibbon();
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  assert.equal(Number(/^Pages:\s+(\d+)/m.exec(info)[1]), 120);
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  const missing = [];
  for (let i = 1; i <= 120; i += 1) if (!new RegExp(`Marker${i} starts page ${i}\\b`).test(text)) missing.push(i);
  assert.deepEqual(missing, [], 'pages printed without their text');
  const first = execFileSync('pdftotext', ['-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' });
  assert.doesNotMatch(first, /Print|PDF/, 'the on-screen button is not printed');
  assert.deepEqual(ruledRows(file, 1), [], 'no rule is drawn across page 1');
  assert.deepEqual(ruledRows(file, 120), [], 'no rule is drawn across the last page');
});

test('a table wider than the text area prints within the margins', async () => {
  const cells = Array.from({ length: 6 }, (_, i) => `<td data-doc-cell-id="c${i}" style="width:70mm">Cell${i} text</td>`).join('');
  const html = '<p data-doc-block-id="t0">Before the table</p>'
    + `<table data-doc-object-id="table-wide" data-doc-block-id="tw" style="width:420mm"><tbody><tr data-doc-row-id="r0">${cells}</tr></tbody></table>`
    + '<p data-doc-block-id="t1">After the table</p>';
  await js(`const e = ${ed}; const html = arguments[0]; e.state.model.html = html;
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(html, 'text/html').body.children));`, html);
  const file = await printFromRibbon();
  const boxes = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' });
  const right = [...boxes.matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g)]
    .map((m) => ({ x: Number(m[2]), word: m[3] }));
  assert.ok(right.some((w) => w.word === 'Cell5'), 'the last cell prints');
  const limit = (210 - 25.4) * MM + 1;
  const outside = right.filter((w) => w.x > limit);
  assert.deepEqual(outside, [], 'words beyond the right margin');
});
