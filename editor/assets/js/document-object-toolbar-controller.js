// TalvoDocumentObjectToolbarController: the small floating toolbar under a selected object (crop, edit,
// layer order, group, delete), kept at the same screen size at every zoom. It only draws buttons and
// hands each press to the operation it was given; it never edits the document itself.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjectToolbarController: missing dependencies';
  const EDGE = 4;
  const GAP = 8;
  const MIN_ZOOM = 0.05;
  const TOOLBAR_CLASS = 'talvo-object-quick-toolbar';

  // (selection) -> the actions in order: [{id, icon, key, text, disabled}]
  // selection: {kind, locked, grouped, count, canGroup, oneGroup}
  function toolbarActions(sel) {
    const a = (id, icon, key, text, disabled) => ({ id, icon, key, text, disabled: !!disabled });
    if (sel.count === 1 && sel.kind === 'textbox') {
      return [
        a('editText', 'square-dashed-text', 'editText', 'Edit text'),
        a('duplicate', 'copy', 'duplicate', 'Duplicate'),
        a('styles', 'paint-roller', 'stylePresets', 'Style presets'),
        sel.locked ? a('lock', 'lock-open', 'unlockObject', 'Unlock object') : a('lock', 'lock', 'lockObject', 'Lock object'),
        a('more', 'ellipsis', 'more', 'More...')
      ];
    }
    const list = [];
    if (sel.kind === 'image') list.push(a('crop', 'crop', 'cropImage', 'Crop Image'));
    if (sel.kind === 'shape') list.push(a('editText', 'type', 'editText', 'Edit text'));
    if (sel.kind === 'chart') list.push(a('editChart', 'chart-no-axes-combined', 'editChart', 'Edit chart'));
    list.push(a('front', 'layers-arrow-up', 'bringToFront', 'Bring to Front'), a('back', 'layers-arrow-down', 'sendToBack', 'Send to Back'));
    // Several objects that already form one group offer Ungroup: Group could never apply to them.
    if (sel.count > 1 && !sel.oneGroup) list.push(a('group', 'group', 'group', 'Group', !sel.canGroup));
    else list.push(a('ungroup', 'ungroup', 'ungroup', 'Ungroup', !sel.grouped));
    list.push(a('delete', 'trash-2', 'delete', 'Delete'));
    return list;
  }

  // (overlay {left, top, width, height} in page pixels, zoom) -> {left, top, scale}
  function placement(geometry, zoom) {
    const z = Math.max(MIN_ZOOM, Number(zoom) || 1);
    const g = geometry || {};
    return {
      left: Math.max(EDGE, Number(g.left) || 0),
      top: Math.max(EDGE, (Number(g.top) || 0) + (Number(g.height) || 0) + GAP),
      scale: 1 / z
    };
  }

  function create(deps) {
    const d = deps || {};
    if (typeof d.tr !== 'function' || typeof d.run !== 'function' || typeof d.selection !== 'function') throw new Error(MISSING);
    const tr = d.tr;
    const ui = () => d.ui || root.TalvoUI || null;
    const zoom = () => (typeof d.zoom === 'function' ? d.zoom() : 1);

    // Removes every toolbar of the pages (a selection moved, or none is left).
    function clear(scope) {
      const host = scope || (d.document || root.document);
      for (const bar of host.querySelectorAll('.' + TOOLBAR_CLASS + '[data-talvo-ui-generated="1"]')) bar.remove();
    }

    // ({page, objects, geometry}) -> the toolbar element, or null when there is nothing to show.
    function render(args) {
      const o = args || {};
      clear();
      const kit = ui();
      const objects = (o.objects || []).filter(Boolean);
      if (!o.page || !objects.length || !kit || typeof kit.renderObjectQuickToolbar !== 'function') return null;
      const sel = d.selection(objects);
      const place = placement(o.geometry, zoom());
      const actions = toolbarActions(sel).map((x) => {
        const can = typeof d.can === 'function' ? d.can(x.id, sel) : true;
        // A style entry with no dialog to open is left out rather than shown dead.
        if (x.id === 'styles' && can === false) return Object.assign({}, x, { hidden: true });
        return Object.assign({}, x, { title: tr(x.key, x.text), disabled: x.disabled || can === false });
      });
      return kit.renderObjectQuickToolbar({
        container: o.page, actions, left: place.left, top: place.top, scale: place.scale, ariaLabel: tr('objectTools', 'Object tools'),
        onAction: (id, button) => d.run(id, { objects, button, kind: sel.kind })
      });
    }

    return Object.freeze({ render, clear });
  }

  root.TalvoDocumentObjectToolbarController = Object.freeze({ VERSION, TOOLBAR_CLASS, toolbarActions, placement, create });
})(typeof window !== 'undefined' ? window : globalThis);
