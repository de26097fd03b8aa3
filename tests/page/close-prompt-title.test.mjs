// The unsaved-changes prompt in three languages, the document state's window title and the
// editor's document settings controller.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';
import { settle, plain } from './support/fake-host.mjs';

const FILES = ['talvo-office/talvo-settings.js', 'document-settings-controller.js'];
const html = (lang) => `<!doctype html><html lang="${lang}"><body></body></html>`;

test('the prompt: texts per language, button order, escaping and the Save focus', async () => {
  for (const [lang, title, detail, labels] of [
    ['en', 'Unsaved changes', 'Save your changes before continuing?', ['Don’t Save', 'Cancel', 'Save']],
    ['hr-HR', 'Nespremljene izmjene', 'Želite li spremiti izmjene prije nastavka?', ['Nemoj spremiti', 'Odustani', 'Spremi']],
    ['sl', 'Neshranjene spremembe', 'Ali želite shraniti spremembe pred nadaljevanjem?', ['Ne shrani', 'Prekliči', 'Shrani']],
  ]) {
    const w = loadPage(FILES, { html: html(lang) });
    const answer = w.TalvoOfficeSettings.confirmUnsavedChanges();
    const card = w.document.querySelector('.talvo-confirm-backdrop.talvo-settings-backdrop > section.talvo-ui-dialog-card.talvo-confirm-dialog');
    assert.ok(card, lang);
    assert.equal(card.getAttribute('role'), 'alertdialog');
    assert.equal(card.getAttribute('aria-modal'), 'true');
    assert.equal(card.getAttribute('aria-labelledby'), 'talvoConfirmTitle');
    assert.equal(w.document.getElementById('talvoConfirmTitle').textContent, title);
    assert.equal(card.querySelector('.talvo-confirm-body p').textContent, detail);
    const buttons = [...card.querySelectorAll('.talvo-settings-actions.talvo-confirm-actions button')];
    assert.deepEqual(buttons.map((b) => b.textContent), labels);
    assert.deepEqual(buttons.map((b) => b.dataset.confirm), ['discard', 'cancel', 'save']);
    assert.equal(w.document.activeElement, buttons[2]);
    assert.ok(buttons[2].classList.contains('primary'));
    buttons[0].click();
    assert.equal(await answer, 'discard');
    assert.equal(w.document.querySelector('.talvo-confirm-backdrop'), null);
  }
  const w = loadPage(FILES, { html: html('de') });
  const answer = w.TalvoOfficeSettings.confirmUnsavedChanges({ title: ' <b>Close?</b> ', detail: '  ', saveLabel: 'Keep' });
  assert.equal(w.document.getElementById('talvoConfirmTitle').innerHTML, '&lt;b&gt;Close?&lt;/b&gt;');
  assert.equal(w.document.querySelector('.talvo-confirm-body p').textContent, 'Save your changes before continuing?');
  w.document.querySelector('[data-confirm="save"]').click();
  assert.equal(await answer, 'save');
});

test('the prompt settles once: Escape and the backdrop cancel; a click inside the card does nothing', async () => {
  const w = loadPage(FILES, { html: html('en') });
  const S = w.TalvoOfficeSettings;
  let answer = S.confirmUnsavedChanges();
  w.document.querySelector('.talvo-confirm-body p').click();
  w.document.querySelector('.talvo-confirm-dialog').click();
  await settle();
  assert.ok(w.document.querySelector('.talvo-confirm-backdrop'), 'still open');
  w.document.body.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(await answer, 'cancel');
  assert.equal(w.document.querySelector('.talvo-confirm-backdrop'), null);
  answer = S.confirmUnsavedChanges();
  const backdrop = w.document.querySelector('.talvo-confirm-backdrop');
  backdrop.click();
  backdrop.click();
  assert.equal(await answer, 'cancel');
  answer = S.confirmUnsavedChanges();
  w.document.querySelector('[data-confirm="save"]').click();
  w.document.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(await answer, 'save');
});

test('document state: label, host calls in order, onChange and swallowed failures', () => {
  const w = loadPage(FILES);
  const calls = [];
  const desktop = {
    setDocumentTitle: (t) => calls.push(['title', t]),
    setDirtyState: (d) => calls.push(['dirty', d]),
  };
  const changes = [];
  const ds = w.TalvoOfficeSettings.createDocumentState({ appName: 'Talvo Voduz', getTitle: () => '  Essay ', desktop, onChange: (s) => changes.push(plain(s)) });
  assert.equal(ds.setDirty(1), '• Essay — Talvo Voduz');
  assert.equal(w.document.title, '• Essay — Talvo Voduz');
  assert.deepEqual(calls, [['title', 'Essay'], ['dirty', true]]);
  assert.deepEqual(changes[0], { dirty: true, saving: false, recovered: false, readOnly: false, title: 'Essay', label: '• Essay — Talvo Voduz' });
  w.TalvoUI = { documentWindowTitle: (o) => `${o.title}|${o.dirty}|${o.saving}|${o.recovered}|${o.readOnly}|${o.appName}` };
  assert.equal(ds.setSaving(true), 'Essay|true|true|false|false|Talvo Voduz');
  assert.equal(ds.setTitle('Thesis'), 'Thesis|true|true|false|false|Talvo Voduz');
  assert.equal(ds.reset(), 'Thesis|false|false|false|false|Talvo Voduz');
  assert.ok(Object.isFrozen(ds.state()));
  assert.equal(ds.state().title, 'Thesis');
  const broken = w.TalvoOfficeSettings.createDocumentState({ getTitle: () => { throw new Error('x'); }, desktop: {}, onChange: () => { throw new Error('y'); } });
  delete w.TalvoUI;
  assert.equal(broken.setDirty(false), 'Untitled — Talvo Voduz');
});

test('document settings controller: with and without the settings module', () => {
  const w = loadPage(FILES);
  const calls = [];
  w.talvoDesktop = { setDocumentTitle: (t) => calls.push(['title', t]), setDirtyState: (d) => calls.push(['dirty', d]) };
  let dirty = false;
  const c = w.TalvoDocumentSettingsController.create({ getTitle: () => '', getDirty: () => dirty });
  w.TalvoSettings = undefined;
  assert.equal(c.sync(), 'Untitled document — Talvo Voduz');
  assert.equal(c.setDirty(1), true);
  assert.equal(w.document.title, '• Untitled document — Talvo Voduz');
  assert.equal(c.state(), null);
  assert.equal(c.setSaving(true), undefined);
  assert.deepEqual(calls.slice(0, 4), [['title', 'Untitled document'], ['dirty', false], ['title', 'Untitled document'], ['dirty', true]]);

  w.TalvoSettings = w.TalvoOfficeSettings;
  const d = w.TalvoDocumentSettingsController.create({ appName: 'Talvo Voduz', getTitle: () => ' Essay ', getDirty: () => dirty });
  dirty = true;
  assert.equal(d.sync(), '• Essay — Talvo Voduz');
  assert.equal(d.state().state().dirty, true);
  assert.equal(d.setDirty(false), false);
  assert.equal(d.state().state().dirty, false);
  d.setRecovered(true);
  assert.equal(d.state().state().recovered, true);
  const e = w.TalvoDocumentSettingsController.create();
  assert.equal(e.sync(), 'Untitled document — Talvo Voduz');
});
