// Picture editing in the real application, as a student does it: Insert > Image through the file
// panel, Picture > Crop and a drag of the edge handles (Escape restores, Done keeps), Picture Style's
// border and transparency, Alt Text, Adjustments, then save and reopen with the crop kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { saveNewProject, launchWithProject } from './support/project-kit.mjs';
import { png } from './support/png.mjs';
import { click, editorReady, idle, keys } from './support/paragraph-kit.mjs';

const picture = (driver) => driver.executeScript(`
  const img = document.querySelector('#pageStack img.doc-image');
  if (!img) return null;
  const attrs = {};
  for (const a of img.attributes) if (a.name.startsWith('data-crop-') || a.name.startsWith('data-image-') || a.name === 'data-border-width' || a.name === 'data-opacity' || a.name === 'alt') attrs[a.name] = a.value;
  const e = window.TalvoDocumentProfile.editor;
  return { attrs, filter: img.style.filter, history: e.history.index, historyLabel: e.history.entries()[e.history.index].label, clip: getComputedStyle(img).clipPath, border: img.style.border, opacity: img.style.opacity, width: img.offsetWidth, height: img.offsetHeight,
    overlay: !!document.querySelector('.doc-image-crop-overlay'), selected: img.classList.contains('doc-object-selected') };`);

// Drags a crop handle by (dx, dy) page pixels; the pointer moves in viewport pixels, boxes in the zoomed
// page stack are reported in page pixels or as drawn (rz: reported units per page pixel).
async function dragHandle(driver, edge, dx, dy) {
  const r = await driver.executeScript(`const h = document.querySelector('.doc-image-crop-overlay [data-doc-crop-edge="' + arguments[0] + '"]');
    const p = document.querySelector('.doc-page'); const b = h.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, z: window.TalvoDocumentProfile.editor.state.zoom / 100, rz: p.getBoundingClientRect().width / p.offsetWidth };`, edge);
  // Reported units to viewport pixels; the drag itself is page pixels, rz reported units each.
  const at = (x, y) => ({ origin: Origin.VIEWPORT, x: Math.round(x * r.z / r.rz), y: Math.round(y * r.z / r.rz) });
  const ux = dx * r.rz; const uy = dy * r.rz;
  await driver.actions().move(at(r.x, r.y)).press().move(at(r.x + ux / 2, r.y + uy / 2)).move(at(r.x + ux, r.y + uy)).release().perform();
}

// A click on something inside the page stack, by pointer, at its centre in viewport pixels.
async function clickOnPage(driver, css) {
  const r = await driver.executeScript(`const b = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2, z: window.TalvoDocumentProfile.editor.state.zoom / 100 / (document.querySelector('.doc-page').getBoundingClientRect().width / document.querySelector('.doc-page').offsetWidth) };`, css);
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r.x * r.z), y: Math.round(r.y * r.z) }).click().perform();
}

