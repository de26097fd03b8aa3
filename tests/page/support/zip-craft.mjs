// Writes ZIP archives field by field for tests, independently of the page's ZIP writer, so a
// test can build exactly the damaged or hostile archive it needs (bad signatures, lying sizes,
// odd names, long comments). Test-only: never used by the application.
import zlib from 'node:zlib';

const enc = new TextEncoder();

export function crc32(data) {
  return zlib.crc32 ? zlib.crc32(data) : slowCrc(data);
}
function slowCrc(data) {
  let crc = 0xffffffff;
  for (const b of data) {
    crc ^= b;
    for (let k = 0; k < 8; k += 1) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/**
 * entries: [{ name, data, method = 0, flags = 0, size, crc, compressed, localSig, centralSig,
 *             localOffset, localName, localExtra, extra, comment }]
 * options: { count, directoryOffset, comment, commentLength, tail }
 */
export function craftZip(entries, options = {}) {
  const parts = [];
  let at = 0;
  const central = [];
  for (const e of entries) {
    const nameBytes = typeof e.name === 'string' ? enc.encode(e.name) : Uint8Array.from(e.name);
    const data = e.data == null ? new Uint8Array(0) : typeof e.data === 'string' ? enc.encode(e.data) : Uint8Array.from(e.data);
    const method = e.method ?? 0;
    const stored = e.compressed ?? (method === 8 ? new Uint8Array(zlib.deflateRawSync(data)) : data);
    const localName = e.localName != null ? enc.encode(e.localName) : nameBytes;
    const localExtra = e.localExtra ?? new Uint8Array(0);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(e.localSig ?? 0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(e.flags ?? 0, 6);
    header.writeUInt16LE(method, 8);
    header.writeUInt32LE(e.crc ?? crc32(data), 14);
    header.writeUInt32LE(stored.length, 18);
    header.writeUInt32LE(data.length, 22);
    header.writeUInt16LE(localName.length, 26);
    header.writeUInt16LE(localExtra.length, 28);
    const offset = at;
    parts.push(header, localName, localExtra, stored);
    at += 30 + localName.length + localExtra.length + stored.length;
    central.push({ e, nameBytes, method, data, stored, offset });
  }
  const dirOffset = at;
  for (const { e, nameBytes, method, data, stored, offset } of central) {
    const extra = e.extra ?? new Uint8Array(0);
    const comment = e.comment != null ? enc.encode(e.comment) : new Uint8Array(0);
    const rec = Buffer.alloc(46);
    rec.writeUInt32LE(e.centralSig ?? 0x02014b50, 0);
    rec.writeUInt16LE(20, 4);
    rec.writeUInt16LE(20, 6);
    rec.writeUInt16LE(e.flags ?? 0, 8);
    rec.writeUInt16LE(method, 10);
    rec.writeUInt32LE(e.crc ?? crc32(data), 16);
    rec.writeUInt32LE(e.compressedSize ?? stored.length, 20);
    rec.writeUInt32LE(e.size ?? data.length, 24);
    rec.writeUInt16LE(nameBytes.length, 28);
    rec.writeUInt16LE(extra.length, 30);
    rec.writeUInt16LE(comment.length, 32);
    rec.writeUInt32LE(e.localOffset ?? offset, 42);
    parts.push(rec, nameBytes, extra, comment);
    at += 46 + nameBytes.length + extra.length + comment.length;
  }
  const comment = options.comment ?? new Uint8Array(0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(options.count ?? entries.length, 8);
  end.writeUInt16LE(options.count ?? entries.length, 10);
  end.writeUInt32LE(at - dirOffset, 12);
  end.writeUInt32LE(options.directoryOffset ?? dirOffset, 16);
  end.writeUInt16LE(options.commentLength ?? comment.length, 20);
  parts.push(end, comment, options.tail ?? new Uint8Array(0));
  return new Uint8Array(Buffer.concat(parts.map((p) => Buffer.from(p.buffer ?? p, p.byteOffset ?? 0, p.byteLength ?? p.length))));
}

/** A stand-in for the host's inflation command, with its limits and messages. */
export function fakeInflateHost(log = []) {
  return {
    invoke(name, args) {
      log.push({ name, args });
      if (name !== 'decompress_package_entry') return Promise.reject(`Unknown command ${name}.`);
      try {
        if (args.size > 134217728 || args.encoded.length > 89478488) return Promise.reject('The project archive entry is too large.');
        const raw = Buffer.from(args.encoded, 'base64');
        const out = zlib.inflateRawSync(raw, { maxOutputLength: Math.max(1, args.size + 1) });
        if (out.length !== args.size) return Promise.reject('Damaged archive entry size.');
        return Promise.resolve(out.toString('base64'));
      } catch (error) {
        if (error.code === 'ERR_BUFFER_TOO_LARGE') return Promise.reject('Damaged archive entry size.');
        return Promise.reject(String(error.message));
      }
    },
  };
}
