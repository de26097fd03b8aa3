// Canonical blocks: pages with split fragments, repeated table headers and anchored objects serialise back
// to the body they came from; the incremental sync gives the same HTML as a full serialisation; the page
// runtime's snapshots keep every block of a virtualised page reachable.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadPage, ROOT as repoRoot } from './support/page-env.mjs';

const FIXTURE = readFileSync(path.join(repoRoot, 'tests/fixtures/engine/rich-body.html'), 'utf8').trim();
const SCRIPTS = ['dtp-text-flow.js', 'document-pagination.js', 'document-incremental-model.js',
  'document-pagination-state-controller.js', 'document-page-runtime.js'];

function setup(extra = []) {
  const win = loadPage(SCRIPTS.concat(extra), { html: '<!doctype html><html><body><div id="scroll"><div id="stack"></div></div></body></html>' });
  const d = win.document;
  const P = win.TalvoDocumentPagination;
  const S = win.TalvoDocumentPaginationStateController;
  const stack = d.getElementById('stack');
  let model = { html: '<p><br></p>' };
  let state = null;
  const runtime = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll: d.getElementById('scroll'), threshold: 60 });
  const canon = S.createCanonicalModel({
    document: d, stack, ensureId: P.ensureDocumentBlockId, newId: P.newId, state: () => state
  });
  state = S.create({
    incremental: win.TalvoDocumentIncrementalModel,
    stack,
    runtime: () => runtime,
    ensureId: P.ensureDocumentBlockId,
    newId: P.newId,
    canonicalBlocks: canon.canonicalBlocks,
    canonicalBlocksFromNodes: canon.canonicalBlocksFromNodes,
    serializeCanonicalBlocks: canon.serializeCanonicalBlocks,
    modelHtml: () => model.html
  });
  return { win, d, P, S, K: win.TalvoDtpTextFlow, stack, runtime, canon, state, model };
}

// Compare bodies ignoring the structural line feeds the kernel adds and the order of style declarations.
function comparable(win, html) {
  const h = win.document.createElement('div');
  h.innerHTML = html;
  const walker = win.document.createTreeWalker(h, 4);
  const texts = [];
  for (let t = walker.nextNode(); t; t = walker.nextNode()) texts.push(t);
  for (const t of texts) {
    const prev = t.previousSibling;
    if (prev && prev.nodeName === 'BR' && t.nodeValue.startsWith('\n')) t.nodeValue = t.nodeValue.slice(1);
    const parent = t.parentNode;
    if (!t.nodeValue.trim() && (parent === h || /^(UL|OL|TABLE|TBODY|THEAD|TR)$/.test(parent.nodeName))) t.remove();
    else if (!t.nodeValue) t.remove();
  }
  for (const el of h.querySelectorAll('[style]')) {
    const decls = [];
    for (let i = 0; i < el.style.length; i += 1) decls.push(el.style.item(i) + ':' + el.style.getPropertyValue(el.style.item(i)));
    el.setAttribute('style', decls.sort().join(';'));
  }
  h.normalize();
  return h.innerHTML;
}

// A stand-in for reflow without layout: places blocks on pages, cutting chosen paragraphs at text offsets
// and chosen tables between rows, with the markers real splitting writes.
function layOut(env, html, plan = {}) {
  const { d, K, S, stack, runtime } = env;
  stack.innerHTML = '';
  const holder = S.parseBodyHtml(html, d);
  let pageIndex = 0;
  let content = runtime.ensurePage(0).querySelector('.page-content');
  const nextPage = () => { pageIndex += 1; content = runtime.ensurePage(pageIndex).querySelector('.page-content'); };
  const perPage = plan.perPage || 3;
  let onPage = 0;
  for (const block of Array.from(holder.children)) {
    const id = block.getAttribute('data-doc-block-id');
    if (plan.cuts && plan.cuts[id]) {
      const cuts = plan.cuts[id];
      const bounds = [0, ...cuts, Infinity];
      for (let i = 0; i + 1 < bounds.length; i += 1) {
        const frag = S.parseBodyHtml(K.sliceHtml(block.outerHTML, bounds[i], bounds[i + 1]), d).firstElementChild;
        frag.setAttribute('data-doc-block-id', id);
        if (i > 0) S.markFlowStart(frag);
        if (i + 2 < bounds.length) S.markFlowEnd(frag);
        content.appendChild(frag);
        if (i + 2 < bounds.length) { nextPage(); onPage = 0; }
      }
      onPage += 1;
      continue;
    }
    if (plan.tableSplit && plan.tableSplit[id]) {
      const { rowIndex, splitCell } = plan.tableSplit[id];
      const head = block.cloneNode(true);
      const tail = block.cloneNode(true);
      const headRows = Array.from(head.tBodies[0].rows);
      const tailRows = Array.from(tail.tBodies[0].rows);
      headRows.slice(rowIndex + 1).forEach((r) => r.remove());
      tailRows.slice(0, rowIndex).forEach((r) => r.remove());
      if (splitCell) {
        const hr = headRows[rowIndex];
        const tr = tailRows[rowIndex];
        hr.setAttribute('data-talvo-row-continuation-end', '1');
        tr.setAttribute('data-talvo-row-continuation-start', '1');
        const cell = hr.cells[0].textContent;
        hr.cells[0].textContent = cell.slice(0, 9);
        tr.cells[0].textContent = cell.slice(9);
        hr.cells[1].textContent = tr.cells[1].textContent;
        tr.cells[1].innerHTML = '<br>';
      } else {
        headRows[rowIndex].remove();
      }
      const headerClone = tail.tHead.rows[0];
      headerClone.setAttribute('data-doc-repeat-clone', '1');
      tail.tBodies[0].insertBefore(headerClone, tail.tBodies[0].firstChild);
      tail.tHead.remove();
      S.markFlowEnd(head);
      S.markFlowStart(tail);
      head.setAttribute('data-talvo-flow-original-table-height-mm', block.getAttribute('data-table-height-mm') || '');
      head.removeAttribute('data-table-height-mm');
      tail.removeAttribute('data-table-height-mm');
      content.appendChild(head);
      if (plan.imageBetweenTable) content.appendChild(stack.querySelector('img.doc-image'));
      nextPage();
      content.appendChild(tail);
      onPage = 1;
      continue;
    }
    content.appendChild(block);
    onPage += 1;
    if (onPage >= perPage) { nextPage(); onPage = 0; }
  }
  // Generated layout furniture that must never reach the body.
  const proxy = d.createElement('span');
  proxy.setAttribute('data-doc-generated', 'page-wrap-exclusion');
  stack.querySelector('.page-content').prepend(proxy);
  return stack.querySelectorAll('.doc-page').length;
}

const FULL_PLAN = {
  perPage: 2,
  cuts: { 'p-1': [40, 120], 'h-1': [8], 'q-1': [20] },
  tableSplit: { 't-1': { rowIndex: 1, splitCell: true } },
  imageBetweenTable: true
};

test('round trip: pages to canonical blocks to body to pages', () => {
  const env = setup();
  const { win, canon } = env;
  const pages = layOut(env, FIXTURE, FULL_PLAN);
  assert.ok(pages >= 6, 'the plan spreads the fixture over pages');
  const html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  assert.doesNotMatch(html, /data-talvo-|data-doc-generated|data-doc-repeat-clone/);
  assert.equal(comparable(win, html), comparable(win, FIXTURE));
  // Once more through pages with different cuts: nothing changes.
  layOut(env, html, { perPage: 1, cuts: { 'p-1': [7], 'p-2': [30] } });
  assert.equal(canon.serializeCanonicalBlocks(canon.canonicalBlocks()), html);
});

