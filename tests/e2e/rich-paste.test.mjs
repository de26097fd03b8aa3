// Rich paste from another application in the real program: HTML put on the X clipboard by xclip is
// read by the host's pasteboard command (UTF-8 and UTF-16 with a byte-order mark), and a trusted
// Ctrl+V in a page content pastes it sanitised into the paragraph at the caret.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Key } from 'selenium-webdriver';
import { invoke, openApp, waitFor } from './harness.mjs';

let app;
let owner = null;
before(async () => { app = await openApp(); });
after(async () => {
  owner?.kill();
  await app?.quit();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// xclip keeps serving the clipboard in the foreground (-quiet) until it is replaced or killed.
async function putOnClipboard(bytes, type = 'text/html') {
  owner?.kill();
  owner = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'], env: process.env });
  owner.stdin.end(bytes);
  await sleep(300);
}

test('the host reads HTML from the clipboard as UTF-8 or UTF-16', async () => {
  const html = '<meta charset="utf-8"><p>Čćžšđ <b>bold</b> €</p>';
  await putOnClipboard(Buffer.from(html, 'utf8'));
  let reply = await invoke(app.driver, 'read_rich_clipboard');
  assert.equal(reply.ok, true);
  assert.equal(reply.value.html, html);
  assert.equal(typeof reply.value.text, 'string');

  const utf16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(html, 'utf16le')]);
  await putOnClipboard(utf16);
  reply = await invoke(app.driver, 'read_rich_clipboard');
  assert.equal(reply.value.html, html);

  await putOnClipboard(Buffer.from('just text', 'utf8'), 'UTF8_STRING');
  reply = await invoke(app.driver, 'read_rich_clipboard');
  assert.deepEqual(reply.value, { html: '', text: 'just text' });
});

test('Ctrl+V pastes foreign HTML sanitised into the paragraph at the caret', async () => {
  await putOnClipboard(Buffer.from('<p style="color:red;position:fixed" onclick="alert(1)">One<script>window.__pwned=1</script></p>'
    + '<p><a href="javascript:alert(2)">Two</a><img src="https://example.invalid/x.png"></p>', 'utf8'));
  // A page content wired to the paste controller with the engine's own paragraph cutter; the
  // caret stands after "Hel" of "Hello".
  await app.driver.executeScript(`
    const host = document.createElement('div');
    host.id = 'pasteProbe';
    host.innerHTML = '<section class="doc-page"><div class="page-content" contenteditable="true"><p data-doc-block-id="b1">Hello</p></div></section>';
    document.body.prepend(host);
    const content = host.querySelector('.page-content');
    let mark = { anchor: { blockId: 'b1', offset: 3 }, focus: { blockId: 'b1', offset: 3 }, collapsed: true };
    let n = 0;
    window.__pasteLog = [];
    const U = window.TalvoDocumentUiController;
    const flow = window.TalvoDocumentPasteController.createDocumentClipboard({
      stack: host, getModel: () => window.__pasteModel || (window.__pasteModel = { html: '' }),
      canonicalBlocks: () => Array.from(content.children).map((b) => b.cloneNode(true)),
      distributeBlocks: (blocks) => { content.replaceChildren(...blocks); return true; },
      paragraphPart: (b, s, e, id) => U.paragraphPart(b, s, e, id, { clearFlowMarkers: window.TalvoDocumentPaginationStateController.clearFlowMarkers }),
      insertHtmlAtSelection: () => false, onEditorChange: () => {}, newId: (p) => p + '-' + (++n),
      captureLogicalSelection: () => mark, restoreLogicalSelection: (b) => { mark = b; return true; },
      pushHistory: (label) => window.__pasteLog.push(label),
      api: { clipboardReadOffice: () => window.__TALVO_IPC__.invoke('read_rich_clipboard') },
    });
    content.addEventListener('paste', (event) => {
      flow.handleDocumentPaste(event).then((done) => window.__pasteLog.push('done:' + done));
    });
    const text = content.querySelector('p').firstChild;
    const range = document.createRange();
    range.setStart(text, 3);
    range.collapse(true);
    content.focus();
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  `);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
  await waitFor(app.driver, () => app.driver.executeScript('return window.__pasteLog.some((l) => l.startsWith("done:"))'));
  const result = await app.driver.executeScript(`return {
    log: window.__pasteLog,
    blocks: Array.from(document.querySelectorAll('#pasteProbe .page-content > *')).map((b) => b.outerHTML),
    pwned: window.__pwned === 1 }`);
  assert.deepEqual(result.log, ['Text pasted', 'done:true']);
  assert.equal(result.pwned, false);
  // WebKit hands the page its own serialisation of the pasted HTML (with computed styles inlined),
  // so the check is on what must and must not arrive, not on the exact style text.
  const [first, second, ...rest] = result.blocks;
  assert.equal(rest.length, 0);
  assert.equal(first, '<p data-doc-block-id="b1">HelOne</p>');
  assert.match(second, /^<p [^>]*data-doc-block-id="block-2"[^>]*><a>Two<\/a>lo<\/p>$/);
  assert.doesNotMatch(result.blocks.join(''), /script|onclick|position|href|<img|example\.invalid/);
});

