// Typing as a student does, in the real application with real keys: formatting at the caret, Tab in
// paragraphs and tables, Select All, page seams (the space at a cut, selections and caret moves across
// pages, joins), the caret kept in view, undo steps by sentence with the caret put back, and tables
// (caret into the new table, Backspace after it, clicking a cell). Each case checks text, formatting and caret.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditorApp, ED, RECT_SCALE_JS, filler, textOf, words } from './support/typing-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });

const nb = (s) => String(s).replace(/\u00a0/g, ' ');
// The text of a block as runs of one formatting: [text, bold, italic].
const runs = (blockId) => k.js(`const out = [];
  for (const b of document.querySelectorAll('[data-doc-block-id="${blockId}"]')) {
    const w = document.createTreeWalker(b, 4);
    while (w.nextNode()) {
      const t = w.currentNode.nodeValue.replace(/\\u200b/g, '').replace(/\\u00a0/g, ' ');
      if (!t) continue;
      const cs = getComputedStyle(w.currentNode.parentElement);
      const bold = Number(cs.fontWeight) >= 600; const italic = cs.fontStyle === 'italic';
      const last = out[out.length - 1];
      if (last && last[1] === bold && last[2] === italic) last[0] += t; else out.push([t, bold, italic]);
    }
  }
  return out;`);
const caretAt = async () => { const b = await k.bookmark(); return b ? [b.focus.blockId, b.focus.offset, b.collapsed] : null; };
const focusInPage = () => k.js('return !!(document.activeElement && document.activeElement.closest(".page-content"))');
const undoCount = () => k.js(`${ED}.flushPendingHistory(); return ${ED}.history.index`);

test('bold or italic at a caret, then typing, formats exactly the typed word (keys and the ribbon button)', async () => {
  const { Key } = k;
  const cases = [
    { name: 'Ctrl+B', toggle: () => k.chord([Key.CONTROL], 'b'), want: [['Summary: ', false, false], ['important', true, false], [' end.', false, false]] },
    { name: 'Ctrl+I', toggle: () => k.chord([Key.CONTROL], 'i'), want: [['Summary: ', false, false], ['important', false, true], [' end.', false, false]] },
    { name: 'Bold button', toggle: () => k.driver.findElement({ css: '[data-command="bold"]' }).click(), want: [['Summary: ', false, false], ['important', true, false], [' end.', false, false]] }
  ];
  for (const c of cases) {
    await k.load('<p data-doc-block-id="b1"><br></p>');
    await k.caret('b1', 0);
    // Keys reach the page after the action returns; a button click takes another road and could
    // overtake them, so each part is in the page before the next toggle.
    await k.type('Summary: ');
    await k.waitText('b1', (t) => nb(t).endsWith('Summary: '));
    await c.toggle();
    await k.type('important');
    await k.waitText('b1', (t) => nb(t).endsWith('important'));
    await c.toggle();
    await k.type(' end.');
    await k.waitText('b1', (t) => nb(t).endsWith('end.'));
    await k.settle(300);
    assert.equal(nb((await k.blocks())[0][1]), 'Summary: important end.', c.name);
    assert.deepEqual(await runs('b1'), c.want, c.name);
    assert.deepEqual(await caretAt(), ['b1', 23, true], c.name);
    const html = await k.committed();
    assert.ok(!html.includes('\u200b') && !html.includes('data-talvo-typing'), html);
  }
  assert.deepEqual(await k.errors(), []);
});

