// TalvoDocumentDtpCore: how a paragraph-anchored object floats beside its text: the ten wrap modes,
// the distances kept from the text, the float and exclusion CSS, the contour polygon for tight
// wrapping and where in the flow such an object belongs. It writes only the object's own inline
// style; it never moves text and never builds CSS out of unchecked attribute text. It also draws a
// shape's SVG from its style attributes, through DOM calls only, with pictures taken only as data:image/ URLs.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MM_TO_PX = 96 / 25.4;

  const WRAP_MODES = Object.freeze(new Set(['inline', 'left', 'right', 'tight-left', 'tight-right', 'through-left', 'through-right', 'top-bottom', 'behind', 'front']));
  const SIDE_MODES = Object.freeze(new Set(['left', 'right', 'tight-left', 'tight-right', 'through-left', 'through-right']));
  const MAX_WRAP_DISTANCE_MM = 50;
  const POSITION_LIMIT_MM = 500;
  const MIN_GAP_MM = Object.freeze({ tight: 2, through: 0.5 });
  const MAX_SHAPE_RADIUS = 50;
  const OVAL_FALLBACK_POINTS = 48;
  const HOST_PROBE_SLACK_PX = 2;
  const TARGET_SLACK_PX = 1;

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r1 = (v) => Math.round(v * 10) / 10;

  function normalizeWrapMode(mode) {
    const m = String(mode == null ? '' : mode);
    return WRAP_MODES.has(m) ? m : 'inline';
  }
  function wrapSide(mode) {
    const m = normalizeWrapMode(mode);
    if (!SIDE_MODES.has(m)) return '';
    return m.endsWith('right') ? 'right' : 'left';
  }
  function wrapFamily(mode) {
    const m = normalizeWrapMode(mode);
    if (m === 'left' || m === 'right') return 'square';
    if (m.startsWith('tight')) return 'tight';
    if (m.startsWith('through')) return 'through';
    return m;
  }
  // The same family on the other side (square stays square).
  function mirroredMode(mode) {
    const fam = wrapFamily(mode);
    const other = wrapSide(mode) === 'left' ? 'right' : 'left';
    return fam === 'square' ? other : fam + '-' + other;
  }

  const DEFAULT_DISTANCES = Object.freeze({
    left: Object.freeze({ top: 0, right: 5, bottom: 3, left: 0 }),
    right: Object.freeze({ top: 0, right: 0, bottom: 3, left: 5 }),
    '': Object.freeze({ top: 0, right: 0, bottom: 0, left: 0 })
  });

  function wrapDistances(element, mode) {
    const base = DEFAULT_DISTANCES[wrapSide(mode)];
    const out = {};
    for (const side of ['top', 'right', 'bottom', 'left']) {
      const raw = element && element.getAttribute ? element.getAttribute('data-wrap-' + side) : null;
      const v = num(raw, NaN);
      out[side] = Number.isFinite(v) ? clamp(v, 0, MAX_WRAP_DISTANCE_MM) : base[side];
    }
    return out;
  }

  // Stored x of a side-wrapped object from its rendered box: left side from the content's left edge,
  // right side from the content's right edge (negative inside), other modes from the left edge.
  function wrapPositionFromRect(element, mode, rect, contentRect, scale) {
    const s = num(scale, 1) > 0 ? num(scale, 1) : 1;
    const d = wrapDistances(element, mode);
    const side = wrapSide(mode);
    const px = (v) => v / s / MM_TO_PX;
    let x;
    if (side === 'left') x = px(rect.left - contentRect.left) - d.left;
    else if (side === 'right') x = -(px(contentRect.right - rect.right) - d.right);
    else x = px(rect.left - contentRect.left);
    return r1(x) + 0;
  }

  // ---- contour polygon ----

  function graphics() { return window.TalvoGraphics || null; }
  function geometry() { return window.TalvoTextWrapGeometry || null; }

  function fallbackContour(kind) {
    if (kind === 'oval') {
      const pts = [];
      for (let i = 0; i < OVAL_FALLBACK_POINTS; i += 1) {
        const a = (-90 + i * 360 / OVAL_FALLBACK_POINTS) * Math.PI / 180;
        pts.push({ x: 50 + Math.cos(a) * 49, y: 50 + Math.sin(a) * 49 });
      }
      return pts;
    }
    const g = graphics();
    const text = g && g.SHAPE_POINTS && g.SHAPE_POINTS[kind];
    if (!text) return null;
    return text.split(' ').map((p) => { const [x, y] = p.split(',').map(Number); return { x, y }; });
  }

  // The shape's own outline in percent of its box, or null when it has none (a plain rectangle
  // without the geometry module).
  function contourPercent(element) {
    const kind = (element && element.getAttribute && element.getAttribute('data-shape-kind')) || 'rectangle';
    const radius = clamp(num(element && element.getAttribute && element.getAttribute('data-shape-radius'), 0), 0, MAX_SHAPE_RADIUS);
    let contour = null;
    const geo = geometry();
    if (geo) {
      try {
        const list = geo.localContours({ type: 'shape', width: 100, height: 100, rotation: 0, content: { shapeType: kind }, style: { radius } });
        contour = list && list[0] && list[0].length ? list[0] : null;
      } catch (err) {
        contour = null;
      }
    }
    if (!contour) contour = kind === 'rectangle' ? null : fallbackContour(kind);
    return contour ? contour.map((p) => ({ x: clamp(Number(p.x) || 0, 0, 100), y: clamp(Number(p.y) || 0, 0, 100) })) : null;
  }

  function shapeOutsidePolygon(element) {
    const contour = contourPercent(element);
    if (!contour) return '';
    return 'polygon(' + contour.map((p) => p.x.toFixed(2) + '% ' + p.y.toFixed(2) + '%').join(', ') + ')';
  }

  const BOX_CONTOUR = Object.freeze([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }, { x: 0, y: 100 }]);

  // This web view places a float's shape-outside reference box at the corner of the float's margin
  // box, not of its border box, so a contour would sit shifted up and left by the float's margins.
  // Each point therefore carries the left and top margins: calc(margin + percent of the box).
  function offsetPolygon(contour, leftMm, topMm) {
    const coord = (offset, pct) => {
      const p = pct.toFixed(2) + '%';
      const mm = r1(offset * 1000) / 1000;  // as the margin itself is written
      return mm === 0 ? p : 'calc(' + mm + 'mm + ' + p + ')';
    };
    return 'polygon(' + contour.map((p) => coord(leftMm, p.x) + ' ' + coord(topMm, p.y)).join(', ') + ') border-box';
  }

  // ---- paragraph wrap CSS ----

  const CLEARED = ['float', 'clear', 'display', 'margin', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left', 'shape-outside', '-webkit-shape-outside', 'shape-margin'];

  function applyParagraphWrap(element, mode, position) {
    if (!element || !element.style) return;
    const m = normalizeWrapMode(mode);
    const side = wrapSide(m);
    const fam = wrapFamily(m);
    const x = clamp(num(position && position.x, 0), -POSITION_LIMIT_MM, POSITION_LIMIT_MM);
    const y = clamp(num(position && position.y, 0), -POSITION_LIMIT_MM, POSITION_LIMIT_MM);
    const d = wrapDistances(element, m);
    const st = element.style;
    for (const p of CLEARED) st.removeProperty(p);
    st.setProperty('float', side || 'none');
    if (m === 'top-bottom') st.setProperty('clear', 'both');
    st.setProperty('display', m === 'top-bottom' ? 'block' : 'inline-block');
    const margin = { top: d.top, right: d.right, bottom: d.bottom, left: d.left };
    if (side === 'left') { margin.top += y; margin.left += x; }
    else if (side === 'right') { margin.top += y; margin.right -= x; }
    else if (m === 'top-bottom') margin.top += y;
    const mm = (v) => r1(v * 1000) / 1000 + 'mm';
    st.setProperty('margin-top', mm(margin.top));
    st.setProperty('margin-bottom', mm(margin.bottom));
    if (m === 'top-bottom') {
      if (Math.abs(x) > 0.001) { st.setProperty('margin-left', mm(x)); st.setProperty('margin-right', '0mm'); }
      else { st.setProperty('margin-left', 'auto'); st.setProperty('margin-right', 'auto'); }
    } else {
      st.setProperty('margin-left', mm(margin.left));
      st.setProperty('margin-right', mm(margin.right));
    }
    if (!side) return;
    let shape = '';
    let shapeMargin = 0;
    // Square wrap is the float's own margin box (the box plus its distances); tight and through wrap
    // follow a shape's outline, or a picture's box, kept at least the family's gap from the text.
    if (fam !== 'square') {
      const isShape = element.classList && element.classList.contains('doc-shape');
      const isImage = element.tagName === 'IMG';
      const contour = isShape ? contourPercent(element) : isImage ? BOX_CONTOUR : null;
      if (contour) {
        shape = offsetPolygon(contour, margin.left, margin.top);
        const textSide = side === 'left' ? d.right : d.left;
        shapeMargin = Math.max(MIN_GAP_MM[fam], d.top, d.bottom, textSide);
      }
    }
    if (shape) {
      st.setProperty('shape-outside', shape);
      st.setProperty('-webkit-shape-outside', shape);
      if (shapeMargin) st.setProperty('shape-margin', shapeMargin + 'mm');
    }
  }

  // ---- flow placement ----

  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart';
  const isEl = (n) => !!n && n.nodeType === 1;

  function wrapFlowHosts(content) {
    if (!isEl(content)) return [];
    return Array.from(content.querySelectorAll('.doc-section-flow-fragment .doc-section-flow-column'))
      .concat(Array.from(content.children).filter((c) => c.classList.contains('doc-unequal-flow-column')));
  }

  function contains(r, x, y, slack) {
    return x >= r.left - slack && x <= r.right + slack && y >= r.top - slack && y <= r.bottom + slack;
  }

  function wrapFlowHost(content, element, probe) {
    const hosts = wrapFlowHosts(content);
    if (!hosts.length) return content;
    const own = hosts.find((h) => h.contains(element));
    if (own) return own;
    const box = element.getBoundingClientRect();
    const px = probe && Number.isFinite(probe.left) ? probe.left : box.left + box.width / 2;
    const py = probe && Number.isFinite(probe.top) ? probe.top : box.top + box.height / 2;
    const hit = hosts.find((h) => contains(h.getBoundingClientRect(), px, py, HOST_PROBE_SLACK_PX));
    if (hit) return hit;
    let best = hosts[0]; let bestD = Infinity;
    for (const h of hosts) {
      const r = h.getBoundingClientRect();
      const dx = px < r.left ? r.left - px : px > r.right ? px - r.right : 0;
      const dy = py < r.top ? r.top - py : py > r.bottom ? py - r.bottom : 0;
      if (dx * dx + dy * dy < bestD) { bestD = dx * dx + dy * dy; best = h; }
    }
    return best;
  }

  function isCandidate(el, element) {
    if (!isEl(el) || el === element) return false;
    if (el.hasAttribute('data-doc-generated')) return false;
    if (el.getAttribute('data-anchor') === 'page') return false;
    if (el.matches(FLOATING) && el.getAttribute('data-anchor') !== 'character') return false;
    if (el.matches('.page-break,.section-break')) return false;
    return true;
  }

  function wrapFlowPlacement(content, element, visualTop, visualLeft) {
    const host = wrapFlowHost(content, element, { top: visualTop, left: visualLeft });
    const box = element.getBoundingClientRect();
    const probeTop = Number.isFinite(visualTop) ? visualTop : box.top;
    const candidates = Array.from(host.children).filter((c) => isCandidate(c, element));
    const topBottom = element.getAttribute('data-wrap') === 'top-bottom';
    let ownExtent = 0;
    if (topBottom) {
      const cs = element.ownerDocument.defaultView.getComputedStyle(element);
      ownExtent = box.height + (parseFloat(cs.marginTop) || 0) + (parseFloat(cs.marginBottom) || 0);
    }
    let target = null;
    for (const c of candidates) {
      let bottom = c.getBoundingClientRect().bottom;
      if (topBottom && (element.compareDocumentPosition(c) & 4)) bottom -= ownExtent;
      if (bottom > probeTop + TARGET_SLACK_PX) { target = c; break; }
    }
    return { host, target, candidates };
  }

  // ---- shape style: the attributes a shape's drawing is made from, and the drawing itself ----

  const SVG_NS = 'http://www.w3.org/2000/svg';
  const SHAPE_KINDS = Object.freeze(['rectangle', 'oval', 'triangle', 'diamond', 'pentagon', 'hexagon', 'octagon', 'parallelogram',
    'trapezoid', 'star', 'arrow-right', 'arrow-left', 'arrow-up', 'arrow-down', 'chevron', 'cross', 'heart']);
  const FILL_TYPES = Object.freeze(['solid', 'gradient', 'image', 'none']);
  const LINE_STYLES = Object.freeze(['solid', 'dashed', 'dotted']);
  const PICTURE_FITS = Object.freeze({ cover: 'xMidYMid slice', contain: 'xMidYMid meet', stretch: 'none' });
  const DEFAULT_FILL_1 = '#dbeafe';
  const DEFAULT_FILL_2 = '#93c5fd';
  const DEFAULT_OUTLINE = '#2563eb';
  const MAX_GRADIENT_STOPS = 10;
  const MAX_DRAWN_LINE_PX = 12;
  const MAX_LINE_WIDTH = 40;
  const MAX_STORED_RADIUS = 1000;
  const INK_MARKER_OPACITY = 0.32;
  const INK_PATH = /^[ML0-9.\s-]+$/;
  const PICTURE_SOURCE = /^data:image\//i;
  const DASHES = Object.freeze({ dashed: '6 4', dotted: '1 3' });
  // Attribute name -> style field of the effects (shadow, glow, soft edges, reflection).
  const EFFECT_ATTRS = Object.freeze({
    'data-shape-effect-shadow': 'effectShadow', 'data-shape-shadow-color': 'shadowColor', 'data-shape-shadow-angle': 'shadowAngle',
    'data-shape-shadow-distance': 'shadowDistance', 'data-shape-shadow-blur': 'shadowBlur', 'data-shape-shadow-opacity': 'shadowOpacity',
    'data-shape-effect-glow': 'effectGlow', 'data-shape-glow-color': 'glowColor', 'data-shape-glow-radius': 'glowRadius',
    'data-shape-glow-opacity': 'glowOpacity', 'data-shape-soft-edges': 'softEdges', 'data-shape-effect-reflection': 'effectReflection',
    'data-shape-reflection-distance': 'reflectionDistance', 'data-shape-reflection-opacity': 'reflectionOpacity',
    'data-shape-reflection-blur': 'reflectionBlur', 'data-shape-reflection-size': 'reflectionSize'
  });

  const hexColor = (v) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v.trim()) ? v.trim().toLowerCase() : null);
  // An empty number attribute reads as 0, a missing or broken one as its default.
  const numAttr = (el, name, fallback) => {
    const raw = el.getAttribute(name);
    if (raw === null) return fallback;
    if (raw.trim() === '') return 0;
    const n = Number(raw);
    return Number.isFinite(n) ? n : fallback;
  };
  const pick = (v, list, fallback) => (list.indexOf(v) >= 0 ? v : fallback);

  function normalizeGradientStops(stops, fallback1, fallback2) {
    const f1 = hexColor(fallback1) || DEFAULT_FILL_1;
    const f2 = hexColor(fallback2) || DEFAULT_FILL_2;
    let list = (Array.isArray(stops) ? stops : [])
      .filter((s) => s && typeof s === 'object')
      .map((s) => ({ color: hexColor(s.color) || f1, offset: clamp(num(s.offset, 0), 0, 100) }))
      .sort((a, b) => a.offset - b.offset)
      .slice(0, MAX_GRADIENT_STOPS);
    if (list.length < 2) list = [{ color: f1, offset: 0 }, { color: f2, offset: 100 }];
    list[0].offset = 0;
    list[list.length - 1].offset = 100;
    for (let i = 1; i < list.length - 1; i += 1) {
      const lo = list[i - 1].offset + 1;
      const hi = list[i + 1].offset - 1;
      list[i].offset = Math.min(Math.max(list[i].offset, lo), Math.max(lo, hi));
    }
    return list;
  }

  function parseStops(text) {
    try { return JSON.parse(text || '[]'); } catch (err) { return []; }
  }

  // The first path of the drawn svg, for shapes that came without style attributes.
  function drawnPath(el) {
    const path = el.querySelector && el.querySelector('svg [data-shape-path], svg rect, svg ellipse, svg polygon, svg path');
    return path || null;
  }

  function shapeStyleFromElement(el) {
    const path = drawnPath(el);
    const drawnFill = path ? path.getAttribute('fill') : null;
    const drawnStroke = path ? path.getAttribute('stroke') : null;
    const drawnWidth = path ? num(path.getAttribute('stroke-width'), NaN) : NaN;
    const rawType = el.getAttribute('data-shape-fill-type');
    const fillType = FILL_TYPES.indexOf(rawType) >= 0 ? rawType : (path && drawnFill === 'none' ? 'none' : 'solid');
    const fillColor1 = hexColor(el.getAttribute('data-shape-fill-color1')) || hexColor(drawnFill) || DEFAULT_FILL_1;
    const fillColor2 = hexColor(el.getAttribute('data-shape-fill-color2')) || DEFAULT_FILL_2;
    const style = {
      fillType, fillColor1, fillColor2,
      gradientStops: normalizeGradientStops(parseStops(el.getAttribute('data-shape-gradient-stops')), fillColor1, fillColor2),
      gradientType: el.getAttribute('data-shape-gradient-type') === 'radial' ? 'radial' : 'linear',
      gradientAngle: clamp(numAttr(el, 'data-shape-gradient-angle', 0), -360, 360),
      gradientCenterX: clamp(numAttr(el, 'data-shape-gradient-center-x', 50), 0, 100),
      gradientCenterY: clamp(numAttr(el, 'data-shape-gradient-center-y', 50), 0, 100),
      gradientShape: el.getAttribute('data-shape-gradient-shape') === 'ellipse' ? 'ellipse' : 'circle',
      gradientRadiusX: clamp(numAttr(el, 'data-shape-gradient-radius-x', 70), 2, 300),
      gradientRadiusY: clamp(numAttr(el, 'data-shape-gradient-radius-y', 70), 2, 300),
      fillImageSrc: PICTURE_SOURCE.test(el.getAttribute('data-shape-fill-image-src') || '') ? el.getAttribute('data-shape-fill-image-src') : '',
      fillImageName: el.getAttribute('data-shape-fill-image-name') || '',
      fillImageSourcePath: el.getAttribute('data-shape-fill-image-source-path') || '',
      fillImageFit: pick(el.getAttribute('data-shape-fill-image-fit'), Object.keys(PICTURE_FITS), 'cover'),
      outlineColor: hexColor(el.getAttribute('data-shape-outline-color')) || hexColor(drawnStroke) || DEFAULT_OUTLINE,
      lineWidth: clamp(numAttr(el, 'data-shape-line-width', Number.isFinite(drawnWidth) ? drawnWidth : 1), 0, MAX_LINE_WIDTH),
      lineStyle: pick(el.getAttribute('data-shape-line-style'), LINE_STYLES, 'solid'),
      radius: clamp(numAttr(el, 'data-shape-radius', 0), 0, MAX_STORED_RADIUS)
    };
    const g = graphics();
    const raw = {};
    for (const [attr, field] of Object.entries(EFFECT_ATTRS)) { const v = el.getAttribute(attr); if (v !== null) raw[field] = v; }
    if (g) Object.assign(style, g.normalizeShadowStyle(raw), g.normalizeAdvancedEffects(raw));
    return style;
  }

  const STYLE_ATTRS = Object.freeze({
    'data-shape-fill-type': 'fillType', 'data-shape-fill-color1': 'fillColor1', 'data-shape-fill-color2': 'fillColor2',
    'data-shape-gradient-type': 'gradientType', 'data-shape-gradient-angle': 'gradientAngle',
    'data-shape-gradient-center-x': 'gradientCenterX', 'data-shape-gradient-center-y': 'gradientCenterY',
    'data-shape-gradient-shape': 'gradientShape', 'data-shape-gradient-radius-x': 'gradientRadiusX',
    'data-shape-gradient-radius-y': 'gradientRadiusY', 'data-shape-fill-image-src': 'fillImageSrc',
    'data-shape-fill-image-name': 'fillImageName', 'data-shape-fill-image-source-path': 'fillImageSourcePath',
    'data-shape-fill-image-fit': 'fillImageFit', 'data-shape-outline-color': 'outlineColor', 'data-shape-line-width': 'lineWidth',
    'data-shape-line-style': 'lineStyle', 'data-shape-radius': 'radius'
  });

  // Writes a (partial) style over the element's attributes; the stops go as JSON.
  function writeShapeStyle(el, style) {
    const s = style || {};
    for (const [attr, field] of Object.entries(STYLE_ATTRS)) if (s[field] !== undefined) el.setAttribute(attr, String(s[field]));
    for (const [attr, field] of Object.entries(EFFECT_ATTRS)) if (s[field] !== undefined) el.setAttribute(attr, String(s[field]));
    if (s.gradientStops !== undefined) el.setAttribute('data-shape-gradient-stops', JSON.stringify(s.gradientStops));
  }

  function migrateShapeElement(el) {
    const style = shapeStyleFromElement(el);
    writeShapeStyle(el, style);
    return style;
  }

  function svgNode(doc, tag, attrs) {
    const n = doc.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs || {})) if (v !== null && v !== undefined) n.setAttribute(k, String(v));
    return n;
  }

  function safeId(text) { return String(text == null ? '' : text).replace(/[^A-Za-z0-9_-]/g, '_'); }

  // Fills an svg with the shape's drawing through DOM calls only: no attribute text is ever parsed.
  function buildShapeSvg(svg, kind, style, gradientId) {
    const doc = svg.ownerDocument;
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    const s = style || {};
    const type = FILL_TYPES.indexOf(s.fillType) >= 0 ? s.fillType : 'solid';
    const width = clamp(num(s.lineWidth, 1), 0, MAX_DRAWN_LINE_PX);
    const radius = clamp(num(s.radius, 0), 0, MAX_SHAPE_RADIUS);
    let fill = 'none';
    if (type === 'solid') fill = hexColor(s.fillColor1) || DEFAULT_FILL_1;
    else if (type === 'gradient') {
      const stops = normalizeGradientStops(s.gradientStops, s.fillColor1, s.fillColor2);
      const defs = svgNode(doc, 'defs');
      let grad;
      if (s.gradientType === 'radial') {
        const cx = clamp(num(s.gradientCenterX, 50), 0, 100);
        const cy = clamp(num(s.gradientCenterY, 50), 0, 100);
        const rx = clamp(num(s.gradientRadiusX, 70), 2, 300);
        const ry = clamp(num(s.gradientRadiusY, 70), 2, 300);
        grad = svgNode(doc, 'radialGradient', { id: gradientId, gradientUnits: 'userSpaceOnUse', cx, cy, r: rx, fx: cx, fy: cy });
        if (s.gradientShape === 'ellipse' && Math.abs(ry - rx) > 0.01) {
          const k = Math.round(ry / rx * 10000) / 10000;
          grad.setAttribute('gradientTransform', 'translate(' + cx + ' ' + cy + ') scale(1 ' + k + ') translate(' + (-cx) + ' ' + (-cy) + ')');
        }
      } else {
        const a = (clamp(num(s.gradientAngle, 0), 0, 360) - 90) * Math.PI / 180;
        const p = (v) => Math.round(v * 1000) / 1000 + '%';
        grad = svgNode(doc, 'linearGradient', { id: gradientId, gradientUnits: 'objectBoundingBox',
          x1: p(50 - 50 * Math.cos(a)), y1: p(50 - 50 * Math.sin(a)), x2: p(50 + 50 * Math.cos(a)), y2: p(50 + 50 * Math.sin(a)) });
      }
      for (const stop of stops) grad.appendChild(svgNode(doc, 'stop', { offset: stop.offset + '%', 'stop-color': stop.color }));
      defs.appendChild(grad);
      svg.appendChild(defs);
      fill = 'url(#' + gradientId + ')';
    } else if (type === 'image' && PICTURE_SOURCE.test(s.fillImageSrc || '')) {
      const defs = svgNode(doc, 'defs');
      const pattern = svgNode(doc, 'pattern', { id: gradientId + '-image', patternUnits: 'userSpaceOnUse', x: 0, y: 0, width: 100, height: 100 });
      const image = svgNode(doc, 'image', { x: 0, y: 0, width: 100, height: 100, preserveAspectRatio: PICTURE_FITS[s.fillImageFit] || PICTURE_FITS.cover });
      image.setAttribute('href', s.fillImageSrc);
      pattern.appendChild(image);
      defs.appendChild(pattern);
      svg.appendChild(defs);
      fill = 'url(#' + gradientId + '-image)';
    }
    const g = graphics();
    const geo = g ? g.shapeGeometry(kind, radius) : { tag: 'rect', attrs: { x: 1, y: 1, width: 98, height: 98, rx: radius, ry: radius } };
    const attrs = Object.assign({}, geo.attrs, {
      'data-shape-path': '1', fill, stroke: hexColor(s.outlineColor) || DEFAULT_OUTLINE, 'stroke-width': width,
      'stroke-dasharray': DASHES[s.lineStyle] || null, 'stroke-linecap': s.lineStyle === 'dotted' ? 'round' : 'butt',
      'vector-effect': 'non-scaling-stroke'
    });
    svg.appendChild(svgNode(doc, geo.tag, attrs));
    return svg;
  }

  function shapeSvgInner(kind, style, gradientId, doc) {
    const d = doc || window.document;
    const svg = buildShapeSvg(svgNode(d, 'svg'), kind, style, safeId(gradientId));
    const ser = new (d.defaultView || window).XMLSerializer();
    return Array.from(svg.childNodes).map((n) => ser.serializeToString(n)).join('');
  }

  function ensureShapeParts(el) {
    const doc = el.ownerDocument;
    let svg = Array.from(el.children).find((c) => c.localName === 'svg');
    if (!svg) { svg = svgNode(doc, 'svg'); el.insertBefore(svg, el.firstChild); }
    svg.setAttribute('viewBox', '0 0 100 100');
    svg.setAttribute('preserveAspectRatio', 'none');
    svg.setAttribute('aria-hidden', 'true');
    let label = Array.from(el.children).find((c) => c.classList && c.classList.contains('doc-shape-label'));
    if (!label) { label = doc.createElement('span'); label.className = 'doc-shape-label'; el.appendChild(label); }
    if (label.getAttribute('data-text-frame-editing') !== '1') label.setAttribute('contenteditable', 'false');
    return { svg, label };
  }

  function renderShapeElement(el) {
    if (!el || !el.ownerDocument) return null;
    const style = migrateShapeElement(el);
    const { svg } = ensureShapeParts(el);
    el.setAttribute('contenteditable', 'false');
    const kind = el.getAttribute('data-shape-kind') || 'rectangle';
    const id = safeId('doc-shape-gradient-' + (el.getAttribute('data-doc-object-id') || ''));
    const inkPath = el.getAttribute('data-ink-path') || '';
    if (kind === 'freehand' && INK_PATH.test(inkPath)) {
      while (svg.firstChild) svg.removeChild(svg.firstChild);
      svg.appendChild(svgNode(el.ownerDocument, 'path', {
        'data-shape-path': '1', d: inkPath, fill: 'none', stroke: style.outlineColor,
        'stroke-width': style.lineWidth, 'stroke-opacity': el.getAttribute('data-ink-marker') === '1' ? INK_MARKER_OPACITY : 1,
        'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'vector-effect': 'non-scaling-stroke'
      }));
    } else {
      buildShapeSvg(svg, kind, style, id);
    }
    const g = graphics();
    if (g) g.applyObjectEffectStyles(el, style);
    return style;
  }

  window.TalvoDocumentDtpCore = Object.freeze({
    VERSION, WRAP_MODES, SIDE_MODES, MAX_WRAP_DISTANCE_MM, MIN_GAP_MM,
    normalizeWrapMode, wrapSide, wrapFamily, mirroredMode, wrapDistances, wrapPositionFromRect,
    wrapFlowHost, wrapFlowPlacement, applyParagraphWrap, shapeOutsidePolygon,
    SHAPE_KINDS, FILL_TYPES, LINE_STYLES, normalizeGradientStops, shapeStyleFromElement, writeShapeStyle, migrateShapeElement,
    buildShapeSvg, shapeSvgInner, renderShapeElement, safeId
  });
})();
