// The native bridge and host selection against a fake host: every talvoDesktop member's
// invocations and answers, Open/Save with fake package modules, the window title, settings
// storage (including refusing writes after a failed read) and the dirty-close handshake.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, rejection, thrown, bytes } from './support/page-env.mjs';
import { fakeHost, settle, plain } from './support/fake-host.mjs';
import { readFileSync } from 'node:fs';

const CHAIN = [
  'write-platform-config.js',
  'talvo-office/talvo-platform.js',
  'talvo-office/talvo-suite-services.js',
  'talvo-write-native.js',
  'talvo-web-platform.js',
];
const b64 = (text) => Buffer.from(text).toString('base64');

function fakePackages(log, { owner = null } = {}) {
  return {
    inspect(data, options) {
      log.push(['inspect', Buffer.from(data).toString(), options.schema, options.contentPath]);
      return Promise.resolve({
        manifest: { projectId: 'p1' },
        content: { title: 'Essay', html: '<p>x</p>' },
        authorship: { studentOwner: owner },
        verification: { status: owner ? 'verified' : 'unsigned' },
      });
    },
    build(content, options) {
      log.push(['build', plain(content), {
        previous: options.previousBytes ? Buffer.from(options.previousBytes).toString() : null,
        owner: options.studentOwner, eventType: options.eventType, title: options.title,
        mode: options.studentOwnerMode, extra: options.extraEvidenceEvents,
      }]);
      return Promise.resolve({
        buffer: new Uint8Array([80, 75]),
        manifest: { projectId: 'p1' },
        authorship: { studentOwner: { firstName: 'Ana' } },
        verification: { status: 'verified' },
      });
    },
  };
}

const fakeSchema = (log) => ({
  migrate: (app, content) => (log.push(['migrate', app]), { content: { ...content, migrated: true } }),
  normalize: (app, content) => (log.push(['normalize', app]), { ...content, normalized: true }),
});

function desktop(handlers = {}, { owner = null, prompt = () => Promise.resolve({ firstName: 'Ana', lastName: 'Kos' }), before } = {}) {
  const host = fakeHost({ set_project_dirty: () => null, record_recent_project: () => null, ...handlers });
  const log = [];
  const w = loadPage(CHAIN, {
    before: (win) => {
      win.__TALVO_IPC__ = host.ipc;
      win.TalvoStudyPackageBrowser = fakePackages(log, { owner });
      win.TalvoStudySchema = fakeSchema(log);
      win.TalvoStudentOwnerUI = { prompt: () => (log.push(['prompt']), prompt()) };
      if (before) before(win);
    },
  });
  return { w, host, log, api: w.talvoDesktop };
}

const target = (path = '/home/ana/Essay.TWRITE') => ({ packageBase64: b64('PKG'), path, token: 'tok-1' });
const titles = (host) => host.argsOf('set_project_dirty').map((a) => `${a.title}|${a.dirty}`);

test('host selection: desktop mode with the bridge, the facade mapped onto it, suite installed', () => {
  const { w, api } = desktop();
  assert.equal(w.TalvoPlatform.mode, 'desktop');
  assert.equal(w.TalvoPlatform.api, api);
  assert.equal(w.document.documentElement.getAttribute('data-platform'), 'desktop');
  assert.equal(w.document.documentElement.getAttribute('data-suite'), 'talvo-study');
  assert.equal(w.TalvoPlatform.config.version, '0.9.10');
  const caps = w.TalvoPlatform.capabilities;
  for (const [name, on] of Object.entries(caps)) {
    assert.equal(on, !['fileSystemAccess', 'suiteIntents'].includes(name), name);
  }
  assert.ok(w.TalvoSuite);
  assert.deepEqual(plain(api.getAboutInfo()), { appName: 'Talvo Voduz', version: '0.9.10', platform: 'desktop' });
});

test('host selection: web mode without the IPC object; start-up errors without the runtimes', () => {
  const w = loadPage(CHAIN, { before: (win) => { win.TalvoStudyPackageBrowser = {}; win.TalvoStudySchema = {}; } });
  assert.equal(w.TalvoWriteNative, undefined);
  assert.equal(w.TalvoNativeEvidence, undefined);
  assert.equal(w.TalvoPlatform.mode, 'web');
  assert.equal(w.TalvoPlatform.isWeb, true);
  assert.equal(typeof w.talvoDesktop.getRecovery, 'function');
  assert.equal(w.talvoDesktop.openProject, undefined);
  for (const [missing, message] of [
    ['TalvoOfficePlatform', 'Talvo Platform runtime is unavailable.'],
    ['TalvoStudyPackageBrowser', 'Talvo Study browser package runtime is unavailable.'],
    ['TalvoStudySchema', 'Talvo Study schema migration runtime is unavailable.'],
  ]) {
    const v = loadPage(CHAIN, { before: (win) => { win.TalvoStudyPackageBrowser = {}; win.TalvoStudySchema = {}; } });
    delete v[missing];
    assert.equal(thrown(() => v.TalvoWebPlatform.select(v)), message);
  }
});

