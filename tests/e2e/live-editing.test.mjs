// The editor page in WebKit with real typing through WebDriver key actions (trusted input events):
// start-up, text flowing across a page seam while typing, Enter and Backspace at seams and breaks,
// deleting a selection over three pages, undo after a burst of typing, and bold across pages.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';
import { ED, loadBody, openEditorPage, placeCaret } from './support/editor-page.mjs';

let page;
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const ed = ED;

before(async () => { page = await openEditorPage({ probe: true }); });
after(async () => { await page?.close(); });

// Loads a body (committed, one history state) and puts the caret by logical bookmark.
const load = (html) => loadBody(js, html);
const caret = (blockId, offset, focusBlock, focusOffset) => placeCaret(js, blockId, offset, focusBlock, focusOffset);
// The editor has nothing left to do: no commit waiting, no relayout running, no page balancing queued.
const idle = () => waitFor(page.driver, () => js(`const s = ${ed}.state;
  return !s.saveTimer && !s.reflowLock && !s.deferredCommit && !s.overflowFrame && !s.underflowFrame && !s.pourFrame`), { timeout: 30000 });
const type = (...keys) => page.driver.actions({ async: true }).sendKeys(...keys).perform();
// A shortcut as real key presses: the modifiers stay down while the key goes down and up.
const chord = (mods, key) => {
  let a = page.driver.actions({ async: true });
  for (const m of mods) a = a.keyDown(m);
  a = a.sendKeys(key);
  for (const m of mods.slice().reverse()) a = a.keyUp(m);
  return a.perform();
};
const pages = () => js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
  Array.from(p.querySelector('.page-content').children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]))`);
const committed = () => js(`const e = ${ed}; e.flushPendingHistory(); return e.serializeHtml();`);
const bookmark = () => js(`return ${ed}.captureLogicalSelection()`);
const words = (n, w = 'word') => Array.from({ length: n }, (_, i) => w + i).join(' ');
const textOf = (html) => html.replace(/<[^>]+>/g, '').replace(/\s+/g, ' ').trim();

test('the editor starts with one empty page at 90 % zoom and no console errors', async () => {
  const info = await js(`return { errors: window.__talvoConsoleErrors, pages: document.querySelectorAll('#pageStack > .doc-page').length,
    zoom: document.getElementById('zoomLabel').textContent, scale: getComputedStyle(document.documentElement).getPropertyValue('--page-scale').trim(),
    history: ${ed}.history.count, dirty: ${ed}.state.dirty, html: ${ed}.serializeHtml() }`);
  assert.deepEqual(info.errors, []);
  assert.equal(info.pages, 1);
  assert.equal(info.zoom, '90%');
  assert.equal(info.scale, '0.9');
  assert.equal(info.history, 1);
  assert.equal(info.dirty, false);
  assert.match(info.html, /^<p data-doc-block-id="[^"]+"><br><\/p>$/);
});

const filler = (n, prefix = 'f') => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="${prefix}${i}">${prefix}${i} line</p>`).join('');
const overflowing = () => js(`return Array.from(document.querySelectorAll('#pageStack .page-content')).map((c) => c.scrollHeight > c.clientHeight + 1)`);
// The last block on the first page, once laid out.
const lastOnFirst = async () => (await pages())[0].at(-1);
const settle = () => page.driver.sleep(120);

test('typing at the end of a full page flows the words to the next page, caret stays in its text', async () => {
  await load(filler(120));
  const [id, text] = await lastOnFirst();
  await caret(id, text.length);
  const typed = ' ' + words(40, 'seam');
  await type(typed);
  // Key events are dispatched asynchronously: wait until the last word has arrived.
  await waitFor(page.driver, () => js(`return Array.from(document.querySelectorAll('[data-doc-block-id="${id}"]')).map((b) => b.textContent).join('').endsWith('seam39')`));
  // The words reach the next page in slices after the keys: read the pages once balancing has ended.
  await idle();
  const bm = await bookmark();
  assert.equal(bm.anchor.blockId, id);
  assert.equal(bm.anchor.offset, text.length + typed.length);
  const layout = await pages();
  const fragments = layout.flatMap((p, i) => p.filter((b) => b[0] === id).map((b) => [i, b[1]]));
  assert.ok(fragments.some(([i]) => i >= 1), JSON.stringify(fragments));
  assert.equal(fragments.map((f) => f[1]).join('').replace(/\s+/g, ' '), (text + typed).replace(/\s+/g, ' '));
  assert.deepEqual((await overflowing()).filter(Boolean), []);
  const html = await committed();
  assert.ok(textOf(html).includes(textOf(text + typed)));
  assert.equal(await js('return window.__talvoConsoleErrors.length'), 0);
});

