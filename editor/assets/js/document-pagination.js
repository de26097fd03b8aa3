/* Page and section records: normalisers, page number formats, section-break decisions and the small
   search helpers of layout, plus the model's body-markup helpers. Pure functions; they never throw on
   stored data and never let a stored value produce a page whose content box has no room. */
(function (root) {
  'use strict';

  const VERSION = '1.6.0';
  const MAX_COLUMNS = 12;
  const MM_TO_PX = 96 / 25.4;
  const PAGE_SIZES = Object.freeze({
    A4: Object.freeze({ widthMm: 210, heightMm: 297 }),
    Letter: Object.freeze({ widthMm: 215.9, heightMm: 279.4 }),
    Legal: Object.freeze({ widthMm: 215.9, heightMm: 355.6 }),
    A5: Object.freeze({ widthMm: 148, heightMm: 210 }),
    A3: Object.freeze({ widthMm: 297, heightMm: 420 })
  });
  const MARGINS = Object.freeze({
    normal: Object.freeze({ top: 25.4, right: 25.4, bottom: 25.4, left: 25.4 }),
    narrow: Object.freeze({ top: 12.7, right: 12.7, bottom: 12.7, left: 12.7 }),
    wide: Object.freeze({ top: 25.4, right: 50.8, bottom: 25.4, left: 50.8 })
  });
  const PAGE_MIN_MM = 25;
  const PAGE_MAX_MM = 1200;
  // The content box keeps at least this much room in each direction, whatever the stored margins say.
  const MIN_CONTENT_MM = 10;
  const WRITING_MODES = new Set(['lr-tb', 'rl-tb', 'tb-rl', 'tb-lr', 'lr', 'rl', 'tb', 'page']);
  const COLUMN_SEPARATOR_STYLES = new Set(['solid', 'dotted', 'dashed', 'dot-dashed']);
  const FOOTNOTE_SEPARATOR_STYLES = new Set(['none', 'solid', 'dotted', 'dash', 'dot-dash', 'dot-dot-dash', 'long-dash', 'wave']);
  const ONE_POINT_MM = 25.4 / 72;
  const HALF_POINT_MM = 25.4 / 144;
  const PAGE_NUMBER_POSITIONS = new Set(['bottom-left', 'bottom-center', 'bottom-right', 'top-left', 'top-center', 'top-right']);
  const PAGE_NUMBER_FORMATS = new Set(['decimal', 'lower-roman', 'upper-roman', 'lower-alpha', 'upper-alpha']);
  const SECTION_START_TYPES = new Set(['next-page', 'even-page', 'odd-page', 'continuous']);
  const NEAR_MM = 0.01;
  const ROMAN = [[1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'], [50, 'L'], [40, 'XL'], [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I']];

  function isObject(v) {
    return !!v && typeof v === 'object' && !Array.isArray(v);
  }

  // Missing values (undefined, null, empty text) take the fallback, so normalising twice changes nothing.
  function num(v, fallback) {
    const n = v === null || v === undefined || (typeof v === 'string' && v.trim() === '') ? NaN : Number(v);
    return Number.isFinite(n) ? n : fallback;
  }

  function clamp(v, lo, hi) {
    return Math.min(hi, Math.max(lo, v));
  }

  function px(mm) {
    return Math.round(num(mm, 0) * MM_TO_PX * 100) / 100;
  }

  function hexColor(value, fallback) {
    const text = String(value == null ? '' : value).trim();
    return /^#[0-9a-f]{6}$/i.test(text) ? text.toLowerCase() : fallback;
  }

  function clampMargins(margins, widthMm, heightMm) {
    const out = {};
    for (const side of ['top', 'right', 'bottom', 'left']) {
      out[side] = Math.max(0, num(margins[side], MARGINS.normal[side]));
    }
    const fit = (a, b, total) => {
      const room = Math.max(0, total - MIN_CONTENT_MM);
      const sum = out[a] + out[b];
      if (sum > room && sum > 0) {
        const scale = room / sum;
        out[a] = Math.round(out[a] * scale * 1000) / 1000;
        out[b] = Math.round(out[b] * scale * 1000) / 1000;
      }
    };
    fit('top', 'bottom', heightMm);
    fit('left', 'right', widthMm);
    return Object.assign({}, margins, out);
  }

  function normalizeColumnDefinitions(stored, columns) {
    const list = Array.isArray(stored) ? stored : [];
    const out = [];
    for (let i = 0; i < columns; i += 1) {
      const src = isObject(list[i]) ? list[i] : {};
      const rel = num(src.relWidth, 1);
      const gap = num(src.gapAfterMm, NaN);
      out.push({
        relWidth: rel > 0 ? Math.max(0.001, rel) : 1,
        startIndentMm: clamp(num(src.startIndentMm, 0), 0, 100),
        endIndentMm: clamp(num(src.endIndentMm, 0), 0, 100),
        gapAfterMm: i === columns - 1 || !Number.isFinite(gap) ? null : clamp(gap, 0, 100)
      });
    }
    return out;
  }

  function normalizeColumnSeparator(raw) {
    const src = isObject(raw) ? raw : {};
    const align = String(src.verticalAlign || 'middle');
    return {
      enabled: src.enabled === true,
      style: COLUMN_SEPARATOR_STYLES.has(src.style) ? src.style : 'solid',
      widthMm: clamp(num(src.widthMm, ONE_POINT_MM), 0, 10),
      heightPct: clamp(num(src.heightPct, 100), 0, 100),
      verticalAlign: ['top', 'middle', 'bottom'].includes(align) ? align : 'middle',
      color: hexColor(src.color, '#000000')
    };
  }

  function normalizeFootnoteSeparator(raw) {
    const src = isObject(raw) ? raw : {};
    let style = src.style === 'dashed' ? 'dash' : src.style;
    if (!FOOTNOTE_SEPARATOR_STYLES.has(style)) style = 'solid';
    let width = num(src.widthMm, HALF_POINT_MM);
    if (Math.abs(width - ONE_POINT_MM) < 0.000001) width = HALF_POINT_MM;
    const adjustment = ['left', 'center', 'right'].includes(src.adjustment) ? src.adjustment : 'left';
    return {
      enabled: !(src.enabled === false || style === 'none'),
      style,
      widthMm: clamp(width, 0, 10),
      relWidthPct: clamp(num(src.relWidthPct, 37.5), 0, 100),
      adjustment,
      color: hexColor(src.color, '#374151'),
      distanceBeforeMm: clamp(num(src.distanceBeforeMm, 0), 0, 100),
      distanceAfterMm: clamp(num(src.distanceAfterMm, 2), 0, 100)
    };
  }

  function normalizePageSpec(page, pageSizes, marginPresets) {
    const sizes = isObject(pageSizes) ? pageSizes : PAGE_SIZES;
    const presets = isObject(marginPresets) ? marginPresets : MARGINS;
    const normal = isObject(presets.normal) ? presets.normal : MARGINS.normal;
    const src = isObject(page) ? page : {};
    const out = Object.assign({
      size: 'A4',
      orientation: 'portrait',
      margins: Object.assign({}, normal),
      columns: 1,
      columnGapMm: 8,
      color: '#ffffff',
      border: { enabled: false, color: '#2563eb', width: 1, style: 'solid' }
    }, src);
    out.size = Object.prototype.hasOwnProperty.call(sizes, out.size) ? out.size : 'Custom';
    out.orientation = out.orientation === 'landscape' ? 'landscape' : (out.orientation === 'portrait' ? 'portrait' : out.orientation || 'portrait');
    if (out.size !== 'Custom') {
      const preset = sizes[out.size];
      const landscape = out.orientation === 'landscape';
      out.widthMm = landscape ? preset.heightMm : preset.widthMm;
      out.heightMm = landscape ? preset.widthMm : preset.heightMm;
    } else {
      const w = num(src.widthMm, NaN);
      const h = num(src.heightMm, NaN);
      out.widthMm = Number.isFinite(w) && w > 0 ? w : 210;
      out.heightMm = Number.isFinite(h) && h > 0 ? h : 297;
    }
    out.widthMm = clamp(out.widthMm, PAGE_MIN_MM, PAGE_MAX_MM);
    out.heightMm = clamp(out.heightMm, PAGE_MIN_MM, PAGE_MAX_MM);
    out.margins = clampMargins(Object.assign({}, normal, isObject(src.margins) ? src.margins : {}), out.widthMm, out.heightMm);
    out.columns = clamp(Math.floor(num(out.columns, 1)), 1, MAX_COLUMNS);
    out.columnGapMm = clamp(num(out.columnGapMm, 8), 0, 100);
    out.columnDefinitions = normalizeColumnDefinitions(src.columnDefinitions, out.columns);
    out.columnSeparator = normalizeColumnSeparator(src.columnSeparator);
    out.footnoteSeparator = normalizeFootnoteSeparator(src.footnoteSeparator);
    out.writingMode = WRITING_MODES.has(src.writingMode) ? src.writingMode : 'lr-tb';
    out.border = Object.assign({ enabled: false, color: '#2563eb', width: 1, style: 'solid' }, isObject(src.border) ? src.border : {});
    out.hyphenate = src.hyphenate === true;
    return out;
  }

  function escapeHtml(text) {
    return String(text == null ? '' : text)
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function plainTextFromHtml(html) {
    return String(html || '')
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<[^>]*>/g, '')
      .replace(/&nbsp;/gi, ' ')
      .trim();
  }

  function normalizeHeaderFooterSpec(raw, escape) {
    const src = isObject(raw) ? raw : {};
    const esc = typeof escape === 'function' ? escape : escapeHtml;
    const html = typeof src.html === 'string' ? src.html : (typeof src.text === 'string' && src.text ? esc(src.text) : '');
    const text = typeof src.html === 'string' ? plainTextFromHtml(src.html) : (typeof src.text === 'string' ? src.text : '');
    return Object.assign({}, src, {
      html,
      text,
      firstHtml: typeof src.firstHtml === 'string' ? src.firstHtml : '',
      evenHtml: typeof src.evenHtml === 'string' ? src.evenHtml : '',
      differentFirstPage: src.differentFirstPage === true,
      differentOddEven: src.differentOddEven === true,
      linkToPrevious: src.linkToPrevious === true
    });
  }

  function normalizePageNumberSpec(raw) {
    const src = isObject(raw) ? raw : {};
    const restart = num(src.restartAt, NaN);
    return Object.assign({}, src, {
      enabled: src.enabled === true,
      position: PAGE_NUMBER_POSITIONS.has(src.position) ? src.position : 'bottom-center',
      restartAt: src.restartAt != null && Number.isFinite(restart) && restart > 0 ? Math.max(1, restart) : null,
      format: PAGE_NUMBER_FORMATS.has(src.format) ? src.format : 'decimal',
      showOnFirstPage: src.showOnFirstPage !== false
    });
  }

  function sectionStartType(value) {
    return SECTION_START_TYPES.has(value) ? value : 'next-page';
  }

  // legacy: {page, header, footer, pageNumber} of the model, used where the record lacks them.
  function cloneSection(source, id, legacy, escape) {
    const src = isObject(source) ? source : {};
    const old = isObject(legacy) ? legacy : {};
    return {
      id: String(id || src.id || newId('section')),
      name: typeof src.name === 'string' ? src.name : '',
      startType: sectionStartType(src.startType),
      page: normalizePageSpec(isObject(src.page) ? src.page : old.page),
      header: normalizeHeaderFooterSpec(isObject(src.header) ? src.header : old.header, escape),
      footer: normalizeHeaderFooterSpec(isObject(src.footer) ? src.footer : old.footer, escape),
      pageNumber: normalizePageNumberSpec(isObject(src.pageNumber) ? src.pageNumber : old.pageNumber)
    };
  }

  function ensureSectionsModel(model, escape) {
    if (!isObject(model)) return [];
    const legacy = { page: model.page, header: model.header, footer: model.footer, pageNumber: model.pageNumber };
    if (!Array.isArray(model.sections) || !model.sections.length) {
      model.sections = [cloneSection(legacy, 'section-1', legacy, escape)];
    }
    model.sections = model.sections.map((s, i) => cloneSection(s, (isObject(s) && s.id) || 'section-' + (i + 1), legacy, escape));
    syncLegacySectionFields(model);
    return model.sections;
  }

  function syncLegacySectionFields(model) {
    if (!isObject(model) || !Array.isArray(model.sections) || !model.sections.length) return;
    const first = model.sections[0];
    model.page = normalizePageSpec(first.page);
    model.header = Object.assign({}, first.header);
    model.footer = Object.assign({}, first.footer);
    model.pageNumber = Object.assign({}, first.pageNumber);
  }

  function romanNumber(value) {
    let n = Math.max(1, Math.floor(num(value, 1)));
    let out = '';
    for (const [v, s] of ROMAN) {
      while (n >= v) { out += s; n -= v; }
    }
    return out;
  }

  function alphaNumber(value) {
    let n = Math.max(1, Math.floor(num(value, 1)));
    let out = '';
    while (n > 0) {
      n -= 1;
      out = String.fromCharCode(65 + (n % 26)) + out;
      n = Math.floor(n / 26);
    }
    return out;
  }

  function formatPageNumber(value, format) {
    const n = Math.max(1, Math.floor(typeof value === 'number' && Number.isFinite(value) ? value : num(value, 1)));
    switch (format) {
      case 'lower-roman': return romanNumber(n).toLowerCase();
      case 'upper-roman': return romanNumber(n);
      case 'lower-alpha': return alphaNumber(n).toLowerCase();
      case 'upper-alpha': return alphaNumber(n);
      default: return String(n);
    }
  }

  // ---- search helpers of layout ------------------------------------------------------------

  function previousWordBoundary(text, cut) {
    const s = String(text || '');
    if (s.length < 2) return 1;
    let i = clamp(Math.floor(num(cut, 1)), 1, s.length - 1);
    while (i > 0 && /\s/.test(s.charAt(i - 1))) i -= 1;
    while (i > 0 && !/\s/.test(s.charAt(i - 1))) i -= 1;
    return Math.max(1, i);
  }

  function maxFittingIndex(low, high, fits) {
    let lo = Math.max(0, Math.floor(num(low, 0)));
    let hi = Math.max(lo, Math.floor(num(high, lo)));
    let best = lo - 1;
    while (lo <= hi) {
      const mid = lo + Math.floor((hi - lo) / 2);
      if (fits(mid)) { best = mid; lo = mid + 1; } else { hi = mid - 1; }
    }
    return best;
  }

  // ---- section breaks ----------------------------------------------------------------------

  function sectionBreakPlan(pageIndex, breakType, options) {
    const type = sectionStartType(breakType);
    const supported = !!(options && options.continuousSupported);
    if (type === 'continuous') return { blankPages: 0, newPage: !supported };
    if (type === 'next-page') return { blankPages: 0, newPage: true };
    const nextPhysical = Math.max(0, Math.floor(num(pageIndex, 0))) + 2;
    const wantEven = type === 'even-page';
    const isEven = nextPhysical % 2 === 0;
    return { blankPages: isEven === wantEven ? 0 : 1, newPage: true };
  }

  // A column section that began part-way down a page has ended: how the next continuous section goes on.
  // "page": below the columns in the page's own flow; "fragment": in new columns below them; else a new page.
  function afterColumnFragment(pageSection, nextSection) {
    if (continuousSectionCanSharePage(pageSection, nextSection)) return 'page';
    if (continuousSectionCanShareFragment(pageSection, nextSection)) return 'fragment';
    return 'new-page';
  }

  // The lowest height in lo..hi (within step) at which fits(height) holds, taking a taller box never to
  // fit less: columns balanced so that text after them follows right below. Null when even hi does not fit.
  function balancedColumnHeight(lo, hi, fits, step) {
    const s = num(step, 1) > 0 ? num(step, 1) : 1;
    let low = Math.max(0, num(lo, 0));
    let high = num(hi, 0);
    if (!(high >= low) || !fits(high)) return null;
    if (fits(low)) return low;
    while (high - low > s) {
      const mid = Math.round(((low + high) / 2) * 10) / 10;
      if (fits(mid)) high = mid;
      else low = mid;
    }
    return high;
  }

  function near(a, b) {
    return Math.abs(num(a, 0) - num(b, 0)) < NEAR_MM;
  }

  function sameColor(a, b, fallback) {
    return String(a || fallback || '').toLowerCase() === String(b || fallback || '').toLowerCase();
  }

  function footnoteSeparatorsEqual(a, b) {
    const x = isObject(a) ? a : {};
    const y = isObject(b) ? b : {};
    return (x.enabled !== false) === (y.enabled !== false) &&
      (x.style || 'solid') === (y.style || 'solid') &&
      near(x.widthMm, y.widthMm) && near(x.relWidthPct, y.relWidthPct) &&
      (x.adjustment || 'left') === (y.adjustment || 'left') &&
      sameColor(x.color, y.color) &&
      near(x.distanceBeforeMm, y.distanceBeforeMm) && near(x.distanceAfterMm, y.distanceAfterMm);
  }

  function bordersEqual(a, b) {
    const x = isObject(a) ? a : {};
    const y = isObject(b) ? b : {};
    return !!x.enabled === !!y.enabled && (x.style || 'solid') === (y.style || 'solid') &&
      near(x.width, y.width) && sameColor(x.color, y.color);
  }

  function columnSeparatorsEqual(a, b) {
    const x = isObject(a) ? a : {};
    const y = isObject(b) ? b : {};
    return !!x.enabled === !!y.enabled && (x.style || 'solid') === (y.style || 'solid') &&
      near(x.widthMm, y.widthMm) && near(x.heightPct, y.heightPct) &&
      (x.verticalAlign || 'middle') === (y.verticalAlign || 'middle') && sameColor(x.color, y.color);
  }

  function continuousPhysicalPageCompatible(pageA, pageB, options) {
    const a = isObject(pageA) ? pageA : {};
    const b = isObject(pageB) ? pageB : {};
    const allowColumnFlowChange = !!(options && options.allowColumnFlowChange);
    if ((a.size || '') !== (b.size || '')) return false;
    if ((a.orientation || 'portrait') !== (b.orientation || 'portrait')) return false;
    if (!near(a.widthMm, b.widthMm) || !near(a.heightMm, b.heightMm)) return false;
    if ((a.writingMode || 'lr-tb') !== (b.writingMode || 'lr-tb')) return false;
    const ma = isObject(a.margins) ? a.margins : {};
    const mb = isObject(b.margins) ? b.margins : {};
    for (const side of ['top', 'right', 'bottom', 'left']) if (!near(ma[side], mb[side])) return false;
    for (const key of ['gutterMm', 'contentTopMm', 'contentBottomMm', 'headerDistanceMm', 'footerDistanceMm']) {
      if (!near(a[key], b[key])) return false;
    }
    if (!!a.mirrorMargins !== !!b.mirrorMargins) return false;
    if (!footnoteSeparatorsEqual(a.footnoteSeparator, b.footnoteSeparator)) return false;
    if (!bordersEqual(a.border, b.border)) return false;
    if (!sameColor(a.color, b.color, '#ffffff')) return false;
    if (allowColumnFlowChange) return true;
    if (num(a.columns, 1) !== num(b.columns, 1) || !near(a.columnGapMm, b.columnGapMm)) return false;
    const da = Array.isArray(a.columnDefinitions) ? a.columnDefinitions : [];
    const db = Array.isArray(b.columnDefinitions) ? b.columnDefinitions : [];
    if (da.length !== db.length) return false;
    for (let i = 0; i < da.length; i += 1) {
      const x = da[i] || {};
      const y = db[i] || {};
      if (!near(x.relWidth, y.relWidth) || !near(x.startIndentMm, y.startIndentMm) || !near(x.endIndentMm, y.endIndentMm)) return false;
      const gx = x.gapAfterMm == null ? a.columnGapMm : x.gapAfterMm;
      const gy = y.gapAfterMm == null ? b.columnGapMm : y.gapAfterMm;
      if (!near(gx, gy)) return false;
    }
    return columnSeparatorsEqual(a.columnSeparator, b.columnSeparator);
  }

  function headerFooterCompatible(a, b) {
    const y = isObject(b) ? b : {};
    if (y.linkToPrevious) return true;
    const x = normalizeHeaderFooterSpec(a);
    const z = normalizeHeaderFooterSpec(b);
    return x.html === z.html && x.firstHtml === z.firstHtml && x.evenHtml === z.evenHtml &&
      x.differentFirstPage === z.differentFirstPage && x.differentOddEven === z.differentOddEven;
  }

  function decorationsCompatible(sectionA, sectionB) {
    const a = isObject(sectionA) ? sectionA : {};
    const b = isObject(sectionB) ? sectionB : {};
    if (!headerFooterCompatible(a.header, b.header) || !headerFooterCompatible(a.footer, b.footer)) return false;
    const pa = normalizePageNumberSpec(a.pageNumber);
    const pb = normalizePageNumberSpec(b.pageNumber);
    return pa.enabled === pb.enabled && pa.showOnFirstPage === pb.showOnFirstPage && pa.position === pb.position &&
      pa.format === pb.format && pa.restartAt === pb.restartAt;
  }

  function continuousSectionCompatible(pageA, pageB) {
    return continuousPhysicalPageCompatible(pageA, pageB, {});
  }

  function continuousSectionCanSharePage(sectionA, sectionB) {
    const a = isObject(sectionA) ? sectionA : {};
    const b = isObject(sectionB) ? sectionB : {};
    return continuousPhysicalPageCompatible(a.page, b.page, {}) && decorationsCompatible(a, b);
  }

  function continuousSectionCanShareFragment(sectionA, sectionB) {
    const a = isObject(sectionA) ? sectionA : {};
    const b = isObject(sectionB) ? sectionB : {};
    const pa = isObject(a.page) ? a.page : {};
    const pb = isObject(b.page) ? b.page : {};
    if (num(pa.columns, 1) !== 1 || !(num(pb.columns, 1) > 1)) return false;
    if (!continuousPhysicalPageCompatible(pa, pb, { allowColumnFlowChange: true })) return false;
    if (!decorationsCompatible(a, b)) return false;
    if ((pa.columnSeparator && pa.columnSeparator.enabled) || (pb.columnSeparator && pb.columnSeparator.enabled)) return false;
    const defs = Array.isArray(pb.columnDefinitions) ? pb.columnDefinitions : [];
    for (let i = 0; i < defs.length - 1; i += 1) {
      const gap = defs[i] && defs[i].gapAfterMm != null ? defs[i].gapAfterMm : pb.columnGapMm;
      if (!near(gap, pb.columnGapMm)) return false;
    }
    return true;
  }

  // ---- body markup helpers -----------------------------------------------------------------

  function randomBase36(count) {
    const c = root.crypto;
    let out = '';
    if (c && typeof c.getRandomValues === 'function') {
      const bytes = new Uint8Array(count);
      c.getRandomValues(bytes);
      for (const b of bytes) out += (b % 36).toString(36);
      return out;
    }
    for (let i = 0; i < count; i += 1) out += Math.floor(Math.random() * 36).toString(36);
    return out;
  }

  function newId(prefix) {
    return String(prefix || 'block') + '-' + Date.now().toString(36) + '-' + randomBase36(6);
  }

  function ensureDocumentBlockId(element) {
    if (!element || element.nodeType !== 1) return '';
    let id = element.getAttribute('data-doc-block-id');
    if (!id) {
      id = newId('block');
      element.setAttribute('data-doc-block-id', id);
    }
    return id;
  }

  const NON_EMPTY_SELECTOR = 'img,table,hr,.doc-shape,.doc-formula,.doc-chart,.doc-tab,[data-field],[data-doc-object-id]';

  function isEmptyBlock(element) {
    if (!element) return true;
    if (element.nodeType !== 1) return !String(element.textContent || '').trim();
    if (String(element.textContent || '').replace(/[\u200B\uFEFF]/g, '').trim()) return false;
    if (element.matches && element.matches(NON_EMPTY_SELECTOR)) return false;
    if (element.querySelector(NON_EMPTY_SELECTOR)) return false;
    const brs = element.querySelectorAll('br');
    if (brs.length > 1) return false;
    if (brs.length === 1 && element.childNodes.length > 1) {
      const others = Array.from(element.childNodes).filter((n) => n !== brs[0] && !(n.nodeType === 3 && !n.nodeValue.trim()));
      if (others.length) return false;
    }
    return true;
  }

  function rgbToHex(value) {
    const text = String(value == null ? '' : value).trim();
    if (!text || text.toLowerCase() === 'transparent') return '';
    if (/^#[0-9a-f]{6}$/i.test(text)) return text;
    const m = /^rgba?\(\s*([-\d.]+)[\s,]+([-\d.]+)[\s,]+([-\d.]+)(?:[\s,/]+([-\d.]+%?))?\s*\)$/i.exec(text);
    if (!m) return '';
    if (m[4] !== undefined) {
      const alpha = m[4].endsWith('%') ? parseFloat(m[4]) / 100 : parseFloat(m[4]);
      if (!(alpha > 0)) return '';
    }
    const hex = [m[1], m[2], m[3]].map((v) => clamp(Math.round(parseFloat(v) || 0), 0, 255).toString(16).padStart(2, '0'));
    return '#' + hex.join('');
  }

  const HF_ELEMENTS = new Set(['B', 'STRONG', 'I', 'EM', 'U', 'SPAN', 'BR', 'DIV', 'P', 'IMG', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'TD', 'TH']);
  const HF_STYLE_PROPS = new Set(['font-weight', 'font-style', 'text-decoration', 'text-align', 'font-family', 'font-variant',
    'text-transform', 'font-size', 'line-height', 'color', 'vertical-align', 'width', 'height', 'max-width', 'margin-top',
    'margin-right', 'margin-bottom', 'margin-left', 'padding-top', 'padding-right', 'padding-bottom', 'padding-left',
    'border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style', 'border-top-width',
    'border-right-width', 'border-bottom-width', 'border-left-width', 'border-top-color', 'border-right-color',
    'border-bottom-color', 'border-left-color', 'background-color', 'text-decoration-line']);
  const HF_IMAGE_SRC = /^data:image\/(png|jpe?g|gif|webp|svg\+xml);base64,[a-z0-9+/=\s]+$/i;
  const HF_ALT_MAX = 240;

  function cleanStyle(styleText) {
    const kept = [];
    String(styleText || '').split(';').forEach((part) => {
      const idx = part.indexOf(':');
      if (idx <= 0) return;
      const prop = part.slice(0, idx).trim().toLowerCase();
      const value = part.slice(idx + 1).trim();
      if (!HF_STYLE_PROPS.has(prop) || !value) return;
      if (/[<>;]|url\(/i.test(value)) return;
      kept.push(prop + ': ' + value);
    });
    return kept.join('; ');
  }

  function sanitizeHeaderFooterNode(node) {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 8) { child.remove(); continue; }
      if (child.nodeType !== 1) {
        if (child.nodeType !== 3) child.remove();
        continue;
      }
      const tag = child.tagName.toUpperCase();
      if (!HF_ELEMENTS.has(tag)) {
        // Dangerous containers lose their content; other unknown elements leave their text behind.
        if (['SCRIPT', 'STYLE', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'NOSCRIPT'].includes(tag)) {
          child.remove();
          continue;
        }
        while (child.firstChild) node.insertBefore(child.firstChild, child);
        child.remove();
        return sanitizeHeaderFooterNode(node);
      }
      for (const attr of Array.from(child.attributes)) {
        const name = attr.name.toLowerCase();
        const keep = (name === 'data-field' && tag === 'SPAN') ||
          ((name === 'colspan' || name === 'rowspan') && (tag === 'TD' || tag === 'TH')) ||
          (name === 'src' && tag === 'IMG' && HF_IMAGE_SRC.test(attr.value.trim())) ||
          (name === 'alt' && tag === 'IMG') || (name === 'class' && tag === 'IMG' && attr.value === 'hf-inline-image') || name === 'style';
        if (!keep) child.removeAttribute(attr.name);
      }
      if (tag === 'IMG') {
        if (!child.hasAttribute('src')) { child.remove(); continue; }
        if (child.hasAttribute('alt')) child.setAttribute('alt', child.getAttribute('alt').slice(0, HF_ALT_MAX));
      }
      if (tag === 'SPAN' && child.hasAttribute('data-field')) child.setAttribute('contenteditable', 'false');
      if (child.hasAttribute('style')) {
        const style = cleanStyle(child.getAttribute('style'));
        if (style) child.setAttribute('style', style);
        else child.removeAttribute('style');
      }
      sanitizeHeaderFooterNode(child);
    }
    return node;
  }

  function sanitizeHeaderFooterHtml(html, doc) {
    const d = doc || (root.document || null);
    if (!d) return '';
    const template = d.createElement('template');
    template.innerHTML = String(html == null ? '' : html);
    const holder = d.createElement('div');
    holder.appendChild(template.content);
    sanitizeHeaderFooterNode(holder);
    return holder.innerHTML;
  }

  const FIELD_LABELS = {
    page: ['pageNumberDocument', 'Page number'],
    'num-pages': ['numberOfPages', 'Number of pages'],
    section: ['sectionNumber', 'Section number'],
    'section-page': ['sectionPage', 'Section page'],
    'section-pages': ['sectionPageCount', 'Pages in section'],
    title: ['documentTitle', 'Document title'],
    'heading-1': ['heading1', 'Heading 1'],
    'heading-2': ['heading2', 'Heading 2'],
    'heading-3': ['heading3', 'Heading 3'],
    'heading-4': ['heading4', 'Heading 4'],
    date: ['date', 'Date'],
    time: ['time', 'Time']
  };

  function present(v) {
    return v !== undefined && v !== null && v !== '';
  }

  // Words a new document takes as its title in the three interface languages: a document still so named
  // but saved as a project is known by the project's file name, as the window title shows it.
  const UNTITLED_TITLES = ['untitled document', 'dokument bez naslova', 'dokument brez naslova'];

  function shownDocumentTitle(modelTitle, projectPath, untitled) {
    const title = String(modelTitle || '').trim();
    const placeholder = !title || UNTITLED_TITLES.includes(title.toLowerCase()) || title === String(untitled || '');
    if (!placeholder) return title;
    const name = String(projectPath || '').split(/[\\/]/).pop().replace(/\.twrite$/i, '').trim();
    return name || title || String(untitled || 'Untitled document');
  }

  // env: {pageCount, modelTitle, locale, now}
  function fieldValue(name, context, env) {
    const c = isObject(context) ? context : {};
    const e = isObject(env) ? env : {};
    switch (name) {
      case 'page': return String(present(c.pageFormatted) ? c.pageFormatted : present(c.displayPage) ? c.displayPage : present(c.page) ? c.page : '1');
      case 'num-pages': return String(present(c.pages) ? c.pages : present(e.pageCount) && e.pageCount > 0 ? e.pageCount : '1');
      case 'section': return String(present(c.section) ? c.section : '1');
      case 'section-page': return String(present(c.sectionPage) ? c.sectionPage : '1');
      case 'section-pages': return String(present(c.sectionPages) ? c.sectionPages : '1');
      case 'title': return String(present(c.title) ? c.title : present(e.modelTitle) ? e.modelTitle : '');
      case 'heading-1': case 'heading-2': case 'heading-3': case 'heading-4': {
        const v = c['heading' + name.slice(-1)];
        return present(v) ? String(v) : '';
      }
      case 'date': {
        if (present(c.date)) return String(c.date);
        const now = e.now instanceof Date ? e.now : new Date();
        return now.toLocaleDateString(e.locale || undefined);
      }
      case 'time': {
        if (present(c.time)) return String(c.time);
        const now = e.now instanceof Date ? e.now : new Date();
        return now.toLocaleTimeString(e.locale || undefined, { hour: '2-digit', minute: '2-digit' });
      }
      default: return '';
    }
  }

  function labelDocumentField(el, tr) {
    const name = el.getAttribute('data-field') || '';
    const pair = FIELD_LABELS[name] || ['field', 'Field'];
    const label = typeof tr === 'function' ? tr(pair[0], pair[1]) : pair[1];
    el.setAttribute('contenteditable', 'false');
    el.setAttribute('data-field-label', label);
    el.setAttribute('title', label);
  }

  // options: {resolver, tr, env}
  function renderFieldsIn(rootEl, context, options) {
    if (!rootEl || !rootEl.querySelectorAll) return 0;
    const opts = isObject(options) ? options : {};
    let changed = 0;
    for (const el of rootEl.querySelectorAll('[data-field]')) {
      const ctx = typeof opts.resolver === 'function' ? opts.resolver(el) : context;
      const value = fieldValue(el.getAttribute('data-field'), ctx, opts.env);
      if (el.textContent !== value) { el.textContent = value; changed += 1; }
      labelDocumentField(el, opts.tr);
    }
    return changed;
  }

  function createTextBlockFromHtml(doc, tag, html, attributes) {
    const el = doc.createElement(tag || 'p');
    el.innerHTML = html == null || html === '' ? '<br>' : String(html);
    if (isObject(attributes)) for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, String(v));
    ensureDocumentBlockId(el);
    return el;
  }

  // The new-document value of the model; tr translates the untitled title.
  function newDocumentModel(options) {
    const o = isObject(options) ? options : {};
    const now = (o.now instanceof Date ? o.now : new Date()).toISOString();
    const page = normalizePageSpec({});
    const header = { text: '', differentFirstPage: false };
    const footer = { text: '', differentFirstPage: false };
    const pageNumber = { enabled: false, position: 'bottom-center' };
    const model = {
      schema: 'talvo.write.document',
      projectType: 'document',
      version: 1,
      structureVersion: 2,
      proofingLanguage: o.language || 'en',
      title: o.title || (typeof o.tr === 'function' ? o.tr('untitledDocument', 'Untitled document') : 'Untitled document'),
      metadata: { author: '', subject: '', description: '', keywords: '', category: '' },
      page,
      header,
      footer,
      pageNumber,
      sections: o.withSections ? [cloneSection({ page, header, footer, pageNumber }, 'section-1')] : undefined,
      notes: { footnotes: [], endnotes: [] },
      references: o.references || {},
      styles: o.styles || {},
      comments: [],
      sources: [],
      review: { trackChanges: false },
      protection: { enabled: false, allowComments: true, passwordHash: '' },
      settings: { hiddenFonts: [] },
      editor: { snapEnabled: true, snapToObjects: true, snapToPage: true },
      outlineNumbering: o.outlineNumbering || {},
      html: '<p><br></p>',
      createdAt: now,
      updatedAt: now
    };
    if (!o.withSections) delete model.sections;
    return model;
  }

  const INVALID_PROJECT = 'Invalid document project.';
  const METADATA_KEYS = ['author', 'subject', 'description', 'keywords', 'category'];

  function fillMetadata(model) {
    if (!isObject(model)) return model;
    const m = isObject(model.metadata) ? model.metadata : {};
    for (const key of METADATA_KEYS) if (typeof m[key] !== 'string') m[key] = '';
    model.metadata = m;
    return model;
  }

  function simpleLanguage(value) {
    const code = String(value || '').trim().toLowerCase().split(/[-_]/)[0];
    return /^[a-z]{2,3}$/.test(code) ? code : 'en';
  }

  // The load rules of a stored model: a checked, deep-copied model with every member defaulted.
  // options: {tr, normalizeLanguage, normalizeReferences, normalizeStyles, fromRecovery}
  function applyModelLoadRules(raw, options) {
    const o = isObject(options) ? options : {};
    if (!isObject(raw) || raw.projectType !== 'document') throw new Error(INVALID_PROJECT);
    const model = JSON.parse(JSON.stringify(raw));
    const lang = typeof o.normalizeLanguage === 'function' ? o.normalizeLanguage(model.proofingLanguage, 'en') : simpleLanguage(model.proofingLanguage);
    model.proofingLanguage = lang || 'en';
    if (typeof model.title !== 'string' || !model.title.trim()) {
      model.title = typeof o.tr === 'function' ? o.tr('untitledDocument', 'Untitled document') : 'Untitled document';
    }
    if (model.metadata !== undefined && !isObject(model.metadata)) model.metadata = {};
    model.page = Object.assign({
      size: 'A4', orientation: 'portrait', margins: { top: 25.4, right: 25.4, bottom: 25.4, left: 25.4 }, columns: 1,
      color: '#ffffff', border: { enabled: false, color: '#2563eb', width: 1, style: 'solid' }
    }, isObject(model.page) ? model.page : {});
    model.header = Object.assign({ text: '', differentFirstPage: false }, isObject(model.header) ? model.header : {});
    model.footer = Object.assign({ text: '', differentFirstPage: false }, isObject(model.footer) ? model.footer : {});
    model.pageNumber = Object.assign({ enabled: false, position: 'bottom-center' }, isObject(model.pageNumber) ? model.pageNumber : {});
    const notes = isObject(model.notes) ? model.notes : {};
    model.notes = Object.assign({}, notes, {
      footnotes: Array.isArray(notes.footnotes) ? notes.footnotes : [],
      endnotes: Array.isArray(notes.endnotes) ? notes.endnotes : []
    });
    if (typeof o.normalizeReferences === 'function') model.references = o.normalizeReferences(model.references);
    if (typeof o.normalizeStyles === 'function') model.styles = o.normalizeStyles(model.styles);
    if (!Array.isArray(model.comments)) model.comments = [];
    if (!Array.isArray(model.sources)) model.sources = [];
    model.review = Object.assign({ trackChanges: false }, isObject(model.review) ? model.review : {});
    model.protection = Object.assign({ enabled: false, allowComments: true }, isObject(model.protection) ? model.protection : {});
    model.editor = Object.assign({ snapEnabled: true, snapToObjects: true, snapToPage: true }, isObject(model.editor) ? model.editor : {});
    if (typeof model.html !== 'string' || !model.html.trim()) model.html = '<p><br></p>';
    if (!o.fromRecovery) delete model.pasteEvidenceDraft;
    delete model.authorshipDraftId;
    ensureSectionsModel(model, o.esc);
    return model;
  }

  // The section id a node belongs to: its page's section, overridden inside the page body by the last
  // section break at or before the node's block. Null outside pages.
  function sectionIdForNode(node) {
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    const page = el && el.closest ? el.closest('.doc-page') : null;
    if (!page) return null;
    let current = page.getAttribute('data-section-id') || '';
    const content = el.closest('.page-content');
    if (!content || !page.contains(content)) return current;
    const target = el.closest('hr.section-break') || el.closest('[data-doc-block-id]') || el;
    for (const br of content.querySelectorAll('hr.section-break[data-section-id]')) {
      const follows = br.compareDocumentPosition(target) & 4;
      if (br === target || follows) current = br.getAttribute('data-section-id');
      else break;
    }
    return current;
  }

  root.TalvoDocumentPagination = Object.freeze({
    VERSION,
    MAX_COLUMNS,
    MM_TO_PX,
    MIN_CONTENT_MM,
    PAGE_SIZES,
    MARGINS,
    px,
    normalizePageSpec,
    normalizeHeaderFooterSpec,
    normalizePageNumberSpec,
    cloneSection,
    ensureSectionsModel,
    syncLegacySectionFields,
    romanNumber,
    alphaNumber,
    formatPageNumber,
    previousWordBoundary,
    maxFittingIndex,
    sectionBreakPlan,
    continuousPhysicalPageCompatible,
    continuousSectionCompatible,
    continuousSectionCanSharePage,
    continuousSectionCanShareFragment,
    afterColumnFragment,
    balancedColumnHeight,
    decorationsCompatible,
    newId,
    ensureDocumentBlockId,
    isEmptyBlock,
    esc: escapeHtml,
    rgbToHex,
    sanitizeHeaderFooterHtml,
    fieldValue,
    shownDocumentTitle,
    labelDocumentField,
    renderFieldsIn,
    createTextBlockFromHtml,
    newDocumentModel,
    applyModelLoadRules,
    fillMetadata,
    INVALID_PROJECT,
    sectionIdForNode
  });
})(typeof window !== 'undefined' ? window : globalThis);
