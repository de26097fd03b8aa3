// Project packages: canonical JSON on a table of tricky records, the evidence chain and seal,
// each inspection check provoked by one change to a good package, and the build of new versions.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT, rejection } from './support/page-env.mjs';
import { fakeEvidence, UNAVAILABLE } from './support/fake-evidence.mjs';
import { packagePage, unpack, repack, sampleContent, sha256, entryText } from './support/package-env.mjs';

const CASES = JSON.parse(readFileSync(path.join(ROOT, 'tests/fixtures/canonical-json-cases.json'), 'utf8'));
const OWNER = { firstName: 'Ana', lastName: 'Horvat' };
const plain = (value) => JSON.parse(JSON.stringify(value));

async function firstSave(env, content = sampleContent(), extra = {}) {
  return env.browser.build(content, { studentOwnerMode: 'required', studentOwner: OWNER, timestamp: '2026-01-02T03:04:05.678Z', ...extra });
}

test('canonical JSON: the table of tricky records', () => {
  const { browser, window } = packagePage();
  for (const c of CASES) {
    assert.equal(browser.canonicalJson(window.JSON.parse(c.input)), c.canonical, c.name);
  }
});

test('canonical JSON of values built in code: undefined members dropped, undefined items null, -0 and NaN', () => {
  const { browser } = packagePage();
  assert.equal(browser.canonicalJson({ b: undefined, a: [undefined, () => 1, NaN, -0, Infinity] }), '{"a":[null,null,null,0,null]}');
  const withProto = JSON.parse('{"__proto__":{"polluted":true}}');
  assert.equal(browser.canonicalJson(withProto), '{"__proto__":{"polluted":true}}');
  assert.equal({}.polluted, undefined);
});

test('entry bytes are two-space JSON in the object\'s own order with one final line feed', () => {
  const { browser } = packagePage();
  const value = JSON.parse('{"b":1,"10":[],"2":{},"a":{"x":[1]}}');
  assert.equal(new TextDecoder().decode(browser.jsonBytes(value)), '{\n  "2": {},\n  "10": [],\n  "b": 1,\n  "a": {\n    "x": [\n      1\n    ]\n  }\n}\n');
});

