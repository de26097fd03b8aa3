// The font helpers: cleaning of family names, the system's installed families (through the platform
// facade) and the catalogue the font lists are built from, over the built-in families of fonts/catalog.js. It never
// loads font files and never lets a family name reach markup unescaped (names are data only).
(function (root) {
  'use strict';

  var VERSION = '1.8.0';
  var DEFAULT_FAMILY = 'Inter';
  // The built-in families come from the one catalogue, fonts/catalog.js (TalvoFontCatalog), read when
  // asked so the order the two scripts load in does not matter.
  var NONE = Object.freeze([]);
  function bundled() {
    var list = root.TalvoFontCatalog;
    return Array.isArray(list) ? list : NONE;
  }

  function cleanName(value) {
    var raw = value && typeof value === 'object' ? value.family : value;
    var name = String(raw == null ? '' : raw).trim();
    if (/^['"]/.test(name)) name = name.slice(1);
    if (/['"]$/.test(name)) name = name.slice(0, -1);
    return name.trim();
  }

  // Names trimmed, one quote stripped at each end, empty ones dropped, duplicates (ignoring case)
  // dropped with the first spelling and order kept.
  function unique(values) {
    var seen = {};
    var out = [];
    (Array.isArray(values) ? values : []).forEach(function (value) {
      var name = cleanName(value);
      var key = name.toLowerCase();
      if (!name || seen[key]) return;
      seen[key] = true;
      out.push(name);
    });
    return out;
  }

  function preserveFamily(value, fallback) {
    var name = cleanName(value);
    return name || (fallback === undefined ? DEFAULT_FAMILY : fallback);
  }

  // The installed families: the host's list when it has one, else the web view's local-font query.
  function enumerateSystemFonts(host) {
    var h = host || (root.TalvoPlatform && root.TalvoPlatform.fonts) || root.talvoDesktop || null;
    try {
      if (h && typeof h.listSystemFonts === 'function') {
        return Promise.resolve(h.listSystemFonts()).then(unique, function () { return []; });
      }
      if (typeof root.queryLocalFonts === 'function') {
        return Promise.resolve(root.queryLocalFonts()).then(function (fonts) {
          return unique((fonts || []).map(function (f) { return f && f.family; }));
        }, function () { return []; });
      }
    } catch (error) { /* no font query: built-in families only */ }
    return Promise.resolve([]);
  }

  function buildCatalog(options) {
    var o = options || {};
    var lower = function (list) { return unique(list).map(function (n) { return n.toLowerCase(); }); };
    var system = lower(o.systemFonts);
    var documentFonts = lower(o.documentFonts);
    var builtIn = {};
    var rows = bundled();
    rows.forEach(function (entry) { builtIn[entry.family.toLowerCase()] = entry; });
    var names = unique(rows.map(function (e) { return e.family; }).concat(unique(o.documentFonts), unique(o.systemFonts), unique(o.missingFonts)));
    return names.map(function (name) {
      var key = name.toLowerCase();
      var row = builtIn[key];
      var entry = {
        family: name,
        bundled: !!row,
        system: system.indexOf(key) >= 0,
        document: documentFonts.indexOf(key) >= 0
      };
      if (row) entry.category = row.category;
      entry.missing = !entry.bundled && !entry.system;
      return Object.freeze(entry);
    });
  }

  root.TalvoFonts = Object.freeze({
    VERSION: VERSION,
    DEFAULT_FAMILY: DEFAULT_FAMILY,
    get BUNDLED() { return bundled(); },
    unique: unique,
    enumerateSystemFonts: enumerateSystemFonts,
    buildCatalog: buildCatalog,
    preserveFamily: preserveFamily
  });
})(typeof window !== 'undefined' ? window : globalThis);
