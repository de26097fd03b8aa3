// Clipboard and paste: the allow-list sanitiser against hostile and ordinary markup, the office
// envelope's encoding and its refusals, object copies with fresh ids, and the body paste that
// splits the paragraph at the caret (and the cut that joins the two ends).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const SCRIPTS = ['dtp-text-flow.js', 'document-pagination-state-controller.js', 'document-ui-controller.js', 'document-paste-evidence.js',
  'talvo-office/talvo-clipboard.js', 'document-paste-controller.js', 'document-object-clipboard-controller.js'];

// Values from the page's realm compared by content.
const plain = (v) => JSON.parse(JSON.stringify(v));

function page(body = '') {
  return loadPage(SCRIPTS, { html: `<!doctype html><html lang="en"><body>${body}</body></html>` });
}

test('the sanitiser keeps ordinary formatting and drops everything that could run or load', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  const cases = [
    // [name, input, mode, expected]
    ['script with its content', '<p>a<script>alert(1)</script>b</p>', 'source', '<p>ab</p>'],
    ['event handlers', '<p onclick="x()" onmouseover="y()">t</p>', 'source', '<p>t</p>'],
    ['iframe, object, embed, form', '<iframe src="https://x"></iframe><object data="x">o</object><form><input value="v"><p>kept</p></form>', 'source', ''],
    ['javascript: link keeps its text only', '<a href="javascript:alert(1)">t</a>', 'source', '<a>t</a>'],
    ['scheme hidden by white space', '<a href=" java\tscript:alert(1)">t</a>', 'source', '<a>t</a>'],
    ['data: and file: links', '<a href="data:text/html,x">d</a><a href="file:///etc/passwd">f</a>', 'source', '<a>d</a><a>f</a>'],
    ['safe links', '<a href="https://e.org/a?b=1">h</a><a href="mailto:x@y.z">m</a><a href="#n">f</a>', 'source',
      '<a href="https://e.org/a?b=1">h</a><a href="mailto:x@y.z">m</a><a href="#n">f</a>'],
    ['CSS url( and expression(', '<p style="color:red;background-color:url(x);font-family:expression (alert(1))">t</p>', 'source', '<p style="color: red;">t</p>'],
    ['style outside the list', '<p style="position:fixed;top:0;font-weight:bold">t</p>', 'source', '<p style="font-weight: bold;">t</p>'],
    ['office mso- styles and classes', '<p class="MsoNormal" style="mso-bidi-font-size:12pt;margin-bottom:8pt;mso-fareast-language:EN"><span style="mso-spacerun:yes">x</span></p>', 'source',
      '<p style="margin-bottom: 8pt;"><span>x</span></p>'],
    ['office comments and xml', '<!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]--><p>w<o:p></o:p></p>', 'source', '<p>w</p>'],
    ['text-align and direction allow-lists', '<p style="text-align:centre;direction:sideways">a</p><p style="text-align:center;direction:rtl">b</p>', 'source',
      '<p>a</p><p style="text-align: center; direction: rtl;">b</p>'],
    ['font size 5 in source mode', '<font size="5" face="Georgia" color="#ff0000">x</font>', 'source',
      '<span style="font-family: Georgia; color: rgb(255, 0, 0); font-size: 18pt;">x</span>'],
    ['font loses its size in merge mode', '<font size="5" face="Georgia">x</font>', 'merge', '<span>x</span>'],
    ['merge keeps only character emphasis', '<p style="color:blue;font-style:italic;margin-top:4pt">x</p>', 'merge', '<p style="font-style: italic;">x</p>'],
    ['align and bgcolor only in source mode', '<p align="right" bgcolor="yellow">x</p>', 'source', '<p style="text-align: right; background-color: yellow;">x</p>'],
    ['rowspan clamped, colspan 1 not written', '<table><tr><td rowspan="500" colspan="1">x</td></tr></table>', 'source',
      '<table><tbody><tr><td rowspan="100">x</td></tr></tbody></table>'],
    ['nested tables keep their structure, not their attributes', '<table border="1" onclick="x()"><tr><td><table id="in"><tr><td style="color:red">i</td></tr></table></td></tr></table>', 'source',
      '<table><tbody><tr><td><table><tbody><tr><td style="color: red;">i</td></tr></tbody></table></td></tr></tbody></table>'],
    ['article dissolved around paragraphs', '<article><p>a</p><p>b</p></article>', 'source', '<p>a</p><p>b</p>'],
    ['divs become paragraphs', '<div>one</div><div><div>two</div><p>three</p></div>', 'source', '<p>one</p><p>two</p><p>three</p>'],
    ['inline run beside a block', 'lead <b>bold</b><p>para</p>tail', 'source', '<p>lead <b>bold</b></p><p>para</p><p>tail</p>'],
    ['leading break becomes an empty paragraph', '<br><p>x</p>', 'source', '<p><br></p><p>x</p>'],
    ['empty heading gets a break', '<h2></h2><p>x</p>', 'source', '<h2><br></h2><p>x</p>'],
    ['inline markup stays inline', 'plain <i>it</i> <u>u</u>', 'source', 'plain <i>it</i> <u>u</u>'],
    ['lists keep start and value', '<ol start="3" type="a"><li value="7">x</li><li value="x">y</li></ol>', 'source', '<ol start="3"><li value="7">x</li><li>y</li></ol>'],
    ['lang and dir checked', '<p lang="hr-HR" dir="rtl">a</p><p lang="x" dir="up">b</p>', 'source', '<p dir="rtl" lang="hr-HR">a</p><p>b</p>'],
    ['image only as a data URL', '<p><img src="data:image/png;base64,iVBORw0KGgo=" onerror="x()" alt="dot"><img src="https://tracker.example/p.gif"><img src="javascript:x"></p>', 'source',
      '<p><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot"></p>'],
    ['svg and canvas dropped with their content', '<svg><text>s</text></svg><canvas>c</canvas>x', 'source', 'x'],
    ['the document marker is removed', '<!--talvo-document-clipboard:v1--><p>a</p>', 'source', '<p>a</p>'],
    ['empty input', '', 'source', ''],
  ];
  for (const [name, input, mode, expected] of cases) {
    assert.equal(P.sanitizeDocumentPasteHtml(input, mode), expected, name);
  }
});