test('split table joins rows and drops the repeated header; the image goes before its table', () => {
  const env = setup();
  const { d, canon } = env;
  layOut(env, FIXTURE, FULL_PLAN);
  const blocks = canon.canonicalBlocks();
  const ids = blocks.map((b) => b.getAttribute('data-doc-block-id') || b.getAttribute('data-doc-object-id'));
  const t = ids.indexOf('t-1');
  assert.equal(ids[t - 1], 'img-b');
  const table = blocks[t];
  assert.equal(table.querySelectorAll('tr').length, 4);
  assert.equal(table.querySelector('tr[data-doc-row-id="r-2"]').cells[0].textContent, 'Old mill with a long description of the weir');
  assert.equal(table.getAttribute('data-table-height-mm'), '40');
  assert.equal(ids[ids.length - 1], 'shape-b');
  void d;
});

// A row cut at a seam is saved as one row even when an edit dropped its continuation marks, and even
// when both halves ended up on one page: every character of both halves is kept, in order.
test('halves of a split row join on save, with or without their continuation marks', () => {
  const env = setup();
  const { d, canon, runtime, stack } = env;
  const row = (half, marks) => `<tr data-doc-row-id="r-9"${marks}><td data-doc-cell-id="c-1">${half[0]}</td><td data-doc-cell-id="c-2">${half[1]}</td></tr>`;
  const cases = [
    { name: 'marked, two pages', head: ' data-talvo-row-continuation-end="1"', tail: ' data-talvo-row-continuation-start="1"', twoPages: true },
    { name: 'marks lost, two pages', head: '', tail: '', twoPages: true },
    { name: 'marks lost, one fragment', head: '', tail: '', twoPages: false }
  ];
  for (const c of cases) {
    stack.innerHTML = '';
    const first = runtime.ensurePage(0).querySelector('.page-content');
    const t = (rows, start, end) => `<table data-doc-block-id="t-9" data-doc-object-id="t-9"${start ? ' data-talvo-flow-continuation-start="1"' : ''}${end ? ' data-talvo-flow-continuation-end="1"' : ''}><tbody>${rows}</tbody></table>`;
    const before = '<tr data-doc-row-id="r-8"><td data-doc-cell-id="c-0">Maribor</td><td data-doc-cell-id="c-00">Celje</td></tr>';
    const head = row(['Ljubljan', 'Koper and '], c.head);
    const tail = row(['a', 'Split'], c.tail);
    if (c.twoPages) {
      first.innerHTML = t(before + head, false, true);
      runtime.ensurePage(1).querySelector('.page-content').innerHTML = t(tail, true, false);
    } else {
      first.innerHTML = t(before + head + tail, false, false);
    }
    const html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
    const doc = new env.win.DOMParser().parseFromString(html, 'text/html');
    const rows = Array.from(doc.querySelectorAll('tr'));
    assert.deepEqual(rows.map((r) => r.getAttribute('data-doc-row-id')), ['r-8', 'r-9'], c.name);
    assert.deepEqual(Array.from(rows[1].cells).map((cell) => cell.textContent), ['Ljubljana', 'Koper and Split'], c.name);
  }
  void d;
});

test('duplicate ids on screen: the later block gets a new id, an empty artefact goes, a blank line stays', () => {
  const env = setup();
  const { d, canon, stack } = env;
  layOut(env, '<p data-doc-block-id="a">one</p><p data-doc-block-id="a">two</p><p data-doc-block-id="a"></p><p data-doc-block-id="a"><br></p>', { perPage: 9 });
  const html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  const h = d.createElement('div');
  h.innerHTML = html;
  const ps = Array.from(h.children);
  assert.deepEqual(ps.map((p) => p.textContent), ['one', 'two', '']);
  assert.equal(ps[0].getAttribute('data-doc-block-id'), 'a');
  assert.notEqual(ps[1].getAttribute('data-doc-block-id'), 'a');
  assert.equal(new Set(ps.map((p) => p.getAttribute('data-doc-block-id'))).size, 3);
  void stack;
});

test('serialisation cleans layout-only markup', () => {
  const env = setup();
  const { d, canon } = env;
  const h = d.createElement('div');
  h.innerHTML = '<h2 data-doc-block-id="x" data-heading-number="1.2">T<span data-talvo-typing="1">\u200b</span>' +
    '<span data-talvo-typing="1">\u200bk</span></h2><div class="doc-chart doc-object-selected" data-doc-object-id="c"><svg></svg></div>';
  const html = canon.serializeCanonicalBlocks(Array.from(h.children));
  assert.equal(html, '<h2 data-doc-block-id="x">T<span>k</span></h2><div class="doc-chart" data-doc-object-id="c"></div>');
  // Bold pressed twice at the caret leaves one waiting marker inside another: both hold nothing typed,
  // so neither reaches the document (the outer one used to stay behind as an empty bold span).
  const cases = [
    ['<p data-doc-block-id="n">ab<span data-talvo-typing="1" style="font-weight: 700;">\u200b<span data-talvo-typing="1" style="font-weight: 400;">\u200b</span></span></p>', '<p data-doc-block-id="n">ab</p>'],
    ['<p data-doc-block-id="n">ab<span data-talvo-typing="1" style="font-weight: 700;">\u200b<span data-talvo-typing="1" style="font-weight: 400;">\u200bc</span></span></p>',
      '<p data-doc-block-id="n">ab<span style="font-weight: 700;"><span style="font-weight: 400;">c</span></span></p>'],
    ['<p data-doc-block-id="n">ab<span data-talvo-typing="1" style="font-weight: 700;">x\u200b<span data-talvo-typing="1">\u200b</span></span></p>', '<p data-doc-block-id="n">ab<span style="font-weight: 700;">x</span></p>']
  ];
  for (const [live, saved] of cases) {
    h.innerHTML = live;
    assert.equal(canon.serializeCanonicalBlocks(Array.from(h.children)), saved, live);
  }
  assert.equal(canon.serializeCanonicalBlocks([]), '<p><br></p>');
  // Bold toggled on, off and on again at one caret nests three markers: with nothing typed they leave nothing.
  const nested = (inner) => '<p data-doc-block-id="n">ab<span data-talvo-typing="1" style="font-weight: 700">\u200b' +
    '<span data-talvo-typing="1" style="font-weight: 400">\u200b<span data-talvo-typing="1" style="font-weight: 700">\u200b' + inner +
    '</span></span></span>cd</p>';
  for (const [inner, want] of [
    ['', '<p data-doc-block-id="n">abcd</p>'],
    ['x', '<p data-doc-block-id="n">ab<span style="font-weight: 700"><span style="font-weight: 400"><span style="font-weight: 700">x</span></span></span>cd</p>']
  ]) {
    h.innerHTML = nested(inner);
    assert.equal(canon.serializeCanonicalBlocks(Array.from(h.children)), want, `typed "${inner}"`);
  }
  const env2 = setup();
  env2.stack.innerHTML = '';
  env2.runtime.ensurePage(0);
  assert.match(env2.canon.serializeCanonicalBlocks(env2.canon.canonicalBlocks()), /^<p data-doc-block-id="block-[^"]+"><br><\/p>$/);
});

