/* The editor's one colour picker: theme, standard, user-defined and recent colours and "More colours"
   with hex entry, opened from every colour control of the page in place of the web view's own colour
   dialog. It only writes the chosen colour into the control's input (input, then change); the command
   bound to that input applies it, so a pick is one undo step. It never edits the document itself. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentColorPicker: missing dependencies';
  const DEFAULT_COLOR = '#2563eb';
  const RECENT_KEY = 'talvoDocumentLastColors';
  const USER_KEY = 'talvoDocumentUserColors';
  const RECENT_LIMIT = 10;
  const USER_LIMIT = 30;
  // Buttons that open the picker for a hidden input of their own: a press on them is not "outside".
  const TRIGGER_SELECTOR = '[data-doc-color-trigger]';
  const PROXY_SELECTOR = '.color-picker-proxy-button';

  function createColorPicker(deps) {
    const d = deps || {};
    const doc = d.document;
    const ui = d.ui;
    if (!doc || !ui || typeof ui.createOfficeColorPickerController !== 'function'
      || typeof ui.setupColorPickerProxies !== 'function') throw new Error(MISSING);
    const win = d.window || doc.defaultView || root;
    const tr = typeof d.tr === 'function' ? d.tr : (key, fallback) => fallback;

    // The theme's accent follows the page's own accent colour.
    function accent() {
      try {
        const v = String(win.getComputedStyle(doc.documentElement).getPropertyValue('--green') || '').trim();
        return v || DEFAULT_COLOR;
      } catch (err) { return DEFAULT_COLOR; }
    }

    const controller = ui.createOfficeColorPickerController({
      defaultColor: DEFAULT_COLOR,
      recentStorageKey: RECENT_KEY,
      userStorageKey: USER_KEY,
      recentLimit: RECENT_LIMIT,
      userLimit: USER_LIMIT,
      rememberUserOnCustom: true,
      themeColumns: () => accent(),
      showNone: (input) => !!input && input.getAttribute('data-color-none') === '1',
      outsideIgnoreSelector: TRIGGER_SELECTOR,
      translate: (key, fallback) => tr(key, fallback)
    });

    function open(input, anchor) {
      if (!input || input.disabled) return null;
      const node = controller.open(input, anchor || input);
      if (node && typeof d.onOpen === 'function') d.onOpen(input, node);
      return node;
    }
    function close() { controller.close(); }
    // Colour inputs under `scope` get a colour button that opens this picker (once per input).
    function setup(scope) {
      return ui.setupColorPickerProxies(scope || doc, {
        openPicker: (input, button) => open(input, button),
        translate: (key, fallback) => tr(key, fallback),
        defaultColor: DEFAULT_COLOR,
        colorLabel: 'Color'
      });
    }
    function refreshLabels() {
      const label = tr('colorValue', 'Color');
      for (const button of doc.querySelectorAll(PROXY_SELECTOR)) button.setAttribute('aria-label', label);
    }

    return Object.freeze({
      open, close, setup, refreshLabels,
      sync: (input) => controller.sync(input),
      reposition: () => controller.reposition(),
      isOpen: () => controller.isOpen(),
      get node() { return controller.node; },
      validHexColor: (v) => controller.validHexColor(v),
      value: (input) => controller.value(input),
      setValue: (input, color, options) => controller.setValue(input, color, options)
    });
  }

  root.TalvoDocumentColorPicker = Object.freeze({
    VERSION, DEFAULT_COLOR, RECENT_KEY, USER_KEY, RECENT_LIMIT, USER_LIMIT, createColorPicker
  });
})(typeof window !== 'undefined' ? window : globalThis);