test('TalvoNativeEvidence sends the three evidence commands', async () => {
  const { w, host } = desktop({ evidence_identity: () => ({ signerId: 's' }), evidence_sign: () => 'c2ln', evidence_verify: () => true });
  const ev = w.TalvoNativeEvidence;
  await ev.identity('');
  await ev.identity('abc');
  await ev.sign('abc', 'payload');
  assert.equal(await ev.verify('PEM', 'sig', 'payload'), true);
  assert.deepEqual(host.calls.map((c) => [c.name, c.args]), [
    ['evidence_identity', { signerId: null }],
    ['evidence_identity', { signerId: 'abc' }],
    ['evidence_sign', { signerId: 'abc', payload: 'payload' }],
    ['evidence_verify', { publicKey: 'PEM', signature: 'sig', payload: 'payload' }],
  ]);
});

test('openProject: inspect, migrate, remember, title; a cancelled panel answers canceled', async () => {
  let answer = null;
  const { api, host, log } = desktop({ pick_project: () => answer });
  assert.deepEqual(plain(await api.openProject()), { canceled: true });
  answer = target();
  const result = await api.openProject();
  assert.deepEqual(plain(result), {
    canceled: false, path: '/home/ana/Essay.TWRITE', name: 'Essay.TWRITE', format: 'twrite',
    data: { title: 'Essay', html: '<p>x</p>', migrated: true },
    manifest: { projectId: 'p1' }, authorship: { studentOwner: null }, verification: { status: 'unsigned' },
  });
  assert.deepEqual(log.slice(0, 2), [['inspect', 'PKG', 'talvo.write', 'document.json'], ['migrate', 'write']]);
  assert.deepEqual(host.argsOf('record_recent_project'), [{ token: 'tok-1' }]);
  assert.deepEqual(titles(host), ['Essay — Talvo Voduz|false']);
  assert.equal(api.getProjectPath(), '/home/ana/Essay.TWRITE');
});

test('open: a failed recent record only warns; an inspection failure rejects and keeps the state', async () => {
  const warnings = [];
  const { api, w } = desktop({ open_recent_project: () => target('C:\\docs\\Thesis.twrite'), record_recent_project: () => { throw 'disk full'; } },
    { before: (win) => { win.console.warn = (...a) => warnings.push(a.join(' ')); } });
  const result = await api.openProjectPath('C:\\docs\\Thesis.twrite');
  assert.equal(result.name, 'Thesis.twrite');
  assert.match(warnings[0], /disk full/);
  w.TalvoStudyPackageBrowser.inspect = () => Promise.reject(new Error('Talvo Voduz project is missing document.json.'));
  assert.equal(await rejection(api.openProjectPath('/x.twrite')), 'Talvo Voduz project is missing document.json.');
  assert.equal(api.getProjectPath(), 'C:\\docs\\Thesis.twrite');
});

test('the opens ask for the bytes by URL and fetch them once; a failed read is the open\'s clear error', async () => {
  const fetched = [];
  let reply = () => ({ ok: true, arrayBuffer: () => Promise.resolve(new TextEncoder().encode('PKG').buffer) });
  const byUrl = (path = '/home/ana/Essay.twrite') => ({ packageUrl: 'talvo://app/opened-project/0123abcd', path, token: 'tok-1' });
  const { api, host, log, w } = desktop({
    pick_project: () => byUrl(),
    open_recent_project: (args) => byUrl(args.path),
    launch_project: () => byUrl(),
  }, { before: (win) => { win.fetch = (url, init) => (fetched.push([url, init.cache]), Promise.resolve().then(() => reply())); win.console.warn = () => {}; } });
  for (const opened of [api.openProject(), api.openProjectPath('/home/ana/Essay.twrite'), api.getLaunchProject()]) {
    assert.equal((await opened).name, 'Essay.twrite');
  }
  assert.deepEqual(host.calls.filter((c) => /project$/.test(c.name) && c.name !== 'record_recent_project').map((c) => [c.name, c.args]), [
    ['pick_project', { packageUrl: true }],
    ['open_recent_project', { packageUrl: true, path: '/home/ana/Essay.twrite' }],
    ['launch_project', { packageUrl: true }],
  ]);
  assert.deepEqual(fetched, Array(3).fill(['talvo://app/opened-project/0123abcd', 'no-store']));
  assert.deepEqual(log.filter((e) => e[0] === 'inspect').map((e) => e[1]), ['PKG', 'PKG', 'PKG']);
  // A token already read or expired (the host answers with an error, fetch rejects), or a refused answer.
  for (const failing of [() => { throw new w.TypeError('Load failed'); }, () => ({ ok: false, status: 404 })]) {
    reply = failing;
    assert.equal(await rejection(api.openProjectPath('/home/ana/Other.twrite')), 'The project could not be read. Open it again.');
    assert.equal(api.getProjectPath(), '/home/ana/Essay.twrite', 'the open project stays');
  }
  assert.equal(log.filter((e) => e[0] === 'inspect').length, 3, 'nothing is inspected after a failed read');
});

