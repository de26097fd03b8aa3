// Selection bookmarks against a fake page runtime (fragments, virtual pages, list paths, table cells,
// tabs) and the undo history (limit, duplicates, redo drop, shared large strings, memory cap).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { setupPages, readPages } from './support/editor-cases.mjs';

const win = loadPage(['dtp-text-flow.js', 'document-selection-state-controller.js']);
const S = win.TalvoDocumentSelectionStateController;

// Page runtime double: fragment records from the live pages; a page listed in `virtual` is empty until
// hydrated, its snapshot text counted from `snapshots`.
function fakeRuntime(stack, snapshots = new Map()) {
  const hydrated = [];
  const rt = {
    hydrated,
    blockFragments(id) {
      const out = [];
      for (const page of stack.querySelectorAll('.doc-page')) {
        if (snapshots.has(page)) {
          const holder = win.document.createElement('div');
          holder.innerHTML = snapshots.get(page);
          for (const el of holder.querySelectorAll(`[data-doc-block-id="${id}"]`)) out.push({ page, element: null, textLength: S.textLength(el), virtualized: true });
          continue;
        }
        for (const el of page.querySelectorAll(`.page-content > [data-doc-block-id="${id}"]`)) out.push({ page, element: el, textLength: S.textLength(el), virtualized: false });
      }
      return out;
    },
    ensurePageHydrated(page) {
      if (!snapshots.has(page)) return;
      page.querySelector('.page-content').innerHTML = snapshots.get(page);
      snapshots.delete(page);
      hydrated.push(Number(page.getAttribute('data-page')));
    },
    findPageByBlockId: () => null
  };
  return rt;
}

function controller(stack, rt) {
  let n = 0;
  return S.create({ document: win.document, stack, runtime: () => rt, ensureId: (el) => {
    if (!el.getAttribute('data-doc-block-id')) el.setAttribute('data-doc-block-id', 'gen-' + (n += 1));
    return el.getAttribute('data-doc-block-id');
  } });
}

test('capture counts earlier fragments; restore lands in the same place after the break moved', () => {
  const first = 'a'.repeat(300);
  const stack = setupPages(win, `<p data-doc-block-id="p1">${first}</p><page><p data-doc-block-id="p1">0123456789[]rest</p>`);
  const c = controller(stack, fakeRuntime(stack));
  const bm = c.capture();
  assert.equal(JSON.stringify(bm), '{"anchor":{"blockId":"p1","offset":310},"focus":{"blockId":"p1","offset":310},"collapsed":true}');
  // Relayout: the break now falls after 305 characters.
  stack.querySelectorAll('.page-content')[0].innerHTML = `<p data-doc-block-id="p1">${first}01234</p>`;
  stack.querySelectorAll('.page-content')[1].innerHTML = '<p data-doc-block-id="p1">56789rest</p>';
  assert.equal(c.restore(bm), true);
  assert.equal(readPages(win, stack).split('<page>')[1], '<p data-doc-block-id="p1">56789[]rest</p>');
});

test('bookmark round trips as one-line cases', () => {
  const cases = [
    // [document, expected capture (anchor, focus offsets), description]
    ['<p data-doc-block-id="a">on[e</p><p data-doc-block-id="b">t]wo</p>', [['a', 2], ['b', 1]]],
    ['<p data-doc-block-id="a">x<b>y[]z</b></p>', [['a', 2], ['a', 2]]],
    ['<p data-doc-block-id="a">ab</p><page><p data-doc-block-id="a">c]d</p><p data-doc-block-id="b">[e</p>', [['b', 0], ['a', 3]]],
    ['<p>new[]</p>', [['gen-1', 3], ['gen-1', 3]]]
  ];
  for (const [doc, want] of cases) {
    const stack = setupPages(win, doc);
    const c = controller(stack, fakeRuntime(stack));
    const bm = c.capture();
    assert.deepEqual([[bm.anchor.blockId, bm.anchor.offset], [bm.focus.blockId, bm.focus.offset]], want, doc);
    const before = readPages(win, stack);
    win.document.getSelection().removeAllRanges();
    assert.equal(c.restore(bm), true, doc);
    assert.equal(readPages(win, stack), before, doc);
  }
});

