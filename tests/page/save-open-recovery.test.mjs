// The save, open and recovery road of the editor, driven through a fake main controller and a
// fake host API that uses the real package modules: first save with the owner, later saves and
// Save As continuing the chain, edits during a save, failures, loading rules, recovery snapshots.
import test from 'node:test';
import assert from 'node:assert/strict';
import { rejection } from './support/page-env.mjs';
import { packagePage } from './support/package-env.mjs';
import { fakeEvidence } from './support/fake-evidence.mjs';
import { fakeBridge } from './support/fake-bridge.mjs';
import { fakeClock } from './support/fake-clock.mjs';

const plain = (v) => JSON.parse(JSON.stringify(v));
const OWNER = { firstName: 'Ana', lastName: 'Horvat' };
const FILES = ['talvo-office/talvo-authorship-journal.js', 'document-import-export-controller.js', 'document-recovery-controller.js'];

function newModel(html = '<p data-doc-block-id="block-1">Hello</p>') {
  return { schema: 'talvo.write.document', projectType: 'document', version: 1, structureVersion: 2, title: '', metadata: { author: 'A' }, html };
}

/** A small stand-in for the main controller: model, dirty flag, edit revision, pages in #stack. */
function editor({ evidence = fakeEvidence(), disk, settings = { files: {} }, failWrite } = {}) {
  const { window } = packagePage({ evidence, files: FILES, html: '<!doctype html><html lang="en"><body><main><div id="stack"></div></main></body></html>' });
  const api = fakeBridge(window, { disk, failWrite });
  const doc = window.document;
  const stack = doc.getElementById('stack');
  const clock = fakeClock();
  const ed = { window, api, clock, toasts: [], history: [], recents: [], dirty: false, revision: 0, pendingCommit: false, model: null, recovered: [] };
  window.TalvoSuite = { recent: { record: (entry) => { ed.recents.push(plain(entry)); return []; } } };
  const markDirty = (value) => {
    ed.dirty = !!value;
    if (value) ed.revision += 1;
    if (ed.recovery) ed.recovery.onDirtyChanged(ed.dirty);
  };
  ed.markDirty = markDirty;
  const deps = {
    $: (s) => doc.querySelector(s), $$: (s) => [...doc.querySelectorAll(s)], stack, tr: (key, fallback) => fallback,
    getModel: () => ed.model,
    setModel: (m) => { ed.model = m; },
    getEditRevision: () => ed.revision,
    flushPendingHistory: () => {
      if (!ed.pendingCommit) return false;
      ed.pendingCommit = false;
      ed.model.html = stack.innerHTML;
      ed.history.push('Document edit');
      markDirty(true);
      return true;
    },
    clearPendingSave: () => { ed.pendingCommit = false; },
    serializeHtml: () => stack.innerHTML,
    markDirty,
    distributeBlocks: (nodes) => { stack.replaceChildren(...nodes); return true; },
    resetHistoryState: () => { ed.history = []; },
    pushHistory: (label) => { ed.history.push(label); },
    showToast: (text) => ed.toasts.push(text),
    api,
    cloneDefaultStyles: () => ({ normal: { id: 'normal', size: 12 }, title: { id: 'title', size: 28 } }),
    clearRecovery: () => ed.recovery.clear(),
  };
  ed.deps = deps;
  ed.io = window.TalvoDocumentImportExportController.createImportExportController(deps);
  deps.checkProjectSigner = ed.io.checkProjectSigner;
  ed.recovery = window.TalvoDocumentRecoveryController.createRecoveryController({
    getModel: () => ed.model,
    isDirty: () => ed.dirty,
    save: (as) => ed.io.save(as).catch((error) => { ed.toasts.push(error.message); }),
    open: () => ed.io.open(),
    newDocument: () => { ed.newDocuments = (ed.newDocuments || 0) + 1; },
    loadModel: (data, options) => ed.io.loadModel(data, options),
    prepareSnapshot: () => ed.io.persistenceBarrier(),
    markDirty,
    showToast: (text) => ed.toasts.push(text),
    onRecovered: (flag) => ed.recovered.push(flag),
    checkProjectSigner: ed.io.checkProjectSigner,
    getSettings: () => settings,
    api,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    now: clock.now,
  });
  ed.journal = window.TalvoAuthorshipJournal;
  ed.type = (html) => { stack.innerHTML = html; ed.pendingCommit = true; markDirty(true); };
  ed.io.loadModel(newModel());
  return ed;
}

