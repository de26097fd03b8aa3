// Projects as a student handles them in the real application: saving a new one (Ctrl+S, the save panel
// answered with the given path, the owner dialog filled in and confirmed, then the file is on disk and
// the title has lost its unsaved mark) and opening one (Ctrl+O and the open panel). Also small project
// files written for a test, the saved package read back for checks, and a project given to a fresh
// start of the application on its command line.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from '../harness.mjs';
import { unsignedProject } from '../../page/support/hostile-packages.mjs';

export const OWNER = Object.freeze({ firstName: 'Ana', lastName: 'Horvat' });

export async function fillOwnerDialog(driver, owner = OWNER) {
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 20000 });
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys(owner.firstName);
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys(owner.lastName);
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
}

// The first save of a document: Ctrl+S, the save panel, the owner dialog.
export async function saveNewProject(driver, home, file, { owner = OWNER } = {}) {
  answerPanels(home, [file]);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await fillOwnerDialog(driver, owner);
  await waitFor(driver, () => fs.existsSync(file), { timeout: 20000 });
  await waitFor(driver, async () => !(await driver.executeScript('return document.title')).includes('*'), { timeout: 20000 });
}

// One entry of a saved package, as text.
export function packageEntry(file, name) {
  return execFileSync('python3', ['-c',
    'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode("utf-8"), end="")', file, name], { encoding: 'utf8' });
}

// The saved document's body HTML.
export function savedBody(file) {
  return String(JSON.parse(packageEntry(file, 'document.json')).html || '');
}

// A project file holding the given body, and optionally more of the document model (sections, styles).
export function writeProject(file, { html, model } = {}) {
  fs.writeFileSync(file, unsignedProject({ html, model }));
  return file;
}

// Ctrl+O with the open panel answered; resolves once the document's text is on the pages. With
// discardChanges, unsaved changes of the open document are given up with "Don't Save" when asked.
export async function openProject(driver, home, file, expectText, { discardChanges = false } = {}) {
  answerPanels(home, [file]);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  if (discardChanges) {
    const discard = await waitFor(driver, () => driver.findElements({ css: '.talvo-confirm-dialog [data-confirm="discard"]' }).then((l) => l[0] || null), { timeout: 20000 });
    await discard.click();
  }
  await waitFor(driver, () => driver.executeScript(
    'return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n").includes(arguments[0])', expectText), { timeout: 30000 });
}

// Starts the application again with the project on its command line, as the desktop does when a student
// opens the file; resolves with the running application once the editor is ready, a long body has been
// laid out to its end (it is placed in slices after the first pages show) and `ready(driver)` holds, and
// quits it when it never gets there.
export async function launchWithProject(home, file, ready, { timeout = 20000 } = {}) {
  const app = await openApp({ home, args: [file] });
  try {
    await waitFor(app.driver, () => app.driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
    await waitFor(app.driver, () => ready(app.driver), { timeout });
    await waitFor(app.driver, () => app.driver.executeScript('return !document.documentElement.hasAttribute("data-talvo-layout-pending")'), { timeout: 60000 });
    return app;
  } catch (e) {
    await app.quit();
    throw e;
  }
}
