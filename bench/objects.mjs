// Prints relayout figures of pictures in WebKit (MiniBrowser on the real editor page): a 100-page
// document with 200 wrapped pictures beside the same document without them. Figures only.
import { openPage, startStaticServer, waitFor } from '../tests/e2e/harness.mjs';

const RUNS = 3;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// A 1 x 1 grey PNG: the layout cost is in the wrapping, not the decoding.
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==';
const SENTENCE = 'The river carried small stones down from the hills and the students measured each one carefully. ';

function body(paragraphs, pictures) {
  const out = [];
  const every = pictures ? Math.floor(paragraphs / pictures) : 0;
  for (let i = 0; i < paragraphs; i++) {
    if (every && i % every === 0 && out.filter((b) => b.startsWith('<img')).length < pictures) {
      const side = (i / every) % 2 ? 'right' : 'left';
      out.push(`<img class="doc-image" data-doc-object-id="image-${i}" data-doc-block-id="img-${i}" data-anchor="paragraph" data-wrap="${side}" data-anchor-block-id="p-${i}" src="${PIXEL}" style="width:40mm;height:30mm">`);
    }
    out.push(`<p data-doc-block-id="p-${i}">${SENTENCE.repeat(5)}</p>`);
  }
  return out.join('');
}

const server = await startStaticServer();
const page = await openPage('about:blank');
const js = (b, ...args) => page.driver.executeScript(b, ...args);
try {
  await page.driver.get(`${server.origin}/editor/index-study.html?splashBackground=1`);
  await waitFor(page.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  for (const [name, html] of [['100 pages, no pictures', body(900, 0)], ['100 pages, 200 wrapped pictures', body(900, 200)]]) {
    const times = [];
    let pages = 0;
    for (let i = 0; i < RUNS; i++) {
      const r = await js(`const e = window.TalvoDocumentProfile.editor;
        const blocks = Array.from(new DOMParser().parseFromString(arguments[0], 'text/html').body.children);
        const t0 = performance.now(); e.distributeBlocks(blocks); const t1 = performance.now();
        return { ms: t1 - t0, pages: document.querySelectorAll('#pageStack > .doc-page').length };`, html);
      times.push(r.ms);
      pages = r.pages;
    }
    console.log(`${name}: ${pages} pages, relayout ${median(times).toFixed(0)} ms (median of ${RUNS})`);
  }
} finally {
  await page.quit();
  await server.close();
}
