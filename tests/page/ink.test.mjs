// Ink: a stroke's box and path in its shape's 0..100 space, and the eraser's segment test.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const w = loadPage(['document-ink-controller.js']);
const INK = w.TalvoDocumentInk;
const MM = 96 / 25.4;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('a stroke becomes a box padded by half its width and a path in that box; a click gives a 3 mm square', () => {
  const line = INK.strokeShape([{ x: 10, y: 20 }, { x: 10, y: 20 }, { x: 110, y: 20 }], 4, MM);
  assert.deepEqual(plain(line.box), { left: 7, top: 17, width: 106, height: 3 * MM });
  assert.equal(line.path, 'M2.83 26.458 L97.17 26.458');
  const dot = INK.strokeShape([{ x: 0, y: 0 }], 20, MM);
  assert.deepEqual([dot.box.left, dot.box.top, dot.box.width >= 3 * MM, dot.box.height >= 3 * MM], [0, 0, true, true]);
  assert.match(dot.path, /^M0 0 L0\.\d+ 0$/);
  assert.deepEqual(plain(INK.pathPoints('M1 2 L3.5 -4')), [{ x: 1, y: 2 }, { x: 3.5, y: -4 }]);
});

test('the eraser marks a stroke it crosses or passes within its radius, and no other', () => {
  const stroke = [{ x: 0, y: 0 }, { x: 100, y: 0 }];
  const cases = [
    // [eraser from, to, hit]
    [{ x: 50, y: -20 }, { x: 50, y: 20 }, true],
    [{ x: 50, y: 5 }, { x: 60, y: 5 }, true],
    [{ x: 50, y: 9 }, { x: 60, y: 9 }, false],
    [{ x: 105, y: 0 }, { x: 120, y: 0 }, true],
    [{ x: 120, y: 0 }, { x: 140, y: 0 }, false]
  ];
  for (const [a, b, hit] of cases) assert.equal(INK.strokeHit(stroke, a, b, 8), hit, JSON.stringify([a, b]));
});
