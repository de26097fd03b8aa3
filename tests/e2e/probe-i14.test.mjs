import { after, before, test } from 'node:test';
import { openEditorApp, ED, filler, words } from './support/typing-kit.mjs';
let k;
before(async () => { k = await openEditorApp(); });
after(async () => { await k?.app.quit(); });
const log = (...a) => console.log(...a.map((x) => typeof x === 'string' ? x : JSON.stringify(x)));
test('probe', async () => {
  await k.load(filler(90));
  for (const st of [0, 400, 1500]) {
  log('z' + st, await k.js(`const sc = document.getElementById('documentScroll'); sc.scrollTop = ${st}; const out = [sc.scrollTop, sc.getBoundingClientRect().top];
    for (const id of ['f3', 'f20', 'f30', 'f50']) {
      const el = document.querySelector('[data-doc-block-id="' + id + '"]');
      const b = el.getBoundingClientRect();
      const y = b.top + b.height / 2;
      const probe = (yy) => { const h = document.elementFromPoint(b.left * 0.9 + 5, yy); return h && h.getAttribute('data-doc-block-id'); };
      out.push([id, Math.round(b.top), probe(y * 0.9), probe((y + sc.scrollTop) * 0.9 - sc.scrollTop)]);
    }
    return out;`));
  }
});
