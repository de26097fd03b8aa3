// Charts in the real application, as a student makes them: Insert > Chart, the chart editor opened by a
// double-click (a value changed in the series text makes its column taller), the Chart tab's quick type
// and legend, save and reopen; and a long document drawing its charts as they come into view.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { Key, Origin } from 'selenium-webdriver';
import { openEditorApp, ED, filler } from './support/typing-kit.mjs';
import { saveNewProject, savedBody, openProject } from './support/project-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { chooseOption } from './support/paragraph-kit.mjs';

let k = null;
after(async () => { if (k) await stopApp(k.app); });

// The drawn chart: its type, its columns (series, category, height) and legend labels.
const drawn = () => k.js(`const el = document.querySelector('#pageStack .doc-chart');
  if (!el) return null;
  const svg = el.querySelector('svg');
  let config = null; try { config = JSON.parse(el.getAttribute('data-chart-config')); } catch (e) { config = null; }
  return {
    id: el.getAttribute('data-doc-object-id'), svg: !!svg, type: svg && svg.getAttribute('data-chart-type'),
    role: svg && svg.getAttribute('role'), label: svg && svg.getAttribute('aria-label'),
    bars: svg ? Array.from(svg.querySelectorAll('[data-chart-part="bar"]')).map((r) => [Number(r.getAttribute('data-series')), Number(r.getAttribute('data-category')), Number(r.getAttribute('height'))]) : [],
    lines: svg ? svg.querySelectorAll('[data-chart-part="line"]').length : 0,
    legend: svg ? Array.from(svg.querySelectorAll('[data-chart-part="legend-label"]')).map((t) => t.textContent) : [],
    selected: el.classList.contains('doc-object-selected'),
    tabShown: !document.querySelector('.ribbon-tab[data-contextual="chart"]').classList.contains('contextual-hidden'),
    config
  };`);

// Two clicks on the same spot within the double-click time open the chart editor, so a fresh click
// waits that long after the last one.
async function clickChart() {
  await new Promise((r) => setTimeout(r, 600));
  const el = await k.driver.findElement({ css: '#pageStack .doc-chart' });
  await k.driver.actions().move({ origin: el }).click().perform();
  return el;
}

