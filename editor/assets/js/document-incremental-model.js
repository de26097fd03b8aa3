/* Block store and dirty page range: the serialised body kept block by block so that typing patches only
   the blocks of the pages it touched. A refused patch changes nothing; the store is never half-patched. */
(function (root) {
  'use strict';

  const VERSION = '1.2.0';
  const EMPTY_BODY = '<p><br></p>';

  function validEntries(entries) {
    const out = [];
    for (const e of Array.isArray(entries) ? entries : []) {
      if (!e) continue;
      const id = String(e.id == null ? '' : e.id).trim();
      const html = String(e.html == null ? '' : e.html);
      if (!id || !html) continue;
      out.push({ id, html });
    }
    return out;
  }

  function createBlockStore() {
    let order = [];
    let map = new Map();
    // The same blocks as frozen { id, html }, in order: a patch splices only its own, so handing the
    // body out block by block (every commit and word count) copies references, not a new object a block.
    let list = [];
    let initialized = false;
    let revision = 0;
    let patchCount = 0;
    let resetCount = 0;
    // The joined body and where each block starts in it, so a patch splices the text instead of
    // joining every block again.
    let cache = null;
    let offsets = [];

    function rebuildCache() {
      const parts = order.map((id) => map.get(id));
      offsets = new Array(parts.length + 1);
      let at = 0;
      for (let i = 0; i < parts.length; i += 1) {
        offsets[i] = at;
        at += parts[i].length;
      }
      offsets[parts.length] = at;
      cache = parts.join('');
    }

    function spliceCache(start, end, next) {
      if (cache === null) return;
      const a = offsets[start];
      const b = offsets[end];
      const middle = next.map((e) => e.html).join('');
      cache = cache.slice(0, a) + middle + cache.slice(b);
      const delta = middle.length - (b - a);
      const head = offsets.slice(0, start);
      const fresh = [];
      let at = a;
      for (const e of next) {
        fresh.push(at);
        at += e.html.length;
      }
      const tail = offsets.slice(end).map((o) => o + delta);
      offsets = head.concat(fresh, tail);
    }

    function snapshot() {
      return { initialized, revision, size: order.length, patchCount, resetCount, ids: order.slice() };
    }

    function reset(entries) {
      const nextOrder = [];
      const nextMap = new Map();
      for (const e of validEntries(entries)) {
        if (nextMap.has(e.id)) continue;
        nextMap.set(e.id, e.html);
        nextOrder.push(e.id);
      }
      order = nextOrder;
      map = nextMap;
      list = nextOrder.map((id) => Object.freeze({ id, html: nextMap.get(id) }));
      cache = null;
      initialized = true;
      revision += 1;
      resetCount += 1;
      return snapshot();
    }

    function replaceBetween(beforeId, afterId, entries) {
      if (!initialized) return { ok: false, reason: 'uninitialized' };
      const before = String(beforeId == null ? '' : beforeId);
      const after = String(afterId == null ? '' : afterId);
      const beforeIndex = before ? order.indexOf(before) : -1;
      const start = beforeIndex < 0 ? 0 : beforeIndex + 1;
      const end = after ? order.indexOf(after) : order.length;
      if (start < 0 || end < 0 || end < start) return { ok: false, reason: 'anchors' };
      const next = validEntries(entries);
      const seen = new Set();
      for (const e of next) {
        if (seen.has(e.id)) return { ok: false, reason: 'duplicate-replacement-id' };
        seen.add(e.id);
      }
      const removed = order.slice(start, end);
      // A new id already held outside the replaced run would repeat a block: asked of the new ids only,
      // never of every block of the body.
      const inside = new Set(removed);
      for (const id of seen) if (map.has(id) && !inside.has(id)) return { ok: false, reason: 'outside-id-conflict' };
      spliceCache(start, end, next);
      removed.forEach((id) => map.delete(id));
      order.splice(start, end - start, ...next.map((e) => e.id));
      list.splice(start, end - start, ...next.map((e) => Object.freeze({ id: e.id, html: e.html })));
      next.forEach((e) => map.set(e.id, e.html));
      revision += 1;
      patchCount += 1;
      return { ok: true, start, end: start + next.length, inserted: next.length, removed: removed.length, revision };
    }

    function serialize(fallback) {
      const fb = fallback === undefined ? EMPTY_BODY : fallback;
      if (!initialized) return fb;
      if (cache === null) rebuildCache();
      return cache || fb;
    }

    function clear() {
      order = [];
      map = new Map();
      list = [];
      cache = null;
      initialized = false;
      revision += 1;
    }

    return Object.freeze({
      reset,
      replaceBetween,
      serialize,
      has: (id) => map.has(String(id)),
      ids: () => order.slice(),
      // The body block by block, in order, as frozen { id, html } (the strings themselves, nothing is copied).
      entries: () => list.slice(),
      snapshot,
      clear,
      get initialized() { return initialized; },
      get revision() { return revision; }
    });
  }

  function createDirtyPageRange() {
    let start = Infinity;
    let end = -1;
    let structural = false;
    let marks = 0;

    function widen(index) {
      const n = Math.max(0, Math.floor(Number(index)));
      if (!Number.isFinite(n)) return;
      if (n < start) start = n;
      if (n > end) end = n;
    }

    function peek() {
      const ranged = end >= start;
      return { dirty: ranged || structural, start: ranged ? start : null, end: ranged ? end : null, structural, marks };
    }

    function clear() {
      start = Infinity;
      end = -1;
      structural = false;
      marks = 0;
    }

    return Object.freeze({
      mark(index) { marks += 1; widen(index); return peek(); },
      markRange(first, last) { marks += 1; widen(first); widen(last === undefined ? first : last); return peek(); },
      markStructural(first, last) {
        marks += 1;
        structural = true;
        if (first !== undefined && first !== null) { widen(first); widen(last === undefined || last === null ? first : last); }
        return peek();
      },
      peek,
      consume() { const r = peek(); clear(); return r; },
      clear
    });
  }

  // The blocks two states differ in: the shared head and tail are found by comparing serialised blocks,
  // and what lies between them is the change. Null when the change is larger than `limit` blocks on
  // either side (then the whole document is laid out anyway).
  function changedBlockRange(before, after, limit) {
    const a = Array.from(before || []);
    const b = Array.from(after || []);
    const max = Number.isFinite(limit) ? limit : Infinity;
    let head = 0;
    while (head < a.length && head < b.length && a[head] === b[head]) head += 1;
    let tail = 0;
    while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail += 1;
    const removed = a.length - head - tail;
    const added = b.length - head - tail;
    if (removed > max || added > max) return null;
    return { start: head, removed, added };
  }

  root.TalvoDocumentIncrementalModel = Object.freeze({ VERSION, EMPTY_BODY, createBlockStore, createDirtyPageRange, changedBlockRange });
})(typeof window !== 'undefined' ? window : globalThis);
