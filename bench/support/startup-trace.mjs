// One launch of the application without WebDriver: the binary is started as a student would start
// it, with TALVO_STARTUP_TRACE=1 so the host writes its start-up timing lines (and the page's marks
// once its editor is ready) to stderr; the run ends when that last line arrives.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { ensureDisplay, makeHome } from '../../tests/e2e/harness.mjs';
import { threadCpuMs, webMainThreadCpuMs } from './cpu.mjs';

const LINE = /^talvo-startup (\d+(?:\.\d+)?) (.*)$/;

// The trace's lines as [wall ms, what], and the page's report once it came.
export function parseTrace(text) {
  const events = [];
  let page = null;
  for (const line of text.split('\n')) {
    const m = LINE.exec(line);
    if (!m) continue;
    if (m[2].startsWith('page ')) {
      try { page = JSON.parse(m[2].slice(5)); } catch { page = null; }
    } else events.push([Number(m[1]), m[2]]);
  }
  return { events, page };
}

// Milliseconds from the launch to each step of the start-up (NaN when a step never showed).
export function phases(launch, { events, page }) {
  const first = (prefix) => {
    const e = events.find(([, what]) => what.startsWith(prefix));
    return e ? e[0] - launch : NaN;
  };
  const out = {
    hostMain: first('host main'),
    gtkReady: first('host gtk ready'),
    webContext: first('host web context'),
    startScript: first('host start script read'),
    webView: first('host web view created'),
    windowMade: first('host window made'),
    loadAsked: first('host load asked'),
    windowShown: first('host window shown'),
    loadStarted: first('load started'),
    pageAnswered: first('asset answered /editor/index-study.html'),
    loadCommitted: first('load committed'),
    firstIpc: first('ipc asked'),
    assets: events.filter(([, what]) => what.startsWith('asset answered')).length
  };
  if (!page) return out;
  const origin = page.origin - launch;
  const mark = (name) => {
    const m = page.marks.find(([n]) => n === name);
    return m ? origin + m[1] : NaN;
  };
  const paint = page.paint.find(([n]) => n === 'first-contentful-paint');
  const ready = mark('talvo-editor-ready');
  Object.assign(out, {
    navigation: origin,
    firstPaint: paint ? origin + paint[1] : NaN,
    domContentLoaded: origin + page.dom,
    editorInit: mark('talvo-editor-init'),
    editorEditable: mark('talvo-editor-editable'),
    editableFrame: mark('talvo-editor-first-frame'),
    editorReady: ready,
    frameAfterReady: origin + page.frame,
    caretInPage: page.caretInPage,
    ipcBeforeReady: events.filter(([t, what]) => what.startsWith('ipc asked') && t - launch < ready).length,
    steps: page.measures.filter(([n]) => n.startsWith('talvo-start:')).map(([n, s, d]) => [n.slice(12), d, origin + s])
  });
  return out;
}

export async function launchTraced(binary, { timeoutMs = 60000 } = {}) {
  await ensureDisplay();
  const home = makeHome('talvo-bench-start-');
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    NO_AT_BRIDGE: '1',
    TALVO_STARTUP_TRACE: '1'
  };
  const launch = Date.now();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let text = '';
  const done = new Promise((resolve) => {
    const timer = setTimeout(resolve, timeoutMs);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      if (/^talvo-startup \S+ page /m.test(text)) { clearTimeout(timer); resolve(); }
    });
    child.on('exit', () => { clearTimeout(timer); resolve(); });
  });
  await done;
  // CPU the host's and the web process's main threads used until the page reported (about the first
  // frame after ready): less swayed by the machine's load than the clock.
  const cpu = { host: threadCpuMs(child.pid), web: webMainThreadCpuMs() };
  // The whole group: the application and the WebKit processes it started.
  try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
  await new Promise((r) => setTimeout(r, 300));
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
  const trace = parseTrace(text);
  return { home, page: trace.page, cpu, ...phases(launch, trace) };
}
