// The page list kept between keystrokes: every answer matches a fresh walk of the stack, even right after
// pages were added, removed or moved in the same task, and text typed inside a page does not make it walk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

function setup(pages = 5) {
  const w = loadPage(['document-page-list.js']);
  const doc = w.document;
  const stack = doc.createElement('div');
  doc.body.appendChild(stack);
  const page = (n) => {
    const p = doc.createElement('div');
    p.className = 'doc-page';
    p.innerHTML = `<div class="page-content"><p>page ${n}</p></div>`;
    return p;
  };
  for (let i = 0; i < pages; i += 1) stack.appendChild(page(i));
  const list = w.TalvoDocumentPageList.createPageList({ stack, window: w });
  const walk = () => Array.from(stack.children).filter((c) => c.classList.contains('doc-page'));
  return { w, doc, stack, page, list, walk };
}

test('answers follow pages added, removed and moved within the same task', () => {
  const { doc, stack, page, list, walk } = setup();
  const same = (why) => {
    assert.deepEqual([...list.pages()], walk(), why);
    assert.equal(list.count(), walk().length, why);
    walk().forEach((p, i) => assert.equal(list.indexOf(p), i, why));
  };
  same('first read');
  const changes = [
    ['a page added at the end', () => stack.appendChild(page('end'))],
    ['a page inserted before the third', () => stack.insertBefore(page('mid'), stack.children[2])],
    ['the first page removed', () => stack.firstElementChild.remove()],
    ['the last page moved to the front', () => stack.insertBefore(stack.lastElementChild, stack.firstElementChild)],
    ['an element that is not a page added', () => stack.appendChild(doc.createElement('aside'))],
    ['all pages replaced', () => stack.replaceChildren(page('x'), page('y'))]
  ];
  for (const [why, change] of changes) { change(); same(why); }
  assert.equal(list.indexOf(page('loose')), -1, 'a page outside the stack');
  assert.equal(list.indexOf(null), -1);
});

test('answers follow pages changed in an earlier task, after the observer was called', async () => {
  const { stack, page, list, walk } = setup();
  list.count();
  const changes = [
    () => stack.appendChild(page('end')),
    () => stack.firstElementChild.remove(),
    () => stack.insertBefore(stack.lastElementChild, stack.firstElementChild)
  ];
  for (const change of changes) {
    change();
    await new Promise((r) => setTimeout(r, 0));
    assert.deepEqual([...list.pages()], walk());
    assert.equal(list.count(), walk().length);
    assert.equal(list.indexOf(walk()[0]), 0);
  }
});

test('the list handed out is a copy, and typing inside a page keeps the walk', () => {
  const { stack, list } = setup(4);
  const first = list.pages();
  first.pop();
  assert.equal(list.count(), 4, 'a caller changing its copy changes nothing');
  let walks = 0;
  const seen = stack.firstElementChild.classList.contains;
  for (const p of stack.children) p.classList.contains = function (...a) { walks += 1; return seen.apply(this, a); };
  list.forget();
  list.count();
  const after = walks;
  const text = stack.children[1].querySelector('p').firstChild;
  for (let i = 0; i < 20; i += 1) {
    text.appendData('x');
    list.indexOf(stack.children[1]);
    list.count();
  }
  assert.equal(walks, after, 'text typed in a page does not walk the stack again');
  stack.children[1].querySelector('.page-content').appendChild(stack.ownerDocument.createElement('p'));
  list.count();
  assert.equal(walks, after, 'a block added inside a page does not either');
});
