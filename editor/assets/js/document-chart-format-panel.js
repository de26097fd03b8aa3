// TalvoDocumentChartFormatPanel: the "Format Chart" side panel: type and stacking, series, points,
// title, legend, axes, data labels and the style gallery of the selected chart. It edits a copy of the
// chart's model and hands it back through `write`; it never drops data and never builds markup from text.
(function () {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentChartFormatPanel: missing dependencies';
  const PANEL_ID = 'writeChartFormatDialog';
  const BASE_FONTS = Object.freeze(['Inter', 'Arial', 'Aptos', 'Calibri', 'Cambria', 'Georgia', 'Verdana', 'Times New Roman', 'Trebuchet MS', 'Courier New']);
  const SIZES = Object.freeze([9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32]);
  const GALLERY_HEIGHTS = Object.freeze([36, 65, 49, 82]);
  const GROUPS = Object.freeze([
    { key: 'chart', label: 'Chart', icon: 'settings-2', sections: ['chart'] },
    { key: 'data', label: 'Data', icon: 'chart-column', sections: ['series', 'point'] },
    { key: 'elements', label: 'Elements', icon: 'shapes', sections: ['title', 'legend', 'axes', 'labels'] },
    { key: 'design', label: 'Design', icon: 'palette', sections: ['style'] }
  ]);
  // The panel's own wordings: English, then Croatian and Slovenian.
  const TEXTS = Object.freeze({
    'Format Chart': ['Oblikovanje grafikona', 'Oblikovanje grafikona'],
    'Chart settings': ['Postavke grafikona', 'Nastavitve grafikona'], 'Chart settings sections': ['Odjeljci postavki grafikona', 'Razdelki nastavitev grafikona'],
    Series: ['Niz', 'Niz'], 'Data series': ['Niz podataka', 'Niz podatkov'], Point: ['Točka', 'Točka'], Title: ['Naslov', 'Naslov'], Legend: ['Legenda', 'Legenda'],
    Axes: ['Osi', 'Osi'], Labels: ['Oznake', 'Oznake'], Design: ['Dizajn', 'Oblikovanje'], Column: ['Stupčasti', 'Stolpčni'], Bar: ['Trakasti', 'Palični'],
    Line: ['Linijski', 'Črtni'], Pie: ['Tortni', 'Tortni'], Area: ['Površinski', 'Ploščinski'], Doughnut: ['Prstenasti', 'Kolobarni'], Scatter: ['Raspršeni', 'Raztreseni'],
    Combo: ['Kombinirani', 'Kombinirani'], Radar: ['Paukov', 'Radarski'], Type: ['Vrsta', 'Vrsta'], Stacking: ['Slaganje', 'Zlaganje'], None: ['Bez', 'Brez'],
    'No labels': ['Bez oznaka', 'Brez oznak'], Stacked: ['Složeno', 'Zloženo'], 'Edit data': ['Uredi podatke', 'Uredi podatke'], Background: ['Pozadina', 'Ozadje'],
    Border: ['Obrub', 'Obroba'], 'Border width': ['Širina obruba', 'Širina obrobe'], 'Corner radius': ['Zaobljenost kutova', 'Zaobljenost vogalov'],
    Padding: ['Unutarnji razmak', 'Notranji odmik'], 'Show title': ['Prikaži naslov', 'Prikaži naslov'], Text: ['Tekst', 'Besedilo'], 'Font family': ['Font', 'Pisava'],
    Size: ['Veličina', 'Velikost'], Color: ['Boja', 'Barva'], 'Align left': ['Poravnaj lijevo', 'Poravnaj levo'], 'Align center': ['Centriraj', 'Na sredino'],
    'Align right': ['Poravnaj desno', 'Poravnaj desno'], Bold: ['Podebljano', 'Krepko'], Italic: ['Kurziv', 'Ležeče'], Underline: ['Podcrtano', 'Podčrtano'],
    'Show legend': ['Prikaži legendu', 'Prikaži legendo'], Position: ['Položaj', 'Položaj'], Bottom: ['Dolje', 'Spodaj'], Top: ['Gore', 'Zgoraj'], Left: ['Lijevo', 'Levo'],
    Right: ['Desno', 'Desno'], Auto: ['Automatski', 'Samodejno'], 'Horizontal axis': ['Vodoravna os', 'Vodoravna os'], 'Vertical axis': ['Okomita os', 'Navpična os'],
    Gridlines: ['Linije mreže', 'Mrežne črte'], 'Axis title': ['Naslov osi', 'Naslov osi'], 'Axis labels': ['Oznake osi', 'Oznake osi'],
    'Secondary vertical axis title': ['Naslov sekundarne okomite osi', 'Naslov sekundarne navpične osi'], 'Secondary axis scale': ['Mjerilo sekundarne osi', 'Merilo sekundarne osi'],
    'Major interval': ['Glavni interval', 'Glavni interval'], 'Minor interval': ['Pomoćni interval', 'Pomožni interval'], 'Value axis scale': ['Mjerilo osi vrijednosti', 'Merilo osi vrednosti'],
    Minimum: ['Najmanje', 'Najmanj'], Maximum: ['Najviše', 'Največ'], 'Horizontal axis scale': ['Mjerilo vodoravne osi', 'Merilo vodoravne osi'],
    'Tick position': ['Položaj oznaka podjele', 'Položaj oznak delitve'], Outside: ['Izvana', 'Zunaj'], Inside: ['Iznutra', 'Znotraj'], Cross: ['Preko', 'Križno'],
    'Leave blank for automatic scaling.': ['Prazno polje znači automatsko mjerilo.', 'Prazno polje pomeni samodejno merilo.'],
    'Category / point': ['Kategorija / točka', 'Kategorija / točka'], 'Custom label': ['Vlastita oznaka', 'Lastna oznaka'], 'Series color': ['Boja niza', 'Barva niza'],
    'Line width': ['Debljina linije', 'Debelina črte'], 'Line style': ['Stil linije', 'Slog črte'], Solid: ['Puna', 'Polna'], Dashed: ['Crtkana', 'Črtkana'], Dotted: ['Točkasta', 'Pikčasta'],
    Trendline: ['Linija trenda', 'Trendna črta'], Linear: ['Linearna', 'Linearna'], Exponential: ['Eksponencijalna', 'Eksponentna'], Logarithmic: ['Logaritamska', 'Logaritemska'],
    Polynomial: ['Polinomna', 'Polinomska'], 'Moving average': ['Pomični prosjek', 'Drseče povprečje'], 'Polynomial order': ['Red polinoma', 'Red polinoma'],
    'Moving average period': ['Razdoblje pomičnog prosjeka', 'Obdobje drsečega povprečja'], 'Series type': ['Vrsta niza', 'Vrsta niza'], 'Secondary axis': ['Sekundarna os', 'Sekundarna os'],
    Display: ['Prikaz', 'Prikaz'], Value: ['Vrijednost', 'Vrednost'], Category: ['Kategorija', 'Kategorija'], Percentage: ['Postotak', 'Odstotek'], Font: ['Font', 'Pisava'],
    'Percentage uses the series total (or all pie slices).': ['Postotak se računa od zbroja niza (ili svih kriški).', 'Odstotek se računa od vsote niza (ali vseh rezin).'],
    Style: ['Stil', 'Slog'], Chart: ['Grafikon', 'Grafikon'], Data: ['Podaci', 'Podatki'], Elements: ['Elementi', 'Elementi'], Edit: ['Uredi', 'Uredi'],
    'Chart styles': ['Stilovi grafikona', 'Slogi grafikona'], 'Available chart styles': ['Dostupni stilovi grafikona', 'Razpoložljivi slogi grafikona'],
    'Reset appearance': ['Vrati izgled', 'Ponastavi videz'], 'Reset style': ['Vrati stil', 'Ponastavi slog'], 'Reset selected element': ['Vrati oblikovanje elementa', 'Ponastavi oblikovanje elementa'],
    'Check the axis limits and interval.': ['Provjerite granice i interval osi.', 'Preverite meje in interval osi.'], Close: ['Zatvori', 'Zapri'],
    'Chart area': ['Područje grafikona', 'Območje grafikona']
  });
  const SECTION_LABELS = Object.freeze({ chart: 'Chart settings', series: 'Series', point: 'Point', title: 'Title', legend: 'Legend', axes: 'Axes', labels: 'Labels', style: 'Design' });
  const TYPE_LABELS = Object.freeze({ column: 'Column', bar: 'Bar', line: 'Line', pie: 'Pie', area: 'Area', doughnut: 'Doughnut', scatter: 'Scatter', combo: 'Combo', radar: 'Radar' });
  const AXIS_KEYS = /^(x|y|secondary)Axis(Minimum|Maximum|MajorUnit|MinorUnit)$/;
  const VALUE_AXIS = Object.freeze({ Minimum: 'valueAxisMin', Maximum: 'valueAxisMax', MajorUnit: 'valueAxisMajor', MinorUnit: 'valueAxisMinor' });
  const NUMBER_KEYS = new Set(['titleFontSize', 'legendFontSize', 'labelFontSize', 'axisTitleFontSize', 'axisLabelFontSize', 'chartBorderWidth', 'chartBorderRadius', 'chartPadding', 'trendlineOrder', 'trendlinePeriod']);
  // Defaults of an empty model restored by the reset buttons, per section.
  const RESET_FIELDS = Object.freeze({
    chart: ['stackMode'],
    title: ['showTitle', 'titleFontFamily', 'titleFontSize', 'titleFontStyle', 'titleColor', 'titleAlign', 'titleUnderline'],
    legend: ['legendPosition', 'legendFontFamily', 'legendFontSize', 'legendColor', 'showLegend'],
    axes: ['showXAxis', 'showYAxis', 'showGridlines', 'axisTickPosition', 'axisLabelFontFamily', 'axisLabelFontSize', 'axisLabelColor', 'axisTitleFontFamily', 'axisTitleFontSize', 'axisTitleColor'],
    labels: ['dataLabelMode', 'labelFontFamily', 'labelFontSize', 'labelColor'],
    style: ['chartBackground', 'chartBorderColor', 'chartBorderWidth', 'chartBorderRadius', 'chartPadding']
  });

  function create(deps) {
    const d = deps || {};
    if (['read', 'write', 'resolve'].some((k) => typeof d[k] !== 'function')) throw new Error(MISSING);
    const doc = d.document || window.document;
    const C = () => window.TalvoCharts;
    const state = { panel: null, body: null, chartId: null, section: 'chart', series: 0, category: 0, lastSection: {}, message: '' };

    const lang = () => { const l = String(doc.documentElement.lang || '').toLowerCase(); return l.startsWith('hr') ? 1 : l.startsWith('sl') ? 2 : 0; };
    const t = (en) => { const i = lang(); return i && TEXTS[en] ? TEXTS[en][i - 1] : en; };
    function h(tag, attrs, kids) {
      const n = doc.createElement(tag);
      for (const k of Object.keys(attrs || {})) {
        const v = attrs[k];
        if (v === null || v === undefined || v === false) continue;
        if (k === 'text') n.textContent = v;
        else n.setAttribute(k, v === true ? '' : String(v));
      }
      for (const c of kids || []) if (c) n.appendChild(typeof c === 'string' ? doc.createTextNode(c) : c);
      return n;
    }
    const chartEl = () => (state.chartId ? d.resolve(state.chartId) : null);

    function ensurePanel() {
      if (state.panel) return state.panel;
      const panel = h('div', { id: PANEL_ID, class: 'chart-format-dock hidden', role: 'dialog', 'aria-label': t('Format Chart') });
      const aside = h('aside', { class: 'chart-format-panel document-chart-format-panel' });
      const head = h('div', { class: 'chart-format-head' }, [h('h3', { 'data-format-title': '1', text: t('Format Chart') }),
        h('button', { type: 'button', class: 'icon-button', 'data-format-close': '1', title: t('Close'), 'aria-label': t('Close'), text: '×' })]);
      const body = h('div', { class: 'chart-format-body' });
      aside.append(head, body);
      panel.appendChild(aside);
      doc.body.appendChild(panel);
      panel.addEventListener('click', onClick);
      panel.addEventListener('change', onChange);
      panel.addEventListener('keydown', onKeydown);
      state.panel = panel;
      state.body = body;
      if (typeof d.onCreated === 'function') d.onCreated(panel);
      return panel;
    }

    function open(el) {
      const id = el && el.getAttribute ? el.getAttribute('data-doc-object-id') : null;
      if (!id) return false;
      ensurePanel();
      if (id !== state.chartId) Object.assign(state, { chartId: id, section: 'chart', series: 0, category: 0, message: '' });
      render();
      if (typeof d.show === 'function' && d.show(state.panel, t('Format Chart'))) return true;
      state.panel.classList.remove('hidden');
      return true;
    }
    function close() { if (state.panel) state.panel.classList.add('hidden'); }
    function isOpen() { return !!state.panel && !state.panel.classList.contains('hidden'); }
    function refresh() {
      if (!isOpen()) return;
      if (!chartEl()) { close(); return; }
      render();
    }

    // ---- rendering ----
    const option = (value, label, selected) => h('option', { value, text: label, selected: String(value) === String(selected) });
    const selectField = (key, opts, value, attrs) => h('select', Object.assign({ 'data-format-field': key }, attrs || {}), opts.map(([v, l]) => option(v, l, value)));
    const labelled = (caption, control) => h('label', {}, [h('span', { text: caption }), control]);
    const check = (key, caption, value) => h('label', { class: 'chart-format-check' }, [h('input', { type: 'checkbox', 'data-format-field': key, checked: !!value }), h('span', { text: caption })]);
    const colorField = (key, caption, value) => labelled(caption, h('input', { type: 'color', 'data-format-field': key, value: /^#[0-9a-f]{6}$/i.test(value || '') ? value : '#ffffff' }));
    const numberField = (key, caption, value, min, max, step) => labelled(caption, h('input', { type: 'number', 'data-format-field': key, value: value === null || value === undefined ? '' : value, min, max, step: step || 1 }));
    const autoField = (key, caption, value) => labelled(caption, h('input', { type: 'number', step: 'any', 'data-format-field': key, placeholder: t('Auto'), value: value === null || value === undefined ? '' : value }));
    function fontList(current) {
      const list = BASE_FONTS.slice();
      for (const f of (typeof d.fonts === 'function' ? d.fonts() : [])) if (f && !list.includes(f)) list.push(f);
      if (current && !list.includes(current)) list.push(current);
      return list.map((f) => [f, f]);
    }
    const sizeField = (key, caption, value) => labelled(caption, selectField(key, (SIZES.includes(Number(value)) ? SIZES : SIZES.concat([Number(value)]).sort((a, b) => a - b)).map((s) => [s, s + ' px']), value));
    const section = (kids) => h('div', { class: 'chart-format-section' }, kids);

    function groupOf(sectionKey) { return GROUPS.find((g) => g.sections.includes(sectionKey)) || GROUPS[0]; }

    function render() {
      const el = chartEl();
      if (!el || !state.body) return;
      const m = d.read(el);
      const focused = doc.activeElement && state.body.contains(doc.activeElement) ? doc.activeElement.getAttribute('data-format-field') || doc.activeElement.getAttribute('data-format-group') : null;
      const body = state.body;
      while (body.firstChild) body.removeChild(body.firstChild);
      const group = groupOf(state.section);
      const tabs = h('div', { class: 'chart-format-tabs', role: 'tablist', 'aria-label': t('Chart settings sections') }, GROUPS.map((g) => h('button', {
        type: 'button', role: 'tab', 'data-format-group': g.key, 'aria-selected': g === group ? 'true' : 'false', class: g === group ? 'active' : null, title: t(g.label)
      }, [h('span', { 'data-lucide': g.icon }), h('span', { text: t(g.label) })])));
      body.appendChild(tabs);
      if (group.sections.length > 1) {
        body.appendChild(h('div', { class: 'chart-format-subtabs', role: 'tablist' }, group.sections.map((s) => h('button', {
          type: 'button', role: 'tab', 'data-format-section': s, 'aria-selected': s === state.section ? 'true' : 'false', class: s === state.section ? 'active' : null, text: t(SECTION_LABELS[s])
        }))));
      }
      body.appendChild(h('div', { class: 'chart-format-message', role: 'alert', 'data-format-message': '1', text: state.message, hidden: !state.message }));
      body.appendChild(SECTIONS[state.section](m));
      if (state.section !== 'style') body.appendChild(h('button', { type: 'button', 'data-format-reset': state.section, text: t('Reset selected element') }));
      if (typeof d.hydrateIcons === 'function') d.hydrateIcons(body);
      if (focused) {
        const again = body.querySelector('[data-format-field="' + focused + '"],[data-format-group="' + focused + '"]');
        if (again) again.focus();
      }
    }

    const seriesSelect = (m) => labelled(t('Data series'), selectField('seriesIndex', m.series.map((s, i) => [i, s.name || 'Series ' + (i + 1)]), state.series));
    const currentSeries = (m) => Math.min(state.series, Math.max(0, m.series.length - 1));
    const SECTIONS = {
      chart: (m) => section([
        labelled(t('Type'), selectField('chartType', C().CHART_TYPES.map((k) => [k, t(TYPE_LABELS[k])]), m.chartType)),
        ['column', 'bar', 'area'].includes(m.chartType) ? labelled(t('Stacking'), selectField('stackMode', [['none', t('None')], ['stacked', t('Stacked')], ['percentage', '100%']], m.stackMode)) : null,
        h('button', { type: 'button', 'data-format-action': 'edit-data', text: t('Edit data') })
      ]),
      series: (m) => {
        const i = currentSeries(m);
        const s = m.series[i] || {};
        const trend = m.trendlineTypes[i] || 'none';
        const kids = [seriesSelect(m), colorField('seriesColor', t('Series color'), s.color),
          labelled(t('Line width'), selectField('seriesLineWidth', [1, 2, 3, 4, 5, 6].map((w) => [w, w + ' px']), Math.min(6, s.lineWidth || 2))),
          labelled(t('Line style'), selectField('seriesLineStyle', [['solid', t('Solid')], ['dash', t('Dashed')], ['dot', t('Dotted')]], s.lineStyle)),
          labelled(t('Trendline'), selectField('seriesTrendline', [['none', t('None')], ['linear', t('Linear')], ['exponential', t('Exponential')], ['polynomial', t('Polynomial')], ['movingAverage', t('Moving average')]], trend))];
        if (trend === 'polynomial') kids.push(numberField('trendlineOrder', t('Polynomial order'), m.trendlineOrder, 2, 6));
        if (trend === 'movingAverage') kids.push(numberField('trendlinePeriod', t('Moving average period'), m.trendlinePeriod, 2, 100));
        if (m.chartType === 'combo') {
          kids.push(labelled(t('Series type'), selectField('seriesType', [['column', t('Column')], ['line', t('Line')]], m.seriesTypes[i] || (i === 0 ? 'column' : 'line'))));
          kids.push(check('seriesSecondary', t('Secondary axis'), m.secondaryAxisSeries.includes(i)));
        }
        return section(kids);
      },
      point: (m) => {
        const i = currentSeries(m);
        const c = Math.min(state.category, Math.max(0, m.categories.length - 1));
        const key = i + ':' + c;
        return section([seriesSelect(m), labelled(t('Category / point'), selectField('categoryIndex', m.categories.map((cat, k) => [k, cat || String(k + 1)]), c)),
          labelled(t('Custom label'), h('input', { type: 'text', 'data-format-field': 'customLabel', maxlength: 100, value: m.pointLabelOverrides[key] || '' }))]);
      },
      title: (m) => section([check('showTitle', t('Show title'), m.showTitle),
        labelled(t('Text'), h('input', { type: 'text', 'data-format-field': 'title', maxlength: 160, value: m.title })),
        labelled(t('Font family'), selectField('titleFontFamily', fontList(m.titleFontFamily), m.titleFontFamily)), sizeField('titleFontSize', t('Size'), m.titleFontSize),
        colorField('titleColor', t('Color'), m.titleColor),
        h('div', { class: 'chart-format-buttons' }, [['align-left', 'Align left', 'align-left', m.titleAlign === 'left'], ['align-center', 'Align center', 'align-center', m.titleAlign === 'center'],
          ['align-right', 'Align right', 'align-right', m.titleAlign === 'right'], ['bold', 'Bold', 'bold', /bold/i.test(m.titleFontStyle)], ['italic', 'Italic', 'italic', /italic/i.test(m.titleFontStyle)],
          ['underline', 'Underline', 'underline', m.titleUnderline]].map(([action, label, icon, on]) => h('button', {
          type: 'button', class: on ? 'icon-button active' : 'icon-button', 'data-format-action': action, 'aria-pressed': on ? 'true' : 'false', title: t(label), 'aria-label': t(label)
        }, [h('span', { 'data-lucide': icon })])))]),
      legend: (m) => section([check('showLegend', t('Show legend'), m.showLegend),
        labelled(t('Position'), selectField('legendPosition', [['bottom', t('Bottom')], ['top', t('Top')], ['left', t('Left')], ['right', t('Right')]], m.legendPosition)),
        labelled(t('Font family'), selectField('legendFontFamily', fontList(m.legendFontFamily), m.legendFontFamily)), sizeField('legendFontSize', t('Size'), m.legendFontSize),
        colorField('legendColor', t('Color'), m.legendColor)]),
      axes: (m) => {
        const kids = [check('showXAxis', t('Horizontal axis'), m.showXAxis), check('showYAxis', t('Vertical axis'), m.showYAxis),
          labelled(t('Horizontal axis') + ' — ' + t('Axis title'), h('input', { type: 'text', 'data-format-field': 'xAxisTitle', maxlength: 120, value: m.xAxisTitle })),
          labelled(t('Vertical axis') + ' — ' + t('Axis title'), h('input', { type: 'text', 'data-format-field': 'yAxisTitle', maxlength: 120, value: m.yAxisTitle })),
          labelled(t('Axis title') + ' — ' + t('Font family'), selectField('axisTitleFontFamily', fontList(m.axisTitleFontFamily), m.axisTitleFontFamily)),
          sizeField('axisTitleFontSize', t('Axis title') + ' — ' + t('Size'), m.axisTitleFontSize), colorField('axisTitleColor', t('Axis title') + ' — ' + t('Color'), m.axisTitleColor),
          labelled(t('Axis labels') + ' — ' + t('Font family'), selectField('axisLabelFontFamily', fontList(m.axisLabelFontFamily), m.axisLabelFontFamily)),
          sizeField('axisLabelFontSize', t('Axis labels') + ' — ' + t('Size'), m.axisLabelFontSize), colorField('axisLabelColor', t('Axis labels') + ' — ' + t('Color'), m.axisLabelColor),
          check('showGridlines', t('Gridlines'), m.showGridlines)];
        if (m.chartType === 'combo') {
          kids.push(labelled(t('Secondary vertical axis title'), h('input', { type: 'text', 'data-format-field': 'secondaryYAxisTitle', maxlength: 120, value: m.secondaryYAxisTitle })));
          kids.push(h('h3', { text: t('Secondary axis scale') }));
          for (const [k, l] of [['Minimum', 'Minimum'], ['Maximum', 'Maximum'], ['MajorUnit', 'Major interval'], ['MinorUnit', 'Minor interval']]) kids.push(autoField('secondaryAxis' + k, t(l), m['secondaryAxis' + k]));
        }
        if (!['pie', 'doughnut', 'radar'].includes(m.chartType)) {
          const scales = [[m.chartType === 'bar' ? 'x' : 'y', 'Value axis scale']];
          if (m.chartType === 'scatter') scales.push(['x', 'Horizontal axis scale']);
          for (const [axis, caption] of scales) {
            kids.push(h('h3', { text: t(caption) }));
            for (const [k, l] of [['Minimum', 'Minimum'], ['Maximum', 'Maximum'], ['MajorUnit', 'Major interval'], ['MinorUnit', 'Minor interval']]) kids.push(autoField(axis + 'Axis' + k, t(l), m[axis + 'Axis' + k]));
          }
          kids.push(labelled(t('Tick position'), selectField('axisTickPosition', [['outside', t('Outside')], ['inside', t('Inside')], ['cross', t('Cross')], ['none', t('None')]], m.axisTickPosition)));
          kids.push(h('p', { class: 'chart-format-note', text: t('Leave blank for automatic scaling.') }));
        }
        return section(kids);
      },
      labels: (m) => section([
        labelled(t('Display'), selectField('dataLabelMode', [['none', t('No labels')], ['value', t('Value')], ['category', t('Category')], ['percentage', t('Percentage')]], m.dataLabelMode)),
        labelled(t('Font'), selectField('labelFontFamily', fontList(m.labelFontFamily), m.labelFontFamily)), sizeField('labelFontSize', t('Size'), m.labelFontSize),
        colorField('labelColor', t('Color'), m.labelColor),
        m.dataLabelMode === 'percentage' ? h('p', { class: 'chart-format-note', text: t('Percentage uses the series total (or all pie slices).') }) : null]),
      style: (m) => section([
        colorField('chartBackground', t('Background'), m.chartBackground === 'transparent' ? '#ffffff' : m.chartBackground),
        colorField('chartBorderColor', t('Border'), m.chartBorderColor),
        numberField('chartBorderWidth', t('Border width'), m.chartBorderWidth, 0, 12, 0.5), numberField('chartBorderRadius', t('Corner radius'), m.chartBorderRadius, 0, 64),
        numberField('chartPadding', t('Padding'), m.chartPadding, 0, 64),
        h('h3', { text: t('Chart styles') }),
        h('div', { class: 'chart-format-gallery', role: 'listbox', 'aria-label': t('Available chart styles') }, C().CHART_STYLE_IDS.map((id) => {
          const pal = C().chartStylePalette(id, C().DEFAULT_PALETTE);
          const tile = h('button', { type: 'button', role: 'option', 'data-format-style': id, 'aria-selected': id === m.chartStyleId ? 'true' : 'false', class: id === m.chartStyleId ? 'chart-format-tile active' : 'chart-format-tile', title: t('Style') + ' ' + id });
          GALLERY_HEIGHTS.forEach((pct, k) => { const bar = h('span', { class: 'chart-format-tile-bar' }); bar.style.height = pct + '%'; bar.style.background = pal[k % pal.length]; tile.appendChild(bar); });
          return tile;
        })),
        h('div', { class: 'chart-format-buttons' }, [h('button', { type: 'button', 'data-format-reset': 'style', text: t('Reset appearance') }), h('button', { type: 'button', 'data-format-action': 'reset-style', text: t('Reset style') })])
      ])
    };

    // ---- editing ----
    function write(model) {
      const el = chartEl();
      if (!el) return false;
      const done = d.write(el, model);
      render();
      return done;
    }
    function restyle(m, id) {
      const pal = C().chartStylePalette(id, C().DEFAULT_PALETTE);
      m.chartStyleId = id;
      m.series.forEach((s, i) => { s.color = pal[i % pal.length]; delete s.colorRef; if (Array.isArray(s.pointColors)) s.pointColors = s.pointColors.map((_, k) => pal[k % pal.length]); });
      if (['pie', 'doughnut'].includes(m.chartType) && m.series[0]) m.series[0].pointColors = m.categories.map((_, k) => pal[k % pal.length]);
      return m;
    }
    function resetSection(m, key) {
      const empty = C().normalizeEmbeddedChart({}, {});
      for (const f of RESET_FIELDS[key] || []) m[f] = empty[f];
      if (key === 'series') {
        const i = currentSeries(m);
        const pal = C().chartStylePalette(m.chartStyleId, C().DEFAULT_PALETTE);
        if (m.series[i]) Object.assign(m.series[i], { color: pal[i % pal.length], lineWidth: 2, lineStyle: 'solid' });
        const tl = m.trendlineTypes.slice();
        while (tl.length <= i) tl.push('none');
        tl[i] = 'none';
        m.trendlineTypes = tl;
      }
      if (key === 'point') delete m.pointLabelOverrides[currentSeries(m) + ':' + state.category];
      return m;
    }
    function axisProblem(m, key, value) {
      const match = AXIS_KEYS.exec(key);
      if (!match) return false;
      if (value === null) return false;
      const [, axis, part] = match;
      if (/Unit$/.test(part)) return !(value > 0);
      const min = part === 'Minimum' ? value : m[axis + 'AxisMinimum'];
      const max = part === 'Maximum' ? value : m[axis + 'AxisMaximum'];
      return min !== null && max !== null && !(min < max);
    }
    function setPadded(list, i, value, fill) {
      const out = Array.isArray(list) ? list.slice() : [];
      while (out.length <= i) out.push(fill(out.length));
      out[i] = value;
      return out;
    }

    function onChange(e) {
      const f = e.target;
      const key = f && f.getAttribute ? f.getAttribute('data-format-field') : null;
      if (!key) return;
      if (typeof f.checkValidity === 'function' && !f.checkValidity()) return;
      const el = chartEl();
      if (!el) return;
      if (key === 'seriesIndex') { state.series = Number(f.value) || 0; render(); return; }
      if (key === 'categoryIndex') { state.category = Number(f.value) || 0; render(); return; }
      const m = d.read(el);
      const i = currentSeries(m);
      state.message = '';
      const s = m.series[i];
      switch (key) {
        case 'chartType': m.chartType = f.value; break;
        case 'seriesColor': if (s) { s.color = f.value; delete s.colorRef; } break;
        case 'seriesLineWidth': if (s) s.lineWidth = Number(f.value) || 2; break;
        case 'seriesLineStyle': if (s) s.lineStyle = f.value; break;
        case 'seriesType': m.seriesTypes = setPadded(m.seriesTypes, i, f.value, (k) => (k === 0 ? 'column' : 'line')); break;
        case 'seriesTrendline': m.trendlineTypes = setPadded(m.trendlineTypes, i, f.value, () => 'none'); break;
        case 'seriesSecondary': {
          const set = new Set(m.secondaryAxisSeries);
          if (f.checked) {
            // At least one series stays on the primary axis.
            if (m.series.filter((_, k) => !set.has(k) && k !== i).length === 0) { f.checked = false; return; }
            set.add(i);
          } else set.delete(i);
          m.secondaryAxisSeries = Array.from(set).sort((a, b) => a - b);
          break;
        }
        case 'customLabel': {
          const k = i + ':' + Math.min(state.category, m.categories.length - 1);
          const v = String(f.value || '');
          if (v.trim()) { m.pointLabelOverrides[k] = v.slice(0, 100); if (m.dataLabelMode === 'none') m.dataLabelMode = 'value'; } else delete m.pointLabelOverrides[k];
          break;
        }
        default: {
          let value;
          if (f.type === 'checkbox') value = f.checked;
          else if (f.type === 'number' || NUMBER_KEYS.has(key) || AXIS_KEYS.test(key)) value = f.value === '' || !Number.isFinite(Number(f.value)) ? null : Number(f.value);
          else value = f.value;
          if (AXIS_KEYS.test(key)) {
            if (axisProblem(m, key, value)) {
              state.message = t('Check the axis limits and interval.');
              if (typeof f.setCustomValidity === 'function') f.setCustomValidity(state.message);
              const msg = state.body.querySelector('[data-format-message]');
              if (msg) { msg.textContent = state.message; msg.hidden = false; }
              return;
            }
            m[key] = value;
            const [, axis, part] = AXIS_KEYS.exec(key);
            if (axis === (m.chartType === 'bar' ? 'x' : 'y')) m[VALUE_AXIS[part]] = value;
          } else if (value === null && NUMBER_KEYS.has(key)) return;
          else m[key] = value;
        }
      }
      write(m);
    }

    function onClick(e) {
      const b = e.target && e.target.closest ? e.target.closest('button') : null;
      if (!b || !state.panel.contains(b)) return;
      if (b.hasAttribute('data-format-close')) { close(); return; }
      if (b.hasAttribute('data-format-group')) {
        const g = GROUPS.find((x) => x.key === b.getAttribute('data-format-group'));
        state.lastSection[groupOf(state.section).key] = state.section;
        state.section = state.lastSection[g.key] || g.sections[0];
        render();
        const tab = state.body.querySelector('[data-format-group="' + g.key + '"]');
        if (tab) tab.focus();
        return;
      }
      if (b.hasAttribute('data-format-section')) { state.section = b.getAttribute('data-format-section'); render(); return; }
      const el = chartEl();
      if (!el) return;
      if (b.getAttribute('data-format-action') === 'edit-data') { if (typeof d.editData === 'function') d.editData(el); return; }
      const m = d.read(el);
      state.message = '';
      if (b.hasAttribute('data-format-style')) { write(restyle(m, Number(b.getAttribute('data-format-style')))); return; }
      if (b.hasAttribute('data-format-reset')) { write(resetSection(m, b.getAttribute('data-format-reset'))); return; }
      const action = b.getAttribute('data-format-action');
      if (/^align-/.test(action)) m.titleAlign = action.slice(6);
      else if (action === 'bold' || action === 'italic') {
        let bold = /bold/i.test(m.titleFontStyle);
        let italic = /italic/i.test(m.titleFontStyle);
        if (action === 'bold') bold = !bold; else italic = !italic;
        m.titleFontStyle = bold && italic ? 'boldItalic' : bold ? 'bold' : italic ? 'italic' : 'regular';
      } else if (action === 'underline') m.titleUnderline = !m.titleUnderline;
      else if (action === 'reset-style') restyle(m, 10);
      else return;
      write(m);
    }

    function onKeydown(e) {
      const tab = e.target && e.target.closest ? e.target.closest('[data-format-group]') : null;
      if (!tab) return;
      const i = GROUPS.findIndex((g) => g.key === tab.getAttribute('data-format-group'));
      let next = null;
      if (e.key === 'ArrowRight') next = (i + 1) % GROUPS.length;
      else if (e.key === 'ArrowLeft') next = (i - 1 + GROUPS.length) % GROUPS.length;
      else if (e.key === 'Home') next = 0;
      else if (e.key === 'End') next = GROUPS.length - 1;
      if (next === null) return;
      e.preventDefault();
      const target = state.body.querySelector('[data-format-group="' + GROUPS[next].key + '"]');
      if (target) target.click();
    }

    return Object.freeze({ open, close, refresh, isOpen, chartId: () => state.chartId, element: () => state.panel });
  }

  window.TalvoDocumentChartFormatPanel = Object.freeze({ VERSION, PANEL_ID, create });
})();
