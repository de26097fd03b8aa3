// The Review tab in the real application, used as a student does: Track Changes from the ribbon,
// typing, Backspace, Delete over a selection that runs across two pages, Enter and paste with real
// keys; Reject All gives back the original text exactly, Accept All the edited text; comments from
// the ribbon and their cards; protection through its dialog. Saved projects are reopened and checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from './harness.mjs';
import { openEditorApp, kit, ED, filler } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { idle as editorIdle } from './support/paragraph-kit.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CHANGE = /data-doc-change|<ins|<del/;

const idle = (k) => editorIdle(k.driver);
async function click(k, css) {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
}
// Page content sits in the zoomed page stack, whose boxes WebKit reports unzoomed: the pointer goes
// where the student sees the element.
async function clickOnPage(k, css) {
  const [x, y] = await k.js(`const el = document.querySelector(arguments[0]);
    const z = parseFloat(getComputedStyle(document.getElementById('pageStack')).zoom) || 1;
    const r = el.getBoundingClientRect();
    return [Math.round((r.x + r.width / 2) * z), Math.round((r.y + r.height / 2) * z)];`, css);
  await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}
const reviewTab = (k) => click(k, '.ribbon-tab[data-tab="review"]');
// The text a reader sees in each block: with `shown` the marked deletions count as they are drawn.
const texts = (k) => k.js(`const out = []; const seen = new Map();
  for (const b of document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]')) {
    const id = b.getAttribute('data-doc-block-id');
    if (seen.has(id)) { out[seen.get(id)] += b.textContent; continue; }
    seen.set(id, out.length); out.push(b.textContent);
  }
  return out.map((t) => t.replace(/\\u200b/g, '').replace(/\\u00a0/g, ' '));`);
