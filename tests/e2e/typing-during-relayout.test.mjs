// Keys typed while pages are still being rebalanced after earlier keys land in the order typed, at the
// caret the student sees: a fast burst of real keystrokes at the foot of the first page of a long
// document, where every key pushes text down through dozens of pages.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { waitFor } from './harness.mjs';
import { ED, loadBody, openEditorPage } from './support/editor-page.mjs';

let page;
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const ed = ED;

before(async () => { page = await openEditorPage({ probe: true }); });
after(async () => { await page?.close(); });

const WORDS = 'students survey the river banks and record erosion clay roots water levels samples'.split(' ');
const para = (i) => `<p data-doc-block-id="p${i}">${Array.from({ length: 60 }, (_, k) => WORDS[(i * 5 + k) % WORDS.length]).join(' ')}.</p>`;

test('a fast burst typed mid-document on a long document is stored in the order typed', async () => {
  const html = Array.from({ length: 600 }, (_, i) => para(i)).join('');
  await loadBody(js, html);
  const pages = await js('return document.querySelectorAll("#pageStack > .doc-page").length');
  assert.ok(pages >= 80, `${pages} pages`);
  // The caret at the start of the last whole paragraph of page 1.
  const id = await js(`const c = document.querySelector('#pageStack .page-content');
    const blocks = Array.from(c.querySelectorAll(':scope > p')).filter((p) => !p.hasAttribute('data-talvo-flow-continuation-end'));
    const b = blocks[blocks.length - 1]; const w = document.createTreeWalker(b, 4); w.nextNode(); c.focus();
    getSelection().setBaseAndExtent(w.currentNode, 0, w.currentNode, 0); return b.getAttribute('data-doc-block-id');`);
  const original = await js(`return ${ed}.serializeHtml().match(new RegExp('data-doc-block-id="' + arguments[0] + '">([^<]*)<'))[1]`, id);
  const burst = 'abcdef ghijkl mnopqr stuvwx yzabcd efghij klmnop qrstuv '.repeat(3);
  await page.driver.actions({ async: true }).sendKeys(burst).perform();
  await waitFor(page.driver, () => js(`return Array.from(document.querySelectorAll('[data-doc-block-id="${id}"]')).map((b) => b.textContent).join('').length`)
    .then((n) => n >= original.length + burst.length), { timeout: 60000 });
  await page.driver.sleep(1500);
  const text = await js(`const e = ${ed}; e.flushPendingHistory();
    return e.serializeHtml().match(new RegExp('data-doc-block-id="' + arguments[0] + '">([^<]*)<'))[1]`, id);
  assert.equal(text.replace(/\u00a0/g, ' '), burst + original);
  const bm = await js(`return ${ed}.captureLogicalSelection()`);
  assert.deepEqual([bm.anchor.blockId, bm.anchor.offset], [id, burst.length]);
  assert.deepEqual(await js('return window.__talvoConsoleErrors'), []);
});
