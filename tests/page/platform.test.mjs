// The platform core: helpers, the web view's storage primitives (localStorage fallback), the
// recent lists, hand-off files, the facade's fallback table and the installer's F11 toggle.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, rejection, bytes } from './support/page-env.mjs';
import { fakeHost, settle, plain } from './support/fake-host.mjs';

const FILES = ['write-platform-config.js', 'talvo-office/talvo-platform.js'];
const page = (options) => loadPage(FILES, options);

test('fileExt, safeBase and mimeForExt', () => {
  const P = page().TalvoOfficePlatform;
  assert.ok(Object.isFrozen(P));
  assert.equal(P.VERSION, '1.4.0');
  for (const [name, ext] of [['Report.PDF', 'pdf'], ['archive.tar.gz', 'gz'], ['README', ''], ['dot.', ''], [null, '']]) {
    assert.equal(P.fileExt(name), ext, String(name));
  }
  for (const [value, strip, out] of [
    ['a/b:c.twrite', ['twrite'], 'a-b-c'],
    ['  ', [], 'untitled'],
    ['', [], 'untitled'],
    ['Essay.TWRITE', 'twrite', 'Essay'],
    ['x<>|y.pdf', ['twrite'], 'x-y.pdf'],
    ['a.twrite.twrite', ['twrite'], 'a.twrite'],
    ['"?*"', [], '-'],
  ]) {
    assert.equal(P.safeBase(value, strip), out, `${value}`);
  }
  assert.equal(Object.keys(P.MIME).length, 27);
  assert.equal(P.mimeForExt('.PNG'), 'image/png');
  assert.equal(P.mimeForExt('m4v'), 'video/x-m4v');
  assert.equal(P.mimeForExt('exe'), 'application/octet-stream');
});

test('normalizeConfig: this product, the object form of formats and the defaults', () => {
  const w = page();
  const P = w.TalvoOfficePlatform;
  const c = P.normalizeConfig(w.TalvoWebPlatformConfig);
  assert.ok(Object.isFrozen(c));
  assert.equal(c.storageNamespace, 'talvo-study');
  assert.deepEqual([...c.supportedFormats], ['twrite']);
  assert.equal(c.primaryFormat, 'twrite');
  assert.equal(c.version, '0.9.10');
  const d = P.normalizeConfig({ extension: '.JSON', formats: { supported: ['.CSV', '', 'csv', 'txt'], primary: 'Md' } });
  assert.deepEqual([...d.supportedFormats], ['md', 'csv', 'txt']);
  assert.equal(d.primaryFormat, 'md');
  assert.equal(d.extension, 'json');
  const e = P.normalizeConfig({});
  assert.equal(e.appName, 'Talvo');
  assert.equal(e.appId, 'talvo-app');
  assert.deepEqual([...e.supportedFormats], ['json']);
  assert.equal(e.mime, 'application/json');
});

test('Base64: 100,000 bytes in slices equal the whole encoding; data URLs decode', () => {
  const P = page().TalvoOfficePlatform;
  const data = new Uint8Array(100000).map((_, i) => (i * 7919) % 256);
  assert.equal(P.bytesBase64(data), Buffer.from(data).toString('base64'));
  assert.equal(P.bytesBase64([]), '');
  assert.deepEqual(bytes(P.base64Bytes('data:application/pdf;base64,QUJD')), new Uint8Array([65, 66, 67]));
  assert.equal(P.bytesText(P.base64Bytes(P.bytesBase64(new TextEncoder().encode('čšž')))), 'čšž');
});

test('without IndexedDB the stores live in localStorage under their namespaced keys', async () => {
  const w = page();
  const web = w.TalvoOfficePlatform.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  assert.equal(await web.storage.set('recovery', { data: { a: 1 } }), true);
  assert.equal(w.localStorage.getItem('talvo-study:platform:talvo-write:recovery'), '{"data":{"a":1}}');
  assert.deepEqual(plain(await web.storage.get('recovery')), { data: { a: 1 } });
  assert.equal(await web.suiteStorage.set('settings', { ui: {} }), true);
  assert.ok(w.localStorage.getItem('talvo-study:suite:settings'));
  w.localStorage.setItem('talvo-study:suite:broken', '{oops');
  assert.equal(await web.suiteStorage.get('broken'), null);
  assert.equal(await web.suiteStorage.get('absent'), null);
  assert.equal(await web.storage.delete('recovery'), true);
  assert.equal(await web.storage.get('recovery'), null);
  const ns = w.TalvoOfficePlatform.createWebPrimitives(w, { appId: 'x', storageNamespace: 'My Suite!!' });
  await ns.storage.set('k', 1);
  assert.equal(w.localStorage.getItem('my-suite-:platform:x:k'), '1');
});

