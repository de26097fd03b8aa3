// Table editing through the one mutation path: merging (a 2 x 2 block, an L shape refused), rows and
// columns inserted and deleted around merged cells without ragged rows, sorting keys, border presets,
// the properties dialog's limits, the toolbar's units and the column selector labels.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, thrown } from './support/page-env.mjs';

const same = (actual, expected, message) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), expected, message);
const DIALOGS = `
<div id="splitCellsDialog" class="hidden"><input id="splitCellRows"><input id="splitCellColumns"></div>
<div id="tableSortDialog" class="hidden"><select id="tableSortColumn"></select>
  <select id="tableSortType"><option value="text">t</option><option value="number">n</option><option value="date">d</option></select>
  <select id="tableSortOrder"><option value="asc">a</option><option value="desc">d</option></select><input id="tableSortHeader" type="checkbox"></div>
<div id="tablePropertiesDialog" class="hidden"><input id="tableCellMarginTop"><input id="tableCellMarginRight"><input id="tableCellMarginBottom">
  <input id="tableCellMarginLeft"><button id="tableCellMarginsLock" aria-pressed="false"><span data-lucide="lock"></span></button>
  <select id="tableRowHeightRule"><option value="auto">a</option><option value="at-least">l</option><option value="exact">e</option></select>
  <input id="tableRowHeight"><input id="tableAllowRowBreak" type="checkbox"><input id="tableRepeatHeader" type="checkbox"></div>`;

function setup(bodyHtml) {
  const win = loadPage(['document-pagination.js', 'document-table-controller.js', 'document-table-ui-controller.js'], {
    html: `<!doctype html><html lang="en"><body><div id="scroll"><div id="stack"><section class="doc-page"><div class="page-content"></div></section></div></div>${DIALOGS}</body></html>`
  });
  const doc = win.document;
  const P = win.TalvoDocumentPagination;
  const content = doc.querySelector('.page-content');
  content.innerHTML = bodyHtml;
  let n = 0;
  const T = win.TalvoDocumentTableController.createTableController({
    ensureDocObjectIdentity: (el, prefix) => el.setAttribute('data-doc-object-id', `${prefix}-${++n}`),
    ensureDocumentBlockId: P.ensureDocumentBlockId,
    newObjectId: (prefix) => `${prefix}-n${++n}`,
    pagination: P
  });
  const env = { model: { html: '' }, history: [], toasts: [], ids: [], primaryId: null, anchorId: null, dirty: 0 };
  const table = () => content.querySelector('table');
  const byId = (id) => content.querySelector(`[data-doc-cell-id="${id}"]`);
  const select = (...ids) => { env.ids = ids; env.primaryId = ids[0]; env.anchorId = ids[0]; };
  const UI = win.TalvoDocumentTableUiController.createTableUiController({
    $: (s) => doc.querySelector(s),
    $$: (s) => doc.querySelectorAll(s),
    stack: () => doc.getElementById('stack'),
    scroll: () => doc.getElementById('scroll'),
    tr: (key, fallback) => fallback,
    esc: (s) => s,
    showToast: (t) => env.toasts.push(t),
    getModel: () => env.model,
    selectedTable: () => table(),
    currentTableCell: () => (env.primaryId ? byId(env.primaryId) : null),
    selectedTableCells: () => env.ids.map(byId).filter(Boolean),
    getSelectedCellIds: () => env.ids,
    getSelectionAnchorId: () => env.anchorId,
    restoreTableCellSelection: (tableId, ids, primary, anchor) => { env.ids = Array.from(ids); env.primaryId = primary; env.anchorId = anchor; },
    setTableSelectionIds: (t, ids) => { env.ids = Array.from(ids); },
    canonicalBlocks: () => Array.from(content.children).map((c) => c.cloneNode(true)),
    distributeBlocks: (blocks) => { content.replaceChildren(...blocks); return true; },
    serializeHtml: () => content.innerHTML,
    pushHistory: (label) => env.history.push(label),
    markDirty: () => { env.dirty += 1; },
    deleteSelectedDocumentObject: (text) => { table().remove(); env.toasts.push(text); },
    rulerZoom: () => 1,
    MM_TO_PX: 96 / 25.4,
    ensureTableStructureIds: T.ensureTableStructureIds,
    tableLogicalLayout: T.tableLogicalLayout,
    applyTableLayout: T.applyTableLayout,
    rebuildTableGrid: T.rebuildTableGrid,
    splitTableCellGrid: T.splitTableCellGrid,
    tableColumnWidths: T.tableColumnWidths,
    tableRowHeightSpec: T.tableRowHeightSpec,
    applyTableRowPresentation: T.applyTableRowPresentation,
    selectedTableRows: T.selectedTableRows
  });
  const shape = () => T.tableLogicalLayout(table()).grid.map((row) => row.map((a) => (a ? a.cell.getAttribute('data-doc-cell-id') : '.')).join(' '));
  return { win, doc, T, UI, env, table, byId, select, shape, content };
}

