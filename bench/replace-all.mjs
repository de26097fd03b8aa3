// Prints find and Replace All figures in the real editor page (MiniBrowser): in a document of about 300
// pages with 1,000 matches spread over it (most pages virtualised), counting the matches as the query is
// typed and replacing them all from the panel's Replace All. Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const PARAGRAPHS = 2400;
const MATCHES = 1000;
const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const ED = 'window.TalvoDocumentProfile.editor';
try {
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  const words = 'A sentence of a long thesis that fills the page with ordinary words. '.repeat(5);
  const every = Math.floor(PARAGRAPHS / MATCHES);
  const body = Array.from({ length: PARAGRAPHS }, (_, i) => `<p data-doc-block-id="p${i}">${i % every === 0 && i / every < MATCHES ? 'needle ' : ''}${i + 1}. ${words}</p>`).join('');
  const pages = await js(`const e = ${ED}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    return document.querySelectorAll('#pageStack > .doc-page').length;`, body);
  await new Promise((r) => setTimeout(r, 1000));
  const virtual = await js(`return ${ED}.runtime.virtualizedPageIndexes().length`);
  const find = await js(`document.getElementById('homeReplaceButton').click();
    const q = document.getElementById('findQueryInput'); q.value = 'needle';
    const t0 = performance.now(); q.dispatchEvent(new Event('input', { bubbles: true }));
    return { ms: performance.now() - t0, status: document.getElementById('findMatchStatus').textContent };`);
  const replace = await js(`document.getElementById('replaceQueryInput').value = 'pin';
    const t0 = performance.now(); document.getElementById('replaceAllButton').click();
    return { ms: performance.now() - t0, left: document.getElementById('findMatchStatus').textContent };`);
  console.log(`${PARAGRAPHS} paragraphs, ${pages} pages (${virtual} virtualised), ${MATCHES} matches`);
  console.log(`count the matches of a query: ${find.ms.toFixed(0)} ms (${find.status})`);
  console.log(`Replace All (one layout, one undo step): ${replace.ms.toFixed(0)} ms (${replace.left} left)`);
} finally {
  await page.quit();
  await server.close();
}
