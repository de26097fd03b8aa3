// Tables in the real application: a project holding a long table, opened with Ctrl+O and the open panel,
// splits across the editor's pages, repeats its header row and serialises back whole.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { openProject, writeProject } from './support/project-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { if (k) await stopApp(k.app); });

test('a 150-row table opened from a project splits over the editor pages with its header repeated', async () => {
  const rows = ['<tr data-doc-row-id="head"><td data-doc-cell-id="head-a">Name</td><td data-doc-cell-id="head-b">Value</td></tr>'];
  for (let i = 1; i <= 150; i++) {
    rows.push(`<tr data-doc-row-id="r${i}"><td data-doc-cell-id="r${i}-a">item ${i}</td><td data-doc-cell-id="r${i}-b">${i * 3}</td></tr>`);
  }
  const body = '<p data-doc-block-id="intro">Measurements</p>' +
    `<table data-doc-object-id="table-t" data-doc-block-id="block-t" data-repeat-header="1"><tbody>${rows.join('')}</tbody></table>` +
    '<p data-doc-block-id="outro">After the table</p>';
  const file = writeProject(path.join(k.app.home, 'Measurements.twrite'), { html: body });
  await openProject(k.driver, k.app.home, file, 'After the table');
  const result = await k.js(`
    const pages = Array.from(document.querySelectorAll('.doc-page'));
    const fragments = pages.map((p) => Array.from(p.querySelectorAll('.page-content table[data-doc-object-id="table-t"]'))).flat();
    return {
      pages: pages.length,
      fragments: fragments.length,
      firstRows: fragments.map((t) => t.querySelector('tr') && t.querySelector('tr').getAttribute('data-doc-row-id')),
      bodyRows: fragments.flatMap((t) => Array.from(t.querySelectorAll('tr'))
        .filter((r, i) => !(i === 0 && t !== fragments[0] && r.getAttribute('data-doc-row-id') === 'head'))
        .map((r) => r.getAttribute('data-doc-row-id'))),
    };`);
  assert.ok(result.pages >= 3, `only ${result.pages} pages`);
  assert.ok(result.fragments >= 3, `only ${result.fragments} fragments`);
  assert.deepEqual(await k.overflowing(), []);
  assert.ok(result.firstRows.every((id) => id === 'head'), JSON.stringify(result.firstRows));
  assert.deepEqual(result.bodyRows, ['head', ...Array.from({ length: 150 }, (_, i) => `r${i + 1}`)]);

  const saved = await k.committed();
  assert.equal((saved.match(/<table\b/g) || []).length, 1, 'one table in the saved body');
  assert.equal((saved.match(/<tr\b/g) || []).length, 151, 'every row once, no repeated header');
  assert.deepEqual(await k.errors(), []);
});
