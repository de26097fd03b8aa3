// Text slicing kernel: normalisation rules, slicing and joining, and the property that cutting a story
// anywhere and joining the two halves gives the story back with every character.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadPage, JS as jsDir } from './support/page-env.mjs';

const win = loadPage(['dtp-text-flow.js']);
const K = win.TalvoDtpTextFlow;

function textOf(html) {
  const d = win.document.createElement('div');
  d.innerHTML = html;
  return d.textContent;
}

// Compare markup with style declarations in a canonical order, since the CSS serialiser may reorder them.
function canonical(html) {
  const d = win.document.createElement('div');
  d.innerHTML = html;
  for (const el of d.querySelectorAll('[style]')) {
    const decls = [];
    for (let i = 0; i < el.style.length; i += 1) {
      const p = el.style.item(i);
      decls.push(p + ':' + el.style.getPropertyValue(p) + el.style.getPropertyPriority(p));
    }
    if (decls.length) el.setAttribute('style', decls.sort().join(';'));
    else el.removeAttribute('style');
  }
  return d.innerHTML;
}

test('normalisation cases', () => {
  const cases = [
    ['line break gets a line feed', '<p>ab<br>cd</p>', '<p>ab<br>\ncd</p>'],
    ['existing line feed reused', '<p>ab<br>\ncd</p>', '<p>ab<br>\ncd</p>'],
    ['paragraphs separated by one line feed', '<p>a</p>  \n \n<p>b</p>', '<p>a</p>\n<p>b</p>'],
    ['list items separated', '<ul><li>a</li><li>b</li></ul>', '<ul><li>a</li>\n<li>b</li></ul>'],
    ['empty span with two br', '<p>x<span style="color:red"><br><br></span>y</p>', '<p>x<br>\n<br>\ny</p>'],
    ['empty span without br disappears', '<p>x<span></span>y</p>', '<p>xy</p>'],
    ['paragraph of spaces disappears', '<p>a</p><p>   </p>', '<p>a</p>'],
    ['blank paragraph keeps its br', '<p><br></p>', '<p><br>\n</p>'],
    ['div becomes paragraph', '<div class="x">t</div>', '<p class="x">t</p>'],
    ['loose text joins next paragraph', 'lead <p>rest</p>', '<p>lead rest</p>'],
    ['loose text at end becomes paragraph', '<p>a</p>tail', '<p>a</p>\n<p>tail</p>'],
    ['zero-width text node removed', '<p>a<span>\u200b</span>b</p>', '<p>ab</p>'],
    ['adjacent equal formatting joined', '<p><b class="k">a</b><b class="k">b</b></p>', '<p><b class="k">ab</b></p>'],
    ['flow markers cleared', '<p data-talvo-flow-continuation-start="1" data-talvo-flow-original-margin-top="4px" style="margin-top: 0px">a</p>', '<p style="margin-top: 4px;">a</p>'],
    // Meaningful empty elements survive the cleaning.
    ['bookmark marker kept', '<p>a<span data-bookmark="b1" id="b1"></span>b</p>', '<p>a<span data-bookmark="b1" id="b1"></span>b</p>'],
    ['non-editable field kept', '<p>a<span contenteditable="false" data-field="page"></span></p>', '<p>a<span contenteditable="false" data-field="page"></span></p>'],
    ['two equal fields not merged', '<p><span contenteditable="false" data-field="page">1</span><span contenteditable="false" data-field="page">1</span></p>', '<p><span contenteditable="false" data-field="page">1</span><span contenteditable="false" data-field="page">1</span></p>']
  ];
  for (const [name, input, expected] of cases) {
    assert.equal(K.normalizeStoryHtml(input), expected, name);
  }
});

test('font wrapper around paragraphs is lifted and lends its colour', () => {
  const out = K.normalizeStoryHtml('<font color="#ff0000" size="12px"><p>a</p><p style="color: blue">b</p></font>');
  const d = win.document.createElement('div');
  d.innerHTML = out;
  const ps = d.querySelectorAll('p');
  assert.equal(ps.length, 2);
  assert.equal(d.children.length, 2);
  assert.equal(ps[0].style.color, 'rgb(255, 0, 0)');
  assert.equal(ps[0].style.fontSize, '12px');
  assert.equal(ps[1].style.color, 'blue');
});

test('slicing around a line break keeps every character on exactly one side', () => {
  const src = '<p>ab<br>cd</p>';
  const norm = K.normalizeStoryHtml(src);
  assert.equal(textOf(norm), 'ab\ncd');
  const head = K.sliceHtml(src, 0, 2);
  const tail = K.sliceHtml(src, 3, 5);
  assert.match(head, /^<p[^>]*>ab<br><\/p>$/);
  assert.match(tail, /data-talvo-flow-continuation-start="1"/);
  assert.equal(textOf(tail), 'cd');
  assert.equal(canonical(K.combineFragments([head, K.sliceHtml(src, 2, 5)])), canonical(norm));
  // A cut right at the break: the break belongs to the head only.
  const h2 = K.sliceHtml(src, 0, 2);
  const t2 = K.sliceHtml(src, 2, 5);
  assert.equal((h2.match(/<br>/g) || []).length + (t2.match(/<br>/g) || []).length, 1);
  const joined = K.combineFragments([h2, t2]);
  assert.equal((joined.match(/<br>/g) || []).length, 1);
});

