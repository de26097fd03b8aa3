/* Last script of the editor page: waits for the main controller's start-up and marks the page as started
   (or reports a start-up that never began). It never starts a second editor and never touches the document. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const profile = root.TalvoDocumentProfile;
  const ready = profile && profile.started ? profile.started : Promise.resolve(false);
  if (!profile) root.console.error('[Talvo Voduz]', 'The editor could not start: its main controller is missing.');
  ready.then((ok) => {
    if (root.document && root.document.body) root.document.body.classList.toggle('talvo-editor-started', ok === true);
  });
  root.TalvoWriteStartup = Object.freeze({ VERSION, ready });
})(typeof window !== 'undefined' ? window : globalThis);
