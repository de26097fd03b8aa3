// The control table: commands by name, controls bound to them (delegated, so controls added later are
// bound too), enabled state, pending controls, errors reported rather than thrown, and the audit of
// visible controls that have no command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const HTML = `<!doctype html><html><body>
<section class="ribbon-panel"><button id="bold">B</button><button id="undo">Undo</button>
<select id="font"><option>Inter</option><option>Lora</option></select><button id="later" title="Later">Later</button>
<button id="orphan">Orphan</button><button id="kit" data-command-own>Kit</button><button id="gone" class="hidden">Gone</button>
<button id="off" disabled>Off</button><span id="wrap"><button id="inner"><span id="glyph">*</span></button></span></section>
<div class="modal" id="dialog"><input id="field"><button id="apply">Apply</button></div>
<div class="page"><p id="text" contenteditable="true">Text</p></div>
</body></html>`;

function setup(extra = {}) {
  const win = loadPage(['document-commands.js'], { html: HTML });
  const errors = [];
  const kept = [];
  const commands = win.TalvoDocumentCommands.createCommandTable(Object.assign({
    document: win.document,
    window: win,
    reportError: (e) => errors.push(e.message),
    keepSelection: (event, el) => kept.push(el.id),
    isRendered: (el) => !el.closest('.hidden')
  }, extra));
  return { win, doc: win.document, commands, errors, kept };
}
const click = (win, el) => el.dispatchEvent(new win.MouseEvent('click', { bubbles: true }));
const flush = () => new Promise((r) => setTimeout(r, 0));

test('the module installs one frozen API and asks for its dependencies', () => {
  const win = loadPage(['document-commands.js']);
  const api = win.TalvoDocumentCommands;
  assert.ok(Object.isFrozen(api));
  assert.match(api.VERSION, /^\d+\.\d+\.\d+$/);
  assert.throws(() => api.createCommandTable({}), /missing dependencies/);
  assert.throws(() => api.createCommandTable({ document: win.document }), /missing dependencies/);
});

test('a bound control runs its command with the value and context; the innermost, latest binding wins', () => {
  const { win, doc, commands } = setup();
  const runs = [];
  commands.define('bold', { run: (arg, ctx) => runs.push(['bold', arg, ctx.element.id, ctx.source]) });
  commands.define('other', { run: () => runs.push(['other']) });
  commands.define('font', { run: (arg) => runs.push(['font', arg]) });
  commands.bind('#bold', 'other');
  commands.bind('#bold', 'bold', { value: () => 7 });
  commands.bind('#wrap', 'other');
  commands.bind('#inner', 'bold');
  commands.bind('#font', 'font', { event: 'change' });
  click(win, doc.getElementById('bold'));
  click(win, doc.getElementById('glyph'));
  doc.getElementById('font').value = 'Lora';
  doc.getElementById('font').dispatchEvent(new win.Event('change', { bubbles: true }));
  assert.deepEqual(runs, [['bold', 7, 'bold', 'control'], ['bold', undefined, 'inner', 'control'], ['font', 'Lora']]);
  assert.equal(commands.run('other'), true);
  assert.equal(commands.run('missing'), false);
});

test('controls added after binding are bound too', () => {
  const { win, doc, commands } = setup();
  let n = 0;
  commands.define('entry', { run: (i) => { n += Number(i); } });
  commands.bind('.entry', 'entry', { value: (el) => el.getAttribute('data-i') });
  const b = doc.createElement('button');
  b.className = 'entry';
  b.setAttribute('data-i', '3');
  doc.querySelector('.ribbon-panel').append(b);
  click(win, b);
  assert.equal(n, 3);
});

test('enabled() drives the disabled state on refresh, and a disabled control runs nothing', () => {
  const { win, doc, commands } = setup();
  let can = false;
  let runs = 0;
  commands.define('undo', { run: () => { runs += 1; }, enabled: () => can });
  commands.bind('#undo', 'undo');
  commands.refresh();
  const undo = doc.getElementById('undo');
  assert.equal(undo.disabled, true);
  assert.equal(undo.getAttribute('aria-disabled'), 'true');
  assert.equal(commands.can('undo'), false);
  assert.equal(commands.run('undo'), false);
  can = true;
  commands.refresh();
  assert.equal(undo.disabled, false);
  assert.equal(undo.hasAttribute('aria-disabled'), false);
  click(win, undo);
  assert.equal(runs, 1);
  // A control disabled by someone else is left disabled.
  commands.define('off', { run() {} });
  commands.bind('#off', 'off');
  commands.refresh();
  assert.equal(doc.getElementById('off').disabled, true);
});

test('errors are reported, never thrown into the listener; a declining command answers false', async () => {
  const { win, doc, commands, errors } = setup();
  commands.define('boom', { run: () => { throw new Error('boom'); } });
  commands.define('later', { run: () => Promise.reject(new Error('later')) });
  commands.define('declines', { run: () => false });
  commands.define('badState', { run() {}, enabled: () => { throw new Error('state'); } });
  commands.bind('#bold', 'boom');
  click(win, doc.getElementById('bold'));
  assert.equal(commands.run('later'), true);
  assert.equal(commands.run('declines'), false);
  assert.equal(commands.can('badState'), false);
  await flush();
  assert.deepEqual(errors.sort(), ['boom', 'later', 'state']);
  assert.throws(() => commands.define('x', {}), /needs run/);
});

test('a primary press keeps the editor selection for a button, not for a field or another button', () => {
  const { win, doc, commands, kept } = setup();
  commands.define('bold', { run() {} });
  commands.define('font', { run() {} });
  commands.define('undo', { run() {} });
  commands.bind('#bold', 'bold');
  commands.bind('#undo', 'undo', { keepSelection: false });
  commands.bind('#font', 'font', { event: 'change' });
  for (const id of ['bold', 'undo', 'font', 'orphan']) {
    doc.getElementById(id).dispatchEvent(new win.MouseEvent('mousedown', { bubbles: true, button: 0 }));
  }
  doc.getElementById('bold').dispatchEvent(new win.MouseEvent('mousedown', { bubbles: true, button: 2 }));
  assert.deepEqual(kept, ['bold']);
});

test('pending controls are disabled with their tooltip until a binding brings them to life', () => {
  const { doc, commands } = setup();
  commands.pending('#later');
  const later = doc.getElementById('later');
  assert.equal(later.disabled, true);
  assert.equal(later.getAttribute('aria-disabled'), 'true');
  assert.equal(later.title, 'Later');
  commands.refresh();
  assert.equal(later.disabled, true);
  commands.define('later', { run() {} });
  commands.bind('#later', 'later');
  commands.refresh();
  assert.equal(later.disabled, false);
  assert.equal(later.hasAttribute('aria-disabled'), false);
});

test('unboundControls lists visible, enabled controls without a command or an owner', () => {
  const { doc, commands } = setup();
  const listed = () => [...commands.unboundControls()].map((s) => /id="([^"]+)"/.exec(s)[1]);
  assert.deepEqual(listed(), ['bold', 'undo', 'font', 'later', 'orphan', 'inner', 'field', 'apply']);
  commands.define('x', { run() {} });
  for (const id of ['bold', 'undo', 'font', 'inner', 'apply']) commands.bind('#' + id, 'x');
  commands.pending('#later');
  commands.own('#dialog input', 'dialog');
  assert.deepEqual(listed(), ['orphan']);
  doc.getElementById('orphan').remove();
  assert.equal(commands.unboundControls().length, 0);
});

// Refreshes remember which controls each selector matched; these tests hold that the enabled state is
// still right after every kind of change a student's session makes to the page.
function remembering() {
  const env = setup({ textAreaSelector: '.page' });
  const { doc, commands } = env;
  let on = false;
  commands.define('toggle', { run() {}, enabled: () => on });
  commands.bind('.entry', 'toggle');
  commands.bind('[data-panel="review"] .tool', 'toggle');
  commands.refresh();
  const add = (parent, html) => { parent.insertAdjacentHTML('beforeend', html); return parent.lastElementChild; };
  return Object.assign(env, { set: (v) => { on = v; }, add, ribbon: doc.querySelector('.ribbon-panel'), text: doc.getElementById('text') });
}

test('a control added after a refresh is managed by the next refresh, even before any event runs', () => {
  const { commands, add, ribbon } = remembering();
  const queried = commands.stats().queries;
  const b = add(ribbon, '<button class="entry">New</button>');
  commands.refresh();
  assert.equal(b.disabled, true);
  assert.equal(b.getAttribute('aria-disabled'), 'true');
  assert.ok(commands.stats().queries > queried, 'the added control made the table look again');
  // A removed control is forgotten and a new one in its place is found again.
  b.remove();
  const c = add(ribbon, '<button class="entry">Again</button>');
  commands.refresh();
  assert.equal(c.disabled, true);
});

test('a change of an attribute or class a selector names changes which controls it holds', () => {
  const { doc, commands, add, ribbon } = remembering();
  const panel = add(doc.body, '<div data-panel="home"><button class="tool">T</button><button>Plain</button></div>');
  const [tool, plain] = panel.querySelectorAll('button');
  commands.refresh();
  assert.equal(tool.disabled, false);
  panel.setAttribute('data-panel', 'review');
  commands.refresh();
  assert.equal(tool.disabled, true);
  // The class list changes: the control becomes an entry.
  plain.classList.add('entry');
  commands.refresh();
  assert.equal(plain.disabled, true);
  assert.equal(ribbon.querySelector('.entry'), null);
});

test('an unchanged refresh writes nothing, and a state written by someone else is restored', async () => {
  const { win, doc, commands, add, ribbon, set } = remembering();
  const b = add(ribbon, '<button class="entry">E</button>');
  commands.refresh();
  const writes = [];
  new win.MutationObserver((records) => writes.push(...records)).observe(doc, { subtree: true, attributes: true, childList: true });
  const quiet = commands.stats().quiet;
  commands.refresh();
  commands.refresh();
  await flush();
  assert.equal(writes.length, 0);
  assert.equal(commands.stats().quiet, quiet + 2);
  // Another module enables the control directly: the next refresh disables it again.
  b.disabled = false;
  b.removeAttribute('aria-disabled');
  commands.refresh();
  assert.equal(b.disabled, true);
  assert.equal(b.getAttribute('aria-disabled'), 'true');
  // The command's answer changes: every control follows at once.
  set(true);
  commands.refresh();
  assert.equal(b.disabled, false);
});

test('typing in the page text never makes the table look again; a control drawn over the text is found', () => {
  const { doc, commands, text, set } = remembering();
  set(true);
  commands.refresh();
  const queried = commands.stats().queries;
  text.append(' more words');
  text.insertAdjacentHTML('beforeend', '<b class="entry-like">bold</b>');
  text.setAttribute('class', 'entry-ish');
  const block = doc.createElement('p');
  block.textContent = 'moved block';
  text.parentElement.append(block);
  commands.refresh();
  assert.equal(commands.stats().queries, queried);
  // A generated overlay with a control inside the page text (a crop frame's buttons) is a control.
  text.parentElement.insertAdjacentHTML('beforeend', '<div data-doc-generated="image-crop"><button class="entry">Done</button></div>');
  set(false);
  commands.refresh();
  assert.equal(doc.querySelector('[data-doc-generated] .entry').disabled, true);
});

test('a refresh of the commands typing can change asks only them; anything else changed gets the whole refresh', () => {
  const { doc, commands, add, ribbon, set } = remembering();
  const panel = add(doc.body, '<div data-panel="home"><button class="tool">T</button></div>');
  const asked = { undo: 0, bold: 0 };
  const on = { undo: false, bold: true };
  for (const name of ['undo', 'bold']) commands.define(name, { run() {}, enabled: () => { asked[name] += 1; return on[name]; } });
  commands.bind('#undo', 'undo');
  commands.bind('#bold', 'bold');
  const undo = doc.getElementById('undo');
  const bold = doc.getElementById('bold');
  commands.refreshIfChanged(['undo']);
  assert.deepEqual([undo.disabled, bold.disabled], [true, false], 'the first call is a whole refresh');
  // Nothing typing changes has moved: the other commands are not asked and their controls stay.
  on.bold = false;
  asked.undo = 0;
  asked.bold = 0;
  const quiet = commands.stats().quiet;
  commands.refreshIfChanged(['undo']);
  assert.deepEqual([asked.undo, asked.bold, bold.disabled, commands.stats().quiet], [1, 0, false, quiet + 1]);
  // Undo becomes possible: every control is brought up to date at once.
  on.undo = true;
  commands.refreshIfChanged(['undo']);
  assert.deepEqual([undo.disabled, bold.disabled], [false, true]);
  // A state written by someone else, a control added, an attribute a selector names: each is caught.
  const cases = [
    ['a foreign write', () => { bold.disabled = false; bold.removeAttribute('aria-disabled'); }, () => bold.disabled === true],
    ['a control added', () => add(ribbon, '<button class="entry" id="added">E</button>'), () => doc.getElementById('added').disabled === true],
    ['an attribute a selector names', () => panel.setAttribute('data-panel', 'review'), () => panel.querySelector('.tool').disabled === true]
  ];
  set(false);
  for (const [what, change, right] of cases) {
    change();
    commands.refreshIfChanged(['undo']);
    assert.ok(right(), what);
  }
});

test('a large change inside the text area (pages laid out again) keeps the remembered controls', () => {
  const { commands, text } = remembering();
  commands.refresh();
  const queried = commands.stats().queries;
  const area = text.parentElement;
  for (let i = 0; i < 60; i += 1) area.insertAdjacentHTML('beforeend', '<div class="page-head"><span>Header ' + i + '</span></div>');
  area.replaceChildren(text);
  commands.refresh();
  assert.equal(commands.stats().queries, queried);
});

test('a selector that depends on a state without an attribute is queried on every refresh', () => {
  const { commands, add, ribbon } = remembering();
  const box = add(ribbon, '<input type="checkbox" id="box">');
  const tool = add(ribbon, '<button id="after">A</button>');
  commands.define('off', { run() {}, enabled: () => false });
  commands.bind('#box:checked ~ #after', 'off');
  commands.refresh();
  assert.equal(tool.disabled, false);
  box.checked = true;
  commands.refresh();
  assert.equal(tool.disabled, true);
});

test('an unknown command asks the editor once to bind what it still holds back, then runs if it now exists', () => {
  const asked = [];
  let table = null;
  const { commands, errors } = setup({
    unknown: (name) => {
      asked.push(name);
      if (name === 'table.insert') table.define('table.insert', { run: () => 'ran' });
      if (name === 'broken') throw new Error('bind failed');
    }
  });
  table = commands;
  assert.equal(commands.run('table.insert'), true);
  assert.equal(commands.run('table.insert'), true);
  assert.equal(commands.run('nothing.here'), false);
  assert.equal(commands.run('broken'), false);
  assert.deepEqual(asked, ['table.insert', 'nothing.here', 'broken']);
  assert.deepEqual(errors, ['bind failed']);
});

test('a caret move asks only the commands of controls shown; a tab or dialog not shown catches up when it shows', async () => {
  const { doc, commands } = setup();
  doc.body.insertAdjacentHTML('beforeend', `<section class="ribbon-panel active" id="homePanel"><button id="shownTool">S</button></section>
    <section class="ribbon-panel" id="otherPanel"><button id="tabTool">T</button></section>
    <div class="modal hidden" id="closed"><button id="dialogTool">D</button></div>
    <div class="modal" id="hiddenByAttribute" hidden><button id="attrTool">H</button></div>
    <footer class="statusbar"><button id="statusTool">B</button></footer>`);
  const names = { shownTool: 'shown', tabTool: 'tab', dialogTool: 'dialog', attrTool: 'attr', statusTool: 'status' };
  const on = {};
  const asked = {};
  for (const [id, name] of Object.entries(names)) {
    on[name] = true;
    asked[name] = 0;
    commands.define(name, { run() {}, enabled: () => { asked[name] += 1; return on[name]; } });
    commands.bind('#' + id, name);
  }
  const disabled = () => Object.fromEntries(Object.entries(names).map(([id, name]) => [name, doc.getElementById(id).disabled]));
  const reset = () => { for (const n of Object.values(names)) asked[n] = 0; };
  commands.refreshShown();
  assert.deepEqual(Object.values(asked), [1, 1, 1, 1, 1], 'the first call is a whole refresh');
  // Nothing shown changed: only the shown tab's and the status bar's commands are asked, nothing written.
  reset();
  on.tab = false;
  on.dialog = false;
  on.attr = false;
  const shownBefore = commands.stats().shown;
  commands.refreshShown();
  assert.deepEqual(asked, { shown: 1, tab: 0, dialog: 0, attr: 0, status: 1 });
  assert.equal(commands.stats().shown, shownBefore + 1);
  assert.deepEqual(disabled(), { shown: false, tab: false, dialog: false, attr: false, status: false });
  // Each way an area shows brings its controls up to date before the next frame (a microtask).
  const shows = [
    ['a tab chosen', () => { doc.getElementById('homePanel').classList.remove('active'); doc.getElementById('otherPanel').classList.add('active'); }, 'tab'],
    ['a dialog opened', () => doc.getElementById('closed').classList.remove('hidden'), 'dialog'],
    ['an area shown by its attribute', () => doc.getElementById('hiddenByAttribute').removeAttribute('hidden'), 'attr']
  ];
  for (const [what, show, name] of shows) {
    on[name] = false;
    commands.refreshShown();
    show();
    await flush();
    assert.equal(disabled()[name], true, what);
    on[name] = true;
    commands.refresh();
  }
  // An answer changed among the shown controls gets the whole refresh, the controls not shown included.
  doc.getElementById('otherPanel').classList.remove('active');
  doc.getElementById('closed').classList.add('hidden');
  commands.refresh();
  on.dialog = false;
  commands.refreshShown();
  assert.equal(disabled().dialog, false, 'left as it was while not shown');
  on.status = false;
  reset();
  commands.refreshShown();
  assert.deepEqual(disabled(), { shown: false, tab: false, dialog: true, attr: false, status: true });
  assert.equal(asked.tab, 1, 'the whole refresh asked every command');
});