test('getLaunchProject: the first call opens, the next answers null', async () => {
  let first = true;
  const { api } = desktop({ launch_project: () => { const t = first ? target() : null; first = false; return t; } });
  assert.equal((await api.getLaunchProject()).name, 'Essay.TWRITE');
  assert.equal(await api.getLaunchProject(), null);
});

test('save of a new document: panel cancelled asks for no owner; owner cancelled writes nothing', async () => {
  let panel = null;
  let owner = null;
  const { api, host, log } = desktop({ pick_save: () => panel, write_project: () => null }, { prompt: () => Promise.resolve(owner) });
  assert.deepEqual(plain(await api.saveWriteDocument({ write: { title: 'T' } })), { canceled: true });
  assert.deepEqual(host.argsOf('pick_save'), [{ kind: 'twrite', title: 'document' }]);
  assert.ok(!log.some((e) => e[0] === 'prompt'));
  panel = { path: '/d/New.twrite', token: 'tok-new', format: 'twrite' };
  assert.deepEqual(plain(await api.saveWriteDocument({ write: { title: 'T' } }, 'New')), { canceled: true });
  assert.equal(host.argsOf('write_project').length, 0);
  owner = { firstName: 'Ana', lastName: 'Kos' };
  const saved = await api.saveWriteDocument({ write: { title: '' }, extraEvidenceEvents: [{ id: 'e1' }] }, 'New');
  assert.equal(host.argsOf('pick_save').length, 3, 'a later save asks for the location again');
  assert.deepEqual(host.argsOf('write_project'), [{ token: 'tok-new', bytesBase64: 'UEs=' }]);
  assert.deepEqual(plain(saved), {
    canceled: false, path: '/d/New.twrite', name: 'New.twrite', format: 'twrite',
    manifest: { projectId: 'p1' }, authorship: { studentOwner: { firstName: 'Ana' } }, verification: { status: 'verified' },
  });
  const build = log.find((e) => e[0] === 'build');
  assert.deepEqual(build[1], { title: '', normalized: true });
  assert.deepEqual(build[2], { previous: null, owner, eventType: 'create-and-save', title: 'New', mode: 'required', extra: [{ id: 'e1' }] });
  assert.deepEqual(host.argsOf('record_recent_project').at(-1), { token: 'tok-new' });
  assert.equal(titles(host).at(-1), 'New — Talvo Voduz|false');
});

test('save of an opened project writes to its own token; Save As asks and keeps the evidence chain', async () => {
  const { api, host, log } = desktop({
    pick_project: () => target(),
    pick_save: () => ({ path: '/d/Copy.twrite', token: 'tok-copy' }),
    write_project: () => null,
  }, { owner: { firstName: 'Ana', lastName: 'Kos' } });
  await api.openProject();
  await api.saveProject({ title: 'Essay' }, 'Essay');
  assert.equal(host.argsOf('pick_save').length, 0);
  assert.deepEqual(host.argsOf('write_project')[0].token, 'tok-1');
  await api.saveProjectAs({ title: 'Essay' }, 'Essay');
  assert.equal(host.argsOf('pick_save').length, 1);
  assert.equal(host.argsOf('write_project')[1].token, 'tok-copy');
  const builds = log.filter((e) => e[0] === 'build').map((e) => e[2]);
  assert.deepEqual(builds.map((b) => [b.previous, b.owner, b.eventType]), [['PKG', null, 'save'], ['PK', null, 'save-as']]);
  assert.ok(!log.some((e) => e[0] === 'prompt'));
  assert.equal(api.getProjectPath(), '/d/Copy.twrite');
});

test('a rejected write keeps the previous project', async () => {
  const { api } = desktop({ pick_project: () => target(), write_project: () => { throw 'The file changed on disk since it was opened.'; } },
    { owner: { firstName: 'A' } });
  await api.openProject();
  assert.equal(await rejection(api.saveProject({})), 'The file changed on disk since it was opened.');
  assert.equal(api.getProjectPath(), '/home/ana/Essay.TWRITE');
});

