// Builds an OpenDocument Text package (ODF 1.3) from the document model for File > Export.
// It only reads the model: the body is parsed into an inert template, never the live page, and
// only embedded data images are copied into the package (anything else becomes its alt text).
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var MIME = 'application/vnd.oasis.opendocument.text';
  var NAMESPACES = [
    ['office', 'urn:oasis:names:tc:opendocument:xmlns:office:1.0'],
    ['text', 'urn:oasis:names:tc:opendocument:xmlns:text:1.0'],
    ['style', 'urn:oasis:names:tc:opendocument:xmlns:style:1.0'],
    ['fo', 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0'],
    ['table', 'urn:oasis:names:tc:opendocument:xmlns:table:1.0'],
    ['draw', 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0'],
    ['svg', 'urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0'],
    ['xlink', 'http://www.w3.org/1999/xlink'],
    ['dc', 'http://purl.org/dc/elements/1.1/'],
    ['meta', 'urn:oasis:names:tc:opendocument:xmlns:meta:1.0'],
    ['manifest', 'urn:oasis:names:tc:opendocument:xmlns:manifest:1.0']
  ];
  var DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';
  var IMAGE_SRC = /^data:image\/(png|jpeg|jpg|gif|webp|svg\+xml);base64,([A-Za-z0-9+/=\s]*)$/i;
  var LENGTH = /^(\d+(?:\.\d+)?|\.\d+)(px|pt|mm|cm|in)$/i;
  var SKIP_INLINE = 'script,style,svg,button,.doc-note-caret,[data-doc-generated]';
  var CELL_STYLE = { border: '0.2mm solid #b6bdc7', padding: '1.2mm' };
  var LIST_STYLES = '<text:list-style style:name="Bullet"><text:list-level-style-bullet text:level="1" text:bullet-char="•"/></text:list-style>' +
    '<text:list-style style:name="Ordered"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/></text:list-style>';

  function text(value) { return value === undefined || value === null ? '' : String(value); }
  function isObject(value) { return !!value && typeof value === 'object' && !Array.isArray(value); }

  // ---- XML writing ----

  function escapeXml(value) {
    return text(value)
      .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
      .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  function attrs(map) {
    var out = '';
    var list = Array.isArray(map) ? map : Object.keys(map || {}).map(function (k) { return [k, map[k]]; });
    list.forEach(function (pair) {
      var value = pair[1];
      if (value === null || value === undefined || value === '') return;
      out += ' ' + pair[0] + '="' + escapeXml(value) + '"';
    });
    return out;
  }

  function el(name, attributes, body) {
    var inner = text(body);
    return inner ? '<' + name + attrs(attributes) + '>' + inner + '</' + name + '>' : '<' + name + attrs(attributes) + '/>';
  }

  function rootElement(name, versionAttr, body) {
    var ns = NAMESPACES.map(function (pair) { return ' xmlns:' + pair[0] + '="' + pair[1] + '"'; }).join('');
    return DECLARATION + '<' + name + ns + ' ' + versionAttr + '="1.3">' + body + '</' + name + '>';
  }

  // ---- lengths and colours ----

  function length(value) {
    var m = LENGTH.exec(text(value).trim());
    if (!m) return '';
    if (m[2].toLowerCase() === 'px') return (Math.round(Number(m[1]) * 26.4583) / 100) + 'mm';
    return m[1] + m[2].toLowerCase();
  }

  function colour(value) {
    var v = text(value).trim();
    if (/^#[0-9a-f]{6}$/i.test(v)) return v;
    var short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(v);
    if (short) return '#' + short[1] + short[1] + short[2] + short[2] + short[3] + short[3];
    var rgb = /^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$/i.exec(v);
    if (!rgb) return '';
    return '#' + [rgb[1], rgb[2], rgb[3]].map(function (p) {
      var n = Math.min(255, Number(p));
      return (n < 16 ? '0' : '') + n.toString(16);
    }).join('');
  }

  function spaceText(value) {
    var clean = escapeXml(text(value).replace(/[\u200B\uFEFF]/g, ''));
    return clean.replace(/ {2,}|\t|\n/g, function (run) {
      if (run === '\t') return '<text:tab/>';
      if (run === '\n') return '<text:line-break/>';
      return '<text:s text:c="' + run.length + '"/>';
    });
  }

  // ---- the writer for one export ----

  function createWriter(model, options) {
    var opts = isObject(options) ? options : {};
    var doc = root.document;
    if (!doc) throw new Error('TalvoDocumentOdtExport: no document to parse with');
    var styleRuntime = root.TalvoDocumentStyleRuntime;
    var styles = [];
    var styleKeys = {};
    var pictures = [];
    var pictureBySrc = {};
    var counter = 0;
    var pending = { master: '', pageBreak: false };
    var notes = isObject(model.notes) ? model.notes : {};

    function next() { counter += 1; return counter; }

    function autoStyle(family, groups, extra) {
      var parts = [];
      Object.keys(groups).forEach(function (group) {
        var props = groups[group];
        var set = Object.keys(props).filter(function (k) { return props[k] !== '' && props[k] !== null && props[k] !== undefined; });
        if (set.length) parts.push([group, set.map(function (k) { return [k, props[k]]; })]);
      });
      var extras = Object.keys(extra || {}).filter(function (k) { return extra[k]; }).map(function (k) { return [k, extra[k]]; });
      var key = JSON.stringify([family, parts, extras]);
      if (styleKeys[key]) return styleKeys[key];
      var name = 'W' + (styles.length + 1);
      styleKeys[key] = name;
      var body = parts.map(function (part) { return el(part[0], part[1]); }).join('');
      styles.push(el('style:style', [['style:name', name], ['style:family', family]].concat(extras), body));
      return name;
    }

    function definitionOf(element) {
      var name = element.getAttribute && (element.getAttribute('data-doc-style') || element.getAttribute('data-doc-character-style'));
      if (!name || !styleRuntime || typeof styleRuntime.resolveDefinition !== 'function') return null;
      try { return styleRuntime.resolveDefinition(model.styles, name); } catch (error) { return null; }
    }

    function textProps(element) {
      var st = element.style || {};
      var tag = element.tagName;
      var def = definitionOf(element) || {};
      var weight = text(st.fontWeight).trim();
      var fontWeight = tag === 'B' || tag === 'STRONG' || (/^\d+$/.test(weight) && Number(weight) >= 600) ? 'bold' : weight;
      var decoration = (text(st.textDecoration) + ' ' + text(st.textDecorationLine)).toLowerCase();
      var align = text(st.verticalAlign).toLowerCase();
      var family = text(st.fontFamily).split(',')[0].trim().replace(/^["']|["']$/g, '');
      var defSize = Number(def.fontSize || def.fontSizePt);
      var position = tag === 'SUB' || align === 'sub' ? 'sub 58%' : (tag === 'SUP' || align === 'super' ? 'super 58%' : '');
      return {
        'fo:font-weight': fontWeight,
        'fo:font-style': tag === 'I' || tag === 'EM' ? 'italic' : text(st.fontStyle).trim(),
        'fo:font-size': length(st.fontSize) || (defSize > 0 ? defSize + 'pt' : ''),
        'fo:color': colour(st.color),
        'fo:background-color': colour(st.backgroundColor),
        'fo:font-family': family || text(def.fontFamily),
        'style:text-underline-style': tag === 'U' || decoration.indexOf('underline') >= 0 ? 'solid' : '',
        'style:text-line-through-style': tag === 'S' || tag === 'STRIKE' || tag === 'DEL' || decoration.indexOf('line-through') >= 0 ? 'solid' : '',
        'style:text-position': position
      };
    }

    function anySet(props) {
      return Object.keys(props).some(function (k) { return !!props[k]; });
    }

    function parse(html) {
      var template = doc.createElement('template');
      template.innerHTML = text(html);
      return template.content;
    }

    function sizeOf(image) {
      var holder = image.closest ? image.closest('[data-width-mm],[data-height-mm],.doc-image') : null;
      var box = holder || image;
      function side(dataName, cssName, attrName, fallback) {
        var mm = Number(box.getAttribute(dataName));
        if (mm > 0) return mm + 'mm';
        var css = length(box.style ? box.style[cssName] : '');
        if (css) return css;
        var attr = text(image.getAttribute(attrName)).trim();
        var fromAttr = /^\d+(\.\d+)?$/.test(attr) ? length(attr + 'px') : '';
        return fromAttr || fallback;
      }
      return { width: side('data-width-mm', 'width', 'width', '45mm'), height: side('data-height-mm', 'height', 'height', '30mm') };
    }

    function picture(image) {
      var src = text(image.getAttribute('src')).trim();
      var m = IMAGE_SRC.exec(src);
      if (!m) return spaceText(image.getAttribute('alt'));
      var entry = pictureBySrc[src];
      if (!entry) {
        var type = m[1].toLowerCase();
        var suffix = type === 'svg+xml' ? 'svg' : (type === 'jpeg' ? 'jpg' : type);
        var media = 'image/' + (type === 'jpg' ? 'jpeg' : type);
        var bytes;
        try { bytes = decodeBase64(m[2]); } catch (error) { return spaceText(image.getAttribute('alt')); }
        entry = { path: 'Pictures/picture-' + (pictures.length + 1) + '.' + suffix, media: media, bytes: bytes };
        pictures.push(entry);
        pictureBySrc[src] = entry;
      }
      var size = sizeOf(image);
      return el('draw:frame', [['draw:name', 'Picture ' + next()], ['text:anchor-type', 'as-char'],
        ['svg:width', size.width], ['svg:height', size.height]],
        el('draw:image', [['xlink:type', 'simple'], ['xlink:show', 'embed'], ['xlink:actuate', 'onLoad'], ['xlink:href', entry.path]]));
    }

    function noteOf(ref) {
      var kind = ref.getAttribute('data-note-kind') === 'endnote' ? 'endnotes' : 'footnotes';
      var list = Array.isArray(notes[kind]) ? notes[kind] : [];
      var id = ref.getAttribute('data-note-id');
      for (var i = 0; i < list.length; i += 1) if (list[i] && list[i].id === id) return { kind: kind, note: list[i] };
      return null;
    }

    function note(ref, found) {
      var citation = text(ref.textContent).trim();
      var record = found.note;
      var body = typeof record.html === 'string' && record.html ? inlineOf(parse(record.html)) : spaceText(record.text);
      return el('text:note', [['text:id', 'note' + next()], ['text:note-class', found.kind === 'endnotes' ? 'endnote' : 'footnote']],
        el('text:note-citation', [], citation === '?' ? '' : escapeXml(citation)) +
        '<text:note-body>' + el('text:p', [], body) + '</text:note-body>');
    }

    function field(element, kind) {
      // A title field holds the title the document goes by (the same as the meta title a reader
      // fills it from), never a label or a stale rendering.
      var shown = kind === 'title' ? escapeXml(documentTitle) : spaceText(element.textContent);
      if (kind === 'page') return '<text:page-number text:select-page="current">' + shown + '</text:page-number>';
      if (kind === 'pages' || kind === 'num-pages') return '<text:page-count>' + shown + '</text:page-count>';
      return '<text:' + kind + '>' + shown + '</text:' + kind + '>';
    }

    function inline(node) {
      if (node.nodeType === 3) return spaceText(node.nodeValue);
      if (node.nodeType === 11) return inlineOf(node);
      if (node.nodeType !== 1) return '';
      var element = node;
      if (element.matches && element.matches(SKIP_INLINE)) return '';
      var tag = element.tagName;
      if (tag === 'BR') return '<text:line-break/>';
      if (tag === 'IMG') return picture(element);
      if (element.matches('.doc-note-ref[data-note-id]')) {
        var found = noteOf(element);
        if (found) return note(element, found);
      }
      var fieldKind = element.getAttribute('data-field');
      if (fieldKind === 'page' || fieldKind === 'pages' || fieldKind === 'num-pages' ||
          fieldKind === 'title' || fieldKind === 'date' || fieldKind === 'time') return field(element, fieldKind);
      var content = inlineOf(element);
      if (tag === 'A' && /^(https?:|mailto:|#)/i.test(text(element.getAttribute('href')).trim())) {
        return el('text:a', [['xlink:type', 'simple'], ['xlink:href', text(element.getAttribute('href')).trim()]], content);
      }
      var props = textProps(element);
      if (!anySet(props) || !content) return content;
      return el('text:span', [['text:style-name', autoStyle('text', { 'style:text-properties': props })]], content);
    }

    function inlineOf(node) {
      var out = '';
      for (var child = node.firstChild; child; child = child.nextSibling) out += inline(child);
      return out;
    }

    function paragraphProps(element) {
      var st = element ? element.style || {} : {};
      var lh = text(st.lineHeight).trim();
      var lineHeight = length(lh) || (/^\d+(\.\d+)?$/.test(lh) ? Math.round(Number(lh) * 100) + '%' : '');
      return {
        'fo:text-align': text(st.textAlign).trim(),
        'fo:line-height': lineHeight,
        'fo:margin-left': length(st.marginLeft),
        'fo:margin-right': length(st.marginRight),
        'fo:margin-top': length(st.marginTop),
        'fo:margin-bottom': length(st.marginBottom),
        'fo:text-indent': length(st.textIndent)
      };
    }

    // A paragraph of the main body takes the pending master page and page break.
    function paragraph(element, content, body) {
      var heading = element && /^H[1-6]$/.test(element.tagName);
      var props = paragraphProps(element);
      var extra = {};
      if (body) {
        if (pending.pageBreak) props['fo:break-before'] = 'page';
        if (pending.master) extra['style:master-page-name'] = pending.master;
        pending.pageBreak = false;
        pending.master = '';
      }
      var groups = { 'style:paragraph-properties': props, 'style:text-properties': element ? textProps(element) : {} };
      var styleName = autoStyle('paragraph', groups, extra);
      var attributes = [['text:style-name', styleName]];
      if (heading) attributes.push(['text:outline-level', element.tagName.charAt(1)]);
      return el(heading ? 'text:h' : 'text:p', attributes, content);
    }

    function flushPending(body) {
      if (body && (pending.master || pending.pageBreak)) return paragraph(null, '', true);
      return '';
    }

    function table(element, body) {
      var rows = Array.prototype.slice.call(element.querySelectorAll('tr')).filter(function (tr) { return tr.closest('table') === element; });
      var covered = [];
      var widest = 1;
      var header = '';
      var rest = '';
      var name = 'Table ' + next();
      rows.forEach(function (tr) {
        var out = '';
        var column = 0;
        var emitCovered = function () {
          while (covered[column] > 0) { out += '<table:covered-table-cell/>'; covered[column] -= 1; column += 1; }
        };
        Array.prototype.slice.call(tr.children).forEach(function (cell) {
          if (cell.tagName !== 'TD' && cell.tagName !== 'TH') return;
          emitCovered();
          var colspan = Math.max(1, parseInt(cell.getAttribute('colspan'), 10) || 1);
          var rowspan = Math.max(1, parseInt(cell.getAttribute('rowspan'), 10) || 1);
          var style = autoStyle('table-cell', { 'style:table-cell-properties': {
            'fo:background-color': colour(cell.style ? cell.style.backgroundColor : ''),
            'fo:border': CELL_STYLE.border, 'fo:padding': CELL_STYLE.padding } });
          var blocks = walkBlocks(cell, false) || '<text:p/>';
          out += el('table:table-cell', [['table:style-name', style], ['office:value-type', 'string'],
            ['table:number-columns-spanned', colspan > 1 ? colspan : ''], ['table:number-rows-spanned', rowspan > 1 ? rowspan : '']], blocks);
          for (var c = 0; c < colspan; c += 1) {
            if (rowspan > 1) covered[column + c] = Math.max(covered[column + c] || 0, rowspan - 1);
            if (c > 0) out += '<table:covered-table-cell/>';
          }
          column += colspan;
        });
        emitCovered();
        var known = Math.max(widest, covered.length);
        while (column < known) {
          if (covered[column] > 0) { out += '<table:covered-table-cell/>'; covered[column] -= 1; } else out += '<table:table-cell/>';
          column += 1;
        }
        widest = Math.max(widest, column);
        var rowXml = '<table:table-row>' + out + '</table:table-row>';
        if (tr.parentElement && tr.parentElement.tagName === 'THEAD') header += rowXml; else rest += rowXml;
      });
      return flushPending(body) + el('table:table', [['table:name', name]],
        '<table:table-column table:number-columns-repeated="' + widest + '"/>' +
        (header ? '<table:table-header-rows>' + header + '</table:table-header-rows>' : '') + rest);
    }

    function list(element, body) {
      var items = '';
      Array.prototype.slice.call(element.children).forEach(function (li) {
        if (li.tagName !== 'LI') return;
        items += '<text:list-item>' + (walkBlocks(li, false) || '<text:p/>') + '</text:list-item>';
      });
      return flushPending(body) + el('text:list', [['text:style-name', element.tagName === 'OL' ? 'Ordered' : 'Bullet']], items);
    }

    // Block walk of a container; `body` is true only for the document body itself.
    function walkBlocks(container, body) {
      var out = '';
      var buffer = '';
      var bufferText = '';
      function flush() {
        // Pictures, notes and fields count as content even without text of their own.
        if (bufferText.trim() || /<(draw:frame|text:note|text:page|text:title|text:date|text:time)/.test(buffer)) {
          out += paragraph(null, buffer, body);
        }
        buffer = '';
        bufferText = '';
      }
      for (var node = container.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === 3) { buffer += inline(node); bufferText += node.nodeValue; continue; }
        if (node.nodeType !== 1) continue;
        var element = node;
        var tag = element.tagName;
        if (tag === 'SCRIPT' || tag === 'STYLE' || element.hasAttribute('data-doc-generated')) continue;
        if (body && element.hasAttribute('data-section-break-type')) {
          flush();
          var index = sectionIndex(element.getAttribute('data-section-id'));
          if (index >= 0) {
            pending.master = masterFor(index);
            if (element.getAttribute('data-section-break-type') !== 'continuous') pending.pageBreak = true;
          }
          continue;
        }
        var isParagraph = tag === 'P' || /^H[1-6]$/.test(tag) || tag === 'BLOCKQUOTE' || tag === 'PRE';
        if (body && ((tag === 'HR' && element.classList.contains('page-break')) || (!isParagraph && element.hasAttribute('data-page-break')))) {
          flush();
          pending.pageBreak = true;
          continue;
        }
        if (isParagraph) { flush(); out += paragraph(element, inlineOf(element), body); continue; }
        if (tag === 'TABLE') { flush(); out += table(element, body); continue; }
        if (tag === 'OL' || tag === 'UL') { flush(); out += list(element, body); continue; }
        if ((tag === 'DIV' || tag === 'SECTION' || tag === 'FIGURE') &&
            !element.classList.contains('doc-image') && !element.classList.contains('doc-shape')) {
          flush();
          out += walkBlocks(element, body);
          continue;
        }
        buffer += inline(element);
        bufferText += element.textContent;
      }
      flush();
      return out;
    }

    // ---- sections, page layouts and master pages ----

    var sections = Array.isArray(model.sections) && model.sections.length ? model.sections
      : [{ id: '', page: model.page, header: model.header, footer: model.footer, pageNumber: model.pageNumber }];
    var documentTitle = text(typeof opts.documentTitle === 'function' ? opts.documentTitle() : model.title);
    var normalizePage = typeof opts.normalizePageSpec === 'function' ? opts.normalizePageSpec : function (p) { return isObject(p) ? p : {}; };
    var normalizeHF = typeof opts.normalizeHeaderFooterSpec === 'function' ? opts.normalizeHeaderFooterSpec : function (p) { return isObject(p) ? p : {}; };

    function sectionIndex(id) {
      if (!id) return -1;
      for (var i = 0; i < sections.length; i += 1) if (sections[i] && sections[i].id === id) return i;
      return -1;
    }

    function resolvedPart(i, part) {
      var k = i;
      while (k > 0 && sections[k] && isObject(sections[k][part]) && sections[k][part].linkToPrevious) k -= 1;
      return normalizeHF(sections[k] ? sections[k][part] : null);
    }

    function hasFirstMaster(i) {
      var s = sections[i] || {};
      var number = isObject(s.pageNumber) ? s.pageNumber : {};
      return !!(resolvedPart(i, 'header').differentFirstPage || resolvedPart(i, 'footer').differentFirstPage ||
        (number.enabled === true && number.showOnFirstPage === false));
    }

    function masterFor(i) { return 'Page' + i; }

    function mm(value, fallback) {
      var n = Number(value);
      return (Number.isFinite(n) ? n : fallback) + 'mm';
    }

    function pageLayout(i) {
      var page = normalizePage((sections[i] || {}).page) || {};
      var margins = isObject(page.margins) ? page.margins : {};
      var columns = Number(page.columns) > 1
        ? el('style:columns', [['fo:column-count', Math.floor(Number(page.columns))], ['fo:column-gap', mm(page.columnGapMm, 8)]]) : '';
      var props = el('style:page-layout-properties', [
        ['fo:page-width', mm(page.widthMm, 210)], ['fo:page-height', mm(page.heightMm, 297)],
        ['style:print-orientation', page.orientation || 'portrait'],
        ['fo:margin-top', mm(margins.top, 25.4)], ['fo:margin-bottom', mm(margins.bottom, 25.4)],
        ['fo:margin-left', mm(margins.left, 25.4)], ['fo:margin-right', mm(margins.right, 25.4)]], columns);
      var hf = '<style:header-footer-properties fo:min-height="4mm"/>';
      return el('style:page-layout', [['style:name', 'Layout' + i]],
        props + '<style:header-style>' + hf + '</style:header-style><style:footer-style>' + hf + '</style:footer-style>');
    }

    function area(name, html, withNumber, keepEmpty) {
      var blocks = html ? walkBlocks(parse(html), false) : '';
      if (withNumber) blocks += '<text:p><text:page-number text:select-page="current">1</text:page-number></text:p>';
      if (!blocks && keepEmpty) blocks = '<text:p/>';
      return blocks ? '<' + name + '>' + blocks + '</' + name + '>' : '';
    }

    function numberIn(part, spec, number) {
      if (number.enabled !== true) return false;
      var top = /^top/.test(text(number.position));
      if ((part === 'header') !== top) return false;
      return text(spec.html).indexOf('data-field="page"') < 0;
    }

    function masters(i) {
      var s = sections[i] || {};
      var number = isObject(s.pageNumber) ? s.pageNumber : {};
      var header = resolvedPart(i, 'header');
      var footer = resolvedPart(i, 'footer');
      function normal() {
        var out = area('style:header', header.html, numberIn('header', header, number)) +
          area('style:footer', footer.html, numberIn('footer', footer, number));
        if (header.differentOddEven) out += area('style:header-left', header.evenHtml, numberIn('header', { html: header.evenHtml }, number), true);
        if (footer.differentOddEven) out += area('style:footer-left', footer.evenHtml, numberIn('footer', { html: footer.evenHtml }, number), true);
        return out;
      }
      if (!hasFirstMaster(i)) {
        return el('style:master-page', [['style:name', masterFor(i)], ['style:page-layout-name', 'Layout' + i]], normal());
      }
      var showFirst = number.showOnFirstPage !== false;
      var firstHeader = header.differentFirstPage ? header.firstHtml : header.html;
      var firstFooter = footer.differentFirstPage ? footer.firstHtml : footer.html;
      var first = area('style:header', firstHeader, showFirst && numberIn('header', { html: firstHeader }, number)) +
        area('style:footer', firstFooter, showFirst && numberIn('footer', { html: firstFooter }, number));
      var rest = masterFor(i) + 'Rest';
      return el('style:master-page', [['style:name', masterFor(i)], ['style:page-layout-name', 'Layout' + i], ['style:next-style-name', rest]], first) +
        el('style:master-page', [['style:name', rest], ['style:page-layout-name', 'Layout' + i]], normal());
    }

    function build() {
      pending.master = masterFor(0);
      var bodyXml = walkBlocks(parse(model.html), true) || paragraph(null, '', true);
      var layouts = '';
      var masterXml = '';
      for (var i = 0; i < sections.length; i += 1) { layouts += pageLayout(i); masterXml += masters(i); }
      var automatic = styles.join('');
      var content = rootElement('office:document-content', 'office:version',
        '<office:automatic-styles>' + automatic + LIST_STYLES + '</office:automatic-styles>' +
        '<office:body><office:text>' + bodyXml + '</office:text></office:body>');
      var stylesXml = rootElement('office:document-styles', 'office:version',
        '<office:styles>' + LIST_STYLES + '</office:styles>' +
        '<office:automatic-styles>' + styles.join('') + layouts + '</office:automatic-styles>' +
        '<office:master-styles>' + masterXml + '</office:master-styles>');
      var metadata = isObject(model.metadata) ? model.metadata : {};
      var meta = rootElement('office:document-meta', 'office:version',
        '<office:meta>' + el('dc:title', [], escapeXml(documentTitle)) +
        el('meta:initial-creator', [], escapeXml(metadata.author)) + '</office:meta>');
      var manifestEntries = [['/', MIME], ['content.xml', 'text/xml'], ['styles.xml', 'text/xml'], ['meta.xml', 'text/xml']]
        .concat(pictures.map(function (p) { return [p.path, p.media]; }))
        .map(function (pair) { return el('manifest:file-entry', [['manifest:full-path', pair[0]], ['manifest:media-type', pair[1]]]); }).join('');
      var manifest = rootElement('manifest:manifest', 'manifest:version', manifestEntries);
      var entries = [
        { name: 'mimetype', data: MIME },
        { name: 'content.xml', data: content },
        { name: 'styles.xml', data: stylesXml },
        { name: 'meta.xml', data: meta },
        { name: 'META-INF/manifest.xml', data: manifest }
      ].concat(pictures.map(function (p) { return { name: p.path, data: p.bytes }; }));
      var core = root.TalvoPackageCore;
      if (!core || typeof core.buildStored !== 'function') throw new Error('TalvoDocumentOdtExport: missing dependencies');
      return core.buildStored(entries);
    }

    return { build: build };
  }

  function decodeBase64(value) {
    var clean = text(value).replace(/\s+/g, '');
    var platform = root.TalvoOfficePlatform || root.TalvoPlatform;
    if (platform && typeof platform.base64Bytes === 'function') return platform.base64Bytes(clean);
    var binary = root.atob(clean);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function build(model, options) {
    if (!isObject(model)) throw new Error('TalvoDocumentOdtExport: no document to export');
    return createWriter(model, options).build();
  }

  root.TalvoDocumentOdtExport = Object.freeze({
    VERSION: VERSION,
    mime: MIME,
    build: build,
    escapeXml: escapeXml,
    length: length,
    colour: colour,
    spaceText: spaceText
  });
})(typeof window !== 'undefined' ? window : globalThis);
