// The page's ZIP layer: round trips, every reader and writer message on the archive that
// provokes it, and the entry, size and decoded-bytes limits.
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { writeFileSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadPage, rejection, thrown, bytes } from './support/page-env.mjs';
import { craftZip, fakeInflateHost } from './support/zip-craft.mjs';

const CORE = 'talvo-office/talvo-package-core.js';
const dec = new TextDecoder();

function withHost(log) {
  return loadPage([CORE], { before: (w) => { w.__TALVO_IPC__ = fakeInflateHost(log); } });
}
const hostless = () => loadPage([CORE]);

test('module shape, version and limits', () => {
  const { TalvoPackageCore: core } = hostless();
  assert.ok(Object.isFrozen(core));
  assert.equal(core.VERSION, '0.1.0');
  assert.equal(core.MAX_ENTRIES, 20000);
  assert.equal(core.MAX_ENTRY, 134217728);
  assert.equal(core.MAX_TOTAL, 268435456);
});

test('buildHybrid of three new entries opens again with the same names, sizes and content', async () => {
  const core = hostless().TalvoPackageCore;
  const zip = core.buildHybrid([
    { name: 'manifest.json', data: '{"a":1}\n' },
    { name: 'media/čaša ü.txt', data: 'žđ\u{1F600}' },
    { name: 'empty.bin', data: new Uint8Array(0) },
  ]);
  const pkg = core.open(zip);
  assert.deepEqual([...pkg.list()], ['manifest.json', 'media/čaša ü.txt', 'empty.bin']);
  assert.equal(pkg.entryCount, 3);
  assert.equal(pkg.byteLength, zip.length);
  for (const e of pkg.entries) {
    assert.equal(e.method, 0);
    assert.equal(e.flags, 0x0800);
  }
  assert.equal(await pkg.text('/media/čaša ü.txt'), 'žđ\u{1F600}');
  assert.equal(pkg.entry('empty.bin').size, 0);
  assert.deepEqual(bytes(await pkg.read('empty.bin')), new Uint8Array(0));
  assert.equal(await pkg.read('nope'), null);
  assert.equal(await pkg.text('nope'), '');
  assert.equal(pkg.compressedEntry('nope'), null);
  assert.equal(pkg.has('//manifest.json'), true);
  assert.equal(pkg.has('Manifest.json'), false);
});

test('archives written here are read by an independent ZIP reader (CRC, sizes, UTF-8 names)', () => {
  const core = hostless().TalvoPackageCore;
  const zip = core.buildStored([{ name: 'a.txt', data: 'hello' }, { name: 'dir/ž.txt', data: 'x'.repeat(1000) }]);
  const dir = mkdtempSync(path.join(os.tmpdir(), 'talvo-zip-'));
  const file = path.join(dir, 't.zip');
  writeFileSync(file, zip);
  const out = execFileSync('python3', ['-c', `
import zipfile, sys
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print("|".join(i.filename + ":" + str(i.file_size) for i in z.infolist()))
print(z.read("a.txt").decode())`, file], { encoding: 'utf8' });
  assert.equal(out, 'a.txt:5|dir/ž.txt:1000\nhello\n');
});

test('every entry carries the one local time stamp in MS-DOS form; years before 1980 are raised', () => {
  const w = hostless();
  const stamps = (date) => {
    const core = w.TalvoPackageCore.createPackageCore({ now: () => date });
    const zip = Buffer.from(core.buildStored([{ name: 'a', data: '1' }, { name: 'b', data: '2' }]));
    const dirOffset = zip.readUInt32LE(zip.length - 6);
    return {
      local: [zip.readUInt16LE(10), zip.readUInt16LE(12)],
      central: [zip.readUInt16LE(dirOffset + 12), zip.readUInt16LE(dirOffset + 14)],
    };
  };
  const s = stamps(new Date(2024, 2, 9, 13, 45, 59));
  assert.deepEqual(s.local, [13 * 2048 + 45 * 32 + 29, (2024 - 1980) * 512 + 3 * 32 + 9]);
  assert.deepEqual(s.central, s.local);
  assert.equal(stamps(new Date(1975, 0, 1, 0, 0, 0)).local[1], 0 * 512 + 1 * 32 + 1);
});

test('normalizeName: the name table', () => {
  const { normalizeName } = hostless().TalvoPackageCore;
  const cases = [
    ['./a//b', 'a/b'],
    ['\\media\\img.png', 'media/img.png'],
    ['media/', 'media'],
    ['///x/./y/', 'x/y'],
    ['../x', 'Unsafe package entry path.'],
    ['a/../../b', 'Unsafe package entry path.'],
    ['', 'Invalid package entry name.'],
    ['/', 'Invalid package entry name.'],
    ['./', 'Invalid package entry name.'],
    ['a\u0000b', 'Invalid package entry name.'],
  ];
  for (const [input, expected] of cases) {
    const got = expected.endsWith('.') && !expected.includes('/') ? thrown(() => normalizeName(input)) : normalizeName(input);
    assert.equal(got, expected, JSON.stringify(input));
  }
});

