// Shapes and text boxes in the real application, as a student makes them: Insert > Shapes and a drag
// on the page, the Object tab's Fill menu, Line fields and Shape Style dialog, Edit Text and typing,
// tight wrap around the oval, Insert > Text Box growing with its text and marking text that cannot fit,
// copy and paste, Duplicate and Lock, ink drawn and erased on the Draw tab, then save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { saveNewProject, savedBody, launchWithProject } from './support/project-kit.mjs';
import { chord, click, clickOnPage, editorReady, idle, keys, sleep } from './support/paragraph-kit.mjs';

const MM_TO_PX = 96 / 25.4;
const WORDS = 'The river carried small stones down from the hills and the students measured each one carefully. ';

// The lines of the river paragraph beside the oval, on its left (its last line, which is not justified,
// left out), in the page's mm from the oval's left edge: where each line ends, and where tight wrap puts
// the wrap edge over that line's height: the oval's outline widened by the 5 mm shape margin (the text
// side's default distance), within the float's margin box (5 mm on the left, its top and bottom margins).
const linesBesideOval = (driver) => driver.executeScript(`
  const oval = document.querySelector('.doc-shape[data-shape-kind="oval"]');
  const page = oval.closest('.doc-page');
  const z = page.getBoundingClientRect().width / page.offsetWidth;
  const mm = 96 / 25.4 * z;
  const o = oval.getBoundingClientRect();
  const para = Array.from(page.querySelectorAll('.page-content p')).find((p) => p.textContent.includes('river'));
  const range = document.createRange();
  range.selectNodeContents(para);
  const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0);
  const lastTop = Math.max(...rects.map((r) => Math.round(r.top)));
  const lines = new Map();
  for (const r of rects) {
    if (r.bottom < o.top + 1 || r.top > o.bottom - 1 || r.right > o.right || Math.round(r.top) === lastTop) continue;
    const key = Math.round(r.top);
    const cur = lines.get(key);
    lines.set(key, { top: r.top, bottom: r.bottom, right: cur ? Math.max(cur.right, r.right) : r.right });
  }
  const cs = getComputedStyle(oval);
  const from = o.top - parseFloat(cs.marginTop) * z, to = o.bottom + parseFloat(cs.marginBottom) * z;
  const a = o.width / 2, b = o.height / 2, cx = o.left + a, cy = o.top + b, gap = 5 * mm;
  const outline = Array.from({ length: 1440 }, (_, i) => [cx + a * Math.cos(i * Math.PI / 720), cy + b * Math.sin(i * Math.PI / 720)]);
  const edgeAt = (y) => y < from || y > to ? Infinity
    : outline.reduce((e, [x, oy]) => Math.abs(y - oy) <= gap ? Math.min(e, x - Math.sqrt(gap * gap - (y - oy) ** 2)) : e, Infinity);
  return Array.from(lines.values()).sort((p, q) => p.top - q.top).map((l) => {
    let edge = Infinity;
    for (let k = 0; k <= 20; k++) edge = Math.min(edge, edgeAt(l.top + (l.bottom - l.top) * k / 20));
    return { end: (l.right - o.left) / mm, edge: edge === Infinity ? null : (Math.max(edge, o.left - gap) - o.left) / mm, middle: Math.abs((l.top + l.bottom) / 2 - cy) / mm };
  });`);

// Drags on a page's content from (x1, y1) to (x2, y2), in the content's own (unzoomed) pixels. The web
// view reports boxes inside the zoomed page stack in those pixels or as drawn (rz: reported units per
// page pixel); the pointer moves in viewport pixels.
async function dragOnPage(driver, x1, y1, x2, y2, { pageIndex = 0, block = 'start' } = {}) {
  const r = await driver.executeScript(`const c = document.querySelectorAll('#pageStack > .doc-page .page-content')[arguments[0]];
    c.scrollIntoView({ block: arguments[1] }); const b = c.getBoundingClientRect();
    return { left: b.left, top: b.top, z: window.TalvoDocumentProfile.editor.state.zoom / 100, rz: b.width / c.offsetWidth };`, pageIndex, block);
  const at = (x, y) => ({ origin: Origin.VIEWPORT, x: Math.round(r.left * r.z / r.rz + x * r.z), y: Math.round(r.top * r.z / r.rz + y * r.z) });
  let a = driver.actions().move(at(x1, y1)).press();
  if (x2 !== x1 || y2 !== y1) a = a.move(at((x1 + x2) / 2, (y1 + y2) / 2)).move(at(x2, y2));
  await a.release().perform();
  return r.z;
}

