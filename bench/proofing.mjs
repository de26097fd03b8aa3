// Prints proofing figures from Node with the application's own worker and hyphenation code and Debian's
// dictionaries (installed by scripts/setup): dictionary load time and heap growth per language, check
// and suggest speed, and hyphenation break points per second. Figures only: nothing passes or fails.
import fs from 'node:fs';
import vm from 'node:vm';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);
const nspell = require('nspell');
const DICTS = { en: 'en_US', hr: 'hr_HR', sl: 'sl_SI' };
const HYPH = { en: 'hyph_en_US', hr: 'hyph_hr_HR', sl: 'hyph_sl_SI' };
const SAMPLE = {
  en: 'students survey the river banks and record erosion clay roots water levels samples evidence recieve teh',
  hr: 'studentica je pročitala poglavlje o računalnoj sigurnosti i zabilježila najvažnije pretpostavke kućaa',
  sl: 'študentka je prebrala poglavje o računalniški varnosti in zapisala najpomembnejše predpostavke hišaa'
};

const ctx = { TextDecoder, Promise, Map, Set, WeakMap, Error, Array, String, Number, Object, console };
ctx.globalThis = ctx;
vm.createContext(ctx);
for (const f of ['document-spelling-worker.js', 'document-hyphenation.js']) vm.runInContext(fs.readFileSync(path.join(ROOT, 'editor/assets/js', f), 'utf8'), ctx);
const W = ctx.TalvoSpellingWorker;
const H = ctx.TalvoDocumentHyphenation;

const mb = (n) => (n / 1048576).toFixed(1);
console.log('lang  load ms  heap MB  check words/s  suggest ms');
for (const lang of Object.keys(DICTS)) {
  global.gc && global.gc();
  const before = process.memoryUsage().heapUsed;
  const h = W.createHandler({ nspell, fetchText: async (l, ext) => W.decode(fs.readFileSync(`/usr/share/hunspell/${DICTS[l]}.${ext}`), l) });
  let t = performance.now();
  await h.load(lang);
  const load = performance.now() - t;
  global.gc && global.gc();
  const heap = process.memoryUsage().heapUsed - before;
  const words = Array.from({ length: 20 }, () => SAMPLE[lang].split(' ')).flat();
  t = performance.now();
  await h.handle({ id: 1, kind: 'check', lang, words });
  const rate = words.length / ((performance.now() - t) / 1000);
  t = performance.now();
  await h.handle({ id: 2, kind: 'suggest', lang, words: [SAMPLE[lang].split(' ').pop()] });
  const suggest = performance.now() - t;
  console.log(`${lang.padEnd(4)}  ${load.toFixed(0).padStart(7)}  ${mb(heap).padStart(7)}  ${rate.toFixed(0).padStart(13)}  ${suggest.toFixed(0).padStart(10)}`);
}

await H.load(async (lang) => new TextDecoder(lang === 'en' ? 'utf-8' : 'iso-8859-2').decode(fs.readFileSync(`/usr/share/hyphen/${HYPH[lang]}.dic`)));
console.log('lang  hyphenation words/s (uncached)');
for (const lang of Object.keys(HYPH)) {
  const words = SAMPLE[lang].split(' ').filter((w) => w.length >= 5);
  let n = 0;
  const t = performance.now();
  for (let i = 0; i < 3000; i++) for (const w of words) { H.points(w + 'x'.repeat(i % 7) + String.fromCharCode(97 + (i % 26)), lang); n++; }
  console.log(`${lang.padEnd(4)}  ${(n / ((performance.now() - t) / 1000)).toFixed(0).padStart(10)}`);
}
