// Structure repair as case tables: table source pass, grid padding, duplicate ids, edge breaks,
// long-paragraph split, style preparation and the language code.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { loadPage, JS } from './support/page-env.mjs';

const win = loadPage(['document-structure-repair.js']);
const R = win.TalvoDocumentStructureRepair;

test('normalizeLanguage keeps two or three letters before the region', () => {
  const cases = [
    ['hr_HR', undefined, 'hr'], [' SL-si ', undefined, 'sl'], ['deu', undefined, 'deu'], ['x', 'sl', 'sl'],
    ['', 'bad1', 'en'], [null, undefined, 'en'], ['english', 'hr', 'hr']
  ];
  for (const [value, fallback, want] of cases) assert.equal(R.normalizeLanguage(value, fallback), want, String(value));
});

test('long paragraphs built from breaks split only past both limits', () => {
  const body = (n, chars) => {
    const seg = 'x'.repeat(Math.ceil(chars / (n + 1)));
    const segs = Array.from({ length: n + 1 }, () => seg);
    return { html: `<p data-doc-block-id="b1" class="k">${segs.join('<br>')}</p>`, len: seg.length * (n + 1) };
  };
  const eight = body(8, 1999);
  // Exactly at the character limit: pad the last segment.
  const seg = 'y'.repeat(222);
  const at2000 = `<p data-doc-block-id="b1">${[seg, seg, seg, seg, '', '', '', '', 'y'.repeat(2000 - 4 * 222)].join('<br>')}</p>`;
  const under = `<p data-doc-block-id="b1">${'z'.repeat(1991)}<br><br><br><br><br><br><br><br>${'a'.repeat(8)}</p>`;
  assert.equal(R.repairHtml(under, false).changed, false);
  const r = R.repairHtml(at2000, false);
  assert.equal(r.splitParagraphs, 1);
  assert.equal(r.newBlocks, 4);
  const d = new win.DOMParser().parseFromString(r.html, 'text/html');
  const ps = Array.from(d.body.children);
  assert.equal(ps.length, 5);
  assert.equal(ps[0].getAttribute('data-doc-block-id'), 'b1');
  assert.ok(ps.slice(1).every((p) => !p.hasAttribute('data-doc-block-id')));
  assert.ok(eight.len >= 1999);
  // Fewer than four meaningful segments: unchanged.
  const few = `<p>${'q'.repeat(2100)}<br><br><br><br><br><br><br><br>${'w'}</p>`;
  assert.equal(R.repairHtml(few, false).changed, false);
});

test('edge breaks go only for legacy bodies and never from blank blocks', () => {
  const cases = [
    ['<p>text<br></p>', true, '<p>text</p>', 1],
    ['<p>text<br></p>', false, '<p>text<br></p>', 0],
    ['<h2> <br><br>Head <br> </h2>', true, '<h2>Head </h2>', 3],
    ['<p><br></p>', true, '<p><br></p>', 0],
    ['<div>x<br></div>', true, '<div>x<br></div>', 0]
  ];
  for (const [html, legacy, want, n] of cases) {
    const r = R.repairHtml(html, legacy);
    assert.equal(r.html, want, html);
    assert.equal(r.removedEdgeBreaks, n, html);
  }
});

test('repairModel sets the structure version and language and replaces html only when repaired', () => {
  const old = { html: '<p>a<br></p>', proofingLanguage: 'HR_hr' };
  const r = R.repairModel(old);
  assert.equal(r.changed, true);
  assert.deepEqual([old.html, old.structureVersion, old.proofingLanguage], ['<p>a</p>', 3, 'hr']);
  const current = { html: '<p>a<br></p>', structureVersion: 3 };
  assert.equal(R.repairModel(current).changed, false);
  assert.equal(current.html, '<p>a<br></p>');
  assert.equal(current.proofingLanguage, 'en');
  assert.equal(JSON.stringify(R.repairModel(null)), '{"changed":false}');
  assert.equal(JSON.stringify(R.repairModel('x')), '{"changed":false}');
});

test('repairModel can hand back the body as parsed, whose markup is the model html, repaired or not', () => {
  const cases = [
    // [name, stored body, structure version, repaired]
    ['unchanged', '<p data-doc-block-id="a">one</p>text<p>two</p>', 3, false],
    ['edge break removed', '<p>a<br></p><h2>b</h2>', 0, true],
    ['script dropped', '<p>a</p><script>x()</script><p onclick="x()">b</p>', 3, true],
    ['empty', '', 3, false]
  ];
  for (const [name, html, structureVersion, changed] of cases) {
    const model = { html, structureVersion };
    const r = R.repairModel(model, { keepBody: true });
    assert.equal(r.changed, changed, name);
    const box = win.document.createElement('div');
    box.appendChild(r.body.cloneNode(true));
    assert.equal(box.innerHTML, model.html, name);
    assert.equal(R.repairModel({ html, structureVersion }).body, undefined, name);
  }
});

