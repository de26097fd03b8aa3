// TalvoAccessibility: keyboard access primitives shared by the UI kit and the editor: focus traps for
// dialogs, roving tab index, toolbar, grid and pop-up trigger wiring; and the accessibility audit with its
// report dialog. Each binder is idempotent per container; nothing here moves focus out of a trapped dialog.
(function () {
  'use strict';
  const VERSION = '1.7.0';

  const FOCUSABLE = [
    'button:not([disabled])', 'a[href]', 'area[href]', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
    'textarea:not([disabled])', '[tabindex]', '[contenteditable=""]', '[contenteditable="true"]',
  ].join(',');

  const frame = (fn) => (typeof window.requestAnimationFrame === 'function' ? window.requestAnimationFrame(fn) : setTimeout(fn, 0));

  function isHiddenInDom(el) {
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      if (node.hidden || node.getAttribute('aria-hidden') === 'true') return true;
      if (node.classList && node.classList.contains('hidden')) return true;
    }
    return false;
  }
  function isHiddenByStyle(el) {
    const view = el.ownerDocument && el.ownerDocument.defaultView;
    if (!view || typeof view.getComputedStyle !== 'function') return false;
    const style = view.getComputedStyle(el);
    return style.display === 'none' || style.visibility === 'hidden';
  }
  function isHidden(el) {
    return isHiddenInDom(el) || isHiddenByStyle(el);
  }

  function isDisabled(el) {
    return Boolean(el.disabled) || el.getAttribute('aria-disabled') === 'true';
  }

  function focusableElements(container) {
    if (!container || typeof container.querySelectorAll !== 'function') return [];
    return Array.from(container.querySelectorAll(FOCUSABLE)).filter((el) => {
      // Roving items parked at -1 are reached by arrows, not by Tab.
      if (el.getAttribute('tabindex') === '-1') return false;
      return !isDisabled(el) && !isHidden(el);
    });
  }

  function focusWithoutScroll(el) {
    if (!el || typeof el.focus !== 'function') return;
    try { el.focus({ preventScroll: true }); } catch { el.focus(); }
  }

  // Open focus traps, innermost last: only the innermost one handles Tab, so a dialog opened over
  // another one owns the keyboard until it closes.
  const traps = [];
  let trapKeysBound = false;
  function onTrapKey(event) {
    if (event.key !== 'Tab' || event.defaultPrevented) return;
    while (traps.length && !traps[traps.length - 1].container.isConnected) traps.pop();
    const top = traps[traps.length - 1];
    if (top) top.handle(event);
  }

  // Keeps Tab and Shift+Tab inside the container and gives focus back on destroy.
  function bindDialogFocus(container, options = {}) {
    if (!container) return { focus() {}, destroy() {} };
    const doc = container.ownerDocument;
    const previous = doc.activeElement;
    const restoreFocus = options.restoreFocus !== false;
    if (!container.hasAttribute('tabindex')) container.setAttribute('tabindex', '-1');
    let alive = true;
    const focus = () => {
      if (!alive) return;
      const initial = typeof options.initialFocus === 'function' ? options.initialFocus() : options.initialFocus;
      const target = (initial && container.contains(initial) && initial) || focusableElements(container)[0] || container;
      focusWithoutScroll(target);
    };
    const trap = {
      container,
      handle(event) {
        const items = focusableElements(container);
        if (!items.length) {
          event.preventDefault();
          focusWithoutScroll(container);
          return;
        }
        const first = items[0];
        const last = items[items.length - 1];
        const active = doc.activeElement;
        const inside = container.contains(active);
        // A Tab pressed before the first focus landed, or from outside, enters the dialog.
        if (event.shiftKey && (active === first || active === container || !inside)) {
          event.preventDefault();
          focusWithoutScroll(last);
        } else if (!event.shiftKey && (active === last || !inside)) {
          event.preventDefault();
          focusWithoutScroll(first);
        }
      },
    };
    traps.push(trap);
    if (!trapKeysBound) {
      trapKeysBound = true;
      doc.addEventListener('keydown', onTrapKey, true);
    }
    frame(focus);
    return {
      focus,
      destroy() {
        if (!alive) return;
        alive = false;
        const at = traps.indexOf(trap);
        if (at >= 0) traps.splice(at, 1);
        if (restoreFocus && previous && previous.isConnected && typeof previous.focus === 'function') focusWithoutScroll(previous);
      },
    };
  }

  // Exactly one enabled item is in the tab order; arrows move between items.
  // options.deferStyle (a container not shown yet): the items are taken now, as they stand, but their own
  // computed style is read only on settle() (or the first sync, key or focus): WebKit resolves the style
  // of each element under a display:none ancestor afresh, which at start costs tens of ms for a ribbon.
  function bindRovingTabindex(container, options = {}) {
    if (!container) return { sync() {}, settle() {}, destroy() {} };
    const selector = options.selector || 'button';
    const vertical = Boolean(options.vertical);
    const loop = options.loop !== false;
    let current = null;
    const candidates = () => Array.from(container.querySelectorAll(selector)).filter((el) => !isDisabled(el) && !isHiddenInDom(el));
    const items = () => candidates().filter((el) => !isHiddenByStyle(el));
    let deferred = options.deferStyle ? candidates() : null;
    const assign = (list) => {
      if (!list.includes(current)) current = list.find((el) => el.getAttribute('tabindex') === '0') || list[0] || null;
      for (const el of list) el.setAttribute('tabindex', el === current ? '0' : '-1');
      return current;
    };
    const settle = () => {
      if (!deferred) return;
      const list = deferred.filter((el) => !isHiddenByStyle(el));
      deferred = null;
      assign(list);
    };
    const sync = () => {
      settle();
      return assign(items());
    };
    const move = (target) => {
      if (!target) return;
      current = target;
      sync();
      focusWithoutScroll(target);
    };
    const onKey = (event) => {
      settle();
      const list = items();
      const index = list.indexOf(event.target.closest ? event.target.closest(selector) : event.target);
      if (index < 0) return;
      const next = vertical ? 'ArrowDown' : 'ArrowRight';
      const prev = vertical ? 'ArrowUp' : 'ArrowLeft';
      let target = null;
      if (event.key === next) target = index + 1 < list.length ? list[index + 1] : (loop ? list[0] : null);
      else if (event.key === prev) target = index > 0 ? list[index - 1] : (loop ? list[list.length - 1] : null);
      else if (event.key === 'Home') target = list[0];
      else if (event.key === 'End') target = list[list.length - 1];
      else if ((event.key === 'Enter' || event.key === ' ') && typeof options.onActivate === 'function') {
        event.preventDefault();
        options.onActivate(list[index], event);
        return;
      } else return;
      event.preventDefault();
      move(target);
    };
    const onFocus = (event) => {
      settle();
      const item = event.target.closest ? event.target.closest(selector) : null;
      if (item && items().includes(item)) { current = item; sync(); }
    };
    container.addEventListener('keydown', onKey);
    container.addEventListener('focusin', onFocus);
    if (!deferred) sync();
    return {
      sync,
      settle,
      destroy() {
        container.removeEventListener('keydown', onKey);
        container.removeEventListener('focusin', onFocus);
      },
    };
  }

  function bindToolbarNavigation(container, options = {}) {
    if (!container || container.getAttribute('data-talvo-a11y-toolbar-bound') === '1') return null;
    container.setAttribute('data-talvo-a11y-toolbar-bound', '1');
    if (!container.getAttribute('role')) container.setAttribute('role', 'toolbar');
    return bindRovingTabindex(container, {
      selector: options.selector || 'button, [role="menuitem"]',
      deferStyle: Boolean(options.deferStyle),
      vertical: Boolean(options.vertical),
      loop: options.loop !== false,
      onActivate: options.onActivate || ((el) => el.click()),
    });
  }

  // Arrow keys move to the nearest item in that direction within the same row or column.
  function bindGridNavigation(container, options = {}) {
    if (!container || container.getAttribute('data-talvo-a11y-grid-bound') === '1') return null;
    container.setAttribute('data-talvo-a11y-grid-bound', '1');
    container.setAttribute('role', 'grid');
    const selector = options.selector || 'button';
    const columns = Math.max(1, Number(options.columns) || 1);
    const loop = options.loop !== false;
    const items = () => Array.from(container.querySelectorAll(selector)).filter((el) => !isDisabled(el) && !isHidden(el));
    const position = (el, index) => ({
      row: el.hasAttribute('data-talvo-grid-row') ? Number(el.getAttribute('data-talvo-grid-row')) : Math.floor(index / columns),
      col: el.hasAttribute('data-talvo-grid-col') ? Number(el.getAttribute('data-talvo-grid-col')) : index % columns,
    });
    const roving = bindRovingTabindex(container, { selector, loop });
    for (const el of items()) el.setAttribute('role', 'gridcell');
    const onKey = (event) => {
      const list = items();
      const here = list.indexOf(event.target.closest ? event.target.closest(selector) : event.target);
      if (here < 0) return;
      const cells = list.map((el, i) => ({ el, ...position(el, i) }));
      const me = cells[here];
      let target = null;
      const pick = (candidates, better) => candidates.reduce((best, c) => (!best || better(c, best) ? c : best), null);
      if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
        const sameRow = cells.filter((c) => c.row === me.row && c.el !== me.el);
        const right = event.key === 'ArrowRight';
        target = pick(sameRow.filter((c) => (right ? c.col > me.col : c.col < me.col)),
          (a, b) => (right ? a.col < b.col : a.col > b.col));
        if (!target && loop) target = pick(sameRow, (a, b) => (right ? a.col < b.col : a.col > b.col));
      } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        const sameCol = cells.filter((c) => c.col === me.col && c.el !== me.el);
        const down = event.key === 'ArrowDown';
        target = pick(sameCol.filter((c) => (down ? c.row > me.row : c.row < me.row)),
          (a, b) => (down ? a.row < b.row : a.row > b.row));
        if (!target && loop) target = pick(sameCol, (a, b) => (down ? a.row < b.row : a.row > b.row));
      } else if (event.key === 'Home') target = cells[0];
      else if (event.key === 'End') target = cells[cells.length - 1];
      else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        if (typeof options.onActivate === 'function') options.onActivate(me.el, event); else me.el.click();
        return;
      } else if (event.key === 'Escape' && typeof options.onEscape === 'function') {
        event.preventDefault();
        options.onEscape(event);
        return;
      } else return;
      event.preventDefault();
      event.stopPropagation();
      if (target) { focusWithoutScroll(target.el); roving.sync(); }
    };
    container.addEventListener('keydown', onKey, true);
    return {
      sync: roving.sync,
      destroy() {
        container.removeEventListener('keydown', onKey, true);
        roving.destroy();
        container.removeAttribute('data-talvo-a11y-grid-bound');
      },
    };
  }

  let popupCounter = 0;
  function bindPopupTrigger(trigger, popup, options = {}) {
    if (!trigger || !popup) return { open() {}, close() {}, destroy() {} };
    if (!popup.id) {
      popupCounter += 1;
      popup.id = 'talvo-popup-' + Math.random().toString(36).slice(2, 8) + popupCounter.toString(36);
    }
    trigger.setAttribute('aria-haspopup', options.haspopup || popup.getAttribute('role') || 'menu');
    trigger.setAttribute('aria-controls', popup.id);
    trigger.setAttribute('aria-expanded', 'false');
    return {
      open() { trigger.setAttribute('aria-expanded', 'true'); },
      close() {
        trigger.setAttribute('aria-expanded', 'false');
        trigger.removeAttribute('aria-activedescendant');
      },
      destroy() {
        trigger.removeAttribute('aria-controls');
        trigger.removeAttribute('aria-expanded');
      },
    };
  }

  // ---- the accessibility audit ----

  const AUDITED_TYPES = ['image', 'shape', 'chart', 'table'];
  // Two or three letters, then any number of hyphen parts of two to eight letters or digits.
  const LANGUAGE_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$/;
  const NO_ISSUES = ['accessibilityNoIssues', 'No accessibility issues found.'];
  const REPORT_TITLE = ['accessibilityIssues', 'Accessibility issues'];
  const trimmed = (v) => (v == null ? '' : String(v).trim());

  function normalizeObjectMetadata(object) {
    const o = object || {};
    const a = o.accessibility && typeof o.accessibility === 'object' ? o.accessibility : {};
    const decorative = a.decorative === true;
    if (decorative) return { decorative, label: '', description: '' };
    return {
      decorative,
      label: trimmed(a.label) || trimmed(o.title) || trimmed(o.name),
      description: trimmed(a.description) || trimmed(o.altText) || trimmed(o.description)
    };
  }
  function accessibleName(object) {
    const o = object || {};
    return normalizeObjectMetadata(o).label || trimmed(o.name) || trimmed(o.type);
  }
  function auditObject(object) {
    const o = object || {};
    if (!AUDITED_TYPES.includes(o.type)) return [];
    const meta = normalizeObjectMetadata(o);
    if (meta.decorative || meta.label || meta.description) return [];
    return [{ code: 'missing-description', severity: 'warning', objectId: o.id || '', objectType: o.type,
      messageKey: 'accessibilityMissingDescription', vars: { name: accessibleName(o) } }];
  }
  function auditObjects(objects) {
    return (Array.isArray(objects) ? objects : []).reduce((all, o) => all.concat(auditObject(o)), []);
  }
  function auditLanguage(language) {
    const value = trimmed(language);
    if (!value) return [{ code: 'language-missing', severity: 'error', objectId: '', objectType: 'document', messageKey: 'accessibilityLanguageMissing', vars: {} }];
    if (!LANGUAGE_TAG.test(value)) return [{ code: 'language-invalid', severity: 'warning', objectId: '', objectType: 'document', messageKey: 'accessibilityLanguageInvalid', vars: { value } }];
    return [];
  }
  // Headings in document order ({ id, level, text }): a heading more than one level below the one before
  // it skips a level.
  function auditHeadings(headings) {
    const out = [];
    let previous = 0;
    for (const h of Array.isArray(headings) ? headings : []) {
      const level = Number(h && h.level);
      if (!(level >= 1 && level <= 6)) continue;
      if (previous && level > previous + 1) {
        out.push({ code: 'heading-skipped', severity: 'warning', objectId: h.id || '', objectType: 'heading',
          messageKey: 'accessibilityHeadingSkipped', vars: { text: trimmed(h.text), from: previous, to: level } });
      }
      previous = level;
    }
    return out;
  }
  function summarize(issues) {
    const list = Array.isArray(issues) ? issues.slice() : [];
    const count = (sev) => list.filter((i) => i.severity === sev).length;
    return { issues: list, errors: count('error'), warnings: count('warning'), info: count('info') };
  }
  // The issue's message through translate (the key itself when missing), placeholders filled in.
  function localizedIssue(issue, translate) {
    const i = issue || {};
    const t = typeof translate === 'function' ? translate : null;
    let text = t ? t(i.messageKey) : null;
    if (text == null || text === '') text = String(i.messageKey || '');
    const vars = i.vars || {};
    return String(text).replace(/\{(\w+)\}/g, (all, name) => (Object.prototype.hasOwnProperty.call(vars, name) && vars[name] != null ? String(vars[name]) : all));
  }
  function openReportDialog(report, options = {}) {
    const kit = window.TalvoUI;
    if (!kit || typeof kit.createDialog !== 'function') return null;
    const t = typeof options.translate === 'function' ? options.translate : null;
    const text = (pair) => { const v = t ? t(pair[0]) : null; return v == null || v === '' || v === pair[0] ? pair[1] : String(v); };
    const dialog = kit.createDialog({ title: text(REPORT_TITLE), applyLabel: options.okLabel || 'OK', cardClass: 'talvo-accessibility-dialog', onApply: () => true });
    const cancel = dialog.footer.querySelector('[data-talvo-dialog-cancel]');
    if (cancel) cancel.remove();
    const box = document.createElement('div');
    box.className = 'talvo-accessibility-report';
    box.setAttribute('role', 'list');
    const issues = report && Array.isArray(report.issues) ? report.issues : [];
    if (!issues.length) {
      const p = document.createElement('p');
      p.textContent = text(NO_ISSUES);
      box.appendChild(p);
    }
    for (const issue of issues) {
      const row = document.createElement('div');
      row.className = 'talvo-accessibility-issue ' + issue.severity;
      row.setAttribute('role', 'listitem');
      row.textContent = localizedIssue(issue, t);
      if (issue.objectId && typeof options.onSelect === 'function') {
        // A row with an object takes the student to it, by pointer or by Enter.
        row.tabIndex = 0;
        row.setAttribute('data-talvo-issue-object', issue.objectId);
        const go = () => options.onSelect(issue);
        row.addEventListener('click', go);
        row.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); go(); } });
      }
      box.appendChild(row);
    }
    dialog.body.appendChild(box);
    return dialog;
  }

  const api = {
    VERSION, focusableElements, bindDialogFocus, bindRovingTabindex, bindToolbarNavigation, bindGridNavigation, bindPopupTrigger,
    normalizeObjectMetadata, accessibleName, auditObject, auditObjects, auditLanguage, auditHeadings, summarize, localizedIssue, openReportDialog
  };
  window.TalvoAccessibility = Object.freeze(api);
})();
