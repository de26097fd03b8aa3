// The object menu of a right click: which entries each kind gets, which are checked or disabled, what
// other kinds register, and that a protected document or plain text gets no object menu.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const html = `<!doctype html><html><body><div id="pageStack"><div class="doc-page"><div class="page-content">
  <p id="text">Plain text</p>
  <img id="pic" class="doc-image" data-doc-object-id="image-1" data-wrap="right" src="data:image/png;base64,AA==">
  <img id="inline" class="doc-image" data-doc-object-id="image-2" src="data:image/png;base64,AA==">
  <div id="box" class="doc-shape doc-text-box" data-doc-text-box="1" data-doc-object-id="textbox-1" data-object-locked="1" data-wrap="top-bottom"></div>
  <div id="star" class="doc-shape" data-doc-object-id="shape-1" data-wrap="left"></div>
  <div id="line" class="doc-connector" data-doc-object-id="connector-1" data-connector-routing="elbow"></div>
  <div id="formula" class="doc-formula" data-doc-object-id="formula-1"></div>
  <table id="tab" data-doc-object-id="table-1"><tr><td id="cell">a</td><td>b</td></tr></table>
</div></div></div></body></html>`;

function setup({ protectedDoc = false, can = () => true, cells = 1 } = {}) {
  const win = loadPage(['document-objects.js', 'document-object-context-menu-controller.js'], { html });
  const M = win.TalvoDocumentObjectContextMenuController;
  const ran = [];
  const selected = [];
  const menu = M.create({
    document: win.document, tr: (k, f) => f, kind: (el) => win.TalvoDocumentObjects.objectKind(el),
    isProtected: () => protectedDoc, can, cellCount: () => cells,
    select: (el, cell) => selected.push([el.id, cell ? cell.id : null]),
    run: (action, el, kind) => { ran.push([action, el.id, kind]); return true; }
  });
  menu.install();
  const rightClick = (id) => {
    const ev = new win.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    win.document.getElementById(id).dispatchEvent(ev);
    return ev.defaultPrevented;
  };
  const shown = () => {
    const m = win.document.querySelector('.doc-object-context-menu');
    if (!m) return null;
    return {
      kind: m.getAttribute('data-kind'),
      entries: Array.from(m.querySelectorAll('[data-doc-context-action]')).map((b) => ({
        action: b.getAttribute('data-doc-context-action'), label: b.querySelector('.doc-object-context-label').textContent,
        icon: b.querySelector('[data-lucide]') ? b.querySelector('[data-lucide]').getAttribute('data-lucide') : '',
        disabled: b.disabled, checked: b.classList.contains('checked'), danger: b.classList.contains('danger'),
        kbd: b.querySelector('kbd') ? b.querySelector('kbd').textContent : ''
      })),
      headings: Array.from(m.querySelectorAll('.doc-object-context-heading')).map((h) => h.textContent),
      separators: m.querySelectorAll('.doc-object-context-separator[role="separator"]').length
    };
  };
  return { win, menu, ran, selected, rightClick, shown };
}

const COMMON = ['wrap:inline', 'wrap:left', 'wrap:right', 'wrap:top-bottom', 'layer:front', 'layer:forward', 'layer:backward', 'layer:back', 'group', 'ungroup', 'delete'];

test('each kind gets its own entries and the common blocks', () => {
  const cases = [
    ['pic', 'image', ['image:replace', 'image:crop', 'image:adjustments', 'image:alt', ...COMMON], 'wrap:right'],
    ['inline', 'image', ['image:replace', 'image:crop', 'image:adjustments', 'image:alt', ...COMMON], 'wrap:inline'],
    ['box', 'textbox', ['shape:edit-text', 'shape:duplicate', 'shape:style', 'shape:lock', ...COMMON], 'wrap:top-bottom'],
    ['star', 'shape', ['shape:edit-text', 'shape:gradient', 'shape:style', ...COMMON], 'wrap:left'],
    ['line', 'connector', ['connector:straight', 'connector:elbow', 'layer:front', 'layer:forward', 'layer:backward', 'layer:back', 'delete'], 'connector:elbow'],
    ['formula', 'formula', ['formula:edit', 'delete'], null],
    ['cell', 'table', ['table:insert-above', 'table:insert-below', 'table:insert-left', 'table:insert-right', 'table:distribute-rows',
      'table:distribute-columns', 'table:merge', 'table:split', 'table:properties', 'table:clear-cells', 'table:delete-row', 'table:delete-column', 'delete'], null]
  ];
  for (const [id, kind, actions, checked] of cases) {
    const s = setup();
    assert.equal(s.rightClick(id), true, id);
    const m = s.shown();
    assert.equal(m.kind, kind, id);
    assert.deepEqual(m.entries.map((x) => x.action), actions, id);
    assert.deepEqual(m.entries.filter((x) => x.checked).map((x) => x.action), checked ? [checked] : [], id);
    assert.deepEqual(m.headings, ['image', 'textbox', 'shape'].includes(kind) ? ['Wrap text'] : [], id);
  }
});

test('labels, icons, danger and disabled states follow the object', () => {
  const s = setup();
  s.rightClick('box');
  const box = s.shown().entries;
  const by = (list, a) => list.find((x) => x.action === a);
  // A locked text box offers Unlock, and its Edit text is disabled.
  assert.deepEqual([by(box, 'shape:lock').label, by(box, 'shape:lock').icon], ['Unlock object', 'lock-open']);
  assert.equal(by(box, 'shape:edit-text').disabled, true);
  assert.deepEqual([by(box, 'delete').danger, by(box, 'delete').kbd, by(box, 'delete').icon], [true, 'Del', 'trash-2']);
  assert.equal(by(box, 'wrap:top-bottom').icon, 'check');
  assert.deepEqual(s.selected, [['box', null]]);

  // Entries whose operation is not there (yet) are disabled, never silently dead.
  const t = setup({ can: (action) => !action.startsWith('layer:') && action !== 'image:crop' });
  t.rightClick('pic');
  const pic = t.shown().entries;
  assert.deepEqual(pic.filter((x) => x.disabled).map((x) => x.action), ['image:crop', 'layer:front', 'layer:forward', 'layer:backward', 'layer:back']);

  // Merge needs more than one selected cell.
  const one = setup({ cells: 1 });
  one.rightClick('cell');
  assert.equal(by(one.shown().entries, 'table:merge').disabled, true);
  assert.deepEqual(one.selected, [['tab', 'cell']]);
  const two = setup({ cells: 2 });
  two.rightClick('cell');
  assert.equal(by(two.shown().entries, 'table:merge').disabled, false);
});

test('an entry runs once, closes the menu; registered entries join the kind', () => {
  const s = setup();
  s.menu.register('image', (el) => (el.id === 'pic' ? [{ action: 'code:edit', key: 'editCode', text: 'Edit code', icon: 'qr-code' }] : []));
  s.rightClick('pic');
  assert.deepEqual(s.shown().entries.slice(0, 5).map((x) => x.action), ['image:replace', 'image:crop', 'image:adjustments', 'image:alt', 'code:edit']);
  assert.equal(s.menu.runAction('wrap:left'), true);
  assert.deepEqual(s.ran, [['wrap:left', 'pic', 'image']]);
  assert.equal(s.shown(), null);
  s.rightClick('inline');
  assert.ok(!s.shown().entries.some((x) => x.action === 'code:edit'));
  // Escape and a press elsewhere close it.
  s.win.document.dispatchEvent(new s.win.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(s.shown(), null);
  s.rightClick('inline');
  s.win.document.getElementById('text').dispatchEvent(new s.win.Event('pointerdown', { bubbles: true }));
  assert.equal(s.shown(), null);
  // Only one menu at a time.
  s.rightClick('pic');
  s.rightClick('star');
  assert.equal(s.win.document.querySelectorAll('.doc-object-context-menu').length, 1);
});

test('a protected document and plain text get no object menu', () => {
  const p = setup({ protectedDoc: true });
  assert.equal(p.rightClick('pic'), false);
  assert.equal(p.shown(), null);
  assert.deepEqual(p.selected, []);
  const s = setup();
  assert.equal(s.rightClick('text'), false);
  assert.equal(s.shown(), null);
});

test('the quick toolbar: actions follow the selection and it keeps its screen size at every zoom', () => {
  const win = loadPage(['document-object-toolbar-controller.js']);
  const T = win.TalvoDocumentObjectToolbarController;
  const ids = (sel) => [...T.toolbarActions(sel)].map((a) => a.id + (a.disabled ? '-' : ''));
  const cases = [
    [{ kind: 'image', count: 1 }, ['crop', 'front', 'back', 'ungroup-', 'delete']],
    [{ kind: 'image', count: 1, grouped: true }, ['crop', 'front', 'back', 'ungroup', 'delete']],
    [{ kind: 'shape', count: 2, canGroup: true }, ['editText', 'front', 'back', 'group', 'delete']],
    [{ kind: 'chart', count: 2, canGroup: false }, ['editChart', 'front', 'back', 'group-', 'delete']],
    [{ kind: 'shape', count: 2, grouped: true, oneGroup: true }, ['editText', 'front', 'back', 'ungroup', 'delete']],
    [{ kind: 'textbox', count: 1 }, ['editText', 'duplicate', 'styles', 'lock', 'more']]
  ];
  for (const [sel, expected] of cases) assert.deepEqual(ids(sel), expected, JSON.stringify(sel));
  assert.equal(T.toolbarActions({ kind: 'textbox', count: 1, locked: true })[3].icon, 'lock-open');
  const g = { left: 30, top: 40, width: 100, height: 50 };
  assert.deepEqual({ ...T.placement(g, 1) }, { left: 30, top: 98, scale: 1 });
  assert.deepEqual({ ...T.placement(g, 0.5) }, { left: 30, top: 98, scale: 2 });
  assert.deepEqual({ ...T.placement({ left: -20, top: -90, width: 10, height: 10 }, 0.01) }, { left: 4, top: 4, scale: 20 });
});