test('window title: dirty mark, stored title without a project, cleared project', async () => {
  const { w, api, host } = desktop({ pick_project: () => target() });
  await api.openProject();
  api.setDirtyState(true);
  assert.equal(w.document.title, 'Essay * — Talvo Voduz');
  api.setDirtyState('true');
  assert.equal(w.document.title, 'Essay — Talvo Voduz');
  api.setDocumentTitle('Untitled document');
  assert.equal(w.document.title, 'Essay — Talvo Voduz', 'the project name wins over the stored title');
  assert.equal(await api.clearProjectPath(), true);
  assert.equal(w.document.title, 'Untitled document — Talvo Voduz');
  api.setDocumentTitle(undefined);
  assert.equal(w.document.title, 'Talvo Voduz');
  await settle();
  assert.deepEqual(titles(host), [
    'Essay — Talvo Voduz|false', 'Essay * — Talvo Voduz|true', 'Essay — Talvo Voduz|false',
    'Essay — Talvo Voduz|false', 'Untitled document — Talvo Voduz|false', 'Talvo Voduz|false',
  ], 'the title is sent on every change, also when it stays the same');
});

test('a failed title update is logged and never throws', async () => {
  const errors = [];
  const { api } = desktop({ set_project_dirty: () => { throw 'window gone'; } }, { before: (win) => { win.console.error = (...a) => errors.push(a.join(' ')); } });
  api.setDirtyState(true);
  await settle();
  assert.match(errors[0], /window gone/);
});

test('openMedia and openCslJson', async () => {
  let file = null;
  const { api, host } = desktop({ pick_attachment: () => file });
  assert.deepEqual(plain(await api.openMedia('video')), { canceled: true });
  for (const [ext, mime] of [['m4v', 'video/mp4'], ['png', 'image/png'], ['MOV', 'video/quicktime'], ['xyz', 'application/octet-stream']]) {
    file = { bytesBase64: 'QUJD', extension: ext, name: `clip.${ext}`, size: 3 };
    const r = await api.openMedia('video');
    assert.equal(r.mime, mime, ext);
    assert.equal(r.url, `data:${mime};base64,QUJD`);
    assert.equal(r.dataUrl, r.url);
    assert.equal(r.fileName, `clip.${ext}`);
    assert.equal(r.canceled, false);
  }
  for (const [json, items] of [['{"id":"a"}', [{ id: 'a' }]], ['[1, {"id": "a"}, []]', [{ id: 'a' }]]]) {
    file = { bytesBase64: b64(json), extension: 'json', name: 'refs.json', size: json.length };
    assert.deepEqual(plain(await api.openCslJson()), { canceled: false, items });
  }
  file = { bytesBase64: b64('{oops'), extension: 'json', name: 'bad.json', size: 5 };
  assert.match(await rejection(api.openCslJson()), /JSON/);
  assert.deepEqual(host.argsOf('pick_attachment').at(-1), { kind: 'csl' });
});

test('saveExportFile: format from the suggested name, bytes from the first source given', async () => {
  let panel = { path: '/d/notes.txt', token: 't' };
  const { w, api, host } = desktop({ pick_save: () => panel, write_project: () => null });
  assert.deepEqual(plain(await api.saveExportFile({ defaultPath: 'notes.txt', text: 'abc' })), { canceled: false, path: '/d/notes.txt', name: 'notes.txt' });
  assert.deepEqual(host.argsOf('pick_save')[0], { kind: 'txt', title: 'notes.txt' });
  await api.saveExportFile({ base64: 'QQ==', text: 'ignored' });
  await api.saveExportFile({ dataType: 'base64', data: 'Qg==' });
  await api.saveExportFile({ blob: new w.Blob(['blob']) });
  await api.saveExportFile({ bytes: [1, 2] });
  await api.saveExportFile({ data: 'plain' });
  await api.saveExportFile({});
  assert.deepEqual(host.argsOf('write_project').map((a) => a.bytesBase64), ['YWJj', 'QQ==', 'Qg==', b64('blob'), 'AQI=', b64('plain'), '']);
  assert.deepEqual(host.argsOf('pick_save')[1], { kind: 'txt', title: 'export' });
  panel = null;
  assert.deepEqual(plain(await api.saveExportFile({ defaultPath: 'a.rtf', text: 'x' })), { canceled: true });
});

test('printDocument and exportDocumentPdf', async () => {
  const { w, api, host } = desktop({
    start_print: () => null,
    pick_save: () => ({ path: '/d/a.pdf', token: 't' }),
    export_pdf_part: () => { throw 'Native PDF export is available on Linux and Windows.'; },
  });
  w.document.documentElement.setAttribute('lang', 'hr');
  assert.deepEqual(plain(await api.printDocument({ html: 'x' })), { success: true, canceled: false, systemDialog: true });
  assert.deepEqual(host.argsOf('start_print'), [{ payload: { html: 'x', locale: 'hr' } }]);
  const pages = [{ html: '<section>1</section>', widthMm: 210, heightMm: 297 }];
  assert.equal(await rejection(api.exportDocumentPdf({ pages }, 'Essay.PDF')), 'Native PDF export is available on Linux and Windows.');
  assert.deepEqual(host.argsOf('pick_save'), [{ kind: 'pdf', title: 'Essay' }]);
  assert.deepEqual(host.argsOf('export_pdf_part'), [{ payload: { page: { widthMm: 210, heightMm: 297 }, html: '<div class="print-stack"><section>1</section></div>', locale: 'hr' } }]);
  assert.equal(host.argsOf('write_project').length, 0);
});

