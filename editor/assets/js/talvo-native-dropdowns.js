/* Single-choice select controls under the desktop host open a list box drawn in the page instead of
   the web view's own pop-up, so the list stacks above modal dialogs and follows the interface scale;
   keys and type-ahead work as in a native list. It never changes a select except by the student's
   choice (then input and change fire as for a native pick), and does nothing outside the host. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const POPUP_ID = 'talvo-native-select-popup';
  const OPTION_ID_PREFIX = 'talvo-native-option-';
  const GROUP_CLASS = 'talvo-native-select-group';
  // Type-ahead text starts afresh after this pause between keys.
  const TYPEAHEAD_RESET_MS = 650;
  const PAGE_STEP = 8;
  const EDGE = 8;
  const GAP = 3;
  const MIN_SPACE = 24;
  // Selects with a picker of their own.
  const OWN_PICKER = '#fontFamilySelect';
  // Layers a list box must stack above (unless docked in the properties pane).
  // Outermost kinds first: a list box inside a dialog card could be clipped or offset by the card.
  const MODAL_LAYERS = Object.freeze(['.talvo-settings-backdrop', '.talvo-ui-dialog-layer', '.modal', '[aria-modal="true"]']);
  const DOCKED = '.docked-properties-dialog,#documentPropertiesPane';

  const isTarget = (el) => !!el && el.tagName === 'SELECT' && !el.multiple && !el.disabled
    && !el.matches(OWN_PICKER) && !(Number(el.size) > 1);
  const isHidden = (el) => el.hidden || el.hasAttribute('hidden') || (el.classList && el.classList.contains('hidden'));

  // The rows a select's list box shows: [{ option, index, disabled, group }] (hidden options left out).
  function selectRows(select) {
    const rows = [];
    const options = Array.from(select.options || []);
    options.forEach((option, index) => {
      const group = option.parentElement && option.parentElement.tagName === 'OPTGROUP' ? option.parentElement : null;
      if (isHidden(option) || (group && isHidden(group))) return;
      rows.push({ option, index, group, disabled: option.disabled || !!(group && group.disabled) });
    });
    return rows;
  }

  // Type-ahead: the first enabled row whose trimmed, lower-cased label starts with the text, or -1.
  function typeAheadIndex(labels, text) {
    const t = String(text || '').toLowerCase();
    if (!t) return -1;
    return labels.findIndex((label) => String(label).trim().toLowerCase().startsWith(t));
  }

  // Where a list box goes: below the select, or above it when it does not fit below and there is more
  // room above. All inputs and outputs are window px except the zoom-divided results.
  function placement(selectRect, listHeight, view, zoom, listWidth) {
    const z = Math.max(0.1, Number(zoom) || 1);
    const below = view.height - selectRect.bottom - EDGE;
    const above = selectRect.top - EDGE;
    const flip = listHeight > below && above > below;
    const available = Math.max(MIN_SPACE, flip ? above : below);
    const height = Math.min(listHeight, available);
    const left = Math.max(EDGE, Math.min(selectRect.left, view.width - EDGE - (Number(listWidth) || 0)));
    const top = flip ? Math.max(EDGE, selectRect.top - height - GAP) : selectRect.bottom + GAP;
    return { flip, maxHeight: height / z, left: left / z, top: top / z, minWidth: Math.min(selectRect.width, view.width - 2 * EDGE) / z };
  }

  function install(win) {
    const doc = win.document;
    if (!doc || !win.TalvoWriteNative) return null;
    doc.documentElement.setAttribute('data-talvo-desktop', 'native');
    let open = null; // { select, list, rows: [{ row, option, disabled }], active, typed, typedAt }

    function label(select) {
      const own = select.getAttribute('aria-label');
      if (own) return own;
      const lab = select.labels && select.labels[0];
      const span = lab ? lab.querySelector('span') : null;
      return span ? span.textContent.trim() : '';
    }
    function container(select) {
      for (const kind of MODAL_LAYERS) {
        const layer = select.closest(kind);
        if (!layer || layer.closest(DOCKED) || layer.classList.contains('hidden')) continue;
        return layer;
      }
      return doc.body;
    }
    function navigable() { return open ? open.rows.filter((r) => !r.disabled) : []; }
    function setActive(entry) {
      if (!open || !entry) return;
      if (open.active) open.active.row.removeAttribute('data-highlighted');
      open.active = entry;
      entry.row.setAttribute('data-highlighted', '');
      open.select.setAttribute('aria-activedescendant', entry.row.id);
      const list = open.list;
      const top = entry.row.offsetTop;
      const bottom = top + entry.row.offsetHeight;
      if (top < list.scrollTop) list.scrollTop = top;
      else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
    }
    function close() {
      if (!open) return;
      const { select, list } = open;
      open = null;
      select.setAttribute('aria-expanded', 'false');
      select.removeAttribute('aria-controls');
      select.removeAttribute('aria-activedescendant');
      list.remove();
    }
    function choose(entry) {
      if (!open || !entry || entry.disabled) return;
      const select = open.select;
      close();
      if (entry.option.parentElement && select.contains(entry.option) && !entry.option.selected) {
        entry.option.selected = true;
        select.dispatchEvent(new win.Event('input', { bubbles: true }));
        select.dispatchEvent(new win.Event('change', { bubbles: true }));
      }
    }
    function build(select) {
      close();
      const rows = selectRows(select);
      if (!rows.length) return;
      try { select.focus({ preventScroll: true }); } catch (err) { /* detached */ }
      const list = doc.createElement('div');
      list.id = POPUP_ID;
      list.className = POPUP_ID;
      list.setAttribute('role', 'listbox');
      const name = label(select);
      if (name) list.setAttribute('aria-label', name);
      const entries = [];
      let lastGroup = null;
      for (const r of rows) {
        if (r.group && r.group !== lastGroup) {
          const heading = doc.createElement('div');
          heading.className = GROUP_CLASS;
          heading.textContent = r.group.label;
          list.appendChild(heading);
        }
        lastGroup = r.group;
        const row = doc.createElement('div');
        row.id = OPTION_ID_PREFIX + r.index;
        row.setAttribute('role', 'option');
        row.setAttribute('aria-selected', r.option.selected ? 'true' : 'false');
        if (r.disabled) row.setAttribute('aria-disabled', 'true');
        row.textContent = r.option.label || r.option.textContent;
        list.appendChild(row);
        entries.push({ row, option: r.option, disabled: r.disabled });
      }
      // Presses never take the focus from the select; a click on an enabled row picks it.
      list.addEventListener('pointerdown', (e) => e.preventDefault());
      list.addEventListener('mousedown', (e) => e.preventDefault());
      list.addEventListener('click', (e) => {
        const row = e.target.closest && e.target.closest('[role="option"]');
        const entry = open && row ? open.rows.find((x) => x.row === row) : null;
        if (entry && !entry.disabled) choose(entry);
      });
      container(select).appendChild(list);
      open = { select, list, rows: entries, active: null, typed: '', typedAt: 0 };
      // Measured where it landed: the list box may sit in a zoomed layer.
      const zoom = parseFloat(win.getComputedStyle(list).zoom) || 1;
      const r = select.getBoundingClientRect();
      list.style.minWidth = Math.min(r.width, win.innerWidth - 2 * EDGE) / zoom + 'px';
      const box = list.getBoundingClientRect();
      const place = placement(r, box.height, { width: win.innerWidth, height: win.innerHeight }, zoom, box.width);
      list.style.maxHeight = place.maxHeight + 'px';
      list.style.left = place.left + 'px';
      list.style.top = place.top + 'px';
      select.setAttribute('aria-haspopup', 'listbox');
      select.setAttribute('aria-expanded', 'true');
      select.setAttribute('aria-controls', POPUP_ID);
      const nav = navigable();
      setActive(entries.find((x) => x.option.selected && !x.disabled) || nav[0]);
    }
    function toggle(select) {
      if (open && open.select === select) close(); else build(select);
    }
    function move(delta, absolute) {
      const nav = navigable();
      if (!nav.length) return;
      let i = nav.indexOf(open.active);
      if (absolute === 'first') i = 0;
      else if (absolute === 'last') i = nav.length - 1;
      else i = Math.max(0, Math.min(nav.length - 1, (i < 0 ? 0 : i) + delta));
      setActive(nav[i]);
    }
    function typeAhead(key, now) {
      if (now - open.typedAt > TYPEAHEAD_RESET_MS) open.typed = '';
      open.typedAt = now;
      open.typed += key.toLowerCase();
      const nav = navigable();
      const i = typeAheadIndex(nav.map((x) => x.row.textContent), open.typed);
      if (i >= 0) setActive(nav[i]);
    }

    const targetOf = (e) => {
      const el = e.target && e.target.nodeType === 1 ? e.target : null;
      const select = el && el.closest ? el.closest('select') : null;
      return isTarget(select) ? select : null;
    };
    doc.addEventListener('pointerdown', (e) => {
      const select = targetOf(e);
      if (select && e.button === 0) { e.preventDefault(); toggle(select); return; }
      if (open && !open.list.contains(e.target)) close();
    }, true);
    // The press opened the list already; the web view must not open its own pop-up after it.
    doc.addEventListener('mousedown', (e) => { if (targetOf(e) && e.button === 0) e.preventDefault(); }, true);
    doc.addEventListener('click', (e) => {
      const select = targetOf(e);
      if (select && e.detail === 0) { e.preventDefault(); toggle(select); }
    }, true);
    doc.addEventListener('keydown', (e) => {
      if (e.isComposing || e.keyCode === 229) return;
      if (!open) {
        const select = targetOf(e);
        if (!select) return;
        if (e.key === ' ' || e.key === 'Enter' || e.key === 'F4' || (e.altKey && e.key === 'ArrowDown')) {
          e.preventDefault();
          e.stopImmediatePropagation();
          build(select);
        }
        return;
      }
      if (e.key === 'Tab') { close(); return; }
      if (e.ctrlKey || e.metaKey) return;
      // The open list owns the key: a dialog's own Escape must not close the dialog under it.
      e.preventDefault();
      e.stopImmediatePropagation();
      const k = e.key;
      if (k === 'Escape' || k === 'F4' || (e.altKey && k === 'ArrowUp')) close();
      else if (k === 'Enter' || k === ' ') choose(open.active);
      else if (k === 'Home') move(0, 'first');
      else if (k === 'End') move(0, 'last');
      else if (k === 'ArrowDown') move(1);
      else if (k === 'ArrowUp') move(-1);
      else if (k === 'PageDown') move(PAGE_STEP);
      else if (k === 'PageUp') move(-PAGE_STEP);
      else if (k.length === 1 && !e.altKey) typeAhead(k, Date.now());
    }, true);
    doc.addEventListener('focusin', (e) => { if (open && e.target !== open.select && !open.list.contains(e.target)) close(); }, true);
    doc.addEventListener('scroll', (e) => {
      if (!open) return;
      const t = e.target;
      if (t === open.list || (t.nodeType === 1 && open.list.contains(t))) return;
      if (t === doc || t === doc.documentElement || (t.nodeType === 1 && t.contains(open.select))) close();
    }, true);
    win.addEventListener('resize', () => close());
    return { close, isOpen: () => !!open, open: (select) => build(select) };
  }

  const installed = root.document ? install(root) : null;
  root.TalvoNativeDropdowns = Object.freeze({
    VERSION, POPUP_ID, TYPEAHEAD_RESET_MS, selectRows, typeAheadIndex, placement, install,
    close: () => { if (installed) installed.close(); },
    get active() { return !!installed; }
  });
})(typeof window !== 'undefined' ? window : globalThis);
