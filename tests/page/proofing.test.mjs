// Proofing logic without layout: hyphenation patterns and break points, the Croatian flag-alias rewrite
// nspell needs, the word scanner's skip rules, the spelling worker's message handler and client, and in
// jsdom the page scan, hyphenation markers and the word counter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { loadPage, ROOT } from './support/page-env.mjs';

const require = createRequire(import.meta.url);
const nspell = require('nspell');
const FIX = path.join(ROOT, 'tests/fixtures/proofing');
const win = loadPage(['document-hyphenation.js', 'document-spelling-worker.js', 'document-spelling.js', 'document-word-count-controller.js', 'document-proofing-controller.js']);
const H = win.TalvoDocumentHyphenation;
const W = win.TalvoSpellingWorker;
const SP = win.TalvoDocumentSpelling;
const WC = win.TalvoDocumentWordCount;
const PR = win.TalvoDocumentProofingController;

// Values from the page's realm compare by their JSON form (jsdom arrays have another prototype).
const same = (actual, want, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), want, msg);
const patternText = (lang) => new TextDecoder(lang === 'en' ? 'utf-8' : 'iso-8859-2').decode(fs.readFileSync(path.join(FIX, `hyph-${lang}.dic`)));
const loaded = H.load(async (lang) => patternText(lang));
const hyphenated = (word, lang) => {
  let out = ''; let from = 0;
  const chars = Array.from(word);
  for (const p of H.points(word, lang)) { out += chars.slice(from, p).join('') + '-'; from = p; }
  return out + chars.slice(from).join('');
};

test('pattern files parse into a trie with their minimums; level lines without digits are ignored', () => {
  const p = H.parsePatterns('UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 3\nNEXTLEVEL\na1b\n.c2d\nxyz\n');
  assert.equal(p.left, 1);
  assert.equal(p.right, 3);
  same(p.trie.get('a').get('b').weights, [0, 1, 0]);
  same(p.trie.get('.').get('c').get('d').weights, [0, 0, 2, 0]);
  assert.equal(p.trie.has('x'), false);
  assert.equal(p.trie.has('N'), false);
});

test('break points follow the language patterns and minimums', async () => {
  await loaded;
  const cases = [
    ['hyphenation', 'en', 'hy-phen-ation'],
    ['Hyphenation', 'en', 'Hy-phen-ation'],
    ['računalo', 'hr', 'ra-ču-na-lo'],
    ['poglavje', 'sl', 'po-glav-je'],
    ['HYPHENATION', 'en', 'HYPHENATION'],
    ['hyphenation', 'de', 'hyphenation']
  ];
  for (const [word, lang, want] of cases) assert.equal(hyphenated(word, lang), want, `${word} (${lang})`);
});

test('numbered flag aliases are put in place in dictionary entries and affix rules', () => {
  const aff = 'SET UTF-8\nFLAG long\nAF 2\nAF AaBb # 1\nAF Cc # 2\nSFX Aa Y 1\nSFX Aa 0 e/2 .\n';
  const dic = '3\nkuća/1\nvrt/2\nput\\/1\n';
  const out = W.expandFlagAliases(aff, dic);
  assert.match(out.dic, /^kuća\/AaBb$/m);
  assert.match(out.dic, /^vrt\/Cc$/m);
  assert.match(out.dic, /^put\\\/1$/m);
  assert.match(out.aff, /^SFX Aa 0 e\/Cc \.$/m);
  assert.doesNotMatch(out.aff, /^AF /m);
  assert.equal(W.setUtf8('SET ISO8859-2\nTRY a'), 'SET UTF-8\nTRY a');
});

