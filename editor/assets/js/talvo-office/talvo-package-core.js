// The page's own ZIP layer: indexes an archive held in memory, hands out entries lazily, and
// assembles new archives (new entries stored, copied entries byte for byte). It never deflates,
// never trusts a size or offset from the archive before checking it, and never lets a hostile
// archive surface as a runtime exception instead of one of its own messages.
(function (root) {
  'use strict';

  var VERSION = '0.1.0';
  var MAX_ENTRIES = 20000;
  var MAX_ENTRY = 134217728;
  var MAX_TOTAL = 268435456;

  var SIG_EOCD = 0x06054b50;
  var SIG_CENTRAL = 0x02014b50;
  var SIG_LOCAL = 0x04034b50;
  var EOCD_SIZE = 22;
  var CENTRAL_SIZE = 46;
  var LOCAL_SIZE = 30;
  var MAX_COMMENT = 65536;
  var FLAG_UTF8 = 0x0800;
  var FLAG_ENCRYPTED = 0x0001;

  var MSG = Object.freeze({
    invalidZip: 'Invalid ZIP package.',
    tooManyEntries: 'Package contains too many entries.',
    damagedDirectory: 'Damaged ZIP directory.',
    entryTooLarge: 'Package entry too large.',
    invalidName: 'Invalid package entry name.',
    unsafePath: 'Unsafe package entry path.',
    duplicate: 'Duplicate package entry: ',
    damagedLocal: 'Damaged ZIP local header: ',
    truncated: 'Truncated ZIP entry: ',
    encrypted: 'Encrypted packages are unsupported.',
    unsupportedMethod: 'Unsupported ZIP compression.',
    decodedLimit: 'Package decoded data exceeds safety limit.',
    preservedMethod: 'Unsupported preserved ZIP compression for ',
    packageTooLarge: 'Package too large.',
    overlapping: 'Damaged ZIP directory: entries share their data ('
  });

  function fail(message) {
    return new Error(message);
  }

  // Bytes may come from another realm (tests, workers), so no instanceof checks here.
  function toBytes(value) {
    if (value == null) return new Uint8Array(0);
    if (typeof value === 'string') return new TextEncoder().encode(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (Object.prototype.toString.call(value) === '[object ArrayBuffer]') return new Uint8Array(value);
    if (Array.isArray(value)) return Uint8Array.from(value);
    throw fail('Package data must be bytes or text.');
  }

  var CRC_TABLE = (function () {
    var table = new Uint32Array(256);
    for (var n = 0; n < 256; n += 1) {
      var c = n;
      for (var k = 0; k < 8; k += 1) c = (c & 1) ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i += 1) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  function normalizeName(name) {
    var text = String(name == null ? '' : name).replace(/\\/g, '/').replace(/^\/+/, '');
    if (!text || text.indexOf('\u0000') >= 0) throw fail(MSG.invalidName);
    var parts = [];
    text.split('/').forEach(function (part) {
      if (part === '' || part === '.') return;
      if (part === '..') throw fail(MSG.unsafePath);
      parts.push(part);
    });
    // A name made only of "." and "/" would otherwise become the empty name.
    if (!parts.length) throw fail(MSG.invalidName);
    return parts.join('/');
  }

  function lookupName(name) {
    return String(name == null ? '' : name).replace(/^\/+/, '');
  }

  function dosStamp(date) {
    var year = Math.max(1980, date.getFullYear());
    return {
      date: ((year - 1980) * 512 + (date.getMonth() + 1) * 32 + date.getDate()) & 0xFFFF,
      time: (date.getHours() * 2048 + date.getMinutes() * 32 + Math.floor(date.getSeconds() / 2)) & 0xFFFF
    };
  }

  function defaultBase64Encode(bytes) {
    var platform = root.TalvoOfficePlatform;
    if (platform && typeof platform.bytesBase64 === 'function') return platform.bytesBase64(bytes);
    var binary = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return root.btoa(binary);
  }

  function defaultBase64Decode(text) {
    var platform = root.TalvoOfficePlatform;
    if (platform && typeof platform.base64Bytes === 'function') return toBytes(platform.base64Bytes(text));
    var binary = root.atob(String(text));
    var out = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) out[i] = binary.charCodeAt(i);
    return out;
  }

  function hostInvoke() {
    var ipc = root.__TALVO_IPC__;
    return ipc && typeof ipc.invoke === 'function' ? ipc.invoke.bind(ipc) : null;
  }

  // Outside the application the page inflates by itself, stopping as soon as the output
  // passes the entry limit so a small hostile stream cannot fill the memory.
  function webInflate(raw) {
    var Stream = root.DecompressionStream;
    if (typeof Stream !== 'function') return Promise.reject(fail(MSG.unsupportedMethod));
    var stream = new Stream('deflate-raw');
    var writer = stream.writable.getWriter();
    var reader = stream.readable.getReader();
    writer.write(raw).catch(function () {});
    writer.close().catch(function () {});
    var chunks = [];
    var total = 0;
    function pump() {
      return reader.read().then(function (step) {
        if (step.done) {
          var out = new Uint8Array(total);
          var at = 0;
          chunks.forEach(function (chunk) { out.set(chunk, at); at += chunk.length; });
          return out;
        }
        total += step.value.length;
        if (total > MAX_ENTRY) {
          reader.cancel().catch(function () {});
          throw fail(MSG.entryTooLarge);
        }
        chunks.push(toBytes(step.value));
        return pump();
      });
    }
    return pump();
  }

  function asError(reason) {
    if (reason && typeof reason === 'object' && typeof reason.message === 'string') return reason;
    return fail(typeof reason === 'string' ? reason : String(reason));
  }

  function createPackageCore(deps) {
    var bag = deps || {};
    var encode = bag.base64Encode || defaultBase64Encode;
    var decode = bag.base64Decode || defaultBase64Decode;
    var getInvoke = bag.getInvoke || hostInvoke;
    var inflateWithoutHost = bag.inflateWithoutHost || webInflate;
    var now = bag.now || function () { return new Date(); };

    function inflate(entry, raw) {
      var invoke = getInvoke();
      if (!invoke) return inflateWithoutHost(raw);
      return Promise.resolve()
        .then(function () { return invoke('decompress_package_entry', { encoded: encode(raw), size: entry.size }); })
        .then(function (answer) { return decode(String(answer)); }, function (reason) { throw asError(reason); });
    }

    function indexZip(bytes) {
      var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      var length = bytes.length;
      var eocd = -1;
      for (var at = length - EOCD_SIZE; at >= Math.max(0, length - MAX_COMMENT - EOCD_SIZE); at -= 1) {
        if (view.getUint32(at, true) === SIG_EOCD) { eocd = at; break; }
      }
      if (eocd < 0) throw fail(MSG.invalidZip);
      var count = view.getUint16(eocd + 10, true);
      var cursor = view.getUint32(eocd + 16, true);
      if (count > MAX_ENTRIES) throw fail(MSG.tooManyEntries);
      var decoder = new TextDecoder('utf-8');
      var entries = [];
      var byName = new Map();
      for (var i = 0; i < count; i += 1) {
        if (cursor + CENTRAL_SIZE > length || view.getUint32(cursor, true) !== SIG_CENTRAL) {
          throw fail(MSG.damagedDirectory);
        }
        var nameLength = view.getUint16(cursor + 28, true);
        var extraLength = view.getUint16(cursor + 30, true);
        var commentLength = view.getUint16(cursor + 32, true);
        var size = view.getUint32(cursor + 24, true);
        if (cursor + CENTRAL_SIZE + nameLength > length) throw fail(MSG.damagedDirectory);
        if (size > MAX_ENTRY) throw fail(MSG.entryTooLarge);
        var rawName = decoder.decode(bytes.subarray(cursor + CENTRAL_SIZE, cursor + CENTRAL_SIZE + nameLength));
        var name = normalizeName(rawName);
        if (byName.has(name)) throw fail(MSG.duplicate + name);
        var entry = Object.freeze({
          name: name,
          flags: view.getUint16(cursor + 8, true),
          method: view.getUint16(cursor + 10, true),
          crc32: view.getUint32(cursor + 16, true),
          compressedSize: view.getUint32(cursor + 20, true),
          size: size,
          localOffset: view.getUint32(cursor + 42, true)
        });
        entries.push(entry);
        byName.set(name, entry);
        cursor += CENTRAL_SIZE + nameLength + extraLength + commentLength;
      }
      return { entries: entries, byName: byName };
    }

    function open(input) {
      var bytes = toBytes(input);
      var index = indexZip(bytes);
      var cache = new Map();
      var decoded = 0;

      function dataRange(entry) {
        var at = entry.localOffset;
        if (at + 4 > bytes.length || new DataView(bytes.buffer, bytes.byteOffset + at, 4).getUint32(0, true) !== SIG_LOCAL) {
          throw fail(MSG.damagedLocal + entry.name);
        }
        if (at + LOCAL_SIZE > bytes.length) throw fail(MSG.truncated + entry.name);
        var header = new DataView(bytes.buffer, bytes.byteOffset + at, LOCAL_SIZE);
        var start = at + LOCAL_SIZE + header.getUint16(26, true) + header.getUint16(28, true);
        var end = start + entry.compressedSize;
        if (end > bytes.length) throw fail(MSG.truncated + entry.name);
        return { start: start, end: end };
      }

      function rawBytes(entry) {
        var range = dataRange(entry);
        return bytes.slice(range.start, range.end);
      }

      function find(name) {
        return index.byName.get(lookupName(name)) || null;
      }

      // Entries of a sound archive never share their bytes, so everything copied out of one
      // open package together fits in the package. Thousands of records pointing at the same
      // data would otherwise make a copy of every record; refused before the bytes are taken.
      var copiedNames = new Set();
      var copiedBytes = 0;
      function accountCopy(entry) {
        if (copiedNames.has(entry.name)) return;
        if (copiedBytes + entry.compressedSize > bytes.length) throw fail(MSG.overlapping + entry.name + ').');
        copiedBytes += entry.compressedSize;
        copiedNames.add(entry.name);
      }

      function read(name) {
        return Promise.resolve().then(function () {
          var entry = find(name);
          if (!entry) return null;
          if (cache.has(entry.name)) return cache.get(entry.name);
          var raw = rawBytes(entry);
          if (entry.flags & FLAG_ENCRYPTED) throw fail(MSG.encrypted);
          var pending;
          if (entry.method === 0) pending = Promise.resolve(raw);
          else if (entry.method === 8) pending = inflate(entry, raw);
          else throw fail(MSG.unsupportedMethod);
          return pending.then(function (content) {
            if (cache.has(entry.name)) return cache.get(entry.name);
            var out = toBytes(content);
            if (decoded + out.length > MAX_TOTAL) throw fail(MSG.decodedLimit);
            decoded += out.length;
            cache.set(entry.name, out);
            return out;
          });
        });
      }

      return Object.freeze({
        byteLength: bytes.length,
        entryCount: index.entries.length,
        entries: Object.freeze(index.entries.slice()),
        list: function () { return index.entries.map(function (entry) { return entry.name; }); },
        has: function (name) { return !!find(name); },
        entry: find,
        read: read,
        text: function (name) {
          return read(name).then(function (content) {
            return content ? new TextDecoder('utf-8').decode(content) : '';
          });
        },
        compressedEntry: function (name) {
          var entry = find(name);
          if (!entry) return null;
          var range = dataRange(entry);
          accountCopy(entry);
          var copy = Object.assign({}, entry);
          copy.compressedData = bytes.slice(range.start, range.end);
          return copy;
        }
      });
    }

    function prepare(entries, storedOnly) {
      var list = Array.isArray(entries) ? entries : [];
      if (list.length > MAX_ENTRIES) throw fail(MSG.tooManyEntries);
      var encoder = new TextEncoder();
      var total = 0;
      var written = 0;
      return list.map(function (item) {
        var source = item || {};
        var name = normalizeName(source.name);
        var nameBytes = encoder.encode(name);
        var record;
        if (!storedOnly && source.compressedData != null) {
          var method = Number(source.method);
          if (method !== 0 && method !== 8) throw fail(MSG.preservedMethod + name + '.');
          record = {
            nameBytes: nameBytes,
            method: method,
            data: toBytes(source.compressedData),
            size: Number(source.size) >>> 0,
            crc32: Number(source.crc32) >>> 0
          };
        } else {
          var data = toBytes(source.data);
          record = { nameBytes: nameBytes, method: 0, data: data, size: data.length, crc32: crc32(data) };
        }
        // Both the stated sizes and the bytes actually written count: a copied entry may state
        // a size of 0 over any amount of data.
        total += record.size;
        written += record.data.length;
        if (record.size > MAX_ENTRY || total > MAX_TOTAL || written > MAX_TOTAL) throw fail(MSG.packageTooLarge);
        return record;
      });
    }

    function assemble(records) {
      var stamp = dosStamp(now());
      var localSize = 0;
      var centralSize = 0;
      records.forEach(function (record) {
        localSize += LOCAL_SIZE + record.nameBytes.length + record.data.length;
        centralSize += CENTRAL_SIZE + record.nameBytes.length;
      });
      var out = new Uint8Array(localSize + centralSize + EOCD_SIZE);
      var view = new DataView(out.buffer);
      var at = 0;
      var offsets = [];
      records.forEach(function (record) {
        offsets.push(at);
        view.setUint32(at, SIG_LOCAL, true);
        view.setUint16(at + 4, 20, true);
        view.setUint16(at + 6, FLAG_UTF8, true);
        view.setUint16(at + 8, record.method, true);
        view.setUint16(at + 10, stamp.time, true);
        view.setUint16(at + 12, stamp.date, true);
        view.setUint32(at + 14, record.crc32, true);
        view.setUint32(at + 18, record.data.length, true);
        view.setUint32(at + 22, record.size, true);
        view.setUint16(at + 26, record.nameBytes.length, true);
        view.setUint16(at + 28, 0, true);
        out.set(record.nameBytes, at + LOCAL_SIZE);
        out.set(record.data, at + LOCAL_SIZE + record.nameBytes.length);
        at += LOCAL_SIZE + record.nameBytes.length + record.data.length;
      });
      var directoryOffset = at;
      records.forEach(function (record, i) {
        view.setUint32(at, SIG_CENTRAL, true);
        view.setUint16(at + 4, 20, true);
        view.setUint16(at + 6, 20, true);
        view.setUint16(at + 8, FLAG_UTF8, true);
        view.setUint16(at + 10, record.method, true);
        view.setUint16(at + 12, stamp.time, true);
        view.setUint16(at + 14, stamp.date, true);
        view.setUint32(at + 16, record.crc32, true);
        view.setUint32(at + 20, record.data.length, true);
        view.setUint32(at + 24, record.size, true);
        view.setUint16(at + 28, record.nameBytes.length, true);
        // extra length, comment length, disk number, internal and external attributes stay 0
        view.setUint32(at + 42, offsets[i], true);
        out.set(record.nameBytes, at + CENTRAL_SIZE);
        at += CENTRAL_SIZE + record.nameBytes.length;
      });
      view.setUint32(at, SIG_EOCD, true);
      view.setUint16(at + 8, records.length, true);
      view.setUint16(at + 10, records.length, true);
      view.setUint32(at + 12, at - directoryOffset, true);
      view.setUint32(at + 16, directoryOffset, true);
      return out;
    }

    return Object.freeze({
      VERSION: VERSION,
      MAX_ENTRIES: MAX_ENTRIES,
      MAX_ENTRY: MAX_ENTRY,
      MAX_TOTAL: MAX_TOTAL,
      MESSAGES: MSG,
      normalizeName: normalizeName,
      crc32: crc32,
      open: open,
      buildHybrid: function (entries) { return assemble(prepare(entries, false)); },
      buildStored: function (entries) { return assemble(prepare(entries, true)); }
    });
  }

  var core = createPackageCore({});
  root.TalvoPackageCore = Object.freeze(Object.assign({}, core, { createPackageCore: createPackageCore }));
})(typeof window !== 'undefined' ? window : globalThis);
