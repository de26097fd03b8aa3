// Proofing in the real application, as a student meets it: a misspelt word typed on the page gets the
// wavy mark and a right click offers the checker's suggestions; the Review > Spelling dialog replaces a
// word as one undo step; Review > Language sets a paragraph to Croatian; Word Count and the status bar
// count a known text; Layout > Hyphenation breaks a long word at the line end without saving a marker.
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
  // Input state left by an earlier test's pointer actions is released first.
  await k.driver.actions().clear();
  await click('.ribbon-tab[data-tab="view"]');
  await click('#zoom100Button');
  // An empty one-paragraph body to start from (set-up only); then the student clicks and types.
  await k.load('<p data-doc-block-id="b1"><br></p>');
  await click('.doc-page .page-content p');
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

// Picks an option of a quick-form select as a person does: open the list, choose by its value.
async function chooseInForm(field, value) {
  await click(`#quickFormDialog [data-quick-field="${field}"] option[value="${value}"]`);
}
async function setLanguage(lang, scope) {
  await click('.ribbon-tab[data-tab="review"]');
  await click('#languageButton');
  await waitFor(k.driver, () => k.js('return !document.getElementById("quickFormDialog").classList.contains("hidden")'));
  await chooseInForm('language', lang);
  await chooseInForm('scope', scope);
  await click('#quickFormApplyButton');
}

test('the Review > Spelling dialog replaces a word with a suggestion as one undo step', async () => {
  await freshPage('I recieve letters.');
  await waitFor(k.driver, async () => (await marked()).includes('recieve'), { timeout: 30000 });
  await idle();
  await click('.ribbon-tab[data-tab="review"]');
  await click('#spellingButton');
  await waitFor(k.driver, () => k.js(`return document.querySelector('#writeSpellingDialog [data-spelling-word]').textContent === 'recieve'`), { timeout: 15000 });
  assert.equal(await k.js(`return document.querySelector('#writeSpellingDialog [data-spelling-status]').textContent`), 'Check this word');
  const suggestion = await waitFor(k.driver, async () => (await k.driver.findElements({ css: '#writeSpellingDialog [data-spelling-suggestion="receive"]' }))[0] || null);
  await suggestion.click();
  assert.equal(await k.js(`return document.querySelector('[data-spelling-replacement]').value`), 'receive');
  await click('#writeSpellingDialog [data-spelling-replace]');
  await waitFor(k.driver, async () => (await bodyText()).includes('I receive letters.'));
  await waitFor(k.driver, () => k.js(`return document.querySelector('#writeSpellingDialog [data-spelling-status]').textContent === 'Spelling review complete.'`), { timeout: 15000 });
  await click('#writeSpellingDialog [data-spelling-close]');
  assert.equal(await k.js('return document.getElementById("writeSpellingDialog").classList.contains("hidden")'), true);
  await idle();
  assert.ok((await k.history()).includes('Spelling correction'));
  await k.chord([Key.CONTROL], 'z');
  await waitFor(k.driver, async () => (await bodyText()).includes('I recieve letters.'));
  assert.deepEqual(await k.errors(), []);
});

test('a paragraph set to Croatian is checked with the Croatian dictionary', async () => {
  await freshPage('Volim svoju kuću i vrtt.');
  await setLanguage('hr', 'paragraph');
  await waitFor(k.driver, () => k.js(`return document.querySelector('.doc-page .page-content p').getAttribute('lang') === 'hr'`));
  const marks = await waitFor(k.driver, async () => { const m = await marked(); return m.includes('vrtt') ? m : null; }, { timeout: 60000 });
  assert.deepEqual(marks, ['vrtt']);
  await idle();
  assert.match(await k.committed(), /<p[^>]* lang="hr"[^>]*>Volim svoju kuću i vrtt\.<\/p>/);
});