test('oversized HTML is never parsed and falls back to its plain text', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  const big = '<p>' + 'x'.repeat(P.MAX_HTML) + '</p>';
  assert.equal(P.sanitizeDocumentPasteHtml(big, 'source'), '');
  assert.equal(P.normalizedDocumentPasteHtml(big, 'short text', 'source'), 'short text');
  assert.equal(P.normalizedDocumentPasteHtml('<b>x</b>', 'ignored', 'text'), 'ignored');
  assert.equal(P.normalizedDocumentPasteHtml('', 'a\r\n\r\n<b>', 'source'), '<p>a</p><p><br></p><p>&lt;b&gt;</p>');
});

test('deeply nested markup keeps its text without exhausting the stack', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  const deep = '<span>'.repeat(3000) + 'deep' + '</span>'.repeat(3000);
  const out = P.sanitizeDocumentPasteHtml(deep, 'source');
  assert.match(out, /deep/);
});

test('envelopes round-trip and every malformed one is refused', () => {
  const w = page();
  const C = w.TalvoClipboard;
  const env = C.createEnvelope({
    sourceApp: 'talvo-sheet', sourceVersion: '2', metadata: { a: 1 },
    items: [{ type: 'Table', id: 't', name: 'Tablica čž', data: { matrix: [['1', '2']] } }, { type: 'video', data: {} }, 'junk'],
  });
  assert.equal(env.items.length, 1, 'foreign item types are dropped');
  assert.equal(env.items[0].type, 'table');
  const encoded = C.encodeEnvelope(env);
  const back = C.decodeEnvelope(encoded);
  assert.equal(back.items[0].name, 'Tablica čž');
  assert.deepEqual(plain(back.source), { app: 'talvo-sheet', version: '2' });

  const b64 = (obj) => Buffer.from(JSON.stringify(obj), 'utf8').toString('base64');
  for (const [name, value] of [
    ['wrong kind', b64({ ...env, kind: 'other' })],
    ['wrong version', b64({ ...env, version: 2 })],
    ['not base64', '%%%not base64%%%'],
    ['not JSON', Buffer.from('{oops').toString('base64')],
    ['not UTF-8', Buffer.from([0xff, 0xfe, 0x7b]).toString('base64')],
    ['over the size cap', 'A'.repeat(C.MAX_ENCODED + 4)],
    ['not a string', 42],
  ]) {
    assert.equal(C.decodeEnvelope(value), null, name);
  }

  const html = C.htmlEmbed('<p>fallback</p>', env);
  assert.match(html, /^<div data-talvo-office-clipboard="[A-Za-z0-9+/=]+"><p>fallback<\/p><\/div>$/);
  assert.equal(C.envelopeFromHtml(html).items[0].id, 't');
  assert.equal(C.envelopeFromHtml(`<DIV DATA-TALVO-OFFICE-CLIPBOARD='${encoded}'>x</DIV>`).items[0].id, 't');
  assert.equal(C.envelopeFromClipboard({ office: encoded }).items[0].id, 't');
  assert.equal(C.envelopeFromClipboard({ html: '<p>no envelope</p>', text: 'x' }), null);
  const payload = C.clipboardPayload(env, { html: '<p>h</p>', text: 't' });
  assert.equal(payload.mime, 'application/x-talvo-office');
  assert.equal(payload.webMime, 'web application/x-talvo-office');
  assert.equal(C.envelopeFromHtml(payload.html).items[0].id, 't');
});

