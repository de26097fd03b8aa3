// Page, header/footer, page-number and section records; number formats; section-break plans;
// body markup helpers (header/footer sanitising, fields, empty blocks).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-pagination.js']);
const P = win.TalvoDocumentPagination;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('page spec normalisation', () => {
  const cases = [
    ['letter landscape', { size: 'Letter', orientation: 'landscape' }, { widthMm: 279.4, heightMm: 215.9, size: 'Letter' }],
    ['custom stays unswapped', { size: 'Custom', widthMm: 297, heightMm: 210, orientation: 'portrait' }, { widthMm: 297, heightMm: 210 }],
    ['custom clamped', { size: 'Custom', widthMm: 2000, heightMm: 10 }, { widthMm: 1200, heightMm: 25 }],
    ['unknown size is custom', { size: 'B5', widthMm: 176, heightMm: 250 }, { size: 'Custom', widthMm: 176, heightMm: 250 }],
    ['custom without sizes', { size: 'Custom', widthMm: -3, heightMm: 'x' }, { widthMm: 210, heightMm: 297 }],
    ['columns from text', { columns: '0' }, { columns: 1 }],
    ['too many columns', { columns: 20 }, { columns: 12 }],
    ['gap not a number', { columnGapMm: 'abc' }, { columnGapMm: 8 }],
    ['negative gap', { columnGapMm: -5 }, { columnGapMm: 0 }],
    ['writing mode', { writingMode: 'sideways' }, { writingMode: 'lr-tb' }],
    ['hyphenate only when true', { hyphenate: 'yes' }, { hyphenate: false }],
    ['defaults', {}, { size: 'A4', widthMm: 210, heightMm: 297, columns: 1, color: '#ffffff' }]
  ];
  for (const [name, input, expected] of cases) {
    const out = P.normalizePageSpec(input);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(out[k], v, name + ' ' + k);
  }
});

test('column definitions always match the column count', () => {
  const out = P.normalizePageSpec({ columns: 3, columnDefinitions: [{ relWidth: 0, gapAfterMm: 200 }, { relWidth: 2, startIndentMm: -4 }] });
  assert.equal(out.columnDefinitions.length, 3);
  assert.deepEqual(plain(out.columnDefinitions[0]), { relWidth: 1, startIndentMm: 0, endIndentMm: 0, gapAfterMm: 100 });
  assert.equal(out.columnDefinitions[1].relWidth, 2);
  assert.equal(out.columnDefinitions[1].gapAfterMm, null);
  assert.equal(out.columnDefinitions[2].gapAfterMm, null);
});

test('normalising twice changes nothing', () => {
  const inputs = [{}, { size: 'Letter', orientation: 'landscape', columns: 3 }, { size: 'Custom', widthMm: 90, heightMm: 40, margins: { top: 30, bottom: 30 } },
    { columns: 2, columnDefinitions: [{ relWidth: 2, gapAfterMm: 5 }, {}], footnoteSeparator: { widthMm: 0.352778, style: 'dashed' } }];
  for (const input of inputs) {
    const once = plain(P.normalizePageSpec(input));
    assert.deepEqual(plain(P.normalizePageSpec(once)), once, JSON.stringify(input));
  }
  const sec = plain(P.cloneSection({ id: 's', pageNumber: { restartAt: 3 }, header: { text: 'x' } }));
  assert.deepEqual(plain(P.cloneSection(sec)), sec);
});

test('separators', () => {
  const cases = [
    [{ widthMm: 0.352778 }, { widthMm: 25.4 / 144, enabled: true }],
    [{ widthMm: 0.5 }, { widthMm: 0.5 }],
    [{ style: 'dashed' }, { style: 'dash' }],
    [{ style: 'none' }, { enabled: false }],
    [{ style: 'zigzag', color: '#ABCDEF' }, { style: 'solid', color: '#abcdef' }],
    [{ color: 'red' }, { color: '#374151' }]
  ];
  for (const [input, expected] of cases) {
    const out = P.normalizePageSpec({ footnoteSeparator: input }).footnoteSeparator;
    for (const [k, v] of Object.entries(expected)) assert.equal(out[k], v, JSON.stringify(input) + ' ' + k);
  }
  const col = P.normalizePageSpec({ columnSeparator: { style: 'wavy', widthMm: 30, verticalAlign: 'x', color: '#FFFFFF' } }).columnSeparator;
  assert.deepEqual(plain(col), { enabled: false, style: 'solid', widthMm: 10, heightPct: 100, verticalAlign: 'middle', color: '#ffffff' });
});

