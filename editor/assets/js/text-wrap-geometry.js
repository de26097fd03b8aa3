// TalvoTextWrapGeometry: the outline of each shape kind in its own box, the contour that tight and
// through wrapping follow. Pure numbers in, points out; it never touches the document and
// answers the plain box for a kind it does not know, so no shape is left without an outline.
(function () {
  'use strict';
  const VERSION = '1.0.0';

  const POINTS = Object.freeze({
    star: '50,0 61,35 98,35 68,57 79,94 50,72 21,94 32,57 2,35 39,35',
    triangle: '50,0 100,100 0,100',
    diamond: '50,0 100,50 50,100 0,50',
    hexagon: '25,0 75,0 100,50 75,100 25,100 0,50',
    'arrow-right': '0,20 62,20 62,0 100,50 62,100 62,80 0,80',
    cross: '35,0 65,0 65,35 100,35 100,65 65,65 65,100 35,100 35,65 0,65 0,35 35,35'
  });
  // Heart nodes: point, incoming handle offset, outgoing handle offset.
  const HEART = Object.freeze([
    [50, 91, 7, -9, -7, -9], [8, 35, 0, 26, 0, -15], [33, 9, -14, 0, 8, 0],
    [50, 20, -3, -7, 3, -7], [67, 9, -8, 0, 14, 0], [92, 35, 0, -15, 0, 26]
  ]);
  const ARC_STEPS = 8;
  // The corner a zero-radius arc collapses to, by the arc's starting angle.
  const CORNERS = Object.freeze({
    180: () => ({ x: 0, y: 0 }), 270: (w) => ({ x: w, y: 0 }), 0: (w, h) => ({ x: w, y: h }), 90: (w, h) => ({ x: 0, y: h })
  });
  const OVAL_POINTS = 48;
  const CURVE_STEPS = 16;

  const num = (v, fallback) => {
    const n = Number(v);
    return v !== null && v !== undefined && v !== '' && Number.isFinite(n) ? n : fallback;
  };

  function parsePoints(text) {
    return text.split(' ').map((pair) => { const [x, y] = pair.split(',').map(Number); return { x, y }; });
  }

  function roundedRectangle(w, h, style) {
    const base = Math.max(0, num(style.radius, 0));
    const radius = (key) => Math.max(0, num(style[key], base));
    let tl = radius('radiusTL'); let tr = radius('radiusTR'); let br = radius('radiusBR'); let bl = radius('radiusBL');
    let scale = 1;
    for (const [len, a, b] of [[w, tl, tr], [w, bl, br], [h, tl, bl], [h, tr, br]]) if (a + b > 0) scale = Math.min(scale, len / (a + b));
    tl *= scale; tr *= scale; br *= scale; bl *= scale;
    const pts = [];
    const arc = (cx, cy, r, from) => {
      if (r <= 0) {
        const corner = CORNERS[from](w, h);
        pts.push(corner, { x: corner.x, y: corner.y });
        return;
      }
      for (let i = 0; i <= ARC_STEPS; i += 1) {
        const a = (from + (90 * i) / ARC_STEPS) * Math.PI / 180;
        pts.push({ x: cx + Math.cos(a) * r, y: cy + Math.sin(a) * r });
      }
    };
    arc(tl, tl, tl, 180);
    arc(w - tr, tr, tr, 270);
    arc(w - br, h - br, br, 0);
    arc(bl, h - bl, bl, 90);
    return pts;
  }

  function oval(w, h) {
    const pts = [];
    for (let i = 0; i < OVAL_POINTS; i += 1) {
      const a = (-90 + i * 7.5) * Math.PI / 180;
      pts.push({ x: w / 2 + Math.cos(a) * w / 2, y: h / 2 + Math.sin(a) * h / 2 });
    }
    return pts;
  }

  function bezier(p0, p1, p2, p3, t) {
    const u = 1 - t;
    return {
      x: u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
      y: u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y
    };
  }

  // A closed node list flattened: straight when both handles sit on their nodes.
  function flattenClosed(nodes, steps) {
    const pts = [{ x: nodes[0].x, y: nodes[0].y }];
    for (let i = 0; i < nodes.length; i += 1) {
      const a = nodes[i];
      const b = nodes[(i + 1) % nodes.length];
      const c1 = { x: a.x + a.outX, y: a.y + a.outY };
      const c2 = { x: b.x + b.inX, y: b.y + b.inY };
      const bend = Math.abs(c1.x - a.x) + Math.abs(c1.y - a.y) + Math.abs(c2.x - b.x) + Math.abs(c2.y - b.y);
      if (bend > 0.001) for (let s = 1; s <= steps; s += 1) pts.push(bezier(a, c1, c2, b, s / steps));
      else pts.push({ x: b.x, y: b.y });
    }
    return pts;
  }

  function localContours(shape) {
    if (!shape || shape.type !== 'shape') return [];
    const w = Math.max(1, num(shape.width, 1));
    const h = Math.max(1, num(shape.height, 1));
    const kind = String((shape.content && shape.content.shapeType) || 'rectangle');
    const style = shape.style || {};
    let pts;
    if (kind === 'rectangle') pts = roundedRectangle(w, h, style);
    else if (kind === 'oval') pts = oval(w, h);
    else if (POINTS[kind]) pts = parsePoints(POINTS[kind]).map((p) => ({ x: p.x / 100 * w, y: p.y / 100 * h }));
    else if (kind === 'heart') {
      const nodes = HEART.map(([x, y, inX, inY, outX, outY]) => ({ x, y, inX, inY, outX, outY }));
      pts = flattenClosed(nodes, CURVE_STEPS).map((p) => ({ x: p.x / 100 * w, y: p.y / 100 * h }));
    } else pts = [{ x: 0, y: 0 }, { x: w, y: 0 }, { x: w, y: h }, { x: 0, y: h }];
    return [pts];
  }

  window.TalvoTextWrapGeometry = Object.freeze({ VERSION, localContours, flattenClosed });
})();
