// Paragraph settings in the real application, as a student uses them: the custom bullet form, the line
// spacing menu, the Paragraph dialog and the Tab Stops dialog; then Save, reopen and check what came back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';
import { saveAs, savedDocument } from './support/save-kit.mjs';
import { ED, sleep, editorReady, idle, click, keys, chord, outline, savedOutline, untilOutline } from './support/paragraph-kit.mjs';


test('the custom bullet, the line spacing menu and the Paragraph dialog showing and changing what the page computes', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Paragraphs.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    await keys(driver, 'First paragraph', Key.ENTER, 'Second paragraph', Key.ENTER, 'Third paragraph');
    await idle(driver);

    // A custom bullet: the first character of what the student types.
    await click(driver, '#bulletsButton');
    await click(driver, '#bulletsMenu [data-list-action="custom-bullet"]');
    const field = await waitFor(driver, () => driver.findElement({ css: '#quickFormBody [data-quick-field="bullet"]' }));
    await field.clear();
    await field.sendKeys('➤ arrow');
    await click(driver, '#quickFormApplyButton');
    await untilOutline(driver, (o) => o[2][0] === 'ul');
    assert.deepEqual(await driver.executeScript(`const ul = document.querySelector('.page-content ul');
      return [ul.getAttribute('data-list-style'), ul.className, ul.getAttribute('data-custom-bullet'), ul.firstElementChild.getAttribute('data-custom-bullet')];`),
    ['custom', 'doc-custom-bullet-list', '➤', '➤']);
    await idle(driver);

    // Line spacing 1.5 from the menu on the first paragraph.
    await chord(driver, [Key.CONTROL], Key.HOME);
    await click(driver, '#lineSpacingButton');
    await click(driver, '#lineSpacingMenu [data-line-spacing="1.5"]');
    await waitFor(driver, () => driver.executeScript('return document.querySelector(".page-content > p").style.lineHeight === "1.5"'));
    assert.equal(await driver.executeScript('return document.querySelector(".page-content > p").getAttribute("data-line-spacing-mode")'), '1.5');
    await idle(driver);

    // The dialog on the second paragraph shows what the page computes.
    await keys(driver, Key.ARROW_DOWN);
    await click(driver, '.ribbon-panel[data-panel="home"] [data-paragraph-dialog]');
    await waitFor(driver, () => driver.findElement({ id: 'paragraphDialog' }).isDisplayed());
    const shown = await driver.executeScript(`const v = (id) => document.getElementById(id).value;
      return [v('paragraphAlignment'), v('paragraphIndentLeft'), v('paragraphSpacingAfter'), v('paragraphLineSpacing'), v('paragraphLineAt'), document.getElementById('paragraphLineAt').disabled,
        document.getElementById('paragraphSpecialBy').disabled, document.getElementById('paragraphWidowOrphan').checked];`);
    const computed = await driver.executeScript(`const p = document.querySelectorAll('.page-content > p')[1]; const cs = getComputedStyle(p);
      const mm = (px) => String(Math.max(0, Math.round(parseFloat(px) / (96 / 25.4) * 10) / 10));
      const ratio = Math.round(parseFloat(cs.lineHeight) / parseFloat(cs.fontSize) * 100) / 100;
      return [mm(cs.marginLeft), mm(cs.marginBottom), ratio];`);
    assert.deepEqual(shown.slice(0, 3), ['left', computed[0], computed[1]]);
    assert.equal(Number(shown[4]), computed[2]);
    assert.deepEqual(shown.slice(5), [shown[3] !== 'multiple', true, true]);

    // Change it: indent, first line, spacing before, exactly 18 pt, keep with next, page break before.
    const set = async (id, value) => { const el = await driver.findElement({ id }); await el.clear(); await el.sendKeys(String(value)); };
    await set('paragraphIndentLeft', 20);
    await driver.findElement({ css: '#paragraphSpecialIndent option[value="first-line"]' }).click();
    assert.equal(await driver.findElement({ id: 'paragraphSpecialBy' }).isEnabled(), true);
    await set('paragraphSpecialBy', 5);
    await set('paragraphSpacingBefore', 6);
    await driver.findElement({ css: '#paragraphLineSpacing option[value="exactly"]' }).click();
    assert.equal(await driver.findElement({ css: '#paragraphLineAtLabel > span' }).getText(), 'At (pt)');
    await set('paragraphLineAt', 18);
    await driver.findElement({ css: '#paragraphAlignment option[value="center"]' }).click();
    await driver.findElement({ id: 'paragraphPageBreakBefore' }).click();
    await click(driver, '#paragraphApplyButton');
    await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 2'));
    const applied = await driver.executeScript(`const p = Array.from(document.querySelectorAll('.page-content > p')).find((b) => b.textContent === 'Second paragraph');
      const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
      return [pages.indexOf(p.closest('.doc-page')), p.style.marginLeft, p.style.textIndent, p.style.marginTop, p.style.lineHeight, p.style.textAlign,
        p.getAttribute('data-line-spacing-mode'), p.getAttribute('data-page-break-before'), Math.round(parseFloat(getComputedStyle(p).lineHeight))];`);
    assert.deepEqual(applied, [1, '20mm', '5mm', '6mm', '18pt', 'center', 'exactly', '1', 24]);
    assert.equal((await driver.executeScript(`return ${ED}.history.entries().map((e) => e.label)`)).at(-1), 'Paragraph settings changed');
    await idle(driver);

    // Opened again, the dialog reads the new values back.
    await click(driver, '.ribbon-panel[data-panel="home"] [data-paragraph-dialog]');
    await waitFor(driver, () => driver.findElement({ id: 'paragraphDialog' }).isDisplayed());
    assert.deepEqual(await driver.executeScript(`const v = (id) => document.getElementById(id).value;
      return [v('paragraphAlignment'), v('paragraphIndentLeft'), v('paragraphSpecialIndent'), v('paragraphSpecialBy'), v('paragraphSpacingBefore'),
        v('paragraphLineSpacing'), v('paragraphLineAt'), document.getElementById('paragraphPageBreakBefore').checked];`),
    ['center', '20', 'first-line', '5', '6', 'exactly', '18', true]);
    await click(driver, '#paragraphCancelButton');
    await idle(driver);
    await saveAs(driver, app.home, file);
    const html = savedDocument(file).html;
    assert.match(html, /<p[^>]*data-line-spacing-mode="exactly"[^>]*>Second paragraph<\/p>/);
    assert.match(html, /data-custom-bullet="➤"/);
  } finally {
    await stopApp(app);
  }

  app = await openApp({ home: app.home, args: [file] });
  try {
    const { driver } = app;
    await editorReady(driver);
    await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 2'), { timeout: 20000 });
    assert.deepEqual(await driver.executeScript(`const p = Array.from(document.querySelectorAll('.page-content > p')).find((b) => b.textContent === 'Second paragraph');
      return [Array.from(document.querySelectorAll('#pageStack > .doc-page')).indexOf(p.closest('.doc-page')), p.style.marginLeft, p.style.lineHeight,
        document.querySelector('.page-content ul').getAttribute('data-custom-bullet')];`), [1, '20mm', '18pt', '➤']);
  } finally {
    await stopApp(app);
  }
});