test('a failing kernel join keeps every fragment\'s text', () => {
  const env = setup();
  const { win, canon } = env;
  const real = win.TalvoDtpTextFlow;
  layOut(env, '<p data-doc-block-id="z">alpha beta gamma delta</p>', { cuts: { z: [6, 11] } });
  // Replace the global kernel with one that throws while joining.
  Object.defineProperty(win, 'TalvoDtpTextFlow', { value: Object.assign({}, real, { combineFragments() { throw new Error('boom'); } }), configurable: true });
  const html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  assert.equal(html, '<p data-doc-block-id="z">alpha beta gamma delta</p>');
  Object.defineProperty(win, 'TalvoDtpTextFlow', { value: real, configurable: true });
});

test('block store patches, refusals and resets', () => {
  const env = setup();
  const store = env.win.TalvoDocumentIncrementalModel.createBlockStore();
  assert.deepEqual({ ...store.replaceBetween('', '', []) }, { ok: false, reason: 'uninitialized' });
  assert.equal(store.serialize(), '<p><br></p>');
  store.reset([{ id: 'a', html: '<p>a</p>' }, { id: 'b', html: '<p>b</p>' }, { id: ' ', html: 'x' }, { id: 'c', html: '<p>c</p>' }]);
  assert.deepEqual([...store.ids()], ['a', 'b', 'c']);
  const cases = [
    [['a', 'c', [{ id: 'b', html: '<p>B</p>' }, { id: 'b', html: '<p>B2</p>' }]], 'duplicate-replacement-id'],
    [['a', 'c', [{ id: 'c', html: '<p>C</p>' }]], 'outside-id-conflict'],
    [['c', 'a', []], 'anchors'],
    [['a', 'zz', []], 'anchors']
  ];
  for (const [args, reason] of cases) {
    const before = store.serialize();
    const r = store.replaceBetween(...args);
    assert.equal(r.ok, false);
    assert.equal(r.reason, reason);
    assert.equal(store.serialize(), before, 'a refused patch changes nothing');
  }
  const ok = store.replaceBetween('a', 'c', [{ id: 'b', html: '<p>B</p>' }, { id: 'n', html: '<p>N</p>' }]);
  assert.equal(ok.ok, true);
  assert.equal(store.serialize(), '<p>a</p><p>B</p><p>N</p><p>c</p>');
  assert.equal(store.replaceBetween('', '', [{ id: 'q', html: '<p>q</p>' }]).ok, true);
  assert.equal(store.serialize(), '<p>q</p>');

  const range = env.win.TalvoDocumentIncrementalModel.createDirtyPageRange();
  assert.deepEqual({ ...range.peek() }, { dirty: false, start: null, end: null, structural: false, marks: 0 });
  range.mark(4.7);
  range.markRange(2, 3);
  assert.deepEqual({ ...range.consume() }, { dirty: true, start: 2, end: 4, structural: false, marks: 2 });
  range.markStructural();
  assert.deepEqual({ ...range.peek() }, { dirty: true, start: null, end: null, structural: true, marks: 1 });
});

