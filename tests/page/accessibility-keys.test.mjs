// Keyboard primitives of the accessibility kit: the dialog focus trap, roving tab index,
// toolbar and grid navigation and pop-up trigger wiring.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const open = (body) => loadPage(['talvo-office/talvo-accessibility.js'], { html: `<!doctype html><html><body>${body}</body></html>` });
const key = (w, target, k, extra = {}) => {
  const event = new w.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra });
  target.dispatchEvent(event);
  return event;
};
const frame = () => new Promise((r) => setTimeout(r, 40));

test('focusable elements skip disabled, hidden and parked items', () => {
  const w = open(`<div id="c"><button id="a">a</button><button disabled>d</button><button hidden>h</button><span tabindex="-1">p</span>
    <input id="i"><input type="hidden"><div class="hidden"><button>x</button></div><div aria-hidden="true"><a href="#">y</a></div>
    <a id="l" href="#">l</a><div id="e" contenteditable="true"></div><button style="display:none">n</button></div>`);
  const ids = [...w.TalvoAccessibility.focusableElements(w.document.getElementById('c'))].map((el) => el.id);
  assert.deepEqual(ids, ['a', 'i', 'l', 'e']);
});

test('dialog focus: first item focused on the next frame, Tab cycles both ways, focus restored on destroy', async () => {
  const w = open('<button id="opener">o</button><section id="d"><button id="one">1</button><input id="two"><button id="three">3</button></section>');
  const d = w.document;
  d.getElementById('opener').focus();
  const trap = w.TalvoAccessibility.bindDialogFocus(d.getElementById('d'));
  await frame();
  assert.equal(d.activeElement.id, 'one');
  d.getElementById('three').focus();
  assert.equal(key(w, d.activeElement, 'Tab').defaultPrevented, true);
  assert.equal(d.activeElement.id, 'one');
  key(w, d.activeElement, 'Tab', { shiftKey: true });
  assert.equal(d.activeElement.id, 'three');
  d.getElementById('two').focus();
  assert.equal(key(w, d.activeElement, 'Tab').defaultPrevented, false, 'the browser moves focus between inner items');
  trap.destroy();
  assert.equal(d.activeElement.id, 'opener');
});

test('dialog focus with nothing focusable keeps Tab on the container', async () => {
  const w = open('<section id="d"><p>text</p></section>');
  const d = w.document;
  w.TalvoAccessibility.bindDialogFocus(d.getElementById('d'));
  await frame();
  assert.equal(d.activeElement.id, 'd');
  assert.equal(d.getElementById('d').getAttribute('tabindex'), '-1');
  key(w, d.activeElement, 'Tab');
  assert.equal(d.activeElement.id, 'd');
});

test('toolbar: one tab stop, arrows wrap, Home and End, bound once', () => {
  const w = open('<div id="t"><button id="a">a</button><button id="b" disabled>b</button><button id="c">c</button><button id="d">d</button></div>');
  const d = w.document;
  const t = d.getElementById('t');
  assert.ok(w.TalvoAccessibility.bindToolbarNavigation(t));
  assert.equal(w.TalvoAccessibility.bindToolbarNavigation(t), null);
  assert.equal(t.getAttribute('role'), 'toolbar');
  assert.deepEqual(['a', 'c', 'd'].map((id) => d.getElementById(id).getAttribute('tabindex')), ['0', '-1', '-1']);
  d.getElementById('a').focus();
  const moves = [['ArrowRight', 'c'], ['ArrowRight', 'd'], ['ArrowRight', 'a'], ['ArrowLeft', 'd'], ['Home', 'a'], ['End', 'd']];
  for (const [k, expected] of moves) {
    key(w, d.activeElement, k);
    assert.equal(d.activeElement.id, expected, k);
    assert.equal(d.activeElement.getAttribute('tabindex'), '0');
  }
  let clicked = 0;
  d.getElementById('d').addEventListener('click', () => { clicked += 1; });
  key(w, d.activeElement, 'Enter');
  assert.equal(clicked, 1);
});

