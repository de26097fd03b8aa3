// Enter in list items as one-line cases: split an item, end a top-level list with the rest after a new
// paragraph, move an empty nested item one level out; read-only pages and modified keys are left alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { setupPages, readPages } from './support/editor-cases.mjs';

const win = loadPage(['document-pagination.js', 'document-list-edit-controller.js']);
const ids = (html) => html.replace(/data-doc-block-id="block-[^"]+"/g, 'data-doc-block-id="NEW"');

function press(stack, init = {}) {
  const inputs = [];
  const content = stack.querySelector('.page-content');
  content.addEventListener('input', (e) => inputs.push(e.inputType));
  const target = win.document.getSelection().anchorNode || content;
  const el = target.nodeType === 1 ? target : target.parentElement;
  const event = new win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init });
  el.dispatchEvent(event);
  return { prevented: event.defaultPrevented, inputs };
}

test('Enter in list items', () => {
  const cases = [
    ['<ul data-doc-block-id="L"><li>ab[]cd</li></ul>', '<ul data-doc-block-id="L"><li>ab</li><li>[]cd</li></ul>'],
    ['<ol data-doc-block-id="L"><li value="3">end[]</li></ol>', '<ol data-doc-block-id="L"><li value="3">end</li><li>[]<br></li></ol>'],
    ['<ul data-doc-block-id="L"><li>[]start</li></ul>', '<ul data-doc-block-id="L"><li><br></li><li>[]start</li></ul>'],
    ['<ul data-doc-block-id="L"><li>one</li><li>[]</li><li>three</li><li>four</li></ul>',
      '<ul data-doc-block-id="L"><li>one</li></ul><p data-doc-block-id="NEW">[]<br></p><ul data-doc-block-id="NEW"><li>three</li><li>four</li></ul>'],
    ['<ul data-doc-block-id="L"><li>one</li><li>\u200b[]</li></ul>', '<ul data-doc-block-id="L"><li>one</li></ul><p data-doc-block-id="NEW">[]<br></p>'],
    ['<ul data-doc-block-id="L"><li>[]</li></ul>', '<p data-doc-block-id="NEW">[]<br></p>'],
    ['<ul data-doc-block-id="L"><li>a<ul><li>x</li><li>[]</li></ul></li><li>b</li></ul>',
      '<ul data-doc-block-id="L"><li>a<ul><li>x</li></ul></li><li>[]<br></li><li>b</li></ul>'],
    ['<ul data-doc-block-id="L"><li>a<ul><li>[]</li></ul></li></ul>', '<ul data-doc-block-id="L"><li>a</li><li>[]<br></li></ul>'],
    ['<ul data-doc-block-id="L"><li><img src="x.png">[]</li></ul>', '<ul data-doc-block-id="L"><li><img src="x.png"></li><li>[]<br></li></ul>']
  ];
  for (const [doc, want] of cases) {
    const stack = setupPages(win, doc);
    const r = press(stack);
    assert.equal(r.prevented, true, doc);
    assert.deepEqual(r.inputs, ['insertParagraph'], doc);
    assert.equal(ids(readPages(win, stack)), want, doc);
  }
});

test('Enter outside lists, with modifiers, or on a read-only page is not taken', () => {
  const cases = [
    ['<p>ab[]c</p>', {}],
    ['<ul><li>ab[]c</li></ul>', { shiftKey: true }],
    ['<ul><li>a[b]c</li></ul>', {}],
    ['<ul><li>ab[]c</li></ul>', { ctrlKey: true }]
  ];
  for (const [doc, init] of cases) {
    const stack = setupPages(win, doc);
    assert.equal(press(stack, init).prevented, false, doc);
    assert.equal(readPages(win, stack), doc);
  }
  const stack = setupPages(win, '<ul><li>ab[]c</li></ul>');
  stack.querySelector('.page-content').setAttribute('aria-readonly', 'true');
  assert.equal(press(stack).prevented, false);
});
