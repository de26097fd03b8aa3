import { after, before, test } from 'node:test';
import { openEditorApp, ED, filler, words } from './support/typing-kit.mjs';
let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });
const log = (...a) => console.log(...a.map((x) => typeof x === 'string' ? x : JSON.stringify(x)));
test('probe', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="m1" style="margin-left: 12.7mm;">indented</p>');
  await k.caret('m1', 2);
  await k.js(`window.__keys = []; document.addEventListener('keydown', (e) => window.__keys.push([e.key, e.shiftKey, e.defaultPrevented, document.activeElement.className]), true);
    document.addEventListener('keydown', (e) => window.__keys.push(['bubble', e.key, e.defaultPrevented]));`);
  await k.chord([Key.SHIFT], Key.TAB);
  await k.settle(200);
  log('keys', await k.js('return window.__keys'), await k.committed());
  await k.load(filler(110));
  await k.caret('f20', 2);
  await k.chord([Key.CONTROL], 'a');
  await k.type('Z');
  for (let i = 0; i < 6; i++) { log('caret' + i, await k.bookmark(), await k.js('const s=getSelection(); return [s.anchorNode.nodeName, s.anchorOffset, s.anchorNode.parentElement.outerHTML]')); await k.settle(60); }
});
