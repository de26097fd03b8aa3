/* The control table: every ribbon button, menu item, status-bar control, dialog button and shortcut reaches
   its behaviour through a named command here, so a control's enabled state follows its command and a test
   can list every visible control that does nothing. It never throws into an event listener and never
   clicks one control to run another. */
(function (root) {
  'use strict';

  const VERSION = '1.1.0';
  const LOG = '[Talvo Voduz]';
  // Controls of the page that must do something: the ribbon, its drop-down menus, the status bar, dialogs.
  const CONTROL_AREAS = '.ribbon-tabs,.ribbon-panel,.file-popup,.context-menu,[role="menu"],.statusbar,.modal,[role="dialog"],.talvo-ui-popover,.doc-table-canvas-toolbar,.doc-table-transform-box';
  const CONTROL_SELECTOR = 'button,select,textarea,input:not([type="hidden"]),[role="menuitem"],[role="menuitemradio"],[role="menuitemcheckbox"]';
  const MANAGED = 'data-command-disabled';
  const PENDING = 'data-command-pending';
  const EVENT_TYPES_WITH_VALUE = /^(change|input)$/;
  // A selector's matches are remembered until the document's elements, or an attribute the selector names,
  // change. Selectors that depend on a state without an attribute (:checked, :focus, :hover ...) are
  // always queried afresh.
  const STRUCTURAL_PSEUDO = /^(not|is|where|has|scope|first-child|last-child|only-child|first-of-type|last-of-type|only-of-type|nth-child|nth-last-child|nth-of-type|nth-last-of-type|root)$/;
  const ALWAYS_OBSERVED = ['class', 'id'];
  // The attributes a refresh writes: a change by anyone else makes the next refresh look at every control.
  const STATE_ATTRIBUTES = ['disabled', 'aria-disabled', 'data-command-disabled', 'data-command-pending'];
  // More elements than this added or removed at once (a relayout, a language switch) drop every match.
  const LARGE_CHANGE = 40;
  // The only controls that can appear inside the text of a page: fields of the document itself and the
  // generated overlays drawn over it (crop frames, table handles). Text and blocks moving carry none.
  const CONTROL_TAGS = 'button,select,textarea,input,[role^="menuitem"]';
  const CONTROL_CARRIER = CONTROL_TAGS + ',[data-doc-generated]';
  // Areas whose controls a caret move's refresh may leave as they are while the area is not shown: a
  // ribbon tab not chosen and a closed dialog (~70 of them). Showing one is a class change, which
  // brings the whole refresh before the next frame.
  const SET_ASIDE_AREAS = '.ribbon-panel,.modal';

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
    // Each refresh used to query every bound selector over the whole page (the ribbon, ~70 dialogs and
    // the document): hundreds of walks per keystroke. Matches are kept here and dropped on a change.
    const matchCache = new Map();
    const observedAttributes = new Set(ALWAYS_OBSERVED.concat(STATE_ATTRIBUTES, ['hidden']));
    const observedBySelectors = new Set(ALWAYS_OBSERVED);
    const textAreaSelector = typeof d.textAreaSelector === 'string' && d.textAreaSelector ? d.textAreaSelector : '';
    const Observer = win.MutationObserver;
    const observer = Observer ? new Observer((records) => noteMutations(records)) : null;
    const selectorInfo = new Map();
    const stats = { queries: 0, hits: 0, drops: 0, quiet: 0, shown: 0 };
    // Bumped whenever the controls a refresh would touch may differ (bindings, remembered matches).
    let generation = 0;
    let foreignStateWrite = false;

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
      // A command asked for before its controls were bound (the editor binds the tabs not shown at start
      // after the first frame) lets the editor finish binding first, so it is never silently unknown.
      if (!commands.has(name) && typeof d.unknown === 'function') {
        try { d.unknown(name); } catch (err) { report(err); }
      }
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

    function queryAll(selector) {
      stats.queries += 1;
      try { return Array.from(doc.querySelectorAll(selector)); } catch (err) { report(err); return []; }
    }
    function matchList(selector) {
      if (!selector) return [];
      if (typeof selector !== 'string') return selector.nodeType === 1 ? [selector] : Array.from(selector);
      if (!observer || !cacheable(selector)) return queryAll(selector);
      takeMutations();
      let list = matchCache.get(selector);
      if (list) { stats.hits += 1; return list; }
      list = queryAll(selector);
      matchCache.set(selector, list);
      generation += 1;
      return list;
    }

    // ---- remembered matches ----
    // A change drops only the selectors it can affect: an element added or removed drops the selectors
    // it (or its subtree) matches or held; an attribute change drops the selectors naming that attribute
    // (for class, the changed class names). Sibling and descendant-state selectors (+, ~, :has, :nth-...)
    // are dropped by any change of elements. A large batch (a whole relayout) simply drops everything.

    function selectorFacts(selector) {
      let f = selectorInfo.get(selector);
      if (f) return f;
      // Quoted values cannot name a class, an id or a combinator.
      const bare = selector.replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
      f = { cacheable: true, fragile: /[+~]|:has\(|:(?:first|last|only|nth)-/.test(bare.replace(/\[[^\]]*\]/g, '[]')), attrs: new Set(), classes: new Set(), ids: /#/.test(bare) };
      for (const m of bare.matchAll(/::?([a-zA-Z-]+)/g)) if (m[0].startsWith('::') || !STRUCTURAL_PSEUDO.test(m[1].toLowerCase())) f.cacheable = false;
      for (const m of bare.matchAll(/\[\s*([^\s~|^$*=\]]+)/g)) f.attrs.add(m[1].toLowerCase());
      for (const m of bare.replace(/\[[^\]]*\]/g, '[]').matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)) f.classes.add(m[1]);
      selectorInfo.set(selector, f);
      if (f.cacheable) watchAttributesOf(f);
      return f;
    }
    function cacheable(selector) { return selectorFacts(selector).cacheable; }
    // The observer listens to the attributes the remembered selectors name and to the ones a refresh
    // writes; the table's own writes never drop what it remembered unless a selector names them.
    function watchAttributesOf(facts) {
      let added = false;
      for (const name of facts.attrs) {
        observedBySelectors.add(name);
        if (!observedAttributes.has(name)) { observedAttributes.add(name); added = true; }
      }
      if (added || !observing) observe();
    }
    let observing = false;
    function observe() {
      if (!observer) return;
      takeMutations();
      observer.observe(doc, { childList: true, subtree: true, attributes: true, attributeOldValue: true, attributeFilter: Array.from(observedAttributes) });
      observing = true;
    }
    function takeMutations() {
      if (observing) noteMutations(observer.takeRecords());
    }
    function inText(node) {
      const el = node && node.nodeType === 1 ? node : node && node.parentElement;
      return !!(textAreaSelector && el && el.closest(textAreaSelector));
    }
    function carriesControl(node) {
      return node.nodeType === 1 && (node.matches(CONTROL_CARRIER) || !!node.querySelector(CONTROL_CARRIER));
    }
    function forget(selector) {
      if (matchCache.delete(selector)) { stats.drops += 1; generation += 1; }
    }
    function forgetWhere(test) {
      for (const selector of Array.from(matchCache.keys())) if (test(selector, selectorInfo.get(selector))) forget(selector);
    }
    function changedClasses(before, after) {
      const a = new Set(String(before || '').split(/\s+/).filter(Boolean));
      const b = new Set(String(after || '').split(/\s+/).filter(Boolean));
      const out = new Set();
      for (const c of a) if (!b.has(c)) out.add(c);
      for (const c of b) if (!a.has(c)) out.add(c);
      return out;
    }
    function noteAttribute(record) {
      const el = record.target;
      const name = record.attributeName;
      if (name === 'class') {
        const changed = changedClasses(record.oldValue, el.getAttribute('class'));
        if (changed.size) forgetWhere((sel, f) => f.attrs.has('class') || Array.from(f.classes).some((c) => changed.has(c)));
      } else if (name === 'id') {
        forgetWhere((sel, f) => f.ids || f.attrs.has('id'));
      } else {
        forgetWhere((sel, f) => f.attrs.has(name));
      }
    }
    function noteAdded(node) {
      if (!node.isConnected) return;
      forgetWhere((sel, f) => f.fragile || node.matches(sel) || !!node.querySelector(sel));
    }
    function noteRemoved(node) {
      forgetWhere((sel, f) => f.fragile || matchCache.get(sel).some((el) => el === node || node.contains(el)));
    }
    function noteMutations(records, own) {
      if (!records.length) return;
      const added = [];
      const removed = [];
      for (const record of records) {
        if (record.type === 'attributes' && (record.attributeName === 'class' || record.attributeName === 'hidden') && record.target.matches(SET_ASIDE_AREAS)) areaShownOrHidden();
        if (record.type === 'attributes' && STATE_ATTRIBUTES.includes(record.attributeName)) {
          if (!own) foreignStateWrite = true;
          if (!observedBySelectors.has(record.attributeName)) continue;
        }
        if (!matchCache.size) continue;
        const text = inText(record.target);
        if (record.type === 'attributes') {
          if (!text || record.target.closest(CONTROL_TAGS) || carriesControl(record.target)) noteAttribute(record);
          continue;
        }
        for (const node of record.addedNodes) if (node.nodeType === 1 && (!text || carriesControl(node))) added.push(node);
        for (const node of record.removedNodes) if (node.nodeType === 1 && (!text || carriesControl(node))) removed.push(node);
        // A relayout: stop looking at its records one by one.
        if (added.length + removed.length > LARGE_CHANGE) break;
      }
      if (!matchCache.size) return;
      if (added.length + removed.length > LARGE_CHANGE) {
        stats.drops += matchCache.size;
        matchCache.clear();
        generation += 1;
        return;
      }
      for (const node of removed) { if (!matchCache.size) return; noteRemoved(node); }
      for (const node of added) { if (!matchCache.size) return; noteAdded(node); }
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
      generation += 1;
      listen(b.event);
      for (const el of matchList(selector)) clearPending(el);
      scheduleRefresh();
      return api;
    }
    function unbind(selector, name) {
      for (let i = bindings.length - 1; i >= 0; i -= 1) {
        if (bindings[i].selector === selector && (!name || bindings[i].name === name)) { bindings.splice(i, 1); generation += 1; }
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
      generation += 1;
      for (const el of matchList(selector)) setPending(el);
      return api;
    }
    function isPending(el) { return el.hasAttribute(PENDING); }

    // ---- enabled state ----

    // Writes only what changes: rewriting the same attributes on every refresh costs the page style work.
    function setManagedDisabled(el, off) {
      if (isPending(el)) return;
      if (off) {
        const managed = el.hasAttribute(MANAGED);
        if (!el.disabled || managed) {
          if (!managed) el.setAttribute(MANAGED, '1');
          if ('disabled' in el && !el.disabled) el.disabled = true;
          if (el.getAttribute('aria-disabled') !== 'true') el.setAttribute('aria-disabled', 'true');
        }
      } else if (el.hasAttribute(MANAGED)) {
        el.removeAttribute(MANAGED);
        if ('disabled' in el) el.disabled = false;
        el.removeAttribute('aria-disabled');
      }
    }
    let refreshQueued = false;
    // A refresh asks every command whether it is enabled (cheap) and touches the controls only when an
    // answer, the set of bound controls or a control's disabled state written by someone else changed.
    let lastStates = null;
    let lastGeneration = -1;
    function commandStates() {
      const state = new Map();
      for (let i = bindings.length - 1; i >= 0; i -= 1) {
        const name = bindings[i].name;
        if (!state.has(name)) state.set(name, commands.has(name) ? can(name) : false);
      }
      return state;
    }
    function sameStates(a, b) {
      if (!a || !b || a.size !== b.size) return false;
      for (const [name, on] of a) if (b.get(name) !== on) return false;
      return true;
    }
    function everySelectorRemembered() {
      return observing && bindings.every((b) => typeof b.selector !== 'string' || cacheable(b.selector))
        && pendingSelectors.every((s) => typeof s !== 'string' || cacheable(s));
    }
    function refresh() {
      refreshQueued = false;
      takeMutations();
      const state = commandStates();
      if (!foreignStateWrite && generation === lastGeneration && sameStates(state, lastStates) && everySelectorRemembered()) {
        stats.quiet += 1;
        return api;
      }
      const seen = new Set();
      // Later bindings win for a control bound twice; each command is asked once per refresh.
      for (let i = bindings.length - 1; i >= 0; i -= 1) {
        const b = bindings[i];
        for (const el of matchList(b.selector)) {
          if (seen.has(el)) continue;
          seen.add(el);
          clearPending(el);
          setManagedDisabled(el, !state.get(b.name));
        }
      }
      for (const selector of pendingSelectors) for (const el of matchList(selector)) if (!seen.has(el)) setPending(el);
      // What this refresh wrote is its own; only later writes by others call for another full pass.
      if (observing) noteMutations(observer.takeRecords(), true);
      foreignStateWrite = false;
      lastStates = state;
      lastGeneration = generation;
      setAsideStale = false;
      return api;
    }

    // ---- controls not shown ----
    // A caret move changes no control's command but by the caret, yet asking all ~350 commands costs a
    // couple of ms of every move's frame. The commands of controls shown are asked; any answer changed
    // gets the whole refresh. The rest keep the last whole refresh's state until their area shows.
    let setAsideStale = false;
    let shownMemo = null;
    const areaOf = new WeakMap();
    function areaHidden(el) {
      let area = areaOf.get(el);
      if (area === undefined || (area && !area.contains(el))) { area = el.closest(SET_ASIDE_AREAS); areaOf.set(el, area); }
      if (!area) return false;
      const list = area.classList;
      return list.contains('hidden') || area.hasAttribute('hidden') || (list.contains('ribbon-panel') && !list.contains('active'));
    }
    function areaShownOrHidden() {
      shownMemo = null;
      if (setAsideStale) scheduleRefresh();
    }
    // The commands with a control outside the areas not shown, for the bindings and matches as they are.
    function shownCommandNames() {
      if (shownMemo && shownMemo.generation === generation) return shownMemo.names;
      const names = [];
      const seen = new Set();
      for (const b of bindings) {
        if (seen.has(b.name)) continue;
        for (const el of matchList(b.selector)) if (!areaHidden(el)) { seen.add(b.name); names.push(b.name); break; }
      }
      shownMemo = { generation, names };
      return names;
    }
    function refreshShown() {
      takeMutations();
      if (refreshQueued || !lastStates || foreignStateWrite || generation !== lastGeneration || !everySelectorRemembered()) return refresh();
      for (const name of shownCommandNames()) {
        if ((commands.has(name) ? can(name) : false) !== lastStates.get(name)) return refresh();
      }
      setAsideStale = true;
      stats.shown += 1;
      return api;
    }
    // Typing into one block can change only a few commands' answers (undo, redo): asked alone, they
    // leave every other control as the last refresh wrote it. Any other change found on the way (the
    // controls, their matches, a state written by someone else) still gets the whole refresh.
    function refreshIfChanged(names) {
      takeMutations();
      if (!lastStates || foreignStateWrite || generation !== lastGeneration || !everySelectorRemembered()) return refresh();
      for (const name of names) {
        if (!lastStates.has(name)) continue;
        if ((commands.has(name) ? can(name) : false) !== lastStates.get(name)) return refresh();
      }
      stats.quiet += 1;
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
      define, has, can, run, bind, unbind, own, pending, refresh, refreshIfChanged, refreshShown, unboundControls,
      isBound: (el) => isBound(el), isPending: (el) => isPending(el), names: () => Array.from(commands.keys()),
      // How often refreshes found the bound controls remembered or had to query the page (benchmarks).
      stats: () => Object.assign({ remembered: matchCache.size }, stats)
    });
    return api;
  }

  root.TalvoDocumentCommands = Object.freeze({ VERSION, CONTROL_AREAS, CONTROL_SELECTOR, createCommandTable });
})(typeof window !== 'undefined' ? window : globalThis);
