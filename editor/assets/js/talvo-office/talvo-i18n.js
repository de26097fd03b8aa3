// The shared translation layer: the built-in shell catalogue in English, Croatian and Slovenian,
// the lookups and the loader that merges the application's catalogue files over it. Lookups
// never fail: a missing text falls back to English, the caller's text, then a readable key.
(function (global) {
  'use strict';

  var VERSION = '1.5.0';
  var MODULE = 'TalvoOfficeI18n';
  var LOCALES = ['en', 'hr', 'sl'];
  var LOCALE_EVENT = 'talvo:locale-changed';

  function deepFreeze(value) {
    Object.keys(value).forEach(function (key) {
      if (value[key] && typeof value[key] === 'object') deepFreeze(value[key]);
    });
    return Object.freeze(value);
  }

  var CATALOG = deepFreeze({
    en: {
      file: "File",
      home: "Home",
      insert: "Insert",
      layout: "Layout",
      review: "Review",
      view: "View",
      newProject: "New",
      newWorkbook: "New",
      open: "Open",
      openProject: "Open",
      save: "Save",
      saveAs: "Save As…",
      print: "Print",
      export: "Export",
      appearance: "Appearance",
      darkMode: "Dark Mode",
      lightMode: "Light Mode",
      language: "Language",
      uiLanguage: "Language",
      about: "About",
      help: "Help",
      settings: "Settings",
      undo: "Undo",
      redo: "Redo",
      history: "History",
      paste: "Paste",
      cut: "Cut",
      copy: "Copy",
      clipboard: "Clipboard",
      font: "Font",
      alignment: "Alignment",
      top: "Top",
      middle: "Middle",
      bottom: "Bottom",
      general: "General",
      number: "Number",
      currency: "Currency",
      percent: "Percent",
      date: "Date",
      clear: "Clear",
      find: "Find",
      search: "Search",
      replace: "Replace",
      replaceAll: "Replace All",
      editing: "Editing",
      image: "Image",
      picture: "Picture",
      object: "Object",
      table: "Table",
      shape: "Shape",
      connector: "Connector",
      straightConnector: "Straight Connector",
      elbowConnector: "Elbow Connector",
      historyConnectorInserted: "Connector inserted",
      historyConnectorChanged: "Connector changed",
      historyConnectorStyleChanged: "Connector style changed",
      historyConnectorRoutingChanged: "Connector routing changed",
      chart: "Chart",
      chartStyle: "Chart style",
      style: "Style",
      textFrame: "Text Frame",
      lines: "Lines",
      objects: "Objects",
      links: "Links",
      hyperlink: "Hyperlink",
      qrCode: "QR Code",
      barcode: "Bar Code",
      symbol: "Symbol",
      fill: "Fill",
      line: "Line",
      shadow: "Shadow",
      effects: "Effects",
      glow: "Glow",
      softEdges: "Soft Edges",
      reflection: "Reflection",
      reflectionTight: "Tight",
      reflectionHalf: "Half",
      reflectionFull: "Full",
      size: "Size",
      corners: "Corners",
      rotate: "Rotate",
      position: "Position",
      arrange: "Arrange",
      bringToFront: "Bring to Front",
      bringForward: "Bring Forward",
      sendBackward: "Send Backward",
      sendToBack: "Send to Back",
      group: "Group",
      ungroup: "Ungroup",
      delete: "Delete",
      duplicate: "Duplicate",
      properties: "Properties",
      cancel: "Cancel",
      ok: "OK",
      apply: "Apply",
      close: "Close",
      reset: "Reset",
      none: "None",
      transparent: "Transparent",
      noFill: "No fill",
      standardColors: "Standard Colors",
      themeColors: "Theme Colors",
      lastUsedColors: "Last used Colors",
      moreColors: "More Colors…",
      colorValue: "Color",
      colorSpectrum: "Color spectrum",
      hue: "Hue",
      enterHexColor: "Enter HEX color",
      pickColorFromScreen: "Eyedropper",
      accessibility: "Accessibility",
      accessibilityCheck: "Check Accessibility",
      accessibilityName: "Accessible name",
      accessibilityDescription: "Description",
      decorative: "Decorative",
      focusable: "Focusable",
      tabOrder: "Tab order",
      semanticRole: "Semantic role",
      accessibilityPassed: "No accessibility issues found.",
      accessibilityIssues: "Accessibility issues",
      accessibilityMissingName: "{name}: add an accessible name or mark the object decorative.",
      accessibilityMissingDescription: "{name}: add alternative text/description or mark the object decorative.",
      accessibilityDecorativeInteractive: "{name}: interactive objects cannot be decorative.",
      accessibilityMediaAlternativeMissing: "{name}: media has no transcript or description.",
      accessibilityVideoCaptionsMissing: "{name}: video with audio has no captions.",
      accessibilityVideoCaptionsInvalid: "{name}: WebVTT captions are invalid.",
      accessibilityContrastLow: "{name}: text contrast is {ratio}:1; at least {required}:1 is recommended.",
      accessibilityLanguageMissing: "Document language is missing.",
      accessibilityLanguageInvalid: "Document language “{value}” is not a valid language tag.",
      errors: "Errors",
      warnings: "Warnings",
      information: "Information",
      generalSettings: "General",
      fonts: "Fonts",
      user: "User",
      files: "Files",
      system: "System",
      light: "Light",
      dark: "Dark",
      name: "Name",
      initials: "Initials",
      organization: "Organization",
      email: "Email",
      unsavedChanges: "Unsaved changes",
      saveBeforeContinuing: "Save your changes before continuing?",
      dontSave: "Don’t Save"
    },
    hr: {
      file: "Datoteka",
      home: "Početna",
      insert: "Umetanje",
      layout: "Raspored",
      review: "Pregled",
      view: "Prikaz",
      newProject: "Novo",
      newWorkbook: "Novo",
      open: "Otvori",
      openProject: "Otvori",
      save: "Spremi",
      saveAs: "Spremi kao…",
      print: "Ispis",
      export: "Izvoz",
      appearance: "Izgled",
      darkMode: "Tamni način",
      lightMode: "Svijetli način",
      language: "Jezik",
      uiLanguage: "Jezik",
      about: "O programu",
      help: "Pomoć",
      settings: "Postavke",
      undo: "Poništi",
      redo: "Ponovi",
      history: "Povijest",
      paste: "Zalijepi",
      cut: "Izreži",
      copy: "Kopiraj",
      clipboard: "Međuspremnik",
      font: "Font",
      alignment: "Poravnanje",
      top: "Vrh",
      middle: "Sredina",
      bottom: "Dno",
      general: "Općenito",
      number: "Broj",
      currency: "Valuta",
      percent: "Postotak",
      date: "Datum",
      clear: "Očisti",
      find: "Traži",
      search: "Pretraži",
      replace: "Zamijeni",
      replaceAll: "Zamijeni sve",
      editing: "Uređivanje",
      image: "Slika",
      picture: "Slika",
      object: "Objekt",
      table: "Tablica",
      shape: "Oblik",
      connector: "Poveznica",
      straightConnector: "Ravna poveznica",
      elbowConnector: "Lomljena poveznica",
      historyConnectorInserted: "Poveznica umetnuta",
      historyConnectorChanged: "Poveznica promijenjena",
      historyConnectorStyleChanged: "Stil poveznice promijenjen",
      historyConnectorRoutingChanged: "Putanja poveznice promijenjena",
      chart: "Grafikon",
      chartStyle: "Stil grafikona",
      style: "Stil",
      textFrame: "Tekstni okvir",
      lines: "Crte",
      objects: "Objekti",
      links: "Poveznice",
      hyperlink: "Hiperveza",
      qrCode: "QR kod",
      barcode: "Crtični kod",
      symbol: "Simbol",
      fill: "Ispuna",
      line: "Crta",
      shadow: "Sjena",
      effects: "Efekti",
      glow: "Sjaj",
      softEdges: "Meki rubovi",
      reflection: "Odraz",
      reflectionTight: "Uski",
      reflectionHalf: "Polovični",
      reflectionFull: "Puni",
      size: "Veličina",
      corners: "Kutovi",
      rotate: "Zakreni",
      position: "Položaj",
      arrange: "Rasporedi",
      bringToFront: "Postavi naprijed",
      bringForward: "Pomakni naprijed",
      sendBackward: "Pomakni natrag",
      sendToBack: "Postavi iza",
      group: "Grupiraj",
      ungroup: "Razgrupiraj",
      delete: "Izbriši",
      duplicate: "Dupliciraj",
      properties: "Svojstva",
      cancel: "Odustani",
      ok: "U redu",
      apply: "Primijeni",
      close: "Zatvori",
      reset: "Vrati zadano",
      none: "Ništa",
      transparent: "Prozirno",
      noFill: "Bez ispune",
      standardColors: "Standardne boje",
      themeColors: "Boje teme",
      lastUsedColors: "Nedavno korištene boje",
      moreColors: "Više boja…",
      colorValue: "Boja",
      colorSpectrum: "Spektar boja",
      hue: "Nijansa",
      enterHexColor: "Unesite HEX boju",
      pickColorFromScreen: "Pipeta",
      accessibility: "Pristupačnost",
      accessibilityCheck: "Provjeri pristupačnost",
      accessibilityName: "Pristupačni naziv",
      accessibilityDescription: "Opis",
      decorative: "Ukrasno",
      focusable: "Može primiti fokus",
      tabOrder: "Redoslijed tabulatora",
      semanticRole: "Semantička uloga",
      accessibilityPassed: "Nisu pronađeni problemi pristupačnosti.",
      accessibilityIssues: "Problemi pristupačnosti",
      accessibilityMissingName: "{name}: dodajte pristupačni naziv ili označite objekt kao ukrasni.",
      accessibilityMissingDescription: "{name}: dodajte zamjenski tekst/opis ili označite objekt kao ukrasni.",
      accessibilityDecorativeInteractive: "{name}: interaktivni objekti ne mogu biti ukrasni.",
      accessibilityMediaAlternativeMissing: "{name}: medij nema transkript ni opis.",
      accessibilityVideoCaptionsMissing: "{name}: videozapis sa zvukom nema titlove.",
      accessibilityVideoCaptionsInvalid: "{name}: WebVTT titlovi nisu valjani.",
      accessibilityContrastLow: "{name}: kontrast teksta je {ratio}:1; preporučuje se najmanje {required}:1.",
      accessibilityLanguageMissing: "Nedostaje jezik dokumenta.",
      accessibilityLanguageInvalid: "Jezik dokumenta „{value}” nije valjana jezična oznaka.",
      errors: "Pogreške",
      warnings: "Upozorenja",
      information: "Informacije",
      generalSettings: "Općenito",
      fonts: "Fontovi",
      user: "Korisnik",
      files: "Datoteke",
      system: "Sustav",
      light: "Svijetlo",
      dark: "Tamno",
      name: "Ime i prezime",
      initials: "Inicijali",
      organization: "Organizacija",
      email: "E-mail",
      unsavedChanges: "Nespremljene izmjene",
      saveBeforeContinuing: "Želite li spremiti izmjene prije nastavka?",
      dontSave: "Nemoj spremiti"
    },
    sl: {
      file: "Datoteka",
      home: "Domov",
      insert: "Vstavljanje",
      layout: "Postavitev",
      review: "Pregled",
      view: "Pogled",
      newProject: "Novo",
      newWorkbook: "Novo",
      open: "Odpri",
      openProject: "Odpri",
      save: "Shrani",
      saveAs: "Shrani kot…",
      print: "Natisni",
      export: "Izvozi",
      appearance: "Videz",
      darkMode: "Temni način",
      lightMode: "Svetli način",
      language: "Jezik",
      uiLanguage: "Jezik",
      about: "O programu",
      help: "Pomoč",
      settings: "Nastavitve",
      undo: "Razveljavi",
      redo: "Uveljavi",
      history: "Zgodovina",
      paste: "Prilepi",
      cut: "Izreži",
      copy: "Kopiraj",
      clipboard: "Odložišče",
      font: "Pisava",
      alignment: "Poravnava",
      top: "Zgoraj",
      middle: "Sredina",
      bottom: "Spodaj",
      general: "Splošno",
      number: "Število",
      currency: "Valuta",
      percent: "Odstotek",
      date: "Datum",
      clear: "Počisti",
      find: "Najdi",
      search: "Iskanje",
      replace: "Zamenjaj",
      replaceAll: "Zamenjaj vse",
      editing: "Urejanje",
      image: "Slika",
      picture: "Slika",
      object: "Predmet",
      table: "Tabela",
      shape: "Oblika",
      connector: "Povezovalnik",
      straightConnector: "Raven povezovalnik",
      elbowConnector: "Kolenski povezovalnik",
      historyConnectorInserted: "Povezovalnik vstavljen",
      historyConnectorChanged: "Povezovalnik spremenjen",
      historyConnectorStyleChanged: "Slog povezovalnika spremenjen",
      historyConnectorRoutingChanged: "Potek povezovalnika spremenjen",
      chart: "Grafikon",
      chartStyle: "Slog grafikona",
      style: "Slog",
      textFrame: "Besedilni okvir",
      lines: "Črte",
      objects: "Predmeti",
      links: "Povezave",
      hyperlink: "Hiperpovezava",
      qrCode: "Koda QR",
      barcode: "Črtna koda",
      symbol: "Simbol",
      fill: "Polnilo",
      line: "Črta",
      shadow: "Senca",
      effects: "Učinki",
      glow: "Žarenje",
      softEdges: "Mehki robovi",
      reflection: "Odsev",
      reflectionTight: "Tesen",
      reflectionHalf: "Polovičen",
      reflectionFull: "Poln",
      size: "Velikost",
      corners: "Koti",
      rotate: "Zasukaj",
      position: "Položaj",
      arrange: "Razporedi",
      bringToFront: "Postavi v ospredje",
      bringForward: "Premakni naprej",
      sendBackward: "Premakni nazaj",
      sendToBack: "Postavi v ozadje",
      group: "Združi",
      ungroup: "Razdruži",
      delete: "Izbriši",
      duplicate: "Podvoji",
      properties: "Lastnosti",
      cancel: "Prekliči",
      ok: "V redu",
      apply: "Uporabi",
      close: "Zapri",
      reset: "Ponastavi",
      none: "Brez",
      transparent: "Prosojno",
      noFill: "Brez polnila",
      standardColors: "Standardne barve",
      themeColors: "Barve teme",
      lastUsedColors: "Nazadnje uporabljene barve",
      moreColors: "Več barv…",
      colorValue: "Barva",
      colorSpectrum: "Barvni spekter",
      hue: "Odtenek",
      enterHexColor: "Vnesite barvo HEX",
      pickColorFromScreen: "Kapalka",
      accessibility: "Dostopnost",
      accessibilityCheck: "Preveri dostopnost",
      accessibilityName: "Dostopno ime",
      accessibilityDescription: "Opis",
      decorative: "Okrasno",
      focusable: "Dosegljivo s tipkovnico",
      tabOrder: "Vrstni red tabulatorja",
      semanticRole: "Semantična vloga",
      accessibilityPassed: "Ni najdenih težav z dostopnostjo.",
      accessibilityIssues: "Težave z dostopnostjo",
      accessibilityMissingName: "{name}: dodajte dostopno ime ali označite predmet kot okrasni.",
      accessibilityMissingDescription: "{name}: dodajte nadomestno besedilo/opis ali označite predmet kot okrasni.",
      accessibilityDecorativeInteractive: "{name}: interaktivni predmeti ne morejo biti okrasni.",
      accessibilityMediaAlternativeMissing: "{name}: medij nima prepisa ali opisa.",
      accessibilityVideoCaptionsMissing: "{name}: video z zvokom nima podnapisov.",
      accessibilityVideoCaptionsInvalid: "{name}: podnapisi WebVTT niso veljavni.",
      accessibilityContrastLow: "{name}: kontrast besedila je {ratio}:1; priporočeno je vsaj {required}:1.",
      accessibilityLanguageMissing: "Jezik dokumenta manjka.",
      accessibilityLanguageInvalid: "Jezik dokumenta »{value}« ni veljavna jezikovna oznaka.",
      errors: "Napake",
      warnings: "Opozorila",
      information: "Informacije",
      generalSettings: "Splošno",
      fonts: "Pisave",
      user: "Uporabnik",
      files: "Datoteke",
      system: "Sistem",
      light: "Svetlo",
      dark: "Temno",
      name: "Ime in priimek",
      initials: "Inicialke",
      organization: "Organizacija",
      email: "E-pošta",
      unsavedChanges: "Neshranjene spremembe",
      saveBeforeContinuing: "Ali želite shraniti spremembe pred nadaljevanjem?",
      dontSave: "Ne shrani"
    }
  });

  function has(obj, key) {
    return !!obj && Object.prototype.hasOwnProperty.call(obj, key);
  }

  function present(value) {
    return value !== undefined && value !== null;
  }

  function normalizeLocale(value) {
    var first = String(value === undefined || value === null ? '' : value)
      .toLowerCase().replace(/_/g, '-').split('-')[0];
    return LOCALES.indexOf(first) >= 0 ? first : 'en';
  }

  function humanize(key) {
    var out = String(key === undefined || key === null ? '' : key)
      .replace(/([a-z])([A-Z])/g, '$1 $2')
      .replace(/[_-]+/g, ' ');
    return out.charAt(0).toUpperCase() + out.slice(1);
  }

  function hasKey(key) {
    return has(CATALOG.en, key);
  }

  function t(key, locale, fallback) {
    var table = CATALOG[normalizeLocale(locale === undefined ? 'en' : locale)];
    var value = has(table, key) ? table[key] : undefined;
    if (!present(value)) value = has(CATALOG.en, key) ? CATALOG.en[key] : undefined;
    if (!present(value)) value = fallback === undefined || fallback === null ? '' : fallback;
    value = String(value);
    return value === '' ? humanize(key) : value;
  }

  function format(text, vars) {
    var values = vars || {};
    return String(text === undefined || text === null ? '' : text).replace(/\{([A-Za-z0-9_]+)\}/g, function (whole, name) {
      return has(values, name) && present(values[name]) ? String(values[name]) : whole;
    });
  }

  function tf(key, vars, locale, fallback) {
    return format(t(key, locale, fallback), vars);
  }

  function isTable(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function folderOf(url) {
    var text = String(url || '');
    var cut = text.split(/[?#]/)[0];
    var at = cut.lastIndexOf('/');
    return at >= 0 ? cut.slice(0, at + 1) : '';
  }

  // The tables the host gave with the page's start data (by language), so that the first frame
  // does not wait for a fetch, which the page hears of only after it has parsed and painted once.
  function givenTables(win) {
    var start = win && win.__TALVO_START__;
    var tables = start && isTable(start.interfaceText) ? start.interfaceText : null;
    return tables || {};
  }

  // deps: baseUrl (the loader script's address), fetchImpl, window, tables (language -> table
  // already at hand; the host's start data when absent). Each load replaces both tables; a load
  // that was overtaken by a later one is dropped, so the last language asked for is the one shown.
  function createLoader(deps) {
    var opts = deps || {};
    var win = opts.window || global;
    var fetchImpl = opts.fetchImpl || (win.fetch ? win.fetch.bind(win) : null);
    if (!win) throw new Error(MODULE + ': missing dependencies');
    var base = folderOf(opts.baseUrl || (win.location && win.location.href));
    var state = { locale: 'en', english: {}, catalog: {} };
    var generation = 0;
    var given = isTable(opts.tables) ? opts.tables : givenTables(win);

    function fetchTable(name) {
      if (has(given, name) && isTable(given[name])) return Promise.resolve(given[name]);
      return Promise.resolve().then(function () {
        if (typeof fetchImpl !== 'function') return null;
        return fetchImpl(base + name + '.json', { cache: 'no-cache' });
      }).then(function (response) {
        if (!response || !response.ok) return {};
        return response.json();
      }).then(function (table) {
        return isTable(table) ? table : {};
      }, function () {
        return {};
      });
    }

    function lookup(key, fallback) {
      if (has(state.catalog, key) && present(state.catalog[key])) return state.catalog[key];
      if (has(state.english, key) && present(state.english[key])) return state.english[key];
      return t(key, state.locale, fallback);
    }

    function localizeDocument(root) {
      var doc = win.document;
      var scope = root || doc;
      if (!scope || typeof scope.querySelectorAll !== 'function') return;
      var rules = [
        ['data-i18n', null],
        ['data-i18n-title', 'title'],
        ['data-i18n-aria-label', 'aria-label'],
        ['data-i18n-placeholder', 'placeholder']
      ];
      rules.forEach(function (rule) {
        var nodes = Array.prototype.slice.call(scope.querySelectorAll('[' + rule[0] + ']'));
        if (scope.hasAttribute && scope.hasAttribute(rule[0])) nodes.unshift(scope);
        // Written only where the text differs: the page's own markup already holds most of it, and a
        // rewrite of some thousand labels at start costs style work across the whole ribbon.
        nodes.forEach(function (node) {
          var key = node.getAttribute(rule[0]);
          if (!key) return;
          var value = lookup(key, '');
          if (rule[1]) {
            if (node.getAttribute(rule[1]) !== value) node.setAttribute(rule[1], value);
          } else if (node.textContent !== value) {
            node.textContent = value;
          }
        });
      });
      if (doc && doc.documentElement) doc.documentElement.setAttribute('lang', state.locale);
    }

    function load(requested) {
      var locale = normalizeLocale(requested);
      generation += 1;
      var mine = generation;
      var wanted = [fetchTable('en'), locale === 'en' ? Promise.resolve({}) : fetchTable(locale)];
      return Promise.all(wanted).then(function (tables) {
        var english = Object.assign({}, tables[0], CATALOG.en);
        var catalog = Object.assign({}, english, tables[1], CATALOG[locale]);
        if (mine !== generation) {
          return { locale: locale, catalog: catalog, english: english, stale: true };
        }
        state = { locale: locale, english: english, catalog: catalog };
        localizeDocument();
        try {
          win.dispatchEvent(new win.CustomEvent(LOCALE_EVENT, { detail: { locale: locale } }));
        } catch (error) { /* nobody can hear it */ }
        return { locale: locale, catalog: catalog, english: english };
      });
    }

    var translator = {
      load: load,
      t: function (key, fallback) { return lookup(key, fallback === undefined ? '' : fallback); },
      tf: function (key, vars, fallback) { return format(lookup(key, fallback === undefined ? '' : fallback), vars); },
      localizeDocument: localizeDocument
    };
    Object.defineProperty(translator, 'locale', { get: function () { return state.locale; }, enumerable: true });
    Object.defineProperty(translator, 'catalog', { get: function () { return state.catalog; }, enumerable: true });
    Object.defineProperty(translator, 'english', { get: function () { return state.english; }, enumerable: true });
    return Object.freeze(translator);
  }

  global.TalvoOfficeI18n = Object.freeze({
    VERSION: VERSION,
    CATALOG: CATALOG,
    normalizeLocale: normalizeLocale,
    humanize: humanize,
    has: hasKey,
    t: t,
    tf: tf,
    format: format,
    createLoader: createLoader
  });
})(window);
