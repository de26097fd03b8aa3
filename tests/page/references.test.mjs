// The references kernel from tables of cases (labels, bibliography entries per style, authors, number
// formats, CSL-JSON both ways, de-duplication keys), bookmark names, page-number compression, index
// collation, and table of contents rows, split and merge on a small block list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const w = loadPage(['document-references.js', 'document-toc-controller.js', 'document-bookmark-controller.js', 'document-navigation-controller.js']);
const R = w.TalvoDocumentReferences;
const T = w.TalvoDocumentTocController;
const B = w.TalvoDocumentBookmarkController;
const plain = (v) => JSON.parse(JSON.stringify(v));

const SMITH_DOE = { id: 'a', author: 'Smith, John; Doe, Jane', year: '2020', title: 'Writing well' };

test('citation labels in the five styles', () => {
  const cases = [
    ['apa7', SMITH_DOE, 1, '45', '(Smith & Doe, 2020, p. 45)'],
    ['harvard', SMITH_DOE, 1, '45', '(Smith and Doe 2020, p. 45)'],
    ['chicago-author-date', SMITH_DOE, 1, '45', '(Smith and Doe 2020, 45)'],
    ['vancouver', SMITH_DOE, 3, '45', '[3, p. 45]'],
    ['ieee', SMITH_DOE, 2, '', '[2]'],
    ['apa7', { author: 'Smith and Jones & Lee', year: '2019' }, 1, '', '(Smith et al., 2019)'],
    ['apa7', { author: 'Anderson', year: '2001' }, 1, '', '(Anderson, 2001)'],
    ['apa7', {}, 1, '', '(Anon., n.d.)'],
    ['unknown-style', { author: 'Ann Lee', year: ' 1999 ' }, 1, '', '(Lee, 1999)'],
    ['ieee', SMITH_DOE, 0, '', '[1]']
  ];
  for (const [style, source, n, loc, want] of cases) assert.equal(R.citationLabel(source, style, n, loc), want, style + ' ' + JSON.stringify(source));
});

test('bibliography entries per style', () => {
  const book = { author: 'Smith, John', year: '2020', title: 'Writing well', publisher: 'Academic Press', edition: '2', pages: '10-20' };
  const article = { author: 'Doe, Jane', year: '2021', title: 'On notes', publisher: 'Journal of Notes', volume: '4', issue: '2', pages: '1-9',
    doi: 'https://dx.doi.org/10.1000/xyz', accessed: '2024-03-01', type: 'article' };
  const cases = [
    ['apa7', book, 'Smith, John (2020). Writing well. Academic Press, 2 ed., 10-20.'],
    ['harvard', book, 'Smith, John (2020) Writing well. Academic Press, 2 ed., 10-20.'],
    ['chicago-author-date', book, 'Smith, John. 2020. Writing well. Academic Press, 2 ed., 10-20.'],
    ['vancouver', book, 'Smith, John. Writing well. Academic Press; 2 ed.; 10-20. 2020.'],
    ['ieee', book, 'Smith, John, \u201cWriting well,\u201d Academic Press, pp. 10-20, 2020.'],
    ['apa7', article, 'Doe, Jane (2021). On notes. Journal of Notes, 4(2), 1-9. https://doi.org/10.1000/xyz. Accessed 2024-03-01.'],
    ['ieee', article, 'Doe, Jane, \u201cOn notes,\u201d Journal of Notes, vol. 4, no. 2, pp. 1-9, 2021. https://doi.org/10.1000/xyz. Accessed 2024-03-01.'],
    ['apa7', {}, 'Anonymous (n.d.). Untitled.']
  ];
  for (const [style, source, want] of cases) assert.equal(R.bibliographyText(source, style), want, style);
});

