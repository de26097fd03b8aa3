// Editing in the middle of a long document, in the real application with real keys: typing inside a
// paragraph continued from the page before, and Backspace or Delete next to an empty paragraph. Each case
// checks the exact text of every block, the caret, the pages (none overflowing) and that the edit settled
// on the pages around it without laying out the whole document again; undo and redo of such edits too.
// Opening a long project: the first page at once, typing there while the rest is still being laid out.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Origin } from 'selenium-webdriver';
import { openEditorApp, ED, RECT_SCALE_JS } from './support/typing-kit.mjs';
import { answerPanels, REPO } from './harness.mjs';
import { fillOwnerDialog, openProject, savedBody, writeProject } from './support/project-kit.mjs';
import { click, idle, tab, visible } from './support/paragraph-kit.mjs';
import { printedPdf } from './support/print-kit.mjs';

// File > Print writes its PDF here instead of opening the print window.
const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-long-print-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;
let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); fs.rmSync(printDir, { recursive: true, force: true }); });

const nb = (s) => String(s).replace(/\u00a0/g, ' ');
const WORDS = 'river bank clay roots water level sample field notes erosion survey'.split(' ');
const prose = (seed, n) => Array.from({ length: n }, (_, i) => WORDS[(seed * 5 + i * 3) % WORDS.length] + (i % 9 === 8 ? '.' : '')).join(' ');
// About forty pages: headings and long paragraphs, so that most pages begin inside a paragraph.
function longDocument(extra = () => '') {
  const out = [];
  for (let i = 0; i < 120; i += 1) {
    if (i % 6 === 0) out.push(`<h2 data-doc-block-id="h${i}">Chapter ${i / 6 + 1}</h2>`);
    out.push(`<p data-doc-block-id="p${i}">P${i} ${prose(i, 150)}</p>`);
    out.push(extra(i));
  }
  return out.join('');
}
const caretAt = async () => { const b = await k.bookmark(); return b ? [b.focus.blockId, b.focus.offset, b.collapsed] : null; };
// Save As (Ctrl+Shift+S) to out, answering the save panel and the owner dialog when asked, until the title is clean.
async function saveAs(out) {
  answerPanels(k.app.home, [out]);
  await k.chord([k.Key.CONTROL, k.Key.SHIFT], 's');
  await k.waitFor(async () => fs.existsSync(out) || k.js('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 60000 });
  if (!fs.existsSync(out)) await fillOwnerDialog(k.driver);
  await k.waitFor(() => fs.existsSync(out) && !fs.statSync(out).isDirectory(), { timeout: 60000 });
  await k.waitFor(async () => !(await k.js('return document.title')).includes('*'), { timeout: 30000 });
}
const relayouts = () => k.js('return performance.getEntriesByName("talvo-relayout").length');
const clearRelayouts = () => k.js('performance.clearMeasures("talvo-relayout"); performance.clearMarks("talvo-relayout-residual")');
// What made live balancing fall back to a whole relayout (pages left overflowing, what was still waiting).
const residual = () => k.js('return JSON.stringify(performance.getEntriesByName("talvo-relayout-residual").map((m) => m.detail))');
const pageCount = () => k.js('return document.querySelectorAll("#pageStack > .doc-page").length');
// Waits until live balancing has left no page overflowing, has no slice pending and the pages stay put
// for a moment.
const balancing = () => k.js(`const st = ${ED}.state; return !!(st.overflowFrame || st.underflowFrame || st.pourFrame || st.reflowLock)`);
async function settled() {
  let last = '';
  await k.waitFor(async () => {
    const now = JSON.stringify([await pageCount(), await k.overflowing(), await balancing()]);
    const quiet = now === last && JSON.parse(now)[1].length === 0 && !JSON.parse(now)[2];
    last = now;
    return quiet;
  }, { timeout: 30000, interval: 400 });
}
const marginLeft = () => k.js('return document.querySelector("#pageStack > .doc-page").style.getPropertyValue("--margin-left")');
// Types the left margin the Margins dialog shows, changed by to(shown), and applies it; answers the shown one.
async function setLeft(to) {
  const was = await marginLeft();
  await tab(k.driver, 'layout');
  await click(k.driver, '#marginsButton');
  const input = await visible(k.driver, '#marginLeft');
  const shown = await input.getAttribute('value');
  const value = String(to(shown));
  await input.clear();
  await input.sendKeys(value);
  await k.waitFor(async () => (await input.getAttribute('value')) === value);
  await click(k.driver, '#marginApplyButton');
  await k.waitFor(async () => (await marginLeft()) !== was, { timeout: 60000 });
  await idle(k.driver);
  await settled();
  return shown;
}

// Runs first, while the application still holds its unchanged empty document (Ctrl+O asks nothing).
test('a long project opens with its first page at once; typing there while the rest is laid out is kept on the pages and in the saved file', async (t) => {
  const { Key, driver } = k;
  const home = k.app.home;
  // About a hundred pages: the layout of the rest is still running when the first page shows.
  const blocks = [['open-first', 'Opening words of the thesis.']];
  for (let i = 0; i < 300; i += 1) {
    if (i % 6 === 0) blocks.push([`oh${i}`, `Section ${i / 6 + 1}`]);
    blocks.push([`op${i}`, `Q${i} ${prose(i, 150)}`]);
  }
  const html = blocks.map(([id, t]) => (id.startsWith('oh') ? `<h2 data-doc-block-id="${id}">${t}</h2>` : `<p data-doc-block-id="${id}">${t}</p>`)).join('');
  const file = writeProject(path.join(home, 'Long thesis.twrite'), { html });
  await openProject(driver, home, file, 'Opening words of the thesis.');
  const pending = () => k.js('return document.documentElement.getAttribute("data-talvo-layout-pending") === "1"');
  const status = () => k.js('return document.getElementById("pageStatus").textContent');
  assert.equal(await pending(), true, 'the first page shows before the rest is laid out');
  const early = await pageCount();
  // Every page total the status bar shows from here on.
  await k.js(`window.__pageTotals = [];
    new MutationObserver(() => __pageTotals.push(document.getElementById('pageStatus').textContent.replace(/^.* /, '')))
      .observe(document.getElementById('pageStatus'), { childList: true, characterData: true, subtree: true });`);
  // Whether the document was still being laid out at each key the student typed.
  await k.js(`window.__typedWhileLaidOut = [];
    document.getElementById('pageStack').addEventListener('input', () => __typedWhileLaidOut.push(document.documentElement.hasAttribute('data-talvo-layout-pending')), true);`);
  // A click at the start of the first line, Home, then the words.
  const r = await k.js(`${RECT_SCALE_JS} const b = document.querySelector('#pageStack [data-doc-block-id="open-first"]').getBoundingClientRect();
    return { x: (b.left + 3) * __scale, y: (b.top + b.height / 2) * __scale };`);
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
  await k.type(Key.HOME, 'Fresh ');
  const typedWhile = await k.js('return window.__typedWhileLaidOut');
  assert.equal(typedWhile.length, 6);
  // On a fast, idle machine the rest can be laid out before the first key arrives; the typed text is
  // checked the same way either way.
  if (!typedWhile[0]) t.diagnostic('the layout ended before the first key was typed');
  assert.equal(nb(await k.js('return document.querySelector(\'#pageStack [data-doc-block-id="open-first"]\').textContent')), 'Fresh Opening words of the thesis.');
  // Saving at once completes the layout first: the file holds every block, the typed words too.
  const out = path.join(home, 'Long thesis saved.twrite');
  await saveAs(out);
  const expected = blocks.map(([id, t]) => [id, id === 'open-first' ? 'Fresh ' + t : t]);
  const blocksOf = (body) => Array.from(body.matchAll(/data-doc-block-id="([^"]+)"[^>]*>([^<]*)</g)).map((m) => [m[1], nb(m[2])]);
  assert.deepEqual(blocksOf(savedBody(out)), expected);
  // The pages agree (pages far off screen are kept as snapshots: read through the editor's own
  // serialisation), none overflows, and the status bar counts every page.
  await k.waitFor(async () => !(await pending()), { timeout: 60000 });
  await settled();
  assert.deepEqual(blocksOf(await k.committed()), expected);
  const pages = await pageCount();
  assert.ok(pages > early && pages >= 80, `${early} pages at first, ${pages} in the end`);
  assert.match(await status(), new RegExp(` ${pages}$`));
  const totals = [...new Set(await k.js('return window.__pageTotals'))].map(Number);
  assert.ok(totals.includes(pages) && (totals.length >= 2 || !typedWhile[0]), `the page count follows the layout: ${totals}`);
  // The document as opened is the first undo state, the typing a later one.
  const history = await k.history();
  assert.equal(history[0], 'Open document');
  assert.ok(history.length >= 2, JSON.stringify(history));
  // Once laid out, the opened state is known block by block, so undo back to it exchanges only the
  // typed paragraph instead of reading or laying out the whole document.
  const opened = await k.js(`const s = ${ED}.history.state(0); return s.blocks ? s.blocks.map((b) => b.id) : null`);
  assert.deepEqual(opened, blocks.map(([id]) => id));
  await clearRelayouts();
  for (let i = 1; i < history.length; i += 1) await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => nb(await k.js('return document.querySelector(\'#pageStack [data-doc-block-id="open-first"]\').textContent')) === 'Opening words of the thesis.', { timeout: 15000 });
  assert.equal(await relayouts(), 0, 'undo back to the opened document lays out no whole document');
  assert.deepEqual(await k.errors(), []);
});

test('typing inside a paragraph continued from the page before puts the text at the caret, nowhere else', async () => {
  const { Key } = k;
  await k.load(longDocument());
  const before = await k.blocks();
  const pages = await pageCount();
  assert.ok(pages >= 30, `a long document: ${pages} pages`);
  // The first page from the middle on that begins with the rest of a paragraph.
  const [id, headLength] = await k.js(`const pages = document.querySelectorAll('#pageStack > .doc-page');
    for (let i = Math.floor(pages.length / 2); i < pages.length; i += 1) {
      const first = pages[i].querySelector('.page-content > *');
      if (first && first.getAttribute('data-talvo-flow-continuation-start') === '1') {
        const id = first.getAttribute('data-doc-block-id');
        const head = Array.from(document.querySelectorAll('#pageStack .page-content > [data-doc-block-id="' + id + '"]')).filter((b) => b !== first);
        first.scrollIntoView({ block: 'center' });
        return [id, head.reduce((n, b) => n + b.textContent.length, 0)];
      }
    }
    return [null, 0];`);
  assert.ok(id, 'a page begins inside a paragraph');
  // Inside the continued fragment: six characters after its start (a word start follows a space there).
  const text = before.find((b) => b[0] === id)[1];
  const at = text.indexOf(' ', headLength + 6) + 1;
  await k.caret(id, at);
  await clearRelayouts();
  const typed = 'fresh words typed here ';
  await k.type(typed);
  await k.waitText(id, (t) => nb(t).includes(typed.trim()));
  await settled();
  const after = await k.blocks();
  const expected = before.map(([b, t]) => [b, b === id ? t.slice(0, at) + typed + t.slice(at) : t]);
  assert.deepEqual(after.map(([b, t]) => [b, nb(t)]), expected.map(([b, t]) => [b, nb(t)]));
  assert.deepEqual(await caretAt(), [id, at + typed.length, true]);
  assert.ok(Math.abs((await pageCount()) - pages) <= 1);
  assert.equal(await relayouts(), 0, 'typing never lays out the whole document');
  // The saved text agrees with the pages, and one undo takes the burst back.
  const saved = await k.committed();
  assert.ok(nb(saved).includes(typed.trim()));
  await k.chord([Key.CONTROL], 'z');
  await k.waitText(id, (t) => !nb(t).includes(typed.trim()));
  assert.deepEqual((await k.blocks()).map(([b, t]) => [b, nb(t)]), before.map(([b, t]) => [b, nb(t)]));
  assert.deepEqual(await k.errors(), []);
});

test('Backspace and Delete next to an empty paragraph in a long document remove only the empty one', async () => {
  const { Key } = k;
  // Empty paragraphs after paragraphs 60 and 61.
  const doc = longDocument((i) => (i === 60 || i === 61 ? `<p data-doc-block-id="e${i}"><br></p>` : ''));
  const cases = [
    // [key, caret block, caret offset (-1: its end), removed block, caret after (block, offset: -1 its end)]
    ['Backspace', 'e60', 0, 'e60', 'p60', -1],
    ['Delete', 'p61', -1, 'e61', 'p61', -1],
    ['Backspace', 'p61', 0, 'e60', 'p61', 0],
    ['Delete', 'e61', 0, 'e61', 'p62', 0]
  ];
  for (const [key, caretBlock, caretOffset, removed, caretBlockAfter, caretOffsetAfter] of cases) {
    const label = `${key} in ${caretBlock}`;
    await k.load(doc);
    const before = await k.blocks();
    const length = (b) => before.find((x) => x[0] === b)[1].length;
    await k.js(`document.querySelector('[data-doc-block-id="${caretBlock}"]').scrollIntoView({ block: 'center' })`);
    await k.caret(caretBlock, caretOffset < 0 ? length(caretBlock) : caretOffset);
    await clearRelayouts();
    await k.type(key === 'Backspace' ? Key.BACK_SPACE : Key.DELETE);
    await k.waitFor(async () => !(await k.blocks()).some((b) => b[0] === removed), { timeout: 20000 });
    await settled();
    assert.deepEqual(await k.blocks(), before.filter((b) => b[0] !== removed), label);
    assert.deepEqual(await caretAt(), [caretBlockAfter, caretOffsetAfter < 0 ? length(caretBlockAfter) : caretOffsetAfter, true], label);
    assert.equal(await relayouts(), 0, `${label}: settled without a whole-document relayout`);
    assert.ok(!(await k.committed()).includes(`data-doc-block-id="${removed}"`), label);
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await k.blocks()).some((b) => b[0] === removed), { timeout: 20000 });
    assert.deepEqual(await k.blocks(), before, `${label}: undone`);
  }
  assert.deepEqual(await k.errors(), []);
});

