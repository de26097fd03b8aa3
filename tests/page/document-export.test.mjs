// File > Export producers as case tables: RTF and plain text walks and escapes, the sanitised HTML
// page, and the OpenDocument package (entry order, stored entries, namespaces, styles, tables,
// pictures, sections and masters).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage([
  'talvo-office/talvo-platform.js', 'talvo-office/talvo-package-core.js', 'document-pagination.js',
  'document-style-runtime.js', 'document-text-export.js', 'document-odt-export.js'
]);
const T = win.TalvoDocumentTextExport;
const O = win.TalvoDocumentOdtExport;
const P = win.TalvoDocumentPagination;
const labels = { footnotes: 'Footnotes', endnotes: 'Endnotes' };
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==';

// Reads a ZIP whose entries are all stored (the only kind the exporter writes).
function storedEntries(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = [];
  let at = 0;
  while (at + 30 <= bytes.length && view.getUint32(at, true) === 0x04034b50) {
    const method = view.getUint16(at + 8, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 30, at + 30 + nameLength));
    const start = at + 30 + nameLength + extra;
    out.push({ name, method, data: bytes.subarray(start, start + size) });
    at = start + size;
  }
  return out;
}
const textOf = (entry) => new TextDecoder().decode(entry.data);
function odt(model) {
  const entries = storedEntries(O.build(Object.assign({ title: 'Essay', notes: { footnotes: [], endnotes: [] } }, model), {
    normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec
  }));
  const byName = Object.fromEntries(entries.map((e) => [e.name, e]));
  const xml = (name) => new win.DOMParser().parseFromString(textOf(byName[name]), 'application/xml');
  return { entries, byName, xml, content: textOf(byName['content.xml']), styles: textOf(byName['styles.xml']) };
}

test('RTF escapes braces, backslashes, accents and astral characters as ASCII', () => {
  const cases = [
    ['{a}\\b', '\\{a\\}\\\\b'],
    ['é', '\\u233?'],
    ['č', '\\u269?'],
    ['😀', '\\u-10179?\\u-8704?'],
    ['a\tb\nc\u0001', 'a\\tab b\\line c']
  ];
  for (const [input, want] of cases) assert.equal(T.rtfEscape(input), want, input);
  const out = T.rtf({ html: '<p>Čaj {x} 😀</p>', notes: {} }, labels);
  assert.ok(/^[\x00-\x7f]*$/.test(out), 'only ASCII');
  assert.ok(out.startsWith('{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24\n'));
  assert.ok(out.endsWith('}'));
});

test('RTF and text walk formatting, lists, tables, charts and notes', () => {
  const html = '<h1>Title</h1><p style="text-align:center"><b>bold</b> and <span style="font-size:16px">big</span></p>' +
    '<ol start="3"><li>three</li><li>four</li></ol><ul><li>dot</li></ul>' +
    '<table><tr><td>a</td><td>b</td></tr></table><div class="doc-chart" data-chart-config="{&quot;title&quot;:&quot;Sales&quot;}"></div>' +
    '<div class="doc-chart" data-chart-config="{bad"></div><button>Click</button><script>x()</script><p>end<br>line</p>';
  const model = { html, notes: { footnotes: [{ id: 'n1', html: '<p>A note</p>' }], endnotes: [] } };
  assert.equal(T.txt(model, labels),
    'Title\n\tbold and big\n'.replace('\t', '') + '3. three\n4. four\n• dot\na\tb\nSales\nend\nline\n\nFootnotes\n1. A note\n');
  const rtf = T.rtf(model, labels);
  for (const piece of ['{\\b\\fs36 Title}\\par', '{\\pard\\qc {\\b bold} and {\\fs24 big}\\par\n}', '\\pard\\li0 3. three\\par',
    '\\pard\\li0 \\u8226? dot\\par', 'a\\tab b\\par', 'Sales\\par', 'end\\line line\\par', 'Footnotes\\par\n1. A note\\par']) {
    assert.ok(rtf.includes(piece), piece + ' in ' + rtf);
  }
  assert.ok(!rtf.includes('Click') && !rtf.includes('x()'));
});

test('without notes there is no notes heading in RTF or text', () => {
  for (const fn of [T.rtf, T.txt]) assert.ok(!fn({ html: '<p>x</p>', notes: { footnotes: [], endnotes: [] } }, labels).includes('Footnotes'));
});

