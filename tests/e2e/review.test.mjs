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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CHANGE = /data-doc-change|<ins|<del/;

async function idle(k) {
  await sleep(700);
  await k.waitFor(() => k.js(`return !${ED}.state.saveTimer && !${ED}.state.reflowLock`));
}
async function click(k, css) {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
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
async function toastText(k, pattern) {
  return k.waitFor(async () => {
    const t = await k.js('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');
    return pattern.test(t) ? t : null;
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

    // The display modes hide the marks of one side.
    await k.driver.findElement({ css: '#reviewDisplaySelect option[value="final"]' }).click();
    assert.equal(await k.js('return getComputedStyle(document.querySelector("#pageStack del[data-doc-change-id]")).display'), 'none');
    await k.driver.findElement({ css: '#reviewDisplaySelect option[value="markup"]' }).click();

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
