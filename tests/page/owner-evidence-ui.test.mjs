// The student-owner dialog (one at a time, Escape, the declaration, name checks, languages) and
// the evidence dialog (signature and storage lines, late answers, the viewed event, ribbon texts).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const OWNER_FILES = ['talvo-office/talvo-student-owner.js', 'talvo-office/talvo-student-owner-ui.js'];

function ownerPage(lang = 'en') {
  return loadPage(OWNER_FILES, { html: `<!doctype html><html lang="${lang}"><head></head><body><main id="m"></main></body></html>` });
}
function submit(window) {
  const form = window.document.querySelector('.talvo-owner-dialog');
  form.dispatchEvent(new window.Event('submit', { cancelable: true, bubbles: true }));
}
function fill(window, first, last, confirm) {
  const form = window.document.querySelector('.talvo-owner-dialog');
  form.elements.firstName.value = first;
  form.elements.lastName.value = last;
  form.elements.confirm.checked = confirm;
}

test('owner dialog: markup, focus, styles installed once, one dialog at a time', async () => {
  const window = ownerPage();
  const { document } = window;
  const first = window.TalvoStudentOwnerUI.prompt();
  const second = window.TalvoStudentOwnerUI.prompt();
  assert.equal(first, second);
  assert.equal(document.querySelectorAll('.talvo-owner-backdrop').length, 1);
  const form = document.querySelector('.talvo-owner-backdrop > form.talvo-owner-dialog');
  assert.equal(form.getAttribute('role'), 'dialog');
  assert.equal(form.getAttribute('aria-labelledby'), 'talvoOwnerTitle');
  assert.equal(form.getAttribute('autocomplete'), 'off');
  assert.equal(document.getElementById('talvoOwnerTitle').textContent, 'Sign this document');
  for (const name of ['firstName', 'lastName']) {
    assert.equal(form.elements[name].required, true);
    assert.equal(form.elements[name].maxLength, 80);
    assert.ok(form.elements[name].closest('.talvo-owner-row'));
  }
  assert.equal(form.elements.confirm.type, 'checkbox');
  assert.equal(form.querySelector('.talvo-owner-error').getAttribute('role'), 'alert');
  assert.equal(form.querySelector('.talvo-owner-error').getAttribute('aria-live'), 'assertive');
  assert.equal(form.querySelector('.talvo-owner-primary').type, 'submit');
  assert.equal(form.querySelector('.talvo-owner-primary').textContent, 'Sign and save');
  assert.equal(document.activeElement, form.elements.firstName);
  assert.equal(document.querySelectorAll('#talvoOwnerStyle').length, 1);
  assert.match(document.getElementById('talvoOwnerStyle').textContent, /z-index:100000/);

  window.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
  assert.equal(await first, null);
  assert.equal(document.querySelector('.talvo-owner-backdrop'), null);
  const again = window.TalvoStudentOwnerUI.prompt();
  assert.notEqual(again, first);
  document.querySelector('.talvo-owner-cancel').click();
  assert.equal(await again, null);
  assert.equal(document.querySelectorAll('#talvoOwnerStyle').length, 1);
});

test('owner dialog: declaration and names are checked before it answers', async () => {
  const window = ownerPage();
  const answer = window.TalvoStudentOwnerUI.prompt();
  const error = () => window.document.querySelector('.talvo-owner-error').textContent;
  fill(window, 'Ana', 'Horvat', false);
  submit(window);
  assert.equal(error(), 'Enter both names and confirm the declaration.');
  fill(window, 'A', 'Horvat', true);
  submit(window);
  assert.equal(error(), 'Enter a valid first name and family name (2–80 characters each).');
  assert.ok(window.document.querySelector('.talvo-owner-backdrop'), 'errors stay in the open dialog');
  fill(window, '  ana   marija ', 'Horvat ', true);
  submit(window);
  assert.deepEqual(JSON.parse(JSON.stringify(await answer)), { firstName: 'ana marija', lastName: 'Horvat' });
  assert.equal(window.document.querySelector('.talvo-owner-backdrop'), null);
});

