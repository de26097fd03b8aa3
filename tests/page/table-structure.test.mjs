// Table structure without layout: the logical grid behind spans, splitting a cell into a grid, width
// rescaling, row presentation, fragments with repeated headers, rowspan repair across a cut and its
// reversal, cutting a row by a text percentage and the rules for when a row may break.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, thrown } from './support/page-env.mjs';

// Values from the page's realm compare by their JSON form.
const same = (actual, expected, message) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, message);

function setup() {
  const win = loadPage(['document-pagination.js', 'document-table-controller.js']);
  const P = win.TalvoDocumentPagination;
  let n = 0;
  const T = win.TalvoDocumentTableController.createTableController({
    ensureDocObjectIdentity: (el, prefix) => el.setAttribute('data-doc-object-id', `${prefix}-t${++n}`),
    ensureDocumentBlockId: P.ensureDocumentBlockId,
    newObjectId: (prefix) => `${prefix}-n${++n}`,
    pagination: P
  });
  const table = (html) => {
    const holder = win.document.createElement('div');
    holder.innerHTML = html;
    win.document.body.appendChild(holder);
    return holder.firstElementChild;
  };
  return { win, T, table };
}

// A table from rows of cell texts; "name:rs:cs" gives spans.
function grid(rows, attrs = '') {
  const cell = (spec) => {
    const [text, rs, cs] = spec.split(':');
    const a = (rs && rs !== '1' ? ` rowspan="${rs}"` : '') + (cs && cs !== '1' ? ` colspan="${cs}"` : '');
    return `<td data-doc-cell-id="${text}"${a}>${text}</td>`;
  };
  return `<table data-doc-object-id="table-x" data-doc-block-id="block-x"${attrs}><tbody>${rows.map((r, i) =>
    `<tr data-doc-row-id="row-${i}">${r.map(cell).join('')}</tr>`).join('')}</tbody></table>`;
}

const shape = (T, t) => {
  const lay = T.tableLogicalLayout(t);
  return lay.grid.map((row) => row.map((a) => (a ? a.cell.getAttribute('data-doc-cell-id') : '.')).join(' '));
};

test('the factory refuses a bag without its required collaborators', () => {
  const { win } = setup();
  assert.equal(thrown(() => win.TalvoDocumentTableController.createTableController({})), 'TalvoDocumentTableController: missing dependencies');
});

test('the logical grid places cells around row and column spans', () => {
  const { T, table } = setup();
  const t = table(grid([['a:2:1', 'b:1:2'], ['c', 'd'], ['e', 'f', 'g']]));
  const lay = T.tableLogicalLayout(t);
  same(shape(T, t), ['a b b', 'a c d', 'e f g']);
  assert.equal(lay.colCount, 3);
  assert.equal(lay.rowCount, 3);
  same(lay.anchors.map((a) => [a.r, a.c, a.rs, a.cs]), [[0, 0, 2, 1], [0, 1, 1, 2], [1, 1, 1, 1], [1, 2, 1, 1], [2, 0, 1, 1], [2, 1, 1, 1], [2, 2, 1, 1]]);
  // A rowspan reaching past the last row still counts in the grid height.
  assert.equal(T.tableLogicalLayout(table(grid([['a:3:1', 'b']]))).rowCount, 3);
});

test('ids are added where missing and never changed', () => {
  const { T, table } = setup();
  const t = table('<table><tbody><tr data-doc-row-id="row-keep"><td>a</td><td data-doc-cell-id="cell-keep">b</td></tr></tbody></table>');
  T.ensureTableStructureIds(t);
  assert.match(t.getAttribute('data-doc-object-id'), /^table-/);
  assert.match(t.getAttribute('data-doc-block-id'), /^block-/);
  assert.equal(t.rows[0].getAttribute('data-doc-row-id'), 'row-keep');
  assert.match(t.rows[0].cells[0].getAttribute('data-doc-cell-id'), /^cell-/);
  assert.equal(t.rows[0].cells[1].getAttribute('data-doc-cell-id'), 'cell-keep');
  const before = t.outerHTML;
  T.ensureTableStructureIds(t);
  assert.equal(t.outerHTML, before);
});

