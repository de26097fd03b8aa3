// A seeded run of random editing with real keys on a ten-page document: typing, Enter, Backspace,
// Delete, Shift+arrows, Ctrl+A, Ctrl+B at a caret, Tab, undo, redo, copy and paste. Afterwards undoing
// everything gives the original document exactly, redoing everything the final one, no page overflows
// and nothing went to the console. The seed is printed; replay a run with TALVO_RANDOM_SEED=<seed>.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditorApp, ED } from './support/typing-kit.mjs';

const OPERATIONS = 240;
const BATCH = 12;
const SEED = Number(process.env.TALVO_RANDOM_SEED) || (Date.now() % 2147483647);

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Block ids given to new paragraphs are not part of what a student sees; states are compared without them
// once new paragraphs exist (the original document is compared exactly).
const withoutNewIds = (html) => String(html).replace(/ data-doc-block-id="block-[^"]*"/g, '');

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });

const WORDS = ['essay', 'thesis', 'river', 'Ljubljana', 'page', 'student', 'notes', 'draft', 'evidence', 'chapter'];
function body(rand) {
  const out = [];
  for (let i = 0; i < 66; i += 1) {
    const n = 40 + Math.floor(rand() * 30);
    out.push(`<p data-doc-block-id="r${i}">` + Array.from({ length: n }, () => WORDS[Math.floor(rand() * WORDS.length)]).join(' ') + '.</p>');
  }
  return out.join('');
}

test(`a seeded random editing run keeps undo, redo and the pages whole (seed ${SEED})`, async () => {
  console.log(`random editing seed: ${SEED} (replay with TALVO_RANDOM_SEED=${SEED})`);
  const { Key } = k;
  const rand = mulberry32(SEED);
  const pick = (list) => list[Math.floor(rand() * list.length)];
  await k.load(body(rand));
  const pages = (await k.pages()).length;
  assert.ok(pages >= 9, `the document has ${pages} pages (seed ${SEED})`);
  const original = await k.committed();
  // Start with the caret inside a random paragraph.
  await k.caret(`r${Math.floor(rand() * 60)}`, Math.floor(rand() * 30));

  const ops = [
    [24, () => [[], Array.from({ length: 1 + Math.floor(rand() * 8) }, () => pick('abcdefghij klmnoprstuv. ')).join('')]],
    [6, () => [[], Key.ENTER]],
    [8, () => [[], Key.BACK_SPACE]],
    [8, () => [[], Key.DELETE]],
    [10, () => [[Key.SHIFT], pick([Key.ARROW_LEFT, Key.ARROW_RIGHT, Key.ARROW_UP, Key.ARROW_DOWN, Key.END, Key.HOME])]],
    [10, () => [[], pick([Key.ARROW_LEFT, Key.ARROW_RIGHT, Key.ARROW_UP, Key.ARROW_DOWN])]],
    [1, () => [[Key.CONTROL], 'a']],
    [4, () => [[Key.CONTROL], 'b']],
    [3, () => [[], Key.TAB]],
    [4, () => [[Key.CONTROL], 'z']],
    [3, () => [[Key.CONTROL], 'y']],
    [2, () => [[Key.CONTROL], 'c']],
    [2, () => [[Key.CONTROL], 'v']]
  ];
  const total = ops.reduce((n, o) => n + o[0], 0);
  const next = () => {
    let r = rand() * total;
    for (const [w, f] of ops) { if (r < w) return f(); r -= w; }
    return ops[0][1]();
  };
  const log = [];
  for (let done = 0; done < OPERATIONS; done += BATCH) {
    let a = k.driver.actions({ async: true });
    for (let i = 0; i < BATCH; i += 1) {
      const [mods, key] = next();
      log.push(mods.length ? `${mods.map((m) => (m === Key.CONTROL ? 'Ctrl' : 'Shift')).join('+')}+${key}` : key);
      for (const m of mods) a = a.keyDown(m);
      a = a.sendKeys(key);
      for (const m of mods.slice().reverse()) a = a.keyUp(m);
    }
    await a.perform();
    await k.settle(120 + Math.floor(rand() * 300));
    // What the page shows is what the undo history holds once the pending commit ran.
    const held = await k.js(`const e = ${ED}; e.flushPendingHistory(); const s = e.history.state(e.history.index);
      return { live: e.serializeHtml(), state: s && s.html, deferred: !!e.state.deferredCommit, lock: !!e.state.reflowLock };`);
    if (withoutNewIds(held.live) !== withoutNewIds(held.state)) {
      await k.settle(1500);
      const again = await k.js(`const e = ${ED}; e.flushPendingHistory(); const s = e.history.state(e.history.index); return [e.serializeHtml(), s && s.html];`);
      assert.equal(withoutNewIds(again[0]), withoutNewIds(again[1]), `the history holds the page after keys ${log.slice(-BATCH).join(' ')} (seed ${SEED}; deferred ${held.deferred}, lock ${held.lock})`);
    }
  }
  await k.settle(1500);
  const final = await k.committed();
  const count = await k.js(`return ${ED}.history.count`);
  // The run may end after undo keys: the final state is the current one, redo states may follow it.
  const finalIndex = await k.js(`return ${ED}.history.index`);
  const context = `seed ${SEED}, ${count} undo states`;
  assert.ok(count < 80, `the run fits the undo history (${context})`);
  assert.deepEqual(await k.overflowing(), [], `no page overflows (${context})`);

  // Undo everything with Ctrl+Z, then redo everything with Ctrl+Y.
  for (let i = 0; i < count + 2 && (await k.js(`return ${ED}.history.index`)) > 0; i += 1) await k.chord([Key.CONTROL], 'z');
  await k.settle(300);
  // Undoing never adds a state (which would drop the redo states).
  assert.equal(await k.js(`return ${ED}.history.count`), count, `undo keeps every state (${context})`);
  assert.equal(await k.js(`return ${ED}.history.index`), 0, context);
  assert.equal(await k.js(`return ${ED}.serializeHtml()`), original, `undo of everything gives the original (${context})`);
  const steps = [];
  for (let i = 0; i < count + 2 && (await k.js(`return ${ED}.history.index`)) < finalIndex; i += 1) {
    await k.chord([Key.CONTROL], 'y');
    steps.push(await k.js(`return ${ED}.history.index + '/' + ${ED}.history.count`));
  }
  // Balancing below the view waits out a burst of keys, then pours the pages there in slices: they are
  // read once it has run.
  await k.waitFor(async () => !(await k.js(`const st = ${ED}.state; return !!(st.overflowFrame || st.underflowFrame || st.pourFrame || st.reflowLock)`)), { timeout: 20000 });
  await k.settle(300);
  assert.equal(await k.js(`return ${ED}.history.index`), finalIndex, `redo reaches the final state (${context}; ${steps.join(' ')})`);
  assert.equal(withoutNewIds(await k.js(`return ${ED}.serializeHtml()`)), withoutNewIds(final), `redo of everything gives the final state (${context})`);
  assert.deepEqual(await k.overflowing(), [], `no page overflows after redo (${context})`);
  assert.deepEqual(await k.errors(), [], `no console errors (${context}); keys: ${log.join(' ')}`);
});
