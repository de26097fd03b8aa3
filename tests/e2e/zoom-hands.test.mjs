// A student's pointer and keys at other zooms than the starting one: clicks, double and triple clicks,
// drags over a page seam and Shift+click land on the characters under the pointer; the rulers match the
// page they measure; Page Down and Page Up walk the caret over the pages and keep it in view; Find,
// Go To and the navigation pane bring their target into view; a project opened shows its first page.
// Each at 75 %, 150 % and the starting 90 %.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openEditorApp, words, ED } from './support/typing-kit.mjs';
import { pageScale, zoomThroughDialog } from './support/view-kit.mjs';
import { idle as editorIdle } from './support/paragraph-kit.mjs';
import { quickField } from './support/reference-kit.mjs';
import { writeProject } from './support/project-kit.mjs';
import { answerPanels } from './harness.mjs';

const ZOOMS = [75, 150, 90];
// Separate gestures wait this long, so the desktop never joins two of them into a double click.
const DOUBLE_CLICK_MS = 800;
const MM = 96 / 25.4;

let k;
before(async () => { k = await openEditorApp({ doubleClickMs: DOUBLE_CLICK_MS }); });
after(async () => { await k?.app.quit(); });

const idle = () => editorIdle(k.driver);
async function zoomTo(percent) {
  await zoomThroughDialog(k.driver, percent);
  await k.settle(200);
}
const pause = () => k.settle(DOUBLE_CLICK_MS + 150);

// The window point over a character of a block's n-th fragment: `at` is the part of its width from the left.
const charPoint = (id, offset, at = 0.3, fragment = 0) => k.js(`const b = document.querySelectorAll('[data-doc-block-id="' + arguments[0] + '"]')[arguments[2]];
  const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT); let n = arguments[1];
  for (let t = w.nextNode(); t; t = w.nextNode()) {
    if (n < t.length) { const r = document.createRange(); r.setStart(t, n); r.setEnd(t, n + 1); const q = r.getClientRects()[0];
      return { x: Math.round(q.left + q.width * arguments[3]), y: Math.round(q.top + q.height / 2), origin: 'viewport' }; }
    n -= t.length;
  }
  return null;`, id, offset, fragment, at);
const selection = () => k.js(`const b = ${ED}.captureLogicalSelection(); return b && [b.anchor.blockId, b.anchor.offset, b.focus.blockId, b.focus.offset]`);
const selectedText = () => k.js('return getSelection().toString()');
// Top and bottom of a rectangle against the page view's, in window px.
const inView = (rectJs) => k.js(`const q = (${rectJs}); const v = document.getElementById('documentScroll').getBoundingClientRect();
  return !!q && q.height > 0 && q.top >= v.top - 1 && q.bottom <= v.bottom + 1;`);
const CARET_RECT = `(() => { const s = getSelection(); if (!s.rangeCount) return null; const r = s.getRangeAt(0).cloneRange(); r.collapse(false);
  const q = r.getClientRects()[0] || r.getBoundingClientRect(); return q; })()`;

const para = (i) => `<p data-doc-block-id="p${i}">${words(60, 'w' + i + 'x')}</p>`;

