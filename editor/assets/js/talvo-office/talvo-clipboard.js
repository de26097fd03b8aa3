// The office clipboard envelope: a small JSON record (tables, charts, shapes, objects) carried as
// its own clipboard type or embedded in copied HTML, so content keeps its structure between
// documents. Decoding trusts nothing: a wrong kind, version, size or encoding yields nothing, and
// the table markup it builds sets cell styles through the DOM style API, never by concatenation.
(function (root) {
  'use strict';

  var VERSION = '1.1.0';
  var KIND = 'talvo-office-clipboard';
  var ENVELOPE_VERSION = 1;
  var MIME = 'application/x-talvo-office';
  var WEB_MIME = 'web ' + MIME;
  var HTML_ATTR = 'data-talvo-office-clipboard';
  var ITEM_TYPES = ['table', 'chart', 'shape', 'image', 'text', 'objects'];
  // Longest encoded envelope accepted or produced (characters of Base64): an envelope beyond it is
  // ignored rather than decoded into memory.
  var MAX_ENCODED = 16 * 1024 * 1024;
  var DEFAULT_CELL_PT = 11;
  var MM_PER_PX = 25.4 / 96;
  var EMBED_PATTERN = new RegExp(HTML_ATTR + '\\s*=\\s*(?:"([^"]*)"|\'([^\']*)\')', 'i');

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function copyObject(value) {
    if (!isObject(value)) return {};
    try {
      var copied = JSON.parse(JSON.stringify(value));
      return isObject(copied) ? copied : {};
    } catch (error) {
      return {};
    }
  }

  function escapeHtml(value) {
    return text(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function unescapeAttribute(value) {
    return text(value).replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>').replace(/&#x2F;/gi, '/').replace(/&#43;/g, '+').replace(/&#61;/g, '=')
      .replace(/&amp;/g, '&');
  }

  function normalizeItem(item) {
    if (!isObject(item)) return null;
    var type = text(item.type).toLowerCase();
    if (ITEM_TYPES.indexOf(type) < 0) return null;
    return {
      type: type,
      id: text(item.id),
      name: text(item.name),
      data: copyObject(item.data),
      style: copyObject(item.style),
      geometry: copyObject(item.geometry),
      accessibility: copyObject(item.accessibility),
      native: isObject(item.native) ? copyObject(item.native) : null
    };
  }

  function createEnvelope(options) {
    var o = isObject(options) ? options : {};
    var items = Array.isArray(o.items) ? o.items : [];
    return {
      kind: KIND,
      version: ENVELOPE_VERSION,
      createdAt: new Date().toISOString(),
      source: { app: text(o.sourceApp) || 'unknown', version: text(o.sourceVersion) },
      items: items.map(normalizeItem).filter(Boolean),
      metadata: copyObject(o.metadata)
    };
  }

  // A decoded record becomes an envelope again through the same normalisation, so foreign item
  // types and odd field types never reach the editor.
  function normalizeEnvelope(value) {
    if (!isObject(value) || value.kind !== KIND || value.version !== ENVELOPE_VERSION) return null;
    var source = isObject(value.source) ? value.source : {};
    var envelope = createEnvelope({
      sourceApp: source.app, sourceVersion: source.version, items: value.items, metadata: value.metadata
    });
    if (typeof value.createdAt === 'string') envelope.createdAt = value.createdAt;
    return envelope;
  }

  function utf8Base64(value) {
    var bytes = new TextEncoder().encode(value);
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return root.btoa(binary);
  }

  function base64Utf8(value) {
    var binary = root.atob(value);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  }

  // The encoded form, or '' when the envelope is not one or would exceed the size cap.
  function encodeEnvelope(envelope) {
    var normal = normalizeEnvelope(envelope);
    if (!normal) return '';
    var encoded = utf8Base64(JSON.stringify(normal));
    return encoded.length > MAX_ENCODED ? '' : encoded;
  }

  function decodeEnvelope(encoded) {
    if (typeof encoded !== 'string') return null;
    var compact = encoded.replace(/\s+/g, '');
    if (!compact || compact.length > MAX_ENCODED) return null;
    if (!/^[A-Za-z0-9+/]+={0,2}$/.test(compact)) return null;
    try {
      return normalizeEnvelope(JSON.parse(base64Utf8(compact)));
    } catch (error) {
      return null;
    }
  }

  function htmlEmbed(html, envelope) {
    var encoded = encodeEnvelope(envelope);
    if (!encoded) return text(html);
    return '<div ' + HTML_ATTR + '="' + escapeHtml(encoded) + '">' + text(html) + '</div>';
  }

  function envelopeFromHtml(html) {
    var source = text(html);
    if (!source || source.length > MAX_ENCODED * 2) return null;
    var match = EMBED_PATTERN.exec(source);
    if (!match) return null;
    return decodeEnvelope(unescapeAttribute(match[1] !== undefined ? match[1] : match[2]));
  }

  // Looks in the clipboard's own type first, then in the copied HTML.
  function envelopeFromClipboard(payload) {
    var p = isObject(payload) ? payload : {};
    var candidates = [p.office, p[MIME], p[WEB_MIME]];
    for (var i = 0; i < candidates.length; i += 1) {
      if (typeof candidates[i] === 'string' && candidates[i]) {
        var decoded = decodeEnvelope(candidates[i]);
        if (decoded) return decoded;
      }
    }
    return envelopeFromHtml(p.html) || (text(p.text).indexOf(HTML_ATTR) >= 0 ? envelopeFromHtml(p.text) : null);
  }

  function itemsText(envelope) {
    return (envelope && Array.isArray(envelope.items) ? envelope.items : []).map(function (item) {
      return item.name || item.type;
    }).join('\n');
  }

  function clipboardPayload(envelope, overrides) {
    var o = isObject(overrides) ? overrides : {};
    var normal = normalizeEnvelope(envelope);
    var office = normal ? encodeEnvelope(normal) : '';
    var html = text(o.html);
    return {
      office: office,
      mime: MIME,
      webMime: WEB_MIME,
      text: o.text !== undefined && o.text !== null ? text(o.text) : itemsText(normal),
      html: office ? htmlEmbed(html, normal) : html,
      svg: text(o.svg),
      png: typeof o.png === 'string' && o.png ? o.png : null,
      envelope: normal
    };
  }

  function cellStyle(cells, r, c) {
    var row = Array.isArray(cells) ? cells[r] : null;
    var cell = Array.isArray(row) ? row[c] : null;
    return isObject(cell) && isObject(cell.s) ? cell.s : null;
  }

  function cellValue(value) {
    if (isObject(value)) return text(value.v !== undefined ? value.v : value.value);
    return text(value);
  }

  // Each declaration goes through the style API, which refuses what is not a value of the
  // property; the font family additionally loses characters that could end a declaration.
  function applyCellStyle(td, style) {
    if (!style) return;
    function set(property, value) {
      var v = text(value).trim();
      if (!v || v.length > 300 || /[<>]/.test(v) || /url\s*\(|expression\s*\(|javascript:/i.test(v)) return;
      try { td.style.setProperty(property, v); } catch (error) { /* refused value */ }
    }
    set('font-family', text(style.fontFamily).replace(/[<>;{}]/g, ''));
    var size = Number(style.fontSize);
    set('font-size', (Number.isFinite(size) && size > 0 && size <= 400 ? size : DEFAULT_CELL_PT) + 'pt');
    set('font-weight', style.fontWeight);
    set('font-style', style.fontStyle);
    set('text-decoration', style.textDecoration);
    set('color', style.color);
    set('background-color', style.background !== undefined && style.background !== null ? style.background : style.fill);
    set('text-align', style.textAlign);
  }

  function tableHtml(item) {
    var doc = root.document;
    var data = item && isObject(item.data) ? item.data : {};
    var matrix = Array.isArray(data.matrix) ? data.matrix : Array.isArray(data.values) ? data.values : [];
    if (!doc || !matrix.length) return '';
    var table = doc.createElement('table');
    var body = doc.createElement('tbody');
    table.appendChild(body);
    matrix.forEach(function (row, r) {
      var tr = doc.createElement('tr');
      (Array.isArray(row) ? row : [row]).forEach(function (value, c) {
        var td = doc.createElement('td');
        var content = cellValue(value);
        if (content) td.textContent = content;
        else td.appendChild(doc.createElement('br'));
        applyCellStyle(td, cellStyle(data.cells, r, c));
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
    return table.outerHTML;
  }

  function embeddedChartConfig(item) {
    var data = item && isObject(item.data) ? item.data : {};
    return isObject(data.config) ? copyObject(data.config) : null;
  }

  function positiveOr(value, fallback) {
    var n = Number(value);
    return Number.isFinite(n) && n > 0 ? n : fallback;
  }

  function documentShapeSpec(item) {
    var data = item && isObject(item.data) ? item.data : {};
    var geometry = item && isObject(item.geometry) ? item.geometry : {};
    var rotation = Number(geometry.rotation);
    return {
      shapeType: text(data.shapeType) || 'rectangle',
      text: text(data.text),
      style: item && isObject(item.style) ? copyObject(item.style) : {},
      widthPx: positiveOr(geometry.width, 300),
      heightPx: positiveOr(geometry.height, 180),
      rotation: Number.isFinite(rotation) ? rotation : 0
    };
  }

  function pxToMm(px) {
    var n = Number(px);
    return Number.isFinite(n) ? Math.round(n * MM_PER_PX * 100) / 100 : 0;
  }

  root.TalvoClipboard = Object.freeze({
    VERSION: VERSION,
    KIND: KIND,
    MIME: MIME,
    WEB_MIME: WEB_MIME,
    HTML_ATTR: HTML_ATTR,
    ITEM_TYPES: Object.freeze(ITEM_TYPES.slice()),
    MAX_ENCODED: MAX_ENCODED,
    createEnvelope: createEnvelope,
    normalizeItem: normalizeItem,
    encodeEnvelope: encodeEnvelope,
    decodeEnvelope: decodeEnvelope,
    htmlEmbed: htmlEmbed,
    envelopeFromHtml: envelopeFromHtml,
    envelopeFromClipboard: envelopeFromClipboard,
    clipboardPayload: clipboardPayload,
    tableHtml: tableHtml,
    embeddedChartConfig: embeddedChartConfig,
    documentShapeSpec: documentShapeSpec,
    pxToMm: pxToMm
  });
})(typeof window !== 'undefined' ? window : globalThis);
