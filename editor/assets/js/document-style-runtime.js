/* Paragraph and character styles and heading numbering: pure functions over a style table (resolution
   with inheritance, CSS values, heading labels counted from the block list) and the style controller the
   editor wires to the ribbon tiles, the shortcuts and the numbering dialog. It never edits text: a style
   only changes a block's tag, attributes and inline formatting, and style names are shown as text only. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MIN_FONT_PT = 6;
  const MAX_FONT_PT = 240;
  const MIN_LINE_HEIGHT = 0.8;
  const LEVELS = 9;
  const FORMAT_MAX = 80;
  const LINKED_STYLE_MAX = 120;
  const START_MAX = 999;
  const PT_TO_PX = 96 / 72;
  const NUMBER_STYLES = ['decimal', 'lower-alpha', 'upper-alpha', 'lower-roman', 'upper-roman'];
  const BLOCK_TAGS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE']);
  const NUMBERED_TAGS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'LI']);
  const TILE_STYLES = ['normal', 'title', 'heading1', 'heading2', 'heading3'];
  const INHERITABLE = Object.freeze(['fontFamily', 'fontFamilyLatin', 'fontFamilyAsian', 'fontFamilyComplex', 'fontSize', 'fontSizeAsian',
    'fontSizeComplex', 'hyphenate', 'hyphenationRemain', 'hyphenationPush', 'letterKerning', 'langAsian', 'countryAsian', 'langComplex',
    'countryComplex', 'fontWeight', 'fontStyle', 'textDecoration', 'color', 'backgroundColor', 'fontVariant', 'textTransform',
    'letterSpacing', 'alignment', 'spaceBefore', 'spaceAfter', 'lineHeight', 'lineHeightRule', 'lineHeightUnit', 'lineHeightPercent',
    'marginLeft', 'marginRight', 'textIndent', 'keepNext', 'keepLines', 'pageBreakBefore', 'widowOrphan', 'widows', 'orphans',
    'lineBreak', 'textAutospace', 'punctuationWrap', 'writingMode', 'writingModeAutomatic', 'hyphenationKeep', 'hyphenationLadderCount',
    'fontIndependentLineSpacing', 'lineHeightAtLeast', 'tabStops', 'borderCss', 'listNumberingId', 'listLevel', 'hidden']);
  const INHERITABLE_SET = new Set(INHERITABLE);
  const IDENTITY = ['type', 'displayName', 'tag', 'basedOn', 'nextStyle', 'linkedStyle', 'outlineLevel', 'numberingLevel', 'autoUpdate'];
  const TRANSLATED_NAMES = { caption: 'styleCaption', emphasis: 'styleEmphasis', strong: 'styleStrong', subtle: 'styleSubtle', normal: 'styleNormal', title: 'styleTitle' };

  const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const has = (o, k) => isObject(o) && Object.prototype.hasOwnProperty.call(o, k);
  const deepCopy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const asText = (v) => (v === undefined || v === null ? '' : (typeof v === 'object' ? JSON.stringify(v) : String(v)));
  function clampInt(v, lo, hi, fallback) {
    const n = Math.floor(Number(v));
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
  }
  function defaults() { return root.TalvoDocumentDefaultStyles || {}; }

  // ---- style records ----

  function cloneDefaultStyles() {
    const out = {};
    for (const [id, entry] of Object.entries(defaults())) out[id] = deepCopy(entry);
    return out;
  }

  function defaultOutlineLevel(n) {
    const marks = [];
    for (let k = 1; k <= n; k += 1) marks.push('%' + k);
    return { level: n, numberStyle: 'decimal', numberFormat: marks.join('.'), startAt: 1, restartAfter: n - 1, linkedStyle: n <= 3 ? 'heading' + n : '' };
  }
  function defaultOutlineNumbering() {
    const levels = [];
    for (let n = 1; n <= LEVELS; n += 1) levels.push(defaultOutlineLevel(n));
    return { enabled: false, levels };
  }
  // A stored scheme without restart values keeps counting across headings (how older files behaved).
  function normalizeOutlineNumbering(raw, options) {
    const legacy = !!(options && options.stored);
    const src = isObject(raw) ? raw : {};
    const stored = Array.isArray(src.levels) ? src.levels : [];
    const levels = [];
    for (let n = 1; n <= LEVELS; n += 1) {
      const base = defaultOutlineLevel(n);
      const r = isObject(stored[n - 1]) ? stored[n - 1] : {};
      const format = typeof r.numberFormat === 'string' && r.numberFormat.trim() ? r.numberFormat.slice(0, FORMAT_MAX) : base.numberFormat;
      const restartDefault = legacy && stored.length ? 0 : base.restartAfter;
      levels.push({
        level: n,
        numberStyle: NUMBER_STYLES.includes(r.numberStyle) ? r.numberStyle : 'decimal',
        numberFormat: format,
        startAt: clampInt(r.startAt, 1, START_MAX, 1),
        restartAfter: has(r, 'restartAfter') ? clampInt(r.restartAfter, 0, n - 1, restartDefault) : restartDefault,
        linkedStyle: has(r, 'linkedStyle') ? String(r.linkedStyle || '').slice(0, LINKED_STYLE_MAX) : base.linkedStyle
      });
    }
    return { enabled: src.enabled === true, levels };
  }

  function normalizeStyleDefinition(name, raw, scheme) {
    const table = defaults();
    const base = table[name] || table.normal || {};
    const r = isObject(raw) ? raw : {};
    const type = r.type === 'paragraph' || r.type === 'character' ? r.type : (base.type || 'paragraph');
    let outlineLevel = 0;
    let numberingLevel = 0;
    if (type === 'paragraph') {
      outlineLevel = clampInt(has(r, 'outlineLevel') ? r.outlineLevel : base.outlineLevel, 0, 9, 0);
      if (has(r, 'numberingLevel')) numberingLevel = clampInt(r.numberingLevel, 0, 9, 0);
      else {
        const levels = scheme && Array.isArray(scheme.levels) ? scheme.levels : defaultOutlineNumbering().levels;
        const i = levels.findIndex((l) => l && l.linkedStyle === name);
        numberingLevel = i >= 0 ? i + 1 : 0;
      }
    }
    const out = Object.assign(deepCopy(base), deepCopy(r));
    out.type = type;
    out.outlineLevel = outlineLevel;
    out.numberingLevel = numberingLevel;
    out.autoUpdate = r.autoUpdate === true || (r.autoUpdate === undefined && base.autoUpdate === true);
    out.displayName = typeof r.displayName === 'string' && r.displayName ? r.displayName : (base.displayName || name);
    out.basedOn = has(r, 'basedOn') ? String(r.basedOn || '') : (base.basedOn || '');
    out.nextStyle = has(r, 'nextStyle') && r.nextStyle ? String(r.nextStyle) : (base.nextStyle || (type === 'paragraph' ? 'normal' : ''));
    if (type === 'character') out.nextStyle = has(r, 'nextStyle') ? String(r.nextStyle || '') : '';
    if (Array.isArray(r._explicit)) out._explicit = Array.from(new Set(r._explicit.filter((p) => INHERITABLE_SET.has(p))));
    else out._explicit = null;
    const size = Number(out.fontSize);
    out.fontSize = Number.isFinite(size) ? Math.min(MAX_FONT_PT, Math.max(MIN_FONT_PT, size)) : 12;
    return out;
  }

  function mergedChain(styles, name) {
    const chain = [];
    const seen = new Set();
    for (let id = name; id && has(styles, id) && !seen.has(id); id = styles[id].basedOn) {
      seen.add(id);
      chain.unshift(styles[id]);
    }
    return Object.assign({}, ...chain);
  }

  // Normalises a stored table in place: every default comes back, then every entry's explicit list is
  // derived where it is missing.
  function normalizeAllStyles(table, scheme) {
    const styles = isObject(table) ? table : {};
    const defs = defaults();
    for (const id of Object.keys(defs)) styles[id] = normalizeStyleDefinition(id, Object.assign(deepCopy(defs[id]), isObject(styles[id]) ? styles[id] : {}), scheme);
    for (const id of Object.keys(styles)) {
      if (!isObject(styles[id])) { delete styles[id]; continue; }
      if (!(id in defs)) styles[id] = normalizeStyleDefinition(id, styles[id], scheme);
    }
    for (const id of Object.keys(styles)) {
      const s = styles[id];
      if (Array.isArray(s._explicit)) continue;
      const parent = s.basedOn && has(styles, s.basedOn) && s.basedOn !== id ? mergedChain(styles, s.basedOn) : null;
      s._explicit = INHERITABLE.filter((p) => (parent ? asText(s[p]) !== asText(parent[p]) : has(s, p)));
    }
    return styles;
  }

  // ---- resolution ----

  function resolveDefinition(styles, name, visited) {
    const seen = visited || new Set();
    const table = isObject(styles) ? styles : {};
    const key = has(table, name) ? name : 'normal';
    const entry = table[key];
    if (!entry) return Object.assign({}, defaults().normal || {});
    if (seen.has(key)) return Object.assign({}, entry);
    seen.add(key);
    const own = Array.isArray(entry._explicit) ? entry._explicit : INHERITABLE.filter((p) => has(entry, p));
    if (!entry.basedOn || !has(table, entry.basedOn) || entry.basedOn === key) {
      return Object.assign({}, entry, { _resolvedExplicit: own.slice() });
    }
    if (seen.has(entry.basedOn)) return Object.assign({}, entry, { _resolvedExplicit: own.slice() });
    const parent = resolveDefinition(table, entry.basedOn, seen);
    const out = Object.assign({}, parent);
    for (const k of IDENTITY) out[k] = entry[k];
    if (out.linkedStyle === undefined) out.linkedStyle = '';
    out._explicit = own.slice();
    out._resolvedExplicit = Array.from(new Set([...(parent._resolvedExplicit || []), ...own]));
    for (const p of own) if (has(entry, p)) out[p] = deepCopy(entry[p]);
    return out;
  }

  function styleDependsOn(styles, name, candidate) {
    const seen = new Set();
    for (let id = name; id && !seen.has(id); id = has(styles, id) ? styles[id].basedOn : '') {
      if (id === candidate) return true;
      seen.add(id);
    }
    return false;
  }

  function explicitPropsAgainstParent(styles, name, next, props) {
    const list = Array.isArray(props) ? props : INHERITABLE;
    const parentId = next && next.basedOn;
    if (!parentId || !has(styles, parentId) || parentId === name) return list.slice();
    const parent = resolveDefinition(styles, parentId);
    return list.filter((p) => asText(next[p]) !== asText(parent[p]));
  }

  // ---- CSS values ----

  function cssFontFamily(value) {
    const faces = String(value === undefined || value === null || value === '' ? 'Inter' : value).split(',').map((f) => {
      let face = f.trim();
      if (face.length >= 2 && (face[0] === '"' || face[0] === "'") && face[face.length - 1] === face[0]) face = face.slice(1, -1);
      return face.trim();
    }).filter(Boolean);
    if (!faces.length) return 'Inter';
    return faces.map((f) => (/^[A-Za-z0-9_-]+$/.test(f) ? f : '"' + f.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"')).join(', ');
  }

  const lineCache = new Map();
  function normalLineHeightPx(def) {
    const d = def || {};
    const size = Math.max(0.1, Number(d.fontSize) || 12);
    const fallback = size * PT_TO_PX * 1.15;
    const doc = root.document;
    if (!doc || !doc.body || typeof doc.createElement !== 'function') return fallback;
    const key = [cssFontFamily(d.fontFamily), size, d.fontWeight || '400', d.fontStyle || 'normal'].join('|');
    if (lineCache.has(key)) return lineCache.get(key);
    const probe = doc.createElement('span');
    probe.textContent = 'Hg';
    probe.style.cssText = 'position:absolute;visibility:hidden;left:-9999px;top:0;white-space:nowrap;line-height:normal';
    probe.style.fontFamily = cssFontFamily(d.fontFamily);
    probe.style.fontSize = size + 'pt';
    probe.style.fontWeight = d.fontWeight || '400';
    probe.style.fontStyle = d.fontStyle || 'normal';
    doc.body.appendChild(probe);
    const h = probe.getBoundingClientRect ? probe.getBoundingClientRect().height : 0;
    probe.remove();
    const value = h > 0 ? h : fallback;
    lineCache.set(key, value);
    return value;
  }

  function lineHeightCss(def) {
    const d = def || {};
    if (d.lineHeightUnit === 'normal') return 'normal';
    if (d.lineHeightUnit === 'pt') return Math.max(0.1, Number(d.lineHeight) || 12) + 'pt';
    if (d.lineHeightUnit === 'percent') {
      const pct = Number(d.lineHeightPercent) || (Number(d.lineHeight) || 1.2) * 100;
      return (normalLineHeightPx(d) * Math.max(0.1, pct / 100)).toFixed(2) + 'px';
    }
    return String(Math.max(0.1, Number(d.lineHeight) || 1.45));
  }

  // keepDirect: only fill what the element lacks (its direct formatting stays). A value the element already
  // has is not written again: every layout re-applies styles to every block, and a write that changes
  // nothing still costs the page a style change.
  function writer(el, keepDirect) {
    const preserve = keepDirect === true || el.getAttribute('data-preserve-direct-style') === '1';
    return {
      css(prop, value) {
        const now = el.style.getPropertyValue(prop);
        if (preserve && now) return;
        if (value === null || value === undefined || value === '') { if (now) el.style.removeProperty(prop); }
        else if (now !== String(value)) el.style.setProperty(prop, String(value));
      },
      data(name, value) {
        if (preserve && el.hasAttribute(name)) return;
        if (el.getAttribute(name) !== String(value)) el.setAttribute(name, String(value));
      }
    };
  }
  const defined = (d, k) => d[k] !== undefined && d[k] !== null && d[k] !== '';
  const flag = (v) => (v ? '1' : '0');

  function applyFont(w, el, d) {
    w.css('font-family', cssFontFamily(d.fontFamily));
    const base = Number(el.getAttribute('data-base-font-size'));
    w.css('font-size', Math.max(MIN_FONT_PT, base > 0 ? base : (Number(d.fontSize) || 12)) + 'pt');
    w.css('font-weight', d.fontWeight || '400');
    w.css('font-style', d.fontStyle || 'normal');
    w.css('text-decoration', d.textDecoration || 'none');
    w.css('color', d.color || '#111111');
    if (has(d, 'backgroundColor')) w.css('background-color', d.backgroundColor || 'transparent');
    if (defined(d, 'fontVariant')) w.css('font-variant', d.fontVariant);
    if (defined(d, 'textTransform')) w.css('text-transform', d.textTransform);
    if (defined(d, 'letterSpacing') && Number.isFinite(Number(d.letterSpacing))) w.css('letter-spacing', Number(d.letterSpacing) + 'pt');
  }

  function applyBlock(el, def, keepDirect) {
    if (!el || !el.style) return el;
    const d = def || {};
    const w = writer(el, keepDirect);
    applyFont(w, el, d);
    if (d.hidden === true) w.css('display', 'none');
    if (d.type !== 'character') {
      w.css('text-align', d.alignment || 'left');
      w.css('margin-top', (Number(d.spaceBefore) || 0) + 'pt');
      w.css('margin-bottom', (Number(d.spaceAfter) || 0) + 'pt');
      if (defined(d, 'marginLeft')) w.css('margin-left', Number(d.marginLeft) + 'mm');
      if (defined(d, 'marginRight')) w.css('margin-right', Number(d.marginRight) + 'mm');
      if (defined(d, 'textIndent')) w.css('text-indent', Number(d.textIndent) + 'mm');
    }
    if (d.lineHeightUnit === 'percent') {
      w.data('data-line-height-percent', Number(d.lineHeightPercent) || Math.round((Number(d.lineHeight) || 1.2) * 100));
      w.css('line-height', lineHeightCss(d));
    } else if (d.lineHeightUnit === 'normal') {
      w.css('line-height', 'normal');
    } else {
      const v = Math.max(MIN_LINE_HEIGHT, Number(d.lineHeight) || 1.45);
      w.css('line-height', d.lineHeightUnit === 'pt' ? v + 'pt' : String(v));
    }
    if (defined(d, 'keepNext')) w.data('data-keep-with-next', flag(d.keepNext));
    if (defined(d, 'keepLines')) w.data('data-keep-lines', flag(d.keepLines));
    if (defined(d, 'pageBreakBefore')) w.data('data-page-break-before', flag(d.pageBreakBefore));
    if (defined(d, 'widowOrphan')) w.data('data-widow-orphan', flag(d.widowOrphan));
    for (const k of ['widows', 'orphans']) {
      if (Number(d[k]) >= 1) { w.data('data-' + k, Math.round(Number(d[k]))); w.css(k, Math.round(Number(d[k]))); }
    }
    const dataOnly = { fontFamilyAsian: 'data-font-family-asian', fontFamilyComplex: 'data-font-family-complex', fontSizeAsian: 'data-font-size-asian', fontSizeComplex: 'data-font-size-complex', punctuationWrap: 'data-punctuation-wrap' };
    for (const [k, attr] of Object.entries(dataOnly)) if (defined(d, k)) w.data(attr, d[k]);
    if (typeof d.hyphenate === 'boolean') { w.data('data-hyphenate', String(d.hyphenate)); w.css('hyphens', d.hyphenate ? 'auto' : 'none'); }
    if (typeof d.letterKerning === 'boolean') { w.data('data-letter-kerning', String(d.letterKerning)); w.css('font-kerning', d.letterKerning ? 'normal' : 'none'); }
    if (Number.isFinite(Number(d.hyphenationRemain)) || Number.isFinite(Number(d.hyphenationPush))) {
      const remain = Math.max(1, Number(d.hyphenationRemain) || 2);
      const push = Math.max(1, Number(d.hyphenationPush) || 2);
      w.css('hyphenate-limit-chars', 'auto ' + remain + ' ' + push);
    }
    if (defined(d, 'lineBreak')) { w.data('data-line-break', d.lineBreak); w.css('line-break', d.lineBreak); }
    if (defined(d, 'textAutospace')) {
      w.data('data-text-autospace', d.textAutospace);
      const supported = root.CSS && typeof root.CSS.supports === 'function' && root.CSS.supports('text-autospace', String(d.textAutospace));
      w.css('text-autospace', supported ? d.textAutospace : (d.textAutospace === 'none' ? 'no-autospace' : 'normal'));
    }
    if (defined(d, 'writingMode')) {
      const m = String(d.writingMode);
      w.data('data-writing-mode', m);
      w.css('writing-mode', m === 'tb-rl' || m === 'tb' ? 'vertical-rl' : (m === 'tb-lr' ? 'vertical-lr' : 'horizontal-tb'));
      if (m === 'rl-tb' || m === 'rl') w.css('direction', 'rtl');
    }
    if (Array.isArray(d.tabStops)) w.data('data-tab-stops', JSON.stringify(d.tabStops));
    if (Number(d.defaultTabInterval) > 0) w.data('data-default-tab-interval', Number(d.defaultTabInterval));
    if (isObject(d.borderCss)) {
      for (const side of ['top', 'right', 'bottom', 'left']) {
        const b = d.borderCss[side];
        if (!isObject(b)) continue;
        w.css('border-' + side, (b.style || 'none') + ' ' + (Number(b.width) || 0) + 'pt ' + (b.color || '#000000'));
        if (Number(b.space)) w.css('padding-' + side, Number(b.space) + 'pt');
      }
    }
    return el;
  }

  function applyCharacter(el, def, keepDirect) {
    if (!el || !el.style) return el;
    const d = def || {};
    const w = writer(el, keepDirect);
    applyFont(w, el, d);
    w.css('display', d.hidden === true ? 'none' : '');
    return el;
  }

  // ---- heading numbering ----

  function formatOutlineValue(value, style) {
    const n = Math.max(1, Math.floor(Number(value) || 1));
    if (style === 'lower-alpha' || style === 'upper-alpha') {
      let s = '';
      for (let v = n; v > 0; v = Math.floor((v - 1) / 26)) s = String.fromCharCode(65 + ((v - 1) % 26)) + s;
      return style === 'lower-alpha' ? s.toLowerCase() : s;
    }
    if (style === 'lower-roman' || style === 'upper-roman') {
      const table = [[1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'], [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I']];
      let s = '';
      let v = n;
      for (const [k, r] of table) while (v >= k) { s += r; v -= k; }
      return style === 'lower-roman' ? s.toLowerCase() : s;
    }
    return String(n);
  }

  function outlineLabel(scheme, level, counters) {
    const lv = scheme.levels[level - 1];
    const format = lv.numberFormat || defaultOutlineLevel(level).numberFormat;
    return format.replace(/%([1-9])/g, (m, k) => {
      const i = Number(k);
      if (i > level) return '';
      const l = scheme.levels[i - 1];
      return formatOutlineValue(counters[i - 1] || l.startAt, l.numberStyle);
    });
  }

  // entries: [{id, level, restart, startAt, continuation}] in document order -> Map id -> label.
  function headingNumbers(entries, schemeRaw) {
    const scheme = normalizeOutlineNumbering(schemeRaw);
    const labels = new Map();
    if (!scheme.enabled) return labels;
    const counters = new Array(LEVELS).fill(0);
    for (const e of entries || []) {
      const level = clampInt(e && e.level, 0, LEVELS, 0);
      if (!level || e.continuation || labels.has(e.id)) continue;
      for (let k = 1; k < level; k += 1) if (!counters[k - 1]) counters[k - 1] = scheme.levels[k - 1].startAt;
      const lv = scheme.levels[level - 1];
      if (e.restart) counters[level - 1] = Math.max(1, Math.floor(Number(e.startAt)) || lv.startAt);
      else counters[level - 1] = counters[level - 1] ? counters[level - 1] + 1 : lv.startAt;
      for (let k = level + 1; k <= LEVELS; k += 1) {
        const r = scheme.levels[k - 1].restartAfter;
        if (r > 0 && r >= level) counters[k - 1] = 0;
      }
      labels.set(e.id, outlineLabel(scheme, level, counters));
    }
    return labels;
  }

  // ---- the controller ----

  const REQUIRED = ['document', 'stack', 'getModel', 'tr', 'showToast', 'sourceNodes', 'mutateSelectedBlocks', 'afterChange'];

  function createStyleController(deps) {
    const d = deps || {};
    for (const k of REQUIRED) if (!d[k]) throw new Error('TalvoDocumentStyleRuntime: missing dependencies');
    const doc = d.document;
    const tr = d.tr;
    let lastLabels = new Map();
    let working = null;
    let workingLevel = 1;

    function model() { return d.getModel(); }
    function styles() {
      const m = model();
      m.outlineNumbering = normalizeOutlineNumbering(m.outlineNumbering);
      m.styles = normalizeAllStyles(isObject(m.styles) && Object.keys(m.styles).length ? m.styles : cloneDefaultStyles(), m.outlineNumbering);
      return m.styles;
    }
    function resolved(name) { return resolveDefinition(styles(), name); }
    function displayStyleName(key, def) {
      const entry = def || styles()[key] || {};
      const base = defaults()[key];
      if (base && entry.displayName === base.displayName) return tr(TRANSLATED_NAMES[key] || key, entry.displayName);
      return String(entry.displayName || key);
    }
    function headingOutlineLevel(block) {
      const name = block && block.getAttribute && block.getAttribute('data-doc-style');
      if (!name) return 0;
      return clampInt(resolved(name).numberingLevel, 0, LEVELS, 0);
    }

    // Re-applies styles inside root. A re-application only fills what the block lacks, so the direct
    // formatting a student gave a block survives every layout; `force` rewrites it all (a new style).
    function applyDocumentStyles(rootEl, options) {
      const force = !!(options && options.force);
      const table = styles();
      const cache = new Map();
      const def = (name) => { if (!cache.has(name)) cache.set(name, resolveDefinition(table, name)); return cache.get(name); };
      const scope = rootEl || d.stack;
      const keepDirect = !force;
      for (const el of scope.querySelectorAll('[data-doc-style]')) {
        if (el.closest('.page-header,.page-footer')) continue;
        applyBlock(el, def(el.getAttribute('data-doc-style')), keepDirect);
      }
      for (const el of scope.querySelectorAll('[data-doc-character-style]')) {
        const name = el.getAttribute('data-doc-character-style');
        if (has(table, name) && table[name].type === 'character') applyCharacter(el, def(name), keepDirect);
      }
      syncActiveStyleTile();
    }

    function numberingEntries() {
      const out = [];
      const table = styles();
      const levels = new Map();
      const levelOf = (el) => {
        const name = el.getAttribute('data-doc-style');
        if (!levels.has(name)) levels.set(name, clampInt(resolveDefinition(table, name).numberingLevel, 0, LEVELS, 0));
        return levels.get(name);
      };
      for (const n of d.sourceNodes()) {
        if (!n || n.nodeType !== 1) continue;
        const list = n.matches('[data-doc-style]') ? [n] : [];
        for (const el of n.querySelectorAll('[data-doc-style]')) list.push(el);
        for (const el of list) {
          if (!NUMBERED_TAGS.has(el.tagName)) continue;
          out.push({
            id: el.getAttribute('data-doc-block-id') || '',
            level: levelOf(el),
            restart: el.getAttribute('data-outline-restart') === '1',
            startAt: el.getAttribute('data-outline-start-at'),
            continuation: el.getAttribute('data-talvo-flow-continuation-start') === '1'
          });
        }
      }
      return out;
    }

    function writeLabels(scope) {
      for (const el of scope.querySelectorAll('[data-heading-number]')) el.removeAttribute('data-heading-number');
      if (!lastLabels.size) return;
      for (const el of scope.querySelectorAll('[data-doc-style][data-doc-block-id]')) {
        if (el.closest('.page-header,.page-footer')) continue;
        if (el.getAttribute('data-talvo-flow-continuation-start') === '1') continue;
        const label = lastLabels.get(el.getAttribute('data-doc-block-id'));
        if (label !== undefined) el.setAttribute('data-heading-number', label);
      }
    }

    // Labels are counted over the whole block list (virtualised pages included) and written where
    // the blocks are live; a page restored later gets them from `refreshPageNumbers`.
    function applyHeadingNumbering(rootEl) {
      const m = model();
      m.outlineNumbering = normalizeOutlineNumbering(m.outlineNumbering);
      lastLabels = m.outlineNumbering.enabled ? headingNumbers(numberingEntries(), m.outlineNumbering) : new Map();
      writeLabels(rootEl || d.stack);
      return lastLabels;
    }
    function refreshPageNumbers(page) { if (page) writeLabels(page); }

    function toggleHeadingNumbering() {
      const m = model();
      m.outlineNumbering = normalizeOutlineNumbering(m.outlineNumbering);
      m.outlineNumbering.enabled = !m.outlineNumbering.enabled;
      applyHeadingNumbering(d.stack);
      m.updatedAt = new Date().toISOString();
      d.afterChange(tr('historyHeadingNumberingChanged', 'Heading numbering changed'));
      d.showToast(m.outlineNumbering.enabled ? tr('headingNumberingEnabled', 'Heading numbering enabled.') : tr('headingNumberingDisabled', 'Heading numbering disabled.'));
      return m.outlineNumbering.enabled;
    }

    function restyleBlock(block, name, def) {
      if (!block || !BLOCK_TAGS.has(block.tagName)) return block;
      let el = block;
      const tag = String(def.tag || 'p').toUpperCase();
      if (el.tagName !== tag) {
        el = doc.createElement(tag.toLowerCase());
        for (const a of Array.from(block.attributes)) el.setAttribute(a.name, a.value);
        while (block.firstChild) el.appendChild(block.firstChild);
      }
      el.setAttribute('data-doc-style', name);
      el.removeAttribute('data-preserve-direct-style');
      if (!(Number(def.numberingLevel) > 0)) {
        el.removeAttribute('data-heading-number');
        el.removeAttribute('data-outline-restart');
        el.removeAttribute('data-outline-start-at');
      }
      if (typeof d.prepareStyleBlock === 'function') d.prepareStyleBlock(el);
      applyBlock(el, def);
      return el;
    }

    // A character style on the selected body text: each selected piece of text wrapped in a span that
    // carries the style, never across a header, footer or a field.
    function applyCharacterStyle(name) {
      const table = styles();
      if (!has(table, name) || table[name].type !== 'character') return false;
      const sel = doc.getSelection();
      const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
      const inBody = (n) => { const el = n && (n.nodeType === 1 ? n : n.parentElement); return !!(el && el.closest('.page-content') && !el.closest('[contenteditable="false"]')); };
      if (!range || range.collapsed || !inBody(range.startContainer) || !inBody(range.endContainer)) {
        if (typeof d.showToast === 'function') d.showToast(tr('selectTextFirst', 'Select text first.'));
        return false;
      }
      const rootNode = range.commonAncestorContainer.nodeType === 1 ? range.commonAncestorContainer : range.commonAncestorContainer.parentNode;
      const walker = doc.createTreeWalker(rootNode, 4);
      const pieces = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!range.intersectsNode(node) || !inBody(node)) continue;
        const start = node === range.startContainer ? range.startOffset : 0;
        const end = node === range.endContainer ? range.endOffset : node.length;
        if (end > start) pieces.push([node, start, end]);
      }
      if (!pieces.length) return false;
      const def = resolveDefinition(table, name);
      const spans = pieces.map(([node, start, end]) => {
        let text = node;
        if (end < text.length) text.splitText(end);
        if (start > 0) text = text.splitText(start);
        const span = doc.createElement('span');
        span.setAttribute('data-doc-character-style', name);
        text.parentNode.insertBefore(span, text);
        span.appendChild(text);
        applyCharacter(span, def);
        return span;
      });
      const selected = doc.createRange();
      selected.setStartBefore(spans[0]);
      selected.setEndAfter(spans[spans.length - 1]);
      sel.removeAllRanges();
      sel.addRange(selected);
      if (typeof d.afterChange === 'function') d.afterChange(tr('historyStyleApplied', 'Style applied'));
      return true;
    }

    // Applies a paragraph style to every selected text block (the tile's press kept the selection).
    function setStyle(name, snapshot) {
      const table = styles();
      if (!has(table, name)) return false;
      if (typeof d.isDocumentProtected === 'function' && d.isDocumentProtected()) return false;
      if (table[name].type === 'character') return applyCharacterStyle(name);
      const def = resolveDefinition(table, name);
      const done = d.mutateSelectedBlocks((block) => {
        if (BLOCK_TAGS.has(block.tagName)) return restyleBlock(block, name, def);
        for (const inner of Array.from(block.querySelectorAll ? block.querySelectorAll('p,h1,h2,h3,h4,h5,h6,blockquote') : [])) {
          if (inner.closest('table')) continue;
          inner.replaceWith(restyleBlock(inner, name, def));
        }
        return block;
      }, tr('historyStyleApplied', 'Style applied'), snapshot);
      if (done) applyHeadingNumbering(d.stack);
      syncActiveStyleTile();
      return done;
    }

    // ---- ribbon tiles ----

    function caretStyle() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const content = el && el.closest ? el.closest('.page-content') : null;
      if (!content) return null;
      const block = el.closest('p,h1,h2,h3,h4,h5,h6,blockquote,li');
      return block && block.getAttribute('data-doc-style') ? block.getAttribute('data-doc-style') : 'normal';
    }
    function syncActiveStyleTile() {
      const name = caretStyle();
      if (name === null) return;
      for (const t of doc.querySelectorAll('.style-tile[data-style]')) t.classList.toggle('style-in-use', t.getAttribute('data-style') === name);
    }
    // `all`: styles() read once by the caller for all its tiles (each call normalises the whole table).
    function fillTile(tile, id, all) {
      const def = resolveDefinition(all, id);
      const strong = tile.querySelector('strong') || tile.appendChild(doc.createElement('strong'));
      const small = tile.querySelector('small') || tile.appendChild(doc.createElement('small'));
      strong.removeAttribute('data-i18n');
      strong.textContent = displayStyleName(id, all[id] || {});
      strong.style.fontFamily = cssFontFamily(def.fontFamily);
      strong.style.fontWeight = def.fontWeight || '400';
      strong.style.fontStyle = def.fontStyle || 'normal';
      strong.style.textDecoration = def.textDecoration || 'none';
      strong.style.textTransform = def.textTransform || 'none';
      strong.style.color = def.color || '';
      strong.style.fontSize = '14px';
      small.textContent = String(def.fontFamily || 'Inter').split(',')[0].trim() + ' ' + Math.round(Number(def.fontSize) || 12);
    }
    function updateStyleTiles() {
      const table = styles();
      for (const t of doc.querySelectorAll('.style-gallery .style-tile[data-style]')) fillTile(t, t.getAttribute('data-style'), table);
      syncActiveStyleTile();
    }
    function renderRibbonStyleGallery(menu, onPick) {
      if (!menu) return;
      menu.replaceChildren();
      const table = styles();
      const others = Object.keys(table).filter((id) => (table[id].type === 'paragraph' || table[id].type === 'character') && !TILE_STYLES.includes(id));
      if (!others.length) {
        const empty = doc.createElement('div');
        empty.className = 'style-tile-empty';
        empty.textContent = tr('noAdditionalStyles', 'No additional styles');
        menu.appendChild(empty);
        return;
      }
      for (const id of others) {
        const tile = doc.createElement('button');
        tile.type = 'button';
        tile.className = 'style-tile';
        tile.setAttribute('role', 'menuitem');
        tile.setAttribute('data-style', id);
        fillTile(tile, id, table);
        if (typeof onPick === 'function') onPick(tile, id);
        menu.appendChild(tile);
      }
    }

    // ---- the multilevel numbering dialog ----

    function $(id) { return doc.getElementById(id); }
    function keepLevelEdits() {
      if (!working) return;
      const lv = working.levels[workingLevel - 1];
      const linked = $('outlineLinkedStyle');
      const style = $('outlineNumberStyle');
      const format = $('outlineNumberFormat');
      const start = $('outlineStartAt');
      const restart = $('outlineRestartAfter');
      if (linked) lv.linkedStyle = String(linked.value || '').slice(0, LINKED_STYLE_MAX);
      if (style && NUMBER_STYLES.includes(style.value)) lv.numberStyle = style.value;
      if (format) lv.numberFormat = String(format.value || '').slice(0, FORMAT_MAX) || defaultOutlineLevel(workingLevel).numberFormat;
      if (start) lv.startAt = clampInt(start.value, 1, START_MAX, 1);
      if (restart) lv.restartAfter = clampInt(restart.value, 0, workingLevel - 1, 0);
    }
    function option(value, text) {
      const o = doc.createElement('option');
      o.value = value;
      o.textContent = text;
      return o;
    }
    function updatePreview() {
      const preview = $('outlineNumberPreview');
      if (!preview || !working) return;
      const counters = working.levels.map((l) => l.startAt);
      preview.textContent = outlineLabel(working, workingLevel, counters);
    }
    function showLevel(n) {
      workingLevel = clampInt(n, 1, LEVELS, 1);
      const lv = working.levels[workingLevel - 1];
      for (const b of doc.querySelectorAll('[data-outline-level]')) {
        const on = Number(b.getAttribute('data-outline-level')) === workingLevel;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
      }
      const linked = $('outlineLinkedStyle');
      if (linked) {
        const table = styles();
        linked.replaceChildren(option('', tr('none', 'None')));
        for (const id of Object.keys(table)) if (table[id].type === 'paragraph') linked.appendChild(option(id, displayStyleName(id)));
        linked.value = has(table, lv.linkedStyle) ? lv.linkedStyle : '';
      }
      const restart = $('outlineRestartAfter');
      if (restart) {
        restart.replaceChildren(option('0', tr('doNotRestart', 'Do not restart')));
        for (let k = 1; k < workingLevel; k += 1) restart.appendChild(option(String(k), tr('level', 'Level') + ' ' + k));
        restart.value = String(lv.restartAfter);
      }
      if ($('outlineNumberStyle')) $('outlineNumberStyle').value = lv.numberStyle;
      if ($('outlineNumberFormat')) $('outlineNumberFormat').value = lv.numberFormat;
      if ($('outlineStartAt')) $('outlineStartAt').value = String(lv.startAt);
      updatePreview();
    }
    function openOutlineNumberingDialog() {
      const m = model();
      m.outlineNumbering = normalizeOutlineNumbering(m.outlineNumbering);
      working = deepCopy(m.outlineNumbering);
      const enabled = $('outlineNumberingEnabled');
      if (enabled) enabled.checked = working.enabled;
      showLevel(1);
      const dialog = $('outlineNumberingDialog');
      if (dialog) dialog.classList.remove('hidden');
    }
    function closeOutlineNumberingDialog() {
      working = null;
      const dialog = $('outlineNumberingDialog');
      if (dialog) dialog.classList.add('hidden');
    }
    function applyOutlineNumberingDialog() {
      if (!working) return false;
      keepLevelEdits();
      const enabled = $('outlineNumberingEnabled');
      working.enabled = !!(enabled && enabled.checked);
      const m = model();
      const table = styles();
      for (const id of Object.keys(table)) {
        if (table[id].type !== 'paragraph') continue;
        let level = 0;
        working.levels.forEach((l, i) => { if (l.linkedStyle === id) level = i + 1; });
        table[id].numberingLevel = level;
      }
      m.outlineNumbering = normalizeOutlineNumbering(working);
      closeOutlineNumberingDialog();
      applyHeadingNumbering(d.stack);
      m.updatedAt = new Date().toISOString();
      d.afterChange(tr('historyOutlineNumberingChanged', 'Multilevel numbering changed'));
      d.showToast(tr('outlineNumberingApplied', 'Multilevel numbering updated.'));
      return true;
    }
    function selectOutlineLevel(n) {
      if (!working) return;
      keepLevelEdits();
      showLevel(Number(n));
    }
    function outlineFieldChanged() {
      if (!working) return;
      keepLevelEdits();
      updatePreview();
    }

    // ---- the manage-styles dialog ----

    const SAMPLE = 'The quick brown fox jumps over the lazy dog.';
    const FIELDS = {
      fontFamily: 'styleFontFamily', fontSize: 'styleFontSize', color: 'styleTextColor', fontWeight: 'styleFontWeight',
      fontStyle: 'styleFontStyle', textDecoration: 'styleTextDecoration', letterSpacing: 'styleLetterSpacing',
      textTransform: 'styleTextTransform', backgroundColor: 'styleBackgroundColor', lineHeight: 'styleLineHeight',
      alignment: 'styleAlignment', spaceBefore: 'styleSpacingBefore', spaceAfter: 'styleSpacingAfter',
      marginLeft: 'styleLeftIndent', marginRight: 'styleRightIndent', textIndent: 'styleFirstLineIndent'
    };
    let editing = null;
    const num = (id, fallback) => { const el = $(id); const n = el ? Number(el.value) : NaN; return Number.isFinite(n) ? n : fallback; };
    const val = (id, fallback) => { const el = $(id); return el && el.value !== '' ? el.value : fallback; };
    function kindStyles(kind) { return Object.keys(editing.table).filter((id) => editing.table[id].type === kind); }

    function fillEditor() {
      const id = editing.id;
      const table = editing.table;
      const def = resolveDefinition(table, id);
      if ($('styleNameInput')) $('styleNameInput').value = displayStyleName(id, table[id]);
      const based = $('styleBasedOn');
      if (based) {
        based.replaceChildren(option('', tr('none', 'None')));
        for (const other of kindStyles(table[id].type)) {
          if (other === id || styleDependsOn(table, other, id)) continue;
          based.appendChild(option(other, displayStyleName(other, table[other])));
        }
        based.value = table[id].basedOn && has(table, table[id].basedOn) ? table[id].basedOn : '';
      }
      const fonts = $('styleFontFamily');
      if (fonts && !fonts.options.length) {
        const list = typeof d.fontFamilies === 'function' ? d.fontFamilies() : [];
        for (const f of Array.from(new Set(['Inter', ...list]))) fonts.appendChild(option(f, f));
      }
      if (fonts) {
        const family = String(def.fontFamily || 'Inter');
        if (!Array.from(fonts.options).some((o) => o.value === family)) fonts.appendChild(option(family, family));
        fonts.value = family;
      }
      const show = {
        fontSize: def.fontSize, color: def.color || '#111111', fontWeight: def.fontWeight || '400', fontStyle: def.fontStyle || 'normal',
        textDecoration: def.textDecoration || 'none', letterSpacing: def.letterSpacing || 0, textTransform: def.textTransform || 'none',
        backgroundColor: /^#[0-9a-f]{6}$/i.test(def.backgroundColor || '') ? def.backgroundColor : '#ffffff',
        lineHeight: def.lineHeight || 1.45, alignment: def.alignment || 'left', spaceBefore: def.spaceBefore || 0, spaceAfter: def.spaceAfter || 0,
        marginLeft: def.marginLeft || 0, marginRight: def.marginRight || 0, textIndent: def.textIndent || 0
      };
      for (const [k, fid] of Object.entries(FIELDS)) if (k !== 'fontFamily' && $(fid)) $(fid).value = String(show[k]);
      const paragraph = table[id].type === 'paragraph';
      if ($('paragraphStyleFields')) $('paragraphStyleFields').classList.toggle('hidden', !paragraph);
      if ($('characterStyleFields')) $('characterStyleFields').classList.toggle('hidden', paragraph);
      const del = $('styleDeleteButton');
      if (del) del.disabled = has(defaults(), id);
      const reset = $('stylesResetButton');
      if (reset) reset.disabled = !has(defaults(), id);
      updateStylePreview();
    }

    function renderStyleList() {
      const list = $('writeTextStylesList');
      const select = $('styleDefinitionSelect');
      if (select) select.replaceChildren();
      if (list) list.replaceChildren();
      for (const id of kindStyles(editing.kind)) {
        const def = resolveDefinition(editing.table, id);
        if (select) select.appendChild(option(id, displayStyleName(id, editing.table[id])));
        if (!list) continue;
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'text-style-entry' + (id === editing.id ? ' active' : '');
        b.setAttribute('data-style-entry', id);
        const name = doc.createElement('strong');
        name.textContent = displayStyleName(id, editing.table[id]);
        const meta = doc.createElement('small');
        meta.textContent = String(def.fontFamily || 'Inter').split(',')[0].trim() + ' \u00b7 ' + Math.round(Number(def.fontSize) || 12) + 'pt';
        b.append(name, meta);
        list.appendChild(b);
      }
      if (select) select.value = editing.id;
      for (const b of doc.querySelectorAll('[data-write-style-kind]')) b.classList.toggle('active', b.getAttribute('data-write-style-kind') === editing.kind);
      if ($('styleTypeSelect')) $('styleTypeSelect').value = editing.kind;
    }

    // The edited definition as the fields show it; the style's own levels and next style are kept.
    function editedDefinition() {
      const id = editing.id;
      const old = editing.table[id];
      const paragraph = old.type === 'paragraph';
      const name = String(val('styleNameInput', '')).trim();
      const out = Object.assign({}, old, {
        displayName: name || old.displayName,
        basedOn: val('styleBasedOn', ''),
        nextStyle: paragraph ? old.nextStyle : '',
        autoUpdate: false,
        fontFamily: val('styleFontFamily', 'Inter'),
        fontSize: Math.min(MAX_FONT_PT, Math.max(MIN_FONT_PT, num('styleFontSize', 12))),
        fontWeight: val('styleFontWeight', '400'),
        fontStyle: val('styleFontStyle', 'normal'),
        textDecoration: val('styleTextDecoration', 'none'),
        color: val('styleTextColor', '#111111'),
        textTransform: val('styleTextTransform', 'none'),
        letterSpacing: Math.min(100, Math.max(-20, num('styleLetterSpacing', 0)))
      });
      if (!paragraph) {
        const bg = $('styleBackgroundColor');
        out.backgroundColor = bg && bg.getAttribute('data-color-value') === 'transparent' && bg.value.toLowerCase() === '#ffffff' ? 'transparent' : val('styleBackgroundColor', 'transparent');
      } else {
        Object.assign(out, {
          alignment: val('styleAlignment', 'left'),
          spaceBefore: Math.max(0, num('styleSpacingBefore', 0)),
          spaceAfter: Math.max(0, num('styleSpacingAfter', 0)),
          lineHeight: Math.max(0.6, num('styleLineHeight', 1.45)),
          marginLeft: Math.max(0, num('styleLeftIndent', 0)),
          marginRight: Math.max(0, num('styleRightIndent', 0)),
          textIndent: Math.min(500, Math.max(-500, num('styleFirstLineIndent', 0)))
        });
      }
      return out;
    }

    function updateStylePreview() {
      const preview = $('writeStylePreview');
      if (!preview || !editing) return;
      preview.replaceChildren();
      const p = doc.createElement(editing.table[editing.id].type === 'paragraph' ? 'p' : 'span');
      p.textContent = SAMPLE;
      p.style.background = '#ffffff';
      const def = editedDefinition();
      if (p.tagName === 'P') applyBlock(p, def); else applyCharacter(p, def);
      preview.appendChild(p);
    }

    function openStylesDialog() {
      editing = { table: deepCopy(styles()), kind: 'paragraph', id: 'normal' };
      renderStyleList();
      fillEditor();
      const dialog = $('stylesDialog');
      if (dialog) dialog.classList.remove('hidden');
    }
    function closeStylesDialog() {
      editing = null;
      const dialog = $('stylesDialog');
      if (dialog) dialog.classList.add('hidden');
    }
    // Keeps the fields of the style being edited in the working table (switching styles, New, Apply).
    function keepStyleEdits() {
      if (!editing || !has(editing.table, editing.id)) return true;
      const next = editedDefinition();
      if (next.basedOn && (next.basedOn === editing.id || styleDependsOn(editing.table, next.basedOn, editing.id))) {
        d.showToast(tr('styleBasedOnCycle', 'A style cannot be based on itself or one of its descendants.'));
        return false;
      }
      next._explicit = explicitPropsAgainstParent(editing.table, editing.id, next, INHERITABLE).filter((p) => has(next, p));
      editing.table[editing.id] = normalizeStyleDefinition(editing.id, next, model().outlineNumbering);
      return true;
    }
    function selectStyleInDialog(id) {
      if (!editing || !has(editing.table, id) || !keepStyleEdits()) return;
      editing.id = id;
      renderStyleList();
      fillEditor();
    }
    function selectStyleKind(kind) {
      if (!editing || (kind !== 'paragraph' && kind !== 'character') || !keepStyleEdits()) return;
      editing.kind = kind;
      editing.id = kind === 'paragraph' ? 'normal' : (kindStyles('character')[0] || 'emphasis');
      renderStyleList();
      fillEditor();
    }
    function commitStyles(label) {
      const m = model();
      m.styles = normalizeAllStyles(editing.table, m.outlineNumbering);
      m.updatedAt = new Date().toISOString();
      if (typeof d.restyleDocument === 'function') d.restyleDocument(label);
      else { applyDocumentStyles(d.stack, { force: true }); d.afterChange(label); }
      updateStyleTiles();
    }
    function applyStyleEditor() {
      if (!editing || !keepStyleEdits()) return false;
      commitStyles(tr('historyStylesChanged', 'Styles changed'));
      closeStylesDialog();
      return true;
    }
    function resetStyleEditor() {
      if (!editing || !has(defaults(), editing.id)) return false;
      editing.table[editing.id] = normalizeStyleDefinition(editing.id, deepCopy(defaults()[editing.id]), model().outlineNumbering);
      commitStyles(tr('historyStylesChanged', 'Styles changed'));
      editing.table = deepCopy(styles());
      renderStyleList();
      fillEditor();
      return true;
    }
    function newStyleDefinition(duplicate) {
      if (!editing || !keepStyleEdits()) return;
      const kind = editing.table[editing.id].type;
      const id = typeof d.newId === 'function' ? d.newId('style') : 'style-' + Date.now().toString(36);
      let def;
      if (duplicate) {
        def = Object.assign(deepCopy(editing.table[editing.id]), { displayName: displayStyleName(editing.id, editing.table[editing.id]) + ' ' + tr('copy', 'Copy'), autoUpdate: false });
      } else {
        const base = kind === 'paragraph' ? 'normal' : 'emphasis';
        def = Object.assign(deepCopy(resolveDefinition(editing.table, base)), {
          type: kind, displayName: tr('customStyle', 'Custom style') + ' ' + (kindStyles(kind).length + 1), basedOn: base,
          nextStyle: kind === 'paragraph' ? 'normal' : '', _explicit: [], outlineLevel: 0, numberingLevel: 0, autoUpdate: false
        });
        delete def._resolvedExplicit;
      }
      editing.table[id] = normalizeStyleDefinition(id, def, model().outlineNumbering);
      editing.kind = kind;
      editing.id = id;
      renderStyleList();
      fillEditor();
    }
    // A deleted style's children and blocks fall back to its parent (or Normal); this commits at once.
    function deleteStyleDefinition() {
      if (!editing || has(defaults(), editing.id)) return false;
      const id = editing.id;
      const table = editing.table;
      const gone = table[id];
      const fallback = gone.basedOn && has(table, gone.basedOn) ? gone.basedOn : (gone.type === 'paragraph' ? 'normal' : '');
      delete table[id];
      for (const other of Object.values(table)) {
        if (other.basedOn === id) other.basedOn = fallback;
        if (other.nextStyle === id) other.nextStyle = 'normal';
      }
      const m = model();
      for (const level of normalizeOutlineNumbering(m.outlineNumbering).levels) if (level.linkedStyle === id) level.linkedStyle = '';
      if (typeof d.renameStyleInDocument === 'function') d.renameStyleInDocument(id, gone.type === 'paragraph' ? 'normal' : '');
      commitStyles(tr('historyStylesChanged', 'Styles changed'));
      editing.table = deepCopy(styles());
      editing.id = gone.type === 'paragraph' ? 'normal' : (kindStyles('character')[0] || 'emphasis');
      renderStyleList();
      fillEditor();
      return true;
    }
    function useParentFormattingInStyleEditor() {
      if (!editing) return;
      const parent = val('styleBasedOn', '');
      if (!parent || !has(editing.table, parent)) { d.showToast(tr('selectBasedOnStyle', 'Choose a Based on style first.')); return; }
      const keepName = val('styleNameInput', '');
      const current = editing.table[editing.id];
      editing.table[editing.id] = normalizeStyleDefinition(editing.id, Object.assign({}, current, { basedOn: parent, _explicit: [] }), model().outlineNumbering);
      fillEditor();
      if ($('styleNameInput')) $('styleNameInput').value = keepName;
    }
    function refreshStyleInheritedValues() {
      if (!editing) return;
      const parent = val('styleBasedOn', '');
      const current = editing.table[editing.id];
      const own = Array.isArray(current._explicit) ? current._explicit : [];
      const keepName = val('styleNameInput', '');
      editing.table[editing.id] = normalizeStyleDefinition(editing.id, Object.assign({}, current, { basedOn: parent, _explicit: own }), model().outlineNumbering);
      fillEditor();
      if ($('styleNameInput')) $('styleNameInput').value = keepName;
    }

    return Object.freeze({
      styles, resolvedStyleDefinition: resolved, displayStyleName, headingOutlineLevel,
      applyDocumentStyles, applyHeadingNumbering, refreshPageNumbers, toggleHeadingNumbering, setStyle, applyCharacterStyle,
      updateStyleTiles, renderRibbonStyleGallery, syncActiveStyleTile,
      openOutlineNumberingDialog, applyOutlineNumberingDialog, closeOutlineNumberingDialog, selectOutlineLevel, outlineFieldChanged,
      openStylesDialog, closeStylesDialog, selectStyleInDialog, selectStyleKind, applyStyleEditor, resetStyleEditor,
      newStyleDefinition: () => newStyleDefinition(false), duplicateStyleDefinition: () => newStyleDefinition(true), deleteStyleDefinition,
      useParentFormattingInStyleEditor, refreshStyleInheritedValues, updateStylePreview,
      lastHeadingNumbers: () => new Map(lastLabels)
    });
  }

  root.TalvoDocumentStyleRuntime = Object.freeze({
    VERSION,
    INHERITABLE,
    TILE_STYLES: Object.freeze(TILE_STYLES.slice()),
    MIN_FONT_PT,
    cloneDefaultStyles,
    defaultOutlineNumbering,
    normalizeOutlineNumbering,
    normalizeStyleDefinition,
    normalizeAllStyles,
    resolveDefinition,
    styleDependsOn,
    explicitPropsAgainstParent,
    cssFontFamily,
    normalLineHeightPx,
    lineHeightCss,
    applyBlock,
    applyCharacter,
    formatOutlineValue,
    outlineLabel,
    headingNumbers,
    createStyleController
  });
})(typeof window !== 'undefined' ? window : globalThis);
