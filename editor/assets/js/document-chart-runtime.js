// TalvoDocumentChartRuntime: charts in the document. Draws chart objects from their stored model
// (lazily in long documents), inserts new charts, and edits them through the chart editor dialog and
// the chart tab. The drawing is never saved and a chart's data is never dropped by an edit.
(function () {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentChartRuntime: missing dependencies';
  const NO_RENDER = 'TalvoDocumentChartRuntime: render callback required';
  const NO_KERNEL = 'Talvo Charts runtime unavailable';
  const NO_SVG = 'Talvo Charts shared SVG renderer unavailable';
  const ROOT_MARGIN = '2600px 0px 2600px';
  const IDLE_TIMEOUT_MS = 90;
  const INSERT_RENDER_DELAY_MS = 210;
  const CHART_BOX = Object.freeze({ width: 600, height: 360 });
  const CHART_SIZE_STYLE = 'width:100mm;height:60mm';
  // Drawing units per millimetre of the chart's box: the default 100 x 60 mm chart is drawn at 600 x 360,
  // and a resized chart keeps that scale, so its text stays the same size and nothing is squeezed.
  const CHART_UNITS_PER_MM = 6;
  // The smallest drawing the renderer makes; a tiny chart is that drawing scaled down.
  const CHART_MIN_BOX = Object.freeze({ width: 80, height: 60 });
  const COLORS = Object.freeze({ background: '#ffffff', text: '#17202a', border: '#cfd8d3' });

  // ---- lazy rendering ----

  function createChartRuntime(options) {
    const o = options || {};
    if (typeof o.render !== 'function') throw new Error(NO_RENDER);
    const chartSelector = o.chartSelector || '.doc-chart';
    const pageSelector = o.pageSelector || '.doc-page';
    const preloadPages = Math.max(1, Math.floor(Number(o.preloadPages) || 4));
    const batchSize = Math.max(1, Math.floor(Number(o.batchSize) || 4));
    const win = o.window || (typeof window !== 'undefined' ? window : null);
    let observer = null;
    let queue = [];
    let scheduled = false;
    let generation = 0;

    const rendered = (el) => !!el.querySelector('svg');
    const enabled = () => (typeof o.isEnabled === 'function' ? o.isEnabled() !== false : true);
    const chartsIn = (scope) => {
      const base = scope || o.root;
      if (!base) return [];
      const list = Array.from(base.querySelectorAll(chartSelector));
      if (base.matches && base.matches(chartSelector)) list.unshift(base);
      return list;
    };
    function draw(el) {
      try { o.render(el); } catch (err) { if (win && win.console) win.console.warn('chart render failed', err); }
    }
    function renderAll(scope) {
      let count = 0;
      for (const el of chartsIn(scope)) { draw(el); count += 1; }
      return count;
    }
    function reset() {
      generation += 1;
      queue = [];
      scheduled = false;
      if (observer) observer.disconnect();
    }
    function drain(gen) {
      scheduled = false;
      if (gen !== generation) return;
      const batch = queue.splice(0, batchSize);
      for (const el of batch) if (el.isConnected && !rendered(el)) draw(el);
      if (queue.length) kick();
    }
    function kick() {
      if (scheduled || !win) return;
      scheduled = true;
      const gen = generation;
      if (typeof win.requestIdleCallback === 'function') win.requestIdleCallback(() => drain(gen), { timeout: IDLE_TIMEOUT_MS });
      else win.setTimeout(() => drain(gen), 0);
    }
    function enqueue(el) {
      if (!queue.includes(el)) queue.push(el);
      kick();
    }
    function ensureObserver() {
      if (observer || !win || typeof win.IntersectionObserver !== 'function') return observer;
      observer = new win.IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          observer.unobserve(entry.target);
          enqueue(entry.target);
        }
      }, { root: o.scrollRoot || null, rootMargin: ROOT_MARGIN, threshold: 0.001 });
      return observer;
    }
    function schedule(scope) {
      const charts = chartsIn(scope);
      if (!enabled()) { charts.forEach(draw); return; }
      reset();
      const pages = o.root ? Array.from(o.root.querySelectorAll(pageSelector)) : [];
      for (const el of charts) {
        const page = el.closest(pageSelector);
        const index = page ? pages.indexOf(page) : 0;
        if (index >= 0 && index < preloadPages) { draw(el); continue; }
        if (rendered(el)) continue;
        const obs = ensureObserver();
        if (obs) obs.observe(el); else enqueue(el);
      }
    }
    return Object.freeze({ VERSION, schedule, renderAll, hydrateScope: renderAll, reset });
  }

  // ---- the document's chart functions ----

  function createChartDocument(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'tr', 'insertBlocksAtSelection', 'relayout', 'commit', 'select', 'selectedObject', 'newId'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    const C = () => win.TalvoCharts;
    const tr = d.tr;
    const isProtected = () => (typeof d.isProtected === 'function' ? !!d.isProtected() : false);
    let dialog = null;
    let dialogChartId = null;

    function documentDefaults() {
      return {
        allowedTypes: C().EMBEDDED_CHART_TYPES, palette: C().DEFAULT_PALETTE, legendPosition: 'bottom',
        defaultTitle: tr('chart', 'Chart'), defaultCategories: ['Q1', 'Q2', 'Q3', 'Q4'],
        defaultSeries: [{ name: 'Series 1', values: [12, 19, 14, 24] }, { name: 'Series 2', values: [8, 13, 18, 16] }],
        maxSeries: 32, maxCategories: 1000
      };
    }
    function normalizeChartConfig(raw) {
      if (!C() || typeof C().normalizeEmbeddedChart !== 'function') throw new Error(NO_KERNEL);
      return C().normalizeEmbeddedChart(raw, documentDefaults());
    }
    function readRaw(el) {
      if (!el) return {};
      try { const v = JSON.parse(el.getAttribute('data-chart-config') || ''); return v && typeof v === 'object' ? v : {}; } catch (err) { return {}; }
    }
    function chartConfigFromElement(el) { return normalizeChartConfig(readRaw(el)); }

    // The drawing box of a chart: its own size in millimetres at the fixed scale.
    function chartBox(el) {
      const mm = (v) => { const m = /^(-?[\d.]+)mm$/.exec(String(v || '').trim()); return m ? Number(m[1]) : NaN; };
      const w = mm(el.style && el.style.width);
      const h = mm(el.style && el.style.height);
      if (!(w > 0 && h > 0)) return CHART_BOX;
      return { width: Math.max(CHART_MIN_BOX.width, Math.round(w * CHART_UNITS_PER_MM)), height: Math.max(CHART_MIN_BOX.height, Math.round(h * CHART_UNITS_PER_MM)) };
    }
    // Charts whose drawing no longer matches their size (after a resize) are drawn again; other objects
    // in the list are left alone.
    function redrawResizedCharts(list) {
      let count = 0;
      for (const el of list || []) {
        if (!el || !el.isConnected || !el.matches('.doc-chart')) continue;
        const svg = el.querySelector(':scope > svg');
        if (!svg) continue;
        const box = chartBox(el);
        if (svg.getAttribute('viewBox') === '0 0 ' + box.width + ' ' + box.height) continue;
        if (renderChartElement(el)) count += 1;
      }
      return count;
    }
    function renderChartElement(el) {
      if (!el || !C()) return false;
      if (typeof C().renderEmbeddedChartSvg !== 'function') throw new Error(NO_SVG);
      const background = el.getAttribute('data-chart-background') || COLORS.background;
      const textColor = el.getAttribute('data-chart-text-color') || COLORS.text;
      const border = el.getAttribute('data-chart-border-color') || COLORS.border;
      const raw = readRaw(el);
      const filled = Object.assign({}, raw);
      if (filled.chartBackground === undefined && filled.background === undefined) filled.chartBackground = background;
      if (filled.chartBorderColor === undefined && filled.borderColor === undefined) filled.chartBorderColor = border;
      for (const key of ['titleColor', 'labelColor', 'legendColor']) if (filled[key] === undefined) filled[key] = textColor;
      const model = normalizeChartConfig(filled);
      el.style.background = 'transparent';
      el.style.border = 'none';
      const box = chartBox(el);
      C().renderEmbeddedChartSvg(el, model, { width: box.width, height: box.height, chartLabel: tr('chart', 'Chart') });
      return true;
    }

    const runtime = createChartRuntime({
      root: d.stack, scrollRoot: d.scrollRoot || null, render: renderChartElement, window: win,
      isEnabled: () => true
    });
    function renderAllCharts(scope) {
      if (!scope || scope === d.stack) runtime.schedule(d.stack);
      else runtime.renderAll(scope);
    }

    // Every chart not drawn yet, at once (printing and export need them all).
    function drawPendingCharts(scope) {
      let count = 0;
      for (const el of (scope || d.stack).querySelectorAll('.doc-chart')) if (!el.querySelector('svg') && renderChartElement(el)) count += 1;
      return count;
    }

    function setChartConfigOnElement(el, config) {
      if (!el) return null;
      const model = normalizeChartConfig(config);
      el.setAttribute('data-chart-config', JSON.stringify(model));
      renderChartElement(el);
      return model;
    }

    // The chart object element, built with DOM calls (the model only ever goes into an attribute).
    function chartElement(config) {
      const model = normalizeChartConfig(config || {});
      const el = doc.createElement('div');
      el.className = 'doc-chart';
      el.setAttribute('contenteditable', 'false');
      el.setAttribute('data-doc-object-id', d.newId('chart'));
      el.setAttribute('data-wrap', 'inline');
      el.setAttribute('data-chart-config', JSON.stringify(model));
      el.setAttribute('data-chart-background', COLORS.background);
      el.setAttribute('data-chart-text-color', COLORS.text);
      el.setAttribute('data-chart-border-color', COLORS.border);
      el.setAttribute('style', CHART_SIZE_STYLE);
      return el;
    }
    function chartMarkup(config) {
      const box = doc.createElement('div');
      box.appendChild(chartElement(config));
      const p = doc.createElement('p');
      p.appendChild(doc.createElement('br'));
      box.appendChild(p);
      return box.innerHTML;
    }
    // A pasted spreadsheet chart: its model at the given size in millimetres.
    function chartHtml(config, widthMm, heightMm) {
      const el = chartElement(config);
      const w = Math.max(30, Number(widthMm) || 100);
      const h = Math.max(20, Number(heightMm) || 60);
      el.style.width = (Math.round(w * 100) / 100) + 'mm';
      el.style.height = (Math.round(h * 100) / 100) + 'mm';
      const box = doc.createElement('div');
      box.appendChild(el);
      return box.innerHTML;
    }

    const byId = (id) => (id ? d.stack.querySelector('.doc-chart[data-doc-object-id="' + String(id).replace(/["\\]/g, '') + '"]') : null);
    function selectedChart() {
      const el = d.selectedObject();
      return el && el.classList && el.classList.contains('doc-chart') && el.isConnected ? el : null;
    }

    function insertChart() {
      if (isProtected()) return false;
      if (typeof d.rememberSelection === 'function') d.rememberSelection();
      const el = chartElement();
      const id = el.getAttribute('data-doc-object-id');
      const inserted = d.insertBlocksAtSelection([el]);
      if (!inserted) return false;
      d.relayout();
      const live = byId(id);
      if (live && typeof d.normalizeObjects === 'function') d.normalizeObjects(live.closest('.page-content'));
      d.commit(tr('historyChartInserted', 'Chart inserted'));
      if (typeof d.placeCaretAtBlock === 'function') d.placeCaretAtBlock(inserted.caretBlockId);
      const now = byId(id);
      if (now) { renderChartElement(now); d.select(now, { showTab: true }); }
      win.setTimeout(() => {
        renderAllCharts(d.stack);
        const last = byId(id);
        if (last && !selectedChart()) d.select(last, { showTab: true });
      }, INSERT_RENDER_DELAY_MS);
      if (typeof d.journal === 'function') d.journal('content-insert', { kind: 'chart' });
      return true;
    }

    // Every change of a chart's model: stored on the element, redrawn, one undo step.
    function changeChart(el, model, label) {
      if (!el || isProtected()) return false;
      const id = el.getAttribute('data-doc-object-id');
      setChartConfigOnElement(el, model);
      d.commit(label || tr('historyChartChanged', 'Chart changed'));
      const live = byId(id);
      if (live) { if (!live.querySelector('svg')) renderChartElement(live); d.select(live); }
      if (typeof d.onChartChanged === 'function') d.onChartChanged(live);
      return true;
    }

    function ensureDialog() {
      if (dialog) return dialog;
      dialog = C().createChartEditorDialog({
        document: doc, t: tr, id: 'chartEditorDialog',
        onApply: () => applyChartEditor(),
        onHide: () => { dialogChartId = null; },
        hydrateIcons: d.hydrateIcons
      });
      if (typeof d.onDialogCreated === 'function') d.onDialogCreated(dialog.element);
      return dialog;
    }
    function openChartDataEditor(el) {
      const chart = el || selectedChart();
      if (!chart || isProtected()) return false;
      d.select(chart);
      const dlg = ensureDialog();
      dialogChartId = chart.getAttribute('data-doc-object-id');
      dlg.page('basic');
      dlg.write(chartConfigFromElement(chart));
      dlg.element.classList.remove('hidden');
      dlg.openData();
      const title = dlg.element.querySelector('[data-chart-field="title"]');
      if (title) title.focus();
      win.requestAnimationFrame(() => dlg.repaint());
      return true;
    }
    function applyChartEditor() {
      const dlg = ensureDialog();
      const chart = byId(dialogChartId) || selectedChart();
      if (!chart) { dlg.hide(); return false; }
      const model = normalizeChartConfig(dlg.read(chartConfigFromElement(chart)));
      dlg.hide();
      changeChart(chart, model);
      return true;
    }
    function closeChartEditor() { if (dialog) dialog.hide(); }
    function chartEditorOpen() { return !!dialog && !dialog.element.classList.contains('hidden'); }

    function applyChartQuickType(type) {
      const el = selectedChart();
      if (!el || !C().CHART_TYPES.includes(type)) return false;
      const model = chartConfigFromElement(el);
      if (model.chartType === type) return false;
      return changeChart(el, Object.assign(model, { chartType: type }));
    }
    function applyChartQuickLegend(value) {
      const el = selectedChart();
      if (!el) return false;
      const model = chartConfigFromElement(el);
      if (value === 'none') model.showLegend = false;
      else if (C().LEGEND_POSITIONS.includes(value)) { model.showLegend = true; model.legendPosition = value; }
      else return false;
      return changeChart(el, model);
    }
    function writeChart(el, model) {
      if (!el || isProtected()) return false;
      if (selectedChart() !== el) d.select(el);
      return changeChart(el, model);
    }

    function chartSvgDataUrl(el) {
      if (!el) return '';
      if (!el.querySelector('svg')) renderChartElement(el);
      const svg = el.querySelector('svg');
      if (!svg) return '';
      const xml = new win.XMLSerializer().serializeToString(svg);
      const bytes = new win.TextEncoder().encode(xml);
      let bin = '';
      for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return 'data:image/svg+xml;base64,' + win.btoa(bin);
    }

    return Object.freeze({
      runtime, normalizeChartConfig, chartConfigFromElement, setChartConfigOnElement, chartMarkup, chartHtml, insertChart, renderChartElement, redrawResizedCharts,
      renderAllCharts, drawPendingCharts, chartSvgDataUrl, selectedChart, openChartDataEditor, applyChartEditor, closeChartEditor, chartEditorOpen,
      applyChartQuickType, applyChartQuickLegend, writeChart, byId
    });
  }

  window.TalvoDocumentChartRuntime = Object.freeze({ VERSION, createChartRuntime, createChartDocument });
})();
