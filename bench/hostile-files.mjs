// Prints how hostile packages are handled on the page side (jsdom, the real package modules):
// the time to refuse a document nested 50,000 levels deep, and the bytes a copy bomb gets copied
// out of its package before the save refuses it. Figures only: nothing here passes or fails.
import { packagePage } from '../tests/page/support/package-env.mjs';
import { copyBomb, deepDocumentText, documentModel, unsignedProject } from '../tests/page/support/hostile-packages.mjs';

const { window, browser } = packagePage();

for (const depth of [1000, 50000, 200000]) {
  const bytes = unsignedProject({ documentText: deepDocumentText(depth) });
  const start = performance.now();
  const message = await browser.inspect(bytes).then(() => 'opened', (e) => e.message);
  console.log(`deep document, ${depth} levels (${bytes.length} bytes): "${message}" in ${(performance.now() - start).toFixed(1)} ms`);
}

for (const [blobSize, records] of [[256 * 1024, 2000], [1024 * 1024, 4000]]) {
  const bomb = copyBomb({ blobSize, records });
  const proto = window.Uint8Array.prototype;
  const slice = proto.slice;
  let copied = 0;
  proto.slice = function (...args) { const out = slice.apply(this, args); copied += out.length; return out; };
  const start = performance.now();
  const message = await browser.build(documentModel('<p>x</p>'), {
    previousBytes: bomb, studentOwnerMode: 'required', studentOwner: { firstName: 'Ana', lastName: 'Horvat' },
  }).then(() => 'saved', (e) => e.message);
  proto.slice = slice;
  const wouldCopy = blobSize * (records + 1);
  console.log(`copy bomb, ${records} records over ${blobSize} bytes (package ${bomb.length} bytes, ${wouldCopy} bytes if every record were copied): ` +
    `copied ${copied} bytes, "${message}" in ${(performance.now() - start).toFixed(1)} ms`);
}
