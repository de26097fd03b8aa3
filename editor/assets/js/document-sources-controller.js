/* Sources, citations and bibliographies for the student: the sources manager (its list, editor,
   citation style, CSL-JSON import and export and the local Zotero search panel), the citation picker,
   and the labels and bibliography blocks in the body. Source fields are only ever shown as text: no
   DOI or URL becomes a live link here, and no field becomes markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentSourcesController: missing dependencies';
  const MAX_PICKER_MATCHES = 30;
  const ZOTERO_QUERY_MAX = 160;
  const ZOTERO_ERRORS = Object.freeze(['zoteroUnavailable', 'zoteroLocalApiDisabled', 'zoteroResponseInvalid']);
  const SAFE_ID = /^[A-Za-z0-9_-]+$/;
  const FILE_NAME_UNSAFE = /[\/\\:*?"<>|]+/g;
  const FIELDS = Object.freeze({ author: 'sourceAuthorInput', year: 'sourceYearInput', title: 'sourceTitleInput', publisher: 'sourcePublisherInput',
    url: 'sourceUrlInput', doi: 'sourceDoiInput', volume: 'sourceVolumeInput', issue: 'sourceIssueInput', pages: 'sourcePagesInput',
    edition: 'sourceEditionInput', accessed: 'sourceAccessedInput', type: 'sourceTypeInput' });

  function createSourcesController(deps) {
    const d = deps || {};
    const need = ['document', 'tr', 'showToast', 'getModel', 'references', 'canonicalBlocks', 'layoutBlocks', 'commit', 'caret',
      'placeAtCaret', 'newId', 'insertInline', 'commitDom', 'isDocumentProtected', 'restoreSelection', 'rememberSelection'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || root;
    const R = d.references;
    const tr = d.tr;
    const $ = (id) => doc.getElementById(id);
    const toast = (key, fallback) => d.showToast(tr(key, fallback));
    const picker = { active: 0, matches: [], bookmark: null, model: null };
    const zotero = { generation: 0, results: [] };
    let editingId = '';

    function model() { return d.getModel(); }
    function sources() {
      const m = model();
      if (!Array.isArray(m.sources)) m.sources = [];
      return m.sources;
    }
    function style() {
      const m = model();
      m.references = R.normalize(m.references);
      return m.references.citationStyle;
    }
    function sourceById(id) { return sources().find((s) => s.id === id) || null; }
    function language() { return (typeof d.language === 'function' && d.language()) || undefined; }
    function collator() {
      try { return new Intl.Collator(language(), { sensitivity: 'base' }); } catch (err) { return new Intl.Collator(undefined, { sensitivity: 'base' }); }
    }
    function refused() {
      if (!d.isDocumentProtected()) return false;
      toast('documentProtected', 'The document is protected.');
      return true;
    }

    // ---- labels and bibliographies in a list of blocks ----

    function citationsIn(blocks) {
      const out = [];
      for (const b of blocks) {
        if (b.matches && b.matches('.doc-citation')) out.push(b);
        out.push(...b.querySelectorAll('.doc-citation'));
      }
      return out;
    }
    // Source id -> citation number, in the order of first citation.
    function citationOrderMap(blocks) {
      const order = new Map();
      for (const c of citationsIn(blocks)) {
        const id = c.getAttribute('data-source-id') || '';
        if (id && !order.has(id)) order.set(id, order.size + 1);
      }
      return order;
    }
    function sourceCitationLabel(source, order, locator) {
      return R.citationLabel(source, style(), order.get(source.id) || order.size + 1, locator);
    }
    function refreshCitationLabels(blocks, onlyId) {
      const order = citationOrderMap(blocks);
      let changed = false;
      for (const c of citationsIn(blocks)) {
        const id = c.getAttribute('data-source-id') || '';
        if (onlyId && id !== onlyId) continue;
        const source = sourceById(id);
        if (!source) continue;
        const label = sourceCitationLabel(source, order, c.getAttribute('data-citation-locator') || '');
        if (c.textContent !== label) { c.textContent = label; changed = true; }
      }
      return changed;
    }
    function bibliographyItems(order) {
      const all = sources();
      const cited = order.size ? all.filter((s) => order.has(s.id)) : all;
      const st = style();
      if (R.numericStyles.includes(st)) {
        return cited.slice().sort((a, b) => (order.get(a.id) || 0) - (order.get(b.id) || 0))
          .map((s) => ({ id: s.id, text: R.bibliographyText(s, st) }));
      }
      const coll = collator();
      return cited.map((s) => ({ id: s.id, text: R.bibliographyText(s, st) })).sort((a, b) => coll.compare(a.text, b.text));
    }
    function renderBibliography(block, order) {
      const st = style();
      const title = doc.createElement('h2');
      title.textContent = tr('bibliographyTitle', 'Bibliography');
      const items = bibliographyItems(order);
      let body;
      if (!items.length) {
        body = doc.createElement('p');
        body.textContent = tr('noSources', 'No sources.');
      } else {
        body = doc.createElement('ol');
        body.className = 'doc-bibliography-list' + (R.numericStyles.includes(st) ? '' : ' doc-bibliography-unnumbered');
        for (const item of items) {
          const li = doc.createElement('li');
          li.setAttribute('data-source-id', item.id);
          li.textContent = item.text;
          body.appendChild(li);
        }
      }
      const before = block.getAttribute('data-citation-style') + '\u0000' + block.innerHTML;
      const probe = block.cloneNode(false);
      probe.append(title, body);
      if (before === st + '\u0000' + probe.innerHTML) return false;
      block.classList.add('doc-bibliography');
      block.setAttribute('contenteditable', 'false');
      block.setAttribute('data-citation-style', st);
      block.replaceChildren(...Array.from(probe.childNodes));
      return true;
    }
    function refreshBibliographies(blocks) {
      const order = citationOrderMap(blocks);
      let changed = false;
      for (const b of blocks) if (b.classList.contains('doc-bibliography') && renderBibliography(b, order)) changed = true;
      return changed;
    }
    // Labels and bibliographies of the whole body: laid out and committed under the label, or only
    // committed when the body did not change (the model did).
    function rewriteBody(label, mutate) {
      if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
      const blocks = d.canonicalBlocks();
      const changed = mutate(blocks);
      if (changed) d.layoutBlocks(blocks, d.caret());
      d.commit(label);
      return changed;
    }
    function updateFieldsIn(blocks) {
      const a = refreshCitationLabels(blocks);
      const b = refreshBibliographies(blocks);
      return a || b;
    }

    // References > Bibliography: updates the bibliographies, or inserts one at the caret.
    function insertBibliography() {
      if (refused()) return false;
      if (typeof d.flushPendingHistory === 'function') d.flushPendingHistory();
      const blocks = d.canonicalBlocks();
      const label = tr('historyBibliographyUpdated', 'Bibliography updated');
      if (blocks.some((b) => b.classList.contains('doc-bibliography'))) {
        if (refreshBibliographies(blocks)) {
          d.layoutBlocks(blocks, d.caret());
          d.commit(label);
        }
        return true;
      }
      const block = doc.createElement('div');
      block.className = 'doc-bibliography';
      block.setAttribute('data-doc-block-id', d.newId('block'));
      renderBibliography(block, citationOrderMap(blocks));
      const placed = d.placeAtCaret(blocks, [block]);
      if (!placed) { toast('placeCursorFirst', 'Place the cursor in the document first.'); return false; }
      d.layoutBlocks(placed.blocks, placed.caret);
      d.commit(label);
      return true;
    }

    function applyCitationStyle(value) {
      const m = model();
      m.references = R.normalize(Object.assign({}, m.references, { citationStyle: R.citationStyles.includes(value) ? value : 'apa7' }));
      rewriteBody(tr('historyCitationStyleChanged', 'Citation style changed'), updateFieldsIn);
      renderSourceList();
      updatePreview();
    }

    // ---- search ----

    function documentSourceMatches(query) {
      const words = R.searchKey(query).split(/\s+/).filter(Boolean);
      const coll = collator();
      return sources().filter((s) => {
        const key = R.searchKey([s.author, s.title, s.year, s.publisher, s.doi, s.url].join(' '));
        return words.every((w) => key.includes(w));
      }).sort((a, b) => coll.compare(a.author || a.title || '', b.author || b.title || '') || coll.compare(a.title || '', b.title || ''));
    }

    // ---- the sources manager ----

    function managerOpen() { const el = $('sourcesDialog'); return !!el && !el.classList.contains('hidden'); }
    function visibleTabs() { return Array.from(doc.querySelectorAll('#sourcesDialog [data-source-tab]')).filter((t) => !t.hidden); }
    function switchSourceManagerTab(name) {
      const tabs = visibleTabs();
      const tab = tabs.find((t) => t.getAttribute('data-source-tab') === name) || tabs[0];
      if (!tab) return;
      const key = tab.getAttribute('data-source-tab');
      const leavingZotero = currentTab() === 'zotero' && key !== 'zotero';
      for (const t of doc.querySelectorAll('#sourcesDialog [data-source-tab]')) {
        const on = t === tab;
        t.classList.toggle('active', on);
        t.setAttribute('aria-selected', on ? 'true' : 'false');
        t.tabIndex = on ? 0 : -1;
      }
      const panels = { document: 'sourceDocumentPanel', zotero: 'sourceZoteroPanel', settings: 'sourceSettingsPanel' };
      for (const [k, id] of Object.entries(panels)) if ($(id)) $(id).hidden = k !== key;
      if (leavingZotero) zotero.generation += 1;
      const dialog = $('sourcesDialog');
      if (dialog) dialog.dispatchEvent(new win.CustomEvent('talvo-sources-tab', { detail: { zotero: key === 'zotero' } }));
      if (key === 'zotero') enterZoteroTab();
    }
    function currentTab() {
      const t = doc.querySelector('#sourcesDialog [data-source-tab].active');
      return t ? t.getAttribute('data-source-tab') : 'document';
    }
    function moveTab(key) {
      const tabs = visibleTabs();
      const at = tabs.findIndex((t) => t.classList.contains('active'));
      let next = at;
      if (key === 'ArrowLeft') next = (at - 1 + tabs.length) % tabs.length;
      else if (key === 'ArrowRight') next = (at + 1) % tabs.length;
      else if (key === 'Home') next = 0;
      else if (key === 'End') next = tabs.length - 1;
      else return false;
      switchSourceManagerTab(tabs[next].getAttribute('data-source-tab'));
      tabs[next].focus();
      return true;
    }

    function openSourcesDialog() {
      const dialog = $('sourcesDialog');
      if (!dialog) return false;
      d.rememberSelection();
      if ($('citationStyleSelect')) $('citationStyleSelect').value = style();
      if ($('sourceSearchInput')) $('sourceSearchInput').value = '';
      dialog.classList.remove('hidden');
      switchSourceManagerTab('document');
      const list = renderSourceList();
      if (list.length) { loadSource(list[0]); focus('sourceSearchInput'); } else { clearEditor(); focus('sourceTitleInput'); }
      return true;
    }
    function closeSourcesDialog() {
      const dialog = $('sourcesDialog');
      if (!dialog || dialog.classList.contains('hidden')) return false;
      dialog.classList.add('hidden');
      zotero.generation += 1;
      resetZoteroPanel();
      dialog.dispatchEvent(new win.CustomEvent('talvo-sources-close'));
      focus('manageSourcesButton');
      return true;
    }
    function focus(id) {
      const el = $(id);
      if (!el) return;
      try { el.focus({ preventScroll: true }); } catch (err) { el.focus(); }
    }
    function secondLine(s) {
      return [s.author || tr('unknownAuthor', 'Unknown author'), s.year, s.publisher].filter(Boolean).join(' \u00b7 ');
    }
    function renderSourceList() {
      const host = $('sourcesList');
      const query = $('sourceSearchInput') ? $('sourceSearchInput').value.trim() : '';
      const list = documentSourceMatches(query);
      if (!host) return list;
      if (!list.length) {
        const p = doc.createElement('p');
        p.className = 'sources-empty';
        p.textContent = sources().length ? tr('noMatchingSources', 'No matching sources.') : tr('noSources', 'No sources.');
        host.replaceChildren(p);
        return list;
      }
      host.replaceChildren(...list.map((s) => {
        const row = doc.createElement('button');
        row.type = 'button';
        row.className = 'source-list-item';
        row.setAttribute('data-source-id', s.id);
        const title = doc.createElement('strong');
        title.textContent = s.title || tr('untitledSource', 'Untitled source');
        const meta = doc.createElement('span');
        meta.textContent = secondLine(s);
        row.append(title, meta);
        if (s.id === editingId) { row.classList.add('active'); row.setAttribute('aria-current', 'true'); }
        return row;
      }));
      return list;
    }
    function markActiveRow() {
      for (const row of doc.querySelectorAll('#sourcesList .source-list-item')) {
        const on = row.getAttribute('data-source-id') === editingId;
        row.classList.toggle('active', on);
        if (on) row.setAttribute('aria-current', 'true'); else row.removeAttribute('aria-current');
      }
    }
    function loadSource(source) {
      const s = R.normalizeSource(source);
      editingId = s.id;
      if ($('sourceIdInput')) $('sourceIdInput').value = s.id;
      for (const [field, id] of Object.entries(FIELDS)) if ($(id)) $(id).value = s[field];
      markActiveRow();
      updatePreview();
    }
    function selectSource(id) { const s = sourceById(id); if (s) loadSource(s); }
    function clearEditor() {
      editingId = '';
      if ($('sourceIdInput')) $('sourceIdInput').value = '';
      for (const [field, id] of Object.entries(FIELDS)) if ($(id)) $(id).value = field === 'type' ? 'book' : '';
      markActiveRow();
      updatePreview();
    }
    function editedValues() {
      const out = { id: editingId };
      for (const [field, id] of Object.entries(FIELDS)) out[field] = $(id) ? $(id).value : '';
      return R.normalizeSource(out);
    }
    function updatePreview() {
      const el = $('sourcePreviewText');
      if (!el) return;
      const s = editedValues();
      if (!s.title) { el.textContent = tr('selectSourcePrompt', 'Choose a source'); return; }
      el.textContent = R.bibliographyText(s, style());
    }
    function saveSourceEditor() {
      const s = editedValues();
      if (!s.title) { toast('enterSourceTitle', 'Enter a source title.'); focus('sourceTitleInput'); return false; }
      if (!s.id) s.id = d.newId('source');
      const list = sources();
      const at = list.findIndex((x) => x.id === s.id);
      if (at >= 0) list[at] = s; else list.push(s);
      editingId = s.id;
      rewriteBody(tr('historySourceChanged', 'Source changed'), (blocks) => {
        const a = refreshCitationLabels(blocks, s.id);
        const b = refreshBibliographies(blocks);
        return a || b;
      });
      renderSourceList();
      if ($('sourceIdInput')) $('sourceIdInput').value = s.id;
      toast('sourceSaved', 'Source saved.');
      return true;
    }
    function confirmCitedDelete() {
      const UI = win.TalvoUI;
      if (!UI || typeof UI.createDialog !== 'function') return Promise.resolve(false);
      return new Promise((resolve) => {
        const dialog = UI.createDialog({ title: tr('deleteSource', 'Delete source'), applyLabel: tr('delete', 'Delete'), cancelLabel: tr('cancel', 'Cancel'),
          cardClass: 'source-delete-confirm', onApply: () => { resolve(true); }, onCancel: () => resolve(false) });
        const p = doc.createElement('p');
        p.textContent = tr('deleteCitedSourceConfirm', 'This source is cited in the document. Delete it and keep the citation text as plain text?');
        dialog.body.appendChild(p);
      });
    }
    function deleteSourceEditor() {
      const id = editingId;
      if (!id || !sourceById(id)) return Promise.resolve(false);
      const cited = citationsIn(d.canonicalBlocks()).some((c) => c.getAttribute('data-source-id') === id);
      return (cited ? confirmCitedDelete() : Promise.resolve(true)).then((ok) => {
        if (!ok) return false;
        model().sources = sources().filter((s) => s.id !== id);
        rewriteBody(tr('historySourceDeleted', 'Source deleted'), (blocks) => {
          let changed = false;
          for (const c of citationsIn(blocks)) {
            if (c.getAttribute('data-source-id') !== id) continue;
            c.replaceWith(doc.createTextNode(c.textContent));
            changed = true;
          }
          return refreshBibliographies(blocks) || changed;
        });
        const list = renderSourceList();
        if (list.length) loadSource(list[0]); else clearEditor();
        toast('sourceDeleted', 'Source deleted.');
        return true;
      });
    }

    // ---- CSL-JSON ----

    function exportCslJson() {
      const platform = win.TalvoPlatform;
      if (!platform || typeof platform.exportFile !== 'function') return Promise.resolve(false);
      const title = String(typeof d.documentTitle === 'function' ? d.documentTitle() || '' : '').replace(FILE_NAME_UNSAFE, '-').trim() || 'references';
      const data = JSON.stringify(R.sourcesToCslJson(sources()), null, 2);
      return Promise.resolve(platform.exportFile({ title: tr('exportCslJsonTitle', 'Export CSL-JSON'), defaultPath: title + '-references.json',
        filters: [{ name: 'CSL-JSON', extensions: ['json'] }], data, dataType: 'text' })).then((result) => {
        if (result && result.canceled) return false;
        toast('cslExported', 'CSL-JSON exported.');
        return true;
      });
    }
    function importCslJson() {
      const bridge = win.talvoDesktop;
      if (!bridge || typeof bridge.openCslJson !== 'function') return Promise.resolve(false);
      return Promise.resolve().then(() => bridge.openCslJson()).then((result) => {
        if (!result || result.canceled) return false;
        return addCslSources(Array.isArray(result.items) ? result.items : []);
      }, (err) => {
        d.showToast(err && err.message ? String(err.message) : tr('cslImportFailed', 'CSL-JSON import failed.'));
        return false;
      });
    }
    // Adds the items not yet in the document (same DOI, else same title, authors, year and type).
    function addCslSources(items) {
      const incoming = R.sourcesFromCslJson(items);
      if (!incoming.length) { toast('noUsableCsl', 'No usable CSL-JSON sources were found.'); return 0; }
      const list = sources();
      const dois = new Set(list.map((s) => R.doiKey(s.doi)).filter(Boolean));
      const metas = new Set(list.map((s) => R.metadataKey(s)).filter(Boolean));
      const ids = new Set(list.map((s) => s.id));
      const added = [];
      for (const s of incoming) {
        const doi = R.doiKey(s.doi);
        const meta = R.metadataKey(s);
        if (doi ? dois.has(doi) : (meta && metas.has(meta))) continue;
        // An id reaches attributes and selectors: only a plain one is kept.
        if (!s.id || ids.has(s.id) || !SAFE_ID.test(s.id)) s.id = d.newId('source');
        if (doi) dois.add(doi);
        if (meta) metas.add(meta);
        ids.add(s.id);
        added.push(s);
      }
      if (!added.length) { toast('cslAlreadyPresent', 'These sources are already in the document.'); return 0; }
      list.push(...added);
      rewriteBody(tr('historyCslImported', 'CSL-JSON sources imported'), updateFieldsIn);
      if ($('sourceSearchInput')) $('sourceSearchInput').value = '';
      editingId = added[0].id;
      renderSourceList();
      loadSource(added[0]);
      d.showToast(added.length + ' ' + tr('cslImported', 'CSL-JSON source(s) imported.'));
      return added.length;
    }

    // ---- the local Zotero search ----

    function zoteroAvailable() { return !!(win.talvoDesktop && typeof win.talvoDesktop.searchLocalZotero === 'function'); }
    function bindZoteroSearch() {
      const tab = $('sourceZoteroTab');
      if (tab) tab.hidden = !zoteroAvailable();
      return zoteroAvailable();
    }
    function zoteroStatus(text) { if ($('zoteroSearchStatus')) $('zoteroSearchStatus').textContent = text; }
    function drawZoteroResults() {
      const host = $('zoteroSearchResults');
      if (host) {
        host.replaceChildren(...zotero.results.map((r, i) => {
          const label = doc.createElement('label');
          label.className = 'zotero-result';
          const box = doc.createElement('input');
          box.type = 'checkbox';
          box.setAttribute('data-zotero-result', String(i));
          const title = doc.createElement('strong');
          title.textContent = r.source.title || tr('untitledSource', 'Untitled source');
          const meta = doc.createElement('span');
          meta.textContent = secondLine(r.source);
          label.append(box, title, meta);
          return label;
        }));
      }
      syncZoteroAdd();
    }
    function syncZoteroAdd() {
      const add = $('zoteroAddSelected');
      if (add) add.disabled = !doc.querySelector('#zoteroSearchResults [data-zotero-result]:checked');
    }
    function resetZoteroPanel() {
      zotero.results = [];
      if ($('zoteroSearchQuery')) $('zoteroSearchQuery').value = '';
      drawZoteroResults();
      zoteroStatus(tr('zoteroHint', 'Search your local Zotero library.'));
    }
    function enterZoteroTab() {
      const q = $('zoteroSearchQuery');
      if (!zotero.results.length && !(q && q.value)) zoteroStatus(tr('zoteroHint', 'Search your local Zotero library.'));
      focus('zoteroSearchQuery');
    }
    function zoteroQueryInput() {
      zotero.generation += 1;
      zotero.results = [];
      drawZoteroResults();
      zoteroStatus('');
    }
    function searchZotero() {
      if (!zoteroAvailable()) return Promise.resolve(false);
      const query = ($('zoteroSearchQuery') ? $('zoteroSearchQuery').value : '').trim().slice(0, ZOTERO_QUERY_MAX);
      zotero.generation += 1;
      if (!query) return Promise.resolve(false);
      const generation = zotero.generation;
      zotero.results = [];
      drawZoteroResults();
      zoteroStatus(tr('loading', 'Loading\u2026'));
      const current = () => generation === zotero.generation && managerOpen() && $('sourceZoteroPanel') && !$('sourceZoteroPanel').hidden;
      return Promise.resolve().then(() => win.talvoDesktop.searchLocalZotero(query)).then((reply) => {
        if (!current()) return false;
        const items = reply && Array.isArray(reply.items) ? reply.items : [];
        zotero.results = items.map((raw) => ({ raw, source: R.fromCslJson(raw) })).filter((r) => r.source);
        drawZoteroResults();
        if (!zotero.results.length) zoteroStatus(tr('noMatchingSources', 'No matching sources.'));
        else zoteroStatus(reply.more ? tr('zoteroMore', 'Showing the first 25 results. Refine the search to see other items.') : '');
        return true;
      }, (err) => {
        if (!current()) return false;
        const text = String(err && err.message ? err.message : err);
        const key = ZOTERO_ERRORS.includes(text) ? text : 'zoteroUnavailable';
        const fallback = {
          zoteroUnavailable: 'Open Zotero and enable its local API in Settings \u2192 Advanced.',
          zoteroLocalApiDisabled: 'Enable \u201cAllow other applications on this computer to communicate with Zotero\u201d in Zotero \u2192 Settings \u2192 Advanced.',
          zoteroResponseInvalid: 'Zotero returned an invalid response.'
        };
        zoteroStatus(tr(key, fallback[key]));
        return false;
      });
    }
    function addZoteroSelected() {
      const picked = Array.from(doc.querySelectorAll('#zoteroSearchResults [data-zotero-result]:checked'))
        .map((box) => zotero.results[Number(box.getAttribute('data-zotero-result'))]).filter(Boolean).map((r) => r.raw);
      if (!picked.length) return 0;
      const n = addCslSources(picked);
      resetZoteroPanel();
      switchSourceManagerTab('document');
      const tab = $('sourceDocumentTab');
      if (tab) tab.focus();
      return n;
    }

    // ---- the citation picker ----

    function pickerOpen() { const el = $('citationPickerDialog'); return !!el && !el.classList.contains('hidden'); }
    function openCitationPicker() {
      if (refused()) return false;
      if (!sources().length) {
        toast('noSourcesAddFirst', 'No sources are available. Add a source first.');
        openSourcesDialog();
        return false;
      }
      d.restoreSelection();
      picker.bookmark = d.caret();
      picker.model = model();
      if ($('citationSearchInput')) $('citationSearchInput').value = '';
      if ($('citationLocator')) $('citationLocator').value = '';
      $('citationPickerDialog').classList.remove('hidden');
      searchCitation();
      focus('citationSearchInput');
      return true;
    }
    function closeCitationPicker() {
      const el = $('citationPickerDialog');
      if (!el || el.classList.contains('hidden')) return false;
      el.classList.add('hidden');
      focus('insertCitationButton');
      return true;
    }
    function searchCitation() {
      const query = ($('citationSearchInput') ? $('citationSearchInput').value : '').trim();
      const all = documentSourceMatches(query);
      picker.matches = all.slice(0, MAX_PICKER_MATCHES);
      picker.active = picker.matches.length ? 0 : -1;
      const status = !query ? tr('startTypingSource', 'Start typing to find a source.')
        : !all.length ? tr('noMatchingSources', 'No matching sources.')
          : all.length > MAX_PICKER_MATCHES ? tr('first30Matches', 'Showing the first 30 matches. Refine your search.') : '';
      if ($('citationSearchStatus')) $('citationSearchStatus').textContent = status;
      drawPicker();
    }
    function drawPicker() {
      const host = $('citationMatches');
      if (host) {
        host.hidden = !picker.matches.length;
        host.replaceChildren(...picker.matches.map((s, i) => {
          const row = doc.createElement('div');
          row.className = 'citation-match' + (i === picker.active ? ' active' : '');
          row.setAttribute('role', 'option');
          row.setAttribute('aria-selected', i === picker.active ? 'true' : 'false');
          row.setAttribute('data-citation-match', String(i));
          const title = doc.createElement('strong');
          title.textContent = s.title || tr('untitledSource', 'Untitled source');
          const meta = doc.createElement('span');
          meta.textContent = secondLine(s);
          row.append(title, meta);
          return row;
        }));
      }
      const insert = $('citationPickerInsert');
      if (insert) insert.disabled = picker.active < 0;
    }
    function activateMatch(index) {
      if (!picker.matches.length) return;
      picker.active = Math.max(0, Math.min(picker.matches.length - 1, Number(index) || 0));
      drawPicker();
    }
    function pickerKey(event) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        activateMatch(picker.active + (event.key === 'ArrowDown' ? 1 : -1));
        return true;
      }
      if (event.key === 'Enter') { event.preventDefault(); insertCitation(); return true; }
      return false;
    }
    function insertCitation() {
      const source = picker.matches[picker.active];
      if (!source || picker.model !== model() || d.isDocumentProtected()) return false;
      const locator = ($('citationLocator') ? $('citationLocator').value : '').trim();
      closeCitationPicker();
      const order = citationOrderMap(d.canonicalBlocks());
      const span = doc.createElement('span');
      span.className = 'doc-citation';
      span.setAttribute('contenteditable', 'false');
      span.setAttribute('data-source-id', source.id);
      span.setAttribute('data-citation-locator', locator);
      span.textContent = sourceCitationLabel(source, order, locator);
      if (!d.insertInline(span, picker.bookmark)) return false;
      d.commitDom(tr('historyCitationInserted', 'Citation inserted'));
      return true;
    }

    return Object.freeze({
      sourceById, citationOrderMap, sourceCitationLabel, documentSourceMatches, refreshCitationLabels, refreshBibliographies,
      updateFieldsIn, insertBibliography, applyCitationStyle,
      openSourcesDialog, closeSourcesDialog, managerOpen, switchSourceManagerTab, moveTab, renderSourceList, selectSource, clearEditor,
      updatePreview, saveSourceEditor, deleteSourceEditor, exportCslJson, importCslJson, addCslSources,
      bindZoteroSearch, zoteroQueryInput, searchZotero, syncZoteroAdd, addZoteroSelected,
      openCitationPicker, closeCitationPicker, pickerOpen, searchCitation, activateMatch, pickerKey, insertCitation
    });
  }

  root.TalvoDocumentSourcesController = Object.freeze({ VERSION, MAX_PICKER_MATCHES, ZOTERO_QUERY_MAX, createSourcesController });
})(typeof window !== 'undefined' ? window : globalThis);
