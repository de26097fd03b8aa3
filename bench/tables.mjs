// Prints table layout figures in WebKit (MiniBrowser on the table test page): relayout and serialisation
// of one long A4 table of 200, 1000 and 3000 rows with a repeated header, and of a table whose single row
// holds several pages of text. Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const RUNS = 3;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (id, cells) => `<tr data-doc-row-id="${id}">${cells.map((c, i) => `<td data-doc-cell-id="${id}-c${i}">${c}</td>`).join('')}</tr>`;

function longTable(rows) {
  const out = [row('head', ['Sample', 'Depth', 'Note'])];
  for (let i = 1; i <= rows; i++) out.push(row(`r${i}`, [`sample ${i}`, `${(i * 0.25).toFixed(2)} m`, i % 7 ? 'clay' : 'roots and water']));
  return `<table data-doc-object-id="table-b" data-doc-block-id="block-b" data-repeat-header="1"><tbody>${out.join('')}</tbody></table>`;
}

function tallRow(words) {
  const text = Array.from({ length: words }, (_, i) => ['river', 'bank', 'erosion', 'survey'][i % 4] + i).join(' ');
  return `<table data-doc-object-id="table-r" data-doc-block-id="block-r"><tbody>${row('tall', [text, 'side'])}</tbody></table>`;
}

const server = await startStaticServer();
const page = await openPage(`${server.origin}/tests/e2e/pages/table.html`);
const js = (body, ...args) => page.driver.executeScript(body, ...args);
try {
  await waitFor(page.driver, () => js('return !!window.engineTest'));
  await js('window.engineTest.setSections([{ id: "section-1", page: { size: "A4" } }])');
  const cases = [['200 rows', longTable(200)], ['1000 rows', longTable(1000)], ['3000 rows', longTable(3000)], ['one row of 6000 words', tallRow(6000)]];
  for (const [name, html] of cases) {
    const layouts = [];
    const serials = [];
    let pages = 0;
    for (let i = 0; i < RUNS; i++) {
      const r = await js(`const n = window.engineTest.normalize(arguments[0]);
        const t0 = performance.now(); window.engineTest.layout(n); const t1 = performance.now();
        window.engineTest.serialize(); const t2 = performance.now();
        return { layout: t1 - t0, serialize: t2 - t1, pages: document.querySelectorAll('.doc-page').length };`, html);
      layouts.push(r.layout);
      serials.push(r.serialize);
      pages = r.pages;
    }
    console.log(`${name}: ${pages} pages, relayout ${median(layouts).toFixed(0)} ms, serialise ${median(serials).toFixed(0)} ms (median of ${RUNS})`);
  }
} finally {
  await page.quit();
  await server.close();
}