test('reader: every index message on the archive that provokes it', () => {
  const core = hostless().TalvoPackageCore;
  const good = craftZip([{ name: 'a.txt', data: 'abc' }]);
  const cases = [
    ['empty input', new Uint8Array(0), 'Invalid ZIP package.'],
    ['21 bytes', new Uint8Array(21), 'Invalid ZIP package.'],
    ['end record beyond the comment window', craftZip([{ name: 'a', data: 'b' }], { tail: new Uint8Array(65537) }), 'Invalid ZIP package.'],
    ['20001 entries', craftZip([], { count: 20001 }), 'Package contains too many entries.'],
    ['bad central signature', craftZip([{ name: 'a', data: 'b', centralSig: 0x12345678 }]), 'Damaged ZIP directory.'],
    ['directory offset past the end', craftZip([{ name: 'a', data: 'b' }], { directoryOffset: 0x7fffffff }), 'Damaged ZIP directory.'],
    ['count larger than the records', craftZip([{ name: 'a', data: 'b' }], { count: 2 }), 'Damaged ZIP directory.'],
    ['uncompressed size 0xFFFFFFFF', craftZip([{ name: 'a', data: 'b', size: 0xffffffff }]), 'Package entry too large.'],
    ['size one over the entry limit', craftZip([{ name: 'a', data: 'b', size: 134217729 }]), 'Package entry too large.'],
    ['NUL in a name', craftZip([{ name: 'a\u0000', data: 'b' }]), 'Invalid package entry name.'],
    ['parent path', craftZip([{ name: '../x', data: 'b' }]), 'Unsafe package entry path.'],
    ['nested parent path', craftZip([{ name: 'a/../../b', data: 'b' }]), 'Unsafe package entry path.'],
    ['duplicate after normalising', craftZip([{ name: 'a/b', data: '1' }, { name: 'a//b', data: '2' }]), 'Duplicate package entry: a/b'],
  ];
  for (const [label, zip, message] of cases) assert.equal(thrown(() => core.open(zip)), message, label);
  assert.equal(core.open(good).entryCount, 1);
  assert.equal(core.open(craftZip([{ name: 'a', data: 'b', size: 134217728 }])).entry('a').size, 134217728);
});

test('reader: a name length running past the archive is a damaged directory, not a crash', () => {
  const core = hostless().TalvoPackageCore;
  const zip = Buffer.from(craftZip([{ name: 'abc', data: 'x' }]));
  const dirOffset = zip.readUInt32LE(zip.length - 6);
  zip.writeUInt16LE(60000, dirOffset + 28);
  assert.equal(thrown(() => core.open(new Uint8Array(zip))), 'Damaged ZIP directory.');
});

test('an end record with a 65,535-byte comment is found; names are read as UTF-8 whatever the flag says', async () => {
  const core = hostless().TalvoPackageCore;
  const zip = craftZip([{ name: 'čaša.txt', data: 'ok', flags: 0 }], { comment: new Uint8Array(65535).fill(65) });
  const pkg = core.open(zip);
  assert.deepEqual([...pkg.list()], ['čaša.txt']);
  assert.equal(await pkg.text('čaša.txt'), 'ok');
});

test('reader: entry messages arise only when the entry is read or copied', async () => {
  const core = hostless().TalvoPackageCore;
  const truncated = Buffer.from(craftZip([{ name: 'a', data: 'abcdef' }]));
  const dirOffset = truncated.readUInt32LE(truncated.length - 6);
  truncated.writeUInt32LE(1 << 20, dirOffset + 20); // compressed size far past the end
  const longLocalName = new Uint8Array(Buffer.from(craftZip([{ name: 'a', data: 'b' }])));
  new DataView(longLocalName.buffer).setUint16(26, 60000, true);
  const cases = [
    ['truncated data', new Uint8Array(truncated), 'a', 'Truncated ZIP entry: a'],
    ['local header elsewhere', craftZip([{ name: 'a', data: 'b', localOffset: 3 }]), 'a', 'Damaged ZIP local header: a'],
    ['local offset past the end', craftZip([{ name: 'a', data: 'b', localOffset: 0xfffffff0 }]), 'a', 'Damaged ZIP local header: a'],
    ['bad local signature', craftZip([{ name: 'a', data: 'b', localSig: 0x04034b51 }]), 'a', 'Damaged ZIP local header: a'],
    ['local name length past the end', longLocalName, 'a', 'Truncated ZIP entry: a'],
  ];
  for (const [label, zip, name, message] of cases) {
    const pkg = core.open(zip);
    assert.equal(pkg.has(name), true, label);
    assert.equal(await rejection(pkg.read(name)), message, label);
    assert.equal(thrown(() => pkg.compressedEntry(name)), message, label);
  }
});

