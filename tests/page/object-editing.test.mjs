// Object editing without a layout engine: move snapping (ties, the 2 mm reach, Shift's axis lock), the
// group move limit, alignment and distribution offsets, the bounded handle resize, the numeric field
// rules, stacking values and units, the selection (Shift toggles, a group selects as one), and the
// tab fields that show the selected objects (blank where they differ) and act on all of one kind.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-graphics.js', 'text-wrap-geometry.js', 'document-dtp-core.js', 'document-objects.js',
  'document-object-transform.js', 'document-object-transform-controller.js', 'document-object-group-controller.js',
  'document-object-formatting-controller.js', 'document-object-drag-controller.js', 'document-context-controls-controller.js']);
const XF = win.TalvoDocumentObjectTransform;
const plain = (v) => JSON.parse(JSON.stringify(v));
const box = (left, top, right, bottom) => ({ left, top, right, bottom });

test('a move snaps to the nearest page or object edge within 2 mm, earlier edges and the page winning ties', () => {
  const page = box(-25, -25, 185, 272);
  const cases = [
    // [name, moving bounds, dx, dy, options, expected {x, y}, expected guides]
    ['no target in reach', box(40, 40, 60, 60), 10, 10, {}, { x: 10, y: 10 }, []],
    ['left edge onto an object right edge', box(10, 100, 30, 120), 18.5, 0, { objects: [box(0, 0, 50, 30)] }, { x: 20, y: 0 }, [{ axis: 'x', value: 50, kind: 'object' }]],
    ['just beyond 2 mm stays raw', box(10, 100, 30, 120), 17.9, 0, { objects: [box(0, 0, 50, 30)] }, { x: 17.9, y: 0 }, []],
    ['page centre', box(0, 0, 40, 20), 39, 0, {}, { x: 40, y: 0 }, [{ axis: 'x', value: 80, kind: 'page-center' }]],
    ['page beats an object at the same distance', box(0, 0, 40, 20), 39, 0, { objects: [box(120, 300, 150, 320)] }, { x: 40, y: 0 }, [{ axis: 'x', value: 80, kind: 'page-center' }]],
    ['the smaller correction wins', box(0, 0, 40, 20), 39, 0, { objects: [box(40, 300, 79.5, 320)] }, { x: 39.5, y: 0 }, [{ axis: 'x', value: 79.5, kind: 'object' }]],
    ['page targets off', box(0, 0, 40, 20), 39, 0, { toPage: false }, { x: 39, y: 0 }, []],
    ['shift keeps the larger axis', box(40, 40, 60, 60), 10, 3, { axisLock: true }, { x: 10, y: 0 }, []],
    ['shift on a tie keeps x', box(40, 40, 60, 60), 4, -4, { axisLock: true }, { x: 4, y: 0 }, []]
  ];
  for (const [name, bounds, dx, dy, options, want, guides] of cases) {
    const out = XF.moveSnap(bounds, dx, dy, Object.assign({ page }, options));
    assert.deepEqual({ x: out.x, y: out.y }, want, name);
    assert.deepEqual(plain(out.guides).filter((g) => g.axis === 'x' || guides.some((w) => w.axis === 'y')), guides, name);
  }
});

test('a group move stops where its first member touches the page edge', () => {
  const page = box(-25, -25, 185, 272);
  const members = [{ bounds: box(0, 0, 20, 20), page }, { bounds: box(50, 10, 70, 30), page }];
  assert.deepEqual(plain(XF.constrainedGroupDeltaMm(members, -40, 5)), { x: -25, y: 5 });
  assert.deepEqual(plain(XF.constrainedGroupDeltaMm(members, 200, -100)), { x: 115, y: -25 });
});

test('alignment moves a unit to the reference edge, centre or middle; distribution leaves equal gaps', () => {
  const ref = box(-25, -25, 185, 272);
  const unit = box(10, 20, 50, 40);
  const cases = [['left', -35, 0], ['center', 50, 0], ['right', 135, 0], ['top', 0, -45], ['middle', 0, 93.5], ['bottom', 0, 232]];
  for (const [mode, dx, dy] of cases) assert.deepEqual(plain(XF.alignOffset(unit, ref, mode)), { dx, dy }, mode);
  // Three 20 mm squares whose union is 100 mm wide: gaps of 20 mm; given out of order.
  assert.deepEqual(plain(XF.distributeOffsets([box(80, 0, 100, 20), box(0, 0, 20, 20), box(30, 0, 50, 20)], 'horizontal')), [0, 0, 10]);
  assert.deepEqual(plain(XF.distributeOffsets([box(0, 0, 20, 20), box(30, 0, 50, 20)], 'horizontal')), [0, 0]);
  assert.deepEqual(plain(XF.distributeOffsets([box(0, 0, 10, 10), box(0, 5, 10, 30), box(0, 90, 10, 100)], 'vertical')), [0, 32.5, 0]);
});

