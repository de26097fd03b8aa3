// Whole-document features on a long document whose far pages are held as stored text, after an edit
// near the top has poured the pages below again (far pages written straight into their stored text):
// the comments pane's Go To, Resolve and Delete on comments there, Review's next change reaching a
// change there, the navigation pane listing the headings there and going to one, and Ctrl+A, Ctrl+C
// copying their text, and Ctrl+S while the pages below are still being poured. Each case works from the editor's own controls and checks the saved body.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Origin } from 'selenium-webdriver';
import { openEditorApp, ED, RECT_SCALE_JS } from './support/typing-kit.mjs';
import { answerPanels } from './harness.mjs';
import { xclipOut } from './support/clipboard-kit.mjs';
import { fillOwnerDialog, openProject, savedBody } from './support/project-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });

const nb = (s) => String(s).replace(/\u00a0/g, ' ');
const WORDS = 'river bank clay roots water level sample field notes erosion survey'.split(' ');
const prose = (seed, n) => Array.from({ length: n }, (_, i) => WORDS[(seed * 5 + i * 3) % WORDS.length] + (i % 9 === 8 ? '.' : '')).join(' ');
const COMMENTS = [['c-resolve', 250], ['c-delete', 330], ['c-goto', 420]];
const CHANGE_AT = 400;
// About sixty pages, a chapter heading every sixty paragraphs; three comments and one tracked insertion
// on far pages.
function longDocument() {
  const out = [];
  for (let i = 0; i < 480; i += 1) {
    const c = COMMENTS.find(([, at]) => at === i);
    const head = c ? `<span class="doc-comment-anchor" data-comment-id="${c[0]}" data-comment-resolved="0" title="Note ${c[0]}">marked words</span> ` : '';
    const ins = i === CHANGE_AT ? ' <ins data-doc-change-id="change-far" data-doc-change-type="insert" data-doc-change-author="Tutor" data-doc-change-time="2026-01-01T00:00:00Z">added later</ins>' : '';
    if (i % 60 === 0) out.push(`<h2 data-doc-block-id="h${i}">Chapter ${i / 60 + 1}</h2>`);
    out.push(`<p data-doc-block-id="f${i}">F${i} ${head}${prose(i, 70)}${ins}</p>`);
  }
  return out.join('');
}
const heldPages = () => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtualized-page]").length');
const balancing = () => k.js(`const st = ${ED}.state; return !!(st.overflowFrame || st.underflowFrame || st.pourFrame || st.pour || st.reflowLock)`);
const held = (css) => k.js(`const rt = ${ED}.runtime; return Array.from(document.querySelectorAll('#pageStack > .doc-page'))
  .some((p) => rt.isVirtualized(p) && rt.peekContentHtml(p).includes(arguments[0]));`, css);
const click = async (css) => {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed() && await e.isEnabled()) return e;
    return null;
  });
  await el.click();
};
// Within the view of the document's scroller.
const inView = (css) => k.js(`const el = document.querySelector(arguments[0]); if (!el) return false; ${RECT_SCALE_JS}
  const r = el.getBoundingClientRect(); const v = document.getElementById('documentScroll').getBoundingClientRect();
  return r.top * __scale >= v.top && r.bottom * __scale <= v.bottom;`, css);

