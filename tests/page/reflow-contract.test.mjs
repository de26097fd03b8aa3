// Contracts of the reflow controller that need no layout: required dependencies, the guarded relayout
// that puts the previous pages back when a relayout throws or loses the text, and the same relayout run
// in slices (first pages at once, the rest later, completed at once when asked).
import test from 'node:test';
import assert from 'node:assert/strict';
import v8 from 'node:v8';
import vm from 'node:vm';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['dtp-text-flow.js', 'document-pagination.js', 'document-incremental-model.js',
  'document-pagination-state-controller.js', 'document-reflow-controller.js', 'document-ui-controller.js']);
const R = win.TalvoDocumentReflowController;

test('creation refuses missing dependencies', () => {
  const full = { stack: {}, getModel() {}, setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows() {}, ensurePage() {} };
  for (const key of Object.keys(full)) {
    const deps = { ...full, [key]: undefined };
    assert.throws(() => R.createReflowController(deps), /^Error: TalvoDocumentReflowController: missing dependencies$/, key);
  }
  const ctl = R.createReflowController(full);
  assert.equal(ctl.VERSION, '1.10.0');
  assert.deepEqual(Object.keys(ctl).sort(), ['SPLIT_DEFERRED', 'VERSION', 'beginRelayout', 'cutOptions', 'distributeUnsafe', 'planPourPages', 'splitBlockToFit', 'syncPageWrapExclusions']);
  assert.throws(() => win.TalvoDocumentPaginationStateController.create({ incremental: {} }), /Incremental model unavailable/);
});

test('guarded relayout rolls back on a throw and on catastrophic loss', () => {
  const d = win.document;
  d.body.innerHTML = '<div id="stack"><section class="doc-page"><div class="page-content" data-bound="1"><p>old text</p></div></section></div>';
  const stack = d.getElementById('stack');
  const oldPage = stack.firstElementChild;
  const events = [];
  const longText = '<p>' + 'word '.repeat(40) + '</p>';
  let behaviour = 'throw';
  const distribute = R.createGuardedDistribute({
    stack,
    distributeUnsafe: () => {
      stack.innerHTML = '<section class="doc-page"><div class="page-content"><p>' + (behaviour === 'lose' ? 'tiny' : 'word '.repeat(40)) + '</p></div></section>';
      if (behaviour === 'throw') throw new Error('boom');
      return true;
    },
    setReflowLock: (v) => events.push('lock ' + v),
    bindEditors: () => events.push('bind'),
    applyProtectionState: () => events.push('protect'),
    captureLogicalSelection: () => ({ anchor: 1 }),
    restoreLogicalSelection: (b) => events.push('restore ' + b.anchor),
    showToast: (t) => events.push(t),
    console: { error: (m, e) => events.push(m + ': ' + e.message) }
  });
  const p = d.createElement('div');
  p.innerHTML = longText;
  for (const [mode, message] of [['throw', 'boom'], ['lose', 'Document reflow lost content']]) {
    behaviour = mode;
    events.length = 0;
    assert.equal(distribute(Array.from(p.children)), false, mode);
    assert.equal(stack.firstElementChild, oldPage, mode);
    assert.equal(oldPage.querySelector('.page-content').hasAttribute('data-bound'), false);
    assert.deepEqual(events, ['Document reflow rollback: ' + message, 'lock false', 'bind', 'protect', 'restore 1',
      'Layout change could not be completed. The previous document view was restored.']);
  }
  behaviour = 'ok';
  assert.equal(distribute(Array.from(p.children)), true);
  assert.notEqual(stack.firstElementChild, oldPage);
});

