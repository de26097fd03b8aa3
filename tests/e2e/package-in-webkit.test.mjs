// Project packages built by the page's package modules inside the real application's engine
// (WebKit's SubtleCrypto, TextEncoder, regular expressions and ZIP code paths), then checked from
// outside by tools/verify_twrite.py; plus the owner and evidence dialogs in the real page.
// The seal uses the host's signing identity when the host offers it, else WebKit's own Ed25519.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, invoke, openApp } from './harness.mjs';
import { craftZip } from '../page/support/zip-craft.mjs';

const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
let app;
before(async () => { app = await openApp(); });
after(async () => { await app?.quit(); });

function verifyOutside(base64, flags = []) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-e2e-pkg-')), 'webkit.twrite');
  fs.writeFileSync(file, Buffer.from(base64, 'base64'));
  const run = spawnSync(PYTHON, [path.join(REPO, 'tools/verify_twrite.py'), 'verify', '--json', ...flags, file], { encoding: 'utf8' });
  return JSON.parse(run.stdout);
}

test('a package built and reopened in WebKit passes the outside verifier', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const browserModule = window.TalvoStudyPackageBrowser;
      let evidence = window.TalvoNativeEvidence;
      let provider = 'host';
      try { await evidence.identity(null); } catch (hostError) {
        // The host's signing identity is not available in this build: sign with WebKit's Ed25519.
        provider = 'webkit';
        const keys = await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify']);
        const spki = new Uint8Array(await crypto.subtle.exportKey('spki', keys.publicKey));
        const b64 = btoa(String.fromCharCode(...spki));
        const pem = '-----BEGIN PUBLIC KEY-----\\n' + b64.match(/.{1,64}/g).join('\\n') + '\\n-----END PUBLIC KEY-----\\n';
        const signerId = (await browserModule.sha256(pem)).slice(0, 24);
        const enc = new TextEncoder();
        evidence = {
          identity: async (wanted) => { if (wanted && wanted !== signerId) throw 'The Talvo Voduz signing identity is unavailable.'; return { signerId, publicSpki: pem }; },
          sign: async (id, payload) => btoa(String.fromCharCode(...new Uint8Array(await crypto.subtle.sign('Ed25519', keys.privateKey, enc.encode(payload))))),
          verify: async (publicKey, signature, payload) => {
            try {
              const sig = Uint8Array.from(atob(signature), (c) => c.charCodeAt(0));
              return await crypto.subtle.verify('Ed25519', keys.publicKey, sig, enc.encode(payload));
            } catch (e) { return false; }
          },
        };
      }
      const packages = browserModule.createPackageBrowser({ evidence });
      const content = window.TalvoStudySchema.normalize('write', {
        title: 'Čaša 😀', metadata: { '10': 'x', '2': 'y', __proto__x: 1 },
        html: '<p data-doc-block-id="block-1">Zdravo, svijete — “quotes” \\u2028 end</p>',
      });
      const first = await packages.build(content, { studentOwnerMode: 'required', studentOwner: { firstName: ' Đurđa ', lastName: 'O\\u2019Neil-Šimić' },
        extraEvidenceEvents: [{ id: 'p1', type: 'text-paste', details: { schemaVersion: 1, words: 2, characters: 14, large: false } }] });
      const second = await packages.build({ ...content, html: content.html + '<p>more</p>' }, { previousBytes: first.buffer, eventType: 'save' });
      const reopened = await packages.inspect(second.buffer);
      return {
        provider,
        status: reopened.verification.status,
        events: reopened.authorship.events.map((e) => e.type),
        owner: reopened.authorship.studentOwner.fullName,
        base64: window.TalvoOfficePlatform ? window.TalvoOfficePlatform.bytesBase64(second.buffer) : btoa(String.fromCharCode(...second.buffer)),
      };
    })().then(done, (error) => done({ error: String(error && error.message || error) }));
  `);
  assert.equal(result.error, undefined, result.error);
  assert.ok(['host', 'webkit'].includes(result.provider));
  assert.equal(result.status, 'verified');
  assert.deepEqual(result.events, ['student-owner-locked', 'text-paste', 'create-and-save', 'content-modified', 'save']);
  assert.equal(result.owner, 'Đurđa O\u2019Neil-Šimić');
  const summary = verifyOutside(result.base64);
  assert.equal(summary.ok, true, summary.failures.join('; '));
  assert.equal(summary.status, 'verified');
  assert.equal(summary.eventCount, 5);
});

test('the owner dialog and the evidence dialog work in the real page', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const answer = window.TalvoStudentOwnerUI.prompt();
      const form = document.querySelector('.talvo-owner-dialog');
      const focused = document.activeElement && document.activeElement.name;
      form.elements.firstName.value = 'Ana';
      form.elements.lastName.value = 'Horvat';
      form.querySelector('.talvo-owner-primary').click();
      const shown = form.querySelector('.talvo-owner-error').textContent;
      form.elements.confirm.checked = true;
      form.querySelector('.talvo-owner-primary').click();
      const names = await answer;
      await window.TalvoStudyEvidenceUI.open();
      const dialog = document.getElementById('talvoStudyEvidenceDialog');
      const lines = [...dialog.querySelectorAll('[data-evidence-body] p')].map((p) => p.textContent);
      const modal = dialog.matches(':modal');
      window.TalvoStudyEvidenceUI.close();
      return { focused, shown, names, lines, modal, open: dialog.open };
    })().then(done, (error) => done({ error: String(error && error.message || error) }));
  `);
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.focused, 'firstName');
  assert.equal(result.shown, 'Enter both names and confirm the declaration.');
  assert.deepEqual(result.names, { firstName: 'Ana', lastName: 'Horvat' });
  assert.equal(result.lines[0], 'File signature: unsigned');
  assert.equal(result.modal, true);
  assert.equal(result.open, false);
});

test('DEFLATE entries are inflated through the host command by the page\'s reader', async (t) => {
  const probe = await invoke(app.driver, 'decompress_package_entry', { encoded: 'AwA=', size: 0 });
  if (!probe.ok) {
    t.skip(`the host does not inflate yet: ${probe.error}`);
    return;
  }
  const text = 'Talvo Voduz '.repeat(2000);
  const zip = craftZip([{ name: 'media/notes.txt', data: text, method: 8 }, { name: 'lying.txt', data: 'abcdef', method: 8, size: 3 }]);
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
      const pkg = window.TalvoPackageCore.open(bytes);
      const inflated = await pkg.text('media/notes.txt');
      let lying;
      try { await pkg.read('lying.txt'); lying = 'read'; } catch (error) { lying = error.message; }
      return { inflated, lying };
    })().then(done, (error) => done({ error: String(error && error.message || error) }));
  `, Buffer.from(zip).toString('base64'));
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.inflated, text);
  assert.equal(result.lying, 'Damaged archive entry size.');
});
