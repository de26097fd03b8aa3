// Recovery of unsaved work: the autosaved snapshot of the open document and its timer, the
// unsaved-changes question before New and Open, opening a project by path, and the restore offer
// at start-up. It never replaces a dirty document without asking, never lets a failed snapshot
// reach the user, and never leaves a restored project cut off from its file's evidence chain.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var REQUIRED = ['getModel', 'isDirty', 'save', 'open', 'newDocument', 'loadModel'];
  var JOURNAL_DELAY_MS = 250;
  var DEFAULT_INTERVAL_S = 30;
  var MIN_INTERVAL_S = 15;
  var MAX_INTERVAL_S = 300;
  // A snapshot copies the whole document (a long one takes a noticeable moment): it waits for a pause in
  // the student's typing of this long, but never more than MAX_QUIET_WAIT_MS in all.
  var QUIET_MS = 1500;
  var MAX_QUIET_WAIT_MS = 10000;

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function warn(message, error) {
    if (root.console) root.console.warn('[Talvo Voduz] ' + message, error);
  }

  function intervalSeconds(value) {
    if (typeof value !== 'number' || !isFinite(value) || value === 0) return DEFAULT_INTERVAL_S;
    return Math.min(MAX_INTERVAL_S, Math.max(MIN_INTERVAL_S, value));
  }

  function createRecoveryController(deps) {
    var bag = deps || {};
    if (REQUIRED.some(function (key) { return typeof bag[key] !== 'function'; })) {
      throw new Error('TalvoDocumentRecoveryController: missing dependencies');
    }
    var win = bag.window || root;
    var setTimer = bag.setTimeout || function (fn, ms) { return win.setTimeout(fn, ms); };
    var clearTimer = bag.clearTimeout || function (id) { win.clearTimeout(id); };
    var timer = null;
    var writing = false;

    function desktop() {
      return bag.api || win.talvoDesktop || null;
    }
    function journal() {
      return bag.journal || win.TalvoAuthorshipJournal || null;
    }
    function tr(key, fallback) {
      try {
        var text = typeof bag.tr === 'function' ? bag.tr(key, fallback) : fallback;
        return text == null || text === '' ? fallback : String(text);
      } catch (error) {
        return fallback;
      }
    }
    function hasMember(name) {
      var api = desktop();
      return !!api && typeof api[name] === 'function';
    }

    function filesSettings() {
      try {
        var source = typeof bag.getSettings === 'function' ? bag.getSettings()
          : (win.TalvoSettings && typeof win.TalvoSettings.current === 'function' ? win.TalvoSettings.current() : null);
        return isObject(source) && isObject(source.files) ? source.files : {};
      } catch (error) {
        return {};
      }
    }

    function cancel() {
      if (timer !== null) clearTimer(timer);
      timer = null;
    }

    function schedule(delay) {
      var files = filesSettings();
      if (files.autosaveRecovery === false || !bag.isDirty() || writing || !hasMember('saveRecovery')) return;
      cancel();
      var ms;
      if (typeof delay === 'number' && isFinite(delay)) ms = delay;
      else {
        var notes = journal();
        var pending = notes && typeof notes.pending === 'function' ? notes.pending() : [];
        ms = pending.length ? JOURNAL_DELAY_MS : intervalSeconds(files.autosaveIntervalSeconds) * 1000;
      }
      timer = setTimer(function () {
        timer = null;
        persistWhenQuiet(now());
      }, ms);
    }

    function now() {
      return typeof bag.now === 'function' ? bag.now() : Date.now();
    }
    // Keys and text input mark the student as typing; a snapshot due meanwhile waits for a pause.
    var lastInput = -Infinity;
    function noteInput() { lastInput = now(); }
    function persistWhenQuiet(dueAt) {
      var quietFor = now() - lastInput;
      if (quietFor >= QUIET_MS || now() - dueAt >= MAX_QUIET_WAIT_MS) return persist();
      timer = setTimer(function () {
        timer = null;
        persistWhenQuiet(dueAt);
      }, QUIET_MS - quietFor);
      return null;
    }

    // A copy the editor's later changes cannot reach. The body is one string, which nothing can change:
    // it is kept as it is, so a long document's text is not written out and read back on every snapshot.
    function snapshotOf(model) {
      if (!model || typeof model.html !== 'string') return JSON.parse(JSON.stringify(model));
      var rest = Object.assign({}, model);
      rest.html = null;
      var data = JSON.parse(JSON.stringify(rest));
      data.html = model.html;
      return data;
    }

    function persist() {
      cancel();
      if (offerPending) return offerPending.then(persist);
      if (!bag.isDirty() || writing || !hasMember('saveRecovery')) return Promise.resolve(false);
      writing = true;
      return Promise.resolve().then(function () {
        if (typeof bag.prepareSnapshot === 'function') return bag.prepareSnapshot();
        if (typeof bag.flushPendingHistory === 'function') return bag.flushPendingHistory();
        return null;
      }).then(function () {
        var data = snapshotOf(bag.getModel());
        var notes = journal();
        data.authorshipDraftId = notes && typeof notes.draftId === 'function' ? notes.draftId() : undefined;
        return desktop().saveRecovery({ data: data });
      }).then(function (reply) {
        return !!reply && reply.ok === true;
      }).catch(function (error) {
        warn('Could not keep a recovery snapshot.', error);
        return false;
      }).then(function (ok) {
        writing = false;
        return ok;
      });
    }

    function clear() {
      cancel();
      return Promise.resolve().then(function () {
        var api = desktop();
        if (api && typeof api.clearRecovery === 'function') return api.clearRecovery();
        return null;
      }).catch(function () {}).then(function () { return true; });
    }

    function onDirtyChanged(dirty) {
      if (dirty) schedule();
      else cancel();
    }

    function confirmReplacement() {
      if (!bag.isDirty()) return Promise.resolve(true);
      var api = desktop();
      if (!api || typeof api.confirmReplace !== 'function') return Promise.resolve(false);
      return Promise.resolve(api.confirmReplace()).then(function (choice) {
        if (choice === 'save') {
          return Promise.resolve(bag.save(false)).then(function (result) {
            if ((result && result.canceled) || bag.isDirty()) return false;
            return clear().then(function () { return true; });
          });
        }
        return choice === 'discard';
      });
    }

    function requestNew() {
      return confirmReplacement().then(function (ok) {
        if (!ok) return false;
        bag.newDocument(true);
        return true;
      });
    }

    function requestOpen() {
      return confirmReplacement().then(function (ok) {
        if (!ok) return null;
        return Promise.resolve(bag.open()).then(function (result) {
          if (result && !result.canceled) return clear().then(function () { return result; });
          return result;
        });
      });
    }

    function recordRecent(result, path) {
      try {
        var suite = bag.suite || win.TalvoSuite;
        if (!suite || !suite.recent || typeof suite.recent.record !== 'function') return;
        Promise.resolve(suite.recent.record({ name: result.name, path: result.path || path, format: result.format || 'twrite' }))
          .catch(function (error) { warn('Could not record a recent file.', error); });
      } catch (error) {
        warn('Could not record a recent file.', error);
      }
    }

    function checkSigner(result) {
      if (typeof bag.checkProjectSigner === 'function') {
        Promise.resolve().then(function () { return bag.checkProjectSigner(result); }).catch(function () {});
      }
    }

    function openProjectPath(path) {
      return confirmReplacement().then(function (ok) {
        if (!ok) return null;
        var api = desktop();
        if (!api || typeof api.openProjectPath !== 'function') return { canceled: true, unsupported: true };
        return Promise.resolve(api.openProjectPath(path)).then(function (result) {
          if (!result || !isObject(result.data)) return result;
          return Promise.resolve(bag.loadModel(result.data)).then(function () {
            return clear();
          }).then(function () {
            recordRecent(result, path);
            checkSigner(result);
            return result;
          });
        });
      });
    }

    // A restored snapshot of a saved project is bound to that project's file again, so the next
    // save continues its evidence chain instead of starting a new one over it. When the file can
    // no longer be opened (moved, changed elsewhere, damaged) the document stays unbound and the
    // next save asks for a location; nothing of the snapshot is lost.
    function rebind(projectPath) {
      var api = desktop();
      if (api && typeof api.openProjectPath === 'function') {
        return Promise.resolve().then(function () { return api.openProjectPath(projectPath); }).then(function (result) {
          if (result && !result.canceled) {
            checkSigner(result);
            return true;
          }
          return false;
        }).catch(function (error) {
          warn('Could not reopen the recovered project\'s file.', error);
          return false;
        }).then(function (bound) {
          if (!bound && typeof api.adoptProjectPath === 'function') api.adoptProjectPath(projectPath);
          return bound;
        });
      }
      if (api && typeof api.adoptProjectPath === 'function') api.adoptProjectPath(projectPath);
      return Promise.resolve(false);
    }

    // `asked`: the snapshot's read when the caller began it early (the store can take a while to
    // open at start); otherwise it is read now.
    function restoreIfAvailable(asked) {
      var api = desktop();
      if (!api || typeof api.getRecovery !== 'function') return Promise.resolve(false);
      return Promise.resolve(asked !== undefined ? asked : api.getRecovery()).then(function (snapshot) {
        if (!isObject(snapshot) || !isObject(snapshot.data) || snapshot.data.projectType !== 'document') return false;
        var info = {
          savedAt: typeof snapshot.savedAt === 'string' ? snapshot.savedAt : '',
          projectPath: typeof snapshot.projectPath === 'string' ? snapshot.projectPath : ''
        };
        var ask = typeof api.promptRecovery === 'function' ? api.promptRecovery(info) : 'discard';
        return Promise.resolve(ask).then(function (choice) {
          if (choice !== 'restore') {
            var notes = journal();
            if (notes && typeof notes.discard === 'function') notes.discard(snapshot.data.authorshipDraftId);
            return clear().then(function () { return false; });
          }
          var typed = '';
          return typedSinceStart().then(function (html) {
            typed = html;
            return bag.loadModel(withTyped(snapshot.data, typed), { recovery: true });
          }).then(function () {
            return info.projectPath ? rebind(info.projectPath) : false;
          }).then(function () {
            return clear();
          }).then(function () {
            if (typeof bag.onRecovered === 'function') bag.onRecovered(true);
            if (typeof bag.markDirty === 'function') bag.markDirty(true);
            if (typeof bag.showToast === 'function') {
              bag.showToast(typed ? tr('recoveredDocumentWithTyping', 'Recovered unsaved document. What you typed since the start follows it.')
                : tr('recoveredDocument', 'Recovered unsaved document.'));
            }
            return true;
          });
        });
      });
    }

    // The page is editable before its store has answered, so the offer may come after the student has
    // typed. Until it is answered no snapshot is written (one would replace the snapshot offered).
    // onFound runs before the question when there is a snapshot to offer.
    var offerPending = null;
    function offerAtStart(asked, onFound) {
      var read = asked !== undefined ? Promise.resolve(asked) : undefined;
      var offered = Promise.resolve(read).then(function (snapshot) {
        if (snapshot && typeof onFound === 'function') onFound();
      }, function () {}).then(function () { return restoreIfAvailable(read); });
      var settled = offered.then(function () {}, function () {});
      offerPending = settled.then(function () { offerPending = null; });
      return offered;
    }

    // The body the student typed before the offer came (committed first), or '' when the document is
    // still the untouched one of the start.
    function typedSinceStart() {
      // No model yet: nothing can have been typed (and there is nothing to commit first).
      if (!bag.getModel()) return Promise.resolve('');
      return Promise.resolve().then(function () {
        if (typeof bag.prepareSnapshot === 'function') return bag.prepareSnapshot();
        if (typeof bag.flushPendingHistory === 'function') return bag.flushPendingHistory();
        return null;
      }).then(function () {
        if (!bag.isDirty()) return '';
        var model = bag.getModel();
        return model && typeof model.html === 'string' ? model.html : '';
      });
    }

    // The recovered body with the typed one after it; a typed block whose id the recovered body already
    // uses gets a new one (with the anchors that name it), so each block keeps its own id.
    function withTyped(data, typed) {
      if (!typed) return data;
      var recovered = typeof data.html === 'string' ? data.html : '';
      return Object.assign({}, data, { html: recovered + freshBlockIds(typed, recovered) });
    }

    function freshBlockIds(html, beside) {
      var doc = win.document;
      if (!doc || typeof doc.createElement !== 'function') return html;
      var taken = new Set();
      beside.replace(/data-doc-block-id="([^"]*)"/g, function (all, id) { taken.add(id); return all; });
      var box = doc.createElement('template');
      box.innerHTML = html;
      var renamed = new Map();
      Array.prototype.forEach.call(box.content.querySelectorAll('[data-doc-block-id]'), function (el) {
        var id = el.getAttribute('data-doc-block-id');
        if (!taken.has(id)) { taken.add(id); return; }
        var n = 2;
        while (taken.has(id + '-' + n)) n += 1;
        taken.add(id + '-' + n);
        renamed.set(id, id + '-' + n);
        el.setAttribute('data-doc-block-id', id + '-' + n);
      });
      if (!renamed.size) return html;
      Array.prototype.forEach.call(box.content.querySelectorAll('[data-anchor-block-id]'), function (el) {
        var id = el.getAttribute('data-anchor-block-id');
        if (renamed.has(id)) el.setAttribute('data-anchor-block-id', renamed.get(id));
      });
      return box.innerHTML;
    }

    win.addEventListener('talvo:authorship-journal-change', function () { schedule(JOURNAL_DELAY_MS); });
    ['keydown', 'beforeinput'].forEach(function (type) { win.addEventListener(type, noteInput, true); });

    return {
      VERSION: VERSION,
      state: function () { return { scheduled: timer !== null, writing: writing }; },
      schedule: schedule,
      persist: persist,
      clear: clear,
      onDirtyChanged: onDirtyChanged,
      confirmReplacement: confirmReplacement,
      requestNew: requestNew,
      requestOpen: requestOpen,
      openProjectPath: openProjectPath,
      restoreIfAvailable: restoreIfAvailable,
      offerAtStart: offerAtStart
    };
  }

  root.TalvoDocumentRecoveryController = Object.freeze({
    VERSION: VERSION,
    intervalSeconds: intervalSeconds,
    createRecoveryController: createRecoveryController
  });
})(typeof window !== 'undefined' ? window : globalThis);
