// Pictures in the real application, as a student places them: Insert > Image through the host's
// file panel, the Picture tab's Wrap Text and Anchor menus, text flowing around the picture, the
// picture moving with its paragraph (also onto the next page) or staying on its page, a drag that
// changes its wrap side, and the layout after save and reopen; then top and bottom, behind and in front.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { Key, Origin } from 'selenium-webdriver';
import { answerPanels, openApp, panelLog, waitFor } from './harness.mjs';
import { saveNewProject, launchWithProject } from './support/project-kit.mjs';
import { editorReady, idle } from './support/paragraph-kit.mjs';

// A solid 240 x 180 PNG built here, so no binary fixture is needed.
function png(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4); sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x3c)]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const WORDS = 'The river carried small stones down from the hills and the students measured each one carefully. ';

// Where the picture is and how the text lies beside it, read from the live page.
const picture = (driver) => driver.executeScript(`
  const img = document.querySelector('.page-content img.doc-image');
  if (!img) return null;
  const page = img.closest('.doc-page');
  const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  const r = img.getBoundingClientRect();
  const pr = page.getBoundingClientRect();
  const z = pr.width / page.offsetWidth;
  const next = img.nextElementSibling;
  let firstLineLeft = null;
  const para = img.getAttribute('data-anchor') === 'page'
    ? Array.from(img.closest('.page-content').querySelectorAll(':scope > p')).find((p) => { const b = p.getBoundingClientRect(); return b.bottom > r.top + 5 && b.top < r.bottom && p.textContent.length > 20; })
    : (next && next.tagName === 'P' ? next : null);
  let leftTextGap = null;
  if (para) {
    const range = document.createRange();
    range.selectNodeContents(para);
    const rects = Array.from(range.getClientRects()).filter((x) => x.width > 0 && x.top >= r.top - 2 && x.bottom <= r.bottom + 2);
    const right = rects.filter((x) => x.left >= r.right - 1);
    const left = rects.filter((x) => x.right <= r.left + 1);
    if (right.length) firstLineLeft = (Math.min(...right.map((x) => x.left)) - r.right) / z;
    if (left.length) leftTextGap = (r.left - Math.max(...left.map((x) => x.right))) / z;
  }
  // Every line of text on the picture's page against its box: beside it (same height), over it, below it.
  const around = { beside: 0, over: 0, below: 0 };
  for (const p of img.closest('.page-content').querySelectorAll('p')) {
    const range = document.createRange();
    range.selectNodeContents(p);
    for (const x of range.getClientRects()) {
      if (x.width <= 0) continue;
      const level = x.bottom > r.top + 2 && x.top < r.bottom - 2;
      if (level && x.right > r.left + 2 && x.left < r.right - 2) around.over += 1;
      else if (level) around.beside += 1;
      else if (x.top >= r.bottom - 2) around.below += 1;
    }
  }
  return {
    page: pages.indexOf(page), anchor: img.getAttribute('data-anchor'), wrap: img.getAttribute('data-wrap'),
    top: Math.round((r.top - pr.top) / z), left: Math.round((r.left - pr.left) / z),
    parentIsContent: img.parentElement.classList.contains('page-content'),
    anchorBlock: img.getAttribute('data-anchor-block-id'), nextId: next && next.getAttribute('data-doc-block-id'),
    shape: img.style.getPropertyValue('shape-outside') || img.style.getPropertyValue('-webkit-shape-outside'),
    proxies: img.closest('.page-content').querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]').length,
    textGap: firstLineLeft, leftTextGap, around, zIndex: getComputedStyle(img).zIndex, selected: img.classList.contains('doc-object-selected'),
    tabShown: !document.querySelector('.ribbon-tab[data-contextual="image"]').classList.contains('contextual-hidden'),
    pageIndexAttr: img.getAttribute('data-anchor-page-index'), src: img.getAttribute('src').slice(0, 22)
  };`);

