// Project packages: canonical JSON, the hash-chained creation evidence and its Ed25519 seal,
// the inspection every opened or freshly built package goes through, and the build of a new
// version. It never drops an earlier event, never writes half a package, and never signs or
// accepts a record whose bytes it has not recomputed itself.
(function (root) {
  'use strict';

  var VERSION = '0.19.0-WIP';

  var PACKAGE_OPTIONS = Object.freeze({
    schema: 'talvo.write',
    version: 1,
    mime: 'application/vnd.talvo.write+zip',
    app: 'Talvo Voduz',
    kind: 'document',
    contentPath: 'document.json'
  });

  var MANIFEST = 'manifest.json';
  var EVIDENCE = 'creation-evidence.json';
  var EVIDENCE_ALGORITHM = 'Ed25519 + SHA-256 chained events';
  // Documents, manifests and evidence records are a few dozen levels deep at most. Every walk
  // over them (copy, hash, canonical form) recurses per level, so deeper text is refused before
  // it is parsed: a small file nested tens of thousands deep must not freeze the window.
  var MAX_JSON_DEPTH = 256;

  var MSG = Object.freeze({
    missing: function (name) { return 'Talvo Voduz project is missing ' + name + '.'; },
    invalidPackage: 'Invalid Talvo Voduz project package.',
    version: 'Unsupported Talvo Voduz project version.',
    content: 'Talvo Voduz content integrity check failed.',
    evidenceHash: 'Talvo Voduz Creation Evidence hash does not match the package.',
    owner: 'Talvo Voduz student signature or document ownership is invalid.',
    fingerprint: 'Talvo Voduz signer fingerprint does not match the public key.',
    chain: 'Talvo Voduz Creation Evidence signature or hash chain is invalid.',
    currentContent: 'Talvo Voduz Creation Evidence does not match current content.',
    recordingMissing: 'Talvo Voduz recording is missing from the project package.',
    recording: 'Talvo Voduz recording integrity check failed.',
    contentRequired: 'Project content is required.',
    lockedKey: 'Student identity is locked to the original signing key; this computer cannot change or re-sign it.',
    lockedName: 'Student name is permanently locked after first save.',
    noEvidence: 'The Talvo Voduz signing identity is unavailable.'
  });

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function asError(reason) {
    if (reason && typeof reason === 'object' && typeof reason.message === 'string') return reason;
    return new Error(typeof reason === 'string' ? reason : String(reason));
  }

  // True when the JSON text opens more than `limit` arrays and objects inside one another;
  // brackets inside strings do not count. One pass, no recursion.
  function jsonDepthExceeds(text, limit) {
    var source = String(text);
    var depth = 0;
    var inString = false;
    for (var i = 0; i < source.length; i += 1) {
      var c = source.charCodeAt(i);
      if (inString) {
        if (c === 92) i += 1;
        else if (c === 34) inString = false;
      } else if (c === 34) {
        inString = true;
      } else if (c === 91 || c === 123) {
        depth += 1;
        if (depth > limit) return true;
      } else if ((c === 93 || c === 125) && depth > 0) {
        depth -= 1;
      }
    }
    return false;
  }

  function parseBoundedJson(text) {
    if (jsonDepthExceeds(text, MAX_JSON_DEPTH)) throw new Error(MSG.invalidPackage);
    return JSON.parse(text);
  }

  function deepCopy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function utf8(text) {
    return new TextEncoder().encode(text);
  }

  // Canonical JSON is written out directly: keys sorted by UTF-16 code units at every depth,
  // "integrity" and "signature" left out, scalars exactly as JSON.stringify writes them. Building
  // a sorted object instead would reorder integer-like keys and could trip over "__proto__".
  function canonicalJson(value) {
    return emitCanonical(value, '');
  }

  function emitCanonical(value, key) {
    if (value && typeof value === 'object' && typeof value.toJSON === 'function') value = value.toJSON(key);
    if (value === null) return 'null';
    switch (typeof value) {
      case 'string':
      case 'number':
      case 'boolean':
        return JSON.stringify(value);
      case 'object':
        break;
      default:
        return undefined;
    }
    if (Array.isArray(value)) {
      var items = [];
      for (var i = 0; i < value.length; i += 1) {
        var item = emitCanonical(value[i], String(i));
        items.push(item === undefined ? 'null' : item);
      }
      return '[' + items.join(',') + ']';
    }
    var keys = Object.keys(value).filter(function (name) { return name !== 'integrity' && name !== 'signature'; });
    keys.sort(function (a, b) { return a < b ? -1 : (a > b ? 1 : 0); });
    var members = [];
    keys.forEach(function (name) {
      var text = emitCanonical(value[name], name);
      if (text !== undefined) members.push(JSON.stringify(name) + ':' + text);
    });
    return '{' + members.join(',') + '}';
  }

  function jsonText(value) {
    return JSON.stringify(value, null, 2) + '\n';
  }

  function jsonBytes(value) {
    return utf8(jsonText(value));
  }

  function createPackageBrowser(deps) {
    var bag = deps || {};
    function core() {
      var found = bag.core || root.TalvoPackageCore;
      if (!found) throw new Error('TalvoStudyPackageBrowser: missing dependencies');
      return found;
    }
    function owners() {
      var found = bag.owner || root.TalvoStudentOwner;
      if (!found) throw new Error('TalvoStudyPackageBrowser: missing dependencies');
      return found;
    }
    function evidence() {
      var found = bag.evidence || root.TalvoNativeEvidence;
      if (!found || typeof found.identity !== 'function' || typeof found.sign !== 'function' ||
          typeof found.verify !== 'function') {
        throw new Error(MSG.noEvidence);
      }
      return found;
    }
    function subtle() {
      var c = bag.crypto || root.crypto;
      return c && c.subtle;
    }
    var now = bag.now || function () { return new Date(); };
    var randomUUID = bag.randomUUID || function () { return root.crypto.randomUUID(); };

    function nowIso() {
      return now().toISOString();
    }

    function sha256(input) {
      var data = typeof input === 'string' ? utf8(input) : input;
      return subtle().digest('SHA-256', data).then(function (digest) {
        var view = new Uint8Array(digest);
        var hex = '';
        for (var i = 0; i < view.length; i += 1) hex += (view[i] < 16 ? '0' : '') + view[i].toString(16);
        return hex;
      });
    }

    function text(value, fallback) {
      if (value === undefined || value === null || value === '') return fallback;
      return String(value);
    }

    function normalizeEvidenceEvent(event, fallbackTime) {
      var source = isObject(event) ? event : {};
      var type = text(source.type, 'edit');
      return {
        id: text(source.id, randomUUID()),
        time: text(source.time, fallbackTime || nowIso()),
        sessionId: text(source.sessionId, ''),
        type: type,
        label: text(source.label, type || 'Edit'),
        details: isObject(source.details) ? deepCopy(source.details) : {}
      };
    }

    function createRecord(createdAt) {
      return {
        version: 1,
        createdAt: text(createdAt, nowIso()),
        sessions: [],
        events: [],
        checkpoints: [],
        submission: null,
        integrity: null
      };
    }

    function eventsOf(record) {
      return isObject(record) && Array.isArray(record.events) ? record.events : null;
    }

    function appendEvent(record, event) {
      var copy = deepCopy(record);
      if (!Array.isArray(copy.events)) copy.events = [];
      copy.events.push(normalizeEvidenceEvent(event));
      copy.integrity = null;
      return copy;
    }

    function chainCore(event) {
      var core = {};
      Object.keys(event).forEach(function (key) {
        if (key !== 'previousHash' && key !== 'chainHash') Object.defineProperty(core, key, { value: event[key], enumerable: true });
      });
      return canonicalJson(core);
    }

    // Each event's link as it stands (its own previousHash and core), hashed all at once: the
    // digests are independent, so a long record is checked without one await per event.
    function statedLinks(events) {
      return Promise.all(events.map(function (event) {
        if (!isObject(event) || typeof event.previousHash !== 'string') return null;
        return sha256(event.previousHash + '\n' + chainCore(event));
      }));
    }

    function rebuildChain(record) {
      var copy = deepCopy(record);
      delete copy.integrity;
      var events = eventsOf(copy) || [];
      return statedLinks(events).then(function (stated) {
        var running = '';
        var at = 0;
        // Events whose link already holds keep it; the first that does not, and every one after
        // it, is linked again in order.
        while (at < events.length && isObject(events[at]) && events[at].previousHash === running &&
               stated[at] !== null && events[at].chainHash === stated[at]) {
          running = stated[at];
          at += 1;
        }
        function relink(index) {
          if (index >= events.length) return Promise.resolve(copy);
          var event = events[index];
          return sha256(running + '\n' + chainCore(event)).then(function (hash) {
            event.previousHash = running;
            event.chainHash = hash;
            running = hash;
            return relink(index + 1);
          });
        }
        return relink(at);
      });
    }

    function chainValid(record) {
      var events = eventsOf(record);
      if (!events) return Promise.resolve(false);
      return statedLinks(events).then(function (stated) {
        var running = '';
        for (var i = 0; i < events.length; i += 1) {
          if (!isObject(events[i]) || events[i].previousHash !== running || stated[i] === null ||
              events[i].chainHash !== stated[i]) {
            return false;
          }
          running = stated[i];
        }
        return true;
      });
    }

    function seal(record, identity) {
      var provider;
      return Promise.resolve().then(function () {
        provider = evidence();
        return identity || provider.identity(null);
      }).then(function (found) {
        identity = found;
        return rebuildChain(record);
      }).then(function (rebuilt) {
        var payload = canonicalJson(rebuilt);
        return Promise.resolve(provider.sign(identity.signerId, payload)).then(function (signature) {
          rebuilt.integrity = {
            algorithm: 'ed25519',
            signature: String(signature),
            publicKey: identity.publicSpki,
            signerId: identity.signerId,
            sealedAt: nowIso(),
            format: 2
          };
          return rebuilt;
        });
      }).catch(function (reason) { throw asError(reason); });
    }

    function verify(record) {
      var integrity = isObject(record) && isObject(record.integrity) ? record.integrity : null;
      if (!integrity || !integrity.signature || !integrity.publicKey) return Promise.resolve({ status: 'unsigned' });
      var signerId = text(integrity.signerId, '');
      var modified = { status: 'modified', signerId: signerId };
      if (integrity.algorithm !== undefined && integrity.algorithm !== 'ed25519') return Promise.resolve(modified);
      return chainValid(record).then(function (ok) {
        if (!ok) return modified;
        return Promise.resolve(evidence().verify(String(integrity.publicKey), String(integrity.signature), canonicalJson(record)))
          .then(function (valid) { return valid === true ? { status: 'verified', signerId: signerId } : modified; });
      }).catch(function () { return modified; });
    }

    function options(given) {
      return Object.assign({}, PACKAGE_OPTIONS, isObject(given) ? given : {});
    }

    function inspect(bytes, given) {
      var opts = options(given);
      var result = {};
      return Promise.resolve().then(function () {
        result.package = core().open(bytes);
        [MANIFEST, opts.contentPath, EVIDENCE].forEach(function (name) {
          if (!result.package.has(name)) throw new Error(MSG.missing(name));
        });
        return Promise.all([MANIFEST, opts.contentPath, EVIDENCE].map(function (name) {
          return result.package.text(name);
        })).then(function (texts) {
          return texts.map(parseBoundedJson);
        }).catch(function () {
          throw new Error(MSG.invalidPackage);
        });
      }).then(function (parsed) {
        // A manifest or evidence record that is not an object cannot be checked field by field.
        if (!isObject(parsed[0]) || !isObject(parsed[2])) throw new Error(MSG.invalidPackage);
        result.manifest = parsed[0];
        result.content = parsed[1];
        result.authorship = parsed[2];
        if (result.manifest.schema !== opts.schema || result.manifest.version !== opts.version) throw new Error(MSG.version);
        return sha256(jsonBytes(result.content));
      }).then(function (contentSha) {
        result.contentSha256 = contentSha;
        if (contentSha !== result.manifest.contentSha256) throw new Error(MSG.content);
        return sha256(jsonBytes(result.authorship));
      }).then(function (evidenceSha) {
        if (evidenceSha !== result.manifest.evidenceSha256) throw new Error(MSG.evidenceHash);
        return verify(result.authorship);
      }).then(function (verification) {
        result.verification = verification;
        var record = result.authorship;
        if (record.studentOwner != null) {
          var owner = owners();
          if (verification.status !== 'verified' ||
              !owner.checkBinding(record.studentOwner, result.manifest.projectId, verification.signerId) ||
              !owner.hasLockEvent(record)) {
            throw new Error(MSG.owner);
          }
          return sha256(String(record.integrity.publicKey)).then(function (hash) {
            if (hash.slice(0, 24) !== verification.signerId) throw new Error(MSG.fingerprint);
          });
        }
        return null;
      }).then(function () {
        if (result.verification.status === 'modified') throw new Error(MSG.chain);
        var events = eventsOf(result.authorship) || [];
        var last = events[events.length - 1];
        if (isObject(last) && isObject(last.details) && last.details.contentSha256 !== undefined &&
            last.details.contentSha256 !== result.contentSha256) {
          throw new Error(MSG.currentContent);
        }
        var recording = result.manifest.recording;
        if (isObject(recording) && recording.path && recording.sha256) {
          if (!result.package.has(String(recording.path))) throw new Error(MSG.recordingMissing);
          return result.package.read(String(recording.path)).then(sha256).then(function (hash) {
            if (hash !== recording.sha256) throw new Error(MSG.recording);
          });
        }
        return null;
      }).then(function () {
        var verification = Object.assign({}, result.verification, {
          contentSha256: result.contentSha256,
          eventCount: (eventsOf(result.authorship) || []).length
        });
        return {
          manifest: result.manifest,
          content: result.content,
          authorship: result.authorship,
          verification: verification,
          package: result.package,
          bytes: bytes
        };
      }).catch(function (reason) { throw asError(reason); });
    }

    function titleOf(content, given) {
      if (given) return String(given);
      if (content.title) return String(content.title);
      if (isObject(content.metadata) && content.metadata.title) return String(content.metadata.title);
      return 'Untitled';
    }

    function createdAtOf(content, saveTime) {
      if (content.createdAt) return String(content.createdAt);
      if (isObject(content.metadata) && content.metadata.createdAt) return String(content.metadata.createdAt);
      return saveTime;
    }

    function build(content, given) {
      var opts = options(given);
      var state = {};
      return Promise.resolve().then(function () {
        if (!isObject(content)) throw new Error(MSG.contentRequired);
        state.saveTime = opts.timestamp ? String(opts.timestamp) : nowIso();
        return opts.previousBytes ? inspect(opts.previousBytes, opts) : null;
      }).then(function (previous) {
        state.previous = previous;
        var previousManifest = previous ? previous.manifest : null;
        state.projectId = (previousManifest && previousManifest.projectId) ? String(previousManifest.projectId)
          : (opts.projectId ? String(opts.projectId) : randomUUID());
        state.owner = previous && isObject(previous.authorship.studentOwner) ? previous.authorship.studentOwner : null;
        return Promise.resolve(evidence().identity(state.owner ? state.owner.signerId : null));
      }).then(function (identity) {
        if (!identity || !identity.signerId || !identity.publicSpki) throw new Error(MSG.noEvidence);
        state.identity = identity;
        var owner = owners();
        if (state.owner) {
          if (!owner.checkBinding(state.owner, state.projectId, identity.signerId)) throw new Error(MSG.lockedKey);
          if (opts.studentOwner != null && !owner.sameNames(state.owner, opts.studentOwner)) throw new Error(MSG.lockedName);
        } else if (opts.studentOwnerMode === 'required') {
          state.owner = owner.create(opts.studentOwner, state.projectId, identity.signerId, state.saveTime);
        }
        state.contentBytes = jsonBytes(content);
        return sha256(state.contentBytes);
      }).then(function (contentSha) {
        var previous = state.previous;
        var record = previous ? deepCopy(previous.authorship)
          : createRecord(state.saveTime);
        if (!Array.isArray(record.events)) record.events = [];
        var known = new Set(record.events.map(function (event) { return isObject(event) ? event.id : undefined; }));
        function add(event) {
          var normalized = normalizeEvidenceEvent(event, state.saveTime);
          known.add(normalized.id);
          record.events.push(normalized);
        }
        if (state.owner && !isObject(record.studentOwner)) {
          record.studentOwner = deepCopy(state.owner);
          add({
            type: 'student-owner-locked',
            label: 'Student name registered and locked',
            time: state.saveTime,
            details: {
              firstName: state.owner.firstName,
              lastName: state.owner.lastName,
              projectId: state.projectId,
              signerId: state.owner.signerId,
              legacyDocument: !!previous
            }
          });
        }
        if (previous && previous.manifest.contentSha256 !== contentSha) {
          add({
            type: 'content-modified',
            label: 'Document content changed',
            time: state.saveTime,
            details: { kind: opts.kind, previousContentSha256: previous.manifest.contentSha256, contentSha256: contentSha }
          });
        }
        (Array.isArray(opts.extraEvidenceEvents) ? opts.extraEvidenceEvents : []).forEach(function (event) {
          if (!isObject(event)) return;
          if (event.id !== undefined && event.id !== null && event.id !== '' && known.has(String(event.id))) return;
          add(event);
        });
        add({
          type: opts.eventType || (previous ? 'save' : 'create-and-save'),
          label: previous ? 'Project saved' : 'Project created and saved',
          time: state.saveTime,
          details: { contentSha256: contentSha, kind: opts.kind }
        });
        state.contentSha = contentSha;
        return seal(record, state.identity);
      }).then(function (sealed) {
        state.sealed = sealed;
        state.evidenceBytes = jsonBytes(sealed);
        return sha256(state.evidenceBytes);
      }).then(function (evidenceSha) {
        var previous = state.previous;
        var manifest = previous ? deepCopy(previous.manifest) : {};
        manifest.schema = opts.schema;
        manifest.version = opts.version;
        manifest.mime = opts.mime;
        manifest.app = opts.app;
        manifest.kind = opts.kind;
        manifest.projectId = state.projectId;
        manifest.title = titleOf(content, opts.title);
        manifest.createdAt = previous && previous.manifest.createdAt ? previous.manifest.createdAt
          : createdAtOf(content, state.saveTime);
        manifest.updatedAt = state.saveTime;
        manifest.contentPath = opts.contentPath;
        manifest.contentSha256 = state.contentSha;
        manifest.evidenceSha256 = evidenceSha;
        manifest.evidence = {
          algorithm: EVIDENCE_ALGORITHM,
          eventCount: state.sealed.events.length,
          signerId: state.sealed.integrity ? state.sealed.integrity.signerId : ''
        };
        var entries = [
          { name: MANIFEST, data: jsonBytes(manifest) },
          { name: opts.contentPath, data: state.contentBytes },
          { name: EVIDENCE, data: state.evidenceBytes }
        ];
        if (previous) {
          var own = {};
          own[MANIFEST] = own[opts.contentPath] = own[EVIDENCE] = true;
          previous.package.list().forEach(function (name) {
            if (!own[name]) entries.push(previous.package.compressedEntry(name));
          });
        }
        var buffer = core().buildHybrid(entries);
        return inspect(buffer, opts).then(function (inspected) {
          return {
            buffer: buffer,
            manifest: inspected.manifest,
            authorship: inspected.authorship,
            verification: inspected.verification,
            content: inspected.content
          };
        });
      }).catch(function (reason) { throw asError(reason); });
    }

    // A project whose owner was locked by another computer's identity can be read here but not
    // saved; the open flow asks this at once so the student is not surprised at the first save.
    // Answers true, false, or null when there is no signing identity to ask (outside the host).
    function canReseal(record) {
      if (!isObject(record) || !isObject(record.studentOwner) || !record.studentOwner.signerId) return Promise.resolve(true);
      var provider;
      try {
        provider = evidence();
      } catch (error) {
        return Promise.resolve(null);
      }
      return Promise.resolve().then(function () {
        return provider.identity(String(record.studentOwner.signerId));
      }).then(function (identity) {
        return !!identity && identity.signerId === record.studentOwner.signerId;
      }, function () { return false; });
    }

    return Object.freeze({
      VERSION: VERSION,
      PACKAGE_OPTIONS: PACKAGE_OPTIONS,
      MAX_JSON_DEPTH: MAX_JSON_DEPTH,
      jsonDepthExceeds: jsonDepthExceeds,
      MESSAGES: MSG,
      canonicalJson: canonicalJson,
      jsonText: jsonText,
      jsonBytes: jsonBytes,
      sha256: sha256,
      normalizeEvidenceEvent: normalizeEvidenceEvent,
      createRecord: createRecord,
      appendEvent: appendEvent,
      rebuildChain: rebuildChain,
      chainValid: chainValid,
      seal: seal,
      verify: verify,
      inspect: inspect,
      build: build,
      canReseal: canReseal
    });
  }

  var browser = createPackageBrowser({});
  root.TalvoStudyPackageBrowser = Object.freeze(Object.assign({}, browser, { createPackageBrowser: createPackageBrowser }));
})(typeof window !== 'undefined' ? window : globalThis);