test('undo after a burst of typing restores the state before the burst in one step', async () => {
  await load('<p data-doc-block-id="u1">start</p>');
  const before = await committed();
  await caret('u1', 5);
  await type(' one two three four five');
  await waitFor(page.driver, () => js(`return document.querySelector('[data-doc-block-id="u1"]').textContent.endsWith('five')`));
  const count = await js(`${ed}.flushPendingHistory(); return ${ed}.history.count`);
  assert.equal(count, 2);
  // The keys reach the page after the action returns: wait for their effect, not a fixed time.
  await chord([Key.CONTROL], 'z');
  await waitFor(page.driver, async () => (await js(`return ${ed}.serializeHtml()`)) === before);
  assert.equal(await js(`return ${ed}.history.index`), 0);
  await chord([Key.CONTROL, Key.SHIFT], 'z');
  await waitFor(page.driver, async () => /start one two three four five/.test(await js(`return ${ed}.serializeHtml()`)));
  assert.equal(await js(`return ${ed}.history.index`), 1);
});

test('Enter at the start and at the end of a continued fragment', async () => {
  const long = words(260, 'long');
  await load(filler(30) + `<p data-doc-block-id="L">${long}</p>`);
  let layout = await pages();
  const second = layout[1].find((b) => b[0] === 'L');
  assert.ok(second, 'the paragraph continues on page 2');
  const firstLen = layout[0].find((b) => b[0] === 'L')[1].length;
  // Start of the continuation fragment: split at the seam, caret starts the new paragraph on page 2.
  await caret('L', firstLen);
  await js(`const c = document.querySelectorAll('#pageStack .page-content')[1]; const b = c.querySelector('[data-doc-block-id="L"]');
    const t = document.createTreeWalker(b, 4); t.nextNode(); getSelection().setBaseAndExtent(t.currentNode, 0, t.currentNode, 0); c.focus();`);
  await type(Key.ENTER);
  layout = await pages();
  const sel = await js(`const s = getSelection(); return { page: [...document.querySelectorAll('#pageStack .page-content')].indexOf(s.anchorNode.parentElement.closest('.page-content')),
    id: s.anchorNode.parentElement.closest('[data-doc-block-id]').getAttribute('data-doc-block-id') }`);
  assert.equal(sel.page, 1);
  assert.notEqual(sel.id, 'L');
  assert.equal(await js(`return document.querySelector('[data-doc-block-id="L"]').hasAttribute('data-talvo-flow-continuation-end')`), false);
  const html = await committed();
  assert.equal(textOf(html).replace(/f\d+ line ?/g, '').replace(/\s+/g, ''), long.replace(/\s+/g, ''));
  assert.equal((html.match(/<p /g) || []).length, 32);
  // End of a fragment that continues: the caret goes to the next page's fragment, no empty paragraph.
  await load(filler(30) + `<p data-doc-block-id="M">${long}</p>`);
  layout = await pages();
  const head = layout[0].find((b) => b[0] === 'M')[1];
  await js(`const b = document.querySelectorAll('#pageStack .page-content')[0].querySelector('[data-doc-block-id="M"]');
    const w = document.createTreeWalker(b, 4); let last; while (w.nextNode()) last = w.currentNode;
    b.closest('.page-content').focus(); getSelection().setBaseAndExtent(last, last.nodeValue.length, last, last.nodeValue.length);`);
  await type(Key.ENTER);
  const html2 = await committed();
  assert.equal((html2.match(/<p /g) || []).length, 32);
  assert.ok(!/<p[^>]*><br><\/p>/.test(html2), 'no empty paragraph');
  assert.ok(textOf(html2).includes(textOf(head)));
});

