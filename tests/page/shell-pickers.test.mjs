// The shell's small pickers without layout: the in-page select list box (keys, type-ahead timing,
// disabled rows, placement above or below), the right-hand pane that docks a dialog and puts it back,
// and the colour picker's configuration over the UI kit (storage keys, "None", proxies).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, thrown } from './support/page-env.mjs';

const plain = (x) => JSON.parse(JSON.stringify(x));
const key = (w, target, k, extra = {}) => {
  const e = new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra });
  target.dispatchEvent(e);
  return e;
};

const LANGS = '<label><span>Language</span><select id="lang"><option value="system">System</option><option value="en">English</option>'
  + '<option value="hr" disabled>Hrvatski</option><option value="sl">Slovenščina</option><option value="sr" hidden>Srpski</option>'
  + '<optgroup label="More"><option value="de">Deutsch</option><option value="es">Español</option></optgroup></select></label>'
  + '<select id="many" multiple><option>a</option></select>';

function dropdownPage() {
  return loadPage(['talvo-native-dropdowns.js'], {
    html: `<!doctype html><html lang="en"><body>${LANGS}</body></html>`,
    before: (w) => { w.TalvoWriteNative = {}; }
  });
}

test('list box: only under the host, one row per shown option, group headings, the chosen value fires input and change', () => {
  const off = loadPage(['talvo-native-dropdowns.js'], { html: `<!doctype html><html><body>${LANGS}</body></html>` });
  assert.equal(off.TalvoNativeDropdowns.active, false);
  assert.equal(off.document.documentElement.hasAttribute('data-talvo-desktop'), false);

  const w = dropdownPage();
  const doc = w.document;
  assert.equal(doc.documentElement.getAttribute('data-talvo-desktop'), 'native');
  const select = doc.getElementById('lang');
  const fired = [];
  select.addEventListener('input', () => fired.push('input'));
  select.addEventListener('change', () => fired.push('change:' + select.value));
  select.focus();
  assert.equal(key(w, select, 'Enter').defaultPrevented, true);
  const list = doc.getElementById('talvo-native-select-popup');
  assert.ok(list);
  assert.equal(list.getAttribute('role'), 'listbox');
  assert.equal(list.getAttribute('aria-label'), 'Language');
  assert.deepEqual(Array.from(list.children).map((r) => (r.getAttribute('role') === 'option' ? r.id : '# ' + r.textContent)),
    ['talvo-native-option-0', 'talvo-native-option-1', 'talvo-native-option-2', 'talvo-native-option-3', '# More', 'talvo-native-option-5', 'talvo-native-option-6']);
  assert.equal(doc.getElementById('talvo-native-option-2').getAttribute('aria-disabled'), 'true');
  assert.equal(select.getAttribute('aria-expanded'), 'true');
  assert.equal(select.getAttribute('aria-activedescendant'), 'talvo-native-option-0');
  // Down skips the disabled row; End and Home; Enter chooses.
  key(w, select, 'ArrowDown');
  key(w, select, 'ArrowDown');
  assert.equal(select.getAttribute('aria-activedescendant'), 'talvo-native-option-3');
  key(w, select, 'End');
  assert.equal(select.getAttribute('aria-activedescendant'), 'talvo-native-option-6');
  key(w, select, 'Home');
  key(w, select, 'ArrowDown');
  key(w, select, 'Enter');
  assert.equal(doc.getElementById('talvo-native-select-popup'), null);
  assert.deepEqual(fired, ['input', 'change:en']);
  assert.equal(select.getAttribute('aria-expanded'), 'false');
  assert.equal(select.hasAttribute('aria-activedescendant'), false);
  // Choosing the selected row again fires nothing; a click on a disabled row does nothing.
  key(w, select, ' ');
  doc.getElementById('talvo-native-option-2').dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  assert.ok(doc.getElementById('talvo-native-select-popup'), 'still open after the disabled row');
  doc.getElementById('talvo-native-option-1').dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  assert.deepEqual(fired, ['input', 'change:en']);
  // Escape closes without choosing; a multiple select is left to the web view.
  key(w, select, 'F4');
  key(w, select, 'Escape');
  assert.equal(doc.getElementById('talvo-native-select-popup'), null);
  const many = doc.getElementById('many');
  many.focus();
  assert.equal(key(w, many, 'Enter').defaultPrevented, false);
});

