// Styles and heading numbering (resolution, CSS values, labels counted from a block list) and the
// section decorations' pure parts (page borders, header and footer sanitising into pages).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const w = loadPage(['document-pagination.js', 'document-style-defaults.js', 'document-style-runtime.js', 'document-section-controller.js']);
const R = w.TalvoDocumentStyleRuntime;
const SC = w.TalvoDocumentSectionController;
const P = w.TalvoDocumentPagination;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the default table: eleven frozen entries, deep copies for documents', () => {
  const D = w.TalvoDocumentDefaultStyles;
  assert.deepEqual(Object.keys(D), ['normal', 'title', 'heading1', 'heading2', 'heading3', 'header', 'footer', 'caption', 'emphasis', 'strong', 'subtle']);
  assert.equal(D.VERSION, '1.0.0');
  assert.ok(Object.isFrozen(D) && Object.isFrozen(D.heading1));
  const copy = R.cloneDefaultStyles();
  copy.normal.fontSize = 30;
  assert.equal(D.normal.fontSize, 12);
  assert.equal(D.heading2.numberingLevel, 2);
  assert.equal(D.subtle.basedOn, 'emphasis');
});

test('resolution: explicit properties, inheritance, cycles and unknown names', () => {
  const styles = R.normalizeAllStyles(R.cloneDefaultStyles());
  styles.custom = R.normalizeStyleDefinition('custom', { displayName: 'Mine', basedOn: 'heading1', fontSize: 30, _explicit: [] });
  assert.equal(R.resolveDefinition(styles, 'custom').fontSize, 20, 'an unlisted size comes from the parent');
  styles.custom._explicit = ['fontSize'];
  assert.equal(R.resolveDefinition(styles, 'custom').fontSize, 30);
  assert.equal(R.resolveDefinition(styles, 'custom').displayName, 'Mine');
  assert.equal(R.resolveDefinition(styles, 'nope').displayName, 'Normal');
  // A cycle ends at the repeated style instead of looping.
  styles.a = R.normalizeStyleDefinition('a', { basedOn: 'b', color: '#aa0000', _explicit: ['color'] });
  styles.b = R.normalizeStyleDefinition('b', { basedOn: 'a', fontSize: 9, _explicit: ['fontSize'] });
  const a = R.resolveDefinition(styles, 'a');
  assert.equal(a.color, '#aa0000');
  assert.equal(R.styleDependsOn(styles, 'heading1', 'normal'), true, 'heading1 descends from normal');
  assert.equal(R.styleDependsOn(styles, 'normal', 'heading1'), false);
  assert.deepEqual(plain(R.explicitPropsAgainstParent(styles, 'custom', Object.assign({}, styles.custom, { fontSize: 20, color: '#ff0000' }), ['fontSize', 'color'])), ['color']);
});

test('normalising a stored table: deleted defaults come back, sizes are clamped, explicit lists derived', () => {
  const styles = R.normalizeAllStyles({ heading1: { fontSize: 999 }, mine: { type: 'paragraph', basedOn: 'normal', fontSize: 2, color: '#123456' } });
  assert.equal(Object.keys(styles).length, 12);
  assert.equal(styles.heading1.fontSize, 240);
  assert.equal(styles.mine.fontSize, 6);
  assert.ok(styles.mine._explicit.includes('color') && styles.mine._explicit.includes('fontSize'));
  assert.ok(!styles.mine._explicit.includes('fontFamily'), 'the same family as the parent is inherited');
});

test('cssFontFamily and lineHeightCss', () => {
  const cases = [
    ['Times New Roman, serif', '"Times New Roman", serif'],
    ["'Inter'", 'Inter'],
    ['', 'Inter'],
    [' , ', 'Inter'],
    ['My "Odd" Font', '"My \\"Odd\\" Font"']
  ];
  for (const [input, want] of cases) assert.equal(R.cssFontFamily(input), want, input);
  assert.equal(R.lineHeightCss({ lineHeightUnit: 'normal' }), 'normal');
  assert.equal(R.lineHeightCss({ lineHeightUnit: 'pt', lineHeight: 14 }), '14pt');
  assert.equal(R.lineHeightCss({ lineHeight: 1.2 }), '1.2');
  assert.equal(R.lineHeightCss({}), '1.45');
});

