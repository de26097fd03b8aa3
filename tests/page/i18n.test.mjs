// The translation runtime: locale normalisation, merge order of the four tables, fallbacks,
// placeholders, page localisation, dropped stale loads, and the catalogue files themselves.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { loadPage, ROOT, thrown } from './support/page-env.mjs';
import { settle } from './support/fake-host.mjs';

const I18N = 'talvo-office/talvo-i18n.js';
const LOADER = path.join(ROOT, 'assets/i18n/i18n.js');
const catalogue = (lang) => JSON.parse(readFileSync(path.join(ROOT, `assets/i18n/${lang}.json`), 'utf8'));

// fetch from a table of files; a function value may delay or fail.
function fakeFetch(files, seen = []) {
  return async (url, init) => {
    seen.push([url, init && init.cache]);
    const name = url.split('/').pop();
    const entry = files[name];
    if (typeof entry === 'function') return entry();
    if (entry === undefined) return { ok: false, status: 404, json: async () => ({}) };
    if (entry instanceof Error) throw entry;
    return { ok: true, json: async () => (typeof entry === 'string' ? JSON.parse(entry) : entry) };
  };
}

function translator(files, { html, seen } = {}) {
  const w = loadPage([I18N], { html });
  const tr = w.TalvoOfficeI18n.createLoader({ baseUrl: 'https://talvo.localhost/assets/i18n/i18n.js', fetchImpl: fakeFetch(files, seen), window: w });
  return { w, tr };
}

test('built-in catalogue: 145 keys in each language, same keys, real translations', () => {
  const w = loadPage([I18N]);
  const { CATALOG, VERSION } = w.TalvoOfficeI18n;
  assert.equal(VERSION, '1.5.0');
  const en = Object.keys(CATALOG.en);
  assert.equal(en.length, 145);
  assert.deepEqual(Object.keys(CATALOG.hr), en);
  assert.deepEqual(Object.keys(CATALOG.sl), en);
  assert.ok(Object.isFrozen(CATALOG.hr));
  for (const [key, hr, sl] of [
    ['file', 'Datoteka', 'Datoteka'],
    ['settings', 'Postavke', 'Nastavitve'],
    ['saveBeforeContinuing', 'Želite li spremiti izmjene prije nastavka?', 'Ali želite shraniti spremembe pred nadaljevanjem?'],
    ['dontSave', 'Nemoj spremiti', 'Ne shrani'],
  ]) {
    assert.equal(CATALOG.hr[key], hr);
    assert.equal(CATALOG.sl[key], sl);
  }
  assert.equal(CATALOG.en.dontSave, 'Don’t Save');
  const sameAsEnglish = (lang) => en.filter((k) => CATALOG[lang][k] === CATALOG.en[k]);
  assert.ok(sameAsEnglish('hr').length < 12, sameAsEnglish('hr').join());
  assert.ok(sameAsEnglish('sl').length < 12, sameAsEnglish('sl').join());
});

test('normalizeLocale, built-in t, format and humanised keys', () => {
  const I = loadPage([I18N]).TalvoOfficeI18n;
  for (const [input, out] of [['sl-SI', 'sl'], ['de', 'en'], ['', 'en'], ['HR_hr', 'hr'], [null, 'en'], ['EN-us', 'en']]) {
    assert.equal(I.normalizeLocale(input), out, String(input));
  }
  assert.equal(I.t('settings', 'sl'), 'Nastavitve');
  assert.equal(I.t('settings'), 'Settings');
  assert.equal(I.t('missingKeyExample'), 'Missing Key Example');
  assert.equal(I.t('missingKeyExample', 'hr', 'Given'), 'Given');
  assert.equal(I.t('saveAsCopy'), 'Save As Copy');
  assert.equal(I.t('zotero_local-api'), 'Zotero local api');
  assert.equal(I.has('dontSave'), true);
  assert.equal(I.has('untitledDocument'), false);
  assert.equal(I.format('{n} of {total}', { n: 2 }), '2 of {total}');
  assert.equal(I.format('{a}{b}', { a: 0, b: null }), '0{b}');
  assert.equal(I.tf('accessibilityMissingName', { name: 'Chart 1' }, 'hr'), 'Chart 1: dodajte pristupačni naziv ili označite objekt kao ukrasni.');
});