test('authors, surnames and number formats', () => {
  assert.deepEqual(plain(R.authorParts('Smith, J.; Doe, J. AND Lee & Kim ;')), ['Smith, J.', 'Doe, J.', 'Lee', 'Kim']);
  assert.deepEqual(plain(R.authorParts('Alexander Brandon')), ['Alexander Brandon'], '"and" inside a word does not split');
  assert.equal(R.surname('Ada Lovelace'), 'Lovelace');
  assert.equal(R.surname('Čović, Ivana'), 'Čović');
  const formats = [[1, 'decimal', '1'], [4, 'upper-roman', 'IV'], [1994, 'lower-roman', 'mcmxciv'], [26, 'upper-alpha', 'Z'],
    [27, 'upper-alpha', 'AA'], [28, 'lower-alpha', 'ab'], [0, 'decimal', '1'], [3.7, 'decimal', '3']];
  for (const [n, f, want] of formats) assert.equal(R.formatNumber(n, f), want, f + ' ' + n);
});

test('configuration defaults and clamping', () => {
  const c = R.normalize({ citationStyle: 'nope', toc: { levels: 12, leader: 'stars', showPageNumbers: 0 }, captions: { chapterSeparator: '/' } });
  assert.equal(c.citationStyle, 'apa7');
  assert.deepEqual(plain(c.toc), { levels: 9, showPageNumbers: true, rightAlignPageNumbers: true, leader: 'dots' });
  assert.equal(R.normalize({ toc: { levels: 0 } }).toc.levels, 3);
  assert.equal(c.captions.chapterSeparator, '-');
  assert.equal(R.normalize(null).index.compressPageRanges, true);
});

test('CSL-JSON out and back in', () => {
  const source = { id: 'source-1', author: 'Smith, John; Ada Lovelace; Plato', year: '2020', title: 'Writing well', publisher: 'Notes Quarterly',
    volume: '3', issue: '1', pages: '5-9', doi: '10.1/x', url: 'https://example.org', accessed: '2024-3', type: 'article' };
  const csl = plain(R.toCslJson(source));
  assert.deepEqual(csl, { id: 'source-1', type: 'article-journal', title: 'Writing well',
    author: [{ family: 'Smith', given: 'John' }, { family: 'Lovelace', given: 'Ada' }, { family: 'Plato' }],
    issued: { 'date-parts': [[2020]] }, volume: '3', issue: '1', page: '5-9', DOI: '10.1/x', URL: 'https://example.org',
    'container-title': 'Notes Quarterly', accessed: { 'date-parts': [[2024, 3, 1]] } });
  const back = plain(R.fromCslJson(csl));
  assert.deepEqual(back, Object.assign({}, source, { author: 'Smith, John; Lovelace, Ada; Plato', accessed: '2024-03-01', edition: '' }));
  assert.equal(R.toCslJson({ title: 'B', type: 'book', publisher: 'P' }).publisher, 'P');
  const items = [{ type: 'post-weblog', title: 'Blog', author: [{ literal: 'NASA' }] }, { type: 'x' }, 5, { type: 'speech', author: [{ given: 'Ana' }] }];
  assert.deepEqual(plain(R.sourcesFromCslJson(items)).map((s) => [s.type, s.author, s.title]), [['web', 'NASA', 'Blog'], ['other', 'Ana', '']]);
  assert.equal(R.sourcesFromCslJson({ title: 'One' }).length, 1, 'a single object is a one-item list');
});

test('de-duplication and search keys', () => {
  assert.equal(R.doiKey(' https://doi.org/10.1/ABC '), '10.1/abc');
  assert.equal(R.doiKey('http://dx.doi.org/10.1/abc'), '10.1/abc');
  assert.equal(R.doiKey('doi: 10.1/abc'), '10.1/abc');
  assert.equal(R.metadataKey({ title: 'T', author: 'A', year: '1', type: 'book' }), R.metadataKey({ title: ' t ', author: 'a', year: '1', type: 'book' }));
  assert.equal(R.metadataKey({ author: 'A' }), '');
  assert.equal(R.searchKey('Đurđević Čović'), 'durdevic covic');
});

