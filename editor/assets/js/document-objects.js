// TalvoDocumentObjects: the layout model of the objects in the body (pictures, shapes, charts,
// connectors, formulas): their identity, anchor, wrap and position attributes, how those become CSS
// and structure on the live page, and the editor's picture commands (insert, select, wrap, anchor).
// Attributes are the only state; nothing here removes text, and a broken attribute reads as its default.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjects: missing dependencies';
  const MM_TO_PX = 96 / 25.4;

  const ANCHORS = Object.freeze(new Set(['character', 'paragraph', 'page']));
  const WRAP_MODES = Object.freeze(new Set(['inline', 'left', 'right', 'tight-left', 'tight-right', 'through-left', 'through-right', 'top-bottom', 'behind', 'front']));
  const SIDE_MODES = Object.freeze(new Set(['left', 'right', 'tight-left', 'tight-right', 'through-left', 'through-right']));
  const NO_DISPLACE = Object.freeze(new Set(['front', 'behind', 'inline']));
  const ID_PREFIXES = Object.freeze(['image', 'shape', 'textbox', 'connector', 'chart', 'formula', 'table', 'toc', 'object', 'group']);
  const TEXT_BLOCKS = 'p,h1,h2,h3,h4,h5,h6,blockquote,li';
  const FLOATING = 'img,.doc-shape,.doc-chart,.doc-connector';
  const OBJECT_SELECTOR = 'img,.doc-shape,.doc-chart,.doc-connector,.doc-formula,[data-doc-object-id]';
  const FLOW_HOSTS = '.page-content,.doc-section-flow-column,.doc-unequal-flow-column';
  const Z_BEHIND = -1;
  const Z_FRONT_MIN = 20;
  const Z_DEFAULT = 2;
  const MOVE_EPSILON_MM = 0.05;
  const RECONCILE_PASSES = 3;
  const IMAGE_BORDER_DEFAULT = '#cfd8d3';
  const IMAGE_BORDER_MAX_PX = 12;
  const MIN_BODY_MM = 20;
  const MIN_IMAGE_MM = 5;
  const UNKNOWN_IMAGE_WIDTH_MM = 80;
  const IMAGE_LOAD_TIMEOUT_MS = 10000;
  // The largest project the host saves (the whole package). A picture is stored in the document as a
  // Base64 data URL, a third larger than its file, so its URL's length is what it adds.
  const PROJECT_SAVE_LIMIT_BYTES = 64 * 1024 * 1024;
  const PICTURE_TOO_LARGE = 'This picture would make the project larger than 64 MB, the most it can be saved at. It was not inserted.';
  // (bytes the project holds now, bytes the picture adds, bytes it replaces) -> true when saving would fail.
  function exceedsSaveLimit(projectBytes, addedBytes, replacedBytes) {
    const after = (Number(projectBytes) || 0) + (Number(addedBytes) || 0) - (Number(replacedBytes) || 0);
    return after > PROJECT_SAVE_LIMIT_BYTES;
  }

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const r2 = (v) => Math.round(v * 100) / 100 + 0;
  const isEl = (n) => !!n && n.nodeType === 1;

  // ---- vocabulary (pure) ----

  function normalizeAnchor(value) { return ANCHORS.has(value) ? value : 'paragraph'; }
  function normalizeWrap(value) { return WRAP_MODES.has(value) ? value : 'inline'; }
  function position(dataset) {
    const d = dataset || {};
    return { x: num(d.positionXMm, 0), y: num(d.positionYMm, 0) };
  }
  function rotation(dataset) { return num(dataset && dataset.rotation, 0); }
  function aspectLocked(dataset, kind) {
    const d = dataset || {};
    const raw = d.lockAspect !== undefined ? d.lockAspect : d.aspectLock;
    if (raw === '0') return false;
    if (raw === '1') return true;
    return kind === 'image';
  }
  function zIndex(dataset, wrap) {
    const z = num(dataset && dataset.objectZ, NaN);
    if (Number.isFinite(z)) return z;
    return wrap === 'behind' ? 0 : wrap === 'front' ? Z_FRONT_MIN : Z_DEFAULT;
  }
  function normalizeDataset(dataset, kind) {
    const d = dataset || {};
    const anchor = normalizeAnchor(d.anchor);
    const wrap = anchor === 'character' ? 'inline' : normalizeWrap(d.wrap);
    return { anchor, wrap, position: position(d), rotation: rotation(d), aspectLocked: aspectLocked(d, kind), zIndex: zIndex(d, wrap) };
  }
  function clampPosition(pos, size, bounds) {
    const maxX = Math.max(0, num(bounds && bounds.width, 0) - num(size && size.width, 0));
    const maxY = Math.max(0, num(bounds && bounds.height, 0) - num(size && size.height, 0));
    return { x: clamp(num(pos && pos.x, 0), 0, maxX), y: clamp(num(pos && pos.y, 0), 0, maxY) };
  }
  function groupBounds(rects) {
    const list = Array.from(rects || []).filter((r) => r && [r.left, r.top, r.width, r.height].every((v) => Number.isFinite(Number(v))));
    if (!list.length) return null;
    const left = Math.min(...list.map((r) => Number(r.left)));
    const top = Math.min(...list.map((r) => Number(r.top)));
    const right = Math.max(...list.map((r) => Number(r.left) + Number(r.width)));
    const bottom = Math.max(...list.map((r) => Number(r.top) + Number(r.height)));
    return { left, top, right, bottom, width: right - left, height: bottom - top, cx: (left + right) / 2, cy: (top + bottom) / 2 };
  }
  function renderZ(spec) {
    if (spec.wrap === 'behind') return Z_BEHIND;
    if (spec.wrap === 'front') return Math.max(Z_FRONT_MIN, spec.zIndex);
    return spec.zIndex;
  }

  function objectKind(el) {
    if (!isEl(el)) return '';
    if (el.classList.contains('table-of-contents')) return 'toc';
    if (el.tagName === 'TABLE') return 'table';
    if (el.tagName === 'IMG') return 'image';
    if (el.classList.contains('doc-shape')) return 'shape';
    if (el.classList.contains('doc-formula')) return 'formula';
    if (el.classList.contains('doc-chart')) return 'chart';
    if (el.classList.contains('doc-connector')) return 'connector';
    if (el.hasAttribute('data-doc-object-id')) return 'object';
    return '';
  }

  // The inserted picture's size: the natural size, shrunk to the section's text area.
  function fittedImageSizeMm(size, section) {
    const page = (section && section.page) || section || {};
    const margins = page.margins || {};
    const w = num(page.widthMm, 210); const h = num(page.heightMm, 297);
    const bodyW = Math.max(MIN_BODY_MM, w - num(margins.left, 25) - num(margins.right, 25));
    const bodyH = Math.max(MIN_BODY_MM, h - num(margins.top, 25) - num(margins.bottom, 25));
    const nw = num(size && size.width, 0) / MM_TO_PX;
    const nh = num(size && size.height, 0) / MM_TO_PX;
    if (!(nw > 0 && nh > 0)) return { width: Math.min(UNKNOWN_IMAGE_WIDTH_MM, bodyW), height: null };
    const scale = Math.min(1, bodyW / nw, bodyH / nh);
    return { width: Math.max(MIN_IMAGE_MM, nw * scale), height: Math.max(MIN_IMAGE_MM, nh * scale) };
  }

  // ---- layout on the live page ----

  function createObjectLayout(deps) {
    const d = deps || {};
    if (!d.document || !d.stack || typeof d.newId !== 'function') throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    const dtp = d.dtp || win.TalvoDocumentDtpCore;
    const xf = d.transform || win.TalvoDocumentObjectTransform;
    if (!dtp || !xf) throw new Error(MISSING);
    const ensureBlockId = typeof d.ensureBlockId === 'function' ? d.ensureBlockId : () => '';

    function newObjectId(prefix) { return d.newId(prefix || 'object'); }
    function ensureDocObjectIdentity(el) {
      const have = el.getAttribute('data-doc-object-id');
      if (have) return have;
      const id = newObjectId(objectKind(el) || 'object');
      el.setAttribute('data-doc-object-id', id);
      return id;
    }
    const contentOf = (el) => (isEl(el) ? el.closest('.page-content') : null);
    const pageOf = (el) => (isEl(el) ? el.closest('.doc-page') : null);
    // Rectangles inside the page stack are drawn scaled: the first page's drawn scale (the slicing
    // kernel's measure) turns them into page px.
    const drawnScale = d.drawnScale || (win.TalvoDtpTextFlow && win.TalvoDtpTextFlow.drawnScale) || (() => 1);
    const rectZoom = () => drawnScale(d.stack.querySelector('.doc-page'));
    const toMm = (px) => px / rectZoom() / MM_TO_PX;

    function elementMm(el, axis) {
      const v = el.style[axis];
      if (/mm$/.test(v)) return num(parseFloat(v), 0);
      if (/px$/.test(v)) return num(parseFloat(v), 0) / MM_TO_PX;
      const r = el.getBoundingClientRect();
      return toMm(axis === 'width' ? r.width : r.height);
    }

    function frameFor(el) {
      const content = contentOf(el);
      const page = pageOf(el);
      if (!content || !page) return { pageWidthMm: 210, pageHeightMm: 297, contentLeftMm: 0, contentTopMm: 0, widthMm: elementMm(el, 'width'), heightMm: elementMm(el, 'height') };
      const pr = page.getBoundingClientRect();
      const cr = content.getBoundingClientRect();
      return {
        pageWidthMm: pr.width ? toMm(pr.width) : 210, pageHeightMm: pr.height ? toMm(pr.height) : 297,
        contentLeftMm: toMm(cr.left - pr.left), contentTopMm: toMm(cr.top - pr.top),
        widthMm: elementMm(el, 'width'), heightMm: elementMm(el, 'height')
      };
    }

    // The top-level block of a flow host that holds the element (null when it is top level itself).
    function hostBlockOf(el) {
      let n = el;
      while (n.parentElement && !n.parentElement.matches(FLOW_HOSTS)) n = n.parentElement;
      return n !== el && n.parentElement ? n : null;
    }

    function liftParagraphFloatingObject(el) {
      const block = hostBlockOf(el);
      if (!block) return false;
      if (!el.getAttribute('data-anchor-block-id')) el.setAttribute('data-anchor-block-id', ensureBlockId(block) || block.getAttribute('data-doc-block-id') || '');
      block.parentElement.insertBefore(el, block);
      if (!el.getAttribute('data-doc-block-id')) ensureBlockId(el);
      return true;
    }

    const CLEARED = ['float', 'clear', 'position', 'left', 'top', 'z-index', 'display', 'margin', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left', 'shape-outside', '-webkit-shape-outside', 'shape-margin', 'vertical-align'];

    function applyObjectLayout(el) {
      if (!isEl(el)) return;
      const kind = objectKind(el);
      const spec = normalizeDataset(el.dataset, kind);
      const wrap = dtp.normalizeWrapMode(spec.wrap);
      const z = renderZ({ wrap, zIndex: spec.zIndex });
      el.setAttribute('data-anchor', spec.anchor);
      el.setAttribute('data-wrap', wrap);
      for (const a of ANCHORS) el.classList.toggle('doc-anchor-' + a, a === spec.anchor);
      el.classList.toggle('doc-wrap-behind', wrap === 'behind');
      el.classList.toggle('doc-wrap-front', wrap === 'front');
      const st = el.style;
      for (const p of CLEARED) st.removeProperty(p);
      if (spec.anchor === 'character') {
        st.setProperty('display', 'inline-block');
        st.setProperty('vertical-align', 'middle');
        st.setProperty('margin', kind === 'chart' ? '2mm' : '1mm');
        return;
      }
      if (spec.anchor === 'page') {
        const p = xf.pageRelativeCssPosition(el, spec.position, frameFor(el));
        st.setProperty('position', 'absolute');
        st.setProperty('left', r2(p.x) + 'mm');
        st.setProperty('top', r2(p.y) + 'mm');
        st.setProperty('display', 'inline-block');
        st.setProperty('margin', '0');
        st.setProperty('z-index', String(z));
        return;
      }
      if (SIDE_MODES.has(wrap) || wrap === 'top-bottom') liftParagraphFloatingObject(el);
      dtp.applyParagraphWrap(el, wrap, spec.position);
      if (wrap === 'inline' || wrap === 'behind' || wrap === 'front') {
        const { x, y } = spec.position;
        if (x || y || wrap !== 'inline') {
          st.setProperty('position', 'relative');
          if (x) st.setProperty('left', r2(x) + 'mm');
          if (y) st.setProperty('top', r2(y) + 'mm');
        }
      }
      if (!st.position || st.position === 'static') st.setProperty('position', 'relative');
      st.setProperty('z-index', String(z));
    }

    function applyObjectTransform(el) { xf.applyObjectTransform(el); }

    function setPosition(el, x, y) {
      el.setAttribute('data-position-x-mm', String(r1(x)));
      el.setAttribute('data-position-y-mm', String(r1(y)));
    }

    function reattachInlineObject(el) {
      const content = contentOf(el);
      if (!content || el.parentElement !== content) return;
      const id = el.getAttribute('data-anchor-block-id');
      let host = null;
      if (id) host = Array.from(content.querySelectorAll('[data-doc-block-id]')).find((b) => b.getAttribute('data-doc-block-id') === id && b !== el) || null;
      if (host && !host.matches(TEXT_BLOCKS)) host = null;
      if (!host && el.nextElementSibling && el.nextElementSibling.matches(TEXT_BLOCKS)) host = el.nextElementSibling;
      if (!host) {
        host = doc.createElement('p');
        host.appendChild(doc.createElement('br'));
        el.after(host);
        ensureBlockId(host);
      }
      host.insertBefore(el, host.firstChild);
      el.removeAttribute('data-doc-block-id');
    }

    function setObjectAnchor(el, anchor) {
      const a = normalizeAnchor(anchor);
      const content = contentOf(el);
      const block = hostBlockOf(el);
      if (block && !el.getAttribute('data-anchor-block-id')) el.setAttribute('data-anchor-block-id', ensureBlockId(block) || '');
      const was = el.getAttribute('data-anchor');
      if (a === 'page') {
        if (was !== 'page' && content) {
          const r = el.getBoundingClientRect();
          const c = content.getBoundingClientRect();
          const stored = xf.storedObjectPositionFromCss(el, { x: toMm(r.left - c.left), y: toMm(r.top - c.top) }, frameFor(el));
          setPosition(el, stored.x, stored.y);
          const page = pageOf(el);
          const pages = Array.from(d.stack.querySelectorAll(':scope > .doc-page'));
          el.setAttribute('data-anchor-page-index', String(Math.max(0, pages.indexOf(page))));
          el.setAttribute('data-anchor-section-id', (page && page.getAttribute('data-section-id')) || (typeof d.activeSectionId === 'function' ? d.activeSectionId() || '' : ''));
        }
        el.setAttribute('data-anchor', 'page');
        if (content && el.parentElement !== content) content.appendChild(el);
      } else if (a === 'paragraph') {
        el.setAttribute('data-anchor', 'paragraph');
        if (!el.hasAttribute('data-position-x-mm')) el.setAttribute('data-position-x-mm', '0');
        if (!el.hasAttribute('data-position-y-mm')) el.setAttribute('data-position-y-mm', '0');
        liftParagraphFloatingObject(el);
      } else {
        el.setAttribute('data-anchor', 'character');
        setPosition(el, 0, 0);
        el.setAttribute('data-wrap', 'inline');
        reattachInlineObject(el);
      }
      applyObjectLayout(el);
    }

    function lastEligibleBlock(host, el) {
      const list = Array.from(host.children).filter((c) => c !== el && !c.hasAttribute('data-doc-generated') && c.getAttribute('data-anchor') !== 'page' && !(c.matches(FLOATING) && c.getAttribute('data-anchor') !== 'character'));
      return list[list.length - 1] || null;
    }

    function placeBefore(el, placement) {
      const target = placement.target;
      if (target) {
        el.setAttribute('data-anchor-block-id', ensureBlockId(target) || target.getAttribute('data-doc-block-id') || '');
        target.parentElement.insertBefore(el, target);
      } else {
        placement.host.appendChild(el);
      }
      if (!el.getAttribute('data-doc-block-id')) ensureBlockId(el);
    }

    function setObjectWrap(el, mode) {
      const m = normalizeWrap(mode);
      const anchor = normalizeAnchor(el.getAttribute('data-anchor'));
      if (m === 'inline') {
        el.setAttribute('data-wrap', 'inline');
        setObjectAnchor(el, 'character');
        return;
      }
      if (m === 'behind' || m === 'front') {
        el.setAttribute('data-wrap', m);
        setObjectAnchor(el, 'page');
        el.setAttribute('data-wrap', m);
        applyObjectLayout(el);
        return;
      }
      const content = contentOf(el);
      if (anchor === 'page' && content) {
        const r = el.getBoundingClientRect();
        // The page's exclusion floats were made for the object while it was page-anchored; left in
        // place they would push the new float below them and the jump below would be measured wrong.
        // The relayout that follows makes them again for the objects still anchored to the page.
        for (const proxy of content.querySelectorAll(':scope > [data-doc-generated="page-wrap-exclusion"]')) proxy.remove();
        const placement = dtp.wrapFlowPlacement(content, el, r.top + 1, r.left + r.width / 2);
        if (!placement.target) placement.target = null;
        const hostRect = placement.host.getBoundingClientRect();
        el.setAttribute('data-anchor', 'paragraph');
        el.setAttribute('data-wrap', m);
        const x = dtp.wrapPositionFromRect(el, m, r, hostRect, rectZoom());
        setPosition(el, x, 0);
        if (placement.target) placeBefore(el, placement);
        else {
          const last = lastEligibleBlock(placement.host, el);
          if (last) placeBefore(el, { host: placement.host, target: last.nextElementSibling && last.nextElementSibling !== el ? last.nextElementSibling : null });
          else placement.host.appendChild(el);
        }
        applyObjectLayout(el);
        const jump = toMm(r.top - el.getBoundingClientRect().top);
        setPosition(el, x, jump);
        applyObjectLayout(el);
        return;
      }
      if (anchor !== 'paragraph') el.setAttribute('data-anchor', 'paragraph');
      el.setAttribute('data-wrap', m);
      liftParagraphFloatingObject(el);
      applyObjectLayout(el);
    }

    function paragraphWrapMode(el) {
      if (!isEl(el) || normalizeAnchor(el.getAttribute('data-anchor')) !== 'paragraph') return '';
      const m = normalizeWrap(el.getAttribute('data-wrap'));
      return SIDE_MODES.has(m) || m === 'top-bottom' ? m : '';
    }

    function cropInsets(el) {
      const v = (n) => clamp(num(el.getAttribute('data-crop-' + n), 0), 0, 90) / 100;
      return { top: v('top'), right: v('right'), bottom: v('bottom'), left: v('left') };
    }

    function clampToPage(el) {
      const page = pageOf(el);
      if (!page) return false;
      const pr = page.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const c = cropInsets(el);
      const vis = { left: r.left + r.width * c.left, right: r.right - r.width * c.right, top: r.top + r.height * c.top, bottom: r.bottom - r.height * c.bottom };
      let dx = 0; let dy = 0;
      if (vis.left < pr.left) dx = pr.left - vis.left; else if (vis.right > pr.right) dx = pr.right - vis.right;
      if (vis.top < pr.top) dy = pr.top - vis.top; else if (vis.bottom > pr.bottom) dy = pr.bottom - vis.bottom;
      const mx = toMm(dx); const my = toMm(dy);
      if (Math.abs(mx) < MOVE_EPSILON_MM && Math.abs(my) < MOVE_EPSILON_MM) return false;
      const p = xf.objectPositionValues(el);
      // A right-side object's x grows to the left.
      const sx = dtp.wrapSide(el.getAttribute('data-wrap')) === 'right' ? -1 : 1;
      setPosition(el, p.x + sx * mx, p.y + my);
      applyObjectLayout(el);
      return true;
    }

    function reconcileParagraphWrapFlow(el, options) {
      const mode = paragraphWrapMode(el);
      const content = contentOf(el);
      if (!mode || !content) return false;
      let changed = false;
      if (options && options.autoSide && dtp.wrapSide(mode)) {
        const r = el.getBoundingClientRect();
        const c = content.getBoundingClientRect();
        const want = r.left + r.width / 2 > c.left + c.width / 2 ? 'right' : 'left';
        if (want !== dtp.wrapSide(mode)) {
          const next = dtp.mirroredMode(mode);
          el.setAttribute('data-wrap', next);
          setPosition(el, dtp.wrapPositionFromRect(el, next, r, c, rectZoom()), xf.objectPositionValues(el).y);
          applyObjectLayout(el);
          changed = true;
        }
      }
      for (let pass = 0; pass < RECONCILE_PASSES; pass += 1) {
        const r = el.getBoundingClientRect();
        const placement = dtp.wrapFlowPlacement(content, el, r.top + 1, r.left + r.width / 2);
        const t = placement.target;
        const inPlace = t ? el.nextElementSibling === t : el.parentElement === placement.host && !el.nextElementSibling;
        if (inPlace) {
          if (t) el.setAttribute('data-anchor-block-id', ensureBlockId(t) || t.getAttribute('data-doc-block-id') || '');
          break;
        }
        placeBefore(el, placement);
        changed = true;
        if (el.getAttribute('data-wrap') === 'top-bottom') {
          setPosition(el, xf.objectPositionValues(el).x, 0);
          applyObjectLayout(el);
          break;
        }
        applyObjectLayout(el);
        const jump = toMm(r.top - el.getBoundingClientRect().top);
        if (Math.abs(jump) > MOVE_EPSILON_MM) {
          const p = xf.objectPositionValues(el);
          setPosition(el, p.x, p.y + jump);
          applyObjectLayout(el);
        }
      }
      if (clampToPage(el)) changed = true;
      return changed;
    }

    function flowObjectNeedsFullRepagination(el) {
      if (!isEl(el) || !el.isConnected || !el.matches('img,.doc-shape,.doc-chart')) return false;
      const anchor = el.getAttribute('data-anchor') || 'paragraph';
      return anchor !== 'page' || !NO_DISPLACE.has(el.getAttribute('data-wrap'));
    }

    function applyImagePresentation(img) {
      const width = clamp(num(img.getAttribute('data-border-width'), 0), 0, IMAGE_BORDER_MAX_PX);
      const color = /^#[0-9a-fA-F]{6}$/.test(img.getAttribute('data-border-color') || '') ? img.getAttribute('data-border-color') : IMAGE_BORDER_DEFAULT;
      if (width > 0) img.style.setProperty('border', width + 'px solid ' + color); else img.style.removeProperty('border');
      const opacity = clamp(num(img.getAttribute('data-opacity'), 100), 0, 100);
      if (opacity < 100) img.style.setProperty('opacity', String(opacity / 100)); else img.style.removeProperty('opacity');
      for (const side of ['top', 'right', 'bottom', 'left']) {
        const v = clamp(num(img.getAttribute('data-crop-' + side), 0), 0, 90);
        if (v) img.style.setProperty('--doc-crop-' + side, v + '%'); else img.style.removeProperty('--doc-crop-' + side);
      }
      // The adjustments: plain CSS functions, and an SVG filter beside the pages for the advanced ones.
      const FX = window.TalvoDocumentImageEffects;
      if (FX) {
        const filter = FX.filterCss(img, img.getAttribute('data-doc-object-id'), img.ownerDocument);
        if (filter !== 'none') img.style.setProperty('filter', filter); else img.style.removeProperty('filter');
      }
    }

    function hasTransformAttrs(el) { return el.hasAttribute('data-rotation') || el.hasAttribute('data-flip-x') || el.hasAttribute('data-flip-y'); }

    // A stored page-anchored object is kept on its page: its visible box may not leave the page.
    function clampPagePosition(el) {
      if (el.getAttribute('data-anchor') !== 'page') return;
      const f = frameFor(el);
      const css = xf.pageRelativeCssPosition(el, null, f);
      const x = clamp(css.x, -f.contentLeftMm, Math.max(-f.contentLeftMm, f.pageWidthMm - f.contentLeftMm - f.widthMm));
      const y = clamp(css.y, -f.contentTopMm, Math.max(-f.contentTopMm, f.pageHeightMm - f.contentTopMm - f.heightMm));
      if (Math.abs(x - css.x) < MOVE_EPSILON_MM && Math.abs(y - css.y) < MOVE_EPSILON_MM) return;
      const stored = xf.storedObjectPositionFromCss(el, { x, y }, f);
      setPosition(el, stored.x, stored.y);
    }

    function normalizeDocumentObjects(rootEl) {
      const base = isEl(rootEl) ? rootEl : d.stack;
      const contents = base.matches && base.matches('.page-content') ? [base] : Array.from(base.querySelectorAll('.page-content'));
      const seen = new Set();
      const pages = d.stack.querySelectorAll(':scope > .doc-page').length;
      for (const content of contents) {
        for (const el of Array.from(content.querySelectorAll(OBJECT_SELECTOR))) {
          const kind = objectKind(el);
          if (!kind || kind === 'table' || kind === 'toc') continue;
          if (el.closest('[data-doc-generated]')) continue;
          let id = el.getAttribute('data-doc-object-id');
          if (!id || seen.has(id)) { el.removeAttribute('data-doc-object-id'); id = ensureDocObjectIdentity(el); }
          seen.add(id);
          if (el.hasAttribute('data-anchor-page-index')) {
            const idx = clamp(Math.round(num(el.getAttribute('data-anchor-page-index'), 0)), 0, Math.max(0, pages - 1));
            el.setAttribute('data-anchor-page-index', String(idx));
          }
          if (kind === 'image') {
            el.classList.add('doc-image');
            if (!el.hasAttribute('data-anchor')) el.setAttribute('data-anchor', el.parentElement && el.parentElement.closest('p,h1,h2,h3,h4,h5,h6,blockquote') && el.parentElement !== content ? 'character' : 'page');
            if (!el.hasAttribute('data-wrap')) el.setAttribute('data-wrap', el.getAttribute('data-anchor') === 'character' ? 'inline' : 'left');
            if (!el.hasAttribute('data-border-color')) el.setAttribute('data-border-color', IMAGE_BORDER_DEFAULT);
            if (!el.hasAttribute('data-border-width')) el.setAttribute('data-border-width', '0');
            if (!el.hasAttribute('data-opacity')) el.setAttribute('data-opacity', '100');
            applyImagePresentation(el);
          } else if (kind === 'shape') {
            if (!el.hasAttribute('data-wrap')) el.setAttribute('data-wrap', 'left');
            if (!el.hasAttribute('data-anchor')) el.setAttribute('data-anchor', 'page');
            if (typeof dtp.renderShapeElement === 'function') dtp.renderShapeElement(el);
            if (typeof d.afterShapeRender === 'function') d.afterShapeRender(el);
          } else if (kind === 'connector') {
            el.setAttribute('data-anchor', 'page');
            el.setAttribute('data-wrap', 'front');
          } else if (kind === 'chart') {
            if (!el.hasAttribute('data-anchor')) el.setAttribute('data-anchor', 'paragraph');
            if (!el.hasAttribute('data-wrap')) el.setAttribute('data-wrap', 'inline');
          } else {
            continue;
          }
          clampPagePosition(el);
          applyObjectLayout(el);
          if (kind === 'shape' || hasTransformAttrs(el)) applyObjectTransform(el);
        }
      }
      // Connectors are drawn again and joined to the objects they connect.
      if (typeof d.afterNormalize === 'function') d.afterNormalize(base);
    }

    return Object.freeze({
      newObjectId, objectKind, ensureDocObjectIdentity, elementMm, frameFor, applyObjectLayout, applyObjectTransform,
      liftParagraphFloatingObject, reattachInlineObject, setObjectAnchor, setObjectWrap, paragraphWrapMode,
      reconcileParagraphWrapFlow, flowObjectNeedsFullRepagination, normalizeDocumentObjects, applyImagePresentation,
      clampToPage
    });
  }

  // ---- the editor's picture commands: insert, select, wrap and anchor from the ribbon ----

  function createObjectController(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'layout', 'insertBlocksAtSelection', 'relayout', 'commit', 'openMedia', 'tr'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    const L = d.layout;
    // The selection: object ids in the order they were picked, and the primary one (the object
    // single-object commands act on). Elements are found again by id after every relayout.
    const FLOATING_KINDS = new Set(['image', 'shape', 'chart']);
    let ids = [];
    let primaryId = '';
    const listeners = new Set();
    const esc = (id) => (win.CSS && win.CSS.escape ? win.CSS.escape(id) : String(id).replace(/["\\]/g, '\\$&'));
    const byId = (id) => (id ? d.stack.querySelector('.page-content [data-doc-object-id="' + esc(id) + '"]') : null);

    function selectedObjects() {
      const out = [];
      for (const id of ids) { const el = byId(id); if (el) out.push(el); }
      return out;
    }
    function selectedObject() {
      const el = byId(primaryId);
      if (el) return el;
      const list = selectedObjects();
      return list.length ? list[list.length - 1] : null;
    }
    function isSelected(el) { return !!el && ids.includes(el.getAttribute('data-doc-object-id')); }

    // A grouped picture, shape or chart stands for every member of its group on its page.
    function groupPeerElements(el) {
      const gid = el && el.getAttribute('data-doc-group-id');
      const content = el && el.closest('.page-content');
      if (!gid || !content) return [el];
      return Array.from(content.querySelectorAll('img.doc-image,.doc-shape,.doc-chart')).filter((n) => n.getAttribute('data-doc-group-id') === gid);
    }

    // The contextual tab of a kind: pictures have the Picture tab, shapes and connectors the Object tab,
    // charts the Chart tab.
    const TAB_OF = { image: 'image', shape: 'object', connector: 'object', chart: 'chart' };
    function syncTab() {
      const el = selectedObject();
      const kind = el ? objectKind(el) : '';
      const isImage = kind === 'image';
      let leaving = false;
      for (const key of ['image', 'object', 'chart']) {
        const shown = TAB_OF[kind] === key;
        const tab = doc.querySelector('.ribbon-tab[data-contextual="' + key + '"]');
        const panel = doc.querySelector('.ribbon-panel[data-contextual="' + key + '"]');
        for (const n of [tab, panel]) if (n) n.classList.toggle('contextual-hidden', !shown);
        if (!shown && panel && panel.classList.contains('active')) leaving = true;
      }
      if (leaving && !TAB_OF[kind] && typeof d.activateTab === 'function') d.activateTab('home');
      for (const b of doc.querySelectorAll('[data-wrap-mode]')) b.classList.toggle('active', isImage && el.getAttribute('data-wrap') === b.getAttribute('data-wrap-mode'));
      for (const b of doc.querySelectorAll('[data-image-anchor]')) b.classList.toggle('active', isImage && el.getAttribute('data-anchor') === b.getAttribute('data-image-anchor'));
    }

    function applyClasses() {
      const want = new Set(ids);
      for (const s of d.stack.querySelectorAll('.doc-object-selected')) if (!want.has(s.getAttribute('data-doc-object-id'))) s.classList.remove('doc-object-selected');
      for (const el of selectedObjects()) el.classList.add('doc-object-selected');
    }

    function changed() {
      applyClasses();
      syncTab();
      const primary = selectedObject();
      if (typeof d.onSelectionChange === 'function') d.onSelectionChange(primary);
      for (const fn of listeners) { try { fn(primary, selectedObjects()); } catch (err) { win.console.warn('TalvoDocumentObjects', err); } }
    }

    // options: additive (keep the others), toggle (with additive: a selected object is removed),
    // expandGroup (default true: a group member brings its group), showTab (open its ribbon tab).
    function select(el, options) {
      const o = options || {};
      if (!el) { ids = []; primaryId = ''; changed(); return; }
      L.ensureDocObjectIdentity(el);
      const targets = o.expandGroup !== false && FLOATING_KINDS.has(objectKind(el)) ? groupPeerElements(el) : [el];
      if (!o.additive) ids = [];
      for (const t of targets) {
        const id = L.ensureDocObjectIdentity(t);
        const at = ids.indexOf(id);
        if (o.additive && o.toggle && at >= 0) ids.splice(at, 1);
        else if (at < 0) ids.push(id);
      }
      ids = ids.filter((id) => byId(id));
      const own = el.getAttribute('data-doc-object-id');
      primaryId = ids.includes(own) ? own : (ids[ids.length - 1] || '');
      changed();
      if (ids.length === 1 && o.showTab && TAB_OF[objectKind(el)] && typeof d.activateTab === 'function') d.activateTab(TAB_OF[objectKind(el)]);
    }

    // After a relayout: the same ids, those still on the pages.
    function restore(list, primary) {
      ids = Array.from(list || []).filter((id) => byId(id));
      primaryId = ids.includes(primary) ? primary : (ids[0] || '');
      changed();
    }

    function clearSelection() { if (ids.length || d.stack.querySelector('.doc-object-selected')) select(null); }

    const ADDITIVE_MARK = 'data-talvo-additive-pointer-selected';
    // Shift, Ctrl or Cmd add to the selection; the keyboard's own report backs up pointer events
    // synthesised without modifier flags.
    const held = { Shift: false, Control: false, Meta: false };
    const trackKeys = (e) => { if (e.key in held) held[e.key] = e.type === 'keydown'; };
    const additive = (e) => !!(e.shiftKey || e.ctrlKey || e.metaKey || held.Shift || held.Control || held.Meta);
    function floatingTarget(target) {
      const el = target && target.closest ? target.closest('img.doc-image,.doc-shape,.doc-chart,.doc-connector') : null;
      return el && d.stack.contains(el) && el.closest('.page-content') ? el : null;
    }
    // Pointer-down picks: an unselected object is selected (added with Shift or Ctrl), a selected one
    // stays selected so that all selected objects can be dragged together; the click decides the rest.
    function onPointerDown(event) {
      if (event.button !== 0) return;
      if (event.target && event.target.closest && event.target.closest('[data-doc-generated]')) return;
      // A shape's label being typed in takes its clicks as text clicks.
      if (event.target && event.target.closest && event.target.closest('[data-text-frame-editing="1"],.doc-image-crop-overlay')) return;
      const target = floatingTarget(event.target);
      if (target) {
        if (!isSelected(target)) {
          select(target, { additive: additive(event), showTab: !additive(event) });
          if (additive(event)) target.setAttribute(ADDITIVE_MARK, '1');
        }
        if (target.getAttribute('data-anchor') !== 'character') {
          event.preventDefault();
          // The page keeps the keyboard, so the arrow keys and Delete act on the picked object.
          const content = target.closest('.page-content');
          if (content && !content.contains(doc.activeElement)) { try { content.focus({ preventScroll: true }); } catch (err) { /* focus stays */ } }
        }
        return;
      }
      if (event.target && event.target.closest && event.target.closest('.page-content') && !additive(event)) clearSelection();
    }
    // A click that did not drag: with Shift or Ctrl it toggles the object (unless its pointer-down
    // just added it); a plain click on one of several selected objects keeps that one (and its group).
    function onClick(event) {
      const target = floatingTarget(event.target);
      if (!target) return;
      if (additive(event)) {
        if (target.hasAttribute(ADDITIVE_MARK)) { target.removeAttribute(ADDITIVE_MARK); return; }
        select(target, { additive: true, toggle: true });
        return;
      }
      if (ids.length > groupPeerElements(target).length) select(target, { showTab: true });
    }
    function onChange(fn) { listeners.add(fn); return () => listeners.delete(fn); }

    function loadIntrinsicSize(src) {
      return new Promise((resolve) => {
        const img = new win.Image();
        const timer = win.setTimeout(() => resolve(null), IMAGE_LOAD_TIMEOUT_MS);
        img.onload = () => { win.clearTimeout(timer); resolve({ width: img.naturalWidth, height: img.naturalHeight }); };
        img.onerror = () => { win.clearTimeout(timer); resolve(null); };
        img.src = src;
      });
    }

    async function insertImageSource(src, options) {
      const o = options || {};
      const size = await loadIntrinsicSize(src);
      if (!size) return false;
      const point = typeof d.insertionPoint === 'function' ? d.insertionPoint() : null;
      const section = typeof d.sectionAt === 'function' ? d.sectionAt(point) : null;
      const fit = fittedImageSizeMm(size, section);
      const img = doc.createElement('img');
      img.className = 'doc-image';
      img.setAttribute('data-doc-object-id', L.newObjectId('image'));
      img.setAttribute('data-wrap', o.wrap || 'left');
      img.setAttribute('data-anchor', o.anchor || 'page');
      img.setAttribute('data-rotation', '0');
      img.setAttribute('data-flip-x', '0');
      img.setAttribute('data-flip-y', '0');
      img.setAttribute('data-border-color', IMAGE_BORDER_DEFAULT);
      img.setAttribute('data-border-width', '0');
      img.setAttribute('data-opacity', '100');
      img.setAttribute('data-lock-aspect', '1');
      img.setAttribute('alt', String(o.alt || ''));
      // What the picture was drawn from (a QR code's text, say), so it can be drawn again.
      for (const [k, v] of Object.entries(o.attrs || {})) if (/^data-[a-z-]+$/.test(k)) img.setAttribute(k, String(v));
      img.style.width = r2(fit.width) + 'mm';
      if (fit.height) img.style.height = r2(fit.height) + 'mm';
      img.style.maxWidth = '100%';
      img.setAttribute('src', src);
      // A page-anchored picture stays on the page of the caret, level with the caret's paragraph.
      if (point && (o.anchor || 'page') === 'page') {
        img.setAttribute('data-anchor-page-index', String(point.pageIndex));
        img.setAttribute('data-anchor-section-id', point.sectionId || '');
        img.setAttribute('data-position-x-mm', '0');
        img.setAttribute('data-position-y-mm', String(r1(Math.max(0, point.topMm || 0))));
      }
      const inserted = d.insertBlocksAtSelection([img]);
      if (!inserted) return false;
      const id = img.getAttribute('data-doc-object-id');
      d.relayout();
      const live = d.stack.querySelector('[data-doc-object-id="' + id + '"]');
      if (live) L.normalizeDocumentObjects(live.closest('.page-content'));
      d.commit(o.label || d.tr('historyImageInserted', 'Image inserted'));
      // The caret waits after the picture, so the student types on; the picture shows as selected.
      if (typeof d.placeCaretAtBlock === 'function') d.placeCaretAtBlock(inserted.caretBlockId);
      if (live) select(live, { showTab: true });
      return true;
    }

    async function insertImage() {
      if (typeof d.rememberSelection === 'function') d.rememberSelection();
      let pick;
      try {
        pick = await d.openMedia('image');
      } catch (err) {
        d.showToast(d.tr('imageInsertUnavailable', 'Could not insert image.') + ' ' + String((err && err.message) || err || ''));
        return false;
      }
      if (!pick || pick.canceled) return false;
      const src = pick.dataUrl || pick.url || pick.path || '';
      if (!/^data:image\//i.test(src)) { d.showToast(d.tr('imageInsertUnavailable', 'Could not insert image.')); return false; }
      if (typeof d.projectBytes === 'function' && exceedsSaveLimit(d.projectBytes(), src.length, 0)) {
        d.showToast(d.tr('pictureTooLargeForProject', PICTURE_TOO_LARGE));
        return false;
      }
      const done = await insertImageSource(src, {});
      if (!done) d.showToast(d.tr('imageInsertUnavailable', 'Could not insert image.'));
      else if (typeof d.journal === 'function') d.journal('content-import', { kind: 'image' });
      return done;
    }

    // Wrap and anchor changes of the selected picture; a change that moves text relays the flow.
    function afterLayoutChange(el, label) {
      const id = el.getAttribute('data-doc-object-id');
      d.relayout();
      const live = d.stack.querySelector('[data-doc-object-id="' + id + '"]');
      if (live) {
        L.reconcileParagraphWrapFlow(live, { autoSide: false });
        select(live);
      }
      d.commit(label);
    }

    function applySelectedWrap(kind, mode) {
      const el = selectedObject();
      if (!el || objectKind(el) !== kind) return false;
      L.setObjectWrap(el, mode);
      afterLayoutChange(el, d.tr('historyWrapChanged', 'Text wrapping changed'));
      return true;
    }

    function applySelectedAnchor(kind, anchor) {
      const el = selectedObject();
      if (!el || objectKind(el) !== kind) return false;
      L.setObjectAnchor(el, anchor);
      afterLayoutChange(el, d.tr('historyAnchorChanged', 'Object anchor changed'));
      return true;
    }

    // Removes the selected object; the text around it closes up.
    function removeSelected() {
      const el = selectedObject();
      if (!el) return false;
      select(null);
      el.remove();
      d.relayout();
      d.commit(d.tr('historyObjectDeleted', 'Object deleted'));
      return true;
    }

    function install() {
      doc.addEventListener('pointerdown', onPointerDown, true);
      doc.addEventListener('click', onClick, true);
      doc.addEventListener('keydown', trackKeys, true);
      doc.addEventListener('keyup', trackKeys, true);
      win.addEventListener('blur', () => { for (const key of Object.keys(held)) held[key] = false; });
      syncTab();
    }

    // The selection other modules use: select / clear / onChange, and the selected elements.
    const selection = Object.freeze({ select, clear: clearSelection, restore, refresh: applyClasses, onChange, selected: selectedObjects, primary: selectedObject, ids: () => ids.slice(), primaryId: () => primaryId, groupPeerElements, isSelected });

    return Object.freeze({ install, select, clearSelection, selectedObject, selectedObjects, selection, syncTab, insertImage, insertImageSource, applySelectedWrap, applySelectedAnchor, removeSelected });
  }

  window.TalvoDocumentObjects = Object.freeze({
    VERSION, ANCHORS, WRAP_MODES, ID_PREFIXES,
    normalizeAnchor, normalizeWrap, position, rotation, aspectLocked, zIndex, normalizeDataset, clampPosition, groupBounds,
    objectKind, fittedImageSizeMm, createObjectLayout, createObjectController, PROJECT_SAVE_LIMIT_BYTES, PICTURE_TOO_LARGE, exceedsSaveLimit
  });
})();
