// Printing a document with two sections: the header typed on the page is printed on every page, and
// the landscape second section prints on landscape paper. Done through the editor's controls (Insert >
// Header, Layout > Breaks and Section Properties, File > Print); the automation build prints to a file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { idle } from './support/paragraph-kit.mjs';
import { printedPdf } from './support/print-kit.mjs';

const printDir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-print-sections-'));
process.env.TALVO_TEST_PRINT_DIR = printDir;
const ED = 'window.TalvoDocumentProfile.editor';

let app;
before(async () => { app = await openApp(); });
after(async () => {
  await app?.quit();
  fs.rmSync(printDir, { recursive: true, force: true });
});

async function click(driver, css) {
  const el = await waitFor(driver, async () => {
    for (const e of await driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}

function pageSizes(file) {
  const out = execFileSync('pdfinfo', ['-f', '1', '-l', '99', file], { encoding: 'utf8' });
  return Array.from(out.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm))
    .map(([, w, h]) => [Math.round(Number(w) * 25.4 / 72), Math.round(Number(h) * 25.4 / 72)]);
}

test('File > Print prints the header on every page of a two-section document', async () => {
  const { driver } = app;
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
  await driver.findElement({ css: '.doc-page .page-content' }).click();
  await driver.actions().sendKeys('Portrait words.').perform();
  await idle(driver);

  await click(driver, '.ribbon-tab[data-tab="insert"]');
  await click(driver, '#headerButton');
  await waitFor(driver, () => driver.executeScript('return document.activeElement && document.activeElement.classList.contains("inline-hf-editing")'));
  await driver.actions().sendKeys('Essay header').perform();
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(driver, () => driver.executeScript('return document.querySelector(".doc-page .page-header").textContent === "Essay header"'));

  await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await click(driver, '.ribbon-tab[data-tab="layout"]');
  await click(driver, '#sectionBreakButton');
  await click(driver, '#breakSectionButton');
  await waitFor(driver, () => driver.executeScript('return document.querySelectorAll("#pageStack > .doc-page").length === 2'));
  await idle(driver);
  await driver.actions().sendKeys('Landscape words.').perform();
  await idle(driver);
  await click(driver, '#orientationButton');
  await waitFor(driver, () => driver.executeScript(`const p = document.querySelectorAll('#pageStack > .doc-page')[1];
    return p.getAttribute('data-orientation') === 'landscape';`));
  await idle(driver);

  const known = fs.readdirSync(printDir);
  await click(driver, '.ribbon-tab[data-tab="file"]');
  await click(driver, '#filePrintButton');
  const full = await printedPdf(driver, printDir, known);
  // Each page prints on its own section's paper: the landscape section on landscape A4.
  assert.deepEqual(pageSizes(full), [[210, 297], [297, 210]]);
  const pages = execFileSync('pdftotext', ['-layout', full, '-'], { encoding: 'utf8' }).split('\f').filter((p) => p.trim());
  assert.equal(pages.length, 2);
  assert.match(pages[0], /Essay header/);
  assert.match(pages[0], /Portrait words\./);
  assert.match(pages[1], /Essay header/);
  assert.match(pages[1], /Landscape words\./);
});