test('table items become table markup whose cell styles pass the style API only', () => {
  const w = page();
  const C = w.TalvoClipboard;
  const P = w.TalvoDocumentPasteController;
  const html = C.tableHtml({ data: {
    matrix: [['<b>a</b>', ''], ['c', 'd']],
    cells: [[{ s: { fontFamily: 'Arial;position:fixed', fontWeight: 'bold', color: 'red;background:url(http://x)', fontSize: 14 } },
      { s: { background: '#ff0', textAlign: 'center' } }]],
  } });
  const out = P.sanitizeDocumentPasteHtml(html, 'source');
  assert.doesNotMatch(out, /position|url|<b>/);
  assert.match(out, /&lt;b&gt;a&lt;\/b&gt;/);
  assert.match(out, /font-size: 14pt/);
  assert.match(out, /font-weight: bold/);
  assert.match(out, /background-color: rgb\(255, 255, 0\)/);
  assert.match(out, /text-align: center/);
  assert.match(out, /<td style="font-size: 11pt; background-color/, 'a styled cell without a size gets 11 pt');
  assert.match(out, /<td>c<\/td>/, 'a cell without a style record stays plain');
});

test('object markup from an envelope keeps drawings and loses anything active', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  const input = '<span class="doc-shape" data-doc-object-id="shape-1" data-shape-fill-image-src="https://x/y.png" data-shape-kind="ellipse" onclick="x()" style="width: 30mm; background-image: url(https://x)">'
    + '<svg viewBox="0 0 100 100" onload="x()"><defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient></defs>'
    + '<path d="M0 0L10 10" fill="url(#g)" stroke="url(https://x/#a)"/><script>alert(1)</script><foreignObject><p>f</p></foreignObject><a href="javascript:x"><text>t</text></a></svg>'
    + '<span class="doc-shape-label" contenteditable="plaintext-only">label</span></span><img src="data:image/png;base64,AAAA"><img src="http://x/y.png"><iframe src="x"></iframe>';
  const out = P.sanitizeObjectHtml(input);
  assert.doesNotMatch(out, /onclick|onload|script|alert|https?:|foreignObject|iframe|javascript/i);
  assert.match(out, /data-shape-kind="ellipse"/);
  assert.match(out, /<path d="M0 0L10 10" fill="url\(#g\)"/);
  assert.match(out, /width: 30mm/);
  assert.match(out, /contenteditable="false"/);
  assert.match(out, /<img src="data:image\/png;base64,AAAA">/);
});

function objectPage() {
  return page(`<div id="stack">
    <section class="doc-page"><div class="page-content"><p data-doc-block-id="b1">x</p></div></section>
    <section class="doc-page"><div class="page-content"></div></section></div>`);
}

test('copied objects paste with fresh ids, connectors follow their shapes, page anchors move to the active page', () => {
  const w = objectPage();
  const d = w.document;
  const extra = d.createElement('div');
  extra.innerHTML = '<span class="doc-shape doc-object-selected" data-doc-object-id="shape-a" data-anchor="page" data-anchor-page-index="0"><span class="doc-shape-label" contenteditable="true">A</span><span data-doc-generated="handle">h</span></span>'
    + '<span class="doc-connector" data-doc-object-id="conn-a" data-connector-from-id="shape-a" data-connector-to-id="shape-elsewhere"></span>'
    + '<table data-doc-object-id="table-a"><tbody><tr data-doc-row-id="row-a"><td data-doc-cell-id="cell-a" class="doc-cell-selected">1</td></tr></tbody></table>';
  d.querySelector('.page-content').appendChild(extra);
  let n = 0;
  let picked = Array.from(extra.children);
  const ctl = w.TalvoDocumentObjectClipboardController.create({
    stack: d.getElementById('stack'), selectedObjects: () => picked, newId: (p) => `${p}-new${++n}`, activePageIndex: () => 7,
  });
  const payload = ctl.build();
  assert.equal(payload.text, '3 objects');
  const env = w.TalvoClipboard.envelopeFromHtml(payload.html);
  assert.equal(env.source.app, 'talvo-write');
  assert.deepEqual(plain(env.items[0].data.kinds), ['shape', 'connector', 'table']);
  assert.doesNotMatch(env.items[0].data.html, /doc-object-selected|doc-cell-selected|data-doc-generated|contenteditable="true"/);

  const item = { ...env.items[0], data: { ...env.items[0].data, html: w.TalvoDocumentPasteController.sanitizeObjectHtml(env.items[0].data.html) } };
  picked = []; // with no object selected, the caret's page takes the paste
  const result = ctl.paste(item);
  assert.equal(result.content, d.querySelectorAll('.page-content')[1], 'the active page index is clamped to the last page');
  const [shape, connector, table] = result.nodes;
  assert.equal(shape.getAttribute('data-doc-object-id'), 'object-new1');
  assert.equal(shape.getAttribute('data-anchor-page-index'), '1');
  assert.equal(connector.getAttribute('data-connector-from-id'), 'object-new1');
  assert.equal(connector.getAttribute('data-connector-to-id'), 'shape-elsewhere', 'an end outside the paste is kept');
  assert.equal(table.querySelector('tr').getAttribute('data-doc-row-id'), 'row-new4');
  assert.equal(table.querySelector('td').getAttribute('data-doc-cell-id'), 'cell-new5');
  assert.equal(d.querySelectorAll('[data-doc-object-id="shape-a"]').length, 1, 'the original keeps its id');
});

// A one-page editor with the engine's real paragraph cutter and text kernel; relayout simply puts
// the canonical blocks back into the page content.
function editor(bodyHtml, point) {
  const w = page(`<div id="stack"><section class="doc-page"><div class="page-content">${bodyHtml}</div></section></div>`);
  const d = w.document;
  const content = d.querySelector('.page-content');
  const U = w.TalvoDocumentUiController;
  const model = { html: bodyHtml };
  const calls = [];
  let n = 0;
  let mark = point;
  const written = {};
  const deps = {
    stack: d.getElementById('stack'),
    getModel: () => model,
    canonicalBlocks: () => Array.from(content.children).map((b) => b.cloneNode(true)),
    distributeBlocks: (blocks) => { content.replaceChildren(...blocks); calls.push('distribute'); return true; },
    paragraphPart: (block, start, end, id) => U.paragraphPart(block, start, end, id,
      { clearFlowMarkers: w.TalvoDocumentPaginationStateController.clearFlowMarkers }),
    insertHtmlAtSelection: (h) => { calls.push(`inline:${h}`); return true; },
    onEditorChange: (label) => calls.push(`change:${label}`),
    pushHistory: (label) => calls.push(`history:${label}`),
    markDirty: () => calls.push('dirty'),
    newId: (p) => `${p}-n${++n}`,
    captureLogicalSelection: () => mark,
    restoreLogicalSelection: (b) => { mark = b; return true; },
    pasteEvidence: { record: (t, ctx) => { calls.push(`evidence:${t}:${ctx.blockId}`); return true; } },
  };
  const flow = w.TalvoDocumentPasteController.createDocumentClipboard(deps);
  const event = { clipboardData: { setData: (t, v) => { written[t] = v; } }, preventDefault() {} };
  return { w, d, content, model, calls, flow, deps, caret: () => mark, move: (b) => { mark = b; }, event, written };
}

