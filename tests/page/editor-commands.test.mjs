// The editor commands' pure parts: finding text (case, whole words, diacritics), replacing a text range
// inside formatted markup, link targets and the schemes a link may carry, and where a blank page puts
// its page boundaries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-editor-commands.js']);
const EC = win.TalvoDocumentEditorCommands;
// Answers come from the page's realm: compare them as plain data.
const plain = (x) => JSON.parse(JSON.stringify(x));

test('find: case, whole words and diacritics as a table', () => {
  const cases = [
    ['banana', 'a', {}, [[1, 2], [3, 4], [5, 6]]],
    ['Cat cat CAT', 'cat', {}, [[0, 3], [4, 7], [8, 11]]],
    ['Cat cat CAT', 'cat', { matchCase: true }, [[4, 7]]],
    ['cat concatenate cat_1 cat.', 'cat', { wholeWords: true }, [[0, 3], [22, 25]]],
    ['Čćžš ČĆŽŠ', 'čćžš', {}, [[0, 4], [5, 9]]],
    ['čćžš', 'cczs', {}, []],
    ['aaaa', 'aa', {}, [[0, 2], [2, 4]]],
    ['riječ riječi', 'riječ', { wholeWords: true }, [[0, 5]]],
    ['anything', '', {}, []]
  ];
  for (const [text, query, options, expected] of cases) {
    assert.deepEqual(plain(EC.searchText(text, query, options)).map((m) => [m.start, m.end]), expected, `${query} in ${text}`);
  }
});

test('find runs over every block and names each match by block id and text offsets', () => {
  const doc = win.document;
  const holder = doc.createElement('div');
  holder.innerHTML = '<p data-doc-block-id="a">one <b>cat</b></p><h2 data-doc-block-id="b">Cat and cat</h2><p>no id cat</p>';
  assert.deepEqual(plain(EC.findMatches(Array.from(holder.children), 'cat', { matchCase: true })),
    [{ blockId: 'a', start: 4, end: 7 }, { blockId: 'b', start: 8, end: 11 }]);
});

test('find leaves out text in tracked deletions: a word replaced with tracking is not found again', () => {
  const holder = win.document.createElement('div');
  const del = '<del data-doc-change-id="c1" data-doc-change-type="delete">cat</del>';
  holder.innerHTML = `<p data-doc-block-id="a">${del}<ins data-doc-change-id="c2">dog</ins> cat <del>cat</del></p>`;
  assert.deepEqual(plain(EC.findMatches(Array.from(holder.children), 'cat', {})),
    [{ blockId: 'a', start: 7, end: 10 }, { blockId: 'a', start: 11, end: 14 }]);
  assert.deepEqual(plain(EC.findMatches(Array.from(holder.children), 'tdo', {})), []);
});

test('a replaced range keeps the markup around it and the formatting where it starts', () => {
  const doc = win.document;
  const cases = [
    ['<p>banana</p>', 1, 2, 'o', '<p>bonana</p>'],
    ['<p>one <b>two</b> three</p>', 4, 7, '2', '<p>one <b>2</b> three</p>'],
    ['<p>one <b>two</b> three</p>', 2, 9, 'X', '<p>onXhree</p>'],
    ['<p><i>ab</i>cd</p>', 2, 2, '-', '<p><i>ab-</i>cd</p>'],
    ['<p>abc</p>', 0, 3, '', '<p></p>']
  ];
  for (const [html, start, end, text, expected] of cases) {
    const holder = doc.createElement('div');
    holder.innerHTML = html;
    assert.equal(EC.replaceTextRange(holder.firstChild, start, end, text), true);
    assert.equal(holder.innerHTML, expected, html);
  }
});

test('link targets: schemes kept, https added, unsafe targets refused', () => {
  const cases = [
    ['web', 'example.com', { href: 'https://example.com' }],
    ['web', '  https://example.com/a?b=1 ', { href: 'https://example.com/a?b=1' }],
    ['web', 'http://x.org', { href: 'http://x.org' }],
    ['web', 'ftp://files.example.com/a', { href: 'ftp://files.example.com/a' }],
    ['web', 'FTP:files', { href: 'FTP:files' }],
    ['web', 'localhost:8080/x', { href: 'https://localhost:8080/x' }],
    ['web', '#section-2', { href: '#section-2' }],
    ['web', 'javascript:alert(1)', { error: 'refused' }],
    ['web', 'JavaScript:alert(1)', { error: 'refused' }],
    ['web', 'data:text/html,hi', { error: 'refused' }],
    ['web', 'file:///etc/passwd', { error: 'refused' }],
    ['web', 'java\tscript:alert(1)', { error: 'refused' }],
    ['web', 'https://', { error: 'empty' }],
    ['web', '   ', { error: 'empty' }],
    ['email', 'MAILTO:ana@example.com', { href: 'mailto:ana@example.com', label: 'ana@example.com' }],
    ['email', 'ana@example.com', { href: 'mailto:ana@example.com' }],
    ['email', '', { error: 'empty' }],
    ['bookmark', '', { error: 'noBookmark' }]
  ];
  for (const [type, raw, expected] of cases) {
    const got = EC.linkTarget(type, raw, '');
    for (const [k, v] of Object.entries(expected)) assert.equal(got[k], v, `${type} ${raw}: ${k}`);
  }
  assert.deepEqual(plain(EC.linkTarget('bookmark', '', 'intro')), { href: '#intro', label: 'intro' });
  assert.deepEqual(plain(['https://a', 'mailto:a@b', 'ftp://a', 'javascript:x', 'file:///x', '#a', 'data:x'].map(EC.openableHref)),
    [true, true, true, false, false, false, false]);
});

test('a blank page gets a boundary before unless it starts a page with text after it, and one after when text follows', () => {
  const doc = win.document;
  const make = (html) => { const h = doc.createElement('div'); h.innerHTML = html; return Array.from(h.children); };
  const cases = [
    // [blocks, index, offset, total, expected]
    ['<p>x</p>', 0, 0, 0, { before: true, after: false }],
    ['<p></p>', 0, 0, 0, { before: true, after: false }],
    ['<p>abc</p>', 0, 0, 3, { before: false, after: true }],
    ['<p>abc</p>', 0, 1, 3, { before: true, after: true }],
    ['<p>abc</p>', 0, 3, 3, { before: true, after: false }],
    ['<p>abc</p><p>d</p>', 0, 3, 3, { before: true, after: true }],
    ['<p>a</p><hr class="page-break"><p>b</p>', 2, 0, 1, { before: false, after: true }],
    ['<p>a</p><hr class="section-break" data-section-break-type="continuous"><p>b</p>', 2, 0, 1, { before: true, after: true }]
  ];
  for (const [html, index, offset, total, expected] of cases) {
    const blocks = make(html);
    assert.deepEqual(plain(EC.blankPagePlan({ blocks, index, offset, total, block: blocks[index] })), expected, `${html} @${index}:${offset}`);
  }
});

test('CSS lengths in millimetres', () => {
  assert.deepEqual(plain(['10mm', '1cm', '1in', '72pt', '6pc', '96px', '96', '', 'x'].map((v) => Math.round(EC.cssMm(v) * 100) / 100)),
    [10, 10, 25.4, 25.4, 25.4, 25.4, 25.4, 0, 0]);
});

test('the controller refuses to start without its collaborators', () => {
  assert.throws(() => EC.createEditorCommands({ document: win.document }), /missing dependencies/);
});