function grid(rows, attrs = '') {
  const cell = (spec) => {
    const [text, rs, cs] = spec.split(':');
    const a = (rs && rs !== '1' ? ` rowspan="${rs}"` : '') + (cs && cs !== '1' ? ` colspan="${cs}"` : '');
    return `<td data-doc-cell-id="${text}"${a}>${text}</td>`;
  };
  return `<table data-doc-object-id="table-x" data-doc-block-id="block-x"${attrs}><tbody>${rows.map((r, i) =>
    `<tr data-doc-row-id="row-${i}">${r.map(cell).join('')}</tr>`).join('')}</tbody></table><p data-doc-block-id="after">after</p>`;
}

test('the factory refuses a bag without its required collaborators', () => {
  const { win } = setup('');
  assert.equal(thrown(() => win.TalvoDocumentTableUiController.createTableUiController({ tr: () => '' })), 'TalvoDocumentTableUiController: missing dependencies');
});

test('merging a 2 x 2 block joins the texts in reading order into one spanning cell', () => {
  const { UI, env, select, byId, shape } = setup(grid([['a', 'b', 'x'], ['c', 'd', 'y'], ['e', 'f', 'z']]));
  select('d', 'a', 'c', 'b');
  assert.equal(UI.mergeSelectedCells(), true);
  const a = byId('a');
  assert.equal(a.getAttribute('rowspan'), '2');
  assert.equal(a.getAttribute('colspan'), '2');
  assert.equal(a.innerHTML, 'a<br>b<br>c<br>d');
  same(shape(), ['a a x', 'a a y', 'e f z']);
  same(env.ids, ['a']);
  same(env.history, ['Cells merged']);
  assert.match(env.model.html, /rowspan="2"/);
});

test('a refused merge changes nothing and says why', () => {
  const cases = [
    [['a', 'b', 'c'], 'Only a rectangular selection of unmerged cells can be merged.'],
    [['a', 'e'], 'Only a rectangular selection of unmerged cells can be merged.'],
    [['a'], 'Select two or more cells to merge.']
  ];
  for (const [ids, message] of cases) {
    const { UI, env, select, content } = setup(grid([['a', 'b'], ['c', 'd'], ['e', 'f']]));
    const before = content.innerHTML;
    select(...ids);
    assert.equal(UI.mergeSelectedCells(), false);
    same(env.toasts, [message]);
    same(env.history, []);
    assert.equal(content.innerHTML, before);
  }
  // A merged cell cannot be merged again.
  const { UI, env, select } = setup(grid([['a:1:2'], ['c', 'd']]));
  select('a', 'c', 'd');
  assert.equal(UI.mergeSelectedCells(), false);
  same(env.toasts, ['Only a rectangular selection of unmerged cells can be merged.']);
});

