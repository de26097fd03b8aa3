// The accessibility audit as tables: object metadata and names, the missing-description rule per object
// kind, the language rules, the localised messages; then the page side collecting the objects of a page
// stack in document order and the report dialog with its rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['talvo-office/talvo-accessibility.js', 'talvo-office/talvo-ui.js', 'document-accessibility-controller.js']);
const A = win.TalvoAccessibility;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('object audit: what passes and what gets a warning', () => {
  const cases = [
    [{ id: 'i1', type: 'image', name: 'Cat', altText: 'Cat' }, []],
    [{ id: 'i2', type: 'image', name: '', altText: '', title: 'Only a title' }, []],
    [{ id: 'i3', type: 'image', name: '', altText: '' }, ['missing-description', 'image']],
    [{ id: 'i4', type: 'image', name: '', altText: '', accessibility: { decorative: true } }, []],
    [{ id: 's1', type: 'shape', name: '', altText: '' }, ['missing-description', 'shape']],
    [{ id: 's2', type: 'shape', name: 'Arrow label', altText: '' }, []],
    [{ id: 'c1', type: 'chart', name: '', altText: 'Sales by month' }, []],
    [{ id: 't1', type: 'table', name: 'Results' }, []],
    [{ id: 't2', type: 'table', name: '' }, ['missing-description', 'table']],
    [{ id: 'x', type: 'formula', name: '' }, []]
  ];
  for (const [object, want] of cases) {
    const issues = plain(A.auditObject(object));
    if (!want.length) { assert.deepEqual(issues, [], object.id); continue; }
    assert.deepEqual(issues, [{ code: want[0], severity: 'warning', objectId: object.id, objectType: object.type,
      messageKey: 'accessibilityMissingDescription', vars: { name: want[1] } }], object.id);
  }
  assert.deepEqual(plain(A.normalizeObjectMetadata({ title: ' T ', altText: ' A ', accessibility: { decorative: false } })), { decorative: false, label: 'T', description: 'A' });
  assert.deepEqual(plain(A.normalizeObjectMetadata({ title: 'T', accessibility: { decorative: true } })), { decorative: true, label: '', description: '' });
  assert.equal(A.accessibleName({ type: 'chart' }), 'chart');
});

test('language rules and localised messages', () => {
  const cases = [['hr-HR', []], ['en', []], ['sl-SI-x1', []], ['', ['language-missing', 'error']], ['   ', ['language-missing', 'error']],
    ['croatian', ['language-invalid', 'warning']], ['e', ['language-invalid', 'warning']], ['hr_HR', ['language-invalid', 'warning']]];
  for (const [lang, want] of cases) {
    const issues = plain(A.auditLanguage(lang));
    assert.deepEqual(issues.map((i) => [i.code, i.severity]), want.length ? [want] : [], JSON.stringify(lang));
  }
  const translate = (k) => ({ accessibilityLanguageInvalid: 'Jezik „{value}” ne valja ({other}).' })[k];
  assert.equal(A.localizedIssue(A.auditLanguage('croatian')[0], translate), 'Jezik „croatian” ne valja ({other}).');
  assert.equal(A.localizedIssue({ messageKey: 'unknownKey', vars: {} }, translate), 'unknownKey');
  const headings = [{ id: 'a', level: 2, text: 'Start' }, { id: 'b', level: 3, text: 'Sub' }, { id: 'c', level: 1, text: 'Top' }, { id: 'd', level: 3, text: ' Deep ' }, { id: 'e', level: 9 }];
  assert.deepEqual(plain(A.auditHeadings(headings)), [{ code: 'heading-skipped', severity: 'warning', objectId: 'd', objectType: 'heading',
    messageKey: 'accessibilityHeadingSkipped', vars: { text: 'Deep', from: 1, to: 3 } }]);
  const s = A.summarize([{ severity: 'error' }, { severity: 'warning' }, { severity: 'warning' }, { severity: 'info' }]);
  assert.deepEqual([s.errors, s.warnings, s.info, s.issues.length], [1, 2, 1, 4]);
});

test('the page side: objects in document order, a split table once, content languages, the report', () => {
  const doc = win.document;
  doc.body.innerHTML = `<div id="stack"><section class="doc-page"><div class="page-content" lang="hr-HR">
      <p>Text <img class="doc-image" src="a.png"></p><h1>Title</h1><h3 lang="croatian">Skipped</h3>
      <table data-doc-object-id="tbl-1"><tr><td>a</td></tr></table>
      <div class="doc-shape" data-decorative="true"></div><div class="doc-shape"><div class="doc-shape-label">Box</div></div>
    </div></section><section class="doc-page"><div class="page-content"><table data-doc-object-id="tbl-1"><tr><td>b</td></tr></table>
      <img class="doc-image" alt="Dog" data-doc-object-id="image-own"></div></section></div>`;
  const stack = doc.getElementById('stack');
  const objects = win.TalvoDocumentAccessibility.collectObjects(stack);
  assert.deepEqual(plain(objects.map((o) => [o.id, o.type, o.name, o.altText, o.accessibility.decorative])), [
    ['image-0', 'image', '', '', false], ['tbl-1', 'table', '', '', false], ['shape-0', 'shape', '', '', true],
    ['shape-1', 'shape', 'Box', '', false], ['image-own', 'image', 'Dog', 'Dog', false]]);
  assert.deepEqual(plain(win.TalvoDocumentAccessibility.contentLanguages(stack, 'hr-HR')), ['hr-HR', 'croatian']);

  const toasts = [];
  const revealed = [];
  const auditor = win.TalvoDocumentAccessibility.create({ root: () => stack, language: 'hr-HR', translate: (k) => k, toast: (t) => toasts.push(t), reveal: (el) => revealed.push(el) });
  const { report, dialog } = auditor.run();
  assert.deepEqual(plain(report.issues.map((i) => [i.code, i.objectId])), [['language-invalid', ''], ['heading-skipped', 'heading-1'], ['missing-description', 'image-0'], ['missing-description', 'tbl-1']]);
  const rows = Array.from(dialog.body.querySelectorAll('.talvo-accessibility-issue'));
  assert.deepEqual(plain(rows.map((r) => [r.className, r.getAttribute('role')])), Array.from({ length: 4 }, () => ['talvo-accessibility-issue warning', 'listitem']));
  assert.equal(dialog.footer.querySelector('[data-talvo-dialog-cancel]'), null);
  rows[1].click();
  assert.equal(revealed[0], stack.querySelector('h3'));
  revealed.length = 0;
  rows[2].click();
  assert.equal(revealed[0], stack.querySelector('img.doc-image'));
  assert.deepEqual(toasts, []);
  dialog.close(false);

  doc.body.innerHTML = '<div id="stack"><div class="page-content"><p>Fine</p></div></div>';
  const clean = win.TalvoDocumentAccessibility.create({ root: doc.getElementById('stack'), language: 'en', translate: (k) => k, toast: (t) => toasts.push(t) }).run();
  assert.equal(clean.dialog.body.querySelector('.talvo-accessibility-report').textContent, 'No accessibility issues found.');
  assert.deepEqual(toasts, ['No accessibility issues found.']);
});