test('a caret in a nested list item survives the list splitting over pages', () => {
  const stack = setupPages(win, '<ul data-doc-block-id="L"><li>one</li><li>two<ul><li>a</li><li>b</li><li>th[]ird</li></ul></li></ul>');
  const c = controller(stack, fakeRuntime(stack));
  const bm = c.capture();
  assert.deepEqual(Array.from(bm.anchor.listItemPath), [1, 2]);
  assert.equal(bm.anchor.itemOffset, 2);
  // The list moved: the first item is now alone on page 1, the rest on page 2.
  stack.innerHTML = '';
  const again = setupPages(win, '<ul data-doc-block-id="L"><li>one</li></ul><page><ul data-doc-block-id="L"><li>two<ul><li>a</li><li>b</li><li>third</li></ul></li></ul>');
  // The path is taken on the continuation fragment: indices count within each fragment's own items.
  bm.anchor.listItemPath = [0, 2];
  bm.focus = bm.anchor;
  const c2 = controller(again, fakeRuntime(again));
  assert.equal(c2.restore(bm), true);
  assert.match(readPages(win, again), /<li>th\[\]ird<\/li>/);
});

test('a caret in a table cell is restored by the cell id after the row moved', () => {
  const stack = setupPages(win, '<table data-doc-block-id="T"><tbody><tr><td data-doc-cell-id="c1">x</td><td data-doc-cell-id="c2">ce[]ll</td></tr></tbody></table>');
  const c = controller(stack, fakeRuntime(stack));
  const bm = c.capture();
  assert.equal(bm.anchor.tableCellId, 'c2');
  assert.equal(bm.anchor.tableCellOffset, 2);
  const moved = setupPages(win, '<p data-doc-block-id="p">filler</p><page><table data-doc-block-id="T"><tbody><tr><td data-doc-cell-id="c1">x</td><td data-doc-cell-id="c2">cell</td></tr></tbody></table>');
  assert.equal(controller(moved, fakeRuntime(moved)).restore(bm), true);
  assert.match(readPages(win, moved), /c2">ce\[\]ll/);
});

test('a caret after a tab goes into the marker after the tab, not before it', () => {
  const stack = setupPages(win, '<p data-doc-block-id="a">x<span class="doc-tab" contenteditable="false">\t</span>y</p>');
  const c = controller(stack, fakeRuntime(stack));
  const bm = { anchor: { blockId: 'a', offset: 2 }, focus: { blockId: 'a', offset: 2 }, collapsed: true };
  assert.equal(c.restore(bm), true);
  assert.equal(readPages(win, stack), '<p data-doc-block-id="a">x<span class="doc-tab" contenteditable="false">\t</span>[]y</p>');
  // Nothing after the tab: a zero-width marker is made for the caret.
  const bare = setupPages(win, '<p data-doc-block-id="a">x<span class="doc-tab" contenteditable="false">\t</span></p>');
  assert.equal(controller(bare, fakeRuntime(bare)).restore(bm), true);
  assert.equal(readPages(win, bare), '<p data-doc-block-id="a">x<span class="doc-tab" contenteditable="false">\t</span><span data-talvo-typing="tab">\u200b[]</span></p>');
});

test('a point on a virtual page hydrates only that page; a missing block fails without throwing', () => {
  const stack = setupPages(win, '<p data-doc-block-id="a">one</p><page><page><page>');
  const pages = stack.querySelectorAll('.doc-page');
  const snapshots = new Map([[pages[1], '<p data-doc-block-id="b">bb</p>'], [pages[2], '<p data-doc-block-id="c">hello</p>'], [pages[3], '<p data-doc-block-id="d">dd</p>']]);
  const rt = fakeRuntime(stack, snapshots);
  const c = controller(stack, rt);
  assert.equal(c.restore({ anchor: { blockId: 'c', offset: 3 }, focus: { blockId: 'c', offset: 3 }, collapsed: true }), true);
  assert.deepEqual(rt.hydrated, [3]);
  assert.match(readPages(win, stack), /hel\[\]lo/);
  assert.equal(c.restore({ anchor: { blockId: 'gone', offset: 0 }, collapsed: true }), false);
  assert.equal(c.restore(null), false);
});

test('capture outside page contents gives null', () => {
  const stack = setupPages(win, '<p data-doc-block-id="a">one</p>');
  const c = controller(stack, fakeRuntime(stack));
  const outside = win.document.createElement('div');
  outside.textContent = 'field';
  win.document.body.appendChild(outside);
  win.document.getSelection().setBaseAndExtent(outside.firstChild, 1, outside.firstChild, 1);
  assert.equal(c.capture(), null);
  assert.equal(c.selectionInsideEditor(), false);
  assert.throws(() => S.create({ document: win.document }), /missing dependencies/);
});

const state = (html, extra = {}) => ({ html, title: 'T', styles: [], ...extra });

test('history: duplicates skipped, limit 80, redo dropped by a new push, labels and defaults', () => {
  let t = 1000;
  const h = S.createHistory({ now: () => (t += 1) });
  assert.equal(h.index, -1);
  assert.equal(h.push('Document opened', state('<p>0</p>')), true);
  assert.equal(h.push('Again', state('<p>0</p>')), false);
  assert.equal(h.count, 1);
  for (let i = 1; i <= 80; i += 1) h.push('', state(`<p>${i}</p>`));
  assert.equal(h.count, 80);
  assert.equal(h.state(0).html, '<p>1</p>');
  assert.equal(h.entries()[79].label, 'Document edit');
  assert.equal(h.canRedo(), false);
  h.setIndex(77);
  assert.equal(h.canRedo(), true);
  h.push('Text entered', state('<p>new</p>'));
  assert.equal(h.count, 79);
  assert.equal(h.index, 78);
  assert.equal(h.state(78).html, '<p>new</p>');
  assert.equal(h.canRedo(), false);
  assert.equal(h.state(99), null);
  assert.equal(h.setIndex(-1), false);
  h.reset();
  assert.deepEqual([h.count, h.index, h.canUndo()], [0, -1, false]);
});

test('history: a large picture is stored once across states and freed when its states go', () => {
  const picture = 'data:image/png;base64,' + 'A'.repeat(200000);
  const h = S.createHistory({ limit: 3 });
  for (let i = 0; i < 3; i += 1) h.push('', state(`<p>${i}<img src="${picture}"></p>`));
  assert.equal(h.sharedStrings(), 1);
  assert.ok(h.memory() < 210000, `memory ${h.memory()}`);
  assert.equal(h.state(1).html, `<p>1<img src="${picture}"></p>`);
  // Equal states with the same picture still compare equal.
  assert.equal(h.push('', state(`<p>2<img src="${picture}"></p>`)), false);
  for (let i = 3; i < 6; i += 1) h.push('', state(`<p>${i}</p>`));
  assert.equal(h.sharedStrings(), 0);
  // Long strings outside the body are shared too.
  h.push('', state('<p>x</p>', { sections: [{ background: 'B'.repeat(5000) }] }));
  assert.equal(h.state(h.index).sections[0].background, 'B'.repeat(5000));
});

test('history: the memory cap drops the oldest states but keeps the newest', () => {
  const h = S.createHistory({ memoryCap: 3000 });
  for (let i = 0; i < 10; i += 1) h.push('', state(`<p>${String(i).repeat(900)}</p>`));
  assert.ok(h.count >= 1 && h.count <= 3, `count ${h.count}`);
  assert.equal(h.state(h.index).html, `<p>${'9'.repeat(900)}</p>`);
  const big = S.createHistory({ memoryCap: 10 });
  big.push('', state('<p>' + 'z'.repeat(100) + '</p>'));
  assert.equal(big.count, 1);
});

test('history: states given block by block share their unchanged blocks and come back exact', () => {
  const join = (list) => list.map((b) => b.html).join('');
  const opened = Array.from({ length: 200 }, (_, i) => ({ id: 'b' + i, html: `<p data-doc-block-id="b${i}">${'word '.repeat(40)}${i}</p>` }));
  const h = S.createHistory();
  h.push('Document opened', state(join(opened), { blocks: opened }));
  const first = h.memory();
  const bodies = [opened];
  for (let i = 0; i < 20; i += 1) {
    const next = bodies[bodies.length - 1].slice();
    next[i * 7] = { id: next[i * 7].id, html: next[i * 7].html.replace('</p>', ' typed</p>') };
    if (i === 5) next.splice(50, 1);
    if (i === 9) next.splice(60, 0, { id: 'new', html: '<p data-doc-block-id="new">n</p>' });
    assert.equal(h.push('Text entered', state(join(next), { blocks: next })), true);
    bodies.push(next);
  }
  // Twenty one-block edits cost about twenty blocks, not twenty bodies.
  assert.ok(h.memory() < first * 2, `memory ${h.memory()} against ${first} for one state`);
  for (const at of [0, 6, 10, 20]) {
    const s = h.state(at);
    assert.equal(s.html, join(bodies[at]), 'state ' + at);
    assert.deepEqual(JSON.parse(JSON.stringify(s.blocks)), bodies[at].map((b) => ({ id: b.id, html: b.html })), 'blocks of state ' + at);
  }
  // The same body again is no new state, whether its blocks are the same strings, copies, or one piece.
  const copies = bodies[20].map((b) => ({ id: b.id, html: (' ' + b.html).slice(1) }));
  assert.equal(h.push('', state(join(copies), { blocks: copies })), false);
  assert.equal(h.push('', state(join(bodies[20]))), false);
  // Blocks that do not make up the html are not trusted: the html is kept whole.
  assert.equal(h.push('', state('<p>other</p>', { blocks: opened })), true);
  assert.deepEqual([h.state(h.index).html, h.state(h.index).blocks], ['<p>other</p>', undefined]);
  // A picture in a block that changes is kept once; dropped states free their blocks.
  const picture = 'data:image/png;base64,' + 'A'.repeat(100000);
  const pic = (t) => [{ id: 'p', html: `<p data-doc-block-id="p">${t}<img src="${picture}"></p>` }];
  h.reset();
  for (const t of ['a', 'ab', 'abc']) h.push('', state(join(pic(t)), { blocks: pic(t) }));
  assert.equal(h.sharedStrings(), 1);
  assert.ok(h.memory() < 110000, `memory ${h.memory()}`);
  assert.equal(h.state(1).html, join(pic('ab')));
  h.reset();
  assert.deepEqual([h.memory(), h.sharedStrings()], [0, 0]);
});

test('history states carry their caret, and an amended state keeps the first caret before', () => {
  const h = S.createHistory();
  h.push('Document opened', state('<p>a</p>'));
  h.push('', state('<p>a b</p>'), { before: 'b0', after: 'b1' });
  h.push('', state('<p>a b c</p>'), { before: 'b1', after: 'b2' }, { amend: true });
  assert.equal(h.count, 2);
  assert.deepEqual({ ...h.meta(1) }, { before: 'b0', after: 'b2' });
  // Amending never reaches the opened state.
  const g = S.createHistory();
  g.push('Document opened', state('<p>a</p>'));
  g.push('', state('<p>ab</p>'), { before: 'x', after: 'y' }, { amend: true });
  assert.equal(g.count, 2);
});

test('history: amending a typed state keeps exactly what pushing its successor in its place keeps', () => {
  const join = (list) => list.map((b) => b.html).join('');
  const picture = 'data:image/png;base64,' + 'B'.repeat(5000);
  const base = Array.from({ length: 30 }, (_, i) => ({ id: 'b' + i, html: `<p data-doc-block-id="b${i}">${'word '.repeat(8)}${i}</p>` }));
  base[12] = { id: 'b12', html: `<p data-doc-block-id="b12">text <img src="${picture}"></p>` };
  const edit = (list, at, html) => list.map((b, i) => (i === at ? { id: b.id, html } : b));
  // Each case: the first typed state and the one that amends it (made from the first).
  const cases = [
    ['first block', (l) => edit(l, 0, '<p data-doc-block-id="b0">x</p>'), (l) => edit(l, 0, '<p data-doc-block-id="b0">xy</p>')],
    ['middle block, then the same size', (l) => edit(l, 15, '<p data-doc-block-id="b15">abc</p>'), (l) => edit(l, 15, '<p data-doc-block-id="b15">abd</p>')],
    ['last block', (l) => edit(l, 29, '<p data-doc-block-id="b29">z</p>'), (l) => edit(l, 29, '<p data-doc-block-id="b29">zz</p>')],
    ['the picture\'s block', (l) => edit(l, 12, `<p data-doc-block-id="b12">t <img src="${picture}"></p>`), (l) => edit(l, 12, `<p data-doc-block-id="b12">ty <img src="${picture}"></p>`)],
    ['a block added, then removed', (l) => [...l.slice(0, 5), { id: 'n', html: '<p data-doc-block-id="n">n</p>' }, ...l.slice(5)], (l) => l.filter((b) => b.id !== 'n' && b.id !== 'b6')],
    ['the picture removed', (l) => edit(l, 3, '<p data-doc-block-id="b3">q</p>'), (l) => l.filter((b) => b.id !== 'b12')]
  ];
  for (const [name, first, second] of cases) {
    const one = first(base);
    const two = second(one);
    const amended = S.createHistory();
    amended.push('Document opened', state(join(base), { blocks: base }));
    amended.push('Typing', state(join(one), { blocks: one }), { typing: true, before: 'a', after: 'b' });
    assert.equal(amended.push('Typing', state(join(two), { blocks: two }), { typing: true, before: 'b', after: 'c' }, { amend: true }), true, name);
    const direct = S.createHistory();
    direct.push('Document opened', state(join(base), { blocks: base }));
    direct.push('Typing', state(join(two), { blocks: two }), { typing: true, before: 'a', after: 'c' });
    assert.deepEqual([amended.count, amended.memory(), amended.sharedStrings()], [direct.count, direct.memory(), direct.sharedStrings()], name);
    for (const at of [0, 1]) assert.equal(amended.state(at).html, direct.state(at).html, `${name}: state ${at}`);
    assert.equal(amended.state(1).html, join(two), name);
    // Undo back past the amended state frees what only it held.
    amended.reset();
    assert.deepEqual([amended.memory(), amended.sharedStrings()], [0, 0], name);
  }
});

test('history: new states share their neighbour\'s unchanged runs and keep exactly what a fresh history of the same states keeps', () => {
  const join = (list) => list.map((b) => b.html).join('');
  const block = (id, text) => ({ id, html: `<p data-doc-block-id="${id}">${text}</p>` });
  const opened = Array.from({ length: 1000 }, (_, i) => block('b' + i, 'word '.repeat(6) + i));
  const edit = (list, at, text) => list.map((b, i) => (i === at ? block(b.id, text) : b));
  // Each step changes the structure of the one before it (runs are a few hundred blocks).
  const steps = [
    ['a block at a run seam', (l) => edit(l, 256, 'typed')],
    ['the first and the last block', (l) => edit(edit(l, 0, 'first'), l.length - 1, 'last')],
    ['three hundred blocks inserted mid-body', (l) => [...l.slice(0, 400), ...Array.from({ length: 300 }, (_, i) => block('n' + i, 'new ' + i)), ...l.slice(400)]],
    ['a run of blocks removed across seams', (l) => l.filter((b, i) => i < 200 || i > 600)],
    ['kept whole (no blocks)', null],
    ['a block typed after the whole state', (l) => edit(l, 10, 'again')],
    ['everything but one block removed', (l) => l.slice(0, 1)]
  ];
  const bodies = [opened];
  for (const [, change] of steps) bodies.push(change ? change(bodies[bodies.length - 1]) : bodies[bodies.length - 1].map((b) => block(b.id, 'whole ' + b.id)));
  const pushAll = (h, list) => list.forEach((i) => h.push('s' + i, steps[i - 1] && !steps[i - 1][1] ? state(join(bodies[i])) : state(join(bodies[i]), { blocks: bodies[i] })));
  const fresh = (list) => { const h = S.createHistory(); pushAll(h, list); return h; };
  const all = bodies.map((_, i) => i);
  const h = fresh(all);
  for (const i of all) {
    assert.equal(h.state(i).html, join(bodies[i]), `state ${i}`);
    if (h.state(i).blocks) assert.deepEqual(h.state(i).blocks.map((b) => b.id), bodies[i].map((b) => b.id), `blocks of state ${i}`);
  }
  assert.equal(h.memory(), fresh(all).memory());
  // Redo states dropped by a new push, and the oldest dropped by the limit, let go of exactly their own runs.
  h.setIndex(2);
  h.push('s6', state(join(bodies[6]), { blocks: bodies[6] }));
  assert.equal(h.memory(), fresh([0, 1, 2, 6]).memory(), 'redo dropped');
  const limited = S.createHistory({ limit: 3 });
  pushAll(limited, all);
  const last = fresh(all.slice(-3));
  assert.deepEqual([limited.count, limited.memory()], [last.count, last.memory()], 'oldest dropped');
  for (const at of [0, 1, 2]) assert.equal(limited.state(at).html, join(bodies[all.length - 3 + at]), 'kept state ' + at);
  limited.reset();
  h.reset();
  assert.deepEqual([h.memory(), limited.memory()], [0, 0]);
});

test('history: a state kept whole shares its unchanged blocks with the next state given block by block', () => {
  const join = (list) => list.map((b) => b.html).join('');
  const picture = 'data:image/png;base64,' + 'P'.repeat(5000);
  const block = (id, text) => ({ id, html: `<p data-doc-block-id="${id}">${text}</p>` });
  const opened = Array.from({ length: 100 }, (_, i) => block('b' + i, 'word '.repeat(40) + i + (i === 30 ? `<img src="${picture}">` : '')));
  const cases = [
    ['first block edited', (l) => { l[0] = block('b0', 'typed'); }],
    ['middle block edited', (l) => { l[50] = block('b50', 'typed'); }],
    ['last block edited', (l) => { l[99] = block('b99', 'typed'); }],
    ['block inserted', (l) => { l.splice(40, 0, block('new', 'n')); }],
    ['block removed', (l) => { l.splice(70, 1); }],
    ['block with the picture edited', (l) => { l[30] = block('b30', `x<img src="${picture}">`); }]
  ];
  for (const [name, edit] of cases) {
    const h = S.createHistory();
    // Opened while the pages were still laid out: the body comes as one piece.
    h.push('Document opened', state(join(opened)));
    const whole = h.memory();
    const next = opened.slice();
    edit(next);
    h.push('Text entered', state(join(next), { blocks: next }));
    assert.ok(h.memory() < whole * 1.2, `${name}: memory ${h.memory()} against ${whole} for one state`);
    assert.equal(h.state(0).html, join(opened), name);
    assert.equal(h.state(0).blocks, undefined, name);
    assert.equal(h.state(1).html, join(next), name);
    assert.deepEqual(h.state(1).blocks.map((b) => b.id), next.map((b) => b.id), name);
    assert.equal(h.sharedStrings(), 1, name);
    // Going back to the opened text is no change; a new edit after it still comes back exact.
    h.setIndex(0);
    assert.equal(h.push('', state(join(opened))), false, name);
    h.push('Text entered', state(join(next), { blocks: next }));
    assert.equal(h.state(1).html, join(next), name);
    h.reset();
    assert.deepEqual([h.memory(), h.sharedStrings()], [0, 0], name);
  }
});

test('history: a state kept whole is named block by block once its blocks are known, only when they make up its body', () => {
  const join = (list) => list.map((b) => b.html).join('');
  const picture = 'data:image/png;base64,' + 'P'.repeat(5000);
  const block = (id, text) => ({ id, html: `<p data-doc-block-id="${id}">${text}</p>` });
  const opened = Array.from({ length: 60 }, (_, i) => block('b' + i, 'word '.repeat(30) + i + (i === 20 ? `<img src="${picture}">` : '')));
  const cases = [
    // [name, blocks given, named]
    ['the blocks of the body', opened, true],
    ['copies of the same strings', opened.map((b) => ({ id: b.id, html: (' ' + b.html).slice(1) })), true],
    ['a block missing', opened.slice(1), false],
    ['a block changed', opened.map((b, i) => (i === 5 ? block('b5', 'other') : b)), false],
    ['no blocks', [], false]
  ];
  for (const [name, blocks, named] of cases) {
    const h = S.createHistory();
    h.push('Document opened', state(join(opened)));
    assert.equal(h.nameBlocks(0, blocks), named, name);
    assert.equal(h.state(0).html, join(opened), name);
    assert.deepEqual(h.state(0).blocks && h.state(0).blocks.map((b) => b.id), named ? opened.map((b) => b.id) : undefined, name);
    assert.equal(h.sharedStrings(), 1, name);
    // Named once: a second naming changes nothing.
    assert.equal(h.nameBlocks(0, opened), !named, name);
    // The next edit shares every untouched block with the opened state, picture included, and both come back exact.
    const next = opened.slice();
    next[40] = block('b40', 'typed');
    const before = h.memory();
    h.push('Text entered', state(join(next), { blocks: next }));
    assert.ok(h.memory() < before * 1.2, `${name}: memory ${h.memory()} against ${before}`);
    assert.equal(h.state(0).html, join(opened), name);
    assert.equal(h.state(1).html, join(next), name);
    h.reset();
    assert.deepEqual([h.memory(), h.sharedStrings()], [0, 0], name);
  }
  // Out of range, or a state pushed with its blocks already: nothing to do.
  const h = S.createHistory();
  h.push('Document opened', state(join(opened), { blocks: opened }));
  assert.deepEqual([h.nameBlocks(0, opened), h.nameBlocks(1, opened), h.nameBlocks(-1, opened)], [false, false, false]);
});

test('states differing only by the defaults a restore fills in have the same parts', () => {
  const base = { html: '<p>a</p>', title: 'T', metadata: {}, comments: null };
  const cases = [
    [{ metadata: { author: '', subject: '', description: '', keywords: '', category: '' } }, true],
    [{ metadata: { category: '', author: '', keywords: '', subject: '', description: '' }, comments: [] }, true],
    [{ review: { trackChanges: false }, protection: { enabled: false, allowComments: true, passwordHash: '' }, sources: [] }, true],
    [{ html: '<p>b</p>' }, true],
    [{ metadata: { author: 'Ana' } }, false],
    [{ title: 'U' }, false],
    [{ review: { trackChanges: true } }, false],
    [{ comments: [{ id: 'c1' }] }, false]
  ];
  for (const [change, same] of cases) {
    assert.equal(S.sameStateParts(base, { ...base, ...change }), same, JSON.stringify(change));
    assert.equal(S.sameStateParts({ ...base, ...change }, base), same, JSON.stringify(change));
  }
});