test('merge right takes the next cell of the row, or says there is none', () => {
  const { UI, env, select, byId } = setup(grid([['a', 'b']]));
  select('b');
  assert.equal(UI.mergeCellRight(), false);
  same(env.toasts, ['There is no cell to the right.']);
  select('a');
  assert.equal(UI.mergeCellRight(), true);
  assert.equal(byId('a').getAttribute('colspan'), '2');
  assert.equal(byId('a').innerHTML, 'a<br>b');
});

test('rows inserted next to a rowspan grow the span instead of leaving a ragged row', () => {
  const cases = [
    // [primary, where, grid after]: "+" marks a new empty cell.
    ['c', 'above', ['a b', 'a +', 'a c']],
    ['b', 'below', ['a b', 'a +', 'a c']],
    ['a', 'below', ['a b', 'a c', '+ +']],
    ['a', 'above', ['+ +', 'a b', 'a c']]
  ];
  for (const [primary, where, want] of cases) {
    const { UI, select, shape, T, table } = setup(grid([['a:2:1', 'b'], ['c']]));
    select(primary);
    assert.equal(UI.insertTableRow(where), true);
    const known = new Set(['a', 'b', 'c']);
    same(shape().map((r) => r.split(' ').map((id) => (known.has(id) ? id : '+')).join(' ')), want, `${primary} ${where}`);
    assert.equal(T.tableLogicalLayout(table()).grid.every((r) => r.every(Boolean)), true);
  }
});

test('columns inserted next to a colspan grow the span and find their place by logical position', () => {
  const cases = [
    ['b', 'right', ['a a a', 'b + c']],
    ['c', 'left', ['a a a', 'b + c']],
    ['c', 'right', ['a a +', 'b c +']],
    ['a', 'left', ['+ a a', '+ b c']]
  ];
  for (const [primary, side, want] of cases) {
    const { UI, select, shape, table } = setup(grid([['a:1:2'], ['b', 'c']], ' data-column-widths="[30,50]"'));
    select(primary);
    assert.equal(UI.insertTableColumn(side), true);
    const known = new Set(['a', 'b', 'c']);
    same(shape().map((r) => r.split(' ').map((id) => (known.has(id) ? id : '+')).join(' ')), want, `${primary} ${side}`);
    assert.equal(table().getAttribute('data-logical-column-count'), '3');
    assert.equal(JSON.parse(table().getAttribute('data-column-widths')).length, 3);
  }
});

test('deleting rows and columns keeps spanning cells, and deleting all of them deletes the table', () => {
  let s = setup(grid([['a:2:1', 'b'], ['c'], ['d', 'e']]));
  s.select('b');
  s.UI.deleteTableRow();
  same(s.shape(), ['a c', 'd e']);
  assert.equal(s.byId('a').textContent, 'a');
  assert.equal(s.byId('a').hasAttribute('rowspan'), false);
  s = setup(grid([['a:1:2', 'x'], ['b', 'c', 'y']]));
  s.select('b');
  s.UI.deleteTableColumn();
  same(s.shape(), ['a x', 'c y']);
  for (const [action, ids] of [['deleteTableRow', ['a', 'c']], ['deleteTableColumn', ['a', 'b']]]) {
    const t = setup(grid([['a', 'b'], ['c', 'd']]));
    t.select(...ids);
    assert.equal(t.UI[action](), true);
    assert.equal(t.table(), null, action);
    assert.equal(t.content.textContent, 'after');
    same(t.env.history, ['Table changed']);
  }
});

