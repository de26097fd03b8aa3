/* The page stack's pages in order, walked once and kept until the stack's children change. Every
   keystroke asks for the typed page's index and the page count several times (the dirty range, the
   status bar, the commit delay); walking a thousand pages for each answer grew with the document. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';

  function walk(stack) {
    const out = [];
    for (let c = stack ? stack.firstElementChild : null; c; c = c.nextElementSibling) if (c.classList.contains('doc-page')) out.push(c);
    return out;
  }

  // `stack`: the element or a function answering it. Without a MutationObserver every answer walks.
  // Only the stack's own children are observed (pages added, removed or moved): typing inside a page
  // adds no record. Records are taken on every read, so a page inserted earlier in the same task is
  // already counted, and the observer's callback forgets the list for changes made in earlier tasks.
  function createPageList(options) {
    const o = options || {};
    const stackOf = () => (typeof o.stack === 'function' ? o.stack() : o.stack) || null;
    const win = o.window || root;
    const Observer = win && win.MutationObserver;
    let observed = null;
    let observer = null;
    let list = null;
    let index = null;

    function current() {
      const stack = stackOf();
      if (!Observer || !stack) return walk(stack);
      if (stack !== observed) {
        if (observer) observer.disconnect();
        // Records delivered to the callback are gone from takeRecords: either way the list is read again.
        observer = new Observer(() => { list = null; index = null; });
        observer.observe(stack, { childList: true });
        observed = stack;
        list = null;
      } else if (observer.takeRecords().length) list = null;
      if (!list) { list = walk(stack); index = null; }
      return list;
    }

    // A copy: callers may change what they are given.
    function pages() { return current().slice(); }
    function count() { return current().length; }
    function indexOf(page) {
      const l = current();
      if (!page) return -1;
      if (!index) { index = new Map(); for (let i = 0; i < l.length; i += 1) index.set(l[i], i); }
      const i = index.get(page);
      return i === undefined ? -1 : i;
    }
    function forget() { list = null; index = null; }

    return Object.freeze({ pages, count, indexOf, forget });
  }

  root.TalvoDocumentPageList = Object.freeze({ VERSION, createPageList });
})(typeof window !== 'undefined' ? window : globalThis);
