/* Loads the page's large, rarely used libraries (the PDF merger, the formula renderer) the first time a
   feature asks for them instead of at start-up, each once. It only adds script elements from its own
   table of same-origin files; it never runs text handed to it. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  // Name -> the file and the global it installs.
  const SCRIPTS = Object.freeze({
    'pdf-lib': Object.freeze({ src: 'assets/vendor/pdf-lib/pdf-lib.min.js', global: 'PDFLib' }),
    katex: Object.freeze({ src: 'assets/vendor/katex/katex.min.js', global: 'katex' })
  });

  // deps: window (where the scripts run), scripts (optional table, SCRIPTS when absent).
  function create(deps) {
    const d = deps || {};
    if (!d.window || !d.window.document) throw new Error('TalvoScriptLoader: missing dependencies');
    const win = d.window;
    const table = d.scripts || SCRIPTS;
    const pending = new Map();

    function loaded(name) {
      const entry = table[name];
      return !!entry && win[entry.global] != null;
    }

    // A promise of the library's global; a failed load is forgotten so that the next request tries again.
    function load(name) {
      const entry = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
      if (!entry) return Promise.reject(new Error('TalvoScriptLoader: unknown script ' + name));
      if (win[entry.global] != null) return Promise.resolve(win[entry.global]);
      if (pending.has(name)) return pending.get(name);
      const promise = new Promise((resolve, reject) => {
        const doc = win.document;
        const script = doc.createElement('script');
        script.src = entry.src;
        script.async = false;
        script.addEventListener('load', () => {
          if (win[entry.global] != null) resolve(win[entry.global]);
          else fail(new Error('TalvoScriptLoader: ' + name + ' loaded without ' + entry.global));
        });
        script.addEventListener('error', () => fail(new Error('TalvoScriptLoader: ' + name + ' could not be loaded')));
        function fail(error) {
          pending.delete(name);
          script.remove();
          reject(error);
        }
        (doc.head || doc.documentElement).appendChild(script);
      });
      pending.set(name, promise);
      return promise;
    }

    return Object.freeze({ load, loaded });
  }

  const shared = root.document ? create({ window: root }) : null;
  root.TalvoScriptLoader = Object.freeze({
    VERSION,
    SCRIPTS,
    create,
    load: (name) => (shared ? shared.load(name) : Promise.reject(new Error('TalvoScriptLoader: no document'))),
    loaded: (name) => !!shared && shared.loaded(name)
  });
})(typeof window !== 'undefined' ? window : globalThis);