test('clicks, a double and a triple click, drags over lines and a page seam and Shift+click land under the pointer', async () => {
  const body = Array.from({ length: 16 }, (_, i) => para(i)).join('');
  for (const z of ZOOMS) {
    await zoomTo(z);
    await k.load(body);
    await idle();
    await k.js('document.querySelector("[data-doc-block-id=p1]").scrollIntoView({ block: "center" })');
    await k.settle(200);
    // "w1x2 " starts at 10: its start, its middle and its end (the right half of its last letter).
    for (const [offset, at, expected] of [[10, 0.3, 10], [12, 0.3, 12], [13, 0.7, 14], [0, 0.3, 0], [300, 0.3, 300]]) {
      await pause();
      await k.driver.actions().move(await charPoint('p1', offset, at)).click().perform();
      await k.settle(150);
      assert.deepEqual(await selection(), ['p1', expected, 'p1', expected], `${z} %: a click at ${offset} (${at} of the letter)`);
    }
    await pause();
    await k.driver.actions().move(await charPoint('p1', 16)).doubleClick().perform();
    await k.settle(200);
    assert.equal(await selectedText(), 'w1x3', `${z} %: a double click selects the word`);
    await pause();
    await k.driver.actions().move(await charPoint('p2', 30)).click().click().click().perform();
    await k.settle(200);
    const text2 = await k.js('return document.querySelector("[data-doc-block-id=p2]").textContent');
    assert.equal((await selectedText()).trim(), text2, `${z} %: a triple click selects the paragraph`);
    // A drag from a word of one line to one three lines down.
    await pause();
    await k.driver.actions().move(await charPoint('p1', 5)).press().move({ ...(await charPoint('p1', 300)), duration: 200 }).release().perform();
    await k.settle(200);
    assert.deepEqual(await selection(), ['p1', 5, 'p1', 300], `${z} %: a drag over lines`);

    // Over the seam: from the last line of a page into the first line of the next, the seam in the view's middle.
    const split = await k.js(`const ids = Array.from(document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]')).map((b) => b.getAttribute('data-doc-block-id'));
      return ids.find((id, i) => ids.indexOf(id) !== i) || null;`);
    assert.ok(split, `${z} %: a paragraph runs over a page seam`);
    const head = await k.js(`return document.querySelectorAll('[data-doc-block-id="${split}"]')[0].textContent.length`);
    await k.js(`const f = document.querySelectorAll('[data-doc-block-id="${split}"]'); const s = document.getElementById('documentScroll');
      const mid = (f[0].getBoundingClientRect().bottom + f[1].getBoundingClientRect().top) / 2; const v = s.getBoundingClientRect();
      s.scrollTop += mid - (v.top + v.height / 2);`);
    await k.settle(300);
    await pause();
    const from = await charPoint(split, head - 20);
    await k.driver.actions().move(from).press().move({ ...(await charPoint(split, 10, 0.3, 1)), duration: 300 }).release().perform();
    await k.settle(300);
    assert.deepEqual(await selection(), [split, head - 20, split, head + 10], `${z} %: a drag over the page seam`);
    await pause();
    await k.driver.actions().move(from).click().perform();
    await k.settle(150);
    await k.driver.actions().keyDown(Key.SHIFT).move(await charPoint(split, 20, 0.3, 1)).click().keyUp(Key.SHIFT).perform();
    await k.settle(300);
    assert.deepEqual(await selection(), [split, head - 20, split, head + 20], `${z} %: Shift+click extends over the seam`);

    // A double click above the text of the first page opens its header.
    await k.js('document.getElementById("documentScroll").scrollTop = 0');
    await k.settle(200);
    const [hx, hy] = await k.js(`const p = document.querySelector('#pageStack > .doc-page'); const c = p.querySelector('.page-content');
      return [Math.round(c.getBoundingClientRect().left + 40), Math.round((p.getBoundingClientRect().top + c.getBoundingClientRect().top) / 2)]`);
    await pause();
    await k.driver.actions().move({ x: hx, y: hy, origin: 'viewport' }).doubleClick().perform();
    await k.waitFor(() => k.js('const a = document.activeElement; return !!a && a.classList.contains("page-header") && a.classList.contains("inline-hf-editing")'));
    await k.type(Key.ESCAPE);
    await k.settle(200);
  }
  assert.deepEqual(await k.errors(), []);
});