const at = (blockId, offset) => ({ blockId, offset });

test('pasting two lines into the middle of a word splits the paragraph around them', () => {
  const e = editor('<p data-doc-block-id="b1">Hello world</p><p data-doc-block-id="b2">next</p>',
    { anchor: at('b1', 3), focus: at('b1', 3), collapsed: true });
  const P = e.w.TalvoDocumentPasteController;
  assert.equal(e.flow.commitDocumentPaste(P.normalizedDocumentPasteHtml('', 'one\ntwo', 'text')), true);
  const blocks = Array.from(e.content.children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]);
  assert.deepEqual(blocks, [['b1', 'Helone'], ['block-n2', 'twolo world'], ['b2', 'next']]);
  assert.deepEqual(plain(e.caret().focus), at('block-n2', 3), 'the caret stands after the pasted second line');
  assert.match(e.model.html, /Helone/);
  assert.deepEqual(e.calls, ['distribute', 'history:Text pasted', 'dirty', 'evidence:one\ntwo:b1']);
});

test('a table pasted into the middle of a paragraph leaves the text after it in a block of its own, with the caret', () => {
  const e = editor('<p data-doc-block-id="b1">Hello</p>', { anchor: at('b1', 2), focus: at('b1', 2), collapsed: true });
  const P = e.w.TalvoDocumentPasteController;
  assert.equal(e.flow.commitDocumentPaste(P.normalizedDocumentPasteHtml('<table><tr><td>T</td></tr></table>', '', 'source')), true);
  const out = Array.from(e.content.children).map((b) => [b.tagName, b.getAttribute('data-doc-block-id'), b.textContent]);
  assert.deepEqual(out, [['P', 'b1', 'He'], ['TABLE', 'block-n1', 'T'], ['P', 'block-n2', 'llo']]);
  assert.deepEqual(plain(e.caret().focus), at('block-n2', 0));
});

test('a paste over a selection across blocks replaces it, keeping formatting of both ends', () => {
  const e = editor('<p data-doc-block-id="b1">ab<b>cd</b></p><h2 data-doc-block-id="b2">ef</h2><p data-doc-block-id="b3">g<i>hi</i></p>',
    { anchor: at('b3', 2), focus: at('b1', 3), collapsed: false });
  const P = e.w.TalvoDocumentPasteController;
  e.flow.commitDocumentPaste(P.normalizedDocumentPasteHtml('<p>X</p><table><tr><td>T</td></tr></table>', '', 'source'));
  const out = Array.from(e.content.children).map((b) => b.outerHTML);
  assert.equal(out[0], '<p data-doc-block-id="b1">ab<b>c</b>X</p>');
  assert.match(out[1], /^<table data-doc-block-id="block-n2">/);
  assert.equal(out[2], '<p data-doc-block-id="b3"><i>i</i></p>');
  assert.equal(out.length, 3);
  assert.deepEqual(plain(e.caret().focus), at('b3', 0));
});

test('copy keeps an inline image and the cut across blocks joins the remaining ends', async () => {
  const img = '<img src="data:image/png;base64,iVBORw0KGgo=" alt="pic">';
  const e = editor(`<p data-doc-block-id="b1" class="doc-cell-selected">ab${img}c</p><p data-doc-block-id="b2">def</p>`,
    { anchor: at('b1', 1), focus: at('b2', 1), collapsed: false });
  const [p1, p2] = e.content.children;
  const range = e.d.createRange();
  range.setStart(p1.firstChild, 1);
  range.setEnd(p2.firstChild, 1);
  e.d.getSelection().removeAllRanges();
  e.d.getSelection().addRange(range);
  assert.equal(await e.flow.copyOrCutSelection(true, e.event), true);
  assert.equal(e.written['text/html'], `<!--talvo-document-clipboard:v1--><p>b${img}c</p><p>d</p>`);
  assert.equal(e.written['text/plain'], 'bc\nd');
  assert.deepEqual(Array.from(e.content.children).map((b) => b.outerHTML), ['<p data-doc-block-id="b1" class="doc-cell-selected">aef</p>']);
  assert.deepEqual(plain(e.caret().focus), at('b1', 1));
  assert.ok(e.calls.includes('history:Cut'));

  const pasted = e.w.TalvoDocumentPasteController.sanitizeDocumentPasteHtml(e.written['text/html'], 'source');
  assert.equal(pasted, `<p>b${img}c</p><p>d</p>`, 'the copied image survives the paste sanitiser');
});