test('the text-loss guard counts flow text only, white space collapsed, across text nodes', () => {
  const d = win.document;
  const words = 'word '.repeat(40);
  const page = (inner) => '<section class="doc-page"><div class="page-content">' + inner + '</div></section>';
  const cases = [
    // [name, input blocks, pages after the relayout, kept]
    ['other white space, other text nodes', `<p>${words}</p>`, page('<p>' + 'word\n\u00a0 '.repeat(20) + '</p><p>' + 'word<b> </b>'.repeat(20) + '</p>'), true],
    ['flow inside a column wrapper', `<p>${words}</p>`, page(`<div class="doc-section-flow-column"><p>${words}</p></div>`), true],
    ['text only in generated markup', `<p>${words}</p>`, page(`<div data-doc-generated="1"><p>${words}</p></div><p>tiny</p>`), false],
    ['white space only', `<p>${words}</p>`, page('<p>' + ' \u2003\n'.repeat(200) + '</p>'), false],
    ['text of a table is no flow text', `<table><tbody><tr><td>${words}</td></tr></tbody></table>`, page('<p>x</p>'), true]
  ];
  for (const [name, input, output, kept] of cases) {
    d.body.innerHTML = '<div id="stack">' + page('<p>old text</p>') + '</div>';
    const stack = d.getElementById('stack');
    const distribute = R.createGuardedDistribute({
      stack, distributeUnsafe: () => { stack.innerHTML = output; return true; }, console: { error: () => {} }
    });
    const holder = d.createElement('div');
    holder.innerHTML = input;
    assert.equal(distribute(Array.from(holder.children)), kept ? true : false, name);
    assert.equal(stack.textContent.includes('old text'), !kept, name);
  }
});

// A stand-in relayout job: one page per block, each block's text on its own page.
function fakeJob(stack, blocks, events, failAt = -1) {
  let next = 0;
  const pages = [];
  return {
    placeUntil(stop) {
      for (; next < blocks.length; next += 1) {
        if (stop && stop()) return false;
        if (next === failAt) throw new Error('slice failed');
        const page = stack.ownerDocument.createElement('section');
        page.className = 'doc-page';
        page.innerHTML = '<div class="page-content"></div>';
        page.firstChild.appendChild(blocks[next].cloneNode(true));
        stack.appendChild(page);
        pages.push(page);
      }
      return true;
    },
    finish(rerunInput) { events.push('finish ' + (rerunInput ? rerunInput.length : 'same')); return true; },
    presentSoFar() { events.push('present ' + pages.length); },
    pageCount: () => Math.max(1, pages.length),
    remaining: () => blocks.length - next
  };
}

test('a sliced relayout shows the first pages at once, the rest in slices, and completes at once when asked', () => {
  const d = win.document;
  const cases = [
    // [name, blocks, fail at, actions after start, pages before the first slice, events, result]
    ['slices to the end', 6, -1, ['slice', 'slice', 'slice', 'slice', 'slice'], 3, true],
    ['finished at once', 6, -1, ['finish'], 3, true],
    ['a failing slice rolls back', 6, 4, ['slice', 'slice', 'slice'], 3, false],
    ['short input needs no slice', 2, -1, [], 2, true]
  ];
  for (const [name, count, failAt, actions, firstPages, want] of cases) {
    d.body.innerHTML = '<div id="stack"><section class="doc-page"><div class="page-content"><p>old text</p></div></section></div>';
    const stack = d.getElementById('stack');
    const oldPage = stack.firstElementChild;
    const events = [];
    const queue = [];
    const blocks = Array.from({ length: count }, (_, i) => { const p = d.createElement('p'); p.textContent = `block ${i} ` + 'word '.repeat(20); return p; });
    let clock = 0;
    const distribute = R.createGuardedDistribute({
      stack,
      distributeUnsafe: () => { throw new Error('not used'); },
      beginRelayout: (input) => { stack.replaceChildren(); return fakeJob(stack, input, events, failAt); },
      setReflowLock: (v) => events.push('lock ' + v),
      showToast: (t) => events.push('toast'),
      console: { error: () => {} }
    });
    let done = null;
    const realNow = win.performance.now;
    // Each placed block takes 10 ms of the fake clock: a 12 ms slice places two.
    win.performance.now = () => (clock += 5);
    try {
      const job = distribute.sliced(blocks, {
        firstPages: 2, sliceMs: 12, schedule: (fn) => queue.push(fn),
        onProgress: (n) => events.push('progress ' + n), onDone: (ok) => { done = ok; }
      });
      assert.equal(stack.querySelectorAll('.doc-page').length, firstPages, name);
      assert.equal(stack.contains(oldPage), false, name);
      // A slice is the next task that is not the page count following the progress (a task of its own).
      const slice = () => {
        for (let fn = queue.shift(); fn; fn = queue.shift()) {
          const before = events.length;
          fn();
          if (!(events.length === before + 1 && events[before].startsWith('progress'))) return;
        }
      };
      for (const a of actions) {
        if (a === 'slice') slice(); else job.finishNow();
      }
      assert.equal(done, want, name);
      assert.equal(job.active(), false, name);
      if (want) {
        assert.deepEqual(Array.from(stack.querySelectorAll('p')).map((p) => p.textContent.split(' ').slice(0, 2).join(' ')),
          blocks.map((_, i) => `block ${i}`), name);
        assert.ok(events.includes('finish same'), name);
      } else {
        assert.equal(stack.firstElementChild, oldPage, name);
        assert.ok(events.includes('toast'), name);
      }
    } finally {
      win.performance.now = realNow;
    }
  }
});

