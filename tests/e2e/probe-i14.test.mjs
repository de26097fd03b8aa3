import { after, before, test } from 'node:test';
import { openEditorApp, ED, filler, words } from './support/typing-kit.mjs';
let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });
const log = (...a) => console.log(...a.map((x) => typeof x === 'string' ? x : JSON.stringify(x)));
test('probe', async () => {
  await k.load(filler(120));
  const [id, text] = (await k.pages())[0].at(-1);
  await k.caret(id, text.length);
  await k.type(' ' + words(40, 'seam'));
  await k.settle(3000);
  log('t', (await k.blocks()).filter((b) => b[0] === id), await k.bookmark(), await k.errors());
});
