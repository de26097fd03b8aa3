// The main road in the real application, as a student takes it: type on the page, Save, pick a
// file in the save panel (Ctrl+S), give the name once; the package verifies with an outside checker;
// a second save keeps a backup; the project opens again from the command line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { REPO, openApp, waitFor } from './harness.mjs';
import { saveNewProject } from './support/project-kit.mjs';

const VERIFIER = path.join(REPO, 'tools/verify_twrite.py');

async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
}

async function typeInPage(driver, text) {
  const content = await driver.findElement({ css: '.doc-page .page-content' });
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await driver.actions().sendKeys(text).perform();
}

const bodyText = (driver) => driver.executeScript(
  'return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');

test('type, save with the owner locked, verify, save again with a backup, reopen', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Essay.twrite');
  try {
    const { driver } = app;
    await editorReady(driver);
    await typeInPage(driver, 'Evidence of my own words.');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Evidence of my own words.'));

    await saveNewProject(driver, app.home, file);
    await waitFor(driver, async () => (await driver.executeScript('return document.title')) === 'Essay — Talvo Voduz');

    const report = execFileSync('python3', [VERIFIER, 'verify', file], { encoding: 'utf8' });
    assert.match(report, /ok|valid|verified/i, report);

    await typeInPage(driver, ' More.');
    await waitFor(driver, async () => (await driver.executeScript('return document.title')).includes('*'));
    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await waitFor(driver, () => fs.existsSync(`${file}.bak`), { timeout: 20000 });
    execFileSync('python3', [VERIFIER, 'verify', file, `${file}.bak`], { encoding: 'utf8' });
  } finally {
    await app.quit();
  }

  app = await openApp({ home: app.home, args: [file] });
  try {
    const { driver } = app;
    await editorReady(driver);
    await waitFor(driver, async () => (await bodyText(driver)).includes('Evidence of my own words. More.'), { timeout: 20000 });
    const evidence = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      Promise.resolve(talvoDesktop.getCurrentEvidence()).then((e) => done({
        available: e.available, owner: e.authorship && JSON.stringify(e.authorship).includes('Horvat') }));`);
    assert.deepEqual(evidence, { available: true, owner: true });
  } finally {
    await app.quit();
  }
});
