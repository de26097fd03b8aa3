// Paragraph settings, lists and tab stops as tables of cases: the line spacing state and how it is
// written, the values the paragraph dialog reads and writes, custom bullets cut by grapheme, list
// conversions (paragraphs to bullets to numbers and back, nested items kept), indenting and numbering.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-paragraph-controller.js']);
const PC = win.TalvoDocumentParagraphController;
const doc = win.document;
let serial = 0;
const newId = (prefix) => `${prefix}-n${++serial}`;
function el(html) {
  const t = doc.createElement('template');
  t.innerHTML = html;
  return t.content.firstElementChild;
}
function els(html) {
  const t = doc.createElement('template');
  t.innerHTML = html;
  return Array.from(t.content.children);
}

test('line spacing state from what a paragraph carries', () => {
  const cases = [
    ['<p data-line-spacing-mode="exactly" data-line-spacing-at="14">x</p>', null, { mode: 'exactly', value: 14 }],
    ['<p data-line-spacing-mode="multiple" data-line-spacing-at="junk">x</p>', null, { mode: 'multiple', value: 1 }],
    ['<p style="line-height: 18px">x</p>', null, { mode: 'exactly', value: 13.5 }],
    ['<p style="line-height: 12pt">x</p>', null, { mode: 'exactly', value: 12 }],
    ['<p style="line-height: 1.5">x</p>', null, { mode: '1.5', value: 1.5 }],
    ['<p style="line-height: 200%">x</p>', null, { mode: 'double', value: 2 }],
    ['<p style="line-height: 1.15">x</p>', null, { mode: '1.15', value: 1.15 }],
    ['<p>x</p>', { lineHeight: 16, fontSize: 16 }, { mode: 'single', value: 1 }],
    ['<p>x</p>', { lineHeight: 20, fontSize: 16 }, { mode: 'multiple', value: 1.25 }],
    ['<p>x</p>', null, { mode: 'multiple', value: 1.45 }]
  ];
  for (const [html, computed, want] of cases) assert.deepEqual({ ...PC.lineSpacingState(el(html), computed) }, want, html);
});

test('line spacing written: the stored value stays, the line height is clamped', () => {
  const cases = [
    ['single', '', '1'], ['1.15', '', '1.15'], ['1.5', '', '1.5'], ['double', '', '2'],
    ['multiple', 12, '10'], ['multiple', '', '1'], ['multiple', 0.2, '0.5'],
    ['exactly', 0.2, '1pt'], ['exactly', '', '12pt'], ['at-least', 300, '200pt'], ['exactly', 13.5, '13.5pt']
  ];
  for (const [mode, value, css] of cases) {
    const p = el('<p>x</p>');
    PC.applyLineSpacing(p, mode, value);
    assert.equal(p.style.lineHeight, css, `${mode} ${value}`);
    assert.equal(p.getAttribute('data-line-spacing-mode'), mode);
  }
  const p = el('<p>x</p>');
  PC.applyLineSpacing(p, 'multiple', 12);
  assert.equal(p.getAttribute('data-line-spacing-at'), '12');
  assert.deepEqual({ ...PC.presetMode('1.15') }, { mode: '1.15', value: 1.15 });
  assert.deepEqual({ ...PC.presetMode('x') }, { mode: 'single', value: 1 });
});

