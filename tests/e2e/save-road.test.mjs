// The save, open and recovery road in the real application: the page's controllers, the native
// bridge and the host's file road, grants, .bak copies and Secret Service signing identity. The
// editor engine is stood in for by a plain element, and the save panel is never needed: the
// first version is sealed in the page with the host's identity and listed as a recent project.
// Every package the application writes is checked from outside by tools/verify_twrite.py.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO, invoke, openApp, waitFor } from './harness.mjs';

const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// Builds the controllers of the save and recovery road around a stand-in editor in the page.
const SETUP = `
  const stack = document.createElement('div');
  stack.id = 'roadStack';
  document.body.appendChild(stack);
  const road = { model: null, dirty: false, revision: 0, toasts: [], stack };
  const markDirty = (value) => {
    road.dirty = !!value;
    if (value) road.revision += 1;
    if (road.recovery) road.recovery.onDirtyChanged(road.dirty);
  };
  road.markDirty = markDirty;
  road.io = TalvoDocumentImportExportController.createImportExportController({
    $: (s) => document.querySelector(s), $$: (s) => [...document.querySelectorAll(s)], stack,
    tr: (key, fallback) => fallback,
    getModel: () => road.model, setModel: (m) => { road.model = m; },
    getEditRevision: () => road.revision,
    serializeHtml: () => stack.innerHTML,
    markDirty,
    distributeBlocks: (nodes) => { stack.replaceChildren(...nodes); return true; },
    showToast: (text) => road.toasts.push(text),
    clearRecovery: () => road.recovery.clear(),
  });
  road.recovery = TalvoDocumentRecoveryController.createRecoveryController({
    getModel: () => road.model, isDirty: () => road.dirty,
    save: (as) => road.io.save(as), open: () => road.io.open(), newDocument() {},
    loadModel: (data, options) => road.io.loadModel(data, options),
    prepareSnapshot: () => road.io.persistenceBarrier(),
    markDirty, showToast: (text) => road.toasts.push(text),
    checkProjectSigner: road.io.checkProjectSigner,
  });
  road.type = (html) => { stack.innerHTML = html; markDirty(true); };
  window.__road = road;
`;