test('applyBlock writes the formatting; a preserved block keeps its own colour', () => {
  const styles = R.normalizeAllStyles(R.cloneDefaultStyles());
  const h = w.document.createElement('h1');
  R.applyBlock(h, R.resolveDefinition(styles, 'heading1'));
  assert.equal(h.style.fontSize, '20pt');
  assert.equal(h.style.fontWeight, '700');
  assert.equal(h.style.marginTop, '12pt');
  assert.equal(h.style.lineHeight, '1.2');
  const kept = w.document.createElement('p');
  kept.setAttribute('data-preserve-direct-style', '1');
  kept.style.color = 'rgb(255, 0, 0)';
  R.applyBlock(kept, R.resolveDefinition(styles, 'normal'));
  assert.equal(kept.style.color, 'rgb(255, 0, 0)');
  assert.equal(kept.style.fontSize, '12pt');
  const small = w.document.createElement('p');
  R.applyBlock(small, Object.assign({}, R.resolveDefinition(styles, 'normal'), { fontSize: 2 }));
  assert.equal(small.style.fontSize, '6pt', 'never below 6 pt');
});

test('applyBlock: keepDirect fills only what a block lacks without marking it; a value already there is not written again', () => {
  const styles = R.normalizeAllStyles(R.cloneDefaultStyles());
  const normal = R.resolveDefinition(styles, 'normal');
  const own = w.document.createElement('p');
  own.style.fontSize = '18pt';
  R.applyBlock(own, normal, true);
  assert.deepEqual([own.style.fontSize, own.style.lineHeight, own.hasAttribute('data-preserve-direct-style')], ['18pt', '1.45', false]);
  R.applyBlock(own, normal);
  assert.equal(own.style.fontSize, '12pt', 'without keepDirect the style is written');
  // A second application, kept or not, changes nothing on the element.
  const seen = [];
  const observer = new w.MutationObserver((records) => seen.push(...records.map((r) => r.attributeName)));
  observer.observe(own, { attributes: true });
  R.applyBlock(own, normal);
  R.applyBlock(own, normal, true);
  return new Promise((resolve) => setTimeout(() => { observer.disconnect(); assert.deepEqual(seen, []); resolve(); }, 0));
});

test('formatOutlineValue', () => {
  const cases = [[27, 'upper-alpha', 'AA'], [27, 'lower-alpha', 'aa'], [52, 'upper-alpha', 'AZ'], [703, 'upper-alpha', 'AAA'],
    [1994, 'upper-roman', 'MCMXCIV'], [4000, 'upper-roman', 'MMMM'], [4, 'lower-roman', 'iv'], [0, 'decimal', '1'], [7.9, 'decimal', '7']];
  for (const [v, s, want] of cases) assert.equal(R.formatOutlineValue(v, s), want, `${v} ${s}`);
});

