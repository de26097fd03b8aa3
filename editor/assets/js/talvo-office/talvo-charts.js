// TalvoCharts: the chart model and its normaliser, styles, scales, number formats and trendlines; the
// scene layout of every chart type; the SVG and canvas renderers; the chart editor dialog.
// Pure where it can be; never builds markup from document values by concatenation (DOM calls only).
(function (root) {
  'use strict';

  const VERSION = '1.32.0';
  const CHART_TYPES = Object.freeze(['column', 'bar', 'line', 'pie', 'area', 'doughnut', 'scatter', 'combo', 'radar']);
  const EMBEDDED_CHART_TYPES = CHART_TYPES;
  const BASIC_CHART_TYPES = Object.freeze(['column', 'bar', 'line', 'pie']);
  const LEGEND_POSITIONS = Object.freeze(['right', 'left', 'top', 'bottom']);
  const DATA_LABEL_MODES = Object.freeze(['none', 'value', 'percentage', 'category']);
  const STACK_MODES = Object.freeze(['none', 'stacked', 'percentage']);
  const SERIES_LINE_STYLES = Object.freeze(['solid', 'dash', 'dot']);
  const TRENDLINE_TYPES = Object.freeze(['none', 'linear', 'exponential', 'logarithmic', 'polynomial', 'movingAverage']);
  const AXIS_TICK_POSITIONS = Object.freeze(['outside', 'inside', 'cross', 'none']);
  const SERIES_TYPES = Object.freeze(['column', 'line']);
  const CHART_STYLE_IDS = Object.freeze(Array.from({ length: 48 }, (_, i) => i + 1));
  const TITLE_FONT_STYLES = Object.freeze(['regular', 'bold', 'italic', 'boldItalic']);
  const TITLE_ALIGNMENTS = Object.freeze(['left', 'center', 'right']);
  const MARKERS = Object.freeze(['circle', 'square', 'none']);
  const CHART_FONT_FAMILIES = Object.freeze(['Inter', 'Calibri', 'Arial', 'Aptos', 'Cambria', 'Georgia', 'Times New Roman', 'Verdana', 'Trebuchet MS', 'Courier New']);
  const DEFAULT_PALETTE = Object.freeze(['#13875a', '#3178b5', '#d98324', '#c64e5b', '#7c5cc4', '#2497a8', '#8b6f47', '#65758b']);
  const FALLBACK_COLOR = '#13875a';
  const DEFAULT_STYLE_ID = 10;

  const SCENE = Object.freeze({
    titleShownTop: 34, titleHiddenTop: 10, titleY: 18, topGap: 8,
    legendSideSize: 100, legendBandSize: 30, legendItemWidth: 90, legendItemGap: 0, legendSwatchSize: 9, legendTextGap: 4,
    legendLineHeight: 17, legendLeftX: 8, legendRightInset: 8, legendVerticalInset: 8, legendTopOffset: 8, legendBottomOffset: 8,
    baseLeftBar: 74, baseLeft: 52, baseRight: 14, minPlot: 40,
    pieRadiusXFactor: 0.34, pieRadiusYFactor: 0.42, pieMinRadius: 25, pieLabelRadiusFactor: 0.68, doughnutLabelRadiusFactor: 0.78, doughnutRatio: 0.52,
    barStackFactor: 0.72, barSeriesFactor: 0.72, columnStackFactor: 0.72, columnSeriesFactor: 0.72,
    barStackTopFactor: 0.14, barSeriesTopFactor: 0.14, columnStackInset: 0.14, columnSeriesInset: 0.14,
    lineWidth: 2, lineLabelOffset: 9, columnLabelOffset: 7, categoryLabelOffset: 15, axisTitleLeft: 18, axisTitleBottom: 18, includeAxisTitles: true
  });
  const CANONICAL_CHART_VISUALS = Object.freeze({
    palette: DEFAULT_PALETTE, background: '#ffffff', text: '#17202a', muted: '#64748b', grid: '#d9dee5', axis: '#64748b',
    fontFamily: 'Inter, Segoe UI, Arial, sans-serif', titleFontSize: 18, bodyFontSize: 9, labelFontSize: 9, legendFontSize: 9,
    pointRadius: 2.7, scene: SCENE
  });

  // Limits of the model.
  const LIMITS = Object.freeze({
    title: 160, axisTitle: 120, fontFamily: 120, overrideText: 100, overrideEntries: 1000, overrideSeries: 31, overrideCategory: 9999,
    maxSeries: 32, maxCategories: 1000, maxLegendEntries: 64, maxTicks: 40, radarRings: 12, editorSeries: 32
  });

  // ---------------------------------------------------------------- small helpers
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const text = (v) => (v == null ? '' : String(v));
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  function clampNum(v, lo, hi, dflt) {
    if (v === undefined || v === null || v === '') return dflt;
    const n = Number(v);
    return Number.isFinite(n) ? clamp(n, lo, hi) : lo;
  }
  function finiteOrNull(value, positive) {
    if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
    const n = Number(value);
    if (!Number.isFinite(n)) return null;
    return positive && !(n > 0) ? null : n;
  }
  function normColor(v) {
    const s = text(v).trim().toLowerCase();
    if (/^#[0-9a-f]{6}$/.test(s)) return s;
    if (/^#[0-9a-f]{3}$/.test(s)) return '#' + s[1] + s[1] + s[2] + s[2] + s[3] + s[3];
    return null;
  }
  const pick = (v, list, dflt) => (list.includes(v) ? v : dflt);
  const round12 = (v) => Number(Number(v).toPrecision(12));
  function fontFamily(v, dflt) {
    const s = text(v).trim().slice(0, LIMITS.fontFamily);
    return s || dflt;
  }

  // ---------------------------------------------------------------- palettes
  function hexRgb(c) { return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)); }
  function rgbHex(rgb) { return '#' + rgb.map((n) => clamp(Math.round(n), 0, 255).toString(16).padStart(2, '0')).join(''); }
  function mixColor(a, b, amount) {
    const ca = normColor(a);
    const cb = normColor(b);
    if (!ca || !cb) return ca || cb || FALLBACK_COLOR;
    const x = hexRgb(ca);
    const y = hexRgb(cb);
    return rgbHex(x.map((v, i) => v + (y[i] - v) * amount));
  }
  function styleId(id) {
    const n = Number(id);
    if (id === null || id === undefined || id === '' || !Number.isFinite(n)) return DEFAULT_STYLE_ID;
    return clamp(Math.round(n), 1, 48);
  }
  function chartStylePalette(id, palette) {
    let base = Array.isArray(palette) && palette.length ? palette.map((c) => normColor(c) || FALLBACK_COLOR) : DEFAULT_PALETTE.slice();
    const sid = styleId(id);
    const n = base.length;
    const rotation = (sid - 1) % n;
    const variant = Math.floor((sid - 1) / n) % 6;
    const rotated = base.slice(rotation).concat(base.slice(0, rotation));
    switch (variant) {
      case 1: return rotated.map((c) => mixColor(c, '#ffffff', 0.2));
      case 2: return rotated.map((c) => mixColor(c, '#000000', 0.18));
      case 3: return rotated.map((_, i) => mixColor(rotated[0], '#ffffff', Math.min(0.72, 0.11 * i)));
      case 4: return rotated.map((c, i) => (i % 2 === 1 ? mixColor(c, '#ffffff', 0.14) : mixColor(c, '#000000', 0.08)));
      case 5: return rotated.slice().reverse();
      default: return rotated;
    }
  }
  function normalizedSeriesColors(chart, count, palette) {
    const pal = chartStylePalette(chart && chart.chartStyleId, palette);
    const series = (chart && Array.isArray(chart.series)) ? chart.series : [];
    const n = count === undefined ? series.length : count;
    return Array.from({ length: n }, (_, i) => normColor(series[i] && series[i].color) || pal[i % pal.length]);
  }

  // ---------------------------------------------------------------- model
  function defaultSeriesList() {
    return [{ name: 'Series 1', values: [12, 19, 14, 24] }, { name: 'Series 2', values: [8, 13, 18, 16] }];
  }
  function normalizeCategories(raw, options) {
    const o = options || {};
    const max = clamp(Math.floor(Number(o.maxCategories) || LIMITS.maxCategories), 1, LIMITS.maxCategories * 10);
    let list = Array.isArray(raw) ? raw : (Array.isArray(o.defaultCategories) ? o.defaultCategories : ['Category 1', 'Category 2', 'Category 3', 'Category 4']);
    list = list.map((c) => text(c));
    if (o.dropEmptyCategories) list = list.filter((c) => c.trim() !== '');
    if (!list.length) list = ['Category 1'];
    return list.slice(0, max);
  }
  function normalizeSeries(raw, categories, options) {
    const o = options || {};
    const max = clamp(Math.floor(Number(o.maxSeries) || 12), 1, 256);
    const cats = Array.isArray(categories) ? categories : [];
    const pal = Array.isArray(o.palette) && o.palette.length ? o.palette : DEFAULT_PALETTE;
    let list = Array.isArray(raw) ? raw.filter((s) => s !== undefined) : [];
    if (!list.length) list = Array.isArray(o.defaultSeries) && o.defaultSeries.length ? o.defaultSeries : defaultSeriesList();
    return list.slice(0, max).map((s, i) => {
      const src = isObj(s) ? s : {};
      const values = Array.isArray(src.values) ? src.values : [];
      const out = {
        name: src.name === undefined || src.name === null ? 'Series ' + (i + 1) : text(src.name),
        values: cats.map((_, c) => { const n = Number(values[c]); return values[c] !== null && values[c] !== '' && Number.isFinite(n) ? n : 0; }),
        color: normColor(src.color) || normColor(pal[i % pal.length]) || FALLBACK_COLOR,
        lineWidth: clampNum(src.lineWidth, 1, 12, 2),
        lineStyle: pick(src.lineStyle, SERIES_LINE_STYLES, 'solid'),
        marker: pick(src.marker, MARKERS, 'circle')
      };
      if (Array.isArray(src.xValues)) out.xValues = cats.map((_, c) => finiteOrNull(src.xValues[c]));
      if (isObj(src.colorRef)) out.colorRef = JSON.parse(JSON.stringify(src.colorRef));
      if (Array.isArray(src.pointColors)) out.pointColors = src.pointColors.slice(0, cats.length).map((c, k) => normColor(c) || normColor(pal[k % pal.length]) || FALLBACK_COLOR);
      return out;
    });
  }
  function normalizeOverrides(raw) {
    const out = {};
    if (!isObj(raw)) return out;
    const keys = Object.keys(raw).slice(0, LIMITS.overrideEntries);
    for (const key of keys) {
      const m = /^(0|[1-9]\d*):(0|[1-9]\d*)$/.exec(key);
      if (!m || Number(m[1]) > LIMITS.overrideSeries || Number(m[2]) > LIMITS.overrideCategory) continue;
      if (typeof raw[key] !== 'string') continue;
      out[key] = raw[key].slice(0, LIMITS.overrideText);
    }
    return out;
  }
  const boolTrue = (v) => v !== false;
  function normalizeEmbeddedChart(raw, options) {
    const o = options || {};
    const r = isObj(raw) ? raw : {};
    const allowed = Array.isArray(o.allowedTypes) && o.allowedTypes.length ? o.allowedTypes : EMBEDDED_CHART_TYPES;
    const typeRaw = r.chartType !== undefined ? r.chartType : r.type;
    const chartType = allowed.includes(typeRaw) ? typeRaw : (allowed.includes('column') ? 'column' : allowed[0]);
    const categories = normalizeCategories(r.categories, o);
    const chartStyleId = styleId(r.chartStyleId);
    const palette = chartStylePalette(chartStyleId, o.palette || DEFAULT_PALETTE);
    let series = normalizeSeries(r.series, categories, {
      maxSeries: o.maxSeries || LIMITS.maxSeries, palette, defaultSeries: o.defaultSeries
    });
    if (chartType === 'pie' || chartType === 'doughnut') series = series.slice(0, 1);
    const legendDefault = pick(o.legendPosition, LEGEND_POSITIONS, 'bottom');
    const defaultTitle = o.defaultTitle !== undefined ? text(o.defaultTitle) : 'Chart';
    const labelFamily = fontFamily(r.labelFontFamily, 'Inter');
    const titleFontStyleRaw = r.titleFontStyle === 'bold-italic' ? 'boldItalic' : r.titleFontStyle;
    const bgRaw = r.chartBackground !== undefined ? r.chartBackground : r.background;
    const chartBackground = text(bgRaw).trim().toLowerCase() === 'transparent' ? 'transparent' : (normColor(bgRaw) || '#ffffff');
    const stackable = ['column', 'bar', 'area'].includes(chartType);
    const valueAxisMin = finiteOrNull(r.valueAxisMin);
    const valueAxisMax = finiteOrNull(r.valueAxisMax);
    const valueAxisMajor = finiteOrNull(r.valueAxisMajor, true);
    const valueAxisMinor = finiteOrNull(r.valueAxisMinor, true);
    const orValue = (v, fallback) => (v === undefined ? fallback : v);
    const secondary = Array.isArray(r.secondaryAxisSeries)
      ? Array.from(new Set(r.secondaryAxisSeries.map(Number).filter((n) => Number.isInteger(n) && n >= 0 && n <= 31))).sort((a, b) => a - b)
      : [];
    return {
      chartType,
      title: (r.title === undefined || r.title === null ? defaultTitle : text(r.title)).slice(0, LIMITS.title),
      showTitle: boolTrue(r.showTitle),
      pointLabelOverrides: normalizeOverrides(r.pointLabelOverrides),
      axisLabelFontFamily: fontFamily(r.axisLabelFontFamily !== undefined ? r.axisLabelFontFamily : r.labelFontFamily, 'Inter'),
      axisTitleFontFamily: fontFamily(r.axisTitleFontFamily !== undefined ? r.axisTitleFontFamily : r.labelFontFamily, 'Inter'),
      axisTitleFontSize: clampNum(r.axisTitleFontSize, 6, 32, 11),
      axisTitleColor: normColor(r.axisTitleColor) || '#334155',
      axisLabelFontSize: clampNum(r.axisLabelFontSize, 6, 32, 9),
      axisLabelColor: normColor(r.axisLabelColor) || '#64748b',
      showLegend: boolTrue(r.showLegend),
      legendPosition: pick(r.legendPosition, LEGEND_POSITIONS, legendDefault),
      showGridlines: boolTrue(r.showGridlines),
      showXAxis: boolTrue(r.showXAxis),
      showYAxis: boolTrue(r.showYAxis),
      xAxisTitle: text(r.xAxisTitle).slice(0, LIMITS.axisTitle),
      yAxisTitle: text(r.yAxisTitle).slice(0, LIMITS.axisTitle),
      secondaryYAxisTitle: text(r.secondaryYAxisTitle).slice(0, LIMITS.axisTitle),
      valueAxisMin, valueAxisMax, valueAxisMajor, valueAxisMinor,
      xAxisMinimum: finiteOrNull(r.xAxisMinimum),
      xAxisMaximum: finiteOrNull(r.xAxisMaximum),
      xAxisMajorUnit: finiteOrNull(r.xAxisMajorUnit, true),
      xAxisMinorUnit: finiteOrNull(r.xAxisMinorUnit, true),
      yAxisMinimum: finiteOrNull(orValue(r.yAxisMinimum, valueAxisMin)),
      yAxisMaximum: finiteOrNull(orValue(r.yAxisMaximum, valueAxisMax)),
      yAxisMajorUnit: finiteOrNull(orValue(r.yAxisMajorUnit, valueAxisMajor), true),
      yAxisMinorUnit: finiteOrNull(orValue(r.yAxisMinorUnit, valueAxisMinor), true),
      secondaryAxisMinimum: finiteOrNull(r.secondaryAxisMinimum),
      secondaryAxisMaximum: finiteOrNull(r.secondaryAxisMaximum),
      secondaryAxisMajorUnit: finiteOrNull(r.secondaryAxisMajorUnit, true),
      secondaryAxisMinorUnit: finiteOrNull(r.secondaryAxisMinorUnit, true),
      axisTickPosition: pick(r.axisTickPosition, AXIS_TICK_POSITIONS, 'outside'),
      seriesLineStyle: pick(r.seriesLineStyle, SERIES_LINE_STYLES, 'solid'),
      seriesTypes: Array.isArray(r.seriesTypes) ? r.seriesTypes.slice(0, 32).map((t) => pick(t, SERIES_TYPES, 'column')) : [],
      secondaryAxisSeries: secondary,
      trendlineTypes: Array.isArray(r.trendlineTypes) ? r.trendlineTypes.slice(0, 32).map((t) => pick(t, TRENDLINE_TYPES, 'none')) : [],
      trendlineOrder: Math.round(clampNum(r.trendlineOrder, 2, 6, 2)),
      trendlinePeriod: Math.round(clampNum(r.trendlinePeriod, 2, 100, 2)),
      dataLabelMode: pick(r.dataLabelMode, DATA_LABEL_MODES, 'none'),
      stackMode: stackable ? pick(r.stackMode, STACK_MODES, 'none') : 'none',
      chartStyleId,
      titleFontFamily: fontFamily(r.titleFontFamily, 'Inter'),
      titleFontSize: clampNum(r.titleFontSize, 8, 72, 18),
      titleFontStyle: pick(titleFontStyleRaw, TITLE_FONT_STYLES, 'bold'),
      titleUnderline: r.titleUnderline === true,
      titleColor: normColor(r.titleColor) || '#17202a',
      titleAlign: pick(r.titleAlign, TITLE_ALIGNMENTS, 'center'),
      labelFontFamily: labelFamily,
      labelFontSize: clampNum(r.labelFontSize, 6, 48, 9),
      labelColor: normColor(r.labelColor) || '#17202a',
      legendColor: normColor(r.legendColor) || '#17202a',
      legendFontFamily: fontFamily(r.legendFontFamily, 'Inter'),
      legendFontSize: clampNum(r.legendFontSize, 6, 48, 9),
      chartBackground,
      chartBorderColor: normColor(r.chartBorderColor !== undefined ? r.chartBorderColor : r.borderColor) || '#cfd8d3',
      chartBorderWidth: clampNum(r.chartBorderWidth !== undefined ? r.chartBorderWidth : r.borderWidth, 0, 12, 1),
      chartBorderRadius: clampNum(r.chartBorderRadius !== undefined ? r.chartBorderRadius : r.radius, 0, 64, 8),
      chartPadding: clampNum(r.chartPadding, 0, 64, 20),
      categories,
      series
    };
  }
  function chartTypeOf(chart) {
    const t = chart && (chart.chartType !== undefined ? chart.chartType : chart.type);
    return CHART_TYPES.includes(t) ? t : 'column';
  }

  // ---------------------------------------------------------------- scale
  function niceAxisStep(raw, integers) {
    let v = Math.abs(Number(raw));
    if (!Number.isFinite(v) || !(v > 0)) v = 1;
    const e = Math.floor(Math.log10(v));
    const p = Math.pow(10, e);
    const f = v / p;
    let m;
    if (integers) m = f <= 1.5 ? 1 : f <= 3 ? 2 : f <= 7 ? 5 : 10;
    else m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    const step = round12(m * p);
    return integers ? Math.max(1, step) : step;
  }
  function numericBounds(values, includeZero) {
    const vals = (Array.isArray(values) ? values : []).map((v) => (v === null || v === '' || typeof v === 'boolean' ? NaN : Number(v))).filter(Number.isFinite);
    if (!vals.length) return { min: 0, max: 1, span: 1, integers: true, majorUnit: 1 };
    const integers = vals.every((v) => Number.isInteger(v));
    let min = Math.min(...vals);
    let max = Math.max(...vals);
    if (min === max) {
      const v = min;
      if (includeZero && v >= 0) { min = 0; max = Math.max(1, v); }
      else if (includeZero && v <= 0) { min = Math.min(-1, v); max = 0; }
      else { const d = v === 0 ? 1 : Math.abs(v) * 0.1; min = v - d; max = v + d; }
    }
    let step;
    if (includeZero && min >= 0) {
      step = niceAxisStep(Math.max(max, 1) / 5, integers);
      min = 0;
      max = Math.max(step, round12(Math.ceil(round12(max / step)) * step));
    } else if (includeZero && max <= 0) {
      step = niceAxisStep(Math.max(-min, 1) / 5, integers);
      max = 0;
      min = Math.min(-step, round12(Math.floor(round12(min / step)) * step));
    } else {
      let lo = includeZero ? Math.min(min, 0) : min;
      let hi = includeZero ? Math.max(max, 0) : max;
      const pad = (hi - lo) * 0.04;
      lo -= pad; hi += pad;
      step = niceAxisStep((hi - lo) / 5, integers);
      if (includeZero) { lo = round12(Math.floor(round12(lo / step)) * step); hi = round12(Math.ceil(round12(hi / step)) * step); }
      min = lo; max = hi;
    }
    return { min, max, span: max - min, integers, majorUnit: step };
  }
  function axisBounds(values, includeZero, minimum, maximum) {
    const b = numericBounds(values, includeZero);
    const lo = finiteOrNull(minimum);
    const hi = finiteOrNull(maximum);
    if (lo !== null) b.min = lo;
    if (hi !== null) b.max = hi;
    if (!(b.max > b.min)) b.max = b.min + (b.min === 0 ? 1 : Math.abs(b.min) * 0.1);
    if (lo !== null || hi !== null) b.majorUnit = null;
    b.span = b.max - b.min;
    return b;
  }
  function tickValues(bound, majorUnit) {
    const b = bound || { min: 0, max: 1, span: 1 };
    const span = b.max - b.min;
    let unit = finiteOrNull(majorUnit, true);
    if (unit === null) unit = finiteOrNull(b.majorUnit, true);
    if (unit === null) unit = niceAxisStep(span / 5, !!b.integers);
    const ticks = [];
    let k = Math.ceil(b.min / unit - 1e-12);
    for (; ticks.length < LIMITS.maxTicks; k++) {
      const v = k * unit;
      if (v > b.max + unit * 1e-9) break;
      ticks.push(round12(v));
    }
    if (!ticks.length) return Array.from({ length: 5 }, (_, i) => round12(b.min + (span * i) / 4));
    return ticks;
  }
  function tickLength(chart) {
    const p = chart && chart.axisTickPosition;
    return p === 'none' ? 0 : p === 'inside' ? -4 : p === 'cross' ? 3 : 4;
  }

  // ---------------------------------------------------------------- numbers and trendlines
  function formatNumber(value, locale) {
    const v = Number(value);
    if (value === null || value === '' || !Number.isFinite(v)) return '';
    const a = Math.abs(v);
    if (a >= 1e9) return String(Number((v / 1e9).toPrecision(4))) + 'B';
    if (a >= 1e6) return String(Number((v / 1e6).toPrecision(4))) + 'M';
    if (a > 0 && a < 1e-4) return v.toExponential(2);
    const r = Number(v.toPrecision(8));
    try { return new Intl.NumberFormat(locale || 'en-US', { maximumFractionDigits: 6 }).format(r); } catch (err) { return String(r); }
  }
  function leastSquares(pts) {
    const n = pts.length;
    let sx = 0; let sy = 0; let sxx = 0; let sxy = 0;
    for (const [x, y] of pts) { sx += x; sy += y; sxx += x * x; sxy += x * y; }
    const d = n * sxx - sx * sx;
    if (Math.abs(d) < 1e-12) return null;
    const b = (n * sxy - sx * sy) / d;
    return { a: (sy - b * sx) / n, b };
  }
  function solvePolynomial(pts, degree) {
    const size = degree + 1;
    const m = Array.from({ length: size }, (_, r) => {
      const row = Array.from({ length: size }, (_, c) => pts.reduce((s, [x]) => s + Math.pow(x, r + c), 0));
      row.push(pts.reduce((s, [x, y]) => s + y * Math.pow(x, r), 0));
      return row;
    });
    for (let col = 0; col < size; col++) {
      let best = col;
      for (let r = col + 1; r < size; r++) if (Math.abs(m[r][col]) > Math.abs(m[best][col])) best = r;
      if (Math.abs(m[best][col]) < 1e-12) return null;
      [m[col], m[best]] = [m[best], m[col]];
      const pv = m[col][col];
      for (let c = col; c <= size; c++) m[col][c] /= pv;
      for (let r = 0; r < size; r++) {
        if (r === col) continue;
        const f = m[r][col];
        if (f) for (let c = col; c <= size; c++) m[r][c] -= f * m[col][c];
      }
    }
    return m.map((row) => row[size]);
  }
  function trendlinePoints(xs, ys, type, order, period) {
    const pts = [];
    const n = Math.min((xs || []).length, (ys || []).length);
    for (let i = 0; i < n; i++) {
      const x = finiteOrNull(xs[i]);
      const y = finiteOrNull(ys[i]);
      if (x !== null && y !== null) pts.push([x, y]);
    }
    if (pts.length < 2 || !type || type === 'none' || !TRENDLINE_TYPES.includes(type)) return [];
    if (type === 'movingAverage') {
      const p = Math.round(clampNum(period, 2, 100, 2));
      const out = [];
      for (let i = p - 1; i < pts.length; i++) {
        let s = 0;
        for (let k = i - p + 1; k <= i; k++) s += pts[k][1];
        out.push({ x: pts[i][0], y: s / p });
      }
      return out;
    }
    const minX = Math.min(...pts.map((p) => p[0]));
    const maxX = Math.max(...pts.map((p) => p[0]));
    const samples = Array.from({ length: 60 }, (_, i) => minX + ((maxX - minX) / 59) * i);
    let f = null;
    if (type === 'polynomial') {
      const degree = Math.round(clampNum(order, 2, 6, 2));
      if (pts.length < degree + 1) return [];
      const c = solvePolynomial(pts, degree);
      if (!c) return [];
      f = (x) => c.reduce((s, k, i) => s + k * Math.pow(x, i), 0);
    } else if (type === 'exponential') {
      const use = pts.filter((p) => p[1] > 0).map(([x, y]) => [x, Math.log(y)]);
      const fit = use.length >= 2 ? leastSquares(use) : null;
      if (!fit) return [];
      f = (x) => Math.exp(fit.a + fit.b * x);
    } else if (type === 'logarithmic') {
      const use = pts.filter((p) => p[0] > 0).map(([x, y]) => [Math.log(x), y]);
      const fit = use.length >= 2 ? leastSquares(use) : null;
      if (!fit) return [];
      f = (x) => (x > 0 ? fit.a + fit.b * Math.log(x) : NaN);
    } else {
      const fit = leastSquares(pts);
      if (!fit) return [];
      f = (x) => fit.a + fit.b * x;
    }
    return samples.map((x) => ({ x, y: f(x) })).filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y));
  }

  // ---------------------------------------------------------------- spreadsheet charts
  function canonicalEmbeddedFromWorksheet(chart, data) {
    const c = isObj(chart) ? chart : {};
    const dat = isObj(data) ? data : {};
    const type = text(c.type || c.chartType || 'column');
    const cats = Array.isArray(dat.categories) ? dat.categories.map(text) : [];
    const pal = chartStylePalette(c.chartStyleId, DEFAULT_PALETTE);
    const colorList = Array.isArray(c.seriesColors) ? c.seriesColors : [];
    const widths = Array.isArray(c.seriesLineWidths) ? c.seriesLineWidths : [];
    const styles = Array.isArray(c.seriesLineStyles) ? c.seriesLineStyles : [];
    const series = (Array.isArray(dat.series) ? dat.series : []).map((s, i) => {
      const src = isObj(s) ? s : {};
      const out = {
        name: text(src.name),
        values: (Array.isArray(src.values) ? src.values : []).map((v) => finiteOrNull(v)),
        color: normColor(src.color) || normColor(colorList[i]) || pal[i % pal.length],
        marker: pick(src.marker, MARKERS, 'circle'),
        lineWidth: clampNum(widths[i] !== undefined ? widths[i] : (src.lineWidth !== undefined ? src.lineWidth : (c.seriesLineWidth !== undefined ? c.seriesLineWidth : 2)), 1, 6, 2),
        lineStyle: pick(styles[i] !== undefined ? styles[i] : (src.lineStyle !== undefined ? src.lineStyle : c.seriesLineStyle), SERIES_LINE_STYLES, 'solid')
      };
      if (Array.isArray(src.xValues)) out.xValues = src.xValues.slice();
      if (Array.isArray(src.pointColors)) out.pointColors = src.pointColors.slice();
      return out;
    });
    if ((type === 'pie' || type === 'doughnut') && series[0]) series[0].pointColors = cats.map((_, k) => normColor(colorList[k]) || pal[k % pal.length]);
    const raw = Object.assign({}, c, { chartType: type, categories: cats, series });
    delete raw.type;
    const axis = type === 'bar' ? 'x' : 'y';
    raw.valueAxisMin = c[axis + 'AxisMinimum'];
    raw.valueAxisMax = c[axis + 'AxisMaximum'];
    raw.valueAxisMajor = c[axis + 'AxisMajorUnit'];
    raw.valueAxisMinor = c[axis + 'AxisMinorUnit'];
    raw.dataLabelMode = DATA_LABEL_MODES.includes(c.dataLabelMode) ? c.dataLabelMode : (c.showDataLabels === true ? 'value' : 'none');
    raw.showTitle = c.showTitle !== false && text(c.title).trim() !== '';
    const out = normalizeEmbeddedChart(raw, { legendPosition: 'right', defaultTitle: '', maxCategories: 1000, maxSeries: 32 });
    // Kept as null where the sheet had no number: the scenes skip those points.
    out.series.forEach((s, i) => { const src = series[i]; if (src) s.values = out.categories.map((_, k) => (src.values[k] === undefined ? null : src.values[k])); });
    return out;
  }

  // ---------------------------------------------------------------- scenes
  const num = (v) => (v === null || v === undefined || v === '' ? NaN : Number(v));
  const isPieLike = (t) => t === 'pie' || t === 'doughnut';

  function sceneConstants(p, type, height) {
    const k = Object.assign({}, SCENE);
    for (const key of ['titleShownTop', 'titleHiddenTop', 'titleY', 'baseLeft', 'baseLeftBar', 'baseRight',
      'legendLeftX', 'legendRightInset', 'legendVerticalInset', 'legendTopOffset', 'legendBottomOffset']) k[key] += p;
    let bottom = type === 'bar' ? 30 : 52;
    if (height < 240) bottom = Math.min(bottom, Math.max(28, Math.floor(0.19 * height)));
    k.baseBottom = bottom + p;
    return k;
  }

  function legendItemsForChart(chart, colors) {
    const t = chartTypeOf(chart);
    if (isPieLike(t)) {
      const s = chart.series[0] || {};
      const pal = chartStylePalette(chart.chartStyleId, DEFAULT_PALETTE);
      return chart.categories.slice(0, LIMITS.maxLegendEntries).map((c, i) => ({
        index: i, label: text(c) || String(i + 1),
        color: (Array.isArray(s.pointColors) && normColor(s.pointColors[i])) || pal[i % pal.length]
      }));
    }
    return chart.series.slice(0, LIMITS.maxLegendEntries).map((s, i) => ({
      index: i, label: text(s.name) || 'Series ' + (i + 1), color: (colors && colors[i]) || s.color
    }));
  }

  function legendLayout(chart, width, height, entries, k, titleBand) {
    const none = { position: 'none', left: 0, right: 0, top: 0, bottom: 0, size: 0, entries: [] };
    if (!chart.showLegend || !entries || !entries.length) return none;
    const fontSize = Math.max(8, chart.legendFontSize || 9);
    const swatch = SCENE.legendSwatchSize;
    const textGap = SCENE.legendTextGap;
    const itemGap = 8;
    const lineHeight = Math.max(swatch + 2, fontSize + 5);
    const labelLimit = 24;
    const outerInset = clamp(8 + chart.chartPadding, 2, Math.max(2, Math.min(width, height) / 4));
    const verticalInset = 6;
    const itemWidths = entries.map((e) => Math.max(28, swatch + textGap + Math.min(e.label.length, labelLimit) * fontSize * 0.56 + 4));
    const base = { position: chart.legendPosition, left: 0, right: 0, top: 0, bottom: 0, itemWidths, lineHeight, itemGap, swatch, textGap, labelLimit, fontSize, outerInset, verticalInset, entries };
    if (chart.legendPosition === 'top' || chart.legendPosition === 'bottom') {
      const avail = Math.max(1, width - 2 * outerInset);
      let rows = [];
      let row = []; let w = 0;
      entries.forEach((e, i) => {
        const iw = Math.min(itemWidths[i], avail);
        if (row.length && w + itemGap + iw > avail) { rows.push(row); row = []; w = 0; }
        w += (row.length ? itemGap : 0) + iw;
        row.push({ index: i, width: iw });
      });
      if (row.length) rows.push(row);
      const allowedH = Math.max(lineHeight, height - titleBand - 2 * outerInset);
      const allowedRows = Math.max(1, Math.floor((allowedH - 2 * verticalInset + 1) / (lineHeight + 1)));
      if (rows.length > allowedRows) {
        const perRow = Math.ceil(entries.length / allowedRows);
        const minCell = swatch + textGap + Math.max(4, 0.56 * fontSize) + 1;
        const cell = Math.max(minCell, (avail - (perRow - 1) * itemGap) / perRow);
        rows = [];
        for (let i = 0; i < entries.length; i += perRow) rows.push(entries.slice(i, i + perRow).map((_, j) => ({ index: i + j, width: cell })));
      }
      const size = Math.min(rows.length * lineHeight + (rows.length - 1) + 2 * verticalInset, height - 2 * outerInset);
      return Object.assign(base, { rows, size, [chart.legendPosition]: size });
    }
    const availH = Math.max(lineHeight, height - titleBand - 2 * outerInset);
    const perCol = Math.max(1, Math.floor(availH / lineHeight));
    const columns = [];
    for (let i = 0; i < entries.length; i += perCol) {
      const indices = entries.slice(i, i + perCol).map((_, j) => i + j);
      columns.push({ indices, width: Math.max(...indices.map((j) => itemWidths[j])) });
    }
    const maxSide = Math.max(28, width - 2 * outerInset - Math.min(72, Math.max(32, 0.25 * width)));
    const total = columns.reduce((s, c) => s + c.width, 0);
    if (total > maxSide) {
      const each = Math.max(swatch + textGap + 8, 28, maxSide / columns.length);
      columns.forEach((c) => { c.width = Math.min(c.width, each); });
    }
    const size = columns.reduce((s, c) => s + c.width, 0) + outerInset;
    return Object.assign(base, { columns, size, [chart.legendPosition]: size });
  }

  function cutLabel(label, cellWidth, layout) {
    const fit = Math.max(1, Math.floor((cellWidth - layout.swatch - layout.textGap - 4) / (0.56 * layout.fontSize)));
    const limit = Math.min(fit, layout.labelLimit);
    return label.length > limit ? label.slice(0, Math.max(1, limit - 1)) + '…' : label;
  }

  function legendScene(layout, frame, leftAligned) {
    if (!layout || layout.position === 'none') return [];
    const out = [];
    const L = layout;
    const place = (entry, x, cy, cellWidth) => {
      out.push({
        index: entry.index, label: cutLabel(entry.label, cellWidth, L), color: entry.color,
        swatch: { x, y: cy - L.swatch / 2, w: L.swatch, h: L.swatch },
        text: { x: x + L.swatch + L.textGap, y: cy, anchor: 'start' }
      });
    };
    if (L.rows) {
      const bandTop = L.position === 'top' ? frame.titleTop : frame.height - L.size - Math.min(L.outerInset, 8);
      const avail = frame.width - 2 * L.outerInset;
      L.blockY = bandTop;
      L.rows.forEach((row, r) => {
        const rowW = row.reduce((s, c) => s + c.width, 0) + (row.length - 1) * L.itemGap;
        let x = L.outerInset + (leftAligned ? 0 : Math.max(0, (avail - rowW) / 2));
        const cy = bandTop + L.verticalInset + L.lineHeight * (r + 0.5) + r;
        for (const cell of row) { place(L.entries[cell.index], x, cy, cell.width); x += cell.width + L.itemGap; }
      });
    } else if (L.columns) {
      const bandX = L.position === 'left' ? L.outerInset : frame.width - L.size;
      const maxRows = Math.max(...L.columns.map((c) => c.indices.length));
      const top = frame.titleTop + Math.max(0, (frame.height - frame.titleTop - L.outerInset - maxRows * L.lineHeight) / 2);
      L.blockX = bandX; L.blockY = top;
      let x = bandX;
      for (const col of L.columns) {
        col.indices.forEach((idx, r) => place(L.entries[idx], x, top + L.lineHeight * (r + 0.5), col.width));
        x += col.width;
      }
    }
    return out;
  }

  function frameLayout(chart, width, height, k, options) {
    const o = options || {};
    const type = chartTypeOf(chart);
    const hasTitle = !!o.hasTitle;
    const titleTop = hasTitle ? k.titleShownTop : k.titleHiddenTop;
    const legend = o.legend || { position: 'none', left: 0, right: 0, top: 0, bottom: 0 };
    const axisTitles = !isPieLike(type) && type !== 'radar' && SCENE.includeAxisTitles;
    const axisTitleLeft = axisTitles && chart.yAxisTitle ? SCENE.axisTitleLeft : 0;
    const axisTitleBottom = axisTitles && chart.xAxisTitle ? SCENE.axisTitleBottom : 0;
    const axisTitleRight = axisTitles && o.secondaryShown && chart.secondaryYAxisTitle ? SCENE.axisTitleLeft : 0;
    const baseLeft = o.baseLeft !== undefined ? o.baseLeft : (type === 'bar' ? k.baseLeftBar : k.baseLeft);
    const baseRight = o.baseRight !== undefined ? o.baseRight : k.baseRight;
    const baseBottom = o.baseBottom !== undefined ? o.baseBottom : k.baseBottom;
    let left = baseLeft + legend.left + axisTitleLeft;
    let right = baseRight + legend.right + axisTitleRight;
    let bottom = baseBottom + legend.bottom + axisTitleBottom;
    let top = titleTop + SCENE.topGap + legend.top;
    if (width - left - right < SCENE.minPlot) { const spare = Math.max(1, width - left - right); right = Math.max(0, width - left - Math.max(1, spare)); if (width - left - right < 1) { left = Math.max(0, width - 1 - right); } }
    if (height - top - bottom < SCENE.minPlot) { if (height - top - bottom < 1) bottom = Math.max(0, height - top - 1); if (height - top - bottom < 1) top = Math.max(0, height - 1 - bottom); }
    const plot = { x: left, y: top, w: Math.max(1, width - left - right), h: Math.max(1, height - top - bottom) };
    return { type, width, height, hasTitle, titleTop, legend, axisTitleLeft, axisTitleRight, axisTitleBottom, left, right, top, bottom, plot, baselineY: plot.y + plot.h };
  }

  function valueMapper(bound, start, length, invert) {
    const span = bound.max - bound.min || 1;
    return (v) => (invert ? start + length - ((v - bound.min) / span) * length : start + ((v - bound.min) / span) * length);
  }

  function axisScene(bound, o) {
    const plot = o.plot;
    const horizontal = o.orientation === 'x';
    const map = horizontal ? valueMapper(bound, plot.x, plot.w, false) : valueMapper(bound, plot.y, plot.h, true);
    const tl = o.tickLength === undefined ? 4 : o.tickLength;
    const majorValues = tickValues(bound, o.major);
    const minorUnit = finiteOrNull(o.minor, true);
    const minorValues = minorUnit ? tickValues(bound, minorUnit).filter((v) => !majorValues.some((m) => Math.abs(m - v) < minorUnit * 1e-6)) : [];
    const label = (v) => (o.percent ? Math.round(v) + '%' : formatNumber(v, o.locale));
    const build = (v, minor) => {
      const pos = map(v);
      const len = minor ? tl / 2 : tl;
      const t = { value: v, position: pos, label: minor ? '' : label(v), gridLine: null, tickLine: null, labelPoint: null };
      if (horizontal) {
        if (!minor && o.grid) t.gridLine = { x1: pos, y1: plot.y, x2: pos, y2: plot.y + plot.h };
        if (len) t.tickLine = { x1: pos, y1: plot.y + plot.h, x2: pos, y2: plot.y + plot.h + len };
        if (!minor) t.labelPoint = { x: pos, y: plot.y + plot.h + 16, anchor: 'middle' };
      } else {
        const right = o.side === 'right';
        const edge = right ? plot.x + plot.w : plot.x;
        if (!minor && o.grid && !right) t.gridLine = { x1: plot.x, y1: pos, x2: plot.x + plot.w, y2: pos };
        if (len) t.tickLine = { x1: edge, y1: pos, x2: right ? edge + len : edge - len, y2: pos };
        if (!minor) t.labelPoint = { x: right ? edge + 7 : edge - 7, y: pos, anchor: right ? 'start' : 'end' };
      }
      return t;
    };
    const zeroV = clamp(0, bound.min, bound.max);
    return {
      orientation: horizontal ? 'x' : 'y', side: o.side || (horizontal ? 'bottom' : 'left'), bound,
      major: majorValues.map((v) => build(v, false)), minor: minorValues.map((v) => build(v, true)),
      zero: map(zeroV), map
    };
  }

  function categoryScene(categories, plot, horizontalBars) {
    const n = Math.max(1, categories.length);
    const band = (horizontalBars ? plot.h : plot.w) / n;
    const k = Math.ceil(n / 8);
    const labels = [];
    categories.forEach((c, i) => {
      if (i % k !== 0) return;
      const centre = (horizontalBars ? plot.y : plot.x) + band * (i + 0.5);
      labels.push(horizontalBars
        ? { index: i, text: text(c), x: plot.x - SCENE.categoryLabelOffset, y: centre + 4, anchor: 'end' }
        : { index: i, text: text(c), x: centre, y: plot.y + plot.h + SCENE.categoryLabelOffset, anchor: 'middle' });
    });
    return { band, count: n, step: k, labels, centre: (i) => (horizontalBars ? plot.y : plot.x) + band * (i + 0.5), start: (i) => (horizontalBars ? plot.y : plot.x) + band * i };
  }

  function dataLabelText(chart, value, categoryIndex, total) {
    const mode = chart.dataLabelMode;
    if (mode === 'none') return null;
    if (mode === 'category') return text(chart.categories[categoryIndex]);
    if (mode === 'percentage') return total > 0 ? Math.round((value / total) * 100) + '%' : '0%';
    return formatNumber(value);
  }

  function baseScene(chart, width, height, options) {
    const o = options || {};
    const type = chartTypeOf(chart);
    const p = Math.min(chart.chartPadding, Math.max(2, Math.floor(0.08 * Math.min(width, height))));
    chart.chartPadding = p;
    const k = sceneConstants(p, type, height);
    const hasTitle = chart.showTitle && chart.title.trim() !== '';
    let title = null;
    if (hasTitle) {
      const x = chart.titleAlign === 'left' ? p + 10 : chart.titleAlign === 'right' ? width - p - 10 : width / 2;
      title = { text: chart.title, x, y: k.titleY, anchor: chart.titleAlign === 'left' ? 'start' : chart.titleAlign === 'right' ? 'end' : 'middle' };
    }
    const palette = chartStylePalette(chart.chartStyleId, o.palette || DEFAULT_PALETTE);
    const colors = chart.series.map((s, i) => normColor(s.color) || palette[i % palette.length]);
    return { type, width, height, padding: p, k, chart, title, palette, colors, hasTitle };
  }

  function withFrame(scene, o) {
    const { chart, width, height, k, hasTitle } = scene;
    const titleBand = hasTitle ? k.titleShownTop : k.titleHiddenTop;
    const entries = legendItemsForChart(chart, scene.colors);
    const legend = legendLayout(chart, width, height, entries, k, titleBand);
    const frame = frameLayout(chart, width, height, k, Object.assign({ hasTitle, legend }, o || {}));
    scene.frame = frame;
    scene.legend = { layout: legend, entries: legendScene(legend, frame, ['scatter', 'combo', 'radar'].includes(scene.type)) };
    scene.axisTitles = axisTitleScene(chart, frame, o && o.secondaryShown);
    return scene;
  }

  function axisTitleScene(chart, frame, secondaryShown) {
    const out = [];
    const plot = frame.plot;
    if (frame.axisTitleBottom) out.push({ kind: 'x', text: chart.xAxisTitle, x: plot.x + plot.w / 2, y: plot.y + plot.h + (frame.bottom - frame.legend.bottom) - 8, rotate: 0, length: plot.w });
    if (frame.axisTitleLeft) out.push({ kind: 'y', text: chart.yAxisTitle, x: frame.legend.left + chart.chartPadding + 10, y: plot.y + plot.h / 2, rotate: -90, length: plot.h });
    if (frame.axisTitleRight && secondaryShown) out.push({ kind: 'secondary', text: chart.secondaryYAxisTitle, x: frame.width - frame.legend.right - chart.chartPadding - 10, y: plot.y + plot.h / 2, rotate: 90, length: plot.h });
    return out;
  }

  function embeddedChartScene(chart, width, height, options) {
    const scene = withFrame(baseScene(chart, width, height, options), {});
    const type = scene.type;
    const plot = scene.frame.plot;
    scene.bars = []; scene.lines = []; scene.trendlines = []; scene.pie = null; scene.axes = {}; scene.categoryLabels = [];
    if (isPieLike(type)) { scene.pie = pieScene(chart, plot, scene.palette); return scene; }
    const horizontal = type === 'bar';
    const stacked = ['column', 'bar', 'area'].includes(type) && chart.stackMode !== 'none';
    const percent = stacked && chart.stackMode === 'percentage';
    const n = chart.categories.length;
    const totals = chart.categories.map((_, c) => chart.series.reduce((s, se) => s + Math.max(0, num(se.values[c]) || 0), 0));
    let bound;
    if (percent) {
      bound = axisBounds([0, 100], true, chart.valueAxisMin, chart.valueAxisMax);
      if (chart.valueAxisMin === null && chart.valueAxisMax === null) { bound.min = 0; bound.max = 100; bound.span = 100; bound.majorUnit = 20; }
    } else {
      let values;
      if (stacked) {
        values = [];
        chart.categories.forEach((_, c) => {
          let pos = 0; let neg = 0;
          for (const s of chart.series) { const v = num(s.values[c]); if (v > 0) pos += v; else if (v < 0) neg += v; }
          values.push(pos, neg);
        });
      } else values = chart.series.flatMap((s) => s.values.map(num).filter(Number.isFinite));
      if (!values.length) values = [0, 1];
      bound = axisBounds(values, true, chart.valueAxisMin, chart.valueAxisMax);
    }
    const showGrid = chart.showGridlines;
    const valueAxis = axisScene(bound, {
      orientation: horizontal ? 'x' : 'y', plot, major: chart.valueAxisMajor, minor: chart.valueAxisMinor,
      grid: showGrid, percent, tickLength: tickLength(chart)
    });
    scene.axes.value = valueAxis;
    const cats = categoryScene(chart.categories, plot, horizontal);
    scene.categoryLabels = cats.labels;
    scene.categoryBand = cats.band;
    const map = valueAxis.map;
    const zero = valueAxis.zero;
    const S = chart.series.length;
    if (type === 'column' || type === 'bar') {
      if (stacked) {
        const thick = Math.max(horizontal ? 3 : 4, cats.band * 0.72);
        for (let c = 0; c < n; c++) {
          let pos = 0; let neg = 0;
          chart.series.forEach((s, si) => {
            let v = num(s.values[c]);
            if (!Number.isFinite(v)) return;
            const raw = v;
            if (percent) v = totals[c] > 0 ? (Math.max(0, v) / totals[c]) * 100 : 0;
            const from = v >= 0 ? pos : neg;
            const to = from + v;
            if (v >= 0) pos = to; else neg = to;
            const a = map(from); const b = map(to);
            const start = cats.start(c) + 0.14 * cats.band;
            const rect = horizontal
              ? { x: Math.min(a, b), y: start, w: Math.abs(b - a), h: thick }
              : { x: start, y: Math.min(a, b), w: thick, h: Math.abs(b - a) };
            const t = dataLabelText(chart, raw, c, totals[c]);
            const big = horizontal ? rect.w > 18 : rect.h > 14;
            const label = t === null ? null : { text: t, x: rect.x + rect.w / 2, y: rect.y + rect.h / 2, anchor: 'middle', inside: true, hidden: !big };
            scene.bars.push(Object.assign({ kind: horizontal ? 'bar' : 'column', seriesIndex: si, categoryIndex: c, color: scene.colors[si], raw, value: v, label }, rect));
          });
        }
      } else {
        const thick = Math.max(2, Math.max(3, (cats.band * 0.72) / Math.max(1, S)) - 2);
        const unit = (cats.band * 0.72) / Math.max(1, S);
        for (let c = 0; c < n; c++) {
          chart.series.forEach((s, si) => {
            const v = num(s.values[c]);
            if (!Number.isFinite(v)) return;
            const a = zero; const b = map(clamp(v, bound.min, bound.max));
            const start = cats.start(c) + 0.14 * cats.band + si * unit;
            const rect = horizontal ? { x: Math.min(a, b), y: start, w: Math.abs(b - a), h: thick } : { x: start, y: Math.min(a, b), w: thick, h: Math.abs(b - a) };
            const t = dataLabelText(chart, v, c, totals[c]);
            let label = null;
            if (t !== null) {
              label = horizontal
                ? { text: t, x: v >= 0 ? rect.x + rect.w + 4 : rect.x - 4, y: rect.y + rect.h / 2, anchor: v >= 0 ? 'start' : 'end', inside: false, hidden: false }
                : { text: t, x: rect.x + rect.w / 2, y: v >= 0 ? rect.y - SCENE.columnLabelOffset : rect.y + rect.h + SCENE.columnLabelOffset, anchor: 'middle', inside: false, hidden: false };
            }
            scene.bars.push(Object.assign({ kind: horizontal ? 'bar' : 'column', seriesIndex: si, categoryIndex: c, color: scene.colors[si], raw: v, value: v, label }, rect));
          });
        }
        chart.series.forEach((s, si) => {
          const pts = trendlinePoints(chart.categories.map((_, i) => i), s.values, chart.trendlineTypes[si], chart.trendlineOrder, chart.trendlinePeriod);
          if (pts.length < 2) return;
          scene.trendlines.push({ seriesIndex: si, color: scene.colors[si], kind: 'column', width: 1.5,
            points: pts.map((p) => (horizontal ? { x: map(p.y), y: cats.centre(0) + p.x * cats.band } : { x: cats.centre(0) + p.x * cats.band, y: map(p.y) })) });
        });
      }
    } else {
      // line and area
      const acc = chart.categories.map(() => 0);
      chart.series.forEach((s, si) => {
        const points = [];
        const labels = [];
        s.values.forEach((raw, c) => {
          let v = num(raw);
          if (!Number.isFinite(v)) return;
          if (stacked) { if (percent) v = totals[c] > 0 ? (Math.max(0, v) / totals[c]) * 100 : 0; acc[c] += v; v = acc[c]; }
          const pt = { index: c, value: v, x: cats.centre(c), y: map(clamp(v, bound.min, bound.max)) };
          points.push(pt);
          const t = dataLabelText(chart, num(raw), c, totals[c]);
          if (t !== null) labels.push({ index: c, text: t, x: pt.x, y: pt.y - SCENE.lineLabelOffset, anchor: 'middle', inside: false, hidden: false });
        });
        const tl = trendlinePoints(chart.categories.map((_, i) => i), s.values, chart.trendlineTypes[si], chart.trendlineOrder, chart.trendlinePeriod);
        scene.lines.push({
          kind: type, seriesIndex: si, color: scene.colors[si], lineWidth: s.lineWidth, lineStyle: s.lineStyle || chart.seriesLineStyle, marker: s.marker,
          points, labels, baseline: zero,
          trendline: tl.length >= 2 ? tl.map((p) => ({ x: cats.centre(0) + p.x * cats.band, y: map(p.y) })) : null
        });
      });
    }
    return scene;
  }

  function pieScene(chart, plot, palette) {
    const s = chart.series[0] || { values: [] };
    const values = chart.categories.map((_, i) => Math.max(0, num(s.values[i]) || 0));
    const sum = values.reduce((a, b) => a + b, 0);
    const cx = plot.x + plot.w / 2;
    const cy = plot.y + plot.h / 2;
    const radius = Math.max(SCENE.pieMinRadius, Math.min(SCENE.pieRadiusXFactor * plot.w, SCENE.pieRadiusYFactor * plot.h));
    const doughnut = chart.chartType === 'doughnut';
    const innerRadius = doughnut ? Math.min(0.9 * radius, SCENE.doughnutRatio * radius) : 0;
    const lr = radius * (doughnut ? SCENE.doughnutLabelRadiusFactor : SCENE.pieLabelRadiusFactor);
    const slices = [];
    if (sum > 0) {
      let acc = 0;
      values.forEach((v, i) => {
        const start = -Math.PI / 2 + (acc / sum) * Math.PI * 2;
        acc += v;
        const end = -Math.PI / 2 + (acc / sum) * Math.PI * 2;
        const mid = (start + end) / 2;
        const ratio = v / sum;
        const mode = chart.dataLabelMode;
        const t = mode === 'none' ? null : mode === 'percentage' ? Math.round(ratio * 100) + '%' : mode === 'category' ? text(chart.categories[i]) : formatNumber(v);
        slices.push({
          index: i, value: v, startAngle: start, endAngle: end, midAngle: mid, ratio, largeArc: end - start > Math.PI,
          labelX: cx + Math.cos(mid) * lr, labelY: cy + Math.sin(mid) * lr,
          color: (Array.isArray(s.pointColors) && normColor(s.pointColors[i])) || palette[i % palette.length],
          label: t === null || v <= 0 ? null : { text: t, x: cx + Math.cos(mid) * lr, y: cy + Math.sin(mid) * lr, anchor: 'middle', inside: true, hidden: false, pie: true }
        });
      });
    }
    return { cx, cy, radius, innerRadius, sum, slices, doughnut };
  }

  function scatterScene(chart, width, height, options) {
    const scene = withFrame(baseScene(chart, width, height, options), {});
    const plot = scene.frame.plot;
    scene.bars = []; scene.lines = []; scene.trendlines = []; scene.axes = {}; scene.categoryLabels = [];
    const catX = chart.categories.map((c, i) => { const v = Number(text(c).trim()); return text(c).trim() !== '' && Number.isFinite(v) ? v : i + 1; });
    const data = chart.series.map((s, si) => {
      const xs = Array.isArray(s.xValues) ? s.xValues.map((x, i) => (finiteOrNull(x) === null ? NaN : Number(x))) : catX;
      const pts = [];
      s.values.forEach((y, i) => { const yy = num(y); const xx = xs[i]; if (Number.isFinite(yy) && Number.isFinite(xx)) pts.push({ index: i, x: xx, y: yy }); });
      return { si, s, pts };
    }).filter((d) => d.pts.length);
    const xb = axisBounds(data.flatMap((d) => d.pts.map((p) => p.x)), false, chart.xAxisMinimum, chart.xAxisMaximum);
    const yb = axisBounds(data.flatMap((d) => d.pts.map((p) => p.y)), false, chart.yAxisMinimum, chart.yAxisMaximum);
    const tl = tickLength(chart);
    scene.axes.x = axisScene(xb, { orientation: 'x', plot, major: chart.xAxisMajorUnit, minor: chart.xAxisMinorUnit, grid: chart.showGridlines, tickLength: tl });
    scene.axes.y = axisScene(yb, { orientation: 'y', plot, major: chart.yAxisMajorUnit, minor: chart.yAxisMinorUnit, grid: chart.showGridlines, tickLength: tl });
    const mx = scene.axes.x.map; const my = scene.axes.y.map;
    for (const { si, s, pts } of data) {
      const total = pts.reduce((a, p) => a + Math.max(0, p.y), 0);
      const points = pts.map((p) => ({ index: p.index, value: p.y, xValue: p.x, x: mx(p.x), y: my(p.y) }));
      const mode = chart.dataLabelMode;
      const labels = mode === 'none' ? [] : points.map((p) => ({
        index: p.index, x: p.x, y: p.y - SCENE.lineLabelOffset, anchor: 'middle', inside: false, hidden: false,
        text: mode === 'category' ? formatNumber(p.xValue) : mode === 'percentage' ? (total > 0 ? Math.round((p.value / total) * 100) + '%' : '0%') : formatNumber(p.value)
      }));
      const fit = trendlinePoints(pts.map((p) => p.x), pts.map((p) => p.y), chart.trendlineTypes[si], chart.trendlineOrder, chart.trendlinePeriod);
      scene.lines.push({
        kind: 'scatter', seriesIndex: si, color: scene.colors[si], lineWidth: clamp(s.lineWidth, 1, 6), lineStyle: s.lineStyle, marker: s.marker === 'none' ? 'circle' : s.marker,
        points, labels, baseline: null, trendline: fit.length >= 2 ? fit.map((p) => ({ x: mx(p.x), y: my(p.y) })) : null
      });
    }
    return scene;
  }

  function comboScene(chart, width, height, options) {
    const types = chart.series.map((_, i) => chart.seriesTypes[i] || (i === 0 ? 'column' : 'line'));
    const secondarySet = new Set(chart.secondaryAxisSeries);
    const live = chart.series.map((s, i) => ({ s, i })).filter(({ s }) => s.values.some((v) => Number.isFinite(num(v))));
    const secondaryShown = live.some(({ i }) => secondarySet.has(i));
    const scene = withFrame(baseScene(chart, width, height, options), { secondaryShown, baseRight: secondaryShown ? sceneConstants(Math.min(chart.chartPadding, Math.max(2, Math.floor(0.08 * Math.min(width, height)))), 'combo', height).baseLeft : undefined });
    const plot = scene.frame.plot;
    scene.bars = []; scene.lines = []; scene.trendlines = []; scene.axes = {};
    const prim = live.filter(({ i }) => !secondarySet.has(i)).flatMap(({ s }) => s.values.map(num).filter(Number.isFinite));
    const sec = live.filter(({ i }) => secondarySet.has(i)).flatMap(({ s }) => s.values.map(num).filter(Number.isFinite));
    const pb = axisBounds(prim.length ? prim : sec, true, chart.yAxisMinimum, chart.yAxisMaximum);
    const tl = tickLength(chart);
    scene.axes.value = axisScene(pb, { orientation: 'y', plot, major: chart.yAxisMajorUnit, minor: chart.yAxisMinorUnit, grid: chart.showGridlines, tickLength: tl });
    if (secondaryShown) {
      const sb = axisBounds(sec.length ? sec : prim, true, chart.secondaryAxisMinimum, chart.secondaryAxisMaximum);
      scene.axes.secondary = axisScene(sb, { orientation: 'y', side: 'right', plot, major: chart.secondaryAxisMajorUnit, minor: chart.secondaryAxisMinorUnit, grid: false, tickLength: tl });
    }
    const cats = categoryScene(chart.categories, plot, false);
    scene.categoryLabels = cats.labels;
    scene.categoryBand = cats.band;
    const columnSeries = live.filter(({ i }) => types[i] === 'column');
    const w = Math.max(2, Math.min(28, (cats.band * 0.68) / Math.max(1, columnSeries.length)));
    for (const { s, i } of live) {
      const axis = secondarySet.has(i) && scene.axes.secondary ? scene.axes.secondary : scene.axes.value;
      const map = axis.map;
      const b = axis.bound;
      if (types[i] === 'column') {
        const j = columnSeries.findIndex((c) => c.i === i);
        s.values.forEach((raw, c) => {
          const v = num(raw);
          if (!Number.isFinite(v)) return;
          const x = cats.centre(c) - (w * columnSeries.length) / 2 + j * w;
          const a = axis.zero; const yv = map(clamp(v, b.min, b.max));
          const t = dataLabelText(chart, v, c, 0);
          scene.bars.push({ kind: 'column', seriesIndex: i, categoryIndex: c, color: scene.colors[i], raw: v, value: v, x, y: Math.min(a, yv), w, h: Math.abs(a - yv),
            label: t === null ? null : { text: t, x: x + w / 2, y: Math.min(a, yv) - SCENE.columnLabelOffset, anchor: 'middle', inside: false, hidden: false } });
        });
      } else {
        const points = [];
        const labels = [];
        s.values.forEach((raw, c) => {
          const v = num(raw);
          if (!Number.isFinite(v)) return;
          const pt = { index: c, value: v, x: cats.centre(c), y: map(clamp(v, b.min, b.max)) };
          points.push(pt);
          const t = dataLabelText(chart, v, c, 0);
          if (t !== null) labels.push({ index: c, text: t, x: pt.x, y: pt.y - SCENE.lineLabelOffset, anchor: 'middle', inside: false, hidden: false });
        });
        scene.lines.push({ kind: 'line', seriesIndex: i, color: scene.colors[i], lineWidth: s.lineWidth, lineStyle: s.lineStyle, marker: s.marker, points, labels, baseline: null, trendline: null });
      }
      const fit = trendlinePoints(chart.categories.map((_, k) => k), s.values, chart.trendlineTypes[i], chart.trendlineOrder, chart.trendlinePeriod);
      if (fit.length >= 2) scene.trendlines.push({ seriesIndex: i, color: scene.colors[i], kind: types[i], width: types[i] === 'column' ? 1.5 : Math.max(1, 0.8 * s.lineWidth), points: fit.map((p) => ({ x: cats.centre(0) + p.x * cats.band, y: map(p.y) })) });
    }
    return scene;
  }

  function radarScene(chart, width, height, options) {
    const base = baseScene(chart, width, height, options);
    const p = base.padding;
    const scene = withFrame(base, { baseLeft: 18 + p, baseRight: 18 + p, baseBottom: 24 + p });
    scene.bars = []; scene.lines = []; scene.trendlines = []; scene.axes = {}; scene.categoryLabels = [];
    scene.radar = null;
    const n = chart.categories.length;
    if (n < 3) return scene;
    const plot = scene.frame.plot;
    const cx = plot.x + plot.w / 2;
    const cy = plot.y + plot.h / 2;
    const radius = Math.max(30, Math.min(0.34 * plot.w, 0.38 * plot.h));
    const all = chart.series.flatMap((s) => s.values.map(num).filter(Number.isFinite));
    const bound = axisBounds(all.length ? all : [0, 1], true, chart.yAxisMinimum, chart.yAxisMaximum);
    const angle = (i) => -Math.PI / 2 + (i * Math.PI * 2) / n;
    const at = (i, ratio) => ({ x: cx + Math.cos(angle(i)) * radius * ratio, y: cy + Math.sin(angle(i)) * radius * ratio });
    let ringValues = tickValues(bound, chart.yAxisMajorUnit).filter((v) => v > bound.min);
    if (ringValues.length > LIMITS.radarRings || !ringValues.length) ringValues = [0.25, 0.5, 0.75, 1].map((f) => bound.min + bound.span * f);
    const rings = ringValues.map((v) => { const ratio = (v - bound.min) / bound.span; return { value: v, ratio, points: chart.categories.map((_, i) => at(i, ratio)) }; });
    const spokes = chart.categories.map((c, i) => {
      const e = at(i, 1);
      return { index: i, label: text(c), angle: angle(i), x: e.x, y: e.y, labelX: cx + Math.cos(angle(i)) * (radius + 14), labelY: cy + Math.sin(angle(i)) * (radius + 14) };
    });
    const series = chart.series.map((s, si) => ({
      index: si, name: s.name, color: scene.colors[si],
      points: s.values.map((v, i) => ({ index: i, value: num(v) })).filter((q) => Number.isFinite(q.value))
        .map((q) => Object.assign({ index: q.index, value: q.value }, at(q.index, clamp((q.value - bound.min) / bound.span, 0, 1))))
    }));
    scene.radar = { cx, cy, radius, bound, rings, spokes, series };
    return scene;
  }

  function canonicalEmbeddedChartScene(raw, width, height, options) {
    const o = options || {};
    const chart = normalizeEmbeddedChart(raw, { allowedTypes: EMBEDDED_CHART_TYPES, palette: o.palette });
    const w = Math.max(1, Number(width) || 600);
    const h = Math.max(1, Number(height) || 360);
    const t = chart.chartType;
    if (t === 'scatter') return scatterScene(chart, w, h, o);
    if (t === 'combo') return comboScene(chart, w, h, o);
    if (t === 'radar') return radarScene(chart, w, h, o);
    return embeddedChartScene(chart, w, h, o);
  }

  function applyPointLabelOverrides(scene, chart) {
    const ov = (chart && chart.pointLabelOverrides) || {};
    for (const key of Object.keys(ov)) {
      const [s, c] = key.split(':').map(Number);
      const t = ov[key];
      if (scene.pie) {
        if (s !== 0) continue;
        const slice = scene.pie.slices.find((x) => x.index === c);
        if (slice) slice.label = Object.assign(slice.label || { x: slice.labelX, y: slice.labelY, anchor: 'middle', inside: true, hidden: false, pie: true }, { text: t });
        continue;
      }
      const bar = (scene.bars || []).find((b) => b.seriesIndex === s && b.categoryIndex === c);
      if (bar) {
        bar.label = Object.assign(bar.label || { x: bar.x + bar.w / 2, y: bar.y - 6, anchor: 'middle', inside: false, hidden: false }, { text: t, hidden: false });
        continue;
      }
      const line = (scene.lines || []).find((l) => l.seriesIndex === s);
      const pt = line && line.points.find((q) => q.index === c);
      if (pt) {
        const existing = line.labels.find((l) => l.index === c || Math.abs(l.x - pt.x) < 0.01);
        if (existing) existing.text = t;
        else line.labels.push({ index: c, text: t, x: pt.x, y: pt.y - SCENE.lineLabelOffset, anchor: 'middle', inside: false, hidden: false });
      }
    }
    return scene;
  }

  function estimateLabelWidth(t, font) {
    let w = 0;
    for (const ch of text(t)) {
      if ('MW@#%&'.includes(ch)) w += 0.85 * font;
      else if ('il.,:;!| '.includes(ch)) w += 0.3 * font;
      else if (ch >= '0' && ch <= '9') w += 0.58 * font;
      else w += 0.62 * font;
    }
    return w + 2;
  }

  function layoutChartDataLabels(scene) {
    const chart = scene.chart;
    const font = clamp(chart.labelFontSize, 7, 32);
    const lh = 1.15 * font;
    const gap = Math.max(2, 0.24 * font);
    const plot = scene.frame.plot;
    let top = plot.y + 2;
    if (scene.legend.layout.position !== 'top') top = Math.max(plot.y + 2 - 18, scene.title ? scene.title.y + 8.5 : 0);
    const area = { x1: plot.x + 2, y1: top, x2: plot.x + plot.w - 2, y2: plot.y + plot.h - 2 };
    const placed = [];
    for (const line of scene.lines || []) {
      if (line.marker === 'none' && line.kind !== 'scatter') continue;
      for (const p of line.points) placed.push({ x1: p.x - 3.4, y1: p.y - 3.4, x2: p.x + 3.4, y2: p.y + 3.4 });
    }
    const groups = [];
    const add = (s, label, kind) => { if (!label) return; (groups[s] = groups[s] || []).push({ label, kind }); };
    for (const b of scene.bars || []) add(b.seriesIndex, b.label, 'bar');
    for (const l of scene.lines || []) for (const lab of l.labels) add(l.seriesIndex, lab, 'point');
    if (scene.pie) for (const s of scene.pie.slices) add(0, s.label, 'pie');
    const order = [];
    const lists = groups.filter(Boolean);
    for (let i = 0; lists.some((g) => i < g.length); i++) for (const g of lists) if (i < g.length) order.push(g[i]);
    const step = Math.max(12, font + 5);
    const boxOf = (x, y, w, anchor) => {
      const x1 = anchor === 'start' ? x : anchor === 'end' ? x - w : x - w / 2;
      return { x1, y1: y - lh / 2, x2: x1 + w, y2: y + lh / 2 };
    };
    const inside = (b) => b.x1 >= area.x1 && b.x2 <= area.x2 && b.y1 >= area.y1 && b.y2 <= area.y2;
    const free = (b) => placed.every((q) => b.x2 + gap <= q.x1 || q.x2 + gap <= b.x1 || b.y2 + gap <= q.y1 || q.y2 + gap <= b.y1);
    for (const { label, kind } of order) {
      if (label.hidden) continue;
      const w = estimateLabelWidth(label.text, font);
      if (w > area.x2 - area.x1 || lh > area.y2 - area.y1) { label.hidden = true; continue; }
      let cands;
      if (label.inside || kind === 'pie') cands = [[0, 0]];
      else if (kind === 'bar') cands = [[0, 0], [-step, 0], [step, 0], [0, -step], [0, step]];
      else cands = [[0, 0], [0, -0.75 * font], [0, -step], [0, step], [-step, 0], [step, 0], [-step, -step], [step, -step]];
      let done = false;
      for (const [dx, dy] of cands) {
        const b = boxOf(label.x + dx, label.y + dy, w, label.anchor);
        if ((label.inside || kind === 'pie' || inside(b)) && free(b)) {
          label.x += dx; label.y += dy; placed.push(b); done = true; break;
        }
      }
      if (!done) label.hidden = true;
    }
    return scene;
  }

  function chartAccessibilityMetadata(chart, data, options) {
    const o = options || {};
    const c = chart && chart.categories ? chart : normalizeEmbeddedChart(chart);
    const label = text(o.chartLabel || 'Chart').toLowerCase();
    const type = chartTypeOf(c);
    const title = c.showTitle && c.title.trim() ? c.title.trim() : '';
    const ariaLabel = title ? title + ' — ' + type + ' ' + label : type + ' ' + label;
    const nc = c.categories.length;
    const parts = [c.series.length + ' series', nc + (nc === 1 ? ' category' : ' categories')];
    if (c.xAxisTitle) parts.push('X: ' + c.xAxisTitle);
    if (c.yAxisTitle) parts.push('Y: ' + c.yAxisTitle);
    if (c.secondaryYAxisTitle) parts.push('Secondary Y: ' + c.secondaryYAxisTitle);
    return { label: ariaLabel, description: parts.join('; ') };
  }

  // ---------------------------------------------------------------- rendering (shared colours)
  function renderColors(raw, chart, o) {
    const r = isObj(raw) ? raw : {};
    const has = (k) => r[k] !== undefined && r[k] !== null;
    const bg = has('chartBackground') || has('background') ? chart.chartBackground : (o.background ? (text(o.background).toLowerCase() === 'transparent' ? 'transparent' : normColor(o.background) || chart.chartBackground) : chart.chartBackground);
    const textC = normColor(o.text);
    return {
      background: bg,
      border: has('chartBorderColor') || has('borderColor') ? chart.chartBorderColor : (normColor(o.border) || chart.chartBorderColor),
      title: has('titleColor') ? chart.titleColor : (textC || chart.titleColor),
      label: has('labelColor') ? chart.labelColor : (textC || chart.labelColor),
      legend: has('legendColor') ? chart.legendColor : (textC || chart.legendColor),
      axisLabel: has('axisLabelColor') ? chart.axisLabelColor : (normColor(o.muted) || chart.axisLabelColor),
      axisTitle: chart.axisTitleColor,
      muted: normColor(o.muted) || CANONICAL_CHART_VISUALS.muted,
      grid: normColor(o.grid) || CANONICAL_CHART_VISUALS.grid,
      axis: normColor(o.axis) || CANONICAL_CHART_VISUALS.axis
    };
  }
  function fullScene(raw, width, height, options) {
    const scene = canonicalEmbeddedChartScene(raw, width, height, options);
    applyPointLabelOverrides(scene, scene.chart);
    layoutChartDataLabels(scene);
    return scene;
  }
  function shortenTitle(t, size, length) {
    const limit = Math.max(0, length - 12);
    let w = 0; let out = '';
    for (const ch of text(t)) {
      const cw = 'MW@#%&'.includes(ch) ? 0.85 * size : 'il.,:;!| '.includes(ch) ? 0.29 * size : 0.58 * size;
      if (w + cw > limit) return out.replace(/\s+$/, '') + '…';
      w += cw; out += ch;
    }
    return out;
  }
  function arcPath(cx, cy, r, ir, a0, a1) {
    const f = (v) => Math.round(v * 1000) / 1000;
    const full = a1 - a0 >= Math.PI * 2 - 1e-9;
    if (full) a1 = a0 + Math.PI * 2 - 1e-4;
    const large = a1 - a0 > Math.PI ? 1 : 0;
    const p = (rad, a) => f(cx + Math.cos(a) * rad) + ' ' + f(cy + Math.sin(a) * rad);
    if (ir > 0) return 'M ' + p(r, a0) + ' A ' + f(r) + ' ' + f(r) + ' 0 ' + large + ' 1 ' + p(r, a1) + ' L ' + p(ir, a1) + ' A ' + f(ir) + ' ' + f(ir) + ' 0 ' + large + ' 0 ' + p(ir, a0) + ' Z';
    return 'M ' + f(cx) + ' ' + f(cy) + ' L ' + p(r, a0) + ' A ' + f(r) + ' ' + f(r) + ' 0 ' + large + ' 1 ' + p(r, a1) + ' Z';
  }
  const DASHES = { dash: '7 4', dot: '2 3' };
  const fontWeight = (style) => (style === 'bold' || style === 'boldItalic' ? 'bold' : 'normal');
  const fontStyleOf = (style) => (style === 'italic' || style === 'boldItalic' ? 'italic' : 'normal');

  // ---------------------------------------------------------------- SVG renderer
  const SVG_NS = 'http://www.w3.org/2000/svg';
  function renderEmbeddedChartSvg(host, raw, options) {
    const o = options || {};
    const doc = (host && host.ownerDocument) || o.document || root.document;
    const width = Math.max(80, Number(o.width) || 600);
    const height = Math.max(60, Number(o.height) || 360);
    const scene = fullScene(raw, width, height, o);
    const chart = scene.chart;
    const col = renderColors(raw, chart, o);
    const svg = doc.createElementNS(SVG_NS, 'svg');
    const el = (tag, attrs, parent) => {
      const n = doc.createElementNS(SVG_NS, tag);
      for (const k of Object.keys(attrs || {})) if (attrs[k] !== null && attrs[k] !== undefined) n.setAttribute(k, String(attrs[k]));
      (parent || svg).appendChild(n);
      return n;
    };
    const txt = (value, attrs, parent) => { const n = el('text', attrs, parent); n.textContent = text(value); return n; };
    const meta = chartAccessibilityMetadata(chart, null, { chartLabel: o.chartLabel });
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    svg.setAttribute('width', '100%');
    svg.setAttribute('height', '100%');
    svg.setAttribute('preserveAspectRatio', o.preserveAspectRatio || 'xMidYMid meet');
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', meta.label);
    svg.setAttribute('data-chart-description', meta.description);
    svg.setAttribute('data-chart-type', chart.chartType);
    // 1. chart area
    const bw = chart.chartBorderWidth;
    el('rect', { x: bw / 2, y: bw / 2, width: Math.max(0, width - bw), height: Math.max(0, height - bw), rx: chart.chartBorderRadius, ry: chart.chartBorderRadius,
      fill: col.background === 'transparent' ? 'none' : col.background, stroke: bw > 0 ? col.border : 'none', 'stroke-width': bw, 'data-chart-part': 'area' });
    // 2. title
    if (scene.title) {
      txt(scene.title.text, { x: scene.title.x, y: scene.title.y, 'text-anchor': scene.title.anchor, 'dominant-baseline': 'middle', 'font-family': chart.titleFontFamily,
        'font-size': chart.titleFontSize, 'font-weight': fontWeight(chart.titleFontStyle), 'font-style': fontStyleOf(chart.titleFontStyle),
        'text-decoration': chart.titleUnderline ? 'underline' : null, fill: col.title, 'data-chart-part': 'title' });
    }
    const labelAttrs = (l, color, bold) => ({ x: l.x, y: l.y, 'text-anchor': l.anchor, 'dominant-baseline': 'middle', 'font-family': chart.labelFontFamily,
      'font-size': chart.labelFontSize, 'font-weight': bold ? 'bold' : null, fill: color, 'data-chart-part': 'data-label' });
    // 3. plot
    if (scene.pie) {
      for (const s of scene.pie.slices) {
        if (!(s.value > 0)) continue;
        el('path', { d: arcPath(scene.pie.cx, scene.pie.cy, scene.pie.radius, scene.pie.innerRadius, s.startAngle, s.endAngle), fill: s.color,
          stroke: col.background === 'transparent' ? '#ffffff' : col.background, 'stroke-width': 1, 'data-chart-part': 'slice', 'data-index': s.index });
      }
      for (const s of scene.pie.slices) if (s.label && !s.label.hidden) txt(s.label.text, labelAttrs(s.label, '#ffffff', true));
    } else if (scene.radar) {
      const R = scene.radar;
      const pts = (list) => list.map((q) => q.x.toFixed(2) + ',' + q.y.toFixed(2)).join(' ');
      for (const ring of R.rings) el('polygon', { points: pts(ring.points), fill: 'none', stroke: col.grid, 'stroke-width': 1, 'data-chart-part': 'ring' });
      for (const sp of R.spokes) {
        el('line', { x1: R.cx, y1: R.cy, x2: sp.x, y2: sp.y, stroke: col.grid, 'stroke-width': 1, 'data-chart-part': 'spoke' });
        const anchor = Math.abs(Math.cos(sp.angle)) < 0.2 ? 'middle' : Math.cos(sp.angle) > 0 ? 'start' : 'end';
        txt(sp.label, { x: sp.labelX, y: sp.labelY, 'text-anchor': anchor, 'dominant-baseline': 'middle', 'font-family': chart.axisLabelFontFamily, 'font-size': chart.axisLabelFontSize, fill: col.muted, 'data-chart-part': 'category-label' });
      }
      for (const s of R.series) if (s.points.length) el('polygon', { points: pts(s.points), fill: s.color, 'fill-opacity': 0.18, stroke: s.color, 'stroke-width': 2, 'data-chart-part': 'series', 'data-series': s.index });
    } else {
      const axes = [scene.axes.value, scene.axes.x, scene.axes.y, scene.axes.secondary].filter(Boolean);
      for (const a of axes) for (const t of a.major) if (t.gridLine && chart.showGridlines) el('line', Object.assign({ stroke: col.grid, 'stroke-width': 1, 'data-chart-part': 'grid' }, t.gridLine));
      const shown = (a) => (a.orientation === 'x' ? chart.showXAxis : chart.showYAxis);
      for (const a of axes) {
        if (!shown(a)) continue;
        for (const t of a.minor) if (t.tickLine) el('line', Object.assign({ stroke: col.axis, 'stroke-width': 0.7, 'data-chart-part': 'tick' }, t.tickLine));
        for (const t of a.major) if (t.tickLine) el('line', Object.assign({ stroke: col.axis, 'stroke-width': 1, 'data-chart-part': 'tick' }, t.tickLine));
        for (const t of a.major) txt(t.label, { x: t.labelPoint.x, y: t.labelPoint.y, 'text-anchor': t.labelPoint.anchor, 'dominant-baseline': 'middle', 'font-family': chart.axisLabelFontFamily, 'font-size': chart.axisLabelFontSize, fill: col.axisLabel, 'data-chart-part': 'tick-label' });
      }
      const plot = scene.frame.plot;
      const horizontalBars = scene.type === 'bar';
      if (scene.type !== 'scatter') {
        const catAxisShown = horizontalBars ? chart.showYAxis : chart.showXAxis;
        const valAxisShown = horizontalBars ? chart.showXAxis : chart.showYAxis;
        if (horizontalBars ? catAxisShown : valAxisShown) el('line', { x1: plot.x, y1: plot.y, x2: plot.x, y2: plot.y + plot.h, stroke: col.axis, 'stroke-width': 1, 'data-chart-part': 'axis' });
        if (horizontalBars ? valAxisShown : catAxisShown) el('line', { x1: plot.x, y1: plot.y + plot.h, x2: plot.x + plot.w, y2: plot.y + plot.h, stroke: col.axis, 'stroke-width': 1, 'data-chart-part': 'axis' });
        if (catAxisShown) for (const l of scene.categoryLabels || []) txt(l.text, { x: l.x, y: l.y, 'text-anchor': l.anchor, 'dominant-baseline': 'middle', 'font-family': chart.axisLabelFontFamily, 'font-size': chart.axisLabelFontSize, fill: col.axisLabel, 'data-chart-part': 'category-label' });
      }
      for (const b of scene.bars) {
        el('rect', { x: b.x.toFixed(2), y: b.y.toFixed(2), width: Math.max(0, b.w).toFixed(2), height: Math.max(0, b.h).toFixed(2), rx: 1, ry: 1, fill: b.color,
          'data-chart-part': 'bar', 'data-series': b.seriesIndex, 'data-category': b.categoryIndex });
      }
      for (const b of scene.bars) if (b.label && !b.label.hidden) txt(b.label.text, labelAttrs(b.label, b.label.inside ? '#ffffff' : col.label, false));
      for (const l of scene.lines) {
        if (!l.points.length) continue;
        const d = l.points.map((q, i) => (i ? 'L ' : 'M ') + q.x.toFixed(2) + ' ' + q.y.toFixed(2)).join(' ');
        if (l.kind === 'area' && l.points.length > 1) {
          const base = l.baseline;
          const first = l.points[0]; const last = l.points[l.points.length - 1];
          el('path', { d: d + ' L ' + last.x.toFixed(2) + ' ' + base.toFixed(2) + ' L ' + first.x.toFixed(2) + ' ' + base.toFixed(2) + ' Z', fill: l.color, 'fill-opacity': 0.22, stroke: 'none', 'data-chart-part': 'area-fill', 'data-series': l.seriesIndex });
        }
        el('path', { d, fill: 'none', stroke: l.color, 'stroke-width': l.lineWidth, 'stroke-dasharray': DASHES[l.lineStyle] || null, 'stroke-linejoin': 'round', 'stroke-linecap': 'round', 'data-chart-part': 'line', 'data-series': l.seriesIndex });
        const marker = l.kind === 'scatter' ? (l.marker === 'square' ? 'square' : 'circle') : l.marker;
        if (marker !== 'none') {
          for (const q of l.points) {
            if (marker === 'square') el('rect', { x: (q.x - 2.7).toFixed(2), y: (q.y - 2.7).toFixed(2), width: 5.4, height: 5.4, fill: l.color, 'data-chart-part': 'marker', 'data-series': l.seriesIndex });
            else el('circle', { cx: q.x.toFixed(2), cy: q.y.toFixed(2), r: CANONICAL_CHART_VISUALS.pointRadius, fill: l.color, 'data-chart-part': 'marker', 'data-series': l.seriesIndex });
          }
        }
        for (const lab of l.labels) if (!lab.hidden) txt(lab.text, labelAttrs(lab, col.label, false));
      }
      const trends = scene.trendlines.concat(scene.lines.filter((l) => l.trendline).map((l) => ({ seriesIndex: l.seriesIndex, color: l.color, width: Math.max(1, 0.8 * l.lineWidth), points: l.trendline })));
      for (const t of trends) {
        el('path', { d: t.points.map((q, i) => (i ? 'L ' : 'M ') + q.x.toFixed(2) + ' ' + q.y.toFixed(2)).join(' '), fill: 'none', stroke: t.color, 'stroke-width': t.width, 'stroke-dasharray': '6 4', opacity: 0.8, 'data-chart-part': 'trendline', 'data-series': t.seriesIndex });
      }
      for (const a of scene.axisTitles) {
        const attrs = { x: a.x, y: a.y, 'text-anchor': 'middle', 'dominant-baseline': 'middle', 'font-family': chart.axisTitleFontFamily, 'font-size': chart.axisTitleFontSize, 'font-weight': 'bold', fill: col.axisTitle, 'data-chart-part': 'axis-title' };
        if (a.rotate) attrs.transform = 'rotate(' + a.rotate + ' ' + a.x.toFixed(2) + ' ' + a.y.toFixed(2) + ')';
        txt(shortenTitle(a.text, chart.axisTitleFontSize, a.length), attrs);
      }
    }
    // 4. legend
    for (const e of scene.legend.entries) {
      el('rect', { x: e.swatch.x.toFixed(2), y: e.swatch.y.toFixed(2), width: e.swatch.w, height: e.swatch.h, rx: 1, ry: 1, fill: e.color, 'data-chart-part': 'legend-swatch' });
      txt(e.label, { x: e.text.x.toFixed(2), y: e.text.y.toFixed(2), 'text-anchor': e.text.anchor, 'dominant-baseline': 'middle', 'font-family': chart.legendFontFamily, 'font-size': chart.legendFontSize, fill: col.legend, 'data-chart-part': 'legend-label' });
    }
    if (host) { while (host.firstChild) host.removeChild(host.firstChild); host.appendChild(svg); }
    return svg;
  }

  // ---------------------------------------------------------------- canvas renderer
  function paintEmbeddedChartCanvas(canvas, raw, options) {
    const o = options || {};
    if (!canvas || typeof canvas.getContext !== 'function') return null;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    const cssW = Math.round(canvas.clientWidth || 0) || 560;
    const cssH = Math.round(canvas.clientHeight || 0) || 315;
    const win = canvas.ownerDocument && canvas.ownerDocument.defaultView;
    const dpr = clamp(Number(o.devicePixelRatio || (win && win.devicePixelRatio) || 1) || 1, 1, 2);
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    const scene = fullScene(raw, cssW, cssH, o);
    const chart = scene.chart;
    const col = renderColors(raw, chart, o);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, cssW, cssH);
    const font = (size, family, weight, style) => (style === 'italic' ? 'italic ' : '') + (weight === 'bold' ? 'bold ' : '') + size + 'px ' + family;
    const say = (t, x, y, anchor, f, color) => {
      ctx.font = f; ctx.fillStyle = color; ctx.textAlign = anchor === 'middle' ? 'center' : anchor === 'end' ? 'right' : 'left'; ctx.textBaseline = 'middle';
      ctx.fillText(text(t), x, y);
    };
    const bw = chart.chartBorderWidth;
    const rr = (x, y, w, h, r) => {
      ctx.beginPath();
      const rad = Math.min(r, w / 2, h / 2);
      ctx.moveTo(x + rad, y); ctx.lineTo(x + w - rad, y); ctx.arcTo(x + w, y, x + w, y + rad, rad); ctx.lineTo(x + w, y + h - rad);
      ctx.arcTo(x + w, y + h, x + w - rad, y + h, rad); ctx.lineTo(x + rad, y + h); ctx.arcTo(x, y + h, x, y + h - rad, rad); ctx.lineTo(x, y + rad); ctx.arcTo(x, y, x + rad, y, rad); ctx.closePath();
    };
    rr(bw / 2, bw / 2, cssW - bw, cssH - bw, chart.chartBorderRadius);
    if (col.background !== 'transparent') { ctx.fillStyle = col.background; ctx.fill(); }
    if (bw > 0) { ctx.strokeStyle = col.border; ctx.lineWidth = bw; ctx.stroke(); }
    if (scene.title) {
      const f = font(chart.titleFontSize, chart.titleFontFamily, fontWeight(chart.titleFontStyle), fontStyleOf(chart.titleFontStyle));
      say(scene.title.text, scene.title.x, scene.title.y, scene.title.anchor, f, col.title);
      if (chart.titleUnderline && typeof ctx.measureText === 'function') {
        const w = ctx.measureText(scene.title.text).width || 0;
        const x0 = scene.title.anchor === 'middle' ? scene.title.x - w / 2 : scene.title.anchor === 'end' ? scene.title.x - w : scene.title.x;
        const y = scene.title.y + 0.4 * chart.titleFontSize;
        ctx.beginPath(); ctx.lineWidth = Math.max(1, chart.titleFontSize / 15); ctx.strokeStyle = col.title; ctx.moveTo(x0, y); ctx.lineTo(x0 + w, y); ctx.stroke();
      }
    }
    const lineFont = font(chart.labelFontSize, chart.labelFontFamily);
    const axisFont = font(chart.axisLabelFontSize, chart.axisLabelFontFamily);
    const seg = (l, color, width) => { ctx.beginPath(); ctx.strokeStyle = color; ctx.lineWidth = width; ctx.moveTo(l.x1, l.y1); ctx.lineTo(l.x2, l.y2); ctx.stroke(); };
    const dash = (style) => { if (typeof ctx.setLineDash === 'function') ctx.setLineDash(style === 'dash' ? [7, 4] : style === 'dot' ? [2, 3] : []); };
    if (scene.pie) {
      const P = scene.pie;
      for (const s of P.slices) {
        if (!(s.value > 0)) continue;
        ctx.beginPath(); ctx.moveTo(P.cx, P.cy); ctx.arc(P.cx, P.cy, P.radius, s.startAngle, s.endAngle); ctx.closePath();
        ctx.fillStyle = s.color; ctx.fill(); ctx.strokeStyle = col.background === 'transparent' ? '#ffffff' : col.background; ctx.lineWidth = 1; ctx.stroke();
      }
      if (P.innerRadius > 0 && P.slices.length) {
        ctx.save();
        if (col.background === 'transparent') ctx.globalCompositeOperation = 'destination-out';
        ctx.beginPath(); ctx.arc(P.cx, P.cy, P.innerRadius, 0, Math.PI * 2); ctx.fillStyle = col.background === 'transparent' ? '#000000' : col.background; ctx.fill();
        ctx.restore();
      }
      for (const s of P.slices) if (s.label && !s.label.hidden) say(s.label.text, s.label.x, s.label.y, 'middle', font(chart.labelFontSize, chart.labelFontFamily, 'bold'), '#ffffff');
    } else if (scene.radar) {
      const R = scene.radar;
      const poly = (list) => { ctx.beginPath(); list.forEach((q, i) => (i ? ctx.lineTo(q.x, q.y) : ctx.moveTo(q.x, q.y))); ctx.closePath(); };
      for (const ring of R.rings) { poly(ring.points); ctx.strokeStyle = col.grid; ctx.lineWidth = 1; ctx.stroke(); }
      for (const sp of R.spokes) {
        seg({ x1: R.cx, y1: R.cy, x2: sp.x, y2: sp.y }, col.grid, 1);
        say(sp.label, sp.labelX, sp.labelY, Math.abs(Math.cos(sp.angle)) < 0.2 ? 'middle' : Math.cos(sp.angle) > 0 ? 'start' : 'end', axisFont, col.muted);
      }
      for (const s of R.series) {
        if (!s.points.length) continue;
        poly(s.points); ctx.globalAlpha = 0.18; ctx.fillStyle = s.color; ctx.fill(); ctx.globalAlpha = 1; ctx.strokeStyle = s.color; ctx.lineWidth = 2; ctx.stroke();
      }
    } else {
      const axes = [scene.axes.value, scene.axes.x, scene.axes.y, scene.axes.secondary].filter(Boolean);
      for (const a of axes) for (const t of a.major) if (t.gridLine && chart.showGridlines) seg(t.gridLine, col.grid, 1);
      for (const a of axes) {
        if (!(a.orientation === 'x' ? chart.showXAxis : chart.showYAxis)) continue;
        for (const t of a.minor) if (t.tickLine) seg(t.tickLine, col.axis, 0.7);
        for (const t of a.major) { if (t.tickLine) seg(t.tickLine, col.axis, 1); say(t.label, t.labelPoint.x, t.labelPoint.y, t.labelPoint.anchor, axisFont, col.axisLabel); }
      }
      const plot = scene.frame.plot;
      const hb = scene.type === 'bar';
      if (scene.type !== 'scatter') {
        const catShown = hb ? chart.showYAxis : chart.showXAxis;
        const valShown = hb ? chart.showXAxis : chart.showYAxis;
        if (hb ? catShown : valShown) seg({ x1: plot.x, y1: plot.y, x2: plot.x, y2: plot.y + plot.h }, col.axis, 1);
        if (hb ? valShown : catShown) seg({ x1: plot.x, y1: plot.y + plot.h, x2: plot.x + plot.w, y2: plot.y + plot.h }, col.axis, 1);
        if (catShown) for (const l of scene.categoryLabels || []) say(l.text, l.x, l.y, l.anchor, axisFont, col.axisLabel);
      }
      for (const b of scene.bars) { rr(b.x, b.y, Math.max(0, b.w), Math.max(0, b.h), 1); ctx.fillStyle = b.color; ctx.fill(); }
      for (const b of scene.bars) if (b.label && !b.label.hidden) say(b.label.text, b.label.x, b.label.y, b.label.anchor, lineFont, b.label.inside ? '#ffffff' : col.label);
      for (const l of scene.lines) {
        if (!l.points.length) continue;
        const path = () => { ctx.beginPath(); l.points.forEach((q, i) => (i ? ctx.lineTo(q.x, q.y) : ctx.moveTo(q.x, q.y))); };
        if (l.kind === 'area' && l.points.length > 1) {
          path(); ctx.lineTo(l.points[l.points.length - 1].x, l.baseline); ctx.lineTo(l.points[0].x, l.baseline); ctx.closePath();
          ctx.globalAlpha = 0.22; ctx.fillStyle = l.color; ctx.fill(); ctx.globalAlpha = 1;
        }
        path(); dash(l.lineStyle); ctx.lineJoin = 'round'; ctx.lineCap = 'round'; ctx.strokeStyle = l.color; ctx.lineWidth = l.lineWidth; ctx.stroke(); dash('solid');
        const marker = l.kind === 'scatter' ? (l.marker === 'square' ? 'square' : 'circle') : l.marker;
        ctx.fillStyle = l.color;
        if (marker !== 'none') for (const q of l.points) {
          if (marker === 'square') ctx.fillRect(q.x - 2.5, q.y - 2.5, 5, 5);
          else { ctx.beginPath(); ctx.arc(q.x, q.y, CANONICAL_CHART_VISUALS.pointRadius, 0, Math.PI * 2); ctx.fill(); }
        }
        for (const lab of l.labels) if (!lab.hidden) say(lab.text, lab.x, lab.y, lab.anchor, lineFont, col.label);
      }
      const trends = scene.trendlines.concat(scene.lines.filter((l) => l.trendline).map((l) => ({ color: l.color, width: l.lineWidth, points: l.trendline })));
      for (const t of trends) {
        ctx.beginPath(); t.points.forEach((q, i) => (i ? ctx.lineTo(q.x, q.y) : ctx.moveTo(q.x, q.y)));
        if (typeof ctx.setLineDash === 'function') ctx.setLineDash([6, 4]);
        ctx.globalAlpha = 0.8; ctx.strokeStyle = t.color; ctx.lineWidth = t.width; ctx.stroke(); ctx.globalAlpha = 1; dash('solid');
      }
      for (const a of scene.axisTitles) {
        ctx.save(); ctx.translate(a.x, a.y); if (a.rotate) ctx.rotate((a.rotate * Math.PI) / 180);
        say(shortenTitle(a.text, chart.axisTitleFontSize, a.length), 0, 0, 'middle', font(chart.axisTitleFontSize, chart.axisTitleFontFamily, 'bold'), col.axisTitle);
        ctx.restore();
      }
    }
    const legendFont = font(chart.legendFontSize, chart.legendFontFamily);
    for (const e of scene.legend.entries) {
      rr(e.swatch.x, e.swatch.y, e.swatch.w, e.swatch.h, 1); ctx.fillStyle = e.color; ctx.fill();
      say(e.label, e.text.x, e.text.y, e.text.anchor, legendFont, col.legend);
    }
    const box = canvas.closest && canvas.closest('[data-talvo-shared-chart-editor], .chart-editor');
    const label = box && box.querySelector('[data-chart-preview-type]');
    if (label) label.textContent = chart.chartType;
    return scene;
  }

  // ---------------------------------------------------------------- chart editor dialog
  // The dialog is built with DOM calls; the model's texts go into field values, never into markup.
  const EDITOR_LIMITS = Object.freeze({ categories: LIMITS.maxCategories, series: LIMITS.editorSeries, title: LIMITS.title, axisTitle: LIMITS.axisTitle });
  const EDITOR_STYLE_ID = 'talvoSharedChartEditorStyles';
  const EDITOR_CSS = [
    '.chart-editor .chart-editor-card{width:min(760px,calc(100vw - 40px));max-height:calc(100vh - 40px);display:flex;flex-direction:column}',
    '.chart-editor-head{display:flex;align-items:center;justify-content:space-between;gap:8px}',
    '.chart-editor-tabs{display:flex;gap:4px;border-bottom:1px solid #d9dee5;margin:6px 0}',
    '.chart-editor-tabs button[aria-selected="true"]{font-weight:600;border-bottom:2px solid #13875a}',
    '.chart-editor-body{overflow:auto;flex:1;min-height:0}',
    '.chart-editor-grid{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:6px 12px;align-items:end}',
    '.chart-editor-grid label,.chart-editor-section label{display:flex;flex-direction:column;gap:2px}',
    '.chart-editor-grid label.check{flex-direction:row;align-items:center;gap:6px}',
    '.chart-editor-preview{display:flex;flex-direction:column;gap:4px;margin-top:8px}',
    '.chart-editor-preview canvas{width:560px;max-width:100%;height:240px;border:1px solid #d9dee5;border-radius:6px;background:#fff}',
    '.chart-editor-data{border:1px solid #cfd8d3;border-radius:6px;padding:8px;margin-top:8px;background:#f8faf9}',
    '.chart-editor-data textarea{width:100%;min-height:90px;font-family:monospace}',
    '.chart-editor-section{margin:6px 0;padding:6px 0;border-top:1px solid #eef1f4}',
    '.chart-editor-section h3{font-size:12px;margin:2px 0 6px}',
    '.chart-series-row{display:flex;flex-wrap:wrap;align-items:center;gap:6px;margin:3px 0}',
    '.chart-series-row .chart-series-name{min-width:90px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}',
    '[data-chart-hidden="1"]{display:none!important}'
  ].join('\n');
  const STYLE_OPTIONS = CHART_STYLE_IDS.map((i) => [String(i), 'Style ' + i]);

  function chartEditorCapabilities(chartOrType) {
    const type = typeof chartOrType === 'string' ? (CHART_TYPES.includes(chartOrType) ? chartOrType : 'column') : chartTypeOf(chartOrType);
    const pieLike = isPieLike(type);
    const numericX = type === 'scatter' || type === 'bar';
    const numericY = ['scatter', 'combo', 'radar', 'column', 'line', 'area'].includes(type);
    return {
      type, pieLike, stackable: ['column', 'bar', 'area'].includes(type), numericX, numericY,
      trendlines: ['line', 'scatter', 'combo'].includes(type),
      lineAppearance: ['line', 'area', 'scatter', 'combo', 'radar'].includes(type),
      tickPosition: !pieLike && type !== 'radar',
      minorUnits: type !== 'radar',
      axes: !pieLike && type !== 'radar',
      gridlines: !pieLike,
      secondaryAxis: type === 'combo', seriesType: type === 'combo', switchRowColumn: true
    };
  }

  function parseEmbeddedSeriesText(value, categoryCount) {
    const n = Math.max(1, Math.floor(Number(categoryCount) || 1));
    const lines = text(value).split(/\r?\n/).map((l) => l.trim()).filter(Boolean).slice(0, EDITOR_LIMITS.series);
    const out = lines.map((line, i) => {
      const at = line.indexOf(':');
      const name = at >= 0 ? line.slice(0, at).trim() : '';
      const rest = at >= 0 ? line.slice(at + 1) : line;
      const values = rest.split(/[,;\t]/).map((p) => p.trim()).filter((p) => p !== '' && Number.isFinite(Number(p))).map(Number).slice(0, n);
      while (values.length < n) values.push(0);
      return { name: name || 'Series ' + (i + 1), values };
    });
    return out.length ? out : [{ name: 'Series 1', values: Array.from({ length: n }, () => 0) }];
  }
  function formatEmbeddedSeriesText(series) {
    return (Array.isArray(series) ? series : []).map((s) => text(s && s.name) + ': ' + (Array.isArray(s && s.values) ? s.values.map((v) => (v === null || v === undefined ? '' : String(v))).join(', ') : '')).join('\n');
  }
  function transposeEmbeddedChartData(chart) {
    const c = chart && chart.categories ? chart : normalizeEmbeddedChart(chart);
    const categories = c.series.map((s, i) => text(s.name) || 'Series ' + (i + 1));
    const series = c.categories.map((cat, k) => ({
      name: text(cat) || 'Category ' + (k + 1),
      values: c.series.map((s) => { const v = Number(s.values[k]); return Number.isFinite(v) ? v : 0; })
    }));
    const pal = chartStylePalette(c.chartStyleId, DEFAULT_PALETTE);
    series.forEach((s, i) => { s.color = pal[i % pal.length]; });
    return Object.assign({}, c, { categories, series, pointLabelOverrides: {} });
  }

  function chartEditorField(rootEl, name) {
    return rootEl ? rootEl.querySelector('[data-chart-field="' + String(name).replace(/[^A-Za-z0-9_-]/g, '') + '"]') : null;
  }
  function setChartEditorPage(rootEl, name) {
    if (!rootEl) return;
    for (const tab of rootEl.querySelectorAll('[data-chart-tab]')) {
      const on = tab.getAttribute('data-chart-tab') === name;
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
      tab.classList.toggle('active', on);
    }
    for (const panel of rootEl.querySelectorAll('[data-chart-panel]')) panel.hidden = panel.getAttribute('data-chart-panel') !== name;
  }

  function embeddedChartEditorMarkup(options) {
    const o = options || {};
    const doc = o.document || root.document;
    const t = typeof o.t === 'function' ? o.t : (k, f) => f;
    const h = (tag, attrs, kids) => {
      const n = doc.createElement(tag);
      for (const k of Object.keys(attrs || {})) {
        if (k === 'text') n.textContent = attrs[k];
        else if (attrs[k] !== null && attrs[k] !== undefined && attrs[k] !== false) n.setAttribute(k, attrs[k] === true ? '' : String(attrs[k]));
      }
      for (const c of kids || []) if (c) n.appendChild(c);
      return n;
    };
    const select = (field, opts, attrs) => h('select', Object.assign({ 'data-chart-field': field }, attrs || {}), opts.map(([v, label]) => h('option', { value: v, text: label })));
    const wrap = (field, caption, control, cls) => h('label', { 'data-chart-wrap': field, class: cls || null }, [h('span', { text: caption }), control]);
    const check = (field, caption) => h('label', { 'data-chart-wrap': field, class: 'check' }, [h('input', { type: 'checkbox', 'data-chart-field': field }), h('span', { text: caption })]);
    const numberField = (field, caption, min, max, step) => wrap(field, caption, h('input', { type: 'number', 'data-chart-field': field, min, max, step: step || 1 }));
    const autoField = (field, caption) => wrap(field, caption, h('input', { type: 'number', 'data-chart-field': field, step: 'any', placeholder: t('auto', 'Auto') }));
    const fonts = CHART_FONT_FAMILIES.map((f) => [f, f]);
    const typeOptions = [['column', t('columnChart', 'Column')], ['bar', t('barChart', 'Bar')], ['line', t('lineChart', 'Line')], ['pie', t('pieChart', 'Pie')],
      ['area', t('areaChart', 'Area')], ['doughnut', t('doughnutChart', 'Doughnut')], ['scatter', t('scatterChart', 'Scatter')], ['combo', t('comboChart', 'Combo')], ['radar', t('radarChart', 'Radar')]];
    const section = (key, caption, kids, attrs) => h('div', Object.assign({ class: 'chart-editor-section', 'data-chart-section': key }, attrs || {}), [h('h3', { text: caption }), h('div', { class: 'chart-editor-grid' }, kids)]);
    const basic = h('div', { 'data-chart-panel': 'basic' }, [
      h('div', { class: 'chart-editor-row' }, [
        h('button', { type: 'button', 'data-chart-data-button': '1', text: t('data', 'Data') }),
        h('button', { type: 'button', 'data-chart-switch': '1', text: t('switchRowColumn', 'Switch Row/Column') })
      ]),
      h('div', { class: 'chart-editor-data', 'data-chart-data-editor': '1', hidden: true }, [
        h('h3', { text: t('chartData', 'Chart data') }),
        h('label', { 'data-chart-wrap': 'categories' }, [h('span', { text: t('chartCategories', 'Categories') }), h('textarea', { 'data-chart-field': 'categories', rows: 4, spellcheck: 'false' }), h('small', { text: t('chartCategoriesHint', 'One category per line.') })]),
        h('label', { 'data-chart-wrap': 'series' }, [h('span', { text: t('chartSeries', 'Series') }), h('textarea', { 'data-chart-field': 'series', rows: 4, spellcheck: 'false' }), h('small', { text: t('chartSeriesHint', 'One series per line: Name: value, value, value.') })]),
        h('div', { class: 'dialog-actions' }, [
          h('button', { type: 'button', 'data-chart-data-close': 'cancel', text: t('cancel', 'Cancel') }),
          h('button', { type: 'button', class: 'primary', 'data-chart-data-apply': '1', text: t('apply', 'Apply') })
        ])
      ]),
      h('div', { class: 'chart-editor-grid' }, [
        wrap('type', t('chartType', 'Chart Type'), select('type', typeOptions)),
        wrap('title', t('chartTitle', 'Title'), h('input', { type: 'text', 'data-chart-field': 'title', maxlength: EDITOR_LIMITS.title })),
        wrap('legendPosition', t('legend', 'Legend'), select('legendPosition', [['none', t('none', 'None')], ['right', t('right', 'Right')], ['left', t('left', 'Left')], ['top', t('top', 'Top')], ['bottom', t('bottom', 'Bottom')]])),
        wrap('chartStyleId', t('chartStyle', 'Office chart style'), select('chartStyleId', STYLE_OPTIONS.map(([v]) => [v, t('style', 'Style') + ' ' + v]))),
        wrap('dataLabelMode', t('dataLabels', 'Data labels'), select('dataLabelMode', [['none', t('none', 'None')], ['value', t('values', 'Values')], ['percentage', t('percentage', 'Percentage')], ['category', t('categories', 'Categories')]])),
        check('showXAxis', t('showCategoryAxis', 'Show category axis')),
        check('showYAxis', t('showValueAxis', 'Show value axis')),
        check('showGridlines', t('showGridlines', 'Show major gridlines'))
      ]),
      h('div', { class: 'chart-editor-preview' }, [h('canvas', { 'data-chart-preview-canvas': '1', width: 560, height: 240 }), h('small', { 'data-chart-preview-type': '1' })])
    ]);
    const styleSel = [['regular', t('regular', 'Regular')], ['bold', t('bold', 'Bold')], ['italic', t('italic', 'Italic')], ['boldItalic', t('boldItalic', 'Bold Italic')]];
    const design = h('div', { 'data-chart-panel': 'design', hidden: true }, [
      section('titleDesign', t('chartTitleDesign', 'Title'), [
        wrap('titleFontFamily', t('font', 'Font'), select('titleFontFamily', fonts)), numberField('titleFontSize', t('fontSize', 'Size'), 8, 72),
        wrap('titleFontStyle', t('fontStyle', 'Style'), select('titleFontStyle', styleSel)), wrap('titleColor', t('fontColor', 'Color'), h('input', { type: 'color', 'data-chart-field': 'titleColor' })),
        wrap('titleAlign', t('alignment', 'Alignment'), select('titleAlign', [['left', t('left', 'Left')], ['center', t('center', 'Center')], ['right', t('right', 'Right')]]))
      ]),
      section('labelsDesign', t('chartLabelsDesign', 'Labels'), [
        wrap('labelFontFamily', t('font', 'Font'), select('labelFontFamily', fonts)), numberField('labelFontSize', t('fontSize', 'Size'), 6, 48),
        wrap('labelColor', t('fontColor', 'Color'), h('input', { type: 'color', 'data-chart-field': 'labelColor' }))
      ]),
      section('legendDesign', t('chartLegendDesign', 'Legend'), [
        wrap('legendFontFamily', t('font', 'Font'), select('legendFontFamily', fonts)), numberField('legendFontSize', t('fontSize', 'Size'), 6, 48),
        wrap('legendColor', t('fontColor', 'Color'), h('input', { type: 'color', 'data-chart-field': 'legendColor' }))
      ]),
      section('areaDesign', t('chartAreaDesign', 'Chart Area'), [
        wrap('chartBackground', t('background', 'Background'), h('input', { type: 'color', 'data-chart-field': 'chartBackground' })),
        wrap('chartBorderColor', t('borderColor', 'Border color'), h('input', { type: 'color', 'data-chart-field': 'chartBorderColor' })),
        numberField('chartBorderWidth', t('borderWidth', 'Border width'), 0, 12, 0.5), numberField('chartBorderRadius', t('cornerRadius', 'Border radius'), 0, 64),
        numberField('chartPadding', t('padding', 'Padding'), 0, 64)
      ]),
      h('div', { class: 'chart-editor-section', 'data-chart-section': 'seriesColors' }, [h('h3', { text: t('seriesColors', 'Series colors') }), h('div', { 'data-chart-series-colors': '1' })])
    ]);
    const advanced = h('div', { 'data-chart-panel': 'advanced', hidden: true }, [
      section('axisTitles', t('axisTitles', 'Axis titles'), [
        wrap('xAxisTitle', t('xAxisTitle', 'Horizontal axis title'), h('input', { type: 'text', 'data-chart-field': 'xAxisTitle', maxlength: EDITOR_LIMITS.axisTitle })),
        wrap('yAxisTitle', t('yAxisTitle', 'Vertical axis title'), h('input', { type: 'text', 'data-chart-field': 'yAxisTitle', maxlength: EDITOR_LIMITS.axisTitle })),
        wrap('secondaryYAxisTitle', t('secondaryYAxisTitle', 'Secondary vertical axis title'), h('input', { type: 'text', 'data-chart-field': 'secondaryYAxisTitle', maxlength: EDITOR_LIMITS.axisTitle }))
      ]),
      section('axisScale', t('axisScale', 'Axis scale'), [
        autoField('xAxisMinimum', t('xAxisMinimum', 'X minimum')), autoField('xAxisMaximum', t('xAxisMaximum', 'X maximum')),
        autoField('xAxisMajorUnit', t('xAxisMajorUnit', 'X major unit')), autoField('xAxisMinorUnit', t('xAxisMinorUnit', 'X minor unit')),
        autoField('yAxisMinimum', t('yAxisMinimum', 'Y minimum')), autoField('yAxisMaximum', t('yAxisMaximum', 'Y maximum')),
        autoField('yAxisMajorUnit', t('yAxisMajorUnit', 'Y major unit')), autoField('yAxisMinorUnit', t('yAxisMinorUnit', 'Y minor unit')),
        autoField('secondaryAxisMinimum', t('secondaryAxisMinimum', 'Secondary minimum')), autoField('secondaryAxisMaximum', t('secondaryAxisMaximum', 'Secondary maximum')),
        autoField('secondaryAxisMajorUnit', t('secondaryAxisMajorUnit', 'Secondary major unit')), autoField('secondaryAxisMinorUnit', t('secondaryAxisMinorUnit', 'Secondary minor unit'))
      ]),
      section('ticks', t('tickMarks', 'Tick marks'), [
        wrap('axisTickPosition', t('tickMarks', 'Tick marks'), select('axisTickPosition', [['outside', t('tickOutside', 'Outside')], ['inside', t('tickInside', 'Inside')], ['cross', t('tickCross', 'Cross')], ['none', t('tickNone', 'None')]]))
      ]),
      section('seriesAppearance', t('seriesAppearance', 'Series and trendlines'), [
        wrap('seriesLineStyle', t('seriesLineStyle', 'Line style'), select('seriesLineStyle', [['solid', t('lineSolid', 'Solid')], ['dash', t('lineDash', 'Dashed')], ['dot', t('lineDot', 'Dotted')]])),
        numberField('trendlineOrder', t('trendlineOrder', 'Polynomial order'), 2, 6), numberField('trendlinePeriod', t('trendlinePeriod', 'Moving-average period'), 2, 100),
        wrap('stackMode', t('chartStacking', 'Stacking'), select('stackMode', [['none', t('none', 'None')], ['stacked', t('stacked', 'Stacked')], ['percentage', t('percentageStacked', '100% stacked')]]))
      ])
    ]);
    return h('div', { class: 'dialog-card chart-editor-card' }, [
      h('div', { class: 'chart-editor-head' }, [h('h2', { text: t('editChart', 'Edit chart') }), h('button', { type: 'button', class: 'icon-button', 'data-chart-close': '1', 'aria-label': t('close', 'Close'), title: t('close', 'Close'), text: '×' })]),
      h('div', { class: 'chart-editor-tabs', role: 'tablist' }, [['basic', t('chartBasic', 'Basic')], ['design', t('chartDesign', 'Design')], ['advanced', t('chartAdvanced', 'Advanced')]].map(([k, label]) => h('button', { type: 'button', role: 'tab', 'data-chart-tab': k, text: label }))),
      h('div', { class: 'chart-editor-body dialog-body' }, [basic, design, advanced]),
      h('div', { class: 'dialog-actions' }, [h('button', { type: 'button', 'data-chart-cancel': '1', text: t('cancel', 'Cancel') }), h('button', { type: 'button', class: 'primary', 'data-chart-save': '1', text: t('apply', 'Apply') })])
    ]);
  }

  function readCategoriesField(rootEl) {
    const f = chartEditorField(rootEl, 'categories');
    const list = text(f && f.value).split(/\r?\n|;/).map((c) => c.trim()).filter(Boolean).slice(0, EDITOR_LIMITS.categories);
    return list.length ? list : ['Category 1'];
  }

  function renderEmbeddedSeriesEditor(rootEl, series, options) {
    const o = options || {};
    const host = rootEl && rootEl.querySelector('[data-chart-series-colors]');
    if (!host) return;
    const doc = host.ownerDocument;
    const typeField = chartEditorField(rootEl, 'type');
    const type = (typeField && typeField.value) || 'column';
    const caps = chartEditorCapabilities(type);
    const cats = readCategoriesField(rootEl);
    const styleField = chartEditorField(rootEl, 'chartStyleId');
    const pal = chartStylePalette(styleField ? Number(styleField.value) : DEFAULT_STYLE_ID, DEFAULT_PALETTE);
    const previous = Array.from(host.querySelectorAll('[data-chart-series-row]')).map((row) => readSeriesRow(row));
    const model = o.model || null;
    const t = typeof rootEl.__chartT === 'function' ? rootEl.__chartT : (k, f) => f;
    while (host.firstChild) host.removeChild(host.firstChild);
    const mk = (tag, attrs) => { const n = doc.createElement(tag); for (const k of Object.keys(attrs)) { if (k === 'text') n.textContent = attrs[k]; else n.setAttribute(k, String(attrs[k])); } return n; };
    const addRow = (i, name, kind) => {
      const row = mk('div', { class: 'chart-series-row', 'data-chart-series-row': String(i) });
      row.appendChild(mk('span', { class: 'chart-series-name', text: name }));
      return row;
    };
    if (caps.pieLike) {
      const s0 = model && model.series && model.series[0];
      cats.forEach((c, k) => {
        const row = addRow(k, c);
        const color = mk('input', { type: 'color', 'data-chart-point-color': String(k), title: c });
        color.value = (s0 && Array.isArray(s0.pointColors) && normColor(s0.pointColors[k])) || (previous[k] && previous[k].pointColor) || pal[k % pal.length];
        row.appendChild(color);
        host.appendChild(row);
      });
      return;
    }
    const list = (Array.isArray(series) ? series : []).slice(0, EDITOR_LIMITS.series);
    list.forEach((s, i) => {
      const row = addRow(i, text(s.name) || 'Series ' + (i + 1));
      const src = (model && model.series && model.series[i]) || null;
      const prev = previous[i] || {};
      const color = mk('input', { type: 'color', 'data-chart-series-color': String(i), title: t('fontColor', 'Color') });
      color.value = (src && normColor(src.color)) || prev.color || pal[i % pal.length];
      row.appendChild(color);
      if (caps.lineAppearance) {
        const marker = mk('select', { 'data-chart-series-marker': String(i), title: t('chartMarker', 'Marker') });
        for (const [v, label] of [['circle', t('markerCircle', 'Circle')], ['square', t('markerSquare', 'Square')], ['none', t('none', 'None')]]) marker.appendChild(mk('option', { value: v, text: label }));
        marker.value = (src && src.marker) || prev.marker || 'circle';
        const width = mk('input', { type: 'number', min: 1, max: 12, step: 1, 'data-chart-series-width': String(i), title: t('lineWidth', 'Line width') });
        width.value = String((src && src.lineWidth) || prev.lineWidth || 2);
        row.appendChild(marker); row.appendChild(width);
      }
      if (caps.seriesType) {
        const st = mk('select', { 'data-chart-series-type': String(i), title: t('seriesType', 'Series type') });
        for (const [v, label] of [['column', t('columnChart', 'Column')], ['line', t('lineChart', 'Line')]]) st.appendChild(mk('option', { value: v, text: label }));
        st.value = (model && model.seriesTypes && model.seriesTypes[i]) || prev.seriesType || (i === 0 ? 'column' : 'line');
        const sec = mk('label', {});
        const box = mk('input', { type: 'checkbox', 'data-chart-series-secondary': String(i) });
        box.checked = model ? (model.secondaryAxisSeries || []).includes(i) : !!prev.secondary;
        sec.appendChild(box); sec.appendChild(mk('span', { text: t('secondAxis', '2nd axis') }));
        row.appendChild(st); row.appendChild(sec);
      }
      if (caps.trendlines) {
        const tl = mk('select', { 'data-chart-series-trendline': String(i), title: t('trendline', 'Trendline') });
        for (const [v, label] of [['none', t('noTrendline', 'No trendline')], ['linear', t('trendLinear', 'Linear')], ['exponential', t('trendExponential', 'Exponential')], ['logarithmic', t('trendLogarithmic', 'Logarithmic')], ['polynomial', t('trendPolynomial', 'Polynomial')], ['movingAverage', t('trendMovingAverage', 'Moving average')]]) tl.appendChild(mk('option', { value: v, text: label }));
        tl.value = (model && model.trendlineTypes && model.trendlineTypes[i]) || prev.trendline || 'none';
        row.appendChild(tl);
      }
      host.appendChild(row);
    });
  }
  function readSeriesRow(row) {
    const q = (sel) => row.querySelector(sel);
    const color = q('[data-chart-series-color]');
    const point = q('[data-chart-point-color]');
    const marker = q('[data-chart-series-marker]');
    const width = q('[data-chart-series-width]');
    const st = q('[data-chart-series-type]');
    const sec = q('[data-chart-series-secondary]');
    const tl = q('[data-chart-series-trendline]');
    return {
      color: color ? normColor(color.value) : null, pointColor: point ? normColor(point.value) : null,
      marker: marker ? marker.value : null, lineWidth: width ? Number(width.value) || 2 : null,
      seriesType: st ? st.value : null, secondary: sec ? sec.checked : false, trendline: tl ? tl.value : null
    };
  }

  function syncEmbeddedChartEditorCapabilities(rootEl) {
    if (!rootEl) return;
    const typeField = chartEditorField(rootEl, 'type');
    const type = (typeField && typeField.value) || 'column';
    const c = chartEditorCapabilities(type);
    const show = {
      stackMode: c.stackable, seriesLineStyle: c.lineAppearance, trendlineOrder: c.trendlines, trendlinePeriod: c.trendlines,
      xAxisTitle: c.axes, yAxisTitle: c.axes, secondaryYAxisTitle: c.secondaryAxis,
      xAxisMinimum: c.numericX, xAxisMaximum: c.numericX, xAxisMajorUnit: c.numericX, xAxisMinorUnit: c.numericX && c.minorUnits,
      yAxisMinimum: !c.pieLike && type !== 'bar', yAxisMaximum: !c.pieLike && type !== 'bar', yAxisMajorUnit: !c.pieLike && type !== 'bar',
      yAxisMinorUnit: c.numericY && c.minorUnits && type !== 'bar',
      secondaryAxisMinimum: c.secondaryAxis, secondaryAxisMaximum: c.secondaryAxis, secondaryAxisMajorUnit: c.secondaryAxis, secondaryAxisMinorUnit: c.secondaryAxis,
      axisTickPosition: c.tickPosition, showXAxis: c.axes, showYAxis: c.axes, showGridlines: c.gridlines
    };
    for (const key of Object.keys(show)) {
      const wrapEl = rootEl.querySelector('[data-chart-wrap="' + key + '"]');
      const field = chartEditorField(rootEl, key);
      if (wrapEl) wrapEl.setAttribute('data-chart-hidden', show[key] ? '0' : '1');
      if (field) field.disabled = !show[key];
    }
    for (const sec of rootEl.querySelectorAll('[data-chart-section]')) {
      const wraps = Array.from(sec.querySelectorAll('[data-chart-wrap]'));
      if (!wraps.length) continue;
      let hidden = wraps.every((w) => w.getAttribute('data-chart-hidden') === '1');
      const key = sec.getAttribute('data-chart-section');
      if ((key === 'axisTitles' || key === 'axisScale') && c.pieLike) hidden = true;
      if (key === 'seriesAppearance' && !(c.lineAppearance || c.stackable || c.trendlines)) hidden = true;
      sec.setAttribute('data-chart-hidden', hidden ? '1' : '0');
    }
  }

  function setFieldValue(field, value) {
    if (!field) return;
    if (field.type === 'checkbox') { field.checked = !!value; return; }
    if (field.type === 'color') {
      const transparent = value === 'transparent';
      field.setAttribute('data-transparent', transparent ? '1' : '0');
      field.value = transparent ? '#ffffff' : (normColor(value) || '#000000');
      field.setAttribute('data-initial', field.value);
      return;
    }
    const v = value === null || value === undefined ? '' : String(value);
    if (field.tagName === 'SELECT' && v !== '' && !Array.from(field.options).some((op) => op.value === v)) {
      const op = field.ownerDocument.createElement('option');
      op.value = v; op.textContent = v;
      field.appendChild(op);
    }
    field.value = v;
  }

  const SIMPLE_FIELDS = ['title', 'chartStyleId', 'dataLabelMode', 'showXAxis', 'showYAxis', 'showGridlines', 'titleFontFamily', 'titleFontSize', 'titleFontStyle',
    'titleColor', 'titleAlign', 'labelFontFamily', 'labelFontSize', 'labelColor', 'legendFontFamily', 'legendFontSize', 'legendColor', 'chartBackground', 'chartBorderColor',
    'chartBorderWidth', 'chartBorderRadius', 'chartPadding', 'xAxisTitle', 'yAxisTitle', 'secondaryYAxisTitle', 'axisTickPosition', 'seriesLineStyle', 'trendlineOrder',
    'trendlinePeriod', 'stackMode', 'secondaryAxisMinimum', 'secondaryAxisMaximum', 'secondaryAxisMajorUnit', 'secondaryAxisMinorUnit'];
  const NUMBER_FIELDS = ['titleFontSize', 'labelFontSize', 'legendFontSize', 'chartBorderWidth', 'chartBorderRadius', 'chartPadding', 'trendlineOrder', 'trendlinePeriod', 'chartStyleId'];
  const AXIS_FIELDS = ['xAxisMinimum', 'xAxisMaximum', 'xAxisMajorUnit', 'xAxisMinorUnit', 'yAxisMinimum', 'yAxisMaximum', 'yAxisMajorUnit', 'yAxisMinorUnit',
    'secondaryAxisMinimum', 'secondaryAxisMaximum', 'secondaryAxisMajorUnit', 'secondaryAxisMinorUnit'];

  function writeEmbeddedChartEditor(rootEl, chart, options) {
    const o = options || {};
    const model = normalizeEmbeddedChart(chart, o.normalizeOptions);
    if (!rootEl) return model;
    rootEl.__chartDraft = model;
    setFieldValue(chartEditorField(rootEl, 'type'), model.chartType);
    setFieldValue(chartEditorField(rootEl, 'legendPosition'), model.showLegend ? model.legendPosition : 'none');
    setFieldValue(chartEditorField(rootEl, 'categories'), model.categories.join('\n'));
    setFieldValue(chartEditorField(rootEl, 'series'), formatEmbeddedSeriesText(model.series));
    for (const key of SIMPLE_FIELDS) setFieldValue(chartEditorField(rootEl, key), model[key]);
    const bar = model.chartType === 'bar';
    const axisValue = (key) => {
      if (bar && key.startsWith('xAxis') && model[key] === null) return model[{ xAxisMinimum: 'valueAxisMin', xAxisMaximum: 'valueAxisMax', xAxisMajorUnit: 'valueAxisMajor', xAxisMinorUnit: 'valueAxisMinor' }[key]];
      return model[key];
    };
    for (const key of AXIS_FIELDS) setFieldValue(chartEditorField(rootEl, key), axisValue(key));
    renderEmbeddedSeriesEditor(rootEl, model.series, { model });
    syncEmbeddedChartEditorCapabilities(rootEl);
    if (typeof o.setupColors === 'function') o.setupColors(rootEl);
    return model;
  }

  function readEmbeddedChartEditor(rootEl, previous) {
    const prev = normalizeEmbeddedChart((rootEl && rootEl.__chartDraft) || previous);
    if (!rootEl) return prev;
    const field = (k) => chartEditorField(rootEl, k);
    const raw = JSON.parse(JSON.stringify(prev));
    const typeField = field('type');
    raw.chartType = typeField ? typeField.value : prev.chartType;
    raw.categories = readCategoriesField(rootEl);
    const parsed = parseEmbeddedSeriesText(field('series') ? field('series').value : '', raw.categories.length);
    for (const key of SIMPLE_FIELDS) {
      const f = field(key);
      if (!f) continue;
      if (f.type === 'checkbox') raw[key] = f.checked;
      else if (f.type === 'color') raw[key] = f.getAttribute('data-transparent') === '1' && f.value === f.getAttribute('data-initial') ? 'transparent' : f.value;
      else if (NUMBER_FIELDS.includes(key)) raw[key] = f.value === '' ? undefined : Number(f.value);
      else raw[key] = f.value;
    }
    for (const key of AXIS_FIELDS) { const f = field(key); if (f) raw[key] = f.value === '' || !Number.isFinite(Number(f.value)) ? null : Number(f.value); }
    const axis = raw.chartType === 'bar' ? 'x' : 'y';
    raw.valueAxisMin = raw[axis + 'AxisMinimum']; raw.valueAxisMax = raw[axis + 'AxisMaximum'];
    raw.valueAxisMajor = raw[axis + 'AxisMajorUnit']; raw.valueAxisMinor = raw[axis + 'AxisMinorUnit'];
    const legend = field('legendPosition');
    if (legend) {
      if (legend.value === 'none') { raw.showLegend = false; raw.legendPosition = prev.legendPosition; }
      else { raw.showLegend = true; raw.legendPosition = legend.value; }
    }
    raw.showTitle = text(raw.title).trim() !== '';
    const styleChanged = Number(raw.chartStyleId) !== prev.chartStyleId;
    const pal = chartStylePalette(raw.chartStyleId, DEFAULT_PALETTE);
    const rows = Array.from(rootEl.querySelectorAll('[data-chart-series-row]')).map(readSeriesRow);
    const pieLike = isPieLike(raw.chartType);
    raw.series = parsed.map((s, i) => {
      const old = prev.series[i] || {};
      const row = pieLike ? {} : (rows[i] || {});
      const out = Object.assign({}, old, { name: s.name, values: s.values });
      delete out.pointColors;
      if (styleChanged) { out.color = pal[i % pal.length]; delete out.colorRef; }
      else if (row.color) { if (row.color !== old.color) delete out.colorRef; out.color = row.color; }
      if (row.marker) out.marker = row.marker;
      if (row.lineWidth) out.lineWidth = row.lineWidth;
      if (Array.isArray(old.xValues)) out.xValues = old.xValues.slice(0, raw.categories.length);
      return out;
    });
    if (pieLike && raw.series[0]) {
      raw.series[0].pointColors = raw.categories.map((_, k) => {
        if (styleChanged) return pal[k % pal.length];
        const r = rows[k];
        return (r && r.pointColor) || (prev.series[0] && Array.isArray(prev.series[0].pointColors) && prev.series[0].pointColors[k]) || pal[k % pal.length];
      });
    }
    if (!pieLike && rows.some((r) => r.seriesType)) raw.seriesTypes = raw.series.map((_, i) => (rows[i] && rows[i].seriesType) || (i === 0 ? 'column' : 'line'));
    if (!pieLike && rows.some((r) => r.seriesType)) raw.secondaryAxisSeries = rows.map((r, i) => (r.secondary ? i : -1)).filter((i) => i >= 0 && i < raw.series.length);
    if (!pieLike && rows.some((r) => r.trendline)) raw.trendlineTypes = raw.series.map((_, i) => (rows[i] && rows[i].trendline) || 'none');
    const model = normalizeEmbeddedChart(raw, { allowedTypes: EMBEDDED_CHART_TYPES, maxCategories: EDITOR_LIMITS.categories });
    if (styleChanged) {
      for (const inp of rootEl.querySelectorAll('[data-chart-series-color]')) { const i = Number(inp.getAttribute('data-chart-series-color')); if (model.series[i]) inp.value = model.series[i].color; }
      for (const inp of rootEl.querySelectorAll('[data-chart-point-color]')) { const k = Number(inp.getAttribute('data-chart-point-color')); inp.value = pal[k % pal.length]; }
    }
    rootEl.__chartDraft = model;
    return model;
  }

  function refreshEmbeddedChartPreview(rootEl, previous, options) {
    if (!rootEl) return null;
    const model = readEmbeddedChartEditor(rootEl, previous);
    const canvas = rootEl.querySelector('[data-chart-preview-canvas]');
    if (canvas && !canvas.closest('[hidden]')) { try { paintEmbeddedChartCanvas(canvas, model, options); } catch (err) { /* a preview failure never blocks editing */ } }
    return model;
  }

  // The dialog itself with its own wiring; the caller gives what Apply does and how texts are translated.
  function createChartEditorDialog(options) {
    const o = options || {};
    const doc = o.document || root.document;
    const t = (k, f) => { try { const v = typeof o.t === 'function' ? o.t(k, f) : f; return v && v !== k ? v : f; } catch (err) { return f; } };
    const old = doc.getElementById(EDITOR_STYLE_ID);
    if (!old || old.tagName !== 'STYLE') {
      if (old) old.remove();
      const st = doc.createElement('style');
      st.id = EDITOR_STYLE_ID;
      st.textContent = EDITOR_CSS;
      doc.head.appendChild(st);
    }
    const dialog = doc.createElement('div');
    dialog.id = o.id || 'chartEditorDialog';
    dialog.className = 'modal hidden chart-editor';
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('data-talvo-shared-chart-editor', '1');
    dialog.__chartT = t;
    dialog.appendChild(embeddedChartEditorMarkup({ document: doc, t }));
    doc.body.appendChild(dialog);
    const win = doc.defaultView || root;
    const frame = (fn) => (win.requestAnimationFrame ? win.requestAnimationFrame(fn) : win.setTimeout(fn, 0));
    const repaint = () => refreshEmbeddedChartPreview(dialog, dialog.__chartDraft, o.renderOptions);
    const refreshSeries = () => {
      const model = readEmbeddedChartEditor(dialog, dialog.__chartDraft);
      renderEmbeddedSeriesEditor(dialog, model.series, { model });
      syncEmbeddedChartEditorCapabilities(dialog);
      repaint();
    };
    const hide = () => { dialog.classList.add('hidden'); if (typeof o.onHide === 'function') o.onHide(); };
    const dataPanel = dialog.querySelector('[data-chart-data-editor]');
    const api = {
      element: dialog,
      hide,
      page: (name) => { setChartEditorPage(dialog, name); if (name === 'basic') frame(repaint); },
      write: (model) => writeEmbeddedChartEditor(dialog, model, { setupColors: o.setupColors }),
      read: (previous) => readEmbeddedChartEditor(dialog, previous),
      openData: () => { dataPanel.hidden = false; },
      closeData: () => { dataPanel.hidden = true; },
      repaint
    };
    dialog.addEventListener('click', (e) => {
      const el = e.target && e.target.closest ? e.target.closest('button') : null;
      if (e.target === dialog) { hide(); return; }
      if (!el || !dialog.contains(el)) return;
      if (el.hasAttribute('data-chart-tab')) api.page(el.getAttribute('data-chart-tab'));
      else if (el.hasAttribute('data-chart-close') || el.hasAttribute('data-chart-cancel')) hide();
      else if (el.hasAttribute('data-chart-data-button')) api.openData();
      else if (el.hasAttribute('data-chart-data-close')) {
        const d = dialog.__chartDraft;
        if (d) { setFieldValue(chartEditorField(dialog, 'categories'), d.categories.join('\n')); setFieldValue(chartEditorField(dialog, 'series'), formatEmbeddedSeriesText(d.series)); }
        api.closeData();
      } else if (el.hasAttribute('data-chart-data-apply')) { api.closeData(); refreshSeries(); }
      else if (el.hasAttribute('data-chart-switch')) {
        const model = readEmbeddedChartEditor(dialog, dialog.__chartDraft);
        writeEmbeddedChartEditor(dialog, transposeEmbeddedChartData(model), { setupColors: o.setupColors });
        repaint();
      } else if (el.hasAttribute('data-chart-save')) { if (typeof o.onApply === 'function') o.onApply(api); else hide(); }
    });
    const onEdit = (e) => {
      const f = e.target;
      if (!f || !dialog.contains(f)) return;
      const key = f.getAttribute('data-chart-field');
      if (key === 'series' || key === 'type' || key === 'chartStyleId') { if (e.type === 'change' || key !== 'series') refreshSeries(); return; }
      if (key === 'categories') { if (e.type === 'change') refreshSeries(); return; }
      const textual = f.tagName === 'TEXTAREA' || (f.tagName === 'INPUT' && (f.type === 'text' || f.type === 'number'));
      if ((textual && e.type === 'input') || (!textual && e.type === 'change')) repaint();
    };
    dialog.addEventListener('input', onEdit);
    dialog.addEventListener('change', onEdit);
    setChartEditorPage(dialog, 'basic');
    if (typeof o.hydrateIcons === 'function') o.hydrateIcons(dialog);
    return Object.freeze(api);
  }

  root.TalvoCharts = Object.freeze({
    VERSION, CHART_TYPES, EMBEDDED_CHART_TYPES, BASIC_CHART_TYPES, LEGEND_POSITIONS, DATA_LABEL_MODES, STACK_MODES, SERIES_LINE_STYLES,
    TRENDLINE_TYPES, AXIS_TICK_POSITIONS, SERIES_TYPES, CHART_STYLE_IDS, TITLE_FONT_STYLES, TITLE_ALIGNMENTS, CHART_FONT_FAMILIES, MARKERS,
    DEFAULT_PALETTE, CANONICAL_CHART_VISUALS, LIMITS,
    normalizeSeries, normalizeEmbeddedChart, chartStylePalette, normalizedSeriesColors, mixColor, niceAxisStep, numericBounds, axisBounds,
    tickValues, tickLength, formatNumber, trendlinePoints, finiteOrNull, chartTypeOf, canonicalEmbeddedFromWorksheet,
    canonicalEmbeddedChartScene, embeddedChartScene, scatterScene, comboScene, radarScene, pieScene, categoryScene, valueMapper, axisScene,
    frameLayout, legendLayout, legendItemsForChart, legendScene, applyPointLabelOverrides, layoutChartDataLabels, chartAccessibilityMetadata,
    renderEmbeddedChartSvg, paintEmbeddedChartCanvas,
    createChartEditorDialog, embeddedChartEditorMarkup, setChartEditorPage, chartEditorField, parseEmbeddedSeriesText, formatEmbeddedSeriesText,
    renderEmbeddedSeriesEditor, chartEditorCapabilities, syncEmbeddedChartEditorCapabilities, writeEmbeddedChartEditor, readEmbeddedChartEditor,
    transposeEmbeddedChartData, refreshEmbeddedChartPreview
  });
})(typeof window !== 'undefined' ? window : globalThis);