test('the block store body kept in segments joins exactly its blocks after every patch, reading again only what a patch touched', () => {
  const env = setup();
  const store = env.win.TalvoDocumentIncrementalModel.createBlockStore();
  const block = (id, text = id) => ({ id, html: `<p data-doc-block-id="${id}">${text}</p>` });
  const many = (prefix, n) => Array.from({ length: n }, (_, i) => block(prefix + i, i % 97 === 0 ? `<ins data-doc-change-id="c-${prefix}${i}">x</ins>` : `t${i}`));
  store.reset(many('b', 1000));
  const reads = [];
  const idsOf = (blocks) => { reads.push(blocks.length); return [...blocks.map((b) => b.html).join('').matchAll(/data-doc-change-id="([^"]+)"/g)].map((m) => m[1]); };
  const check = (name) => {
    const joined = store.entries().map((e) => e.html).join('');
    assert.equal(store.serialize(''), joined, name + ': the body');
    assert.equal(store.length, joined.length, name + ': its length');
    assert.deepEqual(Array.from(store.perSegment('ids', idsOf)).flat(), [...joined.matchAll(/data-doc-change-id="([^"]+)"/g)].map((m) => m[1]), name + ': per segment');
  };
  check('after a reset');
  const all = reads.length;
  const cases = [
    // [name, before id, after id, new blocks]
    ['one block typed in mid-segment', 'b99', 'b101', [block('b100', 'typed')]],
    ['a block added at a segment seam', 'b255', 'b256', [block('n1')]],
    ['blocks removed across a seam', 'b250', 'b262', []],
    ['the first block replaced', '', 'b1', [block('b0', 'first')]],
    ['blocks added at the end', 'b999', '', many('e', 3)],
    ['a segment grown past two segments', 'b500', 'b501', many('g', 700)],
    ['most blocks removed, crumbs left', 'b2', 'b998', [block('m', '<del data-doc-change-id="c-m">y</del>')]],
    ['everything removed', '', '', []],
    ['blocks into an empty store', '', '', many('z', 5)]
  ];
  for (const [name, before, after, next] of cases) {
    reads.length = 0;
    const r = store.replaceBetween(before, after, next);
    assert.equal(r.ok, true, name);
    check(name);
    if (name === 'one block typed in mid-segment') assert.equal(reads.length, 1, name + ': one segment read again of ' + all);
  }
  assert.ok(all >= 4, 'a thousand blocks make several segments');
});

test('loaded body with a repeated block id keeps both blocks', () => {
  const env = setup();
  const html = env.state.resetFromHtml('<p data-doc-block-id="a">one</p><p data-doc-block-id="a">two</p>');
  assert.match(html, /one<\/p><p data-doc-block-id="(?!a")[^"]+">two<\/p>$/);
});

test('the block store names its blocks for its own body only, and a kept body goes back without being read', () => {
  const env = setup();
  const html = env.state.resetFromHtml('<p data-doc-block-id="a">one</p><p data-doc-block-id="b">two</p>');
  assert.deepEqual(JSON.parse(JSON.stringify(env.state.blocksFor(html))), [{ id: 'a', html: '<p data-doc-block-id="a">one</p>' }, { id: 'b', html: '<p data-doc-block-id="b">two</p>' }]);
  for (const other of [html + ' ', '<p>x</p>', '', null]) assert.equal(env.state.blocksFor(other), null, String(other));
  // Named by the store's revision, as a typing commit does, without comparing the text.
  const revision = env.state.store.revision;
  const byRevision = [[html, revision, 2], [html, revision - 1, null], [html + ' ', revision, null], [html.slice(1), revision, null]];
  for (const [text, rev, named] of byRevision) {
    const blocks = env.state.blocksFor(text, rev);
    assert.equal(blocks === null ? null : blocks.length, named, `${rev}: ${text.length}`);
  }
  const cases = [
    // [kept blocks, body, store ids after]
    [[{ id: 'a', html: '<p data-doc-block-id="a">one!</p>' }, { id: 'c', html: '<p data-doc-block-id="c">three</p>' }], null, ['a', 'c']],
    // A repeated id, or blocks that do not make the body: the body is read instead, nothing lost.
    [[{ id: 'a', html: '<p data-doc-block-id="a">x</p>' }, { id: 'a', html: '<p data-doc-block-id="a">y</p>' }], null, 2],
    [[{ id: 'a', html: '<p data-doc-block-id="a">x</p>' }], '<p data-doc-block-id="z">z</p>', ['z']]
  ];
  for (const [kept, given, ids] of cases) {
    const body = given || kept.map((b) => b.html).join('');
    const back = env.state.resetFromEntries(kept, body);
    assert.equal(back.replace(/data-doc-block-id="[^"]+"/g, ''), body.replace(/data-doc-block-id="[^"]+"/g, ''));
    if (Array.isArray(ids)) assert.deepEqual([...env.state.store.ids()], ids); else assert.equal(env.state.store.ids().length, ids);
  }
});

test('a relayout of the body the store holds keeps its blocks without reading them; a changed body is read', () => {
  const env = setup();
  let reads = 0;
  const state = env.S.create({
    incremental: env.win.TalvoDocumentIncrementalModel, stack: env.stack, runtime: () => env.runtime, newId: env.P.newId,
    ensureId: (el) => { reads += 1; return env.P.ensureDocumentBlockId(el); },
    canonicalBlocks: env.canon.canonicalBlocks, canonicalBlocksFromNodes: env.canon.canonicalBlocksFromNodes,
    serializeCanonicalBlocks: env.canon.serializeCanonicalBlocks, modelHtml: () => env.model.html
  });
  const blocks = (html) => Array.from(env.S.parseBodyHtml(html, env.d).children);
  const one = '<p data-doc-block-id="a">one</p><p data-doc-block-id="b">two</p>';
  const cases = [
    // [body laid out, read again, store ids after]
    ['first layout', one, true, ['a', 'b']],
    ['the same body again', one, false, ['a', 'b']],
    ['a block changed', '<p data-doc-block-id="a">one!</p><p data-doc-block-id="b">two</p>', true, ['a', 'b']],
    ['a block added', '<p data-doc-block-id="a">one!</p><p data-doc-block-id="b">two</p><p data-doc-block-id="c">3</p>', true, ['a', 'b', 'c']]
  ];
  for (const [name, body, read, ids] of cases) {
    reads = 0;
    const back = state.resetFromBlocks(blocks(body));
    assert.equal(reads > 0, read, name + ': read');
    assert.equal(state.blocksFor(body) !== null, true, name + ': the store holds the body');
    assert.equal(back, body, name);
    assert.deepEqual([...state.store.ids()], ids, name);
    assert.equal(state.dirty().dirty, false, name + ': nothing left marked');
  }
});

test('the block store reset in steps holds the same blocks as the whole reset, falling back to it when in doubt', () => {
  const env = setup();
  const blocksOf = (html) => { const h = env.d.createElement('div'); h.innerHTML = html; return Array.from(h.children); };
  const plain = Array.from({ length: 7 }, (_, i) => `<p data-doc-block-id="p${i}">para ${i} <b>bold</b><span data-hyphenated="1">x</span></p>`).join('');
  const cases = [
    // [name, blocks, blocks per step]
    ['plain blocks, three to a step', plain, 3],
    ['the rich fixture, two to a step', FIXTURE, 2],
    ['a repeated id', '<p data-doc-block-id="a">one</p><p data-doc-block-id="a">two</p><p data-doc-block-id="b">three</p>', 1],
    ['a step of generated blocks only', '<p data-doc-block-id="a">one</p><div data-doc-generated="endnotes">n</div><p data-doc-block-id="b">two</p>', 1],
    ['a block without an id', '<p data-doc-block-id="a">one</p><p>two</p>', 1],
    ['nothing', '', 2]
  ];
  for (const [name, html, size] of cases) {
    const wholeBody = env.state.resetFromBlocks(blocksOf(html));
    const whole = [...env.state.store.ids()];
    env.state.resetFromHtml('<p data-doc-block-id="old">previous document</p>');
    const steps = env.state.resetFromBlocksSteps(blocksOf(html), size);
    assert.equal(steps.length, Math.ceil(blocksOf(html).length / size) + 1, name);
    let body;
    for (const step of steps) body = step();
    const ids = (list) => list.map((id) => (/^p\d|^[ab]$|^b[0-9a-z]+$/.test(id) ? id : 'new'));
    assert.equal(body.replace(/data-doc-block-id="[^"]+"/g, ''), wholeBody.replace(/data-doc-block-id="[^"]+"/g, ''), name);
    assert.deepEqual(ids([...env.state.store.ids()]), ids(whole), name);
    assert.equal(env.state.blocksFor(body) !== null, true, name);
  }
});

test('outside HTML is parsed inertly and scrubbed', () => {
  const env = setup();
  const holder = env.S.parseBodyHtml('<p onclick="steal()">a<img src="x" onerror="steal()"><a href=" javascript:steal()">l</a><script>steal()</script></p><iframe srcdoc="x"></iframe>', env.d);
  assert.equal(holder.innerHTML, '<p>a<img src="x"><a>l</a></p>');
});

function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1103515245 + 12345) >>> 0; return s / 4294967296; };
}

test('incremental sync equals full serialisation over many edits', () => {
  const env = setup();
  const { win, d, canon, state, runtime, stack, model } = env;
  const paragraphs = [];
  for (let i = 0; i < 24; i += 1) paragraphs.push(`<p data-doc-block-id="b${i}">Paragraph ${i} has some words in it.</p>`);
  layOut(env, paragraphs.join(''), { perPage: 3, cuts: { b5: [10], b11: [5, 20], b17: [12] } });
  model.html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  state.resetFromHtml(model.html);
  const r = rng(99);
  const pagesOf = () => Array.from(stack.querySelectorAll('.doc-page'));
  for (let step = 0; step < 60; step += 1) {
    const pages = pagesOf();
    const pi = Math.floor(r() * pages.length);
    const content = pages[pi].querySelector('.page-content');
    const blocks = Array.from(content.children).filter((c) => c.hasAttribute('data-doc-block-id'));
    const kind = r();
    if (kind < 0.5 && blocks.length) {
      const b = blocks[Math.floor(r() * blocks.length)];
      b.appendChild(d.createTextNode(' x' + step));
    } else if (kind < 0.75) {
      const p = d.createElement('p');
      p.textContent = 'new ' + step;
      content.insertBefore(p, blocks[0] || null);
    } else if (blocks.length > 1) {
      const b = blocks[Math.floor(r() * blocks.length)];
      if (!b.hasAttribute('data-talvo-flow-continuation-start') && !b.hasAttribute('data-talvo-flow-continuation-end')) b.remove();
    }
    // Virtualise a far page now and then: its snapshot must still count.
    if (step % 7 === 3) runtime.dehydrate(pages[(pi + 4) % pages.length], { force: true });
    state.markContent(content);
    const incremental = state.sync();
    const full = runtime.withHydratedPages(() => canon.serializeCanonicalBlocks(canon.canonicalBlocks()));
    assert.equal(comparable(win, incremental), comparable(win, full), 'step ' + step);
    model.html = incremental;
  }
  const snap = state.store.snapshot();
  assert.ok(snap.patchCount > 20, 'most syncs were patches, not full serialisations');
});