// Every toast shown once watching started is collected, so a short one is never missed.
async function watchToasts(k) {
  await k.js(`if (!window.__toasts) { window.__toasts = []; const t = document.getElementById('toast');
    new MutationObserver(() => { if (t.textContent) window.__toasts.push(t.textContent); }).observe(t, { childList: true, characterData: true, subtree: true }); }`);
}
async function toastText(k, pattern) {
  await watchToasts(k);
  return k.waitFor(async () => {
    const list = await k.js('return window.__toasts.splice(0)');
    const now = await k.js('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');
    return [...list, now].find((t) => t && pattern.test(t)) || null;
  });
}
async function saveAs(k, file) {
  answerPanels(k.app.home, [file]);
  await k.chord([Key.CONTROL], 's');
  await k.waitFor(() => k.js('return !!document.querySelector(".talvo-owner-dialog")'));
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="firstName"]' }).sendKeys('Ana');
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="lastName"]' }).sendKeys('Horvat');
  await k.driver.findElement({ css: '.talvo-owner-dialog input[name="confirm"]' }).click();
  await k.driver.findElement({ css: '.talvo-owner-dialog .talvo-owner-primary' }).click();
  await k.waitFor(() => fs.existsSync(file), { timeout: 20000 });
  await k.waitFor(async () => !(await k.js('return document.title')).includes('*'), { timeout: 20000 });
}
async function reopen(k, file) {
  await stopApp(k.app);
  const app = await openApp({ home: k.app.home, args: [file] });
  const k2 = kit(app);
  await k2.waitFor(() => k2.js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  await k2.waitFor(() => k2.js(`return (${ED}.state.model.title || '') !== '' || document.title.includes('twrite') || document.title.length > 0`));
  return k2;
}
let clipOwner = null;
async function putOnClipboard(text) {
  clipOwner?.kill();
  clipOwner = spawn('xclip', ['-selection', 'clipboard', '-t', 'text/plain', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'], env: process.env });
  clipOwner.stdin.end(Buffer.from(text, 'utf8'));
  await sleep(300);
}

test('tracked typing, Backspace, a deletion across two pages, Enter and paste: reject all and accept all, saved and reopened', async () => {
  let k = await openEditorApp();
  const file = path.join(k.app.home, 'Tracked.twrite');
  try {
    await k.load('<p data-doc-block-id="a">Alpha beta</p>' + filler(70) + '<p data-doc-block-id="z">Zeta eta</p>');
    const original = await texts(k);
    const pages = await k.pages();
    assert.ok(pages.length >= 2, 'the fixture runs over two pages');
    const [p1Last] = pages[0][pages[0].length - 1];
    const [p2First] = pages[1][0];
    await reviewTab(k);
    assert.equal(await k.js('return document.getElementById("acceptAllChangesButton").disabled'), true, 'nothing to accept yet');
    await click(k, '#trackChangesButton');
    await toastText(k, /^Track changes enabled\.$/);
    assert.equal(await k.js('return document.getElementById("trackChangesButton").getAttribute("aria-pressed")'), 'true');

    // Typing at the start of the first paragraph, then Backspace twice at its end.
    await k.driver.findElement({ css: '.doc-page .page-content' }).click();
    await k.chord([Key.CONTROL], Key.HOME);
    await k.type('New ');
    await k.type(Key.END, Key.BACK_SPACE, Key.BACK_SPACE);
    await idle(k);
    let html = await k.committed();
    assert.match(html, /<p data-doc-block-id="a"><ins data-doc-change-id="change-[^"]+" data-doc-change-type="insert" data-doc-change-author="User" data-doc-change-time="\d{4}-[^"]+Z">New <\/ins>Alpha be<del [^>]*data-doc-change-type="delete"[^>]*>ta<\/del><\/p>/);
    assert.deepEqual((await texts(k))[0], 'New Alpha beta', 'deleted text stays visible');

    // Delete over a selection from the last paragraph of page one into the first of page two.
    await k.caret(p1Last, 2, p2First, 3);
    await k.type(Key.DELETE);
    await idle(k);
    html = await k.committed();
    const ids = [...html.matchAll(/<del data-doc-change-id="([^"]+)"/g)].map((m) => m[1]);
    const crossId = ids[ids.length - 1];
    assert.equal(ids.filter((id) => id === crossId).length, 2, 'one change covers both pages');
    assert.match(html, new RegExp(`data-doc-block-id="${p2First}" data-doc-change-join="${crossId}"`));

    // Enter inside the last paragraph, then typing, a paste and an accented letter there.
    await k.caret('z', 4);
    await k.type(Key.ENTER, 'X');
    await putOnClipboard('pasted');
    await k.chord([Key.CONTROL], 'v');
    await k.waitFor(async () => (await texts(k)).some((t) => t.startsWith('Xpasted')));
    await k.type('é');
    await idle(k);
    html = await k.committed();
    assert.match(html, /data-doc-change-paragraph="change-[^"]+" data-doc-change-previous-block="z"/);
    assert.equal((html.match(/é/g) || []).length, 1, 'the accented letter is recorded once');
    const shown = await texts(k);
    assert.deepEqual(shown.slice(-2), ['Zeta', 'Xpastedé eta']);

    // Reject All: exactly the original text, no marks left; undo brings the changes back.
    await click(k, '#rejectAllChangesButton');
    await idle(k);
    assert.deepEqual(await texts(k), original);
    assert.doesNotMatch(await k.committed(), CHANGE);
    await k.chord([Key.CONTROL], 'z');
    await idle(k);
    assert.equal(await k.committed(), html, 'undo restores every mark');

    // Next and previous walk the changes; the caret lands at the end of each.
    await k.chord([Key.CONTROL], Key.HOME);
    await click(k, '#nextChangeButton');
    assert.equal(await k.js('const n = getSelection().anchorNode; return (n.nodeType === 1 ? n : n.parentElement).closest("ins,del").textContent'), 'New ');
    await click(k, '#nextChangeButton');
    assert.equal(await k.js('const n = getSelection().anchorNode; return (n.nodeType === 1 ? n : n.parentElement).closest("ins,del").textContent'), 'ta');

    // Saved with the marks and tracking on; reopened, Accept All gives the edited text.
    await saveAs(k, file);
    k = await reopen(k, file);
    await k.waitFor(async () => CHANGE.test(await k.js(`return ${ED}.state.model.html`)), { timeout: 20000 });
    await reviewTab(k);
    assert.equal(await k.js('return document.getElementById("trackChangesButton").getAttribute("aria-pressed")'), 'true');
    const count = new Set([...html.matchAll(/data-doc-change-(?:id|paragraph|join)="([^"]+)"/g)].map((m) => m[1])).size;
    assert.equal(await k.js('return document.getElementById("trackChangesButton").title'), `Track changes · ${count} changes`);
    await click(k, '#acceptAllChangesButton');
    await idle(k);
    const edited = original.slice();
    const i1 = original.indexOf(`${p1Last} line`);
    edited.splice(i1, 2, p1Last.slice(0, 2) + ` line`);
    edited[0] = 'New Alpha be';
    edited.splice(edited.length - 1, 1, 'Zeta', 'Xpastedé eta');
    assert.deepEqual(await texts(k), edited);
    assert.doesNotMatch(await k.committed(), CHANGE);
    assert.deepEqual(await k.errors(), []);
  } finally {
    clipOwner?.kill();
    await stopApp(k.app);
  }
});

test('Backspace inside a tracked insertion removes for good; one change is accepted or rejected from the ribbon', async () => {
  const k = await openEditorApp();
  try {
    await k.load('<p data-doc-block-id="a">one two</p><p data-doc-block-id="b">three</p>');
    await reviewTab(k);
    await click(k, '#trackChangesButton');
    await k.driver.findElement({ css: '.doc-page .page-content' }).click();
    await k.caret('a', 3);
    await k.type(' big', Key.BACK_SPACE, Key.BACK_SPACE, 'ue');
    await idle(k);
    assert.match(await k.committed(), /^<p data-doc-block-id="a">one<ins [^>]+> bue<\/ins> two<\/p>/);
    // Backspace at the start of the second paragraph marks the join; Reject takes it back.
    await k.caret('b', 0);
    await k.type(Key.BACK_SPACE);
    await idle(k);
    assert.match(await k.committed(), /<p data-doc-block-id="b" data-doc-change-join="change-/);
    await click(k, '#rejectChangeButton');
    await idle(k);
    assert.match(await k.committed(), /^<p data-doc-block-id="a">one<ins [^>]+> bue<\/ins> two<\/p><p data-doc-block-id="b">three<\/p>$/);
    // The caret in the insertion: Accept takes that one change.
    await k.caret('a', 5);
    await click(k, '#acceptChangeButton');
    await idle(k);
    assert.equal(await k.committed(), '<p data-doc-block-id="a">one bue two</p><p data-doc-block-id="b">three</p>');
    assert.equal(await k.js('return document.getElementById("acceptChangeButton").disabled'), true, 'nothing left to accept');
    // Tracking off: typing is plain again.
    await click(k, '#trackChangesButton');
    await k.caret('b', 5);
    await k.type('!');
    await idle(k);
    assert.equal(await k.committed(), '<p data-doc-block-id="a">one bue two</p><p data-doc-block-id="b">three!</p>');
    const labels = await k.history();
    for (const l of ['Track changes enabled', 'Tracked insertion', 'Tracked deletion', 'Change rejected', 'Change accepted', 'Track changes disabled']) assert.ok(labels.includes(l), l);
  } finally {
    await stopApp(k.app);
  }
});

// Selects `count` characters from `offset` in the first block with the keyboard, as a student does.
async function selectWithKeys(k, offset, count) {
  await k.chord([Key.CONTROL], Key.HOME);
  for (let i = 0; i < offset; i++) await k.type(Key.ARROW_RIGHT);
  let a = k.driver.actions({ async: true }).keyDown(Key.SHIFT);
  for (let i = 0; i < count; i++) a = a.sendKeys(Key.ARROW_RIGHT);
  await a.keyUp(Key.SHIFT).perform();
}
async function fillQuickForm(k, text) {
  const area = await k.waitFor(async () => {
    const el = (await k.driver.findElements({ css: '#quickFormDialog:not(.hidden) [data-quick-field="text"]' }))[0];
    return el && (await el.isDisplayed()) ? el : null;
  });
  await area.sendKeys(text);
  await click(k, '#quickFormApplyButton');
}
const cards = (k) => k.js(`return Array.from(document.querySelectorAll('#commentsList .comment-card')).map((c) => c.innerText.replace(/\\s+/g, ' ').trim())`);

test('comments from the ribbon and the shortcut: reply, resolve, kept after save and reopen, deleted from the card', async () => {
  let k = await openEditorApp();
  const file = path.join(k.app.home, 'Comments.twrite');
  try {
    await k.load('<p data-doc-block-id="a">Alpha beta gamma</p>');
    await reviewTab(k);
    await k.driver.findElement({ css: '.doc-page .page-content' }).click();
    // Without a selection the ribbon explains what to do.
    await k.chord([Key.CONTROL], Key.HOME);
    await watchToasts(k);
    await click(k, '#newCommentButton');
    await toastText(k, /^Select text within one paragraph to add a comment\.$/);
    await selectWithKeys(k, 6, 4);
    await click(k, '#newCommentButton');
    await fillQuickForm(k, 'Check this');
    await k.waitFor(() => k.js('return !!document.querySelector("#pageStack .doc-comment-anchor")'));
    assert.equal(await k.js('return document.querySelector("#pageStack .doc-comment-anchor").textContent'), 'beta');
    assert.equal(await k.js('return document.getElementById("commentsPane").classList.contains("hidden-pane")'), false);
    // Typing goes on after the anchor, outside it.
    await k.type('!');
    await idle(k);
    assert.match(await k.committed(), /^<p data-doc-block-id="a">Alpha <span class="doc-comment-anchor" data-comment-id="comment-[^"]+" data-comment-resolved="0" title="Check this">beta<\/span>! gamma<\/p>$/);
    // The second comment through Ctrl+Alt+M.
    await selectWithKeys(k, 12, 5);
    await k.driver.actions({ async: true }).keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('m').keyUp(Key.ALT).keyUp(Key.CONTROL).perform();
    await fillQuickForm(k, 'Second');
    await k.waitFor(async () => (await cards(k)).length === 2);
    await click(k, '[data-comment-card] [data-comment-action="reply"]');
    await fillQuickForm(k, 'Done');
    await k.waitFor(async () => (await cards(k))[0].includes('Done'));
    await click(k, '[data-comment-card] [data-comment-action="resolve"]');
    await k.waitFor(async () => (await cards(k))[0].includes('Resolved'));
    assert.deepEqual(await cards(k), ['Comment 1 Resolved Check this Done Go To Reply Reopen Delete', 'Comment 2 Second Go To Reply Resolve Delete']);
    assert.equal(await k.js('return document.querySelector("#pageStack .doc-comment-anchor").getAttribute("data-comment-resolved")'), '1');
    await idle(k);
    await saveAs(k, file);

    k = await reopen(k, file);
    await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack .doc-comment-anchor").length === 2'), { timeout: 20000 });
    await reviewTab(k);
    await click(k, '#showCommentsButton');
    await k.waitFor(async () => (await cards(k)).length === 2);
    assert.deepEqual(await cards(k), ['Comment 1 Resolved Check this Done Go To Reply Reopen Delete', 'Comment 2 Second Go To Reply Resolve Delete']);
    // A click on the anchor in the page focuses its card.
    await clickOnPage(k, '#pageStack .doc-comment-anchor[data-comment-resolved="0"]');
    await k.waitFor(() => k.js('return document.querySelector("#commentsList .comment-card.active-comment")?.innerText.includes("Second")'));
    await click(k, '[data-comment-card] [data-comment-action="delete"]');
    await k.waitFor(async () => (await cards(k)).length === 1);
    await idle(k);
    assert.match(await k.committed(), /^<p data-doc-block-id="a">Alpha beta! <span class="doc-comment-anchor" data-comment-id="[^"]+" data-comment-resolved="0" title="Second">gamma<\/span><\/p>$/);
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await cards(k)).length === 2);
    assert.equal(await k.js('return document.querySelectorAll("#pageStack .doc-comment-anchor").length'), 2, 'undo brings the comment back');
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

async function protect(k, fields) {
  await click(k, '#protectButton');
  await k.waitFor(() => k.driver.findElement({ id: 'protectionDialog' }).isDisplayed());
  const box = await k.driver.findElement({ id: 'protectEditingCheckbox' });
  if ((await box.isSelected()) !== fields.enable) await box.click();
  if (fields.current != null) await k.driver.findElement({ id: 'protectCurrentPassword' }).sendKeys(fields.current);
  if (fields.password) {
    await k.driver.findElement({ id: 'protectPassword' }).sendKeys(fields.password);
    await k.driver.findElement({ id: 'protectPasswordConfirm' }).sendKeys(fields.password);
  }
  await click(k, '#protectionApplyButton');
}

test('protection with a password: the page takes no typing, editing controls are disabled, the wrong password keeps it', async () => {
  const k = await openEditorApp();
  try {
    await k.load('<p data-doc-block-id="a">Locked text</p>');
    await reviewTab(k);
    await protect(k, { enable: true });
    await toastText(k, /^A password is required to enable protection\.$/);
    assert.equal(await k.js('return document.getElementById("protectionDialog").classList.contains("hidden")'), false);
    await click(k, '#protectionCancelButton');
    await protect(k, { enable: true, password: 'tajna' });
    await toastText(k, /^Editing protection enabled\.$/);
    assert.equal(await k.js(`return ${ED}.state.model.protection.passwordHash.startsWith('pbkdf2-sha256$')`), true);
    await k.driver.findElement({ css: '.doc-page .page-content' }).click();
    await k.type('zzz', Key.BACK_SPACE, Key.ENTER);
    await sleep(500);
    assert.deepEqual(await texts(k), ['Locked text']);
    const state = await k.js(`const d = (s) => document.querySelector(s).disabled; return {
      bold: d('[data-panel="home"] [data-edit-action="bold"], [data-panel="home"] button:not([data-history-action])'),
      undo: d('[data-panel="review"] [data-history-action="undo"]'), comment: d('#newCommentButton'), track: d('#trackChangesButton') }`);
    assert.deepEqual(state, { bold: true, undo: false, comment: false, track: true });
    await protect(k, { enable: false, current: 'wrong' });
    await toastText(k, /^Incorrect password\.$/);
    await click(k, '#protectionCancelButton');
    assert.equal(await k.js(`return ${ED}.state.model.protection.enabled`), true);
    await protect(k, { enable: false, current: 'tajna' });
    await toastText(k, /^Editing protection disabled\.$/);
    assert.equal(await k.js(`return ${ED}.state.model.protection.passwordHash`), '');
    await k.driver.findElement({ css: '.doc-page .page-content' }).click();
    await k.chord([Key.CONTROL], Key.END);
    await k.type('!');
    await k.waitFor(async () => (await texts(k))[0] === 'Locked text!');
  } finally {
    await stopApp(k.app);
  }
});
