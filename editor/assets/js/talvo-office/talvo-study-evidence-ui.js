// The "Evidence of Authorship" dialog: shows whether the open project's seal verifies and
// whether the journal can store its events. It only reads evidence; it never fails, never shows
// a stale answer from an earlier request, and never claims a seal it was not told verified.
(function (root) {
  'use strict';

  var VERSION = '1.3.0';
  var DIALOG_ID = 'talvoStudyEvidenceDialog';
  var TITLE_ID = 'talvoStudyEvidenceTitle';

  var TEXTS = {
    en: {
      title: 'Evidence of Authorship', group: 'Authorship', close: 'Close', loading: 'Checking status…',
      signed: 'File signature: verified', unsigned: 'File signature: unsigned',
      invalid: 'File signature: verification failed', unknown: 'File signature: unavailable',
      saving: 'Authorship evidence: saved automatically', failed: 'Authorship evidence: storage or verification failed'
    },
    hr: {
      title: 'Dokaz o autorstvu', group: 'Autorstvo', close: 'Zatvori', loading: 'Provjera statusa…',
      signed: 'Potpis datoteke: provjeren', unsigned: 'Potpis datoteke: nije potpisana',
      invalid: 'Potpis datoteke: provjera nije uspjela', unknown: 'Potpis datoteke: nije dostupan',
      saving: 'Dokaz o autorstvu: automatski se sprema', failed: 'Dokaz o autorstvu: spremanje ili provjera nije uspjela'
    },
    sl: {
      title: 'Dokazilo o avtorstvu', group: 'Avtorstvo', close: 'Zapri', loading: 'Preverjanje stanja…',
      signed: 'Podpis datoteke: preverjen', unsigned: 'Podpis datoteke: ni podpisana',
      invalid: 'Podpis datoteke: preverjanje ni uspelo', unknown: 'Podpis datoteke: ni na voljo',
      saving: 'Dokazilo o avtorstvu: shranjuje se samodejno', failed: 'Dokazilo o avtorstvu: shranjevanje ali preverjanje ni uspelo'
    }
  };

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  // The signature line for an evidence answer (null when the request failed).
  function signatureKey(data) {
    if (!isObject(data)) return 'unknown';
    var status = data.available && isObject(data.verification) ? data.verification.status : undefined;
    if (status === 'verified') return 'signed';
    if (status === 'modified' || status === 'invalid') return 'invalid';
    if (data.available && status !== 'unsigned') return 'unknown';
    return 'unsigned';
  }

  function createEvidenceDialog(deps) {
    var bag = deps || {};
    var win = bag.window || root;
    var doc = win.document;
    var request = 0;
    var dialog = null;

    function texts() {
      var lang = String((doc.documentElement && doc.documentElement.lang) || 'en').slice(0, 2).toLowerCase();
      return TEXTS[Object.prototype.hasOwnProperty.call(TEXTS, lang) ? lang : 'en'];
    }

    function desktop() {
      return bag.desktop || win.talvoDesktop || null;
    }

    function journalStatus() {
      var journal = bag.journal || win.TalvoAuthorshipJournal;
      try {
        return journal && typeof journal.status === 'function' ? journal.status() : 'error';
      } catch (error) {
        return 'error';
      }
    }

    function ensureDialog() {
      if (dialog) return dialog;
      dialog = doc.getElementById(DIALOG_ID);
      if (!dialog) {
        dialog = doc.createElement('dialog');
        dialog.id = DIALOG_ID;
        dialog.className = 'talvo-study-evidence-dialog';
        dialog.setAttribute('aria-labelledby', TITLE_ID);
        var head = doc.createElement('header');
        head.className = 'talvo-study-evidence-head';
        var heading = doc.createElement('h2');
        heading.id = TITLE_ID;
        head.appendChild(heading);
        var form = doc.createElement('form');
        form.method = 'dialog';
        var closer = doc.createElement('button');
        closer.type = 'submit';
        closer.autofocus = true;
        closer.setAttribute('data-evidence-close', '');
        closer.textContent = '\u00d7';
        form.appendChild(closer);
        head.appendChild(form);
        dialog.appendChild(head);
        var body = doc.createElement('div');
        body.className = 'talvo-study-evidence-body';
        body.setAttribute('data-evidence-body', '');
        body.setAttribute('aria-live', 'polite');
        dialog.appendChild(body);
        doc.body.appendChild(dialog);
      }
      dialog.addEventListener('click', function (event) {
        if (event.target !== dialog) return;
        var rect = dialog.getBoundingClientRect();
        var inside = event.clientX >= rect.left && event.clientX <= rect.right &&
          event.clientY >= rect.top && event.clientY <= rect.bottom;
        if (!inside) close();
      });
      var closeButton = dialog.querySelector('[data-evidence-close]');
      if (closeButton) closeButton.addEventListener('click', function (event) { event.preventDefault(); close(); });
      return dialog;
    }

    function isOpen() {
      return !!dialog && (dialog.open === true || dialog.hasAttribute('open'));
    }

    function body() {
      return ensureDialog().querySelector('[data-evidence-body]');
    }

    function setLabels() {
      var t = texts();
      var node = ensureDialog();
      var heading = node.querySelector('#' + TITLE_ID);
      if (heading) heading.textContent = t.title;
      var closeButton = node.querySelector('[data-evidence-close]');
      if (closeButton) closeButton.setAttribute('aria-label', t.close);
    }

    function render(data) {
      var t = texts();
      var signature = signatureKey(data);
      var storage = journalStatus() === 'ok' && signature !== 'invalid' ? 'saving' : 'failed';
      var target = body();
      target.textContent = '';
      [t[signature], t[storage]].forEach(function (line) {
        var p = doc.createElement('p');
        p.textContent = line;
        target.appendChild(p);
      });
    }

    function announceViewed(data) {
      var manifest = isObject(data.manifest) ? data.manifest : {};
      var owner = isObject(data.authorship) && isObject(data.authorship.studentOwner) ? data.authorship.studentOwner : {};
      var verified = isObject(data.verification) && data.verification.status === 'verified';
      doc.dispatchEvent(new win.CustomEvent('talvo:authorship-evidence-viewed', {
        detail: {
          projectId: manifest.projectId,
          contentSha256: manifest.contentSha256,
          signed: verified && typeof owner.fullName === 'string' && owner.fullName.trim() !== '',
          dirty: data.dirty === true
        }
      }));
    }

    function open() {
      request += 1;
      var mine = request;
      var node = ensureDialog();
      setLabels();
      if (!isOpen()) {
        if (typeof node.showModal === 'function') {
          try { node.showModal(); } catch (error) { node.setAttribute('open', ''); }
        } else {
          node.setAttribute('open', '');
        }
      }
      body().textContent = texts().loading;
      var api = desktop();
      var asked = Promise.resolve().then(function () {
        return api && typeof api.getCurrentEvidence === 'function' ? api.getCurrentEvidence() : null;
      }).catch(function () { return null; });
      return asked.then(function (data) {
        if (!isOpen() || mine !== request) return;
        render(data);
        if (isObject(data) && data.available) announceViewed(data);
      });
    }

    function close() {
      if (!dialog) return;
      if (typeof dialog.close === 'function' && dialog.open) {
        try { dialog.close(); } catch (error) { dialog.removeAttribute('open'); }
      }
      dialog.removeAttribute('open');
    }

    function refreshText() {
      var t = texts();
      Array.prototype.forEach.call(doc.querySelectorAll('[data-talvo-study-evidence-open]'), function (button) {
        var spans = button.querySelectorAll('span');
        if (spans.length) spans[spans.length - 1].textContent = t.title;
        var group = button.closest('.ribbon-group');
        var label = group && group.querySelector('.group-label');
        if (label) label.textContent = t.group;
      });
      if (isOpen()) return open();
      return Promise.resolve();
    }

    function install() {
      refreshText();
      win.addEventListener('talvo:authorship-journal-change', function () {
        if (isOpen()) open();
      });
      doc.addEventListener('click', function (event) {
        var target = event.target;
        var opener = target && typeof target.closest === 'function' ? target.closest('[data-talvo-study-evidence-open]') : null;
        if (opener) open();
      });
    }

    return { open: open, close: close, refreshText: refreshText, install: install, isOpen: isOpen };
  }

  var ui = createEvidenceDialog({});
  if (root.document) {
    if (root.document.readyState === 'loading') root.document.addEventListener('DOMContentLoaded', ui.install);
    else ui.install();
  }
  root.TalvoStudyEvidenceUI = Object.freeze({
    VERSION: VERSION,
    TEXTS: TEXTS,
    open: ui.open,
    close: ui.close,
    refreshText: ui.refreshText,
    signatureKey: signatureKey,
    createEvidenceDialog: createEvidenceDialog
  });
})(typeof window !== 'undefined' ? window : globalThis);