test('load: tables given with the start data are used without a fetch; other languages are fetched', async () => {
  const files = { 'en.json': { shared: 'Fetched EN' }, 'hr.json': { shared: 'Dohvaćeno' }, 'sl.json': { shared: 'Preneseno' } };
  const start = { interfaceText: { en: { shared: 'Given EN', onlyEnglish: 'Only EN' }, hr: { shared: 'Dano' } } };
  for (const [how, make] of [
    ['the window start data', (w) => ({ window: Object.assign(w, { __TALVO_START__: start }) })],
    ['the tables dependency', (w) => ({ window: w, tables: start.interfaceText })],
  ]) {
    const seen = [];
    const w = loadPage([I18N]);
    const tr = w.TalvoOfficeI18n.createLoader({ baseUrl: 'https://talvo.localhost/assets/i18n/i18n.js', fetchImpl: fakeFetch(files, seen), ...make(w) });
    await tr.load('hr');
    assert.equal(tr.t('shared'), 'Dano', how);
    assert.equal(tr.t('onlyEnglish'), 'Only EN', how);
    assert.deepEqual(seen, [], how + ': nothing fetched');
    await tr.load('sl');
    assert.equal(tr.t('shared'), 'Preneseno', how);
    assert.equal(tr.t('onlyEnglish'), 'Only EN', how);
    assert.deepEqual(seen.map(([url]) => url.split('/').pop()), ['sl.json'], how);
  }
  // A table that is not an object is fetched as before.
  const seen = [];
  const w = loadPage([I18N]);
  const tr = w.TalvoOfficeI18n.createLoader({ baseUrl: 'https://talvo.localhost/assets/i18n/i18n.js', fetchImpl: fakeFetch(files, seen), window: w, tables: { en: 'x', hr: [1] } });
  await tr.load('hr');
  assert.equal(tr.t('shared'), 'Dohvaćeno');
  assert.deepEqual(seen.map(([url]) => url.split('/').pop()), ['en.json', 'hr.json']);
});

test('load: merge order, fallbacks to English, the caller text and the key', async () => {
  const seen = [];
  const { w, tr } = translator({
    'en.json': { onlyEnglish: 'Only in English', shared: 'Shared EN', settings: 'App settings', count: '{n} of {total}' },
    'hr.json': { shared: 'Zajedničko', settings: 'Nešto drugo' },
  }, { seen });
  assert.equal(tr.locale, 'en');
  assert.equal(tr.t('settings'), 'Settings', 'built-in only before the first load');
  const events = [];
  w.addEventListener('talvo:locale-changed', (e) => events.push(e.detail.locale));
  const result = await tr.load('HR_hr');
  assert.equal(result.locale, 'hr');
  assert.deepEqual(seen, [
    ['https://talvo.localhost/assets/i18n/en.json', 'no-cache'],
    ['https://talvo.localhost/assets/i18n/hr.json', 'no-cache'],
  ]);
  assert.equal(tr.t('shared'), 'Zajedničko');
  assert.equal(tr.t('onlyEnglish'), 'Only in English');
  assert.equal(tr.t('settings'), 'Postavke', 'the built-in text wins');
  assert.equal(tr.english.settings, 'Settings');
  assert.equal(tr.t('nowhere', 'Fallback text'), 'Fallback text');
  assert.equal(tr.t('nowhereAtAll'), 'Nowhere At All');
  assert.equal(tr.tf('count', { n: 2 }), '2 of {total}');
  assert.deepEqual(events, ['hr']);
  assert.equal(w.document.documentElement.getAttribute('lang'), 'hr');
  await tr.load('en');
  assert.equal(seen.length, 3, 'English needs only en.json');
});

test('unreachable or broken catalogue files are ignored', async () => {
  for (const files of [{}, { 'en.json': new Error('offline'), 'sl.json': '{oops' }, { 'en.json': '[1,2]', 'sl.json': () => { throw new Error('x'); } }]) {
    const { tr } = translator(files);
    await tr.load('sl');
    assert.equal(tr.t('settings'), 'Nastavitve');
    assert.equal(tr.t('untitledDocument', 'Untitled document'), 'Untitled document');
  }
});

test('localizeDocument fills text and the three attributes; empty keys are left alone', async () => {
  const html = `<!doctype html><html><body>
    <span id="a" data-i18n="save">x</span>
    <button id="b" data-i18n-title="cancel" data-i18n-aria-label="close">x</button>
    <input id="c" data-i18n-placeholder="search">
    <span id="d" data-i18n="">keep</span>
    <span id="e" data-i18n="untitledDocument"></span></body></html>`;
  const { w, tr } = translator({ 'en.json': { untitledDocument: 'Untitled document' }, 'sl.json': { untitledDocument: 'Dokument brez naslova' } }, { html });
  await tr.load('sl');
  const $ = (id) => w.document.getElementById(id);
  assert.equal($('a').textContent, 'Shrani');
  assert.equal($('b').getAttribute('title'), 'Prekliči');
  assert.equal($('b').getAttribute('aria-label'), 'Zapri');
  assert.equal($('c').getAttribute('placeholder'), 'Iskanje');
  assert.equal($('d').textContent, 'keep');
  assert.equal($('e').textContent, 'Dokument brez naslova');
});