// A toolbar in a panel not shown yet reads no computed style when bound; settling, a key or a focus
// gives the tab stops an eager binding gives (the items taken as they stood when bound).
test('toolbar with deferred style: no style read when bound, then the same stops as an eager bind', () => {
  const body = '<div id="t"><button id="a" style="display:none">a</button><button id="b" disabled>b</button><button id="c">c</button><button id="d">d</button></div>';
  const stops = (w) => ['a', 'b', 'c', 'd'].map((id) => w.document.getElementById(id).getAttribute('tabindex'));
  const wakes = [
    ['settle', [null, null, '0', '-1']],
    ['focus', [null, '-1', '0', '-1']],
    ['ArrowRight', [null, '-1', '-1', '0']],
  ];
  for (const [wake, expected] of wakes) {
    const seen = [true, false].map((deferStyle) => {
      const w = open(body);
      let reads = 0;
      const read = w.getComputedStyle.bind(w);
      w.getComputedStyle = (el) => { reads += 1; return read(el); };
      const bar = w.TalvoAccessibility.bindToolbarNavigation(w.document.getElementById('t'), { deferStyle });
      if (deferStyle) {
        assert.equal(reads, 0, wake);
        assert.deepEqual(stops(w), [null, null, null, null], wake);
      }
      // Enabled after binding: an eager bind passed it over until the next sync.
      w.document.getElementById('b').disabled = false;
      if (wake === 'settle') bar.settle();
      else if (wake === 'focus') w.document.getElementById('c').focus();
      else key(w, w.document.getElementById('c'), 'ArrowRight');
      return stops(w);
    });
    assert.deepEqual(seen, [expected, expected], wake);
  }
});

test('grid: arrows follow rows and columns, wrap within them, Escape calls back', () => {
  // 3 columns, 7 items: the last row holds one item.
  const w = open(`<div id="g">${Array.from({ length: 7 }, (_, i) => `<button id="c${i}">${i}</button>`).join('')}</div>`);
  const d = w.document;
  let escaped = 0;
  w.TalvoAccessibility.bindGridNavigation(d.getElementById('g'), { columns: 3, onEscape: () => { escaped += 1; } });
  assert.equal(d.getElementById('g').getAttribute('role'), 'grid');
  assert.equal(d.getElementById('c0').getAttribute('role'), 'gridcell');
  d.getElementById('c0').focus();
  const moves = [['ArrowDown', 'c3'], ['ArrowDown', 'c6'], ['ArrowDown', 'c0'], ['ArrowLeft', 'c2'], ['ArrowDown', 'c5'], ['ArrowDown', 'c2'], ['End', 'c6'], ['ArrowRight', 'c6']];
  for (const [k, expected] of moves) {
    key(w, d.activeElement, k);
    assert.equal(d.activeElement.id, expected, `${k} -> ${expected}`);
  }
  key(w, d.activeElement, 'Escape');
  assert.equal(escaped, 1);
});

test('pop-up trigger: ids and ARIA state', () => {
  const w = open('<button id="t">t</button><div id="p" role="listbox"></div><div class="q"></div>');
  const d = w.document;
  const b = w.TalvoAccessibility.bindPopupTrigger(d.getElementById('t'), d.querySelector('.q'));
  assert.match(d.getElementById('t').getAttribute('aria-controls'), /^talvo-popup-/);
  assert.equal(d.getElementById('t').getAttribute('aria-haspopup'), 'menu');
  b.open();
  assert.equal(d.getElementById('t').getAttribute('aria-expanded'), 'true');
  d.getElementById('t').setAttribute('aria-activedescendant', 'x');
  b.close();
  assert.equal(d.getElementById('t').getAttribute('aria-expanded'), 'false');
  assert.equal(d.getElementById('t').hasAttribute('aria-activedescendant'), false);
  const lb = w.TalvoAccessibility.bindPopupTrigger(d.getElementById('t'), d.getElementById('p'));
  assert.equal(d.getElementById('t').getAttribute('aria-haspopup'), 'listbox');
  assert.equal(d.getElementById('t').getAttribute('aria-controls'), 'p', 'an existing id is kept');
  lb.destroy();
});

test('dialog focus: a Tab from outside enters the dialog; only the innermost of two stacked traps acts', async () => {
  const w = open('<button id="out">o</button><section id="d1"><button id="a1">1</button><button id="b1">2</button></section><section id="d2"><button id="a2">3</button><button id="b2">4</button></section>');
  const d = w.document;
  const t1 = w.TalvoAccessibility.bindDialogFocus(d.getElementById('d1'));
  d.getElementById('out').focus();
  assert.equal(key(w, d.activeElement, 'Tab').defaultPrevented, true);
  assert.equal(d.activeElement.id, 'a1');
  const t2 = w.TalvoAccessibility.bindDialogFocus(d.getElementById('d2'));
  await frame();
  assert.equal(d.activeElement.id, 'a2');
  d.getElementById('b2').focus();
  key(w, d.activeElement, 'Tab');
  assert.equal(d.activeElement.id, 'a2', 'the inner dialog keeps the focus');
  t2.destroy();
  d.getElementById('b1').focus();
  key(w, d.activeElement, 'Tab');
  assert.equal(d.activeElement.id, 'a1');
  t1.destroy();
});