test('a handle resize stays within 5..300 mm; the far edge of a west or north handle stays put', () => {
  const R = win.TalvoDocumentObjectTransformController.boundedResize;
  const G = win.TalvoGraphics;
  // The west handle of a 40 mm wide box at 40 mm dragged 60 mm right: 5 mm wide, right edge unmoved.
  const west = R(G.resizeBounds({ x: 40, y: 0, width: 40, height: 30 }, 'w', 60, 0, { minWidth: 5, minHeight: 5 }), 'w', false);
  assert.deepEqual(plain(west), { x: 75, y: 0, width: 5, height: 30 });
  const cases = [
    [{ x: 0, y: 0, width: 400, height: 200 }, 'se', true, { x: 0, y: 0, width: 300, height: 150 }, 'locked ratio shrinks together'],
    [{ x: 0, y: 0, width: 400, height: 200 }, 'e', false, { x: 0, y: 0, width: 300, height: 200 }, 'edge clamps its own side'],
    [{ x: 0, y: -10, width: 20, height: 2 }, 'n', false, { x: 0, y: -13, width: 20, height: 5 }, 'north keeps the bottom']
  ];
  for (const [b, handle, locked, want, name] of cases) assert.deepEqual(plain(R(b, handle, locked)), want, name);
  // The kernel's corner resize keeps the ratio of a locked picture; an edge distorts it.
  const corner = G.resizeObjectBounds({ x: 0, y: 0, width: 40, height: 30 }, 'se', 20, 3, { lockAspect: true, minWidth: 5, minHeight: 5 });
  assert.equal(Math.round(corner.width / corner.height * 1000) / 1000, 1.333);
  const edge = G.resizeObjectBounds({ x: 0, y: 0, width: 40, height: 30 }, 'e', 20, 3, { lockAspect: true, minWidth: 5, minHeight: 5 });
  assert.deepEqual([edge.width, edge.height], [60, 30]);
  // With a rotation of 90 degrees a pointer moving down grows the width.
  const turned = G.resizeObjectBounds({ x: 0, y: 0, width: 40, height: 30, rotation: 90 }, 'e', 0, 10, { minWidth: 5, minHeight: 5 });
  assert.equal(Math.round(turned.width), 50);
});

test('size, position and rotation fields follow their bounds', () => {
  const F = win.TalvoDocumentObjectFormattingController;
  assert.deepEqual([400, 0, 'abc', 42.5].map(F.clampSizeMm), [300, 5, 5, 42.5]);
  assert.deepEqual([600, -600, 'x', 12.34].map(F.clampPositionMm), [500, -500, 0, 12.3]);
  assert.deepEqual([[300, 90], [0, -90], [270, 90]].map(([r, d]) => F.rotateBy(r, d)), [30, 270, 0]);
  assert.deepEqual(plain(F.lockedSize({ width: 40, height: 20 }, 'width', 100)), { width: 100, height: 50 });
  assert.deepEqual(plain(F.lockedSize({ width: 40, height: 20 }, 'height', 200)), { width: 300, height: 150 }, 'the ratio holds at the bound');
  assert.deepEqual(plain(F.lockedSize({ width: 40, height: 4 }, 'width', 20)), { width: 50, height: 5 });
});

