// Editing pictures in the real application as a student does: click to select, drag a corner handle
// at 150 % zoom, rotate with Shift, type a width, flip; drag a picture onto the next page, nudge it
// with the arrow keys and delete it; Shift-click two pictures, group them, move the group, align and
// restack; snapping to the page edge and its status-bar switch. Shapes and charts through the size,
// position and arrange fields of their tabs, the fields following a handle resize, a drag and undo;
// a chart moved and resized with its box is drawn again at its new size. Every step is one undo step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { answerPanels } from './harness.mjs';
import { openEditorApp, ED } from './support/typing-kit.mjs';
import { png } from './support/png.mjs';
import { saveNewProject, savedBody, openProject, fillOwnerDialog } from './support/project-kit.mjs';
import { quickField, clickOnPage } from './support/reference-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { idle } from './support/paragraph-kit.mjs';

const WORDS = 'The river carried small stones down from the hills and the students measured each one carefully. ';
let k;
let image;

// Pictures on the live page: where they are (page pixels, unzoomed), their attributes and size.
const pictures = () => k.js(`const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  return Array.from(document.querySelectorAll('#pageStack .page-content img.doc-image')).map((img) => {
    const page = img.closest('.doc-page'); const pr = page.getBoundingClientRect(); const r = img.getBoundingClientRect();
    const z = pr.width / page.offsetWidth;
    return { id: img.getAttribute('data-doc-object-id'), page: pages.indexOf(page), anchor: img.getAttribute('data-anchor'), wrap: img.getAttribute('data-wrap'),
      x: Number(img.getAttribute('data-position-x-mm')), y: Number(img.getAttribute('data-position-y-mm')),
      w: parseFloat(img.style.width), h: parseFloat(img.style.height), rotation: Number(img.getAttribute('data-rotation') || 0),
      flipX: img.getAttribute('data-flip-x'), group: img.getAttribute('data-doc-group-id'), z: img.getAttribute('data-object-z'),
      pageIndex: img.getAttribute('data-anchor-page-index'), selected: img.classList.contains('doc-object-selected'),
      left: (r.left - pr.left) / z, top: (r.top - pr.top) / z };
  });`);
const lastLabel = () => k.js(`const e = ${ED}; return e.history.entries()[e.history.index].label`);
const undo = () => k.chord([Key.CONTROL], 'z');
// The visible centre of an element in window pixels (the page stack is zoomed).
const centre = (css) => k.js(`const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: 'nearest' }); const page = el.closest('.doc-page') || document.querySelector('.doc-page');
  const rz = page.getBoundingClientRect().width / page.offsetWidth; const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1;
  const r = el.getBoundingClientRect(); const s = z / rz; return [Math.round((r.left + r.width / 2) * s), Math.round((r.top + r.height / 2) * s)];`, css);
// Presses at one point, moves in steps (optionally holding keys) and releases, as a hand does. Held
// keys go down before the pointer moves and up after it is released.
async function withKeys(keys, run) {
  if (keys.length) await keys.reduce((a, key) => a.keyDown(key), k.driver.actions({ async: true })).perform();
  try { await run(); } finally {
    if (keys.length) await keys.slice().reverse().reduce((a, key) => a.keyUp(key), k.driver.actions({ async: true })).perform();
  }
}
async function drag(from, steps, keys = []) {
  await withKeys(keys, async () => {
    let a = k.driver.actions({ async: true }).move({ x: from[0], y: from[1], origin: Origin.VIEWPORT }).press();
    for (const [x, y] of steps) a = a.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 60 });
    await a.release().perform();
  });
  await k.settle(300);
}
async function clickAt(point, keys = []) {
  await withKeys(keys, () => k.driver.actions({ async: true }).move({ x: point[0], y: point[1], origin: Origin.VIEWPORT }).click().perform());
  await k.settle(150);
}
// A ribbon control is pressed once its tab shows it enabled, as a student waits to see the button.
async function shown(css) {
  return k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed() && await e.isEnabled()) return e;
    return null;
  });
}
async function ribbon(tabName, css) {
  await k.driver.findElement({ css: `.ribbon-tab[data-tab="${tabName}"]` }).click();
  await (await shown(css)).click();
  await k.settle(200);
}
// A Picture tab control; one the ribbon folded into its More menu is reached through that menu.
async function ribbonControl(css) {
  const el = await k.driver.findElement({ css });
  if (!(await el.isDisplayed())) {
    await k.driver.findElement({ css: '.ribbon-panel.active .qiv-ribbon-more' }).click();
    await k.waitFor(() => el.isDisplayed(), { timeout: 20000 });
  }
  return el;
}
async function insertPicture() {
  answerPanels(k.app.home, [image]);
  const count = (await pictures()).length;
  await ribbon('insert', '#insertImageButton');
  await k.waitFor(async () => (await pictures()).length === count + 1, { timeout: 30000 });
  await k.settle(300);
}
async function setZoom(percent) {
  if (await k.js('return Math.abs((parseFloat(document.documentElement.style.getPropertyValue("--page-scale")) || 1) - arguments[0]) < 0.01', percent / 100)) return;
  await ribbon('view', '#zoomDialogButton');
  await quickField(k.driver, 'zoom', String(percent));
  await k.driver.findElement({ css: '#quickFormBody [data-quick-field="zoom"]' }).sendKeys(Key.ENTER);
  await k.waitFor(() => k.js('return Math.abs((parseFloat(document.documentElement.style.getPropertyValue("--page-scale")) || 1) - arguments[0]) < 0.01', percent / 100));
  await k.settle(300);
}
// A fresh document holding the given paragraphs (p0, p1, ...), opened as one state; the caret goes
// into paragraph `at` by a click, where Insert > Image puts the picture.
async function freshDocument(lines, at) {
  await k.load(lines.map((t, i) => `<p data-doc-block-id="p${i}">${t}</p>`).join(''));
  await k.settle(300);
  await placeCaret(`p${at}`);
}
// A click at the start of a paragraph, repeated until the caret is in it (a late layout can take the
// first click).
async function placeCaret(blockId) {
  const inside = () => k.js(`const s = getSelection(); const n = s.rangeCount && s.anchorNode; const el = n && (n.nodeType === 1 ? n : n.parentElement);
    return !!el && !!el.closest('[data-doc-block-id="${blockId}"]')`);
  for (let attempt = 0; attempt < 3 && !(await inside()); attempt++) {
    await clickOnPage(k.driver, `.page-content p[data-doc-block-id="${blockId}"]`, 'start');
    await k.settle(200);
  }
  assert.ok(await inside(), 'the caret is in ' + blockId);
}

before(async () => {
  k = await openEditorApp();
  image = path.join(k.app.home, 'stones.png');
  fs.writeFileSync(image, png(240, 180));
});
after(async () => { if (k) await stopApp(k.app); });