test('a sliced relayout yields between its finish steps; finishing at once runs the rest; a rerun still has its text checked', () => {
  const d = win.document;
  const cases = [
    // [name, how the slices are driven, the step that reruns (-1: none), the rerun loses the text, result,
    //  the last step queues a task that takes the text off the pages (as a page refresh holding far pages
    //  as stored text does once the reflow lock is released)]
    ['one long step per slice', 'slices', -1, false, true, false],
    ['finished at once after the first step', 'finish', -1, false, true, false],
    ['a rerun ends the steps', 'slices', 1, false, true, false],
    ['a rerun that loses the text rolls back', 'slices', 1, true, false, false],
    ['the text is checked in the last step\'s task, before what it queued', 'slices', -1, false, true, true]
  ];
  for (const [name, drive, rerunAt, rerunLoses, want, lastQueues] of cases) {
    d.body.innerHTML = '<div id="stack"><section class="doc-page"><div class="page-content"><p>old text</p></div></section></div>';
    const stack = d.getElementById('stack');
    const events = [];
    const queue = [];
    const blocks = Array.from({ length: 6 }, (_, i) => { const p = d.createElement('p'); p.textContent = `block ${i} ` + 'word '.repeat(20); return p; });
    let clock = 0;
    let asked = 0;
    const distribute = R.createGuardedDistribute({
      stack,
      distributeUnsafe: () => { throw new Error('not used'); },
      beginRelayout: (input) => {
        stack.replaceChildren();
        const job = fakeJob(stack, input, events);
        // Three finish steps, each longer than a slice.
        job.finishSteps = (rerunInput) => [0, 1, 2].map((i) => () => {
          clock += 40;
          events.push('step ' + i);
          if (i === 2 && lastQueues) queue.push(() => stack.replaceChildren());
          if (i !== rerunAt) return null;
          const input = rerunInput();
          if (rerunLoses) stack.replaceChildren();
          return { result: !!input };
        });
        return job;
      },
      setReflowLock: () => {},
      showToast: () => events.push('toast'),
      console: { error: () => {} }
    });
    let done = null;
    const realNow = win.performance.now;
    win.performance.now = () => (clock += 5);
    try {
      const job = distribute.sliced(blocks, {
        firstPages: 2, sliceMs: 12, schedule: (fn) => queue.push(fn),
        rerunInput: () => { asked += 1; return blocks; },
        onDone: (ok) => { done = ok; }
      });
      for (let n = 0; n < 50 && queue.length; n += 1) {
        events.push('slice');
        queue.shift()();
        if (drive === 'finish' && events.includes('step 0')) { job.finishNow(); break; }
      }
      assert.equal(done, want, name);
      assert.equal(job.active(), false, name);
      const steps = events.filter((e) => e.startsWith('step'));
      assert.deepEqual(steps, rerunAt >= 0 ? ['step 0', 'step 1'] : ['step 0', 'step 1', 'step 2'], name);
      // Read only by the step that reruns.
      assert.equal(asked, rerunAt >= 0 ? 1 : 0, name);
      if (drive === 'slices') {
        const perSlice = events.join('|').split('slice').map((part) => (part.match(/step/g) || []).length);
        assert.ok(Math.max(...perSlice) <= 1, `${name}: ${events.join(' ')}`);
      }
      assert.equal(events.includes('toast'), !want, name);
      if (!want) assert.ok(stack.textContent.includes('old text'), name);
    } finally {
      win.performance.now = realNow;
    }
  }
});