test('owner dialog: Tab from outside returns to the first field; Croatian and Slovenian texts', async () => {
  const window = ownerPage('hr-HR');
  const answer = window.TalvoStudentOwnerUI.prompt();
  assert.equal(window.document.getElementById('talvoOwnerTitle').textContent, 'Potpis dokumenta');
  assert.equal(window.document.querySelector('.talvo-owner-primary').textContent, 'Potpiši i spremi');
  window.document.getElementById('m').tabIndex = 0;
  window.document.getElementById('m').focus();
  window.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Tab', cancelable: true }));
  assert.equal(window.document.activeElement.name, 'firstName');
  fill(window, 'Ana', 'Horvat', false);
  submit(window);
  assert.equal(window.document.querySelector('.talvo-owner-error').textContent, 'Unesite ime i prezime te označite potvrdu.');
  window.document.querySelector('.talvo-owner-cancel').click();
  assert.equal(await answer, null);
  const sl = ownerPage('sl');
  sl.TalvoStudentOwnerUI.prompt();
  assert.equal(sl.document.querySelector('.talvo-owner-cancel').textContent, 'Prekliči');
  const other = ownerPage('de');
  other.TalvoStudentOwnerUI.prompt();
  assert.equal(other.document.getElementById('talvoOwnerTitle').textContent, 'Sign this document');
});

const RIBBON = `<div class="ribbon-group talvo-study-evidence-file-group" id="evidenceGroup">
  <button type="button" data-talvo-study-evidence-open><span class="icon"></span><span>old</span></button>
  <span class="group-label">old group</span></div>`;

async function evidencePage({ lang = 'en', evidence, journalStatus = 'ok' } = {}) {
  const window = loadPage(['talvo-office/talvo-study-evidence-ui.js'], {
    html: `<!doctype html><html lang="${lang}"><body>${RIBBON}</body></html>`,
    before: (w) => {
      w.TalvoAuthorshipJournal = { status: () => journalStatus };
      w.talvoDesktop = { getCurrentEvidence: evidence };
    },
  });
  // The dialog installs itself once the document is ready, as on the editor page.
  if (window.document.readyState === 'loading') {
    await new Promise((resolve) => window.document.addEventListener('DOMContentLoaded', resolve));
  }
  return window;
}
const lines = (window) => [...window.document.querySelectorAll('[data-evidence-body] p')].map((p) => p.textContent);
const saved = (status, extra = {}) => ({
  available: true, app: 'Talvo Voduz', path: '/tmp/a.twrite',
  manifest: { projectId: 'p1', contentSha256: 'c'.repeat(64) },
  authorship: { studentOwner: { fullName: 'Ana Horvat' } },
  verification: { status }, dirty: false, ...extra,
});

test('evidence dialog: the signature and storage lines for each answer', async () => {
  const cases = [
    ['unsaved document', async () => ({ available: false, reason: 'unsaved', app: 'Talvo Voduz' }), 'ok', ['File signature: unsigned', 'Authorship evidence: saved automatically']],
    ['verified project', async () => saved('verified'), 'ok', ['File signature: verified', 'Authorship evidence: saved automatically']],
    ['seal no longer verifies', async () => saved('modified'), 'ok', ['File signature: verification failed', 'Authorship evidence: storage or verification failed']],
    ['unsigned older package', async () => saved('unsigned'), 'ok', ['File signature: unsigned', 'Authorship evidence: saved automatically']],
    ['odd status', async () => saved('pending'), 'ok', ['File signature: unavailable', 'Authorship evidence: saved automatically']],
    ['request failed', async () => { throw new Error('host gone'); }, 'ok', ['File signature: unavailable', 'Authorship evidence: saved automatically']],
    ['journal storage failing', async () => saved('verified'), 'error', ['File signature: verified', 'Authorship evidence: storage or verification failed']],
  ];
  for (const [label, evidence, journalStatus, expected] of cases) {
    const window = await evidencePage({ evidence, journalStatus });
    await window.TalvoStudyEvidenceUI.open();
    assert.deepEqual(lines(window), expected, label);
  }
});

