// Engine UI primitives that need no layout: text-loss guard, safe word cuts, formula rendering and its
// MathML allow-list, typing markers, auto-links, letter case, page grid, shape markup, font names.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { loadPage, ROOT } from './support/page-env.mjs';

const win = loadPage([path.join(ROOT, 'node_modules/katex/dist/katex.min.js'), 'dtp-text-flow.js', 'document-ui-controller.js'], {
  before: (w) => { w.TalvoKaTeX = undefined; }
});
win.TalvoKaTeX = win.katex;
const U = win.TalvoDocumentUiController;

test('catastrophic text loss', () => {
  const text = (n) => '<p>' + 'x'.repeat(n) + '</p>';
  const cases = [
    [text(100), text(17), true],
    [text(100), text(18), false],
    [text(79), '', false],
    [text(80), text(13), true],
    [text(80), text(14), false],
    [text(60), text(11), false],
    [text(1000), text(179), true],
    [text(1000), text(180), false]
  ];
  for (const [a, b, want] of cases) assert.equal(U.catastrophicTextLoss(a, b), want, `${a.length} -> ${b.length}`);
  const generated = '<div class="doc-unequal-flow-column" data-doc-generated="unequal-column"><p>ab  \n cd</p></div>' +
    '<span data-doc-generated="x">zzz</span><table><tr><td>t</td></tr></table><span class="doc-formula">f</span>';
  assert.equal(U.flowTextLength(generated), 'ab cd'.length);
});

test('safe word cut', () => {
  const long = 'a'.repeat(10) + ' ' + 'b'.repeat(100);
  const cases = [
    ['hello world', 8, 0, 11, 6],
    ['hello world', 6, 0, 11, 6],
    ['hello world', 5, 0, 11, 5],
    [long, 95, 0, long.length, 95],
    ['one two three', 10, 9, 13, 10],
    ['abcdef', 3, 0, 6, 3],
    ['ab', 0, 0, 2, 1]
  ];
  for (const [plain, best, min, total, want] of cases) assert.equal(U.safeWordSplitCut(plain, best, min, total), want, `${plain}@${best}`);
});

test('formulas: blocked commands, rendering and the MathML allow-list', () => {
  const blocked = ['\\href{javascript:alert(1)}{x}', '\\def\\a{b}', '\\HTMLCLASS{x}{y}', '\\url{http://x}', '\\includegraphics{a.png}'];
  for (const src of blocked) assert.deepEqual({ ...U.formulaRenderResult(src) }, { mathml: '', error: 'Invalid formula' }, src);
  assert.deepEqual({ ...U.formulaRenderResult('  ') }, { mathml: '', error: '' });
  const ok = U.formulaRenderResult('x^2 + \\frac{1}{2}', false);
  assert.equal(ok.error, '');
  assert.match(ok.mathml, /^<math[^>]*><semantics><mrow>.*<mfrac>/);
  assert.doesNotMatch(ok.mathml, /display="block"/);
  const bad = U.formulaRenderResult('\\frac{1}{');
  assert.equal(bad.mathml, '');
  assert.doesNotMatch(bad.error, /^KaTeX parse error/);
  assert.ok(bad.error.length > 0);
  const unsafe = '<math onload="x()" display="block"><mi href="javascript:x" style="color:red" mathvariant="bold">a</mi>' +
    '<maction actiontype="statusline"><mi>b</mi></maction><svg><script>x()</script></svg><mtext><img src=x onerror=y></mtext></math>';
  assert.equal(U.sanitizeFormulaMathml(unsafe), '<math display="block"><mi mathvariant="bold">a</mi><mtext></mtext></math>');
  assert.equal(U.sanitizeFormulaMathml('<p>no math</p>'), '');
  const saved = win.TalvoKaTeX;
  const savedKatex = win.katex;
  win.TalvoKaTeX = undefined;
  win.katex = undefined;
  assert.equal(U.formulaRenderResult('x', true, { unavailable: 'Nope' }).error, 'Nope');
  win.TalvoKaTeX = saved;
  win.katex = savedKatex;
});

