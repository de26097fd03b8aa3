// Charts: the model's normaliser, styles, scales, number formats and trendlines; the scene of every
// chart type; the SVG renderer's structure and the canvas renderer; the chart editor's reading and
// writing; and a few rasterised pixels of a drawn chart. Tables of cases where the cases are alike.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-charts.js', 'document-chart-runtime.js']);
const C = win.TalvoCharts;
const plain = (v) => JSON.parse(JSON.stringify(v));
const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const series = (n, len = 4) => Array.from({ length: n }, (_, i) => ({ name: 'S' + i, values: Array.from({ length: len }, (_, k) => i + k) }));

test('the normaliser caps series and categories, keeps one pie series and clamps every field', () => {
  const wide = C.normalizeEmbeddedChart({ series: series(40), categories: ['a', 'b', 'c', 'd'] });
  assert.equal(wide.series.length, 32);
  const long = C.normalizeEmbeddedChart({ categories: Array.from({ length: 1200 }, (_, i) => 'c' + i), series: [{ values: [1] }] });
  assert.equal(long.categories.length, 1000);
  assert.equal(long.series[0].values.length, 1000);
  assert.equal(C.normalizeEmbeddedChart({ chartType: 'pie', series: series(3) }).series.length, 1);
  assert.equal(C.normalizeSeries(series(20), ['a'], {}).length, 12, 'the series normaliser alone keeps 12 unless told');
  const cases = [
    // [raw, field, expected]
    [{ chartStyleId: 0 }, 'chartStyleId', 1], [{ chartStyleId: 49 }, 'chartStyleId', 48], [{ chartStyleId: 10.4 }, 'chartStyleId', 10],
    [{ chartStyleId: 'x' }, 'chartStyleId', 10], [{ type: 'radar' }, 'chartType', 'radar'], [{ chartType: 'gantt' }, 'chartType', 'column'],
    [{ titleFontSize: 200 }, 'titleFontSize', 72], [{ titleFontSize: 'big' }, 'titleFontSize', 8], [{ chartBorderWidth: -3 }, 'chartBorderWidth', 0],
    [{ titleFontStyle: 'bold-italic' }, 'titleFontStyle', 'boldItalic'], [{ background: 'TRANSPARENT' }, 'chartBackground', 'transparent'],
    [{ chartBackground: '#ABCDEF' }, 'chartBackground', '#abcdef'], [{ borderColor: 'red' }, 'chartBorderColor', '#cfd8d3'],
    [{ stackMode: 'stacked', chartType: 'line' }, 'stackMode', 'none'], [{ stackMode: 'percentage', chartType: 'area' }, 'stackMode', 'percentage'],
    [{ title: 'x'.repeat(200) }, 'title', 'x'.repeat(160)], [{ showLegend: 0 }, 'showLegend', true], [{ showLegend: false }, 'showLegend', false],
    [{ titleUnderline: 'yes' }, 'titleUnderline', false], [{ valueAxisMax: '12' }, 'yAxisMaximum', 12], [{ valueAxisMajor: -2 }, 'valueAxisMajor', null],
    [{ secondaryAxisSeries: [3, 1, 1, 40, -1, 2.5] }, 'secondaryAxisSeries', [1, 3]], [{ seriesTypes: ['line', 'pie'] }, 'seriesTypes', ['line', 'column']],
    [{ trendlineTypes: ['linear', 'spline'] }, 'trendlineTypes', ['linear', 'none']], [{ trendlineOrder: 9 }, 'trendlineOrder', 6],
    [{ labelFontFamily: '  Georgia  ' }, 'axisLabelFontFamily', 'Georgia'], [{ categories: [] }, 'categories', ['Category 1']],
    [{ categories: ['a', null, 3] }, 'categories', ['a', '', '3']]
  ];
  for (const [raw, field, expected] of cases) assert.deepEqual(plain(C.normalizeEmbeddedChart(raw)[field]), expected, JSON.stringify(raw));
  const s = C.normalizeEmbeddedChart({ categories: ['a', 'b', 'c'], series: [{ values: [1, 'x', null], lineWidth: 40, marker: 'star', colorRef: { theme: 2 }, xValues: [1, 'q'] }] }).series[0];
  assert.deepEqual(plain(s), { name: 'Series 1', values: [1, 0, 0], color: '#5a93c4', lineWidth: 12, lineStyle: 'solid', marker: 'circle', xValues: [1, null, null], colorRef: { theme: 2 } });
  // Point label overrides: only well-formed keys within range.
  const o = C.normalizeEmbeddedChart({ pointLabelOverrides: { '32:1': 'a', '01:2': 'b', '3:0': 'c', '0:10000': 'd', '1:1': 5, '2:2': 'y'.repeat(150) } }).pointLabelOverrides;
  assert.deepEqual(Object.keys(o).sort(), ['2:2', '3:0']);
  assert.equal(o['2:2'].length, 100);
  // A raw value that is not an object is the default chart.
  const d = C.normalizeEmbeddedChart('nonsense', { defaultCategories: ['Q1', 'Q2'], defaultTitle: 'Grafikon' });
  assert.deepEqual(plain([d.title, d.categories, d.series.map((x) => x.values)]), ['Grafikon', ['Q1', 'Q2'], [[12, 19], [8, 13]]]);
});

