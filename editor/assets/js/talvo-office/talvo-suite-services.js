// The suite services: the settings store (one object, read whole, changed key by key through
// one write queue so that no change is lost), the suite recent list and the intents with which
// suite applications hand work to each other. A write never runs on an unchecked key.
(function (global) {
  'use strict';

  var VERSION = '0.74.0';
  var MODULE = 'TalvoOfficeSuiteServices';
  var SUITE_ID = 'talvo-study';
  var STATE_VERSION = 1;
  var SETTINGS_KEY = 'settings';
  var INTENT_QUEUE_KEY = 'study:intents:v1';
  var INTENT_CHANNEL = 'talvo-study-suite-intents-v1';
  var INTENT_SCHEMA = 'talvo-study-intent';
  var INTENT_QUEUE_LIMIT = 100;
  var KEY_LIMIT = 160;
  var RECENT_DEFAULT = 30;
  var RECENT_MAX = 100;
  var INVALID_KEY = 'Invalid suite setting key.';
  var FORBIDDEN_SEGMENTS = ['__proto__', 'prototype', 'constructor'];

  function deepFreeze(value) {
    Object.keys(value).forEach(function (key) {
      if (value[key] && typeof value[key] === 'object') deepFreeze(value[key]);
    });
    return Object.freeze(value);
  }

  var PRODUCT_CATALOG = deepFreeze([{
    id: 'talvo-write',
    product: 'write',
    name: 'Talvo Voduz',
    kind: 'document',
    primaryFormat: 'twrite',
    formats: ['twrite'],
    associationFormats: ['twrite'],
    tier: 'study',
    installClass: 'core',
    status: 'available',
    directory: 'write',
    icon: 'talvo-write.png',
    executable: { win: 'Talvo Voduz.exe', linux: 'talvo-write' }
  }]);

  var APP_REGISTRY = Object.freeze(PRODUCT_CATALOG.filter(function (row) { return row.status === 'available'; }));

  var FILE_REGISTRY = deepFreeze({
    twrite: { extension: 'twrite', mime: 'application/vnd.talvo.write+zip', appId: 'talvo-write', kind: 'document', native: true }
  });

  var SETTINGS_DEFAULTS = deepFreeze({
    ui: { appearance: 'system', language: 'system', scale: 100 },
    user: { name: '', initials: '', organization: '', email: '' },
    fonts: { disabled: [] },
    files: { autosaveRecovery: true, autosaveIntervalSeconds: 30 },
    updates: { channel: 'stable', autoCheck: true },
    recent: { limit: RECENT_DEFAULT }
  });

  function isPlain(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function copy(value) {
    if (value === undefined) return undefined;
    try { return JSON.parse(JSON.stringify(value)); } catch (error) { return value; }
  }

  function own(obj, key) {
    return Object.prototype.hasOwnProperty.call(obj, key);
  }

  function normalizeKey(key) {
    var trimmed = text(key).trim().replace(/^\.+|\.+$/g, '');
    if (!trimmed || trimmed.length > KEY_LIMIT) throw new Error(INVALID_KEY);
    var segments = trimmed.split('.');
    segments.forEach(function (segment) {
      if (!segment || FORBIDDEN_SEGMENTS.indexOf(segment) >= 0) throw new Error(INVALID_KEY);
    });
    return segments;
  }

  function getPath(obj, segments) {
    var at = obj;
    for (var i = 0; i < segments.length; i += 1) {
      if (!isPlain(at) || !own(at, segments[i])) return undefined;
      at = at[segments[i]];
    }
    return at;
  }

  function setPath(obj, segments, value) {
    var at = obj;
    for (var i = 0; i < segments.length - 1; i += 1) {
      if (!isPlain(at[segments[i]])) at[segments[i]] = {};
      at = at[segments[i]];
    }
    at[segments[segments.length - 1]] = copy(value);
  }

  function deletePath(obj, segments) {
    var parent = getPath(obj, segments.slice(0, -1));
    if (isPlain(parent)) delete parent[segments[segments.length - 1]];
  }

  function mergeDefaults(defaults, value) {
    var out = copy(defaults) || {};
    if (!isPlain(value)) return out;
    Object.keys(value).forEach(function (key) {
      if (FORBIDDEN_SEGMENTS.indexOf(key) >= 0) return;
      if (isPlain(value[key]) && isPlain(out[key])) out[key] = mergeDefaults(out[key], value[key]);
      else out[key] = copy(value[key]);
    });
    return out;
  }

  function catalogById(id) {
    var wanted = text(id).toLowerCase();
    for (var i = 0; i < PRODUCT_CATALOG.length; i += 1) {
      if (PRODUCT_CATALOG[i].id === wanted || PRODUCT_CATALOG[i].product === wanted) return PRODUCT_CATALOG[i];
    }
    return null;
  }

  function appById(id) {
    var row = catalogById(id);
    return row && row.status === 'available' ? row : null;
  }

  function availableApps(options) {
    var tier = options && options.tier;
    return APP_REGISTRY.filter(function (row) { return !tier || row.tier === tier; });
  }

  function catalogForEdition(edition, options) {
    if (options && options.includePlanned) return PRODUCT_CATALOG.slice();
    return APP_REGISTRY.slice();
  }

  function extensionOf(value) {
    var name = text(value).trim();
    var at = name.lastIndexOf('.');
    return (at >= 0 ? name.slice(at + 1) : name).toLowerCase();
  }

  function fileByExtension(value) {
    var ext = extensionOf(value);
    return ext && own(FILE_REGISTRY, ext) ? FILE_REGISTRY[ext] : null;
  }

  function appForFile(value) {
    var row = fileByExtension(value);
    return row ? appById(row.appId) : null;
  }

  function normalizeRecent(entry, fallbackAppId) {
    var source = isPlain(entry) ? entry : {};
    var path = text(source.path || source.name).trim();
    if (!path) return null;
    var at = path.lastIndexOf('.');
    var pathExt = at >= 0 && at > Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) ? path.slice(at + 1).toLowerCase() : '';
    var format = text(source.format).trim().replace(/^\.+/, '').toLowerCase() ||
      (own(FILE_REGISTRY, pathExt) ? pathExt : '');
    var fileRow = format && own(FILE_REGISTRY, format) ? FILE_REGISTRY[format] : null;
    var appId = (fileRow && fileRow.appId) || text(source.appId) || text(fallbackAppId);
    var app = catalogById(appId);
    if (fileRow && (!app || app.formats.indexOf(format) < 0)) return null;
    var row = {
      name: text(source.name) || path,
      path: path,
      format: format,
      appId: appId,
      kind: (fileRow && fileRow.kind) || (app && app.kind) || text(source.kind),
      lastOpenedAt: text(source.lastOpenedAt) || new Date().toISOString()
    };
    if (isPlain(source.metadata)) row.metadata = copy(source.metadata);
    return row;
  }

  function randomBase36(count) {
    var out = '';
    while (out.length < count) out += Math.random().toString(36).slice(2);
    return out.slice(0, count);
  }

  function createIntent(fields, currentAppId) {
    var source = isPlain(fields) ? fields : {};
    var action = text(source.action).trim();
    if (!action) throw new Error('Suite intent action is required.');
    var target = appById(source.targetApp);
    if (!target) throw new Error('Suite intent target app is required or is not currently available.');
    var sourceRow = catalogById(source.sourceApp || currentAppId);
    return deepFreeze({
      schema: INTENT_SCHEMA,
      version: 1,
      id: 'intent-' + Date.now().toString(36) + '-' + randomBase36(7),
      action: action,
      targetApp: target.id,
      sourceApp: sourceRow ? sourceRow.id : text(source.sourceApp || currentAppId),
      payload: copy(source.payload === undefined ? null : source.payload),
      resource: copy(source.resource === undefined ? null : source.resource),
      createdAt: new Date().toISOString()
    });
  }

  function validIntent(intent) {
    return isPlain(intent) && intent.schema === INTENT_SCHEMA && intent.version === 1 &&
      typeof intent.id === 'string' && !!intent.id && typeof intent.action === 'string' && !!intent.action &&
      !!appById(intent.targetApp);
  }

  function createSettingsStore(win, platform) {
    var queue = Promise.resolve();

    function read() {
      return Promise.resolve(platform.suiteStorage.get(SETTINGS_KEY)).then(function (stored) {
        return mergeDefaults(SETTINGS_DEFAULTS, stored);
      });
    }

    function enqueue(work) {
      var run = queue.then(work, work);
      queue = run.then(function () {}, function () {});
      return run;
    }

    function announce(pairs) {
      pairs.forEach(function (pair) {
        try {
          win.dispatchEvent(new win.CustomEvent('talvo:suite-settings-changed', {
            detail: { key: pair[0], value: copy(pair[1]) }
          }));
        } catch (error) { /* listeners are optional */ }
      });
    }

    function write(pairs) {
      return enqueue(function () {
        return read().then(function (merged) {
          pairs.forEach(function (pair) { setPath(merged, pair[0].split('.'), pair[1]); });
          return platform.suiteStorage.set(SETTINGS_KEY, merged);
        }).then(function (ok) {
          if (ok === false) return false;
          announce(pairs);
          return true;
        });
      });
    }

    function all() {
      return queue.then(read);
    }

    return Object.freeze({
      defaults: SETTINGS_DEFAULTS,
      all: all,
      get: function (key, fallback) {
        return queue.then(function () {
          var segments = normalizeKey(key);
          return read().then(function (merged) {
            var value = getPath(merged, segments);
            return value === undefined ? fallback : copy(value);
          });
        });
      },
      set: function (key, value) {
        var dotted = normalizeKey(key).join('.');
        return write([[dotted, copy(value)]]);
      },
      update: function (groups) {
        var pairs = [];
        Object.keys(isPlain(groups) ? groups : {}).forEach(function (group) {
          var entries = isPlain(groups[group]) ? groups[group] : {};
          Object.keys(entries).forEach(function (key) {
            pairs.push([normalizeKey(group + '.' + key).join('.'), copy(entries[key])]);
          });
        });
        return write(pairs);
      },
      delete: function (key) {
        return enqueue(function () {
          var segments = normalizeKey(key);
          return read().then(function (merged) {
            deletePath(merged, segments);
            return platform.suiteStorage.set(SETTINGS_KEY, merged);
          }).then(function (ok) { return ok !== false; });
        });
      },
      reset: function () {
        return enqueue(function () {
          return platform.suiteStorage.delete(SETTINGS_KEY);
        }).then(all);
      }
    });
  }

  // deps: window, platform (the facade), appId, version.
  function create(deps) {
    if (!deps || !deps.window || !deps.platform || !deps.platform.suiteStorage) {
      throw new Error(MODULE + ': missing dependencies');
    }
    var win = deps.window;
    var platform = deps.platform;
    var app = catalogById(deps.appId) || PRODUCT_CATALOG[0];
    var settings = createSettingsStore(win, platform);
    var callbacks = [];
    var disposed = false;
    var channel = null;
    var offSource = function () {};

    function recentLimit(options) {
      var limit = options && options.limit !== undefined ? Number(options.limit) : NaN;
      var pending = isFinite(limit) && limit ? Promise.resolve(limit)
        : settings.get('recent.limit', RECENT_DEFAULT).catch(function () { return RECENT_DEFAULT; });
      return pending.then(function (value) {
        var n = Math.floor(Number(value));
        if (!isFinite(n) || !n) n = RECENT_DEFAULT;
        return Math.min(RECENT_MAX, Math.max(1, n));
      });
    }

    function listRecent(options) {
      var opts = isPlain(options) ? options : {};
      return Promise.resolve(platform.suiteRecentFiles.list()).then(function (stored) {
        var rows = (Array.isArray(stored) ? stored : []).map(function (row) {
          return normalizeRecent(row, app.id);
        }).filter(Boolean);
        var wantedApp = opts.currentApp === true ? app.id : opts.appId ? text(opts.appId) : '';
        if (wantedApp) {
          var row = catalogById(wantedApp);
          rows = rows.filter(function (item) {
            if (item.appId !== (row ? row.id : wantedApp)) return false;
            return !row || row.formats.indexOf(item.format) >= 0;
          });
        }
        if (opts.kind) rows = rows.filter(function (item) { return item.kind === opts.kind; });
        if (Array.isArray(opts.formats)) {
          var formats = opts.formats.map(function (f) { return text(f).toLowerCase().replace(/^\.+/, ''); });
          rows = rows.filter(function (item) { return formats.indexOf(item.format) >= 0; });
        }
        rows.sort(function (a, b) {
          return a.lastOpenedAt < b.lastOpenedAt ? 1 : a.lastOpenedAt > b.lastOpenedAt ? -1 : 0;
        });
        return recentLimit(opts).then(function (limit) { return rows.slice(0, limit); });
      });
    }

    var recent = Object.freeze({
      list: listRecent,
      record: function (entry) {
        var row = normalizeRecent(entry, app.id);
        if (!row) return listRecent({ currentApp: true });
        return Promise.resolve(platform.suiteRecentFiles.record(row));
      },
      remove: function (path) {
        return Promise.resolve(platform.suiteRecentFiles.remove(text(path)));
      }
    });

    function readQueue() {
      return Promise.resolve(platform.suiteStorage.get(INTENT_QUEUE_KEY)).then(function (stored) {
        return (Array.isArray(stored) ? stored : []).filter(validIntent);
      }, function () { return []; });
    }

    function storeQueue(list) {
      return Promise.resolve(platform.suiteStorage.set(INTENT_QUEUE_KEY, list.slice(-INTENT_QUEUE_LIMIT)))
        .catch(function () { return false; });
    }

    function deliver(intent) {
      if (disposed) return;
      callbacks.slice().forEach(function (callback) {
        try { callback(intent); } catch (error) { /* one callback must not stop the others */ }
      });
      try {
        win.dispatchEvent(new win.CustomEvent('talvo:suite-intent', { detail: intent }));
      } catch (error) { /* no listeners */ }
    }

    function removeFromQueue(id) {
      return readQueue().then(function (list) {
        var rest = list.filter(function (item) { return item.id !== id; });
        return rest.length === list.length ? undefined : storeQueue(rest);
      });
    }

    function incoming(intent) {
      if (disposed || !validIntent(intent) || intent.targetApp !== app.id) return;
      var frozen = deepFreeze(copy(intent));
      removeFromQueue(frozen.id).then(function () { deliver(frozen); });
    }

    function send(input) {
      return Promise.resolve().then(function () {
        var intent = validIntent(input) ? deepFreeze(copy(input)) : createIntent(input, app.id);
        if (intent.targetApp === app.id) {
          deliver(intent);
          return { delivered: true, queued: false, intent: intent };
        }
        return readQueue().then(function (list) {
          return storeQueue(list.concat([intent]));
        }).then(function () {
          if (!platform.capabilities || !platform.capabilities.suiteIntents) return null;
          return Promise.resolve(platform.suiteIntents.send(intent)).catch(function () { return null; });
        }).then(function (answer) {
          if (answer && answer.delivered) return removeFromQueue(intent.id);
          return undefined;
        }).then(function () {
          try { if (channel) channel.postMessage(intent); } catch (error) { /* channel closed */ }
          return { delivered: false, queued: true, intent: intent };
        });
      });
    }

    function consumePending() {
      return readQueue().then(function (list) {
        var mine = list.filter(function (item) { return item.targetApp === app.id; });
        if (!mine.length) return [];
        var rest = list.filter(function (item) { return item.targetApp !== app.id; });
        return storeQueue(rest).then(function () {
          mine.forEach(deliver);
          return mine;
        });
      });
    }

    try {
      if (typeof win.BroadcastChannel === 'function') {
        channel = new win.BroadcastChannel(INTENT_CHANNEL);
        channel.onmessage = function (event) { incoming(event && event.data); };
      }
    } catch (error) {
      channel = null;
    }
    if (platform.suiteIntents && platform.suiteIntents.available && typeof platform.suiteIntents.on === 'function') {
      try { offSource = platform.suiteIntents.on(incoming) || offSource; } catch (error) { /* no source */ }
    }

    return Object.freeze({
      VERSION: VERSION,
      SUITE_ID: SUITE_ID,
      STATE_VERSION: STATE_VERSION,
      app: app,
      registry: Object.freeze({
        PRODUCT_CATALOG: PRODUCT_CATALOG,
        APP_REGISTRY: APP_REGISTRY,
        FILE_REGISTRY: FILE_REGISTRY,
        catalogById: catalogById,
        appById: appById,
        availableApps: availableApps,
        catalogForEdition: catalogForEdition,
        fileByExtension: fileByExtension,
        appForFile: appForFile,
        currentApp: app
      }),
      settings: settings,
      recent: recent,
      intents: Object.freeze({
        create: function (fields) { return createIntent(fields, app.id); },
        validate: validIntent,
        send: send,
        consumePending: consumePending,
        on: function (callback) {
          if (typeof callback !== 'function') return function () {};
          callbacks.push(callback);
          return function () {
            var at = callbacks.indexOf(callback);
            if (at >= 0) callbacks.splice(at, 1);
          };
        }
      }),
      dispose: function () {
        disposed = true;
        callbacks = [];
        try { if (channel) channel.close(); } catch (error) { /* already closed */ }
        channel = null;
        try { offSource(); } catch (error) { /* already gone */ }
      }
    });
  }

  function install(win, options) {
    var opts = isPlain(options) ? options : {};
    var service = create({
      window: win,
      platform: opts.platform || (win && win.TalvoPlatform),
      appId: opts.appId,
      version: opts.version
    });
    win.TalvoSuite = service;
    try { win.document.documentElement.setAttribute('data-suite', SUITE_ID); } catch (error) { /* no page root */ }
    return service;
  }

  global.TalvoOfficeSuiteServices = Object.freeze({
    VERSION: VERSION,
    SUITE_ID: SUITE_ID,
    STATE_VERSION: STATE_VERSION,
    PRODUCT_CATALOG: PRODUCT_CATALOG,
    APP_REGISTRY: APP_REGISTRY,
    FILE_REGISTRY: FILE_REGISTRY,
    SETTINGS_DEFAULTS: SETTINGS_DEFAULTS,
    catalogById: catalogById,
    appById: appById,
    availableApps: availableApps,
    catalogForEdition: catalogForEdition,
    fileByExtension: fileByExtension,
    appForFile: appForFile,
    normalizeRecent: normalizeRecent,
    normalizeKey: normalizeKey,
    mergeDefaults: mergeDefaults,
    createIntent: createIntent,
    validIntent: validIntent,
    create: create,
    install: install
  });
})(window);
