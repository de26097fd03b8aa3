// Start-up step: loads and applies the user's settings as soon as the settings module is on the
// page. It never waits for the load, so a slow or failing settings read cannot hold up the editor.
(function (global) {
  'use strict';

  var settings = global.TalvoOfficeSettings;
  if (!settings || typeof settings.install !== 'function') return;
  Promise.resolve()
    .then(function () { return settings.install(global, { suiteServices: global.TalvoSuite }); })
    .catch(function (error) { global.console.warn('[Talvo settings] Start-up failed:', error); });
})(window);
