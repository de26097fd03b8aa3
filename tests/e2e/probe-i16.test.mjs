import { test } from 'node:test';
import fs from 'node:fs';
import { openApp, waitFor } from './harness.mjs';
test('probe', async () => {
  const app = await openApp();
  const d = app.driver;
  try {
    await waitFor(d, () => d.executeScript('return document.documentElement.getAttribute("data-talvo-editor-ready") === "1"'), { timeout: 30000 });
    for (const w of [1440, 1024, 750]) {
      await d.manage().window().setRect({ width: w, height: 900 });
      await new Promise((r) => setTimeout(r, 800));
      for (const tab of ['home', 'view', 'insert']) {
        await d.findElement({ css: `.ribbon-tab[data-tab="${tab}"]` }).click();
        await new Promise((r) => setTimeout(r, 300));
        fs.writeFileSync(`/tmp/i16/${tab}-${w}.png`, Buffer.from(await d.takeScreenshot(), 'base64'));
      }
      console.log(w, await d.executeScript('return [window.innerWidth, document.getElementById("pageStatus").textContent, document.getElementById("wordStatus").textContent, document.getElementById("zoomLabel").textContent]'));
    }
  } finally { await app.quit(); }
});