test('an envelope paste is journaled with its source application', () => {
  const e = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 1), focus: at('b1', 1), collapsed: true });
  const C = e.w.TalvoClipboard;
  const recorded = [];
  const w = e.w;
  w.TalvoAuthorshipJournal = { record: (type, details) => recorded.push([type, details]) };
  for (const app of ['talvo-sheet', '']) {
    const env = C.createEnvelope({ sourceApp: app, items: [{ type: 'table', data: { matrix: [['1']] } }] });
    assert.equal(e.flow.pasteOfficeContentWithEvidence(env), true);
  }
  assert.deepEqual(JSON.parse(JSON.stringify(recorded)), [['object-paste', { kind: 'table', sourceApp: 'talvo-sheet' }],
    ['object-paste', { kind: 'table', sourceApp: 'unknown' }]]);
  assert.equal(e.flow.pasteOfficeContentWithEvidence(C.createEnvelope({ items: [{ type: 'text', data: {} }] })), false);
});

test('a paste event is dropped when the caret moves during the native read', async () => {
  for (const moves of [true, false]) {
    const e = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 1), focus: at('b1', 1), collapsed: true });
    let release;
    e.w.talvoDesktop = { clipboardReadOffice: () => new Promise((r) => { release = r; }) };
    let prevented = false;
    const event = { target: e.content, preventDefault() { prevented = true; }, clipboardData: { getData: (t) => (t === 'text/plain' ? 'zz' : '') } };
    const pending = e.flow.handleDocumentPaste(event);
    await new Promise((r) => setTimeout(r, 0));
    if (moves) e.move({ anchor: at('b1', 2), focus: at('b1', 2), collapsed: true });
    release({ html: '', text: 'zz' });
    assert.equal(await pending, !moves);
    assert.ok(prevented);
    assert.deepEqual(e.calls.filter((c) => c.startsWith('inline:')), moves ? [] : ['inline:zz']);
  }
});

test('a paste in a note editor is sanitised, placed at the caret and recorded for the note', () => {
  for (const locked of [false, true]) {
    const e = editor('<p data-doc-block-id="b1">x</p><div class="doc-note-text" data-note-edit="1" data-note-id="fn-1" contenteditable="true">ab</div>',
      { anchor: at('b1', 0), focus: at('b1', 0), collapsed: true });
    const note = e.d.querySelector('.doc-note-text');
    const range = e.d.createRange();
    range.setStart(note.firstChild, 1);
    range.collapse(true);
    e.d.getSelection().removeAllRanges();
    e.d.getSelection().addRange(range);
    let prevented = false;
    const data = { 'text/html': '<b onclick="x()">X</b><script>y()</script>', 'text/plain': 'X' };
    const flow = e.w.TalvoDocumentPasteController.createDocumentClipboard({
      stack: e.d.body, getModel: () => ({}), canonicalBlocks: () => [], distributeBlocks: () => true, paragraphPart: () => null,
      insertHtmlAtSelection: () => false, onEditorChange: () => {}, newId: (p) => p,
      isDocumentProtected: () => locked, handleNoteInput: (ed) => e.calls.push(`note-input:${ed.getAttribute('data-note-id')}`),
      pasteEvidence: { record: (t, ctx) => { e.calls.push(`evidence:${t}:${ctx.region}:${ctx.regionId}`); return true; } },
    });
    const done = flow.handleNotePaste({ target: note.firstChild, preventDefault() { prevented = true; }, clipboardData: { getData: (t) => data[t] || '' } });
    assert.equal(prevented, true);
    assert.equal(done, !locked);
    assert.equal(note.innerHTML, locked ? 'ab' : 'a<b>X</b>b');
    assert.deepEqual(e.calls, locked ? [] : ['note-input:fn-1', 'evidence:X:note:fn-1']);
  }
});

test('pastes the browser makes into headers, footers and shape labels are recorded once the text arrives', () => {
  const e = editor('<p data-doc-block-id="b1">x</p>', { anchor: at('b1', 0), focus: at('b1', 0), collapsed: true });
  const d = e.d;
  d.body.insertAdjacentHTML('beforeend', '<div class="page-footer" contenteditable="true">f</div><div class="page-header" contenteditable="true">h</div>'
    + '<span class="doc-shape" data-doc-object-id="shape-9"><span class="doc-shape-label" contenteditable="true">s</span></span>');
  let cleared = 0;
  const flow = e.w.TalvoDocumentPasteController.createDocumentClipboard({
    stack: d.body, getModel: () => ({}), canonicalBlocks: () => [], distributeBlocks: () => true, paragraphPart: () => null,
    insertHtmlAtSelection: () => false, onEditorChange: () => {}, newId: (p) => p,
    pasteEvidence: { record: (t, ctx) => { e.calls.push(`${t}:${ctx.region}:${ctx.regionId || ''}`); return true; }, clear: () => { cleared += 1; } },
  });
  flow.bindDocumentPasteEvidence();
  const paste = (el, textValue) => {
    const ev = new e.w.Event('paste', { bubbles: true });
    ev.clipboardData = { getData: (t) => (t === 'text/plain' ? textValue : '') };
    el.dispatchEvent(ev);
    el.dispatchEvent(new e.w.InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));
  };
  paste(d.querySelector('.page-footer'), 'foot');
  paste(d.querySelector('.page-header'), 'head');
  paste(d.querySelector('.doc-shape-label'), 'label');
  d.querySelector('.page-header').dispatchEvent(new e.w.InputEvent('input', { bubbles: true, inputType: 'insertText' }));
  assert.deepEqual(e.calls, ['foot:footer:', 'head:header:', 'label:frame:shape-9']);
  assert.equal(cleared, 1, 'ordinary input clears the pending paste highlight');
});

