// The settings dialog: four tabs (general, fonts, user, files) over the user's settings object.
// Save writes every field in one settings update and applies it at once; closing without saving
// writes nothing, and a failed write keeps the dialog open with the old settings in force.
(function (global) {
  'use strict';

  var VERSION = '1.0.0';
  var LOG = '[Talvo settings]';
  var SCALES = [100, 125, 150, 175, 200];
  var TABS = ['general', 'fonts', 'user', 'files'];
  var CATEGORIES = ['sans-serif', 'serif', 'display', 'handwriting', 'monospace', 'other'];
  var CATEGORY_KEYS = {
    'sans-serif': 'fontCategorySansSerif', serif: 'fontCategorySerif', display: 'fontCategoryDisplay',
    handwriting: 'fontCategoryHandwriting', monospace: 'fontCategoryMonospace', other: 'fontCategoryOther'
  };
  var RECENT = { fallback: 30, min: 1, max: 100 };
  var INTERVAL = { fallback: 30, min: 15, max: 300 };
  var INITIALS_LIMIT = 12;
  var UNIT_LABELS = {
    en: { mm: 'Millimetres (mm)', inch: 'Inches (in)', px: 'Pixels (px)' },
    hr: { mm: 'Milimetri (mm)', inch: 'Inči (in)', px: 'Pikseli (px)' },
    sl: { mm: 'Milimetri (mm)', inch: 'Palci (in)', px: 'Slikovne pike (px)' }
  };
  // The dialog's own texts, used where the shared catalogue has none.
  var TEXTS = {
    en: {
      settings: 'Settings', general: 'General', fonts: 'Fonts', user: 'User', files: 'Files', language: 'Language',
      appearance: 'Appearance', interfaceScaling: 'Interface Scaling', measurementUnits: 'Measurement', system: 'System',
      light: 'Light', dark: 'Dark', name: 'Name', initials: 'Initials', organization: 'Organization', email: 'Email',
      recentLimit: 'Recent documents limit', autosave: 'Save recovery information automatically',
      autosaveInterval: 'Recovery interval (seconds)', fontSearch: 'Search fonts', selectAll: 'Select all',
      selectNone: 'Select none', bundled: 'Bundled', systemFonts: 'System fonts', fontCategorySansSerif: 'Sans Serif',
      fontCategorySerif: 'Serif', fontCategoryDisplay: 'Display', fontCategoryHandwriting: 'Handwriting',
      fontCategoryMonospace: 'Monospace', fontCategoryOther: 'Other', cancel: 'Cancel', save: 'Save', close: 'Close',
      settingsSaveError: 'Settings could not be saved.',
      metadataHelp: 'These details are used as author metadata in Office files and for future comments/review features.',
      fontHelp: 'Disabled fonts stay readable in existing documents but are hidden from new font choices.'
    },
    hr: {
      settings: 'Postavke', general: 'Općenito', fonts: 'Fontovi', user: 'Korisnik', files: 'Datoteke', language: 'Jezik',
      appearance: 'Izgled', interfaceScaling: 'Skaliranje sučelja', measurementUnits: 'Mjerne jedinice', system: 'Sustav',
      light: 'Svijetlo', dark: 'Tamno', name: 'Ime i prezime', initials: 'Inicijali', organization: 'Organizacija',
      email: 'E-mail', recentLimit: 'Broj nedavnih dokumenata', autosave: 'Automatski spremaj podatke za oporavak',
      autosaveInterval: 'Interval oporavka (sekunde)', fontSearch: 'Pretraži fontove', selectAll: 'Označi sve',
      selectNone: 'Poništi sve', bundled: 'Ugrađeni', systemFonts: 'Sistemski fontovi', fontCategorySansSerif: 'Bez serifa',
      fontCategorySerif: 'Sa serifima', fontCategoryDisplay: 'Ukrasni', fontCategoryHandwriting: 'Rukopisni',
      fontCategoryMonospace: 'Jednake širine', fontCategoryOther: 'Ostalo', cancel: 'Odustani', save: 'Spremi',
      close: 'Zatvori', settingsSaveError: 'Postavke nije moguće spremiti.',
      metadataHelp: 'Ovi se podaci koriste kao metapodaci autora u Office datotekama te za buduće komentare i praćenje izmjena.',
      fontHelp: 'Deaktivirani fontovi ostaju čitljivi u postojećim dokumentima, ali se ne nude za novi odabir.'
    },
    sl: {
      settings: 'Nastavitve', general: 'Splošno', fonts: 'Pisave', user: 'Uporabnik', files: 'Datoteke', language: 'Jezik',
      appearance: 'Videz', interfaceScaling: 'Povečava vmesnika', measurementUnits: 'Merske enote', system: 'Sistem',
      light: 'Svetlo', dark: 'Temno', name: 'Ime in priimek', initials: 'Inicialke', organization: 'Organizacija',
      email: 'E-pošta', recentLimit: 'Število nedavnih dokumentov', autosave: 'Samodejno shranjuj podatke za obnovitev',
      autosaveInterval: 'Interval obnovitve (sekunde)', fontSearch: 'Išči pisave', selectAll: 'Izberi vse',
      selectNone: 'Počisti izbor', bundled: 'Vgrajene', systemFonts: 'Sistemske pisave', fontCategorySansSerif: 'Brez serifov',
      fontCategorySerif: 'S serifi', fontCategoryDisplay: 'Okrasne', fontCategoryHandwriting: 'Rokopisne',
      fontCategoryMonospace: 'Enake širine', fontCategoryOther: 'Drugo', cancel: 'Prekliči', save: 'Shrani',
      close: 'Zapri', settingsSaveError: 'Nastavitev ni bilo mogoče shraniti.',
      metadataHelp: 'Ti podatki se uporabljajo kot metapodatki avtorja v Office datotekah ter za prihodnje komentarje in sledenje spremembam.',
      fontHelp: 'Onemogočene pisave ostanejo berljive v obstoječih dokumentih, vendar niso ponujene za novo izbiro.'
    }
  };

  var MARKUP = [
    '<section class="talvo-ui-dialog-card talvo-settings-dialog" role="dialog" aria-modal="true" aria-labelledby="talvoSettingsTitle">',
    '<header class="talvo-settings-header"><h2 id="talvoSettingsTitle"></h2>',
    '<button type="button" class="talvo-settings-close" aria-label="Close">×</button></header>',
    '<div class="talvo-settings-layout"><nav class="talvo-settings-tabs">',
    TABS.map(function (tab) { return '<button type="button" data-settings-tab="' + tab + '"></button>'; }).join(''),
    '</nav><div class="talvo-settings-content">',
    '<section data-settings-pane="general"><div class="talvo-settings-general-grid">',
    '<label><span data-k="language"></span><select data-setting="ui.language"><option value="system"></option>',
    '<option value="en">English</option><option value="hr">Hrvatski</option><option value="sl">Slovenščina</option></select></label>',
    '<label><span data-k="appearance"></span><select data-setting="ui.appearance"><option value="system"></option>',
    '<option value="light"></option><option value="dark"></option></select></label>',
    '<label><span data-k="interfaceScaling"></span><select data-setting="ui.scale">',
    SCALES.map(function (s) { return '<option value="' + s + '">' + s + '%</option>'; }).join(''), '</select></label>',
    '<label class="talvo-measurement-setting" hidden><span data-k="measurementUnits"></span>',
    '<select data-setting="ui.measurementUnit"></select></label>',
    '</div></section>',
    '<section data-settings-pane="fonts" class="hidden"><p class="talvo-settings-help" data-k="fontHelp"></p>',
    '<div class="talvo-settings-font-tools"><input type="search" data-font-search>',
    '<button type="button" data-font-all="1"></button><button type="button" data-font-all="0"></button></div>',
    '<div class="talvo-settings-font-list" data-font-list></div></section>',
    '<section data-settings-pane="user" class="hidden"><p class="talvo-settings-help" data-k="metadataHelp"></p>',
    '<div class="talvo-settings-grid">',
    '<label><span data-k="name"></span><input type="text" autocomplete="name" data-setting="user.name"></label>',
    '<label><span data-k="initials"></span><input type="text" maxlength="' + INITIALS_LIMIT + '" data-setting="user.initials"></label>',
    '<label><span data-k="organization"></span><input type="text" autocomplete="organization" data-setting="user.organization"></label>',
    '<label><span data-k="email"></span><input type="email" autocomplete="email" data-setting="user.email"></label>',
    '</div></section>',
    '<section data-settings-pane="files" class="hidden"><div class="talvo-settings-grid">',
    '<label><span data-k="recentLimit"></span><input type="number" min="1" max="100" step="1" data-setting="recent.limit"></label>',
    '<label class="talvo-settings-check"><input type="checkbox" data-setting="files.autosaveRecovery"><span data-k="autosave"></span></label>',
    '<label><span data-k="autosaveInterval"></span><input type="number" min="15" max="300" step="5" data-setting="files.autosaveIntervalSeconds"></label>',
    '</div></section>',
    '</div></div>',
    '<p class="talvo-settings-error" data-settings-error role="alert" hidden></p>',
    '<footer class="talvo-settings-actions"><button type="button" data-settings-cancel></button>',
    '<button type="button" class="primary" data-settings-save></button></footer>',
    '</section>'
  ].join('');

  function text(value) { return value === undefined || value === null ? '' : String(value); }
  function isPlain(value) { return !!value && typeof value === 'object' && !Array.isArray(value); }
  function escapeHtml(value) {
    return text(value).replace(/[&<>"']/g, function (ch) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[ch];
    });
  }

  // A number field: the fallback when it is not a number or 0, then kept within its limits.
  function boundedNumber(value, limits, whole) {
    var n = Number(text(value).trim());
    if (!text(value).trim() || !Number.isFinite(n) || n === 0) n = limits.fallback;
    if (whole) n = Math.round(n);
    return Math.min(limits.max, Math.max(limits.min, n));
  }

  function categoryOf(entry) {
    var c = text(entry && entry.category);
    return CATEGORIES.indexOf(c) >= 0 ? c : 'other';
  }

  function createSettingsDialog(deps) {
    var d = deps || {};
    ['window', 'load', 'applyRuntime', 'update', 'normalizeProfile', 'measurementUnit', 'resolveLanguage']
      .forEach(function (name) { if (!d[name]) throw new Error('TalvoSettingsDialog: missing dependencies'); });
    var win = d.window;
    var doc = win.document;
    var backdrop = null;
    var catalogue = [];
    var disabled = new Set();
    var storedDisabled = [];
    var language = 'en';
    var saving = false;

    function tr(key) {
      var own = (TEXTS[language] && TEXTS[language][key]) || TEXTS.en[key] || key;
      var I18n = win.TalvoOfficeI18n;
      return I18n && typeof I18n.t === 'function' ? I18n.t(key, language, own) : own;
    }

    function $(selector) { return backdrop.querySelector(selector); }
    function $$(selector) { return Array.prototype.slice.call(backdrop.querySelectorAll(selector)); }
    function control(key) { return $('[data-setting="' + key + '"]'); }

    function create() {
      backdrop = doc.createElement('div');
      backdrop.id = 'talvoOfficeSettingsDialog';
      backdrop.className = 'talvo-settings-backdrop hidden';
      backdrop.innerHTML = MARKUP;
      doc.body.appendChild(backdrop);
      $('.talvo-settings-close').addEventListener('click', close);
      $('[data-settings-cancel]').addEventListener('click', close);
      $('[data-settings-save]').addEventListener('click', function () { save(); });
      backdrop.addEventListener('pointerdown', function (event) { if (event.target === backdrop) close(); });
      // Like every other dialog of the editor, Escape leaves without saving.
      doc.addEventListener('keydown', function (event) {
        if (event.key !== 'Escape' || backdrop.classList.contains('hidden')) return;
        event.preventDefault();
        event.stopPropagation();
        close();
      }, true);
      $$('[data-settings-tab]').forEach(function (button) {
        button.addEventListener('click', function () { selectTab(button.getAttribute('data-settings-tab')); });
      });
      $('[data-font-search]').addEventListener('input', renderFonts);
      $$('[data-font-all]').forEach(function (button) {
        button.addEventListener('click', function () { setAllShown(button.getAttribute('data-font-all') === '1'); });
      });
      $('[data-font-list]').addEventListener('change', onFontChange);
    }

    function localize() {
      $('#talvoSettingsTitle').textContent = tr('settings');
      $('.talvo-settings-close').setAttribute('aria-label', tr('close'));
      $$('[data-settings-tab]').forEach(function (b) { b.textContent = tr(b.getAttribute('data-settings-tab')); });
      $$('[data-k]').forEach(function (el) { el.textContent = tr(el.getAttribute('data-k')); });
      var row = $('.talvo-measurement-setting');
      row.hidden = false;
      var labels = UNIT_LABELS[language] || UNIT_LABELS.en;
      control('ui.measurementUnit').innerHTML = ['mm', 'inch', 'px'].map(function (unit) {
        return '<option value="' + unit + '">' + escapeHtml(labels[unit]) + '</option>';
      }).join('');
      $('[data-font-search]').setAttribute('placeholder', tr('fontSearch'));
      $('[data-font-all="1"]').textContent = tr('selectAll');
      $('[data-font-all="0"]').textContent = tr('selectNone');
      $('[data-settings-cancel]').textContent = tr('cancel');
      $('[data-settings-save]').textContent = tr('save');
      $$('option[value="system"],option[value="light"],option[value="dark"]').forEach(function (o) { o.textContent = tr(o.value); });
    }

    function selectTab(name) {
      $$('[data-settings-tab]').forEach(function (b) { b.classList.toggle('active', b.getAttribute('data-settings-tab') === name); });
      $$('[data-settings-pane]').forEach(function (p) { p.classList.toggle('hidden', p.getAttribute('data-settings-pane') !== name); });
    }

    function fill(settings) {
      var ui = isPlain(settings.ui) ? settings.ui : {};
      var user = isPlain(settings.user) ? settings.user : {};
      var files = isPlain(settings.files) ? settings.files : {};
      var recent = isPlain(settings.recent) ? settings.recent : {};
      control('ui.language').value = ['en', 'hr', 'sl'].indexOf(ui.language) >= 0 ? ui.language : 'system';
      control('ui.appearance').value = ui.appearance === 'light' || ui.appearance === 'dark' ? ui.appearance : 'system';
      control('ui.scale').value = String(SCALES.indexOf(Number(ui.scale)) >= 0 ? Number(ui.scale) : 100);
      control('ui.measurementUnit').value = d.measurementUnit();
      ['name', 'initials', 'organization', 'email'].forEach(function (k) { control('user.' + k).value = text(user[k]); });
      control('recent.limit').value = String(Number(recent.limit) || RECENT.fallback);
      control('files.autosaveRecovery').checked = files.autosaveRecovery !== false;
      control('files.autosaveIntervalSeconds').value = String(Number(files.autosaveIntervalSeconds) || INTERVAL.fallback);
    }

    function renderFonts() {
      var search = text($('[data-font-search]').value).trim().toLowerCase();
      var shown = catalogue.filter(function (e) { return e.family.toLowerCase().indexOf(search) >= 0; });
      var collator = new Intl.Collator('en', { sensitivity: 'base' });
      var html = '';
      CATEGORIES.forEach(function (category) {
        var group = shown.filter(function (e) { return categoryOf(e) === category; })
          .sort(function (a, b) { return collator.compare(a.family, b.family); });
        if (!group.length) return;
        var allOn = group.every(function (e) { return !disabled.has(e.family.toLowerCase()); });
        html += '<section class="talvo-settings-font-family" data-font-category="' + category + '">' +
          '<label class="talvo-settings-font-family-heading"><input type="checkbox" data-font-group-toggle="' + category + '"' +
          (allOn ? ' checked' : '') + '><strong>' + escapeHtml(tr(CATEGORY_KEYS[category])) + '</strong><span>' + group.length + '</span></label>' +
          group.map(function (e) {
            var note = e.bundled ? tr('bundled') : (e.system ? tr('systemFonts') : '');
            return '<label class="talvo-settings-font-row"><input type="checkbox" data-font-family="' + escapeHtml(e.family) + '"' +
              (disabled.has(e.family.toLowerCase()) ? '' : ' checked') + '><span style="font-family: &quot;' +
              escapeHtml(e.family.replace(/["\\]/g, '')) + '&quot;">' + escapeHtml(e.family) + '</span><small>' + escapeHtml(note) + '</small></label>';
          }).join('') + '</section>';
      });
      $('[data-font-list]').innerHTML = html;
      $$('[data-font-group-toggle]').forEach(updateGroupBox);
    }

    function updateGroupBox(box) {
      var section = box.closest('section');
      var rows = Array.prototype.slice.call(section.querySelectorAll('[data-font-family]'));
      var on = rows.filter(function (r) { return r.checked; }).length;
      box.checked = on === rows.length;
      box.indeterminate = on > 0 && on < rows.length;
    }

    function setFamily(box, on) {
      box.checked = on;
      var key = box.getAttribute('data-font-family').toLowerCase();
      if (on) disabled.delete(key); else disabled.add(key);
    }

    function onFontChange(event) {
      var box = event.target;
      if (box.hasAttribute('data-font-family')) {
        setFamily(box, box.checked);
        updateGroupBox(box.closest('section').querySelector('[data-font-group-toggle]'));
      } else if (box.hasAttribute('data-font-group-toggle')) {
        Array.prototype.slice.call(box.closest('section').querySelectorAll('[data-font-family]'))
          .forEach(function (row) { setFamily(row, box.checked); });
        updateGroupBox(box);
      }
    }

    function setAllShown(on) {
      $$('[data-font-family]').forEach(function (row) { setFamily(row, on); });
      $$('[data-font-group-toggle]').forEach(updateGroupBox);
    }

    function loadFonts(settings) {
      var F = win.TalvoFonts;
      var fonts = isPlain(settings.fonts) ? settings.fonts : {};
      storedDisabled = (Array.isArray(fonts.disabled) ? fonts.disabled : []).map(text).filter(Boolean);
      disabled = new Set(storedDisabled.map(function (n) { return n.toLowerCase(); }));
      if (!F) { catalogue = []; return Promise.resolve(); }
      return Promise.resolve(F.enumerateSystemFonts(win.TalvoPlatform && win.TalvoPlatform.fonts))
        .catch(function () { return []; })
        .then(function (system) { catalogue = F.buildCatalog({ systemFonts: system }); });
    }

    function disabledNames() {
      var out = [];
      var spelled = {};
      catalogue.forEach(function (e) { spelled[e.family.toLowerCase()] = e.family; });
      storedDisabled.forEach(function (n) { if (!spelled[n.toLowerCase()]) spelled[n.toLowerCase()] = n; });
      disabled.forEach(function (key) { out.push(spelled[key] || key); });
      return out;
    }

    function open() {
      return Promise.resolve(d.load()).then(function (settings) {
        var current = isPlain(settings) ? settings : {};
        if (!backdrop) create();
        language = d.resolveLanguage(isPlain(current.ui) ? current.ui.language : undefined);
        localize();
        $('[data-settings-error]').hidden = true;
        fill(current);
        $('[data-font-search]').value = '';
        return loadFonts(current);
      }).then(function () {
        renderFonts();
        selectTab('general');
        backdrop.classList.remove('hidden');
        var icons = win.TalvoIcons;
        if (icons && typeof icons.hydrate === 'function') { try { icons.hydrate(backdrop); } catch (error) { /* icons are decoration */ } }
        return backdrop;
      });
    }

    function close() {
      if (backdrop) backdrop.classList.add('hidden');
    }

    function collect() {
      var pick = function (key) { return text(control(key).value) || 'system'; };
      var scale = Number(control('ui.scale').value);
      return {
        ui: {
          language: pick('ui.language'), appearance: pick('ui.appearance'),
          scale: SCALES.indexOf(scale) >= 0 ? scale : 100, measurementUnit: text(control('ui.measurementUnit').value)
        },
        user: Object.assign({}, d.normalizeProfile({
          name: control('user.name').value, initials: control('user.initials').value,
          organization: control('user.organization').value, email: control('user.email').value
        })),
        fonts: { disabled: disabledNames() },
        recent: { limit: boundedNumber(control('recent.limit').value, RECENT, true) },
        files: {
          autosaveRecovery: !!control('files.autosaveRecovery').checked,
          autosaveIntervalSeconds: boundedNumber(control('files.autosaveIntervalSeconds').value, INTERVAL, false)
        }
      };
    }

    function save() {
      var button = $('[data-settings-save]');
      if (saving || button.disabled) return Promise.resolve(null);
      saving = true;
      button.disabled = true;
      var error = $('[data-settings-error]');
      error.hidden = true;
      return Promise.resolve().then(function () { return d.update(collect()); }).then(function (ok) {
        if (ok === false) throw new Error('the settings store refused the write');
        return d.load();
      }).then(function (settings) {
        d.applyRuntime();
        close();
        var detail = JSON.parse(JSON.stringify(settings || {}));
        win.dispatchEvent(new win.CustomEvent('talvo:office-settings-applied', { detail: detail }));
        return detail;
      }).catch(function (failure) {
        win.console.error(LOG, failure);
        error.textContent = tr('settingsSaveError');
        error.hidden = false;
        return null;
      }).then(function (result) {
        saving = false;
        button.disabled = false;
        return result;
      });
    }

    return Object.freeze({ open: open, close: close, save: save, element: function () { return backdrop; } });
  }

  global.TalvoSettingsDialog = Object.freeze({
    VERSION: VERSION,
    createSettingsDialog: createSettingsDialog,
    boundedNumber: boundedNumber
  });
})(window);
