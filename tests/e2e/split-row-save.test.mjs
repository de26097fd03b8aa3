// A table row cut at a page seam by an edit is saved as one row and comes back whole: Enter at the top
// of pages in the real application pushes a long table across seams, the project is saved with Ctrl+S
// and opened again, and every character of every cell is still there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { saveNewProject } from './support/project-kit.mjs';

const CITIES = ['Ljubljana', 'Zagreb', 'Maribor', 'Split', 'Rijeka', 'Celje', 'Osijek', 'Koper'];
const cell = (r, c) => Array.from({ length: 14 }, (_, i) => CITIES[(r + c + i) % 8]).join(' ');
const rows = Array.from({ length: 30 }, (_, r) => `<tr data-doc-row-id="r${r}"><td data-doc-cell-id="r${r}a">${cell(r, 0)}</td>`
  + `<td data-doc-cell-id="r${r}b">${cell(r, 1)}</td></tr>`).join('');
const body = (fillers) => Array.from({ length: fillers }, (_, i) => `<p data-doc-block-id="f${i}">filler ${i} line</p>`).join('')
  + `<table data-doc-object-id="t1" data-doc-block-id="t1" data-allow-row-break="1"><tbody>${rows}</tbody></table><p data-doc-block-id="end">the end</p>`;
// Filler counts that put different rows, cut at different places, at the seams.
const FILLERS = [20, 23, 26];
// Enter adds line breaks and may turn a space into a no-break space; neither is a character of text.
const letters = (text) => text.replace(/[\s\u00a0]+/g, '');
const ed = 'window.TalvoDocumentProfile.editor';

async function editorReady(driver) {
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
}
const pageText = (driver) => driver.executeScript('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("")');

test('Enter at the top of pages splits table rows at the seams; saved and reopened, no character is lost', async () => {
  let app = await openApp();
  const file = path.join(app.home, 'Cities.twrite');
  let want = '';
  try {
    const { driver } = app;
    await editorReady(driver);
    let BODY = '';
    for (const fillers of FILLERS) {
      BODY = body(fillers);
      await driver.executeScript(`const e = ${ed}; e.state.model.html = arguments[0];
        e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
        e.resetHistoryState(); e.pushHistory('Document opened', null);`, BODY);
      const pages = await driver.executeScript('return document.querySelectorAll(".doc-page").length');
      assert.ok(pages >= 4, `${pages} pages`);
      for (let p = 1; p <= 3; p += 1) {
        // The caret at the very top of page p + 1, then a real Enter.
        await driver.executeScript(`const c = document.querySelectorAll('#pageStack .page-content')[arguments[0]];
          const w = document.createTreeWalker(c, 4); w.nextNode(); c.focus();
          getSelection().setBaseAndExtent(w.currentNode, 0, w.currentNode, 0);`, p);
        await driver.actions().sendKeys(Key.ENTER).perform();
        await driver.sleep(300);
      }
      const split = await driver.executeScript(`return Array.from(document.querySelectorAll('#pageStack tr[data-doc-row-id]'))
        .map((r) => r.getAttribute('data-doc-row-id')).filter((id, i, all) => all.indexOf(id) !== i).length`);
      assert.ok(split >= 1, 'a row is cut at a seam on screen');
      const html = await driver.executeScript(`const e = ${ed}; e.flushPendingHistory(); return e.state.model.html`);
      const ids = Array.from(html.matchAll(/data-doc-row-id="([^"]+)"/g), (m) => m[1]);
      assert.equal(new Set(ids).size, ids.length, `${fillers} fillers: the body holds no split row`);
    }
    want = letters(BODY.replace(/<[^>]+>/g, ''));

    await saveNewProject(driver, app.home, file);
    const saved = await driver.executeScript(`return ${ed}.state.model.html`);
    const ids = Array.from(saved.matchAll(/data-doc-row-id="([^"]+)"/g), (m) => m[1]);
    assert.equal(new Set(ids).size, ids.length, 'the saved body holds no split row');
    const written = letters(saved.replace(/<[^>]+>/g, '').replace(/&nbsp;/g, ' '));
    assert.ok(written === want, `saved ${written.length} letters, wrote ${want.length}`);
  } finally {
    await app.quit();
  }

  app = await openApp({ home: app.home, args: [file] });
  try {
    const { driver } = app;
    await editorReady(driver);
    await waitFor(driver, async () => (await pageText(driver)).includes('the end'), { timeout: 20000 });
    // Read back as the document's body: on screen the halves of a cut row interleave their cells.
    const reopened = letters((await driver.executeScript(`return ${ed}.serializeHtml()`)).replace(/<[^>]+>/g, '').replace(/&nbsp;/g, ' '));
    assert.ok(reopened === want, `reopened ${reopened.length} letters, wrote ${want.length}`);
    const rowCount = await driver.executeScript(`return new Set(Array.from(document.querySelectorAll('#pageStack tr[data-doc-row-id]'))
      .map((r) => r.getAttribute('data-doc-row-id'))).size`);
    assert.equal(rowCount, 30);
  } finally {
    await app.quit();
  }
});
