// The settings runtime: loads the user's settings through the suite service, applies language,
// appearance and interface scale to the page, answers the measurement unit, profile and font
// preferences, asks about unsaved changes and keeps the document's window title state. It
// never writes settings on its own.
(function (global) {
  'use strict';

  var VERSION = '1.2.0';
  var LANGUAGES = ['en', 'hr', 'sl'];
  var SCALES = [100, 125, 150, 175, 200];
  var UNITS = ['mm', 'inch', 'px'];
  var LEGACY_UNIT_KEY = 'talvo-document-measurement-unit';
  var INITIALS_LIMIT = 12;
  var DEFAULTS = Object.freeze({
    ui: { language: 'system', appearance: 'system', scale: 100 },
    user: { name: '', initials: '', organization: '', email: '' },
    files: { autosaveRecovery: true, autosaveIntervalSeconds: 30 },
    recent: { limit: 30 }
  });
  var CONFIRM_TEXTS = Object.freeze({
    en: { title: 'Unsaved changes', detail: 'Save your changes before continuing?', dontSave: 'Don\u2019t Save', cancel: 'Cancel', save: 'Save' },
    hr: { title: 'Nespremljene izmjene', detail: 'Želite li spremiti izmjene prije nastavka?', dontSave: 'Nemoj spremiti', cancel: 'Odustani', save: 'Spremi' },
    sl: { title: 'Neshranjene spremembe', detail: 'Ali želite shraniti spremembe pred nadaljevanjem?', dontSave: 'Ne shrani', cancel: 'Prekliči', save: 'Shrani' }
  });

  var win = global;
  var cache = copy(DEFAULTS);
  var suite = null;
  var bound = false;

  function isPlain(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function copy(value) {
    if (value === undefined) return undefined;
    try { return JSON.parse(JSON.stringify(value)); } catch (error) { return value; }
  }

  function escapeHtml(value) {
    return text(value).replace(/[&<>"']/g, function (ch) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[ch];
    });
  }

  function uiValue(key) {
    return isPlain(cache.ui) ? cache.ui[key] : undefined;
  }

  function resolveLanguage(value) {
    if (LANGUAGES.indexOf(value) >= 0) return value;
    var system = '';
    try { system = text(win.navigator && win.navigator.language).slice(0, 2).toLowerCase(); } catch (error) { system = ''; }
    return LANGUAGES.indexOf(system) >= 0 ? system : 'en';
  }

  function resolveAppearance(value) {
    if (value === 'light' || value === 'dark') return value;
    try {
      return win.matchMedia && win.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
    } catch (error) {
      return 'light';
    }
  }

  function resolveInterfaceScale(value) {
    var n = Number(value);
    return SCALES.indexOf(n) >= 0 ? n : 100;
  }

  function normalizeProfile(value) {
    var source = isPlain(value) ? value : {};
    var name = text(source.name).trim();
    var initials = text(source.initials).trim();
    if (!initials) {
      initials = name.split(/\s+/).filter(Boolean).slice(0, 3).map(function (word) {
        return word.charAt(0).toUpperCase();
      }).join('');
    }
    return Object.freeze({
      name: name,
      initials: initials.slice(0, INITIALS_LIMIT),
      organization: text(source.organization).trim(),
      email: text(source.email).trim()
    });
  }

  function normalizeFontPrefs(value) {
    var source = isPlain(value) ? value : {};
    var seen = [];
    var disabled = [];
    (Array.isArray(source.disabled) ? source.disabled : []).forEach(function (item) {
      var name = text(item).trim();
      if (!name || seen.indexOf(name.toLowerCase()) >= 0) return;
      seen.push(name.toLowerCase());
      disabled.push(name);
    });
    return Object.freeze({ disabled: Object.freeze(disabled) });
  }

  function fontIsActive(family, prefs) {
    var name = text(family).trim().toLowerCase();
    if (!name) return false;
    var list = normalizeFontPrefs(prefs || cache.fonts).disabled;
    return !list.some(function (item) { return item.toLowerCase() === name; });
  }

  function filterFontCatalog(catalogue, prefs, documentFonts) {
    var used = (Array.isArray(documentFonts) ? documentFonts : []).map(function (name) {
      return text(name).trim().toLowerCase();
    });
    return (Array.isArray(catalogue) ? catalogue : []).filter(function (entry) {
      var family = text(isPlain(entry) ? entry.family : entry).trim();
      if (!family) return false;
      return fontIsActive(family, prefs) || used.indexOf(family.toLowerCase()) >= 0;
    });
  }

  function measurementUnit() {
    var unit = uiValue('measurementUnit');
    if (UNITS.indexOf(unit) >= 0) return unit;
    try {
      var legacy = win.localStorage && win.localStorage.getItem(LEGACY_UNIT_KEY);
      if (UNITS.indexOf(legacy) >= 0) return legacy;
    } catch (error) { /* storage unavailable */ }
    return 'mm';
  }

  function current() {
    return copy(cache);
  }

  function load() {
    if (!suite || !suite.settings) return Promise.resolve(current());
    return Promise.resolve(suite.settings.all()).then(function (settings) {
      var next = isPlain(settings) ? copy(settings) : copy(DEFAULTS);
      next.user = Object.assign({}, normalizeProfile(next.user));
      next.fonts = Object.assign({}, next.fonts, { disabled: normalizeFontPrefs(next.fonts).disabled.slice() });
      cache = next;
      return current();
    });
  }

  function applyRuntime() {
    var language = resolveLanguage(uiValue('language'));
    var appearance = resolveAppearance(uiValue('appearance'));
    var scale = resolveInterfaceScale(uiValue('scale'));
    try {
      var root = win.document.documentElement;
      root.setAttribute('lang', language);
      root.setAttribute('data-theme', appearance);
      root.setAttribute('data-interface-scale', String(scale));
      root.style.setProperty('--talvo-interface-scale', String(scale / 100));
    } catch (error) { /* no page root */ }
    return { language: language, appearance: appearance, scale: scale };
  }

  function bindPage() {
    if (bound || !win.document) return;
    bound = true;
    win.document.addEventListener('wheel', function (event) {
      if (event.ctrlKey || event.metaKey) event.preventDefault();
    }, { capture: true, passive: false });
    win.document.addEventListener('click', function (event) {
      var target = event.target;
      var opener = target && typeof target.closest === 'function' ? target.closest('[data-talvo-office-settings-open]') : null;
      if (!opener) return;
      event.preventDefault();
      var api = win.TalvoSettings;
      if (api && typeof api.open === 'function') {
        Promise.resolve().then(api.open).catch(function (error) { win.console.warn('[Talvo settings]', error); });
      }
    });
  }

  function install(target, options) {
    if (target) win = target;
    var opts = isPlain(options) ? options : {};
    suite = opts.suiteServices || win.TalvoSuite || null;
    if (!suite) return Promise.resolve(null);
    return load().catch(function (error) {
      win.console.warn('[Talvo settings] Could not load settings:', error);
      return current();
    }).then(function () {
      applyRuntime();
      win.TalvoSettings = api;
      try {
        win.dispatchEvent(new win.CustomEvent('talvo:office-settings-loaded', { detail: current() }));
      } catch (error) { /* no listeners */ }
      bindPage();
      return current();
    });
  }

  function confirmLanguage() {
    var lang = '';
    try { lang = text(win.document.documentElement.getAttribute('lang')).split('-')[0].toLowerCase(); } catch (error) { lang = ''; }
    return LANGUAGES.indexOf(lang) >= 0 ? lang : resolveLanguage(uiValue('language'));
  }

  function confirmUnsavedChanges(options) {
    var doc = win.document;
    if (!doc || !doc.body) return Promise.resolve('cancel');
    var opts = isPlain(options) ? options : {};
    var texts = CONFIRM_TEXTS[confirmLanguage()] || CONFIRM_TEXTS.en;
    function pick(given, fallback) {
      var value = text(given).trim();
      return value || fallback || '';
    }
    var title = pick(opts.title, texts.title);
    var detail = pick(opts.detail, texts.detail);
    var buttons = [
      ['discard', pick(opts.dontSaveLabel, texts.dontSave), ''],
      ['cancel', pick(opts.cancelLabel, texts.cancel), ''],
      ['save', pick(opts.saveLabel, texts.save), 'primary']
    ];
    var backdrop = doc.createElement('div');
    backdrop.className = 'talvo-settings-backdrop talvo-confirm-backdrop';
    backdrop.innerHTML =
      '<section class="talvo-ui-dialog-card talvo-confirm-dialog" role="alertdialog" aria-modal="true" aria-labelledby="talvoConfirmTitle">' +
      '<header class="talvo-confirm-header"><h2 id="talvoConfirmTitle">' + escapeHtml(title) + '</h2></header>' +
      '<div class="talvo-confirm-body"><p>' + escapeHtml(detail) + '</p></div>' +
      '<footer class="talvo-settings-actions talvo-confirm-actions">' +
      buttons.map(function (b) {
        return '<button type="button"' + (b[2] ? ' class="' + b[2] + '"' : '') + ' data-confirm="' + b[0] + '">' + escapeHtml(b[1]) + '</button>';
      }).join('') +
      '</footer></section>';
    doc.body.appendChild(backdrop);
    try {
      if (win.TalvoIcons && typeof win.TalvoIcons.hydrate === 'function') win.TalvoIcons.hydrate(backdrop);
    } catch (error) { /* icons are decoration */ }
    var saveButton = backdrop.querySelector('[data-confirm="save"]');
    try { saveButton.focus(); } catch (error) { /* focus is best effort */ }

    return new Promise(function (resolve) {
      var settled = false;
      function settle(result) {
        if (settled) return;
        settled = true;
        win.removeEventListener('keydown', onKey, true);
        if (backdrop.parentNode) backdrop.parentNode.removeChild(backdrop);
        resolve(result);
      }
      function onKey(event) {
        if (event.key === 'Escape') {
          event.preventDefault();
          settle('cancel');
        }
      }
      win.addEventListener('keydown', onKey, true);
      backdrop.addEventListener('click', function (event) {
        if (event.target === backdrop) {
          settle('cancel');
          return;
        }
        var button = event.target && event.target.closest ? event.target.closest('[data-confirm]') : null;
        if (button && backdrop.contains(button)) settle(button.getAttribute('data-confirm'));
      });
    });
  }

  function createDocumentState(options) {
    var opts = isPlain(options) ? options : {};
    var appName = opts.appName === undefined ? 'Talvo Voduz' : text(opts.appName);
    var getTitle = typeof opts.getTitle === 'function' ? opts.getTitle : function () { return ''; };
    var state = { dirty: false, saving: false, recovered: false, readOnly: false, title: '' };

    function host() {
      return opts.desktop || win.talvoDesktop || null;
    }

    function snapshot() {
      return Object.freeze(Object.assign({}, state));
    }

    function sync(patch) {
      if (isPlain(patch)) Object.keys(patch).forEach(function (key) { state[key] = patch[key]; });
      var title = text(state.title).trim();
      if (!title) {
        try { title = text(getTitle()).trim(); } catch (error) { title = ''; }
      }
      title = title || 'Untitled';
      var flags = { title: title, appName: appName, dirty: !!state.dirty, saving: !!state.saving, recovered: !!state.recovered, readOnly: !!state.readOnly };
      var ui = win.TalvoUI;
      var label = ui && typeof ui.documentWindowTitle === 'function'
        ? ui.documentWindowTitle(flags)
        : (flags.dirty ? '\u2022 ' : '') + title + ' \u2014 ' + appName;
      try { win.document.title = label; } catch (error) { /* swallowed by design */ }
      try {
        var desk = host();
        desk.setDocumentTitle(title);
        desk.setDirtyState(!!state.dirty);
      } catch (error) { /* swallowed by design */ }
      try {
        if (typeof opts.onChange === 'function') {
          opts.onChange(Object.freeze(Object.assign({}, state, { title: title, label: label })));
        }
      } catch (error) { /* swallowed by design */ }
      return label;
    }

    return Object.freeze({
      state: snapshot,
      sync: sync,
      setTitle: function (value) { return sync({ title: text(value) }); },
      setDirty: function (value) { return sync({ dirty: !!value }); },
      setSaving: function (value) { return sync({ saving: !!value }); },
      setRecovered: function (value) { return sync({ recovered: !!value }); },
      setReadOnly: function (value) { return sync({ readOnly: !!value }); },
      reset: function () { return sync({ dirty: false, saving: false, recovered: false, readOnly: false }); }
    });
  }

  // The settings dialog, made on first use and kept in the page.
  var dialog = null;
  function open() {
    var D = win.TalvoSettingsDialog;
    if (!D) return Promise.reject(new Error('The settings dialog is unavailable.'));
    if (!dialog) {
      dialog = D.createSettingsDialog({
        window: win,
        load: load,
        applyRuntime: applyRuntime,
        update: function (groups) {
          if (!suite || !suite.settings) return Promise.resolve(false);
          return suite.settings.update(groups);
        },
        normalizeProfile: normalizeProfile,
        measurementUnit: measurementUnit,
        resolveLanguage: resolveLanguage
      });
    }
    return dialog.open();
  }

  var api = Object.freeze({
    VERSION: VERSION,
    install: install,
    open: open,
    load: load,
    current: current,
    measurementUnit: measurementUnit,
    profile: function () { return normalizeProfile(cache.user); },
    fontPrefs: function () { return normalizeFontPrefs(cache.fonts); },
    normalizeProfile: normalizeProfile,
    normalizeFontPrefs: normalizeFontPrefs,
    fontIsActive: fontIsActive,
    filterFontCatalog: filterFontCatalog,
    resolveLanguage: resolveLanguage,
    resolveAppearance: resolveAppearance,
    resolveInterfaceScale: resolveInterfaceScale,
    applyRuntime: applyRuntime,
    confirmUnsavedChanges: confirmUnsavedChanges,
    createDocumentState: createDocumentState
  });

  global.TalvoOfficeSettings = api;
})(window);
