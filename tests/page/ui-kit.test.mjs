// The UI kit in a DOM without layout: gradient helpers, the protection hash (new and old forms),
// text search, the window title, dialogs, contextual tabs, live ribbon inputs and the pickers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { loadPage } from './support/page-env.mjs';

const KIT = ['talvo-office/talvo-accessibility.js', 'icons.js', 'talvo-office/talvo-colors.js', 'talvo-office/talvo-ui.js'];
const page = (html = '<body></body>') => loadPage(KIT, { html: `<!doctype html><html lang="en">${html}</html>` });
const tick = () => new Promise((r) => setTimeout(r, 0));
const plain = (v) => JSON.parse(JSON.stringify(v));

const UI = page().TalvoUI;
const G = UI.gradient;

test('normalizeStops: fallbacks, sorting, pinned ends, spacing of inner stops, ten at most', () => {
  const cases = [
    ['one valid stop', [{ color: '#f00', offset: 40 }], [{ color: '#ffffff', offset: 0 }, { color: '#000000', offset: 100 }]],
    ['not a list', null, [{ color: '#ffffff', offset: 0 }, { color: '#000000', offset: 100 }]],
    ['sorted, ends pinned', [{ color: '#00f', offset: 80 }, { color: '#f00', offset: 20 }],
      [{ color: '#ff0000', offset: 0 }, { color: '#0000ff', offset: 100 }]],
    ['invalid inner colour takes the second fallback', [{ color: '#111', offset: 0 }, { color: 'nope', offset: 50 }, { color: '#222', offset: 100 }],
      [{ color: '#111111', offset: 0 }, { color: '#000000', offset: 50 }, { color: '#222222', offset: 100 }]],
    ['equal inner offsets are spread by 0.1', [{ color: '#111', offset: 0 }, { color: '#222', offset: 30 }, { color: '#333', offset: 30 }, { color: '#444', offset: 100 }],
      [{ color: '#111111', offset: 0 }, { color: '#222222', offset: 30 }, { color: '#333333', offset: 30.1 }, { color: '#444444', offset: 100 }]],
    ['transparent kept', [{ color: 'transparent', offset: 0 }, { color: '#fff', offset: 100 }], [{ color: 'transparent', offset: 0 }, { color: '#ffffff', offset: 100 }]],
  ];
  for (const [name, input, expected] of cases) assert.deepEqual(plain(G.normalizeStops(input)), expected, name);
  const eleven = Array.from({ length: 11 }, (_, i) => ({ color: '#123456', offset: i * 10 }));
  assert.equal(G.normalizeStops(eleven).length, 10);
});

test('gradient css, colours between stops and transparent mixing', () => {
  const stops = [{ color: '#000000', offset: 0 }, { color: '#ffffff', offset: 100 }];
  assert.equal(G.stopsCss(stops), '#000000 0%, #ffffff 100%');
  assert.equal(G.colorAt(stops, 50), '#808080');
  assert.equal(G.mixColor('transparent', '#ff0000', 0.5), 'rgba(255,0,0,0.5)');
  assert.equal(G.mixColor('#ff0000', '#0000ff', 1), '#0000ff');
  const linear = { fillColor1: '#ff0000', fillColor2: '#0000ff' };
  assert.equal(G.previewCss(linear), 'linear-gradient(90deg, #ff0000 0%, #0000ff 100%)');
  assert.equal(G.previewCss({ ...linear, gradientType: 'radial' }), 'radial-gradient(circle 70% at 50% 50%, #ff0000 0%, #0000ff 100%)');
  assert.equal(G.previewCss({ ...linear, gradientType: 'radial', gradientShape: 'ellipse', gradientRadiusY: 40 }),
    'radial-gradient(ellipse 70% 40% at 50% 50%, #ff0000 0%, #0000ff 100%)');
  assert.equal(G.previewCss({ ...linear, gradientType: 'diamond', gradientAngle: 45 }, '#fff', { types: ['linear', 'diamond'] }),
    'conic-gradient(from 45deg at 50% 50%, #ff0000 0%, #0000ff 100%, #ff0000)');
  assert.equal(G.type('spiral', ['radial', 'linear']), 'radial');
});

