#!/usr/bin/env node
// Builds editor/assets/js/icons.js, the editor's icon table, from the Lucide drawings in
// node_modules (npm lucide-static) plus the program's own drawings. Only the names the editor
// uses are carried. Fails when a used name has no drawing; the output is deterministic, so it is
// committed, and `--check` (run by the page tests) fails when the committed file is stale.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const OUT = path.join(ROOT, 'editor/assets/js/icons.js');
const LUCIDE = path.join(ROOT, 'node_modules/lucide-static');

// Names the editor draws from Lucide (or, where noted in OWN, from its own drawings).
export const TABLE_NAMES = `a-arrow-down a-arrow-up a-large-small align-center align-center-horizontal align-center-vertical
align-end-horizontal align-end-vertical align-justify align-left align-right align-start-horizontal align-start-vertical anchor
app-window arrow-right arrow-right-left arrow-up-down audio-lines baseline broom-sparkles brush cable case-sensitive chart-column
check chevron-down chevron-left chevron-right chevron-up circle circle-dot circle-help clipboard clipboard-paste columns-3 copy
crop crosshair database diamond earth ellipsis eraser eye eye-off file-input file-plus file-text flip-horizontal-2
flip-vertical-2 folder-open git-branch globe globe-2 graduation-cap grid-3x3 grip-vertical group heart hexagon highlighter
history image layer-arrow-down layer-arrow-up layers-2 layers-arrow-down layers-arrow-up layout-template link list
list-chevrons-up-down list-indent-decrease list-indent-increase list-ordered lock lock-open log-in log-out magnet maximize
message-square message-square-plus minus moon mouse-pointer-2 move-horizontal notebook-pen omega paint-bucket paint-roller
palette panel-top pause pen-tool pencil pencil-ruler pilcrow pipette play plus pointer presentation printer qr-code
rectangle-horizontal redo-2 refresh-cw remove-formatting repeat-2 replace rotate-ccw rotate-cw route rows-3 ruler save
scan-line scissors search settings-2 shadow shape-arrow-down shape-arrow-left shape-arrow-right shape-arrow-up shape-chevron
shape-cross shape-diamond shape-heart shape-hexagon shape-octagon shape-oval shape-parallelogram shape-pentagon
shape-rectangle shape-star shape-trapezoid shape-triangle shapes share-2 shield-check sigma sliders-horizontal square
square-dashed square-equal square-round-corner squares-exclude squares-intersect squares-subtract squares-unite star
stretch-horizontal stretch-vertical subscript sun superscript table-2 table-cells-merge table-cells-split trash-2 triangle
type undo-2 ungroup unlink video volume-1 volume-2 volume-x wand-sparkles x zoom-in zoom-out`.split(/\s+/);

// Older Lucide names the editor keeps using, and the current package's name for the same drawing.
export const RENAMED = {
  'align-center': 'text-align-center',
  'align-justify': 'text-align-justify',
  'align-left': 'text-align-start',
  'align-right': 'text-align-end',
  'circle-help': 'circle-question-mark',
  'flip-horizontal-2': 'carets-to-axis-dashed-horizontal',
  'flip-vertical-2': 'carets-to-axis-dashed-vertical',
  'globe-2': 'earth',
  history: 'rotate-ccw-clock',
  'trash-2': 'trash',
  unlink: 'link-broken',
};

