// A stand-in for the host API `talvoDesktop` on a fake disk: the open and save roads of the native
// bridge (panel, owner prompt, schema, package build and inspection, guarded write with .bak),
// the recovery store of the browser base API, and scripted answers for every question it asks.
// It drives the page's real package modules, so save/open/recovery tests cover them end to end.
export function fakeBridge(window, { disk = new Map(), failWrite = null } = {}) {
  const browser = window.TalvoStudyPackageBrowser;
  const schema = window.TalvoStudySchema;
  const store = new Map();
  const calls = [];
  const answers = { panels: [], opens: [], owners: [], recovery: 'restore', replace: 'cancel' };
  const state = { project: null, adopted: '' };
  const name = (path) => path.split('/').pop();

  async function openAt(path) {
    calls.push(['open', path]);
    const bytes = disk.get(path);
    if (!bytes) throw 'The file could not be found.';
    const inspected = await browser.inspect(bytes);
    const data = schema.migrate('write', inspected.content).content;
    state.project = { path, token: `token:${path}`, bytes, manifest: inspected.manifest, authorship: inspected.authorship, verification: inspected.verification };
    return { canceled: false, path, name: name(path), format: 'twrite', data, manifest: inspected.manifest, authorship: inspected.authorship, verification: inspected.verification };
  }

  const api = {
    calls,
    answers,
    state,
    store,
    disk,
    async openProject() {
      const path = answers.opens.shift();
      if (!path) return { canceled: true };
      return openAt(path);
    },
    openProjectPath: (path) => openAt(path),
    async saveWriteDocument(payloads, suggestedName = 'document', saveAs = false) {
      const previous = state.project;
      let target = previous;
      if (saveAs || !previous) {
        calls.push(['pick_save', suggestedName]);
        const path = answers.panels.shift();
        if (!path) return { canceled: true };
        target = { path, token: `token:${path}` };
      }
      let owner = null;
      if (!previous || !previous.authorship || !previous.authorship.studentOwner) {
        calls.push(['owner']);
        owner = answers.owners.shift() ?? null;
        if (!owner) return { canceled: true };
      }
      const data = schema.normalize('write', payloads.write ?? payloads);
      const built = await browser.build(data, {
        previousBytes: previous ? previous.bytes : undefined,
        studentOwnerMode: 'required',
        studentOwner: owner,
        extraEvidenceEvents: payloads.extraEvidenceEvents,
        title: data.title || suggestedName,
        eventType: !previous ? 'create-and-save' : saveAs ? 'save-as' : 'save',
      });
      calls.push(['write_project', target.path]);
      if (failWrite) throw failWrite;
      const bytes = Uint8Array.from(built.buffer);
      if (disk.has(target.path)) disk.set(`${target.path}.bak`, disk.get(target.path));
      disk.set(target.path, bytes);
      state.project = { path: target.path, token: target.token, bytes, manifest: built.manifest, authorship: built.authorship, verification: built.verification };
      return { canceled: false, path: target.path, name: name(target.path), format: 'twrite', manifest: built.manifest, authorship: built.authorship, verification: built.verification };
    },
    getCurrentEvidence: async () => (state.project ? { available: true, app: 'Talvo Voduz', ...state.project } : { available: false, reason: 'unsaved', app: 'Talvo Voduz' }),
    clearProjectPath: () => { state.project = null; return true; },
    async saveRecovery(payload) {
      store.set('recovery', { data: payload.data ?? payload, savedAt: '2026-01-05T10:00:00.000Z', projectPath: state.project ? state.project.path : '' });
      return { ok: true };
    },
    getRecovery: async () => store.get('recovery') ?? null,
    clearRecovery: async () => store.delete('recovery'),
    async promptRecovery(info) {
      calls.push(['promptRecovery', info]);
      return answers.recovery;
    },
    async confirmReplace() {
      calls.push(['confirmReplace']);
      return answers.replace;
    },
    adoptProjectPath(path) {
      state.adopted = path || 'document';
      return state.adopted;
    },
  };
  return api;
}
