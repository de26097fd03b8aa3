/* Structure repair: brings stored bodies of older versions and pasted markup into the block structure the
   engine expects (whole tables padded to their column count, unique row and cell ids, no stray edge breaks,
   very long break-built paragraphs split). Works on text and detached markup only; it never runs markup and
   never drops text: a body is only replaced when something was actually repaired. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const CURRENT_STRUCTURE_VERSION = 3;
  const LONG_PARAGRAPH_BREAKS = 8;
  const LONG_PARAGRAPH_CHARS = 2000;
  const LONG_PARAGRAPH_SEGMENTS = 4;
  const CELL_STYLE_PROPS = ['font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration',
    'text-decoration-line', 'color', 'background-color'];
  const STYLE_BLOCK_PROPS = ['font-family', 'font-size', 'font-weight', 'font-style', 'text-decoration', 'color'];
  const EDGE_BLOCKS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE']);

  function normalizeOne(value) {
    const s = String(value == null ? '' : value).trim().toLowerCase().replace(/_/g, '-').split('-')[0];
    return /^[a-z]{2,3}$/.test(s) ? s : '';
  }

  function normalizeLanguage(value, fallback) {
    return normalizeOne(value) || normalizeOne(fallback === undefined ? 'en' : fallback) || 'en';
  }

  function domDocument() {
    const doc = root.document;
    return doc && typeof doc.createElement === 'function' ? doc : null;
  }

  // Parses markup inertly: a template's content never runs scripts or loads anything.
  function holderFor(doc, html) {
    const t = doc.createElement('template');
    t.innerHTML = html;
    return t.content;
  }

  function attr(tag, name) {
    const m = new RegExp('\\s' + name + '\\s*=\\s*("([^"]*)"|\'([^\']*)\'|([^\\s>]+))', 'i').exec(tag);
    if (!m) return null;
    return m[2] != null ? m[2] : (m[3] != null ? m[3] : m[4]);
  }

  function declarations(styleText) {
    const out = new Map();
    for (const part of String(styleText || '').split(';')) {
      const i = part.indexOf(':');
      if (i < 0) continue;
      const name = part.slice(0, i).trim().toLowerCase();
      const value = part.slice(i + 1).trim();
      if (name && value) out.set(name, value);
    }
    return out;
  }

  function visibleText(el) {
    return String(el.textContent || '').replace(/\u00a0/g, ' ').trim();
  }

  // ---- table source pass (text level) ------------------------------------------------------

  function rebuildBody(doc, body) {
    const open = /^<tbody\b[^>]*>/i.exec(body)[0];
    const inner = body.slice(open.length).replace(/<\/tbody\s*>\s*$/i, '');
    const tokens = /<span\b[^>]*>|<\/span\s*>|<tr\b[\s\S]*?<\/tr\s*>/gi;
    const stack = [];
    const groups = new Map();
    const order = [];
    let m;
    let anon = 0;
    while ((m = tokens.exec(inner))) {
      const tok = m[0];
      if (/^<span/i.test(tok)) { stack.push(attr(tok, 'style') || ''); continue; }
      if (/^<\/span/i.test(tok)) { stack.pop(); continue; }
      const holder = holderFor(doc, '<table><tbody>' + tok + '</tbody></table>');
      const row = holder.querySelector('tr');
      if (!row) continue;
      const cells = Array.from(row.children).filter((c) => c.tagName === 'TD' || c.tagName === 'TH');
      for (const cell of cells) {
        for (const styleText of stack) {
          for (const [name, value] of declarations(styleText)) {
            if (CELL_STYLE_PROPS.includes(name)) cell.style.setProperty(name, value);
          }
        }
      }
      const id = row.getAttribute('data-doc-row-id');
      const key = id ? 'id:' + id : 'anon:' + (anon += 1);
      let group = groups.get(key);
      if (!group) {
        const copy = row.cloneNode(false);
        group = { row: copy, cells: new Map() };
        groups.set(key, group);
        order.push(group);
      }
      for (const cell of cells) {
        const cellId = cell.getAttribute('data-doc-cell-id');
        const kept = cellId ? group.cells.get(cellId) : null;
        if (!kept) {
          const copy = cell.cloneNode(true);
          group.row.appendChild(copy);
          if (cellId) group.cells.set(cellId, copy);
          continue;
        }
        // A row saved in two halves (split at a page seam) keeps both halves' text, in order.
        if (!visibleText(kept)) kept.innerHTML = cell.innerHTML;
        else if (visibleText(cell)) while (cell.firstChild) kept.appendChild(cell.firstChild);
        for (const name of CELL_STYLE_PROPS) {
          const value = cell.style.getPropertyValue(name);
          if (value) kept.style.setProperty(name, value);
        }
      }
    }
    return open + order.map((g) => g.row.outerHTML).join('') + '</tbody>';
  }

  function tableSourcePass(doc, html) {
    let count = 0;
    const out = String(html).replace(/<table\b[\s\S]*?<\/table\s*>/gi, (table) => {
      const body = /<tbody\b[^>]*>[\s\S]*?<\/tbody\s*>/i.exec(table);
      if (!body) return table;
      const text = body[0];
      const ids = [];
      const rowTag = /<tr\b[^>]*>/gi;
      let r;
      while ((r = rowTag.exec(text))) { const id = attr(r[0], 'data-doc-row-id'); if (id) ids.push(id); }
      const repeated = new Set(ids).size !== ids.length;
      const spanBeforeRow = /<span\b[^>]*>\s*<tr\b/i.test(text);
      if (!repeated && !spanBeforeRow) return table;
      count += 1;
      return table.slice(0, body.index) + rebuildBody(doc, text) + table.slice(body.index + text.length);
    });
    return { html: out, count };
  }

  // ---- table grid repair -------------------------------------------------------------------

  function ownRows(table) {
    const rows = [];
    for (const child of Array.from(table.children)) {
      if (child.tagName === 'TR') rows.push(child);
      else if (/^(THEAD|TBODY|TFOOT)$/.test(child.tagName)) {
        for (const r of Array.from(child.children)) if (r.tagName === 'TR') rows.push(r);
      }
    }
    return rows;
  }

  function cellsOf(row) {
    return Array.from(row.children).filter((c) => c.tagName === 'TD' || c.tagName === 'TH');
  }

  function spanOf(cell, name) {
    const n = parseInt(cell.getAttribute(name), 10);
    return Number.isFinite(n) && n > 1 ? n : 1;
  }

  function repairTableGrid(table) {
    let count = 0;
    const rows = ownRows(table);
    const grid = rows.map(() => []);
    let width = 0;
    rows.forEach((row, r) => {
      let col = 0;
      for (const cell of cellsOf(row)) {
        while (grid[r][col]) col += 1;
        const cs = spanOf(cell, 'colspan');
        const rs = spanOf(cell, 'rowspan');
        for (let dr = 0; dr < rs && r + dr < rows.length; dr += 1) {
          for (let dc = 0; dc < cs; dc += 1) grid[r + dr][col + dc] = true;
        }
        col += cs;
        width = Math.max(width, col);
      }
    });
    const stored = parseInt(table.getAttribute('data-logical-column-count'), 10);
    const logical = Math.max(Number.isFinite(stored) ? stored : 0, width);
    if (logical > 0 && String(logical) !== table.getAttribute('data-logical-column-count')) {
      table.setAttribute('data-logical-column-count', String(logical));
      count += 1;
    }
    rows.forEach((row, r) => {
      let filled = grid[r].filter(Boolean).length;
      while (filled < logical) {
        const td = row.ownerDocument.createElement('td');
        td.innerHTML = '<br>';
        row.appendChild(td);
        filled += 1;
        count += 1;
      }
    });
    const rowIds = new Set();
    const cellIds = new Set();
    for (const row of rows) {
      const id = row.getAttribute('data-doc-row-id');
      if (id) {
        if (rowIds.has(id)) { row.removeAttribute('data-doc-row-id'); count += 1; } else rowIds.add(id);
      }
      for (const cell of cellsOf(row)) {
        const cid = cell.getAttribute('data-doc-cell-id');
        if (!cid) continue;
        if (cellIds.has(cid)) { cell.removeAttribute('data-doc-cell-id'); count += 1; } else cellIds.add(cid);
      }
    }
    return count;
  }

  // ---- block passes ------------------------------------------------------------------------

  function isBlankText(node) {
    return node && node.nodeType === 3 && !String(node.nodeValue).trim();
  }

  function removeEdgeBreaks(block) {
    if (!EDGE_BLOCKS.has(block.tagName)) return 0;
    if (!String(block.textContent || '').trim()) return 0;
    let removed = 0;
    for (const side of ['firstChild', 'lastChild']) {
      for (;;) {
        const node = block[side];
        if (isBlankText(node)) { node.remove(); continue; }
        if (node && node.nodeType === 1 && node.tagName === 'BR') { node.remove(); removed += 1; continue; }
        break;
      }
    }
    return removed;
  }

  function directBreakCount(block) {
    if (!block || !block.children) return 0;
    return Array.from(block.children).filter((c) => c.tagName === 'BR').length;
  }

  function splitLongParagraph(block) {
    if (block.tagName !== 'P') return null;
    if (directBreakCount(block) < LONG_PARAGRAPH_BREAKS) return null;
    if (String(block.textContent || '').length < LONG_PARAGRAPH_CHARS) return null;
    const segments = [[]];
    for (const node of Array.from(block.childNodes)) {
      if (node.nodeType === 1 && node.tagName === 'BR') segments.push([]);
      else segments[segments.length - 1].push(node);
    }
    const meaningful = segments.filter((seg) => seg.some((n) => n.nodeType === 1 || (n.nodeType === 3 && String(n.nodeValue).trim())));
    if (meaningful.length < LONG_PARAGRAPH_SEGMENTS) return null;
    return meaningful.map((seg, i) => {
      const p = block.cloneNode(false);
      if (i > 0) p.removeAttribute('data-doc-block-id');
      for (const n of seg) p.appendChild(n);
      if (!String(p.textContent || '').trim() && !p.children.length) p.innerHTML = '<br>';
      return p;
    });
  }

  function repairHtml(html, legacy) {
    const source = html == null ? '' : String(html);
    const report = { html: source, changed: false, splitParagraphs: 0, newBlocks: 0, removedEdgeBreaks: 0, repairedTables: 0 };
    const doc = domDocument();
    if (!doc) return report;
    const isLegacy = legacy === undefined ? true : !!legacy;
    const pass = tableSourcePass(doc, source);
    report.repairedTables = pass.count;
    const holder = holderFor(doc, pass.html);
    // Nested tables are parsed, so each is repaired as a table of its own.
    for (const table of Array.from(holder.querySelectorAll('table'))) report.repairedTables += repairTableGrid(table);
    for (const block of Array.from(holder.children)) {
      if (isLegacy) report.removedEdgeBreaks += removeEdgeBreaks(block);
      const parts = splitLongParagraph(block);
      if (parts) {
        block.replaceWith(...parts);
        report.splitParagraphs += 1;
        report.newBlocks += parts.length - 1;
      }
    }
    report.changed = report.splitParagraphs > 0 || report.removedEdgeBreaks > 0 || report.repairedTables > 0;
    if (report.changed) {
      const box = doc.createElement('div');
      box.appendChild(holder);
      report.html = box.innerHTML;
    }
    return report;
  }

  function repairModel(model) {
    if (!model || typeof model !== 'object' || Array.isArray(model)) return { changed: false };
    const version = Number(model.structureVersion) || 0;
    const report = repairHtml(typeof model.html === 'string' ? model.html : '', version < CURRENT_STRUCTURE_VERSION);
    if (report.changed) model.html = report.html;
    model.structureVersion = CURRENT_STRUCTURE_VERSION;
    model.proofingLanguage = normalizeLanguage(model.proofingLanguage, 'en');
    return report;
  }

  function repairFragmentHtml(html) {
    return repairHtml(html, false).html;
  }

  // Direct formatting that covers the whole paragraph gives way to the paragraph style; partial stays.
  function prepareStyleBlock(block, definition) {
    if (!block || !definition || definition.type === 'character') return block;
    if (/^H[1-6]$/.test(block.tagName)) removeEdgeBreaks(block);
    const doc = block.ownerDocument;
    const walker = doc.createTreeWalker(block, 4);
    const texts = [];
    while (walker.nextNode()) {
      if (String(walker.currentNode.nodeValue).replace(/\u200b/g, '').trim()) texts.push(walker.currentNode);
    }
    if (!texts.length) return block;
    for (const prop of STYLE_BLOCK_PROPS) {
      const owners = [];
      let all = true;
      for (const t of texts) {
        let owner = null;
        for (let el = t.parentElement; el && el !== block.parentElement; el = el.parentElement) {
          if (el !== block && el.hasAttribute('data-doc-character-style')) break;
          if (el.style && el.style.getPropertyValue(prop)) { owner = el; break; }
          if (el === block) break;
        }
        if (!owner) { all = false; break; }
        owners.push(owner);
      }
      if (!all) continue;
      for (const owner of new Set(owners)) {
        owner.style.removeProperty(prop);
        if (!owner.getAttribute('style')) owner.removeAttribute('style');
      }
    }
    return block;
  }

  root.TalvoDocumentStructureRepair = Object.freeze({
    VERSION,
    CURRENT_STRUCTURE_VERSION,
    normalizeLanguage,
    repairHtml,
    repairModel,
    repairFragmentHtml,
    prepareStyleBlock,
    directBreakCount
  });
})(typeof window !== 'undefined' ? window : globalThis);