test('a picture is selected, resized by a corner at 150 % zoom, rotated with Shift, sized and flipped from the ribbon, each one undo step, and saved', async () => {
  await freshDocument([WORDS.repeat(3), WORDS.repeat(3), 'Picture here.', WORDS.repeat(4)], 2);
  await insertPicture();
  await setZoom(150);
  const [p0] = await pictures();
  await k.js('document.querySelector(".page-content img.doc-image").scrollIntoView({ block: "center" })');
  await clickAt(await centre('.page-content img.doc-image'));
  assert.equal((await pictures())[0].selected, true);
  const handles = await k.js(`const box = document.querySelector('.doc-page > .doc-object-transform-box');
    return box ? [box.getAttribute('data-doc-transform-object'), Array.from(box.querySelectorAll('[data-doc-resize-handle]')).map((h) => h.getAttribute('data-doc-resize-handle')).join(' '), box.querySelectorAll('[data-doc-rotate-handle]').length] : null`);
  assert.deepEqual(handles, [p0.id, 'nw n ne e se s sw w', 1]);

  // The south-east corner, 90 window pixels right and 10 down: the ratio of the picture is kept.
  const se = await centre('.doc-object-transform-box [data-doc-resize-handle="se"]');
  await drag(se, [[se[0] + 30, se[1] + 3], [se[0] + 90, se[1] + 10]]);
  const [p1] = await pictures();
  const grown = 90 / (1.5 * 96 / 25.4);
  assert.ok(Math.abs(p1.w - (p0.w + grown)) < 1.5, JSON.stringify([p0, p1, grown]));
  assert.ok(Math.abs(p1.w / p1.h - p0.w / p0.h) < 0.01, 'ratio kept: ' + JSON.stringify([p0, p1]));
  assert.deepEqual([p1.x, p1.y], [p0.x, p0.y], 'the north-west corner stays put');
  assert.equal(await lastLabel(), 'Object resized');

  // A drag of 1 px on a handle is no change and no undo step.
  const entries = await k.js(`return ${ED}.history.entries().length`);
  const e = await centre('.doc-object-transform-box [data-doc-resize-handle="e"]');
  await drag(e, [[e[0] + 1, e[1]]]);
  assert.equal(await k.js(`return ${ED}.history.entries().length`), entries);
  assert.equal((await pictures())[0].w, p1.w);

  // Rotation with Shift held lands on a multiple of 15 degrees.
  const rot = await centre('.doc-object-transform-box [data-doc-rotate-handle]');
  const mid = await centre('.page-content img.doc-image');
  await drag(rot, [[rot[0] + 40, rot[1] + 5], [mid[0] + 120, mid[1] - 75]], [Key.SHIFT]);
  const [p2] = await pictures();
  assert.ok(p2.rotation > 0 && p2.rotation % 15 === 0, 'snapped rotation ' + p2.rotation);
  assert.equal(await lastLabel(), 'Object transformed');

  // The ribbon: a width of 400 mm is held to 300, the height follows the ratio; flip; undo each.
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  const width = await ribbonControl('#imageRibbonWidthInput');
  assert.equal(Number(await width.getAttribute('value')), Math.round(p2.w * 10) / 10);
  await width.click();
  await k.waitFor(() => k.js('return document.activeElement === document.getElementById("imageRibbonWidthInput")'), { timeout: 20000 });
  await k.chord([Key.CONTROL], 'a');
  await k.type('400', Key.ENTER);
  await k.settle(300);
  // A loaded machine can take longer than the pause to lay the new width out.
  await k.waitFor(async () => (await pictures())[0].w !== p2.w, { timeout: 20000 });
  const [p3] = await pictures();
  assert.deepEqual([p3.w, Math.round(p3.h * 10) / 10], [300, Math.round(300 / (p2.w / p2.h) * 10) / 10]);
  await (await ribbonControl('#imageFlipH')).click();
  await k.settle(200);
  assert.equal((await pictures())[0].flipX, '1');
  for (const want of [(p) => p.flipX === '0' && p.w === 300, (p) => p.w === p2.w, (p) => p.rotation === 0 && p.w === p1.w, (p) => p.w === p0.w]) {
    await undo();
    await k.waitFor(async () => want((await pictures())[0]), { timeout: 20000 }).catch(async (err) => {
      throw new Error(err.message + ' ' + JSON.stringify([await k.history(), await k.js(`return ${ED}.history.index`), await pictures(), [p0, p1, p2, p3]]));
    });
  }
  // Redo twice, then save: the stored picture carries its size and rotation.
  await k.chord([Key.CONTROL], 'y');
  await k.chord([Key.CONTROL], 'y');
  await k.waitFor(async () => (await pictures())[0].rotation === p2.rotation);
  const file = path.join(k.app.home, 'Pictures.twrite');
  await saveNewProject(k.driver, k.app.home, file);
  const body = savedBody(file);
  assert.match(body, new RegExp(`data-rotation="${p2.rotation}"`));
  assert.match(body, new RegExp(`width: ${p2.w}mm`));
  assert.doesNotMatch(body, /doc-object-transform-box|doc-object-selected/);

  // Picture Style shows the picture's place and size; an X typed there moves it as one step.
  await clickAt(await centre('.page-content img.doc-image'));
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('#imageStyleButton')).click();
  await k.waitFor(() => k.js('return !document.getElementById("imageStyleDialog").classList.contains("hidden")'));
  const [p4] = await pictures();
  assert.deepEqual(await fieldValues(['imageWidthInput', 'imageHeightInput', 'imagePositionX']), [r1(p4.w), r1(p4.h), r1(p4.x)]);
  await typeInField('imagePositionX', '20');
  await k.waitFor(async () => (await pictures())[0].x === 20, { timeout: 20000 });
  assert.equal(await lastLabel(), 'Object moved');
  await k.driver.findElement({ id: 'imageStyleCloseButton' }).click();
  await setZoom(90);
});

test('a picture dragged from page 2 onto page 3 scrolls the view, moves there, and the text of both pages flows again; arrows nudge it, Delete removes it', async () => {
  await setZoom(90);
  const filler = Array.from({ length: 50 }, (_, i) => 'Line ' + i + ' of the notes.');
  await freshDocument([...filler, 'Second page text. ' + WORDS.repeat(3), WORDS.repeat(2), ...filler, 'Third page text. ' + WORDS.repeat(3), WORDS.repeat(3)], filler.length);
  await insertPicture();
  const [p0] = await pictures();
  assert.equal(p0.page, 1, JSON.stringify(p0));
  const indentOf = (start) => k.js(`const p = Array.from(document.querySelectorAll('.page-content p')).find((n) => n.textContent.startsWith(arguments[0]));
    const r = document.createRange(); r.selectNodeContents(p); return r.getClientRects()[0].left - p.getBoundingClientRect().left`, start);
  assert.ok(await indentOf('Second page text.') > 20, 'page 2 text runs beside the picture');

  // Press on the picture and hold it in the bottom band of the view until page 3 scrolls up.
  const from = await centre('.page-content img.doc-image');
  const band = await k.js(`const r = document.getElementById('documentScroll').getBoundingClientRect(); return Math.round(r.bottom - 20)`);
  await k.driver.actions({ async: true }).move({ x: from[0], y: from[1], origin: Origin.VIEWPORT }).press().move({ x: from[0], y: from[1] + 10, origin: Origin.VIEWPORT }).perform();
  const scrolled0 = await k.js('return document.getElementById("documentScroll").scrollTop');
  for (let i = 0; i < 80; i++) {
    await k.driver.actions({ async: true }).move({ x: from[0] + (i % 2), y: band, origin: Origin.VIEWPORT, duration: 20 }).perform();
    const top = await k.js(`const r = document.querySelector('#pageStack > .doc-page:nth-child(3)').getBoundingClientRect(); const s = document.getElementById('documentScroll').getBoundingClientRect();
      const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1; const page = document.querySelector('.doc-page'); const k = z / (page.getBoundingClientRect().width / page.offsetWidth);
      return r.top * k - s.top`);
    if (top < 200) break;
  }
  assert.ok(await k.js('return document.getElementById("documentScroll").scrollTop') > scrolled0 + 100, 'the view scrolled with the drag');
  const to = await k.js(`const page = document.querySelector('#pageStack > .doc-page:nth-child(3)'); const c = page.querySelector('.page-content');
    const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1; const k = z / (page.getBoundingClientRect().width / page.offsetWidth);
    const r = c.getBoundingClientRect(); return [Math.round((r.left + 60) * k), Math.round((r.top + 120) * k)]`);
  await k.driver.actions({ async: true }).move({ x: to[0], y: to[1], origin: Origin.VIEWPORT, duration: 100 }).release().perform();
  await k.settle(500);
  const [p1] = await pictures();
  assert.deepEqual([p1.page, p1.pageIndex, p1.anchor], [2, '2', 'page'], JSON.stringify(p1));
  assert.equal(await lastLabel(), 'Object moved');
  const beside = await k.js(`const img = document.querySelector('.page-content img.doc-image'); const ir = img.getBoundingClientRect();
    return Array.from(img.closest('.page-content').querySelectorAll(':scope > p')).some((p) => { const r = document.createRange(); r.selectNodeContents(p);
      return Array.from(r.getClientRects()).some((x) => x.width > 0 && x.top < ir.bottom && x.bottom > ir.top && x.left >= ir.right - 2); })`);
  assert.equal(beside, true, 'text on page 3 runs beside the picture');
  assert.ok(await indentOf('Second page text.') < 2, 'page 2 text runs full width again');

  // Arrow keys move it 1 mm, Shift 5 mm; each press is one undo step.
  await k.type(Key.ARROW_RIGHT);
  await k.settle(150);
  await k.chord([Key.SHIFT], Key.ARROW_DOWN);
  await k.settle(150);
  const [p2] = await pictures();
  assert.deepEqual([Math.round((p2.x - p1.x) * 10) / 10, Math.round((p2.y - p1.y) * 10) / 10], [1, 5]);
  // Delete removes it; undo brings it back, then undoes the nudges and the move.
  await k.type(Key.DELETE);
  await k.waitFor(async () => (await pictures()).length === 0);
  assert.equal(await lastLabel(), 'Object deleted');
  await undo();
  await k.waitFor(async () => (await pictures()).length === 1);
  await undo(); await undo();
  await k.waitFor(async () => { const [p] = await pictures(); return p && p.x === p1.x && p.y === p1.y; });
  await undo();
  await k.waitFor(async () => (await pictures())[0].page === 1);
});