test('paragraph values: read from the computed style, written back as the dialog applies them', () => {
  const px = (mm) => (mm * 96 / 25.4) + 'px';
  const p = el('<p data-keep-with-next="1" data-widow-orphan="0" style="line-height: 18px">x</p>');
  const v = PC.readParagraphValues(p, {
    textAlign: 'start', marginLeft: px(10), marginRight: '0px', marginTop: px(2.54), marginBottom: '-3px', textIndent: px(-5),
    fontSize: '16px', lineHeight: '18px', backgroundColor: 'rgba(0, 0, 0, 0)', borderTopStyle: 'dashed', borderTopWidth: '0.2px', borderTopColor: 'rgb(255, 0, 0)'
  });
  assert.deepEqual({ ...v }, {
    align: 'left', indentLeft: 10, indentRight: 0, spacingBefore: 2.5, spacingAfter: 0, special: 'hanging', by: 5,
    lineMode: 'exactly', lineAt: 13.5, keepWithNext: true, keepLines: false, pageBreakBefore: false, widowOrphan: false,
    shading: '#ffffff', borderColor: '#ff0000', borderWidth: 0.5, borderStyle: 'dashed'
  });

  const q = el('<p style="border: 1px solid red; padding: 2mm; background-color: yellow">x</p>');
  PC.applyParagraphValues(q, { align: 'justify', indentLeft: 5, indentRight: 2, spacingBefore: 1, spacingAfter: 3, special: 'first-line', by: 4,
    lineMode: 'double', lineAt: 1, keepWithNext: false, keepLines: true, pageBreakBefore: true, widowOrphan: true,
    shading: '#ffffff', borderColor: '#2563eb', borderWidth: 0, borderStyle: 'solid' });
  assert.equal(q.style.textAlign, 'justify');
  assert.deepEqual([q.style.marginLeft, q.style.marginRight, q.style.marginTop, q.style.marginBottom, q.style.textIndent], ['5mm', '2mm', '1mm', '3mm', '4mm']);
  assert.equal(q.style.lineHeight, '2');
  assert.deepEqual(['data-keep-with-next', 'data-keep-lines', 'data-page-break-before', 'data-widow-orphan'].map((a) => q.getAttribute(a)), ['0', '1', '1', '1']);
  assert.equal(q.style.backgroundColor, '');
  assert.equal(q.style.borderStyle, '');
  assert.equal(q.style.paddingTop, '');

  PC.applyParagraphValues(q, { align: 'left', special: 'hanging', by: 3, lineMode: 'single', shading: '#ffeeaa', borderColor: '#112233', borderWidth: 2, borderStyle: 'dotted' });
  assert.equal(q.style.textIndent, '-3mm');
  assert.equal(q.style.backgroundColor, 'rgb(255, 238, 170)');
  assert.equal(q.style.borderTop, '2px dotted rgb(17, 34, 51)');
  assert.equal(q.style.paddingLeft, '1.2mm');
  PC.applyParagraphValues(q, { special: 'none', lineMode: 'single' });
  assert.equal(q.style.textIndent, '');
});

test('custom bullets are cut by grapheme, never inside an emoji or a combining sequence', () => {
  const cases = [
    ['  ★ star ', '★'],
    ['\u{1F1ED}\u{1F1F7} flag', '\u{1F1ED}\u{1F1F7}'],
    ['\u{1F469}\u200D\u{1F4BB}x', '\u{1F469}\u200D\u{1F4BB}'],
    ['c\u030Cx', 'c\u030C'],
    ['', '•'],
    ['   ', '•']
  ];
  for (const [input, want] of cases) assert.equal(PC.normalizeCustomBullet(input), want, JSON.stringify(input));
  assert.equal(PC.cutBullet('\u{1F469}\u200D\u{1F4BB}abcdefghij'), '\u{1F469}\u200D\u{1F4BB}abcdefg');
});

test('list appearance: style attribute, list style type and classes', () => {
  const cases = [
    ['ul', 'disc', 'disc', ''], ['ul', 'square', 'square', ''], ['ul', 'dash', 'none', 'doc-dash-list'],
    ['ul', 'custom', 'none', 'doc-custom-bullet-list'], ['ul', 'bogus', 'disc', ''],
    ['ol', 'lower-roman', 'lower-roman', ''], ['ol', 'multilevel', 'none', 'doc-multilevel-list'], ['ol', 'bogus', 'decimal', '']
  ];
  for (const [tag, style, type, cls] of cases) {
    const list = el(`<${tag} class="doc-dash-list"><li>a</li><li>b</li></${tag}>`);
    PC.applyListAppearance(list, style, '➤');
    assert.equal(list.style.listStyleType, type, `${tag} ${style}`);
    assert.equal(list.className, cls, `${tag} ${style}`);
    const custom = tag === 'ul' && style === 'custom';
    assert.deepEqual(Array.from(list.children, (li) => li.getAttribute('data-custom-bullet')), custom ? ['➤', '➤'] : [null, null]);
  }
});

