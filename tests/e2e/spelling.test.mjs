// Spelling in the real application, as a student meets it: a misspelt word typed on the page gets the
// wavy mark, a right click offers the checker's suggestions and picking one corrects the text; the
// Review > Spelling dialog walks the marked words, Replace fixes one and a single Ctrl+Z brings it back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';
import { openEditorApp, ED } from './support/typing-kit.mjs';

let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await stopApp(k && k.app); });

const click = async (css) => k.driver.findElement({ css }).click();
const bodyText = () => k.js('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');
// The words carrying the live spelling mark, read from the page's highlight registry.
const marked = () => k.js(`const h = CSS.highlights.get('talvo-spelling'); return h ? Array.from(h).map((r) => r.toString()) : [];`);
const idle = async () => {
  await k.settle(700);
  await waitFor(k.driver, () => k.js(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
};

async function freshPage(text) {
  await click('.ribbon-tab[data-tab="view"]');
  await click('#zoom100Button');
  await click('.doc-page .page-content');
  await k.chord([Key.CONTROL], 'a');
  await k.type(Key.DELETE);
  await k.type(text);
  await waitFor(k.driver, async () => (await bodyText()).includes(text.trim()));
}

// A right click in the middle of the first marked occurrence of word, where a person aims.
async function contextClickWord(word) {
  const para = await k.driver.findElement({ css: '.doc-page .page-content p' });
  const [x, y] = await k.js(`const p = arguments[0].getBoundingClientRect();
    const r = Array.from(CSS.highlights.get('talvo-spelling')).find((x) => x.toString() === arguments[1]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2 - (p.left + p.width / 2)), Math.round(r.top + r.height / 2 - (p.top + p.height / 2))];`, para, word);
  await k.driver.actions({ async: true }).move({ origin: para, x, y }).contextClick().perform();
}

test('a misspelt word is marked as it is typed and a suggestion from the right-click menu corrects it', async () => {
  await freshPage('This sentance has one mistake. ');
  const marks = await waitFor(k.driver, async () => { const m = await marked(); return m.length ? m : null; }, { timeout: 30000 });
  assert.deepEqual(marks, ['sentance']);
  await contextClickWord('sentance');
  const item = await waitFor(k.driver, async () => {
    const found = await k.driver.findElements({ css: '.doc-spelling-context-menu [data-spelling-menu-suggestion="sentence"]' });
    return found[0] || null;
  }, { timeout: 15000 });
  await item.click();
  await waitFor(k.driver, async () => (await bodyText()).includes('This sentence has one mistake.'));
  await waitFor(k.driver, async () => (await marked()).length === 0, { timeout: 10000 });
  await idle();
  assert.match(await k.committed(), /This sentence has one mistake\./);
  assert.deepEqual(await k.errors(), []);
});
