// File > Settings in the real application: the student changes the language, appearance, profile,
// recovery interval and offered fonts, saves once, sees it applied at once, and finds it all again
// after a restart.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { makeHome, openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

let app;
const home = makeHome();
const js = (body, ...args) => app.driver.executeScript(body, ...args);
const click = async (css) => app.driver.findElement({ css }).click();
const shown = () => js('const d = document.getElementById("talvoOfficeSettingsDialog"); return !!d && !d.classList.contains("hidden")');
after(async () => { await stopApp(app); });

async function start() {
  app = await openApp({ home });
  await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
}
async function openSettings() {
  await click('.ribbon-tab[data-tab="file"]');
  await click('[data-talvo-office-settings-open]');
  await waitFor(app.driver, shown);
}
async function choose(key, value) {
  await app.driver.findElement({ css: `[data-setting="${key}"] option[value="${value}"]` }).click();
}
async function retype(key, value) {
  const input = await app.driver.findElement({ css: `[data-setting="${key}"]` });
  await input.click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(value).perform();
}
const fontOffered = (name) => js('return Array.from(document.querySelectorAll("#fontFamilySelect option")).some((o) => o.value === arguments[0])', name);

test('Escape and Cancel leave the dialog without changing anything', async () => {
  await start();
  const theme = await js('return document.documentElement.getAttribute("data-theme")');
  await openSettings();
  const before = await js('return document.querySelector("[data-setting=\\"ui.appearance\\"]").value');
  const other = before === 'dark' ? 'light' : 'dark';
  await choose('ui.appearance', other);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(app.driver, async () => !(await shown()));
  await openSettings();
  assert.equal(await js('return document.querySelector("[data-setting=\\"ui.appearance\\"]").value'), before);
  await choose('ui.appearance', other);
  await click('[data-settings-cancel]');
  await waitFor(app.driver, async () => !(await shown()));
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), theme);
});

test('Save applies language, appearance and fonts at once', async () => {
  assert.equal(await fontOffered('Lora'), true);
  await openSettings();
  await choose('ui.language', 'hr');
  await choose('ui.appearance', 'dark');
  await click('[data-settings-tab="user"]');
  await retype('user.name', 'Ana Horvat');
  await click('[data-settings-tab="files"]');
  await retype('files.autosaveIntervalSeconds', '45');
  await retype('recent.limit', '500');
  await click('[data-settings-tab="fonts"]');
  const search = await app.driver.findElement({ css: '[data-font-search]' });
  await search.sendKeys('Lora');
  await click('[data-font-family="Lora"]');
  await click('[data-settings-save]');
  await waitFor(app.driver, async () => !(await shown()));
  await waitFor(app.driver, () => js('return document.documentElement.lang === "hr" && document.documentElement.getAttribute("data-theme") === "dark"'));
  await waitFor(app.driver, () => js('return document.querySelector(".ribbon-tab[data-tab=\\"insert\\"]").textContent.trim() !== "Insert"'));
  assert.equal(await fontOffered('Lora'), false);
});

test('after a restart the dialog shows what was saved', async () => {
  await stopApp(app);
  await start();
  assert.equal(await js('return document.documentElement.getAttribute("data-theme")'), 'dark');
  assert.equal(await fontOffered('Lora'), false);
  await openSettings();
  const values = await js(`const v = (k) => { const el = document.querySelector('[data-setting="' + k + '"]'); return el.type === 'checkbox' ? el.checked : el.value; };
    return { language: v('ui.language'), appearance: v('ui.appearance'), name: v('user.name'), initials: v('user.initials'),
      interval: v('files.autosaveIntervalSeconds'), limit: v('recent.limit'), title: document.getElementById('talvoSettingsTitle').textContent };`);
  assert.deepEqual(values, { language: 'hr', appearance: 'dark', name: 'Ana Horvat', initials: 'AH', interval: '45', limit: '100', title: 'Postavke' });
  await click('[data-settings-cancel]');
});