test('the worker handler answers check, suggest and add with the real Croatian affix file', async () => {
  const files = { aff: fs.readFileSync(path.join(FIX, 'hr.aff'), 'utf8'), dic: fs.readFileSync(path.join(FIX, 'hr.dic'), 'utf8') };
  let loads = 0;
  const h = W.createHandler({ nspell, fetchText: async (lang, ext) => { loads += 1; if (lang === 'sl') throw new Error(W.UNAVAILABLE + lang); return files[ext]; } });
  same(await h.handle({ id: 1, kind: 'check', lang: 'hr', words: ['kuća', 'kuće', 'kućama', 'kućaa', 'ljubavi', 'vrtovi'] }), { id: 1, result: ['kućaa'] });
  const suggest = await h.handle({ id: 2, kind: 'suggest', lang: 'hr', words: ['kućaa'] });
  assert.ok(suggest.result.includes('kuća') && suggest.result.length <= W.MAX_SUGGESTIONS, JSON.stringify(suggest));
  same(await h.handle({ id: 3, kind: 'check', lang: 'de', words: ['Haus'] }), { id: 3, result: [] });
  await h.handle({ id: 4, kind: 'add', lang: 'hr', words: ['Talvo'] });
  same(await h.handle({ id: 5, kind: 'check', lang: 'hr', words: ['Talvo'] }), { id: 5, result: [] });
  assert.equal(loads, 2, 'the dictionary is parsed once');
  same(await h.handle({ id: 6, kind: 'check', lang: 'sl', words: ['hiša'] }), { id: 6, error: 'Dictionary unavailable: sl' });
  await h.handle({ id: 7, kind: 'check', lang: 'sl', words: ['hiša'] });
  assert.equal(loads, 6, 'a failed load is tried again');
});

test('the word scanner skips addresses, numbers, capitals and words outside the length limits', () => {
  const words = (text) => SP.wordsOf(text, 'en').map((w) => w.word);
  const cases = [
    ['plain words here', ['plain', 'words', 'here']],
    ["don't stop", ["don't", 'stop']],
    ['it’s typographic', ['it’s', 'typographic']],
    ['NASA and R2D2 flew', ['and', 'flew']],
    ['write to ana@example.com today', ['write', 'to', 'today']],
    ['see https://example.org/paths/here now', ['see', 'now']],
    ['mail me at ana.horvat@example.com', ['mail', 'me', 'at']],
    ['a b c', []],
    ['x'.repeat(81) + ' ok' + ' y'.repeat(1), ['ok']],
    ['x'.repeat(80), ['x'.repeat(80)]],
    ['číslo čćžšđ', ['číslo', 'čćžšđ']]
  ];
  for (const [text, want] of cases) same(words(text), want, text);
});

function stackWith(html) {
  const stack = win.document.createElement('div');
  stack.innerHTML = html;
  win.document.body.replaceChildren(stack);
  return stack;
}

test('a scan takes each text its language and leaves out code, links and text marked not to check', () => {
  const stack = stackWith(`<div class="page-content" lang="en">
    <p>Helo <b>wor</b>ld <code>codde</code> <a href="https://x">linkk</a></p>
    <p lang="hr">Volim kuću</p><p lang="de">Hauss</p>
    <p><span spellcheck="false" data-proofing-disabled="1">skiped</span> kept</p></div>`);
  const found = SP.scan(stack.querySelectorAll('.page-content'), { language: 'en' });
  same(found.occurrences.map((o) => [o.lang, o.word]), [
    ['en', 'Helo'], ['en', 'world'], ['hr', 'Volim'], ['hr', 'kuću'], ['de', 'Hauss'], ['en', 'kept']]);
  const world = found.occurrences[1];
  const r = win.document.createRange();
  r.setStart(world.startNode, world.startOffset);
  r.setEnd(world.endNode, world.endOffset);
  assert.equal(r.toString(), 'world', 'a word across formatting keeps its nodes');
  same(Array.from(found.distinct.get('hr')), ['Volim', 'kuću']);
});

