/* Text slicing kernel: cuts rich HTML text at offsets of the normalised story and joins the pieces again.
   Pure functions over an inert, detached document. It must never lose or double a character, a line break
   or an element that carries meaning (ids, bookmarks, fields, non-editable objects), and never runs markup. */
(function (root) {
  'use strict';

  const VERSION = '1.4.0';
  const STORY_ROOT_TAGS = new Set(['P', 'DIV', 'UL', 'OL']);
  const BLOCK_TAGS = new Set([
    'P', 'DIV', 'UL', 'OL', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'PRE', 'TABLE', 'HR',
    'SECTION', 'ARTICLE', 'ASIDE', 'HEADER', 'FOOTER', 'NAV', 'FIGURE', 'FIGCAPTION', 'DL', 'DT', 'DD',
    'ADDRESS', 'FORM', 'FIELDSET', 'MAIN', 'DETAILS', 'SUMMARY'
  ]);
  const LIFTABLE_WRAPPERS = new Set(['FONT', 'SPAN', 'A', 'BLOCKQUOTE', 'B', 'STRONG', 'I', 'EM', 'U', 'CENTER']);
  const INLINE_FORMAT_TAGS = new Set(['SPAN', 'FONT', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'STRIKE', 'SUB', 'SUP', 'A']);
  const MEDIA_SELECTOR = 'br,img,picture,video,audio,svg,canvas,iframe,[data-doc-object-id]';
  const INLINE_MEDIA_SELECTOR = 'img,picture,video,audio,svg,canvas,iframe,[data-doc-object-id]';
  const PARAGRAPH_TAGS = new Set(['P', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
  const ZERO_WIDTH_RE = /[\u200B\u200C\u200D\u2060\uFEFF]/g;
  const ZERO_WIDTH_ONLY_RE = /^[\u200B\u200C\u200D\u2060\uFEFF]+$/;
  const LIFT_PASSES = 20;
  const KEY_ATTR = 'data-talvo-flow-paragraph-key';
  // Identity of every other element of a sliced story, so that a list, a container or a non-editable
  // span cut in two is rejoined as one element.
  const NODE_KEY_ATTR = 'data-talvo-flow-node-key';
  const START_ATTR = 'data-talvo-flow-continuation-start';
  const END_ATTR = 'data-talvo-flow-continuation-end';
  const ORIG_TOP_ATTR = 'data-talvo-flow-original-margin-top';
  const ORIG_BOTTOM_ATTR = 'data-talvo-flow-original-margin-bottom';
  const MARKER_SELECTOR = '[' + KEY_ATTR + '],[' + NODE_KEY_ATTR + '],[' + START_ATTR + '],[' + END_ATTR + ']';
  const PROBE_CHAR = '\uE000';
  const JUSTIFY_LAST_LINE_MIN_FILL = 0.58;

  let inertDocument = null;

  function hostDocument() {
    return root && root.document && root.document.implementation ? root.document : null;
  }

  // A document without a browsing context: parsing there never runs scripts or loads images.
  function parsingDocument() {
    if (inertDocument) return inertDocument;
    const doc = hostDocument();
    if (!doc) return null;
    inertDocument = doc.implementation.createHTMLDocument('');
    return inertDocument;
  }

  function holderFromHtml(html) {
    const doc = parsingDocument();
    if (!doc) return null;
    const holder = doc.createElement('div');
    holder.innerHTML = String(html == null ? '' : html);
    return holder;
  }

  function isElement(node) {
    return !!node && node.nodeType === 1;
  }

  function isText(node) {
    return !!node && node.nodeType === 3;
  }

  function tagOf(node) {
    return isElement(node) ? String(node.tagName).toUpperCase() : '';
  }

  function textLengthFromNode(node) {
    if (!node) return 0;
    const text = node.textContent;
    return typeof text === 'string' ? text.length : 0;
  }

  function visibleText(text) {
    return String(text || '').replace(ZERO_WIDTH_RE, '').replace(/\u00a0/g, ' ');
  }

  // Elements whose presence is content even when they hold no text: they must survive every cleaning pass.
  function carriesMeaning(el) {
    if (!isElement(el)) return false;
    if (el.hasAttribute('id') || el.getAttribute('contenteditable') === 'false') return true;
    if (tagOf(el) === 'A' && (el.hasAttribute('name') || el.hasAttribute('href'))) return true;
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (!name.startsWith('data-')) continue;
      if (name.startsWith('data-talvo-') || name === 'data-heading-number' || name === 'data-doc-block-id') continue;
      if (name === 'data-doc-generated') continue;
      return true;
    }
    return false;
  }

  function holdsMeaningfulDescendant(el) {
    if (el.querySelector(MEDIA_SELECTOR)) return true;
    for (const child of el.querySelectorAll('*')) {
      if (carriesMeaning(child)) return true;
    }
    return false;
  }

  function removeStyleIfEmpty(el) {
    const style = el.getAttribute('style');
    if (style !== null && !String(style).trim()) el.removeAttribute('style');
  }

  function clearMarkersOn(el) {
    const hadStart = el.getAttribute(START_ATTR) === '1' || el.hasAttribute(ORIG_TOP_ATTR);
    const hadEnd = el.getAttribute(END_ATTR) === '1' || el.hasAttribute(ORIG_BOTTOM_ATTR);
    el.removeAttribute(KEY_ATTR);
    el.removeAttribute(NODE_KEY_ATTR);
    if (el.hasAttribute(START_ATTR) || hadStart) {
      const remembered = el.getAttribute(ORIG_TOP_ATTR);
      if (remembered) el.style.setProperty('margin-top', remembered);
      else el.style.removeProperty('margin-top');
      el.removeAttribute(START_ATTR);
      el.removeAttribute(ORIG_TOP_ATTR);
    }
    if (el.hasAttribute(END_ATTR) || hadEnd) {
      const remembered = el.getAttribute(ORIG_BOTTOM_ATTR);
      if (remembered) el.style.setProperty('margin-bottom', remembered);
      else el.style.removeProperty('margin-bottom');
      el.style.removeProperty('text-align-last');
      el.removeAttribute(END_ATTR);
      el.removeAttribute(ORIG_BOTTOM_ATTR);
    }
    removeStyleIfEmpty(el);
  }

  function clearFlowMarkers(rootEl) {
    if (!rootEl) return rootEl;
    if (isElement(rootEl) && (rootEl.matches(MARKER_SELECTOR) || rootEl.hasAttribute(ORIG_TOP_ATTR) || rootEl.hasAttribute(ORIG_BOTTOM_ATTR))) {
      clearMarkersOn(rootEl);
    }
    const list = rootEl.querySelectorAll(MARKER_SELECTOR + ',[' + ORIG_TOP_ATTR + '],[' + ORIG_BOTTOM_ATTR + ']');
    for (const el of Array.from(list)) clearMarkersOn(el);
    return rootEl;
  }

  function markStart(el) {
    const current = el.style.getPropertyValue('margin-top');
    if (current && el.getAttribute(START_ATTR) !== '1' && !el.hasAttribute(ORIG_TOP_ATTR)) el.setAttribute(ORIG_TOP_ATTR, current);
    el.setAttribute(START_ATTR, '1');
    el.style.setProperty('margin-top', '0px');
  }

  function markEnd(el) {
    const current = el.style.getPropertyValue('margin-bottom');
    if (current && el.getAttribute(END_ATTR) !== '1' && !el.hasAttribute(ORIG_BOTTOM_ATTR)) el.setAttribute(ORIG_BOTTOM_ATTR, current);
    el.setAttribute(END_ATTR, '1');
    el.style.setProperty('margin-bottom', '0px');
  }

  // ---- normalisation -------------------------------------------------------------------------

  function declarationsOf(styleText) {
    const out = [];
    String(styleText || '').split(';').forEach((part) => {
      const idx = part.indexOf(':');
      if (idx <= 0) return;
      const name = part.slice(0, idx).trim().toLowerCase();
      const value = part.slice(idx + 1).trim();
      if (name && value) out.push([name, value]);
    });
    return out;
  }

  function wrapperVisualStyle(wrapper) {
    const decls = declarationsOf(wrapper.getAttribute('style'));
    if (tagOf(wrapper) === 'FONT') {
      const color = wrapper.getAttribute('color');
      const face = wrapper.getAttribute('face');
      const size = wrapper.getAttribute('size');
      if (color) decls.push(['color', color.trim()]);
      if (face) decls.push(['font-family', face.trim()]);
      if (size && /^\s*\d+(\.\d+)?\s*(px|pt|em|rem|%)?\s*$/i.test(size)) decls.push(['font-size', size.trim()]);
    }
    return decls;
  }

  function copyMissingDeclarations(target, decls) {
    const own = new Set(declarationsOf(target.getAttribute('style')).map((d) => d[0]));
    const additions = decls.filter((d) => !own.has(d[0]));
    if (!additions.length) return;
    const base = String(target.getAttribute('style') || '').trim().replace(/;+\s*$/, '');
    const extra = additions.map((d) => d[0] + ': ' + d[1]).join('; ');
    target.setAttribute('style', base ? base + '; ' + extra : extra);
  }

  function liftWrappedBlocks(holder) {
    for (let pass = 0; pass < LIFT_PASSES; pass += 1) {
      let changed = false;
      for (const child of Array.from(holder.children)) {
        const tag = tagOf(child);
        if (STORY_ROOT_TAGS.has(tag) || !LIFTABLE_WRAPPERS.has(tag)) continue;
        if (carriesMeaning(child) && child.getAttribute('contenteditable') === 'false') continue;
        const hasBlock = Array.from(child.children).some((c) => STORY_ROOT_TAGS.has(tagOf(c)));
        if (!hasBlock) continue;
        const decls = wrapperVisualStyle(child);
        for (const inner of Array.from(child.children)) {
          if (decls.length && BLOCK_TAGS.has(tagOf(inner))) copyMissingDeclarations(inner, decls);
        }
        while (child.firstChild) holder.insertBefore(child.firstChild, child);
        child.remove();
        changed = true;
      }
      if (!changed) break;
    }
  }

  function insideInlineContext(el, holder) {
    for (let p = el.parentNode; p && p !== holder; p = p.parentNode) {
      const tag = tagOf(p);
      if (tag === 'P' || /^H[1-6]$/.test(tag) || INLINE_FORMAT_TAGS.has(tag)) return true;
    }
    return false;
  }

  function divsToParagraphs(holder) {
    const divs = Array.from(holder.querySelectorAll('div')).reverse();
    for (const div of divs) {
      if (div.querySelector('p,div,ul,ol,li')) continue;
      if (div.getAttribute('contenteditable') === 'false' || div.hasAttribute('data-doc-object-id')) continue;
      if (div.hasAttribute('data-doc-generated') || insideInlineContext(div, holder)) continue;
      const p = div.ownerDocument.createElement('p');
      for (const attr of Array.from(div.attributes)) p.setAttribute(attr.name, attr.value);
      while (div.firstChild) p.appendChild(div.firstChild);
      div.replaceWith(p);
    }
  }

  function isInlineNode(node) {
    if (isText(node)) return true;
    if (!isElement(node)) return false;
    return !BLOCK_TAGS.has(tagOf(node));
  }

  function attachLooseInline(holder) {
    const doc = holder.ownerDocument;
    let run = [];
    const flush = (nextBlock) => {
      if (!run.length) return;
      const hasElement = run.some(isElement);
      const hasText = run.some((n) => isText(n) && visibleText(n.nodeValue).trim());
      const nodes = run;
      run = [];
      if (!hasElement && !hasText) {
        nodes.forEach((n) => n.remove());
        return;
      }
      const kept = nodes.filter((n) => !(isText(n) && !visibleText(n.nodeValue).trim()));
      nodes.forEach((n) => { if (!kept.includes(n)) n.remove(); });
      if (nextBlock && tagOf(nextBlock) === 'P') {
        const first = nextBlock.firstChild;
        kept.forEach((n) => nextBlock.insertBefore(n, first));
        return;
      }
      const p = doc.createElement('p');
      holder.insertBefore(p, kept[0]);
      kept.forEach((n) => p.appendChild(n));
    };
    for (const node of Array.from(holder.childNodes)) {
      if (node.nodeType === 8) { node.remove(); continue; }
      if (isInlineNode(node)) { run.push(node); continue; }
      flush(STORY_ROOT_TAGS.has(tagOf(node)) ? node : null);
    }
    flush(null);
  }

  function removeEmptyShells(holder) {
    const shells = Array.from(holder.querySelectorAll('p,div')).reverse();
    for (const el of shells) {
      if (!el.isConnected && !holder.contains(el)) continue;
      if (el.querySelector('p,div,ul,ol,li,table,h1,h2,h3,h4,h5,h6,blockquote')) continue;
      if (visibleText(el.textContent).trim()) continue;
      if (holdsMeaningfulDescendant(el) || carriesMeaning(el)) continue;
      el.remove();
    }
  }

  function removeZeroWidthTextNodes(holder) {
    const doc = holder.ownerDocument;
    const walker = doc.createTreeWalker(holder, 4);
    const doomed = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentNode !== holder && ZERO_WIDTH_ONLY_RE.test(n.nodeValue)) doomed.push(n);
    }
    doomed.forEach((n) => n.remove());
  }

  function attributeSignature(el) {
    return Array.from(el.attributes).map((a) => a.name + '=' + a.value).sort().join('\u0001');
  }

  function mergeable(a, b) {
    if (!isElement(a) || !isElement(b)) return false;
    const tag = tagOf(a);
    if (tag !== tagOf(b) || !INLINE_FORMAT_TAGS.has(tag)) return false;
    if (a.getAttribute('contenteditable') === 'false' || a.hasAttribute('id') || a.hasAttribute('name')) return false;
    return attributeSignature(a) === attributeSignature(b);
  }

  function cleanInlineChildren(parent) {
    const doc = parent.ownerDocument;
    for (const child of Array.from(parent.childNodes)) {
      if (!isElement(child) || !INLINE_FORMAT_TAGS.has(tagOf(child))) continue;
      if (visibleText(child.textContent).replace(/\u00a0/g, ' ').length) continue;
      if (child.querySelector(INLINE_MEDIA_SELECTOR)) continue;
      if (carriesMeaning(child) || Array.from(child.querySelectorAll('*')).some(carriesMeaning)) continue;
      const brs = child.querySelectorAll('br').length;
      for (let i = 0; i < brs; i += 1) parent.insertBefore(doc.createElement('br'), child);
      child.remove();
    }
    let changed = true;
    while (changed) {
      changed = false;
      for (let node = parent.firstChild; node; node = node.nextSibling) {
        const next = node.nextSibling;
        if (next && mergeable(node, next)) {
          while (next.firstChild) node.appendChild(next.firstChild);
          next.remove();
          changed = true;
          break;
        }
      }
    }
  }

  function cleanInlineFormatting(holder) {
    cleanInlineChildren(holder);
    for (const el of Array.from(holder.querySelectorAll('*'))) {
      if (holder.contains(el)) cleanInlineChildren(el);
    }
    holder.normalize();
  }

  function insertLineBreakTokens(holder) {
    const doc = holder.ownerDocument;
    for (const br of Array.from(holder.querySelectorAll('br'))) {
      const next = br.nextSibling;
      if (isText(next) && next.nodeValue.charAt(0) === '\n') continue;
      br.parentNode.insertBefore(doc.createTextNode('\n'), next);
    }
  }

  function separateBlocks(parent, isBlock) {
    const doc = parent.ownerDocument;
    const nodes = Array.from(parent.childNodes);
    for (let i = 0; i < nodes.length; i += 1) {
      const node = nodes[i];
      if (!isElement(node) || !isBlock(node)) continue;
      let j = i + 1;
      const between = [];
      while (j < nodes.length && isText(nodes[j]) && /^[ \t\r\n]*$/.test(nodes[j].nodeValue)) {
        between.push(nodes[j]);
        j += 1;
      }
      if (j >= nodes.length || !isElement(nodes[j]) || !isBlock(nodes[j])) continue;
      if (between.length) {
        between[0].nodeValue = '\n';
        between.slice(1).forEach((n) => n.remove());
      } else {
        parent.insertBefore(doc.createTextNode('\n'), nodes[j]);
      }
      i = j - 1;
    }
  }

  function insertBlockSeparators(holder) {
    separateBlocks(holder, (el) => BLOCK_TAGS.has(tagOf(el)));
    for (const list of Array.from(holder.querySelectorAll('ul,ol'))) {
      separateBlocks(list, (el) => tagOf(el) === 'LI' || tagOf(el) === 'UL' || tagOf(el) === 'OL');
    }
  }

  function normalizeHolder(holder) {
    clearFlowMarkers(holder);
    liftWrappedBlocks(holder);
    divsToParagraphs(holder);
    attachLooseInline(holder);
    removeEmptyShells(holder);
    removeZeroWidthTextNodes(holder);
    cleanInlineFormatting(holder);
    insertLineBreakTokens(holder);
    insertBlockSeparators(holder);
    return holder;
  }

  function normalizeStoryHtml(html) {
    const holder = holderFromHtml(html);
    if (!holder) return html;
    return normalizeHolder(holder).innerHTML;
  }

  // ---- slicing -------------------------------------------------------------------------------

  function isParagraphLike(el) {
    const tag = tagOf(el);
    if (PARAGRAPH_TAGS.has(tag)) return true;
    if (tag === 'DIV' || tag === 'BLOCKQUOTE') return !el.querySelector('p,li,div,blockquote');
    return false;
  }

  function numberParagraphs(holder) {
    let index = 0;
    let other = 0;
    for (const el of holder.querySelectorAll('*')) {
      if (isParagraphLike(el)) {
        el.setAttribute(KEY_ATTR, 'p' + index);
        index += 1;
      } else if (textLengthFromNode(el) > 0) {
        el.setAttribute(NODE_KEY_ATTR, 'n' + other);
        other += 1;
      }
    }
  }

  function mergeKeyedSiblings(story) {
    let changed = true;
    let guard = 0;
    while (changed && guard < 10000) {
      changed = false;
      guard += 1;
      for (const el of story.querySelectorAll('[' + NODE_KEY_ATTR + ']')) {
        const next = el.nextSibling;
        // Two halves of one element carry the same attributes; keys from different slicings may collide.
        if (isElement(next) && tagOf(next) === tagOf(el) && attributeSignature(next) === attributeSignature(el)) {
          while (next.firstChild) el.appendChild(next.firstChild);
          next.remove();
          changed = true;
          break;
        }
      }
    }
  }

  function clampOffsets(length, start, end) {
    let s = Number(start);
    s = Number.isFinite(s) ? Math.round(s) : 0;
    s = Math.max(0, Math.min(length, s));
    let e = Number(end);
    e = Number.isFinite(e) ? Math.round(e) : length;
    e = Math.max(s, Math.min(length, e));
    return [s, e];
  }

  // An element without text (line break, image, bookmark, empty field) sits at one offset; at a cut it
  // belongs to the side that ends there, so head and tail never both hold it.
  function atomInRange(pos, start, end) {
    if (pos > start && pos <= end) return true;
    return pos === start && start === 0 && end > 0;
  }

  function copyRange(node, state, start, end) {
    if (isText(node)) {
      const text = node.nodeValue;
      const from = state.offset;
      const to = from + text.length;
      state.offset = to;
      const a = Math.max(from, start);
      const b = Math.min(to, end);
      if (b > a) return node.ownerDocument.createTextNode(text.slice(a - from, b - from));
      return null;
    }
    if (!isElement(node)) return null;
    const length = textLengthFromNode(node);
    if (length === 0) {
      return atomInRange(state.offset, start, end) ? node.cloneNode(true) : null;
    }
    const rangeStart = state.offset;
    const copy = node.cloneNode(false);
    let kept = false;
    for (const child of Array.from(node.childNodes)) {
      const c = copyRange(child, state, start, end);
      if (c) { copy.appendChild(c); kept = true; }
    }
    const rangeEnd = state.offset;
    if (!kept) return null;
    if (copy.hasAttribute(KEY_ATTR)) {
      if (start > rangeStart && start < rangeEnd) markStart(copy);
      if (end > rangeStart && end < rangeEnd) markEnd(copy);
    }
    return copy;
  }

  // Splitting probes many cuts of one block in a row: the normalised, numbered story of the last input
  // is kept (copying a range never changes it), so each probe costs a copy instead of a parse.
  let lastSliced = { html: null, holder: null };

  function numberedStory(html) {
    const key = String(html == null ? '' : html);
    if (lastSliced.html === key && lastSliced.holder) return lastSliced.holder;
    const holder = holderFromHtml(key);
    if (!holder) return null;
    normalizeHolder(holder);
    numberParagraphs(holder);
    lastSliced = { html: key, holder };
    return holder;
  }

  // The slice as nodes in the parsing document: the numbered story itself when the slice is all of it.
  function sliceHolder(holder, start, end) {
    const length = textLengthFromNode(holder);
    const [s, e] = clampOffsets(length, start === undefined ? 0 : start, end);
    if (s === 0 && e === length) return holder;
    const out = holder.ownerDocument.createElement('div');
    const state = { offset: 0 };
    for (const child of Array.from(holder.childNodes)) {
      const c = copyRange(child, state, s, e);
      if (c) out.appendChild(c);
    }
    return out;
  }

  function sliceHtml(html, start, end) {
    const holder = numberedStory(html);
    if (!holder) return html;
    return sliceHolder(holder, start, end).innerHTML;
  }

  // The first element of sliceHtml's markup without writing and parsing it: a detached copy in the
  // parsing document (adjacent text runs joined, as the parser would), or null.
  function sliceElement(html, start, end) {
    const holder = numberedStory(html);
    if (!holder) return null;
    const out = sliceHolder(holder, start, end);
    const first = out.firstElementChild;
    if (!first) return null;
    const el = out === holder ? first.cloneNode(true) : first;
    el.normalize();
    return el;
  }

  // ---- joining -------------------------------------------------------------------------------

  function lastMatching(holder, selector) {
    const list = holder.querySelectorAll(selector);
    return list.length ? list[list.length - 1] : null;
  }

  function boundaryPair(story, fragment) {
    let left = lastMatching(story, '[' + END_ATTR + '="1"]');
    let right = fragment.querySelector('[' + START_ATTR + '="1"]');
    if (!left || !right) {
      const l = lastMatching(story, '[' + KEY_ATTR + ']');
      const r = fragment.querySelector('[' + KEY_ATTR + ']');
      if (l && r && l.getAttribute(KEY_ATTR) === r.getAttribute(KEY_ATTR)) {
        left = l;
        right = r;
      } else {
        return null;
      }
    }
    if (tagOf(left) !== tagOf(right)) return null;
    return [left, right];
  }

  function joinPair(left, right, fragment) {
    const skip = new Set(['margin-top', 'margin-bottom', 'text-align-last']);
    for (let i = 0; i < right.style.length; i += 1) {
      const prop = right.style.item(i);
      if (skip.has(prop) || left.style.getPropertyValue(prop)) continue;
      left.style.setProperty(prop, right.style.getPropertyValue(prop), right.style.getPropertyPriority(prop));
    }
    while (right.firstChild) left.appendChild(right.firstChild);
    if (right.getAttribute(END_ATTR) === '1') {
      const remembered = right.getAttribute(ORIG_BOTTOM_ATTR);
      left.setAttribute(END_ATTR, '1');
      left.style.setProperty('margin-bottom', '0px');
      if (remembered) left.setAttribute(ORIG_BOTTOM_ATTR, remembered);
      else left.removeAttribute(ORIG_BOTTOM_ATTR);
    } else {
      left.removeAttribute(END_ATTR);
      left.removeAttribute(ORIG_BOTTOM_ATTR);
      left.style.removeProperty('text-align-last');
      const bottom = right.style.getPropertyValue('margin-bottom');
      if (bottom) left.style.setProperty('margin-bottom', bottom, right.style.getPropertyPriority('margin-bottom'));
      else left.style.removeProperty('margin-bottom');
    }
    removeStyleIfEmpty(left);
    const leftList = left.parentNode;
    const rightList = right.parentNode;
    const listTag = tagOf(leftList);
    const sameLists = (listTag === 'UL' || listTag === 'OL') && tagOf(rightList) === listTag && leftList !== rightList;
    if (sameLists) {
      right.remove();
      while (rightList.firstChild) leftList.appendChild(rightList.firstChild);
      let up = rightList;
      while (up && up !== fragment) {
        const parent = up.parentNode;
        up.remove();
        if (!parent || parent === fragment || parent.childNodes.length) break;
        up = parent;
      }
      return;
    }
    let up = right.parentNode;
    right.remove();
    while (up && up !== fragment && !up.childNodes.length) {
      const parent = up.parentNode;
      up.remove();
      up = parent;
    }
  }

  function combineFragments(fragments) {
    const list = Array.isArray(fragments) ? fragments : [];
    const story = holderFromHtml('');
    if (!story) return list.map((f) => String(f == null ? '' : f)).join('');
    for (const html of list) {
      if (html == null || !String(html).trim()) continue;
      const fragment = holderFromHtml(html);
      const pair = boundaryPair(story, fragment);
      if (pair) joinPair(pair[0], pair[1], fragment);
      while (fragment.firstChild) story.appendChild(fragment.firstChild);
    }
    mergeKeyedSiblings(story);
    clearFlowMarkers(story);
    return normalizeHolder(story).innerHTML;
  }

  // ---- presentation --------------------------------------------------------------------------

  // Drawn px per page px of an element on the pages: rectangles measure the pages as drawn (the page stack
  // is scaled by the zoom), while lengths in the markup and tolerances are page pixels. box: the element's
  // rectangle when the caller has already read it. 1 for an element that is not laid out.
  function drawnScale(el, box) {
    const w = el ? el.offsetWidth : 0;
    if (!(w > 0)) return 1;
    return (box || el.getBoundingClientRect()).width / w || 1;
  }

  function lastLineFill(el) {
    if (!el.isConnected) return 1;
    const doc = el.ownerDocument;
    const previous = el.style.getPropertyValue('text-align-last');
    const previousPriority = el.style.getPropertyPriority('text-align-last');
    el.style.removeProperty('text-align-last');
    try {
      const range = doc.createRange();
      range.selectNodeContents(el);
      const rects = Array.from(range.getClientRects()).filter((r) => r.width > 0.2 && r.height > 0.2);
      if (!rects.length) return 1;
      let lowest = rects[0];
      for (const r of rects) if (r.bottom > lowest.bottom) lowest = r;
      const box = el.getBoundingClientRect();
      const f = drawnScale(el, box);
      const line = rects.filter((r) => Math.abs(r.top - lowest.top) <= 1.5 * f);
      const left = Math.min(...line.map((r) => r.left));
      const right = Math.max(...line.map((r) => r.right));
      const cs = doc.defaultView ? doc.defaultView.getComputedStyle(el) : null;
      const padding = cs ? (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0) : 0;
      // Padding is in page pixels, the box as drawn.
      const inner = box.width - padding * f;
      if (!(inner > 0)) return 1;
      return Math.max(0, Math.min(1, (right - left) / inner));
    } finally {
      if (previous) el.style.setProperty('text-align-last', previous, previousPriority);
    }
  }

  function applyContinuationPresentation(rootEl, baseAlignment) {
    if (!rootEl || !rootEl.querySelectorAll) return;
    const targets = Array.from(rootEl.querySelectorAll('[' + END_ATTR + '="1"]'));
    const rootAlign = rootEl.style ? rootEl.style.getPropertyValue('text-align') : '';
    for (const el of targets) {
      const align = el.style.getPropertyValue('text-align') || baseAlignment || rootAlign || '';
      if (String(align).trim().toLowerCase() === 'justify') {
        const fill = lastLineFill(el);
        el.style.setProperty('text-align-last', fill < JUSTIFY_LAST_LINE_MIN_FILL ? 'start' : 'justify');
      } else {
        el.style.removeProperty('text-align-last');
        removeStyleIfEmpty(el);
      }
    }
  }

  // ---- raw DOM offsets <-> story offsets -----------------------------------------------------
  // The live page holds raw markup; every caret or selection offset is converted here so that cutting,
  // joining, bookmarks and editing all count characters the same way.

  function pathFromRoot(rootNode, node) {
    const path = [];
    for (let n = node; n && n !== rootNode; n = n.parentNode) {
      if (!n.parentNode) return null;
      path.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
    }
    return path;
  }

  function nodeAtPath(rootNode, path) {
    let n = rootNode;
    for (const i of path) {
      n = n && n.childNodes[i];
      if (!n) return null;
    }
    return n;
  }

  function storyOffsetFromPoint(block, node, offset, options) {
    if (!block || !node) return 0;
    const inner = !!(options && options.inner);
    if (node !== block && !block.contains(node)) return 0;
    const doc = parsingDocument();
    if (!doc) return 0;
    const holder = doc.createElement('div');
    const cloneRoot = doc.importNode(block, true);
    holder.appendChild(cloneRoot);
    const path = pathFromRoot(block, node);
    const target = path ? nodeAtPath(cloneRoot, path) : null;
    if (!target) return 0;
    const probe = doc.createTextNode(PROBE_CHAR);
    if (isText(target)) {
      const at = Math.max(0, Math.min(target.nodeValue.length, Number(offset) || 0));
      if (ZERO_WIDTH_ONLY_RE.test(target.nodeValue)) {
        // Such a node vanishes from the story; the probe takes its place so no marker character is counted.
        target.nodeValue = PROBE_CHAR;
      } else {
        const rest = target.splitText(at);
        target.parentNode.insertBefore(probe, rest);
      }
    } else {
      const at = Math.max(0, Math.min(target.childNodes.length, Number(offset) || 0));
      target.insertBefore(probe, target.childNodes[at] || null);
    }
    let html;
    if (inner) {
      html = cloneRoot.innerHTML;
    } else {
      html = holder.innerHTML;
    }
    const normalised = holderFromHtml(html);
    normalizeHolder(normalised);
    const index = normalised.textContent.indexOf(PROBE_CHAR);
    return index < 0 ? 0 : index;
  }

  function candidatePoints(block) {
    const doc = block.ownerDocument;
    const points = [];
    const walker = doc.createTreeWalker(block, 1 | 4);
    points.push([block, 0]);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (isText(n)) {
        for (let i = 0; i <= n.nodeValue.length; i += 1) points.push([n, i]);
      } else if (tagOf(n) === 'BR' || textLengthFromNode(n) === 0) {
        const parent = n.parentNode;
        const idx = Array.prototype.indexOf.call(parent.childNodes, n);
        points.push([parent, idx + 1]);
      }
    }
    return points;
  }

  function pointFromStoryOffset(block, storyOffset, options) {
    if (!block) return null;
    const points = candidatePoints(block);
    const target = Math.max(0, Number(storyOffset) || 0);
    let low = 0;
    let high = points.length - 1;
    let best = points.length - 1;
    while (low <= high) {
      const mid = (low + high) >> 1;
      const value = storyOffsetFromPoint(block, points[mid][0], points[mid][1], options);
      if (value >= target) {
        best = mid;
        high = mid - 1;
      } else {
        low = mid + 1;
      }
    }
    return { node: points[best][0], offset: points[best][1] };
  }

  root.TalvoDtpTextFlow = Object.freeze({
    VERSION,
    textLengthFromNode,
    normalizeStoryHtml,
    sliceHtml,
    sliceElement,
    combineFragments,
    applyContinuationPresentation,
    drawnScale,
    clearFlowMarkers,
    markFlowStart: markStart,
    markFlowEnd: markEnd,
    storyOffsetFromPoint,
    pointFromStoryOffset
  });
})(typeof window !== 'undefined' ? window : globalThis);