test('heading numbers counted over a block list: levels, restarts, continuations', () => {
  const scheme = R.defaultOutlineNumbering();
  scheme.enabled = true;
  const list = [
    { id: 'a', level: 1 }, { id: 'b', level: 1 }, { id: 'c', level: 2 }, { id: 'c', level: 2, continuation: true },
    { id: 'p', level: 0 }, { id: 'd', level: 1 }, { id: 'e', level: 2 }, { id: 'f', level: 3 }, { id: 'g', level: 2, restart: true, startAt: '5' }
  ];
  const labels = Object.fromEntries(R.headingNumbers(list, scheme));
  assert.deepEqual(labels, { a: '1', b: '2', c: '2.1', d: '3', e: '3.1', f: '3.1.1', g: '3.5' });
  // A stored scheme without restart values keeps counting level 2 across level-1 headings.
  const stored = R.normalizeOutlineNumbering({ enabled: true, levels: [{}, {}, {}] }, { stored: true });
  const legacy = Object.fromEntries(R.headingNumbers([{ id: 'a', level: 1 }, { id: 'b', level: 2 }, { id: 'c', level: 1 }, { id: 'd', level: 2 }], stored));
  assert.deepEqual(legacy, { a: '1', b: '1.1', c: '2', d: '2.2' });
  // Chapter I, and a placeholder deeper than the level is dropped.
  const custom = R.defaultOutlineNumbering();
  custom.enabled = true;
  custom.levels[0].numberFormat = 'Chapter %1';
  custom.levels[0].numberStyle = 'upper-roman';
  custom.levels[1].numberFormat = '%1.%2%3';
  assert.deepEqual(Object.fromEntries(R.headingNumbers([{ id: 'x', level: 1 }, { id: 'y', level: 2 }], custom)), { x: 'Chapter I', y: 'I.1' });
  assert.equal(R.headingNumbers(list, R.defaultOutlineNumbering()).size, 0, 'disabled numbering labels nothing');
});

test('page borders: visibility, side CSS and insets', () => {
  assert.equal(SC.pageBorderVisible({ enabled: false }, true), false);
  assert.equal(SC.pageBorderVisible({ enabled: true, display: 'notFirstPage' }, true), false);
  assert.equal(SC.pageBorderVisible({ enabled: true, display: 'firstpage' }, true), true);
  assert.equal(SC.pageBorderSideCss({ val: 'nil' }, {}), 'none');
  assert.equal(SC.pageBorderSideCss({ val: 'dashSmallGap', sz: 12, color: 'ff0000' }, {}), 'dashed 2px #ff0000');
  assert.equal(SC.pageBorderSideCss({}, { style: 'dotted', width: 40 }), 'dotted 12px #2563eb');
  const inset = SC.pageBorderInsetsMm({ offsetFrom: 'text', sides: { top: { space: 4 } } }, { margins: { top: 20, right: 20, bottom: 20, left: 20 } }, 1);
  assert.ok(Math.abs(inset.top - (20 - 4 * 25.4 / 72)) < 1e-9);
  assert.equal(inset.left, 20);
  const mirrored = SC.effectiveMargins({ margins: { top: 10, bottom: 10, left: 30, right: 20 }, mirrorMargins: true, gutterMm: 5 }, 2);
  assert.deepEqual(plain(mirrored), { top: 10, bottom: 10, left: 20, right: 35 });
});

function sectionHarness(model, extra) {
  const doc = w.document;
  doc.body.innerHTML = '<div id="pageStack"></div>';
  const stack = doc.getElementById('pageStack');
  const addPage = (sectionId, n) => {
    const page = doc.createElement('div');
    page.className = 'doc-page';
    page.setAttribute('data-page', String(n));
    page.setAttribute('data-section-id', sectionId);
    page.innerHTML = '<div class="page-header"></div><div class="page-content"><p>x</p></div><div class="page-footer"></div><div class="page-number-field"></div>';
    stack.appendChild(page);
  };
  const ctl = SC.createSectionController({
    $: (id) => doc.getElementById(id), $$: (s) => Array.from(doc.querySelectorAll(s)), stack, tr: (k, f) => f, getModel: () => model,
    activeSection: () => model.sections[0], ensureSectionsModel: () => P.ensureSectionsModel(model),
    normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec, normalizePageNumberSpec: P.normalizePageNumberSpec,
    formatPageNumber: P.formatPageNumber, sanitizeHeaderFooterHtml: P.sanitizeHeaderFooterHtml,
    renderFieldsIn: (el, ctx) => P.renderFieldsIn(el, ctx, {}), ...extra
  });
  return { stack, addPage, ctl };
}