test('margins always leave room for the content box', () => {
  const cases = [
    [{ size: 'A5', margins: { top: 150, bottom: 150, left: 10, right: 10 } }],
    [{ size: 'Custom', widthMm: 30, heightMm: 30, margins: { top: 20, bottom: 20, left: 20, right: 20 } }],
    [{ margins: { top: -5, left: 'x' } }]
  ];
  for (const [input] of cases) {
    const out = P.normalizePageSpec(input);
    const m = out.margins;
    assert.ok(out.heightMm - m.top - m.bottom >= P.MIN_CONTENT_MM - 0.01, JSON.stringify(input));
    assert.ok(out.widthMm - m.left - m.right >= P.MIN_CONTENT_MM - 0.01, JSON.stringify(input));
    for (const side of ['top', 'right', 'bottom', 'left']) assert.ok(m[side] >= 0);
  }
  // Ordinary margins are kept as stored.
  assert.deepEqual(plain(P.normalizePageSpec({ margins: { top: 10, right: 11 } }).margins), { top: 10, right: 11, bottom: 25.4, left: 25.4 });
});

test('page number record and formats', () => {
  const cases = [
    [{ restartAt: 0 }, 'restartAt', null],
    [{ restartAt: 2.5 }, 'restartAt', 2.5],
    [{ restartAt: 0.5 }, 'restartAt', 1],
    [{ restartAt: 'abc' }, 'restartAt', null],
    [{ position: 'middle' }, 'position', 'bottom-center'],
    [{ format: 'greek' }, 'format', 'decimal'],
    [{}, 'showOnFirstPage', true],
    [{ showOnFirstPage: false }, 'showOnFirstPage', false]
  ];
  for (const [input, key, value] of cases) assert.equal(P.normalizePageNumberSpec(input)[key], value, JSON.stringify(input));
  const formats = [
    [27, 'lower-alpha', 'aa'], [26, 'upper-alpha', 'Z'], [1, 'upper-alpha', 'A'], [702, 'upper-alpha', 'ZZ'], [703, 'upper-alpha', 'AAA'],
    [0, 'upper-roman', 'I'], [1994, 'upper-roman', 'MCMXCIV'], [4, 'lower-roman', 'iv'], [3999, 'upper-roman', 'MMMCMXCIX'],
    [5000, 'upper-roman', 'MMMMM'], ['x', 'decimal', '1'], [7.9, 'decimal', '7'], [-3, 'decimal', '1']
  ];
  for (const [v, f, want] of formats) assert.equal(P.formatPageNumber(v, f), want, `${v} ${f}`);
});

test('header and footer record', () => {
  const legacy = P.normalizeHeaderFooterSpec({ text: 'A & <b>' });
  assert.equal(legacy.html, 'A &amp; &lt;b&gt;');
  assert.equal(legacy.text, 'A & <b>');
  const rich = P.normalizeHeaderFooterSpec({ html: 'one<br>two&nbsp;', differentFirstPage: 1 });
  assert.equal(rich.text, 'one\ntwo');
  assert.equal(rich.differentFirstPage, false);
  assert.equal(rich.linkToPrevious, false);
});

test('sections: clone, ensure and legacy mirrors', () => {
  const model = { page: { size: 'A5' }, header: { text: 'H' }, sections: [{ startType: 'weird', extra: 1 }, { id: 's2', startType: 'odd-page' }] };
  const sections = P.ensureSectionsModel(model);
  assert.equal(sections[0].id, 'section-1');
  assert.equal(sections[0].startType, 'next-page');
  assert.equal(sections[0].page.size, 'A5');
  assert.equal(sections[0].header.html, 'H');
  assert.equal('extra' in sections[0], false);
  assert.equal(sections[1].id, 's2');
  assert.equal(model.page.widthMm, 148);
  const bare = { page: {} };
  assert.equal(P.ensureSectionsModel(bare)[0].id, 'section-1');
});

test('section break plans', () => {
  const cases = [
    [0, 'odd-page', {}, { blankPages: 1, newPage: true }],
    [0, 'even-page', {}, { blankPages: 0, newPage: true }],
    [1, 'odd-page', {}, { blankPages: 0, newPage: true }],
    [1, 'even-page', {}, { blankPages: 1, newPage: true }],
    [3, 'next-page', {}, { blankPages: 0, newPage: true }],
    [3, 'continuous', { continuousSupported: true }, { blankPages: 0, newPage: false }],
    [3, 'continuous', { continuousSupported: false }, { blankPages: 0, newPage: true }],
    [3, 'bogus', {}, { blankPages: 0, newPage: true }]
  ];
  for (const [i, type, opts, want] of cases) assert.deepEqual(plain(P.sectionBreakPlan(i, type, opts)), want, `${i} ${type}`);
});