test('Tab inserts a tab in a paragraph and a list item, keeps the keys in the page; Shift+Tab outdents', async () => {
  const { Key } = k;
  for (const [html, id] of [['<p data-doc-block-id="t1">one</p>', 't1'], ['<ul data-doc-block-id="l1"><li>one</li></ul>', 'l1']]) {
    await k.load(html);
    await k.caret(id, 3);
    await k.type(Key.TAB, 'two');
    await k.waitText(id, (t) => t.endsWith('two'));
    await k.settle(300);
    assert.equal(await focusInPage(), true);
    assert.equal((await k.blocks())[0][1], 'one\ttwo');
    assert.deepEqual(await caretAt(), [id, 7, true]);
    const saved = await k.committed();
    assert.match(saved, /one<span class="doc-tab" contenteditable="false" aria-label="Tab stop">\t<\/span>(<span>)?two/);
    assert.ok(!saved.includes('\u200b'), saved);
    // The tab has a real width (the next default stop), not a collapsed character.
    assert.ok(await k.js('return document.querySelector(".doc-tab").getBoundingClientRect().width > 4'));
  }
  await k.load('<p data-doc-block-id="m1" style="margin-left: 12.7mm;">indented</p>');
  await k.caret('m1', 2);
  await k.chord([Key.SHIFT], Key.TAB);
  await k.settle(200);
  assert.match(await k.committed(), /<p data-doc-block-id="m1" style="margin-left: 6.35mm;">indented<\/p>/);
  assert.equal(await focusInPage(), true);
  await k.chord([Key.SHIFT], Key.TAB);
  await k.settle(200);
  assert.equal(await k.committed(), '<p data-doc-block-id="m1">indented</p>');
});

async function insertTableFromRibbon(rows, columns) {
  await k.driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await k.driver.findElement({ id: 'insertTableButton' }).click();
  const cell = await k.waitFor(() => k.driver.findElement({ css: `.talvo-ui-table-size-picker [data-row="${rows}"][data-column="${columns}"]` }));
  await cell.click();
  await k.waitFor(() => k.js('return !!document.querySelector(".page-content table")'));
  await k.driver.findElement({ css: '.ribbon-tab[data-tab="home"]' }).click();
}
const cellTexts = () => k.js(`return Array.from(document.querySelectorAll('.page-content table tr')).map((r) => Array.from(r.cells).map((c) => c.textContent))`);
const caretCell = () => k.js(`const s = getSelection(); const n = s.focusNode; const el = n && (n.nodeType === 1 ? n : n.parentElement);
  const c = el && el.closest('td,th'); return c ? [c.parentElement.rowIndex, c.cellIndex, s.toString()] : null;`);

test('tables: Insert > Table puts the caret in the first cell, Tab walks the cells and adds a row, Shift+Tab goes back', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="p1">Before</p><p data-doc-block-id="p2">After</p>');
  await k.caret('p1', 6);
  await insertTableFromRibbon(2, 2);
  await k.waitFor(async () => JSON.stringify(await caretCell()) === JSON.stringify([0, 0, '']));
  await k.type('a1', Key.TAB, 'b1', Key.TAB, 'a2', Key.TAB, 'b2', Key.TAB, 'a3');
  await k.waitFor(async () => (await cellTexts()).flat().includes('a3'));
  assert.deepEqual(await cellTexts(), [['a1', 'b1'], ['a2', 'b2'], ['a3', '']]);
  assert.equal(await focusInPage(), true);
  await k.chord([Key.SHIFT], Key.TAB);
  assert.deepEqual(await caretCell(), [1, 1, 'b2']);
  await k.type('B2');
  await k.waitFor(async () => (await cellTexts())[1][1] === 'B2');
  const saved = await k.committed();
  // The paragraph after the table is the one that was there: no stray empty paragraph.
  assert.match(saved, /^<p data-doc-block-id="p1">Before<\/p><table [^>]*>.*<\/table><p data-doc-block-id="p2">After<\/p>$/);
  assert.equal((saved.match(/<p\b/g) || []).length, 2);
  // At the end of the document a new table is followed by one blank paragraph with its line break.
  await k.load('<p data-doc-block-id="q1">Only</p>');
  await k.caret('q1', 4);
  await insertTableFromRibbon(1, 2);
  await k.waitFor(async () => JSON.stringify(await caretCell()) === JSON.stringify([0, 0, '']));
  assert.match(await k.committed(), /^<p data-doc-block-id="q1">Only<\/p><table [^>]*>.*<\/table><p data-doc-block-id="[^"]+"><br><\/p>$/);
});