test('ensureStyle fills defaults and clamps geometry', () => {
  const s = G.ensureStyle({ color: '#abc', gradientType: 'radial', gradientCenterX: 140, gradientRadiusX: 1 });
  assert.equal(s.fillType, 'gradient');
  assert.equal(s.gradientAngle, 0);
  assert.equal(s.gradientCenterX, 100);
  assert.equal(s.gradientCenterY, 50);
  assert.equal(s.gradientRadiusX, 2);
  assert.equal(s.gradientRadiusY, 2);
  assert.equal(s.fillColor1, '#aabbcc');
  assert.equal(s.fillColor2, '#aabbcc');
  assert.equal(G.ensureStyle({}).gradientAngle, 90);
});

test('adding, removing, moving and reversing stops', () => {
  const base = [{ color: '#000000', offset: 0 }, { color: '#ffffff', offset: 100 }];
  const added = G.addStop(base, 50);
  assert.equal(added.added, true);
  assert.equal(added.index, 1);
  assert.deepEqual(plain(added.stops[1]), { color: '#808080', offset: 50 });
  const near = G.addStop(added.stops, 50.4);
  assert.deepEqual([near.added, near.index], [false, 1]);
  assert.equal(G.addStop(base, 0).stops[1].offset, 1, 'clamped to 1..99');
  const full = Array.from({ length: 10 }, (_, i) => ({ color: '#111111', offset: i * 11 }));
  assert.equal(G.addStop(full, 95).added, false);
  assert.deepEqual(plain(G.removeStop(added.stops, 1)), { stops: base, index: 0, removed: true });
  assert.equal(G.removeStop(added.stops, 0).removed, false);
  assert.equal(G.removeStop(base, 1).removed, false);
  const three = [{ color: '#000000', offset: 0 }, { color: '#ff0000', offset: 30 }, { color: '#00ff00', offset: 60 }, { color: '#ffffff', offset: 100 }];
  assert.equal(G.moveStop(three, 1, 90)[1].offset, 59);
  assert.equal(G.moveStop(three, 0, 50)[0].offset, 0);
  assert.deepEqual(plain(G.reverseStops(three)).map((s) => s.offset), [0, 40, 70, 100]);
  assert.equal(G.bestGap(three), 80);
});

test('gradient editor: presets are deduplicated, 24 at most, newest first; a missing host throws', () => {
  const w = page('<body><div id="host"></div></body>');
  let style = { fillColor1: '#ff0000', fillColor2: '#0000ff' };
  const editor = w.TalvoUI.createGradientEditor({ host: w.document.getElementById('host'), getStyle: () => style, applyStyle: (s) => { style = s; } });
  editor.savePreset();
  editor.savePreset();
  assert.equal(editor.readPresets().length, 1);
  for (let i = 1; i <= 24; i++) { style = { ...style, gradientAngle: i }; editor.savePreset(); }
  const list = editor.readPresets();
  assert.equal(list.length, 24);
  assert.equal(list[0].data.gradientAngle, 24);
  assert.match(list[0].id, /^gradient-\d+-[0-9a-z]{5}$/);
  assert.throws(() => w.TalvoUI.createGradientEditor({}), /TalvoUI.createGradientEditor requires a DOM host./);
  // A click on a stop handle selects it; Delete on an inner handle removes it.
  style = { fillColor1: '#000000', gradientStops: [{ color: '#000000', offset: 0 }, { color: '#ff0000', offset: 40 }, { color: '#ffffff', offset: 100 }] };
  editor.render();
  const kinds = [];
  const editor2 = w.TalvoUI.createGradientEditor({ host: w.document.getElementById('host'), getStyle: () => style, applyStyle: (s, meta) => { style = s; kinds.push(meta.kind); } });
  const handle = w.document.querySelectorAll('.talvo-gradient-editor')[1].querySelector('[data-stop-index="1"]');
  handle.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
  assert.equal(style.gradientStops[1].offset, 41);
  w.document.querySelectorAll('.talvo-gradient-editor')[1].querySelector('[data-stop-index="1"]')
    .dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Delete', bubbles: true }));
  assert.equal(style.gradientStops.length, 2);
  assert.deepEqual(kinds, ['offset-keyboard', 'remove-stop-keyboard']);
  editor2.destroy();
});