// How far (mm) the nearest text line beside an object starts from its right edge; null without one.
const textGapRightOf = (id) => k.js(`const img = document.querySelector('[data-doc-object-id="${id}"]'); const ir = img.getBoundingClientRect();
  const page = img.closest('.doc-page'); const rz = page.getBoundingClientRect().width / page.offsetWidth; let best = null;
  for (const p of img.closest('.page-content').querySelectorAll(':scope > p')) { const r = document.createRange(); r.selectNodeContents(p);
    for (const x of r.getClientRects()) if (x.width > 0 && x.top < ir.bottom && x.bottom > ir.top && x.left > ir.right - 2) best = best === null ? x.left - ir.right : Math.min(best, x.left - ir.right); }
  return best === null ? null : best / rz / (96 / 25.4);`);

test('two pictures: Shift-click selects both, Group makes one unit that moves together, align and stacking act on it, and snapping holds to the page edge unless switched off', async () => {
  await setZoom(90);
  await freshDocument(['First. ' + WORDS, 'Second. ' + WORDS, 'Third. ' + WORDS.repeat(8), 'Fourth. ' + WORDS.repeat(4)], 0);
  await insertPicture();
  await placeCaret('p3');
  await insertPicture();
  const [a, b] = await pictures();
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  await clickAt(await centre(`[data-doc-object-id="${b.id}"]`), [Key.SHIFT]);
  let list = await pictures();
  assert.deepEqual(list.map((p) => p.selected), [true, true]);
  assert.equal(await k.js('return !!document.querySelector(".doc-page > .doc-group-transform-box")'), true);
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('[data-panel="image"] [data-doc-object-command="group"]')).click();
  await k.settle(300);
  list = await pictures();
  assert.ok(list[0].group && list[0].group === list[1].group, JSON.stringify(list));
  assert.equal(await lastLabel(), 'Objects grouped');

  // A click on one member selects the group; dragging it moves both by the same amount.
  await k.type(Key.ESCAPE);
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  assert.deepEqual((await pictures()).map((p) => p.selected), [true, true]);
  const start = await centre(`[data-doc-object-id="${a.id}"]`);
  await drag(start, [[start[0] + 20, start[1] + 10], [start[0] + 41, start[1] + 31]], [Key.ALT]);
  const moved = await pictures();
  const dx = moved.map((p, i) => Math.round((p.x - list[i].x) * 10) / 10);
  const dy = moved.map((p, i) => Math.round((p.y - list[i].y) * 10) / 10);
  assert.equal(dx[0], dx[1]); assert.equal(dy[0], dy[1]);
  assert.ok(Math.abs(dx[0] - 41 / (0.9 * 96 / 25.4)) < 0.6, JSON.stringify(dx));
  assert.equal(await lastLabel(), 'Object moved');

  // Bring to front renumbers the stacking of the page with the group on top.
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('[data-image-layer="front"]')).click();
  await k.waitFor(async () => (await lastLabel()) === 'Object layer changed', { timeout: 20000 });
  assert.deepEqual((await pictures()).map((p) => p.z).sort(), ['1', '2']);
  // Ungroup, then align the first picture alone to the page's left edge (the paper's, not the margin's).
  await (await ribbonControl('[data-panel="image"] [data-doc-object-command="ungroup"]')).click();
  await k.settle(200);
  assert.deepEqual((await pictures()).map((p) => p.group), [null, null]);
  await k.type(Key.ESCAPE);
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('[data-image-align="left"]')).click();
  await k.settle(300);
  let [pa] = await pictures();
  assert.ok(Math.abs(pa.left) < 1, 'at the paper edge: ' + JSON.stringify(pa));
  assert.equal(await lastLabel(), 'Objects aligned');

  // Dragged to 1 mm from the page's left edge it snaps onto it; with snapping off it stays at 1 mm... away.
  const mmPx = 0.9 * 96 / 25.4;
  await k.chord([Key.SHIFT], Key.ARROW_RIGHT);
  await k.settle(200);
  [pa] = await pictures();
  const at = await centre(`[data-doc-object-id="${a.id}"]`);
  await drag(at, [[at[0] - 6, at[1] + 8], [at[0] - 4 * mmPx, at[1] + 8]]);
  [pa] = await pictures();
  assert.ok(Math.abs(pa.left) < 0.5, 'snapped to the page edge: ' + JSON.stringify(pa));
  assert.equal(await k.js('return document.querySelectorAll(".doc-smart-guide").length'), 0, 'guides go with the drag');
  await k.driver.findElement({ id: 'objectSnapToggle' }).click();
  assert.deepEqual(await k.js(`return [${ED}.getModel().editor.snapEnabled, document.getElementById('objectSnapToggle').getAttribute('aria-pressed')]`), [false, 'false']);
  await k.chord([Key.SHIFT], Key.ARROW_RIGHT);
  await k.settle(200);
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  const at2 = await centre(`[data-doc-object-id="${a.id}"]`);
  await drag(at2, [[at2[0] - 6, at2[1] + 8], [at2[0] - 4 * mmPx, at2[1] + 8]]);
  [pa] = await pictures();
  assert.ok(Math.abs(pa.left / (96 / 25.4) - 1) < 0.4, 'one millimetre from the edge: ' + JSON.stringify(pa));
  await k.driver.findElement({ id: 'objectSnapToggle' }).click();

  // Distance from Text: 12 mm on the right keeps the text that far from the picture.
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('#imageWrapButton')).click();
  await (await ribbonControl('[data-wrap-distance-kind="image"]')).click();
  await quickField(k.driver, 'right', '12');
  await k.driver.findElement({ css: '#quickFormBody [data-quick-field="right"]' }).sendKeys(Key.ENTER);
  await k.waitFor(() => k.js(`return document.querySelector('[data-doc-object-id="${a.id}"]').getAttribute('data-wrap-right') === '12'`));
  assert.equal(await lastLabel(), 'Text wrapping changed');
  const gap = await textGapRightOf(a.id);
  assert.ok(gap !== null && Math.abs(gap - 12) < 1.5, 'text 12 mm from the picture: ' + gap);
  assert.deepEqual(await k.errors(), []);
});