test('decorations: restarts in a later section, linked headers, first-page variants, page fields', () => {
  const model = P.newDocumentModel({ withSections: true });
  model.sections = [
    { id: 's1', header: { html: '<div>Intro <span data-field="page"></span></div>', differentFirstPage: true, firstHtml: '<div>Cover</div>' }, pageNumber: { enabled: true } },
    { id: 's2', header: { linkToPrevious: true }, pageNumber: { enabled: true, restartAt: 1.7, format: 'lower-roman', showOnFirstPage: false } },
    { id: 's3', header: { linkToPrevious: true }, pageNumber: { enabled: true } }
  ];
  P.ensureSectionsModel(model);
  const { stack, addPage, ctl } = sectionHarness(model);
  ['s1', 's1', 's1', 's2', 's2', 's3'].forEach((s, i) => addPage(s, i + 1));
  ctl.refreshPageDecorations();
  const pages = Array.from(stack.children);
  const headers = pages.map((p) => p.querySelector('.page-header').textContent);
  assert.deepEqual(headers, ['Cover', 'Intro 2', 'Intro 3', 'Cover', 'Intro ii', 'Cover']);
  assert.deepEqual(pages.map((p) => p.getAttribute('data-display-page-number')), ['1', '2', '3', 'i', 'ii', '3']);
  // The counter runs on into a section without a restart, in that section's own format. A page field
  // in the header hides the separate number, and section 2 hides it on its first page.
  const numbers = pages.map((p) => { const n = p.querySelector('.page-number-field'); return n.classList.contains('hidden') ? '' : n.textContent; });
  assert.deepEqual(numbers, ['1', '', '', '', '', '3']);
});

test('decorations in steps of a few pages come out as one pass: numbers and variants carry over the steps', () => {
  for (const perStep of [1, 2, 4, 10]) {
    const model = P.newDocumentModel({ withSections: true });
    model.sections = [
      { id: 's1', header: { html: '<div>Intro <span data-field="page"></span></div>', differentFirstPage: true, firstHtml: '<div>Cover</div>' }, pageNumber: { enabled: true } },
      { id: 's2', header: { linkToPrevious: true }, pageNumber: { enabled: true, restartAt: 1.7, format: 'lower-roman', showOnFirstPage: false } },
      { id: 's3', header: { linkToPrevious: true }, pageNumber: { enabled: true } }
    ];
    P.ensureSectionsModel(model);
    const { stack, addPage, ctl } = sectionHarness(model);
    ['s1', 's1', 's1', 's2', 's2', 's3'].forEach((s, i) => addPage(s, i + 1));
    const steps = ctl.pageDecorationSteps(perStep);
    assert.equal(steps.length, Math.ceil(6 / perStep), 'steps of ' + perStep);
    // A page added before the steps run is decorated by the last one.
    addPage('s3', 7);
    for (const step of steps) step();
    const pages = Array.from(stack.children);
    assert.deepEqual(pages.map((p) => p.querySelector('.page-header').textContent), ['Cover', 'Intro 2', 'Intro 3', 'Cover', 'Intro ii', 'Cover', 'Intro 4'], 'steps of ' + perStep);
    assert.deepEqual(pages.map((p) => p.getAttribute('data-display-page-number')), ['1', '2', '3', 'i', 'ii', '3', '4'], 'steps of ' + perStep);
  }
});

