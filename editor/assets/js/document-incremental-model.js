/* Block store and dirty page range: the serialised body kept block by block so that typing patches only
   the blocks of the pages it touched. A refused patch changes nothing; the store is never half-patched. */
(function (root) {
  'use strict';

  const VERSION = '1.2.0';
  const EMPTY_BODY = '<p><br></p>';
  const SEGMENT_BLOCKS = 256;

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
    // The joined body in segments of a few hundred blocks: a patch forgets only the text of the segments
    // it touched, and the whole body is put together from the segments' texts only when it is read
    // (a concatenation the engine keeps as pieces until something reads its characters).
    let segments = [];
    let whole = null;
    let bodyLength = 0;

    function resetSegments() {
      segments = [];
      for (let at = 0; at < list.length; at += SEGMENT_BLOCKS) segments.push({ size: Math.min(SEGMENT_BLOCKS, list.length - at), text: null, memo: null });
      whole = null;
      bodyLength = 0;
      for (const e of list) bodyLength += e.html.length;
    }

    function segmentText(segment, first) {
      if (segment.text === null) {
        const parts = new Array(segment.size);
        for (let i = 0; i < segment.size; i += 1) parts[i] = list[first + i].html;
        segment.text = parts.join('');
      }
      return segment.text;
    }

    function wholeText() {
      if (whole === null) {
        let text = '';
        let first = 0;
        for (const segment of segments) {
          text += segmentText(segment, first);
          first += segment.size;
        }
        whole = text;
      }
      return whole;
    }

    // Blocks [start, end) became `count` new ones: the segments holding them become one segment of the
    // new blocks' count (split again when it grows past two segments' worth), its text read afresh later.
    function spliceSegments(start, end, count) {
      let i = 0;
      let first = 0;
      while (i < segments.length - 1 && first + segments[i].size <= start) {
        first += segments[i].size;
        i += 1;
      }
      let j = i;
      let last = first + (segments.length ? segments[i].size : 0);
      while (j < segments.length - 1 && last < end) {
        j += 1;
        last += segments[j].size;
      }
      // A run left small by a deletion joins the next segment, so the body never falls into many crumbs.
      while (j < segments.length - 1 && (last - first) - (end - start) + count < SEGMENT_BLOCKS / 4) {
        j += 1;
        last += segments[j].size;
      }
      const fresh = [];
      let left = (last - first) - (end - start) + count;
      while (left > 2 * SEGMENT_BLOCKS) {
        fresh.push({ size: SEGMENT_BLOCKS, text: null, memo: null });
        left -= SEGMENT_BLOCKS;
      }
      if (left > 0) fresh.push({ size: left, text: null, memo: null });
      segments.splice(i, segments.length ? j - i + 1 : 0, ...fresh);
      whole = null;
    }

    // What `read` makes of each segment's blocks ({ id, html } in order), kept with the segment until a patch
    // replaces it: a question about the whole body (its tracked change marks) reads only the segments typed
    // in, and never joins them.
    function perSegment(key, read) {
      const out = new Array(segments.length);
      let first = 0;
      for (let i = 0; i < segments.length; i += 1) {
        const segment = segments[i];
        if (!segment.memo) segment.memo = new Map();
        if (!segment.memo.has(key)) segment.memo.set(key, read(list.slice(first, first + segment.size)));
        out[i] = segment.memo.get(key);
        first += segment.size;
      }
      return out;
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
      resetSegments();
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
      for (const id of removed) bodyLength -= map.get(id).length;
      for (const e of next) bodyLength += e.html.length;
      spliceSegments(start, end, next.length);
      removed.forEach((id) => map.delete(id));
      order.splice(start, end - start, ...next.map((e) => e.id));
      list.splice(start, end - start, ...next.map((e) => Object.freeze({ id: e.id, html: e.html })));
      next.forEach((e) => map.set(e.id, e.html));
      revision += 1;
      patchCount += 1;
      return { ok: true, start, end: start + next.length, inserted: next.length, removed: removed.length, revision };
    }

    // Blocks the store holds, each given new html in its own place (ids and order unchanged): a block cut
    // again at a page seam is read again without splicing the order. Refused whole when one is unknown.
    function replaceBlocks(entries) {
      if (!initialized) return { ok: false, reason: 'uninitialized' };
      const next = validEntries(entries);
      if (!next.length) return { ok: true, replaced: 0, revision };
      let where;
      if (next.length > 8) {
        where = new Map();
        order.forEach((id, i) => where.set(id, i));
      }
      const at = next.map((e) => (where ? (where.has(e.id) ? where.get(e.id) : -1) : order.indexOf(e.id)));
      if (at.some((i) => i < 0) || new Set(at).size !== at.length) return { ok: false, reason: 'unknown-id' };
      const starts = [];
      let first = 0;
      for (const segment of segments) { starts.push(first); first += segment.size; }
      next.forEach((e, k) => {
        const i = at[k];
        bodyLength += e.html.length - map.get(e.id).length;
        map.set(e.id, e.html);
        list[i] = Object.freeze({ id: e.id, html: e.html });
        let s = starts.length - 1;
        while (s > 0 && starts[s] > i) s -= 1;
        segments[s].text = null;
        segments[s].memo = null;
      });
      whole = null;
      revision += 1;
      patchCount += 1;
      return { ok: true, replaced: next.length, revision };
    }

    function serialize(fallback) {
      const fb = fallback === undefined ? EMPTY_BODY : fallback;
      if (!initialized) return fb;
      return wholeText() || fb;
    }

    function clear() {
      order = [];
      map = new Map();
      list = [];
      resetSegments();
      initialized = false;
      revision += 1;
    }

    return Object.freeze({
      reset,
      replaceBetween,
      replaceBlocks,
      serialize,
      perSegment,
      has: (id) => map.has(String(id)),
      ids: () => order.slice(),
      // The body block by block, in order, as frozen { id, html } (the strings themselves, nothing is copied).
      entries: () => list.slice(),
      snapshot,
      clear,
      get initialized() { return initialized; },
      get revision() { return revision; },
      // The joined body's length, known without joining it.
      get length() { return bodyLength; }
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