// The Object or Chart tab's fields as the student sees them.
const fieldValues = (ids) => k.js('return arguments[0].map((id) => { const el = document.getElementById(id); return el.disabled ? "disabled" : el.value; })', ids);
// Types a number into a ribbon field and presses Enter, as a student does.
// Every value typed here changes the object, so the step is waited for in the history.
async function typeInField(id, text) {
  const step = () => k.js(`const h = ${ED}.history; return JSON.stringify([h.index, h.entries().length, h.entries()[h.index] && h.entries()[h.index].label])`);
  const before = await step();
  const el = await ribbonControl('#' + id);
  await el.click();
  await k.waitFor(() => k.js('return document.activeElement === document.getElementById(arguments[0])', id), { timeout: 20000 });
  await k.chord([Key.CONTROL], 'a');
  await k.type(text, Key.ENTER);
  await k.waitFor(async () => (await step()) !== before, { timeout: 20000 });
  await k.settle(300);
}
// Shapes and charts on the live page: size, position, and the chart's drawing box.
const objectsOnPage = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-content :is(.doc-shape,.doc-chart)')).map((el) => {
  const svg = el.classList.contains('doc-chart') ? el.querySelector('svg') : null;
  return { id: el.getAttribute('data-doc-object-id'), kind: el.classList.contains('doc-chart') ? 'chart' : 'shape', w: parseFloat(el.style.width), h: parseFloat(el.style.height),
    x: Number(el.getAttribute('data-position-x-mm')), y: Number(el.getAttribute('data-position-y-mm')), anchor: el.getAttribute('data-anchor'),
    z: el.getAttribute('data-object-z'), lock: el.getAttribute('data-lock-aspect'), selected: el.classList.contains('doc-object-selected'), viewBox: svg && svg.getAttribute('viewBox') };
});`);
const r1 = (v) => String(Math.round(v * 10) / 10);
// A point on the first page's content, given in its own (unzoomed) pixels, as window pixels.
const contentPoint = (x, y) => k.js(`const page = document.querySelector('#pageStack > .doc-page'); const c = page.querySelector('.page-content');
  const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1; const rz = page.getBoundingClientRect().width / page.offsetWidth;
  const r = c.getBoundingClientRect(); return [Math.round((r.left + arguments[0] * rz) * z / rz), Math.round((r.top + arguments[1] * rz) * z / rz)];`, x, y);

// Save As (Ctrl+Shift+S) under a new name (an earlier test may already have named the document);
// gives the saved body.
async function saveAsNamed(name) {
  const file = path.join(k.app.home, name);
  answerPanels(k.app.home, [file]);
  await k.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('s').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  const ownerAsked = () => k.js('return !!document.querySelector(".talvo-owner-dialog")');
  await k.waitFor(async () => fs.existsSync(file) || await ownerAsked(), { timeout: 20000 });
  if (await ownerAsked()) await fillOwnerDialog(k.driver);
  await k.waitFor(async () => fs.existsSync(file) && !(await k.js('return document.title')).includes('*'), { timeout: 20000 });
  return savedBody(file);
}

// Insert > Shapes > Rectangle and a click on the first page's content at (x, y) (unzoomed page pixels).
// On a busy machine the click can be lost; the student then picks the tool again and clicks once more.
async function drawRectangle(x, y) {
  const count = (await objectsOnPage()).length;
  for (let attempt = 0; ; attempt++) {
    await ribbon('insert', '#insertShapesButton');
    await (await shown('#shapePickerMenu [data-shape-kind="rectangle"]')).click();
    await clickAt(await contentPoint(x, y));
    try {
      await k.waitFor(async () => (await objectsOnPage()).length === count + 1, { timeout: 10000 });
      break;
    } catch (err) {
      if (attempt === 1) throw err;
      await k.type(Key.ESCAPE);
    }
  }
  await k.settle(200);
  return (await objectsOnPage())[count];
}

test('shapes and a chart take their size, position, lock and arrange from their tabs; the fields follow the selection, a handle resize and undo; a chart moved and resized with its box is drawn anew and saved', async () => {
  await setZoom(90);
  await k.js('document.getElementById("documentScroll").scrollTop = 0');
  await freshDocument(['Shapes and charts. ' + WORDS, WORDS.repeat(2), 'Chart here.', WORDS.repeat(3)], 0);
  const SHAPE = ['shapeWidthInput', 'shapeHeightInput', 'shapePositionX', 'shapePositionY'];
  const CHART = ['chartWidthInput', 'chartHeightInput', 'chartPositionX', 'chartPositionY'];
  // Insert > Shapes > Rectangle and a click on the page: the default 35 x 22 mm shape, its numbers shown.
  const a = await drawRectangle(360, 40);
  assert.deepEqual(await fieldValues(SHAPE), [r1(a.w), r1(a.h), r1(a.x), r1(a.y)], JSON.stringify(a));

  // Width and X typed on the Object tab; each is one undo step and the fields show the result.
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await typeInField('shapeWidthInput', '50');
  assert.equal((await objectsOnPage())[0].w, 50);
  assert.equal(await lastLabel(), 'Object resized');
  await typeInField('shapePositionX', '60');
  assert.equal((await objectsOnPage())[0].x, 60);
  assert.equal(await lastLabel(), 'Object moved');
  // The lock keeps the ratio when the height is typed: 50 x 22 at 44 high is 100 wide.
  await (await ribbonControl('[data-object-aspect-lock="shape"]')).click();
  await k.settle(150);
  assert.equal(await k.js('return document.querySelector(\'[data-object-aspect-lock="shape"]\').getAttribute("aria-pressed")'), 'true');
  await typeInField('shapeHeightInput', '44');
  let [s] = await objectsOnPage();
  assert.deepEqual([s.w, s.h, s.lock], [100, 44, '1']);
  assert.deepEqual(await fieldValues(SHAPE), ['100', '44', '60', r1(a.y)]);

  // A corner dragged with the mouse: the fields show the new size.
  const se = await centre('.doc-object-transform-box [data-doc-resize-handle="se"]');
  await drag(se, [[se[0] - 20, se[1] - 5], [se[0] - 60, se[1] - 20]]);
  [s] = await objectsOnPage();
  assert.ok(s.w < 100 && Math.abs(s.w / s.h - 100 / 44) < 0.02, JSON.stringify(s));
  await k.waitFor(async () => (await fieldValues(SHAPE))[0] === r1(s.w), { timeout: 20000 });
  assert.equal((await fieldValues(SHAPE))[1], r1(s.h));
  // Undo brings the typed size back, and the fields with it.
  await undo();
  await k.waitFor(async () => (await objectsOnPage())[0].w === 100, { timeout: 20000 });
  await k.waitFor(async () => (await fieldValues(SHAPE))[0] === '100', { timeout: 20000 });

  // A second shape, Shift-clicked with the first: the sizes differ and show blank; the shared X is typed for both.
  const b = await drawRectangle(60, 200);
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`), [Key.SHIFT]);
  assert.deepEqual((await objectsOnPage()).map((o) => o.selected), [true, true]);
  assert.deepEqual((await fieldValues(SHAPE)).slice(0, 3), ['', '', ''], 'different sizes and places show blank');
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await typeInField('shapePositionX', '15');
  assert.deepEqual((await objectsOnPage()).map((o) => o.x), [15, 15]);
  assert.equal((await fieldValues(SHAPE))[2], '15');
  // Send to Back from the Object tab restacks both below the rest; Rotate Right turns the primary shape.
  await (await ribbonControl('[data-shape-layer="back"]')).click();
  await k.waitFor(async () => (await lastLabel()) === 'Object layer changed', { timeout: 20000 });
  await (await ribbonControl('#shapeRotateRight')).click();
  await k.settle(200);
  assert.equal(await k.js(`return document.querySelector('[data-doc-object-id="${a.id}"]').getAttribute('data-rotation')`), '90');
  await undo();
  await k.waitFor(() => k.js(`return document.querySelector('[data-doc-object-id="${a.id}"]').getAttribute('data-rotation') !== '90'`), { timeout: 20000 });

  // Insert > Chart at the caret, then Wrap Text > Square, Left on its tab.
  await k.type(Key.ESCAPE);
  await placeCaret('p2');
  await ribbon('insert', '#insertChartButton');
  await k.waitFor(async () => { const c = (await objectsOnPage()).find((o) => o.kind === 'chart'); return c && c.viewBox && c.selected; }, { timeout: 30000 });
  assert.deepEqual(await fieldValues(CHART), ['100', '60', '0', '0']);
  assert.deepEqual((await fieldValues(SHAPE)).slice(0, 3), ['disabled', 'disabled', 'disabled'], 'no shape selected');
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await (await ribbonControl('#chartWrapButton')).click();
  await k.driver.findElement({ css: '#chartWrapMenu [data-chart-wrap="left"]' }).click();
  await k.waitFor(() => k.js('return document.querySelector("#pageStack .doc-chart").getAttribute("data-wrap") === "left"'), { timeout: 20000 });
  // Distance from Text, from the same menu: 8 mm on the right.
  await (await ribbonControl('#chartWrapButton')).click();
  await k.driver.findElement({ css: '#chartWrapMenu [data-wrap-distance-kind="chart"]' }).click();
  await quickField(k.driver, 'right', '8');
  await k.driver.findElement({ css: '#quickFormBody [data-quick-field="right"]' }).sendKeys(Key.ENTER);
  await k.waitFor(() => k.js('return document.querySelector("#pageStack .doc-chart").getAttribute("data-wrap-right") === "8"'), { timeout: 20000 });
  assert.equal(await lastLabel(), 'Text wrapping changed');
  await typeInField('chartWidthInput', '120');
  let c = (await objectsOnPage()).find((o) => o.kind === 'chart');
  assert.deepEqual([c.w, c.h, c.viewBox], [120, 60, '0 0 720 360'], 'drawn again at the new width');
  // Align Left on the Chart tab puts it at the paper's edge; the Y typed next moves it down.
  await (await ribbonControl('[data-chart-align="left"]')).click();
  await k.waitFor(async () => (await lastLabel()) === 'Objects aligned', { timeout: 20000 });
  assert.ok(Math.abs(await k.js(`const el = document.querySelector('#pageStack .doc-chart'); const page = el.closest('.doc-page');
    return (el.getBoundingClientRect().left - page.getBoundingClientRect().left) / (page.getBoundingClientRect().width / page.offsetWidth)`)) < 1, 'at the paper edge');
  await typeInField('chartPositionY', '30');
  c = (await objectsOnPage()).find((o) => o.kind === 'chart');
  assert.equal(c.y, 30);
  const cy = c.y;

  // The chart dragged by its body and resized by its south handle: the fields follow and it is drawn anew.
  const body = await centre(`[data-doc-object-id="${c.id}"]`);
  await drag(body, [[body[0] + 10, body[1] + 10], [body[0] + 34, body[1] + 41]], [Key.ALT]);
  c = (await objectsOnPage()).find((o) => o.kind === 'chart');
  assert.ok(c.y > cy + 5, JSON.stringify(c));
  await k.waitFor(async () => (await fieldValues(CHART))[3] === r1(c.y), { timeout: 20000 });
  await k.js('document.querySelector("#pageStack .doc-chart").scrollIntoView({ block: "center" })');
  const south = await centre('.doc-object-transform-box [data-doc-resize-handle="s"]');
  await drag(south, [[south[0], south[1] + 20], [south[0], south[1] + 68]]);
  c = (await objectsOnPage()).find((o) => o.kind === 'chart');
  assert.ok(c.h > 75 && c.w === 120, JSON.stringify(c));
  assert.equal(c.viewBox, '0 0 720 ' + Math.round(c.h * 6), 'drawn again at the new height');
  assert.equal(await lastLabel(), 'Object resized');
  await k.waitFor(async () => (await fieldValues(CHART))[1] === r1(c.h), { timeout: 20000 });
  // Undo: the height and the drawing return.
  await undo();
  await k.waitFor(async () => { const u = (await objectsOnPage()).find((o) => o.kind === 'chart'); return u && u.h === 60 && u.viewBox === '0 0 720 360'; }, { timeout: 20000 });
  await k.chord([Key.CONTROL], 'y');
  await k.waitFor(async () => (await objectsOnPage()).find((o) => o.kind === 'chart').h === c.h, { timeout: 20000 });

  const saved = await saveAsNamed('Fields.twrite');
  assert.match(saved, new RegExp(`class="doc-chart[^"]*"[^>]*style="[^"]*width: 120mm; height: ${c.h}mm`));
  assert.doesNotMatch(saved, /data-chart-type/, 'the shapes keep their own drawing');
  assert.match(saved, /data-position-x-mm="15"[^>]*data-lock-aspect="1"|data-lock-aspect="1"[^>]*data-position-x-mm="15"/);
  assert.deepEqual(await k.errors(), []);
});

