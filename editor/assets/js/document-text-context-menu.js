/* The context menu for selected text in the pages: Cut, Copy, Paste, Keep text only, Proofing language
   and Select All, each running the same named command as the ribbon; on a word marked as misspelt, its
   suggestions, Ignore and Add to Dictionary. It never acts on objects (tables,
   images, shapes, charts and formulas have their own menus) and never clicks another control. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MARGIN = 8;
  const OBJECT_TARGETS = 'table,img,.doc-image,.doc-shape,.doc-chart,.doc-formula,.katex,.doc-object-context-menu,[data-doc-object-kind]';
  // (key, fallback label, icon, shortcut letter, command, argument)
  const ITEMS = Object.freeze([
    ['cut', 'Cut', 'scissors', 'X', 'cut'],
    ['copy', 'Copy', 'copy', 'C', 'copy'],
    ['paste', 'Paste', 'clipboard-paste', 'V', 'paste', 'source'],
    ['keepTextOnly', 'Keep text only', 'file-text', '', 'paste', 'text'],
    null,
    ['proofingLanguage', 'Proofing language', 'languages', '', 'proofingLanguage'],
    ['selectAll', 'Select All', 'mouse-pointer-2', 'A', 'selectAll']
  ]);

  // (key, fallback label, icon, command) of the items under a misspelt word's suggestions.
  const SPELLING_ITEMS = Object.freeze([
    ['spellingIgnore', 'Ignore', 'eye-off', 'spelling.ignoreWord'],
    ['spellingAddToDictionary', 'Add to Dictionary', 'book-plus', 'spelling.addWord']
  ]);
  const MAX_MENU_SUGGESTIONS = 5;

  function shortcutHint(letter, platform) {
    if (!letter) return '';
    return /mac|iphone|ipad/i.test(String(platform || '')) ? '\u2318' + letter : 'Ctrl+' + letter;
  }

  // Whether a context menu event at `target` with `selection` opens the text menu.
  function wantsMenu(target, selection) {
    const el = target && (target.nodeType === 1 ? target : target.parentElement);
    if (!el || !el.closest || !el.closest('.page-content')) return false;
    if (el.closest(OBJECT_TARGETS)) return false;
    if (!selection || !selection.rangeCount || selection.isCollapsed) return false;
    const inContent = (node) => {
      const n = node && (node.nodeType === 1 ? node : node.parentElement);
      return !!(n && n.closest && n.closest('.page-content'));
    };
    return inContent(selection.anchorNode) && inContent(selection.focusNode);
  }

  function createTextContextMenu(deps) {
    const o = deps || {};
    if (!o.document || typeof o.tr !== 'function' || !o.commands) throw new Error('TalvoDocumentTextContextMenu: missing dependencies');
    const doc = o.document;
    const win = doc.defaultView || root;
    const tr = o.tr;
    const commands = o.commands;
    let menu = null;
    let saved = null;

    function close() {
      if (!menu) return false;
      const m = menu;
      menu = null;
      const ui = win.TalvoUI;
      if (ui && typeof ui.closeFloating === 'function') ui.closeFloating(m, { remove: true, restoreFocus: false });
      if (m.isConnected) m.remove();
      return true;
    }

    function build() {
      const m = doc.createElement('div');
      m.className = 'doc-object-context-menu doc-text-context-menu';
      m.setAttribute('role', 'menu');
      const platform = (win.navigator && (win.navigator.platform || '')) || '';
      for (const item of ITEMS) {
        if (!item) {
          const sep = doc.createElement('div');
          sep.className = 'doc-object-context-separator';
          sep.setAttribute('role', 'separator');
          m.appendChild(sep);
          continue;
        }
        const [key, fallback, icon, letter, command, arg] = item;
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'doc-object-context-item';
        b.setAttribute('role', 'menuitem');
        b.setAttribute('data-command-own', 'text context menu');
        b.setAttribute('data-text-menu-command', command);
        const glyph = doc.createElement('span');
        glyph.setAttribute('data-lucide', icon);
        const label = doc.createElement('span');
        label.className = 'doc-object-context-label';
        label.textContent = tr(key, fallback);
        const hint = doc.createElement('span');
        hint.className = 'doc-object-context-shortcut';
        hint.textContent = shortcutHint(letter, platform);
        b.append(glyph, label, hint);
        const available = typeof commands.can === 'function' ? commands.can(command) : true;
        if (!available) {
          b.disabled = true;
          b.setAttribute('aria-disabled', 'true');
        }
        // A press keeps the focus (and so the selection) in the page.
        b.addEventListener('mousedown', (e) => e.preventDefault());
        b.addEventListener('click', (e) => {
          e.preventDefault();
          close();
          // The command acts on the text that was selected when the menu opened, whatever the
          // right button did to the selection since.
          if (saved && typeof o.restoreSelection === 'function') o.restoreSelection(saved);
          commands.run(command, arg);
        });
        m.appendChild(b);
      }
      return m;
    }

    function item(label, icon, command, arg) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.className = 'doc-object-context-item';
      b.setAttribute('role', 'menuitem');
      b.setAttribute('data-command-own', 'text context menu');
      b.setAttribute('data-text-menu-command', command);
      const glyph = doc.createElement('span');
      if (icon) glyph.setAttribute('data-lucide', icon);
      const text = doc.createElement('span');
      text.className = 'doc-object-context-label';
      text.textContent = label;
      b.append(glyph, text);
      if (typeof commands.can === 'function' && !commands.can(command)) { b.disabled = true; b.setAttribute('aria-disabled', 'true'); }
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', (e) => { e.preventDefault(); close(); commands.run(command, arg); });
      return b;
    }

    // The menu of a misspelt word: its suggestions (filled when the checker answers), Ignore, Add.
    function buildSpelling(found) {
      const m = doc.createElement('div');
      m.className = 'doc-object-context-menu doc-text-context-menu doc-spelling-context-menu';
      m.setAttribute('role', 'menu');
      const list = doc.createElement('div');
      list.className = 'doc-spelling-context-suggestions';
      const wait = doc.createElement('div');
      wait.className = 'doc-object-context-note';
      wait.textContent = tr('spellingLookingUp', 'Looking for suggestions\u2026');
      list.appendChild(wait);
      m.appendChild(list);
      Promise.resolve(found.suggestions).then((words) => {
        list.textContent = '';
        const some = Array.from(words || []).slice(0, MAX_MENU_SUGGESTIONS);
        if (!some.length) {
          const none = doc.createElement('div');
          none.className = 'doc-object-context-note';
          none.textContent = tr('spellingNoSuggestions', 'No replacement suggestions.');
          list.appendChild(none);
        }
        for (const w of some) {
          const b = item(w, '', 'spelling.suggestion', w);
          b.setAttribute('data-spelling-menu-suggestion', w);
          list.appendChild(b);
        }
      }, () => { list.textContent = ''; });
      const sep = doc.createElement('div');
      sep.className = 'doc-object-context-separator';
      sep.setAttribute('role', 'separator');
      m.appendChild(sep);
      for (const [key, fallback, icon, command] of SPELLING_ITEMS) m.appendChild(item(tr(key, fallback), icon, command));
      return m;
    }

    function place(event) {
      doc.body.appendChild(menu);
      if (win.TalvoIcons && typeof win.TalvoIcons.hydrate === 'function') { try { win.TalvoIcons.hydrate(menu); } catch (err) { /* icons are decoration */ } }
      const ui = win.TalvoUI;
      if (ui && typeof ui.openContextMenu === 'function') {
        ui.openContextMenu(menu, { x: event.clientX, y: event.clientY, margin: MARGIN, focusFirst: false, removeOnClose: true });
      } else {
        menu.style.position = 'fixed';
        const r = menu.getBoundingClientRect();
        menu.style.left = Math.max(MARGIN, Math.min(event.clientX, win.innerWidth - r.width - MARGIN)) + 'px';
        menu.style.top = Math.max(MARGIN, Math.min(event.clientY, win.innerHeight - r.height - MARGIN)) + 'px';
      }
    }

    function show(event) {
      if (!event) return false;
      const target = event.target && (event.target.nodeType === 1 ? event.target : event.target.parentElement);
      const found = typeof o.spellingAt === 'function' && target && target.closest && target.closest('.page-content') && !target.closest(OBJECT_TARGETS)
        ? o.spellingAt(event.clientX, event.clientY) : null;
      if (found) {
        event.preventDefault();
        event.stopPropagation();
        close();
        saved = null;
        menu = buildSpelling(found);
        place(event);
        return true;
      }
      const sel = doc.getSelection ? doc.getSelection() : null;
      if (!wantsMenu(event.target, sel)) return false;
      event.preventDefault();
      event.stopPropagation();
      close();
      saved = typeof o.captureSelection === 'function' ? o.captureSelection() : null;
      menu = build();
      place(event);
      return true;
    }

    let installed = false;
    function install() {
      if (installed) return;
      installed = true;
      doc.addEventListener('contextmenu', (e) => { try { show(e); } catch (err) { if (typeof o.reportError === 'function') o.reportError(err); } }, true);
      doc.addEventListener('pointerdown', (e) => { if (menu && !menu.contains(e.target)) close(); }, true);
      win.addEventListener('blur', () => close());
    }

    return Object.freeze({ show, close, install, get open() { return !!menu; } });
  }

  root.TalvoDocumentTextContextMenu = Object.freeze({ VERSION, ITEMS, SPELLING_ITEMS, shortcutHint, wantsMenu, createTextContextMenu });
})(typeof window !== 'undefined' ? window : globalThis);
