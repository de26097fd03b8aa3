// The font helpers: the built-in family list, cleaning of family names, the system's installed
// families (through the platform facade) and the catalogue the font lists are built from. It never
// loads font files and never lets a family name reach markup unescaped (names are data only).
(function (root) {
  'use strict';

  var VERSION = '1.7.0';
  var DEFAULT_FAMILY = 'Inter';
  var ROWS = [
    ['Inter', 'sans-serif'],
    ['Roboto', 'sans-serif'],
    ['Open Sans', 'sans-serif'],
    ['Lato', 'sans-serif'],
    ['Montserrat', 'sans-serif'],
    ['Poppins', 'sans-serif'],
    ['Nunito', 'sans-serif'],
    ['Raleway', 'sans-serif'],
    ['Ubuntu', 'sans-serif'],
    ['Noto Sans', 'sans-serif'],
    ['Source Sans 3', 'sans-serif'],
    ['Work Sans', 'sans-serif'],
    ['DM Sans', 'sans-serif'],
    ['Manrope', 'sans-serif'],
    ['Fira Sans', 'sans-serif'],
    ['PT Sans', 'sans-serif'],
    ['IBM Plex Sans', 'sans-serif'],
    ['Oswald', 'sans-serif'],
    ['Bebas Neue', 'display'],
    ['Anton', 'display'],
    ['Mulish', 'sans-serif'],
    ['Rubik', 'sans-serif'],
    ['Quicksand', 'sans-serif'],
    ['Karla', 'sans-serif'],
    ['Cabin', 'sans-serif'],
    ['Barlow', 'sans-serif'],
    ['Hind', 'sans-serif'],
    ['Assistant', 'sans-serif'],
    ['Exo 2', 'sans-serif'],
    ['Titillium Web', 'sans-serif'],
    ['Comfortaa', 'display'],
    ['Archivo', 'sans-serif'],
    ['Urbanist', 'sans-serif'],
    ['Lexend', 'sans-serif'],
    ['Sora', 'sans-serif'],
    ['Space Grotesk', 'sans-serif'],
    ['Merriweather', 'serif'],
    ['Playfair Display', 'serif'],
    ['Libre Baskerville', 'serif'],
    ['Lora', 'serif'],
    ['Noto Serif', 'serif'],
    ['Source Serif 4', 'serif'],
    ['PT Serif', 'serif'],
    ['Roboto Slab', 'serif'],
    ['Bitter', 'serif'],
    ['Crimson Text', 'serif'],
    ['EB Garamond', 'serif'],
    ['Cormorant Garamond', 'serif'],
    ['Spectral', 'serif'],
    ['Zilla Slab', 'serif'],
    ['Arvo', 'serif'],
    ['Cinzel', 'serif'],
    ['Abril Fatface', 'display'],
    ['Vollkorn', 'serif'],
    ['Cardo', 'serif'],
    ['Fira Code', 'monospace'],
    ['JetBrains Mono', 'monospace'],
    ['Source Code Pro', 'monospace'],
    ['IBM Plex Mono', 'monospace'],
    ['Space Mono', 'monospace'],
    ['Roboto Mono', 'monospace'],
    ['Inconsolata', 'monospace'],
    ['Ubuntu Mono', 'monospace'],
    ['Caveat', 'handwriting'],
    ['Pacifico', 'handwriting'],
    ['Dancing Script', 'handwriting'],
    ['Gloria Hallelujah', 'handwriting'],
    ['Indie Flower', 'handwriting'],
    ['Lobster', 'display'],
    ['Roboto Condensed', 'sans-serif'],
    ['Noto Sans Display', 'sans-serif'],
    ['Libre Franklin', 'sans-serif'],
    ['Josefin Sans', 'sans-serif'],
    ['Alegreya Sans', 'sans-serif'],
    ['Merriweather Sans', 'sans-serif'],
    ['Barlow Condensed', 'sans-serif'],
    ['Figtree', 'sans-serif'],
    ['Plus Jakarta Sans', 'sans-serif'],
    ['Outfit', 'sans-serif'],
    ['Noto Serif Display', 'serif'],
    ['Noto Sans Mono', 'monospace'],
    ['Kalam', 'handwriting'],
    ['Patrick Hand', 'handwriting'],
    ['Permanent Marker', 'handwriting'],
    ['Sacramento', 'handwriting'],
    ['Satisfy', 'handwriting'],
    ['Shadows Into Light', 'handwriting'],
    ['Great Vibes', 'handwriting'],
    ['Architects Daughter', 'handwriting'],
    ['Bangers', 'display'],
    ['Righteous', 'display'],
    ['Russo One', 'display'],
    ['Staatliches', 'display'],
    ['Luckiest Guy', 'display'],
    ['Alfa Slab One', 'display'],
    ['Bungee', 'display'],
    ['Fredoka', 'display'],
    ['Roboto Flex', 'sans-serif'],
    ['DM Serif Display', 'serif'],
    ['Google Sans Code', 'monospace'],
    ['Black Ops One', 'display'],
    ['Cookie', 'handwriting']
  ];
  var BUNDLED = Object.freeze(ROWS.map(function (row) { return Object.freeze({ family: row[0], category: row[1] }); }));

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
    BUNDLED.forEach(function (entry) { builtIn[entry.family.toLowerCase()] = entry; });
    var names = unique(BUNDLED.map(function (e) { return e.family; }).concat(unique(o.documentFonts), unique(o.systemFonts), unique(o.missingFonts)));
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
    BUNDLED: BUNDLED,
    unique: unique,
    enumerateSystemFonts: enumerateSystemFonts,
    buildCatalog: buildCatalog,
    preserveFamily: preserveFamily
  });
})(typeof window !== 'undefined' ? window : globalThis);
