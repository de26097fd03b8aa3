// The web view keeps its storage in the per-user data folder: localStorage and IndexedDB
// survive a restart of the application.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, openApp } from './harness.mjs';

test('page storage survives a restart', async () => {
  const home = makeHome();
  let app = await openApp({ home });
  await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    localStorage.setItem('talvo-test', 'kept');
    const open = indexedDB.open('talvo-test-db', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onsuccess = () => {
      const tx = open.result.transaction('kv', 'readwrite');
      tx.objectStore('kv').put('value', 'key');
      tx.oncomplete = () => { open.result.close(); done(true); };
    };
    open.onerror = () => done(false);`);
  await app.quit();

  app = await openApp({ home });
  try {
    const found = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const local = localStorage.getItem('talvo-test');
      const open = indexedDB.open('talvo-test-db', 1);
      open.onsuccess = () => {
        const req = open.result.transaction('kv').objectStore('kv').get('key');
        req.onsuccess = () => done({ local, idb: req.result });
        req.onerror = () => done({ local, idb: null });
      };
      open.onerror = () => done({ local, idb: null });`);
    assert.deepEqual(found, { local: 'kept', idb: 'value' });
  } finally {
    await app.quit();
  }
});
