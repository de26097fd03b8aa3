// Shapes and text boxes without a layout engine: the style read from a shape's attributes with its
// defaults and limits, the gradient stops, the SVG drawn through DOM calls (a hostile picture or
// name stays inert), the Shape Style dialog's fields and the text box's growth rule.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-graphics.js', 'text-wrap-geometry.js', 'document-dtp-core.js',
  'document-shape-format-controller.js', 'document-shape-style-controller.js', 'document-textbox-controller.js']);
const D = win.TalvoDocumentDtpCore;
const OF = win.TalvoDocumentShapeFormatController;
const SS = win.TalvoDocumentShapeStyleController;
const TB = win.TalvoDocumentTextBoxController;
const plain = (v) => JSON.parse(JSON.stringify(v));

function shape(attrs, kind) {
  const d = win.document;
  const el = OF.createShapeElement(d, kind || 'rectangle', { id: 'shape-1' });
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v);
  d.body.replaceChildren(el);
  return el;
}
const drawn = (el) => el.querySelector('svg [data-shape-path]');

test('gradient stops are sorted, capped, pinned to 0 and 100 and kept apart', () => {
  const cases = [
    [[{ color: '#ff0000', offset: 40 }], [['#dbeafe', 0], ['#93c5fd', 100]]],
    [[{ color: '#111111', offset: 0 }, { color: '#222222', offset: 0 }, { color: '#333333', offset: 100 }], [['#111111', 0], ['#222222', 1], ['#333333', 100]]],
    [[{ color: '#333333', offset: 80 }, { color: 'red', offset: 10 }], [['#dbeafe', 0], ['#333333', 100]]],
    [Array.from({ length: 14 }, (_, i) => ({ color: '#000000', offset: i })), null]
  ];
  for (const [stops, want] of cases) {
    const out = D.normalizeGradientStops(stops);
    if (want) assert.deepEqual(plain(out.map((s) => [s.color, s.offset])), want, JSON.stringify(stops));
    else { assert.equal(out.length, 10); assert.equal(out[0].offset, 0); assert.equal(out[9].offset, 100); }
  }
});

test('a shape is drawn from its attributes, with stored values kept and drawn values clamped', () => {
  const cases = [
    [{ 'data-shape-line-width': '30' }, 'rectangle', { tag: 'rect', 'stroke-width': '12' }, { 'data-shape-line-width': '30' }],
    [{ 'data-shape-radius': '80' }, 'rectangle', { rx: '50' }, { 'data-shape-radius': '80' }],
    [{ 'data-shape-radius': '80' }, 'oval', { tag: 'ellipse', rx: '49' }, {}],
    [{ 'data-shape-line-style': 'dashed' }, 'star', { tag: 'polygon', 'stroke-dasharray': '6 4', 'stroke-linecap': 'butt' }, {}],
    [{ 'data-shape-line-style': 'dotted' }, 'heart', { tag: 'path', 'stroke-dasharray': '1 3', 'stroke-linecap': 'round' }, {}],
    [{ 'data-shape-fill-type': 'none' }, 'rectangle', { fill: 'none' }, {}],
    [{ 'data-shape-fill-color1': '#FF0000' }, 'triangle', { fill: '#ff0000' }, { 'data-shape-fill-color1': '#ff0000' }],
    [{ 'data-shape-line-width': '' }, 'rectangle', { 'stroke-width': '0' }, { 'data-shape-line-width': '0' }],
    [{ 'data-shape-outline-color': 'javascript:alert(1)' }, 'rectangle', { stroke: '#2563eb' }, { 'data-shape-outline-color': '#2563eb' }]
  ];
  for (const [attrs, kind, want, stored] of cases) {
    const el = shape(attrs, kind);
    D.renderShapeElement(el);
    const p = drawn(el);
    for (const [k, v] of Object.entries(want)) assert.equal(k === 'tag' ? p.localName : p.getAttribute(k), v, kind + ' ' + JSON.stringify(attrs) + ' ' + k);
    for (const [k, v] of Object.entries(stored)) assert.equal(el.getAttribute(k), v);
    assert.equal(p.getAttribute('vector-effect'), 'non-scaling-stroke');
  }
});