test('HTML export keeps images and fragment links and drops handlers, scripts and script links', () => {
  const payload = { html: `<div class="print-stack"><p onclick="steal()">Hi <a href="javascript:alert(1)">bad</a> <a href="#bookmark">ok</a>` +
    `<img src="${PNG}" alt="dot"><img src="https://example.com/track.png"><script>alert(1)</script><style>p{}</style>` +
    `<span contenteditable="true">e</span></p></div>` };
  const out = T.html(payload, 'Essay <1>');
  assert.ok(out.startsWith('<!doctype html>\n<html lang="en"><head><meta charset="utf-8">'));
  assert.ok(out.includes(`<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">`.replace(/'/g, '&#39;')));
  assert.ok(out.includes('<title>Essay &lt;1&gt;</title>'));
  assert.ok(!/onclick|javascript:|<script|contenteditable|p\{\}/.test(out), out);
  assert.ok(out.includes('href="#bookmark"') && out.includes(PNG));
  assert.ok(out.endsWith('</html>\n'));
});

test('ODT helpers: escaping, lengths, colours and spaces', () => {
  assert.equal(O.escapeXml('a&<>"\'\u0001\uFFFF'), 'a&amp;&lt;&gt;&quot;&apos;');
  const lengths = [['96px', '25.4mm'], ['12pt', '12pt'], ['-4px', ''], ['2em', ''], ['50%', ''], ['', ''], ['1.5cm', '1.5cm']];
  for (const [v, want] of lengths) assert.equal(O.length(v), want, v);
  const colours = [['#abcdef', '#abcdef'], ['#abc', '#aabbcc'], ['rgb(255, 0, 300)', '#ff00ff'], ['red', ''], ['rgba(1,2,3,0.5)', ''], ['transparent', '']];
  for (const [v, want] of colours) assert.equal(O.colour(v), want, v);
  assert.equal(O.spaceText('a   b\tc\nd\u200B'), 'a<text:s text:c="3"/>b<text:tab/>c<text:line-break/>d');
});

test('ODT package: entry order, stored entries, namespaces and metadata', () => {
  const r = odt({ html: '<p>Hello</p>', metadata: { author: 'Ana' } });
  assert.deepEqual(r.entries.map((e) => e.name), ['mimetype', 'content.xml', 'styles.xml', 'meta.xml', 'META-INF/manifest.xml']);
  assert.ok(r.entries.every((e) => e.method === 0));
  assert.equal(textOf(r.entries[0]), 'application/vnd.oasis.opendocument.text');
  for (const name of ['content.xml', 'styles.xml', 'meta.xml', 'META-INF/manifest.xml']) {
    const text = textOf(r.byName[name]);
    assert.ok(text.startsWith('<?xml version="1.0" encoding="UTF-8"?><'), name);
    assert.equal(r.xml(name).getElementsByTagName('parsererror').length, 0, name);
    assert.ok(text.includes('xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'), name);
  }
  assert.ok(textOf(r.byName['meta.xml']).includes('<dc:title>Essay</dc:title><meta:initial-creator>Ana</meta:initial-creator>'));
  assert.ok(r.content.includes('style:master-page-name="Page0"'));
});

test('ODT paragraphs: indents, spaces, headings, links and page breaks', () => {
  const r = odt({ html: '<h2>Head</h2><p style="text-indent:-10px;margin-left:96px">a   b <a href="https://x.org">x</a> <a href="javascript:y">y</a></p>' +
    '<hr class="page-break"><p>after</p>' });
  assert.ok(r.content.includes('text:outline-level="2"'));
  assert.ok(r.content.includes('fo:margin-left="25.4mm"') && !r.content.includes('fo:text-indent'));
  assert.ok(r.content.includes('a<text:s text:c="3"/>b'));
  assert.ok(r.content.includes('<text:a xlink:type="simple" xlink:href="https://x.org">x</text:a>') && !r.content.includes('javascript'));
  assert.ok(r.content.includes('fo:break-before="page"'));
});

test('ODT tables: a cell spanning two rows and two columns covers the right cells', () => {
  const r = odt({ html: '<table><tr><td colspan="2" rowspan="2">A</td><td>B</td></tr><tr><td>C</td></tr></table>' });
  const doc = r.xml('content.xml');
  const rows = Array.from(doc.getElementsByTagName('table:table-row'));
  const shape = rows.map((row) => Array.from(row.children).map((c) => c.localName === 'covered-table-cell' ? 'x' : c.textContent));
  assert.deepEqual(shape, [['A', 'x', 'B'], ['x', 'x', 'C']]);
  const first = rows[0].children[0];
  assert.equal(first.getAttribute('table:number-columns-spanned'), '2');
  assert.equal(first.getAttribute('table:number-rows-spanned'), '2');
  assert.equal(doc.getElementsByTagName('table:table-column')[0].getAttribute('table:number-columns-repeated'), '3');
});

test('ODT pictures: one stored copy per image, alt text for outside images', () => {
  const r = odt({ html: `<p><img src="${PNG}" alt="a"> <img src="${PNG}" alt="b"> <img src="https://x.org/i.png" alt="remote"></p>` });
  assert.deepEqual(r.entries.map((e) => e.name).filter((n) => n.startsWith('Pictures/')), ['Pictures/picture-1.png']);
  assert.equal((r.content.match(/xlink:href="Pictures\/picture-1.png"/g) || []).length, 2);
  assert.ok(r.content.includes('remote'));
  assert.ok(textOf(r.byName['META-INF/manifest.xml']).includes('manifest:full-path="Pictures/picture-1.png" manifest:media-type="image/png"'));
  assert.deepEqual(Array.from(r.byName['Pictures/picture-1.png'].data.subarray(1, 4)), [0x50, 0x4e, 0x47]);
});

test('ODT sections: a second section with a different first page has two masters', () => {
  const sections = [
    { id: 's1', page: { size: 'A4' }, header: { html: '<p>Head one</p>' }, footer: {}, pageNumber: { enabled: true, position: 'bottom-center' } },
    { id: 's2', page: { size: 'A4', orientation: 'landscape' }, header: { html: '<p>Cover</p>', firstHtml: '<p>First</p>', differentFirstPage: true }, footer: {}, pageNumber: {} }
  ];
  const r = odt({ sections, html: '<p>one</p><div data-section-break-type="next-page" data-section-id="s2"></div><p>two</p>' });
  const masters = Array.from(r.xml('styles.xml').getElementsByTagName('style:master-page')).map((m) => m.getAttribute('style:name'));
  assert.deepEqual(masters, ['Page0', 'Page1', 'Page1Rest']);
  assert.ok(r.styles.includes('fo:page-width="297mm"'));
  assert.ok(r.styles.includes('<text:page-number text:select-page="current">1</text:page-number>'));
  const doc = r.xml('content.xml');
  const two = Array.from(doc.getElementsByTagName('text:p')).find((p) => p.textContent === 'two');
  const styleName = two.getAttribute('text:style-name');
  const style = Array.from(doc.getElementsByTagName('style:style')).find((s) => s.getAttribute('style:name') === styleName);
  assert.equal(style.getAttribute('style:master-page-name'), 'Page1');
  assert.equal(style.getElementsByTagName('style:paragraph-properties')[0].getAttribute('fo:break-before'), 'page');
});

test('ODT title fields in body and header hold the title the document goes by, as the meta title', () => {
  const sections = [{ id: 's1', page: { size: 'A4' }, header: { html: '<p><span data-field="title" contenteditable="false">Document title</span></p>' }, footer: {}, pageNumber: {} }];
  const model = { title: 'Untitled document', notes: { footnotes: [], endnotes: [] }, sections,
    html: '<p>By <span data-field="title" contenteditable="false">Untitled document</span></p>' };
  const read = (options) => {
    const entries = Object.fromEntries(storedEntries(O.build(model, Object.assign({ normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec }, options))).map((e) => [e.name, textOf(e)]));
    return [entries['content.xml'].match(/<text:title>[^<]*<\/text:title>/g), entries['styles.xml'].match(/<text:title>[^<]*<\/text:title>/g),
      entries['meta.xml'].match(/<dc:title>[^<]*<\/dc:title>/)[0]];
  };
  assert.deepEqual(read({ documentTitle: () => 'Field trip <notes>' }), [['<text:title>Field trip &lt;notes&gt;</text:title>'],
    ['<text:title>Field trip &lt;notes&gt;</text:title>'], '<dc:title>Field trip &lt;notes&gt;</dc:title>']);
  // Without the editor's title, the stored one.
  assert.deepEqual(read({}), [['<text:title>Untitled document</text:title>'], ['<text:title>Untitled document</text:title>'], '<dc:title>Untitled document</dc:title>']);
});

test('ODT notes: a footnote reference carries its note body', () => {
  const r = odt({ html: '<p>Claim<sup class="doc-note-ref" data-note-id="n1">1</sup></p>',
    notes: { footnotes: [{ id: 'n1', html: '<p>Source <b>A</b></p>' }], endnotes: [] } });
  assert.ok(/<text:note text:id="note1" text:note-class="footnote"><text:note-citation>1<\/text:note-citation><text:note-body><text:p>Source <text:span text:style-name="W\d+">A<\/text:span><\/text:p><\/text:note-body><\/text:note>/.test(r.content), r.content);
});
