// Prints how long File > Export's producers take on a thesis of about 300 A4 pages (headings,
// paragraphs with bold and italic runs, lists, tables with merged cells, footnotes), per format,
// run on the page scripts in jsdom. Figures only: nothing here passes or fails.
import { loadPage } from '../tests/page/support/page-env.mjs';

const RUNS = Number(process.env.BENCH_RUNS) || 3;
const CHAPTERS = Number(process.env.BENCH_CHAPTERS) || 30;
const LEXICON = 'field notes record how the river bank changed after each flood season with clay sand and roots'.split(' ');
const sentence = (n, len) => Array.from({ length: len }, (_, i) => LEXICON[(n * 5 + i * 7) % LEXICON.length]).join(' ');

// About ten pages a chapter: a heading, thirty paragraphs, a list, a table and a note.
function thesis() {
  const html = [];
  const footnotes = [];
  for (let c = 0; c < CHAPTERS; c += 1) {
    html.push(`<h1>Chapter ${c + 1} ${sentence(c, 3)}</h1>`);
    for (let p = 0; p < 30; p += 1) {
      const id = `n${c}-${p}`;
      const ref = p % 10 === 0 ? `<sup class="doc-note-ref" data-note-id="${id}">${footnotes.length + 1}</sup>` : '';
      if (ref) footnotes.push({ id, html: `<p>${sentence(p, 12)}</p>` });
      html.push(`<p style="text-align:justify">${sentence(c + p, 40)} <b>${sentence(p, 3)}</b> ${sentence(p + 1, 30)} <i>${sentence(c, 2)}</i>${ref}.</p>`);
    }
    html.push(`<ol><li>${sentence(c, 9)}</li><li>${sentence(c + 1, 9)}</li><li>${sentence(c + 2, 9)}</li></ol>`);
    html.push(`<table><tr><td colspan="2">${sentence(c, 4)}</td><td rowspan="2">${c}</td></tr><tr><td>a</td><td>b</td></tr></table>`);
  }
  return { title: 'Thesis', html: html.join(''), notes: { footnotes, endnotes: [] }, metadata: { author: 'Ana' } };
}

const win = loadPage(['talvo-office/talvo-platform.js', 'talvo-office/talvo-package-core.js', 'document-pagination.js',
  'document-style-runtime.js', 'document-text-export.js', 'document-odt-export.js']);
const P = win.TalvoDocumentPagination;
const model = thesis();
const payload = { html: `<div class="print-stack"><div class="print-page"><div class="print-content">${model.html}</div></div></div>` };
const labels = { footnotes: 'Footnotes', endnotes: 'Endnotes' };
const producers = {
  odt: () => win.TalvoDocumentOdtExport.build(model, { normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec }),
  rtf: () => win.TalvoDocumentTextExport.rtf(model, labels),
  html: () => win.TalvoDocumentTextExport.html(payload, model.title),
  txt: () => win.TalvoDocumentTextExport.txt(model, labels),
};
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

console.log(`body ${(model.html.length / 1024).toFixed(0)} KiB, ${CHAPTERS} chapters (about ${CHAPTERS * 10} pages)`);
console.log('format  median ms  output KiB');
for (const [name, make] of Object.entries(producers)) {
  const times = [];
  let size = 0;
  for (let run = 0; run <= RUNS; run += 1) {
    const start = performance.now();
    const out = make();
    const ms = performance.now() - start;
    size = out.length;
    if (run > 0) times.push(ms);
  }
  console.log(`${name.padEnd(6)}  ${median(times).toFixed(0).padStart(9)}  ${(size / 1024).toFixed(0).padStart(10)}`);
}
