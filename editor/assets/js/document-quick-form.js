/* The one-line toast through which commands report, and the quick form: a small modal form that
   commands use to ask for one to three values. A form never applies a required field left empty,
   and field values are written as text or properties, never as markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const TOAST_MS = 2200;
  const TEXTAREA_ROWS = 4;
  const FIELD_TYPES = Object.freeze(['text', 'number', 'url', 'select', 'textarea']);

  // (spec) -> the normalised form: every field with a name, label, type and value.
  function normalizeSpec(spec, tr) {
    const t = typeof tr === 'function' ? tr : (k, f) => f;
    const s = spec || {};
    return {
      title: s.title || t('input', 'Input'),
      confirmLabel: s.confirmLabel || t('apply', 'Apply'),
      help: s.help ? String(s.help) : '',
      fields: (Array.isArray(s.fields) ? s.fields : []).filter((f) => f && f.name).map((f) => ({
        name: String(f.name),
        label: f.label == null || f.label === '' ? String(f.name) : String(f.label),
        type: FIELD_TYPES.includes(f.type) ? f.type : 'text',
        value: f.value == null ? '' : f.value,
        options: (Array.isArray(f.options) ? f.options : []).map((opt) => (opt && typeof opt === 'object'
          ? { value: String(opt.value), label: opt.label == null ? String(opt.value) : String(opt.label) }
          : { value: String(opt), label: String(opt) })),
        rows: Number(f.rows) > 0 ? Number(f.rows) : TEXTAREA_ROWS,
        min: f.min, max: f.max, step: f.step,
        placeholder: f.placeholder == null ? '' : String(f.placeholder),
        required: !!f.required
      }))
    };
  }

  // (field, raw text) -> the value handed to the command: numbers for number fields (empty gives 0).
  function fieldValue(field, raw) {
    if (field.type === 'number') {
      const text = String(raw == null ? '' : raw).trim();
      return text === '' ? 0 : Number(text);
    }
    return String(raw == null ? '' : raw);
  }

  function createToast(deps) {
    const o = deps || {};
    if (!o.document) throw new Error('TalvoDocumentQuickForm: missing dependencies');
    const doc = o.document;
    const win = doc.defaultView || root;
    let timer = null;
    return function showToast(text) {
      const el = doc.getElementById('toast');
      if (!el) { win.console.info('[Talvo Voduz]', text); return; }
      el.textContent = String(text == null ? '' : text);
      el.classList.remove('hidden');
      // A second toast restarts the clock, so each message is readable for the full time.
      if (timer) win.clearTimeout(timer);
      timer = win.setTimeout(() => { timer = null; el.classList.add('hidden'); }, TOAST_MS);
    };
  }

  function createQuickForm(deps) {
    const o = deps || {};
    if (!o.document || typeof o.tr !== 'function') throw new Error('TalvoDocumentQuickForm: missing dependencies');
    const doc = o.document;
    const win = doc.defaultView || root;
    const tr = o.tr;
    const $ = (id) => doc.getElementById(id);
    const raf = typeof win.requestAnimationFrame === 'function' ? win.requestAnimationFrame.bind(win) : (fn) => win.setTimeout(fn, 16);
    let state = null;
    let bound = false;

    function control(field) {
      let el;
      if (field.type === 'textarea') {
        el = doc.createElement('textarea');
        el.rows = field.rows;
      } else if (field.type === 'select') {
        el = doc.createElement('select');
        for (const opt of field.options) {
          const option = doc.createElement('option');
          option.value = opt.value;
          option.textContent = opt.label;
          el.appendChild(option);
        }
      } else {
        el = doc.createElement('input');
        el.type = field.type;
        if (field.type === 'number') {
          for (const k of ['min', 'max', 'step']) if (field[k] !== undefined && field[k] !== null) el.setAttribute(k, String(field[k]));
        }
      }
      el.setAttribute('data-quick-field', field.name);
      el.value = String(field.value);
      if (field.placeholder && field.type !== 'select') el.placeholder = field.placeholder;
      if (field.required) el.required = true;
      return el;
    }

    function open(spec, onApply) {
      const dialog = $('quickFormDialog');
      const body = $('quickFormBody');
      if (!dialog || !body) return false;
      bind();
      // Only a selection in the document at opening time is put back: never a stale one.
      const keep = typeof o.selectionInEditor === 'function' ? !!o.selectionInEditor() : false;
      if (keep && typeof o.rememberSelection === 'function') o.rememberSelection();
      const form = normalizeSpec(spec, tr);
      state = { form, keep, onApply: typeof onApply === 'function' ? onApply : null };
      const title = $('quickFormTitle');
      if (title) title.textContent = form.title;
      const apply = $('quickFormApplyButton');
      if (apply) apply.textContent = form.confirmLabel;
      body.replaceChildren();
      if (form.help) {
        const p = doc.createElement('p');
        p.className = 'quick-form-help';
        p.textContent = form.help;
        body.appendChild(p);
      }
      for (const field of form.fields) {
        const label = doc.createElement('label');
        label.className = 'quick-form-field';
        const caption = doc.createElement('span');
        caption.textContent = field.label;
        label.append(caption, control(field));
        body.appendChild(label);
      }
      dialog.classList.remove('hidden');
      // The first field takes the keys at once, so nothing typed right away is lost; the frame after only
      // brings the focus back if something outside the form took it meanwhile.
      const first = body.querySelector('[data-quick-field]');
      const focusFirst = () => { if (first) { try { first.focus({ preventScroll: true }); } catch (err) { first.focus(); } } };
      focusFirst();
      raf(() => { if (!dialog.classList.contains('hidden') && !dialog.contains(doc.activeElement)) focusFirst(); });
      return true;
    }

    function isOpen() {
      const dialog = $('quickFormDialog');
      return !!(state && dialog && !dialog.classList.contains('hidden'));
    }

    function close() {
      const dialog = $('quickFormDialog');
      if (dialog) dialog.classList.add('hidden');
      const had = !!state;
      state = null;
      return had;
    }

    function submit() {
      if (!state) return false;
      const body = $('quickFormBody');
      const values = {};
      for (const field of state.form.fields) {
        const el = body ? body.querySelector('[data-quick-field="' + field.name.replace(/["\\]/g, '') + '"]') : null;
        const raw = el ? el.value : '';
        if (field.required && !String(raw).trim()) {
          if (el) el.focus();
          return false;
        }
        values[field.name] = fieldValue(field, raw);
      }
      const onApply = state.onApply;
      const keep = state.keep;
      close();
      if (keep && typeof o.restoreSelection === 'function') o.restoreSelection();
      if (onApply) onApply(values);
      return true;
    }

    function bind() {
      if (bound) return;
      const dialog = $('quickFormDialog');
      if (!dialog) return;
      bound = true;
      const guard = (fn) => (e) => { try { fn(e); } catch (err) { if (typeof o.reportError === 'function') o.reportError(err); else throw err; } };
      // The page's command table may bind the two buttons itself.
      if (o.bindButtons !== false) {
        const cancel = $('quickFormCancelButton');
        if (cancel) cancel.addEventListener('click', guard(() => close()));
        const apply = $('quickFormApplyButton');
        if (apply) apply.addEventListener('click', guard(() => submit()));
      }
      dialog.addEventListener('keydown', guard((e) => {
        if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); return; }
        if (e.key === 'Enter' && !e.shiftKey && !(e.target && e.target.tagName === 'TEXTAREA') && !e.isComposing) {
          e.preventDefault();
          submit();
        }
      }));
    }

    return Object.freeze({ open, submit, close, isOpen, bind });
  }

  root.TalvoDocumentQuickForm = Object.freeze({ VERSION, TOAST_MS, FIELD_TYPES, normalizeSpec, fieldValue, createToast, createQuickForm });
})(typeof window !== 'undefined' ? window : globalThis);
