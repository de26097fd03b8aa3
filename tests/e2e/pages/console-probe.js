// Test probe loaded before the editor's own scripts: records console errors, uncaught errors,
// failed script or style loads and unhandled rejections so a test can assert a clean start.
(function () {
  const seen = [];
  window.__talvoConsoleErrors = seen;
  const original = console.error.bind(console);
  console.error = (...args) => {
    seen.push('console.error: ' + args.map((a) => (a && a.stack) || String(a)).join(' '));
    original(...args);
  };
  window.addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && (target.src || target.href)) seen.push('load failed: ' + (target.src || target.href));
    else seen.push('error: ' + event.message + ' @ ' + event.filename + ':' + event.lineno);
  }, true);
  window.addEventListener('unhandledrejection', (event) => seen.push('rejection: ' + String(event.reason && (event.reason.stack || event.reason))));
})();