test('evidence dialog: markup, the viewed event, and late answers ignored', async () => {
  const answers = [];
  const window = await evidencePage({ evidence: () => new Promise((resolve) => answers.push(resolve)) });
  const viewed = [];
  window.document.addEventListener('talvo:authorship-evidence-viewed', (e) => viewed.push(JSON.parse(JSON.stringify(e.detail))));
  window.document.querySelector('[data-talvo-study-evidence-open] span:last-child').click();
  const dialog = window.document.getElementById('talvoStudyEvidenceDialog');
  assert.ok(dialog.hasAttribute('open'));
  assert.equal(dialog.className, 'talvo-study-evidence-dialog');
  assert.equal(dialog.getAttribute('aria-labelledby'), 'talvoStudyEvidenceTitle');
  assert.equal(window.document.getElementById('talvoStudyEvidenceTitle').textContent, 'Evidence of Authorship');
  const close = dialog.querySelector('form[method="dialog"] [data-evidence-close]');
  assert.equal(close.getAttribute('aria-label'), 'Close');
  assert.equal(close.textContent, '×');
  assert.equal(dialog.querySelector('[data-evidence-body]').getAttribute('aria-live'), 'polite');
  assert.equal(dialog.querySelector('[data-evidence-body]').textContent, 'Checking status…');

  const second = window.TalvoStudyEvidenceUI.open();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(answers.length, 2);
  answers[1](saved('verified', { dirty: 'yes' }));
  await second;
  answers[0](saved('modified'));
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(lines(window), ['File signature: verified', 'Authorship evidence: saved automatically'], 'the earlier request answered late and was ignored');
  assert.deepEqual(viewed, [{ projectId: 'p1', contentSha256: 'c'.repeat(64), signed: true, dirty: false }]);

  close.click();
  assert.equal(dialog.hasAttribute('open'), false);
  assert.equal(window.document.querySelectorAll('#talvoStudyEvidenceDialog').length, 1);
});

test('evidence dialog: unsaved documents dispatch nothing; an unsigned owner is not "signed"', async () => {
  const viewed = [];
  const unsaved = await evidencePage({ evidence: async () => ({ available: false, reason: 'unsaved' }) });
  unsaved.document.addEventListener('talvo:authorship-evidence-viewed', (e) => viewed.push(e.detail));
  await unsaved.TalvoStudyEvidenceUI.open();
  assert.equal(viewed.length, 0);
  const noOwner = await evidencePage({ evidence: async () => saved('verified', { authorship: {}, dirty: true }) });
  noOwner.document.addEventListener('talvo:authorship-evidence-viewed', (e) => viewed.push(JSON.parse(JSON.stringify(e.detail))));
  await noOwner.TalvoStudyEvidenceUI.open();
  assert.deepEqual(viewed, [{ projectId: 'p1', contentSha256: 'c'.repeat(64), signed: false, dirty: true }]);
});

test('evidence dialog: ribbon texts on install and on language change', async () => {
  const window = await evidencePage({ lang: 'sl', evidence: async () => null });
  const button = window.document.querySelector('[data-talvo-study-evidence-open]');
  assert.equal(button.querySelector('span:last-child').textContent, 'Dokazilo o avtorstvu');
  assert.equal(window.document.querySelector('.group-label').textContent, 'Avtorstvo');
  window.document.documentElement.lang = 'hr';
  await window.TalvoStudyEvidenceUI.refreshText();
  assert.equal(button.querySelector('span:last-child').textContent, 'Dokaz o autorstvu');
  await window.TalvoStudyEvidenceUI.open();
  assert.deepEqual(lines(window), ['Potpis datoteke: nije dostupan', 'Dokaz o autorstvu: automatski se sprema']);
  window.document.documentElement.lang = 'en';
  await window.TalvoStudyEvidenceUI.refreshText();
  assert.deepEqual(lines(window), ['File signature: unavailable', 'Authorship evidence: saved automatically'], 'an open dialog is refreshed');
});
