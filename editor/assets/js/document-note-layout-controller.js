/* Footnotes and endnotes under the page body. The geometry (createNoteLayoutController): the column of each
   reference, lanes under the columns of a multi-column page, the height reserved for notes while pages are
   filled, the flow hints for overfull multi-column pages. The notes (createNotesController): records and their
   sanitised markup, numbering, inserting, editing in place, the rows that fill each page's area and continue on
   the next page, the endnotes block and the options. It never drops note text: what does not fit is carried
   to the next page, and a record outlives its reference (undo can bring the reference back). */
(function (root) {
  'use strict';

  const VERSION = '1.6.0';
  const MISSING = 'Document note layout controller dependencies are incomplete.';
  const MAX_COLUMNS = 12;
  const MIN_LANE_CAPACITY = 16;
  const MIN_RESERVE = 24;
  const SOFT_CAP_RATIO = 0.45;
  const FRAGMENT_CAP_RATIO = 0.15;
  const MIN_BODY_CAP = 150;
  const MIN_BODY_FLOOR = 56;
  const MIN_BODY_RATIO = 0.28;
  const OVERSIZED_FOR_GENERATED = 2;
  const REF_SELECTOR = '.doc-note-ref[data-note-kind="footnote"]';

  // Flow hints shared by every instance: reset at the start of each relayout that is not their own rerun.
  const hints = { oversized: new Set(), plans: new Map(), startPage: Infinity };

  function resetFlowHints() {
    hints.oversized.clear();
    hints.plans.clear();
    hints.startPage = Infinity;
    return true;
  }

  function generatedEqualFlowHint(pageNumber) {
    if (hints.oversized.size < OVERSIZED_FOR_GENERATED) return false;
    if (pageNumber === undefined || pageNumber === null) return true;
    return Number(pageNumber) >= hints.startPage;
  }

  function bodyLanePlan(pageNumber) {
    const n = Math.floor(Number(pageNumber));
    if (!(n >= 1) || n !== hints.startPage) return undefined;
    const plan = hints.plans.get(n);
    return plan ? plan.slice() : undefined;
  }

  const num = (v, fallback) => { const n = Number(v); return Number.isFinite(n) ? n : fallback; };
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
  const pageNumberOf = (page) => Math.max(1, Math.floor(num(page && page.getAttribute('data-page'), 1)));

  // Minimum body and soft capacity of a page body `base` px high (shared with the placement loop).
  function minimumBody(base) {
    return Math.min(MIN_BODY_CAP, Math.max(MIN_BODY_FLOOR, Math.floor(base * MIN_BODY_RATIO)));
  }

  // The reservation while a page is filled: notes never take more than the soft cap; oversized notes on a
  // multi-column page take only a fragment and push the page towards generated columns.
  function reservationPlan(base, natural, prior, count, ids, pageNumber) {
    const b = Math.max(0, num(base, 0));
    const softCap = Math.max(MIN_RESERVE, Math.floor(b * SOFT_CAP_RATIO));
    const fragmentCap = Math.max(MIN_RESERVE, Math.floor(b * FRAGMENT_CAP_RATIO));
    const nat = Math.max(0, num(natural, 0));
    const oversized = nat > softCap;
    if (oversized && count > 1) {
      const before = hints.oversized.size;
      for (const id of ids || []) hints.oversized.add(String(id));
      if (before < OVERSIZED_FOR_GENERATED && hints.oversized.size >= OVERSIZED_FOR_GENERATED && hints.startPage === Infinity) {
        hints.startPage = Math.max(1, Math.floor(num(pageNumber, 1)));
      }
    }
    const wanted = Math.ceil(count > 1 ? Math.max(num(prior, 0), nat) : nat);
    return { reserve: Math.min(oversized ? fragmentCap : softCap, wanted), softCap, oversized };
  }

  function createNoteLayoutController(deps) {
    const d = deps || {};
    for (const name of ['sectionForPage', 'noteById', 'noteHtmlSlice', 'footnoteFragmentRowHtml', 'pageFootnoteRowsHtml']) {
      if (typeof d[name] !== 'function') throw new Error(MISSING);
    }
    const viewOf = (el) => (el && el.ownerDocument && el.ownerDocument.defaultView) || root;
    const contentOf = (page) => (page ? page.querySelector('.page-content') : null);
    const generatedUnequal = (content) => !!content && content.getAttribute('data-unequal-column-flow') === '1';
    const topPadding = (el) => num(parseFloat(viewOf(el).getComputedStyle(el).paddingTop), 0);

    function sectionPage(page) {
      const s = d.sectionForPage(page);
      return s && s.page ? s.page : {};
    }

    function columnCount(page) {
      return clamp(Math.floor(num(sectionPage(page).columns, 1)) || 1, 1, MAX_COLUMNS);
    }

    function laneGeometry(page) {
      const spec = sectionPage(page);
      const count = columnCount(page);
      const defs = Array.isArray(spec.columnDefinitions) ? spec.columnDefinitions : [];
      const weights = [];
      const indents = [];
      for (let i = 0; i < count; i += 1) {
        const def = defs[i] || {};
        weights.push(Math.max(0.001, num(def.relWidth, 1) || 1));
        indents.push({ startIndentMm: Math.max(0, num(def.startIndentMm, 0)), endIndentMm: Math.max(0, num(def.endIndentMm, 0)) });
      }
      const content = contentOf(page);
      const writingMode = String(spec.writingMode || (content && content.getAttribute('data-page-writing-mode')) || 'lr-tb');
      const rtl = writingMode.startsWith('rl') || (!!content && viewOf(content).getComputedStyle(content).direction === 'rtl');
      return { count, weights, direction: rtl ? 'rtl' : 'ltr', gridDirection: 'ltr', writingMode, gap: Math.max(0, num(spec.columnGapMm, 0)), defs: indents };
    }

    function columnOrder(page) {
      const g = laneGeometry(page);
      const order = Array.from({ length: g.count }, (_, i) => i);
      return g.direction === 'rtl' ? order.reverse() : order;
    }

    function findRef(page, id) {
      for (const ref of page.querySelectorAll(REF_SELECTOR)) if (ref.getAttribute('data-note-id') === id) return ref;
      return null;
    }

    function anchorColumn(page, id) {
      const n = columnCount(page);
      if (n <= 1 || !page) return 0;
      const ref = findRef(page, String(id));
      if (!ref) return 0;
      const generated = ref.closest('.doc-unequal-flow-column');
      if (generated) return clamp(Math.floor(num(generated.getAttribute('data-column-index'), 0)), 0, n - 1);
      const content = contentOf(page);
      if (!content) return 0;
      const style = viewOf(content).getComputedStyle(content);
      const cr = content.getBoundingClientRect();
      const rr = ref.getBoundingClientRect();
      const scale = content.offsetWidth ? (cr.width / content.offsetWidth) || 1 : 1;
      const w = content.clientWidth || cr.width / scale;
      const g = num(parseFloat(style.columnGap), 0);
      const colWidth = Math.max(1, w - g * (n - 1)) / n;
      const step = Math.max(1, colWidth + g);
      const centre = clamp((rr.left + rr.width / 2 - cr.left) / scale, 0, w - 0.01);
      let index = Math.floor(centre / step);
      if (style.direction === 'rtl') index = n - 1 - index;
      return clamp(index, 0, n - 1);
    }

    // References in reading order: page, then the page's column order, then document order.
    function orderRefs(refs) {
      const list = Array.from(refs || []).map((ref, i) => {
        const page = ref.closest('.doc-page');
        const order = page ? columnOrder(page) : [0];
        const column = page ? anchorColumn(page, ref.getAttribute('data-note-id')) : 0;
        return { ref, i, page: pageNumberOf(page), pos: Math.max(0, order.indexOf(column)) };
      });
      list.sort((a, b) => a.page - b.page || a.pos - b.pos || a.i - b.i);
      return list.map((x) => x.ref);
    }

    function applyLaneGeometry(host, page) {
      const g = laneGeometry(page);
      host.setAttribute('data-footnote-lane-count', String(g.count));
      host.style.gridTemplateColumns = g.weights.map((w) => w + 'fr').join(' ');
      host.style.columnGap = g.gap + 'mm';
      host.style.direction = g.gridDirection;
      Array.from(host.children).forEach((lane, i) => {
        const def = g.defs[i] || { startIndentMm: 0, endIndentMm: 0 };
        lane.setAttribute('data-footnote-column', String(i));
        lane.style.boxSizing = 'border-box';
        lane.style.paddingInlineStart = def.startIndentMm + 'mm';
        lane.style.paddingInlineEnd = def.endIndentMm + 'mm';
        lane.style.direction = g.direction;
      });
      return host;
    }

    function layoutKey(page, ids) {
      const g = laneGeometry(page);
      const parts = [String(g.count), g.weights.join(','), g.direction];
      for (const id of ids || []) parts.push(String(id) + ':' + anchorColumn(page, id));
      return parts.join('|');
    }

    function rowsLayoutHtml(page, ids, assigned) {
      const list = Array.from(ids || []);
      if (columnCount(page) <= 1) return d.pageFootnoteRowsHtml(list, assigned);
      const g = laneGeometry(page);
      const lanes = Array.from({ length: g.count }, () => []);
      list.forEach((id, i) => {
        const note = d.noteById('footnote', id);
        if (!note) return;
        const label = (assigned && assigned.get ? assigned.get(id) : assigned && assigned[id]) || String(i + 1);
        lanes[anchorColumn(page, id)].push(d.footnoteFragmentRowHtml({ id, start: 0, end: String(note.text || '').length, label, continuation: false }));
      });
      const tracks = g.weights.map((w) => w + 'fr').join(' ');
      return '<div class="page-footnote-lanes" data-footnote-lane-count="' + g.count + '" style="grid-template-columns: ' + tracks +
        '; column-gap: ' + g.gap + 'mm; direction: ltr;">' + lanes.map((rows, i) => {
        const def = g.defs[i];
        return '<div class="page-footnote-lane" data-footnote-column="' + i + '" style="box-sizing: border-box; padding-inline-start: ' +
          def.startIndentMm + 'mm; padding-inline-end: ' + def.endIndentMm + 'mm; direction: ' + g.direction + ';">' + rows.join('') + '</div>';
      }).join('') + '</div>';
    }

    function areaLanes(area, page) {
      const n = columnCount(page);
      area.setAttribute('data-note-lanes', n > 1 ? '1' : '0');
      if (n <= 1) return [area];
      let host = area.querySelector(':scope > .page-footnote-lanes');
      if (!host) {
        host = area.ownerDocument.createElement('div');
        host.className = 'page-footnote-lanes';
        area.appendChild(host);
      }
      while (host.children.length > n) host.lastElementChild.remove();
      while (host.children.length < n) {
        const lane = area.ownerDocument.createElement('div');
        lane.className = 'page-footnote-lane';
        host.appendChild(lane);
      }
      applyLaneGeometry(host, page);
      return Array.from(host.children);
    }

    function syncUnequalBodyReserves(area, lanes) {
      const page = area.closest('.doc-page');
      const content = contentOf(page);
      if (!generatedUnequal(content)) return 0;
      const pad = topPadding(area);
      let largest = 0;
      const columns = Array.from(content.querySelectorAll(':scope > .doc-unequal-flow-column'));
      for (const col of columns) {
        const i = Math.floor(num(col.getAttribute('data-column-index'), 0));
        const lane = lanes[i];
        const reserve = lane && lane.children.length ? pad + lane.scrollHeight : 0;
        largest = Math.max(largest, reserve);
        const cut = Math.round(Math.max(num(col.getAttribute('data-note-reserve-floor'), 0), reserve) * 10) / 10;
        col.style.height = cut > 0.1 ? 'calc(100% - ' + cut + 'px)' : '100%';
      }
      return largest;
    }

    function areaNaturalHeight(area, lanes) {
      const list = Array.from(lanes || []);
      if (list.length > 1) {
        const content = contentOf(area.closest('.doc-page'));
        if (generatedUnequal(content)) { syncUnequalBodyReserves(area, list); return 0; }
        return topPadding(area) + Math.max(0, ...list.map((l) => l.scrollHeight));
      }
      return area.scrollHeight;
    }

    function laneCapacities(page, fallback, continuationOnly) {
      const content = contentOf(page);
      const lanes = columnCount(page);
      if (!generatedUnequal(content)) return Array.from({ length: lanes }, () => Math.max(MIN_LANE_CAPACITY, num(fallback, 0)));
      const area = page.querySelector('.page-footnotes');
      const base = content.clientHeight;
      const pad = area ? topPadding(area) : 0;
      const soft = Math.max(MIN_LANE_CAPACITY, base - minimumBody(base) - pad);
      const columns = Array.from(content.querySelectorAll(':scope > .doc-unequal-flow-column'));
      const out = Array.from({ length: lanes }, () => soft);
      if (continuationOnly) return out;
      const cr = content.getBoundingClientRect();
      const scale = cr.height && content.clientHeight ? cr.height / content.clientHeight : 1;
      for (const col of columns) {
        const i = clamp(Math.floor(num(col.getAttribute('data-column-index'), 0)), 0, lanes - 1);
        const top = col.getBoundingClientRect().top;
        let used = 0;
        for (const child of col.children) {
          if (child.hasAttribute('data-doc-generated')) continue;
          const mb = num(parseFloat(viewOf(child).getComputedStyle(child).marginBottom), 0);
          used = Math.max(used, (child.getBoundingClientRect().bottom - top) / (scale || 1) + mb);
        }
        out[i] = Math.max(MIN_LANE_CAPACITY, Math.min(soft, Math.floor(base - used - pad)));
      }
      return out;
    }

    function provisionalReservation(base, natural, prior, count, ids, pageNumber) {
      const plan = reservationPlan(base, natural, prior, count, ids, pageNumber);
      return { reserve: plan.reserve, softCap: plan.softCap };
    }

    function rememberBodyLanePlan(page, lanes) {
      const area = page.querySelector('.page-footnotes');
      const pad = area ? topPadding(area) : 0;
      hints.plans.set(pageNumberOf(page), Array.from(lanes || []).map((l) => (l.children.length ? Math.ceil(pad + l.scrollHeight) : 0)));
    }

    return Object.freeze({
      VERSION, minimumBody, columnCount, anchorColumn, laneGeometry, columnOrder, orderRefs, applyLaneGeometry, layoutKey, rowsLayoutHtml,
      areaLanes, areaNaturalHeight, syncUnequalBodyReserves, laneCapacities, provisionalReservation, rememberBodyLanePlan
    });
  }

  // ---- the notes: records, numbering, placement, editing --------------------------------------

  const NOTES_VERSION = '1.0.0';
  const NOTES_MISSING = 'TalvoDocumentNoteLayoutController: missing note dependencies';
  const KINDS = ['footnote', 'endnote'];
  const ALLOWED_TAGS = new Set(['SPAN', 'STRONG', 'B', 'EM', 'I', 'U', 'S', 'STRIKE', 'SUB', 'SUP', 'A', 'INS', 'DEL', 'BR']);
  // Dropped with their content: their text is code, never note text.
  const DROPPED_TAGS = new Set(['SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT', 'IFRAME', 'OBJECT', 'EMBED']);
  const CHANGE_ATTRS = ['data-doc-change-id', 'data-doc-change-author', 'data-doc-change-time', 'data-doc-change-type'];
  const STYLE_PROPS = ['font-family', 'font-size', 'color', 'background-color', 'font-weight', 'font-style', 'text-decoration',
    'text-decoration-line', 'vertical-align', 'letter-spacing', 'text-transform', 'font-variant'];
  const SAFE_HREF = /^(https?:|mailto:|#)/i;
  const NUMBER_FORMATS = ['decimal', 'lower-roman', 'upper-roman', 'lower-alpha', 'upper-alpha'];
  const RESTARTS = { footnote: ['continuous', 'section', 'page'], endnote: ['continuous', 'section'] };
  // Where endnotes are gathered: after the last page of text, or at the end of each section.
  const ENDNOTE_PLACEMENTS = ['document', 'section'];
  const MAX_START_AT = 999;
  // Pages a placement may add for notes running on, beyond the pages it places.
  const MAX_PAGE_RENDERINGS = 240;
  // How far back from a changed page a placement may start to take in a note running over the seam.
  const MAX_PLACEMENT_BACK = 8;
  // Rounds of placing notes and handing the body on that one edit may cause before the whole relayout.
  const MAX_SETTLE_ROUNDS = 6;
  const WORD_CUT_MIN_CHARS = 8;
  const NOTE_RELAYOUT_MS = 320;
  const BODY_CHECK_MS = 350;
  const RELAYOUT_RETRIES = 20;
  const RENDER_MEASURE = 'talvo-notes-render';
  const DEFAULT_NOTE_SIZE_PT = 10.5;
  const DEFAULT_LINE_HEIGHT = 1.2;
  const ZWSP = '\u200b';

  // ---- markup: sanitiser, text, offsets -----------------------------------------------------

  function inertDocument(doc) {
    const d = doc || root.document;
    return d.implementation.createHTMLDocument('');
  }

  function cleanStyle(el) {
    const kept = [];
    for (const prop of STYLE_PROPS) {
      const v = el.style.getPropertyValue(prop);
      if (v && String(v).trim() && !/[<>]/.test(v)) kept.push(prop + ': ' + String(v).trim());
    }
    el.removeAttribute('style');
    if (kept.length) el.setAttribute('style', kept.join('; '));
  }

  function cleanAttributes(el) {
    const tag = el.tagName;
    const style = el.getAttribute('style');
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name === 'href' && tag === 'A' && SAFE_HREF.test(String(attr.value).trim())) continue;
      if ((tag === 'INS' || tag === 'DEL') && CHANGE_ATTRS.includes(name)) continue;
      el.removeAttribute(attr.name);
    }
    if (style) {
      el.setAttribute('style', style);
      cleanStyle(el);
    }
  }

  function sanitizeTree(node) {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3) continue;
      if (child.nodeType !== 1) { child.remove(); continue; }
      if (DROPPED_TAGS.has(child.tagName)) { child.remove(); continue; }
      sanitizeTree(child);
      if (!ALLOWED_TAGS.has(child.tagName)) {
        while (child.firstChild) node.insertBefore(child.firstChild, child);
        child.remove();
        continue;
      }
      cleanAttributes(child);
    }
  }

  // Allow-list sanitiser run on an inert document: nothing in the markup loads or runs while it is read.
  function sanitizeNoteHtml(html, doc) {
    const d = inertDocument(doc);
    const holder = d.createElement('div');
    holder.innerHTML = String(html == null ? '' : html);
    sanitizeTree(holder);
    return holder.innerHTML;
  }

  function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function noteHtmlFromText(text) {
    return String(text == null ? '' : text).split(/\r\n|\r|\n/).map(escapeHtml).join('<br>');
  }

  function textOfNode(node) {
    let out = '';
    for (const child of node.childNodes) {
      if (child.nodeType === 3) out += child.nodeValue;
      else if (child.nodeType === 1) out += child.tagName === 'BR' ? '\n' : textOfNode(child);
    }
    return out;
  }

  function notePlainTextFromHtml(html, doc) {
    const holder = inertDocument(doc).createElement('div');
    holder.innerHTML = String(html == null ? '' : html);
    return textOfNode(holder);
  }

  function sliceInto(src, target, start, end, pos) {
    let at = pos;
    for (const child of Array.from(src.childNodes)) {
      if (child.nodeType === 3) {
        const t = child.nodeValue;
        const a = Math.max(start, at);
        const b = Math.min(end, at + t.length);
        if (b > a) target.appendChild(target.ownerDocument.createTextNode(t.slice(a - at, b - at)));
        at += t.length;
      } else if (child.nodeType === 1 && child.tagName === 'BR') {
        if (at >= start && at < end) target.appendChild(child.cloneNode(false));
        at += 1;
      } else if (child.nodeType === 1) {
        const copy = child.cloneNode(false);
        at = sliceInto(child, copy, start, end, at);
        if (copy.childNodes.length) target.appendChild(copy);
      }
    }
    return at;
  }

  // The markup of text offsets [start, end) of a note, with its enclosing inline elements.
  function noteHtmlSlice(html, start, end, doc) {
    const d = inertDocument(doc);
    const src = d.createElement('div');
    src.innerHTML = sanitizeNoteHtml(html, doc);
    const out = d.createElement('div');
    sliceInto(src, out, Math.max(0, Number(start) || 0), Math.max(0, Number(end) || 0), 0);
    return sanitizeNoteHtml(out.innerHTML, doc);
  }

  function normalizeNoteRecord(raw, kind, newId, doc) {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) {
      return { id: newId ? newId('note') : 'note-' + Date.now().toString(36), html: '', text: '' };
    }
    const html = typeof raw.html === 'string' && raw.html !== '' ? sanitizeNoteHtml(raw.html, doc) : noteHtmlFromText(typeof raw.text === 'string' ? raw.text : '');
    return Object.assign({}, raw, { id: String(raw.id || (newId ? newId(kind || 'note') : '')), html, text: notePlainTextFromHtml(html, doc) });
  }

  // Replaces text offsets [start, end) of a record with new markup; answers the new range.
  function replaceNoteHtmlRange(record, start, end, newHtml, doc) {
    const length = String(record.text || '').length;
    const s = Math.max(0, Math.min(length, Number(start) || 0));
    const e = Math.max(s, Math.min(length, Number(end) || 0));
    const middle = sanitizeNoteHtml(newHtml, doc);
    record.html = sanitizeNoteHtml(noteHtmlSlice(record.html, 0, s, doc) + middle + noteHtmlSlice(record.html, e, length, doc), doc);
    record.text = notePlainTextFromHtml(record.html, doc);
    return { start: s, end: s + notePlainTextFromHtml(middle, doc).length };
  }

  // ---- numbering -----------------------------------------------------------------------------

  function romanNumber(value) {
    const table = [[1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'], [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I']];
    let n = Math.max(1, Math.floor(value));
    let out = '';
    for (const [v, s] of table) while (n >= v) { out += s; n -= v; }
    return out;
  }

  function alphaNumber(value) {
    let n = Math.max(1, Math.floor(value));
    let out = '';
    while (n > 0) { n -= 1; out = String.fromCharCode(65 + (n % 26)) + out; n = Math.floor(n / 26); }
    return out;
  }

  function formatNoteNumber(value, format) {
    switch (format) {
      case 'lower-roman': return romanNumber(value).toLowerCase();
      case 'upper-roman': return romanNumber(value);
      case 'lower-alpha': return alphaNumber(value).toLowerCase();
      case 'upper-alpha': return alphaNumber(value);
      default: return String(Math.max(1, Math.floor(value)));
    }
  }

  function normalizeNoteOptions(raw, kind) {
    const src = raw && typeof raw === 'object' ? raw : {};
    const start = Math.floor(Number(src.startAt));
    const out = {
      numberFormat: NUMBER_FORMATS.includes(src.numberFormat) ? src.numberFormat : 'decimal',
      startAt: Number.isFinite(start) && start >= 1 ? Math.min(MAX_START_AT, start) : 1,
      restart: RESTARTS[kind].includes(src.restart) ? src.restart : 'continuous'
    };
    if (kind === 'endnote') out.placement = ENDNOTE_PLACEMENTS.includes(src.placement) ? src.placement : 'document';
    return out;
  }

  // refs: [{id, page, section}] in reading order -> Map id -> label (a note takes its number at its first reference).
  function assignNoteLabels(refs, options) {
    const o = normalizeNoteOptions(options, options && options.kind === 'endnote' ? 'endnote' : 'footnote');
    const counters = new Map();
    const labels = new Map();
    for (const ref of refs) {
      if (labels.has(ref.id)) continue;
      const scope = o.restart === 'page' ? 'p:' + ref.page : (o.restart === 'section' ? 's:' + ref.section : 'doc');
      const n = counters.has(scope) ? counters.get(scope) : o.startAt;
      labels.set(ref.id, formatNoteNumber(n, o.numberFormat));
      counters.set(scope, n + 1);
    }
    return labels;
  }

  // Where a cut of [start, end) should move back to: the end of the previous word, when the piece keeps
  // more than a few characters (answers the cut unchanged otherwise).
  function wordCut(text, start, cut) {
    if (cut <= start || cut >= text.length) return cut;
    if (/\s/.test(text[cut]) || /\s/.test(text[cut - 1])) return cut;
    let i = cut;
    while (i > start && !/\s/.test(text[i - 1])) i -= 1;
    if (i <= start) return cut;
    let j = i;
    while (j > start && /\s/.test(text[j - 1])) j -= 1;
    return j - start > WORD_CUT_MIN_CHARS ? i : cut;
  }

  // ---- the controller ------------------------------------------------------------------------

  // A page hands note text on to the next page when one of its notes does not end on it: a piece cut
  // short, or a reference of its own whose note found no room there at all. p: { rows: [{ id, end }],
  // refs: [id] }; lengthOf(id): the note's text length (0 when there is no record).
  function handsNoteOn(p, lengthOf) {
    const ends = new Map();
    for (const r of p.rows || []) ends.set(r.id, Math.max(ends.get(r.id) || 0, Number(r.end) || 0));
    for (const [id, end] of ends) if (end < lengthOf(id)) return true;
    return (p.refs || []).some((id) => !ends.has(id) && lengthOf(id) > 0);
  }

  // Where notes are placed again after an edit changed the references of page index `changed`: the
  // nearest page at or before it that nothing runs into, so a note continued across the seam is placed
  // again whole (a reference moving takes its note; a continued note stays joined). pageAt(i) answers
  // { virtualized, rows, refs } or null; answers -1 when that page is out of reach (a page before it far
  // from view, or more than MAX_PLACEMENT_BACK pages back): then the whole placement is needed.
  function notePlacementStart(pageAt, changed, lengthOf) {
    let start = Math.max(0, Math.floor(Number(changed) || 0));
    while (start > 0) {
      const before = pageAt(start - 1);
      if (!before || before.virtualized) return -1;
      if (!handsNoteOn(before, lengthOf)) return start;
      if (changed - start >= MAX_PLACEMENT_BACK) return -1;
      start -= 1;
    }
    return start;
  }

  function createNotesController(deps) {
    const d = deps || {};
    for (const name of ['document', 'stack', 'getModel', 'newId', 'tr', 'layout', 'insertPageAfter', 'relayout', 'commitInsert',
      'onNoteEdited', 'isProtected', 'showToast', 'restoreSelection', 'flushPendingHistory', 'markDirty', 'commitModelChange']) {
      if (d[name] === undefined || d[name] === null) throw new Error(NOTES_MISSING);
    }
    const doc = d.document;
    const win = doc.defaultView || root;
    const stack = d.stack;
    const tr = d.tr;
    const layout = d.layout;
    let lastSignature = null;
    let relayoutTimer = null;
    let bodyTimer = null;
    let retryTimer = null;
    let assigned = { footnote: new Map(), endnote: new Map() };
    // The last page the latest placement reached, and the placement rounds since the student last typed.
    let lastPlaced = null;
    let settleRounds = 0;
    // What body edits cost the notes, for benchmarks: whole relayouts asked for, placements from a changed
    // page, pages whose notes were placed, and why a placement from a changed page was refused.
    const counts = { wholeRelayouts: 0, partialPlacements: 0, pagesPlaced: 0, refused: {} };
    const refuse = (why) => { counts.refused[why] = (counts.refused[why] || 0) + 1; return null; };

    const pages = () => Array.from(stack.querySelectorAll(':scope > .doc-page'));
    const cssId = (id) => String(id).replace(/["\\]/g, '');

    function notesModel() {
      const m = d.getModel();
      if (!m.notes || typeof m.notes !== 'object') m.notes = {};
      if (!Array.isArray(m.notes.footnotes)) m.notes.footnotes = [];
      if (!Array.isArray(m.notes.endnotes)) m.notes.endnotes = [];
      return m.notes;
    }

    function noteList(kind) {
      const notes = notesModel();
      const key = kind === 'endnote' ? 'endnotes' : 'footnotes';
      notes[key] = notes[key].map((r) => normalizeNoteRecord(r, kind, d.newId, doc));
      return notes[key];
    }

    function rawList(kind) { return notesModel()[kind === 'endnote' ? 'endnotes' : 'footnotes']; }

    function noteById(kind, id) {
      let list = rawList(kind);
      if (list.some((r) => !r || typeof r.html !== 'string' || typeof r.text !== 'string')) list = noteList(kind);
      return list.find((r) => r && r.id === id) || null;
    }

    function noteOptions(kind) {
      const m = d.getModel();
      const refs = m.references && typeof m.references === 'object' ? m.references : {};
      return normalizeNoteOptions(refs[kind === 'endnote' ? 'endnotes' : 'footnotes'], kind);
    }

    function editable() { return d.isProtected() ? 'false' : 'true'; }

    function footnoteFragmentRowHtml(piece) {
      const note = noteById('footnote', piece.id);
      const html = note ? noteHtmlSlice(note.html, piece.start, piece.end, doc) : '';
      const id = escapeHtml(piece.id);
      const cont = !!piece.continuation;
      const sup = cont ? '<sup title="' + escapeHtml(tr('noteContinued', 'Continued')) + '"></sup>' : '<sup>' + escapeHtml(piece.label || '') + '</sup>';
      return '<div class="page-footnote' + (cont ? ' note-continuation' : '') + '" data-note-id="' + id + '" data-note-start="' + piece.start +
        '" data-note-end="' + piece.end + '" data-note-continuation="' + (cont ? '1' : '0') + '">' + sup +
        '<span class="doc-note-text" data-note-edit="footnote" data-note-id="' + id + '" data-note-start="' + piece.start + '" data-note-end="' +
        piece.end + '" contenteditable="' + editable() + '">' + html + '</span></div>';
    }

    function pageFootnoteRowsHtml(ids, labels) {
      return Array.from(ids || []).map((id, i) => {
        const note = noteById('footnote', id);
        if (!note) return '';
        const label = (labels && labels.get ? labels.get(id) : null) || String(i + 1);
        return footnoteFragmentRowHtml({ id, start: 0, end: note.text.length, label, continuation: false });
      }).join('');
    }

    // ---- numbering over the page stack ----

    function refsOf(kind, rootEl) {
      return Array.from((rootEl || stack).querySelectorAll('.doc-note-ref[data-note-kind="' + kind + '"]'));
    }

    function noteAssignments(kind) {
      const ordered = kind === 'footnote' ? layout.orderRefs(refsOf(kind)) : refsOf(kind);
      const refs = ordered.map((ref) => {
        const page = ref.closest('.doc-page');
        return { id: ref.getAttribute('data-note-id'), page: page ? page.getAttribute('data-page') : '1', section: page ? page.getAttribute('data-section-id') || '' : '' };
      });
      const labels = assignNoteLabels(refs, Object.assign({ kind }, noteOptions(kind)));
      for (const ref of ordered) {
        const id = ref.getAttribute('data-note-id');
        const note = noteById(kind, id);
        ref.textContent = labels.get(id) || '?';
        ref.setAttribute('title', note ? note.text : '');
      }
      return labels;
    }

    function pageFootnoteIds(page) {
      const ids = [];
      for (const ref of page.querySelectorAll('.page-content .doc-note-ref[data-note-kind="footnote"]')) {
        const id = ref.getAttribute('data-note-id');
        if (id && !ids.includes(id) && noteById('footnote', id)) ids.push(id);
      }
      return ids;
    }

    // ---- reservation while pages are filled ----

    function reserveOf(page) {
      const v = parseFloat(page.style.getPropertyValue('--footnote-reserve'));
      return Number.isFinite(v) ? v : 0;
    }

    // Written only when it changes: the reservation is asked for at every overflow check while a page is
    // filled, and a rewritten style has the page laid out again for the next check.
    function setReserve(page, area, px) {
      const v = Math.max(0, Math.ceil(px));
      if (page.style.getPropertyValue('--footnote-reserve') !== v + 'px') page.style.setProperty('--footnote-reserve', v + 'px');
      if (area.getAttribute('data-reserve-px') !== String(v)) area.setAttribute('data-reserve-px', String(v));
    }

    // A placed page whose own references are no longer the ones its notes were placed for. Pages with
    // pieces of a note running over from or to another page are left to the whole placement.
    function ownNotesChanged(page, area) {
      if (!area.hasAttribute('data-note-own') || area.querySelector('.note-continuation')) return false;
      if (layout.columnCount(page) > 1) return false;
      const now = pageFootnoteIds(page).join('|');
      if (now === area.getAttribute('data-note-own')) return false;
      for (const row of area.querySelectorAll('.page-footnote')) {
        const note = noteById('footnote', row.getAttribute('data-note-id'));
        if (!note || Number(row.getAttribute('data-note-end')) !== note.text.length) return false;
      }
      return true;
    }

    // Note text the page before could not hold while pages are filled (its notes rendered whole, taller
    // than the room it reserved) runs on into this page: the page reserves room for it too, or its body,
    // poured full, overflows once the continued piece is placed above its own notes. One column only.
    function carriedInHeight(page) {
      const prev = page.previousElementSibling;
      if (!prev || !prev.classList || !prev.classList.contains('doc-page') || prev.hasAttribute('data-virtualized-page')) return 0;
      if ((prev.getAttribute('data-section-id') || '') !== (page.getAttribute('data-section-id') || '')) return 0;
      const area = prev.querySelector('.page-footnotes');
      if (!area || area.getAttribute('data-layout-managed') === '1' || layout.columnCount(prev) > 1 || layout.columnCount(page) > 1) return 0;
      const own = area.classList.contains('has-notes') ? area.scrollHeight : 0;
      return Math.max(0, Math.ceil(own + (Number(area.getAttribute('data-carried-px')) || 0) - reserveOf(prev)));
    }

    // A page that continued text runs into gives its notes what the placement will: all but the minimum body.
    function continuedReserve(base, wanted) {
      return Math.min(Math.max(16, base - layout.minimumBody(base)), Math.ceil(wanted));
    }

    function syncPageFootnoteReservation(page) {
      const area = page && page.querySelector('.page-footnotes');
      if (!area) return 0;
      if (area.getAttribute('data-layout-managed') === '1') {
        if (!ownNotesChanged(page, area)) return Number(area.getAttribute('data-reserve-px')) || 0;
        // Text moved by editing brought a reference onto this page or took one away: the page reserves
        // for its own notes again, as while pouring, until the notes are placed once more.
        area.removeAttribute('data-layout-managed');
        area.removeAttribute('data-note-own');
      }
      const hasRefs = !!page.querySelector('.page-content .doc-note-ref[data-note-kind="footnote"]');
      const carried = carriedInHeight(page);
      if (carried) area.setAttribute('data-carried-px', String(carried)); else area.removeAttribute('data-carried-px');
      if (!hasRefs && !carried && !area.hasAttribute('data-note-ids')) return 0;
      const ids = hasRefs ? pageFootnoteIds(page) : [];
      if (!ids.length) {
        area.replaceChildren();
        area.removeAttribute('data-note-ids');
        area.removeAttribute('data-note-layout-key');
        area.classList.remove('has-notes', 'footnotes-clipped');
        const content = page.querySelector('.page-content');
        const prior = reserveOf(page);
        const reserve = carried ? continuedReserve(content.clientHeight + prior, carried) : 0;
        setReserve(page, area, reserve);
        return reserve;
      }
      const key = layout.layoutKey(page, ids);
      if (area.getAttribute('data-note-layout-key') !== key || area.getAttribute('data-note-ids') !== ids.join('|')) {
        const caret = area.contains(doc.activeElement) ? noteCaret() : null;
        // Measured in the type the notes are placed in: a fresh page's area still has the sheet's
        // small default, and a body poured above too small a reservation overflows once they are placed.
        styleNoteBox(area, noteTypography());
        area.innerHTML = layout.rowsLayoutHtml(page, ids, assigned.footnote);
        area.setAttribute('data-note-layout-key', key);
        area.setAttribute('data-note-ids', ids.join('|'));
        area.classList.add('has-notes');
        if (caret) restoreNoteCaret(caret.kind, caret.id, caret.offset);
      }
      const content = page.querySelector('.page-content');
      const prior = reserveOf(page);
      const base = content.clientHeight + prior;
      const count = layout.columnCount(page);
      const lanes = count > 1 ? Array.from(area.querySelectorAll('.page-footnote-lane')) : [area];
      const natural = layout.areaNaturalHeight(area, lanes);
      const plan = layout.provisionalReservation(base, natural, prior, count, ids, Number(page.getAttribute('data-page')) || 1);
      const reserve = carried ? continuedReserve(base, natural + carried) : plan.reserve;
      setReserve(page, area, reserve);
      area.classList.toggle('footnotes-clipped', natural > plan.softCap);
      return reserve;
    }

    // ---- placement loop ----

    function flowBottom(content) {
      const top = content.getBoundingClientRect().top;
      const scale = content.offsetHeight ? (content.getBoundingClientRect().height / content.offsetHeight) || 1 : 1;
      let used = 0;
      const visit = (el) => {
        for (const child of el.children) {
          if (child.matches('.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column')) { visit(child); continue; }
          if (child.getAttribute('data-anchor') === 'page' || !child.getClientRects().length) continue;
          const mb = parseFloat(win.getComputedStyle(child).marginBottom) || 0;
          for (const r of child.getClientRects()) used = Math.max(used, (r.bottom - top) / scale + mb);
        }
      };
      visit(content);
      return used;
    }

    function footnotePageCapacity(page, continuationOnly) {
      const content = page.querySelector('.page-content');
      const base = content.clientHeight + reserveOf(page);
      const soft = Math.max(16, base - layout.minimumBody(base));
      if (continuationOnly) return soft;
      // A multi-column body fills its columns side by side: the notes get what its lowest column leaves.
      return Math.max(16, Math.min(soft, Math.floor(Math.max(0, base - flowBottom(content)))));
    }

    function laneHeight(area, lane) {
      if (lane === area) return area.scrollHeight;
      return (parseFloat(win.getComputedStyle(area).paddingTop) || 0) + lane.scrollHeight;
    }

    function trialFits(area, lane, item, cut, capacity) {
      const holder = doc.createElement('div');
      holder.innerHTML = footnoteFragmentRowHtml({ id: item.id, start: item.start, end: cut, label: item.label, continuation: item.start > 0 });
      const row = holder.firstElementChild;
      lane.appendChild(row);
      try {
        return laneHeight(area, lane) <= capacity + 1;
      } finally {
        row.remove();
      }
    }

    function footnoteTextCutForArea(area, lane, item, capacity) {
      const end = item.text.length;
      if (item.start >= end) return end;
      if (trialFits(area, lane, item, end, capacity)) return end;
      if (!trialFits(area, lane, item, item.start + 1, capacity)) return item.start;
      let lo = item.start + 1;
      let hi = end - 1;
      while (lo < hi) {
        const mid = Math.ceil((lo + hi) / 2);
        if (trialFits(area, lane, item, mid, capacity)) lo = mid; else hi = mid - 1;
      }
      const moved = wordCut(item.text, item.start, lo);
      const cut = moved !== lo && trialFits(area, lane, item, moved, capacity) ? moved : lo;
      return Math.max(item.start + 1, cut);
    }

    function clearArea(area) {
      area.replaceChildren();
      for (const a of ['data-note-ids', 'data-note-layout-key', 'data-note-lanes', 'data-layout-managed', 'data-reserve-px', 'data-note-own', 'data-carried-px']) area.removeAttribute(a);
      area.classList.remove('has-notes', 'footnotes-clipped');
    }

    function isContinuationPage(page) { return page.getAttribute('data-footnote-continuation-page') === '1'; }

    function pageHasFlow(page) {
      const content = page.querySelector('.page-content');
      return !!content && (!!(content.textContent || '').replace(/\u200b/g, '').trim() ||
        !!content.querySelector('img,table,hr,[data-doc-object-id],.doc-shape,.doc-chart'));
    }

    // Fills one page's footnote area with the pieces carried in and the page's own notes; answers the
    // pieces carried on to the next page.
    function placePageFootnotes(page, area, carryIn, finished) {
      counts.pagesPlaced += 1;
      const own = pageFootnoteIds(page).filter((id) => !finished.has(id) && !carryIn.some((c) => c.id === id));
      const items = own.map((id, i) => {
        const note = noteById('footnote', id);
        return { id, label: assigned.footnote.get(id) || String(i + 1), text: note.text, start: 0, column: layout.anchorColumn(page, id) };
      });
      const queue = carryIn.concat(items);
      const continuationOnly = carryIn.length > 0 || (queue.length > 0 && own.length === 0);
      const capacity = footnotePageCapacity(page, continuationOnly);
      const lanes = layout.areaLanes(area, page);
      const capacities = layout.laneCapacities(page, capacity, continuationOnly);
      const order = layout.columnOrder(page).filter((i) => i < lanes.length);
      let pushed = [];
      let placed = false;
      for (const laneIndex of order) {
        const lane = lanes[laneIndex];
        const mine = queue.filter((it) => Math.min(lanes.length - 1, it.column || 0) === laneIndex && !it.taken);
        mine.forEach((it) => { it.taken = true; });
        const pending = pushed.concat(mine);
        pushed = [];
        for (let k = 0; k < pending.length; k += 1) {
          const it = pending[k];
          // An empty note still gets its row: it is where the student types it.
          const cut = it.text.length ? footnoteTextCutForArea(area, lane, it, capacities[laneIndex] || capacity) : 0;
          if (!it.text.length) {
            const empty = doc.createElement('div');
            empty.innerHTML = footnoteFragmentRowHtml({ id: it.id, start: 0, end: 0, label: it.label, continuation: false });
            lane.appendChild(empty.firstElementChild);
            placed = true;
            finished.add(it.id);
            continue;
          }
          if (cut <= it.start) { pushed = pushed.concat(pending.slice(k)); break; }
          const holder = doc.createElement('div');
          holder.innerHTML = footnoteFragmentRowHtml({ id: it.id, start: it.start, end: cut, label: it.label, continuation: it.start > 0 });
          lane.appendChild(holder.firstElementChild);
          placed = true;
          if (cut < it.text.length) {
            pushed = pushed.concat([Object.assign({}, it, { start: cut })], pending.slice(k + 1));
            break;
          }
          finished.add(it.id);
        }
      }
      const leftover = queue.filter((it) => !it.taken);
      const carry = pushed.concat(leftover).map((it) => Object.assign({}, it, { taken: false, column: order[0] || 0 }));
      layout.rememberBodyLanePlan(page, lanes);
      const natural = layout.areaNaturalHeight(area, lanes);
      const prior = lanes.length > 1 ? reserveOf(page) : 0;
      const reserve = placed ? Math.min(capacity, Math.ceil(Math.max(prior, natural))) : 0;
      setReserve(page, area, reserve);
      const ids = Array.from(area.querySelectorAll('.page-footnote')).map((r) => r.getAttribute('data-note-id'));
      area.setAttribute('data-note-ids', ids.join('|'));
      area.setAttribute('data-note-layout-key', layout.layoutKey(page, own));
      area.setAttribute('data-note-own', own.join('|'));
      area.setAttribute('data-layout-managed', '1');
      area.classList.toggle('has-notes', placed);
      if (!placed && lanes.length === 1) area.replaceChildren();
      return carry;
    }

    function resetArea(page, area) {
      const keep = layout.columnCount(page) > 1 ? reserveOf(page) : 0;
      if (area) clearArea(area);
      page.style.setProperty('--footnote-reserve', keep + 'px');
    }

    // A page placed before that would be placed the same now: its own notes are the ones it holds and the
    // pieces carried into it are the ones it was given (a note that no longer runs into it, or runs in
    // from another offset, has the page placed again).
    function placedAsBefore(page, area, carry, finished) {
      if (area.getAttribute('data-layout-managed') !== '1') return false;
      const own = pageFootnoteIds(page).filter((id) => !finished.has(id));
      if (area.getAttribute('data-note-own') !== own.join('|')) return false;
      const carried = Array.from(area.querySelectorAll('.page-footnote')).filter((row) => !own.includes(row.getAttribute('data-note-id')))
        .map((row) => row.getAttribute('data-note-id') + '@' + row.getAttribute('data-note-start'));
      return carried.join('|') === carry.map((c) => c.id + '@' + c.start).join('|');
    }

    // The placement loop, over every page or from `from` on. Started at a page, it stops at the first
    // later page that would be placed as it is (see placedAsBefore).
    // Answers whether pages were added, or null when a started placement could not go on.
    function layoutFootnoteContinuations(from) {
      const finished = new Set();
      let carry = [];
      let renders = 0;
      let added = false;
      lastPlaced = null;
      const list = pages();
      const whole = !(from && list.includes(from));
      const first = whole ? list[0] : from;
      if (whole) {
        for (const page of list) resetArea(page, page.querySelector('.page-footnotes'));
      } else {
        for (const page of list.slice(0, list.indexOf(first))) {
          for (const ref of page.querySelectorAll('.page-content .doc-note-ref[data-note-kind="footnote"]')) finished.add(ref.getAttribute('data-note-id'));
        }
      }
      // The loop ends: each turn places a page, and at most MAX_PAGE_RENDERINGS pages are added.
      const cap = list.length - list.indexOf(first) + MAX_PAGE_RENDERINGS;
      for (let page = first; page && renders < cap; renders += 1) {
        const area = page.querySelector('.page-footnotes');
        if (!area) { page = page.nextElementSibling; continue; }
        // Pages far from view keep their notes in their snapshot: one is brought back to be compared (a
        // note may no longer run into it), or, when it cannot be, left as it was unless a note runs into it.
        if (!whole && page.hasAttribute('data-virtualized-page')) {
          const back = typeof d.hydratePage === 'function' && d.hydratePage(page) && !page.hasAttribute('data-virtualized-page');
          if (!back && !carry.length) break;
          if (!back) return null;
        }
        if (!whole && page !== first && placedAsBefore(page, area, carry, finished)) break;
        if (!whole) resetArea(page, area);
        carry = placePageFootnotes(page, area, carry, finished);
        lastPlaced = page;
        if (!carry.length) { page = page.nextElementSibling; continue; }
        let next = page.nextElementSibling;
        const section = page.getAttribute('data-section-id') || '';
        if (!next || !next.classList.contains('doc-page') || (next.getAttribute('data-section-id') || '') !== section) {
          next = d.insertPageAfter(page, section);
          next.setAttribute('data-footnote-continuation-page', '1');
          added = true;
        }
        page = next;
      }
      if (added && typeof d.afterPagesAdded === 'function') d.afterPagesAdded();
      return added;
    }

    // ---- endnotes block ----

    function endnoteRowsHtml(ids, labels) {
      return ids.map((id) => {
        const note = noteById('endnote', id);
        if (!note) return '';
        const safe = escapeHtml(id);
        return '<div class="doc-endnote-row" data-endnote-id="' + safe + '"><sup>' + escapeHtml(labels.get(id) || '') + '</sup>' +
          '<span class="doc-note-text" data-note-edit="endnote" data-note-id="' + safe + '" contenteditable="' + editable() + '">' + note.html + '</span></div>';
      }).join('');
    }

    // blocks: the body about to be laid out; its references decide which endnotes the block holds.
    function buildEndnotesBlock(blocks) {
      const list = noteList('endnote');
      const referenced = new Set();
      for (const b of Array.from(blocks || [])) {
        if (!b || b.nodeType !== 1) continue;
        const refs = b.matches('.doc-note-ref[data-note-kind="endnote"]') ? [b] : Array.from(b.querySelectorAll('.doc-note-ref[data-note-kind="endnote"]'));
        for (const r of refs) referenced.add(r.getAttribute('data-note-id'));
      }
      const ids = list.map((r) => r.id).filter((id) => referenced.has(id));
      if (!ids.length) return null;
      const block = doc.createElement('section');
      block.className = 'doc-endnotes';
      block.setAttribute('data-doc-generated', 'endnotes');
      block.setAttribute('data-page-break-before', '1');
      block.setAttribute('contenteditable', 'false');
      const labels = new Map(ids.map((id, i) => [id, assigned.endnote.get(id) || String(i + 1)]));
      block.innerHTML = '<div class="doc-endnote-list">' + endnoteRowsHtml(ids, labels) + '</div>';
      return block;
    }

    function endnoteRefIds(rootEl) {
      const ids = [];
      const refs = rootEl.matches && rootEl.matches('.doc-note-ref[data-note-kind="endnote"]') ? [rootEl] : refsOf('endnote', rootEl);
      for (const r of refs) ids.push(r.getAttribute('data-note-id'));
      return ids;
    }
    function sectionEndnotesBlock(ids, sectionId) {
      const list = noteList('endnote').map((r) => r.id).filter((id) => ids.has(id));
      if (!list.length) return null;
      const block = doc.createElement('section');
      block.className = 'doc-endnotes doc-section-endnotes';
      block.setAttribute('data-doc-generated', 'endnotes');
      block.setAttribute('data-endnote-section', sectionId || '');
      block.setAttribute('contenteditable', 'false');
      const labels = new Map(list.map((id, i) => [id, assigned.endnote.get(id) || String(i + 1)]));
      block.innerHTML = '<div class="doc-endnote-list">' + endnoteRowsHtml(list, labels) + '</div>';
      return block;
    }
    // The body about to be laid out, with its endnotes blocks: one after the last block, or, when the
    // options place them by section, one closing each section that holds references (before its break).
    function placeEndnoteBlocks(blocks) {
      const flow = Array.from(blocks || []);
      // Without endnotes there is nothing to look for in the blocks (a long document has thousands).
      if (!noteList('endnote').length) return flow;
      if (noteOptions('endnote').placement !== 'section') {
        const block = buildEndnotesBlock(flow);
        return block ? flow.concat([block]) : flow;
      }
      const m = d.getModel();
      const out = [];
      let sectionId = m && Array.isArray(m.sections) && m.sections[0] ? m.sections[0].id : '';
      let ids = new Set();
      const close = () => {
        const block = ids.size ? sectionEndnotesBlock(ids, sectionId) : null;
        if (block) out.push(block);
        ids = new Set();
      };
      for (const b of flow) {
        if (b && b.nodeType === 1 && b.matches('hr.section-break')) {
          close();
          sectionId = b.getAttribute('data-section-id') || sectionId;
        } else if (b && b.nodeType === 1) {
          for (const id of endnoteRefIds(b)) ids.add(id);
        }
        out.push(b);
      }
      close();
      return out;
    }

    // ---- rendering ----

    function noteTypography() {
      const t = typeof d.noteTypography === 'function' ? d.noteTypography() || {} : {};
      return { family: t.family || '', size: Math.max(1, Number(t.sizePt) || DEFAULT_NOTE_SIZE_PT) + 'pt',
        lineHeight: t.lineHeightCss || String(Math.max(0.8, Number(t.lineHeight) || DEFAULT_LINE_HEIGHT)) };
    }

    function styleNoteBox(el, t) {
      if (t.family) el.style.fontFamily = t.family; else el.style.removeProperty('font-family');
      el.style.fontSize = t.size;
      el.style.lineHeight = t.lineHeight;
    }

    function applyTypography() {
      const t = noteTypography();
      for (const el of stack.querySelectorAll('.page-footnotes,.doc-endnotes')) styleNoteBox(el, t);
    }

    function removeEmptyContinuationPages() {
      let removed = false;
      for (const page of pages()) {
        if (!isContinuationPage(page) || pageHasFlow(page)) continue;
        if (pages().length <= 1) break;
        page.remove();
        removed = true;
      }
      if (removed && typeof d.renumberPages === 'function') d.renumberPages();
    }

    // The references of each page as laid out, to tell when an edit moved or removed one. Pages emptied
    // while far from view (virtualised) hold nothing and are left out of the comparison.
    function pageSignatures() {
      return pages().map((page) => (page.hasAttribute('data-virtualized-page') ? null
        : Array.from(page.querySelectorAll('.page-content .doc-note-ref')).map((r) => r.getAttribute('data-note-id')).join(',')));
    }

    function referencesMoved() {
      const now = pageSignatures();
      if (!lastSignature || now.length !== lastSignature.length) return true;
      return now.some((sig, i) => sig !== null && lastSignature[i] !== null && sig !== lastSignature[i]);
    }

    // Each whole placement leaves a "talvo-notes-render" measure, so benchmarks can tell its share of a relayout.
    function renderDocumentNotes() {
      const perf = win.performance;
      const t0 = perf && typeof perf.now === 'function' ? perf.now() : 0;
      try { renderDocumentNotesNow(); } finally {
        try { if (perf && typeof perf.measure === 'function') perf.measure(RENDER_MEASURE, { start: t0 }); } catch (_) { /* no user timing */ }
      }
    }

    function renderDocumentNotesNow() {
      const hasAny = refsOf('footnote').length || refsOf('endnote').length || stack.querySelector('.page-footnotes.has-notes,[data-footnote-continuation-page]');
      if (!hasAny) { lastSignature = null; return; }
      noteList('footnote');
      noteList('endnote');
      assigned = { footnote: noteAssignments('footnote'), endnote: noteAssignments('endnote') };
      removeEmptyContinuationPages();
      applyTypography();
      layoutFootnoteContinuations();
      // Numbers by page follow the pages as they are now.
      if (noteOptions('footnote').restart === 'page') assigned.footnote = noteAssignments('footnote');
      // Each block lists the endnotes referenced between the block before it and itself.
      let previous = null;
      for (const block of stack.querySelectorAll('.doc-endnotes')) {
        const ids = [];
        for (const ref of refsOf('endnote')) {
          if (previous && !(previous.compareDocumentPosition(ref) & 4)) continue;
          if (!(ref.compareDocumentPosition(block) & 4)) continue;
          const id = ref.getAttribute('data-note-id');
          if (!ids.includes(id) && noteById('endnote', id)) ids.push(id);
        }
        previous = block;
        const list = block.querySelector('.doc-endnote-list') || block;
        list.innerHTML = endnoteRowsHtml(ids, assigned.endnote);
      }
      applyTypography();
      lastSignature = pageSignatures();
      // The relayout goes on after the notes (overflow settling, virtualisation): its end state is the one
      // later edits are compared with, or the relayout's own moves would start the next one, endlessly.
      const later = typeof win.queueMicrotask === 'function' ? (fn) => win.queueMicrotask(fn) : (fn) => Promise.resolve().then(fn);
      later(() => { if (lastSignature) lastSignature = pageSignatures(); });
    }

    // ---- inserting ----

    function editorOf(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el && el.closest ? el.closest('.doc-note-text[data-note-edit]') : null;
    }

    function insertNote(kind) {
      const k = kind === 'endnote' ? 'endnote' : 'footnote';
      if (d.isProtected()) { d.showToast(tr('documentProtected', 'The document is protected.')); return false; }
      // Text typed just before may still wait for its commit, which can lay the pages out again: it runs
      // first. When that left the remembered caret in replaced nodes, the caret is found again by its
      // place in the text.
      const mark = typeof d.captureSelection === 'function' ? d.captureSelection() : null;
      d.flushPendingHistory();
      d.restoreSelection();
      const onPage = (s) => {
        const r = s && s.rangeCount ? s.getRangeAt(0) : null;
        const n = r ? r.endContainer : null;
        const e = n && (n.nodeType === 1 ? n : n.parentElement);
        return !!(e && e.isConnected && e.closest('.page-content'));
      };
      if (!onPage(doc.getSelection()) && mark && typeof d.restoreLogicalSelection === 'function') d.restoreLogicalSelection(mark);
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return false;
      const range = sel.getRangeAt(0);
      const el = range.endContainer.nodeType === 1 ? range.endContainer : range.endContainer.parentElement;
      if (!el || !el.closest('.page-content') || editorOf(el) || el.closest('[data-doc-generated],.doc-note-ref')) return false;
      const id = k + '-' + String(d.newId('note')).replace(/^note-/, '');
      const ref = doc.createElement('sup');
      ref.className = 'doc-note-ref ' + k + '-ref';
      ref.setAttribute('data-note-kind', k);
      ref.setAttribute('data-note-id', id);
      ref.setAttribute('contenteditable', 'false');
      ref.textContent = '?';
      const caret = doc.createElement('span');
      caret.className = 'doc-note-caret';
      caret.textContent = ZWSP;
      try {
        const at = range.cloneRange();
        at.collapse(false);
        const pair = doc.createDocumentFragment();
        pair.append(ref, caret);
        at.insertNode(pair);
      } catch (err) {
        return false;
      }
      if (!ref.isConnected) return false;
      const after = doc.createRange();
      after.setStart(caret.firstChild, 1);
      after.collapse(true);
      sel.removeAllRanges();
      sel.addRange(after);
      rawList(k).push({ id, html: '', text: '' });
      d.commitInsert(tr('historyNoteInserted', 'Note inserted'));
      restoreNoteCaret(k, id, 0);
      return true;
    }

    // ---- editing in place ----

    function caretOffsetIn(editor) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !editor.contains(sel.anchorNode)) return null;
      const r = doc.createRange();
      r.selectNodeContents(editor);
      r.setEnd(sel.anchorNode, sel.anchorOffset);
      const holder = doc.createElement('div');
      holder.appendChild(r.cloneContents());
      return textOfNode(holder).replace(/\u200b/g, '').length;
    }

    function placeCaret(editor, offset) {
      let left = Math.max(0, offset);
      const walk = (node) => {
        for (const child of Array.from(node.childNodes)) {
          if (child.nodeType === 3) {
            if (left <= child.nodeValue.length) return [child, left];
            left -= child.nodeValue.length;
          } else if (child.nodeType === 1 && child.tagName === 'BR') {
            if (left === 0) return [node, Array.from(node.childNodes).indexOf(child)];
            left -= 1;
          } else if (child.nodeType === 1) {
            const found = walk(child);
            if (found) return found;
          }
        }
        return null;
      };
      const spot = walk(editor) || [editor, editor.childNodes.length];
      const r = doc.createRange();
      r.setStart(spot[0], spot[1]);
      r.collapse(true);
      const sel = doc.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
    }

    // Puts the caret at a note's global text offset, in the piece that holds it.
    function restoreNoteCaret(kind, id, offset) {
      const editors = Array.from(stack.querySelectorAll('.doc-note-text[data-note-edit="' + kind + '"][data-note-id="' + cssId(id) + '"]'));
      if (!editors.length) return false;
      let editor = editors[0];
      let local = offset;
      if (kind === 'footnote') {
        for (const e of editors) {
          const s = Number(e.getAttribute('data-note-start')) || 0;
          const en = Number(e.getAttribute('data-note-end')) || 0;
          if (offset >= s && offset <= en) { editor = e; local = offset - s; break; }
          if (offset > en) { editor = e; local = en - s; }
        }
      }
      try { editor.focus({ preventScroll: true }); } catch (err) { editor.focus(); }
      placeCaret(editor, local);
      if (typeof editor.scrollIntoView === 'function') editor.scrollIntoView({ block: 'nearest' });
      return true;
    }

    function updateTitles(kind, id) {
      const note = noteById(kind, id);
      for (const ref of stack.querySelectorAll('.doc-note-ref[data-note-id="' + cssId(id) + '"]')) ref.setAttribute('title', note ? note.text : '');
    }

    // The note editor holding the caret: its kind, id and the caret's offset in the whole note.
    function noteCaret() {
      const sel = doc.getSelection();
      const active = editorOf(sel && sel.rangeCount ? sel.anchorNode : null) || editorOf(doc.activeElement);
      if (!active) return null;
      const local = caretOffsetIn(active);
      return { kind: active.getAttribute('data-note-edit'), id: active.getAttribute('data-note-id'),
        offset: (Number(active.getAttribute('data-note-start')) || 0) + (local === null ? 0 : local) };
    }

    // Lays the pages out again keeping the caret where it is: in a note (by its offset in the note,
    // whichever piece holds it then) or in the body. A relayout already running is waited for.
    function relayoutKeepingCaret(attempt) {
      counts.wholeRelayouts += 1;
      const caret = noteCaret();
      const result = d.relayout({ keepSelection: !caret });
      if (result === null) {
        if ((attempt || 0) < RELAYOUT_RETRIES) retryTimer = win.setTimeout(() => { retryTimer = null; relayoutKeepingCaret((attempt || 0) + 1); }, NOTE_RELAYOUT_MS);
        return;
      }
      if (caret) restoreNoteCaret(caret.kind, caret.id, caret.offset);
    }

    // A footnote typed into on its page usually still fits there: in the room its area had, or in what
    // the body leaves below its last line. Then only that page's reservation changes and nothing else
    // needs laying out. Answers false whenever the whole placement is needed: the note or one beside it
    // runs over a page, the lanes of a multi-column page, or the note outgrows the room the body leaves.
    function settleFootnoteOnItsPage(caret) {
      if (!caret || caret.kind !== 'footnote') return false;
      const editors = stack.querySelectorAll('.doc-note-text[data-note-edit="footnote"][data-note-id="' + cssId(caret.id) + '"]');
      const record = noteById('footnote', caret.id);
      if (editors.length !== 1 || !record) return false;
      const editor = editors[0];
      if ((Number(editor.getAttribute('data-note-start')) || 0) !== 0 || Number(editor.getAttribute('data-note-end')) !== record.text.length) return false;
      const page = editor.closest('.doc-page');
      const area = editor.closest('.page-footnotes');
      const content = page && page.querySelector('.page-content');
      if (!content || !area || isContinuationPage(page) || area.getAttribute('data-note-lanes') === '1' || area.querySelector('.note-continuation')) return false;
      const next = page.nextElementSibling;
      if (next && next.querySelector('.page-footnote.note-continuation')) return false;
      if (area.getAttribute('data-layout-managed') !== '1') return false;
      const before = reserveOf(page);
      const capacity = footnotePageCapacity(page, false);
      const natural = area.scrollHeight;
      if (natural > capacity + 1) return growIntoBody(page, area, content, natural, before);
      setReserve(page, area, Math.min(capacity, Math.ceil(natural)));
      const overflows = typeof d.pageOverflows === 'function' ? d.pageOverflows(content) : content.scrollHeight > content.clientHeight + 1;
      if (overflows) { setReserve(page, area, before); return false; }
      // A shorter note frees room under the body: the next page's first lines come up into it, while the
      // caret stays in the note (references pulled along bring their notes through the body check).
      if (natural < before - 1 && typeof d.pullBody === 'function') d.pullBody(content);
      return true;
    }

    // The note outgrew the room under the body: the page reserves what the note needs (as while pouring)
    // and its body hands its last lines on to the following pages; references carried along have their
    // notes placed again from their page on. A note longer than the page allows takes the whole placement.
    function growIntoBody(page, area, content, natural, before) {
      if (typeof d.balanceBody !== 'function') return false;
      const base = content.clientHeight + before;
      if (natural > Math.max(MIN_RESERVE, Math.floor(base * SOFT_CAP_RATIO))) return false;
      setReserve(page, area, Math.ceil(natural));
      if (d.balanceBody(content)) return true;
      // Nothing moved: either the body fits after all, or it cannot hand lines on (breaks, unequal columns).
      const overflows = typeof d.pageOverflows === 'function' ? d.pageOverflows(content) : content.scrollHeight > content.clientHeight + 1;
      if (!overflows) return true;
      setReserve(page, area, before);
      return false;
    }

    function scheduleRelayout() {
      if (relayoutTimer) win.clearTimeout(relayoutTimer);
      relayoutTimer = win.setTimeout(() => {
        relayoutTimer = null;
        if (settleFootnoteOnItsPage(noteCaret())) return;
        relayoutKeepingCaret(0);
      }, NOTE_RELAYOUT_MS);
    }

    function handleNoteEditorInput(editor) {
      if (!editor) return false;
      const kind = editor.getAttribute('data-note-edit') === 'endnote' ? 'endnote' : 'footnote';
      const id = editor.getAttribute('data-note-id');
      const record = noteById(kind, id);
      if (!record) return false;
      const local = caretOffsetIn(editor);
      editor.querySelectorAll('[data-talvo-typing]').forEach((m) => m.removeAttribute('data-talvo-typing'));
      const raw = editor.innerHTML.replace(/\u200b/g, '');
      // An editor emptied by deleting holds the browser's lone placeholder br: that is no line break.
      const clean = /^\s*<br\s*\/?>\s*$/i.test(raw) ? '' : sanitizeNoteHtml(raw, doc);
      if (kind === 'footnote' && editor.hasAttribute('data-note-start')) {
        const start = Number(editor.getAttribute('data-note-start')) || 0;
        const end = Number(editor.getAttribute('data-note-end')) || 0;
        const range = replaceNoteHtmlRange(record, start, end, clean, doc);
        editor.setAttribute('data-note-end', String(range.end));
        const row = editor.closest('.page-footnote');
        if (row) row.setAttribute('data-note-end', String(range.end));
        // Later pieces of the same note shift with the edit.
        const shift = range.end - end;
        for (const other of stack.querySelectorAll('.doc-note-text[data-note-edit="footnote"][data-note-id="' + cssId(id) + '"]')) {
          const s = Number(other.getAttribute('data-note-start')) || 0;
          if (other === editor || s < end) continue;
          other.setAttribute('data-note-start', String(s + shift));
          other.setAttribute('data-note-end', String((Number(other.getAttribute('data-note-end')) || 0) + shift));
        }
      } else {
        record.html = clean;
        record.text = notePlainTextFromHtml(clean, doc);
        for (const other of stack.querySelectorAll('.doc-note-text[data-note-edit="' + kind + '"][data-note-id="' + cssId(id) + '"]')) {
          if (other !== editor) other.innerHTML = clean;
        }
      }
      if (clean !== raw) {
        editor.innerHTML = clean;
        placeCaret(editor, local === null ? 0 : local);
      }
      updateTitles(kind, id);
      scheduleRelayout();
      d.onNoteEdited(tr('historyNoteEdited', 'Note edited'));
      return true;
    }

    // A footnote's pieces joined in order, an endnote from its first editor.
    function syncRenderedNoteToModel(kind, id) {
      const record = noteById(kind, id);
      if (!record) return false;
      const editors = Array.from(stack.querySelectorAll('.doc-note-text[data-note-edit="' + kind + '"][data-note-id="' + cssId(id) + '"]'));
      if (!editors.length) return false;
      if (kind === 'footnote') editors.sort((a, b) => (Number(a.getAttribute('data-note-start')) || 0) - (Number(b.getAttribute('data-note-start')) || 0));
      const html = kind === 'footnote' ? editors.map((e) => e.innerHTML).join('') : editors[0].innerHTML;
      record.html = sanitizeNoteHtml(html.replace(/\u200b/g, ''), doc);
      record.text = notePlainTextFromHtml(record.html, doc);
      return true;
    }

    // Rewrites the markup of every note record with `fn` (html -> html), sanitised; answers how many changed.
    function mapNoteHtml(fn) {
      let changed = 0;
      for (const kind of KINDS) {
        for (const record of noteList(kind)) {
          const next = sanitizeNoteHtml(fn(record.html), doc);
          if (next === record.html) continue;
          record.html = next;
          record.text = notePlainTextFromHtml(next, doc);
          changed += 1;
        }
      }
      return changed;
    }

    function syncAllRenderedNotesToModel() {
      const seen = new Set();
      for (const e of stack.querySelectorAll('.doc-note-text[data-note-edit]')) {
        const key = e.getAttribute('data-note-edit') + ':' + e.getAttribute('data-note-id');
        if (seen.has(key)) continue;
        seen.add(key);
        syncRenderedNoteToModel(e.getAttribute('data-note-edit'), e.getAttribute('data-note-id'));
      }
    }

    // What the placement rule needs to know of a page: the note pieces it holds and its own references.
    function pageNoteSummary(page) {
      if (!page) return null;
      if (page.hasAttribute('data-virtualized-page') && !(typeof d.hydratePage === 'function' && d.hydratePage(page) && !page.hasAttribute('data-virtualized-page'))) {
        return { virtualized: true, rows: [], refs: [] };
      }
      const rows = Array.from(page.querySelectorAll('.page-footnotes .page-footnote'))
        .map((row) => ({ id: row.getAttribute('data-note-id'), end: Number(row.getAttribute('data-note-end')) || 0 }));
      return { virtualized: false, rows, refs: pageFootnoteIds(page) };
    }

    function noteLength(id) {
      const note = noteById('footnote', id);
      return note ? note.text.length : 0;
    }

    // The page to place the notes again from after an edit: the first page whose references differ from
    // the last placement, or the page before it where a note running over the seam begins. Null when the
    // whole placement is needed: numbers restarting per page, several columns (lanes can ask for the
    // columns to be generated again), or a page it would start from out of reach.
    function firstMovedPage() {
      const now = pageSignatures();
      if (!lastSignature) return refuse('unplaced');
      if (noteOptions('footnote').restart === 'page') return refuse('per-page numbers');
      // Text handed on past the last page adds one: the pages before it are compared.
      const common = Math.min(now.length, lastSignature.length);
      let index = now.slice(0, common).findIndex((sig, i) => sig !== null && lastSignature[i] !== null && sig !== lastSignature[i]);
      if (index < 0) {
        if (now.length === lastSignature.length || !common) return refuse('no changed page');
        index = common - 1;
      }
      const list = pages();
      const start = notePlacementStart((i) => pageNoteSummary(list[i]), index, noteLength);
      if (start < 0) return refuse('start out of reach');
      for (let i = start; i <= index; i += 1) if (layout.columnCount(list[i]) > 1) return refuse('columns');
      return list[start];
    }

    // Places the notes again from the first page an edit changed, keeping the caret; answers false when
    // the whole document must be laid out instead (a page body no longer fits above its notes).
    function placeFromMovedPage() {
      const page = firstMovedPage();
      if (!page) return false;
      counts.partialPlacements += 1;
      const caret = noteCaret();
      assigned.footnote = noteAssignments('footnote');
      const from = pages().indexOf(page);
      const complete = layoutFootnoteContinuations(page) !== null;
      applyTypography();
      if (caret) restoreNoteCaret(caret.kind, caret.id, caret.offset);
      if (!complete) { refuse('incomplete'); return false; }
      if (pages().some((p) => isContinuationPage(p) && !pageHasFlow(p) && !p.querySelector('.page-footnote'))) { refuse('empty continuation page'); return false; }
      const list = pages();
      const to = lastPlaced && list.includes(lastPlaced) ? list.indexOf(lastPlaced) : list.length - 1;
      const over = list.slice(from, to + 1).find((p) => {
        const content = p.querySelector('.page-content');
        if (!content || p.hasAttribute('data-virtualized-page')) return false;
        return typeof d.pageOverflows === 'function' ? d.pageOverflows(content) : content.scrollHeight > content.clientHeight + 1;
      });
      lastSignature = pageSignatures();
      if (!over) return true;
      // Notes that now take more room than the body left them (a reference carried onto a page under a
      // note continued there): the body hands its last lines on, and the references carried along have
      // their notes placed by the check its moves start. A few rounds at most, then the whole relayout.
      if (settleRounds >= MAX_SETTLE_ROUNDS || typeof d.balanceBody !== 'function') { refuse('overflow after placing'); return false; }
      settleRounds += 1;
      if (d.balanceBody(over.querySelector('.page-content'))) return true;
      refuse('overflow after placing');
      return false;
    }

    // Body edits that remove, add or move a reference across pages place the notes again from the first
    // page they changed, or lay the pages out again when that is not enough.
    function checkBodyReferences() {
      if (bodyTimer) win.clearTimeout(bodyTimer);
      bodyTimer = win.setTimeout(() => {
        bodyTimer = null;
        // A relayout still placing pages (in slices) renders the notes itself when it ends.
        if (typeof d.isReflowing === 'function' && d.isReflowing()) { checkBodyReferences(); return; }
        if (!referencesMoved()) return;
        if (!placeFromMovedPage()) relayoutKeepingCaret(0);
      }, BODY_CHECK_MS);
    }

    // The reference next to a collapsed caret in the body (skipping its zero-width caret holder), or the
    // reference the caret stands in.
    function adjacentRef(backward) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed || !sel.anchorNode) return null;
      const node = sel.anchorNode;
      const off = sel.anchorOffset;
      const el = node.nodeType === 1 ? node : node.parentElement;
      if (!el || !el.closest('.page-content')) return null;
      const inside = el.closest('.doc-note-ref');
      if (inside) return inside;
      const step = (n) => (backward ? n.previousSibling : n.nextSibling);
      const skippable = (n) => !!n && ((n.nodeType === 3 && !n.nodeValue.replace(/\u200b/g, '')) ||
        (n.nodeType === 1 && n.classList.contains('doc-note-caret')));
      let cur;
      if (node.nodeType === 3) {
        const side = backward ? node.nodeValue.slice(0, off) : node.nodeValue.slice(off);
        if (side.replace(/\u200b/g, '')) return null;
        cur = node.parentElement && node.parentElement.classList.contains('doc-note-caret') ? node.parentElement : node;
        cur = step(cur);
      } else {
        cur = backward ? node.childNodes[off - 1] : node.childNodes[off];
      }
      while (skippable(cur)) cur = step(cur);
      return cur && cur.nodeType === 1 && cur.matches('.doc-note-ref') ? cur : null;
    }

    // Backspace after a reference or Delete before it removes the reference with its caret holder in one
    // press, as the student sees it: one character. The record stays (undo brings the reference back).
    function deleteReferenceKey(event) {
      if (event.key !== 'Backspace' && event.key !== 'Delete') return false;
      if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey || d.isProtected()) return false;
      const ref = adjacentRef(event.key === 'Backspace');
      if (!ref) return false;
      const content = ref.closest('.page-content');
      const parent = ref.parentNode;
      const next = ref.nextSibling;
      if (next && next.nodeType === 1 && next.classList.contains('doc-note-caret')) next.remove();
      const index = Array.from(parent.childNodes).indexOf(ref);
      ref.remove();
      if (!parent.childNodes.length && parent.nodeType === 1) parent.appendChild(doc.createElement('br'));
      const r = doc.createRange();
      r.setStart(parent, Math.min(index, parent.childNodes.length));
      r.collapse(true);
      const sel = doc.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
      event.preventDefault();
      event.stopPropagation();
      if (typeof d.onBodyEdited === 'function') d.onBodyEdited(content);
      checkBodyReferences();
      return true;
    }

    function noteEditorActive() {
      const sel = doc.getSelection();
      return !!(editorOf(doc.activeElement) || (sel && sel.rangeCount && editorOf(sel.anchorNode)));
    }

    // Events inside note editors are handled here and go no further: the body's own editing rules
    // (pages, blocks, live balancing) do not apply to a note.
    function bind() {
      stack.addEventListener('beforeinput', (e) => {
        const editor = editorOf(e.target);
        if (!editor) return;
        e.stopPropagation();
        if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') { e.preventDefault(); return; }
        // While changes are tracked, typing and deleting here are recorded as marks.
        if (typeof d.trackedBeforeInput === 'function' && d.trackedBeforeInput(e, editor)) return;
        if (e.inputType === 'insertParagraph') {
          e.preventDefault();
          doc.execCommand('insertLineBreak');
        }
      }, true);
      stack.addEventListener('input', (e) => {
        const editor = editorOf(e.target);
        if (editor) {
          e.stopPropagation();
          handleNoteEditorInput(editor);
          return;
        }
        settleRounds = 0;
        if (lastSignature) checkBodyReferences();
      }, true);
      stack.addEventListener('keydown', (e) => {
        if (!editorOf(e.target)) { deleteReferenceKey(e); return; }
        e.stopPropagation();
        if (typeof d.documentKeydown === 'function') d.documentKeydown(e);
      }, true);
      // Cuts, pastes, deletions and live balancing move or remove references without an input event:
      // any change of the page stack's structure has the references checked again.
      if (win.MutationObserver) {
        new win.MutationObserver(() => {
          if (lastSignature) checkBodyReferences();
        }).observe(stack, { childList: true, subtree: true });
      }
      stack.addEventListener('click', (e) => {
        // A link in a note follows the editor's rule for every link (never navigates the page; Ctrl+click
        // opens it through the host): that handler sees this click too, so opening here would open twice.
        const link = e.target && e.target.closest ? e.target.closest('.doc-note-text a[href]') : null;
        if (link) { e.preventDefault(); return; }
        const ref = e.target && e.target.closest ? e.target.closest('.doc-note-ref[data-note-id]') : null;
        if (!ref || !ref.closest('.page-content')) return;
        const kind = ref.getAttribute('data-note-kind') === 'endnote' ? 'endnote' : 'footnote';
        const note = noteById(kind, ref.getAttribute('data-note-id'));
        if (!note) return;
        e.preventDefault();
        restoreNoteCaret(kind, note.id, note.text.length);
      });
    }

    // ---- the options dialog ----

    const FIELDS = { footnote: ['footnoteNumberFormat', 'footnoteStartAt', 'footnoteRestart'], endnote: ['endnoteNumberFormat', 'endnoteStartAt', 'endnoteRestart', 'endnotePlacement'] };

    function openNoteOptions() {
      for (const kind of KINDS) {
        const o = noteOptions(kind);
        const [f, s, r, p] = FIELDS[kind].map((id) => doc.getElementById(id));
        if (f) f.value = o.numberFormat;
        if (s) s.value = String(o.startAt);
        if (r) r.value = o.restart;
        if (p) p.value = o.placement;
      }
      return true;
    }

    function applyNoteOptions() {
      if (d.isProtected()) { d.showToast(tr('documentProtected', 'The document is protected.')); return false; }
      const m = d.getModel();
      const refs = m.references && typeof m.references === 'object' ? m.references : {};
      const next = Object.assign({}, refs);
      for (const kind of KINDS) {
        const [f, s, r, p] = FIELDS[kind].map((id) => doc.getElementById(id));
        next[kind === 'endnote' ? 'endnotes' : 'footnotes'] = normalizeNoteOptions({ numberFormat: f && f.value, startAt: s && s.value, restart: r && r.value,
          placement: p && p.value }, kind);
      }
      d.flushPendingHistory();
      m.references = next;
      d.relayout({ keepSelection: true });
      d.commitModelChange(tr('historyNoteOptionsChanged', 'Note options changed'));
      return true;
    }

    bind();

    return Object.freeze({
      VERSION: NOTES_VERSION, noteList, noteById, noteOptions, noteAssignments, insertNote, buildEndnotesBlock, placeEndnoteBlocks, renderDocumentNotes,
      layoutFootnoteContinuations, syncPageFootnoteReservation, footnoteFragmentRowHtml, pageFootnoteRowsHtml,
      handleNoteEditorInput, syncRenderedNoteToModel, syncAllRenderedNotesToModel, mapNoteHtml, restoreNoteCaret, noteEditorActive,
      openNoteOptions, applyNoteOptions, footnotePageCapacity,
      // A note relayout or a reference check still waiting: the pages are not yet at rest.
      pending: () => !!(relayoutTimer || bodyTimer || retryTimer),
      layoutCounts: () => JSON.parse(JSON.stringify(counts)),
      noteHtmlSlice: (html, s, e) => noteHtmlSlice(html, s, e, doc)
    });
  }

  root.TalvoDocumentNoteLayoutController = Object.freeze({
    VERSION, createNoteLayoutController, resetFlowHints, generatedEqualFlowHint, bodyLanePlan, reservationPlan, minimumBody,
    createNotesController, sanitizeNoteHtml, noteHtmlFromText, notePlainTextFromHtml, noteHtmlSlice, replaceNoteHtmlRange,
    normalizeNoteRecord, normalizeNoteOptions, formatNoteNumber, assignNoteLabels, wordCut, handsNoteOn, notePlacementStart
  });
})(typeof window !== 'undefined' ? window : globalThis);