test('reader: local name and extra lengths may differ from the central ones', async () => {
  const core = hostless().TalvoPackageCore;
  const zip = craftZip([{ name: 'a.txt', data: 'content', localName: 'longer-local-name.txt', localExtra: new Uint8Array(7) }]);
  assert.equal(await core.open(zip).text('a.txt'), 'content');
});

test('encrypted and unknown-method entries: listed and copied, never read', async () => {
  const core = hostless().TalvoPackageCore;
  const zip = craftZip([
    { name: 'secret', data: 'xx', flags: 1 },
    { name: 'x.bin', data: 'raw', method: 12, compressed: new Uint8Array([1, 2, 3]) },
  ]);
  const pkg = core.open(zip);
  assert.equal(await rejection(pkg.read('secret')), 'Encrypted packages are unsupported.');
  assert.equal(await rejection(pkg.read('x.bin')), 'Unsupported ZIP compression.');
  const copied = pkg.compressedEntry('x.bin');
  assert.equal(copied.method, 12);
  assert.deepEqual(bytes(copied.compressedData), new Uint8Array([1, 2, 3]));
  assert.equal(thrown(() => core.buildHybrid([copied])), 'Unsupported preserved ZIP compression for x.bin.');
});

test('DEFLATE entries are inflated by the host command once and copied without recompressing', async () => {
  const log = [];
  const core = withHost(log).TalvoPackageCore;
  const text = 'talvo '.repeat(500);
  const zip = craftZip([{ name: 'media/a.txt', data: text, method: 8, flags: 8 }, { name: 'b', data: 'plain' }]);
  const pkg = core.open(zip);
  const [first, second] = await Promise.all([pkg.text('media/a.txt'), pkg.text('media/a.txt')]);
  assert.equal(first, text);
  assert.equal(second, text);
  await pkg.read('media/a.txt');
  assert.ok(log.length <= 2 && log.length >= 1);
  assert.deepEqual(Object.keys(log[0].args), ['encoded', 'size']);
  assert.equal(log[0].args.size, text.length);
  assert.equal(await pkg.text('b'), 'plain');
  assert.equal(log.filter((l) => l.name === 'decompress_package_entry').length, log.length, 'stored entries never reach the host');

  const copy = pkg.compressedEntry('media/a.txt');
  const rebuilt = core.buildHybrid([{ name: 'new.txt', data: 'n' }, copy]);
  const again = core.open(rebuilt);
  const entry = again.entry('media/a.txt');
  assert.equal(entry.method, 8);
  assert.equal(entry.flags, 0x0800, 'flags of a copied entry are not carried over');
  assert.equal(entry.crc32, copy.crc32);
  assert.equal(entry.size, text.length);
  assert.deepEqual(bytes(again.compressedEntry('media/a.txt').compressedData), bytes(copy.compressedData));
  assert.equal(await again.text('media/a.txt'), text);
});

test('host inflation failures reach the caller as the host wrote them', async () => {
  const core = withHost([]).TalvoPackageCore;
  const lying = craftZip([{ name: 'a', data: 'abcdef', method: 8, size: 3 }]);
  assert.equal(await rejection(core.open(lying).read('a')), 'Damaged archive entry size.');
  const broken = craftZip([{ name: 'a', data: 'abc', method: 8, compressed: new Uint8Array([0xff, 0xff, 0xff]) }]);
  const message = await rejection(core.open(broken).read('a'));
  assert.ok(message.length > 0);
});

test('without the host the page inflates by itself', async () => {
  const core = hostless().TalvoPackageCore;
  const zip = craftZip([{ name: 'a.txt', data: 'inflated here', method: 8 }]);
  assert.equal(await core.open(zip).text('a.txt'), 'inflated here');
});

test('without the host an entry inflating past 128 MiB is refused', async () => {
  const core = hostless().TalvoPackageCore;
  const compressed = new Uint8Array(zlib.deflateRawSync(Buffer.alloc(134217728 + 1)));
  const zip = craftZip([{ name: 'bomb', method: 8, compressed, size: 1000 }]);
  assert.equal(await rejection(core.open(zip).read('bomb')), 'Package entry too large.');
});

