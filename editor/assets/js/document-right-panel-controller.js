/* Docks one property dialog at a time into the right-hand pane of the editor (beside the pages, so the
   student sees the document while changing it), with its close button and Escape, and puts the dialog
   back exactly where it came from when it leaves. It never applies or discards a dialog's values
   itself: dismissing asks the dialog's own callback first. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentRightPanel: missing dependencies';
  const DOCKED_CLASS = 'docked-properties-dialog';
  const KIT_DOCKED_CLASS = 'talvo-ui-docked';
  const OPEN_CLASS = 'properties-open';
  const FOCUSABLE = 'input:not([type="hidden"]):not(:disabled),select:not(:disabled),textarea:not(:disabled),button:not(:disabled)';

  function createRightPanel(deps) {
    const d = deps || {};
    const doc = d.document;
    if (!doc) throw new Error(MISSING);
    const $ = (id) => doc.getElementById(id);
    const parts = () => {
      const pane = $('documentPropertiesPane');
      const host = $('documentPropertiesPaneHost');
      const title = $('documentPropertiesPaneTitle');
      return pane && host && title ? { pane, host, title, body: pane.closest('.doc-body') || doc.querySelector('.doc-body') } : null;
    };
    // { element, parent, next, ariaModal, onDismiss, dismissing, watch }
    let docked = null;
    let bound = false;

    function headingOf(element, title) {
      if (title) return String(title);
      const h = element.querySelector(':scope > .dialog-card > h2');
      return h ? h.textContent.trim() : '';
    }
    function hideComments(body) {
      if (typeof d.hideComments === 'function') { d.hideComments(); return; }
      const comments = $('commentsPane');
      if (comments && !comments.classList.contains('hidden-pane')) comments.classList.add('hidden-pane');
      if (body) body.classList.remove('comments-open');
    }

    function openElement(element, options) {
      const o = options || {};
      if (!element) return false;
      if (docked && docked.element === element) return element;
      if (docked) dismissActive('switch');
      const p = parts();
      if (!p) return false;
      hideComments(p.body);
      docked = {
        element, parent: element.parentNode, next: element.nextSibling,
        ariaModal: element.hasAttribute('aria-modal') ? element.getAttribute('aria-modal') : null,
        onDismiss: typeof o.onDismiss === 'function' ? o.onDismiss : null, dismissing: false, watch: null
      };
      p.host.replaceChildren();
      p.host.appendChild(element);
      element.classList.add(DOCKED_CLASS, KIT_DOCKED_CLASS);
      element.classList.remove('hidden');
      element.setAttribute('aria-modal', 'false');
      p.title.textContent = headingOf(element, o.title);
      p.pane.classList.remove('hidden-pane');
      if (p.body) p.body.classList.add(OPEN_CLASS);
      if (typeof d.hydrateIcons === 'function') d.hydrateIcons(p.pane);
      // A dialog that hides itself (its own Apply or Cancel) leaves the pane with it.
      const entry = docked;
      const MO = (doc.defaultView || root).MutationObserver;
      if (MO) {
        entry.watch = new MO(() => { if (docked === entry && element.classList.contains('hidden')) closeElement(element); });
        entry.watch.observe(element, { attributes: true, attributeFilter: ['class'] });
      }
      if (o.focus !== false) {
        const first = element.querySelector('.dialog-body ' + FOCUSABLE.split(',').join(',.dialog-body '));
        if (first) { try { first.focus({ preventScroll: true }); } catch (err) { /* detached */ } }
      }
      if (typeof d.onLayoutChange === 'function') d.onLayoutChange();
      return element;
    }

    function closeElement(element) {
      if (!element) return false;
      if (!docked || docked.element !== element) {
        element.classList.add('hidden');
        return false;
      }
      const entry = docked;
      docked = null;
      if (entry.watch) entry.watch.disconnect();
      element.classList.add('hidden');
      element.classList.remove(DOCKED_CLASS, KIT_DOCKED_CLASS);
      if (entry.ariaModal === null) element.removeAttribute('aria-modal'); else element.setAttribute('aria-modal', entry.ariaModal);
      if (entry.parent) {
        const next = entry.next && entry.next.parentNode === entry.parent ? entry.next : null;
        entry.parent.insertBefore(element, next);
      }
      const p = parts();
      if (p) {
        p.host.replaceChildren();
        p.pane.classList.add('hidden-pane');
        if (p.body) p.body.classList.remove(OPEN_CLASS);
        p.title.textContent = '';
      }
      if (typeof d.onLayoutChange === 'function') d.onLayoutChange();
      return true;
    }

    function dismissActive(reason) {
      if (!docked) return false;
      const entry = docked;
      if (entry.onDismiss) {
        if (entry.dismissing) return true;
        entry.dismissing = true;
        try { entry.onDismiss(reason || 'close'); } catch (err) { if (typeof d.reportError === 'function') d.reportError(err); }
        if (docked === entry) { entry.dismissing = false; closeElement(entry.element); }
        return true;
      }
      closeElement(entry.element);
      return true;
    }

    function bind() {
      if (bound) return;
      bound = true;
      const close = $('documentPropertiesPaneClose');
      if (close) close.addEventListener('click', () => dismissActive('close'));
      doc.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape' || e.defaultPrevented || !docked) return;
        e.preventDefault();
        e.stopPropagation();
        dismissActive('escape');
      });
    }

    return Object.freeze({ openElement, closeElement, dismissActive, bind, get active() { return docked ? docked.element : null; } });
  }

  root.TalvoDocumentRightPanel = Object.freeze({ VERSION, DOCKED_CLASS, createRightPanel });
})(typeof window !== 'undefined' ? window : globalThis);