test('header row count, partitions and column widths', () => {
  const { T, table } = setup();
  const rows = [['a'], ['b'], ['c']];
  assert.equal(T.tableHeaderRowCount(table(grid(rows))), 0);
  assert.equal(T.tableHeaderRowCount(table(grid(rows, ' data-repeat-header="1"'))), 1);
  assert.equal(T.tableHeaderRowCount(table(grid(rows, ' data-repeat-header="1" data-repeat-header-count="5"'))), 3);
  same(T.partitionTableSpan(7, 3), [3, 2, 2]);
  same(T.partitionTableSpan(2, 5), [1, 1]);
  same(T.tableColumnWidths(table(grid(rows, ` data-column-widths="not json"`))), []);
  // Two saved widths and three logical columns: the third takes the average, all scaled to the old total.
  const t = table(grid([['a', 'b', 'c']], ' data-column-widths="[40,60]"'));
  T.applyTableLayout(t);
  same(T.tableColumnWidths(t), [26.7, 40, 33.3]);
  const cols = Array.from(t.querySelectorAll('colgroup[data-talvo-column-tracks="1"] > col')).map((c) => c.style.width);
  same(cols, ['26.7%', '40%', '33.3%']);
  assert.equal(t.getAttribute('data-talvo-fixed-tracks'), '1');
  assert.equal(t.getAttribute('data-logical-column-count'), '3');
});

test('table layout writes margins, width mode, offsets and style preset, and is stable when repeated', () => {
  const { T, table } = setup();
  const t = table(grid([['a', 'b']], ' data-table-style="fancy" data-cell-margins="{&quot;top&quot;:2}" data-auto-fit="contents" data-table-offset-x-mm="5"'));
  T.applyTableLayout(t);
  assert.equal(t.getAttribute('data-table-style'), 'grid');
  assert.equal(t.style.getPropertyValue('--cell-pad-top'), '2mm');
  assert.equal(t.style.getPropertyValue('--cell-pad-left'), '1.3mm');
  assert.equal(t.style.width, 'auto');
  assert.equal(t.style.tableLayout, 'auto');
  assert.equal(t.style.marginLeft, '5mm');
  assert.equal(t.querySelector('colgroup'), null);
  const once = t.outerHTML;
  T.applyTableLayout(t);
  assert.equal(t.outerHTML, once);
  const w = table(grid([['a', 'b']], ' data-table-width-mm="90"'));
  T.applyTableLayout(w);
  assert.equal(w.style.width, '90mm');
  assert.equal(w.style.tableLayout, 'fixed');
});

test('row presentation follows the height rule', () => {
  const { T, table } = setup();
  const t = table('<table><tbody>' +
    '<tr data-row-height-rule="exact" data-row-height-mm="300"><td data-writing-mode="tb-rl">x</td><td>y</td></tr>' +
    '<tr data-row-height-rule="odd" data-row-height-mm="12" style="height: 12mm"><td>z</td></tr>' +
    '<tr data-row-height-rule="at-least" data-row-height-mm="9.26" data-allow-row-break="0"><td>w</td></tr></tbody></table>');
  const [exact, auto, least] = Array.from(t.rows);
  same(T.tableRowHeightSpec(exact), { rule: 'exact', height: 200, allowBreak: true });
  for (const r of t.rows) T.applyTableRowPresentation(r);
  assert.equal(exact.getAttribute('data-row-height-mm'), '200');
  assert.equal(exact.style.maxHeight, '200mm');
  assert.equal(exact.cells[0].style.writingMode, 'vertical-rl');
  assert.equal(exact.cells[0].style.getPropertyValue('inline-size'), '200mm');
  assert.equal(exact.cells[1].getAttribute('style'), null);
  assert.equal(auto.hasAttribute('data-row-height-mm'), false);
  assert.equal(auto.style.height, '');
  assert.equal(least.getAttribute('data-row-height-mm'), '9.3');
  assert.equal(least.style.maxHeight, '');
  assert.equal(least.getAttribute('data-allow-row-break'), '0');
});

