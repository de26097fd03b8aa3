/* Enter in a list item of a page: splits the item, or ends the list (top level) or moves one level out
   (nested) on an empty item. Listens on the document in the capture phase so it sees Enter before the page
   handlers. It never edits a read-only page or a composition, and never drops the text after the caret. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const PAYLOAD = 'img,table,.doc-shape,.doc-formula,.doc-object,input,select,textarea,svg,canvas';
  const KEEP_VISIBLE_PX = 10;

  function isEl(n) { return !!n && n.nodeType === 1; }

  function newBlockId() {
    const P = root.TalvoDocumentPagination;
    if (P && typeof P.newId === 'function') return P.newId('block');
    return 'block-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 8);
  }

  function hasContent(el) {
    if (String(el.textContent || '').replace(/[\u200b\s]/g, '')) return true;
    return !!el.querySelector(PAYLOAD);
  }

  function ensureBlank(el) {
    if (!hasContent(el)) el.innerHTML = '<br>';
    return el;
  }

  function listItems(list) {
    return Array.from(list.children).filter((c) => c.tagName === 'LI');
  }

  function scroller(node) {
    const doc = node.ownerDocument;
    return doc.getElementById('documentScroll') || node.closest('.document-scroll') || doc.scrollingElement;
  }

  function placeCaret(content, node) {
    const doc = node.ownerDocument;
    if (content && typeof content.focus === 'function') content.focus({ preventScroll: true });
    const range = doc.createRange();
    range.setStart(node, 0);
    range.collapse(true);
    const sel = doc.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  // Splits, ends or outdents; returns the node that takes the caret.
  function applyEnter(item, range) {
    const doc = item.ownerDocument;
    const list = item.parentElement;
    if (hasContent(item)) {
      const tail = doc.createRange();
      tail.setStart(range.startContainer, range.startOffset);
      tail.setEnd(item, item.childNodes.length);
      const moved = tail.extractContents();
      const copy = item.cloneNode(false);
      copy.removeAttribute('value');
      copy.appendChild(moved);
      item.after(copy);
      ensureBlank(item);
      ensureBlank(copy);
      return copy;
    }
    const parentItem = list.parentElement ? list.parentElement.closest('li') : null;
    const content = list.parentElement;
    if (parentItem && !(content && content.matches('.page-content'))) {
      item.remove();
      if (!listItems(list).length) list.remove();
      const fresh = doc.createElement('li');
      fresh.innerHTML = '<br>';
      parentItem.after(fresh);
      return fresh;
    }
    const following = [];
    for (let n = item.nextElementSibling; n; n = n.nextElementSibling) if (n.tagName === 'LI') following.push(n);
    let tailList = null;
    if (following.length) {
      tailList = list.cloneNode(false);
      tailList.setAttribute('data-doc-block-id', newBlockId());
      tailList.removeAttribute('id');
      for (const li of following) tailList.appendChild(li);
    }
    item.remove();
    const p = doc.createElement('p');
    p.setAttribute('data-doc-block-id', newBlockId());
    p.innerHTML = '<br>';
    if (listItems(list).length) list.after(p);
    else list.replaceWith(p);
    if (tailList) p.after(tailList);
    return p;
  }

  function onKeydown(event) {
    if (!event || event.key !== 'Enter' || event.defaultPrevented || event.isComposing) return;
    if (event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    const doc = (target && target.ownerDocument) || root.document;
    const sel = doc.getSelection();
    if (!sel || !sel.rangeCount || !sel.isCollapsed) return;
    const range = sel.getRangeAt(0);
    const start = isEl(range.startContainer) ? range.startContainer : range.startContainer.parentElement;
    const item = start ? start.closest('li') : null;
    const list = item ? item.parentElement : null;
    if (!list || !/^(OL|UL)$/.test(list.tagName)) return;
    const content = list.closest('.page-content');
    if (!content || content.getAttribute('aria-readonly') === 'true') return;
    event.preventDefault();
    event.stopPropagation();
    const scroll = scroller(content);
    const top = scroll ? scroll.scrollTop : 0;
    const left = scroll ? scroll.scrollLeft : 0;
    const node = applyEnter(item, range);
    placeCaret(content, node);
    if (scroll) { scroll.scrollTop = top; scroll.scrollLeft = left; }
    const win = doc.defaultView || root;
    (win.requestAnimationFrame || ((fn) => setTimeout(fn, 16)))(() => {
      if (!scroll || !node.isConnected || typeof node.getBoundingClientRect !== 'function') return;
      const box = node.getBoundingClientRect();
      const view = scroll.getBoundingClientRect();
      if (box.bottom > view.bottom - KEEP_VISIBLE_PX) scroll.scrollTop += box.bottom - view.bottom + KEEP_VISIBLE_PX;
      else if (box.top < view.top + KEEP_VISIBLE_PX) scroll.scrollTop -= view.top + KEEP_VISIBLE_PX - box.top;
    });
    let input;
    try { input = new win.InputEvent('input', { bubbles: true, inputType: 'insertParagraph' }); } catch (err) { input = new win.Event('input', { bubbles: true }); }
    content.dispatchEvent(input);
  }

  const api = Object.freeze({ VERSION, onKeydown, applyEnter });
  root.TalvoDocumentListEditController = api;
  if (root.document && typeof root.document.addEventListener === 'function') root.document.addEventListener('keydown', onKeydown, true);
})(typeof window !== 'undefined' ? window : globalThis);
