// The print payload: every page cloned self-contained (chrome removed, heading numbers written out,
// areas placed in millimetres), page sizes per section with the mixed-size flag, all pages hydrated
// while it is built; and the print command's answers and toasts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const plain = (v) => JSON.parse(JSON.stringify(v));

const PAGE = (section, body, extra = '') => `<section class="doc-page" data-section-id="${section}" style="--footnote-reserve: 24px">
  <div class="page-header">Head</div>
  <div class="page-content" contenteditable="true">${body}</div>
  <div class="page-footnotes" style="transform: scale(1); max-height: 20mm">note</div>
  <div class="page-footer">Foot</div>${extra}</section>`;

function setup({ sections, pages, api }) {
  const w = loadPage(['dtp-text-flow.js', 'document-pagination.js', 'document-import-export-controller.js'],
    { html: `<!doctype html><html lang="hr"><body><div id="stack">${pages.join('')}</div></body></html>` });
  const d = w.document;
  const stack = d.getElementById('stack');
  const model = { title: 'T', page: sections[0].page, sections, html: '' };
  const log = [];
  const toasts = [];
  const io = w.TalvoDocumentImportExportController.createImportExportController({
    $: (s) => d.querySelector(s), $$: (s) => [...d.querySelectorAll(s)], stack, tr: (k, f) => f,
    getModel: () => model, setModel() {}, serializeHtml: () => stack.innerHTML,
    normalizePageSpec: w.TalvoDocumentPagination.normalizePageSpec,
    finishInlineHeaderFooter: () => log.push('finish header'),
    ensureSectionsModel: () => log.push('sections'),
    applyHeadingNumbering: () => log.push('numbering'),
    pageRuntime: () => ({ withHydratedPages: (fn) => { log.push('hydrate'); const r = fn(); log.push('restore'); return r; } }),
    showToast: (t) => toasts.push(t),
    api,
  });
  return { w, d, io, log, toasts };
}

const A4 = { size: 'A4', orientation: 'portrait', margins: { top: 20, right: 15, bottom: 25, left: 30 }, columns: 2, columnGapMm: 0 };

test('each page becomes a self-contained print page placed in millimetres', () => {
  const { w, io, log } = setup({
    sections: [{ id: 's1', page: A4 }, { id: 's2', page: { ...A4, orientation: 'landscape' } }],
    pages: [
      PAGE('s1', '<h2 data-heading-number="2.1">Intro</h2><p class="doc-object-selected">x<button>b</button><input></p><div class="talvo-object-quick-toolbar">t</div>',
        '<span class="page-number-field top-right">1</span>'),
      PAGE('s2', '<p>two</p>', '<span class="page-number-field">2</span>'),
    ],
  });
  const payload = io.buildDocumentPdfPayload();
  assert.deepEqual(log, ['finish header', 'hydrate', 'sections', 'numbering', 'restore']);
  assert.deepEqual(plain(payload.page), { widthMm: 210, heightMm: 297 });
  assert.equal(payload.mixedPageSizes, true, 'the landscape section differs');
  assert.deepEqual(plain(payload.pages.map((p) => [p.widthMm, p.heightMm, p.sectionId, p.pageIndex])), [[210, 297, 's1', 0], [297, 210, 's2', 1]]);
  assert.equal(payload.html, `<div class="print-stack">${payload.pages.map((p) => p.html).join('')}</div>`);

  const holder = w.document.createElement('div');
  holder.innerHTML = payload.pages[0].html;
  const page = holder.firstElementChild;
  assert.equal(page.className, 'print-page');
  assert.equal(page.style.width, '210mm');
  assert.equal(page.style.height, '297mm');
  assert.equal(page.getAttribute('data-section-id'), 's1');
  assert.equal(page.querySelector('h2').textContent, '2.1 Intro');
  assert.equal(page.querySelector('.print-heading-number').textContent, '2.1 ');
  assert.equal(page.querySelector('[data-heading-number]'), null);
  assert.equal(page.querySelector('button, input, .talvo-object-quick-toolbar, [contenteditable], .doc-object-selected'), null);

  const content = page.querySelector('.print-content');
  assert.equal(content.style.top, '20mm');
  assert.equal(content.style.left, '30mm');
  assert.equal(content.style.right, '15mm');
  // jsdom folds the calc; a browser keeps it as written.
  assert.match(content.style.bottom, /^calc\((25mm \+ 24px|118\.488px)\)$/);
  assert.equal(content.style.columnCount, '2');
  assert.equal(content.style.columnGap, '0mm', 'a zero gap prints as 0, as the screen shows it');
  const header = page.querySelector('.print-header');
  assert.deepEqual([header.style.left, header.style.right, header.style.top], ['30mm', '15mm', '10mm']);
  const footer = page.querySelector('.print-footer');
  assert.equal(footer.style.bottom, '9mm');
  const number = page.querySelector('.print-number');
  assert.deepEqual([number.style.top, number.style.right, number.style.textAlign], ['10mm', '15mm', 'right']);
  const notes = page.querySelector('.page-footnotes');
  assert.deepEqual([notes.style.bottom, notes.style.transform, notes.style.maxHeight, notes.style.overflow], ['25mm', '', '', 'visible']);

  holder.innerHTML = payload.pages[1].html;
  const second = holder.querySelector('.print-number');
  assert.deepEqual([second.style.bottom, second.style.left, second.style.right, second.style.textAlign], ['9mm', '40%', '40%', 'center']);
});