// What live balancing does at a seam between pages i and i+1, marking both pages moved as it does:
// a block cut there is cut again elsewhere, or the last block goes on whole, or the next page's first
// block comes back whole, or the last block is cut in two.
function balanceSeam(env, i, choice, cutAt) {
  const { d, K, S, canon, state, stack } = env;
  const contents = Array.from(stack.querySelectorAll('.doc-page > .page-content'));
  const a = contents[i];
  const b = contents[i + 1];
  const last = a.lastElementChild;
  const first = b.firstElementChild;
  if (!last || !first) return false;
  state.markMoved(a);
  state.markMoved(b);
  const id = last.getAttribute('data-doc-block-id');
  const piece = (el, start, end) => {
    const f = S.parseBodyHtml(K.sliceHtml(el.outerHTML, start, end), d).firstElementChild;
    f.setAttribute('data-doc-block-id', id);
    return f;
  };
  const cutInTwo = (whole, headStarts, tailEnds) => {
    const length = whole.textContent.length;
    if (length < 4) return false;
    const at = 1 + Math.floor(cutAt * (length - 2));
    const head = piece(whole, 0, at);
    const tail = piece(whole, at, Infinity);
    if (headStarts) S.markFlowStart(head);
    S.markFlowEnd(head);
    S.markFlowStart(tail);
    if (tailEnds) S.markFlowEnd(tail);
    a.appendChild(head);
    b.insertBefore(tail, b.firstChild);
    return true;
  };
  const starts = last.getAttribute('data-talvo-flow-continuation-start') === '1';
  if (id && first.getAttribute('data-doc-block-id') === id) {
    const ends = first.getAttribute('data-talvo-flow-continuation-end') === '1';
    const merged = canon.mergeFlowFragmentGroup([last.cloneNode(true), first.cloneNode(true)]);
    last.remove();
    first.remove();
    return cutInTwo(merged, starts, ends);
  }
  if (choice < 0.4) { b.insertBefore(last, b.firstChild); return true; }
  if (choice < 0.7) { if (b.children.length > 1) a.appendChild(first); return true; }
  if (starts) return false;
  const whole = last.cloneNode(true);
  last.remove();
  return cutInTwo(whole, false, false);
}

test('text balancing only moved between pages is not read again; edits moved with it are, and the body equals a full read', () => {
  const env = setup();
  const { win, d, canon, state, stack, model } = env;
  const paragraphs = [];
  for (let i = 0; i < 40; i += 1) paragraphs.push(`<p data-doc-block-id="b${i}">Paragraph ${i} has <b>some</b> words in it.</p>`);
  layOut(env, paragraphs.join(''), { perPage: 4, cuts: { b5: [10], b13: [7], b22: [12] } });
  model.html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  state.resetFromHtml(model.html);
  const contentAt = (i) => Array.from(stack.querySelectorAll('.doc-page > .page-content'))[i];
  const full = () => canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  const type = (i, text, newBlock) => {
    const c = contentAt(i);
    if (newBlock === 'last') c.lastElementChild.appendChild(d.createTextNode(text));
    else if (newBlock) { const p = d.createElement('p'); p.textContent = text; c.insertBefore(p, c.children[1]); } else c.firstElementChild.appendChild(d.createTextNode(text));
    state.markContent(c);
  };
  // [name, steps]: a step is ['type', page, text, new block? / 'last' block] or ['seam', page, choice, cut at]
  const cases = [
    ['a cascade of whole moves and cuts, nothing typed', [['seam', 2, 0.1, 0.5], ['seam', 3, 0.9, 0.3], ['seam', 4, 0.1, 0.6], ['seam', 5, 0.5, 0.2], ['seam', 6, 0.9, 0.8]]],
    ['the typed block goes on whole to the next page, then on again', [['type', 1, ' typed', false], ['seam', 1, 0.5, 0], ['seam', 0, 0.1, 0], ['seam', 1, 0.1, 0], ['seam', 2, 0.1, 0], ['seam', 3, 0.1, 0]]],
    ['a new block without an id goes on whole', [['type', 3, 'a new paragraph', true], ['seam', 3, 0.1, 0], ['seam', 4, 0.9, 0.5], ['seam', 5, 0.1, 0]]],
    ['the typed page cut at its foot and pulled back', [['type', 6, ' more words typed here', false], ['seam', 6, 0.9, 0.4], ['seam', 6, 0.5, 0.7], ['seam', 7, 0.9, 0.5]]],
    ['the last block typed in goes on whole, then the page it left is balanced again', [['type', 8, ' typed at the foot', 'last'], ['seam', 8, 0.1, 0], ['seam', 7, 0.1, 0]]],
    ['typing after the move, on the page it went to', [['seam', 4, 0.1, 0], ['type', 5, ' late', false], ['seam', 5, 0.9, 0.5], ['seam', 6, 0.1, 0]]]
  ];
  for (const [name, steps] of cases) {
    const resets = state.store.snapshot().resetCount;
    for (const [kind, i, x, y] of steps) {
      if (kind === 'type') type(i, x, y);
      else balanceSeam(env, i, x, y);
    }
    const body = state.sync();
    assert.equal(comparable(win, body), comparable(win, full()), name);
    assert.equal(state.store.snapshot().resetCount, resets, name + ': patched, not read whole');
    assert.equal(state.dirty().dirty, false, name + ': nothing left marked');
    model.html = body;
  }
});

test('a commit after moves only reads the blocks cut at the moved pages\' seams', () => {
  const env = setup();
  const { win, canon, stack, model, P } = env;
  const paragraphs = [];
  for (let i = 0; i < 30; i += 1) paragraphs.push(`<p data-doc-block-id="b${i}">Paragraph ${i} has some words in it.</p>`);
  layOut(env, paragraphs.join(''), { perPage: 3 });
  model.html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  let read = 0;
  const counted = env.S.create({
    incremental: win.TalvoDocumentIncrementalModel, stack, runtime: () => env.runtime, newId: P.newId,
    ensureId: P.ensureDocumentBlockId,
    canonicalBlocks: canon.canonicalBlocks,
    canonicalBlocksFromNodes: (nodes) => { read += nodes.length; return canon.canonicalBlocksFromNodes(nodes); },
    serializeCanonicalBlocks: canon.serializeCanonicalBlocks, modelHtml: () => model.html
  });
  counted.resetFromHtml(model.html);
  const envMoves = Object.assign({}, env, { state: counted });
  // Eight seams: the last block goes on whole, the next seam cuts one in two.
  for (let i = 0; i < 8; i += 1) balanceSeam(envMoves, i, i % 2 ? 0.9 : 0.1, 0.5);
  read = 0;
  const body = counted.sync();
  assert.equal(comparable(win, body), comparable(win, canon.serializeCanonicalBlocks(canon.canonicalBlocks())));
  const cutBlocks = Array.from(stack.querySelectorAll('[data-talvo-flow-continuation-end="1"]')).length;
  // Each cut block's two pieces, nothing else.
  assert.equal(read, 2 * cutBlocks);
  assert.ok(cutBlocks > 0);
});