test('protection hash: new hashes are salted PBKDF2; empty means no password', async () => {
  assert.equal(await UI.protectionPasswordHash(''), '');
  const a = await UI.protectionPasswordHash('geheim', { iterations: 1000 });
  const b = await UI.protectionPasswordHash('geheim', { iterations: 1000 });
  assert.match(a, /^pbkdf2-sha256\$1000\$[A-Za-z0-9_-]{22}\$[A-Za-z0-9_-]{43}$/);
  assert.notEqual(a, b, 'a fresh salt every time');
  assert.equal(await UI.verifyProtectionPassword('geheim', a), true);
  assert.equal(await UI.verifyProtectionPassword('Geheim', a), false);
  assert.equal(await UI.verifyProtectionPassword('', ''), true);
  assert.equal(await UI.verifyProtectionPassword('x', ''), false);
  assert.equal(await UI.verifyProtectionPassword('', a), false);
  const defaultHash = await UI.protectionPasswordHash('pw');
  assert.match(defaultHash, /^pbkdf2-sha256\$600000\$/);
});

test('protection hash: older stored forms still verify, never across forms, malformed ones never', async () => {
  const sha = createHash('sha256').update('geheim', 'utf8').digest('hex');
  // FNV-1a of the UTF-16 code units of "geheim".
  let h = 2166136261;
  for (const ch of 'geheim') { h ^= ch.charCodeAt(0); h = Math.imul(h, 16777619) >>> 0; }
  const fnv = 'fallback-' + h.toString(16).padStart(8, '0');
  const cases = [
    ['old SHA-256 form', 'geheim', sha, true],
    ['old SHA-256 form, wrong password', 'other', sha, false],
    ['old fallback form', 'geheim', fnv, true],
    ['old fallback form, wrong password', 'other', fnv, false],
    ['digest text used as a password never matches the fallback', sha, fnv, false],
    ['upper-case digest is not a stored form', 'geheim', sha.toUpperCase(), false],
    ['iterations out of range', 'geheim', 'pbkdf2-sha256$10$AAAAAAAAAAAAAAAAAAAAAA$' + 'A'.repeat(43), false],
    ['broken salt', 'geheim', 'pbkdf2-sha256$1000$***$' + 'A'.repeat(43), false],
    ['unknown form', 'geheim', 'md5:abc', false],
  ];
  for (const [name, text, stored, expected] of cases) assert.equal(await UI.verifyProtectionPassword(text, stored), expected, name);
});

test('protection hash: without platform cryptography a new hash is refused, not weakened', async () => {
  const w = page();
  Object.defineProperty(w.crypto, 'subtle', { value: undefined, configurable: true });
  await assert.rejects(w.TalvoUI.protectionPasswordHash('geheim'), /cryptography/);
  assert.equal(await w.TalvoUI.verifyProtectionPassword('', ''), true);
});

test('searchTextRanges: case, whole words, non-overlapping matches', () => {
  const cases = [
    ['aaaa', 'aa', {}, [[0, 2], [2, 4]]],
    ['Cat cat CAT', 'cat', {}, [[0, 3], [4, 7], [8, 11]]],
    ['Cat cat CAT', 'cat', { matchCase: true }, [[4, 7]]],
    ['cat concat cat_ catš cat', 'cat', { wholeWords: true }, [[0, 3], [21, 24]]],
    ['čaša ČAŠA', 'čaša', { caseSensitive: false, wholeWord: true }, [[0, 4], [5, 9]]],
    ['anything', '', {}, []],
  ];
  for (const [text, q, opts, expected] of cases) {
    assert.deepEqual(plain(UI.searchTextRanges(text, q, opts)).map((r) => [r.start, r.end]), expected, `${text} / ${q}`);
  }
});

test('documentWindowTitle', () => {
  const cases = [
    [{ dirty: true, appName: 'Talvo Voduz' }, '• Untitled — Talvo Voduz'],
    [{ title: '  Essay ' }, 'Essay'],
    [{ title: 'Essay', saving: true, recovered: true, readOnly: true }, 'Essay — Saving… — Recovered — Read-only'],
  ];
  for (const [input, expected] of cases) assert.equal(UI.documentWindowTitle(input), expected);
});

