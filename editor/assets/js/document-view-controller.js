/* The page view's frame: zoom (slider, buttons, dialog, Ctrl+wheel), the print, web and draft views,
   focus mode, the View tab's check boxes, the active page while scrolling, the status bar and the
   navigation pane. Zoom is a drawn scale of the page stack: it must never lay the document out again
   (the pages break the same at every zoom), and it keeps the same place of the same page in view. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MIN_ZOOM = 50;
  const MAX_ZOOM = 180;
  const DEFAULT_ZOOM = 90;
  const DIALOG_ZOOM_STEP = 5;
  const WHEEL_SMALL_STEP = 5;
  const WHEEL_LARGE_STEP = 10;
  const WHEEL_LARGE_DELTA = 80;
  const MULTIPLE_PAGES_ZOOM = 58;
  const ONE_PAGE_MIN_HEIGHT = 260;
  const ONE_PAGE_MARGIN = 56;
  const FIT_WIDTH_MIN = 300;
  const FIT_WIDTH_MARGIN = 90;
  const WORD_DELAY_DEFAULT = 700;
  const WORD_DELAY_MIN = 120;
  const WORD_DELAY_AFTER_COMMIT = 220;
  const VIEW_MODES = Object.freeze(['print', 'web', 'draft']);
  // The selection handles keep their screen size at any zoom: each is a length divided by the scale.
  const INVERSE_LENGTHS = Object.freeze([
    ['--talvo-ui-handle-size', 9], ['--talvo-ui-handle-offset', -5], ['--talvo-ui-selection-stroke', 1.5],
    ['--talvo-ui-rotation-margin', -4.5], ['--talvo-ui-rotation-top', -29], ['--talvo-ui-rotation-line-top', 7],
    ['--talvo-ui-rotation-line-height', 20], ['--talvo-ui-rotation-line-width', 1]
  ]);

  // ---- pure formulas -----------------------------------------------------------------------

  function clampZoom(value) {
    const n = Number(value);
    const z = !Number.isFinite(n) || n === 0 ? DEFAULT_ZOOM : n;
    return Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, z));
  }

  function zoomVariables(zoom) {
    const z = clampZoom(zoom);
    const inv = 100 / z;
    const out = { '--page-scale': String(z / 100), '--talvo-ui-inverse-scale': String(inv) };
    for (const [name, length] of INVERSE_LENGTHS) out[name] = (length * inv) + 'px';
    return out;
  }

  function wheelZoom(current, deltaY) {
    const base = Number(current) || DEFAULT_ZOOM;
    const dy = Number(deltaY) || 0;
    if (!dy) return clampZoom(base);
    const step = Math.abs(dy) > WHEEL_LARGE_DELTA ? WHEEL_LARGE_STEP : WHEEL_SMALL_STEP;
    return clampZoom(dy < 0 ? base + step : base - step);
  }

  function onePageZoom(viewHeight, pageHeightPx) {
    const h = Math.max(1, Number(pageHeightPx) || 1);
    return clampZoom(Math.floor(Math.max(ONE_PAGE_MIN_HEIGHT, (Number(viewHeight) || 0) - ONE_PAGE_MARGIN) / h * 100));
  }

  function fitWidthZoom(viewWidth, pageWidthPx) {
    const w = Math.max(1, Number(pageWidthPx) || 1);
    return clampZoom(Math.floor(Math.max(FIT_WIDTH_MIN, (Number(viewWidth) || 0) - FIT_WIDTH_MARGIN) / w * 100));
  }

  function fill(template, values) {
    return String(template).replace(/\{(\w+)\}/g, (m, k) => (values[k] === undefined ? m : String(values[k])));
  }

  function pagePosition(activeIndex, total) {
    const count = Math.max(1, Math.floor(Number(total) || 0));
    const current = Math.max(1, Math.min(count, Math.floor(Number(activeIndex) || 0) + 1));
    return { current, total: count };
  }

  // Words as a student counts them: runs of letters or digits, joined by an apostrophe or hyphen.
  function countWords(text) {
    const s = String(text || '');
    const m = s.match(/[\p{L}\p{N}]+(?:['’\-][\p{L}\p{N}]+)*/gu);
    return m ? m.length : 0;
  }

  // What the editor's body blocks answer while a commit is pending: the count waits for it.
  const LATER = 'later';
  const PARTIAL = 'partial';
  // A word count that waits for typing to rest reads new blocks for at most this long at a time.
  const WORD_SLICE_MS = 8;
  function wordDelay(delay, commitDelay) {
    if (delay === undefined || delay === null) return Math.max(WORD_DELAY_DEFAULT, (Number(commitDelay) || 0) + WORD_DELAY_AFTER_COMMIT);
    const d = Number(delay);
    if (!Number.isFinite(d) || d <= 0) return WORD_DELAY_DEFAULT;
    return Math.max(WORD_DELAY_MIN, d);
  }

  // ---- the controller ----------------------------------------------------------------------

  function createViewController(deps) {
    const o = deps || {};
    if (!o.document || !o.stack || !o.scroll || typeof o.tr !== 'function') throw new Error('TalvoDocumentViewController: missing dependencies');
    const doc = o.document;
    const win = doc.defaultView || root;
    const stack = o.stack;
    const scroll = o.scroll;
    const tr = o.tr;
    const $ = (id) => doc.getElementById(id);
    const raf = typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : (fn) => win.setTimeout(fn, 16);
    const call = (name, ...args) => (typeof o[name] === 'function' ? o[name](...args) : undefined);
    let zoom = DEFAULT_ZOOM;
    let activePageIndex = 0;
    let wordTimer = null;
    let navTab = 'headings';

    // The stack's own children (a ':scope >' query would walk every page's content to find them),
    // walked from sibling to sibling: copying them into an array and filtering it costs several times
    // more on a thousand pages, and this runs on every keystroke.
    // Only the count, without a copy of the list: the status bar asks on every key.
    function pageCount() {
      if (o.pageList) return o.pageList.count();
      return pages().length;
    }
    function pages() {
      if (o.pageList) return o.pageList.pages();
      const out = [];
      for (let c = stack ? stack.firstElementChild : null; c; c = c.nextElementSibling) if (c.classList.contains('doc-page')) out.push(c);
      return out;
    }

    // WebKit answers the rectangles of elements under a CSS zoom in the zoomed element's own px;
    // other engines answer screen px. The factor from those to screen px, measured on a page.
    function rectScale() {
      const page = stack.querySelector(':scope > .doc-page');
      const z = zoom / 100;
      if (!page || !page.offsetHeight) return z;
      const ratio = page.getBoundingClientRect().height / page.offsetHeight;
      return ratio > 0 ? z / ratio : 1;
    }
    // An element's (or a range's) rectangle in screen px, relative to the page view.
    function viewRect(target, scale, view) {
      const r = target.getBoundingClientRect();
      const k = scale === undefined ? rectScale() : scale;
      const v = view || scroll.getBoundingClientRect();
      return { top: r.top * k - v.top, bottom: r.bottom * k - v.top, left: r.left * k - v.left, right: r.right * k - v.left, height: r.height * k, width: r.width * k };
    }
    function currentPage() { const list = pages(); return list[activePageIndex] || list[0] || null; }

    // The page's size in unscaled CSS px, from the variables its section wrote on it.
    function pageSizePx(page) {
      const p = page || currentPage();
      const read = (name, fallback) => {
        const v = p ? parseFloat(p.style.getPropertyValue(name) || win.getComputedStyle(p).getPropertyValue(name)) : NaN;
        return Number.isFinite(v) && v > 0 ? v : fallback;
      };
      return { width: read('--page-width', 793.7), height: read('--page-height', 1122.52) };
    }

    function selectionPage() {
      const sel = doc.getSelection ? doc.getSelection() : null;
      const node = sel && sel.rangeCount ? (sel.focusNode || sel.anchorNode) : null;
      const el = node ? (node.nodeType === 1 ? node : node.parentElement) : null;
      return el && stack.contains(el) ? el.closest('.doc-page') : null;
    }

    // Where the view looks: a page and a fraction of its height at a screen line (the caret's line
    // when it is on screen, else the middle of the view), so that a zoom can put it back there.
    function captureAnchor() {
      const view = scroll.getBoundingClientRect();
      const k = rectScale();
      const list = pages();
      if (!list.length) return null;
      const height = scroll.clientHeight;
      const onScreen = (r) => r.bottom >= 0 && r.top <= height;
      let page = selectionPage();
      let y = height / 2;
      const sel = doc.getSelection ? doc.getSelection() : null;
      if (page && sel && sel.rangeCount) {
        const caret = viewRect(sel.getRangeAt(0), k, view);
        if ((caret.height || caret.top) && caret.top >= 0 && caret.bottom <= height) y = caret.top;
        if (!onScreen(viewRect(page, k, view))) page = null;
      }
      if (!page) page = list[Math.min(activePageIndex, list.length - 1)];
      if (!onScreen(viewRect(page, k, view))) page = list[bestPageIndex()] || page;
      const r = viewRect(page, k, view);
      return {
        index: list.indexOf(page),
        fraction: r.height ? (y - r.top) / r.height : 0,
        screenY: y,
        fx: r.width ? (scroll.clientWidth / 2 - r.left) / r.width : 0.5
      };
    }

    function restoreAnchor(anchor) {
      if (!anchor) return;
      const page = pages()[anchor.index];
      if (!page) return;
      const r = viewRect(page);
      scroll.scrollTop = Math.max(0, scroll.scrollTop + (r.top + anchor.fraction * r.height - anchor.screenY));
      if (scroll.scrollWidth > scroll.clientWidth) {
        const r2 = viewRect(page);
        scroll.scrollLeft = Math.max(0, scroll.scrollLeft + r2.left + anchor.fx * r2.width - scroll.clientWidth / 2);
      }
    }

    function updatePageGrid() {
      const flat = scroll.classList.contains('web-layout') || scroll.classList.contains('draft-layout');
      const UI = win.TalvoDocumentUiController;
      const columns = flat || !UI ? 1 : UI.computePageColumns(scroll.clientWidth, zoom / 100, pageSizePx().width);
      stack.classList.toggle('multi-page-grid', columns > 1);
      stack.style.setProperty('--page-columns', String(columns));
      return columns;
    }

    function writeZoom(z) {
      const range = $('zoomRange');
      if (range) range.value = String(z);
      const label = $('zoomLabel');
      if (label) label.textContent = z + '%';
      const vars = zoomVariables(z);
      for (const name of Object.keys(vars)) doc.documentElement.style.setProperty(name, vars[name]);
      fitFrame();
    }

    // The stack is drawn scaled inside its frame; the frame takes the drawn size (the stack's own size
    // times --page-scale, in the style sheet) so the view scrolls and centres the pages as drawn.
    const frame = stack.parentElement && stack.parentElement.classList.contains('page-stack-frame') ? stack.parentElement : null;
    function fitFrame() {
      if (!frame) return;
      frame.style.setProperty('--page-stack-width', String(stack.offsetWidth));
      frame.style.setProperty('--page-stack-height', String(stack.offsetHeight));
    }
    if (frame && typeof win.ResizeObserver === 'function') new win.ResizeObserver(fitFrame).observe(stack);

    function applyZoom(value) {
      const anchor = captureAnchor();
      zoom = clampZoom(value);
      writeZoom(zoom);
      updatePageGrid();
      call('refreshRulers');
      restoreAnchor(anchor);
      raf(() => call('renderObjectOverlay'));
      call('onZoom', zoom);
      return zoom;
    }

    function fitWidth() { return applyZoom(fitWidthZoom(scroll.clientWidth, pageSizePx().width)); }
    function zoomOnePage() { return applyZoom(onePageZoom(scroll.clientHeight, pageSizePx().height)); }
    function zoomMultiplePages() { return applyZoom(MULTIPLE_PAGES_ZOOM); }
    function sliderZoom() { const r = $('zoomRange'); return r && r.value !== '' ? Number(r.value) : DEFAULT_ZOOM; }

    function handleDocumentWheelZoom(event) {
      if (!event || !(event.ctrlKey || event.metaKey)) return false;
      event.preventDefault();
      applyZoom(wheelZoom(sliderZoom(), event.deltaY));
      return true;
    }

    function openZoomDialog() {
      if (typeof o.openQuickForm !== 'function') return;
      o.openQuickForm({
        title: tr('zoom', 'Zoom'),
        confirmLabel: tr('apply', 'Apply'),
        fields: [{ name: 'zoom', label: tr('zoomPercentage', 'Zoom percentage'), type: 'number', value: zoom, min: MIN_ZOOM, max: MAX_ZOOM, step: DIALOG_ZOOM_STEP }]
      }, (values) => {
        const n = Number(values && values.zoom);
        if (Number.isFinite(n)) applyZoom(n);
      });
    }

    // ---- views ----

    function syncViewButtons() {
      const mode = scroll.classList.contains('web-layout') ? 'web' : scroll.classList.contains('draft-layout') ? 'draft' : 'print';
      for (const b of doc.querySelectorAll('.view-mode')) {
        const on = b.getAttribute('data-view-mode') === mode;
        b.classList.toggle('active-view', on);
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
      }
      const focus = $('focusModeButton');
      if (focus) focus.setAttribute('aria-pressed', doc.body.classList.contains('focus-mode') ? 'true' : 'false');
      return mode;
    }

    function setViewMode(mode) {
      const m = VIEW_MODES.includes(mode) ? mode : 'print';
      const anchor = captureAnchor();
      scroll.classList.toggle('web-layout', m === 'web');
      scroll.classList.toggle('draft-layout', m === 'draft');
      syncViewButtons();
      updatePageGrid();
      call('syncRibbonToggleStates');
      call('refreshRulers');
      restoreAnchor(anchor);
      return m;
    }

    function viewMode() { return syncViewButtons(); }

    function toggleFocusMode(force) {
      const on = force === undefined ? !doc.body.classList.contains('focus-mode') : !!force;
      doc.body.classList.toggle('focus-mode', on);
      syncViewButtons();
      call('syncRibbonToggleStates');
      call('refreshRulers');
      return on;
    }
    function focusModeOn() { return doc.body.classList.contains('focus-mode'); }

    function setRulerShown(on) {
      const workspace = doc.querySelector('.document-workspace');
      if (workspace) workspace.classList.toggle('rulers-hidden', !on);
      call('refreshRulers');
    }

    function setNavigationShown(on) {
      const pane = doc.querySelector('.navigation-pane');
      if (pane) pane.classList.toggle('hidden-pane', !on);
      const body = doc.querySelector('.doc-body');
      if (body) body.classList.toggle('navigation-hidden', !on);
      if (on) updateNavigation();
      call('refreshRulers');
    }

    function setPageBoundariesShown(on) {
      doc.body.classList.toggle('page-boundaries-off', !on);
      for (const p of pages()) p.classList.toggle('boundary-off', !on);
    }

    // ---- active page and status ----

    function bestPageIndex() {
      const list = pages();
      if (!list.length) return 0;
      const view = scroll.getBoundingClientRect();
      const k = rectScale();
      const height = scroll.clientHeight;
      let best = 0;
      let bestShare = -1;
      list.forEach((p, i) => {
        const r = viewRect(p, k, view);
        const share = Math.max(0, Math.min(r.bottom, height) - Math.max(r.top, 0));
        if (share > bestShare + 0.5) { bestShare = share; best = i; }
      });
      return best;
    }

    function setActivePage(index) {
      const list = pages();
      const i = Math.max(0, Math.min(list.length - 1, Math.floor(Number(index) || 0)));
      if (i === activePageIndex) { updatePageStatus(); return false; }
      activePageIndex = i;
      call('onActivePage', i, list[i]);
      updatePageStatus();
      call('scheduleRulerRender');
      return true;
    }

    function updateActivePageFromScroll() {
      const i = bestPageIndex();
      call('hydratePage', i);
      return setActivePage(i);
    }

    // The caret's page wins while the caret is on screen; scrolling it away hands over to the view, and a
    // selection put back off screen (a dialog closing after Go To Page) leaves it there.
    function updateActivePageFromSelection() {
      const page = selectionPage();
      if (!page) return false;
      const sel = doc.getSelection();
      const caret = sel && sel.rangeCount ? viewRect(sel.getRangeAt(0)) : null;
      if (caret && (caret.height || caret.top) && (caret.bottom < 0 || caret.top > scroll.clientHeight)) return false;
      return setActivePage(pages().indexOf(page));
    }

    function updatePageStatus() {
      const el = $('pageStatus');
      const pos = pagePosition(activePageIndex, pageCount());
      const label = fill(tr('pageXofY', 'Page {current} of {total}'), pos);
      // Written only when it changes: a rewrite on every caret move would lay the window out again.
      if (el && el.textContent !== label) el.textContent = label;
      return pos;
    }

    let bodyWords = null;
    function documentWordCount(budgetMs) {
      const WC = win.TalvoDocumentWordCount;
      // The body block by block, when the editor keeps it so: only blocks changed since the last count
      // are read again, never the whole document.
      const entries = typeof o.bodyBlocks === 'function' ? o.bodyBlocks() : null;
      // A commit is on its way and will bring the blocks up to date: count after it.
      if (entries === LATER) return null;
      if (Array.isArray(entries) && WC && typeof WC.createBodyWordCounter === 'function') {
        if (!bodyWords) bodyWords = WC.createBodyWordCounter(doc);
        const n = bodyWords.count(entries, { budgetMs });
        // Counted in part: the rest follows in the next short turn, after any waiting input.
        return n === null ? PARTIAL : n;
      }
      const virtual = typeof o.pagesVirtualised === 'function' && o.pagesVirtualised();
      let rootEl = null;
      if (virtual && typeof o.serializeHtml === 'function') {
        rootEl = new win.DOMParser().parseFromString('<body>' + o.serializeHtml() + '</body>', 'text/html').body;
      }
      if (WC && typeof WC.summarize === 'function') {
        const summary = WC.summarize(rootEl || Array.from(stack.querySelectorAll('.page-content')), { includeNotes: false });
        if (summary && Number.isFinite(Number(summary.words))) return Number(summary.words);
      }
      const parts = rootEl ? [rootEl] : Array.from(stack.querySelectorAll('.page-content'));
      let words = 0;
      for (const part of parts) {
        const copy = part.cloneNode(true);
        for (const n of copy.querySelectorAll('.doc-note-ref,.doc-footnote-area,[data-doc-note],[contenteditable="false"] .doc-note-text')) n.remove();
        for (const b of copy.querySelectorAll('p,h1,h2,h3,h4,h5,h6,li,td,th,blockquote,br')) b.append(' ');
        words += countWords(copy.textContent);
      }
      return words;
    }

    function updateWordStatus(budgetMs) {
      if (wordTimer) { win.clearTimeout(wordTimer); wordTimer = null; }
      const el = $('wordStatus');
      const n = documentWordCount(budgetMs);
      if (n === PARTIAL) { wordTimer = win.setTimeout(() => { wordTimer = null; updateWordStatus(WORD_SLICE_MS); }, 0); return null; }
      if (n === null) { scheduleWordStatusUpdate(); return null; }
      const label = n + ' ' + (n === 1 ? tr('word', 'word') : tr('words', 'words'));
      if (el && el.textContent !== label) el.textContent = label;
      // The heading list follows the text once typing rests, never on every keystroke.
      if (navigationShown()) updateNavigation();
      return n;
    }

    function scheduleWordStatusUpdate(delay) {
      if (wordTimer) win.clearTimeout(wordTimer);
      wordTimer = win.setTimeout(() => { wordTimer = null; updateWordStatus(WORD_SLICE_MS); }, wordDelay(delay, call('commitDelay')));
    }

    function navigationShown() { return !doc.querySelector('.navigation-pane.hidden-pane'); }

    function updateStatus(deferWords) {
      const count = pageCount();
      if (activePageIndex > count - 1) activePageIndex = Math.max(0, count - 1);
      updatePageStatus();
      if (deferWords) scheduleWordStatusUpdate(); else updateWordStatus();
    }

    // ---- navigation pane ----

    // The list is drawn again only when what it shows changed: it follows the text at every pause in
    // typing, and drawing a button per heading (or page) costs the window a layout and makes the
    // controls' table look for every control again. Its buttons go to the entry of the latest reading.
    let navTargets = [];
    let navDrawn = null;
    function navigationEntries() {
      const out = [];
      if (navTab === 'pages') {
        pages().forEach((p, i) => out.push({ cls: 'nav-page', text: fill(tr('navigationDocumentPage', 'Page {n}'), { n: i + 1 }),
          go: () => scroll.scrollTo({ top: scroll.scrollTop + viewRect(p).top, behavior: 'smooth' }) }));
      } else {
        const entry = (tag, text, go) => out.push({ cls: 'nav-heading level-' + tag.slice(1), text: (text || '').trim() || tr('untitledHeading', 'Untitled heading'), go });
        for (const page of pages()) {
          // A page far from the view holds its text as stored markup: its headings are read from there,
          // and going to one fills the page first.
          const held = typeof o.storedHeadings === 'function' ? o.storedHeadings(page) : null;
          if (held) {
            for (const h of held) entry(h.tag, h.text, () => headingShown(page, h.id));
            continue;
          }
          for (const h of page.querySelectorAll('.page-content h1, .page-content h2, .page-content h3')) {
            entry(h.tagName, h.textContent, () => (h.isConnected ? h.scrollIntoView({ behavior: 'smooth', block: 'center' }) : headingShown(page, h.getAttribute('data-doc-block-id') || '')));
          }
        }
      }
      return out;
    }

    // The heading is looked up again by its id: a pour after an edit may have moved it to another page,
    // or removed the page, since the list was drawn. A page just filled is laid out as it is shown, which
    // sets the scroll position: a smooth scroll started before that would stop short, so the view jumps.
    function headingShown(page, id) {
      const holder = (id && call('pageHolding', id)) || (page.isConnected ? page : null);
      if (!holder) return;
      call('fillPage', holder);
      const found = id ? Array.from(holder.querySelectorAll('.page-content [data-doc-block-id]')).find((el) => el.getAttribute('data-doc-block-id') === id) : null;
      (found || holder).scrollIntoView({ behavior: 'auto', block: found ? 'center' : 'start' });
    }

    function updateNavigation() {
      const list = $('navigationList');
      if (!list) return 0;
      const entries = navigationEntries();
      navTargets = entries;
      const empty = tr('noHeadings', 'No headings in this document.');
      const drawn = JSON.stringify([empty, entries.map((e) => [e.cls, e.text])]);
      if (drawn === navDrawn && list.children.length === Math.max(1, entries.length)) {
        filterNavigation();
        return list.children.length;
      }
      navDrawn = drawn;
      list.replaceChildren();
      entries.forEach((e, i) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = e.cls;
        b.textContent = e.text;
        b.addEventListener('click', () => { const t = navTargets[i]; if (t) t.go(); });
        list.appendChild(b);
      });
      if (!list.children.length) {
        const p = doc.createElement('p');
        p.className = 'navigation-empty';
        p.textContent = empty;
        list.appendChild(p);
      }
      filterNavigation();
      return list.children.length;
    }

    function filterNavigation() {
      const input = $('navigationSearch');
      const q = input ? String(input.value || '').trim().toLowerCase() : '';
      const list = $('navigationList');
      if (!list) return;
      for (const b of list.querySelectorAll('button')) b.hidden = !!q && !b.textContent.toLowerCase().includes(q);
    }

    function setNavigationTab(tab) {
      navTab = tab === 'pages' ? 'pages' : 'headings';
      for (const b of doc.querySelectorAll('.navigation-tabs [data-nav]')) b.classList.toggle('active', b.getAttribute('data-nav') === navTab);
      return updateNavigation();
    }

    return Object.freeze({
      applyZoom, fitWidth, zoomOnePage, zoomMultiplePages, handleDocumentWheelZoom, openZoomDialog,
      setViewMode, viewMode, toggleFocusMode, focusModeOn, setRulerShown, setNavigationShown, setPageBoundariesShown,
      updatePageStatus, updateWordStatus, scheduleWordStatusUpdate, updateStatus, updateNavigation, filterNavigation,
      setNavigationTab, updateActivePageFromScroll, updateActivePageFromSelection, setActivePage, currentPage, updatePageGrid,
      get zoom() { return zoom; },
      get activePageIndex() { return activePageIndex; }
    });
  }

  root.TalvoDocumentViewController = Object.freeze({
    VERSION, MIN_ZOOM, MAX_ZOOM, DEFAULT_ZOOM, MULTIPLE_PAGES_ZOOM, VIEW_MODES,
    clampZoom, zoomVariables, wheelZoom, onePageZoom, fitWidthZoom, pagePosition, countWords, wordDelay,
    createViewController
  });
})(typeof window !== 'undefined' ? window : globalThis);
