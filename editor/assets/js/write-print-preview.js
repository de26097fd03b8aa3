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

  // Consecutive pages of one paper size. A print operation has one paper size, so the host prints a
  // document with several (a landscape section) run by run and merges the parts into one PDF.
  var printedJob = null;
  var pageStyle = null;
  function printPages() {
    return Array.prototype.slice.call(document.querySelectorAll('#root .print-page'));
  }
  function pageMm(page, index, key, fallback) {
    var items = printedJob && Array.isArray(printedJob.pages) ? printedJob.pages : [];
    var item = items[index];
    if (item && Number(item[key]) > 0) return Number(item[key]);
    var css = key === 'widthMm' ? page.style.width : page.style.height;
    return /mm$/.test(css || '') ? dimension(parseFloat(css), fallback) : fallback;
  }
  function paperRuns() {
    var runs = [];
    var sheet = printedJob && printedJob.page ? printedJob.page : {};
    var w0 = dimension(sheet.widthMm, DEFAULT_WIDTH_MM);
    var h0 = dimension(sheet.heightMm, DEFAULT_HEIGHT_MM);
    printPages().forEach(function (page, i) {
      var w = pageMm(page, i, 'widthMm', w0);
      var h = pageMm(page, i, 'heightMm', h0);
      var last = runs[runs.length - 1];
      if (last && last.widthMm === w && last.heightMm === h) last.count += 1;
      else runs.push({ widthMm: w, heightMm: h, count: 1 });
    });
    return runs;
  }
  // "W H N;W H N": the runs as the host reads them.
  function paperRunsText() {
    return paperRuns().map(function (r) { return r.widthMm + ' ' + r.heightMm + ' ' + r.count; }).join(';');
  }
  function setSheet(width, height) {
    if (!pageStyle) { pageStyle = document.createElement('style'); document.head.appendChild(pageStyle); }
    pageStyle.textContent = '@page{size:' + width + 'mm ' + height + 'mm;margin:0}';
  }
  // Shows only the pages of one run (all pages for a negative index) and sets the sheet to its size.
  function showRun(index) {
    var runs = paperRuns();
    var at = 0;
    var pages = printPages();
    runs.forEach(function (run, r) {
      for (var i = at; i < at + run.count; i += 1) pages[i].style.display = index < 0 || r === index ? '' : 'none';
      at += run.count;
    });
    var run = runs[index] || runs[0];
    if (run && index >= 0) setSheet(run.widthMm, run.heightMm);
    void document.body.offsetHeight;
    return true;
  }
  // One PDF from the printed runs (Base64 each), pages copied unchanged and in order.
  // The library loads here, on the first merge, not with the page: most prints have one paper size.
  async function mergeParts(parts) {
    var lib = window.PDFLib;
    if (!lib && window.TalvoScriptLoader) lib = await window.TalvoScriptLoader.load('pdf-lib').catch(function () { return null; });
    if (!lib) throw new Error('The PDF library is not available.');
    var merged = await lib.PDFDocument.create();
    for (var i = 0; i < parts.length; i += 1) {
      var part = await lib.PDFDocument.load(parts[i]);
      var copied = await merged.copyPages(part, part.getPageIndices());
      copied.forEach(function (page) { merged.addPage(page); });
    }
    return merged.saveAsBase64();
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
      printedJob = job;
      root.innerHTML = typeof job.html === 'string' ? job.html : '';
      fitPagesToSheets(root);
      var page = job.page || {};
      var width = dimension(page.widthMm, DEFAULT_WIDTH_MM);
      var height = dimension(page.heightMm, DEFAULT_HEIGHT_MM);
      document.documentElement.lang = job.locale || 'en';
      setSheet(width, height);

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

  window.TalvoPrintPreview = Object.freeze({
    VERSION: VERSION, run: run, paperRuns: paperRuns, paperRunsText: paperRunsText, showRun: showRun, mergeParts: mergeParts
  });
  run();
})();