test('splitting a cell into a grid grows its neighbours across the new rows and columns', () => {
  const { T, table } = setup();
  const t = table(grid([['a', 'b'], ['c', 'd']], ' data-column-widths="[40,60]" data-logical-column-count="2"'));
  const ids = T.splitTableCellGrid(t, t.rows[0].cells[0], 2, 3);
  assert.equal(ids.length, 6);
  assert.equal(ids[0], 'a');
  const s = shape(T, t);
  const [n1, n2, n3, n4, n5] = ids.slice(1);
  same(s, [`a ${n1} ${n2} b`, `${n3} ${n4} ${n5} b`, 'c c c d']);
  assert.equal(t.rows[0].cells[0].textContent, 'a');
  assert.equal(t.querySelector(`[data-doc-cell-id="${n4}"]`).innerHTML, '<br>');
  same(T.tableColumnWidths(t), [13.3, 13.3, 13.3, 60]);
  assert.equal(t.getAttribute('data-logical-column-count'), '4');
  assert.equal(t.rows.length, 3);
  assert.notEqual(t.rows[1].getAttribute('data-doc-row-id'), t.rows[0].getAttribute('data-doc-row-id'));
  // A merged cell splits inside its own area without adding rows or columns.
  const m = table(grid([['a:2:2', 'b'], ['c']]));
  const parts = T.splitTableCellGrid(m, m.rows[0].cells[0], 2, 2);
  assert.equal(parts.length, 4);
  same(shape(T, m), [`a ${parts[1]} b`, `${parts[2]} ${parts[3]} c`]);
  same(T.splitTableCellGrid(m, m.rows[0].cells[0], 1, 1), ['a']);
});

test('a cut across a rowspan leaves a continuation cell that the merge gives back', () => {
  const { T, table } = setup();
  const t = table(grid([['a:3:1', 'b', 'c'], ['d', 'e'], ['f', 'g'], ['h', 'i', 'j']]));
  const rows = Array.from(t.rows);
  const head = T.tableFragmentClone(t, rows.slice(0, 2), false);
  const tail = T.tableFragmentClone(t, rows.slice(2), false);
  T.repairTableRowspanAcrossSplit(t, head, tail, 2);
  const a = head.querySelector('[data-doc-cell-id="a"]');
  assert.equal(a.getAttribute('rowspan'), '2');
  assert.equal(a.getAttribute('data-talvo-original-rowspan'), '3');
  const first = tail.rows[0];
  assert.equal(first.cells.length, 3);
  const cont = first.cells[0];
  assert.equal(cont.getAttribute('data-talvo-rowspan-continuation'), '1');
  assert.equal(cont.getAttribute('data-talvo-rowspan-anchor-id'), 'a');
  assert.equal(cont.hasAttribute('rowspan'), false);
  assert.equal(cont.innerHTML, '<br>');
  same(shape(T, tail).map((r) => r.split(' ').slice(1).join(' ')), ['f g', 'i j']);
  // Joined back (as the fragment merge does), the span returns whole.
  const joined = head.cloneNode(true);
  for (const r of Array.from(tail.rows)) joined.tBodies[0].appendChild(r.cloneNode(true));
  T.restoreTableRowspanContinuations(joined);
  same(shape(T, joined), ['a b c', 'a d e', 'a f g', 'h i j']);
  assert.equal(joined.querySelector('[data-talvo-original-rowspan],[data-talvo-rowspan-continuation]'), null);
  // A continuation whose anchor is gone stays as a plain cell, so the row keeps its width.
  const lone = tail.cloneNode(true);
  T.restoreTableRowspanContinuations(lone);
  assert.equal(lone.rows[0].cells.length, 3);
  assert.equal(lone.querySelector('[data-talvo-rowspan-continuation]'), null);
});

