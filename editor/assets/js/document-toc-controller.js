/* Tables of contents: which blocks are headings, the rows made from them with their page labels, the
   block drawn from those rows, and its cut at a page end and rejoining. It reads the blocks it is
   given and writes only the table block; heading text always enters as text, never as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MAX_LEVEL = 9;
  const GENERATED = '.table-of-contents,.doc-bibliography,.doc-index,.doc-endnotes,.page-endnotes';
  const LEADERS = Object.freeze(['dots', 'dashes', 'none']);

  function levelOf(value) {
    const n = Number(value);
    return Number.isInteger(n) && n >= 1 && n <= MAX_LEVEL ? n : 0;
  }

  // (block, resolveStyle?) -> 1..9 for a heading, else 0.
  function headingLevel(block, resolveStyle) {
    if (!block || block.nodeType !== 1) return 0;
    const marked = block.getAttribute('data-toc-level');
    if (marked !== null && marked !== '') return levelOf(marked);
    const styleName = block.getAttribute('data-doc-style');
    if (styleName && typeof resolveStyle === 'function') {
      const def = resolveStyle(styleName);
      const level = levelOf(def && def.outlineLevel);
      if (level) return level;
    }
    const m = /^H([1-6])$/.exec(block.tagName);
    return m ? Number(m[1]) : 0;
  }

  function pageLabel(page) {
    if (!page) return '1';
    return page.getAttribute('data-display-page-number') || page.getAttribute('data-page') || '1';
  }

  function normalizeConfig(config) {
    const c = config || {};
    const levels = Math.floor(Number(c.levels));
    return {
      levels: Number.isFinite(levels) && levels >= 1 ? Math.min(MAX_LEVEL, levels) : 3,
      showPageNumbers: c.showPageNumbers !== false,
      rightAlignPageNumbers: c.rightAlignPageNumbers !== false,
      leader: LEADERS.includes(c.leader) ? c.leader : 'dots'
    };
  }

  // (doc, options) -> row elements. options: config, entries [{block, page or pageLabel}], resolveStyle,
  // ensureAnchor(block, rowIndex) -> the heading's id.
  function rows(doc, options) {
    const o = options || {};
    const config = normalizeConfig(o.config);
    const seen = new Set();
    const out = [];
    (o.entries || []).forEach((entry, position) => {
      const block = entry && entry.block;
      if (!block || block.nodeType !== 1 || block.matches(GENERATED)) return;
      const level = headingLevel(block, o.resolveStyle);
      if (!level || level > config.levels) return;
      const key = block.getAttribute('data-doc-block-id') || block.id || 'position-' + position;
      if (seen.has(key)) return;
      seen.add(key);
      const label = String(block.textContent || '').replace(/[\u200b\u00ad]/g, '').replace(/\s+/g, ' ').trim();
      if (!label) return;
      const anchor = typeof o.ensureAnchor === 'function' ? o.ensureAnchor(block, out.length) : block.id;
      const li = doc.createElement('li');
      li.className = 'toc-level-' + level + ' toc-leader-' + config.leader;
      li.style.setProperty('--toc-level', String(level));
      li.setAttribute('data-toc-level', String(level));
      const link = doc.createElement('a');
      link.setAttribute('href', '#' + anchor);
      link.textContent = label;
      li.appendChild(link);
      if (config.showPageNumbers) {
        const leader = doc.createElement('span');
        leader.className = 'toc-leader';
        leader.setAttribute('aria-hidden', 'true');
        const num = doc.createElement('span');
        num.className = 'toc-page';
        num.textContent = entry.pageLabel != null ? String(entry.pageLabel) : pageLabel(entry.page);
        li.append(leader, num);
      }
      out.push(li);
    });
    return out;
  }

  // Writes the configuration, the title and the rows into the block; answers whether any row was made.
  function render(block, options) {
    const o = options || {};
    const doc = block.ownerDocument;
    const config = normalizeConfig(o.config);
    const list = rows(doc, Object.assign({}, o, { config }));
    block.classList.add('table-of-contents');
    block.classList.toggle('toc-no-right-align', !config.rightAlignPageNumbers);
    block.setAttribute('contenteditable', 'false');
    block.setAttribute('data-toc-levels', String(config.levels));
    block.setAttribute('data-toc-show-pages', config.showPageNumbers ? '1' : '0');
    block.setAttribute('data-toc-right-align', config.rightAlignPageNumbers ? '1' : '0');
    block.setAttribute('data-toc-leader', config.leader);
    const title = doc.createElement('h2');
    title.textContent = String(o.title || 'Table of contents');
    const ol = doc.createElement('ol');
    ol.append(...list);
    block.replaceChildren(title, ol);
    return list.length > 0;
  }

  function rowsOf(block) {
    const ol = block.querySelector(':scope > ol');
    return ol ? Array.from(ol.children) : [];
  }

  function fragment(block, title, list) {
    const copy = block.cloneNode(false);
    const ol = block.ownerDocument.createElement('ol');
    ol.append(...list.map((r) => r.cloneNode(true)));
    if (title) copy.appendChild(title.cloneNode(true));
    copy.appendChild(ol);
    return copy;
  }

  // Cuts the table at the end of the container: the most leading rows that fit (with the title) stay,
  // the rest go on. Answers [head, tail] or null when it is not to be cut.
  function split(block, target, overflows, markStart, markEnd) {
    const list = rowsOf(block);
    if (list.length < 2 || typeof overflows !== 'function') return null;
    const title = block.querySelector(':scope > h2');
    const fits = (n) => {
      const probe = fragment(block, title, list.slice(0, n));
      target.appendChild(probe);
      try { return !overflows(target); } finally { probe.remove(); }
    };
    let lo = 1;
    let hi = list.length - 1;
    let best = 0;
    while (lo <= hi) {
      const mid = lo + Math.floor((hi - lo) / 2);
      if (fits(mid)) { best = mid; lo = mid + 1; } else hi = mid - 1;
    }
    if (!best) return null;
    const head = fragment(block, title, list.slice(0, best));
    const tail = fragment(block, null, list.slice(best));
    if (typeof markEnd === 'function') markEnd(head);
    if (typeof markStart === 'function') markStart(tail);
    return [head, tail];
  }

  // One block again from the fragments of a table cut over pages.
  function merge(group, clearFlowMarkers) {
    const parts = (group || []).filter((g) => g && g.nodeType === 1);
    if (!parts.length) return null;
    const first = parts[0];
    const title = parts.map((p) => p.querySelector(':scope > h2')).find(Boolean);
    const all = [];
    for (const p of parts) all.push(...rowsOf(p));
    const block = fragment(first, title, all);
    const id = first.getAttribute('data-doc-block-id');
    if (id) block.setAttribute('data-doc-block-id', id);
    return typeof clearFlowMarkers === 'function' ? clearFlowMarkers(block) : block;
  }

  root.TalvoDocumentTocController = Object.freeze({ VERSION, MAX_LEVEL, headingLevel, pageLabel, normalizeConfig, rows, render, split, merge });
})(typeof window !== 'undefined' ? window : globalThis);
