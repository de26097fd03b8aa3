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
const words = (text) => text.split(/\s+/).filter(Boolean).join(' ');
// A step that may meet the page's own dialog never waits for ever.
const within = (ms, promise) => Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('timed out')), ms))]);

async function answerOffer(driver, answer) {
  await driver.wait(until.alertIsPresent(), 20000);
  const alert = await driver.switchTo().alert();
  assert.match(await alert.getText(), /unsaved document was recovered/);
  await (answer === 'restore' ? alert.accept() : alert.dismiss());
}

// Starts again over the snapshot and types at once, before the offer, then answers it. On a quick
// machine the page's store can answer before the first key gets in: then the same offer is made
// again over typed text (the snapshot kept anew by the recovery road, the offer asked as at start).
async function typeBeforeOffer(home, answer) {
  const app = await openApp({ home, capabilities: { unhandledPromptBehavior: 'ignore' } });
  try {
    const { driver } = app;
    let typedFirst = true;
    try {
      await within(10000, waitFor(driver, () => driver.executeScript('return performance.getEntriesByName("talvo-editor-editable").length > 0'), { interval: 5, timeout: 10000 }));
      await within(5000, driver.actions().sendKeys('New words').perform());
    } catch {
      typedFirst = false; // the offer was already open
    }
    await answerOffer(driver, typedFirst ? answer : 'restore');
    await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'));
    if (!typedFirst) {
      // Keys of the interrupted burst can land once the dialog has gone; the snapshot kept next holds them too.
      await waitFor(driver, async () => (await pageText(driver)).includes('Old words'));
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        TalvoDocumentProfile.editor.recovery().persist().then(done, () => done(false));`), true);
      await driver.actions().sendKeys(Key.chord(Key.CONTROL, Key.END), Key.ENTER, 'Later words').perform();
      await waitFor(driver, async () => (await pageText(driver)).includes('Later words'));
      await driver.executeScript('TalvoDocumentProfile.editor.recovery().offerAtStart(talvoDesktop.getRecovery())');
      await answerOffer(driver, answer);
    }
    await waitFor(driver, async () => (await pageText(driver)).includes(typedFirst ? 'New words' : 'Later words'));
    const kept = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      Promise.resolve(talvoDesktop.getRecovery()).then((r) => done(r ? r.data.html : null), () => done('unreadable'));`);
    return { typedFirst, text: words(await pageText(driver)), kept };
  } finally {
    await stopApp(app);
  }
}

test('typing at once on start with a snapshot waiting: taking the offer keeps both texts, declining keeps the typed one', async () => {
  for (const answer of ['restore', 'decline']) {
    const home = makeHome();
    await leaveSnapshot(home);
    const { typedFirst, text, kept } = await typeBeforeOffer(home, answer);
    // Typed first: the page held "New words" only; otherwise "Old words" (restored), then "Later words" typed after it.
    const count = (w) => text.split(w).length - 1;
    const typed = typedFirst ? 'New words' : 'Later words';
    assert.equal(count('Old words'), (typedFirst ? 0 : 1) + (answer === 'restore' ? 1 : 0), `${answer}: ${text}`);
    assert.equal(count(typed), 1, `${answer}: ${text}`);
    assert.ok(text.endsWith(typed), `${answer}: the typed text follows: ${text}`);
    if (answer === 'decline') assert.ok(kept === null || kept.split('Old words').length - 1 === (typedFirst ? 0 : 1), 'the declined snapshot is gone');
    if (!typedFirst) console.log(`# ${answer}: the store answered before the first key; offered again over typed text`);
  }
});