test('style palettes rotate and vary the base colours', () => {
  assert.deepEqual(plain(C.chartStylePalette(1)), plain(C.DEFAULT_PALETTE));
  assert.deepEqual(plain(C.chartStylePalette(10).slice(0, 4)), ['#5a93c4', '#e19c50', '#d1717c', '#967dd0']);
  assert.deepEqual(plain(C.chartStylePalette(25).slice(0, 3)), ['#13875a', '#2d946c', '#47a17e']);
  assert.deepEqual(plain(C.chartStylePalette(2).slice(0, 2)), ['#3178b5', '#d98324']);
  assert.equal(C.chartStylePalette(41)[0], C.DEFAULT_PALETTE[7], 'variant 5 reverses the rotated list');
  assert.deepEqual(plain(C.chartStylePalette(1, ['#ff0000', 'bad'])), ['#ff0000', '#13875a']);
  assert.deepEqual(plain(C.normalizedSeriesColors({ chartStyleId: 1, series: [{ color: '#000000' }, {}] })), ['#000000', '#3178b5']);
});

test('axis bounds, nice steps and ticks', () => {
  const cases = [
    // [values, includeZero, min, max, [expected min, max, major], expected ticks]
    [[3, 7, 12], true, null, null, [0, 12, 2], [0, 2, 4, 6, 8, 10, 12]],
    [[0.2, 0.9], true, null, null, [0, 1, 0.2], [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [[0.1, 1.3], true, null, null, [0, 1.5, 0.5], [0, 0.5, 1, 1.5]],
    [[-4, -9], true, null, null, [-10, 0, 2], [-10, -8, -6, -4, -2, 0]],
    [[5, 5], true, null, null, [0, 5, 1], [0, 1, 2, 3, 4, 5]],
    [[], true, null, null, [0, 1, 1], [0, 1]],
    [[1, 2], true, 10, 5, [10, 11, null], [10, 11]],
  ];
  for (const [values, zero, lo, hi, [emin, emax, emajor], ticks] of cases) {
    const b = C.axisBounds(values, zero, lo, hi);
    assert.deepEqual(plain([b.min, b.max, b.majorUnit]), [emin, emax, emajor], JSON.stringify(values));
    assert.deepEqual(plain(C.tickValues(b)), ticks, JSON.stringify(values));
  }
  assert.deepEqual(plain(C.tickValues({ min: 0, max: 1 }, 0.3)), [0, 0.3, 0.6, 0.9]);
  assert.deepEqual(plain(C.tickValues({ min: 0.05, max: 0.5 }, 0.1)), [0.1, 0.2, 0.3, 0.4, 0.5]);
  assert.equal(C.tickValues({ min: 0, max: 1e6 }, 1).length, 40, 'at most 40 ticks');
  const padded = C.numericBounds([10, 20], false);
  assert.ok(padded.min < 10 && padded.max > 20 && padded.majorUnit === 2);
  assert.deepEqual([C.niceAxisStep(0.23), C.niceAxisStep(2.4, true), C.niceAxisStep(0, false), C.niceAxisStep(0.4, true)], [0.25, 2, 1, 1]);
  assert.deepEqual(['none', 'inside', 'cross', 'outside'].map((p) => C.tickLength({ axisTickPosition: p })), [0, -4, 3, 4]);
});

test('number formats', () => {
  const cases = [[2500000, '2.5M'], [0.00005, '5.00e-5'], [1234.56789, '1,234.5679'], [3.2e9, '3.2B'], [-7.5e6, '-7.5M'], [NaN, ''], [null, ''], [0, '0'], [12, '12']];
  for (const [v, out] of cases) assert.equal(C.formatNumber(v), out, String(v));
  assert.equal(C.formatNumber(1234.5, 'de-DE'), '1.234,5');
});

test('trendlines: linear, exponential, logarithmic, polynomial and moving average', () => {
  const lin = C.trendlinePoints([0, 1, 2], [1, 3, 5], 'linear');
  assert.equal(lin.length, 60);
  assert.ok(lin.every((p) => near(p.y, 1 + 2 * p.x, 1e-9)) && near(lin[0].x, 0) && near(lin[59].x, 2));
  const exp = C.trendlinePoints([0, 1, 2, 3], [1, Math.E, -5, Math.E ** 3], 'exponential');
  assert.ok(near(exp[59].y, Math.E ** 3, 1e-6), 'points with y <= 0 are left out of the fit');
  const log = C.trendlinePoints([1, Math.E, Math.E ** 2], [0, 1, 2], 'logarithmic');
  assert.ok(near(log[59].y, 2, 1e-9));
  const poly = C.trendlinePoints([0, 1, 2, 3], [0, 1, 4, 9], 'polynomial', 2);
  assert.ok(poly.every((p) => near(p.y, p.x * p.x, 1e-6)));
  assert.deepEqual(plain(C.trendlinePoints([0, 1, 2], [1, 2, 3], 'polynomial', 3)), [], 'order 3 needs four points');
  assert.deepEqual(plain(C.trendlinePoints([0, 1, 2, 3], [2, 4, 6, 8], 'movingAverage', 2)), [{ x: 1, y: 3 }, { x: 2, y: 5 }, { x: 3, y: 7 }]);
  assert.deepEqual(plain(C.trendlinePoints([0], [1], 'linear')), []);
  assert.deepEqual(plain(C.trendlinePoints([0, 1], [1, 2], 'none')), []);
});

test('a spreadsheet chart becomes a document chart', () => {
  const out = C.canonicalEmbeddedFromWorksheet({ type: 'bar', title: 'Sheet', xAxisMaximum: 50, showDataLabels: true, seriesColors: ['#112233'], seriesLineWidths: [9] },
    { categories: ['a', 'b'], series: [{ name: 'A', values: [1, 'x'] }, { name: 'B', values: [3, 4] }] });
  assert.deepEqual(plain([out.chartType, out.title, out.showTitle, out.dataLabelMode, out.valueAxisMax, out.legendPosition]), ['bar', 'Sheet', true, 'value', 50, 'right']);
  assert.deepEqual(plain(out.series.map((s) => [s.name, s.values, s.color, s.lineWidth])), [['A', [1, null], '#112233', 6], ['B', [3, 4], C.chartStylePalette(10)[1], 2]]);
  const pie = C.canonicalEmbeddedFromWorksheet({ type: 'pie' }, { categories: ['a', 'b', 'c'], series: [{ name: 'A', values: [1, 2, 3] }] });
  assert.equal(pie.series[0].pointColors.length, 3);
  assert.equal(pie.showTitle, false);
});

const BASE = { categories: ['Q1', 'Q2', 'Q3', 'Q4'], series: [{ name: 'A', values: [12, 19, 14, 24] }, { name: 'B', values: [8, 13, 18, 16] }] };
const scene = (extra, w = 600, h = 360) => C.canonicalEmbeddedChartScene(Object.assign({}, BASE, extra), w, h);

test('a scene for every chart type', () => {
  const cases = [
    // [type, bars, lines, pie slices, radar series, legend entries]
    ['column', 8, 0, null, null, 2], ['bar', 8, 0, null, null, 2], ['line', 0, 2, null, null, 2], ['area', 0, 2, null, null, 2],
    ['pie', 0, 0, 4, null, 4], ['doughnut', 0, 0, 4, null, 4], ['scatter', 0, 2, null, null, 2], ['combo', 4, 1, null, null, 2], ['radar', 0, 0, null, 2, 2]
  ];
  for (const [type, bars, lines, slices, radar, legend] of cases) {
    const s = scene({ chartType: type });
    assert.equal(s.type, type);
    assert.equal((s.bars || []).length, bars, type);
    assert.equal((s.lines || []).length, lines, type);
    assert.equal(s.pie ? s.pie.slices.length : null, slices, type);
    assert.equal(s.radar ? s.radar.series.length : null, radar, type);
    assert.equal(s.legend.entries.length, legend, type);
    assert.ok(s.frame.plot.w > 40 && s.frame.plot.h > 40, type);
  }
  // Columns reach from zero to their value; the tallest value is the tallest column.
  const col = scene({});
  const tallest = col.bars.reduce((a, b) => (b.h > a.h ? b : a));
  assert.deepEqual([tallest.seriesIndex, tallest.categoryIndex], [0, 3]);
  assert.ok(near(tallest.y + tallest.h, col.frame.plot.y + col.frame.plot.h, 1e-6));
  // A bar chart's value axis runs horizontally.
  assert.equal(scene({ chartType: 'bar' }).axes.value.orientation, 'x');
  // Doughnut hole.
  const dn = scene({ chartType: 'doughnut' }).pie;
  assert.ok(near(dn.innerRadius, dn.radius * 0.52));
});

test('scene edge cases: empty pie and radar, label thinning, stacking, small boxes, legends, overrides and colliding labels', () => {
  assert.equal(scene({ chartType: 'pie', series: [{ values: [0, 0, 0, 0] }] }).pie.slices.length, 0);
  const radar = scene({ chartType: 'radar', categories: ['a', 'b'] });
  assert.equal(radar.radar, null);
  assert.equal(radar.legend.entries.length, 2);
  const twelve = scene({ categories: Array.from({ length: 12 }, (_, i) => 'M' + (i + 1)), series: [{ values: [1] }] });
  assert.deepEqual(plain(twelve.categoryLabels.map((l) => l.text)), ['M1', 'M3', 'M5', 'M7', 'M9', 'M11']);
  const pct = scene({ stackMode: 'percentage' });
  assert.deepEqual(plain(pct.axes.value.major.map((t) => t.label)), ['0%', '20%', '40%', '60%', '80%', '100%']);
  const stacked = scene({ stackMode: 'stacked' });
  const q4 = stacked.bars.filter((b) => b.categoryIndex === 3);
  assert.ok(near(q4[0].y, q4[1].y + q4[1].h, 1e-6), 'the second segment sits on the first');
  // A low box gets a smaller bottom base: 200 high -> max(28, 38) + padding.
  const low = scene({ showLegend: false }, 600, 200);
  assert.equal(low.padding, 16);
  assert.equal(low.frame.bottom, 38 + 16);
  assert.equal(scene({ showLegend: false }).frame.bottom, 52 + 20);
  // Legends: top and right bands; a long label is cut with an ellipsis.
  const top = scene({ legendPosition: 'top' });
  assert.ok(top.frame.legend.top > 0 && top.legend.entries[0].swatch.y > top.frame.titleTop - 1);
  const right = scene({ legendPosition: 'right', series: [{ name: 'A very long series name that goes on and on', values: [1, 2, 3, 4] }] });
  assert.ok(right.frame.legend.right > 0);
  assert.ok(right.legend.entries[0].label.endsWith('…') && right.legend.entries[0].label.length <= 24);
  const many = scene({ legendPosition: 'bottom', series: series(20) });
  assert.ok(many.frame.legend.rows.length > 1);
  // Data labels: values above columns; overrides replace a label's text; labels that cannot be placed are hidden.
  const labelled = C.canonicalEmbeddedChartScene(Object.assign({}, BASE, { dataLabelMode: 'value', pointLabelOverrides: { '1:2': 'peak' } }), 600, 360);
  C.applyPointLabelOverrides(labelled, labelled.chart);
  C.layoutChartDataLabels(labelled);
  assert.equal(labelled.bars.find((b) => b.seriesIndex === 1 && b.categoryIndex === 2).label.text, 'peak');
  assert.equal(labelled.bars.find((b) => b.seriesIndex === 0 && b.categoryIndex === 0).label.text, '12');
  const crowded = C.canonicalEmbeddedChartScene({ chartType: 'line', dataLabelMode: 'value', valueAxisMax: 10, categories: Array.from({ length: 60 }, (_, i) => String(i)),
    series: [{ values: Array.from({ length: 60 }, () => 5) }, { values: Array.from({ length: 60 }, () => 5) }] }, 600, 360);
  C.layoutChartDataLabels(crowded);
  const labels = crowded.lines.flatMap((l) => l.labels);
  const hidden = labels.filter((l) => l.hidden).length;
  assert.ok(hidden > 0 && hidden < labels.length, `${hidden} of ${labels.length} hidden`);
  assert.equal(crowded.lines[0].points.length, 60, 'the data stays drawn');
  // Scatter: a series' own colour is drawn and listed.
  const sc = scene({ chartType: 'scatter', series: [{ name: 'P', color: '#aa0000', values: [1, 2, 3, 4], xValues: [4, 3, 2, 1] }] });
  assert.deepEqual(plain([sc.lines[0].color, sc.legend.entries[0].color]), ['#aa0000', '#aa0000']);
  assert.ok(sc.lines[0].points[0].x > sc.lines[0].points[3].x);
  // Combo with a secondary axis on the right, no grid lines there.
  const combo = scene({ chartType: 'combo', secondaryAxisSeries: [1], secondaryYAxisTitle: 'Costs', series: [{ values: [100, 200, 300, 400] }, { values: [1, 2, 3, 4] }] });
  assert.ok(combo.axes.secondary && combo.axes.secondary.major.every((t) => !t.gridLine));
  assert.ok(combo.axisTitles.some((a) => a.kind === 'secondary' && a.rotate === 90));
  // Trendline on a column chart.
  assert.equal(scene({ trendlineTypes: ['linear'] }).trendlines.length, 1);
});

test('the SVG renderer builds an accessible drawing with DOM calls, in painting order', () => {
  const host = win.document.createElement('div');
  const svg = C.renderEmbeddedChartSvg(host, Object.assign({}, BASE, { title: 'Sales <b>&</b>', xAxisTitle: 'Quarter', yAxisTitle: 'EUR' }), { chartLabel: 'Chart' });
  assert.equal(host.firstChild, svg);
  assert.equal(svg.getAttribute('viewBox'), '0 0 600 360');
  assert.equal(svg.getAttribute('preserveAspectRatio'), 'xMidYMid meet');
  assert.equal(svg.getAttribute('role'), 'img');
  assert.equal(svg.getAttribute('aria-label'), 'Sales <b>&</b> — column chart');
  assert.equal(svg.getAttribute('data-chart-description'), '2 series; 4 categories; X: Quarter; Y: EUR');
  assert.equal(svg.querySelector('[data-chart-part="title"]').textContent, 'Sales <b>&</b>');
  assert.equal(svg.querySelectorAll('b').length, 0, 'document text is never markup');
  const parts = Array.from(svg.children).map((n) => n.getAttribute('data-chart-part'));
  const first = (p) => parts.indexOf(p);
  assert.equal(parts[0], 'area');
  assert.ok(first('title') < first('grid') && first('grid') < first('bar') && first('bar') < first('axis-title') && first('axis-title') < first('legend-swatch'));
  assert.equal(svg.querySelectorAll('[data-chart-part="bar"]').length, 8);
  assert.equal(svg.querySelectorAll('[data-chart-part="legend-label"]').length, 2);
  // A transparent chart area is unfilled; a doughnut draws ring sectors.
  const dn = C.renderEmbeddedChartSvg(null, Object.assign({}, BASE, { chartType: 'doughnut', chartBackground: 'transparent' }), { document: win.document });
  assert.equal(dn.querySelector('[data-chart-part="area"]').getAttribute('fill'), 'none');
  assert.equal(dn.querySelectorAll('[data-chart-part="slice"]').length, 4);
  assert.equal(dn.querySelector('[data-chart-part="slice"]').getAttribute('d').split('A').length, 3, 'an outer and an inner arc');
  // Renderer colours: the options fill in what the model does not say.
  const tinted = C.renderEmbeddedChartSvg(null, BASE, { document: win.document, background: '#000000' });
  assert.equal(tinted.querySelector('[data-chart-part="area"]').getAttribute('fill'), '#000000');
  assert.equal(C.renderEmbeddedChartSvg(null, Object.assign({ chartBackground: '#ffeedd' }, BASE), { document: win.document, background: '#000000' })
    .querySelector('[data-chart-part="area"]').getAttribute('fill'), '#ffeedd');
  // A tiny box is widened to 80 x 60.
  assert.equal(C.renderEmbeddedChartSvg(null, BASE, { document: win.document, width: 10, height: 10 }).getAttribute('viewBox'), '0 0 80 60');
  for (const type of C.CHART_TYPES) assert.ok(C.renderEmbeddedChartSvg(null, Object.assign({}, BASE, { chartType: type }), { document: win.document }).childNodes.length > 5, type);
});

test('the canvas renderer paints the same scene on a 2D context', () => {
  const calls = [];
  const ctx = new Proxy({}, {
    get: (t, k) => (k in t ? t[k] : (...a) => { calls.push([k, ...a]); return k === 'measureText' ? { width: 50 } : undefined; }),
    set: (t, k, v) => { calls.push(['set ' + String(k), v]); return true; }
  });
  const editor = win.document.createElement('div');
  editor.setAttribute('data-talvo-shared-chart-editor', '1');
  const canvas = win.document.createElement('canvas');
  const label = win.document.createElement('span');
  label.setAttribute('data-chart-preview-type', '1');
  editor.append(canvas, label);
  canvas.getContext = () => ctx;
  const s = C.paintEmbeddedChartCanvas(canvas, Object.assign({}, BASE, { title: 'Hi', titleUnderline: true }), { devicePixelRatio: 3 });
  assert.deepEqual([canvas.width, canvas.height], [1120, 630], '560 x 315 at a ratio clamped to 2');
  assert.deepEqual(calls.find((c) => c[0] === 'setTransform'), ['setTransform', 2, 0, 0, 2, 0, 0]);
  const texts = calls.filter((c) => c[0] === 'fillText').map((c) => c[1]);
  assert.ok(texts.includes('Hi') && texts.includes('A') && texts.includes('Q1'));
  assert.equal(calls.filter((c) => c[0] === 'fill').length >= 8 + 2 + 1, true);
  assert.equal(label.textContent, 'column');
  assert.equal(s.bars.length, 8);
});

test('the chart editor reads and writes the model without dropping data', () => {
  assert.deepEqual(plain(C.parseEmbeddedSeriesText('Sales: 1, x, 3\nCosts: 1;2;3;4;5;6', 4)), [{ name: 'Sales', values: [1, 3, 0, 0] }, { name: 'Costs', values: [1, 2, 3, 4] }]);
  assert.deepEqual(plain(C.parseEmbeddedSeriesText('  \n', 2)), [{ name: 'Series 1', values: [0, 0] }]);
  assert.deepEqual(plain(C.parseEmbeddedSeriesText('5, 6', 2)), [{ name: 'Series 1', values: [5, 6] }]);
  assert.equal(C.formatEmbeddedSeriesText([{ name: 'A', values: [1, 2.5] }]), 'A: 1, 2.5');
  const t = C.transposeEmbeddedChartData(C.normalizeEmbeddedChart(BASE));
  assert.deepEqual(plain([t.categories, t.series.map((s) => [s.name, s.values])]), [['A', 'B'], [['Q1', [12, 8]], ['Q2', [19, 13]], ['Q3', [14, 18]], ['Q4', [24, 16]]]]);
  const caps = C.chartEditorCapabilities('pie');
  assert.deepEqual(plain([caps.pieLike, caps.axes, caps.gridlines, C.chartEditorCapabilities('combo').secondaryAxis, C.chartEditorCapabilities('bar').numericX]), [true, false, false, true, true]);

  const dlg = C.createChartEditorDialog({ document: win.document, t: (k, f) => f });
  const root = dlg.element;
  assert.equal(win.document.getElementById('talvoSharedChartEditorStyles').tagName, 'STYLE');
  // Sixty categories and a title and point labels the dialog does not show all come back on Apply.
  const big = C.normalizeEmbeddedChart({ title: 'T'.repeat(150), categories: Array.from({ length: 60 }, (_, i) => 'c' + i),
    series: [{ name: 'A', values: Array.from({ length: 60 }, (_, i) => i), colorRef: { theme: 1 } }], pointLabelOverrides: { '0:59': 'last' } });
  dlg.write(big);
  assert.equal(C.chartEditorField(root, 'categories').value.split('\n').length, 60);
  const back = dlg.read(big);
  assert.deepEqual(plain([back.categories.length, back.series[0].values[59], back.title.length, back.pointLabelOverrides['0:59']]), [60, 59, 150, 'last']);
  assert.deepEqual(plain(back.series[0].colorRef), { theme: 1 }, 'an unchanged colour keeps its reference');
  // A new style recolours every series from its palette.
  dlg.write(C.normalizeEmbeddedChart(Object.assign({}, BASE, { series: [{ name: 'A', values: [1, 2, 3, 4], color: '#000000' }, { name: 'B', values: [1, 1, 1, 1] }] })));
  C.chartEditorField(root, 'chartStyleId').value = '3';
  const restyled = dlg.read();
  assert.deepEqual(plain(restyled.series.map((s) => s.color)), plain(C.chartStylePalette(3).slice(0, 2)));
  assert.equal(root.querySelector('[data-chart-series-color="0"]').value, C.chartStylePalette(3)[0]);
  // Legend none hides the legend and keeps its position; a blank title hides the title; empty axis fields are automatic.
  C.chartEditorField(root, 'legendPosition').value = 'none';
  C.chartEditorField(root, 'title').value = '  ';
  C.chartEditorField(root, 'yAxisMaximum').value = '';
  const r = dlg.read();
  assert.deepEqual(plain([r.showLegend, r.legendPosition, r.showTitle, r.yAxisMaximum]), [false, 'bottom', false, null]);
  // The row/column switch in the dialog.
  root.querySelector('[data-chart-switch]').click();
  assert.equal(C.chartEditorField(root, 'categories').value, 'A\nB');
  // Switching to a pie chart hides the axis sections.
  C.chartEditorField(root, 'type').value = 'pie';
  C.syncEmbeddedChartEditorCapabilities(root);
  assert.equal(root.querySelector('[data-chart-section="axisScale"]').getAttribute('data-chart-hidden'), '1');
  assert.equal(C.chartEditorField(root, 'showGridlines').disabled, true);
});

test('the lazy chart runtime draws the first pages at once and queues the rest', () => {
  const R = win.TalvoDocumentChartRuntime;
  assert.throws(() => R.createChartRuntime({}), /render callback required/);
  const stack = win.document.createElement('div');
  for (let i = 0; i < 8; i++) {
    const page = win.document.createElement('div');
    page.className = 'doc-page';
    const chart = win.document.createElement('div');
    chart.className = 'doc-chart';
    chart.id = 'c' + i;
    page.appendChild(chart);
    stack.appendChild(page);
  }
  win.document.body.appendChild(stack);
  const drawnIds = [];
  const idle = [];
  const fakeWin = { requestIdleCallback: (fn) => idle.push(fn), setTimeout: (fn) => idle.push(fn), console };
  const rt = R.createChartRuntime({ root: stack, window: fakeWin, render: (el) => { drawnIds.push(el.id); el.appendChild(win.document.createElementNS('http://www.w3.org/2000/svg', 'svg')); } });
  rt.schedule(stack);
  assert.deepEqual(drawnIds, ['c0', 'c1', 'c2', 'c3']);
  while (idle.length) idle.shift()();
  assert.deepEqual(drawnIds, ['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7'], 'without an observer the rest are drawn in idle batches');
  assert.equal(rt.renderAll(stack.children[2]), 1);
});

test('rasterised chart: the columns, the background and the legend swatch have their colours', (t) => {
  let rsvg = null;
  try { rsvg = execFileSync('sh', ['-c', 'command -v rsvg-convert'], { encoding: 'utf8' }).trim(); } catch { rsvg = null; }
  if (!rsvg) { t.skip('rsvg-convert is not installed'); return; }
  const model = Object.assign({}, BASE, { chartStyleId: 1, chartBackground: '#ffffff' });
  const svg = C.renderEmbeddedChartSvg(null, model, { document: win.document });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'talvo-chart-'));
  const file = path.join(dir, 'chart.svg');
  fs.writeFileSync(file, new win.XMLSerializer().serializeToString(svg));
  const png = execFileSync(rsvg, ['-w', '600', '-h', '360', file]);
  const pixel = decodePng(png);
  const hex = (x, y) => pixel(Math.round(x), Math.round(y));
  const scene = C.canonicalEmbeddedChartScene(model, 600, 360);
  const bar = scene.bars.find((b) => b.seriesIndex === 1 && b.categoryIndex === 2);
  assert.equal(hex(bar.x + bar.w / 2, bar.y + bar.h / 2), '#3178b5');
  const first = scene.bars.find((b) => b.seriesIndex === 0 && b.categoryIndex === 3);
  assert.equal(hex(first.x + first.w / 2, first.y + first.h - 3), '#13875a');
  assert.equal(hex(scene.frame.plot.x + 4, scene.frame.plot.y + 2), '#ffffff');
  const sw = scene.legend.entries[1].swatch;
  assert.equal(hex(sw.x + sw.w / 2, sw.y + sw.h / 2), '#3178b5');
  fs.rmSync(dir, { recursive: true, force: true });
});

// A small PNG reader for rsvg-convert's 8-bit RGBA output.
function decodePng(buf) {
  let pos = 8; const idat = []; let width = 0; let height = 0;
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos); const type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); assert.deepEqual([data[8], data[9]], [8, 6]); }
    if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = 4; const stride = width * bpp; const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const r = raw[y * (stride + 1) + 1 + x];
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      const p = a + b - c; const pa = Math.abs(p - a); const pb = Math.abs(p - b); const pc = Math.abs(p - c);
      const pred = f === 0 ? 0 : f === 1 ? a : f === 2 ? b : f === 3 ? (a + b) >> 1 : (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
      out[y * stride + x] = (r + pred) & 0xff;
    }
  }
  return (x, y) => '#' + [0, 1, 2].map((i) => out[y * stride + x * bpp + i].toString(16).padStart(2, '0')).join('');
}
