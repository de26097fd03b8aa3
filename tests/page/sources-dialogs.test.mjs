// The sources manager, the citation picker and the Zotero panel on the editor page's own markup in
// jsdom, with a stubbed host bridge: the picker's statuses and its cap of 30 matches, a late Zotero
// reply after a newer query is dropped, a rejection text that is not one of the three keys shows
// the unavailable message, and CSL-JSON de-duplication.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { loadPage, ROOT } from './support/page-env.mjs';

const html = readFileSync(path.join(ROOT, 'editor/index-study.html'), 'utf8').replace(/<script[^>]*><\/script>/g, '');

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
function setup(bridge) {
  const w = loadPage(['document-references.js', 'document-sources-controller.js'], { html, before: (win) => { if (bridge) win.talvoDesktop = bridge; } });
  const model = { sources: [], references: {} };
  const toasts = [];
  const commits = [];
  let n = 0;
  const ctl = w.TalvoDocumentSourcesController.createSourcesController({
    document: w.document, tr: (k, f) => f, showToast: (t) => toasts.push(t), getModel: () => model, references: w.TalvoDocumentReferences,
    canonicalBlocks: () => [], layoutBlocks: () => {}, commit: (label) => commits.push(label), caret: () => null, placeAtCaret: () => null,
    newId: (p) => p + '-' + (n += 1), insertInline: () => true, commitDom: (label) => commits.push(label), isDocumentProtected: () => false,
    restoreSelection: () => true, rememberSelection: () => {}
  });
  return { w, ctl, model, toasts, commits, $: (id) => w.document.getElementById(id) };
}

test('the picker: statuses, the first 30 matches, keys move the active row', () => {
  const { ctl, model, $ } = setup();
  for (let i = 0; i < 35; i += 1) model.sources.push({ id: 's' + i, title: 'Paper ' + String(i).padStart(2, '0'), author: i % 2 ? 'Đurić, Ana' : 'Kovač, Ivo', year: '2020' });
  assert.equal(ctl.openCitationPicker(), true);
  assert.equal($('citationSearchStatus').textContent, 'Start typing to find a source.');
  const cases = [['duric', 'Showing the first 30 matches. Refine your search.', 17], ['', 'Start typing to find a source.', 30],
    ['paper', 'Showing the first 30 matches. Refine your search.', 30], ['nothing here', 'No matching sources.', 0], ['kovac 04', '', 1]];
  for (const [query, status, rows] of cases) {
    $('citationSearchInput').value = query;
    ctl.searchCitation();
    assert.equal($('citationSearchStatus').textContent, query === 'duric' ? '' : status, query);
    assert.equal($('citationMatches').querySelectorAll('.citation-match').length, rows, query);
    assert.equal($('citationPickerInsert').disabled, rows === 0, query);
  }
  $('citationSearchInput').value = 'paper';
  ctl.searchCitation();
  const key = (k) => ({ key: k, preventDefault() {} });
  ctl.pickerKey(key('ArrowDown'));
  ctl.pickerKey(key('ArrowDown'));
  ctl.pickerKey(key('ArrowUp'));
  assert.equal($('citationMatches').querySelector('.citation-match.active').getAttribute('data-citation-match'), '1');
  assert.equal(ctl.closeCitationPicker(), true);
});

test('a Zotero reply that arrives after a newer query is dropped; unknown failures read as unavailable', async () => {
  const pending = [];
  const { ctl, $ } = setup({ searchLocalZotero: (q) => new Promise((resolve, reject) => pending.push({ q, resolve, reject })) });
  assert.equal(ctl.bindZoteroSearch(), true);
  assert.equal($('sourceZoteroTab').hidden, false);
  ctl.openSourcesDialog();
  ctl.switchSourceManagerTab('zotero');
  $('zoteroSearchQuery').value = 'first';
  const first = ctl.searchZotero();
  assert.equal($('zoteroSearchStatus').textContent, 'Loading\u2026');
  $('zoteroSearchQuery').value = 'second';
  const second = ctl.searchZotero();
  await tick();
  pending[1].resolve({ items: [{ title: 'New', author: [{ family: 'B' }] }, { type: 'book' }], more: true });
  await second;
  pending[0].resolve({ items: [{ title: 'Old' }], more: false });
  await first;
  assert.deepEqual(Array.from($('zoteroSearchResults').querySelectorAll('strong')).map((s) => s.textContent), ['New']);
  assert.equal($('zoteroSearchStatus').textContent, 'Showing the first 25 results. Refine the search to see other items.');
  const cases = [['zoteroResponseInvalid', 'Zotero returned an invalid response.'], ['boom: <b>html</b>', 'Open Zotero and enable its local API in Settings \u2192 Advanced.']];
  for (const [reason, message] of cases) {
    const run = ctl.searchZotero();
    await tick();
    pending[pending.length - 1].reject(new Error(reason));
    await run;
    assert.equal($('zoteroSearchStatus').textContent, message);
  }
  // Leaving the tab drops the reply in flight.
  const late = ctl.searchZotero();
  await tick();
  ctl.switchSourceManagerTab('document');
  pending[pending.length - 1].resolve({ items: [{ title: 'Too late' }], more: false });
  assert.equal(await late, false);
});

