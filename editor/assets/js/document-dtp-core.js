// TalvoDocumentDtpCore: how a paragraph-anchored object floats beside its text: the ten wrap modes,
// the distances kept from the text, the float and exclusion CSS, the contour polygon for tight
// wrapping and where in the flow such an object belongs. It writes only the object's own inline
// style; it never moves text and never builds CSS out of unchecked attribute text.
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

  function shapeOutsidePolygon(element) {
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
    if (!contour) return '';
    const pct = (v) => clamp(Number(v) || 0, 0, 100).toFixed(2) + '%';
    return 'polygon(' + contour.map((p) => pct(p.x) + ' ' + pct(p.y)).join(', ') + ')';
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
    // Square wrap is the float's own margin box (the box plus its distances). WebKit lays a
    // shape-outside exclusion out from the top of the margin box, so a vertical offset kept in the top
    // margin would shift a contour upwards: contours are only used while that margin is the distance.
    if (fam !== 'square' && Math.abs(margin.top - d.top) < 0.001) {
      const isShape = element.classList && element.classList.contains('doc-shape');
      const isImage = element.tagName === 'IMG';
      const polygon = isShape ? shapeOutsidePolygon(element) : isImage ? 'inset(0 round 0)' : '';
      if (polygon) {
        shape = polygon + ' border-box';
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

  window.TalvoDocumentDtpCore = Object.freeze({
    VERSION, WRAP_MODES, SIDE_MODES, MAX_WRAP_DISTANCE_MM, MIN_GAP_MM,
    normalizeWrapMode, wrapSide, wrapFamily, mirroredMode, wrapDistances, wrapPositionFromRect,
    wrapFlowHost, wrapFlowPlacement, applyParagraphWrap, shapeOutsidePolygon
  });
})();
