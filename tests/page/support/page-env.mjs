// Loads page script files into a jsdom window, the way the editor page loads them, for Node tests.
// It adds the few web-view facilities jsdom lacks (SubtleCrypto, DecompressionStream) from Node;
// it never touches the network or real user storage.
import { JSDOM } from 'jsdom';
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const JS = path.join(ROOT, 'editor/assets/js');

const sources = new Map();
function source(file) {
  const full = path.isAbsolute(file) ? file : path.join(JS, file);
  if (!sources.has(full)) sources.set(full, readFileSync(full, 'utf8'));
  return { full, text: sources.get(full) };
}

/**
 * files: paths relative to editor/assets/js, loaded in order.
 * before(window): runs before the first file (install fakes such as the host's IPC object).
 */
export function loadPage(files, { html = '<!doctype html><html lang="en"><body></body></html>', before } = {}) {
  const dom = new JSDOM(html, { runScripts: 'outside-only', url: 'https://talvo.localhost/editor/index-study.html', pretendToBeVisual: true });
  const { window } = dom;
  Object.defineProperty(window.crypto, 'subtle', { value: webcrypto.subtle, configurable: true });
  if (typeof window.crypto.randomUUID !== 'function') window.crypto.randomUUID = () => webcrypto.randomUUID();
  window.DecompressionStream = globalThis.DecompressionStream;
  if (before) before(window);
  for (const file of files) {
    const { full, text } = source(file);
    window.eval(`${text}\n//# sourceURL=${full}`);
  }
  return window;
}

/** Copies bytes into this realm's Uint8Array (jsdom's realm has its own). */
export function bytes(value) {
  return Uint8Array.from(value);
}

/** A rejection carries an Error (or a plain string from the host); this reads its text. */
export async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return typeof error === 'string' ? error : error.message;
  }
  throw new Error('expected a rejection');
}

export function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return typeof error === 'string' ? error : error.message;
  }
  throw new Error('expected a throw');
}
