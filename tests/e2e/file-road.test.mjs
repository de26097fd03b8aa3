// The file road in the real application: a listed project is opened, saved through its token
// with a backup and recorded as recent; the signing identity lives in the Secret Service of
// the test session and signs and verifies through the channel.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { invoke, openApp } from './harness.mjs';
import { craftZip } from '../page/support/zip-craft.mjs';

const project = (marker) => Buffer.from(craftZip([
  { name: 'manifest.json', data: `{"marker": "${marker}"}\n` },
  { name: 'document.json', data: '{"schema": "talvo.write.document"}\n' },
  { name: 'creation-evidence.json', data: '{"events": []}\n' },
]));

let app;
let home;
let file;
before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-road-'));
  file = path.join(fs.realpathSync(home), 'essay.twrite');
  fs.writeFileSync(file, project('old'));
  const config = path.join(home, '.config', 'com.talvo.voduz');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'recent-documents.json'), JSON.stringify({ paths: [file] }));
  app = await openApp({ home });
});
after(async () => {
  await app?.quit();
  // The web process may still be writing its caches for a moment after the window closed.
  if (home) fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('a listed project opens, saves through its token with a backup, and is recorded', async () => {
  const opened = await invoke(app.driver, 'open_recent_project', { path: file });
  assert.equal(opened.ok, true, opened.error);
  assert.equal(opened.value.path, file);
  assert.equal(Buffer.from(opened.value.packageBase64, 'base64').equals(project('old')), true);
  assert.match(opened.value.token, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

  const saved = await invoke(app.driver, 'write_project',
    { token: opened.value.token, bytesBase64: project('new').toString('base64') });
  assert.deepEqual(saved, { ok: true, value: null });
  assert.equal(fs.readFileSync(file).equals(project('new')), true);
  assert.equal(fs.readFileSync(file + '.bak').equals(project('old')), true);

  fs.writeFileSync(file, project('edited elsewhere'));
  const refused = await invoke(app.driver, 'write_project',
    { token: opened.value.token, bytesBase64: project('newer').toString('base64') });
  assert.deepEqual(refused, { ok: false, error: 'The file changed on disk. Reopen it or choose a new name.', type: 'string' });

  assert.deepEqual(await invoke(app.driver, 'record_recent_project', { token: opened.value.token }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.driver, 'list_recent_projects'), { ok: true, value: [file] });
  const unlisted = await invoke(app.driver, 'open_recent_project', { path: path.join(home, 'other.twrite') });
  assert.equal(unlisted.error, 'Choose a project from the recent files list.');
});

test('the signing identity is created once, kept in the Secret Service, signs and verifies', async () => {
  const first = await invoke(app.driver, 'evidence_identity', {});
  assert.equal(first.ok, true, first.error);
  const again = await invoke(app.driver, 'evidence_identity', { signerId: first.value.signerId });
  assert.deepEqual(again, first);
  const stored = JSON.parse(fs.readFileSync(path.join(home, '.config', 'com.talvo.voduz', 'creation-evidence-identity.json'), 'utf8'));
  assert.deepEqual(Object.keys(stored), ['publicKey', 'signerId']);

  const secret = execFileSync('secret-tool', ['lookup', 'service', 'com.talvo.voduz', 'account', first.value.signerId]).toString();
  assert.match(secret, /^-----BEGIN PRIVATE KEY-----\n/);

  const payload = '{"events":[],"owner":"Ana"}';
  const signature = await invoke(app.driver, 'evidence_sign', { signerId: first.value.signerId, payload });
  assert.equal(signature.ok, true, signature.error);
  assert.equal(signature.value.length, 88);
  const check = (p) => invoke(app.driver, 'evidence_verify', { publicKey: first.value.publicSpki, signature: signature.value, payload: p });
  assert.deepEqual(await check(payload), { ok: true, value: true });
  assert.deepEqual(await check(payload + ' '), { ok: true, value: false });
});

test('an open that asks for a URL: its page reads the exact bytes once, and nothing else there', async () => {
  fs.writeFileSync(file, project('by url'));
  const opened = await invoke(app.driver, 'open_recent_project', { path: file, packageUrl: true });
  assert.equal(opened.ok, true, opened.error);
  assert.equal(opened.value.packageBase64, undefined);
  assert.match(opened.value.packageUrl, /^talvo:\/\/app\/opened-project\/[0-9a-f]{32}$/);
  const read = (url) => app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    fetch(arguments[0], { cache: 'no-store' }).then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error('status ' + r.status))))
      .then((b) => done({ ok: true, bytes: Array.from(new Uint8Array(b)) }), (e) => done({ ok: false, error: String(e) }));`, url);
  const first = await read(opened.value.packageUrl);
  assert.equal(first.ok, true, first.error);
  assert.equal(Buffer.from(first.bytes).equals(project('by url')), true);
  for (const url of [opened.value.packageUrl, `talvo://app/opened-project/${'0'.repeat(32)}`, `talvo://app/opened-project/${opened.value.token}`]) {
    assert.equal((await read(url)).ok, false, url);
  }
});
