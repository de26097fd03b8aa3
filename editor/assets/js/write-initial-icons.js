// Draws the static page's icons as soon as the icon scripts have loaded, before the UI kit and the
// editor start, so the chrome never shows empty buttons. It only draws; it binds nothing.
(function () {
  'use strict';
  try {
    if (window.TalvoIcons && typeof window.TalvoIcons.hydrate === 'function') window.TalvoIcons.hydrate(document);
    if (window.TalvoArrangeIcons && typeof window.TalvoArrangeIcons.hydrate === 'function') window.TalvoArrangeIcons.hydrate(document);
  } catch (error) {
    console.error('[Talvo Voduz] icons could not be drawn', error);
  }
})();
