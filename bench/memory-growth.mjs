// Prints how the application's memory moves when the same long project is opened again and again
// (Ctrl+O) and then laid out again in full, read after a full garbage collection each time (automation
// builds; elsewhere as the collector left it). A figure that keeps rising with each round is memory
// that outlives the document or layout it belonged to. Figures only: nothing here passes or fails.
// BENCH_PAGES=300, BENCH_OPENS=4 and BENCH_RELAYOUTS=4 change the size and the rounds. BENCH_REVIEW=1 puts a
// misspelt word in every paragraph and runs the spelling review from the ribbon (closed at its first word)
// before each next open, as a student checks one essay before opening another.
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { answerPanels, openApp, waitFor } from '../tests/e2e/harness.mjs';
import { writeProject } from '../tests/e2e/support/project-kit.mjs';
import { documentOf } from './support/thesis.mjs';
import { appMemory, collectGarbage, describeMemorySplit, describeScriptHeap } from './support/memory.mjs';

const PAGES = Number(process.env.BENCH_PAGES) || 300;
const OPENS = Number(process.env.BENCH_OPENS) || 4;
const RELAYOUTS = Number(process.env.BENCH_RELAYOUTS) || 4;
const REVIEW = process.env.BENCH_REVIEW === '1';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const app = await openApp();
const { driver, home } = app;
const js = (body) => driver.executeScript(body);

async function report(label) {
  await sleep(2000);
  const heap = (await collectGarbage(driver)) && (await collectGarbage(driver));
  const m = appMemory(home);
  console.log(`${label.padEnd(12)} PSS ${m.total.pss.toFixed(0)} MiB${heap ? '' : ' (no collection in this build)'}; ${describeMemorySplit(m)}; ${describeScriptHeap(heap)}`);
}

try {
  await waitFor(driver, () => js('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 60000 });
  await driver.manage().window().setRect({ width: 1400, height: 900 }).catch(() => {});
  console.log(`machine load (1 min): ${os.loadavg()[0].toFixed(1)}; ${PAGES} pages`);
  await report('empty');
  const body = documentOf(PAGES, { tables: true });
  const file = writeProject(path.join(home, 'growth.twrite'), { html: REVIEW ? body.replace(/<\/p>/g, ' recieve</p>') : body });
  for (let i = 1; i <= OPENS; i += 1) {
    if (REVIEW && i > 1) {
      await driver.findElement({ css: '.ribbon-tab[data-tab="review"]' }).click();
      await driver.findElement({ css: '#spellingButton' }).click();
      await waitFor(driver, () => js(`return document.querySelector('#writeSpellingDialog [data-spelling-word]').textContent === 'recieve'`), { timeout: 120000, interval: 200 });
      await driver.findElement({ css: '#writeSpellingDialog [data-spelling-close]' }).click();
    }
    answerPanels(home, [file]);
    // Pages on screen before the key belong to the previous document.
    await js(`document.querySelectorAll('#pageStack .page-content').forEach((c) => c.setAttribute('data-bench-old', '1'));`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    await waitFor(driver, () => js(`const first = document.querySelector('#pageStack .page-content');
      return !!first && !first.hasAttribute('data-bench-old') && !document.documentElement.hasAttribute('data-talvo-layout-pending')`), { timeout: 300000, interval: 200 });
    await report(`open ${i}`);
    await js('window.TalvoDocumentProfile.editor.markDirty(false)');
  }
  for (let i = 1; i <= RELAYOUTS; i += 1) {
    // The editor's own guarded full relayout of the same text.
    await js(`const e = window.TalvoDocumentProfile.editor;
      e.distributeBlocks(Array.from(new DOMParser().parseFromString(e.state.model.html, 'text/html').body.children));`);
    await report(`relayout ${i}`);
  }
} finally {
  await app.quit();
}
