// Closing the real main window with unsaved changes: the window manager's close request is held
// back, the page asks "Unsaved changes"; Cancel keeps the window (and asks again next time),
// Don't Save clears the recovery snapshot and closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { REPO, openApp, waitFor } from './harness.mjs';

const CLOSER = path.join(REPO, 'tests/e2e/support/x_close_window.py');

// Asks the window whose title holds `marker` to close, as its close button would.
function requestClose(marker) {
  execFileSync('python3', [CLOSER, marker], { env: process.env, stdio: 'pipe' });
}

const prompt = (driver) => driver.executeScript(`
  const card = document.querySelector('.talvo-confirm-dialog');
  if (!card) return null;
  return { title: card.querySelector('h2').textContent,
           buttons: [...card.querySelectorAll('[data-confirm]')].map((b) => b.dataset.confirm + ':' + b.textContent) };`);

const click = (driver, choice) => driver.executeScript(
  `document.querySelector('.talvo-confirm-dialog [data-confirm="${choice}"]').click();`);

async function windowGone(driver) {
  try {
    await driver.executeScript('return 1');
    return false;
  } catch {
    return true;
  }
}

test('a dirty document: Cancel keeps the window open, Don’t Save closes it', async () => {
  const marker = `E2E-${process.pid}-${Date.now().toString(36)}`;
  let app = await openApp();
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript(
      'return !!(window.talvoDesktop && talvoDesktop.onRequestSaveAndClose && window.TalvoSettings)'));
    await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      talvoDesktop.onRequestSaveAndClose(() => {});
      talvoDesktop.setDocumentTitle(arguments[0]);
      talvoDesktop.setDirtyState(true);
      talvoDesktop.saveRecovery({ data: { html: '<p>draft</p>' } }).then(() => done());`, marker);
    assert.equal(await driver.executeScript('return document.title'), `${marker} * — Talvo Voduz`);

    requestClose(marker);
    const shown = await waitFor(driver, () => prompt(driver));
    assert.deepEqual(shown, { title: 'Unsaved changes', buttons: ['discard:Don’t Save', 'cancel:Cancel', 'save:Save'] });
    await click(driver, 'cancel');
    await waitFor(driver, async () => (await prompt(driver)) === null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await windowGone(driver), false, 'Cancel keeps the window open');
    assert.ok(await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; talvoDesktop.getRecovery().then((r) => done(!!r));'));

    requestClose(marker);
    await waitFor(driver, () => prompt(driver));
    await click(driver, 'discard');
    await waitFor(driver, () => windowGone(driver), { timeout: 10000 });
  } finally {
    await app.quit();
  }

  app = await openApp({ home: app.home });
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return !!window.talvoDesktop'));
    const recovery = await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; talvoDesktop.getRecovery().then((r) => done(r));');
    assert.equal(recovery, null, 'Don’t Save cleared the recovery snapshot');
  } finally {
    await app.quit();
  }
});
