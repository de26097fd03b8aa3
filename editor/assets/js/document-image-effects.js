// TalvoDocumentImageEffects: the twenty picture adjustments (brightness to posterise), read from an image's
// attributes and turned into its CSS filter chain plus, for the advanced ones, an SVG filter built with DOM
// calls. It never writes an image's attributes and never puts attribute text into markup.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const HOST_ID = 'docImageAdvancedFilters';
  const FILTER_PREFIX = 'doc-image-filter-';
  const ACTIVE_EPSILON = 0.001;

  // name, attribute, min, max, step, default, suffix: the dialog's range is "image" + name + "Range".
  const adjustment = (name, min, max, step, def, suffix) => Object.freeze({
    name, attribute: 'data-image-' + (name.charAt(0).toLowerCase() + name.slice(1)).replace(/([A-Z])/g, '-$1').toLowerCase(), min, max, step, def, suffix
  });
  const FIELD_SPECS = Object.freeze([
    adjustment('Brightness', 0, 200, 1, 100, '%'),
    adjustment('Contrast', 0, 200, 1, 100, '%'),
    adjustment('Saturation', 0, 200, 1, 100, '%'),
    adjustment('Hue', -180, 180, 1, 0, '°'),
    adjustment('Grayscale', 0, 100, 1, 0, '%'),
    adjustment('Sepia', 0, 100, 1, 0, '%'),
    adjustment('Blur', 0, 20, 0.5, 0, ' px'),
    adjustment('Exposure', -3, 3, 0.1, 0, ' EV'),
    adjustment('Gamma', 0.2, 3, 0.1, 1, ''),
    adjustment('Highlights', -100, 100, 1, 0, ''),
    adjustment('Shadows', -100, 100, 1, 0, ''),
    adjustment('Clarity', -100, 100, 1, 0, ''),
    adjustment('Dehaze', -100, 100, 1, 0, ''),
    adjustment('Temperature', -100, 100, 1, 0, ''),
    adjustment('Tint', -100, 100, 1, 0, ''),
    adjustment('UnsharpAmount', 0, 200, 1, 0, '%'),
    adjustment('UnsharpRadius', 0.1, 10, 0.1, 1, ' px'),
    adjustment('Noise', 0, 100, 1, 0, '%'),
    adjustment('Invert', 0, 100, 1, 0, '%'),
    adjustment('Posterize', 0, 16, 1, 0, '')
  ]);
  const POSTERIZE_MIN_LEVELS = 2;

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const round = (v, places) => { const f = Math.pow(10, places === undefined ? 4 : places); return Math.round(v * f) / f; };
  const key = (name) => name.charAt(0).toLowerCase() + name.slice(1);

  // (value, field adjustment) -> the value clamped to its range; a missing or non-numeric one is the default.
  function readValue(raw, s) {
    const n = raw === null || raw === undefined || String(raw).trim() === '' ? NaN : Number(raw);
    if (!Number.isFinite(n)) return s.def;
    const v = clamp(n, s.min, s.max);
    return s.name === 'Posterize' ? Math.round(v) : v;
  }

  // (node or {attribute: value} map) -> {brightness, contrast, ..., posterize}
  function values(node) {
    const get = (attr) => (node && typeof node.getAttribute === 'function' ? node.getAttribute(attr) : (node || {})[attr]);
    const out = {};
    for (const s of FIELD_SPECS) out[key(s.name)] = readValue(get(s.attribute), s);
    return out;
  }

  // (value, adjustment) -> what the dialog shows beside the range.
  function formatValue(value, s, offText) {
    if (s.name === 'Posterize' && value < POSTERIZE_MIN_LEVELS) return offText || 'off';
    const digits = s.step < 1 ? 1 : 0;
    return Number(value).toFixed(digits) + s.suffix;
  }

  // True when the SVG filter is needed: any of the advanced adjustments differs from neutral.
  function active(v) {
    const off = (x) => Math.abs(x) > ACTIVE_EPSILON;
    return off(v.exposure) || off(v.gamma - 1) || off(v.highlights) || off(v.shadows) || off(v.clarity) || off(v.dehaze)
      || off(v.temperature) || off(v.tint) || v.unsharpAmount > ACTIVE_EPSILON || v.noise > ACTIVE_EPSILON || v.posterize >= POSTERIZE_MIN_LEVELS;
  }

  const filterId = (id) => FILTER_PREFIX + String(id || '').replace(/[^A-Za-z0-9_-]/g, '_');

  // The filter primitives as plain data: [tag, attributes, children].
  function primitives(v) {
    const list = [];
    const transfer = (type, attrs) => ['R', 'G', 'B'].map((c) => ['feFunc' + c, Object.assign({ type }, attrs)]);
    const identity = (result) => ['feColorMatrix', { type: 'identity', result }];
    list.push(['feComponentTransfer', { result: 'tone' }, transfer('gamma', { amplitude: round(Math.pow(2, v.exposure)), exponent: round(1 / v.gamma), offset: 0 })]);
    const t = v.temperature / 100 * 0.18;
    const n = v.tint / 100 * 0.12;
    const ch = (x) => round(clamp(x, 0.5, 1.5));
    const r = ch(1 + t + 0.05 * n); const g = ch(1 - 0.10 * n); const b = ch(1 - t + 0.05 * n);
    list.push(['feColorMatrix', { type: 'matrix', values: [r, 0, 0, 0, 0, 0, g, 0, 0, 0, 0, 0, b, 0, 0, 0, 0, 0, 1, 0].join(' '), result: 'balance' }]);
    if (v.shadows || v.highlights) {
      const s = v.shadows / 100 * 0.16; const h = v.highlights / 100 * 0.16;
      const c = 1 + (h - s) * 0.55;
      list.push(['feComponentTransfer', { result: 'range' }, transfer('linear', { slope: round(c), intercept: round(0.5 - 0.5 * c + 0.25 * s) })]);
    } else list.push(identity('range'));
    if (v.dehaze || v.clarity) {
      const a = (v.dehaze + 0.45 * v.clarity) / 100;
      const c = Math.max(0.35, 1 + 0.48 * a);
      list.push(['feComponentTransfer', { result: 'detailTone' }, transfer('linear', { slope: round(c), intercept: round(0.5 - 0.5 * c) })]);
      list.push(['feColorMatrix', { type: 'saturate', values: round(Math.max(0, 1 + v.dehaze / 100 * 0.22)), result: 'detail' }]);
    } else list.push(identity('detail'));
    if (v.unsharpAmount > ACTIVE_EPSILON) {
      const u = v.unsharpAmount / 100;
      list.push(['feGaussianBlur', { in: 'detail', stdDeviation: round(v.unsharpRadius, 3), result: 'soft' }]);
      list.push(['feComposite', { in: 'detail', in2: 'soft', operator: 'arithmetic', k1: 0, k2: round(1 + u), k3: round(-u), k4: 0, result: 'sharp' }]);
    } else list.push(['feColorMatrix', { in: 'detail', type: 'identity', result: 'sharp' }]);
    if (v.noise > ACTIVE_EPSILON) {
      list.push(['feTurbulence', { type: 'fractalNoise', baseFrequency: 0.85, numOctaves: 2, seed: 7, result: 'grain' }]);
      list.push(['feComponentTransfer', { in: 'grain', result: 'grainFaded' }, [['feFuncA', { type: 'linear', slope: round(v.noise / 100 * 0.18) }]]]);
      list.push(['feBlend', { in: 'grainFaded', in2: 'sharp', mode: 'soft-light', result: 'noisy' }]);
    } else list.push(['feColorMatrix', { in: 'sharp', type: 'identity', result: 'noisy' }]);
    if (v.posterize >= POSTERIZE_MIN_LEVELS) {
      const steps = Array.from({ length: v.posterize }, (_, i) => round(i / (v.posterize - 1), 3)).join(' ');
      list.push(['feComponentTransfer', { in: 'noisy', result: 'posterized' }, transfer('discrete', { tableValues: steps })]);
    } else list.push(['feColorMatrix', { in: 'noisy', type: 'identity', result: 'posterized' }]);
    return list;
  }

  // (values) -> the filter's markup, for tests and export; built from numbers only.
  function svgFilterMarkup(v) {
    const attrs = (a) => Object.entries(a).map(([k, x]) => ' ' + k + '="' + String(x) + '"').join('');
    const one = ([tag, a, kids]) => '<' + tag + attrs(a) + (kids && kids.length ? '>' + kids.map(one).join('') + '</' + tag + '>' : '/>');
    return primitives(v).map(one).join('');
  }

  function advancedFilterHost(doc) {
    let svg = doc.getElementById(HOST_ID);
    if (svg) return svg;
    svg = doc.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('id', HOST_ID);
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('width', '0');
    svg.setAttribute('height', '0');
    svg.setAttribute('style', 'position:fixed;left:-10000px;top:-10000px;width:0;height:0;overflow:hidden');
    svg.appendChild(doc.createElementNS(SVG_NS, 'defs'));
    (doc.body || doc.documentElement).appendChild(svg);
    return svg;
  }

  // Writes (or removes, when nothing advanced is set) the image's SVG filter; returns its id or ''.
  function updateAdvancedFilter(node, id, doc) {
    const d = doc || (node && node.ownerDocument);
    if (!d) return '';
    const fid = filterId(id);
    const old = d.getElementById(fid);
    const v = values(node);
    if (!active(v)) { if (old) old.remove(); return ''; }
    const host = advancedFilterHost(d);
    const filter = d.createElementNS(SVG_NS, 'filter');
    filter.setAttribute('id', fid);
    for (const [k, x] of [['x', '-30%'], ['y', '-30%'], ['width', '160%'], ['height', '160%'], ['color-interpolation-filters', 'sRGB']]) filter.setAttribute(k, x);
    const build = ([tag, a, kids]) => {
      const el = d.createElementNS(SVG_NS, tag);
      for (const [k, x] of Object.entries(a)) el.setAttribute(k, String(x));
      for (const kid of kids || []) el.appendChild(build(kid));
      return el;
    };
    for (const p of primitives(v)) filter.appendChild(build(p));
    if (old) old.replaceWith(filter); else host.firstChild.appendChild(filter);
    return fid;
  }

  // (node, id, document) -> the CSS filter text: the plain functions, the SVG filter, blur last; 'none' when neutral.
  function filterCss(node, id, doc) {
    const v = values(node);
    const parts = [];
    if (v.brightness !== 100) parts.push('brightness(' + v.brightness + '%)');
    if (v.contrast !== 100) parts.push('contrast(' + v.contrast + '%)');
    if (v.saturation !== 100) parts.push('saturate(' + v.saturation + '%)');
    if (v.hue !== 0) parts.push('hue-rotate(' + v.hue + 'deg)');
    if (v.grayscale !== 0) parts.push('grayscale(' + v.grayscale + '%)');
    if (v.sepia !== 0) parts.push('sepia(' + v.sepia + '%)');
    if (v.invert !== 0) parts.push('invert(' + v.invert + '%)');
    const fid = doc || (node && node.ownerDocument) ? updateAdvancedFilter(node, id, doc) : (active(v) ? filterId(id) : '');
    if (fid) parts.push('url(#' + fid + ')');
    if (v.blur !== 0) parts.push('blur(' + v.blur + 'px)');
    return parts.length ? parts.join(' ') : 'none';
  }

  // The Adjustments dialog of one picture: every move of a range previews on the picture at once;
  // Cancel puts back exactly what was there; Apply writes all twenty values as one change.
  // deps: {document, image() -> the live picture or null, present(img), commit(img), offText}
  function createAdjustmentsPanel(deps) {
    const d = deps || {};
    if (!d.document || typeof d.image !== 'function' || typeof d.present !== 'function' || typeof d.commit !== 'function') {
      throw new Error('TalvoDocumentImageEffects: missing dependencies');
    }
    const doc = d.document;
    const range = (s) => doc.getElementById('image' + s.name + 'Range');
    const output = (s) => doc.getElementById('image' + s.name + 'Value');
    let snapshot = null;

    function restore(img) {
      if (!img || !snapshot) return;
      for (const s of FIELD_SPECS) img.removeAttribute(s.attribute);
      for (const [k, v] of snapshot.attrs) img.setAttribute(k, v);
      if (snapshot.style === null) img.removeAttribute('style'); else img.setAttribute('style', snapshot.style);
      d.present(img);
    }
    function showValues() {
      for (const s of FIELD_SPECS) {
        const input = range(s);
        const out = output(s);
        if (input && out) out.textContent = formatValue(readValue(input.value, s), s, d.offText);
      }
    }
    // Writes the ranges onto the picture; values at their default leave no attribute behind.
    function write(img) {
      for (const s of FIELD_SPECS) {
        const input = range(s);
        if (!input) continue;
        const v = readValue(input.value, s);
        if (v === s.def) img.removeAttribute(s.attribute); else img.setAttribute(s.attribute, String(v));
      }
      d.present(img);
    }
    function open() {
      const img = d.image();
      if (!img) return false;
      snapshot = {
        attrs: FIELD_SPECS.filter((s) => img.hasAttribute(s.attribute)).map((s) => [s.attribute, img.getAttribute(s.attribute)]),
        style: img.getAttribute('style')
      };
      const v = values(img);
      for (const s of FIELD_SPECS) { const input = range(s); if (input) input.value = String(v[key(s.name)]); }
      showValues();
      return true;
    }
    function preview() {
      const img = snapshot ? d.image() : null;
      showValues();
      if (img) write(img);
      return !!img;
    }
    function reset() {
      for (const s of FIELD_SPECS) { const input = range(s); if (input) input.value = String(s.def); }
      return preview();
    }
    function cancel() {
      if (!snapshot) return false;
      restore(d.image());
      snapshot = null;
      return true;
    }
    function apply() {
      const img = snapshot ? d.image() : null;
      if (!img) { snapshot = null; return false; }
      restore(img);
      snapshot = null;
      write(img);
      d.commit(img);
      return true;
    }
    return Object.freeze({ open, preview, reset, cancel, apply, isOpen: () => !!snapshot });
  }

  root.TalvoDocumentImageEffects = Object.freeze({
    VERSION, FIELD_SPECS, HOST_ID, values, readValue, formatValue, active, filterId, svgFilterMarkup, advancedFilterHost, updateAdvancedFilter, filterCss,
    createAdjustmentsPanel
  });
})(typeof window !== 'undefined' ? window : globalThis);