test('sort keys read numbers with a decimal comma, dates, and text; merged tables are refused', () => {
  const { UI, win } = setup('');
  const cases = [['1,5', 'number', 1.5], [' 1 000,25 ', 'number', 1000.25], ['words', 'number', -Infinity], ['-3e2', 'number', -300],
    ['2024-03-01', 'date', Date.parse('2024-03-01')], ['not a date', 'date', -Infinity], ['Ab', 'text', 'Ab']];
  for (const [text, type, want] of cases) assert.equal(UI.tableSortValue(text, type), want, `${text} as ${type}`);
  assert.equal(win.TalvoDocumentTableUiController.tableSortValue('2', 'number'), 2);
  const s = setup(grid([['Head'], ['10'], ['1,5'], ['words'], ['2']], ' data-repeat-header="1"'));
  s.select('10');
  assert.equal(s.UI.openTableSortDialog(), true);
  assert.equal(s.doc.getElementById('tableSortHeader').checked, true);
  assert.equal(s.doc.getElementById('tableSortColumn').options[0].textContent, 'Column 1');
  s.doc.getElementById('tableSortType').value = 'number';
  assert.equal(s.UI.applyTableSortDialog(), true);
  same(Array.from(s.table().rows).map((r) => r.textContent), ['Head', 'words', '1,5', '2', '10']);
  same(s.env.history, ['Table sorted']);
  const m = setup(grid([['a:1:2'], ['b', 'c']]));
  m.select('b');
  assert.equal(m.UI.openTableSortDialog(), false);
  same(m.env.toasts, ['Sort is not available while the table contains merged cells.']);
});

test('the outer border preset draws only the sides on the selection edge', () => {
  const { UI, select, byId } = setup(grid([['a', 'b', 'x'], ['c', 'd', 'y']]));
  select('a', 'b', 'c', 'd');
  assert.equal(UI.applyTableBorderPreset('outer'), true);
  const sides = (id) => ['top', 'right', 'bottom', 'left'].filter((s) => byId(id).style.getPropertyValue(`border-${s}-style`) !== 'none');
  same(sides('a'), ['top', 'left']);
  same(sides('b'), ['top', 'right']);
  same(sides('c'), ['bottom', 'left']);
  same(sides('d'), ['right', 'bottom']);
  assert.equal(byId('x').getAttribute('style'), null);
  select('a', 'b', 'c', 'd');
  UI.applyTableBorderPreset('inner');
  same(sides('a'), ['right', 'bottom']);
});

test('border width, padding and row height keep the table commands limits', () => {
  const { UI, select, byId, table, doc, env } = setup(grid([['a', 'b'], ['c', 'd']]));
  select('a');
  UI.setTableBorderWidth(12);
  assert.equal(table().style.getPropertyValue('--table-border-width'), '8px');
  assert.equal(byId('d').style.borderWidth, '8px');
  UI.setTableBorderWidth(0);
  assert.equal(byId('d').style.borderStyle, 'none');
  select('a');
  UI.setCellPadding(500);
  assert.equal(byId('a').style.padding, '80px');
  select('a', 'b');
  UI.openTablePropertiesDialog();
  doc.getElementById('tableCellMarginTop').value = '40';
  doc.getElementById('tableRowHeightRule').value = 'exact';
  doc.getElementById('tableRowHeight').value = '900';
  doc.getElementById('tableAllowRowBreak').checked = false;
  UI.applyTablePropertiesDialog();
  assert.equal(JSON.parse(table().getAttribute('data-cell-margins')).top, 20);
  const row = table().rows[0];
  assert.equal(row.getAttribute('data-row-height-mm'), '200');
  assert.equal(row.getAttribute('data-row-height-rule'), 'exact');
  assert.equal(row.getAttribute('data-allow-row-break'), '0');
  assert.equal(table().rows[1].hasAttribute('data-row-height-mm'), false);
  assert.equal(doc.getElementById('tablePropertiesDialog').classList.contains('hidden'), true);
  assert.ok(env.history.length >= 4);
});

