// Real layout of tables in WebKit: a long table over several pages with a repeated header, a row taller
// than a page split inside its text, a rowspan cut at a page seam, a header taller than a page; each
// serialises back to the table it came from. These measure the layout engine alone on a small test page
// (a content box of 100 x 53 mm, no editor around it); editing tables is tested in the real application.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startStaticServer, waitFor } from './harness.mjs';

let server;
let page;
before(async () => {
  server = await startStaticServer();
  page = await openPage(`${server.origin}/tests/e2e/pages/table.html`);
  await waitFor(page.driver, () => page.driver.executeScript('return !!window.engineTest'));
});
after(async () => {
  await page?.quit();
  await server?.close();
});

// Content box 100 mm wide and 201 px high, as in the engine layout tests.
const CONTENT_MM = 201 * 25.4 / 96;
const PAGE = { size: 'Custom', widthMm: 120, heightMm: 20 + CONTENT_MM, margins: { top: 10, bottom: 10, left: 10, right: 10 } };

const js = (body, ...args) => page.driver.executeScript(body, ...args);
async function layout(html) {
  await js('window.engineTest.setSections(arguments[0])', [{ id: 'section-1', page: PAGE }]);
  const normalized = await js('return window.engineTest.normalize(arguments[0])', html);
  const ok = await js('return window.engineTest.layout(arguments[0])', normalized);
  return { ok, normalized };
}
const pages = () => js('return window.engineTest.describeTables()');
const serialize = () => js('return window.engineTest.serialize()');
const filler = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="f${i}">filler ${i}</p>`).join('');
const words = (n) => Array.from({ length: n }, (_, i) => ['river', 'bank', 'clay', 'survey', 'sample', 'water'][i % 6] + i).join(' ');

function table(rows, attrs = '') {
  return `<table data-doc-object-id="table-t" data-doc-block-id="block-t" data-allow-row-break="1"${attrs}><tbody>${rows.join('')}</tbody></table>`;
}
const row = (id, cells, attrs = '') => `<tr data-doc-row-id="${id}"${attrs}>${cells.map((c, i) => `<td data-doc-cell-id="${id}-c${i}">${c}</td>`).join('')}</tr>`;

function fragments(list) {
  return list.flatMap((p) => p.tables.map((t) => ({ ...t, page: p.index })));
}

test('a 200-row table runs over several pages, repeats its header and serialises back whole', async () => {
  const rows = [row('head', ['Name', 'Value'])];
  for (let i = 1; i <= 200; i++) rows.push(row(`r${i}`, [`item ${i}`, String(i * 3)]));
  const { ok, normalized } = await layout('<p data-doc-block-id="intro">Intro</p>' + table(rows, ' data-repeat-header="1"'));
  assert.equal(ok, true);
  const list = await pages();
  const frags = fragments(list);
  assert.ok(frags.length >= 10, `only ${frags.length} fragments`);
  for (const p of list) assert.equal(p.overflow, false, `page ${p.index} overflows`);
  for (const [i, f] of frags.entries()) {
    assert.equal(f.id, 'table-t');
    assert.equal(f.start, i > 0);
    assert.equal(f.end, i < frags.length - 1);
    assert.ok(f.below <= 0.75, `fragment ${i} ends ${f.below}px below its page`);
    assert.equal(f.rows[0].id, 'head');
    assert.equal(f.rows[0].clone, i > 0);
    assert.ok(f.rows.length >= 2, `fragment ${i} holds no body row`);
  }
  const bodyIds = frags.flatMap((f) => f.rows.filter((r) => !r.clone).map((r) => r.id)).filter((id) => id !== 'head');
  assert.deepEqual(bodyIds, Array.from({ length: 200 }, (_, i) => `r${i + 1}`));
  assert.equal(await serialize(), normalized);
});

test('a row taller than a page is split inside its text and joins back', async () => {
  const long = words(160);
  const { normalized } = await layout(filler(3) + table([row('a', ['short', 'x']), row('tall', [long, 'side note'], ' data-allow-row-break="1"'), row('z', ['after', 'y'])]));
  const frags = fragments(await pages());
  assert.ok(frags.length >= 3, `only ${frags.length} fragments`);
  const parts = frags.flatMap((f) => f.rows).filter((r) => r.id === 'tall');
  assert.ok(parts.length >= 2);
  assert.equal(parts[0].contEnd, true);
  assert.equal(parts[parts.length - 1].contStart, true);
  for (const f of frags) assert.ok(f.below <= 0.75);
  assert.equal(parts.map((p) => p.cells[0].text).join('').replace(/\s+/g, ''), long.replace(/\s+/g, ''));
  assert.equal(parts.map((p) => p.cells[1].text).join(''), 'side note');
  // The first page keeps the fillers and the start of the table.
  assert.equal(frags[0].page, 0);
  assert.equal(await serialize(), normalized);
  // An exact row is never cut: it moves whole and overflows its own page.
  await layout(table([row('tall', [long], ' data-row-height-rule="exact" data-row-height-mm="40"')]));
  const exact = fragments(await pages());
  assert.equal(exact.length, 1);
});

test('paragraphs and bold runs cut inside a split row join back into one', async () => {
  const long = words(200);
  const rich = `<p>${long.slice(0, 300)}<b>${long.slice(300, 900)}</b>${long.slice(900)}</p><p>second paragraph</p>`;
  const { normalized } = await layout(table([row('tall', [rich, '<i>side note that is long enough to split</i>'])]));
  const frags = fragments(await pages());
  assert.ok(frags.length >= 2);
  assert.equal(await serialize(), normalized);
});

test('a long row that forbids breaking is still cut on an empty page, unless the table forbids it', async () => {
  const long = words(160);
  const cases = [
    ['', ' data-allow-row-break="0"', true],
    [' data-allow-row-break="0"', '', false]
  ];
  for (const [tableAttrs, rowAttrs, split] of cases) {
    const html = `<table data-doc-object-id="table-t" data-doc-block-id="block-t"${tableAttrs}><tbody>${row('tall', [long], rowAttrs)}</tbody></table>`;
    const { normalized } = await layout(html);
    const frags = fragments(await pages());
    assert.equal(frags.length > 1, split, tableAttrs + rowAttrs);
    assert.equal(await serialize(), normalized);
  }
});

test('a row holding a nested table is cut between the inner rows', async () => {
  const inner = `<table data-doc-object-id="table-in" data-doc-block-id="block-in" data-repeat-header="1"><tbody>${
    Array.from({ length: 30 }, (_, i) => `<tr data-doc-row-id="in${i}"><td data-doc-cell-id="in${i}c">inner ${i}</td></tr>`).join('')}</tbody></table>`;
  const html = filler(2) + table([row('o1', ['before', 'x']), `<tr data-doc-row-id="o2"><td data-doc-cell-id="o2c0">${inner}</td><td data-doc-cell-id="o2c1">side</td></tr>`]);
  const { normalized } = await layout(html);
  const frags = fragments(await pages());
  assert.ok(frags.length >= 2, `only ${frags.length} fragments`);
  for (const f of frags) assert.ok(f.below <= 0.75);
  const innerRows = await js(`return Array.from(document.querySelectorAll('table[data-doc-object-id="table-in"]')).map((t) => Array.from(t.rows).filter((r) => r.getAttribute('data-doc-repeat-clone') !== '1').map((r) => r.getAttribute('data-doc-row-id')))`);
  assert.ok(innerRows.length >= 2);
  assert.deepEqual(innerRows.flat(), Array.from({ length: 30 }, (_, i) => `in${i}`));
  assert.equal(await serialize(), normalized);
});

test('a rowspan cut at the page seam continues on the next page and merges back', async () => {
  const rows = [];
  for (let i = 0; i < 12; i++) {
    const cells = i === 1 ? ['<b>span</b>', `left ${i}`, `right ${i}`] : [`left ${i}`, `right ${i}`];
    rows.push(`<tr data-doc-row-id="r${i}">${cells.map((c, k) => `<td data-doc-cell-id="r${i}c${k}"${i === 1 && k === 0 ? ' rowspan="8"' : ''}>${c}</td>`).join('')}</tr>`);
  }
  // Row 1 opens an eight-row span on the left; rows outside the span have a cell of their own there.
  const html = filler(3) + table(rows.map((r, i) => (i < 1 || i > 8 ? r.replace(/(<tr[^>]*>)/, '$1<td data-doc-cell-id="pad' + i + '">pad</td>') : r)));
  const { normalized } = await layout(html);
  const frags = fragments(await pages());
  assert.ok(frags.length >= 2);
  const withAnchor = frags.find((f) => f.rows.some((r) => r.cells.some((c) => c.id === 'r1c0')));
  const anchor = withAnchor.rows.flatMap((r) => r.cells).find((c) => c.id === 'r1c0');
  const next = frags[frags.indexOf(withAnchor) + 1];
  assert.ok(next, 'the span lies on the last fragment');
  assert.ok(anchor.rowspan < 8, `anchor still spans ${anchor.rowspan}`);
  const cont = next.rows[0].cells[0];
  assert.equal(cont.continuation, true);
  assert.equal(anchor.rowspan + cont.rowspan, 8);
  assert.equal(next.rows[0].cells.length, 3);
  assert.equal(await serialize(), normalized);
});

test('a header taller than a page is not repeated and the table still lays out', async () => {
  const tallHead = row('head', [words(70)]);
  const rows = [tallHead];
  for (let i = 1; i <= 20; i++) rows.push(row(`r${i}`, [`item ${i}`]));
  const { ok, normalized } = await layout(table(rows, ' data-repeat-header="1"'));
  assert.equal(ok, true);
  const frags = fragments(await pages());
  assert.ok(frags.length >= 3 && frags.length < 20, `${frags.length} fragments`);
  assert.equal(frags.slice(1).some((f) => f.rows.some((r) => r.clone)), false);
  const ids = frags.flatMap((f) => f.rows.map((r) => r.id));
  assert.deepEqual([...new Set(ids)], ['head', ...Array.from({ length: 20 }, (_, i) => `r${i + 1}`)]);
  assert.equal(await serialize(), normalized);
});