test('linear gradients run as CSS ones do; radial ellipses stretch about their centre', () => {
  const cases = [[0, ['50%', '100%', '50%', '0%']], [90, ['0%', '50%', '100%', '50%']], [180, ['50%', '0%', '50%', '100%']]];
  for (const [angle, want] of cases) {
    const el = shape({ 'data-shape-fill-type': 'gradient', 'data-shape-gradient-angle': String(angle) });
    D.renderShapeElement(el);
    const g = el.querySelector('linearGradient');
    assert.deepEqual(['x1', 'y1', 'x2', 'y2'].map((a) => g.getAttribute(a)), want, 'angle ' + angle);
    assert.equal(g.id, 'doc-shape-gradient-shape-1');
    assert.equal(drawn(el).getAttribute('fill'), 'url(#doc-shape-gradient-shape-1)');
    assert.deepEqual(Array.from(g.children).map((s) => [s.getAttribute('offset'), s.getAttribute('stop-color')]), [['0%', '#dbeafe'], ['100%', '#93c5fd']]);
  }
  const el = shape({ 'data-shape-fill-type': 'gradient', 'data-shape-gradient-type': 'radial', 'data-shape-gradient-shape': 'ellipse',
    'data-shape-gradient-radius-x': '40', 'data-shape-gradient-radius-y': '80', 'data-shape-gradient-center-x': '30' });
  D.renderShapeElement(el);
  const r = el.querySelector('radialGradient');
  assert.deepEqual(['cx', 'cy', 'r', 'gradientUnits'].map((a) => r.getAttribute(a)), ['30', '50', '40', 'userSpaceOnUse']);
  assert.equal(r.getAttribute('gradientTransform'), 'translate(30 50) scale(1 2) translate(-30 -50)');
});

test('a picture fill takes only data:image/ sources; a hostile name or source stays inert', () => {
  const hostile = '"><img src=x onerror="window.__pwned=1">';
  const el = shape({ 'data-shape-fill-type': 'image', 'data-shape-fill-image-src': 'data:image/png;base64,AAAA', 'data-shape-fill-image-name': hostile,
    'data-shape-fill-image-fit': 'stretch', 'data-doc-object-id': 'shape"><script>x</script>' });
  D.renderShapeElement(el);
  const pattern = el.querySelector('pattern');
  assert.equal(pattern.id, 'doc-shape-gradient-shape___script_x__script_-image');
  const image = pattern.querySelector('image');
  assert.equal(image.getAttribute('href'), 'data:image/png;base64,AAAA');
  assert.equal(image.getAttribute('preserveAspectRatio'), 'none');
  assert.equal(el.querySelectorAll('img,script').length, 0);
  assert.equal(el.getAttribute('data-shape-fill-image-name'), hostile);
  for (const src of ['javascript:alert(1)', 'https://example.org/a.png', 'data:text/html,<b>x</b>']) {
    const bad = shape({ 'data-shape-fill-type': 'image', 'data-shape-fill-image-src': src });
    D.renderShapeElement(bad);
    assert.equal(bad.querySelector('pattern,image'), null, src);
    assert.equal(drawn(bad).getAttribute('fill'), 'none');
    assert.equal(bad.getAttribute('data-shape-fill-image-src'), '');
  }
  const markup = D.shapeSvgInner('rectangle', { fillType: 'image', fillImageSrc: 'data:image/png;base64,"onload="x' }, 'g"1');
  assert.doesNotMatch(markup, /"onload="/);
  assert.equal(win.__pwned, undefined);
});

test('ink strokes draw their path only when it holds moves and lines; otherwise a rectangle', () => {
  const ok = shape({ 'data-ink-path': 'M1 2 L30.5 -4', 'data-ink-marker': '1', 'data-shape-outline-color': '#ff0000', 'data-shape-line-width': '20' }, 'freehand');
  D.renderShapeElement(ok);
  assert.deepEqual(['d', 'stroke', 'stroke-opacity', 'fill'].map((a) => drawn(ok).getAttribute(a)), ['M1 2 L30.5 -4', '#ff0000', '0.32', 'none']);
  const bad = shape({ 'data-ink-path': 'M1 2 C3 4 5 6 7 8' }, 'freehand');
  D.renderShapeElement(bad);
  assert.equal(drawn(bad).localName, 'rect');
});

test('effects come from the style attributes as a CSS filter and reflection', () => {
  const el = shape({ 'data-shape-effect-shadow': 'soft', 'data-shape-effect-glow': 'medium', 'data-shape-soft-edges': '10' });
  D.renderShapeElement(el);
  assert.equal(el.style.filter, 'drop-shadow(0px 3px 6px rgba(16,24,40,0.18)) drop-shadow(0px 0px 8px rgba(91,141,239,0.38)) blur(0.8px)');
  const none = shape({});
  D.renderShapeElement(none);
  assert.equal(none.style.filter, '');
});