test('recent projects, evidence, external links and the pasteboard members', async () => {
  const { api, host } = desktop({
    list_recent_projects: () => ['/a/One.twrite', 'C:\\b\\Two.twrite'],
    pick_project: () => target(),
    'plugin:opener|open_url': () => null,
    'plugin:clipboard-manager|read_text': () => 'txt',
    'plugin:clipboard-manager|write_text': () => null,
    'plugin:clipboard-manager|write_html': () => null,
    read_rich_clipboard: () => ({ html: '<b>h</b>', text: 'h' }),
    search_local_zotero: () => ({ items: [], more: false }),
  }, { owner: { firstName: 'A' } });
  assert.deepEqual(plain(await api.getRecentProjects()), [
    { path: '/a/One.twrite', name: 'One.twrite', format: 'twrite' },
    { path: 'C:\\b\\Two.twrite', name: 'Two.twrite', format: 'twrite' },
  ]);
  assert.deepEqual(plain(api.getCurrentEvidence()), { available: false, reason: 'unsaved', app: 'Talvo Voduz' });
  await api.openProject();
  api.setDirtyState(true);
  const evidence = api.getCurrentEvidence();
  assert.equal(evidence.available, true);
  assert.equal(evidence.dirty, true);
  assert.equal(evidence.path, '/home/ana/Essay.TWRITE');
  assert.equal(await api.openExternal('https://example.org'), true);
  assert.equal(await api.clipboardReadText(), 'txt');
  await api.clipboardWriteText(12);
  await api.clipboardWriteHtml('<i>x</i>', 'x');
  assert.deepEqual(plain(await api.clipboardReadOffice()), { html: '<b>h</b>', text: 'h' });
  await api.searchLocalZotero('kant');
  assert.deepEqual(host.argsOf('plugin:opener|open_url'), [{ url: 'https://example.org' }]);
  assert.deepEqual(host.argsOf('plugin:clipboard-manager|write_text'), [{ text: '12' }]);
  assert.deepEqual(host.argsOf('plugin:clipboard-manager|write_html'), [{ html: '<i>x</i>', altText: 'x' }]);
  assert.deepEqual(host.argsOf('search_local_zotero'), [{ query: 'kant' }]);
});

test('settings storage: the host file, light appearance', async () => {
  const stored = { ui: { appearance: 'dark' }, recent: { limit: 5 } };
  const { w, api, host } = desktop({ preferences_read: () => stored, preferences_write: () => null });
  w.localStorage.setItem('talvo-study:suite:settings', JSON.stringify({ ui: { language: 'sl' } }));
  assert.deepEqual(plain(await api.suiteStorageGet('settings')), stored, 'a file wins over the page store\'s copy');
  assert.equal(host.argsOf('preferences_write').length, 0);
  assert.equal(await api.suiteStorageGet('recent-files'), null);
  assert.equal(await api.suiteStorageSet('study:intents:v1', []), false);
  assert.equal(await api.suiteStorageSet('settings', { a: 1 }), true);
  assert.deepEqual(host.argsOf('preferences_write'), [{ settings: { a: 1 } }]);
});

test('settings storage: without a file the page store\'s copy moves into the file once, every setting kept', async () => {
  const old = { ui: { language: 'sl', scale: 125 }, user: { name: 'Ana Kos' }, files: { autosaveIntervalSeconds: 15 } };
  const cases = [
    // [case, the page store's copy, the start data, what the file gets, what reads answer]
    ['a copy in the page store', old, undefined, old, { ...old, ui: { ...old.ui, appearance: 'light' } }],
    ['an empty page store', null, undefined, {}, { ui: { appearance: 'light' } }],
    ['the host found no page store: it is not read', old, { settings: null, pageStore: false }, {}, { ui: { appearance: 'light' } }],
  ];
  for (const [name, copy, start, moved, answer] of cases) {
    let file = null;
    const { w, api, host } = desktop({ preferences_read: () => file, preferences_write: (args) => { file = args.settings; return null; } }, {
      before: (win) => {
        if (start) win.__TALVO_START__ = start;
        if (copy) win.localStorage.setItem('talvo-study:suite:settings', JSON.stringify(copy));
      }
    });
    assert.deepEqual(plain(await api.suiteStorageGet('settings')), answer, name);
    assert.deepEqual(plain(host.argsOf('preferences_write')), [{ settings: moved }], name);
    // Moved once: the page store is not read again, nor the file written again.
    w.localStorage.setItem('talvo-study:suite:settings', JSON.stringify({ ui: { language: 'hr' } }));
    assert.deepEqual(plain(await api.suiteStorageGet('settings')), answer, name);
    assert.equal(host.argsOf('preferences_write').length, 1, name);
  }
  // The student's own write asked while the page store is being read is never overwritten by the move.
  let file = null;
  const { api, host } = desktop({ preferences_read: () => file, preferences_write: (args) => { file = args.settings; return null; } }, {
    before: (win) => { win.__TALVO_START__ = { settings: null }; }
  });
  const read = api.suiteStorageGet('settings');
  assert.equal(await api.suiteStorageSet('settings', { ui: { language: 'hr' } }), true);
  await read;
  assert.deepEqual(plain(host.argsOf('preferences_write').at(-1)), { settings: { ui: { language: 'hr' } } });
  assert.deepEqual(file, { ui: { language: 'hr' } });
  assert.deepEqual(plain(await api.suiteStorageGet('settings')), { ui: { language: 'hr', appearance: 'light' } });
});