// Connectors on the live page: their ends in mm on the page content, what they are attached to, the path.
const connectorsOnPage = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-content .doc-connector')).map((el) => {
  const n = (a) => Number(el.getAttribute(a)); const x = n('data-position-x-mm'); const y = n('data-position-y-mm');
  const w = parseFloat(el.style.width); const h = parseFloat(el.style.height); const path = el.querySelector('.doc-connector-path');
  const side = (a) => { try { return JSON.parse(el.getAttribute(a)).side; } catch (e) { return null; } };
  return { id: el.getAttribute('data-doc-object-id'), routing: el.getAttribute('data-connector-routing'),
    from: el.getAttribute('data-connector-from-id'), to: el.getAttribute('data-connector-to-id'),
    fromSide: side('data-connector-from-anchor'), toSide: side('data-connector-to-anchor'),
    start: [x + w * n('data-connector-start-x') / 100, y + h * n('data-connector-start-y') / 100],
    end: [x + w * n('data-connector-end-x') / 100, y + h * n('data-connector-end-y') / 100],
    d: path && path.getAttribute('d'), width: path && path.getAttribute('stroke-width'), selected: el.classList.contains('doc-object-selected') };
});`);
const handlesShown = () => k.js('return document.querySelectorAll("#pageStack .doc-connector-endpoint-handle").length');
const MM = 96 / 25.4;
// Insert > Connector > Straight or Elbow, then a drag on the first page from one point to another (content pixels).
async function drawConnector(routing, from, to) {
  await idle(k.driver);
  const count = (await connectorsOnPage()).length;
  await ribbon('insert', '#insertConnectorButton');
  await (await shown(`#connectorPickerMenu [data-connector-routing="${routing}"]`)).click();
  assert.equal(await k.js('return document.body.classList.contains("document-connector-draw-mode")'), true);
  const a = await contentPoint(...from); const b = await contentPoint(...to);
  await drag(a, [[(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], b]);
  await k.waitFor(async () => (await connectorsOnPage()).length === count + 1, { timeout: 20000 });
  return (await connectorsOnPage())[count];
}

test('connectors drawn between two shapes attach to their sides and follow a dragged shape; an end handle, the line width, undo, Delete, save and reopen', async () => {
  await k.js('document.getElementById("documentScroll").scrollTop = 0');
  await freshDocument(['Connectors. ' + WORDS, WORDS.repeat(2)], 0);
  const a = await drawRectangle(40, 200);
  const b = await drawRectangle(400, 200);
  const near = (p, q, eps = 0.4) => Math.abs(p[0] - q[0]) < eps && Math.abs(p[1] - q[1]) < eps;
  const shape = async (id) => (await objectsOnPage()).find((o) => o.id === id);
  const onSide = (s, side, t) => (side === 'right' ? [s.x + s.w, s.y + s.h * t] : side === 'left' ? [s.x, s.y + s.h * t] : [s.x + s.w * t, s.y + s.h]);

  // Straight: pressed 2 mm right of the first rectangle, released 2 mm left of the second.
  let c = await drawConnector('straight', [a.x * MM + a.w * MM + 8, 240], [400 - 8, 250]);
  assert.deepEqual([c.routing, c.from, c.fromSide, c.to, c.toSide, c.selected], ['straight', a.id, 'right', b.id, 'left', true], JSON.stringify(c));
  assert.ok(near(c.start, [a.x + a.w, c.start[1]]) && near(c.end, [b.x, c.end[1]]), 'the ends sit on the sides: ' + JSON.stringify([c, a, b]));
  await k.waitFor(async () => (await lastLabel()) === 'Connector inserted', { timeout: 20000 });
  assert.equal(await handlesShown(), 2, 'a selected connector shows its two end handles');
  const tEnd = (c.end[1] - b.y) / b.h;

  // The second rectangle dragged down: the connector's end goes with it, its start stays; one undo step.
  const body = await centre(`[data-doc-object-id="${b.id}"]`);
  await drag(body, [[body[0] + 5, body[1] + 20], [body[0] + 10, body[1] + 60]]);
  const moved = await shape(b.id);
  assert.ok(moved.y > b.y + 10, JSON.stringify(moved));
  let after = (await connectorsOnPage())[0];
  assert.ok(near(after.end, onSide(moved, 'left', tEnd)) && near(after.start, c.start), 'the end follows: ' + JSON.stringify([after, moved]));
  await k.waitFor(async () => (await lastLabel()) === 'Object moved', { timeout: 20000 });
  await undo();
  await k.waitFor(async () => (await shape(b.id)).y === b.y && near((await connectorsOnPage())[0].end, c.end), { timeout: 20000 });

  // Elbow: from under the first rectangle to the second's left side, across, down and across.
  const e = await drawConnector('elbow', [a.x * MM + a.w * MM / 2, a.y * MM + a.h * MM + 8], [400 - 8, 270]);
  assert.deepEqual([e.routing, e.from, e.fromSide, e.to, e.toSide], ['elbow', a.id, 'bottom', b.id, 'left'], JSON.stringify(e));
  assert.equal((e.d.match(/L/g) || []).length, 3, 'an elbow has three legs: ' + e.d);

  // The straight one clicked on its line: the Object tab's line width styles it; its end handle dragged
  // into free space frees that end; undo joins it again.
  const line = await k.js(`const el = document.querySelector('#pageStack .doc-connector[data-connector-routing="straight"] .doc-connector-path');
    const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1; const page = el.closest('.doc-page'); const rz = page.getBoundingClientRect().width / page.offsetWidth;
    const r = el.getBoundingClientRect(); return [Math.round((r.left + r.width / 2) * z / rz), Math.round((r.top + r.height / 2) * z / rz)];`);
  await clickAt(line);
  await k.waitFor(async () => (await connectorsOnPage()).find((x) => x.routing === 'straight').selected && (await handlesShown()) === 2, { timeout: 20000 });
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await (await ribbonControl('#shapeLineWidth')).click();
  await k.chord([Key.CONTROL], 'a');
  await k.type('4', Key.TAB);
  await k.waitFor(async () => (await connectorsOnPage()).find((x) => x.routing === 'straight').width === '4', { timeout: 20000 });
  await k.waitFor(async () => (await lastLabel()) === 'Connector style changed', { timeout: 20000 });
  const handle = await centre('.doc-connector-endpoint-handle[data-doc-connector-endpoint="end"]');
  await drag(handle, [[handle[0], handle[1] + 40], [handle[0] - 30, handle[1] + 120]]);
  c = (await connectorsOnPage()).find((x) => x.routing === 'straight');
  assert.deepEqual([c.to, c.toSide, c.from], ['', null, a.id], JSON.stringify(c));
  await k.waitFor(async () => (await lastLabel()) === 'Connector changed', { timeout: 20000 });
  await undo();
  await k.waitFor(async () => (await connectorsOnPage()).find((x) => x.routing === 'straight').to === b.id, { timeout: 20000 });

  // The elbow restacked from the Object tab; Delete takes it away; undo brings it back. Escape first lets
  // go of the straight connector, whose quick toolbar may lie over the elbow's line.
  await k.type(Key.ESCAPE);
  await k.waitFor(async () => !(await connectorsOnPage()).some((x) => x.selected), { timeout: 20000 });
  const elbowLine = await centre('#pageStack .doc-connector[data-connector-routing="elbow"] .doc-connector-hit');
  await clickAt(elbowLine);
  await k.waitFor(async () => (await connectorsOnPage()).find((x) => x.routing === 'elbow').selected, { timeout: 20000 });
  // The Object tab's Send to Back puts the selected elbow under both rectangles; undo restacks it.
  const zOf = () => k.js(`const z = (css) => Number(document.querySelector('#pageStack ' + css).getAttribute('data-object-z'));
    return [z('.doc-connector[data-connector-routing="elbow"]'), z('[data-doc-object-id="${a.id}"]'), z('[data-doc-object-id="${b.id}"]')];`);
  const zBefore = await zOf();
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await (await ribbonControl('[data-shape-layer="back"]')).click();
  await k.waitFor(async () => { const [ze, za, zb] = await zOf(); return ze < za && ze < zb; }, { timeout: 20000 });
  assert.equal(await lastLabel(), 'Object layer changed');
  await undo();
  await k.waitFor(async () => JSON.stringify(await zOf()) === JSON.stringify(zBefore), { timeout: 20000 });
  if (!(await connectorsOnPage()).find((x) => x.routing === 'elbow').selected) {
    await clickAt(elbowLine);
    await k.waitFor(async () => (await connectorsOnPage()).find((x) => x.routing === 'elbow').selected, { timeout: 20000 });
  }
  await k.type(Key.DELETE);
  await k.waitFor(async () => (await connectorsOnPage()).length === 1, { timeout: 20000 });
  await undo();
  await k.waitFor(async () => (await connectorsOnPage()).length === 2, { timeout: 20000 });
  const kept = await connectorsOnPage();

  // Saved and opened again: both connectors, attached as they were, drawn.
  const file = path.join(k.app.home, 'Connectors.twrite');
  assert.match(await saveAsNamed('Connectors.twrite'), new RegExp(`class="doc-connector[^"]*"[^>]*data-connector-from-id="${a.id}"|data-connector-from-id="${a.id}"[^>]*class="doc-connector`));
  await k.load('<p data-doc-block-id="x0">Something else.</p>');
  await openProject(k.driver, k.app.home, file, 'Connectors.', { discardChanges: (await k.js('return document.title')).includes('*') });
  await k.waitFor(async () => (await connectorsOnPage()).length === 2, { timeout: 20000 });
  const reopened = await connectorsOnPage();
  const pick = (x) => [x.routing, x.from, x.fromSide, x.to, x.toSide, x.d, x.width, Math.round(x.start[0] * 10), Math.round(x.end[1] * 10)];
  assert.deepEqual(reopened.map(pick), kept.map(pick));
  assert.deepEqual(await k.errors(), []);
});

