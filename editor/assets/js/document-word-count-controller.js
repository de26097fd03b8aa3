/* Word count: words, paragraphs, characters with and without spaces, and pages, for the Word Count
   dialog and the status bar. It only reads: it parses document HTML in an inert document and never
   counts charts, repeated header rows or layout-only markers. */
(function (root) {
  'use strict';

  const VERSION = '1.1.0';
  // Notes are counted from their own texts (the dialog) or not at all (the status bar), never twice.
  const SKIPPED = '.doc-chart,[data-doc-repeat-clone="1"],[data-talvo-word-count-ignore="1"],.doc-note-ref,.doc-footnote-area,[data-doc-note]';
  const SPACED = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'LI', 'TD', 'TH', 'PRE']);
  const PARAGRAPHS = 'p,h1,h2,h3,h4,h5,h6,blockquote,li';
  const CONTINUATION = '[data-talvo-flow-continuation-start="1"]';
  const FIELDS = Object.freeze({
    words: 'wordCountWords', paragraphs: 'wordCountParagraphs', charactersNoSpaces: 'wordCountCharactersNoSpaces',
    charactersWithSpaces: 'wordCountCharactersWithSpaces', pages: 'wordCountPages'
  });

  function skipped(el) { return el.nodeType === 1 && el.matches(SKIPPED); }

  // One walk of root: its word text and character counts.
  function collect(rootEl) {
    const out = { text: '', charactersWithSpaces: 0, charactersNoSpaces: 0 };
    const parts = [];
    function walk(node, isRoot) {
      if (node.nodeType === 3) {
        // Zero-width spaces hold the caret (after a note reference) and are no character of the text.
        const t = (node.nodeValue || '').replace(/\u200b/g, '');
        parts.push(t);
        out.charactersWithSpaces += t.length;
        out.charactersNoSpaces += t.replace(/\s/g, '').length;
        return;
      }
      if (node.nodeType !== 1 && node.nodeType !== 11) return;
      if (node.nodeType === 1 && skipped(node)) return;
      if (node.nodeType === 1 && node.tagName === 'BR') { parts.push(' '); return; }
      const spaced = !isRoot && node.nodeType === 1 && SPACED.has(node.tagName);
      if (spaced) parts.push(' ');
      for (let c = node.firstChild; c; c = c.nextSibling) walk(c, false);
      if (spaced) parts.push(' ');
    }
    if (rootEl) walk(rootEl, true);
    out.text = parts.join('');
    return out;
  }

  function countWords(text) {
    const t = String(text || '').trim();
    return t ? t.split(/\s+/).length : 0;
  }

  function paragraphCount(rootEl, seen) {
    let n = 0;
    for (const el of Array.from(rootEl.querySelectorAll(PARAGRAPHS))) {
      if (el.closest(SKIPPED) || el.matches(CONTINUATION)) continue;
      // A nested list item or quote counts once, as its own paragraph; an item's inner p is not another.
      if (el.tagName === 'P' && el.parentElement && el.parentElement.closest('li,blockquote') && rootEl.contains(el.parentElement.closest('li,blockquote'))) continue;
      const id = el.getAttribute('data-doc-block-id');
      if (id) { if (seen.has(id)) continue; seen.add(id); }
      n += 1;
    }
    return n;
  }

  // Parses HTML in an inert document (no scripts, no loads) into one element.
  function inertElement(html, doc) {
    const owner = doc && doc.implementation ? doc : root.document;
    const inert = owner.implementation.createHTMLDocument('');
    const el = inert.createElement('div');
    el.innerHTML = String(html || '');
    return el;
  }

  // ({ contents, html, notes, pages, document }) or (page bodies or one root, options) -> the five numbers.
  function summarize(first, more) {
    const given = first && (Array.isArray(first) || first.nodeType);
    const o = given ? Object.assign({}, more, { contents: first.nodeType ? [first] : first }) : (first || {});
    const list = o.html !== undefined && o.html !== null ? [inertElement(o.html, o.document)] : Array.from(o.contents || []);
    const texts = [];
    const seen = new Set();
    const res = { words: 0, paragraphs: 0, charactersNoSpaces: 0, charactersWithSpaces: 0, pages: 0 };
    for (const c of list) {
      const clean = c.querySelector && c.querySelector('[data-talvo-auto-hyphen]') ? c.cloneNode(true) : c;
      if (clean !== c) for (const m of Array.from(clean.querySelectorAll('[data-talvo-auto-hyphen]'))) m.remove();
      const r = collect(clean);
      texts.push(r.text);
      res.charactersWithSpaces += r.charactersWithSpaces;
      res.charactersNoSpaces += r.charactersNoSpaces;
      res.paragraphs += paragraphCount(clean, seen);
    }
    for (const note of Array.from(o.notes || [])) {
      const t = String(note || '');
      texts.push(' ' + t + ' ');
      res.charactersWithSpaces += t.length;
      res.charactersNoSpaces += t.replace(/\s/g, '').length;
    }
    res.words = countWords(texts.join(' '));
    res.pages = Math.max(1, Number(o.pages) || (o.contents ? list.length : 0) || 1);
    return res;
  }

  // Counts the words of a body given block by block ({ html } entries in order), remembering each block's
  // figures by its markup: after typing only the changed blocks are parsed again. The answer is exactly
  // countWords of the whole body's text: a block whose text ends in a letter joins the next one's
  // first word, as the two texts would in one walk.
  // `options.now` (tests) stands in for the clock that measures a turn.
  function createBodyWordCounter(doc, options) {
    let memo = new Map();
    const BATCH = 64;
    const given = options && typeof options.now === 'function' ? options.now : null;
    const clock = given || (() => { const w = doc && doc.defaultView; return w && w.performance ? w.performance.now() : Date.now(); });
    function figuresOf(el) {
      for (const m of Array.from(el.querySelectorAll('[data-talvo-auto-hyphen]'))) m.remove();
      const text = collect(el).text;
      return { words: countWords(text), empty: !text.length, lead: /^\S/.test(text), trail: /\S$/.test(text) };
    }
    // Blocks not seen before are parsed together in one inert document, each in its own holder; markup
    // that does not come back as one holder per block is read block by block instead.
    function figuresOfAll(list) {
      const holder = inertElement(list.map((html) => '<div>' + html + '</div>').join(''), doc);
      const parts = Array.from(holder.childNodes);
      if (parts.length === list.length && parts.every((n) => n.nodeType === 1 && n.tagName === 'DIV')) return parts.map(figuresOf);
      return list.map((html) => figuresOf(inertElement(html, doc)));
    }
    // With `budgetMs`, new blocks are read until that time is spent: null then means "not done yet, call
    // again", and what was read is kept, so a long body is counted over several short calls.
    function count(entries, options) {
      const budget = options && Number(options.budgetMs) > 0 ? Number(options.budgetMs) : Infinity;
      const started = budget < Infinity ? clock() : 0;
      const list = Array.isArray(entries) ? entries : Array.from(entries || []);
      const htmls = list.map((e) => String((e && e.html) || ''));
      const fresh = [];
      const queued = new Set();
      for (const html of htmls) if (!memo.has(html) && !queued.has(html)) { queued.add(html); fresh.push(html); }
      for (let i = 0; i < fresh.length; i += BATCH) {
        if (i && clock() - started > budget) return null;
        const batch = fresh.slice(i, i + BATCH);
        figuresOfAll(batch).forEach((f, j) => memo.set(batch[j], f));
      }
      const next = new Map();
      let words = 0;
      let joined = false;
      for (const html of htmls) {
        const f = memo.get(html);
        next.set(html, f);
        if (f.empty) continue;
        words += f.words - (joined && f.lead ? 1 : 0);
        joined = f.trail;
      }
      // Only the current blocks stay remembered.
      memo = next;
      return words;
    }
    return Object.freeze({ count, get remembered() { return memo.size; } });
  }

  // The figures of a selection's text (a Range or its plain text).
  function summarizeText(text) {
    const t = String(text || '');
    return { words: countWords(t), charactersWithSpaces: t.replace(/\n/g, '').length, charactersNoSpaces: t.replace(/\s/g, '').length };
  }

  function open(options, deps) {
    const o = options || {};
    const d = deps || {};
    if (typeof d.$ !== 'function' || typeof d.show !== 'function') throw new Error('TalvoDocumentWordCount: missing dependencies');
    const res = summarize(o);
    for (const [key, id] of Object.entries(FIELDS)) {
      const el = d.$(id);
      if (el) el.textContent = String(res[key]);
    }
    // The selection's own word count, shown only while text is selected.
    const row = d.$('wordCountSelectionWords');
    const selected = String(o.selection || '');
    if (row) {
      row.textContent = String(countWords(selected));
      const holder = row.closest('[data-word-count-selection]');
      if (holder) holder.hidden = !selected.trim();
    }
    d.show('wordCountDialog');
    return res;
  }

  root.TalvoDocumentWordCount = Object.freeze({ VERSION, FIELDS, collect, countWords, summarize, summarizeText, open, inertElement, createBodyWordCounter });
})(typeof window !== 'undefined' ? window : globalThis);
