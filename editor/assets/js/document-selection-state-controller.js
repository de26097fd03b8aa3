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
  const TAB_MARKER = '[data-talvo-typing="tab"]';
  const ZWSP = '\u200b';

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
  function compactState(pool, state) {
    const ordered = {};
    for (const key of STATE_KEYS) ordered[key] = state && state[key] !== undefined ? state[key] : null;
    const json = JSON.stringify(ordered, (key, value) => {
      if (typeof value === 'string' && value.length >= SHARED_STRING_MIN) {
        if (key === 'html') {
          return value.replace(/data:[^"'\s)]{2048,}/g, (url) => pool.intern(url));
        }
        return pool.intern(value);
      }
      return value;
    });
    return json;
  }

  function createHistory(options) {
    const o = options || {};
    const limit = Math.max(1, Number(o.limit) || HISTORY_LIMIT);
    const memoryCap = Math.max(1, Number(o.memoryCap) || HISTORY_MEMORY_CAP);
    const now = typeof o.now === 'function' ? o.now : () => Date.now();
    const pool = createStringPool();
    let states = [];
    let index = -1;

    function drop(at) {
      const [gone] = states.splice(at, 1);
      pool.release(gone.ids);
    }
    function memory() {
      return states.reduce((n, s) => n + s.text.length, 0) + pool.size();
    }

    function push(label, state) {
      const text = compactState(pool, state);
      if (index >= 0 && states[index].text === text) { pool.sweep(); return false; }
      while (states.length > index + 1) drop(states.length - 1);
      const ids = pool.ids(text);
      pool.retain(ids);
      pool.sweep();
      states.push({ text, ids, label: String(label || '') || String(o.defaultLabel || 'Document edit'), time: now() });
      while (states.length > limit) drop(0);
      // Under the memory cap the oldest states give way; the newest always stays.
      while (states.length > 1 && memory() > memoryCap) drop(0);
      index = states.length - 1;
      return true;
    }

    function state(at) {
      if (!Number.isInteger(at) || at < 0 || at >= states.length) return null;
      return JSON.parse(pool.expand(states[at].text));
    }

    return Object.freeze({
      push,
      state,
      setIndex(at) { if (Number.isInteger(at) && at >= 0 && at < states.length) { index = at; return true; } return false; },
      reset() { states = []; index = -1; pool.sweep(); },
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

  root.TalvoDocumentSelectionStateController = Object.freeze({
    VERSION,
    HISTORY_LIMIT,
    HISTORY_MEMORY_CAP,
    SHARED_STRING_MIN,
    STATE_KEYS,
    localTextOffset,
    textLength,
    createHistory,
    create
  });
})(typeof window !== 'undefined' ? window : globalThis);