const poly = (pts, close) => 'M' + pts.map((p) => p.join(' ')).join('L') + (close ? 'Z' : '');
// The program's own drawings (24-unit box, drawn with a 2-unit stroke by the svg wrapper).
export const OWN = {
  shadow: '<rect x="3" y="3" width="13" height="13" rx="2"/><path d="M20 8v10a2 2 0 0 1-2 2H8"/>',
  'shape-rectangle': '<rect x="3" y="6" width="18" height="12" rx="1"/>',
  'shape-oval': '<path d="M3 12a9 6 0 1 0 18 0a9 6 0 1 0-18 0"/>',
  'shape-triangle': `<path d="${poly([[12, 4], [21, 20], [3, 20]], true)}"/>`,
  'shape-diamond': `<path d="${poly([[12, 3], [21, 12], [12, 21], [3, 12]], true)}"/>`,
  'shape-pentagon': `<path d="${poly([[12, 3], [21, 9.5], [17.5, 20], [6.5, 20], [3, 9.5]], true)}"/>`,
  'shape-hexagon': `<path d="${poly([[7, 4], [17, 4], [22, 12], [17, 20], [7, 20], [2, 12]], true)}"/>`,
  'shape-octagon': `<path d="${poly([[8.5, 3], [15.5, 3], [21, 8.5], [21, 15.5], [15.5, 21], [8.5, 21], [3, 15.5], [3, 8.5]], true)}"/>`,
  'shape-parallelogram': `<path d="${poly([[7, 6], [22, 6], [17, 18], [2, 18]], true)}"/>`,
  'shape-trapezoid': `<path d="${poly([[7, 6], [17, 6], [22, 18], [2, 18]], true)}"/>`,
  'shape-star': `<path d="${poly([[12, 2.5], [14.8, 8.6], [21.5, 9.3], [16.5, 13.8], [17.9, 20.5], [12, 17.1], [6.1, 20.5], [7.5, 13.8], [2.5, 9.3], [9.2, 8.6]], true)}"/>`,
  'shape-arrow-right': `<path d="${poly([[2, 9], [13, 9], [13, 4], [22, 12], [13, 20], [13, 15], [2, 15]], true)}"/>`,
  'shape-arrow-left': `<path d="${poly([[22, 9], [11, 9], [11, 4], [2, 12], [11, 20], [11, 15], [22, 15]], true)}"/>`,
  'shape-arrow-up': `<path d="${poly([[9, 22], [9, 11], [4, 11], [12, 2], [20, 11], [15, 11], [15, 22]], true)}"/>`,
  'shape-arrow-down': `<path d="${poly([[9, 2], [9, 13], [4, 13], [12, 22], [20, 13], [15, 13], [15, 2]], true)}"/>`,
  'shape-chevron': `<path d="${poly([[3, 5], [15, 5], [21, 12], [15, 19], [3, 19], [9, 12]], true)}"/>`,
  'shape-cross': `<path d="${poly([[9, 3], [15, 3], [15, 9], [21, 9], [21, 15], [15, 15], [15, 21], [9, 21], [9, 15], [3, 15], [3, 9], [9, 9]], true)}"/>`,
  'shape-heart': '<path d="M12 20.5 4.2 12.8a4.9 4.9 0 0 1 7-6.9l.8.8.8-.8a4.9 4.9 0 0 1 7 6.9z"/>',
};

