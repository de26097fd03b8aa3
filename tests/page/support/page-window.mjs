// Loads page scripts into a jsdom window for Node tests of page modules that need a DOM but no layout.
// Scripts run as the page would run them (one shared window); nothing is fetched from the network.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { JSDOM } from 'jsdom';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..', '..');
export const jsDir = path.join(repoRoot, 'editor', 'assets', 'js');

export function pageWindow(scripts = [], html = '<!doctype html><html><body></body></html>') {
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'http://localhost/' });
  const { window } = dom;
  for (const name of scripts) {
    const file = name.includes('/') ? path.join(repoRoot, name) : path.join(jsDir, name);
    window.eval(readFileSync(file, 'utf8') + '\n//# sourceURL=' + file);
  }
  return window;
}
