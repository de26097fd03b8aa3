// Pictures in the real application, as a student places them: Insert > Image through the host's
// file panel, the Picture tab's Wrap Text and Anchor menus, text flowing around the picture, the
// picture moving with its paragraph or staying on its page, and the layout after save and reopen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, panelLog, waitFor } from './harness.mjs';
import { saveNewProject, launchWithProject } from './support/project-kit.mjs';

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

async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
}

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
  if (para) {
    const range = document.createRange();
    range.selectNodeContents(para);
    const rects = Array.from(range.getClientRects()).filter((x) => x.width > 0 && x.top >= r.top - 2 && x.bottom <= r.bottom + 2);
    if (rects.length) firstLineLeft = (Math.min(...rects.map((x) => x.left)) - r.right) / z;
  }
  return {
    page: pages.indexOf(page), anchor: img.getAttribute('data-anchor'), wrap: img.getAttribute('data-wrap'),
    top: Math.round((r.top - pr.top) / z), left: Math.round((r.left - pr.left) / z),
    parentIsContent: img.parentElement.classList.contains('page-content'),
    anchorBlock: img.getAttribute('data-anchor-block-id'), nextId: next && next.getAttribute('data-doc-block-id'),
    shape: img.style.getPropertyValue('shape-outside') || img.style.getPropertyValue('-webkit-shape-outside'),
    proxies: img.closest('.page-content').querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]').length,
    textGap: firstLineLeft, selected: img.classList.contains('doc-object-selected'),
    tabShown: !document.querySelector('.ribbon-tab[data-contextual="image"]').classList.contains('contextual-hidden'),
    pageIndexAttr: img.getAttribute('data-anchor-page-index'), src: img.getAttribute('src').slice(0, 22)
  };`);

// Picture tab, drop-down, item: clicked as a person does; a menu closed by a late relayout is reopened.
async function clickMenu(driver, buttonId, itemCss) {
  for (let attempt = 0; ; attempt++) {
    try {
      await driver.findElement({ css: '.page-content img.doc-image' }).click();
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
    // Two pages of empty lines, then the paragraphs the picture goes beside.
    const enters = Array.from({ length: 100 }, () => Key.ENTER).join('');
    await driver.actions().sendKeys(enters).perform();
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
    assert.ok(p.textGap !== null && p.textGap > 0, 'text runs beside the page-anchored picture: ' + JSON.stringify(p));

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
      // At the start of the document: everything below moves down.
      await driver.findElement({ css: '.doc-page .page-content' }).click();
      await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
      for (let i = 0; i < lines; i++) await driver.actions().sendKeys('New line ' + i, Key.ENTER).perform();
    };
    const anchored = p;
    await typeAbove(3);
    await waitFor(driver, async () => (await picture(driver)).top > anchored.top + 40, { timeout: 20000 });
    p = await picture(driver);
    assert.deepEqual([p.anchor, p.wrap, p.anchorBlock, p.nextId === anchored.nextId], ['paragraph', 'left', anchored.anchorBlock, true], JSON.stringify(p));

    // Tight wrap keeps the picture a paragraph float with the 2 mm minimum gap.
    await clickMenu(driver, 'imageWrapButton', '#imageWrapMenu [data-wrap-mode="tight-left"]');
    await waitFor(driver, async () => (await picture(driver)).wrap === 'tight-left', { timeout: 20000 });
    p = await picture(driver);
    assert.equal(p.anchor, 'paragraph');
    assert.ok(p.textGap > 5, 'text keeps clear of the tight picture: ' + p.textGap);

    // Anchored to the page, it stays put while the text above it grows.
    await clickMenu(driver, 'imageAnchorButton', '[data-image-anchor="page"]');
    await waitFor(driver, async () => (await picture(driver)).anchor === 'page', { timeout: 20000 });
    const pinned = await picture(driver);
    assert.equal(pinned.pageIndexAttr, '2');
    await typeAbove(3);
    await waitFor(driver, () => driver.executeScript('return document.body.textContent.includes("New line 2New line 0") || document.querySelectorAll(".page-content p").length > 0'));
    await new Promise((r) => setTimeout(r, 1500));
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
    assert.deepEqual([p.page, p.top, p.left, p.anchor, p.wrap, p.src], [saved.page, saved.top, saved.left, 'page', 'tight-left', 'data:image/png;base64,'], JSON.stringify([saved, p]));
  } finally {
    await app.quit();
  }
});
