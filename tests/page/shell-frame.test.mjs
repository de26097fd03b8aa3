// The editor frame's pure parts: zoom formulas and limits, the page position and word count of the
// status bar, the quick form's fields, the font catalogue helpers and the ribbon fit's folding order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
function load(...files) {
  const ctx = vm.createContext({ console });
  ctx.window = ctx;
  for (const f of files) vm.runInContext(fs.readFileSync(path.join(ROOT, f), 'utf8'), ctx, { filename: f });
  return ctx;
}
const w = load('editor/assets/js/document-view-controller.js', 'editor/assets/js/document-quick-form.js',
  'editor/assets/js/talvo-office/talvo-fonts.js', 'editor/assets/fonts/catalog.js', 'editor/assets/js/talvo-ribbon-fit.js');
const V = w.TalvoDocumentViewController;

test('zoom: limits, the dialog, Ctrl+wheel steps, one page and page width', () => {
  for (const [given, zoom] of [[250, 180], [30, 50], [180, 180], ['x', 90], [0, 90], [57.5, 57.5]]) assert.equal(V.clampZoom(given), zoom, String(given));
  assert.equal(V.wheelZoom(90, -100), 100);
  assert.equal(V.wheelZoom(90, 40), 85);
  assert.equal(V.wheelZoom('', -10), 95);
  assert.equal(V.wheelZoom(178, -120), 180);
  assert.equal(V.onePageZoom(900, 1122.52), 75);
  assert.equal(V.onePageZoom(100, 1122.52), 50, 'a short view still shows at least 260 px of page, then the limit');
  assert.equal(V.fitWidthZoom(1200, 793.7), Math.floor(1110 / 793.7 * 100));
  const vars = V.zoomVariables(50);
  assert.equal(vars['--page-scale'], '0.5');
  assert.equal(vars['--talvo-ui-handle-size'], '18px');
  assert.equal(vars['--talvo-ui-rotation-top'], '-58px');
});

// The page is first styled and painted before any script runs; when the style sheet's own values
// already are the starting zoom's, the editor's zoom write at start changes no inherited value and
// costs no restyle of the whole chrome. Compared as text: that is how a custom property is compared.
test('zoom: the style sheet starts at the editor\'s starting zoom', () => {
  const profile = load('editor/assets/js/document-profile.js').TalvoDocumentProfile;
  const css = fs.readFileSync(path.join(ROOT, 'editor/assets/css/document-profile.css'), 'utf8');
  const rootBlock = /:root\s*\{([^}]*)\}/.exec(css)[1];
  const declared = new Map(Array.from(rootBlock.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g), (m) => [m[1], m[2].trim()]));
  const vars = V.zoomVariables(profile.START_ZOOM);
  assert.ok(Object.keys(vars).length >= 3);
  for (const [name, value] of Object.entries(vars)) assert.equal(declared.get(name), value, name);
});

test('status bar: the page position and the word count', () => {
  assert.deepEqual({ ...V.pagePosition(1, 3) }, { current: 2, total: 3 });
  assert.deepEqual({ ...V.pagePosition(7, 3) }, { current: 3, total: 3 });
  assert.deepEqual({ ...V.pagePosition(0, 0) }, { current: 1, total: 1 });
  for (const [text, n] of [['', 0], ['one', 1], ['one two  three', 3], ["it's a well-known fact", 4], ['Čćžšđ riječ, 2026.', 3]]) assert.equal(V.countWords(text), n, text);
  assert.equal(V.wordDelay(undefined, 260), 700);
  assert.equal(V.wordDelay(undefined, 900), 1120);
  assert.equal(V.wordDelay(50), 120);
  assert.equal(V.wordDelay(-1), 700);
});

test('navigation pane: drawn again only when its entries change; a button goes to the heading there now', async () => {
  const dom = new JSDOM(`<body><div class="navigation-pane"><div id="navigationList"></div></div><div id="scroll"><div id="pageStack">
    <div class="doc-page"><div class="page-content"><h1>One</h1><p>text</p><h2>Two</h2></div></div></div></div></body>`);
  const doc = dom.window.document;
  const stack = doc.getElementById('pageStack');
  const view = w.TalvoDocumentViewController.createViewController({ document: doc, stack, scroll: doc.getElementById('scroll'), tr: (k, f) => f });
  const list = doc.getElementById('navigationList');
  const labels = () => Array.from(list.children).map((b) => b.textContent);
  const writes = [];
  new dom.window.MutationObserver((r) => writes.push(...r)).observe(list, { childList: true, subtree: true, characterData: true });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const cases = [
    ['first reading', () => {}, ['One', 'Two'], true],
    ['text typed in a paragraph', () => { stack.querySelector('p').append(' more'); }, ['One', 'Two'], false],
    ['the heading laid out again as a new element', () => { const h = stack.querySelector('h1'); const copy = h.cloneNode(true); h.replaceWith(copy); }, ['One', 'Two'], false],
    ['a heading typed in', () => { stack.querySelector('h2').append('!'); }, ['One', 'Two!'], true],
    ['the last heading removed', () => { stack.querySelector('h2').remove(); }, ['One'], true],
    ['the list emptied by someone else', () => { list.replaceChildren(); }, ['One'], true]
  ];
  for (const [what, change, shown, drawn] of cases) {
    change();
    writes.length = 0;
    view.updateNavigation();
    await settle();
    assert.deepEqual(labels(), shown, what);
    assert.equal(writes.length > 0, drawn, what);
  }
  // The button drawn before the heading was replaced goes to the heading in the page now.
  const h = stack.querySelector('h1');
  const copy = h.cloneNode(true);
  h.replaceWith(copy);
  view.updateNavigation();
  let went = null;
  copy.scrollIntoView = () => { went = 'new'; };
  h.scrollIntoView = () => { went = 'old'; };
  list.querySelector('button').click();
  assert.equal(went, 'new');
});

