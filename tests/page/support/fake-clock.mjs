// A hand-driven clock with interval timers, for code that takes its time source and timers as
// dependencies (the journal's activity clock, the recovery snapshot timer).
export function fakeClock(start = 0) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  function add(fn, ms, repeat) {
    const id = nextId++;
    timers.set(id, { fn, ms, due: now + ms, repeat });
    return id;
  }
  return {
    now: () => now,
    setInterval: (fn, ms) => add(fn, ms, true),
    clearInterval: (id) => { timers.delete(id); },
    setTimeout: (fn, ms) => add(fn, ms, false),
    clearTimeout: (id) => { timers.delete(id); },
    pending: () => timers.size,
    /** Moves time forward, firing every timer that falls due on the way, in order. */
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.due <= end && (!next || t.due < next[1].due)) next = [id, t];
        if (!next) break;
        const [id, t] = next;
        now = t.due;
        if (t.repeat) t.due += t.ms; else timers.delete(id);
        t.fn();
      }
      now = end;
    },
  };
}