const dashedLine = (y) => `<path d="M3 ${y}h3"/><path d="M9 ${y}h3"/><path d="M15 ${y}h3"/><path d="M21 ${y}h.01"/>`;
// Entries added after the table: composites of table drawings and a few more own drawings.
// Each value is a function of the drawing lookup so composites reuse the table's markup.
export const ADDED = [
  ['panel-top-dashed', () => '<rect x="3" y="3" width="18" height="18" rx="2"/>' + dashedLine(9)],
  ['panel-bottom-dashed', () => '<rect x="3" y="3" width="18" height="18" rx="2"/>' + dashedLine(15)],
  ['scan-barcode', (d) => d('scan-line')],
  ['square-dashed-text', (d) => d('square-dashed') + '<path d="M8 8h8"/><path d="M8 12h8"/><path d="M8 16h5"/>'],
  ...['chart-no-axes-combined', 'chart-bar-big', 'messages-square', 'panels-top-left', 'contact', 'clapperboard', 'timer-reset',
    'monitor-off', 'tv-minimal-play', 'arrow-up-to-line', 'arrow-down-to-line', 'arrow-left-to-line', 'arrow-right-to-line',
    'between-horizontal-start', 'binary'].map((name) => [name, (d, lucide) => lucide(name)]),
  ['bring-to-front', (d) => d('layers-arrow-up') || d('layer-arrow-up') || d('arrow-up')],
  ['send-to-back', (d) => d('layers-arrow-down') || d('layer-arrow-down') || d('arrow-down')],
  ['clipboard-list', (d) => d('clipboard') + '<path d="M9 11h6"/><path d="M9 15h6"/><path d="M9 19h4"/>'],
  ['copy-plus', (d) => d('copy') + '<path d="M15 15h6"/><path d="M18 12v6"/>'],
  ['filter-x', (d, lucide) => lucide('funnel-x', true)
    || '<path d="M3 4h18l-7 8.5V19l-4 2v-8.5z"/><path d="m16 16 5 5"/><path d="m21 16-5 5"/>'],
  ['paintbrush', (d) => d('brush') || d('paint-roller') || d('paint-bucket')],
  ['table-properties', (d) => d('table-2') + '<path d="M17 15h4"/><path d="M19 13v4"/>'],
  ['bold', () => '<path d="M7 4h6.5a4 4 0 0 1 0 8H7z"/><path d="M7 12h7.5a4 4 0 0 1 0 8H7z"/>'],
  ['italic', () => '<path d="M10 4h9"/><path d="M5 20h9"/><path d="M15 4 9 20"/>'],
  ['underline', () => '<path d="M6 4v6a6 6 0 0 0 12 0V4"/><path d="M4 20h16"/>'],
  ['strikethrough', () => '<path d="M16.5 6.5C15.7 5 14.1 4 12 4 9.2 4 7 5.6 7 8c0 1.6 1 2.8 3 3.4"/><path d="M4 12h16"/><path d="M15.2 14.5c.5.6.8 1.3.8 2 0 2.5-2.2 3.5-4.8 3.5-2.2 0-4.1-.9-5-2.5"/>'],
  ['text-wrap', () => '<rect x="9" y="8" width="7" height="8" rx="0.8"/><path d="M3 4h18"/><path d="M3 9h3"/><path d="M19 9h2"/><path d="M3 13h3"/><path d="M19 13h2"/><path d="M3 17h3"/><path d="M19 17h2"/><path d="M3 21h18"/>'],
];

const num = (v) => String(Number(v));
function ellipsePath(cx, cy, rx, ry) {
  return `M${num(cx - rx)} ${num(cy)}a${num(rx)} ${num(ry)} 0 1 0 ${num(2 * rx)} 0a${num(rx)} ${num(ry)} 0 1 0 ${num(-2 * rx)} 0`;
}
const points = (text) => text.trim().split(/[\s,]+/).map(Number).reduce((acc, v, i) => (i % 2 ? acc[acc.length - 1].push(v) : acc.push([v]), acc), []);
const esc = (v) => String(v).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// One Lucide node as path, rect or circle markup, without keys or style attributes.
function nodeMarkup([tag, attrs]) {
  const pick = (names) => names.filter((n) => attrs[n] !== undefined).map((n) => ` ${n}="${esc(attrs[n])}"`).join('');
  switch (tag) {
    case 'path': return `<path${pick(['d'])}/>`;
    case 'rect': return `<rect${pick(['x', 'y', 'width', 'height', 'rx', 'ry'])}/>`;
    case 'circle': return `<circle${pick(['cx', 'cy', 'r'])}/>`;
    case 'line': return `<path d="M${num(attrs.x1)} ${num(attrs.y1)}L${num(attrs.x2)} ${num(attrs.y2)}"/>`;
    case 'polyline': return `<path d="${poly(points(attrs.points), false)}"/>`;
    case 'polygon': return `<path d="${poly(points(attrs.points), true)}"/>`;
    case 'ellipse': return `<path d="${ellipsePath(+attrs.cx, +attrs.cy, +attrs.rx, +attrs.ry)}"/>`;
    default: throw new Error(`unsupported element <${tag}> in a Lucide drawing`);
  }
}

