// Paste and copy for the editor: the allow-list sanitiser for everything pasted (foreign HTML and
// the office envelope's object markup), clipboard reading and writing, and the body paste that
// splits the paragraph at the caret. Pasted markup is parsed only inert and rebuilt element by
// element; nothing from it runs, loads from the network or reaches the page unchecked.
(function (root) {
  'use strict';

  var VERSION = '1.1.0';
  var MARKER = '<!--talvo-document-clipboard:v1-->';
  var MAX_HTML = 750000;
  var MAX_STYLE_VALUE = 300;
  var MAX_SPAN = 100;
  // Deeper markup keeps only its text: the rebuild is recursive and must not exhaust the stack.
  var MAX_DEPTH = 200;
  // Nesting the page layout can still split: a table inside a table cell splits between its rows
  // when it holds no table itself, so a nested table holding another (and lists and quotes beyond
  // these depths) is flattened into paragraphs of its cells' and items' content. No text is lost.
  var MAX_TABLE_NESTING = 2;
  var MAX_LIST_NESTING = 9;
  var MAX_QUOTE_NESTING = 4;
  // A paste with more text than this is refused with a message rather than cut short.
  var MAX_PASTE_TEXT = 10000000;
  // Pastes above this many characters of document HTML announce themselves before the relayout.
  var LARGE_PASTE = 200000;
  var SAFE_TAGS = Object.freeze(['DIV', 'P', 'BR', 'SPAN', 'STRONG', 'B', 'EM', 'I', 'U', 'S', 'STRIKE', 'SUB', 'SUP',
    'UL', 'OL', 'LI', 'A', 'FONT', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TABLE', 'THEAD', 'TBODY', 'TFOOT',
    'TR', 'TD', 'TH', 'PRE', 'CODE', 'MARK', 'SMALL']);
  var DROP_TAGS = Object.freeze(['SCRIPT', 'STYLE', 'META', 'LINK', 'IFRAME', 'OBJECT', 'EMBED', 'FORM', 'INPUT',
    'BUTTON', 'TEXTAREA', 'SELECT', 'OPTION', 'SVG', 'CANVAS', 'VIDEO', 'AUDIO', 'IMG', 'NOSCRIPT']);
  // The head of a whole HTML page is not content: its title must not become a first paragraph.
  var HEAD_TAGS = Object.freeze(['TITLE', 'HEAD', 'BASE', 'TEMPLATE']);
  var BLOCK_TAGS = Object.freeze(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'UL', 'OL', 'TABLE', 'PRE']);
  var SOURCE_STYLES = Object.freeze(['font-family', 'font-size', 'color', 'background-color', 'font-weight',
    'font-style', 'text-decoration', 'text-decoration-line', 'text-decoration-style', 'text-decoration-color',
    'text-align', 'vertical-align', 'line-height', 'letter-spacing', 'text-transform', 'font-variant',
    'font-variant-caps', 'margin-top', 'margin-bottom', 'margin-left', 'margin-right', 'text-indent',
    'list-style-type', 'list-style-position', 'direction']);
  var MERGE_STYLES = Object.freeze(['font-weight', 'font-style', 'text-decoration', 'text-decoration-line',
    'vertical-align', 'text-transform', 'font-variant', 'font-variant-caps']);
  var LEGACY_FONT_PT = [8, 10, 12, 14, 18, 24, 36];
  // "file:" links are not kept: a pasted document must not be able to point the system opener at
  // a local program or file.
  var LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:', '#'];
  var IMAGE_SOURCE = /^data:image\/[a-z0-9.+-]+(;[a-z0-9=.+-]+)*(;base64)?,/i;
  var TEXT_ALIGN = ['left', 'right', 'center', 'justify', 'start', 'end'];
  var VERTICAL_ALIGN = ['baseline', 'sub', 'super', 'text-top', 'text-bottom', 'middle', 'top', 'bottom'];
  var UNSAFE_VALUE = /url\s*\(|expression\s*\(|javascript:|[<>]/i;
  var SIMPLE_TEXT_BLOCKS = ['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE'];
  var UNAVAILABLE = 'Clipboard access is unavailable.';
  var MESSAGES = Object.freeze({
    pastePlainTextFallback: 'The pasted content was too large to keep its formatting; it was pasted as plain text.',
    pasteTooLarge: 'The clipboard holds too much text to paste at once.',
    pasteRtfOnly: 'The clipboard holds only RTF, which cannot be pasted. Copy the text again as HTML or plain text.',
    pasteShapesNotSupported: 'Shapes cannot be pasted yet; their text was pasted instead.',
    pasteObjectsNotSupported: 'These objects cannot be pasted yet.',
    pasteInProgress: 'Pasting a large amount of content…'
  });

  // Object markup of the office envelope: the editor's own objects (shapes drawn with SVG,
  // charts, images, connectors, tables). A wider list than for foreign HTML, still closed.
  var OBJECT_TAGS = new Set(SAFE_TAGS.concat(['IMG', 'FIGURE', 'FIGCAPTION', 'COLGROUP', 'COL', 'CAPTION']));
  var SVG_TAGS = new Set(['svg', 'g', 'path', 'rect', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'defs',
    'lineargradient', 'radialgradient', 'stop', 'marker', 'text', 'tspan', 'clippath', 'title', 'desc']);
  var SVG_ATTRS = new Set(['viewbox', 'preserveaspectratio', 'd', 'points', 'x', 'y', 'x1', 'y1', 'x2', 'y2', 'cx',
    'cy', 'r', 'rx', 'ry', 'fx', 'fy', 'width', 'height', 'fill', 'stroke', 'stroke-width', 'stroke-dasharray',
    'stroke-linecap', 'stroke-linejoin', 'stroke-opacity', 'fill-opacity', 'fill-rule', 'clip-rule', 'opacity',
    'transform', 'offset', 'stop-color', 'stop-opacity', 'gradientunits', 'gradienttransform', 'spreadmethod', 'id',
    'marker-start', 'marker-end', 'marker-mid', 'markerwidth', 'markerheight', 'markerunits', 'refx', 'refy', 'orient',
    'clip-path', 'clippathunits', 'font-size', 'font-family', 'font-weight', 'text-anchor', 'dominant-baseline',
    'vector-effect', 'aria-hidden', 'role', 'xmlns']);
  var OBJECT_ATTRS = new Set(['class', 'alt', 'title', 'width', 'height', 'dir', 'lang', 'colspan', 'rowspan', 'span',
    'aria-label', 'aria-hidden', 'role']);
  var SVG_NS = 'http://www.w3.org/2000/svg';

  var safeTags = new Set(SAFE_TAGS);
  var dropTags = new Set(DROP_TAGS);
  var blockTags = new Set(BLOCK_TAGS);
  var headTags = new Set(HEAD_TAGS);

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function doc() {
    return root.document;
  }

  function escapeHtml(value) {
    return text(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function inertContent(html) {
    var template = doc().createElement('template');
    template.innerHTML = html;
    return template.content;
  }

  function serialize(fragment) {
    var box = doc().createElement('div');
    box.appendChild(fragment);
    return box.innerHTML;
  }

  // --- value checks -------------------------------------------------------------------------

  function safeStyleValue(property, value) {
    var v = text(value).trim();
    if (!v || v.length > MAX_STYLE_VALUE || UNSAFE_VALUE.test(v)) return '';
    var lower = v.toLowerCase();
    if (property === 'direction') return lower === 'ltr' || lower === 'rtl' ? lower : '';
    if (property === 'text-align') return TEXT_ALIGN.indexOf(lower) >= 0 ? lower : '';
    if (property === 'vertical-align') {
      if (VERTICAL_ALIGN.indexOf(lower) >= 0) return lower;
      return /^-?\d+(\.\d+)?(px|pt|em|rem|%)?$/.test(lower) ? lower : '';
    }
    return v;
  }

  // Sets one declaration through the style API; the engine refuses values that are not values
  // of the property, so nothing can be smuggled in as a second declaration.
  function setStyle(element, property, value) {
    var v = safeStyleValue(property, value);
    if (!v) return false;
    try {
      element.style.setProperty(property, v);
    } catch (error) {
      return false;
    }
    return !!element.style.getPropertyValue(property);
  }

  function declarations(element) {
    var out = [];
    var style = element.style;
    if (style && typeof style.length === 'number') {
      for (var i = 0; i < style.length; i += 1) out.push([style[i], style.getPropertyValue(style[i])]);
      if (out.length) return out;
    }
    // A style the parser did not model (or no style object) is read from its text.
    text(element.getAttribute && element.getAttribute('style')).split(';').forEach(function (part) {
      var at = part.indexOf(':');
      if (at > 0) out.push([part.slice(0, at).trim().toLowerCase(), part.slice(at + 1).trim()]);
    });
    return out;
  }

  function safeHref(value) {
    var raw = text(value).trim();
    // Browsers ignore control characters and white space inside a scheme ("java\tscript:").
    var squeezed = raw.replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
    for (var i = 0; i < LINK_SCHEMES.length; i += 1) {
      if (squeezed.indexOf(LINK_SCHEMES[i]) === 0) return raw;
    }
    return '';
  }

  function safeImageSource(value) {
    var raw = text(value).trim();
    return IMAGE_SOURCE.test(raw) ? raw : '';
  }

  function integer(value) {
    var v = text(value).trim();
    return /^[+-]?\d+$/.test(v) ? parseInt(v, 10) : NaN;
  }

  function legacyFontPt(value) {
    var v = text(value).trim();
    var n = integer(v);
    if (!Number.isFinite(n)) n = 3;
    else if (/^[+-]/.test(v)) n = 3 + n;
    return LEGACY_FONT_PT[Math.max(1, Math.min(7, n)) - 1];
  }

  // --- the sanitiser for pasted HTML --------------------------------------------------------

  function copyAttributes(source, target, tag, mode) {
    var styles = mode === 'merge' ? MERGE_STYLES : SOURCE_STYLES;
    declarations(source).forEach(function (pair) {
      if (styles.indexOf(pair[0]) >= 0) setStyle(target, pair[0], pair[1]);
    });
    if (mode !== 'merge') {
      if (tag === 'FONT') {
        if (source.hasAttribute('face')) setStyle(target, 'font-family', source.getAttribute('face'));
        if (source.hasAttribute('color')) setStyle(target, 'color', source.getAttribute('color'));
        if (source.hasAttribute('size')) setStyle(target, 'font-size', legacyFontPt(source.getAttribute('size')) + 'pt');
      }
      if (source.hasAttribute('align')) setStyle(target, 'text-align', source.getAttribute('align'));
      if (source.hasAttribute('bgcolor')) setStyle(target, 'background-color', source.getAttribute('bgcolor'));
    }
    var dir = text(source.getAttribute('dir')).toLowerCase();
    if (dir === 'ltr' || dir === 'rtl' || dir === 'auto') target.setAttribute('dir', dir);
    var lang = text(source.getAttribute('lang'));
    if (/^[A-Za-z0-9-]{2,32}$/.test(lang)) target.setAttribute('lang', lang);
    if (tag === 'A') {
      var href = safeHref(source.getAttribute('href'));
      if (href) target.setAttribute('href', href);
    }
    if (tag === 'TD' || tag === 'TH') {
      ['colspan', 'rowspan'].forEach(function (name) {
        var n = integer(source.getAttribute(name));
        if (Number.isFinite(n) && n > 1) target.setAttribute(name, String(Math.min(MAX_SPAN, n)));
      });
    }
    if (tag === 'OL') {
      var start = integer(source.getAttribute('start'));
      if (Number.isFinite(start) && start !== 1) target.setAttribute('start', String(start));
    }
    if (tag === 'LI') {
      var value = integer(source.getAttribute('value'));
      if (Number.isFinite(value)) target.setAttribute('value', String(value));
    }
  }

  // An image survives only as a data URL: nothing pasted may fetch from the network or a file.
  function rebuildImage(source, out) {
    var src = safeImageSource(source.getAttribute('src'));
    if (!src) return;
    var img = doc().createElement('img');
    img.setAttribute('src', src);
    var alt = source.getAttribute('alt');
    if (alt) img.setAttribute('alt', alt.slice(0, 1000));
    ['width', 'height'].forEach(function (name) {
      var n = integer(source.getAttribute(name));
      if (Number.isFinite(n) && n > 0 && n < 100000) img.setAttribute(name, String(n));
      var styled = declarations(source).filter(function (pair) { return pair[0] === name; })[0];
      if (styled && /^\d+(\.\d+)?(px|mm|pt|%)$/.test(styled[1].trim())) img.style.setProperty(name, styled[1].trim());
    });
    out.appendChild(img);
  }

  var NESTING = { TABLE: ['table', MAX_TABLE_NESTING], UL: ['list', MAX_LIST_NESTING], OL: ['list', MAX_LIST_NESTING],
    BLOCKQUOTE: ['quote', MAX_QUOTE_NESTING] };
  var FLAT_CONTAINERS = new Set(['TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'UL', 'OL', 'BLOCKQUOTE']);
  var FLAT_ITEMS = new Set(['TD', 'TH', 'LI', 'CAPTION']);
  var INNER_BLOCKS = 'p, h1, h2, h3, h4, h5, h6, blockquote, ul, ol, table, pre, div';

  // Office "converted spaces": a span that only carries a no-break space the source needed to keep
  // two spaces apart. As an ordinary space it wraps like the text around it.
  function convertedSpace(node) {
    return node.tagName === 'SPAN' && /(^|\s)Apple-converted-space(\s|$)/.test(text(node.getAttribute('class')));
  }

  function rebuildChildren(children, out, mode, depth, nest) {
    Array.prototype.forEach.call(children, function (child) { rebuild(child, out, mode, depth + 1, nest); });
  }

  // A container nested too deeply for the page layout: its items become paragraphs (or their own
  // blocks) in place, keeping all their content.
  function flatten(node, out, mode, depth, nest) {
    var tag = text(node.tagName).toUpperCase();
    if (FLAT_ITEMS.has(tag)) {
      var part = doc().createDocumentFragment();
      rebuildChildren(node.childNodes, part, mode, depth, nest);
      var hasBlock = Array.prototype.some.call(part.childNodes, function (n) {
        return n.nodeType === 1 && n.matches && n.matches(INNER_BLOCKS);
      });
      if (hasBlock) { out.appendChild(part); return; }
      if (!text(part.textContent).trim() && !(part.querySelector && part.querySelector('img'))) return;
      var p = doc().createElement('p');
      p.appendChild(part);
      out.appendChild(p);
      return;
    }
    Array.prototype.forEach.call(node.childNodes, function (child) {
      if (child.nodeType === 1 && (FLAT_CONTAINERS.has(child.tagName) || FLAT_ITEMS.has(child.tagName))) flatten(child, out, mode, depth + 1, nest);
      else if (child.nodeType === 1 || text(child.nodeValue).trim()) rebuild(child, out, mode, depth + 1, nest);
    });
  }

  function rebuild(node, out, mode, depth, nest) {
    var n = nest || { table: 0, list: 0, quote: 0 };
    if (node.nodeType === 3) {
      out.appendChild(doc().createTextNode(node.nodeValue));
      return;
    }
    if (node.nodeType !== 1) return;
    var tag = text(node.tagName).toUpperCase();
    if (tag === 'IMG') {
      rebuildImage(node, out);
      return;
    }
    if (dropTags.has(tag) || headTags.has(tag)) return;
    if (depth > MAX_DEPTH) {
      if (node.textContent) out.appendChild(doc().createTextNode(node.textContent));
      return;
    }
    if (convertedSpace(node)) {
      out.appendChild(doc().createTextNode(text(node.textContent).replace(/\u00a0/g, ' ')));
      return;
    }
    var children = node.childNodes;
    if (!safeTags.has(tag)) {
      rebuildChildren(children, out, mode, depth, n);
      return;
    }
    var rule = NESTING[tag];
    // A nested table splits between its rows only when nothing deeper is inside it.
    var tooDeep = rule && (n[rule[0]] >= rule[1]
      || (tag === 'TABLE' && n.table === MAX_TABLE_NESTING - 1 && n.table > 0 && node.querySelector('table')));
    if (tooDeep) {
      // Everything of this kind inside a flattened container is flattened too.
      var flat = { table: n.table, list: n.list, quote: n.quote };
      flat[rule[0]] = rule[1];
      flatten(node, out, mode, depth, flat);
      return;
    }
    var inner = n;
    if (rule) {
      inner = { table: n.table, list: n.list, quote: n.quote };
      inner[rule[0]] += 1;
    }
    var element = doc().createElement(tag === 'FONT' ? 'span' : tag.toLowerCase());
    copyAttributes(node, element, tag, mode);
    rebuildChildren(children, element, mode, depth, inner);
    out.appendChild(element);
  }

  function isBlockOrDiv(node) {
    return node.nodeType === 1 && (blockTags.has(node.tagName) || node.tagName === 'DIV');
  }

  function padEmpty(block) {
    if (!/^(P|H[1-6]|BLOCKQUOTE)$/.test(block.tagName)) return block;
    if (!block.textContent.trim() && !block.querySelector('br, img')) block.appendChild(doc().createElement('br'));
    return block;
  }

  // The top level as blocks: inline runs become paragraphs and wrapping divs dissolve.
  function normalizeBlocks(nodes, out) {
    var run = [];
    function flush() {
      var meaningful = run.some(function (n) { return n.nodeType === 1 || n.nodeValue.trim() !== ''; });
      if (meaningful) {
        var p = doc().createElement('p');
        run.forEach(function (n) { p.appendChild(n); });
        out.appendChild(padEmpty(p));
      }
      run = [];
    }
    Array.prototype.slice.call(nodes).forEach(function (node) {
      if (node.nodeType === 1 && node.tagName === 'DIV') {
        flush();
        var kids = Array.prototype.slice.call(node.childNodes);
        if (kids.some(isBlockOrDiv)) {
          normalizeBlocks(kids, out);
        } else {
          var p = doc().createElement('p');
          Array.prototype.forEach.call(node.attributes, function (a) { p.setAttribute(a.name, a.value); });
          kids.forEach(function (k) { p.appendChild(k); });
          out.appendChild(padEmpty(p));
        }
        return;
      }
      if (node.nodeType === 1 && blockTags.has(node.tagName)) {
        flush();
        out.appendChild(padEmpty(node));
        return;
      }
      if (node.nodeType === 1 && node.tagName === 'BR' && !run.some(function (n) { return n.nodeType === 1 || n.nodeValue.trim(); })) {
        run = [];
        var empty = doc().createElement('p');
        empty.appendChild(doc().createElement('br'));
        out.appendChild(empty);
        return;
      }
      run.push(node);
    });
    flush();
  }

  function sanitizeDocumentPasteHtml(html, mode) {
    var source = stripBom(html);
    if (!source || source.length > MAX_HTML) return '';
    var m = mode === 'merge' ? 'merge' : 'source';
    var at = source.indexOf(MARKER);
    if (at >= 0) source = source.slice(0, at) + source.slice(at + MARKER.length);
    var parsed = inertContent(source);
    var built = doc().createDocumentFragment();
    Array.prototype.forEach.call(parsed.childNodes, function (child) { rebuild(child, built, m, 0, null); });
    var top = Array.prototype.slice.call(built.childNodes);
    if (!top.some(isBlockOrDiv)) return serialize(built);
    var blocks = doc().createDocumentFragment();
    normalizeBlocks(top, blocks);
    return serialize(blocks);
  }

  // --- the sanitiser for the envelope's object markup ---------------------------------------

  function safeObjectStyle(source, target) {
    declarations(source).forEach(function (pair) {
      var property = pair[0];
      if (!/^-?-?[a-z][a-z0-9-]*$/.test(property) || /^(behavior|-moz-binding)$/.test(property)) return;
      var v = text(pair[1]).trim();
      if (!v || v.length > MAX_STYLE_VALUE || UNSAFE_VALUE.test(v)) return;
      try { target.style.setProperty(property, v); } catch (error) { /* refused value */ }
    });
  }

  // SVG paint and marker references may only point inside the pasted drawing.
  function safeSvgValue(name, value) {
    var v = text(value);
    if (v.length > 100000 || /[<>]|javascript:|expression\s*\(/i.test(v)) return '';
    var urls = v.match(/url\s*\(([^)]*)\)/gi) || [];
    for (var i = 0; i < urls.length; i += 1) {
      if (!/^url\s*\(\s*['"]?#[A-Za-z0-9_.:-]+['"]?\s*\)$/i.test(urls[i])) return '';
    }
    return v;
  }

  function rebuildObject(node, out, depth) {
    if (node.nodeType === 3) {
      out.appendChild(doc().createTextNode(node.nodeValue));
      return;
    }
    if (node.nodeType !== 1 || depth > MAX_DEPTH) return;
    var svg = node.namespaceURI === SVG_NS;
    var name = text(node.localName || node.tagName).toLowerCase();
    var element;
    if (svg) {
      if (!SVG_TAGS.has(name)) return;
      element = doc().createElementNS(SVG_NS, node.localName);
      Array.prototype.forEach.call(node.attributes, function (a) {
        var an = a.name.toLowerCase();
        if (an === 'style') return;
        if (!SVG_ATTRS.has(an) && an.indexOf('data-') !== 0) return;
        var v = safeSvgValue(an, a.value);
        if (v || a.value === '') element.setAttribute(a.name, v);
      });
      safeObjectStyle(node, element);
    } else {
      var tag = name.toUpperCase();
      if (tag === 'IMG') {
        if (!safeImageSource(node.getAttribute('src'))) return;
      } else if (!OBJECT_TAGS.has(tag)) {
        if (dropTags.has(tag)) return;
        Array.prototype.forEach.call(node.childNodes, function (child) { rebuildObject(child, out, depth + 1); });
        return;
      }
      element = doc().createElement(tag === 'FONT' ? 'span' : name);
      Array.prototype.forEach.call(node.attributes, function (a) {
        var an = a.name.toLowerCase();
        var v = a.value;
        if (an === 'src' && tag === 'IMG') element.setAttribute('src', safeImageSource(v));
        else if (an === 'href' && tag === 'A') { if (safeHref(v)) element.setAttribute('href', safeHref(v)); }
        else if (an === 'contenteditable') element.setAttribute(an, v === 'true' ? 'true' : 'false');
        else if (an.indexOf('data-') === 0 && /^data-[a-z0-9_.-]+$/.test(an)) {
          // Data attributes are inert text, except those the editor turns into image sources.
          if (/-src$/.test(an) && v && !safeImageSource(v)) return;
          element.setAttribute(an, v);
        } else if (OBJECT_ATTRS.has(an)) element.setAttribute(an, v);
      });
      safeObjectStyle(node, element);
    }
    Array.prototype.forEach.call(node.childNodes, function (child) { rebuildObject(child, element, depth + 1); });
    out.appendChild(element);
  }

  function sanitizeObjectHtml(html) {
    var source = text(html);
    if (!source) return '';
    var parsed = inertContent(source);
    var built = doc().createDocumentFragment();
    Array.prototype.forEach.call(parsed.childNodes, function (child) { rebuildObject(child, built, 0); });
    return serialize(built);
  }

  // --- plain text and normalisation ---------------------------------------------------------

  var TEXT_BLOCKS = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'PRE', 'UL', 'OL', 'LI',
    'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'CAPTION', 'SECTION', 'ARTICLE', 'HEADER', 'FOOTER', 'ASIDE', 'NAV',
    'MAIN', 'ADDRESS', 'FIGURE', 'FIGCAPTION', 'DL', 'DT', 'DD', 'HR', 'CENTER', 'BODY', 'HTML']);
  var STRUCTURE_ONLY = new Set(['UL', 'OL', 'TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'DL']);
  var TEXT_SKIPPED = new Set(DROP_TAGS.concat(HEAD_TAGS, ['STYLE']));

  // The plain text of markup as a reader sees it: every paragraph, heading, list item and table
  // row on its own line, table cells separated by tabs (their inner paragraphs by spaces).
  // `collapse` folds white space as a browser renders it (pasted source markup); copies of the
  // editor's own text keep it. Walks without recursion, so no nesting depth can exhaust the stack.
  function plainTextOf(rootNode, collapse) {
    var lines = [];
    var line = '';
    var inCell = 0;
    var inPre = 0;
    // Separators inside a table cell are marked first and settle once the line ends, so a cell
    // never ends with a stray space before its tab.
    var SEP = '\u0001';
    function ends(pattern) { return pattern.test(line); }
    function put(value) {
      if (!value) return;
      if (collapse && !inPre) {
        value = value.replace(/[ \t\n\r\f]+/g, ' ');
        if (line === '' || ends(/[ \t\u0001]$/)) value = value.replace(/^ /, '');
        if (!value) return;
      }
      line += value;
    }
    function separate() { if (line && !ends(/[ \t\u0001]$/)) line += SEP; }
    function settle(value) {
      var v = value.replace(/\u0001+(?=\t|$)/g, '').replace(/\u0001+/g, ' ');
      return collapse ? v.trim() : v;
    }
    function softBreak() {
      if (inCell) { separate(); return; }
      var v = settle(line);
      if (v.trim() !== '' || (!collapse && v !== '')) lines.push(v);
      line = '';
    }
    function hardBreak() {
      if (inCell) { separate(); return; }
      lines.push(settle(line));
      line = '';
    }
    var work = [{ node: rootNode, exit: false }];
    while (work.length) {
      var step = work.pop();
      var node = step.node;
      if (node.nodeType === 3) {
        var parent = node.parentNode;
        if (!(parent && STRUCTURE_ONLY.has(parent.tagName) && !text(node.nodeValue).trim())) put(node.nodeValue);
        continue;
      }
      if (node.nodeType !== 1 && node.nodeType !== 11 && node.nodeType !== 9) continue;
      var tag = node.nodeType === 1 ? text(node.tagName).toUpperCase() : '';
      if (step.exit) {
        if (tag === 'TD' || tag === 'TH') inCell -= 1;
        if (tag === 'PRE') inPre -= 1;
        if (TEXT_BLOCKS.has(tag)) softBreak();
        continue;
      }
      if (TEXT_SKIPPED.has(tag)) continue;
      if (tag === 'BR') { hardBreak(); continue; }
      if (tag === 'TD' || tag === 'TH') {
        var cell = node.previousElementSibling;
        if (cell && !inCell) line = line.replace(/[ \u0001]+$/, '') + '\t';
        else if (cell) separate();
        inCell += 1;
      } else if (TEXT_BLOCKS.has(tag)) {
        softBreak();
      }
      if (tag === 'PRE') inPre += 1;
      if (tag) work.push({ node: node, exit: true });
      var kids = node.nodeType === 1 && tag === 'TEMPLATE' ? [] : node.childNodes;
      for (var i = kids.length - 1; i >= 0; i -= 1) work.push({ node: kids[i], exit: false });
    }
    softBreak();
    return lines.join('\n').replace(/\u00ad/g, '');
  }

  function stripBom(value) {
    return text(value).replace(/^\uFEFF/, '');
  }

  // The text of pasted markup, whole: used when its formatting cannot be kept.
  function htmlPlainText(html) {
    var source = stripBom(html);
    if (!source) return '';
    return plainTextOf(inertContent(source), true);
  }

  function plainTextToDocumentHtml(value) {
    var t = stripBom(value).replace(/\r\n?/g, '\n');
    if (t.indexOf('\n') < 0) return escapeHtml(t);
    var out = [];
    t.split('\n').forEach(function (line) {
      out.push(line ? '<p>' + escapeHtml(line) + '</p>' : '<p><br></p>');
    });
    return out.join('');
  }

  // The clipboard's own plain text, else the whole text of its HTML (never a cut-off part of it).
  function clipboardPlainText(html, plain) {
    if (stripBom(plain)) return stripBom(plain);
    if (!text(html)) return '';
    return htmlPlainText(html);
  }

  function repairFragment(html) {
    var repair = root.TalvoDocumentStructureRepair;
    if (repair && typeof repair.repairFragmentHtml === 'function') {
      try { return text(repair.repairFragmentHtml(html)); } catch (error) { return html; }
    }
    return html;
  }

  // What a paste will insert, and why it may differ from the clipboard: `html` is document HTML
  // ('' when refused), `fallback` says the formatting was given up for the plain text, `refused`
  // names the message key when nothing may be pasted. Text is never cut short.
  function prepareDocumentPaste(html, plain, mode) {
    var source = stripBom(html);
    var fallback = false;
    var out = '';
    if (mode !== 'text' && source && source.length <= MAX_HTML) out = sanitizeDocumentPasteHtml(source, mode);
    if (!out) {
      if (mode !== 'text' && source.length > MAX_HTML) fallback = true;
      var t = clipboardPlainText(source, plain);
      if (t.length > MAX_PASTE_TEXT) return { html: '', fallback: false, refused: 'pasteTooLarge' };
      out = plainTextToDocumentHtml(t);
    }
    return { html: repairFragment(out), fallback: fallback, refused: '' };
  }

  function normalizedDocumentPasteHtml(html, plain, mode) {
    return prepareDocumentPaste(html, plain, mode).html;
  }

  function topLevelNodes(html) {
    return Array.prototype.slice.call(inertContent(text(html)).childNodes);
  }

  function hasBlockContent(html) {
    return topLevelNodes(html).some(function (node) {
      return node.nodeType === 1 && (blockTags.has(node.tagName) || node.tagName === 'DIV');
    });
  }

  function isTalvoDocumentClipboardHtml(html) {
    return text(html).indexOf(MARKER) >= 0;
  }

  // --- clipboard reading and writing --------------------------------------------------------

  function fn(api, name) {
    return api && typeof api[name] === 'function' ? api[name].bind(api) : null;
  }

  function desktopClipboardAvailable(api) {
    return !!(fn(api, 'clipboardWriteHtml') || fn(api, 'clipboardReadHtml') || fn(api, 'clipboardReadText'));
  }

  function settle(promise) {
    return Promise.resolve().then(promise).then(function (v) { return text(v); }, function () { return ''; });
  }

  function browserClipboard() {
    try { return root.navigator && root.navigator.clipboard ? root.navigator.clipboard : null; } catch (error) { return null; }
  }

  function readClipboard(api) {
    var readHtml = fn(api, 'clipboardReadHtml');
    var readText = fn(api, 'clipboardReadText');
    if (readHtml || readText) {
      return Promise.all([
        readHtml ? settle(readHtml) : Promise.resolve(''),
        readText ? settle(readText) : Promise.resolve('')
      ]).then(function (pair) { return { html: pair[0], text: pair[1], method: 'desktop' }; });
    }
    var clip = browserClipboard();
    var lastError = null;
    function viaText() {
      if (!clip || typeof clip.readText !== 'function') {
        return { html: '', text: '', method: 'unavailable', error: lastError ? text(lastError.message || lastError) : UNAVAILABLE };
      }
      return Promise.resolve().then(function () { return clip.readText(); }).then(function (t) {
        return { html: '', text: text(t), method: 'browser-text' };
      }, function (error) {
        return { html: '', text: '', method: 'unavailable', error: text(error && error.message || error) || UNAVAILABLE };
      });
    }
    if (!clip || typeof clip.read !== 'function') return Promise.resolve(viaText());
    return Promise.resolve().then(function () { return clip.read(); }).then(function (items) {
      var found = { html: null, text: null };
      var reads = [];
      Array.prototype.forEach.call(items || [], function (item) {
        ['text/html', 'text/plain'].forEach(function (type) {
          var key = type === 'text/html' ? 'html' : 'text';
          if (found[key] !== null || !item || !Array.prototype.includes.call(item.types || [], type)) return;
          found[key] = '';
          reads.push(Promise.resolve(item.getType(type)).then(function (blob) { return blob.text(); }).then(function (v) {
            found[key] = text(v);
          }, function () {}));
        });
      });
      return Promise.all(reads).then(function () {
        if (found.html === null && found.text === null) return viaText();
        return { html: text(found.html), text: text(found.text), method: 'browser-rich' };
      });
    }, function (error) {
      lastError = error;
      return viaText();
    });
  }

  function writeClipboardEvent(event, html, plain) {
    var data = event && event.clipboardData;
    if (!data || typeof data.setData !== 'function') return false;
    if (text(html)) data.setData('text/html', text(html));
    data.setData('text/plain', text(plain));
    if (typeof event.preventDefault === 'function') event.preventDefault();
    return true;
  }

  function legacyCopy(html, plain) {
    var d = doc();
    if (!d || typeof d.execCommand !== 'function') return false;
    var wrote = false;
    function onCopy(event) {
      wrote = writeClipboardEvent(event, html, plain);
    }
    d.addEventListener('copy', onCopy, true);
    try {
      d.execCommand('copy');
    } catch (error) {
      wrote = false;
    }
    d.removeEventListener('copy', onCopy, true);
    return wrote;
  }

  function writeClipboard(api, html, plain) {
    var h = text(html);
    var t = text(plain);
    var writeHtml = fn(api, 'clipboardWriteHtml');
    if (writeHtml) {
      return Promise.resolve().then(function () { return writeHtml(h, t); }).then(function () {
        return { success: true, method: 'desktop', rich: h !== '' };
      }, function (error) {
        return { success: false, method: 'desktop', rich: false, error: text(error && error.message || error) };
      });
    }
    var clip = browserClipboard();
    var Item = root.ClipboardItem;
    function viaText() {
      if (clip && typeof clip.writeText === 'function') {
        return Promise.resolve().then(function () { return clip.writeText(t); }).then(function () {
          return { success: true, method: 'browser-text', rich: false };
        }, viaCopyEvent);
      }
      return viaCopyEvent();
    }
    function viaCopyEvent() {
      if (legacyCopy(h, t)) return { success: true, method: 'browser-copy-event', rich: h !== '' };
      return { success: false, method: 'unavailable', rich: false, error: UNAVAILABLE };
    }
    if (clip && typeof clip.write === 'function' && typeof Item === 'function') {
      return Promise.resolve().then(function () {
        var parts = { 'text/plain': new root.Blob([t], { type: 'text/plain' }) };
        if (h) parts['text/html'] = new root.Blob([h], { type: 'text/html' });
        return clip.write([new Item(parts)]);
      }).then(function () { return { success: true, method: 'browser-rich', rich: h !== '' }; }, viaText);
    }
    return Promise.resolve(viaText());
  }

  // --- the editor's paste and copy functions ------------------------------------------------

  // deps: the main controller's functions (see REQUIRED_FLOW); the optional ones widen what can
  // be pasted (charts, shapes, notes) and are skipped when absent.
  var REQUIRED_FLOW = ['stack', 'getModel', 'canonicalBlocks', 'distributeBlocks', 'paragraphPart',
    'insertHtmlAtSelection', 'onEditorChange', 'newId'];

  function createDocumentClipboard(deps) {
    var d = deps || {};
    if (REQUIRED_FLOW.some(function (key) { return !d[key]; })) {
      throw new Error('TalvoDocumentPasteController: missing dependencies');
    }
    function call(name) {
      var f = d[name];
      if (typeof f !== 'function') return undefined;
      return f.apply(null, Array.prototype.slice.call(arguments, 1));
    }
    function tr(key, fallback) {
      var t = typeof d.tr === 'function' ? d.tr(key, fallback) : fallback;
      return t == null || t === '' ? fallback : String(t);
    }
    function stack() { return typeof d.stack === 'function' ? d.stack() : d.stack; }
    function api() { return typeof d.api === 'function' ? d.api() : (d.api || root.talvoDesktop || null); }
    function clipboard() { return d.clipboard || root.TalvoClipboard; }
    function protectedDoc() { return call('isDocumentProtected') === true; }
    // Tracked pastes need the review module's insertion; without it a paste stays a plain edit
    // rather than being dropped.
    function tracking() { return call('isTrackingChanges') === true && typeof d.insertTrackedText === 'function'; }
    function toast(message) { call('showToast', message); }
    function bookmark() { return call('captureLogicalSelection') || call('getLastLogicalSelection') || null; }
    function textLength(block) {
      var kernel = root.TalvoDtpTextFlow;
      if (kernel && typeof kernel.textLengthFromNode === 'function') return kernel.textLengthFromNode(block);
      return text(block && block.textContent).length;
    }
    function simple(block) { return !!block && block.nodeType === 1 && SIMPLE_TEXT_BLOCKS.indexOf(block.tagName) >= 0; }
    function hasContent(block) { return !!block && (text(block.textContent) !== '' || !!block.querySelector('img')); }
    function blockId(block) { return block ? text(block.getAttribute('data-doc-block-id')) : ''; }
    function evidence() {
      if (d.pasteEvidence) return d.pasteEvidence;
      return null;
    }
    function recordEvidence(value, context) {
      var e = evidence();
      if (!e || typeof e.record !== 'function' || !text(value)) return false;
      try { return e.record(text(value), context) === true; } catch (error) { return false; }
    }
    function evidenceText(html) {
      var E = root.TalvoDocumentPasteEvidence;
      return E && typeof E.textFromHtml === 'function' ? E.textFromHtml(html) : text(inertContent(text(html)).textContent);
    }

    function documentPasteContext() {
      var b = bookmark();
      return { blockId: b && b.focus ? text(b.focus.blockId) : '' };
    }

    function recordTrackedBodyPaste(value) {
      if (!text(value) || call('insertTrackedText', text(value)) !== true) return false;
      recordEvidence(value, documentPasteContext());
      return true;
    }

    function pastedText() { return tr('historyPastedText', 'Text pasted'); }

    function insertInline(html, label) {
      if (call('insertHtmlAtSelection', html) !== true) return false;
      call('onEditorChange', label || pastedText());
      return true;
    }

    function clearPlaceholder(block) {
      if (!text(block.textContent) && !block.querySelector('img')) {
        while (block.firstChild) block.removeChild(block.firstChild);
      }
    }

    function appendContent(target, source) {
      clearPlaceholder(target);
      while (source.firstChild) target.appendChild(source.firstChild);
      if (!target.firstChild) target.appendChild(doc().createElement('br'));
    }

    // The selection's first and last canonical blocks, ordered by position then offset.
    function selectionEnds(list, mark) {
      function at(point) {
        if (!point) return null;
        var index = -1;
        for (var i = 0; i < list.length; i += 1) {
          if (blockId(list[i]) === text(point.blockId)) { index = i; break; }
        }
        return index < 0 ? null : { index: index, offset: Math.max(0, Number(point.offset) || 0) };
      }
      var a = at(mark.anchor);
      var f = at(mark.focus || mark.anchor);
      if (!a || !f) return null;
      var forward = a.index < f.index || (a.index === f.index && a.offset <= f.offset);
      return forward ? { start: a, end: f } : { start: f, end: a };
    }

    // Replaces the selected blocks by `pasted`, joining the text before and after the selection
    // to the first and last pasted blocks. An empty `pasted` joins the two ends, as Delete does.
    function spliceBlocks(pasted, label, viewport, mark) {
      var list = Array.prototype.slice.call(call('canonicalBlocks') || []);
      var ends = selectionEnds(list, mark);
      if (!ends) return false;
      var first = list[ends.start.index];
      var last = list[ends.end.index];
      if (!simple(first) || !simple(last)) return false;
      var left = call('paragraphPart', first, 0, ends.start.offset, blockId(first));
      var right = call('paragraphPart', last, ends.end.offset, textLength(last), blockId(last));
      if (!left || !right) return false;
      var blocks = pasted.slice();
      var caret;
      if (!blocks.length) {
        appendContentKeepingLength(left, right);
        blocks = [left];
        caret = { blockId: blockId(left), offset: ends.start.offset };
      } else {
        if (hasContent(left) && simple(blocks[0])) {
          appendContent(left, blocks[0]);
          blocks[0] = left;
        } else if (hasContent(left)) {
          blocks.unshift(left);
        }
        var tail = blocks[blocks.length - 1];
        if (hasContent(right) && simple(tail)) {
          var joinAt = hasContent(tail) ? textLength(tail) : 0;
          appendContent(tail, right);
          caret = { blockId: blockId(tail), offset: joinAt };
        } else if (hasContent(right)) {
          // Both parts of one split paragraph carry its id; the one after the paste needs its own.
          if (blocks.indexOf(left) >= 0 && blockId(left) === blockId(right)) right.setAttribute('data-doc-block-id', call('newId', 'block'));
          blocks.push(right);
          caret = { blockId: blockId(right), offset: 0 };
        } else {
          caret = { blockId: blockId(tail), offset: simple(tail) ? textLength(tail) : 0 };
        }
        var caretBlock = blocks.filter(function (b) { return blockId(b) === caret.blockId; })[0];
        if (!simple(caretBlock)) {
          var empty = doc().createElement('p');
          empty.setAttribute('data-doc-block-id', call('newId', 'block'));
          empty.appendChild(doc().createElement('br'));
          blocks.push(empty);
          caret = { blockId: blockId(empty), offset: 0 };
        }
      }
      var next = list.slice(0, ends.start.index).concat(blocks, list.slice(ends.end.index + 1));
      var model = d.getModel();
      model.html = typeof d.serializeCanonicalBlocks === 'function'
        ? d.serializeCanonicalBlocks(next)
        : next.map(function (b) { return b.outerHTML; }).join('');
      model.updatedAt = new Date().toISOString();
      call('distributeBlocks', next);
      call('restoreLogicalSelection', { anchor: caret, focus: caret, collapsed: true }, viewport);
      if (typeof d.pushHistory === 'function') d.pushHistory(label);
      call('markDirty', true);
      call('updateStatus');
      call('updateNavigation');
      return true;
    }

    function appendContentKeepingLength(left, right) {
      if (!hasContent(right)) {
        if (!left.firstChild) left.appendChild(doc().createElement('br'));
        return;
      }
      appendContent(left, right);
    }

    function insertDocumentPaste(html, label) {
      var source = text(html);
      if (!source) return false;
      if (!hasBlockContent(source)) return insertInline(source, label);
      var mark = bookmark();
      var viewport = call('currentCaretViewport') || null;
      if (!mark) return insertInline(source, label);
      var pasted = topLevelNodes(source).filter(function (n) { return n.nodeType === 1; }).map(function (n) {
        var clone = doc().importNode(n, true);
        clone.setAttribute('data-doc-block-id', call('newId', 'block'));
        return clone;
      });
      if (!pasted.length) return false;
      if (spliceBlocks(pasted, label || pastedText(), viewport, mark)) return true;
      return insertInline(source, label);
    }

    function restoreRemembered() {
      var sel = doc().getSelection ? doc().getSelection() : null;
      if (typeof d.selectionInsideEditor === 'function' && sel && d.selectionInsideEditor(sel)) return;
      call('restoreSelection');
    }

    function commitDocumentPaste(html, label) {
      if (protectedDoc()) return false;
      restoreRemembered();
      var context = documentPasteContext();
      var measured = evidenceText(html);
      if (!insertDocumentPaste(html, label)) return false;
      recordEvidence(measured, context);
      return true;
    }

    function pasteHtmlSafely(html) {
      return commitDocumentPaste(repairFragment(sanitizeDocumentPasteHtml(html, 'source')));
    }

    function pxToMm(px) { return clipboard().pxToMm(px); }

    function pasteChart(item) {
      var C = clipboard();
      var config = C.embeddedChartConfig(item);
      if (!config || typeof d.chartHtml !== 'function') return false;
      var g = item.geometry || {};
      var widthMm = Math.max(30, pxToMm(Math.max(1, Number(g.width) || 600)));
      var heightMm = Math.max(20, pxToMm(Math.max(1, Number(g.height) || 360)));
      var spec = call('caretPageSpec');
      if (spec) {
        var availW = Number(spec.widthMm) - Number(spec.margins && spec.margins.left || 0) - Number(spec.margins && spec.margins.right || 0);
        var availH = Number(spec.heightMm) - Number(spec.margins && spec.margins.top || 0) - Number(spec.margins && spec.margins.bottom || 0);
        var scale = Math.min(1, availW > 0 ? availW / widthMm : 1, availH > 0 ? availH / heightMm : 1);
        scale = Math.max(0.05, scale);
        widthMm *= scale;
        heightMm *= scale;
      }
      restoreRemembered();
      var html = d.chartHtml(config, widthMm, heightMm);
      return !!html && commitDocumentPaste(sanitizeObjectHtml(html));
    }

    function pastedObject() { return tr('historyPastedObject', 'Object pasted'); }

    function labelText(shape) {
      var label = shape && shape.querySelector ? shape.querySelector('.doc-shape-label') : null;
      return label ? plainTextOf(label, false).trim() : '';
    }

    // Shapes are drawn by the shape module; without it (d.shapeHtml) a pasted shape would be an
    // empty, invisible box, so its text is pasted instead and the user is told.
    function shapeBlocks(spec) {
      if (typeof d.shapeHtml !== 'function') return null;
      var html = sanitizeObjectHtml(d.shapeHtml(spec));
      if (!html) return null;
      var box = doc().createElement('div');
      box.innerHTML = html;
      Array.prototype.forEach.call(box.querySelectorAll('.doc-shape-label'), function (label) {
        label.setAttribute('contenteditable', 'false');
      });
      return '<p>' + box.innerHTML + '</p><p><br></p>';
    }

    function pasteTextInstead(value, messageKey) {
      toast(tr(messageKey, MESSAGES[messageKey]));
      var t = text(value).trim();
      if (!t) return 'refused';
      return commitDocumentPaste(repairFragment(plainTextToDocumentHtml(t))) ? 'pasted' : 'refused';
    }

    function pasteShape(item) {
      var spec = clipboard().documentShapeSpec(item);
      spec.widthMm = pxToMm(spec.widthPx);
      spec.heightMm = pxToMm(spec.heightPx);
      spec.id = call('newId', 'shape');
      var blocks = shapeBlocks(spec);
      if (!blocks) return pasteTextInstead(spec.text, 'pasteShapesNotSupported');
      restoreRemembered();
      return commitDocumentPaste(blocks, pastedObject()) ? 'pasted' : 'refused';
    }

    // Copied objects come back as body blocks: tables, and shapes and charts anchored to a paragraph, as
    // blocks of their own, inline images in a paragraph; page-anchored objects onto the page;
    // anything else as its text, or not at all, with a message. Nothing is appended outside the
    // canonical block list.
    // A shape or chart anchored to a paragraph (a missing anchor reads as paragraph).
    function isFlowObject(el) {
      var anchor = el.getAttribute('data-anchor');
      return !!el.classList && (el.classList.contains('doc-shape') || el.classList.contains('doc-chart')) && anchor !== 'page' && anchor !== 'character';
    }

    function pasteObjects(item) {
      var objects = d.objectClipboard;
      if (!objects || typeof objects.pastedHtml !== 'function') return 'unhandled';
      var safe = Object.assign({}, item, { data: Object.assign({}, item.data, { html: sanitizeObjectHtml(item.data && item.data.html) }) });
      var box = doc().createElement('div');
      box.innerHTML = objects.pastedHtml(safe);
      var blocks = [];
      var left = [];
      var floating = [];
      var canFloat = typeof objects.placeFloating === 'function' && typeof d.commitFloatingObjects === 'function';
      Array.prototype.slice.call(box.children).forEach(function (el) {
        if (el.tagName === 'TABLE') {
          blocks.push(el.outerHTML);
        } else if (el.tagName === 'IMG' && el.getAttribute('data-anchor') !== 'page') {
          blocks.push('<p>' + el.outerHTML + '</p>');
        } else if (isFlowObject(el)) {
          // The copy belongs to the paragraph it is pasted before, not to the original's.
          el.removeAttribute('data-anchor-block-id');
          blocks.push(el.outerHTML);
        } else if (canFloat && objects.isPageAnchored(el)) {
          floating.push(el);
        } else {
          left.push(el);
        }
      });
      // Page-anchored objects go onto the current page as they are; with nothing else pasted they
      // are one undo step of their own, else they ride along with the blocks' step.
      var placed = null;
      if (floating.length) {
        if (protectedDoc()) return 'refused';
        placed = objects.placeFloating(floating);
        if (!placed) return 'refused';
      }
      var texts = left.map(function (el) {
        return el.classList && el.classList.contains('doc-shape') ? labelText(el) : '';
      }).filter(Boolean);
      if (left.length) {
        var key = left.some(function (el) { return el.classList && el.classList.contains('doc-shape'); })
          ? 'pasteShapesNotSupported' : 'pasteObjectsNotSupported';
        toast(tr(key, MESSAGES[key]));
      }
      texts.forEach(function (t) { blocks.push(plainTextToDocumentHtml(t + '\n').replace(/<p><br><\/p>$/, '')); });
      if (placed && !blocks.length) return d.commitFloatingObjects(placed, pastedObject()) === false ? 'refused' : 'pasted';
      if (!blocks.length) return 'refused';
      restoreRemembered();
      return commitDocumentPaste(repairFragment(blocks.join('')), pastedObject()) ? 'pasted' : 'refused';
    }

    // 'pasted', 'refused' (a message was shown; nothing else may be pasted in its place) or
    // 'unhandled' (the clipboard's HTML or text is pasted instead).
    function pasteEnvelope(envelope) {
      if (protectedDoc() || !envelope || !Array.isArray(envelope.items) || !envelope.items.length) return 'unhandled';
      var item = envelope.items[0];
      var result = 'unhandled';
      if (item.type === 'table') result = pasteHtmlSafely(clipboard().tableHtml(item)) ? 'pasted' : 'unhandled';
      else if (item.type === 'chart') result = pasteChart(item) ? 'pasted' : 'unhandled';
      else if (item.type === 'shape') result = pasteShape(item);
      else if (item.type === 'objects') result = pasteObjects(item);
      if (result !== 'pasted') return result;
      var journal = d.journal || root.TalvoAuthorshipJournal;
      if (journal && typeof journal.record === 'function') {
        journal.record('object-paste', {
          kind: item.type,
          sourceApp: (envelope.source && text(envelope.source.app)) || 'unknown'
        });
      }
      return result;
    }

    function pasteOfficeContentWithEvidence(envelope) {
      return pasteEnvelope(envelope) === 'pasted';
    }

    function pasteTalvoOfficeEnvelope(envelope) {
      return pasteOfficeContentWithEvidence(envelope);
    }

    function editableShapeLabel(node) {
      var el = node && node.nodeType === 1 ? node : node && node.parentElement;
      return !!(el && el.closest && el.closest('.doc-shape-label[contenteditable="true"]'));
    }

    function nextFrame() {
      return new Promise(function (resolve) {
        var raf = root.requestAnimationFrame;
        if (typeof raf !== 'function') { (root.setTimeout || setTimeout)(resolve, 0); return; }
        raf(function () { (root.setTimeout || setTimeout)(resolve, 0); });
      });
    }

    // Both roads (the paste key and the ribbon's Paste) end here, with the clipboard's own HTML
    // and text as the source application wrote them.
    function pasteClipboardContent(got, mode, model) {
      var html = stripBom(got && got.html);
      var plain = stripBom(got && got.text);
      var C = clipboard();
      if (mode !== 'text' && C) {
        var envelope = C.envelopeFromClipboard({ html: html, text: plain, office: text(got && got.office) });
        var done = envelope ? pasteEnvelope(envelope) : 'unhandled';
        if (done !== 'unhandled') return Promise.resolve(done === 'pasted');
      }
      if (mode === 'text') html = '';
      if (!html && !plain) {
        if (got && got.rtf) toast(tr('pasteRtfOnly', MESSAGES.pasteRtfOnly));
        else if (got && got.method === 'unavailable') toast(tr('clipboardUnavailable', UNAVAILABLE));
        return Promise.resolve(false);
      }
      if (tracking()) return Promise.resolve(recordTrackedBodyPaste(plain || htmlPlainText(html)));
      var large = html.length > LARGE_PASTE || plain.length > LARGE_PASTE;
      var ready = large ? Promise.resolve(toast(tr('pasteInProgress', MESSAGES.pasteInProgress))).then(nextFrame) : Promise.resolve();
      return ready.then(function () {
        if (model && d.getModel() !== model) return false;
        var prepared = prepareDocumentPaste(html, plain, mode);
        if (prepared.refused) {
          toast(tr(prepared.refused, MESSAGES[prepared.refused]));
          return false;
        }
        if (prepared.fallback) toast(tr('pastePlainTextFallback', MESSAGES.pastePlainTextFallback));
        return commitDocumentPaste(prepared.html);
      });
    }

    function hostReply(reply) {
      var r = reply && typeof reply === 'object' ? reply : {};
      return { html: text(r.html), text: text(r.text), rtf: r.rtf === true, method: 'desktop' };
    }

    // The paste key. The event's own HTML is the engine's rewrite of the clipboard (every element
    // given its computed style), which grows without bound on large or deep markup; with the host
    // at hand the clipboard is read raw instead and the event's HTML is never asked for.
    function handleDocumentPaste(event) {
      if (!event || editableShapeLabel(event.target)) return Promise.resolve(false);
      if (protectedDoc()) {
        event.preventDefault();
        return Promise.resolve(false);
      }
      event.preventDefault();
      var data = event.clipboardData;
      var get = function (type) { try { return data ? text(data.getData(type)) : ''; } catch (e) { return ''; } };
      var C = clipboard();
      var office = C ? get(C.MIME) || get(C.WEB_MIME) : '';
      var host = api();
      if (!host || typeof host.clipboardReadOffice !== 'function') {
        var html = get('text/html');
        return pasteClipboardContent({ html: html, text: get('text/plain'), office: office }, html ? 'source' : 'text', null);
      }
      var mark = JSON.stringify(bookmark());
      var model = d.getModel();
      return Promise.resolve().then(function () { return host.clipboardReadOffice(); }).then(hostReply, function () {
        return null;
      }).then(function (got) {
        if (d.getModel() !== model || JSON.stringify(bookmark()) !== mark) return false;
        // Without the host's answer only the event's plain text is used.
        var content = got || { html: '', text: get('text/plain'), method: 'browser-text' };
        content.office = office;
        return pasteClipboardContent(content, content.html ? 'source' : 'text', model);
      });
    }

    function pasteFromClipboard(mode) {
      var m = mode === 'merge' || mode === 'text' ? mode : 'source';
      if (protectedDoc()) return Promise.resolve(false);
      var model = d.getModel();
      var platform = d.platform || root.TalvoPlatform;
      var facade = platform && platform.clipboard && typeof platform.clipboard.read === 'function' ? platform.clipboard : null;
      return Promise.resolve().then(function () {
        if (!facade) return readClipboard(api());
        return Promise.resolve(facade.read()).then(function (got) {
          if (got && (text(got.html) || text(got.text))) return hostReply(got);
          if (got && got.rtf === true) return hostReply(got);
          return readClipboard(api());
        }, function () { return readClipboard(api()); });
      }).then(function (got) {
        if (d.getModel() !== model) return false;
        return pasteClipboardContent(got, m, model);
      }).catch(function (error) {
        toast(text(error && error.message || error));
        return false;
      });
    }

    function topBlockOf(node) {
      var el = node && node.nodeType === 1 ? node : node && node.parentElement;
      while (el && el.parentElement) {
        if (el.parentElement.classList && el.parentElement.classList.contains('page-content')) return el;
        el = el.parentElement;
      }
      return null;
    }

    function unwrap(el) {
      while (el.firstChild) el.parentNode.insertBefore(el.firstChild, el);
      el.parentNode.removeChild(el);
    }

    // The document clipboard form of one or more ranges: one shallow block copy per touched
    // block (fragments of one split block joined), holding the selected part of it.
    function clipboardPayloadForSelection(range) {
      var ranges = Array.isArray(range) ? range : range ? [range] : [];
      var copies = [];
      var texts = [];
      ranges.forEach(function (r) {
        var container = r.commonAncestorContainer;
        var scope = container.nodeType === 1 ? container : container.parentElement;
        var contents = scope && scope.closest ? scope.closest('.page-content') : null;
        var candidates = contents ? Array.prototype.slice.call(contents.children)
          : [topBlockOf(r.startContainer)].filter(Boolean);
        candidates.forEach(function (block) {
          if (!r.intersectsNode(block)) return;
          var part = doc().createRange();
          part.selectNodeContents(block);
          if (block.contains(r.startContainer) || block === r.startContainer) part.setStart(r.startContainer, r.startOffset);
          if (block.contains(r.endContainer) || block === r.endContainer) part.setEnd(r.endContainer, r.endOffset);
          var fragment = part.cloneContents();
          // Hyphenation markers are layout only: a copy never carries them.
          Array.prototype.forEach.call(fragment.querySelectorAll('[data-talvo-auto-hyphen]'), function (m) { m.remove(); });
          var id = blockId(block);
          var previous = copies[copies.length - 1];
          var shell;
          if (previous && id && previous.id === id) {
            shell = previous.element;
          } else {
            shell = block.cloneNode(false);
            shell.removeAttribute('data-doc-block-id');
            shell.classList.remove('doc-object-selected', 'doc-cell-selected');
            if (!shell.getAttribute('class')) shell.removeAttribute('class');
            copies.push({ id: id, element: shell });
          }
          shell.appendChild(fragment);
        });
      });
      copies.forEach(function (copy) {
        var el = copy.element;
        Array.prototype.forEach.call(el.querySelectorAll('[data-doc-generated], [data-talvo-typing]'), function (n) {
          if (n.parentNode) n.parentNode.removeChild(n);
        });
        Array.prototype.forEach.call(el.querySelectorAll('[data-talvo-auto-hyphen]'), unwrap);
        Array.prototype.forEach.call(el.querySelectorAll('.doc-object-selected, .doc-cell-selected'), function (n) {
          n.classList.remove('doc-object-selected', 'doc-cell-selected');
        });
        texts.push(plainTextOf(el, false));
      });
      var html = copies.length ? MARKER + copies.map(function (c) { return c.element.outerHTML; }).join('') : '';
      return { html: html, text: texts.join('\n'), ranges: ranges };
    }

    function writeOut(event, html, plain) {
      if (event) return Promise.resolve(writeClipboardEvent(event, html, plain));
      return writeClipboard(api(), html, plain).then(function (result) {
        if (!result.success && result.method === 'unavailable') toast(tr('clipboardUnavailable', UNAVAILABLE));
        return result.success;
      });
    }

    function copySelectedDocumentObjects(cut, event) {
      var objects = d.objectClipboard;
      var payload = objects && typeof objects.build === 'function' ? objects.build() : null;
      if (!payload) return Promise.resolve(false);
      return writeOut(event, payload.html, payload.text).then(function (written) {
        if (cut && !protectedDoc()) call('deleteSelectedDocumentObject');
        return written;
      });
    }

    function currentRanges() {
      var ranges = call('crossPageSelectionRanges');
      if (Array.isArray(ranges) && ranges.length) return ranges;
      var sel = doc().getSelection ? doc().getSelection() : null;
      if (!sel || !sel.rangeCount) return [];
      var out = [];
      for (var i = 0; i < sel.rangeCount; i += 1) out.push(sel.getRangeAt(i));
      return out;
    }

    function inEditor(range) {
      var node = range.startContainer;
      var el = node.nodeType === 1 ? node : node.parentElement;
      if (!el || !el.closest) return null;
      return el.closest('.page-content') ? 'body' : el.closest('.doc-note-text[data-note-edit]') ? 'note' : null;
    }

    function cutRanges(ranges, where) {
      if (where === 'note') {
        ranges.forEach(function (r) { r.deleteContents(); });
        call('handleNoteInput', ranges[0].startContainer);
        return true;
      }
      var mark = bookmark();
      var viewport = call('currentCaretViewport') || null;
      var first = topBlockOf(ranges[0].startContainer);
      var last = topBlockOf(ranges[ranges.length - 1].endContainer);
      var across = first && last && blockId(first) !== blockId(last);
      if (across && mark) {
        if (typeof d.deleteAcrossBlocks === 'function' && d.deleteAcrossBlocks(mark, viewport) === true) return true;
        if (spliceBlocks([], tr('historyCut', 'Cut'), viewport, mark)) {
          call('clearCrossPageSelectionHighlight');
          return true;
        }
      }
      // From the last block to the first, so earlier offsets stay valid.
      ranges.slice().reverse().forEach(function (r) { r.deleteContents(); });
      call('clearCrossPageSelectionHighlight');
      call('onEditorChange', tr('historyCut', 'Cut'), { preserveLiveLayout: true });
      return true;
    }

    function copyOrCutSelection(cut, event) {
      var selected = call('selectedObjects');
      var sel = doc().getSelection ? doc().getSelection() : null;
      var inObjectText = sel && sel.rangeCount && !sel.isCollapsed && editableShapeLabel(sel.anchorNode);
      if (Array.isArray(selected) && selected.length && !inObjectText) return copySelectedDocumentObjects(cut, event);
      if (!event) call('restoreSelection');
      var ranges = currentRanges().filter(function (r) { return !r.collapsed; });
      if (!ranges.length) return Promise.resolve(false);
      var where = inEditor(ranges[0]);
      if (!where) return Promise.resolve(false);
      var html;
      var plain;
      if (where === 'note') {
        var box = doc().createElement('div');
        ranges.forEach(function (r) { box.appendChild(r.cloneContents()); });
        html = typeof d.sanitizeNoteHtml === 'function' ? text(d.sanitizeNoteHtml(box.innerHTML)) : sanitizeDocumentPasteHtml(box.innerHTML, 'source');
        plain = plainTextOf(box, false);
      } else {
        var payload = clipboardPayloadForSelection(ranges);
        html = payload.html;
        plain = payload.text;
      }
      return writeOut(event, html, plain).then(function (written) {
        if (cut && !protectedDoc()) cutRanges(ranges, where);
        call('rememberSelection');
        return written;
      });
    }

    // --- note editors and the other native editors ----------------------------------------

    var NOTE_EDITOR = '.doc-note-text[data-note-edit][data-note-id]';
    var NATIVE_EDITORS = '.doc-shape-label[contenteditable="true"], .page-header[contenteditable="true"], '
      + '.page-footer[contenteditable="true"], .hf-rich-editor';

    function closestTo(node, selector) {
      var el = node && node.nodeType === 1 ? node : node && node.parentElement;
      return el && el.closest ? el.closest(selector) : null;
    }

    function noteHtml(html, plain) {
      var clean = text(html) && typeof d.sanitizeNoteHtml === 'function' ? text(d.sanitizeNoteHtml(html)) : '';
      if (!clean && text(html)) clean = sanitizeDocumentPasteHtml(html, 'merge');
      if (clean) return clean;
      return escapeHtml(plain).replace(/\r\n?|\n/g, '<br>');
    }

    function handleNotePaste(event) {
      var editor = event ? closestTo(event.target, NOTE_EDITOR) : null;
      if (!editor) return false;
      event.preventDefault();
      if (protectedDoc()) return false;
      var data = event.clipboardData;
      var get = function (type) { try { return data ? text(data.getData(type)) : ''; } catch (e) { return ''; } };
      var html = get('text/html');
      var plain = get('text/plain') || evidenceText(html);
      var noteId = editor.getAttribute('data-note-id');
      if (tracking()) {
        if (call('insertTrackedNoteText', editor, plain) !== true) return false;
        recordEvidence(plain, { region: 'note', regionId: noteId });
        return true;
      }
      var sel = doc().getSelection ? doc().getSelection() : null;
      if (!sel || !sel.rangeCount) return false;
      var range = sel.getRangeAt(0);
      if (!editor.contains(range.startContainer) || !editor.contains(range.endContainer)) return false;
      var fragment = range.createContextualFragment ? range.createContextualFragment(noteHtml(html, plain))
        : inertContent(noteHtml(html, plain));
      var last = fragment.lastChild;
      range.deleteContents();
      range.insertNode(fragment);
      if (last) {
        var after = doc().createRange();
        after.setStartAfter(last);
        after.collapse(true);
        sel.removeAllRanges();
        sel.addRange(after);
      }
      call('handleNoteInput', editor);
      recordEvidence(plain, { region: 'note', regionId: noteId });
      return true;
    }

    function nativeRegion(editor) {
      var shape = editor.closest('.doc-shape');
      if (shape) return { region: 'frame', regionId: text(shape.getAttribute('data-doc-object-id')) };
      var hf = text(editor.getAttribute('data-hf-editor'));
      if (editor.closest('.page-footer') || hf.indexOf('footer') === 0) return { region: 'footer' };
      return { region: 'header' };
    }

    // The browser pastes into these editors itself; the paste is only noted here and recorded
    // once the editor reports the inserted text.
    function bindDocumentPasteEvidence() {
      var d0 = doc();
      var pending = new Map();
      d0.addEventListener('paste', function (event) {
        if (protectedDoc()) return;
        var editor = closestTo(event.target, NATIVE_EDITORS);
        if (!editor) return;
        var data = event.clipboardData;
        var plain = data ? text(data.getData('text/plain')) : '';
        var html = data ? text(data.getData('text/html')) : '';
        pending.set(editor, plain || evidenceText(sanitizeDocumentPasteHtml(html, 'source')));
        (root.setTimeout || setTimeout)(function () { pending.delete(editor); }, 0);
      }, true);
      d0.addEventListener('input', function (event) {
        var e = evidence();
        var editor = closestTo(event.target, NATIVE_EDITORS);
        if (editor && event.inputType === 'insertFromPaste' && pending.has(editor)) {
          var value = pending.get(editor);
          pending.delete(editor);
          recordEvidence(value, nativeRegion(editor));
        } else if (e && typeof e.clear === 'function') {
          e.clear();
        }
      }, true);
      var s = stack();
      if (s && s.addEventListener) {
        s.addEventListener('pointerdown', function () { var e = evidence(); if (e && e.clear) e.clear(); }, true);
      }
      d0.addEventListener('keydown', function (event) {
        if (event.key === 'Escape') { var e = evidence(); if (e && e.clear) e.clear(); }
      }, true);
    }

    // One call wires the clipboard events of the editor: pastes in page contents and note
    // editors, and, when the host offers no clipboard functions (the keyboard shortcuts then
    // copy and cut without an event), the document's copy and cut events.
    function bindClipboardEvents() {
      var s = stack();
      if (!s || s.__talvoClipboardBound) return false;
      s.__talvoClipboardBound = true;
      s.addEventListener('paste', function (event) {
        if (closestTo(event.target, NOTE_EDITOR)) {
          handleNotePaste(event);
          return;
        }
        if (closestTo(event.target, '.page-content') && !closestTo(event.target, NATIVE_EDITORS)) {
          handleDocumentPaste(event).catch(function (error) {
            if (root.console) root.console.error('[Talvo Voduz] Paste failed:', error);
          });
        }
      });
      ['copy', 'cut'].forEach(function (name) {
        doc().addEventListener(name, function (event) {
          if (desktopClipboardAvailable(api())) return;
          var sel = doc().getSelection ? doc().getSelection() : null;
          var node = sel && sel.rangeCount ? sel.anchorNode : null;
          if (!closestTo(node, '.page-content') && !closestTo(node, NOTE_EDITOR)) return;
          if (closestTo(node, NATIVE_EDITORS)) return;
          copyOrCutSelection(name === 'cut', event);
        });
      });
      bindDocumentPasteEvidence();
      return true;
    }

    return Object.freeze({
      bindClipboardEvents: bindClipboardEvents,
      handleNotePaste: handleNotePaste,
      bindDocumentPasteEvidence: bindDocumentPasteEvidence,
      handleDocumentPaste: handleDocumentPaste,
      pasteFromClipboard: pasteFromClipboard,
      commitDocumentPaste: commitDocumentPaste,
      insertDocumentPaste: insertDocumentPaste,
      pasteOfficeContentWithEvidence: pasteOfficeContentWithEvidence,
      pasteTalvoOfficeEnvelope: pasteTalvoOfficeEnvelope,
      copyOrCutSelection: copyOrCutSelection,
      copySelectedDocumentObjects: copySelectedDocumentObjects,
      clipboardPayloadForSelection: clipboardPayloadForSelection,
      documentPasteContext: documentPasteContext,
      recordTrackedBodyPaste: recordTrackedBodyPaste
    });
  }

  root.TalvoDocumentPasteController = Object.freeze({
    VERSION: VERSION,
    MARKER: MARKER,
    MAX_HTML: MAX_HTML,
    MAX_PASTE_TEXT: MAX_PASTE_TEXT,
    MAX_TABLE_NESTING: MAX_TABLE_NESTING,
    MESSAGES: MESSAGES,
    SAFE_TAGS: SAFE_TAGS,
    DROP_TAGS: DROP_TAGS,
    SOURCE_STYLES: SOURCE_STYLES,
    MERGE_STYLES: MERGE_STYLES,
    BLOCK_TAGS: BLOCK_TAGS,
    SIMPLE_TEXT_BLOCKS: Object.freeze(SIMPLE_TEXT_BLOCKS.slice()),
    UNAVAILABLE: UNAVAILABLE,
    plainTextToDocumentHtml: plainTextToDocumentHtml,
    clipboardPlainText: clipboardPlainText,
    sanitizeDocumentPasteHtml: sanitizeDocumentPasteHtml,
    sanitizeObjectHtml: sanitizeObjectHtml,
    normalizedDocumentPasteHtml: normalizedDocumentPasteHtml,
    prepareDocumentPaste: prepareDocumentPaste,
    plainTextOf: plainTextOf,
    htmlPlainText: htmlPlainText,
    desktopClipboardAvailable: desktopClipboardAvailable,
    writeClipboardEvent: writeClipboardEvent,
    writeClipboard: writeClipboard,
    readClipboard: readClipboard,
    topLevelNodes: topLevelNodes,
    hasBlockContent: hasBlockContent,
    isTalvoDocumentClipboardHtml: isTalvoDocumentClipboardHtml,
    safeHref: safeHref,
    safeImageSource: safeImageSource,
    createDocumentClipboard: createDocumentClipboard
  });
})(typeof window !== 'undefined' ? window : globalThis);