test('live spelling reads a block at a time for a short turn and marks exactly what one pass over every page marks', async () => {
  // Ten pages, two of them held as stored text (empty bodies), misspellings spread over the rest; one page
  // has a word split over two top-level inline elements, so it reads whole.
  const bodies = Array.from({ length: 10 }, (_, i) => (i === 3 || i === 7 ? ''
    : `<p>Page ${i} has teh <b>wr</b>ng words${i % 2 ? ' and helo there' : ''}.</p><p lang="hr">Kuća ${i % 3 ? 'kuca' : ''}</p>`));
  bodies[5] = '<span>mis</span><b>spelt</b> <p>teh end</p>';
  const stack = stackWith(bodies.map((b) => `<div class="doc-page"><div class="page-content" lang="en">${b}</div></div>`).join(''));
  const bad = new Set(['teh', 'wrng', 'helo', 'kuca', 'misspelt']);
  const asked = [];
  const client = { request: async (kind, lang, words) => { asked.push(words.length); return words.filter((w) => bad.has(w)); } };
  // Timers are run by hand; every look at the clock costs 3 ms, so an 8 ms turn reads about three blocks.
  const queue = [];
  const turnCosts = [];
  const saved = { setTimeout: win.setTimeout, clearTimeout: win.clearTimeout, idle: win.requestIdleCallback };
  let t = 0;
  let turns = 0;
  win.setTimeout = (fn) => { queue.push(fn); return queue.length; };
  win.clearTimeout = (id) => { if (id) queue[id - 1] = null; };
  win.requestIdleCallback = undefined;
  try {
    const sp = SP.create({ document: win.document, stack, tr: (k, text) => text, getModel: () => ({ proofingLanguage: 'en' }),
      capture() {}, restore() {}, change() {}, isProtected: () => false, show() {}, hide() {}, client, storage: null,
      now: () => { t += 3; return t; } });
    sp.schedule(null);
    for (let i = 0; i < queue.length; i += 1) {
      const fn = queue[i];
      if (!fn) continue;
      queue[i] = null;
      const before = t;
      fn();
      if (t > before) { turns += 1; turnCosts.push(t - before); }
    }
    for (let i = 0; i < 5; i += 1) await new Promise((r) => saved.setTimeout.call(win, r, 0));
    const found = SP.scan(stack.querySelectorAll('.page-content'), { language: 'en', languages: SP.INCLUDED });
    const want = [...found.occurrences].filter((o) => bad.has(o.word)).map((o) => o.word);
    assert.ok(want.length >= 12, `misspellings ${want.length}`);
    // Pages whose words were all judged before answer first, so only the set of marks is compared.
    same([...sp.marks].sort(), want.sort(), 'the same marks');
    // Twenty-odd blocks over several turns, none of which looked at the clock more than four times.
    assert.ok(turns >= 6, `turns ${turns}`);
    assert.ok(turnCosts.every((c) => c <= 12), `clock per turn ${turnCosts}`);
  } finally {
    win.setTimeout = saved.setTimeout;
    win.clearTimeout = saved.clearTimeout;
    win.requestIdleCallback = saved.idle;
  }
});

// The module's timers held in a queue the test runs when it chooses, and a wait for answers to settle.
function heldTimers() {
  const queue = [];
  const saved = { setTimeout: win.setTimeout, clearTimeout: win.clearTimeout, idle: win.requestIdleCallback };
  win.setTimeout = (fn) => { queue.push(fn); return queue.length; };
  win.clearTimeout = (id) => { if (id) queue[id - 1] = null; };
  win.requestIdleCallback = undefined;
  return {
    runTimers: () => { for (let i = 0; i < queue.length; i += 1) { const fn = queue[i]; queue[i] = null; if (fn) fn(); } },
    settle: async () => { for (let i = 0; i < 5; i += 1) await new Promise((r) => saved.setTimeout.call(win, r, 0)); },
    restoreTimers: () => { win.setTimeout = saved.setTimeout; win.clearTimeout = saved.clearTimeout; win.requestIdleCallback = saved.idle; }
  };
}

