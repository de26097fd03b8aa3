// Columns for a selection (the cut into parts and the two continuous sections around them, the refusals)
// and the print page's runs of pages of one paper size, in jsdom.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loadPage, ROOT } from './support/page-env.mjs';

const w = loadPage(['document-pagination.js', 'document-section-controller.js']);
const SC = w.TalvoDocumentSectionController;
const P = w.TalvoDocumentPagination;
// Arrays made in the page's realm, as plain values of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));

function columnsHarness(html, selection) {
  const doc = w.document;
  doc.body.innerHTML = '<div id="pageStack"></div><div id="holder">' + html + '</div>';
  const model = P.newDocumentModel({ withSections: true });
  model.sections = [{ id: 's1', page: { columns: 1 }, header: { html: '<div>Head</div>' } }];
  P.ensureSectionsModel(model);
  const toasts = [];
  const laid = [];
  let n = 0;
  const ctl = SC.createSectionController({
    $: (id) => doc.getElementById(id), $$: (s) => Array.from(doc.querySelectorAll(s)), stack: doc.getElementById('pageStack'),
    tr: (k, f) => f, getModel: () => model, showToast: (t) => toasts.push(t),
    activeSection: () => model.sections[0], ensureSectionsModel: () => P.ensureSectionsModel(model),
    normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec, normalizePageNumberSpec: P.normalizePageNumberSpec,
    cloneSection: (src) => P.cloneSection(src, src.id), newId: (kind) => kind + '-n' + (++n),
    captureLogicalSelection: () => selection,
    canonicalBlocks: () => Array.from(doc.getElementById('holder').children),
    textLength: (b) => b.textContent.length,
    // Plain-text paragraphs are enough here: the engine's own cut keeps inline formatting.
    paragraphPart: (b, start, end, id) => { const p = b.cloneNode(false); p.textContent = b.textContent.slice(start, end); p.setAttribute('data-doc-block-id', id); return p; },
    layoutBlocks: (list, caret, label) => laid.push({ list, caret, label })
  });
  const view = (list) => plain(list.map((b) => (b.tagName === 'HR' ? '|' + b.getAttribute('data-section-id') + ':' + b.getAttribute('data-section-break-type') : b.getAttribute('data-doc-block-id') + ':' + b.textContent)));
  return { ctl, model, toasts, laid, view };
}
const sel = (a, ao, f, fo) => ({ anchor: { blockId: a, offset: ao }, focus: { blockId: f, offset: fo }, collapsed: a === f && ao === fo });

test('columns for a selection: the selection gets its own continuous section, the cut parts keep or get ids', () => {
  const cases = [
    {
      name: 'inside one paragraph',
      html: '<p data-doc-block-id="p1">Alpha beta gamma.</p>', selection: sel('p1', 6, 'p1', 10), count: 2,
      blocks: ['p1:Alpha ', '|section-n3:continuous', 'block-n1:beta', '|section-n4:continuous', 'block-n2: gamma.'], columns: [1, 2, 1], caret: 'block-n1'
    },
    {
      name: 'backwards over two paragraphs, ending at a paragraph start',
      html: '<p data-doc-block-id="p1">Alpha</p><p data-doc-block-id="p2">Beta</p><p data-doc-block-id="p3">Gamma</p>', selection: sel('p2', 4, 'p1', 2), count: 3,
      blocks: ['p1:Al', '|section-n2:continuous', 'block-n1:pha', 'p2:Beta', '|section-n3:continuous', 'p3:Gamma'], columns: [1, 3, 1], caret: 'block-n1'
    },
    {
      name: 'a whole last paragraph, more columns than allowed',
      html: '<p data-doc-block-id="p1">Alpha</p>', selection: sel('p1', 0, 'p1', 5), count: 20.7,
      blocks: ['|section-n2:continuous', 'p1:Alpha', '|section-n3:continuous', 'block-n1:'], columns: [1, 12, 1], caret: 'p1'
    }
  ];
  for (const c of cases) {
    const { ctl, model, toasts, laid, view } = columnsHarness(c.html, c.selection);
    assert.equal(ctl.applyColumnsToSelection(c.count), true, c.name);
    assert.deepEqual(view(laid[0].list), c.blocks, c.name);
    assert.equal(laid[0].label, 'Columns changed');
    assert.equal(laid[0].caret.anchor.blockId, c.caret, c.name);
    assert.deepEqual(plain(model.sections.map((s) => s.page.columns)), c.columns, c.name);
    const [, inner, outer] = model.sections;
    assert.deepEqual(plain([inner.name, outer.name, inner.startType, outer.startType]), ['Section 2', 'Section 3', 'continuous', 'continuous']);
    assert.deepEqual(plain([inner.header.linkToPrevious, outer.footer.linkToPrevious, inner.pageNumber.restartAt]), [true, true, null]);
    assert.deepEqual(toasts, ['Columns updated.']);
  }
});

