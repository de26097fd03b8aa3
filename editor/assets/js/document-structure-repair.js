/* Structure repair: brings stored bodies of older versions and pasted markup into the block structure the
   engine expects (whole tables padded to their column count, unique row and cell ids, no stray edge breaks,
   very long break-built paragraphs split), and holds every body to the allow-list of document content on the
   way in. Works on text and detached markup only; it never runs markup and never drops text: a body is only
   replaced when something was actually repaired or removed. */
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

  // --- the allow-list of document content ------------------------------------------------------
  // Every body that enters the editor (opened, restored from a snapshot, pasted) passes through here
  // before it reaches the page. Elements outside the lists are unwrapped (their text stays), active and
  // embedding elements are removed whole, and attributes outside the lists go. In particular nothing
  // keeps a `name` and no form, frame, object or embed survives, so no element of a body can become a
  // named property of `document` and shadow the methods the engine calls on it (a
  // `<form name="getElementById">` would otherwise replace document.getElementById for the whole page).
  const HTML_NS = 'http://www.w3.org/1999/xhtml';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';
  const CONTENT_TAGS = new Set(('p h1 h2 h3 h4 h5 h6 blockquote pre code div span br wbr hr a b strong i em u s strike ' +
    'sub sup small big mark font ins del q cite abbr dfn kbd samp var bdi bdo ul ol li dl dt dd table thead tbody tfoot ' +
    'tr td th caption colgroup col img figure figcaption section article aside nav header footer address').split(' '));
  const SVG_TAGS = new Set(('svg g path rect circle ellipse line polyline polygon defs lineargradient radialgradient stop ' +
    'marker text tspan clippath title desc').split(' '));
  const MATHML_TAGS = new Set(('math semantics annotation mrow mi mo mn ms mtext mspace msup msub msubsup mfrac msqrt ' +
    'mroot mover munder munderover mtable mtr mtd mstyle menclose mpadded mphantom mfenced merror mmultiscripts ' +
    'mprescripts none').split(' '));
  // Removed with everything inside: they run, load, embed or submit, and hold no document text.
  const REMOVED_TAGS = new Set(('script style template iframe frame frameset object embed applet param link meta base ' +
    'noscript input audio video source track portal').split(' '));
  const GLOBAL_ATTRS = new Set(['class', 'style', 'title', 'dir', 'lang', 'role', 'contenteditable', 'spellcheck', 'id',
    'align', 'valign', 'width', 'height']);
  const ELEMENT_ATTRS = {
    a: ['href'], img: ['src', 'alt'], td: ['colspan', 'rowspan', 'bgcolor'], th: ['colspan', 'rowspan', 'bgcolor', 'scope'],
    ol: ['start', 'type', 'reversed'], ul: ['type'], li: ['value', 'type'], col: ['span'], colgroup: ['span'],
    table: ['border', 'cellpadding', 'cellspacing', 'bgcolor'], ins: ['datetime', 'cite'], del: ['datetime', 'cite'],
    font: ['face', 'color', 'size']
  };
  const SVG_ATTRS = new Set(('viewbox preserveaspectratio d points x y x1 y1 x2 y2 cx cy r rx ry fx fy dx dy width height ' +
    'fill stroke stroke-width stroke-dasharray stroke-dashoffset stroke-linecap stroke-linejoin stroke-miterlimit ' +
    'stroke-opacity fill-opacity fill-rule clip-rule opacity transform offset stop-color stop-opacity gradientunits ' +
    'gradienttransform spreadmethod marker-start marker-end marker-mid markerwidth markerheight markerunits refx refy ' +
    'orient clip-path clippathunits font-size font-family font-weight font-style text-anchor dominant-baseline ' +
    'vector-effect xmlns class style id aria-hidden aria-label role').split(' '));
  const MATHML_ATTRS = new Set(('mathvariant display displaystyle scriptlevel xmlns encoding fence stretchy separator ' +
    'separators lspace rspace accent accentunder linethickness columnalign rowalign columnspacing rowspacing notation ' +
    'width height depth open close minsize maxsize movablelimits symmetric largeop form mathsize mathcolor ' +
    'mathbackground class style').split(' '));
  // The same kinds the paste sanitiser keeps: a body saved from a paste must open with its links.
  const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:', '#'];
  const IMAGE_SOURCE = /^data:image\/(png|jpe?g|gif|webp|svg\+xml|bmp)(;[a-z0-9=.+-]+)*(;base64)?,/i;
  const ACTIVE_STYLE = /url\s*\(|expression\s*\(|javascript:|-moz-binding|behavior\s*:/i;
  const SAFE_STYLE_URL = /^url\s*\(\s*(['"]?)(data:image\/(png|jpe?g|gif|webp|bmp)[;,][^'")]*|#[A-Za-z0-9_.:-]+)\1\s*\)$/i;
  const SCRIPT_IDENTIFIER = /^[A-Za-z_$][\w$]*$/;

  function contentKind(el) {
    const ns = el.namespaceURI;
    const name = String(el.localName || '').toLowerCase();
    if (REMOVED_TAGS.has(name)) return 'remove';
    if (ns === SVG_NS) return SVG_TAGS.has(name) ? 'svg' : 'unwrap';
    if (ns === MATHML_NS) return MATHML_TAGS.has(name) ? 'math' : 'unwrap';
    if (ns && ns !== HTML_NS) return 'unwrap';
    if (name === 'img' && !IMAGE_SOURCE.test(String(el.getAttribute('src') || '').trim())) return 'remove';
    return CONTENT_TAGS.has(name) ? 'html' : 'unwrap';
  }

  function safeHref(value) {
    const squeezed = String(value || '').replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
    return LINK_SCHEMES.some((scheme) => squeezed.indexOf(scheme) === 0);
  }

  // Every url() in a value must point inside the drawing or be an inline image.
  function safeUrls(value) {
    const urls = String(value).match(/url\s*\([^)]*\)/gi) || [];
    return urls.every((u) => SAFE_STYLE_URL.test(u)) && !/expression\s*\(|javascript:|-moz-binding|behavior\s*:/i.test(value);
  }

  // Only an inline style that names something active is taken apart; ordinary styles stay byte for byte.
  function cleanStyle(el) {
    const raw = el.getAttribute('style') || '';
    if (!ACTIVE_STYLE.test(raw) || safeUrls(raw)) return 0;
    let removed = 0;
    for (const property of Array.from(el.style || [])) {
      if (!safeUrls(el.style.getPropertyValue(property))) {
        el.style.removeProperty(property);
        removed += 1;
      }
    }
    const after = el.getAttribute('style') || '';
    if (!after.trim() || !safeUrls(after)) el.removeAttribute('style');
    return removed || 1;
  }

  function keepsAttribute(kind, tag, name, value) {
    if (/^on/.test(name)) return false;
    if (name === 'id') return !SCRIPT_IDENTIFIER.test(value);  // an identifier would become a global of the page
    if (/^data-[a-z0-9_.:-]+$/.test(name) || /^aria-[a-z]+$/.test(name)) return !/-src$/.test(name) || !value || IMAGE_SOURCE.test(value.trim());
    if (kind === 'svg') return SVG_ATTRS.has(name) && (!/url\s*\(/i.test(value) || safeUrls(value));
    if (kind === 'math') return MATHML_ATTRS.has(name);
    if (name === 'href') return tag === 'a' && safeHref(value);
    if (name === 'src') return tag === 'img';
    if (name === 'contenteditable') return value === 'true' || value === 'false';
    return GLOBAL_ATTRS.has(name) || (ELEMENT_ATTRS[tag] || []).indexOf(name) >= 0;
  }

  function cleanAttributes(el, kind) {
    const tag = String(el.localName || '').toLowerCase();
    let removed = 0;
    for (const a of Array.from(el.attributes)) {
      if (!keepsAttribute(kind, tag, a.name.toLowerCase(), a.value)) {
        el.removeAttribute(a.name);
        removed += 1;
      }
    }
    if (el.hasAttribute('style')) removed += cleanStyle(el);
    return removed;
  }

  function nextOutside(node, top) {
    for (let n = node; n && n !== top; n = n.parentNode) if (n.nextSibling) return n.nextSibling;
    return null;
  }

  // Walks without recursion, so a body nested thousands of levels deep cannot exhaust the stack.
  // Answers the number of elements and attributes removed.
  function sanitizeContent(top) {
    let removed = 0;
    let node = top.firstChild;
    while (node) {
      if (node.nodeType !== 1) { node = node.firstChild || nextOutside(node, top); continue; }
      const kind = contentKind(node);
      if (kind === 'remove') {
        const next = nextOutside(node, top);
        node.remove();
        removed += 1;
        node = next;
      } else if (kind === 'unwrap') {
        const next = node.firstChild || nextOutside(node, top);
        while (node.firstChild) node.parentNode.insertBefore(node.firstChild, node);
        node.remove();
        removed += 1;
        node = next;
      } else {
        removed += cleanAttributes(node, kind);
        node = node.firstChild || nextOutside(node, top);
      }
    }
    return removed;
  }

  // The body markup held to the allow-list: the same text when nothing had to go.
  function sanitizeBodyHtml(html) {
    const source = html == null ? '' : String(html);
    const doc = domDocument();
    if (!doc) return source;
    const holder = holderFor(doc, source);
    if (!sanitizeContent(holder)) return source;
    const box = doc.createElement('div');
    box.appendChild(holder);
    return box.innerHTML;
  }

  // options.keepBody: the report also holds the repaired body as parsed (`body`, a fragment whose markup
  // is report.html), for a caller that would otherwise parse that markup again.
  function repairHtml(html, legacy, options) {
    const source = html == null ? '' : String(html);
    const report = { html: source, changed: false, splitParagraphs: 0, newBlocks: 0, removedEdgeBreaks: 0, repairedTables: 0,
      sanitized: 0 };
    const doc = domDocument();
    if (!doc) return report;
    const isLegacy = legacy === undefined ? true : !!legacy;
    const pass = tableSourcePass(doc, source);
    report.repairedTables = pass.count;
    const holder = holderFor(doc, pass.html);
    report.sanitized = sanitizeContent(holder);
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
    report.changed = report.splitParagraphs > 0 || report.removedEdgeBreaks > 0 || report.repairedTables > 0 ||
      report.sanitized > 0;
    if (report.changed) {
      const box = doc.createElement('div');
      box.appendChild(holder);
      report.html = box.innerHTML;
      if (options && options.keepBody) {
        const body = doc.createDocumentFragment();
        while (box.firstChild) body.appendChild(box.firstChild);
        report.body = body;
      }
    } else if (options && options.keepBody) {
      report.body = holder;
    }
    return report;
  }

  function repairModel(model, options) {
    if (!model || typeof model !== 'object' || Array.isArray(model)) return { changed: false };
    const version = Number(model.structureVersion) || 0;
    const report = repairHtml(typeof model.html === 'string' ? model.html : '', version < CURRENT_STRUCTURE_VERSION, options);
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
    sanitizeBodyHtml,
    prepareStyleBlock,
    directBreakCount
  });
})(typeof window !== 'undefined' ? window : globalThis);
