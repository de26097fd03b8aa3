// Copy and paste of selected objects (shapes, charts, images, connectors, tables) through the
// office clipboard envelope. A paste always gives every object, block, row and cell fresh ids so
// that copies never share an identity with their originals; the markup it receives has already
// been through the paste sanitiser.
(function (root) {
  'use strict';

  var VERSION = '0.1.0';
  var TRANSIENT_CLASSES = ['doc-object-selected', 'doc-cell-selected', 'doc-object-dragging'];
  var ID_ATTRIBUTES = [
    ['data-doc-object-id', 'object'],
    ['data-doc-block-id', 'block'],
    ['data-doc-row-id', 'row'],
    ['data-doc-cell-id', 'cell'],
    // Copies of grouped objects form a group of their own, never a part of the original's.
    ['data-doc-group-id', 'group']
  ];
  var CONNECTOR_ENDS = ['data-connector-from-id', 'data-connector-to-id'];
  // A pasted or duplicated object is set this far right and down of the one it copies, so both stay
  // visible; a paste that would land on another copy moves on by the same step.
  var COPY_OFFSET_MM = 5;
  var MAX_OFFSET_STEPS = 40;
  var SAME_SPOT_MM = 0.5;

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function each(list, fn) {
    Array.prototype.forEach.call(list || [], fn);
  }

  function selfAndDescendants(element) {
    return [element].concat(Array.prototype.slice.call(element.querySelectorAll('*')));
  }

  function dropTransientClasses(element) {
    selfAndDescendants(element).forEach(function (el) {
      if (!el.classList) return;
      TRANSIENT_CLASSES.forEach(function (name) { el.classList.remove(name); });
      if (el.hasAttribute('class') && !el.getAttribute('class')) el.removeAttribute('class');
    });
  }

  function create(deps) {
    var d = deps || {};
    var required = ['stack', 'selectedObjects', 'newId'];
    if (required.some(function (key) { return !d[key]; })) {
      throw new Error('TalvoDocumentObjectClipboardController: missing dependencies');
    }
    function clipboard() { return d.clipboard || root.TalvoClipboard; }
    function stack() { return typeof d.stack === 'function' ? d.stack() : d.stack; }
    function doc() { return stack().ownerDocument || root.document; }
    function kindOf(element) {
      if (typeof d.objectKind === 'function') return text(d.objectKind(element));
      if (element.tagName === 'TABLE') return 'table';
      if (element.tagName === 'IMG') return 'image';
      if (element.classList.contains('doc-shape')) return 'shape';
      if (element.classList.contains('doc-chart')) return 'chart';
      if (element.classList.contains('doc-connector')) return 'connector';
      return element.hasAttribute('data-doc-object-id') ? 'object' : '';
    }

    // A table split over pages is copied whole, from its canonical form.
    function canonicalTable(table) {
      if (typeof d.canonicalBlocks !== 'function') return table;
      var id = table.getAttribute('data-doc-object-id') || table.getAttribute('data-doc-block-id');
      if (!id) return table;
      var found = null;
      each(d.canonicalBlocks(), function (block) {
        if (found || !block || block.nodeType !== 1) return;
        var candidates = block.tagName === 'TABLE' ? [block] : Array.prototype.slice.call(block.querySelectorAll('table'));
        candidates.forEach(function (t) {
          if (!found && (t.getAttribute('data-doc-object-id') === id || t.getAttribute('data-doc-block-id') === id)) found = t;
        });
      });
      return found || table;
    }

    function cleanCopy(element) {
      var kind = kindOf(element);
      if (typeof d.ensureIdentity === 'function') d.ensureIdentity(element);
      var clone = (kind === 'table' ? canonicalTable(element) : element).cloneNode(true);
      dropTransientClasses(clone);
      each(clone.querySelectorAll('[data-doc-generated]'), function (n) { if (n.parentNode) n.parentNode.removeChild(n); });
      selfAndDescendants(clone).forEach(function (el) {
        if (el.classList && el.classList.contains('doc-chart')) {
          while (el.firstChild) el.removeChild(el.firstChild);
        }
        if (el.classList && el.classList.contains('doc-shape-label')) el.setAttribute('contenteditable', 'false');
      });
      return { kind: kind, html: clone.outerHTML };
    }

    function build() {
      var selected = Array.prototype.slice.call(d.selectedObjects() || []).filter(function (el) { return el && el.nodeType === 1; });
      if (!selected.length) return null;
      var copies = selected.map(cleanCopy);
      var kinds = copies.map(function (c) { return c.kind; });
      var html = copies.map(function (c) { return c.html; }).join('');
      var several = copies.length > 1;
      var C = clipboard();
      var envelope = C.createEnvelope({
        sourceApp: 'talvo-write',
        sourceVersion: VERSION,
        items: [{
          type: 'objects',
          name: several ? 'Objects' : (kinds[0] || 'Object'),
          data: { html: html, kinds: kinds }
        }]
      });
      return C.clipboardPayload(envelope, {
        html: html,
        text: several ? copies.length + ' objects' : (kinds[0] || 'Object')
      });
    }

    // The page a paste goes to: the selected object's page, else the caret's.
    function activePage() {
      var contents = Array.prototype.slice.call(stack().querySelectorAll('.doc-page .page-content'));
      if (!contents.length) return { index: 0, content: null };
      var picked = Array.prototype.slice.call(d.selectedObjects() || []).filter(function (el) { return el && el.isConnected && el.closest; })[0];
      var own = picked ? contents.indexOf(picked.closest('.page-content')) : -1;
      var wanted = own >= 0 ? own : Math.floor(Number(typeof d.activePageIndex === 'function' ? d.activePageIndex() : 0) || 0);
      var index = Math.max(0, Math.min(contents.length - 1, wanted));
      return { index: index, content: contents[index] };
    }

    function positionOf(el) {
      var x = Number(el.getAttribute('data-position-x-mm'));
      var y = Number(el.getAttribute('data-position-y-mm'));
      return { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0 };
    }
    function setPosition(el, p) {
      el.setAttribute('data-position-x-mm', String(Math.round(p.x * 10) / 10));
      el.setAttribute('data-position-y-mm', String(Math.round(p.y * 10) / 10));
    }

    // (element, page content) -> the first spot, in steps of COPY_OFFSET_MM from the copied one,
    // where no object of that page already stands.
    function freeSpot(el, content) {
      var start = positionOf(el);
      var taken = Array.prototype.slice.call(content.querySelectorAll('[data-doc-object-id][data-anchor="page"]'))
        .filter(function (other) { return other !== el; })
        .map(positionOf);
      for (var step = 1; step <= MAX_OFFSET_STEPS; step += 1) {
        var p = { x: start.x + step * COPY_OFFSET_MM, y: start.y + step * COPY_OFFSET_MM };
        var clash = taken.some(function (t) { return Math.abs(t.x - p.x) < SAME_SPOT_MM && Math.abs(t.y - p.y) < SAME_SPOT_MM; });
        if (!clash) return p;
      }
      return { x: start.x + COPY_OFFSET_MM, y: start.y + COPY_OFFSET_MM };
    }
    function isPageAnchored(el) {
      return el.getAttribute('data-anchor') === 'page' || (el.classList && el.classList.contains('doc-connector'));
    }

    // Page-anchored copies (already given fresh ids by pastedHtml) go onto the current page, set off
    // from where they were copied. The caller lays the page out and commits.
    function placeFloating(elements) {
      var page = activePage();
      if (!page.content) return null;
      var pageEl = page.content.closest('.doc-page');
      var sectionId = pageEl ? text(pageEl.getAttribute('data-section-id')) : '';
      var nodes = [];
      Array.prototype.slice.call(elements || []).forEach(function (el) {
        if (!el || el.nodeType !== 1 || !isPageAnchored(el)) return;
        var node = el.ownerDocument === doc() ? el : doc().importNode(el, true);
        node.setAttribute('data-anchor-page-index', String(page.index));
        node.setAttribute('data-anchor-section-id', sectionId);
        setPosition(node, freeSpot(node, page.content));
        page.content.appendChild(node);
        nodes.push(node);
      });
      return nodes.length ? { nodes: nodes, content: page.content } : null;
    }

    // A copy of one object beside it: fresh ids (no element ids at all), set off to the lower right.
    function duplicate(element) {
      if (!element || element.nodeType !== 1 || !element.parentNode || kindOf(element) === 'toc') return null;
      var copy = doc().createElement('template');
      copy.innerHTML = cleanCopy(element).html;
      var clone = copy.content.firstElementChild;
      if (!clone) return null;
      remap([clone], activePage().index);
      selfAndDescendants(clone).forEach(function (el) { el.removeAttribute('id'); });
      clone.removeAttribute('data-doc-group-id');
      if (element.hasAttribute('data-anchor-page-index')) clone.setAttribute('data-anchor-page-index', element.getAttribute('data-anchor-page-index'));
      var p = positionOf(element);
      setPosition(clone, { x: p.x + COPY_OFFSET_MM, y: p.y + COPY_OFFSET_MM });
      var node = doc().importNode(clone, true);
      element.after(node);
      return node;
    }

    function remap(elements, pageIndex) {
      var map = new Map();
      var objectIds = new Map();
      function fresh(attribute, prefix, old) {
        var key = attribute + '\u0000' + old;
        if (!map.has(key)) map.set(key, text(d.newId(prefix)));
        return map.get(key);
      }
      elements.forEach(function (top) {
        selfAndDescendants(top).forEach(function (el) {
          ID_ATTRIBUTES.forEach(function (pair) {
            if (!el.hasAttribute(pair[0])) return;
            var old = el.getAttribute(pair[0]);
            var id = fresh(pair[0], pair[1], old);
            el.setAttribute(pair[0], id);
            if (pair[0] === 'data-doc-object-id' && old) objectIds.set(old, id);
          });
        });
      });
      elements.forEach(function (top) {
        selfAndDescendants(top).forEach(function (el) {
          CONNECTOR_ENDS.forEach(function (name) {
            var old = el.getAttribute(name);
            if (old && objectIds.has(old)) el.setAttribute(name, objectIds.get(old));
          });
          if (el.getAttribute('data-anchor') === 'page') el.setAttribute('data-anchor-page-index', String(pageIndex));
        });
        dropTransientClasses(top);
      });
    }

    function parse(item) {
      var html = item && item.data ? text(item.data.html) : '';
      if (!html) return [];
      var template = doc().createElement('template');
      template.innerHTML = html;
      return Array.prototype.slice.call(template.content.children);
    }

    function pastedHtml(item) {
      var elements = parse(item);
      remap(elements, activePage().index);
      return elements.map(function (el) { return el.outerHTML; }).join('');
    }

    function paste(item) {
      var page = activePage();
      if (!page.content) return null;
      var elements = parse(item);
      if (!elements.length) return null;
      remap(elements, page.index);
      var nodes = elements.map(function (el) {
        var node = doc().importNode(el, true);
        page.content.appendChild(node);
        return node;
      });
      return { nodes: nodes, content: page.content };
    }

    return Object.freeze({ VERSION: VERSION, build: build, pastedHtml: pastedHtml, paste: paste, placeFloating: placeFloating, duplicate: duplicate, isPageAnchored: isPageAnchored });
  }

  root.TalvoDocumentObjectClipboardController = Object.freeze({ VERSION: VERSION, COPY_OFFSET_MM: COPY_OFFSET_MM, create: create });
})(typeof window !== 'undefined' ? window : globalThis);
