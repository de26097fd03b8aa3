// The graphics kernel and wrap geometry: shape outlines and contours, effect CSS, resizing and
// rotation, stacking, grouping and selection capabilities, as tables of cases.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-graphics.js', 'text-wrap-geometry.js', 'document-dtp-core.js']);
const G = win.TalvoGraphics;
const W = win.TalvoTextWrapGeometry;
const D = win.TalvoDocumentDtpCore;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('seventeen shape kinds in picker order, with their outlines', () => {
  assert.equal(G.VERSION, '1.23.0');
  assert.deepEqual(plain(G.SHAPE_TYPES.map((s) => s.kind)), ['rectangle', 'oval', 'triangle', 'diamond', 'pentagon', 'hexagon', 'octagon',
    'parallelogram', 'trapezoid', 'star', 'arrow-right', 'arrow-left', 'arrow-up', 'arrow-down', 'chevron', 'cross', 'heart']);
  const cases = [
    ['Ellipse', 'oval', 'ellipse'], ['blob', 'rectangle', 'rect'], ['HEART', 'heart', 'path'], ['star', 'star', 'polygon'],
    [null, 'rectangle', 'rect'], ['arrow-down', 'arrow-down', 'polygon']
  ];
  for (const [input, kind, tag] of cases) {
    assert.equal(G.normalizeShapeType(input), kind, String(input));
    assert.equal(G.shapeGeometry(input).tag, tag, String(input));
  }
  assert.deepEqual(plain(G.shapeGeometry('rectangle', 80).attrs), { x: 1, y: 1, width: 98, height: 98, rx: 50, ry: 50 });
  assert.deepEqual(plain(G.shapeGeometry('oval').attrs), { cx: 50, cy: 50, rx: 49, ry: 49 });
  assert.equal(G.shapeGeometry('cross').attrs.points.split(' ').length, 12);
  // Attribute values are escaped, never pasted in raw.
  const svg = G.shapeSvgMarkup('triangle', { fill: '"><script>x</script>', title: '<b>' });
  assert.ok(!svg.includes('<script>') && svg.includes('&quot;&gt;&lt;script&gt;') && svg.includes('<title>&lt;b&gt;</title>'));
  const host = win.document.createElement('div');
  host.innerHTML = '<button data-shape-kind="star"><span class="shape-swatch"></span></button><span data-shape-preview="Ellipse"></span>';
  assert.equal(G.hydrateShapeMenu(host), 2);
  assert.equal(host.querySelector('.shape-swatch').getAttribute('data-shape-preview'), 'star');
  assert.ok(host.querySelector('[data-shape-preview="oval"] ellipse'));
});

test('contours: rounded rectangle, oval, table shapes, heart, unknown kinds', () => {
  const contour = (kind, radius) => W.localContours({ type: 'shape', width: 100, height: 100, rotation: 0, content: { shapeType: kind }, style: { radius } })[0];
  const cases = [['rectangle', 0, 8], ['rectangle', 10, 36], ['oval', 0, 48], ['star', 0, 10], ['cross', 0, 12], ['heart', 0, 97], ['pentagon', 0, 4]];
  for (const [kind, radius, count] of cases) assert.equal(contour(kind, radius).length, count, kind + ' ' + radius);
  assert.deepEqual(plain(contour('rectangle', 0)).slice(0, 4), [{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 0 }]);
  const o = contour('oval')[0];
  assert.ok(Math.abs(o.x - 50) < 1e-9 && Math.abs(o.y) < 1e-9);
  assert.deepEqual(plain(contour('star')[4]), { x: 79, y: 94 });
  // Radius 80 is clamped to 50 by the CSS polygon: arcs of half the box meet at the edge midpoints.
  const poly = D.shapeOutsidePolygon(Object.assign(win.document.createElement('span'), {}));
  assert.equal(poly, 'polygon(0.00% 0.00%, 0.00% 0.00%, 100.00% 0.00%, 100.00% 0.00%, 100.00% 100.00%, 100.00% 100.00%, 0.00% 100.00%, 0.00% 100.00%)');
  const round = win.document.createElement('span');
  round.setAttribute('data-shape-radius', '80');
  const pts = D.shapeOutsidePolygon(round).slice(8, -1).split(', ');
  assert.equal(pts.length, 36);
  assert.equal(pts[8], '50.00% 0.00%');
  assert.deepEqual(plain(W.localContours({ type: 'chart' })), []);
  const small = W.localContours({ type: 'shape', width: 20, height: 10, content: { shapeType: 'rectangle' }, style: { radius: 50 } })[0];
  assert.ok(small.every((p) => p.x >= -1e-9 && p.x <= 20 + 1e-9 && p.y >= -1e-9 && p.y <= 10 + 1e-9));
});

