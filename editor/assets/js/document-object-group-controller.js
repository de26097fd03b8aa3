// TalvoDocumentObjectGroupController: the commands that act on several selected objects at once:
// align to the page or to the selection, distribute three or more, group and ungroup, and the stacking
// order (bring forward, send backward, to front, to back). A group is one unit for these commands;
// its members keep their own positions, sizes and stacking values. Nothing here lays out text.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjectGroupController: missing dependencies';
  const MM_TO_PX = 96 / 25.4;
  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart';
  const STACKED = 'img.doc-image,.doc-shape,.doc-chart,.doc-connector';
  const ALIGN_MODES = Object.freeze(['left', 'center', 'right', 'top', 'middle', 'bottom']);

  const num = (v, fallback) => {
    const n = Number(v);
    return v === null || v === undefined || v === '' || !Number.isFinite(n) ? fallback : n;
  };
  const r1 = (v) => Math.round(v * 10) / 10 + 0;

  // The stacking value of an object: its own, else from its wrap (behind 0, in front 20, others 2).
  function stackingValue(el) {
    const z = num(el.getAttribute('data-object-z'), NaN);
    if (Number.isFinite(z)) return z;
    const wrap = el.getAttribute('data-wrap');
    return wrap === 'behind' ? 0 : wrap === 'front' ? 20 : 2;
  }

  // Units: one per ungrouped object, one per group; each with the union of its members' boxes.
  function formUnits(items) {
    const units = [];
    const byGroup = new Map();
    for (const it of items) {
      const gid = it.groupId || '';
      if (gid && byGroup.has(gid)) {
        const u = byGroup.get(gid);
        u.members.push(it);
        u.left = Math.min(u.left, it.left); u.top = Math.min(u.top, it.top);
        u.right = Math.max(u.right, it.right); u.bottom = Math.max(u.bottom, it.bottom);
        continue;
      }
      const u = { members: [it], left: it.left, top: it.top, right: it.right, bottom: it.bottom };
      units.push(u);
      if (gid) byGroup.set(gid, u);
    }
    return units;
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'selection', 'layout', 'transform', 'commit', 'graphics', 'newId'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const L = d.layout;
    const xf = d.transform;
    const G = d.graphics;
    const sel = d.selection;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const toast = typeof d.showToast === 'function' ? d.showToast : () => {};
    const editable = typeof d.editable === 'function' ? d.editable : () => true;

    const isCharacter = (el) => el.getAttribute('data-anchor') === 'character';
    const kindOf = (el) => (el.tagName === 'IMG' ? 'image' : el.classList.contains('doc-shape') ? 'shape' : el.classList.contains('doc-chart') ? 'chart' : '');
    const floating = () => sel.selected().filter((el) => el.matches(FLOATING));
    const onePage = (list) => list.length > 0 && list.every((el) => el.closest('.page-content') === list[0].closest('.page-content'));

    // A box in millimetres relative to the page content, from the drawn rectangle (unrotated for
    // objects whose layout box is their frame).
    const kernel = (d.document.defaultView || window).TalvoDtpTextFlow;
    const drawnScale = d.drawnScale || (kernel && kernel.drawnScale) || (() => 1);
    const rectZoom = (el) => drawnScale(el.closest('.doc-page'));
    function boxMm(el, content) {
      const z = rectZoom(content) * MM_TO_PX;
      const r = el.getBoundingClientRect(); const c = content.getBoundingClientRect();
      const w = L.elementMm(el, 'width'); const h = L.elementMm(el, 'height');
      const cx = (r.left + r.width / 2 - c.left) / z; const cy = (r.top + r.height / 2 - c.top) / z;
      return { left: cx - w / 2, top: cy - h / 2, right: cx + w / 2, bottom: cy + h / 2 };
    }
    function itemsOf(list) {
      return list.map((el) => Object.assign({ el, groupId: el.getAttribute('data-doc-group-id') || '' }, boxMm(el, el.closest('.page-content'))));
    }
    function shift(el, dx, dy) {
      xf.clearObjectPositionAlignment(el, L.frameFor(el));
      const p = xf.objectPositionValues(el);
      const sx = el.getAttribute('data-anchor') !== 'page' && /right$/.test(el.getAttribute('data-wrap') || '') ? -1 : 1;
      el.setAttribute('data-position-x-mm', String(r1(p.x + sx * dx)));
      el.setAttribute('data-position-y-mm', String(r1(p.y + dy)));
      L.applyObjectLayout(el);
      L.clampToPage(el);
    }
    function relayoutNeeded(list) { return list.some((el) => el.isConnected && L.flowObjectNeedsFullRepagination(el)); }

    // The objects alignment works on: the selected ones on the primary's page, or the primary alone.
    function alignSet(kind) {
      const primary = sel.primary();
      if (!primary || (kind && kindOf(primary) !== kind) || !primary.matches(FLOATING)) return null;
      const content = primary.closest('.page-content');
      const same = floating().filter((el) => !isCharacter(el) && el.closest('.page-content') === content);
      const list = same.length > 1 && same.includes(primary) ? same : [primary];
      if (list.some(isCharacter) || !onePage(list)) return null;
      return list;
    }

    function alignSelectedFloatingObject(kind, mode) {
      if (!editable() || !ALIGN_MODES.includes(mode)) return false;
      const list = alignSet(kind);
      if (!list) return false;
      const content = list[0].closest('.page-content');
      const units = formUnits(itemsOf(list));
      const reference = units.length === 1 ? boxMm(content.closest('.doc-page'), content) : G.unionBounds(units.map((u) => ({ left: u.left, top: u.top, right: u.right, bottom: u.bottom })));
      for (const u of units) {
        const off = xf.alignOffset(u, reference, mode);
        for (const m of u.members) shift(m.el, off.dx, off.dy);
      }
      for (const el of list) if (el.getAttribute('data-anchor') !== 'page') L.reconcileParagraphWrapFlow(el, { autoSide: true });
      d.commit(tr('historyObjectsAligned', 'Objects aligned'), { relayout: relayoutNeeded(list) });
      return true;
    }

    function distributeSelectedFloatingObjects(axis) {
      if (!editable()) return false;
      const list = floating().filter((el) => !isCharacter(el));
      if (!list.length) return false;
      if (!onePage(list)) { toast(tr('samePageObjectsOnly', 'Select objects on the same page.')); return false; }
      const units = formUnits(itemsOf(list));
      if (units.length < 3) return false;
      const offsets = xf.distributeOffsets(units, axis === 'vertical' ? 'vertical' : 'horizontal');
      units.forEach((u, i) => { for (const m of u.members) shift(m.el, axis === 'vertical' ? 0 : offsets[i], axis === 'vertical' ? offsets[i] : 0); });
      d.commit(tr('historyObjectsDistributed', 'Objects distributed'), { relayout: relayoutNeeded(list) });
      return true;
    }

    function groupSelectedDocumentObjects() {
      if (!editable()) return false;
      const list = floating();
      if (list.length < 2) { toast(tr('selectAtLeastTwoObjects', 'Select at least two floating objects.')); return false; }
      if (!onePage(list)) { toast(tr('samePageObjectsOnly', 'Select objects on the same page.')); return false; }
      const primaryId = sel.primaryId();
      // A group lives on one page: every member is anchored to the page where it stands.
      for (const el of list) if (el.getAttribute('data-anchor') !== 'page') L.setObjectAnchor(el, 'page');
      const gid = d.newId('group');
      for (const el of list) el.setAttribute('data-doc-group-id', gid);
      const ids = list.map((el) => el.getAttribute('data-doc-object-id'));
      sel.restore(ids, ids.includes(primaryId) ? primaryId : ids[0]);
      d.commit(tr('historyObjectsGrouped', 'Objects grouped'), { relayout: true });
      toast(tr('groupedObjects', 'Objects grouped.'));
      return true;
    }

    function ungroupSelectedDocumentObjects() {
      if (!editable()) return false;
      const gids = new Set(sel.selected().map((el) => el.getAttribute('data-doc-group-id')).filter(Boolean));
      if (!gids.size) return false;
      const primaryId = sel.primaryId();
      const members = Array.from(d.stack.querySelectorAll('[data-doc-group-id]')).filter((el) => gids.has(el.getAttribute('data-doc-group-id')));
      for (const el of members) el.removeAttribute('data-doc-group-id');
      const ids = members.map((el) => el.getAttribute('data-doc-object-id')).filter(Boolean);
      sel.restore(ids, ids.includes(primaryId) ? primaryId : ids[0]);
      d.commit(tr('historyObjectsUngrouped', 'Objects ungrouped'), { relayout: false });
      toast(tr('ungroupedObjects', 'Objects ungrouped.'));
      return true;
    }

    // Stacking: every picture, shape, chart and connector of the page, renumbered 1, 2, 3 ...
    function arrange(list, command) {
      if (!editable() || !list.length) return false;
      const content = list[0].closest('.page-content');
      if (!content) return false;
      const items = Array.from(content.querySelectorAll(STACKED)).map((el) => ({ id: el.getAttribute('data-doc-object-id') || '', el, z: stackingValue(el) }));
      const ids = new Set(list.map((el) => el.getAttribute('data-doc-object-id')));
      const out = G.arrangeZ(items, ids, command);
      for (const it of out) { it.el.setAttribute('data-object-z', String(it.z)); L.applyObjectLayout(it.el); }
      d.commit(tr('historyObjectLayerChanged', 'Object layer changed'), { relayout: false });
      return true;
    }
    // Connectors are never aligned or grouped, but they are restacked like the objects they join.
    const stackable = () => sel.selected().filter((el) => el.matches(STACKED));
    function setSelectedObjectLayerExtreme(front) { return arrange(stackable(), front ? 'front' : 'back'); }
    function adjustSelectedObjectLayer(kind, delta) {
      const primary = sel.primary();
      const list = primary && primary.classList.contains('doc-connector') ? [primary] : alignSet(kind);
      return list ? arrange(list, delta > 0 ? 'forward' : 'backward') : false;
    }

    // Which multi-object commands can run now.
    function commandStates() {
      const list = floating();
      const units = formUnits(list.map((el) => ({ el, groupId: el.getAttribute('data-doc-group-id') || '', left: 0, top: 0, right: 0, bottom: 0 }))).length;
      const same = onePage(list);
      const connector = sel.selected().some((el) => el.classList.contains('doc-connector'));
      return {
        group: !connector && units >= 2 && same,
        ungroup: sel.selected().some((el) => !!el.getAttribute('data-doc-group-id')),
        'distribute-h': !connector && units >= 3 && same,
        'distribute-v': !connector && units >= 3 && same,
        front: list.length > 0,
        back: list.length > 0
      };
    }

    return Object.freeze({
      VERSION, alignSelectedFloatingObject, distributeSelectedFloatingObjects, groupSelectedDocumentObjects,
      ungroupSelectedDocumentObjects, setSelectedObjectLayerExtreme, adjustSelectedObjectLayer, commandStates
    });
  }

  window.TalvoDocumentObjectGroupController = Object.freeze({ VERSION, ALIGN_MODES, stackingValue, formUnits, create });
})();