test('columns for a selection: refused without a selection or across a section break', () => {
  const cases = [
    { html: '<p data-doc-block-id="p1">Alpha</p>', selection: sel('p1', 2, 'p1', 2), toast: 'Select text first.' },
    { html: '<p data-doc-block-id="p1">Alpha</p>', selection: null, toast: 'Select text first.' },
    {
      html: '<p data-doc-block-id="p1">Alpha</p><hr class="section-break" data-section-id="s2" data-doc-block-id="h1"><p data-doc-block-id="p2">Beta</p>',
      selection: sel('p1', 1, 'p2', 2), toast: 'Select text within one section before applying columns.'
    }
  ];
  for (const c of cases) {
    const { ctl, model, toasts, laid } = columnsHarness(c.html, c.selection);
    const before = model.sections.length;
    assert.equal(ctl.applyColumnsToSelection(2), false);
    assert.deepEqual(toasts, [c.toast]);
    assert.equal(laid.length, 0);
    assert.equal(model.sections.length, before);
  }
});

test('the print page groups consecutive pages of one paper size into runs', () => {
  const pw = loadPage(['write-print-preview.js'], { html: '<!doctype html><html><body><div id="root"></div><button id="printAgain" hidden></button></body></html>' });
  const page = (wmm, hmm) => `<div class="print-page" style="width:${wmm}mm;height:${hmm}mm"></div>`;
  pw.document.getElementById('root').innerHTML = '<div class="print-stack">' +
    page(210, 297) + page(210, 297) + page(297, 210) + page(210, 297) + '</div>';
  assert.equal(pw.TalvoPrintPreview.paperRunsText(), '210 297 2;297 210 1;210 297 1');
  // One run shown at a time, the sheet set to its size; a negative index shows every page again.
  pw.TalvoPrintPreview.showRun(1);
  const shown = () => Array.from(pw.document.querySelectorAll('.print-page')).map((p) => p.style.display !== 'none');
  assert.deepEqual(shown(), [false, false, true, false]);
  assert.match(Array.from(pw.document.querySelectorAll('style')).map((s) => s.textContent).join(''), /@page\{size:297mm 210mm;margin:0\}/);
  pw.TalvoPrintPreview.showRun(-1);
  assert.deepEqual(shown(), [true, true, true, true]);
});

