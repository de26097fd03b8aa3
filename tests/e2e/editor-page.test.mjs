// The editor page in WebKit with real layout: a clean start at 1440 x 900, an A4 page at its
// millimetre size, kit dialogs trapping focus and closing with Escape, menus flipping upwards,
// the dark appearance and interface scaling. Keeps one screenshot of the window as an artefact.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { APP_BINARY, REPO, openApp, openPage, screenshot, startStaticServer, waitFor } from './harness.mjs';

const PROBE = '<script src="/tests/e2e/pages/console-probe.js"></script>';
const ARTEFACTS = process.env.TALVO_ARTIFACTS_DIR || path.join(REPO, 'build-test/artifacts');

// The harness server, with the editor page served with the console probe as its first script.
async function probedServer() {
  const inner = await startStaticServer();
  const server = http.createServer((req, res) => {
    if (new URL(req.url, 'http://x').pathname === '/editor/index-study.html') {
      const html = fs.readFileSync(path.join(REPO, 'editor/index-study.html'), 'utf8').replace('<head>', '<head>' + PROBE);
      res.writeHead(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' });
      res.end(html);
      return;
    }
    http.get(inner.origin + req.url, (up) => { res.writeHead(up.statusCode, up.headers); up.pipe(res); })
      .on('error', () => { res.writeHead(502); res.end(); });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: async () => { await new Promise((r) => server.close(r)); await inner.close(); },
  };
}

let server;
let page;
before(async () => {
  server = await probedServer();
  page = await openPage('about:blank');
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html`);
  await waitFor(page.driver, () => page.driver.executeScript('return document.readyState === "complete" && !!window.TalvoUI'));
  await page.driver.sleep(300);
});
after(async () => {
  await page?.quit();
  await server?.close();
});

const run = (script, ...args) => page.driver.executeScript(script, ...args);

test('the page starts cleanly at 1440 x 900: no console error, kit, icons and Home panel in place', async () => {
  const info = await run(`return {
    errors: window.__talvoConsoleErrors, width: window.outerWidth, height: window.outerHeight, kit: TalvoUI.VERSION,
    runtime: document.documentElement.getAttribute('data-talvo-ui-runtime'),
    undrawn: document.querySelectorAll('[data-lucide]:not(.lucide-host)').length,
    home: !!document.querySelector('.ribbon-panel.active[data-panel="home"]'),
    panelHeight: document.querySelector('.ribbon-panel.active').getBoundingClientRect().height,
    tabsHeight: document.querySelector('.ribbon-tabs').getBoundingClientRect().height,
    statusHeight: document.querySelector('.statusbar').getBoundingClientRect().height,
    overflow: document.scrollingElement.scrollHeight <= innerHeight }`);
  assert.deepEqual(info.errors, []);
  assert.deepEqual([info.width, info.height], [1440, 900]);
  assert.equal(info.kit, '1.49.0');
  assert.equal(info.runtime, '1.49.0');
  assert.equal(info.undrawn, 0);
  assert.equal(info.home, true);
  assert.equal(info.tabsHeight, 34);
  assert.equal(info.panelHeight, 99);
  assert.equal(info.statusHeight, 30);
  assert.equal(info.overflow, true, 'the window never scrolls as a whole');
});

test('the product profile hides HTML and text export, page colour and borders; the tracking group stays reachable', async () => {
  const shown = await run(`const d = (el) => getComputedStyle(el).display;
    return { tracking: d(document.getElementById('trackChangesButton').closest('.ribbon-group')),
      review: d(document.getElementById('newCommentButton').closest('.ribbon-group')),
      html: d(document.querySelector('[data-export-doc="html"]')), txt: d(document.querySelector('[data-export-doc="txt"]')),
      pdf: d(document.querySelector('[data-export-doc="pdf"]')), color: d(document.getElementById('pageColorButton')),
      borders: d(document.getElementById('pageBordersButton')) };`);
  assert.deepEqual(shown, { tracking: 'flex', review: 'flex', html: 'none', txt: 'none', pdf: 'flex', color: 'none', borders: 'none' });
});

test('an A4 page measures 210 x 297 mm at 100 % zoom', async () => {
  const size = await run(`
    document.documentElement.style.setProperty('--page-scale', '1');
    const mm = (v) => Math.round(v * 96 / 25.4 * 100) / 100;
    const page = document.createElement('section');
    page.className = 'doc-page';
    page.id = 'probeA4';
    page.style.setProperty('--page-width', mm(210) + 'px');
    page.style.setProperty('--page-height', mm(297) + 'px');
    for (const side of ['top', 'right', 'bottom', 'left']) page.style.setProperty('--margin-' + side, mm(25) + 'px');
    page.innerHTML = '<div class="page-content" contenteditable="true"><p>Text</p></div>';
    document.getElementById('pageStack').prepend(page);
    const ruler = document.createElement('div');
    ruler.style.cssText = 'position:absolute;width:210mm;height:297mm;visibility:hidden';
    document.body.appendChild(ruler);
    const r = page.getBoundingClientRect();
    const c = page.querySelector('.page-content').getBoundingClientRect();
    const ref = ruler.getBoundingClientRect();
    ruler.remove();
    return { w: r.width, h: r.height, refW: ref.width, refH: ref.height, cw: c.width, ch: c.height };`);
  assert.ok(Math.abs(size.w - size.refW) < 0.6, `page width ${size.w} vs 210 mm = ${size.refW}`);
  assert.ok(Math.abs(size.h - size.refH) < 0.6, `page height ${size.h} vs 297 mm = ${size.refH}`);
  assert.ok(Math.abs(size.cw - (210 - 50) * 96 / 25.4) < 1, `content width ${size.cw}`);
  assert.ok(Math.abs(size.ch - (297 - 50) * 96 / 25.4) < 1, `content height ${size.ch}`);
  // This engine reports boxes inside a CSS zoom unscaled, so the drawn size is found by hit-testing.
  const drawn = await run(`
    const page = document.getElementById('probeA4');
    const scroll = document.getElementById('documentScroll');
    const measure = () => {
      const s = scroll.getBoundingClientRect();
      const cx = s.left + 40 + (scroll.clientWidth - 80) / 2;
      const top = s.top + 28;
      const inside = (x, y) => { const el = document.elementFromPoint(x, y); return !!el && page.contains(el); };
      const edge = (probe) => { let lo = 0; let hi = 2000; while (hi - lo > 0.25) { const mid = (lo + hi) / 2; if (probe(mid)) lo = mid; else hi = mid; } return lo; };
      const half = edge((d) => inside(cx + d, top + 10));
      const height = edge((d) => top + d < innerHeight - 1 && inside(cx, top + d));
      return { width: 2 * half, height };
    };
    scroll.scrollTop = 0;
    const full = measure();
    document.documentElement.style.setProperty('--page-scale', '0.5');
    const half = measure();
    document.documentElement.style.setProperty('--page-scale', '0.9');
    return { full, half };`);
  const mmPx = 96 / 25.4;
  assert.ok(Math.abs(drawn.full.width - 210 * mmPx) < 1.5, `drawn width at 100 %: ${drawn.full.width}`);
  assert.ok(Math.abs(drawn.half.width - 105 * mmPx) < 1.5, `drawn width at 50 %: ${drawn.half.width}`);
  assert.ok(Math.abs(drawn.half.height - 148.5 * mmPx) < 1.5, `drawn height at 50 %: ${drawn.half.height}`);
});

test('a kit dialog keeps Tab inside, closes with Escape and gives focus back', async () => {
  await run(`
    const opener = document.getElementById('fileAboutButton');
    document.querySelector('[data-tab="home"]').focus();
    window.__probeOpener = document.activeElement;
    window.__probeDialog = TalvoUI.createDialog({ title: 'Probe', showHeaderClose: true });
    window.__probeDialog.body.innerHTML = '<input id="probeField">';`);
  await waitFor(page.driver, () => run('return window.__probeDialog.card.contains(document.activeElement)'));
  const { Key } = await import('selenium-webdriver');
  const inside = [];
  for (let i = 0; i < 6; i++) {
    await page.driver.actions().sendKeys(Key.TAB).perform();
    inside.push(await run('return window.__probeDialog.card.contains(document.activeElement)'));
  }
  assert.deepEqual(inside, [true, true, true, true, true, true]);
  await page.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  assert.equal(await run('return window.__probeDialog.card.contains(document.activeElement)'), true);
  await page.driver.actions().sendKeys(Key.ESCAPE).perform();
  const after = await run('return { open: window.__probeDialog.overlay.isConnected, back: document.activeElement === window.__probeOpener, z: getComputedStyle(window.__probeDialog.overlay).zIndex }');
  assert.equal(after.open, false);
  assert.equal(after.back, true);
});

test('a static dialog layer sits above the ribbon menus and centres its card', async () => {
  const box = await run(`
    const d = document.getElementById('marginsDialog');
    d.classList.remove('hidden');
    const card = d.querySelector('.dialog-card').getBoundingClientRect();
    const z = getComputedStyle(d).zIndex;
    d.classList.add('hidden');
    return { z, left: card.left, right: innerWidth - card.right, width: card.width };`);
  assert.equal(box.z, '2147483600');
  assert.equal(box.width, 380);
  assert.ok(Math.abs(box.left - box.right) < 1);
});

test('a drop-down opens below its trigger, and flips above when there is no room below', async () => {
  const r = await run(`
    const menu = document.getElementById('fileExportMenu');
    const top = document.getElementById('pasteOptionsButton');
    TalvoUI.openPopover(menu, { anchor: top });
    const below = { menu: menu.getBoundingClientRect().toJSON(), anchor: top.getBoundingClientRect().toJSON(), parent: menu.parentElement === document.body, expanded: top.getAttribute('aria-expanded') };
    TalvoUI.closeFloating(menu, { restoreFocus: false });
    const low = document.createElement('button');
    low.textContent = 'low';
    low.style.cssText = 'position:fixed;left:1380px;bottom:12px;';
    document.body.appendChild(low);
    TalvoUI.openPopover(menu, { anchor: low });
    const above = { menu: menu.getBoundingClientRect().toJSON(), anchor: low.getBoundingClientRect().toJSON() };
    TalvoUI.closeFloating(menu, { restoreFocus: false });
    low.remove();
    return { below, above, hidden: menu.classList.contains('hidden'), vw: innerWidth };`);
  assert.equal(r.below.parent, true, 'moved out of the ribbon panel');
  assert.equal(r.below.expanded, 'true');
  assert.ok(Math.abs(r.below.menu.top - (r.below.anchor.bottom + 5)) < 1);
  assert.ok(Math.abs(r.below.menu.left - r.below.anchor.left) < 1);
  assert.ok(r.above.menu.bottom <= r.above.anchor.top - 4, 'opened upwards');
  assert.ok(r.above.menu.right <= r.vw - 8 + 0.5, 'kept inside the right margin');
  assert.equal(r.hidden, true);
});

test('a context menu opened in the bottom-right corner stays 8 pixels inside and scrolls when too tall', async () => {
  const r = await run(`
    const make = (n) => { const m = document.createElement('div'); m.className = 'context-menu';
      m.innerHTML = Array.from({ length: n }, (_, i) => '<button>Item ' + i + '</button>').join(''); document.body.appendChild(m); return m; };
    const small = make(3);
    TalvoUI.openContextMenu(small, { x: innerWidth - 2, y: innerHeight - 2, focusFirst: true });
    const a = small.getBoundingClientRect().toJSON();
    const focused = document.activeElement === small.querySelector('button');
    TalvoUI.closeFloating(small, { remove: true, restoreFocus: false });
    const tall = make(80);
    TalvoUI.openContextMenu(tall, { x: 20, y: 20, removeOnClose: true });
    const b = tall.getBoundingClientRect().toJSON();
    const scrolls = tall.scrollHeight > tall.clientHeight;
    TalvoUI.closeFloating(tall);
    return { a, b, focused, scrolls, gone: !tall.isConnected, vw: innerWidth, vh: innerHeight };`);
  assert.ok(Math.abs(r.a.right - (r.vw - 8)) < 1 && Math.abs(r.a.bottom - (r.vh - 8)) < 1, JSON.stringify(r.a));
  assert.equal(r.focused, true);
  assert.ok(r.b.top >= 8 && r.b.bottom <= r.vh - 8 + 0.5, JSON.stringify(r.b));
  assert.equal(r.scrolls, true);
  assert.equal(r.gone, true);
});

test('dark appearance changes the tokens; pages stay white', async () => {
  const read = () => run(`const cs = getComputedStyle(document.documentElement);
    return { panel: cs.getPropertyValue('--panel').trim(), accent: cs.getPropertyValue('--green').trim(),
      ribbon: getComputedStyle(document.querySelector('.ribbon-panel.active')).backgroundColor,
      page: getComputedStyle(document.getElementById('probeA4')).backgroundColor,
      text: getComputedStyle(document.querySelector('#probeA4 .page-content')).color, scheme: cs.colorScheme };`);
  const light = await read();
  await run('document.documentElement.setAttribute("data-theme", "dark")');
  const dark = await read();
  await run('document.documentElement.setAttribute("data-theme", "light")');
  assert.deepEqual([light.panel, light.accent], ['#ffffff', '#2563eb']);
  assert.deepEqual([dark.panel, dark.accent, dark.scheme], ['#20252c', '#60a5fa', 'dark']);
  assert.notEqual(dark.ribbon, light.ribbon);
  assert.equal(dark.page, 'rgb(255, 255, 255)');
  assert.equal(dark.text, 'rgb(17, 17, 17)');
});

test('interface scale 150 % enlarges the chrome rows but not the page', async () => {
  const r = await run(`
    const root = document.documentElement;
    const pageW = document.getElementById('probeA4').getBoundingClientRect().width;
    root.setAttribute('data-interface-scale', '150');
    root.style.setProperty('--talvo-interface-scale', '1.5');
    const rows = getComputedStyle(document.getElementById('writeApp')).gridTemplateRows.split(' ').map(parseFloat);
    const out = { tabs: rows[0], ribbonRow: rows[1], status: rows[3],
      pageW, pageW2: document.getElementById('probeA4').getBoundingClientRect().width };
    root.removeAttribute('data-interface-scale');
    root.style.removeProperty('--talvo-interface-scale');
    return out;`);
  assert.equal(r.tabs, 51);
  assert.equal(r.ribbonRow, 156);
  assert.equal(r.status, 45);
  assert.ok(Math.abs(r.pageW - r.pageW2) < 0.5);
});

test('the real application window: 1440 x 900, the kit and icons run under the policy; screenshot kept', { skip: !fs.existsSync(APP_BINARY) && 'no application binary' }, async () => {
  const app = await openApp();
  try {
    await waitFor(app.driver, () => app.driver.executeScript('return !!window.TalvoUI && document.documentElement.getAttribute("data-talvo-ui-runtime") === "1.49.0"'));
    const info = await app.driver.executeScript(`return { w: window.outerWidth, h: window.outerHeight,
      undrawn: document.querySelectorAll('[data-lucide]:not(.lucide-host)').length, arrange: document.querySelectorAll('[data-talvo-arrange-icon] svg').length }`);
    assert.deepEqual([info.w, info.h], [1440, 900]);
    assert.equal(info.undrawn, 0);
    assert.equal(info.arrange, 12);
    // Let the window repaint after the kit dressed the page, so the picture shows the finished chrome.
    await app.driver.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 1200)));');
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    fs.writeFileSync(path.join(ARTEFACTS, 'editor-window.png'), Buffer.from(await screenshot(app.driver), 'base64'));
  } finally {
    await app.quit();
  }
});
