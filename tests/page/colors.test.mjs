// The colour model: hex parsing, conversions, mixing and the theme colour columns.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const C = loadPage(['talvo-office/talvo-colors.js']).TalvoColors;

test('normalizeHex: trims, expands three digits, lower-cases, falls back', () => {
  const cases = [
    [' #ABC ', undefined, '#aabbcc'], ['ff6600', undefined, '#ff6600'], ['#FF6600', undefined, '#ff6600'],
    ['#12345', undefined, null], ['red', '#000000', '#000000'], ['', 'x', 'x'], [null, undefined, null], ['#ggg', undefined, null],
  ];
  for (const [input, fallback, expected] of cases) assert.equal(C.normalizeHex(input, fallback), expected, String(input));
});

test('rgb and hsv conversions round-trip and wrap or clamp out-of-range values', () => {
  assert.deepEqual({ ...C.hexToRgb('#ff8000') }, { r: 255, g: 128, b: 0 });
  assert.equal(C.hexToRgb('nope'), null);
  assert.equal(C.rgbToHex(300, -4, 127.6), '#ff0080');
  assert.deepEqual({ ...C.rgbToHsv(255, 0, 0) }, { h: 0, s: 100, v: 100 });
  assert.deepEqual({ ...C.hsvToRgb(-120, 100, 100) }, { r: 0, g: 0, b: 255 });
  for (const hex of ['#000000', '#ffffff', '#2563eb', '#7030a0', '#92d050', '#f59e0b']) {
    assert.equal(C.rgbToHex(C.hsvToRgb(C.rgbToHsv(C.hexToRgb(hex)))), hex);
    const hsv = C.hexToHsv01(hex);
    assert.ok(hsv.s >= 0 && hsv.s <= 1 && hsv.v >= 0 && hsv.v <= 1);
    assert.equal(C.hsv01ToHex(hsv.h, hsv.s, hsv.v), hex);
  }
  assert.deepEqual({ ...C.hexToHsv01('oops') }, { ...C.hexToHsv01('#f59e0b') });
});

test('mix clamps t and falls back to the valid colour', () => {
  assert.equal(C.mix('#000000', '#ffffff'), '#808080');
  assert.equal(C.mix('#000000', '#ffffff', 2), '#ffffff');
  assert.equal(C.mix('#000000', '#ffffff', -1), '#000000');
  assert.equal(C.mix('oops', '#123456'), '#123456');
  assert.equal(C.mix('oops', 'worse'), '#000000');
});

test('standard and theme colours', () => {
  assert.equal(C.STANDARD.length, 20);
  assert.equal(C.STANDARD[10], '#ff0000');
  assert.equal(C.DEFAULT_THEME[4], '#f59e0b');
  const cols = C.themeColumns('#2563eb');
  assert.equal(cols.length, 10);
  assert.ok(cols.every((c) => c.length === 6));
  assert.deepEqual([...cols[0]], ['#ffffff', '#f2f2f2', '#d9d9d9', '#bfbfbf', '#a6a6a6', '#7f7f7f']);
  assert.deepEqual([...cols[1]], ['#000000', '#262626', '#404040', '#595959', '#7f7f7f', '#a6a6a6']);
  assert.equal(cols[4][3], '#2563eb');
  assert.equal(cols[4][0], C.mix('#2563eb', '#ffffff', 0.82));
  assert.equal(cols[4][5], C.mix('#2563eb', '#000000', 0.42));
  const fromList = C.themeColumns(['#ffffff', '#000000', '#111111']);
  assert.equal(fromList[2][3], '#111111');
  assert.equal(fromList[9][3], '#5b9bd5');
});
