// Content schema of saved documents: checks the identity keys of document.json, refuses formats
// newer than this build understands, and runs the registered migration steps on a deep copy.
// It never changes the caller's object and never guesses at a version it does not know.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';

  var DESCRIPTORS = Object.freeze({
    write: Object.freeze({
      app: 'Talvo Voduz',
      schema: 'talvo.write.document',
      projectType: 'document',
      versionField: 'version',
      currentVersion: 1
    })
  });

  // Steps per app, keyed by the version they migrate from; each returns version + 1.
  var MIGRATIONS = Object.freeze({ write: Object.freeze({}) });

  var MSG = Object.freeze({
    invalidContent: 'Talvo Voduz project content is invalid.',
    schema: 'Unsupported Talvo Voduz content schema.',
    projectType: 'Unsupported Talvo Voduz project type.',
    version: 'Invalid Talvo Voduz project version.'
  });

  function appKey(app) {
    return String(app == null ? '' : app).toLowerCase();
  }

  function describe(app) {
    var key = appKey(app);
    if (!Object.prototype.hasOwnProperty.call(DESCRIPTORS, key)) throw new Error('Unknown Talvo Study schema: ' + key);
    return DESCRIPTORS[key];
  }

  function deepCopy(value) {
    return JSON.parse(JSON.stringify(value));
  }

  function readVersion(content, descriptor) {
    var raw = content[descriptor.versionField];
    if (raw === undefined || raw === null || raw === '') return 1;
    if (typeof raw !== 'number' || !Number.isInteger(raw) || raw < 1) throw new Error(MSG.version);
    return raw;
  }

  function migrate(app, content) {
    var descriptor = describe(app);
    if (!content || typeof content !== 'object' || Array.isArray(content)) throw new Error(MSG.invalidContent);
    if (content.schema !== undefined && content.schema !== descriptor.schema) throw new Error(MSG.schema);
    if (content.projectType !== undefined && content.projectType !== descriptor.projectType) throw new Error(MSG.projectType);
    var fromVersion = readVersion(content, descriptor);
    if (fromVersion > descriptor.currentVersion) {
      throw new Error('Talvo Voduz project was created by a newer version of Talvo Study (format ' +
        fromVersion + '; supported ' + descriptor.currentVersion + ').');
    }
    var steps = [];
    var current = deepCopy(content);
    var registered = MIGRATIONS[appKey(app)] || {};
    for (var version = fromVersion; version < descriptor.currentVersion; version += 1) {
      var step = registered[version];
      if (typeof step !== 'function') throw new Error(MSG.version);
      current = step(deepCopy(current));
      steps.push(version + '->' + (version + 1));
    }
    current.schema = descriptor.schema;
    current.projectType = descriptor.projectType;
    current[descriptor.versionField] = descriptor.currentVersion;
    return {
      content: current,
      fromVersion: fromVersion,
      toVersion: descriptor.currentVersion,
      migrated: steps.length > 0,
      steps: steps,
      descriptor: descriptor
    };
  }

  function normalize(app, content) {
    return migrate(app, content).content;
  }

  root.TalvoStudySchema = Object.freeze({
    VERSION: VERSION,
    DESCRIPTORS: DESCRIPTORS,
    describe: describe,
    migrate: migrate,
    normalize: normalize
  });
})(typeof window !== 'undefined' ? window : globalThis);