test('margins are remembered and restored', () => {
  const src = '<p style="margin-top: 4px; margin-bottom: 6px">abcdef</p>';
  const mid = K.sliceHtml(src, 2, 4);
  const d = win.document.createElement('div');
  d.innerHTML = mid;
  const p = d.firstElementChild;
  assert.equal(p.textContent, 'cd');
  assert.equal(p.getAttribute('data-talvo-flow-continuation-start'), '1');
  assert.equal(p.getAttribute('data-talvo-flow-continuation-end'), '1');
  assert.equal(p.style.marginTop, '0px');
  assert.equal(p.style.marginBottom, '0px');
  assert.equal(p.getAttribute('data-talvo-flow-original-margin-top'), '4px');
  assert.equal(p.getAttribute('data-talvo-flow-original-margin-bottom'), '6px');
  K.clearFlowMarkers(d);
  assert.equal(p.style.marginTop, '4px');
  assert.equal(p.style.marginBottom, '6px');
  assert.equal(p.attributes.length, 1);

  const src2 = '<p style="margin-bottom: 9px">abcdef</p>';
  const joined = K.combineFragments([K.sliceHtml(src2, 0, 3), K.sliceHtml(src2, 3)]);
  assert.equal(joined, '<p style="margin-bottom: 9px;">abcdef</p>');
});

test('three fragments join into one paragraph', () => {
  const src = '<p style="color: red">one two three four</p>';
  const parts = [K.sliceHtml(src, 0, 4), K.sliceHtml(src, 4, 8), K.sliceHtml(src, 8)];
  assert.equal(canonical(K.combineFragments(parts)), canonical(K.normalizeStoryHtml(src)));
});

test('list fragments with a shared item join and merge the lists', () => {
  const src = '<ol><li>alpha</li><li>beta gamma</li><li>delta</li></ol>';
  const cut = 'alpha\nbeta '.length;
  const joined = K.combineFragments([K.sliceHtml(src, 0, cut), K.sliceHtml(src, cut)]);
  assert.equal(joined, K.normalizeStoryHtml(src));
  assert.equal((joined.match(/<ol>/g) || []).length, 1);
});

// ---- property test ------------------------------------------------------------------------
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function genInline(r, depth) {
  const words = ['ab', 'cd e', 'fg  h', 'ij\u00a0k', 'x', 'lorem ipsum'];
  const parts = [];
  const n = 1 + Math.floor(r() * 4);
  for (let i = 0; i < n; i += 1) {
    const pick = r();
    if (pick < 0.4 || depth > 2) parts.push(words[Math.floor(r() * words.length)]);
    else if (pick < 0.5) parts.push('<br>');
    else if (pick < 0.58) parts.push('<span data-bookmark="bm' + i + '" id="bm' + depth + i + '"></span>');
    else if (pick < 0.64) parts.push('<span class="doc-field" contenteditable="false" data-field="page">7</span>');
    else {
      const tag = ['b', 'i', 'u', 'span', 'a', 'sub'][Math.floor(r() * 6)];
      const attr = tag === 'span' ? ' style="color: rgb(1, 2, 3)"' : tag === 'a' ? ' href="#x"' : '';
      parts.push('<' + tag + attr + '>' + genInline(r, depth + 1) + '</' + tag + '>');
    }
  }
  return parts.join('');
}

function genStory(r) {
  const blocks = [];
  const n = 1 + Math.floor(r() * 3);
  for (let i = 0; i < n; i += 1) {
    const pick = r();
    if (pick < 0.55) blocks.push('<p style="margin-bottom: ' + (i + 1) + 'px">' + genInline(r, 0) + '</p>');
    else if (pick < 0.75) blocks.push('<ul><li>' + genInline(r, 1) + '</li><li>' + genInline(r, 1) + '</li></ul>');
    else if (pick < 0.85) blocks.push('<div>' + genInline(r, 1) + '</div>');
    else blocks.push('<p><br></p>');
  }
  return blocks.join(r() < 0.5 ? '\n' : '');
}