test('Review > Word Count and the status bar count a known text', async () => {
  await freshPage('One two three.');
  await k.type(Key.ENTER, 'Four five.');
  await waitFor(k.driver, () => k.js(`return document.getElementById('wordStatus').textContent === '5 words'`), { timeout: 20000 });
  await click('#wordStatus');
  await waitFor(k.driver, () => k.js('return !document.getElementById("wordCountDialog").classList.contains("hidden")'));
  const figures = await k.js(`return ['wordCountWords', 'wordCountParagraphs', 'wordCountCharactersNoSpaces', 'wordCountCharactersWithSpaces', 'wordCountPages']
    .map((id) => document.getElementById(id).textContent)`);
  assert.deepEqual(figures, ['5', '2', '21', '24', '1']);
  assert.equal(await k.js('return document.querySelector("[data-word-count-selection]").hidden'), true);
  await click('#wordCountCloseButton');
  assert.equal(await k.js('return document.getElementById("wordCountDialog").classList.contains("hidden")'), true);
  // With the second paragraph selected (Shift+Home from its end), the ribbon's Word Count adds its words.
  await k.chord([Key.SHIFT], Key.HOME);
  await click('.ribbon-tab[data-tab="review"]');
  await click('#wordCountButton');
  await waitFor(k.driver, () => k.js('return !document.getElementById("wordCountDialog").classList.contains("hidden")'));
  assert.equal(await k.js('return document.querySelector("[data-word-count-selection]").hidden'), false);
  assert.equal(await k.js('return document.getElementById("wordCountSelectionWords").textContent'), '2');
  assert.equal(await k.js('return document.getElementById("wordCountWords").textContent'), '5');
  await k.type(Key.ESCAPE);
  await waitFor(k.driver, () => k.js('return document.getElementById("wordCountDialog").classList.contains("hidden")'));
  // A footnote typed at the end: the dialog counts its words and characters, the status bar the body's.
  await k.chord([Key.CONTROL], Key.END);
  await click('.ribbon-tab[data-tab="references"]');
  await click('#footnoteButton');
  await waitFor(k.driver, () => k.js('return !!document.querySelector(".doc-page .doc-note-text")'));
  await k.type('Six seven');
  await idle();
  await click('#wordStatus');
  await waitFor(k.driver, () => k.js('return !document.getElementById("wordCountDialog").classList.contains("hidden")'));
  const withNote = await k.js(`return ['wordCountWords', 'wordCountParagraphs', 'wordCountCharactersNoSpaces', 'wordCountCharactersWithSpaces', 'wordCountPages']
    .map((id) => document.getElementById(id).textContent)`);
  assert.deepEqual(withNote, ['7', '2', '29', '33', '1']);
  await click('#wordCountCloseButton');
  assert.equal(await k.js('return document.getElementById("wordStatus").textContent'), '5 words');
});

// Words whose first and last letters sit on different lines: broken by a hyphen at a line end.
const brokenWords = () => k.js(`const p = document.querySelector('.doc-page .page-content p');
  const text = []; const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) for (let i = 0; i < n.length; i++) text.push([n, i]);
  const top = ([n, i]) => { const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1); return Math.round(r.getBoundingClientRect().top); };
  const out = []; let word = [];
  // The second letter, not the first: a line's first character can report the previous line's box.
  const flush = () => { if (word.length > 2 && Math.abs(top(word[1]) - top(word[word.length - 1])) > 6) out.push(word.map(([n, i]) => n.data[i]).join('')); word = []; };
  for (const c of text) { if (/\\p{L}/u.test(c[0].data[c[1]])) word.push(c); else flush(); }
  flush();
  return out;`);

