// The script loader: a library named in its table is added as one same-origin script element the first
// time it is asked for and answered from its global afterwards; a failed load is reported and tried again
// on the next request; names outside the table never reach the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { loadPage, rejection, ROOT } from './support/page-env.mjs';

function setup() {
  const win = loadPage(['talvo-script-loader.js']);
  const scripts = () => Array.from(win.document.querySelectorAll('script'));
  // Plays the browser's part: the element's file runs (or fails) and its event fires.
  const finish = (script, run) => {
    if (run) run(win);
    script.dispatchEvent(new win.Event(run === null ? 'error' : 'load'));
  };
  return { win, loader: win.TalvoScriptLoader, scripts, finish };
}

test('each library in the table is one vendored file that installs its global when run', () => {
  const vendor = new Map(JSON.parse(fs.readFileSync(path.join(ROOT, 'host/assets/vendor-files.json'), 'utf8')).map(([from, key]) => [key, from]));
  const { loader } = setup();
  assert.deepEqual(Object.keys(loader.SCRIPTS), ['pdf-lib', 'katex']);
  for (const [name, entry] of Object.entries(loader.SCRIPTS)) {
    const from = vendor.get(path.posix.normalize('/editor/' + entry.src));
    assert.ok(from, `${name}: ${entry.src} is in the vendor table`);
    const win = loadPage([path.join(ROOT, from)]);
    assert.ok(win[entry.global], `${name} installs ${entry.global}`);
  }
});

test('a library is added once, answered from its global, and not added again once there', async () => {
  const { win, loader, scripts, finish } = setup();
  assert.equal(loader.loaded('katex'), false);
  const first = loader.load('katex');
  const again = loader.load('katex');
  assert.equal(first, again);
  assert.deepEqual(scripts().map((s) => s.getAttribute('src')), ['assets/vendor/katex/katex.min.js']);
  assert.equal(scripts()[0].parentElement, win.document.head);
  const katex = { renderToString: () => '' };
  finish(scripts()[0], (w) => { w.katex = katex; });
  assert.equal(await first, katex);
  assert.equal(loader.loaded('katex'), true);
  assert.equal(await loader.load('katex'), katex);
  assert.equal(scripts().length, 1);
});

test('a failed load is reported, its element removed, and the next request tries again', async () => {
  const cases = [
    { name: 'the file does not load', run: null, message: 'TalvoScriptLoader: pdf-lib could not be loaded' },
    { name: 'the file runs without its global', run: () => {}, message: 'TalvoScriptLoader: pdf-lib loaded without PDFLib' }
  ];
  for (const c of cases) {
    const { loader, scripts, finish } = setup();
    const pending = loader.load('pdf-lib');
    finish(scripts()[0], c.run);
    assert.equal(await rejection(pending), c.message, c.name);
    assert.equal(scripts().length, 0, c.name);
    const retry = loader.load('pdf-lib');
    assert.notEqual(retry, pending, c.name);
    finish(scripts()[0], (w) => { w.PDFLib = { PDFDocument: {} }; });
    assert.ok((await retry).PDFDocument, c.name);
  }
});

test('names outside the table are refused without touching the page', async () => {
  const { loader, scripts } = setup();
  for (const name of ['jquery', '__proto__', 'constructor', 'toString', '']) {
    assert.equal(await rejection(loader.load(name)), 'TalvoScriptLoader: unknown script ' + name);
    assert.equal(loader.loaded(name), false);
  }
  assert.equal(scripts().length, 0);
});
