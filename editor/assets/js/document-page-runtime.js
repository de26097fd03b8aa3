/* Page runtime: creates and numbers page elements and, in long documents, empties pages far from the
   viewport into snapshots and restores them when they come near. A page is only emptied when its guard
   allows it, and its snapshot is the only copy of its content until it is restored: never drop one. */
(function (root) {
  'use strict';

  const VERSION = '1.3.0';
  const DEFAULT_THRESHOLD = 60;
  const DEFAULT_ROOT_MARGIN = '4200px 0px 4200px';
  const MISSING_CALLBACK = 'TalvoDocumentPageRuntime.withHydratedPages requires a callback';

  function createPageRuntime(options) {
    const o = options || {};
    const contentSelector = o.contentSelector || '.page-content';
    const footnotesSelector = o.footnotesSelector || '.page-footnotes';
    const threshold = Math.max(1, Math.floor(Number(o.threshold) || DEFAULT_THRESHOLD));
    const rootMargin = o.rootMargin || DEFAULT_ROOT_MARGIN;
    const snapshots = new WeakMap();
    // A page whose text was placed without a layout: shown (onReveal) once it comes near or once pages
    // are no longer held as snapshots, never by a batch restore (those only read the text).
    const deferredAttr = o.deferredAttr || 'data-layout-deferred';
    const reveal = (page) => { if (page && typeof page.hasAttribute === 'function' && page.hasAttribute(deferredAttr)) call('onReveal', page); };
    let observer = null;
    let forcedOff = false;

    const stack = () => (typeof o.stack === 'function' ? o.stack() : o.stack);
    const scroll = () => (typeof o.scroll === 'function' ? o.scroll() : o.scroll);
    const call = (name, ...args) => (typeof o[name] === 'function' ? o[name](...args) : undefined);

    // The stack's pages, in order, walked from sibling to sibling: copying the children into an array
    // and filtering it costs several times more on a thousand pages, and this runs on every keystroke.
    function pages() {
      const s = stack();
      const out = [];
      for (let c = s ? s.firstElementChild : null; c; c = c.nextElementSibling) if (c.classList.contains('doc-page')) out.push(c);
      return out;
    }

    function doc() {
      const s = stack();
      return (s && s.ownerDocument) || root.document;
    }

    function createPage(index, section) {
      const d = doc();
      const page = d.createElement('section');
      page.className = 'doc-page';
      page.setAttribute('data-page', String(index + 1));
      const header = d.createElement('div');
      header.className = 'page-header';
      const content = d.createElement('div');
      content.className = 'page-content';
      content.setAttribute('contenteditable', 'true');
      content.setAttribute('spellcheck', 'true');
      content.setAttribute('data-page-content', String(index));
      const notes = d.createElement('div');
      notes.className = 'page-footnotes';
      notes.setAttribute('aria-label', 'Footnotes');
      const footer = d.createElement('div');
      footer.className = 'page-footer';
      const number = d.createElement('div');
      number.className = 'page-number-field';
      page.append(header, content, notes, footer, number);
      call('applyPage', page, section);
      return page;
    }

    function observe(page) {
      if (!observer || !page || page.getAttribute('data-virtual-observer-bound') === '1') return;
      observer.observe(page);
      page.setAttribute('data-virtual-observer-bound', '1');
    }

    function unobserve(page) {
      if (!observer || page.getAttribute('data-virtual-observer-bound') !== '1') return;
      observer.unobserve(page);
      page.removeAttribute('data-virtual-observer-bound');
    }

    // The browser works out where every watched page is on each frame whose layout changed, so with a
    // thousand pages watched each typed key paid for all of them. Only the pages within twice the
    // margin of the view and the pages still filled are watched (a filled page must be seen leaving,
    // a held one seen coming near); a scroll moves the band before the browser looks again.
    const bandMargin = 2 * (Math.max(0, parseFloat(String(rootMargin))) || 0);
    let bandQueued = false;
    let scrollBound = null;

    // First and last index of the pages within bandMargin of the view, by their boxes, which run down
    // the stack in order; every page while nothing is laid out (no box to go by).
    function bandOf(list) {
      const s = scroll();
      const view = s && typeof s.getBoundingClientRect === 'function' ? s.getBoundingClientRect() : null;
      if (!view || !list.length || !(view.bottom > view.top)) return [0, list.length - 1];
      const top = view.top - bandMargin;
      const bottom = view.bottom + bandMargin;
      let lo = 0;
      let hi = list.length;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (list[mid].getBoundingClientRect().bottom < top) lo = mid + 1; else hi = mid; }
      const first = lo;
      hi = list.length;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (list[mid].getBoundingClientRect().top <= bottom) lo = mid + 1; else hi = mid; }
      return [first, Math.max(first, lo - 1)];
    }

    function syncWatched() {
      bandQueued = false;
      if (!observer) return;
      const list = pages();
      const [first, last] = bandOf(list);
      list.forEach((page, i) => {
        if ((i >= first && i <= last) || !isVirtualized(page)) observe(page);
        else unobserve(page);
      });
    }

    function queueWatched() {
      if (bandQueued || !observer) return;
      bandQueued = true;
      const win = doc().defaultView || root;
      (typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : (fn) => setTimeout(fn, 16))(syncWatched);
    }

    function bindScroll() {
      const s = scroll();
      if (!s || s === scrollBound || typeof s.addEventListener !== 'function') return;
      if (scrollBound) scrollBound.removeEventListener('scroll', queueWatched);
      s.addEventListener('scroll', queueWatched, { passive: true });
      scrollBound = s;
    }

    // after: the page at index - 1, when the caller knows it; while it is the stack's last child the page
    // at index is new, and the stack is not walked (a relayout adds hundreds of pages one by one).
    function ensurePage(index, section, after) {
      const s = stack();
      if (!s) return null;
      if (after && after.parentNode === s && after === s.lastElementChild && after.classList.contains('doc-page')) return appendPage(index, section);
      let list = pages();
      while (list.length <= index) {
        const page = createPage(list.length, section);
        s.appendChild(page);
        observe(page);
        list = pages();
      }
      const page = list[index];
      if (section !== undefined && section !== null) call('applyPage', page, section);
      observe(page);
      return page;
    }

    function appendPage(index, section) {
      const page = createPage(index, section);
      stack().appendChild(page);
      observe(page);
      return page;
    }

    // Only numbers that changed are written: a page added by typing renumbers a long document on
    // every key, and each write makes the browser look at that page's style again.
    function renumber() {
      pages().forEach((page, i) => {
        if (page.getAttribute('data-page') !== String(i + 1)) page.setAttribute('data-page', String(i + 1));
        const content = page.querySelector(contentSelector);
        if (content && content.getAttribute('data-page-content') !== String(i)) content.setAttribute('data-page-content', String(i));
      });
    }

    function insertAfter(page, section) {
      const list = pages();
      const index = list.indexOf(page);
      const fresh = createPage(index + 1, section);
      if (page && page.parentNode) page.parentNode.insertBefore(fresh, page.nextSibling);
      else if (stack()) stack().appendChild(fresh);
      renumber();
      observe(fresh);
      return fresh;
    }

    function isVirtualized(page) {
      return !!page && !!page.getAttribute && !!page.getAttribute('data-virtualized-page');
    }

    function shouldRun() {
      if (forcedOff || !stack() || !scroll()) return false;
      if (pages().length < threshold) return false;
      return o.isEnabled === undefined ? true : !!call('isEnabled');
    }

    function takeSnapshot(page, content) {
      const notes = page.querySelector(footnotesSelector);
      const blockFragments = [];
      const flow = [];
      const flatten = (nodes) => {
        for (const n of nodes) {
          if (n.nodeType !== 1) continue;
          if (n.matches('.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column')) flatten(Array.from(n.children));
          else flow.push(n);
        }
      };
      flatten(Array.from(content.children));
      for (const el of flow) {
        const id = el.getAttribute('data-doc-block-id');
        if (id) blockFragments.push({ id, textLength: (el.textContent || '').length });
      }
      const anchorBlockIds = Array.from(content.querySelectorAll('[data-anchor-block-id]')).map((el) => el.getAttribute('data-anchor-block-id'));
      return {
        contentHtml: content.innerHTML,
        footnotesHtml: notes ? notes.innerHTML : '',
        contentEditable: content.getAttribute('contenteditable') || 'true',
        blockFragments,
        anchorBlockIds
      };
    }

    function dehydrate(page, opts) {
      if (!page || isVirtualized(page)) return false;
      const force = !!(opts && opts.force);
      if (!force && typeof o.canDehydrate === 'function' && !o.canDehydrate(page)) return false;
      const content = page.querySelector(contentSelector);
      if (!content) return false;
      const snap = takeSnapshot(page, content);
      snapshots.set(page, snap);
      content.innerHTML = '';
      content.setAttribute('contenteditable', 'false');
      const notes = page.querySelector(footnotesSelector);
      if (notes) notes.innerHTML = '';
      page.setAttribute('data-virtualized-page', '1');
      call('onDehydrate', page);
      return true;
    }

    function hydrate(page, opts) {
      if (!isVirtualized(page)) return false;
      const snap = snapshots.get(page);
      const content = page.querySelector(contentSelector);
      if (!snap || !content) {
        page.removeAttribute('data-virtualized-page');
        return false;
      }
      // Restored markup goes through the inert parser and scrubber, never straight into the live page.
      const statics = root.TalvoDocumentPaginationStateController;
      if (statics && typeof statics.parseBodyHtml === 'function') {
        const holder = statics.parseBodyHtml(snap.contentHtml, content.ownerDocument);
        content.replaceChildren(...Array.from(holder.childNodes));
      } else {
        content.innerHTML = snap.contentHtml;
      }
      content.setAttribute('contenteditable', snap.contentEditable || 'true');
      const notes = page.querySelector(footnotesSelector);
      if (notes) notes.innerHTML = snap.footnotesHtml || '';
      snapshots.delete(page);
      page.removeAttribute('data-virtualized-page');
      call('onHydrate', page, { batch: !!(opts && opts.batch) });
      if (!(opts && opts.batch)) reveal(page);
      return true;
    }

    function hydrateAll() {
      let count = 0;
      for (const page of pages()) if (isVirtualized(page) && hydrate(page, { batch: true })) count += 1;
      if (count) call('onHydrateBatch', { count });
      return count;
    }

    function hydratePageRange(start, end) {
      const list = pages();
      if (!list.length) return [];
      const a = Math.max(0, Math.min(list.length - 1, Math.floor(Number(start) || 0)));
      const bRaw = Number(end);
      const b = Math.max(a, Math.min(list.length - 1, Number.isFinite(bRaw) ? Math.floor(bRaw) : a));
      const done = [];
      for (let i = a; i <= b; i += 1) if (isVirtualized(list[i]) && hydrate(list[i], { batch: true })) done.push(i);
      if (done.length) call('onHydrateBatch', { count: done.length, start: a, end: b, range: true });
      return done;
    }

    function restoreVirtualizedPages(indexes) {
      const list = pages();
      const wanted = Array.from(new Set((indexes || []).map((i) => Math.floor(Number(i))).filter((i) => Number.isFinite(i) && i >= 0))).sort((x, y) => x - y);
      let count = 0;
      for (const i of wanted) if (list[i] && !isVirtualized(list[i]) && dehydrate(list[i], { force: true })) count += 1;
      return count;
    }

    function virtualizedPageIndexes() {
      return pages().map((p, i) => (isVirtualized(p) ? i : -1)).filter((i) => i >= 0);
    }

    function withHydratedPages(callback, opts) {
      if (typeof callback !== 'function') throw new Error(MISSING_CALLBACK);
      const restore = !(opts && opts.restore === false);
      const before = virtualizedPageIndexes();
      hydrateAll();
      try {
        return callback();
      } finally {
        if (restore) restoreVirtualizedPages(before);
      }
    }

    // A page whose snapshot changed while it was out of the observer's sight (or filled and held at once)
    // is observed anew, which reports where it is now: one near the view is then filled again.
    function rewatch(page) {
      if (observer && page.getAttribute('data-virtual-observer-bound') === '1') {
        observer.unobserve(page);
        observer.observe(page);
      } else queueWatched();
    }

    // A held page's text, parsed apart from the page (which stays held), for a balancing pass that
    // places far pages by arithmetic: { holder, snap }, or null when the page is not held.
    function readStored(page) {
      if (!isVirtualized(page)) return null;
      const snap = snapshots.get(page);
      if (!snap) return null;
      const statics = root.TalvoDocumentPaginationStateController;
      let holder;
      if (statics && typeof statics.parseBodyHtml === 'function') holder = statics.parseBodyHtml(snap.contentHtml, doc());
      else {
        holder = doc().createElement('div');
        holder.innerHTML = snap.contentHtml;
      }
      return { holder, snap };
    }

    // Writes a held page's text from holder (as readStored gave it, changed) without filling the page;
    // snap, when given, is an earlier snapshot of the page put back as it was.
    function writeStored(page, holder, snap) {
      if (!isVirtualized(page)) return false;
      const old = snapshots.get(page);
      if (!old) return false;
      let next = snap;
      if (!next) {
        next = takeSnapshot(page, holder);
        next.footnotesHtml = old.footnotesHtml;
        next.contentEditable = old.contentEditable;
      }
      snapshots.set(page, next);
      rewatch(page);
      return true;
    }

    // Held pages whose stored text holds needle, parsed apart from the page: edit(holder, page) changes
    // the text and answers whether it did; changed text is written back and the page stays held (a
    // comment resolved or deleted reaches its anchors there). Answers how many pages changed.
    function editStored(needle, edit) {
      let count = 0;
      for (const page of pages()) {
        const snap = isVirtualized(page) ? snapshots.get(page) : null;
        if (!snap || !String(snap.contentHtml).includes(needle)) continue;
        const stored = readStored(page);
        if (stored && edit(stored.holder, page) && writeStored(page, stored.holder)) count += 1;
      }
      return count;
    }

    // The first held page whose stored text holds needle and, parsed, passes test(holder); null when none.
    function findStored(needle, test) {
      for (const page of pages()) {
        const snap = isVirtualized(page) ? snapshots.get(page) : null;
        if (!snap || !String(snap.contentHtml).includes(needle)) continue;
        const stored = readStored(page);
        if (stored && (typeof test !== 'function' || test(stored.holder))) return page;
      }
      return null;
    }

    // The elements of a held page's stored text that match selector, as [{ tag, id, text }]; read once per
    // stored text (the navigation pane asks at each pause in typing); null when the page is not held.
    // hint, a pattern the markup must hold for any match, spares parsing the pages that cannot have one.
    const storedReads = new WeakMap();
    function storedMatches(page, selector, hint) {
      const snap = isVirtualized(page) ? snapshots.get(page) : null;
      if (!snap) return null;
      if (hint instanceof RegExp && !hint.test(String(snap.contentHtml))) return [];
      let memo = storedReads.get(snap);
      if (!memo) storedReads.set(snap, (memo = new Map()));
      if (memo.has(selector)) return memo.get(selector);
      const stored = readStored(page);
      const out = stored ? Array.from(stored.holder.querySelectorAll(selector), (el) =>
        ({ tag: el.tagName.toLowerCase(), id: el.getAttribute('data-doc-block-id') || '', text: el.textContent || '' })) : [];
      memo.set(selector, out);
      return out;
    }

    // The number of blocks a held page's text holds (-1 when the page is not held).
    function storedBlockCount(page) {
      if (!isVirtualized(page)) return -1;
      const snap = snapshots.get(page);
      return snap && Array.isArray(snap.blockFragments) ? snap.blockFragments.length : -1;
    }

    // Holds a filled page at once, whatever its guard says (its caller knows the page is far and free);
    // only while pages are held at all (a short document keeps every page filled).
    function holdNow(page) {
      if (!shouldRun() || !dehydrate(page, { force: true })) return false;
      rewatch(page);
      return true;
    }

    function ensurePageHydrated(page) {
      if (isVirtualized(page)) hydrate(page, { batch: false });
      else reveal(page);
      return page;
    }

    function disconnect() {
      if (observer) observer.disconnect();
      observer = null;
      for (const page of pages()) page.removeAttribute('data-virtual-observer-bound');
    }

    function onIntersections(entries) {
      if (!shouldRun()) return;
      let held = false;
      for (const entry of entries) {
        if (entry.isIntersecting) {
          if (isVirtualized(entry.target)) hydrate(entry.target, { batch: false });
          else reveal(entry.target);
        } else if (dehydrate(entry.target, {})) {
          held = true;
        }
      }
      // A page just put back into its snapshot may lie outside the band: stop watching it.
      if (held) queueWatched();
    }

    function refresh() {
      if (!shouldRun()) {
        disconnect();
        hydrateAll();
        pages().forEach(reveal);
        return false;
      }
      const IO = (doc().defaultView || root).IntersectionObserver;
      if (typeof IO !== 'function') return false;
      if (!observer) observer = new IO(onIntersections, { root: scroll(), rootMargin, threshold: 0 });
      bindScroll();
      for (const page of pages()) {
        // The observer reports a page only when it crosses the margin: a page filled while out of sight
        // (restored for a layout, or kept by its guard when it left) is observed anew, which reports
        // where it is now, so far pages go back to their snapshots.
        if (page.getAttribute('data-virtual-observer-bound') === '1' && !isVirtualized(page)) {
          observer.unobserve(page);
          observer.observe(page);
        }
      }
      syncWatched();
      return true;
    }

    function setForcedOff(value) {
      forcedOff = !!value;
      if (forcedOff) refresh();
    }

    function peekContentHtml(page) {
      if (!page) return '';
      if (isVirtualized(page)) {
        const snap = snapshots.get(page);
        return snap ? snap.contentHtml : '';
      }
      const content = page.querySelector(contentSelector);
      return content ? content.innerHTML : '';
    }

    function snapshotHolder(page) {
      const template = doc().createElement('template');
      template.innerHTML = peekContentHtml(page);
      return template.content;
    }

    function blockFragments(blockId) {
      const id = String(blockId || '');
      const out = [];
      if (!id) return out;
      pages().forEach((page, index) => {
        if (isVirtualized(page)) {
          const snap = snapshots.get(page);
          const records = snap && snap.blockFragments ? snap.blockFragments : [];
          for (const r of records) if (r.id === id) out.push({ page, pageIndex: index, element: null, textLength: r.textLength, virtualized: true });
          return;
        }
        const content = page.querySelector(contentSelector);
        if (!content) return;
        for (const el of content.querySelectorAll('[data-doc-block-id]')) {
          if (el.getAttribute('data-doc-block-id') !== id) continue;
          out.push({ page, pageIndex: index, element: el, textLength: (el.textContent || '').length, virtualized: false });
        }
      });
      return out;
    }

    function hasVirtualizedBlockDependencies(blockIds) {
      const ids = new Set(Array.from(blockIds || []).map(String).filter(Boolean));
      if (!ids.size) return false;
      for (const page of pages()) {
        if (!isVirtualized(page)) continue;
        const snap = snapshots.get(page);
        if (!snap || !Array.isArray(snap.blockFragments)) return true;
        if (snap.blockFragments.some((r) => ids.has(r.id))) return true;
        if ((snap.anchorBlockIds || []).some((a) => ids.has(a))) return true;
      }
      return false;
    }

    function findPageByBlockId(blockId) {
      const id = String(blockId || '');
      if (!id) return null;
      for (const page of pages()) {
        if (isVirtualized(page)) {
          const snap = snapshots.get(page);
          if (snap && Array.isArray(snap.blockFragments)) {
            if (snap.blockFragments.some((r) => r.id === id)) return page;
            const holder = snapshotHolder(page);
            if (Array.from(holder.querySelectorAll('[data-doc-block-id]')).some((el) => el.getAttribute('data-doc-block-id') === id)) return page;
          } else {
            const holder = snapshotHolder(page);
            if (Array.from(holder.querySelectorAll('[data-doc-block-id]')).some((el) => el.getAttribute('data-doc-block-id') === id)) return page;
          }
          continue;
        }
        for (const el of page.querySelectorAll('[data-doc-block-id]')) if (el.getAttribute('data-doc-block-id') === id) return page;
      }
      return null;
    }

    return Object.freeze({
      VERSION,
      createPage,
      ensurePage,
      insertAfter,
      renumber,
      dehydrate,
      hydrate,
      hydrateAll,
      hydratePageRange,
      restoreVirtualizedPages,
      virtualizedPageIndexes,
      withHydratedPages,
      ensurePageHydrated,
      readStored,
      writeStored,
      editStored,
      findStored,
      storedMatches,
      storedBlockCount,
      holdNow,
      refresh,
      disconnect,
      setForcedOff,
      isVirtualized,
      peekContentHtml,
      blockFragments,
      hasVirtualizedBlockDependencies,
      findPageByBlockId
    });
  }

  root.TalvoDocumentPageRuntime = Object.freeze({ VERSION, DEFAULT_THRESHOLD, createPageRuntime });
})(typeof window !== 'undefined' ? window : globalThis);