test('typing markers', () => {
  const d = win.document;
  d.body.innerHTML = '<p id="p">a<span data-talvo-typing="1">\u200b</span>b<span data-talvo-typing="1" style="font-weight: bold">\u200bcd</span>' +
    '<span data-talvo-typing="tab">\u200btwo</span><span data-talvo-typing="tab">\u200b</span></p>';
  U.cleanTypingMarkers(d.getElementById('p'));
  // A tab marker that was typed into loses its zero-width space; an untouched one still holds the caret.
  assert.equal(d.getElementById('p').innerHTML, 'ab<span style="font-weight: bold">cd</span><span>two</span><span data-talvo-typing="tab">\u200b</span>');
});

test('auto-link of a typed address', () => {
  const d = win.document;
  const cases = [
    ['see www.example.org.', 'see <a href="https://www.example.org">www.example.org</a>.', true],
    ['go https://talvo.test/a?b=1 ', 'go <a href="https://talvo.test/a?b=1">https://talvo.test/a?b=1</a> ', true],
    ['version 1.2', 'version 1.2', false],
    ['www.example.o', 'www.example.o', false]
  ];
  for (const [typed, want, linked] of cases) {
    d.body.innerHTML = '<div id="r" contenteditable="true"><p id="p"></p></div>';
    const t = d.createTextNode(typed);
    d.getElementById('p').appendChild(t);
    const sel = d.getSelection();
    sel.removeAllRanges();
    const r = d.createRange();
    r.setStart(t, typed.length);
    sel.addRange(r);
    assert.equal(U.autoLinkAtSelection(d.getElementById('r')), linked, typed);
    assert.equal(d.getElementById('p').innerHTML, want, typed);
  }
});

test('letter case, reflow delays, page grid, shape markup, fonts', () => {
  const cases = [['  hello  wide world', 'title', '  Hello  Wide World'], ["o'neil-smith x", 'title', "O'neil-smith X"], ['Čaša', 'upper', 'ČAŠA'], ['ABC', 'lower', 'abc'], ['Keep', 'other', 'Keep']];
  for (const [text, mode, want] of cases) assert.equal(U.changeCaseText(text, mode), want);
  assert.deepEqual([1, 7, 8, 14, 15, 29, 30, 500].map(U.editorReflowDelay), [240, 240, 420, 420, 650, 650, 900, 900]);
  assert.equal(U.computePageColumns(1600, 1, 794), 1);
  assert.equal(U.computePageColumns(1800, 1, 794), 2);
  assert.equal(U.computePageColumns(5000, 0.5, 794), 4);
  assert.equal(U.computePageColumns(10, 1, 794), 1);
  const shape = U.shapeMarkup('ellipse', { id: 'sh"1', widthMm: 1, y: -4, anchor: 'paragraph', anchorBlockId: 'b1' });
  const holder = win.document.createElement('div');
  holder.innerHTML = shape;
  const el = holder.firstElementChild;
  assert.equal(el.getAttribute('data-doc-object-id'), 'sh"1');
  assert.equal(el.getAttribute('data-shape-kind'), 'ellipse');
  assert.equal(el.getAttribute('data-position-y-mm'), '0');
  assert.equal(el.style.width, '3mm');
  assert.equal(el.style.height, '22mm');
  assert.equal(el.getAttribute('data-anchor-block-id'), 'b1');
  assert.equal(JSON.parse(el.getAttribute('data-shape-gradient-stops')).length, 2);
  assert.equal(el.querySelector('.doc-shape-label').getAttribute('contenteditable'), 'false');
  const catalog = [{ family: 'Source Serif 4', category: 'serif' }, { family: 'inter' }, { family: 'Inter' }, 'Arial'];
  assert.deepEqual(Array.from(U.normalizeCatalog(catalog), (f) => f.family), ['Arial', 'inter', 'Source Serif 4']);
  assert.equal(U.normalizeFamily('"source serif 4", serif', catalog), 'Source Serif 4');
  assert.equal(U.normalizeFamily('SourceSerif-4', catalog), 'Source Serif 4');
  assert.equal(U.normalizeFamily('', catalog), 'inter');
  assert.equal(U.COMMON_SYMBOLS.length, 48);
});