test('the print page loads the PDF library on its first merge and joins the runs\' pages in order', async () => {
  const { PDFDocument } = await import('pdf-lib');
  const part = async (...sizes) => {
    const d = await PDFDocument.create();
    for (const [wp, hp] of sizes) d.addPage([wp, hp]);
    return Buffer.from(await d.save()).toString('base64');
  };
  const asked = [];
  const pw = loadPage(['write-print-preview.js'], {
    html: '<!doctype html><html><body><div id="root"></div><button id="printAgain" hidden></button></body></html>',
    before: (win) => {
      win.TalvoScriptLoader = { load: (name) => {
        asked.push(name);
        win.eval(fs.readFileSync(path.join(ROOT, 'node_modules/pdf-lib/dist/pdf-lib.min.js'), 'utf8'));
        return Promise.resolve(win.PDFLib);
      } };
    }
  });
  assert.equal(pw.PDFLib, undefined);
  const merged = await PDFDocument.load(Buffer.from(await pw.TalvoPrintPreview.mergeParts([await part([595, 842], [595, 842]), await part([842, 595])]), 'base64'));
  assert.deepEqual(merged.getPages().map((pg) => Math.round(pg.getWidth())), [595, 595, 842]);
  await pw.TalvoPrintPreview.mergeParts([await part([595, 842])]);
  assert.deepEqual(asked, ['pdf-lib']);
});

test('column separators stand in the middle of each gap, weighted by the columns\' widths', () => {
  const doc = w.document;
  doc.body.innerHTML = '<div id="pageStack"><div class="doc-page" data-page="1" data-section-id="s1"><div class="page-header"></div><div class="page-content"><p>x</p></div><div class="page-footer"></div><div class="page-number-field"></div></div></div>';
  const model = P.newDocumentModel({ withSections: true });
  const page = {
    size: 'A4', columns: 3, columnGapMm: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 },
    columnDefinitions: [{ relWidth: 1 }, { relWidth: 2 }, { relWidth: 1 }], columnSeparator: { enabled: true, style: 'dot-dashed', heightPct: 50, verticalAlign: 'bottom' }
  };
  model.sections = [{ id: 's1', page }];
  P.ensureSectionsModel(model);
  const ctl = SC.createSectionController({
    $: (id) => doc.getElementById(id), $$: (s) => Array.from(doc.querySelectorAll(s)), stack: doc.getElementById('pageStack'), tr: (k, f) => f,
    getModel: () => model, activeSection: () => model.sections[0], ensureSectionsModel: () => P.ensureSectionsModel(model),
    normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec, normalizePageNumberSpec: P.normalizePageNumberSpec,
    formatPageNumber: P.formatPageNumber, sanitizeHeaderFooterHtml: P.sanitizeHeaderFooterHtml
  });
  ctl.refreshPageDecorations();
  // Body 170 mm, gaps 2 x 10 mm, columns 37.5 / 75 / 37.5 mm: lines at 42.5 and 127.5 mm.
  const px = (mm) => Math.round(mm * 96 / 25.4 * 100) / 100;
  const lines = Array.from(doc.querySelectorAll('.doc-column-separator-layer .doc-column-separator-line'));
  assert.deepEqual(lines.map((l) => parseFloat(l.style.left)), [px(42.5), px(127.5)]);
  assert.deepEqual(lines.map((l) => [l.style.borderLeftStyle, l.style.height, l.style.bottom]), [['dashed', '50%', '0px'], ['dashed', '50%', '0px']]);
  // Switched off: the layer goes.
  model.sections[0].page = P.normalizePageSpec(Object.assign({}, model.sections[0].page, { columnSeparator: { enabled: false } }));
  ctl.refreshPageDecorations();
  assert.equal(doc.querySelector('.doc-column-separator-layer'), null);
});