test('a chart and a shape anchored to a paragraph paste as objects of their own, with new ids, each paste one undo step', async () => {
  await k.js('document.getElementById("documentScroll").scrollTop = 0');
  await freshDocument(['Pasting objects. ' + WORDS, 'Chart here.', WORDS.repeat(2), 'Paste here.'], 1);
  const ofKind = async (kind) => (await objectsOnPage()).filter((o) => o.kind === kind);
  await ribbon('insert', '#insertChartButton');
  await k.waitFor(async () => { const [c] = await ofKind('chart'); return c && c.viewBox && c.selected; }, { timeout: 30000 });
  const [chart] = await ofKind('chart');
  assert.equal(chart.anchor, 'paragraph');
  await k.chord([Key.CONTROL], 'c');
  await placeCaret('p3');
  await k.chord([Key.CONTROL], 'v');
  await k.waitFor(async () => (await ofKind('chart')).length === 2, { timeout: 20000 });
  await k.waitFor(async () => (await ofKind('chart')).every((c) => c.viewBox), { timeout: 20000 });
  let list = await ofKind('chart');
  assert.ok(list.every((c) => c.anchor === 'paragraph' && c.w === chart.w) && list[0].id !== list[1].id, JSON.stringify(list));
  await k.waitFor(async () => (await lastLabel()) === 'Object pasted', { timeout: 20000 });
  const order = await k.blocks();
  const at = order.findIndex(([id]) => id === 'p3');
  assert.ok(at > 0 && order[at][1] === 'Paste here.' && /^Chart/.test(order[at - 1][1]), 'the copy stands before the paragraph of the caret, whose text stays: ' + JSON.stringify(order));
  await undo();
  await k.waitFor(async () => (await ofKind('chart')).length === 1, { timeout: 20000 });

  // A rectangle turned to Square, Left belongs to a paragraph and stays selected; copy and paste gives a second one.
  await drawRectangle(300, 60);
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await (await ribbonControl('#shapeWrapButton')).click();
  await k.driver.findElement({ css: '#shapeWrapMenu [data-shape-wrap="left"]' }).click();
  await k.waitFor(async () => (await ofKind('shape'))[0].anchor === 'paragraph', { timeout: 20000 });
  await k.waitFor(async () => (await ofKind('shape'))[0].selected, { timeout: 20000 });
  await k.chord([Key.CONTROL], 'c');
  await placeCaret('p3');
  await k.chord([Key.CONTROL], 'v');
  await k.waitFor(async () => (await ofKind('shape')).length === 2, { timeout: 20000 });
  list = await ofKind('shape');
  assert.ok(list.every((s) => s.anchor === 'paragraph' && s.w === 35 && s.h === 22) && list[0].id !== list[1].id, JSON.stringify(list));
  await k.waitFor(async () => (await lastLabel()) === 'Object pasted', { timeout: 20000 });
  await undo();
  await k.waitFor(async () => (await ofKind('shape')).length === 1, { timeout: 20000 });
  assert.deepEqual(await k.errors(), []);
});

// The right-click menu of an object: its entries as action, "-" when disabled, "*" when checked.
async function objectMenu(id) {
  const [x, y] = await centre(`[data-doc-object-id="${id}"]`);
  await k.driver.actions({ async: true }).move({ x, y, origin: Origin.VIEWPORT }).contextClick().perform();
  await k.driver.actions().clear();
  return k.waitFor(() => k.js(`const m = document.querySelector('.doc-object-context-menu[data-kind]');
    return m ? Array.from(m.querySelectorAll('[data-doc-context-action]')).map((b) => b.getAttribute('data-doc-context-action') + (b.disabled ? '-' : '') + (b.classList.contains('checked') ? '*' : '')) : null;`), { timeout: 20000 });
}
const toolbarActions = () => k.js(`const bar = document.querySelector('#pageStack .talvo-object-quick-toolbar');
  return bar ? Array.from(bar.querySelectorAll('[data-talvo-object-quick]')).map((b) => b.getAttribute('data-talvo-object-quick') + (b.disabled ? '-' : '')) : null;`);
