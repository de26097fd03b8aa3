// Saving as a student does (Ctrl+S, the save panel answered, the owner's name given once) and reading
// the saved package's document back, for end-to-end tests that check what a file keeps.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { Key } from 'selenium-webdriver';
import { answerPanels, waitFor } from '../harness.mjs';

export async function saveAs(driver, home, file) {
  answerPanels(home, [file]);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await waitFor(driver, () => driver.executeScript('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 20000 });
  await driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
  await waitFor(driver, () => fs.existsSync(file), { timeout: 20000 });
  await waitFor(driver, async () => !(await driver.executeScript('return document.title')).includes('*'), { timeout: 20000 });
}

export function savedDocument(file) {
  return JSON.parse(execFileSync('python3', ['-c',
    'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("document.json").decode("utf-8"))', file], { encoding: 'utf8' }));
}