test('sha256 of text and bytes', async () => {
  const { browser } = packagePage();
  assert.equal(await browser.sha256('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(await browser.sha256(new Uint8Array([0x61, 0x62, 0x63])), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  assert.equal(await browser.sha256('č'), sha256(Buffer.from('č', 'utf8')));
});

test('records and events: defaults, normalisation and the chain rule', async () => {
  const { browser } = packagePage();
  const record = browser.createRecord('2026-01-01T00:00:00.000Z');
  assert.deepEqual(Object.keys(record), ['version', 'createdAt', 'sessions', 'events', 'checkpoints', 'submission', 'integrity']);
  const r1 = browser.appendEvent(record, { type: 'text-paste', details: { words: 2 }, extra: 'dropped', time: 't1', id: 'e1' });
  const r2 = browser.appendEvent(r1, { details: 'not an object', id: 7 });
  assert.equal(record.events.length, 0, 'appendEvent copies');
  const [e1, e2] = r2.events;
  assert.deepEqual(plain(e1), { id: 'e1', time: 't1', sessionId: '', type: 'text-paste', label: 'text-paste', details: { words: 2 } });
  assert.equal(e2.type, 'edit');
  assert.equal(e2.label, 'edit');
  assert.equal(e2.id, '7');
  assert.deepEqual(plain(e2.details), {});
  assert.match(e2.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  const chained = await browser.rebuildChain(r2);
  assert.equal('integrity' in chained, false);
  assert.equal(chained.events[0].previousHash, '');
  const core1 = browser.canonicalJson({ ...plain(chained.events[0]), previousHash: undefined, chainHash: undefined });
  assert.equal(chained.events[0].chainHash, sha256(`\n${core1}`));
  const core2 = browser.canonicalJson({ ...plain(chained.events[1]), previousHash: undefined, chainHash: undefined });
  assert.equal(chained.events[1].previousHash, chained.events[0].chainHash);
  assert.equal(chained.events[1].chainHash, sha256(`${chained.events[0].chainHash}\n${core2}`));
  assert.equal(await browser.chainValid(chained), true);
  const broken = plain(chained);
  broken.events[0].details.words = 3;
  assert.equal(await browser.chainValid(broken), false);
});

test('seal and verify: verified, unsigned, modified', async () => {
  const env = packagePage();
  const { browser, evidence } = env;
  const record = browser.appendEvent(browser.createRecord(), { type: 'save', id: 'x' });
  assert.deepEqual(plain(await browser.verify(record)), { status: 'unsigned' });
  const sealed = await browser.seal(record, null);
  assert.deepEqual(Object.keys(sealed.integrity), ['algorithm', 'signature', 'publicKey', 'signerId', 'sealedAt', 'format']);
  assert.equal(Object.keys(sealed).at(-1), 'integrity');
  assert.equal(sealed.integrity.publicKey, evidence.publicSpki);
  assert.equal(sealed.integrity.format, 2);
  assert.deepEqual(plain(await browser.verify(sealed)), { status: 'verified', signerId: evidence.signerId });

  const mutations = [
    ['other algorithm', (r) => { r.integrity.algorithm = 'rsa'; }],
    ['edited details', (r) => { r.events[0].details.x = 1; }],
    ['edited top-level key', (r) => { r.createdAt = '1999'; }],
    ['signature of another payload', (r) => { r.integrity.signature = Buffer.alloc(64).toString('base64'); }],
    ['signature that is not Base64', (r) => { r.integrity.signature = '***'; }],
  ];
  for (const [label, mutate] of mutations) {
    const copy = plain(sealed);
    mutate(copy);
    assert.deepEqual(plain(await browser.verify(copy)), { status: 'modified', signerId: evidence.signerId }, label);
  }
  const nested = plain(sealed);
  nested.events[0].details.signature = 'anything';
  assert.equal((await browser.verify(nested)).status, 'verified', 'keys named signature lie outside the chain and the seal at every depth');
});

test('verify: a provider that throws counts as modified; seal passes the host\'s message on', async () => {
  const { browser, window, evidence } = packagePage();
  const sealed = await browser.seal(browser.createRecord(), null);
  window.TalvoNativeEvidence = { ...evidence, verify: () => { throw new Error('boom'); } };
  assert.equal((await browser.verify(sealed)).status, 'modified');
  window.TalvoNativeEvidence = { ...evidence, identity: () => Promise.reject('The Talvo Voduz signing identity is unavailable.') };
  assert.equal(await rejection(browser.seal(browser.createRecord(), null)), UNAVAILABLE);
  window.TalvoNativeEvidence = undefined;
  assert.equal(await rejection(browser.seal(browser.createRecord(), null)), UNAVAILABLE);
});

test('first save: owner locked, two events, manifest in order, verified', async () => {
  const env = packagePage();
  const result = await firstSave(env, sampleContent({ createdAt: '2025-12-31T00:00:00.000Z' }), { title: 'My essay' });
  const parts = await unpack(env.core, result.buffer);
  assert.deepEqual(parts.order, ['manifest.json', 'document.json', 'creation-evidence.json']);
  assert.deepEqual(Object.keys(parts.manifest), ['schema', 'version', 'mime', 'app', 'kind', 'projectId', 'title', 'createdAt', 'updatedAt', 'contentPath', 'contentSha256', 'evidenceSha256', 'evidence']);
  assert.equal(parts.manifest.mime, 'application/vnd.talvo.write+zip');
  assert.equal(parts.manifest.title, 'My essay');
  assert.equal(parts.manifest.createdAt, '2025-12-31T00:00:00.000Z');
  assert.equal(parts.manifest.updatedAt, '2026-01-02T03:04:05.678Z');
  assert.equal(parts.manifest.contentSha256, sha256(parts.texts['document.json']));
  assert.equal(parts.manifest.evidenceSha256, sha256(parts.texts['creation-evidence.json']));
  assert.equal(parts.texts['document.json'], entryText(sampleContent({ createdAt: '2025-12-31T00:00:00.000Z' })));
  assert.deepEqual(parts.manifest.evidence, { algorithm: 'Ed25519 + SHA-256 chained events', eventCount: 2, signerId: env.evidence.signerId });
  assert.match(parts.manifest.projectId, /^[0-9a-f-]{36}$/);

  const record = parts.authorship;
  assert.deepEqual(Object.keys(record), ['version', 'createdAt', 'sessions', 'events', 'checkpoints', 'submission', 'studentOwner', 'integrity']);
  assert.deepEqual(record.studentOwner, {
    version: 1, firstName: 'Ana', lastName: 'Horvat', fullName: 'Ana Horvat',
    projectId: parts.manifest.projectId, signerId: env.evidence.signerId, lockedAt: '2026-01-02T03:04:05.678Z',
  });
  assert.deepEqual(record.events.map((e) => [e.type, e.label]), [
    ['student-owner-locked', 'Student name registered and locked'],
    ['create-and-save', 'Project created and saved'],
  ]);
  assert.deepEqual(record.events[0].details, { firstName: 'Ana', lastName: 'Horvat', projectId: parts.manifest.projectId, signerId: env.evidence.signerId, legacyDocument: false });
  assert.deepEqual(record.events[1].details, { contentSha256: parts.manifest.contentSha256, kind: 'document' });
  assert.deepEqual(Object.keys(record.events[0]), ['id', 'time', 'sessionId', 'type', 'label', 'details', 'previousHash', 'chainHash']);
  assert.equal(result.verification.status, 'verified');
  assert.equal(result.verification.eventCount, 2);
  assert.equal(result.verification.contentSha256, parts.manifest.contentSha256);
});

test('title and createdAt fall back through the content, its metadata and the defaults', async () => {
  const env = packagePage();
  const cases = [
    [{ title: 'T', metadata: { title: 'M' } }, undefined, 'T'],
    [{ title: '', metadata: { title: 'M' } }, undefined, 'M'],
    [{ title: '', metadata: {} }, undefined, 'Untitled'],
    [{ title: 'T' }, 'Given', 'Given'],
  ];
  for (const [content, title, expected] of cases) {
    const result = await env.browser.build(content, { title, timestamp: '2026-02-02T00:00:00.000Z' });
    assert.equal(result.manifest.title, expected);
  }
  const meta = await env.browser.build({ metadata: { createdAt: '2020-01-01' } }, {});
  assert.equal(meta.manifest.createdAt, '2020-01-01');
});

test('later saves append to the chain, keep id, owner, createdAt, unknown manifest keys and other entries', async () => {
  const env = packagePage();
  const first = await firstSave(env);
  const parts = await unpack(env.core, first.buffer);
  // An earlier version carries an image and an unknown manifest key.
  const manifest = { ...parts.manifest, customKey: { keep: true } };
  const zlib = await import('node:zlib');
  const media = Buffer.from('PNG'.repeat(100));
  const withMedia = repack(env.core, parts, {
    manifest,
    extra: [{ name: 'media/a.png', compressedData: zlib.deflateRawSync(media), method: 8, size: media.length, crc32: zlib.crc32(media) }],
  });
  const pendingPaste = { id: 'paste-1', type: 'text-paste', time: '2026-01-02T10:00:00.000Z', details: { schemaVersion: 1, words: 3 } };
  const second = await env.browser.build(sampleContent({ html: '<p>Changed</p>' }), {
    previousBytes: withMedia, studentOwnerMode: 'required', studentOwner: null,
    extraEvidenceEvents: [pendingPaste, 'not an object', null, { ...pendingPaste }, { id: parts.authorship.events[0].id, type: 'dup' }, { type: 'active-work', details: { activeMs: 1000 } }],
    timestamp: '2026-01-03T00:00:00.000Z',
  });
  const next = await unpack(env.core, second.buffer);
  assert.deepEqual(next.order, ['manifest.json', 'document.json', 'creation-evidence.json', 'media/a.png']);
  assert.deepEqual(next.raw['media/a.png'], withMediaRaw(await unpack(env.core, withMedia)));
  assert.equal(next.manifest.projectId, parts.manifest.projectId);
  assert.equal(next.manifest.createdAt, parts.manifest.createdAt);
  assert.equal(next.manifest.updatedAt, '2026-01-03T00:00:00.000Z');
  assert.deepEqual(Object.keys(next.manifest).slice(-1), ['customKey']);
  assert.deepEqual(next.authorship.studentOwner, parts.authorship.studentOwner);
  const types = next.authorship.events.map((e) => e.type);
  assert.deepEqual(types, ['student-owner-locked', 'create-and-save', 'content-modified', 'text-paste', 'active-work', 'save']);
  assert.deepEqual(next.authorship.events.slice(0, 2).map((e) => e.chainHash), parts.authorship.events.map((e) => e.chainHash));
  const modified = next.authorship.events[2];
  assert.deepEqual(modified.details, { kind: 'document', previousContentSha256: parts.manifest.contentSha256, contentSha256: next.manifest.contentSha256 });
  assert.equal(next.authorship.events[3].time, '2026-01-02T10:00:00.000Z');
  assert.equal(next.authorship.events[4].time, '2026-01-03T00:00:00.000Z');
  assert.equal(next.authorship.events[5].label, 'Project saved');
  assert.equal(second.verification.status, 'verified');
  assert.equal(second.verification.eventCount, 6);
  assert.equal(next.manifest.evidence.eventCount, 6);

  // The same pending events passed again are recorded once; an unchanged content adds no content-modified.
  const third = await env.browser.build(sampleContent({ html: '<p>Changed</p>' }), {
    previousBytes: second.buffer, extraEvidenceEvents: [pendingPaste], eventType: 'save-as',
  });
  assert.deepEqual(plain(third.authorship.events.slice(6).map((e) => [e.type, e.label])), [['save-as', 'Project saved']]);
});
function withMediaRaw(parts) {
  return parts.raw['media/a.png'];
}

test('two builds of the same content at different times: different seals, both verified', async () => {
  const env = packagePage();
  const first = await firstSave(env);
  const a = await env.browser.build(sampleContent(), { previousBytes: first.buffer, timestamp: '2026-03-01T00:00:00.000Z' });
  const b = await env.browser.build(sampleContent(), { previousBytes: first.buffer, timestamp: '2026-03-02T00:00:00.000Z' });
  assert.notEqual(a.authorship.integrity.signature, b.authorship.integrity.signature);
  assert.equal((await env.browser.inspect(a.buffer)).verification.status, 'verified');
  assert.equal((await env.browser.inspect(b.buffer)).verification.status, 'verified');
});

test('owner names: cleaned at the first save, invalid ones refused, locked afterwards', async () => {
  const env = packagePage();
  const spaced = await env.browser.build(sampleContent(), { studentOwnerMode: 'required', studentOwner: { firstName: '  ana   marija ', lastName: 'Horvat' } });
  assert.equal(spaced.authorship.studentOwner.firstName, 'ana marija');
  assert.equal(spaced.authorship.studentOwner.fullName, 'ana marija Horvat');
  const invalid = 'Enter a valid first name and family name (2–80 characters each).';
  for (const firstName of ['A', 'Ana2', '-Ana', 'x'.repeat(81)]) {
    assert.equal(await rejection(env.browser.build(sampleContent(), { studentOwnerMode: 'required', studentOwner: { firstName, lastName: 'Horvat' } })), invalid, firstName);
  }
  assert.equal(await rejection(env.browser.build(sampleContent(), { studentOwnerMode: 'required', studentOwner: null })), 'First name and family name are required.');
  assert.equal(await rejection(env.browser.build(sampleContent(), { previousBytes: spaced.buffer, studentOwner: { firstName: 'Ivana', lastName: 'Horvat' } })), 'Student name is permanently locked after first save.');
  const same = await env.browser.build(sampleContent(), { previousBytes: spaced.buffer, studentOwner: { firstName: 'ana  marija', lastName: ' Horvat' } });
  assert.equal(same.verification.status, 'verified');
});

test('a project locked on another computer cannot be saved here; canReseal says so up front', async () => {
  const home = packagePage();
  const saved = await firstSave(home);
  const away = packagePage();
  assert.equal((await away.browser.inspect(saved.buffer)).verification.status, 'verified');
  assert.equal(await rejection(away.browser.build(sampleContent(), { previousBytes: saved.buffer })), UNAVAILABLE);
  assert.equal(await away.browser.canReseal(saved.authorship), false);
  assert.equal(await home.browser.canReseal(saved.authorship), true);
  assert.equal(await away.browser.canReseal(away.browser.createRecord()), true);
  away.window.TalvoNativeEvidence = undefined;
  assert.equal(await away.browser.canReseal(saved.authorship), null, 'without a host there is no identity to ask');
});

test('an identity that answers another signer id for the owner\'s is refused', async () => {
  const env = packagePage();
  const saved = await firstSave(env);
  const liar = fakeEvidence();
  env.window.TalvoNativeEvidence = { ...liar, identity: () => Promise.resolve({ signerId: liar.signerId, publicSpki: liar.publicSpki }) };
  assert.equal(await rejection(env.browser.build(sampleContent(), { previousBytes: saved.buffer })),
    'Student identity is locked to the original signing key; this computer cannot change or re-sign it.');
});

test('an older unsigned package opens as unsigned; its next save locks the owner as a legacy document', async () => {
  const env = packagePage();
  const content = sampleContent();
  const record = env.browser.createRecord('2024-05-05T00:00:00.000Z');
  delete record.integrity;
  const manifest = { schema: 'talvo.write', version: 1, projectId: 'legacy-project', createdAt: '2024-05-05T00:00:00.000Z', contentSha256: sha256(entryText(content)), evidenceSha256: sha256(entryText(record)) };
  const legacy = env.core.buildStored([
    { name: 'manifest.json', data: entryText(manifest) },
    { name: 'document.json', data: entryText(content) },
    { name: 'creation-evidence.json', data: entryText(record) },
  ]);
  const opened = await env.browser.inspect(legacy);
  assert.deepEqual(plain(opened.verification), { status: 'unsigned', contentSha256: manifest.contentSha256, eventCount: 0 });
  const saved = await env.browser.build(sampleContent({ html: '<p>new</p>' }), { previousBytes: legacy, studentOwnerMode: 'required', studentOwner: OWNER });
  assert.deepEqual(plain(saved.authorship.events.map((e) => e.type)), ['student-owner-locked', 'content-modified', 'save']);
  assert.equal(saved.authorship.events[0].details.legacyDocument, true);
  assert.equal(saved.manifest.projectId, 'legacy-project');
  assert.equal(saved.verification.status, 'verified');
});

test('build refuses missing content and passes on the inspection failure of the previous version', async () => {
  const env = packagePage();
  for (const content of [null, [], 'text', 5]) {
    assert.equal(await rejection(env.browser.build(content, {})), 'Project content is required.');
  }
  assert.equal(await rejection(env.browser.build(sampleContent(), { previousBytes: new Uint8Array(40) })), 'Invalid ZIP package.');
});

test('a seal whose signer id is not the key\'s fingerprint never leaves the build', async () => {
  const env = packagePage({ evidence: fakeEvidence({ signerIdOverride: 'abcdefabcdefabcdefabcdef' }) });
  assert.equal(await rejection(firstSave(env)), 'Talvo Voduz signer fingerprint does not match the public key.');
});

test('inspect: each check, provoked by one change to a good package', async () => {
  const env = packagePage();
  const { browser, core, evidence } = env;
  const owned = await unpack(core, (await firstSave(env)).buffer);
  const unowned = await unpack(core, (await browser.build(sampleContent(), { timestamp: '2026-01-01T00:00:00.000Z' })).buffer);
  const reseal = async (record) => plain(await browser.seal(record, { signerId: evidence.signerId, publicSpki: evidence.publicSpki }));

  const editedDetails = (parts) => { const a = structuredClone(parts.authorship); a.events[0].details.extra = 1; return a; };
  const staleLast = structuredClone(owned.authorship);
  staleLast.events.at(-1).details.contentSha256 = '0'.repeat(64);
  const recordingAt = (pathName) => ({ ...owned.manifest, recording: { path: pathName, sha256: sha256('REC') } });

  const cases = [
    ['1 not a ZIP', new Uint8Array(100), 'Invalid ZIP package.'],
    ['2 no manifest', repack(core, owned, { drop: ['manifest.json'] }), 'Talvo Voduz project is missing manifest.json.'],
    ['2 no document', repack(core, owned, { drop: ['document.json'] }), 'Talvo Voduz project is missing document.json.'],
    ['2 no evidence', repack(core, owned, { drop: ['creation-evidence.json'] }), 'Talvo Voduz project is missing creation-evidence.json.'],
    ['3 manifest not JSON', repack(core, owned, { texts: { 'manifest.json': '{"schema":' } }), 'Invalid Talvo Voduz project package.'],
    ['3 evidence an array', repack(core, owned, { texts: { 'creation-evidence.json': '[]\n' } }), 'Invalid Talvo Voduz project package.'],
    ['4 version as text', repack(core, owned, { manifest: { ...owned.manifest, version: '1' } }), 'Unsupported Talvo Voduz project version.'],
    ['4 other schema', repack(core, owned, { manifest: { ...owned.manifest, schema: 'talvo.sheet' } }), 'Unsupported Talvo Voduz project version.'],
    ['5 one character of the document', repack(core, owned, { texts: { 'document.json': owned.texts['document.json'].replace('Hello', 'Hellp') } }), 'Talvo Voduz content integrity check failed.'],
    ['6 evidence edited, hash not fixed', repack(core, owned, { authorship: { ...owned.authorship, sessions: [1] } }), 'Talvo Voduz Creation Evidence hash does not match the package.'],
    ['8 details edited with an owner', repack(core, owned, { authorship: editedDetails(owned), fixHashes: true }), 'Talvo Voduz student signature or document ownership is invalid.'],
    ['8 owner renamed and resealed', repack(core, owned, { authorship: await reseal({ ...owned.authorship, studentOwner: { ...owned.authorship.studentOwner, firstName: 'Iva', fullName: 'Iva Horvat' } }), fixHashes: true }), 'Talvo Voduz student signature or document ownership is invalid.'],
    ['8 lock event removed and resealed', repack(core, owned, { authorship: await reseal({ ...owned.authorship, events: owned.authorship.events.slice(1) }), fixHashes: true }), 'Talvo Voduz student signature or document ownership is invalid.'],
    ['8 other project id in the manifest', repack(core, owned, { manifest: { ...owned.manifest, projectId: 'other' } }), 'Talvo Voduz student signature or document ownership is invalid.'],
    ['9 details edited without an owner', repack(core, unowned, { authorship: editedDetails(unowned), fixHashes: true }), 'Talvo Voduz Creation Evidence signature or hash chain is invalid.'],
    ['10 last event names other content', repack(core, owned, { authorship: await reseal(staleLast), fixHashes: true }), 'Talvo Voduz Creation Evidence does not match current content.'],
    ['11 recording missing', repack(core, owned, { manifest: recordingAt('media/rec.webm') }), 'Talvo Voduz recording is missing from the project package.'],
    ['11 recording altered', repack(core, owned, { manifest: recordingAt('media/rec.webm'), extra: [{ name: 'media/rec.webm', data: 'REC!' }] }), 'Talvo Voduz recording integrity check failed.'],
  ];
  for (const [label, bytes, message] of cases) {
    assert.equal(await rejection(browser.inspect(bytes)), message, label);
  }

  // The good packages, a re-indented document and a recording that matches all pass.
  const reindented = JSON.stringify(owned.content, null, 4);
  const passing = [
    repack(core, owned),
    repack(core, owned, { texts: { 'document.json': reindented } }),
    repack(core, owned, { manifest: recordingAt('media/rec.webm'), extra: [{ name: 'media/rec.webm', data: 'REC' }] }),
  ];
  for (const bytes of passing) {
    const inspected = await browser.inspect(bytes);
    assert.equal(inspected.verification.status, 'verified');
    assert.equal(inspected.verification.eventCount, 2);
    assert.equal(inspected.verification.signerId, evidence.signerId);
    assert.equal(inspected.verification.contentSha256, owned.manifest.contentSha256);
    assert.deepEqual(plain(inspected.content), owned.content);
    assert.equal(inspected.package.entryCount >= 3, true);
  }
});

test('inspect: values of the wrong type give inspection messages, never runtime errors', async () => {
  const env = packagePage();
  const { browser, core } = env;
  const owned = await unpack(core, (await firstSave(env)).buffer);
  const messages = Object.values(plain(browser.MESSAGES)).filter((m) => typeof m === 'string');
  const a = (patch) => ({ authorship: { ...structuredClone(owned.authorship), ...patch }, fixHashes: true });
  const m = (patch) => ({ manifest: { ...owned.manifest, ...patch } });
  const mutations = [
    a({ events: 'x' }), a({ events: [null, 1] }), a({ events: [] }), a({ integrity: 5 }), a({ integrity: { signature: 1, publicKey: 2 } }),
    a({ integrity: { ...owned.authorship.integrity, publicKey: 'not a key' } }), a({ studentOwner: [] }), a({ studentOwner: 'Ana' }),
    a({ studentOwner: null }), m({ recording: 'x' }), m({ recording: { path: 5, sha256: 'y' } }), m({ evidence: null }),
    m({ contentSha256: null }), m({ projectId: { id: 1 } }),
    { texts: { 'document.json': '[]\n' }, fixHashes: true }, { texts: { 'document.json': 'null\n' }, fixHashes: true },
    { texts: { 'manifest.json': '"text"\n' } },
  ];
  for (const [i, mutation] of mutations.entries()) {
    try {
      await browser.inspect(repack(core, owned, mutation));
    } catch (error) {
      assert.ok(messages.includes(error.message) || error.message.startsWith('Talvo Voduz project is missing'), `${i}: ${error.message}`);
    }
  }
});

test('rebuildChain equals linking every event in order, whatever state the old links are in', async () => {
  const { browser } = packagePage();
  // The rule written out plainly, with node's own SHA-256.
  const reference = (record) => {
    const copy = plain(record);
    delete copy.integrity;
    let running = '';
    for (const event of copy.events) {
      const core = { ...event };
      delete core.previousHash;
      delete core.chainHash;
      const hash = sha256(`${running}\n${browser.canonicalJson(core)}`);
      event.previousHash = running;
      event.chainHash = hash;
      running = hash;
    }
    return copy;
  };
  let record = browser.createRecord('2026-01-01T00:00:00.000Z');
  for (let i = 0; i < 6; i += 1) record = browser.appendEvent(record, { id: `e${i}`, type: 't', time: 'x', details: { n: i } });
  const chained = plain(await browser.rebuildChain(record));
  const variants = {
    fresh: record,
    'already linked': chained,
    'middle event edited': (() => { const r = structuredClone(chained); r.events[3].details.n = 99; return r; })(),
    'two events swapped': (() => { const r = structuredClone(chained); [r.events[1], r.events[2]] = [r.events[2], r.events[1]]; return r; })(),
    'first event dropped': (() => { const r = structuredClone(chained); r.events.shift(); return r; })(),
    'hash keys missing in the middle': (() => { const r = structuredClone(chained); delete r.events[2].chainHash; delete r.events[2].previousHash; return r; })(),
    'self-consistent link after a wrong one': (() => {
      const r = structuredClone(chained);
      r.events[1].previousHash = 'f'.repeat(64);
      const core = { ...r.events[1] }; delete core.previousHash; delete core.chainHash;
      r.events[1].chainHash = sha256(`${r.events[1].previousHash}\n${browser.canonicalJson(core)}`);
      return r;
    })(),
  };
  for (const [label, input] of Object.entries(variants)) {
    const rebuilt = plain(await browser.rebuildChain(input));
    assert.deepEqual(rebuilt, reference(input), label);
    assert.equal(await browser.chainValid(rebuilt), true, label);
    if (label !== 'fresh' && label !== 'already linked') assert.equal(await browser.chainValid(input), false, label);
  }
});