const shapeAttrs = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-content .doc-shape')).map((el) => {
  const page = el.closest('.doc-page'); const z = page.getBoundingClientRect().width / page.offsetWidth * 96 / 25.4;
  const r = el.getBoundingClientRect(); const c = el.closest('.page-content').getBoundingClientRect();
  return { id: el.getAttribute('data-doc-object-id'), left: (r.left - c.left) / z, right: (r.right - c.left) / z,
  x: Number(el.getAttribute('data-position-x-mm')), w: parseFloat(el.style.width), group: el.getAttribute('data-doc-group-id'),
  fill: el.getAttribute('data-shape-fill-type'), rotation: Number(el.getAttribute('data-rotation') || 0), selected: el.classList.contains('doc-object-selected') }; })`);

test('three shapes: Distance from Text on the Object tab, Distribute evens their gaps, the quick toolbar groups them, their menu ungroups and edits a gradient; saved', async () => {
  await setZoom(90);
  await k.js('document.getElementById("documentScroll").scrollTop = 0');
  await freshDocument(['Three boxes. ' + WORDS, WORDS.repeat(16)], 0);
  const a = await drawRectangle(30, 250);
  const b = await drawRectangle(150, 290);
  const c = await drawRectangle(460, 270);

  // The first shape alone (a new shape wraps Square, Left): Wrap Text > Distance from Text, 10 mm on its right.
  await k.type(Key.ESCAPE);
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  assert.equal(await k.js(`return document.querySelector('[data-doc-object-id="${a.id}"]').getAttribute('data-wrap')`), 'left');
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="object"]' }).click();
  await (await ribbonControl('#shapeWrapButton')).click();
  await (await shown('#shapeWrapMenu [data-wrap-distance-kind="shape"]')).click();
  await quickField(k.driver, 'right', '10');
  await k.driver.findElement({ css: '#quickFormBody [data-quick-field="right"]' }).sendKeys(Key.ENTER);
  await k.waitFor(() => k.js(`return document.querySelector('[data-doc-object-id="${a.id}"]').getAttribute('data-wrap-right') === '10'`), { timeout: 20000 });
  assert.equal(await lastLabel(), 'Text wrapping changed');
  let gap = null;
  await k.waitFor(async () => { gap = await textGapRightOf(a.id); return gap !== null && Math.abs(gap - 10) < 1.5; }, { timeout: 20000 }).catch(() => assert.fail('text 10 mm from the shape: ' + gap));

  // With one shape selected, Group and the distributions wait disabled; Shift-click the other two.
  const command = (name) => k.js(`return document.querySelector('[data-panel="object"] [data-doc-object-command="${name}"]').disabled`);
  assert.deepEqual([await command('group'), await command('distribute-h')], [true, true]);
  await clickAt(await centre(`[data-doc-object-id="${b.id}"]`), [Key.SHIFT]);
  await clickAt(await centre(`[data-doc-object-id="${c.id}"]`), [Key.SHIFT]);
  assert.deepEqual((await shapeAttrs()).map((o) => o.selected), [true, true, true]);
  // Distribute Horizontally: the outer two stay, the middle one moves so both gaps are equal.
  const before = await shapeAttrs();
  await (await ribbonControl('[data-panel="object"] [data-doc-object-command="distribute-h"]')).click();
  await k.waitFor(async () => (await lastLabel()) === 'Objects distributed', { timeout: 20000 });
  // As drawn on the page: the outer edges stay, the gaps between the three are equal.
  const spread = (await shapeAttrs()).slice().sort((p, q) => p.left - q.left);
  const edges = [Math.min(...before.map((o) => o.left)), Math.max(...before.map((o) => o.right))];
  assert.ok(Math.abs(spread[0].left - edges[0]) < 0.3 && Math.abs(spread[2].right - edges[1]) < 0.3, JSON.stringify([before, spread]));
  const gaps = [spread[1].left - spread[0].right, spread[2].left - spread[1].right];
  assert.ok(Math.abs(gaps[0] - gaps[1]) <= 0.3 && gaps[0] > 5, JSON.stringify([before, spread]));

  // The quick toolbar under the three offers Group; pressed, they share one group and it offers Ungroup.
  await k.waitFor(async () => (await toolbarActions() || []).includes('group'), { timeout: 20000 });
  assert.deepEqual(await toolbarActions(), ['editText', 'front', 'back', 'group', 'delete']);
  // (Pressed at its place on screen: the page stack is zoomed, which WebDriver's own element click misjudges.)
  await clickAt(await centre('#pageStack .talvo-object-quick-toolbar [data-talvo-object-quick="group"]'));
  await k.waitFor(async () => { const l = await shapeAttrs(); return !!l[0].group && l.every((o) => o.group === l[0].group); }, { timeout: 20000 });
  assert.equal(await lastLabel(), 'Objects grouped');
  await k.waitFor(async () => (await toolbarActions() || []).includes('ungroup'), { timeout: 20000 });
  const grouped = (await shapeAttrs())[0].group;
  // The group's own box: its corner handle scales all three together, one step that undo takes back.
  const corner = await centre('.doc-group-transform-box [data-doc-group-resize-handle="se"]');
  await drag(corner, [[corner[0] + 15, corner[1] + 5], [corner[0] + 45, corner[1] + 12]]);
  const scaled = await shapeAttrs();
  assert.ok(scaled.every((o) => o.w > 36 && Math.abs(o.w - scaled[0].w) < 0.2), JSON.stringify(scaled));
  assert.equal(await lastLabel(), 'Object resized');
  // The toolbar moved with them: 8 px (page pixels) under the three, at their left edge.
  const under = await k.js(`const bar = document.querySelector('#pageStack .talvo-object-quick-toolbar'); const shapes = Array.from(document.querySelectorAll('#pageStack .page-content .doc-shape'));
    const page = bar.closest('.doc-page'); const z = page.getBoundingClientRect().width / page.offsetWidth; const b = bar.getBoundingClientRect();
    return [(b.top - Math.max(...shapes.map((el) => el.getBoundingClientRect().bottom))) / z, (b.left - Math.min(...shapes.map((el) => el.getBoundingClientRect().left))) / z];`);
  assert.ok(Math.abs(under[0] - 8) <= 2 && Math.abs(under[1]) <= 1, JSON.stringify(under));
  await undo();
  await k.waitFor(async () => (await shapeAttrs()).every((o) => o.w === 35), { timeout: 20000 });
  // Its rotate handle turns all three by one angle about their common centre; undo turns them back.
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  await k.waitFor(async () => (await shapeAttrs()).every((o) => o.selected) && await k.js('return !!document.querySelector(".doc-group-transform-box [data-doc-group-rotate-handle]")'), { timeout: 20000 });
  const knob = await centre('.doc-group-transform-box [data-doc-group-rotate-handle]');
  await drag(knob, [[knob[0] + 20, knob[1] + 4], [knob[0] + 60, knob[1] + 25]]);
  const turned = await shapeAttrs();
  assert.ok(turned[0].rotation > 1 && turned.every((o) => Math.abs(o.rotation - turned[0].rotation) < 0.05), JSON.stringify(turned));
  assert.equal(await lastLabel(), 'Object transformed');
  await undo();
  await k.waitFor(async () => (await shapeAttrs()).every((o) => o.rotation === 0), { timeout: 20000 });
  // Ctrl-click on a member of the selected group takes the whole group out of the selection.
  await clickAt(await centre(`[data-doc-object-id="${a.id}"]`));
  await k.waitFor(async () => (await shapeAttrs()).every((o) => o.selected), { timeout: 20000 });
  await clickAt(await centre(`[data-doc-object-id="${c.id}"]`), [Key.CONTROL]);
  await k.waitFor(async () => (await shapeAttrs()).every((o) => !o.selected), { timeout: 20000 });

  // Saved: the group, the spread and the distance from text are in the file.
  const middle = (await shapeAttrs()).slice().sort((p, q) => p.left - q.left)[1];
  assert.ok(Math.abs(middle.left - spread[1].left) < 0.3, 'the middle shape is back where it was spread to');
  const saved = await saveAsNamed('Boxes.twrite');
  assert.equal(saved.split(`data-doc-group-id="${grouped}"`).length - 1, 3);
  assert.match(saved, /data-wrap-right="10"/);
  assert.ok(saved.includes(`data-position-x-mm="${middle.x}"`), 'the middle shape saved where it was spread to');

  // The right-click menu of a shape: its own entries, then wrap, layers, group and delete.
  const menu = await objectMenu(b.id);
  assert.deepEqual(menu, ['shape:edit-text', 'shape:gradient', 'shape:style', 'wrap:inline', 'wrap:left*', 'wrap:right', 'wrap:top-bottom',
    'layer:front', 'layer:forward', 'layer:backward', 'layer:back', 'group-', 'ungroup', 'delete']);
  await k.driver.findElement({ css: '.doc-object-context-menu [data-doc-context-action="ungroup"]' }).click();
  await k.waitFor(async () => (await shapeAttrs()).every((o) => !o.group), { timeout: 20000 });
  assert.equal(await lastLabel(), 'Objects ungrouped');
  // Edit gradient… turns the fill into a gradient and opens the Shape Style dialog at its colours.
  await objectMenu(b.id);
  await k.driver.findElement({ css: '.doc-object-context-menu [data-doc-context-action="shape:gradient"]' }).click();
  await k.waitFor(() => k.js('const d = document.getElementById("shapeStyleDialog"); return !!d && !d.classList.contains("hidden") && document.getElementById("shapeFillType").value === "gradient"'), { timeout: 20000 });
  assert.deepEqual((await shapeAttrs()).map((o) => o.fill === 'gradient'), (await shapeAttrs()).map((o) => o.id === b.id));
  await k.type(Key.ESCAPE);
  await k.waitFor(() => k.js('return document.getElementById("shapeStyleDialog").classList.contains("hidden")'), { timeout: 20000 });
  assert.deepEqual(await k.errors(), []);
});

test('a shape on the page filled with a picture from the Shape Style dialog: Choose Image through the file panel, Apply; one undo step, saved', async () => {
  // One of the three shapes the test before left on the page.
  const shape = (await objectsOnPage()).find((o) => o.kind === 'shape');
  const fill = () => k.js(`const el = document.querySelector('[data-doc-object-id="${shape.id}"]'); const path = el.querySelector('svg [data-shape-path]');
    const image = el.querySelector('svg pattern image');
    return { type: el.getAttribute('data-shape-fill-type'), name: el.getAttribute('data-shape-fill-image-name'), fill: path && path.getAttribute('fill'),
      href: image ? image.getAttribute('href').slice(0, 22) : null };`);
  const solid = await fill();
  await objectMenu(shape.id);
  await k.driver.findElement({ css: '.doc-object-context-menu [data-doc-context-action="shape:style"]' }).click();
  await k.waitFor(() => k.driver.findElement({ id: 'shapeStyleDialog' }).isDisplayed(), { timeout: 20000 });
  // Choose Image… through the file panel names the picture and sets the fill type to Image.
  answerPanels(k.app.home, [image]);
  await (await shown('#shapeStyleChoosePictureButton')).click();
  await k.waitFor(async () => (await k.driver.findElement({ id: 'shapeStylePictureName' }).getText()) === 'stones.png', { timeout: 20000 });
  assert.equal(await k.js('return document.getElementById("shapeFillType").value'), 'image');
  const before = await k.js(`return ${ED}.history.index`);
  await k.driver.findElement({ id: 'shapeStyleApplyButton' }).click();
  await k.waitFor(async () => (await fill()).type === 'image', { timeout: 20000 });
  const pictured = await fill();
  assert.deepEqual([pictured.name, /^url\(#.+-image\)$/.test(pictured.fill), pictured.href], ['stones.png', true, 'data:image/png;base64,'], JSON.stringify(pictured));
  assert.equal(await k.js(`return ${ED}.history.index`), before + 1);
  // Ctrl+Z straight after the dialog closed, then Redo from the ribbon.
  await undo();
  await k.waitFor(async () => (await fill()).type === solid.type, { timeout: 20000 });
  assert.deepEqual(await fill(), solid);
  await (await shown('.ribbon-panel.active [data-history-action="redo"]')).click();
  await k.waitFor(async () => (await fill()).type === 'image', { timeout: 20000 });
  const saved = await saveAsNamed('Picture fill.twrite');
  assert.match(saved, /data-shape-fill-type="image"/);
  assert.ok(saved.includes('data-shape-fill-image-src="data:image/png;base64,' + fs.readFileSync(image).toString('base64') + '"'), 'the picture is saved with the shape');
  assert.deepEqual(await k.errors(), []);
});

test('Replace puts another picture in the place and size of the selected one; Reset in Picture Style takes back its size, flip and border; each one undo step, saved', async () => {
  await freshDocument(['Before the picture.', 'After the picture.'], 1);
  await insertPicture();
  const look = () => k.js(`const img = document.querySelector('#pageStack img.doc-image');
    return { src: img.getAttribute('src'), width: img.style.width, flip: img.getAttribute('data-flip-x'), border: img.getAttribute('data-border-width'), selected: img.classList.contains('doc-object-selected') };`);
  const [p0] = await pictures();
  const first = await look();
  assert.equal(first.selected, true);
  // Replace, from the Picture tab through the file panel: the new picture, in the old one's place and size.
  const other = path.join(k.app.home, 'pebbles.png');
  fs.writeFileSync(other, png(120, 90));
  answerPanels(k.app.home, [other]);
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('#imageReplaceButton')).click();
  await k.waitFor(async () => (await look()).src !== first.src, { timeout: 20000 });
  const [p1] = await pictures();
  assert.equal((await look()).src, 'data:image/png;base64,' + fs.readFileSync(other).toString('base64'));
  assert.deepEqual([p1.id, p1.w, p1.h, p1.page], [p0.id, p0.w, p0.h, p0.page]);
  assert.equal(await lastLabel(), 'Image replaced');
  await undo();
  await k.waitFor(async () => (await look()).src === first.src, { timeout: 20000 });
  await k.chord([Key.CONTROL], 'y');
  await k.waitFor(async () => (await look()).src !== first.src, { timeout: 20000 });
  await idle(k.driver);

  // A flip and a border, then Reset in the Picture Style dialog: back as inserted, one undo step.
  await clickAt(await centre('.page-content img.doc-image'));
  await k.driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
  await (await ribbonControl('#imageFlipH')).click();
  await k.waitFor(async () => (await look()).flip === '1', { timeout: 20000 });
  await (await ribbonControl('#imageStyleButton')).click();
  const border = await k.waitFor(async () => { const el = await k.driver.findElement({ id: 'imageBorderWidth' }); return (await el.isDisplayed()) ? el : null; });
  await border.clear();
  await border.sendKeys('3', Key.TAB);
  await k.waitFor(async () => (await look()).border === '3', { timeout: 20000 });
  const styled = await look();
  const before = await k.js(`return ${ED}.history.index`);
  await k.driver.findElement({ id: 'imageResetButton' }).click();
  await k.waitFor(async () => (await look()).flip === '0', { timeout: 20000 });
  const reset = await look();
  assert.deepEqual([reset.width, reset.flip, reset.border, reset.src], ['', '0', '0', styled.src]);
  assert.equal(await k.js(`return ${ED}.history.index`), before + 1);
  assert.equal(await k.js('return document.getElementById("imageStyleDialog").classList.contains("hidden")'), true);
  await undo();
  await k.waitFor(async () => (await look()).flip === '1', { timeout: 20000 });
  assert.deepEqual(await look(), Object.assign({}, styled, { selected: (await look()).selected }));
  await k.chord([Key.CONTROL], 'y');
  await k.waitFor(async () => (await look()).flip === '0', { timeout: 20000 });
  const saved = await saveAsNamed('Replaced.twrite');
  assert.ok(saved.includes(fs.readFileSync(other).toString('base64')), 'the replacing picture is saved');
  assert.match(saved, /data-flip-x="0"/);
  assert.deepEqual(await k.errors(), []);
});

test('a picture too large for the project to be saved is refused at Insert > Image with the reason; the saved project keeps its text', async () => {
  await freshDocument(['The field notes saved before the large picture.'], 0);
  const file = path.join(k.app.home, 'Before the picture.twrite');
  await saveAsNamed('Before the picture.twrite');
  const history = await k.js(`return ${ED}.history.index`);
  // 48 MiB on disk is 64 MiB as the Base64 the document keeps: past what a project can be saved at.
  const large = path.join(k.app.home, 'scan.png');
  fs.writeFileSync(large, png(8, 8));
  fs.truncateSync(large, 48 * 1024 * 1024);
  try {
    answerPanels(k.app.home, [large]);
    await ribbon('insert', '#insertImageButton');
    const toast = () => k.js('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');
    // The host reads the whole file and hands its Base64 to the page before the page can refuse it.
    await k.waitFor(async () => (await toast()).includes('64 MB'), { timeout: 60000 });
    assert.equal(await toast(), 'This picture would make the project larger than 64 MB, the most it can be saved at. It was not inserted.');
  } finally {
    fs.rmSync(large, { force: true });
  }
  // Nothing changed: no picture, no history step, nothing unsaved; the saved file opens with its text.
  assert.deepEqual(await pictures(), []);
  assert.equal(await k.js(`return ${ED}.history.index`), history);
  assert.ok(!(await k.js('return document.title')).includes('*'));
  await openProject(k.driver, k.app.home, file, 'The field notes saved before the large picture.');
  assert.deepEqual(await pictures(), []);
  assert.match(savedBody(file), /The field notes saved before the large picture\./);
  assert.deepEqual(await k.errors(), []);
});
