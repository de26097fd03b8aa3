// Prints how long the page's package layer takes to save and open documents of 10, 100 and 300
// pages (build with seal, Base64 for the host; Base64 back, inspection, schema migration) and the
// package sizes. Figures only: nothing here passes or fails. Signing uses node's Ed25519 in place
// of the host, and page layout is not part of these figures.
import { performance } from 'node:perf_hooks';
import { packagePage } from '../tests/page/support/package-env.mjs';

const PARAGRAPHS_PER_PAGE = 12;
const WORDS = 'student writes about evidence chains signatures pages columns footnotes tables figures and careful citations'.split(' ');

function documentOf(pages) {
  const blocks = [];
  let n = 0;
  for (let p = 0; p < pages * PARAGRAPHS_PER_PAGE; p += 1) {
    const words = Array.from({ length: 40 }, (_, i) => WORDS[(p * 7 + i) % WORDS.length]).join(' ');
    blocks.push(`<p data-doc-block-id="block-${(n += 1).toString(36)}">${words}.</p>`);
  }
  return { schema: 'talvo.write.document', projectType: 'document', version: 1, title: `Bench ${pages}`, metadata: {}, html: blocks.join('') };
}

async function time(fn, runs = 5) {
  const samples = [];
  let value;
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    value = await fn();
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return { ms: samples[Math.floor(samples.length / 2)], value };
}

const env = packagePage();
const { browser, window } = env;
const owner = { firstName: 'Ana', lastName: 'Horvat' };
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

console.log('pages  first save  later save  to Base64  open (decode+inspect+migrate)  package bytes');
for (const pages of [10, 100, 300]) {
  const content = documentOf(pages);
  const first = await time(() => browser.build(content, { studentOwnerMode: 'required', studentOwner: owner }));
  const later = await time(() => browser.build({ ...content, html: `${content.html}<p>more</p>` }, { previousBytes: first.value.buffer }));
  const encoded = await time(() => b64(later.value.buffer));
  const open = await time(async () => {
    const bytes = Uint8Array.from(Buffer.from(encoded.value, 'base64'));
    const inspected = await browser.inspect(bytes);
    return window.TalvoStudySchema.migrate('write', inspected.content);
  });
  console.log(`${String(pages).padStart(5)}  ${first.ms.toFixed(1).padStart(8)} ms  ${later.ms.toFixed(1).padStart(8)} ms  ${encoded.ms.toFixed(1).padStart(6)} ms  ${open.ms.toFixed(1).padStart(27)} ms  ${String(later.value.buffer.length).padStart(13)}`);
}