test('a shape item pastes as its text with a message until shapes are drawn, and never nests paragraphs', () => {
  const e = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 1), focus: at('b1', 1), collapsed: true });
  const toasts = [];
  const C = e.w.TalvoClipboard;
  const flow = e.w.TalvoDocumentPasteController.createDocumentClipboard({
    ...e.deps, showToast: (m) => toasts.push(m) });
  const env = C.createEnvelope({ sourceApp: 'talvo-write', items: [{ type: 'shape', data: { shapeType: 'ellipse', text: '<i>Hi</i>' }, geometry: { width: 96, height: 48 } }] });
  assert.equal(flow.pasteOfficeContentWithEvidence(env), true);
  assert.deepEqual(e.calls.filter((c) => c.startsWith('inline:')), ['inline:&lt;i&gt;Hi&lt;/i&gt;'], 'the text, inline at the caret');
  assert.deepEqual(toasts, ['Shapes cannot be pasted yet; their text was pasted instead.']);

  // A shape without text pastes nothing, says so, and is not journaled.
  const empty = C.createEnvelope({ items: [{ type: 'shape', data: {} }] });
  assert.equal(flow.pasteOfficeContentWithEvidence(empty), false);
  assert.equal(toasts.length, 2);

  // With the shape module present the shape stands inline at the caret and the text after it
  // moves to a new paragraph, where the caret goes.
  const e2 = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 1), focus: at('b1', 1), collapsed: true });
  const U = e2.w.TalvoDocumentUiController;
  const flow2 = e2.w.TalvoDocumentPasteController.createDocumentClipboard({
    ...e2.deps, shapeHtml: (spec) => U.shapeMarkup(spec.shapeType, { id: spec.id, widthMm: spec.widthMm, heightMm: spec.heightMm, wrap: 'inline', anchor: 'character' }) });
  assert.equal(flow2.pasteOfficeContentWithEvidence(env), true);
  const out = Array.from(e2.content.children);
  assert.deepEqual(out.map((b) => [b.tagName, b.textContent]), [['P', 'a'], ['P', 'b']]);
  assert.equal(out[0].querySelector('.doc-shape').getAttribute('data-shape-kind'), 'ellipse');
  assert.equal(out[0].querySelector('.doc-shape-label').getAttribute('contenteditable'), 'false');
  assert.equal(e2.content.querySelector('p p'), null);
  assert.deepEqual(plain(e2.caret().focus), at(out[1].getAttribute('data-doc-block-id'), 0));
});

// An editor holding "ab" with the caret at its end, the object clipboard and the paste flow, and the
// toasts shown.
function objectPaste() {
  const e = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 2), focus: at('b1', 2), collapsed: true });
  const toasts = [];
  let n = 0;
  const objects = e.w.TalvoDocumentObjectClipboardController.create({ stack: e.d.getElementById('stack'), selectedObjects: () => [], newId: (p) => `${p}-o${++n}` });
  const flow = e.w.TalvoDocumentPasteController.createDocumentClipboard({ ...e.deps, objectClipboard: objects, showToast: (m) => toasts.push(m) });
  return { e, w: e.w, flow, toasts };
}

test('copied objects paste as body blocks: tables kept, shapes as their text with a message', () => {
  const { e, w, flow, toasts } = objectPaste();
  const html = '<span class="doc-shape" data-doc-object-id="shape-1" data-anchor="page"><svg viewBox="0 0 100 100"></svg><span class="doc-shape-label" contenteditable="false">Label</span></span>'
    + '<table data-doc-object-id="t1"><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1">1</td></tr></tbody></table>';
  const env = w.TalvoClipboard.createEnvelope({ sourceApp: 'talvo-write', items: [{ type: 'objects', data: { html, kinds: ['shape', 'table'] } }] });
  assert.equal(flow.pasteOfficeContentWithEvidence(env), true);
  const out = Array.from(e.content.children);
  assert.deepEqual(out.map((b) => b.tagName), ['P', 'TABLE', 'P']);
  assert.equal(out[0].textContent, 'ab');
  assert.equal(out[1].getAttribute('data-doc-object-id'), 'object-o2');
  assert.equal(out[2].textContent, 'Label');
  assert.equal(e.content.querySelector('.doc-shape'), null);
  assert.deepEqual(toasts, ['Shapes cannot be pasted yet; their text was pasted instead.']);
});

test('shapes and charts anchored to a paragraph paste as blocks of their own, with fresh ids, as one step', () => {
  const { e, w, flow, toasts } = objectPaste();
  const html = '<div class="doc-shape" data-doc-object-id="shape-1" data-anchor="paragraph" data-wrap="left" data-anchor-block-id="b0"><span class="doc-shape-label" contenteditable="false">Sun</span></div>'
    + '<div class="doc-chart" data-doc-object-id="chart-1" data-chart-type="column" style="width: 100mm; height: 60mm"></div>';
  const env = w.TalvoClipboard.createEnvelope({ sourceApp: 'talvo-write', items: [{ type: 'objects', data: { html, kinds: ['shape', 'chart'] } }] });
  assert.equal(flow.pasteOfficeContentWithEvidence(env), true);
  const shape = e.content.querySelector('.doc-shape');
  const chart = e.content.querySelector('.doc-chart');
  assert.ok(shape && chart && shape.parentNode === e.content && chart.parentNode === e.content, e.content.innerHTML);
  assert.deepEqual([shape.getAttribute('data-doc-object-id'), chart.getAttribute('data-doc-object-id')], ['object-o1', 'object-o2']);
  assert.equal(shape.hasAttribute('data-anchor-block-id'), false, 'the copy is not tied to the original\'s paragraph');
  assert.deepEqual([shape.getAttribute('data-wrap'), chart.getAttribute('data-chart-type')], ['left', 'column']);
  assert.equal(e.content.firstElementChild.textContent, 'ab');
  assert.deepEqual(toasts, []);
  assert.deepEqual(e.calls.filter((c) => /^(history|change):/.test(c)), ['history:Object pasted'], 'one undo step: ' + e.calls.join(' '));
});

