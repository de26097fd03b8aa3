// Structural checks of the editor page as shipped: script order, unique ids, no inline script or
// style element, the dialog and menu frames, and every text key present in the three catalogues.
// These read the real editor/index-study.html; they never run the page's scripts.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const html = fs.readFileSync(path.join(root, 'editor/index-study.html'), 'utf8');
const doc = new JSDOM(html).window.document;

const O = 'assets/js/talvo-office/';
const J = 'assets/js/';
const EXPECTED_SCRIPTS = [
  J + 'write-platform-config.js', O + 'talvo-platform.js', O + 'talvo-suite-services.js', O + 'talvo-package-core.js',
  O + 'talvo-student-owner.js', O + 'talvo-study-package-browser.js', O + 'talvo-study-schema.js',
  'assets/vendor/qrcode-generator/qrcode.js', O + 'talvo-code-generator.js',
  J + 'talvo-script-loader.js', J + 'talvo-write-native.js', J + 'talvo-web-platform.js', J + 'talvo-native-dropdowns.js',
  J + 'talvo-about.js', O + 'talvo-i18n.js', O + 'talvo-accessibility.js', '../assets/i18n/i18n.js', J + 'icons.js',
  O + 'talvo-arrange-icons.js', J + 'write-initial-icons.js', O + 'talvo-colors.js', O + 'talvo-ui.js', O + 'talvo-student-owner-ui.js',
  O + 'talvo-authorship-journal.js', O + 'talvo-study-evidence-ui.js', O + 'talvo-fonts.js', O + 'talvo-settings.js', O + 'talvo-settings-dialog.js',
  J + 'write-initial-settings.js', O + 'talvo-graphics.js', O + 'talvo-charts.js', O + 'talvo-clipboard.js', 'assets/fonts/catalog.js',
  ...`dtp-text-flow text-wrap-geometry document-dtp-core document-pagination document-incremental-model document-page-runtime document-page-list
  document-pagination-state-controller document-reflow-controller document-note-layout-controller document-chart-runtime
  document-chart-format-panel document-selection-state-controller document-list-edit-controller document-paragraph-controller document-table-controller
  document-table-ui-controller document-right-panel-controller document-comments-controller document-review-controller
  document-section-controller document-structure-repair document-style-defaults document-style-runtime document-hyphenation
  document-spelling document-proofing-controller document-odt-export document-text-export document-import-export-controller
  document-recovery-controller document-objects document-object-transform document-live-delete-controller
  document-object-transform-controller document-object-drag-controller document-image-crop-controller document-textbox-controller document-object-clipboard-controller
  document-image-effects document-color-picker document-references document-toc-controller document-ui-controller
  document-ink-controller document-bookmark-controller document-navigation-controller document-sources-controller
  document-paste-controller document-paste-evidence document-text-context-menu
  document-settings-controller document-accessibility-controller document-object-group-controller document-formula-controller
  document-context-controls-controller document-connector-controller document-object-context-menu-controller document-code-controller
  document-object-toolbar-controller document-object-formatting-controller document-shape-format-controller document-shape-style-controller
  document-word-count-controller document-quick-form document-view-controller document-commands document-editor-commands document-rulers document-profile talvo-ribbon-fit write-study-startup`.split(/\s+/).map((n) => J + n + '.js'),
];

test('the page loads exactly the 105 scripts, in order, each a plain script with only a src', () => {
  const scripts = [...doc.querySelectorAll('script')];
  assert.equal(EXPECTED_SCRIPTS.length, 105);
  assert.deepEqual(scripts.map((s) => s.getAttribute('src')), EXPECTED_SCRIPTS);
  for (const s of scripts) {
    assert.deepEqual(s.getAttributeNames(), ['src'], s.outerHTML);
    assert.equal(s.textContent, '', 'inline script text in ' + s.outerHTML);
    assert.equal(s.parentElement, doc.body);
  }
});

test('every script and style sheet the page names exists in the tree or in the vendor table', () => {
  const vendor = new Set(JSON.parse(fs.readFileSync(path.join(root, 'host/assets/vendor-files.json'), 'utf8')).map(([, key]) => key));
  const refs = [...doc.querySelectorAll('script[src]')].map((s) => s.getAttribute('src'))
    .concat([...doc.querySelectorAll('link[href]:not([href^="http"])')].map((l) => l.getAttribute('href')));
  for (const ref of refs) {
    const key = path.posix.normalize('/editor/' + ref);
    assert.ok(vendor.has(key) || fs.existsSync(path.join(root, key)), 'missing ' + key);
  }
});