test('clamp, round and escapeHtml', () => {
  assert.equal(UI.clamp('x', 1, 5), 1);
  assert.equal(UI.clamp(9, 1, 5), 5);
  assert.equal(UI.round(1.26), 1.3);
  assert.equal(UI.round(1.2345, 2), 1.23);
  assert.equal(UI.escapeHtml('<a href="x">&\'</a>'), '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;');
});

test('createDialog: apply returning false keeps it open and enabled; Escape cancels and removes', async () => {
  const w = page();
  let answer = false;
  let cancelled = 0;
  const d = w.TalvoUI.createDialog({ title: 'T', onApply: async () => answer, onCancel: () => { cancelled += 1; } });
  assert.ok(d.card.matches('section.dialog-card.talvo-ui-dialog-card[role="dialog"][aria-modal="true"]'));
  assert.equal(w.document.getElementById(d.card.getAttribute('aria-labelledby')).textContent, 'T');
  const apply = d.footer.querySelector('[data-talvo-dialog-apply]');
  apply.click();
  assert.equal(apply.disabled, true, 'disabled while onApply runs');
  await tick();
  assert.equal(apply.disabled, false);
  assert.ok(d.overlay.isConnected);
  answer = undefined;
  assert.equal(await d.close(true), true);
  assert.equal(d.overlay.isConnected, false);
  assert.equal(await d.close(true), false, 'nothing after removal');
  const d2 = w.TalvoUI.createDialog({ title: 'U', onCancel: () => { cancelled += 1; } });
  d2.body.appendChild(w.document.createElement('input'));
  d2.body.firstChild.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(d2.overlay.isConnected, false);
  assert.equal(cancelled, 1);
});

test('openPropertiesDialog returns the values by key', async () => {
  const w = page();
  let got = null;
  const d = w.TalvoUI.openPropertiesDialog({
    title: 'Props',
    fields: [{ type: 'section', label: 'General' }, { key: 'title', value: 'Essay' }, { key: 'final', type: 'checkbox', value: true },
      { key: 'notes', type: 'textarea', rows: 1 }, { key: 'id', value: 'x1', readonly: true }],
    onApply: (values) => { got = values; },
  });
  assert.ok(d.card.classList.contains('talvo-properties-dialog'));
  assert.equal(d.body.querySelector('textarea').rows, 2);
  d.body.querySelector('[data-talvo-property-key="title"]').value = 'New';
  await d.close(true);
  assert.deepEqual(plain(got), { title: 'New', final: true, notes: '', id: 'x1' });
});

test('contextual tabs: a table selection shows Table; plain text hides it and Home becomes active', () => {
  const w = page(`<body><div class="doc-app"><nav class="ribbon-tabs">
    <button class="ribbon-tab" data-tab="home"></button><button class="ribbon-tab contextual-ribbon-tab contextual-hidden" data-tab="table" data-contextual="table"></button>
    <button class="ribbon-tab contextual-ribbon-tab contextual-hidden" data-tab="chart" data-contextual="chart"></button></nav>
    <section class="ribbon-panel active" data-panel="home"></section><section class="ribbon-panel contextual-ribbon-panel contextual-hidden" data-panel="table" data-contextual="table"></section>
    <section class="ribbon-panel contextual-ribbon-panel contextual-hidden" data-panel="chart" data-contextual="chart"></section></div></body>`);
  const d = w.document;
  d.querySelector('[data-tab=home]').classList.add('active');
  const c = w.TalvoUI.createContextualRibbonController({ rootNode: d });
  assert.deepEqual(plain(c.sync({ table: true }, { activate: 'table' })), { active: 'table', visible: ['table'] });
  assert.equal(d.querySelector('[data-tab=table]').classList.contains('contextual-hidden'), false);
  assert.ok(d.querySelector('[data-panel=table]').classList.contains('active'));
  assert.deepEqual(plain(c.sync({})), { active: 'home', visible: [] });
  assert.ok(d.querySelector('[data-tab=table]').classList.contains('contextual-hidden'));
  assert.ok(d.querySelector('[data-panel=home]').classList.contains('active'));
});

