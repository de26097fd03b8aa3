/* Tracked changes and editing protection: the change markup (recording, accepting, rejecting and
   finding insertions, deletions and paragraph marks) and the review controls with the protection
   dialog. A tracked edit never drops a typed or deleted character: deleted text stays, marked. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const AUTHOR = 'User';
  const PARAGRAPH_LIKE = /^(P|H[1-6]|BLOCKQUOTE)$/;
  const TEXT_HOLDER = 'p,h1,h2,h3,h4,h5,h6,li,td,th,blockquote';
  const CHANGE_SELECTOR = 'ins[data-doc-change-id],del[data-doc-change-id],[data-doc-change-block-delete],[data-doc-change-join],[data-doc-change-paragraph]';
  const CHANGE_ATTRS = ['data-doc-change-id', 'data-doc-change-type', 'data-doc-change-author', 'data-doc-change-time'];
  // Rejecting every change undoes at most this many paragraph splits in one go; the rest is reported.
  const REJECT_ALL_SPLIT_LIMIT = 500;
  // Already deleted text is stepped over by Backspace and Delete, at most this many times per key.
  const SKIP_DELETED_LIMIT = 64;

  const isEl = (n) => !!n && n.nodeType === 1;
  const esc = (s) => String(s).replace(/["\\]/g, '\\$&');

  // ---- markup -----------------------------------------------------------------------------

  function changeAttributes(type, id, time) {
    return { 'data-doc-change-id': id, 'data-doc-change-type': type, 'data-doc-change-author': AUTHOR, 'data-doc-change-time': time };
  }
  function makeChange(doc, tag, type, id, time) {
    const el = doc.createElement(tag);
    const attrs = changeAttributes(type, id, time);
    for (const k of Object.keys(attrs)) el.setAttribute(k, attrs[k]);
    return el;
  }
  // The change id an element stands for: its own id, else its paragraph, join or block-delete mark.
  function changeIdOf(el) {
    if (!isEl(el)) return '';
    return el.getAttribute('data-doc-change-id') || el.getAttribute('data-doc-change-paragraph')
      || el.getAttribute('data-doc-change-join') || el.getAttribute('data-doc-change-block-delete') || '';
  }
  function changeKindOf(el) {
    if (!isEl(el)) return '';
    if (el.tagName === 'INS' && el.hasAttribute('data-doc-change-id')) return 'insert';
    if (el.tagName === 'DEL' && el.hasAttribute('data-doc-change-id')) return 'delete';
    if (el.hasAttribute('data-doc-change-paragraph')) return 'paragraph';
    if (el.hasAttribute('data-doc-change-join')) return 'join';
    if (el.hasAttribute('data-doc-change-block-delete')) return 'block-delete';
    return '';
  }
  // The first element of each change, in document order.
  function reviewChangeElements(rootEl) {
    const seen = new Set();
    const out = [];
    if (!rootEl) return out;
    for (const el of rootEl.querySelectorAll(CHANGE_SELECTOR)) {
      if (el.closest('[data-doc-generated]')) continue;
      const id = changeIdOf(el);
      if (!id || seen.has(id)) continue;
      seen.add(id);
      out.push(el);
    }
    return out;
  }
  function trackedChangeCount(rootEl) { return reviewChangeElements(rootEl).length; }

  function unwrap(el) {
    const parent = el.parentNode;
    if (!parent) return;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    parent.removeChild(el);
  }
  function clearMarks(el, names) {
    for (const n of names) el.removeAttribute(n);
    if (!el.hasAttribute('data-doc-change-id') && !el.hasAttribute('data-doc-change-paragraph')
      && !el.hasAttribute('data-doc-change-join') && !el.hasAttribute('data-doc-change-block-delete')) {
      el.removeAttribute('data-doc-change-author');
      el.removeAttribute('data-doc-change-time');
    }
  }
  function blank(el) { return !String(el.textContent || '').replace(/\u200b/g, '') && !el.querySelector('img,table,.doc-shape,.doc-chart,[data-doc-object-id]'); }
  function isFloatingBlock(el) {
    return isEl(el) && el.matches('img.doc-image,.doc-shape,.doc-chart,[data-doc-object-id]') && !PARAGRAPH_LIKE.test(el.tagName) && el.tagName !== 'TABLE';
  }
  function previousParagraphLike(el) {
    for (let p = el.previousElementSibling; p; p = p.previousElementSibling) {
      if (isFloatingBlock(p)) continue;
      return PARAGRAPH_LIKE.test(p.tagName) ? p : null;
    }
    return null;
  }
  // Moves the content of `from` to the end of `into` and drops `from`; objects anchored to `from`
  // follow `into`.
  function mergeInto(into, from, container) {
    if (blank(into)) into.replaceChildren();
    if (blank(from)) from.replaceChildren();
    while (from.firstChild) into.appendChild(from.firstChild);
    if (!into.firstChild) into.appendChild(into.ownerDocument.createElement('br'));
    const fromId = from.getAttribute('data-doc-block-id');
    const intoId = into.getAttribute('data-doc-block-id');
    from.remove();
    if (fromId && intoId) {
      for (const el of container.querySelectorAll('[data-anchor-block-id="' + esc(fromId) + '"]')) el.setAttribute('data-anchor-block-id', intoId);
    }
  }
  function dropEmptyChanges(container) {
    for (const el of Array.from(container.querySelectorAll('ins[data-doc-change-id],del[data-doc-change-id]'))) {
      if (!el.firstChild) el.remove();
    }
    for (const el of Array.from(container.children)) {
      if (PARAGRAPH_LIKE.test(el.tagName) && !el.firstChild) el.appendChild(el.ownerDocument.createElement('br'));
    }
  }

  function acceptIn(container, id) {
    const q = (sel) => Array.from(container.querySelectorAll(sel));
    const e = esc(id);
    for (const el of q('ins[data-doc-change-id="' + e + '"]')) unwrap(el);
    for (const el of q('del[data-doc-change-id="' + e + '"]')) el.remove();
    for (const el of q('[data-doc-change-block-delete="' + e + '"]')) el.remove();
    for (const el of q('[data-doc-change-join="' + e + '"]')) {
      clearMarks(el, ['data-doc-change-join']);
      const prev = previousParagraphLike(el);
      if (prev && PARAGRAPH_LIKE.test(el.tagName)) mergeInto(prev, el, container);
    }
    for (const el of q('[data-doc-change-paragraph="' + e + '"]')) clearMarks(el, ['data-doc-change-paragraph', 'data-doc-change-previous-block']);
  }
  // Returns whether a paragraph split was undone.
  function rejectIn(container, id) {
    const q = (sel) => Array.from(container.querySelectorAll(sel));
    const e = esc(id);
    let splits = 0;
    for (const el of q('ins[data-doc-change-id="' + e + '"]')) el.remove();
    for (const el of q('del[data-doc-change-id="' + e + '"]')) unwrap(el);
    for (const el of q('[data-doc-change-join="' + e + '"]')) clearMarks(el, ['data-doc-change-join']);
    for (const el of q('[data-doc-change-block-delete="' + e + '"]')) clearMarks(el, ['data-doc-change-block-delete']);
    for (const el of q('[data-doc-change-paragraph="' + e + '"]')) {
      const prevId = el.getAttribute('data-doc-change-previous-block');
      clearMarks(el, ['data-doc-change-paragraph', 'data-doc-change-previous-block']);
      let target = prevId ? container.querySelector('[data-doc-block-id="' + esc(prevId) + '"]') : null;
      if (target && target.parentNode !== container) target = null;
      if (!target) target = previousParagraphLike(el);
      if (target && target !== el && PARAGRAPH_LIKE.test(el.tagName) && PARAGRAPH_LIKE.test(target.tagName)) {
        mergeInto(target, el, container);
        splits += 1;
      }
    }
    return splits > 0;
  }
  function isSplit(container, id) { return !!container.querySelector('[data-doc-change-paragraph="' + esc(id) + '"]'); }

  // Accepts or rejects changes on a list of top-level blocks (detached copies) and returns the new
  // list. `ids` null means every change; `limit` caps the paragraph splits a rejection undoes.
  function reviewBlocks(doc, blocks, mode, ids, limit) {
    const container = doc.createElement('div');
    for (const b of blocks) container.appendChild(b);
    const list = ids || reviewChangeElements(container).map(changeIdOf);
    let applied = 0;
    let left = 0;
    let splits = 0;
    for (const id of list) {
      if (mode === 'reject' && limit != null && isSplit(container, id) && splits >= limit) { left += 1; continue; }
      if (mode === 'accept') acceptIn(container, id);
      else if (rejectIn(container, id)) splits += 1;
      applied += 1;
    }
    dropEmptyChanges(container);
    return { blocks: Array.from(container.children), applied, left };
  }

  // Accepts or rejects the changes inside one note's markup (`ids` null: every change in it). Notes
  // hold only insertions and deletions, never paragraph marks.
  function reviewNoteHtml(doc, html, mode, ids) {
    const box = doc.createElement('div');
    box.innerHTML = String(html == null ? '' : html);
    const list = ids || reviewChangeElements(box).map(changeIdOf);
    for (const id of list) {
      if (mode === 'accept') acceptIn(box, id); else rejectIn(box, id);
    }
    for (const el of Array.from(box.querySelectorAll('ins[data-doc-change-id],del[data-doc-change-id]'))) if (!el.firstChild) el.remove();
    return box.innerHTML;
  }

  // ---- text offsets in a block (the kernel's offset space: the lengths of text nodes) -----------

  function textNodes(el) {
    const out = [];
    const walker = el.ownerDocument.createTreeWalker(el, 4);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n);
    return out;
  }
  function textLength(el) { return textNodes(el).reduce((n, t) => n + t.nodeValue.length, 0); }
  // Wraps the text of `el` between two offsets in deletion marks of one change (pieces inside an
  // existing deletion stay as they are).
  function wrapOffsets(el, start, end, id, time) {
    if (end <= start) return 0;
    let pos = 0;
    let wrapped = 0;
    for (const t of textNodes(el)) {
      const len = t.nodeValue.length;
      const a = Math.max(start, pos);
      const b = Math.min(end, pos + len);
      pos += len;
      if (b <= a) continue;
      if (t.parentElement && t.parentElement.closest('del[data-doc-change-id]')) continue;
      let node = t;
      if (b - (pos - len) < len) node.splitText(b - (pos - len));
      if (a - (pos - len) > 0) node = node.splitText(a - (pos - len));
      const del = makeChange(el.ownerDocument, 'del', 'delete', id, time);
      node.parentNode.insertBefore(del, node);
      del.appendChild(node);
      wrapped += b - a;
    }
    return wrapped;
  }
  // Replaces the text [start, end) of a block as tracked changes: the old text becomes a deletion and
  // the new text an insertion right after it, each its own change (accepting both gives the new text,
  // rejecting both the old). Text already deleted is not replaced again (answers false); text inside
  // one pending insertion is simply rewritten, as typing over it would.
  function replaceTracked(el, start, end, text, ids, time) {
    if (end <= start) return false;
    const doc = el.ownerDocument;
    let pos = 0;
    const covered = [];
    for (const t of textNodes(el)) {
      const len = t.nodeValue.length;
      if (Math.min(end, pos + len) > Math.max(start, pos)) covered.push(t);
      pos += len;
    }
    if (!covered.length || covered.some((t) => closestChange(t, 'del'))) return false;
    const ins = closestChange(covered[0], 'ins');
    if (ins && covered.every((t) => closestChange(t, 'ins') === ins)) {
      const range = doc.createRange();
      let at = 0;
      for (const t of textNodes(el)) {
        const len = t.nodeValue.length;
        if (at <= start && start < at + len) range.setStart(t, start - at);
        if (at < end && end <= at + len) range.setEnd(t, end - at);
        at += len;
      }
      const head = range.startContainer;
      const offset = range.startOffset;
      range.deleteContents();
      head.insertData(Math.min(offset, head.nodeValue.length), String(text));
      return true;
    }
    wrapOffsets(el, start, end, ids.deletion, time);
    const dels = el.querySelectorAll('del[data-doc-change-id="' + esc(ids.deletion) + '"]');
    const last = dels[dels.length - 1];
    if (!last || !String(text)) return !!last;
    const added = makeChange(doc, 'ins', 'insert', ids.insertion, time);
    added.textContent = String(text);
    last.after(added);
    return true;
  }
  // The same over a live range: every text piece inside it goes into deletion marks.
  function wrapRange(range, id, time) {
    const doc = range.startContainer.ownerDocument;
    let { startContainer: sc, startOffset: so, endContainer: ec, endOffset: eo } = range;
    if (ec.nodeType === 3 && eo < ec.nodeValue.length && eo > 0) ec.splitText(eo);
    if (sc.nodeType === 3 && so > 0 && so < sc.nodeValue.length) {
      const rest = sc.splitText(so);
      if (ec === sc) { ec = rest; eo -= so; }
      sc = rest; so = 0;
    }
    const r = doc.createRange();
    r.setStart(sc, so);
    r.setEnd(ec, eo);
    const common = r.commonAncestorContainer;
    const scope = common.nodeType === 3 ? common.parentNode : common;
    const pieces = [];
    for (const t of textNodes(scope)) {
      if (!t.nodeValue.length || !r.intersectsNode(t)) continue;
      const inside = r.comparePoint(t, 0) >= 0 && r.comparePoint(t, t.nodeValue.length) <= 0;
      if (!inside) continue;
      if (t.parentElement && t.parentElement.closest('del[data-doc-change-id]')) { pieces.push({ skip: t }); continue; }
      pieces.push({ t });
    }
    let last = null;
    for (const p of pieces) {
      if (p.skip) { last = p.skip.parentElement.closest('del[data-doc-change-id]'); continue; }
      const del = makeChange(doc, 'del', 'delete', id, time);
      p.t.parentNode.insertBefore(del, p.t);
      del.appendChild(p.t);
      last = del;
    }
    return last;
  }
  function closestChange(node, tag) {
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    return el ? el.closest(tag + '[data-doc-change-id]') : null;
  }
  // The text pieces a range really covers (boundaries at a node's very end or start cover nothing).
  function coveredText(range) {
    const common = range.commonAncestorContainer;
    if (common.nodeType === 3) {
      return range.endOffset > range.startOffset ? [common] : [];
    }
    const out = [];
    for (const t of textNodes(common)) {
      if (!t.nodeValue.length || !range.intersectsNode(t)) continue;
      const s = t === range.startContainer ? range.startOffset : 0;
      const e = t === range.endContainer ? range.endOffset : t.nodeValue.length;
      if (e > s) out.push(t);
    }
    return out;
  }
  // The single insertion a range lies in, if any.
  function rangeInsideInsertion(range) {
    const pieces = coveredText(range);
    if (!pieces.length) return null;
    const a = closestChange(pieces[0], 'ins');
    return a && pieces.every((t) => closestChange(t, 'ins') === a) ? a : null;
  }
  function rangeAllDeleted(range) {
    const pieces = coveredText(range);
    return pieces.length > 0 && pieces.every((t) => !!closestChange(t, 'del'));
  }
  // A deletion right beside another one continues it: one change, not one per key.
  function adjacentDeletion(el, forward) {
    let n = forward ? el.nextSibling : el.previousSibling;
    while (n && n.nodeType === 3 && !n.nodeValue.length) n = forward ? n.nextSibling : n.previousSibling;
    return isEl(n) && n.tagName === 'DEL' && n.hasAttribute('data-doc-change-id') ? n : null;
  }

  // Puts text into the document at a collapsed live range as an insertion and returns the text node
  // and offset after it. The caret inside an insertion extends it; inside a deletion it moves after it.
  function insertTextAt(range, text, id, time) {
    const doc = range.startContainer.ownerDocument;
    let node = range.startContainer;
    let offset = range.startOffset;
    const ins = closestChange(node, 'ins');
    if (ins) {
      if (node.nodeType !== 3) {
        const t = doc.createTextNode('');
        range.insertNode(t);
        node = t; offset = 0;
      }
      const data = visibleSpaces(node, offset, text);
      node.insertData(offset, data);
      return { node, offset: offset + data.length, ins };
    }
    const del = closestChange(node, 'del');
    if (del) {
      let outer = del;
      for (let p = del.parentElement && del.parentElement.closest('del[data-doc-change-id]'); p; p = p.parentElement && p.parentElement.closest('del[data-doc-change-id]')) outer = p;
      range.setStartAfter(outer);
      range.collapse(true);
    }
    const el = makeChange(doc, 'ins', 'insert', id, time);
    const t = doc.createTextNode('');
    el.appendChild(t);
    const host = range.startContainer.nodeType === 1 ? range.startContainer : null;
    const soleBreak = host && host.childNodes.length === 1 && host.firstChild.nodeName === 'BR' ? host.firstChild : null;
    if (soleBreak) soleBreak.replaceWith(el); else range.insertNode(el);
    const data = visibleSpaces(t, 0, text);
    t.insertData(0, data);
    return { node: t, offset: data.length, ins: el };
  }
  // A space at the end of a line or beside another space would collapse: it is kept visible, and a
  // kept one turns back into a plain space once text follows it.
  function visibleSpaces(node, offset, text) {
    let data = String(text);
    const holderEl = node.parentElement ? node.parentElement.closest(TEXT_HOLDER) : null;
    let rest = node.nodeValue.slice(offset);
    if (!rest && holderEl) {
      const r = node.ownerDocument.createRange();
      r.setStart(node, offset);
      r.setEnd(holderEl, holderEl.childNodes.length);
      rest = r.toString();
    }
    if (/ $/.test(data) && !rest) data = data.replace(/ $/, '\u00a0');
    if (offset > 0 && node.nodeValue[offset - 1] === '\u00a0' && !/^ /.test(data)) node.replaceData(offset - 1, 1, ' ');
    return data;
  }

  // ---- recording edits while tracking ------------------------------------------------------

  // Turns the editor's input into tracked insertions and deletions. Works on the live page where
  // the edit stays inside one block, on the canonical blocks where it crosses blocks or pages.
  function createTrackedEditing(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'newId', 'isTrackingChanges', 'isDocumentProtected', 'captureLogicalSelection',
      'restoreLogicalSelection', 'canonicalBlocks', 'distributeHtml', 'serializeBlocks', 'commitLocal', 'commitStructural'];
    for (const k of need) if (!d[k]) throw new Error('TalvoDocumentReviewController: missing dependencies');
    const doc = d.document;
    const tr = d.tr;
    const toast = (t) => { if (typeof d.showToast === 'function') d.showToast(t); };
    const now = () => new Date().toISOString();
    const changed = () => { if (typeof d.afterChange === 'function') d.afterChange(); };
    const CELL_TOAST = () => tr('trackedCellDeletionRefused', 'Tracked deletion can span cells within one table, but not different tables or table/text boundaries.');

    function holder(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el ? el.closest(TEXT_HOLDER) : null;
    }
    function cellOf(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el ? el.closest('td,th') : null;
    }
    function inEditor(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return !!el && !!el.closest('.page-content') && !el.closest('.doc-shape,[data-doc-generated]');
    }
    function liveRange() {
      if (typeof d.crossPage === 'function' && d.crossPage()) return null;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return null;
      const r = sel.getRangeAt(0);
      return inEditor(r.startContainer) && inEditor(r.endContainer) ? r : null;
    }
    function setCaret(node, offset) {
      const sel = doc.getSelection();
      sel.setBaseAndExtent(node, offset, node, offset);
      if (typeof d.rememberSelection === 'function') d.rememberSelection();
    }
    function ordered(bm) {
      const blocks = d.canonicalBlocks();
      const idx = (id) => blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === id);
      let a = { i: idx(bm.anchor.blockId), o: Number(bm.anchor.offset) || 0, p: bm.anchor };
      let b = { i: idx(bm.focus.blockId), o: Number(bm.focus.offset) || 0, p: bm.focus };
      if (a.i < 0 || b.i < 0) return null;
      if (b.i < a.i || (b.i === a.i && b.o < a.o)) [a, b] = [b, a];
      return { blocks, a, b };
    }

    // A deletion from one logical point to another, on the canonical blocks: text of paragraph-like
    // blocks is marked deleted, each later paragraph is marked to join the one before, other blocks
    // in between are marked deleted whole.
    function trackedDeleteAcrossBlocks(bm) {
      const o = ordered(bm);
      if (!o) return false;
      const { blocks, a, b } = o;
      const first = blocks[a.i];
      const last = blocks[b.i];
      if (!PARAGRAPH_LIKE.test(first.tagName) || !PARAGRAPH_LIKE.test(last.tagName) || a.p.tableCellId || b.p.tableCellId) {
        toast(CELL_TOAST());
        return true;
      }
      const list = blocks.map((x) => x.cloneNode(true));
      const id = d.newId('change');
      const time = now();
      for (let i = a.i; i <= b.i; i++) {
        const blk = list[i];
        if (PARAGRAPH_LIKE.test(blk.tagName)) {
          const s = i === a.i ? a.o : 0;
          const e = i === b.i ? b.o : textLength(blk);
          wrapOffsets(blk, s, e, id, time);
          if (i > a.i) {
            blk.setAttribute('data-doc-change-join', id);
            blk.setAttribute('data-doc-change-author', AUTHOR);
            blk.setAttribute('data-doc-change-time', time);
          }
        } else if (!(isFloatingBlock(blk) && blk.getAttribute('data-anchor') !== 'character')) {
          blk.setAttribute('data-doc-change-block-delete', id);
          blk.setAttribute('data-doc-change-author', AUTHOR);
          blk.setAttribute('data-doc-change-time', time);
        }
      }
      const blockId = first.getAttribute('data-doc-block-id');
      d.distributeHtml(d.serializeBlocks(list));
      d.restoreLogicalSelection({ anchor: { blockId, offset: a.o }, focus: { blockId, offset: a.o }, collapsed: true });
      d.commitStructural(tr('historyTrackedDeletion', 'Tracked deletion'));
      changed();
      return true;
    }

    // The logical point one character before or after a collapsed bookmark, across block ends.
    function neighbourPoint(bm, backward) {
      const blocks = d.canonicalBlocks();
      const p = bm.anchor;
      const i = blocks.findIndex((x) => x.getAttribute('data-doc-block-id') === p.blockId);
      if (i < 0 || p.tableCellId) return null;
      const len = textLength(blocks[i]);
      const off = Number(p.offset) || 0;
      if (backward && off > 0) return { blockId: p.blockId, offset: off - 1 };
      if (!backward && off < len) return { blockId: p.blockId, offset: off + 1 };
      const j = backward ? i - 1 : i + 1;
      const other = blocks[j];
      if (!other) return null;
      return { blockId: other.getAttribute('data-doc-block-id'), offset: backward ? textLength(other) : 0 };
    }

    // Marks a live range inside one block (or one cell) deleted; text never accepted goes for good.
    function deleteLiveRange(range, backward) {
      const ins = rangeInsideInsertion(range);
      if (ins) {
        range.deleteContents();
        const sel = doc.getSelection();
        const at = { node: range.startContainer, offset: range.startOffset };
        if (!ins.textContent) {
          const parent = ins.parentNode;
          const index = Array.prototype.indexOf.call(parent.childNodes, ins);
          ins.remove();
          if (!parent.textContent && !parent.querySelector('br,img')) parent.appendChild(doc.createElement('br'));
          sel.setBaseAndExtent(parent, index, parent, index);
        } else {
          sel.setBaseAndExtent(at.node, at.offset, at.node, at.offset);
        }
        if (typeof d.rememberSelection === 'function') d.rememberSelection();
        return true;
      }
      const startNode = range.startContainer;
      const startOffset = range.startOffset;
      const id = d.newId('change');
      const last = wrapRange(range, id, now());
      if (!last) return false;
      const mine = Array.from(doc.querySelectorAll('del[data-doc-change-id="' + esc(id) + '"]'));
      if (mine.length) {
        const next = adjacentDeletion(mine[mine.length - 1], true) || adjacentDeletion(mine[0], false);
        if (next) for (const el of mine) { el.setAttribute('data-doc-change-id', next.getAttribute('data-doc-change-id')); }
      }
      // Backspace leaves the caret before what it marked, Delete after it.
      const r = doc.createRange();
      if (backward && mine.length) r.setStartBefore(mine[0]);
      else if (backward) r.setStart(startNode, startOffset);
      else r.setStartAfter(mine.length ? mine[mine.length - 1] : last);
      setCaret(r.startContainer, r.startOffset);
      return true;
    }

    function deleteAcrossCells(range) {
      const c1 = cellOf(range.startContainer);
      const c2 = cellOf(range.endContainer);
      const t1 = c1 && c1.closest('table');
      if (!c1 || !c2 || t1 !== c2.closest('table')) { toast(CELL_TOAST()); return true; }
      const cells = Array.from(t1.querySelectorAll('td,th')).filter((c) => c.closest('table') === t1);
      const i1 = cells.indexOf(c1);
      const i2 = cells.indexOf(c2);
      if (i2 < i1) { toast(CELL_TOAST()); return true; }
      const id = d.newId('change');
      const time = now();
      const start = { node: range.startContainer, offset: range.startOffset };
      const end = { node: range.endContainer, offset: range.endOffset };
      for (let i = i2; i >= i1; i--) {
        const cell = cells[i];
        const r = doc.createRange();
        r.selectNodeContents(cell);
        if (i === i1) r.setStart(start.node, start.offset);
        if (i === i2) r.setEnd(end.node, end.offset);
        if (r.collapsed) continue;
        if (rangeInsideInsertion(r)) r.deleteContents(); else wrapRange(r, id, time);
      }
      const r = doc.createRange();
      r.selectNodeContents(c1);
      r.collapse(true);
      const firstDel = c1.querySelector('del[data-doc-change-id="' + esc(id) + '"]');
      if (firstDel) r.setStartBefore(firstDel);
      setCaret(r.startContainer, r.startOffset);
      return true;
    }

    function spansBlocks(range) {
      const a = holder(range.startContainer);
      const b = holder(range.endContainer);
      return !a || !b || a !== b;
    }
    // Backspace, Delete and their word forms while tracking. Answers whether it took the input.
    function trackedDelete(unit, backward) {
      if (d.isDocumentProtected()) return true;
      let range = liveRange();
      if (!range) {
        const bm = d.captureLogicalSelection();
        if (!bm || bm.collapsed) return false;
        return trackedDeleteAcrossBlocks(bm);
      }
      const sel = doc.getSelection();
      if (range.collapsed) {
        for (let n = 0; n < SKIP_DELETED_LIMIT; n++) {
          const before = { node: sel.anchorNode, offset: sel.anchorOffset };
          try { sel.modify('extend', backward ? 'backward' : 'forward', unit === 'word' ? 'word' : 'character'); } catch (err) { /* stays collapsed */ }
          if (sel.isCollapsed || !inEditor(sel.focusNode)) {
            sel.setBaseAndExtent(before.node, before.offset, before.node, before.offset);
            const bm = d.captureLogicalSelection();
            const other = bm && bm.collapsed ? neighbourPoint(bm, backward) : null;
            if (!other) return true;
            return trackedDeleteAcrossBlocks({ anchor: bm.anchor, focus: other, collapsed: false });
          }
          range = sel.getRangeAt(0);
          if (!rangeAllDeleted(range)) break;
          // Already deleted text: the caret steps over it.
          const r = range.cloneRange();
          r.collapse(backward);
          sel.setBaseAndExtent(r.startContainer, r.startOffset, r.startContainer, r.startOffset);
        }
        range = sel.getRangeAt(0);
        if (range.collapsed) return true;
      }
      const commitLabel = tr('historyTrackedDeletion', 'Tracked deletion');
      if (spansBlocks(range)) {
        const c1 = cellOf(range.startContainer);
        const c2 = cellOf(range.endContainer);
        if (c1 || c2) {
          if (c1 && c1 === c2) { deleteLiveRange(range, backward); d.commitLocal(commitLabel); changed(); return true; }
          deleteAcrossCells(range);
          d.commitLocal(commitLabel);
          changed();
          return true;
        }
        const bm = d.captureLogicalSelection();
        if (!bm || bm.collapsed) return true;
        return trackedDeleteAcrossBlocks(bm);
      }
      deleteLiveRange(range, backward);
      d.commitLocal(commitLabel);
      changed();
      return true;
    }

    // Text typed over a selection: a pending insertion is simply cut, anything else is marked deleted;
    // answers the collapsed range the new text goes in at.
    function collapseForTrackedInsert(range) {
      if (range.collapsed) return range.cloneRange();
      if (rangeInsideInsertion(range)) {
        range.deleteContents();
        return range;
      }
      const last = wrapRange(range, d.newId('change'), now());
      const at = doc.createRange();
      if (last) at.setStartAfter(last); else at.setStart(doc.getSelection().anchorNode, doc.getSelection().anchorOffset);
      at.collapse(true);
      return at;
    }
    // Typed or pasted text while tracking: a selection is marked deleted first (or removed when it
    // lies inside one insertion), then the text goes in as an insertion. Answers true when done.
    function insertTrackedText(text, atRange) {
      const value = String(text == null ? '' : text);
      if (d.isDocumentProtected()) return false;
      if (!value) return false;
      let range = atRange || liveRange();
      if (!range || (!range.collapsed && spansBlocks(range) && !(cellOf(range.startContainer) && cellOf(range.startContainer) === cellOf(range.endContainer)))) {
        const bm = d.captureLogicalSelection();
        if (!bm) return false;
        if (!bm.collapsed) {
          if (range && (cellOf(range.startContainer) || cellOf(range.endContainer))) deleteAcrossCells(range);
          else trackedDeleteAcrossBlocks(bm);
        }
        range = liveRange();
        if (!range) return false;
      }
      range = collapseForTrackedInsert(range);
      const at = insertTextAt(range, value, d.newId('change'), now());
      setCaret(at.node, at.offset);
      d.commitLocal(tr('historyTrackedInsertion', 'Tracked insertion'));
      changed();
      return true;
    }

    // Composed text (input methods, dead keys) arrives untracked once the composition ends: the text
    // just before the caret becomes an insertion, once.
    function afterComposition(data) {
      if (!d.isTrackingChanges() || d.isDocumentProtected()) return false;
      const text = String(data || '');
      const range = liveRange();
      if (!text || !range || !range.collapsed) return false;
      const node = range.startContainer;
      const offset = range.startOffset;
      if (node.nodeType !== 3 || offset < text.length || node.nodeValue.slice(offset - text.length, offset) !== text) return false;
      if (closestChange(node, 'ins')) return false;
      const tail = node.splitText(offset);
      const piece = node.splitText(offset - text.length);
      const ins = makeChange(doc, 'ins', 'insert', d.newId('change'), now());
      piece.parentNode.insertBefore(ins, piece);
      ins.appendChild(piece);
      setCaret(piece, piece.nodeValue.length);
      void tail;
      d.commitLocal(tr('historyTrackedInsertion', 'Tracked insertion'));
      changed();
      return true;
    }

    // Inside a note editor: the same rules, kept within that one editor; the note record then follows
    // the editor through `noteEdited`. Answers whether it took the input.
    function noteRangeIn(editor) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return null;
      const r = sel.getRangeAt(0);
      return editor.contains(r.startContainer) && editor.contains(r.endContainer) ? r : null;
    }
    function noteDelete(editor, unit, backward) {
      const sel = doc.getSelection();
      let range = noteRangeIn(editor);
      if (!range) return false;
      if (range.collapsed) {
        for (let n = 0; n < SKIP_DELETED_LIMIT; n++) {
          const before = { node: sel.anchorNode, offset: sel.anchorOffset };
          try { sel.modify('extend', backward ? 'backward' : 'forward', unit === 'word' ? 'word' : 'character'); } catch (err) { /* stays collapsed */ }
          if (sel.isCollapsed || !editor.contains(sel.focusNode)) {
            // The note's first or last character: nothing beyond it belongs to this note.
            sel.setBaseAndExtent(before.node, before.offset, before.node, before.offset);
            return false;
          }
          range = sel.getRangeAt(0);
          if (!rangeAllDeleted(range)) break;
          const r = range.cloneRange();
          r.collapse(backward);
          sel.setBaseAndExtent(r.startContainer, r.startOffset, r.startContainer, r.startOffset);
        }
        range = sel.getRangeAt(0);
        if (range.collapsed) return false;
      }
      const ins = rangeInsideInsertion(range);
      if (ins) {
        range.deleteContents();
        if (!ins.textContent) {
          const r = doc.createRange();
          r.setStartBefore(ins);
          ins.remove();
          sel.setBaseAndExtent(r.startContainer, r.startOffset, r.startContainer, r.startOffset);
        }
        return true;
      }
      const id = d.newId('change');
      const last = wrapRange(range, id, now());
      if (!last) return false;
      const mine = Array.from(editor.querySelectorAll('del[data-doc-change-id="' + esc(id) + '"]'));
      if (mine.length) {
        const next = adjacentDeletion(mine[mine.length - 1], true) || adjacentDeletion(mine[0], false);
        if (next) for (const el of mine) el.setAttribute('data-doc-change-id', next.getAttribute('data-doc-change-id'));
      }
      const r = doc.createRange();
      if (backward && mine.length) r.setStartBefore(mine[0]); else r.setStartAfter(mine.length ? mine[mine.length - 1] : last);
      sel.setBaseAndExtent(r.startContainer, r.startOffset, r.startContainer, r.startOffset);
      return true;
    }
    function noteInsert(editor, text) {
      let range = noteRangeIn(editor);
      if (!range || !text) return false;
      range = collapseForTrackedInsert(range);
      const at = insertTextAt(range, text, d.newId('change'), now());
      doc.getSelection().setBaseAndExtent(at.node, at.offset, at.node, at.offset);
      return true;
    }
    function handleNoteTrackedBeforeInput(event, editor) {
      if (!editor || !d.isTrackingChanges()) return false;
      const type = String(event.inputType || '');
      if (d.isDocumentProtected()) { event.preventDefault(); return true; }
      if (event.isComposing || type === 'insertCompositionText') return false;
      let done = false;
      if (type === 'insertText' || type === 'insertReplacementText') {
        let text = event.data;
        if (text == null && event.dataTransfer) { try { text = event.dataTransfer.getData('text/plain'); } catch (err) { text = ''; } }
        event.preventDefault();
        done = noteInsert(editor, String(text == null ? '' : text));
      } else if (type === 'insertFromDrop') {
        event.preventDefault();
        return true;
      } else if (DELETES[type]) {
        event.preventDefault();
        const range = noteRangeIn(editor);
        if (type === 'deleteByCut' && (!range || range.collapsed)) return true;
        done = noteDelete(editor, DELETES[type][0], DELETES[type][1]);
      } else {
        return false;
      }
      if (done && typeof d.noteEdited === 'function') d.noteEdited(editor);
      if (done) changed();
      return true;
    }
    // Pasted text in a note while tracking goes in as one insertion.
    function insertTrackedNoteText(editor, text) {
      if (!editor || d.isDocumentProtected() || !noteInsert(editor, String(text == null ? '' : text))) return false;
      if (typeof d.noteEdited === 'function') d.noteEdited(editor);
      changed();
      return true;
    }

    const DELETES = { deleteContentBackward: ['character', true], deleteContentForward: ['character', false],
      deleteWordBackward: ['word', true], deleteWordForward: ['word', false], deleteSoftLineBackward: ['lineboundary', true],
      deleteSoftLineForward: ['lineboundary', false], deleteHardLineBackward: ['lineboundary', true], deleteHardLineForward: ['lineboundary', false],
      deleteByCut: ['character', true], deleteContent: ['character', true] };
    // The page body's beforeinput while tracking. Answers whether it took the input.
    function handleTrackedBeforeInput(event) {
      if (!d.isTrackingChanges()) return false;
      const type = String(event.inputType || '');
      const target = event.target && event.target.closest ? event.target : null;
      if (target && target.closest('.doc-shape')) return false;
      if (d.isDocumentProtected()) { event.preventDefault(); return true; }
      if (event.isComposing || (typeof d.composing === 'function' && d.composing()) || type === 'insertCompositionText') return false;
      if (type === 'insertText' || type === 'insertReplacementText') {
        let text = event.data;
        if (text == null && event.dataTransfer) { try { text = event.dataTransfer.getData('text/plain'); } catch (err) { text = ''; } }
        event.preventDefault();
        insertTrackedText(text);
        return true;
      }
      if (type === 'insertParagraph') {
        const range = liveRange();
        if (!range || range.collapsed) return false;
        event.preventDefault();
        trackedDelete('character', true);
        if (typeof d.enter === 'function') d.enter();
        return true;
      }
      if (type === 'insertFromDrop') { event.preventDefault(); return true; }
      const del = DELETES[type];
      if (del) {
        event.preventDefault();
        const range = liveRange();
        const bm = range ? null : d.captureLogicalSelection();
        const collapsed = range ? range.collapsed : !bm || bm.collapsed;
        if (type === 'deleteByCut' && collapsed) return true;
        trackedDelete(del[0], del[1]);
        return true;
      }
      return false;
    }

    return Object.freeze({ insertTrackedText, trackedDelete, trackedDeleteAcrossBlocks, handleTrackedBeforeInput, afterComposition,
      handleNoteTrackedBeforeInput, insertTrackedNoteText });
  }

  // ---- what the pages show of the changes ------------------------------------------------------

  // The review display: every change marked ("all"), the document as it would be with every change
  // accepted ("final") or rejected ("original"). Only the view changes, never the document; the pages
  // are laid out again because hidden text takes no room. The original is only looked at: keys that
  // would edit it are refused with a message.
  const DISPLAY_MODES = ['all', 'final', 'original'];
  const DISPLAY_ATTR = 'data-review-display';
  const NAVIGATION_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown', 'Escape',
    'Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12', 'ContextMenu']);
  // With Ctrl or Cmd only these change the text or its look; every other chord reads, moves or saves.
  const EDIT_CHORDS = new Set(['v', 'x', 'b', 'i', 'u', 'Enter', 'Backspace', 'Delete', 'Tab']);

  function normalizeDisplayMode(mode) { return DISPLAY_MODES.includes(mode) ? mode : 'all'; }

  function createReviewDisplay(deps) {
    const d = deps || {};
    if (!d.root || typeof d.tr !== 'function') throw new Error('TalvoDocumentReviewController: missing dependencies');
    let mode = 'all';
    const toast = (t) => { if (typeof d.showToast === 'function') d.showToast(t); };

    function current() { return mode; }
    function setMode(next) {
      const m = normalizeDisplayMode(next);
      if (m === 'all') d.root.removeAttribute(DISPLAY_ATTR); else d.root.setAttribute(DISPLAY_ATTR, m);
      const changedMode = m !== mode;
      mode = m;
      if (changedMode && typeof d.relayout === 'function') d.relayout();
      if (typeof d.afterChange === 'function') d.afterChange(m);
      return m;
    }
    function inPages(target) {
      const el = target && (target.nodeType === 1 ? target : target.parentElement);
      return !!el && !!el.closest && !!el.closest('.page-content,.doc-note-text[data-note-edit],.page-footnotes');
    }
    function refuse(event) {
      event.preventDefault();
      event.stopPropagation();
      if (typeof event.stopImmediatePropagation === 'function') event.stopImmediatePropagation();
      toast(d.tr('originalIsReadOnly', 'The original is shown for reading. Choose All Markup or No Markup to edit.'));
      return true;
    }
    // A key pressed in the pages while the original is shown: answers true when it was refused.
    // The pages of the original take no focus, so the caret's place decides, not the key's target.
    function caretInPages() {
      const sel = d.root.ownerDocument.getSelection();
      return !!(sel && sel.rangeCount && inPages(sel.anchorNode));
    }
    function guardKey(event) {
      if (mode !== 'original' || !(inPages(event.target) || caretInPages())) return false;
      const t = event.target;
      if (t && t.closest && t.closest('input,select,textarea,.talvo-dialog,[role="dialog"]')) return false;
      const key = String(event.key || '');
      if (NAVIGATION_KEYS.has(key)) return false;
      if ((event.ctrlKey || event.metaKey) && !EDIT_CHORDS.has(key.length === 1 ? key.toLowerCase() : key)) return false;
      return refuse(event);
    }
    // Any edit that still reaches the pages (paste, drop, input methods) is refused the same way.
    function guardInput(event) {
      if (mode !== 'original' || !inPages(event.target)) return false;
      return refuse(event);
    }
    return Object.freeze({ current, setMode, guardKey, guardInput });
  }

  // ---- review controls and protection -------------------------------------------------------

  function createReviewController(deps) {
    const d = deps || {};
    if (!d.$ || !d.$$ || !d.stack || typeof d.tr !== 'function' || typeof d.getModel !== 'function') {
      throw new Error('TalvoDocumentReviewController: missing dependencies');
    }
    const { $, $$, stack, tr } = d;
    const toast = (t) => { if (typeof d.showToast === 'function') d.showToast(t); };
    const ui = () => d.ui || root.TalvoUI || null;
    const model = () => d.getModel();
    const doc = stack.ownerDocument;

    function isTrackingChanges() { const m = model(); return !!(m && m.review && m.review.trackChanges); }
    function isDocumentProtected() { const m = model(); return !!(m && m.protection && m.protection.enabled); }
    function count() { return typeof d.trackedChangeCount === 'function' ? d.trackedChangeCount() : trackedChangeCount(stack); }

    const CHANGE_BUTTONS = ['#acceptChangeButton', '#rejectChangeButton', '#previousChangeButton', '#nextChangeButton', '#acceptAllChangesButton', '#rejectAllChangesButton'];
    const EDIT_PANELS = ['home', 'insert', 'layout', 'references', 'table', 'image', 'object', 'chart', 'draw'];

    function pressed(el, on) {
      if (!el) return;
      el.classList.toggle('review-active', !!on);
      el.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
    function syncReviewUi() {
      const tracking = isTrackingChanges();
      const prot = isDocumentProtected();
      const n = count();
      const track = $('#trackChangesButton');
      pressed(track, tracking);
      if (track) {
        // Marked as translated, so the ribbon's caption pass leaves this title alone.
        track.setAttribute('data-i18n-title', 'trackChanges');
        track.title = tr('trackChangesTitle', 'Track changes') + ' · ' + n + ' ' + tr('changesWord', 'changes');
      }
      pressed($('#protectButton'), prot);
      const group = track ? track.closest('.ribbon-group') : null;
      if (group) group.setAttribute('data-review-changes', String(n));
      if (typeof d.refreshCommands === 'function') d.refreshCommands();
      return { tracking, protected: prot, count: n };
    }
    function toggleTrackChanges() {
      if (isDocumentProtected()) { toast(tr('documentProtected', 'The document is protected from editing.')); return false; }
      const m = model();
      m.review = Object.assign({ trackChanges: false }, m.review || {});
      m.review.trackChanges = !m.review.trackChanges;
      const on = m.review.trackChanges;
      if (typeof d.pushHistory === 'function') d.pushHistory(on ? tr('historyTrackChangesOn', 'Track changes enabled') : tr('historyTrackChangesOff', 'Track changes disabled'));
      if (typeof d.markDirty === 'function') d.markDirty(true);
      syncReviewUi();
      toast(on ? tr('trackChangesEnabled', 'Track changes enabled.') : tr('trackChangesDisabled', 'Track changes disabled.'));
      return true;
    }

    function editors() {
      const list = typeof d.contents === 'function' ? d.contents() : Array.from(stack.querySelectorAll('.page-content'));
      return list.concat(Array.from(stack.ownerDocument.querySelectorAll('.note-editor,[data-note-editor]')));
    }
    // While protected: the pages and note editors take no input, the editing panels are disabled
    // (undo and redo stay), and so are the review commands; comments only when allowed.
    function applyProtectionState() {
      const m = model();
      m.protection = Object.assign({ enabled: false, allowComments: true, passwordHash: '' }, m.protection || {});
      const on = !!m.protection.enabled;
      for (const el of editors()) {
        el.setAttribute('contenteditable', on ? 'false' : 'true');
        if (on) el.setAttribute('aria-readonly', 'true'); else el.removeAttribute('aria-readonly');
      }
      for (const key of EDIT_PANELS) {
        for (const el of $$('.ribbon-panel[data-panel="' + key + '"] :is(button,input,select,textarea), .ribbon-panel[data-contextual="' + key + '"] :is(button,input,select,textarea)')) {
          if (el.hasAttribute('data-history-action')) continue;
          if (on) {
            if (!el.disabled) { el.disabled = true; el.setAttribute('data-protection-disabled', '1'); }
          } else if (el.getAttribute('data-protection-disabled') === '1') {
            el.disabled = false;
            el.removeAttribute('data-protection-disabled');
          }
        }
      }
      doc.body.classList.toggle('document-protected', on);
      syncReviewUi();
      return on;
    }

    let dialog = null;
    function openProtectionDialog() {
      const m = model();
      const p = Object.assign({ enabled: false, allowComments: true, passwordHash: '' }, m.protection || {});
      $('#protectEditingCheckbox').checked = !!p.enabled;
      $('#protectAllowCommentsCheckbox').checked = p.allowComments !== false;
      for (const id of ['#protectCurrentPassword', '#protectPassword', '#protectPasswordConfirm']) $(id).value = '';
      const row = $('#protectCurrentPasswordRow');
      if (row) row.classList.toggle('hidden', !p.passwordHash);
      dialog = $('#protectionDialog');
      if (typeof d.showDialog === 'function') d.showDialog('protectionDialog', '#protectEditingCheckbox');
      else dialog.classList.remove('hidden');
      return true;
    }
    function closeProtectionDialog() {
      if (typeof d.closeDialog === 'function') d.closeDialog('protectionDialog');
      else $('#protectionDialog').classList.add('hidden');
    }
    // Checks the passwords, then replaces the protection record. Resolves true when it was applied.
    async function applyProtectionDialog() {
      const m = model();
      const current = Object.assign({ enabled: false, allowComments: true, passwordHash: '' }, m.protection || {});
      const enable = !!$('#protectEditingCheckbox').checked;
      const allowComments = !!$('#protectAllowCommentsCheckbox').checked;
      const currentPassword = $('#protectCurrentPassword').value;
      const password = $('#protectPassword').value;
      const confirm = $('#protectPasswordConfirm').value;
      const kit = ui();
      try {
        if (current.enabled && current.passwordHash) {
          const ok = kit && typeof kit.verifyProtectionPassword === 'function' ? await kit.verifyProtectionPassword(currentPassword, current.passwordHash) : false;
          if (!ok) { toast(tr('incorrectPassword', 'Incorrect password.')); return false; }
        }
        if (password !== confirm) { toast(tr('passwordsDoNotMatch', 'Passwords do not match.')); return false; }
        if (enable && !password && !current.passwordHash) { toast(tr('passwordRequired', 'A password is required to enable protection.')); return false; }
        let hash = '';
        if (enable && password) hash = await kit.protectionPasswordHash(password);
        else if (enable) hash = current.passwordHash;
        m.protection = { enabled: enable, allowComments, passwordHash: hash };
      } catch (err) {
        toast(String(err && err.message ? err.message : err));
        return false;
      }
      closeProtectionDialog();
      applyProtectionState();
      if (typeof d.pushHistory === 'function') d.pushHistory(tr('historyProtectionChanged', 'Document protection changed'));
      if (typeof d.markDirty === 'function') d.markDirty(true);
      toast(enable ? tr('protectionEnabled', 'Editing protection enabled.') : tr('protectionDisabled', 'Editing protection disabled.'));
      return true;
    }

    return Object.freeze({
      isTrackingChanges, isDocumentProtected, toggleTrackChanges, applyProtectionState, syncReviewUi,
      openProtectionDialog, closeProtectionDialog, applyProtectionDialog, CHANGE_BUTTONS
    });
  }

  root.TalvoDocumentReviewController = Object.freeze({
    VERSION, AUTHOR, CHANGE_SELECTOR, TEXT_HOLDER, REJECT_ALL_SPLIT_LIMIT, SKIP_DELETED_LIMIT,
    changeAttributes, makeChange, changeIdOf, changeKindOf, reviewChangeElements, trackedChangeCount,
    reviewBlocks, wrapOffsets, wrapRange, replaceTracked, insertTextAt, rangeInsideInsertion, rangeAllDeleted, closestChange,
    textLength, createTrackedEditing, createReviewController, reviewNoteHtml, DISPLAY_MODES, normalizeDisplayMode, createReviewDisplay
  });
})(typeof window !== 'undefined' ? window : globalThis);