test('stacking values come from the attribute or the wrap, and a group forms one unit', () => {
  const GC = win.TalvoDocumentObjectGroupController;
  const d = win.document;
  const el = (attrs) => { const n = d.createElement('img'); for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v); return n; };
  assert.deepEqual([el({ 'data-wrap': 'behind' }), el({ 'data-wrap': 'front' }), el({ 'data-wrap': 'left' }), el({ 'data-object-z': '7', 'data-wrap': 'front' })].map(GC.stackingValue), [0, 20, 2, 7]);
  const units = GC.formUnits([
    { groupId: 'g', left: 0, top: 0, right: 10, bottom: 10 }, { groupId: '', left: 50, top: 0, right: 60, bottom: 10 },
    { groupId: 'g', left: 20, top: 5, right: 30, bottom: 40 }
  ]);
  assert.deepEqual(plain(units.map((u) => [u.members.length, u.left, u.top, u.right, u.bottom])), [[2, 0, 0, 30, 40], [1, 50, 0, 60, 10]]);
  // Bring to front among 2, 2, 20: values 1, 2, 3 with the object last.
  const G = win.TalvoGraphics;
  const items = [{ id: 'a', z: 2 }, { id: 'b', z: 2 }, { id: 'c', z: 20 }];
  assert.deepEqual(plain(G.arrangeZ(items, ['a'], 'front').map((i) => [i.id, i.z])), [['b', 1], ['c', 2], ['a', 3]]);
});

test('the selection adds and toggles with Shift, expands a group, and tells its listeners', () => {
  const O = win.TalvoDocumentObjects;
  const d = win.document;
  d.body.innerHTML = `<div class="ribbon-tab" data-contextual="image"></div><div id="stack"><section class="doc-page"><div class="page-content">
    <img class="doc-image" data-doc-object-id="a" data-anchor="page"><img class="doc-image" data-doc-object-id="b" data-anchor="page" data-doc-group-id="g">
    <img class="doc-image" data-doc-object-id="c" data-anchor="page" data-doc-group-id="g"><p>text</p></div></section></div>`;
  const stack = d.getElementById('stack');
  let n = 0;
  const layout = O.createObjectLayout({ document: d, stack, newId: (p) => p + (++n) });
  const ctl = O.createObjectController({ document: d, stack, layout, insertBlocksAtSelection: () => false, relayout: () => {}, commit: () => {}, openMedia: () => null, tr: (k, f) => f });
  ctl.install();
  const heard = [];
  ctl.selection.onChange((primary, list) => heard.push(list.map((e) => e.getAttribute('data-doc-object-id')).join(',')));
  const img = (id) => d.querySelector(`[data-doc-object-id="${id}"]`);
  const click = (id, init) => {
    img(id).dispatchEvent(new win.MouseEvent('pointerdown', Object.assign({ bubbles: true, button: 0 }, init)));
    img(id).dispatchEvent(new win.MouseEvent('click', Object.assign({ bubbles: true, button: 0 }, init)));
  };
  click('a');
  click('b', { shiftKey: true });
  assert.deepEqual(plain(ctl.selection.ids()), ['a', 'b', 'c'], 'a grouped picture brings its group');
  assert.equal(ctl.selection.primaryId(), 'b');
  click('a', { ctrlKey: true });
  assert.deepEqual(plain(ctl.selection.ids()), ['b', 'c'], 'Ctrl-click on a selected picture removes it');
  assert.deepEqual(Array.from(d.querySelectorAll('.doc-object-selected')).map((e) => e.getAttribute('data-doc-object-id')), ['b', 'c']);
  click('c', { shiftKey: true });
  assert.deepEqual(plain(ctl.selection.ids()), [], 'toggling a group member removes the whole group');
  click('a');
  d.querySelector('p').dispatchEvent(new win.MouseEvent('pointerdown', { bubbles: true, button: 0 }));
  assert.deepEqual(plain(ctl.selection.ids()), [], 'a click in the text clears the selection');
  assert.deepEqual(heard, ['a', 'a,b,c', 'b,c', '', 'a', '']);
});