test('Insert > Chart, edit a value in the chart editor, change type and legend, save and reopen', async () => {
  k = await openEditorApp();
  const { driver } = k;
  const home = k.app.home;
  await driver.findElement({ css: '.doc-page .page-content' }).click();
  await k.type('Results of the survey', Key.ENTER);
  await driver.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await driver.findElement({ id: 'insertChartButton' }).click();
  await k.waitFor(async () => { const c = await drawn(); return c && c.svg && c.bars.length === 8; }, { timeout: 15000 });
  let c = await drawn();
  assert.equal(c.type, 'column');
  assert.equal(c.role, 'img');
  assert.equal(c.label, 'Chart — column chart');
  assert.deepEqual(c.legend, ['Series 1', 'Series 2']);
  assert.deepEqual(c.config.categories, ['Q1', 'Q2', 'Q3', 'Q4']);
  assert.deepEqual([c.config.chartStyleId, c.config.legendPosition], [10, 'bottom']);
  assert.ok(c.selected && c.tabShown, 'the new chart is selected and its tab shown');
  assert.deepEqual(await k.js(`return ${ED}.commands.unboundControls()`), [], 'every Chart tab control has a command or waits disabled');
  const before = c.bars.find((b) => b[0] === 0 && b[1] === 1)[2];

  // Double-click opens the editor on its data; the second value of Series 1 goes from 19 to 40.
  const chartEl = await clickChart();
  await driver.actions().doubleClick(chartEl).perform();
  await k.waitFor(() => k.js('const d = document.getElementById("chartEditorDialog"); return !!d && !d.classList.contains("hidden") && !d.querySelector("[data-chart-data-editor]").hidden'), { timeout: 20000 });
  const series = await driver.findElement({ css: '#chartEditorDialog [data-chart-field="series"]' });
  assert.equal(await series.getAttribute('value'), 'Series 1: 12, 19, 14, 24\nSeries 2: 8, 13, 18, 16');
  await series.click();
  await k.chord([Key.CONTROL], 'a');
  await k.type('Sales: 12, 40, 14, 24', Key.ENTER, 'Costs: 8, 13, 18, 16');
  await driver.findElement({ css: '#chartEditorDialog [data-chart-data-apply]' }).click();
  await driver.findElement({ css: '#chartEditorDialog [data-chart-save]' }).click();
  await k.waitFor(async () => { const d = await drawn(); return d && d.legend[0] === 'Sales'; }, { timeout: 20000 });
  c = await drawn();
  // The value axis grows with the data, so the changed column is now the tallest of all.
  const grown = c.bars.find((b) => b[0] === 0 && b[1] === 1)[2];
  assert.ok(grown > before, `the column grew from ${before} to ${grown}: ${JSON.stringify(c.config.series)}`);
  assert.equal(grown, Math.max(...c.bars.map((b) => b[2])));
  assert.ok(c.bars.find((b) => b[0] === 0 && b[1] === 0)[2] < before, 'the others shrink against the taller axis');
  assert.deepEqual(c.config.series.map((s) => [s.name, s.values]), [['Sales', [12, 40, 14, 24]], ['Costs', [8, 13, 18, 16]]]);
  assert.ok(await k.js('return document.getElementById("chartEditorDialog").classList.contains("hidden")'));
  assert.equal((await k.history()).slice(-1)[0], 'Chart changed');

  // The Edit Chart button opens the editor too; Escape closes it and changes nothing.
  await clickChart();
  await driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await driver.findElement({ id: 'chartEditButton' }).click();
  await k.waitFor(() => k.js('return !document.getElementById("chartEditorDialog").classList.contains("hidden")'), { timeout: 20000 });
  await k.type(Key.ESCAPE);
  await k.waitFor(() => k.js('return document.getElementById("chartEditorDialog").classList.contains("hidden")'), { timeout: 20000 });
  assert.equal((await k.history()).slice(-1)[0], 'Chart changed');

  // The Chart tab's quick type and legend.
  await clickChart();
  await driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await chooseOption(driver, '#chartTypeQuick', 'line');
  await k.waitFor(async () => (await drawn()).type === 'line', { timeout: 20000 });
  assert.equal((await drawn()).lines, 2);
  await chooseOption(driver, '#chartLegendQuick', 'none');
  await k.waitFor(async () => (await drawn()).legend.length === 0, { timeout: 20000 });
  assert.deepEqual([(await drawn()).config.showLegend, (await drawn()).config.legendPosition], [false, 'bottom']);
  // Undo brings the legend back.
  await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await drawn()).legend.length === 2, { timeout: 20000 });

  const file = path.join(home, 'Survey.twrite');
  await saveNewProject(driver, home, file);
  const body = savedBody(file);
  assert.match(body, /class="doc-chart[ "]/);
  assert.ok(!/<svg/i.test(body), 'the drawing is not saved');
  const stored = JSON.parse(body.match(/data-chart-config="([^"]*)"/)[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  assert.deepEqual([stored.chartType, stored.series[0].values], ['line', [12, 40, 14, 24]]);

  // The saved project opened again: the chart is drawn anew from its stored model.
  const oldId = c.id;
  await openProject(driver, home, file, 'Results of the survey');
  await k.waitFor(async () => { const d = await drawn(); return d && d.svg && !d.selected; }, { timeout: 15000 });
  await k.waitFor(async () => { const d = await drawn(); return d && d.svg; }, { timeout: 15000 });
  c = await drawn();
  assert.deepEqual([c.type, c.lines, c.legend, c.id], ['line', 2, ['Sales', 'Costs'], oldId]);
  assert.deepEqual(await k.errors(), []);
});

