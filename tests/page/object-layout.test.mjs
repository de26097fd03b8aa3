// Object markup and layout without a layout engine: the layout record, wrap distances and the
// paragraph-wrap CSS, the inline style of each anchor and wrap mode, the structural moves of
// anchor and wrap changes, normalisation on load, and the page wrap exclusion proxies.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-graphics.js', 'text-wrap-geometry.js', 'document-dtp-core.js',
  'dtp-text-flow.js', 'document-pagination.js', 'document-incremental-model.js', 'document-pagination-state-controller.js',
  'document-reflow-controller.js', 'document-objects.js', 'document-object-transform.js']);
const O = win.TalvoDocumentObjects;
const D = win.TalvoDocumentDtpCore;
const plain = (v) => JSON.parse(JSON.stringify(v));
let counter = 0;

function page(bodyHtml) {
  const d = win.document;
  d.body.innerHTML = '<div id="stack"><section class="doc-page" data-section-id="s1"><div class="page-content">' + bodyHtml + '</div></section></div>';
  const stack = d.getElementById('stack');
  const layout = O.createObjectLayout({
    document: d, stack, newId: (p) => p + '-' + (++counter),
    ensureBlockId: (el) => { if (!el.getAttribute('data-doc-block-id')) el.setAttribute('data-doc-block-id', 'b-' + (++counter)); return el.getAttribute('data-doc-block-id'); }
  });
  return { d, stack, content: stack.querySelector('.page-content'), layout };
}

test('the layout record reads every attribute with its default', () => {
  const cases = [
    [{}, 'shape', { anchor: 'paragraph', wrap: 'inline', position: { x: 0, y: 0 }, rotation: 0, aspectLocked: false, zIndex: 2 }],
    [{}, 'image', { anchor: 'paragraph', wrap: 'inline', position: { x: 0, y: 0 }, rotation: 0, aspectLocked: true, zIndex: 2 }],
    [{ anchor: 'floating', wrap: 'square' }, 'image', { anchor: 'paragraph', wrap: 'inline' }],
    [{ anchor: 'character', wrap: 'left' }, 'image', { anchor: 'character', wrap: 'inline' }],
    [{ anchor: 'page', wrap: 'inline' }, 'image', { anchor: 'page', wrap: 'inline' }],
    [{ anchor: 'page', wrap: 'behind', objectZ: 'x' }, 'shape', { zIndex: 0 }],
    [{ wrap: 'front' }, 'shape', { zIndex: 20 }],
    [{ wrap: 'front', objectZ: '5' }, 'shape', { zIndex: 5 }],
    [{ positionXMm: '12.5', positionYMm: 'NaN', rotation: 'abc' }, 'chart', { position: { x: 12.5, y: 0 }, rotation: 0 }],
    [{ aspectLock: '0' }, 'image', { aspectLocked: false }],
    [{ lockAspect: '1', aspectLock: '0' }, 'shape', { aspectLocked: true }]
  ];
  for (const [dataset, kind, expect] of cases) {
    const got = plain(O.normalizeDataset(dataset, kind));
    for (const [k, v] of Object.entries(expect)) assert.deepEqual(got[k], v, JSON.stringify(dataset) + ' ' + k);
  }
  assert.deepEqual(plain(O.clampPosition({ x: -4, y: 300 }, { width: 50, height: 20 }, { width: 160, height: 250 })), { x: 0, y: 230 });
  assert.deepEqual(plain(O.clampPosition({ x: 10, y: 10 }, { width: 500, height: 20 }, { width: 160, height: 250 })), { x: 0, y: 10 });
  assert.equal(O.groupBounds([{ left: NaN, top: 0, width: 1, height: 1 }]), null);
  assert.deepEqual(plain(O.groupBounds([{ left: 0, top: 0, width: 10, height: 10 }, { left: 20, top: 5, width: 10, height: 10 }])),
    { left: 0, top: 0, right: 30, bottom: 15, width: 30, height: 15, cx: 15, cy: 7.5 });
  const kinds = [['<table></table>', 'table'], ['<div class="table-of-contents"></div>', 'toc'], ['<img>', 'image'], ['<span class="doc-shape"></span>', 'shape'],
    ['<span class="doc-chart"></span>', 'chart'], ['<span class="doc-formula"></span>', 'formula'], ['<span class="doc-connector"></span>', 'connector'],
    ['<span data-doc-object-id="x"></span>', 'object'], ['<p></p>', '']];
  for (const [html, kind] of kinds) {
    const holder = win.document.createElement('div');
    holder.innerHTML = html;
    assert.equal(O.objectKind(holder.firstElementChild), kind, html);
  }
});