test('tables: Backspace after a table goes into its last cell without merging; a click puts the caret in that cell', async () => {
  const { Key } = k;
  const table = '<table data-doc-object-id="tb1" data-doc-block-id="tb1"><tbody><tr><td data-doc-cell-id="c1">one</td><td data-doc-cell-id="c2">two</td></tr>'
    + '<tr><td data-doc-cell-id="c3">three</td><td data-doc-cell-id="c4">four</td></tr></tbody></table>';
  await k.load(`<p data-doc-block-id="p0">Top</p>${table}<p data-doc-block-id="p1">After text</p>`);
  await k.caret('p1', 0);
  await k.type(Key.BACK_SPACE);
  await k.settle(200);
  assert.deepEqual(await cellTexts(), [['one', 'two'], ['three', 'four']]);
  assert.deepEqual(await caretCell(), [1, 1, '']);
  assert.equal(await k.js('const s = getSelection(); return s.focusOffset === s.focusNode.length'), true);
  let saved = await k.committed();
  assert.match(saved, /<p data-doc-block-id="p1">After text<\/p>$/);
  assert.ok(!/<td[^>]*>four<span/.test(saved), saved);
  // An empty paragraph between the table and more text is removed by Backspace.
  await k.load(`${table}<p data-doc-block-id="e1"><br></p><p data-doc-block-id="p2">More</p>`);
  await k.caret('e1', 0);
  await k.type(Key.BACK_SPACE);
  await k.settle(200);
  saved = await k.committed();
  assert.ok(!saved.includes('data-doc-block-id="e1"'), saved);
  assert.match(saved, /<\/table><p data-doc-block-id="p2">More<\/p>$/);
  // A click lands in the cell under the pointer, every time.
  for (const [r, c] of [[0, 1], [1, 0], [1, 1], [0, 0]]) {
    const [x, y] = await k.js(`${RECT_SCALE_JS} const cell = document.querySelectorAll('.page-content table tr')[${r}].cells[${c}]; const b = cell.getBoundingClientRect();
      return [Math.round((b.left + b.width / 2) * __scale), Math.round((b.top + b.height / 2) * __scale)];`);
    await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
    await k.settle(80);
    const at = await caretCell();
    assert.deepEqual(at && at.slice(0, 2), [r, c]);
  }
});

test('Ctrl+A on a document of several pages, then typing or Delete, replaces everything in one undo step', async () => {
  const { Key } = k;
  const body = filler(110);
  await k.load(body);
  assert.ok((await k.pages()).length >= 3);
  const original = await k.committed();
  await k.caret('f20', 2);
  await k.chord([Key.CONTROL], 'a');
  await k.type('Z');
  await k.waitFor(async () => (await k.blocks()).length === 1);
  await k.settle(200);
  assert.deepEqual(await k.blocks(), [['f0', 'Z']]);
  assert.deepEqual(await caretAt(), ['f0', 1, true]);
  assert.equal(await undoCount(), 1);
  await k.chord([Key.CONTROL], 'z');
  assert.equal(await k.committed(), original);
  await k.caret('f50', 1);
  await k.chord([Key.CONTROL], 'a');
  await k.type(Key.DELETE);
  await k.settle(200);
  assert.equal(await k.committed(), '<p data-doc-block-id="f0"><br></p>');
  // The emptied pages go away.
  await k.waitFor(async () => (await k.pages()).length === 1, { timeout: 5000 });
  assert.deepEqual(await caretAt(), ['f0', 0, true]);
});

