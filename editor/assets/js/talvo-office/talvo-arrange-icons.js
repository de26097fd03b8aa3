// TalvoArrangeIcons: the coloured alignment and distribution glyphs of the object ribbons.
// Fixed drawings only, coloured through the --arrange-* tokens; never draws markup from outside.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const ROTATE = 'translate(24 0) rotate(90)';

  const frame = (x, y, w, h) => `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="1.1" fill="var(--arrange-fill)" stroke="var(--arrange-outline)"/>`;
  const rail = (d) => `<path d="${d}" stroke="var(--arrange-guide)"/>`;

  const BASE = {
    'object-align-left': rail('M3 3V21') + frame(6, 4, 12, 6) + frame(6, 14, 7, 6),
    'object-align-center': rail('M12 2.5V21.5') + frame(5, 5, 14, 5) + frame(8, 14, 8, 5),
    'object-align-right': rail('M21 3V21') + frame(6, 4, 12, 6) + frame(11, 14, 7, 6),
    'object-distribute-horizontal': rail('M2 4V20') + rail('M22 4V20') + rail('M7.8 19.5H10.3') + rail('M13.7 19.5H16.2')
      + frame(4.5, 9, 3, 7) + frame(10.5, 6, 3, 10) + frame(16.5, 11, 3, 5),
  };
  const ROTATED = {
    'object-align-top': 'object-align-left',
    'object-align-middle': 'object-align-center',
    'object-align-bottom': 'object-align-right',
    'object-distribute-vertical': 'object-distribute-horizontal',
  };

  function drawing(key) {
    if (Object.prototype.hasOwnProperty.call(BASE, key)) return BASE[key];
    if (Object.prototype.hasOwnProperty.call(ROTATED, key)) return `<g transform="${ROTATE}">${BASE[ROTATED[key]]}</g>`;
    return '';
  }

  function glyph(key) {
    const inner = drawing(String(key || ''));
    if (!inner) return '';
    return '<span class="talvo-office-glyph talvo-arrange-glyph" aria-hidden="true"><svg viewBox="0 0 24 24" fill="none" '
      + 'stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" focusable="false">' + inner + '</svg></span>';
  }

  // Fills every element marked data-talvo-arrange-icon under root; unknown keys stay empty.
  function hydrate(root) {
    const scope = root || document;
    let count = 0;
    for (const node of scope.querySelectorAll('[data-talvo-arrange-icon]')) {
      const markup = glyph(node.getAttribute('data-talvo-arrange-icon'));
      if (markup) { node.innerHTML = markup; count += 1; }
    }
    return count;
  }

  const KEYS = Object.freeze([...Object.keys(BASE).slice(0, 3), ...Object.keys(ROTATED).slice(0, 3),
    'object-distribute-horizontal', 'object-distribute-vertical']);
  window.TalvoArrangeIcons = Object.freeze({ VERSION, KEYS, glyph, hydrate });
})();