const ed = 'window.TalvoDocumentProfile.editor';
async function loadBody(html, blockId, offset) {
  await waitFor(app.driver, () => app.driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 20000 });
  await app.driver.executeScript(`document.getElementById('pasteProbe')?.remove();
    const e = ${ed}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    e.resetHistoryState(); e.pushHistory('Document opened', null);
    document.querySelector('.doc-page .page-content').focus();
    const a = { blockId: arguments[1], offset: arguments[2] };
    return e.restoreLogicalSelection({ anchor: a, focus: a, collapsed: true });`, html, blockId, offset);
}
function xclipOut(type) {
  return new Promise((resolve) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-o', '-t', type], { stdio: ['ignore', 'pipe', 'ignore'], env: process.env });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('close', () => resolve(out));
  });
}

test('in the editor, Ctrl+V pastes clipboard HTML into the document and Ctrl+C copies the selection', async () => {
  await loadBody('<p data-doc-block-id="b1">Hello world</p>', 'b1', 5);
  await putOnClipboard(Buffer.from('<p>One</p><p>Two <b>bold</b><script>window.__pwned=1</script></p>', 'utf8'));
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
  await waitFor(app.driver, () => app.driver.executeScript(`return ${ed}.state.model.html.includes('Two')`));
  const after = await app.driver.executeScript(`const e = ${ed}; return {
    // WebKit's own serialisation of the clipboard may carry no-break spaces.
    blocks: Array.from(document.querySelectorAll('.doc-page .page-content > p')).map((p) => p.textContent.replace(/\u00a0/g, ' ')),
    bold: !!document.querySelector('.doc-page .page-content b'),
    pwned: window.__pwned === 1, dirty: e.state.dirty,
    caret: e.captureLogicalSelection() }`);
  assert.deepEqual(after.blocks, ['HelloOne', 'Two bold world']);
  assert.equal(after.bold, true);
  assert.equal(after.pwned, false);
  assert.equal(after.dirty, true);
  assert.equal(after.caret.focus.offset, 'Two bold'.length);

  // Copy "loOne" and "Two" across the two paragraphs through the host's clipboard.
  await app.driver.executeScript(`const e = ${ed}; const ids = Array.from(document.querySelectorAll('.doc-page .page-content > p')).map((p) => p.getAttribute('data-doc-block-id'));
    e.restoreLogicalSelection({ anchor: { blockId: ids[0], offset: 3 }, focus: { blockId: ids[1], offset: 3 }, collapsed: false });`);
  owner?.kill();
  owner = null;
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
  const copied = await waitFor(app.driver, async () => {
    const html = await xclipOut('text/html');
    return html.includes('talvo-document-clipboard') ? html : null;
  });
  assert.match(copied, /^<!--talvo-document-clipboard:v1--><p>loOne<\/p><p[^>]*>Two<\/p>$/);
  assert.doesNotMatch(copied, /data-doc-block-id/);
  assert.equal(await xclipOut('UTF8_STRING'), 'loOne\nTwo');

  // Cutting the same selection joins what is left of the two paragraphs, as Delete does.
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('x').keyUp(Key.CONTROL).perform();
  await waitFor(app.driver, () => app.driver.executeScript('return document.querySelectorAll(".doc-page .page-content > p").length === 1'));
  const cut = await app.driver.executeScript(`return Array.from(document.querySelectorAll('.doc-page .page-content > p')).map((p) => p.textContent.replace(/\\u00a0/g, ' '))`);
  assert.deepEqual(cut, ['Hel bold world']);
});