test('localizing a page that already holds the text writes nothing; a changed label is written', async () => {
  const html = `<!doctype html><html><body>
    <span id="a" data-i18n="save">Save</span>
    <button id="b" data-i18n-title="cancel" title="Cancel">x</button>
    <span id="c" data-i18n="save">Old</span></body></html>`;
  const { w, tr } = translator({ 'en.json': {} }, { html });
  const a = w.document.getElementById('a').firstChild;
  const records = [];
  new w.MutationObserver((list) => records.push(...list)).observe(w.document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  await tr.load('en');
  tr.localizeDocument(w.document);
  await settle();
  assert.deepEqual(records.map((r) => `${r.type}:${r.target.id || r.target.nodeName}`), ['childList:c'], 'only the differing label');
  assert.equal(w.document.getElementById('a').firstChild, a, 'the text node is kept');
  assert.equal(w.document.getElementById('c').textContent, 'Save');
});

test('a quick switch hr then sl ends in sl, whichever answer arrives last', async () => {
  for (const slowLocale of ['hr', 'sl']) {
    const gates = {};
    const gated = (locale, table) => () => new Promise((resolve) => { gates[locale] = () => resolve({ ok: true, json: async () => table }); });
    const files = { 'en.json': { k: 'EN' } };
    files[`${slowLocale}.json`] = gated(slowLocale, { k: slowLocale.toUpperCase() });
    const fast = slowLocale === 'hr' ? 'sl' : 'hr';
    files[`${fast}.json`] = { k: fast.toUpperCase() };
    const { w, tr } = translator(files);
    const events = [];
    w.addEventListener('talvo:locale-changed', (e) => events.push(e.detail.locale));
    const first = tr.load('hr');
    const second = tr.load('sl');
    await settle();
    gates[slowLocale]();
    await Promise.all([first, second]);
    assert.equal(tr.locale, 'sl', `slow ${slowLocale}`);
    assert.equal(tr.t('k'), 'SL');
    assert.deepEqual(events, ['sl']);
    assert.equal(w.document.documentElement.getAttribute('lang'), 'sl');
  }
});

test('the page loader installs TalvoI18n beside itself, and refuses to start without the shared module', () => {
  const w = loadPage([I18N, LOADER]);
  assert.equal(typeof w.TalvoI18n.load, 'function');
  assert.ok(Object.isFrozen(w.TalvoI18n));
  const bare = loadPage([]);
  assert.equal(thrown(() => bare.eval(readFileSync(LOADER, 'utf8'))), 'Talvo shared i18n runtime failed to load.');
});

test('catalogue files: flat, sorted, no empty text, hr and sl keys within en, same placeholders', () => {
  const en = catalogue('en');
  const placeholders = (s) => (s.match(/\{[A-Za-z0-9_]+\}/g) || []).sort().join();
  for (const lang of ['en', 'hr', 'sl']) {
    const table = catalogue(lang);
    const keys = Object.keys(table);
    assert.deepEqual(keys, [...keys].sort(), `${lang} keys are sorted`);
    for (const key of keys) {
      assert.match(key, /^[a-z][A-Za-z0-9]*$/, `${lang}:${key}`);
      assert.equal(typeof table[key], 'string', `${lang}:${key}`);
      assert.ok(table[key].trim(), `${lang}:${key} is not empty`);
      if (lang !== 'en') {
        assert.ok(key in en, `${lang}:${key} is also in en.json`);
        assert.equal(placeholders(table[key]), placeholders(en[key]), `${lang}:${key} placeholders`);
      }
    }
  }
  for (const lang of ['hr', 'sl']) {
    const table = catalogue(lang);
    const same = Object.keys(table).filter((k) => table[k] === en[k] && /[a-z]{4}/.test(en[k]));
    assert.ok(same.length <= Object.keys(table).length * 0.05, `${lang} copies English: ${same.join()}`);
  }
});

test('every key the editor page names in data-i18n attributes exists in all three catalogues', () => {
  const pages = ['editor/index-study.html', 'editor/export-document-pdf.html'].map((p) => path.join(ROOT, p)).filter(existsSync);
  const builtIn = loadPage([I18N]).TalvoOfficeI18n.CATALOG.en;
  const tables = ['en', 'hr', 'sl'].map((lang) => [lang, catalogue(lang)]);
  const missing = [];
  for (const page of pages) {
    const html = readFileSync(page, 'utf8');
    for (const m of html.matchAll(/data-i18n(?:-title|-aria-label|-placeholder)?="([^"]*)"/g)) {
      const key = m[1];
      if (!key || key in builtIn) continue;
      for (const [lang, table] of tables) if (!(key in table)) missing.push(`${lang}:${key}`);
    }
  }
  assert.deepEqual([...new Set(missing)], []);
});
