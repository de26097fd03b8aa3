/* Proofing language and spell-checking state: of the whole document, a paragraph or a selected span.
   It decides the dictionary and hyphenation patterns through `lang`; it never changes text and never
   leaves a selection's words outside the span it wraps. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const LANGUAGES = Object.freeze([
    ['bg', 'Български'], ['cs', 'Čeština'], ['da', 'Dansk'], ['de', 'Deutsch'], ['el', 'Ελληνικά'], ['en', 'English'],
    ['es', 'Español'], ['fi', 'Suomi'], ['fr', 'Français'], ['hr', 'Hrvatski'], ['hu', 'Magyar'], ['it', 'Italiano'],
    ['nl', 'Nederlands'], ['no', 'Norsk'], ['pl', 'Polski'], ['pt', 'Português'], ['ro', 'Română'], ['sk', 'Slovenčina'],
    ['sl', 'Slovenščina'], ['sv', 'Svenska'], ['uk', 'Українська']
  ]);
  const CODES = Object.freeze(LANGUAGES.map(([c]) => c));
  const ATTRS = Object.freeze(['lang', 'data-proofing-language', 'spellcheck', 'data-proofing-disabled']);
  const PARAGRAPH_BLOCKS = 'p,h1,h2,h3,h4,h5,h6,blockquote,li,td,th';

  function normalize(value, fallback) {
    const v = String(value == null ? '' : value).trim().toLowerCase().replace(/_/g, '-').split('-')[0];
    if (CODES.includes(v)) return v;
    const f = String(fallback == null ? '' : fallback).trim().toLowerCase().split(/[-_]/)[0];
    return CODES.includes(f) ? f : 'en';
  }

  function setProofing(el, lang, check) {
    el.setAttribute('lang', lang);
    el.setAttribute('data-proofing-language', lang);
    el.setAttribute('spellcheck', check ? 'true' : 'false');
    if (check) el.removeAttribute('data-proofing-disabled'); else el.setAttribute('data-proofing-disabled', '1');
  }

  function clearProofing(rootEl) {
    for (const el of Array.from(rootEl.querySelectorAll('[lang],[data-proofing-language],[spellcheck],[data-proofing-disabled]'))) {
      for (const a of ATTRS) el.removeAttribute(a);
    }
  }

  function create(deps) {
    const d = deps || {};
    const needed = ['document', 'stack', 'getModel', 'markDirty', 'showToast', 'tr', 'openQuickForm', 'commitLocalChange', 'serializeHtml', 'selectionRange'];
    if (needed.some((k) => !d[k])) throw new Error('TalvoDocumentProofingController: missing dependencies');
    const doc = d.document;
    const tr = d.tr;
    const contents = () => Array.from(d.stack.querySelectorAll('.page-content'));

    function sync(language) {
      const m = d.getModel();
      const lang = normalize(language || m.proofingLanguage, 'en');
      m.proofingLanguage = lang;
      const check = m.proofingEnabled !== false;
      // Only changed values are written: observers of the pages see no mutation for a repeated sync.
      const put = (el, name, value) => { if (el.getAttribute(name) !== value) el.setAttribute(name, value); };
      put(d.stack, 'lang', lang);
      for (const c of contents()) { put(c, 'lang', lang); put(c, 'spellcheck', check ? 'true' : 'false'); }
      const button = doc.getElementById('spellingButton');
      if (button) {
        put(button, 'aria-pressed', check ? 'true' : 'false');
        put(button, 'title', check ? tr('spellingEnabled', 'Spell checking is enabled.') : tr('spellingDisabled', 'Spell checking is disabled.'));
      }
      return lang;
    }

    function afterChange(toastKey, fallback) {
      sync();
      if (d.layoutLanguageChanged) d.layoutLanguageChanged();
      d.showToast(tr(toastKey, fallback));
    }

    function setLanguage(language) {
      const m = d.getModel();
      m.proofingLanguage = normalize(language, m.proofingLanguage);
      for (const c of contents()) clearProofing(c);
      sync();
      m.html = d.serializeHtml();
      d.markDirty(true);
      if (d.layoutLanguageChanged) d.layoutLanguageChanged();
    }

    function caretBlock(range) {
      const node = range.startContainer;
      const el = node.nodeType === 1 ? node : node.parentElement;
      const block = el && el.closest(PARAGRAPH_BLOCKS);
      return block && block.closest('.page-content') ? block : null;
    }

    function applySettings(values) {
      const v = values || {};
      const m = d.getModel();
      const lang = normalize(v.language, m.proofingLanguage);
      const check = v.spelling !== 'off';
      const range = d.selectionRange();
      let scope = v.scope || 'paragraph';
      if (scope === 'document') {
        m.proofingLanguage = lang;
        m.proofingEnabled = check;
        for (const c of contents()) clearProofing(c);
        sync();
        m.html = d.serializeHtml();
        d.markDirty(true);
        if (d.layoutLanguageChanged) d.layoutLanguageChanged();
        d.showToast(check ? tr('proofingLanguageSet', 'Proofing language set.') : tr('spellingDisabledSelection', 'Spell checking disabled for the selected text.'));
        return true;
      }
      if (!range) return false;
      if (scope === 'selection' && range.collapsed) scope = 'paragraph';
      const affected = [];
      if (scope === 'paragraph') {
        const block = caretBlock(range);
        if (!block) return false;
        const id = block.getAttribute('data-doc-block-id');
        const targets = id ? Array.from(d.stack.querySelectorAll('.page-content [data-doc-block-id]')).filter((b) => b.getAttribute('data-doc-block-id') === id) : [block];
        for (const t of targets) {
          const inner = t.matches(PARAGRAPH_BLOCKS) ? t : t.querySelector(PARAGRAPH_BLOCKS) || t;
          setProofing(inner, lang, check);
          affected.push(t.closest('.page-content'));
        }
      } else {
        const parts = d.subranges ? d.subranges(range) : [range];
        for (const part of parts.slice().reverse()) {
          const content = (part.startContainer.nodeType === 1 ? part.startContainer : part.startContainer.parentElement).closest('.page-content');
          const frag = part.extractContents();
          const holder = doc.createElement('div');
          holder.appendChild(frag);
          clearProofing(holder);
          const span = doc.createElement('span');
          setProofing(span, lang, check);
          while (holder.firstChild) span.appendChild(holder.firstChild);
          part.insertNode(span);
          affected.push(content);
        }
      }
      if (!m.proofingLanguage) m.proofingLanguage = lang;
      d.commitLocalChange(tr('historyProofingChanged', 'Proofing changed'), null, null, affected);
      if (check) afterChange('proofingLanguageSet', 'Proofing language set.');
      else afterChange('spellingDisabledSelection', 'Spell checking disabled for the selected text.');
      return true;
    }

    function openSettings() {
      const m = d.getModel();
      const range = d.selectionRange();
      let current = normalize(m.proofingLanguage, 'en');
      let checking = m.proofingEnabled !== false;
      if (range) {
        const el = range.startContainer.nodeType === 1 ? range.startContainer : range.startContainer.parentElement;
        const holder = el && el.closest('[data-proofing-language],[lang]');
        if (holder && holder.closest('.page-content')) current = normalize(holder.getAttribute('data-proofing-language') || holder.getAttribute('lang'), current);
        const off = el && el.closest('[data-proofing-disabled="1"],[spellcheck]');
        if (off && off.closest('.page-content')) checking = !(off.getAttribute('data-proofing-disabled') === '1' || off.getAttribute('spellcheck') === 'false');
      }
      const scope = range && !range.collapsed ? 'selection' : 'paragraph';
      return d.openQuickForm({
        title: tr('proofingLanguage', 'Proofing language'),
        fields: [
          { name: 'language', label: tr('language', 'Language'), type: 'select', value: current, options: LANGUAGES.map(([value, label]) => ({ value, label })) },
          { name: 'scope', label: tr('proofingApplyTo', 'Apply to'), type: 'select', value: scope, options: [
            { value: 'selection', label: tr('proofingSelectedText', 'Selected text') },
            { value: 'paragraph', label: tr('proofingCurrentParagraph', 'Current paragraph') },
            { value: 'document', label: tr('proofingWholeDocument', 'Whole document') }] },
          { name: 'spelling', label: tr('proofingSpellChecking', 'Spell checking'), type: 'select', value: checking ? 'on' : 'off', options: [
            { value: 'on', label: tr('proofingCheckSpelling', 'Check spelling') },
            { value: 'off', label: tr('proofingDoNotCheck', 'Do not check spelling') }] }
        ]
      }, applySettings);
    }

    function toggleDocumentSpellcheck() {
      const m = d.getModel();
      m.proofingEnabled = m.proofingEnabled === false;
      sync();
      d.markDirty(true);
      d.showToast(m.proofingEnabled ? tr('spellingEnabled', 'Spell checking is enabled.') : tr('spellingDisabled', 'Spell checking is disabled.'));
      return m.proofingEnabled;
    }

    return Object.freeze({ sync, setLanguage, applySettings, openSettings, toggleDocumentSpellcheck, normalize });
  }

  root.TalvoDocumentProofingController = Object.freeze({ VERSION, LANGUAGES, CODES, normalize, setProofing, clearProofing, create });
})(typeof window !== 'undefined' ? window : globalThis);
