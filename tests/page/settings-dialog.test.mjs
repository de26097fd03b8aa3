// The settings dialog over a suite store held in a Map: number limits, the font choices under a
// search, names no longer offered, the interface language of its texts, one write per Save, and a
// refused write that keeps the dialog open.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { plain } from './support/fake-host.mjs';

const FILES = ['write-platform-config.js', 'talvo-office/talvo-platform.js', 'talvo-office/talvo-suite-services.js',
  'talvo-office/talvo-fonts.js', 'talvo-office/talvo-settings.js', 'talvo-office/talvo-settings-dialog.js'];

async function dialogPage({ stored = null, refuse = false } = {}) {
  const store = new Map(stored ? [['settings', JSON.stringify(stored)]] : []);
  const w = loadPage(FILES);
  const writes = [];
  const platform = {
    suiteStorage: {
      get: async (k) => (store.has(k) ? JSON.parse(store.get(k)) : null),
      set: async (k, v) => {
        writes.push(JSON.parse(JSON.stringify(v)));
        if (refuse) return false;
        store.set(k, JSON.stringify(v));
        return true;
      },
      delete: async (k) => store.delete(k),
    },
    suiteRecentFiles: { list: async () => [], record: async () => [], remove: async () => [] },
    suiteIntents: { available: false, send: async () => ({ unavailable: true }), on: () => () => {} },
    capabilities: { suiteIntents: false },
  };
  const suite = w.TalvoOfficeSuiteServices.install(w, { platform, appId: 'talvo-write' });
  await w.TalvoOfficeSettings.install(w, { suiteServices: suite });
  const backdrop = await w.TalvoSettings.open();
  const $ = (s) => backdrop.querySelector(s);
  const set = (key, value) => { const el = $(`[data-setting="${key}"]`); el.value = value; };
  const click = (s) => $(s).dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  const settle = () => new Promise((r) => setTimeout(r, 20));
  return { w, backdrop, $, set, click, settle, writes, store };
}

test('number fields keep their limits and fall back when empty or zero', () => {
  const { TalvoSettingsDialog: D } = loadPage(['talvo-office/talvo-settings-dialog.js']);
  const recent = { fallback: 30, min: 1, max: 100 };
  const interval = { fallback: 30, min: 15, max: 300 };
  const cases = [['0', recent, 30], ['500', recent, 100], ['-5', recent, 1], ['abc', recent, 30],
    ['17', interval, 17], ['5', interval, 15], ['', interval, 30], ['301', interval, 300]];
  for (const [value, limits, want] of cases) assert.equal(D.boundedNumber(value, limits, false), want, value);
});

test('Save writes every group once, applies it and announces it', async () => {
  const p = await dialogPage();
  const applied = [];
  p.w.addEventListener('talvo:office-settings-applied', (e) => applied.push(plain(e.detail)));
  assert.equal(p.backdrop.classList.contains('hidden'), false);
  assert.equal(p.$('[data-settings-tab="general"]').classList.contains('active'), true);
  p.set('ui.language', 'hr');
  p.set('ui.appearance', 'dark');
  p.set('user.name', ' Ana Horvat ');
  p.set('recent.limit', '0');
  p.set('files.autosaveIntervalSeconds', '17');
  p.$('[data-setting="files.autosaveRecovery"]').checked = false;
  p.click('[data-settings-save]');
  p.click('[data-settings-save]');
  await p.settle();
  assert.equal(p.writes.length, 1, 'two quick presses write once');
  const saved = p.writes[0];
  assert.deepEqual(plain(saved.ui), { language: 'hr', appearance: 'dark', scale: 100, measurementUnit: 'mm' });
  assert.deepEqual(plain(saved.user), { name: 'Ana Horvat', initials: 'AH', organization: '', email: '' });
  assert.equal(saved.recent.limit, 30);
  assert.deepEqual(plain(saved.files), { autosaveRecovery: false, autosaveIntervalSeconds: 17 });
  assert.equal(p.backdrop.classList.contains('hidden'), true);
  assert.equal(p.w.document.documentElement.getAttribute('data-theme'), 'dark');
  assert.equal(applied.length, 1);
  assert.equal(applied[0].ui.language, 'hr');
});

