// TalvoGraphics: the pure geometry and presentation kernel of the object features: the shape kinds
// and their outlines, the four visual effects and their CSS, rectangle arithmetic for resizing and
// rotating, pointer sessions, stacking and grouping. It knows no document, and it never builds
// markup by pasting caller values in unescaped: attributes are escaped or set through DOM calls.
(function () {
  'use strict';
  const VERSION = '1.23.0';

  const SHAPE_TYPES = Object.freeze([
    ['rectangle', 'rectangle', 'Rectangle'], ['oval', 'oval', 'Oval'], ['triangle', 'triangle', 'Triangle'],
    ['diamond', 'diamond', 'Diamond'], ['pentagon', 'pentagon', 'Pentagon'], ['hexagon', 'hexagon', 'Hexagon'],
    ['octagon', 'octagon', 'Octagon'], ['parallelogram', 'parallelogram', 'Parallelogram'],
    ['trapezoid', 'trapezoid', 'Trapezoid'], ['star', 'star', 'Star'], ['arrow-right', 'rightArrow', 'Right arrow'],
    ['arrow-left', 'leftArrow', 'Left arrow'], ['arrow-up', 'upArrow', 'Up arrow'], ['arrow-down', 'downArrow', 'Down arrow'],
    ['chevron', 'chevron', 'Chevron'], ['cross', 'cross', 'Cross'], ['heart', 'heart', 'Heart']
  ].map(([kind, key, label]) => Object.freeze({ kind, key, label })));
  const KINDS = new Set(SHAPE_TYPES.map((s) => s.kind));

  const SHAPE_POINTS = Object.freeze({
    triangle: '50,0 100,100 0,100',
    diamond: '50,0 100,50 50,100 0,50',
    pentagon: '50,0 98,38 80,100 20,100 2,38',
    hexagon: '25,0 75,0 100,50 75,100 25,100 0,50',
    octagon: '29,0 71,0 100,29 100,71 71,100 29,100 0,71 0,29',
    parallelogram: '20,0 100,0 80,100 0,100',
    trapezoid: '20,0 80,0 100,100 0,100',
    star: '50,0 61,35 98,35 68,57 79,94 50,72 21,94 32,57 2,35 39,35',
    'arrow-right': '0,20 62,20 62,0 100,50 62,100 62,80 0,80',
    'arrow-left': '100,20 38,20 38,0 0,50 38,100 38,80 100,80',
    'arrow-up': '20,100 20,38 0,38 50,0 100,38 80,38 80,100',
    'arrow-down': '20,0 20,62 0,62 50,100 100,62 80,62 80,0',
    chevron: '0,0 62,0 100,50 62,100 0,100 38,50',
    cross: '35,0 65,0 65,35 100,35 100,65 65,65 65,100 35,100 35,65 0,65 0,35 35,35'
  });
  const SHAPE_PATHS = Object.freeze({
    heart: 'M50 100 C41.6667 89.0244 0 63.4146 0 31.7073 C0 13.4146 13.0952 0 29.7619 0 C39.2857 0 46.4286 4.878 50 13.4146 C53.5714 4.878 60.7143 0 70.2381 0 C86.9048 0 100 13.4146 100 31.7073 C100 63.4146 58.3333 89.0244 50 100 Z'
  });

  const RESIZE_HANDLES = Object.freeze(['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']);

  const SHADOW_PRESETS = Object.freeze({
    soft: Object.freeze({ distance: 3, blur: 6, opacity: 18 }),
    medium: Object.freeze({ distance: 7, blur: 12, opacity: 24 }),
    strong: Object.freeze({ distance: 12, blur: 20, opacity: 32 })
  });
  const GLOW_PRESETS = Object.freeze({
    soft: Object.freeze({ radius: 4, opacity: 25 }),
    medium: Object.freeze({ radius: 8, opacity: 38 }),
    strong: Object.freeze({ radius: 14, opacity: 52 })
  });
  const REFLECTION_PRESETS = Object.freeze({
    tight: Object.freeze({ distance: 2, opacity: 28, blur: 0, size: 42 }),
    half: Object.freeze({ distance: 4, opacity: 24, blur: 1, size: 58 }),
    full: Object.freeze({ distance: 6, opacity: 20, blur: 2, size: 82 })
  });
  const DEFAULT_SHADOW_COLOR = '#101828';
  const DEFAULT_GLOW_COLOR = '#5b8def';

  // ---- small numbers ----

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const round = (v, step) => Math.round(v / step) * step;
  const r2 = (v) => Math.round(v * 100) / 100;
  const r3 = (v) => Math.round(v * 1000) / 1000;
  const r1 = (v) => Math.round(v * 10) / 10;
  const hex = (v) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v.trim()) ? v.trim().toLowerCase() : null);
  const escapeAttr = (v) => String(v).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/'/g, '&#39;');

  // ---- shapes ----

  function normalizeShapeType(kind) {
    const k = String(kind == null ? '' : kind).trim().toLowerCase();
    if (k === 'ellipse') return 'oval';
    return KINDS.has(k) ? k : 'rectangle';
  }

  function shapeGeometry(kind, radius) {
    const k = normalizeShapeType(kind);
    if (k === 'rectangle') {
      const r = clamp(num(radius, 0), 0, 50);
      return { kind: k, tag: 'rect', attrs: { x: 1, y: 1, width: 98, height: 98, rx: r, ry: r } };
    }
    if (k === 'oval') return { kind: k, tag: 'ellipse', attrs: { cx: 50, cy: 50, rx: 49, ry: 49 } };
    if (k === 'heart') return { kind: k, tag: 'path', attrs: { d: SHAPE_PATHS.heart } };
    return { kind: k, tag: 'polygon', attrs: { points: SHAPE_POINTS[k] } };
  }

  function shapeElementMarkup(kind, options) {
    const o = options || {};
    const g = shapeGeometry(kind, o.radius);
    const attrs = Object.assign({}, g.attrs, {
      fill: o.fill || 'none',
      stroke: o.stroke || 'currentColor',
      'stroke-width': num(o.strokeWidth, 2),
      'stroke-linejoin': 'round',
      'stroke-linecap': 'round',
      'vector-effect': 'non-scaling-stroke'
    });
    return '<' + g.tag + Object.keys(attrs).map((k) => ' ' + k + '="' + escapeAttr(attrs[k]) + '"').join('') + '/>';
  }

  function shapeSvgMarkup(kind, options) {
    const o = options || {};
    const cls = o.className || 'talvo-shape-svg';
    const hidden = o.ariaHidden === false ? 'false' : 'true';
    const title = o.title ? '<title>' + escapeAttr(o.title) + '</title>' : '';
    return '<svg class="' + escapeAttr(cls) + '" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="' + hidden + '">' +
      title + shapeElementMarkup(kind, o) + '</svg>';
  }

  function renderShapePreview(target, kind, options) {
    if (!target || !target.ownerDocument) return false;
    const k = normalizeShapeType(kind);
    const o = Object.assign({ stroke: 'currentColor', strokeWidth: 1, fill: 'none', className: 'talvo-shape-preview-svg' }, options || {});
    // The markup is built only from the fixed tables and escaped option values.
    target.innerHTML = shapeSvgMarkup(k, o);
    target.setAttribute('data-shape-preview', k);
    return true;
  }

  function hydrateShapeMenu(scope) {
    if (!scope || typeof scope.querySelectorAll !== 'function') return 0;
    let count = 0;
    const targets = new Set(Array.from(scope.querySelectorAll('[data-shape-kind] .shape-swatch, [data-shape-type] .shape-swatch, [data-shape-preview]')));
    for (const t of targets) {
      const owner = t.closest('[data-shape-kind],[data-shape-type]');
      const kind = t.getAttribute('data-shape-preview') || (owner && (owner.getAttribute('data-shape-kind') || owner.getAttribute('data-shape-type'))) || 'rectangle';
      if (renderShapePreview(t, kind)) count += 1;
    }
    return count;
  }

  // ---- effects ----

  function effectName(value, presets) {
    if (value === undefined || value === null || value === '' || value === 'none') return 'none';
    return Object.prototype.hasOwnProperty.call(presets, value) ? value : 'custom';
  }
  function normalizeAngle(a) {
    const n = num(a, 90);
    return ((n % 360) + 360) % 360;
  }

  function normalizeShadowStyle(style) {
    const s = style || {};
    const name = effectName(s.effectShadow, SHADOW_PRESETS);
    const preset = SHADOW_PRESETS[name] || SHADOW_PRESETS.medium;
    return {
      effectShadow: name,
      shadowColor: hex(s.shadowColor) || DEFAULT_SHADOW_COLOR,
      shadowAngle: normalizeAngle(s.shadowAngle),
      shadowDistance: clamp(num(s.shadowDistance, preset.distance), 0, 100),
      shadowBlur: clamp(num(s.shadowBlur, preset.blur), 0, 100),
      shadowOpacity: clamp(num(s.shadowOpacity, preset.opacity), 0, 100)
    };
  }

  function normalizeAdvancedEffects(style) {
    const s = style || {};
    const glow = effectName(s.effectGlow, GLOW_PRESETS);
    const gp = GLOW_PRESETS[glow] || GLOW_PRESETS.medium;
    const refl = effectName(s.effectReflection, REFLECTION_PRESETS);
    const rp = REFLECTION_PRESETS[refl] || REFLECTION_PRESETS.half;
    return {
      effectGlow: glow,
      glowColor: hex(s.glowColor) || DEFAULT_GLOW_COLOR,
      glowRadius: clamp(num(s.glowRadius, gp.radius), 0, 100),
      glowOpacity: clamp(num(s.glowOpacity, gp.opacity), 0, 100),
      softEdges: clamp(num(s.softEdges, 0), 0, 50),
      effectReflection: refl,
      reflectionDistance: clamp(num(s.reflectionDistance, rp.distance), 0, 100),
      reflectionOpacity: clamp(num(s.reflectionOpacity, rp.opacity), 0, 100),
      reflectionBlur: clamp(num(s.reflectionBlur, rp.blur), 0, 40),
      reflectionSize: clamp(num(s.reflectionSize, rp.size), 5, 100)
    };
  }

  function rgba(color, opacity) {
    const c = hex(color) || '#000000';
    const parts = [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    return 'rgba(' + parts.join(',') + ',' + r3(opacity / 100) + ')';
  }

  function shadowCss(style, options) {
    const s = normalizeShadowStyle(style);
    if (s.effectShadow === 'none' || s.shadowOpacity <= 0) return 'none';
    const scale = Math.max(0.01, num(options && options.scale, 1));
    const a = s.shadowAngle * Math.PI / 180;
    const x = r2(Math.cos(a) * s.shadowDistance * scale) + 0;
    const y = r2(Math.sin(a) * s.shadowDistance * scale) + 0;
    const b = r2(s.shadowBlur * scale);
    return 'drop-shadow(' + x + 'px ' + y + 'px ' + b + 'px ' + rgba(s.shadowColor, s.shadowOpacity) + ')';
  }

  function objectEffectFilterCss(style, options) {
    const scale = Math.max(0.01, num(options && options.scale, 1));
    const e = normalizeAdvancedEffects(style);
    const parts = [];
    const shadow = shadowCss(style, { scale });
    if (shadow !== 'none') parts.push(shadow);
    if (e.effectGlow !== 'none' && e.glowRadius > 0 && e.glowOpacity > 0) {
      parts.push('drop-shadow(0px 0px ' + r2(e.glowRadius * scale) + 'px ' + rgba(e.glowColor, e.glowOpacity) + ')');
    }
    if (e.softEdges > 0) parts.push('blur(' + r2(e.softEdges * 0.08 * scale) + 'px)');
    return parts.length ? parts.join(' ') : 'none';
  }

  function reflectionCss(style) {
    const e = normalizeAdvancedEffects(style);
    if (e.effectReflection === 'none' || e.reflectionOpacity <= 0) return 'none';
    const fade = clamp(100 - e.reflectionSize, 5, 95);
    return 'below ' + r2(e.reflectionDistance) + 'px linear-gradient(to bottom, transparent ' + fade + '%, rgba(0,0,0,' + r3(e.reflectionOpacity / 100) + ') 100%)';
  }

  function applyObjectEffectStyles(node, style, options) {
    if (!node || !node.style) return;
    const filter = objectEffectFilterCss(style, options);
    const reflection = reflectionCss(style);
    if (filter === 'none') node.style.removeProperty('filter'); else node.style.setProperty('filter', filter);
    if (reflection === 'none') node.style.removeProperty('-webkit-box-reflect'); else node.style.setProperty('-webkit-box-reflect', reflection);
  }

  function shadowPresetPatch(preset, style) {
    const s = normalizeShadowStyle(style);
    const p = SHADOW_PRESETS[preset];
    if (!p) return { effectShadow: 'none' };
    return { effectShadow: preset, shadowColor: s.shadowColor, shadowAngle: 90, shadowDistance: p.distance, shadowBlur: p.blur, shadowOpacity: p.opacity };
  }

  function shadowDetailPatch(field, value, style) {
    const s = normalizeShadowStyle(style);
    const out = { effectShadow: 'custom' };
    if (field === 'color') out.shadowColor = hex(value) || s.shadowColor;
    else if (field === 'angle') out.shadowAngle = Number.isFinite(num(value, NaN)) ? normalizeAngle(value) : s.shadowAngle;
    else if (field === 'distance' || field === 'blur' || field === 'opacity') {
      const key = 'shadow' + field[0].toUpperCase() + field.slice(1);
      const n = num(value, NaN);
      out[key] = Number.isFinite(n) ? clamp(n, 0, 100) : s[key];
    }
    return out;
  }

  function glowPresetPatch(preset, style) {
    const e = normalizeAdvancedEffects(style);
    const p = GLOW_PRESETS[preset];
    if (!p) return { effectGlow: 'none' };
    return { effectGlow: preset, glowColor: e.glowColor, glowRadius: p.radius, glowOpacity: p.opacity };
  }

  function reflectionPresetPatch(preset) {
    const p = REFLECTION_PRESETS[preset];
    if (!p) return { effectReflection: 'none' };
    return { effectReflection: preset, reflectionDistance: p.distance, reflectionOpacity: p.opacity, reflectionBlur: p.blur, reflectionSize: p.size };
  }

  const DETAIL_FIELDS = Object.freeze({
    'glow-radius': ['glowRadius', 0, 100, 'effectGlow'],
    'glow-opacity': ['glowOpacity', 0, 100, 'effectGlow'],
    'soft-edges': ['softEdges', 0, 50, null],
    'reflection-distance': ['reflectionDistance', 0, 100, 'effectReflection'],
    'reflection-opacity': ['reflectionOpacity', 0, 100, 'effectReflection'],
    'reflection-blur': ['reflectionBlur', 0, 40, 'effectReflection'],
    'reflection-size': ['reflectionSize', 5, 100, 'effectReflection']
  });

  function advancedEffectDetailPatch(field, value, style) {
    const e = normalizeAdvancedEffects(style);
    if (field === 'glow-color') return { effectGlow: 'custom', glowColor: hex(value) || e.glowColor };
    const spec = DETAIL_FIELDS[field];
    if (!spec) return {};
    const [key, lo, hi, family] = spec;
    const n = num(value, NaN);
    const out = {};
    if (family) out[family] = 'custom';
    out[key] = Number.isFinite(n) ? clamp(n, lo, hi) : e[key];
    return out;
  }

  // ---- rectangles ----

  function rect(left, top, width, height) {
    const l = num(left, 0);
    const t = num(top, 0);
    const w = Math.max(0, num(width, 0));
    const h = Math.max(0, num(height, 0));
    return { left: l, top: t, width: w, height: h, right: l + w, bottom: t + h, cx: l + w / 2, cy: t + h / 2 };
  }

  function unionBounds(rects) {
    const list = Array.from(rects || []).filter((r) => r && Number.isFinite(num(r.left, NaN)) && Number.isFinite(num(r.top, NaN)));
    if (!list.length) return null;
    let l = Infinity; let t = Infinity; let rr = -Infinity; let b = -Infinity;
    for (const r of list) {
      const right = Number.isFinite(num(r.right, NaN)) ? Number(r.right) : Number(r.left) + num(r.width, 0);
      const bottom = Number.isFinite(num(r.bottom, NaN)) ? Number(r.bottom) : Number(r.top) + num(r.height, 0);
      l = Math.min(l, Number(r.left)); t = Math.min(t, Number(r.top));
      rr = Math.max(rr, right); b = Math.max(b, bottom);
    }
    return rect(l, t, rr - l, b - t);
  }

  function objectBounds(obj) {
    const o = obj || {};
    return rect(num(o.x, num(o.left, 0)), num(o.y, num(o.top, 0)), o.width, o.height);
  }

  function localPointerDelta(dx, dy, rotation) {
    const r = num(rotation, 0) * Math.PI / 180;
    const c = Math.cos(r); const s = Math.sin(r);
    return { dx: dx * c + dy * s, dy: -dx * s + dy * c };
  }

  function resizeBounds(initial, handle, dx, dy, options) {
    const o = options || {};
    const h = String(handle || 'se');
    const minW = Math.max(0, num(o.minWidth, 10));
    const minH = Math.max(0, num(o.minHeight, 10));
    const x = num(initial && (initial.x !== undefined ? initial.x : initial.left), 0);
    const y = num(initial && (initial.y !== undefined ? initial.y : initial.top), 0);
    const w0 = Math.max(minW, num(initial && initial.width, minW));
    const h0 = Math.max(minH, num(initial && initial.height, minH));
    const east = h.includes('e'); const west = h.includes('w');
    const south = h.includes('s'); const north = h.includes('n');
    const corner = (east || west) && (south || north);
    let w = w0; let hh = h0; let nx = x; let ny = y;
    if (o.lockAspect && corner) {
      const ratio = w0 / h0;
      const sx = (w0 + (east ? 1 : -1) * dx) / w0;
      const sy = (h0 + (south ? 1 : -1) * dy) / h0;
      const scale = Math.abs(sx - 1) >= Math.abs(sy - 1) ? sx : sy;
      w = Math.max(minW, w0 * scale);
      hh = Math.max(minH, w / ratio);
      if (hh <= minH) w = Math.max(minW, hh * ratio);
    } else {
      if (east) w = Math.max(minW, w0 + dx);
      if (west) w = Math.max(minW, w0 - dx);
      if (south) hh = Math.max(minH, h0 + dy);
      if (north) hh = Math.max(minH, h0 - dy);
    }
    if (west) nx = x + w0 - w;
    if (north) ny = y + h0 - hh;
    return { x: nx, y: ny, width: w, height: hh };
  }

  function resizeObjectBounds(initial, handle, dx, dy, options) {
    const o = options || {};
    const d = localPointerDelta(dx, dy, num(o.rotation, num(initial && initial.rotation, 0)));
    return resizeBounds(initial, handle, d.dx, d.dy, o);
  }

  function rotationDelta(centre, start, current, startRotation, options) {
    const o = options || {};
    const a0 = Math.atan2(start.y - centre.y, start.x - centre.x);
    const a1 = Math.atan2(current.y - centre.y, current.x - centre.x);
    let deg = num(startRotation, 0) + (a1 - a0) * 180 / Math.PI;
    deg = ((deg % 360) + 360) % 360;
    if (o.snap) {
      const step = Math.max(1, num(o.snapStep, 15));
      // A full turn is stored as 0, so stored rotations stay in 0..359.
      deg = round(deg, step) % 360;
    }
    return r1(deg);
  }

  function multiResizeBounds(handle, source, dx, dy, options) {
    const o = options || {};
    const minW = num(o.minWidth, 20); const minH = num(o.minHeight, 20);
    const h = String(handle || 'se');
    let l = source.left; let t = source.top; let r = source.left + source.width; let b = source.top + source.height;
    const snap = (fn, v) => (typeof fn === 'function' ? num(fn(v), v) : v);
    if (h.includes('e')) r = Math.max(l + minW, snap(o.snapRight, r + dx));
    if (h.includes('w')) l = Math.min(r - minW, snap(o.snapLeft, l + dx));
    if (h.includes('s')) b = Math.max(t + minH, snap(o.snapBottom, b + dy));
    if (h.includes('n')) t = Math.min(b - minH, snap(o.snapTop, t + dy));
    const corner = /[ew]/.test(h) && /[ns]/.test(h);
    if (o.lockAspect && corner && source.width > 0 && source.height > 0) {
      const ratio = source.width / source.height;
      const relW = Math.abs((r - l) / source.width - 1);
      const relH = Math.abs((b - t) / source.height - 1);
      if (relW >= relH) {
        const nh = (r - l) / ratio;
        if (h.includes('n')) t = b - nh; else b = t + nh;
      } else {
        const nw = (b - t) * ratio;
        if (h.includes('w')) l = r - nw; else r = l + nw;
      }
    }
    return rect(l, t, r - l, b - t);
  }

  function selectionTransformSnapshot(objects, accessors) {
    const a = accessors || {};
    return Array.from(objects || []).map((object) => {
      const b = typeof a.bounds === 'function' ? a.bounds(object) : object;
      return { object, x: num(b.x, 0), y: num(b.y, 0), width: Math.max(1, num(b.width, 1)), height: Math.max(1, num(b.height, 1)), rotation: num(typeof a.rotation === 'function' ? a.rotation(object) : b.rotation, 0) };
    });
  }
  function snapshotBounds(snapshot) {
    return unionBounds((snapshot || []).map((s) => rect(s.x, s.y, s.width, s.height)));
  }
  function applySelectionTransformSnapshot(snapshot, source, target, options) {
    const o = options || {};
    const sx = source.width > 0 ? target.width / source.width : 1;
    const sy = source.height > 0 ? target.height / source.height : 1;
    return (snapshot || []).map((s) => {
      const out = { object: s.object, x: target.left + (s.x - source.left) * sx, y: target.top + (s.y - source.top) * sy,
        width: Math.max(num(o.minWidth, 1), s.width * sx), height: Math.max(num(o.minHeight, 1), s.height * sy) };
      if (typeof o.setPosition === 'function') o.setPosition(s.object, out.x, out.y);
      if (typeof o.setSize === 'function') o.setSize(s.object, out.width, out.height);
      return out;
    });
  }
  function applySelectionRotationSnapshot(snapshot, source, delta) {
    const r = num(delta, 0) * Math.PI / 180;
    const c = Math.cos(r); const s = Math.sin(r);
    return (snapshot || []).map((m) => {
      const mx = m.x + m.width / 2 - source.cx; const my = m.y + m.height / 2 - source.cy;
      const nx = source.cx + mx * c - my * s; const ny = source.cy + mx * s + my * c;
      return { object: m.object, x: nx - m.width / 2, y: ny - m.height / 2, width: m.width, height: m.height, rotation: ((m.rotation + num(delta, 0)) % 360 + 360) % 360 };
    });
  }

  // ---- pointer sessions ----

  function createTransformSession(box, mode, pointer, options) {
    const o = options || {};
    const b = { x: num(box.x, 0), y: num(box.y, 0), width: Math.max(1, num(box.width, 1)), height: Math.max(1, num(box.height, 1)), rotation: num(box.rotation, 0) };
    return {
      mode: mode === 'rotate' ? 'rotate' : 'resize', handle: o.handle || 'se', initial: b,
      start: { x: pointer.x, y: pointer.y },
      centre: o.centre || { x: b.x + b.width / 2, y: b.y + b.height / 2 },
      minWidth: Math.max(1, num(o.minWidth, 10)), minHeight: Math.max(1, num(o.minHeight, 10)),
      lockAspect: !!o.lockAspect, deltaScaleX: num(o.deltaScaleX, num(o.deltaScale, 1)), deltaScaleY: num(o.deltaScaleY, num(o.deltaScale, 1)),
      minDrag: num(o.minDrag, 2), moved: false, patch: {}
    };
  }
  function updateTransformSession(session, pointer, options) {
    const o = options || {};
    const rawX = pointer.x - session.start.x; const rawY = pointer.y - session.start.y;
    if (Math.hypot(rawX, rawY) >= session.minDrag) session.moved = true;
    if (session.mode === 'rotate') {
      session.patch = { rotation: rotationDelta(session.centre, session.start, pointer, session.initial.rotation, { snap: o.snap, snapStep: o.snapStep }) };
    } else {
      const lock = o.lockAspect !== undefined ? !!o.lockAspect : session.lockAspect;
      const rotation = o.rotation !== undefined ? o.rotation : session.initial.rotation;
      session.patch = resizeObjectBounds(session.initial, session.handle, rawX * session.deltaScaleX, rawY * session.deltaScaleY, { lockAspect: lock, rotation, minWidth: session.minWidth, minHeight: session.minHeight });
    }
    return session.patch;
  }
  function finishTransformSession(session) {
    return { committed: !!session.moved, mode: session.mode, handle: session.handle, patch: session.patch, initial: session.initial };
  }

  function shapeDrawBounds(start, current, options) {
    const o = options || {};
    let dx = current.x - start.x; let dy = current.y - start.y;
    if (o.lockAspect) {
      const m = Math.max(Math.abs(dx), Math.abs(dy));
      dx = (dx < 0 ? -1 : 1) * m; dy = (dy < 0 ? -1 : 1) * m;
    }
    const w = Math.max(num(o.minWidth, 1), Math.abs(dx));
    const h = Math.max(num(o.minHeight, 1), Math.abs(dy));
    return { x: dx < 0 ? start.x - w : start.x, y: dy < 0 ? start.y - h : start.y, width: w, height: h };
  }
  function createShapeDrawSession(kind, start, options) {
    return { type: 'shape', kind: normalizeShapeType(kind), start: { x: start.x, y: start.y }, current: { x: start.x, y: start.y },
      bounds: { x: start.x, y: start.y, width: 1, height: 1 }, minDrag: num(options && options.minDrag, 4), moved: false };
  }
  function updateShapeDrawSession(session, current, options) {
    session.current = { x: current.x, y: current.y };
    if (Math.hypot(current.x - session.start.x, current.y - session.start.y) >= session.minDrag) session.moved = true;
    session.bounds = shapeDrawBounds(session.start, current, options);
    return session;
  }
  function createPrimitiveDrawSession(type, start, options) {
    return type === 'shape' ? createShapeDrawSession(options && options.shapeType, start, options) : null;
  }
  function updatePrimitiveDrawSession(session, current, options) {
    return session && session.type === 'shape' ? updateShapeDrawSession(session, current, options) : session;
  }
  function primitiveDrawPreviewMarkup(session) {
    if (!session || session.type !== 'shape') return '';
    return shapeSvgMarkup(session.kind, { fill: 'currentColor', stroke: 'currentColor', strokeWidth: 1.5 }) + '<span class="talvo-graphics-draw-box"></span>';
  }
  function updatePrimitiveDrawPreview(node, session) {
    if (!node || !node.style || !session) return;
    const b = session.bounds;
    node.style.left = b.x + 'px'; node.style.top = b.y + 'px';
    node.style.width = Math.max(1, b.width) + 'px'; node.style.height = Math.max(1, b.height) + 'px';
  }
  function primitiveObjectPatch(session) {
    const b = session.bounds;
    return { x: b.x, y: b.y, width: b.width, height: b.height, shapeType: session.kind };
  }
  function createObjectUxController(options) {
    const o = options || {};
    let tool = { type: 'select', shapeType: normalizeShapeType(o.shapeType), oneShot: o.oneShot !== false };
    let draw = null;
    return {
      tool: () => Object.assign({}, tool),
      activate(type, opts) {
        const p = opts || {};
        tool = { type: type === 'shape' ? 'shape' : 'select', shapeType: normalizeShapeType(p.shapeType || tool.shapeType), oneShot: p.oneShot !== false };
        draw = null;
      },
      cancel(opts) { draw = null; if (opts && opts.resetTool) tool = Object.assign({}, tool, { type: 'select' }); },
      beginDraw(start, opts) {
        if (tool.type !== 'shape') return null;
        draw = createPrimitiveDrawSession('shape', start, Object.assign({ shapeType: tool.shapeType }, opts));
        return draw;
      },
      updateDraw(current, opts) { return draw ? updatePrimitiveDrawSession(draw, current, opts) : null; },
      finishDraw(current, opts) {
        if (!draw) return null;
        if (current) updatePrimitiveDrawSession(draw, current, opts);
        const out = { committed: draw.moved, type: 'shape', shapeType: draw.kind, patch: primitiveObjectPatch(draw), session: draw };
        draw = null;
        if (tool.oneShot) tool = Object.assign({}, tool, { type: 'select' });
        return out;
      }
    };
  }

  // ---- arrangement and command states ----

  function zOf(item) { return num(item.z, num(item.zIndex, 0)); }

  function arrangeZ(items, selectedIds, command) {
    const sel = new Set(Array.from(selectedIds || []));
    const list = Array.from(items || []).map((item, i) => ({ item, i })).sort((a, b) => zOf(a.item) - zOf(b.item) || a.i - b.i).map((e) => e.item);
    let out = list;
    if (sel.size) {
      const isSel = (it) => sel.has(it.id);
      if (command === 'front') out = list.filter((i) => !isSel(i)).concat(list.filter(isSel));
      else if (command === 'back') out = list.filter(isSel).concat(list.filter((i) => !isSel(i)));
      else if (command === 'forward') {
        out = list.slice();
        for (let i = out.length - 2; i >= 0; i -= 1) {
          if (isSel(out[i]) && !isSel(out[i + 1])) { const t = out[i]; out[i] = out[i + 1]; out[i + 1] = t; }
        }
      } else if (command === 'backward') {
        out = list.slice();
        for (let i = 1; i < out.length; i += 1) {
          if (isSel(out[i]) && !isSel(out[i - 1])) { const t = out[i]; out[i] = out[i - 1]; out[i - 1] = t; }
        }
      }
    }
    out.forEach((it, i) => {
      const hasZ = Object.prototype.hasOwnProperty.call(it, 'z');
      const hasZi = Object.prototype.hasOwnProperty.call(it, 'zIndex');
      if (hasZ || !hasZi) it.z = i + 1;
      if (hasZi) it.zIndex = i + 1;
    });
    return out;
  }

  function groupObjects(items, selectedIds, groupId) {
    const sel = new Set(Array.from(selectedIds || []));
    if (sel.size < 2) return '';
    const id = groupId || 'group-' + Date.now().toString(36);
    for (const it of items || []) if (sel.has(it.id)) it.groupId = id;
    return id;
  }
  function ungroupObjects(items, selectedIds) {
    const sel = new Set(Array.from(selectedIds || []));
    let n = 0;
    for (const it of items || []) if (sel.has(it.id) && it.groupId) { it.groupId = ''; n += 1; }
    return n;
  }

  function objectCommandState(objects) {
    const list = Array.from(objects || []);
    const count = list.length;
    const hasGroup = list.some((o) => o && o.groupId);
    const none = count === 0;
    return { count, hasGroup, commands: { front: !none, forward: !none, backward: !none, back: !none, delete: !none, group: count >= 2, ungroup: hasGroup } };
  }

  const GRAPHICS = new Set(['shape', 'image', 'chart', 'connector', 'textbox']);
  function selectionCapabilities(objects) {
    const list = Array.from(objects || []).filter(Boolean);
    const count = list.length;
    const types = Array.from(new Set(list.map((o) => o.type)));
    const allUnlocked = list.every((o) => !o.locked);
    const allGraphics = count > 0 && list.every((o) => GRAPHICS.has(o.type));
    const only = (t) => count > 0 && list.every((o) => o.type === t);
    const shapes = count > 0 && list.every((o) => o.type === 'shape' || o.type === 'textbox');
    return {
      count, single: count === 1, mixed: types.length > 1, types, allUnlocked, allGraphics,
      canMove: count > 0 && allGraphics,
      canResize: count > 0 && allUnlocked && allGraphics,
      canRotate: count > 0 && allUnlocked && allGraphics && !list.some((o) => o.type === 'connector'),
      canGroup: allUnlocked && count > 1,
      canUngroup: list.some((o) => !!o.groupId),
      canCrop: count === 1 && list[0].type === 'image' && !list[0].locked,
      canFormatFill: shapes,
      canFormatLine: count > 0 && list.every((o) => o.type === 'shape' || o.type === 'textbox' || o.type === 'connector'),
      canFormatShadow: allGraphics,
      canFormatEffects: allGraphics,
      canFormatCorners: only('shape')
    };
  }

  function renderSelectionHandles(target, options) {
    if (!target || !target.ownerDocument) return [];
    const o = options || {};
    const doc = target.ownerDocument;
    target.querySelectorAll(':scope > [data-talvo-graphics-handle]').forEach((n) => n.remove());
    target.classList.add('talvo-graphics-selection-host');
    if (o.locked) return [];
    const made = [];
    const add = (classes, attrs) => {
      const span = doc.createElement('span');
      for (const c of classes) if (c) span.classList.add(c);
      span.setAttribute('data-talvo-graphics-handle', '1');
      span.setAttribute('aria-hidden', 'true');
      for (const [k, v] of Object.entries(attrs || {})) span.setAttribute(k, v);
      target.appendChild(span);
      made.push(span);
      return span;
    };
    add(['talvo-graphics-selection-box']);
    const resizeClass = o.resizeClass || 'talvo-graphics-resize';
    const resizeKey = o.resizeDataKey || 'data-talvo-resize-handle';
    for (const h of RESIZE_HANDLES) add([resizeClass, h, 'talvo-graphics-resize-handle'], { [resizeKey]: h });
    if (o.rotation !== false) {
      add([o.rotationClass || 'talvo-graphics-rotation', o.rotationBottom ? 'bottom' : '', 'talvo-graphics-rotation-handle'],
        { [o.rotationDataKey || 'data-talvo-rotate-handle']: '1', title: o.rotateTitle || 'Rotate' });
    }
    return made;
  }

  window.TalvoGraphics = Object.freeze({
    VERSION, SHAPE_TYPES, SHAPE_POINTS, SHAPE_PATHS, RESIZE_HANDLES, SHADOW_PRESETS, GLOW_PRESETS, REFLECTION_PRESETS,
    normalizeShapeType, shapeGeometry, shapeElementMarkup, shapeSvgMarkup, renderShapePreview, hydrateShapeMenu,
    normalizeShadowStyle, shadowPresetPatch, shadowDetailPatch, shadowCss, normalizeAdvancedEffects, glowPresetPatch,
    reflectionPresetPatch, advancedEffectDetailPatch, objectEffectFilterCss, reflectionCss, applyObjectEffectStyles,
    rect, unionBounds, objectBounds, selectionTransformSnapshot, snapshotBounds, applySelectionTransformSnapshot,
    multiResizeBounds, applySelectionRotationSnapshot, localPointerDelta, resizeBounds, resizeObjectBounds, rotationDelta,
    createShapeDrawSession, updateShapeDrawSession, shapeDrawBounds, createPrimitiveDrawSession, updatePrimitiveDrawSession,
    primitiveDrawPreviewMarkup, updatePrimitiveDrawPreview, primitiveObjectPatch, createObjectUxController,
    createTransformSession, updateTransformSession, finishTransformSession,
    arrangeZ, groupObjects, ungroupObjects, objectCommandState, selectionCapabilities, renderSelectionHandles
  });
})();
