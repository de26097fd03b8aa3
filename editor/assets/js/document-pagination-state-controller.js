/* Canonical blocks and pagination state: turns laid-out pages back into one element per logical block,
   serialises them into the body HTML, and keeps the block store patched from dirty pages between relayouts.
   It must never lose a block's text: a failed merge or patch falls back to a full, complete serialisation. */
(function (root) {
  'use strict';

  const VERSION = '1.1.1';
  const EMPTY_BODY = '<p><br></p>';
  const WRAPPER_SELECTOR = '.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column';
  const FLOW_MARKER_ATTRS = ['data-talvo-flow-paragraph-key', 'data-talvo-flow-node-key',
    'data-talvo-flow-continuation-start', 'data-talvo-flow-continuation-end'];
  const FLOW_MARKER_SELECTOR = FLOW_MARKER_ATTRS.map((a) => '[' + a + ']').join(',') +
    ',[data-talvo-flow-original-margin-top],[data-talvo-flow-original-margin-bottom]';
  const PAYLOAD_SELECTOR = 'img,table,.doc-shape,.doc-formula,.doc-object,input,select,textarea,svg,canvas';
  // A duplicate without this is a typing artefact and may go; anything with it is the user's content.
  const KEEP_SELECTOR = PAYLOAD_SELECTOR + ',br,hr,[data-field],[data-doc-object-id],[data-bookmark],[id]';
  const TRACKED_PASSES = 20;
  const UNSAFE_ELEMENTS = 'script,iframe,object,embed,frame,frameset,base,meta,link,noscript,template,style';
  const URL_ATTRS = ['href', 'src', 'xlink:href', 'action', 'formaction', 'data', 'poster', 'background'];

  function isElement(n) { return !!n && n.nodeType === 1; }
  function isText(n) { return !!n && n.nodeType === 3; }

  // ---- outside HTML ------------------------------------------------------------------------

  function unsafeUrl(value) {
    const v = String(value || '').replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
    return v.startsWith('javascript:') || v.startsWith('vbscript:') || (v.startsWith('data:') && !v.startsWith('data:image/'));
  }

  function scrubElement(rootEl) {
    for (const bad of Array.from(rootEl.querySelectorAll(UNSAFE_ELEMENTS))) bad.remove();
    const all = [rootEl].concat(Array.from(rootEl.querySelectorAll('*')));
    for (const el of all) {
      if (!el.attributes) continue;
      for (const attr of Array.from(el.attributes)) {
        const name = attr.name.toLowerCase();
        if (name.startsWith('on') || name === 'srcdoc') el.removeAttribute(attr.name);
        else if (URL_ATTRS.includes(name) && unsafeUrl(attr.value)) el.removeAttribute(attr.name);
        else if (name === 'style' && /expression\s*\(|javascript:/i.test(attr.value)) el.removeAttribute(attr.name);
      }
    }
    return rootEl;
  }

  // Body HTML from a file, a snapshot or a store is parsed in an inert template and scrubbed before any
  // of it is adopted by the live page.
  function parseBodyHtml(html, doc) {
    const d = doc || root.document;
    const template = d.createElement('template');
    template.innerHTML = String(html == null ? '' : html);
    const holder = d.createElement('div');
    holder.appendChild(template.content);
    scrubElement(holder);
    return holder;
  }

  // ---- flow markers ------------------------------------------------------------------------

  function clearOne(el) {
    const hadStart = el.hasAttribute('data-talvo-flow-continuation-start') || el.hasAttribute('data-talvo-flow-original-margin-top');
    const hadEnd = el.hasAttribute('data-talvo-flow-continuation-end') || el.hasAttribute('data-talvo-flow-original-margin-bottom');
    if (hadStart) {
      const m = el.getAttribute('data-talvo-flow-original-margin-top');
      if (m) el.style.setProperty('margin-top', m); else el.style.removeProperty('margin-top');
    }
    if (hadEnd) {
      const m = el.getAttribute('data-talvo-flow-original-margin-bottom');
      if (m) el.style.setProperty('margin-bottom', m); else el.style.removeProperty('margin-bottom');
      el.style.removeProperty('text-align-last');
    }
    FLOW_MARKER_ATTRS.forEach((a) => el.removeAttribute(a));
    el.removeAttribute('data-talvo-flow-original-margin-top');
    el.removeAttribute('data-talvo-flow-original-margin-bottom');
    const style = el.getAttribute('style');
    if (style !== null && !style.trim()) el.removeAttribute('style');
  }

  function clearFlowMarkers(element) {
    if (!isElement(element)) return element;
    if (element.matches(FLOW_MARKER_SELECTOR)) clearOne(element);
    for (const el of Array.from(element.querySelectorAll(FLOW_MARKER_SELECTOR))) clearOne(el);
    return element;
  }

  function markFlowStart(element) {
    if (!isElement(element)) return;
    const m = element.style.getPropertyValue('margin-top');
    // An element already marked holds the marker's own zero margin, which is not worth remembering.
    if (m && element.getAttribute('data-talvo-flow-continuation-start') !== '1' && !element.hasAttribute('data-talvo-flow-original-margin-top')) element.setAttribute('data-talvo-flow-original-margin-top', m);
    element.setAttribute('data-talvo-flow-continuation-start', '1');
    element.style.setProperty('margin-top', '0px');
  }

  function markFlowEnd(element) {
    if (!isElement(element)) return;
    const m = element.style.getPropertyValue('margin-bottom');
    if (m && element.getAttribute('data-talvo-flow-continuation-end') !== '1' && !element.hasAttribute('data-talvo-flow-original-margin-bottom')) element.setAttribute('data-talvo-flow-original-margin-bottom', m);
    element.setAttribute('data-talvo-flow-continuation-end', '1');
    element.style.setProperty('margin-bottom', '0px');
    element.style.removeProperty('text-align-last');
  }

  function continues(first, second) {
    if (!isElement(first) || !isElement(second)) return false;
    const a = first.getAttribute('data-doc-block-id');
    if (!a || a !== second.getAttribute('data-doc-block-id')) return false;
    return first.getAttribute('data-talvo-flow-continuation-end') === '1' || second.getAttribute('data-talvo-flow-continuation-start') === '1';
  }

  function hasEditablePayload(el) {
    if (!isElement(el)) return false;
    if (String(el.textContent || '').replace(/\u200B/g, '').length) return true;
    if (el.matches(KEEP_SELECTOR)) return true;
    return !!el.querySelector(KEEP_SELECTOR);
  }

  function isParagraphFloatingFlowBlock(block) {
    return isElement(block) && block.matches('img.doc-image,.doc-shape,.doc-chart') && block.getAttribute('data-anchor') === 'paragraph';
  }

  function isPageAnchoredFloatingBlock(block) {
    return isElement(block) && block.matches('img,.doc-shape,.doc-chart') && block.getAttribute('data-anchor') === 'page';
  }

  function isWrapper(el) {
    return isElement(el) && el.matches(WRAPPER_SELECTOR);
  }

  function flattenNodes(nodes, out, skipGenerated) {
    for (const n of nodes) {
      if (isWrapper(n)) { flattenNodes(Array.from(n.childNodes), out, skipGenerated); continue; }
      if (skipGenerated && isElement(n) && n.hasAttribute('data-doc-generated')) continue;
      out.push(n);
    }
    return out;
  }

  function pageContentFlowChildren(content) {
    if (!content) return [];
    return flattenNodes(Array.from(content.children), [], false).filter(isElement);
  }

  function normalizeTrackedChangeMarkup(rootEl) {
    if (!isElement(rootEl)) return rootEl;
    for (let pass = 0; pass < TRACKED_PASSES; pass += 1) {
      let changed = false;
      for (const el of Array.from(rootEl.querySelectorAll('ins[data-doc-change-id],del[data-doc-change-id]'))) {
        if (!el.parentNode) continue;
        const id = el.getAttribute('data-doc-change-id');
        const parent = el.parentElement;
        if (parent && parent.tagName === el.tagName && parent.getAttribute('data-doc-change-id') === id) {
          while (el.firstChild) parent.insertBefore(el.firstChild, el);
          el.remove();
          changed = true;
          continue;
        }
        const next = el.nextSibling;
        if (isElement(next) && next.tagName === el.tagName && next.getAttribute('data-doc-change-id') === id) {
          while (next.firstChild) el.appendChild(next.firstChild);
          next.remove();
          changed = true;
        }
      }
      if (!changed) break;
    }
    return rootEl;
  }

  // ---- canonical model ---------------------------------------------------------------------

  function createCanonicalModel(deps) {
    const d = deps || {};
    if (!d.document || typeof d.ensureId !== 'function' || typeof d.newId !== 'function') {
      throw new Error('TalvoDocumentPaginationStateController: missing dependencies');
    }
    const doc = d.document;
    const kernel = () => d.kernel || root.TalvoDtpTextFlow || null;
    const stack = () => (typeof d.stack === 'function' ? d.stack() : d.stack);
    const state = () => (typeof d.state === 'function' ? d.state() : d.state);
    const stripHyphenation = (el) => { if (typeof d.stripHyphenation === 'function') d.stripHyphenation(el); };
    // A tab's width and alignment are laid out anew on every page; they are never part of the document.
    const TAB_LAYOUT = ['data-tab-align', 'data-tab-target', 'data-tab-leader', 'style'];
    const stripTabLayout = (root) => {
      for (const t of Array.from(root.querySelectorAll('.doc-tab'))) for (const name of TAB_LAYOUT) t.removeAttribute(name);
    };
    const table = d.table || {};

    function contents() {
      const s = stack();
      return s ? Array.from(s.querySelectorAll('.doc-page > .page-content')) : [];
    }

    function liveDocumentBlocks() {
      const out = [];
      for (const c of contents()) flattenNodes(Array.from(c.children), out, true);
      return out.filter(isElement);
    }

    function normalizeLiveBlockIds() {
      const seen = new Set();
      let previous = null;
      let renamed = 0;
      let removed = 0;
      for (const block of liveDocumentBlocks()) {
        if (isParagraphFloatingFlowBlock(block) || isPageAnchoredFloatingBlock(block)) {
          d.ensureId(block);
          continue;
        }
        const id = d.ensureId(block);
        if (seen.has(id) && !continues(previous, block)) {
          if (!hasEditablePayload(block)) {
            block.remove();
            removed += 1;
            continue;
          }
          block.setAttribute('data-doc-block-id', d.newId('block'));
          renamed += 1;
        }
        seen.add(block.getAttribute('data-doc-block-id'));
        previous = block;
      }
      return { renamed, removed };
    }

    function childrenMerge(group) {
      const first = group[0].cloneNode(true);
      for (const frag of group.slice(1)) {
        for (const child of Array.from(frag.childNodes)) first.appendChild(child.cloneNode(true));
      }
      clearFlowMarkers(first);
      return first;
    }

    function visible(text) {
      return String(text || '').replace(/[\s\u200B\u00a0]+/g, '');
    }

    function mergeTextGroup(group) {
      const k = kernel();
      const id = group[0].getAttribute('data-doc-block-id');
      if (!k || typeof k.combineFragments !== 'function') return childrenMerge(group);
      try {
        const html = k.combineFragments(group.map((g) => g.outerHTML));
        const holder = parseBodyHtml(html, doc);
        const elements = Array.from(holder.children);
        const block = elements[0];
        const expected = visible(group.map((g) => g.textContent).join(''));
        // A kernel result that is not one element with all the text would lose content: join by children.
        if (elements.length !== 1 || !block || block.tagName !== group[0].tagName || visible(block.textContent) !== expected) {
          return childrenMerge(group);
        }
        block.setAttribute('data-doc-block-id', id);
        clearFlowMarkers(block);
        return block;
      } catch (err) {
        return childrenMerge(group);
      }
    }

    function logicalColumnCount(tbl) {
      if (typeof table.logicalColumnCount === 'function') return table.logicalColumnCount(tbl);
      let max = 0;
      for (const row of tbl.rows || []) {
        let n = 0;
        for (const cell of row.cells) n += Math.max(1, parseInt(cell.getAttribute('colspan') || '1', 10) || 1);
        max = Math.max(max, n);
      }
      return max;
    }

    function joinNestedTables(cell) {
      let changed = true;
      while (changed) {
        changed = false;
        const tables = Array.from(cell.children).filter((c) => c.tagName === 'TABLE');
        for (let i = 0; i + 1 < tables.length; i += 1) {
          const a = tables[i];
          const b = tables[i + 1];
          let between = a.nextSibling;
          let onlySpace = true;
          while (between && between !== b) {
            if (!(isText(between) && !between.nodeValue.trim())) { onlySpace = false; break; }
            between = between.nextSibling;
          }
          const oid = a.getAttribute('data-doc-object-id');
          if (!onlySpace || !oid || oid !== b.getAttribute('data-doc-object-id') ||
            a.getAttribute('data-doc-block-id') !== b.getAttribute('data-doc-block-id')) continue;
          const merged = mergeTableFragmentGroup([a, b]);
          a.replaceWith(merged);
          b.remove();
          changed = true;
          break;
        }
      }
    }

    function mergeTableFragmentGroup(fragments) {
      const list = (fragments || []).filter(isElement);
      if (!list.length) return null;
      const first = list[0];
      const copy = first.cloneNode(true);
      const columns = Math.max(0, ...list.map(logicalColumnCount));
      if (columns > 0) copy.setAttribute('data-logical-column-count', String(columns));
      copy.querySelectorAll('tr[data-doc-repeat-clone="1"]').forEach((r) => r.remove());
      let body = copy.tBodies && copy.tBodies[0];
      if (!body) { body = doc.createElement('tbody'); copy.appendChild(body); }
      for (const frag of list.slice(1)) {
        for (const row of Array.from(frag.querySelectorAll('tr'))) {
          if (row.closest('table') !== frag || row.getAttribute('data-doc-repeat-clone') === '1') continue;
          body.appendChild(row.cloneNode(true));
        }
      }
      const rows = () => Array.from(copy.querySelectorAll('tr')).filter((r) => r.closest('table') === copy);
      let all = rows();
      for (let i = 0; i + 1 < all.length;) {
        const a = all[i];
        const b = all[i + 1];
        // Two neighbouring rows with one row id are the halves of a row cut at a seam, even when an
        // edit dropped their continuation marks: kept apart they would be saved as a split row.
        const joinable = a.getAttribute('data-doc-row-id') && a.getAttribute('data-doc-row-id') === b.getAttribute('data-doc-row-id') &&
          a.cells.length === b.cells.length;
        if (!joinable) { i += 1; continue; }
        for (let c = 0; c < a.cells.length; c += 1) {
          const ca = a.cells[c];
          const cb = b.cells[c];
          if (ca.innerHTML.trim() === '<br>') ca.innerHTML = '';
          const cbEmpty = cb.innerHTML.trim() === '<br>';
          if (!cbEmpty) while (cb.firstChild) ca.appendChild(cb.firstChild);
          joinNestedTables(ca);
          normalizeTrackedChangeMarkup(ca);
          if (!ca.childNodes.length) ca.innerHTML = '<br>';
        }
        if (b.getAttribute('data-talvo-row-continuation-end') === '1') a.setAttribute('data-talvo-row-continuation-end', '1');
        else a.removeAttribute('data-talvo-row-continuation-end');
        b.remove();
        all = rows();
      }
      for (const r of rows()) {
        r.removeAttribute('data-talvo-row-continuation-start');
        r.removeAttribute('data-talvo-row-continuation-end');
        r.removeAttribute('data-talvo-flow-height-weight');
      }
      normalizeTrackedChangeMarkup(copy);
      if (typeof table.restoreRowSpans === 'function') table.restoreRowSpans(copy);
      copy.querySelectorAll('[data-doc-repeat-clone]').forEach((el) => el.removeAttribute('data-doc-repeat-clone'));
      const blockId = first.getAttribute('data-doc-block-id');
      if (blockId) copy.setAttribute('data-doc-block-id', blockId);
      const objectId = first.getAttribute('data-doc-object-id');
      if (objectId) copy.setAttribute('data-doc-object-id', objectId);
      const stored = first.getAttribute('data-talvo-flow-original-table-height-mm');
      if (stored) copy.setAttribute('data-table-height-mm', stored);
      else copy.removeAttribute('data-table-height-mm');
      copy.removeAttribute('data-talvo-flow-original-table-height-mm');
      copy.removeAttribute('data-talvo-flow-original-height-weight');
      if (typeof table.ensureIds === 'function') table.ensureIds(copy);
      if (typeof table.applyLayout === 'function') table.applyLayout(copy);
      clearFlowMarkers(copy);
      return copy;
    }

    // Both halves of a cut row inside one table: they are joined before the table is saved.
    function holdsSplitRow(el) {
      if (!isElement(el) || el.tagName !== 'TABLE') return false;
      let previous = '';
      for (const row of Array.from(el.querySelectorAll('tr'))) {
        if (row.closest('table') !== el) continue;
        const id = row.getAttribute('data-doc-row-id') || '';
        if (id && id === previous) return true;
        previous = id;
      }
      return false;
    }

    function mergeFlowFragmentGroup(fragments) {
      const group = (fragments || []).filter(isElement);
      if (!group.length) return null;
      const first = group[0];
      if (first.classList.contains('table-of-contents') && d.toc && typeof d.toc.merge === 'function') {
        return d.toc.merge(group, clearFlowMarkers);
      }
      if (first.tagName === 'TABLE') return mergeTableFragmentGroup(group);
      if (group.length === 1) return clearFlowMarkers(first.cloneNode(true));
      return mergeTextGroup(group);
    }

    function copyNode(node) {
      if (isText(node)) {
        if (!node.nodeValue.replace(/\u00a0/g, ' ').trim()) return null;
        const p = doc.createElement('p');
        p.textContent = node.nodeValue;
        p.setAttribute('data-doc-block-id', d.newId('block'));
        return p;
      }
      if (!isElement(node) || node.hasAttribute('data-doc-generated')) return null;
      const copy = node.cloneNode(true);
      stripHyphenation(copy);
      stripTabLayout(copy);
      d.ensureId(copy);
      for (const el of [copy].concat(Array.from(copy.querySelectorAll('.doc-object-selected,.doc-cell-selected,.active-comment')))) {
        el.classList.remove('doc-object-selected', 'doc-cell-selected', 'active-comment');
        if (el.getAttribute('class') === '') el.removeAttribute('class');
      }
      copy.querySelectorAll('.doc-shape-label').forEach((l) => l.setAttribute('contenteditable', 'false'));
      return copy;
    }

    function canonicalBlocksFromNodes(nodes) {
      const copies = [];
      for (const n of Array.from(nodes || [])) {
        const c = copyNode(n);
        if (c) copies.push(c);
      }
      const pageAnchored = [];
      const paragraphAnchored = [];
      const flow = [];
      for (const c of copies) {
        if (isPageAnchoredFloatingBlock(c)) pageAnchored.push(c);
        else if (isParagraphFloatingFlowBlock(c)) paragraphAnchored.push(c);
        else flow.push(c);
      }
      const out = [];
      const used = new Set();
      for (let i = 0; i < flow.length;) {
        const group = [flow[i]];
        let j = i + 1;
        while (j < flow.length && continues(flow[j - 1], flow[j])) { group.push(flow[j]); j += 1; }
        i = j;
        let block = group.length > 1 || holdsSplitRow(group[0]) ? mergeFlowFragmentGroup(group) : clearFlowMarkers(group[0]);
        if (!block) continue;
        normalizeTrackedChangeMarkup(block);
        const id = block.getAttribute('data-doc-block-id') || d.ensureId(block);
        if (used.has(id)) {
          if (!hasEditablePayload(block)) continue;
          block.setAttribute('data-doc-block-id', d.newId('block'));
        }
        used.add(block.getAttribute('data-doc-block-id'));
        out.push(block);
      }
      for (const obj of paragraphAnchored) {
        const anchor = obj.getAttribute('data-anchor-block-id');
        const at = anchor ? out.findIndex((b) => b.getAttribute('data-doc-block-id') === anchor) : -1;
        if (at >= 0) out.splice(at, 0, obj);
        else out.push(obj);
      }
      return out.concat(pageAnchored);
    }

    function canonicalBlocks() {
      normalizeLiveBlockIds();
      const st = state();
      const nodes = st ? st.canonicalSourceNodes() : liveDocumentBlocks();
      const blocks = canonicalBlocksFromNodes(nodes);
      if (!blocks.length) {
        const p = doc.createElement('p');
        p.innerHTML = '<br>';
        p.setAttribute('data-doc-block-id', d.newId('block'));
        blocks.push(p);
      }
      return blocks;
    }

    function serializeCanonicalBlocks(blocks) {
      const holder = doc.createElement('div');
      for (const b of Array.from(blocks || [])) if (b) holder.appendChild(b);
      stripHyphenation(holder);
      stripTabLayout(holder);
      // Innermost first, so markers nested by toggling a format at one caret leave no empty span behind.
      for (const marker of Array.from(holder.querySelectorAll('[data-talvo-typing]')).reverse()) {
        marker.removeAttribute('data-talvo-typing');
        if (marker.children.length) {
          const walker = doc.createTreeWalker(marker, 4);
          const texts = [];
          for (let t = walker.nextNode(); t; t = walker.nextNode()) texts.push(t);
          texts.forEach((t) => { t.nodeValue = t.nodeValue.replace(/\u200B/g, ''); });
        } else {
          marker.textContent = marker.textContent.replace(/\u200B/g, '');
        }
        if (!marker.textContent && !marker.children.length) marker.remove();
      }
      for (const el of Array.from(holder.querySelectorAll('.doc-object-selected,.doc-cell-selected,.active-comment'))) {
        el.classList.remove('doc-object-selected', 'doc-cell-selected', 'active-comment');
        if (el.getAttribute('class') === '') el.removeAttribute('class');
      }
      holder.querySelectorAll('.doc-shape-label').forEach((l) => l.setAttribute('contenteditable', 'false'));
      holder.querySelectorAll('.doc-chart').forEach((c) => { c.innerHTML = ''; });
      holder.querySelectorAll('[data-heading-number]').forEach((h) => h.removeAttribute('data-heading-number'));
      holder.querySelectorAll('[data-doc-generated]').forEach((g) => g.remove());
      clearFlowMarkers(holder);
      const html = holder.innerHTML;
      return html || EMPTY_BODY;
    }

    function reanchorParagraphFloats(blocks, fromId, toId) {
      if (!fromId || !toId || fromId === toId) return 0;
      let count = 0;
      for (const b of Array.from(blocks || [])) {
        if (!isElement(b)) continue;
        const all = [b].concat(Array.from(b.querySelectorAll('[data-anchor="paragraph"]')));
        for (const el of all) {
          if (isParagraphFloatingFlowBlock(el) && el.getAttribute('data-anchor-block-id') === fromId) {
            el.setAttribute('data-anchor-block-id', toId);
            count += 1;
          }
        }
      }
      return count;
    }

    function flowPresent(rootEl) {
      const k = kernel();
      if (k && typeof k.applyContinuationPresentation === 'function') k.applyContinuationPresentation(rootEl);
    }

    return Object.freeze({
      canonicalBlocks,
      canonicalBlocksFromNodes,
      serializeCanonicalBlocks,
      mergeFlowFragmentGroup,
      mergeTableFragmentGroup,
      normalizeTrackedChangeMarkup,
      normalizeLiveBlockIds,
      clearFlowMarkers,
      markFlowStart,
      markFlowEnd,
      flowPresent,
      pageContentFlowChildren,
      liveDocumentBlocks,
      isParagraphFloatingFlowBlock,
      isPageAnchoredFloatingBlock,
      reanchorParagraphFloats,
      continues
    });
  }

  // ---- pagination state --------------------------------------------------------------------

  function create(options) {
    const o = options || {};
    const incremental = o.incremental;
    if (!incremental || typeof incremental.createBlockStore !== 'function' || typeof incremental.createDirtyPageRange !== 'function') {
      throw new Error('Incremental model unavailable');
    }
    const store = incremental.createBlockStore();
    const range = incremental.createDirtyPageRange();
    const generatedSelector = o.generatedSelector || '[data-doc-generated]';
    const contentSelector = o.contentSelector || '.page-content';
    const runtime = () => (typeof o.runtime === 'function' ? o.runtime() : null);
    const stackEl = () => (typeof o.stack === 'function' ? o.stack() : o.stack);
    const modelHtml = () => (typeof o.modelHtml === 'function' ? o.modelHtml() : EMPTY_BODY) || EMPTY_BODY;
    const isFlowBlock = typeof o.isFlowBlock === 'function' ? o.isFlowBlock : (el) => !isPageAnchoredFloatingBlock(el);
    const newBlockId = typeof o.newId === 'function' ? () => o.newId('block')
      : () => 'block-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 8).padEnd(6, '0');
    const ensureId = typeof o.ensureId === 'function' ? o.ensureId : (el) => {
      if (!el.getAttribute('data-doc-block-id')) el.setAttribute('data-doc-block-id', newBlockId());
      return el.getAttribute('data-doc-block-id');
    };

    // The stack's pages, in order, walked from sibling to sibling: copying the children into an array
    // and filtering it costs several times more on a thousand pages, and this runs on every keystroke.
    function pages() {
      if (o.pageList) return o.pageList.pages();
      const s = stackEl();
      const out = [];
      for (let c = s ? s.firstElementChild : null; c; c = c.nextElementSibling) if (c.classList.contains('doc-page')) out.push(c);
      return out;
    }

    function contentOf(page) {
      return page ? page.querySelector(contentSelector) : null;
    }

    // During one sync the snapshots of virtualised pages are parsed once, not at every look.
    let snapshotMemo = null;

    // Balancing only moves text between pages: the body the store holds does not depend on where a page
    // starts. Pages edited since the last sync, the ids of the blocks on them when balancing took text off
    // them, and the pages balancing touched otherwise: of those, the commit reads only pages holding such
    // a block (or a new one) and the blocks cut at their seams, never the whole cascade.
    let editedPages = new WeakSet();
    let editedIds = new Set();
    let movedPages = new Set();

    function forgetMoves() {
      editedPages = new WeakSet();
      editedIds = new Set();
      movedPages = new Set();
    }

    function pageOfNode(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el && el.closest ? el.closest('.doc-page') : null;
    }

    function pageSourceNodes(page) {
      const rt = runtime();
      let children;
      if (rt && typeof rt.isVirtualized === 'function' && rt.isVirtualized(page)) {
        if (snapshotMemo && snapshotMemo.has(page)) return snapshotMemo.get(page);
        const holder = parseBodyHtml(rt.peekContentHtml(page), page.ownerDocument);
        children = Array.from(holder.childNodes);
        const nodes = flattenNodes(children, [], false).filter((n) => !(isElement(n) && n.matches(generatedSelector)));
        if (snapshotMemo) snapshotMemo.set(page, nodes);
        return nodes;
      } else {
        const content = contentOf(page);
        children = content ? Array.from(content.childNodes) : [];
      }
      return flattenNodes(children, [], false).filter((n) => !(isElement(n) && n.matches(generatedSelector)));
    }

    function canonicalSourceNodes() {
      const out = [];
      for (const page of pages()) out.push(...pageSourceNodes(page));
      return out;
    }

    function flowBlocksOf(page) {
      return pageSourceNodes(page).filter((n) => isElement(n) && isFlowBlock(n));
    }

    function entriesFromHtml(html) {
      const doc = (stackEl() && stackEl().ownerDocument) || root.document;
      const holder = parseBodyHtml(html, doc);
      const seen = new Set();
      return Array.from(holder.children).map((el) => {
        let id = ensureId(el);
        // A repeated id would make the store drop the block: it gets a fresh id instead.
        if (seen.has(id)) {
          id = newBlockId();
          el.setAttribute('data-doc-block-id', id);
        }
        seen.add(id);
        return { id, html: el.outerHTML };
      });
    }

    function resetFromHtml(html) {
      store.reset(entriesFromHtml(html));
      range.clear();
      forgetMoves();
      return store.serialize(modelHtml());
    }

    function resetFromBlocks(blocks) {
      const html = o.serializeCanonicalBlocks(Array.from(blocks || []).map((b) => b.cloneNode(true)));
      // A relayout of the body the store already holds (margins, page size, styles) keeps its blocks:
      // reading every block of a long document again took a tenth of a second or more.
      if (blocksFor(html)) {
        range.clear();
        forgetMoves();
        return store.serialize(modelHtml());
      }
      return resetFromHtml(html);
    }

    // The same reset in steps of `size` blocks, for a relayout that yields between steps: each step
    // serialises and reads back its own blocks; the last one puts them in the store. Any step whose
    // blocks do not read back as exactly the text they were written as gives way to the whole reset.
    function resetFromBlocksSteps(blocks, size) {
      const list = Array.from(blocks || []);
      const per = Math.max(1, Math.floor(Number(size) || 250));
      const doc = (stackEl() && stackEl().ownerDocument) || root.document;
      const entries = [];
      const seen = new Set();
      let whole = !list.length;
      const steps = [];
      for (let at = 0; at < list.length; at += per) {
        steps.push(() => {
          if (whole) return;
          const html = o.serializeCanonicalBlocks(list.slice(at, at + per).map((b) => b.cloneNode(true)));
          // An empty run serialises as the empty body: only the whole reset knows what that means.
          if (html === EMPTY_BODY) { whole = true; return; }
          const part = [];
          for (const el of Array.from(parseBodyHtml(html, doc).children)) {
            const id = el.getAttribute('data-doc-block-id');
            if (!id || seen.has(id)) { whole = true; return; }
            seen.add(id);
            part.push({ id, html: el.outerHTML });
          }
          if (part.map((e) => e.html).join('') !== html) { whole = true; return; }
          entries.push(...part);
        });
      }
      steps.push(() => {
        if (whole) return resetFromBlocks(list);
        store.reset(entries);
        range.clear();
        forgetMoves();
        return store.serialize(modelHtml());
      });
      return steps;
    }

    function serialize() {
      return store.serialize(modelHtml());
    }

    // A relayout of the very body the store handed out at `revision` (a page setup change) leaves its
    // blocks as they are; false when the store has changed since, and the caller must read the pages.
    function keepAfterRelayout(revision) {
      if (!store.initialized || !Number.isInteger(revision) || revision !== store.revision) return false;
      range.clear();
      return true;
    }

    // The store's blocks when they join to exactly `html` (the body just synced or restored), else null.
    // `revision`, given by a caller holding the body the store handed out at that revision, answers
    // without comparing the text (which would join a long body on every commit).
    function blocksFor(html, revision) {
      if (!store.initialized || typeof html !== 'string') return null;
      if (revision !== undefined) return revision === store.revision && html.length === store.length ? store.entries() : null;
      const body = store.serialize(null);
      return body !== null && body === html ? store.entries() : null;
    }

    // Back to a body known block by block (a kept state): no parse; any doubt reads the html instead.
    function resetFromEntries(entries, html) {
      const list = Array.isArray(entries) ? entries : [];
      const ids = new Set();
      for (const e of list) {
        if (!e || !e.id || typeof e.html !== 'string' || ids.has(e.id)) return resetFromHtml(html);
        ids.add(e.id);
      }
      store.reset(list);
      range.clear();
      forgetMoves();
      const body = store.serialize(null);
      return body === html ? body : resetFromHtml(html);
    }

    function pageIndexOf(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const page = el && el.closest ? el.closest('.doc-page') : null;
      if (!page) return -1;
      return o.pageList ? o.pageList.indexOf(page) : pages().indexOf(page);
    }

    function markContent(content) {
      const i = pageIndexOf(content);
      if (i >= 0) {
        range.mark(i);
        editedPages.add(pageOfNode(content));
      }
      return range.peek();
    }

    function markSelection(selection) {
      const sel = selection || (root.getSelection ? root.getSelection() : null);
      if (!sel) return range.peek();
      let node = sel.focusNode;
      let i = pageIndexOf(node);
      if (i < 0) { node = sel.anchorNode; i = pageIndexOf(node); }
      if (i >= 0) {
        range.mark(i);
        editedPages.add(pageOfNode(node));
      }
      return range.peek();
    }

    // Balancing is about to move blocks into or out of this page (whole, or cut at its seam). An edited
    // page's blocks are remembered by id, so that wherever they go they are read again; any other page
    // is only noted, and the commit reads of it the blocks that need it.
    function markMoved(content) {
      const page = pageOfNode(content);
      if (!page) return range.peek();
      if (editedPages.has(page)) {
        for (const n of pageSourceNodes(page)) {
          const id = isElement(n) ? n.getAttribute('data-doc-block-id') : '';
          if (id) editedIds.add(id);
        }
      } else movedPages.add(page);
      return range.peek();
    }

    function markPageRemoval(page) {
      const list = pages();
      const i = list.indexOf(page);
      if (i < 0) return range.peek();
      const content = contentOf(page);
      const rt = runtime();
      const empty = content && !content.childNodes.length && !(rt && rt.isVirtualized && rt.isVirtualized(page));
      if (empty) return range.markRange(Math.max(0, i - 1), i + 1);
      return range.markStructural(Math.max(0, i - 1));
    }

    function nearestWithFlow(list, from, step) {
      for (let i = from; i >= 0 && i < list.length; i += step) {
        const blocks = flowBlocksOf(list[i]);
        if (blocks.length) return blocks;
      }
      return null;
    }

    function expandDirtyRange(r) {
      const list = pages();
      let start = Math.max(0, Math.min(list.length - 1, r.start));
      let end = Math.max(start, Math.min(list.length - 1, r.end));
      for (;;) {
        const own = flowBlocksOf(list[start]);
        const prev = nearestWithFlow(list, start - 1, -1);
        if (!own.length || !prev) break;
        const id = own[0].getAttribute('data-doc-block-id');
        if (!id || id !== prev[prev.length - 1].getAttribute('data-doc-block-id')) break;
        let j = start - 1;
        while (j >= 0 && !flowBlocksOf(list[j]).length) j -= 1;
        start = j;
      }
      for (;;) {
        const own = flowBlocksOf(list[end]);
        const next = nearestWithFlow(list, end + 1, 1);
        if (!own.length || !next) break;
        const id = own[own.length - 1].getAttribute('data-doc-block-id');
        if (!id || id !== next[0].getAttribute('data-doc-block-id')) break;
        let j = end + 1;
        while (j < list.length && !flowBlocksOf(list[j]).length) j += 1;
        end = j;
      }
      return { start, end };
    }

    function nearestAnchor(pageIndex, direction) {
      const list = pages();
      const step = direction === 'backwards' || direction < 0 ? -1 : 1;
      for (let i = pageIndex; i >= 0 && i < list.length; i += step) {
        const els = pageSourceNodes(list[i]).filter(isElement);
        if (step < 0) els.reverse();
        for (const el of els) {
          const id = el.getAttribute('data-doc-block-id');
          if (id && store.has(id)) return id;
        }
      }
      return '';
    }

    function fullFallback() {
      forgetMoves();
      const html = o.serializeCanonicalBlocks(o.canonicalBlocks());
      store.reset(entriesFromHtml(html));
      return store.serialize(modelHtml());
    }

    function sync(opts) {
      snapshotMemo = new Map();
      try {
        if (opts && opts.content) markContent(opts.content);
        if (!movedPages.size) {
          forgetMoves();
          return syncRange(opts);
        }
        const r = range.consume();
        const moved = movedPages;
        const edited = editedIds;
        forgetMoves();
        if (!store.initialized || r.structural) return fullFallback();
        return syncMoved(r, moved, edited);
      } finally {
        snapshotMemo = null;
      }
    }

    function elementsOf(page) {
      return pageSourceNodes(page).filter(isElement);
    }

    // A page balancing only moved blocks into or out of holds an edit when a block on it came from an
    // edited page, is new to the store, has no id, or is not text alone.
    function holdsEdit(page, edited) {
      for (const n of pageSourceNodes(page)) {
        if (!isElement(n)) {
          if (isText(n) && n.nodeValue.replace(/\u00a0/g, ' ').trim()) return true;
          continue;
        }
        const id = n.getAttribute('data-doc-block-id');
        if (!id || edited.has(id) || !store.has(id)) return true;
      }
      return false;
    }

    // The pieces of the block `id` around page `at`, looking no further than pages lo..hi: the pages
    // before and after it that hold only that block, and the neighbours' last / first element when
    // they are its pieces.
    function piecesAround(list, at, id, lo = 0, hi = list.length - 1) {
      const hasId = (el) => el && el.getAttribute('data-doc-block-id') === id;
      let first = at;
      while (first > lo) {
        const els = flowBlocksOf(list[first]);
        const prev = flowBlocksOf(list[first - 1]);
        if (!hasId(els[0]) || !hasId(prev[prev.length - 1])) break;
        first -= 1;
      }
      let last = at;
      while (last < hi) {
        const els = flowBlocksOf(list[last]);
        const next = flowBlocksOf(list[last + 1]);
        if (!hasId(els[els.length - 1]) || !hasId(next[0])) break;
        last += 1;
      }
      const nodes = [];
      for (let i = first; i <= last; i += 1) for (const el of flowBlocksOf(list[i])) if (hasId(el)) nodes.push(el);
      return { first, last, nodes };
    }

    // Whole pages start..end and the pieces of the blocks cut at the run's two ends, with the store's
    // blocks on either side of them.
    function runNodes(list, start, end) {
      const nodes = [];
      for (let i = start; i <= end; i += 1) nodes.push(...pageSourceNodes(list[i]));
      const els = nodes.filter((n) => isElement(n) && isFlowBlock(n));
      const head = els[0];
      const tail = els[els.length - 1];
      let before = { page: start - 1, skip: '' };
      let after = { page: end + 1, skip: '' };
      if (head && start > 0) {
        const id = head.getAttribute('data-doc-block-id');
        const prev = flowBlocksOf(list[start - 1]);
        if (id && prev.length && prev[prev.length - 1].getAttribute('data-doc-block-id') === id) {
          const around = piecesAround(list, start - 1, id, 0, start - 1);
          nodes.unshift(...around.nodes);
          before = { page: around.first, skip: id };
        }
      }
      if (tail && end + 1 < list.length) {
        const id = tail.getAttribute('data-doc-block-id');
        const next = flowBlocksOf(list[end + 1]);
        if (id && next.length && next[0].getAttribute('data-doc-block-id') === id) {
          const around = piecesAround(list, end + 1, id, end + 1);
          nodes.push(...around.nodes);
          after = { page: around.last, skip: id };
        }
      }
      return { nodes, before, after };
    }

    // The nearest block the store knows from page `from` on in `step`'s direction, past the block `skip`.
    function anchorFrom(list, from, step, skip) {
      for (let i = from; i >= 0 && i < list.length; i += step) {
        const els = elementsOf(list[i]);
        if (step < 0) els.reverse();
        for (const el of els) {
          const id = el.getAttribute('data-doc-block-id');
          if (id && id !== skip && store.has(id)) return id;
        }
      }
      return '';
    }

    // Runs of pages to read whole: the marked range and each moved page holding an edit, joined where
    // they touch.
    function pageRuns(r, list, moved, edited) {
      const index = new Map();
      list.forEach((p, i) => index.set(p, i));
      const marked = [];
      if (r.dirty && r.start !== null) {
        for (let i = Math.max(0, r.start); i <= Math.min(list.length - 1, r.end); i += 1) marked.push(i);
      }
      const inRange = (i) => r.start !== null && i >= r.start && i <= r.end;
      const cut = new Map();
      for (const page of moved) {
        const i = index.get(page);
        if (i === undefined || inRange(i)) continue;
        if (holdsEdit(page, edited)) { marked.push(i); continue; }
        const els = flowBlocksOf(page);
        // Blocks cut at the page's seams are read again from all their pieces.
        for (const el of [els[0], els[els.length - 1]]) {
          const id = el && el.getAttribute('data-doc-block-id');
          if (id && !cut.has(id)) cut.set(id, i);
        }
      }
      marked.sort((a, b) => a - b);
      const runs = [];
      for (const i of marked) {
        const last = runs[runs.length - 1];
        if (last && i <= last.end + 1) last.end = Math.max(last.end, i);
        else runs.push({ start: i, end: i });
      }
      return { runs, cut };
    }

    function ensureLiveIds(list, rt, start, end) {
      for (let i = start; i <= end; i += 1) {
        if (rt && rt.isVirtualized && rt.isVirtualized(list[i])) continue;
        for (const n of pageSourceNodes(list[i])) if (isElement(n)) ensureId(n);
      }
    }

    function syncMoved(r, moved, edited) {
      const rt = runtime();
      let list = pages();
      if (!list.length) return fullFallback();
      const { runs, cut } = pageRuns(r, list, moved, edited);
      if (rt && typeof rt.hydratePageRange === 'function') {
        for (const run of runs) if (rt.hydratePageRange(run.start, run.end).length) snapshotMemo = new Map();
      }
      const read = new Set();
      // Later runs first: a run's anchors lie outside it, and the earlier runs' pages are still as the
      // store had them when their anchors are looked for.
      for (const run of runs.slice().reverse()) {
        ensureLiveIds(list, rt, run.start, run.end);
        const { nodes, before, after } = runNodes(list, run.start, run.end);
        for (const n of nodes) if (isElement(n) && n.getAttribute('data-doc-block-id')) read.add(n.getAttribute('data-doc-block-id'));
        const blocks = o.canonicalBlocksFromNodes(nodes);
        const html = blocks.length ? o.serializeCanonicalBlocks(blocks.map((b) => b.cloneNode(true))) : '';
        const entries = html ? entriesFromHtml(html) : [];
        const a = anchorFrom(list, before.page, -1, before.skip);
        const b = anchorFrom(list, after.page, 1, after.skip);
        if (!store.replaceBetween(a, b, entries).ok) return fullFallback();
      }
      if (!syncCutBlocks(list, cut, read)) return fullFallback();
      return syncedBody();
    }

    // The body once a sync patched the store. Pages left without a block hold the empty body: the body
    // kept before the edit would undo the edit in the history (and bring back text the student deleted).
    function syncedBody() {
      return store.serialize(EMPTY_BODY);
    }

    // Blocks cut at the seams of pages balancing only moved text across: each is joined from its pieces
    // and put in its place in the store; it keeps its id and its place among the others.
    function syncCutBlocks(list, cut, read) {
      const nodes = [];
      const ids = [];
      const done = new Set();
      for (const [id, at] of cut) {
        if (read.has(id) || done.has(id)) continue;
        const around = piecesAround(list, at, id);
        if (around.nodes.length < 2) continue;
        // Pieces that say more of the block lies beyond them were not all found: the whole read decides.
        const head = around.nodes[0];
        const tail = around.nodes[around.nodes.length - 1];
        if (head.getAttribute('data-talvo-flow-continuation-start') === '1' || tail.getAttribute('data-talvo-flow-continuation-end') === '1') return false;
        done.add(id);
        ids.push({ id, first: around.first });
        nodes.push(around.nodes);
      }
      if (!ids.length) return true;
      const order = ids.map((e, i) => i).sort((x, y) => ids[x].first - ids[y].first);
      const flat = [];
      for (const i of order) flat.push(...nodes[i]);
      const blocks = o.canonicalBlocksFromNodes(flat);
      const want = order.map((i) => ids[i].id);
      if (blocks.length !== want.length || blocks.some((b, i) => b.getAttribute('data-doc-block-id') !== want[i])) return false;
      const entries = entriesFromHtml(o.serializeCanonicalBlocks(blocks.map((b) => b.cloneNode(true))));
      if (entries.length !== want.length || entries.some((e, i) => e.id !== want[i])) return false;
      return store.replaceBlocks(entries).ok;
    }

    function syncRange() {
      const r = range.consume();
      if (!store.initialized) return fullFallback();
      if (!r.dirty) return store.serialize(modelHtml());
      const list = pages();
      if (r.structural || !list.length || r.start === null) return fullFallback();
      const { start, end } = expandDirtyRange(r);
      const before = nearestAnchor(start - 1, -1);
      const after = nearestAnchor(end + 1, 1);
      const rt = runtime();
      if (rt && typeof rt.hydratePageRange === 'function') {
        if (rt.hydratePageRange(start, end).length) snapshotMemo = new Map();
      }
      const nodes = [];
      for (let i = start; i <= end; i += 1) {
        const own = pageSourceNodes(list[i]);
        // Live blocks receive their ids on the page itself, so the store and the page agree on them.
        own.forEach((n) => { if (isElement(n) && !(rt && rt.isVirtualized && rt.isVirtualized(list[i]))) ensureId(n); });
        nodes.push(...own);
      }
      const blocks = o.canonicalBlocksFromNodes(nodes);
      const html = blocks.length ? o.serializeCanonicalBlocks(blocks.map((b) => b.cloneNode(true))) : '';
      const entries = html ? entriesFromHtml(html) : [];
      const result = store.replaceBetween(before, after, entries);
      if (!result.ok) return fullFallback();
      return syncedBody();
    }

    return Object.freeze({
      VERSION,
      store,
      resetFromHtml,
      resetFromBlocks,
      resetFromBlocksSteps,
      resetFromEntries,
      keepAfterRelayout,
      blocksFor,
      serialize,
      canonicalSourceNodes,
      markContent,
      markSelection,
      markMoved,
      markPageRemoval,
      dirty: () => range.peek(),
      // A page balancing moved text into or out of since the last sync: like a page in the dirty range,
      // it stays live until then, so a pass still working on it never meets it stored.
      movedSinceSync: (page) => movedPages.has(page),
      sync,
      expandDirtyRange,
      nearestAnchor
    });
  }

  root.TalvoDocumentPaginationStateController = Object.freeze({
    VERSION,
    create,
    createCanonicalModel,
    parseBodyHtml,
    scrubElement,
    clearFlowMarkers,
    markFlowStart,
    markFlowEnd,
    normalizeTrackedChangeMarkup,
    pageContentFlowChildren,
    isParagraphFloatingFlowBlock,
    isPageAnchoredFloatingBlock
  });
})(typeof window !== 'undefined' ? window : globalThis);