test('decoded bytes over 256 MiB fail at the entry that crosses the limit; earlier reads stay cached', async () => {
  const w = hostless();
  const calls = [];
  const core = w.TalvoPackageCore.createPackageCore({
    getInvoke: () => (name, args) => { calls.push(args.size); return Promise.resolve(String(args.size)); },
    base64Decode: (text) => new Uint8Array(Number(text)),
  });
  const big = 100000000;
  const zip = craftZip(['a', 'b', 'c'].map((name) => ({ name, method: 8, compressed: new Uint8Array([3, 0]), size: big })));
  const pkg = core.open(zip);
  assert.equal((await pkg.read('a')).length, big);
  assert.equal((await pkg.read('b')).length, big);
  assert.equal(await rejection(pkg.read('c')), 'Package decoded data exceeds safety limit.');
  assert.equal((await pkg.read('a')).length, big);
  assert.equal(calls.length, 3, 'cached entries are not inflated again');
});

test('writer: counts, sizes and names are refused with their messages', () => {
  const core = hostless().TalvoPackageCore;
  const copied = (name, size) => ({ name, compressedData: new Uint8Array(1), method: 8, size, crc32: 0 });
  const many = Array.from({ length: 20001 }, (_, i) => ({ name: `e${i}`, data: '' }));
  const cases = [
    [() => core.buildStored(many), 'Package contains too many entries.'],
    [() => core.buildHybrid([copied('big', 134217729)]), 'Package too large.'],
    [() => core.buildHybrid([copied('a', 100000000), copied('b', 100000000), copied('c', 100000000)]), 'Package too large.'],
    [() => core.buildStored([{ name: '', data: 'x' }]), 'Invalid package entry name.'],
    [() => core.buildStored([{ name: 'a/../../x', data: 'x' }]), 'Unsafe package entry path.'],
    [() => core.buildHybrid([{ name: 'x', compressedData: new Uint8Array(1), method: 9, size: 1, crc32: 0 }]), 'Unsupported preserved ZIP compression for x.'],
  ];
  for (const [fn, message] of cases) assert.equal(thrown(fn), message);
});

test('writer: exactly 20,000 entries are written and read back', () => {
  const core = hostless().TalvoPackageCore;
  const entries = Array.from({ length: 20000 }, (_, i) => ({ name: `e/${i}`, data: '' }));
  const pkg = core.open(core.buildStored(entries));
  assert.equal(pkg.entryCount, 20000);
  assert.equal(pkg.list()[19999], 'e/19999');
});

test('buildStored ignores compressed data and stores every entry', () => {
  const core = hostless().TalvoPackageCore;
  const pkg = core.open(core.buildStored([{ name: 'a', data: 'x', compressedData: new Uint8Array(3), method: 8 }]));
  assert.equal(pkg.entry('a').method, 0);
  assert.equal(pkg.entry('a').crc32, zlib.crc32(Buffer.from('x')));
});

test('damaged archives give the reader\'s own messages, never a runtime error (seeded mutations)', async () => {
  const core = withHost([]).TalvoPackageCore;
  const known = [
    'Invalid ZIP package.', 'Package contains too many entries.', 'Damaged ZIP directory.', 'Package entry too large.',
    'Invalid package entry name.', 'Unsafe package entry path.', 'Duplicate package entry: ', 'Damaged ZIP local header: ',
    'Truncated ZIP entry: ', 'Encrypted packages are unsupported.', 'Unsupported ZIP compression.', 'Package decoded data exceeds safety limit.',
    'Damaged archive entry size.', 'The project archive entry is too large.',
  ];
  const good = craftZip([
    { name: 'manifest.json', data: '{"a":1}\n' },
    { name: 'media/x.txt', data: 'deflated '.repeat(40), method: 8 },
    { name: 'b.txt', data: 'stored' },
  ]);
  let seed = 20260101;
  const random = (n) => { seed = (seed * 1103515245 + 12345) >>> 0; return seed % n; };
  for (let round = 0; round < 400; round += 1) {
    const bytes = Uint8Array.from(good);
    const edits = 1 + random(4);
    for (let i = 0; i < edits; i += 1) bytes[random(bytes.length)] = random(256);
    const cut = random(8) === 0 ? bytes.slice(0, random(bytes.length)) : bytes;
    try {
      const pkg = core.open(cut);
      for (const name of pkg.list()) {
        try {
          pkg.compressedEntry(name);
          await pkg.read(name);
        } catch (error) {
          const message = error.message;
          assert.equal(typeof message, 'string');
          // Besides its own messages, a read passes on the host inflater's (zlib's) texts.
          assert.ok(known.some((k) => message.startsWith(k)) || /invalid|incorrect|unexpected|too|error/i.test(message), `read: ${message}`);
          assert.ok(!/is not a function|Cannot read|out of bounds|RangeError|Offset is outside/i.test(message), `runtime error: ${message}`);
        }
      }
    } catch (error) {
      assert.ok(known.some((k) => error.message.startsWith(k)), `open: ${error.message}`);
    }
  }
});
