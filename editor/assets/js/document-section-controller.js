/* Sections on the page: each page's variables from its section's page setup, its header, footer, page
   number and fields (the page decorations), header and footer editing on the page and in the dialog,
   and the page-setup commands of the Layout tab. Header and footer markup is always sanitised in an
   inert document before it reaches a page; nothing here edits body text. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const PAGE_SIZE_CHOICES = ['A4', 'Letter', 'Legal', 'A5', 'A3', 'Custom'];
  const CUSTOM_MIN_MM = 25;
  const CUSTOM_MAX_MM = 1200;
  const MAX_COLUMNS = 12;
  const BORDER_MIN = 0.5;
  const BORDER_MAX = 12;
  const BORDER_SPACE_MAX_PT = 31;
  const PT_MM = 25.4 / 72;
  const DEFAULT_HEADER_DISTANCE_MM = 10;
  const DEFAULT_FOOTER_DISTANCE_MM = 9;
  const HF_BLOCKS = 'div,p,li,blockquote,h1,h2,h3,h4,h5,h6';
  const HF_IMAGE_CLASS = 'hf-inline-image';
  const REQUIRED = ['$', '$$', 'stack', 'tr', 'getModel', 'activeSection', 'ensureSectionsModel', 'normalizePageSpec', 'normalizeHeaderFooterSpec', 'normalizePageNumberSpec'];

  const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const px = (mm) => Math.round(Number(mm) * 96 / 25.4 * 100) / 100;
  const hex6 = (v) => { const m = /^#?([0-9a-f]{6})$/i.exec(String(v || '').trim()); return m ? '#' + m[1] : ''; };

  // ---- page borders (pure) ----

  function pageBorderVisible(border, firstPageOfSection) {
    const b = isObject(border) ? border : {};
    if (!b.enabled) return false;
    const display = String(b.display || '').toLowerCase();
    if (display === 'firstpage') return !!firstPageOfSection;
    if (display === 'notfirstpage') return !firstPageOfSection;
    return true;
  }

  function pageBorderSideCss(side, fallback) {
    const s = isObject(side) ? side : {};
    const f = isObject(fallback) ? fallback : {};
    const val = String(s.val || '').toLowerCase();
    if (val === 'nil' || val === 'none') return 'none';
    let style;
    if (val) style = /dot/.test(val) ? 'dotted' : /dash/.test(val) ? 'dashed' : /double|triple/.test(val) ? 'double' : 'solid';
    else style = ['solid', 'dashed', 'dotted', 'double'].includes(f.style) ? f.style : 'solid';
    const sz = Number(s.sz);
    const width = sz > 0 ? clamp(sz / 6, BORDER_MIN, BORDER_MAX) : clamp(Number(f.width) || 1, BORDER_MIN, BORDER_MAX);
    const color = hex6(s.color) || hex6(f.color) || '#2563eb';
    return style + ' ' + width + 'px ' + color;
  }

  function pageBorderCss(border) {
    const b = isObject(border) ? border : {};
    const sides = isObject(b.sides) ? b.sides : {};
    const out = {};
    for (const k of ['top', 'right', 'bottom', 'left']) out[k] = pageBorderSideCss(isObject(sides[k]) ? sides[k] : {}, b);
    return out;
  }

  function effectiveMargins(spec, physicalPage) {
    const m = spec.margins || {};
    const gutter = Number(spec.gutterMm) || 0;
    let left = Number(m.left) || 0;
    let right = Number(m.right) || 0;
    if (spec.mirrorMargins) {
      if (physicalPage % 2 === 0) { const l = left; left = right; right = l + gutter; } else left += gutter;
    } else left += gutter;
    return { top: Number(m.top) || 0, bottom: Number(m.bottom) || 0, left, right };
  }

  function pageBorderInsetsMm(border, pageSpec, physicalPage) {
    const b = isObject(border) ? border : {};
    const sides = isObject(b.sides) ? b.sides : {};
    const margins = effectiveMargins(isObject(pageSpec) ? pageSpec : {}, Number(physicalPage) || 1);
    const out = {};
    for (const k of ['top', 'right', 'bottom', 'left']) {
      const space = clamp(Number(isObject(sides[k]) ? sides[k].space : 0) || 0, 0, BORDER_SPACE_MAX_PT) * PT_MM;
      out[k] = b.offsetFrom === 'text' ? Math.max(0, margins[k] - space) : space;
    }
    return out;
  }

  // ---- the controller ----

  function createSectionController(deps) {
    const d = deps || {};
    for (const k of REQUIRED) if (!d[k]) throw new Error('TalvoDocumentSectionController: missing dependencies');
    const tr = d.tr;
    const stack = d.stack;
    const doc = stack.ownerDocument;
    const $ = d.$;
    let inline = null;
    let dialogSectionId = null;
    const dialogSectionNow = () => (dialogSectionId ? sectionById(dialogSectionId) : null);
    let dialogMode = 'header';
    let activeEditor = null;

    const model = () => d.getModel();
    // The title fields show: the document's own title, or what the editor knows it by.
    const documentTitle = () => String((typeof d.documentTitle === 'function' ? d.documentTitle() : model().title) || '') || tr('untitledDocument', 'Untitled document');
    // The model's own records: a relayout may rebuild them, so dialogs keep a section's id, never the object.
    function sections() {
      const m = model();
      if (!Array.isArray(m.sections) || !m.sections.length) d.ensureSectionsModel();
      return m.sections || [];
    }
    const toast = (key, text) => { if (typeof d.showToast === 'function') d.showToast(tr(key, text)); };
    const protectedDoc = () => typeof d.isDocumentProtected === 'function' && d.isDocumentProtected();
    function sectionIndex(section) { return section ? sections().findIndex((s) => s.id === section.id) : -1; }
    function sectionById(id) { const list = sections(); return list.find((s) => s.id === id) || list[0]; }
    function sectionForPage(page) { return sectionById(page && page.getAttribute('data-section-id')); }
    function pages() { return Array.from(stack.querySelectorAll(':scope > .doc-page')); }
    function syncLegacy() { if (typeof d.syncLegacySectionFields === 'function') d.syncLegacySectionFields(); }

    // Sanitised twice in inert templates; markup that changes on the second pass is kept as text only.
    function safeFragment(html) {
      const clean = d.sanitizeHeaderFooterHtml(String(html || ''), doc);
      const again = d.sanitizeHeaderFooterHtml(clean, doc);
      const t = doc.createElement('template');
      if (again === clean) t.innerHTML = clean;
      else t.content.appendChild(doc.createTextNode(t.content.textContent || ''));
      return doc.importNode(t.content, true);
    }
    function sanitizedHtml(html) {
      const holder = doc.createElement('div');
      holder.appendChild(safeFragment(html));
      return holder.innerHTML;
    }

    function linkedSectionPart(section, kind) {
      const list = sections();
      let i = Math.max(0, sectionIndex(section));
      while (i > 0 && list[i][kind] && list[i][kind].linkToPrevious) i -= 1;
      return list[i] || section;
    }
    function variantKey(spec, first, even) {
      if (first && spec.differentFirstPage) return 'firstHtml';
      if (even && spec.differentOddEven) return 'evenHtml';
      return 'html';
    }
    function headerFooterVariantHtml(section, kind, first, even) {
      const owner = linkedSectionPart(section, kind);
      const spec = d.normalizeHeaderFooterSpec(owner[kind]);
      return spec[variantKey(spec, first, even)] || '';
    }

    // ---- page variables ----

    // Resolving a style reads the whole style table: one decoration pass resolves each style once.
    let passStyles = null;
    function styleDefinition(name) {
      if (!passStyles) return d.styleDefinition(name);
      if (!passStyles.has(name)) passStyles.set(name, d.styleDefinition(name));
      return passStyles.get(name);
    }

    // What each page last got, so that a page showing the same setup is not written again: a relayout
    // applies a section's variables to every page twice, and each write invalidates the page's style.
    const varsShown = new WeakMap();
    function applySectionVarsToPage(page, sectionArg) {
      if (!page || !page.style) return;
      const section = sectionArg || sectionForPage(page);
      if (!section) return;
      const spec = d.normalizePageSpec(section.page);
      section.page = spec;
      const physical = Number(page.getAttribute('data-page')) || 1;
      const normal = typeof d.styleDefinition === 'function' ? styleDefinition('normal') || {} : null;
      const content = page.querySelector('.page-content');
      const key = JSON.stringify([section.id, spec, physical % 2, normal]);
      if (varsShown.get(page) === key) {
        if (content) content.classList.toggle('hyphenate', !!spec.hyphenate);
        return;
      }
      varsShown.set(page, key);
      const m = effectiveMargins(spec, physical);
      const set = (k, v) => page.style.setProperty(k, v);
      set('--page-width', px(spec.widthMm) + 'px');
      set('--page-height', px(spec.heightMm) + 'px');
      set('--margin-top', px(Math.max(m.top, Number(spec.contentTopMm) || 0)) + 'px');
      set('--margin-bottom', px(Math.max(m.bottom, Number(spec.contentBottomMm) || 0)) + 'px');
      set('--margin-left', px(m.left) + 'px');
      set('--margin-right', px(m.right) + 'px');
      set('--header-distance', px(Number(spec.headerDistanceMm) > 0 ? spec.headerDistanceMm : DEFAULT_HEADER_DISTANCE_MM) + 'px');
      set('--footer-distance', px(Number(spec.footerDistanceMm) > 0 ? spec.footerDistanceMm : DEFAULT_FOOTER_DISTANCE_MM) + 'px');
      set('--column-count', spec.columns > 1 ? String(spec.columns) : 'auto');
      set('--column-gap', px(spec.columnGapMm) + 'px');
      set('--page', hex6(spec.color) || '#ffffff');
      if (normal) {
        set('--doc-default-font-family', typeof d.cssFontFamily === 'function' ? d.cssFontFamily(normal.fontFamily) : 'Inter');
        set('--doc-default-font-size', (Number(normal.fontSize) || 10.5) + 'pt');
        if (typeof d.lineHeightCss === 'function') set('--doc-default-line-height', d.lineHeightCss(normal));
      }
      page.setAttribute('data-section-id', section.id);
      page.setAttribute('data-orientation', spec.orientation === 'landscape' ? 'landscape' : 'portrait');
      page.setAttribute('data-mirror-margins', spec.mirrorMargins ? '1' : '0');
      page.setAttribute('data-gutter-mm', String(Number(spec.gutterMm) || 0));
      if (content) content.classList.toggle('hyphenate', !!spec.hyphenate);
    }

    function applyPageVars() {
      const first = sections()[0];
      if (!first) return;
      const spec = d.normalizePageSpec(first.page);
      const rootEl = doc.documentElement;
      rootEl.style.setProperty('--page-width', px(spec.widthMm) + 'px');
      rootEl.style.setProperty('--page-height', px(spec.heightMm) + 'px');
      syncPageSetupControls();
    }

    // ---- decorations ----

    function pageHeadings(page) {
      if (typeof d.pageBlocks === 'function') return d.pageBlocks(page);
      const content = page.querySelector('.page-content');
      return content ? Array.from(content.querySelectorAll('h1,h2,h3,h4')) : [];
    }

    function applyHfStyle(container, kind) {
      if (typeof d.styleDefinition !== 'function' || typeof d.applyBlockStyle !== 'function') return;
      const def = styleDefinition(kind);
      const blocks = Array.from(container.querySelectorAll(HF_BLOCKS));
      for (const block of blocks.length ? blocks : [container]) {
        const own = block.getAttribute('style');
        d.applyBlockStyle(block, def);
        if (own) for (const part of own.split(';')) {
          const i = part.indexOf(':');
          if (i > 0) block.style.setProperty(part.slice(0, i).trim(), part.slice(i + 1).trim());
        }
      }
    }

    // A header or footer is sanitised and styled once per markup and style, then copied to each page;
    // a page is only written when what it would show differs from what it shows. Doing both for every
    // page of a long document took most of a relayout.
    const HF_TEMPLATE_LIMIT = 32;
    const hfTemplates = new Map();
    const hfShown = new WeakMap();
    const VOLATILE_FIELDS = /data-field="(?:date|time)"/;
    function hfTemplate(kind, html) {
      const def = typeof d.styleDefinition === 'function' ? styleDefinition(kind) : null;
      const key = kind + '\u0000' + JSON.stringify(def || null) + '\u0000' + html;
      let t = hfTemplates.get(key);
      if (t) return t;
      const holder = doc.createElement('div');
      holder.appendChild(safeFragment(html));
      applyHfStyle(holder, kind);
      const fragment = doc.createDocumentFragment();
      const selfStyled = !holder.querySelector(HF_BLOCKS);
      const hasFields = !!holder.querySelector('[data-field]');
      const pageField = !!holder.querySelector('[data-field="page"]');
      const volatile = VOLATILE_FIELDS.test(holder.innerHTML);
      fragment.append(...Array.from(holder.childNodes));
      t = { key, fragment, holder, selfStyled, hasFields, pageField, volatile };
      if (hfTemplates.size >= HF_TEMPLATE_LIMIT) hfTemplates.clear();
      hfTemplates.set(key, t);
      return t;
    }
    // A fresh element takes the template's own styling as it is; one styled before keeps its own
    // declarations over the style's, as it always has.
    function styleHfElement(el, kind, t) {
      if (!t.selfStyled) return;
      if (el.hasAttribute('style')) { applyHfStyle(el, kind); return; }
      for (const a of Array.from(t.holder.attributes)) el.setAttribute(a.name, a.value);
    }
    function showHeaderFooter(el, kind, html, variant, ctx) {
      const t = hfTemplate(kind, html);
      const fields = t.hasFields ? JSON.stringify(ctx) : '';
      const shown = hfShown.get(el);
      const rebuild = !shown || shown.template !== t.key || shown.variant !== variant || t.volatile;
      if (!rebuild && shown.fields === fields) return t;
      if (rebuild) {
        el.replaceChildren(t.fragment.cloneNode(true));
        styleHfElement(el, kind, t);
      }
      if (t.hasFields && typeof d.renderFieldsIn === 'function') d.renderFieldsIn(el, ctx);
      el.setAttribute('data-hf-first', variant === 'firstHtml' ? '1' : '0');
      el.setAttribute('data-hf-even', variant === 'evenHtml' ? '1' : '0');
      el.classList.toggle('has-content', !!(el.textContent || '').replace(/\u200b/g, '').trim() || !!el.querySelector('img,[data-field]'));
      hfShown.set(el, { template: t.key, variant, fields });
      return t;
    }

    // Runs fn with each style resolved at most once; nested passes share the outer one. A relayout
    // sets up every page inside one pass, so the Normal style is not resolved again for each page.
    function withStylePass(fn) {
      const outer = !passStyles;
      if (outer) passStyles = new Map();
      try {
        return fn();
      } finally {
        if (outer) passStyles = null;
      }
    }
    function refreshPageDecorations() {
      withStylePass(() => decorationPass().run(Infinity));
    }
    // The same pass in steps of `perStep` pages, for a relayout that yields between steps (the pages do not
    // change meanwhile: it holds the reflow lock). The last step decorates whatever is left.
    function pageDecorationSteps(perStep) {
      const count = Math.max(1, Math.floor(Number(perStep) || 1));
      const n = Math.max(1, Math.ceil(pages().length / count));
      let pass = null;
      return Array.from({ length: n }, (_, i) => () => withStylePass(() => {
        if (!pass) pass = decorationPass();
        pass.run(i === n - 1 ? Infinity : count);
      }));
    }
    // One decoration pass over the pages in order (running heading texts and page numbers carry over).
    function decorationPass() {
      const list = pages();
      const all = sections();
      const counts = new Map();
      for (const p of list) { const id = sectionForPage(p).id; counts.set(id, (counts.get(id) || 0) + 1); }
      // Read from the markup itself: in a JSON text the attribute's quotes would be escaped.
      const hfMarkup = (part) => (isObject(part) ? ['html', 'firstHtml', 'evenHtml'].map((k) => String(part[k] || '')).join('') : '');
      const needsHeadings = all.some((s) => /data-field="heading-/.test(hfMarkup(s.header) + hfMarkup(s.footer)));
      const headings = ['', '', '', ''];
      const ordinals = new Map();
      let counter = 1;
      let previous = null;
      const title = documentTitle();
      // Each section's header and footer settings, read once for the pass rather than once a page.
      const specs = new Map();
      const specFor = (section, kind) => {
        const key = section.id + '\u0000' + kind;
        if (!specs.has(key)) specs.set(key, d.normalizeHeaderFooterSpec(linkedSectionPart(section, kind)[kind]));
        return specs.get(key);
      };
      let next = 0;
      return {
        run(count) {
          const end = Math.min(list.length, next + count);
          for (; next < end; next += 1) decorateOne(list[next], next);
        }
      };
      function decorateOne(page, index) {
        const section = sectionForPage(page);
        if (needsHeadings) {
          for (const h of pageHeadings(page)) {
            const level = Number(h.tagName.slice(1));
            const text = (h.textContent || '').trim();
            if (!text || !(level >= 1 && level <= 4)) continue;
            headings[level - 1] = text;
            for (let k = level; k < 4; k += 1) headings[k] = '';
          }
        }
        const pn = d.normalizePageNumberSpec(section.pageNumber);
        section.pageNumber = pn;
        // A fractional restart is floored, so odd and even pages keep their parity.
        if (section.id !== previous && pn.restartAt) counter = Math.max(1, Math.floor(pn.restartAt));
        previous = section.id;
        const ordinal = (ordinals.get(section.id) || 0) + 1;
        ordinals.set(section.id, ordinal);
        const display = counter;
        counter += 1;
        const formatted = typeof d.formatPageNumber === 'function' ? d.formatPageNumber(display, pn.format) : String(display);
        page.setAttribute('data-display-page-number', formatted);
        const first = ordinal === 1;
        const even = display % 2 === 0;
        applySectionVarsToPage(page, section);
        const ctx = {
          page: index + 1, pageFormatted: formatted, displayPage: display, pages: list.length,
          section: sectionIndex(section) + 1, sectionPage: ordinal, sectionPages: counts.get(section.id) || 1, title,
          heading1: headings[0], heading2: headings[1], heading3: headings[2], heading4: headings[3]
        };
        // Plain data only: what waits for a deferred page must not hold the pass's page list alive.
        const shown = { section, pn, formatted, first, even, ctx, specs: { header: specFor(section, 'header'), footer: specFor(section, 'footer') } };
        if (page.hasAttribute(DEFERRED_PAGE_ATTR)) { pendingShown.set(page, shown); return; }
        writeDecorations(page, shown);
      }
    }

    // Pages placed without a layout and not yet near the view keep what a pass carries on (headings,
    // numbers, each page's display number) but get their header, footer, number and fields written only
    // when they are revealed, or when every page must show them (print and export clone the pages).
    const DEFERRED_PAGE_ATTR = 'data-layout-deferred';
    const pendingShown = new WeakMap();
    function decoratePendingPage(page) {
      const shown = page ? pendingShown.get(page) : null;
      if (!shown) return false;
      withStylePass(() => writeDecorations(page, shown));
      return true;
    }
    function decoratePendingPages() {
      let count = 0;
      withStylePass(() => { for (const page of pages()) if (decoratePendingPage(page)) count += 1; });
      return count;
    }
    function writeDecorations(page, shown) {
      pendingShown.delete(page);
      const { section, pn, formatted, first, even, ctx } = shown;
      let pageField = false;
      for (const kind of ['header', 'footer']) {
        const el = page.querySelector('.page-' + kind);
        if (!el) continue;
        const spec = shown.specs[kind];
        const variant = variantKey(spec, first, even);
        if (inline && inline.editor === el) {
          // Being edited: only its fields follow; it is rebuilt from its markup once editing ends.
          hfShown.delete(el);
          if (typeof d.renderFieldsIn === 'function') d.renderFieldsIn(el, ctx);
          el.setAttribute('data-hf-first', variant === 'firstHtml' ? '1' : '0');
          el.setAttribute('data-hf-even', variant === 'evenHtml' ? '1' : '0');
          el.classList.toggle('has-content', !!(el.textContent || '').replace(/\u200b/g, '').trim() || !!el.querySelector('img,[data-field]'));
          if (el.querySelector('[data-field="page"]')) pageField = true;
          continue;
        }
        if (showHeaderFooter(el, kind, spec[variant] || '', variant, ctx).pageField) pageField = true;
      }
      const number = page.querySelector('.page-number-field');
      if (number) {
        const show = pn.enabled && !pageField && !(first && pn.showOnFirstPage === false);
        number.className = 'page-number-field ' + pn.position + (show ? '' : ' hidden');
        number.textContent = show ? formatted : '';
      }
      const border = Object.assign({ enabled: false, color: '#2563eb', width: 1, style: 'solid' }, section.page && section.page.border);
      renderBorder(page, border, first, section);
      renderColumnSeparators(page, section);
      const content = page.querySelector('.page-content');
      if (content && typeof d.renderFieldsIn === 'function' && content.querySelector('[data-field]')) d.renderFieldsIn(content, ctx);
    }

    // The line between columns: one span per gap, at the middle of the gap, over the page body.
    function renderColumnSeparators(page, section) {
      let layer = page.querySelector(':scope > .doc-column-separator-layer');
      const spec = d.normalizePageSpec(section.page);
      const sep = spec.columnSeparator || {};
      if (!(spec.columns > 1 && sep.enabled)) { if (layer) layer.remove(); return; }
      if (!layer) {
        layer = doc.createElement('div');
        layer.className = 'doc-column-separator-layer';
        layer.setAttribute('aria-hidden', 'true');
        page.appendChild(layer);
      }
      const m = effectiveMargins(spec, Number(page.getAttribute('data-page')) || 1);
      const top = Math.max(m.top, Number(spec.contentTopMm) || 0);
      const bottom = Math.max(m.bottom, Number(spec.contentBottomMm) || 0);
      layer.style.cssText = 'position:absolute;pointer-events:none;z-index:1;left:' + px(m.left) + 'px;top:' + px(top) + 'px;' +
        'width:' + px(spec.widthMm - m.left - m.right) + 'px;height:' + px(spec.heightMm - top - bottom) + 'px';
      const gap = Number(spec.columnGapMm) || 0;
      const available = spec.widthMm - m.left - m.right - gap * (spec.columns - 1);
      const weights = Array.from({ length: spec.columns }, (_, i) => Math.max(0.001, Number((spec.columnDefinitions || [])[i] && spec.columnDefinitions[i].relWidth) || 1));
      const total = weights.reduce((a, b) => a + b, 0);
      const width = Math.max(0.35, px(Number.isFinite(Number(sep.widthMm)) ? Number(sep.widthMm) : PT_MM));
      const style = sep.style === 'dotted' ? 'dotted' : (sep.style === 'dashed' || sep.style === 'dot-dashed' ? 'dashed' : 'solid');
      const height = clamp(Number(sep.heightPct), 0, 100);
      const align = sep.verticalAlign === 'top' ? 'top:0' : (sep.verticalAlign === 'bottom' ? 'bottom:0' : 'top:' + (100 - height) / 2 + '%');
      layer.textContent = '';
      let x = 0;
      for (let i = 1; i < spec.columns; i += 1) {
        x += available * weights[i - 1] / total;
        const line = doc.createElement('span');
        line.className = 'doc-column-separator-line';
        line.style.cssText = 'position:absolute;' + align + ';height:' + height + '%;left:' + px(x + gap * (i - 0.5)) + 'px;border-left:' + width + 'px ' + style + ' ' + (hex6(sep.color) || '#000000');
        layer.appendChild(line);
      }
    }

    function renderBorder(page, border, first, section) {
      let layer = page.querySelector(':scope > .doc-page-border-layer');
      page.style.border = '';
      if (!pageBorderVisible(border, first)) { if (layer) layer.remove(); return; }
      if (!layer) { layer = doc.createElement('div'); layer.className = 'doc-page-border-layer'; layer.setAttribute('aria-hidden', 'true'); }
      const css = pageBorderCss(border);
      const inset = pageBorderInsetsMm(border, d.normalizePageSpec(section.page), Number(page.getAttribute('data-page')) || 1);
      const back = border.zOrder === 'back';
      layer.style.cssText = 'position:absolute;pointer-events:none;box-sizing:border-box;z-index:' + (back ? 0 : 9) + ';' +
        ['top', 'right', 'bottom', 'left'].map((k) => k + ':' + inset[k] + 'mm;border-' + k + ':' + css[k]).join(';');
      page.setAttribute('data-page-border-display', String(border.display || 'allPages'));
      page.setAttribute('data-page-border-offset-from', border.offsetFrom === 'text' ? 'text' : 'page');
      if (back) page.insertBefore(layer, page.firstChild); else page.appendChild(layer);
    }

    // ---- page setup commands ----

    function commit(label) {
      syncLegacy();
      if (typeof d.relayout === 'function') d.relayout(label);
      syncPageSetupControls();
    }
    // A change of the page alone (no section break or text touched): the body is laid out as stored.
    function commitPageSetup(label) {
      if (typeof d.relayoutPageSetup !== 'function') { commit(label); return; }
      syncLegacy();
      d.relayoutPageSetup(label);
      syncPageSetupControls();
    }

    function setPageSize(size) {
      if (!PAGE_SIZE_CHOICES.includes(size)) return false;
      if (size === 'Custom') { openSectionProperties(null, { size: 'Custom' }); return true; }
      const section = d.activeSection();
      if (!section) return false;
      section.page = d.normalizePageSpec(Object.assign({}, section.page, { size }));
      commitPageSetup(tr('historySectionSettingsChanged', 'Section settings changed'));
      return true;
    }

    function toggleOrientation() {
      const section = d.activeSection();
      if (!section) return false;
      const spec = d.normalizePageSpec(section.page);
      const next = spec.orientation === 'landscape' ? 'portrait' : 'landscape';
      const patch = { orientation: next };
      if (spec.size === 'Custom') Object.assign(patch, { widthMm: spec.heightMm, heightMm: spec.widthMm });
      section.page = d.normalizePageSpec(Object.assign({}, spec, patch));
      commitPageSetup(tr('historySectionSettingsChanged', 'Section settings changed'));
      return next;
    }

    function toggleHyphenation() {
      const section = d.activeSection();
      if (!section) return false;
      section.page = d.normalizePageSpec(Object.assign({}, section.page, { hyphenate: !(section.page && section.page.hyphenate) }));
      commitPageSetup(tr('historyHyphenationChanged', 'Hyphenation changed'));
      return section.page.hyphenate;
    }

    function show(id) { const el = $(id); if (el) el.classList.remove('hidden'); return el; }
    function hide(id) { const el = $(id); if (el) el.classList.add('hidden'); }
    function setValue(id, v) { const el = $(id); if (el) el.value = String(v); }
    function numberOf(id, fallback) { const el = $(id); const n = el ? Number(el.value) : NaN; return Number.isFinite(n) ? n : fallback; }

    let marginsSectionId = null;
    const marginsSectionNow = () => (marginsSectionId ? sectionById(marginsSectionId) : null);
    function openMarginsDialog() {
      const current = d.activeSection();
      if (!current) return;
      marginsSectionId = current.id;
      const m = d.normalizePageSpec(current.page).margins;
      setValue('marginTop', round1(m.top));
      setValue('marginRight', round1(m.right));
      setValue('marginBottom', round1(m.bottom));
      setValue('marginLeft', round1(m.left));
      show('marginsDialog');
    }
    function closeMarginsDialog() { hide('marginsDialog'); marginsSectionId = null; }
    function applyMargins() {
      const section = marginsSectionNow() || d.activeSection();
      if (!section) return false;
      const margins = { top: numberOf('marginTop', 0), right: numberOf('marginRight', 0), bottom: numberOf('marginBottom', 0), left: numberOf('marginLeft', 0) };
      section.page = d.normalizePageSpec(Object.assign({}, section.page, { margins }));
      closeMarginsDialog();
      commitPageSetup(tr('historyMarginsChanged', 'Margins changed'));
      return true;
    }
    function round1(v) { return Math.round(Number(v) * 10) / 10; }

    let propertiesSectionId = null;
    const propertiesSectionNow = () => (propertiesSectionId ? sectionById(propertiesSectionId) : null);
    function sectionLabel(section) {
      const i = sectionIndex(section);
      return section.name || tr('section', 'Section') + ' ' + (i + 1);
    }
    function syncCustomRow() {
      const custom = $('sectionPageSize') && $('sectionPageSize').value === 'Custom';
      const row = $('sectionCustomSizeRow');
      if (row) row.classList.toggle('hidden', !custom);
    }
    function openSectionProperties(page, preset) {
      const propertiesSection = page ? sectionForPage(page) : d.activeSection();
      if (!propertiesSection) return;
      propertiesSectionId = propertiesSection.id;
      const spec = d.normalizePageSpec(propertiesSection.page);
      const first = sectionIndex(propertiesSection) === 0;
      setValue('sectionNameInput', propertiesSection.name || '');
      const name = $('sectionNameInput');
      if (name) name.placeholder = sectionLabel(propertiesSection);
      setValue('sectionStartType', propertiesSection.startType || 'next-page');
      if ($('sectionStartType')) $('sectionStartType').disabled = first;
      setValue('sectionPageSize', (preset && preset.size) || spec.size);
      setValue('sectionOrientation', spec.orientation);
      setValue('sectionColumns', spec.columns);
      if ($('sectionColumnSeparator')) $('sectionColumnSeparator').checked = !!(spec.columnSeparator && spec.columnSeparator.enabled);
      setValue('sectionCustomWidth', spec.widthMm.toFixed(1));
      setValue('sectionCustomHeight', spec.heightMm.toFixed(1));
      setValue('sectionMarginTop', round1(spec.margins.top));
      setValue('sectionMarginRight', round1(spec.margins.right));
      setValue('sectionMarginBottom', round1(spec.margins.bottom));
      setValue('sectionMarginLeft', round1(spec.margins.left));
      const pn = d.normalizePageNumberSpec(propertiesSection.pageNumber);
      const restart = $('sectionRestartNumbering');
      if (restart) restart.checked = !!pn.restartAt;
      setValue('sectionPageNumberStart', pn.restartAt ? Math.floor(pn.restartAt) : 1);
      if ($('sectionPageNumberStart')) $('sectionPageNumberStart').disabled = !pn.restartAt;
      syncCustomRow();
      show('sectionPropertiesDialog');
    }
    function closeSectionProperties() { hide('sectionPropertiesDialog'); propertiesSectionId = null; }
    function applySectionProperties() {
      const section = propertiesSectionNow() || d.activeSection();
      if (!section) return false;
      const list = sections();
      const old = d.normalizePageSpec(section.page);
      section.name = String(($('sectionNameInput') || {}).value || '').trim();
      if (sectionIndex(section) > 0) {
        const type = String(($('sectionStartType') || {}).value || 'next-page');
        section.startType = ['next-page', 'even-page', 'odd-page', 'continuous'].includes(type) ? type : 'next-page';
        for (const hr of stack.querySelectorAll('hr.section-break')) {
          if (hr.getAttribute('data-section-id') === section.id) hr.setAttribute('data-section-break-type', section.startType);
        }
      }
      const size = String(($('sectionPageSize') || {}).value || old.size);
      const patch = {
        size: PAGE_SIZE_CHOICES.includes(size) ? size : old.size,
        orientation: ($('sectionOrientation') || {}).value === 'landscape' ? 'landscape' : 'portrait',
        columns: clamp(Math.floor(numberOf('sectionColumns', old.columns)) || 1, 1, MAX_COLUMNS),
        columnSeparator: Object.assign({}, old.columnSeparator, { enabled: !!($('sectionColumnSeparator') && $('sectionColumnSeparator').checked) }),
        margins: { top: numberOf('sectionMarginTop', 0), right: numberOf('sectionMarginRight', 0), bottom: numberOf('sectionMarginBottom', 0), left: numberOf('sectionMarginLeft', 0) }
      };
      if (patch.size === 'Custom') {
        const w = numberOf('sectionCustomWidth', NaN);
        const h = numberOf('sectionCustomHeight', NaN);
        patch.widthMm = w >= CUSTOM_MIN_MM && w <= CUSTOM_MAX_MM ? w : old.widthMm;
        patch.heightMm = h >= CUSTOM_MIN_MM && h <= CUSTOM_MAX_MM ? h : old.heightMm;
      }
      section.page = d.normalizePageSpec(Object.assign({}, section.page, patch));
      const restart = $('sectionRestartNumbering');
      const pn = d.normalizePageNumberSpec(section.pageNumber);
      pn.restartAt = restart && restart.checked ? Math.max(1, Math.floor(numberOf('sectionPageNumberStart', 1))) : null;
      section.pageNumber = pn;
      closeSectionProperties();
      commit(tr('historySectionSettingsChanged', 'Section settings changed'));
      toast('sectionUpdated', 'Section updated.');
      return true;
    }

    let bordersSectionId = null;
    const bordersSectionNow = () => (bordersSectionId ? sectionById(bordersSectionId) : null);
    function openPageBordersDialog() {
      const current = d.activeSection();
      if (!current) return;
      bordersSectionId = current.id;
      const b = Object.assign({ enabled: false, color: '#2563eb', width: 1, style: 'solid' }, current.page && current.page.border);
      const en = $('pageBorderEnabled');
      if (en) en.checked = !!b.enabled;
      setValue('pageBorderColor', hex6(b.color) || '#2563eb');
      setValue('pageBorderWidth', b.width);
      setValue('pageBorderStyle', ['solid', 'dashed', 'dotted'].includes(b.style) ? b.style : 'solid');
      show('pageBordersDialog');
    }
    function applyPageBordersDialog() {
      const section = bordersSectionNow() || d.activeSection();
      if (!section) return false;
      const border = {
        enabled: !!($('pageBorderEnabled') && $('pageBorderEnabled').checked),
        color: hex6(($('pageBorderColor') || {}).value) || '#2563eb',
        width: clamp(numberOf('pageBorderWidth', 1), BORDER_MIN, BORDER_MAX),
        style: ['solid', 'dashed', 'dotted'].includes(($('pageBorderStyle') || {}).value) ? $('pageBorderStyle').value : 'solid'
      };
      section.page = d.normalizePageSpec(Object.assign({}, section.page, { border }));
      hide('pageBordersDialog');
      bordersSectionId = null;
      syncLegacy();
      refreshPageDecorations();
      if (typeof d.commitModelChange === 'function') d.commitModelChange(tr('historyPageBordersChanged', 'Page borders changed'));
      return true;
    }

    function syncPageSetupControls() {
      const section = d.activeSection();
      if (!section) return;
      const spec = d.normalizePageSpec(section.page);
      // This runs after every caret move: only a change is written, so the ribbon is not laid out again.
      const caption = $('pageSizeCaption');
      const text = spec.size === 'Custom' ? tr('custom', 'Custom…').replace(/…$/, '') : spec.size;
      if (caption && caption.textContent !== text) caption.textContent = text;
      for (const b of d.$$('[data-paper-size]')) setIfChanged(b, 'aria-checked', b.getAttribute('data-paper-size') === spec.size ? 'true' : 'false');
      const orientation = $('orientationButton');
      if (orientation) setIfChanged(orientation, 'aria-pressed', spec.orientation === 'landscape' ? 'true' : 'false');
    }
    function setIfChanged(el, name, value) { if (el.getAttribute(name) !== value) el.setAttribute(name, value); }

    // ---- section breaks ----

    const TEXT_BLOCK = /^(P|H[1-6]|BLOCKQUOTE)$/;
    // A new section starts at the caret: the caret's paragraph is cut there, the new record copies the
    // current section's page setup, and its header and footer follow the previous section's.
    function insertSectionBreak(type) {
      if (protectedDoc()) return false;
      const startType = ['next-page', 'even-page', 'odd-page', 'continuous'].includes(type) ? type : 'next-page';
      const bm = typeof d.captureLogicalSelection === 'function' ? d.captureLogicalSelection() : null;
      if (!bm || typeof d.canonicalBlocks !== 'function' || typeof d.layoutBlocks !== 'function') {
        toast('placeCursorFirst', 'Place the cursor in the document first.');
        return false;
      }
      const blocks = d.canonicalBlocks();
      const at = blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === bm.focus.blockId);
      if (at < 0) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; }
      const base = d.activeSection();
      const list = sections();
      const position = sectionIndex(base) + 1;
      const source = JSON.parse(JSON.stringify(base));
      const fresh = d.cloneSection(Object.assign(source, { id: d.newId('section'), name: tr('section', 'Section') + ' ' + (position + 1), startType }));
      fresh.header = d.normalizeHeaderFooterSpec(Object.assign({}, fresh.header, { linkToPrevious: true }));
      fresh.footer = d.normalizeHeaderFooterSpec(Object.assign({}, fresh.footer, { linkToPrevious: true }));
      fresh.pageNumber = d.normalizePageNumberSpec(Object.assign({}, fresh.pageNumber, { restartAt: null }));
      const hr = doc.createElement('hr');
      hr.className = 'section-break';
      hr.setAttribute('data-section-id', fresh.id);
      hr.setAttribute('data-section-break-type', startType);
      hr.setAttribute('data-mark-label', tr('sectionBreak', 'Section break'));
      hr.setAttribute('contenteditable', 'false');
      hr.setAttribute('data-doc-block-id', d.newId('block'));
      const block = blocks[at];
      let parts;
      let caretId;
      if (TEXT_BLOCK.test(block.tagName)) {
        const id = block.getAttribute('data-doc-block-id');
        const len = d.textLength(block);
        const offset = Math.max(0, Math.min(len, Number(bm.focus.offset) || 0));
        caretId = d.newId('block');
        parts = [d.paragraphPart(block, 0, offset, id), hr, d.paragraphPart(block, offset, len, caretId)];
      } else {
        const p = doc.createElement('p');
        p.appendChild(doc.createElement('br'));
        caretId = d.newId('block');
        p.setAttribute('data-doc-block-id', caretId);
        parts = [block, hr, p];
      }
      const previous = list.slice();
      list.splice(position, 0, fresh);
      model().sections = list;
      try {
        d.layoutBlocks([...blocks.slice(0, at), ...parts, ...blocks.slice(at + 1)],
          { anchor: { blockId: caretId, offset: 0 }, focus: { blockId: caretId, offset: 0 }, collapsed: true },
          tr('historySectionBreakInserted', 'Section break inserted'));
      } catch (err) {
        model().sections = previous;
        throw err;
      }
      syncLegacy();
      return true;
    }

    function sectionBreakElement(section) {
      const hr = doc.createElement('hr');
      hr.className = 'section-break';
      hr.setAttribute('data-section-id', section.id);
      hr.setAttribute('data-section-break-type', section.startType);
      hr.setAttribute('data-mark-label', tr('sectionBreak', 'Section break'));
      hr.setAttribute('contenteditable', 'false');
      hr.setAttribute('data-doc-block-id', d.newId('block'));
      return hr;
    }
    // A continuous section cloned from base, headers and footers linked and numbering continued.
    function continuousSection(base, position, columns) {
      const source = JSON.parse(JSON.stringify(base));
      const fresh = d.cloneSection(Object.assign(source, { id: d.newId('section'), name: tr('section', 'Section') + ' ' + (position + 1), startType: 'continuous' }));
      fresh.page = d.normalizePageSpec(Object.assign({}, fresh.page, { columns }));
      fresh.header = d.normalizeHeaderFooterSpec(Object.assign({}, fresh.header, { linkToPrevious: true }));
      fresh.footer = d.normalizeHeaderFooterSpec(Object.assign({}, fresh.footer, { linkToPrevious: true }));
      fresh.pageNumber = d.normalizePageNumberSpec(Object.assign({}, fresh.pageNumber, { restartAt: null }));
      return fresh;
    }

    // Layout > Columns: the selected text gets its own continuous section with that many columns; the
    // text after it goes back to the base section's columns in a second continuous section.
    function applyColumnsToSelection(count) {
      if (protectedDoc()) return false;
      const columns = clamp(Math.floor(Number(count)) || 1, 1, MAX_COLUMNS);
      const bm = typeof d.captureLogicalSelection === 'function' ? d.captureLogicalSelection() : null;
      const selectFirst = () => { toast('selectTextFirst', 'Select text first.'); return false; };
      if (!bm || bm.collapsed || !bm.anchor || !bm.focus || typeof d.canonicalBlocks !== 'function' || typeof d.layoutBlocks !== 'function') return selectFirst();
      const blocks = d.canonicalBlocks();
      const find = (p) => ({ i: blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === p.blockId), offset: Math.max(0, Number(p.offset) || 0) });
      let from = find(bm.anchor);
      let to = find(bm.focus);
      if (from.i < 0 || to.i < 0) return selectFirst();
      if (from.i > to.i || (from.i === to.i && from.offset > to.offset)) [from, to] = [to, from];
      if (from.i === to.i && from.offset === to.offset) return selectFirst();
      const isBreak = (b) => b.tagName === 'HR' && b.classList.contains('section-break');
      if (blocks.slice(from.i, to.i + 1).some(isBreak)) {
        toast('selectWithinOneSection', 'Select text within one section before applying columns.');
        return false;
      }
      let baseId = null;
      for (let k = from.i; k >= 0 && !baseId; k -= 1) if (isBreak(blocks[k])) baseId = blocks[k].getAttribute('data-section-id');
      const base = baseId ? sectionById(baseId) : sections()[0];
      const before = [];
      const selected = [];
      const after = [];
      const idOf = (b) => b.getAttribute('data-doc-block-id');
      for (let k = from.i; k <= to.i; k += 1) {
        const block = blocks[k];
        const first = k === from.i;
        const last = k === to.i;
        if (!TEXT_BLOCK.test(block.tagName) || (!first && !last)) { selected.push(block); continue; }
        const len = d.textLength(block);
        const start = first ? Math.min(from.offset, len) : 0;
        const end = last ? Math.min(to.offset, len) : len;
        if (start > 0) before.push(d.paragraphPart(block, 0, start, idOf(block)));
        selected.push(d.paragraphPart(block, start, end, start === 0 ? idOf(block) : d.newId('block')));
        if (end < len) after.push(d.paragraphPart(block, end, len, d.newId('block')));
      }
      const rest = blocks.slice(to.i + 1);
      if (!after.length && !rest.length) {
        const p = doc.createElement('p');
        p.appendChild(doc.createElement('br'));
        p.setAttribute('data-doc-block-id', d.newId('block'));
        after.push(p);
      }
      const list = sections();
      const position = Math.max(0, sectionIndex(base));
      const baseColumns = base.page && base.page.columns ? base.page.columns : 1;
      const inner = continuousSection(base, position + 1, columns);
      const outer = continuousSection(base, position + 2, baseColumns);
      const previous = list.slice();
      list.splice(position + 1, 0, inner, outer);
      model().sections = list;
      const caretId = idOf(selected[0]);
      try {
        d.layoutBlocks([...blocks.slice(0, from.i), ...before, sectionBreakElement(inner), ...selected, sectionBreakElement(outer), ...after, ...rest],
          { anchor: { blockId: caretId, offset: 0 }, focus: { blockId: caretId, offset: 0 }, collapsed: true },
          tr('historyColumnsChanged', 'Columns changed'));
      } catch (err) {
        model().sections = previous;
        throw err;
      }
      syncLegacy();
      toast('columnsUpdated', 'Columns updated.');
      return true;
    }

    // Insert > Field: into the header or footer being edited, else in place of the body selection.
    function insertDocumentField(field) {
      if (protectedDoc()) return false;
      const name = String(field || '');
      if (inline) return insertHeaderFooterField(name);
      const placeFirst = () => { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; };
      if (typeof d.restoreSelection !== 'function' || !d.restoreSelection()) return placeFirst();
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return placeFirst();
      const range = sel.getRangeAt(0);
      const body = (n) => { const el = n && (n.nodeType === 1 ? n : n.parentElement); return el && el.closest ? el.closest('.page-content') : null; };
      const content = body(range.startContainer);
      if (!content || content !== body(range.endContainer)) return placeFirst();
      const node = makeDocumentField(name);
      if (typeof d.labelField === 'function') d.labelField(node);
      range.deleteContents();
      range.insertNode(node);
      const caret = doc.createRange();
      caret.setStartAfter(node);
      caret.collapse(true);
      sel.removeAllRanges();
      sel.addRange(caret);
      refreshPageDecorations();
      if (typeof d.relayout === 'function') d.relayout(tr('historyFieldInserted', 'Field inserted'));
      caretAfterField();
      return true;
    }
    // The relayout restores the caret by text offset, which counts the field's own text: a caret that
    // lands inside a field goes right after it, where typing continues.
    function caretAfterField() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const field = el && el.closest ? el.closest('.doc-field') : null;
      if (!field) return;
      const caret = doc.createRange();
      caret.setStartAfter(field);
      caret.collapse(true);
      sel.removeAllRanges();
      sel.addRange(caret);
    }

    // Layout > Page Colour: the active section's paper colour, on its pages at once.
    function setPageColor(value) {
      if (protectedDoc()) return false;
      const color = hex6(value);
      const section = d.activeSection();
      if (!color || !section) return false;
      section.page = d.normalizePageSpec(Object.assign({}, section.page, { color }));
      syncLegacy();
      for (const page of pages()) if (sectionForPage(page).id === section.id) applySectionVarsToPage(page, section);
      if (typeof d.commitModelChange === 'function') d.commitModelChange(tr('historyPageColorChanged', 'Page color changed'));
      return true;
    }

    // ---- header and footer on the page ----

    // The header zone is the page above its body, the footer zone the page below it. Measured in the
    // page's own layout box (offsets), so the page stack's zoom does not shift the zones.
    function zoneKind(page, event) {
      const content = page.querySelector('.page-content');
      if (!content) return null;
      const y = Number(event.offsetY);
      if (!Number.isFinite(y)) return null;
      if (y < content.offsetTop) return 'header';
      if (y > content.offsetTop + content.offsetHeight) return 'footer';
      return null;
    }

    function placeCaretAtEnd(el) {
      const sel = doc.getSelection();
      const r = doc.createRange();
      r.selectNodeContents(el);
      r.collapse(false);
      sel.removeAllRanges();
      sel.addRange(r);
    }

    function inlineToolbar(kind) {
      const bar = doc.createElement('div');
      bar.className = 'inline-hf-actions inline-hf-' + kind;
      bar.setAttribute('role', 'toolbar');
      // Pressing a button keeps the caret in the header or footer being edited.
      bar.addEventListener('mousedown', (e) => e.preventDefault());
      const buttons = [
        ['bold', 'B', 'bold', 'Bold'], ['italic', 'I', 'italic', 'Italic'], ['underline', 'U', 'underline', 'Underline'],
        ['page', '#', 'pageNumberDocument', 'Page number'], ['settings', '\u2699', 'headerFooterSettings', 'Header and footer settings'],
        ['close', '\u00d7', 'close', 'Close']
      ];
      for (const [action, text, key, fallback] of buttons) {
        const b = doc.createElement('button');
        b.type = 'button';
        b.setAttribute('data-inline-hf', action);
        b.textContent = text;
        b.title = tr(key, fallback);
        b.setAttribute('aria-label', b.title);
        bar.appendChild(b);
      }
      return bar;
    }

    function storeInline() {
      if (!inline) return;
      const section = sectionById(inline.sectionId);
      const owner = linkedSectionPart(section, inline.kind);
      const spec = d.normalizeHeaderFooterSpec(owner[inline.kind]);
      const html = sanitizedHtml(inline.editor.innerHTML.replace(/\u200b/g, ''));
      if (spec[inline.variant] !== html) {
        spec[inline.variant] = html;
        owner[inline.kind] = d.normalizeHeaderFooterSpec(spec);
        inline.changed = inline.changed || html !== inline.initial;
        syncLegacy();
        if (typeof d.markDirty === 'function') d.markDirty(true);
      }
    }

    function beginInlineHeaderFooter(kind, pageArg) {
      if (kind !== 'header' && kind !== 'footer') return false;
      if (protectedDoc()) { toast('documentProtected', 'The document is protected.'); return false; }
      finishInlineHeaderFooter();
      if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
      const page = pageArg || (typeof d.currentPage === 'function' ? d.currentPage() : null) || pages()[0];
      if (!page) return false;
      const editor = page.querySelector('.page-' + kind);
      if (!editor) return false;
      const section = sectionForPage(page);
      const owner = linkedSectionPart(section, kind);
      const spec = d.normalizeHeaderFooterSpec(owner[kind]);
      const first = page.querySelector('.page-' + kind).getAttribute('data-hf-first') === '1';
      const even = page.querySelector('.page-' + kind).getAttribute('data-hf-even') === '1';
      const variant = first ? 'firstHtml' : (even ? 'evenHtml' : 'html');
      const toolbar = inlineToolbar(kind);
      hfShown.delete(editor);
      page.appendChild(toolbar);
      editor.setAttribute('contenteditable', 'true');
      editor.classList.add('inline-hf-editing');
      editor.setAttribute('role', 'textbox');
      editor.setAttribute('aria-label', kind === 'header' ? tr('header', 'Header') : tr('footer', 'Footer'));
      if (!editor.querySelector(HF_BLOCKS)) {
        const block = doc.createElement('div');
        while (editor.firstChild) block.appendChild(editor.firstChild);
        if (!block.firstChild) block.appendChild(doc.createElement('br'));
        editor.appendChild(block);
      }
      inline = { editor, toolbar, page, sectionId: owner.id, kind, variant, initial: spec[variant] || '', changed: false };
      inline.onInput = () => storeInline();
      inline.onKey = (e) => {
        if (e.key === 'Escape') { e.preventDefault(); finishInlineHeaderFooter({ focusBody: true }); return; }
        if ((e.ctrlKey || e.metaKey) && String(e.key).toLowerCase() === 'a') {
          e.preventDefault();
          e.stopPropagation();
          const r = doc.createRange();
          r.selectNodeContents(editor);
          doc.getSelection().removeAllRanges();
          doc.getSelection().addRange(r);
        }
      };
      editor.addEventListener('input', inline.onInput);
      editor.addEventListener('keydown', inline.onKey);
      editor.focus({ preventScroll: true });
      placeCaretAtEnd(editor);
      return true;
    }

    function finishInlineHeaderFooter(options) {
      if (!inline) return false;
      const current = inline;
      storeInline();
      inline = null;
      current.toolbar.remove();
      current.editor.removeEventListener('input', current.onInput);
      current.editor.removeEventListener('keydown', current.onKey);
      current.editor.classList.remove('inline-hf-editing');
      current.editor.removeAttribute('contenteditable');
      current.editor.removeAttribute('role');
      current.editor.removeAttribute('aria-label');
      refreshPageDecorations();
      if (current.changed && typeof d.commitModelChange === 'function') d.commitModelChange(tr('historyHeaderFooterChanged', 'Header and footer changed'));
      if (options && options.focusBody) {
        const content = current.page.querySelector('.page-content');
        if (content) { content.focus({ preventScroll: true }); if (typeof d.restoreSelection === 'function') d.restoreSelection(); }
      }
      return true;
    }

    function insertNodeAtInlineCaret(node) {
      if (!inline) return false;
      const sel = doc.getSelection();
      let range = sel && sel.rangeCount ? sel.getRangeAt(0) : null;
      if (!range || !inline.editor.contains(range.commonAncestorContainer)) {
        range = doc.createRange();
        const last = inline.editor.lastElementChild || inline.editor;
        range.selectNodeContents(last);
        range.collapse(false);
      }
      range.deleteContents();
      range.insertNode(node);
      const after = doc.createRange();
      after.setStartAfter(node);
      after.collapse(true);
      sel.removeAllRanges();
      sel.addRange(after);
      storeInline();
      return true;
    }

    function makeDocumentField(field) {
      const span = doc.createElement('span');
      span.className = 'doc-field';
      span.setAttribute('data-field', String(field));
      span.setAttribute('contenteditable', 'false');
      return span;
    }

    function applyHeaderFooterTextCommand(command) {
      if (!inline || protectedDoc()) return false;
      const tag = { bold: 'strong', italic: 'em', underline: 'u' }[command];
      if (!tag) return false;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !inline.editor.contains(sel.getRangeAt(0).commonAncestorContainer)) return false;
      const range = sel.getRangeAt(0);
      const start = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
      const wrap = start.closest(tag);
      if (wrap && inline.editor.contains(wrap)) {
        while (wrap.firstChild) wrap.parentNode.insertBefore(wrap.firstChild, wrap);
        wrap.remove();
      } else {
        const el = doc.createElement(tag);
        if (range.collapsed) el.textContent = '\u200b'; else el.appendChild(range.extractContents());
        range.insertNode(el);
        const r = doc.createRange();
        if (range.collapsed) { r.setStart(el.firstChild, 1); r.collapse(true); } else r.selectNodeContents(el);
        sel.removeAllRanges();
        sel.addRange(r);
      }
      storeInline();
      return true;
    }

    function inlineAction(action) {
      if (!inline) return;
      if (action === 'close') { finishInlineHeaderFooter({ focusBody: true }); return; }
      if (action === 'page') { insertNodeAtInlineCaret(makeDocumentField('page')); refreshInlineFields(); return; }
      if (action === 'settings') { const { page, kind } = inline; finishInlineHeaderFooter(); openHeaderFooterDialog(kind, page); return; }
      applyHeaderFooterTextCommand(action);
    }

    function refreshInlineFields() {
      if (!inline) return;
      const page = inline.page;
      const ctx = { pageFormatted: page.getAttribute('data-display-page-number') || '1', pages: pages().length, title: documentTitle() };
      if (typeof d.renderFieldsIn === 'function') d.renderFieldsIn(inline.editor, ctx);
    }

    function onPointerDown(e) {
      if (!inline) return;
      const t = e.target;
      if (inline.editor.contains(t) || inline.toolbar.contains(t)) return;
      if (t.closest && t.closest('.ribbon-tab,[data-panel="home"],#insertFieldButton,#insertFieldMenu,.talvo-ui-popover,select,.font-size-menu')) return;
      finishInlineHeaderFooter();
    }

    function onDoubleClick(e) {
      const t = e.target;
      if (!t || !t.closest) return;
      if (t.closest('a,button,input,.doc-footnote,.page-footnotes,[data-doc-object-id]')) return;
      const page = t.closest('.doc-page');
      if (!page || !stack.contains(page) || (t !== page && !t.matches('.page-number-field'))) return;
      const kind = zoneKind(page, e);
      if (!kind) return;
      e.preventDefault();
      beginInlineHeaderFooter(kind, page);
    }

    // ---- header and footer dialog ----

    const EDITOR_IDS = {
      header: { html: 'headerHtmlEditor', firstHtml: 'headerFirstHtmlEditor', evenHtml: 'headerEvenHtmlEditor' },
      footer: { html: 'footerHtmlEditor', firstHtml: 'footerFirstHtmlEditor', evenHtml: 'footerEvenHtmlEditor' }
    };

    function setHeaderFooterEditorHtml(el, html) {
      if (!el) return;
      el.replaceChildren(safeFragment(html));
      const loose = [];
      for (const n of Array.from(el.childNodes)) {
        if (n.nodeType === 1 && n.matches(HF_BLOCKS + ',table')) { if (loose.length) wrapLoose(el, loose.splice(0)); }
        else loose.push(n);
      }
      if (loose.length) wrapLoose(el, loose);
      if (!el.firstChild) { const div = doc.createElement('div'); div.appendChild(doc.createElement('br')); el.appendChild(div); }
    }
    function wrapLoose(el, nodes) {
      const div = doc.createElement('div');
      nodes[0].parentNode.insertBefore(div, nodes[0]);
      for (const n of nodes) div.appendChild(n);
    }
    function editorHtml(el) {
      if (!el) return '';
      const html = sanitizedHtml(el.innerHTML.replace(/\u200b/g, ''));
      return /^(<div><br><\/div>)?$/.test(html) ? '' : html;
    }

    function syncHeaderFooterVariantControls() {
      const first = !!($('differentFirstPage') && $('differentFirstPage').checked);
      const even = !!($('differentOddEvenPages') && $('differentOddEvenPages').checked);
      const isFirstSection = sectionIndex(dialogSectionNow()) <= 0;
      for (const kind of ['header', 'footer']) {
        const link = $(kind + 'LinkPrevious');
        if (link) link.disabled = isFirstSection;
        const linked = !!(link && link.checked && !isFirstSection);
        for (const [variant, id] of Object.entries(EDITOR_IDS[kind])) {
          const el = $(id);
          if (!el) continue;
          el.setAttribute('contenteditable', linked ? 'false' : 'true');
          const dim = (variant === 'firstHtml' && !first) || (variant === 'evenHtml' && !even);
          el.closest('.hf-editor-row') && el.closest('.hf-editor-row').classList.toggle('dimmed', dim);
        }
      }
      const pn = !!($('pageNumberEnabled') && $('pageNumberEnabled').checked);
      for (const id of ['pageNumberShowFirst', 'pageNumberPosition', 'pageNumberFormat']) if ($(id)) $(id).disabled = !pn;
      const preview = $('headerFooterPreviewNumber');
      if (preview && typeof d.formatPageNumber === 'function') preview.textContent = d.formatPageNumber(1, ($('pageNumberFormat') || {}).value || 'decimal');
    }

    function openHeaderFooterDialog(mode, page) {
      if (protectedDoc()) { toast('documentProtected', 'The document is protected.'); return false; }
      finishInlineHeaderFooter();
      dialogMode = ['header', 'footer', 'pageNumber'].includes(mode) ? mode : 'header';
      const dialogSection = page ? sectionForPage(page) : d.activeSection();
      if (!dialogSection) return false;
      dialogSectionId = dialogSection.id;
      const list = sections();
      const isFirst = sectionIndex(dialogSection) <= 0;
      for (const kind of ['header', 'footer']) {
        const own = d.normalizeHeaderFooterSpec(dialogSection[kind]);
        const source = d.normalizeHeaderFooterSpec(linkedSectionPart(dialogSection, kind)[kind]);
        for (const [variant, id] of Object.entries(EDITOR_IDS[kind])) setHeaderFooterEditorHtml($(id), source[variant]);
        const link = $(kind + 'LinkPrevious');
        if (link) link.checked = !isFirst && own.linkToPrevious;
      }
      const spec = d.normalizeHeaderFooterSpec(dialogSection[dialogMode === 'footer' ? 'footer' : 'header']);
      if ($('differentFirstPage')) $('differentFirstPage').checked = spec.differentFirstPage;
      if ($('differentOddEvenPages')) $('differentOddEvenPages').checked = spec.differentOddEven;
      const pn = d.normalizePageNumberSpec(dialogSection.pageNumber);
      if ($('pageNumberEnabled')) $('pageNumberEnabled').checked = pn.enabled;
      if ($('pageNumberShowFirst')) $('pageNumberShowFirst').checked = pn.showOnFirstPage !== false;
      setValue('pageNumberPosition', pn.position);
      setValue('pageNumberFormat', pn.format);
      syncHeaderFooterVariantControls();
      show('headerFooterDialog');
      activeEditor = $(EDITOR_IDS[dialogMode === 'footer' ? 'footer' : 'header'].html);
      return true;
    }
    // The caret goes back where it was in the page, so the keys the student presses next reach the text
    // rather than the hidden dialog's boxes.
    function returnCaretToPage() {
      if (typeof d.restoreSelection !== 'function' || !d.restoreSelection()) return;
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const content = el && el.closest ? el.closest('.page-content') : null;
      if (!content || !stack.contains(content)) return;
      content.focus({ preventScroll: true });
      d.restoreSelection();
    }
    function closeHeaderFooterDialog() {
      const open = dialogSectionId !== null;
      hide('headerFooterDialog');
      dialogSectionId = null;
      activeEditor = null;
      if (open) returnCaretToPage();
    }

    function applyHeaderFooter() {
      const section = dialogSectionNow();
      if (!section) return false;
      const list = sections();
      const isFirst = sectionIndex(section) <= 0;
      const first = !!($('differentFirstPage') && $('differentFirstPage').checked);
      const even = !!($('differentOddEvenPages') && $('differentOddEvenPages').checked);
      for (const kind of ['header', 'footer']) {
        const link = !isFirst && !!($(kind + 'LinkPrevious') && $(kind + 'LinkPrevious').checked);
        const old = d.normalizeHeaderFooterSpec(section[kind]);
        const next = link ? Object.assign({}, old, { linkToPrevious: true }) : {
          html: editorHtml($(EDITOR_IDS[kind].html)), firstHtml: editorHtml($(EDITOR_IDS[kind].firstHtml)), evenHtml: editorHtml($(EDITOR_IDS[kind].evenHtml)),
          differentFirstPage: first, differentOddEven: even, linkToPrevious: false
        };
        if (link) { next.differentFirstPage = first; next.differentOddEven = even; }
        section[kind] = d.normalizeHeaderFooterSpec(next);
      }
      const pn = d.normalizePageNumberSpec(section.pageNumber);
      pn.enabled = !!($('pageNumberEnabled') && $('pageNumberEnabled').checked);
      pn.position = ($('pageNumberPosition') || {}).value || 'bottom-center';
      pn.format = ($('pageNumberFormat') || {}).value || 'decimal';
      pn.showOnFirstPage = !!($('pageNumberShowFirst') && $('pageNumberShowFirst').checked);
      section.pageNumber = d.normalizePageNumberSpec(pn);
      syncLegacy();
      closeHeaderFooterDialog();
      refreshPageDecorations();
      if (typeof d.commitModelChange === 'function') d.commitModelChange(tr('historyHeaderFooterChanged', 'Header and footer changed'));
      return true;
    }

    function headerFooterSelectionRange() {
      const sel = doc.getSelection();
      if (!activeEditor || !sel || !sel.rangeCount) return null;
      const r = sel.getRangeAt(0);
      return activeEditor.contains(r.commonAncestorContainer) ? r : null;
    }
    function formatHeaderFooterSelection(command) {
      const range = headerFooterSelectionRange();
      if (!range) return false;
      const tag = { bold: 'strong', italic: 'em', underline: 'u' }[command];
      if (!tag) return false;
      const start = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
      const wrap = start.closest(tag);
      if (wrap && activeEditor.contains(wrap)) {
        while (wrap.firstChild) wrap.parentNode.insertBefore(wrap.firstChild, wrap);
        wrap.remove();
        return true;
      }
      const el = doc.createElement(tag);
      if (range.collapsed) el.textContent = '\u200b'; else el.appendChild(range.extractContents());
      range.insertNode(el);
      const r = doc.createRange();
      r.selectNodeContents(el);
      if (range.collapsed) r.collapse(false);
      doc.getSelection().removeAllRanges();
      doc.getSelection().addRange(r);
      return true;
    }
    function alignHeaderFooterEditor(value) {
      const range = headerFooterSelectionRange();
      if (!range) return false;
      const blocks = Array.from(activeEditor.querySelectorAll('div,p')).filter((b) => range.intersectsNode(b));
      for (const b of blocks) b.style.setProperty('text-align', value);
      return blocks.length > 0;
    }
    function insertHeaderFooterField(field) {
      if (inline) { const ok = insertNodeAtInlineCaret(makeDocumentField(field)); refreshInlineFields(); return ok; }
      const range = headerFooterSelectionRange();
      if (!range) return false;
      const node = makeDocumentField(field);
      if (typeof d.labelField === 'function') d.labelField(node);
      node.textContent = field === 'page' ? '#' : (node.getAttribute('data-field-label') || field);
      range.deleteContents();
      range.insertNode(node);
      return true;
    }

    // The dialog's image button: a picture from the host's media picker goes in at the remembered
    // selection of the focused editor (else at the end of the one the dialog opened on). Only an image
    // data URL that the header sanitiser keeps is taken.
    async function insertHeaderFooterImage() {
      const editor = activeEditor;
      if (!editor || typeof d.openMedia !== 'function') return false;
      const keep = headerFooterSelectionRange();
      const saved = keep ? keep.cloneRange() : null;
      let pick;
      try { pick = await d.openMedia('image'); } catch (err) { toast('imageInsertUnavailable', 'Could not insert image.'); return false; }
      if (!pick || pick.canceled) return false;
      const src = String(pick.dataUrl || pick.url || pick.path || '');
      const img = doc.createElement('img');
      img.className = HF_IMAGE_CLASS;
      img.setAttribute('alt', '');
      img.setAttribute('src', src);
      const holder = doc.createElement('div');
      holder.appendChild(img);
      if (!/^data:image\//i.test(src) || !sanitizedHtml(holder.innerHTML).includes('<img')) { toast('imageInsertUnavailable', 'Could not insert image.'); return false; }
      if (!editor.isConnected || !$('headerFooterDialog') || $('headerFooterDialog').classList.contains('hidden')) return false;
      let range = saved && editor.contains(saved.commonAncestorContainer) ? saved : null;
      if (!range) {
        range = doc.createRange();
        range.selectNodeContents(editor.lastElementChild || editor);
        range.collapse(false);
      }
      range.deleteContents();
      range.insertNode(img);
      const after = doc.createRange();
      after.setStartAfter(img);
      after.collapse(true);
      const sel = doc.getSelection();
      if (sel) { sel.removeAllRanges(); sel.addRange(after); }
      activeEditor = editor;
      return true;
    }

    function bindHeaderFooterUi() {
      doc.addEventListener('pointerdown', onPointerDown, true);
      stack.addEventListener('dblclick', onDoubleClick);
      const remember = (e) => { const ed = e.target.closest && e.target.closest('.hf-editor'); if (ed) activeEditor = ed; };
      for (const ev of ['focusin', 'keyup', 'pointerup']) { const dlg = $('headerFooterDialog'); if (dlg) dlg.addEventListener(ev, remember); }
      // Pressing a toolbar button keeps the caret in the editor it acts on.
      const bar = doc.querySelector('#headerFooterDialog [data-hf-toolbar]');
      if (bar) bar.addEventListener('mousedown', (e) => { if (e.button === 0 && e.target.closest('button')) e.preventDefault(); });
    }
    function syncRestartField() {
      const restart = $('sectionRestartNumbering');
      if (restart && $('sectionPageNumberStart')) $('sectionPageNumberStart').disabled = !restart.checked;
    }
    function headerFooterButton(el) {
      if (el.hasAttribute('data-hf-format')) return formatHeaderFooterSelection(el.getAttribute('data-hf-format'));
      if (el.hasAttribute('data-hf-align')) return alignHeaderFooterEditor(el.getAttribute('data-hf-align'));
      if (el.hasAttribute('data-hf-field')) return insertHeaderFooterField(el.getAttribute('data-hf-field'));
      if (el.getAttribute('data-hf-insert') === 'image') return insertHeaderFooterImage();
      return false;
    }

    return Object.freeze({
      linkedSectionPart, headerFooterVariantHtml, applySectionVarsToPage, applyPageVars, refreshPageDecorations, withStylePass, pageDecorationSteps,
      decoratePendingPage, decoratePendingPages,
      insertSectionBreak, applyColumnsToSelection, insertDocumentField, setPageColor, setPageSize, toggleOrientation, toggleHyphenation, openMarginsDialog, closeMarginsDialog, applyMargins,
      openSectionProperties, closeSectionProperties, applySectionProperties, openPageBordersDialog, applyPageBordersDialog,
      closePageBordersDialog: () => { hide('pageBordersDialog'); bordersSectionId = null; },
      beginInlineHeaderFooter, finishInlineHeaderFooter, applyHeaderFooterTextCommand, inlineEditing: () => !!inline,
      setHeaderFooterEditorHtml, syncHeaderFooterVariantControls, openHeaderFooterDialog, closeHeaderFooterDialog, applyHeaderFooter,
      headerFooterSelectionRange, formatHeaderFooterSelection, alignHeaderFooterEditor, makeDocumentField, insertHeaderFooterField, insertHeaderFooterImage,
      bindHeaderFooterUi, inlineAction, headerFooterButton, syncCustomRow, syncRestartField, getActiveHeaderFooterEditor: () => (inline ? inline.editor : activeEditor), syncPageSetupControls,
      sectionLabel, sanitizedHtml
    });
  }

  root.TalvoDocumentSectionController = Object.freeze({
    VERSION,
    PAGE_SIZE_CHOICES: Object.freeze(PAGE_SIZE_CHOICES.slice()),
    createSectionController,
    pageBorderVisible,
    pageBorderSideCss,
    pageBorderCss,
    pageBorderInsetsMm,
    effectiveMargins
  });
})(typeof window !== 'undefined' ? window : globalThis);