test('quick form: defaults of a form description and field values', () => {
  const Q = w.TalvoDocumentQuickForm;
  const spec = Q.normalizeSpec({ fields: [{ name: 'n', type: 'number' }, { name: 's', type: 'select', options: ['a', { value: 'b', label: 'Bee' }] }, { name: 'x', type: 'weird' }] }, (k, f) => f);
  assert.equal(spec.title, 'Input');
  assert.equal(spec.confirmLabel, 'Apply');
  assert.deepEqual(spec.fields.map((f) => [f.name, f.label, f.type]), [['n', 'n', 'number'], ['s', 's', 'select'], ['x', 'x', 'text']]);
  assert.deepEqual(JSON.parse(JSON.stringify(spec.fields[1].options)), [{ value: 'a', label: 'a' }, { value: 'b', label: 'Bee' }]);
  assert.equal(Q.fieldValue({ type: 'number' }, ''), 0);
  assert.equal(Q.fieldValue({ type: 'number' }, ' 75 '), 75);
  assert.equal(Q.fieldValue({ type: 'text' }, ' 75 '), ' 75 ');
});

test('font catalogue: one list read by the font helpers, names cleaned, catalogue flags', () => {
  const F = w.TalvoFonts;
  const json = JSON.parse(JSON.stringify(w.TalvoFontCatalog));
  assert.equal(json.length, 102);
  assert.equal(F.BUNDLED, w.TalvoFontCatalog, 'the helpers hold no list of their own');
  assert.deepEqual(json[0], { family: 'Inter', category: 'sans-serif' });
  assert.equal(new Set(json.map((e) => e.family.toLowerCase())).size, 102, 'no family twice');
  const counts = {};
  for (const e of json) counts[e.category] = (counts[e.category] || 0) + 1;
  assert.deepEqual(counts, { 'sans-serif': 44, display: 14, serif: 20, monospace: 10, handwriting: 14 });
  assert.deepEqual(Array.from(F.unique(['Inter', "'inter'", '', '  '])), ['Inter']);
  assert.equal(F.preserveFamily('  "Lora" '), 'Lora');
  assert.equal(F.preserveFamily(''), 'Inter');
  const cat = F.buildCatalog({ systemFonts: ['Arial'], documentFonts: ['Comic Neue'] });
  assert.equal(cat.length, 104);
  const by = (n) => cat.find((e) => e.family === n);
  assert.deepEqual({ ...by('Comic Neue') }, { family: 'Comic Neue', bundled: false, system: false, document: true, missing: true });
  assert.deepEqual({ ...by('Arial') }, { family: 'Arial', bundled: false, system: true, document: false, missing: false });
  assert.equal(by('Inter').bundled, true);
  assert.equal(by('Inter').system, false);
  assert.equal(by('Lora').category, 'serif');
});

test('ribbon fit: the folding order and the More label', () => {
  const R = w.TalvoRibbonFit;
  assert.deepEqual(Array.from(R.planFit([100, 100, 100], 400, 50)), []);
  assert.deepEqual(Array.from(R.planFit([100, 100, 100], 280, 50)), [2], 'only the last group misses the line');
  // A wide gallery that overflows while two small groups after it would fit: they stay in the panel.
  assert.deepEqual(Array.from(R.planFit([200, 300, 60, 60], 400, 50)), [1]);
  assert.equal(R.moreLabel('sl-SI'), 'Več');
  assert.equal(R.moreLabel('hr'), 'Više');
  assert.equal(R.moreLabel('de'), 'More');
});

// A refit (here on a window resize) leaves groups that stay in the panel where they are: a group taken
// out and put back under a held press makes the web view drop that press's click.
test('ribbon fit: a refit does not take the shown groups out and put them back', async () => {
  const dom = new JSDOM(`<body><div class="doc-app"><section class="ribbon-panel active"><div class="ribbon-group">A</div><div class="ribbon-group">B</div></section>
    <section class="ribbon-panel"><div class="ribbon-group">C</div></section></div></body>`, { runScripts: 'outside-only', pretendToBeVisual: true });
  const win = dom.window;
  win.eval(fs.readFileSync(path.join(ROOT, 'editor/assets/js/talvo-ribbon-fit.js'), 'utf8'));
  const frame = () => new Promise((r) => win.requestAnimationFrame(() => r()));
  await frame(); await frame();
  const moves = [];
  const watch = new win.MutationObserver((list) => { for (const m of list) moves.push(...Array.from(m.addedNodes).map((n) => n.textContent)); });
  for (const p of win.document.querySelectorAll('.ribbon-panel')) watch.observe(p, { childList: true, subtree: true });
  win.dispatchEvent(new win.Event('resize'));
  await frame(); await frame();
  watch.takeRecords().forEach((m) => moves.push(...Array.from(m.addedNodes).map((n) => n.textContent)));
  assert.deepEqual(moves, []);
  const shown = win.document.querySelector('.ribbon-panel.active');
  assert.deepEqual(Array.from(shown.querySelectorAll(':scope > .ribbon-group')).map((g) => g.textContent), ['A', 'B']);
  win.close();
});
