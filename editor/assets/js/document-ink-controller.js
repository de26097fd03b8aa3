// TalvoDocumentInk: the Draw tab's pen, marker and eraser. A pen or marker stroke drawn with the pointer
// on a page becomes a freehand shape; the eraser removes whole strokes (and plain shapes) it passes
// over. It only reads the pointer and hands finished strokes to insert/remove; it never edits text.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentInk: missing dependencies';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const TOOLS = Object.freeze({
    select: null,
    pen: Object.freeze({ width: 4, opacity: 1 }),
    marker: Object.freeze({ width: 20, opacity: 0.32 }),
    eraser: null
  });
  const ERASER_RADIUS_PX = 6;
  const MIN_POINT_STEP_PX = 0.75;
  const SINGLE_POINT_NUDGE_PX = 0.01;
  const MIN_STROKE_MM = 3;
  const DEFAULT_COLOR = '#2563eb';
  const MODE_CLASS = 'write-ink-mode';
  const ERASED_CLASS = 'write-ink-erased';
  const PREVIEW_CLASS = 'write-ink-preview';
  const INK_SELECTOR = '.doc-shape[data-ink-path]';

  const r3 = (v) => Math.round(v * 1000) / 1000 + 0;

  // Path text from points: "M" for the first, "L" for every further one.
  function pathData(points) {
    return points.map((p, i) => (i ? 'L' : 'M') + r3(p.x) + ' ' + r3(p.y)).join(' ');
  }

  // Points of a stored path ("M x y L x y ..."), or [] when it is not one.
  function pathPoints(text) {
    const nums = String(text || '').match(/-?\d+(?:\.\d+)?/g) || [];
    const out = [];
    for (let i = 0; i + 1 < nums.length; i += 2) out.push({ x: Number(nums[i]), y: Number(nums[i + 1]) });
    return out;
  }

  // (points in content pixels, stroke width, pixels per mm) -> {box in px, path in the box's 0..100 space}
  function strokeShape(points, width, pxPerMm) {
    const pts = [];
    for (const p of points) {
      const last = pts[pts.length - 1];
      if (!last || last.x !== p.x || last.y !== p.y) pts.push(p);
    }
    if (pts.length === 1) pts.push({ x: pts[0].x + SINGLE_POINT_NUDGE_PX, y: pts[0].y });
    const pad = width / 2 + 1;
    const xs = pts.map((p) => p.x);
    const ys = pts.map((p) => p.y);
    const min = MIN_STROKE_MM * pxPerMm;
    let left = Math.max(0, Math.min(...xs) - pad);
    let top = Math.max(0, Math.min(...ys) - pad);
    let w = Math.max(min, Math.max(...xs) + pad - left);
    let h = Math.max(min, Math.max(...ys) + pad - top);
    const mapped = pts.map((p) => ({ x: (p.x - left) / w * 100, y: (p.y - top) / h * 100 }));
    return { box: { left, top, width: w, height: h }, path: pathData(mapped) };
  }

  function pointSegmentDistance(p, a, b) {
    const dx = b.x - a.x; const dy = b.y - a.y;
    const len = dx * dx + dy * dy;
    const t = len ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len)) : 0;
    return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
  }
  function segmentsCross(a, b, c, d) {
    const cross = (p, q, r) => (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    const d1 = cross(c, d, a); const d2 = cross(c, d, b); const d3 = cross(a, b, c); const d4 = cross(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
  }
  // True when the stroke (points in screen pixels) crosses the eraser's segment or comes within radius of it.
  function strokeHit(points, a, b, radius) {
    const line = points.length === 1 ? [points[0], points[0]] : points;
    for (let i = 0; i + 1 < line.length; i += 1) {
      const p = line[i]; const q = line[i + 1];
      if (segmentsCross(p, q, a, b)) return true;
      const gap = Math.min(pointSegmentDistance(p, a, b), pointSegmentDistance(q, a, b), pointSegmentDistance(a, p, q), pointSegmentDistance(b, p, q));
      if (gap <= radius) return true;
    }
    return false;
  }

  function create(deps) {
    const d = deps || {};
    if (!d.stack || !d.panel || typeof d.insert !== 'function' || typeof d.remove !== 'function' || !d.mmToPx) throw new Error(MISSING);
    const stack = d.stack;
    const doc = stack.ownerDocument;
    const win = doc.defaultView || root;
    const isProtected = () => typeof d.protectedDocument === 'function' && d.protectedDocument() === true;
    let tool = 'select';
    let stroke = null;   // {pointerId, content, points, preview, path, spec, color}
    let erase = null;    // {pointerId, content, last, marked: Set}
    let inkColor = DEFAULT_COLOR;

    const color = () => inkColor;
    function setColor(value) {
      if (!/^#[0-9a-f]{6}$/i.test(String(value || ''))) return false;
      inkColor = String(value).toLowerCase();
      return true;
    }

    function syncButtons() {
      for (const b of d.panel.querySelectorAll('[data-ink-tool]')) {
        const on = b.getAttribute('data-ink-tool') === tool;
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
        b.classList.toggle('active', on);
      }
      stack.classList.toggle(MODE_CLASS, tool !== 'select');
    }

    function stopGestures() {
      if (stroke && stroke.preview) stroke.preview.remove();
      stroke = null;
      if (erase) for (const el of erase.marked) el.classList.remove(ERASED_CLASS);
      erase = null;
    }

    function setTool(name) {
      const next = Object.prototype.hasOwnProperty.call(TOOLS, name) ? name : 'select';
      stopGestures();
      tool = next;
      if (tool !== 'select' && typeof d.cancelInsertion === 'function') d.cancelInsertion();
      syncButtons();
      return true;
    }

    // The page content under a point of the stack, and the point in its own unscaled pixels.
    function contentAt(event) {
      const target = event.target && event.target.closest ? event.target : null;
      const content = target ? (target.closest('.page-content') || (target.closest('.doc-page') && target.closest('.doc-page').querySelector('.page-content'))) : null;
      return content && stack.contains(content) ? content : null;
    }
    function localPoint(content, event) {
      const r = content.getBoundingClientRect();
      const sx = content.clientWidth / (r.width || 1);
      const sy = content.clientHeight / (r.height || 1);
      return {
        x: Math.max(0, Math.min(content.clientWidth, (event.clientX - r.left) * sx)),
        y: Math.max(0, Math.min(content.clientHeight, (event.clientY - r.top) * sy))
      };
    }

    function drawPreview() {
      const pts = stroke.points.length === 1 ? [stroke.points[0], { x: stroke.points[0].x + SINGLE_POINT_NUDGE_PX, y: stroke.points[0].y }] : stroke.points;
      stroke.path.setAttribute('d', pathData(pts));
    }

    function beginStroke(content, event) {
      const spec = TOOLS[tool];
      const svg = doc.createElementNS(SVG_NS, 'svg');
      svg.setAttribute('class', PREVIEW_CLASS);
      svg.setAttribute('data-doc-generated', 'ink-preview');
      svg.setAttribute('aria-hidden', 'true');
      svg.setAttribute('viewBox', '0 0 ' + content.clientWidth + ' ' + content.clientHeight);
      svg.setAttribute('style', 'position:absolute;left:0;top:0;width:100%;height:100%;pointer-events:none;overflow:visible;z-index:60');
      const path = doc.createElementNS(SVG_NS, 'path');
      const c = color();
      for (const [k, v] of [['fill', 'none'], ['stroke', c], ['stroke-width', String(spec.width)], ['stroke-linecap', 'round'], ['stroke-linejoin', 'round'], ['stroke-opacity', String(spec.opacity)]]) path.setAttribute(k, v);
      svg.appendChild(path);
      content.appendChild(svg);
      stroke = { pointerId: event.pointerId, content, points: [localPoint(content, event)], preview: svg, path, spec, color: c, marker: tool === 'marker' };
      drawPreview();
    }

    function addPoint(event, force) {
      const p = localPoint(stroke.content, event);
      const last = stroke.points[stroke.points.length - 1];
      if (force || Math.hypot(p.x - last.x, p.y - last.y) >= MIN_POINT_STEP_PX) stroke.points.push(p);
      drawPreview();
    }

    function finishStroke(event) {
      const s = stroke;
      addPoint(event, true);
      s.preview.remove();
      stroke = null;
      if (!s.content.isConnected || isProtected()) return;
      const pxPerMm = d.mmToPx;
      const shape = strokeShape(s.points, s.spec.width, pxPerMm);
      d.insert('freehand', s.content, {
        xMm: shape.box.left / pxPerMm, yMm: shape.box.top / pxPerMm, widthMm: shape.box.width / pxPerMm, heightMm: shape.box.height / pxPerMm
      }, { path: shape.path, color: s.color, marker: s.marker, width: s.spec.width });
    }

    // Marks what the eraser touches between its last and its current position.
    function eraseAlong(event) {
      const here = { x: event.clientX, y: event.clientY };
      const from = erase.last || here;
      erase.last = here;
      const mark = (el) => { if (el && !erase.marked.has(el)) { erase.marked.add(el); el.classList.add(ERASED_CLASS); } };
      const under = doc.elementFromPoint ? doc.elementFromPoint(here.x, here.y) : null;
      const hitShape = under && under.closest ? under.closest('.doc-shape') : null;
      if (hitShape && erase.content.contains(hitShape) && !hitShape.classList.contains('doc-text-box') && hitShape.getAttribute('data-doc-text-box') !== '1') mark(hitShape);
      for (const el of erase.content.querySelectorAll(INK_SELECTOR)) {
        if (erase.marked.has(el)) continue;
        const r = el.getBoundingClientRect();
        const width = Number(el.getAttribute('data-shape-line-width')) || TOOLS.pen.width;
        const radius = ERASER_RADIUS_PX + width / 2;
        if (Math.max(from.x, here.x) < r.left - radius || Math.min(from.x, here.x) > r.right + radius
          || Math.max(from.y, here.y) < r.top - radius || Math.min(from.y, here.y) > r.bottom + radius) continue;
        const pts = pathPoints(el.getAttribute('data-ink-path')).map((p) => ({ x: r.left + p.x / 100 * r.width, y: r.top + p.y / 100 * r.height }));
        if (pts.length && strokeHit(pts, from, here, radius)) mark(el);
      }
    }

    function finishErase() {
      const e = erase;
      erase = null;
      const hit = Array.from(e.marked);
      for (const el of hit) el.classList.remove(ERASED_CLASS);
      const live = hit.filter((el) => el.isConnected);
      if (live.length && !isProtected()) d.remove(live);
    }

    function onPointerDown(event) {
      if (tool === 'select' || event.button !== 0 || stroke || erase || isProtected()) return;
      const t = event.target;
      if (t && t.closest && t.closest('input,textarea,select,button')) return;
      const content = contentAt(event);
      if (!content) return;
      event.preventDefault();
      event.stopPropagation();
      if (typeof event.stopImmediatePropagation === 'function') event.stopImmediatePropagation();
      if (tool === 'eraser') {
        erase = { pointerId: event.pointerId, content, last: null, marked: new Set() };
        eraseAlong(event);
      } else {
        beginStroke(content, event);
      }
    }
    function onPointerMove(event) {
      if (stroke && event.pointerId === stroke.pointerId) { event.preventDefault(); addPoint(event, false); } else if (erase && event.pointerId === erase.pointerId) { event.preventDefault(); eraseAlong(event); }
    }
    function onPointerUp(event) {
      if (stroke && event.pointerId === stroke.pointerId) { event.preventDefault(); finishStroke(event); } else if (erase && event.pointerId === erase.pointerId) { event.preventDefault(); eraseAlong(event); finishErase(); }
    }
    function onCancel(event) {
      if ((stroke && event.pointerId === stroke.pointerId) || (erase && event.pointerId === erase.pointerId)) stopGestures();
    }
    // While a drawing tool is on, clicks on the pages do nothing else.
    function onClick(event) {
      if (tool === 'select') return;
      const content = contentAt(event);
      if (content) { event.preventDefault(); event.stopPropagation(); }
    }
    function onKey(event) {
      if (event.key === 'Escape' && tool !== 'select') { setTool('select'); event.preventDefault(); event.stopPropagation(); }
    }

    win.addEventListener('pointerdown', onPointerDown, true);
    win.addEventListener('pointermove', onPointerMove, true);
    win.addEventListener('pointerup', onPointerUp, true);
    win.addEventListener('pointercancel', onCancel, true);
    win.addEventListener('lostpointercapture', onCancel, true);
    win.addEventListener('click', onClick, true);
    win.addEventListener('keydown', onKey, true);
    syncButtons();

    return Object.freeze({ setTool, setColor, color, tool: () => tool, reset: () => setTool('select') });
  }

  root.TalvoDocumentInk = Object.freeze({ VERSION, TOOLS, ERASER_RADIUS_PX, MIN_STROKE_MM, pathData, pathPoints, strokeShape, strokeHit, create });
})(typeof window !== 'undefined' ? window : globalThis);