test('a page balancing moved text across is not one to store until the commit has read it', () => {
  const env = setup();
  const { canon, stack, state } = env;
  const paragraphs = [];
  for (let i = 0; i < 12; i += 1) paragraphs.push(`<p data-doc-block-id="b${i}">Paragraph ${i} has some words in it.</p>`);
  layOut(env, paragraphs.join(''), { perPage: 3 });
  env.model.html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  state.resetFromHtml(env.model.html);
  const pages = Array.from(stack.querySelectorAll('.doc-page')).slice(0, 4);
  const contents = pages.map((p) => p.querySelector('.page-content'));
  state.markContent(contents[0]);
  // [page, moved since the last sync] after balancing moved text from the edited first page on
  for (const i of [0, 1, 2]) state.markMoved(contents[i]);
  assert.deepEqual(pages.map((p) => state.movedSinceSync(p)), [false, true, true, false], 'the edited page is in the dirty range instead');
  state.sync();
  assert.deepEqual(pages.map((p) => state.movedSinceSync(p)), [false, false, false, false], 'read by the commit');
});

test('pages left without a block read as the empty body, never as the body kept before the edit', () => {
  // [case, body, blocks per page, pages whose blocks balancing first moved to the page before, pages emptied]
  const cases = [
    ['the only paragraph, empty, taken by the web view', '<p data-doc-block-id="a"><br></p>', 3, [], [0]],
    ['every paragraph of two pages deleted', '<p data-doc-block-id="a">one</p><p data-doc-block-id="b">two</p><p data-doc-block-id="c">three</p>', 2, [], [0, 1]],
    ['deleted after balancing moved text across', '<p data-doc-block-id="a">one</p><p data-doc-block-id="b">two</p>', 1, [1], [0]]
  ];
  for (const [name, body, perPage, movedUp, emptied] of cases) {
    const env = setup();
    const { canon, stack, state, model } = env;
    layOut(env, body, { perPage });
    model.html = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
    state.resetFromHtml(model.html);
    const contents = Array.from(stack.querySelectorAll('.doc-page > .page-content'));
    const blocksOf = (c) => Array.from(c.querySelectorAll(':scope > [data-doc-block-id]'));
    for (const i of movedUp) {
      for (const el of blocksOf(contents[i])) contents[i - 1].appendChild(el);
      state.markMoved(contents[i - 1]);
      state.markMoved(contents[i]);
    }
    for (const i of emptied) {
      for (const el of blocksOf(contents[i])) el.remove();
      state.markContent(contents[i]);
    }
    assert.equal(state.sync(), '<p><br></p>', name);
    assert.equal(state.store.snapshot().resetCount, 1, name + ': patched, not read whole');
  }
});

test('page runtime: snapshots, lookups and hydration', () => {
  const env = setup();
  const { runtime, stack, state, canon } = env;
  layOut(env, FIXTURE, FULL_PLAN);
  const pages = Array.from(stack.querySelectorAll('.doc-page'));
  const fragmentsLive = runtime.blockFragments('p-1');
  assert.equal(fragmentsLive.length, 3);
  const [f0, f1, f2] = fragmentsLive.map((f) => f.pageIndex);
  assert.ok(fragmentsLive.every((f) => f.page === pages[f.pageIndex]), 'a record names its page');
  const page1 = pages[f1];
  const lastPage = pages[pages.length - 1];
  const onlyThere = lastPage.querySelector('.page-content > [data-doc-block-id]').getAttribute('data-doc-block-id');
  const before = canon.serializeCanonicalBlocks(canon.canonicalBlocks());
  assert.equal(runtime.dehydrate(page1), true);
  assert.equal(page1.getAttribute('data-virtualized-page'), '1');
  assert.equal(page1.querySelector('.page-content').innerHTML, '');
  assert.equal(page1.querySelector('.page-content').getAttribute('contenteditable'), 'false');
  const frags = runtime.blockFragments('p-1');
  assert.deepEqual(JSON.parse(JSON.stringify(frags.map((f) => [f.pageIndex, f.virtualized, f.element === null]))), [[f0, false, false], [f1, true, true], [f2, false, false]]);
  assert.equal(runtime.findPageByBlockId('p-1'), pages[f0]);
  runtime.dehydrate(lastPage);
  assert.equal(runtime.findPageByBlockId(onlyThere), lastPage, 'found through the snapshot');
  runtime.hydrate(lastPage);
  assert.equal(runtime.hasVirtualizedBlockDependencies(['p-1']), true);
  assert.equal(runtime.hasVirtualizedBlockDependencies([]), false);
  assert.equal(canon.serializeCanonicalBlocks(canon.canonicalBlocks()), before, 'canonical scan reads snapshots');
  assert.equal(page1.getAttribute('data-virtualized-page'), '1', 'without hydrating');
  assert.throws(() => runtime.withHydratedPages(null), /requires a callback/);
  assert.throws(() => runtime.withHydratedPages(() => { assert.equal(runtime.isVirtualized(page1), false); throw new Error('x'); }), /x/);
  assert.equal(runtime.isVirtualized(page1), true, 'put back after a failing callback');
  assert.deepEqual([...runtime.hydratePageRange(0, pages.length)], [f1]);
  assert.equal(page1.querySelector('.page-content').getAttribute('contenteditable'), 'true');
  const guarded = env.win.TalvoDocumentPageRuntime.createPageRuntime({ stack, canDehydrate: () => false });
  assert.equal(guarded.dehydrate(pages[2]), false);
  assert.equal(guarded.dehydrate(pages[2], { force: true }), true);
  void state;
});

test('ensurePage: a page after the last one is added without a walk; any other answer is the walk\'s', () => {
  const env = setup();
  const { win, d, stack } = env;
  const applied = [];
  const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll: d.getElementById('scroll'), applyPage: (p, s) => applied.push([p.getAttribute('data-page'), s]) });
  const first = rt.ensurePage(0, 'a');
  const cases = [
    // [name, index, the page said to be before it, expected position in the stack, pages after]
    ['after the last page: a new page at the end', 1, () => stack.children[0], 1, 2],
    ['the page before is not the last: the existing page at the index', 1, () => stack.children[0], 1, 2],
    ['no page before given: the walk creates it', 2, () => null, 2, 3],
    ['a wrong page before that is last: still the next new page', 3, () => stack.children[2], 3, 4],
    ['the page before left the stack: the walk finds the existing one', 2, () => first.cloneNode(true), 2, 4]
  ];
  for (const [name, index, before, position, count] of cases) {
    const page = rt.ensurePage(index, 'a', before());
    assert.equal(Array.from(stack.children).indexOf(page), position, name);
    assert.equal(stack.children.length, count, name);
    assert.equal(page.getAttribute('data-page'), String(position + 1), name);
    assert.ok(page.querySelector('.page-content') && page.querySelector('.page-header'), name);
  }
  assert.ok(applied.every(([, s]) => s === 'a'));
});

