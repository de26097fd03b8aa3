// The print page: takes its print job from the host exactly once, lays the pages out at their
// paper size and opens the system print dialog. It never reaches any other host command.
(function () {
  'use strict';
  var VERSION = '0.9.10';
  var DEFAULT_WIDTH_MM = 210;
  var DEFAULT_HEIGHT_MM = 297;
  var PRINT_LABELS = { hr: 'Ispiši', sl: 'Natisni' };

  var ipc = window.__TALVO_IPC__;

  function invoke(name, args) {
    if (!ipc || typeof ipc.invoke !== 'function') return Promise.reject('The host is not available.');
    return ipc.invoke(name, args || {});
  }

  function dimension(value, fallback) {
    var n = Number(value);
    return Number.isFinite(n) && n > 0 ? n : fallback;
  }

  function nextFrame() {
    return new Promise(function (resolve) { requestAnimationFrame(function () { resolve(); }); });
  }

  function settleImages(root) {
    var images = Array.prototype.slice.call(root.querySelectorAll('img'));
    return Promise.all(images.map(function (img) {
      return img.decode ? img.decode().catch(function () {}) : Promise.resolve();
    }));
  }

  function loaded() {
    if (document.readyState === 'complete') return Promise.resolve();
    return new Promise(function (resolve) { window.addEventListener('load', function () { resolve(); }, { once: true }); });
  }

  // A page exactly as tall as its sheet overflows it by a fraction of a pixel once millimetres are
  // rounded to device pixels, which prints an empty sheet after every page; a page is therefore
  // kept one pixel shorter than its sheet (inside the bottom margin, where nothing is printed).
  function fitPagesToSheets(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.print-page'), function (page) {
      var height = page.style.height;
      if (height) page.style.maxHeight = 'calc(' + height + ' - 1px)';
    });
  }

  function message(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  async function run() {
    var root = document.getElementById('root');
    var job = null;
    try {
      job = await invoke('print_payload', {});
      if (!job) throw new Error('Missing document print payload.');
      root.innerHTML = typeof job.html === 'string' ? job.html : '';
      fitPagesToSheets(root);
      var page = job.page || {};
      var width = dimension(page.widthMm, DEFAULT_WIDTH_MM);
      var height = dimension(page.heightMm, DEFAULT_HEIGHT_MM);
      document.documentElement.lang = job.locale || 'en';
      var style = document.createElement('style');
      style.textContent = '@page{size:' + width + 'mm ' + height + 'mm;margin:0}';
      document.head.appendChild(style);

      if (document.fonts && document.fonts.ready) await document.fonts.ready;
      await settleImages(root);
      await loaded();
      if (!job.nativePdf) { await nextFrame(); await nextFrame(); }
      void document.body.offsetHeight;
      window.__talvoDocumentPdfReady = true;

      if (job.nativePdf) {
        await invoke('native_pdf_ready', {});
        return;
      }
      var button = document.getElementById('printAgain');
      var lang = String(job.locale || '').toLowerCase().split('-')[0];
      button.textContent = PRINT_LABELS[lang] || 'Print';
      button.hidden = false;
      button.addEventListener('click', function () { window.print(); });
      window.print();
    } catch (error) {
      var text = message(error);
      window.__talvoDocumentPdfError = text;
      if (!job || job.nativePdf) {
        invoke('native_pdf_ready', { error: text }).catch(function () {});
      } else {
        root.textContent = text;
      }
    }
  }

  window.TalvoPrintPreview = Object.freeze({ VERSION: VERSION, run: run });
  run();
})();