test('wrap distances and paragraph wrap margins, exclusions and shape margins', () => {
  const el = (attrs, tag = 'img') => {
    const e = win.document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    return e;
  };
  const dist = [
    ['left', {}, { top: 0, right: 5, bottom: 3, left: 0 }], ['tight-right', {}, { top: 0, right: 0, bottom: 3, left: 5 }],
    ['top-bottom', {}, { top: 0, right: 0, bottom: 0, left: 0 }], ['left', { 'data-wrap-right': '70', 'data-wrap-top': '-2', 'data-wrap-left': 'x' }, { top: 0, right: 50, bottom: 3, left: 0 }]
  ];
  for (const [mode, attrs, out] of dist) assert.deepEqual(plain(D.wrapDistances(el(attrs), mode)), out, mode + JSON.stringify(attrs));
  const style = (mode, pos, attrs = {}, tag = 'img', cls) => {
    const e = el(attrs, tag);
    if (cls) e.className = cls;
    D.applyParagraphWrap(e, mode, pos);
    const s = e.style;
    return [s.float, s.marginTop, s.marginRight, s.marginBottom, s.marginLeft, s.getPropertyValue('shape-outside'), s.getPropertyValue('shape-margin')].join(' ').trim();
  };
  const cases = [
    ['left', { x: 0, y: 0 }, {}, 'left 0mm 5mm 3mm 0mm'],
    ['left', { x: 4, y: 2 }, {}, 'left 2mm 5mm 3mm 4mm'],
    ['right', { x: 0, y: 0 }, {}, 'right 0mm 0mm 3mm 5mm'],
    ['right', { x: -3, y: 0 }, {}, 'right 0mm 3mm 3mm 5mm'],
    ['top-bottom', { x: 0, y: 0 }, {}, 'none 0mm auto 0mm auto'],
    ['top-bottom', { x: 12, y: 0 }, {}, 'none 0mm 0mm 0mm 12mm'],
    ['tight-left', { x: 0, y: 0 }, {}, 'left 0mm 5mm 3mm 0mm polygon(0.00% 0.00%, 100.00% 0.00%, 100.00% 100.00%, 0.00% 100.00%) border-box 5mm'],
    // The exclusion carries the float's top and left margins (this web view measures it from the margin box).
    ['tight-left', { x: 2.5, y: 4 }, {}, 'left 4mm 5mm 3mm 2.5mm polygon(calc(2.5mm + 0.00%) calc(4mm + 0.00%), calc(2.5mm + 100.00%) calc(4mm + 0.00%), calc(2.5mm + 100.00%) calc(4mm + 100.00%), calc(2.5mm + 0.00%) calc(4mm + 100.00%)) border-box 5mm'],
    ['through-left', { x: 0, y: 0 }, { 'data-wrap-right': '0', 'data-wrap-bottom': '0' }, 'left 0mm 0mm 0mm 0mm polygon(0.00% 0.00%, 100.00% 0.00%, 100.00% 100.00%, 0.00% 100.00%) border-box 0.5mm'],
    ['tight-right', { x: 0, y: 0 }, { 'data-wrap-left': '1', 'data-wrap-bottom': '0' }, 'right 0mm 0mm 0mm 1mm polygon(calc(1mm + 0.00%) 0.00%, calc(1mm + 100.00%) 0.00%, calc(1mm + 100.00%) 100.00%, calc(1mm + 0.00%) 100.00%) border-box 2mm']
  ];
  for (const [mode, pos, attrs, out] of cases) assert.equal(style(mode, pos, attrs), out, mode + JSON.stringify(pos) + JSON.stringify(attrs));
  // A tight oval shape follows its contour; a chart gets no exclusion shape.
  assert.match(style('tight-left', { x: 0, y: 0 }, { 'data-shape-kind': 'oval' }, 'span', 'doc-shape'), /^left .* polygon\(50\.00% 0\.00%, .* border-box 5mm$/);
  // Moved down by 7 mm beside its paragraph, the oval's outline moves with it; square wrap has none.
  assert.match(style('tight-right', { x: -3, y: 7 }, { 'data-shape-kind': 'oval' }, 'span', 'doc-shape'), /^right 7mm 3mm 3mm 5mm polygon\(calc\(5mm \+ 50\.00%\) calc\(7mm \+ 0\.00%\), (calc\(5mm \+ [\d.]+%\) calc\(7mm \+ [\d.]+%\), ){46}calc\(5mm \+ [\d.]+%\) calc\(7mm \+ [\d.]+%\)\) border-box 5mm$/);
  assert.equal(style('right', { x: 0, y: 7 }, { 'data-shape-kind': 'oval' }, 'span', 'doc-shape'), 'right 7mm 0mm 3mm 5mm');
  assert.equal(style('tight-left', { x: 0, y: 0 }, {}, 'span', 'doc-chart'), 'left 0mm 5mm 3mm 0mm');
  const t = el({}, 'img');
  D.applyParagraphWrap(t, 'top-bottom', { x: 0, y: 0 });
  assert.deepEqual([t.style.clear, t.style.display], ['both', 'block']);
  assert.deepEqual([D.wrapSide('through-right'), D.wrapFamily('through-right'), D.mirroredMode('tight-left'), D.mirroredMode('right'), D.normalizeWrapMode('square')], ['right', 'through', 'tight-right', 'left', 'inline']);
});

test('applyObjectLayout: the inline style and classes of each anchor and wrap mode', () => {
  const cases = [
    ['character', 'left', { 'data-wrap': 'inline', display: 'inline-block', 'vertical-align': 'middle', margin: '1mm', cls: 'doc-anchor-character' }],
    ['page', 'inline', { 'data-wrap': 'inline', position: 'absolute', left: '12mm', top: '30mm', 'z-index': '2', margin: '0px', cls: 'doc-anchor-page' }],
    ['page', 'behind', { position: 'absolute', 'z-index': '-1', cls: 'doc-anchor-page doc-wrap-behind' }],
    ['page', 'front', { position: 'absolute', 'z-index': '20', cls: 'doc-anchor-page doc-wrap-front' }],
    ['paragraph', 'left', { float: 'left', position: 'relative', 'margin-top': '30mm', 'margin-left': '12mm', cls: 'doc-anchor-paragraph' }],
    ['paragraph', 'inline', { float: 'none', position: 'relative', left: '12mm', top: '30mm' }],
    ['paragraph', 'front', { position: 'relative', 'z-index': '20', cls: 'doc-anchor-paragraph doc-wrap-front' }],
    ['floating', 'square', { 'data-anchor': 'paragraph', 'data-wrap': 'inline' }]
  ];
  for (const [anchor, wrap, expect] of cases) {
    const { content, layout } = page('<p data-doc-block-id="p1">text <img data-anchor="' + anchor + '" data-wrap="' + wrap + '" data-position-x-mm="12" data-position-y-mm="30"></p>');
    const img = content.querySelector('img');
    layout.applyObjectLayout(img);
    for (const [k, v] of Object.entries(expect)) {
      if (k === 'cls') assert.deepEqual(Array.from(img.classList).filter((c) => /^doc-(anchor|wrap)/.test(c)).join(' '), v, anchor + wrap);
      else if (k.startsWith('data-')) assert.equal(img.getAttribute(k), v, anchor + wrap + k);
      else assert.equal(img.style.getPropertyValue(k), v, anchor + wrap + ' ' + k);
    }
  }
});

test('anchor and wrap changes make their structural moves', () => {
  // A side wrap lifts the picture out of its paragraph to stand just before it.
  let p = page('<p data-doc-block-id="p1">one</p><p data-doc-block-id="p2">two <img data-anchor="character" data-wrap="inline"></p>');
  let img = p.content.querySelector('img');
  p.layout.setObjectWrap(img, 'left');
  assert.equal(img.parentElement, p.content);
  assert.equal(img.nextElementSibling.getAttribute('data-doc-block-id'), 'p2');
  assert.deepEqual([img.getAttribute('data-anchor'), img.getAttribute('data-wrap'), img.getAttribute('data-anchor-block-id')], ['paragraph', 'left', 'p2']);
  // Back to inline: it returns to the start of its anchor paragraph.
  p.layout.setObjectWrap(img, 'inline');
  assert.equal(img.parentElement.getAttribute('data-doc-block-id'), 'p2');
  assert.equal(img.parentElement.firstChild, img);
  assert.equal(img.getAttribute('data-anchor'), 'character');
  // To the page: a direct child of the content with its page index and section.
  p.layout.setObjectAnchor(img, 'page');
  assert.equal(img.parentElement, p.content);
  assert.equal(p.content.lastElementChild, img);
  assert.deepEqual([img.getAttribute('data-anchor-page-index'), img.getAttribute('data-anchor-section-id'), img.style.position], ['0', 's1', 'absolute']);
  // Front and behind make it page-anchored, keeping the mode.
  p = page('<p data-doc-block-id="p1">one <img data-anchor="character"></p>');
  img = p.content.querySelector('img');
  p.layout.setObjectWrap(img, 'behind');
  assert.deepEqual([img.getAttribute('data-anchor'), img.getAttribute('data-wrap'), img.parentElement === p.content], ['page', 'behind', true]);
  // A page-anchored picture without an anchor block goes inline into the paragraph after it,
  // and into a new paragraph when none follows.
  p = page('<img data-anchor="page" data-wrap="left"><p data-doc-block-id="p9">after</p>');
  img = p.content.querySelector('img');
  p.layout.setObjectWrap(img, 'inline');
  assert.equal(img.parentElement.getAttribute('data-doc-block-id'), 'p9');
  p = page('<p data-doc-block-id="p1">only</p><img data-anchor="page" data-wrap="left">');
  img = p.content.querySelector('img');
  p.layout.setObjectAnchor(img, 'character');
  assert.equal(img.parentElement.tagName, 'P');
  assert.equal(img.parentElement.previousElementSibling.getAttribute('data-doc-block-id'), 'p1');
  assert.equal(img.nextSibling.tagName, 'BR');
});

test('normalisation on load: ids unique, defaults, clamped page index', () => {
  const p = page('<p>in <img src="data:image/png;base64,AA==" data-doc-object-id="dup"></p>' +
    '<img data-doc-object-id="dup" data-anchor-page-index="7"><span class="doc-shape" data-doc-object-id="s1"></span>' +
    '<span class="doc-connector" data-anchor="paragraph" data-wrap="left"></span><span class="doc-chart"></span>');
  p.layout.normalizeDocumentObjects(p.stack);
  const [a, b] = p.content.querySelectorAll('img');
  assert.equal(a.getAttribute('data-doc-object-id'), 'dup');
  assert.match(b.getAttribute('data-doc-object-id'), /^image-\d+$/);
  assert.deepEqual([a.getAttribute('data-anchor'), a.getAttribute('data-wrap'), b.getAttribute('data-anchor'), b.getAttribute('data-wrap')], ['character', 'inline', 'page', 'left']);
  assert.equal(b.getAttribute('data-anchor-page-index'), '0');
  assert.deepEqual([a.getAttribute('data-border-color'), a.getAttribute('data-border-width'), a.getAttribute('data-opacity')], ['#cfd8d3', '0', '100']);
  assert.ok(a.classList.contains('doc-image'));
  const shape = p.content.querySelector('.doc-shape');
  assert.deepEqual([shape.getAttribute('data-anchor'), shape.getAttribute('data-wrap'), shape.style.transform], ['page', 'left', 'rotate(0deg) scale(1, 1)']);
  const conn = p.content.querySelector('.doc-connector');
  assert.deepEqual([conn.getAttribute('data-anchor'), conn.getAttribute('data-wrap')], ['page', 'front']);
  const chart = p.content.querySelector('.doc-chart');
  assert.deepEqual([chart.getAttribute('data-anchor'), chart.getAttribute('data-wrap')], ['paragraph', 'inline']);
});

test('positions relative to the page and aligned positions', () => {
  const T = win.TalvoDocumentObjectTransform;
  const frame = { pageWidthMm: 210, pageHeightMm: 297, contentLeftMm: 25, contentTopMm: 20, widthMm: 50, heightMm: 40 };
  const el = (attrs) => { const e = win.document.createElement('img'); for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v); return e; };
  const cases = [
    [{ 'data-position-x-mm': '10', 'data-position-y-mm': '5' }, { x: 10, y: 5 }],
    [{ 'data-position-x-mm': '10', 'data-position-relative-h': 'page' }, { x: -15, y: 0 }],
    [{ 'data-position-relative-h': 'page', 'data-position-align-h': 'center' }, { x: 55, y: 0 }],
    [{ 'data-position-relative-h': 'page', 'data-position-align-h': 'right', 'data-position-relative-v': 'page', 'data-position-align-v': 'bottom' }, { x: 135, y: 237 }],
    [{ 'data-position-align-h': 'right', 'data-position-x-mm': '3' }, { x: 3, y: 0 }]
  ];
  for (const [attrs, out] of cases) assert.deepEqual(plain(T.pageRelativeCssPosition(el(attrs), null, frame)), out, JSON.stringify(attrs));
  const e = el({ 'data-position-relative-h': 'page', 'data-position-align-h': 'center' });
  assert.equal(T.clearObjectPositionAlignment(e, frame), true);
  assert.deepEqual([e.getAttribute('data-position-x-mm'), e.hasAttribute('data-position-align-h')], ['80', false]);
  const f = el({ 'data-rotation': '30', 'data-flip-x': '1' });
  T.applyObjectTransform(f);
  assert.equal(f.style.transform, 'rotate(30deg) scale(-1, 1)');
  const sizes = [
    [{ width: 96, height: 96 }, null, { width: 25.4, height: 25.4 }],
    [{ width: 0, height: 0 }, null, { width: 80, height: null }],
    [{ width: 2000, height: 1000 }, { page: { widthMm: 210, heightMm: 297, margins: { left: 25, right: 25, top: 25, bottom: 25 } } }, { width: 160, height: 80 }],
    [{ width: 2, height: 2 }, null, { width: 5, height: 5 }]
  ];
  for (const [size, section, out] of sizes) {
    const got = O.fittedImageSizeMm(size, section);
    assert.ok(Math.abs(got.width - out.width) < 0.01 && (out.height === null ? got.height === null : Math.abs(got.height - out.height) < 0.01), JSON.stringify([size, got]));
  }
});