test('no style element, no inline handler attribute and unique ids', () => {
  assert.equal(doc.querySelectorAll('style').length, 0);
  const seen = new Map();
  for (const el of doc.querySelectorAll('*')) {
    for (const name of el.getAttributeNames()) assert.ok(!/^on/i.test(name), `inline handler ${name} on #${el.id}`);
    if (el.id) {
      assert.ok(!seen.has(el.id), 'duplicate id ' + el.id);
      seen.set(el.id, el);
    }
  }
  assert.ok(seen.size > 500);
  for (const el of doc.querySelectorAll('[aria-labelledby],[for],[list]')) {
    for (const attr of ['aria-labelledby', 'for', 'list']) {
      const ref = el.getAttribute(attr);
      if (ref) assert.ok(doc.getElementById(ref), `${attr}=${ref} names no element`);
    }
  }
});

test('head order: icon, charset, viewport, title, the style sheets in cascade order around the profile meta', () => {
  const head = [...doc.head.children].map((el) => el.tagName === 'LINK' ? `${el.rel}:${el.getAttribute('href')}`
    : el.tagName === 'META' ? `meta:${el.getAttribute('charset') ? 'charset' : el.name}` : el.tagName.toLowerCase());
  assert.deepEqual(head, [
    'icon:assets/images/talvo-write-icon.png', 'meta:charset', 'meta:viewport', 'title',
    'stylesheet:assets/fonts/google-fonts.css', 'stylesheet:assets/css/document-profile.css',
    'stylesheet:assets/css/document-chart-format-panel.css', 'stylesheet:assets/css/talvo-write.css',
    'stylesheet:assets/js/talvo-office/talvo-ui.css', 'stylesheet:assets/css/talvo-ribbon.css',
    'meta:talvo-study-desktop-profile', 'stylesheet:assets/css/talvo-about.css',
  ]);
  assert.equal(doc.documentElement.lang, 'en');
  assert.equal(doc.title, 'Talvo Voduz');
  assert.equal(doc.querySelector('meta[name="talvo-study-desktop-profile"]').content, '0.9.10');
});

test('body order: editor root, 26 hidden dialogs, the toast, then the scripts', () => {
  const kids = [...doc.body.children];
  assert.equal(kids[0].id, 'writeApp');
  assert.ok(kids[0].classList.contains('doc-app'));
  const dialogs = kids.slice(1, 27);
  for (const d of dialogs) {
    assert.ok(d.matches('div.modal.hidden[role="dialog"][aria-modal="true"]'), d.id);
    assert.equal(d.querySelectorAll(':scope > .dialog-card').length, 1, d.id);
    assert.ok(d.querySelector('.dialog-card h2[data-i18n]'), 'title of ' + d.id);
  }
  assert.equal(kids[27].id, 'toast');
  assert.ok(kids[27].matches('div.toast.hidden'));
  assert.ok(kids.slice(28).every((k) => k.tagName === 'SCRIPT'));
});

test('tabs and panels pair up; only Home is active; contextual ones are hidden', () => {
  const tabs = [...doc.querySelectorAll('nav.ribbon-tabs > button.ribbon-tab')];
  const panels = [...doc.querySelectorAll('#writeApp > section.ribbon-panel')];
  const keys = ['file', 'home', 'insert', 'draw', 'layout', 'references', 'review', 'view', 'table', 'image', 'object', 'chart'];
  assert.deepEqual(tabs.map((t) => t.dataset.tab), keys);
  assert.deepEqual(panels.map((p) => p.dataset.panel), keys);
  assert.deepEqual(tabs.filter((t) => t.classList.contains('active')).map((t) => t.dataset.tab), ['home']);
  assert.deepEqual(panels.filter((p) => p.classList.contains('active')).map((p) => p.dataset.panel), ['home']);
  for (const key of ['table', 'image', 'object', 'chart']) {
    const tab = tabs.find((t) => t.dataset.tab === key);
    const panel = panels.find((p) => p.dataset.panel === key);
    assert.ok(tab.matches('.contextual-ribbon-tab.contextual-hidden') && tab.dataset.contextual === key);
    assert.ok(panel.matches('.contextual-ribbon-panel.contextual-hidden') && panel.dataset.contextual === key);
  }
  // Every panel but File starts with the history group holding one undo and one redo.
  for (const p of panels.slice(1)) {
    const first = p.querySelector(':scope > .ribbon-group');
    assert.ok(first.matches('.history-group[data-talvo-ribbon-group="history"]'), p.dataset.panel);
    assert.deepEqual([...first.querySelectorAll('[data-history-action]')].map((b) => b.dataset.historyAction), ['undo', 'redo']);
  }
  for (const g of doc.querySelectorAll('.ribbon-group')) assert.ok(g.querySelector(':scope > .group-label[data-i18n]'), 'label of a group');
});

