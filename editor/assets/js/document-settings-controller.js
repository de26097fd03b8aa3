// The editor's document state: keeps the window title and the host's dirty flag in step with the
// editor's dirty, saving, recovered and read-only marks. It only reports state; it never saves.
(function (global) {
  'use strict';

  var VERSION = '1.0.0';
  var APP_NAME = 'Talvo Voduz';
  var UNTITLED = 'Untitled document';

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function create(deps) {
    var opts = deps && typeof deps === 'object' ? deps : {};
    var win = opts.window || global;
    var doc = opts.document || win.document;
    var appName = opts.appName === undefined ? APP_NAME : text(opts.appName);
    var getTitle = typeof opts.getTitle === 'function' ? opts.getTitle : function () { return UNTITLED; };
    var getDirty = typeof opts.getDirty === 'function' ? opts.getDirty : function () { return false; };
    var documentState = null;

    function state() {
      if (documentState) return documentState;
      var settings = win.TalvoSettings;
      if (settings && typeof settings.createDocumentState === 'function') {
        documentState = settings.createDocumentState({ appName: appName, getTitle: getTitle, desktop: win.talvoDesktop });
      }
      return documentState;
    }

    function currentTitle() {
      var title = '';
      try { title = text(getTitle()).trim(); } catch (error) { title = ''; }
      return title || UNTITLED;
    }

    function syncWithout(title, dirty) {
      var ui = win.TalvoUI;
      var label = ui && typeof ui.documentWindowTitle === 'function'
        ? ui.documentWindowTitle({ title: title, appName: appName, dirty: dirty })
        : (dirty ? '\u2022 ' : '') + title + ' \u2014 ' + appName;
      try { doc.title = label; } catch (error) { /* no document */ }
      try {
        var desk = win.talvoDesktop;
        if (desk && typeof desk.setDocumentTitle === 'function') desk.setDocumentTitle(title);
        if (desk && typeof desk.setDirtyState === 'function') desk.setDirtyState(dirty);
      } catch (error) { /* the host title is best effort */ }
      return label;
    }

    function sync(extra, dirtyOverride) {
      var title = currentTitle();
      var dirty = dirtyOverride === undefined ? !!getDirty() : !!dirtyOverride;
      var docState = state();
      if (docState) return docState.sync(Object.assign({ title: title, dirty: dirty }, extra || {}));
      return syncWithout(title, dirty);
    }

    function forward(name) {
      return function (value) {
        var docState = state();
        if (docState) return docState[name](!!value);
        return undefined;
      };
    }

    return Object.freeze({
      state: state,
      sync: function (extra) { return sync(extra); },
      setDirty: function (value) {
        var dirty = !!value;
        var docState = state();
        if (docState) docState.setDirty(dirty);
        else sync(null, dirty);
        return dirty;
      },
      setSaving: forward('setSaving'),
      setRecovered: forward('setRecovered'),
      setReadOnly: forward('setReadOnly')
    });
  }

  global.TalvoDocumentSettingsController = Object.freeze({ VERSION: VERSION, create: create });
})(window);
