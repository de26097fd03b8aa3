// Formulas: the dialog inserts a formula with a stubbed renderer, edits one in place keeping its id, keeps
// the dialog open on an error; one real KaTeX run renders MathML, refuses \href and a macro bomb, and
// never lets markup other than allow-listed MathML through.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { loadPage, ROOT } from './support/page-env.mjs';

const PAGE = `<!doctype html><html lang="en"><body><div id="formulaDialog" class="modal hidden">
  <textarea id="formulaLatexInput"></textarea><input id="formulaDisplayMode" type="checkbox" checked>
  <div id="formulaPreview"></div><div id="formulaError"></div><button id="formulaInsertButton">Insert</button></div>
  <div id="page" contenteditable="true"><p>ab</p></div></body></html>`;

function setup(render, prepare) {
  const win = loadPage(['document-formula-controller.js'], { html: PAGE });
  const doc = win.document;
  const log = { toasts: [], changes: [], inserted: [] };
  const ctl = win.TalvoDocumentFormulaController.create({
    document: doc, tr: (k, f) => f, toast: (t) => log.toasts.push(t), newId: (p) => p + '-1',
    showDialog: (id) => doc.getElementById(id).classList.remove('hidden'), hideDialog: (id) => doc.getElementById(id).classList.add('hidden'),
    restore: () => true,
    insertHtml: (html) => { log.inserted.push(html); doc.querySelector('#page p').insertAdjacentHTML('beforeend', html); return true; },
    changed: (label) => log.changes.push(label), render, prepare
  });
  return { win, doc, ctl, log, open: () => !doc.getElementById('formulaDialog').classList.contains('hidden') };
}
const stub = (latex, display) => (latex.includes('bad') ? { mathml: '', error: 'Undefined control sequence' } : { mathml: `<math display="${display ? 'block' : 'inline'}"><mi>${latex}</mi></math>`, error: '' });

test('a new formula is inserted after the caret with its source, style and a non-breaking space', () => {
  const { doc, ctl, log, open } = setup(stub);
  ctl.open(null);
  assert.equal(open(), true);
  doc.getElementById('formulaLatexInput').value = '  x  ';
  doc.getElementById('formulaDisplayMode').checked = false;
  ctl.preview();
  assert.equal(doc.getElementById('formulaPreview').innerHTML, '<math display="inline"><mi>x</mi></math>');
  assert.equal(ctl.apply(), true);
  assert.equal(open(), false);
  assert.equal(log.inserted[0], '<span class="doc-formula" data-doc-object-id="formula-1" data-latex="x" data-formula-display="0" contenteditable="false" title="Edit formula"><math display="inline"><mi>x</mi></math></span>\u00a0');
  assert.deepEqual(log.changes, ['Formula inserted']);
});

test('errors keep the dialog open; an edited formula keeps its id', () => {
  const { doc, ctl, log, open } = setup(stub);
  ctl.open(null);
  assert.equal(ctl.apply(), false);
  assert.deepEqual(log.toasts, ['Enter a formula.']);
  doc.getElementById('formulaLatexInput').value = 'bad';
  ctl.preview();
  assert.equal(doc.getElementById('formulaError').textContent, 'Undefined control sequence');
  assert.equal(doc.getElementById('formulaPreview').textContent, 'bad');
  assert.equal(ctl.apply(), false);
  assert.equal(open(), true);
  assert.equal(log.toasts[1], 'Undefined control sequence');

  doc.querySelector('#page p').insertAdjacentHTML('beforeend', '<span class="doc-formula" data-doc-object-id="formula-keep" data-latex="a" data-formula-display="1"><math></math></span>');
  const f = doc.querySelector('.doc-formula');
  ctl.open(f);
  assert.equal(ctl.target, f);
  assert.equal(doc.getElementById('formulaLatexInput').value, 'a');
  doc.getElementById('formulaLatexInput').value = 'b';
  assert.equal(ctl.apply(), true);
  assert.equal(f.getAttribute('data-doc-object-id'), 'formula-keep');
  assert.equal(f.getAttribute('data-latex'), 'b');
  assert.equal(f.innerHTML, '<math display="block"><mi>b</mi></math>');
  assert.equal(doc.querySelectorAll('.doc-formula').length, 1);
});

// The renderer loads when the dialog first asks for it: the preview shows the source meanwhile and an
// Insert pressed before it is there waits for it; a renderer that never arrives is reported.
test('a renderer loaded on first use: preview after it arrives, Insert waits for it, a failed load says so', async () => {
  let loaded = false;
  let arrive;
  const asked = [];
  const { doc, ctl, log, open } = setup((latex, display, labels) => (loaded ? stub(latex, display) : { mathml: '', error: labels.unavailable }),
    () => { asked.push(1); return new Promise((resolve) => { arrive = resolve; }); });
  ctl.open(null);
  doc.getElementById('formulaLatexInput').value = 'y';
  ctl.preview();
  assert.equal(doc.getElementById('formulaPreview').textContent, 'y');
  const applied = ctl.apply();
  assert.equal(open(), true);
  loaded = true;
  arrive();
  assert.equal(await applied, true);
  assert.equal(open(), false);
  assert.match(log.inserted[0], /data-latex="y".*<mi>y<\/mi>/);
  ctl.open(null);
  assert.equal(ctl.apply(), false, 'once loaded, Insert answers at once');
  assert.equal(asked.length, 1);

  const failed = setup((latex, display, labels) => ({ mathml: '', error: labels.unavailable }), () => Promise.reject(new Error('offline')));
  failed.ctl.open(null);
  failed.doc.getElementById('formulaLatexInput').value = 'z';
  assert.equal(await failed.ctl.apply(), false);
  assert.deepEqual(failed.log.toasts, ['Formula renderer unavailable']);
  assert.equal(failed.open(), true);
});

test('without a renderer the dialog says so', () => {
  const { doc, ctl } = setup(undefined);
  ctl.open(null);
  doc.getElementById('formulaLatexInput').value = 'x';
  assert.equal(ctl.preview().error, 'Formula renderer unavailable');
});

test('one real KaTeX run: MathML out, \\href and a macro bomb refused', () => {
  const win = loadPage([path.join(ROOT, 'node_modules/katex/dist/katex.min.js'), 'document-ui-controller.js']);
  const ui = win.TalvoDocumentUiController.create({ document: win.document });
  const labels = { invalid: 'Invalid LaTeX formula', unavailable: 'Formula renderer unavailable' };
  const ok = ui.formulaRenderResult('\\frac{a}{b}', true, labels);
  assert.equal(ok.error, '');
  assert.match(ok.mathml, /^<math[^>]*><semantics><mrow><mfrac><mi>a<\/mi><mi>b<\/mi><\/mfrac><\/mrow>/);
  assert.equal(ui.formulaRenderResult('\\href{javascript:alert(1)}{x}', true, labels).mathml, '');
  const bomb = '\\def\\a{\\a\\a}\\a';
  assert.equal(ui.formulaRenderResult(bomb, true, labels).mathml, '');
  const expand = ui.formulaRenderResult('\\newcommand\\b{\\b\\b}\\b', true, labels);
  assert.equal(expand.mathml, '');
  assert.ok(expand.error);
  // KaTeX's own HTML output never reaches the page: only the MathML.
  assert.doesNotMatch(ok.mathml, /class="katex/);
});
