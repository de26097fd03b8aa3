// Turns the document into Rich Text Format, plain text and a standalone HTML page for File > Export.
// It never writes a file itself and never lets script, event handlers or remote addresses into an
// exported page: the HTML carries only inline styles, embedded images and a locked-down policy.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';

  // Editor furniture and active content never reach an exported file.
  var DROP_SELECTOR = 'script,iframe,object,embed,form,input,select,textarea,button,[data-editor-ui],' +
    '.doc-object-quick-toolbar,.doc-table-canvas-toolbar';
  var HTML_DROP_SELECTOR = 'style,link,meta,base,foreignObject,animate,animateMotion,animateTransform,set';
  var BLOCK_TAGS = { P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, DIV: 1, BLOCKQUOTE: 1, PRE: 1,
    SECTION: 1, ARTICLE: 1, HEADER: 1, FOOTER: 1 };
  var TAG_WORDS = { STRONG: '\\b', B: '\\b', EM: '\\i', I: '\\i', U: '\\ul', S: '\\strike', STRIKE: '\\strike',
    SUP: '\\super', SUB: '\\sub' };
  var ALIGN_LETTER = { left: 'l', right: 'r', center: 'c', justify: 'j' };
  var RTF_HEAD = '{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24\n';
  var SAFE_URL = /^(#|https?:|mailto:|tel:|data:image\/(png|jpeg|jpg|gif|webp|avif|bmp);base64,)/i;
  var CSP = "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";
  var PAGE_STYLE = [
    'body{margin:0;background:#eceff4;color:#172333;font:12pt Arial,sans-serif}',
    '.print-page{position:relative;box-sizing:border-box;margin:16px auto;background:#fff;overflow:hidden;box-shadow:0 1px 5px #0002}',
    '.print-content,.print-header,.print-footer,.print-number,.page-footnotes{position:absolute}',
    '.print-content{column-fill:auto}',
    '[data-talvo-auto-hyphen]{display:contents}',
    '[data-talvo-auto-hyphen]::after{content:"\\00ad"}',
    'table{border-collapse:collapse}',
    'img{max-width:100%}',
    '.doc-chart svg,.doc-shape svg{display:block;width:100%;height:100%}',
    '.doc-chart,.doc-shape{display:inline-block;position:relative;vertical-align:middle}',
    '.doc-object-transform-overlay{display:none}',
    '@media print{body{background:#fff}.print-page{box-shadow:none;margin:0}.print-page+.print-page{break-before:page}}'
  ].join('\n');

  function text(value) { return value === undefined || value === null ? '' : String(value); }

  function ownerDocument() {
    var doc = root.document;
    if (!doc) throw new Error('TalvoDocumentTextExport: no document to parse with');
    return doc;
  }

  // The body HTML as an inert fragment: a template never runs scripts or loads images.
  function fragmentOf(html) {
    var template = ownerDocument().createElement('template');
    template.innerHTML = text(html);
    var content = template.content;
    Array.prototype.slice.call(content.querySelectorAll(DROP_SELECTOR)).forEach(function (el) { el.remove(); });
    return content;
  }

  function rtfEscape(value) {
    var s = text(value);
    var out = '';
    for (var i = 0; i < s.length; i += 1) {
      var ch = s.charAt(i);
      var code = s.charCodeAt(i);
      if (ch === '\\' || ch === '{' || ch === '}') out += '\\' + ch;
      else if (ch === '\t') out += '\\tab ';
      else if (ch === '\n') out += '\\line ';
      else if (code < 0x20) continue;
      else if (code >= 0x7f) out += '\\u' + (code >= 32768 ? code - 65536 : code) + '?';
      else out += ch;
    }
    return out;
  }

  function htmlEscape(value) {
    return text(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function styleOf(el) { return el && el.style ? el.style : null; }

  // Control words an element adds to its content: tag first, then its inline style, each once.
  function controlWords(el) {
    var words = [];
    var add = function (w) { if (words.indexOf(w) < 0) words.push(w); };
    if (TAG_WORDS[el.tagName]) add(TAG_WORDS[el.tagName]);
    var st = styleOf(el);
    if (st) {
      var weight = text(st.fontWeight).trim().toLowerCase();
      if (weight === 'bold' || weight === 'bolder' || (/^\d+$/.test(weight) && Number(weight) >= 600 && Number(weight) <= 900)) add('\\b');
      if (text(st.fontStyle).trim().toLowerCase() === 'italic') add('\\i');
      var decoration = (text(st.textDecoration) + ' ' + text(st.textDecorationLine)).toLowerCase();
      if (decoration.indexOf('underline') >= 0) add('\\ul');
      var size = /^\s*(\d+(?:\.\d+)?)(px|pt)\s*$/i.exec(text(st.fontSize));
      if (size) {
        var half = Math.round(Number(size[1]) * (size[2].toLowerCase() === 'px' ? 1.5 : 2));
        add('\\fs' + Math.min(480, Math.max(2, half)));
      }
    }
    if (/^H[1-6]$/.test(el.tagName)) {
      add('\\b');
      add(el.tagName === 'H1' ? '\\fs36' : '\\fs28');
    }
    return words;
  }

  function chartTitle(el) {
    try {
      var config = JSON.parse(el.getAttribute('data-chart-config'));
      return config && typeof config === 'object' ? text(config.title) : null;
    } catch (error) {
      return null;
    }
  }

  // One walk serves both formats: `rtf` picks the escapes and control words.
  function createWalker(rtf) {
    var PAR = rtf ? '\\par\n' : '\n';
    var esc = rtf ? rtfEscape : text;

    function children(node, depth) {
      var out = '';
      for (var child = node.firstChild; child; child = child.nextSibling) out += walk(child, depth);
      return out;
    }

    function list(el, depth) {
      var out = '';
      var ordered = el.tagName === 'OL';
      var start = parseInt(el.getAttribute('start'), 10);
      if (!Number.isFinite(start)) start = 1;
      var index = 0;
      for (var li = el.firstElementChild; li; li = li.nextElementSibling) {
        if (li.tagName !== 'LI') continue;
        var lead = rtf ? '\\pard\\li' + (360 * depth) + ' ' : new Array(depth + 1).join('  ');
        var marker = ordered ? (start + index) + '. ' : (rtf ? rtfEscape('• ') : '• ');
        out += lead + marker + stripTrailingPars(children(li, depth + 1)) + PAR;
        index += 1;
      }
      if (rtf) out += '\\pard ';
      return out;
    }

    function stripTrailingPars(value) {
      var s = value;
      for (;;) {
        if (s.length >= PAR.length && s.slice(-PAR.length) === PAR) s = s.slice(0, -PAR.length);
        else return s;
      }
    }

    function row(el, depth) {
      var cells = [];
      for (var cell = el.firstElementChild; cell; cell = cell.nextElementSibling) {
        if (cell.tagName === 'TD' || cell.tagName === 'TH') cells.push(stripTrailingPars(children(cell, depth)));
      }
      return cells.join(rtf ? '\\tab ' : '\t') + PAR;
    }

    function element(el, depth) {
      var tag = el.tagName;
      if (tag === 'BR') return rtf ? '\\line ' : '\n';
      if (tag === 'IMG') return esc(el.getAttribute('alt'));
      if (tag === 'svg' || tag === 'SVG' || el.classList.contains('doc-endnotes') ||
          el.getAttribute('data-doc-generated') === 'endnotes') return '';
      if (el.classList.contains('doc-chart') && el.hasAttribute('data-chart-config')) {
        var title = chartTitle(el);
        return title === null ? '' : esc(title) + PAR;
      }
      if (tag === 'UL' || tag === 'OL') return list(el, depth);
      if (tag === 'TR') return row(el, depth);
      var content = children(el, depth);
      var block = BLOCK_TAGS[tag] === 1;
      if (!rtf) return block ? content + PAR : content;
      var words = controlWords(el);
      if (words.length && content) content = '{' + words.join('') + ' ' + content + '}';
      if (!block) return content;
      var st = styleOf(el);
      var letter = st ? ALIGN_LETTER[text(st.textAlign).trim().toLowerCase()] : '';
      if (letter) return '{\\pard\\q' + letter + ' ' + content + PAR + '}';
      return content + PAR;
    }

    function walk(node, depth) {
      if (node.nodeType === 3) return esc(node.nodeValue);
      if (node.nodeType === 1) return element(node, depth);
      if (node.nodeType === 11) return children(node, depth);
      return '';
    }

    function notes(model, labels) {
      var out = '';
      var all = model && model.notes && typeof model.notes === 'object' ? model.notes : {};
      var names = labels && typeof labels === 'object' ? labels : {};
      ['footnotes', 'endnotes'].forEach(function (kind) {
        var listed = Array.isArray(all[kind]) ? all[kind] : [];
        if (!listed.length) return;
        out += PAR + esc(names[kind] || (kind === 'footnotes' ? 'Footnotes' : 'Endnotes')) + PAR;
        listed.forEach(function (note, i) {
          var record = note && typeof note === 'object' ? note : {};
          var body = typeof record.html === 'string' && record.html
            ? stripTrailingPars(walk(fragmentOf(record.html), 0)) : esc(record.text);
          out += (i + 1) + '. ' + body + PAR;
        });
      });
      return out;
    }

    return function (model, labels) {
      var body = walk(fragmentOf(model && model.html), 0);
      return body + notes(model, labels);
    };
  }

  var rtfWalk = createWalker(true);
  var txtWalk = createWalker(false);

  function rtf(model, labels) {
    return RTF_HEAD + rtfWalk(model, labels) + '}';
  }

  function txt(model, labels) {
    return txtWalk(model, labels).replace(/\n+$/, '') + '\n';
  }

  function sanitizeHolder(holder) {
    Array.prototype.slice.call(holder.querySelectorAll(DROP_SELECTOR + ',' + HTML_DROP_SELECTOR))
      .forEach(function (el) { el.remove(); });
    Array.prototype.slice.call(holder.querySelectorAll('*')).forEach(function (el) {
      Array.prototype.slice.call(el.attributes).forEach(function (attr) {
        var name = attr.name.toLowerCase();
        var local = name.replace(/^xlink:/, '');
        if (name.indexOf('on') === 0 || name === 'contenteditable' || name === 'srcset' || name === 'ping') {
          el.removeAttribute(attr.name);
        } else if ((local === 'href' || local === 'src') && !SAFE_URL.test(attr.value.trim())) {
          el.removeAttribute(attr.name);
        }
      });
    });
  }

  function html(payload, title) {
    var data = payload && typeof payload === 'object' ? payload : {};
    var doc = ownerDocument();
    var holder = doc.createElement('div');
    var template = doc.createElement('template');
    template.innerHTML = text(data.html);
    holder.appendChild(template.content);
    sanitizeHolder(holder);
    var lang = text(data.lang || data.language || (doc.documentElement && doc.documentElement.lang)) || 'en';
    return '<!doctype html>\n<html lang="' + htmlEscape(lang) + '"><head><meta charset="utf-8">' +
      '<meta name="viewport" content="width=device-width, initial-scale=1">' +
      '<meta http-equiv="Content-Security-Policy" content="' + htmlEscape(CSP) + '">' +
      '<title>' + htmlEscape(title) + '</title><style>' + PAGE_STYLE + '</style></head><body>' +
      holder.innerHTML + '</body></html>\n';
  }

  root.TalvoDocumentTextExport = Object.freeze({
    VERSION: VERSION,
    rtf: rtf,
    txt: txt,
    html: html,
    rtfEscape: rtfEscape
  });
})(typeof window !== 'undefined' ? window : globalThis);
