/* Main controller of the editor page: owns the open document (`model`), wires the engine modules together,
   runs the live editing loop (balancing between pages, delayed commit, undo history), Enter/Backspace/
   Delete across blocks and pages, the text commands, the ribbon bindings and the keyboard shortcuts, and
   starts the editor. It must never lose a typed character: a commit is deferred, never dropped, and a
   missing control or module is logged, never fatal to start-up. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const LOG = '[Talvo Voduz]';
  const START_ZOOM = 90;
  const MIN_COMMIT_DELAY = 80;
  const LOCAL_COMMIT_DELAY = 260;
  // A note edit becomes one undo step this long after its last key.
  const NOTE_HISTORY_MS = 650;
  const ENTER_DELAY = 1100;
  const ENTER_OVERFLOW_DELAY = 700;
  const SEAM_DELAY = 350;
  const STABLE_CARET_EDGE = 24;
  const BACKWARD_PULLS = 120;
  const SETTLE_PAGES = 121;
  // Pages a first layout places live from the top, before the page runtime has seen the view.
  const NEAR_PAGES_AHEAD = 8;
  // Blocks read into the block store per step of a relayout's finish (a step between two yields).
  const STORE_RESET_BLOCKS = 200;
  // Pages decorated (headers, footers, numbers) per step of a relayout's finish.
  const DECORATION_PAGES = 60;
  const OVERFLOW_ROUNDING_PX = 1;
  const LIVE_SLICE_MEASURE = 'talvo-live-slice';
  const FAR_SLICE_MS = 30;
  const FAR_SLICE_PAGES = 64;
  // As the whole layout: at most this many blocks kept with the next move on together.
  const KEEP_CHAIN_MAX = 32;
  // A pour slice ends at a page end before this (ms): each frame between slices costs the browser
  // tens of ms whatever the slice did, so fewer, fuller slices settle sooner.
  const POUR_SLICE_MS = 40;
  // Keys closer together than this are one burst of typing: balancing of pages below the view waits
  // for its end, since the student sees nothing there move and every slice would delay the next key.
  const BURST_GAP_MS = 500;
  const TOAST_MS = 2200;
  const FONT_STEPS = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72, 96, 120, 144, 192, 240, 288];
  const SIMPLE_BLOCK = /^(P|H[1-6]|BLOCKQUOTE)$/;
  // Undo or redo of at most this many plain text blocks is done on the pages around them.
  const LOCAL_RESTORE_MAX_BLOCKS = 24;
  const LOCAL_RESTORE_BLOCK = /^(P|H[1-6]|BLOCKQUOTE|UL|OL)$/;
  const LOCAL_RESTORE_INLINE = /^(SPAN|B|STRONG|I|EM|U|S|STRIKE|SUB|SUP|A|BR|WBR|FONT|MARK|CODE|SMALL|LI|UL|OL|P)$/;
  const LOCAL_RESTORE_BLOCK_ATTRIBUTES = new Set(['data-doc-block-id', 'data-doc-style', 'data-keep-with-next', 'data-keep-lines']);
  const TEXT_BLOCK_SELECTOR = 'p,h1,h2,h3,h4,h5,h6,blockquote,li';
  const FIELD_SELECTOR = 'input,textarea,select,[contenteditable=""],[contenteditable="true"]';

  // ---- shortcuts (pure) --------------------------------------------------------------------

  function codeChar(code) {
    const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(String(code || ''));
    return m ? (m[1] || m[2]).toLowerCase() : '';
  }

  // The produced character, lower-cased; where it is not a plain letter or digit (a shifted digit, a
  // dead key, another script) the physical key stands in, so mod+Shift+7 is "7" on every layout.
  function effectiveKey(event) {
    const k = String((event && event.key) || '').toLowerCase();
    const physical = codeChar(event && event.code);
    if (!physical) return k;
    if (k.length === 1 && !/^[a-z0-9]$/.test(k)) return physical;
    if (k === 'dead' || k === 'unidentified' || k === '') return physical;
    return k;
  }

  function shortcutContext(event, state) {
    const s = state || {};
    return {
      mod: !!(event.ctrlKey || event.metaKey),
      alt: !!event.altKey,
      shift: !!event.shiftKey,
      key: effectiveKey(event),
      composing: !!(event.isComposing || s.composing),
      pageEditorActive: !!s.pageEditorActive,
      noteActive: !!s.noteActive,
      objectActive: !!s.objectActive,
      floatingObjectActive: !!s.floatingObjectActive,
      editorActive: !!(s.pageEditorActive || s.noteActive || s.objectActive),
      focusInPage: s.focusInPage !== false,
      focusInBar: !!s.focusInBar,
      historyFocus: s.historyFocus === undefined ? s.focusInPage !== false : !!s.historyFocus
    };
  }

  // The shortcut table: the first matching row wins. `page` rows need the page editor, `editor` rows any
  // editor, `focus` rows a focus that is not in a dialog field or another input, `history` rows that focus
  // or a ribbon list.
  const SHORTCUTS = Object.freeze([
    { mod: true, key: 'f', action: 'find' },
    { mod: true, key: 'h', action: 'replace' },
    { mod: true, key: 'g', action: 'goToPage' },
    { mod: true, key: 'p', action: 'print' },
    { mod: true, key: 'k', when: 'editor', action: 'insertLink' },
    { mod: true, alt: true, key: 'm', action: 'newComment' },
    { mod: true, alt: true, key: 'f', when: 'page', action: 'insertFootnote' },
    { mod: true, alt: true, key: 'd', when: 'page', action: 'insertEndnote' },
    { mod: true, alt: true, key: '1', when: 'page', action: 'heading1' },
    { mod: true, alt: true, key: '2', when: 'page', action: 'heading2' },
    { mod: true, alt: true, key: '3', when: 'page', action: 'heading3' },
    { mod: true, key: 'enter', when: 'page', action: 'pageBreak' },
    { mod: true, key: 'a', when: 'page', action: 'selectAll' },
    { mod: true, key: 'home', when: 'page', action: 'documentStart' },
    { mod: true, key: 'end', when: 'page', action: 'documentEnd' },
    { mod: true, key: 'b', when: 'editor', action: 'bold' },
    { mod: true, key: 'i', when: 'editor', action: 'italic' },
    { mod: true, key: 'u', when: 'editor', action: 'underline' },
    { mod: true, alt: false, shift: false, key: '1', when: 'page', action: 'lineSpacing1' },
    { mod: true, alt: false, shift: false, key: '2', when: 'page', action: 'lineSpacing2' },
    { mod: true, alt: false, shift: false, key: '5', when: 'page', action: 'lineSpacing1.5' },
    { mod: true, shift: true, key: '7', when: 'page', action: 'numberedList' },
    { mod: true, shift: true, key: '8', when: 'page', action: 'bulletedList' },
    { mod: true, shift: true, key: 'l', when: 'page', action: 'bulletedList' },
    { mod: true, key: 'c', when: 'editor', action: 'copy' },
    { mod: true, key: 'x', when: 'editor', action: 'cut' },
    { mod: true, shift: true, key: 'z', when: 'history', action: 'redo' },
    { mod: true, key: 'z', when: 'history', action: 'undo' },
    { mod: true, key: 'y', when: 'history', action: 'redo' },
    { mod: true, alt: false, shift: false, key: 'd', when: 'object', action: 'object.duplicate' },
    { mod: false, key: 'delete', when: 'object', action: 'deleteObject' },
    { mod: false, key: 'backspace', when: 'object', action: 'deleteObject' },
    { mod: false, key: 'arrowleft', when: 'floating', action: 'nudge' },
    { mod: false, key: 'arrowright', when: 'floating', action: 'nudge' },
    { mod: false, key: 'arrowup', when: 'floating', action: 'nudge' },
    { mod: false, key: 'arrowdown', when: 'floating', action: 'nudge' },
    { mod: true, shift: true, key: 's', action: 'saveAs' },
    { mod: true, key: 's', action: 'save' },
    { mod: true, key: 'o', action: 'open' },
    { mod: true, key: 'n', action: 'new' }
  ]);

  function rowApplies(row, c) {
    if (row.mod !== c.mod) return false;
    if (row.key !== c.key) return false;
    if (row.alt !== undefined && row.alt !== c.alt) return false;
    if (row.shift !== undefined && row.shift !== c.shift) return false;
    if (row.alt === undefined && c.alt && !row.when) return false;
    switch (row.when) {
      case 'page': return c.pageEditorActive;
      case 'editor': return c.editorActive;
      case 'focus': return c.focusInPage;
      case 'history': return c.historyFocus;
      case 'object': return c.objectActive && c.focusInPage;
      case 'floating': return c.floatingObjectActive && c.focusInPage && !c.focusInBar;
      default: return true;
    }
  }

  // (context) -> action name, "escape" for the Escape cascade, or null when the key is left alone.
  function matchShortcut(context) {
    const c = context || {};
    if (c.key === 'escape') return 'escape';
    if (c.composing) return null;
    for (const row of SHORTCUTS) if (rowApplies(row, c)) return row.action;
    return null;
  }

  // ---- change case (pure) -------------------------------------------------------------------

  const WORD_CHAR = /[\p{L}\p{N}'\u2019]/u;
  // lower, upper, or title (each word's first letter upper, the rest lower); `before` is the character
  // just before the text, so a word that began earlier is not capitalised again.
  function changeCaseText(text, mode, before) {
    const t = String(text || '');
    if (mode === 'upper') return t.toLocaleUpperCase();
    if (mode === 'lower') return t.toLocaleLowerCase();
    if (mode !== 'title') return t;
    let inWord = !!before && WORD_CHAR.test(before);
    let out = '';
    for (const ch of t) {
      const word = WORD_CHAR.test(ch);
      out += word ? (inWord ? ch.toLocaleLowerCase() : ch.toLocaleUpperCase()) : ch;
      inWord = word;
    }
    return out;
  }

  // ---- inline formatting (pure over a DOM) -------------------------------------------------

  const TOGGLES = Object.freeze({
    bold: { prop: 'font-weight', on: '700', off: '400', tags: ['B', 'STRONG'] },
    italic: { prop: 'font-style', on: 'italic', off: 'normal', tags: ['I', 'EM'] },
    underline: { prop: 'text-decoration-line', on: 'underline', off: 'none', tags: ['U'], line: 'underline' },
    strikeThrough: { prop: 'text-decoration-line', on: 'line-through', off: 'none', tags: ['S', 'STRIKE'], line: 'line-through' }
  });
  const INLINE_TAGS = ['A', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'STRIKE', 'SUB', 'SUP', 'FONT'];
  const CLEAR_STOP = /^(P|H[1-6]|BLOCKQUOTE|LI|DIV|TD|TH)$/;

  function clampSize(pt) { return Math.max(6, Math.min(288, pt)); }

  function inlineCommandStyle(command, value) {
    const t = TOGGLES[command];
    if (t) return { [t.prop]: t.on };
    switch (command) {
      case 'foreColor': return { color: value || '#111111' };
      case 'hiliteColor': return { 'background-color': value || 'transparent' };
      case 'fontName': return { 'font-family': '"' + String(value || 'Inter').replace(/["']/g, '') + '"' };
      case 'fontSize': {
        const n = Number(value);
        return { 'font-size': clampSize(Number.isFinite(n) && n > 0 ? n : 12) + 'pt' };
      }
      case 'subscript': return { 'vertical-align': 'sub', 'font-size': '0.8em' };
      case 'superscript': return { 'vertical-align': 'super', 'font-size': '0.8em' };
      default: return null;
    }
  }

  function inlineToggleStyle(command, on) {
    const t = TOGGLES[command];
    return t ? { [t.prop]: on ? t.on : t.off } : null;
  }

  function nextFontSize(currentPt, grow) {
    const cur = Number(currentPt) || 12;
    if (grow) {
      const step = FONT_STEPS.find((s) => s > cur + 0.05);
      return step !== undefined ? step : clampSize(cur + 1);
    }
    const lower = FONT_STEPS.filter((s) => s < cur - 0.05);
    return lower.length ? lower[lower.length - 1] : clampSize(cur - 1);
  }

  function blockAncestor(el) {
    for (let n = el; n; n = n.parentElement) {
      if (n.matches && n.matches('p,h1,h2,h3,h4,h5,h6,blockquote,li,td,th,.page-content')) return n;
    }
    return null;
  }

  function inlineToggleStateForElement(element, command) {
    if (!element) return false;
    const win = element.ownerDocument.defaultView;
    const cs = win && win.getComputedStyle ? win.getComputedStyle(element) : null;
    if (command === 'bold') {
      for (let n = element; n && n.nodeType === 1; n = n.parentElement) {
        const w = n.style && n.style.fontWeight;
        if (w) return w === 'bold' || Number(w) >= 600;
        if (/^(B|STRONG)$/.test(n.tagName)) return true;
        if (n.matches('.page-content')) break;
      }
      const weight = cs ? cs.fontWeight : '';
      return weight === 'bold' || Number(weight) >= 600;
    }
    if (command === 'italic') {
      for (let n = element; n && n.nodeType === 1; n = n.parentElement) {
        const s = n.style && n.style.fontStyle;
        if (s) return s === 'italic' || s === 'oblique';
        if (/^(I|EM)$/.test(n.tagName)) return true;
        if (n.matches('.page-content')) break;
      }
      return !!cs && /italic|oblique/.test(cs.fontStyle);
    }
    const t = TOGGLES[command];
    const stop = blockAncestor(element);
    for (let n = element; n && n.nodeType === 1; n = n.parentElement) {
      if (t) {
        const line = (n.style && (n.style.textDecorationLine || n.style.textDecoration)) || '';
        if (line.includes(t.line)) return true;
        if (/none/.test(line) && n.style.textDecorationLine) return false;
        if (t.tags.includes(n.tagName)) return true;
      } else if (command === 'subscript' || command === 'superscript') {
        const kind = command === 'subscript' ? 'sub' : 'super';
        if (scriptKind(n) === kind) return true;
      }
      if (n === stop) break;
    }
    return false;
  }

  function scriptKind(el) {
    if (!el || el.nodeType !== 1) return '';
    if (el.tagName === 'SUB') return 'sub';
    if (el.tagName === 'SUP') return 'super';
    const attr = el.getAttribute('data-talvo-script');
    if (attr === 'sub' || attr === 'super') return attr;
    const v = el.style && el.style.verticalAlign;
    return v === 'sub' || v === 'super' ? v : '';
  }

  function textParts(range) {
    const rootNode = range.commonAncestorContainer;
    const doc = rootNode.ownerDocument || rootNode;
    if (rootNode.nodeType === 3) return range.collapsed ? [] : [rootNode];
    const walker = doc.createTreeWalker(rootNode, 4);
    const out = [];
    while (walker.nextNode()) {
      const t = walker.currentNode;
      if (!t.nodeValue.replace(/\u200b/g, '').length) continue;
      if (!range.intersectsNode(t)) continue;
      if (t === range.endContainer && range.endOffset === 0) continue;
      if (t === range.startContainer && range.startOffset >= t.nodeValue.length) continue;
      out.push(t);
    }
    return out;
  }

  function rangeInlineToggleCovered(range, command) {
    if (!range) return false;
    if (range.collapsed) {
      const n = range.startContainer;
      return inlineToggleStateForElement(n.nodeType === 1 ? n : n.parentElement, command);
    }
    const parts = textParts(range);
    return parts.length > 0 && parts.every((t) => inlineToggleStateForElement(t.parentElement, command));
  }

  function unwrap(el) {
    const parent = el.parentNode;
    if (!parent) return;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    el.remove();
  }

  function removeEmptyStyle(el) {
    const s = el.getAttribute('style');
    if (s !== null && !s.trim()) el.removeAttribute('style');
  }

  function stripScriptFormatting(fragment) {
    const els = Array.from(fragment.querySelectorAll('sub,sup,[data-talvo-script],[style*="vertical-align"]')).reverse();
    for (const el of els) {
      if (el.tagName === 'SUB' || el.tagName === 'SUP') { unwrap(el); continue; }
      el.removeAttribute('data-talvo-script');
      if (/^(sub|super)$/.test(el.style.verticalAlign)) el.style.removeProperty('vertical-align');
      if (el.style.fontSize === '0.8em') el.style.removeProperty('font-size');
      removeEmptyStyle(el);
    }
  }

  // Removes what a new wrapper replaces, so nested spans do not fight the new style.
  function cleanInlineFragment(fragment, command) {
    const t = TOGGLES[command];
    if (t) {
      for (const el of Array.from(fragment.querySelectorAll(t.tags.join(','))).reverse()) unwrap(el);
      for (const el of Array.from(fragment.querySelectorAll('[style]'))) {
        if (t.line) {
          const line = el.style.textDecorationLine || '';
          if (line) {
            const rest = line.split(/\s+/).filter((v) => v && v !== t.line && v !== 'none');
            el.style.setProperty('text-decoration-line', rest.length ? rest.join(' ') : 'none');
            if (!rest.length) el.style.removeProperty('text-decoration-line');
          }
          if (el.style.textDecoration && el.style.textDecoration.includes(t.line)) el.style.removeProperty('text-decoration');
        } else el.style.removeProperty(t.prop);
        removeEmptyStyle(el);
      }
    } else if (command === 'hiliteColor') {
      for (const el of Array.from(fragment.querySelectorAll('mark')).reverse()) unwrap(el);
      for (const el of Array.from(fragment.querySelectorAll('[style]'))) { el.style.removeProperty('background-color'); removeEmptyStyle(el); }
    } else if (command === 'fontSize' || command === 'fontSizeGrow' || command === 'fontSizeShrink') {
      for (const el of Array.from(fragment.querySelectorAll('[style]'))) { el.style.removeProperty('font-size'); removeEmptyStyle(el); }
    } else if (command === 'fontName') {
      for (const el of Array.from(fragment.querySelectorAll('[style]'))) { el.style.removeProperty('font-family'); removeEmptyStyle(el); }
      for (const el of Array.from(fragment.querySelectorAll('font[face]'))) el.removeAttribute('face');
    } else if (command === 'foreColor') {
      for (const el of Array.from(fragment.querySelectorAll('[style]'))) { el.style.removeProperty('color'); removeEmptyStyle(el); }
    } else if (command === 'subscript' || command === 'superscript') {
      stripScriptFormatting(fragment);
    }
    return fragment;
  }

  // Spans left without attributes say nothing; inline elements emptied by a cut are leftovers.
  function tidyInline(rootNode) {
    for (const el of Array.from(rootNode.querySelectorAll('span:not([data-talvo-typing])'))) if (!el.attributes.length) unwrap(el);
    for (const el of Array.from(rootNode.querySelectorAll('span,b,strong,i,em,u,s,strike,font,sub,sup')).reverse()) {
      if (el.hasAttribute('data-talvo-typing') || el.hasAttribute('id') || el.hasAttribute('data-doc-object-id')) continue;
      if (!el.textContent && !el.children.length) el.remove();
    }
  }

  function stripScriptFrom(el) {
    if (el.tagName === 'SUB' || el.tagName === 'SUP') { unwrap(el); return; }
    el.removeAttribute('data-talvo-script');
    el.style.removeProperty('vertical-align');
    if (el.style.fontSize === '0.8em') el.style.removeProperty('font-size');
    removeEmptyStyle(el);
  }

  // Script wrappers around a range: the parts before and after keep the script, the range loses it.
  function liftOutOfScript(range, block) {
    const doc = range.startContainer.ownerDocument;
    let node = range.commonAncestorContainer;
    node = node.nodeType === 1 ? node : node.parentElement;
    const wrappers = [];
    for (let el = node; el && el !== block && !(el.matches && el.matches('.page-content')); el = el.parentElement) if (scriptKind(el)) wrappers.push(el);
    for (const wrapper of wrappers) {
      const before = doc.createRange();
      before.setStart(wrapper, 0);
      before.setEnd(range.startContainer, range.startOffset);
      const after = doc.createRange();
      after.setStart(range.endContainer, range.endOffset);
      after.setEnd(wrapper, wrapper.childNodes.length);
      const head = before.extractContents();
      const tail = after.extractContents();
      if (head.textContent) { const c = wrapper.cloneNode(false); c.appendChild(head); wrapper.before(c); }
      if (tail.textContent) { const c = wrapper.cloneNode(false); c.appendChild(tail); wrapper.after(c); }
      stripScriptFrom(wrapper);
    }
  }

  function stripInlineFormatting(fragment) {
    for (const el of Array.from(fragment.querySelectorAll('[style],[data-doc-character-style]'))) {
      el.removeAttribute('style');
      el.removeAttribute('data-doc-character-style');
    }
    for (const el of Array.from(fragment.querySelectorAll(INLINE_TAGS.join(','))).reverse()) unwrap(el);
  }

  // Lifts each selected piece of text out of its inline ancestors up to the block.
  function clearRangeFormatting(range, rootEl) {
    const doc = range.startContainer.ownerDocument;
    const parts = textParts(range).map((t) => {
      let node = t;
      const start = t === range.startContainer ? range.startOffset : 0;
      const end = t === range.endContainer ? range.endOffset : t.nodeValue.length;
      if (end < node.nodeValue.length) node.splitText(end);
      if (start > 0) node = node.splitText(start);
      return node;
    });
    if (!parts.length) {
      const frag = range.extractContents();
      stripInlineFormatting(frag);
      range.insertNode(frag);
      return false;
    }
    for (const text of parts.slice().reverse()) {
      for (;;) {
        const parent = text.parentElement;
        if (!parent || parent === rootEl || CLEAR_STOP.test(parent.tagName) || parent.matches('.page-content')) break;
        const before = parent.cloneNode(false);
        const after = parent.cloneNode(false);
        while (parent.firstChild && parent.firstChild !== text) before.appendChild(parent.firstChild);
        text.remove();
        while (parent.firstChild) after.appendChild(parent.firstChild);
        if (before.childNodes.length) parent.before(before);
        parent.before(text);
        if (after.childNodes.length) parent.after(after);
        parent.remove();
      }
    }
    const first = parts[0];
    const last = parts[parts.length - 1];
    try {
      const sel = doc.getSelection();
      sel.setBaseAndExtent(first, 0, last, last.nodeValue.length);
    } catch (err) { /* selection stays */ }
    return true;
  }

  // The part of `range` inside each top-level block it touches.
  function selectionSubranges(range, stack) {
    const doc = range.startContainer.ownerDocument;
    const out = [];
    const blocks = Array.from(stack.querySelectorAll('.page-content > *'));
    for (const block of blocks) {
      if (!range.intersectsNode(block)) continue;
      const r = doc.createRange();
      r.selectNodeContents(block);
      if (block.contains(range.startContainer) || block === range.startContainer) r.setStart(range.startContainer, range.startOffset);
      if (block.contains(range.endContainer) || block === range.endContainer) r.setEnd(range.endContainer, range.endOffset);
      if (!r.collapsed) out.push(r);
    }
    return out;
  }

  function applyStyle(el, style) {
    for (const [k, v] of Object.entries(style || {})) el.style.setProperty(k, v);
  }

  // Formats each sub-range; toggles go off when every part already has them. Returns the new wrappers.
  function formatSubranges(ranges, command, value, doc) {
    const t = TOGGLES[command];
    const script = command === 'subscript' || command === 'superscript';
    const kind = command === 'subscript' ? 'sub' : 'super';
    let style = inlineCommandStyle(command, value);
    let off = false;
    if (t) {
      off = ranges.length > 0 && ranges.every((r) => rangeInlineToggleCovered(r, command));
      style = inlineToggleStyle(command, !off);
    } else if (script) {
      off = ranges.length > 0 && ranges.every((r) => rangeInlineToggleCovered(r, command));
    }
    const wrappers = [];
    for (const r of ranges.slice().reverse()) {
      if (command === 'removeFormat') {
        const block = blockAncestor(r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement);
        clearRangeFormatting(r, block);
        continue;
      }
      const block = blockAncestor(r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement);
      const frag = r.extractContents();
      cleanInlineFragment(frag, command);
      tidyInline(frag);
      if (script && off) {
        r.insertNode(frag);
        liftOutOfScript(r, block);
        if (block) tidyInline(block);
        continue;
      }
      const span = doc.createElement('span');
      applyStyle(span, style);
      if (script) span.setAttribute('data-talvo-script', kind);
      span.appendChild(frag);
      r.insertNode(span);
      if (block) tidyInline(block);
      wrappers.unshift(span);
    }
    return wrappers;
  }

  // ---- the editor instance -----------------------------------------------------------------

  function createEditor(env) {
    const win = env.window || root;
    const doc = win.document;
    const $ = (id) => doc.getElementById(id);
    const raf = (fn) => (win.requestAnimationFrame ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 16));
    const caf = (id) => (win.cancelAnimationFrame ? win.cancelAnimationFrame(id) : win.clearTimeout(id));
    const P = win.TalvoDocumentPagination;
    const S = win.TalvoDocumentPaginationStateController;
    const R = win.TalvoDocumentReflowController;
    const UI = win.TalvoDocumentUiController;
    const SEL = win.TalvoDocumentSelectionStateController;
    const LD = win.TalvoDocumentLiveDeleteController;
    const K = win.TalvoDtpTextFlow;
    // Drawn px per page px of an element on the pages (the page stack is drawn scaled by the zoom).
    const drawnScale = (el, box) => (K ? K.drawnScale(el, box) : 1);
    const CMD = win.TalvoDocumentCommands;
    if (!P || !S || !R || !SEL || !CMD) throw new Error('TalvoDocumentProfile: missing dependencies');
    const stack = $('pageStack');
    const scroll = $('documentScroll');
    if (!stack || !scroll) throw new Error('TalvoDocumentProfile: missing dependencies');
    // Asked for on every keystroke (dirty range, status bar, commit delay): walked only when pages change.
    const pageList = win.TalvoDocumentPageList ? win.TalvoDocumentPageList.createPageList({ stack, window: win }) : null;

    const state = {
      model: P.newDocumentModel({ withSections: true }),
      dirty: false,
      editRevision: 0,
      saveTimer: null,
      pendingHistoryIncremental: false,
      pendingLabel: '',
      compositionActive: false,
      compositionPending: false,
      pendingNativeDeleteViewport: null,
      lastStableCaretViewport: null,
      liveOverflowRevision: 0,
      liveUnderflowRevision: 0,
      liveLayoutContent: null,
      liveUnderflowContent: null,
      liveUnderflowBookmark: null,
      overflowFrame: null,
      underflowFrame: null,
      liveResidualRepagination: false,
      // Where a balancing pass was to go on in its next slice: a newer pass that supersedes it goes on
      // from there once its own pages are settled, so no page is left to a pass that was given up.
      overflowPending: null,
      underflowPending: null,
      // The page after a seam that an edit took text from: the next backward pass settles it even when
      // the page before the seam takes nothing from it.
      underflowSeam: null,
      // Pages past the view poured again from a settled start: { from, pending } and its next frame.
      pour: null,
      pourFrame: null,
      // Pages live edits and balancing touched since the last finished balancing pass: the only pages
      // that may have been left overflowing (a pass given up for a newer one leaves its pages here).
      liveOverflowWatch: new Set(),
      reflowLock: false,
      deferredCommit: false,
      deferredRun: null,
      backgroundLayout: null,
      lastSelection: null,
      lastLogicalSelection: null,
      zoom: START_ZOOM,
      selectedObjects: []
    };
    const history = SEL.createHistory({ defaultLabel: tr('historyDocumentEdit', 'Document edit') });
    // Every control and shortcut reaches its behaviour through this table.
    // Plain typing since the last other key, pointer press or command (see unchangedByTyping).
    const typedContext = { typing: false, seen: new Map() };
    // Set by the start-up while it still has controls to bind (see init).
    let unknownCommand = null;
    const commands = CMD.createCommandTable({
      document: doc,
      window: win,
      reportError: (err) => reportError(err),
      // Typing changes only the pages' text, and layout only the pages, their headers and footers and
      // the pages it measures outside the stack, where no control of the table lives (a control drawn
      // there is still found).
      textAreaSelector: '#pageStack, .doc-page, .page-content',
      beforeRun: () => { typedContext.typing = false; finishBackgroundLayout(); },
      unknown: (name) => { if (unknownCommand) unknownCommand(name); },
      keepSelection: (event) => {
        const sel = doc.getSelection();
        if (sel && sel.rangeCount && selection.selectionInsideEditor(sel)) { rememberSelection(); event.preventDefault(); }
      }
    });

    function tr(key, fallback) {
      try {
        const t = win.TalvoI18n && typeof win.TalvoI18n.t === 'function' ? win.TalvoI18n.t(key, fallback) : fallback;
        return t == null || t === '' ? fallback : String(t);
      } catch (err) {
        return fallback;
      }
    }

    let toastTimer = null;
    // The review modules (comments, tracked changes, protection), created by bindReview.
    let review = null;
    let tracked = null;
    let comments = null;
    let view = null;
    let quickForm = null;
    let textMenu = null;
    const QF = win.TalvoDocumentQuickForm;
    const toast = QF ? QF.createToast({ document: doc }) : null;
    function showToast(text) {
      if (toast) { toast(text); return; }
      const el = $('toast');
      if (!el) { win.console.info(LOG, text); return; }
      el.textContent = String(text || '');
      el.classList.remove('hidden');
      if (toastTimer) win.clearTimeout(toastTimer);
      toastTimer = win.setTimeout(() => el.classList.add('hidden'), TOAST_MS);
    }

    // ---- engine wiring ----

    function sectionById(id) {
      const list = state.model.sections || [];
      return list.find((s) => s.id === id) || list[0];
    }

    // Page variables, headers, footers and page numbers come from the section controller (created
    // below, once the selection helpers it needs exist); pages made before that get plain sizes.
    let sectionsCtl = null;
    let styleCtl = null;
    function applySectionVarsToPage(page, section) {
      if (sectionsCtl) { sectionsCtl.applySectionVarsToPage(page, section); return; }
      const s = section || sectionById();
      const spec = P.normalizePageSpec(s ? s.page : {});
      page.style.setProperty('--page-width', P.px(spec.widthMm) + 'px');
      page.style.setProperty('--page-height', P.px(spec.heightMm) + 'px');
      if (s) page.setAttribute('data-section-id', s.id);
    }

    let pageState = null;
    let charts = null;
    const runtime = win.TalvoDocumentPageRuntime.createPageRuntime({
      stack,
      scroll,
      applyPage: (page, section) => applySectionVarsToPage(page, section),
      onHydrate: (page) => { if (styleCtl) styleCtl.refreshPageNumbers(page); if (charts) charts.renderAllCharts(page); },
      onReveal: (page) => revealDeferredPage(page),
      canDehydrate: (page) => {
        if (state.reflowLock || state.crossPageDrag) return false;
        const sel = doc.getSelection();
        if (sel && sel.rangeCount && (page.contains(sel.anchorNode) || page.contains(sel.focusNode))) return false;
        const dirty = pageState ? pageState.dirty() : null;
        const index = Array.from(stack.children).indexOf(page);
        if (dirty && dirty.start !== null && index >= dirty.start && index <= dirty.end) return false;
        // A page balancing moved text across stays live while a pass may still be working on it; once
        // none is, the commit reads it as well from its stored text.
        return !(pageState && pageState.movedSinceSync(page) && balancingBusy());
      },
      isEnabled: () => true
    });
    // Tables split across pages: the canonical model rejoins their fragments through the table
    // controller, and the reflow cuts them with it (created below, once measuring exists).
    let tables = null;
    const tableDeps = win.TalvoDocumentTableController ? {
      logicalColumnCount: (t) => tables.tableLogicalColumnCount(t),
      restoreRowSpans: (t) => tables.restoreTableRowspanContinuations(t),
      ensureIds: (t) => tables.ensureTableStructureIds(t),
      applyLayout: (t) => tables.applyTableLayout(t)
    } : undefined;
    const canon = wholeDocumentReads(S.createCanonicalModel({ document: doc, stack, ensureId: P.ensureDocumentBlockId, newId: P.newId, state: () => pageState, table: tableDeps,
      toc: win.TalvoDocumentTocController,
      stripHyphenation: (el) => { if (win.TalvoDocumentHyphenation) win.TalvoDocumentHyphenation.strip(el, true); } }));
    // Reading every page's blocks completes a background layout first.
    function wholeDocumentReads(model) {
      return Object.freeze(Object.assign({}, model, {
        canonicalBlocks: (...args) => { finishBackgroundLayout(); return model.canonicalBlocks(...args); }
      }));
    }
    pageState = S.create({
      incremental: win.TalvoDocumentIncrementalModel,
      stack,
      pageList,
      runtime: () => runtime,
      ensureId: P.ensureDocumentBlockId,
      newId: P.newId,
      canonicalBlocks: canon.canonicalBlocks,
      canonicalBlocksFromNodes: canon.canonicalBlocksFromNodes,
      serializeCanonicalBlocks: canon.serializeCanonicalBlocks,
      modelHtml: () => state.model.html
    });
    if (tableDeps) {
      const probe = R.createMeasurement({ ensureId: P.ensureDocumentBlockId });
      tables = win.TalvoDocumentTableController.createTableController({
        ensureDocObjectIdentity: (el, prefix) => { if (!el.getAttribute('data-doc-object-id')) el.setAttribute('data-doc-object-id', P.newId(prefix)); },
        ensureDocumentBlockId: P.ensureDocumentBlockId,
        newObjectId: P.newId,
        overflows: probe.overflows,
        pagination: P,
        markFlowEnd: canon.markFlowEnd,
        markFlowStart: canon.markFlowStart
      });
    }
    const splitTableToFit = tables ? tables.splitTableToFit : undefined;
    // Object layout (pictures, shapes, charts): reflow asks it to lay objects out and to normalise them.
    const OBJ = win.TalvoDocumentObjects;
    const objectLayout = OBJ && win.TalvoDocumentDtpCore && win.TalvoDocumentObjectTransform ? OBJ.createObjectLayout({
      document: doc,
      stack,
      newId: P.newId,
      ensureBlockId: P.ensureDocumentBlockId,
      drawnScale,
      activeSectionId: () => { const s = (state.model.sections || [])[0]; return s ? s.id : ''; },
      afterNormalize: (rootEl) => { if (connectors) connectors.renderAll(rootEl); }
    }) : null;
    // Connector lines between objects (created in bindConnectors).
    let connectors = null;
    // Footnotes and endnotes (created in bindNotes): the engine reserves room for a page's notes while
    // it fills the page, appends the endnotes and lets the notes be placed after each layout.
    let notes = null;
    let noteLayout = null;
    const NL = () => win.TalvoDocumentNoteLayoutController;
    // The object transform box, redrawn after every layout once object editing is bound.
    let objectOverlayHook = null;
    let objectSelectionReset = null;
    const measure = R.createMeasurement({ ensureId: P.ensureDocumentBlockId, splitTableToFit,
      refreshFootnoteReserve: (page) => (notes ? notes.syncPageFootnoteReservation(page) : 0) });
    const reflow = R.createReflowController({
      stack,
      getModel: () => state.model,
      setReflowLock,
      pagination: P,
      overflows: measure.overflows,
      ensurePage: (i, s, after) => runtime.ensurePage(i, s, after),
      ensureSectionsModel: () => P.ensureSectionsModel(state.model),
      sectionById,
      blockCanSplit: measure.blockCanSplit,
      splitTableToFit,
      splitTableAtRows: tables ? tables.splitTableAtRows : undefined,
      toc: win.TalvoDocumentTocController,
      blockPairFits: measure.blockPairFits,
      htmlElementFromFragment: measure.htmlElementFromFragment,
      measureBlockLineCount: UI ? UI.measureBlockLineCount : undefined,
      drawnScale,
      safeWordSplitCut: UI ? UI.safeWordSplitCut : undefined,
      markFlowStart: canon.markFlowStart,
      markFlowEnd: canon.markFlowEnd,
      flowPresent: canon.flowPresent,
      isPageAnchoredFloatingBlock: canon.isPageAnchoredFloatingBlock,
      applyObjectLayout: objectLayout ? objectLayout.applyObjectLayout : undefined,
      normalizeDocumentObjects: objectLayout ? objectLayout.normalizeDocumentObjects : undefined,
      applySectionVarsToPage,
      applyDocumentStyles: (rootEl) => { if (styleCtl) styleCtl.applyDocumentStyles(rootEl); },
      applyHeadingNumbering: (rootEl) => { if (styleCtl) styleCtl.applyHeadingNumbering(rootEl); },
      refreshPageDecorations: () => { if (sectionsCtl) sectionsCtl.refreshPageDecorations(); },
      withStylePass: (fn) => (sectionsCtl ? sectionsCtl.withStylePass(fn) : fn()),
      pageDecorationSteps: () => (sectionsCtl ? sectionsCtl.pageDecorationSteps(DECORATION_PAGES) : []),
      applyTabLayout: (rootEl) => { if (rulers) { rulers.applyTabLayout(rootEl); rulers.refreshRulersAfterLayout(); } },
      resetIncrementalStoreFromBlocks: (blocks) => pageState.resetFromBlocks(blocks),
      resetIncrementalStoreSteps: (blocks) => pageState.resetFromBlocksSteps(blocks, STORE_RESET_BLOCKS),
      keepIncrementalStore: (revision) => pageState.keepAfterRelayout(revision),
      resetIncrementalStoreFromPages: () => pageState.resetFromHtml(canon.serializeCanonicalBlocks(canon.canonicalBlocks())),
      schedulePageVirtualization: () => raf(() => runtime.refresh()),
      farPages: () => nearPageRange(),
      settleRenderedPageOverflow: () => settleRenderedPageOverflow(),
      bindEditors: () => bindEditors(),
      updateStatus: () => { updateStatus(); if (proofing) proofing.afterLayout(); },
      buildEndnotesBlock: (blocks) => (notes ? notes.buildEndnotesBlock(blocks) : null),
      placeEndnoteBlocks: (blocks) => (notes ? notes.placeEndnoteBlocks(blocks) : undefined),
      renderDocumentNotes: () => { if (notes) notes.renderDocumentNotes(); },
      resetNoteFlowHints: () => NL() && NL().resetFlowHints(),
      generatedEqualNoteFlow: () => !!(notes && NL() && NL().generatedEqualFlowHint()),
      generatedEqualNoteFlowForPage: (index) => !!(notes && NL() && NL().generatedEqualFlowHint(index + 1)),
      noteBodyLanePlan: (index) => (NL() ? NL().bodyLanePlan(index + 1) : undefined),
      renderObjectTransformOverlay: () => { refreshTableCanvas(true); if (objectOverlayHook) objectOverlayHook(); },
      renderAllCharts: (rootEl) => { if (charts) charts.renderAllCharts(rootEl); },
      prepareHyphenation: (block, content) => { if (win.TalvoDocumentHyphenation) win.TalvoDocumentHyphenation.decorate(block, content); }
    });
    const guardedDistribute = R.createGuardedDistribute({
      stack,
      distributeUnsafe: reflow.distributeUnsafe,
      beginRelayout: reflow.beginRelayout,
      setReflowLock,
      bindEditors: () => bindEditors(),
      captureLogicalSelection: () => captureLogicalSelection(),
      getLastLogicalSelection: () => state.lastLogicalSelection,
      currentCaretViewport: () => currentCaretViewport(),
      restoreLogicalSelection: (b, v) => restoreLogicalSelection(b, v),
      restoreViewportExact: (v) => restoreViewportExact(v),
      showToast,
      tr
    });

    // Any other relayout first completes one still running in the background: its input is read from
    // the pages, which must all be there.
    function distributeBlocks(blocks, options) {
      finishBackgroundLayout();
      state.liveOverflowWatch.clear();
      return guardedDistribute(blocks, options);
    }

    // ---- background layout of an opened document ----
    // The first pages are laid out and shown at once; the rest follows in slices while the student reads,
    // scrolls and types. Whatever needs the whole document (a serialisation, a command, another relayout,
    // a structural key) completes it first, so nothing is ever read from half-built pages.
    // Slices stay within a frame while the student types or points; when nothing has happened
    // for a moment they grow, since every pause between slices costs the browser a frame.
    const SLICE_MS = 12;
    const IDLE_SLICE_MS = 100;
    const BUSY_MS = 1000;
    // What counts as the student busy: keys and pointer presses. Scrolling does not: a frame while the view
    // moves over a long document costs far more than a short slice saves, so short slices under a turning
    // wheel stretched a one-second relayout, or the layout after an open, to half a minute or more.
    const BUSY_EVENTS = Object.freeze(['keydown', 'pointerdown']);
    const FIRST_PAGES = 2;
    // New pages become editable and the page count follows at most this often (ms).
    const PROGRESS_MS = 200;
    const LAYOUT_PENDING_ATTR = 'data-talvo-layout-pending';
    // A page setup change lays out bodies of this many blocks or more in slices, as an open does.
    const SLICED_SETUP_MIN_BLOCKS = 150;
    // Its slices while the student is idle (the open's while busy): fewer, fuller slices complete the
    // layout sooner, since every frame between them costs the browser tens of ms on a long document.
    const SETUP_IDLE_SLICE_MS = 100;
    // The longest a slice waits for a frame before it goes on without one.
    const SLICE_FRAME_WAIT_MS = 100;
    const sliceQueue = [];
    let sliceChannel = null;
    function scheduleSlice(fn) {
      sliceQueue.push(fn);
      if (!sliceChannel && typeof win.MessageChannel === 'function') {
        sliceChannel = new win.MessageChannel();
        sliceChannel.port1.onmessage = () => { const fn = sliceQueue.shift(); if (fn) fn(); };
      }
      if (sliceChannel) sliceChannel.port2.postMessage(0);
      else win.setTimeout(() => { const fn = sliceQueue.shift(); if (fn) fn(); }, 0);
    }
    // The next slice after the next frame has painted: tasks posted one after another can hold painting
    // back for several slices, and the pages already laid out are what the student reads and types on.
    // A view that paints no frames (hidden) goes on after a moment.
    function scheduleSliceAfterFrame(fn) {
      let queued = false;
      const go = () => { if (queued) return; queued = true; scheduleSlice(fn); };
      raf(go);
      win.setTimeout(go, SLICE_FRAME_WAIT_MS);
    }
    // options.owned: the blocks are nodes nothing else holds, which the layout may keep as they are.
    function distributeInBackground(blocks, onDone, options) {
      cancelBackgroundLayout();
      const touched = new Set();
      let shown = 0;
      let busyAt = 0;
      const onInput = (e) => { const c = e.target && e.target.closest ? e.target.closest('.page-content') : null; if (c) touched.add(c); };
      const onBusy = () => { busyAt = win.performance.now(); };
      const o = options || {};
      stack.addEventListener('input', onInput, true);
      for (const type of BUSY_EVENTS) doc.addEventListener(type, onBusy, { capture: true, passive: true });
      const stopListening = () => {
        stack.removeEventListener('input', onInput, true);
        for (const type of BUSY_EVENTS) doc.removeEventListener(type, onBusy, { capture: true });
        doc.documentElement.removeAttribute(LAYOUT_PENDING_ATTR);
      };
      doc.documentElement.setAttribute(LAYOUT_PENDING_ATTR, '1');
      const job = guardedDistribute.sliced(blocks, {
        owned: !!o.owned,
        storeRevision: o.storeRevision,
        firstPages: FIRST_PAGES,
        firstDone: o.firstDone,
        sliceMs: () => (win.performance.now() - busyAt < BUSY_MS ? SLICE_MS : (o.idleSliceMs || IDLE_SLICE_MS)),
        schedule: o.paintBetween ? scheduleSliceAfterFrame : scheduleSlice,
        // A rerun must not fall back to the text as opened when the student has typed meanwhile.
        rerunInput: () => (touched.size ? canon.canonicalBlocks() : null),
        onProgress: () => {
          const t = win.performance.now();
          if (t - shown < PROGRESS_MS) return;
          shown = t;
          bindEditors();
          applyPageProtection();
          updateStatus();
        },
        onDone: (ok) => {
          stopListening();
          state.backgroundLayout = null;
          // The opening state was kept whole (its blocks were not known yet); the store now holds that
          // very text block by block, so undo back to it can take the local road.
          if (ok && o.owned && history.count) { const blocks = pageState.blocksFor(state.model.html); if (blocks) history.nameBlocks(0, blocks); }
          // The block store was rebuilt from the text as opened: pages typed on are read again.
          for (const c of touched) if (c.isConnected) pageState.markContent(c);
          if (typeof onDone === 'function') onDone(ok);
        }
      });
      if (job.active()) state.backgroundLayout = Object.freeze({ active: job.active, finishNow: job.finishNow, cancel: () => { job.cancel(); stopListening(); } });
      return job;
    }
    function finishBackgroundLayout() {
      const job = state.backgroundLayout;
      if (job && job.active()) job.finishNow();
    }
    function cancelBackgroundLayout() {
      const job = state.backgroundLayout;
      state.backgroundLayout = null;
      if (job && job.active()) job.cancel();
    }
    function applyPageProtection() {
      if (review && state.model.protection && state.model.protection.enabled) review.applyProtectionState();
    }

    // The one place the lock is released: a commit that asked while it was held runs now (or sooner,
    // when something flushes pending history first).
    function setReflowLock(value) {
      state.reflowLock = !!value;
      if (!state.reflowLock && state.deferredCommit) {
        state.deferredCommit = false;
        const run = { label: state.deferredLabel, options: state.deferredOptions };
        state.deferredLabel = '';
        state.deferredOptions = null;
        state.deferredRun = run;
        win.setTimeout(() => runDeferredCommit(run), 0);
      }
    }
    function runDeferredCommit(run) {
      if (!run || state.deferredRun !== run) return;
      state.deferredRun = null;
      onEditorChange(run.label, run.options);
    }

    const selection = SEL.create({ document: doc, stack, runtime: () => runtime, ensureId: P.ensureDocumentBlockId });
    let liveDelete = null;
    function liveDeleteController() {
      if (liveDelete) return liveDelete;
      if (!LD) throw new Error('Document live delete controller unavailable');
      liveDelete = LD.create({
        stack,
        queryAll: (rootEl, s) => Array.from(rootEl.querySelectorAll(s)),
        mergeFlowFragmentGroup: canon.mergeFlowFragmentGroup,
        clearFlowMarkers: canon.clearFlowMarkers,
        paragraphPart,
        mergeSelectionRemainders,
        markIncrementalDirtyContent: (c) => pageState.markContent(c),
        restoreLogicalSelection,
        overflows: (c) => measure.overflows(c),
        scheduleLiveOverflowBalance,
        scheduleLiveUnderflowBalance,
        onEditorChange,
        editorReflowDelay,
        tr,
        isTrackingChanges,
        runtime: () => runtime
      });
      return liveDelete;
    }

    function paragraphPart(block, start, end, id) {
      return UI.paragraphPart(block, start, end, id, { clearFlowMarkers: canon.clearFlowMarkers, htmlElementFromFragment: measure.htmlElementFromFragment });
    }
    function mergeSelectionRemainders(left, right) {
      return LD.mergeSelectionRemainders(left, right, { normalizeTrackedChangeMarkup: canon.normalizeTrackedChangeMarkup || S.normalizeTrackedChangeMarkup });
    }
    function isTrackingChanges() { return !!(state.model.review && state.model.review.trackChanges); }
    function isDocumentProtected() { return !!(state.model.protection && state.model.protection.enabled); }

    // Walks the pages, not the whole document: this runs on every key.
    function contents() {
      const out = [];
      // Sibling to sibling: iterating the live children list costs several times more on long documents.
      for (let page = stack.firstElementChild; page; page = page.nextElementSibling) {
        if (!page.classList.contains('doc-page')) continue;
        for (let c = page.firstElementChild; c; c = c.nextElementSibling) if (c.classList.contains('page-content')) { out.push(c); break; }
      }
      return out;
    }
    // Counted over the stack's own children: a ':scope >' query walks every page's content (per keystroke).
    function pageCount() {
      if (pageList) return pageList.count();
      let n = 0;
      for (let el = stack.firstElementChild; el; el = el.nextElementSibling) if (el.classList.contains('doc-page')) n += 1;
      return n;
    }
    function editorReflowDelay() { return UI ? UI.editorReflowDelay(pageCount()) : 240; }
    function serializeHtml() {
      finishBackgroundLayout();
      return runtime.withHydratedPages(() => canon.serializeCanonicalBlocks(canon.canonicalBlocks()));
    }
    // The body block by block from the block store, brought up to date from the pages typed on; null while
    // a layout is running (the store is being rebuilt) or the store is not set up; 'later' while a commit
    // is pending (it brings the store up to date itself, and syncing before it would take its changes).
    function bodyBlockEntries() {
      const job = state.backgroundLayout;
      if (state.reflowLock || (job && job.active()) || !pageState || !pageState.store.initialized) return null;
      if (state.saveTimer || state.deferredCommit || state.deferredRun || state.compositionActive) return 'later';
      pageState.sync();
      return pageState.store.initialized ? pageState.store.entries() : null;
    }
    // The word count waits for a pour below the view to end (it counts again then): reading the body
    // between the pour's slices would sync every page the pour moved, in the gap before its next slice.
    function wordCountBlocks() {
      return state.pour ? 'later' : bodyBlockEntries();
    }
    function blocksFromHtml(html) { return Array.from(S.parseBodyHtml(html || '<p><br></p>', doc).children); }

    // ---- selection memory and viewport ----

    function captureLogicalSelection() { return activeBookmark(); }
    function currentCaretViewport(preferred) {
      const v = UI ? UI.captureViewport(scroll, stack, preferred) : null;
      return v || { scrollTop: scroll.scrollTop, scrollLeft: scroll.scrollLeft };
    }
    function restoreViewportExact(v) {
      if (!v) return;
      scroll.scrollTop = Math.max(0, Number(v.scrollTop) || 0);
      scroll.scrollLeft = Math.max(0, Number(v.scrollLeft) || 0);
    }
    function ensureCaretVisibleInEditor(edge) {
      const e = edge === undefined ? 2 : edge;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return false;
      const r = sel.getRangeAt(0).cloneRange();
      r.collapse(false);
      let rect = r.getBoundingClientRect();
      if (!rect || (!rect.width && !rect.height && !rect.top)) {
        const el = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
        const block = el && el.closest('[data-doc-block-id]');
        if (!block) return false;
        rect = block.getBoundingClientRect();
      }
      const view = scroll.getBoundingClientRect();
      if (rect.bottom <= view.top + e) { scroll.scrollTop -= view.top + e - rect.top; return true; }
      if (rect.top >= view.bottom - e) { scroll.scrollTop += rect.bottom - (view.bottom - e); return true; }
      return false;
    }
    function caretInView() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !pageContentForNode(sel.anchorNode)) return false;
      const r = sel.getRangeAt(0).cloneRange();
      r.collapse(false);
      const rect = r.getBoundingClientRect();
      if (!rect || (!rect.width && !rect.height && !rect.top)) return false;
      const view = scroll.getBoundingClientRect();
      return rect.bottom > view.top && rect.top < view.bottom;
    }
    function restoreEditorViewport(v) {
      if (UI) UI.restoreViewport(scroll, stack, v);
      raf(() => raf(() => ensureCaretVisibleInEditor(2)));
    }
    // Live balancing moves text between pages and adds or removes pages from the edited one on: the view
    // stays on the page it showed, at the same place, however the text moved (following a moved block
    // would carry the view away and back while the slices run). Only a caret that left the view moves it.
    function captureViewPlace() {
      const page = pageAtViewTop();
      const view = scroll.getBoundingClientRect();
      return { scrollTop: scroll.scrollTop, scrollLeft: scroll.scrollLeft, page, top: page ? page.getBoundingClientRect().top - view.top : 0 };
    }
    function keepViewPlace(place) {
      if (!place) return;
      let top = place.scrollTop;
      if (place.page && place.page.isConnected) {
        top = scroll.scrollTop + place.page.getBoundingClientRect().top - scroll.getBoundingClientRect().top - place.top;
      }
      // Writing the same place again would still be a scroll to the web view: only a real move is written.
      if (Math.abs(scroll.scrollTop - top) >= 0.5) scroll.scrollTop = Math.max(0, top);
      if (scroll.scrollLeft !== place.scrollLeft) scroll.scrollLeft = place.scrollLeft;
    }
    // The first page whose foot is below the view's top (pages stand in order down the stack).
    function pageAtViewTop() {
      const list = stack.children;
      const viewTop = scroll.getBoundingClientRect().top;
      let lo = 0;
      let hi = list.length - 1;
      let found = null;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const el = list[mid];
        if (el.getBoundingClientRect().bottom > viewTop) { found = el; hi = mid - 1; } else lo = mid + 1;
      }
      return found && found.classList.contains('doc-page') ? found : null;
    }
    function restoreSelectionInPlace(bookmark, place) {
      const ok = restoreLogicalSelection(bookmark);
      keepViewPlace(place);
      raf(() => raf(() => ensureCaretVisibleInEditor(2)));
      return ok;
    }
    // ---- cross-page selection ----
    // The web view keeps a selection inside one editable page content, so a selection over several pages
    // is held here as a range and a bookmark, painted with a CSS highlight, and used by every command.

    function resolvedPoint(p) {
      const r = p ? selection.point(p) : null;
      return r ? { node: r.node, offset: r.offset } : null;
    }
    function orderedRange(a, f) {
      const range = doc.createRange();
      range.setStart(a.node, a.offset);
      range.collapse(true);
      if (range.comparePoint(f.node, f.offset) < 0) { range.setStart(f.node, f.offset); range.setEnd(a.node, a.offset); } else range.setEnd(f.node, f.offset);
      return range;
    }
    function clearCrossPageSelectionHighlight() {
      state.crossPage = null;
      try { if (win.CSS && win.CSS.highlights) win.CSS.highlights.delete('talvo-cross-page-selection'); } catch (err) { /* no highlights */ }
    }
    function updateCrossPageSelectionHighlight(range) {
      try {
        if (!(win.CSS && win.CSS.highlights && win.Highlight)) return false;
        if (!range || pageContentForNode(range.startContainer) === pageContentForNode(range.endContainer)) { win.CSS.highlights.delete('talvo-cross-page-selection'); return false; }
        const parts = selectionSubranges(range, stack).filter((r) => r.toString().length);
        win.CSS.highlights.set('talvo-cross-page-selection', new win.Highlight(...parts));
        return true;
      } catch (err) { return false; }
    }
    // Applies a selection from anchor to focus (editable points); across pages it is held and painted.
    function setCrossPageSelection(anchor, focus) {
      if (!anchor || !focus) return false;
      state.crossPageSelectionApplying = true;
      try {
        const ca = pageContentForNode(anchor.node);
        const cf = pageContentForNode(focus.node);
        const sel = doc.getSelection();
        if (ca && cf && ca !== cf) {
          const range = orderedRange(anchor, focus);
          const ab = selection.logicalPointBookmark(anchor.node, anchor.offset);
          const fb = selection.logicalPointBookmark(focus.node, focus.offset);
          if (!ab || !fb) return false;
          ca.focus({ preventScroll: true });
          sel.setBaseAndExtent(anchor.node, anchor.offset, anchor.node, anchor.offset);
          state.crossPage = { range, bookmark: { anchor: ab, focus: fb, collapsed: false }, caret: captureLogicalSelectionRaw() };
          state.lastSelection = range.cloneRange();
          state.lastLogicalSelection = state.crossPage.bookmark;
          updateCrossPageSelectionHighlight(range);
          return true;
        }
        clearCrossPageSelectionHighlight();
        if (cf) cf.focus({ preventScroll: true });
        sel.setBaseAndExtent(anchor.node, anchor.offset, focus.node, focus.offset);
        rememberSelection();
        return true;
      } finally {
        win.setTimeout(() => { state.crossPageSelectionApplying = false; }, 0);
      }
    }
    function captureLogicalSelectionRaw() { return selection.capture(); }
    // The selection every command acts on: the held cross-page one while it lasts, else the DOM's.
    function activeBookmark() {
      if (state.crossPage) return state.crossPage.bookmark;
      return selection.capture();
    }
    function activeRange() {
      if (state.crossPage) return state.crossPage.range;
      const sel = doc.getSelection();
      return sel && sel.rangeCount ? sel.getRangeAt(0) : null;
    }
    // A selection change that the user made (not the caret parked by a held selection) ends the hold.
    function checkCrossPageHold() {
      if (!state.crossPage || state.crossPageSelectionApplying) return;
      const now = captureLogicalSelectionRaw();
      if (JSON.stringify(now) !== JSON.stringify(state.crossPage.caret)) clearCrossPageSelectionHighlight();
    }

    // Pointer drags between pages: the browser selects within one page; once the pointer crosses into
    // another page content the drag is taken over and held as a cross-page selection.
    const EXCLUDED_TARGETS = '[contenteditable="false"],.doc-shape,.doc-image,.doc-chart,.doc-object-transform-overlay,.table-resize-handle';
    function editableTextPointFromClient(x, y) {
      const all = contents();
      if (!all.length) return null;
      let content = null;
      const hit = doc.elementFromPoint(x, y);
      if (hit && hit.closest) content = hit.closest('.page-content');
      if (!content) {
        let best = Infinity;
        for (const c of all) {
          const r = c.getBoundingClientRect();
          const d = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
          if (d < best) { best = d; content = c; }
        }
      }
      const box = content.getBoundingClientRect();
      const cx = Math.max(box.left + 2, Math.min(box.right - 2, x));
      const cy = Math.max(box.top + 2, Math.min(box.bottom - 2, y));
      let node = null;
      let offset = 0;
      // The range form first: in this web view it answers in the same coordinates as elementFromPoint.
      if (doc.caretRangeFromPoint) { const r = doc.caretRangeFromPoint(cx, cy); if (r) { node = r.startContainer; offset = r.startOffset; } }
      else if (doc.caretPositionFromPoint) { const p = doc.caretPositionFromPoint(cx, cy); if (p) { node = p.offsetNode; offset = p.offset; } }
      if (node && content.contains(node)) {
        const el = node.nodeType === 1 ? node : node.parentElement;
        const barrier = el && el.closest(EXCLUDED_TARGETS.replace(',.doc-object-transform-overlay,.table-resize-handle', ''));
        if (barrier && content.contains(barrier) && !barrier.matches('.doc-field')) return null;
        return { node, offset, content };
      }
      const blocks = liveFlowBlocks(content);
      if (!blocks.length) return { node: content, offset: 0, content };
      const below = cy > box.top + box.height / 2;
      const block = below ? blocks[blocks.length - 1] : blocks[0];
      const p = selection.textPositionInFragment(block, below ? LD.textLength(block) : 0);
      return { node: p.node, offset: p.offset, content };
    }
    // The text point at a place in the view, on a page brought back first if it was far (stored text).
    function pagePointFromClient(x, y) {
      const hit = doc.elementFromPoint(x, y);
      const page = hit && hit.closest ? hit.closest('.doc-page') : null;
      if (page && runtime.isVirtualized(page)) runtime.ensurePageHydrated(page);
      return editableTextPointFromClient(x, y);
    }
    function crossPageSelectionPointerDown(event) {
      state.crossPageDrag = null;
      if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || isDocumentProtected()) return;
      const t = event.target;
      if (!t || !t.closest || !t.closest('.page-content') || t.closest(EXCLUDED_TARGETS)) return;
      const anchor = editableTextPointFromClient(event.clientX, event.clientY);
      if (!anchor) return;
      if (event.shiftKey) {
        // Shift+click extends the selection to the click, across pages when needed; applied again after
        // the web view's own late selection changes of the click.
        const ends = selectionEnds();
        if (ends) {
          event.preventDefault();
          const apply = () => applySelectionPoints(ends.anchor, anchor, { collapsed: false });
          apply();
          raf(apply);
          for (const ms of [0, 32, 80]) win.setTimeout(apply, ms);
          return;
        }
      }
      clearCrossPageSelectionHighlight();
      state.crossPageDrag = { anchor, focus: null, anchorContent: anchor.content, crossed: false, pointerId: event.pointerId };
    }
    function crossPageSelectionPointerMove(event) {
      const drag = state.crossPageDrag;
      if (!drag || !(event.buttons & 1)) return;
      const point = editableTextPointFromClient(event.clientX, event.clientY);
      if (!point) return;
      if (!drag.crossed && point.content !== drag.anchorContent) drag.crossed = true;
      if (!drag.crossed) return;
      drag.focus = point;
      event.preventDefault();
      setCrossPageSelection(drag.anchor, point);
      const view = scroll.getBoundingClientRect();
      const zone = 42;
      if (event.clientY < view.top + zone) scroll.scrollTop -= Math.max(8, 0.45 * (view.top + zone - event.clientY));
      else if (event.clientY > view.bottom - zone) scroll.scrollTop += Math.max(8, 0.45 * (event.clientY - (view.bottom - zone)));
    }
    function crossPageSelectionPointerUp(event) {
      const drag = state.crossPageDrag;
      state.crossPageDrag = null;
      if (!drag || !drag.crossed || !drag.focus) return;
      event.preventDefault();
      event.stopPropagation();
      const apply = () => setCrossPageSelection(drag.anchor, drag.focus);
      apply();
      raf(apply);
      for (const ms of [0, 32, 80]) win.setTimeout(apply, ms);
    }

    function restoreLogicalSelection(bookmark, viewport) {
      if (bookmark && bookmark.anchor && bookmark.focus && !bookmark.collapsed && bookmark.anchor.blockId !== bookmark.focus.blockId) {
        const a = resolvedPoint(bookmark.anchor);
        const f = resolvedPoint(bookmark.focus);
        if (a && f && pageContentForNode(a.node) !== pageContentForNode(f.node)) {
          const ok = setCrossPageSelection(a, f);
          if (viewport) { restoreViewportExact(viewport); restoreEditorViewport(viewport); }
          return ok;
        }
      }
      if (!state.crossPageSelectionApplying) clearCrossPageSelectionHighlight();
      const ok = selection.restore(bookmark);
      if (ok) {
        const sel = doc.getSelection();
        state.lastSelection = sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
        state.lastLogicalSelection = captureLogicalSelection() || bookmark;
      }
      if (viewport) { restoreViewportExact(viewport); restoreEditorViewport(viewport); }
      return ok;
    }
    function rememberSelection() {
      if (state.crossPage) { state.lastSelection = state.crossPage.range.cloneRange(); state.lastLogicalSelection = state.crossPage.bookmark; return; }
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !selection.selectionInsideEditor(sel)) return;
      state.lastSelection = sel.getRangeAt(0).cloneRange();
      state.lastLogicalSelection = captureLogicalSelection() || state.lastLogicalSelection;
    }
    function restoreSelection() {
      const r = state.lastSelection;
      if (r && doc.contains(r.commonAncestorContainer)) {
        const sel = doc.getSelection();
        sel.removeAllRanges();
        sel.addRange(r);
        return true;
      }
      return state.lastLogicalSelection ? restoreLogicalSelection(state.lastLogicalSelection) : false;
    }
    function pageContentForNode(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el ? el.closest('.page-content') : null;
    }

    // ---- dirty, status, history ----

    function markDirty(flag) {
      const value = flag !== false;
      if (value) state.editRevision += 1;
      // Only a change of the mark goes to the host and the snapshot timer, not every keystroke.
      if (state.dirty === value && state.dirtyReported) return;
      state.dirtyReported = true;
      state.dirty = value;
      const title = documentTitle();
      const api = win.talvoDesktop;
      if (title) { try { title.setDirty(value); } catch (err) { win.console.warn(LOG, err); } }
      else if (api && typeof api.setDirtyState === 'function') { try { api.setDirtyState(value); } catch (err) { win.console.warn(LOG, err); } }
      if (recovery && typeof recovery.onDirtyChanged === 'function') { try { recovery.onDirtyChanged(value); } catch (err) { /* snapshot later */ } }
    }

    // After an edit that relaid the pages out itself: one serialisation, one history state.
    // `serialize` (optional) reads the body when the caller knows a cheaper way than restoring every page.
    function commitStructuralEdit(label, serialize) {
      // Connectors follow the objects they join before the state is kept.
      if (connectors) connectors.syncAll();
      state.model.html = typeof serialize === 'function' ? serialize() : serializeHtml();
      state.model.updatedAt = new Date().toISOString();
      notTyping();
      pushHistory(label, state.model.html);
      markDirty(true);
      updateStatus();
    }

    function updateStatus() {
      if (view) { view.updateStatus(true); return; }
      const el = $('pageStatus');
      if (!el) return;
      const count = pageCount();
      const active = doc.activeElement && doc.activeElement.closest ? doc.activeElement.closest('.doc-page') : null;
      const index = active ? Array.from(stack.children).indexOf(active) + 1 : 1;
      el.textContent = tr('pageStatus', 'Page') + ' ' + Math.max(1, index) + ' / ' + Math.max(1, count);
    }

    // The model's html as the block store handed it out at `revision` (a typing commit). The model keeps
    // it behind an accessor, so any other write of its html forgets where it came from: while it holds,
    // questions about the body can be put to the store segment by segment instead of joining the text.
    const storeBodies = new WeakMap();
    function setModelBodyFromStore(html, revision) {
      const m = state.model;
      const own = Object.getOwnPropertyDescriptor(m, 'html');
      if (!own || !own.get) {
        let value = own ? own.value : undefined;
        Object.defineProperty(m, 'html', {
          configurable: true,
          enumerable: true,
          get: () => value,
          set: (next) => { value = next; storeBodies.delete(m); }
        });
      }
      m.html = html;
      if (Number.isInteger(revision)) storeBodies.set(m, revision);
    }
    function modelBodyFromStore() {
      const m = state.model;
      const revision = storeBodies.get(m);
      return revision !== undefined && !!pageState && revision === pageState.store.revision && typeof m.html === 'string' && m.html.length === pageState.store.length;
    }

    // `storeRevision`: the block store's revision when it handed out `html` (a typing commit), so the
    // body is named block by block without comparing its text.
    function stateSnapshot(html, storeRevision) {
      const m = state.model;
      const out = { html };
      for (const key of SEL.STATE_KEYS) if (key !== 'html') out[key] = m[key] === undefined ? null : m[key];
      // Named block by block when the store holds this very body: the history then keeps only changed blocks.
      const blocks = pageState ? pageState.blocksFor(html, storeRevision) : null;
      if (blocks) out.blocks = blocks;
      return out;
    }

    // Undo steps: each state remembers the caret before and after its edit, so undo puts the caret
    // where the edit was and redo where it ended. Typing is grouped by sentence: commits of one
    // sentence typed in bursts amend one state; a sentence end closes it.
    const SENTENCE_END = /[.!?\u2026]["'\u201d\u2019)\]]*$/;
    function noteEditStart() {
      if (!state.editStartBookmark) state.editStartBookmark = captureLogicalSelection() || state.lastLogicalSelection || null;
    }
    function sameBookmark(a, b) { return !!a && !!b && JSON.stringify(a) === JSON.stringify(b); }
    function textBeforeCaret() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed) return '';
      const block = directBlock(sel.anchorNode);
      if (!block) return '';
      try {
        const r = doc.createRange();
        r.setStart(block, 0);
        r.setEnd(sel.anchorNode, sel.anchorOffset);
        return r.toString().replace(/\u200b/g, '');
      } catch (err) { return ''; }
    }
    function pushHistory(label, htmlOverride, storeRevision) {
      let html = htmlOverride;
      let revision = storeRevision;
      // Lengths, not text comparisons: a long body is not joined to be compared.
      if (typeof html === 'string' && !html.length) { html = '<p><br></p>'; revision = undefined; }
      if (html == null) { html = serializeHtml(); revision = undefined; }
      const after = captureLogicalSelection() || state.lastLogicalSelection || null;
      const typing = state.burstTyping === true;
      const meta = { before: state.editStartBookmark || null, after, typing, sentenceEnd: typing && SENTENCE_END.test(textBeforeCaret()) };
      state.editStartBookmark = null;
      state.burstTyping = null;
      const prev = history.meta(history.index);
      const amend = typing && !!prev && prev.typing && !prev.sentenceEnd && history.index === history.count - 1 && sameBookmark(prev.after, meta.before);
      history.push(label || tr('historyDocumentEdit', 'Document edit'), stateSnapshot(html, revision), meta, { amend });
      updateUndoButtons();
      renderHistoryPopover();
    }

    function resetHistoryState() {
      // Another document: nothing of the last one stays selected.
      if (objectSelectionReset) objectSelectionReset();
      if (proofing && proofing.spelling) proofing.spelling.forget();
      // The syncs' last caret element and page: kept, they would keep the earlier document's page alive.
      typedContext.typing = false;
      typedContext.seen.clear();
      refreshReviewState();
      history.reset();
      updateUndoButtons();
      renderHistoryPopover();
    }

    function updateUndoButtons() { commands.refresh(); }

    function renderHistoryPopover() {
      const label = $('historyCountLabel');
      if (label) label.textContent = (history.index + 1) + ' / ' + history.count;
      const list = $('historyList');
      if (!list) return;
      // The list is drawn while shown (opening the popover draws it), not at every commit or undo.
      const pop = $('historyPopover');
      if (pop && pop.classList.contains('hidden')) return;
      list.replaceChildren();
      history.entries().forEach((e, i) => {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'history-entry' + (e.current ? ' current' : '') + (e.future ? ' future' : '');
        b.setAttribute('data-history-index', String(i));
        const dot = doc.createElement('span');
        dot.className = 'history-dot';
        const text = doc.createElement('span');
        text.textContent = e.label;
        const time = doc.createElement('time');
        time.textContent = new Date(e.time).toLocaleTimeString(doc.documentElement.lang || undefined, { hour: '2-digit', minute: '2-digit' });
        b.append(dot, text, time);
        list.appendChild(b);
      });
    }

    function openHistoryPopover(trigger) {
      const pop = $('historyPopover');
      if (!pop) return;
      flushPendingHistory();
      pop.classList.remove('hidden');
      renderHistoryPopover();
      if (trigger && trigger.getBoundingClientRect) {
        const r = trigger.getBoundingClientRect();
        const h = pop.offsetHeight || 0;
        const w = pop.offsetWidth || 0;
        let top = r.bottom + 6;
        if (top + h > win.innerHeight - 8) top = Math.max(8, r.top - 6 - h);
        const left = Math.max(8, Math.min(r.left, win.innerWidth - 8 - w));
        pop.style.top = top + 'px';
        pop.style.left = left + 'px';
      }
    }
    function closeHistoryPopover() { const pop = $('historyPopover'); if (pop) pop.classList.add('hidden'); }

    function cancelPendingCommit() {
      if (state.saveTimer) { win.clearTimeout(state.saveTimer); state.saveTimer = null; }
    }

    function flushPendingHistory() {
      finishBackgroundLayout();
      if (state.deferredRun) runDeferredCommit(state.deferredRun);
      if (!state.saveTimer) return false;
      cancelPendingCommit();
      const incremental = state.pendingHistoryIncremental;
      state.pendingHistoryIncremental = false;
      const html = incremental ? pageState.sync() : serializeHtml();
      const revision = incremental ? pageState.store.revision : undefined;
      const label = state.pendingLabel || tr('historyDocumentEdit', 'Document edit');
      state.pendingLabel = '';
      setModelBodyFromStore(html, revision);
      state.model.updatedAt = new Date().toISOString();
      pushHistory(label, html, revision);
      markDirty(true);
      return true;
    }

    function restoreHistory(index, caret) {
      if (!Number.isInteger(index) || index < 0 || index >= history.count) return false;
      const bookmark = caret || captureLogicalSelection() || state.lastLogicalSelection;
      const viewport = currentCaretViewport();
      cancelPendingCommit();
      const leaving = history.state(history.index);
      history.setIndex(index);
      const s = history.state(index);
      const m = state.model;
      for (const key of SEL.STATE_KEYS) if (key !== 'html' && s[key] !== null && s[key] !== undefined) m[key] = s[key];
      m.metadata = Object.assign({ author: '', subject: '', description: '', keywords: '', category: '' }, m.metadata || {});
      m.review = Object.assign({ trackChanges: false }, m.review || {});
      m.protection = Object.assign({ enabled: false, allowComments: true, passwordHash: '' }, m.protection || {});
      m.comments = Array.isArray(m.comments) ? m.comments : [];
      m.sources = Array.isArray(m.sources) ? m.sources : [];
      P.ensureSectionsModel(m);
      m.html = s.html;
      if (!restoreBlocksLocally(leaving, s)) distributeBlocks(blocksFromHtml(s.html));
      updateUndoButtons();
      renderHistoryPopover();
      markDirty(true);
      refreshReviewState();
      if (!(bookmark && restoreLogicalSelection(bookmark, viewport))) restoreViewportExact(viewport);
      return true;
    }

    function undo() {
      flushPendingHistory();
      const meta = history.meta(history.index);
      const ok = restoreHistory(history.index - 1, meta && meta.before);
      if (ok) raf(() => ensureCaretVisibleInEditor(24));
      return ok;
    }
    function redo() {
      flushPendingHistory();
      const meta = history.meta(history.index + 1);
      const ok = restoreHistory(history.index + 1, meta && meta.after);
      if (ok) raf(() => ensureCaretVisibleInEditor(24));
      return ok;
    }

    // ---- delayed commit ----

    function onEditorChange(label, options) {
      const o = options || {};
      if (state.reflowLock) {
        // Never dropped: the commit runs as soon as the lock is released.
        state.deferredCommit = true;
        state.deferredLabel = label || state.deferredLabel || '';
        state.deferredOptions = Object.assign({}, state.deferredOptions || {}, o);
        return;
      }
      markDirty(true);
      if (label) state.burstTyping = false;
      rememberSelection();
      const bookmark = captureLogicalSelection() || state.lastLogicalSelection;
      const wanted = Number(o.delay) > 0 ? Number(o.delay) : editorReflowDelay();
      const delay = Math.max(MIN_COMMIT_DELAY, wanted);
      const sel = doc.getSelection();
      const content = sel && sel.rangeCount ? pageContentForNode(sel.anchorNode) : null;
      const incremental = !!o.preserveLiveLayout && !(content && content.getAttribute('data-unequal-column-flow') === '1');
      if (incremental && sel) pageState.markSelection(sel);
      cancelPendingCommit();
      // The latest non-empty label of a burst names its state.
      if (label) state.pendingLabel = label;
      else if (!state.saveTimer && !state.pendingLabel) state.pendingLabel = '';
      state.pendingHistoryIncremental = incremental || (state.pendingHistoryIncremental && !!o.preserveLiveLayout);
      // The view is read when the commit runs, not on every key: it is the one the commit restores.
      state.saveTimer = win.setTimeout(() => runCommit(bookmark), delay);
      updateStatus();
    }

    function runCommit(bookmarkEarly) {
      state.saveTimer = null;
      if (state.reflowLock) {
        state.deferredCommit = true;
        state.deferredOptions = { preserveLiveLayout: state.pendingHistoryIncremental };
        state.deferredLabel = state.pendingLabel;
        return;
      }
      const incremental = state.pendingHistoryIncremental;
      state.pendingHistoryIncremental = false;
      const label = state.pendingLabel || tr('historyDocumentEdit', 'Document edit');
      state.pendingLabel = '';
      const bookmark = captureLogicalSelection() || bookmarkEarly || state.lastLogicalSelection;
      let html;
      let revision;
      if (incremental) {
        // Typing has paused: a page foot cut under the caret is cut by the whole layout's rule now.
        settleCaretCuts();
        html = pageState.sync();
        revision = pageState.store.revision;
        // Typing can add or remove a heading without a relayout: its numbers follow here.
        if (styleCtl && state.model.outlineNumbering && state.model.outlineNumbering.enabled) styleCtl.applyHeadingNumbering(stack);
      } else {
        // Only a relayout needs the view to come back to; typing's commit leaves the pages as they are.
        const viewport = currentCaretViewport();
        const blocks = canon.canonicalBlocks();
        html = canon.serializeCanonicalBlocks(blocks.map((b) => b.cloneNode(true)));
        pageState.resetFromHtml(html);
        distributeBlocks(blocksFromHtml(html));
        if (bookmark) restoreLogicalSelection(bookmark, viewport);
      }
      setModelBodyFromStore(html, revision);
      state.model.updatedAt = new Date().toISOString();
      pushHistory(label, html, revision);
      markDirty(true);
    }

    // A page setup change (margins, size, orientation, hyphenation) leaves the text as it is: the body is
    // laid out from the block store, named by its revision, so the store keeps its blocks instead of
    // serialising and reading every block again, and the new state is named block by block.
    function relayoutPageSetup(label) {
      // A page setup change still being laid out is completed first: its pages are this one's input.
      finishBackgroundLayout();
      cancelPendingCommit();
      const entries = bodyBlockEntries();
      if (!Array.isArray(entries)) { commitEditorDomChange(label); return; }
      state.pendingLabel = '';
      rememberSelection();
      const bm = captureLogicalSelection() || state.lastLogicalSelection;
      const vp = currentCaretViewport();
      const revision = pageState.store.revision;
      const html = pageState.serialize();
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      const blocks = blocksFromHtml(html);
      if (relayoutPageSetupInSlices(label, blocks, html, revision, bm, vp)) return;
      distributeBlocks(blocks, { storeRevision: revision });
      if (bm) restoreLogicalSelection(bm, vp);
      keepPageSetupState(label, html, revision);
    }
    // The undo state of a page setup change, once its layout is complete: the body as it was laid out
    // (the store's, named by its revision) unless the layout changed the store meanwhile.
    function keepPageSetupState(label, html, revision) {
      if (pageState.store.revision !== revision) { commitStructuralEdit(label); return; }
      if (connectors) connectors.syncAll();
      setModelBodyFromStore(html, revision);
      state.model.updatedAt = new Date().toISOString();
      notTyping();
      pushHistory(label, html, revision);
      markDirty(true);
      updateStatus();
    }
    // A state a command keeps (a page setup completing in the middle of a burst, say) is never a typing
    // step: marked as one, the burst's next keys would be folded into it and undo would take both at once.
    function notTyping() {
      state.burstTyping = false;
    }

    // A long body is laid out in slices, as an opened one is: the pages down to the student's view and
    // the caret are placed and shown with the caret back in place, the rest between frames while the
    // student reads and types; the undo state is kept when the layout completes (save, print and every
    // command complete it first). Answers whether it took that road.
    function relayoutPageSetupInSlices(label, blocks, html, revision, bm, vp) {
      if (blocks.length < SLICED_SETUP_MIN_BLOCKS) return false;
      state.liveOverflowWatch.clear();
      let placed = false;
      let restored = false;
      const restore = () => {
        restored = true;
        if (bm) restoreLogicalSelection(bm, vp); else if (vp) restoreViewportExact(vp);
      };
      const job = distributeInBackground(blocks, () => {
        // Laid out in one go (or given up): the caret was never shown on the new pages.
        if (!placed && !restored) restore();
        keepPageSetupState(label, html, revision);
      }, { storeRevision: revision, firstDone: pagesReachingView(vp, bm, html), idleSliceMs: SETUP_IDLE_SLICE_MS, paintBetween: true });
      placed = true;
      if (job.active() && !restored) restore();
      return true;
    }
    // The first slice's end, asked between two blocks with the pages so far: two pages past the last
    // finished page holding the block at the view or the caret's blocks (its place on the new pages is not
    // known before it is placed). Finished pages are looked at once each. A block the body does not hold
    // (a selection remembered from another document) is not waited for: it would hold every page back.
    function pagesReachingView(vp, bm, html) {
      const wanted = new Set([vp && vp.blockId, bm && bm.anchor && bm.anchor.blockId, bm && bm.focus && bm.focus.blockId]
        .filter((id) => id && html.includes('data-doc-block-id="' + id + '"')));
      const escape = (id) => (win.CSS && typeof win.CSS.escape === 'function' ? win.CSS.escape(id) : id.replace(/["\\]/g, '\\$&'));
      let page = null;
      let looked = 0;
      let reachedAt = wanted.size ? -1 : 0;
      const nextPage = (el) => { let p = el ? el.nextElementSibling : stack.firstElementChild; while (p && !p.classList.contains('doc-page')) p = p.nextElementSibling; return p; };
      return (pages) => {
        while (reachedAt < 0 && looked < pages - 1) {
          const next = nextPage(page);
          if (!next) break;
          page = next;
          looked += 1;
          for (const id of Array.from(wanted)) if (page.querySelector('[data-doc-block-id="' + escape(id) + '"]')) wanted.delete(id);
          if (!wanted.size) reachedAt = looked;
        }
        return reachedAt >= 0 && pages > reachedAt + FIRST_PAGES;
      };
    }

    function commitEditorDomChange(label, bookmark, viewport) {
      cancelPendingCommit();
      state.pendingLabel = '';
      rememberSelection();
      const bm = bookmark || captureLogicalSelection() || state.lastLogicalSelection;
      const vp = viewport || currentCaretViewport();
      const html = serializeHtml();
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocksFromHtml(html));
      if (bm) restoreLogicalSelection(bm, vp);
      commitStructuralEdit(label);
    }

    // ---- live balancing ----

    function liveFlowBlocks(content) {
      const out = [];
      const walk = (el) => {
        for (const c of Array.from(el.children)) {
          if (c.matches('.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column')) walk(c);
          else if (!c.hasAttribute('data-doc-generated') && !(c.getAttribute('data-anchor') === 'page' && c.matches('img,.doc-shape,.doc-chart'))) out.push(c);
        }
      };
      if (content) walk(content);
      return out;
    }
    function liveOverflowSupported(content) {
      if (!content || !content.isConnected) return false;
      if (content.getAttribute('data-unequal-column-flow') === '1') return false;
      return !content.querySelector('.page-break,.section-break');
    }
    function isBreak(el) { return !!el && el.matches('.page-break,.section-break'); }
    function pageOf(content) { return content.closest('.doc-page'); }
    // keepStored: a held next page stays held (its content is then empty; a pour reads its stored text).
    function nextContentInSection(content, create, keepStored) {
      const page = pageOf(content);
      let next = page.nextElementSibling;
      while (next && !next.matches('.doc-page')) next = next.nextElementSibling;
      const sid = page.getAttribute('data-section-id');
      if (next && next.getAttribute('data-section-id') === sid && !next.hasAttribute('data-explicit-page-start')) {
        if (!keepStored && runtime.isVirtualized(next)) runtime.ensurePageHydrated(next);
        return next.querySelector('.page-content');
      }
      if (!create) return null;
      const fresh = runtime.insertAfter(page, sectionById(sid));
      applySectionVarsToPage(fresh, sectionById(sid));
      runtime.renumber();
      bindEditors();
      return fresh.querySelector('.page-content');
    }
    // The page before content in its section (laid out), or null at a section's or explicit page's start.
    function previousContentInSection(content) {
      const page = pageOf(content);
      if (!page || page.hasAttribute('data-explicit-page-start')) return null;
      let prev = page.previousElementSibling;
      while (prev && !prev.matches('.doc-page')) prev = prev.previousElementSibling;
      if (!prev || prev.getAttribute('data-section-id') !== page.getAttribute('data-section-id')) return null;
      if (runtime.isVirtualized(prev)) runtime.ensurePageHydrated(prev);
      return prev.querySelector('.page-content');
    }
    function flowEndInsertionPoint(content) {
      const blocks = liveFlowBlocks(content);
      const last = blocks[blocks.length - 1];
      let n = last ? last.nextElementSibling : content.firstElementChild;
      while (n && !(n.hasAttribute('data-doc-generated') || n.getAttribute('data-anchor') === 'page')) n = n.nextElementSibling;
      return n;
    }
    function appendFlow(content, block) { content.insertBefore(block, flowEndInsertionPoint(content)); }
    function prependFlow(content, block) {
      const first = liveFlowBlocks(content)[0];
      if (first) first.before(block); else appendFlow(content, block);
    }
    // Blocks in order at the head of a page's flow, put in at once: one at a time, each would walk the
    // page's children again to find its head.
    function prependRun(content, blocks) {
      if (!blocks.length) return;
      const run = doc.createDocumentFragment();
      for (const b of blocks) run.appendChild(b);
      const first = liveFlowBlocks(content)[0];
      if (first) first.before(run); else appendFlow(content, run);
    }
    function caretOffsetIn(block) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed || !block.contains(sel.anchorNode)) return null;
      return SEL.localTextOffset(block, sel.anchorNode, sel.anchorOffset);
    }
    function budget(pages, forward) {
      const limit = pages >= 80 ? 2 : pages >= 30 ? 4 : 80;
      const ms = forward ? (pages >= 30 ? 7 : 24) : (pages >= 80 ? 7 : pages >= 30 ? 10 : 24);
      return { limit, ms };
    }
    function presentFlow(content) { if (K && K.applyContinuationPresentation) K.applyContinuationPresentation(content); }

    // The blocks at a page's foot kept with a next block that is not whole on the page: a run of
    // keep-with-next blocks ending the page, or ending just before a cut block's head. Empty when there
    // are none or when the run opens the page.
    function keptChainAtFoot(content) {
      const blocks = liveFlowBlocks(content);
      const kept = (b) => b.getAttribute('data-keep-with-next') === '1' && !isBreak(b);
      const n = blocks.length;
      let end = -1;
      if (n && kept(blocks[n - 1])) end = n - 1;
      else if (n > 1 && kept(blocks[n - 2]) && blocks[n - 1].getAttribute('data-talvo-flow-continuation-end') === '1') end = n - 2;
      if (end < 0) return [];
      let start = end;
      while (start > 0 && kept(blocks[start - 1])) start -= 1;
      return start > 0 ? blocks.slice(start) : [];
    }
    // Puts a page's last flow block at the head of the next page, joined with its own continuation there.
    function carryOn(block, next) {
      const id = block.getAttribute('data-doc-block-id');
      const leading = [];
      for (const b of liveFlowBlocks(next)) { if (id && b.getAttribute('data-doc-block-id') === id) leading.push(b); else break; }
      let moving = block;
      if (leading.length) {
        const merged = canon.mergeFlowFragmentGroup([block, ...leading].map((b) => b.cloneNode(true)));
        if (merged) {
          if (block.getAttribute('data-talvo-flow-continuation-start') === '1') canon.markFlowStart(merged);
          if (leading[leading.length - 1].getAttribute('data-talvo-flow-continuation-end') === '1') canon.markFlowEnd(merged);
          leading.forEach((b) => b.remove());
          moving = merged;
        }
      }
      block.remove();
      prependFlow(next, moving);
    }

    // The page a given-up pass was to go on from, when it lies after content (taken: it is this pass's now).
    function laterPending(key, content) {
      const page = state[key];
      state[key] = null;
      return page && page.isConnected && page !== content ? page : null;
    }
    function follows(a, b) { return !!(b.compareDocumentPosition(a) & 4); }
    // A pass settled up to `current`: the page a given-up pass was to go on from, when it lies further on
    // (taken: this pass goes on to it), else null.
    function takePending(live, current) {
      const later = live.pending;
      live.pending = null;
      return later && later.isConnected && follows(later, current) && liveOverflowSupported(later) ? later : null;
    }
    // Past the pages in view the student sees nothing move: a pass there takes longer slices of several
    // pages, so the rest settles in fewer frames.
    function belowView(content) {
      const page = pageOf(content);
      return !!page && page.getBoundingClientRect().top > win.innerHeight;
    }

    // Each balancing slice leaves a user-timing measure, so that benchmarks see how long input can wait on one.
    function timedSlice(work) {
      const t0 = win.performance.now();
      try {
        return work();
      } finally {
        try { win.performance.measure(LIVE_SLICE_MEASURE, { start: t0 }); } catch (_) { /* no user timing */ }
      }
    }
    function balanceLiveOverflowForward(content, run) { return timedSlice(() => forwardSlice(content, run)); }
    function balanceLiveUnderflowBackward(content, bookmark, run) { return timedSlice(() => backwardSlice(content, bookmark, run)); }

    // ---- the caret's block at a page foot ----
    // While keys come, the block holding the caret is cut at a page foot below the caret and without
    // widow and orphan control, so the line being typed does not jump to the next page under the
    // student's eyes. Such a page is noted, and when typing pauses (the delayed commit) its foot is cut
    // again by the whole layout's rule, so the pages end as a whole layout (and the file reopened) makes them.
    const caretCutPages = new Set();
    let cutByRule = false;
    function caretCutOptions(cut, caret, content, block) {
      if (caret === null || cutByRule) return { ...cut };
      // Nothing to settle later where the whole layout does not keep the rule either: a long document's
      // cut, a paragraph set without it, a table.
      const ruled = !cut.relaxWidowOrphan && block.getAttribute('data-widow-orphan') !== '0';
      if (ruled && block.tagName !== 'TABLE' && !block.classList.contains('table-of-contents')) caretCutPages.add(content);
      return { ...cut, minTextOffset: caret, relaxWidowOrphan: true };
    }
    function settleCaretCuts() {
      if (!caretCutPages.size || state.reflowLock) return false;
      // Balancing puts the selection back in the page: with the focus in a field outside it (a dialog, the
      // ribbon) the pages wait for the next commit rather than take the focus away.
      if (!captureLogicalSelection()) return false;
      const pages = Array.from(caretCutPages);
      caretCutPages.clear();
      let changed = false;
      for (const content of pages) changed = settleCaretCut(content) || changed;
      return changed;
    }
    // A page ending in a cut block: the block is joined with its continuation on the next page and the
    // page balanced again, cut as a whole layout cuts. The caret is kept by its logical place.
    function settleCaretCut(content) {
      if (!content.isConnected || !liveOverflowSupported(content)) return false;
      const blocks = liveFlowBlocks(content);
      const head = blocks[blocks.length - 1];
      if (!head || head.getAttribute('data-talvo-flow-continuation-end') !== '1') return false;
      const next = nextContentInSection(content, false);
      const id = head.getAttribute('data-doc-block-id');
      if (!next || !id || !liveOverflowSupported(next)) return false;
      const leading = [];
      for (const b of liveFlowBlocks(next)) { if (b.getAttribute('data-doc-block-id') === id) leading.push(b); else break; }
      if (!leading.length) return false;
      const merged = canon.mergeFlowFragmentGroup([head, ...leading].map((b) => b.cloneNode(true)));
      if (!merged) return false;
      if (head.getAttribute('data-talvo-flow-continuation-start') === '1') canon.markFlowStart(merged);
      if (leading[leading.length - 1].getAttribute('data-talvo-flow-continuation-end') === '1') canon.markFlowEnd(merged);
      const bookmark = captureLogicalSelection();
      const place = captureViewPlace();
      pageState.markMoved(content);
      pageState.markMoved(next);
      head.replaceWith(merged);
      leading.forEach((b) => b.remove());
      presentFlow(content);
      presentFlow(next);
      if (bookmark) restoreSelectionInPlace(bookmark, place);
      // Text taken away since the cut can let the joined block fit whole: the page then takes back what
      // fits from the next, as after a deletion.
      if (!measure.overflows(content, true)) return balanceLiveUnderflowBackward(content, bookmark) || true;
      cutByRule = true;
      try {
        balanceLiveOverflowForward(content);
      } finally {
        cutByRule = false;
      }
      return true;
    }

    function forwardSlice(content, run) {
      if (state.reflowLock || !content || !content.isConnected || !liveOverflowSupported(content)) return false;
      let live = run;
      if (!live) {
        let pending = laterPending('overflowPending', content);
        // A pass waiting on a page before this one would be given up by this pass: this one starts there
        // and goes on to its own page, or the earlier page is left overflowing (a pour ending on a busy
        // machine met one, and laid the whole document out again).
        if (pending && follows(content, pending) && liveOverflowSupported(pending) && measure.overflows(pending, true)) [content, pending] = [pending, content];
        if (!measure.overflows(content, true)) return pending && liveOverflowSupported(pending) ? forwardSlice(pending) : false;
        state.liveOverflowRevision += 1;
        live = { token: state.liveOverflowRevision, bookmark: captureLogicalSelection() || state.lastLogicalSelection, visualAnchor: currentCaretViewport(), viewPlace: captureViewPlace(), caretShown: caretInView(), changed: false, pending };
      }
      if (live.token !== state.liveOverflowRevision) return false;
      // Keys typed since the last slice moved the caret: restore where it is now, never where it was.
      live.bookmark = captureLogicalSelection() || live.bookmark;
      let { limit, ms } = budget(pageCount(), true);
      const started = win.performance.now();
      const widen = (c) => { if (ms < FAR_SLICE_MS && belowView(c)) { limit = Math.max(limit, FAR_SLICE_PAGES); ms = FAR_SLICE_MS; } };
      if (run) widen(content);
      let current = content;
      let handled = 0;
      let continuation = null;
      state.liveOverflowWatch.add(content);
      setReflowLock(true);
      try {
        while (current && handled < limit) {
          if (!measure.overflows(current, true)) {
            const later = takePending(live, current);
            if (!later) break;
            if (handled >= limit || win.performance.now() - started > ms) { continuation = later; break; }
            current = later;
            continue;
          }
          // Past the view the rest is poured again from this page's settled start.
          if (pourReady(current)) {
            pourFrom(current, live.pending);
            live.pending = null;
            state.liveOverflowWatch.delete(current);
            live.changed = true;
            break;
          }
          const blocks = liveFlowBlocks(current);
          const block = blocks[blocks.length - 1];
          if (!block || isBreak(block)) break;
          const caret = caretOffsetIn(block);
          const next = nextContentInSection(current, true);
          if (!next) break;
          pageState.markMoved(current);
          pageState.markMoved(next);
          state.liveOverflowWatch.add(next);
          let moving = block;
          let taken = [];
          const id = block.getAttribute('data-doc-block-id');
          const leading = [];
          for (const b of liveFlowBlocks(next)) { if (id && b.getAttribute('data-doc-block-id') === id) leading.push(b); else break; }
          if (leading.length) {
            const wasStart = block.getAttribute('data-talvo-flow-continuation-start') === '1';
            const lastEnd = leading[leading.length - 1].getAttribute('data-talvo-flow-continuation-end') === '1';
            const merged = canon.mergeFlowFragmentGroup([block, ...leading].map((b) => b.cloneNode(true)));
            if (merged) {
              if (wasStart) canon.markFlowStart(merged);
              if (lastEnd) canon.markFlowEnd(merged);
              leading.forEach((b) => b.remove());
              taken = leading;
              moving = merged;
            }
          }
          // Cut by the whole layout's rule, measured where the whole layout measures: last on the page.
          let cut;
          if (moving === block) {
            cut = reflow.cutOptions(block, current);
            block.remove();
          } else {
            block.remove();
            appendFlow(current, moving);
            cut = reflow.cutOptions(moving, current);
            moving.remove();
          }
          const options = caretCutOptions(cut, caret, current, moving);
          // The first page of a slice (the caret's, in the first slice) is always finished; a later one
          // gives way to the next slice once the budget is spent, even halfway through its cut.
          if (handled > 0) options.deadline = started + ms;
          // Lines kept together are never cut below other flow.
          const keepLines = moving.getAttribute('data-keep-lines') === '1' && liveFlowBlocks(current).length > 0;
          const parts = keepLines ? null : reflow.splitBlockToFit(moving, current, options);
          if (parts && parts.deferred) {
            appendFlow(current, block);
            for (const b of taken.slice().reverse()) prependFlow(next, b);
            continuation = current;
            break;
          }
          if (parts) {
            appendFlow(current, parts[0]);
            prependFlow(next, parts[1]);
          } else if (!liveFlowBlocks(current).length && !liveFlowBlocks(next).length) {
            appendFlow(current, moving);
            break;
          } else prependFlow(next, moving);
          live.changed = true;
          presentFlow(current);
          presentFlow(next);
          // A block moved on whole can leave its page still too full: the page took in more than its last
          // block's height from the page before. It sheds its next block before the pass moves on, as a
          // whole layout would, and keeps at least one block.
          if (!parts && liveFlowBlocks(current).length > 1 && measure.overflows(current, true)) continue;
          // Blocks kept with the next go on with it when it does not stay whole after them, as a whole
          // layout places them; a chain that opens the page stays.
          const chain = keptChainAtFoot(current);
          if (chain.length) {
            for (const b of chain.reverse()) carryOn(b, next);
            presentFlow(current);
            presentFlow(next);
          }
          handled += 1;
          current = next;
          widen(current);
          if (handled >= limit || win.performance.now() - started > ms) {
            if (measure.overflows(current, true)) continuation = current;
            else if (live.pending && live.pending.isConnected && follows(live.pending, current)) { continuation = live.pending; live.pending = null; }
            if (continuation) break;
          }
        }
      } finally {
        setReflowLock(false);
      }
      state.overflowPending = continuation;
      if (continuation && live.token === state.liveOverflowRevision) {
        if (live.bookmark) restoreSelectionInPlace(live.bookmark, live.viewPlace);
        continueWhenFree('overflowFrame', continuation, () => balanceLiveOverflowForward(continuation, live));
        return true;
      }
      if (live.changed) afterLiveChange(live);
      // Only pages live editing touched can have been left overflowing: the others are not read.
      const watched = Array.from(state.liveOverflowWatch);
      state.liveOverflowWatch.clear();
      const left = live.changed && !state.liveResidualRepagination
        ? watched.filter((c) => c.isConnected && !pourWillTake(c) && liveOverflowSupported(c) && measure.overflows(c) && beyondRounding(c)) : [];
      if (left.length) {
        state.liveResidualRepagination = true;
        markResidualRelayout(left, content);
        try {
          const ok = distributeBlocks(canon.canonicalBlocks());
          if (ok !== false) {
            state.model.html = serializeHtml();
            if (live.bookmark) restoreLogicalSelection(live.bookmark, live.visualAnchor);
          }
        } finally {
          state.liveResidualRepagination = false;
        }
      }
      return live.changed;
    }

    // For tests and benchmarks: the pages that made a live pass fall back to a whole relayout, and the
    // balancing that was still waiting then (page indexes; -1 for none).
    function markResidualRelayout(pages, from) {
      const all = Array.from(stack.querySelectorAll('.page-content'));
      const at = (c) => (c ? all.indexOf(c) : -1);
      const sel = doc.getSelection();
      const caret = sel && sel.anchorNode && sel.anchorNode.parentElement ? sel.anchorNode.parentElement.closest('.page-content') : null;
      const detail = {
        pages: pages.map(at), from: at(from), caret: at(caret), scheduled: at(state.liveLayoutContent), overflowFrame: !!state.overflowFrame,
        underflowFrame: !!state.underflowFrame, pourFrame: !!state.pourFrame, typingBurst: typingBurst()
      };
      try { win.performance.mark(RESIDUAL_MARK, { detail }); } catch (_) { /* no user timing */ }
    }
    // A page that overflows by a rounding pixel (a table row 930.4 px high in a 930 px box) is not worth
    // a second full relayout: only an overflow a reader could see is.
    function beyondRounding(content) {
      return !UI || typeof UI.contentHasVisualBottomOverflow !== 'function' || UI.contentHasVisualBottomOverflow(content, -OVERFLOW_ROUNDING_PX);
    }

    function afterLiveChange(live) {
      runtime.renumber();
      bindEditors();
      if (live.bookmark) restoreSelectionInPlace(live.bookmark, live.viewPlace);
      raf(() => raf(() => { keepViewPlace(live.viewPlace); followCaret(live); }));
      updateStatus();
    }
    // The view stays still while text moves on, but a caret the student saw, whose text went on to the
    // next page, is followed there; a caret scrolled away from is left where it is.
    function followCaret(live) {
      if (live.caretShown) ensureCaretVisibleInEditor(24);
    }

    function pageRemovable(page) {
      if (!page || page === stack.querySelector('.doc-page')) return false;
      if (page.getAttribute('data-explicit-page-start') === '1') return false;
      // A held page with blocks in its stored text stays, and stays held.
      if (runtime.storedBlockCount(page) > 0) return false;
      if (runtime.isVirtualized(page)) runtime.ensurePageHydrated(page);
      const content = page.querySelector('.page-content');
      if (content && liveFlowBlocks(content).length) return false;
      if (page.querySelector('.page-content > [data-anchor="page"]')) return false;
      return !page.querySelector('.page-footnotes.has-notes');
    }
    function removePage(page) {
      const prev = page.previousElementSibling;
      if (prev && prev.querySelector('.page-content')) pageState.markContent(prev.querySelector('.page-content'));
      pageState.markPageRemoval(page);
      page.remove();
      runtime.renumber();
    }

    // Pages a pour drained and left empty go together, numbered once: each numbering walks the whole
    // stack and writes every later page's number, which the browser then styles again.
    function removeEmptyPages(pages) {
      let removed = false;
      for (const page of pages) {
        if (!page.isConnected || !pageRemovable(page)) continue;
        const prev = page.previousElementSibling;
        if (prev && prev.querySelector('.page-content')) pageState.markContent(prev.querySelector('.page-content'));
        pageState.markPageRemoval(page);
        page.remove();
        removed = true;
      }
      if (removed) runtime.renumber();
    }

    // Between slices of a pour the pages it drained ahead and left empty stay, in order after the page
    // that holds what is left: the next slice fills them again, where removing and making them anew
    // would number every later page twice per page. They go at the pour's end if still empty.
    function leaveEmpty(job, pages) {
      job.leftEmpty = Array.from(pages).filter((p) => p.isConnected);
    }
    function takeLeftEmpty(job) {
      const pages = job.leftEmpty || [];
      job.leftEmpty = null;
      return pages;
    }

    function backwardSlice(content, bookmark, run) {
      if (state.reflowLock || !content || !content.isConnected || !liveOverflowSupported(content)) return false;
      let live = run;
      if (!live) {
        state.liveUnderflowRevision += 1;
        live = { token: state.liveUnderflowRevision, bookmark: captureLogicalSelection() || bookmark || state.lastLogicalSelection, visualAnchor: currentCaretViewport(), viewPlace: captureViewPlace(), changed: false };
      }
      if (live.token !== state.liveUnderflowRevision) return false;
      if (!run) {
        live.pending = laterPending('underflowPending', content);
        live.seam = laterPending('underflowSeam', content);
      }
      live.bookmark = captureLogicalSelection() || live.bookmark;
      let { limit, ms } = budget(pageCount(), false);
      const started = win.performance.now();
      const widen = (c) => { if (ms < FAR_SLICE_MS && belowView(c)) { limit = Math.max(limit, FAR_SLICE_PAGES); ms = FAR_SLICE_MS; } };
      if (run) widen(content);
      let current = content;
      let handled = 0;
      let continuation = null;
      setReflowLock(true);
      try {
        while (current && handled < limit && !continuation) {
          let next = nextContentInSection(current, false);
          if (!next || !liveOverflowSupported(next)) break;
          pageState.markMoved(current);
          pageState.markMoved(next);
          // A page left halfway in the slice before has changed already: the pass goes on past it.
          let pageChanged = !!live.resumeChanged;
          live.resumeChanged = false;
          let stop = false;
          for (let pulls = 0; pulls < BACKWARD_PULLS && !stop; pulls += 1) {
            if (win.performance.now() - started > ms) { continuation = current; live.resumeChanged = pageChanged; break; }
            let first = liveFlowBlocks(next)[0];
            if (!first) {
              const page = pageOf(next);
              if (pageRemovable(page)) {
                removePage(page);
                live.changed = true;
                pageChanged = true;
                next = nextContentInSection(current, false);
                if (!next || !liveOverflowSupported(next)) { stop = true; break; }
                continue;
              }
              stop = true;
              break;
            }
            if (isBreak(first) || first.getAttribute('data-page-break-before') === '1') { stop = true; break; }
            const lastBlocks = liveFlowBlocks(current);
            const last = lastBlocks[lastBlocks.length - 1];
            const sameStory = last && first.getAttribute('data-doc-block-id') && last.getAttribute('data-doc-block-id') === first.getAttribute('data-doc-block-id');
            if (sameStory) {
              const leftLen = LD.textLength(last);
              const merged = canon.mergeFlowFragmentGroup([last.cloneNode(true), first.cloneNode(true)]);
              if (!merged) { stop = true; break; }
              if (last.getAttribute('data-talvo-flow-continuation-start') === '1') canon.markFlowStart(merged);
              if (first.getAttribute('data-talvo-flow-continuation-end') === '1') canon.markFlowEnd(merged);
              last.replaceWith(merged);
              first.remove();
              if (!measure.overflows(current, true)) { live.changed = true; pageChanged = true; continue; }
              const cut = reflow.cutOptions(merged, current);
              merged.remove();
              if (handled > 0 || pulls > 0) cut.deadline = started + ms;
              const parts = reflow.splitBlockToFit(merged, current, cut);
              if (parts && parts.deferred) {
                appendFlow(current, last);
                prependFlow(next, first);
                continuation = current; live.resumeChanged = pageChanged;
                break;
              }
              if (parts && LD.textLength(parts[0]) > leftLen) {
                appendFlow(current, parts[0]);
                prependFlow(next, parts[1]);
                live.changed = true;
                pageChanged = true;
                stop = true;
                break;
              }
              appendFlow(current, last);
              prependFlow(next, first);
              stop = true;
              break;
            }
            if (first.getAttribute('data-keep-with-next') === '1') {
              const second = liveFlowBlocks(next)[1];
              if (!second || isBreak(second)) { stop = true; break; }
              appendFlow(current, first);
              appendFlow(current, second);
              if (measure.overflows(current, true)) { prependFlow(next, second); prependFlow(next, first); stop = true; break; }
              live.changed = true;
              pageChanged = true;
              continue;
            }
            appendFlow(current, first);
            if (!measure.overflows(current, true)) { live.changed = true; pageChanged = true; continue; }
            const cut = reflow.cutOptions(first, current);
            first.remove();
            if (handled > 0 || pulls > 0) cut.deadline = started + ms;
            const parts = first.getAttribute('data-keep-lines') === '1' ? null : reflow.splitBlockToFit(first, current, cut);
            if (parts && parts.deferred) {
              prependFlow(next, first);
              continuation = current; live.resumeChanged = pageChanged;
              break;
            }
            if (parts) {
              appendFlow(current, parts[0]);
              prependFlow(next, parts[1]);
              live.changed = true;
              pageChanged = true;
            } else prependFlow(next, first);
            stop = true;
          }
          presentFlow(current);
          if (next && next.isConnected) presentFlow(next);
          handled += 1;
          if (continuation) break;
          if (!pageChanged) {
            const seam = live.seam;
            live.seam = null;
            const after = nextContentInSection(current, false);
            if (seam && seam === after && seam.isConnected) {
              if (handled >= limit || win.performance.now() - started > ms) { continuation = seam; break; }
              current = seam;
              continue;
            }
            const later = takePending(live, current);
            if (!later) break;
            if (handled >= limit || win.performance.now() - started > ms) { continuation = later; break; }
            current = later;
            continue;
          }
          current = next && next.isConnected ? next : nextContentInSection(current, false);
          if (current && pourReady(current)) {
            pourFrom(current, live.pending);
            live.pending = null;
            break;
          }
          if (current) widen(current);
          if (current && (handled >= limit || win.performance.now() - started > ms)) { continuation = current; break; }
        }
      } finally {
        setReflowLock(false);
      }
      state.underflowPending = continuation;
      if (continuation && live.token === state.liveUnderflowRevision) {
        if (live.bookmark) restoreSelectionInPlace(live.bookmark, live.viewPlace);
        continueWhenFree('underflowFrame', continuation, () => balanceLiveUnderflowBackward(continuation, live.bookmark, live));
        return true;
      }
      if (live.changed) {
        let pages = Array.from(stack.querySelectorAll(':scope > .doc-page'));
        while (pages.length > 1 && pageRemovable(pages[pages.length - 1])) { removePage(pages[pages.length - 1]); pages = pages.slice(0, -1); }
        afterLiveChange(live);
      } else if (live.bookmark) restoreLogicalSelection(live.bookmark);
      return live.changed;
    }

    // ---- pouring the pages past the view again ----

    // An early edit in a long document moves every later page start. Moving one block across each seam
    // costs several layouts per page; past the pages in view the text is poured again instead, page by
    // page from a settled start, by the whole layout's own placement: blocks in order until one does not
    // fit, that one cut by the same options, the rest on the next page. Only plain flow pages qualify.
    const POUR_UNSUPPORTED = '[data-anchor],[data-doc-object-id],.doc-note-ref,.table-of-contents,.doc-section-flow-fragment,.doc-unequal-flow-column';
    function pourable(content) {
      if (!liveOverflowSupported(content) || content.classList.contains('hyphenate')) return false;
      const page = pageOf(content);
      if (!page || page.querySelector('.page-footnotes.has-notes')) return false;
      if (parseInt(page.style.getPropertyValue('--column-count'), 10) > 1 || content.style.columnCount) return false;
      return !content.querySelector(POUR_UNSUPPORTED);
    }
    // Pages held as stored text are poured from and into that text: filling each only to pour it and
    // hold it again cost most of a pour's time, and left hundreds of pages to store at its end.
    const heldContent = (content) => !!content && runtime.isVirtualized(pageOf(content));
    // A held page's stored text when the pour can take it ({ holder, snap }), else null.
    function storedPourable(content) {
      if (content.getAttribute('data-unequal-column-flow') === '1' || content.classList.contains('hyphenate') || content.style.columnCount) return null;
      const page = pageOf(content);
      if (page.querySelector('.page-footnotes.has-notes') || parseInt(page.style.getPropertyValue('--column-count'), 10) > 1) return null;
      const stored = runtime.readStored(page);
      if (!stored || stored.holder.querySelector('.page-break,.section-break,' + POUR_UNSUPPORTED)) return null;
      return stored;
    }
    // A live page the pour measures a held page's room by: the same section's page at the same settings.
    function liveTwin(job, content) {
      if (!heldContent(content)) return content;
      const ref = job.twin;
      if (!ref || !ref.isConnected || heldContent(ref)) return null;
      const a = pageOf(ref);
      const b = pageOf(content);
      const same = a.getAttribute('data-section-id') === b.getAttribute('data-section-id') && a.style.cssText === b.style.cssText &&
        ref.className === content.className && ref.style.cssText === content.style.cssText && ref.getAttribute('lang') === content.getAttribute('lang');
      return same ? ref : null;
    }
    // The last block of the page before content, read from its stored text when it is held.
    function lastBlockBefore(content) {
      const before = pageOf(content).previousElementSibling;
      const prevContent = before && before.classList.contains('doc-page') ? before.querySelector('.page-content') : null;
      if (!prevContent) return null;
      if (!heldContent(prevContent)) return liveFlowBlocks(prevContent).pop() || null;
      const stored = runtime.readStored(before);
      return stored ? liveFlowBlocks(stored.holder).pop() || null : null;
    }
    // Past this many pixels below the view a page placed by arithmetic is stored at once: the page runtime
    // fills pages within its margin of the view, and holds the rest.
    const POUR_STORE_MARGIN_PX = 4200;
    function storeForPour(job, content) {
      if (job.store) return true;
      if (pageOf(content).getBoundingClientRect().top <= win.innerHeight + POUR_STORE_MARGIN_PX) return false;
      job.store = true;
      return true;
    }

    // A pour starts only once balancing has really cascaded past the view: at the second page below it,
    // its page before (below the view too) changed already. An edit the next page absorbs stays on the
    // ordinary pass, which stops there at no more cost.
    function pourReady(content) {
      if (!belowView(content) || !pourable(content)) return false;
      const before = pageOf(content).previousElementSibling;
      const prev = before && before.classList.contains('doc-page') ? before.querySelector('.page-content') : null;
      return !!prev && belowView(prev);
    }

    // The last two keys' times, for telling a burst of typing from a single edit.
    let lastKeyAt = -Infinity;
    let keyBeforeAt = -Infinity;
    doc.addEventListener('keydown', () => { keyBeforeAt = lastKeyAt; lastKeyAt = win.performance.now(); }, { capture: true, passive: true });
    // The last pointer press: a command clicked may edit a block a paused pour holds.
    let lastPointerAt = -Infinity;
    doc.addEventListener('pointerdown', () => { lastPointerAt = win.performance.now(); }, { capture: true, passive: true });
    function typingBurst() {
      return win.performance.now() - lastKeyAt < BURST_GAP_MS && lastKeyAt - keyBeforeAt < BURST_GAP_MS;
    }
    // Balancing from a page below the view waits while the student types on: nothing moves in view,
    // and a slice there would only delay the next key. A single edit (Enter at a seam) never waits.
    function holdBelowView(content) {
      return typingBurst() && !!content && content.isConnected && belowView(content);
    }
    // The next slice of a pass, in the next frame free of a typing burst. Typing that needs balancing
    // of its own meanwhile starts a newer pass, which takes this one's page as the one to go on from.
    function continueWhenFree(key, content, slice) {
      if (state[key]) caf(state[key]);
      const scheduled = key === 'overflowFrame' ? 'liveLayoutContent' : 'liveUnderflowContent';
      const tick = () => {
        if (!state[scheduled] && holdBelowView(content)) { state[key] = raf(tick); return; }
        state[key] = null;
        const started = state[scheduled] && (key === 'overflowFrame' ? runScheduledOverflow() : runScheduledUnderflow());
        if (!started) slice();
      };
      state[key] = raf(tick);
    }
    // A page a pour in progress lays out again: an overflow there now is the pour's to settle.
    function pourWillTake(content) {
      const from = state.pour && state.pour.from;
      return !!from && from.isConnected && (content === from || follows(content, from));
    }
    // The pages from content on (its start is settled) are poured again in slices of their own. One pour
    // runs, from the earliest page asked for: a page before a waiting pour's start would otherwise be left
    // overflowing. The other start waits as the page to settle should the pour stop short of it.
    function pourFrom(content, pending) {
      const job = state.pour;
      const live = (p) => !!p && p.isConnected;
      const first = (list) => list.reduce((a, b) => (follows(a, b) ? b : a));
      const start = live(job && job.from) ? first([content, job.from]) : content;
      const later = [content, job && job.from, job && job.pending, pending].filter((p) => live(p) && p !== start && follows(p, start));
      const next = later.length ? first(later) : null;
      if (job && start === job.from) job.pending = next;
      else state.pour = { from: start, pending: next, leftEmpty: job ? takeLeftEmpty(job) : null };
      if (!state.pourFrame) state.pourFrame = raf(pourSlice);
    }
    // Two fragments of one block, in order, as one block (null when they are not).
    function joinFragments(a, b) {
      const id = a && b && b.getAttribute('data-doc-block-id');
      if (!id || a.getAttribute('data-doc-block-id') !== id) return null;
      const merged = canon.mergeFlowFragmentGroup([a.cloneNode(true), b.cloneNode(true)]);
      if (!merged) return null;
      if (a.getAttribute('data-talvo-flow-continuation-start') === '1') canon.markFlowStart(merged);
      if (b.getAttribute('data-talvo-flow-continuation-end') === '1') canon.markFlowEnd(merged);
      return merged;
    }
    // Takes a page's flow into the queue, joining a block's fragments into one block (a copy; joined, if
    // given, learns which two it was made of).
    function drainInto(queue, content, joined) {
      for (const b of liveFlowBlocks(content)) {
        b.remove();
        const merged = joinFragments(queue[queue.length - 1], b);
        if (merged && joined) joined.set(merged, [queue[queue.length - 1], b]);
        if (merged) queue[queue.length - 1] = merged; else queue.push(b);
      }
    }
    // The queue as the drained fragments it was joined from (a planned pour drains pages well ahead).
    function fragmentsOf(list, joined) {
      return list.flatMap((b) => (joined.has(b) ? fragmentsOf(joined.get(b), joined) : [b]));
    }
    // A page cut inside a block starts with a piece the cut made anew, never the old page's own piece:
    // two pieces of one block's rest are the same start when they hold the same text from there on.
    const cutInSameBlock = (a, b) => a !== b && !!a.getAttribute('data-doc-block-id') && a.getAttribute('data-doc-block-id') === b.getAttribute('data-doc-block-id') &&
      a.getAttribute('data-talvo-flow-continuation-start') === '1' && b.getAttribute('data-talvo-flow-continuation-start') === '1';
    // The queued fragments (now) are the old ones (flat) from a drained page's start on: the same blocks,
    // or, for a start inside a block, that block's rest as the same text, then the same blocks. The
    // queue's text of that block is a suffix of its drained fragments, as the old rest is, so the same
    // text is the same offset: the pages after lay out as they did.
    function sameFlowOn(now, flat) {
      if (now[0] === flat[0]) return flat.length === now.length && flat.every((b, i) => b === now[i]);
      const id = now[0].getAttribute('data-doc-block-id');
      const run = (list) => { let n = 0; while (n < list.length && list[n].getAttribute('data-doc-block-id') === id) n += 1; return n; };
      const a = run(now);
      const b = run(flat);
      if (now.length - a !== flat.length - b) return false;
      for (let i = 0; a + i < now.length; i += 1) if (now[a + i] !== flat[b + i]) return false;
      const ends = (list, n) => list[n - 1].getAttribute('data-talvo-flow-continuation-end') === '1';
      if (ends(now, a) !== ends(flat, b)) return false;
      const text = (list, n) => list.slice(0, n).map((x) => x.textContent).join('');
      return text(now, a) === text(flat, b);
    }
    function keptChainFits(content, chain) {
      const copies = chain.map((b) => b.cloneNode(true));
      copies.forEach((c) => appendFlow(content, c));
      try { return !measure.overflows(content, true); } finally { copies.forEach((c) => c.remove()); }
    }
    // Plain blocks are appended several at a time, as the whole layout places runs: one layout tells
    // which of them fit, where one each would cost a layout per block.
    const POUR_BATCH = 12;
    function batchable(b) {
      return /^(P|H[1-6]|UL|OL|BLOCKQUOTE)$/.test(b.tagName) && b.getAttribute('data-keep-with-next') !== '1' && b.getAttribute('data-page-break-before') !== '1';
    }
    // How many of the queue's leading plain blocks fit on content together (they stay there); 0 when
    // not even the first does (nothing is left on the page).
    function placeBatch(content, queue) {
      const run = [];
      for (const b of queue) { if (run.length >= POUR_BATCH || !batchable(b)) break; run.push(b); }
      if (run.length < 2) return 0;
      const end = flowEndInsertionPoint(content);
      for (const b of run) content.insertBefore(b, end);
      if (!measure.overflows(content, true)) return run.length;
      const box = content.getBoundingClientRect();
      // Half a page pixel of slack, in the drawn pixels rectangles measure.
      const limit = box.bottom + 0.5 * drawnScale(content, box);
      let keep = run.findIndex((b) => b.getBoundingClientRect().bottom > limit);
      if (keep < 0) keep = run.length - 1;
      for (let j = run.length - 1; j >= keep; j -= 1) run[j].remove();
      while (keep > 0 && measure.overflows(content, true)) { keep -= 1; run[keep].remove(); }
      return keep;
    }
    // Pages well below the view are poured by the relayout's arithmetic (with its remembered ends) and
    // laid out only when they come near, as a relayout defers them; pages nearer stay live.
    const PLAN_WINDOW_BLOCKS = 240;
    // Laying out a window of the column is one step a slice cannot split: a pour's first window is smaller,
    // and later ones are sized by what the last cost per block, so that one fits well inside a slice.
    const PLAN_FIRST_BLOCKS = 96;
    const PLAN_TARGET_MS = 20;
    const planWindowOf = (job) => job.planWindow || PLAN_FIRST_BLOCKS;
    function sizeNextPlanWindow(job, blocks, ms) {
      const fit = ms > 0 ? Math.round((blocks * PLAN_TARGET_MS) / ms) : PLAN_WINDOW_BLOCKS;
      job.planWindow = Math.max(PLAN_FIRST_BLOCKS, Math.min(PLAN_WINDOW_BLOCKS, fit));
    }
    const POUR_FAR_MARK = 'talvo-pour-far';
    const RESIDUAL_MARK = 'talvo-relayout-residual';
    function farForPour(job, content) {
      if (job.far) return true;
      const page = pageOf(content);
      if (!page || page.getBoundingClientRect().top <= win.innerHeight * 2) return false;
      job.far = true;
      return true;
    }
    // Where the queue stands in the plan's blocks: { k, off }, or null when it is no longer their run.
    function planStart(plan, queue) {
      const { blocks, carry } = plan;
      let k;
      let off = 0;
      if (carry && queue[0] === carry.el) { k = carry.i; off = carry.off; } else {
        k = blocks.indexOf(queue[0], 1);
        if (k < 0 || (carry && k <= carry.i)) return null;
        plan.carry = null;
      }
      // The window's last block may since have been joined with its rest from a page drained later.
      for (let j = 1; j < queue.length && k + j < blocks.length - 1; j += 1) if (queue[j] !== blocks[k + j]) return null;
      return { k, off };
    }
    function dropPourPlan(job) {
      if (job.plan) job.plan.far.done();
      job.plan = null;
    }
    // Between slices the column goes; the pages planned ahead stay known, unless a key may have changed
    // a block meanwhile.
    function closePourPlan(job) {
      if (!job.plan) return;
      job.plan.far.done();
      job.plan.closed = true;
    }
    // A plan over the queue's head (drained on to a window of blocks), after the block before the page.
    function newPourPlan(job, content, queue, io) {
      dropPourPlan(job);
      const size = planWindowOf(job);
      while (queue.length < size && io.more()) io.drain();
      const prev = lastBlockBefore(content);
      const room = liveTwin(job, content);
      if (!prev || !room) return null;
      // A window of the queue (a long one too): the blocks past it are planned from the next window.
      const blocks = [prev, ...queue.slice(0, size)];
      const far = reflow.planPourPages(blocks, room);
      job.plan = far ? { far, blocks, carry: null, closed: false, madeAt: win.performance.now() } : null;
      return job.plan;
    }
    // Fills the empty page content by arithmetic from the queue's head: true when it did (the queue lost
    // what the page took), false when this page is placed live (declined, or too near what is drained).
    function pourPlannedPage(job, content, queue, io) {
      if (typeof reflow.planPourPages !== 'function' || !queue.length || !farForPour(job, content)) return false;
      try {
        return planPage(job, content, queue, io);
      } catch (_) {
        // The queue is changed only once a page is sure, so the page is placed live instead.
        dropPourPlan(job);
        return false;
      }
    }
    function planPage(job, content, queue, io) {
      let retried = false;
      for (let attempt = 0; attempt < 3; attempt += 1) {
        let plan = job.plan && !(job.plan.closed && lastKeyAt > job.plan.madeAt) ? job.plan : null;
        let at = plan ? planStart(plan, queue) : null;
        const madeAt = at ? 0 : win.performance.now();
        if (!at) {
          plan = newPourPlan(job, content, queue, io);
          at = plan ? planStart(plan, queue) : null;
          if (!at) return false;
        }
        const { blocks } = plan;
        const end = plan.far.page(at.k, at.off);
        // A new plan's first page paid for its window's layout and the pages planned ahead in it.
        if (madeAt) sizeNextPlanWindow(job, blocks.length, win.performance.now() - madeAt);
        if (!end && plan.closed && attempt === 0) { dropPourPlan(job); continue; }
        if (!end || end.i < at.k || (end.i === at.k && end.off <= at.off) || end.i >= blocks.length) return false;
        // The arithmetic looks ahead (keep-with-next chains): a page ending near the drained blocks' end
        // is planned again from a longer window (the largest, when a whole window was not enough).
        const queuedPast = queue.length > blocks.length - at.k;
        if (end.i + KEEP_CHAIN_MAX + 1 >= blocks.length && (!io.allDrained() || queuedPast)) {
          if (retried || !(io.more() || queuedPast)) return false;
          const size = planWindowOf(job);
          if (blocks.length - at.k >= size) {
            if (size >= PLAN_WINDOW_BLOCKS) return false;
            job.planWindow = PLAN_WINDOW_BLOCKS;
          }
          retried = true;
          dropPourPlan(job);
          continue;
        }
        if (plannedPageTakesCaret(plan, at, end, io.caret)) return false;
        return placePlannedPage(job, plan, content, queue, at, end);
      }
      return false;
    }
    // A page placed by arithmetic stays hidden until it comes near, and hidden text takes no focus: the
    // caret put back there would leave the page, and the next key would act on no paragraph. So the
    // page that gets the caret's paragraph (or a part of it) is placed live.
    function plannedPageTakesCaret(plan, at, end, caret) {
      const ids = caret ? [caret.anchor && caret.anchor.blockId, caret.focus && caret.focus.blockId].filter(Boolean) : [];
      if (!ids.length) return false;
      const last = end.off > 0 ? end.i : end.i - 1;
      for (let i = at.k; i <= last; i += 1) if (ids.includes(plan.blocks[i].getAttribute('data-doc-block-id'))) return true;
      return false;
    }
    // Pages the plan already answers cost little: the slice places them before it ends, so that the
    // pages drained ahead are reached while their old starts are still known (a pour stops at one).
    const PLAN_OVERRUN_MS = 120;
    function planCarriesOn(job, queue, overrun) {
      const plan = job.plan;
      if (!plan || plan.closed || overrun >= PLAN_OVERRUN_MS || queue.length <= KEEP_CHAIN_MAX + 1) return false;
      const at = planStart(plan, queue);
      if (!at) return false;
      // Only while the plan already answers the next page: a page near its window's end would lay out a
      // new window, a step as long as a slice.
      const end = plan.far.page(at.k, at.off);
      return !!end && end.i + KEEP_CHAIN_MAX + 1 < plan.blocks.length;
    }
    // For benchmarks and tests: how many pages a finished pour placed by arithmetic, and the index of
    // the last page it placed (where it ended).
    function markPlannedPour(job, last) {
      const through = last && last.isConnected ? Array.prototype.indexOf.call(stack.querySelectorAll(':scope > .doc-page'), pageOf(last)) : -1;
      try { win.performance.mark(POUR_FAR_MARK, { detail: { pages: job.planned || 0, stored: job.stored || 0, through } }); } catch (_) { /* no user timing */ }
    }
    function placePlannedPage(job, plan, content, queue, at, end) {
      const page = pageOf(content);
      // A held page gets its new text in its stored text; it was drained, so holds no blocks now.
      const stored = heldContent(content) ? runtime.readStored(page) : null;
      if (stored && liveFlowBlocks(stored.holder).length) return false;
      if (heldContent(content) && !stored) return false;
      const first = queue[0];
      const placed = [];
      for (let i = at.k; i < end.i; i += 1) placed.push(i === at.k ? first : plan.blocks[i]);
      let tail = null;
      if (end.off > 0) {
        const piece = end.i === at.k ? first : plan.blocks[end.i];
        const parts = plan.far.splitAt(piece, end.off - (end.i === at.k ? at.off : 0));
        if (!parts) return false;
        placed.push(parts[0]);
        tail = parts[1];
      }
      queue.splice(0, end.i - at.k);
      if (tail) queue[0] = tail;
      plan.carry = tail ? { i: end.i, off: end.off, el: tail } : null;
      job.planned = (job.planned || 0) + 1;
      page.setAttribute('data-layout-deferred', '1');
      const batch = doc.createDocumentFragment();
      placed.forEach((b) => batch.appendChild(b));
      const into = stored ? stored.holder : content;
      into.insertBefore(batch, flowEndInsertionPoint(into));
      if (stored) {
        presentFlow(stored.holder);
        runtime.writeStored(page, stored.holder);
        job.stored = (job.stored || 0) + 1;
      } else if (storeForPour(job, content)) {
        presentFlow(content);
        if (runtime.holdNow(page)) job.stored = (job.stored || 0) + 1;
      }
      return true;
    }
    function pourSlice() {
      state.pourFrame = null;
      const job = state.pour;
      if (!job) return;
      if (state.reflowLock || holdBelowView(job.from)) { state.pourFrame = raf(pourSlice); return; }
      timedSlice(() => pourWithin(job, win.performance.now() + POUR_SLICE_MS));
    }
    // Pours from job.from until the budget is spent at a page's end, the text runs out, or a page it
    // cannot pour comes (the ordinary balancing passes take that one). Between slices every block is
    // on a page: what is left waits at the head of the next page, which is where the next slice starts.
    function pourWithin(job, deadline) {
      const from = job.from;
      // A slice that paused on a held page left the rest in its stored text: it goes on from there.
      const fromStored = from && from.isConnected && heldContent(from) ? storedPourable(from) : null;
      if (from && from.isConnected && heldContent(from) && !fromStored) runtime.ensurePageHydrated(pageOf(from));
      if (!from || !from.isConnected || !(fromStored || pourable(from))) { state.pour = null; removeEmptyPages(takeLeftEmpty(job)); return false; }
      if (!fromStored) job.twin = from;
      const sel = doc.getSelection();
      const caretContent = sel && sel.rangeCount && sel.anchorNode && sel.anchorNode.parentElement ? sel.anchorNode.parentElement.closest('.page-content') : null;
      const bookmark = captureLogicalSelection();
      let caretMoved = false;
      const queue = [];
      let cur = from;
      let src = from;
      // The next page not yet drained, or null at the end of what can be poured; stop: a page after it
      // that the ordinary passes must take.
      let stop = null;
      // A held src's stored text ({ holder, snap }): its blocks are taken from there, the page stays held.
      let srcStored = fromStored;
      const advanceSource = () => {
        const after = nextContentInSection(src, false, true);
        srcStored = null;
        if (after && heldContent(after)) {
          srcStored = storedPourable(after);
          if (srcStored) { src = after; return; }
          runtime.ensurePageHydrated(pageOf(after));
        }
        if (after && pourable(after)) src = after;
        else { stop = after; src = null; }
      };
      const srcFlow = () => liveFlowBlocks(srcStored ? srcStored.holder : src);
      const drained = new Set(takeLeftEmpty(job));
      // Each drained page and its blocks as they stood, so that a page start met again puts them back, and
      // the blocks joined from two drained fragments (the pages they came from can still be put back).
      // Both are kept over the slices of one pour while no key or pointer could have edited a block: a
      // slice that pauses leaves what it holds at the head of its last page, and the old page starts past
      // it are met in later ones.
      const kept = job.origins && !(Math.max(lastKeyAt, lastPointerAt) > job.origins.at) && job.origins.list.every((o) => o.page.isConnected) ? job.origins : null;
      const joined = kept ? kept.joined : new Map();
      const origins = kept ? kept.list : [];
      const originPages = new Set(origins.map((o) => o.page));
      job.origins = null;
      const drain = () => {
        if (src === caretContent) caretMoved = true;
        pageState.markMoved(src);
        // A block whose head was placed whole and whose rest opens this page is placed again as one.
        const placed = liveFlowBlocks(cur);
        const last = placed[placed.length - 1];
        const own = srcFlow();
        const first = own[0];
        if (!queue.length && cur !== src && last && first && last.getAttribute('data-doc-block-id') && last.getAttribute('data-doc-block-id') === first.getAttribute('data-doc-block-id')) {
          last.remove();
          queue.push(last);
        }
        // A page left empty by the slice before starts nothing the pour could meet again.
        if (own.length && !originPages.has(pageOf(src))) origins.push({ page: pageOf(src), blocks: own, stored: srcStored && srcStored.snap });
        drainInto(queue, srcStored ? srcStored.holder : src, joined);
        if (srcStored) runtime.writeStored(pageOf(src), srcStored.holder);
        drained.add(pageOf(src));
        advanceSource();
      };
      // The next page would start where a drained page started, with that page's blocks and the ones
      // after it unchanged: from there on the pages stay as they were, and the pour ends.
      const meetsOldStart = () => {
        const now = fragmentsOf(queue, joined);
        if (!now.length) return false;
        // Only a page after cur: the pages up to it hold what this pour placed (and a slice's first page
        // its last one's leftovers, never an old start).
        const at = origins.findIndex((o, i) => follows(o.page, pageOf(cur)) && (o.blocks[0] === now[0] || cutInSameBlock(now[0], o.blocks[0])) &&
          sameFlowOn(now, origins.slice(i).flatMap((r) => r.blocks)));
        if (at < 0) return false;
        const rest = origins.slice(at);
        if (rest.some((o) => o.page === pageOf(cur))) return false;
        for (const o of rest) {
          if (o.stored && runtime.writeStored(o.page, null, o.stored)) continue;
          for (const b of o.blocks) appendFlow(o.page.querySelector('.page-content'), b);
        }
        for (const o of rest) drained.delete(o.page);
        queue.length = 0;
        return true;
      };
      let paused = false;
      let pageAt = win.performance.now();
      const planIo = { more: () => !!src, drain, allDrained: () => !src && !stop, caret: bookmark };
      setReflowLock(true);
      try {
        drain();
        while (queue.length || src) {
          if (!queue.length) { drain(); continue; }
          // A block whose rest opens the next page is joined with it before it is placed: placing the
          // head first would only take it back.
          if (queue.length === 1 && src) {
            const opening = srcFlow()[0];
            const id = opening && opening.getAttribute('data-doc-block-id');
            if (id && queue[0].getAttribute('data-doc-block-id') === id) { drain(); continue; }
          }
          const b = queue[0];
          let hasFlow = liveFlowBlocks(cur).length > 0;
          let full = !hasFlow && pourPlannedPage(job, cur, queue, planIo);
          // A held page the arithmetic did not place is filled (its drained text) and placed live.
          if (!full && heldContent(cur)) {
            runtime.ensurePageHydrated(pageOf(cur));
            hasFlow = liveFlowBlocks(cur).length > 0;
          }
          if (hasFlow && b.getAttribute('data-page-break-before') === '1') full = true;
          else if (hasFlow && b.getAttribute('data-keep-with-next') === '1') {
            let chain = [b];
            for (let j = 1; ; j += 1) {
              while (j >= queue.length && src) drain();
              const prev = chain[chain.length - 1];
              if (j >= queue.length || chain.length >= KEEP_CHAIN_MAX || prev.getAttribute('data-keep-with-next') !== '1') break;
              if (queue[j].getAttribute('data-page-break-before') === '1') break;
              chain.push(queue[j]);
            }
            full = chain.length > 1 && !keptChainFits(cur, chain);
          }
          if (!full && batchable(b)) {
            const fitted = placeBatch(cur, queue);
            if (fitted > 0) { queue.splice(0, fitted); continue; }
          }
          if (!full) {
            appendFlow(cur, b);
            if (!measure.overflows(cur, true)) { queue.shift(); continue; }
            const cut = reflow.cutOptions(b, cur);
            b.remove();
            const keepLines = b.getAttribute('data-keep-lines') === '1' && hasFlow;
            const parts = keepLines ? null : reflow.splitBlockToFit(b, cur, cut);
            if (parts) { appendFlow(cur, parts[0]); queue[0] = parts[1]; } else if (!hasFlow) { appendFlow(cur, b); queue.shift(); continue; }
          }
          // cur is full: the queue goes on on the next page.
          presentFlow(cur);
          if (meetsOldStart()) { src = null; stop = null; break; }
          let next = nextContentInSection(cur, false, true);
          // The page the pour cannot take gets the rest at its head; the ordinary passes go on there.
          if (next && next === stop) { cur = stop; break; }
          if (!next) next = nextContentInSection(cur, true);
          else if (next === src) drain();
          pageState.markMoved(next);
          cur = next;
          // The slice ends before a page that would likely end past the budget (the last one's cost).
          const now = win.performance.now();
          if (now + (now - pageAt) > deadline && (queue.length || src) && !planCarriesOn(job, queue, now - deadline)) { paused = true; break; }
          pageAt = now;
        }
        // What is left goes to the head of cur, the next slice's start; drained pages left empty go. A held
        // cur keeps it in its stored text, marked to be checked should it come near before the pour ends.
        const curStored = heldContent(cur) ? runtime.readStored(pageOf(cur)) : null;
        if (heldContent(cur) && !curStored) runtime.ensurePageHydrated(pageOf(cur));
        const into = curStored ? curStored.holder : cur;
        const opening = liveFlowBlocks(into)[0];
        const tail = queue[queue.length - 1];
        const rejoined = joinFragments(tail, opening);
        if (rejoined) { opening.replaceWith(rejoined); queue.pop(); joined.set(rejoined, [tail, opening]); }
        prependRun(into, queue);
        queue.length = 0;
        presentFlow(into);
        if (curStored) {
          if (liveFlowBlocks(into).length) pageOf(cur).setAttribute('data-layout-deferred', '1');
          runtime.writeStored(pageOf(cur), curStored.holder);
        }
        drained.delete(pageOf(cur));
        if (paused) leaveEmpty(job, drained); else removeEmptyPages(drained);
        if (paused) job.origins = { list: origins, joined, at: win.performance.now() };
      } finally {
        if (paused) closePourPlan(job); else dropPourPlan(job);
        setReflowLock(false);
      }
      if (caretMoved && bookmark) restoreLogicalSelection(bookmark);
      if (paused && cur.isConnected) {
        if (state.pour === job) job.from = cur;
        state.pourFrame = raf(pourSlice);
        return true;
      }
      if (state.pour === job) state.pour = null;
      markPlannedPour(job, cur);
      runtime.renumber();
      bindEditors();
      updateStatus();
      // The pour filled every page it drained: those far from the view go back to their stored text,
      // or each later key pays for hundreds of live pages.
      storeFarPagesLater();
      // A page the pour could not take, and the page a given-up pass was to go on from when the pour did
      // not reach it, settle as usual.
      const pending = job.pending && job.pending.isConnected && follows(job.pending, cur) ? job.pending : null;
      for (const c of [stop, pending]) {
        if (c && c.isConnected && heldContent(c)) runtime.ensurePageHydrated(pageOf(c));
        if (!c || !c.isConnected || !liveOverflowSupported(c)) continue;
        if (measure.overflows(c, true)) balanceLiveOverflowForward(c);
        else {
          const before = pageOf(c).previousElementSibling;
          const prev = before && before.querySelector('.page-content');
          balanceLiveUnderflowBackward(prev && liveOverflowSupported(prev) ? prev : c);
        }
      }
      return true;
    }

    // A balancing pass holds pages' blocks between its slices: a page it moved text on is not stored then.
    function balancingBusy() {
      return !!(state.reflowLock || state.pour || state.pourFrame || state.overflowFrame || state.underflowFrame);
    }
    let storeFarFrame = null;
    function storeFarPagesLater() {
      if (storeFarFrame === null) storeFarFrame = raf(() => { storeFarFrame = null; runtime.refresh(); });
    }

    // Print and PDF export clone the pages as they stand: a pour still settling after an edit leaves the
    // page it fills holding the rest of the text past its foot, so it is run to its end first.
    function finishPour() {
      for (let i = 0; i < 8 && state.pour && !state.reflowLock; i += 1) {
        const job = state.pour;
        if (state.pourFrame) { caf(state.pourFrame); state.pourFrame = null; }
        timedSlice(() => pourWithin(job, Infinity));
      }
    }

    function scheduleLiveOverflowBalance(content) {
      state.liveLayoutContent = content;
      if (content) state.liveOverflowWatch.add(content);
      if (state.overflowFrame) return;
      state.overflowFrame = raf(() => {
        state.overflowFrame = null;
        runScheduledOverflow();
      });
    }
    // Starts the pass typing asked for; false when its page needs none.
    function runScheduledOverflow() {
      const target = state.liveLayoutContent;
      state.liveLayoutContent = null;
      if (!target || !target.isConnected || !measure.overflows(target)) return false;
      balanceLiveOverflowForward(target);
      return true;
    }
    function scheduleLiveUnderflowBalance(content, bookmark) {
      state.liveUnderflowContent = content;
      state.liveUnderflowBookmark = bookmark || captureLogicalSelection() || state.lastLogicalSelection;
      if (state.underflowFrame) return;
      state.underflowFrame = raf(() => {
        state.underflowFrame = null;
        runScheduledUnderflow();
      });
    }
    function runScheduledUnderflow() {
      const target = state.liveUnderflowContent;
      const bm = captureLogicalSelection() || state.liveUnderflowBookmark;
      state.liveUnderflowContent = null;
      if (!target || !target.isConnected || measure.overflows(target)) return false;
      balanceLiveUnderflowBackward(target, bm);
      return true;
    }
    // A page placed by arithmetic comes near: it is laid out now, and any text the arithmetic put on it
    // that does not fit moves on as typing's does. While a relayout places pages it waits for that.
    function revealDeferredPage(page) {
      if (state.reflowLock || !page || !page.isConnected) return;
      page.removeAttribute('data-layout-deferred');
      if (sectionsCtl) sectionsCtl.decoratePendingPage(page);
      const c = page.querySelector('.page-content');
      if (c && liveOverflowSupported(c) && measure.overflows(c)) balanceLiveOverflowForward(c);
    }
    // The page indexes around the view, which a relayout places live: the longest run of pages the page
    // runtime keeps laid out (it holds far ones as snapshots), read from attributes, since a layout read
    // here could lay out the old pages just before they go. Everything, when none are held.
    function nearPageRange() {
      let index = 0;
      let best = null;
      let runStart = -1;
      for (let page = stack.firstElementChild; page; page = page.nextElementSibling) {
        if (!page.classList.contains('doc-page')) continue;
        const held = runtime.isVirtualized(page);
        if (!held && runStart < 0) runStart = index;
        if (held && runStart >= 0) {
          if (!best || index - runStart > best.hi - best.lo + 1) best = { lo: runStart, hi: index - 1 };
          runStart = -1;
        }
        index += 1;
      }
      if (runStart >= 0 && (!best || index - runStart > best.hi - best.lo + 1)) best = { lo: runStart, hi: index - 1 };
      if (index <= 1) return { lo: 0, hi: NEAR_PAGES_AHEAD };
      return best ? { lo: Math.max(0, best.lo - 1), hi: best.hi + 1 } : { lo: 0, hi: index };
    }
    function settleRenderedPageOverflow() {
      let changed = false;
      for (const c of contents().slice(0, SETTLE_PAGES)) {
        // A page placed by arithmetic is checked when it comes near; reading it now would lay it out.
        if (pageOf(c).hasAttribute('data-layout-deferred')) continue;
        if (c.isConnected && liveOverflowSupported(c) && measure.overflows(c)) changed = balanceLiveOverflowForward(c) || changed;
      }
      return changed;
    }

    function commitLocalChange(label, bookmark, viewport, affected) {
      const bm = bookmark || captureLogicalSelection() || state.lastLogicalSelection;
      const vp = viewport || currentCaretViewport();
      const set = new Set((affected || []).filter(Boolean));
      if (bm) {
        for (const id of [bm.anchor && bm.anchor.blockId, bm.focus && bm.focus.blockId]) {
          if (!id) continue;
          for (const el of stack.querySelectorAll('.page-content [data-doc-block-id]')) if (el.getAttribute('data-doc-block-id') === id) set.add(el.closest('.page-content'));
        }
      }
      const all = contents();
      const idx = Array.from(set).map((c) => all.indexOf(c)).filter((i) => i >= 0);
      const list = idx.length ? all.slice(Math.min(...idx), Math.max(...idx) + 1) : [];
      for (const c of list) { presentFlow(c); pageState.markContent(c); }
      if (bm) restoreLogicalSelection(bm, vp);
      raf(() => {
        // Keys typed before this frame have moved the caret since the edit: keep them where they went.
        const now = captureLogicalSelection() || bm;
        for (const c of list) {
          if (!c.isConnected) continue;
          if (measure.overflows(c)) balanceLiveOverflowForward(c); else balanceLiveUnderflowBackward(c, now);
        }
        if (now) restoreLogicalSelection(now, vp);
      });
      onEditorChange(label, { preserveLiveLayout: true, delay: Math.max(LOCAL_COMMIT_DELAY, editorReflowDelay()) });
      return true;
    }

    // ---- undo and redo of a small edit ----

    // Undo and redo of a few plain text blocks exchange those blocks on their pages and let the pages
    // around them settle by live balancing, as typing does: laying out a whole thesis again for one
    // undone word takes seconds. Anything else (other settings, objects, notes, breaks, fields, marks
    // of comments or changes, more blocks) is laid out whole.
    function restoreBlocksLocally(current, target) {
      if (!current || !target || typeof current.html !== 'string' || typeof target.html !== 'string') return false;
      if (!SEL.sameStateParts(current, target)) return false;
      const found = changedStateBlocks(current, target);
      if (!found) return false;
      const { range, old, fresh, previous, following } = found;
      if (![...old, ...fresh].every(plainTextBlock)) return false;
      // Heading numbers reach pages kept as snapshots only through a whole relayout.
      if (state.model.outlineNumbering && state.model.outlineNumbering.enabled && [...old, ...fresh].some((b) => /^H[1-6]$/.test(b.tagName))) return false;
      // The pages must hold exactly the state being left, fragment by fragment.
      const removedFragments = [];
      for (const block of old) {
        const frags = liveFragmentsOf(block.getAttribute('data-doc-block-id'));
        if (!frags || !sameBlock(frags, block)) return false;
        removedFragments.push(...frags);
      }
      let anchor = null;
      let place = 'before';
      if (removedFragments.length) anchor = removedFragments[0];
      else if (previous) {
        const frags = liveFragmentsOf(previous);
        anchor = frags && frags[frags.length - 1];
        place = 'after';
      } else if (following) {
        const frags = liveFragmentsOf(following);
        anchor = frags && frags[0];
      }
      if (!anchor) return false;
      const touched = new Set([anchor, ...removedFragments].map((el) => el.closest('.page-content')));
      if (![...touched].every(liveOverflowSupported)) return false;
      const holder = doc.createElement('div');
      fresh.forEach((b) => holder.appendChild(b));
      if (styleCtl) styleCtl.applyDocumentStyles(holder);
      const incoming = Array.from(holder.children);
      if (place === 'after') anchor.after(...incoming); else anchor.before(...incoming);
      removedFragments.forEach((el) => el.remove());
      const first = incoming.length ? incoming[0].closest('.page-content') : anchor.closest('.page-content');
      if (Array.isArray(target.blocks)) pageState.resetFromEntries(target.blocks, target.html); else pageState.resetFromHtml(target.html);
      for (const c of touched) if (c.isConnected) { presentFlow(c); pageState.markContent(c); }
      if (styleCtl && state.model.outlineNumbering && state.model.outlineNumbering.enabled) styleCtl.applyHeadingNumbering(stack);
      // Whichever way the text moved, the pages after it follow: forward when the page overflows now,
      // backward (pulling text up) from the last page that lost a fragment.
      if (measure.overflows(first)) balanceLiveOverflowForward(first);
      const last = Array.from(touched).filter((c) => c.isConnected).pop();
      if (last && !measure.overflows(last)) scheduleLiveUnderflowBalance(last);
      else if (!measure.overflows(first)) scheduleLiveUnderflowBalance(first);
      runtime.renumber();
      return true;
    }
    // The blocks that differ between two kept states: from the states' own blocks when both have them (only
    // the changed ones are parsed), else from their whole bodies. The ids of the blocks either side of the change.
    function changedStateBlocks(current, target) {
      const IM = win.TalvoDocumentIncrementalModel;
      if (Array.isArray(current.blocks) && Array.isArray(target.blocks)) {
        const a = current.blocks;
        const b = target.blocks;
        const range = IM.changedBlockRange(a.map((e) => e.html), b.map((e) => e.html), LOCAL_RESTORE_MAX_BLOCKS);
        if (!range || (!range.removed && !range.added)) return null;
        const parse = (list) => (list.length ? Array.from(S.parseBodyHtml(list.map((e) => e.html).join(''), doc).children) : []);
        const old = parse(a.slice(range.start, range.start + range.removed));
        const fresh = parse(b.slice(range.start, range.start + range.added));
        // Each kept block is one element: anything else is read the long way.
        if (old.length !== range.removed || fresh.length !== range.added) return null;
        return {
          range, old, fresh,
          previous: range.start > 0 ? a[range.start - 1].id : '',
          following: a[range.start] ? a[range.start].id : ''
        };
      }
      const before = blocksFromHtml(current.html);
      const after = blocksFromHtml(target.html);
      const range = IM.changedBlockRange(before.map((el) => el.outerHTML), after.map((el) => el.outerHTML), LOCAL_RESTORE_MAX_BLOCKS);
      if (!range || (!range.removed && !range.added)) return null;
      const id = (el) => (el ? el.getAttribute('data-doc-block-id') : '');
      return {
        range,
        old: before.slice(range.start, range.start + range.removed),
        fresh: after.slice(range.start, range.start + range.added),
        previous: range.start > 0 ? id(before[range.start - 1]) : '',
        following: id(before[range.start])
      };
    }
    function plainTextBlock(block) {
      if (!LOCAL_RESTORE_BLOCK.test(block.tagName) || block.getAttribute('data-page-break-before') === '1') return false;
      for (const a of block.attributes) if (a.name.startsWith('data-') && !LOCAL_RESTORE_BLOCK_ATTRIBUTES.has(a.name)) return false;
      for (const el of block.querySelectorAll('*')) {
        if (!LOCAL_RESTORE_INLINE.test(el.tagName)) return false;
        for (const a of el.attributes) if (a.name.startsWith('data-')) return false;
      }
      return true;
    }
    // The fragments of a block on the pages, in order; null when one sits where it cannot be exchanged.
    function liveFragmentsOf(id) {
      if (!id) return null;
      const page = runtime.findPageByBlockId ? runtime.findPageByBlockId(id) : null;
      if (page && runtime.isVirtualized(page)) runtime.ensurePageHydrated(page);
      let frags = fragmentsOfId(id);
      if (!frags.length) return null;
      // A block continued onto a page that is still a snapshot: bring that page back too.
      for (let guard = 0; guard < 64; guard += 1) {
        const lastPage = pageOf(frags[frags.length - 1].closest('.page-content'));
        const end = frags[frags.length - 1].getAttribute('data-talvo-flow-continuation-end') === '1';
        const next = lastPage.nextElementSibling;
        if (!end || !next || !runtime.isVirtualized(next)) break;
        runtime.ensurePageHydrated(next);
        frags = fragmentsOfId(id);
      }
      return frags;
    }
    function sameBlock(frags, block) {
      const merged = frags.length > 1 ? canon.mergeFlowFragmentGroup(frags.map((f) => f.cloneNode(true))) : canon.clearFlowMarkers(frags[0].cloneNode(true));
      if (!merged) return false;
      const a = canon.serializeCanonicalBlocks([merged]);
      const b = canon.serializeCanonicalBlocks([block.cloneNode(true)]);
      return a === b;
    }

    // ---- Enter, Backspace, Delete ----

    function collapsedInEditor() {
      if (state.crossPage) return null;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed) return null;
      return pageContentForNode(sel.anchorNode) ? sel : null;
    }
    function directBlock(node) {
      return selection.directDocumentBlock(node, 0);
    }
    function fragmentsOfId(id) {
      return Array.from(stack.querySelectorAll('.page-content > [data-doc-block-id]')).filter((el) => el.getAttribute('data-doc-block-id') === id);
    }
    function ensureBlank(el) { return LD.ensureBlankBlock(el); }
    function placeCaretAtBlockStart(block, viewport) {
      const content = pageContentForNode(block);
      if (content) content.focus({ preventScroll: true });
      const p = selection.textPositionInFragment(block, 0);
      const sel = doc.getSelection();
      sel.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
      rememberSelection();
      if (viewport) restoreViewportExact(viewport);
      return true;
    }

    function handleParagraphEnter(event) {
      if (event.key !== 'Enter' || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return false;
      const sel = collapsedInEditor();
      if (!sel) return false;
      const el = sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement;
      if (el.closest('li,td,th')) return false;
      event.preventDefault();
      if (isDocumentProtected()) return true;
      fastParagraphEnter(currentCaretViewport());
      return true;
    }

    function normalizeLiveParagraphBlock(block, range) {
      if (!block || block.tagName !== 'DIV' || block.hasAttribute('data-doc-generated') || block.matches('[data-doc-object-id],.doc-shape,.page-break,.section-break')) return block;
      const offset = range ? SEL.localTextOffset(block, range.startContainer, range.startOffset) : 0;
      const p = doc.createElement('p');
      for (const a of Array.from(block.attributes)) p.setAttribute(a.name, a.value);
      while (block.firstChild) p.appendChild(block.firstChild);
      block.replaceWith(p);
      P.ensureDocumentBlockId(p);
      const pos = selection.textPositionInFragment(p, offset);
      doc.getSelection().setBaseAndExtent(pos.node, pos.offset, pos.node, pos.offset);
      return p;
    }

    // A new empty paragraph in the style that follows styleName, or null when it is the same style.
    // Normal is a plain paragraph, as typed text starts.
    function nextStyleBlock(styleName) {
      const styles = (state.model && state.model.styles) || {};
      const own = styleName && styles[styleName];
      const next = own && own.type !== 'character' && own.nextStyle && styles[own.nextStyle] ? own.nextStyle : '';
      if (!next || next === styleName) return null;
      if (next === 'normal') return doc.createElement('p');
      const def = styleCtl ? styleCtl.resolvedStyleDefinition(next) : styles[next];
      const el = doc.createElement((def && def.tag) || 'p');
      el.setAttribute('data-doc-style', next);
      const SR = win.TalvoDocumentStyleRuntime;
      if (SR && def) SR.applyBlock(el, def);
      return el;
    }
    function fastParagraphEnter(viewport) {
      const sel = doc.getSelection();
      const range = sel.getRangeAt(0);
      let block = directBlock(range.startContainer);
      block = normalizeLiveParagraphBlock(block, range);
      if (!block || !SIMPLE_BLOCK.test(block.tagName)) return false;
      const r = doc.getSelection().getRangeAt(0);
      if (!block.contains(r.startContainer) && block !== r.startContainer) return false;
      const id = P.ensureDocumentBlockId(block);
      const frags = fragmentsOfId(id);
      const at = frags.indexOf(block);
      const earlier = at > 0;
      const later = at >= 0 && at < frags.length - 1;
      const tail = doc.createRange();
      tail.setStart(r.startContainer, r.startOffset);
      tail.setEnd(block, block.childNodes.length);
      let right = block.cloneNode(false);
      right.removeAttribute('id');
      // The line after a caption is a plain paragraph, not a second caption.
      if (right.classList.contains('doc-caption')) {
        right.classList.remove('doc-caption');
        for (const a of ['data-caption-label', 'data-caption-text', 'data-caption-number']) right.removeAttribute(a);
        if (!right.classList.length) right.removeAttribute('class');
      }
      const newId = P.newId('block');
      right.setAttribute('data-doc-block-id', newId);
      right.appendChild(tail.extractContents());
      // Enter at the end of a paragraph: the new one takes the next style its style names (after a
      // heading, Normal), unless the paragraph goes on on the next page.
      const following = !later && !LD.blockHasEditablePayload(right) ? nextStyleBlock(block.getAttribute('data-doc-style')) : null;
      if (following) {
        for (const a of ['data-doc-change-paragraph', 'data-doc-change-previous-block']) following.removeAttribute(a);
        following.setAttribute('data-doc-block-id', newId);
        right = following;
      }
      canon.clearFlowMarkers(right);
      right.removeAttribute('data-talvo-flow-continuation-start');
      const leftEmpty = !LD.blockHasEditablePayload(block);
      const rightEmpty = !LD.blockHasEditablePayload(right);
      if (isTrackingChanges()) {
        right.setAttribute('data-doc-change-paragraph', P.newId('change'));
        right.setAttribute('data-doc-change-previous-block', id);
        right.setAttribute('data-doc-change-author', 'User');
        right.setAttribute('data-doc-change-time', new Date().toISOString());
      }
      const content = pageContentForNode(block);
      let target;
      if (leftEmpty && earlier) {
        // Caret at the very start of a continuation: the paragraph is split at the page seam.
        const prev = frags[at - 1];
        prev.removeAttribute('data-talvo-flow-continuation-end');
        canon.clearFlowMarkers(prev);
        for (const f of frags.slice(at + 1)) f.setAttribute('data-doc-block-id', newId);
        if (frags.length > at + 1) canon.markFlowEnd(right);
        ensureBlank(right);
        block.replaceWith(right);
        target = right;
      } else if (rightEmpty && later) {
        const nextFrag = frags[at + 1];
        block.removeAttribute('data-talvo-flow-continuation-end');
        canon.clearFlowMarkers(block);
        for (const f of frags.slice(at + 1)) f.setAttribute('data-doc-block-id', newId);
        nextFrag.removeAttribute('data-talvo-flow-continuation-start');
        canon.clearFlowMarkers(nextFrag);
        if (frags.length > at + 2) canon.markFlowEnd(nextFrag);
        ensureBlank(block);
        target = nextFrag;
      } else {
        for (const f of frags.slice(at + 1)) f.setAttribute('data-doc-block-id', newId);
        if (later) {
          block.removeAttribute('data-talvo-flow-continuation-end');
          canon.clearFlowMarkers(block);
          canon.markFlowEnd(right);
        }
        ensureBlank(block);
        ensureBlank(right);
        block.after(right);
        target = right;
      }
      placeCaretAtBlockStart(target, viewport);
      const touched = new Set([content, pageContentForNode(target), ...frags.slice(at + 1).map(pageContentForNode)]);
      touched.forEach((c) => c && pageState.markContent(c));
      // A paragraph that opens its page (after only the blocks kept with it) can be left short enough
      // for the page before, which a whole layout puts it on: that page takes it back first.
      const flow = content && !earlier ? liveFlowBlocks(content) : [];
      const place = flow.indexOf(block);
      const opening = place >= 0 && flow.slice(0, place).every((b) => b.getAttribute('data-keep-with-next') === '1' && !isBreak(b));
      const before = opening ? previousContentInSection(content) : null;
      if (before && liveOverflowSupported(before)) scheduleLiveUnderflowBalance(before);
      const over = content && measure.overflows(content);
      if (over) scheduleLiveOverflowBalance(content);
      const typing = editorReflowDelay();
      const label = isTrackingChanges() ? tr('historyParagraphTracked', 'Paragraph insertion tracked') : tr('historyParagraphInserted', 'Paragraph inserted');
      onEditorChange(label, { preserveLiveLayout: true, delay: Math.max(over ? ENTER_OVERFLOW_DELAY : ENTER_DELAY, typing) });
      return true;
    }

    function plainDeleteKey(event) {
      return (event.key === 'Backspace' || event.key === 'Delete') && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    }

    function canonicalIndexOf(blocks, id) { return blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === id); }

    function handleBlankPageDeleteKey(event) {
      if (!plainDeleteKey(event) || state.compositionActive || isTrackingChanges() || isDocumentProtected()) return false;
      const sel = collapsedInEditor();
      if (!sel) return false;
      const block = directBlock(sel.anchorNode);
      if (!block || block.tagName !== 'P' || LD.blockHasEditablePayload(block)) return false;
      const blocks = canon.canonicalBlocks();
      const id = P.ensureDocumentBlockId(block);
      const i = canonicalIndexOf(blocks, id);
      if (i < 0) return false;
      const blankId = block.getAttribute('data-blank-page-id');
      const isPb = (b) => b && b.matches('.page-break');
      const prev = blocks[i - 1];
      const next = blocks[i + 1];
      let remove = [];
      if (blankId) {
        const match = (b) => isPb(b) && b.getAttribute('data-blank-page-id') === blankId;
        if (!match(prev) && !match(next)) return false;
        remove = [i, match(prev) ? i - 1 : -1, match(next) ? i + 1 : -1].filter((x) => x >= 0);
      } else {
        if (!(isPb(prev) && !prev.hasAttribute('data-blank-page-id') && isPb(next) && !next.hasAttribute('data-blank-page-id'))) return false;
        remove = [i - 1, i, i + 1];
      }
      event.preventDefault();
      cancelPendingCommit();
      const first = Math.min(...remove);
      const last = Math.max(...remove);
      const before = blocks[first - 1];
      const after = blocks[last + 1];
      let kept = blocks.filter((_, k) => !remove.includes(k));
      if (!kept.length) { const p = doc.createElement('p'); p.innerHTML = '<br>'; P.ensureDocumentBlockId(p); kept = [p]; }
      const html = canon.serializeCanonicalBlocks(kept.map((b) => b.cloneNode(true)));
      distributeBlocks(blocksFromHtml(html));
      const target = before || after || kept[0];
      const tid = target.getAttribute('data-doc-block-id');
      const len = before ? LD.textLength(before) : 0;
      restoreLogicalSelection({ anchor: { blockId: tid, offset: len }, focus: { blockId: tid, offset: len }, collapsed: true });
      commitStructuralEdit(tr('historyBlankPageDeleted', 'Blank page deleted'));
      return true;
    }

    function handleEmptyParagraphBoundaryKey(event) {
      if (!plainDeleteKey(event) || state.compositionActive || isTrackingChanges() || isDocumentProtected()) return false;
      const local = emptyParagraphBoundaryLocal(event);
      if (local !== null) return local;
      return emptyParagraphBoundaryFull(event);
    }

    // The flow block next to a fragment in reading order: on its page, else at the edge of the page next
    // to it. Null when that is unknown here (no caret page, an empty neighbouring page).
    function flowNeighbour(fragment, back) {
      const content = pageContentForNode(fragment);
      if (!content) return null;
      const blocks = liveFlowBlocks(content);
      const at = blocks.indexOf(fragment);
      if (at < 0) return null;
      const inPage = blocks[at + (back ? -1 : 1)];
      if (inPage) return inPage;
      const all = contents();
      const other = all[all.indexOf(content) + (back ? -1 : 1)];
      if (!other) return { edge: true };
      const page = pageOf(other);
      if (runtime.isVirtualized(page)) runtime.ensurePageHydrated(page);
      const near = liveFlowBlocks(other);
      const found = near[back ? near.length - 1 : 0];
      return found || null;
    }
    const isContinued = (el) => el.hasAttribute('data-talvo-flow-continuation-start') || el.hasAttribute('data-talvo-flow-continuation-end');

    // Backspace at the start or Delete at the end of a paragraph next to an empty one removes the empty
    // one on the page itself: the pages around it settle by live balancing, never by a relayout of the
    // whole document. True when done, false when the key is not this case, null when only the full path
    // can tell (the neighbour lies on a page that cannot be read here).
    function emptyParagraphBoundaryLocal(event) {
      const sel = collapsedInEditor();
      if (!sel) return false;
      const current = directBlock(sel.anchorNode);
      if (!current || !SIMPLE_BLOCK.test(current.tagName) || !current.getAttribute('data-doc-block-id')) return false;
      const back = event.key === 'Backspace';
      const local = SEL.localTextOffset(current, sel.anchorNode, sel.anchorOffset);
      const length = LD.textLength(current);
      if (back ? local !== 0 : local !== length) return false;
      const neighbour = flowNeighbour(current, back);
      if (!neighbour) return null;
      if (neighbour.edge) return false;
      // A neighbour of the same block: the caret is inside a paragraph split over pages, not at its edge.
      if (neighbour.getAttribute('data-doc-block-id') === current.getAttribute('data-doc-block-id')) return false;
      if (!SIMPLE_BLOCK.test(neighbour.tagName)) return false;
      const curEmpty = !isContinued(current) && !LD.blockHasEditablePayload(current);
      const nbEmpty = !isContinued(neighbour) && !LD.blockHasEditablePayload(neighbour);
      if (!curEmpty && !nbEmpty) return false;
      const keepNeighbour = curEmpty && !nbEmpty;
      const kept = keepNeighbour ? neighbour : current;
      const removed = keepNeighbour ? current : neighbour;
      // A heading carries numbers of every later heading, pages kept as snapshots too: the full path.
      if (removed.tagName !== 'P') return null;
      const keptId = P.ensureDocumentBlockId(kept);
      const removedId = removed.getAttribute('data-doc-block-id');
      if (removedId && runtime.hasVirtualizedBlockDependencies && runtime.hasVirtualizedBlockDependencies([removedId])) return null;
      event.preventDefault();
      const viewport = currentCaretViewport();
      const from = pageContentForNode(removed);
      const to = pageContentForNode(kept);
      if (removedId) for (const el of stack.querySelectorAll('[data-anchor-block-id]')) if (el.getAttribute('data-anchor-block-id') === removedId) el.setAttribute('data-anchor-block-id', keptId);
      removed.remove();
      pageState.markContent(from);
      if (to !== from) pageState.markContent(to);
      const offset = keepNeighbour ? (back ? LD.textLength(kept) : 0) : local;
      const p = selection.textPositionInFragment(kept, offset);
      to.focus({ preventScroll: true });
      doc.getSelection().setBaseAndExtent(p.node, p.offset, p.node, p.offset);
      rememberSelection();
      restoreViewportExact(viewport);
      // A page left without flow is taken away by balancing from the page before it.
      const all = contents();
      const settleFrom = liveFlowBlocks(from).length || all.indexOf(from) <= 0 ? from : all[all.indexOf(from) - 1];
      scheduleLiveUnderflowBalance(settleFrom);
      onEditorChange(tr('historyParagraphsJoined', 'Paragraphs joined'), { preserveLiveLayout: true });
      return true;
    }

    function emptyParagraphBoundaryFull(event) {
      const bm = captureLogicalSelection();
      if (!bm || !bm.collapsed) return false;
      const blocks = canon.canonicalBlocks();
      const i = canonicalIndexOf(blocks, bm.anchor.blockId);
      if (i < 0) return false;
      const current = blocks[i];
      if (!SIMPLE_BLOCK.test(current.tagName)) return false;
      const back = event.key === 'Backspace';
      const total = LD.textLength(current);
      if (back ? bm.anchor.offset !== 0 : bm.anchor.offset !== total) return false;
      const ni = back ? i - 1 : i + 1;
      const neighbour = blocks[ni];
      if (!neighbour || !SIMPLE_BLOCK.test(neighbour.tagName)) return false;
      const curEmpty = !LD.blockHasEditablePayload(current);
      const nbEmpty = !LD.blockHasEditablePayload(neighbour);
      if (!curEmpty && !nbEmpty) return false;
      event.preventDefault();
      cancelPendingCommit();
      const keepNeighbour = curEmpty && !nbEmpty;
      const kept = keepNeighbour ? neighbour : current;
      const removed = keepNeighbour ? current : neighbour;
      const keptId = kept.getAttribute('data-doc-block-id');
      const removedId = removed.getAttribute('data-doc-block-id');
      let list = blocks.filter((b) => b !== removed);
      for (const b of list) for (const el of b.querySelectorAll ? [b, ...b.querySelectorAll('[data-anchor-block-id]')] : []) {
        if (el.getAttribute && el.getAttribute('data-anchor-block-id') === removedId) el.setAttribute('data-anchor-block-id', keptId);
      }
      if (!list.length) list = [kept];
      const html = canon.serializeCanonicalBlocks(list.map((b) => b.cloneNode(true)));
      distributeBlocks(blocksFromHtml(html));
      let offset;
      if (back && keepNeighbour) offset = LD.textLength(kept);
      else if (back) offset = 0;
      else offset = Math.min(total, LD.textLength(kept));
      restoreLogicalSelection({ anchor: { blockId: keptId, offset }, focus: { blockId: keptId, offset }, collapsed: true });
      state.model.html = serializeHtml();
      state.model.updatedAt = new Date().toISOString();
      pushHistory(tr('historyParagraphsJoined', 'Paragraphs joined'), state.model.html);
      markDirty(true);
      return true;
    }

    // `options.defer`: the deletion is the first half of a replacement (typing, Enter over a selection);
    // it then commits through the delayed commit, so the replacement becomes one undo step.
    function deleteLogicalSelection(bookmark, viewport, options) {
      const defer = !!(options && options.defer);
      if (!bookmark || bookmark.collapsed || isDocumentProtected() || isTrackingChanges()) return false;
      const ld = liveDeleteController();
      if (ld.deleteWithinBlock(bookmark, viewport)) return true;
      if (ld.deleteAcrossBlocks(bookmark, viewport)) return true;
      // Canonical rebuild.
      cancelPendingCommit();
      const blocks = canon.canonicalBlocks();
      let a = { i: canonicalIndexOf(blocks, bookmark.anchor.blockId), o: bookmark.anchor.offset };
      let b = { i: canonicalIndexOf(blocks, bookmark.focus.blockId), o: bookmark.focus.offset };
      if (a.i < 0 || b.i < 0) return false;
      if (b.i < a.i || (b.i === a.i && b.o < a.o)) [a, b] = [b, a];
      const first = blocks[a.i];
      const last = blocks[b.i];
      if (!SIMPLE_BLOCK.test(first.tagName) || !SIMPLE_BLOCK.test(last.tagName)) return false;
      const id = first.getAttribute('data-doc-block-id');
      const start = Math.min(a.o, LD.textLength(first));
      const survivor = mergeSelectionRemainders(paragraphPart(first, 0, start, id), paragraphPart(last, Math.min(b.o, LD.textLength(last)), LD.textLength(last), id));
      const lastId = last.getAttribute('data-doc-block-id');
      let list = [...blocks.slice(0, a.i), survivor, ...blocks.slice(b.i + 1)];
      for (const blk of list) for (const el of [blk, ...blk.querySelectorAll('[data-anchor-block-id]')]) {
        if (el.getAttribute('data-anchor-block-id') === lastId) el.setAttribute('data-anchor-block-id', id);
      }
      if (!list.length) { const p = doc.createElement('p'); p.innerHTML = '<br>'; list = [p]; }
      const html = canon.serializeCanonicalBlocks(list.map((x) => x.cloneNode(true)));
      state.model.html = html;
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocksFromHtml(html));
      restoreLogicalSelection({ anchor: { blockId: id, offset: start }, focus: { blockId: id, offset: start }, collapsed: true }, viewport);
      if (defer) onEditorChange(tr('historyTextDeleted', 'Text deleted'), { preserveLiveLayout: true });
      else commitStructuralEdit(tr('historyTextDeleted', 'Text deleted'));
      return true;
    }

    // Typing, Enter or a line break over a selection that spans blocks or pages: the web view would
    // only act inside one page content, so the selection is deleted logically first and the input is
    // then applied at the joined caret; both land in one undo step.
    const REPLACE_INPUTS = new Set(['insertText', 'insertReplacementText', 'insertParagraph', 'insertLineBreak']);
    function selectionSpansBlocks() {
      if (state.crossPage) return true;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || sel.isCollapsed) return false;
      const a = directBlock(sel.anchorNode);
      const f = directBlock(sel.focusNode);
      return !!a && !!f && a !== f;
    }
    function handleSelectionReplaceBeforeInput(event) {
      if (!REPLACE_INPUTS.has(event.inputType) || state.compositionActive || isTrackingChanges()) return false;
      if (!selectionSpansBlocks()) return false;
      const bm = captureLogicalSelection();
      if (!bm || bm.collapsed) return false;
      const viewport = currentCaretViewport();
      if (!deleteLogicalSelection(bm, viewport, { defer: true })) return false;
      clearCrossPageSelectionHighlight();
      event.preventDefault();
      if (event.inputType === 'insertParagraph') { fastParagraphEnter(currentCaretViewport()); return true; }
      const text = event.inputType === 'insertLineBreak' ? null : String(event.data || '');
      insertTypedAtCaret(text);
      const content = pageContentForNode(doc.getSelection().anchorNode);
      if (content) {
        pageState.markContent(content);
        if (measure.overflows(content)) scheduleLiveOverflowBalance(content);
      }
      refreshPendingBalanceBookmark();
      onEditorChange(tr('historyTextEntered', 'Text entered'), { preserveLiveLayout: true });
      return true;
    }
    // A balancing pass waiting for the next frame puts the caret back where it was asked for; input
    // that arrived since moved the caret on, so it must put it back there.
    function refreshPendingBalanceBookmark() {
      if (!state.underflowFrame) return;
      const now = captureLogicalSelection();
      if (now) state.liveUnderflowBookmark = now;
    }
    // Typing right after a space that ends a block's visible text (a page cut after a word, the rest of
    // a line deleted): that space is not rendered, and the web view would put the text before it and
    // drop it. The text goes exactly at the caret instead.
    function handleTrailingSpaceInput(content, event) {
      if (event.inputType !== 'insertText' || state.compositionActive || state.crossPage || isTrackingChanges()) return false;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed) return false;
      const node = sel.anchorNode;
      const offset = sel.anchorOffset;
      if (!node || node.nodeType !== 3 || offset < 1 || node.nodeValue[offset - 1] !== ' ') return false;
      const block = directBlock(node);
      if (!block || !SIMPLE_BLOCK.test(block.tagName)) return false;
      const rest = doc.createRange();
      rest.setStart(node, offset);
      rest.setEnd(block, block.childNodes.length);
      if (rest.toString().replace(/[\u200b\s]/g, '')) return false;
      event.preventDefault();
      insertTypedAtCaret(String(event.data || ''));
      onContentInput(content, { inputType: 'insertText' });
      return true;
    }
    // Puts typed text (or a line break for null) at the collapsed caret, as the web view would.
    function insertTypedAtCaret(text) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return false;
      const range = sel.getRangeAt(0);
      if (text === null) {
        const br = doc.createElement('br');
        range.insertNode(br);
        const after = doc.createTextNode('');
        br.after(after);
        sel.setBaseAndExtent(after, 0, after, 0);
        rememberSelection();
        return true;
      }
      let node = range.startContainer;
      let offset = range.startOffset;
      if (node.nodeType !== 3) {
        const before = node.childNodes[offset - 1];
        const at = node.childNodes[offset];
        const soleBreak = node.childNodes.length === 1 && node.firstChild.nodeName === 'BR' ? node.firstChild : null;
        if (before && before.nodeType === 3) { node = before; offset = before.nodeValue.length; }
        else if (at && at.nodeType === 3) { node = at; offset = 0; }
        else {
          // A blank block's placeholder break gives way to the text.
          const t = doc.createTextNode('');
          if (soleBreak) soleBreak.replaceWith(t); else range.insertNode(t);
          node = t;
          offset = 0;
        }
      }
      // A space at the end of a block or beside another space would collapse: keep it visible.
      let data = text;
      const atEnd = offset >= node.nodeValue.length;
      if (/ $/.test(data) && atEnd) data = data.replace(/ $/, '\u00a0');
      if (/^ /.test(data) && offset > 0 && /\s/.test(node.nodeValue[offset - 1])) data = '\u00a0' + data.slice(1);
      if (offset > 0 && node.nodeValue[offset - 1] === '\u00a0' && !/^ /.test(data)) { node.replaceData(offset - 1, 1, ' '); }
      node.insertData(offset, data);
      sel.setBaseAndExtent(node, offset + data.length, node, offset + data.length);
      rememberSelection();
      return true;
    }

    function handleCrossBlockSelectionDeleteKey(event) {
      if (event.key !== 'Backspace' && event.key !== 'Delete') return false;
      if (state.compositionActive || isTrackingChanges()) return false;
      const sel = doc.getSelection();
      if (!state.crossPage && (!sel || !sel.rangeCount || sel.isCollapsed)) return false;
      const bm = captureLogicalSelection();
      if (!bm || bm.collapsed || !deleteLogicalSelection(bm, currentCaretViewport())) return false;
      clearCrossPageSelectionHighlight();
      event.preventDefault();
      event.stopPropagation();
      return true;
    }

    const DELETE_INPUTS = new Set(['deleteContentBackward', 'deleteContentForward', 'deleteWordBackward', 'deleteWordForward',
      'deleteSoftLineBackward', 'deleteSoftLineForward', 'deleteByCut']);
    function handleCrossBlockSelectionBeforeInput(event) {
      if (!DELETE_INPUTS.has(event.inputType) || state.compositionActive || isTrackingChanges()) return false;
      const sel = doc.getSelection();
      if (!state.crossPage && (!sel || !sel.rangeCount || sel.isCollapsed)) return false;
      const bm = captureLogicalSelection();
      if (!bm || bm.collapsed || !deleteLogicalSelection(bm, currentCaretViewport())) return false;
      clearCrossPageSelectionHighlight();
      event.preventDefault();
      return true;
    }

    // Backspace or Delete (with any modifier) in the document's only block, when it is empty, has nothing
    // to take: the web view would take the block itself, without an input event to refuse, leaving the
    // page without a paragraph and the body without the block's id.
    function keepSoleEmptyBlock(event) {
      if ((event.key !== 'Backspace' && event.key !== 'Delete') || state.compositionActive) return false;
      const sel = collapsedInEditor();
      const block = sel && directBlock(sel.anchorNode);
      if (!block || !SIMPLE_BLOCK.test(block.tagName) || isContinued(block) || LD.blockHasEditablePayload(block)) return false;
      // Pages a deletion emptied stay until balancing takes them away: they hold nothing either.
      const content = pageContentForNode(block);
      if (liveFlowBlocks(content).length !== 1) return false;
      for (const other of contents()) {
        if (other !== content && (runtime.isVirtualized(pageOf(other)) || liveFlowBlocks(other).length)) return false;
      }
      event.preventDefault();
      return true;
    }

    function contentTextLength(content) { return liveFlowBlocks(content).reduce((n, b) => n + LD.textLength(b), 0); }
    function caretOffsetInContentOf(content) {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount) return null;
      let n = 0;
      for (const b of liveFlowBlocks(content)) {
        if (b.contains(sel.anchorNode) || b === sel.anchorNode) return n + SEL.localTextOffset(b, sel.anchorNode, sel.anchorOffset);
        n += LD.textLength(b);
      }
      return sel.anchorNode === content ? (sel.anchorOffset === 0 ? 0 : n) : null;
    }

    function moveCaretToContentBoundary(content, toEnd) {
      const blocks = liveFlowBlocks(content);
      const block = toEnd ? blocks[blocks.length - 1] : blocks[0];
      content.focus({ preventScroll: true });
      const sel = doc.getSelection();
      if (!block) { sel.setBaseAndExtent(content, 0, content, 0); return true; }
      const p = selection.textPositionInFragment(block, toEnd ? LD.textLength(block) : 0);
      sel.setBaseAndExtent(p.node, p.offset, p.node, p.offset);
      rememberSelection();
      return true;
    }

    // The end of start-up: the caret goes to the start of the first page unless something else
    // already holds the focus (an opened or recovered document that placed it, a dialog), so the
    // student can type at once. A read-only page is left without one.
    function focusFirstPage() {
      const active = doc.activeElement;
      if (active && active !== doc.body && active !== doc.documentElement) return false;
      const first = contents()[0];
      if (!first || first.getAttribute('contenteditable') !== 'true') return false;
      return moveCaretToContentBoundary(first, false);
    }

    function handleCrossPageCaretKey(event, content) {
      if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey || state.compositionActive) return false;
      if (!['ArrowLeft', 'ArrowRight', 'Backspace', 'Delete'].includes(event.key)) return false;
      if ((event.key === 'Backspace' || event.key === 'Delete') && isTrackingChanges()) return false;
      const sel = collapsedInEditor();
      if (!sel) return false;
      const offset = caretOffsetInContentOf(content);
      if (offset === null) return false;
      const all = contents();
      const index = all.indexOf(content);
      const backward = event.key === 'ArrowLeft' || event.key === 'Backspace';
      if (backward && (offset !== 0 || index <= 0)) return false;
      if (!backward && (offset < contentTextLength(content) || index >= all.length - 1)) return false;
      const otherPage = all[index + (backward ? -1 : 1)].closest('.doc-page');
      if (runtime.isVirtualized(otherPage)) runtime.ensurePageHydrated(otherPage);
      const other = otherPage.querySelector('.page-content');
      event.preventDefault();
      if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') return moveCaretToContentBoundary(other, backward);
      const left = backward ? other : content;
      const right = backward ? content : other;
      if (seamDelete(left, right, backward)) return true;
      return moveCaretToContentBoundary(other, backward);
    }

    function seamDelete(left, right, backward) {
      const lb = liveFlowBlocks(left);
      const rb = liveFlowBlocks(right);
      const l = lb[lb.length - 1];
      const r = rb[0];
      if (l && r && l.getAttribute('data-doc-block-id') && l.getAttribute('data-doc-block-id') === r.getAttribute('data-doc-block-id')) {
        moveCaretToContentBoundary(backward ? left : right, backward);
        pageState.markContent(left);
        pageState.markContent(right);
        scheduleLiveUnderflowBalance(left);
        onEditorChange('', { preserveLiveLayout: true, delay: Math.max(SEAM_DELAY, editorReflowDelay()) });
        return true;
      }
      return joinPageBoundary(left, right);
    }

    function joinFlowBlocks(content) {
      return Array.from(content.children).filter((c) => !c.hasAttribute('data-doc-generated') && c.getAttribute('data-anchor') !== 'page');
    }
    function isFloating(el) { return el.matches('img.doc-image,.doc-shape,.doc-chart') && el.getAttribute('data-anchor') !== 'character'; }

    function joinPageBoundary(left, right) {
      const lFlow = joinFlowBlocks(left).filter((b) => !isFloating(b));
      const rFlow = joinFlowBlocks(right).filter((b) => !isFloating(b));
      const lb = lFlow[lFlow.length - 1];
      const rb = rFlow[0];
      const done = (label) => {
        pageState.markContent(left);
        pageState.markContent(right);
        if (label) onEditorChange(label, { preserveLiveLayout: true });
        if (measure.overflows(left)) scheduleLiveOverflowBalance(left);
        else {
          // The page after the seam gave up its first block or line: it takes text from the page after it
          // even when the page before the seam takes none of its own.
          state.underflowSeam = right;
          scheduleLiveUnderflowBalance(left);
        }
        return true;
      };
      if (lb && lb.matches('.page-break')) { lb.remove(); moveCaretToContentBoundary(right, false); return done(tr('historyPageBreakDeleted', 'Page break deleted')); }
      if (rb && rb.matches('.page-break')) { rb.remove(); moveCaretToContentBoundary(right, false); return done(tr('historyPageBreakDeleted', 'Page break deleted')); }
      if (rb && rb.getAttribute('data-page-break-before') === '1') { rb.setAttribute('data-page-break-before', '0'); return done(tr('historyPageBreakDeleted', 'Page break deleted')); }
      const lText = lFlow.filter((b) => !isBreak(b));
      const rText = rFlow.filter((b) => !isBreak(b));
      const l = lText[lText.length - 1];
      const r = rText[0];
      if (!l && r) {
        appendFlow(left, r);
        placeCaretAtBlockStart(r);
        return done(tr('historyParagraphsJoined', 'Paragraphs joined'));
      }
      if (!l || !r) return false;
      if (l.getAttribute('data-doc-block-id') && l.getAttribute('data-doc-block-id') === r.getAttribute('data-doc-block-id')) {
        moveCaretToContentBoundary(left, true);
        return done('');
      }
      const emptyish = (b) => !String(b.textContent || '').replace(/\u200b/g, '') && !b.querySelector('img,table,.doc-shape,.doc-image,.doc-chart,.doc-formula,[data-doc-object-id]');
      if (emptyish(r)) {
        r.remove();
        moveCaretToContentBoundary(left, true);
      } else if (emptyish(l)) {
        l.remove();
        placeCaretAtBlockStart(r);
      } else if (SIMPLE_BLOCK.test(l.tagName) && SIMPLE_BLOCK.test(r.tagName)) {
        const len = LD.textLength(l);
        const lcs = win.getComputedStyle(l);
        const rcs = win.getComputedStyle(r);
        const differing = LD.CARRIED_PROPS.filter((p) => lcs.getPropertyValue(p) !== rcs.getPropertyValue(p));
        let target = l;
        if (differing.length) {
          target = doc.createElement('span');
          for (const p of differing) target.style.setProperty(p, rcs.getPropertyValue(p));
          l.appendChild(target);
        }
        if (!LD.blockHasEditablePayload(l)) l.innerHTML = '';
        while (r.firstChild) target.appendChild(r.firstChild);
        const rid = r.getAttribute('data-doc-block-id');
        const lid = P.ensureDocumentBlockId(l);
        r.remove();
        for (const el of stack.querySelectorAll('[data-anchor-block-id]')) if (el.getAttribute('data-anchor-block-id') === rid) el.setAttribute('data-anchor-block-id', lid);
        const p = selection.textPositionInFragment(l, len);
        left.focus({ preventScroll: true });
        doc.getSelection().setBaseAndExtent(p.node, p.offset, p.node, p.offset);
        rememberSelection();
      } else return false;
      return done(tr('historyParagraphsJoined', 'Paragraphs joined'));
    }

    // ---- text commands ----

    function currentRange() { return activeRange(); }

    function computedSizePt(range) {
      const n = range.startContainer;
      const el = n.nodeType === 1 ? n : n.parentElement;
      const px = parseFloat(win.getComputedStyle(el).fontSize) || 16;
      return Math.round(px * 0.75 * 10) / 10;
    }

    function insertTypingMarker(style, kind) {
      const range = currentRange();
      const span = doc.createElement('span');
      span.setAttribute('data-talvo-typing', '1');
      if (kind) span.setAttribute('data-talvo-script', kind);
      applyStyle(span, style);
      span.textContent = '\u200b';
      range.insertNode(span);
      const sel = doc.getSelection();
      sel.setBaseAndExtent(span.firstChild, 1, span.firstChild, 1);
      rememberSelection();
      return true;
    }

    function applyInlineRangeCommand(command, value) {
      if (isDocumentProtected()) return false;
      const sel = doc.getSelection();
      if (!state.crossPage && !(sel && sel.rangeCount && selection.selectionInsideEditor(sel)) && !restoreSelection()) return false;
      const range = currentRange();
      if (!range || !pageContentForNode(range.startContainer)) return false;
      const bookmark = captureLogicalSelection();
      const viewport = currentCaretViewport();
      let cmd = command;
      let val = value;
      if (command === 'fontSizeGrow' || command === 'fontSizeShrink') {
        cmd = 'fontSize';
        val = nextFontSize(computedSizePt(range), command === 'fontSizeGrow');
      }
      const script = cmd === 'subscript' || cmd === 'superscript';
      if (range.collapsed) {
        if (cmd === 'removeFormat') return false;
        if (script) {
          const kind = cmd === 'subscript' ? 'sub' : 'super';
          for (let el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement; el && !el.matches('.page-content'); el = el.parentElement) {
            const k = scriptKind(el);
            if (!k) continue;
            if (k === kind) {
              if (el.tagName === 'SUB' || el.tagName === 'SUP') unwrap(el);
              else { el.removeAttribute('data-talvo-script'); el.style.removeProperty('vertical-align'); if (el.style.fontSize === '0.8em') el.style.removeProperty('font-size'); removeEmptyStyle(el); }
            } else {
              el.setAttribute('data-talvo-script', kind);
              el.style.setProperty('vertical-align', kind);
            }
            restoreLogicalSelection(bookmark);
            return commitLocalChange(tr('historyFormattingChanged', 'Formatting changed'), bookmark, viewport);
          }
        }
        const t = TOGGLES[cmd];
        const style = t ? inlineToggleStyle(cmd, !rangeInlineToggleCovered(range, cmd)) : inlineCommandStyle(cmd, val);
        if (!style) return false;
        return insertTypingMarker(style, script ? (cmd === 'subscript' ? 'sub' : 'super') : '');
      }
      if (!inlineCommandStyle(cmd, val) && cmd !== 'removeFormat') return false;
      const subs = selectionSubranges(range, stack);
      if (!subs.length) return false;
      formatSubranges(subs, cmd, val, doc);
      if (script) for (const el of Array.from(stack.querySelectorAll('span[data-talvo-script]'))) if (!el.textContent) el.remove();
      restoreLogicalSelection(bookmark);
      const label = cmd === 'removeFormat' ? tr('historyFormattingCleared', 'Formatting cleared') : tr('historyFormattingChanged', 'Formatting changed');
      return commitLocalChange(label, bookmark, viewport);
    }

    function selectedLogicalBlockRange(bookmark) {
      const bm = bookmark || captureLogicalSelection() || state.lastLogicalSelection;
      const blocks = canon.canonicalBlocks();
      blocks.forEach((b) => P.ensureDocumentBlockId(b));
      if (!bm) return { blocks, start: -1, end: -1, valid: false };
      const a = canonicalIndexOf(blocks, bm.anchor.blockId);
      const f = canonicalIndexOf(blocks, bm.focus.blockId);
      if (a < 0 && f < 0) return { blocks, start: -1, end: -1, valid: false };
      const i = a < 0 ? f : a;
      const j = f < 0 ? a : f;
      return { blocks, start: Math.min(i, j), end: Math.max(i, j), valid: true };
    }

    function mutateSelectedLogicalBlocks(mutator, label, snapshot, options) {
      const bm = (snapshot && snapshot.bookmark) || captureLogicalSelection() || state.lastLogicalSelection;
      const vp = (snapshot && snapshot.viewport) || currentCaretViewport();
      if (!bm) return false;
      const text = label || tr('historyParagraphChanged', 'Paragraph changed');
      if (!(options && options.forceFullReflow) && bm.anchor.blockId === bm.focus.blockId) {
        const frags = fragmentsOfId(bm.anchor.blockId);
        if (frags.length === 1) {
          const out = mutator(frags[0], 0);
          if (out && out !== frags[0]) { out.setAttribute('data-doc-block-id', bm.anchor.blockId); frags[0].replaceWith(out); }
          return commitLocalChange(text, bm, vp);
        }
      }
      const range = selectedLogicalBlockRange(bm);
      if (!range.valid) return false;
      const blocks = range.blocks.map((b, i) => {
        if (i < range.start || i > range.end) return b;
        const out = mutator(b, i - range.start) || b;
        P.ensureDocumentBlockId(out);
        return out;
      });
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocks);
      if (!restoreLogicalSelection(bm, vp)) restoreViewportExact(vp);
      state.model.html = serializeHtml();
      state.model.updatedAt = new Date().toISOString();
      pushHistory(text, state.model.html);
      markDirty(true);
      return true;
    }

    function applyAlignmentCommand(command) {
      const value = { justifyLeft: 'left', justifyCenter: 'center', justifyRight: 'right', justifyFull: 'justify' }[command];
      if (!value || isDocumentProtected()) return false;
      return mutateSelectedLogicalBlocks((block) => {
        const targets = block.matches('p,h1,h2,h3,h4,h5,h6,blockquote,ol,ul') ? [block] : Array.from(block.querySelectorAll('p,h1,h2,h3,h4,h5,h6,blockquote,ol,ul'));
        targets.forEach((t) => t.style.setProperty('text-align', value));
        return block;
      }, tr('historyParagraphChanged', 'Paragraph changed'));
    }

    function exec(command, value) {
      if (command === 'copy' || command === 'cut') {
        if (copyOrCut(command)) return;
        try { doc.execCommand(command); } catch (err) { win.console.warn(LOG, err); }
        return;
      }
      if (/^justify/.test(command)) applyAlignmentCommand(command);
      else applyInlineRangeCommand(command, value === undefined ? null : value);
      raf(() => syncRibbonToggleStates());
    }

    function insertTextAtSelection(text) {
      if (isDocumentProtected() || !restoreSelection()) return false;
      const range = currentRange();
      range.deleteContents();
      const node = doc.createTextNode(String(text));
      range.insertNode(node);
      doc.getSelection().setBaseAndExtent(node, node.nodeValue.length, node, node.nodeValue.length);
      rememberSelection();
      return true;
    }
    function insertHtmlAtSelection(html) {
      if (isDocumentProtected() || !restoreSelection()) return false;
      const range = currentRange();
      range.deleteContents();
      const frag = range.createContextualFragment(String(html));
      const last = frag.lastChild;
      range.insertNode(frag);
      if (last) { const r = doc.createRange(); r.setStartAfter(last); r.collapse(true); const sel = doc.getSelection(); sel.removeAllRanges(); sel.addRange(r); }
      rememberSelection();
      return true;
    }

    function syncRibbonToggleStates() {
      const range = currentRange();
      if (!range || !pageContentForNode(range.startContainer)) return;
      for (const b of doc.querySelectorAll('[data-command]')) {
        const cmd = b.getAttribute('data-command');
        let on = null;
        if (TOGGLES[cmd] || cmd === 'subscript' || cmd === 'superscript') on = rangeInlineToggleCovered(range, cmd);
        else if (/^justify/.test(cmd)) {
          const el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
          const block = el.closest(TEXT_BLOCK_SELECTOR);
          let align = block ? (block.style.textAlign || win.getComputedStyle(block).textAlign) : 'left';
          if (align === 'start') align = 'left';
          if (align === 'end') align = 'right';
          on = { justifyLeft: 'left', justifyCenter: 'center', justifyRight: 'right', justifyFull: 'justify' }[cmd] === align;
        }
        if (on === null) continue;
        setPressed(b, on);
      }
      // The list buttons show the list around the caret.
      const startEl = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
      const list = startEl && startEl.closest('li') ? startEl.closest('li').parentElement : null;
      for (const [id, tag] of [['bulletsButton', 'UL'], ['numberingButton', 'OL']]) {
        const b = $(id);
        if (!b) continue;
        const on = !!list && list.tagName === tag;
        setPressed(b, on);
      }
      const size = $('fontSizeSelect');
      if (size && doc.activeElement !== size) {
        const pt = computedSizePt(range);
        if ('value' in size && size.value !== String(pt)) size.value = String(pt);
      }
    }
    // This runs after every caret move: only a change is written, so an unchanged ribbon costs no layout.
    function setPressed(b, on) {
      b.classList.toggle('active-toggle', on);
      const pressed = on ? 'true' : 'false';
      if (b.getAttribute('aria-pressed') !== pressed) b.setAttribute('aria-pressed', pressed);
    }

    // Typing plain text keeps the caret in the element it was in, so what the ribbon, the style tile, the
    // page status and the paragraph fields show for that element stays right: their once-a-frame syncs skip
    // it. Any other key, a pointer press or a command ends the typing; a caret in another element syncs.
    function caretElement() {
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !sel.isCollapsed || !sel.anchorNode) return null;
      return sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement;
    }
    function unchangedByTyping(consumer) {
      const el = caretElement();
      // A block moved whole onto the next page keeps its element: the page counts too.
      const page = el ? el.closest('.page-content') : null;
      const last = typedContext.seen.get(consumer);
      const same = typedContext.typing && !!el && !!last && last.el === el && last.page === page;
      typedContext.seen.set(consumer, { el, page });
      return same;
    }
    function endTyping(event) {
      if (event.type === 'keydown' && event.key && event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) return;
      typedContext.typing = false;
    }

    // ---- listeners of a page content ----

    function bindEditors() {
      if (editorCmds) editorCmds.syncFormattingMarks();
      for (const content of contents()) {
        if (content.getAttribute('data-bound') === '1') continue;
        content.setAttribute('data-bound', '1');
        content.addEventListener('beforeinput', (e) => {
          // The document's undo history is the only one: the web view's own would bypass it.
          if (e.inputType === 'historyUndo' || e.inputType === 'historyRedo') { e.preventDefault(); return; }
          // A space after a sentence end closes that sentence's undo step before the next one starts.
          if (e.inputType === 'insertText' && /^\s/.test(String(e.data || '')) && state.saveTimer && !state.crossPage
            && SENTENCE_END.test(textBeforeCaret())) flushPendingHistory();
          noteEditStart();
          const afterAnchor = e.inputType === 'insertText' && !state.compositionActive && e.data && comments ? comments.pointAfterAnchorEnd() : null;
          if (afterAnchor) {
            e.preventDefault();
            if (isDocumentProtected()) return;
            typeAfterAnchor(content, afterAnchor, String(e.data));
            return;
          }
          if (tracked && tracked.handleTrackedBeforeInput(e)) return;
          if (handleSelectionReplaceBeforeInput(e)) return;
          if (handleCrossBlockSelectionBeforeInput(e)) return;
          if (handleTrailingSpaceInput(content, e)) return;
        });
        content.addEventListener('compositionstart', () => {
          state.compositionActive = true;
          state.compositionPending = false;
          cancelPendingCommit();
        });
        content.addEventListener('compositionend', (e) => {
          state.compositionActive = false;
          if (UI) UI.cleanTypingMarkers(content);
          if (tracked && tracked.afterComposition(e.data)) { state.compositionPending = false; return; }
          if (state.compositionPending) {
            state.compositionPending = false;
            if (measure.overflows(content)) scheduleLiveOverflowBalance(content);
            onEditorChange(tr('historyTextEntered', 'Text entered'), { preserveLiveLayout: true });
          }
        });
        content.addEventListener('input', (e) => onContentInput(content, e));
        content.addEventListener('keydown', (e) => onContentKeydown(content, e));
        content.addEventListener('keyup', (e) => {
          if ((e.key === 'Backspace' || e.key === 'Delete') && state.pendingNativeDeleteViewport) {
            const v = state.pendingNativeDeleteViewport;
            restoreViewportExact(v);
            raf(() => restoreViewportExact(v));
            state.lastStableCaretViewport = v;
          }
          rememberSelection();
        });
        content.addEventListener('mouseup', () => rememberSelection());
        content.addEventListener('focus', () => updateStatus());
      }
      afterReviewLayout();
    }

    // Typing at the end of a comment's anchor: the text goes just after the anchor. The web view
    // would put a caret placed there back inside, so the text node after it is written directly.
    function typeAfterAnchor(content, at, text) {
      if (isTrackingChanges() && tracked) { tracked.insertTrackedText(text, at); return; }
      let node = at.startContainer.childNodes[at.startOffset];
      if (!node || node.nodeType !== 3) {
        node = doc.createTextNode('');
        at.insertNode(node);
      }
      const data = /^ /.test(text) && !node.nodeValue ? '\u00a0' + text.slice(1) : text;
      node.insertData(0, data);
      doc.getSelection().setBaseAndExtent(node, data.length, node, data.length);
      rememberSelection();
      onContentInput(content, { inputType: 'insertText' });
    }

    function onContentInput(content, event) {
      const type = String(event.inputType || '');
      typedContext.typing = type === 'insertText' && !state.compositionActive;
      if (type.startsWith('delete') && state.pendingNativeDeleteViewport && !state.compositionActive) {
        const v = state.pendingNativeDeleteViewport;
        state.pendingNativeDeleteViewport = null;
        restoreViewportExact(v);
        raf(() => restoreViewportExact(v));
      }
      if (UI && !state.compositionActive) UI.cleanTypingMarkers(content);
      refreshPendingBalanceBookmark();
      state.burstTyping = state.burstTyping !== false && type === 'insertText';
      pageState.markContent(content);
      if (state.compositionActive) { state.compositionPending = true; return; }
      // Centred, right and decimal tabs follow the text typed after them.
      if (rulers) {
        const sel = doc.getSelection();
        const node = sel && sel.rangeCount ? sel.anchorNode : null;
        const el = node && (node.nodeType === 1 ? node : node.parentElement);
        const block = el && el.closest ? el.closest('[data-doc-block-id]') : null;
        if (block && block.querySelector('.doc-tab')) rulers.applyTabLayout(block);
      }
      if (measure.overflows(content)) scheduleLiveOverflowBalance(content);
      else if (type.startsWith('delete')) scheduleLiveUnderflowBalance(content);
      onEditorChange('', { preserveLiveLayout: true });
    }

    function onContentKeydown(content, event) {
      if (state.compositionActive || event.isComposing) return;
      // Keys that may join, split or move blocks work on the whole document.
      if (state.backgroundLayout && (['Enter', 'Backspace', 'Delete', 'Tab'].includes(event.key) || event.ctrlKey || event.metaKey || event.altKey)) {
        finishBackgroundLayout();
      }
      const plain = plainDeleteKey(event) && doc.getSelection().isCollapsed;
      if (plain) state.pendingNativeDeleteViewport = state.lastStableCaretViewport || currentCaretViewport();
      if (/^(Arrow|Home$|End$|Page(Up|Down)$)/.test(event.key) && navigator().handleKey(event)) return;
      if (['Enter', 'Backspace', 'Delete'].includes(event.key) || isTabKey(event)) noteEditStart();
      if (handleTabKey(event)) return;
      if (handleTableBoundaryKey(event)) return;
      if (handleParagraphEnter(event)) return;
      if (handleBlankPageDeleteKey(event)) return;
      if (keepSoleEmptyBlock(event)) return;
      if (handleEmptyParagraphBoundaryKey(event)) return;
      if (handleCrossBlockSelectionDeleteKey(event)) return;
      if (handleCrossPageCaretKey(event, content)) {
        state.pendingNativeDeleteViewport = null;
        showCaretAfterSeamEdit(event);
        state.lastStableCaretViewport = currentCaretViewport();
      }
    }
    // An edit shows the caret, as the web view does after its own edits; Backspace and Delete at a page's
    // edge are done here, so the view goes to the caret here, before balancing places the pages after it.
    function showCaretAfterSeamEdit(event) {
      if (event.key === 'Backspace' || event.key === 'Delete') ensureCaretVisibleInEditor(24);
    }

    // ---- Tab ----
    // Tab never leaves the page: in a table cell it moves between cells (a new row after the last), in a
    // list item it moves the item a level in (a tab where it cannot), in a paragraph it inserts a tab;
    // Shift+Tab outdents.
    const TAB_INDENT_MM = 6.35;
    // Shift+Tab arrives from GTK as its left-tab key, which the web view names "Unidentified".
    function isTabKey(event) { return event.key === 'Tab' || event.code === 'Tab' || event.keyCode === 9; }
    function handleTabKey(event) {
      if (!isTabKey(event) || event.ctrlKey || event.metaKey || event.altKey || state.compositionActive) return false;
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !pageContentForNode(sel.anchorNode)) return false;
      event.preventDefault();
      if (isDocumentProtected()) return true;
      const cell = cellFromNode(sel.focusNode);
      if (cell && !state.crossPage) {
        if (tableUi) tableUi.moveToAdjacentCell(cell, !event.shiftKey);
        return true;
      }
      const el = sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement;
      const block = el && el.closest(TEXT_BLOCK_SELECTOR);
      if (!block || !pageContentForNode(block)) return true;
      // In a list item Tab and Shift+Tab move the item a level in or out.
      if (block.closest('li') && paragraphs && paragraphs.adjustListIndent(event.shiftKey ? -1 : 1)) return true;
      if (event.shiftKey) { outdentBlock(block); return true; }
      insertDocumentTab();
      return true;
    }
    function outdentBlock(block) {
      const item = block.closest('li');
      const list = item && item.parentElement;
      const parentItem = list && list.parentElement && list.parentElement.closest('li');
      if (item && parentItem) {
        // A nested item moves one level out, after its parent item, taking its following siblings along.
        const bookmark = captureLogicalSelection();
        const tail = Array.from(list.children).slice(Array.from(list.children).indexOf(item) + 1);
        if (tail.length) { const sub = list.cloneNode(false); tail.forEach((t) => sub.appendChild(t)); item.appendChild(sub); }
        parentItem.after(item);
        if (!list.children.length) list.remove();
        pageState.markContent(pageContentForNode(parentItem));
        if (bookmark) restoreLogicalSelection(bookmark);
        onEditorChange(tr('historyParagraphChanged', 'Paragraph changed'));
        return true;
      }
      const target = item ? item.closest('ol,ul') : block;
      const mm = (parseFloat(target.style.marginLeft) || 0) * (/mm$/.test(target.style.marginLeft) ? 1 : 25.4 / 96);
      const next = Math.max(0, Math.round((mm - TAB_INDENT_MM) * 100) / 100);
      return mutateSelectedLogicalBlocks((b) => {
        if (next > 0) b.style.marginLeft = next + 'mm'; else b.style.removeProperty('margin-left');
        if (!b.getAttribute('style')) b.removeAttribute('style');
        return b;
      }, tr('historyParagraphChanged', 'Paragraph changed'));
    }
    function insertDocumentTab() {
      if (state.crossPage || !doc.getSelection().isCollapsed) {
        const bm = captureLogicalSelection();
        if (!(bm && deleteLogicalSelection(bm, currentCaretViewport(), { defer: true }))) doc.getSelection().getRangeAt(0).deleteContents();
        clearCrossPageSelectionHighlight();
      }
      const sel = doc.getSelection();
      let range = sel.getRangeAt(0);
      const hostEl = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
      const marker = hostEl && hostEl.closest('[data-talvo-typing="tab"]');
      if (marker) { range = doc.createRange(); range.setStartBefore(marker); range.collapse(true); marker.remove(); }
      const tab = doc.createElement('span');
      tab.className = 'doc-tab';
      tab.setAttribute('contenteditable', 'false');
      tab.setAttribute('aria-label', tr('tabStop', 'Tab stop'));
      tab.textContent = '\t';
      range.insertNode(tab);
      const caret = selection.caretAfterTab(tab);
      const content = pageContentForNode(tab);
      if (content) content.focus({ preventScroll: true });
      sel.setBaseAndExtent(caret.node, caret.offset, caret.node, caret.offset);
      rememberSelection();
      if (rulers) rulers.applyTabLayout(tab.parentElement.closest('[data-doc-block-id]') || content || stack);
      if (content) {
        pageState.markContent(content);
        if (measure.overflows(content)) scheduleLiveOverflowBalance(content);
      }
      onEditorChange(tr('historyTabInserted', 'Tab inserted'), { preserveLiveLayout: true });
      return true;
    }

    // Backspace at the start of a paragraph right after a table goes into the table's last cell and
    // never merges the paragraph into it; an empty paragraph there (with more text after it) goes away.
    function handleTableBoundaryKey(event) {
      if (!plainDeleteKey(event) || event.key !== 'Backspace' || isTrackingChanges() || isDocumentProtected()) return false;
      const sel = collapsedInEditor();
      if (!sel) return false;
      const block = directBlock(sel.anchorNode);
      if (!block || !SIMPLE_BLOCK.test(block.tagName) || block.closest('td,th')) return false;
      const bm = captureLogicalSelection();
      if (!bm || bm.anchor.offset !== 0 || bm.anchor.blockId !== block.getAttribute('data-doc-block-id')) return false;
      let prev = block.previousElementSibling;
      while (prev && prev.hasAttribute('data-doc-generated')) prev = prev.previousElementSibling;
      if (!prev) {
        const content = pageContentForNode(block);
        const i = contents().indexOf(content);
        if (liveFlowBlocks(content)[0] !== block || i <= 0) return false;
        const before = liveFlowBlocks(hydratedContent(contents()[i - 1]));
        prev = before[before.length - 1];
      }
      if (!prev || prev.tagName !== 'TABLE') return false;
      event.preventDefault();
      const id = prev.getAttribute('data-doc-object-id');
      const frags = id ? Array.from(stack.querySelectorAll('table[data-doc-object-id]')).filter((t) => t.getAttribute('data-doc-object-id') === id) : [prev];
      const last = frags[frags.length - 1];
      const cells = last ? Array.from(last.querySelectorAll('td,th')) : [];
      const cell = cells[cells.length - 1];
      const empty = !String(block.textContent || '').replace(/\u200b/g, '') && !LD.blockHasEditablePayload(block);
      const more = !!canonicalNextAfter(block);
      if (empty && more) {
        const content = pageContentForNode(block);
        for (const f of fragmentsOfId(block.getAttribute('data-doc-block-id'))) f.remove();
        pageState.markContent(content);
        scheduleLiveUnderflowBalance(content);
        onEditorChange(tr('historyParagraphsJoined', 'Paragraphs joined'), { preserveLiveLayout: true });
      }
      if (cell) {
        const content = pageContentForNode(cell);
        content.focus({ preventScroll: true });
        const p = selection.textPositionInFragment(cell, LD.textLength(cell));
        doc.getSelection().setBaseAndExtent(p.node, p.offset, p.node, p.offset);
        rememberSelection();
      }
      return true;
    }
    function canonicalNextAfter(block) {
      const id = block.getAttribute('data-doc-block-id');
      const frags = fragmentsOfId(id);
      const lastFrag = frags[frags.length - 1] || block;
      let n = lastFrag.nextElementSibling;
      while (n && n.hasAttribute('data-doc-generated')) n = n.nextElementSibling;
      if (n) return n;
      const all = contents();
      for (let i = all.indexOf(pageContentForNode(lastFrag)) + 1; i < all.length; i += 1) {
        const f = liveFlowBlocks(hydratedContent(all[i]));
        if (f.length) return f[0];
      }
      return null;
    }

    // ---- shortcuts ----

    function focusInPage() {
      const active = doc.activeElement;
      if (!active || active === doc.body || active === doc.documentElement) return true;
      if (active.closest('.page-content,.doc-note-text[data-note-edit]')) return true;
      if (active.closest('.modal,[role="dialog"]')) return false;
      return !active.matches(FIELD_SELECTOR);
    }
    // A toolbar or a tab bar (the ribbon's groups and tabs) keeps the arrow keys to move among its
    // buttons: they do not nudge the selected picture there.
    function focusInBar() {
      const active = doc.activeElement;
      return !!(active && active.closest && active.closest('[role="toolbar"],[role="tablist"]'));
    }
    // A ribbon list has no undo of its own: Ctrl+Z there undoes the change its choice just made.
    function historyFocus() {
      if (focusInPage()) return true;
      const active = doc.activeElement;
      return active.tagName === 'SELECT' && !active.closest('.modal,[role="dialog"]');
    }
    function pageEditorActive() {
      const active = doc.activeElement;
      if (active && active.closest && active.closest('.page-content')) return true;
      const sel = doc.getSelection();
      return !!(sel && sel.rangeCount && pageContentForNode(sel.anchorNode));
    }

    function selectAllDocument() {
      const all = contents();
      if (!all.length) return;
      const first = contentBoundary(all[0], false);
      const last = contentBoundary(all[all.length - 1], true);
      setCrossPageSelection(first, last);
    }

    // The start or end point of a page content's text (its page hydrated first).
    function hydratedContent(content) {
      const page = content && content.closest('.doc-page');
      if (!page) return content;
      if (runtime.isVirtualized(page)) runtime.ensurePageHydrated(page);
      return page.querySelector('.page-content');
    }
    function contentBoundary(content, toEnd, flowOnly) {
      const c = hydratedContent(content);
      if (!c) return null;
      const blocks = flowOnly ? liveFlowBlocks(c).filter((b) => !b.hasAttribute('data-doc-generated')) : liveFlowBlocks(c);
      const block = toEnd ? blocks[blocks.length - 1] : blocks[0];
      if (!block) return flowOnly ? null : { node: c, offset: 0 };
      const p = selection.textPositionInFragment(block, toEnd ? LD.textLength(block) : 0);
      return { node: p.node, offset: p.offset };
    }
    // Keeps a point of the document in view (the caret, or the moving end of a held selection).
    function ensurePointVisible(point, edge) {
      if (!point) return ensureCaretVisibleInEditor(edge);
      const e = edge === undefined ? 24 : edge;
      const rect = SEL.rectOfPoint(doc, point.node, point.offset);
      if (!rect) return false;
      const view = scroll.getBoundingClientRect();
      if (rect.top < view.top + e) { scroll.scrollTop -= view.top + e - rect.top; return true; }
      if (rect.bottom > view.bottom - e) { scroll.scrollTop += rect.bottom - (view.bottom - e); return true; }
      return false;
    }
    function moveCaretToDocumentEdge(toEnd) {
      const all = contents();
      if (!all.length) return false;
      // A page holding only generated text (the endnotes gathered on their own page) has nowhere to
      // type: keys typed there were dropped with the next endnote update. The edge is the last (first)
      // page with a flow block.
      let point = null;
      for (let i = toEnd ? all.length - 1 : 0; !point && i >= 0 && i < all.length; i += toEnd ? -1 : 1) point = contentBoundary(all[i], toEnd, true);
      if (!point) point = contentBoundary(all[toEnd ? all.length - 1 : 0], toEnd);
      if (!point) return false;
      clearCrossPageSelectionHighlight();
      const content = pageContentForNode(point.node) || point.node;
      content.focus({ preventScroll: true });
      doc.getSelection().setBaseAndExtent(point.node, point.offset, point.node, point.offset);
      rememberSelection();
      ensurePointVisible(point);
      raf(() => ensurePointVisible(point));
      return true;
    }

    // The selection's two ends as DOM points, the held cross-page one included.
    function selectionEnds() {
      if (state.crossPage) {
        const a = resolvedPoint(state.crossPage.bookmark.anchor);
        const f = resolvedPoint(state.crossPage.bookmark.focus);
        if (a && f) return { anchor: a, focus: f, held: true, collapsed: false };
      }
      const sel = doc.getSelection();
      if (!sel || !sel.rangeCount || !pageContentForNode(sel.anchorNode) || !pageContentForNode(sel.focusNode)) return null;
      return { anchor: { node: sel.anchorNode, offset: sel.anchorOffset }, focus: { node: sel.focusNode, offset: sel.focusOffset }, held: false, collapsed: sel.isCollapsed };
    }
    function applySelectionPoints(anchor, focus, o) {
      if (o && o.collapsed) {
        clearCrossPageSelectionHighlight();
        const content = pageContentForNode(focus.node);
        if (content) content.focus({ preventScroll: true });
        doc.getSelection().setBaseAndExtent(focus.node, focus.offset, focus.node, focus.offset);
        rememberSelection();
      } else setCrossPageSelection(anchor, focus);
      ensurePointVisible(focus);
    }
    let caretNavigator = null;
    function navigator() {
      if (caretNavigator) return caretNavigator;
      caretNavigator = SEL.createCaretNavigator({
        document: doc,
        contents,
        pageContentForNode,
        hydrate: hydratedContent,
        contentBoundary,
        selectionEnds,
        applySelection: applySelectionPoints,
        scroll,
        pointFromClient: pagePointFromClient
      });
      return caretNavigator;
    }

    // A shortcut runs its command by name; a command that cannot run leaves the key to the browser.
    function runShortcut(action, event) {
      if (!commands.can(action)) return false;
      return commands.run(action, undefined, { event, source: 'shortcut' });
    }

    // ---- appearance and language, from the File tab ----

    function currentAppearance() { return doc.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light'; }
    function storeSetting(key, value) {
      const suite = win.TalvoSuite;
      if (!suite || !suite.settings || typeof suite.settings.set !== 'function') return Promise.resolve(false);
      return Promise.resolve(suite.settings.set(key, value)).catch((err) => { win.console.warn(LOG, err); return false; });
    }
    function toggleTheme() {
      const next = currentAppearance() === 'dark' ? 'light' : 'dark';
      applyTheme(next);
      return storeSetting('ui.appearance', next);
    }
    function setInterfaceLanguage(code) {
      closeMenus();
      const language = resolveLanguage(code, 'en');
      doc.documentElement.lang = language;
      const i18n = win.TalvoI18n;
      const stored = storeSetting('ui.language', language);
      const loaded = i18n && typeof i18n.load === 'function' ? Promise.resolve(i18n.load(language)).then(() => {
        if (typeof i18n.localizeDocument === 'function') i18n.localizeDocument(doc);
      }) : Promise.resolve();
      return Promise.all([stored, loaded]).then(() => {
        applyTheme(currentAppearance());
        updateStatus();
        renderHistoryPopover();
        syncTitle();
      });
    }

    // ---- change case ----

    // Replaces the text of the selection, node by node, so formatting and structure stay as they are.
    function changeCase(mode) {
      closeMenus();
      if (isDocumentProtected()) return false;
      const sel = doc.getSelection();
      if (!state.crossPage && !(sel && sel.rangeCount && selection.selectionInsideEditor(sel)) && !restoreSelection()) return false;
      const range = currentRange();
      if (!range || range.collapsed || !pageContentForNode(range.startContainer)) return false;
      const bookmark = captureLogicalSelection();
      const viewport = currentCaretViewport();
      const nodes = [];
      const walker = doc.createTreeWalker(range.commonAncestorContainer.nodeType === 1 ? range.commonAncestorContainer : range.commonAncestorContainer.parentNode, 4);
      for (let n = walker.currentNode.nodeType === 3 ? walker.currentNode : walker.nextNode(); n; n = walker.nextNode()) {
        if (range.intersectsNode(n)) nodes.push(n);
      }
      // The word state runs across nodes, so "hello <b>world</b>" capitalises both words.
      let previous = range.startContainer.nodeType === 3 ? range.startContainer.nodeValue.slice(0, range.startOffset).slice(-1) : '';
      for (const n of nodes) {
        const from = n === range.startContainer ? range.startOffset : 0;
        const to = n === range.endContainer ? range.endOffset : n.nodeValue.length;
        if (to <= from) continue;
        const text = n.nodeValue;
        const piece = changeCaseText(text.slice(from, to), mode, previous);
        previous = text.slice(from, to).slice(-1);
        if (piece !== text.slice(from, to)) n.nodeValue = text.slice(0, from) + piece + text.slice(to);
      }
      restoreLogicalSelection(bookmark);
      return commitLocalChange(tr('historyCaseChanged', 'Case changed'), bookmark, viewport);
    }

    // ---- the table tab's select menu and cell alignment ----

    function selectTablePart(kind) {
      closeMenus();
      const table = selectedTable();
      const cell = currentTableCell();
      if (!table || !cell) return false;
      const tableId = table.getAttribute('data-doc-object-id');
      const id = cell.getAttribute('data-doc-cell-id');
      const band = kind === 'row' || kind === 'column' || kind === 'table' ? tableUi.tableBandCellIds(tableId, id, kind) : null;
      const ids = Array.from(new Set((band && band.length ? band : [id]).filter(Boolean)));
      Object.assign(tableSelection, { tableId, ids, primary: id, anchor: id });
      tableUi.applyTableCellSelectionClasses(tableId, ids);
      return true;
    }

    // ---- Escape ----

    // Escape closes the layer on top: a dialog, else the open menus and popovers, focus mode, the find
    // panel and the quick form.
    function escapeCascade() {
      const top = topDialog();
      if (top) { closeDialog(top); return true; }
      let closed = false;
      const closers = [
        () => { const pop = $('historyPopover'); if (pop && !pop.classList.contains('hidden')) { closeHistoryPopover(); closed = true; } },
        () => { if (textMenu) textMenu.close(); },
        () => { if (doc.querySelector('.file-popup:not(.hidden),.context-menu:not(.hidden)')) { closeMenus(); closed = true; } },
        () => {
          if (!doc.body.classList.contains('focus-mode')) return;
          if (view) view.toggleFocusMode(false); else doc.body.classList.remove('focus-mode');
          closed = true;
        },
        () => {
          const p = $('findReplacePanel');
          if (!p || p.classList.contains('hidden')) return;
          if (editorCmds) editorCmds.closeFindReplace(); else p.classList.add('hidden');
          closed = true;
        },
        () => {
          if (quickForm && quickForm.isOpen()) { quickForm.close(); closed = true; } else if (dialogOpen('quickFormDialog')) { hideDialog('quickFormDialog'); closed = true; }
        }
      ];
      closers.forEach((fn) => { try { fn(); } catch (err) { win.console.warn(LOG, err); } });
      // Nothing else open: Escape lets go of the selected objects.
      if (!closed && objects && objects.selection.ids().length) { objects.selection.clear(); closed = true; }
      return closed;
    }

    function onDocumentKeydown(event) {
      const ctx = shortcutContext(event, {
        composing: state.compositionActive,
        pageEditorActive: pageEditorActive(),
        noteActive: !!(notes && notes.noteEditorActive()),
        objectActive: state.selectedObjects.length > 0,
        floatingObjectActive: state.selectedObjects.some((el) => el.matches('img.doc-image,.doc-shape,.doc-chart') && el.getAttribute('data-anchor') !== 'character'),
        focusInPage: focusInPage(),
        focusInBar: focusInBar(),
        historyFocus: historyFocus()
      });
      // A key the page editor already acted on (a selection extended across pages, Tab) is done.
      if (event.defaultPrevented) return;
      const action = matchShortcut(ctx);
      if (!action) return;
      if (action === 'escape') { if (escapeCascade()) event.preventDefault(); return; }
      if (runShortcut(action, event)) event.preventDefault();
    }

    // ---- ribbon and page bindings ----

    // ---- the window title and the document's marks ----

    let titleState = null;
    function documentTitle() {
      if (titleState) return titleState;
      const DS = win.TalvoDocumentSettingsController;
      if (!DS) return null;
      titleState = DS.create({
        window: win,
        document: doc,
        appName: 'Talvo Voduz',
        getTitle: () => String((state.model && state.model.title) || '').trim() || tr('untitledDocument', 'Untitled document'),
        getDirty: () => state.dirty
      });
      return titleState;
    }
    // The title a title field shows: an untitled document saved as a project goes by the project's name.
    function shownTitle() {
      const desk = win.talvoDesktop;
      let path = '';
      try { path = desk && typeof desk.getProjectPath === 'function' ? desk.getProjectPath() : ''; } catch (err) { path = ''; }
      return P.shownDocumentTitle(state.model && state.model.title, path, tr('untitledDocument', 'Untitled document'));
    }
    function syncTitle(extra) {
      const t = documentTitle();
      if (!t) return;
      try { t.sync(extra); } catch (err) { win.console.warn(LOG, err); }
    }

    // ---- dialogs ----

    // Static dialogs of the page: Apply applies (and closes, unless it answers false), Cancel and Escape
    // close. The fields of a dialog belong to it and are read by its Apply.
    const dialogs = new Map();
    function registerDialog(id, spec) {
      const el = $(id);
      if (!el) return;
      dialogs.set(id, spec);
      const closeName = 'dialog.close.' + id;
      commands.define(closeName, { run: () => { closeDialog(id); } });
      if (spec.cancelButton) commands.bind('#' + spec.cancelButton, closeName, { keepSelection: false });
      if (spec.applyButton && spec.apply) {
        const applyName = 'dialog.apply.' + id;
        commands.define(applyName, { run: () => spec.apply() });
        commands.bind('#' + spec.applyButton, applyName, { keepSelection: false });
      }
      commands.own('#' + id + ' .dialog-body :is(input,select,textarea,button)', id);
    }
    function dialogOpen(id) { const el = $(id); return !!el && !el.classList.contains('hidden'); }
    function showDialog(id, focusSelector) {
      const el = $(id);
      if (!el) return false;
      el.classList.remove('hidden');
      const first = el.querySelector(focusSelector || '.dialog-body input,.dialog-body select,.dialog-actions .primary');
      if (first) raf(() => { try { first.focus(); } catch (err) { /* detached */ } });
      return true;
    }
    // Focus left on a control of the hidden dialog would keep the next keys (Ctrl+Z) from the document.
    function hideDialog(id) {
      const el = $(id);
      if (!el) return;
      const focused = el.contains(doc.activeElement) ? doc.activeElement : null;
      el.classList.add('hidden');
      if (focused && typeof focused.blur === 'function') focused.blur();
    }
    function closeDialog(id) {
      const spec = dialogs.get(id);
      if (spec && spec.cancel) spec.cancel(); else hideDialog(id);
      hideDialog(id);
      restoreSelection();
    }
    // The dialog on top: the last open one in page order.
    function topDialog() {
      const open = Array.from(dialogs.keys()).filter(dialogOpen);
      return open.length ? open[open.length - 1] : null;
    }

    // ---- a new document ----

    const NEW_MARGINS = Object.freeze({
      normal: { top: 25.4, right: 25.4, bottom: 25.4, left: 25.4 },
      narrow: { top: 12.7, right: 12.7, bottom: 12.7, left: 12.7 },
      wide: { top: 25.4, right: 50.8, bottom: 25.4, left: 50.8 }
    });
    const NEW_PAGE_SIZES = ['A4', 'Letter', 'Legal', 'A5', 'A3'];
    // File > New after the unsaved-changes question: the New Document dialog.
    function showNewDocumentDialog() {
      const title = $('newDocumentTitle');
      if (title) title.value = tr('untitledDocument', 'Untitled document');
      if (!showDialog('newDocumentDialog', '#newDocumentTitle')) return createNewDocument({});
      return true;
    }
    // Create: an unbound, untitled document. The project path and the recovery snapshot are forgotten
    // first, so the next save asks where to save and never overwrites the project open before.
    async function createNewDocument(choice) {
      const c = choice || {};
      const read = (id) => { const el = $(id); return el ? String(el.value || '') : ''; };
      const size = NEW_PAGE_SIZES.includes(c.size || read('newPageSize')) ? (c.size || read('newPageSize')) : 'A4';
      const orientation = (c.orientation || read('newOrientation')) === 'landscape' ? 'landscape' : 'portrait';
      const margins = NEW_MARGINS[c.margins || read('newMargins')] || NEW_MARGINS.normal;
      const title = String(c.title != null ? c.title : read('newDocumentTitle')).trim() || tr('untitledDocument', 'Untitled document');
      const notes = win.TalvoAuthorshipJournal;
      if (notes && typeof notes.reset === 'function') { try { notes.reset({ discardPrevious: true }); } catch (err) { win.console.warn(LOG, err); } }
      const api = win.talvoDesktop;
      await Promise.all([
        Promise.resolve(recovery ? recovery.clear() : null).catch(() => null),
        Promise.resolve(api && typeof api.clearProjectPath === 'function' ? api.clearProjectPath() : null).catch(() => null)
      ]);
      cancelPendingCommit();
      const model = P.newDocumentModel({ title, language: doc.documentElement.lang || 'en' });
      model.page = P.normalizePageSpec({ size, orientation, margins: Object.assign({}, margins) });
      state.model = model;
      P.ensureSectionsModel(state.model);
      stack.replaceChildren();
      distributeBlocks(blocksFromHtml(state.model.html));
      resetHistoryState();
      pushHistory(tr('historyNewDocument', 'New document'), null);
      markDirty(false);
      syncTitle({ recovered: false, saving: false });
      hideDialog('newDocumentDialog');
      moveCaretToContentBoundary(contents()[0], false);
      commands.refresh();
      return true;
    }

    function reportError(err) {
      win.console.error(LOG, err);
      showToast(err && err.message ? err.message : String(err));
    }
    function runAsync(fn) {
      try {
        Promise.resolve(fn()).catch(reportError);
      } catch (err) { reportError(err); }
    }

    // The tab bar: a tab shows its own panel and hides the others.
    function activateTab(key) {
      for (const t of doc.querySelectorAll('.ribbon-tab[data-tab]')) t.classList.toggle('active', t.getAttribute('data-tab') === key);
      for (const p of doc.querySelectorAll('.ribbon-panel')) {
        p.classList.toggle('active', (p.getAttribute('data-panel') || p.getAttribute('data-contextual')) === key);
      }
    }

    // Drop-down menus: a trigger opens the menu beside it (or the one its aria-controls names). The UI kit
    // floats an open menu in the body, so the pairing is remembered on the trigger.
    function menuOf(trigger) {
      const id = trigger.getAttribute('aria-controls');
      let menu = id ? $(id) : null;
      if (!menu && trigger.parentElement) menu = trigger.parentElement.querySelector(':scope > .file-popup,:scope > .context-menu');
      if (!menu) return null;
      if (!menu.id) menu.id = 'talvo-menu-' + Math.random().toString(36).slice(2, 10);
      trigger.setAttribute('aria-controls', menu.id);
      return menu;
    }
    function menuOpen(menu) { return !!menu && !menu.classList.contains('hidden') && !menu.hidden; }
    // The Wrap Text and Anchor menus of an object kind's tab: `<kind>.wrap` and `<kind>.anchor` act on
    // the selected object of that kind and close the menu.
    function bindWrapAndAnchor(kind, o) {
      commands.bind('#' + kind + 'WrapButton', 'menu');
      commands.bind('#' + kind + 'AnchorButton', 'menu');
      commands.define(kind + '.wrap', { run: (mode) => { closeMenus(); objects.applySelectedWrap(kind, mode); }, enabled: o.enabled });
      commands.bind(o.wrapItem, kind + '.wrap', { value: (el) => el.getAttribute(o.wrapAttr) });
      commands.define(kind + '.anchor', { run: (anchor) => { closeMenus(); objects.applySelectedAnchor(kind, anchor); }, enabled: o.enabled });
      commands.bind('[' + o.anchorAttr + ']', kind + '.anchor', { value: (el) => el.getAttribute(o.anchorAttr) });
    }
    function closeMenus(except) {
      for (const menu of doc.querySelectorAll('.file-popup,.context-menu')) {
        if (menu === except || !menuOpen(menu) || menu.id === 'historyPopover') continue;
        const UIK = win.TalvoUI;
        if (UIK && typeof UIK.closeFloating === 'function' && menu.classList.contains('talvo-ui-popover')) UIK.closeFloating(menu, { restoreFocus: false });
        else menu.classList.add('hidden');
        for (const t of doc.querySelectorAll('[aria-controls="' + menu.id + '"]')) t.setAttribute('aria-expanded', 'false');
      }
    }
    function toggleMenu(trigger) {
      const menu = menuOf(trigger);
      if (!menu) return false;
      if (menuOpen(menu)) { closeMenus(); return true; }
      closeMenus(menu);
      const UIK = win.TalvoUI;
      if (UIK && typeof UIK.openPopover === 'function') UIK.openPopover(menu, { anchor: trigger, placement: 'bottom-start', gap: 5, margin: 8 });
      else menu.classList.remove('hidden');
      trigger.setAttribute('aria-expanded', 'true');
      return true;
    }

    // Inline and paragraph formatting buttons carry their command in data-command.
    const FORMAT_COMMANDS = ['bold', 'italic', 'underline', 'strikeThrough', 'subscript', 'superscript', 'removeFormat',
      'fontSizeGrow', 'fontSizeShrink', 'justifyLeft', 'justifyCenter', 'justifyRight', 'justifyFull'];
    const editable = () => !isDocumentProtected();

    function bindRibbon() {
      commands.define('ribbon.tab', { run: (key) => { activateTab(key); } });
      commands.bind('.ribbon-tab[data-tab]', 'ribbon.tab', { value: (el) => el.getAttribute('data-tab') });
      commands.define('menu', { run: (arg, ctx) => toggleMenu(ctx.element) });
      for (const name of FORMAT_COMMANDS) {
        commands.define(name, { run: () => { exec(name); }, enabled: editable });
        commands.bind('[data-command="' + name + '"]', name);
      }
      commands.define('fontName', { run: (v) => { if (v) exec('fontName', v); }, enabled: editable });
      commands.bind('#fontFamilySelect', 'fontName', { event: 'change' });
      commands.define('fontSize', { run: (v) => { exec('fontSize', v); }, enabled: editable });
      commands.bind('#fontSizeSelect', 'fontSize', { event: 'change' });
      commands.define('foreColor', { run: (v) => { exec('foreColor', v); }, enabled: editable });
      commands.bind('#textColorInput', 'foreColor', { event: 'change' });
      commands.define('hiliteColor', { run: (v) => { exec('hiliteColor', v); }, enabled: editable });
      commands.bind('#highlightColorInput', 'hiliteColor', { event: 'change' });
      commands.bind('#highlightColorInput', 'hiliteColor', { event: 'talvo:color-none', value: () => 'transparent' });
      // Typing not yet committed is undoable too: undo commits it first.
      commands.define('undo', { run: () => { undo(); }, enabled: () => history.canUndo() || !!state.saveTimer });
      commands.define('redo', { run: () => { redo(); }, enabled: () => history.canRedo() });
      commands.define('history.panel', {
        run: (arg, ctx) => {
          const pop = $('historyPopover');
          if (pop && !pop.classList.contains('hidden')) closeHistoryPopover(); else openHistoryPopover(ctx.element);
        }
      });
      commands.define('history.restore', { run: (index) => { restoreHistory(Number(index)); closeHistoryPopover(); } });
      commands.bind('[data-history-action="undo"]', 'undo');
      commands.bind('[data-history-action="redo"]', 'redo');
      commands.bind('[data-history-action]:not([data-history-action="undo"]):not([data-history-action="redo"])', 'history.panel');
      commands.bind('#historyList .history-entry', 'history.restore', { value: (el) => el.getAttribute('data-history-index') });
      // From the keyboard copy and cut go through the host's clipboard where there is one, else the key
      // stays the browser's (whose copy and cut events the clipboard module answers); from the ribbon the
      // browser's own command stands in.
      for (const name of ['copy', 'cut']) {
        commands.define(name, {
          run: (arg, ctx) => {
            if (ctx.source === 'shortcut') return copyOrCut(name);
            exec(name);
            return true;
          }
        });
        commands.bind('[data-edit-action="' + name + '"]', name);
      }
      commands.define('selectAll', { run: () => { selectAllDocument(); } });
      commands.bind('#selectAllButton', 'selectAll');
      commands.define('documentStart', { run: () => { moveCaretToDocumentEdge(false); } });
      commands.define('documentEnd', { run: () => { moveCaretToDocumentEdge(true); } });
      commands.define('changeCase', { run: (mode) => changeCase(mode), enabled: editable });
      commands.bind('#changeCaseButton', 'menu');
      commands.bind('[data-change-case]', 'changeCase', { value: (el) => el.getAttribute('data-change-case') });
      commands.define('theme.toggle', { run: () => toggleTheme() });
      commands.bind('#themeToggleButton', 'theme.toggle');
      commands.define('ui.language', { run: (code) => setInterfaceLanguage(code) });
      commands.bind('#uiLanguageButton', 'menu');
      commands.bind('[data-ui-lang]', 'ui.language', { value: (el) => el.getAttribute('data-ui-lang') });
      // Controls owned by the suite modules that bind themselves.
      // The settings dialog is still to come: its button stays disabled until the dialog exists.
      const settingsApi = win.TalvoSettings || win.TalvoOfficeSettings;
      if (settingsApi && typeof settingsApi.open === 'function') {
        commands.own('[data-talvo-office-settings-open]', 'settings');
        commands.own('#talvoOfficeSettingsDialog button,#talvoOfficeSettingsDialog input,#talvoOfficeSettingsDialog select', 'settings dialog');
      }
      else commands.pending('[data-talvo-office-settings-open]');
      commands.own('[data-talvo-study-evidence-open]', 'evidence');
      commands.own('[data-talvo-dialog-cancel],[data-talvo-dialog-apply]', 'dialog kit');
      commands.own('.file-menu-wrap > button[data-talvo-auto-menu="1"]', 'drop-down kit');
      commands.own('.talvo-font-size-toggle,[data-font-size-value]', 'font size list');
      markPendingControls();
      updateUndoButtons();
    }

    // File > Export: the menu closes first; a failure is told, never thrown into the click.
    function exportDocument(format) {
      closeMenus();
      if (!io) return Promise.resolve(null);
      return Promise.resolve().then(() => io.exportDocument(format)).catch((err) => {
        win.console.error(LOG, err);
        // The host answers a failure with its message as a plain string.
        const message = typeof err === 'string' ? err : (err && err.message) || '';
        const reason = message ? ' ' + message : '';
        showToast(tr('exportFailed', 'Export failed.') + reason);
        return null;
      });
    }

    function defineFileCommands() {
      commands.define('new', { run: () => recovery && recovery.requestNew() });
      commands.define('open', { run: () => recovery && recovery.requestOpen() });
      commands.define('save', { run: () => io && io.save(false) });
      commands.define('saveAs', { run: () => io && io.save(true) });
      commands.define('print', { run: () => io && io.printDocumentContent() });
      commands.bind('#fileNewButton', 'new');
      commands.bind('#fileOpenButton', 'open');
      commands.bind('#fileSaveButton', 'save');
      commands.bind('#fileSaveAsButton', 'saveAs');
      commands.bind('#filePrintButton', 'print');
      commands.define('export', { run: (format) => exportDocument(format) });
      commands.bind('#fileExportButton', 'menu');
      commands.bind('[data-export-doc]', 'export', { value: (el) => el.getAttribute('data-export-doc') });
      registerDialog('newDocumentDialog', {
        applyButton: 'newCreateButton', cancelButton: 'newCancelButton',
        apply: () => createNewDocument()
      });
    }

    // Controls of features still to come: disabled, with their tooltip, until their module binds them.
    const PENDING_CONTROLS = [];
    function markPendingControls() {
      for (const selector of PENDING_CONTROLS) commands.pending(selector);
    }

    // Tables for the user: the cell selection the table commands act on (the caret's cell, or the
    // cells picked on the table canvas), Insert > Table, the contextual table tab and the canvas.
    const tableSelection = { tableId: null, ids: [], primary: null, anchor: null };
    let tableUi = null;
    function cellFromNode(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const cell = el && el.closest ? el.closest('td,th') : null;
      return cell && cell.closest('.page-content') ? cell : null;
    }
    function cellById(id) {
      return id ? stack.querySelector('[data-doc-cell-id="' + String(id).replace(/["\\]/g, '') + '"]') : null;
    }
    // The caret's cell; while a ribbon field or dialog has the focus, the cell of the remembered editor
    // selection, so the table tab's fields act on the table the student was in.
    function caretCell() {
      const sel = doc.getSelection();
      if (sel && sel.rangeCount && selection.selectionInsideEditor(sel)) return cellFromNode(sel.anchorNode);
      const r = state.lastSelection;
      return r && doc.contains(r.startContainer) ? cellFromNode(r.startContainer) : null;
    }
    function currentTableCell() { return caretCell() || cellById(tableSelection.primary); }
    function selectedTable() {
      const cell = currentTableCell();
      if (cell) return cell.closest('table');
      return tableSelection.tableId ? stack.querySelector('table[data-doc-object-id="' + tableSelection.tableId + '"]') : null;
    }
    function selectedTableCells() {
      const picked = tableSelection.ids.map(cellById).filter(Boolean);
      if (picked.length) return picked;
      const cell = currentTableCell();
      return cell ? [cell] : [];
    }
    function syncTableContext() {
      // The caret moved to a cell outside the picked cells: the pick gives way to the caret's cell.
      const sel = doc.getSelection();
      const caret = sel && sel.rangeCount && selection.selectionInsideEditor(sel) ? cellFromNode(sel.anchorNode) : null;
      if (caret && tableSelection.ids.length && !tableSelection.ids.includes(caret.getAttribute('data-doc-cell-id'))) {
        if (tableUi) tableUi.clearTableCellSelectionClasses(stack);
        Object.assign(tableSelection, { ids: [], primary: null, anchor: null });
      }
      const table = selectedTable();
      const tab = doc.querySelector('.ribbon-tab[data-contextual="table"], .ribbon-tab[data-tab="table"]');
      const panel = doc.querySelector('.ribbon-panel[data-contextual="table"]');
      for (const el of [tab, panel]) if (el) el.classList.toggle('contextual-hidden', !table);
      if (!table) {
        if (tableSelection.ids.length && tableUi) tableUi.clearTableCellSelectionClasses(stack);
        Object.assign(tableSelection, { tableId: null, ids: [], primary: null, anchor: null });
        if (panel && panel.classList.contains('active')) activateTab('home');
      }
    }
    function createTableUi() {
      if (!tables || !win.TalvoDocumentTableUiController) return null;
      return win.TalvoDocumentTableUiController.createTableUiController({
        $: (sel) => doc.querySelector(sel),
        $$: (sel) => doc.querySelectorAll(sel),
        stack,
        scroll,
        tr,
        showToast,
        drawnScale,
        getModel: () => state.model,
        selectedTable,
        currentTableCell,
        selectedTableCells,
        openInRightPanel: (dialog, title) => openInRightPanel(dialog, title),
        getSelectedCellIds: () => tableSelection.ids.slice(),
        getSelectionAnchorId: () => tableSelection.anchor,
        restoreTableCellSelection: (tableId, ids, primary, anchor) => {
          Object.assign(tableSelection, { tableId, ids: Array.from(ids || []), primary: primary || null, anchor: anchor || null });
        },
        setTableSelectionIds: (table, ids, first) => {
          tableSelection.ids = Array.from(ids || []);
          tableSelection.tableId = table ? table.getAttribute('data-doc-object-id') : tableSelection.tableId;
          // A band picked on the canvas: its first cell leads, and the cells show as selected.
          if (first) {
            const id = first.getAttribute('data-doc-cell-id');
            Object.assign(tableSelection, { primary: id, anchor: id });
            if (tableSelection.tableId) tableUi.applyTableCellSelectionClasses(tableSelection.tableId, tableSelection.ids);
          }
        },
        canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()),
        distributeBlocks: (blocks) => distributeBlocks(blocks),
        serializeHtml,
        pushHistory,
        markDirty,
        onEditorChange,
        commitEditorDomChange,
        insertHtmlAtSelection,
        restoreSelection,
        currentCaretViewport,
        restoreViewportExact,
        isDocumentProtected,
        rulerZoom: () => (state.zoom || 100) / 100,
        MM_TO_PX: 96 / 25.4,
        newObjectId: P.newId,
        ensureTableStructureIds: tables.ensureTableStructureIds,
        tableLogicalLayout: tables.tableLogicalLayout,
        applyTableLayout: tables.applyTableLayout,
        rebuildTableGrid: tables.rebuildTableGrid,
        splitTableCellGrid: tables.splitTableCellGrid,
        tableColumnWidths: tables.tableColumnWidths,
        tableRowHeightSpec: tables.tableRowHeightSpec,
        applyTableRowPresentation: tables.applyTableRowPresentation,
        captureLogicalSelection,
        paragraphPart,
        textLength: (b) => LD.textLength(b),
        commitStructuralEdit,
        rememberSelection,
        ensureCaretVisible: () => raf(() => ensureCaretVisibleInEditor(24)),
        selectedTableRows: tables.selectedTableRows,
        renderObjectTransformOverlay: () => refreshTableCanvas(true)
      });
    }
    // The whole table goes; the caret moves to the block after it (else the one before), so typing goes on.
    function deleteTableKeepingCaret() {
      const table = selectedTable();
      const id = table ? table.getAttribute('data-doc-object-id') : '';
      const frags = id ? Array.from(stack.querySelectorAll('table[data-doc-object-id]')).filter((t) => t.getAttribute('data-doc-object-id') === id) : [];
      const neighbour = (el, dir) => {
        const sib = el && (dir > 0 ? el.nextElementSibling : el.previousElementSibling);
        return sib && sib.hasAttribute('data-doc-block-id') ? sib.getAttribute('data-doc-block-id') : '';
      };
      const after = neighbour(frags[frags.length - 1], 1);
      const before = neighbour(frags[0], -1);
      if (!tableUi.deleteSelectedTable()) return false;
      const target = (after && fragmentsOfId(after)[0]) || (before && fragmentsOfId(before)[0]);
      if (target) placeCaretAtBlockStart(target);
      return true;
    }
    function bindTables() {
      tableUi = createTableUi();
      if (!tableUi) return;
      const hasTable = () => !!selectedTable() && !isDocumentProtected();
      const insertButton = $('insertTableButton');
      commands.define('table.insert', {
        run: (arg, ctx) => {
          const anchor = (ctx && ctx.element) || insertButton;
          if (anchor && win.TalvoUI && typeof win.TalvoUI.createTableSizePicker === 'function') {
            win.TalvoUI.createTableSizePicker({ anchor, label: tr('table', 'Table'),
              onPick: (pick) => commands.run('table.insertSized', pick) });
          } else {
            tableUi.insertTable(3, 3);
          }
        },
        enabled: editable
      });
      commands.define('table.insertSized', { run: (pick) => { tableUi.insertTable(pick.rows, pick.columns); }, enabled: editable });
      commands.bind('#insertTableButton', 'table.insert');
      const actions = {
        'table.insertAbove': ['#tableInsertAbove', () => tableUi.insertTableRow('above')],
        'table.insertBelow': ['#tableInsertBelow', () => tableUi.insertTableRow('below')],
        'table.insertLeft': ['#tableInsertLeft', () => tableUi.insertTableColumn('left')],
        'table.insertRight': ['#tableInsertRight', () => tableUi.insertTableColumn('right')],
        'table.deleteRow': ['#tableDeleteRow', () => tableUi.deleteTableRow()],
        'table.deleteColumn': ['#tableDeleteColumn', () => tableUi.deleteTableColumn()],
        'table.delete': ['#tableDeleteTable', () => deleteTableKeepingCaret()],
        'table.mergeCells': ['#tableMergeCells', () => tableUi.mergeSelectedCells()],
        'table.splitCell': ['#tableSplitCell', () => tableUi.openSplitCellsDialog()],
        'table.sort': ['#tableSortButton', () => tableUi.openTableSortDialog()],
        'table.repeatHeader': ['#tableRepeatHeaderButton', () => tableUi.toggleRepeatHeaderRow()],
        'table.properties': ['#tablePropertiesButton', () => tableUi.openTablePropertiesDialog()]
      };
      for (const [name, [selector, fn]] of Object.entries(actions)) {
        commands.define(name, { run: () => { fn(); }, enabled: hasTable });
        commands.bind(selector, name);
      }
      const valued = {
        'table.shading': ['#tableShadingColor', (v) => tableUi.setCellShading(v)],
        'table.borderColor': ['#tableBorderColor', (v) => tableUi.setTableBorderColor(v)],
        'table.borderWidth': ['#tableBorderWidth', (v) => tableUi.setTableBorderWidth(v)]
      };
      for (const [name, [selector, fn]] of Object.entries(valued)) {
        commands.define(name, { run: (v) => { fn(v); }, enabled: hasTable });
        commands.bind(selector, name, { event: 'change' });
      }
      commands.bind('#tableSelectButton', 'menu');
      commands.define('table.select', { run: (kind) => selectTablePart(kind), enabled: hasTable });
      commands.bind('[data-table-select]', 'table.select', { value: (el) => el.getAttribute('data-table-select') });
      commands.define('table.cellAlign', { run: (v) => { tableUi.setCellHorizontalAlign(v); }, enabled: hasTable });
      commands.bind('[data-cell-align]', 'table.cellAlign', { value: (el) => el.getAttribute('data-cell-align') });
      commands.define('table.cellVerticalAlign', { run: (v) => { tableUi.setCellVerticalAlign(v); }, enabled: hasTable });
      commands.bind('[data-cell-valign]', 'table.cellVerticalAlign', { value: (el) => el.getAttribute('data-cell-valign') });
      registerDialog('splitCellsDialog', {
        applyButton: 'splitCellsApplyButton', cancelButton: 'splitCellsCancelButton',
        apply: () => tableUi.applySplitCellsDialog(), cancel: () => tableUi.closeSplitCellsDialog()
      });
      registerDialog('tableSortDialog', {
        applyButton: 'tableSortApplyButton', cancelButton: 'tableSortCancelButton',
        apply: () => tableUi.applyTableSortDialog(), cancel: () => tableUi.closeTableSortDialog()
      });
      registerDialog('tablePropertiesDialog', {
        applyButton: 'tablePropertiesApplyButton', cancelButton: 'tablePropertiesCancelButton',
        apply: () => tableUi.applyTablePropertiesDialog(), cancel: () => tableUi.closeTablePropertiesDialog()
      });
      commands.bind('#tableStyleButton', 'menu');
      commands.bind('#tableAutoFitButton', 'menu');
      commands.define('table.stylePreset', { run: (v) => { closeMenus(); tableUi.applyTableStylePreset(v); }, enabled: hasTable });
      commands.bind('[data-table-style-preset]', 'table.stylePreset', { value: (el) => el.getAttribute('data-table-style-preset') });
      commands.define('table.autoFit', { run: (v) => { closeMenus(); tableUi.setTableAutoFit(v); }, enabled: hasTable });
      commands.bind('[data-table-autofit]', 'table.autoFit', { value: (el) => el.getAttribute('data-table-autofit') });
      tableUi.installCanvasPointerListeners(doc);
      // Typing in one block leaves the caret in the same cell, or out of every table.
      doc.addEventListener('selectionchange', () => { if (!unchangedByTyping('table')) syncTableContext(); });
      syncTableContext();
      bindTableCanvas(hasTable);
    }

    // The table canvas: a frame with row and column selectors around the table the caret is in, and a
    // floating toolbar; each of their controls runs the one canvas command with its action and value.
    let canvasFrame = null;
    function canvasTable() {
      if (!tableUi || isDocumentProtected() || doc.body.classList.contains('focus-mode')) return null;
      const table = selectedTable();
      return table && table.closest('.page-content') ? table : null;
    }
    let canvasShown = false;
    function refreshTableCanvas(rebuild) {
      if (!tableUi) return;
      if (tableUi.isResizing() || tableUi.isMoving()) return;
      const table = canvasTable();
      if (table) canvasShown = !!tableUi.showTableCanvas(table, { rebuild: !!rebuild });
      else if (canvasShown) { tableUi.clearTableCanvas(); canvasShown = false; }
    }
    function scheduleTableCanvas() {
      if (canvasFrame) return;
      canvasFrame = raf(() => { canvasFrame = null; refreshTableCanvas(false); });
    }
    function bindTableCanvas(hasTable) {
      const canvasValue = (el) => ({
        action: el.getAttribute('data-table-canvas-action'),
        value: el.hasAttribute('data-table-canvas-value') ? el.getAttribute('data-table-canvas-value')
          : (el.type === 'color' && el.getAttribute('data-transparent') === '1' ? 'transparent' : el.value)
      });
      commands.define('table.canvas', {
        run: (arg) => tableUi.runTableCanvasAction(arg.action, arg.value) !== false,
        enabled: hasTable
      });
      commands.bind('button[data-table-canvas-action]', 'table.canvas', { value: canvasValue });
      commands.bind('input[data-table-canvas-action],select[data-table-canvas-action]', 'table.canvas', { event: 'change', value: canvasValue });
      // The grip is dragged: the canvas's own pointer listeners move the table.
      commands.own('[data-table-move-handle]', 'table canvas');
      doc.addEventListener('selectionchange', scheduleTableCanvas);
      doc.addEventListener('input', scheduleTableCanvas);
      scheduleTableCanvas();
    }

    // Pictures for the user: Insert > Image through the host's file panel, selecting a picture shows
    // the Picture tab, whose Wrap Text and Anchor menus re-lay the text around it.
    let objects = null;
    function insertionPoint() {
      if (!restoreSelection()) return null;
      const range = currentRange();
      const block = range ? directBlock(range.startContainer) : null;
      const content = block ? block.closest('.page-content') : null;
      if (!block || !content) return null;
      const page = content.closest('.doc-page');
      const zoom = (state.zoom || START_ZOOM) / 100;
      const top = (block.getBoundingClientRect().top - content.getBoundingClientRect().top) / zoom / P.MM_TO_PX;
      return { block, content, pageIndex: Math.max(0, Array.from(stack.querySelectorAll(':scope > .doc-page')).indexOf(page)),
        sectionId: page.getAttribute('data-section-id') || '', topMm: Number.isFinite(top) ? top : 0 };
    }
    // Splits the caret's paragraph and puts the blocks between its halves; the caret goes after them.
    function insertBlocksAtSelection(blocks) {
      if (isDocumentProtected()) return false;
      const point = insertionPoint();
      if (!point) return false;
      const range = currentRange();
      const block = point.block;
      // On an empty paragraph the blocks go before it and the caret stays in it.
      if (!String(block.textContent || '').replace(/\u200b/g, '') && !block.querySelector('img,table,.doc-shape,.doc-chart')) {
        for (const b of blocks) block.before(b);
        placeCaretAtBlockStart(block);
        return { caretBlockId: P.ensureDocumentBlockId(block) };
      }
      const tail = doc.createRange();
      tail.setStart(range.startContainer, range.startOffset);
      tail.setEnd(block, block.childNodes.length);
      const rest = block.cloneNode(false);
      rest.removeAttribute('data-doc-block-id');
      rest.appendChild(tail.extractContents());
      ensureBlank(block);
      ensureBlank(rest);
      P.ensureDocumentBlockId(rest);
      let at = block;
      for (const b of blocks) { at.after(b); at = b; }
      at.after(rest);
      placeCaretAtBlockStart(rest);
      return { caretBlockId: P.ensureDocumentBlockId(rest) };
    }
    // What the project's document takes now, as saved; pictures make up nearly all of a large one.
    const projectBytes = () => String((state.model && state.model.html) || '').length;
    function bindObjects() {
      if (!objectLayout || !OBJ) return;
      objects = OBJ.createObjectController({
        document: doc,
        stack,
        layout: objectLayout,
        tr,
        showToast,
        activateTab,
        onSelectionChange: (el) => { commands.refresh(); if (shapeCmds) shapeCmds.sync(); if (pictureEdit) pictureEdit.selectionChanged(el); syncObjectToolbar(); },
        rememberSelection,
        insertionPoint,
        sectionAt: (point) => sectionById(point && point.sectionId),
        insertBlocksAtSelection,
        relayout: () => distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks())),
        commit: (label) => commitStructuralEdit(label),
        placeCaretAtBlock: (id) => {
          const block = id ? fragmentsOfId(id)[0] : null;
          if (block) placeCaretAtBlockStart(block);
          return !!block;
        },
        openMedia: (kind) => (win.TalvoPlatform && typeof win.TalvoPlatform.pickMedia === 'function'
          ? win.TalvoPlatform.pickMedia(kind)
          : win.talvoDesktop.openMedia(kind)),
        projectBytes
      });
      objects.install();
      const hasImage = () => editable() && !!objects.selectedObject() && OBJ.objectKind(objects.selectedObject()) === 'image';
      commands.define('image.insert', { run: () => objects.insertImage(), enabled: editable });
      commands.bind('#insertImageButton', 'image.insert');
      bindWrapAndAnchor('image', { wrapItem: '#imageWrapMenu [data-wrap-mode]', wrapAttr: 'data-wrap-mode', anchorAttr: 'data-image-anchor', enabled: hasImage });
      bindObjectEditing();
      commands.refresh();
    }

    // Object editing for the user: the transform box and its handles, dragging and nudging, Delete,
    // the Picture tab's size, lock, rotate, flip, align, arrange and group controls, and the snap switch.
    let objectXf = null;
    let objectDrag = null;
    let objectGroups = null;
    let objectFormat = null;
    const SNAP_DEFAULTS = Object.freeze({ snapEnabled: true, snapToObjects: true, snapToPage: true });
    const snapSettings = () => Object.assign({}, SNAP_DEFAULTS, state.model.editor || {});
    // After a layout the pages are new elements: the selection marks them again and the box follows.
    function renderObjectOverlay() {
      if (!objectXf || objectXf.active()) return;
      objects.selection.refresh();
      objectXf.render();
      // A layout can move the objects a connector joins (a paragraph's picture, say): it follows.
      if (connectors) { connectors.renderSelection(); connectors.scheduleSync(); }
    }
    function commitObjectEdit(label, o) {
      const sel = objects.selection;
      const ids = sel.ids();
      const primary = sel.primaryId();
      cancelPendingCommit();
      if (o && o.relayout) distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks()));
      sel.restore(ids, primary);
      if (charts) charts.redrawResizedCharts(sel.selected());
      commitStructuralEdit(label);
      renderObjectOverlay();
      syncObjectFields();
    }
    function syncSnapToggle() {
      const b = $('objectSnapToggle');
      if (!b) return;
      const on = snapSettings().snapEnabled !== false;
      b.classList.toggle('active', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
      b.title = on ? tr('snappingOn', 'Snapping on') : tr('snappingOff', 'Snapping off');
    }
    function toggleObjectSnapping() {
      flushPendingHistory();
      state.model.editor = Object.assign({}, snapSettings(), { snapEnabled: !snapSettings().snapEnabled });
      syncSnapToggle();
      pushHistory(tr('historyObjectSnappingChanged', 'Object snapping changed'));
      markDirty(true);
    }
    function openWrapDistanceForm(kind) {
      closeMenus();
      const now = objectFormat.wrapDistanceValues(kind);
      if (!now || !quickForm) return false;
      const max = win.TalvoDocumentObjectFormattingController.MAX_WRAP_DISTANCE_MM;
      const field = (name) => ({ name, label: tr(name, name) + ' (mm)', type: 'number', value: now[name], min: 0, max, step: 0.5 });
      return quickForm.open({
        title: tr('wrapDistance', 'Distance from Text…').replace(/\u2026|\.\.\.$/, ''),
        confirmLabel: tr('apply', 'Apply'),
        fields: ['top', 'bottom', 'left', 'right'].map(field)
      }, (values) => objectFormat.setSelectedWrapDistances(kind, values));
    }
    function bindObjectEditing() {
      const XC = win.TalvoDocumentObjectTransformController;
      const DC = win.TalvoDocumentObjectDragController;
      const GC = win.TalvoDocumentObjectGroupController;
      const FC = win.TalvoDocumentObjectFormattingController;
      const XF = win.TalvoDocumentObjectTransform;
      if (!XC || !DC || !GC || !FC || !XF || !win.TalvoGraphics) return;
      const zoom = () => (state.zoom || START_ZOOM) / 100;
      const shared = { document: doc, stack, selection: objects.selection, layout: objectLayout, transform: XF, graphics: win.TalvoGraphics, dtp: win.TalvoDocumentDtpCore,
        zoom, drawnScale, tr, showToast, editable, commit: commitObjectEdit, newId: P.newId };
      // Every redraw of the selection box also moves the fields' values and the quick toolbar with it.
      objectXf = XC.create(Object.assign({ onOverlay: () => { syncObjectFields(); syncObjectToolbar(); } }, shared));
      objectDrag = DC.create(Object.assign({ overlay: objectXf, snapSettings, scroller: () => $('documentScroll'), ensureBlockId: P.ensureDocumentBlockId }, shared));
      objectGroups = GC.create(shared);
      objectFormat = FC.create(Object.assign({ syncFields: syncObjectFields }, shared));
      objectXf.install();
      objectDrag.install();
      objectOverlayHook = renderObjectOverlay;
      objectSelectionReset = () => objects.selection.clear();
      objects.selection.onChange((primary, list) => {
        state.selectedObjects = list;
        objectFormat.sync();
      });
      // A selected object takes Delete and the arrow keys before the text editor does.
      doc.addEventListener('keydown', (e) => {
        if (!state.selectedObjects.length || e.ctrlKey || e.metaKey || e.altKey) return;
        if (!/^(Delete|Backspace|ArrowLeft|ArrowRight|ArrowUp|ArrowDown)$/.test(e.key)) return;
        onDocumentKeydown(e);
        if (e.defaultPrevented) e.stopPropagation();
      }, true);
      const hasImage = () => editable() && !!objects.selectedObject() && OBJ.objectKind(objects.selectedObject()) === 'image';
      const floatingKind = () => { const el = objects.selectedObject(); const kind = el ? OBJ.objectKind(el) : ''; return kind === 'connector' ? 'shape' : ['image', 'shape', 'chart'].includes(kind) ? kind : ''; };
      const hasFloating = () => editable() && !!floatingKind();
      const multi = (name) => () => editable() && objectGroups.commandStates()[name];
      commands.define('deleteObject', { run: () => objectFormat.deleteSelectedObjects(), enabled: () => editable() && state.selectedObjects.length > 0 });
      commands.define('nudge', { run: (arg, ctx) => objectDrag.nudgeSelectedObject(ctx && ctx.event), enabled: editable });
      // The size, position and lock fields of every kind are wired with the fields (bindObjectFields).
      commands.define('object.rotate', { run: (delta) => objectFormat.rotateSelectedObject(delta), enabled: () => hasFloating() && floatingKind() !== 'chart' });
      commands.bind('#imageRotateLeft', 'object.rotate', { value: () => -90 });
      commands.bind('#imageRotateRight', 'object.rotate', { value: () => 90 });
      commands.define('object.flip', { run: (axis) => objectFormat.flipSelectedObject(axis), enabled: hasImage });
      commands.bind('#imageFlipH', 'object.flip', { value: () => 'x' });
      commands.bind('#imageFlipV', 'object.flip', { value: () => 'y' });
      commands.define('image.align', { run: (mode) => objectGroups.alignSelectedFloatingObject('image', mode), enabled: hasImage });
      commands.bind('[data-image-align]', 'image.align', { value: (el) => el.getAttribute('data-image-align') });
      commands.define('image.layer', {
        run: (where) => (where === 'front' || where === 'back' ? objectGroups.setSelectedObjectLayerExtreme(where === 'front') : objectGroups.adjustSelectedObjectLayer('image', where === 'forward' ? 1 : -1)),
        enabled: hasImage
      });
      commands.bind('[data-image-layer]', 'image.layer', { value: (el) => el.getAttribute('data-image-layer') });
      // The object menu and the quick toolbar name the layer steps one by one.
      for (const [name, where] of [['object.bringToFront', 'front'], ['object.bringForward', 'forward'], ['object.sendBackward', 'backward'], ['object.sendToBack', 'back']]) {
        commands.define(name, { run: () => commands.run(floatingKind() + '.layer', where), enabled: hasFloating });
      }
      commands.define('object.group', { run: () => objectGroups.groupSelectedDocumentObjects(), enabled: multi('group') });
      commands.define('object.ungroup', { run: () => objectGroups.ungroupSelectedDocumentObjects(), enabled: multi('ungroup') });
      commands.define('object.distributeH', { run: () => objectGroups.distributeSelectedFloatingObjects('horizontal'), enabled: multi('distribute-h') });
      commands.define('object.distributeV', { run: () => objectGroups.distributeSelectedFloatingObjects('vertical'), enabled: multi('distribute-v') });
      commands.bind('[data-doc-object-command="group"]', 'object.group');
      commands.bind('[data-doc-object-command="ungroup"]', 'object.ungroup');
      commands.bind('[data-doc-object-command="distribute-h"]', 'object.distributeH');
      commands.bind('[data-doc-object-command="distribute-v"]', 'object.distributeV');
      commands.define('image.wrapDistance', { run: () => openWrapDistanceForm('image'), enabled: () => hasImage() && !!quickForm });
      commands.bind('[data-wrap-distance-kind="image"]', 'image.wrapDistance');
      commands.define('object.snap', { run: () => toggleObjectSnapping() });
      commands.bind('#objectSnapToggle', 'object.snap');
      syncSnapToggle();
    }

    // Charts for the user: Insert > Chart, the Chart tab (edit, quick type and legend, wrap and anchor),
    // the chart editor dialog (double-click a chart) and the Format Chart panel.
    function bindCharts() {
      const CR = win.TalvoDocumentChartRuntime;
      if (!CR || !win.TalvoCharts || !objects) return;
      charts = CR.createChartDocument({
        document: doc, stack, scrollRoot: scroll, tr, isProtected: isDocumentProtected, newId: P.newId,
        rememberSelection, insertBlocksAtSelection,
        relayout: () => distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks())),
        normalizeObjects: (rootEl) => { if (objectLayout) objectLayout.normalizeDocumentObjects(rootEl); },
        commit: (label) => commitStructuralEdit(label),
        placeCaretAtBlock: (id) => { const block = id ? fragmentsOfId(id)[0] : null; if (block) placeCaretAtBlockStart(block); return !!block; },
        select: (el, o) => objects.select(el, o),
        selectedObject: () => objects.selectedObject(),
        hydrateIcons: (el) => { if (win.TalvoIcons) win.TalvoIcons.hydrate(el); },
        onDialogCreated: (el) => commands.own('#' + el.id + ' :is(input,select,textarea,button)', 'chart editor'),
        onChartChanged: () => { syncChartQuick(); if (chartFormat) chartFormat.refresh(); }
      });
      const hasChart = () => editable() && !!charts.selectedChart();
      const CH = win.TalvoCharts;
      const typeSelect = $('chartTypeQuick');
      const legendSelect = $('chartLegendQuick');
      const TYPE_KEYS = { column: 'columnChart', bar: 'barChart', line: 'lineChart', pie: 'pieChart', area: 'areaChart', doughnut: 'doughnutChart', scatter: 'scatterChart', combo: 'comboChart', radar: 'radarChart' };
      const option = (sel, value, label) => { const o = doc.createElement('option'); o.value = value; o.textContent = label; sel.appendChild(o); };
      if (typeSelect && !typeSelect.options.length) for (const t of CH.CHART_TYPES) option(typeSelect, t, tr(TYPE_KEYS[t], t));
      if (legendSelect && !legendSelect.options.length) for (const v of ['none', 'right', 'left', 'top', 'bottom']) option(legendSelect, v, tr(v, v));
      function syncChartQuick() {
        const el = charts.selectedChart();
        if (!el) return;
        const model = charts.chartConfigFromElement(el);
        if (typeSelect) typeSelect.value = model.chartType;
        if (legendSelect) legendSelect.value = model.showLegend ? model.legendPosition : 'none';
      }
      commands.define('chart.insert', { run: () => charts.insertChart(), enabled: editable });
      commands.bind('#insertChartButton', 'chart.insert');
      commands.define('chart.edit', { run: () => charts.openChartDataEditor(), enabled: hasChart });
      commands.bind('#chartEditButton', 'chart.edit');
      commands.define('chart.quickType', { run: (type) => charts.applyChartQuickType(type), enabled: hasChart });
      commands.bind('#chartTypeQuick', 'chart.quickType', { event: 'change' });
      commands.define('chart.quickLegend', { run: (value) => charts.applyChartQuickLegend(value), enabled: hasChart });
      commands.bind('#chartLegendQuick', 'chart.quickLegend', { event: 'change' });
      bindWrapAndAnchor('chart', { wrapItem: '#chartWrapMenu [data-chart-wrap]', wrapAttr: 'data-chart-wrap', anchorAttr: 'data-chart-anchor', enabled: hasChart });
      stack.addEventListener('dblclick', (e) => {
        const el = e.target && e.target.closest ? e.target.closest('.doc-chart') : null;
        if (el && stack.contains(el)) { e.preventDefault(); commands.run('chart.edit'); }
      });
      doc.addEventListener('pointerup', () => syncChartQuick(), true);
      // A chart selected without the pointer (undo, a paste, the keyboard) shows its type and legend too.
      objects.selection.onChange(() => syncChartQuick());
      bindChartFormat();
      charts.renderAllCharts(stack);
      commands.refresh();
    }
    let chartFormat = null;
    function bindChartFormat() {
      const FP = win.TalvoDocumentChartFormatPanel;
      if (!FP) return;
      chartFormat = FP.create({
        document: doc,
        read: (el) => charts.chartConfigFromElement(el),
        write: (el, model) => (isDocumentProtected() ? false : charts.writeChart(el, model)),
        editData: (el) => charts.openChartDataEditor(el),
        resolve: (id) => charts.byId(id),
        fonts: () => Array.from(doc.querySelectorAll('#fontFamilySelect option')).map((o) => o.value).filter(Boolean),
        hydrateIcons: (el) => { if (win.TalvoIcons) win.TalvoIcons.hydrate(el); },
        onCreated: (el) => commands.own('#' + el.id + ' :is(input,select,textarea,button)', 'format chart panel'),
        show: (el, title) => openInRightPanel(el, title)
      });
      commands.define('chart.format', { run: () => { const el = charts.selectedChart(); return el ? chartFormat.open(el) : false; }, enabled: () => editable() && !!charts.selectedChart() });
      commands.bind('#chartFormatButton', 'chart.format');
    }

    // Shapes and text boxes for the user: Insert > Shapes and Insert > Text Box draw on the page (a
    // click gives the default size); the Object tab fills, outlines, wraps and anchors the selected
    // shape, Edit Text (or a double click) types into it, and the Shape Style dialog does the rest.
    let shapeCmds = null;
    let textBoxes = null;
    function bindShapes() {
      const OF = win.TalvoDocumentShapeFormatController;
      const SS = win.TalvoDocumentShapeStyleController;
      const TB = win.TalvoDocumentTextBoxController;
      const DTP = win.TalvoDocumentDtpCore;
      const G = win.TalvoGraphics;
      if (!objects || !objectLayout || !OF || !SS || !TB || !DTP || !G || !UI || typeof UI.create !== 'function') return;
      const zoom = () => (state.zoom || START_ZOOM) / 100;
      const selectedShape = () => {
        const el = objects.selectedObject();
        return el && el.isConnected && OBJ.objectKind(el) === 'shape' ? el : null;
      };
      const hasShape = () => editable() && !!selectedShape();
      const renderShape = (el) => {
        DTP.renderShapeElement(el);
        objectLayout.applyObjectLayout(el);
        objectLayout.applyObjectTransform(el);
        if (textBoxes) textBoxes.showOverflow(el);
      };
      const pickPicture = () => (win.TalvoPlatform && typeof win.TalvoPlatform.pickMedia === 'function'
        ? win.TalvoPlatform.pickMedia('image') : win.talvoDesktop.openMedia('image'));
      const liveShape = (id) => (id ? stack.querySelector('[data-doc-object-id="' + (win.CSS && win.CSS.escape ? win.CSS.escape(id) : id) + '"]') : null);
      textBoxes = TB.create({
        document: doc, zoom,
        markDirty: (shape) => { const c = shape.closest('.page-content'); if (c) pageState.markContent(c); markDirty(true); },
        commit: () => commitStructuralEdit(tr('historyShapeTextChanged', 'Shape text changed')),
        afterFinish: (shape) => { const live = liveShape(shape.getAttribute('data-doc-object-id')); if (live) objects.select(live); }
      });
      shapeCmds = OF.create({
        document: doc, stack, tr, showToast, selectedShape, renderShape, pickPicture, newId: P.newId,
        select: (el) => objects.select(el, { showTab: true }),
        commit: (label) => commitStructuralEdit(label),
        // A page-anchored shape keeps its page; the text around it is laid out again.
        place: (el) => {
          const id = el.getAttribute('data-doc-object-id');
          distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks()));
          const live = liveShape(id);
          if (live) { objectLayout.normalizeDocumentObjects(live.closest('.page-content')); if (textBoxes) textBoxes.showOverflow(live); }
          return live;
        }
      });
      shapeCmds.render();
      const styleDialog = SS.create({
        document: doc, tr, showToast, selectedShape, pickPicture, graphics: G, renderShape,
        styleOf: (el) => DTP.shapeStyleFromElement(el), writeStyle: (el, style) => DTP.writeShapeStyle(el, style),
        commit: (label) => commitStructuralEdit(label)
      });

      // Drawing: one gesture per choice, a shape or a text box.
      let drawing = 'shape';
      const drawKit = UI.create({
        document: doc, tr, getZoom: zoom,
        onShape: (spec) => {
          if (isDocumentProtected()) return;
          if (drawing === 'textbox') {
            const live = shapeCmds.insertDrawn(Object.assign({}, spec, { kind: 'rectangle' }), {
              prefix: 'textbox', label: tr('historyTextBoxInserted', 'Text box inserted'),
              build: (d2, kind, o) => TB.markTextBox(OF.createShapeElement(d2, kind, o))
            });
            if (live) textBoxes.beginTextEdit(live);
          } else {
            shapeCmds.insertDrawn(spec);
          }
        }
      });
      const startDrawing = (what, kind) => {
        closeMenus();
        if (textBoxes) textBoxes.finish();
        objects.clearSelection();
        drawing = what;
        drawKit.startShape(kind || 'rectangle', what === 'textbox' ? { defaultMm: TB.SIZE_MM } : null);
        return true;
      };
      commands.bind('#insertShapesButton', 'menu');
      commands.define('shape.insert', { run: (kind) => startDrawing('shape', kind), enabled: editable });
      commands.bind('#shapePickerMenu [data-shape-kind]', 'shape.insert', { value: (el) => el.getAttribute('data-shape-kind') });
      commands.define('textbox.insert', { run: () => startDrawing('textbox', 'rectangle'), enabled: editable });
      commands.bind('#textBoxButton', 'textbox.insert');
      if (G.hydrateShapeMenu) G.hydrateShapeMenu(doc.getElementById('shapePickerMenu') || doc);

      // Fill: the colour menu with Transparent, Gradient and Picture.
      const picker = win.TalvoUI && typeof win.TalvoUI.createOfficeColorPickerController === 'function'
        ? win.TalvoUI.createOfficeColorPickerController({ translate: tr }) : null;
      commands.define('shape.fillMenu', {
        run: (arg, ctx) => { closeMenus(); shapeCmds.sync(); return !!(picker && picker.open($('shapeFillColor'), ctx.element || $('shapeFillMenuButton'))); },
        enabled: hasShape
      });
      commands.bind('#shapeFillMenuButton', 'shape.fillMenu');
      commands.own('.talvo-ui-color-popover :is(button,input)', 'colour menu');
      commands.define('shape.fill', { run: (value) => shapeCmds.applyFill(value), enabled: hasShape });
      commands.bind('#shapeFillColor', 'shape.fill', { event: 'change', value: (el) => (el.getAttribute('data-color-value') === 'transparent' ? 'transparent' : el.value) });
      // Edit gradient: a shape without one gets its two colours as a gradient (one undo step), then the
      // Shape Style dialog opens at the gradient's colours and angle.
      const editGradient = () => {
        const el = selectedShape();
        if (!el) return false;
        if (el.getAttribute('data-shape-fill-type') !== 'gradient' && !shapeCmds.applyGradient()) return false;
        styleDialog.open();
        showDialog('shapeStyleDialog', '#shapeFillColor1Dialog');
        return true;
      };
      commands.define('shape.fillExtra', {
        run: (kind) => {
          if (kind === 'picture') return shapeCmds.chooseFillImage();
          if (kind === 'gradient') return editGradient();
          return false;
        },
        enabled: hasShape
      });
      commands.define('shape.gradient', { run: editGradient, enabled: hasShape });
      commands.bind('#shapeFillColor', 'shape.fillExtra', { event: 'talvo:color-extra', value: (el, event) => event.detail && event.detail.kind });
      // Line colour, width and style.
      const hasConnector = () => editable() && !!connectors && !!connectors.selectedConnector();
      commands.define('shape.line', {
        run: (arg) => (hasConnector() ? connectors.applyLine(arg.field, arg.value) : shapeCmds.applyLine(arg.field, arg.value)),
        enabled: () => hasShape() || hasConnector()
      });
      for (const [id, field] of [['shapeOutlineColor', 'color'], ['shapeLineWidth', 'width'], ['shapeLineStyleQuick', 'style']]) {
        commands.bind('#' + id, 'shape.line', { event: 'change', value: (el) => ({ field, value: el.value }) });
      }
      // The shape's text.
      commands.define('shape.editText', { run: () => textBoxes.beginTextEdit(selectedShape()), enabled: hasShape });
      commands.bind('#shapeEditText', 'shape.editText');
      stack.addEventListener('dblclick', (event) => {
        const el = event.target && event.target.closest ? event.target.closest('.doc-shape') : null;
        if (!el || isDocumentProtected() || el.querySelector('[data-text-frame-editing="1"]')) return;
        event.preventDefault();
        objects.select(el, { showTab: true });
        textBoxes.beginTextEdit(el);
      });
      // Wrap and anchor, as for pictures.
      bindWrapAndAnchor('shape', { wrapItem: '[data-shape-wrap]', wrapAttr: 'data-shape-wrap', anchorAttr: 'data-shape-anchor', enabled: hasShape });
      // The Shape Style dialog.
      commands.define('shape.styleDialog', { run: () => styleDialog.open() && showDialog('shapeStyleDialog'), enabled: hasShape });
      commands.bind('#shapeAdvancedStyleButton', 'shape.styleDialog');
      registerDialog('shapeStyleDialog', {
        applyButton: 'shapeStyleApplyButton', cancelButton: 'shapeStyleCancelButton',
        apply: () => { styleDialog.apply(); hideDialog('shapeStyleDialog'); }, cancel: () => styleDialog.close()
      });
      commands.define('shapeStyle.picture', { run: () => styleDialog.choosePicture() });
      commands.bind('#shapeStyleChoosePictureButton', 'shapeStyle.picture', { keepSelection: false });
      commands.define('shapeStyle.preset', { run: (id) => styleDialog.presetChanged(id) });
      commands.bind('#shapeStyleDialog select[id$="PresetDialog"]', 'shapeStyle.preset', { event: 'change', value: (el) => el.id, keepSelection: false });
      commands.define('shapeStyle.detail', { run: (id) => styleDialog.detailChanged(id) });
      commands.bind('#shapeStyleDialog :is([id^="shapeShadow"],[id^="shapeGlow"],[id^="shapeReflection"]):not(select)', 'shapeStyle.detail', { event: 'input', value: (el) => el.id, keepSelection: false });
      commands.refresh();
    }

    // The size, position and arrange controls of the Picture, Object and Chart tabs and of the Picture
    // Style dialog: one set of object commands per kind, acting on the selected objects of that kind;
    // the fields follow the selection, a handle resize and a drag.
    let objectFields = null;
    function syncObjectFields() { if (objectFields) objectFields.sync(); }
    function bindObjectFields() {
      const CC = win.TalvoDocumentContextControlsController;
      if (!CC || !objects || !objectFormat || !objectGroups) return;
      objectFields = CC.create({ document: doc, selection: objects.selection, layout: objectLayout, hydrateIcons: (el) => { if (win.TalvoIcons) win.TalvoIcons.hydrate(el); } });
      const ofKind = (kind) => () => { const el = objects.selectedObject(); return editable() && !!el && el.isConnected && OBJ.objectKind(el) === kind; };
      const placed = (kind) => () => ofKind(kind)() && objectFields.selectedOfKind(kind).some((el) => el.getAttribute('data-anchor') !== 'character');
      // A number is taken when the student presses Enter or leaves a field they changed: this web view
      // reports a change for every keystroke of a number field, and "400" must not pass through 4 and 40.
      // Enter also hands the keyboard back to the page, so Ctrl+Z and the arrow keys act on the object.
      const typed = (fn) => (v, ctx) => {
        const e = ctx && ctx.event;
        if (e && e.type === 'keydown' && e.key !== 'Enter') return false;
        if (e && e.type === 'focusout' && !(objectFields.edited(ctx.element) && objectFields.sameSelection(ctx.element))) return false;
        const done = fn(v);
        if (e && e.type === 'keydown' && ctx.element && typeof ctx.element.blur === 'function') ctx.element.blur();
        return done;
      };
      const fieldBind = (ids, name, axis) => {
        for (const id of ids) for (const event of ['keydown', 'focusout']) commands.bind('#' + id, name, { event, value: (el) => ({ axis, value: el.value }) });
      };
      for (const kind of ['image', 'shape', 'chart']) {
        const has = ofKind(kind);
        const F = CC.FIELDS[kind];
        commands.define(kind + '.size', { run: typed((v) => objectFormat.setSelectedObjectSize(kind, v.axis, v.value)), enabled: has });
        commands.define(kind + '.position', { run: typed((v) => objectFormat.setSelectedObjectPosition(kind, v.axis, v.value)), enabled: placed(kind) });
        fieldBind(F.width, kind + '.size', 'width');
        fieldBind(F.height, kind + '.size', 'height');
        fieldBind(F.x, kind + '.position', 'x');
        fieldBind(F.y, kind + '.position', 'y');
        commands.define(kind + '.aspectLock', { run: () => objectFormat.setSelectedAspectLock(kind), enabled: has });
        commands.bind('[data-object-aspect-lock="' + kind + '"]', kind + '.aspectLock');
        if (kind === 'image') continue;
        // Align, stacking and Distance from Text, as on the Picture tab.
        commands.define(kind + '.align', { run: (mode) => objectGroups.alignSelectedFloatingObject(kind, mode), enabled: has });
        commands.bind('[data-' + kind + '-align]', kind + '.align', { value: (el) => el.getAttribute('data-' + kind + '-align') });
        // A connector is restacked from the Object tab, where its line is styled.
        const stacks = kind === 'shape' ? () => has() || (editable() && OBJ.objectKind(objects.selectedObject()) === 'connector') : has;
        commands.define(kind + '.layer', {
          run: (where) => (where === 'front' || where === 'back' ? objectGroups.setSelectedObjectLayerExtreme(where === 'front') : objectGroups.adjustSelectedObjectLayer(kind, where === 'forward' ? 1 : -1)),
          enabled: stacks
        });
        commands.bind('[data-' + kind + '-layer]', kind + '.layer', { value: (el) => el.getAttribute('data-' + kind + '-layer') });
        commands.define(kind + '.wrapDistance', { run: () => openWrapDistanceForm(kind), enabled: () => has() && !!quickForm });
        commands.bind('[data-wrap-distance-kind="' + kind + '"]', kind + '.wrapDistance');
      }
      commands.bind('#shapeRotateLeft', 'object.rotate', { value: () => -90 });
      commands.bind('#shapeRotateRight', 'object.rotate', { value: () => 90 });
      syncObjectFields();
      commands.refresh();
    }

    // QR codes and barcodes (Insert tab) and the object menu of a right click. Each menu entry runs a named
    // command; an entry whose command is not defined (a feature still to come) stays disabled.
    let codes = null;
    let objectMenu = null;
    const OBJECT_MENU_COMMANDS = Object.freeze({
      'image:replace': 'image.replace', 'image:crop': 'image.crop', 'image:adjustments': 'image.adjustments', 'image:alt': 'image.altText',
      'code:edit': 'code.edit',
      'shape:edit-text': 'shape.editText', 'shape:gradient': 'shape.gradient', 'shape:style': 'shape.styleDialog',
      'shape:duplicate': 'object.duplicate', 'shape:lock': 'object.toggleLock', 'chart:edit': 'chart.edit', 'formula:edit': 'formula.edit',
      'connector:straight': 'connector.routing', 'connector:elbow': 'connector.routing',
      'layer:front': 'object.bringToFront', 'layer:forward': 'object.bringForward', 'layer:backward': 'object.sendBackward', 'layer:back': 'object.sendToBack',
      'group': 'object.group', 'ungroup': 'object.ungroup',
      'table:insert-above': 'table.insertAbove', 'table:insert-below': 'table.insertBelow', 'table:insert-left': 'table.insertLeft',
      'table:insert-right': 'table.insertRight', 'table:distribute-rows': 'table.distributeRows', 'table:distribute-columns': 'table.distributeColumns',
      'table:merge': 'table.mergeCells', 'table:split': 'table.splitCell', 'table:properties': 'table.properties', 'table:clear-cells': 'table.clearCells',
      'table:delete-row': 'table.deleteRow', 'table:delete-column': 'table.deleteColumn'
    });
    function objectMenuCommand(action, kind) {
      if (action === 'delete') return kind === 'table' ? 'table.delete' : 'object.delete';
      if (action.startsWith('wrap:')) return kind === 'textbox' ? 'shape.wrap' : kind + '.wrap';
      return OBJECT_MENU_COMMANDS[action] || '';
    }
    function objectMenuArg(action) {
      if (action.startsWith('wrap:')) return action.slice(5);
      if (action.startsWith('connector:')) return action.slice(10);
      return undefined;
    }
    // A right click on a cell keeps a picked range that holds it; otherwise the caret goes into that cell.
    function selectForObjectMenu(el, cell) {
      if (cell) {
        const id = cell.getAttribute('data-doc-cell-id');
        if (!(id && tableSelection.ids.includes(id))) {
          if (tableUi) tableUi.clearTableCellSelectionClasses(stack);
          Object.assign(tableSelection, { tableId: null, ids: [], primary: null, anchor: null });
          placeCaretAtBlockStart(cell);
          rememberSelection();
        }
        return;
      }
      if (objects && el.matches('img.doc-image,.doc-shape,.doc-chart,.doc-connector')) objects.select(el);
    }
    function bindCodesAndObjectMenu() {
      const CC = win.TalvoDocumentCodeController;
      if (CC && objects) {
        codes = CC.createCodeController({
          document: doc, tr, showToast, isProtected: isDocumentProtected, rememberSelection,
          openQuickForm: (spec, onApply) => (quickForm ? quickForm.open(spec, onApply) : false),
          insertImageSource: (src, o) => objects.insertImageSource(src, o),
          selectedObject: () => objects.selectedObject(),
          relayout: () => distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks())),
          commit: (label) => commitStructuralEdit(label)
        });
        codes.install();
        commands.define('insert.qrCode', { run: () => codes.insertQr(), enabled: editable });
        commands.bind('#insertQrButton', 'insert.qrCode');
        commands.define('insert.barcode', { run: () => codes.insertBarcode(), enabled: editable });
        commands.bind('#insertBarcodeButton', 'insert.barcode');
        commands.define('code.edit', { run: () => codes.editSelected(), enabled: () => editable() && !!codes.selectedCode() });
      }
      if (objects && !commands.has('object.delete')) {
        commands.define('object.delete', { run: () => objects.removeSelected(), enabled: () => editable() && !!objects.selectedObject() });
      }
      const CM = win.TalvoDocumentObjectContextMenuController;
      if (!CM) return;
      objectMenu = CM.create({
        document: doc, tr, reportError, isProtected: isDocumentProtected,
        kind: (el) => (OBJ ? OBJ.objectKind(el) : ''),
        select: selectForObjectMenu,
        cellCount: (el) => (el && el.tagName === 'TABLE' ? selectedTableCells().length : 0),
        can: (action, el, kind) => commands.can(objectMenuCommand(action, kind)),
        run: (action, el, kind) => commands.run(objectMenuCommand(action, kind), objectMenuArg(action))
      });
      objectMenu.install();
      if (codes) {
        objectMenu.register('image', (el) => (codes.isCode(el) ? [{ action: 'code:edit', key: 'editCode', text: 'Edit code', icon: 'qr-code' }] : []));
      }
      commands.define('objectMenu.run', { run: (action) => objectMenu.runAction(action) });
      commands.bind('.doc-object-context-menu [data-doc-context-action]', 'objectMenu.run', { value: (el) => el.getAttribute('data-doc-context-action') });
      bindObjectToolbar();
    }

    // The quick toolbar under the selected object; each button runs a named command, like the menu.
    let objectToolbar = null;
    let toolbarZoom = 0;
    const OBJECT_TOOLBAR_COMMANDS = Object.freeze({
      crop: 'image.crop', editText: 'shape.editText', editChart: 'chart.edit', duplicate: 'object.duplicate', styles: 'shape.styleDialog',
      lock: 'object.toggleLock', front: 'object.bringToFront', back: 'object.sendToBack', group: 'object.group', ungroup: 'object.ungroup',
      delete: 'object.delete'
    });
    const toolbarKind = (el) => (objectMenu && OBJ ? win.TalvoDocumentObjectContextMenuController.menuKind(el, OBJ.objectKind(el)) : '');
    // One object, or several on one page: the toolbar sits under their union (none for several pages).
    function syncObjectToolbar() {
      if (!objectToolbar) return;
      const el = objects && objects.selectedObject();
      const page = el && el.isConnected ? el.closest('.doc-page') : null;
      if (!page || !editable()) { objectToolbar.clear(stack); return; }
      const others = objects.selectedObjects().filter((o) => o !== el && o.isConnected);
      if (others.some((o) => o.closest('.doc-page') !== page)) { objectToolbar.clear(stack); return; }
      const list = [el].concat(others);
      const pr = page.getBoundingClientRect();
      const z = drawnScale(page, pr);
      const rects = list.map((o) => o.getBoundingClientRect());
      const left = Math.min(...rects.map((r) => r.left));
      const top = Math.min(...rects.map((r) => r.top));
      const right = Math.max(...rects.map((r) => r.right));
      const bottom = Math.max(...rects.map((r) => r.bottom));
      toolbarZoom = pageScale();
      objectToolbar.render({ page, objects: list, geometry: { left: (left - pr.left) / z, top: (top - pr.top) / z, width: (right - left) / z, height: (bottom - top) / z } });
    }
    const pageScale = () => parseFloat(doc.documentElement.style.getPropertyValue('--page-scale')) || (state.zoom || START_ZOOM) / 100;
    function bindObjectToolbar() {
      const TB = win.TalvoDocumentObjectToolbarController;
      if (!TB || !objects) return;
      objectToolbar = TB.create({
        document: doc, tr, zoom: pageScale,
        selection: (list) => ({
          kind: toolbarKind(list[0]), count: list.length, locked: list[0].getAttribute('data-object-locked') === '1',
          grouped: !!list[0].getAttribute('data-doc-group-id'), canGroup: commands.can('object.group'),
          oneGroup: !!list[0].getAttribute('data-doc-group-id') && list.every((o) => o.getAttribute('data-doc-group-id') === list[0].getAttribute('data-doc-group-id'))
        }),
        can: (id) => id === 'more' || commands.can(OBJECT_TOOLBAR_COMMANDS[id] || ''),
        run: (id, ctx) => {
          if (id !== 'more') return commands.run(OBJECT_TOOLBAR_COMMANDS[id] || '');
          const b = ctx.button.getBoundingClientRect();
          return objectMenu.show({ clientX: b.left, clientY: b.bottom + 4 }, ctx.objects[0]);
        }
      });
      // A zoom change redraws it at the new scale.
      new win.MutationObserver(() => { if (pageScale() !== toolbarZoom) syncObjectToolbar(); })
        .observe(doc.documentElement, { attributes: true, attributeFilter: ['style'] });
      syncObjectToolbar();
    }

    // Picture editing for the user: crop with handles (Done keeps, Escape restores), the Picture Style
    // dialog (border, transparency, reset), alternative text and replacing the picture.
    let pictureEdit = null;
    function bindPictureEditing() {
      const CR = win.TalvoDocumentImageCropController;
      if (!objects || !objectLayout || !CR) return;
      const zoom = () => (state.zoom || START_ZOOM) / 100;
      const selectedImage = () => {
        const el = objects.selectedObject();
        return el && el.isConnected && OBJ.objectKind(el) === 'image' ? el : null;
      };
      const hasImage = () => editable() && !!selectedImage();
      const liveOf = (el) => { const id = el.getAttribute('data-doc-object-id'); return id ? stack.querySelector('[data-doc-object-id="' + (win.CSS && win.CSS.escape ? win.CSS.escape(id) : id) + '"]') : null; };
      const crop = CR.create({
        document: doc, zoom, tr, present: (img) => objectLayout.applyImagePresentation(img),
        commit: () => commitStructuralEdit(tr('historyImageCropped', 'Image cropped'))
      });
      const finishCrop = (reselect) => {
        const img = crop.active();
        if (!img) return false;
        crop.finish(true);
        const live = reselect ? liveOf(img) : null;
        if (live) objects.select(live);
        return true;
      };
      pictureEdit = {
        // Another object chosen, or none: a running crop is kept.
        selectionChanged: (el) => { const img = crop.active(); if (img && el !== img) crop.finish(true); }
      };
      commands.define('image.crop', { run: () => crop.begin(selectedImage()), enabled: hasImage });
      commands.bind('#imageCropButton', 'image.crop');
      commands.define('image.cropReset', { run: () => crop.reset() });
      commands.bind('[data-doc-crop-reset]', 'image.cropReset', { keepSelection: false });
      commands.define('image.cropDone', { run: () => finishCrop(true) });
      commands.bind('[data-doc-crop-done]', 'image.cropDone', { keepSelection: false });

      // Picture Style: every change is one undo step.
      const styleChange = (fn) => {
        const img = selectedImage();
        if (!img) return false;
        fn(img);
        objectLayout.applyImagePresentation(img);
        commitStructuralEdit(tr('historyImageStyleChanged', 'Image style changed'));
        return true;
      };
      const IMAGE_BORDER_MAX_PX = 12;
      const numberOr = (v, fallback) => { const n = Number(String(v).trim() === '' ? NaN : v); return Number.isFinite(n) ? n : fallback; };
      commands.define('image.styleDialog', {
        run: () => {
          const img = selectedImage();
          if (!img) return false;
          $('imageBorderColor').value = /^#[0-9a-f]{6}$/i.test(img.getAttribute('data-border-color') || '') ? img.getAttribute('data-border-color') : '#cfd8d3';
          $('imageBorderWidth').value = String(Math.min(IMAGE_BORDER_MAX_PX, Math.max(0, numberOr(img.getAttribute('data-border-width'), 0))));
          $('imageOpacityInput').value = String(100 - Math.min(100, Math.max(0, numberOr(img.getAttribute('data-opacity'), 100))));
          return showDialog('imageStyleDialog');
        },
        enabled: hasImage
      });
      commands.bind('#imageStyleButton', 'image.styleDialog');
      registerDialog('imageStyleDialog', { cancelButton: 'imageStyleCloseButton' });
      commands.define('image.style', {
        run: ({ kind, value }) => styleChange((img) => {
          if (kind === 'borderColor') img.setAttribute('data-border-color', /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : '#cfd8d3');
          else if (kind === 'borderWidth') img.setAttribute('data-border-width', String(Math.min(IMAGE_BORDER_MAX_PX, Math.max(0, numberOr(value, 0)))));
          else if (kind === 'opacity') img.setAttribute('data-opacity', String(100 - Math.min(100, Math.max(0, numberOr(value, 0)))));
        }),
        enabled: hasImage
      });
      commands.bind('#imageBorderColor', 'image.style', { event: 'change', value: (el) => ({ kind: 'borderColor', value: el.value }), keepSelection: false });
      commands.bind('#imageBorderWidth', 'image.style', { event: 'change', value: (el) => ({ kind: 'borderWidth', value: el.value }), keepSelection: false });
      commands.bind('#imageOpacityInput', 'image.style', { event: 'change', value: (el) => ({ kind: 'opacity', value: el.value }), keepSelection: false });
      // Reset: the picture as inserted, in line with its text.
      commands.define('image.reset', {
        run: () => {
          const img = selectedImage();
          if (!img) return false;
          crop.finish(false);
          img.style.removeProperty('width'); img.style.removeProperty('height'); img.style.maxWidth = '100%';
          for (const [k, v] of [['data-rotation', '0'], ['data-flip-x', '0'], ['data-flip-y', '0'], ['data-border-color', '#cfd8d3'], ['data-border-width', '0'], ['data-opacity', '100']]) img.setAttribute(k, v);
          for (const a of Array.from(img.attributes)) if (/^data-(image-|crop-)/.test(a.name)) img.removeAttribute(a.name);
          objectLayout.applyImagePresentation(img);
          objectLayout.applyObjectTransform(img);
          hideDialog('imageStyleDialog');
          objects.applySelectedWrap('image', 'inline');
          const live = liveOf(img);
          if (live) objects.select(live);
          return true;
        },
        enabled: hasImage
      });
      commands.bind('#imageResetButton', 'image.reset', { keepSelection: false });
      // Alternative text through the quick form.
      commands.define('image.altText', {
        run: () => {
          const img = selectedImage();
          if (!img || !quickForm) return false;
          return quickForm.open({
            title: tr('alternativeText', 'Alternative text'), confirmLabel: tr('apply', 'Apply'),
            fields: [{ name: 'alt', label: tr('alternativeText', 'Alternative text'), type: 'textarea', value: img.getAttribute('alt') || '' }]
          }, (values) => {
            const live = liveOf(img);
            if (!live) return;
            live.setAttribute('alt', String(values.alt || ''));
            commitStructuralEdit(tr('historyAltTextChanged', 'Alternative text changed'));
          });
        },
        enabled: hasImage
      });
      commands.bind('#imageAltTextButton', 'image.altText');
      // Replace: a new picture in the same place, size, crop and adjustments.
      commands.define('image.replace', {
        run: async () => {
          const img = selectedImage();
          if (!img) return false;
          let pick;
          try {
            pick = await (win.TalvoPlatform && typeof win.TalvoPlatform.pickMedia === 'function' ? win.TalvoPlatform.pickMedia('image') : win.talvoDesktop.openMedia('image'));
          } catch (err) { showToast(tr('imageInsertUnavailable', 'Could not insert image.') + ' ' + String((err && err.message) || err || '')); return false; }
          if (!pick || pick.canceled) return false;
          const src = pick.dataUrl || pick.url || '';
          const live = liveOf(img);
          if (!live || !/^data:image\//i.test(src)) return false;
          if (OBJ.exceedsSaveLimit(projectBytes(), src.length, String(live.getAttribute('src') || '').length)) {
            showToast(tr('pictureTooLargeForProject', OBJ.PICTURE_TOO_LARGE));
            return false;
          }
          live.setAttribute('src', src);
          commitStructuralEdit(tr('historyImageReplaced', 'Image replaced'));
          return true;
        },
        enabled: hasImage
      });
      commands.bind('#imageReplaceButton', 'image.replace');
      commands.refresh();
    }

    // Picture > Adjustments: the ranges preview on the picture as they move; Apply is one undo step,
    // Cancel (or Escape) leaves no trace.
    function bindPictureAdjustments() {
      const FX = win.TalvoDocumentImageEffects;
      if (!objects || !objectLayout || !FX || !$('imageAdjustmentsDialog')) return;
      let imageId = '';
      const selectedImage = () => { const el = objects.selectedObject(); return el && el.isConnected && OBJ.objectKind(el) === 'image' ? el : null; };
      const live = () => (imageId ? stack.querySelector('.page-content img[data-doc-object-id="' + (win.CSS ? win.CSS.escape(imageId) : imageId) + '"]') : null);
      const panel = FX.createAdjustmentsPanel({
        document: doc, image: live, offText: tr('off', 'Off'),
        present: (img) => objectLayout.applyImagePresentation(img),
        commit: (img) => { objects.select(img); commitStructuralEdit(tr('historyImageAdjusted', 'Image adjusted')); }
      });
      commands.define('image.adjustments', {
        run: () => {
          if (doc.querySelector('.doc-image-crop-overlay')) commands.run('image.cropDone');
          const img = selectedImage();
          if (!img) return false;
          imageId = img.getAttribute('data-doc-object-id') || '';
          return panel.open() && showDialog('imageAdjustmentsDialog');
        },
        enabled: () => editable() && !!selectedImage()
      });
      commands.bind('#imageAdjustmentsButton', 'image.adjustments');
      registerDialog('imageAdjustmentsDialog', {
        cancelButton: 'imageAdjustmentsCancelButton', cancel: () => panel.cancel(),
        applyButton: 'imageAdjustmentsApplyButton', apply: () => { panel.apply(); hideDialog('imageAdjustmentsDialog'); }
      });
      commands.define('image.adjustPreview', { run: () => panel.preview() });
      commands.bind('#imageAdjustmentsDialog input[type="range"]', 'image.adjustPreview', { event: 'input', keepSelection: false });
      commands.define('image.adjustReset', { run: () => panel.reset() });
      commands.bind('#imageAdjustmentsResetButton', 'image.adjustReset', { keepSelection: false });
      commands.refresh();
    }

    // Draw: pen and marker strokes become freehand shapes in front of the text; the eraser takes away
    // whole strokes (and plain shapes) it passes over. Each stroke and each erase is one undo step.
    let ink = null;
    function bindInk() {
      const INK = win.TalvoDocumentInk;
      const OF = win.TalvoDocumentShapeFormatController;
      const DTP = win.TalvoDocumentDtpCore;
      const panel = doc.querySelector('.ribbon-panel[data-panel="draw"]');
      if (!INK || !OF || !DTP || !panel || !objects || !objectLayout) return;
      const relayoutAndCommit = (label, content) => {
        distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks()));
        if (content && content.isConnected) objectLayout.normalizeDocumentObjects(content);
        commitStructuralEdit(label);
      };
      ink = INK.create({
        stack, panel, mmToPx: P.MM_TO_PX, protectedDocument: isDocumentProtected,
        cancelInsertion: () => { closeMenus(); if (textBoxes) textBoxes.finish(); objects.clearSelection(); },
        insert: (kind, content, box, o) => {
          const el = OF.createShapeElement(doc, kind, { id: P.newId('shape'), x: box.xMm, y: box.yMm, width: box.widthMm, height: box.heightMm, wrap: 'front' });
          for (const [k, v] of [['data-ink-path', o.path], ['data-shape-fill-type', 'none'], ['data-shape-outline-color', o.color], ['data-shape-line-width', String(o.width)]]) el.setAttribute(k, v);
          if (o.marker) el.setAttribute('data-ink-marker', '1');
          const page = content.closest('.doc-page');
          el.setAttribute('data-anchor-page-index', String(Math.max(0, Array.from(stack.querySelectorAll(':scope > .doc-page')).indexOf(page))));
          el.setAttribute('data-anchor-section-id', (page && page.getAttribute('data-section-id')) || '');
          content.appendChild(el);
          DTP.renderShapeElement(el);
          objectLayout.applyObjectLayout(el);
          relayoutAndCommit(tr('historyInkAdded', 'Ink stroke added'), content);
        },
        remove: (list) => {
          const contents = new Set(list.map((el) => el.closest('.page-content')));
          if (list.some((el) => objects.selection.isSelected(el))) objects.clearSelection();
          for (const el of list) el.remove();
          for (const c of contents) if (c) pageState.markContent(c);
          relayoutAndCommit(tr('historyInkErased', 'Ink stroke erased'), null);
          markDirty(true);
        }
      });
      commands.define('ink.tool', { run: (name) => ink.setTool(name), enabled: editable });
      commands.bind('[data-ink-tool]', 'ink.tool', { value: (el) => el.getAttribute('data-ink-tool'), keepSelection: false });
      commands.define('ink.color', { run: (value) => ink.setColor(value), enabled: editable });
      commands.bind('#inkColorInput', 'ink.color', { event: 'input', value: (el) => el.value, keepSelection: false });
      // Another ribbon tab puts the pointer back to selecting.
      doc.addEventListener('click', (event) => {
        const t = event.target && event.target.closest ? event.target.closest('.ribbon-tab') : null;
        if (t && t.getAttribute('data-tab') !== 'draw') ink.reset();
      }, true);
      commands.refresh();
    }

    // Connectors: Insert > Connector draws one line from object to object; its ends follow those objects.
    // The end handles re-attach it, the object menu switches its routing, the Object tab's line fields style it.
    function bindConnectors() {
      const CC = win.TalvoDocumentConnectorController;
      if (!CC || !objects || !objectLayout) return;
      const live = (id) => (id ? stack.querySelector('.page-content [data-doc-object-id="' + (win.CSS ? win.CSS.escape(id) : id) + '"]') : null);
      connectors = CC.create({
        document: doc, stack, layout: objectLayout, selection: objects.selection, newId: P.newId, tr, editable,
        zoom: () => (state.zoom || START_ZOOM) / 100, drawnScale,
        beforeDraw: () => { closeMenus(); if (textBoxes) textBoxes.finish(); if (ink) ink.reset(); objects.clearSelection(); },
        commit: (label, o) => {
          const el = o && (o.inserted || o.changed);
          const id = el ? el.getAttribute('data-doc-object-id') : '';
          if (o && o.inserted) {
            distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks()));
            const now = live(id);
            if (now) objectLayout.normalizeDocumentObjects(now.closest('.page-content'));
          }
          const now = live(id);
          if (now) objects.select(now, { showTab: !!(o && o.inserted) });
          commitStructuralEdit(label);
          connectors.renderSelection();
          syncObjectToolbar();
        }
      });
      connectors.install();
      objects.selection.onChange(() => { connectors.renderSelection(); connectors.syncControls(); });
      commands.bind('#insertConnectorButton', 'menu');
      commands.define('connector.insert', { run: (routing) => connectors.activate(routing), enabled: editable });
      commands.bind('#connectorPickerMenu [data-connector-routing]', 'connector.insert', { value: (el) => el.getAttribute('data-connector-routing') });
      commands.define('connector.routing', { run: (routing) => connectors.setRouting(routing), enabled: () => editable() && !!connectors.selectedConnector() });
      connectors.renderAll(stack);
      commands.refresh();
    }

    // The editor's own commands: breaks and blank pages, find and replace, links, go to page, the format
    // painter, formatting marks, line spacing and indents.
    let editorCmds = null;
    function layoutBlockList(list, caret, label) {
      cancelPendingCommit();
      const html = canon.serializeCanonicalBlocks(list.map((b) => b.cloneNode(true)));
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocksFromHtml(html));
      restoreLogicalSelection(caret, currentCaretViewport());
      commitStructuralEdit(label);
    }
    function bindEditorCommands() {
      const EC = win.TalvoDocumentEditorCommands;
      if (!EC) return;
      const SR = win.TalvoDocumentStyleRuntime;
      editorCmds = EC.createEditorCommands({
        document: doc, window: win, stack, tr, showToast, reportError, isDocumentProtected,
        canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => { P.ensureDocumentBlockId(b); return b; }),
        layoutBlocks: layoutBlockList,
        captureLogicalSelection, restoreLogicalSelection, restoreSelection, rememberSelection,
        lastLogicalSelection: () => state.lastLogicalSelection,
        deleteSelection: (bm) => deleteLogicalSelection(bm, currentCaretViewport()),
        newId: P.newId, paragraphPart, textLength: (b) => LD.textLength(b),
        // The paragraph after a break takes the next style its style names.
        nextParagraph: (block, styleName) => {
          const styles = (state.model && state.model.styles) || {};
          const next = styles[styleName] && styles[styleName].nextStyle && styles[styles[styleName].nextStyle] ? styles[styleName].nextStyle : styleName;
          if (!block || next === styleName) return block ? paragraphPart(block, LD.textLength(block), LD.textLength(block), P.newId('block')) : null;
          const def = styleCtl ? styleCtl.resolvedStyleDefinition(next) : styles[next];
          const el = doc.createElement((def && def.tag) || 'p');
          el.setAttribute('data-doc-style', next);
          if (SR && def) SR.applyBlock(el, def);
          return el;
        },
        mutateSelectedBlocks: (fn, label) => mutateSelectedLogicalBlocks(fn, label),
        commitDomChange: (label) => commitEditorDomChange(label),
        noteEdited: (editor) => !!(notes && notes.handleNoteEditorInput(editor)),
        selectionSubranges: (range) => win.TalvoDocumentProfile.inline.selectionSubranges(range, stack),
        pageCount, quickForm: () => quickForm,
        // Replacing while changes are tracked keeps the old text as a deletion.
        isTrackingChanges,
        replaceTracked: (block, start, end, text) => {
          const RV = win.TalvoDocumentReviewController;
          return !!RV && RV.replaceTracked(block, start, end, text, { deletion: P.newId('change'), insertion: P.newId('change') }, new Date().toISOString());
        },
        activePageNumber: () => { const page = currentPage(); return page ? Array.from(stack.querySelectorAll(':scope > .doc-page')).indexOf(page) + 1 : 1; },
        bookmarks: () => (Array.isArray(state.model.bookmarks) ? state.model.bookmarks : []).map((b) => ({ id: b.id, label: b.name || b.label || b.id })),
        getModel,
        getRecentProjects: () => win.talvoDesktop.getRecentProjects(),
        openRecent: (path) => (recovery ? recovery.openProjectPath(path) : null),
        focusEditor: () => {
          const sel = doc.getSelection();
          const content = sel && sel.rangeCount ? pageContentForNode(sel.anchorNode) : null;
          if (content) content.focus({ preventScroll: true });
          restoreSelection();
        },
        afterPropertiesChanged: (label) => {
          flushPendingHistory();
          syncTitle();
          populateFonts();
          pushHistory(label, serializeHtml());
          markDirty(true);
          commands.refresh();
        },
        openExternal: (url) => (win.TalvoPlatform && typeof win.TalvoPlatform.openExternal === 'function' ? win.TalvoPlatform.openExternal(url) : false)
      });
      editorCmds.install();
      const E = editorCmds;
      const define = (name, run, enabled) => commands.define(name, { run, enabled });
      define('pageBreak', () => E.insertPageBreak('page'), editable);
      define('chapterBreak', () => { closeMenus(); return E.insertPageBreak('chapter'); }, editable);
      define('blankPage', () => E.insertBlankPage(), editable);
      commands.bind('#insertPageBreakButton', 'pageBreak');
      commands.bind('#breakPageButton', 'pageBreak');
      commands.bind('#breakChapterButton', 'chapterBreak');
      commands.bind('#insertBlankPageButton', 'blankPage');
      // Find and replace: the panel's fields and buttons.
      define('find', () => E.openFindReplace('find'));
      define('replace', () => E.openFindReplace('replace'));
      define('find.mode', (mode) => { E.setFindMode(mode); });
      define('find.close', () => { E.closeFindReplace(); });
      define('find.query', () => { E.findQueryChanged(); });
      define('find.next', () => { E.navigateFindMatch(1); });
      define('find.previous', () => { E.navigateFindMatch(-1); });
      define('find.replaceCurrent', () => { E.replaceCurrentFind(); }, editable);
      define('find.replaceAll', () => { E.replaceAllFind(); }, editable);
      commands.bind('#homeFindButton', 'find');
      commands.bind('#homeReplaceButton', 'replace');
      commands.bind('[data-find-mode]', 'find.mode', { value: (el) => el.getAttribute('data-find-mode'), keepSelection: false });
      commands.bind('#findReplaceClose', 'find.close', { keepSelection: false });
      commands.bind('#findQueryInput', 'find.query', { event: 'input', keepSelection: false });
      commands.bind('#findMatchCase,#findWholeWords', 'find.query', { event: 'change', keepSelection: false });
      commands.bind('#findNextButton', 'find.next', { keepSelection: false });
      commands.bind('#findPreviousButton', 'find.previous', { keepSelection: false });
      commands.bind('#replaceCurrentButton', 'find.replaceCurrent', { keepSelection: false });
      commands.bind('#replaceAllButton', 'find.replaceAll', { keepSelection: false });
      commands.own('#replaceQueryInput', 'find and replace');
      const findPanel = $('findReplacePanel');
      if (findPanel) findPanel.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' || e.isComposing) return;
        if (e.target.id === 'findQueryInput') { e.preventDefault(); commands.run(e.shiftKey ? 'find.previous' : 'find.next'); }
        else if (e.target.id === 'replaceQueryInput' && e.altKey) { e.preventDefault(); commands.run('find.replaceCurrent'); }
      });
      define('goToPage', () => E.goToPage());
      commands.bind('#goToButton', 'goToPage');
      // Links: Insert > Link and mod+K open the dialog; on a link it edits or removes it.
      define('insertLink', () => E.openLinkDialog(), editable);
      commands.bind('#insertLinkButton', 'insertLink');
      registerDialog('insertLinkDialog', { cancelButton: 'linkCancelButton', applyButton: 'linkApplyButton', apply: () => { E.applyLinkDialog(); }, cancel: () => E.closeLinkDialog() });
      define('link.type', () => { E.syncLinkDialogFields(); });
      commands.bind('#linkTypeSelect', 'link.type', { event: 'change', keepSelection: false });
      define('link.remove', () => { E.removeLink(); }, editable);
      commands.bind('#linkRemoveButton', 'link.remove', { keepSelection: false });
      const linkDialog = $('insertLinkDialog');
      if (linkDialog) linkDialog.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && !e.shiftKey && !e.isComposing && e.target.tagName !== 'BUTTON') { e.preventDefault(); commands.run('dialog.apply.insertLinkDialog'); }
      });
      // Format painter and formatting marks (line spacing and indents belong to the paragraph commands).
      define('formatPainter', () => (E.painterArmed() ? (E.disarmPainter(), true) : E.captureFormatPainter()), editable);
      commands.bind('[data-edit-action="format-painter"]', 'formatPainter');
      define('formattingMarks', () => { E.toggleFormattingMarks(); });
      commands.bind('#showMarksButton', 'formattingMarks');
      define('compressPictures', () => E.compressPictures(), editable);
      commands.bind('#compressPicturesButton', 'compressPictures');
      // File > the recent documents beside Open, where the host keeps a list.
      const desktop = win.talvoDesktop;
      const recentButton = $('fileRecentButton');
      if (recentButton && desktop && typeof desktop.getRecentProjects === 'function') {
        recentButton.hidden = false;
        define('recent.menu', (arg, ctx) => {
          const menu = $('fileRecentMenu');
          const opening = menu && menu.classList.contains('hidden');
          toggleMenu(ctx.element);
          if (opening) E.fillRecentMenu();
        });
        commands.bind('#fileRecentButton', 'recent.menu');
        define('recent.open', (path) => { closeMenus(); return E.openRecent(path); });
        commands.bind('#fileRecentMenu [data-recent-path]', 'recent.open', { value: (el) => el.getAttribute('data-recent-path'), keepSelection: false });
      }
      define('documentProperties', () => E.openDocumentProperties());
      commands.bind('#documentPropertiesButton', 'documentProperties');
    }

    // Rulers and the paragraph tab stops: the scales beside the pages, margins, indents and stops dragged
    // on them, and the width of every tab after each layout.
    let rulers = null;
    function rulerSelectionBlock() {
      const sel = doc.getSelection();
      let node = sel && sel.rangeCount && selection.selectionInsideEditor(sel) ? sel.anchorNode : null;
      if (!node && state.lastSelection && doc.contains(state.lastSelection.startContainer)) node = state.lastSelection.startContainer;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      let block = el && el.closest ? (el.closest('li') || el.closest('[data-doc-block-id]')) : null;
      if (!block && state.lastLogicalSelection) {
        const p = state.lastLogicalSelection.focus || state.lastLogicalSelection.anchor;
        block = p ? fragmentsOfId(p.blockId).find((b) => /^(P|H[1-6]|BLOCKQUOTE|OL|UL)$/.test(b.tagName)) || null : null;
      }
      return block && block.closest('.page-content') ? block : null;
    }
    function bindRulers() {
      const RU = win.TalvoDocumentRulers;
      if (!RU) return;
      rulers = RU.createRulerController({
        document: doc, window: win, stack, tr, isDocumentProtected, currentPage, drawnScale,
        pageSpecFor: (page) => P.normalizePageSpec((sectionById(page.getAttribute('data-section-id')) || {}).page || state.model.page),
        zoom: () => (state.zoom || START_ZOOM) / 100,
        selectionBlock: rulerSelectionBlock,
        // A margin dragged on the ruler: a new sections list (the undo states keep the old one), the
        // section's pages re-drawn at once; the text is laid out again when the drag ends.
        setSectionMargin: (sectionId, side, value) => {
          const list = JSON.parse(JSON.stringify(P.ensureSectionsModel(state.model)));
          const section = list.find((s) => s.id === sectionId) || list[0];
          if (!section) return;
          section.page = Object.assign({}, section.page, { margins: Object.assign({}, P.normalizePageSpec(section.page).margins, { [side]: value }) });
          state.model.sections = list;
          for (const page of stack.querySelectorAll(':scope > .doc-page')) {
            if ((page.getAttribute('data-section-id') || list[0].id) === section.id) applySectionVarsToPage(page, section);
          }
          if (list[0] === section) P.syncLegacySectionFields(state.model);
        },
        commitDomChange: (label) => commitEditorDomChange(label),
        settingUnit: () => (win.TalvoSettings && typeof win.TalvoSettings.measurementUnit === 'function' ? win.TalvoSettings.measurementUnit() : ''),
        storeUnit: (unit) => storeSetting('ui.measurementUnit', unit)
      });
      rulers.bindRulers();
      commands.define('ruler.menu', { run: (which) => rulers.toggleMenu(which) });
      commands.bind('#rulerTabType', 'ruler.menu', { value: () => 'tabType' });
      commands.bind('#rulerUnit', 'ruler.menu', { value: () => 'unit' });
      commands.define('ruler.tabType', { run: (type) => rulers.chooseTabType(type) });
      commands.bind('[data-ruler-tab-type]', 'ruler.tabType', { value: (el) => el.getAttribute('data-ruler-tab-type'), keepSelection: false });
      commands.define('ruler.unit', { run: (unit) => rulers.chooseUnit(unit) });
      commands.bind('[data-ruler-unit]', 'ruler.unit', { value: (el) => el.getAttribute('data-ruler-unit'), keepSelection: false });
    }

    // ---- styles, heading numbering, sections and page setup ----

    function currentPage() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const own = el && el.closest ? el.closest('.doc-page') : null;
      if (own && stack.contains(own)) return own;
      const list = Array.from(stack.querySelectorAll(':scope > .doc-page'));
      const view = scroll.getBoundingClientRect();
      const middle = view.top + view.height / 2;
      return list.find((p) => p.getBoundingClientRect().bottom >= middle) || list[list.length - 1] || null;
    }
    function activeSection() {
      const sel = doc.getSelection();
      let node = sel && sel.rangeCount && selection.selectionInsideEditor(sel) ? sel.anchorNode : null;
      const bm = state.lastLogicalSelection;
      if (!node && bm && bm.anchor) node = fragmentsOfId(bm.anchor.blockId)[0] || null;
      const id = node ? P.sectionIdForNode(node) : null;
      if (id) return sectionById(id);
      const page = currentPage();
      return sectionById(page && page.getAttribute('data-section-id'));
    }
    function pageBodyHeadings(page) {
      const content = page.querySelector('.page-content');
      if (runtime.isVirtualized && runtime.isVirtualized(page)) {
        return Array.from(S.parseBodyHtml(runtime.peekContentHtml(page), doc).querySelectorAll('h1,h2,h3,h4'));
      }
      return content ? Array.from(content.querySelectorAll('h1,h2,h3,h4')) : [];
    }
    let pendingStyleRename = null;
    function createLayoutControllers() {
      const SR = win.TalvoDocumentStyleRuntime;
      const SC = win.TalvoDocumentSectionController;
      if (SR && !styleCtl) {
        styleCtl = SR.createStyleController({
          document: doc, stack, getModel, tr, showToast, isDocumentProtected,
          sourceNodes: () => pageState.canonicalSourceNodes(),
          mutateSelectedBlocks: (fn, label, snapshot) => mutateSelectedLogicalBlocks(fn, label, snapshot),
          afterChange: (label) => commitStructuralEdit(label),
          newId: P.newId,
          fontFamilies: () => Array.from(doc.querySelectorAll('#fontFamilySelect option')).map((o) => o.value).filter(Boolean),
          // A changed style reaches every block, on restored pages too: the canonical blocks are
          // restyled in full and laid out again.
          renameStyleInDocument: (id, to) => { pendingStyleRename = { id, to }; },
          restyleDocument: (label) => {
            cancelPendingCommit();
            const bm = captureLogicalSelection() || state.lastLogicalSelection;
            const vp = currentCaretViewport();
            // Far pages are read from their snapshots: restoring every page only to read it, and emptying
            // them again, cost as much as a third of the whole restyle in a long document.
            const readBody = () => canon.serializeCanonicalBlocks(canon.canonicalBlocks());
            const holder = doc.createElement('div');
            for (const b of canon.canonicalBlocks()) holder.appendChild(b);
            if (pendingStyleRename) {
              const { id, to } = pendingStyleRename;
              pendingStyleRename = null;
              for (const el of Array.from(holder.querySelectorAll('[data-doc-style]')).filter((e) => e.getAttribute('data-doc-style') === id)) el.setAttribute('data-doc-style', to || 'normal');
              for (const el of Array.from(holder.querySelectorAll('[data-doc-character-style]')).filter((e) => e.getAttribute('data-doc-character-style') === id)) {
                el.removeAttribute('data-doc-character-style');
                el.removeAttribute('style');
              }
            }
            styleCtl.applyDocumentStyles(holder, { force: true });
            const html = canon.serializeCanonicalBlocks(Array.from(holder.children));
            const sel = doc.getSelection();
            if (sel) sel.removeAllRanges();
            distributeBlocks(blocksFromHtml(html));
            if (bm) restoreLogicalSelection(bm, vp);
            commitStructuralEdit(label, readBody);
          }
        });
      }
      if (SC && !sectionsCtl) {
        sectionsCtl = SC.createSectionController({
          $, $$: (s) => Array.from(doc.querySelectorAll(s)), stack, tr, showToast, getModel, activeSection, currentPage,
          ensureSectionsModel: () => P.ensureSectionsModel(state.model),
          syncLegacySectionFields: () => P.syncLegacySectionFields(state.model),
          normalizePageSpec: P.normalizePageSpec, normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec,
          normalizePageNumberSpec: P.normalizePageNumberSpec, formatPageNumber: P.formatPageNumber,
          sanitizeHeaderFooterHtml: P.sanitizeHeaderFooterHtml,
          renderFieldsIn: (rootEl, ctx) => P.renderFieldsIn(rootEl, ctx, { tr, env: { modelTitle: shownTitle(), locale: doc.documentElement.lang || undefined } }),
          documentTitle: shownTitle,
          openMedia: (kind) => (win.TalvoPlatform && typeof win.TalvoPlatform.pickMedia === 'function' ? win.TalvoPlatform.pickMedia(kind) : win.talvoDesktop.openMedia(kind)),
          labelField: (el) => P.labelDocumentField(el, tr),
          styleDefinition: (name) => (styleCtl ? styleCtl.resolvedStyleDefinition(name) : {}),
          applyBlockStyle: (el, def) => SR && SR.applyBlock(el, def),
          cssFontFamily: SR ? SR.cssFontFamily : undefined, lineHeightCss: SR ? SR.lineHeightCss : undefined,
          pageBlocks: pageBodyHeadings,
          isDocumentProtected, flushPendingHistory, markDirty, restoreSelection,
          relayout: (label) => commitEditorDomChange(label),
          relayoutPageSetup: (label) => relayoutPageSetup(label),
          captureLogicalSelection: () => captureLogicalSelection() || state.lastLogicalSelection,
          canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => { P.ensureDocumentBlockId(b); return b; }),
          paragraphPart, textLength: (b) => LD.textLength(b), newId: P.newId,
          cloneSection: (src) => P.cloneSection(src, src.id),
          layoutBlocks: (list, caret, label) => {
            cancelPendingCommit();
            const html = canon.serializeCanonicalBlocks(list.map((b) => b.cloneNode(true)));
            const sel = doc.getSelection();
            if (sel) sel.removeAllRanges();
            distributeBlocks(blocksFromHtml(html));
            restoreLogicalSelection(caret, currentCaretViewport());
            commitStructuralEdit(label);
          },
          commitModelChange: (label) => { flushPendingHistory(); commitStructuralEdit(label); }
        });
      }
    }

    // Footnotes and endnotes: References > Insert Footnote / Insert Endnote (and their shortcuts), the
    // notes options dialog, and the note controller the engine calls while it lays pages out.
    function relayoutForNotes(o) {
      if (state.reflowLock) return null;
      const bm = o && o.keepSelection ? captureLogicalSelection() || state.lastLogicalSelection : null;
      const vp = currentCaretViewport();
      const ok = distributeBlocks(blocksFromHtml(serializeHtml()));
      if (bm) restoreLogicalSelection(bm, vp); else restoreViewportExact(vp);
      return ok;
    }
    function bindNotes() {
      const NC = NL();
      if (!NC || !NC.createNotesController) throw new Error('Talvo Document Note Layout Controller is unavailable.');
      noteLayout = NL().createNoteLayoutController({
        sectionForPage: (page) => sectionById(page && page.getAttribute('data-section-id')),
        noteById: (kind, id) => notes.noteById(kind, id),
        noteHtmlSlice: (html, s, e) => notes.noteHtmlSlice(html, s, e),
        footnoteFragmentRowHtml: (piece) => notes.footnoteFragmentRowHtml(piece),
        pageFootnoteRowsHtml: (ids, labels) => notes.pageFootnoteRowsHtml(ids, labels)
      });
      const SR = win.TalvoDocumentStyleRuntime;
      notes = NC.createNotesController({
        document: doc, stack, getModel, newId: P.newId, tr, layout: noteLayout, showToast,
        isProtected: isDocumentProtected, restoreSelection, flushPendingHistory, markDirty,
        captureSelection: () => captureLogicalSelection() || state.lastLogicalSelection, restoreLogicalSelection,
        insertPageAfter: (page, sectionId) => runtime.insertAfter(page, sectionById(sectionId)),
        renumberPages: () => runtime.renumber(),
        afterPagesAdded: () => { runtime.renumber(); if (sectionsCtl) sectionsCtl.refreshPageDecorations(); bindEditors(); },
        relayout: relayoutForNotes,
        commitInsert: (label) => commitEditorDomChange(label),
        commitModelChange: (label) => commitStructuralEdit(label),
        onBodyEdited: (content) => { if (content) pageState.markContent(content); onEditorChange(tr('historyDocumentEdit', 'Document edit'), { preserveLiveLayout: true }); },
        onNoteEdited: (label) => onEditorChange(label, { preserveLiveLayout: true, delay: NOTE_HISTORY_MS }),
        documentKeydown: (event) => onDocumentKeydown(event),
        pageOverflows: (content) => measure.overflows(content),
        // The body's own forward balancing, leaving the caret where it is (in the note being typed in).
        balanceBody: (content) => {
          state.liveOverflowRevision += 1;
          return balanceLiveOverflowForward(content, { token: state.liveOverflowRevision, bookmark: null, visualAnchor: currentCaretViewport(), viewPlace: captureViewPlace(), changed: false });
        },
        // The body's own backward balancing into room a shorter note freed, the caret left in the note.
        pullBody: (content) => {
          state.liveUnderflowRevision += 1;
          return balanceLiveUnderflowBackward(content, null, { token: state.liveUnderflowRevision, bookmark: null, visualAnchor: currentCaretViewport(), viewPlace: captureViewPlace(), changed: false });
        },
        hydratePage: (page) => runtime.ensurePageHydrated(page),
        isReflowing: () => !!state.reflowLock,
        trackedBeforeInput: (event, editor) => !!(tracked && tracked.handleNoteTrackedBeforeInput(event, editor)),
        noteTypography: () => {
          const def = styleCtl ? styleCtl.resolvedStyleDefinition('normal') || {} : {};
          return { family: SR && def.fontFamily ? SR.cssFontFamily(def.fontFamily) : '', sizePt: def.fontSize,
            lineHeightCss: SR && def.lineHeight ? SR.lineHeightCss(def) : '' };
        }
      });
      commands.define('insertFootnote', { run: () => notes.insertNote('footnote'), enabled: editable });
      commands.define('insertEndnote', { run: () => notes.insertNote('endnote'), enabled: editable });
      commands.define('noteOptions.open', { run: () => { notes.openNoteOptions(); showDialog('notesOptionsDialog'); }, enabled: editable });
      commands.bind('#footnoteButton', 'insertFootnote');
      commands.bind('#endnoteButton', 'insertEndnote');
      commands.bind('#notesOptionsButton', 'noteOptions.open');
      registerDialog('notesOptionsDialog', {
        applyButton: 'notesOptionsApplyButton', cancelButton: 'notesOptionsCancelButton',
        apply: () => { hideDialog('notesOptionsDialog'); restoreSelection(); notes.applyNoteOptions(); }
      });
    }

    // Styles, heading numbering, page setup, sections, headers and footers: their commands and controls.
    function bindStylesAndSections() {
      createLayoutControllers();
      const menuItem = (fn) => (arg, ctx) => { closeMenus(); return fn(arg, ctx); };
      const own = (selector) => commands.own(selector, 'dialog field');
      if (styleCtl) {
        const styled = () => editable() && !!(sectionsCtl && !sectionsCtl.inlineEditing());
        commands.define('style.apply', { run: menuItem((name) => { styleCtl.setStyle(name); }), enabled: styled });
        commands.bind('[data-style]', 'style.apply', { value: (el) => el.getAttribute('data-style') });
        for (const name of ['heading1', 'heading2', 'heading3']) commands.define(name, { run: () => styleCtl.setStyle(name), enabled: styled });
        commands.define('style.more', {
          run: (arg, ctx) => { const menu = $('moreStylesMenu'); if (menu && !menuOpen(menu)) styleCtl.renderRibbonStyleGallery(menu); toggleMenu(ctx.element); }
        });
        commands.bind('#moreStylesButton', 'style.more');
        commands.define('headingNumbering.toggle', { run: menuItem(() => { styleCtl.toggleHeadingNumbering(); }), enabled: editable });
        commands.bind('[data-list-action="heading-outline"]', 'headingNumbering.toggle');
        commands.define('outlineNumbering.open', { run: menuItem(() => { styleCtl.openOutlineNumberingDialog(); }), enabled: editable });
        commands.bind('[data-list-action="define-heading-outline"]', 'outlineNumbering.open');
        commands.define('outlineNumbering.level', { run: (n) => { styleCtl.selectOutlineLevel(n); } });
        commands.bind('[data-outline-level]', 'outlineNumbering.level', { value: (el) => el.getAttribute('data-outline-level') });
        commands.define('outlineNumbering.edit', { run: () => { styleCtl.outlineFieldChanged(); } });
        for (const event of ['input', 'change']) commands.bind('#outlineNumberingDialog select,#outlineNumberingDialog input:not([type="checkbox"])', 'outlineNumbering.edit', { event, keepSelection: false });
        own('#outlineNumberingEnabled');
        commands.define('outlineNumbering.apply', { run: () => { styleCtl.applyOutlineNumberingDialog(); } });
        commands.define('outlineNumbering.cancel', { run: () => { styleCtl.closeOutlineNumberingDialog(); } });
        commands.bind('#outlineNumberingApplyButton', 'outlineNumbering.apply');
        commands.bind('#outlineNumberingCancelButton', 'outlineNumbering.cancel');
        styleCtl.updateStyleTiles();
      }
      if (styleCtl) {
        const St = styleCtl;
        commands.define('styles.open', { run: () => { St.openStylesDialog(); }, enabled: editable });
        commands.bind('#manageStylesButton', 'styles.open');
        commands.define('styles.kind', { run: (kind) => { St.selectStyleKind(kind); } });
        commands.bind('[data-write-style-kind]', 'styles.kind', { value: (el) => el.getAttribute('data-write-style-kind') });
        commands.bind('#styleTypeSelect', 'styles.kind', { event: 'change', keepSelection: false });
        commands.define('styles.select', { run: (id) => { St.selectStyleInDialog(id); } });
        commands.bind('[data-style-entry]', 'styles.select', { value: (el) => el.getAttribute('data-style-entry') });
        commands.bind('#styleDefinitionSelect', 'styles.select', { event: 'change', keepSelection: false });
        commands.define('styles.basedOn', { run: () => { St.refreshStyleInheritedValues(); } });
        commands.bind('#styleBasedOn', 'styles.basedOn', { event: 'change', keepSelection: false });
        commands.define('styles.preview', { run: () => { St.updateStylePreview(); } });
        for (const event of ['input', 'change']) {
          commands.bind('#stylesDialog .text-styles-form input,#stylesDialog .text-styles-form select:not(#styleBasedOn)', 'styles.preview', { event, keepSelection: false });
        }
        const actions = {
          '#styleNewButton': ['styles.new', () => St.newStyleDefinition()],
          '#styleDuplicateButton': ['styles.duplicate', () => St.duplicateStyleDefinition()],
          '#styleDeleteButton': ['styles.delete', () => St.deleteStyleDefinition()],
          '#stylesResetButton': ['styles.reset', () => St.resetStyleEditor()],
          '#styleUseParentButton': ['styles.useParent', () => St.useParentFormattingInStyleEditor()],
          '#stylesApplyButton': ['styles.apply', () => St.applyStyleEditor()],
          '#stylesCancelButton,#stylesCloseButton': ['styles.close', () => St.closeStylesDialog()]
        };
        for (const [selector, [name, fn]] of Object.entries(actions)) {
          commands.define(name, { run: () => { fn(); } });
          commands.bind(selector, name);
        }
      }
      if (!sectionsCtl) return;
      const S2 = sectionsCtl;
      commands.define('page.orientation', { run: () => { S2.toggleOrientation(); }, enabled: editable });
      commands.bind('#orientationButton', 'page.orientation');
      commands.define('page.margins', { run: () => { S2.openMarginsDialog(); }, enabled: editable });
      commands.bind('#marginsButton', 'page.margins');
      commands.define('page.margins.apply', { run: () => { S2.applyMargins(); } });
      commands.define('page.margins.cancel', { run: () => { S2.closeMarginsDialog(); } });
      commands.bind('#marginApplyButton', 'page.margins.apply');
      commands.bind('#marginCancelButton', 'page.margins.cancel');
      own('#marginsDialog input');
      commands.bind('#pageSizeButton', 'menu');
      commands.define('page.size', { run: menuItem((size) => { S2.setPageSize(size); }), enabled: editable });
      commands.bind('[data-paper-size]', 'page.size', { value: (el) => el.getAttribute('data-paper-size') });
      commands.bind('#sectionBreakButton', 'menu');
      commands.define('section.break', { run: menuItem((type) => { S2.insertSectionBreak(type); }), enabled: editable });
      commands.bind('#breaksMenu [data-section-break]', 'section.break', { value: (el) => el.getAttribute('data-section-break') });
      commands.define('section.properties', { run: menuItem(() => { S2.openSectionProperties(); }), enabled: editable });
      commands.bind('#sectionPropertiesButton', 'section.properties');
      commands.define('section.properties.apply', { run: () => { S2.applySectionProperties(); } });
      commands.define('section.properties.cancel', { run: () => { S2.closeSectionProperties(); } });
      commands.bind('#sectionPropertiesApplyButton', 'section.properties.apply');
      commands.bind('#sectionPropertiesCancelButton', 'section.properties.cancel');
      commands.define('section.properties.size', { run: () => { S2.syncCustomRow(); } });
      commands.bind('#sectionPageSize', 'section.properties.size', { event: 'change', keepSelection: false });
      commands.define('section.properties.restart', { run: () => { S2.syncRestartField(); } });
      commands.bind('#sectionRestartNumbering', 'section.properties.restart', { event: 'change', keepSelection: false });
      own('#sectionPropertiesDialog input:not(#sectionRestartNumbering),#sectionPropertiesDialog select:not(#sectionPageSize)');
      commands.define('page.borders.apply', { run: () => { S2.applyPageBordersDialog(); } });
      commands.define('page.borders.cancel', { run: () => { S2.closePageBordersDialog(); } });
      commands.bind('#pageBorderApplyButton', 'page.borders.apply');
      commands.bind('#pageBorderCancelButton', 'page.borders.cancel');
      own('#pageBordersDialog input,#pageBordersDialog select');
      commands.define('headerFooter.edit', { run: (kind) => { S2.beginInlineHeaderFooter(kind, currentPage()); }, enabled: editable });
      commands.bind('#headerButton', 'headerFooter.edit', { value: () => 'header' });
      commands.bind('#footerButton', 'headerFooter.edit', { value: () => 'footer' });
      commands.define('headerFooter.inline', { run: (action) => { S2.inlineAction(action); } });
      commands.bind('[data-inline-hf]', 'headerFooter.inline', { value: (el) => el.getAttribute('data-inline-hf') });
      commands.define('pageNumber.open', { run: () => { S2.openHeaderFooterDialog('pageNumber', currentPage()); }, enabled: editable });
      commands.bind('#pageNumberButton', 'pageNumber.open');
      commands.define('headerFooter.apply', { run: () => { S2.applyHeaderFooter(); } });
      commands.define('headerFooter.close', { run: () => { S2.closeHeaderFooterDialog(); } });
      commands.bind('#headerFooterApplyButton', 'headerFooter.apply');
      commands.bind('#headerFooterCancelButton,#headerFooterCloseButton', 'headerFooter.close');
      commands.define('headerFooter.button', { run: (arg, ctx) => { S2.headerFooterButton(ctx.element); } });
      commands.bind('[data-hf-format],[data-hf-align],[data-hf-field]', 'headerFooter.button');
      commands.define('headerFooter.options', { run: () => { S2.syncHeaderFooterVariantControls(); } });
      commands.bind('#headerFooterDialog .hf-settings-options input,#headerFooterDialog .hf-settings-options select', 'headerFooter.options', { event: 'change', keepSelection: false });
      commands.define('headerFooter.image', { run: () => S2.insertHeaderFooterImage().then(() => undefined) });
      commands.bind('[data-hf-insert="image"]', 'headerFooter.image');
      S2.bindHeaderFooterUi();
      // The tile in use and the page-size caption follow the caret, once a frame, not at every key.
      let layoutSyncFrame = null;
      doc.addEventListener('selectionchange', () => {
        if (layoutSyncFrame) return;
        layoutSyncFrame = raf(() => {
          layoutSyncFrame = null;
          if (unchangedByTyping('layout')) return;
          try { if (styleCtl) styleCtl.syncActiveStyleTile(); S2.syncPageSetupControls(); } catch (err) { win.console.warn(LOG, err); }
        });
      });
    }

    // ---- paragraphs, lists and tab stops ----

    let paragraphs = null;
    // The text block at the caret, or at the remembered selection while a dialog or menu has the focus.
    function caretTextBlock() {
      const sel = doc.getSelection();
      let node = sel && sel.rangeCount && selection.selectionInsideEditor(sel) ? sel.anchorNode : null;
      if (!node) { const r = state.lastSelection; node = r && doc.contains(r.startContainer) ? r.startContainer : null; }
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const block = el && el.closest ? el.closest(TEXT_BLOCK_SELECTOR) : null;
      return block && pageContentForNode(block) ? block : null;
    }
    function bindParagraphs() {
      const PC = win.TalvoDocumentParagraphController;
      if (!PC) return;
      paragraphs = PC.createParagraphController({
        document: doc, tr, showToast, isDocumentProtected, newId: P.newId, quickForm: () => quickForm,
        captureSelection: () => captureLogicalSelection() || state.lastLogicalSelection,
        restoreSelection: (bm) => (bm ? restoreLogicalSelection(bm) : restoreSelection()),
        caretBlock: caretTextBlock,
        canonicalBlocks: () => {
          flushPendingHistory();
          return runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => { P.ensureDocumentBlockId(b); return b; });
        },
        layoutBlocks: (list, bookmark, label) => {
          cancelPendingCommit();
          const vp = currentCaretViewport();
          const html = canon.serializeCanonicalBlocks(list.map((b) => b.cloneNode(true)));
          const sel = doc.getSelection();
          if (sel) sel.removeAllRanges();
          distributeBlocks(blocksFromHtml(html));
          if (styleCtl && state.model.outlineNumbering && state.model.outlineNumbering.enabled) styleCtl.applyHeadingNumbering(stack);
          if (!(bookmark && restoreLogicalSelection(bookmark, vp))) restoreViewportExact(vp);
          commitStructuralEdit(label);
        },
        mutateSelectedBlocks: (fn, label, snapshot, options) => mutateSelectedLogicalBlocks(fn, label, snapshot, options),
        // Restart and continue on a numbered heading: the outline numbering's own restart marks.
        headingNumbering: (block, restart) => {
          const scheme = state.model.outlineNumbering;
          if (!styleCtl || !scheme || !scheme.enabled || !/^H[1-6]$/.test(block.tagName)) return false;
          const level = Number((styleCtl.resolvedStyleDefinition(block.getAttribute('data-doc-style')) || {}).numberingLevel) || 0;
          const lv = level > 0 && Array.isArray(scheme.levels) ? scheme.levels[level - 1] : null;
          if (!lv) return false;
          if (restart) {
            block.setAttribute('data-outline-restart', '1');
            block.setAttribute('data-outline-start-at', String(lv.startAt || 1));
          } else {
            block.removeAttribute('data-outline-restart');
            block.removeAttribute('data-outline-start-at');
          }
          return true;
        },
        showDialog, hideDialog
      });
      const Pg = paragraphs;
      const menuItem = (fn) => (arg, ctx) => { closeMenus(); return fn(arg, ctx); };
      const listValue = (el) => ({ tag: el.getAttribute('data-list-kind'), style: el.getAttribute('data-list-style') });
      // The galleries open with the list style in use marked.
      commands.define('list.menu', {
        run: (arg, ctx) => {
          const current = Pg.currentListStyle();
          for (const item of doc.querySelectorAll('[data-list-kind][data-list-style]')) {
            const on = !!current && item.getAttribute('data-list-kind') === current.tag && item.getAttribute('data-list-style') === current.style;
            item.classList.toggle('active-toggle', on);
            item.setAttribute('aria-checked', on ? 'true' : 'false');
          }
          return toggleMenu(ctx.element);
        }
      });
      commands.bind('#bulletsButton,#numberingButton', 'list.menu');
      commands.define('list.preset', { run: menuItem((v) => Pg.applyListPreset(v.tag, v.style)), enabled: editable });
      commands.bind('[data-list-kind][data-list-style]', 'list.preset', { value: listValue });
      commands.define('list.none', { run: menuItem(() => Pg.unwrapListAtSelection()), enabled: editable });
      commands.bind('[data-list-action="none"]', 'list.none');
      commands.define('list.customBullet', { run: menuItem(() => Pg.openCustomBulletDialog()), enabled: editable });
      commands.bind('[data-list-action="custom-bullet"]', 'list.customBullet');
      commands.define('list.restart', { run: menuItem(() => Pg.restartNumbering()), enabled: editable });
      commands.bind('[data-list-action="restart"]', 'list.restart');
      commands.define('list.continue', { run: menuItem(() => Pg.continueNumbering()), enabled: editable });
      commands.bind('[data-list-action="continue"]', 'list.continue');
      commands.define('numberedList', { run: () => Pg.toggleList('ol'), enabled: editable });
      commands.define('bulletedList', { run: () => Pg.toggleList('ul'), enabled: editable });
      commands.define('indent.increase', { run: () => Pg.adjustIndent(1), enabled: editable });
      commands.define('indent.decrease', { run: () => Pg.adjustIndent(-1), enabled: editable });
      commands.bind('#increaseIndentButton', 'indent.increase');
      commands.bind('#decreaseIndentButton', 'indent.decrease');
      commands.bind('#lineSpacingButton', 'menu');
      commands.define('lineSpacing.set', { run: menuItem((v) => Pg.setLineSpacing(v)), enabled: editable });
      commands.bind('[data-line-spacing]', 'lineSpacing.set', { value: (el) => el.getAttribute('data-line-spacing') });
      for (const [name, value] of [['lineSpacing1', '1'], ['lineSpacing2', '2'], ['lineSpacing1.5', '1.5']]) {
        commands.define(name, { run: () => Pg.setLineSpacing(value), enabled: editable });
      }
      commands.define('paragraph.open', { run: menuItem(() => Pg.openParagraphDialog()), enabled: editable });
      commands.bind('[data-paragraph-dialog],[data-line-spacing-custom]', 'paragraph.open');
      registerDialog('paragraphDialog', {
        applyButton: 'paragraphApplyButton', cancelButton: 'paragraphCancelButton',
        apply: () => Pg.applyParagraphDialog(), cancel: () => Pg.cancelParagraphDialog()
      });
      commands.define('paragraph.fields', { run: () => { Pg.syncParagraphFields(); } });
      commands.bind('#paragraphSpecialIndent,#paragraphLineSpacing', 'paragraph.fields', { event: 'change', keepSelection: false });
      commands.define('tabs.open', { run: () => { hideDialog('paragraphDialog'); return Pg.openTabStopsDialog(); }, enabled: editable });
      commands.bind('#tabsDialogButton,#paragraphTabsButton', 'tabs.open');
      registerDialog('tabStopsDialog', {
        applyButton: 'tabStopsApplyButton', cancelButton: 'tabStopsCancelButton',
        apply: () => Pg.applyTabStopsDialog(), cancel: () => Pg.cancelTabStopsDialog()
      });
      commands.define('tabs.set', { run: () => { Pg.setWorkingTabStop(); } });
      commands.define('tabs.clear', { run: () => { Pg.clearWorkingTabStop(); } });
      commands.define('tabs.clearAll', { run: () => { Pg.clearAllWorkingTabStops(); } });
      commands.define('tabs.select', { run: (i) => { Pg.selectWorkingTabStop(i); } });
      commands.bind('#tabStopSetButton', 'tabs.set', { keepSelection: false });
      commands.bind('#tabStopClearButton', 'tabs.clear', { keepSelection: false });
      commands.bind('#tabStopClearAllButton', 'tabs.clearAll', { keepSelection: false });
      commands.bind('#tabStopsList [data-tab-stop-index]', 'tabs.select', { value: (el) => el.getAttribute('data-tab-stop-index'), keepSelection: false });
    }

    // ---- formulas, symbols, date and time ----

    let formulas = null;
    let insertKit = null;
    // Layout > Columns for the selection, Insert > Field, and the page colour and borders of the
    // active section; the section controller does the work.
    function bindSectionTools() {
      if (!sectionsCtl) return;
      const S2 = sectionsCtl;
      const menuItem = (fn) => (arg, ctx) => { closeMenus(); return fn(arg, ctx); };
      commands.bind('#columnsButton', 'menu');
      commands.define('columns.selection', { run: menuItem((n) => S2.applyColumnsToSelection(n)), enabled: editable });
      commands.bind('#columnsMenu [data-columns]', 'columns.selection', { value: (el) => Number(el.getAttribute('data-columns')) });
      commands.bind('#insertFieldButton', 'menu');
      commands.define('field.insert', { run: menuItem((name) => S2.insertDocumentField(name)), enabled: editable });
      commands.bind('#insertFieldMenu [data-insert-field]', 'field.insert', { value: (el) => el.getAttribute('data-insert-field') });
      commands.define('page.borders', { run: () => { S2.openPageBordersDialog(); }, enabled: editable });
      commands.bind('#pageBordersButton', 'page.borders');
      commands.define('page.color.pick', { run: () => { const input = $('pageColorInput'); if (input) input.click(); }, enabled: editable });
      commands.bind('#pageColorButton', 'page.color.pick');
      commands.define('page.color', { run: (value) => S2.setPageColor(value), enabled: editable });
      commands.bind('#pageColorInput', 'page.color', { event: 'change', value: (el) => el.value });
    }

    function bindInserts() {
      const FC = win.TalvoDocumentFormulaController;
      if (UI && typeof UI.create === 'function') {
        insertKit = UI.create({
          document: doc, tr, icon: (name) => (win.TalvoIcons && typeof win.TalvoIcons.svg === 'function' ? win.TalvoIcons.svg(name) : ''),
          onSymbol: (symbol) => {
            if (insertKit) insertKit.closeSymbol();
            if (insertTextAtSelection(symbol)) commitEditorDomChange(tr('historySymbolInserted', 'Symbol inserted'));
          }
        });
      }
      commands.define('insert.symbol', {
        run: (arg, ctx) => { rememberSelection(); return !!(insertKit && insertKit.openSymbol(ctx.element || $('insertSymbolButton'))); },
        enabled: editable
      });
      commands.bind('#insertSymbolButton', 'insert.symbol');
      commands.own('.symbol-picker-popover button', 'symbol picker');
      commands.define('insert.dateTime', {
        run: () => {
          const text = new Date().toLocaleString(doc.documentElement.lang || undefined);
          if (!insertTextAtSelection(text)) return false;
          commitEditorDomChange(tr('historyDateTimeInserted', 'Date and time inserted'));
          return true;
        },
        enabled: editable
      });
      commands.bind('#dateTimeButton', 'insert.dateTime');
      if (!FC) return;
      formulas = FC.create({
        document: doc, tr, toast: showToast, newId: P.newId, showDialog, hideDialog,
        render: (latex, display, labels) => (insertKit ? insertKit.formulaRenderResult(latex, display, labels) : { mathml: '', error: labels.unavailable }),
        prepare: win.TalvoScriptLoader ? () => win.TalvoScriptLoader.load('katex') : undefined,
        restore: () => restoreSelection(),
        insertHtml: (html) => insertHtmlAtSelection(html),
        changed: (label) => commitEditorDomChange(label)
      });
      commands.define('formula.open', { run: () => { rememberSelection(); return formulas.open(null); }, enabled: editable });
      commands.bind('#insertFormulaButton', 'formula.open');
      registerDialog('formulaDialog', {
        applyButton: 'formulaInsertButton', cancelButton: 'formulaCancelButton',
        apply: () => { formulas.apply(); }, cancel: () => formulas.cancel()
      });
      commands.define('formula.preview', { run: () => { formulas.preview(); } });
      commands.bind('#formulaLatexInput', 'formula.preview', { event: 'input', keepSelection: false });
      commands.bind('#formulaDisplayMode', 'formula.preview', { event: 'change', keepSelection: false });
      // A double click on a formula on a page opens it for editing.
      stack.addEventListener('dblclick', (event) => {
        const el = event.target && event.target.nodeType === 1 ? event.target : event.target && event.target.parentElement;
        const formula = el && el.closest ? el.closest('.doc-formula') : null;
        if (!formula || !pageContentForNode(formula) || isDocumentProtected()) return;
        event.preventDefault();
        formulas.open(formula);
      });
    }

    // ---- the accessibility check, from the Review tab ----

    function revealObject(el) {
      try { el.scrollIntoView({ block: 'center', inline: 'nearest' }); } catch (err) { el.scrollIntoView(); }
      if (el.tagName === 'TABLE' || /^H[1-6]$/.test(el.tagName)) {
        const target = el.tagName === 'TABLE' ? el.querySelector('td,th') : el;
        if (target) placeCaretAtBlockStart(target);
        return;
      }
      if (objects && el.matches('img.doc-image')) objects.select(el);
      else { for (const s of stack.querySelectorAll('.doc-object-selected')) s.classList.remove('doc-object-selected'); el.classList.add('doc-object-selected'); }
    }
    function bindAccessibilityCheck() {
      const DA = win.TalvoDocumentAccessibility;
      if (!DA || !win.TalvoAccessibility || typeof win.TalvoAccessibility.auditObjects !== 'function') return;
      const runCheck = DA.bind({
        root: () => stack,
        language: () => (state.model && state.model.proofingLanguage) || '',
        chartConfig: (el) => { try { return JSON.parse(el.getAttribute('data-chart-config') || 'null'); } catch (err) { return null; } },
        translate: (key) => tr(key, key), toast: showToast, reveal: revealObject
      });
      commands.define('accessibility.check', { run: () => { flushPendingHistory(); runCheck(); } });
      commands.bind('#accessibilityCheckButton', 'accessibility.check');
    }

    // ---- references: tables of contents, captions, cross-references, bookmarks, the index, sources,
    // citations and bibliographies. Their logic lives in the navigation, sources and bookmark modules.
    let navigation = null;
    let sourcesCtl = null;
    let bookmarks = null;
    function flowBlocksOfPage(page) {
      const out = [];
      const walk = (parent) => {
        for (const el of Array.from(parent.children)) {
          if (el.matches('.doc-unequal-flow-column,.doc-section-flow-fragment,.doc-section-flow-column')) walk(el);
          else if (!el.matches('[data-doc-generated],.page-break,.section-break')) out.push(el);
        }
      };
      const content = page.querySelector('.page-content');
      if (content) walk(content);
      return out;
    }
    // The flow blocks of every page in page order (call with the pages hydrated).
    function documentPageEntries() {
      const out = [];
      for (const page of Array.from(stack.querySelectorAll(':scope > .doc-page'))) {
        for (const block of flowBlocksOfPage(page)) out.push({ block, page });
      }
      return out;
    }
    function referenceCanonicalBlocks() {
      return runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => { P.ensureDocumentBlockId(b); return b; });
    }
    // Lays a rewritten list of canonical blocks out and puts the caret back; the caller commits.
    function layoutReferenceBlocks(list, caret) {
      cancelPendingCommit();
      const html = canon.serializeCanonicalBlocks(list.map((b) => b.cloneNode(true)));
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocksFromHtml(html));
      if (caret) restoreLogicalSelection(caret, currentCaretViewport());
    }
    // Puts an element at the selection (collapsed to its end, or start): selected text is never replaced.
    function insertInlineNode(node, bookmark, options) {
      if (isDocumentProtected()) return false;
      if (!(bookmark ? restoreLogicalSelection(bookmark) !== false : restoreSelection())) return false;
      const range = currentRange();
      if (!range || !pageContentForNode(range.startContainer)) return false;
      range.collapse(!!(options && options.collapseToStart));
      range.insertNode(node);
      const after = doc.createRange();
      // The web view cannot put the caret right after an uneditable element that ends its line: a
      // zero-width space holds the place, so typing goes after the element and never into it.
      const next = node.nextSibling;
      if (node.getAttribute('contenteditable') === 'false' && !(next && next.nodeType === 3 && next.nodeValue.length)) {
        const holder = doc.createTextNode('\u200b');
        node.after(holder);
        after.setStart(holder, 1);
      } else {
        after.setStartAfter(node);
      }
      after.collapse(true);
      const sel = doc.getSelection();
      sel.removeAllRanges();
      sel.addRange(after);
      rememberSelection();
      return true;
    }
    function documentLanguage() {
      const m = state.model;
      return (m && (m.language || m.proofingLanguage)) || doc.documentElement.lang || undefined;
    }
    function referenceCaret() { return captureLogicalSelection() || state.lastLogicalSelection; }
    function liveSelectionRange() {
      restoreSelection();
      return currentRange();
    }
    function createReferenceControllers() {
      const REF = win.TalvoDocumentReferences;
      const NAV = win.TalvoDocumentNavigationController;
      const SRC = win.TalvoDocumentSourcesController;
      const BM = win.TalvoDocumentBookmarkController;
      const shared = {
        document: doc, stack, tr, showToast, getModel, references: REF, isDocumentProtected, flushPendingHistory,
        canonicalBlocks: referenceCanonicalBlocks, layoutBlocks: layoutReferenceBlocks, commit: (label) => commitStructuralEdit(label),
        caret: referenceCaret, newId: P.newId, insertInline: insertInlineNode, commitDom: (label) => commitEditorDomChange(label),
        language: documentLanguage
      };
      if (REF && NAV && win.TalvoDocumentTocController) {
        navigation = NAV.createNavigationController(Object.assign({}, shared, {
          toc: win.TalvoDocumentTocController,
          withAllPages: (fn, o) => runtime.withHydratedPages(fn, o),
          pageEntries: documentPageEntries,
          paragraphPart, textLength: (b) => LD.textLength(b),
          resolveStyle: (name) => (styleCtl ? styleCtl.resolvedStyleDefinition(name) : null),
          openQuickForm: (spec, onApply) => (quickForm ? quickForm.open(spec, onApply) : false),
          liveRange: liveSelectionRange,
          selectedObjectBlockId: () => {
            const obj = objects && objects.selectedObject();
            const block = obj ? obj.closest('.page-content > [data-doc-block-id]') : null;
            return block ? block.getAttribute('data-doc-block-id') : (obj && obj.getAttribute('data-doc-block-id')) || '';
          }
        }));
      }
      if (REF && SRC && navigation) {
        sourcesCtl = SRC.createSourcesController(Object.assign({}, shared, {
          placeAtCaret: (blocks, fresh) => navigation.placeAtCaret(blocks, fresh),
          restoreSelection, rememberSelection,
          documentTitle: () => state.model.title || ''
        }));
      }
      if (BM) {
        bookmarks = BM.create({
          document: doc, stack, tr, showToast, captureLogicalSelection,
          getLastLogicalSelection: () => state.lastLogicalSelection,
          currentCaretViewport, restoreLogicalSelection, restoreViewportExact,
          selectionInsideEditor: (sel) => selection.selectionInsideEditor(sel),
          insertInline: insertInlineNode, commitDom: (label) => commitEditorDomChange(label),
          withAllPages: (fn, o) => runtime.withHydratedPages(fn, o)
        });
      }
    }
    // References > Update Fields: captions, cross-references, citations, bibliographies, tables of
    // contents and the index, from the laid-out pages, as one step.
    function updateFields() {
      if (isDocumentProtected() || !navigation) return false;
      flushPendingHistory();
      const caret = referenceCaret();
      navigation.layoutWithPageNumbers(referenceCanonicalBlocks(), caret, (list, labels) => {
        if (sourcesCtl) sourcesCtl.updateFieldsIn(list);
        navigation.updateFieldsIn(list, labels);
      });
      commitStructuralEdit(tr('historyFieldsUpdated', 'Fields updated'));
      showToast(tr('fieldsUpdated', 'Fields updated.'));
      return true;
    }
    function bindReferences() {
      createReferenceControllers();
      const own = (selector) => commands.own(selector, 'dialog field');
      const define = (name, run, enabled) => commands.define(name, { run: (arg, ctx) => { const r = run(arg, ctx); return r === false ? undefined : r; }, enabled });
      if (navigation) {
        const N = navigation;
        define('toc.dialog', () => { N.fillTocDialog(); showDialog('tocDialog', '#tocLevels'); }, editable);
        commands.bind('#tocButton', 'toc.dialog');
        registerDialog('tocDialog', { cancelButton: 'tocCancelButton', applyButton: 'tocApplyButton', apply: () => { hideDialog('tocDialog'); restoreSelection(); N.applyTocDialog(); } });
        define('toc.update', () => N.insertOrUpdateToc(), editable);
        commands.bind('#tocUpdateButton', 'toc.update');
        define('toc.markLevel', () => N.markTocLevel(), editable);
        commands.bind('#tocAddTextButton', 'toc.markLevel');
        define('caption.insert', () => N.insertCaption(), editable);
        commands.bind('#captionButton', 'caption.insert');
        define('crossReference.insert', () => N.insertCrossReference(), editable);
        commands.bind('#crossReferenceButton', 'crossReference.insert');
        define('index.mark', () => N.markIndexEntry(), editable);
        commands.bind('#markEntryButton', 'index.mark');
        define('index.insert', () => N.insertIndex(), editable);
        commands.bind('#insertIndexButton', 'index.insert');
        define('fields.update', () => updateFields(), editable);
        commands.bind('#updateFieldsButton', 'fields.update');
      }
      if (sourcesCtl) {
        const C = sourcesCtl;
        define('sources.open', () => C.openSourcesDialog());
        commands.bind('#manageSourcesButton', 'sources.open');
        registerDialog('sourcesDialog', { cancel: () => { C.closeSourcesDialog(); } });
        define('sources.close', () => { C.closeSourcesDialog(); });
        commands.bind('#sourcesCloseButton', 'sources.close', { keepSelection: false });
        define('sources.tab', (name) => { C.switchSourceManagerTab(name); });
        commands.bind('#sourcesDialog [data-source-tab]', 'sources.tab', { value: (el) => el.getAttribute('data-source-tab'), keepSelection: false });
        doc.addEventListener('keydown', (e) => {
          if (e.target && e.target.closest && e.target.closest('#sourcesDialog [data-source-tab]') && C.moveTab(e.key)) e.preventDefault();
        });
        define('sources.search', () => { C.renderSourceList(); });
        commands.bind('#sourceSearchInput', 'sources.search', { event: 'input', keepSelection: false });
        define('sources.select', (id) => { C.selectSource(id); });
        commands.bind('#sourcesList .source-list-item', 'sources.select', { value: (el) => el.getAttribute('data-source-id'), keepSelection: false });
        define('sources.new', () => { C.clearEditor(); const t = $('sourceTitleInput'); if (t) t.focus(); });
        commands.bind('#sourceNewButton', 'sources.new', { keepSelection: false });
        define('sources.preview', () => { C.updatePreview(); });
        for (const event of ['input', 'change']) commands.bind('#sourceDocumentPanel .sources-form :is(input,select)', 'sources.preview', { event, keepSelection: false });
        define('sources.save', () => C.saveSourceEditor(), editable);
        commands.bind('#sourceSaveButton', 'sources.save', { keepSelection: false });
        define('sources.delete', () => { runAsync(() => C.deleteSourceEditor()); }, editable);
        commands.bind('#sourceDeleteButton', 'sources.delete', { keepSelection: false });
        define('sources.style', (value) => { C.applyCitationStyle(value); }, editable);
        commands.bind('#citationStyleSelect', 'sources.style', { event: 'change', keepSelection: false });
        define('sources.import', () => { runAsync(() => C.importCslJson()); }, () => editable() && !!(win.talvoDesktop && win.talvoDesktop.openCslJson));
        commands.bind('#sourceImportCslButton', 'sources.import', { keepSelection: false });
        define('sources.export', () => { runAsync(() => C.exportCslJson()); }, () => !!(win.TalvoPlatform && win.TalvoPlatform.exportFile));
        commands.bind('#sourceExportCslButton', 'sources.export', { keepSelection: false });
        C.bindZoteroSearch();
        define('zotero.input', () => { C.zoteroQueryInput(); });
        commands.bind('#zoteroSearchQuery', 'zotero.input', { event: 'input', keepSelection: false });
        define('zotero.search', () => { runAsync(() => C.searchZotero()); });
        commands.bind('#zoteroSearchButton', 'zotero.search', { keepSelection: false });
        doc.addEventListener('keydown', (e) => { if (e.key === 'Enter' && e.target && e.target.id === 'zoteroSearchQuery') { e.preventDefault(); commands.run('zotero.search'); } });
        define('zotero.pick', () => { C.syncZoteroAdd(); });
        commands.bind('#zoteroSearchResults [data-zotero-result]', 'zotero.pick', { event: 'change', keepSelection: false });
        define('zotero.add', () => { C.addZoteroSelected(); }, editable);
        commands.bind('#zoteroAddSelected', 'zotero.add', { keepSelection: false });
        define('bibliography.insert', () => C.insertBibliography(), editable);
        commands.bind('#bibliographyButton', 'bibliography.insert');
        define('citation.picker', () => C.openCitationPicker(), editable);
        commands.bind('#insertCitationButton', 'citation.picker');
        registerDialog('citationPickerDialog', { cancel: () => { C.closeCitationPicker(); } });
        define('citation.close', () => { C.closeCitationPicker(); });
        commands.bind('#citationPickerCancel,#citationPickerClose', 'citation.close', { keepSelection: false });
        define('citation.search', () => { C.searchCitation(); });
        commands.bind('#citationSearchInput', 'citation.search', { event: 'input', keepSelection: false });
        define('citation.activate', (i) => { C.activateMatch(i); });
        commands.bind('#citationMatches [data-citation-match]', 'citation.activate', { value: (el) => el.getAttribute('data-citation-match'), keepSelection: false });
        define('citation.insert', () => C.insertCitation(), editable);
        commands.bind('#citationPickerInsert', 'citation.insert', { keepSelection: false });
        doc.addEventListener('keydown', (e) => {
          if (e.target && (e.target.id === 'citationSearchInput' || e.target.id === 'citationLocator') && C.pickerOpen()) C.pickerKey(e);
        });
        own('#citationLocator');
      }
      if (bookmarks) {
        const B = bookmarks;
        define('bookmark.open', () => B.open(), editable);
        commands.bind('#insertBookmarkButton', 'bookmark.open');
        registerDialog('bookmarkDialog', { cancel: () => { B.close(); } });
        define('bookmark.cancel', () => { B.close(); });
        commands.bind('#bookmarkCancelButton', 'bookmark.cancel', { keepSelection: false });
        define('bookmark.insert', () => B.insert(), editable);
        commands.bind('#bookmarkInsertButton', 'bookmark.insert', { keepSelection: false });
        doc.addEventListener('keydown', (e) => { if (e.key === 'Enter' && e.target && e.target.id === 'bookmarkNameInput') { e.preventDefault(); commands.run('bookmark.insert'); } });
        define('bookmark.remove', () => B.remove(), editable);
        commands.bind('#bookmarkDeleteButton', 'bookmark.remove', { keepSelection: false });
        define('bookmark.removeAll', () => B.removeAll(), editable);
        commands.bind('#bookmarkDeleteAllButton', 'bookmark.removeAll', { keepSelection: false });
        define('bookmark.display', (on) => { B.toggleDisplay(on); });
        commands.bind('#displayBookmarksCheck', 'bookmark.display', { event: 'change', value: (el) => el.checked, keepSelection: false });
        own('#bookmarkNameInput,#bookmarkList');
      }
      commands.refresh();
    }

    // Spelling, proofing language, hyphenation and word count: their modules, commands and controls.
    let proofing = null;
    function bindProofing() {
      const SP = win.TalvoDocumentSpelling;
      const PR = win.TalvoDocumentProofingController;
      const HY = win.TalvoDocumentHyphenation;
      const WC = win.TalvoDocumentWordCount;
      const hydrateAll = () => { for (const i of runtime.virtualizedPageIndexes()) { const page = stack.children[i]; if (page) runtime.hydrate(page); } };
      const contentOf = (node) => { const el = node && (node.nodeType === 1 ? node : node.parentElement); return el ? el.closest('.page-content') : null; };
      // A page body's hyphenation after typing: redecorated when the text rests, then balanced.
      const refreshHyphenation = HY ? HY.createPageRefresher({
        setTimeout: (fn, ms) => win.setTimeout(fn, ms), clearTimeout: (t) => win.clearTimeout(t),
        apply: (content) => {
          if (state.compositionActive || state.reflowLock || !content.isConnected) return;
          const bm = captureLogicalSelection();
          let changed = false;
          for (const block of Array.from(content.children)) if (HY.decorate(block, content)) changed = true;
          if (!changed) return;
          if (bm) restoreLogicalSelection(bm);
          if (measure.overflows(content)) scheduleLiveOverflowBalance(content); else scheduleLiveUnderflowBalance(content, bm);
        }
      }) : () => {};
      const relayoutHyphenation = () => { for (const c of contents()) if (c.classList.contains('hyphenate') || c.querySelector('[data-talvo-auto-hyphen]')) { for (const b of Array.from(c.children)) if (HY) HY.decorate(b, c, true); if (measure.overflows(c)) scheduleLiveOverflowBalance(c); else scheduleLiveUnderflowBalance(c, captureLogicalSelection()); } };
      const spelling = SP ? SP.create({
        document: doc, stack, tr, getModel, hydrate: hydrateAll, isProtected: isDocumentProtected,
        capture: () => captureLogicalSelection() || state.lastLogicalSelection,
        restore: (bm) => restoreLogicalSelection(bm),
        change: (content, label) => { flushPendingHistory(); commitLocalChange(label, null, null, [content]); flushPendingHistory(); },
        refreshHyphenation, show: (id) => showDialog(id, '[data-spelling-replacement]'), hide: hideDialog
      }) : null;
      const proof = PR ? PR.create({
        document: doc, stack, getModel, markDirty, showToast, tr, serializeHtml,
        openQuickForm: (spec, onApply) => quickForm && quickForm.open(spec, onApply),
        selectionRange: () => { const r = activeRange(); return r && contentOf(r.startContainer) ? r : null; },
        subranges: (r) => selectionSubranges(r, stack),
        commitLocalChange: (label, bm, vp, affected) => { flushPendingHistory(); return commitLocalChange(label, bm, vp, affected); },
        layoutLanguageChanged: () => { relayoutHyphenation(); if (spelling) spelling.refreshAll(); }
      }) : null;
      proofing = {
        spelling, proof,
        afterLayout: () => { if (proof) proof.sync(); if (spelling) spelling.schedule(null); }
      };
      if (proof) proof.sync();
      // The patterns load when a page first hyphenates (most documents never do); pages are
      // decorated again once they are in.
      if (HY) HY.loaded.then(() => relayoutHyphenation(), () => {});
      stack.addEventListener('input', (event) => {
        const content = contentOf(event.target);
        if (!content) return;
        if (spelling) spelling.schedule(content);
        refreshHyphenation(content);
      });
      scroll.addEventListener('scroll', () => { if (spelling) spelling.schedule(null); }, { passive: true });
      if (spelling) {
        commands.define('spelling.review', {
          run: (shift) => { if (shift && proof) { proof.toggleDocumentSpellcheck(); spelling.refreshAll(); return; } return spelling.review(); }
        });
        commands.bind('#spellingButton', 'spelling.review', { value: (el, event) => !!(event && event.shiftKey) });
        commands.define('spelling.skip', { run: () => { spelling.skip(); } });
        commands.define('spelling.replace', { run: () => { spelling.replace(); }, enabled: editable });
        commands.define('spelling.close', { run: () => { spelling.close(); } });
        commands.bind('[data-spelling-skip]', 'spelling.skip', { keepSelection: false });
        commands.bind('[data-spelling-replace]', 'spelling.replace', { keepSelection: false });
        commands.bind('[data-spelling-close]', 'spelling.close', { keepSelection: false });
        registerDialog('writeSpellingDialog', { cancel: () => spelling.close() });
        const field = doc.querySelector('[data-spelling-replacement]');
        if (field) field.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); commands.run('spelling.replace'); } });
        // The text menu's spelling items act on the word that was right-clicked.
        commands.define('spelling.suggestion', { run: (text) => { spelling.correctWord(text); }, enabled: editable });
        commands.define('spelling.ignoreWord', { run: () => { spelling.ignoreWord(); } });
        commands.define('spelling.addWord', { run: () => { spelling.addWord(); } });
        spelling.schedule(null);
      }
      if (proof) {
        commands.define('proofingLanguage', { run: () => { proof.openSettings(); } });
        commands.bind('#languageButton', 'proofingLanguage');
      }
      if (WC) {
        registerDialog('wordCountDialog', { cancelButton: 'wordCountCloseButton' });
        commands.define('wordCount.open', {
          run: () => {
            // Every footnote and endnote, from the document's note records: a page held as stored text
            // shows none of its notes.
            const records = state.model.notes || {};
            const notes = (records.footnotes || []).concat(records.endnotes || []).map((r) => (r && typeof r.text === 'string' ? r.text : ''));
            const range = activeRange();
            const selected = range && !range.collapsed && contentOf(range.startContainer) ? range.toString() : '';
            WC.open({ html: serializeHtml(), notes, pages: pageCount(), document: doc, selection: selected }, { $, show: (id) => showDialog(id, '#wordCountCloseButton') });
          }
        });
        commands.bind('#wordCountButton,#wordStatus', 'wordCount.open');
      }
      if (sectionsCtl) {
        const syncHyphenButton = () => { const b = $('hyphenationButton'); const s = activeSection(); if (b) b.setAttribute('aria-pressed', s && s.page && s.page.hyphenate ? 'true' : 'false'); };
        commands.define('hyphenation.toggle', { run: () => { sectionsCtl.toggleHyphenation(); syncHyphenButton(); }, enabled: editable });
        commands.bind('#hyphenationButton', 'hyphenation.toggle');
        // Once a frame at most, and only while the Layout tab shows the button.
        let hyphenFrame = null;
        doc.addEventListener('selectionchange', () => {
          const b = $('hyphenationButton');
          if (hyphenFrame || !b || !b.offsetParent) return;
          hyphenFrame = raf(() => { hyphenFrame = null; syncHyphenButton(); });
        });
      }
    }

    function bindUi() {
      defineFileCommands();
      doc.addEventListener('pointerdown', (e) => {
        const pop = $('historyPopover');
        if (pop && !pop.classList.contains('hidden') && !pop.contains(e.target) && !e.target.closest('[data-history-action]')) closeHistoryPopover();
      }, true);
      doc.addEventListener('selectionchange', () => {
        checkCrossPageHold();
        rememberSelection();
        const sel = doc.getSelection();
        if (sel && sel.rangeCount && selection.selectionInsideEditor(sel)) {
          const rect = sel.getRangeAt(0).getBoundingClientRect();
          const view = scroll.getBoundingClientRect();
          if (!rect.height || (rect.bottom >= view.top - STABLE_CARET_EDGE && rect.top <= view.bottom + STABLE_CARET_EDGE)) state.lastStableCaretViewport = currentCaretViewport();
        }
        scheduleSelectionUiSync();
      });
      doc.addEventListener('keydown', onDocumentKeydown);
      for (const type of ['keydown', 'pointerdown', 'compositionstart']) doc.addEventListener(type, endTyping, true);
      doc.addEventListener('pointerdown', crossPageSelectionPointerDown, true);
      doc.addEventListener('pointermove', crossPageSelectionPointerMove, true);
      doc.addEventListener('pointerup', crossPageSelectionPointerUp, true);
      doc.addEventListener('pointercancel', crossPageSelectionPointerUp, true);
      bindIntents();
      win.addEventListener('talvo:office-settings-applied', (e) => runAsync(() => applySettings(e && e.detail)));
    }

    // The font family list: the built-in catalogue less the families the user switched off in the
    // settings, keeping those the document uses; Inter first and chosen. Names are set as text only.
    function documentFontFamilies() {
      const names = new Set();
      for (const el of stack.querySelectorAll('[style*="font-family"]')) {
        const first = String(el.style.fontFamily || '').split(',')[0];
        if (first) names.add(first);
      }
      const styles = state.model && state.model.styles ? Object.values(state.model.styles) : [];
      for (const st of styles) if (st && st.fontFamily) names.add(String(st.fontFamily).split(',')[0]);
      const F = win.TalvoFonts;
      return F ? F.unique(Array.from(names)) : Array.from(names).map((n) => n.replace(/^['"]|['"]$/g, '').trim()).filter(Boolean);
    }
    function populateFonts() {
      const select = $('fontFamilySelect');
      const catalogue = win.TalvoFontCatalog || (win.TalvoFonts && win.TalvoFonts.BUNDLED);
      if (!select || !catalogue) return 0;
      const used = documentFontFamilies();
      const settings = win.TalvoSettings || win.TalvoOfficeSettings;
      const offered = settings && typeof settings.filterFontCatalog === 'function'
        ? settings.filterFontCatalog(catalogue, settings.fontPrefs ? settings.fontPrefs() : undefined, used)
        : catalogue.slice();
      const names = offered.map((e) => e.family);
      for (const u of used) if (!names.some((n) => n.toLowerCase() === u.toLowerCase())) names.push(u);
      if (!names.includes('Inter')) names.unshift('Inter');
      const keep = select.value;
      select.replaceChildren(...names.map((name) => {
        const option = doc.createElement('option');
        option.value = name;
        option.textContent = name;
        option.style.fontFamily = '"' + name.replace(/["\\]/g, '') + '", sans-serif';
        return option;
      }));
      select.value = keep && names.includes(keep) ? keep : 'Inter';
      return names.length;
    }

    // The page view's frame: zoom, views, focus mode, the View tab's check boxes, the status bar,
    // the navigation pane and the quick form. Its logic lives in the view and quick form modules.
    function bindViewFrame() {
      if (QF) {
        quickForm = QF.createQuickForm({ document: doc, tr, rememberSelection, restoreSelection, reportError, bindButtons: false,
          selectionInEditor: () => { const sel = doc.getSelection(); return !!(sel && sel.rangeCount && selection.selectionInsideEditor(sel)); } });
        quickForm.bind();
        commands.define('quickFormApply', { run: () => { quickForm.submit(); } });
        commands.define('quickFormCancel', { run: () => { quickForm.close(); } });
        commands.bind('#quickFormApplyButton', 'quickFormApply', { keepSelection: false });
        commands.bind('#quickFormCancelButton', 'quickFormCancel', { keepSelection: false });
        commands.own('#quickFormBody [data-quick-field]', 'quick form');
      }
      const TCM = win.TalvoDocumentTextContextMenu;
      if (TCM) {
        textMenu = TCM.createTextContextMenu({ document: doc, tr, commands, reportError,
          captureSelection: () => captureLogicalSelection(), restoreSelection: (b) => restoreLogicalSelection(b),
          spellingAt: (x, y) => (proofing && proofing.spelling ? proofing.spelling.contextMenuAt(x, y) : null) });
        textMenu.install();
      }
      commands.define('about', { run: () => { win.TalvoAbout.open(); }, enabled: () => !!win.TalvoAbout });
      commands.bind('#fileAboutButton', 'about');
      // The ribbon fit's More buttons open their own menu of groups.
      commands.own('.qiv-ribbon-more', 'ribbon fit');
      const VC = win.TalvoDocumentViewController;
      if (!VC) return null;
      view = VC.createViewController({
        document: doc, stack, scroll, tr, serializeHtml, pageList,
        openQuickForm: quickForm ? quickForm.open : undefined,
        hydratePage: (i) => { const page = stack.children[i]; if (page) runtime.hydrate(page); },
        pagesVirtualised: () => runtime.virtualizedPageIndexes().length > 0,
        bodyBlocks: () => wordCountBlocks(),
        storedHeadings: (page) => runtime.storedMatches(page, 'h1,h2,h3', /<h[1-3][\s>]/i),
        fillPage: (page) => runtime.ensurePageHydrated(page),
        pageHolding: (id) => {
          const live = Array.from(stack.querySelectorAll('.page-content [data-doc-block-id]')).find((el) => el.getAttribute('data-doc-block-id') === id);
          return live ? live.closest('.doc-page') : runtime.findStored('data-doc-block-id="' + id + '"');
        },
        commitDelay: () => editorReflowDelay(),
        onZoom: (z) => { state.zoom = z; scheduleTableCanvas(); },
        syncRibbonToggleStates: () => scheduleSelectionUiSync(),
        refreshRulers: () => { if (rulers) rulers.refreshRulersAfterLayout(); },
        scheduleRulerRender: () => { if (rulers) rulers.scheduleRulerRender(); }
      });
      const define = (name, run) => commands.define(name, { run: (arg) => { run(arg); } });
      define('zoomSet', (v) => view.applyZoom(Number(v)));
      define('zoom100', () => view.applyZoom(100));
      define('zoomDialog', () => view.openZoomDialog());
      define('zoomOnePage', () => view.zoomOnePage());
      define('zoomMultiplePages', () => view.zoomMultiplePages());
      define('zoomPageWidth', () => view.fitWidth());
      define('focusMode', () => view.toggleFocusMode());
      define('viewMode', (mode) => view.setViewMode(mode));
      define('showRuler', (on) => view.setRulerShown(on));
      define('showNavigation', (on) => view.setNavigationShown(on));
      define('showPageBoundaries', (on) => view.setPageBoundariesShown(on));
      define('navigationTab', (tab) => view.setNavigationTab(tab));
      define('navigationSearch', () => view.filterNavigation());
      const checked = { event: 'change', value: (el) => el.checked, keepSelection: false };
      commands.bind('#zoomRange', 'zoomSet', { event: 'input', keepSelection: false });
      commands.bind('#zoom100Button', 'zoom100');
      commands.bind('#zoomDialogButton', 'zoomDialog');
      commands.bind('#onePageButton', 'zoomOnePage');
      commands.bind('#multiplePagesButton', 'zoomMultiplePages');
      commands.bind('#pageWidthButton', 'zoomPageWidth');
      commands.bind('#fitWidthButton', 'zoomPageWidth');
      commands.bind('#focusModeButton', 'focusMode');
      commands.bind('.view-mode[data-view-mode]', 'viewMode', { value: (el) => el.getAttribute('data-view-mode') });
      commands.bind('#showRulerCheckbox', 'showRuler', checked);
      commands.bind('#showNavigationCheckbox', 'showNavigation', checked);
      commands.bind('#showPageBoundariesCheckbox', 'showPageBoundaries', checked);
      commands.bind('.navigation-tabs [data-nav]', 'navigationTab', { value: (el) => el.getAttribute('data-nav'), keepSelection: false });
      commands.bind('#navigationSearch', 'navigationSearch', { event: 'input', keepSelection: false });
      let scrollFrame = null;
      scroll.addEventListener('scroll', () => {
        if (scrollFrame) return;
        scrollFrame = raf(() => { scrollFrame = null; view.updateActivePageFromScroll(); });
      }, { passive: true });
      let caretFrame = null;
      doc.addEventListener('selectionchange', () => {
        if (caretFrame) return;
        caretFrame = raf(() => { caretFrame = null; if (!unchangedByTyping('page')) view.updateActivePageFromSelection(); });
      });
      doc.addEventListener('wheel', (e) => { try { view.handleDocumentWheelZoom(e); } catch (err) { reportError(err); } }, { capture: true, passive: false });
      win.addEventListener('resize', () => view.updatePageGrid());
      view.updateStatus(false);
      return view;
    }

    // Another suite application asks this one to open a project: by hand-off key or by path.
    function handleIntent(intent) {
      if (!intent || intent.action !== 'open' || intent.targetApp !== 'talvo-write') return;
      const payload = intent.payload || {};
      if (payload.handoffKey || payload.key) {
        const key = payload.handoffKey || payload.key;
        runAsync(() => (recovery ? recovery.confirmReplacement() : Promise.resolve(true)).then((ok) => {
          if (!ok || !io) return null;
          return Promise.resolve(io.openWebPayload(key, false)).then((result) => {
            if (result && !result.canceled && recovery) return Promise.resolve(recovery.clear()).then(() => result);
            return result;
          });
        }));
      } else if (payload.path && recovery) runAsync(() => recovery.openProjectPath(payload.path));
    }
    function bindIntents() {
      const suite = win.TalvoSuite;
      const intents = suite && suite.intents;
      if (!intents || typeof intents.on !== 'function') return;
      intents.on(handleIntent);
      if (typeof intents.consumePending === 'function') runAsync(() => intents.consumePending());
    }

    function applyTheme(appearance) {
      const dark = appearance === 'dark' || (appearance !== 'light' && !!win.matchMedia && win.matchMedia('(prefers-color-scheme: dark)').matches);
      doc.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
      doc.body.classList.toggle('dark-theme', dark);
      const button = $('themeToggleButton');
      if (button) {
        const label = button.querySelector('[data-i18n]') || button;
        // The caption's key follows the theme, so relocalising and the ribbon's caption fitting keep it.
        if (label !== button) label.setAttribute('data-i18n', dark ? 'lightMode' : 'darkMode');
        label.textContent = dark ? tr('lightMode', 'Light Mode') : tr('darkMode', 'Dark Mode');
      }
      return dark;
    }

    function applySettings(detail) {
      const settings = (detail && (detail.settings || detail)) || {};
      const ui = settings.ui || {};
      const language = resolveLanguage(ui.language || settings['ui.language'] || doc.documentElement.lang, win.navigator && win.navigator.language);
      doc.documentElement.lang = language;
      applyTheme(ui.appearance || settings['ui.appearance'] || 'system');
      const i18n = win.TalvoI18n;
      if (!i18n || typeof i18n.load !== 'function') return Promise.resolve();
      return Promise.resolve(i18n.load(language)).then(() => {
        if (typeof i18n.localizeDocument === 'function') i18n.localizeDocument(doc);
        populateFonts();
        updateStatus();
        renderHistoryPopover();
      });
    }

    let uiSyncFrame = null;
    function scheduleSelectionUiSync() {
      if (uiSyncFrame) return;
      uiSyncFrame = raf(() => { uiSyncFrame = null; if (!unchangedByTyping('ribbon')) syncRibbonToggleStates(); refreshCommandStates(); });
    }
    // Typing into one block changes no control's state but undo and redo (the first key of a burst makes
    // undo possible): the rest stay as they are until the caret leaves the block or the pause's commit,
    // which refreshes every control. A caret moved elsewhere asks the commands of the controls shown; a
    // tab or dialog not shown catches up when it shows.
    const TYPING_COMMANDS = Object.freeze(['undo', 'redo']);
    function refreshCommandStates() {
      if (unchangedByTyping('commands')) commands.refreshIfChanged(TYPING_COMMANDS);
      else commands.refreshShown();
    }

    function setZoom(percent) {
      if (view) return view.applyZoom(percent);
      const z = Math.max(50, Math.min(180, Math.round(Number(percent) || START_ZOOM)));
      state.zoom = z;
      doc.documentElement.style.setProperty('--page-scale', String(z / 100));
      const range = $('zoomRange');
      if (range) range.value = String(z);
      const label = $('zoomLabel');
      if (label) label.textContent = z + '%';
      return z;
    }

    // ---- comments, tracked changes and protection ----
    // Their logic lives in the comments and review modules; this binds the Review tab's controls,
    // the page body's input while tracking, and the review state after loads, undo and layouts.
    const CHANGE_ID_RE = /data-doc-change-(?:id|paragraph|join|block-delete)="([^"]+)"/g;
    function changeIdsOf(text) {
      const out = [];
      for (const m of String(text || '').matchAll(CHANGE_ID_RE)) out.push(m[1]);
      return out;
    }
    // Block by block: a match never spans two blocks, and most blocks have no mark to look for.
    function changeIdsOfBlocks(blocks) {
      const out = [];
      for (const b of blocks) if (b.html.includes('data-doc-change-')) out.push(...changeIdsOf(b.html));
      return out;
    }
    // Every controls' refresh asks this (six commands); after a typing commit the body is the block
    // store's, read segment by segment (only the typed segment again), never joined whole.
    function trackedChangeCount() {
      const ids = new Set(bodyChangeIds());
      const n = state.model.notes || {};
      const texts = (n.footnotes || []).concat(n.endnotes || []).map((r) => r && r.html);
      for (const text of texts) for (const id of changeIdsOf(text)) ids.add(id);
      return ids.size;
    }
    // The six review buttons ask for the count on every refresh of the controls, that is every frame
    // while typing: the body's marks are read once per body (its store revision, or its very text).
    let bodyChangeMemo = null;
    function bodyChangeIds() {
      const fromStore = modelBodyFromStore();
      const key = fromStore ? pageState.store.revision : state.model.html;
      const m = bodyChangeMemo;
      if (m && m.fromStore === fromStore && m.key === key) return m.ids;
      const ids = new Set();
      if (fromStore) for (const list of pageState.store.perSegment('changeIds', changeIdsOfBlocks)) for (const id of list) ids.add(id);
      else for (const id of changeIdsOf(key)) ids.add(id);
      bodyChangeMemo = { fromStore, key, ids };
      return ids;
    }
    function commentsAllowed() { return !(state.model.protection && state.model.protection.allowComments === false); }
    // After a load, an undo or a layout: pages follow the protection, anchors their comments.
    function refreshReviewState() {
      if (review) review.applyProtectionState();
      if (comments) { comments.syncCommentAnchors(); if (comments.paneOpen()) comments.renderCommentsPane(); }
    }
    function afterReviewLayout() {
      const on = isDocumentProtected();
      for (const c of contents()) {
        if (on && c.getAttribute('contenteditable') !== 'false') { c.setAttribute('contenteditable', 'false'); c.setAttribute('aria-readonly', 'true'); }
      }
      if (comments && (state.model.comments || []).length) comments.syncCommentAnchors();
    }
    function currentChangeElement() {
      const RV = win.TalvoDocumentReviewController;
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount && selection.selectionInsideEditor(sel) ? sel.anchorNode : (state.lastSelection && state.lastSelection.startContainer);
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const hit = el && stack.contains(el) ? el.closest(RV.CHANGE_SELECTOR) : null;
      if (hit) return hit;
      // The caret's own paragraph mark, or the join of the paragraph right after it.
      const block = el && stack.contains(el) ? directBlock(el) : null;
      if (block && block.matches(RV.CHANGE_SELECTOR)) return block;
      const next = block && block.nextElementSibling;
      if (next && next.hasAttribute('data-doc-change-join') && sel && sel.rangeCount && LD.textLength(block) === SEL.localTextOffset(block, sel.anchorNode, sel.anchorOffset)) return next;
      return RV.reviewChangeElements(stack)[0] || null;
    }
    // Accept or reject the current change (or all of them) on the canonical blocks, then lay out again.
    function reviewChanges(mode, all) {
      const RV = win.TalvoDocumentReviewController;
      if (isDocumentProtected()) { showToast(tr('documentProtected', 'The document is protected from editing.')); return false; }
      flushPendingHistory();
      const current = all ? null : currentChangeElement();
      if (!trackedChangeCount() || (!all && !current)) { showToast(tr('noTrackedChanges', 'No tracked changes.')); return false; }
      const bm = captureLogicalSelection() || state.lastLogicalSelection;
      const vp = currentCaretViewport();
      const blocks = runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => b.cloneNode(true));
      const ids = all ? null : [RV.changeIdOf(current)];
      // The notes first take what their editors show, then get the same review as the body.
      if (notes) { notes.syncAllRenderedNotesToModel(); notes.mapNoteHtml((html) => RV.reviewNoteHtml(doc, html, mode, ids)); }
      const res = RV.reviewBlocks(doc, blocks, mode, ids, all && mode === 'reject' ? RV.REJECT_ALL_SPLIT_LIMIT : null);
      const html = canon.serializeCanonicalBlocks(res.blocks.length ? res.blocks : blocksFromHtml('<p><br></p>'));
      const sel = doc.getSelection();
      if (sel) sel.removeAllRanges();
      distributeBlocks(blocksFromHtml(html));
      if (!(bm && restoreLogicalSelection(bm, vp))) restoreViewportExact(vp);
      const labels = { accept: ['historyChangeAccepted', 'Change accepted', 'historyAllAccepted', 'All changes accepted'],
        reject: ['historyChangeRejected', 'Change rejected', 'historyAllRejected', 'All changes rejected'] }[mode];
      commitStructuralEdit(all ? tr(labels[2], labels[3]) : tr(labels[0], labels[1]));
      review.syncReviewUi();
      if (res.left) showToast(tr('changesLeftAfterRejectAll', 'Some paragraph splits were not rejected; changes left:') + ' ' + res.left);
      return true;
    }
    // The body's changes in document order, those on pages held as stored text too (read from that
    // text): [{ id, page }], each change once, at its first page.
    function changeStops(RV) {
      const out = [];
      const seen = new Set();
      for (const page of stack.querySelectorAll(':scope > .doc-page')) {
        let list;
        if (runtime.isVirtualized(page)) {
          const stored = runtime.peekContentHtml(page).includes('data-doc-change-') ? runtime.readStored(page) : null;
          list = stored ? RV.reviewChangeElements(stored.holder) : [];
        } else list = RV.reviewChangeElements(page);
        for (const el of list) {
          const id = RV.changeIdOf(el);
          if (!seen.has(id)) { seen.add(id); out.push({ id, page }); }
        }
      }
      return out;
    }
    function navigateTrackedChange(forward) {
      const RV = win.TalvoDocumentReviewController;
      const stops = changeStops(RV);
      if (!stops.length) { showToast(tr('noTrackedChanges', 'No tracked changes.')); return false; }
      const cur = currentChangeElement();
      const curId = cur ? RV.changeIdOf(cur) : '';
      let i = stops.findIndex((x) => x.id === curId);
      // Only a caret past the start of the current change moves on from it.
      const s0 = doc.getSelection();
      let inside = false;
      if (cur && i >= 0 && s0.rangeCount && cur.contains(s0.anchorNode)) {
        const r0 = doc.createRange();
        r0.setStart(cur, 0);
        r0.setEnd(s0.anchorNode, s0.anchorOffset);
        inside = r0.toString().length > 0;
      }
      i = i < 0 || !inside ? (forward ? (i < 0 ? 0 : i) : (i < 0 ? stops.length - 1 : i - 1)) : i + (forward ? 1 : -1);
      const stop = stops[(i + stops.length) % stops.length];
      // A change on a held page: the page is filled to show it (and may be laid out as it is shown).
      if (runtime.isVirtualized(stop.page)) runtime.ensurePageHydrated(stop.page);
      const target = RV.reviewChangeElements(stack).find((el) => RV.changeIdOf(el) === stop.id);
      if (!target) return false;
      const content = pageContentForNode(target);
      if (content) content.focus({ preventScroll: true });
      const r = doc.createRange();
      r.selectNodeContents(target);
      r.collapse(false);
      const s = doc.getSelection();
      s.removeAllRanges();
      s.addRange(r);
      rememberSelection();
      const tr0 = target.getBoundingClientRect();
      const v = scroll.getBoundingClientRect();
      scroll.scrollTop += (tr0.top + tr0.height / 2) - (v.top + v.height / 2);
      return true;
    }
    function bindReview() {
      const RV = win.TalvoDocumentReviewController;
      const CM = win.TalvoDocumentCommentsController;
      if (!RV || !CM) return;
      const q = (sel) => doc.querySelector(sel);
      const qa = (sel) => Array.from(doc.querySelectorAll(sel));
      review = RV.createReviewController({ $: q, $$: qa, stack, tr, getModel, contents, showToast, pushHistory, markDirty, trackedChangeCount,
        refreshCommands: () => commands.refresh(), showDialog, closeDialog: (id) => hideDialog(id) });
      tracked = RV.createTrackedEditing({
        document: doc, stack, tr, showToast, newId: P.newId, isTrackingChanges, isDocumentProtected, captureLogicalSelection,
        restoreLogicalSelection, rememberSelection, crossPage: () => !!state.crossPage, composing: () => state.compositionActive,
        canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()),
        serializeBlocks: (list) => canon.serializeCanonicalBlocks(list),
        distributeHtml: (html) => { cancelPendingCommit(); const sel = doc.getSelection(); if (sel) sel.removeAllRanges(); distributeBlocks(blocksFromHtml(html)); },
        commitLocal: (label) => commitLocalChange(label), commitStructural: (label) => commitStructuralEdit(label),
        enter: () => fastParagraphEnter(currentCaretViewport()), afterChange: () => review.syncReviewUi(),
        noteEdited: (editor) => { if (notes) notes.handleNoteEditorInput(editor); }
      });
      comments = CM.createCommentsController({
        $: q, $$: qa, stack, tr, getModel, scroll, showToast, captureLogicalSelection, restoreLogicalSelection, rememberSelection,
        getLastLogicalSelection: () => state.lastLogicalSelection, openQuickForm: quickForm ? quickForm.open : undefined,
        newObjectId: P.newId, serializeHtml, pushHistory, markDirty, isDocumentProtected, commentsAllowed,
        dismissDockedDialog: () => { if (rightPanel) rightPanel.dismissActive('switch'); },
        canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()).map((b) => b.cloneNode(true)),
        distributeBlocks: (list) => distributeBlocks(blocksFromHtml(canon.serializeCanonicalBlocks(list))),
        editHeldPages: (needle, edit) => runtime.editStored(needle, edit),
        fillHeldPage: (needle, test) => { const page = runtime.findStored(needle, test); if (page) runtime.ensurePageHydrated(page); return !!page; }
      });
      comments.bindCommentPaneActions();
      const changes = () => !isDocumentProtected() && trackedChangeCount() > 0;
      const unprotected = () => !isDocumentProtected();
      commands.define('newComment', { run: () => { comments.addComment(); }, enabled: () => !isDocumentProtected() || commentsAllowed() });
      commands.define('showComments', { run: () => { comments.toggleCommentsPane(); } });
      commands.define('commentsPaneClose', { run: () => { comments.closeCommentsPane(); } });
      commands.define('commentAction', { run: (v) => { comments.runAction(v.action, v.id); } });
      commands.define('trackChanges', { run: () => { review.toggleTrackChanges(); }, enabled: unprotected });
      commands.define('acceptChange', { run: () => { reviewChanges('accept', false); }, enabled: changes });
      commands.define('rejectChange', { run: () => { reviewChanges('reject', false); }, enabled: changes });
      commands.define('acceptAllChanges', { run: () => { reviewChanges('accept', true); }, enabled: changes });
      commands.define('rejectAllChanges', { run: () => { reviewChanges('reject', true); }, enabled: changes });
      commands.define('previousChange', { run: () => { navigateTrackedChange(false); }, enabled: () => trackedChangeCount() > 0 });
      commands.define('nextChange', { run: () => { navigateTrackedChange(true); }, enabled: () => trackedChangeCount() > 0 });
      commands.define('protect', { run: () => { review.openProtectionDialog(); } });
      commands.bind('#newCommentButton', 'newComment');
      commands.bind('#showCommentsButton', 'showComments');
      commands.bind('#commentsPaneClose', 'commentsPaneClose');
      commands.bind('[data-comment-action]', 'commentAction', { keepSelection: false,
        value: (el) => ({ action: el.getAttribute('data-comment-action'), id: el.getAttribute('data-comment-id') }) });
      commands.bind('#trackChangesButton', 'trackChanges');
      commands.bind('#acceptChangeButton', 'acceptChange');
      commands.bind('#rejectChangeButton', 'rejectChange');
      commands.bind('#acceptAllChangesButton', 'acceptAllChanges');
      commands.bind('#rejectAllChangesButton', 'rejectAllChanges');
      commands.bind('#previousChangeButton', 'previousChange');
      commands.bind('#nextChangeButton', 'nextChange');
      commands.bind('#protectButton', 'protect');
      registerDialog('protectionDialog', {
        applyButton: 'protectionApplyButton', cancelButton: 'protectionCancelButton',
        apply: () => runAsync(() => review.applyProtectionDialog())
      });
      bindReviewDisplay(RV, q);
      refreshReviewState();
    }
    // Review > Show: all markup, no markup or the original; the pages are laid out again, the document
    // is left as it is.
    function bindReviewDisplay(RV, q) {
      const display = RV.createReviewDisplay({ root: stack, tr, showToast,
        relayout: () => relayoutForNotes({ keepSelection: true }),
        afterChange: (mode) => { const el = q('#reviewDisplaySelect'); if (el && el.value !== mode) el.value = mode; } });
      commands.define('reviewDisplay', { run: (mode) => { display.setMode(mode); } });
      commands.bind('#reviewDisplaySelect', 'reviewDisplay', { event: 'change', value: (el) => el.value });
      doc.addEventListener('keydown', (e) => { display.guardKey(e); }, true);
      for (const type of ['beforeinput', 'paste', 'cut', 'drop']) doc.addEventListener(type, (e) => { display.guardInput(e); }, true);
    }

    // The page's one colour picker: every colour input gets a colour button that opens it, and the
    // input's own change event runs the command bound to that input (one undo step per pick).
    let colorPicker = null;
    function bindColorPicker() {
      const DCP = win.TalvoDocumentColorPicker;
      if (!DCP || !win.TalvoUI) return null;
      colorPicker = DCP.createColorPicker({ document: doc, window: win, ui: win.TalvoUI, tr, beforeOpen: () => flushPendingHistory() });
      colorPicker.setup(doc);
      commands.own('.color-picker-proxy-button', 'colour picker');
      commands.own('.talvo-ui-color-popover button,.talvo-ui-color-popover input', 'colour picker');
      // For a button of its own over a hidden colour input: bind it with the input as the value, e.g.
      // commands.bind('#someButton', 'colorPicker.open', { value: () => $('someColorInput') }).
      commands.define('colorPicker.open', {
        run: (input, ctx) => {
          const el = typeof input === 'string' ? $(input) : input;
          return !!colorPicker.open(el, (ctx && ctx.element) || el);
        }
      });
      win.addEventListener('talvo:locale-changed', () => colorPicker.refreshLabels());
      return colorPicker;
    }

    // The right-hand pane that property dialogs dock into; the pane's close button and Escape dismiss
    // the docked dialog through its own Cancel.
    let rightPanel = null;
    function bindRightPanel() {
      const RP = win.TalvoDocumentRightPanel;
      if (!RP) return null;
      rightPanel = RP.createRightPanel({
        document: doc, reportError,
        hideComments: () => { if (comments) comments.closeCommentsPane(); },
        hydrateIcons: (el) => { if (win.TalvoIcons) win.TalvoIcons.hydrate(el); },
        onLayoutChange: () => { if (rulers) rulers.refreshRulersAfterLayout(); }
      });
      rightPanel.bind();
      commands.own('#documentPropertiesPaneClose', 'right panel');
      return rightPanel;
    }
    function openInRightPanel(dialog, title) {
      if (!rightPanel || !dialog) return false;
      return !!rightPanel.openElement(dialog, { title, onDismiss: () => { if (dialogs.has(dialog.id)) closeDialog(dialog.id); else hideDialog(dialog.id); } });
    }

    // ---- documents ----

    function setModel(m) { state.model = m; }
    function getModel() { return state.model; }
    function newDocument(withHistory) {
      cancelPendingCommit();
      const SR = win.TalvoDocumentStyleRuntime;
      // A new document is proofed in the interface language.
      const PRC = win.TalvoDocumentProofingController;
      const language = PRC ? PRC.normalize(doc.documentElement.lang, 'en') : undefined;
      state.model = P.newDocumentModel(SR ? { withSections: true, styles: SR.cloneDefaultStyles(), outlineNumbering: SR.defaultOutlineNumbering(), language } : { withSections: true, language });
      P.ensureSectionsModel(state.model);
      stack.replaceChildren();
      distributeBlocks(blocksFromHtml(state.model.html));
      resetHistoryState();
      pushHistory(tr('historyDocumentOpened', 'Document opened'), null);
      markDirty(false);
      if (withHistory !== false) moveCaretToContentBoundary(contents()[0], false);
      return state.model;
    }

    let io = null;
    let recovery = null;
    function createFileRoad() {
      const IE = win.TalvoDocumentImportExportController;
      const RC = win.TalvoDocumentRecoveryController;
      const common = { tr, showToast, getModel, markDirty, flushPendingHistory };
      if (IE) {
        try {
          io = IE.createImportExportController(Object.assign({}, common, {
            onOperationState: (busy, name) => {
              const title = documentTitle();
              if (title && /^save/.test(String(name))) title.setSaving(busy);
              if (title && !busy && /^save/.test(String(name)) && !state.dirty) title.setRecovered(false);
              // A first save names an untitled document: its title fields follow at once.
              if (!busy && /^save/.test(String(name)) && sectionsCtl && stack.querySelector('.doc-field[data-field="title"]')) sectionsCtl.refreshPageDecorations();
            },
            $: (s) => doc.querySelector(s),
            $$: (s) => Array.from(doc.querySelectorAll(s)),
            stack,
            // Printing lays every page out first: pages far from the view are kept empty on screen.
            pageRuntime: () => runtime,
            setModel,
            serializeHtml,
            normalizePageSpec: P.normalizePageSpec,
            normalizeHeaderFooterSpec: P.normalizeHeaderFooterSpec,
            documentTitle: shownTitle,
            ensureSectionsModel: () => P.ensureSectionsModel(state.model),
            ensureSectionsModelAfterLoad: () => P.ensureSectionsModel(state.model),
            syncLegacySectionFields: () => P.syncLegacySectionFields(state.model),
            pageRuntime: runtime,
            applyHeadingNumbering: (rootEl) => { if (styleCtl) styleCtl.applyHeadingNumbering(rootEl); },
            finishInlineHeaderFooter: () => { if (sectionsCtl) sectionsCtl.finishInlineHeaderFooter(); },
            cloneDefaultStyles: win.TalvoDocumentStyleRuntime ? win.TalvoDocumentStyleRuntime.cloneDefaultStyles : undefined,
            normalizeOutlineNumbering: win.TalvoDocumentStyleRuntime ? (raw) => win.TalvoDocumentStyleRuntime.normalizeOutlineNumbering(raw, { stored: true }) : undefined,
            distributeBlocks: (nodes) => distributeBlocks(Array.from(nodes || []).filter((n) => n.nodeType === 1)),
            distributeInBackground: (nodes, onDone, options) => distributeInBackground(Array.from(nodes || []).filter((n) => n.nodeType === 1), onDone, options),
            cancelBackgroundLayout,
            hydrateAllPages: () => runtime.hydrateAll(),
            // An opened project shows from its first page, not at the place the document before it was.
            showDocumentStart: () => { scroll.scrollTop = 0; },
            decoratePendingPages: () => (sectionsCtl ? sectionsCtl.decoratePendingPages() : 0),
            finishPour: () => finishPour(),
            drawPendingCharts: (rootEl) => { if (charts) charts.drawPendingCharts(rootEl); },
            resetIncrementalStoreFromHtml: (html) => pageState.resetFromHtml(html),
            resetHistoryState,
            pushHistory,
            clearPendingSave: cancelPendingCommit,
            getEditRevision: () => state.editRevision,
            clearRecovery: () => recovery && recovery.clear()
          }));
        } catch (err) { win.console.error(LOG, err); }
      }
      if (RC && io) {
        try {
          recovery = RC.createRecoveryController(Object.assign({}, common, {
            isDirty: () => state.dirty,
            save: (as) => io.save(as),
            open: () => io.open(),
            newDocument: () => showNewDocumentDialog(),
            loadModel: (data, o) => {
              const loaded = io.loadModel(data, o);
              syncTitle({ recovered: !!(o && o.recovery) });
              return loaded;
            },
            checkProjectSigner: io.checkProjectSigner,
            // The user's settings as loaded at start and saved from the settings dialog.
            getSettings: () => (win.TalvoSettings && typeof win.TalvoSettings.current === 'function' ? win.TalvoSettings.current() : {})
          }));
        } catch (err) { win.console.error(LOG, err); }
      }
    }

    function registerSaveAndClose() {
      const api = win.talvoDesktop;
      if (!api || typeof api.onRequestSaveAndClose !== 'function') return;
      api.onRequestSaveAndClose(() => {
        flushPendingHistory();
        return Promise.resolve(io ? io.save(false) : null).then(() => {
          const clean = !state.dirty;
          if (typeof api.closeSaveResult === 'function') api.closeSaveResult(clean);
          return clean;
        }, (err) => {
          reportError(err);
          if (typeof api.closeSaveResult === 'function') api.closeSaveResult(false);
          return false;
        });
      });
    }

    // ---- clipboard and printing ----

    let clip = null;
    function activePageIndex() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const page = node ? (node.nodeType === 1 ? node : node.parentElement).closest('.doc-page') : null;
      const pages = Array.from(stack.querySelectorAll(':scope > .doc-page'));
      return Math.max(0, pages.indexOf(page));
    }
    // Copies of objects for the user: pasted page-anchored objects and Duplicate (Ctrl+D, the text
    // box's toolbar and menu) land beside the original as one undo step; Lock keeps an object from
    // being dragged, resized or rotated.
    let objectCopiesCtl = null;
    function objectCopies() {
      const OC = win.TalvoDocumentObjectClipboardController;
      if (!objectCopiesCtl && OC) {
        objectCopiesCtl = OC.create({
          stack, selectedObjects: () => state.selectedObjects, newId: P.newId, activePageIndex,
          objectKind: (el) => (OBJ ? OBJ.objectKind(el) : ''),
          canonicalBlocks: () => canon.canonicalBlocks()
        });
      }
      return objectCopiesCtl;
    }
    function commitObjectCopies(nodes, label) {
      if (!objects || !objectLayout || !nodes.length) return false;
      const ids = nodes.map((n) => n.getAttribute('data-doc-object-id'));
      distributeBlocks(runtime.withHydratedPages(() => canon.canonicalBlocks()));
      const live = ids.map((id) => stack.querySelector('.page-content [data-doc-object-id="' + (win.CSS ? win.CSS.escape(id) : id) + '"]')).filter(Boolean);
      for (const content of new Set(live.map((el) => el.closest('.page-content')))) objectLayout.normalizeDocumentObjects(content);
      if (live.length) objects.select(live[0], { showTab: true });
      for (const el of live.slice(1)) objects.select(el, { additive: true });
      commitStructuralEdit(label);
      return live.length > 0;
    }
    function bindObjectCopies() {
      if (!objects || !objectCopies()) return;
      const single = () => { const list = objects.selectedObjects(); return list.length === 1 ? list[0] : null; };
      const copyable = () => { const el = single(); return editable() && !!el && !!OBJ && OBJ.objectKind(el) !== 'toc'; };
      commands.define('object.duplicate', {
        run: () => {
          const el = single();
          if (!copyable()) return false;
          const copy = objectCopies().duplicate(el);
          return copy ? commitObjectCopies([copy], tr('historyObjectDuplicated', 'Object duplicated')) : false;
        },
        enabled: copyable
      });
      commands.define('object.toggleLock', {
        run: () => {
          const el = single();
          if (!copyable()) return false;
          el.setAttribute('data-object-locked', el.getAttribute('data-object-locked') === '1' ? '0' : '1');
          objects.select(el);
          commitStructuralEdit(tr('historyObjectLockChanged', 'Object lock changed'));
          return true;
        },
        enabled: copyable
      });
      commands.refresh();
    }

    // A selection held across pages, block by block (null when there is none). The pages between its
    // ends that are held as stored text are filled first, or their text would be left out of a copy;
    // they are held again once the view settles.
    function crossPageSelectionRanges() {
      const range = state.crossPage ? state.crossPage.range : null;
      const first = range ? pageContentForNode(range.startContainer) : null;
      const last = range ? pageContentForNode(range.endContainer) : null;
      if (!first || !last) return null;
      let filled = false;
      for (let page = pageOf(first).nextElementSibling; page && page !== pageOf(last); page = page.nextElementSibling) {
        if (page.classList.contains('doc-page') && runtime.isVirtualized(page) && runtime.hydrate(page, { batch: true })) filled = true;
      }
      if (filled) storeFarPagesLater();
      return selectionSubranges(range, stack);
    }
    function createClipboard() {
      const PC = win.TalvoDocumentPasteController;
      if (!PC) return null;
      const PE = win.TalvoDocumentPasteEvidence;
      const clones = (list) => Array.from(list || []).map((b) => b.cloneNode(true));
      clip = PC.createDocumentClipboard({
        stack, tr, showToast, getModel, api: () => win.talvoDesktop, platform: win.TalvoPlatform,
        isDocumentProtected, isTrackingChanges, captureLogicalSelection, restoreLogicalSelection,
        getLastLogicalSelection: () => state.lastLogicalSelection || null,
        rememberSelection, restoreSelection, currentCaretViewport, clearCrossPageSelectionHighlight, crossPageSelectionRanges,
        selectionInsideEditor: (sel) => selection.selectionInsideEditor(sel),
        canonicalBlocks: () => runtime.withHydratedPages(() => canon.canonicalBlocks()),
        serializeCanonicalBlocks: (list) => canon.serializeCanonicalBlocks(clones(list)),
        distributeBlocks: (list) => distributeBlocks(blocksFromHtml(canon.serializeCanonicalBlocks(clones(list)))),
        paragraphPart, insertHtmlAtSelection, onEditorChange, pushHistory, markDirty, updateStatus, newId: P.newId,
        insertTrackedText: (text) => (tracked ? tracked.insertTrackedText(text) : false),
        insertTrackedNoteText: (editor, text) => (tracked ? tracked.insertTrackedNoteText(editor, text) : false),
        deleteAcrossBlocks: (bm, vp) => deleteLogicalSelection(bm, vp),
        selectedObjects: () => state.selectedObjects,
        deleteSelectedDocumentObject: () => (objectFormat ? objectFormat.deleteSelectedObjects() : false),
        objectClipboard: objectCopies(),
        commitFloatingObjects: (placed, label) => commitObjectCopies(placed.nodes, label),
        pasteEvidence: PE ? PE.create({ markDirty, stack }) : null,
        chartHtml: (config, widthMm, heightMm) => (charts ? charts.chartHtml(config, widthMm, heightMm) : '')
      });
      clip.bindClipboardEvents();
      commands.define('paste', { run: (mode) => { closeMenus(); return Promise.resolve(clip.pasteFromClipboard(mode || 'source')).then(() => undefined); } });
      commands.bind('#pasteOptionsButton', 'menu');
      commands.bind('[data-paste-mode]', 'paste', { value: (el) => el.getAttribute('data-paste-mode') });
      return clip;
    }
    // Copy and cut from the keyboard or the ribbon: through the host's clipboard when it has
    // one, else the browser's own command (whose copy and cut events the controller answers).
    function copyOrCut(action) {
      const PC = win.TalvoDocumentPasteController;
      if (!clip || !PC || !PC.desktopClipboardAvailable(win.talvoDesktop)) return false;
      runAsync(() => clip.copyOrCutSelection(action === 'cut', null));
      return true;
    }
    // The Layout tab's indent and spacing fields: they show the caret paragraph's values and set the
    // selected paragraphs' on Enter or when the student leaves a changed field (this web view reports a
    // change for every keystroke, and "12" must not pass through 1), one undo step.
    function bindParagraphFields() {
      if (!paragraphs) return;
      const FIELDS = Object.freeze({ indentLeftInput: 'indentLeft', indentRightInput: 'indentRight', spacingBeforeInput: 'spacingBefore', spacingAfterInput: 'spacingAfter' });
      const held = { bookmark: null, shown: new Map() };
      const fieldEl = (id) => doc.getElementById(id);
      function backToPage() {
        const sel = doc.getSelection();
        const range = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
        const content = range ? pageContentForNode(range.startContainer) : null;
        if (!content) return;
        content.focus({ preventScroll: true });
        sel.removeAllRanges();
        sel.addRange(range);
      }
      function syncFields() {
        const v = paragraphs.paragraphFieldValues();
        if (!v) return;
        for (const [id, name] of Object.entries(FIELDS)) {
          const el = fieldEl(id);
          if (!el || el === doc.activeElement) continue;
          // Written only when it changes: this runs after every caret move.
          if (el.value !== String(v[name])) el.value = String(v[name]);
          held.shown.set(id, el.value);
        }
      }
      doc.addEventListener('focusin', (e) => {
        if (!e.target || !FIELDS[e.target.id]) return;
        held.bookmark = captureLogicalSelection() || state.lastLogicalSelection || null;
        held.shown.set(e.target.id, e.target.value);
      });
      commands.define('paragraph.metric', {
        run: (v, ctx) => {
          const e = ctx && ctx.event;
          const el = ctx && ctx.element;
          if (!el || !FIELDS[el.id]) return false;
          if (e && e.type === 'keydown' && e.key !== 'Enter') return false;
          // The Enter is the field's own: it must not reach the page once the keyboard is handed back.
          if (e && e.type === 'keydown') e.preventDefault();
          if (held.shown.get(el.id) === el.value) { if (e && e.type === 'keydown') el.blur(); return false; }
          held.shown.set(el.id, el.value);
          const done = paragraphs.applyParagraphMetric(FIELDS[el.id], el.value, held.bookmark);
          // Enter hands the keyboard back to the page, so typing and Ctrl+Z go on there.
          if (e && e.type === 'keydown') { el.blur(); backToPage(); }
          return done;
        },
        enabled: editable
      });
      for (const id of Object.keys(FIELDS)) for (const event of ['keydown', 'focusout']) commands.bind('#' + id, 'paragraph.metric', { event, keepSelection: false });
      let frame = null;
      doc.addEventListener('selectionchange', () => {
        if (frame) return;
        frame = raf(() => { frame = null; if (unchangedByTyping('fields')) return; try { syncFields(); } catch (err) { win.console.warn(LOG, err); } });
      });
    }
    return {
      createClipboard, clipboard: () => clip, bindParagraphFields, bindObjectCopies, bindPictureAdjustments, bindInk, ink: () => ink, bindConnectors, connectors: () => connectors,
      state, history, runtime, canon, pageState, measure, reflow, distributeBlocks, selection,
      commands, tr, showToast, reportError, bindRibbon, bindUi, bindTables, bindObjects, objects: () => objects, bindCharts, charts: () => charts, bindShapes, bindPictureEditing, bindObjectFields, shapes: () => shapeCmds, textBoxes: () => textBoxes, bindCodesAndObjectMenu, objectMenu: () => objectMenu, objectLayout, bindStylesAndSections, bindSectionTools, bindParagraphs, paragraphs: () => paragraphs, bindInserts, formulas: () => formulas, bindAccessibilityCheck, bindNotes, notes: () => notes,
      styles: () => styleCtl, sections: () => sectionsCtl, bindViewFrame, populateFonts, view: () => view, quickForm: () => quickForm,
      bindEditors, bindReview, review: () => review, comments: () => comments, tracked: () => tracked, bindEditorCommands, bindRulers, rulers: () => rulers, editorCommands: () => editorCmds, setZoom, newDocument, createFileRoad, registerSaveAndClose, bindReferences, updateFields,
      navigation: () => navigation, sources: () => sourcesCtl, bookmarks: () => bookmarks, bindProofing, proofing: () => proofing,
      getModel, setModel, serializeHtml, markDirty, onEditorChange, flushPendingHistory, commitEditorDomChange, relayoutPageSetup, commitLocalChange,
      pushHistory, restoreHistory, undo, redo, resetHistoryState, exec, applyInlineRangeCommand, applyAlignmentCommand,
      insertTextAtSelection, insertHtmlAtSelection, mutateSelectedLogicalBlocks, selectedLogicalBlockRange,
      captureLogicalSelection, restoreLogicalSelection, rememberSelection, restoreSelection, currentCaretViewport,
      balanceLiveOverflowForward, balanceLiveUnderflowBackward, scheduleLiveOverflowBalance, scheduleLiveUnderflowBalance,
      settleRenderedPageOverflow, deleteLogicalSelection, joinPageBoundary, editorReflowDelay, liveFlowBlocks, setReflowLock,
      setCrossPageSelection, clearCrossPageSelectionHighlight, updateCrossPageSelectionHighlight, applyTheme, applySettings, handleIntent,
      io: () => io, recovery: () => recovery, bindColorPicker, colorPicker: () => colorPicker, bindRightPanel, rightPanel: () => rightPanel,
      focusFirstPage,
      onUnknownCommand: (fn) => { unknownCommand = typeof fn === 'function' ? fn : null; }
    };
  }

  // ---- start-up ----

  function resolveLanguage(setting, browserLanguage) {
    const s = String(setting || 'system').toLowerCase();
    if (['en', 'hr', 'sl'].includes(s)) return s;
    const b = String(browserLanguage || '').slice(0, 2).toLowerCase();
    return ['en', 'hr', 'sl'].includes(b) ? b : 'en';
  }

  function settingValue(win, key, fallback) {
    const suite = win.TalvoSuite;
    if (!suite || !suite.settings || typeof suite.settings.get !== 'function') return Promise.resolve(fallback);
    return Promise.resolve(suite.settings.get(key, fallback)).catch(() => fallback);
  }

  let editor = null;
  let startPromise = null;

  // The project named on the command line (or none), asked for early; a failure is kept for the
  // moment the editor is ready to report it.
  function askLaunchProject(win) {
    const api = win.talvoDesktop;
    if (!api || typeof api.getLaunchProject !== 'function') return Promise.resolve({ launch: null });
    return Promise.resolve().then(() => api.getLaunchProject()).then((launch) => ({ launch }), (error) => ({ error }));
  }

  // The recovery snapshot, read as soon as the editor starts: opening the page's store takes a
  // while on a first start, and the read then runs while the controls are bound. Nothing writes a
  // snapshot before the start-up ends (only a dirty document does, after a delay).
  function askRecovery(win) {
    const api = win.talvoDesktop;
    if (!api || typeof api.getRecovery !== 'function') return undefined;
    const asked = Promise.resolve().then(() => api.getRecovery());
    asked.catch(() => {}); // reported where it is awaited
    return asked;
  }

  // The page's store answers only after the page has loaded, so the page is editable without the
  // recovery snapshot; the offer follows when the store answers. A document may hold tables, objects,
  // notes …: every control is bound before a snapshot is offered. Settles when the offer is answered.
  function offerRecovery(editor, recovery, asked, bindRest, step) {
    return Promise.resolve().then(() => recovery.offerAtStart(asked, bindRest)).then((restored) => {
      if (restored) step('caret', () => editor.focusFirstPage());
    }).catch((err) => editor.reportError(err));
  }

  // The project named at launch (bound to every control first), or else the recovery offer. A student
  // who typed into the empty page meanwhile is asked before it is replaced. Settles when done.
  async function openLaunched(editor, launchAsked, recoveryAsked, bindRest, step, measure, win) {
    const launchStart = win.performance.now();
    let offered = null;
    try {
      const launch = await launchAsked.then((answer) => { if (answer.error) throw answer.error; return answer.launch; });
      const io = editor.io();
      const recovery = editor.recovery();
      if (launch && launch.data && launch.data.projectType === 'document' && io) {
        bindRest();
        if (!recovery || await mayReplace(editor, recovery)) {
          io.applyOpenResult(launch);
          if (recovery) await recovery.clear();
          step('caret', () => editor.focusFirstPage());
        }
      } else if (recovery) {
        offered = offerRecovery(editor, recovery, recoveryAsked, bindRest, step);
      }
    } catch (err) {
      editor.reportError(err);
    }
    measure('launch project or recovery', launchStart);
    await offered;
  }

  // Whether the launched project may replace the page: at once when nothing was typed, else as the
  // student answers the unsaved-changes question.
  function mayReplace(editor, recovery) {
    editor.flushPendingHistory();
    return recovery.confirmReplacement();
  }

  // Start-up steps that bind only controls not shown on the first frame (contextual tabs, object and
  // table tools, panes, their dialogs): they wait until the empty page has painted.
  const LATER_STEPS = new Set(['tables', 'objects', 'charts', 'shapes', 'picture editing', 'object fields',
    'section tools', 'accessibility check', 'references', 'review', 'colour picker', 'right panel',
    'codes and object menu', 'object copies', 'picture adjustments', 'ink', 'connectors']);
  // Any input or command before they are bound binds them all at once, first: no control is ever dead.
  const FLUSH_EVENTS = ['pointerdown', 'mousedown', 'keydown', 'click', 'input', 'change', 'contextmenu',
    'paste', 'drop', 'dragover', 'focusin', 'beforeinput', 'touchstart'];

  function bindAll(later, step) {
    while (later.length) {
      const [name, fn] = later.shift();
      step(name, fn);
    }
  }

  // Binds the later steps one task at a time after the next frame, so the page paints first and input
  // is never kept waiting behind them; an input event or an unknown command binds what is left at once.
  function finishBinding(win, editor, later, step, mark) {
    if (!later.length) return Promise.resolve();
    return new Promise((resolve) => {
      let done = false;
      function finish() {
        if (done) return;
        bindAll(later, step);
        done = true;
        for (const type of FLUSH_EVENTS) win.removeEventListener(type, finish, true);
        editor.onUnknownCommand(null);
        resolve();
      }
      for (const type of FLUSH_EVENTS) win.addEventListener(type, finish, true);
      editor.onUnknownCommand(finish);
      function slice() {
        if (done) return;
        // The recovery offer may have bound what was left meanwhile.
        if (!later.length) { finish(); return; }
        const [name, fn] = later.shift();
        step(name, fn);
        if (later.length) win.setTimeout(slice, 0);
        else finish();
      }
      const frame = win.requestAnimationFrame ? (fn) => win.requestAnimationFrame(fn) : (fn) => win.setTimeout(fn, 16);
      // The mark sits in the task after the frame's callbacks, where that frame has been painted.
      frame(() => win.setTimeout(() => { mark('talvo-editor-first-frame'); slice(); }, 0));
    });
  }

  // Resolves once the page has been parsed. The settings now come with the page, so the binding would
  // otherwise run inside the parse; the page store (the recovery snapshot) answers only after the
  // parse has ended, so the parse ends first and the binding overlaps that wait.
  function parsed(doc) {
    if (!doc || doc.readyState !== 'loading') return Promise.resolve();
    return new Promise((resolve) => doc.addEventListener('DOMContentLoaded', () => resolve(), { once: true }));
  }

  function init(options) {
    if (startPromise) return startPromise;
    const win = (options && options.window) || root;
    const doc = win.document;
    // Marks for the start-up benchmark: when the editor began and when it became editable, and one
    // measure per start-up step (synchronous part only) so the benchmark can say where the time goes.
    const mark = (name) => { try { win.performance.mark(name); } catch (_) { /* no timing API */ } };
    const measure = (name, start) => {
      try { win.performance.measure('talvo-start:' + name, { start, end: win.performance.now() }); } catch (_) { /* no timing API */ }
    };
    const step = (name, fn) => {
      const start = win.performance.now();
      try { return fn(); } catch (err) { win.console.error(LOG, name + ':', err); return undefined; } finally { measure(name, start); }
    };
    mark('talvo-editor-init');
    startPromise = (async () => {
      try {
        const created = win.performance.now();
        editor = createEditor({ window: win });
        measure('create editor', created);
      } catch (err) {
        win.console.error(LOG, err);
        const t = doc.getElementById('toast');
        if (t) { t.textContent = err.message; t.classList.remove('hidden'); }
        return false;
      }
      // Registered first, so a close request during start-up still saves.
      step('save and close', () => editor.registerSaveAndClose());
      // The host answers these while the controls are bound: asked at once, awaited where needed.
      const languageSetting = settingValue(win, 'ui.language', 'system');
      const appearanceSetting = settingValue(win, 'ui.appearance', 'system');
      const params = new URLSearchParams(win.location.search || '');
      const launchAsked = params.get('splashBackground') === '1' ? null : askLaunchProject(win);
      const recoveryAsked = launchAsked ? askRecovery(win) : undefined;
      // The interface text is fetched while the host answers: the setting is nearly always the system's
      // language, and waiting for the answer first cost the fetch's own turn of the page's main thread.
      const I18N = win.TalvoI18n && typeof win.TalvoI18n.load === 'function' ? win.TalvoI18n : null;
      const guessed = resolveLanguage('system', win.navigator && win.navigator.language);
      const early = I18N ? Promise.resolve().then(() => I18N.load(guessed)) : null;
      if (early) early.catch(() => {}); // reported where it is awaited
      const language = resolveLanguage(await languageSetting, win.navigator && win.navigator.language);
      doc.documentElement.lang = language;
      await step('translations', () => I18N && (language === guessed ? early : Promise.resolve(I18N.load(language))).then(() => {
        if (typeof win.TalvoI18n.localizeDocument === 'function') win.TalvoI18n.localizeDocument(doc);
      }).catch((err) => win.console.warn(LOG, err)));
      const appearance = await appearanceSetting;
      step('theme', () => editor.applyTheme(appearance));
      step('icons', () => win.TalvoIcons && win.TalvoIcons.hydrate(doc));
      await parsed(doc);
      // The controls of tabs, contextual tabs, panes and dialogs that are not shown at start are bound
      // after the first frame of the editable page (see finishBinding); the rest in order as before.
      const later = [];
      const bind = (name, fn) => { if (LATER_STEPS.has(name)) later.push([name, fn]); else step(name, fn); };
      step('ribbon', () => editor.bindRibbon());
      step('page bindings', () => editor.bindUi());
      bind('tables', () => editor.bindTables());
      bind('objects', () => editor.bindObjects());
      bind('charts', () => editor.bindCharts());
      bind('shapes', () => editor.bindShapes());
      bind('picture editing', () => editor.bindPictureEditing());
      bind('object fields', () => editor.bindObjectFields());
      bind('editor commands', () => editor.bindEditorCommands());
      bind('rulers', () => editor.bindRulers());
      bind('styles and sections', () => editor.bindStylesAndSections());
      bind('section tools', () => editor.bindSectionTools());
      bind('paragraphs and lists', () => editor.bindParagraphs());
      bind('inserts', () => editor.bindInserts());
      bind('accessibility check', () => editor.bindAccessibilityCheck());
      bind('notes', () => editor.bindNotes());
      bind('references', () => editor.bindReferences());
      bind('proofing', () => editor.bindProofing());
      bind('view frame', () => editor.bindViewFrame());
      bind('fonts', () => editor.populateFonts());
      bind('file road', () => editor.createFileRoad());
      bind('clipboard', () => editor.createClipboard());
      bind('review', () => editor.bindReview());
      bind('colour picker', () => editor.bindColorPicker());
      bind('right panel', () => editor.bindRightPanel());
      bind('codes and object menu', () => editor.bindCodesAndObjectMenu());
      bind('object copies', () => editor.bindObjectCopies());
      bind('picture adjustments', () => editor.bindPictureAdjustments());
      bind('ink', () => editor.bindInk());
      bind('paragraph fields', () => editor.bindParagraphFields());
      bind('connectors', () => editor.bindConnectors());
      step('empty document', () => editor.newDocument(false));
      step('zoom', () => editor.setZoom(START_ZOOM));
      step('caret', () => editor.focusFirstPage());
      mark('talvo-editor-editable');
      // The host's answer reaches the page only after its first layout: the empty page is editable
      // without it, and a project named at launch opens when it comes.
      const launched = launchAsked ? openLaunched(editor, launchAsked, recoveryAsked, () => bindAll(later, step), step, measure, win) : null;
      await finishBinding(win, editor, later, step, mark);
      await launched;
      mark('talvo-editor-ready');
      doc.documentElement.setAttribute('data-talvo-editor-ready', '1');
      return true;
    })().catch((err) => {
      win.console.error(LOG, err);
      return false;
    });
    return startPromise;
  }

  root.TalvoDocumentProfile = Object.freeze({
    VERSION,
    START_ZOOM,
    FONT_STEPS,
    SHORTCUTS,
    effectiveKey,
    shortcutContext,
    matchShortcut,
    resolveLanguage,
    changeCaseText,
    inline: Object.freeze({
      inlineCommandStyle, inlineToggleStyle, inlineToggleStateForElement, rangeInlineToggleCovered, cleanInlineFragment,
      stripInlineFormatting, clearRangeFormatting, selectionSubranges, formatSubranges, nextFontSize, scriptKind, stripScriptFormatting
    }),
    createEditor,
    init,
    get editor() { return editor; },
    get started() { return startPromise; }
  });

  if (root.document && root.document.getElementById && root.document.getElementById('writeApp')) init();
})(typeof window !== 'undefined' ? window : globalThis);