test('type-ahead: keys within 650 ms extend the text, a pause starts afresh, no match keeps the row', () => {
  const w = dropdownPage();
  const doc = w.document;
  const select = doc.getElementById('lang');
  const realNow = Date.now;
  let now = 1000;
  w.Date.now = () => now;
  Date.now = () => now;
  try {
    select.focus();
    key(w, select, 'Enter');
    const active = () => select.getAttribute('aria-activedescendant');
    key(w, select, 's');
    assert.equal(active(), 'talvo-native-option-0', '"s" finds System first');
    now += 200;
    key(w, select, 'l');
    assert.equal(active(), 'talvo-native-option-3', '"sl" finds Slovenščina');
    now += 1000;
    key(w, select, 'e');
    assert.equal(active(), 'talvo-native-option-1', 'after a pause "e" starts afresh: English');
    now += 100;
    key(w, select, 'x');
    assert.equal(active(), 'talvo-native-option-1', '"ex" matches nothing: the row stays');
    now += 1000;
    key(w, select, 'h');
    assert.equal(active(), 'talvo-native-option-1', 'a disabled row is never reached by type-ahead');
  } finally {
    Date.now = realNow;
  }
  assert.equal(w.TalvoNativeDropdowns.typeAheadIndex(['  Slovenščina', 'Srpski'], 'SL'), 0);
});

test('placement: below with room, above when the list is taller than the room below and there is more above', () => {
  const { placement } = dropdownPage().TalvoNativeDropdowns;
  const view = { width: 800, height: 600 };
  const cases = [
    // select rect, list height, zoom, expected
    [{ left: 100, top: 100, bottom: 124, width: 120 }, 200, 1, { flip: false, top: 127, left: 100, maxHeight: 200, minWidth: 120 }],
    [{ left: 100, top: 476, bottom: 500, width: 120 }, 300, 1, { flip: true, top: 173, left: 100, maxHeight: 300, minWidth: 120 }],
    [{ left: 100, top: 476, bottom: 500, width: 120 }, 600, 1, { flip: true, top: 8, left: 100, maxHeight: 468, minWidth: 120 }],
    [{ left: 2, top: 100, bottom: 124, width: 120 }, 100, 2, { flip: false, top: 63.5, left: 4, maxHeight: 50, minWidth: 60 }]
  ];
  for (const [rect, height, zoom, expected] of cases) assert.deepEqual(plain(placement(rect, height, view, zoom, 150)), expected);
});

const PANE = `<div class="doc-body comments-open"><aside id="commentsPane" class="comments-pane"></aside>
  <aside id="documentPropertiesPane" class="document-properties-pane hidden-pane"><div class="pane-header"><strong id="documentPropertiesPaneTitle">Properties</strong>
  <button id="documentPropertiesPaneClose" type="button">x</button></div><div id="documentPropertiesPaneHost"></div></aside></div>
  <div id="a" class="modal hidden" role="dialog" aria-modal="true"><div class="dialog-card"><h2> Table properties </h2><div class="dialog-body"><input id="aField"></div></div></div>
  <div id="b" class="modal hidden" role="dialog"><div class="dialog-card"><h2>Other</h2><div class="dialog-body"></div></div></div><p id="after"></p>`;

test('right panel: docks a dialog with its heading, puts it back in place, switches, closes with the button and Escape', async () => {
  const w = loadPage(['document-right-panel-controller.js'], { html: `<!doctype html><html><body>${PANE}</body></html>` });
  const doc = w.document;
  assert.equal(thrown(() => w.TalvoDocumentRightPanel.createRightPanel({})), 'TalvoDocumentRightPanel: missing dependencies');
  const reasons = [];
  const panel = w.TalvoDocumentRightPanel.createRightPanel({ document: doc });
  panel.bind();
  const a = doc.getElementById('a');
  const b = doc.getElementById('b');
  const pane = doc.getElementById('documentPropertiesPane');
  const body = doc.querySelector('.doc-body');
  assert.equal(panel.openElement(a, { onDismiss: (r) => { reasons.push('a:' + r); a.classList.add('hidden'); } }), a);
  assert.equal(panel.active, a);
  assert.equal(a.parentElement.id, 'documentPropertiesPaneHost');
  assert.equal(doc.getElementById('documentPropertiesPaneTitle').textContent, 'Table properties');
  assert.deepEqual([a.classList.contains('hidden'), a.classList.contains('docked-properties-dialog'), a.getAttribute('aria-modal')], [false, true, 'false']);
  assert.deepEqual([pane.classList.contains('hidden-pane'), body.classList.contains('properties-open'), body.classList.contains('comments-open')], [false, true, false]);
  assert.equal(doc.getElementById('commentsPane').classList.contains('hidden-pane'), true);
  assert.equal(doc.activeElement.id, 'aField');
  assert.equal(panel.openElement(a), a, 'docking the docked dialog again answers it');

  // A second dialog first dismisses the first with "switch"; the first is back before #b.
  assert.equal(panel.openElement(b, { title: 'Given title' }), b);
  assert.deepEqual(reasons, ['a:switch']);
  assert.equal(a.parentElement, doc.body);
  assert.equal(a.nextElementSibling.id, 'after', 'back in its place (its neighbour #b is docked now)');
  assert.equal(a.getAttribute('aria-modal'), 'true');
  assert.equal(doc.getElementById('documentPropertiesPaneTitle').textContent, 'Given title');
  // The close button (no callback): undocked, restored without aria-modal, pane hidden.
  doc.getElementById('documentPropertiesPaneClose').click();
  assert.equal(panel.active, null);
  assert.equal(a.nextElementSibling, b);
  assert.equal(b.nextElementSibling.id, 'after');
  assert.equal(b.hasAttribute('aria-modal'), false);
  assert.deepEqual([pane.classList.contains('hidden-pane'), body.classList.contains('properties-open'), doc.getElementById('documentPropertiesPaneTitle').textContent], [true, false, '']);
  assert.equal(panel.dismissActive(), false);

  // Escape dismisses through the callback; a dialog that hides itself leaves the pane too.
  panel.openElement(a, { onDismiss: (r) => reasons.push('a:' + r) });
  const esc = key(w, doc.getElementById('aField'), 'Escape');
  assert.equal(esc.defaultPrevented, true);
  assert.deepEqual(reasons, ['a:switch', 'a:escape']);
  assert.equal(panel.active, null);
  assert.equal(a.parentElement, doc.body);
  panel.openElement(a);
  a.classList.add('hidden');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(panel.active, null);
  assert.equal(a.nextElementSibling, b);
  assert.equal(panel.closeElement(b), false, 'an element not docked is only hidden');
});

