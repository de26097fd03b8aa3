// Recovery snapshots follow the user's settings in the real application: with a 15 s interval the
// snapshot of typed words is kept well before the default 30 s; with "Save recovery information
// automatically" off, none is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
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
