// Hostile files on the page side: the copy bomb refused before its copies fill the memory, a
// document nested far too deep refused before it is parsed, bodies held to the allow-list of
// document content (nothing that can shadow a property of `document`), and a body the layout
// refuses kept whole instead of being replaced by the view that was on screen.
import test from 'node:test';
import assert from 'node:assert/strict';
import { rejection } from './support/page-env.mjs';
import { packagePage } from './support/package-env.mjs';
import { copyBomb, deepDocumentText, documentModel, unsignedProject } from './support/hostile-packages.mjs';

const OWNER = { firstName: 'Ana', lastName: 'Horvat' };

test('a copy bomb is refused at the save, having copied no more than the package itself', async () => {
  const { window, browser } = packagePage();
  const bomb = copyBomb({ blobSize: 256 * 1024, records: 2000 });
  const inspected = await browser.inspect(bomb);
  assert.equal(inspected.verification.status, 'unsigned', 'the package opens');
  // Every copy of entry bytes goes through the reader's slice: count what it hands out.
  const proto = window.Uint8Array.prototype;
  const slice = proto.slice;
  let copied = 0;
  proto.slice = function (...args) {
    const out = slice.apply(this, args);
    copied += out.length;
    return out;
  };
  let message;
  try {
    message = await rejection(browser.build(documentModel('<p>Bomb and more</p>'), {
      previousBytes: bomb, studentOwnerMode: 'required', studentOwner: OWNER, eventType: 'save',
    }));
  } finally {
    proto.slice = slice;
  }
  assert.match(message, /^Damaged ZIP directory: entries share their data \(media\/copy-\d+\.bin\)\.$/);
  assert.ok(copied <= 2 * bomb.length, `copied ${copied} bytes out of a package of ${bomb.length}`);
});

test('the writer counts the bytes it copies, not only the sizes entries state', () => {
  const { core } = packagePage();
  const data = new Uint8Array(1024);
  const lying = Array.from({ length: 3 }, (_, i) => ({ name: `x${i}`, compressedData: data, method: 0, size: 0, crc32: 0 }));
  assert.ok(core.buildHybrid(lying).length > 3 * 1024);
  // Five entries over one shared 64 MiB array: 320 MiB written, each stating 1 byte.
  const shared = new Uint8Array(64 * 1024 * 1024);
  const many = Array.from({ length: 5 }, (_, i) => ({ name: `big${i}`, compressedData: shared, method: 8, size: 1, crc32: 0 }));
  assert.throws(() => core.buildHybrid(many), /^Error: Package too large\.$/);
});

test('JSON nesting: a document tens of thousands of levels deep is refused before it is parsed', async () => {
  const { browser } = packagePage();
  const cases = [
    ['[[]]', 1, true], ['[[]]', 2, false], ['{"a":"[[[[[["}', 1, false], ['{"a":"\\"[["}', 1, false],
    ['[{"a":[1]}]', 3, false], ['[{"a":[1]}]', 2, true], ['', 0, false],
  ];
  for (const [text, limit, want] of cases) assert.equal(browser.jsonDepthExceeds(text, limit), want, `${text} / ${limit}`);
  assert.equal(browser.MAX_JSON_DEPTH, 256);
  const deep = unsignedProject({ documentText: deepDocumentText(50000) });
  assert.equal(await rejection(browser.inspect(deep)), 'Invalid Talvo Voduz project package.');
  const atLimit = unsignedProject({ documentText: deepDocumentText(browser.MAX_JSON_DEPTH - 1) });
  assert.equal(await rejection(browser.inspect(atLimit)), 'Talvo Voduz content integrity check failed.',
    'a document within the limit is parsed and reaches the hash check');
});

