// The editor's own commands in the real application, used as a student does: Home > Find and Replace
// with Ctrl+F / Ctrl+H and Enter, Replace All as one undo step (also over a long document whose far
// pages are virtualised), Insert > Page Break and Blank Page and Ctrl+Enter, Insert > Link and Ctrl+K
// (insert, edit, remove, unsafe targets refused), Go To, formatting marks, line spacing, indents and the
// format painter. Each case checks the text, the formatting or the caret.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditorApp, ED, RECT_SCALE_JS, filler, words } from './support/typing-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); await toasts(); });
after(async () => { await k?.app.quit(); });

// A control is clicked once it shows and is enabled, as a student waits for a greyed button.
const click = async (css) => {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed() && await e.isEnabled()) return e;
    return null;
  });
  await el.click();
};
const tab = (name) => click(`.ribbon-tab[data-tab="${name}"]`);
// Every toast shown since the page started (a toast goes away after two seconds; a busy machine may
// read it later than that).
const toasts = () => k.js(`if (!window.__toasts) { window.__toasts = []; const t = document.getElementById('toast');
  new MutationObserver(() => { if (t.textContent) window.__toasts.push(t.textContent); }).observe(t, { childList: true, characterData: true, subtree: true, attributes: true }); }
  return window.__toasts.slice();`);