// A pour places far pages by arithmetic: a held page's text is read apart, changed and written back
// without the page ever being filled; the body reads the new text; an earlier snapshot can be put back.
test('page runtime: a held page\'s stored text read and written without filling it', () => {
  const { win, d, stack, canon, runtime: rt } = setup();
  win.IntersectionObserver = class { observe() {} unobserve() {} disconnect() {} };
  // Sixty pages: as many as the runtime holds pages from.
  const ids = Array.from({ length: 60 }, (_, i) => `b${i}`);
  ids.forEach((id, i) => { rt.ensurePage(i).querySelector('.page-content').innerHTML = `<p data-doc-block-id="${id}">text ${i}</p>`; });
  const few = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll: d.getElementById('scroll'), threshold: 61 });
  const [, page, last] = Array.from(stack.querySelectorAll('.doc-page'));
  assert.equal(rt.readStored(page), null, 'a filled page has no stored text to read');
  assert.equal(rt.writeStored(page, d.createElement('div')), false, 'nor to write');
  assert.equal(few.holdNow(page), false, 'a short document keeps its pages filled');
  assert.equal(rt.holdNow(page), true);
  assert.equal(rt.storedBlockCount(page), 1);
  const read = rt.readStored(page);
  assert.equal(read.holder.textContent, 'text 1');
  read.holder.querySelector('p').remove();
  read.holder.insertAdjacentHTML('beforeend', '<p data-doc-block-id="n1">new one</p><p data-doc-block-id="n2">new two</p>');
  assert.equal(rt.writeStored(page, read.holder), true);
  assert.equal(page.getAttribute('data-virtualized-page'), '1', 'still held');
  assert.equal(page.querySelector('.page-content').innerHTML, '', 'never filled');
  assert.equal(rt.storedBlockCount(page), 2);
  assert.equal(rt.findPageByBlockId('n2'), page);
  assert.deepEqual(Array.from(canon.canonicalBlocks(), (b) => b.getAttribute('data-doc-block-id')), ['b0', 'n1', 'n2', ...ids.slice(2)]);
  assert.equal(rt.writeStored(page, null, read.snap), true, 'the earlier snapshot put back');
  assert.deepEqual(Array.from(canon.canonicalBlocks(), (b) => b.getAttribute('data-doc-block-id')), ids);
  assert.equal(rt.storedBlockCount(last), -1);
  rt.hydrate(page);
  assert.equal(page.querySelector('.page-content').innerHTML, '<p data-doc-block-id="b1">text 1</p>');
  assert.equal(page.querySelector('.page-content').getAttribute('contenteditable'), 'true');
});

// Whole-document features reach held pages through their stored text: edited in place (the page stays
// held), searched for the page to fill, and read for its headings (once per stored text).
test('page runtime: held pages\' stored text edited, searched and read for matches without filling them', () => {
  const { win, stack, canon, runtime: rt } = setup();
  win.IntersectionObserver = class { observe() {} unobserve() {} disconnect() {} };
  const body = (i) => (i === 7 ? '<h2 data-doc-block-id="h7">Seven</h2>' : '') + `<p data-doc-block-id="b${i}">${i % 20 === 5 ? '<span class="mark">m</span>' : ''}text ${i}</p>`;
  for (let i = 0; i < 60; i += 1) rt.ensurePage(i).querySelector('.page-content').innerHTML = body(i);
  const pages = Array.from(stack.querySelectorAll('.doc-page'));
  for (const i of [5, 7, 25]) rt.holdNow(pages[i]);
  // Edited: only held pages holding the needle are offered; those changed are written back, still held.
  const offered = [];
  const changed = rt.editStored('class="mark"', (holder, page) => { offered.push(pages.indexOf(page)); holder.querySelector('.mark').remove(); return pages.indexOf(page) === 5; });
  assert.deepEqual([offered, changed], [[5, 25], 1]);
  assert.equal(pages[5].getAttribute('data-virtualized-page'), '1');
  assert.equal(rt.peekContentHtml(pages[5]), '<p data-doc-block-id="b5">text 5</p>');
  assert.match(rt.peekContentHtml(pages[25]), /class="mark"/, 'an edit answering false is not written');
  assert.equal(canon.canonicalBlocks().find((b) => b.getAttribute('data-doc-block-id') === 'b5').innerHTML, 'text 5');
  // Searched: the first held page whose text holds the needle and passes the test; filled pages are not looked at.
  const cases = [
    ['a needle on a held page', 'class="mark"', null, 25],
    ['the test decides', 'data-doc-block-id', (h) => !!h.querySelector('h2'), 7],
    ['on a filled page only', 'data-doc-block-id="b45"', null, -1]
  ];
  for (const [name, needle, t, want] of cases) assert.equal(pages.indexOf(rt.findStored(needle, t)), want, name);
  // Read: matches of a held page; null for a filled one; [] without parsing when the hint is absent.
  const plain = (v) => JSON.parse(JSON.stringify(v));
  assert.deepEqual(plain(rt.storedMatches(pages[7], 'h1,h2,h3')), [{ tag: 'h2', id: 'h7', text: 'Seven' }]);
  assert.equal(rt.storedMatches(pages[7], 'h1,h2,h3'), rt.storedMatches(pages[7], 'h1,h2,h3'), 'read once per stored text');
  assert.equal(rt.storedMatches(pages[8], 'h1,h2,h3'), null);
  assert.deepEqual(plain(rt.storedMatches(pages[25], 'h1,h2,h3', /<h[1-3][\s>]/)), []);
});

test('threshold: fewer pages than the threshold are never virtualised', () => {
  const env = setup();
  const { win, d, stack } = env;
  const observed = [];
  win.IntersectionObserver = class { constructor(cb) { this.cb = cb; } observe(p) { observed.push(p); } disconnect() {} };
  const make = (n) => {
    stack.innerHTML = '';
    const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll: d.getElementById('scroll'), threshold: 60 });
    for (let i = 0; i < n; i += 1) rt.ensurePage(i).querySelector('.page-content').innerHTML = `<p data-doc-block-id="b${i}">${i}</p>`;
    return rt;
  };
  assert.equal(make(59).refresh(), false);
  assert.equal(stack.querySelectorAll('[data-virtual-observer-bound]').length, 0);
  assert.equal(make(60).refresh(), true);
  assert.equal(stack.querySelectorAll('[data-virtual-observer-bound="1"]').length, 60);
});

test('far pages go back to their snapshots once nothing holds them, however they were filled', () => {
  // The observer reports a page only when it crosses the margin; a new observe() reports where it is now.
  const cases = [
    // [what filled the far page, why it was kept]
    ['left the view while a layout held it', (rt, page, env) => { env.report(page, true); env.locked = true; env.report(page, false); env.locked = false; }],
    ['restored for a layout while out of sight', (rt, page) => { rt.hydrate(page); }]
  ];
  for (const [name, fill] of cases) {
    const env = setup();
    const { win, d, stack } = env;
    const fake = { locked: false, pending: [] };
    win.IntersectionObserver = class {
      constructor(cb) { this.cb = cb; fake.report = (p, near) => cb([{ target: p, isIntersecting: near }]); }
      observe(p) { fake.pending.push(p); }
      unobserve() {}
      disconnect() {}
    };
    stack.innerHTML = '';
    const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll: d.getElementById('scroll'), threshold: 2, canDehydrate: () => !fake.locked });
    for (let i = 0; i < 3; i += 1) rt.ensurePage(i).querySelector('.page-content').innerHTML = `<p data-doc-block-id="b${i}">text ${i}</p>`;
    const near = (p) => p === stack.children[0];
    const deliver = () => { const list = fake.pending.splice(0); for (const p of list) fake.report(p, near(p)); };
    rt.refresh();
    deliver();
    const far = stack.children[2];
    assert.equal(rt.isVirtualized(far), true, name + ': stored at first');
    fill(rt, far, fake);
    assert.equal(rt.isVirtualized(far), false, name + ': filled');
    rt.refresh();
    deliver();
    assert.equal(rt.isVirtualized(far), true, name + ': stored again after the refresh');
    assert.equal(rt.isVirtualized(stack.children[0]), false, name + ': the near page stays filled');
    assert.equal(rt.peekContentHtml(far), '<p data-doc-block-id="b2">text 2</p>', name + ': nothing lost');
  }
});