const SANITIZE_CASES = [
  // [name, body, expected]
  ['a form is unwrapped, its text stays', '<form name="getElementById"><p>kept text</p></form>', '<p>kept text</p>'],
  ['an image keeps no name', '<p><img name="querySelector" src="data:image/png;base64,AAAA" alt="a"></p>', '<p><img src="data:image/png;base64,AAAA" alt="a"></p>'],
  ['an image that would load from elsewhere goes', '<p>a<img src="https://example.org/x.png">b</p>', '<p>ab</p>'],
  ['frames, objects and embeds go whole', '<p>a</p><iframe name="body" src="x"></iframe><object name="title"></object><embed name="cookie">', '<p>a</p>'],
  ['scripts and styles go whole', '<p>a<script>alert(1)</script><style>p{}</style></p>', '<p>a</p>'],
  ['event handlers and unknown attributes go', '<p onclick="x()" name="n" data-doc-block-id="b1" foo="1">t</p>', '<p data-doc-block-id="b1">t</p>'],
  ['ids that would become globals go, others stay', '<p id="TalvoCharts">a</p><p id="bm-1">b</p>', '<p>a</p><p id="bm-1">b</p>'],
  ['unsafe links lose their target', '<p><a href="java\tscript:alert(1)">x</a><a href="https://talvo.org">y</a></p>', '<p><a>x</a><a href="https://talvo.org">y</a></p>'],
  ['the link kinds a paste keeps stay', '<p><a href="mailto:a@b.hr">m</a><a href="tel:+38512345">t</a><a href="#bm-1">f</a><a href="file:///etc/passwd">x</a></p>',
    '<p><a href="mailto:a@b.hr">m</a><a href="tel:+38512345">t</a><a href="#bm-1">f</a><a>x</a></p>'],
  ['a style that loads from the network is taken apart', '<p style="color: red; background-image: url(https://x.org/a.png)">t</p>', '<p style="color: red;">t</p>'],
  ['form controls keep no element but their text', '<p>a<input name="x" value="v"><button>b</button><select><option>c</option></select></p>', '<p>abc</p>'],
  ['math and svg foreign content is held to its own lists', '<p><svg viewBox="0 0 1 1"><script>x</script><path d="M0 0" onload="x()"></path><foreignObject><form name="forms">f</form></foreignObject></svg></p>',
    '<p><svg viewBox="0 0 1 1"><path d="M0 0"></path>f</svg></p>'],
];

// The engine's own vocabulary passes byte for byte.
const ENGINE_BODY = [
  '<h1 data-doc-block-id="block-a" style="margin-top: 0px;">Title</h1>',
  '<p data-doc-block-id="block-b" data-keep-with-next="1" class="x" lang="hr" dir="ltr">Plain <b>bold</b> <i>it</i> <u>u</u> <s>s</s> <sub>2</sub><sup>3</sup> <mark>m</mark> <span data-field="page" contenteditable="false">1</span> <a href="#bm-1">link</a> <ins data-doc-change-id="c1">new</ins><del data-doc-change-id="c2">old</del><br></p>',
  '<hr class="page-break" contenteditable="false" data-mark-label="Page break" data-doc-block-id="block-c">',
  '<ul data-doc-block-id="block-d"><li>one</li><li value="3">two</li></ul><ol start="2" type="a"><li>x</li></ol>',
  '<table data-doc-block-id="block-e" data-logical-column-count="2"><colgroup><col span="2"></colgroup><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1" colspan="2" style="background-color: rgb(255, 0, 0);">cell</td></tr></tbody></table>',
  '<div class="doc-shape" data-doc-object-id="shape-1" data-anchor="paragraph" data-anchor-block-id="block-b"><svg viewBox="0 0 10 10" preserveAspectRatio="none"><defs><linearGradient id="g-1"><stop offset="0" stop-color="#fff"></stop></linearGradient></defs><path d="M0 0L10 10" fill="url(#g-1)" stroke-width="2"></path></svg><div class="doc-shape-label" contenteditable="false">label</div></div>',
  '<p><span class="doc-formula"><math display="block"><mrow><mi>x</mi><mo>=</mo><mfrac><mn>1</mn><mn>2</mn></mfrac></mrow></math></span></p>',
  '<p><img class="doc-image" src="data:image/png;base64,iVBORw0KGgo=" alt="figure" style="width: 40mm;" data-anchor="page" data-anchor-page-index="0"></p>',
].join('');

test('the allow-list of document content: each hostile form of markup, and the engine\'s own left alone', () => {
  const window = packagePage({ files: ['document-structure-repair.js'] }).window;
  const R = window.TalvoDocumentStructureRepair;
  for (const [name, body, want] of SANITIZE_CASES) {
    assert.equal(R.sanitizeBodyHtml(body), want, name);
    const report = R.repairHtml(body, false);
    assert.equal(report.changed, true, name);
    assert.ok(report.sanitized > 0, name);
  }
  assert.equal(R.sanitizeBodyHtml(ENGINE_BODY), ENGINE_BODY);
  const clean = R.repairHtml(ENGINE_BODY, false);
  assert.equal(clean.changed, false);
  assert.equal(clean.html, ENGINE_BODY);
  // Pasted markup goes through the same list.
  assert.equal(R.repairFragmentHtml('<form name="getElementById">x</form>'), 'x');
  // A body nested thousands of levels deep is walked without recursion.
  const deep = `${'<span>'.repeat(3000)}<form name="body">deep</form>${'</span>'.repeat(3000)}`;
  assert.doesNotMatch(R.sanitizeBodyHtml(deep), /form|name=/);
});