test('page wrap exclusions: side, congestion, polygon and signature', () => {
  const R = win.TalvoDocumentReflowController;
  const p = page('<p>text</p>');
  const content = p.content;
  const rects = new Map();
  const rectOf = (x, y, w, h) => ({ left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, x, y });
  content.getBoundingClientRect = () => rectOf(0, 0, 600, 900);
  Object.defineProperty(content, 'clientWidth', { value: 600 });
  const add = (id, x, y, w, h, attrs = {}) => {
    const img = win.document.createElement('img');
    img.setAttribute('data-doc-object-id', id);
    img.setAttribute('data-anchor', 'page');
    img.setAttribute('data-wrap', 'left');
    for (const [k, v] of Object.entries(attrs)) img.setAttribute(k, v);
    img.style.width = w + 'px';
    img.getBoundingClientRect = () => rects.get(id);
    rects.set(id, rectOf(x, y, w, h));
    content.appendChild(img);
    return img;
  };
  const ctl = R.createReflowController({ stack: p.stack, getModel() {}, setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows() {}, ensurePage() {}, applyObjectLayout() {} });
  // jsdom drops shape-outside, so the values set on a style are recorded on the side.
  const shapes = new WeakMap();
  const setProperty = win.CSSStyleDeclaration.prototype.setProperty;
  win.CSSStyleDeclaration.prototype.setProperty = function (name, value) {
    if (name === 'shape-outside') shapes.set(this, value);
    return setProperty.apply(this, arguments);
  };
  const proxies = () => Array.from(content.querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]')).map((s) => s.style.float + ' ' + shapes.get(s.style));
  // 40 px free on the left, 100 on the right: the exclusion is on the left and the text runs right.
  const a = add('a', 40, 100, 460, 200);
  assert.equal(ctl.syncPageWrapExclusions(content), true);
  assert.deepEqual(proxies(), ['left polygon(0px 0px, 0px 100px, 0px 100px, 500px 100px, 500px 300px, 0px 300px)']);
  assert.equal(ctl.syncPageWrapExclusions(content), false);  // same layout: no rebuild
  a.setAttribute('data-wrap-bottom', '3');
  assert.equal(ctl.syncPageWrapExclusions(content), true);
  assert.match(proxies()[0], /500px 311\.3px, 0px 311\.3px\)$/);  // 3 mm further down
  // Two objects facing each other with too little lane: one full-width band.
  a.removeAttribute('data-wrap-bottom');
  rects.set('a', rectOf(0, 100, 280, 100));
  add('b', 320, 150, 280, 100);
  ctl.syncPageWrapExclusions(content);
  assert.deepEqual(proxies(), ['left polygon(0px 0px, 0px 100px, 0px 100px, 600px 100px, 600px 250px, 0px 250px)']);
  assert.match(content.getAttribute('data-talvo-wrap-exclusion-signature'), /congested-top-bottom\|$/);
  // In front, behind or inline: no proxy; the last wrap object gone: proxies removed.
  for (const img of content.querySelectorAll('img')) img.setAttribute('data-wrap', 'front');
  assert.equal(ctl.syncPageWrapExclusions(content), false);
  assert.deepEqual(proxies(), []);
  assert.equal(content.hasAttribute('data-talvo-wrap-exclusion-signature'), false);
  win.CSSStyleDeclaration.prototype.setProperty = setProperty;
});