// Picture tab, drop-down, item: clicked as a person does; a menu closed by a late relayout is reopened.
// A picture still selected is not clicked again (behind the text, the text would take the click).
async function clickMenu(driver, buttonId, itemCss) {
  for (let attempt = 0; ; attempt++) {
    try {
      if (!(await picture(driver)).selected) await driver.findElement({ css: '.page-content img.doc-image' }).click();
      await driver.findElement({ css: '.ribbon-tab[data-contextual="image"]' }).click();
      await driver.findElement({ id: buttonId }).click();
      const item = await driver.findElement({ css: itemCss });
      await waitFor(driver, () => item.isDisplayed(), { timeout: 3000 });
      await item.click();
      return;
    } catch (err) {
      if (attempt >= 2) throw err;
      await driver.actions().sendKeys('\uE00C').perform();
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

// A click just inside the start of the paragraph that begins with the given text, where a student
// puts the caret (the page stack is zoomed; boxes are read unzoomed).
async function clickParagraphStart(driver, text) {
  const [x, y] = await driver.executeScript(`const p = Array.from(document.querySelectorAll('#pageStack .page-content p')).find((e) => e.textContent.startsWith(arguments[0]));
    p.scrollIntoView({ block: 'center' }); const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const range = document.createRange(); range.setStart(p.firstChild, 0); range.setEnd(p.firstChild, 1); const r = range.getClientRects()[0];
    return [Math.round((r.left + 1) * z), Math.round((r.top + r.height / 2) * z)];`, text);
  await driver.actions().move({ x, y, origin: Origin.VIEWPORT }).click().perform();
}

// Presses on the picture's centre, moves it by (dx, dy) page pixels in steps and lets go.
async function dragPicture(driver, dx, dy) {
  const c = await driver.executeScript(`const img = document.querySelector('.page-content img.doc-image'); img.scrollIntoView({ block: 'center' });
    const page = img.closest('.doc-page'); const rz = page.getBoundingClientRect().width / page.offsetWidth;
    const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1; const r = img.getBoundingClientRect();
    return { x: (r.left + r.width / 2) * z / rz, y: (r.top + r.height / 2) * z / rz, s: z };`);
  let a = driver.actions({ async: true }).move({ x: Math.round(c.x), y: Math.round(c.y), origin: Origin.VIEWPORT }).press();
  for (const f of [0.25, 0.5, 0.75, 1]) a = a.move({ x: Math.round(c.x + dx * c.s * f), y: Math.round(c.y + dy * c.s * f), origin: Origin.VIEWPORT, duration: 60 });
  await a.release().perform();
}

test('a picture inserted on page 3 is wrapped, moves with its paragraph, stays on its page, and survives reopening', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Rivers.twrite');
  const image = path.join(app.home, 'stones.png');
  fs.writeFileSync(image, png(240, 180));
  let saved;
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    // Two page breaks (Ctrl+Enter), then the paragraphs the picture goes beside, on page 3.
    for (let i = 0; i < 2; i++) await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await driver.actions().sendKeys('Above the picture. ' + WORDS, Key.ENTER).perform();
    await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length >= 3'), { timeout: 20000 });

    answerPanels(app.home, [image]);
    await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
    await driver.findElement({ id: 'insertImageButton' }).click();
    await waitFor(driver, async () => !!(await picture(driver)), { timeout: 15000 });
    await driver.actions().sendKeys(WORDS.repeat(6), Key.ENTER, WORDS.repeat(3)).perform();
    assert.deepEqual(panelLog(app.home).map((e) => [e.action, e.filter]), [['open', 'Images']]);
    let p = await picture(driver);
    assert.equal(p.page, 2, JSON.stringify(p));
    assert.deepEqual([p.anchor, p.wrap, p.src, p.selected, p.tabShown], ['page', 'left', 'data:image/png;base64,', true, true]);
    assert.deepEqual(await driver.executeScript('return window.TalvoDocumentProfile.editor.commands.unboundControls()'), [], 'every Picture tab control has a command or waits disabled');
    assert.equal(await driver.executeScript('return document.getElementById("imageAdjustmentsButton").disabled'), false);
    await waitFor(driver, async () => (await picture(driver)).proxies > 0, { timeout: 20000 });
    p = await picture(driver);
    // Text beside the picture starts at or right of its edge (flush until a gap is set).
    assert.ok(p.textGap !== null && p.textGap >= 0, 'text runs beside the page-anchored picture: ' + JSON.stringify(p));

    // Square wrap, left: anchored to the paragraph beside it, where the student sees it.
    const before = p;
    await clickMenu(driver, 'imageWrapButton', '#imageWrapMenu [data-wrap-mode="left"]');
    await waitFor(driver, async () => (await picture(driver)).anchor === 'paragraph', { timeout: 20000 });
    p = await picture(driver);
    assert.deepEqual([p.wrap, p.parentIsContent, p.page, p.anchorBlock === p.nextId], ['left', true, 2, true], JSON.stringify(p));
    assert.ok(Math.abs(p.top - before.top) <= 8 && Math.abs(p.left - before.left) <= 2, JSON.stringify([before, p]));
    assert.equal(p.shape, '');  // square: the float's own box and distances
    assert.ok(p.textGap > 15 && p.textGap < 25, 'text keeps the 5 mm gap: ' + p.textGap);

    // Text typed above the paragraph pushes the picture down with it.
    const typeAbove = async (lines) => {
      // At the start of the page's first paragraph: everything below it moves down.
      await clickParagraphStart(driver, 'Above the picture.');
      await driver.actions().sendKeys(Key.HOME).perform();
      for (let i = 0; i < lines; i++) await driver.actions().sendKeys('New line ' + i, Key.ENTER).perform();
    };
    const anchored = p;
    await typeAbove(3);
    await waitFor(driver, async () => (await picture(driver)).top > anchored.top + 40, { timeout: 20000 });
    p = await picture(driver);
    assert.deepEqual([p.anchor, p.wrap, p.anchorBlock, p.nextId === anchored.nextId], ['paragraph', 'left', anchored.anchorBlock, true], JSON.stringify(p));

    // A page break typed above the text (Ctrl+Enter) carries the picture with its paragraph onto page 4,
    // text still beside it; undo brings both back.
    await idle(driver);  // the typing is its own undo step
    const onPage3 = await picture(driver);
    await clickParagraphStart(driver, 'New line 0');
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await picture(driver)).page === 3, { timeout: 20000 });
    await idle(driver);
    p = await picture(driver);
    assert.deepEqual([p.anchor, p.wrap, p.anchorBlock, p.left], ['paragraph', 'left', onPage3.anchorBlock, onPage3.left], JSON.stringify(p));
    assert.ok(p.textGap > 15 && p.textGap < 25, 'text beside it on page 4: ' + JSON.stringify(p));
    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await waitFor(driver, async () => (await picture(driver)).page === 2, { timeout: 20000 });
    await idle(driver);
    p = await picture(driver);
    assert.deepEqual([p.top, p.left, p.anchorBlock], [onPage3.top, onPage3.left, onPage3.anchorBlock], JSON.stringify([onPage3, p]));

    // Tight wrap keeps the picture a paragraph float with the 2 mm minimum gap.
    await clickMenu(driver, 'imageWrapButton', '#imageWrapMenu [data-wrap-mode="tight-left"]');
    await waitFor(driver, async () => (await picture(driver)).wrap === 'tight-left', { timeout: 20000 });
    p = await picture(driver);
    assert.equal(p.anchor, 'paragraph');
    assert.ok(p.textGap > 5, 'text keeps clear of the tight picture: ' + p.textGap);

    // Dragged past the middle of the page, the picture wraps on the other side (the same family) and
    // stays where it was dropped; the text now runs down its left side.
    const leftSide = p;
    await dragPicture(driver, 300, 0);
    await waitFor(driver, async () => (await picture(driver)).wrap === 'tight-right', { timeout: 20000 })
      .catch(async (e) => { throw new Error(e.message + ': ' + JSON.stringify([leftSide, await picture(driver)])); });
    await idle(driver);
    p = await picture(driver);
    assert.deepEqual([p.anchor, p.page], ['paragraph', 2], JSON.stringify(p));
    assert.ok(Math.abs(p.left - leftSide.left - 300) <= 8 && Math.abs(p.top - leftSide.top) <= 8, 'dropped where it was let go: ' + JSON.stringify([leftSide, p]));
    assert.ok(p.leftTextGap !== null && p.leftTextGap > 5 && p.leftTextGap < 30 && p.textGap === null, 'text on its left: ' + JSON.stringify(p));
    // The right arrow nudges it 1 mm to the right, as on the left side.
    const dropped = p;
    await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
    await waitFor(driver, async () => (await picture(driver)).left !== dropped.left, { timeout: 10000 });
    p = await picture(driver);
    assert.ok(Math.abs(p.left - dropped.left - 96 / 25.4) <= 1 && p.wrap === 'tight-right', 'nudged right: ' + JSON.stringify([dropped, p]));

    // Anchored to the page, it stays put while the text above it grows.
    await clickMenu(driver, 'imageAnchorButton', '[data-image-anchor="page"]');
    await waitFor(driver, async () => (await picture(driver)).anchor === 'page', { timeout: 20000 });
    const pinned = await picture(driver);
    assert.equal(pinned.pageIndexAttr, '2');
    const above = await driver.executeScript('return document.querySelector("#pageStack").textContent.split("New line 2").length');
    await typeAbove(3);
    await waitFor(driver, () => driver.executeScript('return document.querySelector("#pageStack").textContent.split("New line 2").length === arguments[0] + 1', above));
    await idle(driver);
    p = await picture(driver);
    assert.deepEqual([p.page, p.top, p.left, p.anchor], [pinned.page, pinned.top, pinned.left, 'page'], JSON.stringify([pinned, p]));
    saved = p;

    await saveNewProject(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => !!(await picture(driver)));
  try {
    const { driver } = app;
    const p = await picture(driver);
    assert.deepEqual([p.page, p.top, p.left, p.anchor, p.wrap, p.src], [saved.page, saved.top, saved.left, 'page', 'tight-right', 'data:image/png;base64,'], JSON.stringify([saved, p]));

    // Top and Bottom: no text beside the picture, the text goes on below it; it stays where it is seen.
    const near = (a, b) => Math.abs(a.top - b.top) <= 8 && Math.abs(a.left - b.left) <= 2;
    await clickMenu(driver, 'imageWrapButton', '#imageWrapMenu [data-wrap-mode="top-bottom"]');
    await waitFor(driver, async () => (await picture(driver)).wrap === 'top-bottom', { timeout: 20000 });
    await idle(driver);
    let q = await picture(driver);
    assert.deepEqual([q.anchor, q.around.beside, q.around.over, q.around.below > 0], ['paragraph', 0, 0, true], JSON.stringify(q));
    assert.ok(near(q, p), JSON.stringify([p, q]));
    // Behind Text and In Front of Text: the picture is pinned to the page and the lines run across it,
    // under it or over it.
    for (const [mode, layer] of [['behind', (z) => z === -1], ['front', (z) => z >= 20]]) {
      const was = await picture(driver);
      await clickMenu(driver, 'imageWrapButton', `#imageWrapMenu [data-wrap-mode="${mode}"]`);
      await waitFor(driver, async () => (await picture(driver)).wrap === mode, { timeout: 20000 });
      await idle(driver);
      q = await picture(driver);
      assert.deepEqual([q.anchor, q.proxies, q.around.over > 3, layer(Number(q.zIndex))], ['page', 0, true, true], mode + ' ' + JSON.stringify(q));
      assert.ok(near(q, was), mode + ' ' + JSON.stringify([was, q]));
    }
  } finally {
    await app.quit();
  }
});
