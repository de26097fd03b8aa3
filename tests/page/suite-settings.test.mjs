// The suite services (settings store with its write queue, recent list, intents) and the
// settings runtime (resolution rules, profile and font preferences, applying to the page).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, rejection, thrown } from './support/page-env.mjs';
import { settle, plain } from './support/fake-host.mjs';

const FILES = ['write-platform-config.js', 'talvo-office/talvo-platform.js', 'talvo-office/talvo-suite-services.js', 'talvo-office/talvo-settings.js'];

// A facade whose suite store is a Map the test can inspect and make fail.
function suitePage({ store = new Map(), set, before, html } = {}) {
  const w = loadPage(FILES, { before, html });
  const writes = [];
  const recent = [];
  const platform = {
    suiteStorage: {
      get: async (k) => (store.has(k) ? JSON.parse(store.get(k)) : null),
      set: set || (async (k, v) => (writes.push([k, JSON.parse(JSON.stringify(v))]), store.set(k, JSON.stringify(v)), true)),
      delete: async (k) => store.delete(k),
    },
    suiteRecentFiles: {
      list: async () => recent.slice(),
      record: async (row) => (recent.unshift(row), recent.slice()),
      remove: async () => recent.slice(),
    },
    suiteIntents: { available: false, send: async () => ({ unavailable: true }), on: () => () => {} },
    capabilities: { suiteIntents: false },
  };
  const suite = w.TalvoOfficeSuiteServices.install(w, { platform, appId: 'talvo-write' });
  return { w, suite, store, writes, recent, platform };
}

test('settings get: defaults without a file, fallback for a missing key, invalid keys reject', async () => {
  const { suite } = suitePage();
  assert.equal(await suite.settings.get('ui.language'), 'system');
  assert.equal(await suite.settings.get('ui.missing', 5), 5);
  assert.equal(await suite.settings.get('recent.limit'), 30);
  assert.equal(await rejection(suite.settings.get('a..b')), 'Invalid suite setting key.');
  const all = plain(await suite.settings.all());
  assert.deepEqual(all.fonts, { disabled: [] });
  assert.equal(all.updates.channel, 'stable');
});

test('setting keys: trimmed dots are accepted, bad keys throw before anything is queued', async () => {
  const { suite, writes } = suitePage();
  assert.equal(await suite.settings.set(' .ui.scale. ', 125), true);
  assert.equal(await suite.settings.get('ui.scale'), 125);
  for (const key of ['a..b', '__proto__.x', 'ui.constructor', 'x.prototype', '', '...', 'k'.repeat(161)]) {
    assert.equal(thrown(() => suite.settings.set(key, 1)), 'Invalid suite setting key.', key);
  }
  assert.equal(thrown(() => suite.settings.update({ ui: { 'a..b': 1 } })), 'Invalid suite setting key.');
  assert.equal(writes.length, 1);
  assert.equal(await suite.settings.set('k'.repeat(160), 1), true);
});

test('update stores both groups in one write and announces each key; the file holds every default', async () => {
  const { w, suite, writes } = suitePage();
  const events = [];
  w.addEventListener('talvo:suite-settings-changed', (e) => events.push(plain(e.detail)));
  assert.equal(await suite.settings.update({ ui: { language: 'hr' }, recent: { limit: 10 } }), true);
  assert.equal(writes.length, 1);
  assert.deepEqual(events, [{ key: 'ui.language', value: 'hr' }, { key: 'recent.limit', value: 10 }]);
  const [, stored] = writes[0];
  assert.equal(stored.ui.language, 'hr');
  assert.equal(stored.ui.appearance, 'system');
  assert.equal(stored.files.autosaveIntervalSeconds, 30);
});

