/* The formula dialog: LaTeX typed by the student, previewed and inserted as MathML through the engine's
   formula renderer (KaTeX without trust, with bounded expansion), or edited again in place. Only the
   renderer's allow-listed MathML reaches the page; the source is kept as text in data-latex. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const FORMULA_TITLE = ['editFormula', 'Edit formula'];
  const LABELS = { invalid: ['invalidLatexFormula', 'Invalid LaTeX formula'], unavailable: ['formulaRendererUnavailable', 'Formula renderer unavailable'] };
  const MSG_EMPTY = ['enterFormula', 'Enter a formula.'];
  const NBSP = '\u00a0';

  function escapeHtml(s) {
    return String(s == null ? '' : s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  // The formula element's markup; the MathML must already be the renderer's sanitised output.
  function formulaMarkup(id, latex, display, mathml, title, esc) {
    const e = typeof esc === 'function' ? esc : escapeHtml;
    return '<span class="doc-formula" data-doc-object-id="' + e(id) + '" data-latex="' + e(latex) + '" data-formula-display="' + (display ? '1' : '0') +
      '" contenteditable="false" title="' + e(title) + '">' + mathml + '</span>';
  }

  function create(deps) {
    const d = deps || {};
    const needed = ['document', 'tr', 'toast', 'restore', 'insertHtml', 'newId', 'changed', 'showDialog', 'hideDialog'];
    if (needed.some((k) => !d[k])) throw new Error('TalvoDocumentFormulaController: missing dependencies');
    const doc = d.document;
    const tr = d.tr;
    const esc = typeof d.esc === 'function' ? d.esc : escapeHtml;
    const $ = (id) => doc.getElementById(id);
    let target = null;
    // The renderer may load on first use (deps.prepare, a promise): until then the preview shows the
    // source and Insert waits for it.
    let ready = typeof d.prepare !== 'function';
    let preparing = null;

    function prepare() {
      if (ready) return Promise.resolve();
      if (!preparing) {
        preparing = new Promise((resolve) => resolve(d.prepare())).then(() => { ready = true; }, () => { preparing = null; });
      }
      return preparing;
    }

    function result(latex, display) {
      const labels = { invalid: tr(LABELS.invalid[0], LABELS.invalid[1]), unavailable: tr(LABELS.unavailable[0], LABELS.unavailable[1]) };
      if (typeof d.render !== 'function') return { mathml: '', error: labels.unavailable };
      const r = d.render(latex, display, labels) || {};
      return { mathml: String(r.mathml || ''), error: String(r.error || '') };
    }

    function fields() {
      return { source: $('formulaLatexInput'), display: $('formulaDisplayMode'), preview: $('formulaPreview'), error: $('formulaError') };
    }

    function preview() {
      const f = fields();
      if (!f.source || !f.preview) return null;
      const src = f.source.value.trim();
      const r = src ? result(src, !f.display || f.display.checked) : { mathml: '', error: '' };
      // The renderer's MathML is allow-listed; anything else is shown as text.
      if (r.mathml) f.preview.innerHTML = r.mathml;
      else f.preview.textContent = src;
      if (f.error) {
        f.error.textContent = r.error;
        f.error.hidden = !r.error;
      }
      return r;
    }

    function open(element) {
      target = element && element.classList && element.classList.contains('doc-formula') ? element : null;
      const f = fields();
      if (!f.source) return false;
      f.source.value = target ? target.getAttribute('data-latex') || '' : '';
      if (f.display) f.display.checked = target ? target.getAttribute('data-formula-display') !== '0' : true;
      const insert = $('formulaInsertButton');
      if (insert) insert.textContent = target ? tr('apply', 'Apply') : tr('insert', 'Insert');
      d.showDialog('formulaDialog', '#formulaLatexInput');
      preview();
      if (!ready) prepare().then(preview);
      return true;
    }

    // A promise of the outcome while the renderer is still loading, the outcome itself once it is there.
    function apply() {
      if (!ready) return prepare().then(applyNow);
      return applyNow();
    }

    function applyNow() {
      const f = fields();
      const src = f.source ? f.source.value.trim() : '';
      if (!src) { d.toast(tr(MSG_EMPTY[0], MSG_EMPTY[1])); return false; }
      const display = !f.display || f.display.checked;
      const r = result(src, display);
      if (r.error || !r.mathml) { d.toast(r.error || tr(LABELS.invalid[0], LABELS.invalid[1])); preview(); return false; }
      const title = tr(FORMULA_TITLE[0], FORMULA_TITLE[1]);
      const editing = target && target.isConnected ? target : null;
      target = null;
      d.hideDialog('formulaDialog');
      if (editing) {
        editing.setAttribute('data-latex', src);
        editing.setAttribute('data-formula-display', display ? '1' : '0');
        editing.innerHTML = r.mathml;
        d.changed(tr('historyFormulaChanged', 'Formula changed'), editing);
        return true;
      }
      d.restore();
      if (!d.insertHtml(formulaMarkup(d.newId('formula'), src, display, r.mathml, title, esc) + NBSP)) return false;
      d.changed(tr('historyFormulaInserted', 'Formula inserted'), null);
      return true;
    }

    function cancel() { target = null; d.hideDialog('formulaDialog'); }

    return Object.freeze({ result, preview, open, apply, cancel, get target() { return target; } });
  }

  root.TalvoDocumentFormulaController = Object.freeze({ VERSION, formulaMarkup, escapeHtml, create });
})(typeof window !== 'undefined' ? window : globalThis);
