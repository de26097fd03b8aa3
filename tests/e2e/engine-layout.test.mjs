// Real layout in WebKit: pagination of documents with known shapes (a page holds exactly ten 20px lines),
// keep-with-next, section breaks with parity, columns, widows and orphans, rollback of a failed
// relayout, and virtualisation at 59 and 60 pages without losing text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startStaticServer, waitFor } from './harness.mjs';

let server;
let page;
before(async () => {
  server = await startStaticServer();
  page = await openPage(`${server.origin}/tests/e2e/pages/engine.html`);
  await waitFor(page.driver, () => page.driver.executeScript('return !!window.engineTest'));
});
after(async () => {
  await page?.quit();
  await server?.close();
});

// Content box 100 mm wide and 201 px high: ten lines of 20 px, with a pixel to spare for rounding.
const CONTENT_MM = 201 * 25.4 / 96;
const PAGE = { size: 'Custom', widthMm: 120, heightMm: 20 + CONTENT_MM, margins: { top: 10, bottom: 10, left: 10, right: 10 } };
const section = (id, extra = {}, startType) => ({ id, startType, page: { ...PAGE, ...extra } });

const js = (body, ...args) => page.driver.executeScript(body, ...args);
async function layout(html, sections = [section('section-1')]) {
  await js('window.engineTest.setSections(arguments[0])', sections);
  return js('return window.engineTest.layout(arguments[0])', html);
}
const describe = () => js('return window.engineTest.describe()');
const serialize = () => js('return window.engineTest.serialize()');