async function events(ed, path) {
  const inspected = await ed.window.TalvoStudyPackageBrowser.inspect(ed.api.disk.get(path));
  return plain(inspected.authorship.events.map((e) => e.type));
}

test('factories refuse a bag without their required members', () => {
  const ed = editor();
  assert.throws(() => ed.window.TalvoDocumentImportExportController.createImportExportController({ getModel() {} }), /TalvoDocumentImportExportController: missing dependencies/);
  assert.throws(() => ed.window.TalvoDocumentRecoveryController.createRecoveryController({ getModel() {} }), /TalvoDocumentRecoveryController: missing dependencies/);
});

test('first save: panel, then owner; cancelling either writes nothing and keeps the document dirty', async () => {
  const ed = editor();
  ed.type('<p>Draft</p>');
  assert.deepEqual(plain(await ed.io.save()), { canceled: true });
  assert.deepEqual(ed.api.calls.map((c) => c[0]), ['pick_save']);
  ed.api.answers.panels.push('/home/ana/essay.twrite');
  assert.deepEqual(plain(await ed.io.save()), { canceled: true });
  assert.deepEqual(ed.api.calls.map((c) => c[0]), ['pick_save', 'pick_save', 'owner']);
  assert.equal(ed.api.disk.size, 0);
  assert.equal(ed.dirty, true);
  assert.deepEqual(ed.toasts, []);
});

test('first save writes a sealed project with the owner, pending pastes and the journal\'s events', async () => {
  const ed = editor();
  ed.type('<p>Hello world</p>');
  ed.journal.paste('pasted words', { blockId: 'block-1' });
  ed.model.pasteEvidenceDraft = [{ id: 'draft-1', type: 'object-paste', time: '2026-01-01T00:00:00.000Z', details: { schemaVersion: 1, kind: 'chart' } }];
  await ed.recovery.persist();
  assert.ok(ed.api.store.has('recovery'));
  ed.api.answers.panels.push('/home/ana/essay.twrite');
  ed.api.answers.owners.push(OWNER);
  const result = await ed.io.save();
  assert.equal(result.name, 'essay.twrite');
  assert.equal(result.verification.status, 'verified');
  assert.deepEqual(ed.api.calls[0], ['pick_save', 'Untitled document']);
  assert.deepEqual(await events(ed, '/home/ana/essay.twrite'), ['student-owner-locked', 'object-paste', 'text-paste', 'create-and-save']);
  assert.equal(ed.dirty, false);
  assert.deepEqual(ed.toasts, ['Saved']);
  assert.deepEqual(ed.recents, [{ name: 'essay.twrite', path: '/home/ana/essay.twrite', format: 'twrite' }]);
  assert.deepEqual(plain(ed.journal.pending()), []);
  assert.equal('pasteEvidenceDraft' in ed.model, false);
  assert.equal(ed.model.title, 'Untitled document');
  assert.deepEqual(plain(ed.model.metadata), { author: 'A', subject: '', description: '', keywords: '', category: '' });
  assert.equal(ed.api.store.has('recovery'), false, 'a clean save clears the recovery snapshot');
  const saved = await ed.window.TalvoStudyPackageBrowser.inspect(ed.api.disk.get('/home/ana/essay.twrite'));
  assert.equal(saved.content.html, '<p>Hello world</p>');
  assert.equal('pasteEvidenceDraft' in saved.content, false);
});

test('saving an opened project needs no panel or owner; Save As continues the chain; .bak on overwrite', async () => {
  const ed = editor();
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  ed.type('<p>one</p>');
  await ed.io.save();
  ed.type('<p>two</p>');
  ed.api.calls.length = 0;
  await ed.io.save();
  assert.deepEqual(ed.api.calls.map((c) => c[0]), ['write_project']);
  assert.ok(ed.api.disk.has('/p/a.twrite.bak'));
  assert.deepEqual(await events(ed, '/p/a.twrite'), ['student-owner-locked', 'create-and-save', 'content-modified', 'save']);
  ed.api.answers.panels.push('/p/b.twrite');
  await ed.io.save(true);
  assert.deepEqual(ed.api.calls.map((c) => c[0]), ['write_project', 'pick_save', 'write_project']);
  // The barrier stamps updatedAt at every save, so the content hash moves even without an edit.
  assert.deepEqual(await events(ed, '/p/b.twrite'), ['student-owner-locked', 'create-and-save', 'content-modified', 'save', 'content-modified', 'save-as']);
  const a = await ed.window.TalvoStudyPackageBrowser.inspect(ed.api.disk.get('/p/a.twrite'));
  const b = await ed.window.TalvoStudyPackageBrowser.inspect(ed.api.disk.get('/p/b.twrite'));
  assert.equal(b.manifest.projectId, a.manifest.projectId);
});