const toastSeen = async (test) => (await toasts()).some((t) => (typeof test === 'string' ? t === test : test.test(t)));
const clearToasts = () => k.js('if (window.__toasts) window.__toasts.length = 0;');
const idle = async () => {
  await k.settle(400);
  await k.waitFor(() => k.js(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
};
const selectedText = () => k.js('return String(getSelection()).replace(/\\u200b/g, "")');
// The match marked while the panel keeps the typing focus.
const marked = () => k.js(`const h = CSS.highlights && CSS.highlights.get('talvo-find-current'); if (!h) return '';
  let out = ''; for (const r of h) out += r.toString(); return out.replace(/\u200b/g, '')`);
const lastHistory = async () => (await k.history()).slice(-1)[0];
const findStatus = () => k.js('return document.getElementById("findMatchStatus").textContent');
const typeInto = async (css, text) => {
  const el = await k.driver.findElement({ css });
  await el.clear();
  if (text) await el.sendKeys(text);
};

test('find with match case and whole words, then Replace All as one undo step', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="p1">banana</p><p data-doc-block-id="p2">A cat in a concatenate, Cat.</p>');
  await k.caret('p1', 0);
  await k.chord([Key.CONTROL], 'f');
  await k.waitFor(() => k.js('return !document.getElementById("findReplacePanel").classList.contains("hidden") && document.activeElement.id === "findQueryInput"'));
  assert.equal(await k.js('return document.getElementById("replaceField").classList.contains("hidden")'), true);
  await k.type('cat');
  await k.waitFor(async () => (await findStatus()) === '1 / 3');
  await click('#findWholeWords');
  await k.waitFor(async () => (await findStatus()) === '1 / 2');
  await click('#findMatchCase');
  await k.waitFor(async () => (await findStatus()) === '1 / 1');
  await click('#findQueryInput');
  await k.type(Key.ENTER);
  await k.waitFor(async () => (await marked()) === 'cat');
  assert.equal(await k.js('return document.activeElement.id'), 'findQueryInput');
  // Enter again wraps to the same single match and never types into the document.
  await k.type(Key.ENTER);
  await k.settle(200);
  assert.deepEqual((await k.blocks()).map((b) => b[1]), ['banana', 'A cat in a concatenate, Cat.']);
  // Escape closes the panel and leaves the match selected in the text.
  await k.type(Key.ESCAPE);
  await k.waitFor(async () => (await selectedText()) === 'cat');
  const bm = await k.bookmark();
  assert.deepEqual([bm.anchor.blockId, bm.anchor.offset, bm.focus.offset], ['p2', 2, 5]);
  await click('#homeFindButton');
  await k.waitFor(() => k.js('return !document.getElementById("findReplacePanel").classList.contains("hidden")'));

  // Replace mode from the panel's own tab; the letter a by o in "banana" and the rest, case-blind.
  await click('#findMatchCase');
  await click('#findWholeWords');
  await click('[data-find-mode="replace"]');
  await typeInto('#findQueryInput', 'a');
  await typeInto('#replaceQueryInput', 'o');
  await k.waitFor(async () => (await findStatus()) === '1 / 9');
  await clearToasts();
  await click('#replaceAllButton');
  await k.waitFor(() => toastSeen('9 replacements'));
  const blocks = await k.blocks();
  assert.deepEqual(blocks.map((b) => b[1]), ['bonono', 'o cot in o concotenote, Cot.']);
  assert.equal(await findStatus(), '0 / 0');
  assert.equal(await lastHistory(), 'Replace All');
  await click('.ribbon-tab[data-tab="home"]');
  await click('[data-history-action="undo"]');
  await k.waitFor(async () => (await k.blocks()).map((b) => b[1]).join('|') === 'banana|A cat in a concatenate, Cat.');

  // Replace one: the current match is replaced and the next one selected; Escape closes the panel.
  await typeInto('#findQueryInput', 'cat');
  await typeInto('#replaceQueryInput', 'dog');
  await k.waitFor(async () => (await findStatus()) === '1 / 3');
  await click('#replaceCurrentButton');
  await k.waitFor(async () => (await k.blocks())[1][1] === 'A dog in a concatenate, Cat.');
  assert.equal(await findStatus(), '1 / 2');
  assert.equal(await marked(), 'cat');
  assert.equal(await lastHistory(), 'Text replaced');
  await k.type(Key.ESCAPE);
  await k.waitFor(() => k.js('return document.getElementById("findReplacePanel").classList.contains("hidden")'));

  // Nothing to find: the buttons are off and Enter says so.
  await k.chord([Key.CONTROL], 'h');
  await k.waitFor(() => k.js('return !document.getElementById("replaceField").classList.contains("hidden")'));
  await typeInto('#findQueryInput', 'zebra');
  await k.waitFor(async () => (await findStatus()) === '0 / 0');
  assert.equal(await k.js('return document.getElementById("replaceAllButton").disabled && document.getElementById("findNextButton").disabled'), true);
  await clearToasts();
  await click('#findQueryInput');
  await k.type(Key.ENTER);
  await k.waitFor(() => toastSeen('Text not found.'));
  await click('#findReplaceClose');
});

test('find and Replace All reach pages that are virtualised in a long document', async () => {
  const { Key } = k;
  const body = Array.from({ length: 660 }, (_, i) => `<p data-doc-block-id="L${i}">${i % 220 === 219 ? 'needle ' : ''}${words(60, 'w' + i + 'x')}</p>`).join('');
  await k.load(body);
  const pages = await k.js('return document.querySelectorAll("#pageStack > .doc-page").length');
  assert.ok(pages >= 100, `a long document (${pages} pages)`);
  await k.waitFor(() => k.js(`return ${ED}.runtime.virtualizedPageIndexes().length > 0`), { timeout: 20000 });
  await k.caret('L0', 0);
  await k.chord([Key.CONTROL], 'f');
  await k.waitFor(() => k.js('return document.activeElement.id === "findQueryInput"'));
  await typeInto('#findQueryInput', 'needle');
  await k.waitFor(async () => (await findStatus()) === '1 / 3');
  await k.type(Key.ENTER, Key.ENTER);
  await k.waitFor(async () => (await findStatus()) === '2 / 3');
  await k.waitFor(async () => (await marked()) === 'needle');
  await k.type(Key.ESCAPE);
  await k.waitFor(async () => (await selectedText()) === 'needle');
  assert.equal((await k.bookmark()).anchor.blockId, 'L439');
  const page = await k.js(`const n = getSelection().anchorNode; const el = n.nodeType === 1 ? n : n.parentElement;
    return Array.from(document.querySelectorAll('#pageStack > .doc-page')).indexOf(el.closest('.doc-page'))`);
  assert.ok(page > 70, `the match is shown on its page (${page})`);
  await k.chord([Key.CONTROL], 'h');
  await k.waitFor(() => k.js('return !document.getElementById("replaceField").classList.contains("hidden")'));
  await typeInto('#findQueryInput', 'needle');
  await typeInto('#replaceQueryInput', 'pin');
  await clearToasts();
  await click('#replaceAllButton');
  await k.waitFor(() => toastSeen('3 replacements'), { timeout: 30000 });
  const html = await k.committed();
  assert.equal((html.match(/needle/g) || []).length, 0);
  assert.equal((html.match(/pin w/g) || []).length, 3);
  await click('#findReplaceClose');
});

test('page break in the middle of a paragraph on page 2, Ctrl+Enter, and a blank page', async () => {
  const { Key } = k;
  await k.load(filler(30, 'a') + `<p data-doc-block-id="mid">${words(40, 'm')}</p>` + filler(30, 'c'));
  await idle();
  const pageOf = (id) => k.js(`const el = document.querySelector('[data-doc-block-id="${id}"]');
    return Array.from(document.querySelectorAll('#pageStack > .doc-page')).indexOf(el.closest('.doc-page'))`);
  const before = (await k.blocks()).find((b) => b[0] === 'mid')[1];
  await k.caret('mid', 12);
  await tab('insert');
  await click('#insertPageBreakButton');
  await k.waitFor(async () => (await lastHistory()) === 'Page break inserted');
  const list = await k.js(`return Array.from(new DOMParser().parseFromString(${ED}.serializeHtml(), 'text/html').body.children)
    .map((b) => [b.tagName, b.className, b.getAttribute('data-doc-block-id'), b.textContent])`);
  const i = list.findIndex((b) => b[2] === 'mid');
  assert.equal(list[i][3], before.slice(0, 12));
  assert.deepEqual([list[i + 1][0], list[i + 1][1]], ['HR', 'page-break']);
  assert.equal(list[i + 2][3], before.slice(12));
  assert.notEqual(list[i + 2][2], 'mid');
  const bm = await k.bookmark();
  assert.deepEqual([bm.focus.blockId, bm.focus.offset, bm.collapsed], [list[i + 2][2], 0, true]);
  assert.equal(await k.js(`const id = arguments[0]; const el = document.querySelector('[data-doc-block-id="' + id + '"]');
    return el.parentElement.querySelector(':scope > [data-doc-block-id]') === el`, list[i + 2][2]), true, 'the right part starts a page');
  assert.equal(await pageOf(list[i + 2][2]), (await pageOf('mid')) + 1);

  // Ctrl+Enter at the end of a paragraph: the break and an empty paragraph after it, holding the caret.
  await k.caret('c5', 'c5 line'.length);
  await k.chord([Key.CONTROL], Key.ENTER);
  await k.waitFor(async () => (await k.history()).filter((l) => l === 'Page break inserted').length === 2);
  const caret = await k.bookmark();
  const blocks = await k.blocks();
  const j = blocks.findIndex((b) => b[0] === 'c5');
  assert.equal(blocks[j + 2][0], caret.focus.blockId);
  assert.equal(blocks[j + 2][1], '');
  await k.type('typed');
  await k.waitText(caret.focus.blockId, (t) => t === 'typed');

  // A blank page at the end of the document: one boundary before it, none after, the caret on it.
  await k.caret('c29', 'c29 line'.length);
  await click('#insertBlankPageButton');
  await k.waitFor(async () => (await lastHistory()) === 'Blank page inserted');
  const tail = await k.js(`return Array.from(new DOMParser().parseFromString(${ED}.serializeHtml(), 'text/html').body.children).slice(-3)
    .map((b) => [b.tagName, b.className, b.getAttribute('data-blank-page-id') ? 'blank' : ''])`);
  assert.deepEqual(tail, [['P', '', ''], ['HR', 'page-break blank-page-boundary', 'blank'], ['P', '', 'blank']]);
  const last = await k.bookmark();
  assert.equal(await k.js(`return document.querySelector('[data-doc-block-id="${last.focus.blockId}"]').hasAttribute('data-blank-page-id')`), true);

  // Formatting marks label the breaks.
  await tab('home');
  await click('#showMarksButton');
  await k.waitFor(() => k.js('return Array.from(document.querySelectorAll("#pageStack .page-content")).every((c) => c.classList.contains("show-formatting-marks"))'));
  // Pages made by a later layout show the marks too.
  await k.caret('c10', 'c10 line'.length);
  const before2 = await k.js('return document.querySelectorAll("#pageStack > .doc-page").length');
  await k.chord([Key.CONTROL], Key.ENTER);
  await k.waitFor(async () => (await k.js('return document.querySelectorAll("#pageStack > .doc-page").length')) > before2);
  await idle();
  assert.equal(await k.js('return Array.from(document.querySelectorAll("#pageStack .page-content")).every((c) => c.classList.contains("show-formatting-marks"))'), true);
  assert.equal(await k.js('return document.querySelector("#pageStack .page-break:not(.blank-page-boundary)").getAttribute("data-mark-label")'), 'Page Break');
  await click('#showMarksButton');
  assert.equal(await k.js('return !!document.querySelector("#pageStack .page-content.show-formatting-marks")'), false);
});

test('links: Ctrl+K over a selection, edit and remove, unsafe targets refused, Insert > Link at the caret', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="l1">Read the guide now</p>');
  await k.caret('l1', 9, 'l1', 14);
  await k.chord([Key.CONTROL], 'k');
  await k.waitFor(() => k.js('return !document.getElementById("insertLinkDialog").classList.contains("hidden") && document.activeElement.id === "linkTargetInput"'));
  assert.equal(await k.js('return document.getElementById("linkRemoveButton").classList.contains("hidden")'), true);
  await k.type('example.com/guide', Key.ENTER);
  await k.waitFor(() => k.js('return !!document.querySelector("[data-doc-block-id=l1] a")'));
  assert.deepEqual(await k.js('const a = document.querySelector("[data-doc-block-id=l1] a"); return [a.getAttribute("href"), a.textContent]'),
    ['https://example.com/guide', 'guide']);
  assert.equal((await k.blocks())[0][1], 'Read the guide now');
  assert.equal(await lastHistory(), 'Link inserted');

  // On the link, the dialog edits it; a javascript: target is refused and the dialog stays open.
  await k.caret('l1', 11);
  await k.chord([Key.CONTROL], 'k');
  await k.waitFor(() => k.js('return !document.getElementById("linkRemoveButton").classList.contains("hidden")'));
  assert.equal(await k.js('return document.getElementById("linkTargetInput").value'), 'https://example.com/guide');
  await clearToasts();
  await typeInto('#linkTargetInput', 'javascript:alert(1)');
  await click('#linkApplyButton');
  await k.waitFor(() => toastSeen(/may point only/));
  assert.equal(await k.js('return !document.getElementById("insertLinkDialog").classList.contains("hidden")'), true);
  await typeInto('#linkTargetInput', 'ftp://files.example.com/guide.pdf');
  await click('#linkApplyButton');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=l1] a").getAttribute("href") === "ftp://files.example.com/guide.pdf"'));
  assert.equal(await lastHistory(), 'Link changed');

  // Remove: the text stays, the link goes.
  await k.caret('l1', 11);
  await tab('insert');
  await click('#insertLinkButton');
  await click('#linkRemoveButton');
  await k.waitFor(() => k.js('return !document.querySelector("[data-doc-block-id=l1] a")'));
  assert.equal((await k.blocks())[0][1], 'Read the guide now');

  // At a caret, an e-mail link's text is the address.
  await k.caret('l1', 18);
  await click('#insertLinkButton');
  await click('#linkTypeSelect');
  await click('#linkTypeSelect option[value="email"]');
  await k.waitFor(() => k.js('return document.getElementById("linkTargetCaption").textContent === "Email address"'));
  await typeInto('#linkTargetInput', 'ana@example.com');
  await click('#linkApplyButton');
  await k.waitFor(() => k.js('return !!document.querySelector("[data-doc-block-id=l1] a")'));
  assert.deepEqual(await k.js('const a = document.querySelector("[data-doc-block-id=l1] a"); return [a.getAttribute("href"), a.textContent]'),
    ['mailto:ana@example.com', 'ana@example.com']);
  assert.match(await k.committed(), /<a href="mailto:ana@example.com">ana@example.com<\/a>/);
  // A click on a link never takes the editor page away.
  const url = await k.driver.getCurrentUrl();
  const [lx, ly] = await k.js(`const r = document.querySelector('[data-doc-block-id=l1] a').getBoundingClientRect(); ${RECT_SCALE_JS}
    return [Math.round((r.x + r.width / 2) * __scale), Math.round((r.y + r.height / 2) * __scale)]`);
  await k.driver.actions().move({ x: lx, y: ly, origin: 'viewport' }).click().perform();
  await k.settle(300);
  assert.equal(await k.driver.getCurrentUrl(), url);
});