test('a picture is cropped with its handles, styled, described, and keeps its crop after reopening', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Cropped.twrite');
  const image = path.join(app.home, 'field.png');
  fs.writeFileSync(image, png(400, 200));
  let saved;
  try {
    const { driver } = app;
    await editorReady(driver);
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await keys(driver, 'A field photographed for the report.', Key.ENTER);
    answerPanels(app.home, [image]);
    await click(driver, '.ribbon-tab[data-tab="insert"]');
    await click(driver, '#insertImageButton');
    await waitFor(driver, async () => !!(await picture(driver)), { timeout: 15000 });
    await idle(driver);
    const p0 = await picture(driver);

    // Crop: the left handle 25 % in; Escape takes it back.
    await driver.findElement({ css: '#pageStack img.doc-image' }).click();
    await click(driver, '.ribbon-tab[data-tab="image"]');
    await click(driver, '#imageCropButton');
    await waitFor(driver, async () => (await picture(driver)).overlay);
    await dragHandle(driver, 'left', p0.width / 4, 0);
    assert.equal((await picture(driver)).attrs['data-crop-left'], '25');
    await keys(driver, Key.ESCAPE);
    await waitFor(driver, async () => !(await picture(driver)).overlay);
    assert.equal((await picture(driver)).attrs['data-crop-left'], undefined);

    // Again: left 25 %, bottom 20 %, then Done.
    await driver.findElement({ css: '#pageStack img.doc-image' }).click();
    await click(driver, '.ribbon-tab[data-tab="image"]');
    await click(driver, '#imageCropButton');
    await waitFor(driver, async () => (await picture(driver)).overlay);
    await dragHandle(driver, 'left', p0.width / 4, 0);
    await dragHandle(driver, 'bottom', 0, -p0.height / 5);
    await clickOnPage(driver, '.doc-image-crop-overlay [data-doc-crop-done]');
    await waitFor(driver, async () => !(await picture(driver)).overlay);
    let p = await picture(driver);
    assert.deepEqual([p.attrs['data-crop-left'], p.attrs['data-crop-bottom'], p.clip, p.selected], ['25', '20', 'inset(0% 0% 20% 25%)', true], JSON.stringify(p));

    // Picture Style: a 3 px border and 40 % transparency.
    await click(driver, '#imageStyleButton');
    const width = await driver.findElement({ id: 'imageBorderWidth' });
    await width.clear();
    await width.sendKeys('3', Key.TAB);
    const transparency = await driver.findElement({ id: 'imageOpacityInput' });
    await transparency.clear();
    await transparency.sendKeys('40', Key.TAB);
    await click(driver, '#imageStyleCloseButton');
    p = await picture(driver);
    assert.deepEqual([p.attrs['data-border-width'], p.attrs['data-opacity'], p.border.startsWith('3px solid'), p.opacity], ['3', '60', true, '0.6'], JSON.stringify(p));

    // Alt Text through its form.
    await click(driver, '#imageAltTextButton');
    const alt = await waitFor(driver, async () => { const f = await driver.findElements({ css: '[data-quick-field="alt"]' }); return f[0] || null; });
    await alt.sendKeys('A green field under a grey sky');
    await click(driver, '#quickFormDialog .dialog-actions .primary');
    await waitFor(driver, async () => (await picture(driver)).attrs.alt === 'A green field under a grey sky');
    // Adjustments: the ranges preview on the picture; Cancel leaves no trace, Apply is one undo step,
    // Reset All puts every range back.
    // A range is set from the keyboard: Home to its least value, End to its greatest, arrows a step.
    const range = async (name, ...presses) => {
      const el = await driver.findElement({ id: 'image' + name + 'Range' });
      await el.click();
      await el.sendKeys(...presses);
    };
    const dialogShown = () => driver.findElement({ id: 'imageAdjustmentsDialog' }).isDisplayed();
    const before = await picture(driver);
    await click(driver, '#imageAdjustmentsButton');
    await waitFor(driver, dialogShown);
    assert.equal(await driver.findElement({ id: 'imageBrightnessValue' }).getText(), '100%');
    assert.equal(await driver.findElement({ id: 'imagePosterizeValue' }).getText(), 'Off');
    await range('Brightness', Key.END, Key.ARROW_LEFT);
    await waitFor(driver, async () => (await picture(driver)).filter === 'brightness(199%)');
    assert.equal(await driver.findElement({ id: 'imageBrightnessValue' }).getText(), '199%');
    await click(driver, '#imageAdjustmentsCancelButton');
    p = await picture(driver);
    assert.deepEqual([p.attrs, p.filter, p.history, await dialogShown()], [before.attrs, '', before.history, false], JSON.stringify(p));

    await click(driver, '#imageAdjustmentsButton');
    await waitFor(driver, dialogShown);
    await range('Brightness', Key.END);
    await range('Contrast', Key.HOME, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    await click(driver, '#imageAdjustmentsApplyButton');
    await waitFor(driver, async () => !(await dialogShown()));
    p = await picture(driver);
    assert.deepEqual([p.attrs['data-image-brightness'], p.attrs['data-image-contrast'], p.filter, p.history, p.historyLabel],
      ['200', '2', 'brightness(200%) contrast(2%)', before.history + 1, 'Image adjusted'], JSON.stringify(p));
    await click(driver, '.ribbon-panel.active [data-history-action="undo"]');
    await waitFor(driver, async () => (await picture(driver)).filter === '');
    await click(driver, '.ribbon-panel.active [data-history-action="redo"]');
    await waitFor(driver, async () => (await picture(driver)).filter === 'brightness(200%) contrast(2%)');
    await driver.findElement({ css: '#pageStack img.doc-image' }).click();
    await click(driver, '.ribbon-tab[data-tab="image"]');
    await click(driver, '#imageAdjustmentsButton');
    await waitFor(driver, dialogShown);
    assert.equal(await driver.findElement({ id: 'imageContrastRange' }).getAttribute('value'), '2');
    await click(driver, '#imageAdjustmentsResetButton');
    await waitFor(driver, async () => (await picture(driver)).filter === '');
    assert.equal(await driver.findElement({ id: 'imageBrightnessValue' }).getText(), '100%');
    await keys(driver, Key.ESCAPE);
    await waitFor(driver, async () => (await picture(driver)).filter === 'brightness(200%) contrast(2%)');

    saved = await picture(driver);
    await saveNewProject(driver, app.home, file);
  } finally {
    await app.quit();
  }

  app = await launchWithProject(app.home, file, async (driver) => !!(await picture(driver)));
  try {
    const { driver } = app;
    const p = await picture(driver);
    assert.deepEqual([p.attrs, p.clip, p.border, p.opacity, p.filter], [saved.attrs, saved.clip, saved.border, saved.opacity, 'brightness(200%) contrast(2%)']);
  } finally {
    await app.quit();
  }
});
