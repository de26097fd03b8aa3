// File > Print in the automation build: its file printer writes each print job as a PDF into
// TALVO_TEST_PRINT_DIR, growing the file while it prints.
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../harness.mjs';

// The first PDF in dir that is not among known (the names listed before printing), once its size has held
// still for a poll; its full path.
export async function printedPdf(driver, dir, known, { timeout = 120000 } = {}) {
  const file = await waitFor(driver, () => fs.readdirSync(dir).find((f) => f.endsWith('.pdf') && !known.includes(f)) || null,
    { timeout, interval: 250 });
  const full = path.join(dir, file);
  let size = -1;
  await waitFor(driver, () => { const now = fs.statSync(full).size; const same = now === size && now > 0; size = now; return same; },
    { timeout: 60000, interval: 500 });
  return full;
}
