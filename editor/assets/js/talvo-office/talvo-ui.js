// TalvoUI: the editor's shared interaction kit: dresses the ribbon and every element added later,
// and offers popovers, menus, dialogs, pickers, colour and gradient tools, object formatting
// controls and the protection password hash. It holds no document state and never dispatches
// editor commands; new password hashes are always salted and stretched (never a weak fallback).
(function () {
  'use strict';
  const VERSION = '1.49.0';
  const hasDom = () => typeof document !== 'undefined' && document && typeof document.createElement === 'function';

  // ---------------------------------------------------------------- small helpers
  function escapeHtml(value) {
    return String(value == null ? '' : value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }
  function clamp(n, a, b) {
    const v = Number(n);
    const x = Number.isFinite(v) ? v : 0;
    return Math.min(Math.max(x, a), b);
  }
  function round(n, places = 1) {
    const f = 10 ** places;
    return Math.round((Number(n) || 0) * f) / f;
  }
  const rand36 = (n) => {
    let s = '';
    while (s.length < n) s += Math.random().toString(36).slice(2);
    return s.slice(0, n);
  };
  const tr = (key, fallback) => {
    try {
      if (window.TalvoI18n && typeof window.TalvoI18n.t === 'function') return window.TalvoI18n.t(key, fallback);
    } catch { /* the translator is optional here */ }
    return fallback;
  };
  const a11y = () => window.TalvoAccessibility || null;
  const icons = () => window.TalvoIcons || null;
  function icon(name, className) {
    const set = icons();
    return set && typeof set.svg === 'function' ? set.svg(name, className) : '';
  }
  function drawIcons(root) {
    const set = icons();
    if (set && typeof set.hydrate === 'function' && root) set.hydrate(root);
  }
  function focusQuietly(el) {
    if (!el || typeof el.focus !== 'function' || !el.isConnected) return;
    try { el.focus({ preventScroll: true }); } catch { el.focus(); }
  }
  const frame = (fn) => (typeof window.requestAnimationFrame === 'function' ? window.requestAnimationFrame(fn) : setTimeout(fn, 0));
  // Elements under scope matching selector, scope itself included.
  function all(scope, selector) {
    if (!scope) return [];
    const out = [];
    if (scope.nodeType === 1 && scope.matches(selector)) out.push(scope);
    if (typeof scope.querySelectorAll === 'function') out.push(...scope.querySelectorAll(selector));
    return out;
  }
  function isVisible(el) {
    if (!el || el.hidden || el.classList.contains('hidden') || el.getAttribute('aria-hidden') === 'true') return false;
    const view = el.ownerDocument.defaultView;
    return !(view && view.getComputedStyle(el).display === 'none');
  }
  function cssZoom(node) {
    let zoom = 1;
    const view = node.ownerDocument.defaultView;
    for (let el = node; el && el.nodeType === 1; el = el.parentElement) {
      const z = parseFloat(view.getComputedStyle(el).zoom);
      if (Number.isFinite(z) && z > 0) zoom *= z;
    }
    return zoom;
  }
  function viewport() {
    const de = document.documentElement;
    return { width: window.innerWidth || de.clientWidth || 0, height: window.innerHeight || de.clientHeight || 0 };
  }

  // ---------------------------------------------------------------- ribbon vocabulary
  const RIBBON_GROUPS = Object.freeze({
    history: ['history'], clipboard: ['clipboard', 'edit'], font: ['font', 'character'], paragraph: ['paragraph'], list: ['list'],
    alignment: ['alignment'], editing: ['editing'], tables: ['tables', 'table'],
    illustrations: ['illustrations', 'media', 'shapes', 'shape', 'content'], links: ['links', 'link'], text: ['text'],
    symbols: ['symbols', 'symbol'], fill: ['fill'], line: ['line', 'color'], corners: ['corners'], arrange: ['arrange'],
    rotate: ['rotate'], transform: ['transform'], objects: ['objects', 'object'], image: ['image', 'picture'], size: ['size'],
  });
  const cmd = (icon, group) => Object.freeze(group ? { icon, group } : { icon });
  const RIBBON_COMMANDS = Object.freeze({
    paste: cmd('clipboard-paste', 'clipboard'), cut: cmd('scissors', 'clipboard'), copy: cmd('copy', 'clipboard'),
    formatPainter: cmd('paint-roller', 'clipboard'),
    undo: cmd('undo-2', 'history'), redo: cmd('redo-2', 'history'), history: cmd('history', 'history'),
    search: cmd('search', 'editing'), find: cmd('search', 'editing'), replace: cmd('arrow-right-left', 'editing'),
    goTo: cmd('panel-top', 'editing'), selectAll: cmd('mouse-pointer-2', 'editing'),
    fontSizeIncrease: cmd('a-arrow-up', 'font'), fontSizeDecrease: cmd('a-arrow-down', 'font'), changeCase: cmd('case-sensitive', 'font'),
    bold: cmd('bold', 'font'), italic: cmd('italic', 'font'), underline: cmd('underline', 'font'), strikethrough: cmd('strikethrough', 'font'),
    subscript: cmd('subscript', 'font'), superscript: cmd('superscript', 'font'), clearFormatting: cmd('remove-formatting', 'font'),
    textColor: cmd('type', 'font'), highlight: cmd('highlighter', 'font'), fillColor: cmd('paint-bucket', 'font'), borders: cmd('square', 'font'),
    alignLeft: cmd('align-left'), alignCenter: cmd('align-center'), alignRight: cmd('align-right'), justify: cmd('align-justify'),
    lineSpacing: cmd('list-chevrons-up-down'), bullets: cmd('list'), numbering: cmd('list-ordered'),
    decreaseIndent: cmd('list-indent-decrease'), increaseIndent: cmd('list-indent-increase'),
    link: cmd('link', 'links'), image: cmd('image', 'illustrations'), chart: cmd('chart-column', 'illustrations'),
    shape: cmd('shapes', 'illustrations'), connector: cmd('cable', 'illustrations'), table: cmd('table-2', 'tables'),
    textFrame: cmd('square-dashed-text', 'text'), symbol: cmd('omega', 'symbols'), formula: cmd('sigma', 'symbols'),
    crop: cmd('crop', 'image'), replaceImage: cmd('replace', 'image'), shapeStyle: cmd('brush', 'fill'), fill: cmd('paint-bucket', 'fill'),
    lineColor: cmd('brush', 'line'), group: cmd('group', 'objects'), ungroup: cmd('ungroup', 'objects'),
    bringFront: cmd('layers-arrow-up', 'arrange'), bringForward: cmd('layer-arrow-up', 'arrange'),
    sendBackward: cmd('layer-arrow-down', 'arrange'), sendBack: cmd('layers-arrow-down', 'arrange'),
    rotateLeft: cmd('rotate-ccw', 'rotate'), rotateRight: cmd('rotate-cw', 'rotate'),
    flipHorizontal: cmd('flip-horizontal-2', 'transform'), flipVertical: cmd('flip-vertical-2', 'transform'),
  });
  const squash = (text) => String(text || '').toLowerCase().replace(/[^a-z]/g, '');
  const ALIAS = new Map();
  for (const [key, aliases] of Object.entries(RIBBON_GROUPS)) for (const a of aliases) ALIAS.set(squash(a), key);

  function canonicalRibbonGroupKey(group) {
    if (!group) return '';
    const own = group.getAttribute && group.getAttribute('data-talvo-ribbon-group');
    if (own && Object.prototype.hasOwnProperty.call(RIBBON_GROUPS, own)) return own;
    const label = group.querySelector && group.querySelector(':scope > .group-label');
    if (!label) return '';
    return ALIAS.get(squash(label.getAttribute('data-i18n'))) || ALIAS.get(squash(label.textContent)) || '';
  }
  function canonicalizeRibbonGroups(scope = document) {
    let n = 0;
    for (const group of all(scope, '.ribbon-group')) {
      const key = canonicalRibbonGroupKey(group);
      if (!key) continue;
      group.setAttribute('data-talvo-ribbon-group', key);
      group.classList.add('talvo-ui-ribbon-' + key);
      n += 1;
    }
    return n;
  }
  function canonicalizeRibbonCommands(scope = document) {
    let changed = false;
    for (const el of all(scope, '[data-talvo-command]')) {
      const key = el.getAttribute('data-talvo-command');
      const spec = Object.prototype.hasOwnProperty.call(RIBBON_COMMANDS, key) ? RIBBON_COMMANDS[key] : null;
      if (!spec) continue;
      el.classList.add('talvo-ui-command-' + key);
      const glyph = el.querySelector('[data-lucide]');
      if (glyph && glyph.getAttribute('data-lucide') !== spec.icon) {
        glyph.setAttribute('data-lucide', spec.icon);
        changed = true;
      }
    }
    if (changed) drawIcons(scope);
    return changed;
  }
  const DROPDOWN_SELECTOR = '[data-office-menu],[data-color-menu-trigger],.file-menu-wrap>button,.shape-fill-menu-wrap>button,'
    + '.office-menu-trigger,.office-color-menu-trigger';
  function canonicalizeRibbonDropdowns(scope = document) {
    let n = 0;
    for (const trigger of all(scope, DROPDOWN_SELECTOR)) {
      if (trigger.getAttribute('data-talvo-no-caret') === '1' || trigger.getAttribute('aria-haspopup') === 'false') continue;
      trigger.classList.add('talvo-ui-dropdown-trigger', 'talvo-ui-split-trigger');
      if (!trigger.querySelector(':scope > .talvo-ribbon-caret')) {
        const caret = document.createElement('span');
        caret.className = 'talvo-ribbon-caret';
        caret.setAttribute('aria-hidden', 'true');
        trigger.appendChild(caret);
      }
      if (!trigger.hasAttribute('aria-haspopup')) trigger.setAttribute('aria-haspopup', 'menu');
      if (trigger.getAttribute('data-talvo-auto-menu') === '1') bindAutoMenu(trigger);
      n += 1;
    }
    return n;
  }
  // A trigger that opens the drop-down beside it by itself (the kit's own wiring).
  function bindAutoMenu(trigger) {
    if (trigger.getAttribute('data-talvo-ui-auto-bound') === '1') return;
    const menu = trigger.parentElement && trigger.parentElement.querySelector(':scope > .file-popup');
    if (!menu) return;
    trigger.setAttribute('data-talvo-ui-auto-bound', '1');
    trigger.addEventListener('click', (event) => {
      event.preventDefault();
      if (isVisible(menu) && menu.classList.contains('talvo-ui-popover')) {
        closeFloating(menu);
        return;
      }
      for (const other of document.querySelectorAll('.file-popup.talvo-ui-popover:not(.hidden)')) if (other !== menu) closeFloating(other);
      openPopover(menu, { anchor: trigger, placement: 'bottom-start', gap: 5, margin: 8 });
    });
    menu.addEventListener('click', (event) => {
      const item = event.target.closest('button,[role="menuitem"]');
      if (!item || !menu.contains(item)) return;
      // Close after every handler of this click (the item's and the page's delegated ones) ran.
      setTimeout(() => closeFloating(menu, { restoreFocus: false }), 0);
    });
  }

  // ---------------------------------------------------------------- dressing
  // A ribbon group's tab stop depends on which of its buttons CSS shows; in a panel not shown yet that is
  // read when the panel first shows (reading it at start costs tens of ms before the editor is editable).
  const panelShown = (panel) => panel.classList.contains('active') && !panel.classList.contains('contextual-hidden') && !panel.hidden;
  const unsettled = new Map();
  let panelWatch = null;
  function settleShownPanels(records) {
    for (const { target } of records) {
      const toolbars = unsettled.get(target);
      if (!toolbars || !panelShown(target)) continue;
      unsettled.delete(target);
      for (const toolbar of toolbars) toolbar.settle();
    }
    if (!unsettled.size && panelWatch) { panelWatch.disconnect(); panelWatch = null; }
  }
  function settleWhenShown(panel, toolbar) {
    if (typeof MutationObserver !== 'function') { toolbar.settle(); return; }
    if (!panelWatch) panelWatch = new MutationObserver(settleShownPanels);
    if (!unsettled.has(panel)) {
      unsettled.set(panel, []);
      panelWatch.observe(panel, { attributes: true, attributeFilter: ['class', 'hidden'] });
    }
    unsettled.get(panel).push(toolbar);
  }
  function bindRibbonToolbar(kit, group) {
    const panel = group.closest('.ribbon-panel');
    const later = !!panel && !panelShown(panel);
    const toolbar = kit.bindToolbarNavigation(group, { selector: 'button:not([disabled])', deferStyle: later });
    if (later && toolbar && typeof toolbar.settle === 'function') settleWhenShown(panel, toolbar);
  }
  function hydrate(scope = document) {
    if (!hasDom() || !scope) return;
    document.documentElement.setAttribute('data-talvo-ui-runtime', VERSION);
    const kit = a11y();
    for (const group of all(scope, '.ribbon-group')) {
      group.classList.add('talvo-ui-ribbon-group');
      if (!group.hasAttribute('aria-label')) {
        const label = group.querySelector(':scope > .group-label');
        const text = label ? label.textContent.trim() : '';
        if (text) group.setAttribute('aria-label', text);
      }
      group.setAttribute('role', 'toolbar');
      if (kit && typeof kit.bindToolbarNavigation === 'function') bindRibbonToolbar(kit, group);
    }
    for (const tabs of all(scope, '.ribbon-tabs')) bindRibbonTabs(tabs);
    for (const button of all(scope, '.ribbon-button')) {
      button.classList.add('talvo-ui-ribbon-command');
      if (button.tagName === 'BUTTON' && button.getAttribute('type') !== 'button') button.setAttribute('type', 'button');
    }
    for (const menu of all(scope, '.context-menu,.doc-object-context-menu')) bindContextMenu(menu);
    for (const picker of all(scope, '.talvo-doc-shape-picker')) bindGridGallery(picker, { selector: '[data-shape-kind]', columns: 3 });
    canonicalizeRibbonGroups(scope);
    canonicalizeRibbonCommands(scope);
    canonicalizeRibbonDropdowns(scope);
    for (const card of all(scope, '.dialog-card')) card.classList.add('talvo-ui-dialog-card');
  }

  // ---------------------------------------------------------------- ribbon tabs
  const safeKey = (key) => String(key || '').toLowerCase().replace(/[^a-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '');
  // Not aria-hidden: the sync below writes that itself, so a contextual tab hidden at start would stay
  // out of the tab bar once the editor showed it.
  const tabVisible = (tab) => !tab.hidden && !tab.classList.contains('hidden') && !tab.classList.contains('contextual-hidden')
    && !tab.disabled;
  function panelFor(container, key) {
    const root = container.closest('.doc-app') || container.ownerDocument;
    return Array.from(root.querySelectorAll('.ribbon-panel')).find((p) => (p.getAttribute('data-panel') || p.getAttribute('data-contextual')) === key) || null;
  }
  const setAttr = (el, name, value) => {
    if (value === null) { if (el.hasAttribute(name)) el.removeAttribute(name); } else if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  };
  function syncRibbonTabs(container) {
    const tabs = Array.from(container.querySelectorAll('.ribbon-tab'));
    const visible = tabs.filter(tabVisible);
    const active = visible.find((t) => t.classList.contains('active')) || visible[0] || null;
    const focusLost = tabs.some((t) => t === document.activeElement && !tabVisible(t));
    for (const tab of tabs) {
      const on = tab === active;
      setAttr(tab, 'aria-selected', on ? 'true' : 'false');
      setAttr(tab, 'tabindex', on ? '0' : '-1');
      setAttr(tab, 'aria-hidden', tabVisible(tab) ? null : 'true');
      const panel = panelFor(container, tab.getAttribute('data-tab'));
      if (panel) setAttr(panel, 'aria-hidden', on && panelShown(panel) ? 'false' : 'true');
    }
    if (focusLost && active) focusQuietly(active);
  }
  // The tab bar is marked again whenever a tab or panel is shown, hidden or switched, by whatever road:
  // a click, the arrows on the tab bar, or the editor itself (a picture selected opens the Picture tab,
  // the caret in a table shows the Table tab). The records come after the switching code has run.
  function watchRibbonTabs(container) {
    if (typeof MutationObserver !== 'function') return;
    const watch = new MutationObserver(() => syncRibbonTabs(container));
    for (const tab of container.querySelectorAll('.ribbon-tab')) {
      watch.observe(tab, { attributes: true, attributeFilter: ['class', 'hidden', 'disabled'] });
      const panel = panelFor(container, tab.getAttribute('data-tab'));
      if (panel) watch.observe(panel, { attributes: true, attributeFilter: ['class', 'hidden'] });
    }
  }
  function bindRibbonTabs(container) {
    if (!container || container.getAttribute('data-talvo-ui-tabs-bound') === '1') return;
    container.setAttribute('data-talvo-ui-tabs-bound', '1');
    container.setAttribute('role', 'tablist');
    if (!container.hasAttribute('aria-label')) container.setAttribute('aria-label', 'Ribbon tabs');
    Array.from(container.querySelectorAll('.ribbon-tab')).forEach((tab, i) => {
      const key = safeKey(tab.getAttribute('data-tab'));
      tab.setAttribute('role', 'tab');
      if (!tab.id) tab.id = `talvo-ribbon-tab-${key}-${i + 1}`;
      const panel = panelFor(container, tab.getAttribute('data-tab'));
      if (panel) {
        if (!panel.id) panel.id = `talvo-ribbon-panel-${key}-${i + 1}`;
        panel.setAttribute('role', 'tabpanel');
        panel.setAttribute('aria-labelledby', tab.id);
        panel.tabIndex = -1;
        tab.setAttribute('aria-controls', panel.id);
      }
    });
    container.addEventListener('keydown', (event) => {
      const tab = event.target.closest('.ribbon-tab');
      if (!tab || !container.contains(tab)) return;
      const visible = Array.from(container.querySelectorAll('.ribbon-tab')).filter(tabVisible);
      const i = visible.indexOf(tab);
      let target = null;
      const ctrl = event.ctrlKey;
      if (event.key === 'ArrowRight' || (ctrl && event.key === 'PageDown')) target = visible[(i + 1) % visible.length];
      else if (event.key === 'ArrowLeft' || (ctrl && event.key === 'PageUp')) target = visible[(i - 1 + visible.length) % visible.length];
      else if (event.key === 'Home') target = visible[0];
      else if (event.key === 'End') target = visible[visible.length - 1];
      else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        tab.click();
        return;
      } else return;
      event.preventDefault();
      if (target) { focusQuietly(target); target.click(); }
    });
    watchRibbonTabs(container);
    syncRibbonTabs(container);
  }

  // ---------------------------------------------------------------- contextual tabs
  function createContextualRibbonController(options = {}) {
    const root = options.rootNode || document;
    const tabSelector = options.tabSelector || '.ribbon-tab';
    const panelSelector = options.panelSelector || '.ribbon-panel';
    const fallback = options.fallbackTab || 'home';
    const tabKey = (tab) => (options.tabKey && options.tabKey(tab)) || tab.getAttribute('data-contextual') || tab.getAttribute('data-tab');
    const panelKey = (p) => (options.panelKey && options.panelKey(p)) || p.getAttribute('data-contextual') || p.getAttribute('data-panel');
    const tabs = () => Array.from(root.querySelectorAll(tabSelector));
    const panels = () => Array.from(root.querySelectorAll(panelSelector));
    const isCtxTab = (t) => t.classList.contains('contextual-ribbon-tab') || t.hasAttribute('data-contextual');
    const isCtxPanel = (p) => p.classList.contains('contextual-ribbon-panel') || p.hasAttribute('data-contextual');
    const resync = () => { for (const c of root.querySelectorAll('.ribbon-tabs')) if (c.getAttribute('data-talvo-ui-tabs-bound') === '1') syncRibbonTabs(c); };

    function activeKey() {
      const tab = tabs().find((t) => t.classList.contains('active'));
      return tab ? tabKey(tab) : '';
    }
    function setActive(key) {
      if (typeof options.activateTab === 'function') options.activateTab(key);
      else {
        for (const t of tabs()) t.classList.toggle('active', tabKey(t) === key);
        for (const p of panels()) p.classList.toggle('active', panelKey(p) === key);
      }
      resync();
    }
    function setVisible(key, visible) {
      for (const t of tabs()) {
        if (!isCtxTab(t) || tabKey(t) !== key) continue;
        t.classList.toggle('contextual-hidden', !visible);
        t.classList.remove('hidden');
        t.setAttribute('aria-hidden', visible ? 'false' : 'true');
      }
      for (const p of panels()) {
        if (!isCtxPanel(p) || panelKey(p) !== key) continue;
        p.classList.toggle('contextual-hidden', !visible);
        p.classList.remove('hidden');
        p.setAttribute('aria-hidden', visible ? 'false' : 'true');
      }
      resync();
    }
    function sync(visibleMap = {}, opts = {}) {
      const hadFocus = tabs().find((t) => t === document.activeElement) || null;
      const keys = new Set(tabs().filter(isCtxTab).map(tabKey));
      for (const key of keys) setVisible(key, Boolean(visibleMap[key]));
      const activeTab = tabs().find((t) => t.classList.contains('active'));
      if (activeTab && isCtxTab(activeTab) && !visibleMap[tabKey(activeTab)]) setActive(opts.fallbackTab || fallback);
      if (opts.activate && visibleMap[opts.activate]) setActive(opts.activate);
      if (hadFocus && (hadFocus.classList.contains('contextual-hidden') || !hadFocus.isConnected)) {
        const now = tabs().find((t) => t.classList.contains('active'));
        focusQuietly(now);
      }
      return { active: activeKey(), visible: [...keys].filter((k) => visibleMap[k]) };
    }
    return { sync, setVisible, setActive, activeKey, hideAll: () => sync({}) };
  }

  // ---------------------------------------------------------------- live ribbon inputs
  const LIVE_TYPES = new Set(['number', 'range', 'text', '']);
  function isRibbonLiveControl(el) {
    if (!el || !el.closest || !el.closest('.ribbon-panel')) return false;
    if (el.closest('[data-talvo-font-size-combo="1"]') || el.classList.contains('office-font-size')) return false;
    if (el.getAttribute('data-ribbon-control') === 'font-size') return false;
    if (el.tagName === 'TEXTAREA') return true;
    if (el.tagName !== 'INPUT') return false;
    return LIVE_TYPES.has((el.getAttribute('type') || '').toLowerCase());
  }
  const liveBound = new WeakMap();
  function bindRibbonLiveInputs(scope = document) {
    if (!scope) return null;
    if (liveBound.has(scope)) return liveBound.get(scope);
    const remembered = new WeakMap();
    const onInput = (event) => {
      const el = event.target;
      if (!isRibbonLiveControl(el)) return;
      remembered.set(el, el.value);
      const change = new Event('change', { bubbles: true });
      change.__talvoLive = true;
      el.dispatchEvent(change);
    };
    const onChange = (event) => {
      const el = event.target;
      if (event.__talvoLive || !isRibbonLiveControl(el)) return;
      if (remembered.has(el) && remembered.get(el) === el.value) {
        event.stopImmediatePropagation();
        event.preventDefault();
      }
    };
    scope.addEventListener('input', onInput, true);
    scope.addEventListener('change', onChange, true);
    const api = {
      isLiveControl: isRibbonLiveControl,
      destroy() {
        scope.removeEventListener('input', onInput, true);
        scope.removeEventListener('change', onChange, true);
        liveBound.delete(scope);
      },
    };
    liveBound.set(scope, api);
    return api;
  }

  // ---------------------------------------------------------------- font size combo box
  const FONT_SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72];
  function setupFontSizeCombos(scope = document) {
    for (const input of all(scope, 'input.office-font-size,[data-ribbon-control="font-size"]')) {
      if (input.tagName !== 'INPUT' || input.closest('[data-talvo-font-size-combo="1"]')) continue;
      input.setAttribute('data-talvo-min', input.getAttribute('min') || '1');
      input.setAttribute('data-talvo-max', input.getAttribute('max') || '240');
      input.setAttribute('data-talvo-step', input.getAttribute('step') || '0.5');
      input.removeAttribute('list');
      input.type = 'text';
      input.setAttribute('inputmode', 'decimal');
      const combo = document.createElement('span');
      combo.className = 'talvo-font-size-combo';
      combo.setAttribute('data-talvo-font-size-combo', '1');
      input.replaceWith(combo);
      combo.appendChild(input);
      const toggle = document.createElement('button');
      toggle.type = 'button';
      toggle.className = 'talvo-font-size-toggle';
      toggle.setAttribute('aria-label', tr('fontSize', 'Font size'));
      toggle.setAttribute('aria-haspopup', 'menu');
      toggle.setAttribute('aria-expanded', 'false');
      toggle.setAttribute('data-talvo-no-caret', '1');
      combo.appendChild(toggle);
      const menu = document.createElement('div');
      menu.className = 'talvo-font-size-menu hidden';
      menu.setAttribute('role', 'menu');
      menu.innerHTML = FONT_SIZES.map((s) => `<button type="button" role="menuitem" data-font-size-value="${s}">${s}</button>`).join('');
      document.body.appendChild(menu);
      const close = () => {
        if (menu.classList.contains('hidden')) return;
        menu.classList.add('hidden');
        toggle.setAttribute('aria-expanded', 'false');
        document.removeEventListener('pointerdown', outside, true);
      };
      const outside = (event) => { if (!menu.contains(event.target) && !combo.contains(event.target)) close(); };
      const open = () => {
        const r = combo.getBoundingClientRect();
        menu.classList.remove('hidden');
        menu.style.left = `${Math.round(r.left)}px`;
        menu.style.top = `${Math.round(r.bottom + 3)}px`;
        menu.style.minWidth = `${Math.round(r.width)}px`;
        toggle.setAttribute('aria-expanded', 'true');
        document.addEventListener('pointerdown', outside, true);
      };
      toggle.addEventListener('click', () => (menu.classList.contains('hidden') ? open() : close()));
      menu.addEventListener('click', (event) => {
        const item = event.target.closest('[data-font-size-value]');
        if (!item) return;
        focusQuietly(input);
        input.value = item.getAttribute('data-font-size-value');
        close();
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
      input.addEventListener('keydown', (event) => {
        if (event.altKey && event.key === 'ArrowDown') { event.preventDefault(); open(); }
        else if (event.key === 'Escape') close();
        else if (event.key === 'Enter') { close(); input.blur(); }
      });
    }
  }

  // ---------------------------------------------------------------- floating layer
  const floating = new WeakMap(); // node -> {anchor, returnFocus, remove, closing}
  const openFloats = new Set();

  function positionFloating(node, anchor, options = {}) {
    if (!node || !anchor) return null;
    const gap = options.gap ?? 5;
    const margin = options.margin ?? 8;
    const vp = viewport();
    const zoom = cssZoom(node) || 1;
    node.style.position = 'fixed';
    node.style.maxWidth = `${Math.max(120, vp.width - 2 * margin) / zoom}px`;
    node.style.maxHeight = `${Math.max(80, vp.height - 2 * margin) / zoom}px`;
    const a = anchor.getBoundingClientRect();
    const r = node.getBoundingClientRect();
    let left = clamp(a.left, margin, Math.max(margin, vp.width - margin - r.width));
    let top = a.bottom + gap;
    if (top + r.height > vp.height - margin) {
      const above = a.top - gap - r.height;
      top = Math.max(margin, above);
    }
    node.style.left = `${left / zoom}px`;
    node.style.top = `${top / zoom}px`;
    return { left, top, width: r.width, height: r.height };
  }

  function openPopover(node, options = {}) {
    if (!node || !hasDom()) return null;
    const anchor = options.anchor || null;
    const gap = options.gap ?? 5;
    const margin = options.margin ?? 8;
    if (node.closest('.ribbon-panel') && node.parentElement !== document.body) document.body.appendChild(node);
    hydrate(node);
    node.classList.add('talvo-ui-floating', 'talvo-ui-popover');
    node.style.visibility = 'hidden';
    node.classList.remove('hidden');
    node.hidden = false;
    node.style.position = 'fixed';
    node.style.left = '0px';
    node.style.top = '0px';
    const vp = viewport();
    const zoom = cssZoom(node) || 1;
    node.style.maxWidth = `${Math.max(120, vp.width - 2 * margin) / zoom}px`;
    node.style.maxHeight = `${Math.max(80, vp.height - 2 * margin) / zoom}px`;
    const r = node.getBoundingClientRect();
    let left = margin;
    let top = margin;
    if (anchor) {
      const a = anchor.getBoundingClientRect();
      left = a.left;
      top = a.bottom + gap;
      // No room below but more room above: open upwards.
      if (top + r.height > vp.height - margin && a.top - gap - r.height >= margin - 0.5) top = a.top - gap - r.height;
      else if (top + r.height > vp.height - margin && a.top > vp.height - a.bottom) top = Math.max(margin, a.top - gap - r.height);
    }
    left = clamp(left, margin, Math.max(margin, vp.width - margin - r.width));
    top = clamp(top, margin, Math.max(margin, vp.height - margin - r.height));
    node.style.left = `${left / zoom}px`;
    node.style.top = `${top / zoom}px`;
    node.style.visibility = '';
    node.setAttribute('aria-hidden', 'false');
    if (anchor) anchor.setAttribute('aria-expanded', 'true');
    const prior = floating.get(node);
    floating.set(node, {
      anchor,
      returnFocus: options.returnFocus || (prior && prior.returnFocus) || (anchor && anchor.isConnected ? anchor : document.activeElement),
      remove: Boolean(options.removeOnClose),
      closing: false,
    });
    openFloats.add(node);
    return { left, top, width: r.width, height: r.height };
  }

  function closeFloating(node, options = {}) {
    if (!node) return false;
    const state = floating.get(node) || { anchor: null, returnFocus: null, remove: false, closing: false };
    if (state.closing) return false;
    state.closing = true;
    floating.set(node, state);
    if (state.anchor) state.anchor.setAttribute('aria-expanded', 'false');
    node.setAttribute('aria-hidden', 'true');
    if (options.remove || state.remove) node.remove(); else node.classList.add('hidden');
    openFloats.delete(node);
    if (options.dispatch !== false) {
      try { node.dispatchEvent(new CustomEvent('talvo-ui-floating-dismiss', { bubbles: true })); } catch { /* detached */ }
    }
    if (options.restoreFocus !== false && state.returnFocus && state.returnFocus.isConnected) focusQuietly(state.returnFocus);
    state.closing = false;
    return true;
  }
  const closePopover = closeFloating;

  function openContextMenu(menu, options = {}) {
    if (!menu || !hasDom()) return null;
    const margin = options.margin ?? 8;
    if (!menu.isConnected) document.body.appendChild(menu);
    hydrate(menu);
    bindContextMenu(menu);
    menu.classList.add('talvo-ui-floating');
    menu.style.visibility = 'hidden';
    menu.classList.remove('hidden');
    menu.hidden = false;
    menu.style.position = 'fixed';
    menu.style.left = '0px';
    menu.style.top = '0px';
    const layoutWidth = menu.offsetWidth || 1;
    const zoom = menu.getBoundingClientRect().width / layoutWidth || 1;
    const vp = viewport();
    const maxW = (vp.width - 2 * margin) / zoom;
    const maxH = (vp.height - 2 * margin) / zoom;
    menu.style.maxWidth = `${maxW}px`;
    menu.style.maxHeight = `${maxH}px`;
    menu.style.overflow = 'auto';
    if (menu.offsetWidth > maxW) menu.style.minWidth = '0';
    menu.scrollTop = 0;
    const r = menu.getBoundingClientRect();
    const left = clamp(Number(options.x) || 0, margin, Math.max(margin, vp.width - margin - r.width));
    const top = clamp(Number(options.y) || 0, margin, Math.max(margin, vp.height - margin - r.height));
    menu.style.left = `${left / zoom}px`;
    menu.style.top = `${top / zoom}px`;
    menu.style.visibility = '';
    menu.setAttribute('aria-hidden', 'false');
    floating.set(menu, { anchor: null, returnFocus: document.activeElement, remove: Boolean(options.removeOnClose), closing: false });
    openFloats.add(menu);
    if (options.focusFirst) {
      const first = menuItems(menu)[0];
      if (first) focusQuietly(first);
    }
    return { left, top, width: r.width, height: r.height };
  }

  const menuItems = (menu) => Array.from(menu.querySelectorAll('button,[role="menuitem"]'))
    .filter((b) => !b.disabled && b.getAttribute('aria-disabled') !== 'true' && !b.hidden && !b.classList.contains('hidden'));

  function bindContextMenu(menu) {
    if (!menu || menu.getAttribute('data-talvo-ui-menu-bound') === '1') return;
    menu.setAttribute('data-talvo-ui-menu-bound', '1');
    menu.classList.add('talvo-ui-context-menu');
    menu.setAttribute('role', 'menu');
    if (!menu.hasAttribute('tabindex')) menu.tabIndex = -1;
    const dress = () => {
      const items = menuItems(menu);
      for (const b of menu.querySelectorAll('button')) {
        b.setAttribute('role', 'menuitem');
        if (b.getAttribute('type') !== 'button') b.setAttribute('type', 'button');
        if (b.disabled) b.setAttribute('aria-disabled', 'true');
        b.tabIndex = -1;
      }
      if (items[0]) items[0].tabIndex = 0;
    };
    dress();
    menu.addEventListener('focusin', dress);
    menu.addEventListener('keydown', (event) => {
      const items = menuItems(menu);
      const i = items.indexOf(document.activeElement);
      let target = null;
      if (event.key === 'ArrowDown') target = items[(i + 1) % items.length];
      else if (event.key === 'ArrowUp') target = items[(i - 1 + items.length) % items.length];
      else if (event.key === 'Home') target = items[0];
      else if (event.key === 'End') target = items[items.length - 1];
      else if (event.key === 'Enter' || event.key === ' ') {
        if (i >= 0) { event.preventDefault(); items[i].click(); }
        return;
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        closeFloating(menu);
        menu.dispatchEvent(new CustomEvent('talvo-ui-menu-dismiss', { bubbles: true }));
        return;
      } else return;
      event.preventDefault();
      if (target) focusQuietly(target);
    });
  }

  // Outside presses and Escape close the kit's open popovers (menus that stay in body stay hidden).
  function onGlobalPointerDown(event) {
    for (const node of Array.from(openFloats)) {
      if (!node.isConnected || node.classList.contains('hidden')) { openFloats.delete(node); continue; }
      const state = floating.get(node);
      if (node.contains(event.target) || (state && state.anchor && state.anchor.contains(event.target))) continue;
      if (event.target.closest && event.target.closest('.talvo-ui-color-popover,.font-picker-popover')) continue;
      closeFloating(node, { restoreFocus: false });
    }
  }
  function onGlobalKeyDown(event) {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    const open = Array.from(openFloats).filter((n) => n.isConnected && !n.classList.contains('hidden'));
    const top = open[open.length - 1];
    if (top) {
      event.preventDefault();
      closeFloating(top);
    }
  }

  // ---------------------------------------------------------------- option lists and grids
  function bindOptionList(list, options = {}) {
    if (!list || list.getAttribute('data-talvo-ui-options-bound') === '1') return null;
    list.setAttribute('data-talvo-ui-options-bound', '1');
    const columns = Math.max(1, Number(options.columns) || 1);
    let typed = '';
    let typedAt = 0;
    const items = () => Array.from(list.querySelectorAll('[role="option"],[role="gridcell"],button[data-talvo-option]'))
      .filter((el) => !el.disabled && el.getAttribute('aria-disabled') !== 'true' && !el.hidden && !el.classList.contains('hidden'));
    const sync = () => {
      const all = items();
      const current = all.find((el) => el.getAttribute('aria-selected') === 'true' || el.classList.contains('selected'))
        || all.find((el) => el.tabIndex === 0) || all[0];
      for (const el of all) el.tabIndex = el === current ? 0 : -1;
    };
    const go = (target) => {
      if (!target) return;
      for (const el of items()) el.tabIndex = el === target ? 0 : -1;
      focusQuietly(target);
      if (typeof options.onFocus === 'function') options.onFocus(target);
    };
    list.addEventListener('keydown', (event) => {
      const all = items();
      const i = all.indexOf(document.activeElement);
      if (i < 0 && event.key !== 'Escape') return;
      const n = all.length;
      let target = null;
      if (event.key === 'ArrowDown') target = all[(i + columns) % n];
      else if (event.key === 'ArrowUp') target = all[(i - columns + n * columns) % n];
      else if (event.key === 'ArrowRight') target = all[(i + 1) % n];
      else if (event.key === 'ArrowLeft') target = all[(i - 1 + n) % n];
      else if (event.key === 'Home') target = all[0];
      else if (event.key === 'End') target = all[n - 1];
      else if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); all[i].click(); return; }
      else if (event.key === 'Escape') {
        if (typeof options.onEscape === 'function') { event.preventDefault(); options.onEscape(event); }
        return;
      } else if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
        const now = Date.now();
        typed = now - typedAt > 700 ? event.key.toLowerCase() : typed + event.key.toLowerCase();
        typedAt = now;
        const label = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim().toLowerCase();
        const order = all.slice(i + 1).concat(all.slice(0, i + 1));
        target = order.find((el) => label(el).startsWith(typed)) || order.find((el) => label(el).startsWith(event.key.toLowerCase()));
        if (!target) return;
      } else return;
      event.preventDefault();
      go(target);
    });
    sync();
    return { sync, destroy() { list.removeAttribute('data-talvo-ui-options-bound'); } };
  }

  function bindGridGallery(grid, options = {}) {
    if (!grid) return null;
    const selector = options.selector || 'button';
    const columns = Math.max(1, Number(options.columns) || 1);
    grid.setAttribute('role', 'grid');
    Array.from(grid.querySelectorAll(selector)).forEach((cell, i) => {
      cell.setAttribute('role', 'gridcell');
      // Cells that already know their place (a column-major grid) keep it.
      if (!cell.hasAttribute('data-talvo-grid-row')) cell.setAttribute('data-talvo-grid-row', String(Math.floor(i / columns)));
      if (!cell.hasAttribute('data-talvo-grid-col')) cell.setAttribute('data-talvo-grid-col', String(i % columns));
    });
    const kit = a11y();
    if (kit && typeof kit.bindGridNavigation === 'function') return kit.bindGridNavigation(grid, { selector, columns, onEscape: options.onEscape });
    return bindOptionList(grid, { columns, onEscape: options.onEscape });
  }

  // ---------------------------------------------------------------- dialogs
  function createDialog(options = {}) {
    if (!hasDom()) throw new Error('TalvoUI.createDialog requires DOM.');
    const overlay = document.createElement('div');
    overlay.className = 'talvo-ui-dialog-layer talvo-ui-owned' + (options.overlayClass ? ' ' + options.overlayClass : '');
    overlay.setAttribute('role', 'presentation');
    const card = document.createElement('section');
    card.className = 'dialog-card talvo-ui-dialog-card' + (options.cardClass ? ' ' + options.cardClass : '');
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-modal', 'true');
    const titleId = 'talvo-dialog-' + rand36(8);
    card.setAttribute('aria-labelledby', titleId);
    const header = document.createElement('header');
    header.className = 'talvo-ui-dialog-header';
    const h2 = document.createElement('h2');
    h2.id = titleId;
    h2.textContent = options.title || '';
    header.appendChild(h2);
    if (options.showHeaderClose) {
      const close = document.createElement('button');
      close.type = 'button';
      close.className = 'talvo-ui-dialog-close';
      close.setAttribute('data-talvo-dialog-cancel', '');
      close.setAttribute('aria-label', options.closeLabel || 'Close');
      close.title = options.closeLabel || 'Close';
      const glyph = typeof options.icon === 'function' ? options.icon('x') : icon('x');
      if (glyph) close.innerHTML = glyph; else close.textContent = '×';
      header.appendChild(close);
    }
    const body = document.createElement('div');
    body.className = 'dialog-body talvo-ui-dialog-body' + (options.bodyClass ? ' ' + options.bodyClass : '');
    const footer = document.createElement('div');
    footer.className = 'dialog-actions talvo-ui-dialog-actions';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.setAttribute('data-talvo-dialog-cancel', '');
    cancel.textContent = options.cancelLabel || 'Cancel';
    const apply = document.createElement('button');
    apply.type = 'button';
    apply.className = 'primary';
    apply.setAttribute('data-talvo-dialog-apply', '');
    apply.textContent = options.applyLabel || 'Apply';
    footer.append(cancel, apply);
    card.append(header, body, footer);
    overlay.appendChild(card);
    (options.appendTo || document.body).appendChild(overlay);

    let pending = false;
    let closed = false;
    let focusTrap = null;
    const kit = a11y();
    if (kit && typeof kit.bindDialogFocus === 'function') focusTrap = kit.bindDialogFocus(card, { restoreFocus: true });
    else frame(() => focusQuietly(apply));

    const finish = () => {
      closed = true;
      overlay.remove();
      if (focusTrap) focusTrap.destroy();
    };
    async function close(applying) {
      if (closed || pending) return false;
      if (!applying) {
        try { if (typeof options.onCancel === 'function') options.onCancel(); } finally { finish(); }
        return true;
      }
      pending = true;
      apply.disabled = true;
      let result;
      try {
        result = typeof options.onApply === 'function' ? await options.onApply() : undefined;
      } catch (error) {
        pending = false;
        apply.disabled = false;
        throw error;
      }
      pending = false;
      apply.disabled = false;
      if (result === false) return false;
      finish();
      return true;
    }
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay || event.target.closest('[data-talvo-dialog-cancel]')) { close(false); return; }
      if (event.target.closest('[data-talvo-dialog-apply]')) {
        close(true).catch((error) => console.error('[Talvo Voduz] dialog apply failed', error));
      }
    });
    overlay.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close(false);
      }
    });
    return { overlay, card, header, body, footer, close, focusTrap };
  }

  function openPropertiesDialog(options = {}) {
    if (!hasDom()) throw new Error('TalvoUI.openPropertiesDialog requires DOM.');
    const controls = new Map();
    let api = null;
    const values = () => {
      const out = {};
      for (const [key, control] of controls) out[key] = control.type === 'checkbox' ? control.checked : String(control.value);
      return out;
    };
    const dialog = createDialog({
      title: options.title || 'Properties',
      cardClass: 'talvo-properties-dialog',
      bodyClass: 'talvo-properties-body',
      showHeaderClose: true,
      cancelLabel: options.cancelLabel || 'Cancel',
      applyLabel: options.applyLabel || 'Apply',
      appendTo: options.appendTo,
      onCancel: options.onCancel,
      onApply: () => (typeof options.onApply === 'function' ? options.onApply(values(), api) : undefined),
    });
    let firstEditable = null;
    for (const field of options.fields || []) {
      const type = field.type || 'text';
      const key = String(field.key || '');
      const label = field.label || key;
      const row = document.createElement('div');
      row.className = 'talvo-property-row';
      if (type === 'section') {
        row.className = 'talvo-property-section';
        row.textContent = label;
        dialog.body.appendChild(row);
        continue;
      }
      if (field.wide) row.classList.add('talvo-property-wide');
      if (field.readonly) row.classList.add('talvo-property-readonly');
      const id = 'talvo-property-' + rand36(8);
      let control;
      if (type === 'checkbox') {
        row.classList.add('talvo-property-checkbox');
        control = document.createElement('input');
        control.type = 'checkbox';
        control.checked = Boolean(field.value);
        control.disabled = Boolean(field.readonly);
      } else if (type === 'textarea') {
        control = document.createElement('textarea');
        control.rows = Math.max(2, Number(field.rows) || 4);
        control.value = field.value == null ? '' : String(field.value);
      } else {
        control = document.createElement('input');
        control.type = type === 'password' ? 'password' : 'text';
        control.value = field.value == null ? '' : String(field.value);
      }
      control.id = id;
      control.setAttribute('data-talvo-property-key', key);
      if (field.placeholder) control.placeholder = field.placeholder;
      if (field.autocomplete) control.setAttribute('autocomplete', field.autocomplete);
      if (field.readonly && type !== 'checkbox') control.readOnly = true;
      const labelEl = document.createElement('label');
      labelEl.htmlFor = id;
      labelEl.textContent = label;
      if (type === 'checkbox') row.append(control, labelEl); else row.append(labelEl, control);
      if (field.help) {
        const help = document.createElement('small');
        help.className = 'talvo-property-help';
        help.textContent = field.help;
        row.appendChild(help);
      }
      dialog.body.appendChild(row);
      if (key) controls.set(key, control);
      if (!firstEditable && !field.readonly && type !== 'checkbox' && type !== 'password') firstEditable = control;
    }
    api = { ...dialog, values, controls };
    if (firstEditable) frame(() => focusQuietly(firstEditable));
    return api;
  }

  // ---------------------------------------------------------------- small text helpers
  function documentWindowTitle({ title, appName, dirty, recovered, readOnly, saving } = {}) {
    const name = String(title == null ? '' : title).trim() || 'Untitled';
    let text = (dirty ? '• ' : '') + name;
    if (appName) text += ' — ' + appName;
    if (saving) text += ' — Saving…';
    if (recovered) text += ' — Recovered';
    if (readOnly) text += ' — Read-only';
    return text;
  }

  let wordClass = null;
  function isWordChar(ch) {
    if (!ch) return false;
    if (wordClass === null) {
      try { wordClass = new RegExp('[\\p{L}\\p{N}_]', 'u'); } catch { wordClass = /[A-Za-z0-9_]/; }
    }
    return wordClass.test(ch);
  }
  function searchTextRanges(text, query, options = {}) {
    const source = String(text == null ? '' : text);
    const needle = String(query == null ? '' : query);
    if (!needle) return [];
    const matchCase = Boolean(options.matchCase ?? options.caseSensitive);
    const whole = Boolean(options.wholeWords ?? options.wholeWord);
    const lower = (s) => (options.locale ? s.toLocaleLowerCase(options.locale) : s.toLocaleLowerCase());
    const hay = matchCase ? source : lower(source);
    const pin = matchCase ? needle : lower(needle);
    const out = [];
    let from = 0;
    while (from <= hay.length) {
      const start = hay.indexOf(pin, from);
      if (start < 0) break;
      const end = start + pin.length;
      const ok = !whole || (!isWordChar(Array.from(source.slice(0, start)).pop()) && !isWordChar(Array.from(source.slice(end))[0]));
      if (ok) { out.push({ start, end }); from = end; } else from = start + 1;
    }
    return out;
  }

  // ---------------------------------------------------------------- font picker
  const CATEGORY_ORDER = ['sans-serif', 'serif', 'display', 'handwriting', 'monospace', 'other'];
  function cleanFamily(value) {
    const first = String(value == null ? '' : value).split(',')[0].trim().replace(/^['"]+|['"]+$/g, '').replace(/\s+/g, ' ').trim();
    return first || 'Inter';
  }
  function buildFontMenuSections(catalog = [], used = [], selected = 'Inter') {
    const chosen = cleanFamily(selected);
    const byName = new Map();
    for (const entry of catalog || []) {
      const family = cleanFamily(typeof entry === 'string' ? entry : entry && entry.family);
      const category = typeof entry === 'string' ? 'other' : (entry && entry.category) || 'other';
      if (!byName.has(family.toLowerCase())) byName.set(family.toLowerCase(), { family, category });
    }
    if (!byName.has(chosen.toLowerCase())) byName.set(chosen.toLowerCase(), { family: chosen, category: 'other' });
    const collator = new Intl.Collator('en', { sensitivity: 'base' });
    const sorted = Array.from(byName.values()).sort((a, b) => collator.compare(a.family, b.family));
    const usedNames = [];
    for (const u of used || []) {
      const name = cleanFamily(u);
      if (!usedNames.some((n) => n.toLowerCase() === name.toLowerCase())) usedNames.push(name);
    }
    const usedSet = new Set(usedNames.map((n) => n.toLowerCase()));
    const rest = sorted.filter((e) => !usedSet.has(e.family.toLowerCase()));
    const cats = [...new Set(rest.map((e) => e.category))].sort((a, b) => {
      const ia = CATEGORY_ORDER.indexOf(a);
      const ib = CATEGORY_ORDER.indexOf(b);
      if (ia >= 0 || ib >= 0) return (ia < 0 ? 99 : ia) - (ib < 0 ? 99 : ib);
      return a.localeCompare(b);
    });
    return {
      selected: chosen,
      used: usedNames,
      all: rest.map((e) => e.family),
      groups: cats.map((c) => ({ family: c, fonts: rest.filter((e) => e.category === c).map((e) => e.family) })),
    };
  }

  let openFont = null;
  function openFontPicker(select, options = {}) {
    if (!select || !hasDom()) return null;
    if (openFont) openFont.close({ restoreFocus: false });
    const labels = options.labels || {};
    const sections = options.sections || buildFontMenuSections(options.fonts || [], options.used || [], select.value || 'Inter');
    const groups = options.groups || sections.groups;
    const missing = new Set((options.missing || []).map((m) => String(m).toLowerCase()));
    const node = document.createElement('div');
    node.className = 'font-picker-popover';
    node.setAttribute('role', 'listbox');
    node.id = 'talvo-font-listbox-' + rand36(8);
    const labelledBy = select.labels && select.labels[0] ? select.labels[0].textContent.trim() : '';
    node.setAttribute('aria-label', labels.fontFamily || labelledBy || select.getAttribute('aria-label') || 'Font family');
    const inDialog = Boolean(select.closest('.modal,.talvo-ui-dialog-layer,[role="dialog"]'));
    if (inDialog) node.classList.add('talvo-ui-in-dialog');
    const current = String(select.value || '');
    const check = options.iconCheck || icon('check', 'font-picker-check');
    const optionHtml = (family) => {
      const selected = family.toLowerCase() === current.toLowerCase();
      return `<button type="button" role="option" class="${selected ? 'selected' : ''}" aria-selected="${selected}" data-talvo-font="${escapeHtml(family)}"`
        + ` style="font-family:&quot;${escapeHtml(family.replace(/["\\]/g, ''))}&quot;, Inter, sans-serif"><span class="font-picker-check">${selected ? check : ''}</span>`
        + `<span>${escapeHtml(family)}</span>${missing.has(family.toLowerCase()) ? `<span class="font-picker-missing">${escapeHtml(labels.missing || 'Missing')}</span>` : ''}</button>`;
    };
    let html = '';
    let listed = 0;
    if (sections.used && sections.used.length) {
      html += `<div class="font-picker-section">${escapeHtml(labels.used || 'Used fonts')}</div>` + sections.used.map(optionHtml).join('');
      listed += sections.used.length;
      if ((groups && groups.some((g) => g.fonts.length)) || (sections.all && sections.all.length)) html += '<div class="font-picker-separator" role="separator"></div>';
    }
    if (groups && groups.length) {
      for (const g of groups) {
        if (!g.fonts.length) continue;
        html += `<div class="font-picker-section">${escapeHtml((labels.categories && labels.categories[g.family]) || g.family)}</div>` + g.fonts.map(optionHtml).join('');
        listed += g.fonts.length;
      }
    } else if (sections.all && sections.all.length) {
      html += sections.all.map(optionHtml).join('');
      listed += sections.all.length;
    }
    if (!listed) html += optionHtml(sections.selected || current || 'Inter');
    node.innerHTML = html;
    document.body.appendChild(node);
    const vp = viewport();
    const sr = select.getBoundingClientRect();
    node.style.minWidth = `${Math.max(sr.width, options.minWidth || 230)}px`;
    node.style.maxWidth = `${vp.width - 12}px`;
    node.style.maxHeight = `${Math.max(140, Math.min(options.maxHeight || 440, vp.height - 24))}px`;
    openPopover(node, { anchor: select, gap: 4, margin: 6, returnFocus: options.returnFocus || select });
    const selectedBtn = node.querySelector('[data-talvo-font].selected') || node.querySelector('[data-talvo-font]');
    const syncActive = (btn) => { if (btn) { if (!btn.id) btn.id = node.id + '-' + rand36(5); select.setAttribute('aria-activedescendant', btn.id); } };
    bindOptionList(node, { onEscape: () => close({ restoreFocus: true }), onFocus: syncActive });
    if (selectedBtn) {
      selectedBtn.scrollIntoView({ block: 'nearest' });
      focusQuietly(selectedBtn);
      syncActive(selectedBtn);
    }
    const outside = (event) => { if (!node.contains(event.target) && !select.contains(event.target)) close({ restoreFocus: false }); };
    const blur = () => close({ restoreFocus: false });
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('blur', blur);
    window.addEventListener('resize', blur);
    node.addEventListener('click', (event) => {
      const btn = event.target.closest('[data-talvo-font]');
      if (!btn) return;
      const value = btn.getAttribute('data-talvo-font');
      if (![...select.options].some((o) => o.value === value)) select.add(new Option(value, value));
      select.value = value;
      select.style.fontFamily = `"${value.replace(/["\\]/g, '')}", Inter, sans-serif`;
      close({ restoreFocus: true });
      if (typeof options.onSelect === 'function') options.onSelect(value, select, btn);
      else select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    function close(opts = {}) {
      if (!node.isConnected) return;
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('blur', blur);
      window.removeEventListener('resize', blur);
      select.removeAttribute('aria-activedescendant');
      closeFloating(node, { remove: true, restoreFocus: opts.restoreFocus !== false });
      if (openFont && openFont.node === node) openFont = null;
    }
    openFont = { node, anchor: select, close };
    return openFont;
  }

  // ---------------------------------------------------------------- symbol picker
  const DEFAULT_SYMBOLS = Object.freeze(['©', '®', '™', '°', '±', '×', '÷', '≠', '≈', '≤', '≥', '∞', '√', 'π', 'Σ', 'Δ', 'Ω', 'µ',
    '€', '£', '¥', '¢', '→', '←', '↑', '↓', '↔', '⇒', '▶', '⏹', '⏸', '✓', '✗', '★', '☆', '♥', '•', '…', '–', '—', '“', '”', '‘',
    '’', '«', '»', '§', '¶']);
  function openSymbolPicker(anchor, options = {}) {
    if (!anchor || !hasDom()) return null;
    const symbols = options.symbols || DEFAULT_SYMBOLS;
    const columns = Math.max(1, Number(options.columns) || 8);
    const insertLabel = options.insertLabel || 'Insert symbol';
    const node = document.createElement('div');
    node.className = 'symbol-picker-popover';
    node.setAttribute('role', 'dialog');
    node.setAttribute('aria-label', options.title || 'Symbols');
    node.innerHTML = `<div class="symbol-picker-header"><span>${escapeHtml(options.title || 'Symbols')}</span>`
      + `<button type="button" class="symbol-picker-close" aria-label="${escapeHtml(options.closeLabel || 'Close')}">${options.iconClose || '×'}</button></div>`
      + `<div class="symbol-picker-grid" style="--talvo-symbol-columns:${columns}">`
      + symbols.map((s) => `<button type="button" data-talvo-symbol="${escapeHtml(s)}" title="${escapeHtml(insertLabel + ': ' + s)}" aria-label="${escapeHtml(insertLabel + ': ' + s)}">${escapeHtml(s)}</button>`).join('')
      + '</div>';
    document.body.appendChild(node);
    const grid = node.querySelector('.symbol-picker-grid');
    openPopover(node, { anchor, gap: 5, margin: 8, returnFocus: options.returnFocus || anchor, removeOnClose: true });
    bindGridGallery(grid, { selector: '[data-talvo-symbol]', columns, onEscape: () => close() });
    // Presses inside never take the focus (and the selection) from the document.
    node.addEventListener('pointerdown', (event) => { if (!event.target.closest('input')) event.preventDefault(); });
    node.addEventListener('mousedown', (event) => event.preventDefault());
    node.addEventListener('click', (event) => {
      if (event.target.closest('.symbol-picker-close')) { close(); return; }
      const btn = event.target.closest('[data-talvo-symbol]');
      if (!btn) return;
      const symbol = btn.getAttribute('data-talvo-symbol');
      close();
      if (typeof options.onSelect === 'function') options.onSelect(symbol, btn);
    });
    node.addEventListener('keydown', (event) => { if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); close(); } });
    const first = grid.querySelector('[data-talvo-symbol]');
    if (first) focusQuietly(first);
    function close() { if (node.isConnected) closeFloating(node, { remove: true }); }
    return { node, close };
  }

  // ---------------------------------------------------------------- table size picker
  let openTablePicker = null;
  function createTableSizePicker(options = {}) {
    if (!options.anchor) throw new Error('TalvoUI.createTableSizePicker requires anchor.');
    if (!hasDom()) throw new Error('TalvoUI.createTableSizePicker requires DOM.');
    if (openTablePicker) openTablePicker.close();
    const rows = Math.round(clamp(options.rows ?? 8, 1, 20));
    const columns = Math.round(clamp(options.columns ?? 10, 1, 20));
    const anchor = options.anchor;
    const popup = document.createElement('div');
    popup.className = 'talvo-ui-table-size-picker';
    popup.setAttribute('role', 'dialog');
    popup.setAttribute('aria-label', options.label || 'Table');
    const status = document.createElement('div');
    status.className = 'talvo-ui-table-size-status';
    status.setAttribute('aria-live', 'polite');
    const grid = document.createElement('div');
    grid.className = 'talvo-ui-table-size-grid';
    grid.setAttribute('role', 'grid');
    grid.style.setProperty('--talvo-table-picker-columns', String(columns));
    for (let r = 1; r <= rows; r++) {
      for (let c = 1; c <= columns; c++) {
        const cell = document.createElement('button');
        cell.type = 'button';
        cell.setAttribute('role', 'gridcell');
        cell.dataset.row = String(r);
        cell.dataset.column = String(c);
        cell.setAttribute('aria-label', `${r} × ${c}`);
        cell.tabIndex = -1;
        grid.appendChild(cell);
      }
    }
    popup.append(status, grid);
    (options.appendTo || document.body).appendChild(popup);
    let active = { row: 1, column: 1 };
    let pressing = false;
    let closed = false;
    const cellAt = (r, c) => grid.querySelector(`[data-row="${r}"][data-column="${c}"]`);
    function setActive(row, column, focus = false) {
      active = { row: Math.round(clamp(row, 1, rows)), column: Math.round(clamp(column, 1, columns)) };
      for (const cell of grid.children) {
        cell.classList.toggle('active', Number(cell.dataset.row) <= active.row && Number(cell.dataset.column) <= active.column);
        cell.tabIndex = -1;
      }
      const here = cellAt(active.row, active.column);
      here.tabIndex = 0;
      status.textContent = `${active.column} × ${active.row}`;
      if (focus) focusQuietly(here);
      return active;
    }
    function close(opts = {}) {
      if (closed) return;
      closed = true;
      document.removeEventListener('pointerdown', outside, true);
      closeFloating(popup, { remove: true, restoreFocus: Boolean(opts.focusAnchor) });
      if (opts.focusAnchor) focusQuietly(anchor);
      if (openTablePicker && openTablePicker.popup === popup) openTablePicker = null;
      if (typeof options.onClose === 'function') options.onClose();
    }
    function choose(row = active.row, column = active.column) {
      const pick = { rows: Math.round(clamp(row, 1, rows)), columns: Math.round(clamp(column, 1, columns)) };
      close();
      if (typeof options.onPick === 'function') options.onPick(pick);
      return pick;
    }
    const outside = (event) => { if (!popup.contains(event.target) && !anchor.contains(event.target)) close(); };
    const cellOf = (event) => {
      const t = event.target.closest && event.target.closest('[data-row]');
      return t && grid.contains(t) ? t : null;
    };
    grid.addEventListener('pointerover', (event) => {
      const cell = cellOf(event);
      if (cell && (!pressing || event.buttons)) setActive(Number(cell.dataset.row), Number(cell.dataset.column));
    });
    grid.addEventListener('pointerdown', (event) => {
      const cell = cellOf(event);
      if (!cell) return;
      pressing = true;
      setActive(Number(cell.dataset.row), Number(cell.dataset.column));
    });
    grid.addEventListener('pointermove', (event) => {
      if (!pressing) return;
      const hit = document.elementFromPoint(event.clientX, event.clientY);
      const cell = hit && hit.closest && hit.closest('[data-row]');
      if (cell && grid.contains(cell)) setActive(Number(cell.dataset.row), Number(cell.dataset.column));
    });
    grid.addEventListener('pointerup', (event) => {
      if (!pressing) return;
      pressing = false;
      const cell = cellOf(event);
      if (cell) { event.preventDefault(); choose(Number(cell.dataset.row), Number(cell.dataset.column)); }
    });
    grid.addEventListener('click', (event) => {
      const cell = cellOf(event);
      if (cell && !closed) choose(Number(cell.dataset.row), Number(cell.dataset.column));
    });
    popup.addEventListener('keydown', (event) => {
      const moves = { ArrowRight: [0, 1], ArrowLeft: [0, -1], ArrowDown: [1, 0], ArrowUp: [-1, 0] };
      if (moves[event.key]) setActive(active.row + moves[event.key][0], active.column + moves[event.key][1], true);
      else if (event.key === 'Home') setActive(active.row, 1, true);
      else if (event.key === 'End') setActive(active.row, columns, true);
      else if (event.key === 'Enter' || event.key === ' ') choose();
      else if (event.key === 'Escape') close({ focusAnchor: true });
      else return;
      event.preventDefault();
      event.stopPropagation();
    });
    openPopover(popup, { anchor, gap: 4, margin: 8, removeOnClose: true });
    document.addEventListener('pointerdown', outside, true);
    setActive(1, 1, true);
    openTablePicker = { popup, grid, status, close, choose, setActive, rows, columns };
    return openTablePicker;
  }

  // ---------------------------------------------------------------- colours
  const colors = () => window.TalvoColors || null;
  function normalizeHex(value, fallback = null) {
    const c = colors();
    if (c) return c.normalizeHex(value, fallback);
    let t = typeof value === 'string' ? value.trim().replace(/^#/, '') : '';
    if (/^[0-9a-f]{3}$/i.test(t)) t = t.replace(/./g, (x) => x + x);
    return /^[0-9a-f]{6}$/i.test(t) ? '#' + t.toLowerCase() : fallback;
  }
  const OFFICE_STANDARD_COLORS = Object.freeze(['#000000', '#ffffff', '#d9d9d9', '#bfbfbf', '#a6a6a6', '#808080', '#595959', '#404040',
    '#262626', '#0d0d0d', '#ff0000', '#c00000', '#7030a0', '#ff6600', '#ffff00', '#92d050', '#00b050', '#00b0f0', '#0070c0', '#002060']);
  function officeThemeColorColumns(accentOrBases) {
    const c = colors();
    if (c) return c.themeColumns(accentOrBases);
    return [];
  }
  const hsvToHex = (h, s, v) => {
    const c = colors();
    return c ? c.hsv01ToHex(h, s, v) : '#000000';
  };
  const hexToHsv = (hex) => {
    const c = colors();
    return c ? c.hexToHsv01(hex) : { h: 0, s: 0, v: 0 };
  };
  const readList = (key) => {
    if (!key) return [];
    try {
      const list = JSON.parse(window.localStorage.getItem(key) || '[]');
      return Array.isArray(list) ? list.map((c) => normalizeHex(c)).filter(Boolean) : [];
    } catch { return []; }
  };
  const writeList = (key, list) => {
    if (!key) return;
    try { window.localStorage.setItem(key, JSON.stringify(list)); } catch { /* storage full or blocked: ignored */ }
  };

  function createColorPickerController(options = {}) {
    const defaultColor = normalizeHex(options.defaultColor, '#f59e0b');
    const t = (key, fallback) => (typeof options.translate === 'function' ? options.translate(key, fallback) : fallback);
    const recentLimit = options.recentLimit ?? 10;
    const userLimit = options.userLimit ?? 30;
    const hexMax = Math.max(7, options.hexMaxLength || 7);
    const extraActions = typeof options.extraActions === 'function' ? options.extraActions : () => [];
    let node = null;
    let current = null; // {input, anchor}
    let hsv = { h: 0, s: 0, v: 0 };
    let dragging = false;

    const value = (input) => {
      if (!input) return defaultColor;
      if (input.getAttribute('data-color-value') === 'transparent') return 'transparent';
      return normalizeHex(input.value, defaultColor);
    };
    function rememberRecent(color) {
      const hex = normalizeHex(color);
      if (!hex) return;
      writeList(options.recentStorageKey, [hex, ...readList(options.recentStorageKey).filter((c) => c !== hex)].slice(0, recentLimit));
    }
    function rememberUser(color) {
      const hex = normalizeHex(color);
      if (!hex) return;
      writeList(options.userStorageKey, [hex, ...readList(options.userStorageKey).filter((c) => c !== hex)].slice(0, userLimit));
    }
    function sync(input) {
      if (!input) return;
      const shell = input.closest('.color-picker-shell');
      const button = shell ? shell.querySelector('.color-picker-proxy-button') : null;
      if (!button) return;
      const v = value(input);
      button.classList.toggle('is-transparent', v === 'transparent');
      button.style.setProperty('--selected-color', v === 'transparent' ? 'transparent' : v);
      button.disabled = input.disabled;
      button.title = v === 'transparent' ? t('transparent', 'Transparent') : v;
    }
    function setValue(input, color, { final = true, custom = false } = {}) {
      if (!input) return false;
      const hex = normalizeHex(color);
      if (!hex) return false;
      input.removeAttribute('data-color-value');
      input.value = hex;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      if (final) {
        input.dispatchEvent(new Event('change', { bubbles: true }));
        rememberRecent(hex);
        if (custom && options.rememberUserOnCustom) rememberUser(hex);
      }
      sync(input);
      return true;
    }
    const swatch = (hex, label, place) => `<button type="button" class="talvo-color-swatch" data-color="${hex}" style="--swatch:${hex}" title="${escapeHtml(label || hex)}" aria-label="${escapeHtml(label || hex)}"${place ? ` data-talvo-grid-row="${place[0]}" data-talvo-grid-col="${place[1]}"` : ''}></button>`;
    function menuHtml(input) {
      let html = '';
      if (input && input.getAttribute('data-allow-transparent') === '1') {
        html += `<button type="button" class="talvo-color-action" data-color-transparent><span class="talvo-color-swatch talvo-color-transparent-chip"></span>${escapeHtml(t('transparent', 'Transparent'))}</button><div class="talvo-color-separator"></div>`;
      }
      if (typeof options.showNone === 'function' && options.showNone(input)) {
        html += `<button type="button" class="talvo-color-action" data-color-none>${escapeHtml(options.noneLabel || t('none', 'None'))}</button><div class="talvo-color-separator"></div>`;
      }
      html += `<div class="talvo-color-section-title">${escapeHtml(t('standardColors', 'Standard colours'))}</div><div class="talvo-color-grid">${OFFICE_STANDARD_COLORS.map((c) => swatch(c)).join('')}</div>`;
      const accent = typeof options.themeColumns === 'function' ? options.themeColumns(input) : null;
      const columns = officeThemeColorColumns(normalizeHex(accent, defaultColor));
      html += `<div class="talvo-color-section-title">${escapeHtml(t('themeColors', 'Theme colours'))}</div><div class="talvo-color-grid theme">${columns.map((col, x) => col.map((c, y) => swatch(c, '', [y, x])).join('')).join('')}</div>`;
      const user = readList(options.userStorageKey);
      if (user.length) html += `<div class="talvo-color-section-title">${escapeHtml(t('userDefinedColors', 'User-defined colours'))}</div><div class="talvo-color-grid">${user.map((c) => swatch(c)).join('')}</div>`;
      const recent = readList(options.recentStorageKey);
      if (recent.length) html += `<div class="talvo-color-section-title">${escapeHtml(t('lastUsedColors', 'Last used colours'))}</div><div class="talvo-color-grid">${recent.map((c) => swatch(c)).join('')}</div>`;
      html += `<div class="talvo-color-separator"></div><button type="button" class="talvo-color-action" data-color-more aria-expanded="false">${escapeHtml(t('moreColors', 'More colours…'))}</button>`;
      for (const action of extraActions(input)) {
        html += `<button type="button" class="talvo-color-action" data-color-extra="${escapeHtml(action.kind)}" data-color-command="${escapeHtml(action.command)}">${escapeHtml(action.label)}${action.arrow ? ' ›' : ''}</button>`;
      }
      const eyedropper = typeof options.eyedropper === 'function'
        ? `<button type="button" class="icon-button talvo-color-eyedropper" data-color-eyedropper title="${escapeHtml(t('pickColorFromScreen', 'Pick colour from screen'))}" aria-label="${escapeHtml(t('pickColorFromScreen', 'Pick colour from screen'))}">${icon('pipette')}</button>` : '';
      html += `<div class="talvo-color-advanced" hidden><div class="talvo-color-spectrum" role="slider" tabindex="0" aria-label="${escapeHtml(t('colorSpectrum', 'Colour spectrum'))}"><span class="talvo-color-spectrum-thumb"></span></div>`
        + `<input class="talvo-color-hue" type="range" min="0" max="359" step="1" aria-label="${escapeHtml(t('hue', 'Hue'))}">`
        + `<div class="talvo-color-row"><span class="talvo-color-preview"></span><input class="talvo-color-hex" type="text" maxlength="${hexMax}" spellcheck="false" aria-label="${escapeHtml(t('enterHexColor', 'Enter HEX colour'))}" placeholder="#RRGGBB">${eyedropper}</div></div>`;
      return html;
    }
    function drawAdvanced() {
      if (!node) return;
      const spectrum = node.querySelector('.talvo-color-spectrum');
      spectrum.style.setProperty('--spectrum-hue', String(Math.round(hsv.h)));
      const thumb = node.querySelector('.talvo-color-spectrum-thumb');
      thumb.style.left = `${hsv.s * 100}%`;
      thumb.style.top = `${(1 - hsv.v) * 100}%`;
      node.querySelector('.talvo-color-hue').value = String(Math.round(hsv.h) % 360);
      const hex = hsvToHex(hsv.h, hsv.s, hsv.v);
      node.querySelector('.talvo-color-preview').style.setProperty('--selected-color', hex);
      const field = node.querySelector('.talvo-color-hex');
      if (document.activeElement !== field) field.value = hex;
    }
    function reposition() {
      if (!node || !current) return;
      const vp = viewport();
      const a = current.anchor.getBoundingClientRect();
      const r = node.getBoundingClientRect();
      let left = a.left;
      let top = a.bottom + 5;
      if (left + r.width > vp.width - 8) left = Math.max(8, vp.width - 8 - r.width);
      if (top + r.height > vp.height - 8) top = Math.max(8, a.top - 5 - r.height);
      node.style.left = `${left}px`;
      node.style.top = `${top}px`;
    }
    const onOutside = (event) => {
      if (!node) return;
      const t2 = event.target;
      if (node.contains(t2) || (t2.closest && t2.closest('.talvo-ui-color-popover,.color-picker-shell,.color-picker-proxy-button'))) return;
      if (options.outsideIgnoreSelector && t2.closest && t2.closest(options.outsideIgnoreSelector)) return;
      if (current && current.anchor.contains(t2)) return;
      close();
    };
    const onResize = () => reposition();
    function close(opts = {}) {
      if (!node) return;
      const was = current;
      node.remove();
      node = null;
      current = null;
      document.removeEventListener('pointerdown', onOutside, true);
      window.removeEventListener('resize', onResize);
      if (was && was.anchor) was.anchor.setAttribute('aria-expanded', 'false');
      if (opts.focusAnchor && was) focusQuietly(was.anchor);
    }
    function applyLive(color) { if (current) setValue(current.input, color, { final: false }); }
    function applyFinal(color, custom) { if (current) setValue(current.input, color, { final: true, custom }); }
    function open(input, anchor) {
      if (!input || !hasDom()) return null;
      close();
      anchor = anchor || input;
      node = document.createElement('div');
      node.className = 'color-value-popover universal-color-popover talvo-ui-color-popover';
      node.setAttribute('role', 'dialog');
      node.setAttribute('aria-label', t('color', 'Colour'));
      node.innerHTML = menuHtml(input);
      document.body.appendChild(node);
      current = { input, anchor };
      const v = value(input);
      hsv = hexToHsv(v === 'transparent' ? defaultColor : v);
      drawAdvanced();
      anchor.setAttribute('aria-expanded', 'true');
      reposition();
      frame(reposition);
      document.addEventListener('pointerdown', onOutside, true);
      window.addEventListener('resize', onResize);
      for (const grid of node.querySelectorAll('.talvo-color-grid')) {
        bindGridGallery(grid, { selector: '.talvo-color-swatch', columns: 10, onEscape: () => close({ focusAnchor: true }) });
      }
      node.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); close({ focusAnchor: true }); }
      });
      node.addEventListener('click', (event) => {
        const target = event.target.closest('button');
        if (!target || !node) return;
        const input2 = current.input;
        if (target.matches('.talvo-color-swatch[data-color]')) { applyFinal(target.getAttribute('data-color'), false); close(); return; }
        if (target.hasAttribute('data-color-transparent')) {
          input2.setAttribute('data-color-value', 'transparent');
          input2.dispatchEvent(new Event('input', { bubbles: true }));
          input2.dispatchEvent(new Event('change', { bubbles: true }));
          sync(input2);
          close();
          return;
        }
        if (target.hasAttribute('data-color-none')) {
          close();
          input2.dispatchEvent(new CustomEvent('talvo:color-none', { bubbles: true }));
          return;
        }
        if (target.hasAttribute('data-color-more')) {
          const panel = node.querySelector('.talvo-color-advanced');
          panel.hidden = !panel.hidden;
          target.setAttribute('aria-expanded', String(!panel.hidden));
          reposition();
          return;
        }
        if (target.hasAttribute('data-color-extra')) {
          const detail = { kind: target.getAttribute('data-color-extra'), command: target.getAttribute('data-color-command') };
          close();
          input2.dispatchEvent(new CustomEvent('talvo:color-extra', { bubbles: true, detail }));
          return;
        }
        if (target.hasAttribute('data-color-eyedropper') && typeof options.eyedropper === 'function') {
          close();
          options.eyedropper(input2, target, event);
        }
      });
      const spectrum = node.querySelector('.talvo-color-spectrum');
      const fromPointer = (event) => {
        const r = spectrum.getBoundingClientRect();
        hsv = { h: hsv.h, s: clamp((event.clientX - r.left) / (r.width || 1), 0, 1), v: clamp(1 - (event.clientY - r.top) / (r.height || 1), 0, 1) };
        drawAdvanced();
        applyLive(hsvToHex(hsv.h, hsv.s, hsv.v));
      };
      spectrum.addEventListener('pointerdown', (event) => {
        dragging = true;
        try { spectrum.setPointerCapture(event.pointerId); } catch { /* synthetic */ }
        fromPointer(event);
      });
      spectrum.addEventListener('pointermove', (event) => { if (dragging) fromPointer(event); });
      spectrum.addEventListener('pointerup', () => {
        if (!dragging) return;
        dragging = false;
        applyFinal(hsvToHex(hsv.h, hsv.s, hsv.v), true);
      });
      const hue = node.querySelector('.talvo-color-hue');
      hue.addEventListener('input', () => { hsv = { ...hsv, h: Number(hue.value) || 0 }; drawAdvanced(); applyLive(hsvToHex(hsv.h, hsv.s, hsv.v)); });
      hue.addEventListener('change', () => applyFinal(hsvToHex(hsv.h, hsv.s, hsv.v), true));
      const hex = node.querySelector('.talvo-color-hex');
      hex.addEventListener('input', () => {
        const ok = normalizeHex(hex.value);
        hex.classList.toggle('invalid', !ok);
        if (ok) { hsv = hexToHsv(ok); drawAdvanced(); applyLive(ok); }
      });
      const commitHex = () => {
        const ok = normalizeHex(hex.value);
        hex.classList.toggle('invalid', !ok);
        if (!ok) return;
        applyFinal(ok, true);
        close();
      };
      hex.addEventListener('change', commitHex);
      hex.addEventListener('keydown', (event) => { if (event.key === 'Enter') { event.preventDefault(); commitHex(); } });
      const first = node.querySelector('.talvo-color-swatch[data-color], .talvo-color-action');
      if (first) focusQuietly(first);
      return node;
    }
    return {
      open, close, reposition, sync, get node() { return node; }, isOpen: () => Boolean(node), value, setValue,
      validHexColor: (v) => normalizeHex(v) !== null, hsvToHex, hexToHsv, rememberRecent, rememberUser, menuHtml,
    };
  }

  function createOfficeColorPickerController(options = {}) {
    const t = (key, fallback) => (typeof options.translate === 'function' ? options.translate(key, fallback) : fallback);
    const extraActions = (input) => {
      if (!input) return [];
      const out = [];
      const enabled = (name) => input.getAttribute(`data-color-${name}-enabled`) !== '0';
      if (input.getAttribute('data-color-gradient-command') && enabled('gradient')) {
        out.push({ kind: 'gradient', command: input.getAttribute('data-color-gradient-command'), label: t('gradient', 'Gradient'), arrow: true });
      }
      if (input.getAttribute('data-color-picture-command') && enabled('picture')) {
        out.push({ kind: 'picture', command: input.getAttribute('data-color-picture-command'), label: t('picture', 'Picture…') });
      }
      if (input.getAttribute('data-color-remove-command') && enabled('remove')) {
        out.push({ kind: 'remove', command: input.getAttribute('data-color-remove-command'), label: t('removeBackgroundImage', 'Remove picture') });
      }
      return out;
    };
    return createColorPickerController({ recentLimit: 10, userLimit: 30, ...options, hexMaxLength: 11, extraActions });
  }

  function setupColorPickerProxies(scope = document, options = {}) {
    const t = (key, fallback) => (typeof options.translate === 'function' ? options.translate(key, fallback) : fallback);
    let count = 0;
    for (const input of all(scope, 'input[type="color"]')) {
      if (input.getAttribute('data-color-proxy-ready') === '1' || input.getAttribute('data-color-trigger-only') === '1') continue;
      input.setAttribute('data-color-proxy-ready', '1');
      input.classList.add('native-color-input');
      if (!input.hasAttribute('aria-label')) input.setAttribute('aria-label', t('colorValue', options.colorLabel || 'Color'));
      const shell = document.createElement('span');
      shell.className = 'color-picker-shell talvo-ui-color-picker-shell';
      const wrap = document.createElement('span');
      wrap.className = 'color-picker-swatch-wrap';
      input.replaceWith(shell);
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'color-picker-proxy-button';
      button.setAttribute('aria-haspopup', 'dialog');
      button.setAttribute('aria-label', input.getAttribute('aria-label'));
      wrap.append(input, button);
      shell.appendChild(wrap);
      const paint = () => {
        const v = input.getAttribute('data-color-value') === 'transparent' ? 'transparent' : normalizeHex(input.value, options.defaultColor || '#f59e0b');
        button.classList.toggle('is-transparent', v === 'transparent');
        button.style.setProperty('--selected-color', v === 'transparent' ? 'transparent' : v);
        button.disabled = input.disabled;
        button.title = v === 'transparent' ? t('transparent', 'Transparent') : v;
      };
      paint();
      input.addEventListener('input', paint);
      input.addEventListener('change', paint);
      button.addEventListener('click', (event) => {
        event.preventDefault();
        if (typeof options.openPicker === 'function') options.openPicker(input, button, event);
      });
      if (typeof options.onEyedropper === 'function' && input.getAttribute('data-no-standalone-eyedropper') !== '1') {
        const eye = document.createElement('button');
        eye.type = 'button';
        eye.className = 'color-eyedropper-button';
        eye.setAttribute('aria-pressed', 'false');
        const label = t('pickColorFromScreen', options.eyedropperLabel || 'Pick color from screen');
        eye.title = label;
        eye.setAttribute('aria-label', label);
        eye.innerHTML = typeof options.iconHtml === 'function' ? options.iconHtml('pipette') : icon('pipette');
        eye.addEventListener('click', (event) => { event.preventDefault(); options.onEyedropper(input, eye, event); });
        shell.appendChild(eye);
      }
      const label = shell.closest('label');
      if (label && label.getAttribute('data-talvo-color-label-bound') !== '1') {
        label.setAttribute('data-talvo-color-label-bound', '1');
        label.addEventListener('click', (event) => {
          if (event.target.closest('.color-picker-proxy-button,.color-eyedropper-button') || event.target === input) return;
          event.preventDefault();
          const own = label.querySelector('input[type="color"][data-color-proxy-ready="1"]');
          const btn = label.querySelector('.color-picker-proxy-button');
          if (own && btn && typeof options.openPicker === 'function') options.openPicker(own, btn, event);
        });
      }
      // Value changes made by scripts without events show on the next attribute change or focus.
      new MutationObserver(paint).observe(input, { attributes: true, attributeFilter: ['value', 'disabled', 'data-color-value'] });
      count += 1;
    }
    return count;
  }

  // ---------------------------------------------------------------- gradients
  const GRADIENT_TYPES = ['linear', 'radial'];
  const MAX_STOPS = 10;
  const stopColor = (c, fallback) => (String(c).trim().toLowerCase() === 'transparent' ? 'transparent' : normalizeHex(c, fallback));
  function normalizeStops(stops, fallback1 = '#ffffff', fallback2 = '#000000') {
    const f1 = normalizeHex(fallback1, '#ffffff');
    const f2 = normalizeHex(fallback2, '#000000');
    const list = (Array.isArray(stops) ? stops : []).filter((s) => s && typeof s === 'object').map((s, i) => {
      const color = stopColor(s.color, null);
      const raw = Number(s.offset);
      return { color, offset: Number.isFinite(raw) ? clamp(raw, 0, 100) : (i === 0 ? 0 : 100), valid: Boolean(color), i };
    });
    const valid = list.filter((s) => s.valid);
    if (valid.length < 2) return [{ color: f1, offset: 0 }, { color: f2, offset: 100 }];
    const out = list.map((s, i) => ({ color: s.color || (i === 0 ? f1 : f2), offset: s.offset }))
      .map((s, i) => ({ ...s, i })).sort((a, b) => a.offset - b.offset || a.i - b.i).map(({ color, offset }) => ({ color, offset }))
      .slice(0, MAX_STOPS);
    out[0].offset = 0;
    out[out.length - 1].offset = 100;
    for (let i = 1; i < out.length - 1; i++) out[i].offset = round(clamp(out[i].offset, out[i - 1].offset + 0.1, 99.9), 1);
    return out;
  }
  function parseRgba(c) {
    if (c === 'transparent') return null;
    const h = normalizeHex(c);
    if (!h) return null;
    return { r: parseInt(h.slice(1, 3), 16), g: parseInt(h.slice(3, 5), 16), b: parseInt(h.slice(5, 7), 16), a: 1 };
  }
  function mixColor(a, b, t) {
    const k = clamp(t, 0, 1);
    let ca = parseRgba(a);
    let cb = parseRgba(b);
    if (!ca && !cb) return 'rgba(0,0,0,0)';
    if (!ca) ca = { ...cb, a: 0 };
    if (!cb) cb = { ...ca, a: 0 };
    const r = Math.round(ca.r + (cb.r - ca.r) * k);
    const g = Math.round(ca.g + (cb.g - ca.g) * k);
    const bl = Math.round(ca.b + (cb.b - ca.b) * k);
    const alpha = Math.round((ca.a + (cb.a - ca.a) * k) * 1000) / 1000;
    if (alpha >= 1) return '#' + [r, g, bl].map((v) => v.toString(16).padStart(2, '0')).join('');
    return `rgba(${r},${g},${bl},${alpha})`;
  }
  function colorAt(stops, offset) {
    const list = normalizeStops(stops);
    const x = clamp(offset, 0, 100);
    for (let i = 1; i < list.length; i++) {
      if (x <= list[i].offset) {
        const a = list[i - 1];
        const b = list[i];
        const span = b.offset - a.offset || 1;
        return mixColor(a.color, b.color, (x - a.offset) / span);
      }
    }
    return list[list.length - 1].color;
  }
  const stopsCss = (stops) => normalizeStops(stops).map((s) => `${s.color} ${round(s.offset, 1)}%`).join(', ');
  function gradientType(value, allowed = GRADIENT_TYPES) {
    const list = Array.isArray(allowed) && allowed.length ? allowed : GRADIENT_TYPES;
    return list.includes(value) ? value : list[0];
  }
  function ensureStyle(style, fallback = '#ffffff', opts = {}) {
    const src = style && typeof style === 'object' ? style : {};
    const types = opts.types || GRADIENT_TYPES;
    const type = gradientType(src.gradientType, types);
    const first = stopColor(src.fillColor1 ?? src.gradientColor1 ?? src.fill ?? src.color, null) || normalizeHex(fallback, '#ffffff');
    const last = stopColor(src.fillColor2 ?? src.gradientColor2, null) || first;
    const stops = Array.isArray(src.gradientStops) && src.gradientStops.length ? normalizeStops(src.gradientStops, first, last)
      : normalizeStops([{ color: first, offset: 0 }, { color: last, offset: 100 }], first, last);
    const angleRaw = Number(src.gradientAngle);
    const rx = clamp(Number.isFinite(Number(src.gradientRadiusX)) ? Number(src.gradientRadiusX) : 70, 2, 300);
    const ry = clamp(Number.isFinite(Number(src.gradientRadiusY)) ? Number(src.gradientRadiusY) : rx, 2, 300);
    const num = (v, d) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : d);
    return {
      ...src,
      fillType: 'gradient',
      gradientType: type,
      gradientShape: src.gradientShape === 'ellipse' ? 'ellipse' : 'circle',
      gradientAngle: Number.isFinite(angleRaw) && src.gradientAngle !== null && src.gradientAngle !== '' ? angleRaw : (type === 'linear' ? 90 : 0),
      gradientCenterX: clamp(num(src.gradientCenterX, 50), 0, 100),
      gradientCenterY: clamp(num(src.gradientCenterY, 50), 0, 100),
      gradientRadiusX: rx,
      gradientRadiusY: ry,
      gradientStops: stops,
      gradientColor1: stops[0].color,
      fillColor1: stops[0].color,
      gradientColor2: stops[stops.length - 1].color,
      fillColor2: stops[stops.length - 1].color,
    };
  }
  function previewCss(style, fallback = '#ffffff', opts = {}) {
    const s = ensureStyle(style, fallback, opts);
    const stops = stopsCss(s.gradientStops);
    if (s.gradientType === 'radial') {
      const shape = s.gradientShape === 'ellipse' ? `ellipse ${s.gradientRadiusX}% ${s.gradientRadiusY}%` : `circle ${s.gradientRadiusX}%`;
      return `radial-gradient(${shape} at ${s.gradientCenterX}% ${s.gradientCenterY}%, ${stops})`;
    }
    if (s.gradientType === 'diamond') {
      return `conic-gradient(from ${s.gradientAngle}deg at ${s.gradientCenterX}% ${s.gradientCenterY}%, ${stops}, ${s.gradientStops[0].color})`;
    }
    return `linear-gradient(${s.gradientAngle}deg, ${stops})`;
  }
  function reverseStops(stops) {
    return normalizeStops(stops).map((s) => ({ color: s.color, offset: round(100 - s.offset, 1) })).reverse();
  }
  function addStop(stops, offset, opts = {}) {
    const list = normalizeStops(stops, opts.fallback1, opts.fallback2);
    const at = clamp(Math.round(Number(offset) || 0), 1, 99);
    const near = list.findIndex((s) => Math.abs(s.offset - at) <= 0.5);
    if (near >= 0) return { stops: list, index: near, added: false };
    if (list.length >= (opts.maxStops || MAX_STOPS)) return { stops: list, index: -1, added: false };
    const color = stopColor(opts.color, null) || colorAt(list, at);
    const next = list.concat([{ color: parseRgba(color) || color === 'transparent' ? color : list[0].color, offset: at }]).sort((a, b) => a.offset - b.offset);
    return { stops: next, index: next.findIndex((s) => s.offset === at), added: true };
  }
  function removeStop(stops, index) {
    const list = normalizeStops(stops);
    if (index <= 0 || index >= list.length - 1 || list.length <= 2) return { stops: list, index, removed: false };
    list.splice(index, 1);
    return { stops: list, index: index - 1, removed: true };
  }
  function moveStop(stops, index, offset) {
    const list = normalizeStops(stops);
    if (index <= 0 || index >= list.length - 1) return list;
    list[index] = { ...list[index], offset: round(clamp(Number(offset) || 0, list[index - 1].offset + 1, list[index + 1].offset - 1), 1) };
    return list;
  }
  function bestGap(stops) {
    const list = normalizeStops(stops);
    let best = 0;
    let at = 50;
    for (let i = 1; i < list.length; i++) {
      const gap = list[i].offset - list[i - 1].offset;
      if (gap > best) { best = gap; at = list[i - 1].offset + gap / 2; }
    }
    return round(at, 1);
  }
  const gradient = Object.freeze({
    normalizeStops, stopsCss, colorAt, type: gradientType, ensureStyle, mixColor, previewCss, reverseStops, addStop, removeStop, moveStop, bestGap,
  });

  // Saved gradient presets in browser storage (newest first, at most 24, no duplicates).
  const PRESET_KEY = 'talvo.office.gradient-presets.v1';
  const PRESET_LIMIT = 24;
  function presetData(style) {
    const s = ensureStyle(style, '#ffffff', { types: ['linear', 'radial', 'diamond'] });
    return {
      gradientType: s.gradientType, gradientAngle: round(((s.gradientAngle % 360) + 360) % 360, 1), gradientShape: s.gradientShape,
      gradientCenterX: s.gradientCenterX, gradientCenterY: s.gradientCenterY, gradientRadiusX: s.gradientRadiusX, gradientRadiusY: s.gradientRadiusY,
      gradientStops: s.gradientStops,
    };
  }
  function readPresets(key = PRESET_KEY) {
    try {
      const list = JSON.parse(window.localStorage.getItem(key) || '[]');
      return Array.isArray(list) ? list.filter((p) => p && typeof p.id === 'string' && p.data && typeof p.data === 'object') : [];
    } catch { return []; }
  }
  function savePresetTo(key, style) {
    const data = presetData(style);
    const list = readPresets(key);
    if (list.some((p) => JSON.stringify(p.data) === JSON.stringify(data))) return list;
    const next = [{ id: `gradient-${Date.now()}-${rand36(5)}`, data }, ...list].slice(0, PRESET_LIMIT);
    try { window.localStorage.setItem(key, JSON.stringify(next)); } catch { /* ignored */ }
    return next;
  }

  function createGradientEditor(options = {}) {
    const host = options.host;
    if (!host || typeof host.appendChild !== 'function') throw new Error('TalvoUI.createGradientEditor requires a DOM host.');
    const L = {
      type: 'Type', linear: 'Linear', radial: 'Radial', diamond: 'Diamond', position: 'Position', remove: 'Delete', reverse: 'Reverse',
      save: 'Save gradient', saved: 'Saved gradients', deleteSaved: 'Delete saved gradient', rotateHint: 'Drag the preview to rotate the gradient.',
      hint: 'Click the gradient to add a stop. Drag handles to move them; double-click an inner handle to remove it.', angle: 'Angle',
      shape: 'Radial shape', circle: 'Circle', ellipse: 'Ellipse', centerX: 'Center X (%)', centerY: 'Center Y (%)', radius: 'Radius (%)',
      radiusX: 'Radius X (%)', radiusY: 'Radius Y (%)', ...(options.labels || {}),
    };
    const types = options.types || ['linear', 'radial'];
    const fallback = options.fallback || '#ffffff';
    const maxStops = options.maxStops || MAX_STOPS;
    const presetKey = options.presetStorageKey || PRESET_KEY;
    const css = typeof options.previewCss === 'function' ? options.previewCss : (s) => previewCss(s, fallback, { types });
    let selected = 0;
    let destroyed = false;
    const read = () => ensureStyle(typeof options.getStyle === 'function' ? options.getStyle() : {}, fallback, { types });
    const apply = (style, kind, key) => {
      const next = ensureStyle(style, fallback, { types });
      if (typeof options.applyStyle === 'function') options.applyStyle(next, { kind, key });
    };
    const setSelected = (i) => {
      selected = i;
      if (typeof options.onSelectionChange === 'function') options.onSelectionChange(i);
    };
    const root = document.createElement('div');
    root.className = 'talvo-gradient-editor';
    host.appendChild(root);

    function field(key, label, value, min, max, step = 1) {
      return `<label><span>${escapeHtml(label)}</span><input type="number" data-gradient-field="${key}" min="${min}" max="${max}" step="${step}" value="${value}"></label>`;
    }
    function render() {
      if (destroyed) return;
      const s = read();
      selected = Math.min(selected, s.gradientStops.length - 1);
      const stop = s.gradientStops[selected];
      const end = selected === 0 || selected === s.gradientStops.length - 1;
      const rotatable = s.gradientType === 'linear' || s.gradientType === 'diamond';
      let geometry = '';
      if (s.gradientType === 'linear') geometry = field('gradientAngle', L.angle, s.gradientAngle, -360, 360);
      else if (s.gradientType === 'radial') {
        geometry = `<label><span>${escapeHtml(L.shape)}</span><select data-gradient-field="gradientShape"><option value="circle"${s.gradientShape === 'circle' ? ' selected' : ''}>${escapeHtml(L.circle)}</option><option value="ellipse"${s.gradientShape === 'ellipse' ? ' selected' : ''}>${escapeHtml(L.ellipse)}</option></select></label>`
          + field('gradientCenterX', L.centerX, s.gradientCenterX, 0, 100) + field('gradientCenterY', L.centerY, s.gradientCenterY, 0, 100)
          + (s.gradientShape === 'ellipse' ? field('gradientRadiusX', L.radiusX, s.gradientRadiusX, 2, 300) + field('gradientRadiusY', L.radiusY, s.gradientRadiusY, 2, 300)
            : field('gradientRadiusX', L.radius, s.gradientRadiusX, 2, 300));
      } else geometry = field('gradientCenterX', L.centerX, s.gradientCenterX, 0, 100) + field('gradientCenterY', L.centerY, s.gradientCenterY, 0, 100) + field('gradientAngle', L.angle, s.gradientAngle, -360, 360);
      const presets = readPresets(presetKey);
      root.innerHTML = `<div class="talvo-gradient-preview" style="background:${escapeHtml(css(s))};--talvo-gradient-angle:${s.gradientAngle}deg" ${rotatable ? `title="${escapeHtml(L.rotateHint)}"` : ''}>${rotatable ? '<span class="talvo-gradient-angle-guide"></span>' : ''}</div>`
        + `<label><span>${escapeHtml(L.type)}</span><select data-gradient-field="gradientType">${types.map((t) => `<option value="${t}"${t === s.gradientType ? ' selected' : ''}>${escapeHtml(L[t] || t)}</option>`).join('')}</select></label>`
        + `<div class="talvo-gradient-ramp" style="background:linear-gradient(90deg, ${escapeHtml(stopsCss(s.gradientStops))})">`
        + s.gradientStops.map((st, i) => {
          const lo = i === 0 ? 0 : (i === s.gradientStops.length - 1 ? 100 : s.gradientStops[i - 1].offset + 1);
          const hi = i === 0 ? 0 : (i === s.gradientStops.length - 1 ? 100 : s.gradientStops[i + 1].offset - 1);
          return `<button type="button" class="talvo-gradient-stop${i === selected ? ' selected' : ''}" role="slider" data-stop-index="${i}" aria-valuemin="${lo}" aria-valuemax="${hi}" aria-valuenow="${st.offset}" aria-label="${escapeHtml(L.position)} ${st.offset}%" style="left:${st.offset}%;--gradient-stop-color:${st.color === 'transparent' ? 'transparent' : st.color}"></button>`;
        }).join('')
        + '</div>'
        + `<div class="talvo-gradient-row"><input type="color" data-gradient-stop-color value="${stop.color === 'transparent' ? '#ffffff' : stop.color}" aria-label="${escapeHtml(L.position)}">`
        + `<label><span>${escapeHtml(L.position)}</span><input type="number" data-gradient-stop-offset min="1" max="99" step="1" value="${stop.offset}"${end ? ' disabled' : ''}></label>`
        + (end ? '' : `<button type="button" data-gradient-remove>${escapeHtml(L.remove)}</button>`)
        + `<button type="button" data-gradient-reverse>${escapeHtml(L.reverse)}</button><button type="button" data-gradient-save>${escapeHtml(L.save)}</button></div>`
        + `<p class="talvo-gradient-hint">${escapeHtml(L.hint)}</p>`
        + `<div class="talvo-gradient-fields">${geometry}</div>`
        + `<div class="talvo-gradient-presets" aria-label="${escapeHtml(L.saved)}">${presets.length ? presets.map((p) => `<span class="talvo-gradient-preset" style="background:${escapeHtml(previewCss(p.data, fallback, { types: ['linear', 'radial', 'diamond'] }))}"><button type="button" class="talvo-gradient-preset-apply" data-preset-id="${escapeHtml(p.id)}" aria-label="${escapeHtml(L.saved)}"></button><button type="button" class="talvo-gradient-preset-delete" data-preset-delete="${escapeHtml(p.id)}" aria-label="${escapeHtml(L.deleteSaved)}">×</button></span>`).join('') : '<span>—</span>'}</div>`;
      if (typeof options.colorPickerSetup === 'function') options.colorPickerSetup(root);
      if (typeof options.iconsHydrate === 'function') options.iconsHydrate(root);
    }
    const refresh = render;
    const setStops = (stops, kind, index) => {
      const s = read();
      apply({ ...s, gradientStops: stops }, kind, 'gradientStops');
      if (index !== undefined) setSelected(index);
      render();
    };
    root.addEventListener('click', (event) => {
      const s = read();
      const t = event.target;
      const handle = t.closest('.talvo-gradient-stop');
      if (handle) { setSelected(Number(handle.dataset.stopIndex)); render(); root.querySelector(`[data-stop-index="${selected}"]`).focus(); return; }
      const ramp = t.closest('.talvo-gradient-ramp');
      if (ramp) {
        const r = ramp.getBoundingClientRect();
        const res = addStop(s.gradientStops, ((event.clientX - r.left) / (r.width || 1)) * 100, { maxStops });
        if (res.index >= 0) { if (res.added) setStops(res.stops, 'add-stop', res.index); else { setSelected(res.index); render(); } }
        return;
      }
      if (t.closest('[data-gradient-remove]')) {
        const res = removeStop(s.gradientStops, selected);
        if (res.removed) setStops(res.stops, 'remove-stop', res.index);
        return;
      }
      if (t.closest('[data-gradient-reverse]')) { setStops(reverseStops(s.gradientStops), 'reverse', s.gradientStops.length - 1 - selected); return; }
      if (t.closest('[data-gradient-save]')) { savePresetTo(presetKey, s); render(); return; }
      const del = t.closest('[data-preset-delete]');
      if (del) {
        const list = readPresets(presetKey).filter((p) => p.id !== del.getAttribute('data-preset-delete'));
        try { window.localStorage.setItem(presetKey, JSON.stringify(list)); } catch { /* ignored */ }
        render();
        return;
      }
      const pre = t.closest('[data-preset-id]');
      if (pre) {
        const p = readPresets(presetKey).find((x) => x.id === pre.getAttribute('data-preset-id'));
        if (p) { apply({ ...s, ...p.data }, 'preset', 'preset'); setSelected(0); render(); }
      }
    });
    root.addEventListener('dblclick', (event) => {
      const handle = event.target.closest('.talvo-gradient-stop');
      if (!handle) return;
      const res = removeStop(read().gradientStops, Number(handle.dataset.stopIndex));
      if (res.removed) setStops(res.stops, 'remove-stop', res.index);
    });
    root.addEventListener('keydown', (event) => {
      const handle = event.target.closest('.talvo-gradient-stop');
      if (!handle) return;
      const s = read();
      const i = Number(handle.dataset.stopIndex);
      const inner = i > 0 && i < s.gradientStops.length - 1;
      if ((event.key === 'Delete' || event.key === 'Backspace') && inner) {
        event.preventDefault();
        const res = removeStop(s.gradientStops, i);
        setStops(res.stops, 'remove-stop-keyboard', res.index);
        const prev = root.querySelector(`[data-stop-index="${res.index}"]`);
        if (prev) prev.focus();
        return;
      }
      const steps = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1, PageDown: -5, PageUp: 5 };
      let target = null;
      if (steps[event.key] !== undefined) target = s.gradientStops[i].offset + steps[event.key];
      else if (event.key === 'Home') target = i === 0 ? 0 : s.gradientStops[i - 1].offset + 1;
      else if (event.key === 'End') target = i === s.gradientStops.length - 1 ? 100 : s.gradientStops[i + 1].offset - 1;
      else return;
      event.preventDefault();
      if (!inner) return;
      setStops(moveStop(s.gradientStops, i, target), 'offset-keyboard', i);
      const again = root.querySelector(`[data-stop-index="${i}"]`);
      if (again) again.focus();
    });
    let drag = null;
    root.addEventListener('pointerdown', (event) => {
      const handle = event.target.closest('.talvo-gradient-stop');
      const preview = event.target.closest('.talvo-gradient-preview');
      if (handle) {
        const i = Number(handle.dataset.stopIndex);
        setSelected(i);
        const n = read().gradientStops.length;
        if (i > 0 && i < n - 1) { drag = { kind: 'stop', index: i, ramp: handle.parentElement }; try { handle.setPointerCapture(event.pointerId); } catch { /* synthetic */ } }
      } else if (preview && (read().gradientType === 'linear' || read().gradientType === 'diamond')) {
        drag = { kind: 'angle', preview };
        try { preview.setPointerCapture(event.pointerId); } catch { /* synthetic */ }
      }
    });
    root.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const s = read();
      if (drag.kind === 'stop') {
        const r = drag.ramp.getBoundingClientRect();
        const stops = moveStop(s.gradientStops, drag.index, ((event.clientX - r.left) / (r.width || 1)) * 100);
        apply({ ...s, gradientStops: stops }, 'drag-stop', 'gradientStops');
        const h = root.querySelector(`[data-stop-index="${drag.index}"]`);
        if (h) h.style.left = `${stops[drag.index].offset}%`;
        drag.ramp.style.background = `linear-gradient(90deg, ${stopsCss(stops)})`;
      } else {
        const r = drag.preview.getBoundingClientRect();
        const dx = event.clientX - (r.left + r.width / 2);
        const dy = event.clientY - (r.top + r.height / 2);
        const angle = round(((Math.atan2(dx, -dy) * 180) / Math.PI + 360) % 360, 0);
        const next = { ...s, gradientAngle: angle };
        apply(next, 'drag-angle', 'gradientAngle');
        drag.preview.style.background = css(ensureStyle(next, fallback, { types }));
        drag.preview.style.setProperty('--talvo-gradient-angle', `${angle}deg`);
      }
    });
    const endDrag = () => { if (drag) { drag = null; render(); } };
    root.addEventListener('pointerup', endDrag);
    root.addEventListener('pointercancel', endDrag);
    const onField = (event) => {
      const t = event.target;
      const s = read();
      if (t.matches('[data-gradient-field]')) {
        const key = t.getAttribute('data-gradient-field');
        const v = t.tagName === 'SELECT' ? t.value : Number(t.value);
        if (t.tagName !== 'SELECT' && !Number.isFinite(v)) return;
        apply({ ...s, [key]: v }, 'geometry', key);
        if (t.tagName === 'SELECT') render(); else refreshPreview();
      } else if (t.matches('[data-gradient-stop-color]')) {
        const stops = s.gradientStops.map((st, i) => (i === selected ? { ...st, color: normalizeHex(t.value, st.color) } : st));
        apply({ ...s, gradientStops: stops }, 'color', 'gradientStops');
        refreshPreview();
      } else if (t.matches('[data-gradient-stop-offset]')) {
        const v = Number(t.value);
        if (!Number.isFinite(v)) return;
        apply({ ...s, gradientStops: moveStop(s.gradientStops, selected, v) }, 'offset', 'gradientStops');
        refreshPreview();
      }
    };
    function refreshPreview() {
      const s = read();
      const preview = root.querySelector('.talvo-gradient-preview');
      if (preview) { preview.style.background = css(s); preview.style.setProperty('--talvo-gradient-angle', `${s.gradientAngle}deg`); }
      const ramp = root.querySelector('.talvo-gradient-ramp');
      if (ramp) ramp.style.background = `linear-gradient(90deg, ${stopsCss(s.gradientStops)})`;
    }
    root.addEventListener('change', onField);
    root.addEventListener('input', (event) => { if (!event.target.matches('select')) onField(event); });
    render();
    return {
      render, refresh,
      savePreset: () => { const list = savePresetTo(presetKey, read()); render(); return list; },
      readPresets: () => readPresets(presetKey),
      destroy() { destroyed = true; root.remove(); },
      selectedIndex: () => selected,
      setSelectedIndex(i) { setSelected(Math.max(0, Number(i) || 0)); render(); },
    };
  }

  // ---------------------------------------------------------------- object formatting controls
  function objectFormattingMarkup(options = {}) {
    const scope = options.scope || 'object';
    const ids = options.ids || {};
    const labels = options.labels || {};
    const lab = (key, fallback) => escapeHtml(labels[key] || fallback);
    const attrs = (kind) => {
      let out = ` data-talvo-object-format="${kind}"`;
      if (ids[kind]) out += ` id="${escapeHtml(ids[kind])}"`;
      const extra = (options.controlAttrs || {})[kind] || {};
      for (const [k, v] of Object.entries(extra)) if (/^[a-z][a-z0-9-]*$/i.test(k)) out += ` ${k}="${escapeHtml(v)}"`;
      return out;
    };
    const ic = (name) => (typeof options.iconHtml === 'function' ? options.iconHtml(name) : `<span data-lucide="${name}"></span>`);
    const num = (kind, label, min, max, step, value) => `<label class="talvo-object-format-field"><span>${label}</span><input type="number"${attrs(kind)} min="${min}" max="${max}" step="${step}" value="${value}"></label>`;
    const presetAttr = (value) => {
      const extra = options.presetAttrs || {};
      return Object.entries(extra).map(([k, v]) => ` ${k}="${escapeHtml(v)}"`).join('') + ` data-talvo-object-format-preset="${value}"`;
    };
    const effectAttr = (value) => {
      const extra = options.effectPresetAttrs || {};
      return Object.entries(extra).map(([k, v]) => ` ${k}="${escapeHtml(v)}"`).join('') + ` data-talvo-effect-preset="${value}"`;
    };
    const line = `<div class="talvo-object-format-section" data-talvo-object-format-section="line">`
      + `<button type="button" class="ribbon-button" data-color-menu-trigger="${escapeHtml(scope)}-line-color">${ic('brush')}<span>${lab('lineColor', 'Line color')}</span></button>`
      + `<input type="color"${attrs('line-color')} data-color-trigger-only="1" value="#667085" hidden>`
      + `<div class="command-stack">${num('line-width', lab('lineWidth', 'Width'), 0, 40, 0.5, 1)}`
      + `<label class="talvo-object-format-field"><span>${lab('lineStyle', 'Style')}</span><select${attrs('line-style')}><option value="solid">${lab('solid', 'Solid')}</option><option value="dashed">${lab('dashed', 'Dashed')}</option><option value="dotted">${lab('dotted', 'Dotted')}</option></select></label></div></div>`;
    const corners = `<div class="talvo-object-format-section" data-talvo-object-format-section="corners">${num('corner-radius', lab('radius', 'Radius'), 0, 1000, 1, 0)}</div>`;
    const presetButtons = (values, fn) => values.map(([v, l]) => `<button type="button"${fn(v)}>${escapeHtml(l)}</button>`).join('');
    const shadow = `<div class="talvo-object-format-section" data-talvo-object-format-section="shadow">`
      + `<button type="button" class="ribbon-button" data-talvo-shadow-trigger="${escapeHtml(scope)}" aria-haspopup="dialog" aria-expanded="false">${ic('shadow')}<span>${lab('shadow', 'Shadow')}</span></button>`
      + `<div class="talvo-object-format-popup" data-talvo-shadow-popup="${escapeHtml(scope)}" hidden><div class="talvo-object-format-presets">`
      + presetButtons([['none', labels.none || 'None'], ['soft', labels.soft || 'Soft'], ['medium', labels.medium || 'Medium'], ['strong', labels.strong || 'Strong']], presetAttr)
      + `</div><label class="talvo-object-format-field"><span>${lab('color', 'Color')}</span><input type="color"${attrs('shadow-color')} value="#101828"></label>`
      + num('shadow-angle', lab('angle', 'Angle'), 0, 359, 1, 90) + num('shadow-distance', lab('distance', 'Distance'), 0, 100, 1, 6)
      + num('shadow-blur', lab('blur', 'Blur'), 0, 100, 1, 12) + num('shadow-opacity', lab('opacity', 'Opacity'), 0, 100, 1, 25) + '</div></div>';
    const effects = `<div class="talvo-object-format-section" data-talvo-object-format-section="effects">`
      + `<button type="button" class="ribbon-button" data-talvo-effects-trigger="${escapeHtml(scope)}" aria-haspopup="dialog" aria-expanded="false">${ic('sparkles')}<span>${lab('effects', 'Effects')}</span></button>`
      + `<div class="talvo-object-format-popup" data-talvo-effects-popup="${escapeHtml(scope)}" hidden>`
      + `<strong>${lab('glow', 'Glow')}</strong><div class="talvo-object-format-presets">`
      + presetButtons([['glow:none', labels.none || 'None'], ['glow:soft', labels.soft || 'Soft'], ['glow:medium', labels.medium || 'Medium'], ['glow:strong', labels.strong || 'Strong']], effectAttr)
      + `</div><label class="talvo-object-format-field"><span>${lab('color', 'Color')}</span><input type="color"${attrs('glow-color')} value="#5b8def"></label>`
      + num('glow-radius', lab('radius', 'Radius'), 0, 100, 1, 8) + num('glow-opacity', lab('opacity', 'Opacity'), 0, 100, 1, 38)
      + `<strong>${lab('softEdges', 'Soft Edges')}</strong>` + num('soft-edges', lab('size', 'Size'), 0, 50, 1, 0)
      + `<strong>${lab('reflection', 'Reflection')}</strong><div class="talvo-object-format-presets">`
      + presetButtons([['reflection:none', labels.none || 'None'], ['reflection:tight', labels.tight || 'Tight'], ['reflection:half', labels.half || 'Half'], ['reflection:full', labels.full || 'Full']], effectAttr)
      + '</div>' + num('reflection-distance', lab('distance', 'Distance'), 0, 100, 1, 4) + num('reflection-opacity', lab('opacity', 'Opacity'), 0, 100, 1, 24)
      + num('reflection-blur', lab('blur', 'Blur'), 0, 40, 1, 1) + num('reflection-size', lab('size', 'Size'), 5, 100, 1, 58) + '</div></div>';
    return { line, corners, shadow, effects, all: line + corners + shadow + effects };
  }

  const STATE_TO_KIND = [
    [['lineColor', 'borderColor'], 'line-color'], [['lineWidth'], 'line-width'], [['lineStyle'], 'line-style'],
    [['cornerRadius', 'radius'], 'corner-radius'], [['shadowColor'], 'shadow-color'], [['shadowAngle'], 'shadow-angle'],
    [['shadowDistance'], 'shadow-distance'], [['shadowBlur'], 'shadow-blur'], [['shadowOpacity'], 'shadow-opacity'],
    [['glowColor'], 'glow-color'], [['glowRadius'], 'glow-radius'], [['glowOpacity'], 'glow-opacity'], [['softEdges'], 'soft-edges'],
    [['reflectionDistance'], 'reflection-distance'], [['reflectionOpacity'], 'reflection-opacity'], [['reflectionBlur'], 'reflection-blur'],
    [['reflectionSize'], 'reflection-size'],
  ];
  function bindObjectFormattingMenu(root, options = {}) {
    if (!root) return { sync() {}, destroy() {} };
    if (typeof options.colorPickerSetup === 'function') options.colorPickerSetup(root);
    const onValue = (event) => {
      const control = event.target.closest && event.target.closest('[data-talvo-object-format]');
      if (!control || !root.contains(control) || typeof options.onChange !== 'function') return;
      options.onChange(control.getAttribute('data-talvo-object-format'), control.value, control, event);
    };
    const popups = [];
    const onClick = (event) => {
      const preset = event.target.closest('[data-talvo-object-format-preset]');
      if (preset && typeof options.onPreset === 'function') { options.onPreset(preset.getAttribute('data-talvo-object-format-preset'), preset, event); return; }
      const effect = event.target.closest('[data-talvo-effect-preset]');
      if (effect && typeof options.onEffectPreset === 'function') {
        const [family, value] = effect.getAttribute('data-talvo-effect-preset').split(':');
        options.onEffectPreset(family, value, effect, event);
        return;
      }
      const lineTrigger = event.target.closest('[data-color-menu-trigger]');
      if (lineTrigger) {
        const input = lineTrigger.parentElement.querySelector('[data-talvo-object-format="line-color"]');
        if (input && typeof options.openColorPicker === 'function') options.openColorPicker(input, lineTrigger, event);
        return;
      }
      const trigger = event.target.closest('[data-talvo-shadow-trigger],[data-talvo-effects-trigger]');
      if (trigger) {
        const popup = trigger.parentElement.querySelector('.talvo-object-format-popup');
        if (!popup) return;
        const show = popup.hidden;
        for (const p of root.querySelectorAll('.talvo-object-format-popup')) p.hidden = true;
        popup.hidden = !show;
        trigger.setAttribute('aria-expanded', String(show));
        if (show) {
          const r = trigger.getBoundingClientRect();
          popup.style.left = `${r.left}px`;
          popup.style.top = `${r.bottom + 4}px`;
          popups.push(popup);
        }
      }
    };
    root.addEventListener('input', onValue);
    root.addEventListener('change', onValue);
    root.addEventListener('click', onClick);
    return {
      sync(state = {}) {
        for (const [keys, kind] of STATE_TO_KIND) {
          const key = keys.find((k) => state[k] !== undefined && state[k] !== null);
          if (!key) continue;
          for (const control of root.querySelectorAll(`[data-talvo-object-format="${kind}"]`)) {
            control.value = String(state[key]);
            control.dispatchEvent(new Event('talvo:synced'));
          }
        }
        const toggle = (selector, on) => {
          if (on === undefined) return;
          for (const el of root.querySelectorAll(selector)) el.disabled = !on;
        };
        toggle('[data-talvo-shadow-trigger],[data-talvo-shadow-popup] input,[data-talvo-shadow-popup] button', state.canShadow === undefined ? undefined : state.canShadow !== false);
        toggle('[data-talvo-effects-trigger],[data-talvo-effects-popup] input,[data-talvo-effects-popup] button', state.canEffects === undefined ? undefined : state.canEffects !== false);
        toggle('[data-talvo-object-format="corner-radius"]', state.canCornerRadius === undefined ? undefined : state.canCornerRadius !== false);
      },
      destroy() {
        root.removeEventListener('input', onValue);
        root.removeEventListener('change', onValue);
        root.removeEventListener('click', onClick);
      },
    };
  }

  function renderObjectQuickToolbar(options = {}) {
    const container = options.container;
    if (!container || !hasDom()) return null;
    for (const old of container.querySelectorAll(':scope > .talvo-object-quick-toolbar[data-talvo-ui-generated="1"]')) old.remove();
    const bar = document.createElement('div');
    bar.className = 'talvo-object-quick-toolbar' + (options.className ? ' ' + options.className : '') + (options.above ? ' above-selection' : '');
    bar.setAttribute('role', 'toolbar');
    bar.setAttribute('data-talvo-ui-generated', '1');
    bar.setAttribute('aria-label', options.ariaLabel || 'Object tools');
    for (const action of options.actions || []) {
      if (!action || action.hidden) continue;
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('data-talvo-object-quick', String(action.id));
      const label = action.title || action.label || String(action.id);
      b.title = label;
      b.setAttribute('aria-label', label);
      if (action.disabled) b.disabled = true;
      const glyph = typeof options.iconRenderer === 'function' ? options.iconRenderer(action.icon, action) : icon(action.icon || 'square');
      b.innerHTML = glyph || '';
      if (action.badge) {
        const badge = document.createElement('span');
        badge.className = 'talvo-object-quick-badge';
        badge.textContent = String(action.badge);
        b.appendChild(badge);
      }
      bar.appendChild(b);
    }
    const scale = Math.max(0.05, Number(options.scale) || 1);
    bar.style.left = `${Number(options.left) || 0}px`;
    bar.style.top = `${Number(options.top) || 0}px`;
    bar.style.transform = `scale(${scale})`;
    bar.style.transformOrigin = options.above ? 'bottom left' : 'top left';
    const stop = (event) => event.stopPropagation();
    bar.addEventListener('pointerdown', (event) => { stop(event); if (!event.target.closest('input')) event.preventDefault(); });
    bar.addEventListener('mousedown', stop);
    bar.addEventListener('click', (event) => {
      stop(event);
      const b = event.target.closest('[data-talvo-object-quick]');
      if (b && !b.disabled && typeof options.onAction === 'function') options.onAction(b.getAttribute('data-talvo-object-quick'), b, event);
    });
    container.appendChild(bar);
    return bar;
  }

  // ---------------------------------------------------------------- protection password hash
  // New hashes: PBKDF2-HMAC-SHA-256 with a random 16-byte salt, stored as
  // "pbkdf2-sha256$<iterations>$<salt base64url>$<hash base64url>". Older documents carry a bare
  // SHA-256 hex digest or "fallback-" with a 32-bit FNV-1a value; both are still accepted when
  // verifying, but never written again.
  const PBKDF2_PREFIX = 'pbkdf2-sha256';
  const PBKDF2_ITERATIONS = 600000;
  const PBKDF2_MIN_ITERATIONS = 1000;
  const PBKDF2_MAX_ITERATIONS = 10000000;
  const SALT_BYTES = 16;
  const HASH_BITS = 256;
  const NO_CRYPTO = 'Password protection needs the platform cryptography, which is not available.';
  const subtle = () => (window.crypto && window.crypto.subtle) || null;
  const b64url = (bytes) => {
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b);
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const fromB64url = (text) => {
    if (!/^[A-Za-z0-9_-]+$/.test(text)) return null;
    const bin = atob(text.replace(/-/g, '+').replace(/_/g, '/') + '==='.slice((text.length + 3) % 4));
    return Uint8Array.from(bin, (c) => c.charCodeAt(0));
  };
  async function pbkdf2(text, salt, iterations) {
    const s = subtle();
    const key = await s.importKey('raw', new TextEncoder().encode(text), 'PBKDF2', false, ['deriveBits']);
    return new Uint8Array(await s.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, key, HASH_BITS));
  }
  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
    return diff === 0;
  }
  function fnv1a(text) {
    let h = 2166136261;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 16777619) >>> 0;
    }
    return h.toString(16).padStart(8, '0');
  }
  async function protectionPasswordHash(text, options = {}) {
    const password = String(text == null ? '' : text);
    if (!password) return '';
    if (!subtle()) throw new Error(NO_CRYPTO);
    const iterations = options.iterations ? Math.round(clamp(options.iterations, PBKDF2_MIN_ITERATIONS, PBKDF2_MAX_ITERATIONS)) : PBKDF2_ITERATIONS;
    const salt = window.crypto.getRandomValues(new Uint8Array(SALT_BYTES));
    const hash = await pbkdf2(password, salt, iterations);
    return `${PBKDF2_PREFIX}$${iterations}$${b64url(salt)}$${b64url(hash)}`;
  }
  async function verifyProtectionPassword(text, stored) {
    const password = String(text == null ? '' : text);
    const hash = String(stored == null ? '' : stored).trim();
    if (!hash) return password === '';
    if (!password) return false;
    if (hash.startsWith(PBKDF2_PREFIX + '$')) {
      const parts = hash.split('$');
      if (parts.length !== 4 || !/^\d{1,8}$/.test(parts[1])) return false;
      const iterations = Number(parts[1]);
      const salt = fromB64url(parts[2]);
      const expected = fromB64url(parts[3]);
      if (iterations < PBKDF2_MIN_ITERATIONS || iterations > PBKDF2_MAX_ITERATIONS || !salt || salt.length < 8 || !expected || expected.length !== HASH_BITS / 8) return false;
      if (!subtle()) throw new Error(NO_CRYPTO);
      return sameBytes(await pbkdf2(password, salt, iterations), expected);
    }
    if (/^[0-9a-f]{64}$/.test(hash)) {
      if (!subtle()) throw new Error(NO_CRYPTO);
      const digest = new Uint8Array(await subtle().digest('SHA-256', new TextEncoder().encode(password)));
      const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
      return sameBytes(new TextEncoder().encode(hex), new TextEncoder().encode(hash));
    }
    if (/^fallback-[0-9a-f]{8}$/.test(hash)) return fnv1a(password) === hash.slice(9);
    return false;
  }

  // ---------------------------------------------------------------- start-up
  // The document's own text holds no ribbon, menu or dialog to dress, and editing and page balancing
  // move its blocks by the hundred per frame: those nodes are not searched for controls.
  function inDocumentText(node) {
    return !!(node.parentElement && node.parentElement.closest('.page-content'));
  }
  function start() {
    const root = document.documentElement;
    if (root.getAttribute('data-talvo-native-context-menu-blocked') !== '1') {
      root.setAttribute('data-talvo-native-context-menu-blocked', '1');
      document.addEventListener('contextmenu', (event) => event.preventDefault(), true);
    }
    hydrate(document);
    bindRibbonLiveInputs(document);
    setupFontSizeCombos(document);
    if (root.getAttribute('data-talvo-ui-observer') === '1' || typeof MutationObserver !== 'function' || !document.body) return;
    root.setAttribute('data-talvo-ui-observer', '1');
    document.addEventListener('pointerdown', onGlobalPointerDown, true);
    document.addEventListener('keydown', onGlobalKeyDown);
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType !== 1 || !node.isConnected) continue;
          // Icons drawn by the kit itself add SVG nodes only; nothing to dress there.
          if (node.namespaceURI === 'http://www.w3.org/2000/svg') continue;
          if (!inDocumentText(node)) {
            hydrate(node);
            setupFontSizeCombos(node);
          }
          if (node.querySelector('[data-lucide]:not(.lucide-host)') || (node.matches('[data-lucide]') && !node.classList.contains('lucide-host'))) {
            for (const el of all(node, '[data-lucide]:not(.lucide-host)')) drawIcons(el);
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  }
  if (hasDom()) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else queueMicrotask(start);
  }

  window.TalvoUI = Object.freeze({
    VERSION, hydrate, canonicalRibbonGroupKey, canonicalizeRibbonGroups, canonicalizeRibbonCommands, canonicalizeRibbonDropdowns,
    RIBBON_COMMANDS, RIBBON_GROUPS, bindRibbonTabs, createContextualRibbonController, bindRibbonLiveInputs, isRibbonLiveControl,
    positionFloating, openPopover, closePopover, closeFloating, openContextMenu, bindOptionList, bindGridGallery, createDialog,
    openPropertiesDialog, documentWindowTitle, searchTextRanges, escapeHtml, clamp, round,
    buildFontMenuSections, openFontPicker, openSymbolPicker, DEFAULT_SYMBOLS, createTableSizePicker, OFFICE_STANDARD_COLORS,
    officeThemeColorColumns, createColorPickerController, createOfficeColorPickerController, setupColorPickerProxies, gradient,
    createGradientEditor, objectFormattingMarkup, bindObjectFormattingMenu, renderObjectQuickToolbar, protectionPasswordHash,
    verifyProtectionPassword,
  });
})();