test('effects: normalisation, presets, detail patches and CSS', () => {
  const soft = G.normalizeShadowStyle({ effectShadow: 'soft' });
  assert.deepEqual(plain(soft), { effectShadow: 'soft', shadowColor: '#101828', shadowAngle: 90, shadowDistance: 3, shadowBlur: 6, shadowOpacity: 18 });
  const none = G.normalizeShadowStyle({ effectShadow: 'none' });
  assert.deepEqual([none.shadowDistance, none.shadowBlur, none.shadowOpacity], [7, 12, 24]);
  assert.equal(G.normalizeShadowStyle({ effectShadow: 'wobbly' }).effectShadow, 'custom');
  for (const [angle, out] of [[-30, 330], [725, 5], [360, 0], ['x', 90]]) assert.equal(G.normalizeShadowStyle({ shadowAngle: angle }).shadowAngle, out, String(angle));
  const css = [
    [{ effectShadow: 'soft' }, {}, 'drop-shadow(0px 3px 6px rgba(16,24,40,0.18))'],
    [{ effectShadow: 'soft' }, { scale: 2 }, 'drop-shadow(0px 6px 12px rgba(16,24,40,0.18))'],
    [{ effectShadow: 'medium', shadowOpacity: 0 }, {}, 'none'],
    [{ effectShadow: 'none' }, {}, 'none']
  ];
  for (const [style, opts, out] of css) assert.equal(G.shadowCss(style, opts), out, JSON.stringify(style));
  assert.equal(G.objectEffectFilterCss({ softEdges: 50 }), 'blur(4px)');
  assert.equal(G.objectEffectFilterCss({ effectGlow: 'soft', glowColor: '#FF0000' }), 'drop-shadow(0px 0px 4px rgba(255,0,0,0.25))');
  assert.equal(G.objectEffectFilterCss({}), 'none');
  assert.equal(G.reflectionCss({ effectReflection: 'full' }), 'below 6px linear-gradient(to bottom, transparent 18%, rgba(0,0,0,0.2) 100%)');
  assert.deepEqual(plain(G.shadowPresetPatch('strong', { shadowColor: '#abcdef', shadowAngle: 10 })), { effectShadow: 'strong', shadowColor: '#abcdef', shadowAngle: 90, shadowDistance: 12, shadowBlur: 20, shadowOpacity: 32 });
  assert.deepEqual(plain(G.shadowPresetPatch('bogus', {})), { effectShadow: 'none' });
  assert.deepEqual(plain(G.shadowDetailPatch('opacity', 150, {})), { effectShadow: 'custom', shadowOpacity: 100 });
  assert.deepEqual(plain(G.shadowDetailPatch('blur', 'x', { effectShadow: 'soft' })), { effectShadow: 'custom', shadowBlur: 6 });
  assert.deepEqual(plain(G.advancedEffectDetailPatch('reflection-size', 1, {})), { effectReflection: 'custom', reflectionSize: 5 });
  assert.deepEqual(plain(G.advancedEffectDetailPatch('soft-edges', 70, {})), { softEdges: 50 });
  const node = win.document.createElement('div');
  G.applyObjectEffectStyles(node, { effectShadow: 'soft' });
  assert.equal(node.style.filter, 'drop-shadow(0px 3px 6px rgba(16,24,40,0.18))');
  G.applyObjectEffectStyles(node, {});
  assert.equal(node.style.filter, '');
});

test('resizeBounds, rotationDelta and transform sessions', () => {
  const box = { x: 0, y: 0, width: 100, height: 50 };
  const cases = [
    ['se', 30, 0, { lockAspect: true }, { x: 0, y: 0, width: 130, height: 65 }],
    ['nw', 30, 0, { lockAspect: true }, { x: 30, y: 15, width: 70, height: 35 }],
    ['e', 30, 99, { lockAspect: true }, { x: 0, y: 0, width: 130, height: 50 }],
    ['w', 95, 0, {}, { x: 90, y: 0, width: 10, height: 50 }],
    ['n', 0, -10, {}, { x: 0, y: -10, width: 100, height: 60 }],
    ['se', -200, -200, { lockAspect: true }, { x: 0, y: 0, width: 20, height: 10 }]
  ];
  for (const [handle, dx, dy, opts, out] of cases) assert.deepEqual(plain(G.resizeBounds(box, handle, dx, dy, opts)), out, handle + dx + dy);
  // Rotated 90 degrees: a pointer moving down grows the width.
  const rotated = G.resizeObjectBounds(box, 'e', 0, 20, { rotation: 90 });
  assert.ok(Math.abs(rotated.width - 120) < 1e-9);
  const c = { x: 0, y: 0 };
  const at = (deg) => ({ x: Math.cos(deg * Math.PI / 180) * 10, y: Math.sin(deg * Math.PI / 180) * 10 });
  const rot = [
    [350, 0, 20, {}, 10], [353, 0, 0, { snap: true, snapStep: 15 }, 0], [352, 0, 0, { snap: true, snapStep: 15 }, 345], [0, 0, 7, { snap: true, snapStep: 15 }, 0],
    [10, 0, -30, {}, 340], [0, 0, 44, { snap: true }, 45]
  ];
  for (const [start, from, to, opts, out] of rot) assert.equal(G.rotationDelta(c, at(from), at(to), start, opts), out, `${start}+${to - from}`);
  const s = G.createTransformSession({ x: 0, y: 0, width: 100, height: 50 }, 'resize', { x: 0, y: 0 }, { handle: 'se', lockAspect: true });
  G.updateTransformSession(s, { x: 1, y: 1 });
  assert.equal(G.finishTransformSession(s).committed, false);
  G.updateTransformSession(s, { x: 30, y: 0 });
  assert.deepEqual(plain(G.finishTransformSession(s).patch), { x: 0, y: 0, width: 130, height: 65 });
  const ux = G.createObjectUxController({ shapeType: 'star' });
  assert.equal(ux.beginDraw({ x: 0, y: 0 }), null);
  ux.activate('shape', { shapeType: 'oval' });
  ux.beginDraw({ x: 10, y: 10 });
  assert.equal(ux.finishDraw({ x: 13, y: 10 }).committed, false);  // 3 px is not a draw
  ux.activate('shape', { shapeType: 'oval' });
  ux.beginDraw({ x: 10, y: 10 });
  assert.deepEqual(plain(ux.finishDraw({ x: 0, y: 30 }, { lockAspect: true }).patch), { x: -10, y: 10, width: 20, height: 20, shapeType: 'oval' });
  assert.equal(ux.tool().type, 'select');
});

