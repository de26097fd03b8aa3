// The editor's frame in the real application, used through its own controls: zoom (buttons, slider,
// dialog, Ctrl+wheel) keeps the place without laying the document out again; the status bar follows
// the caret and the scroll; views, focus mode and the View tab's check boxes; the navigation pane.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key, Origin } from 'selenium-webdriver';
import { openApp, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

let app;
let d;
const js = (body, ...args) => d.executeScript(body, ...args);
const ed = 'window.TalvoDocumentProfile.editor';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frames = () => d.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
const click = async (css) => { await d.findElement({ css }).click(); await frames(); };
const text = (id) => js('return document.getElementById(arguments[0]).textContent.trim()', id);

// A long document built in the test: numbered paragraphs, with a heading every fifty.
function longBody(paragraphs) {
  const out = [];
  for (let i = 1; i <= paragraphs; i++) {
    if (i % 50 === 1) out.push(`<h1 data-doc-block-id="h${i}">Chapter ${(i - 1) / 50 + 1}</h1>`);
    out.push(`<p data-doc-block-id="p${i}">Paragraph ${i} of the long study, written to fill the pages with text that wraps over two lines at the usual margins.</p>`);
  }
  return out.join('');
}
async function load(html) {
  await js(`const e = ${ed}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    e.resetHistoryState(); e.pushHistory('Document opened', null); e.markDirty(false);`, html);
  await frames();
}
// Page rectangles in screen px relative to the page view (WebKit answers rectangles under a CSS zoom
// in the zoomed element's own px), so the checks hold at every zoom.
const GEOMETRY = `const s = document.getElementById('documentScroll'); const v = s.getBoundingClientRect();
  const pages = Array.from(document.querySelectorAll('#pageStack > .doc-page'));
  const zoom = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--page-scale'));
  const k = zoom / (pages[0].getBoundingClientRect().height / pages[0].offsetHeight);
  const rect = (el) => { const r = el.getBoundingClientRect(); return { top: r.top * k - v.top, bottom: r.bottom * k - v.top, height: r.height * k }; };`;
// Which page fills the view, and where the given page's top is, in screen px.
const viewState = (index) => js(`${GEOMETRY}
  const r = rect(pages[arguments[0]]); const mid = s.clientHeight / 2;
  return { count: pages.length, top: r.top, middleInPage: r.top <= mid && r.bottom >= mid, fraction: (mid - r.top) / r.height,
    scale: getComputedStyle(document.documentElement).getPropertyValue('--page-scale').trim(),
    label: document.getElementById('zoomLabel').textContent, slider: document.getElementById('zoomRange').value };`, index);
const scrollToPage = (index, fraction = 0.4) => js(`${GEOMETRY}
  const r = rect(pages[arguments[0]]); s.scrollTop += r.top - s.clientHeight * 0.5 + r.height * arguments[1];`, index, fraction);
const pageInView = () => js(`${GEOMETRY}
  let best = 0; let share = -1;
  pages.forEach((p, i) => { const r = rect(p); const a = Math.max(0, Math.min(r.bottom, s.clientHeight) - Math.max(r.top, 0)); if (a > share + 0.5) { share = a; best = i; } });
  return best + 1;`);
const pageMarkup = (index) => js(`const p = document.querySelectorAll('#pageStack > .doc-page')[arguments[0]];
  return Array.from(p.querySelectorAll('.page-content > [data-doc-block-id]')).map((b) => b.getAttribute('data-doc-block-id')).join(',');`, index);

before(async () => {
  app = await openApp();
  d = app.driver;
  await d.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(d, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  await load(longBody(600));
});
after(async () => { if (app) await stopApp(app); });

test('zoom from the View tab, the slider, the dialog and Ctrl+wheel keeps the same place of the same page', async () => {
  const pages = await js('return document.querySelectorAll("#pageStack > .doc-page").length');
  assert.ok(pages >= 25, `${pages} pages`);
  await click('.ribbon-tab[data-tab="view"]');
  await scrollToPage(11);
  await sleep(200);
  const before = await viewState(11);
  assert.ok(before.middleInPage, JSON.stringify(before));
  const markup = await pageMarkup(11);
  assert.equal(before.label, '90%');

  await click('#zoom100Button');
  let now = await viewState(11);
  assert.equal(now.label, '100%');
  assert.equal(now.scale, '1');
  assert.ok(now.middleInPage && Math.abs(now.fraction - before.fraction) < 0.02, `same place: ${before.fraction} then ${now.fraction}`);
  assert.equal(now.count, before.count, 'no page added or removed');
  assert.equal(await pageMarkup(11), markup, 'the page holds the same blocks: zoom laid nothing out');

  // The slider, moved with the keyboard as a person does.
  await d.findElement({ css: '#zoomRange' }).click();
  await js('document.getElementById("zoomRange").focus()');
  await d.actions({ async: true }).sendKeys(Key.END).perform();
  await frames();
  now = await viewState(11);
  assert.equal(now.label, '180%');
  assert.ok(now.middleInPage, 'page 12 stays in view at 180 %');

  // The zoom dialog: 250 is limited to 180, 30 to 50.
  for (const [typed, shown] of [['250', '180%'], ['75', '75%'], ['30', '50%']]) {
    await click('#zoomDialogButton');
    await waitFor(d, () => js('return !document.getElementById("quickFormDialog").classList.contains("hidden") && document.activeElement && document.activeElement.matches("[data-quick-field=zoom]")'));
    const field = await d.findElement({ css: '[data-quick-field="zoom"]' });
    await field.clear();
    await field.sendKeys(typed, Key.ENTER);
    await frames();
    assert.equal(await text('zoomLabel'), shown);
    assert.equal(await js('return document.getElementById("quickFormDialog").classList.contains("hidden")'), true);
  }
  now = await viewState(11);
  assert.ok(now.middleInPage, 'page 12 stays in view after the dialog');

  // Ctrl+wheel over the pages: up by 10 for a large step, down by 5 for a small one. WebKitWebDriver
  // delivers no wheel input, so the wheel event is dispatched on the pages as the window would.
  const wheel = async (dy) => {
    const taken = await js(`const s = document.getElementById('documentScroll'); const r = s.getBoundingClientRect();
      const e = new WheelEvent('wheel', { deltaY: arguments[0], ctrlKey: true, bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 });
      s.dispatchEvent(e); return e.defaultPrevented;`, dy);
    assert.equal(taken, true, 'the browser zoom is prevented');
    await frames();
  };
  await wheel(-120);
  assert.equal(await text('zoomLabel'), '60%');
  await wheel(40);
  assert.equal(await text('zoomLabel'), '55%');
  now = await viewState(11);
  assert.ok(now.middleInPage, 'page 12 stays in view after Ctrl+wheel');
  assert.equal(await pageMarkup(11), markup);

  // One page, page width and multiple pages from the ribbon.
  await click('#onePageButton');
  const one = await js(`const s = document.getElementById('documentScroll'); const p = document.querySelector('.doc-page');
    return { zoom: parseInt(document.getElementById('zoomLabel').textContent, 10), expected: Math.floor(Math.max(260, s.clientHeight - 56) / parseFloat(p.style.getPropertyValue('--page-height')) * 100) };`);
  assert.equal(one.zoom, Math.min(180, Math.max(50, one.expected)));
  await click('#multiplePagesButton');
  assert.equal(await text('zoomLabel'), '58%');
  assert.ok(await js('return document.getElementById("pageStack").classList.contains("multi-page-grid")'), 'pages side by side at 58 %');
  await click('#pageWidthButton');
  const width = await js(`const s = document.getElementById('documentScroll'); const p = document.querySelector('.doc-page');
    return { zoom: parseInt(document.getElementById('zoomLabel').textContent, 10), expected: Math.floor(Math.max(300, s.clientWidth - 90) / parseFloat(p.style.getPropertyValue('--page-width')) * 100) };`);
  assert.equal(width.zoom, Math.min(180, Math.max(50, width.expected)));
  await click('#zoom100Button');
});

test('the status bar follows the caret and the scroll, and counts the words', async () => {
  await click('.ribbon-tab[data-tab="view"]');
  await click('#zoom100Button');
  await click('.ribbon-tab[data-tab="home"]');
  const total = await js('return document.querySelectorAll("#pageStack > .doc-page").length');
  // Click into the text of the third page.
  await scrollToPage(2, 0.1);
  await sleep(150);
  const target = await d.findElement({ css: '#pageStack > .doc-page:nth-child(3) .page-content > p:nth-child(2)' });
  await target.click();
  await waitFor(d, async () => (await text('pageStatus')) === `Page 3 of ${total}`);
  // Scrolling the page view hands the status to the page in view (the view is scrolled as the
  // scroll bar does: WebKitWebDriver delivers no wheel input).
  await js('document.getElementById("documentScroll").scrollTop += 9000');
  const shown = await pageInView();
  assert.ok(shown > 3, `scrolled to page ${shown}`);
  // The status follows the scroll on a later frame: wait for it rather than for a fixed time.
  await waitFor(d, async () => (await text('pageStatus')) === `Page ${shown} of ${total}`);

  // Words: a fresh document counts what is typed.
  await load('<p data-doc-block-id="w1"><br></p>');
  await d.findElement({ css: '#pageStack .page-content > p' }).click();
  await d.actions({ async: true }).sendKeys('one').perform();
  await waitFor(d, async () => (await text('wordStatus')) === '1 word', { timeout: 5000 });
  await d.actions({ async: true }).sendKeys(' two three').perform();
  await waitFor(d, async () => (await text('wordStatus')) === '3 words', { timeout: 5000 });
  assert.equal(await text('pageStatus'), 'Page 1 of 1');
});

test('views, focus mode and the View tab check boxes; the navigation pane lists headings and pages', async () => {
  await load(longBody(120));
  await click('.ribbon-tab[data-tab="view"]');
  await click('.view-mode[data-view-mode="web"]');
  let s = await js(`return { web: document.getElementById('documentScroll').classList.contains('web-layout'),
    pressed: Array.from(document.querySelectorAll('.view-mode.active-view')).map((b) => b.getAttribute('data-view-mode')) }`);
  assert.deepEqual(s, { web: true, pressed: ['web'] });
  await click('.view-mode[data-view-mode="draft"]');
  s = await js(`const c = document.getElementById('documentScroll').classList; return [c.contains('web-layout'), c.contains('draft-layout')]`);
  assert.deepEqual(s, [false, true]);
  await click('.view-mode[data-view-mode="print"]');

  await click('#focusModeButton');
  s = await js(`return { focus: document.body.classList.contains('focus-mode'), ribbon: getComputedStyle(document.querySelector('.ribbon-panel.active')).display,
    ruler: getComputedStyle(document.getElementById('horizontalRuler')).display, status: getComputedStyle(document.querySelector('.statusbar')).display }`);
  assert.deepEqual(s, { focus: true, ribbon: 'none', ruler: 'none', status: 'none' });
  await d.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
  await frames();
  assert.equal(await js('return document.body.classList.contains("focus-mode")'), false, 'Escape leaves focus mode');
  assert.notEqual(await js('return getComputedStyle(document.getElementById("horizontalRuler")).display'), 'none');

  await click('#showRulerCheckbox');
  assert.equal(await js('return getComputedStyle(document.getElementById("horizontalRuler")).display'), 'none');
  await click('#showRulerCheckbox');
  await click('#showNavigationCheckbox');
  s = await js(`return { pane: getComputedStyle(document.querySelector('.navigation-pane')).display, body: document.querySelector('.doc-body').classList.contains('navigation-hidden') }`);
  assert.deepEqual(s, { pane: 'none', body: true });
  await click('#showNavigationCheckbox');
  await click('#showPageBoundariesCheckbox');
  assert.equal(await js('return Array.from(document.querySelectorAll(".doc-page")).every((p) => p.classList.contains("boundary-off"))'), true);
  await click('#showPageBoundariesCheckbox');

  // The navigation pane: headings (listed once the document rests), the search filter, then the
  // pages tab; a click scrolls there.
  await waitFor(d, () => js('return document.querySelectorAll("#navigationList .nav-heading").length === 3'));
  const headings = await js('return Array.from(document.querySelectorAll("#navigationList .nav-heading")).map((b) => b.textContent)');
  assert.deepEqual(headings, ['Chapter 1', 'Chapter 2', 'Chapter 3']);
  await d.findElement({ css: '#navigationSearch' }).sendKeys('chapter 3');
  await frames();
  assert.deepEqual(await js('return Array.from(document.querySelectorAll("#navigationList .nav-heading")).filter((b) => !b.hidden).map((b) => b.textContent)'), ['Chapter 3']);
  await click('#navigationList .nav-heading:not([hidden])');
  await waitFor(d, () => js(`${GEOMETRY} const h = rect(document.querySelector('[data-doc-block-id="h101"]'));
    return h.top >= 0 && h.bottom <= s.clientHeight;`));
  await d.findElement({ css: '#navigationSearch' }).clear();
  await click('.navigation-tabs [data-nav="pages"]');
  const pageButtons = await js('return Array.from(document.querySelectorAll("#navigationList .nav-page")).map((b) => b.textContent)');
  assert.equal(pageButtons.length, await js('return document.querySelectorAll("#pageStack > .doc-page").length'));
  assert.equal(pageButtons[0], 'Page 1');
  await click('.navigation-tabs [data-nav="headings"]');
});

test('the font family list holds the catalogue, Inter first; choosing a family formats the selected text', async () => {
  await click('.ribbon-tab[data-tab="home"]');
  const list = await js(`const s = document.getElementById('fontFamilySelect');
    return { count: s.options.length, first: s.options[0].value, value: s.value, lora: Array.from(s.options).some((o) => o.value === 'Lora'),
      drawn: s.options[1].style.fontFamily };`);
  assert.deepEqual({ ...list, drawn: list.drawn.includes('Roboto') }, { count: 102, first: 'Inter', value: 'Inter', lora: true, drawn: true });
  await load('<p data-doc-block-id="f1">Serif words here</p>');
  await js(`${ed}.restoreLogicalSelection({ anchor: { blockId: 'f1', offset: 0 }, focus: { blockId: 'f1', offset: 5 }, collapsed: false });`);
  await d.findElement({ css: '#fontFamilySelect option[value="Lora"]' }).click();
  await waitFor(d, () => js(`return Array.from(document.querySelectorAll('[data-doc-block-id="f1"] [style*="font-family"]')).some((el) => /Lora/.test(el.style.fontFamily) && el.textContent === 'Serif');`), { timeout: 5000 });
});

// A right click on the selected text itself, as a person aims it.
async function contextClickSelection(para) {
  const [x, y] = await js(`const p = arguments[0].getBoundingClientRect(); const r = document.getSelection().getRangeAt(0).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2 - (p.left + p.width / 2)), Math.round(r.top + r.height / 2 - (p.top + p.height / 2))];`, para);
  await d.actions({ async: true }).move({ origin: para, x, y }).contextClick().perform();
}

test('right-clicking selected text opens the text menu; Cut and Paste run the editor commands', async () => {
  await click('.ribbon-tab[data-tab="view"]');
  await click('#zoom100Button');
  await load('<p data-doc-block-id="c1">Keep this and move that</p>');
  const para = await d.findElement({ css: '[data-doc-block-id="c1"]' });
  // The page has the focus, as when a student works in it; the selections below are set by script.
  await para.click();
  // No selection: no text menu.
  await js(`${ed}.restoreLogicalSelection({ anchor: { blockId: 'c1', offset: 2 }, focus: { blockId: 'c1', offset: 2 }, collapsed: true });`);
  await d.actions({ async: true }).contextClick(para).perform();
  await frames();
  assert.equal(await js('return !!document.querySelector(".doc-text-context-menu")'), false);
  await d.actions({ async: true }).sendKeys(Key.ESCAPE).perform();

  await js(`${ed}.restoreLogicalSelection({ anchor: { blockId: 'c1', offset: 14 }, focus: { blockId: 'c1', offset: 23 }, collapsed: false });`);
  await contextClickSelection(para);
  await waitFor(d, () => js('return !!document.querySelector(".doc-text-context-menu")'));
  const items = await js(`return Array.from(document.querySelectorAll('.doc-text-context-menu .doc-object-context-item')).map((b) => [b.querySelector('.doc-object-context-label').textContent, b.querySelector('.doc-object-context-shortcut').textContent, b.disabled]);`);
  assert.deepEqual(items, [['Cut', 'Ctrl+X', false], ['Copy', 'Ctrl+C', false], ['Paste', 'Ctrl+V', false], ['Keep text only', '', false],
    ['Proofing language', '', false], ['Select All', 'Ctrl+A', false]]);
  await d.findElement({ css: '.doc-text-context-menu [data-text-menu-command="cut"]' }).click();
  await waitFor(d, () => js(`return document.querySelector('[data-doc-block-id="c1"]').textContent === 'Keep this and '`), { timeout: 5000 });
  assert.equal(await js('return !!document.querySelector(".doc-text-context-menu")'), false, 'the menu closes before acting');

  // Select "Keep", then Paste from the menu replaces it with the cut text.
  await js(`${ed}.restoreLogicalSelection({ anchor: { blockId: 'c1', offset: 0 }, focus: { blockId: 'c1', offset: 4 }, collapsed: false });`);
  await contextClickSelection(await d.findElement({ css: '[data-doc-block-id="c1"]' }));
  await waitFor(d, () => js('return !!document.querySelector(".doc-text-context-menu")'));
  await d.findElement({ css: '.doc-text-context-menu [data-text-menu-command="paste"]' }).click();
  await waitFor(d, () => js(`return document.querySelector('#pageStack .page-content').textContent.replace(/\\s+/g, ' ').trim() === 'move that this and'`), { timeout: 5000 });
});

test('File > About shows the product and version; Tab stays inside; Escape closes and gives the focus back', async () => {
  await click('.ribbon-tab[data-tab="file"]');
  await js('window.__focusBefore = document.activeElement');
  await d.findElement({ css: '#fileAboutButton' }).click();
  await waitFor(d, () => js('const o = document.querySelector(".talvo-about-overlay"); return !!o && !o.classList.contains("hidden")'));
  const box = await js(`const o = document.querySelector('.talvo-about-overlay');
    return { title: o.querySelector('#talvoAboutTitle').textContent, version: o.querySelector('.talvo-about-version').textContent,
      expected: 'Version ' + TalvoAboutConfig.version, website: o.querySelector('.talvo-about-website').textContent,
      focus: document.activeElement.className };`);
  assert.deepEqual(box, { title: 'Talvo Voduz', version: box.expected, expected: box.expected, website: 'Web site', focus: 'talvo-about-ok' });
  await d.actions({ async: true }).sendKeys(Key.TAB).perform();
  assert.equal(await js('return document.activeElement.className'), 'talvo-about-close', 'Tab from OK returns to the close button');
  await d.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.equal(await js('return document.activeElement.className'), 'talvo-about-ok', 'Shift+Tab from the close button goes to OK');
  await d.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
  await frames();
  assert.equal(await js('return document.querySelector(".talvo-about-overlay").classList.contains("hidden")'), true);
  assert.equal(await js('return document.activeElement === window.__focusBefore'), true, 'the focus goes back where it was');
  // In Slovenian the box speaks Slovenian.
  await js('document.documentElement.lang = "sl"');
  await d.findElement({ css: '#fileAboutButton' }).click();
  await waitFor(d, () => js('return !document.querySelector(".talvo-about-overlay").classList.contains("hidden")'));
  assert.match(await js('return document.querySelector(".talvo-about-version").textContent'), /^Različica /);
  await d.findElement({ css: '.talvo-about-ok' }).click();
  await js('document.documentElement.lang = "en"');
  assert.equal(await js('return document.querySelector(".talvo-about-overlay").classList.contains("hidden")'), true);
});