test('Backspace in an emptied document keeps its only paragraph with its id; the undo history holds that page', async () => {
  const { Key } = k;
  const held = () => k.js(`const e = ${ED}; e.flushPendingHistory(); const s = e.history.state(e.history.index);
    return [e.serializeHtml(), s && s.html];`);
  // [case, body, caret block, keys sent at once, the body left]
  const cases = [
    ['Ctrl+A on several pages, then Backspace, Backspace and Delete', filler(40), 'f3', [[[Key.CONTROL], 'a'], [[], Key.BACK_SPACE], [[], Key.BACK_SPACE], [[], Key.DELETE]],
      '<p data-doc-block-id="f0"><br></p>'],
    ['Backspace, Ctrl+Backspace and Shift+Backspace in an empty heading', '<h1 data-doc-block-id="h"><br></h1>', 'h', [[[], Key.BACK_SPACE], [[Key.CONTROL], Key.BACK_SPACE], [[Key.SHIFT], Key.BACK_SPACE]],
      '<h1 data-doc-block-id="h"><br></h1>']
  ];
  for (const [name, body, at, keys, left] of cases) {
    await k.load(body);
    const original = await k.committed();
    await k.caret(at, 0);
    let a = k.driver.actions({ async: true });
    for (const [mods, key] of keys) {
      for (const m of mods) a = a.keyDown(m);
      a = a.sendKeys(key);
      for (const m of mods.slice().reverse()) a = a.keyUp(m);
    }
    await a.perform();
    await k.settle(600);
    assert.deepEqual(await held(), [left, left], name);
    assert.deepEqual(await caretAt(), [left.match(/id="([^"]+)"/)[1], 0, true], name);
    if (original === left) continue;
    await k.chord([Key.CONTROL], 'z');
    assert.equal(await k.committed(), original, name + ': undo');
    await k.chord([Key.CONTROL], 'y');
    assert.equal(await k.committed(), left, name + ': redo');
  }
});

test('typing at a page cut after a word keeps the space before the typed text', async () => {
  const long = words(260, 'long');
  await k.load(filler(30) + `<p data-doc-block-id="L">${long}</p>`);
  const head = (await k.pages())[0].find((b) => b[0] === 'L')[1];
  assert.ok(head.endsWith(' '), JSON.stringify(head.slice(-10)));
  await k.caret('L', head.length);
  await k.type('Y');
  await k.waitText('L', (t) => t.includes('Y'));
  await k.settle(300);
  const cut = head.trim().split(' ').pop();
  const next = 'long' + (Number(cut.slice(4)) + 1);
  const text = nb((await k.blocks()).find((b) => b[0] === 'L')[1]);
  assert.equal(text, long.replace(`${cut} ${next}`, `${cut} Y${next}`));
  assert.deepEqual(await caretAt(), ['L', head.length + 1, true]);
  assert.deepEqual(await k.overflowing(), []);
});

test('Shift+Down and Shift+End extend a selection across a page seam; typing, Enter and Delete replace it in one undo step', async () => {
  const { Key } = k;
  for (const action of ['type', 'enter', 'delete']) {
    await k.load(filler(90));
    const original = await k.committed();
    const layout = await k.pages();
    const last = layout[0].at(-1)[0];
    const next = layout[1][0][0];
    await k.caret(last, 2);
    await k.chord([Key.SHIFT], Key.ARROW_DOWN);
    let bm = await k.bookmark();
    assert.deepEqual([bm.anchor.blockId, bm.anchor.offset, bm.focus.blockId, bm.collapsed], [last, 2, next, false]);
    await k.chord([Key.SHIFT], Key.END);
    bm = await k.bookmark();
    assert.deepEqual([bm.focus.blockId, bm.focus.offset], [next, `${next} line`.length]);
    if (action === 'type') await k.type('Q');
    else if (action === 'enter') await k.type(Key.ENTER);
    else await k.type(Key.DELETE);
    await k.settle(300);
    const blocks = await k.blocks();
    const at = blocks.findIndex((b) => b[0] === last);
    const head = last + ' line';
    if (action === 'type') assert.deepEqual(blocks[at], [last, head.slice(0, 2) + 'Q']);
    else assert.deepEqual(blocks[at], [last, head.slice(0, 2)]);
    if (action === 'enter') { assert.equal(blocks[at + 1][1], ''); assert.deepEqual(await caretAt(), [blocks[at + 1][0], 0, true]); }
    assert.equal(blocks.some((b) => b[0] === next), false, action);
    assert.equal(blocks.length, 90 - 1 + (action === 'enter' ? 1 : 0), action);
    assert.equal(await undoCount(), 1, action);
    await k.chord([Key.CONTROL], 'z');
    assert.equal(await k.committed(), original, action);
    // Undo gives back the selection that was replaced.
    bm = await k.bookmark();
    assert.deepEqual([bm.anchor.blockId, bm.anchor.offset, bm.focus.blockId, bm.focus.offset], [last, 2, next, `${next} line`.length], action);
  }
});

test('Shift+click extends a selection to another page; paste replaces it in one undo step', async () => {
  const { Key } = k;
  await k.load(filler(90));
  const original = await k.committed();
  const layout = await k.pages();
  const a = layout[0].at(-3)[0];
  const b = layout[1][2][0];
  // Copy a word from the document itself with Ctrl+C.
  await k.caret('f0', 0, 'f0', 2);
  await k.chord([Key.CONTROL], 'c');
  await k.caret(a, 1);
  await k.js(`document.querySelectorAll('#pageStack .page-content')[1].querySelector('[data-doc-block-id="${b}"]').scrollIntoView({ block: 'center' });`);
  await k.settle(300);
  const [x, y] = await k.js(`${RECT_SCALE_JS} const el = document.querySelectorAll('#pageStack .page-content')[1].querySelector('[data-doc-block-id="${b}"]');
    const t = el.firstChild; const r = document.createRange(); r.setStart(t, 3); r.setEnd(t, 4);
    const rect = r.getBoundingClientRect(); return [Math.round((rect.left + 1) * __scale), Math.round((rect.top + rect.height / 2) * __scale)];`);
  await k.driver.actions().keyDown(Key.SHIFT).move({ x, y, origin: 'viewport' }).click().keyUp(Key.SHIFT).perform();
  await k.settle(150);
  const bm = await k.bookmark();
  assert.deepEqual([bm.anchor.blockId, bm.anchor.offset, bm.focus.blockId, bm.focus.offset], [a, 1, b, 3]);
  await k.chord([Key.CONTROL], 'v');
  await k.waitFor(async () => !(await k.blocks()).some((x2) => x2[0] === b));
  await k.settle(300);
  const blocks = await k.blocks();
  const at = blocks.findIndex((x2) => x2[0] === a);
  assert.equal(nb(blocks[at][1]), a.slice(0, 1) + 'f0' + `${b} line`.slice(3));
  assert.equal(await undoCount(), 1);
  await k.chord([Key.CONTROL], 'z');
  assert.equal(await k.committed(), original);
});

test('ArrowDown on the last line of a page and ArrowUp on the first move between pages, keeping the column', async () => {
  const { Key } = k;
  await k.load(filler(90));
  const layout = await k.pages();
  const last = layout[0].at(-1)[0];
  const first = layout[1][0][0];
  await k.caret(last, 3);
  await k.type(Key.ARROW_DOWN);
  assert.deepEqual(await caretAt(), [first, 3, true]);
  await k.type(Key.ARROW_UP);
  assert.deepEqual(await caretAt(), [last, 3, true]);
  await k.type(Key.ARROW_UP);
  assert.deepEqual(await caretAt(), [layout[0].at(-2)[0], 3, true]);
});

test('Ctrl+End and Ctrl+Home move the caret and scroll it into view', async () => {
  const { Key } = k;
  await k.load(filler(200));
  await k.caret('f0', 0);
  const inView = () => k.js(`${RECT_SCALE_JS} const r = getSelection().getRangeAt(0).getClientRects()[0] || getSelection().focusNode.parentElement.getBoundingClientRect();
    const v = document.getElementById('documentScroll').getBoundingClientRect(); return r.top * __scale >= v.top && r.bottom * __scale <= v.bottom;`);
  await k.chord([Key.CONTROL], Key.END);
  await k.settle(150);
  assert.deepEqual(await caretAt(), ['f199', 'f199 line'.length, true]);
  assert.equal(await inView(), true);
  await k.chord([Key.CONTROL], Key.HOME);
  await k.settle(150);
  assert.deepEqual(await caretAt(), ['f0', 0, true]);
  assert.equal(await inView(), true);
});

test('undo after typing two sentences takes one sentence per step and puts the caret where the edit was', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="u">Start.</p>');
  await k.caret('u', 6);
  // Typed in bursts with pauses longer than the commit delay, as a person types.
  for (const part of [' First sen', 'tence here.', ' Second', ' one too.']) {
    await k.type(part);
    await k.settle(450);
  }
  await k.waitText('u', (t) => t.endsWith('too.'));
  assert.equal(await undoCount(), 2);
  await k.chord([Key.CONTROL], 'z');
  assert.equal(nb((await k.blocks())[0][1]), 'Start. First sentence here.');
  assert.deepEqual(await caretAt(), ['u', 27, true]);
  await k.chord([Key.CONTROL], 'z');
  assert.equal(nb((await k.blocks())[0][1]), 'Start.');
  assert.deepEqual(await caretAt(), ['u', 6, true]);
  await k.chord([Key.CONTROL], 'y');
  assert.deepEqual(await caretAt(), ['u', 27, true]);
  await k.chord([Key.CONTROL], 'y');
  assert.equal(nb((await k.blocks())[0][1]), 'Start. First sentence here. Second one too.');
  assert.deepEqual(await caretAt(), ['u', 43, true]);
});

