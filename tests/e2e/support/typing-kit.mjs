// Shared helpers for typing tests in the real application: open it once, load a small fixture body,
// put the caret by a logical bookmark (setup only), type with real keys and read back the result.
import { Key } from 'selenium-webdriver';
import { openApp, waitFor } from '../harness.mjs';

export const ED = 'window.TalvoDocumentProfile.editor';

export async function openEditorApp(options = {}) {
  const app = await openApp(options);
  const { driver } = app;
  await waitFor(driver, () => driver.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  await driver.manage().window().setRect({ width: 1400, height: 900 }).catch(() => {});
  // Records errors from here on, as the console probe of the web-mode tests does.
  await driver.executeScript(`if (!window.__talvoConsoleErrors) {
    const seen = []; window.__talvoConsoleErrors = seen;
    const original = console.error.bind(console);
    // WebKit's stack holds no message: both are kept, so a failure says what went wrong.
    const told = (x) => (x && x.stack ? (x.message ? x.message + ' @ ' : '') + x.stack : String(x));
    console.error = (...a) => { seen.push('console.error: ' + a.map(told).join(' ')); original(...a); };
    window.addEventListener('error', (e) => seen.push('error: ' + e.message + ' @ ' + e.filename + ':' + e.lineno));
    window.addEventListener('unhandledrejection', (e) => seen.push('rejection: ' + String(e.reason && (e.reason.stack || e.reason))));
  }`);
  return kit(app);
}

export function kit(app) {
  const { driver } = app;
  const js = (body, ...args) => driver.executeScript(body, ...args);
  const k = {
    app,
    driver,
    js,
    Key,
    // A fixture body, committed as the opened state (one history entry).
    async load(html) {
      await js(`const e = ${ED}; e.flushPendingHistory(); e.state.model.html = arguments[0];
        e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
        e.resetHistoryState(); e.pushHistory('Document opened', null); getSelection().removeAllRanges();`, html);
    },
    async caret(blockId, offset, focusBlock, focusOffset) {
      await js(`const e = ${ED}; const a = { blockId: arguments[0], offset: arguments[1] };
        const f = arguments[2] ? { blockId: arguments[2], offset: arguments[3] } : a;
        return e.restoreLogicalSelection({ anchor: a, focus: f, collapsed: !arguments[2] });`, blockId, offset, focusBlock || null, focusOffset || 0);
    },
    type: (...keys) => driver.actions({ async: true }).sendKeys(...keys).perform(),
    chord(mods, key) {
      let a = driver.actions({ async: true });
      for (const m of mods) a = a.keyDown(m);
      a = a.sendKeys(key);
      for (const m of mods.slice().reverse()) a = a.keyUp(m);
      return a.perform();
    },
    settle: (ms = 150) => driver.sleep(ms),
    // The caret (or selection) as logical points.
    bookmark: () => js(`return ${ED}.captureLogicalSelection()`),
    // Committed body, after the pending commit ran.
    committed: () => js(`const e = ${ED}; e.flushPendingHistory(); return e.serializeHtml();`),
    pages: () => js(`return Array.from(document.querySelectorAll('#pageStack > .doc-page')).map((p) =>
      Array.from(p.querySelector('.page-content').children).map((b) => [b.getAttribute('data-doc-block-id'), b.textContent]))`),
    // Logical text of each block (fragments joined), in document order.
    blocks: () => js(`const out = []; const seen = new Map();
      for (const b of document.querySelectorAll('#pageStack .page-content > [data-doc-block-id]')) {
        const id = b.getAttribute('data-doc-block-id');
        if (seen.has(id)) { out[seen.get(id)][1] += b.textContent; continue; }
        seen.set(id, out.length); out.push([id, b.textContent]);
      }
      return out.map(([id, t]) => [id, t.replace(/\\u200b/g, '')]);`),
    overflowing: () => js(`return Array.from(document.querySelectorAll('#pageStack .page-content')).map((c, i) => c.scrollHeight > c.clientHeight + 1 ? i : -1).filter((i) => i >= 0)`),
    errors: () => js('return window.__talvoConsoleErrors || []'),
    history: () => js(`return ${ED}.history.entries().map((e) => e.label)`),
    async waitText(blockId, predicate, timeout = 20000) {
      return waitFor(driver, async () => {
        const t = await js(`return Array.from(document.querySelectorAll('[data-doc-block-id="${blockId}"]')).map((b) => b.textContent).join('').replace(/\\u200b/g, '')`);
        return predicate(t) ? t : null;
      }, { timeout });
    },
    waitFor: (cond, opts) => waitFor(driver, cond, opts)
  };
  return k;
}

// Inside a script: multiplies a rectangle of page content into window coordinates (this web view
// reports rectangles under the page stack's CSS zoom divided by the zoom).
export const RECT_SCALE_JS = `const __scale = (() => { const st = document.getElementById('pageStack'); const pg = st.querySelector('.doc-page');
  const z = parseFloat(getComputedStyle(st).zoom) || 1; if (!pg || z === 1) return 1; const w = pg.getBoundingClientRect().width;
  return Math.abs(w - pg.offsetWidth) < Math.abs(w - pg.offsetWidth * z) ? z : 1; })();`;

export const words = (n, w = 'word') => Array.from({ length: n }, (_, i) => w + i).join(' ');
export const filler = (n, prefix = 'f') => Array.from({ length: n }, (_, i) => `<p data-doc-block-id="${prefix}${i}">${prefix}${i} line</p>`).join('');
export const textOf = (html) => html.replace(/<[^>]+>/g, '').replace(/\u200b/g, '');
