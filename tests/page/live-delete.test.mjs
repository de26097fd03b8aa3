// Live deletion of a selection as one-line cases: inside one block over page fragments, across plain
// paragraphs on several pages, and the refusals that hand over to the canonical rebuild untouched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { setupPages, readPages } from './support/editor-cases.mjs';

const win = loadPage(['dtp-text-flow.js', 'document-pagination.js', 'document-pagination-state-controller.js',
  'document-ui-controller.js', 'document-selection-state-controller.js', 'document-live-delete-controller.js',
  'document-page-runtime.js']);
const L = win.TalvoDocumentLiveDeleteController;
const P = win.TalvoDocumentPagination;
const UI = win.TalvoDocumentUiController;
const SC = win.TalvoDocumentPaginationStateController;

const FLOW_START = ' data-talvo-flow-continuation-start="1"';
const FLOW_END = ' data-talvo-flow-continuation-end="1"';

function setup(doc, rtFor = () => null) {
  const stack = setupPages(win, doc);
  const rt = rtFor(stack);
  const log = [];
  const canon = SC.createCanonicalModel({ document: win.document, stack, ensureId: P.ensureDocumentBlockId, newId: P.newId, state: () => null });
  const sel = win.TalvoDocumentSelectionStateController.create({ document: win.document, stack, ensureId: P.ensureDocumentBlockId, runtime: () => rt });
  const ctl = L.create({
    stack,
    queryAll: (rootEl, s) => Array.from(rootEl.querySelectorAll(s)),
    mergeFlowFragmentGroup: canon.mergeFlowFragmentGroup,
    clearFlowMarkers: SC.clearFlowMarkers || canon.clearFlowMarkers,
    paragraphPart: (block, a, b, id) => UI.paragraphPart(block, a, b, id, { clearFlowMarkers: canon.clearFlowMarkers }),
    mergeSelectionRemainders: (l, r) => L.mergeSelectionRemainders(l, r),
    markIncrementalDirtyContent: (c) => log.push(['dirty', Array.from(stack.querySelectorAll('.page-content')).indexOf(c)]),
    restoreLogicalSelection: (bm) => sel.restore(bm),
    overflows: () => false,
    scheduleLiveOverflowBalance: () => log.push(['forward']),
    scheduleLiveUnderflowBalance: () => log.push(['backward']),
    onEditorChange: (label, o) => log.push(['commit', label, o.delay]),
    editorReflowDelay: () => 240,
    runtime: () => rt
  });
  return { stack, log, ctl, rt, bookmark: () => sel.capture() };
}

test('live deletion cases', () => {
  const cases = [
    // [document, method, expected document]
    ['<p data-doc-block-id="a">one [two] three</p>', 'deleteWithinBlock', '<p data-doc-block-id="a">one [] three</p>'],
    [`<p data-doc-block-id="a"${FLOW_END}>first pa[rt </p><page><p data-doc-block-id="a"${FLOW_START}>sec]ond part</p>`, 'deleteWithinBlock',
      '<p data-doc-block-id="a">first pa[]ond part</p><page>'],
    ['<p data-doc-block-id="a">on[e</p><p data-doc-block-id="b">t]wo</p>', 'deleteAcrossBlocks', '<p data-doc-block-id="a">on[]wo</p>'],
    ['<p data-doc-block-id="a">[one</p><p data-doc-block-id="b" style="font-weight: 700">tw]o</p>', 'deleteAcrossBlocks',
      '<p data-doc-block-id="a" style="font-weight: 700;">[]o</p>'],
    ['<p data-doc-block-id="a">ab[c</p><p data-doc-block-id="b" style="color: red">x]yz</p>', 'deleteAcrossBlocks',
      '<p data-doc-block-id="a">ab[]<span style="color: red;">yz</span></p>'],
    ['<p data-doc-block-id="a">a[a</p><page><p data-doc-block-id="m">middle</p><page><p data-doc-block-id="z">zz]z</p>', 'deleteAcrossBlocks',
      '<p data-doc-block-id="a">a[]z</p><page><page>'],
    ['<p data-doc-block-id="a">[all</p><p data-doc-block-id="b">gone]</p>', 'deleteAcrossBlocks', '<p data-doc-block-id="a">[]<br></p>']
  ];
  for (const [doc, method, want] of cases) {
    const { stack, ctl, bookmark, log } = setup(doc);
    assert.equal(ctl[method](bookmark(), null), true, doc);
    assert.equal(readPages(win, stack), want, doc);
    assert.deepEqual(log.at(-1), ['commit', 'Text deleted', 240], doc);
  }
});