test('undo and redo of typing and of a new paragraph in a long document exchange only those paragraphs', async () => {
  const { Key } = k;
  await k.load(longDocument());
  const id = 'p61';
  const text = (await k.blocks()).find((b) => b[0] === id)[1];
  await k.js(`document.querySelector('[data-doc-block-id="${id}"]').scrollIntoView({ block: 'center' })`);
  await k.caret(id, text.indexOf(' ', 200) + 1);
  const snapshot = async () => { await k.committed(); await settled(); return (await k.blocks()).map(([b, t]) => [b, nb(t)]); };
  const states = [await snapshot()];
  for (const keys of [['undo me '], [Key.ENTER], ['second ']]) {
    await k.type(...keys);
    await k.settle(300);
    states.push(await snapshot());
  }
  assert.equal(new Set(states.map((s) => JSON.stringify(s))).size, states.length, 'every action made a new state');
  await clearRelayouts();
  for (let i = states.length - 2; i >= 0; i -= 1) {
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => JSON.stringify((await k.blocks()).map(([b, t]) => [b, nb(t)])) === JSON.stringify(states[i]), { timeout: 15000 });
    await settled();
    assert.deepEqual((await k.blocks()).map(([b, t]) => [b, nb(t)]), states[i], `undo to state ${i}`);
  }
  for (let i = 1; i < states.length; i += 1) {
    await k.chord([Key.CONTROL, Key.SHIFT], 'z');
    await k.waitFor(async () => JSON.stringify((await k.blocks()).map(([b, t]) => [b, nb(t)])) === JSON.stringify(states[i]), { timeout: 15000 });
    await settled();
    assert.deepEqual((await k.blocks()).map(([b, t]) => [b, nb(t)]), states[i], `redo to state ${i}`);
  }
  assert.equal(await relayouts(), 0, 'undo and redo of a few paragraphs never lay out the whole document');
  const saved = await k.committed();
  assert.ok(nb(saved).includes('second'));
  assert.deepEqual(await k.errors(), []);
});