test('fragments repeat header rows as marked copies and share an explicit height by weight', () => {
  const { T, table } = setup();
  const t = table('<table data-doc-object-id="table-h" data-repeat-header="1" data-table-height-mm="100"><thead><tr data-doc-row-id="h"><th>H</th></tr></thead>' +
    '<tbody><tr data-doc-row-id="r1"><td>1</td></tr><tr data-doc-row-id="r2"><td>2</td></tr><tr data-doc-row-id="r3"><td>3</td></tr></tbody></table>');
  const rows = Array.from(t.rows);
  const head = T.tableFragmentClone(t, rows.slice(1, 2), false);
  const tail = T.tableFragmentClone(t, rows.slice(2), true);
  assert.equal(head.tHead.rows[0].hasAttribute('data-doc-repeat-clone'), false);
  assert.equal(tail.tHead.rows[0].getAttribute('data-doc-repeat-clone'), '1');
  assert.equal(tail.getAttribute('data-doc-object-id'), 'table-h');
  assert.equal(head.getAttribute('data-table-height-mm'), '50');
  assert.equal(tail.getAttribute('data-table-height-mm'), '50');
  assert.equal(tail.getAttribute('data-talvo-flow-original-table-height-mm'), '100');
  assert.equal(tail.getAttribute('data-talvo-flow-original-height-weight'), '4');
  // On a continuation fragment only the repeated copies count as its header.
  tail.setAttribute('data-talvo-flow-continuation-start', '1');
  assert.equal(T.tableHeaderRowCount(tail), 1);
  const bare = T.tableFragmentClone(t, rows.slice(2), false, []);
  bare.setAttribute('data-talvo-flow-continuation-start', '1');
  assert.equal(T.tableHeaderRowCount(bare), 0);
});

test('a row splits by percentage at safe cuts and refuses content it cannot cut', () => {
  const { T, table } = setup();
  const t = table('<table><tbody><tr data-doc-row-id="r" data-talvo-flow-height-weight="2"><td data-doc-cell-id="c1">alpha beta gamma delta</td><td data-doc-cell-id="c2"><b>one</b> two</td><td data-doc-cell-id="c3"></td></tr></tbody></table>');
  const [head, tail] = T.splitTableRowByPercent(t.rows[0], 50);
  same(Array.from(head.cells).map((c) => c.textContent), ['alpha beta ', 'one ', '']);
  same(Array.from(tail.cells).map((c) => c.textContent), ['gamma delta', 'two', '']);
  assert.equal(head.cells[1].querySelector('b').textContent, 'one');
  assert.equal(tail.cells[2].innerHTML, '<br>');
  same(Array.from(tail.cells).map((c) => c.getAttribute('data-doc-cell-id')), ['c1', 'c2', 'c3']);
  assert.equal(head.getAttribute('data-doc-row-id'), 'r');
  assert.equal(head.getAttribute('data-talvo-row-continuation-end'), '1');
  assert.equal(tail.getAttribute('data-talvo-row-continuation-start'), '1');
  assert.equal(tail.getAttribute('data-talvo-forced-row-break'), '1');
  assert.equal(head.getAttribute('data-talvo-flow-height-weight'), '1');
  const refused = [
    '<tr><td rowspan="2">long text here</td></tr>',
    '<tr><td>long text <span class="doc-chart" data-doc-object-id="chart-1"></span></td></tr>',
    '<tr><td>long text <img data-anchor="page"></td></tr>',
    '<tr><td>x</td><td>y</td></tr>',
    '<tr></tr>'
  ];
  for (const row of refused) {
    const r = table(`<table><tbody>${row}</tbody></table>`).rows[0];
    assert.equal(T.splitTableRowByPercent(r, 50), null, row);
  }
  const cases = [['abcdef ghijkl', 9, 7], ['abc', 0, 1], ['abc', 3, 2], ['a'.repeat(200), 100, 100], ['word '.repeat(3) + 'x'.repeat(100), 60, 15]];
  for (const [text, at, want] of cases) assert.equal(T.safeTableCellCut(text, at), want, `${text.length}@${at}`);
});

test('when a row may break across pages', () => {
  const { T, table } = setup();
  const row = (attrs, tableAttrs = '') => {
    const t = table(`<table${tableAttrs}><tbody><tr${attrs}><td>x</td></tr></tbody></table>`);
    return [t.rows[0], t];
  };
  const cases = [
    ['', '', false, true],
    [' data-allow-row-break="0"', '', false, false],
    [' data-allow-row-break="0"', '', true, true],
    [' data-allow-row-break="0" data-talvo-forced-row-break="1"', '', false, true],
    [' data-row-height-rule="exact"', '', true, false],
    ['', ' data-allow-row-break="0"', true, false]
  ];
  for (const [attrs, tableAttrs, force, want] of cases) {
    const [r, t] = row(attrs, tableAttrs);
    assert.equal(T.rowCanBreakAcrossPages(r, t, force), want, attrs + tableAttrs + force);
  }
});