test('refused live deletions leave the pages untouched', () => {
  const cases = [
    ['<p data-doc-block-id="a">on[e</p><table data-doc-block-id="t"><tbody><tr><td>x</td></tr></tbody></table><p data-doc-block-id="b">t]wo</p>', 'deleteAcrossBlocks'],
    ['<p data-doc-block-id="a">on[e</p><p data-doc-block-id="b">t<img src="x.png">]wo</p>', 'deleteAcrossBlocks'],
    ['<p data-doc-block-id="a">on[e</p><div class="page-break" data-doc-block-id="pb"></div><p data-doc-block-id="b">t]wo</p>', 'deleteAcrossBlocks'],
    ['<ul data-doc-block-id="a"><li>on[e</li></ul><p data-doc-block-id="b">t]wo</p>', 'deleteAcrossBlocks'],
    ['<p data-doc-block-id="a">on[e</p><p data-doc-block-id="b">t]wo</p><p data-doc-block-id="c" data-anchor-block-id="b">x</p>', 'deleteAcrossBlocks'],
    ['<p data-doc-block-id="a">on[e</p><p data-doc-block-id="b">t]wo</p>', 'deleteWithinBlock'],
    ['<p data-doc-block-id="a">one[]</p>', 'deleteWithinBlock'],
    ['<ul data-doc-block-id="a"><li>o[n]e</li></ul>', 'deleteWithinBlock']
  ];
  for (const [doc, method] of cases) {
    const { stack, ctl, bookmark, log } = setup(doc);
    const bm = bookmark();
    const before = stack.innerHTML;
    assert.equal(ctl[method](bm, null), false, doc);
    assert.equal(stack.innerHTML, before, doc);
    assert.equal(log.length, 0, doc);
  }
});

test('deleting across stored pages: an end on a stored page is restored first; a stored page between the ends refuses', () => {
  const doc = '<p data-doc-block-id="a">a[a</p><page><p data-doc-block-id="m">middle</p><page><p data-doc-block-id="z">zz]z</p>';
  const cases = [
    // [stored page, deleted live, document after (every page restored)]
    [0, true, '<p data-doc-block-id="a">a[]z</p><page><page>'],
    [1, false, '<p data-doc-block-id="a">aa</p><page><p data-doc-block-id="m">middle</p><page><p data-doc-block-id="z">zzz</p>']
  ];
  for (const [stored, live, want] of cases) {
    const { stack, ctl, rt, bookmark } = setup(doc, (s) => win.TalvoDocumentPageRuntime.createPageRuntime({ stack: s }));
    const bm = bookmark();
    assert.equal(rt.dehydrate(stack.children[stored], { force: true }), true);
    assert.equal(ctl.deleteAcrossBlocks(bm, null), live, 'stored page ' + stored);
    rt.hydrateAll();
    assert.equal(readPages(win, stack).replace(/[[\]]/g, live ? '$&' : ''), want, 'stored page ' + stored);
  }
});

test('mergeSelectionRemainders: an empty start never imposes its typography', () => {
  const el = (html) => { const t = win.document.createElement('template'); t.innerHTML = html; return t.content.firstElementChild; };
  const cases = [
    ['<h2 data-doc-block-id="a" style="font-size: 30px"><br></h2>', '<p data-doc-block-id="x">body</p>', '<p data-doc-block-id="a">body</p>'],
    ['<p data-doc-block-id="a">left</p>', '<p data-doc-block-id="a"><br></p>', '<p data-doc-block-id="a">left</p>'],
    ['<p data-doc-block-id="a"><br></p>', '<p data-doc-block-id="a"><br></p>', '<p data-doc-block-id="a"><br></p>'],
    ['<p data-doc-block-id="a" style="color: red">l</p>', '<p data-doc-block-id="a" style="color: red">r</p>', '<p data-doc-block-id="a" style="color: red">lr</p>']
  ];
  for (const [l, r, want] of cases) assert.equal(L.mergeSelectionRemainders(el(l), el(r)).outerHTML, want, l + r);
  assert.throws(() => L.create({}), /TalvoDocumentLiveDeleteController: missing dependencies/);
});
