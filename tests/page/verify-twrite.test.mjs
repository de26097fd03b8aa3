// The outside verifier (tools/verify_twrite.py) against packages built by the page's own writer:
// it must compute the same canonical and entry bytes, accept good packages and name each forgery.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT } from './support/page-env.mjs';
import { packagePage, unpack, repack, sampleContent, sha256, entryText } from './support/package-env.mjs';
import { craftZip } from './support/zip-craft.mjs';

const TOOL = path.join(ROOT, 'tools/verify_twrite.py');
const CASES = JSON.parse(readFileSync(path.join(ROOT, 'tests/fixtures/canonical-json-cases.json'), 'utf8'));
const dir = mkdtempSync(path.join(os.tmpdir(), 'twrite-verify-test-'));
let counter = 0;
// Debian's interpreter starts quickly; a version manager's shim in PATH can take a second a call.
const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

function verify(bytes, flags = []) {
  const file = path.join(dir, `p${counter += 1}.twrite`);
  writeFileSync(file, bytes);
  const result = spawnSync(PYTHON, [TOOL, 'verify', '--json', ...flags, file], { encoding: 'utf8' });
  assert.equal(result.stderr, '');
  const summary = JSON.parse(result.stdout);
  assert.equal(result.status, summary.ok ? 0 : 1);
  return summary;
}

test('the verifier writes the same canonical and entry bytes as the page for every tricky record', () => {
  const script = [
    'import json, sys',
    `sys.path.insert(0, ${JSON.stringify(path.dirname(TOOL))})`,
    'import verify_twrite as v',
    'cases = json.load(open(sys.argv[1], encoding="utf-8"))',
    'print(json.dumps([[v.canonical(v.parse_js_json(c["input"])), v.entry_bytes(v.parse_js_json(c["input"])).decode("utf-8")] for c in cases]))',
  ].join('\n');
  const out = JSON.parse(execFileSync(PYTHON, ['-c', script, path.join(ROOT, 'tests/fixtures/canonical-json-cases.json')], { encoding: 'utf8' }));
  CASES.forEach((c, i) => {
    assert.equal(out[i][0], c.canonical, c.name);
    assert.equal(out[i][1], entryText(JSON.parse(c.input)), c.name);
  });
  // The command-line form writes the same bytes.
  const second = CASES[1];
  assert.equal(execFileSync(PYTHON, [TOOL, 'canonical'], { input: second.input, encoding: 'utf8' }), second.canonical);
  assert.equal(execFileSync(PYTHON, [TOOL, 'entry'], { input: second.input, encoding: 'utf8' }), entryText(JSON.parse(second.input)));
});

test('good packages from the page\'s writer pass, with their summary', async () => {
  const env = packagePage();
  const first = await env.browser.build(sampleContent({ title: 'Čaša 😀', metadata: { '10': 'x', '2': 'y' } }), {
    studentOwnerMode: 'required', studentOwner: { firstName: 'Ana', lastName: 'Horvat' },
    extraEvidenceEvents: [{ id: 'p1', type: 'text-paste', details: { schemaVersion: 1, words: 2, characters: 14, large: false, signature: 'inside details' } }],
  });
  const summary = verify(first.buffer);
  assert.equal(summary.ok, true, summary.failures.join('; '));
  assert.equal(summary.status, 'verified');
  assert.equal(summary.signerId, env.evidence.signerId);
  assert.equal(summary.owner, 'Ana Horvat');
  assert.deepEqual(summary.eventTypes, ['student-owner-locked', 'text-paste', 'create-and-save']);

  const zlib = await import('node:zlib');
  const parts = await unpack(env.core, first.buffer);
  const media = Buffer.from('image bytes '.repeat(50));
  const withMedia = repack(env.core, parts, { extra: [{ name: 'media/a.png', compressedData: zlib.deflateRawSync(media), method: 8, size: media.length, crc32: zlib.crc32(media) }] });
  const second = await env.browser.build(sampleContent({ html: '<p>more</p>' }), { previousBytes: withMedia });
  const again = verify(second.buffer);
  assert.equal(again.ok, true, again.failures.join('; '));
  assert.deepEqual(again.entries, ['manifest.json', 'document.json', 'creation-evidence.json', 'media/a.png']);
  assert.equal(again.eventCount, 5);
});