// A page setup change lays the store's own body out in slices: its first slice ends where the caller
// says (the pages down to the student's view), and the store's revision reaches the layout.
test('a sliced relayout ends its first slice where the caller says and hands the store revision on', () => {
  const d = win.document;
  const cases = [
    // [name, options, pages before the first slice, options beginRelayout gets]
    ['first pages by count', { firstPages: 2 }, 3, undefined],
    ['first pages until the caller is answered', { firstDone: (pages) => pages > 4 }, 5, undefined],
    ['the store revision', { firstPages: 2, storeRevision: 7 }, 3, { storeRevision: 7 }],
    ['handed-over nodes win over a revision', { firstPages: 2, owned: true, storeRevision: 7 }, 3, { owned: true }]
  ];
  for (const [name, options, firstPages, begun] of cases) {
    d.body.innerHTML = '<div id="stack"></div>';
    const stack = d.getElementById('stack');
    const queue = [];
    let got = null;
    const distribute = R.createGuardedDistribute({
      stack,
      distributeUnsafe: () => { throw new Error('not used'); },
      beginRelayout: (input, o) => { got = o; stack.replaceChildren(); return fakeJob(stack, input, []); },
      setReflowLock() {},
      console: { error() {} }
    });
    const blocks = Array.from({ length: 8 }, (_, i) => { const p = d.createElement('p'); p.textContent = `block ${i} ` + 'word '.repeat(20); return p; });
    let done = null;
    const job = distribute.sliced(blocks, Object.assign({ sliceMs: 1000, schedule: (fn) => queue.push(fn), onDone: (ok) => { done = ok; } }, options));
    assert.equal(stack.querySelectorAll('.doc-page').length, firstPages, name);
    assert.equal(JSON.stringify(got), JSON.stringify(begun), name);
    assert.equal(job.active(), true, name);
    while (queue.length) queue.shift()();
    assert.equal(done, true, name);
    assert.equal(stack.querySelectorAll('.doc-page').length, blocks.length, name);
  }
});

// A caller may hold a finished relayout's handle for as long as it likes: the previous pages, the input
// and the job's copies of a whole document must not live on through it.
test('an ended sliced relayout lets go of the previous pages, its input and its copies', async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const d = win.document;
  d.body.innerHTML = '<div id="stack"><section class="doc-page"><div class="page-content"><p>old text</p></div></section></div>';
  const stack = d.getElementById('stack');
  const oldPage = new WeakRef(stack.firstElementChild);
  const queue = [];
  let copies = null;
  const distribute = R.createGuardedDistribute({
    stack,
    distributeUnsafe: () => { throw new Error('not used'); },
    beginRelayout: (input) => {
      stack.replaceChildren();
      const job = fakeJob(stack, input.map((b) => b.cloneNode(true)), []);
      copies = new WeakRef(job);
      return job;
    },
    setReflowLock() {},
    console: { error() {} }
  });
  let blocks = Array.from({ length: 6 }, (_, i) => { const p = d.createElement('p'); p.textContent = `block ${i} ` + 'word '.repeat(20); return p; });
  const input = new WeakRef(blocks[3]);
  const handle = distribute.sliced(blocks, { firstPages: 2, sliceMs: 1000, schedule: (fn) => queue.push(fn) });
  blocks = null;
  while (queue.length) queue.shift()();
  assert.equal(handle.active(), false);
  await new Promise((r) => setTimeout(r, 0));
  gc();
  assert.deepEqual([oldPage.deref(), input.deref(), copies.deref()], [undefined, undefined, undefined]);
});

