/* Paragraph settings, lists and tab stops: the Paragraph dialog, the line spacing presets, bulleted and
   numbered lists (presets, custom bullets, indent and outdent, restart and continue numbering) and the Tab
   Stops dialog. Every change goes through the editor's commit path; nothing here drops a block's text or
   writes typed input as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const PX_PER_MM = 96 / 25.4;
  const TEXT_BLOCK = 'p,h1,h2,h3,h4,h5,h6,blockquote,li';
  const LIST_SOURCE = 'p,h1,h2,h3,h4,h5,h6,blockquote,ol,ul';
  const INDENT_STEP_MM = 6.35;
  // The Layout tab's fields: field name -> the block's margin it sets, and the largest value taken.
  const PARAGRAPH_METRICS = Object.freeze({ indentLeft: 'margin-left', indentRight: 'margin-right', spacingBefore: 'margin-top', spacingAfter: 'margin-bottom' });
  const PARAGRAPH_METRIC_MAX_MM = 100;
  const BORDER_PADDING_MM = 1.2;
  const BORDER_PROPERTIES = ['border', 'border-top', 'border-right', 'border-bottom', 'border-left', 'border-width', 'border-style', 'border-color',
    'border-image', 'padding', 'padding-top', 'padding-right', 'padding-bottom', 'padding-left'];
  const DEFAULT_RATIO = 1.45;
  const MULTIPLE_RANGE = [0.5, 10];
  const POINT_RANGE = [1, 200];
  const CUSTOM_BULLET_MAX = 8;
  const DEFAULT_BULLET = '•';
  const TAB_POS_MAX_MM = 200;
  const TAB_MATCH_MM = 0.05;
  const TAB_INTERVAL = { min: 2, max: 50, fallback: 12.7 };
  const TAB_ALIGNS = ['left', 'center', 'right', 'decimal'];
  const TAB_LEADERS = ['dot', 'hyphen', 'underscore', 'heavy', 'middleDot'];
  const UL_STYLES = ['disc', 'circle', 'square', 'dash', 'custom'];
  const OL_STYLES = ['decimal', 'lower-alpha', 'upper-alpha', 'lower-roman', 'upper-roman', 'multilevel'];
  // Attributes a paragraph hands to the list item it becomes.
  const CARRIED_ATTRIBUTES = ['data-doc-style', 'data-keep-with-next', 'data-keep-lines', 'data-page-break-before', 'data-widow-orphan',
    'data-widows', 'data-orphans', 'data-line-spacing-mode', 'data-line-spacing-at', 'data-tab-stops', 'data-default-tab-interval'];
  const FLAGS = [['keepWithNext', 'data-keep-with-next'], ['keepLines', 'data-keep-lines'], ['pageBreakBefore', 'data-page-break-before']];
  const MSG_NO_PARAGRAPH = ['placeCursorInParagraph', 'Place the cursor in a paragraph first.'];

  const round = (n, step) => Math.round(n / step) * step;
  const round1 = (n) => Math.round(n * 10) / 10;
  const round2 = (n) => Math.round(n * 100) / 100;
  const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));
  const num = (v) => { const n = parseFloat(v); return Number.isFinite(n) ? n : NaN; };
  function isEl(n) { return !!n && n.nodeType === 1; }

  // ---- line spacing ----

  function ratioMode(ratio) {
    return ({ 1: 'single', 1.15: '1.15', 1.5: '1.5', 2: 'double' })[ratio] || 'multiple';
  }

  // (element, computed {lineHeight, fontSize} in px, optional) -> { mode, value }
  function lineSpacingState(el, computed) {
    const mode = el.getAttribute('data-line-spacing-mode');
    if (mode) {
      const v = num(el.getAttribute('data-line-spacing-at'));
      return { mode, value: Number.isFinite(v) ? v : 1 };
    }
    const inline = String(el.style.lineHeight || '').trim();
    const m = /^([\d.]+)(px|pt|%)?$/.exec(inline);
    if (m && (m[2] === 'px' || m[2] === 'pt')) {
      const pt = m[2] === 'px' ? Number(m[1]) * 0.75 : Number(m[1]);
      return { mode: 'exactly', value: round1(pt) };
    }
    let ratio;
    if (m) ratio = m[2] === '%' ? Number(m[1]) / 100 : Number(m[1]);
    else if (computed && computed.lineHeight > 0 && computed.fontSize > 0) ratio = computed.lineHeight / computed.fontSize;
    else ratio = DEFAULT_RATIO;
    ratio = round2(ratio);
    const named = ratioMode(ratio);
    return { mode: named, value: ratio };
  }

  // Writes the mode, its value and the CSS line height; the stored value stays as given.
  function applyLineSpacing(el, mode, value) {
    const v = num(value);
    let css;
    switch (mode) {
      case 'single': css = '1'; break;
      case '1.15': css = '1.15'; break;
      case '1.5': css = '1.5'; break;
      case 'double': css = '2'; break;
      case 'multiple': css = String(clamp(Number.isFinite(v) ? v : 1, MULTIPLE_RANGE[0], MULTIPLE_RANGE[1])); break;
      case 'at-least':
      case 'exactly': css = clamp(Number.isFinite(v) ? v : 12, POINT_RANGE[0], POINT_RANGE[1]) + 'pt'; break;
      default: return false;
    }
    el.setAttribute('data-line-spacing-mode', mode);
    const stored = Number.isFinite(v) ? v : ({ single: 1, '1.15': 1.15, '1.5': 1.5, double: 2, multiple: 1 })[mode] || 12;
    el.setAttribute('data-line-spacing-at', String(stored));
    el.style.setProperty('line-height', css);
    return true;
  }

  // A preset of the line spacing menu: 1, 1.15, 1.5, 2 (1 when not a number).
  function presetMode(value) {
    const v = num(value);
    const ratio = Number.isFinite(v) && v > 0 ? v : 1;
    return { mode: ratioMode(ratio), value: ratio };
  }

  // ---- paragraph values ----

  function hexColor(css) {
    const m = /rgba?\(\s*(\d+)[ ,]+(\d+)[ ,]+(\d+)(?:[ ,/]+([\d.]+))?/.exec(String(css || ''));
    if (!m || (m[4] !== undefined && Number(m[4]) === 0)) return /^#[0-9a-f]{6}$/i.test(css) ? css.toLowerCase() : '';
    return '#' + [m[1], m[2], m[3]].map((x) => Number(x).toString(16).padStart(2, '0')).join('');
  }
  const mmOf = (px) => Math.max(0, round1((num(px) || 0) / PX_PER_MM));

  // (element, computed style) -> the dialog's values, from what the page computes.
  function readParagraphValues(el, cs) {
    const c = cs || {};
    let align = String(c.textAlign || el.style.textAlign || 'left');
    if (align === 'start') align = 'left';
    if (align === 'end') align = 'right';
    if (!['left', 'center', 'right', 'justify'].includes(align)) align = 'left';
    const indentMm = (num(c.textIndent) || 0) / PX_PER_MM;
    const special = indentMm > 0.05 ? 'first-line' : indentMm < -0.05 ? 'hanging' : 'none';
    const fontSize = num(c.fontSize);
    const lineHeight = num(c.lineHeight);
    const spacing = lineSpacingState(el, { lineHeight: Number.isFinite(lineHeight) ? lineHeight : 0, fontSize: Number.isFinite(fontSize) ? fontSize : 0 });
    const borderStyle = String(c.borderTopStyle || 'none');
    const borderWidth = borderStyle !== 'none' ? Math.max(0.5, num(c.borderTopWidth) || 0) : 0;
    return {
      align,
      indentLeft: mmOf(c.marginLeft), indentRight: mmOf(c.marginRight),
      spacingBefore: mmOf(c.marginTop), spacingAfter: mmOf(c.marginBottom),
      special, by: round1(Math.abs(indentMm)),
      lineMode: spacing.mode, lineAt: spacing.value,
      keepWithNext: el.getAttribute('data-keep-with-next') === '1',
      keepLines: el.getAttribute('data-keep-lines') === '1',
      pageBreakBefore: el.getAttribute('data-page-break-before') === '1',
      widowOrphan: el.getAttribute('data-widow-orphan') !== '0',
      shading: hexColor(c.backgroundColor) || '#ffffff',
      borderColor: (borderWidth && hexColor(c.borderTopColor)) || '#2563eb',
      borderWidth,
      borderStyle: ['solid', 'dashed', 'dotted'].includes(borderStyle) ? borderStyle : 'solid'
    };
  }

  function applyParagraphValues(el, v) {
    const s = el.style;
    s.setProperty('text-align', v.align || 'left');
    s.setProperty('margin-left', Math.max(0, v.indentLeft || 0) + 'mm');
    s.setProperty('margin-right', Math.max(0, v.indentRight || 0) + 'mm');
    s.setProperty('margin-top', Math.max(0, v.spacingBefore || 0) + 'mm');
    s.setProperty('margin-bottom', Math.max(0, v.spacingAfter || 0) + 'mm');
    const by = Math.max(0, v.by || 0);
    if (v.special === 'first-line') s.setProperty('text-indent', by + 'mm');
    else if (v.special === 'hanging') s.setProperty('text-indent', -by + 'mm');
    else s.removeProperty('text-indent');
    applyLineSpacing(el, v.lineMode, v.lineAt);
    for (const [key, attr] of FLAGS) el.setAttribute(attr, v[key] ? '1' : '0');
    el.setAttribute('data-widow-orphan', v.widowOrphan ? '1' : '0');
    if (!v.shading || String(v.shading).toLowerCase() === '#ffffff') s.removeProperty('background-color');
    else s.setProperty('background-color', v.shading);
    if (v.borderWidth > 0) {
      s.setProperty('border', v.borderWidth + 'px ' + (v.borderStyle || 'solid') + ' ' + (v.borderColor || '#2563eb'));
      s.setProperty('padding', BORDER_PADDING_MM + 'mm');
    } else {
      for (const name of BORDER_PROPERTIES) s.removeProperty(name);
    }
    return el;
  }

  // ---- lists ----

  function graphemes(text) {
    const s = String(text == null ? '' : text);
    if (typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function') {
      return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(s), (g) => g.segment);
    }
    return Array.from(s);
  }
  // The first user-perceived character of the trimmed text, never half an emoji; "•" when empty.
  function normalizeCustomBullet(text) {
    return graphemes(String(text == null ? '' : text).trim())[0] || DEFAULT_BULLET;
  }
  function cutBullet(text) {
    const g = graphemes(String(text == null ? '' : text).trim()).slice(0, CUSTOM_BULLET_MAX).join('');
    return g || DEFAULT_BULLET;
  }

  function listStyleType(tag, style) {
    if (tag === 'ul') return style === 'dash' || style === 'custom' ? 'none' : (['disc', 'circle', 'square'].includes(style) ? style : 'disc');
    if (style === 'multilevel') return 'none';
    return OL_STYLES.includes(style) ? style : 'decimal';
  }
  function normalizeListStyle(tag, style) {
    const allowed = tag === 'ul' ? UL_STYLES : OL_STYLES;
    return allowed.includes(style) ? style : allowed[0];
  }
  function directItems(list) { return Array.from(list.children).filter((c) => c.tagName === 'LI'); }

  function applyListAppearance(list, style, bullet) {
    const tag = list.tagName.toLowerCase();
    const s = normalizeListStyle(tag, style);
    list.setAttribute('data-list-style', s);
    list.style.setProperty('list-style-type', listStyleType(tag, s));
    list.classList.toggle('doc-multilevel-list', tag === 'ol' && s === 'multilevel');
    list.classList.toggle('doc-dash-list', tag === 'ul' && s === 'dash');
    list.classList.toggle('doc-custom-bullet-list', tag === 'ul' && s === 'custom');
    if (tag === 'ul' && s === 'custom') {
      const mark = cutBullet(bullet || list.getAttribute('data-custom-bullet') || DEFAULT_BULLET);
      list.setAttribute('data-custom-bullet', mark);
      for (const li of directItems(list)) li.setAttribute('data-custom-bullet', mark);
    } else {
      list.removeAttribute('data-custom-bullet');
      for (const li of directItems(list)) li.removeAttribute('data-custom-bullet');
    }
    return list;
  }

  function blankIfEmpty(el) {
    if (!String(el.textContent || '').replace(/[\u200b\s]/g, '') && !el.querySelector('img,table,.doc-shape,.doc-formula,.doc-chart,br')) el.innerHTML = '<br>';
    return el;
  }

  // A list of the other kind becomes the requested kind, keeping its attributes and items.
  function retagList(list, tag) {
    if (list.tagName.toLowerCase() === tag) return list;
    const out = list.ownerDocument.createElement(tag);
    for (const a of Array.from(list.attributes)) out.setAttribute(a.name, a.value);
    if (tag === 'ul') { out.removeAttribute('start'); out.removeAttribute('data-numbering-restart'); }
    while (list.firstChild) out.appendChild(list.firstChild);
    return out;
  }

  // Selected blocks -> one new list; offsets tell where each source starts inside the list's text.
  function listFromBlocks(blocks, tag, doc, newId) {
    const list = doc.createElement(tag);
    list.setAttribute('data-doc-block-id', newId('block'));
    const map = [];
    for (const b of blocks) {
      if (/^(OL|UL)$/.test(b.tagName)) {
        const first = directItems(list).length;
        for (const li of directItems(b)) list.appendChild(li);
        map.push({ id: b.getAttribute('data-doc-block-id'), list: true, first });
        continue;
      }
      const li = doc.createElement('li');
      const style = b.getAttribute('style');
      if (style) li.setAttribute('style', style);
      for (const name of CARRIED_ATTRIBUTES) if (b.hasAttribute(name)) li.setAttribute(name, b.getAttribute(name));
      while (b.firstChild) li.appendChild(b.firstChild);
      blankIfEmpty(li);
      map.push({ id: b.getAttribute('data-doc-block-id'), list: false, item: directItems(list).length });
      list.appendChild(li);
    }
    return { list, map };
  }

  // The caret's list -> paragraphs: every item, nested ones too, in reading order, so no text is lost.
  // Each paragraph records the item path it came from.
  function paragraphsFromList(list, doc, newId) {
    const out = [];
    const walk = (scope, prefix) => {
      directItems(scope).forEach((li, i) => {
        const p = doc.createElement('p');
        p.setAttribute('data-doc-block-id', newId('block'));
        const style = li.getAttribute('style');
        if (style) p.setAttribute('style', style);
        for (const name of CARRIED_ATTRIBUTES) if (li.hasAttribute(name)) p.setAttribute(name, li.getAttribute(name));
        const nested = [];
        for (const n of Array.from(li.childNodes)) {
          if (isEl(n) && /^(OL|UL)$/.test(n.tagName)) nested.push(n); else p.appendChild(n);
        }
        out.push({ p: blankIfEmpty(p), path: prefix.concat(i) });
        for (const n of nested) walk(n, prefix.concat(i));
      });
    };
    walk(list, []);
    if (!out.length) {
      const p = doc.createElement('p');
      p.setAttribute('data-doc-block-id', newId('block'));
      p.innerHTML = '<br>';
      out.push({ p, path: [] });
    }
    const paragraphs = out.map((x) => x.p);
    paragraphs.paths = out.map((x) => x.path.join('.'));
    return paragraphs;
  }

  function itemAtPath(list, path) {
    let scope = list;
    let item = null;
    for (let i = 0; i < path.length; i += 1) {
      item = directItems(scope)[path[i]];
      if (!item) return null;
      if (i < path.length - 1) {
        scope = Array.from(item.children).find((c) => /^(OL|UL)$/.test(c.tagName));
        if (!scope) return null;
      }
    }
    return item;
  }
  function pathOf(list, item) {
    const path = [];
    for (let li = item; li && list.contains(li); li = li.parentElement ? li.parentElement.closest('li') : null) {
      path.unshift(directItems(li.parentElement).indexOf(li));
      if (li.parentElement === list) break;
    }
    return path;
  }

  // +1: into a nested list inside the previous item; -1: out to right after the parent item.
  // Returns false when the item cannot move.
  function moveListItem(item, direction) {
    const list = item.parentElement;
    if (!list || !/^(OL|UL)$/.test(list.tagName)) return false;
    const doc = item.ownerDocument;
    if (direction > 0) {
      const prev = item.previousElementSibling;
      if (!prev || prev.tagName !== 'LI') return false;
      let nested = Array.from(prev.children).reverse().find((c) => c.tagName === list.tagName);
      if (!nested) {
        nested = doc.createElement(list.tagName.toLowerCase());
        const style = list.getAttribute('data-list-style');
        if (style) applyListAppearance(nested, style, list.getAttribute('data-custom-bullet'));
        prev.appendChild(nested);
      }
      nested.appendChild(item);
      // Items nested under the moved one stay with it.
      if (list.getAttribute('data-custom-bullet')) item.setAttribute('data-custom-bullet', nested.getAttribute('data-custom-bullet') || list.getAttribute('data-custom-bullet'));
      return true;
    }
    const parentItem = list.parentElement && list.parentElement.closest('li');
    if (!parentItem || !parentItem.contains(list)) return false;
    const tail = directItems(list).slice(directItems(list).indexOf(item) + 1);
    if (tail.length) {
      const sub = list.cloneNode(false);
      tail.forEach((t) => sub.appendChild(t));
      item.appendChild(sub);
    }
    parentItem.after(item);
    if (!directItems(list).length) list.remove();
    return true;
  }

  // Continue numbering: start after the nearest numbered list before this one.
  function continueStart(previous) {
    if (!previous) return null;
    const start = parseInt(previous.getAttribute('start'), 10);
    return (Number.isFinite(start) ? start : 1) + directItems(previous).length;
  }

  // ---- tab stops ----

  function tabStopsOf(block) {
    let raw;
    try { raw = JSON.parse(block.getAttribute('data-tab-stops') || '[]'); } catch (err) { return []; }
    if (!Array.isArray(raw)) return [];
    return raw.filter((s) => s && Number.isFinite(Number(s.pos))).map((s) => {
      const stop = { pos: Math.max(0, Number(s.pos)), align: TAB_ALIGNS.includes(s.align) ? s.align : 'left' };
      if (TAB_LEADERS.includes(s.leader)) stop.leader = s.leader;
      return stop;
    }).sort((a, b) => a.pos - b.pos);
  }
  function tabIntervalOf(block) {
    const v = num(block.getAttribute('data-default-tab-interval'));
    if (!Number.isFinite(v) || v < TAB_INTERVAL.min) return TAB_INTERVAL.fallback;
    return Math.min(TAB_INTERVAL.max, v);
  }
  function setTabStop(stops, pos, align) {
    const p = round1(clamp(Number.isFinite(num(pos)) ? num(pos) : 0, 0, TAB_POS_MAX_MM));
    const a = TAB_ALIGNS.includes(align) ? align : 'left';
    const out = stops.filter((s) => Math.abs(s.pos - p) > TAB_MATCH_MM);
    const old = stops.find((s) => Math.abs(s.pos - p) <= TAB_MATCH_MM);
    const stop = { pos: p, align: a };
    if (old && old.leader) stop.leader = old.leader;
    out.push(stop);
    return out.sort((x, y) => x.pos - y.pos);
  }
  function writeTabStops(block, stops, interval) {
    const clean = stops.map((s) => Object.assign({ pos: round1(Math.max(0, s.pos)), align: TAB_ALIGNS.includes(s.align) ? s.align : 'left' },
      TAB_LEADERS.includes(s.leader) ? { leader: s.leader } : {})).sort((a, b) => a.pos - b.pos);
    if (clean.length) block.setAttribute('data-tab-stops', JSON.stringify(clean)); else block.removeAttribute('data-tab-stops');
    const v = num(interval);
    block.setAttribute('data-default-tab-interval', String(Number.isFinite(v) && v > 0 ? clamp(v, TAB_INTERVAL.min, TAB_INTERVAL.max) : TAB_INTERVAL.fallback));
    return block;
  }

  // ---- the controller ----

  function createParagraphController(deps) {
    const d = deps || {};
    const needed = ['document', 'tr', 'showToast', 'isDocumentProtected', 'captureSelection', 'restoreSelection', 'caretBlock',
      'canonicalBlocks', 'layoutBlocks', 'mutateSelectedBlocks', 'showDialog', 'hideDialog', 'newId'];
    if (needed.some((k) => !d[k])) throw new Error('TalvoDocumentParagraphController: missing dependencies');
    const doc = d.document;
    const win = doc.defaultView || root;
    const tr = d.tr;
    const $ = (id) => doc.getElementById(id);
    const historyList = () => tr('historyListChanged', 'List changed');
    const historyParagraph = () => tr('historyParagraphSettingsChanged', 'Paragraph settings changed');
    let paragraphTarget = null;
    let tabs = null;

    function refuseProtected() {
      if (!d.isDocumentProtected()) return false;
      d.showToast(tr('documentProtected', 'The document is protected.'));
      return true;
    }

    // The caret's canonical block and, inside a list, the item path.
    function caretContext(list) {
      const bm = d.captureSelection();
      if (!bm || !bm.anchor) return null;
      const blocks = list || d.canonicalBlocks();
      const index = blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === bm.anchor.blockId);
      if (index < 0) return null;
      const block = blocks[index];
      const path = Array.isArray(bm.anchor.listItemPath) ? bm.anchor.listItemPath : null;
      const item = path && /^(OL|UL)$/.test(block.tagName) ? itemAtPath(block, path) : null;
      return { bm, blocks, index, block, item, path };
    }
    function selectedRange(ctx) {
      const f = ctx.blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === (ctx.bm.focus || ctx.bm.anchor).blockId);
      const j = f < 0 ? ctx.index : f;
      return [Math.min(ctx.index, j), Math.max(ctx.index, j)];
    }

    // ---- list presets ----

    function applyListPreset(tag, style, bullet) {
      if (refuseProtected()) return false;
      const ctx = caretContext();
      if (!ctx) return false;
      const kind = tag === 'ol' ? 'ol' : 'ul';
      if (/^(OL|UL)$/.test(ctx.block.tagName)) {
        const list = retagList(ctx.block, kind);
        applyListAppearance(list, style, bullet);
        // Its nested levels follow, so the whole list reads as one kind.
        for (const nested of Array.from(list.querySelectorAll('ol,ul'))) {
          const same = retagList(nested, kind);
          if (same !== nested) nested.replaceWith(same);
          applyListAppearance(same, style, bullet);
        }
        ctx.blocks[ctx.index] = list;
        d.layoutBlocks(ctx.blocks, ctx.bm, historyList());
        return true;
      }
      const [i, j] = selectedRange(ctx);
      const chosen = ctx.blocks.slice(i, j + 1).filter((b) => b.matches(LIST_SOURCE));
      if (!chosen.length) return false;
      const { list, map } = listFromBlocks(chosen, kind, doc, d.newId);
      applyListAppearance(list, style, bullet);
      const out = [];
      for (const b of ctx.blocks) {
        if (!chosen.includes(b)) out.push(b);
        else if (b === chosen[0]) out.push(list);
      }
      const id = list.getAttribute('data-doc-block-id');
      const moved = (p) => {
        const hit = map.find((m) => m.id === p.blockId);
        if (!hit) return p;
        if (hit.list) return { blockId: id, offset: 0, listItemPath: [hit.first + ((p.listItemPath && p.listItemPath[0]) || 0)].concat((p.listItemPath || []).slice(1)), itemOffset: p.itemOffset || 0 };
        return { blockId: id, offset: p.offset, listItemPath: [hit.item], itemOffset: p.offset };
      };
      const bm = { anchor: moved(ctx.bm.anchor), focus: moved(ctx.bm.focus || ctx.bm.anchor), collapsed: ctx.bm.collapsed };
      d.layoutBlocks(out, bm, historyList());
      return true;
    }

    // Toggle from a shortcut: in a list of that kind the list goes away, else the default preset.
    function toggleList(tag) {
      const ctx = caretContext();
      if (ctx && ctx.block.tagName.toLowerCase() === tag) return unwrapListAtSelection();
      return applyListPreset(tag, tag === 'ol' ? 'decimal' : 'disc');
    }

    function unwrapListAtSelection() {
      if (refuseProtected()) return false;
      const ctx = caretContext();
      if (!ctx || !/^(OL|UL)$/.test(ctx.block.tagName)) return false;
      const paragraphs = paragraphsFromList(ctx.block, doc, d.newId);
      ctx.blocks.splice(ctx.index, 1, ...paragraphs);
      const paths = paragraphs.paths || [];
      const moved = (p) => {
        if (p.blockId !== ctx.block.getAttribute('data-doc-block-id')) return p;
        const at = paths.indexOf((p.listItemPath || []).join('.'));
        const target = paragraphs[Math.max(0, at)];
        return { blockId: target.getAttribute('data-doc-block-id'), offset: at >= 0 ? (p.itemOffset || 0) : 0 };
      };
      d.layoutBlocks(ctx.blocks, { anchor: moved(ctx.bm.anchor), focus: moved(ctx.bm.focus || ctx.bm.anchor), collapsed: ctx.bm.collapsed }, historyList());
      return true;
    }

    function openCustomBulletDialog() {
      const form = typeof d.quickForm === 'function' ? d.quickForm() : null;
      if (refuseProtected() || !form) return false;
      const bm = d.captureSelection();
      form.open({
        title: tr('customBullet', 'Define New Bullet…'),
        fields: [{ name: 'bullet', label: tr('bulletCharacter', 'Bullet character'), value: '★', required: true }]
      }, (values) => {
        if (bm) d.restoreSelection(bm);
        applyCustomBullet(values && values.bullet);
      });
      return true;
    }
    function applyCustomBullet(text) { return applyListPreset('ul', 'custom', normalizeCustomBullet(text)); }

    // Tab and the indent buttons: a list item moves a level; elsewhere (or when it cannot move) the
    // paragraph's left indent changes by one step, never below 0.
    function adjustListIndent(direction) {
      if (refuseProtected()) return false;
      const ctx = caretContext();
      if (!ctx || !ctx.item) return false;
      const item = ctx.item;
      if (!moveListItem(item, direction)) return false;
      const path = pathOf(ctx.block, item);
      const move = (p) => (p.blockId === ctx.bm.anchor.blockId && p.listItemPath && p.listItemPath.join() === ctx.path.join()
        ? Object.assign({}, p, { listItemPath: path }) : p);
      d.layoutBlocks(ctx.blocks, { anchor: move(ctx.bm.anchor), focus: move(ctx.bm.focus || ctx.bm.anchor), collapsed: ctx.bm.collapsed }, historyList());
      return true;
    }
    function adjustIndent(direction) {
      if (adjustListIndent(direction)) return true;
      if (refuseProtected()) return false;
      return d.mutateSelectedBlocks((block) => {
        const targets = block.matches(TEXT_BLOCK) ? [block] : [];
        if (/^(OL|UL)$/.test(block.tagName)) targets.push(block);
        for (const t of targets) {
          const raw = t.style.marginLeft;
          const mm = /mm$/.test(raw) ? num(raw) : (num(raw) || 0) / PX_PER_MM;
          const next = Math.max(0, round2((Number.isFinite(mm) ? mm : 0) + direction * INDENT_STEP_MM));
          if (next > 0) t.style.setProperty('margin-left', next + 'mm'); else t.style.removeProperty('margin-left');
          if (!t.getAttribute('style')) t.removeAttribute('style');
        }
        return block;
      }, tr('historyParagraphChanged', 'Paragraph changed'));
    }

    function restartNumbering() {
      if (refuseProtected()) return false;
      const ctx = caretContext();
      if (!ctx) return false;
      if (d.headingNumbering && d.headingNumbering(ctx.block, true)) { d.layoutBlocks(ctx.blocks, ctx.bm, historyList()); return true; }
      if (ctx.block.tagName !== 'OL') return false;
      ctx.block.setAttribute('start', '1');
      ctx.block.setAttribute('data-numbering-restart', '1');
      d.layoutBlocks(ctx.blocks, ctx.bm, historyList());
      return true;
    }
    function continueNumbering() {
      if (refuseProtected()) return false;
      const ctx = caretContext();
      if (!ctx) return false;
      if (d.headingNumbering && d.headingNumbering(ctx.block, false)) { d.layoutBlocks(ctx.blocks, ctx.bm, historyList()); return true; }
      if (ctx.block.tagName !== 'OL') return false;
      const previous = ctx.blocks.slice(0, ctx.index).reverse().find((b) => b.tagName === 'OL');
      const start = continueStart(previous);
      if (start === null) ctx.block.removeAttribute('start'); else ctx.block.setAttribute('start', String(start));
      ctx.block.setAttribute('data-numbering-restart', '0');
      d.layoutBlocks(ctx.blocks, ctx.bm, historyList());
      return true;
    }

    // ---- line spacing presets ----

    function setLineSpacing(value) {
      if (refuseProtected()) return false;
      const { mode, value: v } = presetMode(value);
      return d.mutateSelectedBlocks((block) => {
        const targets = block.matches(TEXT_BLOCK) ? [block] : Array.from(block.querySelectorAll(TEXT_BLOCK));
        targets.forEach((t) => applyLineSpacing(t, mode, v));
        return block;
      }, tr('historyParagraphChanged', 'Paragraph changed'));
    }

    // ---- paragraph dialog ----

    function field(id) { return $(id); }
    function syncParagraphFields() {
      const special = field('paragraphSpecialIndent');
      const by = field('paragraphSpecialBy');
      if (special && by) by.disabled = special.value === 'none';
      const mode = field('paragraphLineSpacing');
      const at = field('paragraphLineAt');
      const caption = doc.querySelector('#paragraphLineAtLabel > span');
      if (!mode || !at) return;
      const m = mode.value;
      at.disabled = !['at-least', 'exactly', 'multiple'].includes(m);
      if (m === 'multiple') { at.min = '0.5'; at.max = '10'; at.step = '0.05'; }
      else { at.min = '1'; at.max = '200'; at.step = '0.1'; }
      if (caption) {
        caption.textContent = m === 'multiple' ? tr('multiplier', 'Multiplier') : (m === 'at-least' || m === 'exactly') ? tr('atPoints', 'At (pt)') : tr('at', 'At');
      }
    }

    function openParagraphDialog() {
      d.restoreSelection();
      const block = d.caretBlock();
      if (!block || !block.matches(TEXT_BLOCK)) { d.showToast(tr(MSG_NO_PARAGRAPH[0], MSG_NO_PARAGRAPH[1])); return false; }
      paragraphTarget = { bookmark: d.captureSelection(), listItem: block.tagName === 'LI' };
      const v = readParagraphValues(block, win.getComputedStyle(block));
      const set = (id, value) => { const el = field(id); if (!el) return; if (el.type === 'checkbox') el.checked = !!value; else el.value = String(value); };
      set('paragraphAlignment', v.align);
      set('paragraphIndentLeft', v.indentLeft);
      set('paragraphIndentRight', v.indentRight);
      set('paragraphSpecialIndent', v.special);
      set('paragraphSpecialBy', v.by);
      set('paragraphSpacingBefore', v.spacingBefore);
      set('paragraphSpacingAfter', v.spacingAfter);
      set('paragraphLineSpacing', v.lineMode);
      set('paragraphLineAt', v.lineAt);
      set('paragraphShadingColor', v.shading);
      set('paragraphBorderColor', v.borderColor);
      set('paragraphBorderWidth', v.borderWidth);
      set('paragraphBorderStyle', v.borderStyle);
      set('paragraphKeepWithNext', v.keepWithNext);
      set('paragraphKeepLines', v.keepLines);
      set('paragraphPageBreakBefore', v.pageBreakBefore);
      set('paragraphWidowOrphan', v.widowOrphan);
      syncParagraphFields();
      d.showDialog('paragraphDialog', '#paragraphAlignment');
      return true;
    }

    function dialogValues() {
      const n = (id, min, empty) => { const el = field(id); const v = num(el && el.value); return Number.isFinite(v) ? Math.max(min, v) : empty; };
      const val = (id) => { const el = field(id); return el ? el.value : ''; };
      const on = (id) => { const el = field(id); return !!(el && el.checked); };
      return {
        align: val('paragraphAlignment') || 'left',
        indentLeft: n('paragraphIndentLeft', 0, 0), indentRight: n('paragraphIndentRight', 0, 0),
        spacingBefore: n('paragraphSpacingBefore', 0, 0), spacingAfter: n('paragraphSpacingAfter', 0, 0),
        special: val('paragraphSpecialIndent') || 'none', by: n('paragraphSpecialBy', 0, 0),
        lineMode: val('paragraphLineSpacing') || 'single', lineAt: n('paragraphLineAt', 0.5, 1),
        keepWithNext: on('paragraphKeepWithNext'), keepLines: on('paragraphKeepLines'),
        pageBreakBefore: on('paragraphPageBreakBefore'), widowOrphan: on('paragraphWidowOrphan'),
        shading: val('paragraphShadingColor') || '#ffffff', borderColor: val('paragraphBorderColor') || '#2563eb',
        borderWidth: n('paragraphBorderWidth', 0, 0), borderStyle: val('paragraphBorderStyle') || 'solid'
      };
    }

    function applyParagraphDialog() {
      const target = paragraphTarget;
      paragraphTarget = null;
      d.hideDialog('paragraphDialog');
      if (!target || refuseProtected()) return true;
      const values = dialogValues();
      if (target.listItem && target.bookmark) {
        d.restoreSelection(target.bookmark);
        const ctx = caretContext();
        if (ctx && ctx.item) {
          applyParagraphValues(ctx.item, values);
          d.layoutBlocks(ctx.blocks, ctx.bm, historyParagraph());
          return true;
        }
      }
      d.mutateSelectedBlocks((block) => {
        const targets = block.matches(TEXT_BLOCK) ? [block] : Array.from(block.querySelectorAll(TEXT_BLOCK));
        targets.forEach((t) => applyParagraphValues(t, values));
        return block;
      }, historyParagraph(), target.bookmark ? { bookmark: target.bookmark } : null, { forceFullReflow: true });
      return true;
    }
    function cancelParagraphDialog() { paragraphTarget = null; d.hideDialog('paragraphDialog'); }

    // ---- the Layout tab's indent and spacing fields ----

    // The caret paragraph's left and right indent and spacing before and after, in mm, for the fields.
    function paragraphFieldValues() {
      const block = d.caretBlock();
      if (!block || !block.matches(TEXT_BLOCK)) return null;
      const v = readParagraphValues(block, win.getComputedStyle(block));
      return { indentLeft: v.indentLeft, indentRight: v.indentRight, spacingBefore: v.spacingBefore, spacingAfter: v.spacingAfter };
    }
    // One metric for the selected paragraphs (a list item on its own), one undo step. A value that is
    // not a number counts as 0; nothing goes below 0.
    function applyParagraphMetric(name, value, bookmark) {
      const prop = PARAGRAPH_METRICS[name];
      if (!prop || refuseProtected()) return false;
      const n = num(value);
      const mm = Math.min(PARAGRAPH_METRIC_MAX_MM, Math.max(0, Number.isFinite(n) ? round1(n) : 0));
      const set = (t) => t.style.setProperty(prop, mm + 'mm');
      if (bookmark) d.restoreSelection(bookmark);
      const ctx = caretContext();
      if (ctx && ctx.item) {
        set(ctx.item);
        d.layoutBlocks(ctx.blocks, ctx.bm, tr('historyParagraphChanged', 'Paragraph changed'));
        return true;
      }
      return d.mutateSelectedBlocks((block) => {
        const targets = block.matches(TEXT_BLOCK) ? [block] : Array.from(block.querySelectorAll(TEXT_BLOCK));
        targets.forEach(set);
        return block;
      }, tr('historyParagraphChanged', 'Paragraph changed'), bookmark ? { bookmark } : null, { forceFullReflow: true });
    }

    // ---- tab stops dialog ----

    const ALIGN_KEYS = { left: ['left', 'Left'], center: ['center', 'Centre'], right: ['right', 'Right'], decimal: ['decimal', 'Decimal'] };
    function renderTabList() {
      const box = field('tabStopsList');
      if (!box || !tabs) return;
      box.textContent = '';
      tabs.stops.forEach((s, i) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'tab-stop-entry' + (i === tabs.selected ? ' selected' : '');
        b.setAttribute('data-tab-stop-index', String(i));
        b.setAttribute('aria-pressed', i === tabs.selected ? 'true' : 'false');
        const [key, fallback] = ALIGN_KEYS[s.align] || ALIGN_KEYS.left;
        b.textContent = s.pos.toFixed(1) + ' ' + tr('mmDot', 'mm · ') + tr(key, fallback);
        box.appendChild(b);
      });
    }
    function openTabStopsDialog() {
      d.restoreSelection();
      const block = d.tabTarget ? d.tabTarget() : d.caretBlock();
      if (!block || !block.matches(TEXT_BLOCK)) { d.showToast(tr(MSG_NO_PARAGRAPH[0], MSG_NO_PARAGRAPH[1])); return false; }
      const ctx = caretContext();
      tabs = { bookmark: ctx ? ctx.bm : d.captureSelection(), stops: tabStopsOf(block), selected: -1 };
      field('tabStopPosition').value = '12.7';
      field('tabStopAlignment').value = 'left';
      field('defaultTabInterval').value = String(tabIntervalOf(block));
      renderTabList();
      d.showDialog('tabStopsDialog', '#tabStopPosition');
      return true;
    }
    function selectWorkingTabStop(index) {
      if (!tabs) return;
      const i = Number(index);
      const s = tabs.stops[i];
      if (!s) return;
      tabs.selected = i;
      field('tabStopPosition').value = String(s.pos);
      field('tabStopAlignment').value = s.align;
      renderTabList();
    }
    function setWorkingTabStop() {
      if (!tabs) return;
      const pos = num(field('tabStopPosition').value);
      tabs.stops = setTabStop(tabs.stops, Number.isFinite(pos) ? pos : 0, field('tabStopAlignment').value);
      tabs.selected = -1;
      renderTabList();
    }
    function clearWorkingTabStop() {
      if (!tabs || tabs.selected < 0) return;
      tabs.stops.splice(tabs.selected, 1);
      tabs.selected = -1;
      renderTabList();
    }
    function clearAllWorkingTabStops() {
      if (!tabs) return;
      tabs.stops = [];
      tabs.selected = -1;
      renderTabList();
    }
    function applyTabStopsDialog() {
      const t = tabs;
      tabs = null;
      d.hideDialog('tabStopsDialog');
      if (!t || refuseProtected()) return true;
      if (t.bookmark) d.restoreSelection(t.bookmark);
      const ctx = caretContext();
      if (!ctx) return true;
      const target = ctx.item || (ctx.block.matches(TEXT_BLOCK) ? ctx.block : null);
      if (!target) return true;
      writeTabStops(target, t.stops, field('defaultTabInterval').value);
      d.layoutBlocks(ctx.blocks, ctx.bm, tr('historyTabStopsChanged', 'Tab stops changed'));
      if (typeof d.redrawRulers === 'function') d.redrawRulers();
      return true;
    }
    function cancelTabStopsDialog() { tabs = null; d.hideDialog('tabStopsDialog'); }

    // The list kind and style at the caret, for marking the gallery item in use.
    function currentListStyle() {
      const block = d.caretBlock();
      const li = block && block.closest('li');
      const list = li && li.parentElement;
      if (!list || !/^(OL|UL)$/.test(list.tagName)) return null;
      const tag = list.tagName.toLowerCase();
      let style = list.getAttribute('data-list-style') || list.style.listStyleType;
      if (!(tag === 'ul' ? UL_STYLES : OL_STYLES).includes(style)) style = tag === 'ul' ? 'disc' : 'decimal';
      return { tag, style };
    }

    return Object.freeze({
      applyListPreset, toggleList, unwrapListAtSelection, openCustomBulletDialog, applyCustomBullet,
      adjustListIndent, adjustIndent, restartNumbering, continueNumbering, setLineSpacing, currentListStyle,
      openParagraphDialog, applyParagraphDialog, cancelParagraphDialog, syncParagraphFields, paragraphFieldValues, applyParagraphMetric,
      openTabStopsDialog, selectWorkingTabStop, setWorkingTabStop, clearWorkingTabStop, clearAllWorkingTabStops,
      applyTabStopsDialog, cancelTabStopsDialog
    });
  }

  root.TalvoDocumentParagraphController = Object.freeze({
    VERSION,
    INDENT_STEP_MM,
    lineSpacingState,
    applyLineSpacing,
    presetMode,
    readParagraphValues,
    applyParagraphValues,
    normalizeCustomBullet,
    cutBullet,
    listStyleType,
    applyListAppearance,
    retagList,
    listFromBlocks,
    paragraphsFromList,
    moveListItem,
    continueStart,
    tabStopsOf,
    tabIntervalOf,
    setTabStop,
    writeTabStops,
    createParagraphController
  });
})(typeof window !== 'undefined' ? window : globalThis);