test('the write queue: quick changes are merged one after the other; a failure does not stop it', async () => {
  let calls = 0;
  const store = new Map();
  const { w, suite } = suitePage({
    store,
    set: async (k, v) => {
      calls += 1;
      await new Promise((r) => setTimeout(r, 5));
      if (calls === 2) throw new Error('The settings are too large.');
      store.set(k, JSON.stringify(v));
      return true;
    },
  });
  const events = [];
  w.addEventListener('talvo:suite-settings-changed', (e) => events.push(e.detail.key));
  const a = suite.settings.set('ui.language', 'sl');
  const b = suite.settings.set('user.name', 'x'.repeat(10));
  const c = suite.settings.set('ui.appearance', 'dark');
  assert.equal(await a, true);
  assert.equal(await rejection(b), 'The settings are too large.');
  assert.equal(await c, true);
  const stored = JSON.parse(store.get('settings'));
  assert.equal(stored.ui.language, 'sl');
  assert.equal(stored.ui.appearance, 'dark');
  assert.equal(stored.user.name, '');
  assert.deepEqual(events, ['ui.language', 'ui.appearance']);
});

test('a refused write answers false and announces nothing; delete and reset', async () => {
  const store = new Map([['settings', JSON.stringify({ ui: { language: 'hr' }, extra: { a: 1 } })]]);
  let refuse = true;
  const { w, suite } = suitePage({ store, set: async (k, v) => (refuse ? false : (store.set(k, JSON.stringify(v)), true)) });
  let events = 0;
  w.addEventListener('talvo:suite-settings-changed', () => { events += 1; });
  assert.equal(await suite.settings.set('ui.language', 'sl'), false);
  assert.equal(events, 0);
  assert.equal(await suite.settings.get('ui.language'), 'hr');
  refuse = false;
  assert.equal(await suite.settings.delete('extra.a'), true);
  assert.deepEqual(plain(await suite.settings.get('extra')), {});
  assert.equal(await rejection(suite.settings.delete('a..b')), 'Invalid suite setting key.');
  const after = plain(await suite.settings.reset());
  assert.equal(after.ui.language, 'system');
  assert.equal(store.has('settings'), false);
});

test('mergeDefaults: objects merge, arrays and other values replace', () => {
  const S = loadPage(FILES).TalvoOfficeSuiteServices;
  assert.deepEqual(plain(S.mergeDefaults({ a: { b: 1, c: [1, 2] }, d: 1 }, { a: { c: [3] }, d: { e: 1 }, f: 2 })), { a: { b: 1, c: [3] }, d: { e: 1 }, f: 2 });
  assert.deepEqual(plain(S.mergeDefaults({ a: 1 }, [1])), { a: 1 });
  assert.deepEqual(plain(S.mergeDefaults({ a: 1 }, null)), { a: 1 });
});

test('a stored __proto__ key never reaches an object prototype', async () => {
  const store = new Map([['settings', '{"__proto__": {"polluted": true}, "ui": {"constructor": {"prototype": {"x": 1}}, "language": "hr"}}']]);
  const { w, suite } = suitePage({ store });
  const all = await suite.settings.all();
  assert.equal(all.polluted, undefined);
  assert.equal(Object.getPrototypeOf(all), w.Object.prototype);
  assert.equal(w.eval('({}).polluted'), undefined);
  assert.equal(all.ui.language, 'hr');
  assert.equal(Object.prototype.hasOwnProperty.call(all.ui, 'constructor'), false);
});

test('registry look-ups', () => {
  const S = loadPage(FILES).TalvoOfficeSuiteServices;
  assert.equal(S.catalogById('WRITE').id, 'talvo-write');
  assert.equal(S.appById('talvo-write').name, 'Talvo Voduz');
  assert.equal(S.appById('talvo-sheets'), null);
  assert.equal(S.fileByExtension('/x/Essay.TWRITE').appId, 'talvo-write');
  assert.equal(S.fileByExtension('twrite').mime, 'application/vnd.talvo.write+zip');
  assert.equal(S.fileByExtension('a.docx'), null);
  assert.equal(S.appForFile('a.twrite').id, 'talvo-write');
  assert.equal(S.availableApps({ tier: 'study' }).length, 1);
  assert.equal(S.availableApps({ tier: 'pro' }).length, 0);
});