test('page numbers compress into ranges; other labels stay as they came', () => {
  const cases = [[['3', '4', '5', '7', '8', '10'], '3\u20135, 7, 8, 10'], [['ii', 'iii', 'ii'], 'ii, iii'], [['9', '2', '1', '3', ' ', '2'], '1\u20133, 9'], [[], '']];
  for (const [labels, want] of cases) assert.equal(R.compressPageNumbers(labels), want, labels.join());
  assert.deepEqual(plain(R.normalizeIndexEntry({ term: ' Cell ', crossType: 'x', crossTarget: 'y' })), { term: 'Cell', subentry: '', sortKey: '', crossType: 'none', crossTarget: '' });
});

test('captions number with and without the chapter', () => {
  assert.equal(R.captionNumber(2, '2', { chapterNumbering: true, chapterSeparator: '-' }), '2-2');
  assert.equal(R.captionNumber(1, '', { chapterNumbering: true }), '1');
  assert.equal(R.captionNumber(3, 'II', { chapterNumbering: false }), '3');
});

test('bookmark names are safe, unique and never begin with a digit', () => {
  const cases = [['2024 results!', 'Bookmark_2024_results'], ['  Uvod u  temu ', 'Uvod_u_temu'], ['a<b>c', 'a_b_c'], ['___', ''], ['x'.repeat(90), 'x'.repeat(80)]];
  for (const [text, want] of cases) assert.equal(B.safeName(text), want, text);
  assert.equal(B.uniqueName('2024 results', ['Bookmark_2024_results']), 'Bookmark_2024_results_2');
  assert.equal(B.uniqueName('!!', ['Bookmark', 'Bookmark_2']), 'Bookmark_3');
  assert.equal(B.nearbyWords('one two three four five', 8), 'one two three four');
});

function blocksOf(html) {
  const div = w.document.createElement('div');
  div.innerHTML = html;
  return Array.from(div.children);
}

test('table of contents rows: levels, marked paragraphs, generated blocks and empty headings', () => {
  const blocks = blocksOf('<h1 data-doc-block-id="a">Intro</h1><h3 data-doc-block-id="b">Deep</h3><p data-doc-block-id="c" data-toc-level="2">Marked</p>' +
    '<div class="table-of-contents" data-doc-block-id="t"><h2>x</h2></div><h2 data-doc-block-id="d"> </h2><p data-doc-block-id="e" data-doc-style="custom">Styled</p>');
  const entries = blocks.map((b, i) => ({ block: b, pageLabel: String(i + 1) }));
  const resolveStyle = (name) => (name === 'custom' ? { outlineLevel: 2 } : {});
  let n = 0;
  const rows = T.rows(w.document, { config: { levels: 2 }, entries, resolveStyle, ensureAnchor: (b) => b.id || (b.id = 'h' + (n += 1)) });
  assert.deepEqual(plain(rows.map((r) => [r.className, r.querySelector('a').getAttribute('href'), r.textContent])),
    [['toc-level-1 toc-leader-dots', '#h1', 'Intro1'], ['toc-level-2 toc-leader-dots', '#h2', 'Marked3'], ['toc-level-2 toc-leader-dots', '#h3', 'Styled6']]);
  const block = w.document.createElement('div');
  assert.equal(T.render(block, { config: { showPageNumbers: false, rightAlignPageNumbers: false, leader: 'none' }, entries, resolveStyle, ensureAnchor: (b) => b.id, title: 'Contents' }), true);
  assert.equal(block.className, 'table-of-contents toc-no-right-align');
  assert.deepEqual([block.getAttribute('data-toc-levels'), block.getAttribute('data-toc-show-pages'), block.getAttribute('data-toc-leader')], ['3', '0', 'none']);
  assert.equal(block.querySelector('h2').textContent, 'Contents');
  assert.equal(block.querySelectorAll('.toc-page').length, 0);
  assert.equal(T.render(w.document.createElement('div'), { entries: [] }), false);
});