test('continuous section compatibility', () => {
  const base = (page) => ({ page: P.normalizePageSpec(page), header: P.normalizeHeaderFooterSpec({}), footer: P.normalizeHeaderFooterSpec({}), pageNumber: P.normalizePageNumberSpec({}) });
  const one = base({});
  const two = base({ columns: 2 });
  const twoGap = base({ columns: 2, columnDefinitions: [{ gapAfterMm: 12 }, {}] });
  const margins = base({ margins: { top: 30 } });
  const sep = base({ columns: 2, columnSeparator: { enabled: true } });
  const header = Object.assign(base({ columns: 2 }), { header: P.normalizeHeaderFooterSpec({ html: 'x' }) });
  const linked = Object.assign(base({ columns: 2 }), { header: P.normalizeHeaderFooterSpec({ html: 'x', linkToPrevious: true }) });
  assert.equal(P.continuousSectionCanSharePage(one, base({})), true);
  assert.equal(P.continuousSectionCanSharePage(one, margins), false);
  assert.equal(P.continuousSectionCanSharePage(one, two), false);
  assert.equal(P.continuousSectionCanShareFragment(one, two), true);
  assert.equal(P.continuousSectionCanShareFragment(one, twoGap), false);
  assert.equal(P.continuousSectionCanShareFragment(one, sep), false);
  assert.equal(P.continuousSectionCanShareFragment(one, header), false);
  assert.equal(P.continuousSectionCanShareFragment(one, linked), true);
  assert.equal(P.continuousSectionCanShareFragment(two, one), false);
});

test('search helpers', () => {
  assert.equal(P.maxFittingIndex(1, 100, (i) => i <= 37), 37);
  assert.equal(P.maxFittingIndex(1, 100, () => false), 0);
  assert.equal(P.maxFittingIndex(5, 2, () => true), 5);
  const text = 'alpha beta  gamma';
  assert.equal(P.previousWordBoundary(text, 14), 12);
  assert.equal(P.previousWordBoundary(text, 12), 6);
  assert.equal(P.previousWordBoundary(text, 3), 1);
});

test('header and footer sanitising', () => {
  const cases = [
    ['<p onclick="x()">a<script>bad()</script></p>', '<p>a</p>'],
    ['<img src="https://example.com/a.png" alt="a">', ''],
    ['<img src="data:image/png;base64,AAAA" alt="' + 'x'.repeat(300) + '" onerror="y">', '<img src="data:image/png;base64,AAAA" alt="' + 'x'.repeat(240) + '">'],
    ['<span data-field="page" class="k">1</span>', '<span data-field="page" contenteditable="false">1</span>'],
    ['<section><em>t</em></section><!-- c -->', '<em>t</em>'],
    ['<span style="color: red; position: fixed; background-color: url(x)">z</span>', '<span style="color: red">z</span>'],
    ['<a href="javascript:alert(1)">link</a>', 'link'],
    ['<td colspan="2" width="3">c</td>', '<td colspan="2">c</td>'],
    // A header picture keeps its one class; any other class goes.
    ['<img class="hf-inline-image" alt="" src="data:image/png;base64,AAAA">', '<img class="hf-inline-image" alt="" src="data:image/png;base64,AAAA">'],
    ['<img class="hf-inline-image evil" src="data:image/png;base64,AAAA"><span class="hf-inline-image">s</span>', '<img src="data:image/png;base64,AAAA"><span>s</span>']
  ];
  for (const [input, want] of cases) assert.equal(P.sanitizeHeaderFooterHtml(input, win.document), want, input);
});

test('fields', () => {
  const cases = [
    ['page', { pageFormatted: 'iv', page: 4 }, {}, 'iv'],
    ['page', { displayPage: 3 }, {}, '3'],
    ['page', {}, {}, '1'],
    ['num-pages', {}, { pageCount: 9 }, '9'],
    ['title', {}, { modelTitle: 'Essay' }, 'Essay'],
    ['heading-2', { heading2: 'Intro' }, {}, 'Intro'],
    ['section-pages', {}, {}, '1'],
    ['nonsense', {}, {}, '']
  ];
  for (const [name, ctx, env, want] of cases) assert.equal(P.fieldValue(name, ctx, env), want, name);
  const host = win.document.createElement('div');
  host.innerHTML = '<span data-field="page">?</span><span data-field="odd">?</span>';
  P.renderFieldsIn(host, { page: 5 }, { tr: (k, f) => f + '!' });
  assert.equal(host.innerHTML, '<span data-field="page" contenteditable="false" data-field-label="Page number!" title="Page number!">5</span><span data-field="odd" contenteditable="false" data-field-label="Field!" title="Field!"></span>');
});