test('suite recent list: normalising rows, filters, order and the limit', async () => {
  const { suite, recent, store } = suitePage();
  const S = suite.registry;
  assert.ok(S);
  const noExt = await suite.recent.record({ path: '/notes/plan' });
  assert.equal(noExt[0].format, '');
  assert.equal(noExt[0].appId, 'talvo-write');
  assert.equal(noExt[0].kind, 'document');
  await suite.recent.record({ path: '/a/Old.twrite', lastOpenedAt: '2023-01-01T00:00:00.000Z', metadata: { pages: 2 } });
  await suite.recent.record({ path: '/a/New.twrite', lastOpenedAt: '2025-01-01T00:00:00.000Z' });
  await suite.recent.record({ name: '   ' });
  recent.push({ path: '/x/Sheet.tsheet', appId: 'talvo-sheets', format: 'tsheet' });
  assert.equal(recent.length, 4);
  let rows = plain(await suite.recent.list({ currentApp: true }));
  assert.deepEqual(rows.map((r) => r.path), ['/a/New.twrite', '/a/Old.twrite']);
  assert.deepEqual(rows[1].metadata, { pages: 2 });
  rows = plain(await suite.recent.list({ appId: 'talvo-sheets' }));
  assert.deepEqual(rows.map((r) => r.path), ['/x/Sheet.tsheet']);
  rows = plain(await suite.recent.list({ formats: ['.TWRITE'], limit: 1 }));
  assert.deepEqual(rows.map((r) => r.path), ['/a/New.twrite']);
  store.set('settings', JSON.stringify({ recent: { limit: 2 } }));
  assert.equal((await suite.recent.list()).length, 2);
  store.set('settings', JSON.stringify({ recent: { limit: 0 } }));
  assert.equal((await suite.recent.list()).length, 4);
  const S2 = loadPage(FILES).TalvoOfficeSuiteServices;
  assert.equal(S2.normalizeRecent({ path: '/a.twrite', appId: 'other' }, 'talvo-write').appId, 'talvo-write');
  assert.equal(S2.normalizeRecent({}, 'talvo-write'), null);
});

test('intents: creation rules, delivery to this application, pending queue', async () => {
  const store = new Map();
  const { w, suite } = suitePage({ store });
  assert.equal(thrown(() => suite.intents.create({ targetApp: 'talvo-write' })), 'Suite intent action is required.');
  assert.equal(thrown(() => suite.intents.create({ action: 'open', targetApp: 'talvo-sheets' })), 'Suite intent target app is required or is not currently available.');
  const intent = suite.intents.create({ action: 'open', targetApp: 'write', payload: { a: 1 } });
  assert.match(intent.id, /^intent-[0-9a-z]+-[0-9a-z]{7}$/);
  assert.equal(intent.sourceApp, 'talvo-write');
  assert.ok(Object.isFrozen(intent));
  assert.equal(suite.intents.validate(intent), true);
  assert.equal(suite.intents.validate({ ...intent, version: 2 }), false);
  const got = [];
  const off = suite.intents.on((i) => got.push(i.action));
  suite.intents.on(() => { throw new Error('ignored'); });
  let events = 0;
  w.addEventListener('talvo:suite-intent', () => { events += 1; });
  const answer = await suite.intents.send({ action: 'insert', targetApp: 'talvo-write' });
  assert.equal(answer.delivered, true);
  assert.equal(answer.queued, false);
  assert.deepEqual(got, ['insert']);
  assert.equal(events, 1);
  const queued = suite.intents.create({ action: 'later', targetApp: 'talvo-write' });
  store.set('study:intents:v1', JSON.stringify([queued, { bogus: true }]));
  const taken = await suite.intents.consumePending();
  assert.deepEqual(taken.map((i) => i.action), ['later']);
  assert.deepEqual(JSON.parse(store.get('study:intents:v1')), []);
  off();
  suite.dispose();
  await suite.intents.send({ action: 'after', targetApp: 'talvo-write' });
  assert.deepEqual(got, ['insert', 'later']);
});

test('settings runtime: resolution rules', () => {
  const make = (lang, dark) => loadPage(FILES, {
    before: (win) => {
      Object.defineProperty(win.navigator, 'language', { value: lang, configurable: true });
      win.matchMedia = (q) => ({ matches: dark && q.includes('dark') });
    },
  }).TalvoOfficeSettings;
  assert.equal(make('sl-SI').resolveLanguage('de'), 'sl');
  assert.equal(make('de-DE').resolveLanguage('de'), 'en');
  assert.equal(make('de-DE').resolveLanguage('hr'), 'hr');
  assert.equal(make('en', true).resolveAppearance('system'), 'dark');
  assert.equal(make('en', false).resolveAppearance(undefined), 'light');
  assert.equal(make('en', true).resolveAppearance('light'), 'light');
  const S = make('en');
  for (const [v, out] of [['125', 125], [130, 100], [200, 200], [null, 100]]) assert.equal(S.resolveInterfaceScale(v), out);
});