test('26 drop-down menus, hidden, each inside the wrap of its trigger', () => {
  const menus = [...doc.querySelectorAll('div.file-popup')];
  assert.equal(menus.length, 26);
  for (const m of menus) {
    assert.ok(m.classList.contains('hidden'));
    assert.ok(m.parentElement.classList.contains('file-menu-wrap'), m.id || m.outerHTML.slice(0, 60));
    assert.ok(m.parentElement.querySelector(':scope > button'), 'trigger of ' + (m.id || 'anchor menu'));
  }
});

test('checkboxes of the dialogs are clear at load except the six that start checked', () => {
  const checked = [...doc.querySelectorAll('body > .modal input[type="checkbox"]')].filter((c) => c.checked).map((c) => c.id).sort();
  assert.deepEqual(checked, ['formulaDisplayMode', 'paragraphWidowOrphan', 'protectAllowCommentsCheckbox', 'tableAllowRowBreak',
    'tocRightAlignPageNumbers', 'tocShowPageNumbers']);
});

const catalogue = (lang) => JSON.parse(fs.readFileSync(path.join(root, `assets/i18n/${lang}.json`), 'utf8'));
const TEXT_ATTRS = [
  ['data-i18n', (el) => el.textContent.trim()],
  ['data-i18n-title', (el) => el.getAttribute('title')],
  ['data-i18n-aria-label', (el) => el.getAttribute('aria-label')],
  ['data-i18n-placeholder', (el) => el.getAttribute('placeholder')],
];

test('every text key of the page has a real text in en, hr and sl, and the markup shows the English one', () => {
  const tables = Object.fromEntries(['en', 'hr', 'sl'].map((lang) => [lang, catalogue(lang)]));
  const keys = new Set();
  for (const [attr, own] of TEXT_ATTRS) {
    for (const el of doc.querySelectorAll(`[${attr}]`)) {
      const key = el.getAttribute(attr);
      keys.add(key);
      assert.equal(own(el), tables.en[key], `${attr}="${key}": the markup text is the English catalogue text`);
    }
  }
  assert.ok(keys.size > 500);
  for (const lang of ['en', 'hr', 'sl']) {
    for (const key of keys) assert.ok(typeof tables[lang][key] === 'string' && tables[lang][key].trim(), `${lang}.json lacks ${key}`);
  }
  // Croatian and Slovenian are translations, not English copies: only numerals, abbreviations and
  // words the languages share may read the same.
  for (const lang of ['hr', 'sl']) {
    const same = [...keys].filter((k) => tables[lang][k] === tables.en[k]);
    assert.ok(same.length <= keys.size * 0.05, `${lang}: ${same.length} texts equal English: ${same.join(', ')}`);
  }
});

test('command vocabularies: 13 exec commands, the canonical command keys with their canonical icons, 16 group keys', () => {
  const exec = [...doc.querySelectorAll('[data-command]')].map((el) => el.dataset.command);
  assert.deepEqual(exec, ['fontSizeGrow', 'fontSizeShrink', 'bold', 'italic', 'underline', 'strikeThrough', 'subscript', 'superscript',
    'removeFormat', 'justifyLeft', 'justifyCenter', 'justifyRight', 'justifyFull']);
  const ui = new JSDOM('<body></body>', { runScripts: 'outside-only' }).window;
  ui.eval(fs.readFileSync(path.join(root, 'editor/assets/js/talvo-office/talvo-ui.js'), 'utf8'));
  const { RIBBON_COMMANDS, RIBBON_GROUPS } = ui.TalvoUI;
  const keys = new Set();
  for (const el of doc.querySelectorAll('[data-talvo-command]')) {
    const key = el.dataset.talvoCommand;
    keys.add(key);
    assert.ok(RIBBON_COMMANDS[key], 'known command key ' + key);
    const glyph = el.querySelector('[data-lucide]');
    if (glyph) assert.equal(glyph.dataset.lucide, RIBBON_COMMANDS[key].icon, `icon of ${key}`);
  }
  assert.equal(keys.size, 44);
  const groups = [...doc.querySelectorAll('[data-talvo-ribbon-group]')].map((g) => g.dataset.talvoRibbonGroup);
  assert.equal(groups.length, 30);
  assert.equal(new Set(groups).size, 16);
  assert.equal(Object.keys(RIBBON_GROUPS).length, 21);
  assert.equal(Object.keys(RIBBON_COMMANDS).length, 59);
});

test('elements whose text is translated hold text only, so localising never drops an icon or a field', () => {
  for (const el of doc.querySelectorAll('[data-i18n]')) {
    assert.equal(el.children.length, 0, `data-i18n="${el.dataset.i18n}" on <${el.tagName.toLowerCase()}> wraps elements`);
  }
});