test('settings storage: after a failed read no write replaces the user file until a read succeeds', async () => {
  const warnings = [];
  let broken = true;
  const { api, host } = desktop({
    preferences_read: () => { if (broken) throw 'The settings file is too large.'; return { ui: { language: 'hr' } }; },
    preferences_write: () => null,
  }, { before: (win) => { win.console.warn = (...a) => warnings.push(a.join(' ')); } });
  assert.deepEqual(plain(await api.suiteStorageGet('settings')), { ui: { appearance: 'light' } });
  assert.match(warnings[0], /^\[Talvo Voduz\] Could not read settings/);
  assert.equal(await api.suiteStorageSet('settings', { ui: { appearance: 'light' } }), false);
  assert.equal(host.argsOf('preferences_write').length, 0);
  broken = false;
  assert.equal(await api.suiteStorageSet('settings', { ui: { language: 'hr', scale: 125 } }), true);
  assert.equal(host.argsOf('preferences_write').length, 1);

  const fresh = desktop({ preferences_read: () => { throw 'bad'; }, preferences_write: () => null });
  assert.equal(await fresh.api.suiteStorageSet('settings', {}), false, 'a write before any read reads first');
  assert.equal(fresh.host.argsOf('preferences_write').length, 0);
  const update = await fresh.w.TalvoSuite.settings.set('ui.language', 'sl');
  assert.equal(update, false, 'the settings store reports the refused write');
});

test('settings storage: the settings given at start answer without a round trip until the first write', async () => {
  const cases = [
    // [what the host gave at start, what the first read answers]
    [{ settings: { ui: { language: 'hr', appearance: 'dark' }, recent: { limit: 3 } } }, { ui: { language: 'hr', appearance: 'dark' }, recent: { limit: 3 } }],
    [{ settings: null }, { ui: { appearance: 'light' } }],
    [JSON.parse('{"settings":{"ui":{"language":"sl","note":"</script>\\u2028\\""}}}'), { ui: { language: 'sl', note: '</script>\u2028"', appearance: 'light' } }],
  ];
  for (const [start, first] of cases) {
    let stored = { ui: { language: 'en' } };
    const { api, host, w } = desktop({ preferences_read: () => stored, preferences_write: (args) => { stored = args.settings; return null; } },
      { before: (win) => { win.__TALVO_START__ = start; } });
    assert.equal(await w.TalvoSuite.settings.get('ui.language', 'system'), first.ui.language || 'system');
    const read = plain(await api.suiteStorageGet('settings'));
    assert.deepEqual(read, first);
    read.ui.language = 'changed by a caller';
    assert.deepEqual(plain(await api.suiteStorageGet('settings')), first, 'each read is a fresh copy');
    assert.equal(host.argsOf('preferences_read').length, 0, 'no round trip before a write');
    assert.equal(await api.suiteStorageSet('settings', { ui: { language: 'sl' } }), true);
    assert.deepEqual(plain(await api.suiteStorageGet('settings')), { ui: { language: 'sl', appearance: 'light' } });
    assert.equal(host.argsOf('preferences_read').length, 1, 'after a write the host is asked again');
  }
  // No settings in the start data (the host could not read its file): asked, and a failed read still
  // refuses writes.
  const { api, host } = desktop({ preferences_read: () => { throw 'bad'; }, preferences_write: () => null },
    { before: (win) => { win.__TALVO_START__ = {}; } });
  assert.deepEqual(plain(await api.suiteStorageGet('settings')), { ui: { appearance: 'light' } });
  assert.equal(host.argsOf('preferences_read').length, 1);
  assert.equal(await api.suiteStorageSet('settings', {}), false);
});