test('CSL-JSON sources: duplicates by DOI or metadata are skipped, unsafe ids replaced', () => {
  const { ctl, model, toasts, commits } = setup();
  model.sources.push({ id: 'keep', title: 'Known', author: 'A', year: '2000', type: 'book', doi: '10.5/x' });
  const added = ctl.addCslSources([
    { id: 'dup-doi', type: 'book', title: 'Other title', DOI: 'http://dx.doi.org/10.5/X' },
    { id: 'keep', type: 'book', title: 'Fresh', author: [{ family: 'Z' }] },
    { id: 'x"]', type: 'book', title: 'Known', author: [{ literal: 'A' }], issued: { 'date-parts': [[2000]] } },
    { id: 'also"]', type: 'thesis', title: 'Known', author: [{ literal: 'A' }], issued: { 'date-parts': [[2000]] } },
    { id: 'twice', type: 'thesis', title: 'Known', author: [{ literal: 'A' }], issued: { 'date-parts': [[2000]] } }
  ]);
  assert.equal(added, 2);
  assert.deepEqual(model.sources.map((s) => [s.id, s.title, s.type]), [['keep', 'Known', 'book'], ['source-1', 'Fresh', 'book'], ['source-2', 'Known', 'thesis']]);
  assert.deepEqual(toasts, ['2 CSL-JSON source(s) imported.']);
  assert.deepEqual(commits, ['CSL-JSON sources imported']);
  assert.equal(ctl.addCslSources([{ type: 'book', title: 'Fresh', author: [{ family: 'Z' }] }]), 0);
  assert.equal(ctl.addCslSources([{ type: 'book' }]), 0);
  assert.deepEqual(toasts.slice(1), ['These sources are already in the document.', 'No usable CSL-JSON sources were found.']);
});

test('deleting a cited source asks in the page\'s own dialog and keeps the citation text as plain text', async () => {
  const w = loadPage(['talvo-office/talvo-ui.js', 'document-references.js', 'document-sources-controller.js'], { html });
  const model = { sources: [{ id: 'a', title: 'A', author: 'Smith', year: '2001' }, { id: 'b', title: 'B' }], references: {} };
  const body = w.document.createElement('div');
  body.innerHTML = '<p data-doc-block-id="p">See <span class="doc-citation" data-source-id="a" contenteditable="false">(Smith, 2001)</span>.</p>';
  let laid = null;
  const commits = [];
  const ctl = w.TalvoDocumentSourcesController.createSourcesController({
    document: w.document, tr: (k, f) => f, showToast: () => {}, getModel: () => model, references: w.TalvoDocumentReferences,
    canonicalBlocks: () => Array.from(body.cloneNode(true).children), layoutBlocks: (blocks) => { laid = blocks; }, commit: (l) => commits.push(l),
    caret: () => null, placeAtCaret: () => null, newId: (p) => p, insertInline: () => true, commitDom: () => {}, isDocumentProtected: () => false,
    restoreSelection: () => true, rememberSelection: () => {}
  });
  ctl.openSourcesDialog();
  ctl.selectSource('a');
  // Declined: nothing changes.
  let asked = ctl.deleteSourceEditor();
  await tick();
  w.document.querySelector('.source-delete-confirm [data-talvo-dialog-cancel]').click();
  assert.equal(await asked, false);
  assert.equal(model.sources.length, 2);
  asked = ctl.deleteSourceEditor();
  await tick();
  const layer = w.document.querySelector('.source-delete-confirm');
  assert.equal(layer.querySelector('p').textContent, 'This source is cited in the document. Delete it and keep the citation text as plain text?');
  layer.querySelector('[data-talvo-dialog-apply]').click();
  assert.equal(await asked, true);
  assert.deepEqual(model.sources.map((s) => s.id), ['b']);
  assert.equal(laid[0].innerHTML, 'See (Smith, 2001).');
  assert.deepEqual(commits, ['Source deleted']);
});