test('live ribbon inputs: typing "12" fires two changes, the native change on blur is swallowed', () => {
  const w = page('<body><section class="ribbon-panel"><input id="n" type="number"><select id="s"><option>a</option></select></section></body>');
  const d = w.document;
  w.TalvoUI.bindRibbonLiveInputs(d);
  const input = d.getElementById('n');
  let changes = 0;
  input.addEventListener('change', () => { changes += 1; });
  for (const v of ['1', '12']) { input.value = v; input.dispatchEvent(new w.Event('input', { bubbles: true })); }
  input.dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.equal(changes, 2);
  input.value = '13';
  input.dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.equal(changes, 3, 'a native change with a different value passes');
  assert.equal(w.TalvoUI.isRibbonLiveControl(d.getElementById('s')), false);
});

test('table size picker clamps to 20 x 20, picks with keys and requires an anchor', () => {
  const w = page('<body><button id="a">T</button></body>');
  const anchor = w.document.getElementById('a');
  let picked = null;
  let closes = 0;
  const p = w.TalvoUI.createTableSizePicker({ anchor, rows: 30, columns: 0, onPick: (v) => { picked = v; }, onClose: () => { closes += 1; } });
  assert.equal(p.rows, 20);
  assert.equal(p.columns, 1);
  assert.equal(p.grid.children.length, 20);
  assert.equal(p.status.textContent, '1 × 1');
  p.popup.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
  p.popup.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
  p.popup.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  assert.deepEqual(plain(picked), { rows: 3, columns: 1 });
  assert.equal(closes, 1);
  assert.equal(p.popup.isConnected, false);
  assert.throws(() => w.TalvoUI.createTableSizePicker({}), /TalvoUI.createTableSizePicker requires anchor./);
});

test('font menu sections: cleaned names, used first, groups in category order, selected family added', () => {
  const s = plain(UI.buildFontMenuSections(
    [{ family: 'Lora', category: 'serif' }, { family: 'inter', category: 'sans-serif' }, 'Comic Neue', { family: 'Fira Code', category: 'monospace' }],
    ['"Lora", serif'], ' "Arial Black" , sans-serif'));
  assert.equal(s.selected, 'Arial Black');
  assert.deepEqual(s.used, ['Lora']);
  assert.deepEqual(s.all, ['Arial Black', 'Comic Neue', 'Fira Code', 'inter']);
  assert.deepEqual(s.groups.map((g) => g.family), ['sans-serif', 'monospace', 'other']);
});

test('colour controller: transparent keeps the hex value; swatches apply and are remembered; proxies wrap once', () => {
  const w = page('<body><label>Fill <input id="c" type="color" value="#123456" data-allow-transparent="1" data-color-gradient-command="g"></label><input id="t" type="color" data-color-trigger-only="1"></body>');
  const d = w.document;
  const ctl = w.TalvoUI.createOfficeColorPickerController({ recentStorageKey: 'recent', translate: (k, f) => f });
  const input = d.getElementById('c');
  let opened = 0;
  assert.equal(w.TalvoUI.setupColorPickerProxies(d, { openPicker: (i, b) => { opened += 1; ctl.open(i, b); } }), 1);
  assert.equal(w.TalvoUI.setupColorPickerProxies(d, { openPicker: () => {} }), 0);
  const proxy = d.querySelector('.color-picker-proxy-button');
  proxy.click();
  assert.equal(opened, 1);
  assert.ok(ctl.isOpen());
  let extra = null;
  input.addEventListener('talvo:color-extra', (e) => { extra = e.detail; });
  assert.ok(ctl.node.querySelector('[data-color-extra="gradient"]'));
  ctl.node.querySelector('[data-color-transparent]').click();
  assert.equal(input.value, '#123456');
  assert.equal(input.getAttribute('data-color-value'), 'transparent');
  ctl.open(input, proxy);
  ctl.node.querySelector('.talvo-color-swatch[data-color="#ff0000"]').click();
  assert.equal(input.value, '#ff0000');
  assert.equal(input.hasAttribute('data-color-value'), false);
  assert.equal(ctl.isOpen(), false);
  assert.deepEqual(JSON.parse(w.localStorage.getItem('recent')), ['#ff0000']);
  ctl.open(input, proxy);
  ctl.node.querySelector('[data-color-extra]').click();
  assert.deepEqual(plain(extra), { kind: 'gradient', command: 'g' });
  assert.equal(ctl.setValue(input, 'not a colour'), false);
  assert.equal(input.value, '#ff0000');
});