export function buildTable(nodes) {
  const lucide = (name, optional) => {
    const entry = nodes[name];
    if (!entry) {
      if (optional) return '';
      throw new Error(`no drawing for the icon "${name}" in lucide-static`);
    }
    return entry.map(nodeMarkup).join('');
  };
  const table = {};
  for (const name of TABLE_NAMES) {
    if (OWN[name]) table[name] = OWN[name];
    else table[name] = lucide(RENAMED[name] || name);
  }
  const drawing = (name) => table[name] || '';
  for (const [name, make] of ADDED) {
    const markup = make(drawing, lucide);
    if (!markup) throw new Error(`no drawing for the icon "${name}"`);
    table[name] = markup;
  }
  return table;
}

export function renderModule(table, version) {
  const rows = Object.entries(table).map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v)},`).join('\n');
  return `// Generated by scripts/build-icons.mjs from lucide-static ${version} and the program's own drawings; do not edit.
// TalvoIcons: the editor's named icons as inline SVG (24 x 24, currentColor strokes). It only draws
// markup from this fixed table and never inserts text from outside into the page.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const ICONS = Object.freeze({
${rows}
  });
  const FALLBACK = 'square';

  function has(name) {
    return Object.prototype.hasOwnProperty.call(ICONS, String(name || ''));
  }

  function svg(name, className) {
    const key = has(name) ? String(name) : FALLBACK;
    const extra = String(className || '').trim().replace(/[^\\w\\s-]/g, '');
    return '<svg class="lucide-icon' + (extra ? ' ' + extra : '') + '" viewBox="0 0 24 24" fill="none" '
      + 'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">'
      + ICONS[key] + '</svg>';
  }

  // Start-up draws about 250 icons, then draws the page again once translated: each drawing is parsed
  // once per document and cloned, and an icon already showing the same drawing is left as it is.
  const parsed = new WeakMap(); // document -> Map(name -> svg element)
  const drawn = new WeakMap(); // host element -> { name, icon }

  function drawing(doc, name) {
    let cache = parsed.get(doc);
    if (!cache) { cache = new Map(); parsed.set(doc, cache); }
    let icon = cache.get(name);
    if (!icon) {
      const holder = doc.createElement('template');
      holder.innerHTML = svg(name);
      icon = holder.content.firstChild;
      cache.set(name, icon);
    }
    return icon.cloneNode(true);
  }

  function hydrate(root) {
    const scope = root || (typeof document !== 'undefined' ? document : null);
    if (!scope || typeof scope.querySelectorAll !== 'function') return 0;
    const nodes = Array.from(scope.querySelectorAll('[data-lucide]'));
    if (scope.nodeType === 1 && scope.hasAttribute('data-lucide')) nodes.unshift(scope);
    for (const node of nodes) {
      const name = node.getAttribute('data-lucide') || '';
      const before = drawn.get(node);
      if (!(before && before.name === name && node.childNodes.length === 1 && node.firstChild === before.icon)) {
        const icon = drawing(node.ownerDocument, name);
        node.replaceChildren(icon);
        drawn.set(node, { name, icon });
      }
      node.classList.add('lucide-host');
      if (has(name)) node.removeAttribute('data-talvo-icon-fallback');
      else node.setAttribute('data-talvo-icon-fallback', '1');
    }
    return nodes.length;
  }

  window.TalvoIcons = Object.freeze({ VERSION, svg, hydrate, has, names: () => Object.keys(ICONS) });
})();
`;
}

export function generate() {
  const nodes = JSON.parse(fs.readFileSync(path.join(LUCIDE, 'icon-nodes.json'), 'utf8'));
  const version = JSON.parse(fs.readFileSync(path.join(LUCIDE, 'package.json'), 'utf8')).version;
  return renderModule(buildTable(nodes), version);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const text = generate();
    if (process.argv.includes('--check')) {
      const current = fs.existsSync(OUT) ? fs.readFileSync(OUT, 'utf8') : '';
      if (current !== text) {
        console.error('icons.js is stale: run node scripts/build-icons.mjs');
        process.exit(1);
      }
    } else {
      fs.writeFileSync(OUT, text);
      console.log(`wrote ${path.relative(ROOT, OUT)}`);
    }
  } catch (error) {
    console.error(`build-icons: ${error.message}`);
    process.exit(1);
  }
}
