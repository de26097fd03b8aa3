// Paste and copy in the real application, as a student does it: another program owns the X
// clipboard (xclip, with payloads built here), the student presses Ctrl+V or the ribbon's Paste,
// and the document must hold exactly the pasted text, the safe links, pages that hold their
// content and a caret where typing goes on. Copies are read back from the clipboard's text flavour.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { xclipOut } from './support/clipboard-kit.mjs';

let app;
let owner = null;
before(async () => { app = await openApp(); });
after(async () => {
  owner?.kill();
  await app?.quit();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ed = 'window.TalvoDocumentProfile.editor';
const js = (body, ...args) => app.driver.executeScript(body, ...args);

// xclip serves one flavour in the foreground (-quiet) until it is replaced or killed.
async function putOnClipboard(value, type = 'text/html') {
  owner?.kill();
  owner = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'], env: process.env });
  owner.stdin.end(Buffer.isBuffer(value) ? value : Buffer.from(value, 'utf8'));
  await sleep(300);
}

// A fresh one-paragraph document with the caret at the given offset; the toasts shown from now
// on are collected.
async function freshDocument(text = 'Početak kraj', offset = 8) {
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  await js(`const e = ${ed}; const html = '<p data-doc-block-id="b1">' + arguments[0] + '</p>';
    e.state.model.html = html;
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(html, 'text/html').body.children));
    e.resetHistoryState(); e.pushHistory('Document opened', null);
    window.__toasts = [];
    const toast = document.getElementById('toast');
    window.__toastWatch?.disconnect();
    window.__toastWatch = new MutationObserver(() => { if (toast.textContent) window.__toasts.push(toast.textContent); });
    window.__toastWatch.observe(toast, { childList: true, characterData: true, subtree: true });
    window.__pasteDone = e.state.model.html;`, text);
  // The caret goes where the student puts it: a click in the page, then the keys.
  await app.driver.findElement(By.css('.doc-page .page-content')).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
  for (let i = 0; i < offset; i += 1) await app.driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
}

async function pressPaste() {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
}
async function ribbonPaste(mode = 'source') {
  await app.driver.findElement(By.id('pasteOptionsButton')).click();
  await app.driver.findElement(By.css(`[data-paste-mode="${mode}"]`)).click();
}
const ROADS = [['Ctrl+V', pressPaste], ['ribbon Paste', ribbonPaste]];

// Waits until the paste has changed the document (or a message was shown), then reads it.
async function afterPaste({ timeout = 60000, expectChange = true } = {}) {
  await waitFor(app.driver, () => js(`return ${expectChange}
    ? ${ed}.state.model.html !== window.__pasteDone && !${ed}.state.saveTimer
    : window.__toasts.length > 0`), { timeout, interval: 100 });
  await sleep(400);
  return js(`const e = ${ed};
    const contents = Array.from(document.querySelectorAll('.doc-page .page-content'));
    // The document's own blocks (a block split over pages is one block there).
    const blocks = Array.from(new DOMParser().parseFromString(e.state.model.html, 'text/html').body.children);
    const sel = getSelection();
    const node = sel.rangeCount ? sel.getRangeAt(0).startContainer : null;
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    return {
      texts: blocks.map((b) => b.textContent),
      links: Array.from(document.querySelectorAll('.doc-page .page-content a')).map((a) => [a.textContent, a.getAttribute('href')]),
      overflow: contents.map((c) => c.scrollHeight - c.clientHeight).filter((d) => d > 1),
      pages: contents.length,
      caret: e.captureLogicalSelection(),
      caretEditable: !!(el && el.closest('.page-content') && el.isContentEditable),
      nestedParagraphs: !!document.querySelector('.doc-page .page-content p p'),
      model: e.state.model.html,
      toasts: window.__toasts.slice(),
      shapes: document.querySelectorAll('.doc-page .doc-shape').length,
      tableDepth: Math.max(0, ...Array.from(document.querySelectorAll('.doc-page table')).map((t) => {
        let n = 0; for (let x = t; x; x = x.parentElement && x.parentElement.closest('table')) n += 1; return n; })),
    };`);
}

async function typeAndRead(textToType) {
  await app.driver.actions().sendKeys(textToType).perform();
  await waitFor(app.driver, () => js(`return ${ed}.state.model.html.includes(arguments[0])`, textToType), { timeout: 20000 });
  return js(`return Array.from(document.querySelectorAll('.doc-page .page-content > *')).map((b) => b.textContent)`);
}

function officeHtml(paragraphs, { withTitle = true } = {}) {
  const body = paragraphs.map((t, i) => `<p class="western" align="justify" style="margin-bottom: 0.25cm; line-height: 115%">`
    + `<font face="Liberation Serif, serif"><font size="3" style="font-size: 12pt"><span lang="hr-HR">${i % 7 === 0 ? `<b>${t}</b>` : t}</span></font></font></p>`).join('\n');
  return `<!DOCTYPE html><html><head><meta http-equiv="content-type" content="text/html; charset=utf-8"/>${withTitle ? '<title>Izvoz iz LibreOfficea</title>' : ''}`
    + `<style type="text/css">p { margin-bottom: 0.25cm; line-height: 115% }</style></head><body lang="hr-HR" dir="ltr">\n${body}\n</body></html>`;
}
function sentences(count, size = 60) {
  const words = 'student piše rad o rijeci Savi čćžšđ mjerenja vode obala uzorci tablica grafikon'.split(' ');
  return Array.from({ length: count }, (_, i) => `${i + 1}. ` + Array.from({ length: size / 6 }, (_, k) => words[(i * 3 + k) % words.length]).join(' '));
}

test('deeply nested markup pastes its text quickly on both roads, without the engine rewriting it', async () => {
  // About 100 KB: every paragraph wrapped in forty styled inline layers and twenty divs.
  const lines = sentences(120, 30);
  const html = lines.map((t) => '<div style="margin-left:1px">'.repeat(20) + '<span style="font-family:Arial;color:#123456">'.repeat(40)
    + t + '</span>'.repeat(40) + '</div>'.repeat(20)).join('');
  assert.ok(html.length > 85000);
  for (const [road, paste] of ROADS) {
    await freshDocument('AB', 1);
    await putOnClipboard(html);
    await paste();
    const r = await afterPaste({ timeout: 20000 });
    assert.deepEqual(r.texts, ['A' + lines[0], ...lines.slice(1, -1), lines.at(-1) + 'B'], road);
    assert.deepEqual(r.overflow, [], road);
    assert.deepEqual(r.caret.focus, { ...r.caret.focus, offset: lines.at(-1).length }, road);
    assert.ok(r.caretEditable, road);
  }
});

test('office HTML arrives whole: rich below the limit, plain text with one message above it, never cut short', async () => {
  const small = sentences(900, 120);
  const rich = officeHtml(small);
  assert.ok(rich.length > 230000 && rich.length < 750000);
  const big = sentences(4000, 180);
  const large = officeHtml(big);
  assert.ok(large.length > 1000000);
  for (const [road, paste] of ROADS) {
    await freshDocument('', 0);
    await putOnClipboard(rich);
    await paste();
    let r = await afterPaste();
    assert.equal(r.texts.length, small.length, road);
    assert.deepEqual(r.texts.filter((t) => t).slice(0, 2), small.slice(0, 2), road);
    assert.equal(r.texts.at(-1), small.at(-1), road);
    assert.match(r.model, /<b>1\. /, `${road}: formatting kept`);
    assert.doesNotMatch(r.model, /Izvoz iz LibreOfficea/, `${road}: the page title is not content`);
    assert.deepEqual(r.overflow, [], road);

    await freshDocument('', 0);
    await putOnClipboard(large);
    await paste();
    r = await afterPaste({ timeout: 120000 });
    assert.equal(r.texts.length, big.length, `${road}: every paragraph arrives`);
    assert.deepEqual(r.texts, big, road);
    assert.deepEqual(r.toasts.filter((t) => /formatting/.test(t)), ['The pasted content was too large to keep its formatting; it was pasted as plain text.'], road);
    assert.deepEqual(r.overflow, [], road);
    assert.deepEqual(r.caret.focus.offset, big.at(-1).length, road);
  }
});

test('the plain-text flavour of a copy puts list items and table rows on their own lines, cells apart by tabs', async () => {
  await freshDocument('x', 0);
  await js(`const e = ${ed};
    const html = '<p data-doc-block-id="b1">Popis:</p><ul data-doc-block-id="b2"><li>osobnu iskaznicu</li><li>Šešir</li></ul>'
      + '<table data-doc-block-id="b3" data-doc-object-id="t1"><tbody><tr data-doc-row-id="r1"><td data-doc-cell-id="c1">Količina</td><td data-doc-cell-id="c2">Cijena</td></tr>'
      + '<tr data-doc-row-id="r2"><td data-doc-cell-id="c3">1</td><td data-doc-cell-id="c4">35,00</td></tr></tbody></table><p data-doc-block-id="b4">Kraj</p>';
    e.state.model.html = html;
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(html, 'text/html').body.children));`);
  await app.driver.findElement(By.css('.doc-page .page-content')).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
  await app.driver.actions().keyDown(Key.SHIFT).sendKeys(...Array(8).fill(Key.ARROW_DOWN), Key.END).keyUp(Key.SHIFT).perform();
  owner?.kill();
  owner = null;
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
  const copied = await waitFor(app.driver, async () => {
    const t = await xclipOut('UTF8_STRING');
    return t.includes('Kraj') ? t : null;
  }).catch(async (e) => { console.log('DEBUG', await js('return [String(getSelection()), document.activeElement.className, getSelection().rangeCount]'), JSON.stringify(await xclipOut('UTF8_STRING'))); throw e; });
  assert.equal(copied, 'Popis:\nosobnu iskaznicu\nŠešir\nKoličina\tCijena\n1\t35,00\nKraj');
});

test('links of the safe kinds survive both roads; scripts, files and data do not', async () => {
  const html = '<p><a href="https://example.org/a?b=1">web</a> <a href="mailto:ana@example.org">pošta</a> <a href="#odjeljak">sidro</a> '
    + '<a href="tel:+38512345">telefon</a> <a href="javascript:alert(1)">skripta</a> <a href="file:///etc/passwd">datoteka</a> '
    + '<a href="data:text/html,x">podaci</a></p>';
  for (const [road, paste] of ROADS) {
    await freshDocument('AB', 1);
    await putOnClipboard(html);
    await paste();
    const r = await afterPaste();
    assert.deepEqual(r.texts, ['Aweb pošta sidro telefon skripta datoteka podaciB'], road);
    assert.deepEqual(r.links, [['web', 'https://example.org/a?b=1'], ['pošta', 'mailto:ana@example.org'], ['sidro', '#odjeljak'],
      ['telefon', 'tel:+38512345'], ['skripta', null], ['datoteka', null], ['podaci', null]], road);
  }
});

function envelopeHtml(item, fallback) {
  const envelope = { kind: 'talvo-office-clipboard', version: 1, createdAt: '2026-01-01T00:00:00Z', source: { app: 'talvo-write', version: '1' }, items: [item], metadata: {} };
  const encoded = Buffer.from(JSON.stringify(envelope), 'utf8').toString('base64');
  return `<div data-talvo-office-clipboard="${encoded}">${fallback}</div>`;
}

test('a shape from the editor\'s own envelope pastes as its text with a message, and typing goes on', async () => {
  const shapeHtml = '<span class="doc-shape" contenteditable="false" data-doc-object-id="shape-1" data-shape-kind="oval" data-wrap="inline" data-anchor="character" style="width: 30mm; height: 20mm">'
    + '<svg viewBox="0 0 100 100" aria-hidden="true"></svg><span class="doc-shape-label" contenteditable="false">Krug</span></span>';
  const payloads = [
    ['shape item', envelopeHtml({ type: 'shape', name: 'shape', data: { shapeType: 'oval', text: 'Krug' }, geometry: { width: 120, height: 80 } }, shapeHtml)],
    ['objects item', envelopeHtml({ type: 'objects', name: 'shape', data: { html: shapeHtml, kinds: ['shape'] } }, shapeHtml)],
  ];
  for (const [kind, html] of payloads) {
    for (const [road, paste] of ROADS) {
      await freshDocument('AB', 1);
      await putOnClipboard(html);
      await paste();
      const r = await afterPaste();
      const label = `${kind}, ${road}`;
      assert.equal(r.shapes, 0, `${label}: no invisible shape`);
      assert.equal(r.nestedParagraphs, false, label);
      assert.doesNotMatch(r.model, /<p[^>]*>(?:(?!<\/p>).)*<p/, `${label}: no paragraph inside a paragraph in the model`);
      assert.ok(r.toasts.includes('Shapes cannot be pasted yet; their text was pasted instead.'), label);
      assert.ok(r.caretEditable, label);
      const typed = await typeAndRead('Z');
      assert.equal(typed.join('|'), 'AKrugZB', label);
    }
  }
});

test('fifty nested tables paste with the nesting pagination can split, all their text, and pages that hold it', async () => {
  let deep = 'jezgra';
  for (let i = 49; i >= 0; i -= 1) deep = `<table border="1"><tr><td>ćelija ${i}</td><td>${deep}</td></tr></table>`;
  for (const [road, paste] of ROADS) {
    await freshDocument('AB', 1);
    await putOnClipboard(deep);
    await paste();
    const r = await afterPaste();
    assert.equal(r.tableDepth, 1, road);
    const all = r.texts.join('');
    assert.equal(all, 'A' + Array.from({ length: 50 }, (_, i) => `ćelija ${i}`).join('') + 'jezgraB', road);
    assert.deepEqual(r.overflow, [], `${road}: no page content overflows its page`);
    assert.ok(r.caretEditable, road);
    const typed = await typeAndRead('Q');
    assert.equal(typed.at(-1), 'QB', road);
  }
});

test('a page title, a byte-order mark, converted spaces and an RTF-only clipboard', async () => {
  for (const [road, paste] of ROADS) {
    await freshDocument('AB', 1);
    await putOnClipboard('<html><head><title>Naslov stranice</title></head><body><p><b>jedan</b><span class="Apple-converted-space">\u00a0</span><i>dva</i> tri</p></body></html>');
    await paste();
    let r = await afterPaste();
    assert.deepEqual(r.texts, ['Ajedan dva triB'], road);
    assert.doesNotMatch(r.model, /\u00a0|&nbsp;|Naslov/, road);

    await freshDocument('AB', 1);
    await putOnClipboard('\uFEFFtekst s oznakom', 'UTF8_STRING');
    await paste();
    r = await afterPaste();
    assert.deepEqual(r.texts, ['Atekst s oznakomB'], road);
    assert.doesNotMatch(r.model, /\uFEFF/, road);

    await freshDocument('AB', 1);
    await putOnClipboard('{\\rtf1\\ansi Bok}', 'text/rtf');
    await paste();
    r = await afterPaste({ expectChange: false });
    assert.deepEqual(r.texts, ['AB'], road);
    assert.deepEqual(r.toasts, ['The clipboard holds only RTF, which cannot be pasted. Copy the text again as HTML or plain text.'], road);
  }
});
