// Picture crop without a layout engine: the four crop values with their limits, an edge dragged by
// the pointer, and crop mode's overlay, Reset, Escape (exact restore) and Done (one commit).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-image-crop-controller.js']);
const C = win.TalvoDocumentImageCropController;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('crop values are read with their limits', () => {
  const img = win.document.createElement('img');
  img.setAttribute('data-crop-top', '95');
  img.setAttribute('data-crop-left', 'abc');
  img.setAttribute('data-crop-right', '-4');
  img.setAttribute('data-crop-bottom', '12.5');
  assert.deepEqual(plain(C.values(img)), { top: 90, right: 0, bottom: 12.5, left: 0 });
});

test('an edge follows the pointer and never passes the opposite one', () => {
  const zero = { top: 0, right: 0, bottom: 0, left: 0 };
  const cases = [
    [zero, 'left', 50, 0, { left: 25 }],
    [zero, 'right', -50, 0, { right: 25 }],
    [zero, 'top', 0, 30, { top: 30 }],
    [zero, 'bottom', 0, -150, { bottom: 90 }],
    [{ ...zero, right: 60 }, 'left', 150, 0, { left: 35, right: 60 }],
    [{ ...zero, left: 10 }, 'left', -100, 0, { left: 0 }]
  ];
  for (const [start, edge, dx, dy, want] of cases) {
    const out = C.dragEdge(start, edge, dx, dy, 200, 100);
    assert.deepEqual(plain(out), { ...start, ...want }, JSON.stringify([start, edge, dx, dy]));
  }
});

test('crop mode: the overlay, Reset, Escape restoring exactly and Done committing once', () => {
  const d = win.document;
  d.body.innerHTML = '<div id="c" style="position:relative"><img id="i" data-doc-object-id="image-1" data-crop-top="10" style="width: 50mm"></div>';
  const img = d.getElementById('i');
  const commits = [];
  const ctl = C.create({ document: d, zoom: () => 1, tr: (k, f) => f, present: () => {}, commit: () => commits.push('Image cropped') });
  assert.equal(ctl.begin(img), true);
  const overlay = d.querySelector('.doc-image-crop-overlay');
  assert.equal(overlay.getAttribute('data-doc-crop-object'), 'image-1');
  assert.equal(overlay.querySelectorAll('.doc-crop-edge-handle').length, 4);
  assert.equal(overlay.querySelector('.doc-image-crop-frame').style.top, '10%');
  assert.deepEqual(Array.from(overlay.querySelectorAll('.doc-image-crop-toolbar button')).map((b) => b.textContent), ['Reset', 'Done']);
  ctl.reset();
  assert.equal(img.hasAttribute('data-crop-top'), false);
  d.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.equal(img.getAttribute('data-crop-top'), '10');
  assert.equal(img.getAttribute('style'), 'width: 50mm');
  assert.equal(d.querySelector('.doc-image-crop-overlay'), null);
  assert.deepEqual(commits, []);
  ctl.begin(img);
  ctl.reset();
  assert.equal(ctl.finish(true), true);
  assert.deepEqual(commits, ['Image cropped']);
  assert.equal(ctl.active(), null);
});
