/* Test page wiring of the document engine: plays the main controller's part (model, sections, page
   variables, reflow lock, guarded relayout) so layout can be tested in WebKit without the whole editor.
   Test use only; it never saves anything. */
(function () {
  'use strict';
  const P = window.TalvoDocumentPagination;
  const S = window.TalvoDocumentPaginationStateController;
  const R = window.TalvoDocumentReflowController;
  const UI = window.TalvoDocumentUiController;
  const stack = document.getElementById('pageStack');
  const scroll = document.getElementById('documentScroll');

  const env = {
    model: P.newDocumentModel({ withSections: true }),
    reflowLock: false,
    toasts: [],
    decorate: null,
    logs: [],
    // The pages around the view ({ lo, hi }) a relayout places live; null: every page live.
    farPages: null,
    revealed: 0
  };

  function sectionById(id) {
    return env.model.sections.find((s) => s.id === id) || env.model.sections[0];
  }

  function applySectionVarsToPage(page, section) {
    const s = section || env.model.sections[0];
    const spec = P.normalizePageSpec(s.page);
    const set = (k, v) => page.style.setProperty(k, v);
    set('--page-width', P.px(spec.widthMm) + 'px');
    set('--page-height', P.px(spec.heightMm) + 'px');
    set('--margin-top', P.px(spec.margins.top) + 'px');
    set('--margin-bottom', P.px(spec.margins.bottom) + 'px');
    set('--margin-left', P.px(spec.margins.left) + 'px');
    set('--margin-right', P.px(spec.margins.right) + 'px');
    set('--column-count', spec.columns > 1 ? String(spec.columns) : 'auto');
    set('--column-gap', P.px(spec.columnGapMm) + 'px');
    page.setAttribute('data-section-id', s.id);
  }

  let state = null;
  const runtime = window.TalvoDocumentPageRuntime.createPageRuntime({
    stack,
    scroll,
    threshold: 60,
    rootMargin: '4300px 0px 4300px',
    applyPage: (page, section) => applySectionVarsToPage(page, section),
    // The main controller lays a revealed page out and balances it; here it is only shown and counted.
    onReveal: (page) => { env.revealed += 1; page.removeAttribute('data-layout-deferred'); },
    canDehydrate: (page) => {
      if (env.reflowLock) return false;
      const sel = document.getSelection();
      if (sel && sel.rangeCount && (page.contains(sel.anchorNode) || page.contains(sel.focusNode))) return false;
      const dirty = state ? state.dirty() : null;
      const index = Array.from(stack.children).indexOf(page);
      if (dirty && dirty.start !== null && index >= dirty.start && index <= dirty.end) return false;
      return true;
    },
    isEnabled: () => true
  });

  const canon = S.createCanonicalModel({ document, stack, ensureId: P.ensureDocumentBlockId, newId: P.newId, state: () => state });
  state = S.create({
    incremental: window.TalvoDocumentIncrementalModel,
    stack,
    runtime: () => runtime,
    ensureId: P.ensureDocumentBlockId,
    newId: P.newId,
    canonicalBlocks: canon.canonicalBlocks,
    canonicalBlocksFromNodes: canon.canonicalBlocksFromNodes,
    serializeCanonicalBlocks: canon.serializeCanonicalBlocks,
    modelHtml: () => env.model.html
  });
  const measure = R.createMeasurement({ ensureId: P.ensureDocumentBlockId });

  const reflow = R.createReflowController({
    stack,
    getModel: () => env.model,
    setReflowLock: (v) => { env.reflowLock = !!v; },
    pagination: P,
    overflows: measure.overflows,
    ensurePage: (i, s) => runtime.ensurePage(i, s),
    ensureSectionsModel: () => P.ensureSectionsModel(env.model),
    sectionById,
    blockCanSplit: measure.blockCanSplit,
    blockPairFits: measure.blockPairFits,
    htmlElementFromFragment: measure.htmlElementFromFragment,
    measureBlockLineCount: UI.measureBlockLineCount,
    safeWordSplitCut: UI.safeWordSplitCut,
    markFlowStart: canon.markFlowStart,
    markFlowEnd: canon.markFlowEnd,
    flowPresent: canon.flowPresent,
    isPageAnchoredFloatingBlock: canon.isPageAnchoredFloatingBlock,
    applySectionVarsToPage,
    resetIncrementalStoreFromBlocks: (blocks) => state.resetFromBlocks(blocks),
    schedulePageVirtualization: () => window.requestAnimationFrame(() => runtime.refresh()),
    refreshPageDecorations: () => { if (env.decorate) env.decorate(stack); },
    farPages: () => env.farPages
  });

  const distributeBlocks = R.createGuardedDistribute({
    stack,
    distributeUnsafe: reflow.distributeUnsafe,
    setReflowLock: (v) => { env.reflowLock = !!v; },
    showToast: (text) => env.toasts.push(text),
    console: { error: (...a) => env.logs.push(a.map(String).join(' ')) }
  });

  function blocksFromHtml(html) {
    return Array.from(S.parseBodyHtml(html, document).children);
  }

  function describe() {
    return Array.from(stack.querySelectorAll(':scope > .doc-page')).map((page) => {
      const content = page.querySelector('.page-content');
      const flat = [];
      const walk = (el) => {
        for (const c of Array.from(el.children)) {
          if (c.matches('.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column')) walk(c);
          else if (!c.hasAttribute('data-doc-generated')) flat.push(c);
        }
      };
      walk(content);
      return {
        section: page.getAttribute('data-section-id'),
        explicit: page.getAttribute('data-explicit-page-start') === '1',
        virtualized: page.getAttribute('data-virtualized-page') === '1',
        overflow: content.scrollHeight > content.clientHeight + 1,
        columns: content.querySelectorAll('.doc-unequal-flow-column').length,
        fragments: content.querySelectorAll('.doc-section-flow-fragment').length,
        blocks: flat.map((b) => ({
          id: b.getAttribute('data-doc-block-id'),
          tag: b.tagName,
          text: b.textContent,
          start: b.getAttribute('data-talvo-flow-continuation-start') === '1',
          end: b.getAttribute('data-talvo-flow-continuation-end') === '1',
          column: b.closest('[data-column-index]') ? Number(b.closest('[data-column-index]').getAttribute('data-column-index')) : -1,
          lines: UI.measureBlockLineCount(b, content)
        }))
      };
    });
  }

  window.engineTest = {
    env,
    runtime,
    state,
    canon,
    reflow,
    setSections(list) {
      env.model.sections = list.map((s, i) => P.cloneSection(s, s.id || 'section-' + (i + 1)));
      P.syncLegacySectionFields(env.model);
    },
    layout(html) {
      env.model.html = html;
      return distributeBlocks(blocksFromHtml(html));
    },
    layoutUnguarded(html) {
      return reflow.distributeUnsafe(blocksFromHtml(html));
    },
    describe,
    serialize() {
      return runtime.withHydratedPages(() => canon.serializeCanonicalBlocks(canon.canonicalBlocks()));
    },
    flowText(html) {
      return UI.flowTextLength(html);
    }
  };
})();
