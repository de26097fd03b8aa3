// TalvoDocumentConnectorController: straight and elbow connector lines drawn between two objects of a page.
// An end dropped near a picture, shape or chart attaches to the nearest side and follows that object when it
// moves or changes size. It edits only connector elements (their attributes and drawing), never text.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentConnectorController: missing dependencies';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MM_TO_PX = 96 / 25.4;
  const MIN_EXTENT_MM = 4;
  const MIN_SIZE_MM = 0.5;
  const SNAP_TOLERANCE_MM = 5;
  const MIN_DRAW_TRAVEL_PX = 4;
  const HIT_WIDTH_PX = 10;
  const DEFAULT_COLOR = '#2563eb';
  const DEFAULT_WIDTH = 2;
  const LINE_WIDTH_MAX = 20;
  const LINE_STYLES = Object.freeze(['solid', 'dashed', 'dotted']);
  const DASHES = Object.freeze({ dashed: '8 5', dotted: '2 4' });
  const SIDES = Object.freeze(['left', 'right', 'top', 'bottom']);
  const TARGETS = 'img.doc-image,.doc-shape,.doc-chart';
  const DRAW_MODE_CLASS = 'document-connector-draw-mode';
  const HANDLE_CLASS = 'talvo-connector-endpoint-handle doc-connector-endpoint-handle';
  const FRONT_Z = 20;
  const EFFECT_ATTRS = Object.freeze({
    effectShadow: 'data-effect-shadow', shadowColor: 'data-shadow-color', shadowAngle: 'data-shadow-angle',
    shadowDistance: 'data-shadow-distance', shadowBlur: 'data-shadow-blur', shadowOpacity: 'data-shadow-opacity',
    effectGlow: 'data-effect-glow', glowColor: 'data-glow-color', glowRadius: 'data-glow-radius', glowOpacity: 'data-glow-opacity',
    softEdges: 'data-soft-edges', effectReflection: 'data-effect-reflection', reflectionDistance: 'data-reflection-distance',
    reflectionOpacity: 'data-reflection-opacity', reflectionBlur: 'data-reflection-blur', reflectionSize: 'data-reflection-size'
  });

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r2 = (v) => Math.round(v * 100) / 100 + 0;
  const r3 = (v) => Math.round(v * 1000) / 1000 + 0;
  const hex = (v) => (/^#[0-9a-f]{6}$/i.test(String(v || '')) ? String(v).toLowerCase() : '');

  // ---- geometry (pure, millimetres relative to the page content) ----

  function normalizeRouting(value) { return value === 'elbow' ? 'elbow' : 'straight'; }

  // JSON {side, t} or null when absent or broken.
  function parseAnchor(text) {
    if (!text) return null;
    try {
      const a = JSON.parse(text);
      if (!a || SIDES.indexOf(a.side) < 0) return null;
      return { side: a.side, t: clamp(num(a.t, 50), 0, 100) };
    } catch (err) {
      return null;
    }
  }

  // The connector's box from its two ends: at least `min` mm each way, centred on the line along an
  // axis where the ends lie closer than that; the ends become percentages of the box.
  function boxFromPoints(a, b, min) {
    const m = num(min, MIN_EXTENT_MM);
    const axis = (p, q) => {
      const size = Math.max(m, Math.abs(q - p));
      const start = Math.abs(q - p) < m ? (p + q) / 2 - size / 2 : Math.min(p, q);
      return { start, size };
    };
    const h = axis(a.x, b.x);
    const v = axis(a.y, b.y);
    const pct = (p, ax) => clamp((p - ax.start) / ax.size * 100, 0, 100);
    return {
      x: h.start, y: v.start, width: h.size, height: v.size,
      startX: pct(a.x, h), startY: pct(a.y, v), endX: pct(b.x, h), endY: pct(b.y, v)
    };
  }

  // Path data in the 100 x 100 box: a straight line, or three legs through the middle for an elbow.
  function pathData(routing, sx, sy, ex, ey) {
    const f = (x, y) => r3(x) + ',' + r3(y);
    if (normalizeRouting(routing) !== 'elbow') return 'M' + f(sx, sy) + ' L' + f(ex, ey);
    if (Math.abs(ex - sx) >= Math.abs(ey - sy)) {
      const mx = (sx + ex) / 2;
      return 'M' + f(sx, sy) + ' L' + f(mx, sy) + ' L' + f(mx, ey) + ' L' + f(ex, ey);
    }
    const my = (sy + ey) / 2;
    return 'M' + f(sx, sy) + ' L' + f(sx, my) + ' L' + f(ex, my) + ' L' + f(ex, ey);
  }

  function distanceToBox(p, b) {
    const dx = Math.max(b.left - p.x, 0, p.x - (b.left + b.width));
    const dy = Math.max(b.top - p.y, 0, p.y - (b.top + b.height));
    return Math.hypot(dx, dy);
  }
  const contains = (b, p, pad) => p.x >= b.left - pad && p.x <= b.left + b.width + pad && p.y >= b.top - pad && p.y <= b.top + b.height + pad;

  // The object an end snaps to: within `tolerance` mm of its box; one holding the point wins, then the
  // nearer box, then the one stacked higher. candidates: [{id, box: {left, top, width, height}, z}].
  function snapTargetAtPoint(point, candidates, tolerance, zoom) {
    const tol = Math.max(4, num(tolerance, SNAP_TOLERANCE_MM) / Math.max(0.25, num(zoom, 1)));
    let best = null;
    for (const c of candidates || []) {
      if (!c || !c.box || !contains(c.box, point, tol)) continue;
      const inside = contains(c.box, point, 0);
      const dist = inside ? 0 : distanceToBox(point, c.box);
      const rank = [inside ? 0 : 1, dist, -num(c.z, 0)];
      if (!best || rank[0] < best.rank[0] || (rank[0] === best.rank[0] && (rank[1] < best.rank[1] || (rank[1] === best.rank[1] && rank[2] < best.rank[2])))) best = { c, rank };
    }
    return best ? best.c : null;
  }

  // The side of the box nearest to the point (ties: left, right, top, bottom) and where along it.
  function nearestSideAnchor(box, point) {
    const d = {
      left: Math.abs(point.x - box.left), right: Math.abs(point.x - (box.left + box.width)),
      top: Math.abs(point.y - box.top), bottom: Math.abs(point.y - (box.top + box.height))
    };
    let side = 'left';
    for (const s of SIDES) if (d[s] < d[side]) side = s;
    const t = side === 'left' || side === 'right'
      ? (box.height ? (point.y - box.top) / box.height * 100 : 50)
      : (box.width ? (point.x - box.left) / box.width * 100 : 50);
    return { side, t: r2(clamp(t, 0, 100)) };
  }

  function anchorPoint(box, anchor) {
    const t = clamp(num(anchor && anchor.t, 50), 0, 100) / 100;
    switch (anchor && anchor.side) {
      case 'left': return { x: box.left, y: box.top + box.height * t };
      case 'right': return { x: box.left + box.width, y: box.top + box.height * t };
      case 'top': return { x: box.left + box.width * t, y: box.top };
      default: return { x: box.left + box.width * t, y: box.top + box.height };
    }
  }

  // The anchor an attached end takes when none is stored: where the line from the box's centre toward
  // `toward` leaves the box, on a left or right side when the run is at least the rise.
  function defaultAnchor(box, toward) {
    const cx = box.left + box.width / 2; const cy = box.top + box.height / 2;
    const dx = toward.x - cx; const dy = toward.y - cy;
    if (Math.abs(dx) >= Math.abs(dy)) {
      const y = clamp(cy + (dx ? dy * (box.width / 2) / Math.abs(dx) : 0), box.top, box.top + box.height);
      return nearestSideAnchor(box, { x: dx >= 0 ? box.left + box.width : box.left, y });
    }
    const x = clamp(cx + dx * (box.height / 2) / Math.abs(dy), box.left, box.left + box.width);
    return nearestSideAnchor(box, { x, y: dy >= 0 ? box.top + box.height : box.top });
  }

  // Attaches one end of a draft ({start, end, fromId, toId, fromAnchor, toAnchor}) at a point: snapped to
  // the nearest side of a candidate (never the object the other end holds), or left free.
  function attachEndpoint(draft, end, point, candidates, options) {
    const o = options || {};
    const other = end === 'start' ? draft.toId : draft.fromId;
    const pool = (candidates || []).filter((c) => c.id !== other);
    const target = o.snap === false ? null : snapTargetAtPoint(point, pool, SNAP_TOLERANCE_MM, 1);
    const idKey = end === 'start' ? 'fromId' : 'toId';
    const anchorKey = end === 'start' ? 'fromAnchor' : 'toAnchor';
    if (target) {
      const anchor = nearestSideAnchor(target.box, point);
      draft[idKey] = target.id;
      draft[anchorKey] = anchor;
      draft[end] = anchorPoint(target.box, anchor);
    } else {
      draft[idKey] = '';
      draft[anchorKey] = null;
      draft[end] = { x: point.x, y: point.y };
    }
    return draft;
  }

  // ---- the connector element ----

  function svgNode(doc, name, attrs) {
    const n = doc.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs || {})) n.setAttribute(k, String(v));
    return n;
  }
  const markerId = (id) => 'doc-connector-arrow-' + String(id || '').replace(/[^A-Za-z0-9_-]/g, '_');

  function lineOf(el) {
    const color = hex(el.getAttribute('data-line-color')) || hex(el.getAttribute('data-shape-outline-color')) || DEFAULT_COLOR;
    const width = Math.max(MIN_SIZE_MM, num(el.getAttribute('data-line-width'), num(el.getAttribute('data-shape-line-width'), DEFAULT_WIDTH)));
    const rawStyle = el.getAttribute('data-line-style') || el.getAttribute('data-shape-line-style');
    return { color, lineWidth: width, lineStyle: LINE_STYLES.indexOf(rawStyle) >= 0 ? rawStyle : 'solid' };
  }

  // Draws the element from its attributes: the effects, the line with its arrowhead, and a wider clear
  // line over it that takes the pointer (the element itself lets clicks through to the text).
  function render(el) {
    if (!el || !el.ownerDocument) return;
    const doc = el.ownerDocument;
    const line = lineOf(el);
    const sx = clamp(num(el.getAttribute('data-connector-start-x'), 3), 0, 100);
    const sy = clamp(num(el.getAttribute('data-connector-start-y'), 50), 0, 100);
    const ex = clamp(num(el.getAttribute('data-connector-end-x'), 97), 0, 100);
    const ey = clamp(num(el.getAttribute('data-connector-end-y'), 50), 0, 100);
    const d = pathData(el.getAttribute('data-connector-routing'), sx, sy, ex, ey);
    for (const old of Array.from(el.children)) if (old.localName === 'svg') old.remove();
    const svg = svgNode(doc, 'svg', { class: 'doc-connector-svg', viewBox: '0 0 100 100', preserveAspectRatio: 'none', 'aria-hidden': 'true' });
    const mid = markerId(el.getAttribute('data-doc-object-id'));
    const defs = svgNode(doc, 'defs');
    const marker = svgNode(doc, 'marker', { id: mid, markerWidth: 8, markerHeight: 8, refX: 7, refY: 4, orient: 'auto', markerUnits: 'strokeWidth' });
    marker.appendChild(svgNode(doc, 'path', { d: 'M0,0 L8,4 L0,8 z', fill: line.color }));
    defs.appendChild(marker);
    svg.appendChild(defs);
    const path = svgNode(doc, 'path', {
      class: 'doc-connector-path', d, fill: 'none', stroke: line.color, 'stroke-width': line.lineWidth,
      'vector-effect': 'non-scaling-stroke', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'marker-end': 'url(#' + mid + ')'
    });
    if (DASHES[line.lineStyle]) path.setAttribute('stroke-dasharray', DASHES[line.lineStyle]);
    svg.appendChild(path);
    svg.appendChild(svgNode(doc, 'path', {
      class: 'doc-connector-hit', d, fill: 'none', stroke: 'transparent', 'stroke-width': Math.max(HIT_WIDTH_PX, line.lineWidth + 6),
      'vector-effect': 'non-scaling-stroke'
    }));
    el.appendChild(svg);
    el.setAttribute('contenteditable', 'false');
    const G = root.TalvoGraphics;
    if (G && typeof G.applyObjectEffectStyles === 'function') {
      const style = {};
      for (const [key, attr] of Object.entries(EFFECT_ATTRS)) if (el.hasAttribute(attr)) style[key] = el.getAttribute(attr);
      G.applyObjectEffectStyles(el, style);
    }
  }

  // The stored record of a connector (positions in mm relative to the page content).
  function read(el) {
    const mm = (prop, fallback) => { const v = String(el.style[prop] || ''); return /mm$/.test(v) ? num(parseFloat(v), fallback) : fallback; };
    const style = { startMarker: 'none', endMarker: 'arrow' };
    Object.assign(style, lineOf(el));
    for (const [key, attr] of Object.entries(EFFECT_ATTRS)) if (el.hasAttribute(attr)) style[key] = el.getAttribute(attr);
    return {
      id: el.getAttribute('data-doc-object-id') || '', type: 'connector',
      x: num(el.getAttribute('data-position-x-mm'), 0), y: num(el.getAttribute('data-position-y-mm'), 0),
      width: mm('width', 20), height: mm('height', 8), rotation: 0,
      content: {
        routing: normalizeRouting(el.getAttribute('data-connector-routing')),
        startX: clamp(num(el.getAttribute('data-connector-start-x'), 3), 0, 100), startY: clamp(num(el.getAttribute('data-connector-start-y'), 50), 0, 100),
        endX: clamp(num(el.getAttribute('data-connector-end-x'), 97), 0, 100), endY: clamp(num(el.getAttribute('data-connector-end-y'), 50), 0, 100),
        fromId: el.getAttribute('data-connector-from-id') || '', toId: el.getAttribute('data-connector-to-id') || '',
        fromAnchor: parseAnchor(el.getAttribute('data-connector-from-anchor')), toAnchor: parseAnchor(el.getAttribute('data-connector-to-anchor'))
      },
      style
    };
  }

  // The two ends of a stored connector, in mm relative to its page content.
  function endsOf(rec) {
    const c = rec.content;
    return {
      start: { x: rec.x + rec.width * c.startX / 100, y: rec.y + rec.height * c.startY / 100 },
      end: { x: rec.x + rec.width * c.endX / 100, y: rec.y + rec.height * c.endY / 100 }
    };
  }

  // Writes a draft ({start, end, routing, fromId, toId, fromAnchor, toAnchor}) onto the element.
  function writeDraft(el, draft) {
    const box = boxFromPoints(draft.start, draft.end, MIN_EXTENT_MM);
    el.setAttribute('data-connector-routing', normalizeRouting(draft.routing));
    el.setAttribute('data-position-x-mm', String(r2(box.x)));
    el.setAttribute('data-position-y-mm', String(r2(box.y)));
    el.style.width = r2(Math.max(MIN_SIZE_MM, box.width)) + 'mm';
    el.style.height = r2(Math.max(MIN_SIZE_MM, box.height)) + 'mm';
    for (const [attr, v] of [['start-x', box.startX], ['start-y', box.startY], ['end-x', box.endX], ['end-y', box.endY]]) el.setAttribute('data-connector-' + attr, String(r2(v)));
    for (const [end, idKey, anchorKey] of [['from', 'fromId', 'fromAnchor'], ['to', 'toId', 'toAnchor']]) {
      el.setAttribute('data-connector-' + end + '-id', draft[idKey] || '');
      if (draft[idKey] && draft[anchorKey]) el.setAttribute('data-connector-' + end + '-anchor', JSON.stringify({ side: draft[anchorKey].side, t: r2(draft[anchorKey].t) }));
      else el.removeAttribute('data-connector-' + end + '-anchor');
    }
    el.setAttribute('data-rotation', '0');
  }

  function createElement(doc, spec) {
    const el = doc.createElement('div');
    el.className = 'doc-connector';
    el.setAttribute('data-doc-object-id', spec.id);
    el.setAttribute('data-anchor', 'page');
    el.setAttribute('data-wrap', 'front');
    el.setAttribute('data-object-z', String(FRONT_Z));
    el.setAttribute('data-line-color', hex(spec.color) || DEFAULT_COLOR);
    el.setAttribute('data-line-width', String(Math.max(MIN_SIZE_MM, num(spec.lineWidth, DEFAULT_WIDTH))));
    el.setAttribute('data-line-style', LINE_STYLES.indexOf(spec.lineStyle) >= 0 ? spec.lineStyle : 'solid');
    writeDraft(el, spec);
    render(el);
    return el;
  }

  // ---- on the live page ----

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'layout', 'selection', 'newId', 'commit', 'zoom'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || root;
    const L = d.layout;
    const sel = d.selection;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const editable = typeof d.editable === 'function' ? d.editable : () => true;
    const zoom = () => Math.max(0.1, num(d.zoom(), 1));
    let mode = '';
    let draft = null;
    let handleDrag = null;
    let syncQueued = false;
    // Shift as the keyboard reports it: some synthesised pointer events lack the flag.
    let shiftHeld = false;
    const shiftOf = (e) => !!(e.shiftKey || shiftHeld);

    const pages = () => Array.from(d.stack.querySelectorAll(':scope > .doc-page'));
    const esc = (id) => (win.CSS && win.CSS.escape ? win.CSS.escape(id) : String(id).replace(/["\\]/g, '\\$&'));
    const byId = (id) => (id ? d.stack.querySelector('.page-content [data-doc-object-id="' + esc(id) + '"]') : null);
    // Rectangles as the web view reports them inside the zoomed stack (the page's drawn scale), and the
    // pointer in those units.
    const drawnScale = d.drawnScale || (win.TalvoDtpTextFlow && win.TalvoDtpTextFlow.drawnScale) || (() => 1);
    function rectZoom(el) {
      return drawnScale((el && el.closest && el.closest('.doc-page')) || d.stack.querySelector('.doc-page'));
    }
    function pointMm(content, event) {
      const rz = rectZoom(content);
      const r = content.getBoundingClientRect();
      const k = rz / zoom();
      return { x: (event.clientX * k - r.left) / rz / MM_TO_PX, y: (event.clientY * k - r.top) / rz / MM_TO_PX };
    }
    // An object's unrotated box in mm relative to a page content: its drawn centre and its style size.
    function boxMm(el, content) {
      const rz = rectZoom(content);
      const r = el.getBoundingClientRect();
      const c = content.getBoundingClientRect();
      const w = L.elementMm(el, 'width'); const h = L.elementMm(el, 'height');
      const cx = ((r.left + r.width / 2) - c.left) / rz / MM_TO_PX;
      const cy = ((r.top + r.height / 2) - c.top) / rz / MM_TO_PX;
      return { left: cx - w / 2, top: cy - h / 2, width: w, height: h };
    }
    function candidates(content, extra) {
      const list = Array.from(content.querySelectorAll(TARGETS)).filter((el) => !el.closest('[data-doc-generated]'));
      for (const el of extra || []) if (el && !list.includes(el)) list.push(el);
      return list.filter((el) => el.getAttribute('data-doc-object-id')).map((el) => ({
        id: el.getAttribute('data-doc-object-id'), el, box: boxMm(el, content), z: num(el.getAttribute('data-object-z'), 2)
      }));
    }
    function contentAt(event) {
      const t = event.target && event.target.closest ? event.target : null;
      if (!t || !d.stack.contains(t)) return null;
      const content = t.closest('.page-content');
      if (content) return content;
      const page = t.closest('.doc-page');
      return page ? page.querySelector('.page-content') : null;
    }

    // ---- drawing ----

    function setMode(value) {
      mode = value;
      doc.body.classList.toggle(DRAW_MODE_CLASS, !!value);
      if (typeof d.onMode === 'function') d.onMode(value);
    }
    function activate(routing) {
      if (!editable()) return false;
      cancel();
      if (typeof d.beforeDraw === 'function') d.beforeDraw();
      setMode(normalizeRouting(routing));
      return true;
    }
    function dropDraft() {
      if (draft && draft.ghost) draft.ghost.remove();
      draft = null;
    }
    function cancel() {
      dropDraft();
      setMode('');
    }
    function ghostUpdate() {
      const g = draft.ghost;
      writeDraft(g, draft);
      L.applyObjectLayout(g);
      render(g);
    }
    function drawDown(event) {
      if (event.button !== 0 || draft) return false;
      const content = contentAt(event);
      if (!content) return false;
      const p = pointMm(content, event);
      p.x = Math.max(0, p.x); p.y = Math.max(0, p.y);
      draft = {
        routing: mode, content, pageIndex: pages().indexOf(content.closest('.doc-page')), pointerId: event.pointerId, client: { x: event.clientX, y: event.clientY }, moved: false,
        start: p, end: { x: p.x, y: p.y }, fromId: '', toId: '', fromAnchor: null, toAnchor: null
      };
      attachEndpoint(draft, 'start', p, candidates(content), { snap: true });
      draft.end = { x: draft.start.x, y: draft.start.y };
      const ghost = doc.createElement('div');
      ghost.className = 'doc-connector doc-connector-draw-ghost';
      ghost.setAttribute('data-doc-generated', 'connector-draw-ghost');
      ghost.setAttribute('data-anchor', 'page');
      ghost.setAttribute('data-wrap', 'front');
      ghost.setAttribute('data-line-color', DEFAULT_COLOR);
      draft.ghost = ghost;
      content.appendChild(ghost);
      ghostUpdate();
      return true;
    }
    // A layout that finished during the gesture rebuilt the page: the draft goes on to its new content.
    function liveDraftContent(s) {
      if (s.content.isConnected) return;
      const page = pages()[s.pageIndex];
      const content = page && page.querySelector('.page-content');
      if (!content) return;
      s.content = content;
      if (s.ghost) content.appendChild(s.ghost);
    }
    function drawMove(event) {
      if (!draft || event.pointerId !== draft.pointerId) return;
      liveDraftContent(draft);
      if (Math.hypot(event.clientX - draft.client.x, event.clientY - draft.client.y) >= MIN_DRAW_TRAVEL_PX) draft.moved = true;
      const p = pointMm(draft.content, event);
      attachEndpoint(draft, 'end', { x: Math.max(0, p.x), y: Math.max(0, p.y) }, candidates(draft.content), { snap: !shiftOf(event) });
      ghostUpdate();
    }
    function drawUp(event) {
      if (!draft || event.pointerId !== draft.pointerId) return;
      drawMove(event);
      const s = draft;
      dropDraft();
      setMode('');
      liveDraftContent(s);
      if (!s.moved || !s.content.isConnected || !editable()) return;
      const page = s.content.closest('.doc-page');
      const el = createElement(doc, Object.assign({}, s, { id: d.newId('connector') }));
      el.setAttribute('data-anchor-page-index', String(Math.max(0, pages().indexOf(page))));
      el.setAttribute('data-anchor-section-id', (page && page.getAttribute('data-section-id')) || '');
      s.content.appendChild(el);
      L.applyObjectLayout(el);
      d.commit(tr('historyConnectorInserted', 'Connector inserted'), { inserted: el, content: s.content });
    }

    // ---- following the objects ----

    function syncElement(el) {
      const rec = read(el);
      const c = rec.content;
      if (!c.fromId && !c.toId) return false;
      const content = el.closest('.page-content');
      if (!content) return false;
      const from = byId(c.fromId); const to = byId(c.toId);
      if (!from && !to) return false;
      if (c.fromId && c.fromId === c.toId) return false;
      if ((from && from.classList.contains('doc-connector')) || (to && to.classList.contains('doc-connector'))) return false;
      const ends = endsOf(rec);
      const fromBox = from ? boxMm(from, content) : null;
      const toBox = to ? boxMm(to, content) : null;
      const centre = (b) => ({ x: b.left + b.width / 2, y: b.top + b.height / 2 });
      const next = { routing: c.routing, start: ends.start, end: ends.end, fromId: from ? c.fromId : '', toId: to ? c.toId : '', fromAnchor: c.fromAnchor, toAnchor: c.toAnchor };
      if (fromBox && !next.fromAnchor) next.fromAnchor = defaultAnchor(fromBox, toBox ? centre(toBox) : ends.end);
      if (toBox && !next.toAnchor) next.toAnchor = defaultAnchor(toBox, fromBox ? centre(fromBox) : ends.start);
      if (fromBox) next.start = anchorPoint(fromBox, next.fromAnchor);
      if (toBox) next.end = anchorPoint(toBox, next.toAnchor);
      const before = [el.getAttribute('data-position-x-mm'), el.getAttribute('data-position-y-mm'), el.style.width, el.style.height,
        el.getAttribute('data-connector-start-x'), el.getAttribute('data-connector-start-y'), el.getAttribute('data-connector-end-x'), el.getAttribute('data-connector-end-y'),
        el.getAttribute('data-connector-from-anchor'), el.getAttribute('data-connector-to-anchor')].join('|');
      writeDraft(el, next);
      // An end whose object is gone keeps the id: the object may come back with undo or a relayout.
      if (c.fromId && !from) el.setAttribute('data-connector-from-id', c.fromId);
      if (c.toId && !to) el.setAttribute('data-connector-to-id', c.toId);
      const after = [el.getAttribute('data-position-x-mm'), el.getAttribute('data-position-y-mm'), el.style.width, el.style.height,
        el.getAttribute('data-connector-start-x'), el.getAttribute('data-connector-start-y'), el.getAttribute('data-connector-end-x'), el.getAttribute('data-connector-end-y'),
        el.getAttribute('data-connector-from-anchor'), el.getAttribute('data-connector-to-anchor')].join('|');
      if (before === after) return false;
      L.applyObjectLayout(el);
      render(el);
      return true;
    }
    function syncAll() {
      let changed = false;
      for (const el of d.stack.querySelectorAll('.page-content .doc-connector:not(.doc-connector-draw-ghost)')) {
        if (el.closest('[data-doc-generated]')) continue;
        if (syncElement(el)) changed = true;
      }
      renderSelection();
      return changed;
    }
    function scheduleSync() {
      if (syncQueued) return;
      syncQueued = true;
      win.requestAnimationFrame(() => { syncQueued = false; syncAll(); });
    }
    // After a load, paste or relayout: every connector under root drawn again, then joined up.
    function renderAll(rootEl) {
      const base = rootEl && rootEl.querySelectorAll ? rootEl : d.stack;
      for (const el of base.querySelectorAll('.doc-connector:not(.doc-connector-draw-ghost)')) if (!el.closest('[data-doc-generated]')) render(el);
      syncAll();
    }

    // ---- the selected connector: its two end handles ----

    function selectedConnector() {
      const list = sel.selected();
      return list.length === 1 && list[0].classList.contains('doc-connector') && list[0].isConnected ? list[0] : null;
    }
    function clearHandles() {
      for (const h of doc.querySelectorAll('.doc-connector-endpoint-handle')) if (!handleDrag || !handleDrag.keep.includes(h)) h.remove();
    }
    function renderSelection() {
      if (handleDrag) return;
      clearHandles();
      const el = selectedConnector();
      if (!el) return;
      const page = el.closest('.doc-page');
      const content = el.closest('.page-content');
      if (!page || !content) return;
      const rz = rectZoom(content);
      const pr = page.getBoundingClientRect(); const cr = content.getBoundingClientRect();
      const offX = (cr.left - pr.left) / rz; const offY = (cr.top - pr.top) / rz;
      const ends = endsOf(read(el));
      for (const end of ['start', 'end']) {
        const h = doc.createElement('span');
        h.className = HANDLE_CLASS;
        h.setAttribute('data-doc-generated', 'connector-endpoint');
        h.setAttribute('data-doc-connector-endpoint', end);
        h.setAttribute('data-doc-connector-id', el.getAttribute('data-doc-object-id'));
        h.setAttribute('title', tr(end === 'start' ? 'connectorStart' : 'connectorEnd', end === 'start' ? 'Start of the connector' : 'End of the connector'));
        h.style.left = r2(offX + ends[end].x * MM_TO_PX) + 'px';
        h.style.top = r2(offY + ends[end].y * MM_TO_PX) + 'px';
        page.appendChild(h);
      }
    }
    function handleDown(event) {
      const h = event.target.closest('.doc-connector-endpoint-handle');
      const el = byId(h.getAttribute('data-doc-connector-id'));
      if (event.button !== 0 || !el || !editable()) return false;
      const rec = read(el);
      const ends = endsOf(rec);
      const c = rec.content;
      handleDrag = {
        el, end: h.getAttribute('data-doc-connector-endpoint'), pointerId: event.pointerId, client: { x: event.clientX, y: event.clientY }, moved: false,
        keep: [h], handle: h, saved: el.cloneNode(true),
        draft: { routing: c.routing, start: ends.start, end: ends.end, fromId: c.fromId, toId: c.toId, fromAnchor: c.fromAnchor, toAnchor: c.toAnchor }
      };
      return true;
    }
    function handleMove(event) {
      const s = handleDrag;
      if (!s || event.pointerId !== s.pointerId) return;
      if (!s.moved && Math.hypot(event.clientX - s.client.x, event.clientY - s.client.y) < MIN_DRAW_TRAVEL_PX) return;
      s.moved = true;
      const content = s.el.closest('.page-content');
      if (!content) return;
      const p = pointMm(content, event);
      attachEndpoint(s.draft, s.end, { x: Math.max(0, p.x), y: Math.max(0, p.y) }, candidates(content), { snap: !shiftOf(event) });
      writeDraft(s.el, s.draft);
      L.applyObjectLayout(s.el);
      render(s.el);
      const rz = rectZoom(content);
      const page = content.closest('.doc-page');
      const pr = page.getBoundingClientRect(); const cr = content.getBoundingClientRect();
      s.handle.style.left = r2((cr.left - pr.left) / rz + s.draft[s.end].x * MM_TO_PX) + 'px';
      s.handle.style.top = r2((cr.top - pr.top) / rz + s.draft[s.end].y * MM_TO_PX) + 'px';
    }
    function restoreDrag(s) {
      if (s.el.isConnected) s.el.replaceWith(s.saved);
      L.applyObjectLayout(s.saved);
      render(s.saved);
    }
    function handleUp(event) {
      const s = handleDrag;
      if (!s || event.pointerId !== s.pointerId) return;
      handleMove(event);
      handleDrag = null;
      if (event.type === 'pointerup' && s.moved) d.commit(tr('historyConnectorChanged', 'Connector changed'), { changed: s.el });
      else if (s.moved) restoreDrag(s);
      renderSelection();
    }

    // ---- routing and line ----

    function setRouting(value) {
      const el = selectedConnector();
      if (!el || !editable()) return false;
      const routing = normalizeRouting(value);
      if (normalizeRouting(el.getAttribute('data-connector-routing')) === routing) return false;
      el.setAttribute('data-connector-routing', routing);
      render(el);
      d.commit(tr('historyConnectorRoutingChanged', 'Connector routing changed'), { changed: el });
      return true;
    }
    function applyLine(field, value) {
      const el = selectedConnector();
      if (!el || !editable()) return false;
      if (field === 'color') el.setAttribute('data-line-color', hex(value) || DEFAULT_COLOR);
      else if (field === 'width') el.setAttribute('data-line-width', String(clamp(num(value, DEFAULT_WIDTH), MIN_SIZE_MM, LINE_WIDTH_MAX)));
      else if (field === 'style') el.setAttribute('data-line-style', LINE_STYLES.indexOf(value) >= 0 ? value : 'solid');
      else return false;
      render(el);
      d.commit(tr('historyConnectorStyleChanged', 'Connector style changed'), { changed: el });
      return true;
    }
    // The line fields of the Object tab show the selected connector's line.
    function syncControls() {
      const el = selectedConnector();
      if (!el) return;
      const line = lineOf(el);
      const set = (id, v) => { const f = doc.getElementById(id); if (f) f.value = v; };
      set('shapeOutlineColor', line.color);
      set('shapeLineWidth', String(line.lineWidth));
      set('shapeLineStyleQuick', line.lineStyle);
    }

    // A record as `read` gives it, stored on the element and drawn.
    function writeRecord(el, rec) {
      const c = rec.content || {};
      const ends = endsOf(Object.assign({}, rec, { content: Object.assign({ startX: 3, startY: 50, endX: 97, endY: 50 }, c) }));
      writeDraft(el, { routing: c.routing, start: ends.start, end: ends.end, fromId: c.fromId, toId: c.toId, fromAnchor: c.fromAnchor, toAnchor: c.toAnchor });
      L.applyObjectLayout(el);
      render(el);
    }

    // ---- pointer claims: on the window, before object selection and dragging see the gesture ----

    function onPointerDown(event) {
      const t = event.target;
      if (!t || !t.closest) return;
      let claimed = false;
      if (t.closest('.doc-connector-endpoint-handle')) claimed = handleDown(event);
      else if (mode) claimed = drawDown(event);
      if (!claimed) return;
      event.preventDefault();
      event.stopPropagation();
    }
    function onPointerMove(event) {
      if (draft) { drawMove(event); event.preventDefault(); return; }
      if (handleDrag) { handleMove(event); event.preventDefault(); return; }
      // Connectors follow the objects they join while those are dragged or resized.
      if (event.buttons && d.stack.querySelector('.doc-connector')) scheduleSync();
    }
    function onPointerUp(event) {
      if (draft) { drawUp(event); return; }
      if (handleDrag) { handleUp(event); return; }
      if (d.stack.querySelector('.doc-connector')) scheduleSync();
    }
    function onPointerCancel(event) {
      if (draft && event.pointerId === draft.pointerId) { cancel(); return; }
      if (handleDrag && event.pointerId === handleDrag.pointerId) { const s = handleDrag; handleDrag = null; restoreDrag(s); renderSelection(); }
    }
    function onKey(event) {
      if (event.key === 'Shift') shiftHeld = event.type === 'keydown';
      if (event.type === 'keydown' && event.key === 'Escape' && (mode || draft)) { cancel(); event.preventDefault(); event.stopPropagation(); }
    }

    function install() {
      win.addEventListener('pointerdown', onPointerDown, true);
      win.addEventListener('pointermove', onPointerMove, true);
      win.addEventListener('pointerup', onPointerUp, true);
      win.addEventListener('pointercancel', onPointerCancel, true);
      win.addEventListener('keydown', onKey, true);
      win.addEventListener('keyup', onKey, true);
      win.addEventListener('blur', () => { shiftHeld = false; });
    }

    return Object.freeze({
      VERSION, install, activate, insertConnector: activate, cancel, read, render, renderAll,
      createElement: (spec) => createElement(doc, spec), write: writeRecord,
      syncElement, syncAll, scheduleSync, renderSelection, syncControls, setRouting, applyLine, selectedConnector,
      mode: () => mode, drawing: () => !!mode || !!draft
    });
  }

  root.TalvoDocumentConnectorController = Object.freeze({
    VERSION, MIN_EXTENT_MM, SNAP_TOLERANCE_MM, normalizeRouting, parseAnchor, boxFromPoints, pathData, snapTargetAtPoint,
    nearestSideAnchor, anchorPoint, defaultAnchor, attachEndpoint, render, read, create
  });
})(typeof window !== 'undefined' ? window : globalThis);
