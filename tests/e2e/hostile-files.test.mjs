// Hostile files in the real application, opened the way a student opens a project (Ctrl+O and the
// open panel): a body with elements named after document methods opens with its text and saves
// it back; a document nested far too deep, a manifest stored as "/manifest.json" and a copy bomb
// are refused with their messages while the window stays usable; a settings file nested far too
// deep does not stop the application from starting.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, invoke, makeHome, openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';
import { copyBomb, deepDocumentText, unsignedProject } from '../page/support/hostile-packages.mjs';

async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript(
    'return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}

async function typeAtEnd(driver, text) {
  const content = await driver.findElement({ css: '.doc-page .page-content' });
  await content.click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await driver.actions().sendKeys(text).perform();
}

const press = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const bodyText = (driver) => driver.executeScript(
  'return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');
const toast = (driver) => driver.executeScript('const t = document.getElementById("toast"); return t ? t.textContent : ""');

async function giveOwner(driver) {
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 20000 });
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
}

function savedDocument(file) {
  const text = execFileSync('python3', ['-c', 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("document.json").decode("utf-8"))', file],
    { encoding: 'utf8' });
  return JSON.parse(text);
}

const CLOBBER_BODY = '<p>Words before the form.</p><form name="getElementById"><p>Words inside the form.</p></form>' +
  '<p><img name="querySelector" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">Words after the image.</p>';

test('a body with elements named after document methods opens with its text, edits and saves it back', async () => {
  const app = await openApp();
  const file = path.join(app.home, 'Clobber.twrite');
  fs.writeFileSync(file, unsignedProject({ html: CLOBBER_BODY }));
  try {
    const { driver } = app;
    await editorReady(driver);
    answerPanels(app.home, [file]);
    await press(driver, 'o');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Words after the image.'), { timeout: 20000 });
    const page = await driver.executeScript(`return {
      text: document.querySelector('.doc-page .page-content').textContent,
      named: document.querySelectorAll('.doc-page [name], .doc-page form').length,
      native: document.getElementById === Document.prototype.getElementById && document.querySelector === Document.prototype.querySelector };`);
    assert.deepEqual(page, { text: 'Words before the form.Words inside the form.Words after the image.', named: 0, native: true });
    assert.doesNotMatch(await toast(driver), /could not be completed/);

    await typeAtEnd(driver, ' Typed later.');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Typed later.'));
    const before = fs.readFileSync(file);
    await press(driver, 's');
    await giveOwner(driver);
    await waitFor(driver, () => !fs.readFileSync(file).equals(before), { timeout: 30000 });
    const saved = savedDocument(file);
    const words = saved.html.replace(/<[^>]*>/g, '').replace(/&nbsp;|\u00a0/g, ' ');
    assert.equal(words, 'Words before the form.Words inside the form.Words after the image. Typed later.');
    assert.doesNotMatch(saved.html, /<form|name=/);
    assert.match(saved.html, /<img [^>]*src="data:image\/gif;base64,R0lGODlhAQABAAAAACw="/);
  } finally {
    await stopApp(app);
  }
});

test('a deep document, a slashed manifest and a copy bomb are refused with their messages; the window stays usable', async () => {
  const app = await openApp();
  const deep = path.join(app.home, 'Deep.twrite');
  const slashed = path.join(app.home, 'Slashed.twrite');
  const bomb = path.join(app.home, 'Bomb.twrite');
  fs.writeFileSync(deep, unsignedProject({ documentText: deepDocumentText(50000) }));
  fs.writeFileSync(slashed, unsignedProject({ manifestName: '/manifest.json' }));
  const bombBytes = copyBomb({ blobSize: 512 * 1024, records: 3000, html: '<p>Bomb body.</p>' });
  fs.writeFileSync(bomb, bombBytes);
  try {
    const { driver } = app;
    await editorReady(driver);
    const cases = [
      [deep, 'Invalid Talvo Voduz project package.'],
      [slashed, 'Talvo Voduz project is missing manifest.json.'],
    ];
    for (const [file, message] of cases) {
      answerPanels(app.home, [file]);
      await press(driver, 'o');
      await waitFor(driver, async () => (await toast(driver)) === message, { timeout: 20000 });
      await driver.executeScript('document.getElementById("toast").textContent = ""');
    }

    answerPanels(app.home, [bomb]);
    await press(driver, 'o');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Bomb body.'), { timeout: 20000 });
    await typeAtEnd(driver, ' More.');
    await waitFor(driver, async () => (await bodyText(driver)).includes('More.'));
    await press(driver, 's');
    await giveOwner(driver);
    await waitFor(driver, async () => /^Damaged ZIP directory: entries share their data \(media\/copy-\d+\.bin\)\.$/.test(await toast(driver)),
      { timeout: 30000 });
    assert.ok(fs.readFileSync(bomb).equals(Buffer.from(bombBytes)), 'the project on disk is untouched');
    assert.equal(await driver.executeScript('return document.title.includes("*")'), true, 'the document stays unsaved');
    await typeAtEnd(driver, ' Still typing.');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Still typing.'));
  } finally {
    await stopApp(app);
  }
});

test('a settings file nested seventy thousand levels deep is refused and the application still starts', async () => {
  const home = makeHome();
  const settings = path.join(home, '.config/com.talvo.voduz/settings.json');
  fs.mkdirSync(path.dirname(settings), { recursive: true });
  const deep = `{"ui": ${'['.repeat(70000)}${']'.repeat(70000)}}`;
  fs.writeFileSync(settings, deep);
  const app = await openApp({ home });
  try {
    const { driver } = app;
    await editorReady(driver);
    const read = await invoke(driver, 'preferences_read');
    assert.deepEqual(read, { ok: false, error: 'The settings file is nested too deeply.', type: 'string' });
    await typeAtEnd(driver, 'Started anyway.');
    await waitFor(driver, async () => (await bodyText(driver)).includes('Started anyway.'));
    assert.equal(fs.readFileSync(settings, 'utf8'), deep, 'the file is left for the student to see');
  } finally {
    await stopApp(app);
  }
});