test('page-anchored objects paste onto the current page, set off, with fresh ids, as one step', () => {
  const e = editor('<p data-doc-block-id="b1">ab</p>', { anchor: at('b1', 2), focus: at('b1', 2), collapsed: true });
  let n = 0;
  const w = e.w;
  const committed = [];
  const objects = w.TalvoDocumentObjectClipboardController.create({ stack: e.d.getElementById('stack'), selectedObjects: () => [], newId: (p) => `${p}-o${++n}` });
  const flow = w.TalvoDocumentPasteController.createDocumentClipboard({ ...e.deps, objectClipboard: objects,
    commitFloatingObjects: (placed, label) => { committed.push([placed.nodes.length, label]); return true; } });
  const html = '<span class="doc-shape" id="s" data-doc-object-id="shape-1" data-doc-group-id="group-1" data-anchor="page" data-anchor-page-index="4"'
    + ' data-position-x-mm="10" data-position-y-mm="20"><span class="doc-shape-label" contenteditable="false">Sun</span></span>';
  const env = () => w.TalvoClipboard.createEnvelope({ sourceApp: 'talvo-write', items: [{ type: 'objects', data: { html, kinds: ['shape'] } }] });
  assert.equal(flow.pasteOfficeContentWithEvidence(env()), true);
  assert.equal(flow.pasteOfficeContentWithEvidence(env()), true);
  const pasted = Array.from(e.content.querySelectorAll('.doc-shape'));
  assert.deepEqual(pasted.map((el) => [el.parentNode === e.content, el.getAttribute('data-anchor-page-index'),
    el.getAttribute('data-position-x-mm'), el.getAttribute('data-position-y-mm')]), [[true, '0', '15', '25'], [true, '0', '20', '30']]);
  const ids = pasted.map((el) => el.getAttribute('data-doc-object-id'));
  assert.ok(ids.every((id) => id !== 'shape-1') && ids[0] !== ids[1], 'every copy has an id of its own');
  assert.ok(pasted.every((el) => el.getAttribute('data-doc-group-id') !== 'group-1'), 'copies never join the original group');
  assert.deepEqual(committed, [[1, 'Object pasted'], [1, 'Object pasted']]);
  assert.equal(e.content.firstElementChild.textContent, 'ab', 'the text is untouched');
});

test('a duplicate sits beside its original 5 mm lower right, without the original\'s ids, on the same page', () => {
  const e = editor('<p data-doc-block-id="b1">ab</p><img class="doc-image" id="pic" data-doc-object-id="image-1" data-anchor="page" data-anchor-page-index="0"'
    + ' data-position-x-mm="0" data-position-y-mm="12.5" data-doc-group-id="group-9" src="data:image/png;base64,AA==">', { anchor: at('b1', 0), focus: at('b1', 0), collapsed: true });
  let n = 0;
  const original = e.content.querySelector('img');
  const objects = e.w.TalvoDocumentObjectClipboardController.create({ stack: e.d.getElementById('stack'), selectedObjects: () => [original], newId: (p) => `${p}-d${++n}` });
  const copy = objects.duplicate(original);
  assert.equal(copy.previousElementSibling, original);
  assert.deepEqual([copy.id, copy.getAttribute('data-position-x-mm'), copy.getAttribute('data-position-y-mm'), copy.getAttribute('data-anchor-page-index'),
    copy.hasAttribute('data-doc-group-id')], ['', '5', '17.5', '0', false]);
  assert.match(copy.getAttribute('data-doc-object-id'), /^object-d\d+$|^image-d\d+$/);
  assert.notEqual(copy.getAttribute('data-doc-object-id'), 'image-1');
  assert.equal(objects.duplicate(e.d.createElement('div')), null, 'nothing detached is copied');
});

test('the plain text of a copy puts list items and table rows on their own lines, cells apart by tabs', async () => {
  const e = editor('<ul data-doc-block-id="l1"><li>osobnu iskaznicu</li><li>Šešir<ul><li>unutra</li></ul></li></ul>'
    + '<table data-doc-block-id="t1"><tbody><tr><td>Količina</td><td>Cijena</td></tr><tr><td>1</td><td><p>35,00</p><p>EUR</p></td></tr></tbody></table>'
    + '<p data-doc-block-id="p1">kraj<br>retka</p><p data-doc-block-id="p2"><br></p><p data-doc-block-id="p3">zadnji</p>',
  { anchor: at('l1', 0), focus: at('p3', 6), collapsed: false });
  const range = e.d.createRange();
  range.setStart(e.content, 0);
  range.setEnd(e.content, e.content.childNodes.length);
  e.d.getSelection().removeAllRanges();
  e.d.getSelection().addRange(range);
  assert.equal(await e.flow.copyOrCutSelection(false, e.event), true);
  assert.equal(e.written['text/plain'], 'osobnu iskaznicu\nŠešir\nunutra\nKoličina\tCijena\n1\t35,00 EUR\nkraj\nretka\n\nzadnji');
});

