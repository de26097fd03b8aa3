// Paste evidence for the editor: the adapter through which the paste code records a text paste
// in the authorship journal, and the rule that turns pasted HTML into the text that is measured.
// It never stores the pasted text and never runs or loads anything from the pasted markup.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var HIGHLIGHT = 'talvo-paste-evidence';
  var OVERLAY_BOX = '.talvo-paste-evidence-box';
  var DROPPED = 'script, style, svg, button, input, [data-talvo-auto-hyphen], [data-doc-generated], del[data-doc-change-id]';
  var LINE_AFTER = 'p, h1, h2, h3, h4, h5, h6, blockquote, li, td, th, pre, div, br';

  function textFromHtml(html) {
    var doc = root.document;
    // A template's content is inert: no script runs and no image or style is fetched.
    var template = doc.createElement('template');
    template.innerHTML = html == null ? '' : String(html);
    var content = template.content;
    Array.prototype.forEach.call(content.querySelectorAll(DROPPED), function (node) {
      if (node.parentNode) node.parentNode.removeChild(node);
    });
    Array.prototype.forEach.call(content.querySelectorAll(LINE_AFTER), function (node) {
      node.parentNode.insertBefore(doc.createTextNode('\n'), node.nextSibling);
    });
    return String(content.textContent || '').trim();
  }

  function create(deps) {
    var bag = deps || {};
    if (typeof bag.markDirty !== 'function') throw new Error('TalvoDocumentPasteEvidence: missing dependencies');
    function journal() {
      return bag.journal || root.TalvoAuthorshipJournal || null;
    }
    return Object.freeze({
      record: function (text, context) {
        var target = journal();
        if (!target || typeof target.paste !== 'function') return false;
        if (!target.paste(text, context)) return false;
        bag.markDirty(true);
        return true;
      },
      clear: function () {
        var highlights = root.CSS && root.CSS.highlights;
        if (highlights && typeof highlights.delete === 'function') highlights.delete(HIGHLIGHT);
        var scope = bag.stack || root.document;
        if (scope && typeof scope.querySelectorAll === 'function') {
          Array.prototype.forEach.call(scope.querySelectorAll(OVERLAY_BOX), function (box) { box.remove(); });
        }
      }
    });
  }

  root.TalvoDocumentPasteEvidence = Object.freeze({
    VERSION: VERSION,
    HIGHLIGHT: HIGHLIGHT,
    create: create,
    textFromHtml: textFromHtml
  });
})(typeof window !== 'undefined' ? window : globalThis);