test('a left margin changed and changed back in the Margins dialog lays the long document out as before, the second time from remembered heights', async () => {
  await k.load(longDocument());
  const before = await k.blocks();
  // Each page as its blocks and the length of text each holds there.
  const layout = () => k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  const memory = () => k.js('const m = performance.getEntriesByName("talvo-relayout-memory").pop(); return m && m.detail ? m.detail : null');
  // The block store: how often it was rebuilt, and whether it holds the pages' text.
  const store = () => k.js(`const e = ${ED}; return { resets: e.pageState.store.snapshot().resetCount, same: e.pageState.serialize() === e.serializeHtml() }`);
  const stored = await store();
  const first = await layout();
  const original = await setLeft((shown) => Math.round(Number(shown)) + 1);
  const wider = await layout();
  assert.notDeepEqual(wider, first, 'another margin moves the text on the pages');
  // Back to the first width: the same pages, placed from what the first layout measured.
  await setLeft(() => original);
  assert.deepEqual(await layout(), first);
  const warm = await memory();
  assert.ok(warm && warm.blocks > 50 && warm.splits > 10, JSON.stringify(warm));
  await setLeft((shown) => Math.round(Number(shown)) + 1);
  assert.deepEqual(await layout(), wider);
  assert.deepEqual(await store(), { resets: stored.resets, same: true }, 'the text was laid out as the store holds it, which kept its blocks');
  // Undo puts the margin before the last change back, and its pages.
  const moved = await marginLeft();
  await tab(k.driver, 'home');
  await click(k.driver, '.ribbon-panel.active [data-history-action="undo"]');
  await k.waitFor(async () => (await marginLeft()) !== moved, { timeout: 60000 });
  await idle(k.driver);
  await settled();
  assert.deepEqual(await layout(), first, 'undo of the margin');
  assert.deepEqual((await k.blocks()).map(([b, t]) => [b, nb(t)]), before.map(([b, t]) => [b, nb(t)]));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

test('after the Margins dialog lays out a long document, its far pages print their own header, footer and number', async () => {
  // Enough blocks and pages for far pages placed without a layout: their decorations wait until shown.
  await k.load(Array.from({ length: 480 }, (_, i) => `<p data-doc-block-id="m${i}">M${i} ${prose(i, 70)}</p>`).join(''));
  await k.js(`const s = ${ED}.state.model.sections[0];
    s.header = { html: '<div>Thesis</div>' };
    s.footer = { html: '<p>Foot <span data-field="num-pages"></span></p>' };
    s.pageNumber = Object.assign({}, s.pageNumber, { enabled: true, showOnFirstPage: true });`);
  await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtualized-page]").length > 20'), { timeout: 60000 });
  await setLeft((shown) => Math.round(Number(shown)) + 1);
  const pages = await pageCount();
  assert.ok(pages >= 60, String(pages));
  // Far pages are still waiting to be shown, their headers not yet written.
  const waiting = await k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page[data-layout-deferred]')).filter((p) => !p.querySelector('.page-header').textContent).length`);
  assert.ok(waiting > 10, String(waiting));
  const printed = await k.js(`const payload = ${ED}.io().buildDocumentPdfPayload(); const t = document.createElement('template');
    return payload.pages.map((p) => { t.innerHTML = p.html; const page = t.content.firstElementChild;
      const text = (sel) => { const el = page.querySelector(sel); return el ? el.textContent.replace(/\\s+/g, ' ').trim() : ''; };
      return [text('.print-header'), text('.print-footer'), text('.print-number')]; });`);
  assert.deepEqual(printed, Array.from({ length: pages }, (_, i) => ['Thesis', 'Foot ' + pages, String(i + 1)]));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

test('keys typed at once after the Margins dialog applies a long document\'s new margin land at the caret while the rest is laid out; saving and undo keep every word', async (t) => {
  const { Key, driver, app: { home } } = k;
  const ids = Array.from({ length: 480 }, (_, i) => `a${i}`);
  const textOf = (i) => `A${i} ${prose(i, 70)}`;
  await k.load(ids.map((id, i) => `<p data-doc-block-id="${id}">${textOf(i)}</p>`).join(''));
  const was = await marginLeft();
  await k.caret('a1', 0);
  // Whether the page setup was still being laid out at the first frame after Apply and at each typed key.
  await k.js(`window.__afterApply = []; window.__keysWhileSetUp = [];
    const pending = () => document.documentElement.hasAttribute('data-talvo-layout-pending');
    document.getElementById('marginApplyButton').addEventListener('click', () => requestAnimationFrame(() => __afterApply.push(pending())));
    document.getElementById('pageStack').addEventListener('input', () => __keysWhileSetUp.push(pending()), true);`);
  await tab(driver, 'layout');
  await click(driver, '#marginsButton');
  const input = await visible(driver, '#marginLeft');
  const value = String(Math.round(Number(await input.getAttribute('value'))) + 2);
  await input.clear();
  await input.sendKeys(value);
  await k.waitFor(async () => (await input.getAttribute('value')) === value);
  await click(driver, '#marginApplyButton');
  await k.type('new ');
  await idle(driver);
  await settled();
  assert.deepEqual(await k.js('return window.__afterApply'), [true], 'the new pages show while the rest is laid out');
  const typedWhile = await k.js('return window.__keysWhileSetUp');
  assert.equal(typedWhile.length, 4);
  if (!typedWhile[0]) t.diagnostic('the layout ended before the first key was typed');
  assert.notEqual(await marginLeft(), was);
  assert.deepEqual(await caretAt(), ['a1', 4, true]);
  assert.deepEqual(await k.overflowing(), []);
  // The committed body (far pages are kept as snapshots: read through the editor's own serialisation)
  // and the saved file hold every block and the typed words.
  const expected = ids.map((id, i) => [id, (i === 1 ? 'new ' : '') + textOf(i)]);
  const blocksOf = (body) => Array.from(body.matchAll(/data-doc-block-id="([^"]+)"[^>]*>([^<]*)</g)).map((m) => [m[1], nb(m[2])]);
  assert.deepEqual(blocksOf(await k.committed()), expected);
  const out = path.join(home, 'Margins typed.twrite');
  await saveAs(out);
  assert.deepEqual(blocksOf(savedBody(out)), expected);
  // Undo takes the typing back, then the margin: the document exactly as before the dialog.
  const history = await k.history();
  assert.equal(history.filter((l) => l === 'Margins changed').length, 1, JSON.stringify(history));
  const steps = history.length - 1 - history.lastIndexOf('Margins changed') + 1;
  for (let i = 0; i < steps; i += 1) await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await marginLeft()) === was, { timeout: 60000 });
  await idle(driver);
  await settled();
  assert.deepEqual(blocksOf(await k.committed()), ids.map((id, i) => [id, textOf(i)]));
  assert.deepEqual(await k.errors(), []);
});

// The layout after Apply completes in the middle of a typing burst: the margin keeps an undo step of its
// own, and the keys typed after it are not folded into it.
test('a typing burst that outlasts the Margins dialog\'s layout leaves the margin its own undo step', async () => {
  const { Key, driver } = k;
  const ids = Array.from({ length: 480 }, (_, i) => `u${i}`);
  const textOf = (i) => `U${i} ${prose(i, 70)}`;
  await k.load(ids.map((id, i) => `<p data-doc-block-id="${id}">${textOf(i)}</p>`).join(''));
  const was = await marginLeft();
  await k.caret('u1', 0);
  const pending = () => k.js('return document.documentElement.hasAttribute("data-talvo-layout-pending")');
  await tab(driver, 'layout');
  await click(driver, '#marginsButton');
  const input = await visible(driver, '#marginLeft');
  const shown = await input.getAttribute('value');
  const value = String(Math.round(Number(shown)) + 2);
  await input.clear();
  await input.sendKeys(value);
  await k.waitFor(async () => (await input.getAttribute('value')) === value);
  await click(driver, '#marginApplyButton');
  // One burst: keys a few tens of ms apart (well inside the commit's delay) until the layout is complete,
  // then two more.
  let typed = '';
  for (let i = 0; i < 400 && (i < 2 || await pending()); i += 1) { await k.type('x'); typed += 'x'; }
  assert.equal(await pending(), false, 'the layout completed during the burst');
  await k.type('yz');
  typed += 'yz';
  await idle(driver);
  await settled();
  const history = await k.history();
  assert.equal(history.filter((l) => l === 'Margins changed').length, 1, JSON.stringify(history));
  assert.ok(history.lastIndexOf('Margins changed') < history.length - 1, `the keys after the layout are a step of their own: ${JSON.stringify(history)}`);
  const body = await k.committed();
  assert.ok(body.includes(`>${typed}U1 `), 'every key at the caret');
  // Undo back to the margin's step, then that step: the margin as it was.
  const steps = history.length - 1 - history.lastIndexOf('Margins changed') + 1;
  for (let i = 0; i < steps; i += 1) await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await marginLeft()) === was, { timeout: 60000 });
  await idle(driver);
  await settled();
  assert.deepEqual(await k.errors(), []);
});

test('the wheel turned while the Margins dialog lays a long document out again leaves the layout its full slices; the pages come out as a fresh layout', async (t) => {
  const { driver } = k;
  await k.load(Array.from({ length: 480 }, (_, i) => `<p data-doc-block-id="w${i}">W${i} ${prose(i, 70)}</p>`).join(''));
  // Each page as its blocks and their text lengths, pages held as snapshots too.
  const layout = () => k.js(`const rt = ${ED}.runtime; const t = document.createElement('template');
    return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => { t.innerHTML = rt.peekContentHtml(p);
      return Array.from(t.content.children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '); });`);
  const pending = () => k.js('return document.documentElement.hasAttribute("data-talvo-layout-pending")');
  await k.js(`performance.clearMeasures('talvo-relayout-slice'); window.__wheelsWhileSetUp = 0;
    document.addEventListener('wheel', () => { if (document.documentElement.hasAttribute('data-talvo-layout-pending')) __wheelsWhileSetUp += 1; }, true);`);
  // The left margin through Layout > Margins, as a student sets it (the value from the one the dialog
  // shows); Apply is left to the caller. Answers the value the dialog showed.
  const marginTo = async (next) => {
    await tab(driver, 'layout');
    await click(driver, '#marginsButton');
    const input = await visible(driver, '#marginLeft');
    const shown = await input.getAttribute('value');
    const value = next(shown);
    await input.clear();
    await input.sendKeys(value);
    await k.waitFor(async () => (await input.getAttribute('value')) === value);
    return shown;
  };
  const was = await marginTo((shown) => String(Math.round(Number(shown)) + 1));
  const at = await k.js(`${RECT_SCALE_JS} const r = document.getElementById('documentScroll').getBoundingClientRect();
    return { x: Math.round((r.left + r.width / 2) * __scale), y: Math.round((r.top + r.height / 2) * __scale) };`);
  await click(driver, '#marginApplyButton');
  // The wheel turns down the pages while they are laid out, a bounded number of times.
  for (let turn = 0; turn < 40 && await pending(); turn += 1) {
    await driver.actions().scroll(at.x, at.y, 0, turn % 4 === 3 ? -300 : 400, Origin.VIEWPORT).perform();
  }
  await k.waitFor(async () => !(await pending()), { timeout: 60000 });
  await idle(driver);
  await settled();
  const wheels = await k.js('return window.__wheelsWhileSetUp');
  if (!wheels) t.diagnostic('the layout ended before the wheel turned');
  // Scrolling is not typing: the slices keep the page setup's own length, so a long document is not
  // laid out a few milliseconds at a time, a frame apart.
  const budgets = await k.js(`return performance.getEntriesByName('talvo-relayout-slice').map((m) => m.detail && m.detail.budget)`);
  assert.ok(budgets.length > 0);
  assert.deepEqual(budgets.filter((b) => b !== 100), [], JSON.stringify(budgets));
  const placed = await layout();
  // The same text laid out afresh at the new width, with the layout memory forgotten.
  await k.js(`const e = ${ED}; if (e.flushPendingHistory) e.flushPendingHistory(); const body = e.serializeHtml();
    document.fonts.dispatchEvent(new Event('loadingdone'));
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(body, 'text/html').body.children));`);
  await idle(driver);
  assert.deepEqual(placed, await layout());
  assert.ok(placed.length >= 60, String(placed.length));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
  // The margin back, so the tests after this one lay their pages out at the width they were written for.
  await marginTo(() => was);
  await click(driver, '#marginApplyButton');
  await k.waitFor(async () => !(await pending()), { timeout: 60000 });
  await settled();
});

