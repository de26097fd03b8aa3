// Loads the package modules (ZIP layer, owner rules, schema, package browser) into one page with
// a fake signing identity, and offers helpers to take a package apart and put it back together.
import { createHash } from 'node:crypto';
import { loadPage } from './page-env.mjs';
import { fakeEvidence } from './fake-evidence.mjs';
import { fakeInflateHost } from './zip-craft.mjs';

export const PACKAGE_FILES = [
  'talvo-office/talvo-package-core.js',
  'talvo-office/talvo-student-owner.js',
  'talvo-office/talvo-study-schema.js',
  'talvo-office/talvo-study-package-browser.js',
];

export function packagePage({ evidence = fakeEvidence(), files = [], html, before } = {}) {
  const window = loadPage([...PACKAGE_FILES, ...files], {
    html,
    before: (w) => {
      w.__TALVO_IPC__ = fakeInflateHost();
      w.TalvoNativeEvidence = evidence;
      if (before) before(w);
    },
  });
  return { window, evidence, browser: window.TalvoStudyPackageBrowser, core: window.TalvoPackageCore };
}

export const sha256 = (data) => createHash('sha256').update(data).digest('hex');
export const entryText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export function sampleContent(extra = {}) {
  return {
    schema: 'talvo.write.document',
    projectType: 'document',
    version: 1,
    title: 'Essay',
    metadata: { author: '', title: 'Meta title' },
    html: '<p data-doc-block-id="block-1">Hello</p>',
    ...extra,
  };
}

/** Reads a package into plain values of this realm. */
export async function unpack(core, buffer) {
  const pkg = core.open(buffer);
  const out = { order: [...pkg.list()], texts: {}, raw: {} };
  for (const name of out.order) {
    const entry = pkg.compressedEntry(name);
    out.raw[name] = { method: entry.method, size: entry.size, crc32: entry.crc32, compressedData: Buffer.from(entry.compressedData) };
    if (name.endsWith('.json')) out.texts[name] = await pkg.text(name);
  }
  out.manifest = JSON.parse(out.texts['manifest.json']);
  out.content = JSON.parse(out.texts['document.json']);
  out.authorship = JSON.parse(out.texts['creation-evidence.json']);
  return out;
}

/**
 * Writes a package again from (possibly edited) parts. fixHashes recomputes the manifest's
 * content and evidence hashes, the way a careful forger would.
 */
export function repack(core, parts, { manifest = parts.manifest, content = parts.content, authorship = parts.authorship,
  texts = {}, fixHashes = false, drop = [], extra = [] } = {}) {
  const docText = texts['document.json'] ?? entryText(content);
  const evText = texts['creation-evidence.json'] ?? entryText(authorship);
  const man = structuredClone(manifest);
  if (fixHashes) {
    man.contentSha256 = sha256(entryText(JSON.parse(docText)));
    man.evidenceSha256 = sha256(entryText(JSON.parse(evText)));
  }
  const entries = [
    { name: 'manifest.json', data: texts['manifest.json'] ?? entryText(man) },
    { name: 'document.json', data: docText },
    { name: 'creation-evidence.json', data: evText },
  ];
  for (const name of parts.order) {
    if (!['manifest.json', 'document.json', 'creation-evidence.json'].includes(name)) {
      entries.push({ name, ...parts.raw[name] });
    }
  }
  return core.buildHybrid([...entries.filter((e) => !drop.includes(e.name)), ...extra]);
}
