// The shortcut matcher as a table of (context, key event) -> action, and the inline formatting rules
// (wrap, toggle off, clean, clear, script, font steps) as one-line cases over a small document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { setupPages, readPages } from './support/editor-cases.mjs';

const win = loadPage(['dtp-text-flow.js', 'document-profile.js']);
const D = win.TalvoDocumentProfile;
const I = D.inline;

const PAGE = { pageEditorActive: true, focusInPage: true };
const NONE = { focusInPage: true };
const ev = (key, code, mods = {}) => ({ key, code, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
const ctrl = { ctrlKey: true };
const meta = { metaKey: true };

test('shortcut table', () => {
  const cases = [
    // [state, event, expected action]
    [PAGE, ev('b', 'KeyB', ctrl), 'bold'],
    [PAGE, ev('B', 'KeyB', { ...meta }), 'bold'],
    [{ objectActive: true, focusInPage: true }, ev('b', 'KeyB', ctrl), 'bold'],
    [NONE, ev('b', 'KeyB', ctrl), null],
    [NONE, ev('k', 'KeyK', ctrl), null],
    [PAGE, ev('k', 'KeyK', ctrl), 'insertLink'],
    // Physical key where the produced character differs: a shifted digit, another script, a dead key.
    [PAGE, ev('&', 'Digit7', { ...ctrl, shiftKey: true }), 'numberedList'],
    [PAGE, ev('/', 'Digit7', { ...ctrl, shiftKey: true }), 'numberedList'],
    [PAGE, ev('*', 'Digit8', { ...ctrl, shiftKey: true }), 'bulletedList'],
    [PAGE, ev('L', 'KeyL', { ...ctrl, shiftKey: true }), 'bulletedList'],
    [PAGE, ev('и', 'KeyB', ctrl), 'bold'],
    [PAGE, ev('¡', 'Digit1', { ...meta, altKey: true }), 'heading1'],
    // The produced letter wins over the position (German layout: Z sits on KeyY).
    [NONE, ev('z', 'KeyY', ctrl), 'undo'],
    [NONE, ev('Z', 'KeyZ', { ...ctrl, shiftKey: true }), 'redo'],
    [NONE, ev('y', 'KeyY', ctrl), 'redo'],
    // Undo, object deletion and nudges only while the focus is in the page.
    [{ focusInPage: false }, ev('z', 'KeyZ', ctrl), null],
    // A ribbon list (not a dialog field) leaves undo to the document; arrows stay the list's own.
    [{ focusInPage: false, historyFocus: true }, ev('z', 'KeyZ', ctrl), 'undo'],
    [{ floatingObjectActive: true, objectActive: true, focusInPage: false, historyFocus: true }, ev('ArrowLeft', 'ArrowLeft'), null],
    [{ objectActive: true, focusInPage: true }, ev('Delete', 'Delete'), 'deleteObject'],
    [{ objectActive: true, focusInPage: false }, ev('Backspace', 'Backspace'), null],
    [{ floatingObjectActive: true, objectActive: true, focusInPage: true }, ev('ArrowLeft', 'ArrowLeft'), 'nudge'],
    // A ribbon group or the tab bar keeps its arrows; Delete there still removes the object.
    [{ floatingObjectActive: true, objectActive: true, focusInPage: true, focusInBar: true }, ev('ArrowRight', 'ArrowRight'), null],
    [{ objectActive: true, focusInPage: true, focusInBar: true }, ev('Delete', 'Delete'), 'deleteObject'],
    [{ objectActive: true, focusInPage: true }, ev('ArrowLeft', 'ArrowLeft'), null],
    [PAGE, ev('1', 'Digit1', ctrl), 'lineSpacing1'],
    [PAGE, ev('5', 'Digit5', ctrl), 'lineSpacing1.5'],
    [PAGE, ev('!', 'Digit1', { ...ctrl, shiftKey: true }), null],
    [PAGE, ev('Enter', 'Enter', ctrl), 'pageBreak'],
    [NONE, ev('s', 'KeyS', ctrl), 'save'],
    [NONE, ev('S', 'KeyS', { ...ctrl, shiftKey: true }), 'saveAs'],
    [NONE, ev('m', 'KeyM', { ...ctrl, altKey: true }), 'newComment'],
    [NONE, ev('f', 'KeyF', { ...ctrl, altKey: true }), null],
    [PAGE, ev('b', 'KeyB'), null],
    // Composition blocks everything but the Escape cascade.
    [{ ...NONE, composing: true }, ev('s', 'KeyS', ctrl), null],
    [{ ...NONE, composing: true }, ev('Escape', 'Escape'), 'escape']
  ];
  for (const [state, event, want] of cases) {
    assert.equal(D.matchShortcut(D.shortcutContext(event, state)), want, `${JSON.stringify(state)} ${JSON.stringify(event)}`);
  }
});

test('language at start-up', () => {
  const cases = [['system', 'hr-HR', 'hr'], ['system', 'de-DE', 'en'], ['sl', 'en-US', 'sl'], [undefined, 'SL', 'sl'], ['xx', 'fr', 'en']];
  for (const [setting, browser, want] of cases) assert.equal(D.resolveLanguage(setting, browser), want);
});

// Formats the marked selection with one command over the page stack, as `exec` does.
function format(spec, command, value) {
  const stack = setupPages(win, spec);
  const range = win.document.getSelection().getRangeAt(0);
  I.formatSubranges(I.selectionSubranges(range, stack), command, value, win.document);
  return readPages(win, stack).replace(/\[|\]/g, '');
}

test('inline formatting cases', () => {
  const cases = [
    ['<p>a[b]c</p>', 'bold', null, '<p>a<span style="font-weight: 700;">b</span>c</p>'],
    // Bold in one paragraph and plain in the next: both become bold; bold again: both plain.
    ['<p><span style="font-weight: 700;">[one</span></p><p>tw]o</p>', 'bold', null,
      '<p><span style="font-weight: 700;">one</span></p><p><span style="font-weight: 700;">tw</span>o</p>'],
    ['<p><span style="font-weight: 700;">[one</span></p><p><span style="font-weight: 700;">tw]o</span></p>', 'bold', null,
      '<p><span style="font-weight: 400;">one</span></p><p><span style="font-weight: 400;">tw</span><span style="font-weight: 700;">o</span></p>'],
    ['<p>x<b>[bo</b>ld]</p>', 'bold', null, '<p>x<span style="font-weight: 700;">bold</span></p>'],
    ['<p>[a<u>b</u>]</p>', 'underline', null, '<p><span style="text-decoration-line: underline;">ab</span></p>'],
    ['<p>[a<span style="text-decoration-line: underline line-through;">b</span>]</p>', 'underline', null,
      '<p><span style="text-decoration-line: underline;">a<span style="text-decoration-line: line-through;">b</span></span></p>'],
    ['<p>[a<span style="font-size: 20pt; color: red;">b</span>]</p>', 'fontSize', 14, '<p><span style="font-size: 14pt;">a<span style="color: red;">b</span></span></p>'],
    ['<p>[ab]</p>', 'fontSize', 500, '<p><span style="font-size: 288pt;">ab</span></p>'],
    ['<p>[ab]</p>', 'fontName', '"Serif"', '<p><span style="font-family: &quot;Serif&quot;;">ab</span></p>'],
    ['<p>[a<sub>b</sub>]</p>', 'superscript', null, '<p><span style="vertical-align: super; font-size: 0.8em;" data-talvo-script="super">ab</span></p>'],
    ['<p><sup>[ab]</sup></p>', 'superscript', null, '<p>ab</p>'],
    ['<p><span style="color: red; vertical-align: sub; font-size: 0.8em;" data-talvo-script="sub">x[y]z</span></p>', 'subscript', null,
      '<p><span style="color: red; vertical-align: sub; font-size: 0.8em;" data-talvo-script="sub">x</span><span style="color: red;">y</span><span style="color: red; vertical-align: sub; font-size: 0.8em;" data-talvo-script="sub">z</span></p>'],
    ['<p>[ab]</p>', 'nonsense', null, '<p>ab</p>']
  ];
  for (const [spec, cmd, value, want] of cases) assert.equal(format(spec, cmd, value), want, spec + ' ' + cmd);
});

test('clearing formatting lifts the text out of inline elements but keeps the block', () => {
  const cases = [
    ['<h2>Title <b>[bold]</b> end</h2>', '<h2>Title bold end</h2>'],
    ['<p><span style="color: red;">a[b]c</span></p>', '<p><span style="color: red;">a</span>b<span style="color: red;">c</span></p>'],
    ['<p><i><b>[x]</b></i>y</p>', '<p>xy</p>']
  ];
  for (const [spec, want] of cases) assert.equal(format(spec, 'removeFormat'), want, spec);
});

test('toggle state, script kinds and font steps', () => {
  const stack = setupPages(win, '<p><b>[bo]ld</b> <span style="text-decoration-line: underline;">u</span></p>');
  const range = win.document.getSelection().getRangeAt(0);
  assert.equal(I.rangeInlineToggleCovered(range, 'bold'), true);
  assert.equal(I.rangeInlineToggleCovered(range, 'italic'), false);
  const u = stack.querySelector('span');
  assert.equal(I.inlineToggleStateForElement(u, 'underline'), true);
  const el = (html) => { const t = win.document.createElement('template'); t.innerHTML = html; return t.content.firstElementChild; };
  assert.deepEqual(['<sub>x</sub>', '<span data-talvo-script="super">x</span>', '<span style="vertical-align: sub">x</span>', '<span>x</span>'].map((h) => I.scriptKind(el(h))), ['sub', 'super', 'sub', '']);
  const steps = [[11, true, 12], [288, true, 288], [8, false, 7], [12, false, 11], [300, true, 288], [6, false, 6], [10.5, true, 11]];
  for (const [pt, grow, want] of steps) assert.equal(I.nextFontSize(pt, grow), want, `${pt} ${grow}`);
  assert.equal(I.inlineCommandStyle('nonsense'), null);
  assert.deepEqual({ ...I.inlineCommandStyle('hiliteColor') }, { 'background-color': 'transparent' });
  assert.deepEqual({ ...I.inlineCommandStyle('foreColor') }, { color: '#111111' });
});

test('change case: lower, upper and each word capitalised, a word begun before the selection kept', () => {
  const { changeCaseText } = win.TalvoDocumentProfile;
  const cases = [
    ['upper', 'make it plain', '', 'MAKE IT PLAIN'],
    ['lower', 'Make IT Plain', '', 'make it plain'],
    ['title', 'make iT plain', '', 'Make It Plain'],
    ['title', "students' čudna riječ", '', "Students' Čudna Riječ"],
    ['title', 'rd half', 'o', 'rd Half'],
    ['title', 'x-ray 2nd', ' ', 'X-Ray 2nd'],
    ['other', 'same', '', 'same']
  ];
  for (const [mode, text, before, expected] of cases) assert.equal(changeCaseText(text, mode, before), expected, mode + ': ' + text);
});
