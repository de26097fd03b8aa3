// TalvoDocumentTextBoxController: text boxes and the text of shapes: a text box's markup, typing into
// a shape's label (isolated from the page's own typing engine), and a text box growing to fit its text.
// Text that still does not fit is never hidden silently: the box shows an overflow marker.
(function () {
  'use strict';
  const VERSION = '0.1.0';
  const MISSING = 'TalvoDocumentTextBoxController: missing dependencies';
  const MM_TO_PX = 96 / 25.4;
  const SIZE_MM = Object.freeze({ width: 55, height: 28 });
  const MIN_HEIGHT_MM = 5;
  const SMALL_GROWTH_MAX_MM = 16;
  const SMALL_GROWTH_SHARE = 0.35;
  const MIN_GROWTH_MM = 0.1;
  const OVERFLOW_SLACK_PX = 1;
  const OVERFLOW_CLASS = 'doc-text-box-overflow';

  const num = (v, fallback) => {
    if (v === null || v === undefined || v === '') return fallback;
    const n = Number(v);
    return Number.isFinite(n) ? n : fallback;
  };

  const isTextBox = (el) => !!el && el.getAttribute && el.getAttribute('data-doc-text-box') === '1';
  const labelOf = (el) => (el ? Array.from(el.children).find((c) => c.classList.contains('doc-shape-label')) || null : null);
  const mode = (el) => (el && el.getAttribute('data-text-box-autofit') === 'off' ? 'off' : 'smart');

  // Turns a new shape element into a text box: white frame, grey outline, one empty line.
  function markTextBox(el) {
    el.classList.add('doc-text-box');
    const attrs = {
      'data-doc-text-box': '1', 'data-text-box-autofit': 'smart', 'data-shape-kind': 'rectangle',
      'data-shape-fill-type': 'solid', 'data-shape-fill-color1': '#ffffff', 'data-shape-fill-color2': '#ffffff',
      'data-shape-gradient-stops': JSON.stringify([{ color: '#ffffff', offset: 0 }, { color: '#ffffff', offset: 100 }]),
      'data-shape-outline-color': '#94a3b8', 'data-shape-line-width': '1', 'data-shape-line-style': 'solid', 'data-shape-radius': '1'
    };
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    const label = labelOf(el);
    if (label && !label.firstChild) {
      const p = el.ownerDocument.createElement('p');
      p.appendChild(el.ownerDocument.createElement('br'));
      label.appendChild(p);
    }
    return el;
  }

  // How much a text box may grow at once: small growths follow typing, a large one (a paste) is
  // left for the student to resize, with the overflow marker showing.
  function growth(currentMm, extraMm, roomMm, force) {
    const current = Math.max(MIN_HEIGHT_MM, currentMm);
    const small = Math.min(SMALL_GROWTH_MAX_MM, Math.max(MIN_HEIGHT_MM, SMALL_GROWTH_SHARE * current));
    if (!force && extraMm > small) return 0;
    const max = Math.max(current, num(roomMm, current + extraMm + 1));
    const next = Math.min(max, current + extraMm + 1);
    return next - current > MIN_GROWTH_MM ? Math.round(next * 10) / 10 : 0;
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'commit', 'markDirty'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    let editing = null; // {shape, label, handlers}
    const pending = new Set();

    function heightMm(el) {
      const v = el.style.height;
      if (/mm$/.test(v)) return num(parseFloat(v), MIN_HEIGHT_MM);
      return el.offsetHeight / MM_TO_PX;
    }

    function showOverflow(el) {
      const label = labelOf(el);
      if (!label) return false;
      const over = label.scrollHeight - label.clientHeight > OVERFLOW_SLACK_PX;
      el.classList.toggle(OVERFLOW_CLASS, over);
      return over;
    }

    function fit(el, options) {
      if (!isTextBox(el) || !el.isConnected) return false;
      const label = labelOf(el);
      if (!label) return false;
      let grew = false;
      if (mode(el) !== 'off') {
        const extraPx = label.scrollHeight - label.clientHeight;
        if (extraPx > OVERFLOW_SLACK_PX) {
          // Layout pixels (scroll and offset sizes) do not change with the zoom.
          const extra = extraPx / MM_TO_PX;
          const current = heightMm(el);
          const content = el.closest('.page-content');
          let room = null;
          if (content) {
            const top = num(el.getAttribute('data-position-y-mm'), 0);
            room = content.offsetHeight / MM_TO_PX - top;
          }
          const next = growth(current, extra, room, options && options.force);
          if (next) { el.style.height = next + 'mm'; grew = true; }
        }
      }
      showOverflow(el);
      return grew;
    }

    function schedule(el) {
      if (pending.has(el)) return;
      pending.add(el);
      win.requestAnimationFrame(() => {
        pending.delete(el);
        if (fit(el) && typeof d.afterGrowth === 'function') d.afterGrowth(el);
      });
    }

    function placeCaretAtEnd(label) {
      const sel = doc.getSelection();
      const range = doc.createRange();
      const walker = doc.createTreeWalker(label, 4);
      let last = null;
      while (walker.nextNode()) last = walker.currentNode;
      if (last) { range.setStart(last, last.length); } else {
        const block = label.querySelector('p,div,h1,h2,h3,li') || label;
        range.setStart(block, 0);
      }
      range.collapse(true);
      sel.removeAllRanges();
      sel.addRange(range);
    }

    function finish(options) {
      if (!editing) return false;
      const { shape, label, handlers, before } = editing;
      editing = null;
      for (const [type, fn] of handlers) label.removeEventListener(type, fn, type === 'blur' ? false : true);
      label.setAttribute('contenteditable', 'false');
      label.removeAttribute('data-text-frame-editing');
      fit(shape, { force: false });
      if (label.innerHTML !== before) d.commit(shape);
      if (options && options.refocus && typeof d.afterFinish === 'function') d.afterFinish(shape);
      return true;
    }

    // The label takes the keys while it is edited; the page's typing engine never sees them.
    function beginTextEdit(shape) {
      if (!shape || !shape.isConnected) return false;
      if (editing && editing.shape === shape) { editing.label.focus({ preventScroll: true }); return true; }
      finish();
      const label = labelOf(shape);
      if (!label) return false;
      const stop = (event) => { event.stopPropagation(); };
      const onInput = (event) => {
        event.stopPropagation();
        d.markDirty(shape);
        if (isTextBox(shape)) schedule(shape);
      };
      const onKey = (event) => {
        event.stopPropagation();
        if (event.key === 'Escape') { event.preventDefault(); finish({ refocus: true }); }
      };
      const onBlur = () => { if (editing && editing.label === label) finish(); };
      const handlers = [['beforeinput', stop], ['input', onInput], ['keydown', onKey], ['keyup', stop], ['blur', onBlur]];
      editing = { shape, label, handlers, before: label.innerHTML };
      for (const [type, fn] of handlers) label.addEventListener(type, fn, type === 'blur' ? false : true);
      label.setAttribute('contenteditable', 'true');
      label.setAttribute('data-text-frame-editing', '1');
      label.focus({ preventScroll: true });
      placeCaretAtEnd(label);
      return true;
    }

    return Object.freeze({ markTextBox, beginTextEdit, finish, fit, schedule, showOverflow, mode, editing: () => (editing ? editing.shape : null) });
  }

  window.TalvoDocumentTextBoxController = Object.freeze({ VERSION, SIZE_MM, OVERFLOW_CLASS, isTextBox, markTextBox, growth, create });
})();
