/* Reflow: pours canonical blocks onto pages and columns, splits blocks that do not fit, starts pages at
   breaks and sections, places page-anchored objects and their wrap proxies, then lets other parts decorate.
   A relayout must never lose text: a remainder is kept overflowing rather than dropped, and the guarded
   relayout puts the previous pages back when anything fails or the text shrinks catastrophically. */
(function (root) {
  'use strict';

  const VERSION = '1.10.0';
  const MAX_ROUNDS = 250;
  const KEEP_CHAIN_MAX = 32;
  // An open's first layout makes ready (scrubs, styles, copies) this many blocks before the first pages,
  // then portions of this many, never less than the margin ahead of the block being placed.
  const READY_FIRST_BLOCKS = 300;
  const READY_PORTION_BLOCKS = 400;
  const READY_MARGIN_BLOCKS = 128;
  const LARGE_REFLOW_BLOCKS = 350;
  const FAST_FIT_MIN_RATIO = 0.1;
  const FAST_REFINE_STEPS = 4;
  const WIDOW_STEPS = 120;
  // What a split answers when it ran past the deadline it was given: the block is as it was, and the
  // caller does the split again in its next slice.
  const SPLIT_DEFERRED = Object.freeze({ deferred: true });
  const DEFAULT_LINE_HEIGHT = 16;
  const FRAGMENT_MIN_HEIGHT = 18;
  const UNEQUAL_TOLERANCE = 0.005;
  const ROLLBACK_MESSAGE = 'Document reflow rollback';
  // A relayout whose pages hold less than this share of the input's text has lost content.
  const TEXT_LOSS_MIN_BEFORE = 80;
  const TEXT_LOSS_MIN_AFTER = 12;
  const TEXT_LOSS_RATIO = 0.18;
  const TEXT_LOSS_SKIP = '[data-doc-generated],.table-of-contents,.doc-shape,.doc-chart,.doc-formula,table,img';
  const LOST_CONTENT = 'Document reflow lost content';
  const RELAYOUT_MEASURE = 'talvo-relayout';
  const SLICE_MEASURE = 'talvo-relayout-slice';
  const MISSING = 'TalvoDocumentReflowController: missing dependencies';
  const WRAPPER_SELECTOR = '.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column';
  const NO_WRAP_MODES = new Set(['front', 'behind', 'inline']);
  const NESTED_BLOCKS = 'p,div,ul,ol,li,blockquote,h1,h2,h3,h4,h5,h6,table';
  // Plain text blocks are poured onto a page in runs, measured with one layout per run instead of one
  // per block; anything with its own placement rules goes block by block.
  const RUN_TAGS = /^(P|H[1-6]|UL|OL|BLOCKQUOTE)$/;
  const RUN_EXCLUDED = '[data-anchor],[data-doc-object-id],.doc-note-ref,table,img,.doc-shape,.doc-chart,.doc-formula,.doc-object,hr';
  const RUN_MIN = 4;
  // Column sections holding these are not poured again to balance them: objects and note references
  // have placement rules of their own.
  const UNPOURABLE = '[data-anchor],[data-doc-object-id],.doc-note-ref';
  const RUN_MAX = 64;
  // Remembered block heights and splits; past this many the memory starts afresh.
  const MEMO_MAX_ENTRIES = 40000;
  // Spare height kept when placing by remembered heights, against sub-pixel rounding.
  const MEMO_SLACK_PX = 1;
  const MEMO_SPLIT_TAGS = /^(P|H[1-6]|BLOCKQUOTE)$/;
  const MEMORY_MARK = 'talvo-relayout-memory';
  // Far pages placed by arithmetic from one off-screen layout of the whole flow. A decision closer to
  // its limit than this (overflow tests round to whole px; line tests are exact rectangles) is left to
  // the live placement. These lengths are page pixels; the plan reads drawn rectangles, so it scales them.
  const FAR_EDGE_PX = 1;
  const FAR_LINE_EDGE_PX = 0.05;
  const FAR_RATIO_EDGE = 0.001;
  // A table's collapsed outer border can reach past its box: more room kept before placing it whole.
  const FAR_TABLE_EDGE_PX = 2;
  // The table fitting search's own allowance at the foot (a row fits when its bottom is this far inside).
  const TABLE_FIT_TOLERANCE_PX = 0.75;
  // Anything in a cell but inline text makes its height depend on more than one line.
  const TABLE_CELL_NOT_INLINE = ':not(span,b,i,em,strong,u,s,sub,sup,a,code,mark,small,abbr,q,cite)';
  const FAR_TAGS = /^(P|H[1-6]|UL|OL|BLOCKQUOTE)$/;
  const FAR_EXCLUDED = '[data-anchor],.doc-note-ref,table,img,hr,.doc-shape,.doc-chart,.doc-formula,.doc-object,[data-doc-object-id]';
  const FAR_MARK = 'talvo-relayout-far';
  const BELOW_EXCLUDED = '[data-anchor],.doc-note-ref,img,hr,.doc-shape,.doc-chart,.doc-formula,.doc-object,[data-doc-object-id]:not(table)';
  const FAR_PLAN_AHEAD = 400;
  // Blocks the far plan's measuring column lays out at a time, and how far before the window's end a page
  // may start and still be planned in the same step (a page and a keep chain).
  const FAR_COLUMN_WINDOW = 400;
  const FAR_WINDOW_MARGIN = 64;
  const DEFERRED_ATTR = 'data-layout-deferred';
  const COLUMN_ATTR = 'data-doc-layout-column';

  const isEl = (n) => !!n && n.nodeType === 1;

  function kernel() {
    return root.TalvoDtpTextFlow || null;
  }

  function stateStatics() {
    return root.TalvoDocumentPaginationStateController || null;
  }

  function isPageAnchored(el) {
    return isEl(el) && el.matches('img,.doc-shape,.doc-chart') && el.getAttribute('data-anchor') === 'page';
  }

  function intAttr(el, name, fallback) {
    const v = Math.round(Number(el.getAttribute(name)));
    return Number.isFinite(v) && v >= 1 ? v : fallback;
  }

  function widowOrphanRules(block) {
    return {
      enabled: block.getAttribute('data-widow-orphan') !== '0',
      widows: intAttr(block, 'data-widows', 2),
      orphans: intAttr(block, 'data-orphans', 2)
    };
  }

  function cssColumnCount(el) {
    const win = el.ownerDocument.defaultView || root;
    const n = parseInt(win.getComputedStyle(el).columnCount, 10);
    return Number.isFinite(n) ? n : 1;
  }

  // ---- measurement: overflow, fitting, splitting --------------------------------------------

  function createMeasurement(deps) {
    const d = deps || {};
    const ui = () => root.TalvoDocumentUiController || {};
    const visualOverflow = (c, s) => (typeof d.contentHasVisualBottomOverflow === 'function'
      ? d.contentHasVisualBottomOverflow(c, s) : (ui().contentHasVisualBottomOverflow ? ui().contentHasVisualBottomOverflow(c, s) : false));
    const ensureId = typeof d.ensureId === 'function' ? d.ensureId : (el) => el.getAttribute('data-doc-block-id') || '';

    function overflows(target, flowOnly) {
      if (!isEl(target)) return false;
      const page = target.closest ? target.closest('.doc-page') : null;
      if (page && typeof d.refreshFootnoteReserve === 'function') d.refreshFootnoteReserve(page);
      const isContent = target.classList.contains('page-content');
      if (isContent && target.getAttribute('data-unequal-column-flow') === '1') {
        for (const col of target.querySelectorAll(':scope > .doc-unequal-flow-column')) {
          if (col.scrollHeight > col.clientHeight + 0.5 || visualOverflow(col, 0.5)) return true;
        }
        if (target.scrollHeight > target.clientHeight) {
          return !(flowOnly && !target.querySelector('[data-doc-object-id]'));
        }
        return false;
      }
      if (isContent) {
        if (flowOnly && !target.querySelector('[data-doc-object-id]')) {
          if (target.scrollHeight > target.clientHeight) return true;
        } else if (visualOverflow(target, 0.5)) {
          return true;
        }
        if (cssColumnCount(target) > 1 && target.scrollWidth > target.clientWidth + 1) return true;
        return false;
      }
      if (target.scrollHeight > target.clientHeight) return true;
      return cssColumnCount(target) > 1 && target.scrollWidth > target.clientWidth + 1;
    }

    function blockPairFits(target, first, second, flowOnly) {
      if (!target || !first || !second) return true;
      const a = first.cloneNode(true);
      const b = second.cloneNode(true);
      target.append(a, b);
      try {
        return !overflows(target, flowOnly);
      } finally {
        a.remove();
        b.remove();
      }
    }

    function blockCanSplit(block) {
      if (!isEl(block)) return false;
      if (block.classList.contains('table-of-contents')) return true;
      if (block.tagName === 'TABLE') return !!(block.rows && block.rows.length);
      if (!/^(P|H[1-6]|BLOCKQUOTE)$/.test(block.tagName)) return false;
      if ((block.textContent || '').length <= 1) return false;
      if (block.querySelector('table,.doc-shape,.doc-formula,.doc-object')) return false;
      for (const el of block.querySelectorAll('[data-doc-object-id]')) if (el.tagName !== 'IMG') return false;
      for (const img of block.querySelectorAll('img')) {
        const anchor = img.getAttribute('data-anchor');
        if (anchor === 'page' || anchor === 'paragraph') return false;
      }
      return true;
    }

    function htmlElementFromFragment(html, fallback) {
      const doc = (fallback && fallback.ownerDocument) || root.document;
      const statics = stateStatics();
      let holder;
      if (statics && statics.parseBodyHtml) holder = statics.parseBodyHtml(html, doc);
      else {
        const t = doc.createElement('template');
        t.innerHTML = String(html || '');
        holder = t.content;
      }
      let el = holder.firstElementChild ? doc.importNode(holder.firstElementChild, true) : null;
      if (!el && isEl(fallback)) el = fallback.cloneNode(true);
      if (el) ensureId(el);
      return el;
    }

    return Object.freeze({ overflows, blockPairFits, blockCanSplit, htmlElementFromFragment });
  }

  // ---- layout memory -----------------------------------------------------------------------

  // Block heights and page-foot splits remembered from earlier relayouts, keyed by the page's format
  // and the block's own markup: the same block on the same kind of page lays out alike, so the next
  // relayout places it by arithmetic and splits it without a search. A remembered figure only proposes;
  // the real overflow test still decides, so a stale one costs time, never text.
  function createLayoutMemo(options) {
    const o = options || {};
    const maxEntries = Math.max(16, Number(o.maxEntries) || MEMO_MAX_ENTRIES);
    const heights = new Map();
    const splits = new Map();
    const farEnds = new Map();
    let generation = 0;

    // 53-bit string hash (cyrb53): keys stay short; a split is only replayed on an exact markup match.
    function hash(str) {
      let h1 = 0xdeadbeef;
      let h2 = 0x41c6ce57;
      for (let i = 0; i < str.length; i += 1) {
        const ch = str.charCodeAt(i);
        h1 = Math.imul(h1 ^ ch, 2654435761);
        h2 = Math.imul(h2 ^ ch, 1597334677);
      }
      h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
      h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
      return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
    }
    const put = (map, key, value) => {
      if (map.size >= maxEntries) map.clear();
      map.set(key, value);
    };
    const fmtKey = (format, key) => generation + '|' + format + '|' + key;

    // Two adjoining vertical margins collapse into one.
    function collapse(a, b) {
      if (a >= 0 && b >= 0) return Math.max(a, b);
      if (a < 0 && b < 0) return Math.min(a, b);
      return a + b;
    }

    // How many of the boxes ({ h, mt, mb } in px) fit in order below a flow ending at start.bottom (its
    // last margin start.mb, or null on an empty target) in a box avail px tall, keeping slack px spare.
    function fitCount(start, boxes, avail, slack) {
      let y = Math.max(0, Number(start && start.bottom) || 0);
      let prev = start && start.mb !== null && start.mb !== undefined ? Number(start.mb) || 0 : null;
      const limit = avail - (Number(slack) || 0);
      let n = 0;
      for (const b of boxes) {
        if (!b) break;
        const top = y + (prev === null ? b.mt : collapse(prev, b.mt));
        const bottom = top + b.h;
        if (bottom + Math.max(0, b.mb) > limit) break;
        y = bottom;
        prev = b.mb;
        n += 1;
      }
      return n;
    }

    return Object.freeze({
      hash,
      fitCount,
      height: (format, key) => heights.get(fmtKey(format, key)) || null,
      rememberHeight: (format, key, box) => put(heights, fmtKey(format, key), box),
      // entry: { prefix, source, head, tail } (markup strings): the same block after the same flow.
      split: (format, key, prefix, source) => {
        const e = splits.get(fmtKey(format, key));
        return e && e.prefix === prefix && e.source === source ? e : null;
      },
      rememberSplit: (format, key, entry) => put(splits, fmtKey(format, key), entry),
      // entry: { end, keys }: where a page planned by arithmetic from this start ended (or null when the
      // arithmetic declined it), valid while the blocks it read (keys) are the same.
      farEnd: (format, key) => farEnds.get(fmtKey(format, key)) || null,
      rememberFarEnd: (format, key, entry) => put(farEnds, fmtKey(format, key), entry),
      // Fonts or anything else outside the keys changed: forget everything measured so far.
      invalidate: () => { generation += 1; heights.clear(); splits.clear(); farEnds.clear(); },
      size: () => heights.size + splits.size + farEnds.size
    });
  }

  // ---- reflow controller -------------------------------------------------------------------

  function createReflowController(deps) {
    const d = deps || {};
    for (const key of ['stack', 'getModel', 'setReflowLock', 'pagination', 'overflows', 'ensurePage']) {
      if (!d[key]) throw new Error(MISSING);
    }
    const P = d.pagination;
    const statics = stateStatics() || {};
    const uiStatics = () => root.TalvoDocumentUiController || {};
    const stackEl = () => (typeof d.stack === 'function' ? d.stack() : d.stack);
    const call = (name, ...args) => (typeof d[name] === 'function' ? d[name](...args) : undefined);
    const overflows = (t, f) => d.overflows(t, f);
    // Placing and finishing resolve each style once: every new page is set up from the Normal style.
    const stylePass = (fn) => (typeof d.withStylePass === 'function' ? d.withStylePass(fn) : fn());
    const markFlowStart = d.markFlowStart || statics.markFlowStart;
    const markFlowEnd = d.markFlowEnd || statics.markFlowEnd;
    const ensureId = d.ensureDocumentBlockId || P.ensureDocumentBlockId;
    const isEmptyBlock = d.isEmptyBlock || P.isEmptyBlock;
    const isPageFloat = d.isPageAnchoredFloatingBlock || isPageAnchored;
    const measurement = createMeasurement({ ensureId });
    // Survives relayouts; forgotten when fonts finish loading, since they change every line.
    const memo = d.layoutMemo || createLayoutMemo();
    try {
      const fonts = root.document && root.document.fonts;
      if (fonts && typeof fonts.addEventListener === 'function') fonts.addEventListener('loadingdone', () => memo.invalidate());
    } catch (_) { /* no font loading events */ }
    const blockCanSplit = d.blockCanSplit || measurement.blockCanSplit;
    const htmlElementFromFragment = d.htmlElementFromFragment || measurement.htmlElementFromFragment;
    const measureLines = (b, t) => (d.measureBlockLineCount || uiStatics().measureBlockLineCount)(b, t);
    const safeWordCut = (...a) => (d.safeWordSplitCut || uiStatics().safeWordSplitCut)(...a);

    // ---- splitting ----

    function rangeSplit(block, offset) {
      const doc = block.ownerDocument;
      const length = (block.textContent || '').length;
      if (offset <= 0 || offset >= length) return null;
      const walker = doc.createTreeWalker(block, 4);
      let seen = 0;
      let node = null;
      let at = 0;
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        const end = seen + t.nodeValue.length;
        if (end >= offset) { node = t; at = offset - seen; break; }
        seen = end;
      }
      if (!node) return null;
      // The one shared range (see charRangeIn), moved from the head to the tail.
      const r = charRangeIn(doc);
      r.setStart(block, 0);
      r.setEnd(node, at);
      const head = block.cloneNode(false);
      head.appendChild(r.cloneContents());
      r.setEnd(block, block.childNodes.length);
      r.setStart(node, at);
      const tail = block.cloneNode(false);
      tail.appendChild(r.cloneContents());
      if (!(head.textContent || '').length || !(tail.textContent || '').length) return null;
      return [head, tail];
    }

    function textNodes(el) {
      const list = [];
      const walker = el.ownerDocument.createTreeWalker(el, 4);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) list.push(t);
      return list;
    }

    // One range serves every character read. Each range left for the garbage collector stays live in
    // the document, and every node added or removed anywhere is checked against all of them: after the
    // thousands of reads of a far plan, writing the pages cost several times more than it should.
    let charRange = null;
    let charRangeDoc = null;
    function charRangeIn(doc) {
      if (charRangeDoc !== doc) {
        charRangeDoc = doc;
        charRange = doc.createRange();
      }
      return charRange;
    }

    // Drawn px per page px: rectangles measure the pages as drawn (scaled by the zoom), while the
    // tolerances below are page pixels.
    const drawnScale = (el) => {
      const of = d.drawnScale || (kernel() && kernel().drawnScale);
      return isEl(el) && of ? of(el) : 1;
    };

    // The box of the character at index among these text nodes, or null when it has none (collapsed
    // white space). A range over the first character of a line also yields an empty box at the end of
    // the line before; the character's own box is the one with a width.
    function charBox(texts, index) {
      let seen = 0;
      for (const t of texts) {
        const len = t.nodeValue.length;
        if (index < seen + len) {
          const r = charRangeIn(t.ownerDocument);
          r.setStart(t, index - seen);
          r.setEnd(t, index - seen + 1);
          const rects = Array.from(r.getClientRects()).filter((rect) => rect.height > 0.5);
          return rects.find((rect) => rect.width > 0.5) || rects[0] || null;
        }
        seen += len;
      }
      return null;
    }

    function charTop(el, index) {
      const own = charBox(textNodes(el), index);
      return own ? own.top : null;
    }

    function charBottom(texts, index) {
      const own = charBox(texts, index);
      return own ? own.bottom : null;
    }

    // How many leading characters of a block end above the target's bottom, read from one layout of
    // the whole block: a first guess for the cut, which the overflow test then confirms. With plain and
    // minOffset it also proposes the cut itself (a word boundary, moved back to the start of its line)
    // from the same layout, so a split usually needs one more layout instead of three.
    function estimateFit(probe, target, total, plain, minOffset) {
      target.appendChild(probe);
      try {
        return estimateLaidOut(probe, target, total, plain, minOffset);
      } finally {
        probe.remove();
      }
    }

    // The estimate for a probe already laid out in the target.
    function estimateLaidOut(probe, target, total, plain, minOffset) {
      const limit = target.getBoundingClientRect().bottom + 0.5 * drawnScale(target);
      const walker = probe.ownerDocument.createTreeWalker(probe, 4);
      const texts = [];
      for (let t = walker.nextNode(); t; t = walker.nextNode()) texts.push(t);
      const below = (i) => {
        for (let j = i; j < Math.min(total, i + 8); j += 1) {
          const b = charBottom(texts, j);
          if (b !== null) return b > limit;
        }
        return false;
      };
      let lo = 0;
      let hi = total - 1;
      let first = total;
      while (lo <= hi) {
        const mid = lo + Math.floor((hi - lo) / 2);
        if (below(mid)) { first = mid; hi = mid - 1; } else lo = mid + 1;
      }
      if (typeof plain !== 'string') return first;
      const word = first >= 1 && first < total ? safeWordCut(plain, first, minOffset, total) : -1;
      return { first, cut: word >= 2 ? lineStartCut(probe, word) : -1 };
    }

    // A cut inside a line moves back to the start of that line, so the head ends with whole lines.
    // 0: even the first line does not fit. The probe must be laid out in the target.
    function lineStartCut(probe, cut) {
      const before = charTop(probe, cut - 1);
      const at = charTop(probe, cut);
      const f = drawnScale(probe);
      if (before === null || at === null || Math.abs(before - at) > 2 * f) return cut;
      let lo = 0;
      let hi = cut - 1;
      let first = cut - 1;
      while (lo <= hi) {
        const mid = lo + Math.floor((hi - lo) / 2);
        const top = charTop(probe, mid);
        if (top !== null && top >= before - 1.5 * f) { first = mid; hi = mid - 1; } else { lo = mid + 1; }
      }
      return first >= 1 && first <= cut - 1 ? first : (first === 0 ? 0 : cut);
    }

    // Whether the last whole layout poured a long document; live balancing cuts by the same rule.
    let largeFlow = false;

    // How a block at a target's foot is cut: one rule for the whole layout and for live balancing, so that
    // a live pass meets the page starts a whole layout makes and can stop there. A long document is cut
    // without widow and orphan control, by a search seeded with how much of the block fits, and not at
    // all when under a tenth of it fits. block: the last flow on target, laid out; large: the whole
    // layout's own figure (the last whole layout's when left out).
    function cutOptions(block, target, large) {
      if (!(large === undefined ? largeFlow : large) || !isEl(block) || !isEl(target)) return {};
      const win = block.ownerDocument.defaultView || root;
      const br = block.getBoundingClientRect();
      const tr = target.getBoundingClientRect();
      const lh = parseFloat(win.getComputedStyle(block).lineHeight);
      return {
        relaxWidowOrphan: true,
        fastFitRatio: br.height > 0 ? (tr.bottom - br.top) / br.height : 0,
        fastEstimatedLines: br.height / drawnScale(block) / (lh > 0 ? lh : DEFAULT_LINE_HEIGHT)
      };
    }

    // options.deadline (a performance.now() time): the search gives up once past it and answers
    // SPLIT_DEFERRED, so that a balancing slice never runs long on one block's cut.
    function splitBlockToFit(block, target, options) {
      const o = options || {};
      const deadline = Number(o.deadline) || 0;
      if (!deadline) return splitWithin(block, target, o, null);
      const clock = (block.ownerDocument && block.ownerDocument.defaultView) || root;
      const due = () => { if (clock.performance.now() > deadline) throw SPLIT_DEFERRED; };
      try {
        return splitWithin(block, target, o, due);
      } catch (err) {
        if (err === SPLIT_DEFERRED) return SPLIT_DEFERRED;
        throw err;
      }
    }

    // due: throws SPLIT_DEFERRED once the caller's deadline has passed; checked before each layout read.
    function splitWithin(block, target, o, due) {
      const check = due || (() => {});
      if (!isEl(block) || !isEl(target) || !blockCanSplit(block)) return null;
      if (block.classList.contains('table-of-contents')) {
        return d.toc && typeof d.toc.split === 'function' ? d.toc.split(block, target, overflows, markFlowStart, markFlowEnd) : null;
      }
      if (block.tagName === 'TABLE') return typeof d.splitTableToFit === 'function' ? d.splitTableToFit(block, target) : null;
      const K = kernel();
      if (!K || typeof K.sliceHtml !== 'function' || typeof K.textLengthFromNode !== 'function') return null;
      const id = ensureId(block);
      const wasStart = block.getAttribute('data-talvo-flow-continuation-start') === '1';
      const wasEnd = block.getAttribute('data-talvo-flow-continuation-end') === '1';
      const source = block.outerHTML;
      // Blocks holding images or nested blocks are cut with DOM ranges so every node stays in one piece.
      const mixed = !!block.querySelector('img') || !!block.querySelector(NESTED_BLOCKS);
      let story = null;
      let plain;
      if (mixed) {
        plain = block.textContent || '';
      } else {
        story = htmlElementFromFragment(K.normalizeStoryHtml(source), block);
        plain = story ? story.textContent : '';
      }
      const total = plain.length;
      if (total < 2) return null;
      const minOffset = Math.max(0, Math.min(total - 1, Math.round(Number(o.minTextOffset) || 0)));
      const rules = widowOrphanRules(block);
      const control = rules.enabled && !o.relaxWidowOrphan;
      if (control && measureLines(block, target) < rules.widows + rules.orphans) return null;

      const fragmentsAt = (cut) => {
        if (mixed) return rangeSplit(block, cut);
        const head = htmlElementFromFragment(K.sliceHtml(source, 0, cut), block);
        const tail = htmlElementFromFragment(K.sliceHtml(source, cut), block);
        return head && tail ? [head, tail] : null;
      };
      const headFits = (head) => {
        check();
        target.appendChild(head);
        try {
          return !overflows(target, true);
        } finally {
          head.remove();
        }
      };
      // Probing a cut needs only the head.
      const fits = (cut) => {
        if (mixed) {
          const parts = rangeSplit(block, cut);
          return !!parts && headFits(parts[0]);
        }
        const head = htmlElementFromFragment(K.sliceHtml(source, 0, cut), block);
        return !!head && headFits(head);
      };

      let best;
      const ratio = Number(o.fastFitRatio);
      // Too little of the block fits for a cut worth making: it moves on whole.
      if (o.relaxWidowOrphan && ratio > 0 && ratio < FAST_FIT_MIN_RATIO) return null;
      const source0 = mixed ? block : story;
      check();
      const estimate = source0 && cssColumnCount(target) <= 1 ? estimateFit(source0.cloneNode(true), target, total, plain, minOffset) : null;
      const guess = estimate ? estimate.first : -1;
      // The cut proposed from the estimate's own layout, confirmed by one overflow test; anything else
      // takes the search below.
      let quick = null;
      if (estimate && estimate.cut === 0) return null;
      if (estimate && estimate.cut >= 1 && estimate.cut < total) {
        const candidate = fragmentsAt(estimate.cut);
        if (candidate && headFits(candidate[0])) quick = { cut: estimate.cut, parts: candidate };
      }
      if (quick) {
        best = quick.cut;
      } else if (guess >= 1 && guess < total && fits(guess)) {
        best = guess;
      } else if (guess > 1 && guess < total && fits(guess - 1)) {
        best = guess - 1;
      } else if (o.relaxWidowOrphan && ratio > 0 && ratio < 1) {
        if (ratio < FAST_FIT_MIN_RATIO) return null;
        const guess = Math.max(1, Math.min(total - 1, Math.floor(total * Math.min(0.999, ratio))));
        const lines = Math.max(1, Number(o.fastEstimatedLines) || 1);
        const step = Math.max(2, Math.ceil(total / lines));
        let found = -1;
        let lo;
        let hi;
        if (fits(guess)) {
          found = guess;
          lo = guess + 1;
          hi = Math.min(total - 1, guess + 2 * step);
        } else {
          hi = guess - 1;
          const second = Math.max(1, guess - step);
          if (second < guess && fits(second)) {
            found = second;
            lo = second + 1;
          } else {
            hi = Math.min(hi, second - 1);
            lo = 1;
          }
        }
        if (found < 0) {
          best = P.maxFittingIndex(1, Math.max(1, hi), fits);
        } else {
          best = found;
          for (let i = 0; i < FAST_REFINE_STEPS && lo <= hi; i += 1) {
            const mid = lo + Math.floor((hi - lo) / 2);
            if (fits(mid)) { best = mid; lo = mid + 1; } else { hi = mid - 1; }
          }
        }
      } else {
        best = P.maxFittingIndex(1, guess > 1 && guess < total ? guess - 1 : total - 1, fits);
      }
      if (!(best >= 1) || best >= total) return null;

      let cut = quick ? quick.cut : safeWordCut(plain, best, minOffset, total);
      if (!quick && cut >= 2 && cssColumnCount(target) <= 1) {
        const probe = mixed ? block.cloneNode(true) : (story ? story.cloneNode(true) : null);
        if (probe) {
          check();
          target.appendChild(probe);
          try {
            const first = lineStartCut(probe, cut);
            if (first === 0) return null;
            cut = first;
          } finally {
            probe.remove();
          }
        }
      }
      let parts = quick ? quick.parts : fragmentsAt(cut);
      if (!quick && (!parts || !headFits(parts[0]))) {
        cut = best;
        parts = fragmentsAt(cut);
      }
      if (!parts) return null;

      if (control) {
        let [head, tail] = parts;
        let tailLines = measureLines(tail, target);
        const headLines = measureLines(head, target);
        if (tailLines < rules.widows && headLines >= rules.orphans) {
          for (let i = 0; i < WIDOW_STEPS; i += 1) {
            check();
            const candidate = P.previousWordBoundary(plain, cut);
            if (candidate >= cut || candidate < 1 || (minOffset > 0 && candidate < minOffset)) break;
            const next = fragmentsAt(candidate);
            if (!next) break;
            if (measureLines(next[0], target) < rules.orphans) break;
            cut = candidate;
            [head, tail] = next;
            tailLines = measureLines(tail, target);
            if (tailLines >= rules.widows) break;
          }
        }
        if (measureLines(head, target) < rules.orphans || measureLines(tail, target) < rules.widows) return null;
        parts = [head, tail];
      }
      return markSplitPieces(parts[0], parts[1], id, wasStart, wasEnd);
    }

    // Both pieces keep the block's id; the seam between them is marked, the block's own ends stay as they were.
    function markSplitPieces(head, tail, id, wasStart, wasEnd) {
      head.setAttribute('data-doc-block-id', id);
      tail.setAttribute('data-doc-block-id', id);
      if (wasStart) markFlowStart(head);
      else head.removeAttribute('data-talvo-flow-continuation-start');
      markFlowEnd(head);
      markFlowStart(tail);
      if (wasEnd) markFlowEnd(tail);
      return [head, tail];
    }

    // ---- far pages by arithmetic ----

    // One off-screen layout of the whole flow at the page's width, with the page's own styles, read once:
    // each block's box, and its line boxes where a page ends inside it. page(i, off) answers where the
    // page that starts at block i (text offset off) ends, by the same rules the live placement keeps (keep
    // with next, cuts at the start of the first line that does not fit, no cut under a tenth, moving on
    // whole), or null wherever the arithmetic cannot be sure: then that page is placed live.
    function createFarPlan(flowBlocks, content, stack, remembered) {
      const doc = stack.ownerDocument;
      const win = doc.defaultView || root;
      const K = kernel();
      if (!K || typeof K.sliceHtml !== 'function' || typeof K.normalizeStoryHtml !== 'function') return null;
      const parent = stack.parentElement;
      if (!parent) return null;
      parent.querySelectorAll(':scope > [' + COLUMN_ATTR + ']').forEach((el) => el.remove());
      // Each block's text as given, before any placement cuts or moves it.
      const plainTexts = flowBlocks.map((b) => b.textContent || '');
      let wrap = null;
      let col = null;
      // Copies and boxes of the window of the flow the column holds now, by block index.
      const copies = [];
      const boxes = [];
      let from = -1;
      let to = -1;
      // Windows laid out so far (for pageAhead, which plans no further than one new window per call).
      let builds = 0;
      let avail = 0;
      let scale = 1;
      let gone = false;
      // The column is laid out only when a page's end is not remembered from a relayout of the same blocks
      // at the same format, and a window of the flow at a time: laying out the whole flow at once is one
      // step as long as a tenth of the relayout, which no slice of a sliced relayout could hold.
      function buildColumn() {
        if (wrap) return;
        const pageEl = content.closest('.doc-page');
        // A wrapper with the stack's classes (they change how text looks), no height and out of sight.
        wrap = doc.createElement('div');
        wrap.className = stack.className;
        wrap.setAttribute(COLUMN_ATTR, '1');
        wrap.setAttribute('aria-hidden', 'true');
        wrap.style.cssText = 'position:absolute;left:-40000px;top:0;height:0;overflow:hidden;contain:size layout paint;display:block;pointer-events:none;';
        const sheet = doc.createElement('div');
        sheet.style.cssText = pageEl.style.cssText;
        sheet.style.position = 'relative';
        sheet.style.width = 'var(--page-width)';
        col = content.cloneNode(false);
        ['contenteditable', 'data-page-content', 'data-bound', 'spellcheck', 'id'].forEach((a) => col.removeAttribute(a));
        col.style.bottom = 'auto';
        sheet.appendChild(col);
        wrap.appendChild(sheet);
        parent.appendChild(wrap);
        const ref = content.getBoundingClientRect();
        scale = content.offsetHeight > 0 && ref.height > 0 ? ref.height / content.offsetHeight : 1;
        const cs0 = win.getComputedStyle(content);
        avail = (content.clientHeight - (parseFloat(cs0.paddingBottom) || 0)) * scale;
      }
      // Nothing may find the copies by an id while a sliced relayout waits between portions.
      function columnCopy(b) {
        const c = b.cloneNode(true);
        c.removeAttribute('data-doc-block-id');
        c.removeAttribute('id');
        c.querySelectorAll('[id],[data-doc-block-id]').forEach((n) => { n.removeAttribute('id'); n.removeAttribute('data-doc-block-id'); });
        return c;
      }
      // The column holds blocks i0 to at least i (and FAR_COLUMN_WINDOW from i0), after a copy of the block
      // before i0 (it can style the first, as in the flow). A block's box depends on itself, the width and
      // the blocks' styles only, so a window gives the boxes the whole flow would.
      function columnFor(i0, i) {
        buildColumn();
        if (i0 >= from && i < to) return;
        from = i0;
        to = Math.min(flowBlocks.length, Math.max(i + 1, i0 + FAR_COLUMN_WINDOW));
        texts.clear();
        copies.length = 0;
        const list = [];
        for (let j = Math.max(0, from - 1); j < to; j += 1) {
          copies[j] = columnCopy(flowBlocks[j]);
          list.push(copies[j]);
        }
        col.replaceChildren(...list);
        builds += 1;
        // All reads after the one layout; nothing below writes until the next window.
        for (let j = from; j < to; j += 1) {
          const c = copies[j];
          const cs = win.getComputedStyle(c);
          if (cs.float !== 'none' || cs.position !== 'static') { boxes[j] = null; continue; }
          const r = c.getBoundingClientRect();
          boxes[j] = { top: r.top, bottom: r.bottom, h: r.height, mt: (parseFloat(cs.marginTop) || 0) * scale, mb: (parseFloat(cs.marginBottom) || 0) * scale };
        }
      }
      // Per copy in the window: its text nodes, and the character boxes read so far (the window's layout
      // stands until the next one, and a cut's searches read many characters twice).
      const texts = new Map();
      const textsOf = (c) => {
        let entry = texts.get(c);
        if (!entry) {
          entry = { list: textNodes(c), rects: new Map() };
          texts.set(c, entry);
        }
        return entry;
      };
      // The box of the character at index (the one with a width, as the live cut search takes it).
      const charRect = (c, index) => {
        const entry = textsOf(c);
        let rect = entry.rects.get(index);
        if (rect === undefined) {
          rect = charBox(entry.list, index);
          entry.rects.set(index, rect);
        }
        return rect;
      };
      // Why pages were left to the live placement, by reason, for benchmarks and tests: a line, head or
      // page end too close to its limit to be sure (edge), a piece whose lines fit but not its box and
      // margin (lines-fit), a table, a block not planned (not-plain), and so on.
      const declines = {};
      const decline = (why) => { declines[why] = (declines[why] || 0) + 1; return null; };
      // The reason a line measure (shiftOf, cutOf) answered null with.
      let doubtWhy = '';
      const doubt = (why) => { doubtWhy = why; return null; };
      const collapse = (a, b) => (a >= 0 && b >= 0 ? Math.max(a, b) : (a < 0 && b < 0 ? Math.min(a, b) : a + b));
      const near = (v, limit, edge) => Math.abs(v - limit) < edge;
      // A block of a kind the arithmetic places (read from the block alone, no layout).
      const plainBlock = (i) => {
        const b = flowBlocks[i];
        return FAR_TAGS.test(b.tagName) && !b.hasAttribute('data-doc-generated') && !b.classList.contains('table-of-contents') &&
          b.getAttribute('data-page-break-before') !== '1' && b.getAttribute('data-keep-lines') !== '1' && !b.querySelector(FAR_EXCLUDED);
      };
      const eligible = (i) => !!boxes[i] && plainBlock(i);
      // A table with nothing inside that places itself (objects, notes, images, nested tables): placed
      // whole where it fits clear of the foot; anywhere else the live placement cuts it between rows.
      const wholeTable = (i) => {
        const b = flowBlocks[i];
        return !!boxes[i] && b.tagName === 'TABLE' && !b.hasAttribute('data-doc-generated') && b.getAttribute('data-page-break-before') !== '1' &&
          b.getAttribute('data-keep-with-next') !== '1' && !b.hasAttribute('data-talvo-flow-continuation-start') && !b.querySelector(FAR_EXCLUDED);
      };
      // Whether block i keeps with a block after it: the live placement moves a chain that does not fit
      // whole to the next page, even when its first block alone would fit cut there (or has room for its
      // lines but not its space below).
      const chained = (i) => {
        const nb = flowBlocks[i + 1];
        if (nb) reach = Math.max(reach, i + 1);
        return !!nb && !nb.matches('hr.page-break,hr.section-break') && nb.getAttribute('data-page-break-before') !== '1';
      };
      // Where the tail that starts at text offset off begins in the column: the top of its first line box.
      function shiftOf(i, off) {
        if (!off) return 0;
        const c = copies[i];
        const r0 = charRect(c, 0);
        const r = charRect(c, off);
        if (!r0 || !r) return doubt('line-box');
        return r.top - r0.top;
      }
      // The cut the live search would make in the piece of block i from off, placed at top: its end
      // offset, 0 when not even a line fits, or null when in doubt.
      function cutOf(i, off, top, shift, h) {
        const c = copies[i];
        const box = boxes[i];
        const plain = c.textContent || '';
        const total = plain.length;
        if (total - off < 2) return doubt('short');
        const pieceTop = box.top + shift;
        const limit = pieceTop + (avail - top) + 0.5 * scale;
        const bottomAt = (k) => {
          for (let q = k; q < Math.min(total, k + 8); q += 1) { const r = charRect(c, q); if (r) return r.bottom; }
          return null;
        };
        let lo = off;
        let hi = total - 1;
        let first = total;
        while (lo <= hi) {
          const mid = lo + Math.floor((hi - lo) / 2);
          const b = bottomAt(mid);
          if (b !== null && b > limit) { first = mid; hi = mid - 1; } else lo = mid + 1;
        }
        const fb = first < total ? bottomAt(first) : null;
        const pb = first > off ? bottomAt(first - 1) : null;
        if ((fb !== null && near(fb, limit, FAR_LINE_EDGE_PX * scale)) || (pb !== null && near(pb, limit, FAR_LINE_EDGE_PX * scale))) return doubt('line-edge');
        if (first === off) return 0;
        if (first >= total) return doubt('lines-fit');
        let cut = safeWordCut(plain.slice(off), first - off, 0, total - off) + off;
        if (cut - off < 2) return doubt('short');
        const before = charRect(c, cut - 1);
        const at = charRect(c, cut);
        if (!before || !at) return doubt('line-box');
        if (Math.abs(before.top - at.top) <= 2 * scale) {
          let l = off;
          let u = cut - 1;
          let f = cut - 1;
          while (l <= u) {
            const mid = l + Math.floor((u - l) / 2);
            const r = charRect(c, mid);
            if (r && r.top >= before.top - 1.5 * scale) { f = mid; u = mid - 1; } else l = mid + 1;
          }
          if (f === off) return 0;
          cut = f;
        }
        // The head ends with the line before the cut; its own bottom margin is dropped.
        const last = charRect(c, cut - 1);
        const firstLine = charRect(c, off);
        if (!last || !firstLine) return doubt('line-box');
        const headBottom = top + (last.bottom - pieceTop) + (firstLine.top - pieceTop);
        if (near(headBottom, avail, FAR_EDGE_PX * scale) || headBottom > avail) return doubt('head-edge');
        void h;
        return cut;
      }
      // A table's rows as the column measured them, for cutting it between rows without a layout; null
      // unless every piece of it has rows exactly as high as the whole table's: plain one-line cells whose
      // widest texts fit side by side (so no piece's columns wrap them), no spans, captions or set heights,
      // no style that marks whichever row comes first.
      const tableRowsKnown = new Map();
      function tableRows(i) {
        if (!tableRowsKnown.has(i)) tableRowsKnown.set(i, measureTableRows(i));
        return tableRowsKnown.get(i);
      }
      function measureTableRows(i) {
        const t = flowBlocks[i];
        const c = copies[i];
        if (typeof d.splitTableAtRows !== 'function' || !c || !boxes[i]) return null;
        const style = t.getAttribute('data-table-style');
        if (style === 'light' || style === 'header' || t.hasAttribute('data-table-height-mm') ||
          t.hasAttribute('data-talvo-flow-original-table-height-mm') || t.querySelector('caption,tfoot')) return null;
        const rows = Array.from(c.rows);
        if (rows.length < 2 || rows.some((r) => r.hasAttribute('style') || Array.from(r.attributes).some((a) => /height/i.test(a.name)))) return null;
        const hdr = t.getAttribute('data-repeat-header') === '1'
          ? Math.min(rows.length, Math.max(1, Math.round(parseFloat(t.getAttribute('data-repeat-header-count') || '1')) || 1)) : 0;
        if (rows.slice(hdr).some((r) => r.getAttribute('data-doc-repeat-clone') === '1')) return null;
        const tr = c.getBoundingClientRect();
        const need = [];
        let width = 0;
        let h0 = -1;
        const range = charRangeIn(doc);
        const rel = [];
        for (const r of rows) {
          const rr = r.getBoundingClientRect();
          if (h0 < 0) h0 = rr.height;
          if (Math.abs(rr.height - h0) > 0.05) return null;
          rel.push({ top: rr.top - tr.top, bottom: rr.bottom - tr.top });
          const cells = Array.from(r.cells);
          if (need.length && cells.length !== need.length) return null;
          cells.forEach((cell, k) => {
            if (cell.rowSpan !== 1 || cell.colSpan !== 1 || cell.querySelector(TABLE_CELL_NOT_INLINE)) { width = -Infinity; return; }
            range.selectNodeContents(cell);
            const rects = Array.from(range.getClientRects());
            if (rects.some((q) => Math.abs(q.top - rects[0].top) > 1)) { width = -Infinity; return; }
            const text = rects.length ? range.getBoundingClientRect().width : 0;
            const cs = win.getComputedStyle(cell);
            const cr = cell.getBoundingClientRect();
            const content = (cell.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0)) * scale;
            need[k] = Math.max(need[k] || 0, text + cr.width - content);
            if (r === rows[0]) width += cr.width;
          });
          if (width === -Infinity) return null;
        }
        if (need.reduce((a, b) => a + b, 0) > width - 1) return null;
        return { hdr, body: rows.length - hdr, rel };
      }
      // Where the live search cuts table i placed at top: { i, off: n } after n body rows, { i, off: 0 }
      // before the table (no row fits, flow above it), or null when the arithmetic cannot be sure. A row
      // the search might split fails to fit even cut at its start: one line is its whole height.
      function tableCut(i, top, flow) {
        if (remembered && remembered.partial) return null;
        const tb = boxes[i];
        if (top + tb.h <= avail + FAR_TABLE_EDGE_PX * scale) return null;
        const t = tableRows(i);
        if (!t) return null;
        const limit = avail - TABLE_FIT_TOLERANCE_PX * scale;
        if (t.hdr && top + t.rel[t.hdr - 1].bottom > limit - FAR_TABLE_EDGE_PX * scale) return null;
        let fit = 0;
        while (fit < t.body && top + t.rel[t.hdr + fit].bottom <= limit) fit += 1;
        if (fit >= t.body) return null;
        // Row bottoms are the column's own layout, as exact as its lines; the next row (its cut at the
        // start is one line too) must overflow beyond doubt, by the whole page's own test.
        if (fit > 0 && near(top + t.rel[t.hdr + fit - 1].bottom, limit, FAR_LINE_EDGE_PX * scale)) return null;
        if (top + t.rel[t.hdr + fit].bottom <= avail + FAR_TABLE_EDGE_PX * scale) return null;
        if (fit === 0) return flow ? { i, off: 0 } : null;
        return { i, off: fit, rows: true };
      }
      // The height of table i's tail after off body rows went to the page before (its header repeated),
      // placed at a page's top; null unless it fits clear of the foot.
      function tableTailHeight(i, off) {
        const t = tableRows(i);
        if (!t || off < 1 || off >= t.body) return null;
        const tb = boxes[i];
        const h = tb.h - (t.rel[t.hdr + off].top - t.rel[t.hdr].top);
        return h + Math.max(0, tb.mb) <= avail - FAR_TABLE_EDGE_PX * scale ? h : null;
      }
      // The furthest block the last page() read: its answer holds while blocks i0 - 1 to reach are the same.
      let reach = 0;
      // { i, off } where the next page starts, or null. below: { y, mb } in layout px, where the flow
      // placed live on the page ends (then the page is planned from there on). { i, off: 0, open: true }:
      // blocks i0 to i - 1 fit whole and block i is one the arithmetic cannot place, so the page goes on live.
      function page(i0, off0, below) {
        if (gone) return null;
        columnFor(i0, i0);
        let y = below ? below.y * scale : 0;
        let prev = below ? below.mb * scale : null;
        let flow = !!below;
        reach = i0;
        for (let i = i0; i < flowBlocks.length; i += 1) {
          reach = i;
          columnFor(i0, i);
          if (!eligible(i)) {
            if (wholeTable(i)) {
              const tb = boxes[i];
              if (i === i0 && off0 > 0) {
                // The tail of a table cut between rows by arithmetic at the page before's foot.
                const th = tableTailHeight(i, off0);
                if (th === null) return decline('table-tail');
                y = th;
                prev = tb.mb;
                flow = true;
                continue;
              }
              const top = y + (prev === null ? tb.mt : collapse(prev, tb.mt));
              if (top + tb.h + Math.max(0, tb.mb) <= avail - FAR_TABLE_EDGE_PX * scale) { y = top + tb.h; prev = tb.mb; flow = true; continue; }
              const cut = tableCut(i, top, flow);
              if (cut) return cut;
            }
            return i > i0 ? { i, off: 0, open: true } : decline(wholeTable(i) ? 'table' : 'not-plain');
          }
          const b = flowBlocks[i];
          const box = boxes[i];
          const cont = i === i0 && off0 > 0;
          if (!cont && flow && b.getAttribute('data-keep-with-next') === '1') {
            let cy = y;
            let cp = prev;
            for (let j = i, n = 0; j < flowBlocks.length && n < KEEP_CHAIN_MAX; j += 1, n += 1) {
              const nb = flowBlocks[j];
              reach = Math.max(reach, j);
              columnFor(i0, j);
              if (j > i && (nb.matches('hr.page-break,hr.section-break') || nb.getAttribute('data-page-break-before') === '1')) break;
              if (!eligible(j)) return decline('keep-chain');
              const bx = boxes[j];
              const top = cy + (cp === null ? bx.mt : collapse(cp, bx.mt));
              const need = top + bx.h + Math.max(0, bx.mb);
              if (near(need, avail, FAR_EDGE_PX * scale)) return decline('edge');
              if (need > avail) {
                if (j > i || chained(i)) return { i, off: 0 };
                break;
              }
              cy = top + bx.h;
              cp = bx.mb;
              if (nb.getAttribute('data-keep-with-next') !== '1') break;
            }
          }
          const shift = cont ? shiftOf(i, off0) : 0;
          if (shift === null) return decline(doubtWhy);
          const h = box.h - shift;
          const mt = cont ? 0 : box.mt;
          const top = y + (prev === null ? mt : collapse(prev, mt));
          const need = top + h + Math.max(0, box.mb);
          if (near(need, avail, FAR_EDGE_PX * scale)) return decline('edge');
          if (need <= avail) { y = top + h; prev = box.mb; flow = true; continue; }
          if (!/^(P|H[1-6]|BLOCKQUOTE)$/.test(b.tagName)) return flow ? { i, off: cont ? off0 : 0 } : decline('whole-block');
          const ratio = h > 0 ? (avail - top) / h : 0;
          if (near(ratio, FAST_FIT_MIN_RATIO, FAR_RATIO_EDGE)) return decline('edge');
          if (ratio >= FAST_FIT_MIN_RATIO) {
            const cut = cutOf(i, cont ? off0 : 0, top, shift, h);
            if (cut === null) return decline(doubtWhy);
            if (cut > 0) return { i, off: cut };
          }
          return flow ? { i, off: cont ? off0 : 0 } : decline('whole-block');
        }
        return { i: flowBlocks.length, off: 0 };
      }
      // A piece cut at the same offset in a relayout before: copies of the pieces made then (building them
      // from markup parses the piece three times).
      function splitAt(block, cut) {
        if (block.tagName === 'TABLE') return typeof d.splitTableAtRows === 'function' ? d.splitTableAtRows(block, cut) : null;
        if (!remembered || !block.hasAttribute('data-doc-block-id')) return cutPieces(block, cut);
        const source = block.outerHTML;
        const key = 'far|' + remembered.memo.hash(source) + '|' + cut;
        const known = remembered.memo.split(remembered.format, key, '', source);
        if (known) return [known.head.cloneNode(true), known.tail.cloneNode(true)];
        const parts = cutPieces(block, cut);
        if (parts) remembered.memo.rememberSplit(remembered.format, key, { prefix: '', source, head: parts[0].cloneNode(true), tail: parts[1].cloneNode(true) });
        return parts;
      }
      // A piece as the live cut makes it (the slice's markup parsed into the page), taken as nodes from the
      // slicing when the kernel offers them: writing the markup and parsing it again costs more than the cut.
      function pieceOf(K, source, start, end, block) {
        if (typeof K.sliceElement !== 'function') return htmlElementFromFragment(K.sliceHtml(source, start, end), block);
        const el = K.sliceElement(source, start, end);
        if (!el) return null;
        const st = stateStatics();
        if (st && typeof st.scrubElement === 'function') st.scrubElement(el);
        const piece = doc.importNode(el, true);
        ensureId(piece);
        return piece;
      }
      // The live cut of a piece at its own text offset, as splitWithin makes it (plain text blocks only).
      // The pieces together must hold the block's text as it is: a block whose markup the slicing
      // normalises into other text is placed live (the cut offset would not be the live search's).
      function cutPieces(block, cut) {
        if (block.querySelector('img') || block.querySelector(NESTED_BLOCKS)) return null;
        const source = block.outerHTML;
        const id = ensureId(block);
        const wasStart = block.getAttribute('data-talvo-flow-continuation-start') === '1';
        const wasEnd = block.getAttribute('data-talvo-flow-continuation-end') === '1';
        const head = pieceOf(K, source, 0, cut, block);
        const tail = pieceOf(K, source, cut, undefined, block);
        if (!head || !tail) return null;
        if ((head.textContent || '') + (tail.textContent || '') !== (block.textContent || '')) return null;
        return markSplitPieces(head, tail, id, wasStart, wasEnd);
      }
      // Pages are planned ahead from a start until the arithmetic stops, so that the reads come before
      // any page is written: a read after a write would lay out the stack again.
      const planned = new Map();
      function pageAhead(i, off) {
        const key = i + ':' + off;
        if (!planned.has(key)) {
          let at = { i, off };
          const built = builds;
          for (let n = 0; n < FAR_PLAN_AHEAD && at && at.i < flowBlocks.length; n += 1) {
            const k = at.i + ':' + at.off;
            if (planned.has(k)) break;
            // One new window of the column per call: the pages it holds are written before the next is
            // laid out, so a sliced relayout can stop between windows (the flow's last window ends none).
            if (n > 0 && builds > built && at.i + FAR_WINDOW_MARGIN >= to && to < flowBlocks.length) break;
            const end = rememberedEnd(at.i, at.off);
            planned.set(k, end);
            // The page after an open one starts wherever the live placement leaves it.
            at = end && !end.open ? end : null;
          }
        }
        return planned.get(key);
      }
      // The keys of the blocks a page from i0 read, with the block before it (it can style the first).
      const keysOf = (i0, last) => {
        const list = [];
        for (let j = Math.max(0, i0 - 1); j <= last; j += 1) list.push(remembered.keyOf(flowBlocks[j]));
        return list.join(',');
      };
      // A page's end from the memory of a relayout of the same blocks at the same format, else from the
      // column (then remembered). The answer is the same function of the same blocks either way.
      let fromMemory = 0;
      function rememberedEnd(i0, off0, below) {
        if (!remembered) return page(i0, off0, below);
        // A page planned below live flow depends on where that flow ends (the block before is in the keys).
        const key = remembered.keyOf(flowBlocks[i0]) + '@' + off0 + (below ? '^' + Math.round(below.y * 1000) + '/' + Math.round(below.mb * 1000) : '');
        const known = remembered.memo.farEnd(remembered.format, key);
        if (known && known.keys === keysOf(i0, i0 + known.reach)) {
          fromMemory += 1;
          if (!known.end) decline('remembered');
          return known.end ? { i: i0 + known.end.di, off: known.end.off, open: !!known.end.open, rows: !!known.end.rows } : null;
        }
        if (gone) return null;
        const end = page(i0, off0, below);
        // Blocks that are only a window of the flow: a page that read to their last one may go on past it.
        if (remembered.partial && reach >= flowBlocks.length - 1) return null;
        const span = Math.max(0, reach - i0);
        remembered.memo.rememberFarEnd(remembered.format, key, {
          end: end ? { di: end.i - i0, off: end.off, open: !!end.open, rows: !!end.rows } : null, reach: span, keys: keysOf(i0, i0 + span)
        });
        return end;
      }
      function done() {
        gone = true;
        if (wrap) wrap.remove();
      }
      // For benchmarks and tests: page ends taken from memory, and whether the column was laid out.
      const stats = () => ({ remembered: fromMemory, column: builds > 0, windows: builds, declined: Object.assign({}, declines) });
      // The page below live flow that ends at below ({ y, mb }), then the pages after it planned ahead
      // before anything is written.
      function pageBelow(i, below) {
        const end = rememberedEnd(i, 0, below);
        if (end && !end.open && end.i < flowBlocks.length) pageAhead(end.i, end.off);
        return end;
      }
      // Live balancing's pour fills whole pages only: a page that goes on live is declined there.
      const wholePage = (i, off) => { const end = pageAhead(i, off); return end && (end.open || end.rows) ? null : end; };
      return { page: remembered && remembered.partial ? wholePage : pageAhead, pageBelow, plainBlock, splitAt, textOf: (i) => plainTexts[i], done, stats };
    }

    // The same arithmetic for live balancing that pours pages far below the view: blocks[0] is the block
    // before the first page (only styling the column, never placed), and the blocks are a window of the
    // flow, so a page reading to their end is not planned. The format is the relayout's for a
    // plain page, so ends remembered there and here are shared. null where a page of this format is not
    // one the arithmetic can plan, or while a relayout's own column stands.
    function planPourPages(blocks, content) {
      // The arithmetic cuts as a long document's layout does (no widow and orphan control, no cut under
      // a tenth): a shorter document's pages are cut by the other rule, so the pour places them live.
      if (!largeFlow) return null;
      const stack = stackEl();
      const page = content && content.closest('.doc-page');
      if (!stack || !page || !stack.parentElement || stack.parentElement.querySelector(':scope > [' + COLUMN_ATTR + ']')) return null;
      const columns = parseInt(page.style.getPropertyValue('--column-count'), 10);
      if (columns > 1 || content.style.columnCount || content.classList.contains('hyphenate') || wrapObjects(content).length) return null;
      const win = stack.ownerDocument.defaultView || root;
      const view = stack.parentElement;
      const rect = content.getBoundingClientRect();
      const cs = win.getComputedStyle(content);
      const format = ['L', page.style.cssText, content.className, content.getAttribute('lang') || '', content.style.cssText, stack.className, view ? view.className : '',
        content.clientWidth, content.clientHeight, rect.width, rect.height, cs.font, cs.lineHeight, cs.paddingBottom].join('|');
      const keys = new WeakMap();
      // Past the given blocks (a remembered page read further than they reach) no key matches.
      const keyOf = (el) => {
        if (!el) return '-';
        let k = keys.get(el);
        if (!k) { k = memo.hash(el.outerHTML); keys.set(el, k); }
        return k;
      };
      return createFarPlan(blocks, content, stack, { memo, format, keyOf, partial: true });
    }

    // ---- page wrap exclusions ----

    function wrapObjects(content) {
      return Array.from(content.querySelectorAll('[data-anchor="page"][data-wrap]'))
        .filter((el) => !NO_WRAP_MODES.has(el.getAttribute('data-wrap')));
    }

    function clearWrapProxies(content) {
      content.querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]').forEach((p) => p.remove());
      content.removeAttribute('data-talvo-wrap-exclusion-signature');
    }

    function contour(intervals, height) {
      const cuts = new Set([0, height]);
      for (const iv of intervals) {
        cuts.add(Math.max(0, Math.min(height, iv.top)));
        cuts.add(Math.max(0, Math.min(height, iv.bottom)));
      }
      const sorted = Array.from(cuts).sort((a, b) => a - b);
      const segments = [];
      let maxWidth = 0;
      for (let i = 0; i + 1 < sorted.length; i += 1) {
        const top = sorted[i];
        const bottom = sorted[i + 1];
        if (bottom <= top) continue;
        const mid = (top + bottom) / 2;
        let w = 0;
        for (const iv of intervals) if (iv.top <= mid && iv.bottom >= mid) w = Math.max(w, iv.width);
        w = Math.round(w * 10) / 10;
        maxWidth = Math.max(maxWidth, w);
        const prev = segments[segments.length - 1];
        if (prev && Math.abs(prev.width - w) < 0.2) prev.bottom = bottom;
        else segments.push({ top, bottom, width: w });
      }
      return maxWidth < 0.5 ? null : { maxWidth, segments };
    }

    function polygon(c, height, side) {
      const r = (v) => Math.round(v * 10) / 10;
      const m = Math.max(0.5, c.maxWidth);
      const x = (w) => (side === 'left' ? w : m - w);
      const pts = [[x(0), 0]];
      let prevX = 0;
      for (const s of c.segments) {
        if (Math.abs(s.width - prevX) > 0.1) {
          pts.push([x(prevX), s.top]);
          pts.push([x(s.width), s.top]);
        }
        pts.push([x(s.width), s.bottom]);
        prevX = s.width;
      }
      pts.push([x(0), height]);
      return 'polygon(' + pts.map(([a, b]) => r(a) + 'px ' + r(b) + 'px').join(', ') + ')';
    }

    function buildProxy(content, side, intervals, contentHeight) {
      if (!intervals.length) return null;
      const height = Math.max(0.5, Math.min(contentHeight, Math.max(...intervals.map((i) => i.bottom))));
      const c = contour(intervals, height);
      if (!c) return null;
      const span = content.ownerDocument.createElement('span');
      span.setAttribute('data-doc-generated', 'page-wrap-exclusion');
      span.setAttribute('contenteditable', 'false');
      span.setAttribute('aria-hidden', 'true');
      const shape = polygon(c, height, side);
      span.style.cssText = 'float:' + side + ';width:' + c.maxWidth + 'px;height:' + height + 'px;margin:0;padding:0;border:0;opacity:0;pointer-events:none;';
      span.style.setProperty('shape-outside', shape);
      span.style.setProperty('-webkit-shape-outside', shape);
      content.insertBefore(span, content.firstChild);
      return span;
    }

    function syncPageWrapExclusions(content) {
      if (!isEl(content) || !content.isConnected) return false;
      const objects = wrapObjects(content);
      if (!objects.length) {
        const had = content.hasAttribute('data-talvo-wrap-exclusion-signature') || content.querySelector(':scope > [data-doc-generated="page-wrap-exclusion"]');
        clearWrapProxies(content);
        void had;
        return false;
      }
      objects.forEach((o) => call('applyObjectLayout', o));
      const win = content.ownerDocument.defaultView || root;
      const cs = win.getComputedStyle(content);
      const box = content.getBoundingClientRect();
      const width = Math.max(1, parseFloat(cs.width) || content.clientWidth || box.width || 1);
      const height = Math.max(1, parseFloat(cs.height) || content.clientHeight || box.height || 1);
      const unit = box.width ? width / box.width : 1;
      const left = [];
      const right = [];
      let signature = Math.round(width) + 'x' + Math.round(height) + '|';
      for (const obj of objects) {
        const r = obj.getBoundingClientRect();
        if (!(r.width > 0 && r.height > 0)) continue;
        const cssW = parseFloat(win.getComputedStyle(obj).width) || r.width;
        const scale = Math.max(0.05, r.width / cssW) * unit;
        const mm = (name) => (Number(obj.getAttribute(name)) || 0) * (96 / 25.4) * scale;
        const top = Math.max(0, (r.top - box.top) * unit - mm('data-wrap-top'));
        const bottom = Math.min(height, (r.bottom - box.top) * unit + mm('data-wrap-bottom'));
        if (bottom <= top + 0.5) continue;
        const leftWidth = Math.max(0, Math.min(width, (r.right - box.left) * unit + mm('data-wrap-right')));
        const rightWidth = Math.max(0, Math.min(width, (box.right - r.left) * unit + mm('data-wrap-left')));
        const mode = obj.getAttribute('data-wrap');
        const sideText = obj.getAttribute('data-wrap-text-side') || '';
        signature += [obj.getAttribute('data-doc-object-id') || '', mode, sideText, Math.round(top), Math.round(bottom), Math.round(leftWidth), Math.round(rightWidth)].join(',') + '|';
        if (mode === 'top-bottom') { left.push({ top, bottom, width }); continue; }
        let side;
        if (sideText === 'left') side = 'right';
        else if (sideText === 'right') side = 'left';
        else side = leftWidth <= rightWidth ? 'left' : 'right';
        (side === 'left' ? left : right).push({ top, bottom, width: side === 'left' ? leftWidth : rightWidth });
      }
      let L = left;
      let R = right;
      if (L.length && R.length) {
        const lane = Math.min(64, Math.max(24, width * 0.1));
        const wl = Math.max(...L.map((i) => i.width));
        const wr = Math.max(...R.map((i) => i.width));
        if (wl + wr > width - lane) {
          const all = L.concat(R);
          L = [{ top: Math.min(...all.map((i) => i.top)), bottom: Math.max(...all.map((i) => i.bottom)), width }];
          R = [];
          signature += 'congested-top-bottom|';
        }
      }
      if (content.getAttribute('data-talvo-wrap-exclusion-signature') === signature) return false;
      clearWrapProxies(content);
      content.setAttribute('data-talvo-wrap-exclusion-signature', signature);
      buildProxy(content, 'right', R, height);
      buildProxy(content, 'left', L, height);
      return true;
    }

    // ---- distribution ----

    // Runs prepare() on the blocks in holder and answers whether it left their markup as it was: every
    // block came with an id and a changed attribute ended with the value it had (a style written again).
    function unchangedBy(holder, nodes, prepare) {
      const whole = nodes.every((n) => isEl(n) && n.hasAttribute('data-doc-block-id'));
      if (!whole) { prepare(); return false; }
      const { records } = recordingChanges(holder, prepare);
      return !!records && records.every((r) => r.type === 'attributes' && r.target.getAttribute(r.attributeName) === r.oldValue);
    }

    // Runs fn() while every change under target is recorded: { value, records }, records null where
    // the page has no MutationObserver (so nothing can be told unchanged).
    function recordingChanges(target, fn) {
      const Observer = (target.ownerDocument.defaultView || root).MutationObserver;
      if (typeof Observer !== 'function') return { value: fn(), records: null };
      const observer = new Observer(() => {});
      observer.observe(target, { subtree: true, childList: true, characterData: true, attributes: true, attributeOldValue: true });
      try {
        const value = fn();
        return { value, records: observer.takeRecords() };
      } finally {
        observer.disconnect();
      }
    }

    // A relayout as a job: begin (copies, first page), place blocks until asked to stop, finish
    // (decorations and settling). distributeUnsafe runs all of it at once; a sliced relayout places the
    // blocks in portions between which the page stays responsive.
    // options.owned: the input is nodes nothing else holds (a body just parsed for an open); they become
    // the untouched copy kept for the block store, so the body is cloned once instead of twice.
    // options.storeRevision: the input is the block store's own body as it stood at that revision.
    function beginRelayout(inputBlocks, rerun, options) {
      const owned = !!(options && options.owned);
      const storeRevision = !owned && options && Number.isInteger(options.storeRevision) ? options.storeRevision : null;
      const stack = stackEl();
      const doc = stack.ownerDocument;
      if (!rerun) call('resetNoteFlowHints');
      const hintAtStart = !!call('generatedEqualNoteFlow');
      call('clearCrossPageSelectionHighlight');
      d.setReflowLock(true);
      const sections = call('ensureSectionsModel') || (d.getModel().sections || []);
      const sectionById = (id) => (typeof d.sectionById === 'function' ? d.sectionById(id) : (sections.find((s) => s.id === id) || sections[0]));
      // The pages the student sees (and around them), read while the old pages still stand.
      // An open's first layout (owned input) places every page live: the measuring column of the whole flow
      // is one long task that would hold back the first page and the student's input.
      const nearPages = !owned && typeof d.farPages === 'function' ? d.farPages() : null;
      Array.from(stack.children).forEach((c) => { if (c.classList && c.classList.contains('doc-page')) c.remove(); });

      // Copies of the input, styled in a detached holder so style-driven attributes exist before measuring:
      // flow (placed) and kept (the block store's copy).
      function readyInput(nodes) {
        const holder = doc.createElement('div');
        for (const node of nodes) {
          if (isEl(node)) {
            const copy = owned ? node : node.cloneNode(true);
            ensureId(copy);
            holder.appendChild(copy);
          } else if (node && node.nodeType === 3 && node.nodeValue.trim()) {
            const p = doc.createElement('p');
            p.textContent = node.nodeValue;
            ensureId(p);
            holder.appendChild(p);
          }
        }
        // The single way into the live page: scripts, handlers and script addresses never get through.
        const prepare = () => {
          if (statics.scrubElement) statics.scrubElement(holder);
          call('applyDocumentStyles', holder);
        };
        let asStored = false;
        if (storeRevision === null) prepare();
        else asStored = unchangedBy(holder, nodes, prepare);
        if (!asStored) storeKept = false;
        noCopies = asStored;
        const styled = Array.from(holder.children);
        const flow = owned ? styled.map((b) => b.cloneNode(true)) : styled;
        // The store's own blocks, not changed by getting ready: the store keeps them, no copy is needed.
        if (asStored) return { flow, kept: [] };
        const kept = owned ? styled : styled.map((b) => b.cloneNode(true));
        // Kept blocks stand alone, as copies do: one of them held on to must not hold the whole body.
        if (owned) holder.replaceChildren();
        return { flow, kept };
      }
      // Whether the block store may keep its blocks at the end (the input was its body, untouched), and
      // whether no copy of the input was kept for it.
      let storeKept = storeRevision !== null;
      let noCopies = false;
      const input = Array.from(inputBlocks || []);
      let waiting = owned ? inputLeftForLater(input) : null;
      const ready = readyInput(waiting ? input.slice(0, waiting.from) : input);
      const clonedBlocks = ready.flow;
      const pristine = ready.kept;
      const pendingPageFloating = new Map();
      const flowBlocks = [];
      for (const b of clonedBlocks) {
        if (isPageFloat(b)) {
          const idx = Math.max(0, Math.round(Number(b.getAttribute('data-anchor-page-index')) || 0));
          if (!pendingPageFloating.has(idx)) pendingPageFloating.set(idx, []);
          pendingPageFloating.get(idx).push(b);
        } else {
          flowBlocks.push(b);
        }
      }
      // Endnotes go where the note options place them: after the last block or at each section's end.
      const withEndnotes = call('placeEndnoteBlocks', flowBlocks);
      if (Array.isArray(withEndnotes)) {
        flowBlocks.splice(0, flowBlocks.length, ...withEndnotes);
      } else {
        const endnotes = call('buildEndnotesBlock', clonedBlocks);
        if (isEl(endnotes)) flowBlocks.push(endnotes);
      }
      const large = flowBlocks.length + (waiting ? waiting.nodes.length : 0) > LARGE_REFLOW_BLOCKS;

      // An open's long body in one plain section: only its first blocks are made ready before the first
      // pages, the rest a portion at a time as placing nears them. Whatever is placed by what comes later
      // (page-anchored objects, section breaks, endnotes, columns) makes the whole input ready at once.
      function inputLeftForLater(list) {
        if (list.length <= READY_FIRST_BLOCKS + READY_PORTION_BLOCKS) return null;
        if (sections.length !== 1 || columnPlan(sections[0]).columns > 1) return null;
        const model = d.getModel();
        const notes = model && model.notes;
        if (notes && Array.isArray(notes.endnotes) && notes.endnotes.length) return null;
        const nodes = list.slice(READY_FIRST_BLOCKS);
        if (nodes.some((n) => isEl(n) && (isPageFloat(n) || n.matches('hr.section-break')))) return null;
        return { from: READY_FIRST_BLOCKS, nodes, at: 0 };
      }
      // Keeps what is ready well ahead of the block being placed, so no look-ahead (keep chains, runs)
      // reaches the end of it while more waits.
      function readyAhead() {
        while (waiting && next + READY_MARGIN_BLOCKS >= flowBlocks.length) {
          const part = waiting.nodes.slice(waiting.at, waiting.at + READY_PORTION_BLOCKS);
          waiting.at += part.length;
          if (waiting.at >= waiting.nodes.length) waiting = null;
          const more = readyInput(part);
          for (const b of more.flow) flowBlocks.push(b);
          for (const b of more.kept) pristine.push(b);
        }
      }
      largeFlow = large;

      const st = { section: sections[0] || null, pageIndex: 0, pageContent: null, fragmentRoot: null, fragmentSources: null, columnTargets: [], columnIndex: 0, content: null,
        runLimit: RUN_MIN * 2, runColumnsPage: -1, runColumns: false, fmtTarget: null, fmt: null, fmtGeometry: false, fmtAvail: 0, fmtScale: 1, fmtTop: 0, fromMemory: 0, splitsFromMemory: 0,
        farPages: 0, farOpen: 0, farBelow: 0, farTableCuts: 0 };
      const win = doc.defaultView || root;
      const keys = new WeakMap();
      // A block's memory key: its markup when first seen (blocks are not changed while waiting).
      const keyOf = (el) => {
        let k = keys.get(el);
        if (!k) { k = memo.hash(el.outerHTML); keys.set(el, k); }
        return k;
      };

      function installPageFloats(index, page, content) {
        const list = pendingPageFloating.get(index);
        if (!list || !list.length) return;
        pendingPageFloating.delete(index);
        for (const obj of list) {
          content.appendChild(obj);
          obj.setAttribute('data-anchor-page-index', String(index));
          obj.setAttribute('data-anchor-section-id', page.getAttribute('data-section-id') || (st.section && st.section.id) || '');
          call('applyObjectLayout', obj);
        }
        syncPageWrapExclusions(content);
      }

      function columnPlan(section) {
        const page = section && section.page ? section.page : {};
        const columns = Math.max(1, Math.floor(Number(page.columns) || 1));
        const defs = Array.isArray(page.columnDefinitions) ? page.columnDefinitions : [];
        return { page, columns, defs };
      }

      function gridColumns(container, section, floors, kind) {
        const { page, columns, defs } = columnPlan(section);
        const weights = defs.slice(0, columns).map((c) => Math.max(0.001, Number(c.relWidth) || 1));
        container.style.display = 'grid';
        container.style.gridTemplateColumns = weights.map((w) => w + 'fr').join(' ');
        container.style.gridTemplateRows = 'minmax(0, 1fr)';
        container.style.columnCount = '1';
        container.style.columnGap = (Number(page.columnGapMm) || 0) + 'mm';
        const rtl = String(page.writingMode || '').startsWith('rl');
        const cols = [];
        for (let i = 0; i < columns; i += 1) {
          const col = doc.createElement('div');
          col.className = kind === 'fragment' ? 'doc-section-flow-column' : 'doc-unequal-flow-column';
          col.setAttribute('data-doc-generated', kind === 'fragment' ? 'section-fragment-column' : 'unequal-column');
          col.setAttribute('data-column-index', String(i));
          col.setAttribute('contenteditable', 'true');
          const floor = floors && Number(floors[i]) > 0 ? Number(floors[i]) : 0;
          if (kind !== 'fragment') col.setAttribute('data-note-reserve-floor', String(floor));
          const def = defs[i] || {};
          col.style.cssText = 'min-width:0;min-height:0;box-sizing:border-box;overflow:hidden;height:' +
            (floor ? 'calc(100% - ' + floor + 'px)' : '100%') + ';padding-inline-start:' + (Number(def.startIndentMm) || 0) +
            'mm;padding-inline-end:' + (Number(def.endIndentMm) || 0) + 'mm;';
          container.appendChild(col);
          cols.push(col);
        }
        if (kind !== 'fragment') container.setAttribute('data-column-flow-direction', rtl ? 'rtl' : 'ltr');
        return rtl ? cols.reverse() : cols;
      }

      function buildTargets(content, section, forceGenerated, floors) {
        content.querySelectorAll(':scope > .doc-unequal-flow-column').forEach((c) => {
          while (c.firstChild) content.insertBefore(c.firstChild, c);
          c.remove();
        });
        content.removeAttribute('data-unequal-column-flow');
        content.removeAttribute('data-column-flow-direction');
        ['display', 'grid-template-columns', 'grid-template-rows', 'column-count', 'column-gap'].forEach((p) => content.style.removeProperty(p));
        const { columns, defs } = columnPlan(section);
        let unequal = false;
        if (columns >= 2 && defs.length >= columns) {
          const first = Number(defs[0].relWidth) || 1;
          unequal = defs.slice(0, columns).some((c) => {
            const w = Number(c.relWidth) || 1;
            return Math.abs(w - first) > UNEQUAL_TOLERANCE * Math.max(w, first);
          });
        }
        if (columns >= 2 && defs.length >= columns && (unequal || forceGenerated)) {
          content.setAttribute('data-unequal-column-flow', '1');
          return gridColumns(content, section, floors, 'unequal');
        }
        return [content];
      }

      function setupPage(index, section, explicit) {
        // The page placing has just filled, when this one follows it.
        const before = index > 0 && index === st.pageIndex + 1 && st.pageContent ? st.pageContent.closest('.doc-page') : null;
        const page = d.ensurePage(index, section, before);
        if (section && section.id) page.setAttribute('data-section-id', section.id);
        if (explicit) page.setAttribute('data-explicit-page-start', '1');
        call('applySectionVarsToPage', page, section);
        const content = page.querySelector('.page-content');
        let force = false;
        let floors = null;
        if (hintAtStart && call('generatedEqualNoteFlowForPage', index)) {
          force = true;
          floors = call('noteBodyLanePlan', index) || null;
        }
        st.pageIndex = index;
        st.pageContent = content;
        st.fragmentRoot = null;
        st.fragmentSources = null;
        st.columnTargets = buildTargets(content, section, force, floors);
        st.columnIndex = 0;
        st.content = st.columnTargets[0];
        installPageFloats(index, page, content);
        return page;
      }

      function newPage(section, explicit) {
        setupPage(st.pageIndex + 1, section, explicit);
      }

      function nextTarget() {
        if (st.columnIndex + 1 < st.columnTargets.length) {
          st.columnIndex += 1;
          st.content = st.columnTargets[st.columnIndex];
          return;
        }
        newPage(st.section, false);
      }

      function isFlowContent(el) {
        return isEl(el) && !el.hasAttribute('data-doc-generated') && !el.matches('.page-break,.section-break') && !isPageFloat(el);
      }

      function targetHasFlow(target) {
        return Array.from(target.children).some(isFlowContent);
      }

      function pageHasFlow() {
        const content = st.pageContent;
        const nodes = [];
        const walk = (el) => {
          for (const c of Array.from(el.children)) {
            if (c.matches(WRAPPER_SELECTOR)) walk(c);
            else nodes.push(c);
          }
        };
        walk(content);
        return nodes.some(isFlowContent);
      }

      function blockingFloat(target) {
        return Array.from(target.children).some((c) => isPageFloat(c) && !NO_WRAP_MODES.has(c.getAttribute('data-wrap') || ''));
      }

      function prepareBlock(block) {
        call('prepareHyphenation', block, st.pageContent);
        const inner = Array.from(block.querySelectorAll('[data-anchor="page"][data-wrap]')).filter((o) => !NO_WRAP_MODES.has(o.getAttribute('data-wrap')));
        if (inner.length) {
          inner.forEach((o) => call('applyObjectLayout', o));
          syncPageWrapExclusions(st.pageContent);
        }
      }

      function chainOf(index) {
        const chain = [flowBlocks[index]];
        for (let j = index + 1; j < flowBlocks.length && chain.length < KEEP_CHAIN_MAX; j += 1) {
          const prev = chain[chain.length - 1];
          if (prev.getAttribute('data-keep-with-next') !== '1') break;
          const next = flowBlocks[j];
          if (next.matches('hr.page-break,hr.section-break') || next.getAttribute('data-page-break-before') === '1') break;
          chain.push(next);
        }
        return chain;
      }

      function chainFits(chain) {
        const copies = chain.map((b) => b.cloneNode(true));
        copies.forEach((c) => st.content.appendChild(c));
        try {
          return !overflows(st.content, true);
        } finally {
          copies.forEach((c) => c.remove());
        }
      }

      function nextIsExplicitBreak(index) {
        const next = flowBlocks[index + 1];
        return !!next && (next.matches('hr.page-break') || next.getAttribute('data-page-break-before') === '1');
      }

      function footnoteAhead(index) {
        for (let j = index + 1; j < flowBlocks.length; j += 1) {
          const b = flowBlocks[j];
          if (b.matches('hr.page-break,hr.section-break') || b.getAttribute('data-page-break-before') === '1') break;
          if (b.matches('.doc-note-ref[data-note-kind="footnote"]') || b.querySelector('.doc-note-ref[data-note-kind="footnote"]')) return true;
        }
        return false;
      }

      // The blocks of a column section up to its closing break, kept whole so the columns can be poured
      // again at a lower height once the section ends on this page.
      function fragmentSources(index) {
        const list = [];
        for (let j = index + 1; j < flowBlocks.length; j += 1) {
          const b = flowBlocks[j];
          if (b.matches('hr.page-break,hr.section-break')) break;
          list.push(b.cloneNode(true));
        }
        return list;
      }

      // marker null: the columns start at the top of the page's body. sources: the blocks to pour, when
      // they are not the flow after the marker.
      function createSectionFragment(marker, section, index, sources) {
        const content = st.pageContent;
        const fragment = doc.createElement('div');
        fragment.className = 'doc-section-flow-fragment';
        fragment.setAttribute('data-doc-generated', 'section-fragment');
        fragment.setAttribute('data-section-id', section.id || '');
        const { columns, page } = columnPlan(section);
        fragment.setAttribute('data-column-count', String(columns));
        fragment.setAttribute('contenteditable', 'true');
        const contentRect = content.getBoundingClientRect();
        // A hidden marker has no box: measure from the flow content just before it.
        let markerRect = marker && marker.getClientRects().length ? marker.getBoundingClientRect() : null;
        if (!markerRect) {
          let prev = marker ? marker.previousElementSibling : null;
          while (prev && !prev.getClientRects().length) prev = prev.previousElementSibling;
          markerRect = prev ? prev.getBoundingClientRect() : { bottom: contentRect.top };
        }
        const scale = content.offsetHeight ? contentRect.height / content.offsetHeight || 1 : 1;
        const h = Math.max(FRAGMENT_MIN_HEIGHT, Math.round(((contentRect.bottom - markerRect.bottom) / scale) * 10) / 10);
        fragment.style.width = '100%';
        fragment.style.height = h + 'px';
        content.appendChild(fragment);
        const cols = gridColumns(fragment, section, null, 'fragment');
        fragment.setAttribute('data-column-flow-direction', String(page.writingMode || '').startsWith('rl') ? 'rtl' : 'ltr');
        st.fragmentRoot = fragment;
        st.fragmentSources = sources || fragmentSources(index);
        st.columnTargets = cols;
        st.columnIndex = 0;
        st.content = cols[0];
      }

      // Pours the column section's blocks into its columns at height h; false when they do not all fit.
      function pourFragment(h) {
        const cols = st.columnTargets;
        cols.forEach((c) => { while (c.firstChild) c.firstChild.remove(); });
        st.fragmentRoot.style.height = h + 'px';
        let ci = 0;
        for (const source of st.fragmentSources) {
          let current = source.cloneNode(true);
          for (let round = 0; current; round += 1) {
            if (round >= MAX_ROUNDS) return false;
            const col = cols[ci];
            col.appendChild(current);
            call('prepareHyphenation', current, st.pageContent);
            if (!overflows(col, true)) break;
            current.remove();
            const parts = splitBlockToFit(current, col, {});
            if (parts) {
              col.appendChild(parts[0]);
              current = parts[1];
            } else if (!targetHasFlow(col)) {
              return false;
            }
            ci += 1;
            if (ci >= cols.length) return false;
          }
        }
        return true;
      }

      // A column section ending on the page where it began is made only as tall as its text needs, its
      // columns even, so what follows goes on right below it. Anything odd keeps the columns as poured.
      function balanceFragment() {
        const fragment = st.fragmentRoot;
        const cols = st.columnTargets;
        if (!fragment || !st.fragmentSources || cols.length < 2 || fragment.querySelector(UNPOURABLE)) return false;
        const kept = cols.map((c) => Array.from(c.childNodes));
        const full = parseFloat(fragment.style.height) || 0;
        const scale = fragment.offsetHeight ? fragment.getBoundingClientRect().height / fragment.offsetHeight || 1 : 1;
        let used = 0;
        for (const col of cols) {
          const last = col.lastElementChild;
          if (last) used += Math.max(0, (last.getBoundingClientRect().bottom - col.getBoundingClientRect().top) / scale);
        }
        const lo = Math.max(FRAGMENT_MIN_HEIGHT, Math.floor(used / cols.length));
        const best = P.balancedColumnHeight(lo, full, pourFragment, 1);
        if (best == null || !pourFragment(best)) {
          cols.forEach((c, i) => { while (c.firstChild) c.firstChild.remove(); kept[i].forEach((n) => c.appendChild(n)); });
          fragment.style.height = full + 'px';
          return false;
        }
        fragment.setAttribute('data-balanced', '1');
        return true;
      }

      // The break that ends a column section begun mid-page: balance the columns and go on below them.
      function closeFragment(marker, target, index) {
        if (!st.fragmentRoot || !target || nextIsExplicitBreak(index) || footnoteAhead(index)) return false;
        const page = st.pageContent.closest('.doc-page');
        const pageSection = sectionById(page && page.getAttribute('data-section-id')) || sections[0];
        const next = P.afterColumnFragment(pageSection, target);
        if (next === 'new-page' || !balanceFragment()) return false;
        st.pageContent.appendChild(marker);
        flowOnPage(target);
        if (next === 'fragment') createSectionFragment(marker, target, index);
        return true;
      }

      // Placing goes on in the page's own single flow, in the given section.
      function flowOnPage(section) {
        st.fragmentRoot = null;
        st.fragmentSources = null;
        st.section = section;
        st.columnTargets = [st.pageContent];
        st.columnIndex = 0;
        st.content = st.pageContent;
      }

      // A column section that ran on from an earlier page, or began at the top of this one, ends part-way
      // down it: the page goes to the next section and its share of the columns becomes balanced columns
      // at its top, so what follows goes on below them. Anything it cannot pour again keeps the page as it is.
      function closeRunOnColumns(marker, target, index) {
        const section = st.section;
        if (st.fragmentRoot || !target || !section || nextIsExplicitBreak(index) || footnoteAhead(index)) return false;
        if (st.columnTargets.length !== 1 || st.content !== st.pageContent) return false;
        const page = st.pageContent.closest('.doc-page');
        // The section's own first page too: the next section may share it only with the same headers,
        // footers and numbering (restart included), so the page looks and counts the same either way.
        if (!page || page.getAttribute('data-section-id') !== section.id) return false;
        if (!P.continuousSectionCanShareFragment(target, section)) return false;
        const pieces = Array.from(st.pageContent.children);
        if (!pieces.length || !pieces.every(isFlowContent) || pieces.some((b) => b.matches(UNPOURABLE) || b.querySelector(UNPOURABLE))) return false;
        pieces.forEach((b) => b.remove());
        const putBack = () => {
          st.pageContent.querySelectorAll(':scope > .doc-section-flow-fragment').forEach((f) => f.remove());
          page.setAttribute('data-section-id', section.id);
          call('applySectionVarsToPage', page, section);
          pieces.forEach((b) => st.pageContent.appendChild(b));
          flowOnPage(section);
          return false;
        };
        page.setAttribute('data-section-id', target.id);
        call('applySectionVarsToPage', page, target);
        createSectionFragment(null, section, index, pieces);
        st.section = section;
        if (!pourFragment(parseFloat(st.fragmentRoot.style.height) || 0)) return putBack();
        return closeFragment(marker, target, index) || putBack();
      }

      function handleSectionBreak(marker, index) {
        const target = sectionById(marker.getAttribute('data-section-id')) || sections[0];
        const type = marker.getAttribute('data-section-break-type') || (target && target.startType) || 'next-page';
        if (target) target.startType = type;
        if (type === 'continuous' && (closeFragment(marker, target, index) || closeRunOnColumns(marker, target, index))) return;
        st.content.appendChild(marker);
        let fragmentShare = false;
        let supported = false;
        if (type === 'continuous') {
          const explicitFollows = nextIsExplicitBreak(index);
          const directShare = !!P.continuousSectionCanSharePage(st.section, target);
          fragmentShare = !st.fragmentRoot && !explicitFollows && !!P.continuousSectionCanShareFragment(st.section, target) && !footnoteAhead(index);
          supported = explicitFollows || directShare || fragmentShare;
        }
        const plan = P.sectionBreakPlan(st.pageIndex, type, { continuousSupported: supported });
        const previous = st.section;
        for (let b = 0; b < plan.blankPages; b += 1) newPage(previous, true);
        if (plan.newPage) {
          st.section = target || previous;
          newPage(st.section, true);
          return;
        }
        st.section = target || previous;
        if (!target) return;
        if (fragmentShare) {
          createSectionFragment(marker, target, index);
        } else if (Array.from(st.content.children).every((c) => c.matches('.section-break') || c.hasAttribute('data-doc-generated'))) {
          const page = st.pageContent.closest('.doc-page');
          page.setAttribute('data-section-id', target.id);
          call('applySectionVarsToPage', page, target);
          st.columnTargets = buildTargets(st.pageContent, target, false, null);
          st.columnIndex = 0;
          st.content = st.columnTargets[0];
        }
      }

      // The page's format as far as a block's height goes, read from its settings without a layout, or
      // null where remembered figures do not apply: columns, wrapping objects, notes (their area changes
      // the room) or hyphenation.
      function memoFormat() {
        if (st.fragmentRoot || st.columnTargets.length !== 1 || st.content !== st.pageContent) return null;
        const content = st.pageContent;
        if (st.fmtTarget !== content) {
          st.fmtTarget = content;
          st.fmt = null;
          st.fmtGeometry = false;
          const page = content.closest('.doc-page');
          // Columns come from the page's own setting; reading the computed style would force a style pass.
          const columns = page ? parseInt(page.style.getPropertyValue('--column-count'), 10) : 2;
          const single = !(columns > 1) && !content.style.columnCount;
          if (single && !content.classList.contains('hyphenate') && !wrapObjects(content).length) {
            const view = stack.parentElement;
            st.fmt = [large ? 'L' : 'S', page.style.cssText, content.className, content.getAttribute('lang') || '', content.style.cssText,
              stack.className, view ? view.className : ''].join('|');
          }
        }
        if (!st.fmt || content.querySelector('.doc-note-ref,[data-doc-object-id]')) return null;
        return st.fmt;
      }
      // The room on the page and the screen scale, read once a layout of the page exists anyway.
      function memoGeometry() {
        if (st.fmtGeometry) return;
        const content = st.pageContent;
        const cs = win.getComputedStyle(content);
        const rect = content.getBoundingClientRect();
        st.fmtScale = content.offsetHeight > 0 && rect.height > 0 ? rect.height / content.offsetHeight : 1;
        st.fmtAvail = content.clientHeight - (parseFloat(cs.paddingBottom) || 0);
        st.fmtTop = parseFloat(cs.paddingTop) || 0;
        st.fmtGeometry = true;
      }

      // A placed block's height and margins in layout px (read after an overflow test, so no new layout).
      function boxOf(el) {
        memoGeometry();
        if (el.offsetParent !== st.content) return null;
        const cs = win.getComputedStyle(el);
        if (cs.float !== 'none' || cs.position !== 'static') return null;
        return { h: el.getBoundingClientRect().height / st.fmtScale, mt: parseFloat(cs.marginTop) || 0, mb: parseFloat(cs.marginBottom) || 0 };
      }
      function rememberBoxes(fmt, list) {
        for (const el of list) {
          const box = boxOf(el);
          if (box) memo.rememberHeight(fmt, keyOf(el), box);
        }
      }
      // Where the flow on the target ends: the last block's bottom and its margin.
      function flowEnd(content) {
        memoGeometry();
        const last = content.lastElementChild;
        if (!last) return { bottom: st.fmtTop, mb: null };
        const box = boxOf(last);
        if (!box) return null;
        const bottom = (last.getBoundingClientRect().bottom - content.getBoundingClientRect().top) / st.fmtScale - content.clientTop;
        return { bottom, mb: box.mb };
      }
      const prefixOf = (content) => Array.from(content.children).map(keyOf).join(',');

      // Places the leading blocks of a run whose heights are remembered by arithmetic, then confirms
      // them with one overflow test. null: nothing remembered, or the figures proved wrong (taken back).
      function placeRunFromMemory(run) {
        const fmt = memoFormat();
        if (!fmt) return null;
        const boxes = [];
        for (const b of run) {
          const box = memo.height(fmt, keyOf(b));
          if (!box) break;
          boxes.push(box);
        }
        if (!boxes.length) return null;
        const start = flowEnd(st.content);
        if (!start) return null;
        const n = memo.fitCount(start, boxes, st.fmtAvail, MEMO_SLACK_PX);
        if (n === 0) return 0;
        const placed = run.slice(0, n);
        const batch = doc.createDocumentFragment();
        placed.forEach((b) => batch.appendChild(b));
        st.content.appendChild(batch);
        placed.forEach((b) => call('prepareHyphenation', b, st.pageContent));
        if (!overflows(st.content, true)) { st.fromMemory += n; return n; }
        placed.forEach((b) => b.remove());
        return null;
      }

      function runnable(block) {
        return RUN_TAGS.test(block.tagName) && block.getAttribute('data-keep-with-next') !== '1' &&
          block.getAttribute('data-page-break-before') !== '1' && !block.hasAttribute('data-doc-generated') &&
          !block.classList.contains('table-of-contents') && !block.querySelector(RUN_EXCLUDED);
      }

      // Appends a run of plain blocks at once and keeps the longest prefix that fits, found with one
      // layout (block bottoms) and confirmed by the same overflow test a single block gets. Returns how
      // many blocks it placed; the first block that does not fit is left to placeBlock, which splits it.
      function placeRun(start) {
        if (st.fragmentRoot || st.columnTargets.length !== 1 || st.content !== st.pageContent) return 0;
        if (st.runColumnsPage !== st.pageIndex) {
          st.runColumnsPage = st.pageIndex;
          st.runColumns = cssColumnCount(st.pageContent) > 1 || wrapObjects(st.pageContent).length > 0;
        }
        if (st.runColumns) return 0;
        const run = [];
        for (let j = start; j < flowBlocks.length && run.length < st.runLimit; j += 1) {
          if (!runnable(flowBlocks[j])) break;
          run.push(flowBlocks[j]);
        }
        if (run.length < 2) return 0;
        const remembered = placeRunFromMemory(run);
        if (remembered !== null) {
          if (remembered < run.length) st.runLimit = Math.max(RUN_MIN, Math.min(RUN_MAX, remembered + 2));
          return remembered;
        }
        const batch = doc.createDocumentFragment();
        run.forEach((b) => batch.appendChild(b));
        st.content.appendChild(batch);
        run.forEach((b) => call('prepareHyphenation', b, st.pageContent));
        if (!overflows(st.content, true)) {
          st.runLimit = Math.min(RUN_MAX, st.runLimit * 2);
          const fmt = memoFormat();
          if (fmt) rememberBoxes(fmt, run);
          return run.length;
        }
        const limit = st.content.getBoundingClientRect().bottom + 0.5 * drawnScale(st.content);
        let keep = run.findIndex((b) => b.getBoundingClientRect().bottom > limit);
        if (keep < 0) keep = run.length - 1;
        for (let j = run.length - 1; j >= keep; j -= 1) run[j].remove();
        while (keep > 0 && overflows(st.content, true)) { keep -= 1; run[keep].remove(); }
        st.runLimit = Math.max(RUN_MIN, Math.min(RUN_MAX, keep + 2));
        const fmt = keep > 0 ? memoFormat() : null;
        if (fmt) rememberBoxes(fmt, run.slice(0, keep));
        return keep;
      }

      function placeBlock(block) {
        let current = block;
        const keepLines = block.getAttribute('data-keep-lines') === '1';
        for (let round = 0; round < MAX_ROUNDS && current; round += 1) {
          // A block split at this page's foot last time, after the same flow on the same format: the
          // same head, confirmed by one overflow test, instead of a search for the cut.
          const fmt = keepLines ? null : memoFormat();
          const memoSplit = !!fmt && MEMO_SPLIT_TAGS.test(current.tagName) && !current.querySelector(RUN_EXCLUDED);
          const key = memoSplit ? keyOf(current) : '';
          const prefix = memoSplit ? prefixOf(st.content) : '';
          const source = memoSplit ? current.outerHTML : '';
          const known = memoSplit ? memo.split(fmt, key, prefix, source) : null;
          if (known) {
            const head = htmlElementFromFragment(known.head, current);
            const tail = htmlElementFromFragment(known.tail, current);
            if (head && tail) {
              st.content.appendChild(head);
              call('prepareHyphenation', head, st.pageContent);
              if (!overflows(st.content, true)) {
                st.splitsFromMemory += 1;
                current = tail;
                nextTarget();
                continue;
              }
              head.remove();
            }
          }
          st.content.appendChild(current);
          prepareBlock(current);
          if (!overflows(st.content, true)) {
            if (fmt) rememberBoxes(fmt, [current]);
            return;
          }
          const cut = cutOptions(current, st.content, large);
          current.remove();
          syncPageWrapExclusions(st.pageContent);
          if (keepLines && targetHasFlow(st.content)) { nextTarget(); continue; }
          const parts = splitBlockToFit(current, st.content, cut);
          if (parts) {
            st.content.appendChild(parts[0]);
            syncPageWrapExclusions(st.pageContent);
            if (memoSplit) memo.rememberSplit(fmt, key, { prefix, source, head: parts[0].outerHTML, tail: parts[1].outerHTML });
            current = parts[1];
            nextTarget();
            continue;
          }
          if (targetHasFlow(st.content) || blockingFloat(st.content)) { nextTarget(); continue; }
          st.content.appendChild(current);
          return;
        }
        // Out of rounds: the remainder stays on the last target, overflowing, never dropped.
        if (current && !current.parentNode) st.content.appendChild(current);
      }

      stylePass(() => setupPage(0, st.section, false));
      let next = 0;
      const far = farPlanFor();
      // The tail of a block cut at a far page's foot, waiting for the next page: { i, off, el }.
      let farCarry = null;
      // Places flow blocks in order until they are all placed (true) or stop() answers true (false).
      function placeUntil(stop) {
        return stylePass(() => {
          for (; next < flowBlocks.length; next += 1) {
            if (stop && stop()) return false;
            readyAhead();
            if (far && placeFar()) { next -= 1; continue; }
            placeOne(next);
            if (far && takeBack()) next -= 1;
          }
          endFar();
          return true;
        });
      }

      // Far pages only in one plain section of a long flow, with nothing on the first page that the
      // arithmetic cannot see (objects, notes, columns, hyphenation).
      function farPlanFor() {
        if (!large || !nearPages || sections.length !== 1 || pendingPageFloating.size || hintAtStart) return null;
        const format = memoFormat();
        if (!format) return null;
        // Keys taken now, before any placement touches a block.
        flowBlocks.forEach(keyOf);
        return createFarPlan(flowBlocks, st.pageContent, stack, { memo, format: format + '|' + farGeometry(st.pageContent), keyOf });
      }
      // What else decides where a far page ends: the room, the screen scale and the text's font, read
      // from the first page while it is the only one.
      function farGeometry(content) {
        const rect = content.getBoundingClientRect();
        const cs = win.getComputedStyle(content);
        return [content.clientWidth, content.clientHeight, rect.width, rect.height, cs.font, cs.lineHeight, cs.paddingBottom].join('|');
      }
      function endFar() {
        if (far) far.done();
      }
      const isNear = (index) => index < 2 || (index >= nearPages.lo && index <= nearPages.hi);
      // A page the arithmetic declined is placed live to its end.
      let farDeclined = -1;
      // A live placement that has just begun a far page with block `next` alone (whole, or the tail of
      // its cut) gives that page back to the arithmetic: the block leaves it and waits.
      function takeBack() {
        if (farCarry || st.pageIndex === farDeclined || isNear(st.pageIndex)) return false;
        if (st.fragmentRoot || st.columnTargets.length !== 1 || st.content !== st.pageContent) return false;
        const kids = Array.from(st.content.children).filter(isFlowContent);
        if (kids.length !== 1 || st.content.children.length !== 1) return false;
        const el = kids[0];
        const block = flowBlocks[next];
        if (el === block) { el.remove(); return true; }
        if (el.getAttribute('data-doc-block-id') !== block.getAttribute('data-doc-block-id') ||
          el.getAttribute('data-talvo-flow-continuation-start') !== '1') return false;
        const whole = far.textOf(next);
        const tail = el.textContent || '';
        if (!tail || tail.length >= whole.length || !whole.endsWith(tail)) return false;
        el.remove();
        farCarry = { i: next, off: whole.length - tail.length, el };
        return true;
      }
      // The waiting tail goes on live, as the placement that cut it would have gone on.
      function dropCarry() {
        farDeclined = st.pageIndex;
        if (!farCarry) return false;
        const c = farCarry;
        farCarry = null;
        placeBlock(c.el);
        next = c.i + 1;
        return true;
      }
      // A whole page placed by arithmetic at a fresh page's top, its text in the page but not laid out
      // until it comes near (the page is marked deferred); false when this page is placed live.
      function placeFar() {
        if (st.fragmentRoot || st.columnTargets.length !== 1 || st.content !== st.pageContent) return dropCarry();
        if (!farCarry && targetHasFlow(st.content)) return placeBelow();
        if (isNear(st.pageIndex)) return dropCarry();
        const start = farCarry ? farCarry.i : next;
        const startOff = farCarry ? farCarry.off : 0;
        const plan = far.page(start, startOff);
        if (!plan || plan.i < start || (plan.i === start && plan.off <= startOff)) return dropCarry();
        const first = farCarry ? farCarry.el : flowBlocks[start];
        if (plan.open) return placeOpen(start, first, plan);
        return placePlanned(start, first, startOff, plan) || dropCarry();
      }
      // Blocks start to plan.i (the first one may be a carried tail) and the head of the cut at plan.off,
      // written at once; the page is deferred and the next one begun. false: the cut could not be made.
      function placePlanned(start, first, startOff, plan) {
        const placed = blocksBefore(start, first, plan.i);
        let carry = null;
        if (plan.off > 0) {
          const piece = plan.i === start ? first : flowBlocks[plan.i];
          const parts = far.splitAt(piece, plan.off - (plan.i === start ? startOff : 0));
          if (!parts) return false;
          placed.push(parts[0]);
          carry = { i: plan.i, off: plan.off, el: parts[1] };
          if (plan.rows) st.farTableCuts += 1;
        }
        st.pageContent.closest('.doc-page').setAttribute(DEFERRED_ATTR, '1');
        appendPlaced(placed);
        st.farPages += 1;
        farCarry = carry;
        next = plan.i;
        if (plan.i < flowBlocks.length) newPage(st.section, false);
        return true;
      }
      // The blocks from start up to end, the first being first (a tail carried from the page before, or the block).
      function blocksBefore(start, first, end) {
        const placed = [];
        for (let i = start; i < end; i += 1) placed.push(i === start ? first : flowBlocks[i]);
        return placed;
      }
      function appendPlaced(placed) {
        const batch = doc.createDocumentFragment();
        placed.forEach((b) => batch.appendChild(b));
        st.content.appendChild(batch);
        placed.forEach((b) => call('prepareHyphenation', b, st.pageContent));
      }
      // The blocks before one the arithmetic cannot place (a table) fit whole: they are written at once
      // and that block, and the rest of the page, are placed live.
      function placeOpen(start, first, plan) {
        const placed = blocksBefore(start, first, plan.i);
        appendPlaced(placed);
        farCarry = null;
        farDeclined = st.pageIndex;
        st.farOpen += 1;
        next = plan.i;
        return true;
      }
      // Once per far page, right after live flow the arithmetic cannot place (a table, or a table's tail at
      // the page's top): the rest of the page from where that flow ends. false: the page goes on live.
      let belowTried = -1;
      function placeBelow() {
        if (belowTried === st.pageIndex || next === 0 || isNear(st.pageIndex) || far.plainBlock(next - 1) || !far.plainBlock(next)) return false;
        belowTried = st.pageIndex;
        const last = st.content.lastElementChild;
        const before = flowBlocks[next - 1];
        if (!last || !isFlowContent(last) || last.getAttribute('data-doc-block-id') !== before.getAttribute('data-doc-block-id')) return false;
        // Only plain flow above: notes, objects and floats change the room the arithmetic assumes.
        if (!Array.from(st.content.children).every(isFlowContent) || st.content.querySelector(BELOW_EXCLUDED)) return false;
        const end = flowEnd(st.content);
        if (!end || end.mb === null) return false;
        const plan = far.pageBelow(next, { y: end.bottom, mb: end.mb });
        if (!plan || plan.open || plan.i < next || (plan.i === next && plan.off === 0)) return false;
        if (!placePlanned(next, flowBlocks[next], 0, plan)) return false;
        st.farBelow += 1;
        return true;
      }
      function placeOne(i) {
        const block = flowBlocks[i];
        if (block.matches('hr.section-break')) { handleSectionBreak(block, i); return; }
        if (block.matches('hr.page-break')) {
          st.content.appendChild(block);
          newPage(st.section, true);
          return;
        }
        if (block.getAttribute('data-page-break-before') === '1' && pageHasFlow()) newPage(st.section, false);
        if (runnable(block)) {
          const placed = placeRun(i);
          if (placed > 0) { next += placed - 1; return; }
        }
        if (block.getAttribute('data-keep-with-next') === '1') {
          const chain = chainOf(i);
          if (chain.length > 1 && targetHasFlow(st.content) && !chainFits(chain)) nextTarget();
        }
        placeBlock(block);
      }

      // The pages so far, numbered and presented, so that a sliced relayout can show them early.
      function presentSoFar() {
        Array.from(stack.querySelectorAll(':scope > .doc-page')).forEach((p, i) => {
          if (p.hasAttribute('data-page')) return;
          p.setAttribute('data-page', String(i + 1));
          const c = p.querySelector('.page-content');
          if (c) c.setAttribute('data-page-content', String(i));
        });
      }

      // rerunInput: the blocks a rerun lays out when the input may have changed meanwhile (or a function
      // giving them, asked only when a rerun happens).
      function finish(rerunInput) {
        return stylePass(() => {
          for (const step of finishSteps(rerunInput)) {
            const ended = step();
            if (ended) return ended.result;
          }
          return true;
        });
      }

      // The input was the store's body untouched: it keeps its blocks when nothing changed it meanwhile,
      // else it reads the pages (no copy of the input was kept).
      function storeSteps() {
        if (noCopies) return [() => { if (!storeKept || !call('keepIncrementalStore', storeRevision)) call('resetIncrementalStoreFromPages'); }];
        return typeof d.resetIncrementalStoreSteps === 'function' ? d.resetIncrementalStoreSteps(pristine).map((fn) => () => { fn(); })
          : [() => { call('resetIncrementalStoreFromBlocks', pristine); }];
      }

      // While the input is the store's body, anything a finish step writes into the text itself (a table's
      // new cell ids, a reference's new text) makes the store read the pages at the end instead.
      function watchingText(step) {
        return () => {
          if (!storeKept) return step();
          const { value, records } = recordingChanges(stack, step);
          if (!records || records.some(changesText)) storeKept = false;
          return value;
        };
      }
      const generated = (n) => isEl(n) && (n.hasAttribute('data-doc-generated') || n.matches(WRAPPER_SELECTOR));
      function changesText(r) {
        const el = isEl(r.target) ? r.target : r.target.parentElement;
        if (!el || !el.closest('.page-content') || el.closest('[data-doc-generated]')) return false;
        if (r.type === 'attributes') return r.attributeName !== 'data-heading-number' && el.getAttribute(r.attributeName) !== r.oldValue;
        if (r.type === 'childList') return !Array.from(r.addedNodes).concat(Array.from(r.removedNodes)).every(generated);
        return true;
      }

      // The finish as whole-document steps in order, so that a sliced relayout can yield between them.
      // A step answers { result } when the relayout ends there (a rerun took over), else nothing.
      function finishSteps(rerunInput) {
        let pages = null;
        const pageList = () => Array.from(stack.querySelectorAll(':scope > .doc-page'));
        const contentsOf = () => pages.map((p) => p.querySelector('.page-content'));
        return [
          () => {
            endFar();
            // How much of this relayout came from remembered figures, for benchmarks and tests.
            try {
              if (win.performance && typeof win.performance.mark === 'function') {
                win.performance.mark(MEMORY_MARK, { detail: { blocks: st.fromMemory, splits: st.splitsFromMemory } });
                win.performance.mark(FAR_MARK, { detail: Object.assign({ pages: st.farPages, open: st.farOpen, below: st.farBelow, tableCuts: st.farTableCuts, remembered: 0, column: false }, far ? far.stats() : null) });
              }
            } catch (_) { /* no user timing */ }
            // Objects asking for pages the flow never reached.
            for (const [index, list] of Array.from(pendingPageFloating.entries()).sort((a, b) => a[0] - b[0])) {
              const sid = list[0].getAttribute('data-anchor-section-id');
              const section = (sid && sectionById(sid)) || sections[0];
              const existing = stack.querySelectorAll(':scope > .doc-page').length;
              let page;
              if (index >= existing) {
                page = d.ensurePage(index, section);
                for (const p of Array.from(stack.querySelectorAll(':scope > .doc-page')).slice(existing)) {
                  if (!p.getAttribute('data-section-id') && section) p.setAttribute('data-section-id', section.id);
                  call('applySectionVarsToPage', p, section);
                }
              } else {
                page = stack.querySelectorAll(':scope > .doc-page')[index];
              }
              installPageFloats(index, page, page.querySelector('.page-content'));
            }

            pages = pageList();
            while (pages.length > 1) {
              const last = pages[pages.length - 1];
              if (last.getAttribute('data-explicit-page-start') === '1') break;
              const content = last.querySelector('.page-content');
              const flow = content ? Array.from(content.querySelectorAll('*')).filter((e) => !e.closest('[data-doc-generated]') && !e.matches(WRAPPER_SELECTOR)) : [];
              if (content && flow.length === 0 && !(content.textContent || '').trim()) { last.remove(); pages = pageList(); continue; }
              if (content && isEmptyBlock(content) && !content.querySelector('hr,[data-doc-object-id]')) { last.remove(); pages = pageList(); continue; }
              break;
            }
            pages.forEach((p, i) => {
              p.setAttribute('data-page', String(i + 1));
              const c = p.querySelector('.page-content');
              if (c) c.setAttribute('data-page-content', String(i));
            });
            const present = d.flowPresent || ((el) => { const K = kernel(); if (K) K.applyContinuationPresentation(el); });
            pages.forEach((p) => present(p.querySelector('.page-content')));
          },
          // Headers, footers and page numbers, a portion of the pages at a time when it can be.
          ...(typeof d.pageDecorationSteps === 'function' ? d.pageDecorationSteps().map((fn) => () => { fn(); })
            : [() => { call('refreshPageDecorations'); }]),
          watchingText(() => {
            call('renderDocumentNotes');
            if (!hintAtStart && call('generatedEqualNoteFlow')) {
              d.setReflowLock(false);
              const input = typeof rerunInput === 'function' ? rerunInput() : rerunInput;
              return { result: distributeUnsafe(input || inputBlocks, true) };
            }
            return null;
          }),
          watchingText(() => {
            call('normalizeDocumentObjects', stack);
            contentsOf().forEach((c) => syncPageWrapExclusions(c));
            call('applyDocumentStyles', stack);
            contentsOf().forEach((c) => syncPageWrapExclusions(c));
          }),
          watchingText(() => {
            call('applyHeadingNumbering', stack);
            call('renderCaptions');
            call('refreshCrossReferences');
            call('applyTabLayout', stack);
            call('renderAllCharts', stack);
            call('syncCommentAnchors', stack);
          }),
          // The block store from the text as laid out, in portions when it can be (a long document).
          ...storeSteps(),
          // From the lock's release on, one step: a page refresh between would hold far pages as stored
          // text before the text check has counted them.
          () => {
            d.setReflowLock(false);
            call('settleRenderedPageOverflow');
            call('bindEditors');
            call('applyProtectionState');
            call('syncReviewUi');
            call('renderCommentsPane');
            call('updateStatus', true);
            call('updateNavigation');
            call('refreshRulersAfterLayout');
            if (typeof d.renderObjectTransformOverlay === 'function') {
              const win = doc.defaultView || root;
              (win.requestAnimationFrame || ((fn) => setTimeout(fn, 16)))(() => d.renderObjectTransformOverlay());
            }
            call('schedulePageVirtualization');
            return null;
          }
        ];
      }

      return { placeUntil, finish, finishSteps, presentSoFar, pageCount: () => st.pageIndex + 1,
        remaining: () => flowBlocks.length - next + (waiting ? waiting.nodes.length - waiting.at : 0) };
    }

    function distributeUnsafe(inputBlocks, rerun, options) {
      const job = beginRelayout(inputBlocks, rerun, options);
      job.placeUntil(null);
      return job.finish(null);
    }

    return Object.freeze({
      VERSION,
      SPLIT_DEFERRED,
      splitBlockToFit,
      cutOptions,
      syncPageWrapExclusions,
      planPourPages,
      distributeUnsafe: (blocks, options) => distributeUnsafe(blocks, false, options),
      beginRelayout: (blocks, options) => beginRelayout(blocks, false, options)
    });
  }

  // ---- guarded relayout --------------------------------------------------------------------

  // Returns distributeBlocks(blocks): the relayout with rollback to the previous pages on any failure.
  function createGuardedDistribute(deps) {
    const d = deps || {};
    if (typeof d.distributeUnsafe !== 'function' || !d.stack) throw new Error(MISSING);
    const call = (name, ...args) => (typeof d[name] === 'function' ? d[name](...args) : undefined);
    const stackEl = () => (typeof d.stack === 'function' ? d.stack() : d.stack);
    const log = d.console || root.console;

    // Flow text length read from the nodes themselves, with runs of white space counted once and the
    // ends trimmed: serialising and re-parsing the whole stack after every relayout, or even joining its
    // text into one string, would cost more than the check is worth.
    const SPACE_CODES = new Set([0x9, 0xa, 0xb, 0xc, 0xd, 0x20, 0xa0, 0x1680, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff]);
    const isSpace = (c) => SPACE_CODES.has(c) || (c >= 0x2000 && c <= 0x200a);
    // Counting stops once `enough` characters are found (the guard only asks whether that many are left).
    function flowTextLength(nodes, enough) {
      const limit = Number.isFinite(enough) ? enough : Infinity;
      // chars: non-space characters and collapsed spaces so far; pendingSpace: a space run not yet
      // counted (dropped if nothing follows it).
      let chars = 0;
      let pendingSpace = false;
      const add = (text) => {
        for (let i = 0; i < text.length; i += 1) {
          if (isSpace(text.charCodeAt(i))) { if (chars > 0) pendingSpace = true; continue; }
          if (pendingSpace) { chars += 1; pendingSpace = false; }
          chars += 1;
        }
      };
      // Generated markup and objects hold no flow text, but column and fragment wrappers hold the flow itself.
      const filter = { acceptNode: (n) => (n.nodeType === 3 ? 1 : (n.matches(TEXT_LOSS_SKIP) && !n.matches(WRAPPER_SELECTOR) ? 2 : 3)) };
      for (const n of nodes) {
        if (chars >= limit) break;
        if (n && n.nodeType === 3) { add(n.nodeValue); continue; }
        if (!isEl(n) || n.matches(TEXT_LOSS_SKIP)) continue;
        const walker = n.ownerDocument.createTreeWalker(n, 1 | 4, filter);
        for (let t = walker.nextNode(); t && chars < limit; t = walker.nextNode()) if (t.nodeType === 3) add(t.nodeValue);
      }
      return chars;
    }
    // The least text a relayout must leave of `before`: anything less is a catastrophic loss.
    const textNeeded = (before) => (before >= TEXT_LOSS_MIN_BEFORE ? Math.max(TEXT_LOSS_MIN_AFTER, Math.floor(TEXT_LOSS_RATIO * before)) : 0);

    // Each relayout leaves a "talvo-relayout" measure, so benchmarks can count and time full relayouts.
    const perf = root.performance;
    function timed(run) {
      const t0 = perf && typeof perf.now === 'function' ? perf.now() : 0;
      try { return run(); } finally {
        try { if (perf && typeof perf.measure === 'function') perf.measure(RELAYOUT_MEASURE, { start: t0 }); } catch (_) { /* no user timing */ }
      }
    }

    // A sliced relayout's steps ("talvo-relayout:begin", ...), for benchmarks.
    function phase(name, start) {
      const end = perf && typeof perf.now === 'function' ? perf.now() : 0;
      try { if (perf && typeof perf.measure === 'function') perf.measure(RELAYOUT_MEASURE + ':' + name, { start, end }); } catch (_) { /* no user timing */ }
      return end;
    }

    // options.storeRevision: the blocks are the block store's body at that revision (see beginRelayout).
    const distributeBlocks = function distributeBlocks(blocks, options) { return timed(() => guardedDistribute(blocks, options)); };
    distributeBlocks.sliced = sliced;
    return distributeBlocks;

    // What a rollback needs, and the text the result must still hold, taken before the pages go.
    // later: the input's text is counted when first asked for (expected()), not before the first pages;
    // only for input nodes nothing else holds, since they must not change meanwhile.
    function capture(blocks, later) {
      const custom = typeof d.catastrophicTextLoss === 'function';
      const input = Array.from(blocks || []);
      const count = () => (custom ? input.map((n) => (isEl(n) ? n.outerHTML : (n && n.nodeType === 3 ? n.nodeValue : ''))).join('')
        : flowTextLength(input));
      let expected = later ? undefined : count();
      return {
        custom,
        previous: Array.from(stackEl().childNodes),
        bookmark: call('captureLogicalSelection') || call('getLastLogicalSelection') || null,
        viewport: call('currentCaretViewport') || null,
        expected: () => { if (expected === undefined) { expected = count(); input.length = 0; } return expected; }
      };
    }
    function checkText(g) {
      const stack = stackEl();
      if (g.custom) {
        if (d.catastrophicTextLoss(g.expected(), stack.innerHTML)) throw new Error(LOST_CONTENT);
        return;
      }
      const needed = textNeeded(g.expected());
      if (needed && flowTextLength(Array.from(stack.children), needed) < needed) throw new Error(LOST_CONTENT);
    }

    function guardedDistribute(blocks, options) {
      const g = capture(blocks);
      try {
        const result = d.distributeUnsafe(blocks, options);
        checkText(g);
        return result;
      } catch (err) {
        return rollBack(g, err);
      }
    }

    // The same guarded relayout in slices: the first pages are placed at once, the rest in portions of
    // about sliceMs each, between which input, scrolling and painting go on. The reflow lock stays set
    // until the end, so commits of typing wait for it and then see every page. finishNow() completes the
    // remaining work at once (anything that needs the whole document calls it); onDone(ok) follows the
    // end either way. Without beginRelayout and a scheduler it is the one-call relayout. owned: the blocks
    // are nodes nothing else holds, handed to beginRelayout as such.
    function sliced(blocks, options) {
      const o = options || {};
      const firstPages = Math.max(1, Number(o.firstPages) || 2);
      // A number, or a function asked before each slice (shorter slices while the student is busy).
      const sliceLength = () => Math.max(1, Number(typeof o.sliceMs === 'function' ? o.sliceMs() : o.sliceMs) || 12);
      const now = () => (perf && typeof perf.now === 'function' ? perf.now() : Date.now());
      const notify = (name, ...args) => { if (typeof o[name] === 'function') { try { o[name](...args); } catch (err) { if (log && log.error) log.error(err); } } };
      const t0 = now();
      const g = capture(blocks, true);
      let job = null;
      // The finish's steps once every block is placed; the text check is the last of them.
      let steps = null;
      let inside = false;
      let state = 'running';
      const handle = {
        active: () => state === 'running',
        finishNow: () => { if (state === 'running' && !inside) run(null); },
        // Gives the job up without finishing: only for a caller that lays out something else at once.
        cancel: () => { if (state === 'running') { state = 'cancelled'; call('setReflowLock', false); } }
      };
      function end(ok) {
        try { if (perf && typeof perf.measure === 'function') perf.measure(RELAYOUT_MEASURE, { start: t0 }); } catch (_) { /* no user timing */ }
        // An ended job keeps no blocks, copies or previous pages alive for whoever still holds the handle.
        job = null;
        steps = null;
        blocks = null;
        g.previous = [];
        notify('onDone', ok);
      }
      function finishSteps() {
        // Read only when a rerun needs it, at that moment: the student may have typed meanwhile.
        const rerun = () => (typeof o.rerunInput === 'function' ? o.rerunInput() : null);
        const list = typeof job.finishSteps === 'function' ? job.finishSteps(rerun) : [() => ({ result: job.finish(rerun()) })];
        return list.map((step, i) => () => { const t = now(); try { return step(); } finally { phase('finish-' + (i + 1), t); } })
          .concat([() => { const t = now(); checkText(g); phase('check', t); return null; }]);
      }
      // A relayout of the block store's own body (storeRevision) lets the store keep its blocks.
      function beginOptions() {
        if (o.owned) return { owned: true };
        return Number.isInteger(o.storeRevision) ? { storeRevision: o.storeRevision } : undefined;
      }
      // Places and finishes until done (true) or until deadline() answers true between two blocks or two
      // finish steps (false); never inside a step, so a slice is at most one step long.
      function run(deadline) {
        inside = true;
        try {
          if (!job) { const t = now(); job = d.beginRelayout(blocks, beginOptions()); phase('begin', t); }
          if (!steps) {
            if (!job.placeUntil(deadline)) {
              job.presentSoFar();
              // In a task of its own, so that a slice is no longer than its placing.
              const pages = job.pageCount();
              const progress = () => {
                if (state !== 'running') return;
                const t = now();
                notify('onProgress', pages);
                phase('progress', t);
              };
              if (schedule) schedule(progress); else progress();
              return false;
            }
            steps = finishSteps();
          }
          while (steps.length) {
            // The text check runs in the task of the step before it, which released the reflow lock.
            if (deadline && deadline() && steps.length > 1) return false;
            const ended = steps.shift()();
            // A rerun that took over has laid out everything itself: only the text check is left.
            if (ended) steps.splice(0, steps.length - 1);
          }
          state = 'done';
          end(true);
        } catch (err) {
          state = 'failed';
          rollBack(g, err);
          end(false);
        } finally {
          inside = false;
        }
        return true;
      }
      const schedule = typeof o.schedule === 'function' ? o.schedule : null;
      if (typeof d.beginRelayout !== 'function' || !schedule) {
        run(null);
        return handle;
      }
      // firstDone(pages): when the first pages are not a count (the pages at the student's view), answered
      // between two blocks.
      const first = run(typeof o.firstDone === 'function' ? () => o.firstDone(job.pageCount()) : () => job.pageCount() > firstPages);
      if (!first) {
        let counted = false;
        const step = () => {
          if (state !== 'running') return;
          // The input's text, for the guard at the end, is counted after the first pages are shown.
          if (!counted) {
            counted = true;
            const t = now();
            g.expected();
            phase('count', t);
            schedule(step);
            return;
          }
          const started = now();
          const budget = sliceLength();
          const stop = started + budget;
          const more = !run(() => now() >= stop);
          try { if (perf && typeof perf.measure === 'function') perf.measure(SLICE_MEASURE, { start: started, detail: { budget } }); } catch (_) { /* no user timing */ }
          if (more) schedule(step);
        };
        schedule(step);
      }
      return handle;
    }

    function rollBack(g, err) {
      const stack = stackEl();
      if (log && typeof log.error === 'function') log.error(ROLLBACK_MESSAGE, err);
      // A relayout that failed while placing leaves its measuring column behind.
      if (stack.parentElement) stack.parentElement.querySelectorAll(':scope > [' + COLUMN_ATTR + ']').forEach((el) => el.remove());
      stack.replaceChildren(...g.previous);
      call('setReflowLock', false);
      stack.querySelectorAll('.page-content').forEach((c) => c.removeAttribute('data-bound'));
      call('bindEditors');
      call('applyProtectionState');
      if (g.bookmark) call('restoreLogicalSelection', g.bookmark, g.viewport);
      if (g.viewport) call('restoreViewportExact', g.viewport);
      const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
      call('showToast', tr('reflowRecovered', 'Layout change could not be completed. The previous document view was restored.'));
      return false;
    }
  }

  root.TalvoDocumentReflowController = Object.freeze({
    VERSION,
    LARGE_REFLOW_BLOCKS,
    createReflowController,
    createMeasurement,
    createLayoutMemo,
    createGuardedDistribute
  });
})(typeof window !== 'undefined' ? window : globalThis);
