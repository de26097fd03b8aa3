/* Comments anchored to text: the anchor spans in the body, the comment records of the model and the
   comments pane with its cards (go to, reply, resolve or reopen, delete). A comment never changes the
   text it is anchored to, and its text is shown as text, never as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const ANCHOR_CLASS = 'doc-comment-anchor';
  const ACTIVE_CLASS = 'active-comment';
  const HOLDERS = 'p,h1,h2,h3,h4,h5,h6,li,td,th,blockquote';
  // Longest comment or reply kept; longer text is cut, never refused after typing.
  const MAX_COMMENT_CHARS = 10000;

  const esc = (s) => String(s).replace(/["\\]/g, '\\$&');
  const clean = (t) => String(t == null ? '' : t).trim().slice(0, MAX_COMMENT_CHARS);

  function createCommentsController(deps) {
    const d = deps || {};
    if (!d.$ || !d.$$ || !d.stack || typeof d.tr !== 'function' || typeof d.getModel !== 'function') {
      throw new Error('TalvoDocumentCommentsController: missing dependencies');
    }
    const { $, $$, stack, tr } = d;
    const doc = stack.ownerDocument;
    const toast = (t) => { if (typeof d.showToast === 'function') d.showToast(t); };
    const call = (name, ...args) => (typeof d[name] === 'function' ? d[name](...args) : undefined);
    const model = () => d.getModel();
    function records() {
      const m = model();
      if (!Array.isArray(m.comments)) m.comments = [];
      return m.comments;
    }
    function commentById(id) { return records().find((c) => c && c.id === id) || null; }
    function anchorsOf(id) { return Array.from(stack.querySelectorAll('.' + ANCHOR_CLASS + '[data-comment-id="' + esc(id) + '"]')); }
    function commit(label) {
      const m = model();
      m.html = call('serializeHtml');
      m.updatedAt = new Date().toISOString();
      call('pushHistory', label, m.html);
      call('markDirty', true);
    }

    // Anchors whose record is gone are unwrapped; the others follow their record. Answers whether any
    // anchor changed.
    function syncCommentAnchors(scope) {
      const rootEl = scope || stack;
      let changed = false;
      for (const a of Array.from(rootEl.querySelectorAll('.' + ANCHOR_CLASS))) {
        const rec = commentById(a.getAttribute('data-comment-id'));
        if (!rec) { unwrap(a); changed = true; continue; }
        const resolved = rec.resolved ? '1' : '0';
        const title = rec.text || tr('comment', 'Comment');
        if (a.getAttribute('data-comment-resolved') === resolved && a.title === title) continue;
        a.setAttribute('data-comment-resolved', resolved);
        a.title = title;
        changed = true;
      }
      return changed;
    }
    // Pages far from the view hold their text as stored markup: a comment resolved or reopened changes
    // its anchors there too, or the saved body keeps them as they were.
    function syncHeldAnchors() { call('editHeldPages', ANCHOR_CLASS, (holder) => syncCommentAnchors(holder)); }
    // A comment whose anchor is on a held page: that page is filled, so its words can be shown.
    function anchorsShown(id) {
      const live = anchorsOf(id);
      if (live.length) return live;
      const sel = '.' + ANCHOR_CLASS + '[data-comment-id="' + esc(id) + '"]';
      if (!call('fillHeldPage', ANCHOR_CLASS, (holder) => !!holder.querySelector(sel))) return live;
      return anchorsOf(id);
    }
    function unwrap(el) {
      const parent = el.parentNode;
      if (!parent) return;
      while (el.firstChild) parent.insertBefore(el.firstChild, el);
      parent.removeChild(el);
    }

    // The selection a comment may anchor to: non-empty, inside one text block of a page body.
    function commentSelectionRange() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || sel.isCollapsed) return null;
      const r = sel.getRangeAt(0);
      const el = (n) => (n.nodeType === 1 ? n : n.parentElement);
      const a = el(r.startContainer) && el(r.startContainer).closest(HOLDERS);
      const b = el(r.endContainer) && el(r.endContainer).closest(HOLDERS);
      if (!a || a !== b || !a.closest('.page-content') || !stack.contains(a)) return null;
      if (!String(r.toString()).replace(/\u200b/g, '').trim()) return null;
      return r;
    }

    function wrapRange(range, id, text) {
      const span = doc.createElement('span');
      span.className = ANCHOR_CLASS;
      span.setAttribute('data-comment-id', id);
      span.setAttribute('data-comment-resolved', '0');
      span.title = text || tr('comment', 'Comment');
      try {
        range.surroundContents(span);
      } catch (err) {
        // The range cuts through elements: its contents move into the anchor.
        span.appendChild(range.extractContents());
        range.insertNode(span);
      }
      return span;
    }

    function addComment() {
      if (call('isDocumentProtected') === true && call('commentsAllowed') === false) {
        toast(tr('documentProtected', 'The document is protected from editing.'));
        return false;
      }
      if (!commentSelectionRange()) { toast(tr('commentSelectionNeeded', 'Select text within one paragraph to add a comment.')); return false; }
      const bookmark = call('captureLogicalSelection') || call('getLastLogicalSelection');
      const ask = d.openQuickForm;
      const apply = (values) => {
        const text = clean(values && values.text);
        if (!text) return;
        if (bookmark) call('restoreLogicalSelection', bookmark);
        const range = commentSelectionRange();
        if (!range) { toast(tr('commentSelectionNeeded', 'Select text within one paragraph to add a comment.')); return; }
        const id = typeof d.newObjectId === 'function' ? d.newObjectId('comment') : 'comment-' + Date.now().toString(36);
        const span = wrapRange(range, id, text);
        records().push({ id, text, createdAt: new Date().toISOString(), resolved: false, replies: [] });
        const sel = doc.getSelection();
        const after = doc.createRange();
        after.setStartAfter(span);
        after.collapse(true);
        sel.removeAllRanges();
        sel.addRange(after);
        call('rememberSelection');
        commit(tr('historyCommentAdded', 'Comment added'));
        openCommentsPane();
        focusComment(id, { scroll: false });
      };
      if (typeof ask !== 'function') return false;
      ask({ title: tr('newCommentTitle', 'New comment'), confirmLabel: tr('add', 'Add'),
        fields: [{ name: 'text', label: tr('comment', 'Comment'), type: 'textarea', required: true }] }, apply);
      return true;
    }

    function paneOpen() { const p = $('#commentsPane'); return !!p && !p.classList.contains('hidden-pane'); }
    function openCommentsPane() {
      const pane = $('#commentsPane');
      if (!pane) return false;
      call('dismissDockedDialog');
      pane.classList.remove('hidden-pane');
      const body = pane.closest('.doc-body') || doc.querySelector('.doc-body');
      if (body) { body.classList.add('comments-open'); body.classList.remove('properties-open'); }
      const b = $('#showCommentsButton');
      if (b) { b.classList.add('review-active'); b.setAttribute('aria-pressed', 'true'); }
      renderCommentsPane();
      call('refreshRulersAfterLayout');
      return true;
    }
    function closeCommentsPane() {
      const pane = $('#commentsPane');
      if (!pane) return false;
      pane.classList.add('hidden-pane');
      const body = pane.closest('.doc-body') || doc.querySelector('.doc-body');
      if (body) body.classList.remove('comments-open');
      const b = $('#showCommentsButton');
      if (b) { b.classList.remove('review-active'); b.setAttribute('aria-pressed', 'false'); }
      for (const a of $$('.' + ACTIVE_CLASS)) a.classList.remove(ACTIVE_CLASS);
      call('refreshRulersAfterLayout');
      return true;
    }
    function toggleCommentsPane() { return paneOpen() ? closeCommentsPane() : openCommentsPane(); }

    function focusComment(id, options) {
      const o = options || {};
      for (const a of $$('.' + ACTIVE_CLASS)) a.classList.remove(ACTIVE_CLASS);
      const anchors = o.scroll !== false ? anchorsShown(id) : anchorsOf(id);
      for (const a of anchors) a.classList.add(ACTIVE_CLASS);
      const card = $('#commentsList') && $('#commentsList').querySelector('[data-comment-card="' + esc(id) + '"]');
      if (card) card.classList.add(ACTIVE_CLASS);
      if (o.scroll !== false && anchors[0] && d.scroll) {
        const r = anchors[0].getBoundingClientRect();
        const s = d.scroll.getBoundingClientRect();
        d.scroll.scrollTop += (r.top + r.height / 2) - (s.top + s.height / 2);
      }
      return !!anchors.length || !!card;
    }

    function resolveComment(id) {
      const rec = commentById(id);
      if (!rec) return false;
      rec.resolved = !rec.resolved;
      syncCommentAnchors();
      syncHeldAnchors();
      commit(rec.resolved ? tr('historyCommentResolved', 'Comment resolved') : tr('historyCommentReopened', 'Comment reopened'));
      renderCommentsPane();
      focusComment(id, { scroll: false });
      return true;
    }

    function replyToComment(id) {
      const rec = commentById(id);
      if (!rec || typeof d.openQuickForm !== 'function') return false;
      d.openQuickForm({ title: tr('replyTitle', 'Reply'), confirmLabel: tr('add', 'Add'),
        fields: [{ name: 'text', label: tr('reply', 'Reply'), type: 'textarea', required: true }] }, (values) => {
        const text = clean(values && values.text);
        if (!text) return;
        if (!Array.isArray(rec.replies)) rec.replies = [];
        rec.replies.push({ text, createdAt: new Date().toISOString() });
        commit(tr('historyCommentReplied', 'Reply added'));
        renderCommentsPane();
        focusComment(id, { scroll: false });
      });
      return true;
    }

    function deleteComment(id) {
      const list = records();
      const i = list.findIndex((c) => c && c.id === id);
      if (i < 0) return false;
      const bookmark = call('captureLogicalSelection');
      const top = d.scroll ? d.scroll.scrollTop : 0;
      for (const a of anchorsOf(id)) unwrap(a);
      list.splice(i, 1);
      // Unwrapping leaves split text nodes: the blocks are laid out again from their canonical form.
      if (typeof d.canonicalBlocks === 'function' && typeof d.distributeBlocks === 'function') d.distributeBlocks(d.canonicalBlocks());
      if (!(bookmark && call('restoreLogicalSelection', bookmark)) && d.scroll) d.scroll.scrollTop = top;
      commit(tr('historyCommentDeleted', 'Comment deleted'));
      renderCommentsPane();
      return true;
    }

    function button(action, id, key, fallback) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'comment-action';
      b.setAttribute('data-comment-action', action);
      b.setAttribute('data-comment-id', id);
      b.textContent = tr(key, fallback);
      return b;
    }
    function renderCommentsPane() {
      const list = $('#commentsList');
      if (!list) return;
      list.replaceChildren();
      const recs = records();
      if (!recs.length) {
        const card = doc.createElement('div');
        card.className = 'comment-card comment-empty';
        card.textContent = tr('noComments', 'No comments.');
        list.appendChild(card);
        return;
      }
      const editable = !(call('isDocumentProtected') === true && call('commentsAllowed') === false);
      recs.forEach((rec, i) => {
        const card = doc.createElement('article');
        card.className = 'comment-card' + (rec.resolved ? ' resolved' : '');
        card.setAttribute('data-comment-card', rec.id);
        const head = doc.createElement('header');
        const title = doc.createElement('strong');
        title.textContent = tr('comment', 'Comment') + ' ' + (i + 1);
        head.appendChild(title);
        if (rec.resolved) {
          const tag = doc.createElement('span');
          tag.className = 'comment-resolved';
          tag.textContent = tr('resolved', 'Resolved');
          head.appendChild(tag);
        }
        const text = doc.createElement('p');
        text.className = 'comment-text';
        text.textContent = rec.text;
        card.append(head, text);
        for (const r of Array.isArray(rec.replies) ? rec.replies : []) {
          const p = doc.createElement('p');
          p.className = 'comment-reply';
          p.textContent = String(r && r.text || '');
          card.appendChild(p);
        }
        const actions = doc.createElement('div');
        actions.className = 'comment-actions';
        actions.append(button('goto', rec.id, 'goTo', 'Go To'), button('reply', rec.id, 'reply', 'Reply'),
          button('resolve', rec.id, rec.resolved ? 'reopen' : 'resolve', rec.resolved ? 'Reopen' : 'Resolve'),
          button('delete', rec.id, 'delete', 'Delete'));
        if (!editable) for (const b of actions.querySelectorAll('[data-comment-action]:not([data-comment-action="goto"])')) b.disabled = true;
        card.appendChild(actions);
        list.appendChild(card);
      });
    }

    function runAction(action, id) {
      if (action === 'goto') { focusComment(id); return true; }
      if (call('isDocumentProtected') === true && call('commentsAllowed') === false) {
        toast(tr('documentProtected', 'The document is protected from editing.'));
        return false;
      }
      if (action === 'reply') return replyToComment(id);
      if (action === 'resolve') return resolveComment(id);
      if (action === 'delete') return deleteComment(id);
      return false;
    }
    // The cards' buttons, and a click on an anchor in the page, which opens and focuses its comment.
    function bindCommentPaneActions() {
      stack.addEventListener('click', (e) => {
        const a = e.target && e.target.closest ? e.target.closest('.' + ANCHOR_CLASS) : null;
        if (!a) return;
        openCommentsPane();
        focusComment(a.getAttribute('data-comment-id'), { scroll: false });
      });
    }

    // Text typed at the very end of an anchor belongs after it (a comment never grows by typing):
    // the collapsed range just after the anchor, or null when the caret is elsewhere.
    function pointAfterAnchorEnd() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed) return null;
      const node = sel.anchorNode;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      let anchor = el && el.closest ? el.closest('.' + ANCHOR_CLASS) : null;
      if (!anchor && node) {
        // Right after an anchor: the web view would still type into it.
        const before = node.nodeType === 1 ? node.childNodes[sel.anchorOffset - 1] : (sel.anchorOffset === 0 ? node.previousSibling : null);
        if (before && before.nodeType === 1 && before.classList.contains(ANCHOR_CLASS)) anchor = before;
      }
      if (!anchor || !stack.contains(anchor)) return null;
      if (anchor.contains(node)) {
        const r = doc.createRange();
        r.setStart(node, sel.anchorOffset);
        r.setEnd(anchor, anchor.childNodes.length);
        if (r.toString().length) return null;
      }
      const after = doc.createRange();
      after.setStartAfter(anchor);
      after.collapse(true);
      return after;
    }

    return Object.freeze({
      pointAfterAnchorEnd, commentById, syncCommentAnchors, commentSelectionRange, addComment, openCommentsPane, closeCommentsPane,
      toggleCommentsPane, focusComment, resolveComment, replyToComment, deleteComment, renderCommentsPane,
      bindCommentPaneActions, runAction, paneOpen
    });
  }

  root.TalvoDocumentCommentsController = Object.freeze({ VERSION, ANCHOR_CLASS, MAX_COMMENT_CHARS, createCommentsController });
})(typeof window !== 'undefined' ? window : globalThis);
