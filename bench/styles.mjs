// Prints style figures in the real editor page (MiniBrowser): in a document of about 300 pages, applying
// Heading 1 to one paragraph from its ribbon tile, and restyling Normal (every paragraph in Normal changes)
// through the Manage Styles dialog's Apply. Figures only: nothing here passes or fails.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const PARAGRAPHS = 2400;
const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (body, ...args) => page.driver.executeScript(body, ...args);
const ED = 'window.TalvoDocumentProfile.editor';
try {
  await page.driver.manage().window().setRect({ width: 1440, height: 900 });
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  const words = 'A sentence of a long thesis that fills the page with ordinary words. '.repeat(5);
  const body = Array.from({ length: PARAGRAPHS }, (_, i) => `<p data-doc-style="normal" data-doc-block-id="p${i}">${i + 1}. ${words}</p>`).join('');
  const pages = await js(`const e = ${ED}; e.state.model.html = arguments[0];
    e.distributeBlocks(Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children));
    return document.querySelectorAll('#pageStack > .doc-page').length;`, body);
  // The caret in the first paragraph, then the tile, as a click does.
  const heading = await js(`const p = document.querySelector('[data-doc-block-id="p0"]');
    document.getSelection().setBaseAndExtent(p.firstChild, 1, p.firstChild, 1); ${ED}.rememberSelection();
    const t0 = performance.now(); document.querySelector('.style-gallery .style-tile[data-style="heading1"]').click();
    return performance.now() - t0;`);
  const restyle = await js(`document.getElementById('manageStylesButton').click();
    const size = document.getElementById('styleFontSize'); size.value = '11';
    performance.clearMeasures('talvo-relayout');
    const t0 = performance.now(); document.getElementById('stylesApplyButton').click();
    const relayouts = performance.getEntriesByName('talvo-relayout').map((m) => m.duration);
    return { ms: performance.now() - t0, relayouts, pages: document.querySelectorAll('#pageStack > .doc-page').length };`);
  console.log(`${PARAGRAPHS} paragraphs, ${pages} pages`);
  console.log(`apply Heading 1 from its tile: ${heading.toFixed(0)} ms`);
  console.log(`restyle Normal (12 pt to 11 pt) from the styles dialog: ${restyle.ms.toFixed(0)} ms, ${restyle.pages} pages after`);
  // The whole-document relayout a restyle needs, and what the restyle costs besides it.
  const laidOut = restyle.relayouts.reduce((a, b) => a + b, 0);
  console.log(`  of which ${restyle.relayouts.length} relayout(s): ${laidOut.toFixed(0)} ms; the rest: ${(restyle.ms - laidOut).toFixed(0)} ms`);
  const load = (await import('node:os')).loadavg()[0];
  console.log(`machine load (1 min): ${load.toFixed(1)}`);
} finally {
  await page.quit();
  await server.close();
}
