/* Table structure: ids, the logical grid behind merged cells, row and column presentation, splitting a
   cell into a grid, and splitting a table (between rows or inside a row) to fit the rest of a page.
   It keeps no state of its own and must never lose cell content or leave a split that makes no progress. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentTableController: missing dependencies';
  const STYLE_PRESETS = new Set(['grid', 'light', 'banded', 'header', 'minimal']);
  const AUTO_FIT_MODES = new Set(['contents', 'window', 'fixed']);
  const ROW_RULES = new Set(['auto', 'at-least', 'exact']);
  const ROW_HEIGHT_MIN_MM = 4;
  const ROW_HEIGHT_MAX_MM = 200;
  const ROW_HEIGHT_DEFAULT_MM = 8;
  const CELL_MARGIN_DEFAULT_MM = 1.3;
  const GRID_SPLIT_MAX = 20;
  const FIT_TOLERANCE_PX = 0.75;
  const PERCENT_STEPS = 999;
  const FIT_PROBE_ROWS = 32;
  const CUT_BACK_CHARS = 80;
  const CUT_AHEAD_CHARS = 40;
  const MIN_TRACK = 0.1;
  const MIN_TRACK_PERCENT = 0.01;
  const UNSPLITTABLE_CONTENT = 'table,.doc-shape,.doc-chart,.doc-formula,picture,video,audio,iframe';

  const isEl = (n) => !!n && n.nodeType === 1;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const round1 = (v) => Math.round(v * 10) / 10;
  const num = (v, fallback) => {
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };

  function spanValue(text) {
    const n = parseInt(text || '1', 10);
    return Number.isFinite(n) && n >= 1 ? n : 1;
  }

  function span(cell, name) {
    return spanValue(cell.getAttribute(name));
  }

  function setSpan(cell, name, value) {
    if (value > 1) cell.setAttribute(name, String(value));
    else cell.removeAttribute(name);
  }

  function parseJson(text) {
    if (text === null || text === undefined || text === '') return null;
    try {
      return JSON.parse(text);
    } catch (err) {
      return null;
    }
  }

  function ownRows(table) {
    return isEl(table) && table.rows ? Array.from(table.rows) : [];
  }

  function isCloneRow(row) {
    return row.getAttribute('data-doc-repeat-clone') === '1';
  }

  function isContinuationFragment(table) {
    return table.getAttribute('data-talvo-flow-continuation-start') === '1';
  }

  function writingModeCss(value) {
    const v = String(value || '');
    if (v === 'tb-rl' || v === 'vertical-rl') return 'vertical-rl';
    if (v === 'tb-lr' || v === 'vertical-lr') return 'vertical-lr';
    return '';
  }

  function contentBottom(container) {
    const win = container.ownerDocument.defaultView || root;
    const rect = container.getBoundingClientRect();
    const cs = win.getComputedStyle(container);
    return rect.bottom - (parseFloat(cs.paddingBottom) || 0) - (parseFloat(cs.borderBottomWidth) || 0);
  }

  function containerIsEmpty(container) {
    return Array.from(container.children).every((c) => c.hasAttribute('data-doc-generated') ||
      c.matches('hr.page-break,hr.section-break,.page-break,.section-break') || c.getAttribute('data-anchor') === 'page');
  }

  // Text offsets inside a cell map to DOM points over its text nodes.
  function textPoint(el, offset, atEnd) {
    const doc = el.ownerDocument;
    const walker = doc.createTreeWalker(el, 4);
    let seen = 0;
    let last = null;
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const len = t.nodeValue.length;
      if (offset < seen + len || (atEnd && offset === seen + len)) return { node: t, offset: offset - seen };
      seen += len;
      last = t;
    }
    return last ? { node: last, offset: last.nodeValue.length } : { node: el, offset: el.childNodes.length };
  }

  function createTableController(deps) {
    const d = deps || {};
    if (typeof d.ensureDocObjectIdentity !== 'function' || typeof d.ensureDocumentBlockId !== 'function' ||
      typeof d.newObjectId !== 'function' || !d.pagination || typeof d.pagination.maxFittingIndex !== 'function') {
      throw new Error(MISSING);
    }
    const overflows = (target) => (typeof d.overflows === 'function' ? d.overflows(target, true) : target.scrollHeight > target.clientHeight);
    const markFlowEnd = (el) => {
      if (typeof d.markFlowEnd === 'function') d.markFlowEnd(el);
      else el.setAttribute('data-talvo-flow-continuation-end', '1');
    };
    const markFlowStart = (el) => {
      if (typeof d.markFlowStart === 'function') d.markFlowStart(el);
      else el.setAttribute('data-talvo-flow-continuation-start', '1');
    };

    // ---- ids and the logical grid ---------------------------------------------------------

    function ensureTableStructureIds(table) {
      if (!isEl(table)) return table;
      if (!table.getAttribute('data-doc-object-id')) d.ensureDocObjectIdentity(table, 'table');
      if (!table.getAttribute('data-doc-object-id')) table.setAttribute('data-doc-object-id', d.newObjectId('table'));
      d.ensureDocumentBlockId(table);
      for (const row of ownRows(table)) {
        if (!row.getAttribute('data-doc-row-id')) row.setAttribute('data-doc-row-id', d.newObjectId('row'));
        for (const cell of Array.from(row.cells)) {
          if (!cell.getAttribute('data-doc-cell-id')) cell.setAttribute('data-doc-cell-id', d.newObjectId('cell'));
        }
      }
      return table;
    }

    function tableHeaderRowCount(table) {
      if (!isEl(table) || table.getAttribute('data-repeat-header') !== '1') return 0;
      const rows = ownRows(table);
      if (!rows.length) return 0;
      const wanted = clamp(Math.round(num(table.getAttribute('data-repeat-header-count'), 1)) || 1, 1, rows.length);
      if (!isContinuationFragment(table)) return wanted;
      // On a continuation fragment the header is the repeated copies at its top (none when the repeat was dropped).
      let n = 0;
      while (n < wanted && n < rows.length && isCloneRow(rows[n])) n += 1;
      return n;
    }

    function tableColumnWidths(table) {
      const parsed = parseJson(isEl(table) ? table.getAttribute('data-column-widths') : null);
      if (!Array.isArray(parsed) || !parsed.every((v) => typeof v === 'number' && Number.isFinite(v))) return [];
      return parsed.slice();
    }

    function trackColgroup(table) {
      return Array.from(table.children).find((c) => c.tagName === 'COLGROUP' && c.getAttribute('data-talvo-column-tracks') === '1') || null;
    }

    function tableLogicalLayout(table) {
      const rows = ownRows(table);
      const grid = [];
      const anchors = [];
      let colCount = 0;
      rows.forEach((row, r) => {
        grid[r] = grid[r] || [];
        let c = 0;
        for (const cell of Array.from(row.cells)) {
          while (grid[r][c]) c += 1;
          const anchor = { cell, r, c, rs: span(cell, 'rowspan'), cs: span(cell, 'colspan') };
          anchors.push(anchor);
          for (let i = 0; i < anchor.rs; i += 1) {
            grid[r + i] = grid[r + i] || [];
            for (let j = 0; j < anchor.cs; j += 1) grid[r + i][c + j] = anchor;
          }
          c += anchor.cs;
          colCount = Math.max(colCount, c);
        }
      });
      const rowCount = Math.max(rows.length, grid.length);
      for (let r = 0; r < rowCount; r += 1) {
        grid[r] = grid[r] || [];
        for (let c = 0; c < colCount; c += 1) if (!grid[r][c]) grid[r][c] = null;
      }
      return { anchors, rows, grid, rowCount, colCount };
    }

    function tableLogicalColumnCount(table, layout, allowShrink) {
      if (!isEl(table)) return 0;
      const lay = layout || tableLogicalLayout(table);
      const tracks = trackColgroup(table);
      const stored = Math.max(0, Math.round(num(table.getAttribute('data-logical-column-count'), 0)));
      const count = Math.max(lay.colCount, tableColumnWidths(table).length,
        tracks ? tracks.querySelectorAll(':scope > col').length : 0, allowShrink ? 0 : stored);
      if (count > stored || (allowShrink && count !== stored)) table.setAttribute('data-logical-column-count', String(count));
      return count;
    }

    function partitionTableSpan(total, count) {
      const t = Math.max(1, Math.floor(num(total, 1)));
      const n = clamp(Math.floor(num(count, 1)), 1, t);
      const base = Math.floor(t / n);
      const extra = t % n;
      return Array.from({ length: n }, (_, i) => base + (i < extra ? 1 : 0));
    }

    // Writes the rows of the table again from anchors; each record keeps its row element and its section.
    function rebuildTableGrid(table, anchors, rowRecords, rowCount) {
      const doc = table.ownerDocument;
      const sections = new Map();
      const sectionFor = (record) => {
        const tag = record && record.section ? String(record.section).toLowerCase() : 'tbody';
        const name = tag === 'thead' || tag === 'tfoot' ? tag : 'tbody';
        if (!sections.has(name)) sections.set(name, doc.createElement(name));
        return sections.get(name);
      };
      const rows = [];
      for (let r = 0; r < rowCount; r += 1) {
        const record = rowRecords[r] || {};
        const row = record.row || doc.createElement('tr');
        while (row.firstChild) row.removeChild(row.firstChild);
        row.removeAttribute('data-doc-repeat-clone');
        rows.push({ row, section: sectionFor(record) });
      }
      const sorted = anchors.slice().sort((a, b) => a.r - b.r || a.c - b.c);
      for (const a of sorted) {
        if (!rows[a.r]) continue;
        setSpan(a.cell, 'rowspan', a.rs);
        setSpan(a.cell, 'colspan', a.cs);
        a.cell.classList.remove('doc-cell-selected');
        if (!a.cell.getAttribute('class')) a.cell.removeAttribute('class');
        rows[a.r].row.appendChild(a.cell);
      }
      for (const child of Array.from(table.children)) {
        if (/^(THEAD|TBODY|TFOOT|TR)$/.test(child.tagName)) child.remove();
      }
      for (const { row, section } of rows) section.appendChild(row);
      for (const name of ['thead', 'tbody', 'tfoot']) if (sections.has(name)) table.appendChild(sections.get(name));
      return table;
    }

    function rowSectionName(row) {
      const p = row && row.parentElement;
      return p && /^(THEAD|TBODY|TFOOT)$/.test(p.tagName) ? p.tagName.toLowerCase() : 'tbody';
    }

    function splitTableCellGrid(table, cell, rows, columns) {
      ensureTableStructureIds(table);
      const R = clamp(Math.round(num(rows, 1)) || 1, 1, GRID_SPLIT_MAX);
      const C = clamp(Math.round(num(columns, 2)) || 1, 1, GRID_SPLIT_MAX);
      const id = cell.getAttribute('data-doc-cell-id');
      if (R === 1 && C === 1) return [id];
      const lay = tableLogicalLayout(table);
      const A = lay.anchors.find((a) => a.cell === cell);
      if (!A) return [id];
      const addR = Math.max(0, R - A.rs);
      const addC = Math.max(0, C - A.cs);
      const lastRow = A.r + A.rs - 1;
      const lastCol = A.c + A.cs - 1;
      for (const b of lay.anchors) {
        if (b === A) continue;
        if (b.r > lastRow) b.r += addR;
        else if (b.r + b.rs - 1 >= lastRow) b.rs += addR;
        if (b.c > lastCol) b.c += addC;
        else if (b.c + b.cs - 1 >= lastCol) b.cs += addC;
      }
      const rowRecords = lay.rows.map((row) => ({ row, section: rowSectionName(row) }));
      const sourceRow = lay.rows[A.r];
      const extra = Array.from({ length: addR }, () => {
        const row = sourceRow.cloneNode(false);
        row.setAttribute('data-doc-row-id', d.newObjectId('row'));
        return { row, section: rowSectionName(sourceRow) };
      });
      rowRecords.splice(lastRow + 1, 0, ...extra);
      const rowParts = partitionTableSpan(A.rs + addR, R);
      const colParts = partitionTableSpan(A.cs + addC, C);
      const out = [];
      const anchors = lay.anchors.filter((a) => a !== A);
      let r = A.r;
      rowParts.forEach((rs, i) => {
        let c = A.c;
        colParts.forEach((cs, j) => {
          let target = cell;
          if (i || j) {
            target = cell.cloneNode(false);
            target.removeAttribute('rowspan');
            target.removeAttribute('colspan');
            target.classList.remove('doc-cell-selected');
            target.setAttribute('data-doc-cell-id', d.newObjectId('cell'));
            target.innerHTML = '<br>';
          }
          anchors.push({ cell: target, r, c, rs, cs });
          out.push(target.getAttribute('data-doc-cell-id'));
          c += cs;
        });
        r += rs;
      });
      const widths = tableColumnWidths(table);
      if (widths.length && addC > 0) {
        const own = widths.slice(A.c, A.c + A.cs);
        let total = own.reduce((s, v) => s + v, 0);
        if (!(total > 0)) total = Math.max(5, 20 * A.cs);
        const n = A.cs + addC;
        const parts = Array.from({ length: n }, () => round1(total / n));
        widths.splice(A.c, own.length, ...parts);
        table.setAttribute('data-column-widths', JSON.stringify(widths));
      }
      if (addC > 0) {
        const stored = Math.max(lay.colCount, Math.round(num(table.getAttribute('data-logical-column-count'), lay.colCount)));
        table.setAttribute('data-logical-column-count', String(stored + addC));
      }
      rebuildTableGrid(table, anchors, rowRecords, lay.rowCount + addR);
      return out;
    }

    // ---- presentation -----------------------------------------------------------------------

    function tableRowHeightSpec(row) {
      const rawRule = isEl(row) ? row.getAttribute('data-row-height-rule') : '';
      const rule = ROW_RULES.has(rawRule) ? rawRule : 'auto';
      const h = num(isEl(row) ? row.getAttribute('data-row-height-mm') : null, ROW_HEIGHT_DEFAULT_MM);
      return {
        rule,
        height: clamp(h, ROW_HEIGHT_MIN_MM, ROW_HEIGHT_MAX_MM),
        allowBreak: !(isEl(row) && row.getAttribute('data-allow-row-break') === '0')
      };
    }

    function cellVerticalMode(cell) {
      const own = cell.getAttribute('data-writing-mode') || '';
      if (/^(tb-|vertical-)/.test(own)) return writingModeCss(own);
      const style = cell.style.writingMode || '';
      return /^(tb-|vertical-)/.test(style) ? writingModeCss(style) : '';
    }

    function applyTableRowPresentation(row) {
      if (!isEl(row)) return row;
      const spec = tableRowHeightSpec(row);
      row.style.removeProperty('min-height');
      row.style.removeProperty('max-height');
      row.style.removeProperty('--row-height');
      if (spec.rule === 'auto') {
        row.style.removeProperty('height');
        row.removeAttribute('data-row-height-mm');
      } else {
        const h = round1(spec.height);
        row.setAttribute('data-row-height-mm', String(h));
        row.style.setProperty('--row-height', h + 'mm');
        row.style.setProperty('height', h + 'mm');
        if (spec.rule === 'exact') {
          row.style.setProperty('max-height', h + 'mm');
          for (const cell of Array.from(row.cells)) {
            const mode = cellVerticalMode(cell);
            if (!mode) continue;
            cell.style.setProperty('writing-mode', mode);
            cell.style.setProperty('inline-size', h + 'mm');
            cell.style.setProperty('max-inline-size', h + 'mm');
            cell.style.setProperty('overflow-wrap', 'anywhere');
          }
        }
      }
      row.setAttribute('data-allow-row-break', spec.allowBreak ? '1' : '0');
      if (row.getAttribute('style') === '') row.removeAttribute('style');
      return row;
    }

    function selectedTableRows(table, cells) {
      const list = cells || (typeof d.selectedTableCells === 'function' ? d.selectedTableCells() : []) || [];
      const out = [];
      for (const cell of list) {
        const row = isEl(cell) ? cell.closest('tr') : null;
        if (row && row.closest('table') === table && !out.includes(row)) out.push(row);
      }
      return out;
    }

    function applyTableStylePresentation(table) {
      const style = table.getAttribute('data-table-style');
      if (!STYLE_PRESETS.has(style)) table.setAttribute('data-table-style', 'grid');
      return table;
    }

    function autoFitMode(table) {
      const mode = table.getAttribute('data-auto-fit');
      return AUTO_FIT_MODES.has(mode) ? mode : 'window';
    }

    function cellMargins(table) {
      const saved = parseJson(table.getAttribute('data-cell-margins'));
      const out = {};
      for (const side of ['top', 'right', 'bottom', 'left']) {
        const v = saved && typeof saved === 'object' ? num(saved[side], CELL_MARGIN_DEFAULT_MM) : CELL_MARGIN_DEFAULT_MM;
        out[side] = Math.max(0, v);
      }
      return out;
    }

    function positiveAttr(table, name) {
      const raw = table.getAttribute(name);
      if (raw === null || raw === '') return null;
      const v = Number(raw);
      return Number.isFinite(v) && v > 0 ? v : null;
    }

    function syncFixedTableTracks(table, widths, layout, force) {
      const lay = layout || tableLogicalLayout(table);
      const columns = tableLogicalColumnCount(table, lay);
      const list = Array.isArray(widths) ? widths : tableColumnWidths(table);
      let group = trackColgroup(table);
      if (!columns || (!force && !list.length)) {
        if (group) group.remove();
        table.removeAttribute('data-talvo-fixed-tracks');
        return table;
      }
      const tracks = Array.from({ length: columns }, (_, i) => Math.max(MIN_TRACK, num(list[i], 1)));
      const total = tracks.reduce((s, v) => s + v, 0);
      const doc = table.ownerDocument;
      if (!group) {
        group = doc.createElement('colgroup');
        group.setAttribute('data-talvo-column-tracks', '1');
        const before = Array.from(table.children).find((c) => /^(THEAD|TBODY|TFOOT|TR)$/.test(c.tagName)) || null;
        table.insertBefore(group, before);
      }
      while (group.firstChild) group.removeChild(group.firstChild);
      for (const w of tracks) {
        const col = doc.createElement('col');
        const pct = Math.max(MIN_TRACK_PERCENT, Math.round((w / total) * 100 * 10000) / 10000);
        col.style.width = pct + '%';
        group.appendChild(col);
      }
      for (const row of ownRows(table)) {
        for (const cell of Array.from(row.cells)) {
          cell.style.removeProperty('width');
          cell.style.removeProperty('min-width');
          cell.style.removeProperty('max-width');
          cell.removeAttribute('width');
          if (cell.getAttribute('style') === '') cell.removeAttribute('style');
        }
      }
      table.setAttribute('data-talvo-fixed-tracks', '1');
      table.style.tableLayout = 'fixed';
      return table;
    }

    function resizeWidths(widths, count) {
      const oldTotal = widths.reduce((s, v) => s + v, 0);
      const avg = widths.length ? oldTotal / widths.length : 1;
      const next = Array.from({ length: count }, (_, i) => (i < widths.length ? widths[i] : avg));
      const ownTotal = next.reduce((s, v) => s + v, 0);
      const target = oldTotal > 0 ? oldTotal : ownTotal;
      const scale = ownTotal > 0 ? target / ownTotal : 1;
      return next.map((v) => Math.max(MIN_TRACK, round1(v * scale)));
    }

    function applyTableLayout(table) {
      if (!isEl(table) || table.tagName !== 'TABLE') return table;
      ensureTableStructureIds(table);
      applyTableStylePresentation(table);
      const mode = writingModeCss(table.getAttribute('data-writing-mode'));
      if (mode) table.style.setProperty('writing-mode', mode);
      for (const row of ownRows(table)) {
        for (const cell of Array.from(row.cells)) {
          const own = writingModeCss(cell.getAttribute('data-writing-mode'));
          if (own) cell.style.setProperty('writing-mode', own);
        }
        applyTableRowPresentation(row);
      }
      const lay = tableLogicalLayout(table);
      const count = tableLogicalColumnCount(table, lay);
      const fit = autoFitMode(table);
      const explicitWidth = positiveAttr(table, 'data-table-width-mm');
      let widths = tableColumnWidths(table);
      if (count !== widths.length && count > 0 && (fit !== 'contents' || explicitWidth || widths.length)) {
        widths = resizeWidths(widths, count);
        table.setAttribute('data-column-widths', JSON.stringify(widths));
      }
      const m = cellMargins(table);
      table.style.setProperty('--cell-pad-top', m.top + 'mm');
      table.style.setProperty('--cell-pad-right', m.right + 'mm');
      table.style.setProperty('--cell-pad-bottom', m.bottom + 'mm');
      table.style.setProperty('--cell-pad-left', m.left + 'mm');
      if (explicitWidth) {
        table.style.width = explicitWidth + 'mm';
        table.style.maxWidth = 'none';
        table.style.tableLayout = fit === 'contents' && !widths.length ? 'auto' : 'fixed';
      } else if (fit === 'contents') {
        table.style.width = 'auto';
        table.style.maxWidth = '100%';
        table.style.tableLayout = 'auto';
      } else {
        table.style.width = '100%';
        table.style.removeProperty('max-width');
        table.style.tableLayout = 'fixed';
      }
      const explicitHeight = positiveAttr(table, 'data-table-height-mm');
      if (explicitHeight) table.style.height = explicitHeight + 'mm';
      else table.style.removeProperty('height');
      const ox = table.getAttribute('data-table-offset-x-mm');
      const oy = table.getAttribute('data-table-offset-y-mm');
      table.style.marginLeft = ox !== null && Number.isFinite(Number(ox)) ? Number(ox) + 'mm' : '0px';
      table.style.marginRight = '0px';
      // A fragment's margins belong to the flow markers while it is split.
      if (table.getAttribute('data-talvo-flow-continuation-start') !== '1') {
        table.style.marginTop = oy !== null && Number.isFinite(Number(oy)) ? Number(oy) + 'mm' : '0.6em';
      }
      if (table.getAttribute('data-talvo-flow-continuation-end') !== '1') table.style.marginBottom = '0.6em';
      const force = fit !== 'contents' || !!explicitWidth || widths.length > 0;
      syncFixedTableTracks(table, widths, lay, force);
      return table;
    }

    // ---- fragments and rowspans across a cut -------------------------------------------------

    function rowWeight(row) {
      const w = num(row.getAttribute('data-talvo-flow-height-weight'), 1);
      return w > 0 ? w : 1;
    }

    function headerRowsOf(table) {
      return ownRows(table).slice(0, tableHeaderRowCount(table));
    }

    function tableFragmentClone(table, bodyRows, repeat, headerRows, moveRows) {
      const doc = table.ownerDocument;
      // The unsplit height and weight are read before any row moves out of the table.
      const height = num(table.getAttribute('data-talvo-flow-original-table-height-mm'), 0) || positiveAttr(table, 'data-table-height-mm');
      const total = height ? (num(table.getAttribute('data-talvo-flow-original-height-weight'), 0) ||
        ownRows(table).filter((r) => !isCloneRow(r)).reduce((s, r) => s + rowWeight(r), 0) || 1) : 0;
      const frag = table.cloneNode(false);
      frag.classList.remove('doc-object-selected', 'doc-table-selected');
      if (frag.getAttribute('class') === '') frag.removeAttribute('class');
      for (const child of Array.from(table.children)) {
        if (child.tagName === 'CAPTION' || child.tagName === 'COLGROUP') frag.appendChild(child.cloneNode(true));
      }
      const header = headerRows || headerRowsOf(table);
      const body = doc.createElement('tbody');
      if (header.length) {
        // Header rows keep the section they came from, so a merged table keeps the user's markup.
        const inHead = repeat || header.every((r) => isCloneRow(r) || rowSectionName(r) === 'thead');
        const target = inHead ? doc.createElement('thead') : body;
        for (const row of header) {
          const copy = row.cloneNode(true);
          if (repeat) copy.setAttribute('data-doc-repeat-clone', '1');
          target.appendChild(copy);
        }
        if (inHead) frag.appendChild(target);
      }
      for (const row of bodyRows) body.appendChild(moveRows ? row : row.cloneNode(true));
      frag.appendChild(body);
      if (height) {
        const own = ownRows(frag).filter((r) => !isCloneRow(r)).reduce((s, r) => s + rowWeight(r), 0);
        frag.setAttribute('data-talvo-flow-original-table-height-mm', String(height));
        frag.setAttribute('data-talvo-flow-original-height-weight', String(total));
        frag.setAttribute('data-table-height-mm', String(Math.max(0.1, Math.round(height * (own / total) * 100) / 100)));
      } else {
        frag.removeAttribute('data-table-height-mm');
      }
      ensureTableStructureIds(frag);
      applyTableLayout(frag);
      return frag;
    }

    function firstBodyRow(fragment) {
      return ownRows(fragment).find((r) => !isCloneRow(r)) || null;
    }

    function repairTableRowspanAcrossSplit(source, head, tail, boundary) {
      const lay = tableLogicalLayout(source);
      const crossing = lay.anchors.filter((a) => a.r < boundary && a.r + a.rs > boundary).sort((a, b) => a.c - b.c);
      if (!crossing.length) return;
      const tailRow = firstBodyRow(tail);
      if (!tailRow) return;
      const columnOf = new Map();
      for (const a of lay.anchors) columnOf.set(a.cell.getAttribute('data-doc-cell-id'), a.c);
      const placed = new Map();
      const findIn = (fragment, id) => ownRows(fragment).filter((r) => !isCloneRow(r))
        .flatMap((r) => Array.from(r.cells)).find((c) => c.getAttribute('data-doc-cell-id') === id) || null;
      for (const a of crossing) {
        const id = a.cell.getAttribute('data-doc-cell-id');
        const inHead = findIn(head, id);
        if (inHead) {
          if (!inHead.hasAttribute('data-talvo-original-rowspan')) inHead.setAttribute('data-talvo-original-rowspan', String(a.rs));
          setSpan(inHead, 'rowspan', boundary - a.r);
        }
        const cont = tail.ownerDocument.createElement(a.cell.tagName.toLowerCase());
        if (a.cell.getAttribute('style')) cont.setAttribute('style', a.cell.getAttribute('style'));
        cont.innerHTML = '<br>';
        setSpan(cont, 'rowspan', a.r + a.rs - boundary);
        setSpan(cont, 'colspan', a.cs);
        cont.setAttribute('data-talvo-rowspan-continuation', '1');
        cont.setAttribute('data-talvo-rowspan-anchor-id', a.cell.getAttribute('data-talvo-rowspan-anchor-id') || id);
        placed.set(cont, a.c);
        const before = Array.from(tailRow.cells).find((c) => {
          const col = placed.has(c) ? placed.get(c) : columnOf.get(c.getAttribute('data-doc-cell-id'));
          return col !== undefined && col > a.c;
        }) || null;
        tailRow.insertBefore(cont, before);
      }
      ensureTableStructureIds(head);
      ensureTableStructureIds(tail);
      applyTableLayout(head);
      applyTableLayout(tail);
    }

    function restoreTableRowspanContinuations(table) {
      if (!isEl(table)) return table;
      const cells = ownRows(table).flatMap((r) => Array.from(r.cells));
      const byId = new Map();
      for (const c of cells) {
        if (c.getAttribute('data-talvo-rowspan-continuation') !== '1') byId.set(c.getAttribute('data-doc-cell-id'), c);
      }
      for (const cont of cells.filter((c) => c.getAttribute('data-talvo-rowspan-continuation') === '1')) {
        const anchor = byId.get(cont.getAttribute('data-talvo-rowspan-anchor-id'));
        if (anchor) {
          if (anchor.hasAttribute('data-talvo-original-rowspan')) setSpan(anchor, 'rowspan', spanValue(anchor.getAttribute('data-talvo-original-rowspan')));
          cont.remove();
        } else {
          // Without its anchor the continuation stays as a plain cell so the row keeps its shape.
          cont.removeAttribute('data-talvo-rowspan-continuation');
          cont.removeAttribute('data-talvo-rowspan-anchor-id');
        }
      }
      for (const c of ownRows(table).flatMap((r) => Array.from(r.cells))) {
        if (!c.hasAttribute('data-talvo-original-rowspan')) continue;
        setSpan(c, 'rowspan', spanValue(c.getAttribute('data-talvo-original-rowspan')));
        c.removeAttribute('data-talvo-original-rowspan');
      }
      for (const r of ownRows(table)) r.removeAttribute('data-talvo-forced-row-break');
      for (const c of ownRows(table).flatMap((r) => Array.from(r.cells))) joinCellCuts(c);
      return table;
    }

    // Joins an inner element divided by the same cut with its continuation right after it.
    function joinCellCutsAt(el) {
      while (el.parentNode && el.hasAttribute('data-talvo-cell-cut-end')) {
        const next = el.nextSibling;
        if (!(isEl(next) && next.tagName === el.tagName && next.hasAttribute('data-talvo-cell-cut-start'))) return;
        const boundary = el.lastChild;
        while (next.firstChild) el.appendChild(next.firstChild);
        if (next.hasAttribute('data-talvo-cell-cut-end')) el.setAttribute('data-talvo-cell-cut-end', '1');
        else el.removeAttribute('data-talvo-cell-cut-end');
        next.remove();
        if (isEl(boundary)) joinCellCutsAt(boundary);
      }
    }

    // Rejoins elements divided by a row split (a paragraph or a bold run cut at a page seam).
    function joinCellCuts(cell) {
      for (const end of Array.from(cell.querySelectorAll('[data-talvo-cell-cut-end]'))) {
        // A cut-end element takes every following cut-start part of a chain (a row split many times).
        // The merged table is detached, so "still there" means still inside the cell.
        while (cell.contains(end) && end.hasAttribute('data-talvo-cell-cut-end')) {
          let next = end.nextSibling;
          while (next && next.nodeType === 3 && !next.nodeValue.length) next = next.nextSibling;
          if (!(isEl(next) && next.tagName === end.tagName && next.hasAttribute('data-talvo-cell-cut-start'))) break;
          const boundary = end.lastChild;
          while (next.firstChild) end.appendChild(next.firstChild);
          if (next.hasAttribute('data-talvo-cell-cut-end')) end.setAttribute('data-talvo-cell-cut-end', '1');
          else end.removeAttribute('data-talvo-cell-cut-end');
          next.remove();
          if (isEl(boundary)) joinCellCutsAt(boundary);
        }
      }
      for (const el of Array.from(cell.querySelectorAll('[data-talvo-cell-cut-start],[data-talvo-cell-cut-end]'))) {
        el.removeAttribute('data-talvo-cell-cut-start');
        el.removeAttribute('data-talvo-cell-cut-end');
      }
      cell.normalize();
    }

    // ---- cutting cell text -------------------------------------------------------------------

    function safeTableCellCut(text, cut) {
      const s = String(text || '');
      const len = s.length;
      if (len < 2) return len;
      let at = clamp(Math.round(num(cut, 1)), 1, len - 1);
      const space = (ch) => ch === ' ' || ch === '\n' || ch === '\t' || ch === '\u00a0';
      if (!space(s.charAt(at - 1)) && !space(s.charAt(at))) {
        let back = -1;
        for (let i = at - 1; i >= Math.max(0, at - CUT_BACK_CHARS); i -= 1) if (space(s.charAt(i))) { back = i; break; }
        if (back >= 0) {
          at = back + 1;
        } else {
          for (let i = at; i <= Math.min(len - 2, at + CUT_AHEAD_CHARS); i += 1) if (space(s.charAt(i))) { at = i + 1; break; }
        }
      }
      return clamp(at, 1, len - 1);
    }

    // Keeps the element structure around the characters [start, end) of a node's text.
    function cloneTableTextRangeNode(node, start, end) {
      let pos = 0;
      const walk = (n) => {
        if (n.nodeType === 3) {
          const len = n.nodeValue.length;
          const a = clamp(start - pos, 0, len);
          const b = clamp(end - pos, 0, len);
          pos += len;
          return b > a ? n.ownerDocument.createTextNode(n.nodeValue.slice(a, b)) : null;
        }
        if (n.nodeType !== 1) return null;
        const before = pos;
        const copy = n.cloneNode(false);
        for (const child of Array.from(n.childNodes)) {
          const part = walk(child);
          if (part) copy.appendChild(part);
        }
        if (pos > before) return copy.childNodes.length ? copy : null;
        // An element without text (an image, a break) stays with the part its position falls in.
        return (pos >= start && pos < end) || (start === 0 && pos === 0) ? copy : null;
      };
      return walk(node);
    }

    // Depth of the elements between a point's node and the cell: the elements a cut there divides.
    function cutDepth(cell, node) {
      let depth = 0;
      for (let el = node.nodeType === 1 ? node : node.parentNode; el && el !== cell; el = el.parentNode) depth += 1;
      return depth;
    }

    // The elements a cut divides are marked on both sides so the merged cell joins them into one again.
    function markCutChain(copy, depth, first, attr) {
      let node = copy;
      for (let i = 0; i < depth; i += 1) {
        node = first ? node.firstChild : node.lastChild;
        if (!isEl(node)) return;
        node.setAttribute(attr, '1');
      }
    }

    function cloneTableCellRange(cell, start, end) {
      const copy = cell.cloneNode(false);
      const len = (cell.textContent || '').length;
      try {
        const range = cell.ownerDocument.createRange();
        let startDepth = 0;
        let endDepth = 0;
        if (start <= 0) range.setStart(cell, 0);
        else { const p = textPoint(cell, start, false); range.setStart(p.node, p.offset); startDepth = cutDepth(cell, p.node); }
        if (end >= len) range.setEnd(cell, cell.childNodes.length);
        else { const p = textPoint(cell, end, true); range.setEnd(p.node, p.offset); endDepth = cutDepth(cell, p.node); }
        copy.appendChild(range.cloneContents());
        markCutChain(copy, startDepth, true, 'data-talvo-cell-cut-start');
        markCutChain(copy, endDepth, false, 'data-talvo-cell-cut-end');
      } catch (err) {
        const part = cloneTableTextRangeNode(cell, start, end);
        if (part) while (part.firstChild) copy.appendChild(part.firstChild);
      }
      if (!(copy.textContent || '').length && !copy.querySelector('img')) copy.innerHTML = '<br>';
      return copy;
    }

    function rowHoldsUnsplittable(row) {
      for (const cell of Array.from(row.cells)) {
        if (cell.querySelector(UNSPLITTABLE_CONTENT)) return true;
        for (const el of cell.querySelectorAll('[data-doc-object-id]')) if (el.tagName !== 'IMG') return true;
        for (const img of cell.querySelectorAll('img')) {
          const anchor = img.getAttribute('data-anchor');
          const wrap = img.getAttribute('data-wrap');
          if (anchor === 'page' || anchor === 'paragraph' || (wrap && wrap !== 'inline')) return true;
        }
      }
      return false;
    }

    function markRowParts(row, head, tail, ratio) {
      head.setAttribute('data-talvo-row-continuation-end', '1');
      tail.setAttribute('data-talvo-row-continuation-start', '1');
      tail.setAttribute('data-talvo-forced-row-break', '1');
      const w = rowWeight(row);
      head.setAttribute('data-talvo-flow-height-weight', String(Math.round(w * ratio * 10000) / 10000));
      tail.setAttribute('data-talvo-flow-height-weight', String(Math.round(w * (1 - ratio) * 10000) / 10000));
      applyTableRowPresentation(head);
      applyTableRowPresentation(tail);
    }

    function splitTableRowByPercent(row, percent) {
      if (!isEl(row)) return null;
      const cells = Array.from(row.cells);
      if (!cells.length || cells.some((c) => span(c, 'rowspan') !== 1)) return null;
      if (rowHoldsUnsplittable(row)) return null;
      if (!cells.some((c) => (c.textContent || '').length >= 2)) return null;
      const ratio = clamp(num(percent, 50) / 100, 0.001, 0.999);
      const head = row.cloneNode(false);
      const tail = row.cloneNode(false);
      for (const cell of cells) {
        const text = cell.textContent || '';
        const len = text.length;
        if (!len) {
          head.appendChild(cell.cloneNode(true));
          const empty = cell.cloneNode(false);
          empty.innerHTML = '<br>';
          tail.appendChild(empty);
          continue;
        }
        const cut = len < 2 ? len : safeTableCellCut(text, Math.round(len * ratio));
        head.appendChild(cloneTableCellRange(cell, 0, cut));
        tail.appendChild(cloneTableCellRange(cell, cut, len));
      }
      markRowParts(row, head, tail, ratio);
      return [head, tail];
    }

    function rowCanBreakAcrossPages(row, table, force) {
      if (!isEl(row)) return false;
      if (tableRowHeightSpec(row).rule === 'exact') return false;
      if (isEl(table) && table.getAttribute('data-allow-row-break') === '0') return false;
      return row.getAttribute('data-allow-row-break') !== '0' || row.getAttribute('data-talvo-row-continuation-start') === '1' ||
        row.getAttribute('data-talvo-forced-row-break') === '1' || !!force;
    }

    // A probe is the head fragment as it would be placed: measured, then removed.
    function fragmentFits(container, fragment) {
      markFlowEnd(fragment);
      container.appendChild(fragment);
      try {
        return !overflows(container);
      } finally {
        fragment.remove();
      }
    }

    function rowCrossedBySpan(table, row) {
      const lay = tableLogicalLayout(table);
      const r = lay.rows.indexOf(row);
      if (r < 0) return true;
      return lay.grid[r].some((a) => a && (a.r !== r || a.rs !== 1));
    }

    // Nested tables that all sit in one cell: the row is cut before a later inner table, after an inner body
    // row or after a whole inner table, whichever is the last that still fits.
    function splitRowInsideNestedTables(table, row, container, prefix, header) {
      const cells = Array.from(row.cells);
      if (cells.some((c) => span(c, 'rowspan') !== 1)) return null;
      const holders = cells.filter((c) => c.querySelector('table'));
      if (holders.length !== 1) return null;
      const cell = holders[0];
      const inner = Array.from(cell.children).filter((c) => c.tagName === 'TABLE');
      if (!inner.length || cell.querySelectorAll('table').length !== inner.length + inner.reduce((s, t) => s + t.querySelectorAll('table').length, 0)) return null;
      for (const other of cells) {
        for (const el of other.querySelectorAll('[data-doc-object-id]')) if (el.tagName !== 'IMG' && el.tagName !== 'TABLE') return null;
        if (other.querySelector('.doc-shape,.doc-chart,.doc-formula,picture,video,audio,iframe')) return null;
      }
      const children = Array.from(cell.childNodes);
      const candidates = [];
      inner.forEach((t, ti) => {
        const index = children.indexOf(t);
        if (ti > 0) candidates.push({ kind: 'before', index });
        if (t.getAttribute('data-allow-row-break') !== '0') {
          const bodyCount = ownRows(t).length - tableHeaderRowCount(t);
          for (let j = 1; j < bodyCount; j += 1) candidates.push({ kind: 'inside', index, table: t, rows: j });
        }
        if (ti < inner.length - 1) candidates.push({ kind: 'before', index: index + 1 });
      });
      if (!candidates.length) return null;
      const build = (cand) => {
        const head = row.cloneNode(false);
        const tail = row.cloneNode(false);
        for (const c of cells) {
          const h = c.cloneNode(c !== cell);
          const t = c.cloneNode(false);
          if (c === cell) {
            children.forEach((n, i) => {
              if (i < cand.index) h.appendChild(n.cloneNode(true));
              else if (i > cand.index || cand.kind === 'before') t.appendChild(n.cloneNode(true));
            });
            if (cand.kind === 'inside') {
              const tRows = ownRows(cand.table);
              const hCount = tableHeaderRowCount(cand.table);
              const body = tRows.slice(hCount);
              const innerHead = tableFragmentClone(cand.table, body.slice(0, cand.rows), false);
              const innerTail = tableFragmentClone(cand.table, body.slice(cand.rows), hCount > 0);
              repairTableRowspanAcrossSplit(cand.table, innerHead, innerTail, hCount + cand.rows);
              markFlowEnd(innerHead);
              markFlowStart(innerTail);
              h.appendChild(innerHead);
              t.insertBefore(innerTail, t.firstChild);
            }
          }
          if (!h.childNodes.length) h.innerHTML = '<br>';
          if (!t.childNodes.length) t.innerHTML = '<br>';
          head.appendChild(h);
          tail.appendChild(t);
        }
        markRowParts(row, head, tail, 0.5);
        return [head, tail];
      };
      const fits = (i) => fragmentFits(container, tableFragmentClone(table, prefix.concat([build(candidates[i])[0]]), false, header));
      const best = d.pagination.maxFittingIndex(0, candidates.length - 1, fits);
      return best >= 0 ? build(candidates[best]) : null;
    }

    function splitTableRowToFit(table, row, container, prefixRows, force, headerRows) {
      if (!rowCanBreakAcrossPages(row, table, force)) return null;
      // A span reaching into or out of the row would leave the two parts with different cell counts.
      if (rowCrossedBySpan(table, row)) return null;
      const prefix = prefixRows || [];
      const header = headerRows || headerRowsOf(table);
      if (row.querySelector('table')) return splitRowInsideNestedTables(table, row, container, prefix, header);
      if (!splitTableRowByPercent(row, 50)) return null;
      const fits = (step) => {
        const pair = splitTableRowByPercent(row, step / 10);
        return !!pair && fragmentFits(container, tableFragmentClone(table, prefix.concat([pair[0]]), false, header));
      };
      // Fitting grows with the percentage: when the smallest head does not fit, no head does.
      if (!fits(1)) return null;
      const best = d.pagination.maxFittingIndex(2, PERCENT_STEPS, fits);
      if (!(best >= 1)) return null;
      return splitTableRowByPercent(row, best / 10);
    }

    // Counts the leading body rows that fit. Probes hold only as many rows as might fit (doubling from a
    // small batch), so a long table costs about one page of rows per split rather than all its rows.
    function fittingRowCount(table, body, header, container) {
      let k = Math.min(body.length, FIT_PROBE_ROWS);
      for (;;) {
        const probe = tableFragmentClone(table, body.slice(0, k), false, header);
        container.appendChild(probe);
        let n = 0;
        try {
          const limit = contentBottom(container) - FIT_TOLERANCE_PX;
          const rows = ownRows(probe).slice(header.length);
          while (n < rows.length && rows[n].getBoundingClientRect().bottom <= limit) n += 1;
        } finally {
          probe.remove();
        }
        if (n < k || k >= body.length) return n;
        k = Math.min(body.length, k * 2);
      }
    }

    function headerFitsAlone(table, header, container) {
      if (!header.length) return true;
      const probe = tableFragmentClone(table, [], false, header);
      markFlowEnd(probe);
      container.appendChild(probe);
      try {
        return probe.getBoundingClientRect().bottom <= contentBottom(container) - FIT_TOLERANCE_PX;
      } finally {
        probe.remove();
      }
    }

    function finishFragments(table, head, tail) {
      for (const f of [head, tail]) {
        f.setAttribute('data-doc-block-id', table.getAttribute('data-doc-block-id'));
        f.setAttribute('data-doc-object-id', table.getAttribute('data-doc-object-id'));
      }
      markFlowEnd(head);
      markFlowStart(tail);
      if (table.getAttribute('data-talvo-flow-continuation-end') === '1') markFlowEnd(tail);
      return [head, tail];
    }

    function splitTableToFit(table, container) {
      if (!isEl(table) || table.tagName !== 'TABLE' || !isEl(container)) return null;
      ensureTableStructureIds(table);
      const all = ownRows(table);
      let header = headerRowsOf(table);
      let body = all.slice(header.length);
      const empty = containerIsEmpty(container);
      // A header taller than an empty page is not repeated: repeating it would never let the table progress.
      if (header.length && empty && !headerFitsAlone(table, header, container)) {
        body = isContinuationFragment(table) ? body : all;
        header = [];
      }
      body = body.filter((r) => !isCloneRow(r));
      if (!body.length) return null;
      const repeat = header.length > 0;
      const tailHeader = header;
      const fit = fittingRowCount(table, body, header, container);
      const next = fit < body.length ? fit : body.length - 1;
      const row = body[next];
      const prefix = body.slice(0, next);
      const canBreak = rowCanBreakAcrossPages(row, table, false);
      const forced = !canBreak && fit === 0 && empty && rowCanBreakAcrossPages(row, table, true);
      if (canBreak || forced) {
        const pair = splitTableRowToFit(table, row, container, prefix, forced, header);
        if (pair) {
          const head = tableFragmentClone(table, prefix.concat([pair[0]]), false, header);
          // A successful split consumes the table: its remaining rows move into the tail uncopied.
          const tail = tableFragmentClone(table, [pair[1]].concat(body.slice(next + 1)), repeat, tailHeader, true);
          return finishFragments(table, head, tail);
        }
      }
      if (fit >= 1 && fit < body.length) return cutBetweenRows(table, body, header, fit);
      return null;
    }

    // The head keeps the first fit body rows (after the header); the tail takes the rest, the header
    // repeated at its top when the table repeats it.
    function cutBetweenRows(table, body, header, fit) {
      const head = tableFragmentClone(table, body.slice(0, fit), false, header);
      const spans = body.some((r) => Array.from(r.cells).some((c) => span(c, 'rowspan') > 1));
      const source = spans ? tableFragmentClone(table, body, false, header) : null;
      const tail = tableFragmentClone(table, body.slice(fit), header.length > 0, header, true);
      if (source) repairTableRowspanAcrossSplit(source, head, tail, header.length + fit);
      return finishFragments(table, head, tail);
    }

    // The cut the fitting search makes when fit body rows fit and the next is kept whole, for a cut
    // already known from measured row heights: the same pieces without a layout. null: no such cut.
    function splitTableAtRows(table, fit) {
      if (!isEl(table) || table.tagName !== 'TABLE') return null;
      ensureTableStructureIds(table);
      const header = headerRowsOf(table);
      const body = ownRows(table).slice(header.length).filter((r) => !isCloneRow(r));
      if (!(fit >= 1 && fit < body.length)) return null;
      return cutBetweenRows(table, body, header, fit);
    }

    return Object.freeze({
      ensureTableStructureIds,
      tableHeaderRowCount,
      tableColumnWidths,
      tableLogicalColumnCount,
      tableLogicalLayout,
      partitionTableSpan,
      rebuildTableGrid,
      splitTableCellGrid,
      tableRowHeightSpec,
      applyTableRowPresentation,
      selectedTableRows,
      applyTableStylePresentation,
      applyTableLayout,
      syncFixedTableTracks,
      tableFragmentClone,
      repairTableRowspanAcrossSplit,
      restoreTableRowspanContinuations,
      cloneTableTextRangeNode,
      cloneTableCellRange,
      safeTableCellCut,
      splitTableRowByPercent,
      rowCanBreakAcrossPages,
      splitTableRowToFit,
      splitTableToFit,
      splitTableAtRows
    });
  }

  root.TalvoDocumentTableController = Object.freeze({ VERSION, createTableController });
})(typeof window !== 'undefined' ? window : globalThis);
