// A project named on the command line reaches the page exactly once through launch_project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { invoke, makeHome, openApp } from './harness.mjs';

test('the launch project is handed over once; other arguments are ignored', async () => {
  const home = makeHome();
  const project = path.join(home, 'Essay.TWRITE');
  fs.writeFileSync(path.join(home, 'notes.txt'), 'not a project');
  fs.writeFileSync(project, 'not checked until it is opened');
  const app = await openApp({ home, args: [path.join(home, 'notes.txt'), project, path.join(home, 'other.twrite')] });
  try {
    // The editor may already have asked at start-up. The file is no valid package: whoever
    // asks first gets that failure, every later call null.
    const first = await invoke(app.driver, 'launch_project');
    if (first.ok) assert.equal(first.value, null);
    else assert.equal(first.type, 'string');
    assert.deepEqual(await invoke(app.driver, 'launch_project'), { ok: true, value: null });
  } finally {
    await app.quit();
  }
});
