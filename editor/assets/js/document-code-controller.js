// TalvoDocumentCodeController: Insert > QR Code and Insert > Barcode, and editing a code picture again.
// The code lands as a picture that remembers its content and format, so it can be redrawn; a refusal
// is shown in the application's own words and never leaves a half-made picture in the document.
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentCodeController: missing dependencies';
  const CODE_SELECTOR = 'img[data-code-format]';
  const ATTR_FORMAT = 'data-code-format';
  const ATTR_CONTENT = 'data-code-content';
  const QR_FORMAT = 'qr';
  const INSERT_WRAP = 'front';
  const INSERT_ANCHOR = 'page';
  const CONTENT_ROWS = 3;

  function createCodeController(deps) {
    const d = deps || {};
    const need = ['document', 'tr', 'showToast', 'openQuickForm', 'insertImageSource', 'selectedObject', 'commit'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || root;
    const tr = d.tr;
    const generator = () => d.generator || win.TalvoCodeGenerator || null;
    const isProtected = () => typeof d.isProtected === 'function' && !!d.isProtected();

    // A refusal of the generator, in the catalogue's words with its values filled in.
    function refusalText(err) {
      if (!err || !err.key) return tr('codeGenerationUnavailable', 'Code generation is not available.');
      let text = tr(err.key, err.message);
      for (const [k, v] of Object.entries(err.params || {})) text = text.split('{' + k + '}').join(String(v));
      return text;
    }

    async function generate(content, format) {
      const g = generator();
      const desktop = win.talvoDesktop;
      const qr = format === QR_FORMAT;
      const fn = qr ? (desktop && typeof desktop.generateQrCode === 'function' ? desktop.generateQrCode.bind(desktop) : g && g.generateQrCode)
        : (desktop && typeof desktop.generateBarcode === 'function' ? desktop.generateBarcode.bind(desktop) : g && g.generateBarcode);
      if (typeof fn !== 'function') { d.showToast(tr('codeGenerationUnavailable', 'Code generation is not available.')); return null; }
      try {
        const result = await (qr ? fn(content) : fn(content, format));
        if (!result || !result.dataUrl) { d.showToast(tr('codeGenerationUnavailable', 'Code generation is not available.')); return null; }
        return result;
      } catch (err) {
        d.showToast(refusalText(err));
        return null;
      }
    }

    const altText = (format, content) => (format === QR_FORMAT ? 'QR Code: ' : 'Barcode: ') + content;

    function formSpec(format, content, editing) {
      const qr = format === QR_FORMAT;
      const fields = [{ name: 'content', label: tr('codeContent', 'Content'), type: qr ? 'textarea' : 'text', rows: CONTENT_ROWS, value: content || '' }];
      if (!qr) {
        const g = generator();
        fields.push({
          name: 'format', label: tr('barcodeFormat', 'Format'), type: 'select', value: format,
          options: (g ? g.FORMATS : []).map((f) => ({ value: f.format, label: f.label }))
        });
      }
      return {
        title: qr ? tr('insertQrCode', 'Insert QR Code') : tr('insertBarcode', 'Insert Barcode'),
        confirmLabel: editing ? tr('apply', 'Apply') : tr('insert', 'Insert'),
        fields
      };
    }

    async function insertCode(format, content) {
      const result = await generate(content, format);
      if (!result) return false;
      const qr = format === QR_FORMAT;
      const done = await d.insertImageSource(result.dataUrl, {
        wrap: INSERT_WRAP, anchor: INSERT_ANCHOR, alt: altText(result.format === QR_FORMAT ? QR_FORMAT : format, content),
        attrs: { [ATTR_FORMAT]: result.format, [ATTR_CONTENT]: content },
        label: qr ? tr('historyQrInserted', 'QR Code inserted') : tr('historyBarcodeInserted', 'Barcode inserted')
      });
      if (!done) d.showToast(tr('imageInsertUnavailable', 'Could not insert image.'));
      return done;
    }

    function openInsert(format) {
      if (isProtected()) return false;
      if (typeof d.rememberSelection === 'function') d.rememberSelection();
      return d.openQuickForm(formSpec(format, '', false), (values) => {
        const chosen = format === QR_FORMAT ? QR_FORMAT : String(values.format || (generator() && generator().DEFAULT_FORMAT) || 'code128');
        return insertCode(chosen, String(values.content || ''));
      });
    }

    function selectedCode() {
      const el = d.selectedObject();
      return el && el.matches && el.matches(CODE_SELECTOR) ? el : null;
    }

    // Redraws the picture with new content (and format); the width stays, the height follows the new drawing.
    // The picture by its id: a relayout while the dialog was open may have rebuilt the page.
    function liveCode(id) {
      const esc = win.CSS && typeof win.CSS.escape === 'function' ? win.CSS.escape(id) : String(id).replace(/["\\]/g, '');
      return id ? doc.querySelector('.page-content img[data-doc-object-id="' + esc + '"][' + ATTR_FORMAT + ']') : null;
    }

    async function redraw(id, format, content) {
      const result = await generate(content, format);
      const img = result ? liveCode(id) : null;
      if (!img) return false;
      const ratio = svgRatio(result.svg);
      img.setAttribute('src', result.dataUrl);
      img.setAttribute('alt', altText(result.format, content));
      img.setAttribute(ATTR_FORMAT, result.format);
      img.setAttribute(ATTR_CONTENT, content);
      const width = parseFloat(img.style.width);
      if (ratio && Number.isFinite(width) && /mm$/.test(img.style.width)) img.style.height = Math.round(width * ratio * 100) / 100 + 'mm';
      if (typeof d.relayout === 'function') d.relayout(img);
      d.commit(tr('historyCodeChanged', 'Code changed'));
      return true;
    }

    function svgRatio(svg) {
      const m = /<svg[^>]*\swidth="([\d.]+)"[^>]*\sheight="([\d.]+)"/.exec(String(svg || ''));
      return m && Number(m[1]) > 0 ? Number(m[2]) / Number(m[1]) : 0;
    }

    function editSelected() {
      const img = selectedCode();
      if (!img || isProtected()) return false;
      const format = img.getAttribute(ATTR_FORMAT);
      const content = img.getAttribute(ATTR_CONTENT) || '';
      return d.openQuickForm(formSpec(format, content, true), (values) => {
        const chosen = format === QR_FORMAT ? QR_FORMAT : String(values.format || format);
        return redraw(img.getAttribute('data-doc-object-id'), chosen, String(values.content || ''));
      });
    }

    function onDoubleClick(event) {
      const img = event.target && event.target.closest ? event.target.closest(CODE_SELECTOR) : null;
      if (!img || !img.closest('.page-content') || img !== selectedCode()) return;
      event.preventDefault();
      editSelected();
    }

    function install() { doc.addEventListener('dblclick', onDoubleClick); }

    return Object.freeze({
      install, insertQr: () => openInsert(QR_FORMAT), insertBarcode: () => openInsert('code128'),
      insertCode, editSelected, selectedCode, isCode: (el) => !!(el && el.matches && el.matches(CODE_SELECTOR))
    });
  }

  root.TalvoDocumentCodeController = Object.freeze({ VERSION, CODE_SELECTOR, createCodeController });
})(typeof window !== 'undefined' ? window : globalThis);
