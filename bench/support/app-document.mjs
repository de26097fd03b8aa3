// Benchmarks run in the real application (the automation build): this starts it and opens a generated
// thesis the way a student does, with Ctrl+O and the file panel, then waits until the whole document has
// been laid out in the background, so the figures that follow measure editing and not the open.
import path from 'node:path';
import fs from 'node:fs';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from '../../tests/e2e/harness.mjs';
import { writeProject } from '../../tests/e2e/support/project-kit.mjs';

export async function startApp({ width = 1440, height = 900 } = {}) {
  const app = await openApp();
  const js = (body, ...args) => app.driver.executeScript(body, ...args);
  await waitFor(app.driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 60000 });
  await app.driver.manage().window().setRect({ width, height }).catch(() => {});
  return Object.assign(app, { js });
}

// Opens `html` as a project; resolves with the page count once the text shows and layout is done.
export async function openDocument(app, html, name = 'bench') {
  const file = writeProject(path.join(app.home, `${name}.twrite`), { html });
  // Whatever the previous run changed is given up: the bench never saves.
  await app.js('window.TalvoDocumentProfile.editor.markDirty(false)');
  await app.js(`document.querySelectorAll('#pageStack .page-content').forEach((c) => c.setAttribute('data-bench-old', '1'))`);
  answerPanels(app.home, [file]);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
  await waitFor(app.driver, () => app.js(`const c = document.querySelector('#pageStack .page-content');
    return !!c && !c.hasAttribute('data-bench-old') && !document.documentElement.hasAttribute('data-talvo-layout-pending')`),
  { timeout: 600000, interval: 250 });
  fs.rmSync(file, { force: true });
  return app.js(`return document.querySelectorAll('#pageStack > .doc-page').length`);
}

// Puts the caret 20 characters into the middle paragraph of the middle page, shown in the view.
export async function caretMidDocument(app) {
  await app.js(`const e = window.TalvoDocumentProfile.editor; const stack = document.getElementById('pageStack');
    const page = stack.children[Math.floor(stack.children.length / 2)];
    e.runtime.ensurePageHydrated && e.runtime.ensurePageHydrated(page);
    const blocks = page.querySelectorAll('.page-content > p'); const b = blocks[Math.floor(blocks.length / 2)] || page.querySelector('.page-content > *');
    page.scrollIntoView({ block: 'center' });
    e.restoreLogicalSelection({ anchor: { blockId: b.getAttribute('data-doc-block-id'), offset: 20 }, focus: { blockId: b.getAttribute('data-doc-block-id'), offset: 20 }, collapsed: true });`);
}
