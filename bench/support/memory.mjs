// Memory of one running application: the host process found by its private home folder and every
// process below it (WebKit's web and network processes), read from /proc. Reads only; never signals.
import fs from 'node:fs';

function processes() {
  const list = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      list.push({ pid: Number(pid), name, parent });
    } catch { /* gone meanwhile */ }
  }
  return list;
}

function homeOf(pid) {
  try {
    const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    const h = env.find((e) => e.startsWith('HOME='));
    return h ? h.slice(5) : null;
  } catch { return null; }
}

// kB figures of one process: resident (RSS) and proportional (PSS: shared pages split between users).
function usage(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (n) => Number((text.match(new RegExp(`^${n}:\\s+(\\d+)`, 'm')) || [])[1] || 0);
    return { rss: field('Rss'), pss: field('Pss'), anon: field('Pss_Anon'), file: field('Pss_File'), shmem: field('Pss_Shmem') };
  } catch { return { rss: 0, pss: 0, anon: 0, file: 0, shmem: 0 }; }
}

// { total: { rss, pss } in MiB, parts: [{ name, pid, rss, pss }] } for the app running with this home.
export function appMemory(home) {
  const all = processes();
  const host = all.find((p) => p.name.startsWith('talvo-voduz') && homeOf(p.pid) === home);
  if (!host) return null;
  const members = [host];
  for (let i = 0; i < members.length; i++) for (const p of all) if (p.parent === members[i].pid) members.push(p);
  const parts = members.map((p) => ({ name: p.name, pid: p.pid, ...usage(p.pid) }));
  const mib = (kb) => kb / 1024;
  return {
    total: { rss: mib(parts.reduce((s, p) => s + p.rss, 0)), pss: mib(parts.reduce((s, p) => s + p.pss, 0)) },
    parts: parts.map((p) => ({ ...p, rss: mib(p.rss), pss: mib(p.pss), anon: mib(p.anon), file: mib(p.file), shmem: mib(p.shmem) }))
  };
}

// Each process's PSS in two halves: its own memory (anonymous and shared memory) and its share of the
// mapped files (mostly the WebKit, JavaScriptCore and Mesa libraries). The file share falls when other
// programs on the machine map the same libraries (other copies of the application, other WebKit
// programs), so it moves with what else runs; the own part does not.
export function describeMemorySplit(m) {
  if (!m) return 'memory: app process not found';
  const own = (p) => p.anon + p.shmem;
  const total = m.parts.reduce((s, p) => s + own(p), 0);
  const files = m.parts.reduce((s, p) => s + p.file, 0);
  return `own ${total.toFixed(0)} MiB + files ${files.toFixed(0)} MiB (own / files by process: ${m.parts.map((p) => `${p.name} ${own(p).toFixed(0)} / ${p.file.toFixed(0)}`).join(', ')})`;
}

// Asks the automation build's web process for a full garbage collection and waits for the answer, then
// gives the allocator a moment to hand freed pages back. The answer is the script heap's figures after the
// collection ({ heapSize, heapCapacity, objectCount, ... }, bytes), true without them, false where the
// build has no such hook.
export async function collectGarbage(driver, settleMs = 1500) {
  const answer = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const hook = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvoTestCollect;
    if (!hook) { done(false); return; }
    hook.postMessage('').then((ok) => done(typeof ok === 'string' ? ok : ok === true), () => done(false));`);
  await new Promise((r) => setTimeout(r, settleMs));
  if (typeof answer !== 'string') return answer;
  try { return JSON.parse(answer); } catch { return true; }
}

export function describeScriptHeap(figures) {
  if (!figures || typeof figures !== 'object' || !figures.heapSize) return 'script heap: not known';
  const mib = (n) => (Number(n) / 1048576).toFixed(1);
  return `script heap ${mib(figures.heapSize)} MiB in use of ${mib(figures.heapCapacity)} MiB, ${figures.objectCount} objects`;
}

export function describeMemory(m) {
  if (!m) return 'memory: app process not found';
  const parts = m.parts.map((p) => `${p.name} ${p.pss.toFixed(0)}`).join(', ');
  return `PSS ${m.total.pss.toFixed(0)} MiB (RSS ${m.total.rss.toFixed(0)} MiB; PSS by process: ${parts})`;
}