test('Layout > Hyphenation breaks long Croatian words at the line end; the saved body holds no marker', async () => {
  const text = 'Studentica je pročitala poglavlje o računalnoj sigurnosti, zabilježila najvažnije pretpostavke i usporedila ' +
    'rezultate istraživanja s udžbenikom, pa je profesorica pohvalila njezinu samostalnost i temeljitost u razmišljanju.';
  await freshPage(text);
  await setLanguage('hr', 'document');
  await idle();
  assert.deepEqual(await brokenWords(), []);
  assert.equal(await k.js('return document.querySelectorAll("[data-talvo-auto-hyphen]").length'), 0);
  await click('.ribbon-tab[data-tab="layout"]');
  await click('#hyphenationButton');
  await waitFor(k.driver, async () => (await brokenWords()).length > 0, { timeout: 15000 });
  assert.equal(await k.js(`return document.getElementById('hyphenationButton').getAttribute('aria-pressed')`), 'true');
  assert.ok(await k.js('return document.querySelectorAll(".page-content [data-talvo-auto-hyphen]").length') > 0);
  await idle();
  const saved = await k.committed();
  assert.doesNotMatch(saved, /data-talvo-auto-hyphen/);
  assert.ok(saved.includes(text), 'the saved text is whole');
  // Off again: the markers go and no word is broken.
  await click('#hyphenationButton');
  await waitFor(k.driver, async () => (await brokenWords()).length === 0, { timeout: 15000 });
  await waitFor(k.driver, () => k.js('return document.querySelectorAll(".page-content [data-talvo-auto-hyphen]").length === 0'));
});

test('a misspelt word is marked as it is typed and a suggestion from the right-click menu corrects it', async () => {
  await freshPage('This sentance has one mistake. ');
  await setLanguage('en', 'document');
  const marks = await waitFor(k.driver, async () => { const m = await marked(); return m.length ? m : null; }, { timeout: 30000 });
  assert.deepEqual(marks, ['sentance']);
  await contextClickWord('sentance');
  const item = await waitFor(k.driver, async () => {
    const found = await k.driver.findElements({ css: '.doc-spelling-context-menu [data-spelling-menu-suggestion="sentence"]' });
    return found[0] || null;
  }, { timeout: 15000 });
  await item.click();
  await waitFor(k.driver, async () => (await bodyText()).includes('This sentence has one mistake.'));
  await waitFor(k.driver, async () => (await marked()).length === 0, { timeout: 20000 });
  await idle();
  assert.match(await k.committed(), /This sentence has one mistake\./);
  assert.deepEqual(await k.errors(), []);
});

test('Ignore and Add to Dictionary from the right-click menu take the mark away; Shift+Spelling turns checking off', async () => {
  // Lower case only: after a WebDriver right click, WebKitWebDriver types capitals as small letters.
  await freshPage('grezzly talvoduz notes. ');
  await waitFor(k.driver, async () => (await marked()).length === 2, { timeout: 30000 });
  await contextClickWord('talvoduz');
  await click('.doc-spelling-context-menu [data-text-menu-command="spelling.addWord"]');
  await waitFor(k.driver, async () => JSON.stringify(await marked()) === '["grezzly"]', { timeout: 20000 });
  await contextClickWord('grezzly');
  await click('.doc-spelling-context-menu [data-text-menu-command="spelling.ignoreWord"]');
  await waitFor(k.driver, async () => (await marked()).length === 0, { timeout: 20000 });
  // The text itself is untouched.
  assert.match(await bodyText(), /grezzly talvoduz notes\./);
  // A new misspelling is still marked; Shift with the Spelling button turns checking off and on.
  await click('.doc-page .page-content p');
  await k.chord([Key.CONTROL], Key.END);
  await k.type(' wrongg');
  await waitFor(k.driver, async () => JSON.stringify(await marked()) === '["wrongg"]', { timeout: 20000 });
  await click('.ribbon-tab[data-tab="review"]');
  const button = await k.driver.findElement({ css: '#spellingButton' });
  await k.driver.actions().keyDown(Key.SHIFT).click(button).keyUp(Key.SHIFT).perform();
  await waitFor(k.driver, async () => (await marked()).length === 0);
  assert.equal(await button.getAttribute('aria-pressed'), 'false');
  assert.equal(await button.getAttribute('title'), 'Spell checking is disabled.');
  await k.driver.actions().keyDown(Key.SHIFT).click(button).keyUp(Key.SHIFT).perform();
  await waitFor(k.driver, async () => JSON.stringify(await marked()) === '["wrongg"]', { timeout: 20000 });
  assert.equal(await button.getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await k.errors(), []);
});
