// TalvoDocumentObjectTransform: converts an object's stored position (millimetres from the page content
// box, or from the page edge, or aligned to the page) into the position layout uses and back, and
// writes the rotation and flips as a CSS transform. Pure arithmetic on a frame the caller measures;
// it never moves an element in the document.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const DEFAULT_PAGE = Object.freeze({ widthMm: 210, heightMm: 297 });

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const attr = (el, name) => (el && el.getAttribute ? el.getAttribute(name) : null);

  function objectPositionValues(element) {
    return { x: num(attr(element, 'data-position-x-mm'), 0), y: num(attr(element, 'data-position-y-mm'), 0) };
  }

  function objectPositionReferenceAxes(element) {
    return {
      h: attr(element, 'data-position-relative-h') === 'page' ? 'page' : 'content',
      v: attr(element, 'data-position-relative-v') === 'page' ? 'page' : 'content'
    };
  }

  function alignedOffset(align, pageSize, size, starts) {
    if (align === starts[0]) return 0;
    if (align === 'center') return (pageSize - size) / 2;
    if (align === starts[1]) return pageSize - size;
    return null;
  }

  // frame: {pageWidthMm, pageHeightMm, contentLeftMm, contentTopMm, widthMm, heightMm}
  function pageRelativeCssPosition(element, position, frame) {
    const f = frame || {};
    const p = position || objectPositionValues(element);
    const axes = objectPositionReferenceAxes(element);
    let x = num(p.x, 0);
    let y = num(p.y, 0);
    if (axes.h === 'page') {
      const a = alignedOffset(attr(element, 'data-position-align-h'), num(f.pageWidthMm, DEFAULT_PAGE.widthMm), num(f.widthMm, 0), ['left', 'right']);
      if (a !== null) x = a;
      x -= num(f.contentLeftMm, 0);
    }
    if (axes.v === 'page') {
      const a = alignedOffset(attr(element, 'data-position-align-v'), num(f.pageHeightMm, DEFAULT_PAGE.heightMm), num(f.heightMm, 0), ['top', 'bottom']);
      if (a !== null) y = a;
      y -= num(f.contentTopMm, 0);
    }
    return { x, y };
  }

  function storedObjectPositionFromCss(element, position, frame) {
    const f = frame || {};
    const axes = objectPositionReferenceAxes(element);
    return {
      x: num(position && position.x, 0) + (axes.h === 'page' ? num(f.contentLeftMm, 0) : 0),
      y: num(position && position.y, 0) + (axes.v === 'page' ? num(f.contentTopMm, 0) : 0)
    };
  }

  // Before a manual move: the aligned position becomes a plain stored page-relative one.
  function clearObjectPositionAlignment(element, frame) {
    if (!element || !element.getAttribute) return false;
    const h = element.hasAttribute('data-position-align-h') && objectPositionReferenceAxes(element).h === 'page';
    const v = element.hasAttribute('data-position-align-v') && objectPositionReferenceAxes(element).v === 'page';
    if (!h && !v) return false;
    const css = pageRelativeCssPosition(element, null, frame);
    const stored = storedObjectPositionFromCss(element, css, frame);
    if (h) element.setAttribute('data-position-x-mm', String(r1(stored.x)));
    if (v) element.setAttribute('data-position-y-mm', String(r1(stored.y)));
    element.removeAttribute('data-position-align-h');
    element.removeAttribute('data-position-align-v');
    return true;
  }

  function transformCss(element) {
    const rotation = num(attr(element, 'data-rotation'), 0);
    const fx = attr(element, 'data-flip-x') === '1' ? -1 : 1;
    const fy = attr(element, 'data-flip-y') === '1' ? -1 : 1;
    return 'rotate(' + rotation + 'deg) scale(' + fx + ', ' + fy + ')';
  }

  function applyObjectTransform(element) {
    if (!element || !element.style) return;
    element.style.setProperty('transform', transformCss(element));
  }

  // ---- move snapping, group limits, alignment and distribution (millimetres, pure) ----

  const SNAP_MM = 2;
  const r3 = (v) => Math.round(v * 1000) / 1000 + 0;
  const edges = (b, axis) => (axis === 'x' ? [b.left, (b.left + b.right) / 2, b.right] : [b.top, (b.top + b.bottom) / 2, b.bottom]);
  const PAGE_KINDS = Object.freeze({ x: ['page-left', 'page-center', 'page-right'], y: ['page-top', 'page-middle', 'page-bottom'] });

  // The best correction of one axis: the smallest one within the snap distance; on a tie the earlier
  // moving edge, then the earlier target (page before objects, objects in document order).
  function snapAxis(moving, raw, targets, threshold) {
    let best = null;
    moving.forEach((edge, ei) => {
      targets.forEach((t, ti) => {
        const correction = t.value - (edge + raw);
        if (Math.abs(correction) > threshold + 1e-9) return;
        if (!best || Math.abs(correction) < Math.abs(best.correction) - 1e-9) best = { correction, target: t, ei, ti };
      });
    });
    return best;
  }

  // bounds: the moving union {left, top, right, bottom}; options: {page, objects, toPage, toObjects,
  // axisLock, threshold}. Returns the snapped delta and the guides to draw.
  function moveSnap(bounds, dx, dy, options) {
    const o = options || {};
    let rx = num(dx, 0);
    let ry = num(dy, 0);
    if (o.axisLock) { if (Math.abs(rx) >= Math.abs(ry)) ry = 0; else rx = 0; }
    const threshold = num(o.threshold, SNAP_MM);
    const guides = [];
    const out = { x: rx, y: ry };
    for (const axis of ['x', 'y']) {
      const raw = axis === 'x' ? rx : ry;
      if (o.axisLock && raw === 0) { out[axis] = 0; continue; }
      const targets = [];
      if (o.page && o.toPage !== false) edges(o.page, axis).forEach((value, i) => targets.push({ value, kind: PAGE_KINDS[axis][i] }));
      if (o.toObjects !== false) for (const b of o.objects || []) edges(b, axis).forEach((value) => targets.push({ value, kind: 'object' }));
      const best = snapAxis(edges(bounds, axis), raw, targets, threshold);
      out[axis] = r3(best ? raw + best.correction : raw);
      if (best) guides.push({ axis, value: r3(best.target.value), kind: best.target.kind });
    }
    return { x: out.x, y: out.y, guides };
  }

  // The largest part of (dx, dy) that keeps every member inside its page rectangle.
  function constrainedGroupDeltaMm(members, dx, dy) {
    let loX = -Infinity; let hiX = Infinity; let loY = -Infinity; let hiY = Infinity;
    for (const m of members || []) {
      const b = m.bounds; const p = m.page;
      if (!b || !p) continue;
      loX = Math.max(loX, p.left - b.left); hiX = Math.min(hiX, p.right - b.right);
      loY = Math.max(loY, p.top - b.top); hiY = Math.min(hiY, p.bottom - b.bottom);
    }
    const fit = (v, lo, hi) => (lo > hi ? 0 : Math.min(hi, Math.max(lo, v)));
    return { x: fit(num(dx, 0), Math.min(0, loX), Math.max(0, hiX)), y: fit(num(dy, 0), Math.min(0, loY), Math.max(0, hiY)) };
  }

  // The offset that aligns a unit's box to a reference box: left, center, right, top, middle, bottom.
  function alignOffset(unit, reference, mode) {
    const u = unit; const r = reference;
    switch (mode) {
      case 'left': return { dx: r.left - u.left, dy: 0 };
      case 'center': return { dx: (r.left + r.right) / 2 - (u.left + u.right) / 2, dy: 0 };
      case 'right': return { dx: r.right - u.right, dy: 0 };
      case 'top': return { dx: 0, dy: r.top - u.top };
      case 'middle': return { dx: 0, dy: (r.top + r.bottom) / 2 - (u.top + u.bottom) / 2 };
      case 'bottom': return { dx: 0, dy: r.bottom - u.bottom };
      default: return { dx: 0, dy: 0 };
    }
  }

  // Equal gaps between three or more units across their union; the offsets in the units' own order.
  function distributeOffsets(units, axis) {
    const list = Array.from(units || []);
    if (list.length < 3) return list.map(() => 0);
    const lo = axis === 'vertical' ? 'top' : 'left';
    const hi = axis === 'vertical' ? 'bottom' : 'right';
    const order = list.map((u, i) => ({ u, i })).sort((a, b) => a.u[lo] - b.u[lo] || a.i - b.i);
    const start = Math.min(...list.map((u) => u[lo]));
    const end = Math.max(...list.map((u) => u[hi]));
    const sizes = list.reduce((s, u) => s + (u[hi] - u[lo]), 0);
    const gap = (end - start - sizes) / (list.length - 1);
    const out = list.map(() => 0);
    let at = start;
    for (const { u, i } of order) {
      out[i] = at - u[lo];
      at += u[hi] - u[lo] + gap;
    }
    return out;
  }

  window.TalvoDocumentObjectTransform = Object.freeze({
    VERSION, DEFAULT_PAGE, SNAP_MM, objectPositionValues, objectPositionReferenceAxes, pageRelativeCssPosition,
    storedObjectPositionFromCss, clearObjectPositionAlignment, transformCss, applyObjectTransform,
    moveSnap, constrainedGroupDeltaMm, alignOffset, distributeOffsets
  });
})();
