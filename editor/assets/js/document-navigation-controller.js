/* The document's generated navigation: tables of contents (insert, update, the dialog, marking a TOC
   level), numbered captions, cross-references to headings, captions and bookmarks, index entries and
   the index. It rewrites only generated markup and marker attributes: typed text is never dropped,
   and user text reaches the page as text, never as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentNavigationController: missing dependencies';
  const MAX_CROSS_REFERENCE_CANDIDATES = 100;
  const LAYOUT_PASSES = 3;
  const TEXT_BLOCK = /^(P|H[1-6]|BLOCKQUOTE|PRE)$/;
  const TOC_LEVEL_BLOCK = /^(P|H[1-6]|BLOCKQUOTE)$/;
  const GENERATED = '.table-of-contents,.doc-bibliography,.doc-index';

  function createNavigationController(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'showToast', 'getModel', 'references', 'toc', 'withAllPages', 'pageEntries',
      'canonicalBlocks', 'layoutBlocks', 'commit', 'caret', 'paragraphPart', 'textLength', 'newId', 'openQuickForm',
      'insertInline', 'commitDom', 'liveRange', 'isDocumentProtected'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const R = d.references;
    const T = d.toc;
    const tr = d.tr;
    const toast = (key, fallback) => d.showToast(tr(key, fallback));
    const idOf = (b) => (b && b.getAttribute ? b.getAttribute('data-doc-block-id') || '' : '');
    const cleanText = (el) => String(el ? el.textContent : '').replace(/[\u200b\u200c\u200d\ufeff\u00ad]/g, '').replace(/\s+/g, ' ').trim();

    function config() {
      const model = d.getModel();
      model.references = R.normalize(model.references);
      return model.references;
    }
    function resolveStyle(name) { return typeof d.resolveStyle === 'function' ? d.resolveStyle(name) : null; }
    function headingLevel(block) { return T.headingLevel(block, resolveStyle); }
    function ensureAnchor(block, position) {
      if (block.id) return block.id;
      const rand = Math.random().toString(36).slice(2, 5).padEnd(3, '0');
      block.id = 'heading-' + Date.now().toString(36) + '-' + position + '-' + rand;
      return block.id;
    }
    function refused() {
      if (!d.isDocumentProtected()) return false;
      toast('documentProtected', 'The document is protected.');
      return true;
    }

    // Page labels of the laid-out document: a block's first page, and each marker's own page.
    function pageLabels() {
      return d.withAllPages(() => {
        const blocks = new Map();
        const markers = new Map();
        for (const { block, page } of d.pageEntries()) {
          const id = idOf(block);
          if (id && !blocks.has(id)) blocks.set(id, T.pageLabel(page));
        }
        d.stack.querySelectorAll('.doc-index-entry').forEach((el, i) => {
          markers.set(i, T.pageLabel(el.closest('.doc-page')));
        });
        return { blocks, markers };
      });
    }

    // Splits the caret's block of the canonical list and puts the new blocks between its halves; answers
    // the new list and the caret after them, or null without a caret in the document.
    function placeAtCaret(blocks, fresh) {
      const bm = d.caret();
      const at = bm && bm.focus ? blocks.findIndex((b) => idOf(b) === bm.focus.blockId) : -1;
      if (at < 0) return null;
      const block = blocks[at];
      const caretId = d.newId('block');
      let parts;
      const len = TEXT_BLOCK.test(block.tagName) && !block.matches(GENERATED) ? d.textLength(block) : -1;
      const offset = Math.max(0, Math.min(len, Number(bm.focus.offset) || 0));
      const blank = len >= 0 && !String(block.textContent || '').replace(/[\u200b\s]/g, '') && !block.querySelector('img,table,.doc-shape,.doc-chart');
      if (len >= 0 && (offset === 0 || blank)) {
        // At the start of a block (or in an empty one) the new blocks go before it; nothing is split.
        return { blocks: [...blocks.slice(0, at), ...fresh, ...blocks.slice(at)],
          caret: { anchor: { blockId: idOf(block), offset: 0 }, focus: { blockId: idOf(block), offset: 0 }, collapsed: true } };
      }
      if (len >= 0) {
        parts = [d.paragraphPart(block, 0, offset, idOf(block)), ...fresh, d.paragraphPart(block, offset, len, caretId)];
      } else {
        const p = doc.createElement('p');
        p.appendChild(doc.createElement('br'));
        p.setAttribute('data-doc-block-id', caretId);
        parts = [block, ...fresh, p];
      }
      return { blocks: [...blocks.slice(0, at), ...parts, ...blocks.slice(at + 1)],
        caret: { anchor: { blockId: caretId, offset: 0 }, focus: { blockId: caretId, offset: 0 }, collapsed: true } };
    }

    // ---- tables of contents ----

    function renderToc(block, blocks, labels) {
      const entries = blocks.map((b) => ({ block: b, pageLabel: labels.blocks.get(idOf(b)) || '1' }));
      return T.render(block, { config: config().toc, entries, resolveStyle, ensureAnchor, title: tr('tableOfContentsTitle', 'Table of contents') });
    }
    function tocSignature(blocks) {
      return blocks.filter((b) => b.classList.contains('table-of-contents')).map((b) => b.innerHTML).join('\u0000');
    }

    // Renders the generated blocks of the list, lays it out, and again while page numbers moved.
    function layoutWithPageNumbers(blocks, caret, render) {
      let list = blocks;
      let labels = pageLabels();
      render(list, labels);
      let before = tocSignature(list) + indexSignature(list);
      d.layoutBlocks(list, caret);
      for (let pass = 1; pass < LAYOUT_PASSES; pass += 1) {
        labels = pageLabels();
        list = d.canonicalBlocks();
        render(list, labels);
        const after = tocSignature(list) + indexSignature(list);
        if (after === before) break;
        before = after;
        d.layoutBlocks(list, d.caret() || caret);
      }
    }

    // References > Update Table (and the dialog's Apply): updates every table, or inserts one at the caret.
    function insertOrUpdateToc() {
      if (refused()) return false;
      if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
      const blocks = d.canonicalBlocks();
      const labels = pageLabels();
      if (!renderToc(doc.createElement('div'), blocks, labels)) {
        toast('addHeadingsFirst', 'Add headings before inserting a table of contents.');
        return false;
      }
      const existing = blocks.some((b) => b.classList.contains('table-of-contents'));
      const renderAll = (list, l) => { for (const b of list) if (b.classList.contains('table-of-contents')) renderToc(b, list, l); };
      if (existing) {
        layoutWithPageNumbers(blocks, d.caret(), renderAll);
        d.commit(tr('historyTocUpdated', 'Table of contents updated.'));
        toast('tocUpdated', 'Table of contents updated.');
        return true;
      }
      const block = doc.createElement('div');
      block.setAttribute('data-doc-block-id', d.newId('block'));
      renderToc(block, blocks, labels);
      const placed = placeAtCaret(blocks, [block]);
      if (!placed) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; }
      layoutWithPageNumbers(placed.blocks, placed.caret, renderAll);
      d.commit(tr('historyTocInserted', 'Table of contents inserted'));
      return true;
    }

    // Re-renders the existing tables (Update Fields); answers whether there was one.
    function updateTocIn(blocks, labels) {
      let any = false;
      for (const b of blocks) if (b.classList.contains('table-of-contents')) { renderToc(b, blocks, labels); any = true; }
      return any;
    }

    function readTocDialog() {
      const $ = (id) => doc.getElementById(id);
      const levels = Math.floor(Number($('tocLevels') && $('tocLevels').value));
      return {
        levels: Number.isFinite(levels) && levels >= 1 ? Math.min(9, levels) : 3,
        showPageNumbers: !!($('tocShowPageNumbers') && $('tocShowPageNumbers').checked),
        rightAlignPageNumbers: !!($('tocRightAlignPageNumbers') && $('tocRightAlignPageNumbers').checked),
        leader: $('tocLeader') ? $('tocLeader').value : 'dots'
      };
    }
    function fillTocDialog() {
      const c = config().toc;
      const $ = (id) => doc.getElementById(id);
      if ($('tocLevels')) $('tocLevels').value = String(c.levels);
      if ($('tocShowPageNumbers')) $('tocShowPageNumbers').checked = c.showPageNumbers;
      if ($('tocRightAlignPageNumbers')) $('tocRightAlignPageNumbers').checked = c.rightAlignPageNumbers;
      if ($('tocLeader')) $('tocLeader').value = c.leader;
    }
    function applyTocDialog() {
      const model = d.getModel();
      const refs = config();
      model.references = R.normalize(Object.assign({}, refs, { toc: readTocDialog() }));
      return insertOrUpdateToc();
    }

    // References > Add Text: the caret's paragraph gets a TOC level (or body text).
    function markTocLevel() {
      if (refused()) return false;
      const range = d.liveRange();
      const node = range ? range.startContainer : null;
      const el = node && (node.nodeType === 1 ? node : node.parentElement);
      const block = el ? el.closest('.page-content > [data-doc-block-id]') : null;
      if (!block || !TOC_LEVEL_BLOCK.test(block.tagName) || block.matches(GENERATED)) {
        toast('selectParagraphFirst', 'Select a paragraph first.');
        return false;
      }
      const options = [{ value: '0', label: tr('bodyText', 'Body text') }];
      for (let i = 1; i <= 9; i += 1) options.push({ value: String(i), label: tr('level', 'Level') + ' ' + i });
      const id = idOf(block);
      return d.openQuickForm({ title: tr('tocLevel', 'TOC level'), fields: [{ name: 'level', label: tr('tocLevel', 'TOC level'), type: 'select',
        value: String(headingLevel(block)), options }] }, (values) => {
        const level = Number(values.level) || 0;
        const live = Array.from(d.stack.querySelectorAll('[data-doc-block-id]')).filter((b) => idOf(b) === id);
        for (const b of live) { if (level) b.setAttribute('data-toc-level', String(level)); else b.removeAttribute('data-toc-level'); }
        d.commitDom(tr('historyTocLevel', 'TOC level changed'));
      });
    }

    // ---- captions ----

    // The caption's text as it now reads on the page (a student may have edited it there), else the
    // text it was made with: renumbering never puts back an older text over an edit.
    function captionText(el) {
      const copy = el.cloneNode(true);
      copy.querySelectorAll('strong,.doc-caption-label,.doc-caption-number').forEach((n) => n.remove());
      const shown = cleanText(copy).replace(/^\.\s*/, '');
      if (shown || el.querySelector('strong')) return shown;
      return el.getAttribute('data-caption-text') || '';
    }
    function drawCaption(el, label, number, text) {
      el.setAttribute('data-caption-label', label);
      el.setAttribute('data-caption-text', text);
      el.setAttribute('data-caption-number', number);
      const strong = doc.createElement('strong');
      const l = doc.createElement('span');
      l.className = 'doc-caption-label';
      l.textContent = label;
      const n = doc.createElement('span');
      n.className = 'doc-caption-number';
      n.textContent = number;
      strong.append(l, doc.createTextNode(' '), n, doc.createTextNode('.'));
      const parts = [strong];
      if (text) {
        const t = doc.createElement('span');
        t.className = 'doc-caption-text';
        t.textContent = text;
        parts.push(doc.createTextNode(' '), t);
      }
      el.replaceChildren(...parts);
    }

    // Numbers every caption of the list in document order, per label and (optionally) per chapter.
    function renderCaptions(blocks) {
      const c = config().captions;
      const counters = new Map();
      const chapters = new Map();
      let token = '';
      let changed = false;
      for (const block of blocks) {
        if (c.chapterNumbering && headingLevel(block) === c.chapterOutlineLevel) {
          const count = (chapters.get(c.chapterOutlineLevel) || 0) + 1;
          chapters.set(c.chapterOutlineLevel, count);
          token = block.getAttribute('data-heading-number') || String(count);
          counters.clear();
        }
        const captions = block.matches('.doc-caption') ? [block] : Array.from(block.querySelectorAll('.doc-caption'));
        for (const cap of captions) {
          const label = cap.getAttribute('data-caption-label') || tr('figure', 'Figure');
          const text = captionText(cap);
          const key = token + '\u0000' + label;
          const seq = (counters.get(key) || 0) + 1;
          counters.set(key, seq);
          const number = R.captionNumber(seq, token, c);
          const before = cap.innerHTML;
          drawCaption(cap, label, number, text);
          if (cap.innerHTML !== before) changed = true;
        }
      }
      return changed;
    }

    // References > Insert Caption: for the selected table or picture, else the caret's block.
    function insertCaption() {
      if (refused()) return false;
      const bm = d.caret();
      const targetId = (typeof d.selectedObjectBlockId === 'function' && d.selectedObjectBlockId()) || (bm && bm.focus ? bm.focus.blockId : '');
      if (!targetId) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; }
      const live = d.stack.querySelector('[data-doc-block-id="' + String(targetId).replace(/["\\]/g, '') + '"]');
      const isTable = !!live && (live.tagName === 'TABLE' || !!live.querySelector('table'));
      const c = config().captions;
      const levels = [];
      for (let i = 1; i <= 9; i += 1) levels.push({ value: String(i), label: String(i) });
      return d.openQuickForm({
        title: tr('insertCaptionTitle', 'Insert caption'),
        confirmLabel: tr('insert', 'Insert'),
        fields: [
          { name: 'label', label: tr('captionLabel', 'Label'), value: isTable ? tr('table', 'Table') : tr('figure', 'Figure'), required: true },
          { name: 'text', label: tr('captionText', 'Caption text'), value: '' },
          { name: 'chapter', label: tr('includeChapterNumber', 'Include chapter number'), type: 'select', value: c.chapterNumbering ? 'yes' : 'no',
            options: [{ value: 'no', label: tr('no', 'No') }, { value: 'yes', label: tr('yes', 'Yes') }] },
          { name: 'level', label: tr('chapterHeadingLevel', 'Chapter heading level'), type: 'select', value: String(c.chapterOutlineLevel), options: levels }
        ]
      }, (values) => {
        const model = d.getModel();
        const refs = config();
        model.references = R.normalize(Object.assign({}, refs, { captions: Object.assign({}, refs.captions,
          { chapterNumbering: values.chapter === 'yes', chapterOutlineLevel: Number(values.level) || 1 }) }));
        if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
        const cap = doc.createElement('p');
        cap.className = 'doc-caption';
        cap.id = d.newId('caption');
        cap.setAttribute('data-doc-block-id', d.newId('block'));
        drawCaption(cap, String(values.label).trim(), '1', String(values.text || '').trim());
        const blocks = d.canonicalBlocks();
        const at = blocks.findIndex((b) => idOf(b) === targetId);
        let list;
        if (at >= 0) list = [...blocks.slice(0, at + 1), cap, ...blocks.slice(at + 1)];
        else {
          const placed = placeAtCaret(blocks, [cap]);
          if (!placed) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return; }
          list = placed.blocks;
        }
        renderCaptions(list);
        d.layoutBlocks(list, d.caret() || bm);
        d.commit(tr('historyCaptionInserted', 'Caption inserted'));
      });
    }

    // ---- cross-references ----

    function crossReferenceCandidates() {
      return d.withAllPages(() => {
        const out = [];
        const seen = new Set();
        let position = 0;
        for (const { block } of d.pageEntries()) {
          const id = idOf(block);
          if (id && seen.has(id)) continue;
          if (id) seen.add(id);
          if (block.matches(GENERATED)) continue;
          if (headingLevel(block) > 0) {
            const anchor = ensureAnchor(block, position);
            position += 1;
            out.push({ target: anchor, label: cleanText(block) || tr('untitledHeading', 'Untitled heading') });
          }
          const caps = block.matches('.doc-caption') ? [block] : Array.from(block.querySelectorAll('.doc-caption'));
          for (const cap of caps) if (cap.id) out.push({ target: cap.id, label: cleanText(cap) });
          for (const m of block.querySelectorAll('.doc-bookmark-marker')) {
            const name = m.getAttribute('data-bookmark') || '';
            out.push({ target: m.id || name, label: tr('bookmark', 'Bookmark') + ': ' + name });
          }
        }
        return out;
      });
    }

    function insertCrossReference() {
      if (refused()) return false;
      const candidates = crossReferenceCandidates().slice(0, MAX_CROSS_REFERENCE_CANDIDATES);
      if (!candidates.length) {
        toast('noCrossReferenceTargets', 'No headings, captions or bookmarks are available.');
        return false;
      }
      return d.openQuickForm({
        title: tr('crossReference', 'Cross-reference'),
        confirmLabel: tr('insert', 'Insert'),
        fields: [{ name: 'target', label: tr('reference', 'Reference'), type: 'select', value: candidates[0].target,
          options: candidates.map((c, i) => ({ value: String(i), label: c.label })) }]
      }, (values) => {
        const c = candidates[Number(values.target) || 0];
        if (!c) return;
        const link = doc.createElement('a');
        link.className = 'doc-cross-reference';
        link.setAttribute('href', '#' + c.target);
        link.setAttribute('data-ref-target', c.target);
        link.textContent = c.label;
        if (d.insertInline(link)) d.commitDom(tr('historyCrossReferenceInserted', 'Cross-reference inserted'));
      });
    }

    // Each link takes its target's current text; a link whose target is gone keeps its text.
    function refreshCrossReferences(blocks) {
      const holder = doc.createElement('div');
      const byId = new Map();
      const byName = new Map();
      for (const b of blocks) {
        if (b.id) byId.set(b.id, b);
        for (const el of b.querySelectorAll('[id]')) if (!byId.has(el.id)) byId.set(el.id, el);
        for (const el of b.querySelectorAll('.doc-bookmark-marker')) {
          const n = el.getAttribute('data-bookmark');
          if (n && !byName.has(n)) byName.set(n, el);
        }
      }
      let changed = false;
      for (const b of blocks) {
        for (const link of b.querySelectorAll('a.doc-cross-reference')) {
          const id = link.getAttribute('data-ref-target') || '';
          const target = byId.get(id) || byName.get(id);
          if (!target) continue;
          let label;
          if (target.matches('.doc-caption,h1,h2,h3,h4,h5,h6,[data-doc-style]') || headingLevel(target) > 0) label = cleanText(target);
          else if (target.matches('.doc-bookmark-marker')) label = cleanText(target) || target.getAttribute('data-bookmark') || '';
          else label = cleanText(target);
          if (label && link.textContent !== label) { link.textContent = label; changed = true; }
        }
      }
      holder.remove();
      return changed;
    }

    // ---- the index ----

    function markIndexEntry() {
      if (refused()) return false;
      const range = d.liveRange();
      const blockOf = (node) => {
        const el = node && (node.nodeType === 1 ? node : node.parentElement);
        return el ? el.closest('.page-content > *') : null;
      };
      const startBlock = range ? blockOf(range.startContainer) : null;
      if (!range || range.collapsed || !startBlock || startBlock !== blockOf(range.endContainer) || !String(range.toString()).trim()) {
        toast('selectTextInParagraph', 'Select text within one paragraph to mark an index entry.');
        return false;
      }
      const kept = range.cloneRange();
      const selected = String(range.toString()).replace(/\s+/g, ' ').trim();
      return d.openQuickForm({
        title: tr('markIndexEntry', 'Mark index entry'),
        confirmLabel: tr('mark', 'Mark'),
        fields: [
          { name: 'term', label: tr('mainEntry', 'Main entry'), value: selected, required: true },
          { name: 'subentry', label: tr('subentry', 'Subentry'), value: '' },
          { name: 'sortKey', label: tr('sortKey', 'Sort key'), value: '' },
          { name: 'crossType', label: tr('crossReference', 'Cross-reference'), type: 'select', value: 'none',
            options: [{ value: 'none', label: tr('none', 'None') }, { value: 'see', label: tr('indexSee', 'See') }, { value: 'see-also', label: tr('indexSeeAlso', 'See also') }] },
          { name: 'crossTarget', label: tr('crossReferenceTarget', 'Cross-reference target'), value: '' }
        ]
      }, (values) => {
        const entry = R.normalizeIndexEntry(values);
        if (!entry.term) return;
        if (entry.crossType !== 'none' && !entry.crossTarget) { toast('enterCrossReferenceTarget', 'Enter a cross-reference target.'); return; }
        if (!kept.startContainer.isConnected || !kept.endContainer.isConnected || kept.collapsed) {
          toast('selectTextInParagraph', 'Select text within one paragraph to mark an index entry.');
          return;
        }
        const span = doc.createElement('span');
        span.className = 'doc-index-entry';
        span.setAttribute('data-index-term', entry.term);
        if (entry.subentry) span.setAttribute('data-index-subentry', entry.subentry);
        if (entry.sortKey) span.setAttribute('data-index-sort-key', entry.sortKey);
        if (entry.crossType !== 'none') {
          span.setAttribute('data-index-cross-type', entry.crossType);
          span.setAttribute('data-index-cross-target', entry.crossTarget);
        }
        try {
          kept.surroundContents(span);
        } catch (err) {
          span.appendChild(kept.extractContents());
          kept.insertNode(span);
        }
        const sel = doc.getSelection();
        if (sel) {
          const after = doc.createRange();
          after.setStartAfter(span);
          after.collapse(true);
          sel.removeAllRanges();
          sel.addRange(after);
        }
        d.commitDom(tr('historyIndexEntryMarked', 'Index entry marked'));
      });
    }

    function collator() {
      const lang = typeof d.language === 'function' ? d.language() : undefined;
      try { return new Intl.Collator(lang || undefined, { sensitivity: 'base' }); } catch (err) { return new Intl.Collator(undefined, { sensitivity: 'base' }); }
    }
    function lower(text) {
      const lang = typeof d.language === 'function' ? d.language() : undefined;
      try { return text.toLocaleLowerCase(lang || undefined); } catch (err) { return text.toLowerCase(); }
    }

    // (markers in document order, their page labels) -> sorted groups of the index.
    function collectIndexEntries(markers, labels) {
      const groups = new Map();
      markers.forEach((el, i) => {
        const entry = R.normalizeIndexEntry({ term: el.getAttribute('data-index-term'), subentry: el.getAttribute('data-index-subentry'),
          sortKey: el.getAttribute('data-index-sort-key'), crossType: el.getAttribute('data-index-cross-type'),
          crossTarget: el.getAttribute('data-index-cross-target') });
        if (!entry.term) return;
        const key = lower(entry.term);
        if (!groups.has(key)) groups.set(key, { term: entry.term, sortKey: entry.sortKey || entry.term, pages: [], cross: [], subs: new Map() });
        const group = groups.get(key);
        let into = group;
        if (entry.subentry) {
          const sk = lower(entry.subentry);
          if (!group.subs.has(sk)) group.subs.set(sk, { term: entry.subentry, sortKey: entry.subentry, pages: [], cross: [] });
          into = group.subs.get(sk);
        }
        if (entry.crossType !== 'none') {
          if (!into.cross.some((c) => c.type === entry.crossType && c.target === entry.crossTarget)) into.cross.push({ type: entry.crossType, target: entry.crossTarget });
        } else into.pages.push(labels.get(i) || '1');
      });
      const coll = collator();
      const byKey = (a, b) => coll.compare(a.sortKey, b.sortKey);
      return Array.from(groups.values()).sort(byKey).map((g) => Object.assign(g, { subs: Array.from(g.subs.values()).sort(byKey) }));
    }

    function pageText(pages) {
      if (config().index.compressPageRanges) return R.compressPageNumbers(pages);
      return pages.map((p) => String(p).trim()).filter(Boolean).join(', ');
    }
    function indexRow(entry, kind, hasSubs) {
      const row = doc.createElement('div');
      row.className = 'doc-index-row ' + (kind === 'main' ? 'doc-index-main' : 'doc-index-subentry');
      if (hasSubs) row.setAttribute('data-has-subentries', '1');
      const term = doc.createElement('span');
      term.textContent = entry.term;
      const leader = doc.createElement('span');
      leader.className = 'doc-index-leader';
      const pages = doc.createElement('span');
      const text = pageText(entry.pages);
      const parts = [];
      if (text) parts.push(doc.createTextNode(text));
      entry.cross.forEach((c, i) => {
        if (i > 0 || text) parts.push(doc.createTextNode('; '));
        parts.push(doc.createTextNode((c.type === 'see' ? tr('indexSee', 'See') : tr('indexSeeAlso', 'See also')) + ' '));
        const t = doc.createElement('span');
        t.className = 'doc-index-crossref';
        t.textContent = c.target;
        parts.push(t);
      });
      if (!parts.length) parts.push(doc.createTextNode('\u00a0'));
      pages.append(...parts);
      row.append(term, leader, pages);
      return row;
    }
    function renderIndexBlock(block, groups) {
      block.classList.add('doc-index');
      block.setAttribute('contenteditable', 'false');
      const title = doc.createElement('h2');
      title.textContent = tr('indexTitle', 'Index');
      if (!groups.length) {
        const p = doc.createElement('p');
        p.textContent = tr('noIndexEntries', 'No index entries.');
        block.replaceChildren(title, p);
        return;
      }
      const list = doc.createElement('div');
      list.className = 'doc-index-list';
      for (const g of groups) {
        const group = doc.createElement('div');
        group.className = 'doc-index-group';
        group.appendChild(indexRow(g, 'main', g.subs.length > 0));
        for (const s of g.subs) group.appendChild(indexRow(s, 'sub', false));
        list.appendChild(group);
      }
      block.replaceChildren(title, list);
    }
    function indexSignature(blocks) {
      return blocks.filter((b) => b.classList.contains('doc-index')).map((b) => b.innerHTML).join('\u0000');
    }
    function renderIndexIn(blocks, labels) {
      const markers = [];
      for (const b of blocks) markers.push(...b.querySelectorAll('.doc-index-entry'));
      const groups = collectIndexEntries(markers, labels.markers);
      let any = false;
      for (const b of blocks) if (b.classList.contains('doc-index')) { renderIndexBlock(b, groups); any = true; }
      return any;
    }

    function insertIndex() {
      if (refused()) return false;
      if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
      const blocks = d.canonicalBlocks();
      const render = (list, labels) => renderIndexIn(list, labels);
      if (blocks.some((b) => b.classList.contains('doc-index'))) {
        layoutWithPageNumbers(blocks, d.caret(), render);
        d.commit(tr('historyIndexUpdated', 'Index updated'));
        return true;
      }
      const block = doc.createElement('div');
      block.className = 'doc-index';
      block.setAttribute('data-doc-block-id', d.newId('block'));
      const placed = placeAtCaret(blocks, [block]);
      if (!placed) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; }
      layoutWithPageNumbers(placed.blocks, placed.caret, render);
      d.commit(tr('historyIndexUpdated', 'Index updated'));
      return true;
    }

    // Update Fields: every generated part of the canonical list from the laid-out pages.
    function updateFieldsIn(blocks, labels) {
      renderCaptions(blocks);
      refreshCrossReferences(blocks);
      updateTocIn(blocks, labels);
      renderIndexIn(blocks, labels);
    }

    return Object.freeze({
      headingLevel, ensureAnchor, pageLabels, placeAtCaret, layoutWithPageNumbers,
      insertOrUpdateToc, updateTocIn, fillTocDialog, applyTocDialog, markTocLevel,
      renderCaptions, insertCaption, crossReferenceCandidates, insertCrossReference, refreshCrossReferences,
      markIndexEntry, collectIndexEntries, renderIndexIn, insertIndex, updateFieldsIn
    });
  }

  root.TalvoDocumentNavigationController = Object.freeze({ VERSION, MAX_CROSS_REFERENCE_CANDIDATES, createNavigationController });
})(typeof window !== 'undefined' ? window : globalThis);
