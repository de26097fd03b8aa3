/* The rulers beside the pages and the paragraph tab stops: scales in the user's unit at the current zoom,
   margins, indents and tab stops dragged or clicked on the ruler, and the width of every tab in the text
   computed from its paragraph's stops. Stops live on the paragraph (data-tab-stops); a drag that never
   moved changes nothing, and no ruler gesture ever edits text. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentRulers: missing dependencies';
  const MM_TO_PX = 96 / 25.4;
  const UNIT_KEY = 'talvo-document-measurement-unit';
  const RULER_UNITS = Object.freeze({
    mm: Object.freeze({ label: 'mm', px: MM_TO_PX, steps: [1, 2, 5, 10, 20, 25, 50, 100], minorDiv: 5 }),
    inch: Object.freeze({ label: 'in', px: 96, steps: [0.125, 0.25, 0.5, 1, 2, 4, 8, 16], minorDiv: 4 }),
    px: Object.freeze({ label: 'px', px: 1, steps: [10, 20, 25, 50, 100, 200, 250, 500], minorDiv: 5 })
  });
  const MIN_MAJOR_SCREEN_PX = 64;
  const RENDER_FALLBACK_MS = 50;
  const TAB_ALIGNS = Object.freeze(['left', 'center', 'right', 'decimal']);
  const TAB_LEADERS = Object.freeze(['dot', 'hyphen', 'underscore', 'heavy', 'middleDot']);
  const DEFAULT_TAB_INTERVAL_MM = 12.7;
  const TAB_INTERVAL_MIN_MM = 2;
  const TAB_INTERVAL_MAX_MM = 50;
  // A click this close to a stop (in tenths of a millimetre, compared as integers) replaces it.
  const TAB_REPLACE_TENTHS = 10;
  const NEXT_STOP_SLACK_MM = 0.5;
  const MIN_TEXT_AREA_MM = 20;
  const MIN_INDENT_ROOM_MM = 5;
  const PARAGRAPH = 'p,h1,h2,h3,h4,h5,h6,blockquote,li';
  const PARAGRAPH_RE = /^(P|H[1-6]|BLOCKQUOTE|LI)$/;

  // ---- pure helpers ----

  const tenths = (mm) => Math.round(Number(mm) * 10);
  const round1 = (mm) => tenths(mm) / 10;
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
  function unitOf(name) { return Object.prototype.hasOwnProperty.call(RULER_UNITS, name) ? name : 'mm'; }

  // (unit, zoom) -> { major, minor } in the unit: the first step at least 64 screen px wide.
  function rulerMajorStep(unit, zoom) {
    const u = RULER_UNITS[unitOf(unit)];
    const z = Math.max(0.1, Number(zoom) || 1);
    const major = u.steps.find((s) => s * u.px * z >= MIN_MAJOR_SCREEN_PX) || u.steps[u.steps.length - 1];
    return { major, minor: major / u.minorDiv };
  }
  function formatRulerValue(unit, value) {
    const u = unitOf(unit);
    if (u === 'inch') return String(Math.round(value * 100) / 100);
    if (u === 'px') return String(Math.round(value));
    return String(Math.round(value * 10) / 10).replace(/\.0$/, '');
  }
  function cssPxMm(value) {
    const n = parseFloat(value);
    return Number.isFinite(n) ? n / MM_TO_PX : 0;
  }
  function cssLengthMm(value) {
    const m = /^\s*(-?[\d.]+(?:e-?\d+)?)\s*([a-z%]*)\s*$/i.exec(String(value == null ? '' : value));
    if (!m) return 0;
    const n = parseFloat(m[1]);
    if (!Number.isFinite(n)) return 0;
    switch (m[2].toLowerCase()) {
      case 'mm': return n;
      case 'cm': return n * 10;
      case 'in': return n * 25.4;
      case 'pt': return n * 25.4 / 72;
      case 'pc': return n * 25.4 / 6;
      default: return n / MM_TO_PX;
    }
  }

  function cleanStop(s) {
    if (!s || typeof s !== 'object') return null;
    const pos = Number(s.pos);
    if (typeof s.pos === 'boolean' || s.pos === null || s.pos === '' || !Number.isFinite(pos)) return null;
    const out = { pos: Math.max(0, pos), align: TAB_ALIGNS.includes(s.align) ? s.align : 'left' };
    if (TAB_LEADERS.includes(s.leader)) out.leader = s.leader;
    return out;
  }
  // The JSON of data-tab-stops -> clean stops sorted by position (a parse error gives none).
  function parseTabStops(text) {
    if (!text) return [];
    let list;
    try { list = JSON.parse(text); } catch (_) { return []; }
    if (!Array.isArray(list)) return [];
    return list.map(cleanStop).filter(Boolean).sort((a, b) => a.pos - b.pos);
  }
  function serializeTabStops(stops) {
    return JSON.stringify((stops || []).map(cleanStop).filter(Boolean)
      .map((s) => Object.assign(s, { pos: round1(s.pos) })).sort((a, b) => a.pos - b.pos));
  }
  function readTabInterval(value) {
    const n = Number(value);
    if (value == null || value === '' || !Number.isFinite(n) || n < TAB_INTERVAL_MIN_MM) return DEFAULT_TAB_INTERVAL_MM;
    return Math.min(TAB_INTERVAL_MAX_MM, n);
  }
  function writeTabInterval(value) {
    const n = Number(value);
    if (!Number.isFinite(n) || n === 0) return DEFAULT_TAB_INTERVAL_MM;
    return clamp(n, TAB_INTERVAL_MIN_MM, TAB_INTERVAL_MAX_MM);
  }
  // The stop a tab at `current` mm reaches: the first stop more than 0.5 mm beyond it, else the next
  // multiple of the default interval.
  function nextTabStop(stops, interval, current) {
    const cur = Number(current) || 0;
    const hit = (stops || []).find((s) => s.pos > cur + NEXT_STOP_SLACK_MM);
    if (hit) return hit;
    const step = readTabInterval(interval);
    return { pos: (Math.floor((cur + 0.1) / step) + 1) * step, align: 'left' };
  }
  // Adds a stop at pos (rounded to 0.1 mm); a stop closer than 1 mm is replaced (its leader dropped).
  function addTabStop(stops, pos, align) {
    const at = tenths(pos);
    const stop = { pos: at / 10, align: TAB_ALIGNS.includes(align) ? align : 'left' };
    const list = (stops || []).map(cleanStop).filter(Boolean);
    const near = list.findIndex((s) => Math.abs(tenths(s.pos) - at) < TAB_REPLACE_TENTHS);
    if (near >= 0) list[near] = stop; else list.push(stop);
    return list.sort((a, b) => a.pos - b.pos);
  }

  // Drag clamps, in mm. page: { width, height, margins: { top, right, bottom, left } }.
  function clampMargin(kind, position, page) {
    const m = page.margins;
    switch (kind) {
      case 'margin-left': return clamp(position, 0, Math.max(0, page.width - m.right - MIN_TEXT_AREA_MM));
      case 'margin-right': return clamp(page.width - position, 0, Math.max(0, page.width - m.left - MIN_TEXT_AREA_MM));
      case 'margin-top': return clamp(position, 0, Math.max(0, page.height - m.bottom - MIN_TEXT_AREA_MM));
      case 'margin-bottom': return clamp(page.height - position, 0, Math.max(0, page.height - m.top - MIN_TEXT_AREA_MM));
      default: return 0;
    }
  }
  // (kind, position on the page in mm, page, paragraph { left, right, first }, initialFirst) -> the
  // paragraph's new { left, right, first } (only the changed ones).
  function clampIndent(kind, position, page, para, initialFirst) {
    const cl = page.margins.left;
    const cr = page.width - page.margins.right;
    const text = cr - cl;
    if (kind === 'indent-left' || kind === 'hanging-indent') {
      const left = clamp(position - cl, 0, Math.max(0, text - para.right - MIN_INDENT_ROOM_MM));
      return kind === 'hanging-indent' ? { left, first: initialFirst - left } : { left };
    }
    if (kind === 'indent-right') return { right: clamp(cr - position, 0, Math.max(0, text - para.left - MIN_INDENT_ROOM_MM)) };
    if (kind === 'first-line') return { first: clamp(position - cl - para.left, -para.left, Math.max(0, text - para.left - para.right - MIN_INDENT_ROOM_MM)) };
    return {};
  }

  // The width the run after a tab takes before the stop: none for left, half for centre, all for right,
  // up to the first "." or "," for decimal.
  function alignOffset(align, run, measure) {
    if (align === 'center') return measure(run) / 2;
    if (align === 'right') return measure(run);
    if (align === 'decimal') {
      const i = run.search(/[.,]/);
      return measure(i < 0 ? run : run.slice(0, i));
    }
    return 0;
  }

  // ---- the controller ----

  function createRulerController(deps) {
    const d = deps || {};
    for (const n of ['document', 'stack', 'tr', 'currentPage', 'pageSpecFor', 'zoom', 'selectionBlock', 'commitDomChange']) if (!d[n]) throw new Error(MISSING);
    const doc = d.document;
    const win = d.window || doc.defaultView || root;
    const stack = d.stack;
    const tr = d.tr;
    const $ = (id) => doc.getElementById(id);
    const raf = (fn) => (win.requestAnimationFrame ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 16));
    const state = { tabType: 'left', drag: null, frame: null, menuFor: null };
    let canvas = null;

    // ---- unit ----
    function measurementUnit() {
      let u = typeof d.settingUnit === 'function' ? d.settingUnit() : '';
      if (!Object.prototype.hasOwnProperty.call(RULER_UNITS, u)) {
        try { u = win.localStorage.getItem(UNIT_KEY) || ''; } catch (_) { u = ''; }
      }
      return unitOf(u);
    }
    function setMeasurementUnit(unit) {
      if (!Object.prototype.hasOwnProperty.call(RULER_UNITS, unit)) return false;
      try { win.localStorage.setItem(UNIT_KEY, unit); } catch (_) { /* storage off: the setting still holds it */ }
      if (typeof d.storeUnit === 'function') d.storeUnit(unit);
      renderRulers();
      return true;
    }

    // ---- geometry ----
    // Drawn px per page px (the page stack is drawn scaled by the zoom): the slicing kernel's measure.
    const drawnScale = d.drawnScale || (win.TalvoDtpTextFlow && win.TalvoDtpTextFlow.drawnScale) || (() => 1);
    // A page's box on screen and its drawn scale.
    function pageScreenBox(page) {
      const r = page.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, scale: drawnScale(page, r) };
    }
    function pageGeometry(page) {
      const spec = d.pageSpecFor(page);
      if (!spec) return null;
      const m = spec.margins || {};
      return { width: Number(spec.widthMm) || 210, height: Number(spec.heightMm) || 297,
        margins: { top: Number(m.top) || 0, right: Number(m.right) || 0, bottom: Number(m.bottom) || 0, left: Number(m.left) || 0 } };
    }
    function paragraphMetrics(block) {
      if (!block) return null;
      const cs = win.getComputedStyle(block);
      return { left: Math.max(0, cssPxMm(cs.marginLeft)), right: Math.max(0, cssPxMm(cs.marginRight)), first: cssPxMm(cs.textIndent) };
    }
    function paragraphBlock() {
      const b = d.selectionBlock();
      return b && b.matches && b.matches(PARAGRAPH) && b.closest('.page-content') ? b : null;
    }
    function fragmentsOf(block) {
      const id = block && block.getAttribute('data-doc-block-id');
      if (!id || block.tagName === 'LI') return block ? [block] : [];
      return Array.from(stack.querySelectorAll('[data-doc-block-id]')).filter((b) => b.getAttribute('data-doc-block-id') === id);
    }

    // ---- stops on a block ----
    function tabStopsForBlock(block) { return block ? parseTabStops(block.getAttribute('data-tab-stops')) : []; }
    function defaultTabIntervalForBlock(block) { return readTabInterval(block ? block.getAttribute('data-default-tab-interval') : null); }
    function setTabStopsOnBlock(block, stops, interval) {
      for (const f of fragmentsOf(block)) {
        const text = serializeTabStops(stops);
        if (text === '[]') f.removeAttribute('data-tab-stops'); else f.setAttribute('data-tab-stops', text);
        if (interval !== undefined) f.setAttribute('data-default-tab-interval', String(writeTabInterval(interval)));
      }
    }

    // ---- tab layout ----
    function measureRun(block, text) {
      if (!text) return 0;
      if (!canvas) canvas = doc.createElement('canvas');
      const ctx = canvas.getContext && canvas.getContext('2d');
      if (!ctx) return 0;
      const cs = win.getComputedStyle(block);
      ctx.font = [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
      return ctx.measureText(text).width;
    }
    function runAfter(tab, block) {
      let text = '';
      const walker = doc.createTreeWalker(block, 5);
      walker.currentNode = tab;
      let n = walker.nextNode();
      while (n && tab.contains(n)) n = walker.nextNode();
      for (; n; n = walker.nextNode()) {
        if (n.nodeType === 1 && n.classList.contains('doc-tab')) break;
        if (n.nodeType === 3 && !(n.parentElement && n.parentElement.closest('.doc-tab'))) text += n.data;
      }
      return text.replace(/\u200b/g, '');
    }
    function applyTabLayout(rootEl) {
      const scope = rootEl || stack;
      const tabs = Array.from(scope.querySelectorAll('.doc-tab'));
      if (!tabs.length) return 0;
      for (const t of tabs) {
        if (t.textContent !== '\t') t.textContent = '\t';
        t.style.display = 'inline-block';
        t.style.minWidth = '1px';
        t.style.width = '1px';
        t.removeAttribute('data-tab-leader');
      }
      let laid = 0;
      for (const t of tabs) {
        const block = t.parentElement && t.parentElement.closest(PARAGRAPH);
        const content = block && block.closest('.page-content');
        if (!content) continue;
        const cr = content.getBoundingClientRect();
        const current = Math.max(0, (t.getBoundingClientRect().left - cr.left) / drawnScale(content, cr) / MM_TO_PX);
        const stop = nextTabStop(tabStopsForBlock(block), block.getAttribute('data-default-tab-interval'), current);
        const offsetPx = alignOffset(stop.align, runAfter(t, block), (s) => measureRun(block, s));
        t.setAttribute('data-tab-align', stop.align);
        t.setAttribute('data-tab-target', String(round1(stop.pos)));
        if (stop.leader) t.setAttribute('data-tab-leader', stop.leader);
        t.style.width = Math.max(1, (stop.pos - current) * MM_TO_PX - offsetPx).toFixed(2) + 'px';
        laid += 1;
      }
      return laid;
    }

    // ---- rendering ----
    function el(tag, cls, parent) {
      const e = doc.createElement(tag);
      if (cls) e.className = cls;
      if (parent) parent.appendChild(e);
      return e;
    }
    function handle(parent, kind, cls, atPx, title, vertical) {
      const b = el('button', cls, parent);
      b.type = 'button';
      b.tabIndex = -1;
      b.setAttribute('data-ruler-drag', kind);
      b.title = title;
      b.setAttribute('aria-label', title);
      b.style[vertical ? 'top' : 'left'] = atPx.toFixed(2) + 'px';
      return b;
    }
    function buildScale(parent, sizeMm, startMargin, endMargin, scale, vertical) {
      const unit = measurementUnit();
      const u = RULER_UNITS[unit];
      const { major, minor } = rulerMajorStep(unit, scale);
      const mmPerUnit = u.px / MM_TO_PX;
      const at = (mm) => mm * MM_TO_PX * scale;
      const side = vertical ? 'top' : 'left';
      const len = vertical ? 'height' : 'width';
      const shadeA = el('div', 'ruler-margin-shade', parent);
      shadeA.style[side] = '0px';
      shadeA.style[len] = at(startMargin).toFixed(2) + 'px';
      const shadeB = el('div', 'ruler-margin-shade', parent);
      shadeB.style[side] = at(Math.max(0, sizeMm - endMargin)).toFixed(2) + 'px';
      shadeB.style[len] = at(endMargin).toFixed(2) + 'px';
      const size = sizeMm / mmPerUnit;
      const count = Math.floor(size / minor + 0.000001);
      for (let i = 0; i <= count; i += 1) {
        const v = i * minor;
        const isMajor = Math.abs(v / major - Math.round(v / major)) < 0.00001;
        const tick = el('span', isMajor ? 'ruler-tick major' : 'ruler-tick', parent);
        tick.style[side] = at(v * mmPerUnit).toFixed(2) + 'px';
        if (isMajor && v > 0 && v < size) {
          const label = el('span', 'ruler-label', parent);
          label.style[side] = at(v * mmPerUnit).toFixed(2) + 'px';
          label.textContent = formatRulerValue(unit, v);
        }
      }
    }
    // A ruler's content: its length along the page at the drawn scale, margin shades and ticks.
    function rulerContent(sizeMm, startMargin, endMargin, scale, vertical) {
      const c = el('div', 'ruler-content');
      c.style[vertical ? 'height' : 'width'] = (sizeMm * MM_TO_PX * scale).toFixed(2) + 'px';
      c.style[vertical ? 'bottom' : 'right'] = 'auto';
      buildScale(c, sizeMm, startMargin, endMargin, scale, vertical);
      return c;
    }
    function renderRulers() {
      const workspace = $('documentWorkspace');
      const h = $('horizontalRuler');
      const v = $('verticalRuler');
      if (!h || !v) return false;
      const shown = !($('showRulerCheckbox') && !$('showRulerCheckbox').checked) && !doc.body.classList.contains('focus-mode');
      if (workspace) workspace.classList.toggle('rulers-hidden', !shown);
      syncCornerButtons();
      if (!shown) { closeMenu(); h.replaceChildren(); v.replaceChildren(); state.drawnH = null; state.drawnV = null; return false; }
      const page = d.currentPage();
      const geo = page && pageGeometry(page);
      if (!geo) return false;
      const box = pageScreenBox(page);
      const scale = box.scale;
      const hr = h.getBoundingClientRect();
      const vr = v.getBoundingClientRect();
      const block = paragraphBlock();
      const metrics = block ? paragraphMetrics(block) : null;
      const left = Math.round(box.left - hr.left) + 'px';
      const top = Math.round(box.top - vr.top) + 'px';
      // Each ruler is built again only when what it shows changed: the caret moves on every keystroke and
      // the page under it moves with every scroll or page change, while its marks rarely do. Building one
      // costs a few hundred elements and the window a layout; following the page is a move of the drawn one.
      const common = [geo.margins, scale, measurementUnit(), doc.documentElement.lang];
      const hKey = JSON.stringify([geo.width, metrics, block ? block.getAttribute('data-tab-stops') : null, common]);
      const vKey = JSON.stringify([geo.height, common]);
      const at = (mm) => mm * MM_TO_PX * scale;
      if (hKey !== state.drawnH || !h.firstElementChild) {
        state.drawnH = hKey;
        const hc = rulerContent(geo.width, geo.margins.left, geo.margins.right, scale, false);
        handle(hc, 'margin-left', 'ruler-margin-handle margin-left', at(geo.margins.left), tr('leftMargin', 'Left margin'));
        handle(hc, 'margin-right', 'ruler-margin-handle margin-right', at(geo.width - geo.margins.right), tr('rightMargin', 'Right margin'));
        if (block) {
          const p = metrics;
          const cl = geo.margins.left;
          handle(hc, 'hanging-indent', 'ruler-indent-handle hanging-indent', at(cl + p.left), tr('hangingIndent', 'Hanging indent'));
          handle(hc, 'indent-left', 'ruler-indent-handle left-indent', at(cl + p.left), tr('leftIndent', 'Left indent'));
          handle(hc, 'first-line', 'ruler-indent-handle first-line', at(cl + p.left + p.first), tr('firstLineIndent', 'First line indent'));
          handle(hc, 'indent-right', 'ruler-indent-handle right-indent', at(geo.width - geo.margins.right - p.right), tr('rightIndent', 'Right indent'));
          tabStopsForBlock(block).forEach((s, i) => {
            const b = handle(hc, 'tab-stop', 'ruler-tab-handle ' + s.align, at(cl + s.pos), tr('tabStop', 'Tab stop') + ': ' + round1(s.pos) + ' mm');
            b.setAttribute('data-ruler-tab-index', String(i));
          });
        }
        h.replaceChildren(hc);
      }
      if (vKey !== state.drawnV || !v.firstElementChild) {
        state.drawnV = vKey;
        const vc = rulerContent(geo.height, geo.margins.top, geo.margins.bottom, scale, true);
        handle(vc, 'margin-top', 'ruler-margin-handle margin-top', at(geo.margins.top), tr('topMargin', 'Top margin'), true);
        handle(vc, 'margin-bottom', 'ruler-margin-handle margin-bottom', at(geo.height - geo.margins.bottom), tr('bottomMargin', 'Bottom margin'), true);
        v.replaceChildren(vc);
      }
      const hc = h.firstElementChild;
      const vc = v.firstElementChild;
      if (hc.style.left !== left) hc.style.left = left;
      if (vc.style.top !== top) vc.style.top = top;
      return true;
    }
    // At most one render per frame; a timer stands in when the web view holds its frames back.
    function scheduleRulerRender() {
      if (state.frame || state.drag) return;
      const run = () => {
        if (!state.frame) return;
        win.clearTimeout(state.frame.timer);
        state.frame = null;
        renderRulers();
      };
      state.frame = { timer: win.setTimeout(run, RENDER_FALLBACK_MS) };
      raf(run);
    }
    function refreshRulersAfterLayout() {
      raf(() => raf(scheduleRulerRender));
      for (const ms of [40, 120, 260]) win.setTimeout(scheduleRulerRender, ms);
    }

    // ---- corner buttons and their menu ----
    const TAB_TYPE_LABELS = () => ({ left: tr('left', 'Left'), center: tr('center', 'Center'), right: tr('right', 'Right'), decimal: tr('decimalTab', 'Decimal') });
    const UNIT_LABELS = () => ({ mm: tr('millimetres', 'Millimetres'), inch: tr('inches', 'Inches'), px: tr('pixels', 'Pixels') });
    const TAB_GLYPHS = Object.freeze({ left: '\u2514', center: '\u2534', right: '\u2518', decimal: '\u2534.' });
    // Writes only what changed: this runs with every render of the rulers.
    function setText(el, text) { if (el.textContent !== text) el.textContent = text; }
    function setAttr(el, name, value) { if (el.getAttribute(name) !== value) el.setAttribute(name, value); }
    function syncCornerButtons() {
      const unitBtn = $('rulerUnit');
      if (unitBtn) {
        const label = RULER_UNITS[measurementUnit()].label;
        setText(unitBtn, label);
        const t = tr('measurementUnit', 'Measurement unit') + ': ' + label;
        setAttr(unitBtn, 'title', t);
        setAttr(unitBtn, 'aria-label', t);
      }
      const typeBtn = $('rulerTabType');
      if (typeBtn) {
        setText(typeBtn, TAB_GLYPHS[state.tabType]);
        setAttr(typeBtn, 'data-tab-type', state.tabType);
        const t = tr('tabStopType', 'Tab stop type') + ': ' + TAB_TYPE_LABELS()[state.tabType];
        setAttr(typeBtn, 'title', t);
        setAttr(typeBtn, 'aria-label', t);
      }
    }
    function closeMenu(returnFocus) {
      const menu = $('rulerControlMenu');
      if (menu) menu.classList.add('hidden');
      const trigger = state.menuFor;
      state.menuFor = null;
      if (trigger) trigger.setAttribute('aria-expanded', 'false');
      if (returnFocus && trigger) trigger.focus();
    }
    function toggleMenu(which) {
      const trigger = $(which === 'unit' ? 'rulerUnit' : 'rulerTabType');
      if (!trigger) return false;
      if (state.menuFor === trigger) { closeMenu(true); return true; }
      let menu = $('rulerControlMenu');
      if (!menu) {
        menu = el('div', 'ruler-unit-menu file-popup hidden', doc.body);
        menu.id = 'rulerControlMenu';
        menu.setAttribute('role', 'menu');
        menu.addEventListener('keydown', onMenuKey);
        menu.addEventListener('focusout', (e) => { if (!menu.contains(e.relatedTarget) && e.relatedTarget !== state.menuFor) closeMenu(false); });
      }
      menu.replaceChildren();
      const entries = which === 'unit'
        ? Object.keys(RULER_UNITS).map((u) => ({ value: u, label: UNIT_LABELS()[u] + ' (' + RULER_UNITS[u].label + ')', on: u === measurementUnit(), attr: 'data-ruler-unit' }))
        : TAB_ALIGNS.map((a) => ({ value: a, label: TAB_TYPE_LABELS()[a], on: a === state.tabType, attr: 'data-ruler-tab-type' }));
      for (const e of entries) {
        const item = el('button', 'ruler-menu-item', menu);
        item.type = 'button';
        item.setAttribute('role', 'menuitemradio');
        item.setAttribute('aria-checked', e.on ? 'true' : 'false');
        item.setAttribute(e.attr, e.value);
        item.textContent = e.label;
      }
      menu.classList.remove('hidden');
      const r = trigger.getBoundingClientRect();
      const mw = menu.offsetWidth;
      let left = which === 'unit' ? r.right - mw : r.left;
      left = clamp(left, 6, Math.max(6, win.innerWidth - mw - 6));
      menu.style.position = 'fixed';
      menu.style.left = left + 'px';
      menu.style.top = Math.min(r.bottom + 4, Math.max(6, win.innerHeight - menu.offsetHeight - 6)) + 'px';
      state.menuFor = trigger;
      trigger.setAttribute('aria-expanded', 'true');
      const current = menu.querySelector('[aria-checked="true"]') || menu.firstChild;
      if (current) current.focus();
      return true;
    }
    function onMenuKey(e) {
      const menu = $('rulerControlMenu');
      const items = Array.from(menu.querySelectorAll('[role="menuitemradio"]'));
      const i = items.indexOf(doc.activeElement);
      let next = -1;
      if (e.key === 'ArrowDown' || e.key === 'ArrowRight') next = (i + 1) % items.length;
      else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') next = (i - 1 + items.length) % items.length;
      else if (e.key === 'Home') next = 0;
      else if (e.key === 'End') next = items.length - 1;
      else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeMenu(true); return; }
      if (next >= 0) { e.preventDefault(); items[next].focus(); }
    }
    function chooseTabType(type) {
      if (TAB_ALIGNS.includes(type)) state.tabType = type;
      closeMenu(true);
      syncCornerButtons();
    }
    function chooseUnit(unit) {
      closeMenu(true);
      setMeasurementUnit(unit);
    }

    // ---- pointer input ----
    function pagePositionMm(event, axis) {
      const page = d.currentPage();
      if (!page) return null;
      const box = pageScreenBox(page);
      const px = axis === 'y' ? (event.clientY - box.top) : (event.clientX - box.left);
      return px / box.scale / MM_TO_PX;
    }
    function beginDrag(event, button) {
      const kind = button.getAttribute('data-ruler-drag');
      const axis = kind === 'margin-top' || kind === 'margin-bottom' ? 'y' : 'x';
      const block = paragraphBlock();
      const p = block ? paragraphMetrics(block) : { left: 0, right: 0, first: 0 };
      const page = d.currentPage();
      const geo = page && pageGeometry(page);
      if (!geo) return;
      const pos = pagePositionMm(event, axis);
      const index = Number(button.getAttribute('data-ruler-tab-index'));
      const stops = block ? tabStopsForBlock(block) : [];
      const handleMm = {
        'margin-left': geo.margins.left, 'margin-right': geo.width - geo.margins.right,
        'margin-top': geo.margins.top, 'margin-bottom': geo.height - geo.margins.bottom,
        'indent-left': geo.margins.left + p.left, 'hanging-indent': geo.margins.left + p.left,
        'first-line': geo.margins.left + p.left + p.first, 'indent-right': geo.width - geo.margins.right - p.right,
        'tab-stop': geo.margins.left + (stops[index] ? stops[index].pos : 0)
      }[kind];
      if (kind !== 'margin-left' && kind !== 'margin-right' && kind !== 'margin-top' && kind !== 'margin-bottom' && !block) return;
      state.drag = { kind, axis, block, tabIndex: index, initialFirst: p.left + p.first, moved: false,
        offset: pos - handleMm, pointerId: event.pointerId, page, sectionId: page.getAttribute('data-section-id') || '' };
      doc.body.classList.add('ruler-dragging');
      event.preventDefault();
    }
    function setBlockStyle(block, values) {
      for (const f of fragmentsOf(block)) {
        if (values.left !== undefined) f.style.marginLeft = round1(values.left) ? round1(values.left) + 'mm' : '';
        if (values.right !== undefined) f.style.marginRight = round1(values.right) ? round1(values.right) + 'mm' : '';
        if (values.first !== undefined) f.style.textIndent = round1(values.first) ? round1(values.first) + 'mm' : '';
        if (!f.getAttribute('style')) f.removeAttribute('style');
      }
    }
    function updateDrag(event) {
      const g = state.drag;
      if (!g || (g.pointerId !== undefined && event.pointerId !== undefined && event.pointerId !== g.pointerId)) return;
      const raw = pagePositionMm(event, g.axis);
      if (raw === null) return;
      const position = Math.max(0, raw - g.offset);
      const geo = pageGeometry(g.page);
      if (!geo) return;
      g.moved = true;
      if (/^margin-/.test(g.kind)) {
        const side = g.kind.slice(7);
        const value = round1(clampMargin(g.kind, position, geo));
        if (typeof d.setSectionMargin === 'function') d.setSectionMargin(g.sectionId, side, value);
        renderNow();
        return;
      }
      if (g.kind === 'tab-stop') {
        const stops = tabStopsForBlock(g.block);
        if (!stops[g.tabIndex]) return;
        const moved = Object.assign({}, stops[g.tabIndex], { pos: round1(clamp(position - geo.margins.left, 0, geo.width - geo.margins.left - geo.margins.right)) });
        const rest = stops.filter((_, i) => i !== g.tabIndex);
        const all = rest.concat([moved]).sort((a, b) => a.pos - b.pos);
        g.tabIndex = all.indexOf(moved);
        setTabStopsOnBlock(g.block, all);
      } else {
        const values = clampIndent(g.kind, position, geo, paragraphMetrics(g.block), g.initialFirst);
        setBlockStyle(g.block, values);
        if (values.left !== undefined && $('indentLeftInput')) $('indentLeftInput').value = round1(values.left).toFixed(1);
        if (values.right !== undefined && $('indentRightInput')) $('indentRightInput').value = round1(values.right).toFixed(1);
      }
      applyTabLayout(stack);
      renderNow();
    }
    function renderNow() {
      const g = state.drag;
      state.drag = null;
      renderRulers();
      state.drag = g;
    }
    function endDrag(event) {
      const g = state.drag;
      if (!g || (g.pointerId !== undefined && event && event.pointerId !== undefined && event.pointerId !== g.pointerId)) return;
      state.drag = null;
      doc.body.classList.remove('ruler-dragging');
      if (!g.moved) return;
      const label = /^margin-/.test(g.kind) ? tr('historyMarginsChanged', 'Margins changed')
        : g.kind === 'tab-stop' ? tr('historyTabStopsChanged', 'Tab stops changed') : tr('historyParagraphChanged', 'Paragraph changed');
      d.commitDomChange(label);
      refreshRulersAfterLayout();
    }
    function addTabStopAt(event) {
      const block = paragraphBlock();
      if (!block || !PARAGRAPH_RE.test(block.tagName)) return false;
      const page = d.currentPage();
      const geo = page && pageGeometry(page);
      const at = pagePositionMm(event, 'x');
      if (!geo || at === null) return false;
      const pos = at - geo.margins.left;
      if (pos < 0 || pos > geo.width - geo.margins.left - geo.margins.right) return false;
      setTabStopsOnBlock(block, addTabStop(tabStopsForBlock(block), pos, state.tabType));
      applyTabLayout(stack);
      d.commitDomChange(tr('historyTabStopsChanged', 'Tab stops changed'));
      refreshRulersAfterLayout();
      return true;
    }
    function removeTabStop(index) {
      const block = paragraphBlock();
      if (!block) return false;
      const stops = tabStopsForBlock(block);
      if (!stops[index]) return false;
      stops.splice(index, 1);
      setTabStopsOnBlock(block, stops);
      applyTabLayout(stack);
      d.commitDomChange(tr('historyTabStopsChanged', 'Tab stops changed'));
      refreshRulersAfterLayout();
      return true;
    }
    function onRulerPointerDown(event) {
      if (event.button !== 0) return;
      if (typeof d.isDocumentProtected === 'function' && d.isDocumentProtected()) return;
      // The ruler never takes the focus or the selection from the text.
      event.preventDefault();
      const button = event.target.closest && event.target.closest('[data-ruler-drag]');
      if (button) { beginDrag(event, button); return; }
      if (event.currentTarget && event.currentTarget.id === 'horizontalRuler') addTabStopAt(event);
    }
    function onRulerDoubleClick(event) {
      const button = event.target.closest && event.target.closest('[data-ruler-drag="tab-stop"]');
      if (!button) return;
      event.preventDefault();
      removeTabStop(Number(button.getAttribute('data-ruler-tab-index')));
    }

    function bindRulers() {
      const h = $('horizontalRuler');
      const v = $('verticalRuler');
      for (const r of [h, v]) {
        if (!r) continue;
        r.addEventListener('pointerdown', onRulerPointerDown);
        r.addEventListener('mousedown', (e) => e.preventDefault());
        r.addEventListener('dblclick', onRulerDoubleClick);
      }
      doc.addEventListener('pointermove', updateDrag);
      doc.addEventListener('pointerup', endDrag);
      doc.addEventListener('pointercancel', endDrag);
      doc.addEventListener('pointerdown', (e) => {
        const menu = $('rulerControlMenu');
        if (menu && state.menuFor && !menu.contains(e.target) && e.target !== state.menuFor) closeMenu(false);
      }, true);
      doc.addEventListener('selectionchange', scheduleRulerRender);
      const scroller = $('documentScroll');
      if (scroller) scroller.addEventListener('scroll', scheduleRulerRender, { passive: true });
      win.addEventListener('resize', scheduleRulerRender);
      refreshRulersAfterLayout();
    }

    return Object.freeze({
      bindRulers, renderRulers, scheduleRulerRender, refreshRulersAfterLayout, applyTabLayout,
      tabStopsForBlock, defaultTabIntervalForBlock, setTabStopsOnBlock, nextTabStopMm: (block, mm) => nextTabStop(tabStopsForBlock(block), block && block.getAttribute('data-default-tab-interval'), mm).pos,
      measurementUnit, setMeasurementUnit, toggleMenu, closeMenu, chooseTabType, chooseUnit, tabType: () => state.tabType,
      activeParagraphMetrics: () => paragraphMetrics(paragraphBlock()), removeTabStop
    });
  }

  root.TalvoDocumentRulers = Object.freeze({
    VERSION, MM_TO_PX, RULER_UNITS, TAB_ALIGNS, TAB_LEADERS, DEFAULT_TAB_INTERVAL_MM, UNIT_KEY,
    rulerMajorStep, formatRulerValue, cssPxMm, cssLengthMm, parseTabStops, serializeTabStops,
    readTabInterval, writeTabInterval, nextTabStop, addTabStop, clampMargin, clampIndent, alignOffset,
    createRulerController
  });
})(typeof window !== 'undefined' ? window : globalThis);
