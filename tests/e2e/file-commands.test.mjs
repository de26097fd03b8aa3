// The File tab's own commands in the real application: Properties (title, author, protection with its
// password checks), Compress Pictures (a large embedded picture made smaller, a small one kept) and the
// recent documents beside Open (a saved project listed and opened again from it).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { answerPanels } from './harness.mjs';
import { openEditorApp, ED } from './support/typing-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); await toasts(); });
after(async () => { await k?.app.quit(); });

const click = async (css) => {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
};
const tab = (name) => click(`.ribbon-tab[data-tab="${name}"]`);
const toasts = () => k.js(`if (!window.__toasts) { window.__toasts = []; const t = document.getElementById('toast');
  new MutationObserver(() => { if (t.textContent) window.__toasts.push(t.textContent); }).observe(t, { childList: true, characterData: true, subtree: true, attributes: true }); }
  return window.__toasts.slice();`);
const toastSeen = async (text) => (await toasts()).includes(text);
const clearToasts = () => k.js('window.__toasts.length = 0;');
const property = (key) => `.talvo-properties-dialog [data-talvo-property-key="${key}"]`;
const fill = async (css, text) => { const el = await k.driver.findElement({ css }); await el.clear(); if (text) await el.sendKeys(text); };
const lastHistory = async () => (await k.history()).slice(-1)[0];

test('Properties: title and author kept, protection needs matching passwords', async () => {
  await k.load('<p data-doc-block-id="d1">Essay text.</p>');
  await tab('file');
  await click('#documentPropertiesButton');
  await k.waitFor(() => k.js('return !!document.querySelector(".talvo-properties-dialog")'));
  await fill(property('title'), '  Climate essay ');
  await fill(property('author'), 'Ana Horvat');
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => k.js('return !document.querySelector(".talvo-properties-dialog")'));
  assert.deepEqual(await k.js(`const m = ${ED}.getModel(); return [m.title, m.metadata.author, m.protection.enabled]`), ['Climate essay', 'Ana Horvat', false]);
  assert.equal(await lastHistory(), 'Document properties changed');
  assert.match(await k.js('return document.title'), /Climate essay/);

  // Protection: mismatched passwords keep the dialog open; matching ones protect the document.
  await click('#documentPropertiesButton');
  await k.waitFor(() => k.js('return !!document.querySelector(".talvo-properties-dialog")'));
  await click(property('enabled'));
  await clearToasts();
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => toastSeen('A password is required to enable protection.'));
  await fill(property('password'), 'secret1');
  await fill(property('confirm'), 'secret2');
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => toastSeen('Passwords do not match.'));
  assert.equal(await k.js('return !!document.querySelector(".talvo-properties-dialog")'), true);
  await fill(property('confirm'), 'secret1');
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => k.js('return !document.querySelector(".talvo-properties-dialog")'));
  const prot = await k.js(`return ${ED}.getModel().protection`);
  assert.equal(prot.enabled, true);
  assert.ok(prot.passwordHash && !prot.passwordHash.includes('secret1'), 'only a hash of the password is kept');
  await tab('insert');
  await k.waitFor(() => k.js('return document.getElementById("insertPageBreakButton").disabled'));

  // Turning it off asks for the current password.
  await tab('file');
  await click('#documentPropertiesButton');
  await k.waitFor(() => k.js('return !!document.querySelector(".talvo-properties-dialog")'));
  await click(property('enabled'));
  await fill(property('current'), 'wrong');
  await clearToasts();
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => toastSeen('Incorrect password.'));
  await fill(property('current'), 'secret1');
  await click('.talvo-properties-dialog [data-talvo-dialog-apply]');
  await k.waitFor(() => k.js('return !document.querySelector(".talvo-properties-dialog")'));
  assert.deepEqual(await k.js(`const p = ${ED}.getModel().protection; return [p.enabled, p.passwordHash]`), [false, '']);
});

