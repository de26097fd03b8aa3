// TalvoColors: the colour model shared by the UI kit and the editor: hex parsing, RGB and HSV
// conversions, mixing and the theme colour columns. Pure functions; an invalid colour is never
// passed on as if it were valid (callers get the fallback instead).
(function () {
  'use strict';
  const VERSION = '1.8.0';

  const STANDARD = Object.freeze([
    '#000000', '#ffffff', '#d9d9d9', '#bfbfbf', '#a6a6a6', '#808080', '#595959', '#404040', '#262626', '#0d0d0d',
    '#ff0000', '#c00000', '#7030a0', '#ff6600', '#ffff00', '#92d050', '#00b050', '#00b0f0', '#0070c0', '#002060',
  ]);
  // Slot 5 (index 4) is the accent colour.
  const DEFAULT_THEME = Object.freeze([
    '#ffffff', '#000000', '#7f7f7f', '#d9e2f3', '#f59e0b', '#4472c4', '#70ad47', '#ffc000', '#ed7d31', '#5b9bd5',
  ]);
  const WHITE_COLUMN = Object.freeze(['#ffffff', '#f2f2f2', '#d9d9d9', '#bfbfbf', '#a6a6a6', '#7f7f7f']);
  const BLACK_COLUMN = Object.freeze(['#000000', '#262626', '#404040', '#595959', '#7f7f7f', '#a6a6a6']);

  const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));

  function normalizeHex(value, fallback = null) {
    if (typeof value !== 'string') return fallback;
    let text = value.trim();
    if (text.startsWith('#')) text = text.slice(1);
    if (/^[0-9a-f]{3}$/i.test(text)) text = text.split('').map((c) => c + c).join('');
    if (!/^[0-9a-f]{6}$/i.test(text)) return fallback;
    return '#' + text.toLowerCase();
  }

  function hexToRgb(value) {
    const hex = normalizeHex(value);
    if (!hex) return null;
    return { r: parseInt(hex.slice(1, 3), 16), g: parseInt(hex.slice(3, 5), 16), b: parseInt(hex.slice(5, 7), 16) };
  }

  function rgbToHex(r, g, b) {
    if (r && typeof r === 'object') ({ r, g, b } = r);
    const part = (v) => clamp(Math.round(Number(v) || 0), 0, 255).toString(16).padStart(2, '0');
    return '#' + part(r) + part(g) + part(b);
  }

  // Hue 0..360, saturation and value 0..100.
  function rgbToHsv(r, g, b) {
    if (r && typeof r === 'object') ({ r, g, b } = r);
    const rn = clamp(Number(r) || 0, 0, 255) / 255;
    const gn = clamp(Number(g) || 0, 0, 255) / 255;
    const bn = clamp(Number(b) || 0, 0, 255) / 255;
    const max = Math.max(rn, gn, bn);
    const min = Math.min(rn, gn, bn);
    const d = max - min;
    let h = 0;
    if (d > 0) {
      if (max === rn) h = ((gn - bn) / d) % 6;
      else if (max === gn) h = (bn - rn) / d + 2;
      else h = (rn - gn) / d + 4;
      h *= 60;
      if (h < 0) h += 360;
    }
    return { h, s: max === 0 ? 0 : (d / max) * 100, v: max * 100 };
  }

  function hsvToRgb(h, s, v) {
    if (h && typeof h === 'object') ({ h, s, v } = h);
    let hue = (Number(h) || 0) % 360;
    if (hue < 0) hue += 360;
    const sat = clamp(Number(s) || 0, 0, 100) / 100;
    const val = clamp(Number(v) || 0, 0, 100) / 100;
    const c = val * sat;
    const x = c * (1 - Math.abs(((hue / 60) % 2) - 1));
    const m = val - c;
    const [r1, g1, b1] = hue < 60 ? [c, x, 0] : hue < 120 ? [x, c, 0] : hue < 180 ? [0, c, x]
      : hue < 240 ? [0, x, c] : hue < 300 ? [x, 0, c] : [c, 0, x];
    return { r: Math.round((r1 + m) * 255), g: Math.round((g1 + m) * 255), b: Math.round((b1 + m) * 255) };
  }

  // The same with saturation and value 0..1.
  function hexToHsv01(value, fallback = '#f59e0b') {
    const rgb = hexToRgb(value) || hexToRgb(fallback) || { r: 0, g: 0, b: 0 };
    const hsv = rgbToHsv(rgb);
    return { h: hsv.h, s: hsv.s / 100, v: hsv.v / 100 };
  }

  function hsv01ToHex(h, s, v) {
    if (h && typeof h === 'object') ({ h, s, v } = h);
    return rgbToHex(hsvToRgb(h, (Number(s) || 0) * 100, (Number(v) || 0) * 100));
  }

  function mix(a, b, t = 0.5) {
    const ca = hexToRgb(a);
    const cb = hexToRgb(b);
    if (!ca || !cb) return normalizeHex(a) || normalizeHex(b) || '#000000';
    const k = clamp(Number.isFinite(Number(t)) ? Number(t) : 0.5, 0, 1);
    return rgbToHex(ca.r + (cb.r - ca.r) * k, ca.g + (cb.g - ca.g) * k, ca.b + (cb.b - ca.b) * k);
  }

  // Ten columns of six shades: white, black, then each base tinted and shaded.
  function themeColumns(accentOrBases) {
    let bases;
    if (Array.isArray(accentOrBases)) {
      bases = DEFAULT_THEME.map((fallback, i) => normalizeHex(accentOrBases[i], null) || fallback);
    } else {
      bases = DEFAULT_THEME.slice();
      const accent = normalizeHex(accentOrBases, null);
      if (accent) bases[4] = accent;
    }
    return bases.map((base, i) => {
      if (i === 0) return WHITE_COLUMN.slice();
      if (i === 1) return BLACK_COLUMN.slice();
      return [mix(base, '#ffffff', 0.82), mix(base, '#ffffff', 0.62), mix(base, '#ffffff', 0.38), base,
        mix(base, '#000000', 0.22), mix(base, '#000000', 0.42)];
    });
  }

  window.TalvoColors = Object.freeze({
    VERSION, STANDARD, DEFAULT_THEME, normalizeHex, hexToRgb, rgbToHex, rgbToHsv, hsvToRgb, hexToHsv01, hsv01ToHex, mix, themeColumns,
  });
})();