test('the tab fields show the selected objects of their kind, blank where they differ, and a typed value acts on all of that kind', () => {
  const d = win.document;
  d.body.innerHTML = `<input id="shapeWidthInput"><input id="shapeHeightInput"><input id="shapePositionX"><input id="shapePositionY">
    <input id="chartWidthInput"><input id="chartHeightInput"><input id="chartPositionX"><input id="chartPositionY">
    <button data-object-aspect-lock="shape"><span data-lucide="lock-open"></span></button>
    <div class="page-content">
      <span class="doc-shape" data-doc-object-id="s1" data-anchor="page" data-position-x-mm="10" data-position-y-mm="20" style="width:30mm;height:20mm"></span>
      <span class="doc-shape" data-doc-object-id="s2" data-anchor="page" data-position-x-mm="10" data-position-y-mm="45.25" style="width:40mm;height:20mm"></span>
      <span class="doc-shape" data-doc-object-id="s3" data-anchor="character" style="width:12mm;height:8mm"></span>
      <div class="doc-chart" data-doc-object-id="c1" data-anchor="page" style="width:100mm;height:60mm"></div></div>`;
  const byId = (id) => d.querySelector(`[data-doc-object-id="${id}"]`);
  let picked = ['s1', 's2'];
  const selection = { selected: () => picked.map(byId), primary: () => byId(picked[0]) };
  const layout = {
    elementMm: (el, axis) => parseFloat(el.style[axis]), applyObjectLayout() {}, applyObjectTransform() {}, reconcileParagraphWrapFlow() {},
    flowObjectNeedsFullRepagination: () => false, frameFor: () => null
  };
  const fields = win.TalvoDocumentContextControlsController.create({ document: d, selection, layout, hydrateIcons: () => {} });
  const commits = [];
  const format = win.TalvoDocumentObjectFormattingController.create({
    document: d, selection, layout, transform: { clearObjectPositionAlignment() {} }, syncFields: () => fields.sync(),
    commit: (label) => commits.push(label)
  });
  const val = (id) => d.getElementById(id).value;
  const shown = () => ['shapeWidthInput', 'shapeHeightInput', 'shapePositionX', 'shapePositionY', 'chartWidthInput', 'chartPositionX'].map(val);
  fields.sync();
  assert.deepEqual(shown(), ['', '20', '10', '', '', ''], 'two shapes: differing values are blank, the chart fields empty');

  // One commit resizes both; a character-anchored shape keeps its place when X is typed.
  assert.equal(format.setSelectedObjectSize('shape', 'width', 400), true);
  assert.deepEqual(picked.map((id) => byId(id).style.width), ['300mm', '300mm']);
  assert.deepEqual(shown().slice(0, 2), ['300', '20']);
  picked = ['s1', 's3'];
  assert.equal(format.setSelectedObjectPosition('shape', 'x', '12.34'), true);
  assert.deepEqual([byId('s1').getAttribute('data-position-x-mm'), byId('s3').hasAttribute('data-position-x-mm')], ['12.3', false]);
  assert.equal(format.setSelectedObjectPosition('shape', 'x', ''), false, 'an emptied field is no position');
  assert.equal(format.setSelectedObjectSize('chart', 'width', 50), false, 'the chart fields act on charts only');
  assert.deepEqual(commits, ['Object resized', 'Object moved']);

  // The lock: both locked shows the pressed lock; a typed height then keeps each one's ratio (the
  // 300 x 20 mm shape is already at the bound, so it stays).
  assert.equal(format.setSelectedAspectLock('shape'), true);
  const lock = d.querySelector('[data-object-aspect-lock="shape"]');
  assert.deepEqual([lock.getAttribute('aria-pressed'), lock.querySelector('span').getAttribute('data-lucide')], ['true', 'lock']);
  format.setSelectedObjectSize('shape', 'height', 40);
  assert.deepEqual(picked.map((id) => [byId(id).style.width, byId(id).style.height]), [['300mm', '20mm'], ['60mm', '40mm']]);

  // One chart: its own numbers; a field the student has not changed is not "edited".
  picked = ['c1'];
  fields.sync();
  assert.deepEqual(['chartWidthInput', 'chartHeightInput', 'chartPositionX', 'chartPositionY', 'shapeWidthInput'].map(val), ['100', '60', '0', '0', '']);
  const w = d.getElementById('chartWidthInput');
  assert.equal(fields.edited(w), false);
  // A focused field the student has not touched still follows; one being typed in keeps the typing.
  w.focus();
  byId('c1').style.width = '90mm';
  fields.sync();
  assert.equal(w.value, '90');
  w.value = '80';
  assert.equal(fields.edited(w), true);
  byId('c1').style.width = '70mm';
  fields.sync();
  assert.equal(w.value, '80');
  // Typing left behind when a click picks another object is not that object's.
  assert.equal(fields.sameSelection(w), true);
  picked = ['s1'];
  assert.equal(fields.sameSelection(w), false);
  assert.deepEqual(plain(win.TalvoDocumentContextControlsController.common([1, 1])), '1');
});