test('recovery: the bridge stores the open project path; the base store reads and clears it', async () => {
  const { api } = desktop({ pick_project: () => target() });
  assert.deepEqual(plain(await api.saveRecovery({ data: { html: 'a' } })), { ok: true });
  let snap = await api.getRecovery();
  assert.deepEqual(plain(snap.data), { html: 'a' });
  assert.equal(snap.projectPath, '');
  await api.openProject();
  await api.saveRecovery({ html: 'b' });
  snap = await api.getRecovery();
  assert.deepEqual(plain(snap.data), { html: 'b' });
  assert.equal(snap.projectPath, '/home/ana/Essay.TWRITE');
  assert.match(snap.savedAt, /^\d{4}-\d\d-\d\dT/);
  assert.equal(await api.clearRecovery(), true);
  assert.equal(await api.getRecovery(), null);
});

test('base members: names, prompts, about, menus', async () => {
  const asked = [];
  let answers = [];
  const { w, api } = desktop({}, { before: (win) => { win.confirm = (m) => (asked.push(m), answers.shift()); } });
  for (const [name, out] of [['', 'document.twrite'], ['a/b:c', 'a-b-c.twrite'], ['Essay.TWRITE', 'Essay.TWRITE'], ['x.pdf', 'x.pdf.twrite']]) {
    assert.equal(api.adoptProjectPath(name), out, name);
  }
  assert.equal(api.getProjectPath(), '', 'adopting a name does not open a project');
  answers = [false, true];
  assert.equal(await api.confirmReplace(), 'discard');
  answers = [false, false];
  assert.equal(await api.confirmReplace(), 'cancel');
  answers = [true];
  assert.equal(await api.confirmReplace(), 'save');
  assert.deepEqual(asked.slice(0, 2), ['Save changes before continuing?', 'Discard unsaved changes?']);
  answers = [true];
  assert.equal(await api.promptRecovery({}), 'restore');
  assert.equal(asked.at(-1), 'An unsaved document was recovered. Restore it?');
  answers = [false];
  assert.equal(await api.promptRecovery({ savedAt: '2024-05-01T10:00:00Z' }), 'discard');
  assert.match(asked.at(-1), /^An unsaved document was recovered from .+\. Restore it\?$/);
  let about = 0;
  w.document.addEventListener('talvo:about', () => { about += 1; });
  assert.equal(api.showAbout(), true);
  assert.equal(about, 1);
  assert.equal(api.clearRecoveryOnUnload, false);
  assert.equal(typeof api.onMenu(() => {})(), 'undefined');
  assert.equal(api.generateQrCode('x'), undefined);
  assert.equal(await api.removeRecentProject('/x'), true);
});

test('dirty-close handshake: Save runs the callback, Don’t Save clears recovery and closes, Cancel stays', async () => {
  let choice = 'cancel';
  let release;
  const { w, api, host } = desktop({ finish_close: () => null });
  w.TalvoSettings = { confirmUnsavedChanges: () => new Promise((resolve) => { release = () => resolve(choice); }) };
  let saves = 0;
  let stale = 0;
  api.onRequestSaveAndClose(() => { stale += 1; });
  const off = api.onRequestSaveAndClose(() => { saves += 1; });
  assert.equal(typeof off, 'function');
  await settle();
  assert.equal(host.listenerCount('talvo-dirty-close'), 1, 'one listener, the latest callback');
  await api.saveRecovery({ data: 1 });

  host.emit('talvo-dirty-close');
  host.emit('talvo-dirty-close');
  await settle();
  choice = 'cancel';
  release();
  await settle();
  assert.equal(host.argsOf('finish_close').length, 0);
  assert.ok(await api.getRecovery(), 'cancel keeps the recovery snapshot');

  host.emit('talvo-dirty-close');
  await settle();
  choice = 'save';
  release();
  await settle();
  assert.equal(saves, 1);
  assert.equal(stale, 0);
  assert.equal(host.argsOf('finish_close').length, 0, 'the save callback reports through closeSaveResult');

  host.emit('talvo-dirty-close');
  await settle();
  choice = 'discard';
  release();
  await settle();
  assert.equal(await api.getRecovery(), null);
  assert.equal(host.argsOf('finish_close').length, 1);
});

test('closeSaveResult closes only after a successful save; a failed close is logged', async () => {
  const errors = [];
  let fail = false;
  const { api, host } = desktop({ finish_close: () => { if (fail) throw 'window busy'; return null; } },
    { before: (win) => { win.console.error = (...a) => errors.push(a.join(' ')); } });
  api.closeSaveResult(false);
  api.closeSaveResult('yes');
  await settle();
  assert.equal(host.argsOf('finish_close').length, 0);
  api.closeSaveResult(true);
  fail = true;
  api.closeSaveResult(true);
  await settle();
  assert.equal(host.argsOf('finish_close').length, 2);
  assert.match(errors[0], /window busy/);
});