test('hydrate dresses the ribbon once and canonicalises commands, groups and drop-downs', async () => {
  const w = page(`<body><div class="doc-app"><nav class="ribbon-tabs"><button class="ribbon-tab active" data-tab="home">Home</button></nav>
    <section class="ribbon-panel active" data-panel="home"><div class="ribbon-group"><button class="ribbon-button" data-talvo-command="paste"><span data-lucide="clipboard"></span></button>
    <div class="file-menu-wrap"><button id="m">M</button><div class="file-popup hidden"><button>x</button></div></div><span class="group-label" data-i18n="edit">Edit</span></div></section></div></body>`);
  await tick();
  const d = w.document;
  const group = d.querySelector('.ribbon-group');
  assert.equal(group.getAttribute('data-talvo-ribbon-group'), 'clipboard');
  assert.ok(group.classList.contains('talvo-ui-ribbon-clipboard'));
  assert.equal(group.getAttribute('role'), 'toolbar');
  assert.equal(d.querySelector('[data-talvo-command] [data-lucide]').getAttribute('data-lucide'), 'clipboard-paste');
  assert.equal(d.querySelectorAll('#m > .talvo-ribbon-caret').length, 1);
  w.TalvoUI.hydrate(d);
  assert.equal(d.querySelectorAll('#m > .talvo-ribbon-caret').length, 1);
  assert.equal(d.querySelector('.ribbon-tab').getAttribute('aria-selected'), 'true');
  assert.equal(d.querySelector('.ribbon-panel').getAttribute('aria-labelledby'), d.querySelector('.ribbon-tab').id);
  assert.equal(d.documentElement.getAttribute('data-talvo-native-context-menu-blocked'), '1');
  // An element added later is dressed by the observer, its icons drawn.
  const added = d.createElement('div');
  added.innerHTML = '<div class="ribbon-group"><span data-lucide="x"></span><span class="group-label">Size</span></div>';
  d.querySelector('.ribbon-panel').appendChild(added);
  await tick();
  assert.equal(added.querySelector('.ribbon-group').getAttribute('data-talvo-ribbon-group'), 'size');
  assert.ok(added.querySelector('[data-lucide="x"]').classList.contains('lucide-host'));
});

test('blocks added to the text of a page are left as written; icons in them are still drawn', async () => {
  const w = page(`<body><div id="pageStack"><section class="doc-page"><div class="page-content" contenteditable="true"></div></section></div></body>`);
  await tick();
  const d = w.document;
  const content = d.querySelector('.page-content');
  // Text whose classes happen to match the kit's controls: the student's markup, not a control.
  const block = d.createElement('p');
  block.innerHTML = 'One <span class="ribbon-button">word</span> <input class="office-font-size"> <span data-lucide="x"></span>';
  content.appendChild(block);
  await tick();
  assert.equal(block.querySelector('span').className, 'ribbon-button');
  assert.equal(block.querySelector('.office-font-size').parentElement, block);
  assert.ok(block.querySelector('[data-lucide="x"]').classList.contains('lucide-host'));
  // A page added whole (its content among it) is still looked at as before.
  const page2 = d.createElement('section');
  page2.className = 'doc-page';
  page2.innerHTML = '<div class="ribbon-group"><span class="group-label">Size</span></div>';
  d.getElementById('pageStack').appendChild(page2);
  await tick();
  assert.equal(page2.querySelector('.ribbon-group').getAttribute('role'), 'toolbar');
});

test('object formatting markup carries kinds, ids and limits; sync writes state and disables', () => {
  const w = page('<body><div id="host"></div></body>');
  const m = w.TalvoUI.objectFormattingMarkup({ scope: 'shape', ids: { 'line-width': 'lw' } });
  assert.equal(m.all, m.line + m.corners + m.shadow + m.effects);
  const host = w.document.getElementById('host');
  host.innerHTML = m.all;
  assert.equal(host.querySelector('#lw').getAttribute('max'), '40');
  assert.ok(host.querySelector('[data-color-menu-trigger="shape-line-color"]'));
  const seen = [];
  const b = w.TalvoUI.bindObjectFormattingMenu(host, { onChange: (kind, value) => seen.push([kind, value]) });
  b.sync({ borderColor: '#ff0000', lineWidth: 3, radius: 4, canShadow: false });
  assert.equal(host.querySelector('[data-talvo-object-format="line-color"]').value, '#ff0000');
  assert.equal(host.querySelector('#lw').value, '3');
  assert.equal(host.querySelector('[data-talvo-object-format="corner-radius"]').value, '4');
  assert.equal(host.querySelector('[data-talvo-shadow-trigger]').disabled, true);
  host.querySelector('#lw').dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.deepEqual(seen, [['line-width', '3']]);
});

