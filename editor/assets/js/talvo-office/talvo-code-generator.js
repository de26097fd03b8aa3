// TalvoCodeGenerator: turns a text into a QR code (matrix from the vendored qrcode-generator) or one of six
// linear barcodes (the encoders and check digits are ours) and draws it as a self-contained SVG picture.
// It builds the SVG with DOM calls, never by pasting the student's text into markup, and draws nothing on bad input.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MIME = 'image/svg+xml';

  const QR_LEVEL = 'M';
  const QR_QUIET_DEFAULT = 4;
  const QR_MODULE_DEFAULT = 6;
  // Byte-mode capacity of the largest symbol (version 40) at level M.
  const QR_MAX_BYTES = 2331;

  const BAR_HEIGHT = 96;
  const BAR_MODULE = 2;
  const LABEL_BAND = 24;
  const LABEL_BASELINE = 18;
  const LABEL_FONT = 'Arial, sans-serif';
  const LABEL_SIZE = 14;

  const MESSAGES = Object.freeze({
    qrEmpty: 'QR Code content is required.',
    qrTooLong: 'The text is too long for a QR code.',
    unknownFormat: 'Unsupported barcode format: ',
    code128Empty: 'Code 128 content is required.',
    code128Charset: 'Code 128 browser fallback supports printable ASCII characters.',
    code39Empty: 'Code 39 content is required.',
    code39Charset: 'Code 39 contains unsupported characters.',
    digitsOnly: ' requires digits only.',
    checkDigit: ' check digit is invalid.'
  });

  // A refusal the editor can show as it is: the message is ours, and `key` names its translation.
  class CodeError extends Error {
    constructor(message, key, params) {
      super(message);
      this.name = 'CodeError';
      this.key = key;
      this.params = params || {};
    }
  }

  // ---- Code 128 (set B): the 107 symbol patterns as bar/space widths ----
  const CODE128 = Object.freeze([
    '212222', '222122', '222221', '121223', '121322', '131222', '122213', '122312', '132212', '221213',
    '221312', '231212', '112232', '122132', '122231', '113222', '123122', '123221', '223211', '221132',
    '221231', '213212', '223112', '312131', '311222', '321122', '321221', '312212', '322112', '322211',
    '212123', '212321', '232121', '111323', '131123', '131321', '112313', '132113', '132311', '211313',
    '231113', '231311', '112133', '112331', '132131', '113123', '113321', '133121', '313121', '211331',
    '231131', '213113', '213311', '213131', '311123', '311321', '331121', '312113', '312311', '332111',
    '314111', '221411', '431111', '111224', '111422', '121124', '121421', '141122', '141221', '112214',
    '112412', '122114', '122411', '142112', '142211', '241211', '221114', '413111', '241112', '134111',
    '111242', '121142', '121241', '114212', '124112', '124211', '411212', '421112', '421211', '212141',
    '214121', '412121', '111143', '111341', '131141', '114113', '114311', '411113', '411311', '113141',
    '114131', '311141', '411131', '211412', '211214', '211232', '2331112'
  ]);
  const CODE128_START_B = 104;
  const CODE128_STOP = 106;
  const CODE128_MOD = 103;

  // ---- Code 39: nine elements (bar first), w = wide ----
  const CODE39 = Object.freeze({
    '0': 'nnnwwnwnn', '1': 'wnnwnnnnw', '2': 'nnwwnnnnw', '3': 'wnwwnnnnn', '4': 'nnnwwnnnw',
    '5': 'wnnwwnnnn', '6': 'nnwwwnnnn', '7': 'nnnwnnwnw', '8': 'wnnwnnwnn', '9': 'nnwwnnwnn',
    A: 'wnnnnwnnw', B: 'nnwnnwnnw', C: 'wnwnnwnnn', D: 'nnnnwwnnw', E: 'wnnnwwnnn', F: 'nnwnwwnnn',
    G: 'nnnnnwwnw', H: 'wnnnnwwnn', I: 'nnwnnwwnn', J: 'nnnnwwwnn', K: 'wnnnnnnww', L: 'nnwnnnnww',
    M: 'wnwnnnnwn', N: 'nnnnwnnww', O: 'wnnnwnnwn', P: 'nnwnwnnwn', Q: 'nnnnnnwww', R: 'wnnnnnwwn',
    S: 'nnwnnnwwn', T: 'nnnnwnwwn', U: 'wwnnnnnnw', V: 'nwwnnnnnw', W: 'wwwnnnnnn', X: 'nwnnwnnnw',
    Y: 'wwnnwnnnn', Z: 'nwwnwnnnn', '-': 'nwnnnnwnw', '.': 'wwnnnnwnn', ' ': 'nwwnnnwnn', '$': 'nwnwnwnnn',
    '/': 'nwnwnnnwn', '+': 'nwnnnwnwn', '%': 'nnnwnwnwn', '*': 'nwnnwnwnn'
  });
  const WIDE = 3;
  const NARROW = 1;

  // ---- EAN/UPC: L codes (R is the complement, G the reversed R), first-digit parity ----
  const EAN_L = Object.freeze(['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011']);
  const EAN_PARITY = Object.freeze(['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL']);
  const EAN_GUARD = '101';
  const EAN_CENTRE = '01010';

  // ---- ITF: five elements per digit ----
  const ITF = Object.freeze(['nnwwn', 'wnnnw', 'nwnnw', 'wwnnn', 'nnwnw', 'wnwnn', 'nwwnn', 'nnnww', 'wnnwn', 'nwnwn']);

  // format -> its dialog label, digit lengths and quiet zone (modules per side), in the dialog's order.
  const FORMATS = Object.freeze([
    Object.freeze({ format: 'code128', label: 'Code 128', quiet: 10 }),
    Object.freeze({ format: 'code39', label: 'Code 39', quiet: 10 }),
    Object.freeze({ format: 'ean13', label: 'EAN-13', quiet: 9, length: 13 }),
    Object.freeze({ format: 'ean8', label: 'EAN-8', quiet: 9, length: 8 }),
    Object.freeze({ format: 'upca', label: 'UPC-A', quiet: 9, length: 12 }),
    Object.freeze({ format: 'itf14', label: 'ITF-14', quiet: 10, length: 14 })
  ]);
  const DEFAULT_FORMAT = 'code128';
  const formatInfo = (format) => FORMATS.find((f) => f.format === format) || null;

  // ---- check digits ----

  // GS1 modulo 10 of a digit body: weights 3, 1, 3, ... from the rightmost digit.
  function gs1CheckDigit(body) {
    let sum = 0;
    const s = String(body);
    for (let i = s.length - 1, w = 3; i >= 0; i--, w = 4 - w) sum += Number(s[i]) * w;
    return (10 - (sum % 10)) % 10;
  }

  // (text, format) -> the full digit string with a correct check digit, or a CodeError.
  function normalizeDigits(text, format) {
    const info = formatInfo(format);
    const name = info.label;
    const digits = String(text == null ? '' : text).replace(/[\s-]+/g, '');
    if (!digits || !/^[0-9]+$/.test(digits)) throw new CodeError(name + MESSAGES.digitsOnly, 'codeDigitsOnly', { format: name });
    const full = info.length;
    if (digits.length === full - 1) return digits + gs1CheckDigit(digits);
    if (digits.length !== full) {
      throw new CodeError(name + ' requires ' + (full - 1) + ' or ' + full + ' digits.', 'codeDigitLength', { format: name, short: full - 1, full });
    }
    if (Number(digits[full - 1]) !== gs1CheckDigit(digits.slice(0, -1))) throw new CodeError(name + MESSAGES.checkDigit, 'codeCheckDigit', { format: name });
    return digits;
  }

  // ---- run lists: widths in modules, alternating bar and space, starting with a bar ----

  function runsFromWidths(widthStrings) {
    const runs = [];
    for (const w of widthStrings) for (const c of w) runs.push(Number(c));
    return runs;
  }

  function runsFromBits(bits) {
    const runs = [];
    let current = '1';
    let count = 0;
    for (const b of bits) {
      if (b === current) { count++; continue; }
      runs.push(count);
      current = b;
      count = 1;
    }
    runs.push(count);
    return runs;
  }

  function code128Values(text) {
    const s = String(text == null ? '' : text);
    if (!s) throw new CodeError(MESSAGES.code128Empty, 'code128Empty');
    const values = [];
    for (const ch of s) {
      const code = ch.codePointAt(0);
      if (code < 32 || code > 126) throw new CodeError(MESSAGES.code128Charset, 'code128Charset');
      values.push(code - 32);
    }
    let sum = CODE128_START_B;
    values.forEach((v, i) => { sum += v * (i + 1); });
    return { values, check: sum % CODE128_MOD };
  }

  function encodeCode128(text) {
    const { values, check } = code128Values(text);
    const symbols = [CODE128_START_B, ...values, check, CODE128_STOP];
    return { runs: runsFromWidths(symbols.map((v) => CODE128[v])), label: String(text) };
  }

  function encodeCode39(text) {
    const s = String(text == null ? '' : text).trim().toUpperCase();
    if (!s) throw new CodeError(MESSAGES.code39Empty, 'code39Empty');
    for (const ch of s) if (ch === '*' || !Object.prototype.hasOwnProperty.call(CODE39, ch)) throw new CodeError(MESSAGES.code39Charset, 'code39Charset');
    const runs = [];
    const chars = '*' + s + '*';
    for (let i = 0; i < chars.length; i++) {
      if (i > 0) runs.push(NARROW);
      for (const e of CODE39[chars[i]]) runs.push(e === 'w' ? WIDE : NARROW);
    }
    return { runs, label: s };
  }

  const eanR = (d) => EAN_L[d].replace(/[01]/g, (b) => (b === '0' ? '1' : '0'));
  const eanG = (d) => eanR(d).split('').reverse().join('');

  function ean13Bits(digits) {
    const parity = EAN_PARITY[Number(digits[0])];
    let bits = EAN_GUARD;
    for (let i = 1; i <= 6; i++) bits += parity[i - 1] === 'L' ? EAN_L[Number(digits[i])] : eanG(Number(digits[i]));
    bits += EAN_CENTRE;
    for (let i = 7; i <= 12; i++) bits += eanR(Number(digits[i]));
    return bits + EAN_GUARD;
  }

  function encodeEan13(text) {
    const digits = normalizeDigits(text, 'ean13');
    return { runs: runsFromBits(ean13Bits(digits)), label: digits };
  }

  function encodeEan8(text) {
    const digits = normalizeDigits(text, 'ean8');
    let bits = EAN_GUARD;
    for (let i = 0; i < 4; i++) bits += EAN_L[Number(digits[i])];
    bits += EAN_CENTRE;
    for (let i = 4; i < 8; i++) bits += eanR(Number(digits[i]));
    bits += EAN_GUARD;
    return { runs: runsFromBits(bits), label: digits };
  }

  function encodeUpca(text) {
    const digits = normalizeDigits(text, 'upca');
    return { runs: runsFromBits(ean13Bits('0' + digits)), label: digits };
  }

  function encodeItf14(text) {
    const digits = normalizeDigits(text, 'itf14');
    const w = (e) => (e === 'w' ? WIDE : NARROW);
    const runs = [NARROW, NARROW, NARROW, NARROW];
    for (let i = 0; i < digits.length; i += 2) {
      const bars = ITF[Number(digits[i])];
      const spaces = ITF[Number(digits[i + 1])];
      for (let k = 0; k < 5; k++) runs.push(w(bars[k]), w(spaces[k]));
    }
    runs.push(WIDE, NARROW, NARROW);
    return { runs, label: digits };
  }

  const ENCODERS = Object.freeze({
    code128: encodeCode128, code39: encodeCode39, ean13: encodeEan13, ean8: encodeEan8, upca: encodeUpca, itf14: encodeItf14
  });

  // ---- drawing ----

  function svgDocument(doc) {
    const d = doc || (root && root.document);
    if (!d || typeof d.createElementNS !== 'function') throw new Error('TalvoCodeGenerator: missing dependencies');
    return d;
  }
  function svgElement(doc, name, attrs) {
    const el = doc.createElementNS(SVG_NS, name);
    for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
    return el;
  }
  function serialize(svg) {
    const S = (root && root.XMLSerializer) || (typeof XMLSerializer !== 'undefined' ? XMLSerializer : null);
    return S ? new S().serializeToString(svg) : svg.outerHTML;
  }
  function frame(doc, width, height) {
    const svg = svgElement(doc, 'svg', { width, height, viewBox: '0 0 ' + width + ' ' + height });
    svg.appendChild(svgElement(doc, 'rect', { x: 0, y: 0, width, height, fill: '#ffffff' }));
    return svg;
  }

  // (runs, quiet, label, doc) -> SVG text: bars 96 px high, 2 px per module, label centred below.
  function svgBars(runs, quiet, label, doc) {
    const d = svgDocument(doc);
    const total = runs.reduce((a, b) => a + b, 0);
    const width = (total + 2 * quiet) * BAR_MODULE;
    const height = BAR_HEIGHT + (label ? LABEL_BAND : 0);
    const svg = frame(d, width, height);
    const bars = svgElement(d, 'g', { fill: '#000000', 'shape-rendering': 'crispEdges' });
    let x = quiet;
    runs.forEach((w, i) => {
      if (i % 2 === 0) bars.appendChild(svgElement(d, 'rect', { x: x * BAR_MODULE, y: 0, width: w * BAR_MODULE, height: BAR_HEIGHT }));
      x += w;
    });
    svg.appendChild(bars);
    if (label) {
      const text = svgElement(d, 'text', {
        x: width / 2, y: BAR_HEIGHT + LABEL_BASELINE, 'text-anchor': 'middle', 'font-family': LABEL_FONT, 'font-size': LABEL_SIZE, fill: '#000000'
      });
      text.textContent = label;
      svg.appendChild(text);
    }
    return serialize(svg);
  }

  // (text, format) -> {format, runs, label}, or a CodeError.
  function encode(text, format) {
    const f = String(format == null || format === '' ? DEFAULT_FORMAT : format).toLowerCase();
    const encoder = Object.prototype.hasOwnProperty.call(ENCODERS, f) ? ENCODERS[f] : null;
    if (!encoder) throw new CodeError(MESSAGES.unknownFormat + String(format), 'codeUnknownFormat', { format: String(format) });
    return Object.assign({ format: f }, encoder(text));
  }

  function barcodeSvg(text, format, doc) {
    const { format: f, runs, label } = encode(text, format);
    return { svg: svgBars(runs, formatInfo(f).quiet, label, doc), format: f, label, runs };
  }

  function utf8Bytes(text) {
    if (typeof TextEncoder !== 'undefined') return Array.from(new TextEncoder().encode(text));
    return Array.from(unescape(encodeURIComponent(text)), (c) => c.charCodeAt(0));
  }

  // (text) -> the QR matrix {count, isDark(r, c)}; the symbol carries the text's UTF-8 bytes in byte mode.
  function qrMatrix(text) {
    const s = String(text == null ? '' : text);
    if (!s) throw new CodeError(MESSAGES.qrEmpty, 'qrCodeRequired');
    const bytes = utf8Bytes(s);
    if (bytes.length > QR_MAX_BYTES) throw new CodeError(MESSAGES.qrTooLong, 'qrCodeTooLong', { max: QR_MAX_BYTES });
    const factory = root && root.qrcode;
    if (typeof factory !== 'function') throw new Error('TalvoCodeGenerator: missing dependencies');
    const qr = factory(0, QR_LEVEL);
    // One 8-bit character per byte, read back byte for byte by the library's default conversion.
    const data = String.fromCharCode(...bytes);
    const previous = factory.stringToBytes;
    factory.stringToBytes = factory.stringToBytesFuncs && factory.stringToBytesFuncs['default'] ? factory.stringToBytesFuncs['default'] : previous;
    try {
      qr.addData(data, 'Byte');
      qr.make();
    } catch (err) {
      // The library's own text ("code length overflow") is not for students.
      throw new CodeError(MESSAGES.qrTooLong, 'qrCodeTooLong', { max: QR_MAX_BYTES });
    } finally {
      factory.stringToBytes = previous;
    }
    const count = qr.getModuleCount();
    return { count, isDark: (r, c) => qr.isDark(r, c) };
  }

  function qrSvg(text, options, doc) {
    const o = options || {};
    const quiet = Math.max(0, Math.floor(Number.isFinite(Number(o.quiet)) && o.quiet !== null && o.quiet !== '' ? Number(o.quiet) : QR_QUIET_DEFAULT));
    const m = Math.max(1, Math.floor(Number.isFinite(Number(o.module)) && o.module !== null && o.module !== '' ? Number(o.module) : QR_MODULE_DEFAULT));
    const matrix = qrMatrix(text);
    const d = svgDocument(doc);
    const size = (matrix.count + 2 * quiet) * m;
    const svg = frame(d, size, size);
    let path = '';
    for (let r = 0; r < matrix.count; r++) {
      for (let c = 0; c < matrix.count; c++) {
        if (matrix.isDark(r, c)) path += 'M' + (c + quiet) * m + ' ' + (r + quiet) * m + 'h' + m + 'v' + m + 'h-' + m + 'z';
      }
    }
    svg.appendChild(svgElement(d, 'path', { d: path, fill: '#000000', 'shape-rendering': 'crispEdges' }));
    return serialize(svg);
  }

  function dataUrl(svg) {
    const btoa = root && typeof root.btoa === 'function' ? root.btoa.bind(root) : null;
    if (!btoa) return 'data:' + MIME + ';charset=utf-8,' + encodeURIComponent(svg);
    const bytes = utf8Bytes(svg);
    let binary = '';
    // In slices: a large symbol's SVG would overflow the argument list of one call.
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.slice(i, i + 8192));
    return 'data:' + MIME + ';base64,' + btoa(binary);
  }

  function generateQrCode(text, options) {
    return new Promise((resolve) => {
      const svg = qrSvg(text, options);
      resolve({ dataUrl: dataUrl(svg), name: 'qr-code.svg', format: 'qr', mime: MIME, svg });
    });
  }

  function generateBarcode(text, format) {
    return new Promise((resolve) => {
      const result = barcodeSvg(text, format);
      resolve({ dataUrl: dataUrl(result.svg), name: 'barcode-' + result.format + '.svg', format: result.format, mime: MIME, svg: result.svg });
    });
  }

  root.TalvoCodeGenerator = Object.freeze({
    VERSION, FORMATS, DEFAULT_FORMAT, MESSAGES, QR_MAX_BYTES, CodeError,
    gs1CheckDigit, normalizeDigits, code128Values,
    encode,
    qrMatrix, qrSvg, barcodeSvg, svgBars, dataUrl, generateQrCode, generateBarcode
  });
})(typeof window !== 'undefined' ? window : globalThis);
