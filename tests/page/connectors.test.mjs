// Connectors: the box from two ends, straight and elbow paths, snapping an end to the nearest side of an
// object, the default exit side, and the drawn element (a hostile id stays inert in the marker's id).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const w = loadPage(['document-connector-controller.js']);
const CN = w.TalvoDocumentConnectorController;
const plain = (v) => JSON.parse(JSON.stringify(v));
const near = (a, b, eps = 1e-6) => Math.abs(a - b) < eps;

test('the box spans the two ends, at least 4 mm each way, centred on a line that is straighter than that', () => {
  const cases = [
    // [start, end, box {x, y, width, height}, ends in percent]
    [{ x: 10, y: 20 }, { x: 50, y: 40 }, { x: 10, y: 20, width: 40, height: 20 }, [0, 0, 100, 100]],
    [{ x: 50, y: 40 }, { x: 10, y: 20 }, { x: 10, y: 20, width: 40, height: 20 }, [100, 100, 0, 0]],
    // vertical: a 4 mm wide box centred on the line
    [{ x: 30, y: 10 }, { x: 30, y: 60 }, { x: 28, y: 10, width: 4, height: 50 }, [50, 0, 50, 100]],
    // horizontal and short
    [{ x: 10, y: 5 }, { x: 12, y: 5 }, { x: 9, y: 3, width: 4, height: 4 }, [25, 50, 75, 50]]
  ];
  for (const [a, b, box, pct] of cases) {
    const got = CN.boxFromPoints(a, b, 4);
    assert.deepEqual([got.x, got.y, got.width, got.height], [box.x, box.y, box.width, box.height], JSON.stringify([a, b]));
    assert.deepEqual([got.startX, got.startY, got.endX, got.endY], pct, JSON.stringify([a, b]));
  }
});

test('straight runs end to end; an elbow goes across-down-across or down-across-down by the longer run', () => {
  assert.equal(CN.pathData('straight', 0, 0, 100, 40), 'M0,0 L100,40');
  assert.equal(CN.pathData('elbow', 0, 0, 100, 40), 'M0,0 L50,0 L50,40 L100,40');
  assert.equal(CN.pathData('elbow', 0, 0, 40, 100), 'M0,0 L0,50 L40,50 L40,100');
  assert.equal(CN.pathData('zigzag', 0, 0, 40, 100), 'M0,0 L40,100', 'an unknown routing reads as straight');
});

test('an end snaps to the nearest side of an object within 5 mm; never to the object the other end holds', () => {
  const rect = { id: 'a', box: { left: 20, top: 10, width: 40, height: 20 }, z: 2 };
  const other = { id: 'b', box: { left: 100, top: 10, width: 30, height: 30 }, z: 2 };
  const draft = { start: null, end: null, fromId: '', toId: '', fromAnchor: null, toAnchor: null };
  // 3 mm left of the left edge, a quarter of the way down
  CN.attachEndpoint(draft, 'start', { x: 17, y: 15 }, [rect, other]);
  assert.deepEqual(plain([draft.fromId, draft.fromAnchor, draft.start]), ['a', { side: 'left', t: 25 }, { x: 20, y: 15 }]);
  // the end over the same shape is not attached to it
  CN.attachEndpoint(draft, 'end', { x: 40, y: 20 }, [rect, other]);
  assert.deepEqual(plain([draft.toId, draft.toAnchor, draft.end]), ['', null, { x: 40, y: 20 }]);
  // Shift (no snapping) leaves it free even over another shape
  CN.attachEndpoint(draft, 'end', { x: 101, y: 20 }, [rect, other], { snap: false });
  assert.equal(draft.toId, '');
  CN.attachEndpoint(draft, 'end', { x: 112, y: 43 }, [rect, other]);
  assert.deepEqual(plain([draft.toId, draft.toAnchor, draft.end]), ['b', { side: 'bottom', t: 40 }, { x: 112, y: 40 }]);
  // too far away: free
  CN.attachEndpoint(draft, 'end', { x: 112, y: 60 }, [rect, other]);
  assert.equal(draft.toId, '');
});

test('the target holding the point wins over a nearer edge of another; then the higher one', () => {
  const low = { id: 'low', box: { left: 0, top: 0, width: 50, height: 50 }, z: 1 };
  const high = { id: 'high', box: { left: 40, top: 0, width: 50, height: 50 }, z: 5 };
  const beside = { id: 'beside', box: { left: 52, top: 0, width: 10, height: 10 }, z: 9 };
  assert.equal(CN.snapTargetAtPoint({ x: 45, y: 10 }, [low, high], 5, 1).id, 'high');
  assert.equal(CN.snapTargetAtPoint({ x: 10, y: 10 }, [low, high], 5, 1).id, 'low');
  assert.equal(CN.snapTargetAtPoint({ x: 49, y: 5 }, [low, beside], 5, 1).id, 'low');
});

test('an attached end without a stored side leaves its box toward the other object', () => {
  const box = { left: 0, top: 0, width: 40, height: 20 };
  assert.deepEqual(plain(CN.defaultAnchor(box, { x: 100, y: 10 })), { side: 'right', t: 50 });
  assert.deepEqual(plain(CN.defaultAnchor(box, { x: -100, y: 10 })), { side: 'left', t: 50 });
  assert.deepEqual(plain(CN.defaultAnchor(box, { x: 20, y: 200 })), { side: 'bottom', t: 50 });
  const p = CN.anchorPoint(box, { side: 'top', t: 25 });
  assert.ok(near(p.x, 10) && near(p.y, 0));
  assert.equal(CN.parseAnchor('{"side":"middle"}'), null);
  assert.equal(CN.parseAnchor('not json'), null);
  assert.deepEqual(plain(CN.parseAnchor('{"side":"left","t":140}')), { side: 'left', t: 100 });
});

test('the drawn connector: one path with its arrowhead, dashes by style, and an id made safe for the marker', () => {
  const doc = w.document;
  const el = doc.createElement('div');
  el.className = 'doc-connector';
  el.setAttribute('data-doc-object-id', 'connector-1"><img src=x onerror=alert(1)>');
  el.setAttribute('data-connector-routing', 'elbow');
  el.setAttribute('data-connector-start-x', '0');
  el.setAttribute('data-connector-start-y', '0');
  el.setAttribute('data-connector-end-x', '100');
  el.setAttribute('data-connector-end-y', '40');
  el.setAttribute('data-line-style', 'dashed');
  el.setAttribute('data-shape-outline-color', '#ff0000');
  CN.render(el);
  const path = el.querySelector('.doc-connector-path');
  const marker = el.querySelector('marker');
  assert.equal(path.getAttribute('d'), 'M0,0 L50,0 L50,40 L100,40');
  assert.equal(path.getAttribute('stroke'), '#ff0000', 'an older outline colour is read');
  assert.equal(path.getAttribute('stroke-dasharray'), '8 5');
  assert.match(marker.id, /^doc-connector-arrow-[A-Za-z0-9_-]+$/);
  assert.equal(path.getAttribute('marker-end'), 'url(#' + marker.id + ')');
  assert.equal(el.querySelectorAll('img').length, 0);
  const rec = CN.read(el);
  assert.deepEqual(plain([rec.type, rec.content.routing, rec.style.lineStyle, rec.style.endMarker]), ['connector', 'elbow', 'dashed', 'arrow']);
});
