// The native bridge: turns the host commands into the host API `talvoDesktop`, keeps the page's
// view of the open project so that Save writes back to the opened file, composes the window
// title and answers the host's dirty-close event. It never touches a path for writing: every
// write names a token the host handed out.
(function (global) {
  'use strict';

  var VERSION = '1.0.0';
  var MODULE = 'TalvoWriteNative';
  var APP_NAME = 'Talvo Voduz';
  var APP_VERSION = '0.9.10';
  var DIRTY_CLOSE_EVENT = 'talvo-dirty-close';
  var NO_PDF_PAGES = 'The native renderer returned no PDF pages.';
  var NO_PDF_LIB = 'The PDF library is unavailable.';
  var NO_PACKAGES = 'Talvo Study browser package runtime is unavailable.';
  var PACKAGE_UNREADABLE = 'The project could not be read. Open it again.';
  var NO_SCHEMA = 'Talvo Study schema migration runtime is unavailable.';
  var SETTINGS_KEY = 'settings';
  var PACKAGE_OPTIONS = Object.freeze({
    schema: 'talvo.write',
    version: 1,
    mime: 'application/vnd.talvo.write+zip',
    app: APP_NAME,
    kind: 'document',
    contentPath: 'document.json'
  });
  // Media types the host's attachment picker names differently from the shared table.
  var MEDIA_MIME = Object.freeze({
    mov: 'video/quicktime',
    m4v: 'video/mp4',
    m4a: 'audio/mp4',
    ogg: 'audio/ogg'
  });

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function lastSegment(path) {
    var parts = text(path).split(/[\\/]/);
    return parts[parts.length - 1] || '';
  }

  function composeTitle(name, dirty) {
    if (!name) return APP_NAME;
    return name + (dirty ? ' *' : '') + ' \u2014 ' + APP_NAME;
  }

  function createEvidence(invoke) {
    if (typeof invoke !== 'function') throw new Error('TalvoNativeEvidence: missing dependencies');
    return Object.freeze({
      identity: function (signerId) {
        return invoke('evidence_identity', { signerId: signerId ? String(signerId) : null });
      },
      sign: function (signerId, payload) {
        return invoke('evidence_sign', { signerId: signerId, payload: payload });
      },
      verify: function (publicKey, signature, payload) {
        return invoke('evidence_verify', { publicKey: publicKey, signature: signature, payload: payload });
      }
    });
  }

  // deps: window, ipc (the host's IPC object), platform (TalvoOfficePlatform), suiteStore (the
  // browser suite store), and optionally packages, schema, ownerPrompt, pdf, loader, start (the host's
  // start data) (looked up on the window when absent, since some of them load after this file or on
  // first use).
  function createBridge(deps) {
    if (!deps || !deps.window || !deps.ipc || typeof deps.ipc.invoke !== 'function' || !deps.platform) {
      throw new Error(MODULE + ': missing dependencies');
    }
    var win = deps.window;
    var ipc = deps.ipc;
    var platform = deps.platform;
    var console = win.console || global.console;

    function invoke(name, args) {
      return Promise.resolve().then(function () { return ipc.invoke(name, args === undefined ? {} : args); });
    }

    function packages() {
      var found = deps.packages || win.TalvoStudyPackageBrowser;
      if (!found) throw new Error(NO_PACKAGES);
      return found;
    }

    function schema() {
      var found = deps.schema || win.TalvoStudySchema;
      if (!found) throw new Error(NO_SCHEMA);
      return found;
    }

    function ownerPrompt() {
      if (typeof deps.ownerPrompt === 'function') return deps.ownerPrompt();
      var ui = win.TalvoStudentOwnerUI;
      if (!ui || typeof ui.prompt !== 'function') return Promise.resolve(null);
      return ui.prompt();
    }

    // The PDF library loads on the first export that needs it, not with the page.
    function pdfLib() {
      var lib = deps.pdf || win.PDFLib;
      var loader = deps.loader || win.TalvoScriptLoader;
      var found = lib ? Promise.resolve(lib) : loader ? loader.load('pdf-lib') : Promise.resolve(null);
      return found.then(function (loaded) {
        if (!loaded || !loaded.PDFDocument) throw new Error(NO_PDF_LIB);
        return loaded;
      }, function () { throw new Error(NO_PDF_LIB); });
    }

    // The settings the host read as this page loaded, given with its start script: the first frame
    // needs the language and theme, and a round trip is answered only after the page has parsed
    // and painted once. None when the host gave none (or could not read its file).
    function startSettings() {
      var start = deps.start !== undefined ? deps.start : win.__TALVO_START__;
      if (!isObject(start) || !Object.prototype.hasOwnProperty.call(start, 'settings')) return null;
      var value = start.settings;
      return { value: isObject(value) ? JSON.stringify(value) : null };
    }

    function pageLocale() {
      try { return text(win.document.documentElement.getAttribute('lang')); } catch (error) { return ''; }
    }

    return function bridge(base) {
      var api = Object.assign({}, base || {});
      var state = { project: null, dirty: false, title: '' };
      var settingsReadable = false;
      var closeListening = false;
      var closeCallback = null;
      // Reads answer from the start settings (a fresh copy each) until the page first writes: from
      // then on the file may differ from them, so the host is asked as before.
      var known = startSettings();
      var writes = 0;

      function askSettings() {
        if (!known) return invoke('preferences_read');
        var value = known.value;
        return Promise.resolve(value === null ? null : JSON.parse(value));
      }

      function readSettings() {
        return askSettings().then(function (stored) {
          settingsReadable = true;
          if (isObject(stored)) return stored;
          return moveStoreSettings();
        }, function (error) {
          settingsReadable = false;
          throw error;
        }).then(function (settings) {
          var out = Object.assign({}, settings);
          var ui = isObject(out.ui) ? Object.assign({}, out.ui) : {};
          if (!ui.appearance) ui.appearance = 'light';
          out.ui = ui;
          return out;
        }).catch(function (error) {
          console.warn('[Talvo Voduz] Could not read settings', error);
          return { ui: { appearance: 'light' } };
        });
      }

      // No settings file yet: an older version kept the settings in the page's own store, which
      // answers only after the page has loaded. Whatever it holds (or nothing, when the host found no
      // such store) moves into the file once, so later starts never wait for that store again. A
      // write of the student's own comes first and is never overwritten.
      var moving = null;
      function moveStoreSettings() {
        if (!moving) {
          var start = deps.start !== undefined ? deps.start : win.__TALVO_START__;
          var noStore = isObject(start) && start.pageStore === false;
          var read = noStore || !deps.suiteStore ? null : deps.suiteStore.get(SETTINGS_KEY);
          moving = Promise.resolve(read).then(function (value) {
            var found = isObject(value) ? value : {};
            if (writes === 0) {
              known = { value: JSON.stringify(found) };
              invoke('preferences_write', { settings: found }).catch(function (error) {
                console.warn('[Talvo Voduz] Could not move the settings into the settings file:', error);
              });
            }
            return JSON.stringify(found);
          }, function (error) {
            moving = null; // asked again on the next read
            throw error;
          });
        }
        return moving.then(function (text) { return JSON.parse(text); });
      }

      function updateTitle() {
        var name = state.project ? lastSegment(state.project.path).replace(/\.twrite$/i, '') : '';
        if (!name) name = state.title;
        var title = composeTitle(name, state.dirty);
        try {
          if (win.document.title !== title) win.document.title = title;
        } catch (error) { /* no document */ }
        invoke('set_project_dirty', { title: title, dirty: state.dirty }).catch(function (error) {
          console.error('[Talvo Voduz] Could not update the window title:', error);
        });
        return title;
      }

      function rememberRecent(token) {
        return invoke('record_recent_project', { token: token }).catch(function (error) {
          console.warn('[Talvo Voduz] Could not record the recent project:', error);
        });
      }

      // The opens ask for the bytes by a one-time URL where the page can fetch: a long project's
      // bytes then never travel as base64 text inside the answer.
      function openArgs(args) {
        return typeof win.fetch === 'function' ? Object.assign({ packageUrl: true }, args) : args;
      }

      function packageBytes(target) {
        if (typeof target.packageUrl !== 'string') return Promise.resolve(platform.base64Bytes(target.packageBase64));
        return Promise.resolve().then(function () {
          return win.fetch(target.packageUrl, { cache: 'no-store', credentials: 'same-origin' });
        }).then(function (response) {
          if (!response.ok) throw new Error(PACKAGE_UNREADABLE);
          return response.arrayBuffer();
        }).then(function (buffer) { return new Uint8Array(buffer); }, function (error) {
          console.warn('[Talvo Voduz] Could not read the opened project:', error);
          throw new Error(PACKAGE_UNREADABLE);
        });
      }

      function open(target) {
        if (!target) return Promise.resolve({ canceled: true });
        var t0 = 0;
        return Promise.resolve().then(function () {
          t0 = openSpan('talvo-open:answer', openStart);
          return packageBytes(target);
        }).then(function (bytes) {
          var t1 = openSpan('talvo-open:bytes', t0);
          return Promise.resolve(packages().inspect(bytes, PACKAGE_OPTIONS)).then(function (inspected) {
            var t2 = openSpan('talvo-open:package', t1);
            var migrated = schema().migrate('write', inspected.content);
            openSpan('talvo-open:migrate', t2);
            // The package's text is not kept: its bytes are, for the evidence chain of the next save.
            state.project = {
              path: text(target.path),
              token: text(target.token),
              bytes: bytes,
              manifest: inspected.manifest,
              authorship: inspected.authorship,
              verification: inspected.verification
            };
            updateTitle();
            return rememberRecent(target.token).then(function () {
              return {
                canceled: false,
                path: text(target.path),
                name: lastSegment(target.path),
                format: 'twrite',
                data: migrated.content,
                manifest: inspected.manifest,
                authorship: inspected.authorship,
                verification: inspected.verification
              };
            });
          });
        });
      }

      function save(payloads, suggestedName, saveAs) {
        var name = suggestedName === undefined || suggestedName === null ? 'document' : text(suggestedName);
        var previous = state.project;
        return Promise.resolve().then(function () {
          if (saveAs || !previous) return invoke('pick_save', { kind: 'twrite', title: name });
          return { path: previous.path, token: previous.token, format: 'twrite' };
        }).then(function (target) {
          if (!target) return { canceled: true };
          var hasOwner = !!(previous && isObject(previous.authorship) && previous.authorship.studentOwner);
          return Promise.resolve(hasOwner ? null : ownerPrompt()).then(function (owner) {
            if (!hasOwner && !owner) return { canceled: true };
            var input = isObject(payloads) && Object.prototype.hasOwnProperty.call(payloads, 'write')
              ? payloads.write : payloads;
            var content = schema().normalize('write', input);
            var options = Object.assign({}, PACKAGE_OPTIONS, {
              previousBytes: previous ? previous.bytes : undefined,
              studentOwnerMode: 'required',
              studentOwner: hasOwner ? null : owner,
              extraEvidenceEvents: isObject(payloads) && Array.isArray(payloads.extraEvidenceEvents)
                ? payloads.extraEvidenceEvents : [],
              title: (isObject(content) && text(content.title)) || name,
              eventType: !previous ? 'create-and-save' : saveAs ? 'save-as' : 'save'
            });
            return Promise.resolve(packages().build(content, options)).then(function (built) {
              var bytes = built.buffer instanceof Uint8Array ? built.buffer : new Uint8Array(built.buffer);
              return invoke('write_project', { token: target.token, bytesBase64: platform.bytesBase64(bytes) })
                .then(function () {
                  state.project = {
                    path: text(target.path),
                    token: text(target.token),
                    bytes: bytes,
                    manifest: built.manifest,
                    authorship: built.authorship,
                    verification: built.verification
                  };
                  return rememberRecent(target.token);
                }).then(function () {
                  updateTitle();
                  return {
                    canceled: false,
                    path: text(target.path),
                    name: lastSegment(target.path),
                    format: 'twrite',
                    manifest: built.manifest,
                    authorship: built.authorship,
                    verification: built.verification
                  };
                });
            });
          });
        });
      }

      function exportBytesBase64(options) {
        if (typeof options.base64 === 'string') return Promise.resolve(options.base64);
        if (options.dataType === 'base64' && typeof options.data === 'string') return Promise.resolve(options.data);
        var blob = options.blob;
        if (blob && typeof blob.arrayBuffer === 'function') {
          return blob.arrayBuffer().then(function (buffer) { return platform.bytesBase64(new Uint8Array(buffer)); });
        }
        if (options.bytes) return Promise.resolve(platform.bytesBase64(options.bytes));
        var body = options.text !== undefined && options.text !== null ? text(options.text) : text(options.data);
        return Promise.resolve(platform.bytesBase64(new TextEncoder().encode(body)));
      }

      function mergePdfParts(parts) {
        var locale = pageLocale();
        var merged = null;
        var kept = null;
        var chain = Promise.resolve();

        function mergePart(lib, bytes) {
          return lib.PDFDocument.load(bytes).then(function (doc) {
            if (doc.getPageCount() < 1) throw new Error(NO_PDF_PAGES);
            if (parts.length === 1 && doc.getPageCount() === 1) {
              kept = bytes;
              return undefined;
            }
            var ready = merged ? Promise.resolve(merged) : lib.PDFDocument.create().then(function (created) {
              merged = created;
              return created;
            });
            return ready.then(function (target) {
              return target.copyPages(doc, [0]).then(function (pages) { target.addPage(pages[0]); });
            });
          });
        }

        parts.forEach(function (part) {
          chain = chain.then(function () {
            return invoke('export_pdf_part', { payload: { page: part.page, html: part.html, locale: locale } });
          }).then(function (answer) {
            var bytes = platform.base64Bytes(answer);
            return pdfLib().then(function (lib) { return mergePart(lib, bytes); });
          });
        });
        return chain.then(function () {
          if (kept) return kept;
          return merged.save();
        });
      }

      // Where an open's time goes before the document reaches the editor, as user-timing measures
      // for benchmarks (the host's answer holds the panel and the file read).
      var openStart = 0;
      function openSpan(name, start) {
        var perf = win.performance;
        if (!perf || typeof perf.now !== 'function') return 0;
        var end = perf.now();
        try { if (typeof perf.measure === 'function') perf.measure(name, { start: start, end: end }); } catch (_) { /* no user timing */ }
        return end;
      }
      function markOpenStart() {
        openStart = win.performance && typeof win.performance.now === 'function' ? win.performance.now() : 0;
      }

      var host = {
        openProject: function () {
          markOpenStart();
          return invoke('pick_project', openArgs({})).then(open);
        },
        openProjectPath: function (path) {
          markOpenStart();
          return invoke('open_recent_project', openArgs({ path: text(path) })).then(open);
        },
        getLaunchProject: function () {
          return invoke('launch_project', openArgs({})).then(function (target) { return target ? open(target) : null; });
        },
        saveWriteDocument: function (payloads, suggestedName, saveAs) {
          return save(payloads, suggestedName, saveAs === true);
        },
        saveProject: function (data, suggestedName) {
          return save({ write: data }, suggestedName, false);
        },
        saveProjectAs: function (data, suggestedName) {
          return save({ write: data }, suggestedName, true);
        },
        getProjectPath: function () {
          return state.project ? state.project.path : '';
        },
        clearProjectPath: function () {
          state.project = null;
          updateTitle();
          return Promise.resolve(true);
        },
        getRecentProjects: function () {
          return invoke('list_recent_projects').then(function (paths) {
            return (Array.isArray(paths) ? paths : []).map(function (path) {
              return { path: text(path), name: lastSegment(path), format: 'twrite' };
            });
          });
        },
        getCurrentEvidence: function () {
          var project = state.project;
          if (project && project.authorship) {
            return {
              available: true,
              app: APP_NAME,
              path: project.path,
              manifest: project.manifest,
              authorship: project.authorship,
              verification: project.verification,
              dirty: state.dirty
            };
          }
          return { available: false, reason: 'unsaved', app: APP_NAME };
        },
        openMedia: function (kind) {
          return invoke('pick_attachment', { kind: text(kind) }).then(function (file) {
            if (!file) return { canceled: true };
            var ext = text(file.extension).replace(/^\./, '').toLowerCase();
            var mime = MEDIA_MIME[ext] || platform.mimeForExt(ext);
            var url = 'data:' + mime + ';base64,' + text(file.bytesBase64);
            return Object.assign({}, file, {
              canceled: false, url: url, dataUrl: url, mime: mime, fileName: file.name
            });
          });
        },
        openCslJson: function () {
          return invoke('pick_attachment', { kind: 'csl' }).then(function (file) {
            if (!file) return { canceled: true };
            var value = JSON.parse(platform.bytesText(platform.base64Bytes(file.bytesBase64)));
            var items = (Array.isArray(value) ? value : [value]).filter(isObject);
            return { canceled: false, items: items };
          });
        },
        searchLocalZotero: function (query) {
          return invoke('search_local_zotero', { query: text(query) });
        },
        saveExportFile: function (options) {
          var opts = isObject(options) ? options : {};
          var kind = platform.fileExt(opts.defaultPath || 'export.txt');
          return invoke('pick_save', { kind: kind, title: text(opts.defaultPath) || 'export' }).then(function (target) {
            if (!target) return { canceled: true };
            return exportBytesBase64(opts).then(function (bytesBase64) {
              return invoke('write_project', { token: target.token, bytesBase64: bytesBase64 });
            }).then(function () {
              return { canceled: false, path: target.path, name: lastSegment(target.path) };
            });
          });
        },
        printDocument: function (payload) {
          var body = Object.assign({}, isObject(payload) ? payload : {}, { locale: pageLocale() });
          return invoke('start_print', { payload: body }).then(function () {
            return { success: true, canceled: false, systemDialog: true };
          });
        },
        exportDocumentPdf: function (payload, title) {
          var name = (text(title) || 'document').replace(/\.pdf$/i, '');
          return invoke('pick_save', { kind: 'pdf', title: name }).then(function (target) {
            if (!target) return { canceled: true };
            var data = isObject(payload) ? payload : {};
            var pages = Array.isArray(data.pages) ? data.pages : [];
            var parts = pages.length ? pages.map(function (page) {
              return {
                page: { widthMm: page.widthMm, heightMm: page.heightMm },
                html: '<div class="print-stack">' + text(page.html) + '</div>'
              };
            }) : [data];
            return mergePdfParts(parts).then(function (bytes) {
              return invoke('write_project', { token: target.token, bytesBase64: platform.bytesBase64(bytes) });
            }).then(function () {
              return { canceled: false, path: target.path, name: lastSegment(target.path) };
            });
          });
        },
        openExternal: function (url) {
          return invoke('plugin:opener|open_url', { url: text(url) }).then(function () { return true; });
        },
        clipboardReadText: function () {
          return invoke('plugin:clipboard-manager|read_text');
        },
        clipboardWriteText: function (value) {
          return invoke('plugin:clipboard-manager|write_text', { text: text(value) });
        },
        clipboardReadOffice: function () {
          return invoke('read_rich_clipboard');
        },
        clipboardWriteHtml: function (html, plain) {
          return invoke('plugin:clipboard-manager|write_html', { html: text(html), altText: text(plain) });
        },
        setDocumentTitle: function (title) {
          state.title = text(title);
          updateTitle();
        },
        setDirtyState: function (dirty) {
          state.dirty = dirty === true;
          updateTitle();
        },
        closeSaveResult: function (saved) {
          if (saved !== true) return;
          invoke('finish_close').catch(function (error) {
            console.error('[Talvo Voduz] Could not close the window:', error);
          });
        },
        // One listener for the page's lifetime: a later call only replaces the callback, so the
        // user is never asked twice for one close request.
        onRequestSaveAndClose: function (callback) {
          closeCallback = callback;
          if (closeListening) return function () {};
          closeListening = true;
          var busy = false;
          function handle() {
            if (busy) return;
            busy = true;
            Promise.resolve().then(function () { return api.confirmReplace(); }).then(function (choice) {
              if (choice === 'save') return typeof closeCallback === 'function' ? closeCallback() : undefined;
              if (choice === 'discard') {
                return Promise.resolve().then(function () {
                  return typeof api.clearRecovery === 'function' ? api.clearRecovery() : false;
                }).then(function () { return invoke('finish_close'); });
              }
              return undefined;
            }).catch(function (error) {
              console.error('[Talvo Voduz] Save and close failed:', error);
            }).then(function () { busy = false; });
          }
          Promise.resolve().then(function () { return ipc.listen(DIRTY_CLOSE_EVENT, handle); }).catch(function (error) {
            console.error('[Talvo Voduz] Could not listen for the close request:', error);
          });
          return function () {};
        },
        suiteStorageGet: function (key) {
          if (key !== SETTINGS_KEY) return Promise.resolve(null);
          return readSettings();
        },
        // Every settings write stores the whole object merged over the defaults. After a failed
        // read that object is only the defaults, so writing it would replace the user's file:
        // refuse until a read succeeds again.
        suiteStorageSet: function (key, value) {
          if (key !== SETTINGS_KEY) return Promise.resolve(false);
          var ready = settingsReadable ? Promise.resolve() : readSettings();
          return ready.then(function () {
            if (!settingsReadable) {
              console.warn('[Talvo Voduz] Settings were not saved: the settings file could not be read.');
              return false;
            }
            known = null;
            writes += 1;
            return invoke('preferences_write', { settings: value }).then(function () { return true; });
          });
        },
        saveRecovery: function (payload) {
          var data = isObject(payload) && Object.prototype.hasOwnProperty.call(payload, 'data') ? payload.data : payload;
          var record = { data: data, projectPath: state.project ? state.project.path : '' };
          if (typeof base.saveRecovery !== 'function') return Promise.resolve({ ok: false });
          return base.saveRecovery(record);
        },
        getAboutInfo: function () {
          return { appName: APP_NAME, version: APP_VERSION, platform: 'desktop' };
        }
      };

      Object.keys(host).forEach(function (name) { api[name] = host[name]; });
      return api;
    };
  }

  var ipc = global.__TALVO_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return;

  var Platform = global.TalvoOfficePlatform;
  var suiteStore = null;
  try {
    if (Platform && global.TalvoWebPlatformConfig) {
      suiteStore = Platform.createWebPrimitives(global, global.TalvoWebPlatformConfig).suiteStorage;
    }
  } catch (error) {
    suiteStore = null;
  }

  global.TalvoNativeEvidence = createEvidence(function (name, args) { return ipc.invoke(name, args); });
  global.TalvoWriteNative = Object.freeze({
    VERSION: VERSION,
    PACKAGE_OPTIONS: PACKAGE_OPTIONS,
    composeTitle: composeTitle,
    createBridge: createBridge,
    createEvidence: createEvidence,
    bridge: function (base) {
      return createBridge({
        window: global,
        ipc: ipc,
        platform: Platform,
        suiteStore: suiteStore,
        packages: global.TalvoStudyPackageBrowser,
        schema: global.TalvoStudySchema
      })(base);
    }
  });
})(window);