test('the rulers match the page: a click sets a tab stop under the pointer, a dragged margin moves as far as the pointer', async () => {
  for (const z of [75, 150]) {
    await zoomTo(z);
    await k.load('<p data-doc-block-id="r1">Tab stops and margins set on the ruler above the page.</p>');
    await idle();
    await k.caret('r1', 3);
    await k.waitFor(() => k.js('return !!document.querySelector("#horizontalRuler .ruler-indent-handle.left-indent")'));
    const scale = await pageScale(k.driver);
    const place = await k.js(`const p = document.querySelector('#pageStack > .doc-page').getBoundingClientRect();
      const h = document.querySelector('#horizontalRuler .ruler-content').getBoundingClientRect();
      const v = document.querySelector('#verticalRuler .ruler-content').getBoundingClientRect();
      return [h.left - p.left, h.width - p.width, v.top - p.top, v.height - p.height].map((d) => Math.abs(d) < 1.5)`);
    assert.deepEqual(place, [true, true, true, true], `${z} %: each ruler starts and ends with the page`);
    const margin = await k.js(`return ${ED}.getModel().page.margins.left`);
    // The ruler's x of a place on the paper, in mm from its left edge, measured on the page as drawn.
    const paperX = (mm) => k.js(`return Math.round(document.querySelector('#pageStack > .doc-page').getBoundingClientRect().left + arguments[0] * ${MM} * ${scale})`, mm);
    const rulerY = await k.js('const r = document.getElementById("horizontalRuler").getBoundingClientRect(); return Math.round(r.top + r.height - 6)');
    await pause();
    await k.driver.actions().move({ x: await paperX(margin + 50), y: rulerY, origin: 'viewport' }).click().perform();
    await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=r1]").hasAttribute("data-tab-stops")'));
    const [stop] = await k.js('return JSON.parse(document.querySelector("[data-doc-block-id=r1]").getAttribute("data-tab-stops"))');
    assert.ok(Math.abs(stop.pos - 50) <= 0.5 / scale + 0.1, `${z} %: the stop is set at 50 mm (${stop.pos})`);
    // The left margin's handle dragged 15 mm to the right on the page as drawn.
    const [hx, hy] = await k.js(`const r = document.querySelector('#horizontalRuler .ruler-margin-handle.margin-left').getBoundingClientRect();
      return [Math.round(r.left + 3), Math.round(r.top + r.height / 2)]`);
    const dx = Math.round(15 * MM * scale);
    await pause();
    await k.driver.actions().move({ x: hx, y: hy, origin: 'viewport' }).press().move({ x: hx + Math.round(dx / 2), y: hy, origin: 'viewport' })
      .move({ x: hx + dx, y: hy, origin: 'viewport' }).release().perform();
    await k.waitFor(async () => (await k.history()).slice(-1)[0] === 'Margins changed');
    const moved = await k.js(`return ${ED}.getModel().page.margins.left`);
    assert.ok(Math.abs(moved - margin - 15) < 1, `${z} %: the margin moved 15 mm (${margin} -> ${moved})`);
    const textLeft = await k.js(`const p = document.querySelector('#pageStack > .doc-page'); const c = p.querySelector('.page-content');
      return (c.getBoundingClientRect().left - p.getBoundingClientRect().left) / (p.getBoundingClientRect().width / p.offsetWidth) / ${MM}`);
    assert.ok(Math.abs(textLeft - moved) < 1, `${z} %: the text area starts at the new margin (${textLeft})`);
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => Math.abs((await k.js(`return ${ED}.getModel().page.margins.left`)) - margin) < 0.01);
  }
  assert.deepEqual(await k.errors(), []);
});

