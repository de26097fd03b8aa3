/* Logical selection bookmarks (block id plus text offset over all page fragments, with list-item and
   table-cell paths) that survive every relayout, and the undo history of labelled document states.
   Capturing never changes the document beyond giving a block its missing id; restoring never throws;
   the history never keeps two copies of one large picture string. */
(function (root) {
  'use strict';

  const VERSION = '1.2.0';
  const MISSING = 'TalvoDocumentSelectionStateController: missing dependencies';
  const HISTORY_LIMIT = 80;
  // Characters kept by all states together before the oldest states give way (about 128 MiB of UTF-16).
  const HISTORY_MEMORY_CAP = 64 * 1024 * 1024;
  // Strings at least this long inside a state (pictures as data URLs) are kept once and shared.
  const SHARED_STRING_MIN = 2048;
  const STATE_KEYS = ['html', 'page', 'title', 'metadata', 'header', 'footer', 'pageNumber', 'notes', 'references',
    'styles', 'comments', 'sources', 'review', 'protection', 'settings', 'editor', 'outlineNumbering', 'sections'];
  // What a restored state fills in for parts it does not have: states that differ only by these defaults
  // give the same document once restored.
  const STATE_DEFAULTS = {
    metadata: () => ({ author: '', subject: '', description: '', keywords: '', category: '' }),
    review: () => ({ trackChanges: false }),
    protection: () => ({ enabled: false, allowComments: true, passwordHash: '' })
  };
  const STATE_LISTS = ['comments', 'sources'];
  function restoredValue(key, value) {
    if (STATE_DEFAULTS[key]) return Object.assign(STATE_DEFAULTS[key](), value || {});
    if (STATE_LISTS.includes(key)) return Array.isArray(value) ? value : [];
    return value === undefined ? null : value;
  }
  // True when two states differ in nothing but their html, defaults filled in as a restore fills them.
  function sameStateParts(a, b) {
    return STATE_KEYS.every((key) => key === 'html' || JSON.stringify(restoredValue(key, a && a[key])) === JSON.stringify(restoredValue(key, b && b[key])));
  }
  const TAB_MARKER = '[data-talvo-typing="tab"]';
  const ZWSP = '\u200b';
  const PAGE_SELECTOR = '.doc-page';

  function isEl(n) { return !!n && n.nodeType === 1; }
  function docOf(node) { return (node && (node.ownerDocument || node)) || root.document; }

  // ---- text offsets ------------------------------------------------------------------------

  function insideTabMarker(node, stop) {
    for (let el = node.parentElement; el && el !== stop; el = el.parentElement) if (el.matches(TAB_MARKER)) return true;
    return false;
  }

  function textNodes(element) {
    const walker = docOf(element).createTreeWalker(element, 4);
    const out = [];
    while (walker.nextNode()) if (!insideTabMarker(walker.currentNode, element)) out.push(walker.currentNode);
    return out;
  }

  function textLength(element) {
    return textNodes(element).reduce((n, t) => n + t.nodeValue.length, 0);
  }

  function localTextOffset(block, node, offset) {
    try {
      if (!block || !node || !(block === node || block.contains(node))) return 0;
      const range = docOf(block).createRange();
      range.setStart(block, 0);
      range.setEnd(node, offset);
      let n = 0;
      for (const t of textNodes(block)) {
        if (t === node) { n += Math.min(offset, t.nodeValue.length); break; }
        if (range.comparePoint(t, 0) > 0) break;
        if (range.comparePoint(t, t.nodeValue.length) <= 0) n += t.nodeValue.length;
      }
      return n;
    } catch (err) {
      return 0;
    }
  }

  // ---- history -----------------------------------------------------------------------------

  // A pool of large strings shared by all states, counted by reference so unused ones are freed.
  function createStringPool() {
    const byText = new Map();
    const byId = new Map();
    let next = 1;
    let size = 0;
    const TOKEN = /\uE000talvo-shared:(\d+)\uE000/g;
    return {
      intern(text) {
        let entry = byText.get(text);
        if (!entry) {
          entry = { id: next++, text, refs: 0 };
          byText.set(text, entry);
          byId.set(entry.id, entry);
          size += text.length;
        }
        return '\uE000talvo-shared:' + entry.id + '\uE000';
      },
      ids(compact) {
        const out = [];
        compact.replace(TOKEN, (m, id) => { out.push(Number(id)); return m; });
        return out;
      },
      retain(ids) { for (const id of ids) { const e = byId.get(id); if (e) e.refs += 1; } },
      release(ids) {
        for (const id of ids) {
          const e = byId.get(id);
          if (!e) continue;
          e.refs -= 1;
          if (e.refs <= 0) { byId.delete(id); byText.delete(e.text); size -= e.text.length; }
        }
      },
      sweep() {
        for (const e of Array.from(byId.values())) if (e.refs <= 0) { byId.delete(e.id); byText.delete(e.text); size -= e.text.length; }
      },
      expand(compact) { return compact.replace(TOKEN, (m, id) => { const e = byId.get(Number(id)); return e ? e.text : ''; }); },
      size: () => size,
      count: () => byId.size
    };
  }

  // Replaces long data URLs and other long strings by pool tokens, so equal pictures compare and store once.
  // The body is kept apart (see bodyChunks), so this text holds only the state's smaller parts.
  function compactState(pool, state) {
    const ordered = {};
    for (const key of STATE_KEYS) ordered[key] = key === 'html' ? null : state && state[key] !== undefined ? state[key] : null;
    return JSON.stringify(ordered, (key, value) => (typeof value === 'string' && value.length >= SHARED_STRING_MIN ? pool.intern(value) : value));
  }

  const DATA_URL = /data:[^"'\s)]{2048,}/g;
  function compactChunk(pool, text) {
    return text.length >= SHARED_STRING_MIN && text.includes('data:') ? text.replace(DATA_URL, (url) => pool.intern(url)) : text;
  }

  // The body of a state as pieces: one per block when the state names its blocks (`blocks`, as
  // { id, html } in order, joined exactly the html), else the whole html as one piece. A block left
  // unchanged by an edit is the same string in both states, so a state costs only the blocks it changed.
  function bodyChunks(pool, state) {
    const html = String((state && state.html) || '');
    const blocks = state && Array.isArray(state.blocks) ? state.blocks : null;
    if (blocks) {
      let length = 0;
      for (const b of blocks) length += b && typeof b.html === 'string' ? b.html.length : NaN;
      if (length === html.length && blocks.length) {
        return { body: blocks.map((b) => compactChunk(pool, b.html)), ids: blocks.map((b) => String(b.id || '')) };
      }
    }
    return { body: [compactChunk(pool, html)], ids: null };
  }

  // Piece by piece first (shared pieces compare at once); what lies between the equal head and tail
  // pieces compares as text, so an edit of one block never joins the whole body twice.
  function sameBody(a, b) {
    let head = 0;
    while (head < a.length && head < b.length && a[head] === b[head]) head += 1;
    if (head === a.length && head === b.length) return true;
    let tail = 0;
    while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
    const midA = a.slice(head, a.length - tail);
    const midB = b.slice(head, b.length - tail);
    const size = (list) => list.reduce((n, c) => n + c.length, 0);
    return size(midA) === size(midB) && midA.join('') === midB.join('');
  }

  // Pieces a body is cut into for keeping: runs of this many are shared by successive states, so a new
  // state counts only the runs its edit touched.
  const RUN_PIECES = 256;
  function runMatches(run, body, at) {
    if (at < 0 || at + run.length > body.length) return false;
    for (let i = 0; i < run.length; i += 1) if (run[i] !== body[at + i]) return false;
    return true;
  }
  // `body` as runs: the runs of `base` (the neighbouring state) that it begins and ends with are taken
  // as they are; what lies between is cut into new runs.
  function runsFor(body, base) {
    const head = [];
    const tail = [];
    let at = 0;
    let end = body.length;
    const from = base || [];
    let h = 0;
    while (h < from.length && runMatches(from[h], body, at)) { head.push(from[h]); at += from[h].length; h += 1; }
    for (let k = from.length - 1; k >= h && runMatches(from[k], body, end - from[k].length) && end - from[k].length >= at; k -= 1) {
      tail.push(from[k]);
      end -= from[k].length;
    }
    for (let i = at; i < end; i += RUN_PIECES) head.push(Object.freeze(body.slice(i, Math.min(end, i + RUN_PIECES))));
    return head.concat(tail.reverse());
  }

  function createHistory(options) {
    const o = options || {};
    const limit = Math.max(1, Number(o.limit) || HISTORY_LIMIT);
    const memoryCap = Math.max(1, Number(o.memoryCap) || HISTORY_MEMORY_CAP);
    const now = typeof o.now === 'function' ? o.now : () => Date.now();
    const pool = createStringPool();
    // Body pieces held by any state, counted by reference: a piece shared by many states counts once.
    const chunks = new Map();
    let chunkSize = 0;
    let states = [];
    let index = -1;
    // Runs held by any state, counted by reference; a run's pieces are counted once while any state holds it.
    const runs = new Map();
    function holdRuns(list) {
      for (const run of list) {
        const n = runs.get(run) || 0;
        if (!n) retainBody(run);
        runs.set(run, n + 1);
      }
    }
    function letGoRuns(list) {
      for (const run of list) {
        const n = runs.get(run) || 0;
        if (n > 1) { runs.set(run, n - 1); continue; }
        runs.delete(run);
        if (n) releaseBody(run);
      }
    }
    // A state's body changes its pieces (cut or named): its runs follow, sharing what `base` holds.
    function setBody(s, body, base) {
      const next = runsFor(body, base);
      holdRuns(next);
      if (s.runs) letGoRuns(s.runs);
      s.body = body;
      s.runs = next;
    }

    function retainBody(body) {
      for (const c of body) {
        const n = chunks.get(c) || 0;
        if (!n) {
          chunkSize += c.length;
          if (c.includes('\uE000')) pool.retain(pool.ids(c));
        }
        chunks.set(c, n + 1);
      }
    }
    function releaseBody(body) {
      for (const c of body) {
        const n = chunks.get(c) || 0;
        if (n > 1) { chunks.set(c, n - 1); continue; }
        chunks.delete(c);
        if (!n) continue;
        chunkSize -= c.length;
        if (c.includes('\uE000')) pool.release(pool.ids(c));
      }
    }
    function drop(at) {
      const [gone] = states.splice(at, 1);
      pool.release(gone.ids);
      letGoRuns(gone.runs);
    }
    function memory() {
      return states.reduce((n, s) => n + s.text.length + s.body.length, 0) + chunkSize + pool.size();
    }

    // A state kept whole (a document opened while its pages were still being laid out) is cut where the
    // next state's blocks start and end in its text, so the two share every block the edit left alone.
    // The text stays exactly the same; only what lies between the shared head and tail stays one piece.
    function shareWholeBody(s, body, shareWith) {
      if (!s || s.body.length !== 1 || body.length < 2) return;
      const whole = s.body[0];
      let at = 0;
      let head = 0;
      while (head < body.length && whole.startsWith(body[head], at)) { at += body[head].length; head += 1; }
      let end = whole.length;
      let tail = 0;
      while (tail < body.length - head) {
        const c = body[body.length - 1 - tail];
        if (c.length > end - at || !whole.startsWith(c, end - c.length)) break;
        end -= c.length;
        tail += 1;
      }
      if (!head && !tail) return;
      // The middle is copied, so a slice of it does not keep the whole text alive.
      const middle = at < end ? ('\u0000' + whole.slice(at, end)).slice(1) : null;
      const next = body.slice(0, head).concat(middle === null ? [] : [middle], body.slice(body.length - tail));
      setBody(s, next, shareWith);
    }

    // A state kept whole is named block by block once its blocks are known (a document opened while its
    // pages were still being laid out): `blocks` ({ id, html } in order) must make up exactly its body,
    // else nothing changes. Undo back to that state can then exchange only the blocks that differ.
    function nameBlocks(at, blocks) {
      if (!Number.isInteger(at) || at < 0 || at >= states.length || !Array.isArray(blocks) || !blocks.length) return false;
      const s = states[at];
      if (s.blockIds) return false;
      const named = bodyChunks(pool, { html: blocks.map((b) => (b && typeof b.html === 'string' ? b.html : '')).join(''), blocks });
      if (!named.ids || named.body.join('') !== s.body.join('')) { pool.sweep(); return false; }
      setBody(s, named.body, null);
      s.blockIds = named.ids;
      pool.sweep();
      return true;
    }

    // `meta` (any object) rides along with the state (the caret before and after the edit);
    // `options.amend` replaces the current state instead of adding one (a sentence typed in bursts).
    function push(label, state, meta, options) {
      const text = compactState(pool, state);
      const { body, ids: blockIds } = bodyChunks(pool, state);
      if (index >= 0 && states[index].text === text && sameBody(states[index].body, body)) {
        if (meta && states[index].meta && meta.after) states[index].meta = Object.assign({}, states[index].meta, { after: meta.after });
        pool.sweep();
        return false;
      }
      while (states.length > index + 1) drop(states.length - 1);
      let replaced = null;
      if (options && options.amend && index > 0 && index === states.length - 1) {
        replaced = states[index];
        meta = Object.assign({}, meta || {}, { before: replaced.meta ? replaced.meta.before : meta && meta.before });
        states.splice(index, 1);
        index -= 1;
      }
      const ids = pool.ids(text);
      pool.retain(ids);
      // The new state shares the runs its neighbour (the amended state, else the current one) begins and
      // ends with: only the runs the edit touched are counted, taken before the old ones are let go.
      const neighbour = replaced || (index >= 0 ? states[index] : null);
      const made = { text, ids, body, runs: null, blockIds, label: String(label || '') || String(o.defaultLabel || 'Document edit'), time: now(), meta: meta || null };
      setBody(made, body, neighbour ? neighbour.runs : null);
      if (replaced) {
        pool.release(replaced.ids);
        letGoRuns(replaced.runs);
      }
      if (blockIds && index >= 0) shareWholeBody(states[index], body, made.runs);
      pool.sweep();
      states.push(made);
      while (states.length > limit) drop(0);
      // Under the memory cap the oldest states give way; the newest always stays.
      while (states.length > 1 && memory() > memoryCap) drop(0);
      index = states.length - 1;
      return true;
    }

    // The state as pushed; a state pushed with its blocks also gives them back (`blocks`, as { id, html }),
    // so a caller can find what changed between two states without reading the whole body.
    function state(at) {
      if (!Number.isInteger(at) || at < 0 || at >= states.length) return null;
      const s = states[at];
      const out = JSON.parse(pool.expand(s.text));
      const body = s.body.map((c) => (c.includes('\uE000') ? pool.expand(c) : c));
      out.html = body.join('');
      if (s.blockIds) out.blocks = body.map((html, i) => ({ id: s.blockIds[i], html }));
      return out;
    }

    return Object.freeze({
      push,
      state,
      nameBlocks,
      meta: (at) => (Number.isInteger(at) && at >= 0 && at < states.length ? states[at].meta : null),
      setIndex(at) { if (Number.isInteger(at) && at >= 0 && at < states.length) { index = at; return true; } return false; },
      reset() { while (states.length) drop(states.length - 1); index = -1; pool.sweep(); },
      get index() { return index; },
      get count() { return states.length; },
      canUndo: () => index > 0,
      canRedo: () => index >= 0 && index < states.length - 1,
      entries: () => states.map((s, i) => ({ label: s.label, time: s.time, current: i === index, future: i > index })),
      memory,
      sharedStrings: () => pool.count()
    });
  }

  // ---- bookmarks ---------------------------------------------------------------------------

  function create(options) {
    const o = options || {};
    const doc = o.document || root.document;
    if (!doc || !o.stack) throw new Error(MISSING);
    const stackOf = () => (typeof o.stack === 'function' ? o.stack() : o.stack);
    const runtime = () => (typeof o.runtime === 'function' ? o.runtime() : o.runtime) || null;
    const ensureId = typeof o.ensureId === 'function' ? o.ensureId : (el) => el.getAttribute('data-doc-block-id');
    const contentSel = o.pageContentSelector || '.page-content';
    const noteSel = o.noteSelector || '.doc-note-text[data-note-edit]';

    function inContent(node) {
      const el = isEl(node) ? node : node && node.parentElement;
      return el ? el.closest(contentSel) : null;
    }

    function selectionInsideEditor(selection) {
      const sel = selection || doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.anchorNode) return false;
      const el = isEl(sel.anchorNode) ? sel.anchorNode : sel.anchorNode.parentElement;
      return !!(el && (el.closest(contentSel) || el.closest(noteSel)));
    }

    function directDocumentBlock(node, offset) {
      if (!node) return null;
      if (isEl(node) && node.matches(contentSel)) {
        const kids = node.children;
        if (!kids.length) return null;
        const at = Math.max(0, Math.min(Number(offset) || 0, node.childNodes.length));
        const child = node.childNodes[at] || node.childNodes[at - 1];
        let el = child && isEl(child) ? child : null;
        if (!el && child) el = child.nextElementSibling || child.previousElementSibling;
        return el || kids[kids.length - 1];
      }
      for (let el = isEl(node) ? node : node.parentElement; el; el = el.parentElement) {
        if (el.parentElement && el.parentElement.matches(contentSel)) return el;
      }
      return null;
    }

    function liveFragments(id) {
      return Array.from(stackOf().querySelectorAll(contentSel + ' > [data-doc-block-id]'))
        .filter((el) => el.getAttribute('data-doc-block-id') === id);
    }

    function records(id) {
      const rt = runtime();
      if (rt && typeof rt.blockFragments === 'function') {
        try { const list = rt.blockFragments(id); if (Array.isArray(list) && list.length) return list; } catch (err) { /* live fallback */ }
      }
      return liveFragments(id).map((element) => ({ page: element.closest('.doc-page'), element, textLength: textLength(element), virtualized: false }));
    }

    // Text before a fragment lies in the earlier fragments of its block, which sit on its own page and on
    // the pages just before it: looking only there keeps a capture (several per key) independent of the
    // document's length. Null when a page on the way is virtualised: the full walk answers then.
    function precedingFragmentsLength(block, id) {
      const stack = stackOf();
      const rt = runtime();
      let page = block;
      while (page && page.parentElement !== stack) page = page.parentElement;
      if (!page) return null;
      const length = (el) => (rt ? (el.textContent || '').length : textLength(el));
      const fragmentsOn = (p) => Array.from(p.querySelectorAll(contentSel + ' [data-doc-block-id]')).filter((el) => el.getAttribute('data-doc-block-id') === id);
      let sum = 0;
      for (const el of fragmentsOn(page)) { if (el === block) break; sum += length(el); }
      for (let prev = page.previousElementSibling; prev; prev = prev.previousElementSibling) {
        if (!prev.matches(PAGE_SELECTOR)) continue;
        if (rt && typeof rt.isVirtualized === 'function' && rt.isVirtualized(prev)) return null;
        const frags = fragmentsOn(prev);
        if (!frags.length) break;
        for (const el of frags) sum += length(el);
      }
      return sum;
    }

    function listItemPath(block, node) {
      if (!/^(OL|UL)$/.test(block.tagName)) return null;
      const el = isEl(node) ? node : node.parentElement;
      const item = el ? el.closest('li') : null;
      if (!item || !block.contains(item)) return null;
      const path = [];
      for (let li = item; li && block.contains(li); li = li.parentElement ? li.parentElement.closest('li') : null) {
        const list = li.parentElement;
        path.unshift(Array.from(list.children).filter((c) => c.tagName === 'LI').indexOf(li));
        if (list === block) break;
      }
      return { path, item };
    }

    function logicalPointBookmark(node, offset) {
      const block = directDocumentBlock(node, offset);
      if (!block) return null;
      const blockId = ensureId(block) || block.getAttribute('data-doc-block-id');
      if (!blockId) return null;
      const local = localTextOffset(block, node, offset);
      const point = { blockId, offset: local };
      const list = listItemPath(block, node);
      if (list) { point.listItemPath = list.path; point.itemOffset = localTextOffset(list.item, node, offset); }
      const el = isEl(node) ? node : node.parentElement;
      const cell = el ? el.closest('td[data-doc-cell-id],th[data-doc-cell-id]') : null;
      if (cell && block.contains(cell)) { point.tableCellId = cell.getAttribute('data-doc-cell-id'); point.tableCellOffset = localTextOffset(cell, node, offset); }
      const near = precedingFragmentsLength(block, blockId);
      if (near !== null) { point.offset = near + local; return point; }
      let sum = 0;
      let found = false;
      for (const r of records(blockId)) {
        if (r.element === block) { found = true; break; }
        sum += Number(r.textLength) || 0;
      }
      if (found) point.offset = sum + local;
      else {
        sum = 0;
        for (const frag of liveFragments(blockId)) {
          if (frag === block) { point.offset = sum + local; break; }
          sum += textLength(frag);
        }
      }
      return point;
    }

    function capture() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !selectionInsideEditor(sel)) return null;
      if (!inContent(sel.anchorNode) || !inContent(sel.focusNode)) return null;
      const anchor = logicalPointBookmark(sel.anchorNode, sel.anchorOffset);
      const focus = logicalPointBookmark(sel.focusNode, sel.focusOffset);
      if (!anchor || !focus) return null;
      return { anchor, focus, collapsed: !!sel.isCollapsed };
    }

    function textPositionInFragment(element, target) {
      const want = Math.max(0, Number(target) || 0);
      let left = want;
      const nodes = textNodes(element);
      for (const t of nodes) {
        const len = t.nodeValue.length;
        if (left <= len) {
          const tab = t.parentElement ? t.parentElement.closest('.doc-tab') : null;
          if (tab && element.contains(tab) && tab.getAttribute('contenteditable') === 'false') {
            const before = left === 0 && t === textNodes(tab)[0];
            const parent = tab.parentNode;
            const at = Array.prototype.indexOf.call(parent.childNodes, tab);
            return before ? { node: parent, offset: at } : { node: parent, offset: at + 1, afterTab: tab };
          }
          return { node: t, offset: left };
        }
        left -= len;
      }
      if (nodes.length) { const last = nodes[nodes.length - 1]; return { node: last, offset: last.nodeValue.length }; }
      // A blank block holds only its line break: the caret goes before it, where the empty line is drawn.
      const lastChild = element.lastChild;
      const beforeBreak = lastChild && isEl(lastChild) && lastChild.tagName === 'BR';
      return { node: element, offset: element.childNodes.length - (beforeBreak ? 1 : 0) };
    }

    function caretAfterTab(tab) {
      for (let n = tab.nextSibling; n; n = n.nextSibling) {
        if (n.nodeType === 3 && n.nodeValue.length) return { node: n, offset: 0 };
        if (isEl(n) && n.matches(TAB_MARKER) && n.firstChild) return { node: n.firstChild, offset: Math.min(1, n.firstChild.nodeValue.length) };
        if (n.nodeType === 3) continue;
        break;
      }
      const marker = docOf(tab).createElement('span');
      marker.setAttribute('data-talvo-typing', 'tab');
      marker.textContent = ZWSP;
      tab.after(marker);
      return { node: marker.firstChild, offset: 1 };
    }

    function hydrateFor(list) {
      const rt = runtime();
      const virt = list.find((r) => r.virtualized || !r.element);
      if (!virt || !rt || typeof rt.ensurePageHydrated !== 'function') return false;
      rt.ensurePageHydrated(virt.page);
      return true;
    }

    function resolveCell(list, p) {
      for (const r of list) {
        if (!r.element) continue;
        const cell = r.element.getAttribute('data-doc-cell-id') === p.tableCellId
          ? r.element : Array.from(r.element.querySelectorAll('[data-doc-cell-id]')).find((c) => c.getAttribute('data-doc-cell-id') === p.tableCellId);
        if (cell) return textPositionInFragment(cell, p.tableCellOffset);
      }
      return null;
    }

    function resolveItem(list, p) {
      for (const r of list) {
        if (!r.element) continue;
        let scope = r.element;
        let item = null;
        for (let i = 0; i < p.listItemPath.length; i += 1) {
          const items = Array.from(scope.children).filter((c) => c.tagName === 'LI');
          item = items[p.listItemPath[i]];
          if (!item) break;
          if (i < p.listItemPath.length - 1) {
            scope = Array.from(item.children).find((c) => c.tagName === 'OL' || c.tagName === 'UL');
            if (!scope) { item = null; break; }
          }
        }
        if (item) return textPositionInFragment(item, p.itemOffset);
      }
      return null;
    }

    function point(p) {
      try {
        if (!p || !p.blockId) return null;
        let list = records(p.blockId);
        if (p.tableCellId) {
          let hit = resolveCell(list, p);
          if (!hit && hydrateFor(list)) { list = records(p.blockId); hit = resolveCell(list, p); }
          if (hit) return hit;
        }
        if (Array.isArray(p.listItemPath) && p.listItemPath.length) {
          let hit = resolveItem(list, p);
          if (!hit && hydrateFor(list)) { list = records(p.blockId); hit = resolveItem(list, p); }
          if (hit) return hit;
        }
        let left = Math.max(0, Number(p.offset) || 0);
        for (let i = 0; i < list.length; i += 1) {
          const r = list[i];
          const len = Number(r.textLength) || 0;
          if (left > len && i < list.length - 1) { left -= len; continue; }
          if (r.element) return textPositionInFragment(r.element, left);
          if (hydrateFor([r])) {
            const again = records(p.blockId);
            let rest = Math.max(0, Number(p.offset) || 0);
            for (const q of again) {
              const qlen = Number(q.textLength) || 0;
              if (q.element && rest <= qlen) return textPositionInFragment(q.element, rest);
              rest -= qlen;
            }
          }
          break;
        }
        let frags = liveFragments(p.blockId);
        if (!frags.length) {
          const rt = runtime();
          const page = rt && typeof rt.findPageByBlockId === 'function' ? rt.findPageByBlockId(p.blockId) : null;
          if (page && typeof rt.ensurePageHydrated === 'function') { rt.ensurePageHydrated(page); frags = liveFragments(p.blockId); }
        }
        let rest = Math.max(0, Number(p.offset) || 0);
        for (let i = 0; i < frags.length; i += 1) {
          const len = textLength(frags[i]);
          if (rest <= len || i === frags.length - 1) return textPositionInFragment(frags[i], Math.min(rest, len));
          rest -= len;
        }
        return null;
      } catch (err) {
        return null;
      }
    }

    function restore(bookmark, opts) {
      try {
        if (!bookmark || !bookmark.anchor) return false;
        let anchor = point(bookmark.anchor);
        let focus = bookmark.collapsed ? anchor : point(bookmark.focus || bookmark.anchor);
        if (!anchor || !focus) return false;
        if (bookmark.collapsed && anchor.afterTab) { anchor = caretAfterTab(anchor.afterTab); focus = anchor; }
        const focusEl = isEl(focus.node) ? focus.node : focus.node.parentElement;
        const content = focusEl ? focusEl.closest(contentSel) : null;
        if (content && typeof content.focus === 'function') content.focus({ preventScroll: true });
        const sel = doc.getSelection();
        if (typeof sel.setBaseAndExtent === 'function') sel.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
        else {
          const range = doc.createRange();
          range.setStart(anchor.node, anchor.offset);
          range.setEnd(focus.node, focus.offset);
          sel.removeAllRanges();
          sel.addRange(range);
        }
        if (opts && typeof opts.onRestored === 'function') opts.onRestored(sel, bookmark);
        return true;
      } catch (err) {
        return false;
      }
    }

    return Object.freeze({
      VERSION,
      selectionInsideEditor,
      directDocumentBlock,
      localTextOffset,
      logicalPointBookmark,
      capture,
      textPositionInFragment,
      caretAfterTab,
      point,
      restore
    });
  }


  // ---- keyboard moves across page contents ------------------------------------------------
  // The web view moves a caret only inside one editable page content. These moves continue a line
  // move or an extended selection into the neighbouring page, keeping the caret's horizontal place.
  // They only compute and apply points; they never change the document.

  const LINE_SLACK = 2;
  // Page Down and Page Up step the view by this part of its height, as the web view's own paging does.
  const PAGE_STEP_FRACTION = 0.875;

  function rectOfPoint(doc, node, offset) {
    const r = doc.createRange();
    try { r.setStart(node, offset); } catch (err) { return null; }
    r.collapse(true);
    let rects = r.getClientRects();
    if (rects.length) return rects[rects.length - 1];
    if (node.nodeType === 3 && offset > 0) {
      r.setStart(node, offset - 1);
      r.setEnd(node, offset);
      rects = r.getClientRects();
      if (rects.length) { const x = rects[rects.length - 1]; return { left: x.right, right: x.right, top: x.top, bottom: x.bottom, height: x.height }; }
    }
    if (node.nodeType === 3 && offset < node.nodeValue.length) {
      r.setStart(node, offset);
      r.setEnd(node, offset + 1);
      rects = r.getClientRects();
      if (rects.length) { const x = rects[0]; return { left: x.left, right: x.left, top: x.top, bottom: x.bottom, height: x.height }; }
    }
    const el = node.nodeType === 1 ? (node.childNodes[offset] && node.childNodes[offset].nodeType === 1 ? node.childNodes[offset] : node) : node.parentElement;
    const b = el && el.getBoundingClientRect();
    return b ? { left: b.left, right: b.left, top: b.top, bottom: Math.min(b.bottom, b.top + 20), height: Math.min(b.height, 20) } : null;
  }

  function createCaretNavigator(deps) {
    const d = deps || {};
    if (!d.document || typeof d.contents !== 'function' || typeof d.pageContentForNode !== 'function' || typeof d.selectionEnds !== 'function'
      || typeof d.applySelection !== 'function' || typeof d.contentBoundary !== 'function' || typeof d.hydrate !== 'function') throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView;
    let goalX = null;

    function samePoint(a, b) { return !!a && !!b && a.node === b.node && a.offset === b.offset; }
    function neighbour(content, forward) {
      const all = d.contents();
      const i = all.indexOf(content);
      const other = i < 0 ? null : all[i + (forward ? 1 : -1)];
      return other ? d.hydrate(other) || other : null;
    }
    // A point on the first (or last) text line of a content nearest the horizontal place x. Found by
    // walking that line's character positions (no hit-testing: it needs the line on screen and
    // disagrees with rectangles under the page zoom).
    function pointOnEdgeLine(content, x, first) {
      const edge = d.contentBoundary(content, !first);
      if (!edge) return null;
      const el = edge.node.nodeType === 1 ? edge.node : edge.node.parentElement;
      const block = el && (el.closest('td,th,li') || el.closest('.page-content > *'));
      if (!block || !content.contains(block)) return edge;
      const texts = textNodes(block).filter((t) => !(t.parentElement && t.parentElement.closest('[contenteditable="false"]')));
      if (!first) texts.reverse();
      const edgeRect = rectOfPoint(doc, edge.node, edge.offset);
      if (!edgeRect) return edge;
      const half = Math.max(2, (edgeRect.height || 10) / 2);
      let best = edge;
      let bestDx = Math.abs(edgeRect.left - x);
      for (const t of texts) {
        const n = t.nodeValue.length;
        for (let k = 0; k <= n; k += 1) {
          const off = first ? k : n - k;
          const r = rectOfPoint(doc, t, off);
          if (!r) continue;
          if (first ? r.top > edgeRect.top + half : r.top < edgeRect.top - half) return best;
          const dx = Math.abs(r.left - x);
          if (dx < bestDx) { bestDx = dx; best = { node: t, offset: off }; }
        }
      }
      return best;
    }
    // Moves a collapsed point with the web view's own rules; null when it did not leave `from`'s line
    // (or position) in the asked direction, i.e. the point sits at the content's edge.
    function nativeMove(from, forward, granularity) {
      const content = d.pageContentForNode(from.node);
      if (!content) return null;
      const sel = doc.getSelection();
      content.focus({ preventScroll: true });
      sel.setBaseAndExtent(from.node, from.offset, from.node, from.offset);
      const before = rectOfPoint(doc, from.node, from.offset);
      try { sel.modify('move', forward ? 'forward' : 'backward', granularity); } catch (err) { return null; }
      if (!sel.rangeCount) return null;
      const to = { node: sel.focusNode, offset: sel.focusOffset };
      if (samePoint(to, from) || d.pageContentForNode(to.node) !== content) return null;
      if (granularity === 'line') {
        const after = rectOfPoint(doc, to.node, to.offset);
        if (before && after && (forward ? after.top <= before.top + LINE_SLACK : after.top >= before.top - LINE_SLACK)) return null;
      }
      return to;
    }

    // Page Down and Page Up: the view scrolls a step and the caret keeps its place on screen, on whatever
    // page comes there (the web view's own paging stops at the end of the caret's page while the view
    // scrolls on without it). Points are found where the pages are drawn, at any zoom.
    function pageMove(event, forward) {
      if (event.ctrlKey || typeof d.pointFromClient !== 'function' || !d.scroll) return false;
      const ends = d.selectionEnds();
      if (!ends) return false;
      const from = ends.focus;
      const r = rectOfPoint(doc, from.node, from.offset);
      if (!r) return false;
      if (goalX === null) goalX = r.left;
      const scroll = d.scroll;
      const step = Math.max(1, Math.round(scroll.clientHeight * PAGE_STEP_FRACTION)) * (forward ? 1 : -1);
      const before = scroll.scrollTop;
      scroll.scrollTop = before + step;
      // Where the caret's line lands a step on, in the view as scrolled (clamped at the document's ends).
      const view = scroll.getBoundingClientRect();
      const y = (r.top + r.bottom) / 2 + step - (scroll.scrollTop - before);
      const to = d.pointFromClient(goalX, Math.max(view.top + 1, Math.min(view.bottom - 1, y)));
      if (!to) return false;
      event.preventDefault();
      d.applySelection(event.shiftKey ? ends.anchor : to, to, { collapsed: !event.shiftKey });
      if (typeof d.afterMove === 'function') d.afterMove();
      return true;
    }

    // Handles a caret or selection key; true when it moved the caret itself (the event is then prevented).
    function handleKey(event) {
      if (event.altKey || event.metaKey || event.isComposing) return false;
      const key = event.key;
      if (key === 'PageDown' || key === 'PageUp') return pageMove(event, key === 'PageDown');
      const vertical = key === 'ArrowDown' || key === 'ArrowUp';
      const horizontal = key === 'ArrowLeft' || key === 'ArrowRight';
      const boundary = key === 'Home' || key === 'End';
      if (!vertical && !horizontal && !boundary) { goalX = null; return false; }
      const ends = d.selectionEnds();
      if (!ends) return false;
      const held = !!ends.held;
      if (!event.shiftKey) {
        if (!vertical || event.ctrlKey || held) { goalX = null; return false; }
        if (!ends.collapsed) return false;
      } else if (!held && !vertical && !horizontal && !boundary) return false;
      const forward = key === 'ArrowDown' || key === 'ArrowRight' || key === 'End';
      const granularity = vertical ? 'line' : boundary ? (event.ctrlKey ? 'documentboundary' : 'lineboundary') : (event.ctrlKey ? 'word' : 'character');
      const from = ends.focus;
      const fromRect = rectOfPoint(doc, from.node, from.offset);
      if (vertical && goalX === null && fromRect) goalX = fromRect.left;
      let to = null;
      if (granularity === 'documentboundary') {
        const all = d.contents();
        const target = forward ? all[all.length - 1] : all[0];
        to = target ? d.contentBoundary(d.hydrate(target) || target, forward) : null;
      } else {
        to = nativeMove(from, forward, granularity);
        if (!to && granularity !== 'lineboundary') {
          const content = d.pageContentForNode(from.node);
          const other = content ? neighbour(content, forward) : null;
          if (other) to = vertical ? pointOnEdgeLine(other, goalX === null ? 0 : goalX, forward) : d.contentBoundary(other, !forward);
        }
      }
      if (!to) {
        // Nothing to move to (document edge): put the selection back as it was.
        d.applySelection(ends.anchor, from, { collapsed: !event.shiftKey && ends.collapsed });
        // Within one page (a table row, the last line) the web view's own line move knows best.
        if (vertical && (!event.shiftKey || !held)) return false;
        event.preventDefault();
        return true;
      }
      if (!vertical) goalX = null;
      event.preventDefault();
      d.applySelection(event.shiftKey ? ends.anchor : to, to, { collapsed: !event.shiftKey });
      if (typeof d.afterMove === 'function') d.afterMove();
      return true;
    }

    // Shift+click: extends the current selection to the clicked point, across pages when needed.
    function extendTo(point) {
      const ends = d.selectionEnds();
      if (!ends || !point) return false;
      d.applySelection(ends.anchor, point, { collapsed: false });
      return true;
    }

    return Object.freeze({ handleKey, extendTo, pointOnEdgeLine, resetGoal: () => { goalX = null; } });
  }

  root.TalvoDocumentSelectionStateController = Object.freeze({
    VERSION,
    HISTORY_LIMIT,
    HISTORY_MEMORY_CAP,
    SHARED_STRING_MIN,
    STATE_KEYS,
    sameStateParts,
    localTextOffset,
    textLength,
    createHistory,
    createCaretNavigator,
    rectOfPoint,
    create
  });
})(typeof window !== 'undefined' ? window : globalThis);
