/* Ribbon fit: keeps every ribbon panel on one line by moving the groups that do not fit at the right
   into a "More" drop-down, and splits button captions into words so long captions wrap. It only moves
   existing groups (their controls and listeners stay the same elements); it never creates commands. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const FIT_TOLERANCE = 0.5;
  const MIN_GROUP_WIDTH = 0.25;
  const MENU_MIN_WIDTH = 300;
  const MENU_EDGE = 8;
  const MENU_GAP = 5;
  const MENU_PADDING = 24;
  const MENU_MIN_HEIGHT = 92;
  const MENU_BOTTOM_RESERVE = 110;
  const MENU_BOTTOM_GAP = 10;
  const CAPTION_SLACK = 2;
  const MORE_LABELS = Object.freeze({ en: 'More', hr: 'Više', sl: 'Več' });
  const MORE_PLACEHOLDER = 'Additional ribbon groups';

  function moreLabel(lang) {
    const primary = String(lang || '').split('-')[0].toLowerCase();
    return MORE_LABELS[primary] || MORE_LABELS.en;
  }

  // The fitting order as a pure function over widths, so it can be checked without a layout:
  // (group widths, available width for groups alone, width of the More host) -> indexes in the menu.
  function planFit(widths, available, hostWidth) {
    const n = widths.length;
    const total = widths.reduce((a, b) => a + b, 0);
    if (!n || total <= available + FIT_TOLERANCE) return [];
    const shown = widths.map((w, i) => i);
    const menu = [];
    const used = () => shown.reduce((a, i) => a + widths[i], 0) + hostWidth;
    while (shown.length && used() > available + FIT_TOLERANCE) menu.unshift(shown.pop());
    for (const i of menu.slice()) {
      shown.push(i);
      if (used() > available + FIT_TOLERANCE) shown.pop();
      else menu.splice(menu.indexOf(i), 1);
    }
    return menu;
  }

  function install(win) {
    const doc = win.document;
    const app = doc.querySelector('.doc-app');
    if (!app) return null;
    const panels = Array.from(app.querySelectorAll('.ribbon-panel'));
    if (!panels.length) return null;
    const raf = typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : (fn) => win.setTimeout(fn, 16);
    const records = new Map();
    let open = null;
    let scheduled = false;
    let localized = false;
    // Groups grow after start-up (translations, icons, the UI kit's dressing): a group in a panel
    // that changes size asks for a refit; groups inside an open menu do not.
    const groupSizes = typeof win.ResizeObserver === 'function'
      ? new win.ResizeObserver((entries) => { if (entries.some((e) => e.target.parentElement && e.target.parentElement.classList.contains('ribbon-panel'))) schedule(); })
      : null;
    function watch(groups) { if (groupSizes) for (const g of groups) groupSizes.observe(g); }

    function tr(key, fallback) {
      try {
        const t = win.TalvoI18n && typeof win.TalvoI18n.t === 'function' ? win.TalvoI18n.t(key, fallback) : fallback;
        return t == null || t === '' ? fallback : String(t);
      } catch (err) { return fallback; }
    }

    function record(panel) {
      let r = records.get(panel);
      if (r) return r;
      const groups = Array.from(panel.children).filter((el) => el.classList.contains('ribbon-group'));
      const host = doc.createElement('div');
      host.className = 'qiv-ribbon-overflow';
      host.hidden = true;
      const button = doc.createElement('button');
      button.type = 'button';
      button.className = 'qiv-ribbon-more';
      button.setAttribute('aria-haspopup', 'true');
      button.setAttribute('aria-expanded', 'false');
      button.title = MORE_PLACEHOLDER;
      button.setAttribute('aria-label', MORE_PLACEHOLDER);
      const icon = doc.createElement('span');
      icon.className = 'qiv-ribbon-more-icon';
      icon.setAttribute('aria-hidden', 'true');
      icon.textContent = '\u22ef';
      const label = doc.createElement('span');
      label.className = 'qiv-ribbon-more-label';
      label.textContent = MORE_PLACEHOLDER;
      button.append(icon, label);
      const menu = doc.createElement('div');
      menu.className = 'qiv-ribbon-overflow-menu';
      menu.setAttribute('role', 'group');
      menu.setAttribute('aria-label', MORE_PLACEHOLDER);
      menu.hidden = true;
      host.append(button, menu);
      panel.appendChild(host);
      r = { panel, groups, host, button, menu };
      watch(groups);
      button.addEventListener('click', (e) => { e.stopPropagation(); toggleMenu(r); });
      records.set(panel, r);
      return r;
    }

    function localize() {
      const text = moreLabel(doc.documentElement.getAttribute('lang'));
      for (const r of records.values()) {
        r.button.title = text;
        r.button.setAttribute('aria-label', text);
        r.menu.setAttribute('aria-label', text);
        const label = r.button.querySelector('.qiv-ribbon-more-label');
        if (label) label.textContent = text;
      }
      localized = true;
    }

    // ---- captions ----

    function prepareCaptions(scope) {
      for (const span of scope.querySelectorAll('.ribbon-button > span[data-i18n]')) {
        const button = span.parentElement;
        span.classList.add('write-ribbon-caption');
        span.removeAttribute('data-more-lines');
        const key = span.getAttribute('data-i18n');
        const text = (key ? tr(key, '') : '') || span.textContent.trim();
        if (!button.hasAttribute('data-i18n-title') && text) button.title = text;
        if (span.getAttribute('data-caption-text') === text && span.querySelector('.write-caption-word')) continue;
        span.setAttribute('data-caption-text', text);
        span.replaceChildren();
        text.split(/(\s+)/).forEach((part) => {
          if (!part) return;
          if (/^\s+$/.test(part)) { span.appendChild(doc.createTextNode(part)); return; }
          const w = doc.createElement('span');
          w.className = 'write-caption-word';
          w.textContent = part;
          span.appendChild(w);
        });
      }
    }

    function truncateCaptions(scope) {
      for (const span of scope.querySelectorAll('.write-ribbon-caption')) {
        const h = span.clientHeight;
        if (h && span.scrollHeight > h + CAPTION_SLACK) span.setAttribute('data-more-lines', '1');
        else span.removeAttribute('data-more-lines');
      }
    }

    // ---- fitting ----

    function scaleOf(el) {
      const w = el.offsetWidth;
      return w ? el.getBoundingClientRect().width / w || 1 : 1;
    }

    function visibleGroups(list) {
      return list.filter((g) => g.getBoundingClientRect().width > MIN_GROUP_WIDTH);
    }

    function borderClasses(r) {
      for (const g of r.groups) g.classList.remove('qiv-ribbon-last-visible', 'qiv-ribbon-last-menu');
      const inPanel = visibleGroups(r.groups.filter((g) => g.parentElement === r.panel));
      const inMenu = visibleGroups(r.groups.filter((g) => g.parentElement === r.menu));
      if (inPanel.length) inPanel[inPanel.length - 1].classList.add('qiv-ribbon-last-visible');
      if (inMenu.length) inMenu[inMenu.length - 1].classList.add('qiv-ribbon-last-menu');
    }

    // The UI kit may rebuild a panel's groups after this script ran: the recorded order is kept while
    // it still names the panel's groups, and read again from the panel when it no longer does.
    function currentGroups(r) {
      const live = Array.from(r.panel.children).concat(Array.from(r.menu.children)).filter((el) => el.classList.contains('ribbon-group'));
      if (live.length === r.groups.length && live.every((g) => r.groups.includes(g))) return r.groups;
      for (const g of Array.from(r.menu.children)) r.panel.insertBefore(g, r.host);
      r.groups = Array.from(r.panel.children).filter((el) => el.classList.contains('ribbon-group'));
      watch(r.groups);
      return r.groups;
    }

    // Puts the groups back in the panel in their order, touching only those not already in place: a
    // group taken out and put back, even at the same spot, makes WebKit drop the click of a press
    // held on one of its controls, so a refit during a press would swallow it.
    function restoreGroups(r) {
      let next = r.host;
      for (let i = r.groups.length - 1; i >= 0; i -= 1) {
        const g = r.groups[i];
        if (g.parentElement !== r.panel || g.nextElementSibling !== next) r.panel.insertBefore(g, next);
        next = g;
      }
    }

    function fit(panel) {
      const r = record(panel);
      if (open && open.panel === panel) closeMenu();
      currentGroups(r);
      restoreGroups(r);
      r.host.hidden = true;
      if (!panel.classList.contains('active')) { borderClasses(r); return; }
      prepareCaptions(panel);
      for (const g of r.groups) g.classList.remove('qiv-ribbon-last-visible', 'qiv-ribbon-last-menu');
      const factor = scaleOf(panel);
      const style = win.getComputedStyle(panel);
      const rect = panel.getBoundingClientRect();
      const edge = rect.right - ((parseFloat(style.paddingRight) || 0) + (parseFloat(style.borderRightWidth) || 0)) * factor;
      const fits = (node) => node.getBoundingClientRect().right <= edge + FIT_TOLERANCE;
      const taking = visibleGroups(r.groups);
      r.width = rect.width;
      if (!taking.length || fits(taking[taking.length - 1])) {
        borderClasses(r);
        truncateCaptions(panel);
        return;
      }
      r.host.hidden = false;
      const remaining = taking.slice();
      while (remaining.length && !fits(r.host)) {
        const g = remaining.pop();
        r.menu.insertBefore(g, r.menu.firstChild);
      }
      for (const g of Array.from(r.menu.children)) {
        const next = g.nextSibling;
        panel.insertBefore(g, r.host);
        if (!fits(r.host)) r.menu.insertBefore(g, next);
      }
      if (!r.menu.children.length) r.host.hidden = true;
      borderClasses(r);
      truncateCaptions(panel);
      r.width = rect.width;
    }

    function refit() {
      scheduled = false;
      if (!localized) localize();
      for (const p of panels) prepareCaptions(p);
      const active = panels.find((p) => p.classList.contains('active'));
      // An open menu stays open while its panel keeps its width (showing it may stir observers).
      const keep = open && active && open.panel === active && records.get(active).width === active.getBoundingClientRect().width;
      if (active && !keep) fit(active);
      for (const p of panels) if (p !== active && records.has(p)) fit(p);
    }

    function schedule() {
      if (scheduled) return;
      scheduled = true;
      raf(refit);
    }

    // ---- the More menu ----

    function closeMenu(focusButton) {
      if (!open) return;
      const r = open;
      open = null;
      r.menu.hidden = true;
      r.button.setAttribute('aria-expanded', 'false');
      r.panel.classList.remove('qiv-ribbon-overflow-open');
      if (focusButton) { try { r.button.focus({ preventScroll: true }); } catch (err) { r.button.focus(); } }
    }

    function placeMenu(r) {
      const factor = scaleOf(r.panel);
      const widest = Array.from(r.menu.children).reduce((m, g) => Math.max(m, g.offsetWidth), 0);
      const vw = win.innerWidth;
      const vh = win.innerHeight;
      const width = Math.min(vw - 2 * MENU_EDGE, Math.max(MENU_MIN_WIDTH, (widest + MENU_PADDING) * factor));
      r.menu.style.width = (width / factor) + 'px';
      const b = r.button.getBoundingClientRect();
      const left = Math.min(Math.max(MENU_EDGE, b.right - width), Math.max(MENU_EDGE, vw - width - MENU_EDGE));
      const top = Math.min(Math.max(MENU_EDGE, b.bottom + MENU_GAP), Math.max(MENU_EDGE, vh - MENU_BOTTOM_RESERVE));
      r.menu.style.left = '0px';
      r.menu.style.top = '0px';
      let m = r.menu.getBoundingClientRect();
      r.menu.style.left = ((left - m.left) / factor) + 'px';
      r.menu.style.top = ((top - m.top) / factor) + 'px';
      m = r.menu.getBoundingClientRect();
      const dx = left - m.left;
      const dy = top - m.top;
      if (Math.abs(dx) > 0.5) r.menu.style.left = (parseFloat(r.menu.style.left) + dx / factor) + 'px';
      if (Math.abs(dy) > 0.5) r.menu.style.top = (parseFloat(r.menu.style.top) + dy / factor) + 'px';
      r.menu.style.maxHeight = (Math.max(MENU_MIN_HEIGHT, vh - top - MENU_BOTTOM_GAP) / factor) + 'px';
    }

    function toggleMenu(r) {
      if (open === r) { closeMenu(); return; }
      closeMenu();
      open = r;
      r.menu.hidden = false;
      r.button.setAttribute('aria-expanded', 'true');
      r.panel.classList.add('qiv-ribbon-overflow-open');
      placeMenu(r);
      truncateCaptions(r.menu);
    }

    // ---- triggers ----

    doc.addEventListener('click', (e) => {
      if (e.target && e.target.closest && e.target.closest('.ribbon-tab')) schedule();
      // A command chosen inside the menu runs, then the menu gives the room back; a drop-down
      // button in it keeps the menu open so its own list can show.
      if (open && !open.host.contains(e.target) && !(e.target.closest && e.target.closest('.file-popup,.talvo-ui-floating'))) closeMenu();
    }, true);
    doc.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && open && !e.defaultPrevented) { e.preventDefault(); closeMenu(true); }
    });
    win.addEventListener('resize', schedule);
    win.addEventListener('load', schedule, { once: true });
    if (doc.fonts && doc.fonts.ready) doc.fonts.ready.then(schedule, () => {});
    if (typeof win.ResizeObserver === 'function') new win.ResizeObserver(schedule).observe(app);
    if (typeof win.MutationObserver === 'function') {
      new win.MutationObserver(schedule).observe(doc.documentElement, { attributes: true, attributeFilter: ['data-interface-scale', 'lang', 'data-theme'] });
      // The open menu's own mark on its panel is no reason to refit (a refit closes the menu).
      const OWN = /\s*\bqiv-ribbon-overflow-open\b/g;
      const classes = new win.MutationObserver((list) => {
        if (list.some((m) => String(m.oldValue || '').replace(OWN, '').trim() !== String(m.target.className || '').replace(OWN, '').trim())) schedule();
      });
      for (const p of panels) classes.observe(p, { attributes: true, attributeFilter: ['class'], attributeOldValue: true });
    }
    win.addEventListener('talvo:office-settings-applied', schedule);
    win.addEventListener('talvo:locale-changed', () => { localize(); for (const p of panels) prepareCaptions(p); schedule(); });
    for (const p of panels) record(p);
    schedule();
    return { refit, schedule, closeMenu };
  }

  root.TalvoRibbonFit = Object.freeze({ VERSION, MORE_LABELS, moreLabel, planFit });
  if (root.document && root.document.querySelector) {
    try { install(root); } catch (err) { if (root.console) root.console.error('[Talvo ribbon]', err); }
  }
})(typeof window !== 'undefined' ? window : globalThis);