function assertFollowsOutline(lines) {
  const info = JSON.stringify(lines);
  assert.ok(lines.length >= 3, 'lines beside the oval: ' + info);
  for (const l of lines) assert.ok(l.edge !== null && Math.abs(l.end - l.edge) < 0.8, 'a line ends at the outline 5 mm away: ' + info);
  const middle = lines.reduce((m, l) => (l.middle < m.middle ? l : m));
  const outer = [lines[0], lines[lines.length - 1]].reduce((m, l) => (l.middle > m.middle ? l : m));
  assert.ok(middle.end < -4 && outer.end > middle.end + 2 && outer.end > -3, 'the middle line is the shortest, the outer one reaches past the square edge: ' + info);
}

const shapeState = (driver, css, index = 0) => driver.executeScript(`
  const el = document.querySelectorAll(arguments[0])[arguments[1]];
  if (!el) return null;
  const path = el.querySelector('svg [data-shape-path]');
  const label = el.querySelector('.doc-shape-label');
  const attrs = {};
  for (const a of el.attributes) if (a.name.startsWith('data-shape-') || a.name.startsWith('data-text-box') || a.name === 'data-doc-text-box' || a.name === 'data-wrap' || a.name === 'data-anchor') attrs[a.name] = a.value;
  return {
    kind: el.getAttribute('data-shape-kind'), id: el.getAttribute('data-doc-object-id'), attrs,
    width: parseFloat(el.style.width), height: parseFloat(el.style.height),
    x: Number(el.getAttribute('data-position-x-mm')), y: Number(el.getAttribute('data-position-y-mm')),
    tag: path && path.localName, fill: path && path.getAttribute('fill'), stroke: path && path.getAttribute('stroke'),
    strokeWidth: path && path.getAttribute('stroke-width'), dash: path && path.getAttribute('stroke-dasharray'),
    filter: el.style.filter, label: label ? label.innerText.trim() : null, editing: !!el.querySelector('[data-text-frame-editing="1"]'),
    selected: el.classList.contains('doc-object-selected'), overflow: el.classList.contains('doc-text-box-overflow'),
    objectTab: !document.querySelector('.ribbon-tab[data-contextual="object"]').classList.contains('contextual-hidden'),
    count: document.querySelectorAll('#pageStack .doc-shape').length
  };`, css, index);

