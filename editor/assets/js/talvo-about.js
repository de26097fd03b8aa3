// The About box: the product, its version and a disclaimer, in the page's language. It keeps the
// focus inside itself while open and gives it back on close; it opens the maker's web site only
// through the platform's URL opener (or a new tab without opener in the browser).
(function (root) {
  'use strict';

  var WEBSITE = 'https://talvo.app/voduz';
  var TEXTS = Object.freeze({
    en: { version: 'Version', website: 'Web site', close: 'Close', disclaimer: 'Provided as is, without warranty of any kind. Keep your own copies of your work.' },
    hr: { version: 'Verzija', website: 'Web stranica', close: 'Zatvori', disclaimer: 'Pruža se kakav jest, bez ikakvih jamstava. Čuvajte vlastite kopije svog rada.' },
    sl: { version: 'Različica', website: 'Spletna stran', close: 'Zapri', disclaimer: 'Na voljo takšen, kot je, brez kakršnega koli jamstva. Hranite lastne kopije svojega dela.' }
  });

  var overlay = null;
  var returnFocus = null;

  function config() {
    var c = root.TalvoAboutConfig || {};
    return { product: c.product || 'Talvo Voduz', version: c.version || '', icon: c.icon || '', website: c.website || WEBSITE };
  }

  function texts(lang) {
    var primary = String(lang || '').split('-')[0].toLowerCase();
    return TEXTS[primary] || TEXTS.en;
  }

  function focusQuietly(el) {
    if (!el || typeof el.focus !== 'function') return;
    try { el.focus({ preventScroll: true }); } catch (error) { el.focus(); }
  }

  function buttons() {
    return overlay ? Array.prototype.slice.call(overlay.querySelectorAll('button')) : [];
  }

  function openWebsite() {
    var url = config().website;
    var platform = root.TalvoPlatform;
    if (platform && typeof platform.openExternal === 'function') return Promise.resolve(platform.openExternal(url));
    if (typeof root.open === 'function') root.open(url, '_blank', 'noopener,noreferrer');
    return Promise.resolve(true);
  }

  function build() {
    var doc = root.document;
    var c = config();
    overlay = doc.createElement('div');
    overlay.className = 'talvo-about-overlay hidden';
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    overlay.setAttribute('aria-labelledby', 'talvoAboutTitle');
    var dialog = doc.createElement('div');
    dialog.className = 'talvo-about-dialog';
    var header = doc.createElement('div');
    header.className = 'talvo-about-header';
    var title = doc.createElement('strong');
    title.id = 'talvoAboutTitle';
    title.textContent = c.product;
    var closeButton = doc.createElement('button');
    closeButton.type = 'button';
    closeButton.className = 'talvo-about-close';
    var x = doc.createElement('span');
    x.setAttribute('data-lucide', 'x');
    closeButton.appendChild(x);
    header.append(title, closeButton);
    var body = doc.createElement('div');
    body.className = 'talvo-about-body';
    var icon = doc.createElement('img');
    icon.className = 'talvo-about-app-icon';
    icon.alt = '';
    if (c.icon) icon.src = c.icon;
    var name = doc.createElement('h2');
    name.textContent = c.product;
    var version = doc.createElement('p');
    version.className = 'talvo-about-version';
    var disclaimer = doc.createElement('p');
    disclaimer.className = 'talvo-about-disclaimer';
    body.append(icon, name, version, disclaimer);
    var actions = doc.createElement('div');
    actions.className = 'talvo-about-actions';
    var website = doc.createElement('button');
    website.type = 'button';
    website.className = 'talvo-about-website';
    var ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'talvo-about-ok';
    ok.textContent = 'OK';
    actions.append(website, ok);
    dialog.append(header, body, actions);
    overlay.appendChild(dialog);
    doc.body.appendChild(overlay);
    try { if (root.TalvoIcons && typeof root.TalvoIcons.hydrate === 'function') root.TalvoIcons.hydrate(overlay); } catch (error) { /* icons are decoration */ }
    closeButton.addEventListener('click', close);
    ok.addEventListener('click', close);
    website.addEventListener('click', function () {
      openWebsite().catch(function (error) { root.console.warn('[Talvo about]', error); });
    });
    overlay.addEventListener('click', function (event) { if (event.target === overlay) close(); });
    overlay.addEventListener('keydown', onKey);
    // The box's own buttons answer for themselves in the page's control table.
    buttons().forEach(function (b) { b.setAttribute('data-command-own', 'about'); });
    return overlay;
  }

  function onKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
      return;
    }
    // Shift+Tab arrives from some keyboards as ISO_Left_Tab, whose key name is not "Tab".
    if (event.key !== 'Tab' && event.keyCode !== 9 && event.code !== 'Tab') return;
    var list = buttons();
    if (!list.length) return;
    var i = list.indexOf(root.document.activeElement);
    var next = event.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : (i < 0 || i >= list.length - 1 ? 0 : i + 1);
    event.preventDefault();
    event.stopPropagation();
    focusQuietly(list[next]);
  }

  function open() {
    var doc = root.document;
    if (!doc || !doc.body) return null;
    if (!overlay) build();
    var c = config();
    var t = texts(doc.documentElement.getAttribute('lang'));
    overlay.querySelector('.talvo-about-close').setAttribute('aria-label', t.close);
    overlay.querySelector('.talvo-about-version').textContent = (t.version + ' ' + c.version).trim();
    overlay.querySelector('.talvo-about-disclaimer').textContent = t.disclaimer;
    overlay.querySelector('.talvo-about-website').textContent = t.website;
    if (overlay.classList.contains('hidden')) returnFocus = doc.activeElement;
    overlay.classList.remove('hidden');
    focusQuietly(overlay.querySelector('.talvo-about-ok'));
    return overlay;
  }

  function close() {
    if (!overlay || overlay.classList.contains('hidden')) return false;
    overlay.classList.add('hidden');
    var back = returnFocus;
    returnFocus = null;
    if (back && back.isConnected) focusQuietly(back);
    return true;
  }

  root.TalvoAbout = Object.freeze({ open: open, close: close, get config() { return config(); }, TEXTS: TEXTS });
  if (root.document && typeof root.document.addEventListener === 'function') {
    root.document.addEventListener('talvo:about', function () { open(); });
  }
})(typeof window !== 'undefined' ? window : globalThis);