test('the Format Chart panel: a style from the gallery, a refused axis limit, the title toggles and a custom point label', async () => {
  const { driver } = k;
  await clickChart();
  await driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await driver.findElement({ id: 'chartFormatButton' }).click();
  const panel = '#writeChartFormatDialog';
  await k.waitFor(() => k.js(`const p = document.querySelector('${panel}'); return !!p && !p.classList.contains('hidden')`), { timeout: 20000 });
  // It docks in the right-hand pane beside the pages.
  assert.equal(await driver.findElement({ id: 'documentPropertiesPaneTitle' }).getText(), 'Format Chart');
  assert.ok(await k.js(`return !!document.querySelector('#documentPropertiesPaneHost ${panel}')`));
  assert.deepEqual(await k.js(`return ${ED}.commands.unboundControls()`), []);
  const click = async (css) => driver.findElement({ css: panel + ' ' + css }).click();
  // Design: style 3 recolours every series from its palette.
  await click('[data-format-group="design"]');
  await click('[data-format-style="3"]');
  await k.waitFor(async () => (await drawn()).config.chartStyleId === 3, { timeout: 20000 });
  const palette3 = await k.js('return window.TalvoCharts.chartStylePalette(3).slice(0, 2)');
  assert.deepEqual((await drawn()).config.series.map((s) => s.color), palette3);
  assert.ok(await k.js(`return Array.from(document.querySelectorAll('#pageStack .doc-chart [data-chart-part="line"]')).map((p) => p.getAttribute('stroke')).join() === arguments[0].join()`, palette3));
  // Elements > Axes: a minimum above the maximum is refused with a message and changes nothing.
  await click('[data-format-group="elements"]');
  await click('[data-format-section="axes"]');
  const field = (name) => driver.findElement({ css: panel + ` [data-format-field="${name}"]` });
  await (await field('yAxisMaximum')).sendKeys('50', Key.TAB);
  await k.waitFor(async () => (await drawn()).config.yAxisMaximum === 50, { timeout: 20000 });
  assert.equal((await drawn()).config.valueAxisMax, 50);
  await (await field('yAxisMinimum')).sendKeys('60', Key.TAB);
  await k.waitFor(() => k.js(`return document.querySelector('${panel} [data-format-message]').textContent`), { timeout: 20000 });
  assert.equal(await driver.findElement({ css: panel + ' [data-format-message]' }).getText(), 'Check the axis limits and interval.');
  assert.equal((await drawn()).config.yAxisMinimum, null);
  // Elements > Title: bold off and underline on.
  await click('[data-format-section="title"]');
  await click('[data-format-action="bold"]');
  await click('[data-format-action="underline"]');
  await k.waitFor(async () => { const c = await drawn(); return c.config.titleFontStyle === 'regular' && c.config.titleUnderline === true; }, { timeout: 20000 });
  // Data > Point: a custom label for Sales at Q2 turns the data labels on and is drawn.
  await click('[data-format-group="data"]');
  await click('[data-format-section="point"]');
  await chooseOption(driver, panel + ' [data-format-field="categoryIndex"]', '1');
  await (await field('customLabel')).sendKeys('Peak', Key.TAB);
  await k.waitFor(async () => (await drawn()).config.pointLabelOverrides['0:1'] === 'Peak', { timeout: 20000 });
  assert.equal((await drawn()).config.dataLabelMode, 'value');
  assert.ok(await k.js(`return Array.from(document.querySelectorAll('#pageStack .doc-chart [data-chart-part="data-label"]')).some((t) => t.textContent === 'Peak')`));
  await driver.findElement({ id: 'documentPropertiesPaneClose' }).click();
  await k.waitFor(() => k.js(`return document.querySelector('${panel}').classList.contains('hidden')`), { timeout: 20000 });
  // Wrap Text on the Chart tab: square, to the right of the text.
  await clickChart();
  await driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await driver.findElement({ id: 'chartWrapButton' }).click();
  await driver.findElement({ css: '#chartWrapMenu [data-chart-wrap="right"]' }).click();
  await k.waitFor(() => k.js(`return document.querySelector('#pageStack .doc-chart').getAttribute('data-wrap') === 'right'`), { timeout: 20000 });
  assert.ok((await drawn()).svg, 'still drawn after the relayout');
  assert.deepEqual(await k.errors(), []);
});

// The window point at the visible centre of an element (the page stack may be zoomed, which WebDriver's
// own element click misjudges).
const centreOf = (css) => k.js(`const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: 'nearest' }); const page = el.closest('.doc-page');
  const rz = page ? page.getBoundingClientRect().width / page.offsetWidth : 1; const z = parseFloat(document.documentElement.style.getPropertyValue('--page-scale')) || 1;
  const r = el.getBoundingClientRect(); const s = page ? z / rz : 1; return [Math.round((r.left + r.width / 2) * s), Math.round((r.top + r.height / 2) * s)];`, css);