test('decorations: a page not yet near the view carries the running numbers and headings, and is written when revealed or printed', () => {
  const whole = ['Plants 1/5', 'Roots 2/5', 'Roots 3/5', 'Animals i/5', 'Animals ii/5'];
  const cases = [
    { name: 'one deferred page in the middle', deferred: [1], reveal: [1] },
    { name: 'deferred pages across the section restart, shown by print', deferred: [2, 3, 4], print: true },
    { name: 'every page deferred, revealed out of order', deferred: [0, 1, 2, 3, 4], reveal: [4, 0, 2, 1, 3] }
  ];
  for (const c of cases) {
    const model = P.newDocumentModel({ withSections: true });
    model.sections = [
      { id: 's1', header: { html: '<div><span data-field="heading-1"></span> <span data-field="page"></span>/<span data-field="num-pages"></span></div>' }, footer: { html: '<p>Thesis</p>' }, pageNumber: { enabled: true } },
      { id: 's2', header: { linkToPrevious: true }, footer: { linkToPrevious: true }, pageNumber: { enabled: true, restartAt: 1, format: 'lower-roman' } }
    ];
    P.ensureSectionsModel(model);
    const { stack, addPage, ctl } = sectionHarness(model);
    ['s1', 's1', 's1', 's2', 's2'].forEach((s, i) => addPage(s, i + 1));
    const bodies = ['<h1>Plants</h1>', '<h1>Roots</h1>', '<p>x</p>', '<h1>Animals</h1>', '<p>y</p>'];
    const pages = Array.from(stack.children);
    pages.forEach((p, i) => { p.querySelector('.page-content').innerHTML = bodies[i]; });
    const headers = () => pages.map((p) => p.querySelector('.page-header').textContent);
    const footers = () => pages.map((p) => p.querySelector('.page-footer').textContent);
    c.deferred.forEach((i) => pages[i].setAttribute('data-layout-deferred', '1'));
    ctl.refreshPageDecorations();
    // The running state is the whole pass's: display numbers on every page, headings carried past deferred ones.
    assert.deepEqual(pages.map((p) => p.getAttribute('data-display-page-number')), ['1', '2', '3', 'i', 'ii'], c.name);
    assert.deepEqual(headers(), whole.map((h, i) => (c.deferred.includes(i) ? '' : h)), c.name + ': only pages near the view written');
    assert.equal(footers().filter((f) => f === 'Thesis').length, 5 - c.deferred.length, c.name);
    if (c.print) assert.equal(ctl.decoratePendingPages(), c.deferred.length, c.name);
    for (const i of c.reveal || []) { pages[i].removeAttribute('data-layout-deferred'); assert.equal(ctl.decoratePendingPage(pages[i]), true, c.name); }
    assert.deepEqual(headers(), whole, c.name + ': all written');
    assert.deepEqual(footers(), Array(5).fill('Thesis'), c.name);
    assert.equal(ctl.decoratePendingPages(), 0, c.name + ': nothing left pending');
  }
});