test('a table of contents splits into a titled head and an untitled tail and merges back', () => {
  const block = blocksOf('<div class="table-of-contents" data-doc-block-id="t"><h2>Contents</h2><ol><li>a</li><li>b</li><li>c</li><li>d</li></ol></div>')[0];
  const target = w.document.createElement('div');
  // The container holds the title and two rows.
  const overflows = (el) => el.lastChild.querySelectorAll('li').length > 2;
  const marks = [];
  const [head, tail] = T.split(block, target, overflows, (el) => marks.push(['start', el.textContent]), (el) => marks.push(['end', el.textContent]));
  assert.equal(head.textContent, 'Contentsab');
  assert.equal(tail.textContent, 'cd');
  assert.equal(tail.querySelector('h2'), null);
  assert.equal(head.getAttribute('data-doc-block-id'), 't');
  assert.equal(tail.getAttribute('data-doc-block-id'), 't');
  assert.deepEqual(marks, [['end', 'Contentsab'], ['start', 'cd']]);
  assert.equal(target.children.length, 0, 'probes are removed');
  assert.equal(T.split(block, target, () => true), null, 'not even one row fits');
  const merged = T.merge([head, tail], (el) => el);
  assert.equal(merged.textContent, 'Contentsabcd');
  assert.equal(merged.getAttribute('data-doc-block-id'), 't');
});

test('the index groups terms in any case, collates by the document language and compresses pages', () => {
  const noop = () => {};
  const model = { references: {} };
  const ctl = (language) => w.TalvoDocumentNavigationController.createNavigationController({
    document: w.document, stack: w.document.body, tr: (k, f) => f, showToast: noop, getModel: () => model, references: R, toc: T,
    withAllPages: (fn) => fn(), pageEntries: () => [], canonicalBlocks: () => [], layoutBlocks: noop, commit: noop, caret: () => null,
    paragraphPart: noop, textLength: () => 0, newId: (p) => p, openQuickForm: noop, insertInline: noop, commitDom: noop, liveRange: () => null,
    isDocumentProtected: () => false, language: () => language });
  const marker = (term, extra = {}) => {
    const el = w.document.createElement('span');
    el.setAttribute('data-index-term', term);
    for (const [k, v] of Object.entries(extra)) el.setAttribute('data-index-' + k, v);
    return el;
  };
  const words = ['žaba', 'džep', 'cesta', 'čaša', 'ćup', 'đak', 'dom', 'lopta', 'ljubav', 'nos', 'njiva', 'šuma', 'sat', 'zec'];
  const hr = ctl('hr').collectIndexEntries(words.map((t) => marker(t)), new Map());
  assert.deepEqual(plain(hr.map((g) => g.term)), ['cesta', 'čaša', 'ćup', 'dom', 'džep', 'đak', 'lopta', 'ljubav', 'nos', 'njiva', 'sat', 'šuma', 'zec', 'žaba']);
  const markers = [marker('Cell'), marker('cell'), marker('cell', { subentry: 'wall' }), marker('Cell', { 'cross-type': 'see', 'cross-target': 'Tissue' }),
    marker('  '), marker('Apple', { 'sort-key': 'zzz' }), marker('cell')];
  const labels = new Map([[0, '3'], [1, '4'], [2, '9'], [6, '5']]);
  const groups = ctl('en').collectIndexEntries(markers, labels);
  assert.deepEqual(plain(groups.map((g) => [g.term, g.pages, g.cross, g.subs.map((s) => [s.term, s.pages])])), [
    ['Cell', ['3', '4', '5'], [{ type: 'see', target: 'Tissue' }], [['wall', ['9']]]],
    ['Apple', ['1'], [], []]]);
});
