/* The control table: every ribbon button, menu item, status-bar control, dialog button and shortcut reaches
   its behaviour through a named command here, so a control's enabled state follows its command and a test
   can list every visible control that does nothing. It never throws into an event listener and never
   clicks one control to run another. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const LOG = '[Talvo Voduz]';
  // Controls of the page that must do something: the ribbon, its drop-down menus, the status bar, dialogs.
  const CONTROL_AREAS = '.ribbon-tabs,.ribbon-panel,.file-popup,.context-menu,[role="menu"],.statusbar,.modal,[role="dialog"],.talvo-ui-popover,.doc-table-canvas-toolbar,.doc-table-transform-box';
  const CONTROL_SELECTOR = 'button,select,textarea,input:not([type="hidden"]),[role="menuitem"],[role="menuitemradio"],[role="menuitemcheckbox"]';
  const MANAGED = 'data-command-disabled';
  const PENDING = 'data-command-pending';
  const EVENT_TYPES_WITH_VALUE = /^(change|input)$/;

  function isField(el) {
    return /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName) && !/^(button|submit|reset)$/i.test(el.getAttribute('type') || '');
  }
  function defaultValue(el) { return isField(el) ? el.value : undefined; }

  function createCommandTable(deps) {
    const d = deps || {};
    if (!d.document || typeof d.reportError !== 'function') throw new Error('TalvoDocumentCommands: missing dependencies');
    const doc = d.document;
    const win = d.window || doc.defaultView || root;
    const commands = new Map();
    const bindings = [];
    const owned = [];
    const pendingSelectors = [];
    const listening = new Set();
    let serial = 0;

    function report(err) {
      try { d.reportError(err); } catch (inner) { if (win.console) win.console.error(LOG, inner); }
    }

    // ---- commands ----

    function define(name, spec) {
      if (!name || typeof name !== 'string') throw new Error('TalvoDocumentCommands: a command needs a name');
      if (!spec || typeof spec.run !== 'function') throw new Error('TalvoDocumentCommands: command ' + name + ' needs run()');
      commands.set(name, { run: spec.run, enabled: typeof spec.enabled === 'function' ? spec.enabled : null });
      scheduleRefresh();
      return api;
    }
    function has(name) { return commands.has(name); }
    function can(name) {
      const c = commands.get(name);
      if (!c) return false;
      if (!c.enabled) return true;
      try { return c.enabled() !== false; } catch (err) { report(err); return false; }
    }
    // Runs a command: false when it is unknown, disabled, failed or declined (its run answered false), so a
    // shortcut leaves the key to the browser; true otherwise. A promise's failure is reported, not thrown.
    function run(name, arg, ctx) {
      const c = commands.get(name);
      if (!c || !can(name)) return false;
      let result;
      try {
        // Lets the editor bring the document to a whole state first (e.g. a layout still running).
        if (typeof d.beforeRun === 'function') d.beforeRun(name);
        result = c.run(arg, Object.assign({ commands: api, name }, ctx || {}));
      } catch (err) { report(err); return false; }
      if (result && typeof result.then === 'function') {
        result.then(null, report).then(() => scheduleRefresh());
        return true;
      }
      scheduleRefresh();
      return result !== false;
    }

    // ---- bindings ----

    function matchList(selector) {
      if (!selector) return [];
      if (typeof selector !== 'string') return selector.nodeType === 1 ? [selector] : Array.from(selector);
      try { return Array.from(doc.querySelectorAll(selector)); } catch (err) { report(err); return []; }
    }
    function matches(el, selector) {
      if (typeof selector !== 'string') return selector === el || (selector.nodeType !== 1 && Array.from(selector).includes(el));
      try { return el.matches(selector); } catch (err) { return false; }
    }
    function closestMatch(target, selector) {
      for (let el = target; el && el.nodeType === 1; el = el.parentElement) if (matches(el, selector)) return el;
      return null;
    }
    function bindingFor(target, type) {
      let best = null;
      let bestEl = null;
      for (const b of bindings) {
        if (b.event !== type) continue;
        const el = closestMatch(target, b.selector);
        if (!el) continue;
        // The innermost control wins; for one control the latest binding wins.
        if (!bestEl || (el !== bestEl && bestEl.contains(el)) || (el === bestEl && b.serial > best.serial)) { best = b; bestEl = el; }
      }
      return best ? { binding: best, el: bestEl } : null;
    }
    function inactive(el) {
      return !!(el.disabled || el.getAttribute('aria-disabled') === 'true' || (el.matches && el.matches(':disabled')));
    }
    function onEvent(event) {
      const target = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
      if (!target) return;
      const hit = bindingFor(target, event.type);
      if (!hit || inactive(hit.el)) return;
      const { binding, el } = hit;
      let value;
      try { value = binding.value ? binding.value(el, event) : (EVENT_TYPES_WITH_VALUE.test(event.type) ? defaultValue(el) : undefined); } catch (err) { report(err); return; }
      run(binding.name, value, { event, element: el, source: 'control' });
    }
    // A primary press on a control keeps the editor's selection and focus, so the command acts on what
    // the student selected; fields keep their own press (a select must open, an input take the caret).
    function onPress(event) {
      if (event.button !== 0) return;
      const target = event.target && event.target.nodeType === 1 ? event.target : null;
      if (!target) return;
      const hit = bindingFor(target, 'click') || bindingFor(target, 'change') || bindingFor(target, 'input');
      if (!hit || !hit.binding.keepSelection || isField(hit.el)) return;
      if (typeof d.keepSelection === 'function') {
        try { d.keepSelection(event, hit.el); } catch (err) { report(err); }
      }
    }
    function listen(type) {
      if (listening.has(type)) return;
      listening.add(type);
      doc.addEventListener(type, onEvent);
    }

    function bind(selector, name, options) {
      if (!selector || !name) throw new Error('TalvoDocumentCommands: bind needs a selector and a command name');
      const o = options || {};
      const b = {
        selector, name, serial: ++serial,
        event: o.event || 'click',
        value: typeof o.value === 'function' ? o.value : null,
        keepSelection: o.keepSelection !== false
      };
      bindings.push(b);
      listen(b.event);
      for (const el of matchList(selector)) clearPending(el);
      scheduleRefresh();
      return api;
    }
    function unbind(selector, name) {
      for (let i = bindings.length - 1; i >= 0; i -= 1) {
        if (bindings[i].selector === selector && (!name || bindings[i].name === name)) bindings.splice(i, 1);
      }
      scheduleRefresh();
      return api;
    }
    function isBound(el) {
      return bindings.some((b) => matches(el, b.selector));
    }
    function own(selector, owner) {
      if (!selector) throw new Error('TalvoDocumentCommands: own needs a selector');
      owned.push({ selector, owner: owner || '' });
      return api;
    }
    function isOwned(el) {
      return el.hasAttribute('data-command-own') || owned.some((o) => matches(el, o.selector));
    }

    // ---- pending controls (features still to come) ----

    function setPending(el) {
      if (isBound(el)) return;
      el.setAttribute(PENDING, '1');
      if ('disabled' in el) el.disabled = true;
      el.setAttribute('aria-disabled', 'true');
    }
    function clearPending(el) {
      if (!el.hasAttribute(PENDING)) return;
      el.removeAttribute(PENDING);
      if ('disabled' in el) el.disabled = false;
      el.removeAttribute('aria-disabled');
    }
    function pending(selector) {
      pendingSelectors.push(selector);
      for (const el of matchList(selector)) setPending(el);
      return api;
    }
    function isPending(el) { return el.hasAttribute(PENDING); }

    // ---- enabled state ----

    function setManagedDisabled(el, off) {
      if (isPending(el)) return;
      if (off) {
        if (!el.disabled || el.hasAttribute(MANAGED)) {
          el.setAttribute(MANAGED, '1');
          if ('disabled' in el) el.disabled = true;
          el.setAttribute('aria-disabled', 'true');
        }
      } else if (el.hasAttribute(MANAGED)) {
        el.removeAttribute(MANAGED);
        if ('disabled' in el) el.disabled = false;
        el.removeAttribute('aria-disabled');
      }
    }
    let refreshQueued = false;
    function refresh() {
      refreshQueued = false;
      const state = new Map();
      const seen = new Set();
      // Later bindings win for a control bound twice; each command is asked once per refresh.
      for (let i = bindings.length - 1; i >= 0; i -= 1) {
        const b = bindings[i];
        if (!state.has(b.name)) state.set(b.name, commands.has(b.name) ? can(b.name) : false);
        for (const el of matchList(b.selector)) {
          if (seen.has(el)) continue;
          seen.add(el);
          clearPending(el);
          setManagedDisabled(el, !state.get(b.name));
        }
      }
      for (const selector of pendingSelectors) for (const el of matchList(selector)) if (!seen.has(el)) setPending(el);
      return api;
    }
    function scheduleRefresh() {
      if (refreshQueued) return;
      refreshQueued = true;
      const later = win.queueMicrotask ? (fn) => win.queueMicrotask(fn) : (fn) => Promise.resolve().then(fn);
      later(() => { if (refreshQueued) refresh(); });
    }

    // ---- the audit ----

    function rendered(el) {
      if (typeof d.isRendered === 'function') return !!d.isRendered(el);
      if (!el.getClientRects || el.getClientRects().length === 0) return false;
      const style = win.getComputedStyle ? win.getComputedStyle(el) : null;
      return !style || style.visibility !== 'hidden';
    }
    function describe(el) {
      const attrs = Array.from(el.attributes || []).filter((a) => a.name === 'id' || a.name.startsWith('data-') || a.name === 'class' || a.name === 'type')
        .filter((a) => a.name !== MANAGED).map((a) => a.name + '="' + a.value + '"').join(' ');
      const text = String(el.textContent || el.getAttribute('aria-label') || el.getAttribute('title') || '').trim().replace(/\s+/g, ' ').slice(0, 40);
      return '<' + el.tagName.toLowerCase() + (attrs ? ' ' + attrs : '') + '>' + text;
    }
    // Visible, enabled controls of the ribbon, menus, status bar and dialogs with no command and no owner.
    function unboundControls() {
      const out = [];
      const seen = new Set();
      for (const area of doc.querySelectorAll(CONTROL_AREAS)) {
        for (const el of area.querySelectorAll(CONTROL_SELECTOR)) {
          if (seen.has(el)) continue;
          seen.add(el);
          if (inactive(el) || !rendered(el)) continue;
          if (isBound(el) || isOwned(el)) continue;
          out.push(describe(el));
        }
      }
      return out;
    }

    listen('click');
    doc.addEventListener('mousedown', onPress, true);

    const api = Object.freeze({
      define, has, can, run, bind, unbind, own, pending, refresh, unboundControls,
      isBound: (el) => isBound(el), isPending: (el) => isPending(el), names: () => Array.from(commands.keys())
    });
    return api;
  }

  root.TalvoDocumentCommands = Object.freeze({ VERSION, CONTROL_AREAS, CONTROL_SELECTOR, createCommandTable });
})(typeof window !== 'undefined' ? window : globalThis);