// The long document, its far pages held, then a burst typed near the top, settled: the pages below were
// poured again, the far ones into their stored text.
const BURST = 'sample words typed in one go '.repeat(2);
// The long document loaded, its far pages held, then the burst typed into its second paragraph (not
// waited for).
async function loadAndTypeTop() {
  await k.js(`${ED}.state.model.comments = arguments[0];`, COMMENTS.map(([id]) => ({ id, text: 'Note ' + id, createdAt: '2026-01-01T00:00:00.000Z', resolved: false, replies: [] })));
  await k.load(longDocument());
  await k.waitFor(async () => (await heldPages()) > 20, { timeout: 60000 });
  await k.js(`document.getElementById('documentScroll').scrollTop = 0;`);
  const r = await k.js(`${RECT_SCALE_JS} const b = document.querySelector('#pageStack [data-doc-block-id="f1"]').getBoundingClientRect();
    return { x: (b.left + 20) * __scale, y: (b.top + 5) * __scale };`);
  await k.driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
  await k.type(BURST);
  await k.waitFor(async () => nb(await k.js('return document.querySelector(\'#pageStack [data-doc-block-id="f1"]\').textContent')).includes('in one go sample'));
}
async function loadAndEditTop() {
  await loadAndTypeTop();
  await k.waitFor(async () => !(await balancing()), { timeout: 60000, interval: 300 });
  await k.settle(500);
  await k.waitFor(async () => !(await balancing()), { timeout: 60000, interval: 300 });
  for (const [id] of COMMENTS) assert.equal(await held(`data-comment-id="${id}"`), true, `${id} on a held page`);
  assert.equal(await held('change-far'), true, 'the change on a held page');
}
const body = () => k.committed();
const anchorOf = (html, id) => (new RegExp(`<span [^>]*data-comment-id="${id}"[^>]*>`).exec(html) || [''])[0];