test('Compress Pictures makes a large embedded picture smaller and keeps a small one', async () => {
  // Fixtures drawn in the page: a 2400 x 1600 photo-like JPEG full of detail, and a 12 x 12 PNG.
  const [big, small] = await k.js(`const make = (w, h, type) => { const c = document.createElement('canvas'); c.width = w; c.height = h; const g = c.getContext('2d');
    const d = g.createImageData(w, h); let seed = 7; for (let i = 0; i < d.data.length; i += 4) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      d.data[i] = seed & 255; d.data[i + 1] = (seed >> 8) & 255; d.data[i + 2] = (seed >> 16) & 255; d.data[i + 3] = 255; }
    g.putImageData(d, 0, 0); return c.toDataURL(type, 0.95); }; return [make(2400, 1600, 'image/jpeg'), make(12, 12, 'image/png')];`);
  await k.load(`<p data-doc-block-id="i1">Before the picture.</p><p data-doc-block-id="i2"><img class="doc-image" data-doc-object-id="image-a" data-wrap="inline" data-anchor="character" style="width: 60mm" src="${big}" alt="a"></p>`);
  await tab('file');
  await clearToasts();
  await click('#compressPicturesButton');
  await k.waitFor(async () => (await toasts()).some((t) => t.startsWith('1 picture(s) compressed')), { timeout: 30000 })
    .catch(async (e) => { throw new Error(e.message + ': ' + JSON.stringify(await toasts()) + JSON.stringify(await k.errors())); });
  const after = await k.js(`const img = new DOMParser().parseFromString(${ED}.serializeHtml(), 'text/html').querySelector('img');
    return new Promise((resolve) => { const i = new Image(); i.onload = () => resolve([img.getAttribute('src').length, i.naturalWidth, i.naturalHeight, img.getAttribute('data-doc-object-id')]); i.src = img.getAttribute('src'); });`);
  assert.ok(after[0] < big.length, `${after[0]} < ${big.length}`);
  assert.deepEqual(after.slice(1), [1920, 1280, 'image-a']);
  assert.equal(await lastHistory(), 'Pictures compressed');

  await k.load(`<p data-doc-block-id="j1"><img class="doc-image" data-doc-object-id="image-b" data-wrap="inline" data-anchor="character" src="${small}" alt="b"></p>`);
  await clearToasts();
  await click('#compressPicturesButton');
  await k.waitFor(async () => (await toasts()).some((t) => t.startsWith('Pictures are already optimized.')), { timeout: 20000 });
  assert.equal(await k.js(`return new DOMParser().parseFromString(${ED}.serializeHtml(), 'text/html').querySelector('img').getAttribute('src')`), small);

  await k.load('<p data-doc-block-id="n1">No pictures.</p>');
  await clearToasts();
  await click('#compressPicturesButton');
  await k.waitFor(() => toastSeen('No embedded pictures to compress.'));
});

test('a saved project is listed beside Open and opens again from there', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="r1">Recent list text.</p>');
  const file = path.join(k.app.home, 'Recent essay.twrite');
  answerPanels(k.app.home, [file]);
  await k.chord([Key.CONTROL, Key.SHIFT], 's');
  await k.waitFor(() => k.js('return !!document.querySelector(".talvo-owner-dialog")'), { timeout: 20000 });
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await k.driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
  await k.waitFor(() => fs.existsSync(file), { timeout: 20000 });
  await k.waitFor(async () => !(await k.js('return document.title')).includes('•'), { timeout: 20000 });
  // Something else in the window, then the project again from the recent list.
  await k.load('<p data-doc-block-id="r2">Other text.</p>');
  await tab('file');
  await click('#fileRecentButton');
  await k.waitFor(() => k.js('return !!document.querySelector("#fileRecentMenu [data-recent-path]")'));
  assert.equal(await k.js('return document.querySelector("#fileRecentMenu [data-recent-path]").textContent'), 'Recent essay.twrite');
  await click('#fileRecentMenu [data-recent-path]');
  await k.waitFor(async () => (await k.blocks()).some((b) => b[1] === 'Recent list text.'), { timeout: 20000 });
});