test('Backspace at the start of a page removes a page break, and a blank page goes as a whole', async () => {
  await load('<p data-doc-block-id="a">alpha</p><hr class="page-break" data-doc-block-id="pb"><p data-doc-block-id="b">beta</p>');
  assert.equal((await pages()).length, 2);
  await caret('b', 0);
  await type(Key.BACK_SPACE);
  await settle();
  let html = await committed();
  assert.ok(!html.includes('page-break'), html);
  assert.match(html, /alpha.*beta/);
  await load('<p data-doc-block-id="a">alpha</p><hr class="page-break blank-page-boundary" data-blank-page-id="blank-page-1" data-doc-block-id="pb1">'
    + '<p data-doc-block-id="blank" data-blank-page-id="blank-page-1"><br></p><hr class="page-break blank-page-boundary" data-blank-page-id="blank-page-1" data-doc-block-id="pb2"><p data-doc-block-id="b">beta</p>');
  const before = (await pages()).length;
  await caret('blank', 0);
  await type(Key.BACK_SPACE);
  html = await committed();
  assert.ok(!html.includes('page-break') && !html.includes('data-doc-block-id="blank"'), html);
  assert.ok((await pages()).length < before);
  assert.equal(await js(`return ${ed}.history.entries().at(-1).label`), 'Blank page deleted');
});

test('deleting a selection over three pages of paragraphs keeps the text outside it', async () => {
  await load(filler(130));
  const layout = await pages();
  assert.ok(layout.length >= 3);
  const first = layout[0][5][0];
  const last = layout[2][3][0];
  await caret(first, 2, last, 3);
  await type(Key.DELETE);
  await settle();
  const html = await committed();
  const t = textOf(html);
  const a = layout[0][5][1];
  const b = layout[2][3][1];
  assert.ok(t.includes(a.slice(0, 2) + b.slice(3)), t.slice(0, 200));
  assert.ok(!t.includes(layout[1][0][1] + ' '), 'page 2 text is gone');
  assert.equal(await js(`return ${ed}.history.entries().at(-1).label`), 'Text deleted');
  const bm = await bookmark();
  assert.deepEqual([bm.anchor.blockId, bm.anchor.offset], [first, 2]);
});

test('bold over a selection across two pages formats both fragments and toggles back', async () => {
  await load(filler(70));
  const layout = await pages();
  const a = layout[0].at(-2)[0];
  const b = layout[1][1][0];
  await caret(a, 0, b, 3);
  await chord([Key.CONTROL], 'b');
  let html = await committed();
  const bold = (id) => new RegExp(`data-doc-block-id="${id}"><span style="font-weight: 700;">`).test(html);
  assert.ok(bold(a) && bold(b), html.slice(0, 400));
  assert.equal(await js(`return ${ed}.history.entries().at(-1).label`), 'Formatting changed');
  await caret(a, 0, b, 3);
  await chord([Key.CONTROL], 'b');
  html = await committed();
  assert.match(html, new RegExp(`data-doc-block-id="${a}"><span style="font-weight: 400;">`));
});

test('a commit asked for while the reflow lock is held runs after the lock is released', async () => {
  await load('<p data-doc-block-id="d1">before</p>');
  const result = await page.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const e = ${ed};
    e.setReflowLock(true);
    document.querySelector('[data-doc-block-id="d1"]').textContent = 'after';
    e.onEditorChange('Text entered', { delay: 80 });
    const pendingUnderLock = !!e.state.saveTimer;
    e.setReflowLock(false);
    setTimeout(() => done({ pendingUnderLock, count: e.history.count, label: e.history.entries().at(-1).label, html: e.state.model.html }), 400);`);
  assert.deepEqual(result, { pendingUnderLock: false, count: 2, label: 'Text entered', html: '<p data-doc-block-id="d1">after</p>' });
});

test('Ctrl+Z in a dialog field is left to the field; in the page it undoes the document', async () => {
  await load('<p data-doc-block-id="z1">text</p>');
  await caret('z1', 4);
  await type(' more');
  await waitFor(page.driver, () => js(`return document.querySelector('[data-doc-block-id="z1"]').textContent.endsWith('more')`));
  await js(`${ed}.flushPendingHistory();
    const m = document.createElement('div'); m.className = 'modal'; m.id = 'probeModal';
    m.innerHTML = '<input id="probeField" type="text">'; document.body.appendChild(m); document.getElementById('probeField').focus();`);
  await type('field');
  await chord([Key.CONTROL], 'z');
  const inDialog = await js(`return { index: ${ed}.history.index, text: document.querySelector('[data-doc-block-id="z1"]').textContent }`);
  assert.deepEqual(inDialog, { index: 1, text: 'text more' });
  await js(`document.getElementById('probeModal').remove();`);
  await caret('z1', 9);
  await chord([Key.CONTROL], 'z');
  assert.equal(await js(`return document.querySelector('[data-doc-block-id="z1"]').textContent`), 'text');
});