test('deleting a selection that starts after a space keeps the space; Backspace at a page seam joins paragraphs with their space', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="a">alpha beta gamma</p>');
  await k.caret('a', 11, 'a', 16);
  await k.type(Key.DELETE, 'X');
  await k.waitText('a', (t) => t.includes('X'));
  assert.equal(nb((await k.blocks())[0][1]), 'alpha beta X');
  assert.deepEqual(await caretAt(), ['a', 12, true]);
  // Two paragraphs meeting at a page seam: Backspace at the start of page 2 joins them.
  // Every paragraph ends with a space, as typed text often does.
  await k.load(Array.from({ length: 90 }, (_, i) => `<p data-doc-block-id="s${i}">s${i} line </p>`).join(''));
  let layout = await k.pages();
  const lastId = layout[0].at(-1)[0];
  const firstId = layout[1][0][0];
  const lastText = layout[0].at(-1)[1];
  assert.ok(lastText.endsWith(' '));
  await k.caret(firstId, 0);
  await k.type(Key.BACK_SPACE);
  await k.settle(400);
  const blocks = await k.blocks();
  const joined = blocks.find((b) => b[0] === lastId);
  const firstText = layout[1][0][1];
  assert.equal(nb(joined[1]), lastText + firstText);
  assert.ok(!blocks.some((b) => b[0] === firstId));
  assert.deepEqual(await caretAt(), [lastId, lastText.length, true]);
  layout = await k.pages();
  assert.deepEqual(await k.overflowing(), []);
  assert.deepEqual(await k.errors(), []);
});

