// The editor's road for project files: one file operation at a time, the persistence barrier,
// save, open, loading a model into the editor, and the export command. It never touches files
// itself (the host API does), never acknowledges evidence that was not written, and never marks
// a document clean when an edit arrived while it was being saved.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var REQUIRED = ['$', '$$', 'stack', 'tr', 'getModel', 'setModel', 'serializeHtml'];
  var UNSAFE_NAME = /[\\/:*?"<>|]+/g;
  var EMPTY_BODY = '<p><br></p>';
  // A model is a few dozen levels deep; every copy and walk of it recurses per level.
  var MAX_MODEL_DEPTH = 256;
  var EXPORT_FORMATS = ['pdf', 'odt', 'rtf', 'html', 'txt'];
  var METADATA_KEYS = ['author', 'subject', 'description', 'keywords', 'category'];
  // Tracked-change elements; one the review display hides is left out of the printed page.
  var HIDDEN_CHANGE_SELECTOR = 'ins[data-doc-change-id],del[data-doc-change-id],[data-doc-change-block-delete]';
  // Computed styles copied inline into each printed page, so the print window needs no editor sheet.
  var PRINT_STYLE_PROPERTIES = ['font-family', 'font-size', 'font-weight', 'font-style', 'font-variant', 'line-height',
    'letter-spacing', 'text-align', 'text-decoration-line', 'text-decoration-style', 'text-decoration-color',
    'text-transform', 'margin-top', 'margin-right', 'margin-bottom', 'margin-left', 'table-layout', 'overflow-wrap',
    'word-break', 'box-sizing', 'color', 'background-color', 'white-space', 'vertical-align', 'padding-top',
    'padding-right', 'padding-bottom', 'padding-left', 'border-top-width', 'border-right-width', 'border-bottom-width',
    'border-left-width', 'border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style',
    'border-top-color', 'border-right-color', 'border-bottom-color', 'border-left-color'];
  // Editing chrome that never reaches paper.
  var PRINT_REMOVED = 'button, input, select, textarea, .talvo-object-quick-toolbar, .doc-table-canvas-toolbar, .doc-object-context-menu, [data-table-canvas-object]';

  var MSG = Object.freeze({
    savingUnavailable: 'Talvo Voduz saving is unavailable in this build.',
    invalidProject: 'Invalid Talvo Voduz project.',
    invalidDocument: 'Invalid document project.',
    exportFormat: 'Unsupported export format.'
  });

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function deepCopy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  // True when arrays and objects nest deeper than `limit`; walks with its own stack.
  function depthExceeds(value, limit) {
    var pending = [[value, 1]];
    while (pending.length) {
      var item = pending.pop();
      var node = item[0];
      if (!node || typeof node !== 'object') continue;
      if (item[1] > limit) return true;
      var keys = Object.keys(node);
      for (var i = 0; i < keys.length; i += 1) pending.push([node[keys[i]], item[1] + 1]);
    }
    return false;
  }

  function overlay(base, stored) {
    return Object.assign(base, isObject(stored) ? stored : {});
  }

  // Where an open's time goes, as user-timing measures for benchmarks.
  function now() {
    var perf = root.performance;
    return perf && typeof perf.now === 'function' ? perf.now() : 0;
  }
  function span(name, start) {
    var end = now();
    try { if (root.performance && typeof root.performance.measure === 'function') root.performance.measure(name, { start: start, end: end }); } catch (_) { /* no user timing */ }
    return end;
  }

  function warn(message, error) {
    if (root.console) root.console.warn('[Talvo Voduz] ' + message, error);
  }

  function createImportExportController(deps) {
    var bag = deps || {};
    if (REQUIRED.some(function (key) { return !bag[key]; })) {
      throw new Error('TalvoDocumentImportExportController: missing dependencies');
    }
    var state = { busy: false, lastOperation: '' };

    function tr(key, fallback) {
      try {
        var text = bag.tr(key, fallback);
        return text == null || text === '' ? fallback : String(text);
      } catch (error) {
        return fallback;
      }
    }
    function call(name) {
      var fn = bag[name];
      if (typeof fn !== 'function') return undefined;
      return fn.apply(null, Array.prototype.slice.call(arguments, 1));
    }
    function desktop() {
      return bag.api || root.talvoDesktop || null;
    }
    function journal() {
      return bag.journal || root.TalvoAuthorshipJournal || null;
    }
    function toast(text) {
      call('showToast', text);
    }
    function document() {
      return bag.document || root.document;
    }

    function withOperation(name, work) {
      if (state.busy) return Promise.resolve(null);
      state.busy = true;
      state.lastOperation = name;
      var body = document() && document().body;
      if (body) body.classList.add('document-file-operation');
      call('onOperationState', true, name);
      function done() {
        state.busy = false;
        if (body) body.classList.remove('document-file-operation');
        call('onOperationState', false, name);
      }
      return Promise.resolve().then(work).then(function (result) {
        done();
        return result;
      }, function (error) {
        done();
        throw error;
      });
    }

    function syncSections() {
      call('ensureSectionsModel');
      call('syncLegacySectionFields');
    }

    function persistenceBarrier(options) {
      var history = !(options && options.history === false);
      call('finishInlineHeaderFooter');
      var model = bag.getModel();
      if (history && call('flushPendingHistory') === true) {
        syncSections();
        return bag.getModel().html;
      }
      call('clearPendingSave');
      syncSections();
      model = bag.getModel();
      model.html = bag.serializeHtml();
      model.updatedAt = new Date().toISOString();
      return model.html;
    }

    function untitled() {
      return tr('untitledDocument', 'Untitled document');
    }

    function safeName(title) {
      var name = String(title || untitled()).replace(UNSAFE_NAME, '-');
      return name || 'document';
    }

    function editRevision() {
      var value = call('getEditRevision');
      return value === undefined ? 0 : value;
    }

    function recordRecent(result, fallbackPath) {
      try {
        var suite = bag.suite || root.TalvoSuite;
        var recent = suite && suite.recent;
        if (!recent || typeof recent.record !== 'function' || !result) return;
        var entry = { name: result.name, path: result.path || fallbackPath || result.name, format: result.format || 'twrite' };
        Promise.resolve(recent.record(entry)).catch(function (error) { warn('Could not record a recent file.', error); });
      } catch (error) {
        warn('Could not record a recent file.', error);
      }
    }

    function clearRecovery() {
      try {
        if (typeof bag.clearRecovery === 'function') return Promise.resolve(bag.clearRecovery()).catch(function () {});
        var api = desktop();
        if (api && typeof api.clearRecovery === 'function') return Promise.resolve(api.clearRecovery()).catch(function () {});
      } catch (error) {
        // A snapshot that cannot be removed is only offered again; the save itself succeeded.
      }
      return Promise.resolve();
    }

    // A project whose owner is locked to another computer's key can be read here but never
    // saved; the student hears it when the project opens, not at the first failed save.
    function checkProjectSigner(result) {
      var packages = bag.packages || root.TalvoStudyPackageBrowser;
      if (!isObject(result) || !isObject(result.authorship) || !packages || typeof packages.canReseal !== 'function') {
        return Promise.resolve(null);
      }
      return Promise.resolve(packages.canReseal(result.authorship)).then(function (ok) {
        if (ok === false) {
          toast(tr('projectSignedElsewhere',
            'This project was signed on another computer. You can read and edit it here, but it cannot be saved on this computer.'));
        }
        return ok;
      }, function () { return null; });
    }

    function save(as) {
      var saveAs = as === true;
      return withOperation(saveAs ? 'save-as' : 'save', function () {
        persistenceBarrier();
        var model = bag.getModel();
        if (!model.title) model.title = untitled();
        if (!isObject(model.metadata)) model.metadata = {};
        METADATA_KEYS.forEach(function (key) {
          if (model.metadata[key] === undefined || model.metadata[key] === null) model.metadata[key] = '';
        });
        var api = desktop();
        if (!api || typeof api.saveWriteDocument !== 'function') throw new Error(MSG.savingUnavailable);
        var revision = editRevision();
        var notes = journal();
        if (notes) notes.checkpointActivity();
        var draftId = notes ? notes.draftId() : null;
        var write = deepCopy(model);
        delete write.pasteEvidenceDraft;
        var drafts = Array.isArray(model.pasteEvidenceDraft) ? model.pasteEvidenceDraft : [];
        var payloads = {
          write: write,
          extraEvidenceEvents: deepCopy(drafts.concat(notes ? notes.pending() : []))
        };
        return Promise.resolve(api.saveWriteDocument(payloads, safeName(model.title), saveAs)).then(function (result) {
          if (!result || result.canceled || bag.getModel() !== model) return result;
          if (notes) notes.acknowledge(payloads.extraEvidenceEvents, draftId);
          if (Array.isArray(model.pasteEvidenceDraft)) {
            var sent = new Set(payloads.extraEvidenceEvents.map(function (event) { return event && event.id; }));
            var left = model.pasteEvidenceDraft.filter(function (event) { return !(event && sent.has(event.id)); });
            if (left.length) model.pasteEvidenceDraft = left;
            else delete model.pasteEvidenceDraft;
          }
          if (editRevision() === revision) {
            call('markDirty', false);
            clearRecovery();
          }
          recordRecent(result);
          toast(tr('saved', 'Saved'));
          return result;
        });
      });
    }

    function textOf(value, fallback) {
      return typeof value === 'string' && value ? value : fallback;
    }

    function applyLoadDefaults(model) {
      if (!model.title) model.title = untitled();
      var page = overlay({
        size: 'A4', orientation: 'portrait',
        margins: { top: 25.4, right: 25.4, bottom: 25.4, left: 25.4 },
        columns: 1, color: '#ffffff',
        border: { enabled: false, color: '#2563eb', width: 1, style: 'solid' }
      }, model.page);
      page.border = overlay({ enabled: false, color: '#2563eb', width: 1, style: 'solid' },
        isObject(model.page) ? model.page.border : null);
      model.page = page;
      model.header = overlay({ text: '', differentFirstPage: false }, model.header);
      model.footer = overlay({ text: '', differentFirstPage: false }, model.footer);
      model.pageNumber = overlay({ enabled: false, position: 'bottom-center' }, model.pageNumber);
      var notes = overlay({ footnotes: [], endnotes: [] }, model.notes);
      if (!Array.isArray(notes.footnotes)) notes.footnotes = [];
      if (!Array.isArray(notes.endnotes)) notes.endnotes = [];
      model.notes = notes;
      if (typeof bag.normalizeReferences === 'function') model.references = bag.normalizeReferences(model.references);
      if (typeof bag.cloneDefaultStyles === 'function') model.styles = overlay(bag.cloneDefaultStyles(), model.styles);
      if (!Array.isArray(model.comments)) model.comments = [];
      if (!Array.isArray(model.sources)) model.sources = [];
      model.review = overlay({ trackChanges: false }, model.review);
      model.protection = overlay({ enabled: false, allowComments: true }, model.protection);
      model.editor = overlay({ snapEnabled: true, snapToObjects: true, snapToPage: true }, model.editor);
      if (typeof bag.normalizeOutlineNumbering === 'function') {
        model.outlineNumbering = bag.normalizeOutlineNumbering(model.outlineNumbering);
      }
      return model;
    }

    function bodyNodes(html) {
      var template = document().createElement('template');
      template.innerHTML = textOf(html, EMPTY_BODY);
      return nodesOf(template.content);
    }

    function nodesOf(fragment) {
      return Array.prototype.slice.call(fragment.childNodes).filter(function (node) {
        return node.nodeType === 1 || (node.nodeType === 3 && node.textContent.trim() !== '');
      });
    }

    // A body the layout refused is still the document: it is shown whole on the first page
    // (unpaginated) so that the view, and every save made from it, holds all of its text,
    // instead of whatever view was on screen before; the student is told.
    function keepUnlaidBody(model) {
      call('hydrateAllPages');
      var stack = typeof bag.stack === 'function' ? bag.stack() : bag.stack;
      var pages = stack && stack.querySelectorAll ? Array.prototype.slice.call(stack.querySelectorAll('.doc-page')) : [];
      var content = pages.length ? pages[0].querySelector('.page-content') : null;
      if (content) {
        pages.slice(1).forEach(function (page) { page.remove(); });
        while (content.firstChild) content.removeChild(content.firstChild);
        bodyNodes(model.html).forEach(function (node) { content.appendChild(node); });
      }
      call('resetIncrementalStoreFromHtml', model.html);
      call('showToast', tr('layoutFailedBodyKept',
        'The document could not be laid out on pages. Its whole text is shown on one page and is kept when you save.'));
    }

    function layOutBody(model) {
      var laidOut;
      try {
        laidOut = call('distributeBlocks', bodyNodes(model.html)) !== false;
      } catch (error) {
        warn('The loaded body could not be laid out.', error);
        laidOut = false;
      }
      if (!laidOut) keepUnlaidBody(model);
      return laidOut;
    }

    // A body of more blocks than this opens with its first pages shown at once and the rest laid out
    // in the background; a shorter one is laid out before the open returns.
    var BACKGROUND_LAYOUT_MIN_BLOCKS = 150;

    // Lays the body out in the background when that is asked for, possible and worth it; answers
    // whether it did (the pages then fill in after the open returns).
    // parsed: the body as the repair parsed it (its markup is model.html), so it is not parsed again.
    function layOutBodyInBackground(model, parsed) {
      if (typeof bag.distributeInBackground !== 'function') return false;
      var t = now();
      var nodes = parsed && model.html ? nodesOf(parsed) : bodyNodes(model.html);
      span('talvo-open:parse', t);
      if (nodes.length < BACKGROUND_LAYOUT_MIN_BLOCKS) return false;
      // The nodes were parsed for this open alone: the layout may keep them instead of copying them.
      bag.distributeInBackground(nodes, function (ok) {
        if (!ok && bag.getModel() === model) keepUnlaidBody(model);
      }, { owned: true });
      return true;
    }

    function loadModel(data, options) {
      var recovery = !!(options && options.recovery);
      var t = now();
      call('cancelBackgroundLayout');
      if (!isObject(data) || data.projectType !== 'document') throw new Error(MSG.invalidDocument);
      if (depthExceeds(data, MAX_MODEL_DEPTH)) throw new Error(MSG.invalidDocument);
      // owned: the caller hands over an object nothing else holds (an open's migrated copy).
      var model = options && options.owned ? data : deepCopy(data);
      var notes = journal();
      if (notes) notes.reset({ restoreId: recovery ? model.authorshipDraftId : undefined, discardPrevious: true });
      delete model.authorshipDraftId;
      if (!(recovery && Array.isArray(model.pasteEvidenceDraft))) delete model.pasteEvidenceDraft;
      applyLoadDefaults(model);
      t = span('talvo-open:model', t);
      var repair = root.TalvoDocumentStructureRepair;
      var background = !!(options && options.background);
      var repaired = repair && typeof repair.repairModel === 'function' ? repair.repairModel(model, { keepBody: background }) : null;
      t = span('talvo-open:repair', t);
      bag.setModel(model);
      call('normalizeAllStyles');
      call('ensureSectionsModelAfterLoad');
      call('applyPageVars');
      t = span('talvo-open:styles', t);
      background = background && layOutBodyInBackground(model, repaired && repaired.body);
      if (!background) layOutBody(model);
      t = span('talvo-open:layout', t);
      call('resetHistoryState');
      // The opened text is its own first state: no serialisation of pages still being laid out.
      call('pushHistory', tr('historyOpenDocument', 'Open document'), background ? model.html : null);
      call('markDirty', false);
      span('talvo-open:history', t);
      return bag.getModel();
    }

    function applyOpenResult(result) {
      if (!result || result.canceled) return result;
      if (!isObject(result.data)) throw new Error(MSG.invalidProject);
      // The bridges answer with the migrated copy of the file's content, which nothing else keeps.
      loadModel(result.data, { background: true, owned: true });
      call('showDocumentStart');
      call('markDirty', false);
      recordRecent(result);
      checkProjectSigner(result);
      return result;
    }

    function open() {
      return withOperation('open', function () {
        var api = desktop();
        if (!api || typeof api.openProject !== 'function') return { canceled: true, unsupported: true };
        return Promise.resolve(api.openProject()).then(applyOpenResult);
      });
    }

    function openWebPayload(key, persistent) {
      return withOperation('open-web-handoff', function () {
        var api = desktop();
        if (!api || typeof api.openWebPayload !== 'function') return { canceled: true, unsupported: true };
        return Promise.resolve(api.openWebPayload(key, persistent === true)).then(applyOpenResult);
      });
    }

    // --- print and PDF payload: every laid-out page made self-contained -----------------------

    function pageSpecOf(section) {
      var page = section && isObject(section.page) ? section.page : bag.getModel().page;
      return typeof bag.normalizePageSpec === 'function' ? bag.normalizePageSpec(page) : (isObject(page) ? page : {});
    }

    function sectionOf(pageEl, sections) {
      var id = pageEl.getAttribute('data-section-id');
      for (var i = 0; id && i < sections.length; i += 1) {
        if (sections[i] && sections[i].id === id) return sections[i];
      }
      return sections[0] || null;
    }

    function mm(value) {
      var n = Number(value);
      return (Number.isFinite(n) ? n : 0) + 'mm';
    }

    function inlineComputedStyles(live, clone) {
      var view = (live.ownerDocument && live.ownerDocument.defaultView) || root;
      var from = [live].concat(Array.prototype.slice.call(live.querySelectorAll('*')));
      var to = [clone].concat(Array.prototype.slice.call(clone.querySelectorAll('*')));
      var hidden = [];
      for (var i = 0; i < from.length && i < to.length; i += 1) {
        if (!to[i].style) continue;
        var computed = view.getComputedStyle(from[i]);
        // Tracked changes print as the review display shows them: a change hidden there is not printed.
        if (computed.getPropertyValue('display') === 'none' && from[i].matches(HIDDEN_CHANGE_SELECTOR)) hidden.push(to[i]);
        PRINT_STYLE_PROPERTIES.forEach(function (property) {
          var value = computed.getPropertyValue(property);
          if (value) to[i].style.setProperty(property, value);
        });
      }
      hidden.forEach(function (el) { if (el.parentNode) el.parentNode.removeChild(el); });
    }

    function removeAll(scope, selector) {
      Array.prototype.forEach.call(scope.querySelectorAll(selector), function (node) {
        if (node.parentNode) node.parentNode.removeChild(node);
      });
    }

    function footnoteReservePx(pageEl) {
      var view = (pageEl.ownerDocument && pageEl.ownerDocument.defaultView) || root;
      var raw = pageEl.style.getPropertyValue('--footnote-reserve') || view.getComputedStyle(pageEl).getPropertyValue('--footnote-reserve');
      var n = parseFloat(raw);
      return Number.isFinite(n) && n > 0 ? n : 0;
    }

    function setBox(el, sides) {
      Object.keys(sides).forEach(function (side) { el.style.setProperty(side, sides[side]); });
    }

    // The printed margins as the screen shows them: mirrored on even pages, the gutter on the binding side.
    function printMargins(spec, physicalPage) {
      var src = isObject(spec.margins) ? spec.margins : {};
      var gutter = Number(spec.gutterMm) || 0;
      var left = Number(src.left) || 0;
      var right = Number(src.right) || 0;
      if (spec.mirrorMargins && physicalPage % 2 === 0) { var l = left; left = right; right = l + gutter; } else left += gutter;
      return { top: Math.max(Number(src.top) || 0, Number(spec.contentTopMm) || 0), bottom: Math.max(Number(src.bottom) || 0, Number(spec.contentBottomMm) || 0), left: left, right: right };
    }

    function placePrintAreas(clone, spec, reservePx) {
      var m = printMargins(spec, Number(clone.getAttribute('data-page')) || 1);
      var columns = Math.max(1, Math.floor(Number(spec.columns) || 1));
      // A gap of 0 prints as 0; only a missing gap takes the default.
      var gap = Number.isFinite(Number(spec.columnGapMm)) && spec.columnGapMm !== null && spec.columnGapMm !== '' ? Math.max(0, Number(spec.columnGapMm)) : 8;
      var headerTop = Number(spec.headerDistanceMm) > 0 ? mm(spec.headerDistanceMm) : '10mm';
      var footerBottom = Number(spec.footerDistanceMm) > 0 ? mm(spec.footerDistanceMm) : '9mm';
      var content = clone.querySelector('.page-content');
      if (content) {
        content.className = 'print-content';
        setBox(content, { top: mm(m.top), right: mm(m.right), left: mm(m.left), bottom: 'calc(' + mm(m.bottom) + ' + ' + reservePx + 'px)' });
        content.style.setProperty('column-count', String(columns));
        content.style.setProperty('column-gap', mm(gap));
      }
      var header = clone.querySelector('.page-header');
      if (header) {
        header.className = 'print-header';
        setBox(header, { left: mm(m.left), right: mm(m.right), top: headerTop });
      }
      var footer = clone.querySelector('.page-footer');
      if (footer) {
        footer.className = 'print-footer';
        setBox(footer, { left: mm(m.left), right: mm(m.right), bottom: footerBottom });
      }
      var number = clone.querySelector('.page-number-field');
      if (number) {
        var classes = number.className;
        var vertical = /\btop\b|top-/.test(classes) ? 'top' : 'bottom';
        var horizontal = /left/.test(classes) ? 'left' : /right/.test(classes) ? 'right' : 'center';
        number.className = 'print-number';
        number.style.setProperty(vertical, vertical === 'top' ? headerTop : footerBottom);
        if (horizontal === 'left') setBox(number, { left: mm(m.left), 'text-align': 'left' });
        else if (horizontal === 'right') setBox(number, { right: mm(m.right), 'text-align': 'right' });
        else setBox(number, { left: '40%', right: '40%', 'text-align': 'center' });
      }
      var notes = clone.querySelector('.page-footnotes');
      // A page without notes prints no separator line across its last line of text.
      if (notes && !notes.textContent.trim() && !notes.querySelector('img,svg')) {
        notes.parentNode.removeChild(notes);
        notes = null;
      }
      if (notes) {
        setBox(notes, { left: mm(m.left), right: mm(m.right), bottom: mm(m.bottom), 'column-fill': 'balance', overflow: 'visible' });
        notes.style.setProperty('column-count', String(columns));
        notes.style.setProperty('column-gap', mm(gap));
        notes.style.removeProperty('transform');
        notes.style.removeProperty('max-height');
      }
    }

    // A table wider than its text area is printed at the text area's width, its columns in proportion,
    // so nothing runs past the margin (the screen lets a wide table overhang).
    function fitWideTables(pageEl, clone) {
      var content = pageEl.querySelector('.page-content');
      if (!content) return;
      var limit = content.getBoundingClientRect().width;
      var live = pageEl.querySelectorAll('table');
      var copies = clone.querySelectorAll('table');
      for (var i = 0; i < live.length && i < copies.length; i += 1) {
        if (!(limit > 0) || live[i].getBoundingClientRect().width <= limit + 1) continue;
        var table = copies[i];
        var cols = Array.prototype.slice.call(table.querySelectorAll(':scope > colgroup > col'));
        var widths = cols.map(function (col, k) {
          var w = live[i].querySelectorAll(':scope > colgroup > col')[k];
          return w ? w.getBoundingClientRect().width : 0;
        });
        var total = widths.reduce(function (a, b) { return a + b; }, 0);
        cols.forEach(function (col, k) {
          if (total > 0) col.style.setProperty('width', (widths[k] / total * 100).toFixed(3) + '%');
        });
        // Cell widths in the rows give way to the proportional columns (or, without columns, become them).
        var liveCells = live[i].querySelectorAll('td,th');
        var cells = table.querySelectorAll('td,th');
        var rowWidth = live[i].getBoundingClientRect().width;
        for (var c = 0; c < cells.length && c < liveCells.length; c += 1) {
          cells[c].style.removeProperty('width');
          cells[c].style.removeProperty('min-width');
          if (!cols.length && rowWidth > 0) {
            cells[c].style.setProperty('width', (liveCells[c].getBoundingClientRect().width / rowWidth * 100).toFixed(3) + '%');
          }
        }
        table.style.setProperty('width', '100%');
        table.style.setProperty('max-width', '100%');
        table.style.setProperty('table-layout', 'fixed');
      }
    }

    function printPageItem(pageEl, index, sections) {
      var section = sectionOf(pageEl, sections);
      var spec = pageSpecOf(section);
      var clone = pageEl.cloneNode(true);
      inlineComputedStyles(pageEl, clone);
      fitWideTables(pageEl, clone);
      removeAll(clone, PRINT_REMOVED);
      Array.prototype.forEach.call(clone.querySelectorAll('[data-heading-number]'), function (heading) {
        var label = document().createElement('span');
        label.className = 'print-heading-number';
        label.textContent = heading.getAttribute('data-heading-number') + ' ';
        heading.insertBefore(label, heading.firstChild);
        heading.removeAttribute('data-heading-number');
      });
      var sectionId = section && section.id ? String(section.id) : '';
      clone.className = 'print-page';
      clone.style.setProperty('width', mm(spec.widthMm));
      clone.style.setProperty('height', mm(spec.heightMm));
      clone.setAttribute('data-section-id', sectionId);
      [clone].concat(Array.prototype.slice.call(clone.querySelectorAll('[contenteditable]'))).forEach(function (el) {
        el.removeAttribute('contenteditable');
      });
      [clone].concat(Array.prototype.slice.call(clone.querySelectorAll('.doc-object-selected, .doc-cell-selected, .doc-object-dragging'))).forEach(function (el) {
        el.classList.remove('doc-object-selected', 'doc-cell-selected', 'doc-object-dragging');
      });
      placePrintAreas(clone, spec, footnoteReservePx(pageEl));
      return { html: clone.outerHTML, widthMm: Number(spec.widthMm), heightMm: Number(spec.heightMm), sectionId: sectionId, pageIndex: index };
    }

    function collectPrintPayload() {
      call('ensureSectionsModel');
      var stack = typeof bag.stack === 'function' ? bag.stack() : bag.stack;
      call('applyHeadingNumbering', stack);
      // Pages not yet near the view have their headers, footers and numbers written now, so every page prints them.
      call('decoratePendingPages');
      // Charts still waiting to come into view are drawn now, so every chart prints.
      call('drawPendingCharts', stack);
      var model = bag.getModel();
      var sections = Array.isArray(model.sections) ? model.sections : [];
      var pages = Array.prototype.slice.call(stack.querySelectorAll('.doc-page')).map(function (pageEl, i) {
        return printPageItem(pageEl, i, sections);
      });
      var first = pageSpecOf(sections[0] || null);
      var page = { widthMm: Number(first.widthMm), heightMm: Number(first.heightMm) };
      return {
        html: '<div class="print-stack">' + pages.map(function (p) { return p.html; }).join('') + '</div>',
        pages: pages,
        page: page,
        mixedPageSizes: pages.some(function (p) { return p.widthMm !== page.widthMm || p.heightMm !== page.heightMm; })
      };
    }

    function buildDocumentPdfPayload() {
      call('finishPour');
      call('finishInlineHeaderFooter');
      var runtime = typeof bag.pageRuntime === 'function' ? bag.pageRuntime() : bag.pageRuntime;
      if (runtime && typeof runtime.withHydratedPages === 'function') return runtime.withHydratedPages(collectPrintPayload);
      call('hydrateAllPages');
      return collectPrintPayload();
    }

    // File > Print and mod+P: hands the payload to the host, which opens the print window.
    function printDocumentContent() {
      return Promise.resolve().then(function () {
        var api = desktop();
        if (!api || typeof api.printDocument !== 'function') throw new Error(tr('printUnavailable', 'Printing is unavailable.'));
        return api.printDocument(buildDocumentPdfPayload());
      }).then(function (result) {
        if (result && !result.success && !result.canceled && (result.failureReason || result.error)) {
          toast(String(result.failureReason || result.error));
        }
        return result;
      }, function (error) {
        var message = String(error && error.message ? error.message : error);
        toast(message);
        return { success: false, canceled: false, failureReason: message };
      });
    }

    var EXPORTS = {
      odt: { filter: 'OpenDocument Text', mime: 'application/vnd.oasis.opendocument.text', ext: 'odt' },
      rtf: { filter: 'Rich Text Format', mime: 'application/rtf', ext: 'rtf' },
      html: { filter: 'HTML', mime: 'text/html;charset=utf-8', ext: 'html' },
      txt: { filter: 'Plain Text', mime: 'text/plain;charset=utf-8', ext: 'txt' }
    };

    function exportDocument(format) {
      var kind = format === undefined ? 'pdf' : String(format);
      if (EXPORT_FORMATS.indexOf(kind) < 0) return Promise.reject(new Error(MSG.exportFormat));
      return withOperation('export-' + kind, function () {
        persistenceBarrier();
        var model = bag.getModel();
        if (!model.title) model.title = untitled();
        var title = safeName(model.title);
        var api = desktop();
        var pending;
        if (kind === 'pdf') {
          if (!api || typeof api.exportDocumentPdf !== 'function') return null;
          pending = api.exportDocumentPdf(buildDocumentPdfPayload(), title);
        } else {
          if (!api || typeof api.saveExportFile !== 'function') return null;
          var spec = EXPORTS[kind];
          var labels = { footnotes: tr('footnotes', 'Footnotes'), endnotes: tr('endnotes', 'Endnotes') };
          var options = {
            defaultPath: title.replace(new RegExp('\\.' + spec.ext + '$', 'i'), '') + '.' + spec.ext,
            mime: spec.mime,
            filters: [{ name: spec.filter, extensions: [spec.ext] }]
          };
          var exporter = kind === 'odt' ? root.TalvoDocumentOdtExport : root.TalvoDocumentTextExport;
          if (!exporter) throw new Error('This export format is unavailable in this build.');
          if (kind === 'odt') {
            var odt = exporter;
            var bytes = odt.build(model, { normalizePageSpec: bag.normalizePageSpec, normalizeHeaderFooterSpec: bag.normalizeHeaderFooterSpec, documentTitle: bag.documentTitle });
            options.dataType = 'base64';
            options.base64 = root.TalvoOfficePlatform.bytesBase64(bytes);
          } else {
            var text = exporter;
            options.dataType = 'text';
            options.text = kind === 'html' ? text.html(buildDocumentPdfPayload(), model.title) : text[kind](model, labels);
          }
          pending = api.saveExportFile(options);
        }
        return Promise.resolve(pending).then(function (result) {
          if (result && !result.canceled && !result.systemDialog) toast(tr('exportComplete', 'Export complete.'));
          return result;
        });
      });
    }

    return {
      VERSION: VERSION,
      state: function () { return { busy: state.busy, lastOperation: state.lastOperation }; },
      persistenceBarrier: persistenceBarrier,
      safeName: safeName,
      save: save,
      open: open,
      openWebPayload: openWebPayload,
      applyOpenResult: applyOpenResult,
      checkProjectSigner: checkProjectSigner,
      loadModel: loadModel,
      buildDocumentPdfPayload: buildDocumentPdfPayload,
      printDocumentContent: printDocumentContent,
      exportDocument: exportDocument
    };
  }

  root.TalvoDocumentImportExportController = Object.freeze({
    VERSION: VERSION,
    MESSAGES: MSG,
    createImportExportController: createImportExportController
  });
})(typeof window !== 'undefined' ? window : globalThis);