test('the Tab Stops dialog sets, replaces and clears stops on the caret paragraph', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    await keys(driver, 'Name', Key.TAB, 'Mark');
    await idle(driver);
    await click(driver, '#tabsDialogButton');
    await waitFor(driver, () => driver.findElement({ id: 'tabStopsDialog' }).isDisplayed());
    assert.equal(await driver.findElement({ id: 'tabStopPosition' }).getAttribute('value'), '12.7');
    const set = async (id, value) => { const el = await driver.findElement({ id }); await el.clear(); await el.sendKeys(String(value)); };
    await set('tabStopPosition', 80);
    await driver.findElement({ css: '#tabStopAlignment option[value="right"]' }).click();
    await click(driver, '#tabStopSetButton');
    await set('tabStopPosition', 30);
    await driver.findElement({ css: '#tabStopAlignment option[value="left"]' }).click();
    await click(driver, '#tabStopSetButton');
    await set('tabStopPosition', 80.02);
    await driver.findElement({ css: '#tabStopAlignment option[value="center"]' }).click();
    await click(driver, '#tabStopSetButton');
    const entries = () => driver.executeScript('return Array.from(document.querySelectorAll("#tabStopsList [data-tab-stop-index]")).map((b) => b.textContent)');
    assert.deepEqual(await entries(), ['30.0 mm · Left', '80.0 mm · Centre']);
    await click(driver, '#tabStopsList [data-tab-stop-index="0"]');
    assert.equal(await driver.findElement({ id: 'tabStopPosition' }).getAttribute('value'), '30');
    await click(driver, '#tabStopClearButton');
    assert.deepEqual(await entries(), ['80.0 mm · Centre']);
    await click(driver, '#tabStopsApplyButton');
    await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".page-content > p[data-tab-stops]")'));
    assert.deepEqual(await driver.executeScript(`const p = document.querySelector('.page-content > p');
      return [p.getAttribute('data-tab-stops'), p.getAttribute('data-default-tab-interval'), p.textContent];`),
    ['[{"pos":80,"align":"center"}]', '12.7', 'Name\tMark']);
    assert.equal((await driver.executeScript(`return ${ED}.history.entries().map((e) => e.label)`)).at(-1), 'Tab stops changed');
  } finally {
    await stopApp(app);
  }
});
