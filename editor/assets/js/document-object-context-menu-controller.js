// TalvoDocumentObjectContextMenuController: the menu a right click on a picture, shape, chart, connector,
// formula or table opens, built from a kind -> entries table that other object kinds extend by registering.
// It holds no document state and never edits the document itself: every entry runs an operation it is given.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjectContextMenuController: missing dependencies';
  const MENU_CLASS = 'doc-object-context-menu';
  const ITEM_CLASS = 'doc-object-context-item';
  const ACTION_ATTR = 'data-doc-context-action';
  const MARGIN = 8;
  const TARGETS = 'img.doc-image,img,.doc-shape,.doc-chart,.doc-formula,.doc-connector';
  const FLOATING_KINDS = Object.freeze(new Set(['image', 'textbox', 'shape', 'chart', 'connector']));
  const WRAP_KINDS = Object.freeze(new Set(['image', 'textbox', 'shape', 'chart']));

  // One entry: [action, label key, English text, icon, flags].
  const e = (action, key, text, icon, flags) => Object.freeze(Object.assign({ action, key, text, icon }, flags || {}));
  const SEPARATOR = Object.freeze({ separator: true });

  // The kind's own entries, before the common blocks (wrap, layer, group, delete).
  const KIND_ENTRIES = Object.freeze({
    image: Object.freeze([
      e('image:replace', 'replaceImage', 'Replace image', 'replace'),
      e('image:crop', 'cropImage', 'Crop Image', 'crop'),
      e('image:adjustments', 'imageAdjustments', 'Image Adjustments', 'sliders-horizontal'),
      e('image:alt', 'alternativeText', 'Alternative text', 'badge-info')
    ]),
    textbox: Object.freeze([
      e('shape:edit-text', 'editText', 'Edit text', 'type', { disabledWhenLocked: true }),
      e('shape:duplicate', 'duplicate', 'Duplicate', 'copy'),
      e('shape:style', 'styles', 'Styles', 'palette'),
      e('shape:lock', 'lockObject', 'Lock object', 'lock', { lockToggle: true })
    ]),
    shape: Object.freeze([
      e('shape:edit-text', 'editText', 'Edit text', 'type'),
      e('shape:gradient', 'editGradient', 'Edit gradient…', 'blend'),
      e('shape:style', 'moreShapeStyles', 'More styles', 'brush')
    ]),
    chart: Object.freeze([e('chart:edit', 'editChart', 'Edit chart', 'chart-no-axes-combined')]),
    connector: Object.freeze([
      e('connector:straight', 'straightConnector', 'Straight Connector', 'minus', { routing: 'straight' }),
      e('connector:elbow', 'elbowConnector', 'Elbow Connector', 'cable', { routing: 'elbow' })
    ]),
    table: Object.freeze([
      e('table:insert-above', 'insertAbove', 'Insert above', 'arrow-up-to-line'),
      e('table:insert-below', 'insertBelow', 'Insert below', 'arrow-down-to-line'),
      e('table:insert-left', 'insertLeft', 'Insert left', 'arrow-left-to-line'),
      e('table:insert-right', 'insertRight', 'Insert right', 'arrow-right-to-line'),
      e('table:distribute-rows', 'tableDistributeRows', 'Distribute selected rows evenly', 'rows-3'),
      e('table:distribute-columns', 'tableDistributeColumns', 'Distribute selected columns evenly', 'columns-3'),
      SEPARATOR,
      e('table:merge', 'mergeCells', 'Merge cells', 'combine', { needsCells: 2 }),
      e('table:split', 'splitCells', 'Split cells', 'columns-3'),
      e('table:properties', 'tableProperties', 'Table properties', 'settings-2'),
      e('table:clear-cells', 'tableClearSelectedCells', 'Clear selected cells', 'x'),
      SEPARATOR,
      e('table:delete-row', 'deleteRow', 'Delete row', 'rows-3', { danger: true }),
      e('table:delete-column', 'deleteColumn', 'Delete column', 'columns-3', { danger: true }),
      e('delete', 'deleteTable', 'Delete Table', 'trash-2', { danger: true })
    ]),
    formula: Object.freeze([e('formula:edit', 'editFormula', 'Edit formula', 'sigma')])
  });

  const WRAP_ENTRIES = Object.freeze([
    e('wrap:inline', 'inlineWithText', 'Inline with text', '', { wrap: 'inline' }),
    e('wrap:left', 'squareLeft', 'Square — left', '', { wrap: 'left' }),
    e('wrap:right', 'squareRight', 'Square — right', '', { wrap: 'right' }),
    e('wrap:top-bottom', 'topAndBottom', 'Top and bottom', '', { wrap: 'top-bottom' })
  ]);
  const LAYER_ENTRIES = Object.freeze([
    e('layer:front', 'bringToFront', 'Bring to Front', 'layers-arrow-up', { state: 'front' }),
    e('layer:forward', 'bringForward', 'Bring Forward', 'layer-arrow-up', { state: 'forward' }),
    e('layer:backward', 'sendBackward', 'Send Backward', 'layer-arrow-down', { state: 'backward' }),
    e('layer:back', 'sendToBack', 'Send to Back', 'layers-arrow-down', { state: 'back' })
  ]);
  const GROUP_ENTRIES = Object.freeze([
    e('group', 'group', 'Group', 'group', { state: 'group' }),
    e('ungroup', 'ungroup', 'Ungroup', 'ungroup', { state: 'ungroup' })
  ]);
  const DELETE_ENTRY = e('delete', 'delete', 'Delete', 'trash-2', { danger: true, shortcut: 'Del' });

  // (element, objectKind) -> the menu kind: text boxes are shapes with their own entries.
  function menuKind(el, kind) {
    if (kind === 'shape' && el && (el.getAttribute('data-doc-text-box') === '1' || (el.classList && el.classList.contains('doc-text-box')))) return 'textbox';
    return kind || '';
  }

  // The entry list for one element: its kind's entries, what others registered, and the common blocks.
  // ctx: {kind, el, extra: [entries], state: {front, back, ...}, cells}
  function entriesFor(ctx) {
    const kind = ctx.kind;
    const base = KIND_ENTRIES[kind];
    if (!base) return [];
    const list = base.concat(ctx.extra || []);
    if (WRAP_KINDS.has(kind)) {
      list.push(SEPARATOR, Object.freeze({ heading: true, key: 'wrapText', text: 'Wrap text' }));
      list.push(...WRAP_ENTRIES);
    }
    if (FLOATING_KINDS.has(kind)) {
      list.push(SEPARATOR, ...LAYER_ENTRIES);
      if (kind !== 'connector') list.push(SEPARATOR, ...GROUP_ENTRIES);
      list.push(SEPARATOR, DELETE_ENTRY);
    }
    if (kind === 'formula') list.push(SEPARATOR, DELETE_ENTRY);
    return list;
  }

  // (entry, ctx) -> {checked, disabled, key, text, icon} for this element.
  function entryState(entry, ctx) {
    const el = ctx.el;
    const locked = !!el && el.getAttribute('data-object-locked') === '1';
    let { key, text, icon } = entry;
    let checked = false;
    let disabled = false;
    if (entry.lockToggle && locked) { key = 'unlockObject'; text = 'Unlock object'; icon = 'lock-open'; }
    if (entry.disabledWhenLocked && locked) disabled = true;
    if (entry.wrap) {
      const wrap = (el && el.getAttribute('data-wrap')) || 'inline';
      checked = wrap === entry.wrap;
      if (checked) icon = 'check';
    }
    if (entry.routing) checked = ((el && el.getAttribute('data-connector-routing')) || 'straight') === entry.routing;
    if (entry.needsCells && (ctx.cells || 0) < entry.needsCells) disabled = true;
    if (entry.state && ctx.state && ctx.state[entry.state] === false) disabled = true;
    if (typeof ctx.can === 'function' && ctx.can(entry.action, el, ctx.kind) === false) disabled = true;
    return { key, text, icon, checked, disabled };
  }

  function create(deps) {
    const d = deps || {};
    if (!d.document || typeof d.tr !== 'function' || typeof d.kind !== 'function' || typeof d.run !== 'function') throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || root;
    const tr = d.tr;
    const registered = new Map();
    let menu = null;
    let target = null;
    let targetKind = '';

    function register(kind, provider) {
      if (!kind || typeof provider !== 'function') throw new Error(MISSING);
      if (!registered.has(kind)) registered.set(kind, []);
      registered.get(kind).push(provider);
    }

    function extraEntries(kind, el) {
      const out = [];
      for (const provider of registered.get(kind) || []) {
        const list = provider(el);
        if (Array.isArray(list)) out.push(...list.filter((x) => x && (x.separator || x.action)));
      }
      return out;
    }

    function hide() {
      if (menu) menu.remove();
      for (const stale of doc.querySelectorAll('.' + MENU_CLASS + ':not(.doc-text-context-menu)')) stale.remove();
      menu = null;
      return true;
    }

    function build(kind, el) {
      const ctx = {
        kind, el, extra: extraEntries(kind, el), can: d.can,
        state: typeof d.commandState === 'function' ? d.commandState(el, kind) || {} : {},
        cells: typeof d.cellCount === 'function' ? d.cellCount(el) : 0
      };
      const m = doc.createElement('div');
      m.className = MENU_CLASS;
      m.setAttribute('role', 'menu');
      m.setAttribute('data-kind', kind);
      m.setAttribute('aria-label', tr('objectMenu', 'Object menu'));
      for (const entry of entriesFor(ctx)) {
        if (entry.separator) {
          const s = doc.createElement('div');
          s.className = 'doc-object-context-separator';
          s.setAttribute('role', 'separator');
          m.appendChild(s);
          continue;
        }
        if (entry.heading) {
          const h = doc.createElement('div');
          h.className = 'doc-object-context-heading';
          h.textContent = tr(entry.key, entry.text);
          m.appendChild(h);
          continue;
        }
        const st = entryState(entry, ctx);
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = ITEM_CLASS + (entry.danger ? ' danger' : '') + (st.checked ? ' checked' : '');
        b.setAttribute('role', entry.wrap || entry.routing ? 'menuitemradio' : 'menuitem');
        if (entry.wrap || entry.routing) b.setAttribute('aria-checked', st.checked ? 'true' : 'false');
        b.setAttribute(ACTION_ATTR, entry.action);
        const icon = doc.createElement('span');
        icon.className = 'doc-object-context-icon';
        if (st.icon) icon.setAttribute('data-lucide', st.icon);
        const label = doc.createElement('span');
        label.className = 'doc-object-context-label';
        label.textContent = tr(st.key, st.text);
        b.append(icon, label);
        if (entry.shortcut) {
          const k = doc.createElement('kbd');
          k.textContent = entry.shortcut;
          b.appendChild(k);
        }
        if (st.disabled) {
          b.disabled = true;
          b.title = tr('notAvailableHere', 'Not available for this object');
        }
        m.appendChild(b);
      }
      return m;
    }

    function place(m, x, y) {
      doc.body.appendChild(m);
      const ui = win.TalvoUI;
      if (ui && typeof ui.openContextMenu === 'function') {
        ui.openContextMenu(m, { x, y, margin: MARGIN, focusFirst: true, removeOnClose: true });
        return;
      }
      if (win.TalvoIcons && typeof win.TalvoIcons.hydrate === 'function') win.TalvoIcons.hydrate(m);
      m.style.position = 'fixed';
      const r = m.getBoundingClientRect();
      m.style.left = Math.max(MARGIN, Math.min(x, win.innerWidth - r.width - MARGIN)) + 'px';
      m.style.top = Math.max(MARGIN, Math.min(y, win.innerHeight - r.height - MARGIN)) + 'px';
    }

    // (event, element, cell) -> true when a menu was shown for the element.
    function show(event, element, cell) {
      if (!element || (typeof d.isProtected === 'function' && d.isProtected())) return false;
      const kind = menuKind(element, d.kind(element));
      if (!KIND_ENTRIES[kind] || (typeof d.accepts === 'function' && !d.accepts(kind, element))) return false;
      if (event && typeof event.preventDefault === 'function') event.preventDefault();
      if (event && typeof event.stopPropagation === 'function') event.stopPropagation();
      hide();
      if (typeof d.select === 'function') d.select(element, cell || null);
      target = element;
      targetKind = kind;
      menu = build(kind, element);
      const x = event && Number.isFinite(event.clientX) ? event.clientX : 0;
      const y = event && Number.isFinite(event.clientY) ? event.clientY : 0;
      place(menu, x, y);
      return true;
    }

    // The contextmenu event of the page: the table of a cell, else the nearest object; the rest is left alone.
    function handle(event) {
      const t = event && event.target && (event.target.nodeType === 1 ? event.target : event.target.parentElement);
      if (!t || !t.closest || !t.closest('.page-content')) return false;
      const cell = t.closest('td,th');
      const table = cell ? cell.closest('table') : null;
      const el = table || t.closest(TARGETS);
      if (!el) return false;
      return show(event, el, cell);
    }

    // Runs a menu entry (reached through the control table); the menu closes first.
    function runAction(action) {
      const el = target;
      const kind = targetKind;
      hide();
      if (!el || !action) return false;
      return d.run(String(action), el, kind) !== false;
    }

    function install() {
      doc.addEventListener('contextmenu', (ev) => {
        try { handle(ev); } catch (err) { if (typeof d.reportError === 'function') d.reportError(err); }
      }, true);
      doc.addEventListener('pointerdown', (ev) => { if (menu && !menu.contains(ev.target)) hide(); }, true);
      doc.addEventListener('keydown', (ev) => { if (menu && ev.key === 'Escape') { ev.preventDefault(); hide(); } }, true);
      win.addEventListener('blur', () => hide());
    }

    return Object.freeze({ install, hide, show, handle, register, runAction, get open() { return !!(menu && menu.isConnected); }, get target() { return target; } });
  }

  root.TalvoDocumentObjectContextMenuController = Object.freeze({
    VERSION, MENU_CLASS, ITEM_CLASS, ACTION_ATTR, KIND_ENTRIES, WRAP_ENTRIES, LAYER_ENTRIES, GROUP_ENTRIES, DELETE_ENTRY,
    menuKind, entriesFor, entryState, create
  });
})(typeof window !== 'undefined' ? window : globalThis);
