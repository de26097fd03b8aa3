// Host selection: builds the browser base API, lets the native bridge put the host-backed
// members in place when the host's IPC object is present, and installs `talvoDesktop`, the
// facade `TalvoPlatform` and the suite services. It must never start without the package and
// schema modules: the editor would otherwise save packages it cannot check.
(function (global) {
  'use strict';

  var VERSION = '1.0.0';
  var MODULE = 'TalvoWebPlatform';
  var RECENT_PAYLOAD_PREFIX = 'study-recent-payload:';
  var RECOVERY_KEY = 'recovery';
  var APP_RECORD = Object.freeze({
    appName: 'Talvo Voduz',
    appId: 'talvo-write',
    projectType: 'document',
    extension: 'twrite',
    primaryFormat: 'twrite',
    formats: ['twrite'],
    mime: 'application/vnd.talvo.write+zip',
    version: '0.74.0-WIP'
  });
  var FACADE_MAP = Object.freeze({
    openFile: 'openProject',
    saveFile: 'saveWriteDocument',
    saveFileAs: 'saveProjectAs',
    pickMedia: 'openMedia',
    print: 'printDocument',
    exportFile: 'saveExportFile'
  });
  var PACKAGE_OPTIONS = Object.freeze({
    schema: 'talvo.write',
    version: 1,
    mime: 'application/vnd.talvo.write+zip',
    app: 'Talvo Voduz',
    kind: 'document',
    contentPath: 'document.json'
  });

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // deps: window, platform (TalvoOfficePlatform), web (the primitives), and optionally packages
  // and schema (looked up on the window when absent).
  function createBaseApi(deps) {
    if (!deps || !deps.window || !deps.platform || !deps.web) throw new Error(MODULE + ': missing dependencies');
    var win = deps.window;
    var platform = deps.platform;
    var web = deps.web;
    var projectName = '';

    function normalizeName(name) {
      var value = text(name);
      if (/\.twrite$/i.test(value)) return value;
      return platform.safeBase(value, ['twrite']) + '.twrite';
    }

    function confirm(message) {
      try { return !!win.confirm(message); } catch (error) { return false; }
    }

    function saveRecovery(payload) {
      var source = isObject(payload) ? payload : {};
      var record = {
        data: Object.prototype.hasOwnProperty.call(source, 'data') ? source.data : payload,
        savedAt: new Date().toISOString(),
        projectPath: text(source.projectPath) || projectName || ''
      };
      return web.storage.set(RECOVERY_KEY, record).then(function (ok) { return { ok: ok === true }; });
    }

    function promptRecovery(info) {
      var when = '';
      if (info && info.savedAt) {
        var date = new Date(info.savedAt);
        if (!isNaN(date.getTime())) when = ' from ' + date.toLocaleString();
      }
      return Promise.resolve(confirm('An unsaved document was recovered' + when + '. Restore it?') ? 'restore' : 'discard');
    }

    function confirmReplace() {
      var settings = win.TalvoSettings;
      if (settings && typeof settings.confirmUnsavedChanges === 'function') return settings.confirmUnsavedChanges({});
      if (confirm('Save changes before continuing?')) return Promise.resolve('save');
      return Promise.resolve(confirm('Discard unsaved changes?') ? 'discard' : 'cancel');
    }

    function openWebPayload(key, persistent) {
      var handoff = web.suiteFileHandoff;
      var read = persistent === true ? handoff.get(key) : handoff.take(key);
      return Promise.resolve(read).then(function (record) {
        if (!record) return { canceled: true, missing: true };
        var packages = deps.packages || win.TalvoStudyPackageBrowser;
        var schema = deps.schema || win.TalvoStudySchema;
        return Promise.resolve(packages.inspect(record.bytes, PACKAGE_OPTIONS)).then(function (inspected) {
          var migrated = schema.migrate('write', inspected.content);
          var name = normalizeName(record.name || 'document.twrite');
          projectName = name;
          var cacheKey = RECENT_PAYLOAD_PREFIX + encodeURIComponent(name.trim().toLowerCase());
          return Promise.all([
            web.recentFiles.record({ name: name, path: name, format: 'twrite' }),
            web.storage.set(cacheKey, {
              version: 1,
              name: name,
              format: 'twrite',
              mime: PACKAGE_OPTIONS.mime,
              updatedAt: new Date().toISOString(),
              base64: record.base64
            })
          ]).then(function () {
            return {
              canceled: false,
              path: name,
              name: name,
              format: 'twrite',
              web: true,
              data: migrated.content,
              manifest: inspected.manifest,
              authorship: inspected.authorship,
              verification: inspected.verification
            };
          });
        });
      });
    }

    function noop() {}

    return {
      getRecovery: function () { return web.storage.get(RECOVERY_KEY); },
      clearRecovery: function () { return web.storage.delete(RECOVERY_KEY); },
      saveRecovery: saveRecovery,
      promptRecovery: promptRecovery,
      confirmReplace: confirmReplace,
      openWebPayload: openWebPayload,
      adoptProjectPath: function (name) {
        projectName = normalizeName(text(name) || 'document');
        return projectName;
      },
      removeRecentProject: function (path) {
        return web.recentFiles.remove(text(path)).then(function () { return true; });
      },
      generateQrCode: function (value) {
        var gen = win.TalvoCodeGenerator;
        return gen && typeof gen.generateQrCode === 'function' ? gen.generateQrCode(value) : undefined;
      },
      generateBarcode: function (value, format) {
        var gen = win.TalvoCodeGenerator;
        return gen && typeof gen.generateBarcode === 'function' ? gen.generateBarcode(value, format) : undefined;
      },
      showAbout: function () {
        win.document.dispatchEvent(new win.CustomEvent('talvo:about'));
        return true;
      },
      updateMenuState: noop,
      onMenu: function () { return noop; },
      onMenuCommand: function () { return noop; },
      onOpenProjectPath: function () { return noop; },
      clearRecoveryOnUnload: false
    };
  }

  function select(win) {
    var Platform = win.TalvoOfficePlatform;
    if (!Platform) throw new Error('Talvo Platform runtime is unavailable.');
    var record = Object.assign({}, APP_RECORD, win.TalvoWebPlatformConfig || {});
    var config = Platform.normalizeConfig(record);
    if (!win.TalvoStudyPackageBrowser) throw new Error('Talvo Study browser package runtime is unavailable.');
    if (!win.TalvoStudySchema) throw new Error('Talvo Study schema migration runtime is unavailable.');
    var web = Platform.createWebPrimitives(win, config);
    var base = createBaseApi({ window: win, platform: Platform, web: web });
    var native = win.TalvoWriteNative;
    var desktop = native && typeof native.bridge === 'function';
    var api = desktop ? native.bridge(base) : base;
    win.talvoDesktop = api;
    var facade = Platform.install(win, {
      mode: desktop ? 'desktop' : 'web',
      api: api,
      config: config,
      web: web,
      map: FACADE_MAP,
      legacyGlobal: 'talvoDesktop'
    });
    var suite = win.TalvoOfficeSuiteServices;
    if (suite && typeof suite.install === 'function') {
      suite.install(win, { platform: facade, appId: config.appId, version: config.version });
    }
    return facade;
  }

  global.TalvoWebPlatform = Object.freeze({
    VERSION: VERSION,
    FACADE_MAP: FACADE_MAP,
    createBaseApi: createBaseApi,
    select: select
  });
  select(global);
})(window);
