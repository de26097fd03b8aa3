// The page's translator: fetches the catalogue files beside this script and merges them over the
// shared built-in catalogue. It must never load anything from outside the application.
(function (global) {
  'use strict';

  var shared = global.TalvoOfficeI18n;
  if (!shared || typeof shared.createLoader !== 'function') {
    throw new Error('Talvo shared i18n runtime failed to load.');
  }
  var script = global.document && global.document.currentScript;
  var baseUrl = (script && script.src) || (global.location && global.location.href) || '';
  global.TalvoI18n = shared.createLoader({ baseUrl: baseUrl, window: global });
})(window);