test('property: every cut joins back to the normalised story', () => {
  const r = rng(20260516);
  for (let round = 0; round < 35; round += 1) {
    const src = genStory(r);
    const norm = K.normalizeStoryHtml(src);
    const length = textOf(norm).length;
    const expected = canonical(norm);
    // A story without text has no cut: both halves are the whole story.
    if (length === 0) continue;
    // Every cut of short stories; for long ones the ends plus a spread of cuts (jsdom is slow).
    const cuts = [];
    if (length <= 40) for (let k = 0; k <= length; k += 1) cuts.push(k);
    else for (let i = 0; i <= 30; i += 1) cuts.push(i < 3 ? i : i > 27 ? length - (30 - i) : Math.floor(r() * (length + 1)));
    for (const k of cuts) {
      const head = K.sliceHtml(src, 0, k);
      const tail = K.sliceHtml(src, k, length);
      assert.equal(textOf(head).length + textOf(tail).length, length, `length at ${k} of ${src}`);
      const joined = K.combineFragments([head, tail]);
      assert.equal(canonical(joined), expected, `join at ${k} of ${src}`);
    }
    // Three pieces, as a paragraph spread over three pages.
    const a = Math.floor(r() * (length + 1));
    const b = a + Math.floor(r() * (length - a + 1));
    const three = [K.sliceHtml(src, 0, a), K.sliceHtml(src, a, b), K.sliceHtml(src, b)];
    assert.equal(canonical(K.combineFragments(three)), expected, `three pieces ${a}/${b} of ${src}`);
  }
});

// The cut pieces a far page takes as nodes: the very element that parsing the slice's markup gives,
// node for node (text runs included), for every kind of generated story and cut.
test('property: a slice taken as nodes is the element its markup parses to', () => {
  const r = rng(20261218);
  const shape = (n) => (n.nodeType === 3 ? '#' + n.nodeValue : '<' + n.nodeName + '>' + Array.from(n.childNodes).map(shape).join('|'));
  for (let round = 0; round < 30; round += 1) {
    const src = genStory(r);
    const length = textOf(K.normalizeStoryHtml(src)).length;
    const cuts = [[0, length]];
    for (let i = 0; i < 6; i += 1) {
      const a = Math.floor(r() * (length + 1));
      cuts.push([0, a], [a, length], [a, a + Math.floor(r() * (length - a + 1))]);
    }
    for (const [a, b] of cuts) {
      const holder = win.document.createElement('div');
      holder.innerHTML = K.sliceHtml(src, a, b);
      const parsed = holder.firstElementChild;
      const el = K.sliceElement(src, a, b);
      if (!parsed) { assert.equal(el, null, `no element at ${a}-${b} of ${src}`); continue; }
      assert.equal(el.outerHTML, parsed.outerHTML, `markup at ${a}-${b} of ${src}`);
      assert.equal(shape(el), shape(parsed), `nodes at ${a}-${b} of ${src}`);
    }
  }
});

test('normalisation is stable', () => {
  const r = rng(7);
  for (let i = 0; i < 40; i += 1) {
    const once = K.normalizeStoryHtml(genStory(r));
    assert.equal(K.normalizeStoryHtml(once), once);
  }
});

test('raw DOM points convert to story offsets and back', () => {
  const host = win.document.createElement('div');
  host.innerHTML = '<p>ab<br>cd<b>ef</b><span data-talvo-typing="1">\u200b</span>g</p>';
  win.document.body.appendChild(host);
  const p = host.firstChild;
  const [ab, , cd, b, typing, g] = p.childNodes;
  const cases = [
    [ab, 0, 0], [ab, 2, 2], [cd, 0, 3], [cd, 2, 5], [b.firstChild, 1, 6], [typing.firstChild, 1, 7], [g, 1, 8]
  ];
  for (const [node, offset, expected] of cases) {
    assert.equal(K.storyOffsetFromPoint(p, node, offset), expected, node.nodeValue + '@' + offset);
  }
  for (const target of [0, 2, 3, 5, 6, 8]) {
    const pt = K.pointFromStoryOffset(p, target);
    assert.equal(K.storyOffsetFromPoint(p, pt.node, pt.offset), target);
  }
  host.remove();
});

test('without a DOM the operations return their input', () => {
  const bare = {};
  new Function('window', readFileSync(path.join(jsDir, 'dtp-text-flow.js'), 'utf8'))(bare);
  const k = bare.TalvoDtpTextFlow;
  assert.equal(k.sliceHtml('<p>x</p>', 0, 1), '<p>x</p>');
  assert.equal(k.normalizeStoryHtml('<p>x<br>y</p>'), '<p>x<br>y</p>');
  assert.equal(k.combineFragments(['<p>a</p>', '<p>b</p>']), '<p>a</p><p>b</p>');
});

test('the drawn scale is an element\'s drawn width over its layout width, 1 where it is not laid out', () => {
  const el = (layout, drawn) => ({ offsetWidth: layout, getBoundingClientRect: () => ({ width: drawn }) });
  const cases = [
    ['drawn at 90 %', el(600, 540), undefined, 0.9],
    ['drawn at 150 %', el(400, 600), undefined, 1.5],
    ['not drawn scaled', el(500, 500), undefined, 1],
    ['no layout width', el(0, 0), undefined, 1],
    ['drawn with no width', el(300, 0), undefined, 1],
    ['the rectangle the caller read', el(600, 0), { width: 300 }, 0.5],
    ['no element', null, undefined, 1]
  ];
  for (const [name, element, box, want] of cases) assert.equal(K.drawnScale(element, box), want, name);
});