async function pressAt(css, context = false) {
  const [x, y] = await centreOf(css);
  const a = k.driver.actions({ async: true }).move({ x, y, origin: Origin.VIEWPORT });
  await (context ? a.contextClick() : a.click()).perform();
  if (context) await k.driver.actions().clear();
}

test('Format Chart makes a combo chart with a series on a secondary axis, a linear trendline and value labels; the chart\'s toolbar and menu open its editor', async () => {
  const { driver } = k;
  await clickChart();
  await k.waitFor(async () => (await drawn()).selected, { timeout: 20000 });
  await driver.findElement({ css: '.ribbon-tab[data-contextual="chart"]' }).click();
  await driver.findElement({ id: 'chartFormatButton' }).click();
  const panel = '#writeChartFormatDialog';
  await k.waitFor(() => k.js(`const p = document.querySelector('${panel}'); return !!p && !p.classList.contains('hidden')`), { timeout: 20000 });
  const click = async (css) => driver.findElement({ css: panel + ' ' + css }).click();
  const box = (name) => driver.findElement({ css: panel + ` [data-format-field="${name}"]` });
  const steps = (await k.history()).length;
  // Chart settings > Type: Combo draws the first series as columns and the second as a line.
  await click('[data-format-group="chart"]');
  await chooseOption(driver, panel + ' [data-format-field="chartType"]', 'combo');
  await k.waitFor(async () => (await drawn()).type === 'combo', { timeout: 20000 });
  let c = await drawn();
  assert.deepEqual([new Set(c.bars.map((b) => b[0])).size, c.bars.length, c.lines], [1, 4, 1]);
  assert.equal(await k.js('return document.getElementById("chartTypeQuick").value'), 'combo', 'the Chart tab shows the new type');
  // Tick labels right of the plot belong to a secondary value axis.
  const rightLabels = () => k.js(`const svg = document.querySelector('#pageStack .doc-chart svg');
    const right = Math.max(...Array.from(svg.querySelectorAll('[data-chart-part="bar"]')).map((b) => Number(b.getAttribute('x')) + Number(b.getAttribute('width'))));
    return Array.from(svg.querySelectorAll('[data-chart-part="tick-label"]')).filter((t) => Number(t.getAttribute('x')) > right + 20).map((t) => t.textContent);`);
  assert.deepEqual(await rightLabels(), []);
  // Data > Series: Costs goes onto the secondary axis, which is drawn on the right.
  await click('[data-format-group="data"]');
  await click('[data-format-section="series"]');
  await chooseOption(driver, panel + ' [data-format-field="seriesIndex"]', '1');
  await (await box('seriesSecondary')).click();
  await k.waitFor(async () => (await drawn()).config.secondaryAxisSeries.join() === '1', { timeout: 20000 });
  await k.waitFor(async () => (await rightLabels()).length >= 2, { timeout: 20000 });
  // The last series left on the primary axis cannot follow it.
  await chooseOption(driver, panel + ' [data-format-field="seriesIndex"]', '0');
  await (await box('seriesSecondary')).click();
  await k.settle(300);
  assert.equal(await (await box('seriesSecondary')).isSelected(), false);
  assert.deepEqual((await drawn()).config.secondaryAxisSeries, [1]);
  // A linear trendline for Sales: a dashed line drawn over its columns.
  await chooseOption(driver, panel + ' [data-format-field="seriesTrendline"]', 'linear');
  await k.waitFor(() => k.js('return document.querySelectorAll(\'#pageStack .doc-chart [data-chart-part="trendline"][data-series="0"]\').length === 1'), { timeout: 20000 });
  assert.equal((await drawn()).config.trendlineTypes[0], 'linear');
  // Elements > Labels: values on every point; the custom label made earlier stands in for its value.
  await click('[data-format-group="elements"]');
  await click('[data-format-section="labels"]');
  const labels = () => k.js('return Array.from(document.querySelectorAll(\'#pageStack .doc-chart [data-chart-part="data-label"]\')).map((t) => t.textContent).sort().join()');
  // Labels off: only the point given its own label keeps it.
  await chooseOption(driver, panel + ' [data-format-field="dataLabelMode"]', 'none');
  await k.waitFor(async () => (await labels()) === 'Peak', { timeout: 20000 });
  await chooseOption(driver, panel + ' [data-format-field="dataLabelMode"]', 'value');
  await k.waitFor(async () => (await labels()) === '12,13,14,16,18,24,8,Peak', { timeout: 20000 });
  // Design > Reset style: back to style 10, every series recoloured from its palette.
  await click('[data-format-group="design"]');
  await click('[data-format-action="reset-style"]');
  await k.waitFor(async () => (await drawn()).config.chartStyleId === 10, { timeout: 20000 });
  assert.deepEqual((await drawn()).config.series.map((x) => x.color), await k.js('return window.TalvoCharts.chartStylePalette(10).slice(0, 2)'));
  // Each change was one "Chart changed" step: type, axis, trendline, labels off and on, style.
  const history = await k.history();
  assert.deepEqual(history.slice(steps), Array(6).fill('Chart changed'));
  await driver.findElement({ id: 'documentPropertiesPaneClose' }).click();

  // Saved with Ctrl+S into the project opened earlier: the stored model keeps all of it.
  await k.chord([Key.CONTROL], 's');
  await k.waitFor(async () => !(await k.js('return document.title')).includes('*'), { timeout: 20000 });
  const body = savedBody(path.join(k.app.home, 'Survey.twrite'));
  const stored = JSON.parse(body.match(/data-chart-config="([^"]*)"/)[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  assert.deepEqual([stored.chartType, stored.secondaryAxisSeries, stored.trendlineTypes[0], stored.dataLabelMode, stored.chartStyleId], ['combo', [1], 'linear', 'value', 10]);

  // The quick toolbar under the chart offers Edit chart, which opens the chart editor.
  await clickChart();
  await k.waitFor(() => k.js('return !!document.querySelector(\'.talvo-object-quick-toolbar [data-talvo-object-quick="editChart"]\')'), { timeout: 20000 });
  await pressAt('.talvo-object-quick-toolbar [data-talvo-object-quick="editChart"]');
  const editorShown = () => k.js('const d = document.getElementById("chartEditorDialog"); return !!d && !d.classList.contains("hidden")');
  await k.waitFor(editorShown, { timeout: 20000 });
  await k.type(Key.ESCAPE);
  await k.waitFor(async () => !(await editorShown()), { timeout: 20000 });
  // Its right-click menu: Edit chart, the wrap choices with Square — right checked, layers, group, delete.
  await pressAt('#pageStack .doc-chart', true);
  const menu = await k.waitFor(() => k.js(`const m = document.querySelector('.doc-object-context-menu[data-kind]');
    return m ? Array.from(m.querySelectorAll('[data-doc-context-action]')).map((b) => b.getAttribute('data-doc-context-action') + (b.disabled ? '-' : '') + (b.classList.contains('checked') ? '*' : '')) : null;`), { timeout: 20000 });
  assert.deepEqual(menu, ['chart:edit', 'wrap:inline', 'wrap:left', 'wrap:right*', 'wrap:top-bottom', 'layer:front', 'layer:forward', 'layer:backward', 'layer:back', 'group-', 'ungroup-', 'delete']);
  await driver.findElement({ css: '.doc-object-context-menu [data-doc-context-action="chart:edit"]' }).click();
  await k.waitFor(editorShown, { timeout: 20000 });
  await k.type(Key.ESCAPE);
  await k.waitFor(async () => !(await editorShown()), { timeout: 20000 });
  assert.equal((await k.history()).length, history.length, 'opening the editor changes nothing');
  assert.deepEqual(await k.errors(), []);
});