test('list conversions: paragraphs to a list keep their styles, lists join, a list back to paragraphs', () => {
  const blocks = els('<p data-doc-block-id="a" data-doc-style="quote" style="color: red" data-keep-lines="1">one</p><h2 data-doc-block-id="b">two</h2>'
    + '<ul data-doc-block-id="c"><li>three</li></ul><p data-doc-block-id="d"></p>');
  const { list, map } = PC.listFromBlocks(blocks, 'ol', doc, newId);
  assert.equal(list.tagName, 'OL');
  assert.equal(list.outerHTML.replace(/ data-doc-block-id="[^"]+"/, ''),
    '<ol><li style="color: red" data-doc-style="quote" data-keep-lines="1">one</li><li>two</li><li>three</li><li><br></li></ol>');
  assert.deepEqual(JSON.parse(JSON.stringify(map.map((m) => [m.id, m.list, m.list ? m.first : m.item]))), [['a', false, 0], ['b', false, 1], ['c', true, 2], ['d', false, 3]]);

  const ul = PC.retagList(el('<ol data-doc-block-id="L" start="3" data-numbering-restart="1" class="x"><li>a</li></ol>'), 'ul');
  assert.equal(ul.outerHTML, '<ul data-doc-block-id="L" class="x"><li>a</li></ul>');

  const paragraphs = PC.paragraphsFromList(el('<ul><li style="color: blue" data-doc-style="s">a<ul><li>nested</li></ul></li><li></li></ul>'), doc, newId);
  assert.deepEqual([...paragraphs].map((p) => p.outerHTML.replace(/ data-doc-block-id="[^"]+"/, '')),
    ['<p style="color: blue" data-doc-style="s">a</p>', '<p>nested</p>', '<p><br></p>']);
  assert.deepEqual([...paragraphs.paths], ['0', '0.0', '1']);
  assert.equal(PC.paragraphsFromList(el('<ul></ul>'), doc, newId)[0].innerHTML, '<br>');
});

test('indenting a list item: into the previous item, back out after its parent, not past the edges', () => {
  const list = el('<ol data-list-style="lower-alpha"><li>a</li><li id="b">b</li><li id="c">c</li></ol>');
  const b = list.querySelector('#b');
  assert.equal(PC.moveListItem(list.firstElementChild, 1), false);
  assert.equal(PC.moveListItem(b, 1), true);
  assert.equal(list.outerHTML, '<ol data-list-style="lower-alpha"><li>a<ol data-list-style="lower-alpha" style="list-style-type: lower-alpha;"><li id="b">b</li></ol></li><li id="c">c</li></ol>');
  assert.equal(PC.moveListItem(list.querySelector('#c'), 1), true);
  assert.equal(list.querySelector('ol').children.length, 2);
  // Out again: the items after it go along as its own nested list.
  assert.equal(PC.moveListItem(b, -1), true);
  assert.equal(list.outerHTML, '<ol data-list-style="lower-alpha"><li>a</li><li id="b">b<ol data-list-style="lower-alpha" style="list-style-type: lower-alpha;"><li id="c">c</li></ol></li></ol>');
  assert.equal(PC.moveListItem(b, -1), false);
});

test('continue numbering starts after the previous numbered list', () => {
  assert.equal(PC.continueStart(el('<ol start="3"><li>a</li><li>b</li><li>c</li><li>d</li></ol>')), 7);
  assert.equal(PC.continueStart(el('<ol><li>a</li><li>b</li></ol>')), 3);
  assert.equal(PC.continueStart(null), null);
});

test('tab stops: read, set, replace near, clamp, write', () => {
  const cases = [
    ['[{"pos":30,"align":"right"},{"pos":10,"align":"weird","leader":"dot"},{"pos":"x"},{"pos":-4,"leader":"bad"}]',
      [{ pos: 0, align: 'left' }, { pos: 10, align: 'left', leader: 'dot' }, { pos: 30, align: 'right' }]],
    ['not json', []],
    [null, []]
  ];
  for (const [raw, want] of cases) {
    const p = el('<p>x</p>');
    if (raw !== null) p.setAttribute('data-tab-stops', raw);
    assert.deepEqual(JSON.parse(JSON.stringify(PC.tabStopsOf(p))), want, String(raw));
  }
  let stops = PC.setTabStop([], 25, 'center');
  stops = PC.setTabStop(stops, 10, 'left');
  stops = PC.setTabStop(stops, 25.04, 'decimal');
  stops = PC.setTabStop(stops, 500, 'right');
  assert.deepEqual(JSON.parse(JSON.stringify(stops)), [{ pos: 10, align: 'left' }, { pos: 25, align: 'decimal' }, { pos: 200, align: 'right' }]);
  const p = el('<p>x</p>');
  PC.writeTabStops(p, stops, '');
  assert.equal(p.getAttribute('data-tab-stops'), '[{"pos":10,"align":"left"},{"pos":25,"align":"decimal"},{"pos":200,"align":"right"}]');
  assert.equal(p.getAttribute('data-default-tab-interval'), '12.7');
  PC.writeTabStops(p, [], 80);
  assert.equal(p.hasAttribute('data-tab-stops'), false);
  assert.equal(PC.tabIntervalOf(p), 50);
  p.setAttribute('data-default-tab-interval', '1');
  assert.equal(PC.tabIntervalOf(p), 12.7);
});

test('the controller refuses a missing dependency', () => {
  assert.throws(() => PC.createParagraphController({ document: doc }), /TalvoDocumentParagraphController: missing dependencies/);
});