const lines = (id, n, attrs = '') => `<p data-doc-block-id="${id}"${attrs}>${Array.from({ length: n }, (_, i) => `${id} line ${i + 1}`).join('<br>')}</p>`;
const filler = (n, prefix = 'f') => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="${prefix}${i}">${prefix}${i}</p>`).join('');
const words = (n) => Array.from({ length: n }, (_, i) => ['river', 'bank', 'clay', 'survey', 'sample', 'water', 'reach', 'erosion'][i % 8] + i).join(' ');
const textOf = (html) => html.replace(/<br>/g, '').replace(/<[^>]+>/g, '').replace(/\s+/g, '');

test('a long paragraph flows over three pages and serialises back whole', async () => {
  const text = words(120);
  const body = `<p data-doc-block-id="long" style="margin-bottom: 7px">${text}</p>`;
  assert.equal(await layout(body), true);
  const pages = await describe();
  assert.equal(pages.length, 3);
  for (const p of pages) assert.equal(p.overflow, false);
  const frags = pages.flatMap((p) => p.blocks);
  assert.deepEqual(frags.map((b) => [b.id, b.start, b.end]), [['long', false, true], ['long', true, true], ['long', true, false]]);
  assert.equal(pages[0].blocks[0].lines, 10);
  assert.equal(pages[1].blocks[0].lines, 10);
  assert.equal(frags.map((b) => b.text).join('').replace(/\s+/g, ''), text.replace(/\s+/g, ''));
  // Each cut lies between words.
  for (const b of frags.slice(0, 2)) assert.match(b.text, /\d\s*$/);
  const html = await serialize();
  assert.equal(html, body.replace('margin-bottom: 7px', 'margin-bottom: 7px;'));
});

test('keep with next moves a heading to the page of its paragraph', async () => {
  const tail = lines('after', 3);
  // Eight one-line paragraphs leave two lines: the heading fits, its three-line paragraph does not.
  await layout(filler(8) + '<h2 data-doc-block-id="head" style="margin: 0; font-size: 16px; line-height: 20px" data-keep-with-next="1">Heading</h2>' + tail);
  let pages = await describe();
  assert.equal(pages[1].blocks[0].id, 'head');
  assert.equal(pages[1].blocks[1].id, 'after');
  await layout(filler(8) + '<h2 data-doc-block-id="head" style="margin: 0; font-size: 16px; line-height: 20px">Heading</h2>' + tail);
  pages = await describe();
  assert.equal(pages[0].blocks[8].id, 'head');
  // On an empty page the chain is not moved.
  await layout('<h2 data-doc-block-id="head" style="margin: 0; font-size: 16px; line-height: 20px" data-keep-with-next="1">Heading</h2>' + lines('big', 12, ' data-keep-lines="1"'));
  pages = await describe();
  assert.equal(pages[0].blocks[0].id, 'head');
});

test('widows and orphans move the cut or the whole paragraph', async () => {
  const cases = [
    // [filler lines, paragraph lines, attributes, expected lines on the first page, on the next page].
    // A widow pulls words back one at a time until the tail has two lines, so the head keeps a short fourth line.
    [6, 5, '', 4, 2],
    [6, 5, ' data-widow-orphan="0"', 4, 1],
    [9, 5, '', 0, 5],
    [8, 3, '', 0, 3],
    [8, 3, ' data-widow-orphan="0"', 2, 1],
    [7, 3, '', 3, 0],
    [5, 8, ' data-widows="3"', 5, 3]
  ];
  for (const [fill, n, attrs, first, second] of cases) {
    await layout(filler(fill) + lines('para', n, attrs));
    const pages = await describe();
    const count = (p) => (p ? p.blocks.filter((b) => b.id === 'para').reduce((s, b) => s + b.lines, 0) : 0);
    const label = `${fill} + ${n}${attrs}`;
    assert.equal(count(pages[0]), first, label);
    assert.equal(count(pages[1]), second, label);
    assert.equal(textOf((await serialize())), textOf(filler(fill) + lines('para', n, attrs)), label);
  }
});

test('section breaks honour parity and explicit starts', async () => {
  const sb = (id, type) => `<hr class="section-break" data-doc-block-id="sb-${id}" data-section-id="${id}" data-section-break-type="${type}" contenteditable="false">`;
  const cases = [
    ['odd-page', 3, [false, true, true]],
    ['even-page', 2, [false, true]],
    ['next-page', 2, [false, true]]
  ];
  for (const [type, count, explicit] of cases) {
    await layout(lines('a', 2) + sb('s2', type) + lines('b', 2), [section('section-1'), section('s2')]);
    const pages = await describe();
    assert.equal(pages.length, count, type);
    assert.deepEqual(pages.map((p) => p.explicit), explicit, type);
    assert.equal(pages[count - 1].section, 's2', type);
    assert.equal(pages[count - 1].blocks.at(-1).id, 'b', type);
  }
  // A page break as the last block keeps an explicit empty last page.
  await layout(lines('a', 1) + '<hr class="page-break" data-doc-block-id="pb" contenteditable="false">');
  const pages = await describe();
  assert.equal(pages.length, 2);
  assert.equal(pages[1].explicit, true);
});

test('continuous section with two columns shares the page in a fragment', async () => {
  const sb = '<hr class="section-break" data-doc-block-id="sb" data-section-id="s2" data-section-break-type="continuous" contenteditable="false">';
  await layout(lines('a', 2) + sb + `<p data-doc-block-id="cols">${words(60)}</p>`, [section('section-1'), section('s2', { columns: 2, columnGapMm: 8 })]);
  let pages = await describe();
  assert.equal(pages[0].fragments, 1);
  const inFragment = pages[0].blocks.filter((b) => b.id === 'cols');
  assert.ok(inFragment.length >= 1 && inFragment[0].column === 0);
  // A footnote reference before the next break starts a new page instead.
  const note = '<span class="doc-note-ref" data-note-kind="footnote">1</span>';
  await layout(lines('a', 2) + sb + `<p data-doc-block-id="cols">${words(20)}${note}</p>`, [section('section-1'), section('s2', { columns: 2, columnGapMm: 8 })]);
  pages = await describe();
  assert.deepEqual([pages.length, pages[0].fragments, pages[1].section], [2, 0, 's2']);
  // Directly followed by a page break: no page of its own, the break makes the next one.
  await layout(lines('a', 2) + sb + '<hr class="page-break" data-doc-block-id="pb" contenteditable="false">' + lines('b', 2),
    [section('section-1'), section('s2', { margins: { top: 12, bottom: 10, left: 10, right: 10 } })]);
  pages = await describe();
  assert.equal(pages.length, 2);
  assert.deepEqual(pages[1].blocks.map((b) => b.id), ['b']);
  // Page break before: a new page only when the page already has flow content.
  await layout(lines('a', 2) + lines('b', 1, ' data-page-break-before="1"'));
  assert.deepEqual((await describe()).map((p) => p.blocks.map((b) => b.id)), [['a'], ['b']]);
  await layout(lines('b', 1, ' data-page-break-before="1"'));
  assert.equal((await describe()).length, 1);
  // Different margins cannot share a page: the section starts a new one.
  await layout(lines('a', 2) + sb + lines('b', 2), [section('section-1'), section('s2', { margins: { top: 12, bottom: 10, left: 10, right: 10 } })]);
  pages = await describe();
  assert.equal(pages.length, 2);
  assert.equal(pages[1].section, 's2');
});

test('text flows through two equal and three unequal columns', async () => {
  const text = words(260);
  await layout(`<p data-doc-block-id="c2">${text}</p>`, [section('section-1', { columns: 2, columnGapMm: 6 })]);
  let pages = await describe();
  assert.ok(pages.length >= 2, 'two columns of ten lines do not hold it');
  for (const p of pages) assert.equal(p.overflow, false);
  assert.equal(pages.flatMap((p) => p.blocks).map((b) => b.text).join('').replace(/\s+/g, ''), text.replace(/\s+/g, ''));

  const defs = [{ relWidth: 1 }, { relWidth: 2 }, { relWidth: 1 }];
  await layout(`<p data-doc-block-id="c3">${text}</p>`, [section('section-1', { columns: 3, columnGapMm: 4, columnDefinitions: defs })]);
  pages = await describe();
  assert.equal(pages[0].columns, 3);
  assert.deepEqual(pages[0].blocks.map((b) => b.column), [0, 1, 2]);
  assert.equal(pages.flatMap((p) => p.blocks).map((b) => b.text).join('').replace(/\s+/g, ''), text.replace(/\s+/g, ''));
  assert.equal(await serialize(), `<p data-doc-block-id="c3">${text}</p>`);
});

test('a relayout that throws in a decoration rolls back to the previous pages', async () => {
  await layout(lines('a', 4) + lines('b', 12));
  const before = await js('return document.getElementById("pageStack").innerHTML');
  const result = await js(`
    const t = window.engineTest;
    t.env.decorate = () => { throw new Error('decoration failed'); };
    try { return t.layout(arguments[0]); } finally { t.env.decorate = null; }`, lines('c', 30));
  assert.equal(result, false);
  assert.equal(await js('return document.getElementById("pageStack").innerHTML'), before);
  const env = await js('const e = window.engineTest.env; return { lock: e.reflowLock, toasts: e.toasts.slice(-1), logs: e.logs.slice(-1) }');
  assert.equal(env.lock, false);
  assert.deepEqual(env.toasts, ['Layout change could not be completed. The previous document view was restored.']);
  assert.match(env.logs[0], /^Document reflow rollback Error: decoration failed/);
  assert.equal(textOf(await serialize()), textOf(lines('a', 4) + lines('b', 12)));
});

test('a relayout that loses most of the text rolls back', async () => {
  await layout(lines('keep', 3));
  const before = await js('return document.getElementById("pageStack").innerHTML');
  const result = await js(`
    const t = window.engineTest;
    t.env.decorate = (stack) => { stack.querySelectorAll('.page-content p').forEach((p) => p.remove()); };
    try { return t.layout(arguments[0]); } finally { t.env.decorate = null; }`, `<p data-doc-block-id="x">${words(40)}</p>`);
  assert.equal(result, false);
  assert.equal(await js('return document.getElementById("pageStack").innerHTML'), before);
});

test('virtualisation starts at 60 pages and loses no text', async () => {
  for (const count of [59, 60]) {
    const parts = [];
    for (let i = 0; i < count; i += 1) {
      parts.push(`<p data-doc-block-id="v${i}">page ${i} text</p>`);
      if (i < count - 1) parts.push(`<hr class="page-break" data-doc-block-id="br${i}" contenteditable="false" data-mark-label="Page break">`);
    }
    const body = parts.join('');
    await layout(body);
    await js('document.getElementById("documentScroll").scrollTop = 0; window.engineTest.runtime.refresh();');
    const virtual = async () => js('return window.engineTest.runtime.virtualizedPageIndexes().length');
    if (count === 59) {
      await new Promise((r) => setTimeout(r, 400));
      assert.equal(await virtual(), 0);
    } else {
      await waitFor(page.driver, async () => (await virtual()) > 20);
      const v = await js('return window.engineTest.runtime.virtualizedPageIndexes()');
      assert.ok(!v.includes(0), 'the page in view stays live');
      // The canonical scan reads snapshots without hydrating; the text is all there.
      const scan = await js('const t = window.engineTest; return t.canon.serializeCanonicalBlocks(t.canon.canonicalBlocks());');
      assert.equal(scan, body);
      assert.equal(await virtual(), v.length);
      // Scrolling to the end brings those pages back.
      await js('const s = document.getElementById("documentScroll"); s.scrollTop = s.scrollHeight;');
      await waitFor(page.driver, () => js('return !window.engineTest.runtime.isVirtualized(document.querySelectorAll(".doc-page")[59])'));
      assert.equal(await serialize(), body);
    }
  }
});

test('350 flow blocks keep widow control; 351 switch to the fast relaxed fit', async () => {
  // 346 one-line blocks leave four lines on the last page for a five-line paragraph.
  for (const [after, tailLines] of [[3, 2], [4, 1]]) {
    const body = filler(346) + lines('para', 5) + filler(after, 'z');
    await layout(body);
    const pages = await describe();
    const frags = pages.flatMap((p) => p.blocks.filter((b) => b.id === 'para'));
    assert.equal(frags.length, 2, `${347 + after} blocks`);
    assert.equal(frags[1].lines, tailLines, `${347 + after} blocks`);
    assert.equal(textOf(await serialize()), textOf(body));
  }
});

test('markup entering the pages is scrubbed, even when handed over live', async () => {
  const result = await js(`
    window.__ran = 0;
    const tpl = document.createElement('template');
    tpl.innerHTML = '<p data-doc-block-id="s1" onclick="window.__ran++">a<img src="data:," onerror="window.__ran++"><a href="javascript:window.__ran++">b</a></p>';
    window.engineTest.reflow.distributeUnsafe(Array.from(tpl.content.children));
    const p = document.querySelector('[data-doc-block-id="s1"]');
    return new Promise((r) => setTimeout(() => r({ ran: window.__ran, html: p.outerHTML }), 200));`);
  assert.equal(result.ran, 0);
  assert.doesNotMatch(result.html, /onclick|onerror|javascript/);
});

test('a captured viewport follows its block to the next page', async () => {
  await layout(filler(98) + lines('mark', 2) + filler(40, 'g'));
  const saved = await js(`
    const s = document.getElementById('documentScroll');
    const block = document.querySelector('[data-doc-block-id="mark"]');
    block.scrollIntoView();
    s.scrollTop -= 120;
    return window.TalvoDocumentUiController.captureViewport(s, document.getElementById('pageStack'), block);`);
  assert.equal(saved.blockId, 'mark');
  assert.equal(saved.pageIndex, 9);
  await layout(filler(104) + lines('mark', 2) + filler(40, 'g'));
  const after = await js(`
    const s = document.getElementById('documentScroll');
    window.TalvoDocumentUiController.restoreViewport(s, document.getElementById('pageStack'), arguments[0]);
    return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      const block = document.querySelector('[data-doc-block-id="mark"]');
      r({ offset: block.getBoundingClientRect().top - s.getBoundingClientRect().top,
        page: Array.from(document.querySelectorAll('.doc-page')).indexOf(block.closest('.doc-page')) });
    }))));`, saved);
  assert.equal(after.page, 10);
  assert.ok(Math.abs(after.offset - saved.blockOffsetTop) <= 1, `${after.offset} vs ${saved.blockOffsetTop}`);
});

test('a justified continued paragraph keeps a short last line unjustified', async () => {
  const fills = await js(`
    const c = document.querySelector('.page-content');
    const make = (w) => {
      const p = document.createElement('p');
      p.setAttribute('data-talvo-flow-continuation-end', '1');
      p.style.cssText = 'text-align: justify; width: 400px; padding: 0 10px';
      p.innerHTML = '<span style="display:inline-block;width:400px;height:10px"></span> <span style="display:inline-block;width:' + w + 'px;height:10px"></span>';
      c.appendChild(p);
      return p;
    };
    const half = make(200);
    const most = make(240);
    window.TalvoDtpTextFlow.applyContinuationPresentation(c);
    const out = [half.style.textAlignLast, most.style.textAlignLast];
    half.style.textAlign = 'left';
    window.TalvoDtpTextFlow.applyContinuationPresentation(c);
    out.push(half.style.textAlignLast);
    half.remove(); most.remove();
    return out;`);
  assert.deepEqual(fills, ['start', 'justify', '']);
});

test('page wrap proxies follow page-anchored objects', async () => {
  await layout(lines('w', 3));
  const r = await js(`
    const c = document.querySelector('.page-content');
    const sync = (el) => window.engineTest.reflow.syncPageWrapExclusions(el);
    const obj = document.createElement('span');
    obj.className = 'doc-shape';
    obj.setAttribute('data-anchor', 'page');
    obj.setAttribute('data-doc-object-id', 'o1');
    obj.setAttribute('data-wrap', 'square');
    obj.style.cssText = 'position:absolute;left:20mm;top:10mm;width:20mm;height:15mm;display:block';
    c.appendChild(obj);
    const out = {};
    out.built = sync(c);
    const proxies = () => Array.from(c.querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]'));
    out.sides = proxies().map((p) => p.style.float);
    out.shape = proxies().map((p) => p.style.getPropertyValue('shape-outside') || p.style.getPropertyValue('-webkit-shape-outside'));
    out.again = sync(c);
    obj.setAttribute('data-wrap', 'front');
    out.front = [sync(c), proxies().length];
    obj.setAttribute('data-wrap', 'square');
    obj.setAttribute('data-wrap-text-side', 'left');
    sync(c);
    out.textLeft = proxies().map((p) => p.style.float);
    obj.remove();
    out.removed = [sync(c), proxies().length, c.hasAttribute('data-talvo-wrap-exclusion-signature')];
    return out;`);
  assert.equal(r.built, true);
  assert.deepEqual(r.sides, ['left']);
  assert.match(r.shape[0], /^polygon\(/);
  assert.equal(r.again, false);
  assert.deepEqual(r.front, [false, 0]);
  assert.deepEqual(r.textLeft, ['right']);
  assert.deepEqual(r.removed, [false, 0, false]);
});

test('page-anchored objects, tall lists and inline images', async () => {
  const shape = '<span class="doc-shape" contenteditable="false" data-doc-block-id="shape-b" data-doc-object-id="shape-1" data-anchor="page" data-anchor-page-index="7" data-wrap="front" style="display:inline-block;width:10mm;height:10mm"></span>';
  await layout(lines('a', 25) + shape);
  let pages = await describe();
  assert.equal(pages.length, 8);
  assert.equal(await js('return document.querySelectorAll(".doc-page")[7].querySelector("[data-doc-object-id=shape-1]") !== null'), true);

  const items = Array.from({ length: 15 }, (_, i) => `<li>item ${i}</li>`).join('');
  await layout(lines('a', 2) + `<ul data-doc-block-id="list" style="margin: 0; line-height: 20px">${items}</ul>`);
  pages = await describe();
  assert.equal(pages.length, 2);
  assert.deepEqual(pages[1].blocks.map((b) => b.id), ['list']);
  assert.equal(pages[1].overflow, true);

  const img = '<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" style="width:30px;height:16px">';
  await layout(filler(7) + `<p data-doc-block-id="pic" data-widow-orphan="0">start ${img} ${words(40)}</p>`);
  pages = await describe();
  const frags = pages.flatMap((p, i) => p.blocks.filter((b) => b.id === 'pic').map(() => i));
  assert.deepEqual(frags, [0, 1]);
  const imgs = await js('return Array.from(document.querySelectorAll("[data-doc-block-id=pic]")).map((p) => p.querySelectorAll("img").length)');
  assert.deepEqual(imgs, [1, 0]);
  assert.equal((await serialize()).match(/<img/g).length, 1);
});

test('the fast fit of a large reflow', async () => {
  await layout(filler(5));
  const r = await js(`
    const t = window.engineTest;
    const c = document.querySelector('.page-content');
    const p = document.createElement('p');
    p.setAttribute('data-doc-block-id', 'ff');
    p.textContent = arguments[0];
    const low = t.reflow.splitBlockToFit(p, c, { relaxWidowOrphan: true, fastFitRatio: 0.05, fastEstimatedLines: 20 });
    const half = t.reflow.splitBlockToFit(p, c, { relaxWidowOrphan: true, fastFitRatio: 0.5, fastEstimatedLines: 20 });
    return { low, head: half && half[0].textContent.length, total: p.textContent.length, left: c.children.length };`, words(60));
  assert.equal(r.low, null);
  assert.ok(r.head > 0 && r.head < r.total);
  assert.equal(r.left, 5, 'probes are removed');
});

test('a split given a deadline cuts as without one, or gives way untouched once the deadline has passed', async () => {
  await layout(filler(5));
  const r = await js(`
    const t = window.engineTest;
    const c = document.querySelector('.page-content');
    const make = () => { const p = document.createElement('p'); p.setAttribute('data-doc-block-id', 'dl'); p.textContent = arguments[0]; return p; };
    const plain = t.reflow.splitBlockToFit(make(), c, { relaxWidowOrphan: true });
    const out = {};
    for (const [name, deadline] of [['passed', performance.now() - 1], ['ahead', performance.now() + 60000]]) {
      const p = make();
      const before = c.innerHTML;
      const parts = t.reflow.splitBlockToFit(p, c, { relaxWidowOrphan: true, deadline });
      out[name] = { deferred: parts === t.reflow.SPLIT_DEFERRED, head: parts && parts[0] ? parts[0].textContent.length : -1, same: c.innerHTML === before, text: p.textContent === arguments[0] };
    }
    return { plainHead: plain[0].textContent.length, out };`, words(60));
  assert.deepEqual(r.out.passed, { deferred: true, head: -1, same: true, text: true });
  assert.deepEqual(r.out.ahead, { deferred: false, head: r.plainHead, same: true, text: true });
  assert.ok(r.plainHead > 0);
});

// Over 350 blocks: headings kept with their paragraph, paragraphs cut at page feet, lists moved on
// whole, and a table, whose pages are placed live before the arithmetic takes over again.
// changed: paragraph number to its word count, for an edited version of the same flow.
function farFlow(changed = {}, count = 330) {
  const parts = [];
  for (let i = 0; i < count; i += 1) {
    if (i % 9 === 0) parts.push(`<h2 data-doc-block-id="h${i}" data-keep-with-next="1">Part ${i}</h2>`);
    parts.push(`<p data-doc-block-id="p${i}">${words(changed[i] || (i % 3 === 0 ? 20 + (i * 37) % 60 : 3 + i % 8))}</p>`);
    if (i % 23 === 5) parts.push(`<ul data-doc-block-id="u${i}"><li>${words(6)}</li><li>${words(9)}</li></ul>`);
    if (i % 97 === 50) parts.push(`<table data-doc-block-id="t${i}"><tbody><tr><td>${words(4)}</td></tr><tr><td>${words(5)}</td></tr></tbody></table>`);
  }
  return parts.join('');
}
const farPagesOf = () => js(`const t = window.engineTest;
  return t.runtime.withHydratedPages(() => t.describe().map((p) => p.blocks.map((b) => [b.id, b.text, b.start, b.end])));`);

test('a long relayout places far pages by arithmetic, page for page as placing them live', async () => {
  const html = farFlow();
  const pagesOf = farPagesOf;
  await js('window.engineTest.env.farPages = null');
  await layout(html);
  const live = await pagesOf();
  const r = await js(`const t = window.engineTest;
    t.env.farPages = { lo: 0, hi: 1 };
    t.env.revealed = 0;
    performance.clearMarks('talvo-relayout-far');
    t.setSections(arguments[0]);
    const ok = t.layout(arguments[1]);
    const mark = performance.getEntriesByName('talvo-relayout-far').slice(-1)[0];
    const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
    const deferred = pages.filter((p) => p.hasAttribute('data-layout-deferred'));
    t.runtime.ensurePageHydrated(deferred[deferred.length - 1]);
    return { ok, far: mark ? mark.detail.pages : 0, pages: pages.length, deferred: deferred.length, revealed: t.env.revealed,
      stillDeferred: pages.filter((p) => p.hasAttribute('data-layout-deferred')).length,
      column: document.querySelectorAll('[data-doc-layout-column]').length };`, [section('section-1')], html);
  await js('window.engineTest.env.farPages = null');
  const far = await pagesOf();
  assert.equal(r.ok, true);
  assert.ok(r.far > live.length / 2, `most pages by arithmetic (${r.far} of ${live.length})`);
  assert.ok(r.pages - r.far >= 3, 'the pages near the view and the table page are placed live');
  assert.equal(r.deferred, r.far);
  assert.equal(r.column, 0, 'the measuring column is gone');
  assert.equal(r.revealed, 1, 'a page brought near is revealed');
  assert.equal(r.stillDeferred, r.deferred - 1);
  assert.deepEqual(far, live);
  assert.equal(textOf(await serialize()), textOf(html));
});

// Over 350 blocks with a short table every few pages, some at a page's foot (this page splits no
// table, so one that does not fit moves on whole: the application's own tests cover tables split over
// far pages and the text below a table's tail).
function tableFlow() {
  const parts = [];
  const row = (t, r, n) => `<tr data-doc-row-id="${t}r${r}"><td>${words(n)}</td><td>${r}</td></tr>`;
  for (let i = 0; i < 340; i += 1) {
    if (i % 11 === 0) parts.push(`<h2 data-doc-block-id="h${i}" data-keep-with-next="1">Part ${i}</h2>`);
    parts.push(`<p data-doc-block-id="p${i}">${words(i % 4 === 0 ? 14 + (i * 13) % 40 : 2 + i % 7)}</p>`);
    if (i % 13 === 8) {
      const count = [1, 2, 4, 3][(i / 13 | 0) % 4];
      parts.push(`<table data-doc-block-id="t${i}" style="border-collapse:collapse" border="1"><tbody>${Array.from({ length: count }, (_, r) => row('t' + i, r, 1 + (r * 5) % 9)).join('')}</tbody></table>`);
    }
  }
  return parts.join('');
}

// Lays html out with every page but the first far (placed by arithmetic where it can); answers the far
// placement's own figures, the deferred pages, those holding a table, and any measuring column left behind.
const farLayout = (sections, html) => js(`const t = window.engineTest;
  t.env.farPages = { lo: 0, hi: 1 };
  performance.clearMarks('talvo-relayout-far');
  t.setSections(arguments[0]);
  const ok = t.layout(arguments[1]);
  t.env.farPages = null;
  const mark = performance.getEntriesByName('talvo-relayout-far').slice(-1)[0];
  const deferred = Array.from(document.querySelectorAll('#pageStack > .doc-page[data-layout-deferred]'));
  return { ok, detail: mark ? mark.detail : null, deferred: deferred.length, tables: deferred.filter((p) => p.querySelector('table')).length,
    column: document.querySelectorAll('[data-doc-layout-column]').length };`, sections, html);

test('far pages around tables: a table that fits placed whole by arithmetic, the text before one that does not too, every page as placing it live', async () => {
  const html = tableFlow();
  const markupOf = () => js(`const t = window.engineTest;
    return t.runtime.withHydratedPages(() => Array.from(document.querySelectorAll('#pageStack > .doc-page .page-content')).map((c) => c.innerHTML));`);
  await js('window.engineTest.env.farPages = null');
  await layout(html);
  const live = await markupOf();
  const r = await farLayout([section('section-1')], html);
  assert.equal(r.ok, true);
  assert.ok(r.tables >= 10, `tables placed whole with their pages (${r.tables})`);
  assert.ok(r.detail.open >= 3, `pages planned up to a table that does not fit (${r.detail.open})`);
  const far = await markupOf();
  assert.ok(r.detail.pages > live.length / 2, `most pages by arithmetic (${r.detail.pages} of ${live.length})`);
  assert.equal(r.deferred, r.detail.pages);
  assert.equal(far.length, live.length);
  far.forEach((m, i) => assert.equal(m, live[i], `page ${i + 1}`));
  assert.equal(textOf(await serialize()), textOf(html));
});

test('the measuring column of a long flow is laid out a window of blocks at a time, every far page as placing it live', async () => {
  const html = farFlow({}, 1000);
  // A format no test before laid out: nothing is remembered, every far page is measured.
  const sections = [section('section-1', { margins: { ...PAGE.margins, left: 12 } })];
  await js('window.engineTest.env.farPages = null');
  await layout(html, sections);
  const live = await farPagesOf();
  const r = await farLayout(sections, html);
  assert.equal(r.ok, true);
  assert.ok(r.detail.windows >= 3, `the column laid out in windows (${r.detail.windows})`);
  assert.ok(r.detail.pages > live.length / 2, `most pages by arithmetic (${r.detail.pages} of ${live.length})`);
  assert.equal(r.column, 0, 'the measuring column is gone');
  assert.deepEqual(await farPagesOf(), live);
  assert.equal(textOf(await serialize()), textOf(html));
});

test('a far plan reads every character box through one range, so writing its pages checks no pile of stale ranges', async () => {
  const html = farFlow({}, 500);
  // A format no test before laid out: every far page's cut is measured from its characters' boxes.
  const sections = [section('section-1', { margins: { ...PAGE.margins, left: 13 } })];
  await js('window.engineTest.env.farPages = null');
  await layout(html, sections);
  const live = await farPagesOf();
  await js(`const D = Document.prototype;
    window.__rangesMade = 0;
    window.__createRange = D.createRange;
    D.createRange = function () { window.__rangesMade += 1; return window.__createRange.call(this); };`);
  const r = await farLayout(sections, html);
  const made = await js('Document.prototype.createRange = window.__createRange; return window.__rangesMade;');
  assert.equal(r.ok, true);
  assert.ok(r.detail.pages > live.length / 2, `most pages by arithmetic (${r.detail.pages} of ${live.length})`);
  assert.ok(made <= 8, `ranges made while planning ${r.detail.pages} far pages: ${made}`);
  assert.deepEqual(await farPagesOf(), live);
  assert.equal(textOf(await serialize()), textOf(html));
});

test('a relayout of the same flow at the same format takes far pages from memory; an edited block is measured again', async () => {
  // A format no test before laid out (a millimetre narrower).
  const sections = [section('section-1', { margins: { ...PAGE.margins, left: 11 } })];
  const base = farFlow();
  // [case, text, the column is laid out again]
  const cases = [
    ['the same text again', base, false],
    // Every page from the longer paragraph's on moves, and a later one gets shorter; the pages before keep their ends.
    ['a paragraph in the middle made longer, a later one shorter', farFlow({ 160: 90, 240: 2 }), true]
  ];
  const first = await farLayout(sections, base);
  assert.equal(first.detail.column, true, 'the first relayout at this format measures the flow');
  for (const [label, html, measured] of cases) {
    await js('window.engineTest.env.farPages = null');
    await layout(html, sections);
    const live = await farPagesOf();
    const r = await farLayout(sections, html);
    assert.equal(r.ok, true, label);
    assert.ok(r.detail.pages > live.length / 2, `${label}: most pages by arithmetic (${r.detail.pages} of ${live.length})`);
    assert.equal(r.detail.column, measured, `${label}: column laid out`);
    assert.ok(r.detail.remembered > 0, `${label}: ends from memory`);
    if (!measured) assert.ok(r.detail.remembered >= r.detail.pages, `${label}: every far page from memory`);
    assert.equal(r.column, 0, `${label}: no column left`);
    assert.deepEqual(await farPagesOf(), live, label);
    assert.equal(textOf(await serialize()), textOf(html), label);
  }
});