test('table grid: rows are padded to the logical width, spans counted, duplicate ids dropped', () => {
  const span = '<table data-logical-column-count="2"><tbody><tr><td rowspan="2">a</td><td>b</td></tr><tr><td>c</td></tr></tbody></table>';
  assert.equal(R.repairHtml(span, false).changed, false);
  const short = '<table data-logical-column-count="2"><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></tbody></table>';
  const r = R.repairHtml(short, false);
  assert.equal(r.repairedTables, 1);
  assert.match(r.html, /<tr><td>c<\/td><td><br><\/td><\/tr>/);
  const wide = '<table data-logical-column-count="1"><tbody><tr><td>a</td><td>b</td><td>x</td></tr><tr><td>c</td></tr></tbody></table>';
  const w = R.repairHtml(wide, false);
  assert.match(w.html, /data-logical-column-count="3"/);
  assert.equal(w.repairedTables, 3);
  const dup = '<table data-logical-column-count="1"><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1">a</td></tr>'
    + '<tr><td data-doc-cell-id="c1">b</td></tr></tbody></table>';
  const d = R.repairHtml(dup, false);
  assert.equal(d.repairedTables, 1);
  assert.match(d.html, /<tr><td>b<\/td><\/tr>/);
  // Nested tables are repaired on their own grid.
  const nested = '<table data-logical-column-count="1"><tbody><tr><td><table data-logical-column-count="2"><tbody><tr><td>i</td></tr></tbody></table></td></tr></tbody></table>';
  assert.match(R.repairHtml(nested, false).html, /<td>i<\/td><td><br><\/td>/);
});

test('table source pass merges repeated rows and carries span styles into cells', () => {
  const broken = '<table data-logical-column-count="2"><tbody>'
    + '<tr data-doc-row-id="r1"><td data-doc-cell-id="a"> </td><td data-doc-cell-id="b">B</td></tr>'
    + '<span style="font-weight: 700; margin: 3px"><tr data-doc-row-id="r1"><td data-doc-cell-id="a">A</td></tr></span>'
    + '</tbody></table>';
  const r = R.repairHtml(broken, false);
  assert.equal(r.repairedTables, 1);
  const d = new win.DOMParser().parseFromString(r.html, 'text/html');
  const rows = d.querySelectorAll('tr');
  assert.equal(rows.length, 1);
  const cells = rows[0].querySelectorAll('td');
  assert.equal(cells[0].textContent, 'A');
  assert.equal(cells[0].style.fontWeight, '700');
  assert.equal(cells[0].style.margin, '');
  assert.equal(cells[1].textContent, 'B');
  // A row saved in two halves with one id (cut at a page seam) keeps the text of both halves on load.
  const halves = '<table data-logical-column-count="2"><tbody>'
    + '<tr data-doc-row-id="r2"><td data-doc-cell-id="x">Ljubljan</td><td data-doc-cell-id="y">one </td></tr>'
    + '<tr data-doc-row-id="r2"><td data-doc-cell-id="x">a</td><td data-doc-cell-id="y">two</td></tr>'
    + '</tbody></table>';
  const joined = new win.DOMParser().parseFromString(R.repairHtml(halves, false).html, 'text/html');
  assert.equal(joined.querySelectorAll('tr').length, 1);
  assert.deepEqual(Array.from(joined.querySelectorAll('td')).map((c) => c.textContent), ['Ljubljana', 'one two']);
  // A healthy table is left byte for byte.
  const fine = '<table  data-x="1" data-logical-column-count="1"><tbody><tr data-doc-row-id="r1"><td>A</td></tr></tbody></table>';
  assert.equal(R.repairFragmentHtml(fine), fine);
});

test('prepareStyleBlock drops only formatting that covers every text node', () => {
  const cases = [
    ['<p><span style="font-weight: 700; color: red">all</span></p>', '<p><span>all</span></p>', { type: 'paragraph' }],
    ['<p><b style="font-size: 20px">a</b> <span>b</span></p>', '<p><b style="font-size: 20px">a</b> <span>b</span></p>', { type: 'paragraph' }],
    ['<p><span data-doc-character-style="x" style="font-weight: 700">a</span></p>', '<p><span data-doc-character-style="x" style="font-weight: 700">a</span></p>', { type: 'paragraph' }],
    ['<p style="font-style: italic">a<span style="font-style: normal">b</span></p>', '<p>a<span>b</span></p>', { type: 'paragraph' }],
    ['<p><span style="font-weight: 700">a</span></p>', '<p><span style="font-weight: 700">a</span></p>', { type: 'character' }],
    ['<h1><br><span style="color: blue">T</span></h1>', '<h1><span>T</span></h1>', { type: 'paragraph' }]
  ];
  for (const [html, want, def] of cases) {
    const box = win.document.createElement('div');
    box.innerHTML = html;
    R.prepareStyleBlock(box.firstElementChild, def);
    assert.equal(box.innerHTML, want, html);
  }
  assert.equal(R.directBreakCount(null), 0);
});

test('without a document the input comes back unchanged', () => {
  const context = vm.createContext({});
  vm.runInContext(readFileSync(path.join(JS, 'document-structure-repair.js'), 'utf8'), context);
  const r = context.TalvoDocumentStructureRepair.repairHtml('<p>a<br></p>', true);
  assert.equal(JSON.stringify(r), JSON.stringify({ html: '<p>a<br></p>', changed: false, splitParagraphs: 0, newBlocks: 0, removedEdgeBreaks: 0, repairedTables: 0, sanitized: 0 }));
});