test('an answer asked for before the marks were refreshed (another language) is not painted after it', async () => {
  const stack = stackWith('<div class="doc-page"><div class="page-content"><p>Volim teh kuću</p></div></div>');
  const model = { proofingLanguage: 'hr' };
  const held = [];
  const client = { request: (kind, lang, words) => new Promise((resolve) => held.push({ lang, words, resolve })) };
  const { runTimers, settle, restoreTimers } = heldTimers();
  // The text takes the document's language (the page itself names none).
  const pageLang = win.document.documentElement.getAttribute('lang');
  win.document.documentElement.removeAttribute('lang');
  try {
    const sp = SP.create({ document: win.document, stack, tr: (k, text) => text, getModel: () => model,
      capture() {}, restore() {}, change() {}, isProtected: () => false, show() {}, hide() {}, client, storage: null });
    sp.schedule(null);
    runTimers();
    assert.equal(held.length, 1);
    // The language changes while the Croatian answer is on its way.
    model.proofingLanguage = 'en';
    sp.refreshAll();
    held[0].resolve(['teh']);
    await settle();
    same(sp.marks, [], 'the Croatian answer came too late to count');
    runTimers();
    assert.equal(held.length, 2);
    held[1].resolve(held[1].words.filter((w) => w === 'teh' || w === 'kuću'));
    await settle();
    same(sp.marks, ['teh', 'kuću']);
  } finally {
    if (pageLang !== null) win.document.documentElement.setAttribute('lang', pageLang);
    restoreTimers();
  }
});

test('another document on the pages: forget drops the earlier pages, their marks and a late answer, and reads the new ones', async () => {
  const stack = stackWith('<div class="doc-page"><div class="page-content" lang="en"><p>Old teh page</p></div></div>');
  const held = [];
  const client = { request: (kind, lang, words) => new Promise((resolve) => held.push({ words, resolve })) };
  const { runTimers, settle, restoreTimers } = heldTimers();
  const hidden = [];
  try {
    const sp = SP.create({ document: win.document, stack, tr: (k, text) => text, getModel: () => ({ proofingLanguage: 'en' }),
      capture() {}, restore() {}, change() {}, isProtected: () => false, show() {}, hide: (id) => hidden.push(id), client, storage: null });
    sp.schedule(null);
    runTimers();
    held[0].resolve(['teh']);
    await settle();
    same(sp.marks, ['teh']);
    // The old page is read again (a word typed) and its answer is still on its way when the document goes.
    const old = stack.querySelector('.page-content');
    old.firstChild.append(' wrods');
    sp.schedule(old);
    runTimers();
    assert.equal(held.length, 2);
    stack.replaceChildren();
    stack.insertAdjacentHTML('beforeend', '<div class="doc-page"><div class="page-content" lang="en"><p>New helo page</p></div></div>');
    sp.forget();
    same(sp.marks, [], 'nothing of the earlier pages is marked');
    held[1].resolve(['teh', 'wrods']);
    await settle();
    same(sp.marks, [], 'the late answer for the earlier pages is not painted');
    runTimers();
    assert.equal(held.length, 3, 'the new pages are read');
    assert.ok(held[2].words.includes('helo'), `asked ${held[2].words}`);
    held[2].resolve(['helo']);
    await settle();
    same(sp.marks, ['helo']);
  } finally {
    restoreTimers();
  }
});

test('the worker client matches replies by id and rejects what is pending when the worker fails', async () => {
  const made = [];
  const client = SP.createClient({ createWorker: () => { const w = { posted: [], postMessage(m) { this.posted.push(m); }, terminate() { this.ended = true; } }; made.push(w); return w; } });
  const a = client.request('check', 'en', ['teh']);
  const b = client.request('suggest', 'en', ['teh']);
  made[0].onmessage({ data: { id: 2, result: ['the'] } });
  made[0].onmessage({ data: { id: 1, result: ['teh'] } });
  same(await a, ['teh']);
  same(await b, ['the']);
  const c = client.request('check', 'hr', ['x']);
  made[0].onerror({ preventDefault() {} });
  await assert.rejects(c, { message: SP.WORKER_FAILED });
  assert.equal(made[0].ended, true);
  client.request('check', 'en', ['again']);
  assert.equal(made.length, 2, 'the next request starts a new worker');
  same(made[1].posted[0], { id: 4, kind: 'check', lang: 'en', words: ['again'] });
});

