/* The editor's own commands from the ribbon and the shortcuts: find and replace over the whole document
   model, page breaks and blank pages, links, the format painter, formatting marks, line spacing and
   indents, go to page. Every change goes through one relayout and one undo state; a link never carries
   a target outside the allowed schemes, and nothing here navigates the editor page. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentEditorCommands: missing dependencies';
  const TEXT_BLOCK = /^(P|H[1-6]|BLOCKQUOTE)$/;
  // Link targets a student's document may carry; anything else (javascript:, data:, file:) is refused.
  const LINK_SCHEMES = Object.freeze(['http', 'https', 'mailto', 'ftp']);
  const SCHEME_RE = /^([a-z][a-z0-9+.-]*):/i;
  const HIGHLIGHT = 'talvo-find-current';
  const PICTURE_MAX_SIDE = 1920;
  const PICTURE_QUALITY = 0.86;
  const RECENT_MAX = 10;
  const PAINTER_TAGS = 'span,strong,b,em,i,u,a,del,ins,code';
  const PAINTER_PROPS = Object.freeze(['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecorationLine', 'color', 'backgroundColor']);

  // ---- pure helpers ----

  function isWordChar(ch) { return !!ch && /[\p{L}\p{N}_]/u.test(ch); }
  // (text, query, { matchCase, wholeWords, locale }) -> [{ start, end }] without overlaps.
  function searchText(text, query, options) {
    const o = options || {};
    const source = String(text == null ? '' : text);
    const needle = String(query == null ? '' : query);
    if (!needle) return [];
    const lower = (s) => { try { return o.locale ? s.toLocaleLowerCase(o.locale) : s.toLocaleLowerCase(); } catch (_) { return s.toLowerCase(); } };
    // Case-blind search compares lower-cased text of the same length only; otherwise offsets would drift.
    const folded = o.matchCase ? source : lower(source);
    const hay = folded.length === source.length ? folded : source.toLowerCase();
    const pin = o.matchCase ? needle : (folded.length === source.length ? lower(needle) : needle.toLowerCase());
    const out = [];
    let from = 0;
    while (from <= hay.length) {
      const start = hay.indexOf(pin, from);
      if (start < 0) break;
      const end = start + pin.length;
      const ok = !o.wholeWords || (!isWordChar(Array.from(source.slice(0, start)).pop()) && !isWordChar(Array.from(source.slice(end))[0]));
      if (ok) { out.push({ start, end }); from = end; } else from = start + 1;
    }
    return out;
  }

  const DELETED = 'del[data-doc-change-id]';
  // The text offsets of a block that lie in tracked deletions, as [start, end) pairs.
  function deletedSpans(block) {
    const out = [];
    const walker = block.ownerDocument.createTreeWalker(block, 4);
    let pos = 0;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const len = n.data.length;
      if (len && n.parentElement && n.parentElement.closest(DELETED)) out.push([pos, pos + len]);
      pos += len;
    }
    return out;
  }
  // (blocks, query, options) -> [{ blockId, start, end }] in document order. Text in tracked deletions
  // is no longer the document's text: a match touching it is left out, so a replaced word is not found
  // (and replaced) again.
  function findMatches(blocks, query, options) {
    const out = [];
    for (const b of blocks || []) {
      const id = b.getAttribute('data-doc-block-id');
      if (!id) continue;
      const deleted = b.querySelector(DELETED) ? deletedSpans(b) : null;
      for (const m of searchText(b.textContent, query, options)) {
        if (deleted && deleted.some(([s, e]) => m.start < e && s < m.end)) continue;
        out.push({ blockId: id, start: m.start, end: m.end });
      }
    }
    return out;
  }

  // The text node and offset at a text offset of an element (text offsets count textContent).
  function textPoint(el, offset, preferNext) {
    const doc = el.ownerDocument;
    const walker = doc.createTreeWalker(el, 4);
    let n = walker.nextNode();
    let left = offset;
    let last = null;
    while (n) {
      const len = n.data.length;
      if (left < len || (left === len && !preferNext)) return { node: n, offset: left };
      left -= len;
      last = n;
      n = walker.nextNode();
    }
    return last ? { node: last, offset: last.data.length } : null;
  }

  // Replaces the text [start, end) of an element with plain text, keeping the formatting at the start.
  function replaceTextRange(el, start, end, text) {
    const a = textPoint(el, start, start !== end);
    const b = textPoint(el, end, false);
    if (!a || !b) return false;
    const range = el.ownerDocument.createRange();
    range.setStart(a.node, a.offset);
    range.setEnd(b.node, b.offset);
    range.deleteContents();
    a.node.insertData(Math.min(a.offset, a.node.data.length), String(text));
    return true;
  }

  // (type, raw target, bookmark id) -> { href, label } or { error: key } for the link dialog.
  function linkTarget(type, raw, bookmarkId) {
    const value = String(raw == null ? '' : raw).trim();
    if (type === 'email') {
      const address = value.replace(/^mailto:/i, '').trim();
      if (!address) return { error: 'empty' };
      if (/[\s<>"]/.test(address)) return { error: 'refused' };
      return { href: 'mailto:' + address, label: address };
    }
    if (type === 'bookmark') {
      const id = String(bookmarkId || '').trim();
      return id ? { href: '#' + id, label: id } : { error: 'noBookmark' };
    }
    if (!value || value === 'https://') return { error: 'empty' };
    if (value.startsWith('#')) return value.length > 1 ? { href: value, label: value } : { error: 'empty' };
    if (/[\u0000-\u001f\s]/.test(value)) return { error: 'refused' };
    const scheme = SCHEME_RE.exec(value);
    // "localhost:8080" is a host and port, not a scheme: only a scheme not followed by digits counts.
    if (scheme && !/^[^:]+:\d/.test(value)) {
      if (!LINK_SCHEMES.includes(scheme[1].toLowerCase())) return { error: 'refused' };
      return { href: value, label: value };
    }
    return { href: 'https://' + value, label: 'https://' + value };
  }
  // A stored href a click may open: one of the allowed schemes (fragments stay inside the document).
  function openableHref(href) {
    const scheme = SCHEME_RE.exec(String(href || '').trim());
    return !!scheme && LINK_SCHEMES.includes(scheme[1].toLowerCase());
  }

  // The plan of a blank page at an insertion point (Part of the block list): which boundaries it gets.
  function blankPagePlan(ctx) {
    const prev = ctx.offset === 0 ? ctx.blocks[ctx.index - 1] : ctx.block;
    const textFollows = ctx.offset < ctx.total || ctx.index < ctx.blocks.length - 1;
    const breakBefore = !!prev && prev !== ctx.block && (prev.matches('.page-break')
      || (prev.matches('.section-break') && prev.getAttribute('data-section-break-type') !== 'continuous'));
    const startsPage = ctx.offset === 0 && (ctx.index === 0 || breakBefore);
    return { before: !(startsPage && textFollows), after: textFollows };
  }

  function cssMm(value) {
    const m = /^(-?[\d.]+)(mm|cm|in|pt|pc|px)?$/.exec(String(value || '').trim());
    if (!m) return 0;
    const n = parseFloat(m[1]);
    if (!Number.isFinite(n)) return 0;
    switch (m[2]) {
      case 'mm': return n;
      case 'cm': return n * 10;
      case 'in': return n * 25.4;
      case 'pt': return n * 25.4 / 72;
      case 'pc': return n * 25.4 / 6;
      default: return n * 25.4 / 96;
    }
  }
  const round1 = (n) => Math.round(n * 10) / 10;

  // ---- the controller ----

  function createEditorCommands(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'showToast', 'canonicalBlocks', 'layoutBlocks', 'captureLogicalSelection',
      'restoreLogicalSelection', 'restoreSelection', 'rememberSelection', 'isDocumentProtected', 'newId', 'paragraphPart',
      'textLength', 'mutateSelectedBlocks', 'commitDomChange', 'pageCount'];
    for (const n of need) if (!d[n]) throw new Error(MISSING);
    const doc = d.document;
    const win = d.window || doc.defaultView || root;
    const stack = d.stack;
    const tr = d.tr;
    const $ = (id) => doc.getElementById(id);
    const lastBookmark = () => d.captureLogicalSelection() || (d.lastLogicalSelection ? d.lastLogicalSelection() : null);

    // ---- insertion point and block splitting ----

    function insertionContext() {
      d.restoreSelection();
      let bm = lastBookmark();
      if (bm && !bm.collapsed && typeof d.deleteSelection === 'function') {
        d.deleteSelection(bm);
        bm = lastBookmark();
      }
      const point = bm && (bm.focus || bm.anchor);
      if (!point || !point.blockId) return null;
      const blocks = d.canonicalBlocks();
      const index = blocks.findIndex((b) => b.getAttribute('data-doc-block-id') === point.blockId);
      if (index < 0) return null;
      const block = blocks[index];
      const total = d.textLength(block);
      const offset = Math.max(0, Math.min(total, Math.round(Number(point.offset) || 0)));
      return { blocks, index, block, total, offset };
    }

    function emptyParagraphLike(block, styleName) {
      const next = typeof d.nextParagraph === 'function' ? d.nextParagraph(block, styleName) : null;
      const p = next || doc.createElement('p');
      if (!String(p.textContent || '').replace(/\u200b/g, '') && !p.querySelector('img,br')) p.replaceChildren(doc.createElement('br'));
      p.setAttribute('data-doc-block-id', d.newId('block'));
      return p;
    }

    // (context, elements, { trailing }) -> { blocks, rightId }: the elements go in at the point.
    function splitForInsertion(ctx, inserted, options) {
      const o = options || {};
      const { block, offset, total } = ctx;
      const id = block.getAttribute('data-doc-block-id');
      let parts;
      let rightId = '';
      if (TEXT_BLOCK.test(block.tagName)) {
        parts = [];
        if (offset > 0) parts.push(d.paragraphPart(block, 0, offset, id));
        parts.push(...inserted);
        if (offset < total || offset === 0) {
          rightId = offset === 0 ? id : d.newId('block');
          parts.push(offset === 0 ? block : d.paragraphPart(block, offset, total, rightId));
        } else if (o.trailing) {
          const p = emptyParagraphLike(block, block.getAttribute('data-doc-style') || 'normal');
          rightId = p.getAttribute('data-doc-block-id');
          parts.push(p);
        }
      } else if (offset === 0) {
        parts = [...inserted, block];
        rightId = id;
      } else {
        parts = [block, ...inserted];
        if (o.trailing) {
          const p = emptyParagraphLike(null, 'normal');
          rightId = p.getAttribute('data-doc-block-id');
          parts.push(p);
        }
      }
      return { blocks: [...ctx.blocks.slice(0, ctx.index), ...parts, ...ctx.blocks.slice(ctx.index + 1)], rightId };
    }

    const caretAt = (blockId) => ({ anchor: { blockId, offset: 0 }, focus: { blockId, offset: 0 }, collapsed: true });

    function makePageBreak(kind) {
      const hr = doc.createElement('hr');
      hr.className = kind === 'chapter' ? 'page-break chapter-break' : 'page-break';
      if (kind === 'chapter') hr.setAttribute('data-break-type', 'chapter');
      hr.setAttribute('data-mark-label', kind === 'chapter' ? tr('chapterBreak', 'Chapter break') : tr('pageBreak', 'Page break'));
      hr.setAttribute('contenteditable', 'false');
      hr.setAttribute('data-doc-block-id', d.newId('block'));
      return hr;
    }

    function insertPageBreak(kind) {
      if (d.isDocumentProtected()) return false;
      const ctx = insertionContext();
      if (!ctx) { d.showToast(tr('placeCursorFirst', 'Place the cursor in the document first.')); return false; }
      const chapter = kind === 'chapter';
      const result = splitForInsertion(ctx, [makePageBreak(kind)], { trailing: true });
      d.layoutBlocks(result.blocks, caretAt(result.rightId), chapter
        ? tr('historyChapterBreakInserted', 'Chapter break inserted') : tr('historyPageBreakInserted', 'Page break inserted'));
      return true;
    }

    function insertBlankPage() {
      if (d.isDocumentProtected()) return false;
      const ctx = insertionContext();
      if (!ctx) { d.showToast(tr('placeCursorFirst', 'Place the cursor in the document first.')); return false; }
      const plan = blankPagePlan(ctx);
      const blankId = d.newId('blank-page');
      const blank = doc.createElement('p');
      blank.appendChild(doc.createElement('br'));
      blank.setAttribute('data-doc-block-id', d.newId('block'));
      blank.setAttribute('data-blank-page-id', blankId);
      const boundary = () => {
        const hr = makePageBreak('page');
        hr.classList.add('blank-page-boundary');
        hr.setAttribute('data-blank-page-id', blankId);
        return hr;
      };
      const inserted = [...(plan.before ? [boundary()] : []), blank, ...(plan.after ? [boundary()] : [])];
      const result = splitForInsertion(ctx, inserted, { trailing: false });
      d.layoutBlocks(result.blocks, caretAt(blank.getAttribute('data-doc-block-id')), tr('historyBlankPageInserted', 'Blank page inserted'));
      return true;
    }

    // ---- find and replace ----

    const find = { mode: 'find', matches: [], index: -1 };
    const panel = () => $('findReplacePanel');
    function findOptions() {
      return {
        matchCase: !!($('findMatchCase') && $('findMatchCase').checked),
        wholeWords: !!($('findWholeWords') && $('findWholeWords').checked),
        locale: doc.documentElement.lang || undefined
      };
    }
    function findQuery() { const q = $('findQueryInput'); return q ? q.value : ''; }
    function computeFindMatches(keepIndex) {
      find.matches = findMatches(d.canonicalBlocks(), findQuery(), findOptions());
      if (!find.matches.length) find.index = -1;
      else if (!keepIndex || find.index < 0 || find.index >= find.matches.length) find.index = keepIndex && find.index >= find.matches.length ? find.matches.length - 1 : 0;
      syncFindStatus();
      return find.matches;
    }
    function syncFindStatus() {
      const status = $('findMatchStatus');
      if (status) status.textContent = (find.matches.length ? find.index + 1 : 0) + ' / ' + find.matches.length;
      const none = !find.matches.length;
      for (const id of ['findPreviousButton', 'findNextButton']) if ($(id)) $(id).disabled = none;
      for (const id of ['replaceCurrentButton', 'replaceAllButton']) if ($(id)) $(id).disabled = none || d.isDocumentProtected();
    }
    function setFindMode(mode) {
      find.mode = mode === 'replace' ? 'replace' : 'find';
      for (const b of doc.querySelectorAll('[data-find-mode]')) b.classList.toggle('active', b.getAttribute('data-find-mode') === find.mode);
      for (const id of ['replaceField', 'replaceActions']) if ($(id)) $(id).classList.toggle('hidden', find.mode !== 'replace');
    }
    function openFindReplace(mode) {
      d.rememberSelection();
      const p = panel();
      if (!p) return false;
      p.classList.remove('hidden');
      setFindMode(mode);
      const q = $('findQueryInput');
      // A short selection in one block is what the student wants to find.
      const bm = d.captureLogicalSelection();
      if (q && bm && !bm.collapsed && bm.anchor.blockId === bm.focus.blockId) {
        const sel = doc.getSelection();
        const text = sel ? String(sel.toString()) : '';
        if (text && text.length <= 200 && !/\n/.test(text)) q.value = text;
      }
      computeFindMatches(false);
      if (q) { q.focus(); q.select(); }
      return true;
    }
    // The current match stays marked while the typing focus is in the panel (a highlight, not the
    // selection, so Enter in the panel never types into the document); closing the panel selects it.
    function highlightRange(range) {
      try {
        if (win.CSS && win.CSS.highlights && typeof win.Highlight === 'function') {
          if (range) win.CSS.highlights.set(HIGHLIGHT, new win.Highlight(range)); else win.CSS.highlights.delete(HIGHLIGHT);
        }
      } catch (_) { /* no highlight support: the selection alone marks the match */ }
    }
    function closeFindReplace() {
      const p = panel();
      const wasOpen = !!p && !p.classList.contains('hidden');
      if (p) p.classList.add('hidden');
      const current = find.index >= 0 ? find.matches[find.index] : null;
      find.matches = [];
      find.index = -1;
      highlightRange(null);
      if (wasOpen && current) selectMatch(current, null);
      else if (wasOpen) d.restoreSelection();
      if (wasOpen && typeof d.focusEditor === 'function') d.focusEditor();
    }
    function selectMatch(m, keepFocus) {
      const bm = { anchor: { blockId: m.blockId, offset: m.start }, focus: { blockId: m.blockId, offset: m.end }, collapsed: m.start === m.end };
      d.restoreLogicalSelection(bm);
      const sel = doc.getSelection();
      const range = sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null;
      const node = range ? range.startContainer : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      if (el && el.scrollIntoView) el.scrollIntoView({ block: 'center', behavior: 'auto' });
      d.rememberSelection();
      highlightRange(keepFocus ? range : null);
      if (keepFocus && keepFocus.focus) keepFocus.focus({ preventScroll: true });
    }
    function panelFocus() {
      const a = doc.activeElement;
      const p = panel();
      return a && p && p.contains(a) ? a : null;
    }
    function navigateFindMatch(delta) {
      computeFindMatches(true);
      if (!find.matches.length) { d.showToast(tr('textNotFound', 'Text not found.')); return false; }
      const n = find.matches.length;
      // The first move from a fresh search lands on the first (or last) match itself.
      if (find.fresh) { find.fresh = false; find.index = delta < 0 ? n - 1 : 0; }
      else find.index = ((find.index + delta) % n + n) % n;
      selectMatch(find.matches[find.index], panelFocus() || $('findQueryInput'));
      syncFindStatus();
      return true;
    }
    function findQueryChanged() {
      computeFindMatches(false);
      find.fresh = true;
    }
    function replacementText() { const r = $('replaceQueryInput'); return r ? r.value : ''; }
    // Replaces matches (in document order) on copies of their blocks and lays the document out once.
    // While changes are tracked the old text stays as a deletion with the new text inserted after it.
    // Answers how many matches were replaced.
    function applyReplacements(list, label, caretMatch) {
      const blocks = d.canonicalBlocks().map((b) => b.cloneNode(true));
      const byId = new Map(blocks.map((b) => [b.getAttribute('data-doc-block-id'), b]));
      const text = replacementText();
      const tracking = typeof d.isTrackingChanges === 'function' && d.isTrackingChanges() && typeof d.replaceTracked === 'function';
      let count = 0;
      for (const m of list.slice().reverse()) {
        const b = byId.get(m.blockId);
        if (!b) continue;
        if (tracking ? d.replaceTracked(b, m.start, m.end, text) : replaceTextRange(b, m.start, m.end, text)) count += 1;
      }
      if (!count) return 0;
      const at = caretMatch || list[0];
      const offset = (tracking ? at.end : at.start) + text.length;
      d.layoutBlocks(blocks, { anchor: { blockId: at.blockId, offset }, focus: { blockId: at.blockId, offset }, collapsed: true }, label);
      return count;
    }
    function replaceCurrentFind() {
      if (d.isDocumentProtected()) return false;
      computeFindMatches(true);
      if (!find.matches.length) { d.showToast(tr('textNotFound', 'Text not found.')); return false; }
      const keep = find.index;
      highlightRange(null);
      applyReplacements([find.matches[keep]], tr('historyReplace', 'Text replaced'));
      computeFindMatches(false);
      if (find.matches.length) {
        find.index = Math.min(keep, find.matches.length - 1);
        selectMatch(find.matches[find.index], $('replaceQueryInput'));
      }
      syncFindStatus();
      return true;
    }
    function replaceAllFind() {
      if (d.isDocumentProtected()) return false;
      const list = computeFindMatches(false).slice();
      if (!list.length) { d.showToast(tr('textNotFound', 'Text not found.')); return false; }
      const focus = panelFocus();
      const count = applyReplacements(list, tr('historyReplaceAll', 'Replace All'), list[list.length - 1]);
      computeFindMatches(false);
      if (focus) focus.focus({ preventScroll: true });
      d.showToast(count + ' ' + tr('replacements', 'replacements'));
      return count;
    }

    // ---- go to page ----

    function goToPage() {
      const form = typeof d.quickForm === 'function' ? d.quickForm() : null;
      const count = d.pageCount();
      if (!form || !count) return false;
      const current = typeof d.activePageNumber === 'function' ? d.activePageNumber() : 1;
      return form.open({
        title: tr('goToPage', 'Go To Page'),
        confirmLabel: tr('go', 'Go'),
        fields: [{ name: 'page', label: tr('pageNumberField', 'Page number'), type: 'number', min: 1, max: count, step: 1, value: current, required: true }]
      }, (values) => {
        const n = Math.round(Number(values.page));
        if (!Number.isFinite(n)) return;
        const pages = stack.querySelectorAll(':scope > .doc-page');
        const page = pages[Math.max(1, Math.min(pages.length, n)) - 1];
        if (page && page.scrollIntoView) page.scrollIntoView({ block: 'start', behavior: 'auto' });
        if (typeof d.onPageShown === 'function') d.onPageShown(page);
      });
    }

    // ---- links ----

    let linkState = null;
    function linkAtSelection() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? sel.anchorNode : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const a = el && el.closest ? el.closest('a[href]') : null;
      return a && (a.closest('.page-content') || noteEditorOf(a)) ? a : null;
    }
    // A footnote or endnote being edited in place: links there are kept in the note's record.
    function noteEditorOf(node) {
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      return el && el.closest ? el.closest('.doc-note-text[data-note-edit]') : null;
    }
    // A link changed inside a note goes to the note's record (and its history step), not the body.
    function commitLinkChange(node, label) {
      const editor = noteEditorOf(node);
      if (editor && typeof d.noteEdited === 'function') return d.noteEdited(editor);
      return d.commitDomChange(label);
    }
    function syncLinkDialogFields() {
      const type = $('linkTypeSelect') ? $('linkTypeSelect').value : 'web';
      const target = $('linkTargetInput');
      if ($('linkTargetLabel')) $('linkTargetLabel').classList.toggle('hidden', type === 'bookmark' || type === 'file');
      if ($('linkBookmarkLabel')) $('linkBookmarkLabel').classList.toggle('hidden', type !== 'bookmark');
      if ($('linkFileNote')) $('linkFileNote').classList.toggle('hidden', type !== 'file');
      if ($('linkTargetCaption')) $('linkTargetCaption').textContent = type === 'email' ? tr('emailAddress', 'Email') : tr('url', 'URL');
      if (target && type === 'web' && !target.value) target.value = 'https://';
      if (target && type === 'email' && target.value === 'https://') target.value = '';
    }
    function fillBookmarks() {
      const select = $('linkBookmarkSelect');
      if (!select) return;
      const marks = typeof d.bookmarks === 'function' ? d.bookmarks() : [];
      select.replaceChildren();
      if (!marks.length) {
        const o = doc.createElement('option');
        o.value = '';
        o.textContent = tr('noBookmarks', 'No bookmarks in this document');
        select.appendChild(o);
      }
      for (const m of marks) {
        const o = doc.createElement('option');
        o.value = m.id;
        o.textContent = m.label || m.id;
        select.appendChild(o);
      }
      select.disabled = !marks.length;
    }
    function openLinkDialog() {
      if (d.isDocumentProtected()) return false;
      d.restoreSelection();
      d.rememberSelection();
      const existing = linkAtSelection();
      const sel = doc.getSelection();
      // In a note the remembered range is the place: a body bookmark would lead out of the note.
      const inNote = !!(sel && sel.rangeCount && noteEditorOf(sel.anchorNode));
      linkState = { bookmark: inNote ? null : lastBookmark(), link: existing };
      const type = $('linkTypeSelect');
      const target = $('linkTargetInput');
      const href = existing ? existing.getAttribute('href') || '' : '';
      if (type) type.value = /^mailto:/i.test(href) ? 'email' : (href.startsWith('#') ? 'bookmark' : 'web');
      if (target) target.value = existing ? (/^mailto:/i.test(href) ? href.slice(7) : href) : 'https://';
      fillBookmarks();
      if (href.startsWith('#') && $('linkBookmarkSelect')) $('linkBookmarkSelect').value = href.slice(1);
      syncLinkDialogFields();
      const remove = $('linkRemoveButton');
      if (remove) remove.classList.toggle('hidden', !existing);
      const title = $('insertLinkDialogTitle');
      if (title) title.textContent = existing ? tr('editLink', 'Edit Link') : tr('insertLink', 'Insert Link');
      const apply = $('linkApplyButton');
      if (apply) apply.textContent = existing ? tr('apply', 'Apply') : tr('insert', 'Insert');
      const dialog = $('insertLinkDialog');
      if (!dialog) return false;
      dialog.classList.remove('hidden');
      // Focus and select at once: a later select-all would swallow what a quick typist already typed.
      // The frame after only brings the focus back if something took it out of the dialog meanwhile.
      if (target) { target.focus(); target.select(); }
      (win.requestAnimationFrame || ((f) => win.setTimeout(f, 16)))(() => {
        if (target && !target.closest('.hidden') && !dialog.contains(doc.activeElement)) target.focus();
      });
      return true;
    }
    function closeLinkDialog() {
      const dialog = $('insertLinkDialog');
      if (dialog) dialog.classList.add('hidden');
    }
    function restoreLinkSelection() {
      if (linkState && linkState.bookmark) d.restoreLogicalSelection(linkState.bookmark);
      else d.restoreSelection();
    }
    function applyLinkDialog() {
      const type = $('linkTypeSelect') ? $('linkTypeSelect').value : 'web';
      // File links are not offered: a link may only lead to the web, mail, FTP or a bookmark.
      if (type === 'file') { d.showToast(tr('linkTargetRefused', 'Links may point only to web, mail, FTP addresses or bookmarks.')); return false; }
      const result = linkTarget(type, $('linkTargetInput') ? $('linkTargetInput').value : '', $('linkBookmarkSelect') ? $('linkBookmarkSelect').value : '');
      if (result.error === 'noBookmark') { d.showToast(tr('noBookmarks', 'No bookmarks in this document')); return false; }
      if (result.error === 'refused') { d.showToast(tr('linkTargetRefused', 'Links may point only to web, mail, FTP addresses or bookmarks.')); return false; }
      if (result.error) { const t = $('linkTargetInput'); if (t) t.focus(); return false; }
      closeLinkDialog();
      restoreLinkSelection();
      const existing = linkState && linkState.link && linkState.link.isConnected ? linkState.link : linkAtSelection();
      if (existing) {
        existing.setAttribute('href', result.href);
        commitLinkChange(existing, tr('historyLinkChanged', 'Link changed'));
      } else insertLinkAtSelection(result.href, result.label);
      linkState = null;
      return true;
    }
    function insertLinkAtSelection(href, label) {
      const sel = doc.getSelection();
      const inPlace = (node) => !!node && ((node.nodeType === 1 ? node : node.parentElement) || { closest: () => null }).closest('.page-content');
      if (!sel || !sel.rangeCount || !sel.anchorNode || (!inPlace(sel.anchorNode) && !noteEditorOf(sel.anchorNode))) {
        d.showToast(tr('placeCursorFirst', 'Place the cursor in the document first.'));
        return false;
      }
      const range = sel.getRangeAt(0);
      const a = doc.createElement('a');
      a.setAttribute('href', href);
      if (range.collapsed) {
        a.textContent = label || href;
        range.insertNode(a);
        const after = doc.createRange();
        after.setStartAfter(a);
        after.collapse(true);
        sel.removeAllRanges();
        sel.addRange(after);
      } else {
        // Within one block the selected text becomes the link's text with its formatting.
        a.appendChild(range.extractContents());
        range.insertNode(a);
        const inside = doc.createRange();
        inside.selectNodeContents(a);
        sel.removeAllRanges();
        sel.addRange(inside);
      }
      d.rememberSelection();
      commitLinkChange(a, tr('historyLinkInserted', 'Link inserted'));
      return true;
    }
    function removeLink() {
      closeLinkDialog();
      restoreLinkSelection();
      const a = linkState && linkState.link && linkState.link.isConnected ? linkState.link : linkAtSelection();
      linkState = null;
      if (!a) return false;
      const parent = a.parentNode;
      while (a.firstChild) parent.insertBefore(a.firstChild, a);
      a.remove();
      commitLinkChange(parent, tr('historyLinkRemoved', 'Link removed'));
      return true;
    }
    // Ctrl+click (or a plain click on a non-editable page) opens a web or mail link through the host; a
    // click never lets the editor page navigate away.
    function onLinkClick(event) {
      const a = event.target && event.target.closest ? event.target.closest('a[href]') : null;
      if (!a || !stack.contains(a)) return;
      event.preventDefault();
      if (!(event.ctrlKey || event.metaKey)) return;
      const href = a.getAttribute('href') || '';
      if (href.startsWith('#')) {
        const target = doc.getElementById(href.slice(1)) || stack.querySelector('[data-bookmark-id="' + href.slice(1).replace(/["\\]/g, '') + '"]');
        if (target && target.scrollIntoView) target.scrollIntoView({ block: 'center' });
        return;
      }
      if (!openableHref(href)) { d.showToast(tr('linkTargetRefused', 'Links may point only to web, mail, FTP addresses or bookmarks.')); return; }
      const open = typeof d.openExternal === 'function' ? d.openExternal : null;
      Promise.resolve(open ? open(href) : false).then((ok) => {
        if (ok === false) d.showToast(tr('linkOpenFailed', 'Could not open the link.'));
      }, () => d.showToast(tr('linkOpenFailed', 'Could not open the link.')));
    }

    // ---- formatting marks ----

    let marksOn = false;
    // Pages made by a later layout follow the switch.
    function syncFormattingMarks() {
      for (const c of stack.querySelectorAll('.page-content')) c.classList.toggle('show-formatting-marks', marksOn);
    }
    function toggleFormattingMarks() {
      const on = !marksOn;
      marksOn = on;
      syncFormattingMarks();
      stack.classList.toggle('show-formatting-marks', on);
      if (on) {
        for (const hr of stack.querySelectorAll('.page-break:not([data-mark-label]),.section-break:not([data-mark-label])')) {
          hr.setAttribute('data-mark-label', hr.matches('.chapter-break') ? tr('chapterBreak', 'Chapter break')
            : hr.matches('.section-break') ? tr('sectionBreak', 'Section break') : tr('pageBreak', 'Page break'));
        }
      }
      const b = $('showMarksButton');
      if (b) b.setAttribute('aria-pressed', on ? 'true' : 'false');
      return on;
    }
    function formattingMarksShown() { return marksOn; }

    // ---- format painter ----

    let painter = null;
    function captureFormatPainter() {
      const sel = doc.getSelection();
      const node = sel && sel.rangeCount ? (sel.focusNode || sel.anchorNode) : null;
      let el = node && (node.nodeType === 1 ? node : node.parentElement);
      if (!el || !el.closest || !el.closest('.page-content') || !el.closest('[data-doc-block-id]')) {
        d.restoreSelection();
        const s2 = doc.getSelection();
        const n2 = s2 && s2.rangeCount ? (s2.focusNode || s2.anchorNode) : null;
        el = n2 && (n2.nodeType === 1 ? n2 : n2.parentElement);
      }
      const block = el && el.closest ? el.closest('[data-doc-block-id]') : null;
      if (!block || !block.closest('.page-content')) { d.showToast(tr('selectTextFirst', 'Select text first.')); return false; }
      // The character formatting at the selection's start (not its end, which may lie just past the run).
      const s = doc.getSelection();
      if (s && s.rangeCount && !s.isCollapsed) {
        const r = s.getRangeAt(0);
        let start = r.startContainer;
        if (start.nodeType === 3 && r.startOffset >= start.data.length && start.nextSibling) start = start.nextSibling;
        const se = start.nodeType === 1 ? start : start.parentElement;
        if (se && block.contains(se)) el = se;
      }
      const inline = el.closest(PAINTER_TAGS);
      const source = inline && block.contains(inline) ? inline : block;
      const cs = win.getComputedStyle(source);
      painter = {};
      for (const p of PAINTER_PROPS) painter[p] = cs[p];
      const b = $('formatPainterButton') || doc.querySelector('[data-edit-action="format-painter"]');
      if (b) b.setAttribute('aria-pressed', 'true');
      d.showToast(tr('formatPainterReady', 'Format painter ready. Select the target text to apply formatting.'));
      return true;
    }
    function painterArmed() { return !!painter; }
    function disarmPainter() {
      painter = null;
      const b = doc.querySelector('[data-edit-action="format-painter"]');
      if (b) b.setAttribute('aria-pressed', 'false');
    }
    function applyFormatPainterToSelection() {
      if (!painter) return false;
      const sel = doc.getSelection();
      const inEditor = sel && sel.rangeCount && sel.anchorNode && (sel.anchorNode.nodeType === 1 ? sel.anchorNode : sel.anchorNode.parentElement).closest('.page-content');
      if (!inEditor || sel.isCollapsed) { d.showToast(tr('selectTargetText', 'Select the target text.')); return false; }
      const style = painter;
      const ranges = typeof d.selectionSubranges === 'function' ? d.selectionSubranges(sel.getRangeAt(0)) : [sel.getRangeAt(0)];
      const spans = [];
      for (const r of ranges) {
        if (!r || r.collapsed || !String(r.toString()).length) continue;
        const span = doc.createElement('span');
        for (const p of PAINTER_PROPS) if (style[p]) span.style[p] = style[p];
        if (style.backgroundColor === 'rgba(0, 0, 0, 0)' || style.backgroundColor === 'transparent') span.style.removeProperty('background-color');
        if (!style.textDecorationLine || style.textDecorationLine === 'none') span.style.textDecorationLine = 'none';
        span.appendChild(r.extractContents());
        r.insertNode(span);
        spans.push(span);
      }
      disarmPainter();
      if (spans.length) {
        const r = doc.createRange();
        r.setStartBefore(spans[0]);
        r.setEndAfter(spans[spans.length - 1]);
        sel.removeAllRanges();
        sel.addRange(r);
        d.rememberSelection();
      }
      d.commitDomChange(tr('historyFormattingChanged', 'Formatting changed'));
      d.showToast(tr('formatApplied', 'Formatting applied.'));
      return true;
    }
    function onPageMouseUp(event) {
      if (!painter || event.button !== 0) return;
      const target = event.target && event.target.closest ? event.target.closest('.page-content') : null;
      if (!target) return;
      (win.requestAnimationFrame || ((f) => win.setTimeout(f, 16)))(() => {
        try { applyFormatPainterToSelection(); } catch (err) { if (typeof d.reportError === 'function') d.reportError(err); }
      });
    }

    // ---- compress pictures ----

    function loadImage(src) {
      return new Promise((resolve, reject) => {
        const img = new win.Image();
        img.onload = () => resolve(img);
        img.onerror = () => reject(new Error('image'));
        img.src = src;
      });
    }
    // (source data URL) -> a shorter data URL of the picture at most 1920 px on its longer side, or null.
    // WebP first; where the web view cannot encode it, the picture keeps a format it can (JPEG for a
    // JPEG, else PNG), so it is never stored in a format it does not claim.
    async function compressedSource(src) {
      const img = await loadImage(src);
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      if (!w || !h) return { src: null, fallback: false };
      const scale = Math.min(1, PICTURE_MAX_SIDE / Math.max(w, h));
      const canvas = doc.createElement('canvas');
      canvas.width = Math.max(1, Math.round(w * scale));
      canvas.height = Math.max(1, Math.round(h * scale));
      const ctx = canvas.getContext('2d');
      if (!ctx) return { src: null, fallback: false };
      ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
      let out = canvas.toDataURL('image/webp', PICTURE_QUALITY);
      let fallback = false;
      if (!/^data:image\/webp[;,]/i.test(out)) {
        fallback = true;
        const jpeg = /^data:image\/jpe?g[;,]/i.test(src);
        out = canvas.toDataURL(jpeg ? 'image/jpeg' : 'image/png', PICTURE_QUALITY);
        if (!new RegExp('^data:image/' + (jpeg ? 'jpe?g' : 'png') + '[;,]', 'i').test(out)) return { src: null, fallback };
      }
      return { src: out.length < src.length ? out : null, fallback };
    }
    async function compressPictures() {
      if (d.isDocumentProtected()) return false;
      const blocks = d.canonicalBlocks().map((b) => b.cloneNode(true));
      const images = blocks.flatMap((b) => (b.matches('img') ? [b] : Array.from(b.querySelectorAll('img'))))
        .filter((img) => /^data:image\//i.test(img.getAttribute('src') || ''));
      if (!images.length) { d.showToast(tr('noEmbeddedPictures', 'No embedded pictures to compress.')); return 0; }
      const bm = lastBookmark();
      let changed = 0;
      let fallback = false;
      for (const img of images) {
        try {
          const r = await compressedSource(img.getAttribute('src'));
          fallback = fallback || r.fallback;
          if (r.src) { img.setAttribute('src', r.src); changed += 1; }
        } catch (_) { /* a picture the web view cannot read stays as it was */ }
      }
      if (changed) d.layoutBlocks(blocks, bm, tr('historyPicturesCompressed', 'Pictures compressed'));
      const note = fallback ? ' ' + tr('webpUnavailable', 'WebP is not available here: pictures keep their own format.') : '';
      d.showToast((changed ? changed + ' ' + tr('picturesCompressed', 'picture(s) compressed') : tr('picturesAlreadyOptimized', 'Pictures are already optimized.')) + note);
      return changed;
    }

    // ---- recent documents ----

    let recentRequest = 0;
    function recentItem(menu, text, attrs) {
      const b = doc.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      for (const [k, v] of Object.entries(attrs || {})) b.setAttribute(k, v);
      b.textContent = text;
      menu.appendChild(b);
      return b;
    }
    function fillRecentMenu() {
      const menu = $('fileRecentMenu');
      if (!menu || typeof d.getRecentProjects !== 'function') return Promise.resolve(false);
      const ticket = ++recentRequest;
      menu.replaceChildren();
      recentItem(menu, tr('loading', 'Loading…'), { disabled: '', 'data-command-own': '' });
      return Promise.resolve().then(() => d.getRecentProjects()).then((list) => {
        if (ticket !== recentRequest) return false;
        menu.replaceChildren();
        const entries = (Array.isArray(list) ? list : []).filter((e) => e && e.path).slice(0, RECENT_MAX);
        if (!entries.length) recentItem(menu, tr('noRecentFiles', 'No recently opened files.'), { disabled: '', 'data-command-own': '' });
        for (const e of entries) {
          const b = recentItem(menu, e.name || String(e.path).split(/[\\/]/).pop() || e.path, { 'data-recent-path': e.path });
          b.title = e.path;
        }
        return true;
      }, () => {
        if (ticket !== recentRequest) return false;
        menu.replaceChildren();
        recentItem(menu, tr('recentFilesUnavailable', 'Recent files are unavailable.'), { disabled: '', 'data-command-own': '' });
        return false;
      });
    }
    function openRecent(path) {
      if (!path || typeof d.openRecent !== 'function') return false;
      return Promise.resolve(d.openRecent(path)).catch((err) => d.showToast(err && err.message ? err.message : String(err)));
    }

    // ---- document properties ----

    function localDateTime(iso) {
      const t = Date.parse(iso || '');
      if (!Number.isFinite(t)) return '';
      try { return new Date(t).toLocaleString(doc.documentElement.lang || undefined); } catch (_) { return new Date(t).toISOString(); }
    }
    function openDocumentProperties() {
      const UIK = win.TalvoUI;
      const model = typeof d.getModel === 'function' ? d.getModel() : null;
      if (!model) return false;
      model.metadata = Object.assign({ author: '', subject: '', description: '', keywords: '', category: '' }, model.metadata || {});
      model.protection = Object.assign({ enabled: false, allowComments: true, passwordHash: '' }, model.protection || {});
      model.settings = Object.assign({ hiddenFonts: [] }, model.settings || {});
      if (!UIK || typeof UIK.openPropertiesDialog !== 'function') { d.showToast(tr('propertiesUnavailable', 'Properties are unavailable.')); return false; }
      const prot = model.protection;
      const locked = !!(prot.enabled && prot.passwordHash);
      const fields = [
        { type: 'section', label: tr('general', 'General') },
        { key: 'title', label: tr('title', 'Title'), value: model.title || '' },
        { key: 'author', label: tr('author', 'Author'), value: model.metadata.author || '' },
        { key: 'description', label: tr('description', 'Description'), type: 'textarea', wide: true, value: model.metadata.description || '' },
        { key: 'created', label: tr('created', 'Created'), readonly: true, value: localDateTime(model.createdAt) },
        { key: 'modified', label: tr('modified', 'Modified'), readonly: true, value: localDateTime(model.updatedAt) },
        { type: 'section', label: tr('protection', 'Protection') }
      ];
      if (locked) fields.push({ key: 'current', label: tr('currentPassword', 'Current password'), type: 'password', autocomplete: 'current-password' });
      fields.push(
        { key: 'enabled', label: tr('protectEditing', 'Protect Editing'), type: 'checkbox', value: !!prot.enabled },
        { key: 'password', label: prot.enabled ? tr('newPasswordOptional', 'New password (optional)') : tr('password', 'Password'), type: 'password', autocomplete: 'new-password' },
        { key: 'confirm', label: tr('confirmPassword', 'Confirm password'), type: 'password', autocomplete: 'new-password' },
        { key: 'allowComments', label: tr('allowCommentsWhileProtected', 'Allow comments while protected'), type: 'checkbox', value: prot.allowComments !== false }
      );
      UIK.openPropertiesDialog({
        title: tr('documentProperties', 'Document properties'),
        applyLabel: tr('apply', 'Apply'),
        cancelLabel: tr('cancel', 'Cancel'),
        fields,
        onApply: async (v) => {
          if (locked && !(await UIK.verifyProtectionPassword(v.current || '', prot.passwordHash))) { d.showToast(tr('incorrectPassword', 'Incorrect password.')); return false; }
          if ((v.password || '') !== (v.confirm || '')) { d.showToast(tr('passwordsDoNotMatch', 'Passwords do not match.')); return false; }
          if (v.enabled && !prot.passwordHash && !v.password) { d.showToast(tr('passwordRequired', 'A password is required to enable protection.')); return false; }
          let hash = '';
          if (v.enabled) hash = v.password ? await UIK.protectionPasswordHash(v.password) : prot.passwordHash;
          model.title = String(v.title || '').trim() || tr('untitledDocument', 'Untitled document');
          model.metadata.author = String(v.author || '').trim();
          model.metadata.description = String(v.description || '').trim();
          model.protection = { enabled: !!v.enabled, allowComments: !!v.allowComments, passwordHash: hash };
          model.updatedAt = new Date().toISOString();
          if (typeof d.afterPropertiesChanged === 'function') d.afterPropertiesChanged(tr('historyDocumentPropertiesChanged', 'Document properties changed'));
          return true;
        }
      });
      return true;
    }

    function install() {
      stack.addEventListener('click', onLinkClick);
      doc.addEventListener('mouseup', onPageMouseUp);
    }

    return Object.freeze({
      install, insertionContext, splitForInsertion, makePageBreak, insertPageBreak, insertBlankPage,
      openFindReplace, closeFindReplace, setFindMode, computeFindMatches, findQueryChanged, navigateFindMatch, replaceCurrentFind, replaceAllFind,
      findState: () => ({ mode: find.mode, matches: find.matches.slice(), index: find.index }),
      goToPage, openLinkDialog, closeLinkDialog, syncLinkDialogFields, applyLinkDialog, insertLinkAtSelection, removeLink, linkAtSelection,
      toggleFormattingMarks, formattingMarksShown, syncFormattingMarks,
      captureFormatPainter, applyFormatPainterToSelection, painterArmed, disarmPainter, openDocumentProperties,
      compressPictures, fillRecentMenu, openRecent
    });
  }

  root.TalvoDocumentEditorCommands = Object.freeze({
    VERSION, LINK_SCHEMES,
    searchText, findMatches, replaceTextRange, linkTarget, openableHref, blankPagePlan, cssMm,
    createEditorCommands
  });
})(typeof window !== 'undefined' ? window : globalThis);
