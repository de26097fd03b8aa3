/* Automatic hyphenation: Liang patterns for Croatian, Slovenian and English, and invisible break
   markers put into the text of page bodies that hyphenate. Markers are layout-only: they hold no text
   and must never reach the saved document, the clipboard or the word count. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const BUNDLED = Object.freeze(['hr', 'sl', 'en']);
  const LATIN2 = Object.freeze(['hr', 'sl']);
  const PATTERN_FOLDER = 'assets/proofing/';
  const MARKER_ATTR = 'data-talvo-auto-hyphen';
  const MIN_RUN = 5;
  const MAX_RUN = 100;
  const SCHEME_LOOKBACK = 8;
  const CACHE_LIMIT = 6000;
  const DEFAULT_MIN = 2;
  const UNAVAILABLE = 'Hyphenation patterns unavailable for ';
  const EXCLUDED = 'a,abbr,code,pre,kbd,samp,script,style,[contenteditable="false"],.doc-note-ref,[data-doc-note-ref]';
  const LETTERS = /[\p{L}\p{M}]+/gu;

  // Pattern file: a charset line, optional LEFTHYPHENMIN/RIGHTHYPHENMIN lines, one pattern a line.
  function parsePatterns(text) {
    const out = { trie: new Map(), left: DEFAULT_MIN, right: DEFAULT_MIN, cache: new Map() };
    const lines = String(text || '').split(/\r?\n/);
    for (let i = 1; i < lines.length; i++) {
      const line = lines[i].trim();
      const min = /^(LEFTHYPHENMIN|RIGHTHYPHENMIN)\s+(\d+)/.exec(line);
      if (min) { out[min[1] === 'LEFTHYPHENMIN' ? 'left' : 'right'] = Number(min[2]); continue; }
      if (!line || !/^[.\p{L}\p{M}\d]+$/u.test(line) || !/\d/.test(line)) continue;
      let node = out.trie;
      const weights = [];
      let offset = 0;
      for (const ch of line) {
        if (/\d/.test(ch)) { weights[offset] = Number(ch); continue; }
        if (!node.has(ch)) node.set(ch, new Map());
        node = node.get(ch);
        offset += 1;
      }
      const list = [];
      for (let k = 0; k <= offset; k++) list.push(weights[k] || 0);
      node.weights = list;
    }
    return out;
  }

  function isUpper(word, lang) {
    return word === word.toLocaleUpperCase(lang) && word !== word.toLocaleLowerCase(lang);
  }

  // Break positions (counts of leading characters) of one word by its language's patterns.
  function pointsFor(patterns, word, lang) {
    if (!patterns) return [];
    const w = String(word);
    const lower = w.toLocaleLowerCase(lang);
    if (isUpper(w, lang) || Array.from(lower).length !== Array.from(w).length) return [];
    if (patterns.cache.has(lower)) return patterns.cache.get(lower);
    const text = ['.'].concat(Array.from(lower), ['.']);
    const weights = new Array(text.length + 1).fill(0);
    for (let start = 0; start < text.length; start++) {
      let node = patterns.trie;
      for (let k = start; k < text.length; k++) {
        node = node.get(text[k]);
        if (!node) break;
        if (node.weights) node.weights.forEach((v, off) => { if (v > weights[start + off]) weights[start + off] = v; });
      }
    }
    const n = text.length - 2;
    const result = [];
    for (let i = patterns.left; i <= n - patterns.right; i++) if (weights[i + 1] % 2 === 1) result.push(i);
    if (patterns.cache.size > CACHE_LIMIT) patterns.cache.clear();
    patterns.cache.set(lower, result);
    return result;
  }

  const loaded = new Map();
  const failures = new Map();
  const remembered = new WeakMap();
  let readyPromise = null;

  function points(word, lang) { return pointsFor(loaded.get(lang), word, lang); }

  function baseLang(value, fallback) {
    const v = String(value || '').trim().toLowerCase().split(/[-_]/)[0];
    return v || fallback;
  }

  function excluded(el) {
    return !!(el && el.closest && el.closest(EXCLUDED));
  }

  function strip(rootEl, normalize) {
    if (!rootEl || !rootEl.querySelectorAll) return false;
    const markers = Array.from(rootEl.querySelectorAll('[' + MARKER_ATTR + ']'));
    const parents = new Set();
    for (const m of markers) { if (m.parentNode) parents.add(m.parentNode); m.remove(); }
    if (normalize) for (const p of parents) p.normalize();
    return markers.length > 0;
  }

  function marker(doc) {
    const m = doc.createElement('span');
    m.setAttribute(MARKER_ATTR, '');
    m.setAttribute('aria-hidden', 'true');
    return m;
  }

  function decorateText(node, lang) {
    const text = node.nodeValue || '';
    const cuts = [];
    LETTERS.lastIndex = 0;
    let m;
    while ((m = LETTERS.exec(text))) {
      const run = m[0];
      const len = Array.from(run).length;
      if (len < MIN_RUN || len > MAX_RUN) continue;
      if (text.slice(Math.max(0, m.index - SCHEME_LOOKBACK), m.index).includes('://')) continue;
      const chars = Array.from(run);
      for (const p of points(run, lang)) cuts.push(m.index + chars.slice(0, p).join('').length);
    }
    if (!cuts.length) return false;
    const doc = node.ownerDocument;
    const frag = doc.createDocumentFragment();
    let from = 0;
    for (const cut of cuts) {
      frag.appendChild(doc.createTextNode(text.slice(from, cut)));
      frag.appendChild(marker(doc));
      from = cut;
    }
    frag.appendChild(doc.createTextNode(text.slice(from)));
    node.parentNode.replaceChild(frag, node);
    return true;
  }

  // Puts break markers into one block of a page body; answers whether its markup changed.
  function decorate(block, pageBody, force) {
    if (!block || block.nodeType !== 1 || !pageBody) return false;
    if (block.matches(EXCLUDED)) return false;
    const active = pageBody.classList.contains('hyphenate');
    const pageLang = baseLang(pageBody.getAttribute('lang'), 'en');
    const key = block.textContent + '\u0000' + active + '\u0000' + pageLang;
    if (!force && remembered.get(block) === key) return false;
    let changed = strip(block, true);
    if (active && !loadStarted) ready();
    if (active) {
      const walker = block.ownerDocument.createTreeWalker(block, 4);
      const nodes = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
      for (const n of nodes) {
        const parent = n.parentElement;
        if (!parent || (parent !== block && excluded(parent) && block.contains(parent.closest(EXCLUDED)))) continue;
        const holder = parent.closest('[lang]');
        const lang = holder && block.contains(holder) || holder === block ? baseLang(holder.getAttribute('lang'), pageLang) : pageLang;
        if (!loaded.has(lang)) continue;
        if (decorateText(n, lang)) changed = true;
      }
    }
    remembered.set(block, key);
    return changed;
  }

  function decodePatterns(buffer, lang) {
    return new TextDecoder(LATIN2.includes(lang) ? 'iso-8859-2' : 'utf-8').decode(buffer);
  }

  // Parsing the patterns costs a few hundred milliseconds, so they load the first time a page
  // body hyphenates rather than at start; `loaded` settles when the first load has finished.
  let loadStarted = false;
  let announceLoaded = null;
  const loadedOnce = new Promise((resolve) => { announceLoaded = resolve; });

  function load(fetcher) {
    loadStarted = true;
    const get = fetcher || ((lang) => root.fetch(PATTERN_FOLDER + 'hyph-' + lang + '.dic').then((res) => {
      if (!res.ok) throw new Error(UNAVAILABLE + lang);
      return res.arrayBuffer();
    }).then((buf) => decodePatterns(buf, lang)));
    return Promise.all(BUNDLED.map((lang) => Promise.resolve().then(() => get(lang)).then(
      (text) => { loaded.set(lang, parsePatterns(text)); },
      (err) => { failures.set(lang, String((err && err.message) || err)); }
    ))).then(() => {
      const langs = BUNDLED.filter((l) => loaded.has(l));
      announceLoaded(langs);
      return langs;
    });
  }

  function ready() {
    if (!readyPromise) readyPromise = typeof root.fetch === 'function' && root.document ? load() : Promise.resolve([]);
    return readyPromise;
  }

  // Per page body: a debounced redecoration after typing, which tells the caller whether to relayout.
  function createPageRefresher(deps) {
    const d = deps || {};
    if (typeof d.setTimeout !== 'function' || typeof d.apply !== 'function') throw new Error('TalvoDocumentHyphenation: missing dependencies');
    const timers = new Map();
    return function refresh(pageBody) {
      if (!pageBody || !pageBody.classList.contains('hyphenate')) return;
      if (timers.has(pageBody)) d.clearTimeout(timers.get(pageBody));
      timers.set(pageBody, d.setTimeout(() => { timers.delete(pageBody); d.apply(pageBody); }, REFRESH_DELAY));
    };
  }
  const REFRESH_DELAY = 280;

  const api = {
    VERSION, MARKER_ATTR, REFRESH_DELAY, parsePatterns, pointsFor, points, decorate, strip, load, createPageRefresher,
    bundled: BUNDLED,
    failures: () => new Map(failures),
    get ready() { return ready(); },
    get loaded() { return loadedOnce; }
  };
  root.TalvoDocumentHyphenation = Object.freeze(api);
})(typeof window !== 'undefined' ? window : globalThis);