test('bridge factory needs its dependencies', () => {
  const { w } = desktop();
  assert.equal(thrown(() => w.TalvoWriteNative.createBridge({})), 'TalvoWriteNative: missing dependencies');
  assert.equal(bytes(new Uint8Array(0)).length, 0);
});

test('exportDocumentPdf merges single-page parts with pdf-lib; one part of one page is kept as it is', async () => {
  const { PDFDocument } = await import('pdf-lib');
  const onePage = async (w) => {
    const doc = await PDFDocument.create();
    doc.addPage([w, 842]);
    return Buffer.from(await doc.save()).toString('base64');
  };
  const parts = [await onePage(595), await onePage(420)];
  let at = 0;
  const written = [];
  const { api, w } = desktop({
    pick_save: () => ({ path: '/d/a.pdf', token: 't' }),
    export_pdf_part: () => parts[at++ % 2],
    write_project: (a) => (written.push(a.bytesBase64), null),
  }, { before: (win) => { win.eval(readPdfLib()); } });
  assert.ok(w.PDFLib);
  const pages = [{ html: '1', widthMm: 210, heightMm: 297 }, { html: '2', widthMm: 148, heightMm: 210 }];
  assert.deepEqual(plain(await api.exportDocumentPdf({ pages }, 'Essay')), { canceled: false, path: '/d/a.pdf', name: 'a.pdf' });
  const merged = await PDFDocument.load(Buffer.from(written[0], 'base64'));
  assert.deepEqual(merged.getPages().map((p) => Math.round(p.getWidth())), [595, 420]);
  at = 0;
  await api.exportDocumentPdf({ html: 'whole', page: { widthMm: 210, heightMm: 297 } });
  assert.equal(written[1], parts[0]);
});

test('exportDocumentPdf loads the PDF library on first use; a library that cannot load fails the export', async () => {
  const { PDFDocument } = await import('pdf-lib');
  const doc = await PDFDocument.create();
  doc.addPage([595, 842]);
  doc.addPage([595, 842]);
  const part = Buffer.from(await doc.save()).toString('base64');
  for (const available of [true, false]) {
    const asked = [];
    const { api, w } = desktop({ pick_save: () => ({ path: '/d/a.pdf', token: 't' }), export_pdf_part: () => part, write_project: () => null }, {
      before: (win) => {
        win.TalvoScriptLoader = { load: (name) => {
          asked.push(name);
          if (!available) return Promise.reject(new Error('not served'));
          win.eval(readPdfLib());
          return Promise.resolve(win.PDFLib);
        } };
      },
    });
    assert.equal(w.PDFLib, undefined, 'not loaded with the page');
    const exported = api.exportDocumentPdf({ html: 'whole', page: { widthMm: 210, heightMm: 297 } });
    if (available) assert.deepEqual(plain(await exported), { canceled: false, path: '/d/a.pdf', name: 'a.pdf' });
    else assert.equal(await rejection(exported), 'The PDF library is unavailable.');
    assert.deepEqual(asked, ['pdf-lib']);
  }
});

function readPdfLib() {
  return readFileSync(new URL('../../node_modules/pdf-lib/dist/pdf-lib.min.js', import.meta.url), 'utf8');
}

test('openWebPayload: a hand-off file is inspected, named, remembered and cached; the bridge project stays', async () => {
  const { w, api, log } = desktop();
  const web = w.TalvoPlatform.web;
  const file = new w.File([new TextEncoder().encode('PKG')], 'My: Essay', { type: 'application/zip' });
  const record = await web.suiteFileHandoff.put(file, {});
  const kept = await web.suiteFileHandoff.put(file, { name: 'Kept.TWRITE' });
  const result = await api.openWebPayload(record.key);
  assert.equal(result.name, 'My- Essay.twrite');
  assert.equal(result.path, 'My- Essay.twrite');
  assert.equal(result.web, true);
  assert.deepEqual(plain(result.data), { title: 'Essay', html: '<p>x</p>', migrated: true });
  assert.deepEqual(log[0], ['inspect', 'PKG', 'talvo.write', 'document.json']);
  assert.equal(await web.suiteFileHandoff.get(record.key), null, 'taken once');
  const cached = await web.storage.get('study-recent-payload:my-%20essay.twrite');
  assert.equal(cached.base64, b64('PKG'));
  assert.equal(cached.format, 'twrite');
  assert.equal((await web.recentFiles.list())[0].path, 'My- Essay.twrite');
  assert.equal(api.getProjectPath(), '', 'the bridge project is not changed');
  assert.equal((await api.openWebPayload(kept.key, true)).name, 'Kept.TWRITE');
  assert.ok(await web.suiteFileHandoff.get(kept.key), 'a persistent open keeps the record');
  assert.deepEqual(plain(await api.openWebPayload('web-open:none')), { canceled: true, missing: true });
});