// Nodes the caller hands over (a body parsed for an open) are scrubbed and kept as the block store's
// copy, and only the copies go on the pages: one clone of the body instead of two, the same pages.
test('a relayout of handed-over nodes clones them once and lays out the same pages', () => {
  const d = win.document;
  const body = '<h1 data-doc-block-id="h">Title</h1><p data-doc-block-id="a" onclick="x()">one <b>two</b></p><p>three</p>';
  const generated = (html) => html.replace(/block-[a-z0-9-]+/g, 'generated');
  const pages = [];
  for (const owned of [false, true]) {
    d.body.innerHTML = '<div id="stack"></div>';
    const stack = d.getElementById('stack');
    let stored = null;
    const ctl = R.createReflowController({
      stack, getModel: () => ({ sections: [] }), setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows: () => false,
      ensurePage: (i) => stack.children[i] || stack.appendChild(Object.assign(d.createElement('section'), { className: 'doc-page', innerHTML: '<div class="page-content"></div>' })),
      resetIncrementalStoreFromBlocks: (blocks) => { stored = blocks; }
    });
    const template = d.createElement('template');
    template.innerHTML = body;
    const input = Array.from(template.content.children);
    const job = ctl.beginRelayout(input, owned ? { owned: true } : undefined);
    job.placeUntil(null);
    job.finish(null);
    const content = stack.querySelector('.page-content');
    pages.push(generated(content.innerHTML));
    assert.equal(stored.map((b) => b.outerHTML).join(''), content.innerHTML, `owned ${owned}: the store holds the text as laid out`);
    assert.equal(stored.every((b, i) => b === input[i]), owned, `owned ${owned}`);
    assert.ok(input.every((b) => !stack.contains(b)), `owned ${owned}: the kept nodes are not the placed ones`);
    if (!owned) assert.equal(input.map((b) => b.outerHTML).join(''), body, 'nodes not handed over are left as they were');
  }
  assert.equal(pages[1], pages[0]);
  assert.doesNotMatch(pages[0], /onclick/);
});