test('a character style wraps each selected text piece, across paragraphs, and leaves fields alone', () => {
  const sw = loadPage(['document-pagination.js', 'document-style-defaults.js', 'document-style-runtime.js']);
  const doc = sw.document;
  doc.body.innerHTML = '<div id="pageStack"><div class="page-content"><p id="a">Alpha beta</p><p id="b">Gam<span class="doc-field" contenteditable="false">7</span>ma</p></div></div>';
  const model = sw.TalvoDocumentPagination.newDocumentModel({ withSections: true });
  const changes = [];
  const toasts = [];
  const ctl = sw.TalvoDocumentStyleRuntime.createStyleController({
    document: doc, stack: doc.getElementById('pageStack'), getModel: () => model, tr: (k, f) => f, showToast: (t) => toasts.push(t),
    sourceNodes: () => [], mutateSelectedBlocks: () => false, afterChange: (label) => changes.push(label)
  });
  const select = (startNode, startOffset, endNode, endOffset) => {
    const r = doc.createRange();
    r.setStart(startNode, startOffset);
    r.setEnd(endNode, endOffset);
    doc.getSelection().removeAllRanges();
    doc.getSelection().addRange(r);
  };
  const a = doc.getElementById('a');
  const b = doc.getElementById('b');
  select(a.firstChild, 6, b.lastChild, 1);
  assert.equal(ctl.setStyle('strong'), true);
  const styled = Array.from(doc.querySelectorAll('[data-doc-character-style]')).map((s) => [s.textContent, s.style.fontWeight]);
  assert.deepEqual(plain(styled), [['beta', '700'], ['Gam', '700'], ['m', '700']]);
  assert.equal(doc.querySelector('.doc-field').closest('[data-doc-character-style]'), null);
  assert.deepEqual([a.textContent, b.textContent], ['Alpha beta', 'Gam7ma']);
  assert.equal(doc.getSelection().toString(), 'betaGam7m');
  assert.deepEqual(plain(changes), ['Style applied']);
  // A collapsed selection is refused with a word to the student.
  select(a.firstChild, 1, a.firstChild, 1);
  assert.equal(ctl.setStyle('emphasis'), false);
  assert.deepEqual(plain(toasts), ['Select text first.']);
});

test('a column section ending on its page is as tall as its text needs, its columns even', () => {
  // Paragraphs of so many 10 px lines poured into n columns of height h; a paragraph may break between
  // lines (orphans and widows aside). The search finds the lowest height at which all of them fit.
  const pour = (paragraphs, n, minPart) => (h) => {
    const perColumn = Math.floor(h / 10);
    let col = 0;
    let room = perColumn;
    for (let lines of paragraphs) {
      while (lines > room) {
        const part = room >= minPart && lines - room >= minPart ? room : 0;
        lines -= part;
        col += 1;
        room = perColumn;
        if (col >= n) return false;
      }
      room -= lines;
    }
    return true;
  };
  const cases = [
    { name: 'one line in two columns', paragraphs: [1], n: 2, lo: 5, hi: 900, want: 10 },
    { name: 'nine lines in two columns', paragraphs: [9], n: 2, lo: 40, hi: 900, want: 50 },
    { name: 'two paragraphs in three columns', paragraphs: [4, 5], n: 3, lo: 30, hi: 900, want: 30 },
    { name: 'three lines kept together in two columns', paragraphs: [3], n: 2, lo: 15, hi: 900, minPart: 2, want: 30 },
    { name: 'too much for the page', paragraphs: [200], n: 2, lo: 900, hi: 900, want: null }
  ];
  for (const c of cases) {
    const calls = [];
    const fits = pour(c.paragraphs, c.n, c.minPart || 1);
    const got = P.balancedColumnHeight(c.lo, c.hi, (h) => { calls.push(h); return fits(h); }, 1);
    if (c.want === null) assert.equal(got, null, c.name);
    else assert.ok(got >= c.want && got < c.want + 1 && fits(got) && !fits(got - 1), c.name + ': ' + got);
    assert.ok(calls.length <= 14, c.name + ': ' + calls.length + ' pours');
  }
});

test('after a column section begun mid-page, the next continuous section goes on below it', () => {
  const section = (columns, extra) => P.cloneSection(Object.assign({ id: 's' + columns, page: P.normalizePageSpec(Object.assign({ columns }, extra)) }), 's' + columns);
  const one = section(1);
  assert.equal(P.afterColumnFragment(one, section(1)), 'page');
  assert.equal(P.afterColumnFragment(one, section(3)), 'fragment');
  assert.equal(P.afterColumnFragment(one, section(1, { orientation: 'landscape' })), 'new-page');
  const otherFooter = section(1);
  otherFooter.footer = P.normalizeHeaderFooterSpec({ html: '<div>Other</div>', linkToPrevious: false });
  assert.equal(P.afterColumnFragment(one, otherFooter), 'new-page');
});

