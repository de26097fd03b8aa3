// Recovery snapshots follow the user's settings in the real application: with a 15 s interval the
// snapshot of typed words is kept well before the default 30 s; with "Save recovery information
// automatically" off, none is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key, until } from 'selenium-webdriver';
import { makeHome, openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

function homeWithSettings(settings) {
  const home = makeHome();
  const file = path.join(home, '.config/com.talvo.voduz/settings.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(settings));
  return home;
}

const snapshot = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  Promise.resolve(talvoDesktop.getRecovery()).then((r) => done(!!(r && r.data && JSON.stringify(r.data).includes('Kept words'))), () => done(false));`);

async function typeAndWait(settings, waitMs) {
  const app = await openApp({ home: homeWithSettings(settings) });
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1" && !!window.TalvoSettings'), { timeout: 30000 });
    await driver.findElement({ css: '.doc-page .page-content' }).click();
    await driver.actions().sendKeys('Kept words').perform();
    await waitFor(driver, () => driver.executeScript('return document.querySelector(".doc-page .page-content").textContent.includes("Kept words")'));
    await driver.actions().sendKeys(Key.END).perform();
    const start = Date.now();
    try {
      await waitFor(driver, () => snapshot(driver), { timeout: waitMs, interval: 500 });
      return Date.now() - start;
    } catch {
      return false;
    }
  } finally {
    await stopApp(app);
  }
}

test('the recovery snapshot follows the interval and the on/off setting', async () => {
  // Both runs wait at the same time: each has its own home, settings and recovery folder.
  const [kept, off] = await Promise.all([
    typeAndWait({ files: { autosaveRecovery: true, autosaveIntervalSeconds: 15 } }, 26000),
    typeAndWait({ files: { autosaveRecovery: false, autosaveIntervalSeconds: 15 } }, 20000)
  ]);
  assert.ok(kept !== false && kept < 26000, 'a snapshot within the 15 s interval, before the default 30 s');
  assert.equal(off, false, 'no snapshot with autosave off');
});

// A snapshot left by a run that ended without saving: "Old words" typed and kept by the editor's own
// recovery road, then the application ends.
async function leaveSnapshot(home) {
  const app = await openApp({ home });
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
    await driver.actions().sendKeys('Old words').perform();
    await waitFor(driver, () => driver.executeScript('return document.querySelector(".doc-page .page-content").textContent.includes("Old words")'));
    assert.equal(await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      TalvoDocumentProfile.editor.recovery().persist().then(done, () => done(false));`), true);
  } finally {
    await stopApp(app);
  }
}

const pageText = (driver) => driver.executeScript('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((p) => p.innerText).join("\\n")');
// The words shown, without the page's zero-width and private-use marks (never part of the text).
const words = (text) => text.replace(/[\u200b\ufeff\ue000-\uf8ff]/g, ' ').split(/\s+/).filter(Boolean).join(' ');

async function answerOffer(driver, answer) {
  await driver.wait(until.alertIsPresent(), 20000);
  const alert = await driver.switchTo().alert();
  assert.match(await alert.getText(), /unsaved document was recovered/);
  await (answer === 'restore' ? alert.accept() : alert.dismiss());
}

// Starts again over the snapshot (the offer at start, taken), keeps a new snapshot by the recovery
// road, types after it, then is offered that snapshot again over the typed text, as a start whose
// store answers after the first keys would. (From WebDriver the first keys cannot be made to beat the
// store's answer at start: it comes within a few milliseconds of the page becoming editable.)
async function typeBeforeOffer(home, answer) {
  const app = await openApp({ home, capabilities: { unhandledPromptBehavior: 'ignore' } });
  try {
    const { driver } = app;
    await answerOffer(driver, 'restore');
    await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'));
    assert.equal(words(await pageText(driver)), 'Old words');
    assert.equal(await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      TalvoDocumentProfile.editor.recovery().persist().then(done, () => done(false));`), true);
    await driver.actions().sendKeys(Key.chord(Key.CONTROL, Key.END), Key.ENTER, 'Later words').perform();
    await waitFor(driver, async () => (await pageText(driver)).includes('Later words'));
    await driver.executeScript('TalvoDocumentProfile.editor.recovery().offerAtStart(talvoDesktop.getRecovery())');
    await answerOffer(driver, answer);
    await waitFor(driver, async () => (await pageText(driver)).includes('Later words'));
    const kept = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      Promise.resolve(talvoDesktop.getRecovery()).then((r) => done(r ? r.data.html : null), () => done('unreadable'));`);
    return { text: words(await pageText(driver)), kept };
  } finally {
    await stopApp(app);
  }
}

test('a snapshot offered over typed text: taking it keeps both texts, declining keeps the typed one', async () => {
  for (const answer of ['restore', 'decline']) {
    const home = makeHome();
    await leaveSnapshot(home);
    const { text, kept } = await typeBeforeOffer(home, answer);
    // The page held "Old words" then "Later words"; a restore puts the snapshot's "Old words" before them.
    assert.equal(text, answer === 'restore' ? 'Old words Old words Later words' : 'Old words Later words', answer);
    if (answer === 'decline') assert.ok(kept === null || kept.includes('Later words'), 'the declined snapshot is gone');
  }
});
