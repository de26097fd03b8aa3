// TalvoDocumentShapeFormatController: the shape commands of the ribbon: a drawn shape becomes a
// shape object on its page, the Fill colour, gradient and picture fill, and the Line menu (colour,
// width, style). It writes only the shape's own attributes; pictures are taken only as data:image/ URLs.
(function () {
  'use strict';
  const VERSION = '0.1.0';
  const MISSING = 'TalvoDocumentShapeFormatController: missing dependencies';
  const DEFAULT_SIZE_MM = Object.freeze({ width: 35, height: 22 });
  const MIN_SIZE_MM = 3;
  const LINE_WIDTH_MAX = 40;
  const LINE_WIDTH_STEP = 0.5;
  const DEFAULT_OUTLINE = '#2563eb';
  const LINE_STYLES = Object.freeze(['solid', 'dashed', 'dotted']);
  const PICTURE_SOURCE = /^data:image\//i;

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r2 = (v) => Math.round(v * 100) / 100 + 0;
  const hex = (v) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v.trim()) ? v.trim().toLowerCase() : null);

  // A new shape element: the default style, its layout attributes and an empty drawing and label.
  function createShapeElement(doc, kind, options) {
    const o = options || {};
    const el = doc.createElement('span');
    el.className = 'doc-shape';
    const attrs = {
      contenteditable: 'false', 'data-doc-object-id': o.id, 'data-shape-kind': kind || 'rectangle',
      'data-shape-fill-type': 'solid', 'data-shape-fill-color1': '#dbeafe', 'data-shape-fill-color2': '#93c5fd',
      'data-shape-gradient-stops': JSON.stringify([{ color: '#dbeafe', offset: 0 }, { color: '#93c5fd', offset: 100 }]),
      'data-shape-fill-image-src': '', 'data-shape-fill-image-name': '', 'data-shape-fill-image-fit': 'cover',
      'data-shape-gradient-type': 'linear', 'data-shape-gradient-angle': '0', 'data-shape-gradient-center-x': '50',
      'data-shape-gradient-center-y': '50', 'data-shape-gradient-shape': 'circle', 'data-shape-gradient-radius-x': '70',
      'data-shape-gradient-radius-y': '70', 'data-shape-outline-color': DEFAULT_OUTLINE, 'data-shape-line-width': '1',
      'data-shape-line-style': 'solid', 'data-shape-radius': '0', 'data-wrap': o.wrap || 'left', 'data-anchor': 'page',
      'data-anchor-block-id': '', 'data-position-x-mm': String(r2(num(o.x, 0))), 'data-position-y-mm': String(r2(Math.max(0, num(o.y, 0)))),
      'data-rotation': '0', 'data-flip-x': '0', 'data-flip-y': '0'
    };
    for (const [k, v] of Object.entries(attrs)) if (v !== undefined) el.setAttribute(k, v);
    el.style.width = r2(Math.max(MIN_SIZE_MM, num(o.width, DEFAULT_SIZE_MM.width))) + 'mm';
    el.style.height = r2(Math.max(MIN_SIZE_MM, num(o.height, DEFAULT_SIZE_MM.height))) + 'mm';
    el.appendChild(doc.createElementNS('http://www.w3.org/2000/svg', 'svg'));
    const label = doc.createElement('span');
    label.className = 'doc-shape-label';
    label.setAttribute('contenteditable', 'false');
    el.appendChild(label);
    return el;
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'selectedShape', 'select', 'commit', 'newId', 'renderShape', 'place', 'pickPicture', 'showToast'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const tr = d.tr;
    const $ = (id) => doc.getElementById(id);

    // ---- inserting ----

    // spec: {kind, content, xMm, yMm, widthMm, heightMm} from the drawing gesture; extra builds the variant.
    function insertDrawn(spec, extra) {
      if (!spec || !spec.content || !spec.content.isConnected) return null;
      const e = extra || {};
      const el = (e.build || createShapeElement)(doc, spec.kind, {
        id: d.newId(e.prefix || 'shape'), x: spec.xMm, y: spec.yMm, width: spec.widthMm, height: spec.heightMm, wrap: e.wrap
      });
      const page = spec.content.closest('.doc-page');
      const pages = Array.from(d.stack.querySelectorAll(':scope > .doc-page'));
      el.setAttribute('data-anchor-page-index', String(Math.max(0, pages.indexOf(page))));
      el.setAttribute('data-anchor-section-id', (page && page.getAttribute('data-section-id')) || '');
      spec.content.appendChild(el);
      d.renderShape(el);
      const live = d.place(el);
      if (live) d.select(live);
      d.commit(e.label || tr('historyShapeInserted', 'Shape inserted'));
      return live;
    }

    // ---- fill ----

    function mutate(label, change) {
      const el = d.selectedShape();
      if (!el) return false;
      if (change(el) === false) return false;
      d.renderShape(el);
      d.commit(label || tr('historyShapeStyleChanged', 'Shape style changed'));
      sync();
      return true;
    }

    function applyFill(value) {
      return mutate(null, (el) => {
        if (value === 'transparent') { el.setAttribute('data-shape-fill-type', 'none'); return true; }
        const c = hex(value);
        if (!c) return false;
        el.setAttribute('data-shape-fill-type', 'solid');
        el.setAttribute('data-shape-fill-color1', c);
        return true;
      });
    }

    // Gradient: the shape's two colours as a two-stop gradient; the dialog then edits colours and angle.
    function applyGradient() {
      return mutate(null, (el) => {
        const c1 = hex(el.getAttribute('data-shape-fill-color1')) || '#dbeafe';
        const c2 = hex(el.getAttribute('data-shape-fill-color2')) || '#93c5fd';
        el.setAttribute('data-shape-fill-type', 'gradient');
        el.setAttribute('data-shape-gradient-stops', JSON.stringify([{ color: c1, offset: 0 }, { color: c2, offset: 100 }]));
        return true;
      });
    }

    async function chooseFillImage() {
      const el = d.selectedShape();
      if (!el) return false;
      const id = el.getAttribute('data-doc-object-id');
      let pick;
      try { pick = await d.pickPicture(); } catch (err) {
        d.showToast(tr('imageInsertUnavailable', 'Could not insert image.') + ' ' + String((err && err.message) || err || ''));
        return false;
      }
      if (!pick || pick.canceled) return false;
      const src = pick.dataUrl || pick.url || '';
      if (!PICTURE_SOURCE.test(src)) { d.showToast(tr('imageInsertUnavailable', 'Could not insert image.')); return false; }
      const live = d.selectedShape();
      if (!live || live.getAttribute('data-doc-object-id') !== id) return false;
      return mutate(null, (shape) => {
        shape.setAttribute('data-shape-fill-type', 'image');
        shape.setAttribute('data-shape-fill-image-src', src);
        shape.setAttribute('data-shape-fill-image-name', String(pick.name || pick.fileName || ''));
        if (!shape.getAttribute('data-shape-fill-image-fit')) shape.setAttribute('data-shape-fill-image-fit', 'cover');
        return true;
      });
    }

    // ---- line ----

    function render() {
      const group = $('documentObjectLineGroup');
      if (!group || group.querySelector('#shapeOutlineColor')) return;
      const field = (key, fallback, control) => {
        const label = doc.createElement('label');
        label.className = 'ribbon-number-control';
        const span = doc.createElement('span');
        span.setAttribute('data-i18n', key);
        span.textContent = tr(key, fallback);
        label.append(span, control);
        return label;
      };
      const color = doc.createElement('input');
      color.type = 'color'; color.id = 'shapeOutlineColor'; color.value = DEFAULT_OUTLINE;
      const width = doc.createElement('input');
      Object.assign(width, { type: 'number', id: 'shapeLineWidth', min: '0', max: String(LINE_WIDTH_MAX), step: String(LINE_WIDTH_STEP), value: '1' });
      const style = doc.createElement('select');
      style.id = 'shapeLineStyleQuick';
      for (const v of LINE_STYLES) {
        const opt = doc.createElement('option');
        opt.value = v;
        const key = 'line' + v[0].toUpperCase() + v.slice(1);
        opt.setAttribute('data-i18n', key);
        opt.textContent = tr(key, v[0].toUpperCase() + v.slice(1));
        style.appendChild(opt);
      }
      // Two short columns, so the ribbon's row height is kept.
      const first = doc.createElement('div');
      first.className = 'command-stack';
      first.append(field('lineColor', 'Line colour', color), field('lineWidth', 'Line width', width));
      const second = doc.createElement('div');
      second.className = 'command-stack';
      second.append(field('lineStyle', 'Line style', style));
      group.append(first, second);
    }

    function applyLine(field, value) {
      return mutate(null, (el) => {
        if (field === 'color') el.setAttribute('data-shape-outline-color', hex(value) || DEFAULT_OUTLINE);
        else if (field === 'width') el.setAttribute('data-shape-line-width', String(clamp(num(value, 0), 0, LINE_WIDTH_MAX)));
        else if (field === 'style') el.setAttribute('data-shape-line-style', LINE_STYLES.indexOf(value) >= 0 ? value : 'solid');
        else return false;
        return true;
      });
    }

    // The ribbon shows the selected shape's fill and line.
    function sync() {
      const el = d.selectedShape();
      if (!el) return;
      const fill = $('shapeFillColor');
      if (fill) {
        if (el.getAttribute('data-shape-fill-type') === 'none') fill.setAttribute('data-color-value', 'transparent');
        else { fill.removeAttribute('data-color-value'); fill.value = hex(el.getAttribute('data-shape-fill-color1')) || '#dbeafe'; }
      }
      const color = $('shapeOutlineColor');
      if (color) color.value = hex(el.getAttribute('data-shape-outline-color')) || DEFAULT_OUTLINE;
      const width = $('shapeLineWidth');
      if (width) width.value = String(num(el.getAttribute('data-shape-line-width'), 1));
      const style = $('shapeLineStyleQuick');
      if (style) style.value = LINE_STYLES.indexOf(el.getAttribute('data-shape-line-style')) >= 0 ? el.getAttribute('data-shape-line-style') : 'solid';
    }

    return Object.freeze({ insertDrawn, applyFill, applyGradient, chooseFillImage, render, applyLine, sync });
  }

  window.TalvoDocumentShapeFormatController = Object.freeze({ VERSION, DEFAULT_SIZE_MM, createShapeElement, create });
})();
