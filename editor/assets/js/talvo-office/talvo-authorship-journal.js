// The authorship journal: evidence events recorded between saves (pastes, active work time,
// object pastes, imports), kept in the page's local storage so a reload does not lose them.
// It never stores pasted text itself, never counts input that did not come from the student
// at work in the editor, and never lets a storage failure stop editing.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var IDLE_THRESHOLD_MS = 60000;
  var CHECKPOINT_MS = 15000;
  var LARGE_WORDS = 50;
  var LARGE_CHARACTERS = 300;
  var DRAFT_PREFIX = 'talvo:authorship-draft:';
  var CHANGE_EVENT = 'talvo:authorship-journal-change';
  var DRAFT_ID = /^[A-Za-z0-9-]{16,80}$/;
  var WORD = /[\p{L}\p{N}]+(?:['\u2019-][\p{L}\p{N}]+)*/gu;
  var EDITING_AREA = 'main, .ribbon-panel, .office-ribbon';
  var MODAL = 'dialog, [aria-modal="true"]';
  var INPUT_EVENTS = ['pointerdown', 'keydown', 'wheel', 'input'];

  function validDraftId(id) {
    return typeof id === 'string' && DRAFT_ID.test(id);
  }

  function countWords(text) {
    var matches = text.match(WORD);
    return matches ? matches.length : 0;
  }

  function countCharacters(text) {
    return Array.from(text).length;
  }

  // Copies own keys one by one so a key such as "__proto__" stays data, never a prototype.
  function assignData(target, source) {
    if (!source || typeof source !== 'object') return target;
    Object.keys(source).forEach(function (key) {
      if (key === 'schemaVersion') return;
      Object.defineProperty(target, key, { value: source[key], enumerable: true, writable: true, configurable: true });
    });
    return target;
  }

  function createAuthorshipJournal(deps) {
    var bag = deps || {};
    var win = bag.window || root;
    var storage = bag.storage !== undefined ? bag.storage : safeLocalStorage(win);
    var monotonic = bag.now || function () { return win.performance.now(); };
    var isoNow = bag.isoNow || function () { return new Date().toISOString(); };
    var randomUUID = bag.randomUUID || function () { return win.crypto.randomUUID(); };
    var startTimer = bag.setInterval || function (fn, ms) { return win.setInterval(fn, ms); };
    var stopTimer = bag.clearInterval || function (id) { win.clearInterval(id); };
    var warn = bag.warn || function (message, error) { win.console.warn('[Talvo authorship] ' + message, error); };
    var trusted = bag.isTrusted || function (event) { return event.isTrusted === true; };
    var pageActive = bag.pageActive || function () {
      var doc = win.document;
      return doc.visibilityState === 'visible' && (typeof doc.hasFocus !== 'function' || doc.hasFocus());
    };

    var draft = null;
    var events = [];
    var storageStatus = 'ok';
    var lastInput = null;
    var accountedUntil = null;
    var timer = null;

    function keyOf(id) {
      return DRAFT_PREFIX + id;
    }

    function announce() {
      try {
        win.dispatchEvent(new win.Event(CHANGE_EVENT));
      } catch (error) {
        warn('Could not announce a journal change.', error);
      }
    }

    function update() {
      try {
        if (!storage) throw new Error('Local storage is unavailable.');
        if (events.length) storage.setItem(keyOf(draft), JSON.stringify(events));
        else storage.removeItem(keyOf(draft));
        storageStatus = 'ok';
      } catch (error) {
        storageStatus = 'error';
        warn('Could not store the authorship draft.', error);
      }
      announce();
    }

    function record(type, details) {
      events.push({
        id: randomUUID(),
        type: String(type),
        time: isoNow(),
        details: assignData({ schemaVersion: 1 }, details)
      });
      update();
      return true;
    }

    function paste(text, context) {
      var value = text == null ? '' : String(text);
      if (!value) return false;
      var words = countWords(value);
      var characters = countCharacters(value);
      var details = assignData({}, context);
      details.words = words;
      details.characters = characters;
      details.large = words >= LARGE_WORDS || characters >= LARGE_CHARACTERS;
      return record('text-paste', details);
    }

    function forgetClock() {
      if (timer !== null) stopTimer(timer);
      timer = null;
      lastInput = null;
      accountedUntil = null;
    }

    function checkpointActivity() {
      if (lastInput === null) return;
      var now = monotonic();
      var active = Math.floor(Math.min(now, lastInput + IDLE_THRESHOLD_MS) - accountedUntil);
      if (active > 0) {
        accountedUntil += active;
        record('active-work', { activeMs: active, idleThresholdMs: IDLE_THRESHOLD_MS });
      }
      if (now - lastInput >= IDLE_THRESHOLD_MS) forgetClock();
    }

    function stopClock() {
      checkpointActivity();
      forgetClock();
    }

    function noteInput() {
      var now = monotonic();
      if (lastInput === null || now - lastInput >= IDLE_THRESHOLD_MS) {
        checkpointActivity();
        accountedUntil = now;
      }
      lastInput = now;
      if (timer === null) timer = startTimer(checkpointActivity, CHECKPOINT_MS);
    }

    function counts(event) {
      if (!trusted(event) || !pageActive()) return false;
      var target = event.target;
      if (!target || typeof target.closest !== 'function') {
        target = target && target.parentElement;
        if (!target) return false;
      }
      return !!target.closest(EDITING_AREA) && !target.closest(MODAL);
    }

    function observe(event) {
      if (counts(event)) noteInput();
    }

    function reset(options) {
      var opts = options || {};
      forgetClock();
      try {
        if (opts.discardPrevious && draft && opts.restoreId !== draft && storage) storage.removeItem(keyOf(draft));
      } catch (error) {
        warn('Could not discard the previous authorship draft.', error);
      }
      draft = validDraftId(opts.restoreId) ? opts.restoreId : randomUUID();
      events = [];
      try {
        var stored = storage ? storage.getItem(keyOf(draft)) : null;
        if (stored !== null && stored !== undefined) {
          var parsed = JSON.parse(stored);
          if (!Array.isArray(parsed)) throw new Error('Invalid authorship draft.');
          events = parsed;
        }
      } catch (error) {
        storageStatus = 'error';
        warn('Could not read the authorship draft.', error);
        announce();
        return;
      }
      update();
    }

    function acknowledge(saved, draftId) {
      if (!Array.isArray(saved) || !saved.length || draftId !== draft) return;
      var ids = new Set(saved.map(function (event) { return event && event.id; }));
      events = events.filter(function (event) { return !ids.has(event && event.id); });
      update();
    }

    function discard(draftId) {
      if (!validDraftId(draftId)) return;
      try {
        if (storage) storage.removeItem(keyOf(draftId));
      } catch (error) {
        warn('Could not discard an authorship draft.', error);
      }
    }

    function install() {
      var doc = win.document;
      if (!doc) return;
      INPUT_EVENTS.forEach(function (name) {
        doc.addEventListener(name, observe, { capture: true, passive: true });
      });
      win.addEventListener('blur', stopClock);
      win.addEventListener('pagehide', stopClock);
      doc.addEventListener('visibilitychange', function () {
        if (doc.visibilityState === 'hidden') stopClock();
      });
    }

    return {
      VERSION: VERSION,
      IDLE_THRESHOLD_MS: IDLE_THRESHOLD_MS,
      CHECKPOINT_MS: CHECKPOINT_MS,
      reset: reset,
      record: record,
      paste: paste,
      checkpointActivity: checkpointActivity,
      stopClock: stopClock,
      observe: observe,
      install: install,
      acknowledge: acknowledge,
      discard: discard,
      pending: function () { return JSON.parse(JSON.stringify(events)); },
      draftId: function () { return draft; },
      status: function () { return storageStatus; }
    };
  }

  function safeLocalStorage(win) {
    try {
      return win.localStorage || null;
    } catch (error) {
      return null;
    }
  }

  var journal = createAuthorshipJournal({});
  journal.install();
  journal.reset();
  root.TalvoAuthorshipJournal = Object.freeze({
    VERSION: VERSION,
    reset: journal.reset,
    record: journal.record,
    paste: journal.paste,
    checkpointActivity: journal.checkpointActivity,
    acknowledge: journal.acknowledge,
    discard: journal.discard,
    pending: journal.pending,
    draftId: journal.draftId,
    status: journal.status,
    countWords: countWords,
    createAuthorshipJournal: createAuthorshipJournal
  });
})(typeof window !== 'undefined' ? window : globalThis);