// Turning the wheel is reading, not typing: the layout after an open keeps its full slices under it, and
// the pages come out as a fresh layout of the same text. Keys still shorten the slices, so typing at once
// stays answered.
const WHILE_OPENING = [
  ['the wheel', 'wheel', async (at, turn) => k.driver.actions().scroll(at.x, at.y, 0, turn % 4 === 3 ? -300 : 400, Origin.VIEWPORT).perform(), false],
  ['arrow keys', 'keydown', async () => k.type(k.Key.ARROW_DOWN), true]
];
for (const [name, event, act, shortens] of WHILE_OPENING) {
  test(`${name} used right after a long project opens ${shortens ? 'shortens' : 'leaves'} the slices of the layout of the rest; the pages come out as a fresh layout`, async (t) => {
    const { driver } = k;
    const home = k.app.home;
    // Each case its own text, so the pages of the case before are not taken for the opened ones.
    const tag = event === 'wheel' ? 'W' : 'K';
    const blocks = Array.from({ length: 600 }, (_, i) => [`o${tag}${i}`, `O${tag}${i} ${prose(i, 70)}`]);
    const file = writeProject(path.join(home, `Read at once ${event}.twrite`), { html: blocks.map(([id, text]) => `<p data-doc-block-id="${id}">${text}</p>`).join('') });
    const pending = () => k.js('return document.documentElement.hasAttribute("data-talvo-layout-pending")');
    const layout = () => k.js(`const rt = ${ED}.runtime; const t = document.createElement('template');
      return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => { t.innerHTML = rt.peekContentHtml(p);
        return Array.from(t.content.children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '); });`);
    const at = await k.js(`${RECT_SCALE_JS} const r = document.getElementById('documentScroll').getBoundingClientRect();
      return { x: Math.round((r.left + r.width / 2) * __scale), y: Math.round((r.top + r.height / 2) * __scale) };`);
    await k.js(`performance.clearMeasures('talvo-relayout-slice'); window.__usedWhileOpening = 0;
      document.addEventListener(arguments[0], () => { if (document.documentElement.hasAttribute('data-talvo-layout-pending')) __usedWhileOpening += 1; }, true);`, event);
    // File > Open by its shortcut; the document before it is given up when the editor asks.
    answerPanels(home, [file]);
    await k.chord([k.Key.CONTROL], 'o');
    await k.waitFor(async () => {
      const discard = await driver.findElements({ css: '.talvo-confirm-dialog [data-confirm="discard"]' });
      if (discard.length) await discard[0].click();
      return k.js('const c = document.querySelector("#pageStack .page-content"); return !!c && c.textContent.startsWith(arguments[0])', `O${tag}0 `);
    }, { timeout: 30000 });
    // Used while the rest is laid out, a bounded number of times.
    for (let turn = 0; turn < 40 && await pending(); turn += 1) await act(at, turn);
    await k.waitFor(async () => !(await pending()), { timeout: 60000 });
    await idle(driver);
    await settled();
    const used = await k.js('return window.__usedWhileOpening');
    const budgets = await k.js(`return performance.getEntriesByName('talvo-relayout-slice').map((m) => m.detail && m.detail.budget)`);
    assert.ok(budgets.length > 0);
    if (!used) t.diagnostic(`the layout ended before ${name} were used`);
    else if (shortens) assert.ok(budgets.some((b) => b < 100), JSON.stringify(budgets));
    // The open's full slice, every one of them, while the student only scrolls.
    if (!shortens) assert.deepEqual(budgets.filter((b) => b !== 100), [], JSON.stringify(budgets));
    assert.deepEqual(Array.from((await k.committed()).matchAll(/data-doc-block-id="([^"]+)"[^>]*>([^<]*)</g)).map((m) => [m[1], nb(m[2])]), blocks);
    const placed = await layout();
    await k.js(`const e = ${ED}; const body = e.serializeHtml();
      document.fonts.dispatchEvent(new Event('loadingdone'));
      e.distributeBlocks(Array.from(new DOMParser().parseFromString(body, 'text/html').body.children));`);
    await idle(driver);
    assert.deepEqual(placed, await layout());
    assert.ok(placed.length >= 70, String(placed.length));
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  });
}

test('tables split over far pages, cut between rows by arithmetic or live, the text around them placed by arithmetic, come out of the Margins dialog as the open laid them out', async () => {
  // Over 350 blocks; tables of 6 to 30 rows, half of them repeating their header row, cut at page feet.
  // Rows of one line are cut by arithmetic; a table with a cell of several lines is cut live.
  const cell = (i, r) => prose(i + r, i % 4 === 0 && r % 3 === 2 ? 40 : 2 + r % 7);
  const table = (i) => (i % 9 !== 4 ? '' : `<table data-doc-block-id="t${i}" data-doc-object-id="o${i}"${i % 2 ? ' data-repeat-header="1"' : ''}><tbody>${
    Array.from({ length: 6 + (i * 7) % 25 }, (_, r) => `<tr data-doc-row-id="t${i}r${r}"><td>${cell(i, r)}</td><td>${r}</td></tr>`).join('')}</tbody></table>`);
  await k.load(Array.from({ length: 340 }, (_, i) => `<p data-doc-block-id="q${i}">Q${i} ${prose(i, 20 + (i * 11) % 50)}</p>${table(i)}`).join(''));
  // Each page's markup, without the cell ids a split table's pieces get afresh.
  const markup = () => k.js(`return ${ED}.runtime.withHydratedPages(() => Array.from(document.querySelectorAll('#pageStack > .doc-page .page-content'))
    .map((c) => c.innerHTML.replace(/ data-doc-cell-id="[^"]*"/g, '')));`);
  const live = await markup();
  assert.ok(live.filter((m) => /<table[^>]*data-talvo-flow-continuation-start="1"/.test(m)).length >= 5, 'tables split over pages');
  const original = await setLeft((shown) => Math.round(Number(shown)) + 1);
  await k.js('performance.clearMarks("talvo-relayout-far")');
  await setLeft(() => original);
  const far = await k.js('const m = performance.getEntriesByName("talvo-relayout-far").pop(); return m && m.detail ? m.detail : null');
  assert.ok(far && far.open >= 5 && far.below >= 5 && far.tableCuts >= 5 && far.pages >= far.below, JSON.stringify(far));
  const now = await markup();
  assert.equal(now.length, live.length);
  now.forEach((m, i) => assert.equal(m, live[i], `page ${i + 1}`));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

// Blocks kept with the next one: where such a chain does not fit at a page's foot, the live placement
// moves it whole to the next page, even a paragraph of which some lines would fit there, and a heading
// whose own line fits but not its space below. The far pages placed by arithmetic must do the same.
test('paragraphs and headings kept with the next block come out of the Margins dialog on the pages an open lays them out on', async () => {
  const { driver } = k;
  const home = k.app.home;
  const html = Array.from({ length: 900 }, (_, i) => (i % 40 === 0 ? `<h2 data-doc-block-id="kh${i}" data-keep-with-next="1">Part ${i / 40 + 1}</h2>` : '') +
    `<p data-doc-block-id="k${i}"${i % 5 === 2 ? ' data-keep-with-next="1"' : ''}>K${i} ${prose(i, 15 + (i * 13) % 60)}</p>`).join('');
  const file = writeProject(path.join(home, 'Kept with next.twrite'), { html });
  // Ctrl+O: an open lays every page out live. Unsaved changes of the tests before are given up.
  answerPanels(home, [file]);
  await k.chord([k.Key.CONTROL], 'o');
  await k.waitFor(async () => {
    const discard = await driver.findElements({ css: '.talvo-confirm-dialog [data-confirm="discard"]' });
    if (discard[0]) await discard[0].click();
    return k.js('return !!document.querySelector(\'#pageStack [data-doc-block-id="k0"]\')');
  }, { timeout: 60000 });
  await k.waitFor(async () => !(await k.js('return document.documentElement.hasAttribute("data-talvo-layout-pending")')), { timeout: 60000 });
  await settled();
  const markup = () => k.js(`return ${ED}.runtime.withHydratedPages(() => Array.from(document.querySelectorAll('#pageStack > .doc-page .page-content'))
    .map((c) => c.innerHTML));`);
  const opened = await markup();
  assert.ok(opened.length >= 100, String(opened.length));
  const original = await setLeft((shown) => Math.round(Number(shown)) + 1);
  await k.js('performance.clearMarks("talvo-relayout-far")');
  // Back to the width the open laid out: the far pages are planned afresh at that width.
  await setLeft(() => original);
  const far = await k.js('const m = performance.getEntriesByName("talvo-relayout-far").pop(); return m && m.detail ? m.detail : null');
  assert.ok(far && far.column && far.pages >= 80, JSON.stringify(far));
  const now = await markup();
  assert.equal(now.length, opened.length);
  now.forEach((m, i) => assert.equal(m, opened[i], `page ${i + 1}`));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

test('Enter at the top of a page pushing a list that cannot be cut onto a full page settles there as a whole layout would, without laying the document out again', async () => {
  const { Key } = k;
  const line = (i) => `<p data-doc-block-id="l${i}">Line ${i} ${prose(i, 4)}</p>`;
  const list = `<ul data-doc-block-id="list">${Array.from({ length: 8 }, (_, i) => `<li>Item ${i} ${prose(i, 3)}</li>`).join('')}</ul>`;
  const onFirstPage = () => k.js(`return Array.from(document.querySelector('#pageStack .page-content').children).map((b) => b.getAttribute('data-doc-block-id'))`);
  // As many one-line paragraphs before the list as let it end the first page: that page is full to within a line.
  await k.load(list + Array.from({ length: 120 }, (_, i) => line(i)).join(''));
  let fit = (await onFirstPage()).filter((id) => id && id.startsWith('l')).length + 1;
  let doc = '';
  do {
    fit -= 1;
    doc = Array.from({ length: fit }, (_, i) => line(i)).join('') + list + Array.from({ length: 150 }, (_, i) => line(fit + i)).join('');
    await k.load(doc);
  } while (fit > 1 && (await onFirstPage()).pop() !== 'list');
  assert.equal((await onFirstPage()).pop(), 'list', 'the list ends the first page');
  const before = await k.blocks();
  const layout = () => k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  await k.caret('l0', 0);
  await clearRelayouts();
  await k.type(Key.ENTER);
  await k.waitFor(async () => (await k.blocks()).length === before.length + 1, { timeout: 20000 });
  await settled();
  // The list moved on whole, and the page it reached had to give up more than its last line.
  assert.equal((await layout())[1].split(' ')[0], 'list:' + before.find((b) => b[0] === 'list')[1].length);
  assert.deepEqual((await k.blocks()).map((b) => nb(b[1])), ['', ...before.map((b) => nb(b[1]))]);
  assert.equal(await relayouts(), 0, 'settled without a whole-document relayout');
  const live = await layout();
  await k.load(await k.committed());
  assert.deepEqual(live, await layout(), 'the pages a whole layout of the same text makes');
  assert.deepEqual(await k.errors(), []);
});

// Enter and Backspace at the start of the second page, and a burst of typing there (balancing below the
// view waits for its end); each must settle without a whole relayout on the pages a whole layout of the
// same text makes, page by page. The single edits reach pages far below the view, which are placed by
// arithmetic (farPages: the fewest such pages each edit must show).
const BURST = 'fresh words typed in one burst '.repeat(8);
async function settlesAsWholeLayout(doc, farPages = 1) {
  const { Key } = k;
  const layout = () => k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  // The first whole block on the second page.
  const secondPageBlock = () => k.js(`const c = document.querySelectorAll('#pageStack .page-content')[1];
    const b = Array.from(c.children).find((x) => x.hasAttribute('data-doc-block-id') && x.getAttribute('data-talvo-flow-continuation-start') !== '1');
    return b.getAttribute('data-doc-block-id');`);
  // [name, keys, whether the edit has reached the blocks (blocks before, blocks now)]
  const edits = [
    ['Enter', Key.ENTER, (was, now) => now.length === was.length + 1, farPages],
    ['Backspace', Key.BACK_SPACE, (was, now) => now.length === was.length - 1, farPages],
    ['typing', BURST, (was, now) => now.some(([, t]) => nb(t).includes(BURST.trim())), 0]
  ];
  const planned = () => k.js('return performance.getEntriesByName("talvo-pour-far").reduce((n, m) => n + m.detail.pages, 0)');
  for (const [name, press, reached, far] of edits) {
    await k.load(doc);
    const before = await k.blocks();
    await k.caret(await secondPageBlock(), 0);
    await clearRelayouts();
    await k.js('performance.clearMarks("talvo-pour-far")');
    await k.type(press);
    await k.waitFor(async () => reached(before, await k.blocks()), { timeout: 20000 });
    await settled();
    assert.equal(await relayouts(), 0, `${name}: settled without a whole-document relayout ${await residual()}`);
    assert.ok(await planned() >= far, `${name}: pages far below the view placed by arithmetic`);
    const live = await layout();
    await k.load(await k.committed());
    assert.deepEqual(live, await layout(), `${name}: the pages a whole layout of the same text makes`);
  }
  assert.deepEqual(await k.errors(), []);
}
// Over the long-document threshold of flow blocks, cut without widow and orphan control: multi-line
// paragraphs, headings kept with them and one-liners, so page feet meet every kind of cut. table(i):
// markup after section i.
function manyBlocks(table = () => '') {
  const out = [];
  for (let i = 0; i < 92; i += 1) {
    out.push(`<h3 data-doc-block-id="k${i}" data-keep-with-next="1">Section ${i + 1}</h3>`);
    out.push(`<p data-doc-block-id="m${i}">M${i} ${prose(i, 40 + (i * 13) % 45)}</p>`);
    out.push(`<p data-doc-block-id="n${i}">N${i} ${prose(i + 5, 30 + (i * 29) % 60)}</p>`, `<p data-doc-block-id="s${i}">S${i} ${prose(i + 3, 6)}</p>`);
    out.push(table(i));
  }
  return out.join('');
}

test('Enter and Backspace near the top of a document of many blocks settle on the pages a whole layout of the same text makes', async () => {
  await settlesAsWholeLayout(manyBlocks());
});

// Pages far below are poured again from a settled start; a page holding a table is left to the ordinary
// balancing, which hands the pages after it back.
test('the same edits settle on the whole layout\'s pages when tables lie among the pages far below', async () => {
  const rows = (i) => Array.from({ length: 6 }, (_, r) => `<tr><td>T${i} row ${r}</td><td>${prose(i + r, 4)}</td></tr>`).join('');
  await settlesAsWholeLayout(manyBlocks((i) => (i % 23 === 11 ? `<table data-doc-object-id="table-${i}" data-doc-block-id="t${i}"><tbody>${rows(i)}</tbody></table>` : '')), 0);
});

// Pages below an edit near the top, each page's blocks and their text lengths, stored pages read from
// their stored text.
const everyPage = () => k.js(`const rt = ${ED}.runtime; const t = document.createElement('template');
  return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => { t.innerHTML = rt.peekContentHtml(p);
    return Array.from(t.content.children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '); });`);
// Enter at the first whole paragraph of the second page; answers once the pages have settled.
async function enterOnSecondPage() {
  const before = await k.blocks();
  const id = await k.js(`document.getElementById('documentScroll').scrollTop = 0; const c = document.querySelectorAll('#pageStack .page-content')[1];
    return Array.from(c.children).find((x) => x.hasAttribute('data-doc-block-id') && x.getAttribute('data-talvo-flow-continuation-start') !== '1').getAttribute('data-doc-block-id');`);
  await k.caret(id, 0);
  await k.js('performance.clearMarks("talvo-pour-far")');
  await k.type(k.Key.ENTER);
  await k.waitFor(async () => (await k.blocks()).length === before.length + 1, { timeout: 20000 });
  await settled();
}
// Plain paragraphs (lead of them), then n paragraphs of taller lines (tall: their line height),
// alternating with plain ones of the given words (none when 0).
const tallLines = (lead, tall, tallWords, plainWords, n) => Array.from({ length: lead }, (_, i) => `<p data-doc-block-id="n${i}">N${i} ${prose(i, 70)}</p>`).join('') +
  Array.from({ length: n }, (_, i) => (i % 2 || !plainWords ? `<p data-doc-block-id="t${i}" style="line-height: ${tall}px">T${i} ${prose(i, tallWords)}</p>` : `<p data-doc-block-id="m${i}">M${i} ${prose(i, plainWords)}</p>`)).join('');

// A document under the long-document size cuts its pages with widow and orphan control, as its whole
// layout does: the pages the pour reaches far below are placed as that layout places them (here two tall
// lines at a page's foot, which the long document's arithmetic would not cut off a long paragraph).
test('Enter near the top of a shorter document with tall-lined paragraphs far below settles on the pages a fresh layout makes', async () => {
  await k.load(tallLines(60, 40, 300, 0, 30));
  await settled();
  await enterOnSecondPage();
  const live = await everyPage();
  assert.ok(live.length > 30, String(live.length));
  assert.deepEqual(await k.overflowing(), []);
  await k.load(await k.committed());
  assert.deepEqual(live, await everyPage(), 'the pages a fresh layout of the same text makes');
  assert.deepEqual(await k.errors(), []);
});

// The shift an edit near the top makes is taken up by a page's slack below; from the next page on the
// pages start where they did. The pour ends there (it has poured the pages far ahead into its queue by
// then, and paused between them): the pages after it are left as they stand.
test('the pour after Enter near the top ends at the first page below that starts where it did before', async () => {
  await k.load(tallLines(40, 40, 60, 70, 80));
  await settled();
  const was = await everyPage();
  await enterOnSecondPage();
  const live = await everyPage();
  const same = live.findIndex((_, r) => r > 2 && JSON.stringify(live.slice(r)) === JSON.stringify(was.slice(r + was.length - live.length)));
  assert.ok(same > 3 && same < live.length - 8, `the first page starting as before: ${same} of ${live.length}`);
  const through = await k.js('return performance.getEntriesByName("talvo-pour-far").map((m) => m.detail.through)');
  assert.equal(through.length, 1, 'one pour');
  assert.ok(through[0] < same, `the pour ended at page ${through[0]}, before page ${same}`);
  assert.deepEqual(await k.overflowing(), []);
  await k.load(await k.committed());
  assert.deepEqual(live, await everyPage(), 'the pages a fresh layout of the same text makes');
  assert.deepEqual(await k.errors(), []);
});

// Backspace removes a line from the page in view; the first page below it gives up its first line and can
// take none from the page after (a new page starts there). Only that line moves: the page below is not
// laid out again whole, as pouring the pages past the view from there would.
test('an edit the first page below the view absorbs moves only the lines it must there', async () => {
  const { Key } = k;
  // One-line paragraphs: none is cut, so a page ends with a whole block.
  const lines = (from, n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="f${from + i}">F${from + i} ${prose(from + i, 6)}</p>`).join('');
  const plain = lines(0, 60) + '<p data-doc-block-id="empty"><br></p>' + lines(60, 150);
  await k.load(plain);
  const ids = (i) => `Array.from(document.querySelectorAll('#pageStack .page-content')[${i}].children).filter((x) => x.hasAttribute('data-doc-block-id')).map((x) => x.getAttribute('data-doc-block-id'))`;
  const e = await k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).findIndex((p) => p.querySelector('[data-doc-block-id="empty"]'))`);
  const lastBelow = (await k.js(`return ${ids(e + 1)}`)).pop();
  const doc = plain.replace(new RegExp(`(<p data-doc-block-id="${lastBelow}">[^<]*</p>)`), '$1<p data-doc-block-id="fresh" data-page-break-before="1">A new page.</p>');
  await k.load(doc);
  assert.equal((await k.js(`return ${ids(e + 2)}`))[0], 'fresh', 'the page after the one below the view starts anew');
  const below = await k.js(`const pages = document.querySelectorAll('#pageStack > .doc-page'); pages[${e}].scrollIntoView({ block: 'start' });
    return pages[${e + 1}].getBoundingClientRect().top > innerHeight;`);
  assert.ok(below, 'the page after the edited one lies below the view');
  const was = await k.js(`return ${ids(e + 1)}`);
  // Every block taken off the page below the view.
  await k.js(`window.__offBelow = []; new MutationObserver((records) => { for (const r of records) for (const n of r.removedNodes) if (n.nodeType === 1) __offBelow.push(n.getAttribute('data-doc-block-id')); })
    .observe(document.querySelectorAll('#pageStack .page-content')[${e + 1}], { childList: true });`);
  await k.caret('empty', 0);
  await clearRelayouts();
  await k.type(Key.BACK_SPACE);
  await k.waitFor(async () => !(await k.blocks()).some(([b]) => b === 'empty'), { timeout: 20000 });
  await settled();
  assert.deepEqual(await k.js(`return ${ids(e + 1)}`), was.slice(1), 'the page below gave up its first line');
  // The line pulled, and the next one tried on the page above and put back; the rest stayed put.
  assert.ok(was.length > 4, `${was.length} blocks on the page below`);
  assert.deepEqual((await k.js('return window.__offBelow')).filter((b) => b !== was[1]), [was[0]], 'no other block left the page below and came back');
  assert.equal(await relayouts(), 0);
  const live = await k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => ${'Array.from(p.querySelector(".page-content").children).map((b) => b.getAttribute("data-doc-block-id")).join(" ")'})`);
  await k.load(await k.committed());
  assert.deepEqual(await k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => ${'Array.from(p.querySelector(".page-content").children).map((b) => b.getAttribute("data-doc-block-id")).join(" ")'})`), live, 'the pages a whole layout makes');
  assert.deepEqual(await k.errors(), []);
});

// Two pages below the view overflow, the far one first: its pour waits for the next frame when the nearer
// one asks for its own. Both settle, the nearer from its own start, and no line is lost or left hanging.
test('a page below the view that asks for a pour before the start of a waiting one settles too', async () => {
  const lines = Array.from({ length: 400 }, (_, i) => `<p data-doc-block-id="g${i}">G${i} ${prose(i, 6)}</p>`).join('');
  await k.load(lines);
  const asked = await k.js(`const e = ${ED}; const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
    pages[0].scrollIntoView({ block: 'start' });
    for (const p of pages.slice(0, 8)) if (e.runtime.isVirtualized(p)) e.runtime.ensurePageHydrated(p);
    const contents = pages.map((p) => p.querySelector('.page-content'));
    // Four more lines at the head of a page.
    const grow = (i) => { const b = e.liveFlowBlocks(contents[i])[0]; b.append(' ' + b.textContent.repeat(4)); return [b.getAttribute('data-doc-block-id'), b.textContent]; };
    const grown = [grow(6)];
    e.balanceLiveOverflowForward(contents[6]);
    const farWaits = !!e.state.pour && e.state.pour.from === contents[6] && !!e.state.pourFrame;
    grown.push(grow(2));
    e.balanceLiveOverflowForward(contents[2]);
    return { pages: pages.length, farWaits, below: pages[1].getBoundingClientRect().top > innerHeight, grown };`);
  assert.ok(asked.below && asked.farWaits, 'the far page waits to be poured while the nearer one asks');
  await k.waitFor(async () => !(await balancing()), { timeout: 20000 });
  await k.settle(300);
  assert.deepEqual(await k.overflowing(), [], 'no page overflows');
  const text = new Map(Array.from({ length: 400 }, (_, i) => [`g${i}`, `G${i} ${prose(i, 6)}`]));
  for (const [id, t] of asked.grown) text.set(id, t);
  assert.deepEqual((await k.blocks()).map(([id, t]) => [id, nb(t)]), [...text].map(([id, t]) => [id, nb(t)]), 'every line is on the pages once, in order');
  assert.deepEqual(await k.errors(), []);
});

// Over the long-document threshold: parts of a heading kept with the next, a paragraph of one to six
// lines, five paragraphs of a page's width and now and then a short list. Body lines are whole pixels,
// so a page foot leaves less than a line free; the short paragraphs' varied lengths let some page end
// with a heading and a whole paragraph.
function headedParts() {
  const out = [];
  for (let p = 0; p < 56; p += 1) {
    out.push(`<h2 data-doc-block-id="h${p}" data-keep-with-next="1">Part ${p + 1}</h2>`);
    for (let i = 0; i < 6; i += 1) out.push(`<p data-doc-block-id="q${p}-${i}">${prose(p * 10 + i, i === 0 ? 12 + (p * 23) % 60 : 70)}.</p>`);
    if (p % 3 === 1) out.push(`<ul data-doc-block-id="l${p}"><li>${prose(p, 8)}</li><li>${prose(p + 1, 9)}</li></ul>`);
  }
  return out.join('');
}
// The first page from index `from` on that starts with a whole paragraph after a page ending with a heading
// and a whole paragraph: that paragraph's id.
const pageAfterHeadedParagraph = (from) => k.js(`const pages = Array.from(document.querySelectorAll('#pageStack .page-content'));
  const kids = (c) => Array.from(c.children).filter((b) => b.hasAttribute('data-doc-block-id'));
  for (let i = Math.max(2, arguments[0]); i < pages.length; i += 1) {
    const before = kids(pages[i - 1]); const first = kids(pages[i])[0]; const n = before.length;
    if (n < 3 || !first || first.hasAttribute('data-talvo-flow-continuation-start') || first.tagName !== 'P') continue;
    if (before[n - 2].getAttribute('data-keep-with-next') === '1' && !before[n - 1].hasAttribute('data-talvo-flow-continuation-end')) return first.getAttribute('data-doc-block-id');
  }
  return null;`, from);

// Backspace at the start of a page joins its first paragraph to the one ending the page before, which then
// no longer fits there and goes on with its heading; Enter at the same place splits it again, and the page
// before takes the heading and its paragraph back, as a whole layout places them.
test('Backspace then Enter at the start of a page after a heading and its paragraph settle on the whole layout\'s pages', async () => {
  const { Key } = k;
  await k.load(headedParts());
  const layout = () => k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  const at = await pageAfterHeadedParagraph(2);
  assert.ok(at, 'a page starting after a heading and its paragraph');
  const before = await k.blocks();
  // In view, as the student edits it.
  await k.js(`document.querySelector('[data-doc-block-id="${at}"]').closest('.doc-page').scrollIntoView({ block: 'center' })`);
  await k.caret(at, 0);
  await k.type(Key.BACK_SPACE);
  await k.waitFor(async () => (await k.blocks()).length === before.length - 1, { timeout: 20000 });
  await settled();
  await clearRelayouts();
  await k.type(Key.ENTER);
  await k.waitFor(async () => (await k.blocks()).length === before.length, { timeout: 20000 });
  await settled();
  assert.equal(await relayouts(), 0, 'settled without a whole-document relayout');
  const text = (await k.blocks()).map(([, t]) => nb(t));
  assert.deepEqual(text, before.map(([, t]) => nb(t)), 'every word kept, split where it was joined');
  const live = await layout();
  await k.load(await k.committed());
  assert.deepEqual(live, await layout(), 'the pages a whole layout of the same text makes');
  assert.deepEqual(await k.errors(), []);
});

// The caret set by a click, then the view turned away with the mouse wheel: Backspace at the start of the
// page joins the paragraphs there and shows the caret, and the next keys go on at the caret: Enter splits
// where it joined and a letter starts the new paragraph.
test('Backspace, Enter and a letter at a page start scrolled out of view go on at the caret', async () => {
  const { Key, driver } = k;
  const X_WINDOW = path.join(REPO, 'tests/e2e/support/x_window.py');
  const where = (id) => k.js(`const b = document.querySelector('#pageStack [data-doc-block-id="' + arguments[0] + '"]');
    const p = b.closest('.doc-page').getBoundingClientRect(); const v = document.getElementById('documentScroll').getBoundingClientRect();
    return p.top >= v.bottom ? 'below' : p.bottom <= v.top ? 'above' : 'in view';`, id);
  const onCaretPage = () => k.js(`const s = getSelection(); const a = document.activeElement;
    return !!s.rangeCount && a.classList.contains('page-content') && a.contains(s.anchorNode);`);
  // [wheel direction, where the caret's page is then]
  for (const [turn, side] of [['up', 'below'], ['down', 'above']]) {
    await k.load(headedParts());
    const at = await pageAfterHeadedParagraph(10);
    assert.ok(at, 'a page starting after a heading and its paragraph');
    const before = await k.blocks();
    const index = before.findIndex(([id]) => id === at);
    const joinedTo = before[index - 1];
    await k.js(`document.querySelector('[data-doc-block-id="${at}"]').scrollIntoView({ block: 'center' })`);
    const r = await k.js(`${RECT_SCALE_JS} const b = document.querySelector('#pageStack [data-doc-block-id="${at}"]').getBoundingClientRect();
      return { x: (b.left + 3) * __scale, y: (b.top + 5) * __scale };`);
    await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
    await k.type(Key.HOME);
    assert.deepEqual(await caretAt(), [at, 0, true], `${turn}: the click put the caret at the page start`);
    execFileSync('python3', [X_WINDOW, 'wheel', ' — Talvo Voduz', turn, '30'], { env: process.env, stdio: 'pipe' });
    await k.waitFor(async () => (await where(at)) === side, { timeout: 5000 });
    await k.type(Key.BACK_SPACE);
    await k.waitFor(async () => (await k.blocks()).length === before.length - 1, { timeout: 20000 });
    await settled();
    assert.deepEqual(await caretAt(), [joinedTo[0], joinedTo[1].length, true], `${turn}: the caret at the join`);
    assert.ok(await onCaretPage(), `${turn}: typing goes on the page of the caret`);
    assert.notEqual(await where(joinedTo[0]), side, `${turn}: the view went to the caret`);
    await k.type(Key.ENTER, 'x');
    await k.waitFor(async () => (await k.blocks()).length === before.length, { timeout: 20000 });
    await settled();
    const now = await k.blocks();
    assert.deepEqual(now.map(([, t]) => nb(t)), before.map(([id, t]) => nb(id === at ? 'x' + t : t)), `${turn}: split where it joined, the letter at the caret`);
    assert.equal(now[index - 1][0], joinedTo[0]);
    assert.deepEqual(await caretAt(), [now[index][0], 1, true], `${turn}: the caret after the letter`);
    assert.ok(await onCaretPage(), turn);
  }
  assert.deepEqual(await k.errors(), []);
});

// Backspace joins the paragraph opening a page to the last one on the page before, and lines move back
// over the seam; Enter splits them again. The caret's line sits mid-view, as a student edits it: while the
// pages settle, the view stays exactly where it was in every frame, and the caret stays in it.
test('Backspace and Enter at a page seam leave the view where it was in every frame while the pages settle', async () => {
  const { Key } = k;
  // Whole lines fill a page to its foot, so most pages open inside a paragraph; these parts have pages
  // opening with a whole one.
  await k.load(headedParts());
  // A page from the tenth on opening with a whole paragraph after a page ending with a whole one.
  const at = await k.js(`const pages = Array.from(document.querySelectorAll('#pageStack .page-content'));
    const kids = (c) => Array.from(c.children).filter((b) => b.hasAttribute('data-doc-block-id'));
    for (let i = 10; i < pages.length; i += 1) {
      const last = kids(pages[i - 1]).pop(); const first = kids(pages[i])[0];
      if (!last || !first || last.tagName !== 'P' || first.tagName !== 'P') continue;
      if (!last.hasAttribute('data-talvo-flow-continuation-end') && !first.hasAttribute('data-talvo-flow-continuation-start')) return first.getAttribute('data-doc-block-id');
    }
    return null;`);
  assert.ok(at, 'a page opening with a whole paragraph after a whole one');
  const before = await k.blocks();
  const joinedTo = before[before.findIndex(([id]) => id === at) - 1];
  // The caret's line mid-view.
  await k.js(`document.querySelector('#pageStack [data-doc-block-id="${at}"]').scrollIntoView({ block: 'center' })`);
  await k.caret(at, 0);
  await k.js(`${RECT_SCALE_JS} const sc = document.getElementById('documentScroll'); const v = sc.getBoundingClientRect();
    sc.scrollTop += Math.round(getSelection().getRangeAt(0).getBoundingClientRect().top * __scale - (v.top + v.height / 2));`);
  await settled();
  // Every position the view takes on screen (each scroll and each frame) until stopped, the page at the
  // view's top and where it stands, and whether the caret is inside the view.
  const watch = () => k.js(`const sc = document.getElementById('documentScroll'); const seen = [sc.scrollTop]; window.__seamView = seen;
    const on = () => seen.push(sc.scrollTop); sc.addEventListener('scroll', on);
    const frame = () => { if (window.__seamView !== seen) { sc.removeEventListener('scroll', on); return; } seen.push(sc.scrollTop); requestAnimationFrame(frame); };
    requestAnimationFrame(frame);`);
  const seen = () => k.js('const s = window.__seamView; window.__seamView = null; return s;');
  const view = () => k.js(`${RECT_SCALE_JS} const sc = document.getElementById('documentScroll'); const v = sc.getBoundingClientRect();
    const page = Array.from(document.querySelectorAll('#pageStack > .doc-page')).find((p) => p.getBoundingClientRect().bottom * __scale > v.top);
    const r = getSelection().getRangeAt(0).getBoundingClientRect();
    return { top: sc.scrollTop, page: page.getAttribute('data-page-number') || Array.from(page.parentNode.children).indexOf(page),
      pageTop: Math.round(page.getBoundingClientRect().top * __scale - v.top), caretShown: r.top * __scale >= v.top && r.bottom * __scale <= v.bottom };`);
  const index = before.findIndex(([id]) => id === at);
  // [key, blocks after it settled, the caret then]
  const cases = [
    [Key.BACK_SPACE, before.length - 1, async () => [joinedTo[0], joinedTo[1].length, true]],
    [Key.ENTER, before.length, async () => [(await k.blocks())[index][0], 0, true]]
  ];
  for (const [key, count, caret] of cases) {
    const was = await view();
    assert.ok(was.caretShown, 'the caret is in view before the key');
    await watch();
    await k.type(key);
    await k.waitFor(async () => (await k.blocks()).length === count, { timeout: 20000 });
    await settled();
    const tops = await seen();
    const name = key === Key.ENTER ? 'Enter' : 'Backspace';
    assert.ok(tops.every((t) => Math.abs(t - was.top) <= 1), `${name}: the view never moved (${was.top} → ${[...new Set(tops)].join(', ')})`);
    const now = await view();
    assert.equal(now.page, was.page, `${name}: the same page at the view's top`);
    assert.ok(Math.abs(now.pageTop - was.pageTop) <= 1, `${name}: that page where it was (${was.pageTop} → ${now.pageTop})`);
    assert.ok(now.caretShown, `${name}: the caret in view`);
    assert.deepEqual(await caretAt(), await caret(), `${name}: the caret where the key left it`);
    assert.deepEqual(await k.overflowing(), [], `${name}: no page overflows`);
  }
  assert.deepEqual((await k.blocks()).map(([, t]) => nb(t)), before.map(([, t]) => nb(t)), 'split where it was joined');
  assert.deepEqual(await k.errors(), []);
});

test('far stored pages are not watched while typing; the wheel and Ctrl+End show the pages they reach with their text, and a word typed there is kept', async () => {
  const { Key, driver } = k;
  const X_WINDOW = path.join(REPO, 'tests/e2e/support/x_window.py');
  await k.load(Array.from({ length: 480 }, (_, i) => `<p data-doc-block-id="m${i}">M${i} ${prose(i, 70)}</p>`).join(''));
  await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtualized-page]").length > 20'), { timeout: 60000 });
  await settled();
  const pages = await pageCount();
  assert.ok(pages >= 60, String(pages));
  const watched = () => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtual-observer-bound]").length');
  // The first words of each page in the view, or '' for a page still held as stored text or not yet shown.
  const inView = () => k.js(`const v = document.getElementById('documentScroll').getBoundingClientRect();
    return Array.from(document.querySelectorAll('#pageStack > .doc-page')).filter((p) => { const r = p.getBoundingClientRect(); return r.bottom > v.top && r.top < v.bottom; })
      .map((p) => (p.hasAttribute('data-virtualized-page') || p.hasAttribute('data-layout-deferred') ? '' : p.querySelector('.page-content').textContent.slice(0, 3)));`);
  const allShown = async () => { const list = await inView(); return list.length > 0 && list.every(Boolean); };
  await k.js(`document.getElementById('documentScroll').scrollTop = 0;`);
  await k.waitFor(allShown, { timeout: 10000 });
  const r = await k.js(`${RECT_SCALE_JS} const b = document.querySelector('#pageStack [data-doc-block-id="m0"]').getBoundingClientRect();
    return { x: (b.left + 20) * __scale, y: (b.top + 5) * __scale };`);
  const first = nb((await k.blocks())[0][1]);
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
  await k.type('a');
  await k.waitText('m0', (t) => t.length === first.length + 1);
  assert.ok(await watched() <= 16, `pages watched while typing on page 1: ${await watched()} of ${pages}`);
  execFileSync('python3', [X_WINDOW, 'wheel', ' — Talvo Voduz', 'down', '80'], { env: process.env, stdio: 'pipe' });
  await k.waitFor(async () => (await k.js('return document.getElementById("documentScroll").scrollTop')) > 3000, { timeout: 10000 });
  await k.waitFor(allShown, { timeout: 10000 });
  await k.chord([Key.CONTROL], Key.END);
  await k.waitFor(async () => (await k.js(`const last = document.querySelector('#pageStack > .doc-page:last-child');
    const v = document.getElementById('documentScroll').getBoundingClientRect(); return last.getBoundingClientRect().top < v.bottom;`)), { timeout: 10000 });
  await k.waitFor(allShown, { timeout: 10000 });
  await k.type(' kept');
  await k.waitText('m479', (t) => t.endsWith(' kept'));
  await settled();
  assert.ok(await watched() <= 16, `pages watched while typing on the last page: ${await watched()} of ${pages}`);
  const body = await k.committed();
  assert.ok(body.includes('M479 ') && body.includes(' kept</p>'), 'the typed word is in the committed body');
  // Far pages hold their text as stored markup: the committed body has every paragraph.
  const blocks = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children)
    .map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]);`, body);
  assert.deepEqual(blocks.map(([id]) => id), Array.from({ length: 480 }, (_, i) => `m${i}`));
  const head = nb(blocks[0][1]);
  assert.ok(Array.from(head, (c, i) => c === 'a' && head.slice(0, i) + head.slice(i + 1) === first).some(Boolean), 'one letter typed on the first page');
  assert.ok(nb(blocks[479][1]).endsWith(' kept'));
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

// A burst typed near the top pushes a line onto every page below: the pages that pour drains far from the
// view must go back to their stored text once it is done, or every later key pays for them.
test('after a typing burst near the top, the pages far below that balancing poured again are stored text again, and the body keeps every word', async () => {
  await k.load(Array.from({ length: 480 }, (_, i) => `<p data-doc-block-id="f${i}">F${i} ${prose(i, 70)}</p>`).join(''));
  await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtualized-page]").length > 20'), { timeout: 60000 });
  await settled();
  const pages = await pageCount();
  await k.js(`document.getElementById('documentScroll').scrollTop = 0;`);
  const r = await k.js(`${RECT_SCALE_JS} const b = document.querySelector('#pageStack [data-doc-block-id="f1"]').getBoundingClientRect();
    return { x: (b.left + 20) * __scale, y: (b.top + 5) * __scale };`);
  const was = nb((await k.blocks())[1][1]);
  await k.driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x), y: Math.round(r.y) }).click().perform();
  const burst = 'sample words typed in one go ';
  await k.type(burst.repeat(3));
  await k.waitText('f1', (t) => t.length === was.length + burst.length * 3);
  await settled();
  // Pages holding their text live, other than the few near the view.
  const filled = () => k.js(`const v = document.getElementById('documentScroll').getBoundingClientRect();
    return Array.from(document.querySelectorAll('#pageStack > .doc-page')).filter((p) => { const b = p.getBoundingClientRect();
      return !p.hasAttribute('data-virtualized-page') && (b.top > v.bottom + 9000 || b.bottom < v.top - 9000); }).length;`);
  await k.waitFor(async () => (await filled()) === 0, { timeout: 10000 }).catch(() => {});
  assert.equal(await filled(), 0, `far pages left filled after the burst (of ${pages})`);
  const blocks = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children)
    .map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]);`, await k.committed());
  assert.deepEqual(blocks.map(([id]) => id), Array.from({ length: 480 }, (_, i) => `f${i}`));
  assert.equal(nb(blocks[1][1]).replace(burst.repeat(3), ''), was);
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