test('tracked changes print as the review display shows them: hidden ones are left out, others kept', () => {
  const ch = (tag, id, text) => `<${tag} data-doc-change-id="${id}" data-doc-change-type="${tag === 'ins' ? 'insert' : 'delete'}">${text}</${tag}>`;
  const body = `<p>Keep ${ch('ins', 'c1', 'added ')}${ch('del', 'c2', 'removed ')}end</p>`;
  const { w, io } = setup({ sections: [{ id: 's1', page: A4 }], pages: [PAGE('s1', body)] });
  const style = w.document.createElement('style');
  style.textContent = '[data-review-display="final"] del[data-doc-change-id] { display: none; } [data-review-display="original"] ins[data-doc-change-id] { display: none; }';
  w.document.head.appendChild(style);
  const stack = w.document.getElementById('stack');
  const printed = () => {
    const holder = w.document.createElement('div');
    holder.innerHTML = io.buildDocumentPdfPayload().pages[0].html;
    return holder.querySelector('.print-content p').textContent;
  };
  assert.equal(printed(), 'Keep added removed end');
  stack.setAttribute('data-review-display', 'final');
  assert.equal(printed(), 'Keep added end');
  stack.setAttribute('data-review-display', 'original');
  assert.equal(printed(), 'Keep removed end');
});

test('the print command answers the host result and shows failures as a toast', async () => {
  const sent = [];
  const ok = setup({ sections: [{ id: 's1', page: A4 }], pages: [PAGE('s1', '<p>x</p>')],
    api: { printDocument: (payload) => { sent.push(payload); return Promise.resolve({ success: true, canceled: false, systemDialog: true }); } } });
  assert.deepEqual(plain(await ok.io.printDocumentContent()), { success: true, canceled: false, systemDialog: true });
  assert.equal(sent[0].pages.length, 1);
  assert.equal(sent[0].mixedPageSizes, false);
  assert.deepEqual(ok.toasts, []);

  for (const [api, message] of [
    [{ printDocument: () => Promise.reject('Open Print from the editor.') }, 'Open Print from the editor.'],
    [{ printDocument: () => Promise.resolve({ success: false, canceled: false, failureReason: 'No printer.' }) }, 'No printer.'],
  ]) {
    const s = setup({ sections: [{ id: 's1', page: A4 }], pages: [PAGE('s1', '<p>x</p>')], api });
    const result = await s.io.printDocumentContent();
    assert.equal(result.success, false);
    assert.deepEqual(s.toasts, [message]);
  }
});
