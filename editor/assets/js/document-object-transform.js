// TalvoDocumentObjectTransform: converts an object's stored position (millimetres from the page content
// box, or from the page edge, or aligned to the page) into the position layout uses and back, and
// writes the rotation and flips as a CSS transform. Pure arithmetic on a frame the caller measures;
// it never moves an element in the document.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const DEFAULT_PAGE = Object.freeze({ widthMm: 210, heightMm: 297 });

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const attr = (el, name) => (el && el.getAttribute ? el.getAttribute(name) : null);

  function objectPositionValues(element) {
    return { x: num(attr(element, 'data-position-x-mm'), 0), y: num(attr(element, 'data-position-y-mm'), 0) };
  }

  function objectPositionReferenceAxes(element) {
    return {
      h: attr(element, 'data-position-relative-h') === 'page' ? 'page' : 'content',
      v: attr(element, 'data-position-relative-v') === 'page' ? 'page' : 'content'
    };
  }

  function alignedOffset(align, pageSize, size, starts) {
    if (align === starts[0]) return 0;
    if (align === 'center') return (pageSize - size) / 2;
    if (align === starts[1]) return pageSize - size;
    return null;
  }

  // frame: {pageWidthMm, pageHeightMm, contentLeftMm, contentTopMm, widthMm, heightMm}
  function pageRelativeCssPosition(element, position, frame) {
    const f = frame || {};
    const p = position || objectPositionValues(element);
    const axes = objectPositionReferenceAxes(element);
    let x = num(p.x, 0);
    let y = num(p.y, 0);
    if (axes.h === 'page') {
      const a = alignedOffset(attr(element, 'data-position-align-h'), num(f.pageWidthMm, DEFAULT_PAGE.widthMm), num(f.widthMm, 0), ['left', 'right']);
      if (a !== null) x = a;
      x -= num(f.contentLeftMm, 0);
    }
    if (axes.v === 'page') {
      const a = alignedOffset(attr(element, 'data-position-align-v'), num(f.pageHeightMm, DEFAULT_PAGE.heightMm), num(f.heightMm, 0), ['top', 'bottom']);
      if (a !== null) y = a;
      y -= num(f.contentTopMm, 0);
    }
    return { x, y };
  }

  function storedObjectPositionFromCss(element, position, frame) {
    const f = frame || {};
    const axes = objectPositionReferenceAxes(element);
    return {
      x: num(position && position.x, 0) + (axes.h === 'page' ? num(f.contentLeftMm, 0) : 0),
      y: num(position && position.y, 0) + (axes.v === 'page' ? num(f.contentTopMm, 0) : 0)
    };
  }

  // Before a manual move: the aligned position becomes a plain stored page-relative one.
  function clearObjectPositionAlignment(element, frame) {
    if (!element || !element.getAttribute) return false;
    const h = element.hasAttribute('data-position-align-h') && objectPositionReferenceAxes(element).h === 'page';
    const v = element.hasAttribute('data-position-align-v') && objectPositionReferenceAxes(element).v === 'page';
    if (!h && !v) return false;
    const css = pageRelativeCssPosition(element, null, frame);
    const stored = storedObjectPositionFromCss(element, css, frame);
    if (h) element.setAttribute('data-position-x-mm', String(r1(stored.x)));
    if (v) element.setAttribute('data-position-y-mm', String(r1(stored.y)));
    element.removeAttribute('data-position-align-h');
    element.removeAttribute('data-position-align-v');
    return true;
  }

  function transformCss(element) {
    const rotation = num(attr(element, 'data-rotation'), 0);
    const fx = attr(element, 'data-flip-x') === '1' ? -1 : 1;
    const fy = attr(element, 'data-flip-y') === '1' ? -1 : 1;
    return 'rotate(' + rotation + 'deg) scale(' + fx + ', ' + fy + ')';
  }

  function applyObjectTransform(element) {
    if (!element || !element.style) return;
    element.style.setProperty('transform', transformCss(element));
  }

  window.TalvoDocumentObjectTransform = Object.freeze({
    VERSION, DEFAULT_PAGE, objectPositionValues, objectPositionReferenceAxes, pageRelativeCssPosition,
    storedObjectPositionFromCss, clearObjectPositionAlignment, transformCss, applyObjectTransform
  });
})();
