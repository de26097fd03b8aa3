// The dialog that asks for the student's first name and family name at the first signed save.
// It answers only names that pass the owner rules, one dialog at a time, and never lets the
// save go on without the declaration ticked; cancelling answers null and writes nothing.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var STYLE_ID = 'talvoOwnerStyle';

  var TEXTS = {
    en: {
      title: 'Sign this document',
      explain: 'Enter your first name and family name. They will be permanently locked to this .twrite document at its first signed save. Check spelling carefully.',
      first: 'First name',
      last: 'Family name',
      agree: 'I confirm these are my own details and understand I cannot change the name later.',
      cancel: 'Cancel',
      sign: 'Sign and save',
      invalid: 'Enter both names and confirm the declaration.',
      info: 'The signature detects later modifications, but entering a name alone does not independently verify identity.'
    },
    hr: {
      title: 'Potpis dokumenta',
      explain: 'Unesite ime i prezime. Pri prvom spremanju bit će trajno povezani s ovim .twrite dokumentom. Pažljivo provjerite pravopis.',
      first: 'Ime',
      last: 'Prezime',
      agree: 'Potvrđujem da su ovo moji podaci i da se ime i prezime više neće moći mijenjati.',
      cancel: 'Odustani',
      sign: 'Potpiši i spremi',
      invalid: 'Unesite ime i prezime te označite potvrdu.',
      info: 'Potpis otkriva naknadne izmjene, ali samo upisivanje imena ne potvrđuje identitet neovisnom provjerom.'
    },
    sl: {
      title: 'Podpis dokumenta',
      explain: 'Vnesite ime in priimek. Ob prvem shranjevanju bosta trajno povezana s to datoteko .twrite.',
      first: 'Ime',
      last: 'Priimek',
      agree: 'Potrjujem, da so to moji podatki in da jih pozneje ne morem spremeniti.',
      cancel: 'Prekliči',
      sign: 'Podpiši in shrani',
      invalid: 'Vnesite ime in priimek ter potrdite izjavo.',
      info: 'Podpis zazna spremembe, vendar sam vnos imena ni neodvisno preverjanje identitete.'
    }
  };

  var STYLES = [
    '.talvo-owner-backdrop{position:fixed;inset:0;background:rgba(0,0,0,.56);z-index:100000;display:flex;align-items:center;justify-content:center;padding:16px}',
    '.talvo-owner-dialog{box-sizing:border-box;width:100%;max-width:520px;padding:24px;border-radius:14px;background:#fff;color:#1f2328;box-shadow:0 24px 64px rgba(0,0,0,.35);font:14px/1.45 system-ui,sans-serif}',
    '.talvo-owner-dialog h2{margin:0 0 8px;font-size:18px}',
    '.talvo-owner-row{display:flex;gap:12px;margin:14px 0}',
    '.talvo-owner-row label{flex:1;display:flex;flex-direction:column;gap:4px}',
    '.talvo-owner-row input{padding:7px 9px;border:1px solid #b6bcc4;border-radius:8px;font:inherit}',
    '.talvo-owner-confirm{display:flex;gap:8px;align-items:flex-start}',
    '.talvo-owner-error{min-height:1.4em;margin:10px 0 0;color:#b42318}',
    '.talvo-owner-info{margin:6px 0 0;color:#57606a;font-size:12px}',
    '.talvo-owner-actions{display:flex;justify-content:flex-end;gap:8px;margin-top:18px}',
    '.talvo-owner-actions button{padding:7px 14px;border-radius:8px;border:1px solid #b6bcc4;background:#f6f8fa;font:inherit;cursor:pointer}',
    '.talvo-owner-primary{background:#13875a!important;border-color:#13875a!important;color:#fff}',
    '.talvo-owner-primary:hover{background:#0f6e49!important}',
    'html[data-theme="dark"] .talvo-owner-dialog{background:#1f2328;color:#e6edf3}',
    'html[data-theme="dark"] .talvo-owner-row input{background:#0d1117;color:#e6edf3;border-color:#3d444d}',
    'html[data-theme="dark"] .talvo-owner-info{color:#9198a1}',
    '@media (max-width:520px){.talvo-owner-row{flex-direction:column}}'
  ].join('\n');

  function language(win) {
    var doc = win.document;
    var lang = (doc && doc.documentElement && doc.documentElement.lang) ||
      (win.navigator && win.navigator.language) || 'en';
    var code = String(lang).slice(0, 2).toLowerCase();
    return Object.prototype.hasOwnProperty.call(TEXTS, code) ? code : 'en';
  }

  function createOwnerPrompt(deps) {
    var bag = deps || {};
    var win = bag.window || root;
    var pending = null;

    function rules() {
      var owner = bag.owner || win.TalvoStudentOwner;
      if (!owner) throw new Error('TalvoStudentOwnerUI: missing dependencies');
      return owner;
    }

    function installStyles(doc) {
      if (doc.getElementById(STYLE_ID)) return;
      var style = doc.createElement('style');
      style.id = STYLE_ID;
      style.textContent = STYLES;
      (doc.head || doc.documentElement).appendChild(style);
    }

    function el(doc, tag, className, text) {
      var node = doc.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    }

    function nameField(doc, name, label) {
      var wrap = el(doc, 'label');
      wrap.appendChild(el(doc, 'span', '', label));
      var input = doc.createElement('input');
      input.type = 'text';
      input.name = name;
      input.required = true;
      input.maxLength = 80;
      input.autocomplete = 'off';
      input.spellcheck = false;
      wrap.appendChild(input);
      return { wrap: wrap, input: input };
    }

    function prompt() {
      if (pending) return pending;
      var doc = win.document;
      var t = TEXTS[language(win)];
      installStyles(doc);

      var backdrop = el(doc, 'div', 'talvo-owner-backdrop');
      var form = el(doc, 'form', 'talvo-owner-dialog');
      form.setAttribute('role', 'dialog');
      form.setAttribute('aria-modal', 'true');
      form.setAttribute('aria-labelledby', 'talvoOwnerTitle');
      form.setAttribute('autocomplete', 'off');
      // Our own checks run on submit so the student always sees this dialog's texts.
      form.noValidate = true;
      var title = el(doc, 'h2', '', t.title);
      title.id = 'talvoOwnerTitle';
      form.appendChild(title);
      form.appendChild(el(doc, 'p', 'talvo-owner-explain', t.explain));
      var row = el(doc, 'div', 'talvo-owner-row');
      var first = nameField(doc, 'firstName', t.first);
      var last = nameField(doc, 'lastName', t.last);
      row.appendChild(first.wrap);
      row.appendChild(last.wrap);
      form.appendChild(row);
      var confirmLabel = el(doc, 'label', 'talvo-owner-confirm');
      var confirm = doc.createElement('input');
      confirm.type = 'checkbox';
      confirm.name = 'confirm';
      confirm.required = true;
      confirmLabel.appendChild(confirm);
      confirmLabel.appendChild(el(doc, 'span', '', t.agree));
      form.appendChild(confirmLabel);
      var error = el(doc, 'p', 'talvo-owner-error');
      error.setAttribute('role', 'alert');
      error.setAttribute('aria-live', 'assertive');
      form.appendChild(error);
      form.appendChild(el(doc, 'p', 'talvo-owner-info', t.info));
      var actions = el(doc, 'div', 'talvo-owner-actions');
      var cancel = el(doc, 'button', 'talvo-owner-cancel', t.cancel);
      cancel.type = 'button';
      var submit = el(doc, 'button', 'talvo-owner-primary', t.sign);
      submit.type = 'submit';
      actions.appendChild(cancel);
      actions.appendChild(submit);
      form.appendChild(actions);
      backdrop.appendChild(form);
      doc.body.appendChild(backdrop);

      var settle;
      pending = new Promise(function (resolve) { settle = resolve; });

      function finish(answer) {
        win.removeEventListener('keydown', onKey, true);
        if (backdrop.parentNode) backdrop.parentNode.removeChild(backdrop);
        pending = null;
        settle(answer);
      }

      function onKey(event) {
        if (event.key === 'Escape') {
          event.preventDefault();
          event.stopImmediatePropagation();
          finish(null);
        } else if (event.key === 'Tab' && !form.contains(doc.activeElement)) {
          event.preventDefault();
          first.input.focus();
        }
      }

      win.addEventListener('keydown', onKey, true);
      cancel.addEventListener('click', function () { finish(null); });
      form.addEventListener('submit', function (event) {
        event.preventDefault();
        if (!confirm.checked) {
          error.textContent = t.invalid;
          return;
        }
        var cleaned;
        try {
          cleaned = rules().names({ firstName: first.input.value, lastName: last.input.value });
        } catch (failure) {
          error.textContent = failure && failure.message ? failure.message : String(failure);
          return;
        }
        finish({ firstName: cleaned.firstName, lastName: cleaned.lastName });
      });
      first.input.focus();
      return pending;
    }

    return { prompt: prompt };
  }

  var ui = createOwnerPrompt({});
  root.TalvoStudentOwnerUI = Object.freeze({
    VERSION: VERSION,
    TEXTS: TEXTS,
    prompt: ui.prompt,
    createOwnerPrompt: createOwnerPrompt
  });
})(typeof window !== 'undefined' ? window : globalThis);