// Typing at the foot of a page: while keys come the paragraph is cut below the line being typed; once
// typing pauses the pages are the ones a whole layout of the same text makes, widows and orphans kept.
// The paragraph is one or two nearly full lines ending the page, so the typed words open one more line.
test('typing at a page foot settles, after the pause, on the page starts a whole layout makes', async () => {
  const { Key } = k;
  const idle = () => k.waitFor(() => k.js(`const s = ${ED}.state;
    return !s.saveTimer && !s.reflowLock && !s.deferredCommit && !s.overflowFrame && !s.underflowFrame && !s.pourFrame`), { timeout: 20000 });
  const starts = () => k.js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
    Array.from(p.querySelector('.page-content').children).map((b) => b.getAttribute('data-doc-block-id') + ':' + b.textContent.length).join(' '))`);
  await k.load(filler(120));
  const fit = (await k.pages())[0].length;
  // The most words that stay within n lines of a paragraph on this page.
  const nearlyFull = (n) => k.js(`const c = document.querySelector('#pageStack .page-content'); const p = c.firstElementChild.cloneNode(false);
    p.removeAttribute('data-doc-block-id'); c.prepend(p); const words = [];
    const one = (() => { p.textContent = 'x'; return p.getBoundingClientRect().height; })();
    while (words.length < 400) { words.push('foot' + words.length); p.textContent = words.join(' ');
      if (p.getBoundingClientRect().height > one * (arguments[0] + 0.5)) { words.pop(); break; } }
    p.remove(); return words.join(' ');`, n);
  // [case, lines of the paragraph before typing]: one line at the page's last line (an orphan head left
  // behind), two lines as its last two (a widow line carried over).
  for (const [name, lines] of [['orphan', 1], ['widow', 2]]) {
    const text = await nearlyFull(lines);
    await k.load(filler(fit - lines) + `<p data-doc-block-id="P">${text}</p>` + filler(20, 'g'));
    assert.equal((await k.pages())[0].at(-1)[0], 'P', `${name}: the paragraph ends the first page`);
    await k.caret('P', text.length);
    const typed = ' and then some more words';
    await k.type(typed);
    await k.waitText('P', (t) => nb(t).endsWith('more words'));
    await idle();
    assert.equal(nb((await k.blocks()).find((b) => b[0] === 'P')[1]), text + typed, `${name}: every word kept`);
    assert.deepEqual(await caretAt(), ['P', text.length + typed.length, true], `${name}: caret after the typed words`);
    assert.deepEqual(await k.overflowing(), [], name);
    const live = await starts();
    await k.load(await k.committed());
    assert.deepEqual(live, await starts(), `${name}: the pages a whole layout of the same text makes`);
  }
  assert.deepEqual(await k.errors(), []);
});

test('while keys come, undo is enabled by the frame after the first key\'s; at the pause redo and the word count follow', async () => {
  const historyButtons = (action) => `Array.from(document.querySelectorAll('[data-history-action="${action}"]'))`;
  const offNow = (action) => k.js(`return ${historyButtons(action)}.map((b) => b.disabled)`);
  await k.load('<p data-doc-block-id="p1">Alpha beta</p>');
  await k.caret('p1', 10);
  await k.waitFor(async () => (await offNow('undo')).every(Boolean));
  // The state of the undo buttons as painted one frame after each key's own frame (the caret's
  // selection change may come after the key's first frame), and whether the pause's commit had run.
  await k.js(`window.__undoAtFrame = []; if (!window.__undoFrameHook) { window.__undoFrameHook = true;
    document.addEventListener('keydown', () => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => window.__undoAtFrame.push({
      off: ${historyButtons('undo')}.some((b) => b.disabled), pending: !!${ED}.state.saveTimer }), 0))), true); }`);
  await k.type(' g');
  await k.waitFor(() => k.js('return window.__undoAtFrame.length >= 2'));
  const frames = await k.js('return window.__undoAtFrame');
  assert.deepEqual(frames.map((f) => f.off), [false, false], JSON.stringify(frames));
  await k.type('amma');
  await k.waitFor(async () => (await k.js(`return document.getElementById('wordStatus').textContent`)) === '3 words', { timeout: 20000 });
  assert.ok((await offNow('redo')).every(Boolean));
  // Undone, then typed again: redo stays possible until the pause's commit drops it.
  await k.js(`${ED}.flushPendingHistory()`);
  await k.chord([k.Key.CONTROL], 'z');
  await k.waitFor(async () => (await offNow('redo')).every((off) => !off));
  await k.caret('p1', 10);
  await k.type('!');
  await k.waitFor(async () => (await offNow('redo')).every(Boolean), { timeout: 20000 });
  assert.ok((await offNow('undo')).every((off) => !off));
  assert.equal(textOf(await k.committed()), 'Alpha beta!');
});