test('the title a title field shows: the document\'s own, else the saved project\'s name', () => {
  const cases = [
    ['Essay on rivers', '/home/s/Other.twrite', 'Essay on rivers'],
    ['Untitled document', '/home/s/Fields.twrite', 'Fields'],
    ['Dokument bez naslova', 'C:\\Users\\s\\Rad.TWRITE', 'Rad'],
    ['', '/home/s/Bare.twrite', 'Bare'],
    ['Untitled document', '', 'Untitled document'],
    ['', '', 'Untitled document']
  ];
  for (const [title, path, want] of cases) assert.equal(P.shownDocumentTitle(title, path, 'Untitled document'), want, title + ' / ' + path);
});

// The Home tab's style tiles and the More styles menu: each tile shows its style's name, font and size
// from the document's styles (a changed style too), and one filling reads and normalises the style
// table once, not once per tile: at start that table's normalisation was most of the tiles' cost.
test('style tiles show each style from one reading of the style table', () => {
  const sw = loadPage(['document-pagination.js', 'document-style-defaults.js', 'document-style-runtime.js']);
  const doc = sw.document;
  doc.body.innerHTML = '<div class="style-gallery">' + ['normal', 'title', 'heading1', 'heading2', 'heading3']
    .map((s) => `<button class="style-tile" data-style="${s}"><strong>?</strong><small>?</small></button>`).join('') +
    '</div><div id="more"></div><div id="pageStack"></div>';
  const model = sw.TalvoDocumentPagination.newDocumentModel({ withSections: true });
  let reads = 0;
  const ctl = sw.TalvoDocumentStyleRuntime.createStyleController({
    document: doc, stack: doc.getElementById('pageStack'), getModel: () => { reads += 1; return model; }, tr: (k, f) => f,
    showToast: () => {}, sourceNodes: () => [], mutateSelectedBlocks: () => false, afterChange: () => {}
  });
  const tiles = (root) => Array.from(root.querySelectorAll('.style-tile')).map((t) => [t.getAttribute('data-style'), t.querySelector('strong').textContent, t.querySelector('small').textContent]);
  ctl.updateStyleTiles();
  assert.equal(reads, 1);
  const gallery = doc.querySelector('.style-gallery');
  assert.deepEqual(plain(tiles(gallery).map(([s, , small]) => [s, small.split(' ').pop()])),
    [['normal', '12'], ['title', '28'], ['heading1', '20'], ['heading2', '16'], ['heading3', '14']]);
  // A style changed in the document: its tile follows, and a style based on it takes its font.
  const h1 = model.styles.heading1;
  model.styles.heading1 = Object.assign({}, h1, { fontFamily: 'Lora', fontSize: 22, _explicit: [...(h1._explicit || []), 'fontFamily', 'fontSize'] });
  model.styles.heading2 = Object.assign({}, model.styles.heading2, { basedOn: 'heading1', _explicit: ['fontSize'] });
  reads = 0;
  ctl.updateStyleTiles();
  assert.equal(reads, 1);
  const after = new Map(tiles(gallery).map(([s, name, small]) => [s, [name, small]]));
  assert.deepEqual(plain(after.get('heading1')), ['Heading 1', 'Lora 22']);
  assert.equal(after.get('heading2')[1].split(' ')[0], 'Lora');
  assert.equal(gallery.querySelector('[data-style="heading1"] strong').style.fontFamily, 'Lora');
  // The More styles menu: the styles not in the gallery, from one reading too.
  reads = 0;
  ctl.renderRibbonStyleGallery(doc.getElementById('more'));
  assert.equal(reads, 1);
  const more = tiles(doc.getElementById('more'));
  assert.ok(more.length > 3 && more.every(([s, name, small]) => !['normal', 'title', 'heading1'].includes(s) && name && /\d$/.test(small)));
});
