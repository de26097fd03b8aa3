// TalvoDocumentImageCropController: crop mode of a picture: an overlay at the picture's full, uncropped
// box with a frame inset by the crop, four edge handles to drag, and Reset and Done. The crop is four
// percentages on the picture; nothing of the picture's data is ever cut, and Escape restores it exactly.
(function () {
  'use strict';
  const VERSION = '0.4.0';
  const MISSING = 'TalvoDocumentImageCropController: missing dependencies';
  const SIDES = Object.freeze(['top', 'right', 'bottom', 'left']);
  const OPPOSITE = Object.freeze({ top: 'bottom', bottom: 'top', left: 'right', right: 'left' });
  const MAX_SIDE = 90;
  const MAX_PAIR = 95;

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r2 = (v) => Math.round(v * 100) / 100 + 0;

  function values(node) {
    const out = {};
    for (const side of SIDES) out[side] = clamp(num(node && node.getAttribute ? node.getAttribute('data-crop-' + side) : null, 0), 0, MAX_SIDE);
    return out;
  }

  // One edge moved by a pointer delta in the picture's own pixels (width and height its full size).
  function dragEdge(start, edge, dx, dy, width, height) {
    const next = Object.assign({}, start);
    const w = Math.max(1, width); const h = Math.max(1, height);
    if (edge === 'left') next.left = start.left + dx / w * 100;
    else if (edge === 'right') next.right = start.right - dx / w * 100;
    else if (edge === 'top') next.top = start.top + dy / h * 100;
    else if (edge === 'bottom') next.bottom = start.bottom - dy / h * 100;
    next[edge] = clamp(next[edge], 0, MAX_PAIR - next[OPPOSITE[edge]]);
    for (const [a, b] of [['left', 'right'], ['top', 'bottom']]) {
      const sum = next[a] + next[b];
      if (sum > MAX_PAIR) { next[a] = next[a] * MAX_PAIR / sum; next[b] = next[b] * MAX_PAIR / sum; }
    }
    for (const side of SIDES) next[side] = r2(clamp(next[side], 0, MAX_SIDE));
    return next;
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'zoom', 'present', 'commit', 'tr'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    let state = null; // {img, id, attrs, style, overlay, changed, drag}

    function write(img, crop) {
      for (const side of SIDES) {
        if (crop[side] > 0) img.setAttribute('data-crop-' + side, String(crop[side]));
        else img.removeAttribute('data-crop-' + side);
      }
      d.present(img);
    }

    function render() {
      if (!state) return;
      const { img } = state;
      const host = img.offsetParent || img.parentElement;
      let overlay = state.overlay;
      if (!overlay) {
        overlay = doc.createElement('div');
        overlay.className = 'doc-image-crop-overlay';
        overlay.setAttribute('data-doc-generated', 'image-crop');
        overlay.setAttribute('contenteditable', 'false');
        const frame = doc.createElement('div');
        frame.className = 'doc-image-crop-frame';
        overlay.appendChild(frame);
        for (const side of SIDES) {
          const h = doc.createElement('span');
          h.className = 'doc-crop-edge-handle ' + side;
          h.setAttribute('data-doc-crop-edge', side);
          frame.appendChild(h);
        }
        const bar = doc.createElement('div');
        bar.className = 'doc-image-crop-toolbar';
        for (const [key, fallback, mark] of [['reset', 'Reset', 'data-doc-crop-reset'], ['done', 'Done', 'data-doc-crop-done']]) {
          const b = doc.createElement('button');
          b.type = 'button';
          b.setAttribute(mark, '1');
          b.textContent = d.tr(key, fallback);
          bar.appendChild(b);
        }
        overlay.appendChild(bar);
        state.overlay = overlay;
      }
      overlay.setAttribute('data-doc-crop-object', state.id);
      if (overlay.parentElement !== host) host.appendChild(overlay);
      Object.assign(overlay.style, { left: img.offsetLeft + 'px', top: img.offsetTop + 'px', width: img.offsetWidth + 'px', height: img.offsetHeight + 'px' });
      const c = values(img);
      const frame = overlay.querySelector('.doc-image-crop-frame');
      Object.assign(frame.style, { top: c.top + '%', right: c.right + '%', bottom: c.bottom + '%', left: c.left + '%' });
    }

    function begin(img) {
      if (!img || !img.isConnected) return false;
      if (state && state.img === img) { render(); return true; }
      if (state) finish(true);
      const attrs = {};
      for (const a of Array.from(img.attributes)) if (a.name.startsWith('data-')) attrs[a.name] = a.value;
      state = { img, id: img.getAttribute('data-doc-object-id') || '', attrs, style: img.getAttribute('style'), overlay: null, changed: false, drag: null };
      doc.addEventListener('pointerdown', onDown, true);
      doc.addEventListener('keydown', onKey, true);
      render();
      return true;
    }

    function restore() {
      const { img, attrs, style } = state;
      for (const a of Array.from(img.attributes)) if (a.name.startsWith('data-') && !(a.name in attrs)) img.removeAttribute(a.name);
      for (const [k, v] of Object.entries(attrs)) img.setAttribute(k, v);
      if (style === null) img.removeAttribute('style'); else img.setAttribute('style', style);
    }

    function finish(commit) {
      if (!state) return false;
      const s = state;
      if (s.drag) endDrag(null, !commit);
      state = null;
      doc.removeEventListener('pointerdown', onDown, true);
      doc.removeEventListener('keydown', onKey, true);
      doc.removeEventListener('pointermove', onMove, true);
      doc.removeEventListener('pointerup', onUp, true);
      doc.removeEventListener('pointercancel', onCancel, true);
      if (s.overlay) s.overlay.remove();
      if (!commit) { state = s; restore(); state = null; return true; }
      if (s.changed) d.commit(s.img);
      return true;
    }

    function reset() {
      if (!state) return false;
      write(state.img, { top: 0, right: 0, bottom: 0, left: 0 });
      state.changed = true;
      render();
      return true;
    }

    function onDown(event) {
      if (!state || event.button !== 0) return;
      const handle = event.target && event.target.closest ? event.target.closest('[data-doc-crop-edge]') : null;
      if (!handle || !state.overlay || !state.overlay.contains(handle)) return;
      event.preventDefault();
      event.stopPropagation();
      const z = d.zoom();
      state.drag = { edge: handle.getAttribute('data-doc-crop-edge'), x: event.clientX / z, y: event.clientY / z, start: values(state.img), pointerId: event.pointerId };
      doc.addEventListener('pointermove', onMove, true);
      doc.addEventListener('pointerup', onUp, true);
      doc.addEventListener('pointercancel', onCancel, true);
    }

    function onMove(event) {
      if (!state || !state.drag) return;
      event.preventDefault();
      const z = d.zoom();
      const g = state.drag;
      // The picture's own axes: the pointer delta turned back by its rotation.
      const a = -num(state.img.getAttribute('data-rotation'), 0) * Math.PI / 180;
      const dx0 = event.clientX / z - g.x; const dy0 = event.clientY / z - g.y;
      const dx = dx0 * Math.cos(a) - dy0 * Math.sin(a);
      const dy = dx0 * Math.sin(a) + dy0 * Math.cos(a);
      write(state.img, dragEdge(g.start, g.edge, dx, dy, state.img.offsetWidth, state.img.offsetHeight));
      state.changed = true;
      render();
    }

    function endDrag(event, undo) {
      if (!state || !state.drag) return;
      if (event) onMove(event);
      if (undo) write(state.img, state.drag.start);
      state.drag = null;
      doc.removeEventListener('pointermove', onMove, true);
      doc.removeEventListener('pointerup', onUp, true);
      doc.removeEventListener('pointercancel', onCancel, true);
    }
    function onUp(event) { endDrag(event, false); }
    function onCancel() { endDrag(null, true); render(); }

    function onKey(event) {
      if (event.key !== 'Escape' || !state) return;
      event.preventDefault();
      event.stopPropagation();
      finish(false);
    }

    return Object.freeze({ begin, finish, reset, render, active: () => (state ? state.img : null) });
  }

  window.TalvoDocumentImageCropController = Object.freeze({ VERSION, SIDES, values, dragEdge, create });
})();