// Enter at a seam near the top pushes a line onto every page below, and the words typed next push more:
// the pages far below are poured again from their stored text and written back to it, never filled (a
// page filled and held again costs a pour most of its time). Settled, the pages are the ones a fresh
// layout of the same text makes, and the body holds every word.
test('Enter at a page seam near the top of a long document, then typing: the far pages are poured as stored text, never filled, and settle as a fresh layout', async () => {
  await k.load(Array.from({ length: 480 }, (_, i) => `<p data-doc-block-id="f${i}">F${i} ${prose(i, 70)}</p>`).join(''));
  await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack > .doc-page[data-virtualized-page]").length > 20'), { timeout: 60000 });
  await settled();
  // Every page's blocks, stored pages read from their stored text.
  const layout = () => k.js(`const rt = ${ED}.runtime; return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) => {
    const t = document.createElement('template'); t.innerHTML = rt.peekContentHtml(p);
    return Array.from(t.content.children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '); })`);
  const before = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]);`, await k.committed());
  const id = await k.js(`document.getElementById('documentScroll').scrollTop = 0;
    const c = document.querySelectorAll('#pageStack .page-content')[1];
    return Array.from(c.children).find((x) => x.hasAttribute('data-doc-block-id') && x.getAttribute('data-talvo-flow-continuation-start') !== '1').getAttribute('data-doc-block-id');`);
  await k.caret(id, 0);
  // Pages filled while the edit settles, with how far below the view each was then. The document's last
  // page, which ends the text, is placed live, and so may a page whose end the arithmetic leaves in doubt
  // (a line right at its foot).
  await k.js(`window.__filled = []; const v = document.getElementById('documentScroll');
    window.__fillWatch = new MutationObserver((records) => { for (const r of records) {
      if (r.oldValue === null || r.target.hasAttribute('data-virtualized-page')) continue;
      let later = r.target.nextElementSibling;
      while (later && !later.matches('.doc-page')) later = later.nextElementSibling;
      if (later) window.__filled.push(r.target.getBoundingClientRect().top - v.getBoundingClientRect().bottom); } });
    window.__fillWatch.observe(document.getElementById('pageStack'), { subtree: true, attributes: true, attributeOldValue: true, attributeFilter: ['data-virtualized-page'] });
    performance.clearMarks('talvo-pour-far');`);
  const words = 'words typed after the seam ';
  await k.type(k.Key.ENTER);
  await k.type(words.repeat(2));
  // Enter at a paragraph's start leaves it empty under its own id; its text goes on in a new paragraph.
  await k.waitFor(() => k.js(`const n = document.querySelector('#pageStack [data-doc-block-id="${id}"]').nextElementSibling;
    return !!n && n.textContent.replace(/\u00a0/g, ' ').startsWith(arguments[0]);`, words.repeat(2)));
  await settled();
  const far = await k.js('window.__fillWatch.disconnect(); return window.__filled.filter((d) => d > 9000);');
  const stored = await k.js('return performance.getEntriesByName("talvo-pour-far").reduce((n, m) => n + (m.detail.stored || 0), 0)');
  assert.ok(far.length <= 2, `pages far below the view filled: ${far.length} (${stored} written as stored text)`);
  assert.ok(stored > 40, `far pages written as stored text (${stored})`);
  assert.deepEqual(await k.overflowing(), []);
  const live = await layout();
  const body = await k.committed();
  const after = await k.js(`return Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]);`, body);
  const at = before.findIndex(([b]) => b === id);
  assert.equal(after.length, before.length + 1, 'Enter added one paragraph');
  assert.deepEqual(after.slice(0, at), before.slice(0, at));
  assert.deepEqual([after[at][0], nb(after[at][1]).trim()], [id, ''], 'the paragraph at the seam left empty');
  assert.equal(nb(after[at + 1][1]), nb(words.repeat(2) + before[at][1]), 'its text after the typed words');
  assert.deepEqual(after.slice(at + 2), before.slice(at + 1));
  await k.load(body);
  assert.deepEqual(live, await layout(), 'the pages a fresh layout of the same text makes');
  assert.deepEqual(await k.errors(), []);
});

// Last: the print window it opens could be taken for the editor's by the test above that finds the window by its title.
// Print clones the pages as they stand: asked while the pages below an edit still settle, it must wait for them.
test('a print asked right after Backspace at a page start, while the pages below still settle, prints the settled pages', async () => {
  const { Key, driver } = k;
  await k.load(manyBlocks());
  const id = await k.js(`const c = document.querySelectorAll('#pageStack .page-content')[1];
    return Array.from(c.children).find((x) => x.hasAttribute('data-doc-block-id') && x.getAttribute('data-talvo-flow-continuation-start') !== '1').getAttribute('data-doc-block-id');`);
  await k.caret(id, 0);
  const known = fs.readdirSync(printDir);
  await driver.actions({ async: true }).sendKeys(Key.BACK_SPACE).keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
  const file = await printedPdf(driver, printDir, known);
  await settled();
  assert.equal(await k.js(`return !document.querySelector('#pageStack [data-doc-block-id="${id}"]')`), true, 'Backspace joined the paragraphs');
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  assert.equal(Number(/^Pages:\s+(\d+)/m.exec(info)[1]), await pageCount(), 'printed pages against the settled pages');
  assert.deepEqual(await k.errors(), []);
});