test('arrangeZ, grouping, command states and selection capabilities', () => {
  const items = () => [{ id: 'a', z: 2 }, { id: 'b', z: 2 }, { id: 'c', z: 20 }];
  const order = (cmd, sel) => G.arrangeZ(items(), sel, cmd).map((i) => i.id + i.z).join(' ');
  const cases = [
    ['front', ['a'], 'b1 c2 a3'], ['back', ['c'], 'c1 a2 b3'], ['forward', ['a'], 'b1 a2 c3'],
    ['forward', ['a', 'b'], 'c1 a2 b3'], ['backward', ['a'], 'a1 b2 c3'], ['backward', ['c'], 'a1 c2 b3'], ['front', [], 'a1 b2 c3']
  ];
  for (const [cmd, sel, out] of cases) assert.equal(order(cmd, sel), out, cmd + sel);
  const list = items();
  assert.equal(G.groupObjects(list, ['a'], 'g1'), '');
  assert.equal(G.groupObjects(list, ['a', 'c'], 'g1'), 'g1');
  assert.deepEqual(list.map((i) => i.groupId || ''), ['g1', '', 'g1']);
  assert.equal(G.ungroupObjects(list, ['a', 'b']), 1);
  assert.deepEqual(plain(G.objectCommandState([]).commands), { front: false, forward: false, backward: false, back: false, delete: false, group: false, ungroup: false });
  const caps = [
    [[{ type: 'image' }], { single: true, canCrop: true, canGroup: false, canRotate: true, canFormatFill: false }],
    [[{ type: 'image', locked: true }], { canCrop: false, canResize: false, canMove: true }],
    [[{ type: 'shape' }, { type: 'image', groupId: 'g' }], { mixed: true, canGroup: true, canUngroup: true, canFormatFill: false }],
    [[{ type: 'shape' }, { type: 'shape', locked: true }], { canGroup: false, allUnlocked: false, canFormatCorners: true }],
    [[{ type: 'connector' }], { canRotate: false, canFormatLine: true }],
    [[], { count: 0, canMove: false, allGraphics: false }]
  ];
  for (const [objs, expect] of caps) {
    const got = G.selectionCapabilities(objs);
    for (const [k, v] of Object.entries(expect)) assert.equal(got[k], v, JSON.stringify(objs) + ' ' + k);
  }
});

test('selection handles: eight resize handles in order and a rotation handle, none when locked', () => {
  const box = win.document.createElement('div');
  G.renderSelectionHandles(box, { resizeClass: 'doc-resize-handle', resizeDataKey: 'data-doc-resize-handle', rotationClass: 'doc-rotation-handle', rotationDataKey: 'data-doc-rotate-handle' });
  G.renderSelectionHandles(box, { resizeClass: 'doc-resize-handle', resizeDataKey: 'data-doc-resize-handle', rotationClass: 'doc-rotation-handle', rotationDataKey: 'data-doc-rotate-handle' });
  assert.deepEqual(Array.from(box.querySelectorAll('[data-doc-resize-handle]')).map((h) => h.getAttribute('data-doc-resize-handle')), ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']);
  assert.equal(box.querySelectorAll('[data-doc-rotate-handle="1"]').length, 1);
  assert.equal(box.querySelectorAll('[data-talvo-graphics-handle]').length, 10);
  G.renderSelectionHandles(box, { locked: true });
  assert.equal(box.children.length, 0);
});