// The store's own body laid out again (a page setup change) leaves the store as it is, with no copy of the
// input kept; anything that makes the input differ from the store's text reads it again.
test('a relayout of the store\'s own body keeps the store; a body changed on its way in or a changed store is read again', () => {
  const d = win.document;
  const body = '<h1 data-doc-block-id="h" data-doc-style="h1" style="color: red;">Title</h1><p data-doc-block-id="a">one <b>two</b></p>';
  const cases = [
    // [name, body, options, styling (and what the finish writes), what the store gets, store answer to keep]
    ['no revision: the copies are read', body, undefined, 'same', 'blocks', true],
    ['the finish adds only generated marks', body, { storeRevision: 7 }, 'marks', 'kept', true],
    ['the finish writes into the text (a new id in a block)', body, { storeRevision: 7 }, 'ids', 'pages only', true],
    ['the store\'s body, styles written again with the same values', body, { storeRevision: 7 }, 'same', 'kept', true],
    ['a style that changes the markup', body, { storeRevision: 7 }, 'change', 'blocks', true],
    ['a block with no id', body + '<p>three</p>', { storeRevision: 7 }, 'same', 'blocks', true],
    ['a handler scrubbed away', body.replace('<p ', '<p onclick="x()" '), { storeRevision: 7 }, 'same', 'blocks', true],
    ['the store changed meanwhile: the pages are read', body, { storeRevision: 7 }, 'same', 'pages', false]
  ];
  for (const [name, html, options, styling, expected, keepAnswer] of cases) {
    d.body.innerHTML = '<div id="stack"></div>';
    const stack = d.getElementById('stack');
    const got = [];
    const ctl = R.createReflowController({
      stack, getModel: () => ({ sections: [] }), setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows: () => false,
      ensurePage: (i) => stack.children[i] || stack.appendChild(Object.assign(d.createElement('section'), { className: 'doc-page', innerHTML: '<div class="page-content"></div>' })),
      applyDocumentStyles: (rootEl) => {
        for (const el of rootEl.querySelectorAll('[data-doc-style]')) el.style.setProperty('color', styling === 'change' ? 'blue' : 'red');
      },
      normalizeDocumentObjects: (rootEl) => {
        const p = rootEl.querySelector('.page-content > p');
        if (styling === 'ids') p.querySelector('b').setAttribute('data-doc-cell-id', 'new');
        if (styling === 'marks') {
          p.prepend(Object.assign(d.createElement('span'), { textContent: '1.' }));
          p.firstChild.setAttribute('data-doc-generated', 'number');
          rootEl.querySelector('h1').setAttribute('data-heading-number', '1');
        }
      },
      resetIncrementalStoreFromBlocks: (blocks) => { got.push(['blocks', blocks.map((b) => b.outerHTML).join('')]); },
      keepIncrementalStore: (revision) => { got.push(['keep', revision]); return keepAnswer; },
      resetIncrementalStoreFromPages: () => { got.push(['pages']); }
    });
    const template = d.createElement('template');
    template.innerHTML = html;
    const job = ctl.beginRelayout(Array.from(template.content.children), options);
    job.placeUntil(null);
    job.finish(null);
    const content = stack.querySelector('.page-content');
    assert.equal(content.textContent.replace('1.', ''), template.content.textContent, name + ': every word laid out');
    if (expected === 'blocks') assert.deepEqual(got, [['blocks', content.innerHTML]], name);
    if (expected === 'kept') assert.deepEqual(got, [['keep', 7]], name);
    if (expected === 'pages') assert.deepEqual(got, [['keep', 7], ['pages']], name);
    if (expected === 'pages only') assert.deepEqual(got, [['pages']], name);
  }
});

test('an opened long body is made ready a portion at a time ahead of placing, with the same pages and store', () => {
  const d = win.document;
  const blocks = Array.from({ length: 1000 }, (_, i) => `<p data-doc-block-id="b${i}" data-doc-style="Normal"${i % 97 ? '' : ' onclick="x()"'}>line ${i}</p>`);
  blocks.splice(800, 0, '<script>window.ran = 1</script>');
  const body = blocks.join('');
  const runs = [];
  for (const owned of [false, true]) {
    d.body.innerHTML = '<div id="stack"></div>';
    const stack = d.getElementById('stack');
    let stored = null;
    const styledSizes = [];
    const ctl = R.createReflowController({
      stack, getModel: () => ({ sections: [{ id: 's1', page: {} }], notes: { endnotes: [] } }), setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows: () => false,
      ensurePage: (i) => stack.children[i] || stack.appendChild(Object.assign(d.createElement('section'), { className: 'doc-page', innerHTML: '<div class="page-content"></div>' })),
      applyDocumentStyles: (holder) => { styledSizes.push(holder.children.length); for (const b of holder.querySelectorAll('[data-doc-style]')) b.setAttribute('data-styled', '1'); },
      resetIncrementalStoreFromBlocks: (list) => { stored = list; }
    });
    const template = d.createElement('template');
    template.innerHTML = body;
    const job = ctl.beginRelayout(Array.from(template.content.childNodes), owned ? { owned: true } : undefined);
    let placed = 0;
    assert.equal(job.placeUntil(() => ++placed > 3), false);
    const onPage = stack.querySelector('.page-content').children.length;
    assert.ok(onPage > 0 && onPage < 300, `owned ${owned}: ${onPage}`);
    // What is left counts input not yet made ready as it came (the script is still among it).
    assert.equal(job.remaining(), (owned ? 1001 : 1000) - onPage, `owned ${owned}`);
    const readyBeforeFirstPages = styledSizes.reduce((a, b) => a + b, 0);
    job.placeUntil(null);
    job.finish(null);
    const content = stack.querySelector('.page-content');
    assert.equal(stored.map((b) => b.outerHTML).join(''), content.innerHTML, `owned ${owned}: the store holds the text as laid out`);
    runs.push({ html: content.innerHTML, readyBeforeFirstPages, styledSizes });
  }
  assert.equal(runs[1].html, runs[0].html);
  assert.equal(runs[0].readyBeforeFirstPages, 1000, 'input not handed over is made ready at once');
  assert.ok(runs[1].readyBeforeFirstPages < 500, `an open makes ready only its first blocks before the first pages (${runs[1].readyBeforeFirstPages})`);
  assert.ok(runs[1].styledSizes.length > 1);
  assert.equal((runs[1].html.match(/data-styled="1"/g) || []).length, 1000, 'every block is styled before it is placed');
  assert.doesNotMatch(runs[1].html, /onclick|<script/);
});

