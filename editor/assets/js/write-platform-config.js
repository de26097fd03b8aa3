// Application records read by the platform layer and the About box. Plain data only: this file
// must never reach the host or the page's storage.
(function (global) {
  'use strict';

  var VERSION = '0.9.10';

  global.TalvoWebPlatformConfig = Object.freeze({
    appName: 'Talvo Voduz',
    appId: 'talvo-write',
    projectType: 'document',
    extension: 'twrite',
    primaryFormat: 'twrite',
    formats: Object.freeze(['twrite']),
    mime: 'application/vnd.talvo.write+zip',
    version: VERSION
  });

  global.TalvoAboutConfig = Object.freeze({
    product: 'Talvo Voduz',
    version: VERSION,
    icon: 'assets/images/talvo-write-icon.png'
  });
})(window);
