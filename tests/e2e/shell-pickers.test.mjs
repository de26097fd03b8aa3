// The shell's pickers in the real application, used as a student does: the text colour button of the
// ribbon opens the page's own colour picker (a theme colour, the recent row when it opens again, a hex
// colour typed under More colours), a select list opened with the pointer and chosen by type-ahead,
// table properties docked in the right-hand pane (closed by its button and by Escape), Find and Replace
// while Track Changes is on (Accept All gives the replaced text), and the ruler corner from the keyboard.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { click as clickVisible, tab as ribbonTab } from './support/paragraph-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await stopApp(k?.app); });

const click = (css) => clickVisible(k.driver, css);
const tab = (name) => ribbonTab(k.driver, name);
const shown = (css) => k.js('const el = document.querySelector(arguments[0]); return !!el && el.getClientRects().length > 0', css);
const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
// The colour a span inside a block gives its text, with the text it covers.
const coloured = (blockId) => k.js(`return Array.from(document.querySelectorAll('[data-doc-block-id="${blockId}"] span'))
  .filter((s) => s.style.color).map((s) => [s.textContent, getComputedStyle(s).color])`);
async function selectWith(blockId, offset, count) {
  await k.caret(blockId, offset);
  let a = k.driver.actions({ async: true }).keyDown(k.Key.SHIFT);
  for (let i = 0; i < count; i++) a = a.sendKeys(k.Key.ARROW_RIGHT);
  await a.keyUp(k.Key.SHIFT).perform();
}
const TEXT_COLOUR = '.ribbon-color-control[data-talvo-command="textColor"] .color-picker-proxy-button';
const POPOVER = '.talvo-ui-color-popover';