test('the lock copies the top margin to the other three', () => {
  const { UI, select, doc } = setup(grid([['a']], ' data-cell-margins="{&quot;top&quot;:3,&quot;left&quot;:1}"'));
  select('a');
  UI.openTablePropertiesDialog();
  assert.equal(doc.getElementById('tableCellMarginTop').value, '3');
  doc.getElementById('tableCellMarginsLock').click();
  assert.equal(doc.getElementById('tableCellMarginsLock').getAttribute('aria-pressed'), 'true');
  assert.equal(doc.getElementById('tableCellMarginLeft').value, '3');
  const right = doc.getElementById('tableCellMarginRight');
  right.value = '5';
  right.dispatchEvent(new doc.defaultView.Event('input'));
  assert.equal(doc.getElementById('tableCellMarginBottom').value, '5');
  doc.getElementById('tableCellMarginsLock').click();
  assert.equal(doc.querySelector('#tableCellMarginsLock [data-lucide]').getAttribute('data-lucide'), 'lock-open');
});

test('the split dialog refuses a single cell and splits by ids otherwise', () => {
  const { UI, select, doc, env, shape } = setup(grid([['a', 'b'], ['c', 'd']]));
  select('a');
  UI.openSplitCellsDialog();
  assert.equal(doc.getElementById('splitCellRows').value, '1');
  assert.equal(doc.getElementById('splitCellColumns').value, '2');
  doc.getElementById('splitCellColumns').value = '1';
  assert.equal(UI.applySplitCellsDialog(), false);
  same(env.toasts, ['Choose at least two resulting cells.']);
  doc.getElementById('splitCellColumns').value = '2';
  assert.equal(UI.applySplitCellsDialog(), true);
  assert.equal(shape().length, 2);
  assert.equal(shape()[1].split(' ')[0], 'c');
  assert.equal(shape()[1].split(' ')[1], 'c');
  same(env.history, ['Cell split']);
  assert.equal(env.ids.length, 2);
});

test('text commands on several cells set points and freeze the column widths', () => {
  const { UI, select, byId, table, env } = setup(grid([['a', 'b', 'c']], ' data-column-widths="[20,30,50]"'));
  select('a', 'b', 'c');
  assert.equal(UI.applySelectedCellTextCommand('fontSize', 400), true);
  assert.equal(byId('b').style.fontSize, '288pt');
  same(JSON.parse(table().getAttribute('data-column-widths')), [20, 30, 50]);
  assert.equal(table().getAttribute('data-auto-fit'), 'fixed');
  UI.applySelectedCellTextCommand('bold');
  assert.equal(byId('c').style.fontWeight, '700');
  UI.applySelectedCellTextCommand('bold');
  assert.equal(byId('c').style.fontWeight, '400');
  assert.equal(UI.applySelectedCellTextCommand('justifyFull'), false);
  assert.equal(env.history.every((l) => l === 'Table cell changed'), true);
});

test('the canvas toolbar speaks the table commands units and the selectors are lettered', () => {
  const { UI, select, table, doc, win, byId, env } = setup(grid([Array.from({ length: 28 }, (_, i) => `k${i}`)]));
  select('k0');
  const { frame, toolbar } = UI.renderTableCanvasOverlay(table());
  const labels = Array.from(frame.querySelectorAll('.doc-table-column-selector')).map((b) => b.textContent);
  same(labels.slice(24), ['Y', 'Z', 'AA', 'AB']);
  assert.equal(frame.getAttribute('data-doc-generated'), '1');
  assert.equal(frame.querySelectorAll('[data-doc-resize-handle]').length, 8);
  assert.equal(toolbar.getAttribute('data-doc-generated'), 'table-toolbar');
  const size = toolbar.querySelector('input[data-unit="pt"]');
  assert.equal(size.min, '6');
  assert.equal(size.max, '288');
  const width = toolbar.querySelector('input[step="0.5"]');
  assert.equal(width.max, '8');
  assert.equal(win.TalvoDocumentTableUiController.columnLabel(701), 'ZZ');
  assert.equal(win.TalvoDocumentTableUiController.columnLabel(702), 'AAA');
  // Each control names its action and value; the control table runs them through one entry.
  assert.equal(size.getAttribute('data-table-canvas-action'), 'fontSize');
  size.value = '14';
  assert.equal(UI.runTableCanvasAction(size.getAttribute('data-table-canvas-action'), size.value), true);
  assert.equal(byId('k0').style.fontSize, '14pt');
  // The second column selector selects that column's cells.
  const second = frame.querySelectorAll('.doc-table-column-selector')[1];
  assert.equal(second.getAttribute('data-table-canvas-action'), 'selectColumn');
  assert.equal(UI.runTableCanvasAction('selectColumn', second.getAttribute('data-table-canvas-value')), true);
  same(env.ids, ['k1']);
  assert.ok(doc.body.contains(toolbar));
  const actions = Array.from(toolbar.querySelectorAll('button,select,input')).filter((el) => !el.hasAttribute('data-table-move-handle'))
    .map((el) => el.getAttribute('data-table-canvas-action'));
  assert.ok(actions.every(Boolean), 'every toolbar control but the grip names its action');
  assert.ok(actions.includes('deleteColumn') && actions.includes('insertBelow'));
});