test('decorate puts markers at break points only when the page hyphenates; strip takes them out', async () => {
  await loaded;
  const stack = stackWith(`<div class="page-content hyphenate" lang="hr"><p>Računalo i poglavlje <code>računalo</code> <a href="#">računalo</a> RAČUNALO kuća</p><p lang="en">hyphenation</p><p lang="de">Silbentrennung</p></div>`);
  const body = stack.firstElementChild;
  const [p1, p2, p3] = body.children;
  assert.equal(H.decorate(p1, body), true);
  const marked = (el) => el.innerHTML.replaceAll('<span data-talvo-auto-hyphen="" aria-hidden="true"></span>', '|');
  assert.equal(marked(p1), 'Ra|ču|na|lo i po|glav|lje <code>računalo</code> <a href="#">računalo</a> RAČUNALO kuća');
  assert.equal(H.decorate(p1, body), false, 'an unchanged block is left alone');
  H.decorate(p2, body);
  assert.equal(marked(p2), 'hy|phen|ation');
  assert.equal(H.decorate(p3, body), false, 'a language without patterns gets none');
  assert.equal(p1.textContent, 'Računalo i poglavlje računalo računalo RAČUNALO kuća');
  body.classList.remove('hyphenate');
  assert.equal(H.decorate(p1, body), true, 'turned off: the markers go');
  assert.equal(p1.querySelectorAll('[data-talvo-auto-hyphen]').length, 0);
  assert.equal(p1.firstChild.nodeValue, 'Računalo i poglavlje ', 'text nodes are merged again');
  body.classList.add('hyphenate');
  H.decorate(p2, body, true);
  assert.equal(H.strip(body, true), true);
  assert.equal(body.querySelectorAll('[data-talvo-auto-hyphen]').length, 0);
});

test('the patterns load the first time a page body hyphenates, once, and `loaded` then settles', async () => {
  const fetched = [];
  const fresh = loadPage(['document-hyphenation.js'], {
    before(w) {
      w.fetch = async (url) => {
        fetched.push(String(url));
        const lang = /hyph-(\w+)\.dic$/.exec(url)[1];
        const body = fs.readFileSync(path.join(FIX, `hyph-${lang}.dic`));
        return { ok: true, arrayBuffer: async () => body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) };
      };
    }
  });
  const FH = fresh.TalvoDocumentHyphenation;
  let settled = false;
  FH.loaded.then(() => { settled = true; });
  const body = fresh.document.createElement('div');
  body.className = 'page-content';
  body.setAttribute('lang', 'en');
  body.innerHTML = '<p>hyphenation</p>';
  fresh.document.body.appendChild(body);
  FH.decorate(body.firstChild, body);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(fetched, [], 'a page that does not hyphenate loads nothing');
  assert.equal(settled, false);
  body.classList.add('hyphenate');
  FH.decorate(body.firstChild, body);
  FH.decorate(body.firstChild, body, true);
  same(await FH.loaded, ['hr', 'sl', 'en']);
  assert.equal(fetched.length, 3, 'each language fetched once');
  assert.equal(FH.decorate(body.firstChild, body, true), true, 'decorated once the patterns are in');
  assert.equal(body.firstChild.querySelectorAll('[data-talvo-auto-hyphen]').length, 2);
});

test('the word counter counts words, paragraphs and characters, each split paragraph once', () => {
  const stack = stackWith(['<div class="page-content"><p data-doc-block-id="a">One two<br>three.</p><p data-doc-block-id="b">Split para</p></div>',
    '<div class="page-content"><p data-doc-block-id="b" data-talvo-flow-continuation-start="1">graph here<span data-talvo-auto-hyphen=""></span>s</p>',
    '<div class="doc-chart">Chart label words</div><table><tr data-doc-repeat-clone="1"><th>Head</th></tr><tr><td>Cell</td></tr></table>',
    '<p>Note<sup class="doc-note-ref">1</sup><span class="doc-note-caret">\u200b</span> ref</p></div>'].join(''));
  const res = WC.summarize(Array.from(stack.querySelectorAll('.page-content')), { includeNotes: false });
  same(res, { words: 10, paragraphs: 3, charactersNoSpaces: 42, charactersWithSpaces: 46, pages: 2 });
  const dialog = WC.summarize({ html: '<p>First words</p><ul><li>item <b>bold</b></li></ul>', notes: ['a note text'], pages: 4, document: win.document });
  same(dialog, { words: 7, paragraphs: 2, charactersNoSpaces: 27, charactersWithSpaces: 31, pages: 4 });
});

