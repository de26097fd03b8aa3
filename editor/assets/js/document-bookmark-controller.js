/* Bookmarks: the Insert > Bookmark dialog, safe unique names, the markers in the text, deleting them
   and showing them. A bookmark's element id is prefixed so a name can never shadow one of the editor
   page's own ids or a global of the page; names are written as attributes and text, never as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentBookmarkController: missing dependencies';
  const MAX_NAME = 80;
  const ID_PREFIX = 'bookmark-';
  const DEFAULT_NAME = 'Bookmark';
  const WORD = /[\p{L}\p{N}][\p{L}\p{N}'.-]*/gu;

  // (text) -> a name of letters, digits, "_" and "-" that never begins with a digit.
  function safeName(text) {
    let s = String(text == null ? '' : text).normalize('NFC').trim();
    s = s.replace(/\s+/gu, '_').replace(/[^\p{L}\p{N}_-]+/gu, '_').replace(/_+/g, '_').replace(/^_+|_+$/g, '');
    s = Array.from(s).slice(0, MAX_NAME).join('');
    if (/^\p{N}/u.test(s)) s = 'Bookmark_' + s;
    return s;
  }

  // (wanted, names in use) -> the safe name, or it with _2, _3 … when taken.
  function uniqueName(wanted, taken) {
    const used = taken instanceof Set ? taken : new Set(taken || []);
    const base = safeName(wanted) || DEFAULT_NAME;
    if (!used.has(base)) return base;
    for (let n = 2; ; n += 1) if (!used.has(base + '_' + n)) return base + '_' + n;
  }

  // Up to two words on each side of an offset of a block's text.
  function nearbyWords(text, offset) {
    const t = String(text || '');
    const words = [];
    let m;
    WORD.lastIndex = 0;
    while ((m = WORD.exec(t))) words.push({ start: m.index, end: m.index + m[0].length, word: m[0] });
    const before = words.filter((w) => w.start < offset).slice(-2);
    const after = words.filter((w) => w.start >= offset).slice(0, 2);
    return before.concat(after).map((w) => w.word).join(' ').slice(0, MAX_NAME);
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'showToast', 'captureLogicalSelection', 'restoreLogicalSelection', 'insertInline',
      'commitDom', 'withAllPages'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const $ = (id) => doc.getElementById(id);
    const tr = d.tr;
    let kept = null;

    // Every bookmark once, in document order.
    function items() {
      return d.withAllPages(() => {
        const out = [];
        const seen = new Set();
        for (const m of d.stack.querySelectorAll('.doc-bookmark-marker')) {
          const name = m.getAttribute('data-bookmark') || '';
          if (!name || seen.has(name)) continue;
          seen.add(name);
          out.push({ name, label: m.getAttribute('data-bookmark-label') || name });
        }
        return out;
      });
    }
    function namesInUse() {
      const names = new Set(items().map((i) => i.name));
      // A name that would give an id the page already has is taken too.
      for (const el of doc.querySelectorAll('[id]')) if (el.id.startsWith(ID_PREFIX) && !el.classList.contains('doc-bookmark-marker')) names.add(el.id.slice(ID_PREFIX.length));
      return names;
    }
    function suggestion() {
      const sel = doc.getSelection();
      if (sel && sel.rangeCount && !sel.isCollapsed && typeof d.selectionInsideEditor === 'function' && d.selectionInsideEditor(sel)) {
        const t = String(sel.toString()).trim();
        if (t) return t.slice(0, MAX_NAME);
      }
      const range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
      const node = range ? range.startContainer : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const block = el && el.closest ? el.closest('.page-content > *') : null;
      if (!block) return '';
      const pre = doc.createRange();
      pre.setStart(block, 0);
      pre.setEnd(range.startContainer, range.startOffset);
      return nearbyWords(block.textContent, pre.toString().length);
    }
    function drawList() {
      const list = $('bookmarkList');
      const all = items();
      if (list) {
        list.replaceChildren(...all.map((item) => {
          const o = doc.createElement('option');
          o.value = item.name;
          o.textContent = item.label;
          return o;
        }));
        if (all.length) list.selectedIndex = 0;
      }
      for (const id of ['bookmarkDeleteButton', 'bookmarkDeleteAllButton']) if ($(id)) $(id).disabled = !all.length;
      return all;
    }

    function open() {
      const bm = d.captureLogicalSelection() || (typeof d.getLastLogicalSelection === 'function' ? d.getLastLogicalSelection() : null);
      if (!bm) { d.showToast(tr('placeCursorFirst', 'Place the cursor in the document first.')); return false; }
      const dialog = $('bookmarkDialog');
      if (!dialog) return false;
      const name = uniqueName(suggestion() || DEFAULT_NAME, namesInUse());
      kept = { bookmark: bm, viewport: typeof d.currentCaretViewport === 'function' ? d.currentCaretViewport() : null };
      const input = $('bookmarkNameInput');
      if (input) input.value = name;
      if ($('displayBookmarksCheck')) $('displayBookmarksCheck').checked = d.stack.classList.contains('display-bookmarks');
      drawList();
      dialog.classList.remove('hidden');
      if (input) {
        try { input.focus(); input.select(); } catch (err) { /* detached */ }
      }
      return true;
    }
    function isOpen() { const el = $('bookmarkDialog'); return !!el && !el.classList.contains('hidden'); }
    function close() {
      const dialog = $('bookmarkDialog');
      if (dialog) dialog.classList.add('hidden');
      if (kept) d.restoreLogicalSelection(kept.bookmark, kept.viewport);
      kept = null;
    }
    function insert() {
      const input = $('bookmarkNameInput');
      const name = safeName(input ? input.value : '');
      if (!name) { if (input) input.focus(); return false; }
      if (namesInUse().has(name)) { d.showToast(tr('bookmarkExists', 'A bookmark with this name already exists.')); return false; }
      const at = kept;
      const dialog = $('bookmarkDialog');
      if (dialog) dialog.classList.add('hidden');
      kept = null;
      const marker = doc.createElement('span');
      marker.className = 'doc-bookmark-marker';
      marker.id = ID_PREFIX + name;
      marker.setAttribute('data-bookmark', name);
      marker.setAttribute('data-bookmark-label', name);
      marker.setAttribute('contenteditable', 'false');
      marker.textContent = '\u200b';
      if (!d.insertInline(marker, at && at.bookmark, { collapseToStart: true })) return false;
      d.commitDom(tr('historyBookmarkInserted', 'Bookmark inserted'));
      if (at && at.viewport && typeof d.restoreViewportExact === 'function') d.restoreViewportExact(at.viewport);
      d.showToast(tr('bookmarkInserted', 'Bookmark inserted.'));
      return true;
    }
    function removeMarkers(predicate, label, message) {
      const removed = d.withAllPages(() => {
        let n = 0;
        for (const m of Array.from(d.stack.querySelectorAll('.doc-bookmark-marker'))) if (predicate(m)) { m.remove(); n += 1; }
        return n;
      }, { restore: false });
      if (!removed) return false;
      d.commitDom(label);
      drawList();
      d.showToast(message);
      return true;
    }
    function remove() {
      const list = $('bookmarkList');
      const name = list ? list.value : '';
      if (!name) return false;
      return removeMarkers((m) => m.getAttribute('data-bookmark') === name, tr('historyBookmarkDeleted', 'Bookmark deleted'), tr('bookmarkDeleted', 'Bookmark deleted.'));
    }
    function removeAll() {
      return removeMarkers(() => true, tr('historyBookmarksDeleted', 'Bookmarks deleted'), tr('bookmarksDeleted', 'Bookmarks deleted.'));
    }
    function toggleDisplay(on) {
      const value = on === undefined ? !d.stack.classList.contains('display-bookmarks') : !!on;
      d.stack.classList.toggle('display-bookmarks', value);
      return value;
    }

    return Object.freeze({ items, open, isOpen, close, insert, remove, removeAll, toggleDisplay, safeName, uniqueName });
  }

  root.TalvoDocumentBookmarkController = Object.freeze({ VERSION, MAX_NAME, ID_PREFIX, safeName, uniqueName, nearbyWords, create });
})(typeof window !== 'undefined' ? window : globalThis);
