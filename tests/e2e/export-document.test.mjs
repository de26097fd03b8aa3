// File > Export in the real application: the student types, formats and inserts a table, then
// exports through the menu and the save panel. LibreOffice, as an outside reader, turns the exported
// OpenDocument and RTF files back into text and PDF; the PDF export is read with pdftotext.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, panelLog, waitFor } from './harness.mjs';
import { stopApp } from './support/own-app.mjs';

let app;
const js = (body, ...args) => app.driver.executeScript(body, ...args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const click = async (css) => app.driver.findElement({ css }).click();
const tab = (name) => click(`.ribbon-tab[data-tab="${name}"]`);
const keys = (...k) => app.driver.actions().sendKeys(...k).perform();
const bodyText = () => js('return Array.from(document.querySelectorAll(".doc-page .page-content")).map((c) => c.textContent).join("\\n")');
const toastText = () => js('const t = document.getElementById("toast"); return t && !t.classList.contains("hidden") ? t.textContent : ""');

before(async () => {
  app = await openApp();
  await app.driver.manage().window().setRect({ width: 1440, height: 900 });
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
});
after(async () => { await stopApp(app); });

// LibreOffice converts in a profile of its own under the test's home folder.
function office(file, to) {
  const out = path.join(path.dirname(file), `out-${to.split(':')[0]}-${path.basename(file)}`);
  fs.mkdirSync(out, { recursive: true });
  execFileSync('soffice', [`-env:UserInstallation=file://${path.join(app.home, 'lo-profile')}`, '--headless', '--norestore',
    '--convert-to', to, '--outdir', out, file], { encoding: 'utf8', timeout: 120000, stdio: ['ignore', 'pipe', 'pipe'] });
  const made = fs.readdirSync(out)[0];
  assert.ok(made, `LibreOffice made nothing from ${file}`);
  return path.join(out, made);
}
// Spaces typed before a format change are kept as no-break spaces; the words are what count here.
const officeText = (file) => fs.readFileSync(office(file, 'txt:Text (encoded):UTF8'), 'utf8').replace(/^\uFEFF/, '').replace(/\u00a0/g, ' ');
function pdfInfo(file) {
  const out = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const [, w, h] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(out);
  return { pages: Number(/^Pages:\s+(\d+)/m.exec(out)[1]), widthMm: Math.round(w * 25.4 / 72), heightMm: Math.round(h * 25.4 / 72) };
}

async function exportAs(format, answer) {
  answerPanels(app.home, [answer]);
  await js('const t = document.getElementById("toast"); if (t) { t.classList.add("hidden"); t.textContent = ""; }');
  await tab('file');
  await click('#fileExportButton');
  const item = await waitFor(app.driver, async () => {
    const el = await app.driver.findElement({ css: `[data-export-doc="${format}"]` });
    return (await el.isDisplayed()) ? el : null;
  });
  await item.click();
}

test('the student writes a short essay with bold text and a table in the editor', async () => {
  await click('.doc-page .page-content');
  await keys('Export check: Čaj {x} é.', Key.ENTER, 'Second paragraph with ');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL).perform();
  await keys('bold');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('b').keyUp(Key.CONTROL).perform();
  await keys(' words.', Key.ENTER);
  await tab('insert');
  await click('#insertTableButton');
  const cell = await waitFor(app.driver, () => app.driver.findElement({ css: '.talvo-ui-table-size-picker [data-row="2"][data-column="2"]' }), { timeout: 15000 });
  await cell.click();
  await waitFor(app.driver, () => js('return document.querySelectorAll(".doc-page .page-content table td").length === 4'));
  await sleep(300);
  await keys('North', Key.TAB, 'South', Key.TAB, 'East', Key.TAB, 'West');
  await waitFor(app.driver, async () => /North[\s\S]*West/.test(await bodyText()));
  const bold = await js(`const root = document.querySelector('.doc-page .page-content');
    const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT); const out = [];
    for (let n = walk.nextNode(); n; n = walk.nextNode()) if (Number(getComputedStyle(n.parentElement).fontWeight) >= 600) out.push(n.nodeValue);
    return out.join('|')`);
  assert.equal(bold, 'bold');
});

test('File > Export > OpenDocument Text writes a package LibreOffice reads back', async () => {
  const file = path.join(app.home, 'Essay.odt');
  await exportAs('odt', file);
  await waitFor(app.driver, async () => fs.existsSync(file) && (await toastText()) === 'Export complete.', { timeout: 30000 });
  const log = panelLog(app.home).at(-1);
  assert.equal(log.action, 'save');
  assert.deepEqual(log.extensions, ['odt']);
  // Package rules: mimetype first and stored, every XML entry well formed.
  const layout = JSON.parse(execFileSync('python3', ['-c', `
import json, sys, zipfile, xml.dom.minidom
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
for i in infos:
    if i.filename.endswith('.xml'): xml.dom.minidom.parseString(z.read(i))
print(json.dumps({'names': [i.filename for i in infos], 'stored': all(i.compress_type == 0 for i in infos),
  'mimetype': z.read('mimetype').decode(), 'content': z.read('content.xml').decode()}))`, file], { encoding: 'utf8' }));
  assert.deepEqual(layout.names.slice(0, 5), ['mimetype', 'content.xml', 'styles.xml', 'meta.xml', 'META-INF/manifest.xml']);
  assert.equal(layout.stored, true);
  assert.equal(layout.mimetype, 'application/vnd.oasis.opendocument.text');
  assert.match(layout.content, /fo:font-weight="bold"/);
  const text = officeText(file);
  for (const want of ['Export check: Čaj {x} é.', 'Second paragraph with bold words.', 'North', 'West']) assert.ok(text.includes(want), `${want} in ${text}`);
  assert.deepEqual(pdfInfo(office(file, 'pdf')), { pages: 1, widthMm: 210, heightMm: 297 });
});

test('File > Export > Rich Text Format keeps accented letters for another word processor', async () => {
  const file = path.join(app.home, 'Essay.rtf');
  await exportAs('rtf', file);
  await waitFor(app.driver, async () => fs.existsSync(file) && (await toastText()) === 'Export complete.', { timeout: 30000 });
  const raw = fs.readFileSync(file, 'latin1');
  assert.ok(/^[\x00-\x7f]*$/.test(raw), 'the RTF file holds only ASCII');
  assert.ok(raw.includes('\\u268?aj \\{x\\} \\u233?.'));
  const text = officeText(file);
  for (const want of ['Export check: Čaj {x} é.', 'Second paragraph with bold words.', 'North', 'South']) assert.ok(text.includes(want), `${want} in ${text}`);
});

test('File > Export > PDF on this platform ends with the renderer\'s message and writes nothing', async () => {
  const file = path.join(app.home, 'Essay.pdf');
  await exportAs('pdf', file);
  const told = await waitFor(app.driver, toastText, { timeout: 30000 });
  assert.equal(told, 'Export failed. Native PDF export is available on Linux and Windows.');
  assert.equal(fs.existsSync(file), false);
});

test('a cancelled panel exports nothing and says nothing; a failed write says why', async () => {
  const before = fs.readdirSync(app.home).length;
  await exportAs('odt', null);
  await sleep(1500);
  assert.equal(await toastText(), '');
  assert.equal(fs.readdirSync(app.home).length, before);
  await exportAs('rtf', path.join(app.home, 'no-such-folder', 'Essay.rtf'));
  const told = await waitFor(app.driver, toastText, { timeout: 20000 });
  assert.match(told, /^Export failed\. \S/);
  assert.equal(await js('return document.getElementById("fileExportMenu").classList.contains("hidden")'), true);
});
