// Closing the real main window with unsaved changes: the window manager's close request is held
// back, the page asks "Unsaved changes"; Cancel keeps the window (and asks again next time),
// Don't Save clears the recovery snapshot and closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { REPO, openApp, waitFor } from './harness.mjs';
import { alive, ownProcesses, stopApp } from './support/own-app.mjs';

const X_WINDOW = path.join(REPO, 'tests/e2e/support/x_window.py');

// Asks the window whose title holds `marker` to close, as its close button would.
function requestClose(marker) {
  execFileSync('python3', [X_WINDOW, 'close', marker], { env: process.env, stdio: 'pipe' });
}

const prompt = (driver) => driver.executeScript(`
  const card = document.querySelector('.talvo-confirm-dialog');
  if (!card) return null;
  return { title: card.querySelector('h2').textContent,
           buttons: [...card.querySelectorAll('[data-confirm]')].map((b) => b.dataset.confirm + ':' + b.textContent) };`);

// Don't Save can close the window before the script's answer comes back; that is the expected end.
async function click(driver, choice) {
  try {
    await driver.executeScript(`document.querySelector('.talvo-confirm-dialog [data-confirm="${choice}"]').click();`);
  } catch (err) {
    if (!(await windowGone(driver))) throw err;
  }
}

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
      'return !!(window.talvoDesktop && talvoDesktop.onRequestSaveAndClose && window.TalvoSettings) && document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'));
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
    const layout = await driver.executeScript(`
      const card = document.querySelector('.talvo-confirm-dialog').getBoundingClientRect();
      const save = document.querySelector('.talvo-confirm-dialog [data-confirm="save"]');
      const r = save.getBoundingClientRect();
      return { width: card.width, onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === save,
               focused: document.activeElement === save };`);
    assert.ok(layout.width > 200 && layout.width <= 440, `card width ${layout.width}`);
    assert.equal(layout.onTop, true, 'the prompt lies above the editor');
    assert.equal(layout.focused, true);
    await click(driver, 'cancel');
    await waitFor(driver, async () => (await prompt(driver)) === null);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await windowGone(driver), false, 'Cancel keeps the window open');
    assert.ok(await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; talvoDesktop.getRecovery().then((r) => done(!!r));'));

    requestClose(marker);
    await waitFor(driver, () => prompt(driver));
    await click(driver, 'discard');
    await waitFor(driver, () => windowGone(driver), { timeout: 20000 });
  } finally {
    await stopApp(app);
  }

  app = await openApp({ home: app.home });
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return !!window.talvoDesktop'));
    const recovery = await driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; talvoDesktop.getRecovery().then((r) => done(r));');
    assert.equal(recovery, null, 'Don’t Save cleared the recovery snapshot');
  } finally {
    await stopApp(app);
  }
});

const xWindow = (...args) => {
  try {
    execFileSync('python3', [X_WINDOW, ...args], { env: process.env, stdio: 'pipe' });
    return 0;
  } catch (error) {
    return error.status;
  }
};
test('when the page has died with unsaved changes, the host asks natively and can still close', async () => {
  const marker = `LOST-${process.pid}-${Date.now().toString(36)}`;
  const app = await openApp();
  let appPid = null;
  try {
    const { driver } = app;
    await waitFor(driver, () => driver.executeScript('return !!(window.talvoDesktop && window.TalvoSettings) && document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'));
    await driver.executeScript('talvoDesktop.setDocumentTitle(arguments[0]); talvoDesktop.setDirtyState(true);', marker);
    await waitFor(driver, async () => (await driver.executeScript('return document.title')).includes('*'));
    const own = ownProcesses(app.home);
    appPid = own.app;
    assert.ok(appPid && own.web.length, 'found the application and its web process');
    for (const pid of own.web) process.kill(pid, 'SIGKILL');
    await waitFor(driver, async () => own.web.every((pid) => !alive(pid)));
    await new Promise((r) => setTimeout(r, 500));

    assert.equal(xWindow('close', marker), 0);
    await waitFor(driver, async () => xWindow('exists', marker, '--dialog') === 0);
    assert.equal(xWindow('keys', marker, '--dialog', 'Return'), 0, 'Return takes the default answer');
    await waitFor(driver, async () => xWindow('exists', marker, '--dialog') === 2);
    assert.equal(alive(appPid), true, 'Cancel is the default: the window stays');
    assert.equal(xWindow('exists', marker), 0);

    assert.equal(xWindow('close', marker), 0);
    await waitFor(driver, async () => xWindow('exists', marker, '--dialog') === 0);
    xWindow('keys', marker, '--dialog', 'Tab', 'Return');
    await waitFor(driver, async () => !alive(appPid), { timeout: 20000 });
  } finally {
    await stopApp(app);
  }
});