test('colour picker: one controller over the kit with the editor storage keys, "None" only where asked, proxies', () => {
  const w = loadPage(['talvo-office/talvo-colors.js', 'talvo-office/talvo-ui.js', 'document-color-picker.js'], {
    html: '<!doctype html><html><body><label id="l1"><span>Text</span><input id="c1" type="color" value="#111111"></label>'
      + '<input id="c2" type="color" value="#fff59d" data-color-none="1"><input id="c3" type="color" data-color-trigger-only="1"></body></html>'
  });
  const doc = w.document;
  const CP = w.TalvoDocumentColorPicker;
  assert.equal(thrown(() => CP.createColorPicker({ document: doc })), 'TalvoDocumentColorPicker: missing dependencies');
  const picker = CP.createColorPicker({ document: doc, ui: w.TalvoUI, tr: (k, f) => ({ colorValue: 'Boja', none: 'Ništa' }[k] || f) });
  assert.equal(picker.setup(doc), 2, 'trigger-only inputs get no colour button');
  const buttons = doc.querySelectorAll('.color-picker-proxy-button');
  assert.equal(buttons.length, 2);
  assert.equal(buttons[0].getAttribute('aria-label'), 'Boja');
  const c1 = doc.getElementById('c1');
  const c2 = doc.getElementById('c2');
  const changes = [];
  c1.addEventListener('change', () => changes.push(c1.value));
  buttons[0].click();
  assert.ok(picker.isOpen());
  assert.equal(picker.node.querySelector('[data-color-none]'), null);
  picker.node.querySelector('.talvo-color-swatch[data-color="#ff0000"]').click();
  assert.equal(picker.isOpen(), false);
  assert.deepEqual(changes, ['#ff0000']);
  assert.deepEqual(JSON.parse(w.localStorage.getItem('talvoDocumentLastColors')), ['#ff0000']);
  // A hex colour typed under "More colours" is final on Enter and is remembered as the student's own.
  picker.open(c1, buttons[0]);
  picker.node.querySelector('[data-color-more]').click();
  const hex = picker.node.querySelector('.talvo-color-hex');
  hex.value = '1a2b3c';
  key(w, hex, 'Enter');
  assert.deepEqual(changes, ['#ff0000', '#1a2b3c']);
  assert.deepEqual(JSON.parse(w.localStorage.getItem('talvoDocumentLastColors')), ['#1a2b3c', '#ff0000']);
  assert.deepEqual(JSON.parse(w.localStorage.getItem('talvoDocumentUserColors')), ['#1a2b3c']);
  // "None" for inputs that ask for it, in the page's language.
  let none = 0;
  c2.addEventListener('talvo:color-none', () => { none += 1; });
  picker.open(c2, buttons[1]);
  const noneButton = picker.node.querySelector('[data-color-none]');
  assert.equal(noneButton.textContent, 'Ništa');
  noneButton.click();
  assert.equal(none, 1);
  assert.equal(picker.validHexColor('#abc'), true);
  assert.equal(picker.validHexColor('blue'), false);
});
