// Rulers and tab stops without layout: the scale for each unit and zoom, reading and writing the stops
// and the default interval, the stop a tab reaches, a click near a stop (the 1 mm rule, compared in
// tenths), the drag clamps, and the width a centred, right or decimal run takes before its stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-rulers.js']);
const RU = win.TalvoDocumentRulers;
const plain = (x) => JSON.parse(JSON.stringify(x));

test('the major and minor steps for each unit and zoom', () => {
  const cases = [
    ['mm', 0.9, 20, 4], ['mm', 1, 20, 4], ['mm', 1.8, 10, 2], ['mm', 0.5, 50, 10],
    ['inch', 0.5, 2, 0.5], ['inch', 1, 1, 0.25], ['inch', 0.1, 8, 2],
    ['px', 1, 100, 20], ['px', 0.1, 500, 100], ['furlong', 0.9, 20, 4]
  ];
  for (const [unit, zoom, major, minor] of cases) assert.deepEqual(plain(RU.rulerMajorStep(unit, zoom)), { major, minor }, `${unit} at ${zoom}`);
  assert.deepEqual(['mm', 'mm', 'inch', 'px'].map((u, i) => RU.formatRulerValue(u, [20, 12.75, 1.125, 99.6][i])), ['20', '12.8', '1.13', '100']);
});

test('CSS lengths in millimetres', () => {
  const cases = [['10mm', 10], ['1cm', 10], ['1in', 25.4], ['72pt', 25.4], ['6pc', 25.4], ['96px', 25.4], ['96', 25.4], ['', 0], ['auto', 0]];
  for (const [v, mm] of cases) assert.equal(Math.round(RU.cssLengthMm(v) * 1000) / 1000, mm, v);
  assert.equal(RU.cssPxMm('96px'), 25.4);
  assert.equal(RU.cssPxMm('x'), 0);
});

test('stops read from the block attribute: invalid entries dropped, alignments and leaders normalised, sorted', () => {
  const cases = [
    [null, []],
    ['not json', []],
    ['{"pos":3}', []],
    ['[{"pos":30,"align":"right","leader":"dot"},{"pos":"x"},{"pos":-4,"align":"justify","leader":"stars"},{"pos":10,"align":"decimal"}]',
      [{ pos: 0, align: 'left' }, { pos: 10, align: 'decimal' }, { pos: 30, align: 'right', leader: 'dot' }]],
    ['[{"pos":null},{"pos":true},{"pos":5.55,"align":"center","leader":"middleDot"}]', [{ pos: 5.55, align: 'center', leader: 'middleDot' }]]
  ];
  for (const [text, stops] of cases) assert.deepEqual(plain(RU.parseTabStops(text)), stops, String(text));
  assert.equal(RU.serializeTabStops([{ pos: 20.04, align: 'right' }, { pos: 5.06, align: 'odd', leader: 'no' }]),
    '[{"pos":5.1,"align":"left"},{"pos":20,"align":"right"}]');
});

test('the default tab interval is read and written within 2 to 50 mm', () => {
  const read = [[null, 12.7], ['', 12.7], ['1', 12.7], ['abc', 12.7], ['2', 2], ['25', 25], ['80', 50]];
  for (const [v, mm] of read) assert.equal(RU.readTabInterval(v), mm, `read ${v}`);
  const write = [[0, 12.7], [undefined, 12.7], [1, 2], [80, 50], [10, 10]];
  for (const [v, mm] of write) assert.equal(RU.writeTabInterval(v), mm, `write ${v}`);
});

test('the stop a tab reaches', () => {
  const stops = [{ pos: 30, align: 'right' }, { pos: 60, align: 'left', leader: 'dot' }];
  const cases = [
    [[], null, 0, 12.7], [[], null, 12.5, 12.7], [[], null, 12.6, 25.4], [[], '10', 9.95, 20], [[], null, 25.2, 25.4], [[], null, 25.3, 38.1],
    [stops, null, 0, 30], [stops, null, 29.4, 30], [stops, null, 29.6, 60], [stops, null, 61, 63.5]
  ];
  for (const [list, interval, at, pos] of cases) assert.equal(Math.round(RU.nextTabStop(list, interval, at).pos * 1000) / 1000, pos, `${at} mm`);
  assert.equal(RU.nextTabStop(stops, null, 40).leader, 'dot');
});

test('a click within 1 mm of a stop replaces it (leader dropped); 1.0 mm away adds a new one', () => {
  const base = [{ pos: 20, align: 'right', leader: 'dot' }];
  const cases = [
    [21, 'left', [[20, 'right'], [21, 'left']]],
    [19, 'left', [[19, 'left'], [20, 'right']]],
    [20.9, 'center', [[20.9, 'center']]],
    [19.1, 'decimal', [[19.1, 'decimal']]],
    [20.94, 'left', [[20.9, 'left']]],
    [20.96, 'left', [[20, 'right'], [21, 'left']]]
  ];
  for (const [pos, align, want] of cases) {
    const got = plain(RU.addTabStop(base, pos, align));
    assert.deepEqual(got.map((s) => [s.pos, s.align]), want, `${pos}`);
    if (want.length === 1) assert.equal(got[0].leader, undefined);
  }
  // Pairs exactly 1.0 mm apart whose floating-point difference is not exactly 1.
  for (const [a, b] of [[0.1, 1.1], [0.7, 1.7], [2.3, 3.3], [10.2, 11.2], [100.3, 101.3]]) {
    assert.equal(RU.addTabStop([{ pos: a, align: 'left' }], b, 'left').length, 2, `${a} and ${b}`);
  }
});