test('caret offsets use the kernel offset space', () => {
  const d = win.document;
  d.body.innerHTML = '<div class="page-content" id="c"><p>ab<br>cd</p><p>ef</p></div>';
  const second = d.querySelectorAll('p')[1].firstChild;
  const sel = d.getSelection();
  sel.removeAllRanges();
  const r = d.createRange();
  r.setStart(second, 1);
  sel.addRange(r);
  // "ab", line feed after the break, "cd", the separator between blocks, then "e".
  assert.equal(U.caretOffsetInContent(d.getElementById('c')), 7);
});

test('paragraph parts keep the id and drop flow markers', () => {
  const d = win.document;
  d.body.innerHTML = '<p id="x" data-doc-block-id="b" style="margin-top: 3px">abc<b>def</b></p>';
  const p = d.getElementById('x');
  const clear = (el) => win.TalvoDtpTextFlow.clearFlowMarkers(el);
  const part = U.paragraphPart(p, 2, 5, 'b2', { clearFlowMarkers: clear });
  assert.equal(part.outerHTML, '<p id="x" data-doc-block-id="b2" style="margin-top: 3px;">c<b>de</b></p>');
  assert.equal(U.paragraphPart(p, 2, 2, 'b3', {}).outerHTML, '<p id="x" data-doc-block-id="b3" style="margin-top: 3px"><br></p>');
  assert.equal(U.paragraphPart(p, 4, undefined, '', { clearFlowMarkers: clear }).textContent, 'ef');
  d.body.innerHTML = '<h2 id="h" data-doc-block-id="h">ab<br>cd</h2>';
  assert.equal(U.paragraphPart(d.getElementById('h'), 3, 5, 'h', { clearFlowMarkers: clear }).textContent, 'cd');
});

test('font and symbol pickers go through the UI kit', () => {
  const w = loadPage(['talvo-office/talvo-ui.js', 'document-ui-controller.js'], {
    html: '<!doctype html><html><body><select id="font"><option>Inter</option></select><button id="sym">Ω</button></body></html>',
    before: (win) => { win.Element.prototype.scrollIntoView = function scrollIntoView() {}; }
  });
  const chosen = [];
  const ctl = w.TalvoDocumentUiController.create({
    getFontCatalog: () => [{ family: 'Inter', category: 'sans-serif' }, { family: 'Lora', category: 'serif' }],
    getUsedFonts: () => ['Inter', 'Ghost Font'],
    onFont: (select, family) => chosen.push(['font', select.id, family]),
    onSymbol: (s) => chosen.push(['symbol', s])
  });
  const select = w.document.getElementById('font');
  const picker = ctl.openFont(select);
  assert.ok(picker && picker.node.isConnected);
  assert.match(picker.node.textContent, /Ghost Font.*Missing/);
  picker.node.querySelector('[data-talvo-font="Lora"]').click();
  assert.deepEqual(chosen, [['font', 'font', 'Lora']]);
  assert.equal(select.value, 'Lora');
  const sym = ctl.openSymbol(w.document.getElementById('sym'));
  assert.equal(sym.node.querySelectorAll('[data-talvo-symbol]').length, 48);
  sym.node.querySelector('[data-talvo-symbol="π"]').click();
  assert.deepEqual(chosen[1], ['symbol', 'π']);
  assert.equal(ctl.updatePageGrid(null, w.document.body, 794, 1), 1);
  assert.equal(w.document.body.style.getPropertyValue('--page-columns'), '1');
});

