/* Spelling: collects the words of the page bodies, asks the spelling worker which are wrong, keeps
   them underlined as the student types (at idle time, a page at a time, never on the typing path),
   and runs the spelling review dialog. Marks are highlights, never markup: nothing here reaches the
   saved document or the clipboard. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const INCLUDED = Object.freeze(['hr', 'sl', 'en']);
  const WORKER_SCRIPT = 'assets/js/document-spelling-worker.js';
  const LIVE_HIGHLIGHT = 'talvo-spelling';
  const REVIEW_HIGHLIGHT = 'talvo-spelling-review';
  const MIN_WORD = 2;
  const MAX_WORD = 80;
  const SCHEME_LOOKBACK = 22;
  const IDLE_DELAY = 450;
  // The longest an idle turn reads pages before it gives the thread back to input.
  const SLICE_MS = 8;
  const USER_WORDS_KEY = 'talvo.spelling.userWords';
  const WORKER_FAILED = 'Spell checker unavailable.';
  const SKIPPED_INSIDE = 'code,pre,kbd,samp,script,style,[data-doc-generated],.doc-note-ref,[data-doc-note-ref],a[href],[data-talvo-auto-hyphen]';
  const BLOCKS = 'p,h1,h2,h3,h4,h5,h6,li,td,th,blockquote,.page-content';
  const WORD = /[\p{L}\p{M}]+(?:['\u2019][\p{L}\p{M}]+)*/gu;

  function baseLang(value) {
    return String(value || '').trim().toLowerCase().split(/[-_]/)[0];
  }

  function allUpper(word, lang) {
    return word === word.toLocaleUpperCase(lang) && word !== word.toLocaleLowerCase(lang);
  }

  // The skip rules for one word found at [start, end) of a run's text.
  function skipWord(text, start, end, lang) {
    const word = text.slice(start, end);
    const length = Array.from(word).length;
    if (length < MIN_WORD || length > MAX_WORD) return true;
    if (allUpper(word, lang)) return true;
    const before = text.charAt(start - 1);
    const after = text.charAt(end);
    if (/[\d@]/.test(before) || /[\d@]/.test(after)) return true;
    if (/[\p{L}\p{N}_]:\/\//u.test(text.slice(Math.max(0, start - SCHEME_LOOKBACK), start))) return true;
    // Any part of an address (an e-mail address or a URL with its scheme) is not a word to check.
    const token = text.slice(text.slice(0, start).search(/\S*$/), end + text.slice(end).search(/\s|$/));
    if (token.includes('@') || /[\p{L}\p{N}_]:\/\//u.test(token)) return true;
    return false;
  }

  // Words of a text, with the skip rules applied: [{ word, start, end }].
  function wordsOf(text, lang) {
    const out = [];
    WORD.lastIndex = 0;
    let m;
    while ((m = WORD.exec(text))) {
      const start = m.index;
      const end = start + m[0].length;
      if (!skipWord(text, start, end, lang)) out.push({ word: m[0], start, end });
    }
    return out;
  }

  // The language of a text node (hr, sl, en...) or null when it takes no part in checking.
  function nodeLanguage(node, fallback) {
    const el = node.parentElement;
    if (!el || !el.closest('.page-content')) return null;
    if (el.closest(SKIPPED_INSIDE)) return null;
    const off = el.closest('[spellcheck]');
    if (off && off.getAttribute('spellcheck') === 'false') return null;
    if (el.closest('[data-proofing-disabled="1"]')) return null;
    const holder = el.closest('[lang]');
    return baseLang(holder && holder.getAttribute('lang')) || baseLang(fallback) || 'en';
  }

  // Occurrences of words in the given page bodies, in document order.
  function scan(contents, options) {
    const o = options || {};
    const occurrences = [];
    const distinct = new Map();
    for (const content of Array.from(contents || [])) {
      const doc = content.ownerDocument;
      const walker = doc.createTreeWalker(content, 4);
      let run = null;
      const flush = () => {
        if (!run) return;
        const text = run.nodes.map((n) => n.nodeValue).join('');
        const starts = [];
        let acc = 0;
        for (const n of run.nodes) { starts.push(acc); acc += n.nodeValue.length; }
        const locate = (offset, isEnd) => {
          for (let i = run.nodes.length - 1; i >= 0; i--) {
            if (offset > starts[i] || (!isEnd && offset === starts[i]) || i === 0) return { node: run.nodes[i], offset: offset - starts[i] };
          }
          return { node: run.nodes[0], offset };
        };
        for (const w of wordsOf(text, run.lang)) {
          const a = locate(w.start, false);
          const b = locate(w.end, true);
          occurrences.push({ lang: run.lang, word: w.word, startNode: a.node, startOffset: a.offset, endNode: b.node, endOffset: b.offset });
          if (!distinct.has(run.lang)) distinct.set(run.lang, new Set());
          distinct.get(run.lang).add(w.word);
        }
        run = null;
      };
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const lang = nodeLanguage(n, o.language);
        if (!lang || (o.languages && !o.languages.includes(lang))) { flush(); continue; }
        const block = n.parentElement.closest(BLOCKS);
        if (run && run.block === block && run.lang === lang && run.last === previousText(n)) { run.nodes.push(n); run.last = n; continue; }
        flush();
        run = { block, lang, nodes: [n], last: n };
      }
      flush();
    }
    return { occurrences, distinct };
  }

  // The text node before n in document order, passing over elements that hold no text (markers).
  function previousText(n) {
    let p = n;
    for (;;) {
      if (p.previousSibling) {
        p = p.previousSibling;
        while (p.lastChild) p = p.lastChild;
      } else {
        p = p.parentNode;
        if (!p) return null;
        if (p.nodeType === 1 && !p.matches('span,b,i,u,s,em,strong,sub,sup,mark,font,small,big')) return null;
        continue;
      }
      if (p.nodeType === 3) return p;
      if (p.nodeType === 1 && !p.matches('[data-talvo-auto-hyphen]') && (p.tagName === 'BR' || p.tagName === 'IMG')) return null;
    }
  }

  function rangeOf(doc, occ) {
    const r = doc.createRange();
    r.setStart(occ.startNode, occ.startOffset);
    r.setEnd(occ.endNode, occ.endOffset);
    return r;
  }

  function stillReads(doc, occ) {
    if (!occ.startNode.isConnected || !occ.endNode.isConnected) return false;
    if (occ.startOffset > occ.startNode.length || occ.endOffset > occ.endNode.length) return false;
    return rangeOf(doc, occ).toString() === occ.word;
  }

  // The worker client: requests by id, a crashed worker rejects what is pending and is replaced.
  function createClient(deps) {
    const d = deps || {};
    if (typeof d.createWorker !== 'function') throw new Error('TalvoDocumentSpelling: missing dependencies');
    let worker = null;
    let nextId = 1;
    const pending = new Map();
    function fail() {
      for (const p of pending.values()) p.reject(new Error(WORKER_FAILED));
      pending.clear();
      if (worker) { try { worker.terminate(); } catch (err) { /* gone */ } }
      worker = null;
    }
    function ensure() {
      if (worker) return worker;
      worker = d.createWorker();
      worker.onmessage = (event) => {
        const reply = event.data || {};
        const p = pending.get(reply.id);
        if (!p) return;
        pending.delete(reply.id);
        if (reply.error !== undefined) p.reject(new Error(reply.error)); else p.resolve(reply.result || []);
      };
      worker.onerror = (event) => { if (event && event.preventDefault) event.preventDefault(); fail(); };
      return worker;
    }
    function request(kind, lang, words) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try { ensure().postMessage({ id, kind, lang, words: Array.from(words || []) }); } catch (err) { pending.delete(id); reject(err); }
      });
    }
    return Object.freeze({ request, fail, get pending() { return pending.size; }, get running() { return !!worker; } });
  }

  function loadUserWords(storage) {
    try {
      const v = JSON.parse((storage && storage.getItem(USER_WORDS_KEY)) || '{}');
      return v && typeof v === 'object' ? v : {};
    } catch (err) { return {}; }
  }

  function create(deps) {
    const d = deps || {};
    const needed = ['document', 'stack', 'tr', 'getModel', 'capture', 'restore', 'change', 'isProtected', 'show', 'hide'];
    if (needed.some((k) => !d[k])) throw new Error('TalvoDocumentSpelling: missing dependencies');
    const doc = d.document;
    const win = doc.defaultView || root;
    const tr = d.tr;
    const client = d.client || createClient({ createWorker: () => new win.Worker(WORKER_SCRIPT) });
    const storage = d.storage !== undefined ? d.storage : (() => { try { return win.localStorage; } catch (err) { return null; } })();
    const userWords = loadUserWords(storage);
    const ignored = new Set();
    const verdicts = new Map(); // lang -> Map(word -> correct)
    const pageRanges = new Map(); // page body -> [Range]
    const dirtyPages = new Set();
    let idleTimer = null;
    // Counts refreshes of every mark, so an answer asked for before one is not painted after it.
    let rounds = 0;
    let contextWord = null;
    // `now` (tests) stands in for the clock that measures an idle turn.
    const clock = typeof d.now === 'function' ? d.now : () => (win.performance ? win.performance.now() : Date.now());
    const highlights = win.CSS && win.CSS.highlights && typeof win.Highlight === 'function' ? win.CSS.highlights : null;

    const $d = (sel) => doc.querySelector('#writeSpellingDialog ' + sel);
    const documentLanguage = () => baseLang(d.getModel().proofingLanguage) || 'en';
    const enabled = () => d.getModel().proofingEnabled !== false;
    const contents = () => Array.from(d.stack.querySelectorAll('.page-content'));
    const known = (lang, word) => (userWords[lang] || []).includes(word) || ignored.has(lang + '\u0000' + word);

    function verdictMap(lang) {
      if (!verdicts.has(lang)) verdicts.set(lang, new Map());
      return verdicts.get(lang);
    }

    // Asks the worker about the words it has not judged yet; answers the wrong ones per language.
    async function judge(distinct) {
      const wrong = new Map();
      for (const [lang, words] of distinct) {
        if (!INCLUDED.includes(lang)) continue;
        const map = verdictMap(lang);
        const unknown = Array.from(words).filter((w) => !map.has(w));
        if (unknown.length) {
          const bad = new Set(await client.request('check', lang, unknown));
          for (const w of unknown) map.set(w, !bad.has(w));
        }
        wrong.set(lang, new Set(Array.from(words).filter((w) => map.get(w) === false && !known(lang, w))));
      }
      return wrong;
    }

    // ---- live marks ----

    function paint() {
      if (!highlights) return;
      const all = [];
      for (const [content, ranges] of pageRanges) {
        if (!content.isConnected) { pageRanges.delete(content); continue; }
        for (const r of ranges) if (!r.collapsed) all.push(r);
      }
      if (!all.length || !enabled()) { highlights.delete(LIVE_HIGHLIGHT); return; }
      highlights.set(LIVE_HIGHLIGHT, new win.Highlight(...all));
    }

    // `found` (optional) is the pages' scan when the caller has already made it.
    // The pages and words waiting for the worker's answer; forget() lets go of them at once, since the
    // worker may be busy for a while (a suggestion list) and the wait would hold the earlier pages.
    const waiting = new Set();
    async function checkPages(list0, found0) {
      const round = rounds;
      const job = { list: list0, found: found0 || scan(list0, { language: documentLanguage(), languages: INCLUDED }) };
      list0 = null;
      found0 = null;
      waiting.add(job);
      let wrong;
      try { wrong = await judge(job.found.distinct); } finally { waiting.delete(job); }
      // A refresh while the worker answered (another language, a word ignored or added) has cleared the
      // marks and read every page again: this older answer would bring back marks it took away.
      if (round !== rounds || !job.found) return;
      const { list, found } = job;
      const byPage = new Map(list.map((c) => [c, []]));
      for (const occ of found.occurrences) {
        if (!(wrong.get(occ.lang) || new Set()).has(occ.word)) continue;
        if (!stillReads(doc, occ)) continue;
        const c = occ.startNode.parentElement && occ.startNode.parentElement.closest('.page-content');
        if (byPage.has(c)) byPage.get(c).push(rangeOf(doc, occ));
      }
      for (const [c, ranges] of byPage) pageRanges.set(c, ranges);
      paint();
    }

    // The page being read over several turns: its parts (top-level blocks), the next one, what they held.
    let reading = null;
    const INLINE_TOP = 'span,b,i,u,s,em,strong,sub,sup,mark,font,small,big,a,code';
    function mergeFound(into, one) {
      for (const occ of one.occurrences) into.occurrences.push(occ);
      for (const [lang, words] of one.distinct) {
        const all = into.distinct.get(lang);
        if (all) for (const w of words) all.add(w); else into.distinct.set(lang, new Set(words));
      }
    }
    // A page reads block by block when its words cannot run from one top-level block into the next (no
    // loose text, no inline element at the top); otherwise it reads whole, as one part.
    function startReading(content) {
      const parts = [];
      let whole = false;
      for (const n of Array.from(content.childNodes)) {
        if (n.nodeType === 3) { if (n.nodeValue.trim()) whole = true; continue; }
        if (n.nodeType !== 1) continue;
        if (n.matches(INLINE_TOP)) whole = true;
        parts.push(n);
      }
      return { content, parts: whole ? [content] : parts, at: 0, found: { occurrences: [], distinct: new Map() } };
    }

    // Pages are read a block at a time while the turn's time lasts, so a long document never holds the
    // page's thread for long: pages held as stored text read in no time and go many to a turn, a long page
    // goes over several turns. A page's marks change only once it has been read whole; the pages finished
    // in one turn are judged together.
    function runIdle(deadline) {
      idleTimer = null;
      if (!enabled()) { reading = null; dirtyPages.clear(); pageRanges.clear(); paint(); return; }
      const started = clock();
      const spent = () => clock() - started >= SLICE_MS || !!(deadline && deadline.timeRemaining && deadline.timeRemaining() < 4);
      const opts = { language: documentLanguage(), languages: INCLUDED };
      const list = [];
      const found = { occurrences: [], distinct: new Map() };
      if (reading && !reading.content.isConnected) reading = null;
      for (;;) {
        if (!reading) {
          let next = null;
          for (const c of dirtyPages) {
            dirtyPages.delete(c);
            if (c.isConnected) { next = c; break; }
          }
          if (!next) break;
          reading = startReading(next);
        }
        let out = false;
        while (reading.at < reading.parts.length && !out) {
          mergeFound(reading.found, scan([reading.parts[reading.at]], opts));
          reading.at += 1;
          out = spent();
        }
        if (reading.at >= reading.parts.length) {
          list.push(reading.content);
          mergeFound(found, reading.found);
          reading = null;
        }
        if (out || spent()) break;
      }
      if (list.length) checkPages(list, found).catch((err) => { if (win.console) win.console.warn('[spelling]', err && err.message); });
      if (dirtyPages.size || reading) nextSlice();
    }
    function nextSlice() {
      if (typeof win.requestIdleCallback === 'function') win.requestIdleCallback(runIdle, { timeout: 1000 }); else win.setTimeout(runIdle, 16);
    }

    function schedule(content) {
      if (content) dirtyPages.add(content); else for (const c of contents()) dirtyPages.add(c);
      if (idleTimer) win.clearTimeout(idleTimer);
      idleTimer = win.setTimeout(nextSlice, IDLE_DELAY);
    }

    function refreshAll() {
      rounds += 1;
      reading = null;
      pageRanges.clear();
      paint();
      schedule(null);
    }

    // The marked word under a point of the page, or null.
    function markAt(x, y) {
      const pos = typeof doc.caretRangeFromPoint === 'function' ? doc.caretRangeFromPoint(x, y) : null;
      if (!pos) return null;
      for (const ranges of pageRanges.values()) {
        for (const r of ranges) {
          if (r.collapsed) continue;
          try {
            if (r.comparePoint(pos.startContainer, pos.startOffset) === 0) {
              const content = r.startContainer.parentElement && r.startContainer.parentElement.closest('.page-content');
              const lang = nodeLanguage(r.startContainer, documentLanguage()) || documentLanguage();
              return { range: r, word: r.toString(), lang, content };
            }
          } catch (err) { /* a range in a removed page */ }
        }
      }
      return null;
    }

    // Right-click on a marked word: remembers it for the menu's commands and answers its suggestions.
    function contextMenuAt(x, y) {
      const mark = markAt(x, y);
      contextWord = mark;
      if (!mark) return null;
      return { word: mark.word, suggestions: client.request('suggest', mark.lang, [mark.word]).catch(() => []) };
    }

    function replaceRange(range, text) {
      const start = range.startContainer;
      if (start === range.endContainer && start.nodeType === 3) {
        start.replaceData(range.startOffset, range.endOffset - range.startOffset, text);
        return { node: start, offset: range.startOffset + text.length };
      }
      const at = range.startOffset;
      range.deleteContents();
      if (start.nodeType === 3) { start.insertData(at, text); return { node: start, offset: at + text.length }; }
      const t = doc.createTextNode(text);
      range.insertNode(t);
      return { node: t, offset: text.length };
    }

    function placeCaret(point) {
      const sel = doc.getSelection();
      if (!sel) return;
      const r = doc.createRange();
      r.setStart(point.node, point.offset);
      r.collapse(true);
      sel.removeAllRanges();
      sel.addRange(r);
    }

    function correctWord(replacement) {
      const mark = contextWord;
      contextWord = null;
      if (!mark || d.isProtected() || !mark.range.toString() || !replacement) return false;
      const content = mark.content;
      const caret = replaceRange(mark.range, String(replacement));
      placeCaret(caret);
      d.change(content, tr('historySpellingCorrection', 'Spelling correction'));
      if (d.refreshHyphenation) d.refreshHyphenation(content);
      schedule(content);
      return true;
    }

    function ignoreWord() {
      const mark = contextWord;
      contextWord = null;
      if (!mark) return false;
      ignored.add(mark.lang + '\u0000' + mark.word);
      refreshAll();
      return true;
    }

    function addWord() {
      const mark = contextWord;
      contextWord = null;
      if (!mark) return false;
      const list = userWords[mark.lang] || (userWords[mark.lang] = []);
      if (!list.includes(mark.word)) list.push(mark.word);
      try { if (storage) storage.setItem(USER_WORDS_KEY, JSON.stringify(userWords)); } catch (err) { /* kept for this session */ }
      client.request('add', mark.lang, [mark.word]).catch(() => {});
      refreshAll();
      return true;
    }

    // ---- the review dialog ----

    const review = { ticket: 0, issues: [], index: 0, kept: null, skipped: new Set(), current: null, shown: 0, found: null };

    function setStatus(text, showWord) {
      const status = $d('[data-spelling-status]');
      if (status) status.textContent = text;
      for (const sel of ['[data-spelling-word]', '[data-spelling-skip]', '[data-spelling-replace]']) {
        const el = $d(sel);
        if (el) el.hidden = !showWord;
      }
      const field = $d('[data-spelling-replacement]');
      if (field) field.closest('label').hidden = !showWord;
      const list = $d('[data-spelling-suggestions]');
      if (list && !showWord) list.textContent = '';
    }

    function clearReviewHighlight() { if (highlights) highlights.delete(REVIEW_HIGHLIGHT); }

    async function startReview(continuing) {
      const ticket = ++review.ticket;
      if (!continuing) { review.kept = d.capture(); review.skipped = new Set(); }
      d.show('writeSpellingDialog');
      setStatus(tr('spellingChecking', 'Checking spelling\u2026'), false);
      if (d.hydrate) d.hydrate();
      review.found = scan(contents(), { language: documentLanguage() });
      const checkable = new Map(Array.from(review.found.distinct).filter(([lang]) => INCLUDED.includes(lang)));
      if (!checkable.size && !INCLUDED.includes(documentLanguage())) {
        review.found = null;
        setStatus(tr('spellingNoDictionary', 'Spelling dictionaries are available for Croatian, Slovenian and English.'), false);
        return;
      }
      let wrong;
      try { wrong = await judge(checkable); } catch (err) {
        if (ticket !== review.ticket) return;
        review.found = null;
        setStatus(tr('spellingDictionaryFailed', 'The spelling dictionaries could not be loaded.'), false);
        return;
      }
      if (ticket !== review.ticket || !review.found) return;
      const found = review.found;
      review.found = null;
      review.issues = found.occurrences.filter((o) => (wrong.get(o.lang) || new Set()).has(o.word) && !review.skipped.has(o.lang + '\u0000' + o.word));
      review.index = 0;
      showNext(ticket);
    }

    function showNext(ticket) {
      while (review.index < review.issues.length && !stillReads(doc, review.issues[review.index])) review.index += 1;
      const occ = review.issues[review.index];
      review.current = occ || null;
      clearReviewHighlight();
      if (!occ) { setStatus(tr('spellingComplete', 'Spelling review complete.'), false); return; }
      const range = rangeOf(doc, occ);
      if (highlights) highlights.set(REVIEW_HIGHLIGHT, new win.Highlight(range));
      const el = occ.startNode.parentElement;
      if (el && el.scrollIntoView) el.scrollIntoView({ block: 'nearest' });
      setStatus(tr('spellingCheckWord', 'Check this word'), true);
      const word = $d('[data-spelling-word]');
      if (word) word.textContent = occ.word;
      const field = $d('[data-spelling-replacement]');
      if (field) field.value = occ.word;
      const list = $d('[data-spelling-suggestions]');
      if (list) list.textContent = '';
      // The answer may come long after: it is matched by a count, so the word's text node is not kept.
      const shown = ++review.shown;
      client.request('suggest', occ.lang, [occ.word]).then((suggestions) => {
        if (ticket !== review.ticket || review.shown !== shown || !list) return;
        list.textContent = '';
        if (!suggestions.length) {
          const none = doc.createElement('p');
          none.textContent = tr('spellingNoSuggestions', 'No replacement suggestions.');
          list.appendChild(none);
          return;
        }
        for (const s of suggestions) {
          const b = doc.createElement('button');
          b.type = 'button';
          b.setAttribute('data-spelling-suggestion', s);
          b.setAttribute('data-command-own', 'spelling review');
          b.textContent = s;
          b.disabled = d.isProtected();
          b.addEventListener('click', () => { if (field) { field.value = s; field.focus(); } });
          list.appendChild(b);
        }
      }, () => {
        if (ticket === review.ticket) setStatus(tr('spellingDictionaryFailed', 'The spelling dictionaries could not be loaded.'), false);
      });
    }

    function skip() {
      const occ = review.current;
      if (!occ) return;
      review.skipped.add(occ.lang + '\u0000' + occ.word);
      review.index += 1;
      showNext(review.ticket);
    }

    function replace() {
      const occ = review.current;
      if (!occ || d.isProtected()) return false;
      const field = $d('[data-spelling-replacement]');
      const text = field ? field.value.trim() : '';
      if (!text || text === occ.word || !stillReads(doc, occ)) return false;
      const content = occ.startNode.parentElement.closest('.page-content');
      const caret = replaceRange(rangeOf(doc, occ), text);
      placeCaret(caret);
      review.kept = d.capture() || review.kept;
      d.change(content, tr('historySpellingCorrection', 'Spelling correction'));
      if (d.refreshHyphenation) d.refreshHyphenation(content);
      schedule(content);
      startReview(true);
      return true;
    }

    // The found words hold the text nodes they were read in: kept past the dialog they would keep every
    // page they were found on alive, through relayouts and into the next document.
    function dropIssues() {
      review.found = null;
      review.issues = [];
      review.index = 0;
      review.current = null;
    }

    function close() {
      review.ticket += 1;
      dropIssues();
      clearReviewHighlight();
      d.hide('writeSpellingDialog');
      if (review.kept) d.restore(review.kept);
      review.kept = null;
    }

    // Another document took the pages: nothing read from the earlier ones is kept (marks, pages waiting to
    // be read, a right-clicked word, the review's words, an answer still on its way), and the pages there
    // now are read afresh.
    function forget() {
      rounds += 1;
      review.ticket += 1;
      reading = null;
      contextWord = null;
      pageRanges.clear();
      dirtyPages.clear();
      for (const job of waiting) { job.list = null; job.found = null; }
      waiting.clear();
      dropIssues();
      review.kept = null;
      clearReviewHighlight();
      if (reviewOpen()) d.hide('writeSpellingDialog');
      paint();
      schedule(null);
    }

    function reviewOpen() {
      const el = doc.getElementById('writeSpellingDialog');
      return !!el && !el.classList.contains('hidden');
    }

    return Object.freeze({
      review: () => startReview(false), skip, replace, close, reviewOpen,
      schedule, refreshAll, forget, contextMenuAt, correctWord, ignoreWord, addWord, paint,
      get marks() { return Array.from(pageRanges.values()).flat().map((r) => r.toString()); }
    });
  }

  root.TalvoDocumentSpelling = Object.freeze({
    VERSION, INCLUDED, LIVE_HIGHLIGHT, REVIEW_HIGHLIGHT, WORKER_FAILED, MIN_WORD, MAX_WORD,
    included: INCLUDED, skipWord, wordsOf, scan, createClient, create
  });
})(typeof window !== 'undefined' ? window : globalThis);