test('the Shape Style dialog keeps an entered 0, gives defaults for empty fields and applies one step', () => {
  assert.deepEqual([['', 0, 100, 6], ['0', 0, 359, 90], ['abc', 0, 100, 25], ['500', 0, 12, 0], ['-3', 5, 100, 58]].map(([v, lo, hi, f]) => SS.fieldNumber(v, lo, hi, f)), [6, 0, 25, 12, 5]);
  const d = win.document;
  const html = ['<select id="shapeFillType"><option>solid</option><option>gradient</option><option>image</option><option>none</option></select>',
    '<select id="shapeLineStyle"><option>solid</option><option>dashed</option><option>dotted</option></select>',
    '<select id="shapeStylePictureFit"><option>cover</option><option>contain</option><option>stretch</option></select>',
    ...['shapeShadowPresetDialog', 'shapeGlowPresetDialog'].map((id) => '<select id="' + id + '"><option>none</option><option>soft</option><option>medium</option><option>strong</option><option>custom</option></select>'),
    '<select id="shapeReflectionPresetDialog"><option>none</option><option>tight</option><option>half</option><option>full</option><option>custom</option></select>',
    ...SS.NUMBER_FIELDS.map(([id]) => '<input id="' + id + '">'),
    ...['shapeFillColor1Dialog', 'shapeFillColor2Dialog', 'shapeOutlineColorDialog', 'shapeShadowColorDialog', 'shapeGlowColorDialog'].map((id) => '<input id="' + id + '">'),
    '<span id="shapeStylePictureName"></span>'].join('');
  const el = shape({ 'data-shape-effect-shadow': 'fancy' });
  d.body.insertAdjacentHTML('beforeend', '<div id="dlg">' + html + '</div>');
  const commits = [];
  const ctl = SS.create({ document: d, tr: (k, f) => f, selectedShape: () => el, styleOf: D.shapeStyleFromElement, writeStyle: D.writeShapeStyle,
    renderShape: D.renderShapeElement, commit: (l) => commits.push(l), pickPicture: async () => null, showToast: () => {}, graphics: win.TalvoGraphics });
  assert.equal(ctl.open(), true);
  const $ = (id) => d.getElementById(id);
  assert.equal($('shapeShadowPresetDialog').value, 'custom');
  $('shapeShadowPresetDialog').value = 'strong';
  ctl.presetChanged('shapeShadowPresetDialog');
  assert.deepEqual(['shapeShadowDistanceDialog', 'shapeShadowBlurDialog', 'shapeShadowOpacityDialog'].map((id) => $(id).value), ['12', '20', '32']);
  $('shapeShadowAngleDialog').value = '0';
  ctl.detailChanged('shapeShadowAngleDialog');
  assert.equal($('shapeShadowPresetDialog').value, 'custom');
  $('shapeShadowDistanceDialog').value = '';
  $('shapeFillType').value = 'gradient';
  $('shapeFillColor1Dialog').value = '#ff0000';
  $('shapeFillColor2Dialog').value = '#0000ff';
  $('shapeGradientAngle').value = '90';
  $('shapeLineWidthDialog').value = '4';
  assert.equal(ctl.apply(), true);
  assert.deepEqual(commits, ['Shape style changed']);
  const s = D.shapeStyleFromElement(el);
  assert.deepEqual([s.fillType, s.effectShadow, s.shadowAngle, s.shadowDistance, s.lineWidth, s.gradientAngle], ['gradient', 'custom', 0, 6, 4, 90]);
  assert.deepEqual(plain(s.gradientStops), [{ color: '#ff0000', offset: 0 }, { color: '#0000ff', offset: 100 }]);
  assert.equal(el.querySelector('linearGradient').getAttribute('x1'), '0%');
});

test('a text box grows line by line, but a large overflow at once stays clipped (and is marked)', () => {
  const cases = [
    // current mm, extra mm, room mm, force -> new height (0: unchanged)
    [28, 5, 200, false, 34], [28, 9.7, 200, false, 38.7], [28, 9.9, 200, false, 0], [28, 20, 200, true, 49],
    [28, 5, 30, false, 30], [28, 5, 20, false, 0], [3, 4, 200, false, 10]
  ];
  for (const [current, extra, room, force, want] of cases) assert.equal(TB.growth(current, extra, room, force), want, JSON.stringify([current, extra, room, force]));
  const el = TB.markTextBox(shape({}));
  assert.deepEqual(['data-doc-text-box', 'data-text-box-autofit', 'data-shape-fill-color1', 'data-shape-outline-color'].map((a) => el.getAttribute(a)), ['1', 'smart', '#ffffff', '#94a3b8']);
  assert.ok(el.classList.contains('doc-text-box'));
  assert.equal(el.querySelector('.doc-shape-label').innerHTML, '<p><br></p>');
});
