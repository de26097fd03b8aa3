// QR codes and the six linear barcodes: check digits, refusals, drawn sizes, and a round trip through an
// independent decoder (Debian's zbarimg reading the SVG rasterised by rsvg-convert).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadPage, ROOT, thrown, rejection } from './support/page-env.mjs';

const win = loadPage([path.join(ROOT, 'node_modules/qrcode-generator/dist/qrcode.js'), 'talvo-office/talvo-code-generator.js']);
const C = win.TalvoCodeGenerator;
const modules = (text, format) => C.encode(text, format).runs.reduce((a, b) => a + b, 0);
const svgSize = (svg) => {
  const m = /<svg[^>]*\swidth="(\d+)"[^>]*\sheight="(\d+)"/.exec(svg);
  return [Number(m[1]), Number(m[2])];
};

test('GS1 check digits are appended to a short body and verified on a full one', () => {
  const cases = [
    ['ean13', '400638133393', '4006381333931'],
    ['ean13', '4006-3813 3393-1', '4006381333931'],
    ['ean8', '9638507', '96385074'],
    ['upca', '03600029145', '036000291452'],
    ['itf14', '1540014128876', '15400141288763'],
    ['ean13', '978020137962', '9780201379624']
  ];
  for (const [format, input, full] of cases) assert.equal(C.normalizeDigits(input, format), full, format + ' ' + input);
  assert.equal(C.encode('400638133393', 'EAN13').label, '4006381333931', 'upper-case format names are accepted');
});

test('refusals carry the application\'s own messages and draw nothing', () => {
  const cases = [
    [() => C.qrSvg(''), 'QR Code content is required.'],
    [() => C.qrSvg('x'.repeat(C.QR_MAX_BYTES + 1)), 'The text is too long for a QR code.'],
    [() => C.qrSvg('ž'.repeat(1200)), 'The text is too long for a QR code.'],
    [() => C.barcodeSvg('1', 'pdf417'), 'Unsupported barcode format: pdf417'],
    [() => C.barcodeSvg('', 'code128'), 'Code 128 content is required.'],
    [() => C.barcodeSvg('Kočka', 'code128'), 'Code 128 browser fallback supports printable ASCII characters.'],
    [() => C.barcodeSvg('   ', 'code39'), 'Code 39 content is required.'],
    [() => C.barcodeSvg('A*B', 'code39'), 'Code 39 contains unsupported characters.'],
    [() => C.barcodeSvg('a_b', 'code39'), 'Code 39 contains unsupported characters.'],
    [() => C.barcodeSvg('12345678901a', 'ean13'), 'EAN-13 requires digits only.'],
    [() => C.barcodeSvg('', 'upca'), 'UPC-A requires digits only.'],
    [() => C.barcodeSvg('123456', 'ean8'), 'EAN-8 requires 7 or 8 digits.'],
    [() => C.barcodeSvg('123456789012345', 'itf14'), 'ITF-14 requires 13 or 14 digits.'],
    [() => C.barcodeSvg('4006381333932', 'ean13'), 'EAN-13 check digit is invalid.'],
    [() => C.barcodeSvg('036000291453', 'upca'), 'UPC-A check digit is invalid.']
  ];
  for (const [fn, message] of cases) assert.equal(thrown(fn), message);
  const err = (() => { try { C.barcodeSvg('4006381333932', 'ean13'); } catch (e) { return e; } })();
  assert.equal(err.key, 'codeCheckDigit');
  assert.equal(err.params.format, 'EAN-13');
});

test('worked sizes: symbol widths, the QR picture and the Code 128 check value', async () => {
  assert.deepEqual(Array.from(C.code128Values('Hi').values), [40, 73]);
  assert.equal(C.code128Values('Hi').check, 84);
  const widths = [['ean13', '400638133393', 95], ['ean8', '9638507', 67], ['upca', '03600029145', 95],
    ['code39', 'A', 47], ['code128', 'Hi', 11 * 4 + 13]];
  for (const [format, text, total] of widths) assert.equal(modules(text, format), total, format);
  // ITF-14: start 4, seven pairs of 18, stop 5.
  assert.equal(modules('1540014128876', 'itf14'), 4 + 7 * 18 + 5);
  assert.deepEqual(svgSize(C.barcodeSvg('400638133393', 'ean13').svg), [226, 120]);
  assert.deepEqual(svgSize(C.barcodeSvg('A', 'code39').svg), [134, 120]);
  assert.equal(C.encode('a-1', 'code39').label, 'A-1');
  assert.deepEqual(svgSize(C.qrSvg('Hi')), [174, 174]);
  assert.deepEqual(svgSize(C.qrSvg('Hi', { quiet: 0, module: 1 })), [21, 21]);
  const qr = await C.generateQrCode('Hi');
  assert.equal(qr.name, 'qr-code.svg');
  assert.equal(qr.format, 'qr');
  assert.equal(qr.mime, 'image/svg+xml');
  assert.ok(qr.dataUrl.startsWith('data:image/svg+xml;base64,'));
  assert.equal(Buffer.from(qr.dataUrl.split(',')[1], 'base64').toString('utf8'), qr.svg);
  const bar = await C.generateBarcode('9638507', 'EAN8');
  assert.equal(bar.name, 'barcode-ean8.svg');
  assert.equal(await rejection(C.generateBarcode('A*B', 'code39')), 'Code 39 contains unsupported characters.');
});

test('the label is text, never markup', () => {
  const { svg } = C.barcodeSvg('<b>&"x', 'code128');
  assert.ok(svg.includes('&lt;b&gt;&amp;"x') || svg.includes('&lt;b&gt;&amp;&quot;x'));
  assert.ok(!svg.includes('<b>'));
});

test('every symbology and a Croatian QR code decode back to their text', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'talvo-codes-'));
  try {
    const cases = [
      ['qr', 'Čćžšđ: Kći šeta ulicom — ČĆŽŠĐ', null],
      ['code128', 'Talvo 128-Hi!', 'CODE-128'],
      ['code39', 'TALVO-39 $/+%', 'CODE-39'],
      ['ean13', '400638133393', 'EAN-13'],
      ['ean8', '9638507', 'EAN-8'],
      ['upca', '03600029145', 'UPC-A'],
      ['itf14', '1540014128876', 'I2/5']
    ];
    for (const [format, text, symbology] of cases) {
      const svg = format === 'qr' ? C.qrSvg(text) : C.barcodeSvg(text, format).svg;
      const svgFile = path.join(dir, format + '.svg');
      const pngFile = path.join(dir, format + '.png');
      writeFileSync(svgFile, svg);
      execFileSync('rsvg-convert', ['-b', 'white', '-o', pngFile, svgFile]);
      const args = format === 'qr' ? ['-q', '--raw', '-Sbinary', pngFile]
        : format === 'upca' ? ['-q', '-Supca.enable', pngFile] : ['-q', pngFile];
      const out = execFileSync('zbarimg', args);
      if (format === 'qr') {
        assert.equal(out.toString('utf8').replace(/\n$/, ''), text);
        continue;
      }
      const line = out.toString('utf8').trim();
      const [sym, data] = [line.slice(0, line.indexOf(':')), line.slice(line.indexOf(':') + 1)];
      assert.equal(sym, symbology, format);
      const expected = format === 'code128' || format === 'code39' ? text : C.encode(text, format).label;
      assert.equal(data, expected, format);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
