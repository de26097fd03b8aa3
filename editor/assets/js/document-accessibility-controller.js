/* The document's accessibility check: collects the images, shapes, charts and tables of the pages in
   document order, audits their text alternatives, the heading order and the languages of the document's
   own content, and shows the report, whose rows take the student to each place. It only reads the document. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const NO_ISSUES = ['accessibilityNoIssues', 'No accessibility issues found.'];
  const KINDS = [
    { type: 'image', selector: 'img.doc-image' },
    { type: 'shape', selector: '.doc-shape' },
    { type: 'chart', selector: '.doc-chart' },
    { type: 'table', selector: 'table' }
  ];
  const ALL = KINDS.map((k) => k.selector).join(',');

  const text = (v) => (v == null ? '' : String(v).trim());

  function chartTitle(el, chartConfig) {
    if (typeof chartConfig !== 'function') return '';
    try { const c = chartConfig(el); return c && c.title ? text(c.title) : ''; } catch (err) { return ''; }
  }

  // (page stack, chart configuration reader) -> audited objects with their elements, in document order.
  function collectObjects(stack, chartConfig) {
    if (!stack) return [];
    const counters = { image: 0, shape: 0, chart: 0, table: 0 };
    const out = [];
    const seen = new Set();
    for (const el of Array.from(stack.querySelectorAll(ALL))) {
      if (el.closest('[data-doc-generated]')) continue;
      const kind = KINDS.find((k) => el.matches(k.selector));
      const index = counters[kind.type]++;
      const own = el.getAttribute('data-doc-object-id');
      const id = own || kind.type + '-' + index;
      // A table split over pages is one object.
      if (own && seen.has(own)) continue;
      if (own) seen.add(own);
      const decorative = kind.type !== 'table' && el.getAttribute('data-decorative') === 'true';
      let name = '';
      let altText = '';
      if (kind.type === 'image') { name = text(el.getAttribute('alt')) || text(el.getAttribute('title')); altText = text(el.getAttribute('alt')) || text(el.getAttribute('data-alt-text')); }
      else if (kind.type === 'shape') { const label = el.querySelector('.doc-shape-label'); name = text(label && label.textContent) || text(el.getAttribute('title')); altText = text(el.getAttribute('data-alt-text')); }
      else if (kind.type === 'chart') { name = chartTitle(el, chartConfig) || text(el.getAttribute('title')); altText = text(el.getAttribute('data-alt-text')); }
      else { const cap = el.querySelector(':scope > caption'); name = text(cap && cap.textContent) || text(el.getAttribute('aria-label')); }
      out.push({ id, type: kind.type, name, altText, accessibility: { decorative }, element: el });
    }
    return out;
  }

  // Headings of the page bodies in document order; a heading split over pages counts once.
  function collectHeadings(stack) {
    if (!stack) return [];
    const out = [];
    const seen = new Set();
    stack.querySelectorAll('.page-content h1,.page-content h2,.page-content h3,.page-content h4,.page-content h5,.page-content h6').forEach((el, index) => {
      if (el.closest('[data-doc-generated],.table-of-contents')) return;
      const id = el.getAttribute('data-doc-block-id') || 'heading-' + index;
      if (seen.has(id)) return;
      seen.add(id);
      out.push({ id, level: Number(el.tagName.slice(1)), text: text(el.textContent).replace(/\u200b/g, ''), element: el });
    });
    return out;
  }

  // The document's language, then every other language tag its content carries.
  function contentLanguages(stack, language) {
    const main = text(language);
    const others = new Set();
    if (stack) {
      for (const el of Array.from(stack.querySelectorAll('.page-content[lang], .page-content [lang]'))) {
        const v = text(el.getAttribute('lang'));
        if (v !== main) others.add(v);
      }
    }
    return [main].concat(Array.from(others));
  }

  function create(options) {
    const o = options || {};
    const A = root.TalvoAccessibility;
    if (!A || typeof A.auditObjects !== 'function') throw new Error('TalvoDocumentAccessibility: missing dependencies');
    const stackOf = () => (typeof o.root === 'function' ? o.root() : o.root);
    const translate = typeof o.translate === 'function' ? o.translate : (k) => k;
    let last = null;

    function report() {
      const stack = stackOf();
      const language = typeof o.language === 'function' ? o.language() : o.language;
      const langs = contentLanguages(stack, language);
      let issues = A.auditLanguage(langs[0]);
      for (const extra of langs.slice(1)) issues = issues.concat(A.auditLanguage(extra).filter((i) => i.code === 'language-invalid'));
      const objects = collectObjects(stack, o.chartConfig);
      const headings = collectHeadings(stack);
      last = objects.concat(headings);
      return A.summarize(issues.concat(A.auditHeadings(headings), A.auditObjects(objects)));
    }

    function elementFor(objectId) {
      const hit = (last || []).find((x) => x.id === objectId);
      return hit && hit.element && hit.element.isConnected ? hit.element : null;
    }

    function run() {
      const r = report();
      const dialog = A.openReportDialog(r, {
        translate, okLabel: translate('ok') === 'ok' ? 'OK' : translate('ok'),
        onSelect: (issue) => { const el = elementFor(issue.objectId); if (el && typeof o.reveal === 'function') o.reveal(el, issue); }
      });
      if (!r.errors && !r.warnings && typeof o.toast === 'function') {
        const t = translate(NO_ISSUES[0]);
        o.toast(t && t !== NO_ISSUES[0] ? t : NO_ISSUES[1]);
      }
      return { report: r, dialog };
    }

    return Object.freeze({ report, run });
  }

  // The ribbon button creates the auditor on its first use and runs it on every use.
  function bind(options) {
    let auditor = null;
    return function runCheck() {
      if (!auditor) auditor = create(options);
      return auditor.run();
    };
  }

  root.TalvoDocumentAccessibility = Object.freeze({ VERSION, collectObjects, collectHeadings, contentLanguages, create, bind });
})(typeof window !== 'undefined' ? window : globalThis);
