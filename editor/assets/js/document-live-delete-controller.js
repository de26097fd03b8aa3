/* Live deletion of a selection on the pages, inside one logical block or across plain paragraphs over
   several pages, without a full relayout. Every check runs before the first change: a refused attempt
   leaves the pages as they were (hydrated pages go back to their virtual state) so the caller can fall
   back to the canonical rebuild. It never deletes text outside the selection. */
(function (root) {
  'use strict';

  const VERSION = '1.4.0';
  const MISSING = 'TalvoDocumentLiveDeleteController: missing dependencies';
  const SIMPLE = /^(P|H[1-6]|BLOCKQUOTE)$/;
  const LIVE_DELETE_DELAY = 220;
  const PAYLOAD = 'img,table,.doc-shape,.doc-formula,.doc-object,input,select,textarea,svg,canvas';
  const CARRIED_PROPS = ['font-weight', 'font-style', 'text-decoration-line', 'font-family', 'font-size', 'color', 'letter-spacing'];
  const UNSAFE_IN_SPAN = 'table,img,svg,canvas,math,video,audio,iframe,.page-break,.section-break,.doc-shape,.doc-image,'
    + '.doc-formula,.doc-chart,[data-doc-object-id],[data-track-change],[data-doc-change-id],[data-doc-change-paragraph],'
    + 'ins,del,[contenteditable="false"]';

  function isEl(n) { return !!n && n.nodeType === 1; }

  function simpleTextBlock(block) {
    return isEl(block) && SIMPLE.test(block.tagName);
  }

  function textLength(block) {
    if (!block) return 0;
    const kernel = root.TalvoDtpTextFlow;
    if (kernel && typeof kernel.textLengthFromNode === 'function') return kernel.textLengthFromNode(block);
    return String(block.textContent || '').length;
  }

  function blockHasEditablePayload(block) {
    if (!isEl(block)) return false;
    if (String(block.textContent || '').replace(/\u200b/g, '')) return true;
    return !!block.querySelector(PAYLOAD);
  }

  function ensureBlankBlock(block) {
    if (isEl(block) && !blockHasEditablePayload(block)) block.innerHTML = '<br>';
    return block;
  }

  // Joins what is left of a selection's first and last block. An empty start never imposes its
  // typography: the right part then survives under the left part's id.
  function mergeSelectionRemainders(left, right, helpers) {
    const h = helpers || {};
    const normalize = typeof h.normalizeTrackedChangeMarkup === 'function' ? h.normalizeTrackedChangeMarkup : (el) => el;
    if (!isEl(left)) return right;
    if (!isEl(right)) return ensureBlankBlock(left);
    const leftFull = blockHasEditablePayload(left);
    const rightFull = blockHasEditablePayload(right);
    if (!leftFull && rightFull) {
      const id = left.getAttribute('data-doc-block-id');
      if (id) right.setAttribute('data-doc-block-id', id);
      return normalize(ensureBlankBlock(right)) || right;
    }
    if (!leftFull) left.innerHTML = '';
    if (rightFull) {
      const doc = left.ownerDocument;
      const differing = CARRIED_PROPS.filter((p) => right.style.getPropertyValue(p) !== left.style.getPropertyValue(p) && right.style.getPropertyValue(p));
      let target = left;
      if (differing.length) {
        target = doc.createElement('span');
        for (const p of differing) target.style.setProperty(p, right.style.getPropertyValue(p));
        left.appendChild(target);
      }
      while (right.firstChild) target.appendChild(right.firstChild);
    }
    ensureBlankBlock(left);
    return normalize(left) || left;
  }

  function create(deps) {
    const d = deps || {};
    for (const k of ['stack', 'queryAll', 'mergeFlowFragmentGroup', 'paragraphPart', 'mergeSelectionRemainders']) {
      if (!d[k]) throw new Error(MISSING);
    }
    const stackEl = () => (typeof d.stack === 'function' ? d.stack() : d.stack);
    const runtime = () => (typeof d.runtime === 'function' ? d.runtime() : d.runtime) || null;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const call = (name, ...args) => (typeof d[name] === 'function' ? d[name](...args) : undefined);
    const clear = typeof d.clearFlowMarkers === 'function' ? d.clearFlowMarkers : (el) => el;
    const lengthOf = typeof d.logicalBlockTextLength === 'function' ? d.logicalBlockTextLength : textLength;
    const isSimple = typeof d.simpleSelectionTextBlock === 'function' ? d.simpleSelectionTextBlock : simpleTextBlock;

    function fragmentsOf(id) {
      return d.queryAll(stackEl(), '.page-content [data-doc-block-id]')
        .filter((el) => el.getAttribute('data-doc-block-id') === id && !(el.parentElement && el.parentElement.closest('[data-doc-block-id]')));
    }

    // Hydrates the pages of these blocks; returns an undo that puts back what it hydrated.
    function hydrateFor(ids) {
      const rt = runtime();
      const done = [];
      if (rt && typeof rt.blockFragments === 'function' && typeof rt.ensurePageHydrated === 'function') {
        for (const id of ids) {
          for (const r of rt.blockFragments(id) || []) {
            if (r && r.virtualized && r.page && !done.includes(r.page)) { rt.ensurePageHydrated(r.page); done.push(r.page); }
          }
        }
      }
      return () => { if (rt && typeof rt.dehydrate === 'function') done.forEach((p) => { try { rt.dehydrate(p); } catch (e) { /* stays live */ } }); };
    }

    function stillVirtual(ids) {
      const rt = runtime();
      if (!rt) return false;
      if (typeof rt.hasVirtualizedBlockDependencies !== 'function') return true;
      return !!rt.hasVirtualizedBlockDependencies(ids);
    }

    function contentOf(el) { return el.closest('.page-content'); }

    // A stored page between the ends holds text the live span cannot see: deleting around it would keep it.
    function virtualBetween(first, last) {
      const rt = runtime();
      if (!rt || typeof rt.isVirtualized !== 'function') return false;
      const end = last.closest('.doc-page');
      for (let page = first.closest('.doc-page'); page && page !== end; page = page.nextElementSibling) {
        if (rt.isVirtualized(page)) return true;
      }
      return false;
    }

    function finish(contents, survivor, start, viewport) {
      const unique = Array.from(new Set(contents.filter(Boolean)));
      unique.forEach((c) => call('markIncrementalDirtyContent', c));
      const id = survivor.getAttribute('data-doc-block-id');
      const point = { blockId: id, offset: start };
      call('restoreLogicalSelection', { anchor: point, focus: point, collapsed: true }, viewport);
      const content = contentOf(survivor);
      if (content && call('overflows', content)) call('scheduleLiveOverflowBalance', content);
      else if (content) call('scheduleLiveUnderflowBalance', content, { anchor: point, focus: point, collapsed: true });
      const typing = Number(call('editorReflowDelay')) || 0;
      call('onEditorChange', tr('historyTextDeleted', 'Text deleted'), { preserveLiveLayout: true, delay: Math.max(LIVE_DELETE_DELAY, typing) });
      return true;
    }

    function joined(first, last, start, end, id) {
      const left = d.paragraphPart(first, 0, start, id);
      const right = d.paragraphPart(last, end, lengthOf(last), id);
      return d.mergeSelectionRemainders(left, right);
    }

    function deleteWithinBlock(bookmark, viewport) {
      if (!bookmark || !bookmark.anchor || !bookmark.focus || bookmark.anchor.blockId !== bookmark.focus.blockId) return false;
      const id = bookmark.anchor.blockId;
      const undo = hydrateFor([id]);
      const frags = fragmentsOf(id);
      if (!frags.length || stillVirtual([id]) || !frags.every(isSimple)) { undo(); return false; }
      const merged = clear(d.mergeFlowFragmentGroup(frags.map((f) => f.cloneNode(true))));
      if (!merged) { undo(); return false; }
      const length = lengthOf(merged);
      const a = Math.max(0, Math.min(length, Number(bookmark.anchor.offset) || 0));
      const b = Math.max(0, Math.min(length, Number(bookmark.focus.offset) || 0));
      const start = Math.min(a, b);
      const end = Math.max(a, b);
      if (start === end) { undo(); return false; }
      const survivor = joined(merged, merged, start, end, id);
      if (!survivor) { undo(); return false; }
      const contents = frags.map(contentOf);
      frags[0].replaceWith(survivor);
      frags.slice(1).forEach((f) => f.remove());
      return finish(contents, survivor, start, viewport);
    }

    function deleteAcrossBlocks(bookmark, viewport) {
      if (!bookmark || !bookmark.anchor || !bookmark.focus || bookmark.anchor.blockId === bookmark.focus.blockId) return false;
      const ids = [bookmark.anchor.blockId, bookmark.focus.blockId];
      const undo = hydrateFor(ids);
      const reject = () => { undo(); return false; };
      const flow = d.queryAll(stackEl(), '.page-content > *');
      const firstAt = (id) => flow.findIndex((el) => el.getAttribute('data-doc-block-id') === id);
      const lastAt = (id) => { for (let i = flow.length - 1; i >= 0; i -= 1) if (flow[i].getAttribute('data-doc-block-id') === id) return i; return -1; };
      const ia = firstAt(ids[0]);
      const ib = firstAt(ids[1]);
      if (ia < 0 || ib < 0) return reject();
      const [startPoint, endPoint] = ia <= ib ? [bookmark.anchor, bookmark.focus] : [bookmark.focus, bookmark.anchor];
      const from = Math.min(ia, ib);
      const to = lastAt(endPoint.blockId);
      if (to < from) return reject();
      const span = flow.slice(from, to + 1);
      const spanIds = [];
      for (const el of span) {
        const id = el.getAttribute('data-doc-block-id');
        if (!id || !isSimple(el) || el.matches(UNSAFE_IN_SPAN) || el.querySelector(UNSAFE_IN_SPAN)) return reject();
        if (el.hidden || el.style.display === 'none') return reject();
        if (spanIds.length && spanIds[spanIds.length - 1] !== id) {
          if (spanIds.includes(id)) return reject();
        }
        if (spanIds[spanIds.length - 1] !== id) spanIds.push(id);
      }
      if (spanIds.length < 2) return reject();
      const contents = Array.from(new Set(span.map(contentOf)));
      if (contents.some((c) => c && c.querySelector('.page-break,.section-break,table,img,.doc-shape,.doc-chart,[data-doc-object-id]'))) return reject();
      if (stillVirtual(spanIds) || virtualBetween(span[0], span[span.length - 1])) return reject();
      const anchored = d.queryAll(stackEl(), '[data-anchor-block-id]').some((el) => spanIds.includes(el.getAttribute('data-anchor-block-id')));
      if (anchored) return reject();
      // Every fragment of these blocks must lie inside the span.
      for (const id of spanIds) if (fragmentsOf(id).some((f) => !span.includes(f))) return reject();
      const group = (id) => clear(d.mergeFlowFragmentGroup(span.filter((el) => el.getAttribute('data-doc-block-id') === id).map((el) => el.cloneNode(true))));
      const first = group(startPoint.blockId);
      const last = group(endPoint.blockId);
      if (!first || !last) return reject();
      const start = Math.max(0, Math.min(lengthOf(first), Number(startPoint.offset) || 0));
      const end = Math.max(0, Math.min(lengthOf(last), Number(endPoint.offset) || 0));
      const survivor = joined(first, last, start, end, startPoint.blockId);
      if (!survivor) return reject();
      span[0].replaceWith(survivor);
      span.slice(1).forEach((el) => el.remove());
      return finish(contents, survivor, start, viewport);
    }

    return Object.freeze({ VERSION, deleteWithinBlock, deleteAcrossBlocks });
  }

  root.TalvoDocumentLiveDeleteController = Object.freeze({
    VERSION,
    LIVE_DELETE_DELAY,
    CARRIED_PROPS,
    create,
    simpleTextBlock,
    textLength,
    blockHasEditablePayload,
    ensureBlankBlock,
    mergeSelectionRemainders
  });
})(typeof window !== 'undefined' ? window : globalThis);