test('only pages near the view and pages still filled are watched; a scroll moves the watched band', () => {
  // The browser works out every watched page's place on each frame a key changes: far stored pages are
  // not watched. Pages are 1000 px high, the view 900 px; the margin 1000 px makes a band of 2000 px.
  const env = setup();
  const { win, d, stack } = env;
  const fake = { watched: new Set(), frames: [] };
  win.IntersectionObserver = class {
    constructor(cb) { this.cb = cb; fake.report = (p, near) => cb([{ target: p, isIntersecting: near }]); }
    observe(p) { fake.watched.add(p); }
    unobserve(p) { fake.watched.delete(p); }
    disconnect() { fake.watched.clear(); }
  };
  win.requestAnimationFrame = (fn) => fake.frames.push(fn);
  const scroll = d.getElementById('scroll');
  let scrollTop = 0;
  scroll.getBoundingClientRect = () => ({ top: 0, bottom: 900 });
  stack.innerHTML = '';
  const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, scroll, threshold: 2, rootMargin: '1000px 0px 1000px' });
  for (let i = 0; i < 20; i += 1) {
    const page = rt.ensurePage(i);
    page.querySelector('.page-content').innerHTML = `<p data-doc-block-id="b${i}">text ${i}</p>`;
    page.getBoundingClientRect = () => ({ top: i * 1000 - scrollTop, bottom: i * 1000 + 1000 - scrollTop });
  }
  const watchedIndexes = () => Array.from(stack.children).map((p, i) => (fake.watched.has(p) ? i : -1)).filter((i) => i >= 0);
  const bound = () => Array.from(stack.children).map((p, i) => (p.getAttribute('data-virtual-observer-bound') === '1' ? i : -1)).filter((i) => i >= 0);
  const settle = () => { while (fake.frames.length) fake.frames.shift()(); };
  rt.refresh();
  assert.equal(watchedIndexes().length, 20, 'every filled page is watched, to be seen leaving');
  // The observer reports pages within its margin as near, the others as far; far ones are stored.
  const report = () => Array.from(fake.watched).forEach((p) => {
    const r = p.getBoundingClientRect();
    fake.report(p, r.bottom >= -1000 && r.top <= 1900);
  });
  report();
  settle();
  assert.deepEqual(Array.from(stack.children).map((p, i) => (rt.isVirtualized(p) ? -1 : i)).filter((i) => i >= 0), [0, 1]);
  assert.deepEqual(watchedIndexes(), [0, 1, 2], 'the band: pages within twice the margin of the view');
  assert.deepEqual(bound(), watchedIndexes());
  const cases = [
    // [view's scroll position, pages watched after the scroll, pages filled once the observer reported]
    ['down the document', 9500, [7, 8, 9, 10, 11, 12], [8, 9, 10, 11]],
    ['a jump to the end', 19100, [17, 18, 19], [18, 19]],
    ['back to the start', 0, [0, 1, 2], [0, 1]]
  ];
  for (const [name, top, watched, filled] of cases) {
    scrollTop = top;
    scroll.dispatchEvent(new win.Event('scroll'));
    settle();
    const before = watchedIndexes();
    assert.ok(watched.every((i) => before.includes(i)), name + ': the new band is watched before the browser looks');
    report();
    settle();
    assert.deepEqual(watchedIndexes(), watched, name + ': pages watched');
    assert.deepEqual(Array.from(stack.children).map((p, i) => (rt.isVirtualized(p) ? -1 : i)).filter((i) => i >= 0), filled, name + ': pages filled');
  }
  for (let i = 0; i < 20; i += 1) assert.equal(rt.peekContentHtml(stack.children[i]), `<p data-doc-block-id="b${i}">text ${i}</p>`, 'nothing lost');
});

test('a page placed without a layout is revealed when asked for, and a page index asked for is answered', () => {
  const env = setup();
  const { win, stack } = env;
  stack.innerHTML = '';
  const revealed = [];
  const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack, onReveal: (page) => revealed.push(page) });
  for (let i = 0; i < 3; i += 1) rt.ensurePage(i).querySelector('.page-content').innerHTML = `<p data-doc-block-id="b${i}">text ${i}</p>`;
  stack.children[1].setAttribute('data-layout-deferred', '1');
  // The selection's block lookup names pages by index: asking for one must not stop the selection.
  assert.equal(rt.ensurePageHydrated(1), 1);
  assert.deepEqual(revealed, []);
  assert.equal(rt.ensurePageHydrated(stack.children[0]), stack.children[0]);
  assert.deepEqual(revealed, [], 'a page laid out as usual is not revealed');
  rt.ensurePageHydrated(stack.children[1]);
  assert.deepEqual(revealed, [stack.children[1]]);
});

test('a selection inside a stored page restores that page and lands in it, not on a later fragment', () => {
  const { win, stack, P } = setup(['document-selection-state-controller.js']);
  stack.innerHTML = '';
  const rt = win.TalvoDocumentPageRuntime.createPageRuntime({ stack });
  const parts = ['first pa', 'rt two ', 'end'];
  parts.forEach((text, i) => {
    const flags = (i > 0 ? ' data-talvo-flow-continuation-start="1"' : '') + (i < 2 ? ' data-talvo-flow-continuation-end="1"' : '');
    rt.ensurePage(i).querySelector('.page-content').innerHTML = `<p data-doc-block-id="a"${flags}>${text}</p>`;
  });
  const middle = stack.children[1];
  assert.equal(rt.dehydrate(middle, { force: true }), true);
  const sel = win.TalvoDocumentSelectionStateController.create({ document: win.document, stack, runtime: () => rt, ensureId: P.ensureDocumentBlockId });
  const at = sel.point({ blockId: 'a', offset: parts[0].length + 2 });
  assert.equal(rt.isVirtualized(middle), false, 'the stored page was restored');
  assert.ok(at && middle.contains(at.node), 'the point is on the middle page');
  assert.equal(at.node.nodeValue.slice(0, at.offset), 'rt');
});

test('the changed range between two block lists: insertions, removals, edits and the size limit', () => {
  const { changedBlockRange } = setup().win.TalvoDocumentIncrementalModel;
  const cases = [
    // [before, after, limit, expected]
    [['a', 'b', 'c'], ['a', 'b', 'c'], 5, { start: 3, removed: 0, added: 0 }],
    [['a', 'b', 'c'], ['a', 'B', 'c'], 5, { start: 1, removed: 1, added: 1 }],
    [['a', 'b', 'c'], ['a', 'b', 'x', 'c'], 5, { start: 2, removed: 0, added: 1 }],
    [['a', 'b', 'c'], ['b', 'c'], 5, { start: 0, removed: 1, added: 0 }],
    [['a', 'b', 'c'], ['a', 'b'], 5, { start: 2, removed: 1, added: 0 }],
    // A repeated block: head and tail never overlap.
    [['a', 'a'], ['a', 'a', 'a'], 5, { start: 2, removed: 0, added: 1 }],
    [['a', 'b', 'c', 'd'], ['a', 'x', 'y', 'z', 'd'], 2, null],
    [[], ['a'], 1, { start: 0, removed: 0, added: 1 }]
  ];
  for (const [before, after, limit, expected] of cases) {
    const range = changedBlockRange(before, after, limit);
    assert.deepEqual(range && { ...range }, expected, `${before} -> ${after}`);
  }
});
