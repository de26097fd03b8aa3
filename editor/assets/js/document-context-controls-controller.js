// TalvoDocumentContextControlsController: keeps the size, position and aspect-lock fields of the
// Picture, Object and Chart tabs (and of the Picture Style dialog) in step with the selected objects.
// It only reads the document and writes field values: every change a field makes goes through the
// object commands, and what the student is typing in a field is never overwritten.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentContextControlsController: missing dependencies';
  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart';
  // The fields of each kind: every id shows the same value.
  const FIELDS = Object.freeze({
    image: Object.freeze({ width: ['imageRibbonWidthInput', 'imageWidthInput'], height: ['imageRibbonHeightInput', 'imageHeightInput'], x: ['imagePositionX'], y: ['imagePositionY'] }),
    shape: Object.freeze({ width: ['shapeWidthInput'], height: ['shapeHeightInput'], x: ['shapePositionX'], y: ['shapePositionY'] }),
    chart: Object.freeze({ width: ['chartWidthInput'], height: ['chartHeightInput'], x: ['chartPositionX'], y: ['chartPositionY'] })
  });
  const KINDS = Object.freeze(Object.keys(FIELDS));

  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const num = (v, fallback) => {
    const n = Number(v);
    return v === null || v === undefined || v === '' || !Number.isFinite(n) ? fallback : n;
  };
  const kindOf = (el) => (el.tagName === 'IMG' ? 'image' : el.classList.contains('doc-shape') ? 'shape' : el.classList.contains('doc-chart') ? 'chart' : '');
  // One shown value for several objects: theirs when they agree, else blank.
  function common(values) {
    if (!values.length) return '';
    const first = values[0];
    return values.every((v) => v === first) ? String(first) : '';
  }
  function aspectLocked(el) {
    const v = el.getAttribute('data-lock-aspect');
    return v === '1' || (v === null && kindOf(el) === 'image');
  }

  // What the fields of one kind show for the selected objects of that kind.
  function fieldValues(list, sizeOf) {
    const placed = list.filter((el) => el.getAttribute('data-anchor') !== 'character');
    const sizes = list.map(sizeOf);
    return {
      width: common(sizes.map((s) => r1(s.width))),
      height: common(sizes.map((s) => r1(s.height))),
      x: common(placed.map((el) => r1(num(el.getAttribute('data-position-x-mm'), 0)))),
      y: common(placed.map((el) => r1(num(el.getAttribute('data-position-y-mm'), 0)))),
      locked: list.length > 0 && list.every(aspectLocked)
    };
  }

  function create(deps) {
    const d = deps || {};
    if (!d.document || !d.selection || !d.layout) throw new Error(MISSING);
    const doc = d.document;
    const sel = d.selection;
    const L = d.layout;
    const hydrate = typeof d.hydrateIcons === 'function' ? d.hydrateIcons : () => {};
    const sizeOf = (el) => ({ width: L.elementMm(el, 'width'), height: L.elementMm(el, 'height') });

    function selectedOfKind(kind) {
      return sel.selected().filter((el) => el.isConnected && el.matches(FLOATING) && kindOf(el) === kind);
    }
    // The value each field was last given, so leaving a field the student did not change does nothing
    // (it may still show an earlier object's number when a click picks another object).
    const shown = new WeakMap();
    function write(id, value) {
      const input = doc.getElementById(id);
      if (!input) return;
      // A focused field keeps what the student is typing; one left as it was shown still follows.
      if (doc.activeElement === input && edited(input)) { if (input.value === value) shown.set(input, value); return; }
      if (input.value !== value) input.value = value;
      shown.set(input, value);
    }
    function edited(input) { return !!input && shown.get(input) !== input.value; }
    // The objects a field was showing when the student went into it: a click on another object takes
    // the selection before the field is left, and the typing must not land on that object.
    const ALL_IDS = new Set(KINDS.flatMap((k) => Object.values(FIELDS[k]).flat()));
    const selectionKey = () => sel.selected().map((el) => el.getAttribute('data-doc-object-id')).join('|');
    const focusedOn = new WeakMap();
    doc.addEventListener('focusin', (e) => { if (e.target && ALL_IDS.has(e.target.id)) focusedOn.set(e.target, selectionKey()); }, true);
    function sameSelection(input) { return !!input && (!focusedOn.has(input) || focusedOn.get(input) === selectionKey()); }
    function showLock(kind, on) {
      for (const b of doc.querySelectorAll('[data-object-aspect-lock="' + kind + '"]')) {
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
        if (b.type === 'checkbox') { b.checked = on; continue; }
        const icon = b.querySelector('[data-lucide]');
        const name = on ? 'lock' : 'lock-open';
        if (icon && icon.getAttribute('data-lucide') !== name) { icon.setAttribute('data-lucide', name); hydrate(icon); }
      }
    }

    function sync() {
      const out = {};
      for (const kind of KINDS) {
        const v = fieldValues(selectedOfKind(kind), sizeOf);
        for (const axis of ['width', 'height', 'x', 'y']) for (const id of FIELDS[kind][axis]) write(id, v[axis]);
        showLock(kind, v.locked);
        out[kind] = v;
      }
      return out;
    }

    return Object.freeze({ VERSION, sync, selectedOfKind, edited, sameSelection });
  }

  window.TalvoDocumentContextControlsController = Object.freeze({ VERSION, FIELDS, common, fieldValues, create });
})();