test('fonts: a search narrows Select none; hidden rows and names no longer offered keep their state', async () => {
  const p = await dialogPage({ stored: { fonts: { disabled: ['Gone Font'] } } });
  p.click('[data-settings-tab="fonts"]');
  assert.equal(p.$('[data-settings-pane="fonts"]').classList.contains('hidden'), false);
  const inter = p.$('[data-font-family="Inter"]');
  inter.checked = false;
  inter.dispatchEvent(new p.w.Event('change', { bubbles: true }));
  const search = p.$('[data-font-search]');
  search.value = 'ro';
  search.dispatchEvent(new p.w.Event('input', { bubbles: true }));
  const shown = Array.from(p.backdrop.querySelectorAll('[data-font-family]')).map((b) => b.getAttribute('data-font-family'));
  assert.ok(shown.length > 0 && shown.every((n) => n.toLowerCase().includes('ro')), shown.join());
  p.click('[data-font-all="0"]');
  const group = p.$('[data-font-group-toggle]');
  assert.equal(group.checked, false);
  p.click('[data-settings-save]');
  await p.settle();
  const disabled = p.writes[0].fonts.disabled;
  assert.deepEqual(disabled.slice().sort(), ['Gone Font', 'Inter', ...shown].sort());
});

test('without system fonts the sans-serif group lists the built-in families by name, each Bundled', async () => {
  const p = await dialogPage();
  const section = p.$('[data-font-category="sans-serif"]');
  const rows = Array.from(section.querySelectorAll('.talvo-settings-font-row'));
  const names = rows.map((r) => r.querySelector('span').textContent);
  assert.deepEqual(names, names.slice().sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' })));
  assert.equal(section.querySelector('.talvo-settings-font-family-heading span').textContent, String(rows.length));
  assert.ok(rows.every((r) => r.querySelector('small').textContent === 'Bundled'));
  assert.equal(section.querySelector('[data-font-group-toggle]').checked, true);
});

test('in Croatian the measurement options and texts are Croatian', async () => {
  const p = await dialogPage({ stored: { ui: { language: 'hr' } } });
  const options = Array.from(p.backdrop.querySelectorAll('[data-setting="ui.measurementUnit"] option')).map((o) => o.textContent);
  assert.deepEqual(options, ['Milimetri (mm)', 'Inči (in)', 'Pikseli (px)']);
  assert.equal(p.$('#talvoSettingsTitle').textContent, 'Postavke');
  assert.equal(p.$('[data-settings-save]').textContent, 'Spremi');
});

test('a refused write shows the message, keeps the dialog open and the settings as they were', async () => {
  const p = await dialogPage({ refuse: true });
  p.set('ui.appearance', 'dark');
  p.click('[data-settings-save]');
  await p.settle();
  const error = p.$('[data-settings-error]');
  assert.equal(error.hidden, false);
  assert.equal(error.textContent, 'Settings could not be saved.');
  assert.equal(p.backdrop.classList.contains('hidden'), false);
  assert.equal(p.$('[data-settings-save]').disabled, false);
  assert.equal(p.store.has('settings'), false);
});

test('Cancel, the close button and Escape leave without writing; reopening refills from the store', async () => {
  const p = await dialogPage();
  for (const close of ['[data-settings-cancel]', '.talvo-settings-close', 'escape']) {
    await p.w.TalvoSettings.open();
    p.set('user.name', 'Changed');
    if (close === 'escape') p.$('[data-setting="user.name"]').dispatchEvent(new p.w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    else p.click(close);
    assert.equal(p.backdrop.classList.contains('hidden'), true, close);
  }
  await p.w.TalvoSettings.open();
  assert.equal(p.$('[data-setting="user.name"]').value, '');
  assert.equal(p.writes.length, 0);
});
