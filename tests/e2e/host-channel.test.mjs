// The real application: the page comes from the asset scheme under its content security
// policy, commands round-trip through the channel, and windows reach only their allow-list.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { invoke, openApp, waitFor } from './harness.mjs';

let app;
before(async () => { app = await openApp(); });
after(async () => { await app?.quit(); });

test('the editor page loads from the asset scheme in a secure context', async () => {
  // The editor names the untitled document once it has started; the page's own title comes first.
  await waitFor(app.driver, () => app.driver.executeScript('return document.title === "Untitled document — Talvo Voduz"'), { timeout: 20000 });
  const info = await app.driver.executeScript(`return {
    url: location.href, secure: window.isSecureContext, subtle: !!(crypto && crypto.subtle),
    uuid: typeof crypto.randomUUID, title: document.title, width: window.outerWidth, height: window.outerHeight }`);
  assert.equal(info.url, 'talvo://app/editor/index-study.html');
  assert.equal(info.secure, true);
  assert.equal(info.subtle, true);
  assert.equal(info.uuid, 'function');
  assert.equal(info.title, 'Untitled document — Talvo Voduz');
});

test('an inline script does not run, a script file of the table does', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    let violated = false;
    document.addEventListener('securitypolicyviolation', () => { violated = true; });
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    const style = document.createElement('style');
    style.textContent = '#writeApp { outline: 3px solid rgb(1, 2, 3); }';
    document.head.appendChild(style);
    setTimeout(() => done({ ran: window.__inlineRan === true, violated,
      styled: getComputedStyle(document.getElementById('writeApp')).outlineColor }), 200);
  `);
  assert.equal(result.ran, false);
  assert.equal(result.violated, true);
  assert.equal(result.styled, 'rgb(1, 2, 3)', 'injected style elements stay allowed');
});

test('assets are fetched with their MIME types and unknown keys fail', async () => {
  const r = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const page = await fetch('/editor/export-document-pdf.html');
      const js = await fetch('/editor/assets/js/write-platform-config.js');
      let missing;
      try { const m = await fetch('/editor/no-such-file.js'); missing = m.ok ? 'ok' : 'status ' + m.status; }
      catch (e) { missing = 'error'; }
      return { page: page.headers.get('content-type'), csp: page.headers.get('content-security-policy'),
               js: js.headers.get('content-type'), missing };
    })().then(done, (e) => done({ error: String(e) }));
  `);
  assert.equal(r.page, 'text/html');
  assert.match(r.csp, /^default-src 'self'; connect-src /);
  assert.match(r.csp, /script-src 'self' 'sha256-/);
  assert.equal(r.js, 'text/javascript');
  assert.notEqual(r.missing, 'ok');
});

test('commands round-trip: replies as JSON, rejections as plain strings', async () => {
  const settings = { ui: { language: 'hr', appearance: 'dark' } };
  assert.deepEqual(await invoke(app.driver, 'preferences_write', { settings }), { ok: true, value: null });
  assert.deepEqual(await invoke(app.driver, 'preferences_read'), { ok: true, value: settings });
  const file = path.join(app.home, '.config/com.talvo.voduz/settings.json');
  assert.equal(fs.readFileSync(file, 'utf8'), '{\n  "ui": {\n    "appearance": "dark",\n    "language": "hr"\n  }\n}');

  const wrong = await invoke(app.driver, 'preferences_write', { settings: [1] });
  assert.deepEqual(wrong, { ok: false, error: 'Expected a JSON object for settings.', type: 'string' });
  const unknown = await invoke(app.driver, 'Preferences_read');
  assert.equal(unknown.ok, false);
  assert.equal(unknown.type, 'string');
  assert.match(unknown.error, /not found/);
  const mistyped = await invoke(app.driver, 'set_project_dirty', { dirty: 'true', title: 'x' });
  assert.equal(mistyped.ok, false);
  assert.match(mistyped.error, /dirty/);
});

test('task commands answer asynchronously and each reply reaches its own call', async () => {
  const replies = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const ipc = window.__TALVO_IPC__;
    Promise.allSettled([
      ipc.invoke('export_pdf_part', { payload: { html: '<p>x</p>', page: { widthMm: 210, heightMm: 297 } } }),
      ipc.invoke('preferences_read', {}),
      ipc.invoke('export_pdf_part', {}),
    ]).then((r) => done(r.map((x) => x.status === 'fulfilled' ? { ok: true } : { ok: false, reason: x.reason })));
  `);
  assert.deepEqual(replies[0], { ok: false, reason: 'Native PDF export is available on Linux and Windows.' });
  assert.deepEqual(replies[1], { ok: true });
  assert.equal(replies[2].ok, false);
  assert.match(replies[2].reason, /payload/);
});

test('the URL opener refuses anything but mailto, tel, http and https', async () => {
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'talvo://app/editor/index-study.html']) {
    const r = await invoke(app.driver, 'plugin:opener|open_url', { url });
    assert.equal(r.ok, false, url);
  }
  const refused = await invoke(app.driver, 'plugin:dialog|open', {});
  assert.equal(refused.ok, false);
});

test('navigation away from the application origin is refused', async () => {
  await app.driver.executeScript('location.href = "file:///etc/hostname";');
  await new Promise((r) => setTimeout(r, 300));
  await waitFor(app.driver, async () => (await app.driver.executeScript('return location.href')) === 'talvo://app/editor/index-study.html');
});
