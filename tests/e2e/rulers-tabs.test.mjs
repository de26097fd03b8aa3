// The rulers and tab stops in the real application, as a student uses them: stops added by clicking the
// horizontal ruler with the type chosen from its corner menu, Tab pressed in the text (left, right,
// centred and decimal stops measured on the page), a stop removed by double-clicking it, the left
// margin and the left indent dragged on the ruler, and the unit switched from the other corner.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openEditorApp, ED } from './support/typing-kit.mjs';
import { idle as editorIdle } from './support/paragraph-kit.mjs';

let k;
// A stop's handle is removed by a double-click, which must hold on a loaded machine too.
before(async () => { k = await openEditorApp({ doubleClickMs: 1000 }); });
after(async () => { await k?.app.quit(); });

const MM = 96 / 25.4;
const click = async (css) => {
  const el = await k.waitFor(async () => {
    for (const e of await k.driver.findElements({ css })) if (await e.isDisplayed()) return e;
    return null;
  });
  await el.click();
};
const idle = () => editorIdle(k.driver);
// The screen x of a position on the first page's ruler, in mm from the paper's left edge.
const rulerX = (mm) => k.js(`const c = document.querySelector('#horizontalRuler .ruler-content'); const r = c.getBoundingClientRect();
  const page = document.querySelector('#pageStack > .doc-page'); const w = parseFloat(page.style.getPropertyValue('--page-width')) || page.offsetWidth;
  return Math.round(r.left + arguments[0] * ${MM} * (r.width / w))`, mm);
const rulerY = () => k.js('const r = document.getElementById("horizontalRuler").getBoundingClientRect(); return Math.round(r.top + r.height - 6)');
const clickRuler = async (mm) => {
  const x = await rulerX(mm);
  const y = await rulerY();
  await k.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
};
// A margin handle is grabbed on its outer (shaded) side, away from the indent markers.
const handleCenter = (css) => k.js(`const h = document.querySelector(arguments[0]); const r = h.getBoundingClientRect();
  const x = h.matches('.margin-left') ? r.left + 3 : h.matches('.margin-right') ? r.right - 3 : r.left + r.width / 2;
  return [Math.round(x), Math.round(r.top + r.height / 2)]`, css);
const drag = async (css, dxMm) => {
  const [x, y] = await handleCenter(css);
  const dx = (await rulerX(100 + dxMm)) - (await rulerX(100));
  await k.driver.actions().move({ x, y, origin: 'viewport' }).press().move({ x: x + Math.round(dx / 2), y, origin: 'viewport' })
    .move({ x: x + dx, y, origin: 'viewport' }).release().perform();
};
const stopsOf = (id) => k.js(`return JSON.parse(document.querySelector('[data-doc-block-id="${id}"]').getAttribute('data-tab-stops') || '[]')`);
// Where text lies on the page, in mm from the page content's left edge (the left margin).
const textEdgeMm = (id, needle, edge) => k.js(`const b = document.querySelector('[data-doc-block-id="${id}"]'); const content = b.closest('.page-content');
  const w = document.createTreeWalker(b, 4); let n; while ((n = w.nextNode())) { const i = n.data.indexOf(arguments[0]); if (i >= 0 && !n.parentElement.closest('.doc-tab')) {
  const r = document.createRange(); const at = arguments[1] === 'comma' ? n.data.indexOf(',', i) : i; r.setStart(n, at); r.setEnd(n, arguments[1] === 'right' ? i + arguments[0].length : at + (arguments[1] === 'comma' ? 1 : 0));
  const q = r.getBoundingClientRect(); const c = content.getBoundingClientRect(); const scale = c.width / content.offsetWidth;
  const x = arguments[1] === 'right' ? q.right : q.left; return (x - c.left) / scale / ${MM}; } } return null;`, needle, edge);
const chooseTabType = async (label) => {
  await click('#rulerTabType');
  await click(`#rulerControlMenu [data-ruler-tab-type="${label}"]`);
  await k.waitFor(() => k.js(`return document.getElementById('rulerTabType').getAttribute('data-tab-type') === '${label}'`));
};