test('a range from a cell on page 1 to a cell on page 2 selects the rectangle across both fragments', () => {
  const head = '<table data-doc-object-id="table-s" data-repeat-header="1"><thead><tr data-doc-row-id="h"><th data-doc-cell-id="h0">H0</th><th data-doc-cell-id="h1">H1</th><th data-doc-cell-id="h2">H2</th></tr></thead>' +
    '<tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="a0">a</td><td data-doc-cell-id="a1">b</td><td data-doc-cell-id="a2">c</td></tr>' +
    '<tr data-doc-row-id="r2" data-talvo-row-continuation-end="1"><td data-doc-cell-id="b0">long</td><td data-doc-cell-id="b1" colspan="2">wide</td></tr></tbody></table>';
  const tail = '<table data-doc-object-id="table-s" data-repeat-header="1"><thead><tr data-doc-row-id="h" data-doc-repeat-clone="1"><th data-doc-cell-id="h0">H0</th><th data-doc-cell-id="h1">H1</th><th data-doc-cell-id="h2">H2</th></tr></thead>' +
    '<tbody><tr data-doc-row-id="r2" data-talvo-row-continuation-start="1"><td data-doc-cell-id="b0">text</td><td data-doc-cell-id="b1" colspan="2">part</td></tr>' +
    '<tr data-doc-row-id="r3"><td data-doc-cell-id="c0">d</td><td data-doc-cell-id="c1">e</td><td data-doc-cell-id="c2">f</td></tr></tbody></table>';
  const { UI, doc } = setup(head);
  const second = doc.createElement('section');
  second.className = 'doc-page';
  second.innerHTML = `<div class="page-content">${tail}</div>`;
  doc.getElementById('stack').appendChild(second);
  same(UI.tableLogicalRows('table-s').map((r) => r.getAttribute('data-doc-row-id')), ['h', 'r1', 'r2', 'r3']);
  same(UI.tableCellLogicalPosition('table-s', 'c2'), { row: 3, col: 2 });
  same(UI.tableCellRangeIds('table-s', 'a1', 'c1'), ['a1', 'b1', 'c1']);
  same(UI.tableCellRangeIds('table-s', 'c0', 'a0'), ['a0', 'b0', 'c0']);
  same(UI.tableBandCellIds('table-s', 'b1', 'column'), ['h1', 'a1', 'b1', 'c1']);
  same(UI.tableBandCellIds('table-s', 'c0', 'row'), ['c0', 'c1', 'c2']);
  UI.applyTableCellSelectionClasses('table-s', ['b0']);
  assert.equal(doc.querySelectorAll('.doc-cell-selected').length, 2);
  UI.clearTableCellSelectionClasses();
  assert.equal(doc.querySelectorAll('.doc-cell-selected').length, 0);
});