test('a shape drawn from the gallery is filled, outlined, shadowed, labelled and kept after reopening; a text box grows with its text', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Shapes.twrite');
  let saved;
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await keys(driver, 'A paragraph the shapes sit beside, written before they were drawn.');
    await idle(driver);

    // Insert > Shapes > Oval, then a drag of 150 by 90 pixels on the page.
    await click(driver, '.ribbon-tab[data-tab="insert"]');
    await click(driver, '#insertShapesButton');
    await click(driver, '#shapePickerMenu [data-shape-kind="oval"]');
    assert.equal(await driver.executeScript('return document.body.classList.contains("document-shape-draw-mode")'), true);
    await dragOnPage(driver, 300, 120, 450, 210);  // 150 x 90 page pixels
    await waitFor(driver, async () => !!(await shapeState(driver, '.doc-shape[data-shape-kind="oval"]')), { timeout: 20000 });
    let s = await shapeState(driver, '.doc-shape[data-shape-kind="oval"]');
    assert.deepEqual([s.tag, s.selected, s.objectTab, s.attrs['data-anchor'], s.attrs['data-wrap'], s.fill, s.stroke], ['ellipse', true, true, 'page', 'left', '#dbeafe', '#2563eb'], JSON.stringify(s));
    assert.ok(Math.abs(s.width - 150 / MM_TO_PX) < 0.5 && Math.abs(s.height - 90 / MM_TO_PX) < 0.5, JSON.stringify(s));
    assert.ok(Math.abs(s.x - 300 / MM_TO_PX) < 0.5 && Math.abs(s.y - 120 / MM_TO_PX) < 0.5, 'the shape is where it was drawn: ' + JSON.stringify(s));
    assert.deepEqual(await driver.executeScript('return window.TalvoDocumentProfile.editor.commands.unboundControls()'), [], 'every Object tab control has a command or waits disabled');

    // Fill > red swatch; Line: width 4, dashed.
    await click(driver, '.ribbon-tab[data-tab="object"]');
    await click(driver, '#shapeFillMenuButton');
    await click(driver, '.talvo-ui-color-popover .talvo-color-swatch[data-color="#ff0000"]');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape')).fill === '#ff0000');
    const width = await driver.findElement({ id: 'shapeLineWidth' });
    await width.clear();
    await width.sendKeys('4', Key.TAB);
    await click(driver, '#shapeLineStyleQuick option[value="dashed"]');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape')).dash === '6 4');
    s = await shapeState(driver, '.doc-shape');
    assert.deepEqual([s.fill, s.strokeWidth, s.dash, s.attrs['data-shape-fill-type'], s.attrs['data-shape-line-width']], ['#ff0000', '4', '6 4', 'solid', '4'], JSON.stringify(s));

    // Shape Style: a soft shadow, corner preset left alone.
    await click(driver, '#shapeAdvancedStyleButton');
    await waitFor(driver, () => driver.findElement({ id: 'shapeStyleDialog' }).isDisplayed());
    assert.equal(await driver.findElement({ id: 'shapeLineWidthDialog' }).getAttribute('value'), '4');
    await click(driver, '#shapeShadowPresetDialog option[value="soft"]');
    await click(driver, '#shapeStyleApplyButton');
    await waitFor(driver, async () => /drop-shadow/.test((await shapeState(driver, '.doc-shape')).filter));
    assert.equal((await shapeState(driver, '.doc-shape')).attrs['data-shape-effect-shadow'], 'soft');

    // Edit Text, type a label, Escape.
    await click(driver, '#shapeEditText');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape')).editing);
    await keys(driver, 'Sun');
    await keys(driver, Key.ESCAPE);
    await waitFor(driver, async () => !(await shapeState(driver, '.doc-shape')).editing);
    s = await shapeState(driver, '.doc-shape');
    assert.equal(s.label, 'Sun');
    assert.ok((await driver.executeScript('return document.querySelector(".page-content > p").textContent')).startsWith('A paragraph the shapes'), 'the page text is untouched');

    // Undo takes the label back, redo brings it again.
    await click(driver, '.ribbon-panel.active [data-history-action="undo"]');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape')).label === '');
    await click(driver, '.ribbon-panel.active [data-history-action="redo"]');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape')).label === 'Sun');

    // Text beside the oval: with square wrap every line stops at one edge before its box. Tight, Right
    // makes it a float of the paragraph beside it, left where the student sees it.
    await clickOnPage(driver, '.page-content > p', 'end');
    await keys(driver, Key.END, Key.ENTER, Key.ENTER, Key.ENTER, Key.ENTER, WORDS.repeat(3));
    await click(driver, '.ribbon-tab[data-tab="home"]');
    await click(driver, '.ribbon-panel.active [data-command="justifyFull"]');  // lines end exactly at the wrap edge
    await idle(driver);
    await waitFor(driver, async () => (await linesBesideOval(driver)).length >= 3, { timeout: 10000 });
    const square = await linesBesideOval(driver);
    const spread = (list) => Math.max(...list.map((l) => l.end)) - Math.min(...list.map((l) => l.end));
    assert.ok(square.every((l) => l.end <= 0.5) && spread(square) < 0.5, 'square wrap: the lines stop at one edge before the box: ' + JSON.stringify(square));
    const ovalBox = () => driver.executeScript(`const o = document.querySelector('.doc-shape[data-shape-kind="oval"]'); const c = o.closest('.page-content');
      const z = c.getBoundingClientRect().width / c.offsetWidth * 96 / 25.4; const r = o.getBoundingClientRect(); const cr = c.getBoundingClientRect();
      return { left: (r.left - cr.left) / z, top: (r.top - cr.top) / z };`);
    const seen = await ovalBox();
    await dragOnPage(driver, 375, 165, 375, 165);
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape[data-shape-kind="oval"]')).selected);
    await idle(driver);
    await click(driver, '.ribbon-tab[data-tab="object"]');
    await click(driver, '#shapeWrapButton');
    await click(driver, '#shapeWrapMenu [data-shape-wrap="tight-right"]');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-shape[data-shape-kind="oval"]')).attrs['data-wrap'] === 'tight-right', { timeout: 10000 });
    await idle(driver);
    const moved = await ovalBox();
    assert.ok(Math.abs(moved.left - seen.left) < 1 && Math.abs(moved.top - seen.top) < 1, 'the oval stays where it was: ' + JSON.stringify([seen, moved]));
    assert.equal((await shapeState(driver, '.doc-shape[data-shape-kind="oval"]')).attrs['data-anchor'], 'paragraph');
    // Tight: each justified line ends at the oval's outline kept 5 mm away, so lines beside its middle
    // are shorter than those near its top and bottom, which reach past the square edge.
    const tight = await linesBesideOval(driver);
    assertFollowsOutline(tight);

    // Insert > Text Box: a click gives a 55 x 28 mm box ready for typing; line by line it grows.
    await click(driver, '.ribbon-tab[data-tab="insert"]');
    await click(driver, '#textBoxButton');
    await dragOnPage(driver, 60, 320, 60, 320);
    await waitFor(driver, async () => (await shapeState(driver, '.doc-text-box')) && (await shapeState(driver, '.doc-text-box')).editing, { timeout: 20000 });
    let t = await shapeState(driver, '.doc-text-box');
    assert.deepEqual([t.width, t.height, t.fill, t.stroke, t.attrs['data-text-box-autofit']], [55, 28, '#ffffff', '#94a3b8', 'smart'], JSON.stringify(t));
    for (let i = 1; i <= 6; i++) await keys(driver, 'Line ' + i, Key.ENTER);
    await keys(driver, 'Line 7');
    await waitFor(driver, async () => (await shapeState(driver, '.doc-text-box')).height > 35, { timeout: 5000 });
    t = await shapeState(driver, '.doc-text-box');
    assert.equal(t.overflow, false, JSON.stringify(t));
    assert.match(t.label, /^Line 1\nLine 2[\s\S]*Line 7$/);
    // Clicking on the page leaves the box; its text is one undo step.
    await dragOnPage(driver, 40, 8, 40, 8);
    await waitFor(driver, async () => !(await shapeState(driver, '.doc-text-box')).editing);

    // A text box at the foot of the page cannot grow past it: the overflow marker shows.
    await click(driver, '.ribbon-tab[data-tab="insert"]');
    await click(driver, '#textBoxButton');
    const foot = await driver.executeScript('return document.querySelector(".page-content").offsetHeight - 110;');
    await dragOnPage(driver, 300, foot, 300, foot, { block: 'end' });
    await waitFor(driver, async () => (await driver.executeScript('return document.querySelectorAll(".doc-text-box").length')) === 2, { timeout: 20000 });
    for (let i = 1; i <= 8; i++) await keys(driver, 'Overflowing line ' + i, Key.ENTER);
    await waitFor(driver, async () => (await shapeState(driver, '.doc-text-box', 1)).overflow, { timeout: 5000 });
    await keys(driver, Key.ESCAPE);
    await idle(driver);
    // Copy and paste the first text box: the copy lands 5 mm lower right with an id of its own, as one
    // undo step; Ctrl+D and the toolbar's Duplicate set copies off again; Lock keeps one from moving.
    const boxes = () => driver.executeScript('return Array.from(document.querySelectorAll(".doc-text-box")).map((b) => ({ id: b.getAttribute("data-doc-object-id"), x: Number(b.getAttribute("data-position-x-mm")), y: Number(b.getAttribute("data-position-y-mm")), label: b.innerText.trim(), selected: b.classList.contains("doc-object-selected"), locked: b.getAttribute("data-object-locked") }))');
    await dragOnPage(driver, 100, 330, 100, 330);
    await waitFor(driver, async () => (await boxes())[0].selected);
    const first = (await boxes())[0];
    await chord(driver, [Key.CONTROL], 'c');
    await chord(driver, [Key.CONTROL], 'v');
    await waitFor(driver, async () => (await boxes()).length === 3, { timeout: 10000 });
    const near = (b, dx) => Math.abs(b.x - first.x - dx) < 0.05 && Math.abs(b.y - first.y - dx) < 0.05;
    let copies = (await boxes()).filter((b) => b.id !== first.id && b.label === first.label);
    assert.ok(copies.length === 1 && near(copies[0], 5) && copies[0].selected, JSON.stringify(await boxes()));
    await chord(driver, [Key.CONTROL], 'd');
    await waitFor(driver, async () => (await boxes()).some((b) => near(b, 10) && b.selected), { timeout: 10000 });
    await clickOnPage(driver, '[data-talvo-object-quick="duplicate"]');
    await waitFor(driver, async () => (await boxes()).some((b) => near(b, 15) && b.selected), { timeout: 10000 });
    await clickOnPage(driver, '[data-talvo-object-quick="lock"]');
    await waitFor(driver, async () => (await boxes()).some((b) => near(b, 15) && b.locked === '1'));
    assert.equal(await driver.executeScript('return document.querySelector("[data-talvo-object-quick=lock]").getAttribute("aria-label")'), 'Unlock object');
    assert.equal(await driver.executeScript('return document.querySelectorAll("#pageStack .doc-resize-handle, #pageStack .doc-rotation-handle").length'), 0, 'a locked box has no handles');
    await dragOnPage(driver, 100 + 15 * MM_TO_PX, 330 + 15 * MM_TO_PX, 200, 420);
    await idle(driver);
    const locked = (await boxes()).find((b) => b.locked === '1');
    assert.ok(near(locked, 15) && (await boxes()).length === 5, 'a locked box is not dragged: ' + JSON.stringify(locked));
    // Each copy and the lock were one undo step each.
    for (const count of [5, 4, 3, 2]) {
      await click(driver, '.ribbon-panel.active [data-history-action="undo"]');
      await waitFor(driver, async () => (await boxes()).length === count && !(await boxes()).some((b) => b.locked === '1'));
    }
    for (let i = 0; i < 4; i++) await click(driver, '.ribbon-panel.active [data-history-action="redo"]');
    await waitFor(driver, async () => (await boxes()).length === 5 && (await boxes()).some((b) => near(b, 15) && b.locked === '1'));

    // Draw: a red pen stroke and a marker stroke; the eraser drawn across the pen stroke takes it away
    // (one undo step) and leaves the marker; Escape puts the pointer back to selecting.
    const inks = () => driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack .doc-shape[data-ink-path]')).map((el) => ({
      color: el.getAttribute('data-shape-outline-color'), width: el.getAttribute('data-shape-line-width'), marker: el.getAttribute('data-ink-marker'),
      wrap: el.getAttribute('data-wrap'), opacity: el.querySelector('path').getAttribute('stroke-opacity'), points: el.getAttribute('data-ink-path').split('L').length }))`);
    await click(driver, '.ribbon-tab[data-tab="draw"]');
    await click(driver, '[data-ink-tool="pen"]');
    await waitFor(driver, async () => (await driver.executeScript('return document.querySelector("[data-ink-tool=pen]").getAttribute("aria-pressed") + document.getElementById("pageStack").classList.contains("write-ink-mode")')) === 'truetrue', { timeout: 10000 });
    await click(driver, '.ink-style-group .color-picker-proxy-button');
    await click(driver, '.talvo-ui-color-popover .talvo-color-swatch[data-color="#ff0000"]');
    await dragOnPage(driver, 400, 300, 560, 340);
    await waitFor(driver, async () => (await inks()).length === 1, { timeout: 10000 });
    await click(driver, '[data-ink-tool="marker"]');
    await dragOnPage(driver, 400, 380, 560, 380);
    await waitFor(driver, async () => (await inks()).length === 2, { timeout: 10000 });
    let drawn = await inks();
    assert.deepEqual(drawn.map((x) => [x.color, x.width, x.marker, x.wrap, x.opacity, x.points >= 3]),
      [['#ff0000', '4', null, 'front', '1', true], ['#ff0000', '20', '1', 'front', '0.32', true]], JSON.stringify(drawn));
    await click(driver, '[data-ink-tool="eraser"]');
    await dragOnPage(driver, 480, 280, 480, 350);
    await waitFor(driver, async () => (await inks()).length === 1, { timeout: 10000 });
    assert.equal((await inks())[0].marker, '1', 'the marker stroke is left');
    await click(driver, '.ribbon-panel.active [data-history-action="undo"]');
    await waitFor(driver, async () => (await inks()).length === 2);
    await click(driver, '.ribbon-panel.active [data-history-action="redo"]');
    await waitFor(driver, async () => (await inks()).length === 1);
    await keys(driver, Key.ESCAPE);
    await waitFor(driver, () => driver.executeScript('return !document.getElementById("pageStack").classList.contains("write-ink-mode")'));

    saved = {
      shape: await shapeState(driver, '.doc-shape[data-shape-kind="oval"]'),
      box: await shapeState(driver, '.doc-text-box'),
      lines: await linesBesideOval(driver)
    };
    await saveNewProject(driver, app.home, file);
    const body = savedBody(file);
    assert.match(body, /data-shape-kind="oval"/);
    assert.match(body, /data-doc-text-box="1"/);
    assert.match(body, /data-object-locked="1"/);
    assert.match(body, /data-ink-marker="1"/);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => !!(await shapeState(driver, '.doc-shape[data-shape-kind="oval"]')));
  try {
    const { driver } = app;
    const s = await shapeState(driver, '.doc-shape[data-shape-kind="oval"]');
    const pick = (x) => [x.tag, x.fill, x.strokeWidth, x.dash, x.label, x.width, x.height, x.attrs['data-shape-effect-shadow'], /drop-shadow/.test(x.filter)];
    assert.deepEqual(pick(s), pick(saved.shape));
    const b = await shapeState(driver, '.doc-text-box');
    assert.deepEqual([b.label, b.height, b.attrs['data-doc-text-box']], [saved.box.label, saved.box.height, '1']);
    assert.equal(s.count, 7);
    assert.equal(await driver.executeScript('return document.querySelector("[data-ink-marker=\\"1\\"] path").getAttribute("stroke-opacity")'), '0.32');
    assert.equal(s.attrs['data-wrap'], 'tight-right');
    // The text lies along the outline as it did before saving.
    const lines = await waitFor(driver, async () => { const l = await linesBesideOval(driver); return l.length === saved.lines.length && l; });
    assertFollowsOutline(lines);
    lines.forEach((l, i) => assert.ok(Math.abs(l.end - saved.lines[i].end) < 0.3, JSON.stringify([saved.lines, lines])));
  } finally {
    await app.quit();
  }
});