test('profile and font preferences', () => {
  const S = loadPage(FILES).TalvoOfficeSettings;
  assert.equal(S.normalizeProfile({ name: ' ana maria lopez garcia ' }).initials, 'AML');
  assert.equal(S.normalizeProfile({ name: 'x', initials: ' ABCDEFGHIJKLMNOP ' }).initials, 'ABCDEFGHIJKL');
  assert.deepEqual(plain(S.normalizeProfile({ email: ' a@b.c ' })), { name: '', initials: '', organization: '', email: 'a@b.c' });
  const prefs = S.normalizeFontPrefs({ disabled: ['Inter', ' inter ', '', 'Lora'] });
  assert.deepEqual([...prefs.disabled], ['Inter', 'Lora']);
  assert.equal(S.fontIsActive('INTER', prefs), false);
  assert.equal(S.fontIsActive('Arial', prefs), true);
  assert.equal(S.fontIsActive(' ', prefs), false);
  const kept = S.filterFontCatalog(['Inter', { family: 'Lora' }, { family: 'Arial' }, '', { family: '' }], prefs, ['lora']);
  assert.deepEqual(plain(kept), [{ family: 'Lora' }, { family: 'Arial' }]);
});

test('install loads, applies and announces the settings; measurement unit fallbacks', async () => {
  const store = new Map([['settings', JSON.stringify({ ui: { language: 'hr', appearance: 'dark', scale: 150, measurementUnit: 'cm' }, fonts: { disabled: ['Inter', 'inter'] } })]]);
  const { w, suite } = suitePage({ store });
  w.localStorage.setItem('talvo-document-measurement-unit', 'inch');
  let loaded = null;
  w.addEventListener('talvo:office-settings-loaded', (e) => { loaded = plain(e.detail); });
  const S = w.TalvoOfficeSettings;
  const result = plain(await S.install(w, { suiteServices: suite }));
  assert.equal(result.ui.scale, 150);
  const root = w.document.documentElement;
  assert.equal(root.getAttribute('lang'), 'hr');
  assert.equal(root.getAttribute('data-theme'), 'dark');
  assert.equal(root.getAttribute('data-interface-scale'), '150');
  assert.equal(root.style.getPropertyValue('--talvo-interface-scale'), '1.5');
  assert.equal(w.TalvoSettings, S);
  assert.equal(loaded.ui.language, 'hr');
  assert.deepEqual(loaded.fonts.disabled, ['Inter']);
  assert.equal(S.measurementUnit(), 'inch');
  w.localStorage.removeItem('talvo-document-measurement-unit');
  assert.equal(S.measurementUnit(), 'mm');
  await suite.settings.set('ui.measurementUnit', 'px');
  await S.load();
  assert.equal(S.measurementUnit(), 'px');
});

test('install without a suite service does nothing', async () => {
  const w = loadPage(FILES);
  assert.equal(await w.TalvoOfficeSettings.install(w, {}), null);
  assert.equal(w.TalvoSettings, undefined);
});

test('Ctrl or Command with the wheel never zooms; settings-open clicks are taken', async () => {
  const { w, suite } = suitePage({ html: '<!doctype html><html><body><button data-talvo-office-settings-open><span id="in">S</span></button><a id="plain" href="#x">x</a></body></html>' });
  const S = w.TalvoOfficeSettings;
  await S.install(w, { suiteServices: suite });
  await S.install(w, { suiteServices: suite });
  const wheel = (init) => {
    const ev = new w.WheelEvent('wheel', { cancelable: true, bubbles: true, ...init });
    w.document.body.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  assert.equal(wheel({ ctrlKey: true }), true);
  assert.equal(wheel({ metaKey: true }), true);
  assert.equal(wheel({}), false);
  const click = (id) => {
    const ev = new w.MouseEvent('click', { cancelable: true, bubbles: true });
    w.document.getElementById(id).dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  assert.equal(click('in'), true);
  assert.equal(click('plain'), false);
});
