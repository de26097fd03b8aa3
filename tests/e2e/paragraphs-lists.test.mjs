// Lists in the real application, as a student uses them: the Home tab's Bullets and Numbering galleries,
// Tab and Shift+Tab in a list, the indent buttons, restart and continue numbering (also on numbered
// headings); then Save, reopen and check what came back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';
import { saveAs, savedDocument } from './support/save-kit.mjs';
import { ED, sleep, editorReady, idle, click, keys, chord, outline, savedOutline, untilOutline } from './support/paragraph-kit.mjs';


test('bullets and numbering from the galleries, Tab and Shift+Tab in a list, the indent buttons, kept after save and reopen', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Lists.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    await keys(driver, 'Apples', Key.ENTER, 'Pears', Key.ENTER, 'Plums');
    await idle(driver);
    await chord(driver, [Key.CONTROL], 'a');
    await click(driver, '#bulletsButton');
    await click(driver, '#bulletsMenu [data-list-kind="ul"][data-list-style="disc"]');
    await untilOutline(driver, (o) => o[0][0] === 'ul');
    assert.deepEqual(await outline(driver), [['ul', 'disc', null, [['Apples', []], ['Pears', []], ['Plums', []]]]]);
    assert.equal(await driver.executeScript('return getComputedStyle(document.querySelector(".page-content ul")).listStyleType'), 'disc');
    // The list kept the selection; the Bullets button shows the list.
    assert.equal(await driver.executeScript('return getSelection().toString().replace(/\\s+/g, " ").trim()'), 'Apples Pears Plums');
    await waitFor(driver, () => driver.executeScript('return document.getElementById("bulletsButton").getAttribute("aria-pressed") === "true"'));

    // A new item, Tab moves it under the item before, Shift+Tab back out, Tab again.
    await keys(driver, Key.END, Key.ENTER, 'Red plums');
    await idle(driver);
    await keys(driver, Key.TAB);
    await untilOutline(driver, (o) => o[0][3].length === 3);
    assert.deepEqual(await outline(driver), [['ul', 'disc', null, [['Apples', []], ['Pears', []], ['Plums', [['ul', 'disc', null, [['Red plums', []]]]]]]]]);
    await chord(driver, [Key.SHIFT], Key.TAB);
    await untilOutline(driver, (o) => o[0][3].length === 4);
    assert.deepEqual((await outline(driver))[0][3].map((i) => i[0]), ['Apples', 'Pears', 'Plums', 'Red plums']);
    // The caret stayed in the moved item: typing goes on there.
    await keys(driver, '!');
    await untilOutline(driver, (o) => o[0][3][3][0] === 'Red plums!');
    await click(driver, '#increaseIndentButton');
    await untilOutline(driver, (o) => o[0][3].length === 3);
    await idle(driver);

    // Numbering: the whole list, nested level too, becomes upper-case roman numerals; undo and redo.
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-kind="ol"][data-list-style="upper-roman"]');
    await untilOutline(driver, (o) => o[0][0] === 'ol');
    assert.deepEqual(await outline(driver), [['ol', 'upper-roman', null, [['Apples', []], ['Pears', []], ['Plums', [['ol', 'upper-roman', null, [['Red plums!', []]]]]]]]]);
    // Opened again, the gallery marks the style in use.
    await click(driver, '#numberingButton');
    assert.deepEqual(await driver.executeScript('return Array.from(document.querySelectorAll("#numberingMenu .active-toggle")).map((b) => b.getAttribute("data-list-style"))'), ['upper-roman']);
    await keys(driver, Key.ESCAPE);
    await chord(driver, [Key.CONTROL], 'z');
    await untilOutline(driver, (o) => o[0][0] === 'ul');
    await chord(driver, [Key.CONTROL], 'y');
    await untilOutline(driver, (o) => o[0][0] === 'ol');

    // A paragraph after the list, a second numbered list from the shortcut that continues the first.
    await chord(driver, [Key.CONTROL], Key.END);
    // Enter on the empty nested item moves it out, on the empty top item ends the list.
    await keys(driver, Key.ENTER, Key.ENTER, Key.ENTER, 'Between', Key.ENTER, 'Cherries');
    await idle(driver);
    await chord(driver, [Key.CONTROL, Key.SHIFT], '7');
    await untilOutline(driver, (o) => o.length === 3);
    await idle(driver);
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="continue"]');
    await untilOutline(driver, (o) => o[2][2] === '4');
    assert.deepEqual(await outline(driver), [
      ['ol', 'upper-roman', null, [['Apples', []], ['Pears', []], ['Plums', [['ol', 'upper-roman', null, [['Red plums!', []]]]]]]],
      ['p', 'Between'], ['ol', 'decimal', '4', [['Cherries', []]]]]);
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="restart"]');
    await untilOutline(driver, (o) => o[2][2] === '1');

    // None turns the list back into a paragraph; the indent button then indents the paragraph.
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="none"]');
    await untilOutline(driver, (o) => o[2][0] === 'p');
    await click(driver, '#increaseIndentButton');
    await waitFor(driver, () => driver.executeScript('return document.querySelectorAll(".page-content > p")[1].style.marginLeft === "6.35mm"'));
    await click(driver, '#decreaseIndentButton');
    await waitFor(driver, () => driver.executeScript('return document.querySelectorAll(".page-content > p")[1].style.marginLeft === ""'));
    await idle(driver);
    const before = await outline(driver);
    await saveAs(driver, app.home, file);
    const saved = savedDocument(file);
    assert.deepEqual(await savedOutline(driver, saved.html), before);
    assert.equal(await app.driver.executeScript('return window.__talvoConsoleErrors ? window.__talvoConsoleErrors.length : 0'), 0);
  } finally {
    await stopApp(app);
  }

  app = await openApp({ home: app.home, args: [file] });
  try {
    const { driver } = app;
    await editorReady(driver);
    await untilOutline(driver, (o) => o.length === 3, { timeout: 20000 });
    assert.deepEqual(await outline(driver), [
      ['ol', 'upper-roman', null, [['Apples', []], ['Pears', []], ['Plums', [['ol', 'upper-roman', null, [['Red plums!', []]]]]]]],
      ['p', 'Between'], ['p', 'Cherries']]);
    assert.equal(await driver.executeScript('return getComputedStyle(document.querySelector(".page-content ol")).listStyleType'), 'upper-roman');
  } finally {
    await stopApp(app);
  }
});

test('restart and continue numbering on a numbered heading', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    await click(driver, '.doc-page .page-content');
    const h1 = () => driver.actions().keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('1').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await keys(driver, 'Aims');
    await h1();
    await keys(driver, Key.END, Key.ENTER, 'Methods');
    await h1();
    await idle(driver);
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="heading-outline"]');
    const labels = () => driver.executeScript('return Array.from(document.querySelectorAll("#pageStack .page-content > h1")).map((h) => h.getAttribute("data-heading-number"))');
    await waitFor(driver, async () => (await labels()).join() === '1,2');
    await idle(driver);
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="restart"]');
    await waitFor(driver, async () => (await labels()).join() === '1,1');
    assert.deepEqual(await driver.executeScript('const h = document.querySelectorAll("#pageStack .page-content > h1")[1]; return [h.getAttribute("data-outline-restart"), h.getAttribute("data-outline-start-at")]'), ['1', '1']);
    await idle(driver);
    await click(driver, '#numberingButton');
    await click(driver, '#numberingMenu [data-list-action="continue"]');
    await waitFor(driver, async () => (await labels()).join() === '1,2');
  } finally {
    await stopApp(app);
  }
});