test('auto menus: a click opens the drop-down in body, a second closes it, an item closes it after its handlers', async () => {
  const w = page(`<body><div class="doc-app"><section class="ribbon-panel active" data-panel="table" data-contextual="table">
    <div class="ribbon-group"><div class="file-menu-wrap"><button id="t" class="ribbon-button" data-talvo-auto-menu="1">Insert</button>
    <div id="m" class="file-popup hidden"><button id="above">Above</button></div></div><span class="group-label">Rows</span></div></section>
    <div class="file-menu-wrap"><button id="o">Other</button><div id="o-menu" class="file-popup hidden"><button>x</button></div></div></div></body>`);
  await tick();
  const d = w.document;
  const menu = d.getElementById('m');
  d.getElementById('o-menu').classList.remove('hidden');
  w.TalvoUI.openPopover(d.getElementById('o-menu'), { anchor: d.getElementById('o') });
  d.getElementById('t').click();
  assert.equal(menu.parentElement, d.body, 'moved out of the ribbon panel');
  assert.equal(menu.classList.contains('hidden'), false);
  assert.equal(d.getElementById('t').getAttribute('aria-expanded'), 'true');
  assert.ok(d.getElementById('o-menu').classList.contains('hidden'), 'other drop-downs close');
  d.getElementById('t').click();
  assert.ok(menu.classList.contains('hidden'));
  d.getElementById('t').click();
  let ranWhileOpen = null;
  d.addEventListener('click', (e) => { if (e.target.id === 'above') ranWhileOpen = !menu.classList.contains('hidden'); });
  d.getElementById('above').click();
  assert.equal(ranWhileOpen, true, 'page handlers see the menu still open');
  await new Promise((r) => setTimeout(r, 5));
  assert.ok(menu.classList.contains('hidden'));
  // Hiding the contextual tab leaves the closed menu in body.
  w.TalvoUI.createContextualRibbonController({ rootNode: d }).hideAll();
  assert.equal(menu.parentElement, d.body);
  assert.ok(menu.classList.contains('hidden'));
});

test('font size combo: text input with kept limits, a menu of sizes, choosing fires input and change', async () => {
  const w = page('<body><section class="ribbon-panel"><input id="fs" class="office-font-size" type="number" list="x" min="1" max="240" step="0.5" value="12"></section></body>');
  await tick();
  const d = w.document;
  const input = d.getElementById('fs');
  assert.equal(input.type, 'text');
  assert.equal(input.hasAttribute('list'), false);
  assert.deepEqual([input.dataset.talvoMin, input.dataset.talvoMax, input.dataset.talvoStep], ['1', '240', '0.5']);
  const combo = input.closest('.talvo-font-size-combo');
  assert.equal(combo.getAttribute('data-talvo-font-size-combo'), '1');
  assert.equal(w.TalvoUI.isRibbonLiveControl(input), false);
  const menu = d.querySelector('.talvo-font-size-menu');
  assert.deepEqual([...menu.querySelectorAll('[data-font-size-value]')].map((b) => b.dataset.fontSizeValue).join(' '), '8 9 10 11 12 14 16 18 20 24 28 32 36 48 72');
  const events = [];
  input.addEventListener('input', () => events.push('input'));
  input.addEventListener('change', () => events.push('change'));
  input.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowDown', altKey: true, bubbles: true }));
  assert.equal(menu.classList.contains('hidden'), false);
  menu.querySelector('[data-font-size-value="18"]').click();
  assert.equal(input.value, '18');
  assert.deepEqual(events, ['input', 'change']);
  assert.ok(menu.classList.contains('hidden'));
});
