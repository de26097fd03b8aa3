/* Engine UI primitives: viewport capture and restore around a relayout, caret and line measurement, the
   text-loss guard, safe word cuts, the page grid, safe formula rendering, shape markup and letter case,
   plus the font and symbol pickers on top of the UI kit. Formula markup is allow-listed; nothing from a
   formula or a typed address ever runs as script. */
(function (root) {
  'use strict';

  const VERSION = '1.8.0';
  const COMMON_SYMBOLS = Object.freeze(['©', '®', '™', '°', '±', '×', '÷', '≠', '≈', '≤', '≥', '∞', '√', 'π', 'Σ', 'Δ', 'Ω', 'µ',
    '€', '£', '¥', '¢', '→', '←', '↑', '↓', '↔', '⇒', '▶', '⏹', '⏸', '✓', '✗', '★', '☆', '♥', '•', '…', '–', '—',
    '“', '”', '‘', '’', '«', '»', '§', '¶']);
  const FORMULA_BLOCKED_LATEX = /\\(def|gdef|edef|xdef|let|futurelet|newcommand|renewcommand|providecommand|global|includegraphics|href|url|htmlClass|htmlId|htmlStyle|htmlData)\b/i;
  const WRAPPER_SELECTOR = '.doc-unequal-flow-column[data-doc-generated="unequal-column"],.doc-section-flow-fragment[data-doc-generated="section-fragment"],.doc-section-flow-column[data-doc-generated="section-fragment-column"]';
  const TEXT_LOSS_MIN_BEFORE = 80;
  const TEXT_LOSS_MIN_AFTER = 12;
  const TEXT_LOSS_RATIO = 0.18;
  const SAFE_WORD_LOOKBACK = 80;
  const MEASURE_MIN_WIDTH = 40;
  const REFLOW_DELAYS = [[7, 240], [14, 420], [29, 650], [Infinity, 900]];
  const KATEX_OPTIONS = Object.freeze({ output: 'mathml', throwOnError: true, trust: false, maxExpand: 100, maxSize: 20, strict: 'ignore' });
  // MathML that KaTeX produces, and nothing else: every other element and attribute is dropped.
  const MATHML_ELEMENTS = new Set(['math', 'semantics', 'annotation', 'mrow', 'mi', 'mn', 'mo', 'ms', 'mtext', 'mspace',
    'msup', 'msub', 'msubsup', 'mfrac', 'msqrt', 'mroot', 'mstyle', 'merror', 'mpadded', 'mphantom', 'mfenced',
    'menclose', 'munder', 'mover', 'munderover', 'mtable', 'mtr', 'mtd', 'mlabeledtr', 'mmultiscripts',
    'mprescripts', 'none']);
  const MATHML_ATTRIBUTES = new Set(['xmlns', 'display', 'mathvariant', 'mathsize', 'stretchy', 'fence', 'separator',
    'lspace', 'rspace', 'form', 'largeop', 'movablelimits', 'accent', 'accentunder', 'columnalign', 'rowalign',
    'columnspacing', 'rowspacing', 'columnlines', 'rowlines', 'frame', 'framespacing', 'equalrows', 'equalcolumns',
    'displaystyle', 'scriptlevel', 'width', 'height', 'depth', 'voffset', 'linethickness', 'notation', 'encoding',
    'minsize', 'maxsize', 'symmetric', 'rowspan', 'columnspan', 'align', 'open', 'close', 'separators', 'bevelled',
    'numalign', 'denomalign']);
  const MM_PER_PX = 25.4 / 96;

  const isEl = (n) => !!n && n.nodeType === 1;
  const docOf = (n) => (n && n.ownerDocument) || root.document;
  // Drawn px per page px (the pages may be drawn scaled), as the slicing kernel measures it.
  const drawnScale = (el, box) => {
    const kernel = root.TalvoDtpTextFlow;
    return kernel && typeof kernel.drawnScale === 'function' ? kernel.drawnScale(el, box) : 1;
  };

  // ---- fonts -------------------------------------------------------------------------------

  function cleanFamily(value) {
    const first = String(value == null ? '' : value).split(',')[0] || '';
    const clean = first.replace(/["']/g, '').replace(/\s+/g, ' ').trim();
    return clean || 'Inter';
  }

  function normalizeCatalog(catalog) {
    const list = Array.isArray(catalog) ? catalog : (catalog && Array.isArray(catalog.fonts) ? catalog.fonts : []);
    const seen = new Set();
    const out = [];
    for (const entry of list) {
      const family = cleanFamily(typeof entry === 'string' ? entry : entry && entry.family);
      if (seen.has(family.toLowerCase())) continue;
      seen.add(family.toLowerCase());
      out.push({ family, category: (entry && typeof entry === 'object' && entry.category) || 'sans-serif' });
    }
    return out.sort((a, b) => a.family.localeCompare(b.family, 'en', { sensitivity: 'base' }));
  }

  function normalizeFamily(value, catalog) {
    const clean = cleanFamily(value);
    const list = normalizeCatalog(catalog);
    const lower = clean.toLowerCase();
    const exact = list.find((f) => f.family.toLowerCase() === lower);
    if (exact) return exact.family;
    const squash = (s) => s.toLowerCase().replace(/[^a-z0-9]/g, '');
    const loose = list.find((f) => squash(f.family) === squash(clean));
    return loose ? loose.family : clean;
  }

  function usedFontFamilies(rootEl, styles, catalog, defaultFamily) {
    const list = normalizeCatalog(catalog);
    const used = new Set([normalizeFamily(defaultFamily || 'Inter', list)]);
    const add = (v) => {
      if (!v) return;
      const fam = normalizeFamily(v, list);
      if (list.some((f) => f.family === fam)) used.add(fam);
    };
    if (rootEl && rootEl.querySelectorAll) {
      rootEl.querySelectorAll('[style*="font-family"]').forEach((el) => add(el.style.fontFamily));
      rootEl.querySelectorAll('font[face]').forEach((el) => add(el.getAttribute('face')));
      const styleMap = styles && typeof styles === 'object' ? styles : {};
      rootEl.querySelectorAll('[data-doc-style],[data-doc-character-style]').forEach((el) => {
        for (const key of [el.getAttribute('data-doc-style'), el.getAttribute('data-doc-character-style')]) {
          const s = key && styleMap[key];
          if (s && (s.fontFamily || s.family)) add(s.fontFamily || s.family);
        }
      });
    }
    return Array.from(used).sort((a, b) => a.localeCompare(b, 'en', { sensitivity: 'base' }));
  }

  // Sections in the UI kit's shape ({selected, used, all, groups: [{family, fonts}]}, plus missing).
  function fontMenuSections(catalog, used, selected) {
    const list = normalizeCatalog(catalog);
    const fonts = list.map((f) => f.family);
    const sel = normalizeFamily(selected || 'Inter', list);
    const usedList = Array.from(new Set(Array.from(used || []).map((u) => normalizeFamily(u, list))));
    const missing = Array.from(new Set(usedList.concat([sel]).filter((f) => !fonts.includes(f))));
    const kit = root.TalvoUI;
    if (kit && typeof kit.buildFontMenuSections === 'function') {
      return Object.assign({}, kit.buildFontMenuSections(list, usedList, sel), { missing });
    }
    const usedSet = new Set(usedList.map((u) => u.toLowerCase()));
    const rest = list.filter((f) => !usedSet.has(f.family.toLowerCase()));
    const categories = Array.from(new Set(rest.map((f) => f.category)));
    return {
      selected: sel,
      used: usedList,
      all: rest.map((f) => f.family),
      groups: categories.map((c) => ({ family: c, fonts: rest.filter((f) => f.category === c).map((f) => f.family) })),
      missing
    };
  }

  // ---- viewport ----------------------------------------------------------------------------

  function viewportTarget(stack, preferred) {
    if (isEl(preferred) && preferred.isConnected && stack && stack.contains(preferred)) return preferred;
    const doc = docOf(stack);
    const sel = doc && doc.getSelection ? doc.getSelection() : null;
    const node = sel ? (sel.focusNode || sel.anchorNode) : null;
    const el = node ? (isEl(node) ? node : node.parentElement) : null;
    if (el && stack && stack.contains(el)) return el.closest('[data-doc-block-id]') || el.closest('.doc-page') || el;
    if (isEl(preferred) && preferred.isConnected) return preferred;
    return null;
  }

  function intersects(rect, view) {
    return rect.bottom > view.top && rect.top < view.bottom && rect.right > view.left && rect.left < view.right;
  }

  function captureViewport(scroll, stack, preferred) {
    if (!scroll || !stack) return null;
    const view = scroll.getBoundingClientRect();
    const pages = Array.from(stack.querySelectorAll('.doc-page'));
    const target = viewportTarget(stack, preferred);
    const preferredBlock = target ? target.closest('[data-doc-block-id]') : null;
    const preferredPage = target ? target.closest('.doc-page') : null;
    let page = preferredPage && intersects(preferredPage.getBoundingClientRect(), view) ? preferredPage : null;
    if (!page && pages.length) {
      const cx = (view.left + view.right) / 2;
      const cy = (view.top + view.bottom) / 2;
      let best = Infinity;
      for (const p of pages) {
        const r = p.getBoundingClientRect();
        const dx = Math.max(r.left - cx, 0, cx - r.right);
        const dy = Math.max(r.top - cy, 0, cy - r.bottom);
        const dist = dx * dx + dy * dy;
        if (dist < best) { best = dist; page = p; }
      }
    }
    let block = preferredBlock && intersects(preferredBlock.getBoundingClientRect(), view) ? preferredBlock : null;
    if (!block) {
      const cy = (view.top + view.bottom) / 2;
      let best = Infinity;
      for (const b of stack.querySelectorAll('.page-content > [data-doc-block-id]')) {
        const r = b.getBoundingClientRect();
        if (!intersects(r, view)) continue;
        const d = Math.abs((r.top + r.bottom) / 2 - cy);
        if (d < best) { best = d; block = b; }
      }
    }
    if (!block && page) block = page.querySelector('.page-content > [data-doc-block-id]');
    return {
      scrollTop: scroll.scrollTop,
      scrollLeft: scroll.scrollLeft,
      pageIndex: page ? pages.indexOf(page) : -1,
      pageOffsetTop: page ? page.getBoundingClientRect().top - view.top : null,
      blockId: block ? block.getAttribute('data-doc-block-id') || '' : '',
      blockOffsetTop: block ? block.getBoundingClientRect().top - view.top : null
    };
  }

  function reanchor(scroll, stack, anchor) {
    if (!scroll || !stack || !anchor) return;
    const view = scroll.getBoundingClientRect();
    const pages = Array.from(stack.querySelectorAll('.doc-page'));
    if (anchor.blockId && anchor.blockOffsetTop !== null) {
      let best = null;
      let bestDist = Infinity;
      for (const el of stack.querySelectorAll('[data-doc-block-id]')) {
        if (el.getAttribute('data-doc-block-id') !== anchor.blockId || !el.isConnected) continue;
        const idx = pages.indexOf(el.closest('.doc-page'));
        const dist = Math.abs(idx - anchor.pageIndex);
        if (dist < bestDist) { bestDist = dist; best = el; }
      }
      if (best) {
        const drift = best.getBoundingClientRect().top - view.top - anchor.blockOffsetTop;
        scroll.scrollTop = Math.max(0, scroll.scrollTop + drift);
        scroll.scrollLeft = anchor.scrollLeft;
        return;
      }
    }
    if (anchor.pageIndex >= 0 && anchor.pageOffsetTop !== null && pages.length) {
      const page = pages[Math.min(anchor.pageIndex, pages.length - 1)];
      const drift = page.getBoundingClientRect().top - view.top - anchor.pageOffsetTop;
      scroll.scrollTop = Math.max(0, scroll.scrollTop + drift);
    } else {
      scroll.scrollTop = Math.max(0, anchor.scrollTop);
    }
    scroll.scrollLeft = anchor.scrollLeft;
  }

  function restoreViewport(scroll, stack, anchor) {
    if (!scroll || !anchor) return;
    scroll.scrollTop = Math.max(0, Number(anchor.scrollTop) || 0);
    scroll.scrollLeft = Math.max(0, Number(anchor.scrollLeft) || 0);
    const win = docOf(scroll).defaultView || root;
    const raf = typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : (fn) => setTimeout(fn, 16);
    raf(() => {
      reanchor(scroll, stack, anchor);
      raf(() => reanchor(scroll, stack, anchor));
    });
  }

  // ---- measurement -------------------------------------------------------------------------

  function safeWordSplitCut(plain, best, minOffset, total) {
    const text = String(plain || '');
    const length = Number.isFinite(Number(total)) ? Number(total) : text.length;
    let cut = Math.floor(Number(best) || 0);
    const isSpace = (c) => c === ' ' || c === '\n' || c === '\t' || c === '\u00a0' || /\s/.test(c || 'x');
    if (cut > 0 && cut < text.length && !isSpace(text.charAt(cut - 1)) && !isSpace(text.charAt(cut))) {
      let i = cut - 1;
      while (i >= 0 && !(text.charAt(i) === ' ' || text.charAt(i) === '\n' || text.charAt(i) === '\t')) i -= 1;
      const back = cut - i;
      const min = Math.max(0, Math.floor(Number(minOffset) || 0));
      if (i >= 0 && back > 0 && back <= SAFE_WORD_LOOKBACK && i + 1 >= min) cut = i + 1;
    }
    return Math.max(1, Math.min(Math.max(1, length - 1), cut));
  }

  function measureBlockLineCount(block, container) {
    if (!isEl(block) || !isEl(container) || !container.isConnected) return 1;
    const doc = docOf(container);
    const win = doc.defaultView || root;
    let probe = null;
    try {
      const cs = win.getComputedStyle(container);
      const count = parseInt(cs.columnCount, 10);
      const columns = Number.isFinite(count) && count > 1 ? count : 1;
      const gap = parseFloat(cs.columnGap) || 0;
      const inner = container.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
      const width = Math.max(MEASURE_MIN_WIDTH, (inner - gap * (columns - 1)) / columns);
      probe = doc.createElement('div');
      probe.className = 'page-content document-line-measure';
      probe.setAttribute('data-doc-generated', 'line-measure');
      probe.setAttribute('aria-hidden', 'true');
      Object.assign(probe.style, {
        position: 'absolute', visibility: 'hidden', left: '-100000px', top: '0px', right: 'auto', bottom: 'auto',
        width: width + 'px', height: 'auto', columnCount: '1', fontFamily: cs.fontFamily, fontSize: cs.fontSize,
        lineHeight: cs.lineHeight, letterSpacing: cs.letterSpacing
      });
      const clone = block.cloneNode(true);
      probe.appendChild(clone);
      (container.parentNode || doc.body).appendChild(probe);
      const ccs = win.getComputedStyle(clone);
      const lineHeight = parseFloat(ccs.lineHeight);
      // The box as drawn, back in page pixels (the pages may be drawn scaled).
      const drawn = clone.getBoundingClientRect();
      const f = drawnScale(clone, drawn);
      const usable = drawn.height / f - (parseFloat(ccs.paddingTop) || 0) - (parseFloat(ccs.paddingBottom) || 0) -
        (parseFloat(ccs.borderTopWidth) || 0) - (parseFloat(ccs.borderBottomWidth) || 0);
      const simple = !clone.querySelector('br,sup,sub,[style*="vertical-align"]');
      if (lineHeight > 0 && usable > 0 && simple) return Math.max(1, Math.round(usable / lineHeight));
      const range = doc.createRange();
      range.selectNodeContents(clone);
      const tops = [];
      for (const r of range.getClientRects()) {
        if (r.width <= 0 && r.height <= 0) continue;
        const t = Math.round(r.top * 2) / 2;
        if (!tops.some((x) => Math.abs(x - t) <= 0.75)) tops.push(t);
      }
      if (tops.length) return tops.length;
      return Math.max(1, Math.round(usable / (lineHeight > 0 ? lineHeight : 16)));
    } catch (err) {
      return 1;
    } finally {
      if (probe) probe.remove();
    }
  }

  function contentHasVisualBottomOverflow(container, safety) {
    if (!isEl(container) || !container.isConnected) return false;
    if (container.scrollHeight < container.clientHeight - 2) return false;
    const doc = docOf(container);
    const win = doc.defaultView || root;
    const box = container.getBoundingClientRect();
    // The tolerances are page pixels; the pages may be drawn scaled (f drawn px per page px).
    const f = drawnScale(container, box);
    const margin = (Number.isFinite(Number(safety)) ? Number(safety) : 0.5) * f;
    const limit = box.bottom - margin;
    const children = Array.from(container.children);
    for (let i = children.length - 1; i >= 0; i -= 1) {
      const child = children[i];
      if (child.matches('.page-break,.section-break,[data-doc-generated]')) continue;
      if (win.getComputedStyle(child).position === 'absolute') continue;
      const r = child.getBoundingClientRect();
      if (r.height <= 0) continue;
      if (r.bottom > limit + 0.35 * f) return true;
      if (r.bottom < limit - 2 * f) return false;
      const range = doc.createRange();
      range.selectNodeContents(child);
      let lowest = -Infinity;
      for (const t of range.getClientRects()) if (t.width > 0.1 && t.height > 0.1 && t.bottom > lowest) lowest = t.bottom;
      const bottom = lowest > -Infinity ? lowest : r.bottom;
      return bottom > limit + 0.35 * f;
    }
    return false;
  }

  // ---- typing markers, caret and links -----------------------------------------------------

  function cleanTypingMarkers(rootNode) {
    const scope = rootNode || root.document;
    if (!scope || !scope.querySelectorAll) return;
    // Innermost first: toggling a format twice at one caret nests markers, and an outer marker is
    // only empty once the ones inside it are gone.
    for (const marker of Array.from(scope.querySelectorAll('[data-talvo-typing]')).reverse()) {
      const doc = docOf(marker);
      const walker = doc.createTreeWalker(marker, 4);
      const texts = [];
      for (let t = walker.nextNode(); t; t = walker.nextNode()) texts.push(t);
      const tab = marker.getAttribute('data-talvo-typing') === 'tab';
      // A tab's caret marker holding nothing but its zero-width space is where the caret waits: kept.
      if (tab && !marker.children.length && !marker.textContent.replace(/\u200B/g, '')) continue;
      for (const t of texts) {
        {
          // Character by character, never by rewriting the node: a live caret in it keeps its place.
          for (let i = t.nodeValue.lastIndexOf('\u200B'); i >= 0; i = t.nodeValue.lastIndexOf('\u200B', i - 1)) {
            t.deleteData(i, 1);
            if (i === 0) break;
          }
        }
      }
      if (marker.textContent || marker.children.length) marker.removeAttribute('data-talvo-typing');
      else marker.remove();
    }
  }

  function editorReflowDelay(pageCount) {
    const n = Math.max(1, Math.floor(Number(pageCount) || 1));
    for (const [max, ms] of REFLOW_DELAYS) if (n <= max) return ms;
    return 900;
  }

  function livePageIndex(content, stack) {
    const page = content && content.closest ? content.closest('.doc-page') : null;
    if (!page || !stack) return -1;
    return Array.prototype.indexOf.call(stack.children, page);
  }

  // The caret offset in the one offset space of the slicing kernel (see TalvoDtpTextFlow).
  function caretOffsetInContent(content) {
    if (!content) return null;
    const sel = docOf(content).getSelection();
    if (!sel || !sel.rangeCount || !sel.isCollapsed) return null;
    const node = sel.focusNode;
    if (!node || (node !== content && !content.contains(node))) return null;
    const kernel = root.TalvoDtpTextFlow;
    if (kernel && typeof kernel.storyOffsetFromPoint === 'function') {
      return kernel.storyOffsetFromPoint(content, node, sel.focusOffset, { inner: true });
    }
    const range = docOf(content).createRange();
    range.setStart(content, 0);
    range.setEnd(node, sel.focusOffset);
    return range.toString().length;
  }

  function activePageIndex(scroll, stack, current) {
    if (!stack) return 0;
    const pages = Array.from(stack.querySelectorAll('.doc-page'));
    if (!pages.length) return 0;
    const sel = docOf(stack).getSelection();
    const node = sel && sel.anchorNode;
    const el = node ? (isEl(node) ? node : node.parentElement) : null;
    const page = el && stack.contains(el) ? el.closest('.doc-page') : null;
    if (page) return pages.indexOf(page);
    if (!scroll) return Math.max(0, Math.min(pages.length - 1, Number(current) || 0));
    const view = scroll.getBoundingClientRect();
    const cy = (view.top + view.bottom) / 2;
    let best = Math.max(0, Math.min(pages.length - 1, Math.floor(Number(current) || 0)));
    let bestDist = Infinity;
    pages.forEach((p, i) => {
      const r = p.getBoundingClientRect();
      const d = Math.max(r.top - cy, 0, cy - r.bottom);
      if (d < bestDist) { bestDist = d; best = i; }
    });
    return best;
  }

  const AUTO_LINK_RE = /((?:https?:\/\/|www\.)[^\s<>]+)(\s*)$/i;
  const AUTO_LINK_TAIL = /[.,;:!?)]+$/;
  const AUTO_LINK_HOST = /\.[A-Za-z]{2,}(?::\d+)?(?:[/?#]|$)/;

  function autoLinkAtSelection(rootEl) {
    if (!rootEl) return false;
    const doc = docOf(rootEl);
    const sel = doc.getSelection();
    if (!sel || !sel.rangeCount || !sel.isCollapsed) return false;
    const node = sel.focusNode;
    if (!node || node.nodeType !== 3 || !rootEl.contains(node)) return false;
    const parent = node.parentElement;
    if (!parent || parent.closest('a,[contenteditable="false"]')) return false;
    const before = node.nodeValue.slice(0, sel.focusOffset);
    const m = AUTO_LINK_RE.exec(before);
    if (!m) return false;
    let address = m[1];
    const tailMatch = AUTO_LINK_TAIL.exec(address);
    const punctuation = tailMatch ? tailMatch[0] : '';
    if (punctuation) address = address.slice(0, -punctuation.length);
    if (!AUTO_LINK_HOST.test(address.replace(/^https?:\/\//i, ''))) return false;
    const start = m.index;
    const after = node.splitText(start);
    const rest = after.splitText(m[0].length);
    const a = doc.createElement('a');
    a.textContent = address;
    a.setAttribute('href', /^https?:\/\//i.test(address) ? address : 'https://' + address);
    const trailing = doc.createTextNode(punctuation + m[2]);
    parent.insertBefore(a, after);
    parent.insertBefore(trailing, after);
    after.remove();
    const range = doc.createRange();
    range.setStart(trailing, trailing.nodeValue.length);
    range.collapse(true);
    sel.removeAllRanges();
    sel.addRange(range);
    void rest;
    return true;
  }

  function selectionSubranges(range, stack) {
    if (!range || !stack) return [];
    const doc = docOf(stack);
    const out = [];
    for (const block of stack.querySelectorAll('.page-content [data-doc-block-id]')) {
      if (block.parentElement && block.parentElement.closest('[data-doc-block-id]')) continue;
      if (!range.intersectsNode(block)) continue;
      const r = doc.createRange();
      r.selectNodeContents(block);
      if (range.compareBoundaryPoints(0, r) > 0) r.setStart(range.startContainer, range.startOffset); // START_TO_START
      if (range.compareBoundaryPoints(2, r) < 0) r.setEnd(range.endContainer, range.endOffset); // END_TO_END
      if (!r.collapsed) out.push(r);
    }
    return out;
  }

  // ---- text-loss guard ---------------------------------------------------------------------

  function flowTextLength(html) {
    const doc = root.document;
    if (!doc) return String(html || '').length;
    const template = doc.createElement('template');
    template.innerHTML = String(html == null ? '' : html);
    const holder = template.content;
    let wrappers = holder.querySelectorAll(WRAPPER_SELECTOR);
    while (wrappers.length) {
      for (const w of Array.from(wrappers)) {
        while (w.firstChild) w.parentNode.insertBefore(w.firstChild, w);
        w.remove();
      }
      wrappers = holder.querySelectorAll(WRAPPER_SELECTOR);
    }
    holder.querySelectorAll('[data-doc-generated],.table-of-contents,.doc-shape,.doc-chart,.doc-formula,table,img').forEach((el) => el.remove());
    return String(holder.textContent || '').replace(/\s+/g, ' ').trim().length;
  }

  function catastrophicTextLoss(before, after) {
    const a = flowTextLength(before);
    if (a < TEXT_LOSS_MIN_BEFORE) return false;
    return flowTextLength(after) < Math.max(TEXT_LOSS_MIN_AFTER, Math.floor(TEXT_LOSS_RATIO * a));
  }

  // ---- formulas ----------------------------------------------------------------------------

  function sanitizeMathNode(el) {
    for (const child of Array.from(el.childNodes)) {
      if (child.nodeType === 3) continue;
      if (child.nodeType !== 1) { child.remove(); continue; }
      const name = String(child.localName || '').toLowerCase();
      if (!MATHML_ELEMENTS.has(name)) { child.remove(); continue; }
      for (const attr of Array.from(child.attributes)) {
        if (!MATHML_ATTRIBUTES.has(attr.name.toLowerCase())) child.removeAttribute(attr.name);
      }
      sanitizeMathNode(child);
    }
  }

  function sanitizeFormulaMathml(text) {
    const source = String(text == null ? '' : text).trim();
    if (!source.includes('<math')) return '';
    const doc = root.document;
    if (!doc) return '';
    const template = doc.createElement('template');
    template.innerHTML = source;
    const math = template.content.querySelector('math');
    if (!math) return '';
    for (const attr of Array.from(math.attributes)) {
      if (!MATHML_ATTRIBUTES.has(attr.name.toLowerCase())) math.removeAttribute(attr.name);
    }
    sanitizeMathNode(math);
    return math.outerHTML;
  }

  function formulaRenderResult(latex, displayMode, labels) {
    const l = labels || {};
    const invalid = l.invalid || 'Invalid formula';
    const unavailable = l.unavailable || 'Formula renderer unavailable';
    const src = String(latex == null ? '' : latex).trim();
    if (!src) return { mathml: '', error: '' };
    if (FORMULA_BLOCKED_LATEX.test(src)) return { mathml: '', error: invalid };
    const katex = root.TalvoKaTeX || root.katex;
    if (!katex || typeof katex.renderToString !== 'function') return { mathml: '', error: unavailable };
    try {
      const html = katex.renderToString(src, Object.assign({}, KATEX_OPTIONS, { displayMode: displayMode !== false, macros: {} }));
      const mathml = sanitizeFormulaMathml(html);
      return mathml ? { mathml, error: '' } : { mathml: '', error: invalid };
    } catch (err) {
      const message = err && err.message ? String(err.message).replace(/^KaTeX parse error:\s*/, '') : invalid;
      return { mathml: '', error: message || invalid };
    }
  }

  // ---- shapes, grid and case ---------------------------------------------------------------

  function shapeMarkup(kind, options, escape) {
    const o = options || {};
    const esc = typeof escape === 'function' ? escape : (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
    const k = kind || 'rectangle';
    const num = (v, d) => (Number.isFinite(Number(v)) ? Number(v) : d);
    const width = Math.max(3, num(o.widthMm, 35));
    const height = Math.max(3, num(o.heightMm, 22));
    const attrs = [
      ['class', 'doc-shape'], ['contenteditable', 'false'],
      ['data-doc-object-id', o.id || 'shape-' + Date.now().toString(36)], ['data-shape-kind', k],
      ['data-shape-fill-type', 'solid'], ['data-shape-fill-color1', '#dbeafe'], ['data-shape-fill-color2', '#93c5fd'],
      ['data-shape-gradient-stops', JSON.stringify([{ color: '#dbeafe', offset: 0 }, { color: '#93c5fd', offset: 100 }])],
      ['data-shape-fill-image-src', ''], ['data-shape-fill-image-name', ''], ['data-shape-fill-image-fit', 'cover'],
      ['data-shape-gradient-type', 'linear'], ['data-shape-gradient-angle', '0'],
      ['data-shape-gradient-center-x', '50'], ['data-shape-gradient-center-y', '50'], ['data-shape-gradient-shape', 'circle'],
      ['data-shape-gradient-radius-x', '70'], ['data-shape-gradient-radius-y', '70'], ['data-shape-outline-color', '#2563eb'],
      ['data-shape-line-width', '1'], ['data-shape-line-style', 'solid'], ['data-shape-radius', '0'],
      ['data-wrap', o.wrap || 'left'], ['data-anchor', o.anchor || 'page'], ['data-anchor-block-id', o.anchorBlockId || ''],
      ['data-position-x-mm', String(num(o.x, 0))], ['data-position-y-mm', String(Math.max(0, num(o.y, 0)))],
      ['data-rotation', '0'], ['data-flip-x', '0'], ['data-flip-y', '0'],
      ['style', 'width: ' + width + 'mm; height: ' + height + 'mm']
    ];
    const attrText = attrs.map(([n, v]) => n + '="' + esc(v) + '"').join(' ');
    return '<span ' + attrText + '><svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true"></svg>' +
      '<span class="doc-shape-label" contenteditable="false"></span></span>';
  }

  function computePageColumns(viewportWidth, scale, pageWidthPx, gap, padding, maxColumns) {
    const g = Number.isFinite(Number(gap)) ? Number(gap) : 22;
    const pad = Number.isFinite(Number(padding)) ? Number(padding) : 80;
    const max = Math.max(1, Math.floor(Number.isFinite(Number(maxColumns)) ? Number(maxColumns) : 4));
    const s = Math.max(0.1, Number(scale) || 1);
    const available = Math.max(0, (Number(viewportWidth) || 0) - pad) / s;
    const page = Math.max(1, Number(pageWidthPx) || 1);
    return Math.max(1, Math.min(max, Math.floor((available + g) / (page + g))));
  }

  function changeCaseText(text, mode) {
    const s = String(text == null ? '' : text);
    if (mode === 'lower') return s.toLocaleLowerCase();
    if (mode === 'upper') return s.toLocaleUpperCase();
    if (mode === 'title') return s.replace(/(^|[\s\u00a0]+)(\p{L})/gu, (m, space, letter) => space + letter.toLocaleUpperCase());
    return s;
  }

  // ---- paragraph parts ---------------------------------------------------------------------

  // A part of a text block between two offsets of the kernel's offset space, with the block's id.
  // Headings and quotes are cut the same way as paragraphs, so every caller counts characters alike.
  function paragraphPart(block, start, end, id, helpers) {
    if (!isEl(block)) return null;
    const h = helpers || {};
    const doc = docOf(block);
    const kernel = root.TalvoDtpTextFlow;
    const a = Math.max(0, Math.floor(Number(start) || 0));
    const endNumber = Number(end);
    const b = Number.isFinite(endNumber) ? Math.max(a, Math.floor(endNumber)) : undefined;
    const clear = typeof h.clearFlowMarkers === 'function' ? h.clearFlowMarkers : (el) => el;
    let part = null;
    if (b !== undefined && a === b) {
      part = block.cloneNode(false);
      part.innerHTML = '<br>';
    } else if (kernel) {
      const html = kernel.sliceHtml(block.outerHTML, a, b);
      if (typeof h.htmlElementFromFragment === 'function') {
        part = h.htmlElementFromFragment(html, block);
      } else {
        const t = doc.createElement('template');
        t.innerHTML = html;
        part = t.content.firstElementChild ? doc.importNode(t.content.firstElementChild, true) : block.cloneNode(true);
      }
    } else {
      part = block.cloneNode(true);
    }
    if (id) part.setAttribute('data-doc-block-id', id);
    clear(part);
    return part;
  }

  // ---- instance ----------------------------------------------------------------------------

  function create(options) {
    const o = options || {};
    const doc = o.document || root.document;
    const tr = typeof o.tr === 'function' ? o.tr : (k, f) => f;
    const ui = () => root.TalvoUI || null;
    let fontPicker = null;
    let symbolPicker = null;
    let changeCaseSaved = null;

    function closeFont() {
      if (fontPicker && typeof fontPicker.close === 'function') fontPicker.close();
      fontPicker = null;
    }

    function openFont(select) {
      const kit = ui();
      if (!kit || typeof kit.openFontPicker !== 'function' || !select) return null;
      if (fontPicker && fontPicker.anchor === select) {
        const first = fontPicker.node && fontPicker.node.querySelector('input,button');
        if (first) first.focus();
        return fontPicker;
      }
      closeFont();
      const catalog = typeof o.getFontCatalog === 'function' ? o.getFontCatalog() : [];
      const used = typeof o.getUsedFonts === 'function' ? o.getUsedFonts() : [];
      const sections = fontMenuSections(catalog, used, select.value || 'Inter');
      fontPicker = kit.openFontPicker(select, {
        sections,
        groups: sections.groups,
        missing: sections.missing,
        labels: { fontFamily: tr('fontFamily', 'Font family'), used: tr('usedFonts', 'Used fonts'), all: tr('allFonts', 'All fonts'), missing: tr('missingFont', 'Missing') },
        minWidth: 230,
        maxHeight: 440,
        iconCheck: typeof o.icon === 'function' ? o.icon('check') : '',
        onSelect: (family) => {
          if (select.tagName === 'SELECT' && !Array.from(select.options).some((op) => op.value === family)) {
            const op = doc.createElement('option');
            op.value = family;
            op.textContent = family;
            select.appendChild(op);
          }
          select.value = family;
          select.style.fontFamily = family;
          if (typeof o.onFont === 'function') o.onFont(select, family);
          fontPicker = null;
        }
      });
      return fontPicker;
    }

    function closeSymbol() {
      if (symbolPicker && typeof symbolPicker.close === 'function') symbolPicker.close();
      symbolPicker = null;
    }

    function openSymbol(anchor) {
      const kit = ui();
      if (!kit || typeof kit.openSymbolPicker !== 'function') return null;
      closeSymbol();
      const symbols = Array.isArray(kit.DEFAULT_SYMBOLS) ? kit.DEFAULT_SYMBOLS : COMMON_SYMBOLS;
      symbolPicker = kit.openSymbolPicker(anchor, {
        symbols,
        title: tr('symbols', 'Symbols'),
        closeLabel: tr('close', 'Close'),
        insertLabel: tr('insertSymbol', 'Insert symbol'),
        iconClose: typeof o.icon === 'function' ? o.icon('x') : '',
        onSelect: (symbol) => { if (typeof o.onSymbol === 'function') o.onSymbol(symbol); }
      });
      return symbolPicker;
    }

    function updatePageGrid(scroll, stack, pageWidthPx, scale) {
      if (!stack) return 1;
      const flat = scroll && (scroll.classList.contains('web-layout') || scroll.classList.contains('draft-layout'));
      const columns = flat ? 1 : computePageColumns(scroll ? scroll.clientWidth : 0, scale, pageWidthPx);
      stack.classList.toggle('multi-page-grid', columns > 1);
      stack.style.setProperty('--page-columns', String(columns));
      return columns;
    }

    function applyChangeCase(mode) {
      const sel = doc.getSelection();
      let range = null;
      if (changeCaseSaved && changeCaseSaved.range && changeCaseSaved.range.startContainer.isConnected && changeCaseSaved.range.endContainer.isConnected) {
        range = changeCaseSaved.range;
      } else if (sel && sel.rangeCount && !sel.isCollapsed) {
        range = sel.getRangeAt(0);
      }
      if (!range || !o.stack) return false;
      const parts = selectionSubranges(range, o.stack);
      for (const part of parts.reverse()) {
        const fragment = part.extractContents();
        const walker = doc.createTreeWalker(fragment, 4);
        for (let t = walker.nextNode(); t; t = walker.nextNode()) t.nodeValue = changeCaseText(t.nodeValue, mode);
        part.insertNode(fragment);
      }
      changeCaseSaved = null;
      if (typeof o.commitLocalChange === 'function') o.commitLocalChange(tr('historyFormattingChanged', 'Formatting changed'));
      return parts.length > 0;
    }

    function rememberChangeCaseSelection() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || sel.isCollapsed || !o.stack || !o.stack.contains(sel.anchorNode)) return;
      changeCaseSaved = {
        range: sel.getRangeAt(0).cloneRange(),
        bookmark: typeof o.captureLogicalSelection === 'function' ? o.captureLogicalSelection() : null,
        viewport: typeof o.currentCaretViewport === 'function' ? o.currentCaretViewport() : null
      };
    }

    // ---- shape drawing: one pointer session on a page content, in unscaled page pixels ----
    const DEFAULT_SHAPE_MM = Object.freeze({ width: 35, height: 22 });
    let pendingKind = null;
    let pendingDefault = DEFAULT_SHAPE_MM;
    let session = null;

    function zoom() {
      const z = typeof o.getZoom === 'function' ? Number(o.getZoom()) : 1;
      return z > 0 ? z : 1;
    }

    function quietly(fn) {
      try {
        fn();
      } catch (err) {
        if (!err || (err.name !== 'NotFoundError' && err.name !== 'InvalidStateError')) throw err;
      }
    }

    function endSession() {
      if (!session) return;
      const s = session;
      session = null;
      doc.removeEventListener('pointermove', onShapeMove, true);
      doc.removeEventListener('pointerup', onShapeUp, true);
      doc.removeEventListener('pointercancel', onShapeCancel, true);
      if (s.ghost) s.ghost.remove();
      if (s.pointerId !== undefined && typeof s.content.releasePointerCapture === 'function') quietly(() => s.content.releasePointerCapture(s.pointerId));
    }

    function cancelShape() {
      endSession();
      pendingKind = null;
      doc.body.classList.remove('document-shape-draw-mode');
      doc.querySelectorAll('.doc-shape-draw-ghost').forEach((g) => g.remove());
      doc.removeEventListener('pointerdown', onShapeDown, true);
      doc.removeEventListener('keydown', onShapeKey, true);
      if (typeof o.onShapeMode === 'function') o.onShapeMode(null);
    }

    // Pointer positions are viewport pixels; a box inside the zoomed page stack is reported either in
    // the page's own (unzoomed) pixels or as drawn: its drawn width against its layout width tells which
    // (f, rectangle units per page pixel).
    function pointIn(content, event) {
      const r = content.getBoundingClientRect();
      const z = zoom();
      const f = drawnScale(content, r);
      return { x: (event.clientX * f / z - r.left) / f, y: (event.clientY * f / z - r.top) / f };
    }

    function sessionRect(s, p, lockAspect) {
      let w = Math.abs(p.x - s.x0);
      let h = Math.abs(p.y - s.y0);
      if (lockAspect) { const m = Math.max(w, h); w = m; h = m; }
      w = Math.max(1, w);
      h = Math.max(1, h);
      const x = p.x < s.x0 ? s.x0 - w : s.x0;
      const y = p.y < s.y0 ? s.y0 - h : s.y0;
      return { x, y, w, h };
    }

    function onShapeDown(event) {
      if (!pendingKind || session || event.button !== 0) return;
      const content = event.target && event.target.closest ? event.target.closest('.page-content') : null;
      if (!content) return;
      event.preventDefault();
      event.stopPropagation();
      const p = pointIn(content, event);
      const ghost = doc.createElement('div');
      ghost.className = 'doc-shape-draw-ghost talvo-graphics-draw-preview';
      ghost.setAttribute('data-doc-generated', 'shape-draw-ghost');
      const graphics = root.TalvoGraphics;
      if (graphics && typeof graphics.previewMarkup === 'function') ghost.innerHTML = graphics.previewMarkup(pendingKind);
      ghost.style.cssText = 'position:absolute;pointer-events:none;left:' + p.x + 'px;top:' + p.y + 'px;width:0;height:0;';
      content.appendChild(ghost);
      session = { kind: pendingKind, defaultMm: pendingDefault, content, ghost, x0: p.x, y0: p.y, moved: false, rect: null, pointerId: event.pointerId };
      if (event.pointerId !== undefined && typeof content.setPointerCapture === 'function') quietly(() => content.setPointerCapture(event.pointerId));
      doc.addEventListener('pointermove', onShapeMove, true);
      doc.addEventListener('pointerup', onShapeUp, true);
      doc.addEventListener('pointercancel', onShapeCancel, true);
    }

    function onShapeMove(event) {
      if (!session) return;
      const p = pointIn(session.content, event);
      const minDrag = 4 / zoom();
      if (!session.moved && Math.abs(p.x - session.x0) < minDrag && Math.abs(p.y - session.y0) < minDrag) return;
      session.moved = true;
      session.rect = sessionRect(session, p, !!event.shiftKey);
      const r = session.rect;
      Object.assign(session.ghost.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
    }

    function onShapeUp(event) {
      if (!session) return;
      onShapeMove(event);
      const s = session;
      endSession();
      const kind = s.kind;
      cancelShape();
      // A click without a drag places the shape at its default size, its corner at the click.
      if (!s.moved || !s.rect) s.rect = { x: s.x0, y: s.y0, w: s.defaultMm.width / MM_PER_PX, h: s.defaultMm.height / MM_PER_PX };
      const x = Math.max(0, s.rect.x);
      const y = Math.max(0, s.rect.y);
      const w = Math.max(3, Math.min(s.rect.w, Math.max(0, s.content.clientWidth - x)));
      const h = Math.max(3, Math.min(s.rect.h, Math.max(0, s.content.clientHeight - y)));
      if (typeof o.onShape === 'function') o.onShape(shapeRecord(kind, s.content, x, y, w, h));
    }

    function onShapeCancel() {
      cancelShape();
    }

    function onShapeKey(event) {
      if (event.key === 'Escape') cancelShape();
    }

    // options.defaultMm: the size a click without a drag gives (a text box is larger than a shape).
    function startShape(kind, options) {
      cancelShape();
      pendingDefault = options && options.defaultMm ? options.defaultMm : DEFAULT_SHAPE_MM;
      const graphics = root.TalvoGraphics;
      const normal = graphics && typeof graphics.normalizeShapeKind === 'function' ? graphics.normalizeShapeKind(kind) : (kind || 'rectangle');
      pendingKind = normal || 'rectangle';
      doc.body.classList.add('document-shape-draw-mode');
      doc.addEventListener('pointerdown', onShapeDown, true);
      doc.addEventListener('keydown', onShapeKey, true);
      if (typeof o.onShapeMode === 'function') o.onShapeMode(pendingKind);
      return pendingKind;
    }

    // Shape records in millimetres from unscaled page pixels.
    function shapeRecord(kind, content, x, y, w, h) {
      return { kind, content, xMm: x * MM_PER_PX, yMm: y * MM_PER_PX, widthMm: w * MM_PER_PX, heightMm: h * MM_PER_PX };
    }

    return Object.freeze({
      VERSION,
      openFont,
      closeFont,
      openSymbol,
      closeSymbol,
      updatePageGrid,
      applyChangeCase,
      rememberChangeCaseSelection,
      startShape,
      cancelShape,
      shapeRecord,
      formulaRenderResult
    });
  }

  root.TalvoDocumentUiController = Object.freeze({
    VERSION,
    COMMON_SYMBOLS,
    FORMULA_BLOCKED_LATEX,
    normalizeCatalog,
    normalizeFamily,
    usedFontFamilies,
    fontMenuSections,
    viewportTarget,
    captureViewport,
    restoreViewport,
    safeWordSplitCut,
    measureBlockLineCount,
    contentHasVisualBottomOverflow,
    cleanTypingMarkers,
    editorReflowDelay,
    livePageIndex,
    caretOffsetInContent,
    activePageIndex,
    paragraphPart,
    autoLinkAtSelection,
    selectionSubranges,
    flowTextLength,
    catastrophicTextLoss,
    sanitizeFormulaMathml,
    formulaRenderResult,
    shapeMarkup,
    computePageColumns,
    changeCaseText,
    create
  });
})(typeof window !== 'undefined' ? window : globalThis);
