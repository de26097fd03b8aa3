// The page's settings and storage in the real application: settings.json is applied to the page
// at start, an unreadable settings file is never replaced by defaults, and the app store lives
// in the web view's IndexedDB database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

const settingsFile = (home) => path.join(home, '.config/com.talvo.voduz/settings.json');

function homeWithSettings(text) {
  const home = makeHome();
  fs.mkdirSync(path.dirname(settingsFile(home)), { recursive: true });
  fs.writeFileSync(settingsFile(home), text);
  return home;
}

const run = (driver, body, ...args) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.message || e) }));`, ...args);

test('settings.json is applied at start; a change is written back whole and sorted', async () => {
  const home = homeWithSettings(JSON.stringify({ ui: { language: 'hr', appearance: 'dark', scale: 125 }, user: { name: 'Ana Kos' } }));
  const app = await openApp({ home });
  try {
    const { driver } = app;
    const applied = await waitFor(driver, () => driver.executeScript(`
      const r = document.documentElement;
      return r.getAttribute('data-theme') === 'dark' && {
        lang: r.getAttribute('lang'), scale: r.getAttribute('data-interface-scale'),
        css: r.style.getPropertyValue('--talvo-interface-scale'), mode: r.getAttribute('data-platform'),
        suite: r.getAttribute('data-suite') };`));
    assert.deepEqual(applied, { lang: 'hr', scale: '125', css: '1.25', mode: 'desktop', suite: 'talvo-study' });
    const profile = await driver.executeScript('return TalvoSettings.profile()');
    assert.equal(profile.initials, 'AK');
    assert.equal(await run(driver, "return await TalvoSuite.settings.set('ui.measurementUnit', 'inch');"), true);
    const written = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
    assert.equal(written.ui.measurementUnit, 'inch');
    assert.equal(written.ui.language, 'hr');
    assert.equal(written.files.autosaveIntervalSeconds, 30, 'every default key is stored once written');

    const texts = await run(driver, `
      const loaded = await TalvoI18n.load('sl-SI');
      const marked = document.querySelector('[data-i18n="references"]');
      return { locale: loaded.locale, untitled: TalvoI18n.t('untitledDocument', 'Untitled document'),
               settings: TalvoI18n.t('settings'), marked: marked && marked.textContent.trim(),
               lang: document.documentElement.getAttribute('lang') };`);
    assert.deepEqual(texts, { locale: 'sl', untitled: 'Dokument brez naslova', settings: 'Nastavitve', marked: 'Sklici', lang: 'sl' });
  } finally {
    await stopApp(app);
  }
});

test('the page starts from the settings file as it is when the page loads, again after a change', async () => {
  const home = homeWithSettings(JSON.stringify({ ui: { language: 'hr', appearance: 'dark' } }));
  const app = await openApp({ home });
  try {
    const { driver } = app;
    const started = () => waitFor(driver, () => driver.executeScript(`
      if (document.documentElement.getAttribute('data-talvo-editor-ready') !== '1') return false;
      const start = window.__TALVO_START__ || {};
      return { lang: document.documentElement.getAttribute('lang'), theme: document.documentElement.getAttribute('data-theme'),
        given: start.settings && start.settings.ui, texts: Object.keys(start.interfaceText || {}).sort(),
        settings: TalvoI18n.t('settings') };`));
    assert.deepEqual(await started(), { lang: 'hr', theme: 'dark', given: { language: 'hr', appearance: 'dark' }, texts: ['en', 'hr'], settings: 'Postavke' });
    assert.equal(await run(driver, "return await TalvoSuite.settings.update({ ui: { language: 'sl', appearance: 'light' } });"), true);
    await driver.navigate().refresh();
    const again = await started();
    assert.deepEqual({ ...again, given: { language: again.given.language, appearance: again.given.appearance } },
      { lang: 'sl', theme: 'light', given: { language: 'sl', appearance: 'light' }, texts: ['en', 'sl'], settings: 'Nastavitve' });
  } finally {
    await stopApp(app);
  }
});

test('an unreadable settings file is not overwritten with defaults', async () => {
  const broken = '{"ui": {"language": "sl", "appearance": "dark"';
  const home = homeWithSettings(broken);
  const app = await openApp({ home });
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return !!window.TalvoSettings'));
    assert.equal(await driver.executeScript("return document.documentElement.getAttribute('data-theme')"), 'light');
    assert.equal(await run(driver, "return await TalvoSuite.settings.set('ui.language', 'en');"), false);
    assert.equal(fs.readFileSync(settingsFile(home), 'utf8'), broken);
    fs.writeFileSync(settingsFile(home), '{"ui": {"language": "sl"}}');
    assert.equal(await run(driver, "return await TalvoSuite.settings.set('ui.scale', 150);"), true,
      'once the file reads again, writes go through');
    const written = JSON.parse(fs.readFileSync(settingsFile(home), 'utf8'));
    assert.equal(written.ui.language, 'sl');
    assert.equal(written.ui.scale, 150);
  } finally {
    await stopApp(app);
  }
});

test('the app store keeps its values in IndexedDB under the namespaced key', async () => {
  const app = await openApp();
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return !!window.TalvoPlatform'));
    const result = await run(driver, `
      const ok = await TalvoPlatform.storage.set('probe', { n: 7 });
      const back = await TalvoPlatform.storage.get('probe');
      const raw = await new Promise((resolve, reject) => {
        const open = indexedDB.open('talvo-study-platform');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('kv', 'readonly');
          const req = tx.objectStore('kv').get('talvo-study:platform:talvo-write:probe');
          req.onsuccess = () => { resolve(req.result); open.result.close(); };
          req.onerror = () => reject(req.error);
        };
      });
      return { ok, back, raw, local: localStorage.getItem('talvo-study:platform:talvo-write:probe') };`);
    assert.deepEqual(result, { ok: true, back: { n: 7 }, raw: { n: 7 }, local: null });
  } finally {
    await stopApp(app);
  }
});