test('elements cut by repeated row splits join back into one when the parts are merged', () => {
  const { T, table } = setup();
  const cases = [
    ['<p>alpha beta <b>gamma delta</b> eps</p><p>two</p>', [30, 50, 50]],
    ['plain words <i>in italic run</i> and more words', [40, 40]],
    ['<ul><li>one two three</li><li>four five six</li></ul>', [50]]
  ];
  for (const [html, steps] of cases) {
    const t = table(`<table><tbody><tr data-doc-row-id="r"><td data-doc-cell-id="c">${html}</td></tr></tbody></table>`);
    const parts = [];
    let current = t.rows[0];
    for (const pct of steps) {
      const pair = T.splitTableRowByPercent(current, pct);
      assert.ok(pair, html);
      parts.push(pair[0]);
      current = pair[1];
    }
    parts.push(current);
    // Joined as the fragment merge joins split rows: the parts' children one after another.
    const merged = table('<table><tbody></tbody></table>');
    const row = parts[0].cloneNode(true);
    merged.tBodies[0].appendChild(row);
    for (const p of parts.slice(1)) while (p.cells[0].firstChild) row.cells[0].appendChild(p.cells[0].firstChild);
    T.restoreTableRowspanContinuations(merged);
    assert.equal(row.cells[0].innerHTML, html);
  }
});

test('a table cut after a known number of body rows: the head keeps them, the tail the rest under a repeated header', () => {
  // [table markup, body rows in the head, head row ids, tail row ids (* a repeated copy)]
  const cases = [
    [grid([['a'], ['b'], ['c'], ['d']]), 2, ['row-0', 'row-1'], ['row-2', 'row-3']],
    [grid([['h'], ['a'], ['b'], ['c']], ' data-repeat-header="1"'), 1, ['row-0', 'row-1'], ['row-0*', 'row-2', 'row-3']],
    [grid([['h1'], ['h2'], ['a'], ['b']], ' data-repeat-header="1" data-repeat-header-count="2"'), 1, ['row-0', 'row-1', 'row-2'], ['row-0*', 'row-1*', 'row-3']]
  ];
  for (const [html, fit, headIds, tailIds] of cases) {
    const { T, table } = setup();
    const t = table(html);
    const [head, tail] = T.splitTableAtRows(t, fit);
    const ids = (f) => Array.from(f.rows).map((r) => r.getAttribute('data-doc-row-id') + (r.getAttribute('data-doc-repeat-clone') === '1' ? '*' : ''));
    same(ids(head), headIds, html);
    same(ids(tail), tailIds, html);
    for (const f of [head, tail]) {
      assert.equal(f.getAttribute('data-doc-block-id'), 'block-x');
      assert.equal(f.getAttribute('data-doc-object-id'), 'table-x');
    }
    assert.equal(head.getAttribute('data-talvo-flow-continuation-end'), '1');
    assert.equal(tail.getAttribute('data-talvo-flow-continuation-start'), '1');
    assert.equal(tail.hasAttribute('data-talvo-flow-continuation-end'), false);
  }
  // A rowspan crossing the cut is shortened in the head and continued in the tail.
  const { T, table } = setup();
  const [head, tail] = T.splitTableAtRows(table(grid([['a:3:1', 'b'], ['c'], ['d'], ['e', 'f']])), 1);
  assert.equal(head.rows[0].cells[0].rowSpan, 1);
  assert.equal(tail.rows[0].cells[0].getAttribute('data-talvo-rowspan-continuation'), '1');
  assert.equal(tail.rows[0].cells[0].rowSpan, 2);
  // No cut where no body row would stay or none would move on.
  for (const fit of [0, 4, -1]) assert.equal(T.splitTableAtRows(table(grid([['a'], ['b'], ['c'], ['d']])), fit), null);
  assert.equal(T.splitTableAtRows(table(grid([['h'], ['a']], ' data-repeat-header="1"')), 1), null);
});