test('text colour through the page picker: a theme colour, recent colours on reopening, a hex colour', async () => {
  await tab('home');
  await k.load('<p data-doc-block-id="p1">Colour me now</p>');
  await selectWith('p1', 0, 6);
  const steps = (await k.history()).length;
  await click(TEXT_COLOUR);
  await k.waitFor(() => shown(POPOVER));
  assert.deepEqual(await k.js(`return Array.from(document.querySelectorAll('${POPOVER} .talvo-color-section-title')).map((t) => t.textContent)`),
    ['Standard Colors', 'Theme Colors']);
  // The theme grid runs column by column, six shades each: the fifth column's darker shade.
  const theme = `${POPOVER} .talvo-color-grid.theme .talvo-color-swatch:nth-child(29)`;
  const pick = await k.js(`return document.querySelector('${theme}').getAttribute('data-color')`);
  assert.match(pick, /^#[0-9a-f]{6}$/);
  await click(theme);
  await k.waitFor(async () => !(await shown(POPOVER)));
  await k.waitFor(async () => JSON.stringify(await coloured('p1')) === JSON.stringify([['Colour', rgb(pick)]]));
  await k.waitFor(async () => (await k.history()).length === steps + 1);

  // Opened again: the colour leads the last used colours; Escape closes and gives the button the focus.
  await click(TEXT_COLOUR);
  await k.waitFor(() => shown(POPOVER));
  const recent = await k.js(`const titles = Array.from(document.querySelectorAll('${POPOVER} .talvo-color-section-title'));
    const t = titles.find((x) => x.textContent === 'Last used Colors');
    return t ? Array.from(t.nextElementSibling.children).map((s) => s.getAttribute('data-color')) : null`);
  assert.equal(recent[0], pick);
  await k.type(k.Key.ESCAPE);
  await k.waitFor(async () => !(await shown(POPOVER)));
  assert.equal(await k.js('return document.activeElement.matches(arguments[0])', TEXT_COLOUR), true);

  // More colours: a hex colour typed and confirmed with Enter colours "now".
  await selectWith('p1', 10, 3);
  await click(TEXT_COLOUR);
  await click(`${POPOVER} [data-color-more]`);
  const hex = await k.driver.findElement({ css: `${POPOVER} .talvo-color-hex` });
  await hex.clear();
  await hex.sendKeys('#1a2b3c', k.Key.ENTER);
  await k.waitFor(async () => !(await shown(POPOVER)));
  await k.waitFor(async () => (await coloured('p1')).some(([t, c]) => t === 'now' && c === 'rgb(26, 43, 60)'));
  assert.deepEqual((await coloured('p1'))[0], ['Colour', rgb(pick)]);
  await k.waitFor(async () => (await k.history()).length === steps + 2);
  await k.settle(800);
  assert.equal((await k.history()).length, steps + 2, 'each pick is one undo step');
  assert.deepEqual(await k.errors(), []);
});

test('a select opens the page list box; type-ahead picks Slovenščina, a pause starts the typed text afresh', async () => {
  await tab('file');
  await click('[data-talvo-office-settings-open]');
  const css = '[data-setting="ui.language"]';
  await k.waitFor(() => shown(css));
  const active = () => k.js(`const id = document.querySelector('${css}').getAttribute('aria-activedescendant');
    const row = id && document.getElementById(id); return row ? row.textContent : null`);
  await click(css);
  await k.waitFor(() => shown('#talvo-native-select-popup'));
  // The list box sits in the dialog's layer, above its backdrop.
  assert.equal(await k.js('return document.getElementById("talvo-native-select-popup").parentElement.id'), 'talvoOfficeSettingsDialog');
  await k.type('sl');
  assert.equal(await active(), 'Slovenščina');
  await k.type('s');
  const afterS = await active();
  assert.match(afterS, /^s/i);
  await k.settle(1000);
  await k.type('l');
  assert.equal(await active(), afterS, 'after a pause "l" alone finds nothing: the row stays');
  await k.type(k.Key.ESCAPE);
  await k.waitFor(async () => !(await shown('#talvo-native-select-popup')));
  assert.equal(await shown('#talvoOfficeSettingsDialog .talvo-settings-dialog, #talvoOfficeSettingsDialog'), true, 'Escape closed only the list');
  // From the keyboard: Space opens, type-ahead and Enter choose.
  await k.type(' ');
  await k.waitFor(() => shown('#talvo-native-select-popup'));
  await k.type('sl', k.Key.ENTER);
  await k.waitFor(() => k.js(`return document.querySelector('${css}').value === 'sl'`));
  assert.equal(await shown('#talvo-native-select-popup'), false);
  await click('[data-settings-cancel]');
  await k.waitFor(async () => !(await shown('#talvoOfficeSettingsDialog')));
  assert.equal(await k.js('return document.documentElement.lang'), 'en', 'Cancel saved nothing');
});

test('table properties dock in the right-hand pane; its close button and Escape undock them', async () => {
  await k.load('<table data-doc-block-id="t1" data-doc-object-id="t1"><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1"><p data-doc-block-id="q1">one</p></td>'
    + '<td data-doc-cell-id="c2"><p data-doc-block-id="q2">two</p></td></tr></tbody></table><p data-doc-block-id="p9">after</p>');
  await k.caret('q1', 1);
  await k.waitFor(() => k.js('return !document.querySelector(".ribbon-tab[data-contextual=\\"table\\"]").classList.contains("contextual-hidden")'));
  await tab('table');
  await click('#tablePropertiesButton');
  await k.waitFor(() => shown('#documentPropertiesPane'));
  assert.deepEqual(await k.js(`const d = document.getElementById('tablePropertiesDialog');
    return [d.parentElement.id, d.getAttribute('aria-modal'), document.getElementById('documentPropertiesPaneTitle').textContent,
      document.querySelector('.doc-body').classList.contains('properties-open'), document.activeElement.id]`),
  ['documentPropertiesPaneHost', 'false', 'Table Properties', true, 'tableCellMarginTop']);
  // The pages stay in view beside the pane.
  assert.equal(await k.js(`const p = document.getElementById('documentPropertiesPane').getBoundingClientRect();
    const s = document.getElementById('documentScroll').getBoundingClientRect(); return s.right <= p.left + 1 && s.width > 300`), true);
  await click('#documentPropertiesPaneClose');
  await k.waitFor(async () => !(await shown('#documentPropertiesPane')));
  assert.deepEqual(await k.js(`const d = document.getElementById('tablePropertiesDialog');
    return [d.parentElement === document.body, d.classList.contains('hidden'), d.getAttribute('aria-modal'), document.querySelector('.doc-body').classList.contains('properties-open')]`),
  [true, true, 'true', false]);
  // Again, then Escape from a field of the docked dialog.
  await k.caret('q2', 1);
  await click('#tablePropertiesButton');
  await k.waitFor(() => shown('#documentPropertiesPane'));
  await k.type(k.Key.ESCAPE);
  await k.waitFor(async () => !(await shown('#documentPropertiesPane')));
  assert.equal(await k.js('return document.getElementById("tablePropertiesDialog").classList.contains("hidden")'), true);
});

test('Replace All while changes are tracked marks deletions and insertions; Accept All leaves the replaced text', async () => {
  await k.load('<p data-doc-block-id="p1">The cat saw a cat.</p><p data-doc-block-id="p2">No cats here, a cat there.</p>');
  await k.caret('p1', 0);
  await tab('review');
  await click('#trackChangesButton');
  await k.waitFor(() => k.js('return document.getElementById("trackChangesButton").getAttribute("aria-pressed") === "true"'));
  await k.chord([k.Key.CONTROL], 'h');
  await k.waitFor(() => k.js('return document.activeElement.id === "findQueryInput"'));
  await k.type('cat');
  await click('#findWholeWords');
  const replace = await k.driver.findElement({ id: 'replaceQueryInput' });
  await replace.sendKeys('dog');
  await k.waitFor(() => k.js('return document.getElementById("findMatchStatus").textContent === "1 / 3"'));
  await click('#replaceAllButton');
  await k.waitFor(() => k.js('return document.getElementById("findMatchStatus").textContent === "0 / 0"'));
  const html = await k.committed();
  assert.equal((html.match(/<del [^>]*data-doc-change-id[^>]*>cat<\/del>/g) || []).length, 3, html);
  assert.equal((html.match(/<ins [^>]*data-doc-change-id[^>]*>dog<\/ins>/g) || []).length, 3, html);
  assert.deepEqual((await k.blocks()).map((b) => b[1]), ['The catdog saw a catdog.', 'No cats here, a catdog there.']);
  assert.equal((await k.history()).slice(-1)[0], 'Replace All');
  await k.type(k.Key.ESCAPE);
  await tab('review');
  await click('#acceptAllChangesButton');
  await k.waitFor(async () => (await k.blocks()).map((b) => b[1]).join('|') === 'The dog saw a dog.|No cats here, a dog there.');
  assert.doesNotMatch(await k.committed(), /data-doc-change/);
  await click('#trackChangesButton');
  await k.waitFor(() => k.js('return document.getElementById("trackChangesButton").getAttribute("aria-pressed") === "false"'));
});

test('the ruler corner from the keyboard: Enter opens the tab type menu, arrows move, Enter chooses, Escape returns', async () => {
  const corner = await k.driver.findElement({ id: 'rulerTabType' });
  assert.equal(await corner.getAttribute('data-tab-type'), 'left');
  // A click opens the menu; Escape closes it and leaves the focus on the corner for the keys.
  await corner.click();
  await k.waitFor(() => shown('#rulerControlMenu'));
  await k.type(k.Key.ESCAPE);
  await k.waitFor(async () => !(await shown('#rulerControlMenu')));
  assert.equal(await k.js('return document.activeElement.id'), 'rulerTabType');
  await k.type(k.Key.ENTER);
  await k.waitFor(() => shown('#rulerControlMenu'));
  const focused = () => k.js('return document.activeElement.getAttribute("data-ruler-tab-type")');
  assert.equal(await focused(), 'left');
  await k.type(k.Key.ARROW_DOWN, k.Key.ARROW_DOWN);
  assert.equal(await focused(), 'right');
  await k.type(k.Key.END);
  assert.equal(await focused(), 'decimal');
  await k.type(k.Key.ARROW_DOWN);
  assert.equal(await focused(), 'left', 'the arrows wrap');
  await k.type(k.Key.ARROW_UP, k.Key.ENTER);
  await k.waitFor(async () => (await corner.getAttribute('data-tab-type')) === 'decimal');
  assert.equal(await shown('#rulerControlMenu'), false);
  assert.equal(await k.js('return document.activeElement.id'), 'rulerTabType');
  // Space opens it too; Escape closes it and gives the corner the focus, nothing chosen.
  await k.type(' ');
  await k.waitFor(() => shown('#rulerControlMenu'));
  await k.type(k.Key.HOME, k.Key.ESCAPE);
  await k.waitFor(async () => !(await shown('#rulerControlMenu')));
  assert.equal(await k.js('return document.activeElement.id'), 'rulerTabType');
  assert.equal(await corner.getAttribute('data-tab-type'), 'decimal');
  // The unit corner the same way: Pixels chosen with End and Enter, then millimetres again.
  await click('#rulerUnit');
  await k.waitFor(() => shown('#rulerControlMenu'));
  await k.type(k.Key.END, k.Key.ENTER);
  await k.waitFor(() => k.js('return document.getElementById("rulerUnit").textContent === "px"'));
  await k.type(k.Key.ENTER, k.Key.HOME, k.Key.ENTER);
  await k.waitFor(() => k.js('return document.getElementById("rulerUnit").textContent === "mm"'));
  assert.deepEqual(await k.errors(), []);
});