// Another program owns the X clipboard (xclip serves one flavour until it is killed); the paste waits
// until the clipboard offers it.
let owner = null;
after(() => owner?.kill());
async function putOnClipboard(html) {
  owner?.kill();
  owner = spawn('xclip', ['-selection', 'clipboard', '-t', 'text/html', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'], env: process.env });
  owner.stdin.end(Buffer.from(html, 'utf8'));
  const offered = () => { try { return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { env: process.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch { return ''; } };
  await k.waitFor(() => offered().includes('text/html'), { timeout: 10000 });
}

test('a chart copied from a spreadsheet is pasted with Ctrl+V as a chart of its own data, drawn and one undo step', async () => {
  await k.load('<p data-doc-block-id="p1">Before the chart.</p><p data-doc-block-id="p2">After it.</p>');
  await k.caret('p1', 17);
  const item = { type: 'chart', name: 'chart', geometry: { width: 480, height: 240 },
    data: { config: { chartType: 'bar', title: 'Grades', categories: ['A', 'B', 'C'], series: [{ name: 'Class 1', values: [5, 9, 4] }, { name: 'Class 2', values: [7, 6, 2] }] } } };
  const envelope = { kind: 'talvo-office-clipboard', version: 1, createdAt: '2026-01-01T00:00:00Z', source: { app: 'talvo-sheet', version: '1' }, items: [item], metadata: {} };
  await putOnClipboard(`<div data-talvo-office-clipboard="${Buffer.from(JSON.stringify(envelope), 'utf8').toString('base64')}"><p>Grades</p></div>`);
  const steps = (await k.history()).length;
  await k.chord([Key.CONTROL], 'v');
  await k.waitFor(async () => { const c = await drawn(); return c && c.svg && c.bars.length === 6; }, { timeout: 20000 });
  const c = await drawn();
  assert.deepEqual([c.type, c.config.title, c.config.categories, c.config.series.map((x) => x.name), c.legend.length], ['bar', 'Grades', ['A', 'B', 'C'], ['Class 1', 'Class 2'], 2]);
  assert.deepEqual(c.config.series.map((x) => x.values), [[5, 9, 4], [7, 6, 2]]);
  assert.deepEqual(await k.js('const el = document.querySelector("#pageStack .doc-chart"); return [el.style.width, el.style.height]'), ['127mm', '63.5mm']);
  assert.equal((await k.history()).length, steps + 1);
  await k.chord([Key.CONTROL], 'z');
  await k.waitFor(async () => (await drawn()) === null, { timeout: 20000 });
  assert.deepEqual(await k.errors(), []);
});

test('a 30-page document draws the charts of its first pages at once and the others as they come into view', async () => {
  const { driver } = k;
  const pages = Array.from({ length: 30 }, (_, i) => `<p data-doc-block-id="h${i}">Chapter ${i + 1}</p>`
    + `<div class="doc-chart" contenteditable="false" data-doc-object-id="chart-p${i}" data-wrap="inline" style="width:100mm;height:60mm" data-chart-config="{&quot;title&quot;:&quot;Chart ${i + 1}&quot;}"></div>`
    + `<p data-doc-block-id="b${i}">End of chapter ${i + 1}</p><hr class="page-break" contenteditable="false" data-doc-block-id="pb${i}">`).join('') + filler(1);
  await k.load(pages);
  await k.waitFor(() => k.js('return document.querySelectorAll("#pageStack > .doc-page").length >= 30'), { timeout: 30000 });
  const state = () => k.js(`return Array.from(document.querySelectorAll('#pageStack .doc-chart')).map((c) => ({
    page: Array.from(document.querySelectorAll('#pageStack > .doc-page')).indexOf(c.closest('.doc-page')), drawn: !!c.querySelector('svg') }))`);
  await k.waitFor(async () => (await state()).filter((s) => s.page < 4).every((s) => s.drawn), { timeout: 20000 });
  const early = await state();
  assert.equal(early.length, 30);
  assert.ok(early.filter((s) => s.page < 4).length >= 1);
  assert.ok(early.filter((s) => s.page >= 20).every((s) => !s.drawn), JSON.stringify(early));
  // Ctrl+End goes to the end of the document: the last charts are drawn as they come into view.
  await k.caret('h0', 0);
  await k.chord([Key.CONTROL], Key.END);
  await k.waitFor(async () => (await state()).slice(-1)[0].drawn, { timeout: 15000 });
  assert.deepEqual(await k.errors(), []);
});