test('drawing a shape with the pointer', () => {
  const w = loadPage(['document-ui-controller.js'], {
    html: '<!doctype html><html><body><div class="page-content" id="c"><p id="p">x</p></div></body></html>'
  });
  const content = w.document.getElementById('c');
  Object.defineProperty(content, 'clientWidth', { value: 300 });
  Object.defineProperty(content, 'clientHeight', { value: 200 });
  const shapes = [];
  const modes = [];
  const ctl = w.TalvoDocumentUiController.create({ getZoom: () => 2, onShape: (s) => shapes.push(s), onShapeMode: (m) => modes.push(m) });
  const fire = (type, x, y, extra = {}) => w.document.getElementById('p').dispatchEvent(new w.MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...extra }));
  const cases = [
    // [moves, expected record in px (x, y, w, h) or null]
    [[[20, 20], [220, 120]], [10, 10, 100, 50]],
    [[[20, 20], [220, 60, { shiftKey: true }]], [10, 10, 100, 100]],
    // A click (no real drag) gives the default 35 x 22 mm shape with its corner at the click.
    [[[20, 20], [22, 21]], [10, 10, 35 * 96 / 25.4, 22 * 96 / 25.4]],
    [[[500, 300], [900, 700]], [250, 150, 50, 50]],
    [[[220, 120], [20, 20]], [10, 10, 100, 50]]
  ];
  for (const [moves, want] of cases) {
    shapes.length = 0;
    assert.equal(ctl.startShape(), 'rectangle');
    assert.ok(w.document.body.classList.contains('document-shape-draw-mode'));
    fire('pointerdown', ...moves[0]);
    assert.equal(content.querySelectorAll('.doc-shape-draw-ghost').length, 1);
    fire('pointermove', ...moves[1]);
    fire('pointerup', ...moves[1]);
    assert.equal(content.querySelectorAll('.doc-shape-draw-ghost').length, 0);
    assert.equal(w.document.body.classList.contains('document-shape-draw-mode'), false);
    if (!want) { assert.equal(shapes.length, 0); continue; }
    const mm = (v) => Math.round(v * 25.4 / 96 * 1000) / 1000;
    const s = shapes[0];
    assert.deepEqual([s.xMm, s.yMm, s.widthMm, s.heightMm].map((v) => Math.round(v * 1000) / 1000), want.map(mm), JSON.stringify(moves));
    assert.equal(s.content, content);
  }
  ctl.startShape('ellipse');
  w.document.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape' }));
  assert.equal(w.document.body.classList.contains('document-shape-draw-mode'), false);
  assert.equal(modes.at(-1), null);
});

test('typing markers nested by toggling a format at one caret leave no empty span', () => {
  const d = win.document;
  const nested = (inner) => '<p id="p">ab<span data-talvo-typing="1" style="font-weight: 700">\u200b' +
    '<span data-talvo-typing="1" style="font-weight: 400">\u200b<span data-talvo-typing="1" style="font-weight: 700">\u200b' + inner +
    '</span></span></span>cd</p>';
  for (const [inner, want] of [
    ['', 'abcd'],
    ['x', 'ab<span style="font-weight: 700"><span style="font-weight: 400"><span style="font-weight: 700">x</span></span></span>cd']
  ]) {
    d.body.innerHTML = nested(inner);
    U.cleanTypingMarkers(d.getElementById('p'));
    assert.equal(d.getElementById('p').innerHTML, want, `typed "${inner}"`);
  }
});

test('typing markers are cleaned without moving a caret inside them', () => {
  const d = win.document;
  d.body.innerHTML = '<div contenteditable="true"><p id="p">Summary: <span data-talvo-typing="1" style="font-weight: 700">\u200bim</span></p></div>';
  const t = d.querySelector('span').firstChild;
  const sel = d.getSelection();
  sel.removeAllRanges();
  const r = d.createRange();
  r.setStart(t, 3);
  sel.addRange(r);
  U.cleanTypingMarkers(d.getElementById('p'));
  assert.equal(d.getElementById('p').innerHTML, 'Summary: <span style="font-weight: 700">im</span>');
  assert.equal(sel.anchorNode, t);
  assert.equal(sel.anchorOffset, 2);
});
