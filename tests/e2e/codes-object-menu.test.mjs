// QR codes, barcodes and the object menu in the real application, as a student uses them: Insert > QR Code
// and Insert > Barcode through their dialog, a refused check digit, a right click on a code for its menu
// (wrap the text around it, edit the code, delete it), then save and reopen. The pictures are read back
// by an independent decoder (zbarimg), so the check is what a phone would read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from './harness.mjs';
import { openEditorApp, ED, RECT_SCALE_JS } from './support/typing-kit.mjs';
import { click, tab, quickField, quickFormReady, idle } from './support/reference-kit.mjs';
import { saveAs, savedDocument } from './support/save-kit.mjs';
import { openProject } from './support/project-kit.mjs';

const QR_TEXT = 'Kći šeta: čćžšđ ČĆŽŠĐ';
const WORDS = 'The river carried small stones down from the hills and the students measured each one carefully. ';
let k;

before(async () => {
  k = await openEditorApp();
  await k.js(`if (!window.__toasts) { window.__toasts = []; const t = document.getElementById('toast');
    new MutationObserver(() => { if (t.textContent) window.__toasts.push(t.textContent); }).observe(t, { childList: true, characterData: true, subtree: true }); }`);
});
after(async () => { await k?.app.quit(); });

const toasts = () => k.js('return window.__toasts.slice()');
const codes = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .page-content img[data-code-format]')).map((img) => ({
  format: img.getAttribute('data-code-format'), content: img.getAttribute('data-code-content'), alt: img.getAttribute('alt'),
  wrap: img.getAttribute('data-wrap'), anchor: img.getAttribute('data-anchor'), src: img.getAttribute('src') }))`);
const codeOf = async (format) => (await codes()).find((c) => c.format === format) || null;

// What a scanner reads from a picture's data URL: the SVG rasterised and handed to zbarimg.
function decode(src, format) {
  const dir = fs.mkdtempSync(path.join(k.app.home, 'scan-'));
  const svg = path.join(dir, 'code.svg');
  const png = path.join(dir, 'code.png');
  fs.writeFileSync(svg, Buffer.from(src.slice(src.indexOf(',') + 1), 'base64'));
  execFileSync('rsvg-convert', ['-b', 'white', '-o', png, svg]);
  const out = execFileSync('zbarimg', format === 'qr' ? ['-q', '--raw', '-Sbinary', png] : ['-q', png]);
  return format === 'qr' ? out.toString('utf8').replace(/\n$/, '') : out.toString('utf8').trim();
}

// The quick toolbar of the selected code, measured on screen.
const toolbar = () => k.js(`${RECT_SCALE_JS}
  const img = document.querySelector('#pageStack img.doc-object-selected');
  const bar = img && img.closest('.doc-page').querySelector('.talvo-object-quick-toolbar');
  if (!bar) return null;
  const b = bar.getBoundingClientRect();
  const r = img.getBoundingClientRect();
  return { actions: Array.from(bar.querySelectorAll('[data-talvo-object-quick]')).map((x) => [x.getAttribute('data-talvo-object-quick'), x.disabled]),
    width: Math.round(b.width * __scale), height: Math.round(b.height * __scale), dx: (b.left - r.left) * __scale, dy: (b.top - r.bottom) * __scale,
    zoom: parseFloat(document.documentElement.style.getPropertyValue('--page-scale')), label: bar.getAttribute('aria-label') };`);

// The format list: opened with the pointer, chosen by type-ahead and Enter, as in the page's own list box.
async function chooseFormat(typed, value) {
  await click(k.driver, '#quickFormBody [data-quick-field="format"]');
  await waitFor(k.driver, () => k.js('const p = document.getElementById("talvo-native-select-popup"); return !!p && !p.hidden && p.getClientRects().length > 0'));
  await k.type(typed, k.Key.ENTER);
  await waitFor(k.driver, () => k.js('return document.querySelector(\'#quickFormBody [data-quick-field="format"]\').value === arguments[0]', value));
}

// Where the student sees an element: the point nearest its centre not covered by another object (a code
// may lie in front of another), as an offset from its centre.
const visibleOffset = (css) => k.js(`const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
  const cx = r.left + r.width / 2; const cy = r.top + r.height / 2; let best = null;
  for (let i = 0; i <= 8; i += 1) for (let j = 0; j <= 8; j += 1) {
    const x = r.left + r.width * (i + 0.5) / 9.5; const y = r.top + r.height * (j + 0.5) / 9.5; const hit = document.elementFromPoint(x, y);
    if (hit && (hit === el || el.contains(hit))) { const d = Math.hypot(x - cx, y - cy); if (!best || d < best.d) best = { d, x: Math.round(x - cx), y: Math.round(y - cy) }; }
  }
  return best ? { x: best.x, y: best.y } : { x: 0, y: 0 };`, css);
async function rightClick(css) {
  await k.js('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', css);
  const el = await k.driver.findElement({ css });
  const at = await visibleOffset(css);
  await k.driver.actions({ async: true }).move({ origin: el, x: at.x, y: at.y }).contextClick().perform();
  await k.driver.actions().clear();
  return waitFor(k.driver, () => k.js(`const m = document.querySelector('.doc-object-context-menu[data-kind]');
    return m ? { kind: m.getAttribute('data-kind'), entries: Array.from(m.querySelectorAll('[data-doc-context-action]')).map((b) =>
      [b.getAttribute('data-doc-context-action'), b.disabled, b.classList.contains('checked')]),
      heading: (m.querySelector('.doc-object-context-heading') || {}).textContent } : null;`));
}

test('Insert > QR Code and Insert > Barcode draw codes a scanner reads; a wrong check digit is refused', async () => {
  await k.driver.findElement({ css: '.doc-page .page-content' }).click();
  await k.type(WORDS.repeat(2));
  await k.chord([k.Key.CONTROL], k.Key.HOME);
  await tab(k.driver, 'insert');
  await click(k.driver, '#insertQrButton');
  await quickField(k.driver, 'content', QR_TEXT);
  await click(k.driver, '#quickFormApplyButton');
  const qr = await waitFor(k.driver, () => codeOf('qr'), { timeout: 15000 });
  assert.deepEqual([qr.content, qr.alt, qr.wrap, qr.anchor], [QR_TEXT, 'QR Code: ' + QR_TEXT, 'front', 'page']);
  assert.ok(qr.src.startsWith('data:image/svg+xml;base64,'));
  assert.equal(decode(qr.src, 'qr'), QR_TEXT);
  await idle(k.driver);

  await tab(k.driver, 'insert');
  await click(k.driver, '#insertBarcodeButton');
  await quickField(k.driver, 'content', '4006-3813-3393');
  await chooseFormat('ean-13', 'ean13');
  await click(k.driver, '#quickFormApplyButton');
  const ean = await waitFor(k.driver, () => codeOf('ean13'), { timeout: 15000 });
  assert.deepEqual([ean.content, ean.alt, ean.wrap], ['4006-3813-3393', 'Barcode: 4006-3813-3393', 'front']);
  assert.equal(decode(ean.src, 'ean13'), 'EAN-13:4006381333931');
  await idle(k.driver);

  // A thirteenth digit that is not the check digit: the application's own message, no picture.
  await tab(k.driver, 'insert');
  await click(k.driver, '#insertBarcodeButton');
  await quickField(k.driver, 'content', '4006381333932');
  await chooseFormat('ean-13', 'ean13');
  await click(k.driver, '#quickFormApplyButton');
  await waitFor(k.driver, async () => (await toasts()).includes('EAN-13 check digit is invalid.'));
  assert.equal((await codes()).length, 2);
  const history = await k.history();
  assert.ok(history.includes('QR Code inserted') && history.includes('Barcode inserted'), JSON.stringify(history));
  assert.deepEqual(await k.errors(), []);
});

test('a code is edited again: double-click it, change the text; its right-click menu wraps the text around it', async () => {
  // Double-click: the dialog opens with the content; the picture is drawn again from the new text.
  const img = await k.driver.findElement({ css: '#pageStack img[data-code-format="qr"]' });
  // The barcode may lie in front of the code's middle: the student double-clicks where the code shows.
  const at = await visibleOffset('#pageStack img[data-code-format="qr"]');
  // A busy machine may space the two clicks past the double-click time: the student simply tries again.
  for (let attempt = 0; attempt < 3; attempt++) {
    await k.driver.actions({ async: true }).move({ origin: img, x: at.x, y: at.y }).doubleClick().perform();
    try { await waitFor(k.driver, () => k.js('return !document.getElementById("quickFormDialog").classList.contains("hidden")'), { timeout: 3000 }); break; } catch (err) { if (attempt === 2) throw err; }
  }
  await quickFormReady(k.driver);
  assert.equal(await k.js('return document.querySelector("#quickFormBody [data-quick-field=content]").value'), QR_TEXT);
  await quickField(k.driver, 'content', 'Lab 2: Đurđica čita');
  await click(k.driver, '#quickFormApplyButton');
  const edited = await waitFor(k.driver, async () => { const c = await codeOf('qr'); return c.content === 'Lab 2: Đurđica čita' ? c : null; }, { timeout: 20000 });
  assert.deepEqual([edited.alt, edited.wrap], ['QR Code: Lab 2: Đurđica čita', 'front']);
  assert.equal(decode(edited.src, 'qr'), 'Lab 2: Đurđica čita');
  assert.equal((await k.history()).slice(-1)[0], 'Code changed');
  await idle(k.driver);

  const menu = await rightClick('#pageStack img[data-code-format="qr"]');
  assert.equal(menu.kind, 'image');
  assert.equal(menu.heading, 'Wrap Text');
  const entry = (action) => menu.entries.find((x) => x[0] === action);
  assert.deepEqual(menu.entries.map((x) => x[0]), ['image:replace', 'image:crop', 'image:adjustments', 'image:alt', 'code:edit',
    'wrap:inline', 'wrap:left', 'wrap:right', 'wrap:top-bottom', 'layer:front', 'layer:forward', 'layer:backward', 'layer:back',
    'group', 'ungroup', 'delete']);
  // Front is none of the four square choices, so none is checked; editing, wrapping and deleting apply.
  assert.deepEqual(menu.entries.filter((x) => x[2]), []);
  for (const a of ['code:edit', 'wrap:left', 'wrap:inline', 'delete']) assert.equal(entry(a)[1], false, a);

  await click(k.driver, '.doc-object-context-menu [data-doc-context-action="wrap:left"]');
  await waitFor(k.driver, async () => (await codeOf('qr')).wrap === 'left' && !(await k.js('return !!document.querySelector(".doc-object-context-menu")')), { timeout: 20000 });
  await idle(k.driver);
  // The text runs down the right side of the code, 5 mm away.
  const gap = await k.js(`const img = document.querySelector('#pageStack img[data-code-format="qr"]');
    const r = img.getBoundingClientRect();
    const p = Array.from(img.closest('.page-content').querySelectorAll(':scope > p')).find((x) => x.textContent.length > 20);
    const range = document.createRange(); range.selectNodeContents(p);
    const beside = Array.from(range.getClientRects()).filter((x) => x.width > 0 && x.top >= r.top - 2 && x.bottom <= r.bottom + 2);
    const z = img.closest('.doc-page').getBoundingClientRect().width / img.closest('.doc-page').offsetWidth;
    return beside.length ? (Math.min(...beside.map((x) => x.left)) - r.right) / z : null;`);
  assert.ok(gap !== null && gap > 15 && gap < 25, 'text beside the code: ' + gap);
  const again = await rightClick('#pageStack img[data-code-format="qr"]');
  assert.deepEqual(again.entries.filter((x) => x[2]).map((x) => x[0]), ['wrap:left']);

  // The menu's Edit code opens the dialog with the code's content; Escape leaves the code as it is.
  await click(k.driver, '.doc-object-context-menu [data-doc-context-action="code:edit"]');
  await quickFormReady(k.driver);
  assert.equal(await k.js('return document.querySelector("#quickFormBody [data-quick-field=content]").value'), 'Lab 2: Đurđica čita');
  await k.type(k.Key.ESCAPE);
  await waitFor(k.driver, () => k.js('return document.getElementById("quickFormDialog").classList.contains("hidden")'));
  assert.equal((await codeOf('qr')).content, 'Lab 2: Đurđica čita');


  // The quick toolbar under the selected code keeps its screen size at 50 %.
  const shown = await visibleOffset('#pageStack img[data-code-format="qr"]');
  await k.driver.actions({ async: true }).move({ origin: await k.driver.findElement({ css: '#pageStack img[data-code-format="qr"]' }), x: shown.x, y: shown.y }).click().perform();
  const atZoom = await waitFor(k.driver, toolbar);
  assert.equal(atZoom.label, 'Object tools');
  assert.deepEqual(atZoom.actions, [['crop', false], ['front', false], ['back', false], ['ungroup', true], ['delete', false]]);
  assert.ok(Math.abs(atZoom.dx) <= 1 && Math.abs(atZoom.dy - 8 * atZoom.zoom) <= 2, JSON.stringify(atZoom));
  await k.driver.findElement({ css: '#zoomRange' }).click();
  await k.js('document.getElementById("zoomRange").focus()');
  await k.type(k.Key.HOME);
  const half = await waitFor(k.driver, async () => { const t = await toolbar(); return t && t.zoom === 0.5 ? t : null; });
  assert.ok(Math.abs(half.width - atZoom.width) <= 3 && Math.abs(half.height - atZoom.height) <= 3, JSON.stringify([atZoom, half]));
  assert.ok(Math.abs(half.dx) <= 1 && Math.abs(half.dy - 4) <= 2, JSON.stringify(half));
  await tab(k.driver, 'view');
  await click(k.driver, '#zoom100Button');
  await idle(k.driver);

  // Escape closes the menu without doing anything.
  await rightClick('#pageStack img[data-code-format="ean13"]');
  await k.type(k.Key.ESCAPE);
  await waitFor(k.driver, async () => !(await k.js('return !!document.querySelector(".doc-object-context-menu")')));
  assert.equal((await codes()).length, 2);
  assert.deepEqual(await k.errors(), []);
});

test('codes are saved and reopened with their content, then one is deleted from its menu', async () => {
  const file = path.join(k.app.home, 'Codes.twrite');
  await saveAs(k.driver, k.app.home, file);
  const html = savedDocument(file).html;
  for (const part of ['data-code-format="qr"', 'data-code-content="Lab 2: Đurđica čita"', 'data-code-format="ean13"', 'alt="Barcode: 4006-3813-3393"']) {
    assert.ok(html.includes(part), 'saved: ' + part);
  }
  await k.driver.findElement({ css: '.doc-page .page-content' }).click();
  await k.type('x');
  await idle(k.driver);
  // The typed letter is not saved: opening the project asks, and the student does not save it.
  await openProject(k.driver, k.app.home, file, WORDS.trim().slice(0, 30), { discardChanges: true });
  await waitFor(k.driver, async () => (await codes()).length === 2 && !(await k.js('return document.title')).includes('*'), { timeout: 20000 });
  const qr = await codeOf('qr');
  assert.deepEqual([qr.content, qr.wrap], ['Lab 2: Đurđica čita', 'left']);
  assert.equal(decode(qr.src, 'qr'), 'Lab 2: Đurđica čita');
  assert.equal(decode((await codeOf('ean13')).src, 'ean13'), 'EAN-13:4006381333931');

  await rightClick('#pageStack img[data-code-format="ean13"]');
  await click(k.driver, '.doc-object-context-menu [data-doc-context-action="delete"]');
  await waitFor(k.driver, async () => (await codes()).length === 1, { timeout: 20000 });
  assert.equal((await k.history()).slice(-1)[0], 'Object deleted');
  assert.ok((await k.js(`return ${ED}.serializeHtml()`)).includes('data-code-format="qr"'));
  // The quick toolbar's Delete removes the selected code (selected here by its right click: after a
  // context click this web view's driver leaves no pointerdown for the next left click).
  await rightClick('#pageStack img[data-code-format="qr"]');
  await k.type(k.Key.ESCAPE);
  await click(k.driver, '.talvo-object-quick-toolbar [data-talvo-object-quick="delete"]');
  await waitFor(k.driver, async () => (await codes()).length === 0, { timeout: 20000 });
  assert.equal(await k.js('return document.querySelectorAll(".talvo-object-quick-toolbar").length'), 0);
  assert.deepEqual(await k.errors(), []);
});