async function inPage(driver, body, ...args) {
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async (...args) => { ${body} })(...args).then(done, (error) => done({ failed: String(error && error.message || error) }));
  `, ...args);
  if (result && result.failed) throw new Error(result.failed);
  return result;
}

function verifyOutside(file) {
  const run = spawnSync(PYTHON, [path.join(REPO, 'tools/verify_twrite.py'), 'verify', '--json', file], { encoding: 'utf8' });
  return JSON.parse(run.stdout);
}

let app;
let home;
let file;
before(async () => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-save-road-'));
  file = path.join(fs.realpathSync(home), 'essay.twrite');
  fs.writeFileSync(file, 'placeholder');
  const config = path.join(home, '.config', 'com.talvo.voduz');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, 'recent-documents.json'), JSON.stringify({ paths: [file] }));
  app = await openApp({ home });
});
after(async () => {
  await app?.quit();
  if (home) fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('open, edit, save with evidence, .bak, then recover after a crash and continue the chain', async (t) => {
  const probe = await invoke(app.driver, 'evidence_identity', {});
  if (!probe.ok) {
    t.skip(`the host has no signing identity yet: ${probe.error}`);
    return;
  }
  // The first version, sealed with this computer's identity as a first save would seal it.
  const first = await inPage(app.driver, `
    const content = TalvoStudySchema.normalize('write', { title: 'Essay', metadata: {}, html: '<p data-doc-block-id="block-1">First version</p>' });
    const built = await TalvoStudyPackageBrowser.build(content, { studentOwnerMode: 'required', studentOwner: { firstName: 'Ana', lastName: 'Horvat' }, title: 'Essay' });
    return TalvoOfficePlatform.bytesBase64(built.buffer);
  `);
  fs.writeFileSync(file, Buffer.from(first, 'base64'));
  assert.equal(verifyOutside(file).ok, true);

  const opened = await inPage(app.driver, `${SETUP}
    const result = await __road.recovery.openProjectPath(arguments[0]);
    return { status: result.verification.status, html: __road.model.html, dirty: __road.dirty, toasts: __road.toasts };
  `, file);
  assert.deepEqual(opened, { status: 'verified', html: '<p data-doc-block-id="block-1">First version</p>', dirty: false, toasts: [] });

  const saved = await inPage(app.driver, `
    __road.type('<p data-doc-block-id="block-1">Second version</p>');
    TalvoAuthorshipJournal.paste("don't stop-now", { blockId: 'block-1' });
    const result = await __road.io.save();
    await TalvoStudyEvidenceUI.open();
    const lines = [...document.querySelectorAll('#talvoStudyEvidenceDialog [data-evidence-body] p')].map((p) => p.textContent);
    TalvoStudyEvidenceUI.close();
    return { name: result.name, status: result.verification.status, dirty: __road.dirty, toasts: __road.toasts, pending: TalvoAuthorshipJournal.pending().length, lines };
  `);
  assert.deepEqual(saved, { name: 'essay.twrite', status: 'verified', dirty: false, toasts: ['Saved'], pending: 0,
    lines: ['File signature: verified', 'Authorship evidence: saved automatically'] });
  const second = verifyOutside(file);
  assert.equal(second.ok, true, second.failures.join('; '));
  assert.equal(second.owner, 'Ana Horvat');
  assert.deepEqual(second.eventTypes, ['student-owner-locked', 'create-and-save', 'content-modified', 'text-paste', 'save']);
  assert.equal(fs.readFileSync(`${file}.bak`).equals(Buffer.from(first, 'base64')), true, 'the replaced version is kept as .bak');
  const secondBytes = fs.readFileSync(file);

  // Unsaved work, a snapshot, then the page goes away without saving.
  const kept = await inPage(app.driver, `
    __road.type('<p data-doc-block-id="block-1">Third version, never saved</p>');
    TalvoAuthorshipJournal.record('content-import', { kind: 'image' });
    return __road.recovery.persist();
  `);
  assert.equal(kept, true);
  // Reloaded without the editor's own restore offer, so this road is the only one that answers it.
  const reload = new URL(await app.driver.getCurrentUrl());
  reload.searchParams.set('splashBackground', '1');
  await app.driver.get(reload.toString());
  await waitFor(app.driver, () => app.driver.executeScript('return document.readyState === "complete" && !!window.TalvoDocumentRecoveryController'));

  const restored = await inPage(app.driver, `${SETUP}
    const asked = [];
    window.confirm = (message) => { asked.push(message); return true; };
    const ok = await __road.recovery.restoreIfAvailable();
    return { ok, asked: asked.length, html: __road.model.html, dirty: __road.dirty, toasts: __road.toasts,
      pending: TalvoAuthorshipJournal.pending().map((e) => e.type), path: talvoDesktop.getProjectPath() };
  `);
  assert.deepEqual(restored, { ok: true, asked: 1, html: '<p data-doc-block-id="block-1">Third version, never saved</p>', dirty: true,
    toasts: ['Recovered unsaved document.'], pending: ['content-import'], path: file });

  const resaved = await inPage(app.driver, `
    const result = await __road.io.save();
    return { canceled: result.canceled, dirty: __road.dirty, snapshot: await talvoDesktop.getRecovery() };
  `);
  assert.deepEqual(resaved, { canceled: false, dirty: false, snapshot: null });
  const third = verifyOutside(file);
  assert.equal(third.ok, true, third.failures.join('; '));
  assert.deepEqual(third.eventTypes, ['student-owner-locked', 'create-and-save', 'content-modified', 'text-paste', 'save', 'content-modified', 'content-import', 'save']);
  assert.equal(fs.readFileSync(`${file}.bak`).equals(secondBytes), true);
});