test('line spacing, indents, format painter and Go To from the ribbon', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="s1"><strong style="color: rgb(200, 0, 0);">Bold red</strong> and plain words</p>' + filler(160, 'g'));
  await idle();
  await k.caret('s1', 2);
  await tab('home');
  await click('#lineSpacingButton');
  await click('[data-line-spacing="2"]');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=s1]").style.lineHeight === "2"'));
  await click('#increaseIndentButton');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=s1]").style.marginLeft === "6.35mm"'));
  await click('#increaseIndentButton');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=s1]").style.marginLeft === "12.7mm"'));
  await click('#decreaseIndentButton');
  await click('#decreaseIndentButton');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=s1]").style.marginLeft === ""'));
  await k.chord([Key.CONTROL], '5');
  await k.waitFor(() => k.js('return document.querySelector("[data-doc-block-id=s1]").style.lineHeight === "1.5"'));
  await idle();

  // The painter takes the bold red of the caret's run and paints the word the student selects next.
  await k.chord([Key.CONTROL], Key.HOME);
  await k.caret('s1', 1);
  await clearToasts();
  await click('[data-edit-action="format-painter"]');
  await k.waitFor(() => toastSeen(/Format painter ready/));
  const word = await k.js(`const b = document.querySelector('[data-doc-block-id=s1]'); const t = b.lastChild;
    const r = document.createRange(); const at = t.data.indexOf('plain'); r.setStart(t, at); r.setEnd(t, at + 5);
    const q = r.getBoundingClientRect(); ${RECT_SCALE_JS}
    return [Math.round(q.left * __scale) + 1, Math.round(q.right * __scale) - 1, Math.round((q.y + q.height / 2) * __scale)]`);
  // The student drags over the word; the painter applies on the release.
  await k.driver.actions().move({ x: word[0], y: word[2], origin: 'viewport' }).press()
    .move({ x: Math.round((word[0] + word[1]) / 2), y: word[2], origin: 'viewport' }).move({ x: word[1], y: word[2], origin: 'viewport' }).release().perform();
  await k.waitFor(() => toastSeen(/Formatting applied/));
  const painted = await k.js(`const s = Array.from(document.querySelectorAll('[data-doc-block-id=s1] span')).find((x) => x.textContent.includes('plain'));
    const cs = getComputedStyle(s); return [s.textContent.trim(), Number(cs.fontWeight) >= 600, cs.color]`);
  assert.deepEqual(painted, ['plain', true, 'rgb(200, 0, 0)']);
  assert.equal((await k.blocks())[0][1], 'Bold red and plain words');

  // Go To page 3 brings that page to the top of the view; the caret stays where it was, and the status
  // bar names the page in view (the caret's page is off screen).
  const caretAt = () => k.js(`const s = getSelection(); const n = s.rangeCount && s.anchorNode; const el = n && (n.nodeType === 1 ? n : n.parentElement);
    const b = el && el.closest('[data-doc-block-id]'); return [b && b.getAttribute('data-doc-block-id'), s.anchorOffset, s.focusOffset]`);
  const caretBefore = await caretAt();
  await click('#goToButton');
  await k.waitFor(() => k.js('return !document.getElementById("quickFormDialog").classList.contains("hidden")'));
  await typeInto('#quickFormBody [data-quick-field]', '3');
  await k.type(Key.ENTER);
  await k.waitFor(() => k.js(`const p = document.querySelectorAll('#pageStack > .doc-page')[2]; const s = document.getElementById('documentScroll');
    ${RECT_SCALE_JS} return Math.abs(p.getBoundingClientRect().top * __scale - s.getBoundingClientRect().top) < 40`));
  assert.ok(await k.js('return document.querySelectorAll("#pageStack > .doc-page").length') >= 3);
  await k.settle(400);
  assert.deepEqual(await caretAt(), caretBefore);
  assert.match(await k.js('return document.getElementById("pageStatus").textContent'), /^Page 3 of \d+$/);
  assert.deepEqual(await k.errors(), []);
});