test('stops clicked on the ruler and Tab pressed in the text: left, right, centre and decimal', async () => {
  const { Key } = k;
  await k.load('<p data-doc-block-id="t1">A</p><p data-doc-block-id="t2">B</p>');
  await idle();
  await k.caret('t1', 1);
  await k.waitFor(() => k.js('return !!document.querySelector("#horizontalRuler .ruler-indent-handle")'));
  // The ruler shows the paper in millimetres with the margins shaded.
  assert.equal(await k.js('return document.getElementById("rulerUnit").textContent'), 'mm');
  assert.equal(await k.js('return document.querySelectorAll("#horizontalRuler .ruler-margin-shade").length'), 2);
  assert.ok(await k.js('return Array.from(document.querySelectorAll("#horizontalRuler .ruler-label")).some((l) => l.textContent === "100")'));

  const left = await k.js(`return ${ED}.getModel().page.margins.left`);
  await clickRuler(left + 40);
  await k.waitFor(async () => (await stopsOf('t1')).length === 1);
  await chooseTabType('right');
  await clickRuler(left + 100);
  await k.waitFor(async () => (await stopsOf('t1')).length === 2);
  const stops = await stopsOf('t1');
  assert.deepEqual(stops.map((s) => s.align), ['left', 'right']);
  assert.ok(Math.abs(stops[0].pos - 40) <= 0.6 && Math.abs(stops[1].pos - 100) <= 0.6, JSON.stringify(stops));
  await k.waitFor(() => k.js('return document.querySelectorAll("#horizontalRuler .ruler-tab-handle").length === 2'));

  await k.caret('t1', 1);
  await k.type(Key.TAB, 'Name', Key.TAB, '12345');
  await k.waitText('t1', (t) => t === 'A\tName\t12345');
  await k.settle(300);
  assert.ok(Math.abs((await textEdgeMm('t1', 'Name', 'left')) - stops[0].pos) < 0.8, 'text after a left stop starts at it');
  assert.ok(Math.abs((await textEdgeMm('t1', '12345', 'right')) - stops[1].pos) < 0.8, 'text after a right stop ends at it');

  // Centre and decimal stops on the second paragraph; a decimal comma aligns at the stop.
  await k.caret('t2', 1);
  await chooseTabType('center');
  await clickRuler(left + 60);
  await chooseTabType('decimal');
  await clickRuler(left + 120);
  await k.waitFor(async () => (await stopsOf('t2')).length === 2);
  const s2 = await stopsOf('t2');
  await k.caret('t2', 1);
  await k.type(Key.TAB, 'middle', Key.TAB, '1234,5');
  await k.waitText('t2', (t) => t === 'B\tmiddle\t1234,5');
  await k.settle(300);
  const l = await textEdgeMm('t2', 'middle', 'left');
  const r = await textEdgeMm('t2', 'middle', 'right');
  assert.ok(Math.abs((l + r) / 2 - s2[0].pos) < 0.8, `centred on the stop (${l}..${r} around ${s2[0].pos})`);
  assert.ok(Math.abs((await textEdgeMm('t2', '1234,5', 'comma')) - s2[1].pos) < 0.8, 'the decimal comma sits at the stop');

  // A double click on a stop's handle removes it; the stops are in the saved body.
  await idle();
  const [hx, hy] = await handleCenter('#horizontalRuler .ruler-tab-handle.center');
  await k.driver.actions().move({ x: hx, y: hy, origin: 'viewport' }).doubleClick().perform();
  await k.waitFor(async () => (await stopsOf('t2')).length === 1);
  assert.equal((await stopsOf('t2'))[0].align, 'decimal');
  assert.equal((await k.history()).slice(-1)[0], 'Tab stops changed');
  assert.match(await k.committed(), /data-tab-stops="\[\{&quot;pos&quot;:\d+(\.\d)?,&quot;align&quot;:&quot;decimal&quot;\}\]"/);
  assert.deepEqual(await k.errors(), []);
});

test('the left margin and the left indent dragged on the ruler; the unit from its corner', async () => {
  await k.load('<p data-doc-block-id="m1">Margins and indents are dragged on the ruler above the page.</p>');
  await idle();
  await k.caret('m1', 3);
  await k.waitFor(() => k.js('return !!document.querySelector("#horizontalRuler .ruler-indent-handle.left-indent")'));
  const before = await k.js(`return ${ED}.getModel().page.margins.left`);
  await drag('#horizontalRuler .ruler-margin-handle.margin-left', 20);
  await k.waitFor(async () => (await k.history()).slice(-1)[0] === 'Margins changed');
  const after = await k.js(`return ${ED}.getModel().page.margins.left`);
  assert.ok(Math.abs(after - before - 20) < 1, `${before} -> ${after}`);
  assert.equal(await k.js(`return ${ED}.getModel().sections[0].page.margins.left`), after);
  const textLeft = await k.js(`const p = document.querySelector('#pageStack > .doc-page'); const c = p.querySelector('.page-content');
    return (c.getBoundingClientRect().left - p.getBoundingClientRect().left) / (p.getBoundingClientRect().width / p.offsetWidth) / ${MM}`);
  assert.ok(Math.abs(textLeft - after) < 1, `the text area starts at the new margin (${textLeft})`);
  // Past the right margin the text area keeps 20 mm.
  await drag('#horizontalRuler .ruler-margin-handle.margin-left', 200);
  await k.waitFor(async () => (await k.history()).filter((l) => l === 'Margins changed').length === 2);
  const m = await k.js(`return ${ED}.getModel().page.margins`);
  assert.ok(Math.abs(210 - m.left - m.right - 20) < 0.11, JSON.stringify(m));
  await k.chord([k.Key.CONTROL], 'z');
  await k.waitFor(async () => Math.abs((await k.js(`return ${ED}.getModel().page.margins.left`)) - after) < 0.01);

  await k.caret('m1', 3);
  await k.settle(200);
  await drag('#horizontalRuler .ruler-indent-handle.left-indent', 10);
  await k.waitFor(async () => (await k.history()).slice(-1)[0] === 'Paragraph changed');
  const indent = await k.js('return parseFloat(document.querySelector("[data-doc-block-id=m1]").style.marginLeft)');
  assert.ok(Math.abs(indent - 10) < 1, `left indent ${indent}`);

  await click('#rulerUnit');
  await click('#rulerControlMenu [data-ruler-unit="inch"]');
  await k.waitFor(() => k.js('return document.getElementById("rulerUnit").textContent === "in"'));
  assert.ok(await k.js('return Array.from(document.querySelectorAll("#horizontalRuler .ruler-label")).some((l) => l.textContent === "2")'));
  assert.equal(await k.js('return localStorage.getItem("talvo-document-measurement-unit")'), 'inch');
  await click('#rulerUnit');
  await click('#rulerControlMenu [data-ruler-unit="mm"]');
  await k.waitFor(() => k.js('return document.getElementById("rulerUnit").textContent === "mm"'));
  assert.deepEqual(await k.errors(), []);
});
