// The platform core: Base64 and MIME helpers, the web view's own storage and pasteboard
// primitives, and the facade `TalvoPlatform` that gives every feature a fixed name and a harmless
// answer when the host lacks it. Storage operations never reject, and a missing host feature
// never throws through the facade.
(function (global) {
  'use strict';

  var VERSION = '1.4.0';
  var MODULE = 'TalvoOfficePlatform';
  var BASE64_SLICE = 0x8000;
  var APP_RECENT_LIMIT = 20;
  var SUITE_RECENT_LIMIT = 100;
  var OFFICE_MIME = 'application/x-talvo-office';
  var DB_STORE = 'kv';

  var MIME = Object.freeze({
    json: 'application/json',
    txt: 'text/plain',
    html: 'text/html',
    htm: 'text/html',
    csv: 'text/csv',
    svg: 'image/svg+xml',
    png: 'image/png',
    jpg: 'image/jpeg',
    jpeg: 'image/jpeg',
    webp: 'image/webp',
    gif: 'image/gif',
    bmp: 'image/bmp',
    pdf: 'application/pdf',
    odp: 'application/vnd.oasis.opendocument.presentation',
    odt: 'application/vnd.oasis.opendocument.text',
    ods: 'application/vnd.oasis.opendocument.spreadsheet',
    docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
    mp3: 'audio/mpeg',
    wav: 'audio/wav',
    ogg: 'audio/ogg',
    m4a: 'audio/mp4',
    mp4: 'video/mp4',
    webm: 'video/webm',
    mov: 'video/quicktime',
    m4v: 'video/x-m4v'
  });

  var CONFIG_DEFAULTS = Object.freeze({
    appName: 'Talvo',
    appId: 'talvo-app',
    projectType: 'project',
    extension: 'json',
    mime: 'application/json',
    storageNamespace: 'talvo-study'
  });

  function missing() {
    throw new Error(MODULE + ': missing dependencies');
  }

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function fileExt(name) {
    var match = /\.([A-Za-z0-9]+)$/.exec(text(name));
    return match ? match[1].toLowerCase() : '';
  }

  function escapeRegExp(value) {
    return value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  function safeBase(value, strip) {
    var base = text(value) || 'untitled';
    base = base.replace(/[\\/:*?"<>|]+/g, '-').trim() || 'untitled';
    var list = Array.isArray(strip) ? strip : strip ? [strip] : [];
    for (var i = 0; i < list.length; i += 1) {
      var ext = text(list[i]).replace(/^\./, '');
      if (!ext) continue;
      var re = new RegExp('\\.' + escapeRegExp(ext) + '$', 'i');
      if (re.test(base)) {
        base = base.replace(re, '');
        break;
      }
    }
    return base;
  }

  function cleanFormat(value) {
    return text(value).trim().replace(/^\.+/, '').toLowerCase();
  }

  function normalizeConfig(input) {
    var source = isObject(input) ? input : {};
    var out = {};
    Object.keys(CONFIG_DEFAULTS).forEach(function (key) { out[key] = CONFIG_DEFAULTS[key]; });
    Object.keys(source).forEach(function (key) {
      if (source[key] !== undefined) out[key] = source[key];
    });
    out.extension = cleanFormat(out.extension);
    var formats = source.formats;
    var listed = Array.isArray(formats) ? formats
      : isObject(formats) && Array.isArray(formats.supported) ? formats.supported
      : Array.isArray(source.supportedFormats) ? source.supportedFormats : [];
    var supported = [];
    listed.forEach(function (item) {
      var format = cleanFormat(item);
      if (format && supported.indexOf(format) < 0) supported.push(format);
    });
    if (!supported.length && out.extension) supported.push(out.extension);
    var primary = cleanFormat(source.primaryFormat) ||
      (isObject(formats) ? cleanFormat(formats.primary) : '') || supported[0] || out.extension;
    if (primary && supported.indexOf(primary) < 0) supported.unshift(primary);
    out.supportedFormats = Object.freeze(supported);
    out.formats = out.supportedFormats;
    out.primaryFormat = primary;
    return Object.freeze(out);
  }

  function mimeForExt(ext) {
    var key = cleanFormat(ext);
    return Object.prototype.hasOwnProperty.call(MIME, key) ? MIME[key] : 'application/octet-stream';
  }

  function toBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return Uint8Array.from(bytes || []);
  }

  function bytesBase64(bytes) {
    var data = toBytes(bytes);
    var parts = [];
    for (var at = 0; at < data.length; at += BASE64_SLICE) {
      parts.push(String.fromCharCode.apply(null, data.subarray(at, at + BASE64_SLICE)));
    }
    return global.btoa(parts.join(''));
  }

  function base64Bytes(value) {
    var body = text(value);
    if (/^data:/i.test(body)) body = body.slice(body.indexOf(',') + 1);
    var binary = global.atob(body.replace(/\s+/g, ''));
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
    return out;
  }

  function bytesText(bytes) {
    return new TextDecoder('utf-8').decode(toBytes(bytes));
  }

  function textBlob(value, mime) {
    return new global.Blob([text(value)], { type: (mime || 'text/plain') + ';charset=utf-8' });
  }

  function storageNamespace(config) {
    var ns = text(config.storageNamespace).replace(/[^A-Za-z0-9._-]+/g, '-').toLowerCase();
    return ns || 'talvo-study';
  }

  function randomId(win) {
    try {
      if (win.crypto && typeof win.crypto.randomUUID === 'function') return win.crypto.randomUUID();
    } catch (error) { /* fall through to the time-based id */ }
    return Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
  }

  // One key-value database shared by the app store and the suite store. Every operation answers
  // null/false on failure instead of rejecting.
  function createKeyValue(win, dbName) {
    var opened = null;

    function openDb() {
      if (opened) return opened;
      opened = new Promise(function (resolve) {
        var factory = null;
        try { factory = win.indexedDB; } catch (error) { factory = null; }
        if (!factory) { resolve(null); return; }
        try {
          var request = factory.open(dbName, 1);
          request.onupgradeneeded = function () {
            var db = request.result;
            if (!db.objectStoreNames.contains(DB_STORE)) db.createObjectStore(DB_STORE);
          };
          request.onsuccess = function () { resolve(request.result); };
          request.onerror = function () { resolve(null); };
          request.onblocked = function () { resolve(null); };
        } catch (error) {
          resolve(null);
        }
      });
      return opened;
    }

    function local() {
      try { return win.localStorage || null; } catch (error) { return null; }
    }

    function withStore(mode, work, failed) {
      return openDb().then(function (db) {
        if (!db) return undefined;
        return new Promise(function (resolve) {
          try {
            var tx = db.transaction(DB_STORE, mode);
            var request = work(tx.objectStore(DB_STORE));
            var result = failed;
            if (mode === 'readonly') {
              request.onsuccess = function () { result = request.result === undefined ? null : request.result; };
            } else {
              result = true;
            }
            tx.oncomplete = function () { resolve(result); };
            tx.onerror = function () { resolve(failed); };
            tx.onabort = function () { resolve(failed); };
          } catch (error) {
            resolve(failed);
          }
        });
      });
    }

    function get(key) {
      return openDb().then(function (db) {
        if (!db) {
          var ls = local();
          if (!ls) return null;
          try {
            var raw = ls.getItem(key);
            return raw === null ? null : JSON.parse(raw);
          } catch (error) {
            return null;
          }
        }
        return withStore('readonly', function (store) { return store.get(key); }, null);
      }).catch(function () { return null; });
    }

    function set(key, value) {
      return openDb().then(function (db) {
        if (!db) {
          try {
            local().setItem(key, JSON.stringify(value));
            return true;
          } catch (error) {
            return false;
          }
        }
        return withStore('readwrite', function (store) { return store.put(value, key); }, false);
      }).catch(function () { return false; });
    }

    function remove(key) {
      return openDb().then(function (db) {
        if (!db) {
          try {
            local().removeItem(key);
            return true;
          } catch (error) {
            return false;
          }
        }
        return withStore('readwrite', function (store) { return store.delete(key); }, false);
      }).catch(function () { return false; });
    }

    return { get: get, set: set, delete: remove };
  }

  function prefixedStore(kv, prefix) {
    return Object.freeze({
      get: function (key) { return kv.get(prefix + key); },
      set: function (key, value) { return kv.set(prefix + key, value); },
      delete: function (key) { return kv.delete(prefix + key); }
    });
  }

  function createRecentList(store, config, limit, suite) {
    var KEY = 'recent-files';

    function list() {
      return store.get(KEY).then(function (value) { return Array.isArray(value) ? value : []; });
    }

    function record(entry) {
      var source = isObject(entry) ? entry : {};
      var path = text(source.path || source.name).trim();
      if (!path) return list();
      var row = {
        name: text(source.name) || path,
        path: path,
        format: cleanFormat(source.format) || fileExt(path),
        appId: suite ? text(source.appId) || config.appId : config.appId,
        lastOpenedAt: suite && source.lastOpenedAt ? text(source.lastOpenedAt) : new Date().toISOString()
      };
      if (suite && source.kind !== undefined) row.kind = text(source.kind);
      if (suite && isObject(source.metadata)) row.metadata = source.metadata;
      return list().then(function (rows) {
        var next = [row].concat(rows.filter(function (item) { return !item || item.path !== path; }))
          .slice(0, limit);
        return store.set(KEY, next).then(function () { return next; });
      });
    }

    function remove(path) {
      return list().then(function (rows) {
        var next = rows.filter(function (item) { return !item || item.path !== path; });
        return store.set(KEY, next).then(function () { return next; });
      });
    }

    return Object.freeze({ list: list, record: record, remove: remove });
  }

  function createHandoff(store, config, win) {
    var PREFIX = 'web-open:';

    function key() { return PREFIX + randomId(win); }

    function put(file, meta, wanted) {
      var isFile = file && typeof file.arrayBuffer === 'function' &&
        (!win.File || file instanceof win.File || typeof file.name === 'string');
      if (!isFile) return Promise.reject(new Error('A browser File is required.'));
      var info = isObject(meta) ? meta : {};
      return file.arrayBuffer().then(function (buffer) {
        var bytes = new Uint8Array(buffer);
        var name = text(info.name || file.name);
        var format = cleanFormat(info.format) || fileExt(name);
        var record = {
          version: 1,
          name: name,
          type: text(info.type || file.type) || mimeForExt(format),
          format: format,
          appId: config.appId,
          createdAt: new Date().toISOString(),
          size: bytes.length,
          base64: bytesBase64(bytes)
        };
        var at = text(wanted) || key();
        return store.set(at, record).then(function (ok) {
          if (!ok) return null;
          record.key = at;
          return Object.freeze(record);
        });
      });
    }

    function get(at, options) {
      return store.get(at).then(function (record) {
        if (!isObject(record) || !record.base64) return null;
        var remove = options && options.remove ? store.delete(at) : Promise.resolve(true);
        return remove.then(function () {
          var out = Object.assign({}, record, { key: at });
          try { out.bytes = base64Bytes(record.base64); } catch (error) { return null; }
          return out;
        });
      });
    }

    function take(at) { return get(at, { remove: true }); }

    function copy(at) {
      return store.get(at).then(function (record) {
        if (!isObject(record) || !record.base64) return null;
        var next = Object.assign({}, record, { createdAt: new Date().toISOString() });
        delete next.key;
        var target = key();
        return store.set(target, next).then(function (ok) {
          if (!ok) return null;
          next.key = target;
          return Object.freeze(next);
        });
      });
    }

    return Object.freeze({ key: key, put: put, get: get, take: take, copy: copy });
  }

  function createClipboard(win) {
    function api() {
      try { return win.navigator && win.navigator.clipboard ? win.navigator.clipboard : null; } catch (error) { return null; }
    }

    function readText() {
      var clip = api();
      if (!clip || typeof clip.readText !== 'function') return Promise.resolve('');
      return Promise.resolve().then(function () { return clip.readText(); })
        .then(function (value) { return text(value); }, function () { return ''; });
    }

    function writeText(value) {
      var clip = api();
      if (!clip || typeof clip.writeText !== 'function') return Promise.resolve(false);
      return Promise.resolve().then(function () { return clip.writeText(text(value)); })
        .then(function () { return true; }, function () { return false; });
    }

    function blobText(item, type) {
      return item.getType(type).then(function (blob) { return blob.text(); });
    }

    function read() {
      var clip = api();
      var fallback = function () {
        return readText().then(function (value) {
          return { text: value, html: '', office: '', svg: '', items: [] };
        });
      };
      if (!clip || typeof clip.read !== 'function') return fallback();
      return Promise.resolve().then(function () { return clip.read(); }).then(function (items) {
        var out = { text: '', html: '', office: '', svg: '', items: [] };
        var chain = Promise.resolve();
        Array.prototype.forEach.call(items || [], function (item) {
          var types = Array.prototype.slice.call(item.types || []);
          out.items.push({ types: types });
          types.forEach(function (type) {
            var slot = type === 'text/plain' ? 'text'
              : type === 'text/html' ? 'html'
              : type === OFFICE_MIME || type === 'web ' + OFFICE_MIME ? 'office'
              : type === 'image/svg+xml' ? 'svg' : '';
            if (!slot) return;
            chain = chain.then(function () {
              if (out[slot]) return undefined;
              return blobText(item, type).then(function (value) { out[slot] = text(value); }, function () {});
            });
          });
        });
        return chain.then(function () {
          if (!out.text && !out.html && !out.office && !out.svg) return fallback();
          return out;
        });
      }, fallback);
    }

    function pngBlob(png) {
      if (!png) return null;
      if (typeof png === 'string') {
        if (!/^data:image\/png/i.test(png)) return null;
        return new win.Blob([base64Bytes(png)], { type: 'image/png' });
      }
      return png;
    }

    function write(payload) {
      var data = isObject(payload) ? payload : { text: text(payload) };
      var clip = api();
      var plain = text(data.text);
      var hasRich = !!(data.html || data.office || data.svg || data.png);
      var Item = win.ClipboardItem;
      if (!hasRich || !clip || typeof clip.write !== 'function' || typeof Item !== 'function') {
        return writeText(plain);
      }
      function item(full) {
        var parts = { 'text/plain': new win.Blob([plain], { type: 'text/plain' }) };
        if (data.html) parts['text/html'] = new win.Blob([text(data.html)], { type: 'text/html' });
        if (full && data.office) parts['web ' + OFFICE_MIME] = new win.Blob([text(data.office)], { type: 'web ' + OFFICE_MIME });
        if (full && data.svg) parts['image/svg+xml'] = new win.Blob([text(data.svg)], { type: 'image/svg+xml' });
        var png = pngBlob(data.png);
        if (png) parts['image/png'] = png;
        return new Item(parts);
      }
      return Promise.resolve().then(function () { return clip.write([item(true)]); })
        .then(function () { return true; }, function () {
          return Promise.resolve().then(function () { return clip.write([item(false)]); })
            .then(function () { return true; }, function () { return false; });
        });
    }

    return Object.freeze({ readText: readText, writeText: writeText, read: read, write: write });
  }

  function createNotifications(win, config) {
    function show(options) {
      var info = isObject(options) ? options : {};
      var detail = { title: text(info.title) || config.appName, body: text(info.body), tag: text(info.tag) };
      try {
        var N = win.Notification;
        if (typeof N === 'function' && N.permission === 'granted') {
          new N(detail.title, { body: detail.body, tag: detail.tag });
          return Promise.resolve({ shown: true, method: 'notification' });
        }
      } catch (error) { /* fall back to the page event */ }
      try {
        win.document.dispatchEvent(new win.CustomEvent('talvo:notification', { detail: detail }));
        return Promise.resolve({ shown: true, method: 'event' });
      } catch (error) {
        return Promise.resolve({ shown: false, unsupported: true });
      }
    }
    return Object.freeze({ show: show });
  }

  function createWebPrimitives(win, configInput) {
    if (!win) missing();
    var config = normalizeConfig(configInput);
    var ns = storageNamespace(config);
    var kv = createKeyValue(win, ns + '-platform');
    var storage = prefixedStore(kv, ns + ':platform:' + config.appId + ':');
    var suiteStorage = prefixedStore(kv, ns + ':suite:');

    function listSystemFonts() {
      if (typeof win.queryLocalFonts !== 'function') return Promise.resolve([]);
      return Promise.resolve().then(function () { return win.queryLocalFonts(); }).then(function (fonts) {
        var seen = [];
        Array.prototype.forEach.call(fonts || [], function (font) {
          var family = text(font && font.family).trim();
          if (family && seen.indexOf(family) < 0) seen.push(family);
        });
        return seen;
      }, function () { return []; });
    }

    function openExternal(url) {
      try {
        win.open(text(url), '_blank', 'noopener,noreferrer');
        return Promise.resolve(true);
      } catch (error) {
        return Promise.resolve(false);
      }
    }

    function print() {
      try {
        win.print();
        return Promise.resolve({ success: true, canceled: false, web: true });
      } catch (error) {
        return Promise.resolve({ success: false, error: text(error && error.message || error) });
      }
    }

    var canFsAccess = false;
    try {
      canFsAccess = typeof win.showOpenFilePicker === 'function' &&
        typeof win.showSaveFilePicker === 'function' && !!win.isSecureContext;
    } catch (error) { canFsAccess = false; }

    var notifications = createNotifications(win, config);
    return Object.freeze({
      config: config,
      namespace: ns,
      storage: storage,
      suiteStorage: suiteStorage,
      suiteFileHandoff: createHandoff(suiteStorage, config, win),
      recentFiles: createRecentList(storage, config, APP_RECENT_LIMIT, false),
      suiteRecentFiles: createRecentList(suiteStorage, config, SUITE_RECENT_LIMIT, true),
      clipboard: createClipboard(win),
      fonts: Object.freeze({ listSystemFonts: listSystemFonts }),
      notifications: notifications,
      suiteNotifications: notifications,
      openExternal: openExternal,
      print: print,
      canFsAccess: canFsAccess,
      MIME: MIME,
      fileExt: fileExt,
      safeBase: safeBase,
      mimeForExt: mimeForExt,
      base64Bytes: base64Bytes,
      bytesBase64: bytesBase64,
      bytesText: bytesText,
      textBlob: textBlob
    });
  }

  function unsupported() { return { canceled: true, unsupported: true }; }

  // The first of the mapped name, the feature's own name and its fixed fallback names that
  // `api` offers, bound to it.
  function finder(api, map) {
    return function (feature, fallbacks) {
      var names = [];
      if (map && map[feature]) names.push(map[feature]);
      names = names.concat([feature], fallbacks || []);
      for (var i = 0; i < names.length; i += 1) {
        if (api && typeof api[names[i]] === 'function') return api[names[i]].bind(api);
      }
      return null;
    };
  }

  function later(fn, fallback) {
    return function () {
      var args = arguments;
      return Promise.resolve().then(function () {
        return fn ? fn.apply(null, args) : fallback.apply(null, args);
      });
    };
  }

  function createFacade(options) {
    var opts = isObject(options) ? options : {};
    var api = opts.api || null;
    var web = opts.web || null;
    var mode = opts.mode === 'desktop' ? 'desktop' : 'web';
    var config = normalizeConfig(opts.config || (web && web.config));
    var find = finder(api, opts.map);
    var webClip = web && web.clipboard;

    var openFile = find('openFile', ['openProject', 'openWorkbook']);
    var saveFile = find('saveFile', ['saveProject', 'saveWorkbook', 'saveOfficeDocument']);
    var saveFileAs = find('saveFileAs', ['saveProjectAs']);
    var pickMedia = find('pickMedia', ['openMedia', 'pickImage']);
    var printFn = find('print', ['printDocument', 'printHtml']);
    var exportFn = find('exportFile', ['saveExportFile', 'exportPdf']);
    var openExternal = find('openExternal', []);
    var readText = find('clipboardReadText', []);
    var writeText = find('clipboardWriteText', []);
    var readHtml = find('clipboardReadHtml', []);
    var writeHtml = find('clipboardWriteHtml', []);
    var readOffice = find('clipboardReadOffice', []);
    var writeOffice = find('clipboardWriteOffice', []);
    var recoverySave = find('recoverySave', ['saveRecovery']);
    var recoveryGet = find('recoveryGet', ['getRecovery']);
    var recoveryClear = find('recoveryClear', ['clearRecovery']);
    var recoveryPrompt = find('recoveryPrompt', ['promptRecovery']);
    var recentList = find('recentList', ['getRecentProjects']);
    var recentRemove = find('recentRemove', ['removeRecentProject']);
    var listFonts = find('listSystemFonts', []);
    var suiteGet = find('suiteStorageGet', []);
    var suiteSet = find('suiteStorageSet', []);
    var suiteDelete = find('suiteStorageDelete', []);
    var suiteRecentList = find('suiteRecentList', []);
    var suiteRecentRecord = find('suiteRecentRecord', []);
    var suiteRecentRemove = find('suiteRecentRemove', []);
    var suiteNotify = find('suiteNotify', []);
    var intentSend = find('suiteIntentSend', []);
    var intentOn = find('onSuiteIntent', []);

    var clipboardReadText = later(readText, function () { return webClip ? webClip.readText() : ''; });
    var clipboardReadHtml = later(readHtml, function () { return ''; });
    var clipboardWriteText = later(writeText, function (value) { return webClip ? webClip.writeText(value) : false; });
    var clipboardWriteHtml = later(writeHtml, function (html, plain) {
      return webClip ? webClip.write({ html: html, text: plain }) : false;
    });

    var clipboard = Object.freeze({
      readText: clipboardReadText,
      writeText: clipboardWriteText,
      readHtml: clipboardReadHtml,
      writeHtml: clipboardWriteHtml,
      read: function () {
        var args = arguments;
        return Promise.resolve().then(function () {
          return readOffice ? readOffice.apply(null, args) : null;
        }).then(function (answer) {
          if (answer && typeof answer === 'object') return answer;
          if (webClip) return webClip.read();
          return Promise.all([clipboardReadText(), clipboardReadHtml()]).then(function (pair) {
            return { text: pair[0], html: pair[1], office: '' };
          });
        });
      },
      write: later(writeOffice, function (payload) {
        if (webClip) return webClip.write(payload);
        var data = isObject(payload) ? payload : { text: payload };
        if (data.html && writeHtml) return writeHtml(data.html, data.text);
        if (writeText) return writeText(text(data.text));
        return false;
      })
    });

    var webStore = web && web.suiteStorage;
    var webRecent = web && web.recentFiles;
    var webSuiteRecent = web && web.suiteRecentFiles;
    var webNotify = web && web.notifications;
    var webSuiteNotify = web && web.suiteNotifications;
    var emptyStore = Object.freeze({
      get: function () { return Promise.resolve(null); },
      set: function () { return Promise.resolve(false); },
      delete: function () { return Promise.resolve(false); }
    });

    var capabilities = Object.freeze({
      fileOpen: !!openFile,
      fileSave: !!saveFile,
      fileSaveAs: !!saveFileAs,
      mediaPicker: !!pickMedia,
      clipboardRead: !!(readText || (webClip && webClip.read)),
      clipboardWrite: !!(writeText || writeHtml || (webClip && webClip.write)),
      recovery: !!(recoverySave && recoveryGet),
      print: !!(printFn || (web && web.print)),
      export: !!exportFn,
      fonts: !!(listFonts || (web && web.fonts)),
      recentFiles: !!(recentList || webRecent),
      notifications: !!webNotify,
      externalOpen: !!(openExternal || (web && web.openExternal)),
      fileSystemAccess: !!(web && web.canFsAccess),
      suiteStorage: !!((suiteGet && suiteSet) || webStore),
      suiteRecentFiles: !!((suiteRecentList && suiteRecentRecord) || webSuiteRecent),
      suiteNotifications: !!(suiteNotify || webSuiteNotify),
      suiteIntents: !!intentSend
    });

    return Object.freeze({
      VERSION: VERSION,
      mode: mode,
      isWeb: mode === 'web',
      config: config,
      formats: config.supportedFormats,
      primaryFormat: config.primaryFormat,
      canFsAccess: !!(web && web.canFsAccess),
      api: api,
      capabilities: capabilities,
      openFile: later(openFile, unsupported),
      saveFile: later(saveFile, unsupported),
      saveFileAs: later(saveFileAs, unsupported),
      pickMedia: later(pickMedia, unsupported),
      print: later(printFn, function () {
        return web ? web.print() : { success: false, error: 'Printing is unavailable.' };
      }),
      exportFile: later(exportFn, unsupported),
      openExternal: later(openExternal, function (url) { return web ? web.openExternal(url) : false; }),
      clipboard: clipboard,
      recovery: Object.freeze({
        save: later(recoverySave, function () { return { ok: false, unsupported: true }; }),
        get: later(recoveryGet, function () { return null; }),
        clear: later(recoveryClear, function () { return false; }),
        prompt: later(recoveryPrompt, function () { return 'discard'; })
      }),
      recentFiles: Object.freeze({
        list: later(recentList, function () { return webRecent ? webRecent.list() : []; }),
        remove: later(recentRemove, function (path) { return webRecent ? webRecent.remove(path) : []; }),
        record: later(null, function (entry) { return webRecent ? webRecent.record(entry) : []; })
      }),
      fonts: Object.freeze({
        listSystemFonts: later(listFonts, function () { return web ? web.fonts.listSystemFonts() : []; })
      }),
      suiteStorage: Object.freeze({
        get: later(suiteGet, function (key) { return (webStore || emptyStore).get(key); }),
        set: later(suiteSet, function (key, value) { return (webStore || emptyStore).set(key, value); }),
        delete: later(suiteDelete, function (key) { return (webStore || emptyStore).delete(key); })
      }),
      suiteRecentFiles: Object.freeze({
        list: later(suiteRecentList, function () { return webSuiteRecent ? webSuiteRecent.list() : []; }),
        record: later(suiteRecentRecord, function (entry) { return webSuiteRecent ? webSuiteRecent.record(entry) : []; }),
        remove: later(suiteRecentRemove, function (path) { return webSuiteRecent ? webSuiteRecent.remove(path) : []; })
      }),
      suiteNotifications: Object.freeze({
        show: later(suiteNotify, function (options) {
          return webSuiteNotify ? webSuiteNotify.show(options) : { shown: false, unsupported: true };
        })
      }),
      notifications: Object.freeze({
        show: later(null, function (options) {
          return webNotify ? webNotify.show(options) : { shown: false, unsupported: true };
        })
      }),
      suiteIntents: Object.freeze({
        available: !!intentOn,
        send: later(intentSend, function () { return { delivered: false, launched: false, unavailable: true }; }),
        on: function (callback) {
          if (!intentOn) return function () {};
          var off = intentOn(callback);
          return typeof off === 'function' ? off : function () {};
        }
      }),
      storage: (web && web.storage) || emptyStore,
      web: web
    });
  }

  function currentHostWindow(win) {
    var ipc = win.__TALVO_IPC__;
    if (!ipc) return null;
    try {
      if (typeof ipc.getCurrentWindow === 'function') return ipc.getCurrentWindow() || null;
      return ipc.currentWindow || null;
    } catch (error) {
      return null;
    }
  }

  // F11 toggles the maximised state of the main window; one toggle at a time.
  function bindFullScreenKey(win, hostWindow) {
    var busy = false;
    win.addEventListener('keydown', function (event) {
      if (event.key !== 'F11') return;
      event.preventDefault();
      if (event.repeat || busy) return;
      busy = true;
      Promise.resolve().then(function () { return hostWindow.toggleMaximize(); })
        .catch(function (error) { win.console.warn('[Talvo] Full screen:', error); })
        .then(function () { busy = false; });
    });
  }

  function install(win, options) {
    if (!win) missing();
    var opts = isObject(options) ? options : {};
    var mode = opts.mode === 'desktop' ? 'desktop' : 'web';
    if (mode === 'desktop') {
      var hostWindow = currentHostWindow(win);
      if (hostWindow && hostWindow.label === 'main' && typeof hostWindow.toggleMaximize === 'function') {
        bindFullScreenKey(win, hostWindow);
      }
    }
    var facade = createFacade({ mode: mode, api: opts.api, config: opts.config, web: opts.web, map: opts.map });
    win.TalvoPlatform = facade;
    if (opts.legacyGlobal) win[opts.legacyGlobal] = opts.api;
    (opts.aliases || []).forEach(function (name) { win[name] = facade; });
    try { win.document.documentElement.setAttribute('data-platform', mode); } catch (error) { /* no page root */ }
    return facade;
  }

  global.TalvoOfficePlatform = Object.freeze({
    VERSION: VERSION,
    MIME: MIME,
    fileExt: fileExt,
    safeBase: safeBase,
    normalizeConfig: normalizeConfig,
    mimeForExt: mimeForExt,
    base64Bytes: base64Bytes,
    bytesBase64: bytesBase64,
    bytesText: bytesText,
    textBlob: textBlob,
    createWebPrimitives: createWebPrimitives,
    createFacade: createFacade,
    install: install
  });
})(window);