test('Page Down and Page Up walk the caret over the pages in view; Find, Go To and the navigation pane bring their target into view', async () => {
  const body = Array.from({ length: 40 }, (_, i) => (i % 8 === 0 ? `<h1 data-doc-block-id="h${i}">Heading number ${i}</h1>` : '') + para(i)).join('');
  const order = (id) => Number(id.slice(1)) * 2 + (id[0] === 'p' ? 1 : 0);
  const caretPage = () => k.js(`const s = getSelection(); const n = s.focusNode; const el = n && (n.nodeType === 1 ? n : n.parentElement);
    return el ? Array.from(document.querySelectorAll('#pageStack > .doc-page')).indexOf(el.closest('.doc-page')) : -1`);
  for (const z of ZOOMS) {
    await zoomTo(z);
    await k.load(body);
    await idle();
    await k.js('document.getElementById("documentScroll").scrollTop = 0');
    await k.settle(200);
    await pause();
    await k.driver.actions().move(await charPoint('p0', 0)).click().perform();
    await k.settle(200);
    let last = ['p0', 0];
    for (let i = 0; i < 5; i++) {
      await k.type(Key.PAGE_DOWN);
      await k.settle(250);
      const [id, offset] = await selection();
      assert.ok(order(id) > order(last[0]) || (id === last[0] && offset > last[1]), `${z} %: Page Down ${i + 1} moves on from ${last} (${id} ${offset})`);
      assert.ok(await inView(CARET_RECT), `${z} %: the caret is in view after Page Down ${i + 1}`);
      last = [id, offset];
    }
    assert.ok(await caretPage() >= 1, `${z} %: five Page Downs take the caret past the first page`);
    for (let i = 0; i < 2; i++) {
      await k.type(Key.PAGE_UP);
      await k.settle(250);
      const [id, offset] = await selection();
      assert.ok(order(id) < order(last[0]) || (id === last[0] && offset < last[1]), `${z} %: Page Up ${i + 1} moves back from ${last} (${id} ${offset})`);
      assert.ok(await inView(CARET_RECT), `${z} %: the caret is in view after Page Up ${i + 1}`);
      last = [id, offset];
    }
    // Shift+Page Down extends the selection from where the caret was.
    await k.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.PAGE_DOWN).keyUp(Key.SHIFT).perform();
    await k.settle(250);
    const held = await selection();
    assert.deepEqual(held.slice(0, 2), last, `${z} %: Shift+Page Down keeps the selection's start`);
    assert.ok(order(held[2]) > order(last[0]) || held[3] > last[1], `${z} %: Shift+Page Down extends the selection (${held})`);

    // Find brings its match into view.
    await k.caret('p0', 0);
    await k.chord([Key.CONTROL], 'f');
    await k.settle(300);
    await k.type('w33x5 ', Key.ENTER);
    await k.waitFor(() => k.js('return !!(window.CSS && CSS.highlights && CSS.highlights.size)'));
    assert.ok(await inView('Array.from(CSS.highlights.values().next().value)[0].getBoundingClientRect()'), `${z} %: Find's match is in view`);
    await k.type(Key.ESCAPE);
    await k.settle(200);
    // Go To Page puts the page's top at the view's top.
    await k.chord([Key.CONTROL], 'g');
    (await quickField(k.driver, 'page', '4')).sendKeys(Key.ENTER);
    await k.waitFor(() => k.js(`const p = document.querySelectorAll('#pageStack > .doc-page')[3].getBoundingClientRect();
      return Math.abs(p.top - document.getElementById('documentScroll').getBoundingClientRect().top) < 2`));
    // A heading picked in the navigation pane comes into view.
    const heading = await k.waitFor(async () => (await k.driver.findElements({ css: '#navigationList .nav-heading' }))[3]);
    assert.equal((await heading.getText()).trim(), 'Heading number 24');
    await heading.click();
    await k.waitFor(() => inView('document.querySelector("[data-doc-block-id=h24]").getBoundingClientRect()'));
  }
  assert.deepEqual(await k.errors(), []);
});

test('a project opened while the view is down the document before shows its first page from the top', async () => {
  const html = '<p data-doc-block-id="o0">The opened project starts here.</p>' + Array.from({ length: 12 }, (_, i) => para(i)).join('');
  const file = writeProject(path.join(k.app.home, 'Opened.twrite'), { html });
  const shown = () => k.js('return !!document.querySelector("#pageStack [data-doc-block-id=o0]")');
  for (const z of [150, 75]) {
    await zoomTo(z);
    await k.load(Array.from({ length: 30 }, (_, i) => para(i)).join(''));
    await idle();
    await k.js('document.getElementById("documentScroll").scrollTop = 900');
    await k.settle(200);
    // Ctrl+O; the changes to the document before are given up when asked.
    answerPanels(k.app.home, [file]);
    await k.chord([Key.CONTROL], 'o');
    const discard = await k.waitFor(async () => (await shown()) || (await k.driver.findElements({ css: '.talvo-confirm-dialog [data-confirm="discard"]' }))[0]);
    if (discard !== true) await discard.click();
    await k.waitFor(shown);
    await idle();
    assert.ok(await inView('document.querySelector("[data-doc-block-id=o0]").getClientRects()[0]'), `${z} %: the opened document's first line is in view`);
    assert.equal(await k.js('return document.getElementById("documentScroll").scrollTop'), 0, `${z} %: the view is at the top of the first page`);
  }
  assert.deepEqual(await k.errors(), []);
});