test('decorations: a page keeps its header and footer until what they show changes', () => {
  const model = P.newDocumentModel({ withSections: true });
  model.sections = [{ id: 's1', header: { html: '<div>Page <span data-field="page"></span> of <span data-field="num-pages"></span></div>' }, footer: { html: '<p>Thesis</p>' } }];
  P.ensureSectionsModel(model);
  const styles = { header: { color: '#111111' }, footer: { color: '#222222' } };
  let styled = 0;
  const { stack, addPage, ctl } = sectionHarness(model, {
    styleDefinition: (kind) => styles[kind] || {},
    applyBlockStyle: (el, def) => { styled += 1; el.style.color = def.color || ''; }
  });
  ['s1', 's1', 's1'].forEach((s, i) => addPage(s, i + 1));
  ctl.refreshPageDecorations();
  const part = (kind) => Array.from(stack.querySelectorAll('.page-' + kind));
  const firstNodes = (kind) => part(kind).map((el) => el.firstChild);
  const texts = (kind) => part(kind).map((el) => el.textContent);
  const cases = [
    { name: 'nothing changed', change: () => {}, header: ['Page 1 of 3', 'Page 2 of 3', 'Page 3 of 3'], footer: ['Thesis', 'Thesis', 'Thesis'], kept: { header: [0, 1, 2], footer: [0, 1, 2] } },
    { name: 'a page added: the count follows in place', change: () => addPage('s1', 4), header: ['Page 1 of 4', 'Page 2 of 4', 'Page 3 of 4', 'Page 4 of 4'], footer: ['Thesis', 'Thesis', 'Thesis', 'Thesis'], kept: { header: [0, 1, 2], footer: [0, 1, 2] } },
    { name: 'the footer markup changed', change: () => { model.sections[0].footer = { html: '<p>Draft</p>' }; }, header: ['Page 1 of 4', 'Page 2 of 4', 'Page 3 of 4', 'Page 4 of 4'], footer: ['Draft', 'Draft', 'Draft', 'Draft'], kept: { header: [0, 1, 2, 3], footer: [] } },
    { name: 'the footer style changed', change: () => { styles.footer = { color: '#333333' }; }, header: ['Page 1 of 4', 'Page 2 of 4', 'Page 3 of 4', 'Page 4 of 4'], footer: ['Draft', 'Draft', 'Draft', 'Draft'], kept: { header: [0, 1, 2, 3], footer: [] }, color: 'rgb(51, 51, 51)' },
    { name: 'odd and even pages differ', change: () => { Object.assign(model.sections[0].header, { differentOddEven: true, evenHtml: '<div>Even <span data-field="page"></span></div>' }); }, header: ['Page 1 of 4', 'Even 2', 'Page 3 of 4', 'Even 4'], footer: ['Draft', 'Draft', 'Draft', 'Draft'], kept: { header: [0, 2], footer: [0, 1, 2, 3] }, even: ['0', '1', '0', '1'] }
  ];
  for (const c of cases) {
    const before = { header: firstNodes('header'), footer: firstNodes('footer') };
    c.change();
    ctl.refreshPageDecorations();
    assert.deepEqual(texts('header'), c.header, c.name);
    assert.deepEqual(texts('footer'), c.footer, c.name);
    for (const kind of ['header', 'footer']) {
      const now = firstNodes(kind);
      const kept = before[kind].map((n, i) => (n === now[i] ? i : -1)).filter((i) => i >= 0);
      assert.deepEqual(kept, c.kept[kind], c.name + ': ' + kind + ' nodes kept');
    }
    if (c.color) for (const p of stack.querySelectorAll('.page-footer p')) assert.equal(p.style.color, c.color, c.name);
    if (c.even) assert.deepEqual(part('header').map((el) => el.getAttribute('data-hf-even')), c.even, c.name);
  }
  // Styled once per markup and style, not once a page.
  assert.ok(styled <= 8, 'styled ' + styled + ' times');
});

test('page setup: one style pass resolves the Normal style once for all its pages, and a later pass sees a change', () => {
  const model = P.newDocumentModel({ withSections: true });
  P.ensureSectionsModel(model);
  const styles = { normal: { fontSize: 11 } };
  let resolved = 0;
  const { stack, addPage, ctl } = sectionHarness(model, {
    styleDefinition: (kind) => { resolved += 1; return Object.assign({}, styles[kind] || {}); },
    cssFontFamily: () => 'Inter', lineHeightCss: () => '1.4'
  });
  const sid = model.sections[0].id;
  for (let i = 1; i <= 6; i += 1) addPage(sid, i);
  const fontSizes = () => Array.from(stack.children).map((p) => p.style.getPropertyValue('--doc-default-font-size'));
  const cases = [
    { name: 'inside a pass', pass: true, size: 11, calls: 1 },
    { name: 'the Normal style changed, in a new pass', pass: true, size: 14, before: () => { styles.normal.fontSize = 14; }, calls: 1 },
    { name: 'without a pass each page resolves it', pass: false, size: 9, before: () => { styles.normal.fontSize = 9; }, calls: 6 }
  ];
  for (const c of cases) {
    if (c.before) c.before();
    resolved = 0;
    const apply = () => Array.from(stack.children).forEach((p) => ctl.applySectionVarsToPage(p, model.sections[0]));
    if (c.pass) assert.equal(ctl.withStylePass(() => { apply(); return 'done'; }), 'done', c.name);
    else apply();
    assert.equal(resolved, c.calls, c.name + ': resolutions');
    assert.deepEqual(fontSizes(), Array(6).fill(c.size + 'pt'), c.name);
  }
});