test('body helpers', () => {
  const d = win.document;
  const el = (html) => { const h = d.createElement('div'); h.innerHTML = html; return h.firstElementChild; };
  const empties = [
    ['<p><br></p>', true], ['<p>  </p>', true], ['<p>\u200b</p>', true], ['<p>x</p>', false], ['<p><br><br></p>', false],
    ['<p><img src="data:,"></p>', false], ['<p><span data-field="page"></span></p>', false], ['<hr class="page-break">', false]
  ];
  for (const [html, want] of empties) assert.equal(P.isEmptyBlock(el(html)), want, html);
  assert.equal(P.isEmptyBlock(null), true);
  const p = el('<p>x</p>');
  const id = P.ensureDocumentBlockId(p);
  assert.match(id, /^block-[0-9a-z]+-[0-9a-z]{6}$/);
  assert.equal(P.ensureDocumentBlockId(p), id);
  assert.equal(P.ensureDocumentBlockId(d.createTextNode('x')), '');
  const rgb = [['rgb(300, -2, 16)', '#ff0010'], ['rgba(1,2,3,0)', ''], ['transparent', ''], ['#A0B0C0', '#A0B0C0'], ['red', ''], ['rgba(1, 2, 3, 0.5)', '#010203']];
  for (const [input, want] of rgb) assert.equal(P.rgbToHex(input), want, input);
  assert.equal(P.esc(`a&<>"'`), 'a&amp;&lt;&gt;&quot;&#39;');
  assert.equal(P.px(25.4), 96);
  const model = P.newDocumentModel({});
  assert.equal(model.html, '<p><br></p>');
  assert.equal(model.structureVersion, 2);
  assert.deepEqual(Object.keys(model).slice(0, 8), ['schema', 'projectType', 'version', 'structureVersion', 'proofingLanguage', 'title', 'metadata', 'page']);
});

test('section of a node follows section breaks on its page', () => {
  const d = win.document;
  d.body.innerHTML = '<section class="doc-page" data-section-id="s1"><div class="page-header"><span id="hd">h</span></div>' +
    '<div class="page-content"><p data-doc-block-id="a" id="pa">a</p><hr class="section-break" data-section-id="s2" data-section-break-type="continuous">' +
    '<p data-doc-block-id="b"><b id="pb">b</b></p></div><div class="page-footer"><i id="ft">f</i></div></section>';
  assert.equal(P.sectionIdForNode(d.getElementById('pa')), 's1');
  assert.equal(P.sectionIdForNode(d.getElementById('pb').firstChild), 's2');
  assert.equal(P.sectionIdForNode(d.getElementById('ft')), 's1');
  assert.equal(P.sectionIdForNode(d.body), null);
});

test('model load rules', () => {
  for (const bad of [null, {}, { projectType: 'sheet' }]) assert.throws(() => P.applyModelLoadRules(bad), /^Error: Invalid document project\.$/);
  const stored = {
    projectType: 'document', title: '  ', proofingLanguage: 'HR-hr', page: { size: 'A5' }, notes: { footnotes: 'x' },
    comments: {}, sources: null, review: { other: 1 }, protection: { enabled: true }, editor: { snapToPage: false },
    html: '', pasteEvidenceDraft: [1], authorshipDraftId: 'd', sections: [{ id: 's1', page: { size: 'A3' } }]
  };
  const model = P.applyModelLoadRules(stored, { tr: (k, f) => f + '*' });
  assert.equal(model.title, 'Untitled document*');
  assert.equal(model.proofingLanguage, 'hr');
  assert.deepEqual(plain(model.notes), { footnotes: [], endnotes: [] });
  assert.deepEqual(plain(model.comments), []);
  assert.deepEqual(plain(model.sources), []);
  assert.deepEqual(plain(model.review), { trackChanges: false, other: 1 });
  assert.deepEqual(plain(model.protection), { enabled: true, allowComments: true });
  assert.deepEqual(plain(model.editor), { snapEnabled: true, snapToObjects: true, snapToPage: false });
  assert.equal(model.html, '<p><br></p>');
  assert.equal('pasteEvidenceDraft' in model, false);
  assert.equal('authorshipDraftId' in model, false);
  assert.equal(model.page.size, 'A3', 'the page mirrors section 1');
  assert.equal(stored.page.size, 'A5', 'the stored value is not touched');
  const recovered = P.applyModelLoadRules({ projectType: 'document', pasteEvidenceDraft: [1] }, { fromRecovery: true });
  assert.deepEqual(plain(recovered.pasteEvidenceDraft), [1]);
  assert.deepEqual(plain(P.fillMetadata({ metadata: { author: 'A' } }).metadata), { author: 'A', subject: '', description: '', keywords: '', category: '' });
});