test('the block-by-block word counter agrees with a count of the whole body and reads only changed blocks', () => {
  const bodies = [
    ['<p>One two</p>', '<p>three</p>'],
    // Blocks without spacing of their own: text that ends and starts with a letter is one word.
    ['<div>half</div>', '<div>way</div>', '<div> apart</div>', '<div>x </div>', '<div>y</div>'],
    ['<div>ab</div>', '<p></p>', '<div>cd</div>', '<div>   </div>', '<div>ef</div>'],
    ['<p>Hy<span data-talvo-auto-hyphen="">-</span>phen</p>', '<p>Note<sup class="doc-note-ref">1</sup> ref</p>'],
    ['<ul><li>item <b>bold</b></li><li>two</li></ul>', '<table><tr data-doc-repeat-clone="1"><th>Head</th></tr><tr><td>Cell</td><td>x</td></tr></table>'],
    ['<div class="doc-chart">chart words</div>', '<p><br></p>'],
    []
  ];
  for (const blocks of bodies) {
    const counter = WC.createBodyWordCounter(win.document);
    const whole = WC.summarize({ html: blocks.join(''), document: win.document }).words;
    assert.equal(counter.count(blocks.map((html, i) => ({ id: 'b' + i, html }))), whole, blocks.join(''));
  }
  // Typing changes one block: the others' figures are reused, the count follows, only current blocks stay.
  const counter = WC.createBodyWordCounter(win.document);
  const body = Array.from({ length: 50 }, (_, i) => ({ id: 'b' + i, html: `<p>block ${i} has five words</p>` }));
  assert.equal(counter.count(body), 250);
  const parsed = [];
  const inert = win.document.implementation.createHTMLDocument.bind(win.document.implementation);
  win.document.implementation.createHTMLDocument = (t) => { parsed.push(t); return inert(t); };
  try {
    body[20] = { id: 'b20', html: '<p>block 20 has six words now</p>' };
    assert.equal(counter.count(body), 251);
    assert.equal(parsed.length, 1, 'one changed block was parsed');
  } finally { delete win.document.implementation.createHTMLDocument; }
  assert.equal(counter.remembered, 50);
});

test('the block-by-block word counter reads a long new body over several short turns, each block once', () => {
  const body = Array.from({ length: 300 }, (_, i) => ({ id: 'b' + i, html: `<p>block ${i} has five words</p>` }));
  body[7] = { id: 'b7', html: '<p>half</p>' };
  body[8] = { id: 'b8', html: '<div>way there</div>' };
  let t = 0;
  const counter = WC.createBodyWordCounter(win.document, { now: () => (t += 5) });
  const parsed = [];
  const inert = win.document.implementation.createHTMLDocument.bind(win.document.implementation);
  win.document.implementation.createHTMLDocument = (x) => { parsed.push(x); return inert(x); };
  const answers = [];
  try {
    for (let turn = 0; turn < 20 && !Number.isFinite(answers[answers.length - 1]); turn += 1) answers.push(counter.count(body, { budgetMs: 1 }));
  } finally { delete win.document.implementation.createHTMLDocument; }
  const whole = WC.summarize({ html: body.map((b) => b.html).join(''), document: win.document }).words;
  assert.ok(answers.length > 2, `turns ${answers.length}`);
  assert.deepEqual(answers, [...answers.slice(0, -1).map(() => null), whole]);
  assert.equal(parsed.length, answers.length, 'each turn read its own new blocks, none again');
  // Without a budget the answer comes at once.
  assert.equal(WC.createBodyWordCounter(win.document).count(body), whole);
});

test('proofing language codes normalise to the selectable list', () => {
  assert.equal(PR.LANGUAGES.length, 21);
  const cases = [['hr-HR', 'hr'], ['SL', 'sl'], ['en_GB', 'en'], ['xx', 'en'], ['', 'en'], [null, 'en']];
  for (const [v, want] of cases) assert.equal(PR.normalize(v), want, String(v));
  assert.equal(PR.normalize('zz', 'de'), 'de');
});