test('running headings: each page shows the last heading of the level on or before it', () => {
  const model = P.newDocumentModel({ withSections: true });
  model.sections = [{ id: 's1', header: { html: '<div><span data-field="heading-1"></span> / <span data-field="heading-2"></span></div>' } }];
  P.ensureSectionsModel(model);
  const { stack, addPage, ctl } = sectionHarness(model);
  ['s1', 's1', 's1', 's1'].forEach((s, i) => addPage(s, i + 1));
  const bodies = ['<h1>Plants</h1><h2>Roots</h2>', '<p>text</p>', '<h2>Leaves</h2>', '<h1>Animals</h1>'];
  Array.from(stack.children).forEach((p, i) => { p.querySelector('.page-content').innerHTML = bodies[i]; });
  ctl.refreshPageDecorations();
  assert.deepEqual(Array.from(stack.querySelectorAll('.page-header')).map((h) => h.textContent),
    ['Plants / Roots', 'Plants / Roots', 'Plants / Leaves', 'Animals / ']);
});

test('the sanitiser keeps hostile header markup off the page', () => {
  const model = P.newDocumentModel({ withSections: true });
  model.sections = [{ id: 's1', header: { html: '<div onclick="x()">Safe<script>alert(1)</script><img src="javascript:alert(1)"><span style="background:url(x);color:red">red</span></div>' } }];
  P.ensureSectionsModel(model);
  const { stack, addPage, ctl } = sectionHarness(model);
  addPage('s1', 1);
  ctl.refreshPageDecorations();
  const header = stack.querySelector('.page-header');
  assert.equal(header.textContent, 'Safered');
  assert.equal(header.querySelector('[onclick],script,img'), null);
  assert.doesNotMatch(header.innerHTML, /url\(/);
});

// The page setup controls follow the caret after every move: a move within the same setup must write
// nothing (each write makes the web view restyle and lay out the ribbon again), a change writes only
// what differs.
test('page setup controls: an unchanged setup writes nothing, a changed one only what differs', async () => {
  const model = P.newDocumentModel({ withSections: true });
  P.ensureSectionsModel(model);
  const { ctl } = sectionHarness(model);
  const doc = w.document;
  const ribbon = doc.createElement('div');
  ribbon.innerHTML = '<span id="pageSizeCaption"></span><button id="orientationButton"></button>'
    + ['A4', 'A5', 'Letter'].map((s) => `<button data-paper-size="${s}" role="menuitemradio"></button>`).join('');
  doc.body.appendChild(ribbon);
  const records = [];
  const observer = new w.MutationObserver((r) => records.push(...r));
  observer.observe(ribbon, { subtree: true, childList: true, attributes: true, characterData: true });
  const writes = () => { records.push(...observer.takeRecords()); const n = records.map((r) => (r.target.id || r.target.getAttribute('data-paper-size')) + ' ' + (r.attributeName || r.type)); records.length = 0; return n.sort(); };
  const shown = () => [doc.getElementById('pageSizeCaption').textContent, doc.getElementById('orientationButton').getAttribute('aria-pressed'),
    Array.from(doc.querySelectorAll('[data-paper-size]')).map((b) => b.getAttribute('aria-checked')).join(',')];
  const cases = [
    { name: 'first sync', page: { size: 'A4' }, shows: ['A4', 'false', 'true,false,false'], writes: 5 },
    { name: 'caret moved, same setup', page: { size: 'A4' }, shows: ['A4', 'false', 'true,false,false'], writes: 0 },
    { name: 'landscape', page: { size: 'A4', orientation: 'landscape' }, shows: ['A4', 'true', 'true,false,false'], writes: 1 },
    { name: 'another size', page: { size: 'Letter', orientation: 'landscape' }, shows: ['Letter', 'true', 'false,false,true'], writes: 3 }
  ];
  for (const c of cases) {
    model.sections[0].page = Object.assign({}, model.sections[0].page, { orientation: 'portrait' }, c.page);
    ctl.syncPageSetupControls();
    assert.deepEqual(shown(), c.shows, c.name);
    assert.equal(writes().length, c.writes, c.name);
  }
  observer.disconnect();
  ribbon.remove();
});
