/* The spelling worker: loads a language's Hunspell dictionary on first use and answers "check",
   "suggest" and "add" requests by id, off the page's thread. It never touches the document and never
   keeps a failed load: the next request for that language tries again. */
(function (scope) {
  'use strict';

  const LANGUAGES = Object.freeze(['hr', 'sl', 'en']);
  const LATIN2 = Object.freeze(['sl']);
  const MAX_SUGGESTIONS = 8;
  const DICTIONARY_FOLDER = '../proofing/';
  const NSPELL_SCRIPT = '../vendor/nspell/nspell.js';
  const UNAVAILABLE = 'Dictionary unavailable: ';

  // Hunspell's SET line names the file's encoding; the texts handed to nspell are already decoded.
  function setUtf8(text) {
    return String(text).replace(/^SET[^\r\n]*/m, 'SET UTF-8');
  }

  // nspell does not read numbered flag aliases (AF): put each alias's flags in place of its number,
  // in the dictionary entries and in the affix rules' continuation classes.
  function expandFlagAliases(aff, dic) {
    const lines = String(aff).split(/\r?\n/);
    const aliases = [];
    for (let i = 0; i < lines.length; i++) {
      const head = /^AF\s+(\d+)\s*(?:#.*)?$/.exec(lines[i]);
      if (!head) continue;
      const count = Number(head[1]);
      for (let k = 1; k <= count && i + k < lines.length; k++) aliases[k] = (lines[i + k].trim().split(/\s+/)[1] || '');
      lines.splice(i, count + 1);
      break;
    }
    if (!aliases.length) return { aff: String(aff), dic: String(dic) };
    const alias = (n) => (aliases[Number(n)] !== undefined ? aliases[Number(n)] : null);
    const affOut = lines.map((line) => {
      const f = line.split(/(\s+)/);
      // PFX/SFX rule: name, flag, strip, affix[/classes], condition...
      if (!/^(PFX|SFX)$/.test(f[0]) || f.length < 7) return line;
      const m = /^(.*)\/(\d+)$/.exec(f[6]);
      if (!m || alias(m[2]) === null) return line;
      f[6] = m[1] + '/' + alias(m[2]);
      return f.join('');
    }).join('\n');
    const dicOut = String(dic).replace(/^([^\s/]*[^\\\s/])\/(\d+)(?=[\s]|$)/gm, (all, stem, n) => (alias(n) === null ? all : stem + '/' + alias(n)));
    return { aff: affOut, dic: dicOut };
  }

  function decode(buffer, lang) {
    return new TextDecoder(LATIN2.includes(lang) ? 'iso-8859-2' : 'utf-8').decode(buffer);
  }

  function createHandler(deps) {
    const o = deps || {};
    if (typeof o.fetchText !== 'function' || typeof o.nspell !== 'function') throw new Error('TalvoSpellingWorker: missing dependencies');
    const loading = new Map();
    const personal = new Map();

    function load(lang) {
      if (loading.has(lang)) return loading.get(lang);
      const p = Promise.all([o.fetchText(lang, 'aff'), o.fetchText(lang, 'dic')]).then(([aff, dic]) => {
        const texts = expandFlagAliases(setUtf8(aff), dic);
        const checker = o.nspell(texts.aff, texts.dic);
        for (const w of personal.get(lang) || []) checker.add(w);
        return checker;
      });
      loading.set(lang, p);
      p.catch(() => { if (loading.get(lang) === p) loading.delete(lang); });
      return p;
    }

    async function handle(request) {
      const r = request || {};
      const id = r.id;
      try {
        const lang = String(r.lang || '');
        const words = Array.isArray(r.words) ? r.words.map(String) : [];
        if (r.kind === 'add') {
          const list = personal.get(lang) || new Set();
          for (const w of words) list.add(w);
          personal.set(lang, list);
        }
        if (!LANGUAGES.includes(lang)) return { id, result: [] };
        const checker = await load(lang);
        if (r.kind === 'check') return { id, result: words.filter((w) => !checker.correct(w)) };
        if (r.kind === 'suggest') return { id, result: words.length ? checker.suggest(words[0]).slice(0, MAX_SUGGESTIONS) : [] };
        if (r.kind === 'add') { for (const w of words) checker.add(w); return { id, result: [] }; }
        return { id, error: 'Unknown request: ' + String(r.kind) };
      } catch (err) {
        return { id, error: String((err && err.message) || err) };
      }
    }

    return Object.freeze({ handle, load });
  }

  const api = Object.freeze({ VERSION: '1.0.0', LANGUAGES, MAX_SUGGESTIONS, UNAVAILABLE, setUtf8, expandFlagAliases, decode, createHandler });
  scope.TalvoSpellingWorker = api;

  // Inside a dedicated worker: load nspell and answer the page.
  if (typeof scope.importScripts === 'function' && typeof scope.postMessage === 'function' && !scope.document) {
    scope.importScripts(NSPELL_SCRIPT);
    const handler = createHandler({
      nspell: scope.nspell,
      fetchText: async (lang, ext) => {
        const res = await fetch(DICTIONARY_FOLDER + lang + '.' + ext);
        if (!res.ok) throw new Error(UNAVAILABLE + lang);
        return decode(await res.arrayBuffer(), lang);
      }
    });
    scope.onmessage = (event) => { handler.handle(event.data).then((reply) => scope.postMessage(reply)); };
  }
})(typeof self !== 'undefined' ? self : globalThis);