test('pasted markup: safe link kinds, no page title, no byte-order mark, plain spaces, flattened deep nesting', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  const cases = [
    ['link kinds', '<a href="tel:+385123">t</a><a href="file:///etc/passwd">f</a><a href="MAILTO:a@b.hr">m</a><a href="#sec">s</a>',
      '<a href="tel:+385123">t</a><a>f</a><a href="MAILTO:a@b.hr">m</a><a href="#sec">s</a>'],
    ['whole page', '<html><head><title>Naslov</title><style>p{}</style></head><body><p>Tijelo</p></body></html>', '<p>Tijelo</p>'],
    ['byte-order mark', '\uFEFF<p>x</p>', '<p>x</p>'],
    ['converted spaces', '<p><b>a</b><span class="Apple-converted-space">\u00a0</span>b</p>', '<p><b>a</b> b</p>'],
    ['list nesting beyond nine', '<ul>'.repeat(11) + '<li>d</li>' + '</ul>'.repeat(11),
      '<ul>'.repeat(9) + '<p>d</p>' + '</ul>'.repeat(9)],
  ];
  for (const [name, input, expected] of cases) assert.equal(P.sanitizeDocumentPasteHtml(input, 'source'), expected, name);

  // Fifty nested tables: the outer one stays a table and everything inside its cell becomes
  // paragraphs, which the page layout can split; one nested table without another inside stays.
  let deep = 'core';
  for (let i = 49; i >= 0; i -= 1) deep = `<table><tr><td>c${i}</td><td>${deep}</td></tr></table>`;
  const box = w.document.createElement('div');
  box.innerHTML = P.sanitizeDocumentPasteHtml(deep, 'source');
  assert.equal(box.querySelectorAll('table').length, 1);
  assert.equal(box.querySelector('td:last-child').children.length, 50, 'one paragraph per flattened cell and the core');
  assert.equal(box.textContent, Array.from({ length: 50 }, (_, i) => `c${i}`).join('') + 'core');
  assert.equal(box.querySelector('p p'), null);
  box.innerHTML = P.sanitizeDocumentPasteHtml('<table><tr><td><table><tr><td>a</td></tr><tr><td>b</td></tr></table></td></tr></table>', 'source');
  assert.equal(box.querySelectorAll('table table tr').length, 2);

  assert.equal(P.plainTextToDocumentHtml('\uFEFFa\nb'), '<p>a</p><p>b</p>');
  assert.equal(P.clipboardPlainText('', '\uFEFFx'), 'x');
});

test('HTML too large for its formatting pastes whole as plain text with a message; too much text is refused', () => {
  const w = page();
  const P = w.TalvoDocumentPasteController;
  // Long paragraphs keep the markup over the limit with few nodes (the DOM here is slow).
  const paras = Array.from({ length: 500 }, (_, i) => `<p class="western" style="margin-bottom: 0.25cm"><font face="Liberation Serif"><span lang="hr-HR">${'riječ '.repeat(250)}Odlomak ${i} čćžšđ</span></font></p>`);
  const html = '<html><head><title>T</title></head><body>' + paras.join('\n') + '</body></html>';
  assert.ok(html.length > P.MAX_HTML);
  const prepared = P.prepareDocumentPaste(html, '', 'source');
  assert.equal(prepared.fallback, true);
  const box = w.document.createElement('div');
  box.innerHTML = prepared.html;
  assert.equal(box.children.length, 500, 'no paragraph is dropped');
  assert.equal(box.children[499].textContent, 'riječ '.repeat(250) + 'Odlomak 499 čćžšđ');
  assert.equal(P.prepareDocumentPaste('<p>small</p>', '', 'source').fallback, false);
  assert.equal(P.prepareDocumentPaste('', 'x'.repeat(P.MAX_PASTE_TEXT + 1), 'text').refused, 'pasteTooLarge');
});

test('while tracking changes the plain text is pasted as a tracked insertion and recorded', async () => {
  const tracked = [];
  const w = page('<div id="stack"><section class="doc-page"><div class="page-content"><p data-doc-block-id="b1">ab</p></div></section></div>');
  const d = w.document;
  const calls = [];
  const flow = w.TalvoDocumentPasteController.createDocumentClipboard({
    stack: d.getElementById('stack'), getModel: () => ({}), canonicalBlocks: () => [], distributeBlocks: () => true, paragraphPart: () => null,
    insertHtmlAtSelection: (h) => { calls.push(`inline:${h}`); return true; }, onEditorChange: () => {}, newId: (p) => p,
    isTrackingChanges: () => true, insertTrackedText: (t) => { tracked.push(t); return true; },
    captureLogicalSelection: () => ({ anchor: at('b1', 1), focus: at('b1', 1), collapsed: true }),
    pasteEvidence: { record: (t, ctx) => { calls.push(`evidence:${t}:${ctx.blockId}`); return true; } },
  });
  const event = { target: d.querySelector('p'), preventDefault() {}, clipboardData: { getData: (t) => ({ 'text/html': '<p>Rich <b>x</b></p>' })[t] || '' } };
  assert.equal(await flow.handleDocumentPaste(event), true);
  assert.deepEqual(tracked, ['Rich x'], 'the text of the HTML when there is no plain text');
  assert.deepEqual(calls, ['evidence:Rich x:b1']);
});
