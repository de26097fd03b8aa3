// The icon table: generated from lucide-static and committed; every icon the page names is drawn,
// and the drawing and fallback rules of TalvoIcons and TalvoArrangeIcons hold.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';
import { ROOT, loadPage } from './support/page-env.mjs';
import { generate, buildTable, TABLE_NAMES } from '../../scripts/build-icons.mjs';

// Names the page uses on purpose without a drawing: they show the square and carry the fallback mark.
const KNOWN_FALLBACKS = ['file-code', 'list-tree', 'sparkles'];

test('the committed icons.js is what the generator makes from node_modules', () => {
  const committed = fs.readFileSync(path.join(ROOT, 'editor/assets/js/icons.js'), 'utf8');
  assert.equal(committed, generate(), 'run: node scripts/build-icons.mjs');
});

test('the generator fails when a used name has no drawing', () => {
  const nodes = JSON.parse(fs.readFileSync(path.join(ROOT, 'node_modules/lucide-static/icon-nodes.json'), 'utf8'));
  delete nodes['text-align-start'];
  assert.throws(() => buildTable(nodes), /no drawing for the icon "text-align-start"/);
});

test('207 names, only paths, rectangles and circles, no style attributes', () => {
  const w = loadPage(['icons.js']);
  const names = w.TalvoIcons.names();
  assert.equal(names.length, 207);
  assert.equal(new Set(names).size, 207);
  for (const name of TABLE_NAMES) assert.ok(w.TalvoIcons.has(name), name);
  for (const name of names) {
    const markup = w.TalvoIcons.svg(name);
    const inner = markup.replace(/^<svg[^>]*>|<\/svg>$/g, '');
    assert.ok(inner.length > 0, name);
    for (const tag of inner.match(/<[a-z]+/g)) assert.ok(['<path', '<rect', '<circle'].includes(tag), `${name}: ${tag}`);
    assert.ok(!/style=|fill=|stroke=/.test(inner), name);
  }
});

test('every icon the page names is drawn, except the three deliberate fallbacks', () => {
  const doc = new JSDOM(fs.readFileSync(path.join(ROOT, 'editor/index-study.html'), 'utf8')).window.document;
  const w = loadPage(['icons.js']);
  const used = new Set([...doc.querySelectorAll('[data-lucide]')].map((el) => el.getAttribute('data-lucide')));
  const missing = [...used].filter((n) => !w.TalvoIcons.has(n)).sort();
  assert.deepEqual(missing, KNOWN_FALLBACKS.filter((n) => used.has(n)));
});

test('svg() wraps a drawing and draws the square for an empty or unknown name', () => {
  const w = loadPage(['icons.js']);
  const icon = w.TalvoIcons.svg('x', 'extra big');
  assert.match(icon, /^<svg class="lucide-icon extra big" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">/);
  const square = w.TalvoIcons.svg('square');
  assert.equal(w.TalvoIcons.svg(''), square);
  assert.equal(w.TalvoIcons.svg('no-such-icon'), square);
});

test('hydrate() draws, marks fallbacks, clears the mark when the name becomes known, and redraws the same', () => {
  const w = loadPage(['icons.js'], { html: '<body><span id="a" data-lucide="save"></span><span id="b" data-lucide="sparkles"></span><span id="c" data-lucide=""></span></body>' });
  const d = w.document;
  assert.equal(w.TalvoIcons.hydrate(d), 3);
  assert.ok(d.getElementById('a').classList.contains('lucide-host'));
  assert.equal(d.getElementById('a').hasAttribute('data-talvo-icon-fallback'), false);
  assert.equal(d.getElementById('b').getAttribute('data-talvo-icon-fallback'), '1');
  assert.equal(d.getElementById('c').getAttribute('data-talvo-icon-fallback'), '1');
  assert.equal(d.getElementById('b').querySelectorAll('svg.lucide-icon > rect').length, 1);
  const first = d.body.innerHTML;
  w.TalvoIcons.hydrate(d);
  assert.equal(d.body.innerHTML, first);
  d.getElementById('b').setAttribute('data-lucide', 'check');
  w.TalvoIcons.hydrate(d.getElementById('b'));
  assert.equal(d.getElementById('b').hasAttribute('data-talvo-icon-fallback'), false);
});

test('hydrate() leaves an icon already showing its drawing and redraws one whose content was replaced', () => {
  const w = loadPage(['icons.js'], { html: '<body><span id="a" data-lucide="save"></span><span id="b" data-lucide="x"></span></body>' });
  const d = w.document;
  w.TalvoIcons.hydrate(d);
  const kept = d.getElementById('a').firstChild;
  d.getElementById('b').textContent = 'label';
  w.TalvoIcons.hydrate(d);
  assert.equal(d.getElementById('a').firstChild, kept);
  assert.equal(d.getElementById('b').childNodes.length, 1);
  const drawingOf = (name) => { const t = d.createElement('div'); t.innerHTML = w.TalvoIcons.svg(name); return t.innerHTML; };
  assert.equal(d.getElementById('b').innerHTML, drawingOf('x'));
  assert.equal(d.getElementById('a').innerHTML, drawingOf('save'));
});

test('arrange glyphs: eight keys, vertical variants rotated, unknown keys left empty', () => {
  const w = loadPage(['talvo-office/talvo-arrange-icons.js'], {
    html: '<body><button id="l" data-talvo-arrange-icon="object-align-left"></button><button id="t" data-talvo-arrange-icon="object-align-top"></button><button id="u" data-talvo-arrange-icon="nope"></button></body>',
  });
  assert.equal(w.TalvoArrangeIcons.KEYS.length, 8);
  for (const key of w.TalvoArrangeIcons.KEYS) assert.match(w.TalvoArrangeIcons.glyph(key), /talvo-office-glyph talvo-arrange-glyph/);
  w.TalvoArrangeIcons.hydrate(w.document);
  const d = w.document;
  assert.match(d.getElementById('l').innerHTML, /stroke-width="1.5"/);
  assert.match(d.getElementById('l').innerHTML, /var\(--arrange-guide\)/);
  assert.match(d.getElementById('t').innerHTML, /transform="translate\(24 0\) rotate\(90\)"/);
  assert.equal(d.getElementById('u').innerHTML, '');
});