test('each forgery is named', async () => {
  const zlib = await import('node:zlib');
  const env = packagePage();
  const good = await env.browser.build(sampleContent(), { studentOwnerMode: 'required', studentOwner: { firstName: 'Ana', lastName: 'Horvat' } });
  const parts = await unpack(env.core, good.buffer);
  const edited = structuredClone(parts.authorship);
  edited.events[0].details.firstName = 'Iva';
  const resigned = structuredClone(parts.authorship);
  resigned.integrity.signature = Buffer.alloc(64, 1).toString('base64');
  const otherKey = structuredClone(parts.authorship);
  otherKey.integrity.signerId = 'f'.repeat(24);
  const reversed = env.core.buildStored([
    { name: 'document.json', data: parts.texts['document.json'] },
    { name: 'manifest.json', data: parts.texts['manifest.json'] },
    { name: 'creation-evidence.json', data: parts.texts['creation-evidence.json'] },
  ]);
  const cases = [
    ['document changed', repack(env.core, parts, { texts: { 'document.json': parts.texts['document.json'].replace('Hello', 'Hallo') } }), 'document.json SHA-256 does not match the manifest'],
    ['event edited, hashes fixed', repack(env.core, parts, { authorship: edited, fixHashes: true }), 'hash chain breaks at event 0 (student-owner-locked)'],
    ['signature replaced', repack(env.core, parts, { authorship: resigned, fixHashes: true }), 'Ed25519 signature does not verify'],
    ['signer id replaced', repack(env.core, parts, { authorship: otherKey, fixHashes: true }), 'signer id is not the fingerprint of the public key'],
    ['manifest event count', repack(env.core, parts, { manifest: { ...parts.manifest, evidence: { ...parts.manifest.evidence, eventCount: 9 } } }), 'manifest counts 9 events, the record holds 2'],
    ['entries reordered', reversed, 'the first entries must be manifest.json, document.json, creation-evidence.json, found [\'document.json\', \'manifest.json\', \'creation-evidence.json\']'],
    ['document re-indented', repack(env.core, parts, { texts: { 'document.json': JSON.stringify(parts.content, null, 4) } }), 'document.json bytes differ from the two-space JSON form'],
    ['not a ZIP', Buffer.from('hello'), 'not a readable ZIP archive: File is not a zip file'],
    ['an extra entry that inflates past its size', repack(env.core, parts, { extra: [{ name: 'media/bomb', compressedData: zlib.deflateRawSync(Buffer.alloc(4 << 20)), method: 8, size: 10, crc32: 0 }] }), 'entry media/bomb does not read back: Bad CRC-32 for file \'media/bomb\''],
    ['an entry stating more than 128 MiB', craftZip([
      ...['manifest.json', 'document.json', 'creation-evidence.json'].map((name) => ({ name, data: parts.texts[name] })),
      { name: 'media/huge', method: 8, compressed: new Uint8Array([3, 0]), size: 134217729 },
    ]), 'entries state more than 128 MiB each or 256 MiB in all'],
  ];
  for (const [label, bytes, failure] of cases) {
    const summary = verify(bytes);
    assert.equal(summary.ok, false, label);
    assert.ok(summary.failures.includes(failure), `${label}: ${summary.failures.join('; ')}`);
  }
  assert.equal(verify(cases[6][1], ['--allow-reformatted']).ok, true, 'white space alone is allowed on request');
});

test('an unsealed legacy package fails unless unsigned packages are allowed', async () => {
  const env = packagePage();
  const content = sampleContent();
  const record = { version: 1, createdAt: '2024-01-01T00:00:00.000Z', sessions: [], events: [], checkpoints: [], submission: null };
  const manifest = { schema: 'talvo.write', version: 1, mime: 'application/vnd.talvo.write+zip', app: 'Talvo Voduz', kind: 'document', projectId: 'old', contentPath: 'document.json',
    contentSha256: sha256(entryText(content)), evidenceSha256: sha256(entryText(record)), evidence: { algorithm: 'Ed25519 + SHA-256 chained events', eventCount: 0, signerId: '' } };
  const legacy = env.core.buildStored([
    { name: 'manifest.json', data: entryText(manifest) },
    { name: 'document.json', data: entryText(content) },
    { name: 'creation-evidence.json', data: entryText(record) },
  ]);
  assert.deepEqual(verify(legacy).failures, ['the evidence is not sealed']);
  const allowed = verify(legacy, ['--allow-unsigned']);
  assert.equal(allowed.ok, true);
  assert.equal(allowed.status, 'unsigned');
});
