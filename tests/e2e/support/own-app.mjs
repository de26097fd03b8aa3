// Finds the application process of one end-to-end run by its private home folder, with its web
// processes, and makes sure it has ended after the WebDriver session: a run left behind keeps
// the driver's output pipe open and the test file never finishes. Only that process is touched.
import fs from 'node:fs';

function processes() {
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((pid) => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const rest = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
      return { pid: Number(pid), state: rest[0], ppid: Number(rest[1]), cmd, env };
    } catch {
      return null;
    }
  }).filter(Boolean);
}

export function ownProcesses(home) {
  const procs = processes();
  const app = procs.find((p) => p.cmd.endsWith('talvo-voduz') && p.state !== 'Z' && p.env.includes(`HOME=${home}\0`));
  if (!app) return { app: null, web: [] };
  const descends = (p) => {
    for (let q = p; q; q = procs.find((x) => x.pid === q.ppid)) if (q.pid === app.pid) return true;
    return false;
  };
  return { app: app.pid, web: procs.filter((p) => p.cmd.endsWith('WebKitWebProcess') && descends(p)).map((p) => p.pid) };
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Quits the session, then ends this run's application if it is still there.
export async function stopApp(app) {
  if (!app) return;
  const pid = ownProcesses(app.home).app;
  await app.quit();
  if (!pid) return;
  for (let i = 0; i < 20 && alive(pid); i++) await sleep(100);
  if (alive(pid)) process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 30 && alive(pid); i++) await sleep(100);
  if (alive(pid)) process.kill(pid, 'SIGKILL');
}
