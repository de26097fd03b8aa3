// A fake of the host's IPC object for page tests: commands answer from a table of handlers,
// every invocation is recorded, and host events can be sent to the page's listeners.
export function fakeHost(handlers = {}, { label = 'main' } = {}) {
  const calls = [];
  const listeners = new Map();
  const windowCalls = [];
  const currentWindow = {
    label,
    toggleMaximize: () => {
      windowCalls.push('toggleMaximize');
      return host.toggle ? host.toggle() : Promise.resolve(null);
    },
    setFullscreen: (on) => {
      windowCalls.push(`setFullscreen:${on}`);
      return Promise.resolve(null);
    },
  };
  const host = {
    calls,
    windowCalls,
    toggle: null,
    names: () => calls.map((c) => c.name),
    argsOf: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
    ipc: {
      invoke(name, args) {
        calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
        const handler = handlers[name];
        if (!handler) return Promise.reject(`command ${name} not found`);
        try {
          return Promise.resolve(handler(args ?? {}, calls.length));
        } catch (error) {
          return Promise.reject(typeof error === 'string' ? error : error.message);
        }
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, []);
        listeners.get(event).push(handler);
        return Promise.resolve(() => {
          const list = listeners.get(event);
          list.splice(list.indexOf(handler), 1);
        });
      },
      getCurrentWindow: () => currentWindow,
      currentWindow,
    },
    emit(event, payload = null) {
      for (const handler of listeners.get(event) || []) handler({ event, payload });
    },
    listenerCount: (event) => (listeners.get(event) || []).length,
  };
  return host;
}

/** Lets pending promise callbacks (and a few timer turns) run. */
export async function settle(turns = 5) {
  for (let i = 0; i < turns; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** A copy in this realm, so that deepEqual compares values made in the page's realm. */
export function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}
