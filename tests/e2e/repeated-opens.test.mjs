// Opening one project after another in the same session (Ctrl+O each time), in the real application: once
// the next document is open and the web process has run a full collection, nothing of the earlier one is
// still alive (its model, its pages near and far from view, a typed block, the words its spelling review
// and marks found), and the same project opened again lays out exactly as it did the first time, with no
// layout column or page left over.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openEditorApp, ED } from './support/typing-kit.mjs';
import { openProject, writeProject } from './support/project-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });

const WORDS = 'thesis chapter method sample result figure table source argument evidence'.split(' ');
const prose = (seed, n) => Array.from({ length: n }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(' ');
// About ninety pages: long enough that pages far from view are held as stored text and the rest of the
// document is laid out in the background after the first pages show.
function longBody(tag) {
  const out = [];
  for (let i = 0; i < 260; i += 1) {
    if (i % 8 === 0) out.push(`<h2 data-doc-block-id="h${i}">${tag} part ${i / 8 + 1}</h2>`);
    // A misspelt word near the start and one far into the document, for the spelling marks and review.
    out.push(`<p data-doc-block-id="p${i}">${tag} ${i} ${prose(i, 120)}${i === 2 || i === 200 ? ' recieve' : ''}.</p>`);
  }
  return out.join('');
}

// Asks the test build's web process for a full garbage collection and waits for it to finish.
const collect = () => k.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
  window.webkit.messageHandlers.talvoTestCollect.postMessage('').then(() => done(true), (e) => done(String(e)));`);
const marked = () => k.js(`const h = CSS.highlights.get('talvo-spelling'); return h ? Array.from(h).map((r) => r.toString()) : [];`);
const click = async (css) => k.driver.findElement({ css }).click();
const laidOut = () => k.waitFor(() => k.js('return !document.documentElement.hasAttribute("data-talvo-layout-pending")'), { timeout: 120000 });
const pageStack = () => k.js(`const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  return { pages: pages.length, stored: pages.filter((p) => ${ED}.runtime.isVirtualized(p)).length,
    firstPage: Array.from(pages[0].querySelectorAll('.page-content > [data-doc-block-id]')).map((b) => b.getAttribute('data-doc-block-id')),
    columns: document.querySelectorAll('[data-doc-layout-column]').length }`);

test('an opened document releases the one before it; the same project opens again alike', async () => {
  const home = k.app.home;
  const first = writeProject(path.join(home, 'first.twrite'), { html: longBody('Alpha') });
  const second = writeProject(path.join(home, 'second.twrite'), { html: '<p data-doc-block-id="n1">Beta note for the seminar.</p>' });

  await openProject(k.driver, home, first, 'Alpha 0 ');
  await laidOut();
  const firstTime = await pageStack();
  assert.ok(firstTime.pages > 60 && firstTime.stored > 0, `a long document with stored pages: ${JSON.stringify(firstTime)}`);

  // A few words typed with real keys: the document now has a typed state in its history and its block store.
  await k.caret('p1', 6);
  await k.type('typed ');
  await k.waitText('p1', (t) => t.startsWith('Alpha typed 1 '));
  await k.js(`${ED}.flushPendingHistory()`);
  assert.ok((await k.history()).length >= 2, 'the typing is an undo state of its own');

  // The spelling review from the ribbon reads the whole document and stops at the first misspelt word.
  await k.waitFor(async () => (await marked()).includes('recieve'), { timeout: 30000 });
  await click('.ribbon-tab[data-tab="review"]');
  await click('#spellingButton');
  await k.waitFor(() => k.js(`return document.querySelector('#writeSpellingDialog [data-spelling-word]').textContent === 'recieve'`), { timeout: 30000 });
  await click('#writeSpellingDialog [data-spelling-close]');

  // Weak references to what belonged to the first document, taken while it is open.
  await k.js(`const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
    window.__earlier = { model: new WeakRef(${ED}.state.model), firstPage: new WeakRef(pages[0]),
      typedBlock: new WeakRef(document.querySelector('#pageStack [data-doc-block-id="p1"]')),
      farPage: new WeakRef(pages[pages.length - 10]), lastPage: new WeakRef(pages[pages.length - 1]) };`);

  // The typed words are given up (set-up only, as the benches do): the save prompt is not what is tested here.
  await k.js(`${ED}.markDirty(false)`);
  await openProject(k.driver, home, second, 'Beta note');
  await laidOut();
  assert.deepEqual(await k.history(), ['Open document'], 'the history starts again with the opened document');
  assert.deepEqual(await k.js('return Array.from(document.querySelectorAll(\'[data-history-action="undo"]\'), (b) => b.disabled)').then((l) => [...new Set(l)]), [true],
    'nothing to undo into the earlier document');
  // What is still on its way (a worker's answer, a timer) may hold the earlier pages for a moment: each
  // look is made after a full collection, until none is left or the time runs out.
  const earlierAlive = () => k.js('return Object.entries(window.__earlier).filter(([, r]) => r.deref() !== undefined).map(([name]) => name)');
  let alive = null;
  await k.waitFor(async () => { await collect(); alive = await earlierAlive(); return alive.length === 0; }, { timeout: 20000, interval: 500 }).catch(() => {});
  assert.deepEqual(alive, [], 'nothing of the earlier document outlives it');

  // The same project again: the same pages, the same first page, nothing left over from the last layouts.
  await openProject(k.driver, home, first, 'Alpha 0 ');
  await laidOut();
  const again = await pageStack();
  assert.deepEqual({ ...again, stored: again.stored > 0 }, { ...firstTime, stored: true });
  assert.equal(again.columns, 0);
  assert.deepEqual(await k.errors(), []);
});
