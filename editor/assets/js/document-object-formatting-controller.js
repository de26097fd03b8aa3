// TalvoDocumentObjectFormattingController: the numeric object commands of the ribbon (width, height,
// position, aspect lock, rotate by 90 degrees, flip, the distance from the text) and deleting the
// selected objects. Size, position and lock act on every selected object of the tab's kind. Values are
// clamped to the fields' bounds before they reach the document; each change is one commit (one undo
// step). It never moves text itself: the caller's commit relays.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjectFormattingController: missing dependencies';
  const MIN_SIZE_MM = 5;
  const MAX_SIZE_MM = 300;
  const MIN_RATIO = 0.001;
  const POSITION_LIMIT_MM = 500;
  const MAX_WRAP_DISTANCE_MM = 50;
  const WRAP_SIDES = Object.freeze(['top', 'right', 'bottom', 'left']);
  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart';

  const num = (v, fallback) => {
    const n = Number(v);
    return v === null || v === undefined || v === '' || !Number.isFinite(n) ? fallback : n;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const r2 = (v) => Math.round(v * 100) / 100 + 0;

  // A typed size: a non-number gives the minimum; the result lies within the field's bounds.
  function clampSizeMm(value) { return clamp(num(value, MIN_SIZE_MM), MIN_SIZE_MM, MAX_SIZE_MM); }
  function clampPositionMm(value) { return r1(clamp(num(value, 0), -POSITION_LIMIT_MM, POSITION_LIMIT_MM)); }
  function rotateBy(rotation, delta) { return ((num(rotation, 0) + num(delta, 0)) % 360 + 360) % 360; }
  // The other side of a locked ratio follows the new one; when it would leave the bounds, both sides
  // shrink (or grow) together so the ratio holds.
  function lockedSize(size, axis, value) {
    const ratio = Math.max(MIN_RATIO, size.width / Math.max(MIN_RATIO, size.height));
    let w = axis === 'width' ? value : value * ratio;
    let h = axis === 'width' ? value / ratio : value;
    const over = Math.max(w / MAX_SIZE_MM, h / MAX_SIZE_MM, 1);
    w /= over; h /= over;
    const under = Math.min(w / MIN_SIZE_MM, h / MIN_SIZE_MM, 1);
    if (under < 1) { w /= under; h /= under; }
    return { width: clampSizeMm(r2(w)), height: clampSizeMm(r2(h)) };
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'selection', 'layout', 'commit'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const L = d.layout;
    const sel = d.selection;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const editable = typeof d.editable === 'function' ? d.editable : () => true;

    const kindOf = (el) => (el.tagName === 'IMG' ? 'image' : el.classList.contains('doc-shape') ? 'shape' : el.classList.contains('doc-chart') ? 'chart' : '');
    function target(kind) {
      const el = sel.primary();
      if (!el || !editable() || !el.matches(FLOATING) || (kind && kindOf(el) !== kind)) return null;
      return el;
    }
    function aspectLocked(el) {
      const v = el.getAttribute('data-lock-aspect');
      return v === '1' || (v === null && kindOf(el) === 'image');
    }
    const sizeOf = (el) => ({ width: L.elementMm(el, 'width'), height: L.elementMm(el, 'height') });
    function relayoutFor(el) { return el.isConnected && L.flowObjectNeedsFullRepagination(el); }
    function finish(el, label, relayout) { return finishAll([el], label, relayout); }
    function finishAll(list, label, relayout) {
      for (const el of list) {
        L.applyObjectLayout(el);
        L.applyObjectTransform(el);
        if (el.getAttribute('data-anchor') === 'paragraph') L.reconcileParagraphWrapFlow(el, { autoSide: false });
      }
      d.commit(label, { relayout: relayout === undefined ? list.some(relayoutFor) : relayout });
      sync();
      return true;
    }
    // The selected objects of a tab's kind, when the primary is one of them.
    function targets(kind) {
      if (!target(kind)) return [];
      return sel.selected().filter((el) => el.isConnected && el.matches(FLOATING) && kindOf(el) === kind);
    }

    function setSelectedObjectSize(kind, axis, value) {
      const list = targets(kind);
      // An emptied field is not a size yet: the object keeps its own until a value is typed.
      if (!list.length || (axis !== 'width' && axis !== 'height') || String(value === undefined || value === null ? '' : value).trim() === '') return false;
      const v = clampSizeMm(value);
      const changed = [];
      for (const el of list) {
        const size = sizeOf(el);
        const next = aspectLocked(el) ? lockedSize(size, axis, v) : Object.assign({}, size, { [axis]: v });
        if (Math.abs(next.width - size.width) < 0.005 && Math.abs(next.height - size.height) < 0.005) continue;
        el.style.width = r2(next.width) + 'mm';
        el.style.height = r2(next.height) + 'mm';
        if (el.tagName === 'IMG') el.style.maxWidth = 'none';
        changed.push(el);
      }
      if (!changed.length) { sync(); return false; }
      return finishAll(changed, tr('historyObjectResized', 'Object resized'));
    }

    function setSelectedObjectPosition(kind, axis, value) {
      const list = targets(kind).filter((el) => el.getAttribute('data-anchor') !== 'character');
      if (!list.length || (axis !== 'x' && axis !== 'y') || String(value === undefined || value === null ? '' : value).trim() === '') return false;
      const name = axis === 'x' ? 'data-position-x-mm' : 'data-position-y-mm';
      const v = String(clampPositionMm(value));
      const changed = list.filter((el) => el.getAttribute(name) !== v);
      if (!changed.length) { sync(); return false; }
      for (const el of changed) {
        d.transform.clearObjectPositionAlignment(el, L.frameFor(el));
        el.setAttribute(name, v);
      }
      return finishAll(changed, tr('historyObjectMoved', 'Object moved'));
    }

    function rotateSelectedObject(delta) {
      const el = target();
      if (!el || el.getAttribute('data-object-locked') === '1') return false;
      el.setAttribute('data-rotation', String(r1(rotateBy(el.getAttribute('data-rotation'), delta))));
      return finish(el, tr('historyObjectTransformed', 'Object transformed'), false);
    }

    function flipSelectedObject(axis) {
      const el = target();
      if (!el || el.getAttribute('data-object-locked') === '1') return false;
      const name = axis === 'y' ? 'data-flip-y' : 'data-flip-x';
      el.setAttribute(name, el.getAttribute(name) === '1' ? '0' : '1');
      return finish(el, tr('historyObjectTransformed', 'Object transformed'), false);
    }

    function setSelectedAspectLock(kind, enabled) {
      const list = targets(kind);
      if (!list.length) return false;
      const on = enabled === undefined ? !list.every(aspectLocked) : !!enabled;
      for (const el of list) el.setAttribute('data-lock-aspect', on ? '1' : '0');
      return finishAll(list, tr('historyObjectTransformed', 'Object transformed'), false);
    }

    // Distance from Text: the four gaps between the object and the text around it, in millimetres.
    function wrapDistanceValues(kind) {
      const el = target(kind);
      const dtp = d.dtp;
      if (!el || !dtp) return null;
      return dtp.wrapDistances(el, el.getAttribute('data-wrap'));
    }
    function setSelectedWrapDistances(kind, values) {
      const el = target(kind);
      if (!el || !values) return false;
      const now = wrapDistanceValues(kind) || {};
      let changed = false;
      for (const side of WRAP_SIDES) {
        const raw = values[side];
        if (raw === undefined || raw === null || String(raw).trim() === '') continue;
        const v = r1(clamp(num(raw, now[side] || 0), 0, MAX_WRAP_DISTANCE_MM));
        if (v === now[side] && el.hasAttribute('data-wrap-' + side)) continue;
        el.setAttribute('data-wrap-' + side, String(v));
        changed = true;
      }
      if (!changed) return false;
      return finish(el, tr('historyWrapChanged', 'Text wrapping changed'), true);
    }

    function deleteSelectedObjects() {
      const list = sel.selected().filter((el) => el.closest('.page-content') && el.matches(FLOATING + ',.doc-connector,.doc-formula'));
      if (!list.length || !editable()) return false;
      sel.clear();
      for (const el of list) el.remove();
      d.commit(tr('historyObjectDeleted', 'Object deleted'), { relayout: true });
      return true;
    }

    // The fields that show the selection are kept by their own controller.
    function sync() { if (typeof d.syncFields === 'function') d.syncFields(); }

    return Object.freeze({
      VERSION, setSelectedObjectSize, setSelectedObjectPosition, rotateSelectedObject, flipSelectedObject,
      setSelectedAspectLock, deleteSelectedObjects, wrapDistanceValues, setSelectedWrapDistances, sync
    });
  }

  window.TalvoDocumentObjectFormattingController = Object.freeze({ VERSION, MIN_SIZE_MM, MAX_SIZE_MM, MAX_WRAP_DISTANCE_MM, clampSizeMm, clampPositionMm, rotateBy, lockedSize, create });
})();
