// The system panels in the real application, answered by the test build's panel script:
// a save target gets its format's extension and a token, a cancelled panel answers null.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { answerPanels, invoke, openApp, panelLog } from './harness.mjs';

let app;
before(async () => { app = await openApp(); });
after(async () => { await app?.quit(); });

test('pick_save fixes the extension and grants a token; cancelled panels answer null', async () => {
  const chosen = path.join(app.home, 'Essay');
  answerPanels(app.home, [chosen, null, null]);
  const saved = await invoke(app.driver, 'pick_save', { kind: 'twrite', title: 'Essay' });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.equal(saved.value.format, 'twrite');
  assert.equal(saved.value.path, `${chosen}.twrite`);
  assert.match(saved.value.token, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  assert.deepEqual(await invoke(app.driver, 'pick_save', { kind: 'odt', title: 'Essay' }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.driver, 'pick_project'), { ok: true, value: null });

  const log = panelLog(app.home);
  assert.deepEqual(log.map((e) => [e.action, e.filter, e.extensions.join(',')]), [
    ['save', 'Talvo Voduz Project', 'twrite'],
    ['save', 'OpenDocument Text', 'odt'],
    ['open', 'Talvo Voduz Project', 'twrite'],
  ]);
  assert.match(log[0].suggested, /^Essay/);
});
