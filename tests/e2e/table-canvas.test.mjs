// The table canvas in the real editor, used with the pointer and keys as a student does: clicking into a
// table shows its frame, row and column selectors and the floating toolbar in place at every zoom; a
// column picked on the canvas is deleted from the toolbar; cell borders and the move grip are dragged.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { REPO, screenshot } from './harness.mjs';
import { ED, RECT_SCALE_JS, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { saveNewProject, savedBody } from './support/project-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { if (k) await stopApp(k.app); });

const MM = 96 / 25.4;
const ARTIFACTS = path.join(REPO, 'build-test/artifacts');
const frames = () => k.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');

// Screen rectangle of the n-th match (elements inside the zoomed pages are scaled to screen px).
const screenRect = (css, index = 0) => k.js(`${RECT_SCALE_JS}
  const el = document.querySelectorAll(arguments[0])[arguments[1]]; if (!el) return null;
  const s = el.closest('#pageStack') ? __scale : 1; const r = el.getBoundingClientRect();
  return { left: r.left * s, top: r.top * s, right: r.right * s, bottom: r.bottom * s, width: r.width * s, height: r.height * s };`, css, index);
const centre = (r) => ({ x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
async function clickAt({ x, y }) {
  await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}
async function clickOn(css, index = 0) {
  const r = await screenRect(css, index);
  assert.ok(r, `${css} [${index}] is on the page`);
  await clickAt(centre(r));
}
async function drag(from, to, steps = 8) {
  const a = k.driver.actions({ async: true });
  a.move({ x: Math.round(from.x), y: Math.round(from.y), origin: 'viewport' }).press();
  for (let i = 1; i <= steps; i++) {
    a.move({ x: Math.round(from.x + (to.x - from.x) * i / steps), y: Math.round(from.y + (to.y - from.y) * i / steps), origin: 'viewport', duration: 20 });
  }
  await a.release().perform();
}
async function zoomTo(percent) {
  await k.driver.findElement({ css: '.ribbon-tab[data-tab="view"]' }).click();
  await k.driver.findElement({ id: 'zoomDialogButton' }).click();
  const field = await k.waitFor(() => k.driver.findElement({ css: '[data-quick-field="zoom"]' }));
  await field.clear();
  await field.sendKeys(String(percent), Key.ENTER);
  await k.waitFor(async () => (await k.js('return document.getElementById("zoomLabel").textContent')) === `${percent}%`);
  await frames();
}
const cellTexts = () => k.js(`return Array.from(document.querySelectorAll('.page-content table tr')).map((r) => Array.from(r.cells).map((c) => c.textContent.replace(/\\u200b/g, '')))`);
const canvas = () => k.js(`const f = document.querySelector('[data-table-canvas-object]');
  const bar = document.querySelector('.doc-table-canvas-toolbar');
  return { frame: !!f, toolbar: !!bar,
    columns: f ? Array.from(f.querySelectorAll('.doc-table-column-selector')).map((b) => b.textContent) : [],
    rows: f ? Array.from(f.querySelectorAll('.doc-table-row-selector')).map((b) => b.textContent) : [] };`);

test('clicking into a table shows its frame, selectors and toolbar, in place at 75, 100 and 150 %', async () => {
  await k.load('<p data-doc-block-id="p1">Results of the survey</p><p data-doc-block-id="p2">Discussion</p>');
  await k.caret('p1', 21);
  await k.driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await k.driver.findElement({ id: 'insertTableButton' }).click();
  const pick = await k.waitFor(() => k.driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="3"][data-column="3"]' }));
  await pick.click();
  await k.waitFor(() => k.js('return !!document.querySelector(".page-content table")'));
  await k.type('A1', Key.TAB, 'B1', Key.TAB, 'C1', Key.TAB, 'A2', Key.TAB, 'B2', Key.TAB, 'C2', Key.TAB, 'A3', Key.TAB, 'B3', Key.TAB, 'C3');
  await k.waitFor(async () => (await cellTexts()).flat().includes('C3'));
  assert.deepEqual(await cellTexts(), [['A1', 'B1', 'C1'], ['A2', 'B2', 'C2'], ['A3', 'B3', 'C3']]);

  // Outside the table there is no canvas; inside it the frame and the toolbar appear.
  await clickOn('[data-doc-block-id="p2"]');
  await k.waitFor(async () => !(await canvas()).frame && !(await canvas()).toolbar);
  await clickOn('.page-content table td', 4);
  await k.waitFor(async () => (await canvas()).frame);
  assert.deepEqual(await canvas(), { frame: true, toolbar: true, columns: ['A', 'B', 'C'], rows: ['1', '2', '3'] });
  const look = await k.js(`const bar = document.querySelector('.doc-table-canvas-toolbar'); const cs = getComputedStyle(bar);
    const sel = getComputedStyle(document.querySelector('.doc-table-column-selector'));
    return { position: cs.position, display: cs.display, background: cs.backgroundColor, shadow: cs.boxShadow !== 'none',
      grip: !!bar.querySelector('[data-table-move-handle]'), selector: sel.position, selectorBackground: sel.backgroundColor };`);
  assert.equal(look.position, 'fixed');
  assert.equal(look.display, 'flex');
  assert.notEqual(look.background, 'rgba(0, 0, 0, 0)', 'the toolbar has its style sheet');
  assert.equal(look.shadow, true);
  assert.equal(look.grip, true);
  assert.equal(look.selector, 'absolute');
  assert.notEqual(look.selectorBackground, 'rgba(0, 0, 0, 0)');

  fs.mkdirSync(ARTIFACTS, { recursive: true });
  for (const z of [75, 100, 150]) {
    await zoomTo(z);
    await clickOn('.page-content table td', 4);
    await k.waitFor(async () => (await canvas()).frame);
    await frames();
    fs.writeFileSync(path.join(ARTIFACTS, `table-canvas-${z}.png`), await screenshot(k.driver), 'base64');
    const table = await screenRect('.page-content table');
    const frame = await screenRect('[data-table-canvas-object]');
    const selectors = await screenRect('.doc-table-column-selector');
    const bar = await screenRect('.doc-table-canvas-toolbar');
    const view = await screenRect('#documentScroll');
    for (const side of ['left', 'top', 'right', 'bottom']) {
      assert.ok(Math.abs(frame[side] - table[side]) <= 1.5, `${z} %: frame ${side} ${frame[side]} on the table's ${table[side]}`);
    }
    // The toolbar sits 8 px above the table's column selectors (or below the table without room), inside the page view.
    const above = Math.abs(bar.bottom + 8 - selectors.top) <= 2;
    const below = Math.abs(table.bottom + 8 - bar.top) <= 2;
    assert.ok(above || below, `${z} %: toolbar ${JSON.stringify(bar)} next to the table ${JSON.stringify(table)}`);
    assert.ok(bar.top >= view.top && bar.bottom <= view.bottom, `${z} %: toolbar inside the page view`);
    // Each column selector sits over its column and is what a click there reaches.
    for (let c = 0; c < 3; c++) {
      const sel = await screenRect('.doc-table-column-selector', c);
      const cell = await screenRect('.page-content table tr:first-child > td', c);
      assert.ok(Math.abs(sel.left - cell.left) <= 3 && sel.bottom <= cell.top + 1, `${z} %: selector ${c} over its column`);
      const hit = await k.js('const e = document.elementFromPoint(arguments[0], arguments[1]); return e && e.textContent', centre(sel).x, centre(sel).y);
      assert.equal(hit, 'ABC'[c]);
    }
  }
  assert.deepEqual(await k.errors(), []);
});

test('a column picked on the canvas is deleted from the toolbar, undone, and a picked row deleted and saved', async () => {
  // Still at 150 %, with the caret in B2.
  await clickOn('.doc-table-column-selector', 1);
  await k.waitFor(() => k.js(`return Array.from(document.querySelectorAll('.page-content td.doc-cell-selected')).map((c) => c.textContent).join() === 'B1,B2,B3'`));
  await clickOn('.doc-table-canvas-toolbar .doc-table-canvas-deleteColumn');
  await k.waitFor(async () => (await cellTexts())[0].length === 2);
  assert.deepEqual(await cellTexts(), [['A1', 'C1'], ['A2', 'C2'], ['A3', 'C3']]);
  await k.waitFor(async () => (await canvas()).columns.join() === 'A,B');
  assert.equal((await k.history()).at(-1), 'Table changed');

  await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await cellTexts())[0].length === 3);
  assert.deepEqual(await cellTexts(), [['A1', 'B1', 'C1'], ['A2', 'B2', 'C2'], ['A3', 'B3', 'C3']]);

  await clickOn('.page-content table td', 3);
  await k.waitFor(async () => (await canvas()).rows.length === 3);
  await clickOn('.doc-table-row-selector', 1);
  await k.waitFor(() => k.js(`return Array.from(document.querySelectorAll('.page-content td.doc-cell-selected')).map((c) => c.textContent).join() === 'A2,B2,C2'`));
  await clickOn('.doc-table-canvas-toolbar .doc-table-canvas-deleteRow');
  await k.waitFor(async () => (await cellTexts()).length === 2);
  assert.deepEqual(await cellTexts(), [['A1', 'B1', 'C1'], ['A3', 'B3', 'C3']]);

  const file = path.join(k.app.home, 'Survey.twrite');
  await saveNewProject(k.driver, k.app.home, file);
  const body = savedBody(file);
  assert.equal((body.match(/<tr\b/g) || []).length, 2);
  assert.equal((body.match(/<td\b/g) || []).length, 6);
  assert.match(body, /A1.*B1.*C1.*A3.*B3.*C3/s);
  assert.doesNotMatch(body, /A2|B2|C2|table-canvas|doc-cell-selected/);
  assert.deepEqual(await k.errors(), []);
});

test('at 150 % a dragged cell border resizes two columns and the grip moves the table, stopping at the page edge', async () => {
  const row = (id, cells) => `<tr data-doc-row-id="${id}">${cells.map((c, i) => `<td data-doc-cell-id="${id}-${i}">${c}</td>`).join('')}</tr>`;
  await k.load('<p data-doc-block-id="q1">Above</p><table data-doc-object-id="table-w" data-doc-block-id="block-w">' +
    `<tbody>${row('w1', ['a', 'b', 'c'])}${row('w2', ['d', 'e', 'f'])}</tbody></table><p data-doc-block-id="q2">Below</p>`);
  await zoomTo(150);
  await clickOn('.page-content table td', 0);
  await k.waitFor(async () => (await canvas()).frame);
  const widths = () => k.js(`return JSON.parse(document.querySelector('.page-content table').getAttribute('data-column-widths') || '[]')`);
  const start = [];
  for (let c = 0; c < 3; c++) start.push((await screenRect('.page-content table td', c)).width / (MM * 1.5));

  // The border between the first two columns, 10 mm of the page to the right.
  const cell = await screenRect('.page-content table td', 0);
  const y = cell.top + cell.height / 2;
  await drag({ x: cell.right, y }, { x: cell.right + 10 * MM * 1.5, y });
  await k.waitFor(async () => (await widths()).length === 3 && Math.abs((await widths())[0] - start[0] - 10) < 1.5);
  const w = await widths();
  assert.ok(Math.abs(w[1] - start[1] + 10) < 1.5 && Math.abs(w[2] - start[2]) < 0.5, JSON.stringify([start, w]));
  assert.equal((await k.history()).at(-1), 'Table column resized');

  // The grip: 20 mm of the page to the right, then far past the page's right edge.
  await clickOn('.page-content table td', 4);
  await k.waitFor(async () => (await canvas()).frame);
  await frames();
  const before = await screenRect('.page-content table');
  const grip = centre(await screenRect('[data-table-move-handle]'));
  await drag(grip, { x: grip.x + 20 * MM * 1.5, y: grip.y });
  await k.waitFor(async () => (await k.history()).at(-1) === 'Table moved');
  const offset = Number(await k.js('return document.querySelector(".page-content table").getAttribute("data-table-offset-x-mm")'));
  assert.ok(Math.abs(offset - 20) < 1.5, `moved ${offset} mm`);
  const moved = await screenRect('.page-content table');
  assert.ok(Math.abs(moved.left - before.left - 20 * MM * 1.5) < 5, `table left ${before.left} → ${moved.left}`);

  await frames();
  const grip2 = centre(await screenRect('[data-table-move-handle]'));
  await drag(grip2, { x: grip2.x + 400, y: grip2.y });
  await k.waitFor(async () => Number(await k.js('return document.querySelector(".page-content table").getAttribute("data-table-offset-x-mm")')) > offset + 1);
  const page = await screenRect('.doc-page');
  const last = await screenRect('.page-content table');
  assert.ok(last.right <= page.right + 1, `table right ${last.right} inside the page ${page.right}`);
  const saved = await k.committed();
  assert.match(saved, /data-table-offset-x-mm="[\d.]+"/);
  assert.match(saved, /data-column-widths="\[[\d.]+,[\d.]+,[\d.]+\]"/);
  assert.deepEqual(await k.errors(), []);
});

test('Delete Table on the table tab removes the whole table, its canvas goes and typing goes on after it', async () => {
  await clickOn('.page-content table td', 1);
  await k.waitFor(async () => (await canvas()).frame);
  await k.driver.findElement({ css: '.ribbon-tab[data-tab="table"]' }).click();
  await k.driver.findElement({ id: 'tableDeleteButton' }).click();
  await k.driver.findElement({ id: 'tableDeleteTable' }).click();
  await k.waitFor(() => k.js('return !document.querySelector(".page-content table")'));
  await k.waitFor(async () => { const c = await canvas(); return !c.frame && !c.toolbar; });
  await k.type('Next ');
  await k.waitText('q2', (t) => t === 'Next Below');
  assert.deepEqual(await k.blocks(), [['q1', 'Above'], ['q2', 'Next Below']]);
  assert.doesNotMatch(await k.committed(), /<table/);
  assert.deepEqual(await k.errors(), []);
});
