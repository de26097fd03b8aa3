// Small hostile project packages built field by field for the tests of hostile files: an unsigned
// project around any body, a copy bomb (thousands of directory records over one stored entry),
// a document nested far too deep, and a manifest stored under a name that only normalises to
// the right one. Test-only: never used by the application.
import { createHash } from 'node:crypto';
import { craftZip } from './zip-craft.mjs';

export const sha256 = (data) => createHash('sha256').update(data).digest('hex');
export const entryText = (value) => `${JSON.stringify(value, null, 2)}\n`;

export function documentModel(html) {
  return { schema: 'talvo.write.document', projectType: 'document', version: 1, structureVersion: 3, title: 'Hostile', metadata: {}, html };
}

/** An unsigned project without an owner (as an older version wrote them) around one document. */
export function unsignedProject({ html = '<p>Hello</p>', model, documentText, manifestName = 'manifest.json', before = [], after = [] } = {}) {
  const docText = documentText ?? entryText({ ...documentModel(html), ...(model || {}) });
  const evidence = { version: 1, createdAt: '2026-01-01T00:00:00.000Z', sessions: [], events: [], checkpoints: [], submission: null, integrity: null };
  const evText = entryText(evidence);
  const manifest = {
    schema: 'talvo.write', version: 1, mime: 'application/vnd.talvo.write+zip', app: 'Talvo Voduz', kind: 'document',
    projectId: '6f0c1d2e-3a4b-4c5d-8e9f-0a1b2c3d4e5f', title: 'Hostile', createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z', contentPath: 'document.json',
    // A document too deep to parse is refused before its hash is ever needed.
    contentSha256: documentText === undefined ? sha256(docText) : '0'.repeat(64),
    evidenceSha256: sha256(evText),
    evidence: { algorithm: 'Ed25519 + SHA-256 chained events', eventCount: 0, signerId: '' },
  };
  return craftZip([
    ...before,
    { name: manifestName, data: entryText(manifest) },
    { name: 'document.json', data: docText },
    { name: 'creation-evidence.json', data: evText },
    ...after,
  ]);
}

/**
 * A project whose first entry (stored, `blobSize` bytes) is named again by `records` more
 * directory records, all at the same local header, each stating an uncompressed size of 0.
 */
export function copyBomb({ blobSize = 256 * 1024, records = 2000, html = '<p>Bomb</p>' } = {}) {
  const blob = new Uint8Array(blobSize).fill(0x61);
  const copies = [];
  for (let i = 0; i < records; i += 1) {
    copies.push({ name: `media/copy-${i}.bin`, data: '', localOffset: 0, compressedSize: blobSize, size: 0, crc: 0 });
  }
  return unsignedProject({ html, before: [{ name: 'media/blob.bin', data: blob }], after: copies });
}

/** document.json opening `depth` arrays inside one another (a few bytes per level). */
export function deepDocumentText(depth = 50000) {
  return `{"schema":"talvo.write.document","projectType":"document","version":1,"html":"<p>x</p>","deep":${'['.repeat(depth)}${']'.repeat(depth)}}\n`;
}
