// The content schema (identity keys, versions, migration answer) and the student-owner rules
// (name cleaning and validation, binding to project and signer, the lock event).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage, thrown } from './support/page-env.mjs';

const w = loadPage(['talvo-office/talvo-study-schema.js', 'talvo-office/talvo-student-owner.js']);
const schema = w.TalvoStudySchema;
const owner = w.TalvoStudentOwner;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('schema: descriptor lookup is case-insensitive; unknown apps are refused', () => {
  assert.equal(schema.VERSION, '1.0.0');
  assert.deepEqual(plain(schema.describe('WRITE')), { app: 'Talvo Voduz', schema: 'talvo.write.document', projectType: 'document', versionField: 'version', currentVersion: 1 });
  assert.equal(thrown(() => schema.describe('sheet')), 'Unknown Talvo Study schema: sheet');
  assert.ok(Object.isFrozen(schema.DESCRIPTORS.write));
});

test('schema: migrate answers a stamped deep copy; the version table', () => {
  const input = { title: 'x', nested: { a: 1 } };
  const answer = schema.migrate('write', input);
  assert.deepEqual(plain(answer), {
    content: { title: 'x', nested: { a: 1 }, schema: 'talvo.write.document', projectType: 'document', version: 1 },
    fromVersion: 1, toVersion: 1, migrated: false, steps: [],
    descriptor: plain(schema.describe('write')),
  });
  answer.content.nested.a = 2;
  assert.equal(input.nested.a, 1);
  assert.deepEqual(plain(schema.normalize('write', { version: null })), { version: 1, schema: 'talvo.write.document', projectType: 'document' });

  const cases = [
    [{ version: '' }, null],
    [{ version: 1 }, null],
    [{ version: 2 }, 'Talvo Voduz project was created by a newer version of Talvo Study (format 2; supported 1).'],
    [{ version: '1.5' }, 'Invalid Talvo Voduz project version.'],
    [{ version: 1.5 }, 'Invalid Talvo Voduz project version.'],
    [{ version: 0 }, 'Invalid Talvo Voduz project version.'],
    [{ version: '1' }, 'Invalid Talvo Voduz project version.'],
    [{ schema: 'talvo.sheet.document' }, 'Unsupported Talvo Voduz content schema.'],
    [{ projectType: 'workbook' }, 'Unsupported Talvo Voduz project type.'],
    [[], 'Talvo Voduz project content is invalid.'],
    [null, 'Talvo Voduz project content is invalid.'],
  ];
  for (const [content, message] of cases) {
    if (message) assert.equal(thrown(() => schema.migrate('write', content)), message, JSON.stringify(content));
    else assert.equal(schema.migrate('write', content).content.version, 1);
  }
});

test('owner names: cleaning and the validity table', () => {
  const invalid = 'Enter a valid first name and family name (2–80 characters each).';
  const cases = [
    [{ firstName: '  ana   marija ', lastName: 'Horvat' }, { firstName: 'ana marija', lastName: 'Horvat' }],
    [{ firstName: 'Ðurđa', lastName: 'O\u2019Brien-Šimić' }, { firstName: 'Ðurđa', lastName: 'O\u2019Brien-Šimić' }],
    [{ firstName: 'Jo.', lastName: "D'Arc" }, { firstName: 'Jo.', lastName: "D'Arc" }],
    [{ firstName: 'Zoe\u0301', lastName: 'Ab' }, { firstName: 'Zoé', lastName: 'Ab' }],
    [{ firstName: 'A', lastName: 'Horvat' }, invalid],
    [{ firstName: 'Ana2', lastName: 'Horvat' }, invalid],
    [{ firstName: '-Ana', lastName: 'Horvat' }, invalid],
    [{ firstName: 'Ana', lastName: 'x'.repeat(81) }, invalid],
    [{ firstName: 'Ana', lastName: 'x'.repeat(80) }, { firstName: 'Ana', lastName: 'x'.repeat(80) }],
    [{ firstName: 'Ana' }, invalid],
    [null, 'First name and family name are required.'],
    ['Ana Horvat', 'First name and family name are required.'],
    [[], 'First name and family name are required.'],
  ];
  for (const [input, expected] of cases) {
    if (typeof expected === 'string') assert.equal(thrown(() => owner.names(input)), expected, JSON.stringify(input));
    else assert.deepEqual(plain(owner.names(input)), expected);
  }
});

test('owner record, same names, binding and lock event', () => {
  const rec = owner.create({ firstName: ' Ana ', lastName: 'Horvat' }, 'p1', 's1', '2026-01-01T00:00:00.000Z');
  assert.deepEqual(Object.keys(rec), ['version', 'firstName', 'lastName', 'fullName', 'projectId', 'signerId', 'lockedAt']);
  assert.equal(rec.fullName, 'Ana Horvat');
  assert.equal(thrown(() => owner.create({ firstName: 'Ana', lastName: 'Horvat' }, '', 's1', 't')), 'A project ID and signing identity are required.');
  assert.equal(owner.sameNames(rec, { firstName: 'Ana ', lastName: ' Horvat' }), true);
  assert.equal(owner.sameNames(rec, { firstName: 'Anna', lastName: 'Horvat' }), false);
  assert.equal(thrown(() => owner.sameNames(rec, { firstName: '1', lastName: 'x' })), 'Enter a valid first name and family name (2–80 characters each).');

  assert.equal(owner.checkBinding(rec, 'p1', 's1'), true);
  const broken = [
    ['other project', rec, 'p2', 's1'],
    ['other signer', rec, 'p1', 's2'],
    ['names not clean', { ...rec, firstName: ' Ana' }, 'p1', 's1'],
    ['version as text', { ...rec, version: '1' }, 'p1', 's1'],
    ['full name differs', { ...rec, fullName: 'Ana  Horvat' }, 'p1', 's1'],
    ['no lock time', { ...rec, lockedAt: '' }, 'p1', 's1'],
    ['empty ids on both sides', { ...rec, projectId: '' }, '', 's1'],
    ['not an object', 'Ana', 'p1', 's1'],
  ];
  for (const [label, o, p, s] of broken) assert.equal(owner.checkBinding(o, p, s), false, label);

  const lock = { type: 'student-owner-locked', details: { firstName: 'Ana', lastName: 'Horvat', projectId: 'p1', signerId: 's1', legacyDocument: false } };
  assert.equal(owner.hasLockEvent({ studentOwner: rec, events: [{ type: 'save' }, lock] }), true);
  assert.equal(owner.hasLockEvent({ studentOwner: rec, events: [{ ...lock, details: { ...lock.details, signerId: 's2' } }] }), false);
  assert.equal(owner.hasLockEvent({ events: [lock] }), false);
  assert.equal(owner.hasLockEvent({ studentOwner: rec, events: 'x' }), false);
});
