// Main-thread CPU time of the web processes started below this Node process (WebDriver, browser, web
// process), read from /proc. Less swayed by the machine's load than the page's clock: time spent waiting
// for a core is not counted. Reads only; never signals.
import fs from 'node:fs';

const TICKS_PER_SECOND = 100;

function stat(path) {
  const text = fs.readFileSync(path, 'utf8');
  const close = text.lastIndexOf(')');
  return { name: text.slice(text.indexOf('(') + 1, close), fields: text.slice(close + 2).split(' ') };
}

function processes() {
  const list = new Map();
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const s = stat(`/proc/${pid}/stat`);
      list.set(Number(pid), { name: s.name, parent: Number(s.fields[1]) });
    } catch { /* gone meanwhile */ }
  }
  return list;
}

function below(list, pid, ancestor) {
  for (let p = pid, depth = 0; p > 1 && depth < 32; depth += 1) {
    if (p === ancestor) return true;
    const entry = list.get(p);
    if (!entry) return false;
    p = entry.parent;
  }
  return false;
}

// Milliseconds of CPU (user and system) one process's main thread has used so far (NaN once it is gone).
export function threadCpuMs(pid) {
  try {
    const s = stat(`/proc/${pid}/task/${pid}/stat`);
    return ((Number(s.fields[11]) + Number(s.fields[12])) * 1000) / TICKS_PER_SECOND;
  } catch {
    return NaN;
  }
}

// Milliseconds of CPU (user and system) the main threads of our web processes have used so far.
export function webMainThreadCpuMs() {
  const list = processes();
  let ticks = 0;
  for (const [pid, p] of list) {
    if (!p.name.startsWith('WebKitWebProces') || !below(list, pid, process.pid)) continue;
    try {
      const s = stat(`/proc/${pid}/task/${pid}/stat`);
      ticks += Number(s.fields[11]) + Number(s.fields[12]);
    } catch { /* gone meanwhile */ }
  }
  return (ticks * 1000) / TICKS_PER_SECOND;
}