test('typing during a long save: saved, "Saved" shown, document stays dirty, new evidence stays pending', async () => {
  const ed = editor();
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  ed.journal.record('content-import', { kind: 'image' });
  const original = ed.api.saveWriteDocument;
  ed.api.saveWriteDocument = async (...args) => {
    ed.type('<p>typed while saving</p>');
    ed.journal.record('object-paste', { kind: 'shape' });
    return original(...args);
  };
  const second = ed.io.save();
  assert.equal(await ed.io.save(), null, 'a second press during the save does nothing');
  const result = await second;
  assert.equal(result.canceled, false);
  assert.deepEqual(ed.toasts, ['Saved']);
  assert.equal(ed.dirty, true);
  assert.deepEqual(plain(ed.journal.pending().map((e) => e.type)), ['object-paste']);
  assert.deepEqual(plain(ed.io.state()), { busy: false, lastOperation: 'save' });
});

test('failures: no host member, a refused write; nothing acknowledged, still dirty', async () => {
  const ed = editor({ failWrite: 'The file changed on disk since it was opened.' });
  ed.type('<p>x</p>');
  ed.journal.paste('some text', { blockId: 'b' });
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  assert.equal(await rejection(ed.io.save()), 'The file changed on disk since it was opened.');
  assert.equal(ed.dirty, true);
  assert.equal(ed.journal.pending().length, 1);
  assert.equal(ed.window.document.body.classList.contains('document-file-operation'), false);
  ed.api.saveWriteDocument = undefined;
  assert.equal(await rejection(ed.io.save()), 'Talvo Voduz saving is unavailable in this build.');
  assert.equal(ed.io.state().busy, false);
});

test('open: loads the project, records it, refuses a result without data, and is guarded', async () => {
  const ed = editor();
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  ed.type('<p>saved text</p>');
  await ed.io.save();
  const other = editor({ disk: ed.api.disk, evidence: ed.window.TalvoNativeEvidence });
  other.type('<p>unsaved</p>');
  assert.deepEqual(plain(await other.io.open()), { canceled: true });
  other.api.answers.opens.push('/p/a.twrite');
  const result = await other.io.open();
  assert.equal(result.path, '/p/a.twrite');
  assert.equal(other.model.html, '<p>saved text</p>');
  assert.equal(other.window.document.getElementById('stack').innerHTML, '<p>saved text</p>');
  assert.equal(other.dirty, false);
  assert.deepEqual(other.recents.at(-1), { name: 'a.twrite', path: '/p/a.twrite', format: 'twrite' });
  assert.equal(await rejection(Promise.resolve().then(() => other.io.applyOpenResult({ canceled: false, path: 'x' }))), 'Invalid Talvo Voduz project.');
  assert.deepEqual(plain(other.io.applyOpenResult({ canceled: true })), { canceled: true });
  assert.deepEqual(plain(await other.io.openWebPayload('web-open:1')), { canceled: true, unsupported: true });
});

test('a project sealed on another computer is named as such as soon as it opens', async () => {
  const home = editor();
  home.api.answers.panels.push('/p/a.twrite');
  home.api.answers.owners.push(OWNER);
  home.type('<p>x</p>');
  await home.io.save();
  const away = editor({ disk: home.api.disk });
  away.api.answers.opens.push('/p/a.twrite');
  await away.io.open();
  await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(away.toasts, ['This project was signed on another computer. You can read and edit it here, but it cannot be saved on this computer.']);
  away.type('<p>y</p>');
  assert.equal(await rejection(away.io.save()), 'The Talvo Voduz signing identity is unavailable.');
  const again = editor({ disk: home.api.disk, evidence: home.window.TalvoNativeEvidence });
  again.api.answers.opens.push('/p/a.twrite');
  await again.io.open();
  await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(again.toasts, []);
});