test('loading a body: the model and the page get the sanitised body; nothing can shadow document methods', () => {
  const { window } = packagePage({
    files: ['talvo-office/talvo-authorship-journal.js', 'document-structure-repair.js', 'document-import-export-controller.js'],
    html: '<!doctype html><html><body><div id="stack"></div></body></html>',
  });
  const doc = window.document;
  const stack = doc.getElementById('stack');
  let model = null;
  const io = window.TalvoDocumentImportExportController.createImportExportController({
    $: (s) => doc.querySelector(s), $$: (s) => [...doc.querySelectorAll(s)], stack, tr: (k, f) => f,
    getModel: () => model, setModel: (m) => { model = m; }, serializeHtml: () => stack.innerHTML,
    distributeBlocks: (nodes) => { stack.replaceChildren(...nodes); return true; },
  });
  io.loadModel(documentModel('<p>Before</p><form name="getElementById"><p>Inside</p></form><p><img name="querySelector" src="data:image/png;base64,AAAA">After</p>'));
  assert.equal(model.html, '<p>Before</p><p>Inside</p><p><img src="data:image/png;base64,AAAA">After</p>');
  assert.equal(stack.textContent, 'BeforeInsideAfter');
  assert.equal(stack.querySelector('[name], form'), null);
  assert.equal(typeof doc.getElementById, 'function');
  assert.equal(doc.getElementById, window.Document.prototype.getElementById);
});

test('a body the layout refuses is kept whole: shown on the first page, in the store, and the student is told', () => {
  const { window } = packagePage({
    files: ['talvo-office/talvo-authorship-journal.js', 'document-structure-repair.js', 'document-import-export-controller.js'],
    html: '<!doctype html><html><body><div id="stack"><section class="doc-page"><div class="page-content"><p>Old document</p></div></section>' +
      '<section class="doc-page"><div class="page-content"><p>Old page two</p></div></section></div></body></html>',
  });
  const doc = window.document;
  const stack = doc.getElementById('stack');
  let model = null;
  const toasts = [];
  const stored = [];
  let hydrated = 0;
  for (const failure of ['answer', 'throw']) {
    const io = window.TalvoDocumentImportExportController.createImportExportController({
      $: (s) => doc.querySelector(s), $$: (s) => [...doc.querySelectorAll(s)], stack, tr: (k, f) => f,
      getModel: () => model, setModel: (m) => { model = m; },
      serializeHtml: () => [...stack.querySelectorAll('.page-content')].map((c) => c.innerHTML).join(''),
      distributeBlocks: () => { if (failure === 'throw') throw new Error('engine fault'); return false; },
      hydrateAllPages: () => { hydrated += 1; },
      resetIncrementalStoreFromHtml: (html) => stored.push(html),
      showToast: (text) => toasts.push(text),
    });
    const body = '<p data-doc-block-id="b1">First words</p><p data-doc-block-id="b2">Second words</p>';
    io.loadModel(documentModel(body));
    assert.equal(model.html, body, failure);
    assert.equal(stack.querySelectorAll('.doc-page').length, 1, failure);
    assert.equal(stack.querySelector('.page-content').innerHTML, body, failure);
    assert.equal(stored.at(-1), body, failure);
    assert.equal(toasts.at(-1), 'The document could not be laid out on pages. Its whole text is shown on one page and is kept when you save.');
    assert.equal(io.persistenceBarrier(), body, 'the next save writes the body, not the old view');
  }
  assert.equal(hydrated, 2);
});

test('a model nested far too deep is refused before it is copied', () => {
  const { window } = packagePage({
    files: ['talvo-office/talvo-authorship-journal.js', 'document-import-export-controller.js'],
    html: '<!doctype html><html><body><div id="stack"></div></body></html>',
  });
  const doc = window.document;
  let model = null;
  const io = window.TalvoDocumentImportExportController.createImportExportController({
    $: (s) => doc.querySelector(s), $$: (s) => [...doc.querySelectorAll(s)], stack: doc.getElementById('stack'), tr: (k, f) => f,
    getModel: () => model, setModel: (m) => { model = m; }, serializeHtml: () => '',
  });
  let deep = [];
  for (let i = 0; i < 5000; i += 1) deep = [deep];
  assert.throws(() => io.loadModel({ ...documentModel('<p>x</p>'), deep }), /^Error: Invalid document project\.$/);
  assert.equal(model, null);
});