test('storage failures answer false or null, never reject', async () => {
  const w = page();
  const web = w.TalvoOfficePlatform.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  Object.defineProperty(w, 'localStorage', { get() { throw new Error('denied'); }, configurable: true });
  assert.equal(await web.storage.set('a', 1), false);
  assert.equal(await web.storage.get('a'), null);
  assert.equal(await web.storage.delete('a'), false);
});

test('recent lists: same path once and first, newest time; the suite list keeps 100 rows, the app list 20', async () => {
  const w = page();
  const web = w.TalvoOfficePlatform.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  await web.suiteRecentFiles.record({ path: '/a/Essay.twrite', lastOpenedAt: '2024-01-01T00:00:00.000Z' });
  await web.suiteRecentFiles.record({ path: '/b/Other.twrite', lastOpenedAt: '2024-01-02T00:00:00.000Z' });
  let list = await web.suiteRecentFiles.record({ path: '/a/Essay.twrite', lastOpenedAt: '2024-02-01T00:00:00.000Z', kind: 'document' });
  assert.equal(list.length, 2);
  assert.deepEqual(plain(list[0]), { name: '/a/Essay.twrite', path: '/a/Essay.twrite', format: 'twrite', appId: 'talvo-write', lastOpenedAt: '2024-02-01T00:00:00.000Z', kind: 'document' });
  for (let i = 0; i < 101; i += 1) list = await web.suiteRecentFiles.record({ path: `/p/${i}.twrite` });
  assert.equal(list.length, 100);
  assert.equal(list[0].path, '/p/100.twrite');
  assert.ok(!list.some((row) => row.path === '/a/Essay.twrite'));
  for (let i = 0; i < 25; i += 1) list = await web.recentFiles.record({ name: `n${i}.twrite` });
  assert.equal(list.length, 20);
  assert.equal(list[0].path, 'n24.twrite');
  assert.equal(list[0].appId, 'talvo-write');
  assert.deepEqual(plain(await web.recentFiles.record({ path: '   ' })), plain(list));
  list = await web.recentFiles.remove('n24.twrite');
  assert.equal(list[0].path, 'n23.twrite');
  w.localStorage.setItem('talvo-study:platform:talvo-write:recent-files', '{"not":"a list"}');
  assert.deepEqual(plain(await web.recentFiles.list()), []);
});

test('hand-off files: put needs a browser file; take answers the bytes once', async () => {
  const w = page();
  const web = w.TalvoOfficePlatform.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  assert.equal(await rejection(web.suiteFileHandoff.put({ name: 'x' })), 'A browser File is required.');
  const file = new w.File([new Uint8Array([1, 2, 3])], 'Essay.TWRITE', { type: '' });
  const record = await web.suiteFileHandoff.put(file, {});
  assert.match(record.key, /^web-open:/);
  assert.equal(record.format, 'twrite');
  assert.equal(record.size, 3);
  assert.equal(record.type, 'application/octet-stream');
  const copied = await web.suiteFileHandoff.copy(record.key);
  assert.notEqual(copied.key, record.key);
  const taken = await web.suiteFileHandoff.take(record.key);
  assert.deepEqual(bytes(taken.bytes), new Uint8Array([1, 2, 3]));
  assert.equal(await web.suiteFileHandoff.get(record.key), null);
  assert.ok(await web.suiteFileHandoff.get(copied.key));
});

test('facade without a host: every feature answers its harmless value', async () => {
  const w = page();
  const P = w.TalvoOfficePlatform;
  const web = P.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  const f = P.createFacade({ mode: 'web', api: {}, config: w.TalvoWebPlatformConfig, web });
  const unsupported = { canceled: true, unsupported: true };
  for (const name of ['openFile', 'saveFile', 'saveFileAs', 'pickMedia', 'exportFile']) {
    assert.deepEqual(plain(await f[name]('x')), unsupported, name);
  }
  assert.deepEqual(plain(await f.recovery.save({})), { ok: false, unsupported: true });
  assert.equal(await f.recovery.get(), null);
  assert.equal(await f.recovery.clear(), false);
  assert.equal(await f.recovery.prompt(), 'discard');
  assert.equal(await f.clipboard.readHtml(), '');
  assert.deepEqual(plain(await f.suiteIntents.send({})), { delivered: false, launched: false, unavailable: true });
  assert.equal(typeof f.suiteIntents.on(() => {}), 'function');
  assert.deepEqual(plain(await f.recentFiles.list()), []);
  assert.deepEqual(plain(await f.notifications.show({ body: 'b' })), { shown: true, method: 'event' });
  assert.equal(f.isWeb, true);
  assert.equal(f.capabilities.fileOpen, false);
  assert.equal(f.capabilities.recovery, false);
  assert.equal(f.capabilities.print, true);
  assert.equal(f.capabilities.suiteIntents, false);
  const bare = P.createFacade({ mode: 'web', api: null });
  assert.equal(await bare.suiteStorage.get('settings'), null);
  assert.equal(await bare.suiteStorage.set('settings', {}), false);
  assert.deepEqual(plain(await bare.suiteRecentFiles.list()), []);
  assert.deepEqual(plain(await bare.notifications.show({})), { shown: false, unsupported: true });
  assert.equal(await bare.storage.get('x'), null);
});