// The content is copied once on its way in: an open hands over the migrated copy, which becomes the
// model itself; any other caller keeps its own object untouched.
test('loadModel copies what it is given unless the caller hands it over', () => {
  for (const { options, owned } of [{ options: undefined, owned: false }, { options: { owned: true }, owned: true }]) {
    const ed = editor();
    const data = { ...newModel('<p>kept</p>'), authorshipDraftId: 'draft-1' };
    const loaded = ed.io.loadModel(data, options);
    assert.equal(loaded === data, owned);
    assert.equal('authorshipDraftId' in data, !owned, 'a copy leaves the given object as it was');
    assert.equal(loaded.html, '<p>kept</p>');
  }
  const ed = editor();
  const result = { canceled: false, path: '/p/a.twrite', name: 'a.twrite', data: newModel('<p>opened</p>') };
  ed.io.applyOpenResult(result);
  assert.equal(ed.model, result.data, 'the open result is not copied again');
  assert.equal(ed.window.document.getElementById('stack').textContent, 'opened');
});

test('loadModel: refuses other project types, fills defaults, resets the journal and history', () => {
  const ed = editor();
  assert.throws(() => ed.io.loadModel({ projectType: 'workbook' }), /^Error: Invalid document project\.$/);
  assert.throws(() => ed.io.loadModel(null), /Invalid document project\./);
  ed.journal.paste('abc', { blockId: 'b' });
  const before = ed.journal.draftId();
  const loaded = ed.io.loadModel({ projectType: 'document', html: '', notes: { footnotes: 'bad' }, page: { size: 'A5', border: { color: '#000000' } }, styles: { normal: { id: 'normal', size: 11 } }, pasteEvidenceDraft: [{ id: 'x' }], authorshipDraftId: 'restored-draft-0001' });
  assert.equal(ed.window.document.getElementById('stack').innerHTML, '<p><br></p>');
  assert.deepEqual(plain(loaded.notes), { footnotes: [], endnotes: [] });
  assert.equal(loaded.title, 'Untitled document');
  assert.deepEqual(plain(loaded.page), { size: 'A5', orientation: 'portrait', margins: { top: 25.4, right: 25.4, bottom: 25.4, left: 25.4 }, columns: 1, color: '#ffffff', border: { enabled: false, color: '#000000', width: 1, style: 'solid' } });
  assert.deepEqual(plain(loaded.header), { text: '', differentFirstPage: false });
  assert.deepEqual(plain(loaded.pageNumber), { enabled: false, position: 'bottom-center' });
  assert.deepEqual(plain(loaded.review), { trackChanges: false });
  assert.deepEqual(plain(loaded.protection), { enabled: false, allowComments: true });
  assert.deepEqual(plain(loaded.editor), { snapEnabled: true, snapToObjects: true, snapToPage: true });
  assert.deepEqual(plain(loaded.styles), { normal: { id: 'normal', size: 11 }, title: { id: 'title', size: 28 } });
  assert.deepEqual(plain([loaded.comments, loaded.sources]), [[], []]);
  assert.equal('pasteEvidenceDraft' in loaded, false);
  assert.equal('authorshipDraftId' in loaded, false);
  assert.notEqual(ed.journal.draftId(), before);
  assert.equal(ed.window.localStorage.getItem(`talvo:authorship-draft:${before}`), null, 'the previous draft is discarded');
  assert.deepEqual(ed.history, ['Open document']);
  assert.equal(ed.dirty, false);
});

