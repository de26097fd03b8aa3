// Typing benchmarks time each key event to the frame after it: the animation frame runs before paint, the
// task after it runs once the frame has been painted (window.__lat, ms per key). And the longest pause:
// the widest gap between two animation frames while window.__gap.on is set (a frame that never came is a
// pause the student sees, whatever task held the thread).
export const FRAME_TIMERS_JS = `window.__lat = []; document.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__lat.push(performance.now() - t0), 0));
  }, true);
  window.__gap = { on: false, last: 0, max: 0 };
  const tick = (t) => { const g = window.__gap; if (g.on && g.last) g.max = Math.max(g.max, t - g.last); g.last = t; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);`;