test('an opened body is made ready at once when later blocks place earlier ones', () => {
  const d = win.document;
  const many = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-style="Normal">line ${i}</p>`).join('');
  const cases = [
    ['a page-anchored picture late in the body', { sections: [{ id: 's1', page: {} }] }, many(900) + '<img data-anchor="page" data-anchor-page-index="0" src="x.png">' + many(10)],
    ['a section break late in the body', { sections: [{ id: 's1', page: {} }] }, many(900) + '<hr class="section-break" data-section-id="s2">' + many(10)],
    ['endnotes', { sections: [{ id: 's1', page: {} }], notes: { endnotes: [{ id: 'e1' }] } }, many(1000)],
    ['two sections', { sections: [{ id: 's1', page: {} }, { id: 's2', page: {} }] }, many(1000)],
    ['columns', { sections: [{ id: 's1', page: { columns: 2 } }] }, many(1000)],
    ['a short body', { sections: [{ id: 's1', page: {} }] }, many(600)],
  ];
  for (const [name, model, body] of cases) {
    d.body.innerHTML = '<div id="stack"></div>';
    const stack = d.getElementById('stack');
    const styledSizes = [];
    const ctl = R.createReflowController({
      stack, getModel: () => model, setReflowLock() {}, pagination: win.TalvoDocumentPagination, overflows: () => false,
      ensurePage: (i) => stack.children[i] || stack.appendChild(Object.assign(d.createElement('section'), { className: 'doc-page', innerHTML: '<div class="page-content"></div>' })),
      applyDocumentStyles: (holder) => { styledSizes.push(holder.children.length); },
      placeEndnoteBlocks: (flow) => Array.from(flow),
    });
    const template = d.createElement('template');
    template.innerHTML = body;
    ctl.beginRelayout(Array.from(template.content.childNodes), { owned: true });
    assert.equal(styledSizes.length, 1, name);
  }
});

test('block splitting rules', () => {
  const m = R.createMeasurement({});
  const d = win.document;
  const el = (html) => { const h = d.createElement('div'); h.innerHTML = html; return h.firstElementChild; };
  const cases = [
    ['<p>ab</p>', true], ['<p>a</p>', false], ['<h3>title</h3>', true], ['<blockquote>quote</blockquote>', true],
    ['<ul><li>long item</li></ul>', false], ['<p>a<img src="x.png">b</p>', true],
    ['<p>a<img data-anchor="paragraph" src="x.png">b</p>', false], ['<p>ab<span class="doc-shape"></span></p>', false],
    ['<p>ab<span data-doc-object-id="o"></span></p>', false], ['<table><tbody><tr><td>x</td></tr></tbody></table>', true],
    ['<table></table>', false], ['<div class="table-of-contents"></div>', true], ['<hr class="page-break">', false]
  ];
  for (const [html, want] of cases) assert.equal(m.blockCanSplit(el(html)), want, html);
  const fallback = el('<p data-doc-block-id="f">x</p>');
  assert.equal(m.htmlElementFromFragment('', fallback).outerHTML, fallback.outerHTML);
  assert.equal(m.htmlElementFromFragment('<p onclick="x()">y</p>', null).getAttribute('onclick'), null);
  assert.equal(m.htmlElementFromFragment('', null), null);
});

test('layout memory: arithmetic placement with collapsing margins, exact split replay, forgetting', () => {
  const memo = R.createLayoutMemo({ maxEntries: 16 });
  const box = (h, mt = 0, mb = 0) => ({ h, mt, mb });
  // [start of flow, boxes, room, slack, how many fit]
  const cases = [
    ['empty target: first margin counts in full', { bottom: 0, mb: null }, [box(40, 10, 10), box(40, 10, 10)], 110, 0, 2],
    ['adjoining margins collapse to the larger', { bottom: 0, mb: null }, [box(40, 0, 12), box(40, 8, 0)], 92, 0, 2],
    ['a negative margin pulls the next block up', { bottom: 50, mb: 10 }, [box(40, -5, 0)], 95, 0, 1],
    ['the last margin must fit too', { bottom: 0, mb: null }, [box(90, 0, 11)], 100, 0, 0],
    ['slack keeps a spare pixel', { bottom: 60, mb: 0 }, [box(40)], 100, 1, 0],
    ['stops at the first box that does not fit', { bottom: 0, mb: null }, [box(30), box(80), box(1)], 100, 0, 1],
    ['an unknown box ends the count', { bottom: 0, mb: null }, [box(10), null, box(10)], 100, 0, 1]
  ];
  for (const [label, start, boxes, room, slack, expected] of cases) assert.equal(memo.fitCount(start, boxes, room, slack), expected, label);

  // Keys: the same markup gives the same key, any difference another.
  assert.equal(memo.hash('<p>one</p>'), memo.hash('<p>one</p>'));
  assert.notEqual(memo.hash('<p>one</p>'), memo.hash('<p>one </p>'));
  memo.rememberHeight('A4', 'k1', box(20, 1, 2));
  assert.deepEqual(memo.height('A4', 'k1'), box(20, 1, 2));
  assert.equal(memo.height('A5', 'k1'), null, 'another page format knows nothing');
  // A split replays only after the same flow and for the very same markup.
  const entry = { prefix: 'a,b', source: '<p>long</p>', head: '<p>lo</p>', tail: '<p>ng</p>' };
  memo.rememberSplit('A4', 'k2', entry);
  assert.deepEqual(memo.split('A4', 'k2', 'a,b', '<p>long</p>'), entry);
  assert.equal(memo.split('A4', 'k2', 'a', '<p>long</p>'), null, 'other blocks before it');
  assert.equal(memo.split('A4', 'k2', 'a,b', '<p>lon g</p>'), null, 'other markup under a colliding key');
  // A far page's end, by format: the caller checks the blocks it read.
  const end = { end: { di: 3, off: 12 }, reach: 3, keys: 'a,b,c,d' };
  memo.rememberFarEnd('A4', 'k3@0', end);
  assert.deepEqual(memo.farEnd('A4', 'k3@0'), end);
  assert.equal(memo.farEnd('A5', 'k3@0'), null, 'another page format knows no page ends');
  // Fonts loaded: nothing remembered is trusted any more.
  memo.invalidate();
  assert.equal(memo.height('A4', 'k1'), null);
  assert.equal(memo.split('A4', 'k2', 'a,b', '<p>long</p>'), null);
  assert.equal(memo.farEnd('A4', 'k3@0'), null);
  // Bounded: past its size the memory starts afresh instead of growing.
  for (let i = 0; i < 40; i += 1) memo.rememberHeight('A4', 'n' + i, box(i));
  assert.ok(memo.size() <= 16, String(memo.size()));
  assert.deepEqual(memo.height('A4', 'n39'), box(39));
});