test('the comments pane on a long document: Resolve, Delete and Go To a comment on a far page held as stored text', async () => {
  await loadAndEditTop();
  await click('.ribbon-tab[data-tab="review"]');
  await click('#showCommentsButton');
  await k.waitFor(() => k.js('return document.querySelectorAll("#commentsList [data-comment-card]").length === 3'));
  // Resolve: the anchor on the far page is marked resolved in the saved body.
  await click('[data-comment-card="c-resolve"] [data-comment-action="resolve"]');
  await k.waitFor(() => k.js('return !!document.querySelector(\'[data-comment-card="c-resolve"].resolved\')'));
  assert.match(anchorOf(await body(), 'c-resolve'), /data-comment-resolved="1"/, 'the far anchor follows its resolved comment');
  // Delete: the anchor on the far page goes, its words stay.
  await click('[data-comment-card="c-delete"] [data-comment-action="delete"]');
  await k.waitFor(() => k.js('return !document.querySelector(\'[data-comment-card="c-delete"]\')'));
  let html = await body();
  assert.equal(anchorOf(html, 'c-delete'), '', 'no anchor left for the deleted comment');
  assert.match(html, /<p data-doc-block-id="f330">F330 marked words river/);
  // Go To: the far comment's words are brought into view and marked as the active comment.
  await click('[data-comment-card="c-goto"] [data-comment-action="goto"]');
  await k.waitFor(() => inView('#pageStack .doc-comment-anchor[data-comment-id="c-goto"]'), { timeout: 15000 });
  assert.equal(await k.js('return document.querySelector(\'#pageStack .doc-comment-anchor[data-comment-id="c-goto"]\').classList.contains("active-comment")'), true);
  // Every paragraph is still there, in order, the typed words too.
  html = await body();
  const ids = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => b.getAttribute('data-doc-block-id'));`, html);
  assert.deepEqual(ids.filter((id) => id.startsWith('f')), Array.from({ length: 480 }, (_, i) => `f${i}`));
  assert.deepEqual(await k.errors(), []);
});

test('Review\'s Next change from the top of a long document reaches a change on a far page held as stored text', async () => {
  await loadAndEditTop();
  await k.chord([k.Key.CONTROL], k.Key.HOME);
  await click('.ribbon-tab[data-tab="review"]');
  await click('#nextChangeButton');
  await k.waitFor(() => inView('#pageStack ins[data-doc-change-id="change-far"]'), { timeout: 15000 });
  const at = await k.js(`const s = getSelection(); const n = s.anchorNode; const el = n && (n.nodeType === 1 ? n : n.parentElement);
    return el && el.closest('[data-doc-block-id]') ? el.closest('[data-doc-block-id]').getAttribute('data-doc-block-id') : null;`);
  assert.equal(at, `f${CHANGE_AT}`, 'the caret at the far change');
  // Typing there lands in that paragraph.
  await k.type('!');
  await k.waitFor(async () => /added later(<\/ins>!|!<\/ins>)/.test(await body()));
  assert.deepEqual(await k.errors(), []);
});

test('the navigation pane of a long document lists the headings on far pages held as stored text, and a click goes to one', async () => {
  await loadAndEditTop();
  await click('.ribbon-tab[data-tab="view"]');
  if (await k.js('return getComputedStyle(document.querySelector(".navigation-pane")).display === "none"')) await click('#showNavigationCheckbox');
  const headings = () => k.js('return Array.from(document.querySelectorAll("#navigationList .nav-heading")).map((b) => b.textContent)');
  await k.waitFor(async () => (await headings()).length === 8, { timeout: 20000 }).catch(() => {});
  assert.deepEqual(await headings(), Array.from({ length: 8 }, (_, i) => `Chapter ${i + 1}`));
  assert.equal(await held('data-doc-block-id="h420"'), true, 'the last chapter on a held page');
  const buttons = await k.driver.findElements({ css: '#navigationList .nav-heading' });
  await buttons[7].click();
  await k.waitFor(() => inView('#pageStack [data-doc-block-id="h420"]'), { timeout: 15000 });
  assert.deepEqual(await k.errors(), []);
});

test('Ctrl+A then Ctrl+C on a long document copies the text of the far pages held as stored text; pasted into a new document it is all there', async () => {
  await loadAndEditTop();
  const saved = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => b.textContent.replace(/\u00a0/g, ' '))`, await body());
  await k.chord([k.Key.CONTROL], 'a');
  await k.chord([k.Key.CONTROL], 'c');
  const copied = await k.waitFor(async () => { const t = (await xclipOut('UTF8_STRING')).replace(/\u00a0/g, ' '); return t.includes('F479 ') ? t : null; }, { timeout: 20000 })
    .catch(async () => (await xclipOut('UTF8_STRING')).slice(0, 200));
  assert.equal(copied, saved.join('\n'));
  // A new, empty document takes it all with Ctrl+V.
  await k.load('<p data-doc-block-id="n1"><br></p>');
  await k.caret('n1', 0);
  await k.chord([k.Key.CONTROL], 'v');
  const pasted = async () => k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => b.textContent.replace(/\u00a0/g, ' ')).filter(Boolean)`, await body());
  await k.waitFor(async () => (await pasted()).length >= saved.length, { timeout: 60000 });
  assert.deepEqual(await pasted(), saved);
  assert.deepEqual(await k.errors(), []);
});

test('Ctrl+S right after typing near the top of a long document, while the pages below are still poured, saves every word in order; reopened, it is all there', async (t) => {
  const { home } = k.app;
  const expected = longDocument();
  await loadAndTypeTop();
  if (!(await balancing())) t.diagnostic('the pour ended before Ctrl+S');
  const out = path.join(home, 'Long features saved.twrite');
  answerPanels(home, [out]);
  await k.chord([k.Key.CONTROL], 's');
  await k.waitFor(async () => fs.existsSync(out) || k.js('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 60000 });
  if (!fs.existsSync(out)) await fillOwnerDialog(k.driver);
  await k.waitFor(() => fs.existsSync(out), { timeout: 60000 });
  await k.waitFor(async () => !(await k.js('return document.title')).includes('*'), { timeout: 30000 });
  const blocksOf = (html) => k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent.replace(/\u00a0/g, ' ')])`, html);
  const want = await blocksOf(expected);
  const saved = await blocksOf(savedBody(out));
  // Every block as it was but the one typed into, which holds the burst once, the rest of it unchanged.
  assert.deepEqual(saved.map(([id, text]) => [id, id === 'f1' ? text.replace(BURST, '') : text]), want);
  assert.ok(saved.find(([id]) => id === 'f1')[1].includes(BURST), 'the typed words saved');
  await openProject(k.driver, home, out, 'F0 ');
  await k.waitFor(async () => (await blocksOf(await body())).length === want.length, { timeout: 60000 });
  assert.deepEqual(await blocksOf(await body()), saved, 'reopened');
  assert.deepEqual(await k.errors(), []);
});