test('drag clamps keep a 20 mm text area and room for the indents', () => {
  const page = { width: 210, height: 297, margins: { top: 25, right: 25, bottom: 25, left: 25 } };
  const margins = [
    ['margin-left', 30, 30], ['margin-left', 200, 165], ['margin-left', -5, 0],
    ['margin-right', 150, 60], ['margin-right', 10, 165], ['margin-top', 400, 252], ['margin-bottom', 20, 252]
  ];
  for (const [kind, pos, want] of margins) assert.equal(RU.clampMargin(kind, pos, page), want, `${kind} at ${pos}`);
  const para = { left: 10, right: 5, first: 0 };
  assert.deepEqual(plain(RU.clampIndent('indent-left', 45, page, para, 10)), { left: 20 });
  assert.deepEqual(plain(RU.clampIndent('indent-left', 500, page, para, 10)), { left: 150 });
  assert.deepEqual(plain(RU.clampIndent('hanging-indent', 45, page, para, 10)), { left: 20, first: -10 });
  assert.deepEqual(plain(RU.clampIndent('first-line', 0, page, para, 10)), { first: -10 });
  assert.deepEqual(plain(RU.clampIndent('indent-right', 175, page, para, 10)), { right: 10 });
});

test('the width a run takes before its stop, by alignment', () => {
  const measure = (s) => s.length * 10;
  const cases = [['left', '12.50', 0], ['center', '1234', 20], ['right', '1234', 40], ['decimal', '123.45', 30], ['decimal', '12,5', 20], ['decimal', '77', 20]];
  for (const [align, run, want] of cases) assert.equal(RU.alignOffset(align, run, measure), want, `${align} ${run}`);
});

// The rulers follow the caret's page: a page change or a scroll moves what they drew, and only a change of
// what they show (the paragraph's stops, the page's size) builds one again.
test('the rulers move with the page and are built again only when their marks change', () => {
  const w = loadPage(['document-rulers.js'], { html: `<!doctype html><html lang="en"><body>
    <div id="horizontalRuler"></div><div id="verticalRuler"></div>
    <div id="pageStack"><div class="doc-page" id="a"><div class="page-content"><p id="pa">One</p></div></div>
    <div class="doc-page" id="b"><div class="page-content"><p id="pb">Two</p><p id="pt" data-tab-stops='[{"pos":40,"align":"left"}]'>Three</p></div></div>
    <div class="doc-page" id="c"><div class="page-content"><p id="pc">Four</p></div></div></div></body></html>` });
  const $ = (id) => w.document.getElementById(id);
  const rect = (left, top, width, height) => () => ({ left, top, width, height, right: left + width, bottom: top + height });
  $('horizontalRuler').getBoundingClientRect = rect(20, 0, 800, 20);
  $('verticalRuler').getBoundingClientRect = rect(0, 20, 20, 700);
  const at = { page: $('a'), block: $('pa') };
  const spec = (page) => ({ widthMm: 210, heightMm: page.id === 'c' ? 250 : 297, margins: { top: 25, right: 25, bottom: 25, left: 25 } });
  const rulers = w.TalvoDocumentRulers.createRulerController({
    document: w.document, window: w, stack: $('pageStack'), tr: (k, f) => f, currentPage: () => at.page, pageSpecFor: spec,
    zoom: () => 1, selectionBlock: () => at.block, commitDomChange: () => {}
  });
  const place = (page, left, top) => { $(page).getBoundingClientRect = rect(left, top, 794, 1123); };
  place('a', 100, -300); place('b', 100, 845); place('c', 100, 1990);
  const drawn = () => [$('horizontalRuler').firstElementChild, $('verticalRuler').firstElementChild];
  assert.equal(rulers.renderRulers(), true);
  let [h, v] = drawn();
  assert.deepEqual([h.style.left, v.style.top], ['80px', '-320px']);
  // [step, expect the horizontal ruler built again, the vertical one, its left, its top]
  const cases = [
    ['the caret on the next page of the same size', () => { at.page = $('b'); at.block = $('pb'); }, false, false, '80px', '825px'],
    ['a scroll', () => place('b', 100, 400), false, false, '80px', '380px'],
    ['a paragraph with a tab stop', () => { at.block = $('pt'); }, true, false, '80px', '380px'],
    ['a page of another height', () => { at.page = $('c'); at.block = $('pc'); }, true, true, '80px', '1970px']
  ];
  for (const [name, step, hNew, vNew, left, top] of cases) {
    step();
    rulers.renderRulers();
    const [h2, v2] = drawn();
    assert.deepEqual([h2 !== h, v2 !== v, h2.style.left, v2.style.top], [hNew, vNew, left, top], name);
    [h, v] = [h2, v2];
  }
  assert.equal($('horizontalRuler').querySelectorAll('[data-ruler-drag]').length, 6, 'the margins and indents');
});