test('opening a long body lays it out in the background; a short one, or a load without the ask, at once', () => {
  const ed = editor();
  const stack = ed.window.document.getElementById('stack');
  const runs = [];
  const snapshots = [];
  ed.deps.distributeInBackground = (nodes, onDone) => { runs.push(['background', nodes.length]); ed.finish = onDone; };
  ed.deps.distributeBlocks = (nodes) => { runs.push(['at once', nodes.length]); stack.replaceChildren(...nodes); return true; };
  ed.deps.pushHistory = (label, html) => { snapshots.push([label, html === null ? 'pages' : html.length]); };
  const body = (n) => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="b${i}">paragraph ${i}</p>`).join('');
  const cases = [
    // [blocks, asked for the background, expected layout, history snapshot from]
    [400, true, ['background', 400], body(400).length],
    [149, true, ['at once', 149], 'pages'],
    [400, false, ['at once', 400], 'pages']
  ];
  for (const [n, background, want, snapshot] of cases) {
    runs.length = 0;
    snapshots.length = 0;
    ed.io.loadModel(newModel(body(n)), background ? { background: true } : undefined);
    assert.deepEqual(runs, [want], `${n} ${background}`);
    assert.deepEqual(snapshots, [['Open document', snapshot]], `${n} ${background}`);
    assert.equal(ed.dirty, false);
  }
  // A background layout that fails keeps the whole body on the first page, and says so.
  stack.innerHTML = '<section class="doc-page"><div class="page-content"><p>old</p></div></section>';
  ed.io.loadModel(newModel(body(400)), { background: true });
  ed.finish(false);
  assert.equal(stack.querySelectorAll('.page-content > p').length, 400);
  assert.match(ed.toasts.at(-1), /could not be laid out on pages/);
});

test('persistence barrier: flushes a pending commit, else serialises the pages afresh', () => {
  const ed = editor();
  ed.type('<p>pending</p>');
  assert.equal(ed.io.persistenceBarrier(), '<p>pending</p>');
  assert.deepEqual(ed.history.slice(-1), ['Document edit']);
  ed.window.document.getElementById('stack').innerHTML = '<p>direct</p>';
  const historyLength = ed.history.length;
  assert.equal(ed.io.persistenceBarrier({ history: false }), '<p>direct</p>');
  assert.equal(ed.history.length, historyLength);
  assert.match(ed.model.updatedAt, /^\d{4}-\d\d-\d\dT/);
  assert.equal(ed.io.safeName('a/b:c*?"<>|d'), 'a-b-c-d');
  assert.equal(ed.io.safeName(''), 'Untitled document');
  assert.equal(ed.io.safeName('///'), '-');
});

test('snapshot timing: the interval table, the journal delay, and a clean mark cancelling the timer', async () => {
  const cases = [[{ autosaveIntervalSeconds: 5 }, 15000], [{ autosaveIntervalSeconds: 1000 }, 300000], [{ autosaveIntervalSeconds: 'x' }, 30000], [{ autosaveIntervalSeconds: 0 }, 30000], [{}, 30000], [{ autosaveIntervalSeconds: 45 }, 45000]];
  for (const [files, ms] of cases) {
    const ed = editor({ settings: { files } });
    ed.type('<p>edit</p>');
    ed.clock.advance(ms - 1);
    assert.equal(ed.api.store.has('recovery'), false, JSON.stringify(files));
    ed.clock.advance(1);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(ed.api.store.has('recovery'), true, JSON.stringify(files));
  }
  const off = editor({ settings: { files: { autosaveRecovery: false } } });
  off.type('<p>edit</p>');
  off.clock.advance(400000);
  assert.equal(off.recovery.state().scheduled, false);

  const ed = editor();
  ed.type('<p>edit</p>');
  ed.journal.paste('x y', { blockId: 'b' });
  assert.equal(ed.recovery.state().scheduled, true);
  ed.clock.advance(250);
  await new Promise((r) => setTimeout(r, 0));
  const snapshot = ed.api.store.get('recovery');
  assert.equal(snapshot.data.authorshipDraftId, ed.journal.draftId());
  assert.equal(snapshot.data.html, '<p>edit</p>');
  // The snapshot is the model as it stood, field for field and in the same order, and stays so.
  const { authorshipDraftId, ...kept } = snapshot.data;
  assert.equal(JSON.stringify(kept), JSON.stringify(ed.model));
  ed.model.metadata.author = 'changed later';
  assert.equal(JSON.stringify(ed.api.store.get('recovery').data), JSON.stringify(snapshot.data));
  assert.equal(JSON.stringify(kept).includes('changed later'), false);
  ed.type('<p>edit 2</p>');
  ed.markDirty(false);
  assert.equal(ed.recovery.state().scheduled, false);
  assert.equal(await ed.recovery.persist(), false, 'a clean document is not snapshotted');
  ed.markDirty(true);
  ed.api.saveRecovery = async () => { throw new Error('quota'); };
  assert.equal(await ed.recovery.persist(), false);
  assert.deepEqual(plain(ed.recovery.state()), { scheduled: false, writing: false });
});

test('a snapshot falls due while the student types: it waits for a pause in the keys, but not for ever', async () => {
  const cases = [
    // [name, whether a key is typed at ms t (from the edit), written no sooner than, and by, ms]
    ['keys until 30.8 s, then a pause', (t) => t >= 29000 && t <= 30800 && t % 200 === 0, 30800 + 1500, 30800 + 1600],
    ['no keys at all', () => false, 30000, 30100],
    ['typing that never stops waits at most ten seconds more', (t) => t >= 29000 && t % 1000 === 0, 40000, 41600]
  ];
  for (const [name, keyAt, from, by] of cases) {
    const ed = editor();
    ed.type('<p>edit</p>');
    let written = null;
    for (let t = 0; t <= 100000 && written === null; t += 100) {
      if (keyAt(t)) ed.window.dispatchEvent(new ed.window.KeyboardEvent('keydown', { key: 'a' }));
      ed.clock.advance(100);
      await new Promise((r) => setImmediate(r));
      if (ed.api.store.has('recovery')) written = ed.clock.now();
    }
    assert.ok(written !== null && written >= from && written <= by, `${name}: written at ${written}`);
    assert.equal(ed.api.store.get('recovery').data.html, '<p>edit</p>', name);
  }
});

test('restore offer: ignored, declined, restored; a restored saved project continues its chain', async () => {
  const ed = editor();
  assert.equal(await ed.recovery.restoreIfAvailable(), false);
  ed.api.store.set('recovery', { data: { projectType: 'workbook' }, savedAt: 'x' });
  assert.equal(await ed.recovery.restoreIfAvailable(), false);
  assert.ok(ed.api.store.has('recovery'), 'a snapshot of another kind stays in place');

  ed.window.localStorage.setItem('talvo:authorship-draft:old-draft-id-0001', JSON.stringify([{ id: 'e1', type: 'text-paste', details: {} }]));
  ed.api.store.set('recovery', { data: { ...newModel('<p>lost</p>'), authorshipDraftId: 'old-draft-id-0001' }, savedAt: '2026-01-05T10:00:00.000Z', projectPath: '' });
  ed.api.answers.recovery = 'discard';
  assert.equal(await ed.recovery.restoreIfAvailable(), false);
  assert.equal(ed.window.localStorage.getItem('talvo:authorship-draft:old-draft-id-0001'), null);
  assert.equal(ed.api.store.has('recovery'), false);

  // A saved project, edited, with a snapshot written before a crash.
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  ed.type('<p>saved</p>');
  await ed.io.save();
  ed.type('<p>unsaved edit</p>');
  ed.journal.paste('pasted', { blockId: 'b' });
  ed.model.pasteEvidenceDraft = [{ id: 'draft-9', type: 'object-paste', details: { schemaVersion: 1 } }];
  assert.equal(await ed.recovery.persist(), true);
  const snapshot = plain(ed.api.store.get('recovery'));
  assert.equal(snapshot.projectPath, '/p/a.twrite');

  const next = editor({ disk: ed.api.disk, evidence: ed.window.TalvoNativeEvidence });
  next.window.localStorage.setItem(`talvo:authorship-draft:${snapshot.data.authorshipDraftId}`, ed.window.localStorage.getItem(`talvo:authorship-draft:${snapshot.data.authorshipDraftId}`));
  next.api.store.set('recovery', snapshot);
  assert.equal(await next.recovery.restoreIfAvailable(), true);
  assert.deepEqual(plain(next.api.calls.find((c) => c[0] === 'promptRecovery')[1]), { savedAt: '2026-01-05T10:00:00.000Z', projectPath: '/p/a.twrite' });
  assert.equal(next.model.html, '<p>unsaved edit</p>');
  assert.deepEqual(plain(next.model.pasteEvidenceDraft.map((e) => e.id)), ['draft-9']);
  assert.equal(next.journal.draftId(), snapshot.data.authorshipDraftId);
  assert.deepEqual(plain(next.journal.pending().map((e) => e.type)), ['text-paste']);
  assert.equal(next.dirty, true);
  assert.deepEqual(next.recovered, [true]);
  assert.ok(next.toasts.includes('Recovered unsaved document.'));
  assert.equal(next.api.store.has('recovery'), false);
  assert.equal(next.api.state.project.path, '/p/a.twrite', 'bound to its file again');

  next.api.calls.length = 0;
  await next.io.save();
  assert.deepEqual(next.api.calls.map((c) => c[0]), ['write_project'], 'no panel, no owner question');
  assert.deepEqual(await events(next, '/p/a.twrite'), ['student-owner-locked', 'create-and-save', 'content-modified', 'object-paste', 'text-paste', 'save']);
});

test('a snapshot read begun at start is the one restored; a failed early read fails the restore', async () => {
  const cases = [
    { name: 'early read holds a snapshot', early: { data: newModel('<p>early</p>'), savedAt: '', projectPath: '' }, restored: true, html: '<p>early</p>' },
    { name: 'early read found none', early: null, restored: false, html: '<p data-doc-block-id="block-1">Hello</p>' }
  ];
  for (const c of cases) {
    const ed = editor();
    let reads = 0;
    ed.api.getRecovery = async () => { reads += 1; return ed.api.store.get('recovery') ?? null; };
    // A snapshot written after the early read is not the one offered.
    ed.api.store.set('recovery', { data: newModel('<p>later</p>'), savedAt: '', projectPath: '' });
    assert.equal(await ed.recovery.restoreIfAvailable(Promise.resolve(c.early)), c.restored, c.name);
    assert.equal(reads, 0, `${c.name}: the store is not read again`);
    assert.equal(ed.model.html, c.html, c.name);
  }
  const ed = editor();
  assert.equal(await rejection(ed.recovery.restoreIfAvailable(Promise.reject(new Error('store closed')))), 'store closed');
});

test('the offer at start may come after the student typed: neither text is lost, no snapshot replaces the one offered', async () => {
  const recovered = '<p data-doc-block-id="block-1">Old words</p><p data-doc-block-id="block-7">More</p>';
  const cases = [
    // [name, typed before the answer, answer, body after]
    ['typed, then restored: the typed text follows the recovered text', true, 'restore',
      recovered + '<p data-doc-block-id="block-1-2">New words<img data-anchor-block-id="block-1-2"></p><p data-doc-block-id="block-9">x</p>'],
    ['typed, then declined: the typed text stays', true, 'discard',
      '<p data-doc-block-id="block-1">New words<img data-anchor-block-id="block-1"></p><p data-doc-block-id="block-9">x</p>'],
    ['nothing typed, restored: the recovered text alone', false, 'restore', recovered],
  ];
  for (const [name, typeFirst, answer, body] of cases) {
    const ed = editor();
    ed.api.store.set('recovery', { data: newModel(recovered), savedAt: '', projectPath: '' });
    let answerPrompt;
    ed.api.promptRecovery = () => new Promise((resolve) => { answerPrompt = resolve; });
    let read;
    const asked = new Promise((resolve) => { read = resolve; });
    let found = 0;
    const offered = ed.recovery.offerAtStart(asked, () => { found += 1; });
    if (typeFirst) ed.type('<p data-doc-block-id="block-1">New words<img data-anchor-block-id="block-1"></p><p data-doc-block-id="block-9">x</p>');
    // A snapshot falling due before the answer waits for it.
    const persisted = ed.recovery.persist();
    read(ed.api.store.get('recovery'));
    while (!answerPrompt) await new Promise((r) => setImmediate(r));
    assert.equal(found, 1, name);
    assert.equal(ed.api.store.get('recovery').data.html, recovered, `${name}: the snapshot offered is still there`);
    answerPrompt(answer);
    assert.equal(await offered, answer === 'restore', name);
    // Once answered, the snapshot that was due is written: it is the page's text, both texts after a restore.
    await persisted;
    assert.equal(ed.model.html, body, name);
    assert.equal(ed.api.store.get('recovery').data.html, body, name);
    if (answer === 'restore') {
      assert.equal(ed.dirty, true, name);
      assert.equal(ed.toasts.at(-1), typeFirst ? 'Recovered unsaved document. What you typed since the start follows it.' : 'Recovered unsaved document.', name);
    }
  }
  // No snapshot: nothing is asked and writes go on.
  const ed = editor();
  let found = 0;
  assert.equal(await ed.recovery.offerAtStart(Promise.resolve(null), () => { found += 1; }), false);
  assert.equal(found, 0);
  assert.equal(ed.api.calls.filter((c) => c[0] === 'promptRecovery').length, 0);
  ed.type('<p>later</p>');
  assert.equal(await ed.recovery.persist(), true);
});

test('a snapshot is restored into a page that has no document yet (nothing typed, nothing to commit first)', async () => {
  const ed = editor();
  ed.api.store.set('recovery', { data: newModel('<p data-doc-block-id="block-1">Kept</p>'), savedAt: '', projectPath: '' });
  ed.model = null;
  assert.equal(await ed.recovery.restoreIfAvailable(), true);
  assert.equal(ed.model.html, '<p data-doc-block-id="block-1">Kept</p>');
  assert.equal(ed.toasts.at(-1), 'Recovered unsaved document.');
});

test('restoring a project whose file is gone leaves it unbound; the next save asks for a place', async () => {
  const ed = editor();
  ed.api.store.set('recovery', { data: newModel('<p>work</p>'), savedAt: '', projectPath: '/gone/a.twrite' });
  assert.equal(await ed.recovery.restoreIfAvailable(), true);
  assert.equal(ed.api.state.project, null);
  assert.equal(ed.api.state.adopted, '/gone/a.twrite');
  assert.equal(ed.model.html, '<p>work</p>');
});

test('unsaved-changes question before New and Open, and opening by path', async () => {
  const ed = editor();
  assert.equal(await ed.recovery.confirmReplacement(), true, 'a clean document needs no question');
  ed.type('<p>x</p>');
  ed.api.answers.replace = 'cancel';
  assert.equal(await ed.recovery.requestNew(), false);
  ed.api.answers.replace = 'discard';
  assert.equal(await ed.recovery.requestNew(), true);
  assert.equal(ed.newDocuments, 1);

  ed.api.answers.replace = 'save';
  assert.equal(await ed.recovery.confirmReplacement(), false, 'the save panel was cancelled');
  ed.api.answers.panels.push('/p/a.twrite');
  ed.api.answers.owners.push(OWNER);
  await ed.recovery.persist();
  assert.equal(await ed.recovery.confirmReplacement(), true);
  assert.equal(ed.dirty, false);
  assert.equal(ed.api.store.has('recovery'), false);

  ed.type('<p>y</p>');
  await ed.recovery.persist();
  ed.api.answers.replace = 'cancel';
  assert.equal(await ed.recovery.requestOpen(), null);
  assert.equal(await ed.recovery.openProjectPath('/p/a.twrite'), null);
  ed.api.answers.replace = 'discard';
  const opened = await ed.recovery.openProjectPath('/p/a.twrite');
  assert.equal(opened.path, '/p/a.twrite');
  assert.equal(ed.model.html, '<p>x</p>');
  assert.equal(ed.api.store.has('recovery'), false);
  assert.deepEqual(ed.recents.at(-1), { name: 'a.twrite', path: '/p/a.twrite', format: 'twrite' });
});

test('export: unknown formats refused, guarded, and handed to the host with the table\'s options', async () => {
  const ed = editor();
  assert.equal(await rejection(ed.io.exportDocument('docx')), 'Unsupported export format.');
  const sent = [];
  ed.api.saveExportFile = async (options) => { sent.push(plain(options)); return { canceled: false, path: '/p/x.rtf', name: 'x.rtf' }; };
  ed.window.TalvoDocumentTextExport = { rtf: (model, labels) => `{\\rtf ${model.title} ${labels.footnotes}}` };
  ed.model.title = 'Essay: part 1.RTF';
  const result = await ed.io.exportDocument('rtf');
  assert.equal(result.name, 'x.rtf');
  assert.deepEqual(sent, [{ defaultPath: 'Essay- part 1.rtf', mime: 'application/rtf', filters: [{ name: 'Rich Text Format', extensions: ['rtf'] }], dataType: 'text', text: '{\\rtf Essay: part 1.RTF Footnotes}' }]);
  assert.deepEqual(ed.toasts, ['Export complete.']);
  assert.equal(ed.io.state().lastOperation, 'export-rtf');
});
