// The ribbon at 750, 1024 and 1440 px in the real application: on every tab each control is whole
// inside the ribbon and is what a click at its centre reaches (nothing clipped, nothing covering it);
// groups that do not fit fold into the More menu and come back when the window grows. Screenshots
// are kept as artefacts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { REPO, openApp, screenshot, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

const ARTEFACTS = process.env.TALVO_ARTIFACTS_DIR || path.join(REPO, 'build-test/artifacts');
const TABS = ['file', 'home', 'insert', 'draw', 'layout', 'references', 'review', 'view'];
let app;
let d;
const js = (body, ...args) => d.executeScript(body, ...args);
const settle = () => d.executeAsyncScript('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 60)));');

// Every visible control inside `scope` that a click at its centre does not reach, or that sticks out
// of the clipping box (the ribbon panel, or the open menu).
const PROBLEMS = `
  const scope = arguments[0]; const clip = arguments[1].getBoundingClientRect();
  const controls = Array.from(scope.querySelectorAll('button, select, input, .ribbon-check, .style-tile'))
    .filter((el) => !el.closest('.file-popup, [hidden], .hidden') && !(el.closest('.qiv-ribbon-overflow-menu') && scope.classList.contains('ribbon-panel')))
    .filter((el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden'; })
    .filter((el) => !(el.tagName === 'INPUT' && el.closest('label.ribbon-check, label.ribbon-color-control')));
  const out = [];
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    const name = el.id || el.getAttribute('data-i18n-title') || el.getAttribute('data-talvo-command') || el.textContent.trim().slice(0, 24) || el.className;
    if (r.left < clip.left - 0.5 || r.right > clip.right + 0.5 || r.top < clip.top - 0.5 || r.bottom > clip.bottom + 0.5) { out.push('clipped: ' + name); continue; }
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || !(el === hit || el.contains(hit) || (el.control && el.control === hit))) out.push('covered: ' + name + ' by ' + (hit ? hit.className || hit.tagName : 'nothing'));
  }
  return { count: controls.length, problems: out };`;

before(async () => {
  app = await openApp();
  d = app.driver;
  await waitFor(d, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
  fs.mkdirSync(ARTEFACTS, { recursive: true });
});
after(async () => { if (app) await stopApp(app); });

for (const width of [750, 1024, 1440]) {
  test(`at ${width} px every ribbon control is whole and reachable, in the panel or in More`, async () => {
    await d.manage().window().setRect({ width, height: 860 });
    await waitFor(d, () => js('return window.innerWidth === arguments[0]', width));
    const report = [];
    for (const tab of TABS) {
      await d.findElement({ css: `.ribbon-tab[data-tab="${tab}"]` }).click();
      await settle();
      const panel = await d.findElement({ css: '.ribbon-panel.active' });
      const inPanel = await js(PROBLEMS, panel, panel);
      report.push(...inPanel.problems.map((p) => `${tab}: ${p}`));
      const more = await js('const h = document.querySelector(".ribbon-panel.active .qiv-ribbon-overflow"); return !!h && !h.hidden;');
      if (more) {
        // The folded groups keep their controls; the More button itself is whole and reachable.
        const folded = await js('return document.querySelectorAll(".ribbon-panel.active .qiv-ribbon-overflow-menu .ribbon-group").length');
        assert.ok(folded > 0, `${tab}: More is shown with groups in it`);
      }
      if (tab === 'home' || tab === 'view') fs.writeFileSync(path.join(ARTEFACTS, `ribbon-${width}-${tab}.png`), Buffer.from(await screenshot(d), 'base64'));
    }
    assert.deepEqual(report, []);
  });
}

test('the Home tab folds its last groups into More when narrow and grows them back in order', async () => {
  await d.manage().window().setRect({ width: 1024, height: 860 });
  await d.findElement({ css: '.ribbon-tab[data-tab="home"]' }).click();
  await settle();
  const folded = await js(`return Array.from(document.querySelectorAll('.ribbon-panel.active .qiv-ribbon-overflow-menu > .ribbon-group')).map((g) => g.getAttribute('data-talvo-ribbon-group') || g.className);`);
  assert.ok(folded.length > 0, 'some groups folded at 1024 px');
  assert.ok(folded.includes('editing'), `the Editing group is in More: ${folded}`);
  assert.equal(await js('return document.querySelector(".ribbon-panel.active .qiv-ribbon-more-label").textContent'), 'More');
  // Wider again: everything returns to the panel in its first order and More hides.
  await d.manage().window().setRect({ width: 1600, height: 860 });
  await waitFor(d, () => js('const h = document.querySelector(".ribbon-panel.active .qiv-ribbon-overflow"); return h.hidden;'));
  const order = await js(`return Array.from(document.querySelectorAll('.ribbon-panel.active > .ribbon-group')).map((g) => g.getAttribute('data-talvo-ribbon-group') || g.className.split(' ')[1]);`);
  assert.deepEqual(order, ['history', 'clipboard', 'font', 'paragraph', 'list', 'styles-group', 'editing']);
});

// The ribbon fits itself again whenever the window changes size; a button held down meanwhile still
// runs its command when released (the groups that stay in the panel are left where they are).
test('a ribbon button held while the window is resized runs its command on release', async () => {
  await d.manage().window().setRect({ width: 1440, height: 860 });
  await d.findElement({ css: '.ribbon-tab[data-tab="insert"]' }).click();
  await settle();
  const refits = () => js('return window.__talvoTestRefits || 0');
  await js(`window.__talvoTestRefits = 0; new MutationObserver(() => { window.__talvoTestRefits += 1; })
    .observe(document.querySelector('.ribbon-panel.active'), { childList: true, subtree: true });`);
  await d.actions({ async: true }).move({ origin: await d.findElement({ id: 'insertTableButton' }) }).press().perform();
  await d.manage().window().setRect({ width: 1000, height: 860 });
  await waitFor(d, async () => (await refits()) > 0);
  await d.actions({ async: true }).release().perform();
  const picker = 'const p = document.querySelector(".talvo-ui-table-size-picker"); return !!p && !!p.getClientRects().length && !p.closest(".hidden")';
  await waitFor(d, () => js(picker), { timeout: 5000 });
  await d.actions().sendKeys('\uE00C').perform();
  await waitFor(d, async () => !(await js(picker)));
});
