// The sources manager's Zotero tab and CSL-JSON files in the real application: a stand-in for
// Zotero's local API on 127.0.0.1:23119 answers the host's search, the student ticks a result and
// adds it; a 403 shows the local-API message; a CSL-JSON file is imported through the file panel
// (a DOI written with the resolver address counts as the same source) and the sources exported.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { openApp, waitFor, answerPanels } from './harness.mjs';
import { ED } from './support/typing-kit.mjs';
import { editorReady, click, tab, visible } from './support/reference-kit.mjs';

const ZOTERO_PORT = 23119;
const ITEMS = [
  { id: 'ABCD', type: 'article-journal', title: 'Cells at work', author: [{ family: 'Smith', given: 'Ann' }], issued: { 'date-parts': [[2021]] },
    'container-title': 'Cell Journal', DOI: '10.1/abc' },
  { id: 'EFGH', type: 'book', title: 'Growth', author: [{ family: 'Čović', given: 'Ivan' }], issued: { 'date-parts': [[2019]] } },
  { type: 'book' }
];

function startZotero(state) {
  return new Promise((resolve) => {
    const server = http.createServer((req, res) => {
      state.requests.push({ url: req.url, version: req.headers['zotero-api-version'], host: req.headers.host });
      if (state.mode === 'forbidden') { res.writeHead(403); res.end('Forbidden'); return; }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(ITEMS));
    });
    server.once('error', () => resolve(null));
    server.listen(ZOTERO_PORT, '127.0.0.1', () => resolve(server));
  });
}
const status = (driver) => driver.executeScript('return document.getElementById("zoteroSearchStatus").textContent');
const toast = (driver) => driver.executeScript('return document.getElementById("toast").textContent');
const sourceTitles = (driver) => driver.executeScript(`return ${ED}.getModel().sources.map((s) => s.title)`);

test('Zotero search results added from the sources manager; CSL-JSON imported without duplicates and exported', async (t) => {
  const state = { mode: 'ok', requests: [] };
  const server = await startZotero(state);
  if (!server) { t.skip('port 23119 is taken on this machine'); return; }
  const app = await openApp();
  try {
    const { driver } = app;
    await editorReady(driver);
    await tab(driver, 'references');
    await click(driver, '#manageSourcesButton');
    await click(driver, '#sourceZoteroTab');
    await visible(driver, '#zoteroSearchQuery');
    assert.equal(await status(driver), 'Search your local Zotero library.');
    await waitFor(driver, async () => (await driver.executeScript('return document.activeElement.id')) === 'zoteroSearchQuery');
    await driver.actions().sendKeys('Smith & Čović', Key.ENTER).perform();
    await waitFor(driver, async () => (await driver.findElements({ css: '#zoteroSearchResults .zotero-result' })).length === 2, { timeout: 15000 });
    assert.deepEqual(state.requests.map((r) => [r.url, r.version, r.host]),
      [['/api/users/0/items/top?format=csljson&limit=26&q=Smith+%26+%C4%8Covi%C4%87', '3', 'localhost:23119']]);
    assert.equal(await status(driver), '');
    const rows = await driver.executeScript('return Array.from(document.querySelectorAll("#zoteroSearchResults .zotero-result")).map((r) => r.textContent)');
    assert.deepEqual(rows, ['Cells at workSmith, Ann · 2021 · Cell Journal', 'GrowthČović, Ivan · 2019']);
    assert.equal(await driver.findElement({ id: 'zoteroAddSelected' }).isEnabled(), false);
    await click(driver, '#zoteroSearchResults [data-zotero-result="0"]');
    await waitFor(driver, () => driver.findElement({ id: 'zoteroAddSelected' }).isEnabled());
    await click(driver, '#zoteroAddSelected');
    await waitFor(driver, async () => (await sourceTitles(driver)).length === 1);
    assert.deepEqual(await sourceTitles(driver), ['Cells at work']);
    assert.equal(await driver.findElement({ id: 'sourceDocumentPanel' }).isDisplayed(), true);
    assert.equal(await toast(driver), '1 CSL-JSON source(s) imported.');

    // Zotero refuses other applications: its message, not a generic one.
    state.mode = 'forbidden';
    await click(driver, '#sourceZoteroTab');
    const query = await visible(driver, '#zoteroSearchQuery');
    await query.sendKeys('growth');
    await click(driver, '#zoteroSearchButton');
    await waitFor(driver, async () => (await status(driver)).startsWith('Enable'), { timeout: 15000 });
    assert.equal(await status(driver), 'Enable \u201cAllow other applications on this computer to communicate with Zotero\u201d in Zotero \u2192 Settings \u2192 Advanced.');

    // CSL-JSON from a file: the same DOI behind the resolver address is skipped; the second time nothing is added.
    const cslFile = path.join(app.home, 'library.json');
    fs.writeFileSync(cslFile, JSON.stringify([{ type: 'article-journal', title: 'Cells at work (copy)', DOI: 'https://doi.org/10.1/ABC' },
      { id: 'bad id"]', type: 'webpage', title: 'Cell atlas', author: [{ literal: 'Atlas Team' }], URL: 'https://example.org/atlas' }]));
    await click(driver, '#sourceSettingsTab');
    answerPanels(app.home, [cslFile]);
    await click(driver, '#sourceImportCslButton');
    await waitFor(driver, async () => (await sourceTitles(driver)).length === 2, { timeout: 15000 });
    assert.deepEqual(await sourceTitles(driver), ['Cells at work', 'Cell atlas']);
    const ids = await driver.executeScript(`return ${ED}.getModel().sources.map((s) => s.id)`);
    assert.ok(ids.every((id) => /^[A-Za-z0-9_-]+$/.test(id)), 'an unsafe id is replaced: ' + ids.join());
    await click(driver, '#sourceSettingsTab');
    answerPanels(app.home, [cslFile]);
    await click(driver, '#sourceImportCslButton');
    await waitFor(driver, async () => (await toast(driver)) === 'These sources are already in the document.', { timeout: 15000 });
    assert.equal((await sourceTitles(driver)).length, 2);

    // Export: a CSL-JSON file with both sources.
    const out = path.join(app.home, 'export-references.json');
    answerPanels(app.home, [out]);
    await click(driver, '#sourceExportCslButton');
    await waitFor(driver, () => fs.existsSync(out), { timeout: 15000 });
    const exported = JSON.parse(fs.readFileSync(out, 'utf8'));
    assert.deepEqual(exported.map((e) => [e.type, e.title, e.DOI || e.URL]), [['article-journal', 'Cells at work', '10.1/abc'], ['webpage', 'Cell atlas', 'https://example.org/atlas']]);
  } finally {
    await app.quit();
    server.close();
  }
});
