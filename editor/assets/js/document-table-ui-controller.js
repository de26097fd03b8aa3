/* Table editing for the user: the single mutation path over the merged table, row and column commands,
   cell formatting, merge, split and sort, the properties dialog, several-cell text commands, and the table
   canvas (frame, band selectors, floating toolbar, moving and resizing). It never edits a page fragment
   alone: every change goes through the canonical table so a table split over pages changes as one. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentTableUiController: missing dependencies';
  const MM_PX = 96 / 25.4;
  const GRID_MAX = 20;
  const BORDER_WIDTH_MAX_PX = 8;
  const CELL_PADDING_MAX_PX = 80;
  const CELL_MARGIN_MAX_MM = 20;
  const ROW_HEIGHT_MIN_MM = 4;
  const ROW_HEIGHT_MAX_MM = 200;
  const FONT_PT_MIN = 6;
  const FONT_PT_MAX = 288;
  const FONT_PT_DEFAULT = 12;
  const FONT_STEPS = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72, 96, 120, 144, 192, 240, 288];
  const FONT_FAMILIES = ['Inter', 'Arial', 'Calibri', 'Cambria', 'Georgia', 'Times New Roman', 'Verdana', 'Courier New'];
  const BORDER_STYLES = new Set(['solid', 'dashed', 'dotted']);
  const BORDER_PRESETS = ['all', 'outer', 'inner', 'top', 'right', 'bottom', 'left', 'none'];
  const STYLE_PRESETS = new Set(['grid', 'light', 'banded', 'header', 'minimal']);
  const AUTO_FIT_MODES = new Set(['contents', 'window', 'fixed']);
  const SIDES = ['top', 'right', 'bottom', 'left'];
  const DEFAULT_LINE_COLOR = '#cfd8d3';
  const RESIZE_HIT_PX = 9;
  const MIN_TRACK_MM = 12;
  const MIN_DRAG_TRACK_MM = 3;
  const MOVE_THRESHOLD_MM = 1;
  const TOOLBAR_GAP_PX = 8;

  const isEl = (n) => !!n && n.nodeType === 1;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const round1 = (v) => Math.round(v * 10) / 10;
  const num = (v, fallback) => {
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const spanOf = (cell, name) => {
    const n = parseInt(cell.getAttribute(name) || '1', 10);
    return Number.isFinite(n) && n >= 1 ? n : 1;
  };

  // Spreadsheet column letters: A..Z, then AA, AB and so on.
  function columnLabel(index) {
    let n = Math.floor(index) + 1;
    let out = '';
    while (n > 0) {
      const m = (n - 1) % 26;
      out = String.fromCharCode(65 + m) + out;
      n = Math.floor((n - 1) / 26);
    }
    return out;
  }

  function tableSortValue(text, type) {
    const s = String(text === null || text === undefined ? '' : text);
    if (type === 'number') {
      const cleaned = s.replace(/\s+/g, '').replace(',', '.').replace(/[^0-9+\-.eE]/g, '');
      const v = parseFloat(cleaned);
      return Number.isFinite(v) ? v : -Infinity;
    }
    if (type === 'date') {
      const v = Date.parse(s.trim());
      return Number.isFinite(v) ? v : -Infinity;
    }
    return s;
  }

  function hexColor(value, fallback) {
    const s = String(value || '').trim();
    if (/^#[0-9a-f]{6}$/i.test(s)) return s.toLowerCase();
    if (/^#[0-9a-f]{3}$/i.test(s)) return ('#' + s.slice(1).split('').map((c) => c + c).join('')).toLowerCase();
    const m = s.match(/^rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:[,\s/]+([\d.]+%?))?\s*\)$/i);
    if (!m) return fallback;
    if (m[4] !== undefined && parseFloat(m[4]) === 0) return fallback;
    return '#' + [m[1], m[2], m[3]].map((v) => clamp(Math.round(Number(v)), 0, 255).toString(16).padStart(2, '0')).join('');
  }

  function createTableUiController(deps) {
    const d = deps || {};
    const required = ['$', '$$', 'stack', 'tr', 'getModel', 'selectedTable', 'currentTableCell', 'ensureTableStructureIds', 'canonicalBlocks'];
    if (required.some((k) => !d[k])) throw new Error(MISSING);
    const $ = (sel) => d.$(sel);
    const $$ = (sel) => Array.from(d.$$(sel) || []);
    const stack = () => (typeof d.stack === 'function' ? d.stack() : d.stack);
    const scrollEl = () => (typeof d.scroll === 'function' ? d.scroll() : d.scroll) || null;
    const tr = (key, fallback) => d.tr(key, fallback);
    const toast = (key, fallback) => { if (typeof d.showToast === 'function') d.showToast(tr(key, fallback)); };
    const call = (name, ...args) => (typeof d[name] === 'function' ? d[name](...args) : undefined);
    const zoom = () => { const z = Number(call('rulerZoom')); return z > 0 ? z : 1; };
    const pxPerMm = () => { const v = Number(typeof d.MM_TO_PX === 'function' ? d.MM_TO_PX() : d.MM_TO_PX); return v > 0 ? v : MM_PX; };
    const raf = (fn) => { const w = root.requestAnimationFrame ? root : null; if (w) w.requestAnimationFrame(fn); else setTimeout(fn, 0); };
    const protectedDoc = () => !!call('isDocumentProtected');
    // Rectangle units per page CSS px: the page's drawn scale (the slicing kernel's measure), taken as the
    // zoom it stands for (the page's layout width is whole px, the zoom exact); 1 for a page not laid out.
    const drawnScale = d.drawnScale || (root.TalvoDtpTextFlow && root.TalvoDtpTextFlow.drawnScale) || (() => 1);
    function rectScale(el) {
      const z = zoom();
      const r = drawnScale(pageOf(el) || el);
      return Math.abs(r - 1) <= Math.abs(r - z) ? 1 : z;
    }
    const cssLen = (len, el) => len / rectScale(el);
    const rectMm = (len, el) => cssLen(len, el) / pxPerMm();
    const pointerToRect = (v, el) => v * rectScale(el) / zoom();
    const rectToScreen = (v, el) => v * zoom() / rectScale(el);
    const docOf = () => (stack() && stack().ownerDocument) || root.document;
    const winOf = () => docOf().defaultView || root;

    function cellId(cell) {
      return isEl(cell) ? cell.getAttribute('data-doc-cell-id') || '' : '';
    }

    function allCells(table) {
      return Array.from(table.rows || []).flatMap((r) => Array.from(r.cells));
    }

    function findCell(table, id) {
      return id ? allCells(table).find((c) => cellId(c) === id) || null : null;
    }

    // The one logical grid of the table controller (merged cells included).
    function layoutOf(table) {
      if (typeof d.tableLogicalLayout !== 'function') throw new Error(MISSING);
      return d.tableLogicalLayout(table);
    }

    function tableFragments(objectId) {
      const s = stack();
      if (!s || !objectId) return [];
      return Array.from(s.querySelectorAll('table[data-doc-object-id]')).filter((t) => t.getAttribute('data-doc-object-id') === objectId);
    }

    function selectedIds() {
      const ids = call('getSelectedCellIds');
      return ids ? Array.from(ids).filter(Boolean) : [];
    }

    // ---- logical selection over all fragments ------------------------------------------------

    // The rows of every fragment in order, without repeated header copies and with a split row once.
    function tableLogicalRows(tableId) {
      const seen = new Set();
      const out = [];
      for (const t of tableFragments(tableId)) {
        for (const row of Array.from(t.rows)) {
          if (row.getAttribute('data-doc-repeat-clone') === '1') continue;
          const id = row.getAttribute('data-doc-row-id');
          if (id && seen.has(id)) continue;
          if (id) seen.add(id);
          out.push(row);
        }
      }
      return out;
    }

    function cellLogicalColumnStart(cell) {
      let c = 0;
      for (let el = cell.previousElementSibling; el; el = el.previousElementSibling) {
        if (/^(TD|TH)$/.test(el.tagName)) c += spanOf(el, 'colspan');
      }
      return c;
    }

    function tableCellLogicalPosition(tableId, id) {
      const rows = tableLogicalRows(tableId);
      for (let r = 0; r < rows.length; r += 1) {
        const cell = Array.from(rows[r].cells).find((c) => cellId(c) === id);
        if (cell) return { row: r, col: cellLogicalColumnStart(cell) };
      }
      return null;
    }

    // Ids of the cells in the rectangle spanned by two cells, across every fragment of the table.
    function tableCellRangeIds(tableId, anchorId, targetId) {
      const a = tableCellLogicalPosition(tableId, anchorId || targetId);
      const b = tableCellLogicalPosition(tableId, targetId);
      if (!a || !b) return targetId ? [targetId] : [];
      const r0 = Math.min(a.row, b.row);
      const r1 = Math.max(a.row, b.row);
      const c0 = Math.min(a.col, b.col);
      const c1 = Math.max(a.col, b.col);
      const rows = tableLogicalRows(tableId);
      const ids = [];
      for (let r = r0; r <= r1; r += 1) {
        for (const cell of Array.from(rows[r].cells)) {
          const start = cellLogicalColumnStart(cell);
          const end = start + spanOf(cell, 'colspan') - 1;
          if (end >= c0 && start <= c1 && !ids.includes(cellId(cell))) ids.push(cellId(cell));
        }
      }
      return ids;
    }

    function tableBandCellIds(tableId, id, kind) {
      const pos = tableCellLogicalPosition(tableId, id);
      const rows = tableLogicalRows(tableId);
      if (!pos) return id ? [id] : [];
      if (kind === 'row') return Array.from(rows[pos.row].cells).map(cellId);
      if (kind === 'column') {
        return rows.flatMap((row) => Array.from(row.cells).filter((cell) => {
          const start = cellLogicalColumnStart(cell);
          return start <= pos.col && pos.col < start + spanOf(cell, 'colspan');
        }).map(cellId));
      }
      return rows.flatMap((row) => Array.from(row.cells).map(cellId));
    }

    // Marks the selected cells on every fragment (split rows carry the same cell ids on both pages).
    function applyTableCellSelectionClasses(tableId, ids) {
      const wanted = new Set(ids || []);
      for (const t of tableFragments(tableId)) {
        for (const cell of allCells(t)) cell.classList.toggle('doc-cell-selected', wanted.has(cellId(cell)));
      }
    }

    function clearTableCellSelectionClasses() {
      const s = stack();
      if (!s) return;
      s.querySelectorAll('.doc-cell-selected').forEach((c) => {
        c.classList.remove('doc-cell-selected');
        if (c.getAttribute('class') === '') c.removeAttribute('class');
      });
    }

    // ---- the mutation path -----------------------------------------------------------------

    function mutateTable(label, mutation) {
      const scroller = scrollEl();
      const top = scroller ? scroller.scrollTop : 0;
      const left = scroller ? scroller.scrollLeft : 0;
      const viewport = call('currentCaretViewport');
      const live = d.selectedTable();
      if (!isEl(live)) return false;
      const current = d.currentTableCell() || (live.rows && live.rows[0] && live.rows[0].cells[0]);
      if (!isEl(current)) return false;
      const objectId = live.getAttribute('data-doc-object-id');
      const primaryId = cellId(current);
      let ids = selectedIds();
      if (!ids.length) ids = [primaryId];
      const anchorId = call('getSelectionAnchorId') || primaryId;
      const blocks = Array.from(d.canonicalBlocks() || []);
      const index = blocks.findIndex((b) => isEl(b) && b.tagName === 'TABLE' && b.getAttribute('data-doc-object-id') === objectId);
      if (index < 0) return false;
      const table = blocks[index];
      d.ensureTableStructureIds(table);
      const primary = findCell(table, primaryId) || allCells(table)[0];
      if (!primary) return false;
      const found = ids.map((id) => findCell(table, id)).filter(Boolean);
      const cells = found.length ? found : [primary];
      const result = mutation(table, primary, cells);
      if (result === false) return false;
      const deleted = result === 'delete' || !(table.rows && table.rows.length);
      if (deleted) blocks.splice(index, 1);
      else {
        d.ensureTableStructureIds(table);
        call('applyTableLayout', table);
      }
      call('distributeBlocks', blocks);
      if (scroller) { scroller.scrollTop = top; scroller.scrollLeft = left; }
      const model = d.getModel();
      if (model) {
        if (typeof d.serializeHtml === 'function') model.html = d.serializeHtml();
        model.updatedAt = new Date().toISOString();
      }
      call('pushHistory', label);
      call('markDirty');
      if (!deleted) {
        const sel = result && typeof result === 'object' ? result : {};
        const nextIds = sel.ids || ids;
        call('restoreTableCellSelection', objectId, nextIds, sel.primary || primaryId, sel.anchor || anchorId);
      }
      if (viewport) call('restoreViewportExact', viewport);
      raf(() => {
        if (scroller) { scroller.scrollTop = top; scroller.scrollLeft = left; }
        if (viewport) call('restoreViewportExact', viewport);
        call('renderObjectTransformOverlay');
      });
      return true;
    }

    // ---- inserting -------------------------------------------------------------------------

    // A new table goes between blocks, never inside a paragraph: the caret's paragraph is split at the
    // caret (an empty one is replaced), a blank paragraph follows only when nothing else does, and the
    // caret lands in the first cell.
    function insertTable(rows, columns) {
      call('restoreSelection');
      const r = clamp(Math.round(num(rows, 2)) || 2, 1, GRID_MAX);
      const c = clamp(Math.round(num(columns, 2)) || 2, 1, GRID_MAX);
      const id = typeof d.newObjectId === 'function' ? d.newObjectId('table') : 'table-' + Date.now().toString(36);
      // Rows and cells carry their ids from the start: splitting, sorting and selecting find cells by id.
      const newId = (kind) => (typeof d.newObjectId === 'function' ? d.newObjectId(kind) : kind + '-' + Math.random().toString(36).slice(2, 10));
      const row = () => `<tr data-doc-row-id="${newId('row')}">` + Array.from({ length: c }, () => `<td data-doc-cell-id="${newId('cell')}"><br></td>`).join('') + '</tr>';
      const tableHtml = `<table data-doc-object-id="${id}" data-table-style="grid" data-allow-row-break="1" data-logical-column-count="${c}"><tbody>${Array.from({ length: r }, row).join('')}</tbody></table>`;
      const bookmark = call('captureLogicalSelection');
      const blocks = Array.from(d.canonicalBlocks() || []);
      const at = bookmark && bookmark.anchor ? blocks.findIndex((b) => isEl(b) && b.getAttribute('data-doc-block-id') === bookmark.anchor.blockId) : -1;
      if (at < 0 || typeof d.distributeBlocks !== 'function' || typeof d.paragraphPart !== 'function' || !/^(P|H[1-6]|BLOCKQUOTE)$/.test(blocks[at].tagName)) {
        // Inside a list, a cell or a frame: the old inline path keeps the table where the caret is.
        call('insertHtmlAtSelection', tableHtml + '<p><br></p>');
        call('onEditorChange', tr('historyTableInserted', 'Table inserted'));
        return tableHtml;
      }
      const doc = docOf();
      const holder = doc.createElement('div');
      holder.innerHTML = tableHtml;
      const table = holder.firstChild;
      d.ensureTableStructureIds(table);
      call('applyTableLayout', table);
      const block = blocks[at];
      const blockId = block.getAttribute('data-doc-block-id');
      const length = typeof d.textLength === 'function' ? d.textLength(block) : (block.textContent || '').length;
      const offset = clamp(Number(bookmark.anchor.offset) || 0, 0, length);
      const hasText = (el) => !!String(el.textContent || '').replace(/[\u200b\s]/g, '') || !!el.querySelector('img,svg,.doc-shape,.doc-formula,[data-doc-object-id]');
      const left = d.paragraphPart(block, 0, offset, blockId);
      const right = d.paragraphPart(block, offset, length, typeof d.newObjectId === 'function' ? d.newObjectId('block') : blockId + '-r');
      const parts = [];
      if (hasText(left)) parts.push(left);
      parts.push(table);
      const follows = at + 1 < blocks.length;
      if (hasText(right) || !follows) {
        if (!hasText(right)) right.innerHTML = '<br>';
        parts.push(right);
      }
      blocks.splice(at, 1, ...parts);
      d.distributeBlocks(blocks);
      const live = tableFragments(id)[0];
      const first = live && live.rows[0] && live.rows[0].cells[0];
      if (first) placeCaretInCell(first, false);
      call('commitStructuralEdit', tr('historyTableInserted', 'Table inserted'));
      return tableHtml;
    }

    // Caret into a cell: its whole text selected (as Tab does) or at its start.
    function placeCaretInCell(cell, selectText) {
      const content = cell.closest('.page-content');
      if (content) content.focus({ preventScroll: true });
      const doc = cell.ownerDocument;
      const sel = doc.getSelection();
      const range = doc.createRange();
      const text = String(cell.textContent || '').replace(/\u200b/g, '');
      if (selectText && text) {
        const w = doc.createTreeWalker(cell, 4);
        const nodes = [];
        while (w.nextNode()) nodes.push(w.currentNode);
        range.setStart(nodes[0], 0);
        const last = nodes[nodes.length - 1];
        range.setEnd(last, last.nodeValue.length);
      } else {
        const w = doc.createTreeWalker(cell, 4);
        const t = w.nextNode();
        if (t) range.setStart(t, 0); else range.setStart(cell, 0);
        range.collapse(true);
      }
      sel.removeAllRanges();
      sel.addRange(range);
      call('rememberSelection');
      call('ensureCaretVisible');
      return true;
    }

    // The cells of a table over all its page fragments, in reading order, each logical cell once.
    function logicalCellOrder(objectId) {
      const seen = new Set();
      const out = [];
      for (const t of tableFragments(objectId)) {
        for (const cell of allCells(t)) {
          const key = cellId(cell) || cell;
          if (seen.has(key)) continue;
          seen.add(key);
          out.push(cell);
        }
      }
      return out;
    }

    // Tab and Shift+Tab in a cell: the next or previous cell; Tab in the last cell adds a row below.
    function moveToAdjacentCell(cell, forward) {
      const table = cell && cell.closest('table');
      if (!table) return false;
      const objectId = table.getAttribute('data-doc-object-id');
      const order = objectId ? logicalCellOrder(objectId) : allCells(table);
      const key = cellId(cell);
      const i = order.findIndex((c) => c === cell || (key && cellId(c) === key));
      if (i < 0) return false;
      const next = order[i + (forward ? 1 : -1)];
      if (next) return placeCaretInCell(next, true);
      if (!forward) return true;
      if (protectedDoc() || !insertTableRow('below')) return false;
      const after = objectId ? logicalCellOrder(objectId) : allCells(table);
      const fresh = after[order.length] || null;
      if (fresh) placeCaretInCell(fresh, false);
      return true;
    }

    function emptyCell(doc, tag) {
      const cell = doc.createElement(tag || 'td');
      cell.innerHTML = '<br>';
      return cell;
    }

    function storeColumnCount(table, count) {
      table.setAttribute('data-logical-column-count', String(Math.max(1, count)));
    }

    // A new row at a logical row boundary: spans crossing it grow, every other column gets an empty cell.
    function insertRowAt(table, primary, where) {
      const lay = layoutOf(table);
      const a = lay.anchors.find((x) => x.cell === primary);
      if (!a) return false;
      const boundary = where === 'above' ? a.r : a.r + a.rs;
      const doc = table.ownerDocument;
      const row = doc.createElement('tr');
      const grown = new Set();
      const columns = Math.max(1, lay.colCount, Math.round(num(table.getAttribute('data-logical-column-count'), 0)));
      for (let c = 0; c < columns; c += 1) {
        const above = boundary > 0 && lay.grid[boundary - 1] ? lay.grid[boundary - 1][c] : null;
        if (above && above.r < boundary && above.r + above.rs > boundary) {
          if (!grown.has(above)) { grown.add(above); above.cell.setAttribute('rowspan', String(above.rs + 1)); }
          continue;
        }
        row.appendChild(emptyCell(doc, 'td'));
      }
      const rows = lay.rows;
      if (boundary < rows.length) rows[boundary].parentNode.insertBefore(row, rows[boundary]);
      else if (rows.length) rows[rows.length - 1].parentNode.insertBefore(row, rows[rows.length - 1].nextSibling);
      else (table.tBodies[0] || table.appendChild(doc.createElement('tbody'))).appendChild(row);
      storeColumnCount(table, columns);
      return true;
    }

    function insertTableRow(where) {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary) => insertRowAt(table, primary, where === 'below' ? 'below' : 'above'));
    }

    // A new column at a logical column boundary: spans crossing it grow, other rows get an empty cell there.
    function insertColumnAt(table, primary, side) {
      const lay = layoutOf(table);
      const a = lay.anchors.find((x) => x.cell === primary);
      if (!a) return false;
      const col = side === 'right' ? a.c + a.cs : a.c;
      const doc = table.ownerDocument;
      const grown = new Set();
      for (let r = 0; r < lay.rows.length; r += 1) {
        const line = lay.grid[r] || [];
        const leftA = col > 0 ? line[col - 1] : null;
        const rightA = line[col] || null;
        if (leftA && leftA === rightA) {
          if (!grown.has(leftA)) { grown.add(leftA); leftA.cell.setAttribute('colspan', String(leftA.cs + 1)); }
          continue;
        }
        const row = lay.rows[r];
        const before = Array.from(row.cells).find((cell) => {
          const x = lay.anchors.find((an) => an.cell === cell);
          return x && x.c >= col;
        }) || null;
        row.insertBefore(emptyCell(doc, 'td'), before);
      }
      const widths = call('tableColumnWidths', table) || [];
      if (widths.length) {
        const avg = round1(widths.reduce((s, v) => s + v, 0) / widths.length);
        widths.splice(Math.min(col, widths.length), 0, avg);
        table.setAttribute('data-column-widths', JSON.stringify(widths));
      }
      storeColumnCount(table, Math.max(lay.colCount, Math.round(num(table.getAttribute('data-logical-column-count'), 0))) + 1);
      return true;
    }

    function insertTableColumn(side) {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary) => insertColumnAt(table, primary, side === 'right' ? 'right' : 'left'));
    }

    // ---- deleting --------------------------------------------------------------------------

    function rebuild(table, anchors, records, rowCount) {
      if (typeof d.rebuildTableGrid === 'function') return d.rebuildTableGrid(table, anchors, records, rowCount);
      const rows = records.map((rec) => rec.row);
      rows.forEach((row) => { while (row.firstChild) row.removeChild(row.firstChild); });
      anchors.slice().sort((x, y) => x.r - y.r || x.c - y.c).forEach((an) => {
        if (an.rs > 1) an.cell.setAttribute('rowspan', String(an.rs)); else an.cell.removeAttribute('rowspan');
        if (an.cs > 1) an.cell.setAttribute('colspan', String(an.cs)); else an.cell.removeAttribute('colspan');
        rows[an.r].appendChild(an.cell);
      });
      return table;
    }

    function sectionOf(row) {
      const p = row.parentElement;
      return p && /^(THEAD|TBODY|TFOOT)$/.test(p.tagName) ? p.tagName.toLowerCase() : 'tbody';
    }

    // Removes logical rows; a span keeps its content in its first remaining row.
    function deleteRows(table, indexes) {
      const lay = layoutOf(table);
      const gone = new Set(indexes);
      if (lay.rows.every((_, i) => gone.has(i))) return 'delete';
      const map = [];
      let n = 0;
      for (let i = 0; i < lay.rowCount; i += 1) map[i] = gone.has(i) ? -1 : n++;
      const anchors = [];
      for (const a of lay.anchors) {
        const kept = [];
        for (let i = a.r; i < a.r + a.rs; i += 1) if (map[i] >= 0 && i < lay.rows.length) kept.push(map[i]);
        if (!kept.length) continue;
        anchors.push({ cell: a.cell, r: kept[0], c: a.c, rs: kept.length, cs: a.cs });
      }
      const records = lay.rows.filter((_, i) => !gone.has(i)).map((row) => ({ row, section: sectionOf(row) }));
      rebuild(table, anchors, records, records.length);
      return true;
    }

    // Removes logical columns; a span narrower by the removed columns stays.
    function deleteColumns(table, columns) {
      const lay = layoutOf(table);
      const gone = new Set(columns);
      if (Array.from({ length: lay.colCount }, (_, i) => i).every((i) => gone.has(i))) return 'delete';
      const map = [];
      let n = 0;
      for (let i = 0; i < lay.colCount; i += 1) map[i] = gone.has(i) ? -1 : n++;
      const anchors = [];
      for (const a of lay.anchors) {
        const kept = [];
        for (let i = a.c; i < a.c + a.cs; i += 1) if (map[i] >= 0) kept.push(map[i]);
        if (!kept.length) continue;
        anchors.push({ cell: a.cell, r: a.r, c: kept[0], rs: a.rs, cs: kept.length });
      }
      const records = lay.rows.map((row) => ({ row, section: sectionOf(row) }));
      rebuild(table, anchors, records, lay.rows.length);
      const widths = call('tableColumnWidths', table) || [];
      if (widths.length) table.setAttribute('data-column-widths', JSON.stringify(widths.filter((_, i) => !gone.has(i))));
      storeColumnCount(table, lay.colCount - Array.from(gone).filter((c) => c < lay.colCount).length);
      return true;
    }

    function anchorsOf(table, cells) {
      const lay = layoutOf(table);
      return { lay, list: cells.map((c) => lay.anchors.find((a) => a.cell === c)).filter(Boolean) };
    }

    function deleteTableRow() {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary, cells) => {
        const { list } = anchorsOf(table, cells);
        return deleteRows(table, Array.from(new Set(list.map((a) => a.r))));
      });
    }

    function deleteTableColumn() {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary, cells) => {
        const { list } = anchorsOf(table, cells);
        return deleteColumns(table, Array.from(new Set(list.map((a) => a.c))));
      });
    }

    function deleteSelectedTable() {
      if (!d.selectedTable()) return false;
      if (typeof d.deleteSelectedDocumentObject === 'function') {
        d.deleteSelectedDocumentObject(tr('tableDeleted', 'Table deleted.'));
        return true;
      }
      // Without an object deleter the whole table leaves through the one mutation path, every fragment at once.
      return mutateTable(tr('tableDeleted', 'Table deleted.'), () => 'delete');
    }

    // ---- cell formatting -------------------------------------------------------------------

    function styleCells(label, apply) {
      return mutateTable(label, (table, primary, cells) => {
        cells.forEach((c) => apply(c, table));
        return true;
      });
    }

    function setCellHorizontalAlign(value) {
      const v = ['left', 'center', 'right', 'justify'].includes(value) ? value : 'left';
      return styleCells(tr('historyTableChanged', 'Table changed'), (c) => c.style.setProperty('text-align', v));
    }

    function setCellVerticalAlign(value) {
      const v = ['top', 'middle', 'bottom'].includes(value) ? value : 'top';
      return styleCells(tr('historyTableCellChanged', 'Table cell changed'), (c) => c.style.setProperty('vertical-align', v));
    }

    function setCellShading(value) {
      const v = String(value || 'transparent');
      return styleCells(tr('historyTableCellChanged', 'Table cell changed'), (c) => c.style.setProperty('background-color', v));
    }

    function setTableBorderColor(value) {
      if (!d.selectedTable()) return false;
      const v = String(value || DEFAULT_LINE_COLOR);
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table) => {
        table.style.setProperty('--table-border-color', v);
        allCells(table).forEach((c) => c.style.setProperty('border-color', v));
        return true;
      });
    }

    function borderWidthPx(value) {
      return clamp(num(value, 1), 0, BORDER_WIDTH_MAX_PX);
    }

    function setTableBorderWidth(value) {
      const w = borderWidthPx(value);
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table) => {
        table.style.setProperty('--table-border-width', w + 'px');
        allCells(table).forEach((c) => {
          c.style.setProperty('border-width', w + 'px');
          c.style.setProperty('border-style', w > 0 ? 'solid' : 'none');
        });
        return true;
      });
    }

    function setTableBorderStyle(value) {
      const v = BORDER_STYLES.has(value) ? value : 'solid';
      return styleCells(tr('historyTableChanged', 'Table changed'), (c) => c.style.setProperty('border-style', v));
    }

    function currentBorderLine() {
      const cell = d.currentTableCell();
      const line = { width: 1, style: 'solid', color: DEFAULT_LINE_COLOR };
      if (!isEl(cell)) return line;
      const cs = winOf().getComputedStyle(cell);
      const w = parseFloat(cs.borderTopWidth);
      line.width = Number.isFinite(w) ? Math.max(0, w) : 1;
      line.style = BORDER_STYLES.has(cs.borderTopStyle) ? cs.borderTopStyle : 'solid';
      line.color = hexColor(cs.borderTopColor, DEFAULT_LINE_COLOR);
      return line;
    }

    function applyTableBorderPreset(preset) {
      if (!BORDER_PRESETS.includes(preset)) return false;
      const line = currentBorderLine();
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary, cells) => {
        const { list } = anchorsOf(table, cells);
        if (!list.length) return false;
        const top = Math.min(...list.map((a) => a.r));
        const bottom = Math.max(...list.map((a) => a.r + a.rs - 1));
        const left = Math.min(...list.map((a) => a.c));
        const right = Math.max(...list.map((a) => a.c + a.cs - 1));
        for (const a of list) {
          const edge = { top: a.r === top, bottom: a.r + a.rs - 1 === bottom, left: a.c === left, right: a.c + a.cs - 1 === right };
          for (const side of SIDES) {
            let on;
            if (preset === 'all') on = true;
            else if (preset === 'none') on = false;
            else if (preset === 'outer') on = edge[side];
            else if (preset === 'inner') on = !edge[side];
            else on = preset === side;
            a.cell.style.setProperty(`border-${side}-width`, on ? line.width + 'px' : '0px');
            a.cell.style.setProperty(`border-${side}-style`, on ? line.style : 'none');
            a.cell.style.setProperty(`border-${side}-color`, line.color);
          }
        }
        return true;
      });
    }

    const FORMAT_PROPS = ['font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration', 'text-decoration-line', 'color',
      'background-color', 'text-align', 'vertical-align', 'padding', 'border-color', 'border-width', 'border-style',
      'border-top', 'border-right', 'border-bottom', 'border-left',
      ...SIDES.flatMap((side) => ['width', 'style', 'color'].map((k) => `border-${side}-${k}`))];

    function clearCellFormatting(cell) {
      FORMAT_PROPS.forEach((p) => cell.style.removeProperty(p));
      if (cell.getAttribute('style') === '') cell.removeAttribute('style');
    }

    function clearSelectedCellFormatting() {
      return styleCells(tr('historyTableCellChanged', 'Table cell changed'), clearCellFormatting);
    }

    function clearSelectedCellContents() {
      return styleCells(tr('historyTableCellChanged', 'Table cell changed'), (c) => { c.innerHTML = '<br>'; });
    }

    function setCellPadding(value) {
      const v = clamp(num(value, 0), 0, CELL_PADDING_MAX_PX);
      return styleCells(tr('historyTableCellChanged', 'Table cell changed'), (c) => c.style.setProperty('padding', v + 'px'));
    }

    function setCellStyle(prop, value, label) {
      return styleCells(label || tr('historyTableCellChanged', 'Table cell changed'), (c) => c.style.setProperty(prop, value));
    }

    // ---- distributing ----------------------------------------------------------------------

    function distributeSelectedRowsEvenly() {
      const liveCells = call('selectedTableCells') || [];
      const rowIds = Array.from(new Set(Array.from(liveCells).map((c) => c.closest('tr')).filter(Boolean).map((r) => r.getAttribute('data-doc-row-id'))));
      if (liveCells.length < 2 || rowIds.length < 2) return false;
      const heights = rowIds.map((id) => {
        const rows = $$('tr[data-doc-row-id]').filter((r) => r.getAttribute('data-doc-row-id') === id);
        return rows.reduce((s, r) => s + cssLen(r.getBoundingClientRect().height, r), 0);
      });
      const avgPx = Math.max(4, heights.reduce((s, h) => s + h, 0) / heights.length);
      const mm = round1(avgPx / pxPerMm());
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table) => {
        for (const row of Array.from(table.rows)) {
          if (!rowIds.includes(row.getAttribute('data-doc-row-id'))) continue;
          row.setAttribute('data-row-height-rule', 'exact');
          row.setAttribute('data-row-height-mm', String(clamp(mm, ROW_HEIGHT_MIN_MM, ROW_HEIGHT_MAX_MM)));
          row.style.height = avgPx + 'px';
          call('applyTableRowPresentation', row);
        }
        return true;
      });
    }

    function distributeSelectedColumnsEvenly() {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary, cells) => {
        const { lay, list } = anchorsOf(table, cells);
        const cols = new Set();
        list.forEach((a) => { for (let c = a.c; c < a.c + a.cs; c += 1) cols.add(c); });
        if (cols.size < 2) return false;
        let widths = call('tableColumnWidths', table) || [];
        if (widths.length !== lay.colCount) widths = measureTableColumnWidths(d.selectedTable()) || widths;
        const chosen = Array.from(cols).filter((c) => c < widths.length);
        const total = chosen.reduce((s, c) => s + widths[c], 0);
        if (!(total > 0) || chosen.length < 2) return false;
        const avg = round1(total / chosen.length);
        chosen.forEach((c) => { widths[c] = avg; });
        table.setAttribute('data-column-widths', JSON.stringify(widths));
        return true;
      });
    }

    // ---- merging and splitting -------------------------------------------------------------

    const hasText = (cell) => (cell.textContent || '').replace(/[\s\u200B]+/g, '').length > 0 || !!cell.querySelector('img,table');

    function mergeCells(table, cells) {
      const { list } = anchorsOf(table, cells);
      if (list.length < 2) { toast('selectMultipleCells', 'Select two or more cells to merge.'); return false; }
      const rows = Array.from(new Set(list.map((a) => a.r))).sort((x, y) => x - y);
      const cols = Array.from(new Set(list.map((a) => a.c))).sort((x, y) => x - y);
      const contiguous = (xs) => xs[xs.length - 1] - xs[0] + 1 === xs.length;
      if (list.some((a) => a.rs > 1 || a.cs > 1) || rows.length * cols.length !== list.length || !contiguous(rows) || !contiguous(cols)) {
        toast('mergeRectangularCellsOnly', 'Only a rectangular selection of unmerged cells can be merged.');
        return false;
      }
      const ordered = list.slice().sort((x, y) => x.r - y.r || x.c - y.c);
      const target = ordered[0].cell;
      for (const a of ordered.slice(1)) {
        if (hasText(a.cell)) {
          if (hasText(target)) target.appendChild(table.ownerDocument.createElement('br'));
          else target.innerHTML = '';
          while (a.cell.firstChild) target.appendChild(a.cell.firstChild);
        }
        a.cell.remove();
      }
      if (rows.length > 1) target.setAttribute('rowspan', String(rows.length)); else target.removeAttribute('rowspan');
      if (cols.length > 1) target.setAttribute('colspan', String(cols.length)); else target.removeAttribute('colspan');
      const id = cellId(target);
      return { ids: [id], primary: id, anchor: id };
    }

    function mergeSelectedCells() {
      const live = call('selectedTableCells') || [];
      if (live.length < 2) { toast('selectMultipleCells', 'Select two or more cells to merge.'); return false; }
      return mutateTable(tr('historyCellsMerged', 'Cells merged'), (table, primary, cells) => mergeCells(table, cells));
    }

    function mergeCellRight() {
      const cell = d.currentTableCell();
      if (!isEl(cell)) return false;
      const next = cell.nextElementSibling;
      if (!isEl(next) || !/^(TD|TH)$/.test(next.tagName)) { toast('noCellToMerge', 'There is no cell to the right.'); return false; }
      const nextId = cellId(next);
      return mutateTable(tr('historyCellsMerged', 'Cells merged'), (table, primary) => {
        const right = findCell(table, nextId);
        return right ? mergeCells(table, [primary, right]) : false;
      });
    }

    let splitState = null;

    function showDialog(el) {
      if (el) el.classList.remove('hidden');
    }

    function hideDialog(el) {
      if (el) el.classList.add('hidden');
    }

    function openSplitCellsDialog() {
      const table = d.selectedTable();
      const cell = d.currentTableCell();
      if (!isEl(table) || !isEl(cell)) return false;
      splitState = { tableId: table.getAttribute('data-doc-object-id'), cellId: cellId(cell) };
      const rs = spanOf(cell, 'rowspan');
      const cs = spanOf(cell, 'colspan');
      const rowsInput = $('#splitCellRows');
      const colsInput = $('#splitCellColumns');
      if (rowsInput) rowsInput.value = String(rs > 1 ? rs : 1);
      if (colsInput) colsInput.value = String(cs > 1 ? cs : 2);
      showDialog($('#splitCellsDialog'));
      return true;
    }

    function closeSplitCellsDialog() {
      splitState = null;
      hideDialog($('#splitCellsDialog'));
    }

    function splitCellInto(id, rows, columns) {
      return mutateTable(tr('historyCellSplit', 'Cell split'), (table) => {
        const target = findCell(table, id);
        if (!target || typeof d.splitTableCellGrid !== 'function') return false;
        const ids = d.splitTableCellGrid(table, target, rows, columns);
        return { ids: ids.slice(), primary: id, anchor: id };
      });
    }

    function applySplitCellsDialog() {
      if (!splitState) return false;
      const rows = clamp(Math.round(num(($('#splitCellRows') || {}).value, 1)) || 1, 1, GRID_MAX);
      const columns = clamp(Math.round(num(($('#splitCellColumns') || {}).value, 2)) || 1, 1, GRID_MAX);
      if (rows * columns < 2) { toast('splitCellsInvalid', 'Choose at least two resulting cells.'); return false; }
      const table = tableFragments(splitState.tableId)[0];
      const cell = table ? tableFragments(splitState.tableId).map((t) => findCell(t, splitState.cellId)).find(Boolean) : null;
      const id = splitState.cellId;
      closeSplitCellsDialog();
      if (!cell) return false;
      call('setTableSelectionIds', table, [id], cell);
      return splitCellInto(id, rows, columns);
    }

    function splitCurrentCell(rows, columns) {
      const cell = d.currentTableCell();
      if (!isEl(cell)) return false;
      return splitCellInto(cellId(cell), clamp(Math.round(num(rows, 1)) || 1, 1, GRID_MAX), clamp(Math.round(num(columns, 2)) || 1, 1, GRID_MAX));
    }

    // ---- style, auto-fit, header -----------------------------------------------------------

    function applyTableStylePreset(name) {
      const v = STYLE_PRESETS.has(name) ? name : 'grid';
      return mutateTable(tr('historyTableStyleChanged', 'Table style changed'), (table) => { table.setAttribute('data-table-style', v); return true; });
    }

    function setTableAutoFit(mode) {
      const v = AUTO_FIT_MODES.has(mode) ? mode : 'window';
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table) => {
        table.setAttribute('data-auto-fit', v);
        if (v !== 'fixed') {
          table.removeAttribute('data-column-widths');
          table.removeAttribute('data-table-width-mm');
        }
        return true;
      });
    }

    function toggleRepeatHeaderRow() {
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table) => {
        table.setAttribute('data-repeat-header', table.getAttribute('data-repeat-header') === '1' ? '0' : '1');
        return true;
      });
    }

    // ---- sorting ---------------------------------------------------------------------------

    function tableHasMergedCells(table) {
      return isEl(table) && allCells(table).some((c) => spanOf(c, 'rowspan') > 1 || spanOf(c, 'colspan') > 1);
    }

    function documentLanguage() {
      const model = d.getModel() || {};
      return String(model.proofingLanguage || docOf().documentElement.lang || 'en');
    }

    let sortState = null;

    function openTableSortDialog() {
      const table = d.selectedTable();
      if (!isEl(table)) return false;
      const canonical = canonicalTable(table) || table;
      if (tableHasMergedCells(canonical)) { toast('sortMergedUnavailable', 'Sort is not available while the table contains merged cells.'); return false; }
      const lay = layoutOf(canonical);
      const select = $('#tableSortColumn');
      const cell = d.currentTableCell();
      const current = cell ? (call('cellLogicalColumnStart', cell) ?? (lay.anchors.find((a) => cellId(a.cell) === cellId(cell)) || { c: 0 }).c) : 0;
      if (select) {
        select.innerHTML = '';
        for (let i = 0; i < lay.colCount; i += 1) {
          const opt = docOf().createElement('option');
          opt.value = String(i);
          opt.textContent = tr('column', 'Column') + ' ' + (i + 1);
          select.appendChild(opt);
        }
        select.value = String(clamp(num(current, 0), 0, Math.max(0, lay.colCount - 1)));
      }
      const type = $('#tableSortType');
      const order = $('#tableSortOrder');
      const header = $('#tableSortHeader');
      if (type) type.value = 'text';
      if (order) order.value = 'asc';
      if (header) header.checked = canonical.getAttribute('data-repeat-header') === '1' || !!canonical.tHead;
      sortState = { tableId: table.getAttribute('data-doc-object-id') };
      showDialog($('#tableSortDialog'));
      return true;
    }

    function closeTableSortDialog() {
      sortState = null;
      hideDialog($('#tableSortDialog'));
    }

    function sortTableRows(table, column, type, order, hasHeader) {
      if (tableHasMergedCells(table)) { toast('sortMergedUnavailable', 'Sort is not available while the table contains merged cells.'); return false; }
      const section = table.tBodies[0] || table;
      const rows = Array.from(section.rows || section.querySelectorAll(':scope > tr'));
      const fixed = hasHeader && !table.tHead && rows.length ? [rows[0]] : [];
      const movable = rows.slice(fixed.length);
      const lang = documentLanguage();
      let collator;
      try { collator = new Intl.Collator(lang); } catch (err) { collator = new Intl.Collator('en'); }
      const keyOf = (row) => {
        let c = 0;
        let text = '';
        for (const cell of Array.from(row.cells)) {
          if (c === column) { text = cell.textContent || ''; break; }
          c += spanOf(cell, 'colspan');
        }
        const v = tableSortValue(text, type);
        if (typeof v === 'string') {
          try { return v.toLocaleLowerCase(lang); } catch (err) { return v.toLowerCase(); }
        }
        return v;
      };
      const keyed = movable.map((row, i) => ({ row, i, key: keyOf(row) }));
      const cmp = (x, y) => {
        let r;
        if (typeof x.key === 'number') r = x.key === y.key ? 0 : (x.key < y.key ? -1 : 1);
        else r = collator.compare(x.key, y.key);
        if (order === 'desc') r = -r;
        return r || x.i - y.i;
      };
      keyed.sort(cmp);
      for (const { row } of keyed) section.appendChild(row);
      return true;
    }

    function applyTableSortDialog() {
      if (!sortState) return false;
      const column = Math.max(0, Math.round(num(($('#tableSortColumn') || {}).value, 0)));
      const type = ['text', 'number', 'date'].includes(($('#tableSortType') || {}).value) ? $('#tableSortType').value : 'text';
      const order = ($('#tableSortOrder') || {}).value === 'desc' ? 'desc' : 'asc';
      const header = !!($('#tableSortHeader') || {}).checked;
      closeTableSortDialog();
      return mutateTable(tr('historyTableSorted', 'Table sorted'), (table) => sortTableRows(table, column, type, order, header));
    }

    // ---- properties ------------------------------------------------------------------------

    function tableCellMargins(table) {
      let saved = null;
      try { saved = JSON.parse(table.getAttribute('data-cell-margins') || 'null'); } catch (err) { saved = null; }
      const out = {};
      for (const side of SIDES) out[side] = Math.max(0, num(saved && saved[side], 1.3));
      return out;
    }

    const MARGIN_INPUTS = { top: '#tableCellMarginTop', right: '#tableCellMarginRight', bottom: '#tableCellMarginBottom', left: '#tableCellMarginLeft' };
    let propsBound = false;

    function lockPressed() {
      const lock = $('#tableCellMarginsLock');
      return !!lock && lock.getAttribute('aria-pressed') === 'true';
    }

    function setLock(on) {
      const lock = $('#tableCellMarginsLock');
      if (!lock) return;
      lock.setAttribute('aria-pressed', on ? 'true' : 'false');
      const icon = lock.querySelector('[data-lucide]');
      if (icon) icon.setAttribute('data-lucide', on ? 'lock' : 'lock-open');
      if (on) {
        const top = $(MARGIN_INPUTS.top);
        for (const side of ['right', 'bottom', 'left']) { const el = $(MARGIN_INPUTS[side]); if (el && top) el.value = top.value; }
      }
    }

    function bindPropertiesDialog() {
      if (propsBound) return;
      propsBound = true;
      const lock = $('#tableCellMarginsLock');
      if (lock) lock.addEventListener('click', () => setLock(!lockPressed()));
      for (const side of SIDES) {
        const el = $(MARGIN_INPUTS[side]);
        if (!el) continue;
        el.addEventListener('input', () => {
          if (!lockPressed()) return;
          for (const other of SIDES) { const o = $(MARGIN_INPUTS[other]); if (o && o !== el) o.value = el.value; }
        });
      }
      const rule = $('#tableRowHeightRule');
      if (rule) rule.addEventListener('change', () => { const h = $('#tableRowHeight'); if (h) h.disabled = rule.value === 'auto'; });
    }

    let propsState = null;

    function openTablePropertiesDialog() {
      const table = d.selectedTable();
      const cell = d.currentTableCell();
      if (!isEl(table)) return false;
      bindPropertiesDialog();
      const m = tableCellMargins(table);
      for (const side of SIDES) { const el = $(MARGIN_INPUTS[side]); if (el) el.value = String(m[side]); }
      setLock(table.getAttribute('data-cell-margins-locked') === '1');
      const repeat = $('#tableRepeatHeader');
      if (repeat) repeat.checked = table.getAttribute('data-repeat-header') === '1';
      const row = cell ? cell.closest('tr') : table.rows[0];
      const spec = typeof d.tableRowHeightSpec === 'function' ? d.tableRowHeightSpec(row) : { rule: 'auto', height: 8, allowBreak: true };
      const rule = $('#tableRowHeightRule');
      const height = $('#tableRowHeight');
      const brk = $('#tableAllowRowBreak');
      if (rule) rule.value = spec.rule;
      if (height) { height.value = String(spec.height); height.disabled = spec.rule === 'auto'; }
      if (brk) brk.checked = !!spec.allowBreak;
      propsState = { tableId: table.getAttribute('data-doc-object-id') };
      const dialog = $('#tablePropertiesDialog');
      if (typeof d.openInRightPanel === 'function' && d.openInRightPanel(dialog, tr('tableProperties', 'Table properties'))) return true;
      showDialog(dialog);
      return true;
    }

    function closeTablePropertiesDialog() {
      propsState = null;
      hideDialog($('#tablePropertiesDialog'));
    }

    function applyTablePropertiesDialog() {
      if (!propsState) return false;
      const margins = {};
      for (const side of SIDES) margins[side] = round1(clamp(num(($(MARGIN_INPUTS[side]) || {}).value, 1.3), 0, CELL_MARGIN_MAX_MM));
      const locked = lockPressed();
      const repeat = !!($('#tableRepeatHeader') || {}).checked;
      const ruleValue = ($('#tableRowHeightRule') || {}).value;
      const rule = ['auto', 'at-least', 'exact'].includes(ruleValue) ? ruleValue : 'auto';
      const height = round1(clamp(num(($('#tableRowHeight') || {}).value, 8), ROW_HEIGHT_MIN_MM, ROW_HEIGHT_MAX_MM));
      const allowBreak = !!($('#tableAllowRowBreak') || { checked: true }).checked;
      closeTablePropertiesDialog();
      return mutateTable(tr('historyTableChanged', 'Table changed'), (table, primary, cells) => {
        table.setAttribute('data-cell-margins', JSON.stringify(margins));
        table.setAttribute('data-cell-margins-locked', locked ? '1' : '0');
        table.setAttribute('data-repeat-header', repeat ? '1' : '0');
        let rows = typeof d.selectedTableRows === 'function' ? d.selectedTableRows(table, cells) : [];
        if (!rows.length) rows = [primary.closest('tr')];
        for (const row of rows) {
          row.setAttribute('data-row-height-rule', rule);
          row.setAttribute('data-row-height-mm', String(height));
          row.setAttribute('data-allow-row-break', allowBreak ? '1' : '0');
          call('applyTableRowPresentation', row);
        }
        return true;
      });
    }

    // ---- text commands on several cells ---------------------------------------------------

    function canonicalTable(live) {
      const id = live && live.getAttribute('data-doc-object-id');
      return Array.from(d.canonicalBlocks() || []).find((b) => isEl(b) && b.tagName === 'TABLE' && b.getAttribute('data-doc-object-id') === id) || null;
    }

    function stepFont(pt, up) {
      const tol = 0.05;
      if (up) {
        const next = FONT_STEPS.find((s) => s > pt + tol);
        return next !== undefined ? next : clamp(pt + 1, FONT_PT_MIN, FONT_PT_MAX);
      }
      const below = FONT_STEPS.slice().reverse().find((s) => s < pt - tol);
      return below !== undefined ? below : clamp(pt - 1, FONT_PT_MIN, FONT_PT_MAX);
    }

    // Widths are frozen before a font change so the columns do not jump with the new text.
    function frozenWidths(live) {
      const canonical = canonicalTable(live) || live;
      const lay = layoutOf(canonical);
      const saved = call('tableColumnWidths', canonical) || [];
      let widths = saved.length === lay.colCount ? saved.slice() : (measureTableColumnWidths(live) || []);
      if (!widths.length) return null;
      const explicit = num(canonical.getAttribute('data-table-width-mm'), 0);
      const target = explicit > 0 ? explicit : rectMm(live.getBoundingClientRect().width, live);
      const total = widths.reduce((s, v) => s + v, 0);
      if (target > 0 && total > 0 && Math.abs(total - target) > 0.2) {
        widths = widths.map((v) => round1(v * target / total));
        const diff = round1(target - widths.reduce((s, v) => s + v, 0));
        if (Math.abs(diff) > 0.11) widths[widths.length - 1] = round1(widths[widths.length - 1] + diff);
      }
      return { widths, width: round1(target > 0 ? target : total), count: lay.colCount };
    }

    function applySelectedCellTextCommand(command, value) {
      const liveCells = Array.from(call('selectedTableCells') || []);
      const live = d.selectedTable();
      if (!liveCells.length || !isEl(live)) return false;
      const ref = winOf().getComputedStyle(liveCells[0]);
      const primary = d.currentTableCell() || liveCells[0];
      const inlineOr = (prop, computed) => (primary.style.getPropertyValue(prop) || computed || '');
      let apply = null;
      let font = true;
      switch (command) {
        case 'fontName': {
          const family = String(value || 'Inter').replace(/["']/g, '').trim() || 'Inter';
          apply = (c) => c.style.setProperty('font-family', family);
          break;
        }
        case 'fontSize': {
          const pt = clamp(num(value, FONT_PT_DEFAULT), FONT_PT_MIN, FONT_PT_MAX);
          apply = (c) => c.style.setProperty('font-size', pt + 'pt');
          break;
        }
        case 'fontSizeGrow':
        case 'fontSizeShrink': {
          const pt = stepFont((parseFloat(ref.fontSize) || 16) * 0.75, command === 'fontSizeGrow');
          apply = (c) => c.style.setProperty('font-size', pt + 'pt');
          break;
        }
        case 'bold': {
          const on = (parseInt(inlineOr('font-weight', winOf().getComputedStyle(primary).fontWeight), 10) || 400) >= 600 ||
            inlineOr('font-weight', '') === 'bold';
          apply = (c) => c.style.setProperty('font-weight', on ? '400' : '700');
          break;
        }
        case 'italic': {
          const on = inlineOr('font-style', winOf().getComputedStyle(primary).fontStyle) === 'italic';
          apply = (c) => c.style.setProperty('font-style', on ? 'normal' : 'italic');
          break;
        }
        case 'underline':
        case 'strikeThrough': {
          const mark = command === 'underline' ? 'underline' : 'line-through';
          const on = inlineOr('text-decoration-line', winOf().getComputedStyle(primary).textDecorationLine).includes(mark);
          apply = (c) => c.style.setProperty('text-decoration-line', on ? 'none' : mark);
          break;
        }
        case 'foreColor':
          apply = (c) => c.style.setProperty('color', String(value || '#111111'));
          break;
        case 'hiliteColor':
          apply = (c) => c.style.setProperty('background-color', String(value || 'transparent'));
          break;
        case 'removeFormat':
          apply = clearCellFormatting;
          break;
        default:
          return false;
      }
      if (command === 'removeFormat') font = true;
      const freeze = font && liveCells.length > 1 ? frozenWidths(live) : null;
      mutateTable(tr('historyTableCellChanged', 'Table cell changed'), (table, p, cells) => {
        if (freeze) {
          table.setAttribute('data-column-widths', JSON.stringify(freeze.widths));
          table.setAttribute('data-logical-column-count', String(freeze.count));
          table.setAttribute('data-table-width-mm', String(freeze.width));
          table.setAttribute('data-auto-fit', 'fixed');
        }
        cells.forEach(apply);
        return true;
      });
      return true;
    }

    // ---- canvas: measuring -----------------------------------------------------------------

    function measureTableColumnWidths(table) {
      if (!isEl(table)) return null;
      const lay = layoutOf(table);
      const n = lay.colCount;
      if (!n) return null;
      const rect = table.getBoundingClientRect();
      const scale = rectScale(table) * pxPerMm();
      const sums = new Array(n + 1).fill(0);
      const counts = new Array(n + 1).fill(0);
      for (const a of lay.anchors) {
        const r = a.cell.getBoundingClientRect();
        if (!(r.width > 0)) continue;
        sums[a.c] += r.left - rect.left; counts[a.c] += 1;
        sums[a.c + a.cs] += r.right - rect.left; counts[a.c + a.cs] += 1;
      }
      const bounds = sums.map((s, i) => (counts[i] ? s / counts[i] : null));
      bounds[0] = 0;
      bounds[n] = rect.width;
      for (let i = 1; i < n; i += 1) {
        if (bounds[i] !== null) continue;
        let j = i + 1;
        while (bounds[j] === null) j += 1;
        const prev = bounds[i - 1];
        bounds[i] = prev + (bounds[j] - prev) / (j - i + 1);
      }
      let widths = [];
      for (let i = 0; i < n; i += 1) widths.push(Math.max(0.1, round1((bounds[i + 1] - bounds[i]) / scale)));
      const total = widths.reduce((s, v) => s + v, 0);
      const width = rect.width / scale;
      if (Math.abs(total - width) > 0.2 && total > 0) widths = widths.map((v) => Math.max(0.1, round1(v * width / total)));
      return widths;
    }

    // ---- canvas: overlay and toolbar -------------------------------------------------------

    // Every canvas control names its action in this attribute; the main controller's control table runs
    // it through runTableCanvasAction, so the canvas has no listeners of its own besides the drags.
    const ACTION_ATTR = 'data-table-canvas-action';
    const VALUE_ATTR = 'data-table-canvas-value';

    function pageOf(el) {
      return el && el.closest ? el.closest('.doc-page') : null;
    }

    function button(doc, cls, text, title) {
      const b = doc.createElement('button');
      b.type = 'button';
      if (cls) b.className = cls;
      b.textContent = text;
      if (title) { b.title = title; b.setAttribute('aria-label', title); }
      return b;
    }

    function selectBand(table, kind, index) {
      const canonical = canonicalTable(table) || table;
      const lay = layoutOf(canonical);
      const seen = new Set();
      const ids = [];
      const slots = kind === 'column' ? lay.grid.map((row) => row[index]) : (lay.grid[index] || []);
      for (const a of slots) {
        if (!a || seen.has(a)) continue;
        seen.add(a);
        ids.push(cellId(a.cell));
      }
      if (!ids.length) return false;
      const first = tableFragments(table.getAttribute('data-doc-object-id')).map((t) => findCell(t, ids[0])).find(Boolean);
      call('setTableSelectionIds', table, ids, first);
      raf(() => call('renderObjectTransformOverlay'));
      return true;
    }

    // The frame sits inside the table's page, so it is placed in the page's own CSS px and zooms with it.
    function renderTableFrame(table) {
      const page = pageOf(table);
      const doc = table.ownerDocument;
      const s = rectScale(table);
      const pr = page.getBoundingClientRect();
      const tr0 = table.getBoundingClientRect();
      const id = table.getAttribute('data-doc-object-id') || '';
      const frame = doc.createElement('div');
      frame.className = 'doc-object-transform-box doc-table-transform-box';
      frame.setAttribute('data-doc-generated', '1');
      frame.setAttribute('data-doc-transform-object', id);
      frame.setAttribute('data-table-canvas-object', id);
      // Placement only; the look belongs to the style sheet. The frame lets clicks through to the cells.
      frame.style.left = (tr0.left - pr.left) / s + 'px';
      frame.style.top = (tr0.top - pr.top) / s + 'px';
      frame.style.width = tr0.width / s + 'px';
      frame.style.height = tr0.height / s + 'px';
      const G = root.TalvoGraphics;
      const handles = G && Array.isArray(G.RESIZE_HANDLES) ? G.RESIZE_HANDLES : ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];
      // The handles mark the selection; the table is sized by dragging its cell borders underneath.
      for (const h of handles) {
        const span = doc.createElement('span');
        span.className = 'doc-resize-handle ' + h;
        span.setAttribute('data-doc-resize-handle', h);
        frame.appendChild(span);
      }
      // Drawn from the live fragment and its siblings, never the whole document: this runs as the student types.
      const lay = layoutOf(table);
      const saved = call('tableColumnWidths', table) || [];
      const shares = saved.length === lay.colCount && saved.every((v) => v > 0) ? saved : new Array(lay.colCount).fill(1);
      const total = shares.reduce((sum, v) => sum + v, 0) || 1;
      let acc = 0;
      const stop = (e) => { e.stopPropagation(); };
      for (let c = 0; c < lay.colCount; c += 1) {
        const label = columnLabel(c);
        const b = button(doc, 'doc-table-column-selector', label, tr('selectColumn', 'Select column') + ' ' + label);
        b.setAttribute(ACTION_ATTR, 'selectColumn');
        b.setAttribute(VALUE_ATTR, String(c));
        b.style.left = (acc / total) * 100 + '%';
        b.style.width = (shares[c] / total) * 100 + '%';
        acc += shares[c];
        b.addEventListener('pointerdown', stop);
        frame.appendChild(b);
      }
      const logical = tableLogicalRows(id);
      Array.from(table.rows).forEach((row, i) => {
        if (row.getAttribute('data-doc-repeat-clone') === '1') return;
        const rowId = row.getAttribute('data-doc-row-id');
        const index = rowId ? logical.findIndex((r) => r.getAttribute('data-doc-row-id') === rowId) : -1;
        const n = (index >= 0 ? index : i) + 1;
        const rr = row.getBoundingClientRect();
        const b = button(doc, 'doc-table-row-selector', String(n), tr('selectRow', 'Select row') + ' ' + n);
        b.setAttribute(ACTION_ATTR, 'selectRow');
        b.setAttribute(VALUE_ATTR, String(n - 1));
        b.style.top = (rr.top - tr0.top) / s + 'px';
        b.style.height = rr.height / s + 'px';
        b.addEventListener('pointerdown', stop);
        frame.appendChild(b);
      });
      page.appendChild(frame);
      return frame;
    }

    function renderTableCanvasOverlay(table) {
      return showTableCanvas(table, { rebuild: true });
    }

    // The toolbar in use is kept while the student works in it (a focused field must not be rebuilt
    // under the pointer) and while the same cells stay selected; the frame is redrawn every time.
    let canvas = { key: '', table: null, toolbar: null };
    let following = false;
    function canvasKey(table) {
      const cell = d.currentTableCell();
      return [table.getAttribute('data-doc-object-id') || '', cellId(cell), selectedIds().join(',')].join('|');
    }

    function clearTableCanvas() {
      const doc = docOf();
      doc.querySelectorAll('[data-table-canvas-object],[data-doc-generated="table-toolbar"]').forEach((el) => el.remove());
      canvas = { key: '', table: null, toolbar: null };
    }

    function showTableCanvas(table, options) {
      if (!isEl(table) || !table.isConnected || !pageOf(table)) { clearTableCanvas(); return null; }
      const o = options || {};
      const doc = table.ownerDocument;
      doc.querySelectorAll('[data-table-canvas-object]').forEach((el) => el.remove());
      const key = canvasKey(table);
      let toolbar = canvas.toolbar && canvas.toolbar.isConnected ? canvas.toolbar : null;
      const sameTable = toolbar && toolbar.getAttribute('data-table-toolbar-for') === table.getAttribute('data-doc-object-id');
      const busy = toolbar && toolbar.contains(doc.activeElement);
      if (!toolbar || !sameTable || (!busy && (o.rebuild || key !== canvas.key))) {
        doc.querySelectorAll('[data-doc-generated="table-toolbar"]').forEach((el) => el.remove());
        toolbar = buildToolbar(table);
        doc.body.appendChild(toolbar);
      } else {
        const indicator = toolbar.querySelector('.doc-table-cell-indicator');
        if (indicator) indicator.textContent = cellIndicatorText(d.currentTableCell());
      }
      const frame = renderTableFrame(table);
      canvas = { key, table, toolbar };
      followScrolling();
      // Placed at once, so a new toolbar never shows at the foot of the window, and again once laid out.
      positionToolbar(toolbar, table);
      raf(() => positionToolbar(toolbar, table));
      return { frame, toolbar };
    }

    // The toolbar is fixed to the window: it follows the table when the pages scroll or the window changes.
    function followScrolling() {
      if (following) return;
      following = true;
      const again = () => raf(() => { if (canvas.toolbar && canvas.table) positionToolbar(canvas.toolbar, canvas.table); });
      const scroller = scrollEl();
      if (scroller) scroller.addEventListener('scroll', again, { passive: true });
      winOf().addEventListener('resize', again);
    }

    function positionToolbar(toolbar, table) {
      if (!toolbar.isConnected) return;
      if (!table.isConnected) { toolbar.style.visibility = 'hidden'; return; }
      const win = winOf();
      const vv = win.visualViewport;
      const scroller = scrollEl();
      const view = scroller ? scroller.getBoundingClientRect() : { left: 0, top: 0, right: vv ? vv.width : win.innerWidth, bottom: vv ? vv.height : win.innerHeight };
      const r = table.getBoundingClientRect();
      // Above the column selectors, so the toolbar never hides them.
      const selector = docOf().querySelector('[data-table-canvas-object] .doc-table-column-selector');
      const top = selector ? Math.min(r.top, selector.getBoundingClientRect().top) : r.top;
      const rt = { left: rectToScreen(r.left, table), top: rectToScreen(top, table), bottom: rectToScreen(r.bottom, table) };
      const rb = toolbar.getBoundingClientRect();
      // A table scrolled out of the page view takes its toolbar with it.
      toolbar.style.visibility = rt.bottom < view.top || rt.top > view.bottom ? 'hidden' : '';
      let y = rt.top - rb.height - TOOLBAR_GAP_PX;
      if (y < view.top + TOOLBAR_GAP_PX) y = rt.bottom + TOOLBAR_GAP_PX;
      y = clamp(y, view.top + TOOLBAR_GAP_PX, Math.max(view.top + TOOLBAR_GAP_PX, view.bottom - rb.height - TOOLBAR_GAP_PX));
      const left = clamp(rt.left, view.left + TOOLBAR_GAP_PX, Math.max(view.left + TOOLBAR_GAP_PX, view.right - rb.width - TOOLBAR_GAP_PX));
      toolbar.style.top = y + 'px';
      toolbar.style.left = left + 'px';
    }

    function cellStyleState() {
      const cell = d.currentTableCell();
      const cs = isEl(cell) ? winOf().getComputedStyle(cell) : null;
      const px = cs ? parseFloat(cs.fontSize) : NaN;
      return {
        cell,
        family: cs ? String(cs.fontFamily || '').split(',')[0].replace(/["']/g, '').trim() : 'Inter',
        // The toolbar speaks the table commands' unit: points.
        sizePt: Number.isFinite(px) ? Math.round(px * 0.75 * 10) / 10 : FONT_PT_DEFAULT,
        bold: cs ? (parseInt(cs.fontWeight, 10) || (cs.fontWeight === 'bold' ? 700 : 400)) >= 600 : false,
        italic: cs ? cs.fontStyle === 'italic' : false,
        underline: cs ? String(cs.textDecorationLine || cs.textDecoration || '').includes('underline') : false,
        align: cs ? cs.textAlign : '',
        valign: cs ? cs.verticalAlign : '',
        color: hexColor(cs && cs.color, '#17202a'),
        shading: hexColor(cs && cs.backgroundColor, '#ffffff'),
        line: hexColor(cs && cs.borderTopColor, DEFAULT_LINE_COLOR),
        // In the field's own steps of 0.5 px.
        lineWidth: cs ? clamp(Math.round((parseFloat(cs.borderTopWidth) || 0) * 2) / 2, 0, BORDER_WIDTH_MAX_PX) : 1,
        padding: cs ? clamp(Math.round(parseFloat(cs.paddingTop) || 0), 0, CELL_PADDING_MAX_PX) : 0
      };
    }

    // The current cell's first characters, else "Cell".
    function cellIndicatorText(cell) {
      const text = isEl(cell) ? (cell.textContent || '').replace(/\u200b/g, '').trim().slice(0, 10) : '';
      return text || tr('cell', 'Cell');
    }

    function buildToolbar(table) {
      const doc = table.ownerDocument;
      const st = cellStyleState();
      const bar = doc.createElement('div');
      bar.className = 'doc-table-canvas-toolbar table-cell-format-toolbar';
      bar.setAttribute('data-doc-generated', 'table-toolbar');
      bar.setAttribute('data-table-toolbar-for', table.getAttribute('data-doc-object-id') || '');
      bar.setAttribute('role', 'toolbar');
      bar.setAttribute('aria-label', tr('tableCanvasEditHelp', 'Edit the table cells'));
      bar.addEventListener('pointerdown', (e) => {
        if (e.target && e.target.closest && e.target.closest('[data-table-move-handle]')) return;
        e.stopPropagation();
      });
      const rowA = doc.createElement('div');
      rowA.className = 'doc-table-canvas-toolbar-row';
      const rowB = doc.createElement('div');
      rowB.className = 'doc-table-canvas-toolbar-row';
      const rowC = doc.createElement('div');
      rowC.className = 'doc-table-canvas-toolbar-row';
      bar.append(rowA, rowB, rowC);
      const titled = (el, key, fallback) => { const t = tr(key, fallback); el.title = t; el.setAttribute('aria-label', t); return el; };
      const acting = (el, action) => { el.setAttribute(ACTION_ATTR, action); return el; };
      const group = (row) => { const g = doc.createElement('span'); g.className = 'doc-table-canvas-group'; row.appendChild(g); return g; };

      const grip = titled(button(doc, 'doc-table-move-handle', '\u283f'), 'moveTable', 'Move table');
      grip.setAttribute('data-table-move-handle', '1');
      rowA.appendChild(grip);
      const indicator = doc.createElement('span');
      indicator.className = 'doc-table-cell-indicator';
      indicator.textContent = cellIndicatorText(st.cell);
      rowA.appendChild(indicator);

      const fontGroup = group(rowA);
      const family = acting(titled(doc.createElement('select'), 'fontFamily', 'Font'), 'fontName');
      for (const f of FONT_FAMILIES) {
        const o = doc.createElement('option');
        o.value = f;
        o.textContent = f;
        family.appendChild(o);
      }
      family.value = FONT_FAMILIES.includes(st.family) ? st.family : 'Inter';
      fontGroup.appendChild(family);

      const size = acting(titled(doc.createElement('input'), 'fontSize', 'Font size'), 'fontSize');
      size.type = 'number';
      size.min = String(FONT_PT_MIN);
      size.max = String(FONT_PT_MAX);
      size.step = '1';
      size.value = String(st.sizePt);
      size.setAttribute('data-unit', 'pt');
      fontGroup.appendChild(size);

      const color = (key, fallback, value, action) => {
        const input = acting(titled(doc.createElement('input'), key, fallback), action);
        input.type = 'color';
        input.value = value;
        input.setAttribute('data-allow-transparent', '1');
        if (typeof d.attachColorPicker === 'function') d.attachColorPicker(input, (v) => runTableCanvasAction(action, v));
        return input;
      };
      const colours = group(rowA);
      colours.appendChild(color('textColor', 'Text colour', st.color, 'textColor'));
      colours.appendChild(color('shading', 'Shading', st.shading, 'shading'));
      const formats = group(rowA);
      for (const [fmt, label, on] of [['bold', 'B', st.bold], ['italic', 'I', st.italic], ['underline', 'U', st.underline]]) {
        const b = acting(titled(button(doc, 'doc-table-format-' + fmt, label), fmt, fmt), fmt);
        b.setAttribute('data-table-format', fmt);
        if (on) b.classList.add('active');
        formats.appendChild(b);
      }
      const aligns = group(rowA);
      for (const al of ['left', 'center', 'right']) {
        const b = acting(titled(button(doc, '', al.charAt(0).toUpperCase()), 'align' + al.charAt(0).toUpperCase() + al.slice(1), al), 'align');
        b.setAttribute('data-table-align', al);
        b.setAttribute(VALUE_ATTR, al);
        if (st.align === al || (al === 'left' && st.align === 'start')) b.classList.add('active');
        aligns.appendChild(b);
      }
      const valigns = group(rowA);
      for (const va of ['top', 'middle', 'bottom']) {
        const b = acting(titled(button(doc, '', va.charAt(0).toUpperCase()), 'valign' + va.charAt(0).toUpperCase() + va.slice(1), va), 'valign');
        b.setAttribute('data-table-valign', va);
        b.setAttribute(VALUE_ATTR, va);
        if (st.valign === va) b.classList.add('active');
        valigns.appendChild(b);
      }

      const lines = group(rowB);
      const padding = acting(titled(doc.createElement('input'), 'tableCellPadding', 'Cell padding'), 'padding');
      padding.type = 'number';
      padding.min = '0';
      padding.max = String(CELL_PADDING_MAX_PX);
      padding.step = '1';
      padding.value = String(st.padding);
      lines.appendChild(padding);
      lines.appendChild(color('lineColor', 'Line colour', st.line, 'lineColor'));
      const lineWidth = acting(titled(doc.createElement('input'), 'lineWidth', 'Line width'), 'lineWidth');
      lineWidth.type = 'number';
      lineWidth.min = '0';
      // The table command's limit holds: 0 to 8 px.
      lineWidth.max = String(BORDER_WIDTH_MAX_PX);
      lineWidth.step = '0.5';
      lineWidth.value = String(st.lineWidth);
      lines.appendChild(lineWidth);
      const lineStyle = acting(titled(doc.createElement('select'), 'lineStyle', 'Line style'), 'lineStyle');
      for (const s of ['solid', 'dashed', 'dotted']) {
        const o = doc.createElement('option');
        o.value = s;
        o.textContent = tr('lineStyle' + s.charAt(0).toUpperCase() + s.slice(1), s);
        lineStyle.appendChild(o);
      }
      lines.appendChild(lineStyle);
      const borders = acting(titled(doc.createElement('select'), 'tableBorders', 'Borders'), 'borders');
      const placeholder = doc.createElement('option');
      placeholder.value = '';
      placeholder.textContent = tr('tableBorders', 'Borders');
      borders.appendChild(placeholder);
      for (const p of BORDER_PRESETS) {
        const o = doc.createElement('option');
        o.value = p;
        o.textContent = tr('border' + p.charAt(0).toUpperCase() + p.slice(1), p);
        borders.appendChild(o);
      }
      lines.appendChild(borders);
      const cells = group(rowB);
      const merge = acting(titled(button(doc, '', tr('mergeCells', 'Merge cells')), 'mergeCells', 'Merge cells'), 'merge');
      merge.setAttribute('data-table-merge', '1');
      const split = acting(titled(button(doc, '', tr('splitCells', 'Split cells')), 'splitCells', 'Split cells'), 'split');
      split.setAttribute('data-table-split', '1');
      const clear = acting(titled(button(doc, '', tr('clearFormatting', 'Clear formatting')), 'clearFormatting', 'Clear formatting'), 'clearFormat');
      clear.setAttribute('data-table-clear-format', '1');
      cells.append(merge, split, clear);
      // Rows and columns, as on the table tab, so the canvas alone can reshape the table.
      const shape = group(rowC);
      for (const [action, key, fallback] of [
        ['insertAbove', 'insertRowAbove', 'Insert Row Above'], ['insertBelow', 'insertRowBelow', 'Insert Row Below'],
        ['insertLeft', 'insertColumnLeft', 'Insert Column Left'], ['insertRight', 'insertColumnRight', 'Insert Column Right'],
        ['deleteRow', 'deleteRow', 'Delete Row'], ['deleteColumn', 'deleteColumn', 'Delete Column']
      ]) {
        const b = acting(titled(button(doc, 'doc-table-canvas-' + action, tr(key, fallback)), key, fallback), action);
        shape.appendChild(b);
      }
      return bar;
    }

    function toggleCellFormat(fmt) {
      const st = cellStyleState();
      if (fmt === 'bold') return setCellStyle('font-weight', st.bold ? '400' : '700');
      if (fmt === 'italic') return setCellStyle('font-style', st.italic ? 'normal' : 'italic');
      return setCellStyle('text-decoration', st.underline ? 'none' : 'underline');
    }

    // One entry for every canvas control: the action named by the control and the control's value.
    function runTableCanvasAction(action, value) {
      const table = canvas.table && canvas.table.isConnected ? canvas.table : d.selectedTable();
      switch (action) {
        case 'selectColumn':
        case 'selectRow': {
          const frame = docOf().querySelector('[data-table-canvas-object]');
          const named = frame ? tableFragments(frame.getAttribute('data-table-canvas-object'))[0] : null;
          const target = named || table;
          const index = Math.floor(num(value, -1));
          return isEl(target) && index >= 0 ? selectBand(target, action === 'selectColumn' ? 'column' : 'row', index) : false;
        }
        case 'fontName': return applySelectedCellTextCommand('fontName', String(value || 'Inter'));
        case 'fontSize': return applySelectedCellTextCommand('fontSize', clamp(num(value, FONT_PT_DEFAULT), FONT_PT_MIN, FONT_PT_MAX));
        case 'textColor': return setCellStyle('color', String(value || '#17202a'));
        case 'shading': return setCellShading(value);
        case 'bold':
        case 'italic':
        case 'underline': return toggleCellFormat(action);
        case 'align': return setCellHorizontalAlign(value);
        case 'valign': return setCellVerticalAlign(value);
        case 'padding': return setCellPadding(value);
        case 'lineColor': return setTableBorderColor(value);
        case 'lineWidth': return setTableBorderWidth(borderWidthPx(value));
        case 'lineStyle': return setTableBorderStyle(value);
        case 'borders': return value ? applyTableBorderPreset(value) : false;
        case 'merge': return mergeSelectedCells();
        case 'split': return openSplitCellsDialog();
        case 'clearFormat': return clearSelectedCellFormatting();
        case 'insertAbove': return insertTableRow('above');
        case 'insertBelow': return insertTableRow('below');
        case 'insertLeft': return insertTableColumn('left');
        case 'insertRight': return insertTableColumn('right');
        case 'deleteRow': return deleteTableRow();
        case 'deleteColumn': return deleteTableColumn();
        default: return false;
      }
    }

    // ---- canvas: moving --------------------------------------------------------------------

    let move = null;
    let resize = null;

    // A pointer movement (screen px) in mm of the page.
    function mmOfPx(px) {
      return px / zoom() / pxPerMm();
    }

    function contentRectMm(page, table) {
      const content = table.closest('.page-content') || page.querySelector('.page-content');
      const pr = page.getBoundingClientRect();
      const cr = content.getBoundingClientRect();
      const mm = (v) => rectMm(v, page);
      return { content, left: mm(pr.left - cr.left), top: mm(pr.top - cr.top), right: mm(pr.right - cr.left), bottom: mm(pr.bottom - cr.top) };
    }

    function beginTableCanvasMove(event) {
      if (move || !event || event.button !== 0 || protectedDoc()) return false;
      const grip = event.target && event.target.closest ? event.target.closest('[data-table-move-handle]') : null;
      if (!grip) return false;
      const frame = $('[data-table-canvas-object]');
      const named = frame ? frame.getAttribute('data-table-canvas-object') : '';
      const table = (named && tableFragments(named)[0]) || d.selectedTable();
      if (!isEl(table)) return false;
      event.preventDefault();
      event.stopPropagation();
      const objectId = table.getAttribute('data-doc-object-id');
      const fragments = tableFragments(objectId).filter((t) => Array.from(t.rows).some((r) => r.getAttribute('data-doc-repeat-clone') !== '1'));
      if (fragments.length > 1) { toast('moveSplitTableUnavailable', 'Move the table after it fits on one page.'); return false; }
      const page = pageOf(table);
      if (!page) return false;
      const cs = winOf().getComputedStyle(table);
      const ox = table.getAttribute('data-table-offset-x-mm');
      const oy = table.getAttribute('data-table-offset-y-mm');
      const rect = table.getBoundingClientRect();
      const bounds = contentRectMm(page, table);
      move = {
        pointerId: event.pointerId,
        table,
        objectId,
        startX: event.clientX,
        startY: event.clientY,
        startOffsetX: ox !== null ? num(ox, 0) : mmOfPx((parseFloat(cs.marginLeft) || 0) * zoom()),
        startOffsetY: oy !== null ? num(oy, 0) : mmOfPx((parseFloat(cs.marginTop) || 0) * zoom()),
        width: rectMm(rect.width, table),
        height: rectMm(rect.height, table),
        bounds,
        grabX: rectMm(pointerToRect(event.clientX, table) - rect.left, table),
        grabY: rectMm(pointerToRect(event.clientY, table) - rect.top, table),
        sourcePage: page,
        viewport: call('currentCaretViewport'),
        moved: false
      };
      if (grip.setPointerCapture && event.pointerId !== undefined) {
        try { grip.setPointerCapture(event.pointerId); } catch (err) { /* capture is a convenience */ }
      }
      return true;
    }

    function clampOffsets(x, y, m, bounds) {
      const top0 = table0Top(m);
      return {
        x: clamp(x, bounds.left, Math.max(bounds.left, bounds.right - m.width)),
        y: clamp(y, bounds.top - top0, Math.max(bounds.top - top0, bounds.bottom - m.height - top0))
      };
    }

    // The table's top without its offset, relative to the content, in mm.
    function table0Top(m) {
      return m.flowTop !== undefined ? m.flowTop : 0;
    }

    function writeOffsets(table, x, y) {
      table.setAttribute('data-table-offset-x-mm', String(round1(x)));
      table.setAttribute('data-table-offset-y-mm', String(round1(y)));
      call('applyTableLayout', table);
    }

    function updateTableCanvasMove(event) {
      if (!move || !event) return false;
      if (!move.table.isConnected) { move = null; return false; }
      const dx = mmOfPx(event.clientX - move.startX);
      const dy = mmOfPx(event.clientY - move.startY);
      if (!move.moved && Math.hypot(dx, dy) < MOVE_THRESHOLD_MM) return false;
      if (!move.moved) {
        const content = move.bounds.content;
        move.flowTop = rectMm(move.table.getBoundingClientRect().top - content.getBoundingClientRect().top, content) - move.startOffsetY;
      }
      move.moved = true;
      event.preventDefault();
      const o = clampOffsets(move.startOffsetX + dx, move.startOffsetY + dy, move, move.bounds);
      writeOffsets(move.table, o.x, o.y);
      call('renderObjectTransformOverlay');
      return true;
    }

    function pageAtPoint(x, y) {
      const s = stack();
      if (!s) return null;
      return Array.from(s.querySelectorAll(':scope > .doc-page')).find((p) => {
        const r = p.getBoundingClientRect();
        const px = pointerToRect(x, p);
        const py = pointerToRect(y, p);
        return px >= r.left && px <= r.right && py >= r.top && py <= r.bottom;
      }) || null;
    }

    function endTableCanvasMove(event) {
      const m = move;
      move = null;
      if (!m || !m.moved) return false;
      if (!m.table.isConnected) return false;
      const target = event ? pageAtPoint(event.clientX, event.clientY) : null;
      if (target && target !== m.sourcePage) {
        const content = target.querySelector('.page-content');
        if (content) {
          const before = Array.from(content.children).find((c) => {
            if (c === m.table || c.hasAttribute('data-doc-generated')) return false;
            const r = c.getBoundingClientRect();
            return r.top + r.height / 2 > pointerToRect(event.clientY, content);
          }) || null;
          content.insertBefore(m.table, before);
          const bounds = contentRectMm(target, m.table);
          const cr = content.getBoundingClientRect();
          m.table.setAttribute('data-table-offset-x-mm', '0');
          m.table.setAttribute('data-table-offset-y-mm', '0');
          call('applyTableLayout', m.table);
          const flowTop = rectMm(m.table.getBoundingClientRect().top - cr.top, content);
          const x = rectMm(pointerToRect(event.clientX, content) - cr.left, content) - m.grabX;
          const y = rectMm(pointerToRect(event.clientY, content) - cr.top, content) - m.grabY - flowTop;
          const o = clampOffsets(x, y, Object.assign({}, m, { flowTop }), bounds);
          writeOffsets(m.table, o.x, o.y);
        }
      }
      const blocks = Array.from(d.canonicalBlocks() || []);
      call('distributeBlocks', blocks);
      const model = d.getModel();
      if (model) {
        if (typeof d.serializeHtml === 'function') model.html = d.serializeHtml();
        model.updatedAt = new Date().toISOString();
      }
      call('pushHistory', tr('historyTableMoved', 'Table moved'));
      call('markDirty');
      const ids = selectedIds();
      const primary = d.currentTableCell();
      call('restoreTableCellSelection', m.objectId, ids, cellId(primary), call('getSelectionAnchorId'));
      if (m.viewport) call('restoreViewportExact', m.viewport);
      call('renderObjectTransformOverlay');
      return true;
    }

    // ---- canvas: resizing ------------------------------------------------------------------

    function tableResizeHit(event) {
      if (!event || !event.target || !event.target.closest) return null;
      let cell = event.target.closest('td,th');
      const table = cell ? cell.closest('table') : event.target.closest('table');
      if (!isEl(table)) return null;
      const x = pointerToRect(event.clientX, table);
      const y = pointerToRect(event.clientY, table);
      if (!cell) {
        cell = allCells(table).find((c) => {
          const r = c.getBoundingClientRect();
          return Math.abs(r.right - x) <= RESIZE_HIT_PX && y >= r.top - 3 && y <= r.bottom + 3;
        }) || null;
      }
      if (!cell) return null;
      const lay = layoutOf(table);
      const a = lay.anchors.find((an) => an.cell === cell);
      if (!a) return null;
      const r = cell.getBoundingClientRect();
      const inRows = y >= r.top - 2 && y <= r.bottom + 2;
      const inCols = x >= r.left - 2 && x <= r.right + 2;
      if (inRows && Math.abs(r.right - x) <= RESIZE_HIT_PX) return { kind: 'column', table, cell, border: a.c + a.cs - 1, columns: lay.colCount };
      if (inRows && Math.abs(r.left - x) <= RESIZE_HIT_PX && a.c > 0) return { kind: 'column', table, cell, border: a.c - 1, columns: lay.colCount };
      if (inCols && Math.abs(r.bottom - y) <= RESIZE_HIT_PX) {
        const row = lay.rows[a.r + a.rs - 1] || cell.closest('tr');
        return { kind: 'row', table, cell, row };
      }
      return null;
    }

    function handleTableResizeHover(event) {
      if (resize) return;
      const content = event && event.target && event.target.closest ? event.target.closest('.page-content') : null;
      if (!content) return;
      const hit = protectedDoc() ? null : tableResizeHit(event);
      content.style.cursor = hit ? (hit.kind === 'column' ? 'col-resize' : 'row-resize') : '';
    }

    function resetHoverCursor(content) {
      if (!resize && content) content.style.cursor = '';
    }

    function beginTableResize(event, givenHit) {
      if (resize || !event || event.button !== 0 || protectedDoc()) return false;
      const hit = givenHit || tableResizeHit(event);
      if (!hit) return false;
      const table = hit.table;
      const objectId = table.getAttribute('data-doc-object-id');
      const base = {
        tableId: objectId,
        primaryId: cellId(d.currentTableCell()),
        anchorId: call('getSelectionAnchorId'),
        ids: selectedIds(),
        zoom: zoom()
      };
      if (hit.kind === 'column') {
        const actual = rectMm(table.getBoundingClientRect().width, table);
        const n = hit.columns;
        const canonical = canonicalTable(table) || table;
        const measured = measureTableColumnWidths(table) || [];
        const saved = call('tableColumnWidths', canonical) || [];
        let widths;
        if (measured.length === n && measured.every((v) => v > 0.2)) widths = measured.slice();
        else if (saved.length === n && saved.reduce((s, v) => s + v, 0) > 0) widths = saved.slice();
        else widths = new Array(n).fill(1);
        const scaleTo = (list, total) => { const t = list.reduce((s, v) => s + v, 0) || 1; return list.map((v) => v * total / t); };
        widths = scaleTo(widths, actual);
        const minTrack = Math.min(MIN_TRACK_MM, actual / (1.2 * n));
        widths = scaleTo(widths.map((v) => Math.max(v, minTrack)), actual);
        const content = table.closest('.page-content');
        const contentWidth = Math.max(actual, content ? content.clientWidth / pxPerMm() : actual);
        resize = Object.assign(base, {
          kind: 'column',
          startX: event.clientX,
          widths,
          start: widths.slice(),
          total: actual,
          minTrack,
          hadWidth: num(canonical.getAttribute('data-table-width-mm'), 0) > 0,
          contentWidth,
          border: hit.border,
          terminal: hit.border >= n - 1,
          columns: n
        });
        docOf().body.classList.add('table-resizing-column');
      } else {
        const row = hit.row;
        const h = Math.max(ROW_HEIGHT_MIN_MM, rectMm(row.getBoundingClientRect().height, row));
        resize = Object.assign(base, { kind: 'row', rowId: row.getAttribute('data-doc-row-id'), startY: event.clientY, startHeight: h });
        docOf().body.classList.add('table-resizing-row');
      }
      event.preventDefault();
      if (event.stopImmediatePropagation) event.stopImmediatePropagation();
      event.stopPropagation();
      return true;
    }

    function updateTableResize(event) {
      if (!resize || !event) return false;
      const fragments = tableFragments(resize.tableId);
      if (!fragments.length) { endResizeState(); return false; }
      event.preventDefault();
      if (resize.kind === 'column') {
        const delta = (event.clientX - resize.startX) / resize.zoom / pxPerMm();
        const min = Math.max(MIN_DRAG_TRACK_MM, resize.minTrack);
        const w = resize.start.slice();
        const i = resize.border;
        let total = resize.total;
        if (resize.terminal) {
          const others = w.slice(0, -1).reduce((s, v) => s + v, 0);
          const maxTotal = Math.max(others + min, resize.contentWidth);
          total = clamp(others + w[w.length - 1] + delta, others + min, maxTotal);
          w[w.length - 1] = total - others;
        } else {
          const sum = w[i] + w[i + 1];
          w[i] = clamp(w[i] + delta, min, sum - min);
          w[i + 1] = sum - w[i];
        }
        resize.widths = w.map(round1);
        for (const t of fragments) {
          t.setAttribute('data-column-widths', JSON.stringify(resize.widths));
          t.setAttribute('data-logical-column-count', String(resize.columns));
          t.setAttribute('data-auto-fit', 'fixed');
          if (resize.terminal) t.setAttribute('data-table-width-mm', String(round1(total)));
          else if (resize.hadWidth) t.setAttribute('data-table-width-mm', String(round1(resize.total)));
          else t.removeAttribute('data-table-width-mm');
          call('applyTableLayout', t);
        }
      } else {
        const delta = (event.clientY - resize.startY) / resize.zoom / pxPerMm();
        // The table commands' row height limits hold for the drag too.
        const h = round1(clamp(resize.startHeight + delta, ROW_HEIGHT_MIN_MM, ROW_HEIGHT_MAX_MM));
        for (const t of fragments) {
          for (const row of Array.from(t.rows)) {
            if (row.getAttribute('data-doc-row-id') !== resize.rowId) continue;
            row.setAttribute('data-row-height-rule', 'exact');
            row.setAttribute('data-row-height-mm', String(h));
            call('applyTableRowPresentation', row);
          }
        }
        resize.height = h;
      }
      call('renderObjectTransformOverlay');
      return true;
    }

    function endResizeState() {
      resize = null;
      const body = docOf().body;
      body.classList.remove('table-resizing-column', 'table-resizing-row');
    }

    function endTableResize() {
      const r = resize;
      if (!r) return false;
      endResizeState();
      if (!tableFragments(r.tableId).length) return false;
      const label = r.kind === 'column' ? tr('historyTableColumnResized', 'Table column resized') : tr('historyTableRowResized', 'Table row resized');
      call('commitEditorDomChange', label);
      call('restoreTableCellSelection', r.tableId, r.ids, r.primaryId, r.anchorId);
      return true;
    }

    function isResizing() {
      return !!resize;
    }

    function isMoving() {
      return !!(move && move.moved);
    }

    // Document-level pointer listeners in the capture phase, as the drag must win over page handlers.
    let listening = false;
    function installCanvasPointerListeners(target) {
      const t = target || docOf();
      if (listening || !t) return false;
      listening = true;
      t.addEventListener('pointerdown', (e) => {
        if (beginTableCanvasMove(e)) return;
        if (e.target && e.target.closest && e.target.closest('.page-content')) beginTableResize(e);
      }, true);
      t.addEventListener('pointermove', (e) => {
        if (move) updateTableCanvasMove(e);
        else if (resize) updateTableResize(e);
        else handleTableResizeHover(e);
      }, true);
      const end = (e) => {
        if (move) endTableCanvasMove(e);
        if (resize) endTableResize(e);
      };
      t.addEventListener('pointerup', end, true);
      t.addEventListener('pointercancel', end, true);
      t.addEventListener('pointerout', (e) => {
        const content = e.target && e.target.closest ? e.target.closest('.page-content') : null;
        if (content && !content.contains(e.relatedTarget)) resetHoverCursor(content);
      }, true);
      return true;
    }

    return Object.freeze({
      mutateTable,
      insertTable,
      moveToAdjacentCell,
      placeCaretInCell,
      insertTableRow,
      insertTableColumn,
      deleteTableRow,
      deleteTableColumn,
      deleteSelectedTable,
      setCellHorizontalAlign,
      setCellVerticalAlign,
      setCellShading,
      setTableBorderColor,
      setTableBorderWidth,
      setTableBorderStyle,
      applyTableBorderPreset,
      setCellPadding,
      clearSelectedCellContents,
      clearSelectedCellFormatting,
      distributeSelectedRowsEvenly,
      distributeSelectedColumnsEvenly,
      mergeCellRight,
      mergeSelectedCells,
      openSplitCellsDialog,
      closeSplitCellsDialog,
      applySplitCellsDialog,
      splitCurrentCell,
      applyTableStylePreset,
      tableHasMergedCells,
      openTableSortDialog,
      closeTableSortDialog,
      applyTableSortDialog,
      tableSortValue,
      setTableAutoFit,
      tableCellMargins,
      openTablePropertiesDialog,
      closeTablePropertiesDialog,
      applyTablePropertiesDialog,
      toggleRepeatHeaderRow,
      applySelectedCellTextCommand,
      renderTableCanvasOverlay,
      showTableCanvas,
      clearTableCanvas,
      runTableCanvasAction,
      beginTableCanvasMove,
      updateTableCanvasMove,
      endTableCanvasMove,
      tableResizeHit,
      handleTableResizeHover,
      beginTableResize,
      updateTableResize,
      endTableResize,
      measureTableColumnWidths,
      isResizing,
      isMoving,
      tableLogicalRows,
      cellLogicalColumnStart,
      tableCellLogicalPosition,
      tableCellRangeIds,
      tableBandCellIds,
      applyTableCellSelectionClasses,
      clearTableCellSelectionClasses,
      installCanvasPointerListeners
    });
  }

  root.TalvoDocumentTableUiController = Object.freeze({ VERSION, createTableUiController, tableSortValue, columnLabel });
})(typeof window !== 'undefined' ? window : globalThis);
