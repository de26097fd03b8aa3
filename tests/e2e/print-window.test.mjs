// Print windows: `main` hands over a job, the print window takes it once, reaches only its
// two commands.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, openApp, waitFor } from './harness.mjs';

let app;
before(async () => { app = await openApp(); });
after(async () => { await app?.quit(); });

async function printWindowHandle(known) {
  return waitFor(app.driver, async () => {
    const handles = await app.driver.getAllWindowHandles();
    return handles.find((h) => !known.includes(h));
  });
}

test('a print window takes its job once and reaches only its own commands', async () => {
  const main = await app.driver.getWindowHandle();
  const payload = {
    html: '<div class="print-stack"><div class="print-page" style="width:148mm;height:210mm"><div class="print-content" style="top:10mm;left:10mm;right:10mm;bottom:10mm"><p>Printed words</p></div></div></div>',
    page: { widthMm: 148, heightMm: 210 }, pages: [], mixedPageSizes: false, locale: 'hr',
  };
  assert.deepEqual(await invoke(app.driver, 'start_print', { payload }), { ok: true, value: null });
  const handle = await printWindowHandle([main]);
  await app.driver.switchTo().window(handle);
  try {
    await waitFor(app.driver, () => app.driver.executeScript('return window.__talvoDocumentPdfReady === true'));
    const page = await app.driver.executeScript(`return {
      text: document.getElementById('root').textContent, lang: document.documentElement.lang,
      button: document.getElementById('printAgain').textContent }`);
    assert.deepEqual(page, { text: 'Printed words', lang: 'hr', button: 'Ispiši' });

    const again = await invoke(app.driver, 'print_payload');
    assert.deepEqual(again, { ok: false, error: 'No print job is available.', type: 'string' });
    for (const [name, args] of [['preferences_read', {}], ['set_project_dirty', { dirty: false, title: 'x' }],
      ['finish_close', {}], ['start_print', { payload }], ['plugin:opener|open_url', { url: 'https://example.org' }]]) {
      const r = await invoke(app.driver, name, args);
      assert.equal(r.ok, false, name);
      assert.equal(r.type, 'string', name);
    }
    const ready = await invoke(app.driver, 'native_pdf_ready');
    assert.deepEqual(ready, { ok: false, error: 'No PDF export is waiting for this window.', type: 'string' });

    const label = await app.driver.executeScript('return window.__TALVO_IPC__.currentWindow.label');
    assert.match(label, /^print-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  } finally {
    await app.driver.switchTo().window(main);
  }
});

test('start_print refuses a payload without its document', async () => {
  for (const payload of [{}, { html: 3 }]) {
    const r = await invoke(app.driver, 'start_print', { payload });
    assert.deepEqual(r, { ok: false, error: 'Missing or oversized print document.', type: 'string' });
  }
});