test('facade with a host: mapped names first, then fallback names, arguments unchanged', async () => {
  const w = page();
  const P = w.TalvoOfficePlatform;
  const web = P.createWebPrimitives(w, w.TalvoWebPlatformConfig);
  const seen = [];
  const api = {
    openProject: (...a) => (seen.push(['openProject', a]), 'opened'),
    openWorkbook: () => 'wrong',
    saveWriteDocument: (...a) => (seen.push(['saveWriteDocument', a]), 'saved'),
    saveProject: () => 'wrong',
    printDocument: (p) => ({ printed: p }),
    getRecovery: () => ({ data: 1 }),
    saveRecovery: () => ({ ok: true }),
    getRecentProjects: () => [{ path: '/x' }],
    clipboardReadOffice: () => ({ html: '<b>x</b>', text: 'x' }),
    clipboardWriteHtml: (h, t) => (seen.push(['clipboardWriteHtml', [h, t]]), true),
    suiteStorageGet: (k) => ({ key: k }),
    suiteStorageSet: () => true,
  };
  const f = P.createFacade({ mode: 'desktop', api, web, map: { openFile: 'openProject', saveFile: 'saveWriteDocument' } });
  assert.equal(await f.openFile(1, 'two'), 'opened');
  assert.equal(await f.saveFile({ write: {} }, 'n', false), 'saved');
  assert.deepEqual(seen.slice(0, 2), [['openProject', [1, 'two']], ['saveWriteDocument', [{ write: {} }, 'n', false]]]);
  assert.deepEqual(plain(await f.print('p')), { printed: 'p' });
  assert.deepEqual(plain(await f.recovery.get()), { data: 1 });
  assert.deepEqual(plain(await f.recentFiles.list()), [{ path: '/x' }]);
  assert.deepEqual(plain(await f.clipboard.read()), { html: '<b>x</b>', text: 'x' });
  assert.equal(await f.clipboard.writeHtml('<i>a</i>', 'a'), true);
  assert.deepEqual(seen[2], ['clipboardWriteHtml', ['<i>a</i>', 'a']]);
  assert.deepEqual(plain(await f.suiteStorage.get('settings')), { key: 'settings' });
  assert.equal(f.mode, 'desktop');
  assert.equal(f.capabilities.fileOpen, true);
  assert.equal(f.capabilities.recovery, true);
  assert.equal(f.capabilities.suiteStorage, true);
  assert.equal(f.capabilities.fileSaveAs, false);
  assert.equal(f.api, api);
});

test('install sets the globals and the page mode; F11 toggles the main window once at a time', async () => {
  const host = fakeHost();
  let release;
  host.toggle = () => new Promise((resolve) => { release = resolve; });
  const w = page({ before: (win) => { win.__TALVO_IPC__ = host.ipc; } });
  const api = { x: 1 };
  const facade = w.TalvoOfficePlatform.install(w, { mode: 'desktop', api, config: w.TalvoWebPlatformConfig, legacyGlobal: 'talvoDesktop', aliases: ['TalvoHost'] });
  assert.equal(w.TalvoPlatform, facade);
  assert.equal(w.talvoDesktop, api);
  assert.equal(w.TalvoHost, facade);
  assert.equal(w.document.documentElement.getAttribute('data-platform'), 'desktop');
  const press = (repeat = false) => {
    const ev = new w.KeyboardEvent('keydown', { key: 'F11', repeat, cancelable: true });
    w.dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  assert.equal(press(), true);
  await settle();
  assert.equal(press(true), true);
  assert.equal(press(), true);
  assert.deepEqual(host.windowCalls, ['toggleMaximize']);
  release();
  await settle();
  press();
  await settle();
  assert.deepEqual(host.windowCalls, ['toggleMaximize', 'toggleMaximize']);
});

test('F11: a failed toggle is logged; print windows and web mode do not listen', async () => {
  const warnings = [];
  const host = fakeHost();
  host.toggle = () => Promise.reject('no window');
  const w = page({ before: (win) => { win.__TALVO_IPC__ = host.ipc; win.console.warn = (...a) => warnings.push(a); } });
  w.TalvoOfficePlatform.install(w, { mode: 'desktop', api: {} });
  w.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'F11' }));
  await settle();
  assert.deepEqual(warnings, [['[Talvo] Full screen:', 'no window']]);

  for (const [label, mode] of [['print-1', 'desktop'], ['main', 'web']]) {
    const other = fakeHost({}, { label });
    const v = page({ before: (win) => { win.__TALVO_IPC__ = other.ipc; } });
    v.TalvoOfficePlatform.install(v, { mode, api: {} });
    v.dispatchEvent(new v.KeyboardEvent('keydown', { key: 'F11' }));
    await settle();
    assert.deepEqual(other.windowCalls, [], label);
  }
});
