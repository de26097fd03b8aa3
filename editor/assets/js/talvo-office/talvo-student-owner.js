// Rules for the student who owns a project: cleaning and validating the two names, building the
// owner record, and checking that a record is bound to its project and signing identity.
// It never accepts a name it could not show back unchanged, and never trusts a record unchecked.
(function (root) {
  'use strict';

  var VERSION = '1.0.0';
  var MIN_LENGTH = 2;
  var MAX_LENGTH = 80;
  var NAME_PATTERN = /^\p{L}[\p{L}\p{M} .\-'\u2019]*$/u;
  var MSG = Object.freeze({
    required: 'First name and family name are required.',
    invalid: 'Enter a valid first name and family name (2\u201380 characters each).',
    binding: 'A project ID and signing identity are required.'
  });

  function isObject(value) {
    return !!value && typeof value === 'object' && !Array.isArray(value);
  }

  function clean(value) {
    return String(value == null ? '' : value).normalize('NFC').trim().replace(/\s+/g, ' ');
  }

  function validName(text) {
    return text.length >= MIN_LENGTH && text.length <= MAX_LENGTH && NAME_PATTERN.test(text);
  }

  function names(input) {
    if (!isObject(input)) throw new Error(MSG.required);
    var firstName = clean(input.firstName);
    var lastName = clean(input.lastName);
    if (!validName(firstName) || !validName(lastName)) throw new Error(MSG.invalid);
    return { firstName: firstName, lastName: lastName };
  }

  function nonEmptyText(value) {
    return typeof value === 'string' && value.length > 0;
  }

  function create(input, projectId, signerId, lockedAt) {
    var cleaned = names(input);
    if (!nonEmptyText(projectId) || !nonEmptyText(signerId)) throw new Error(MSG.binding);
    return {
      version: 1,
      firstName: cleaned.firstName,
      lastName: cleaned.lastName,
      fullName: cleaned.firstName + ' ' + cleaned.lastName,
      projectId: projectId,
      signerId: signerId,
      lockedAt: String(lockedAt == null ? new Date().toISOString() : lockedAt)
    };
  }

  function sameNames(owner, candidate) {
    var wanted = names(candidate);
    return isObject(owner) && owner.firstName === wanted.firstName && owner.lastName === wanted.lastName;
  }

  function checkBinding(owner, projectId, signerId) {
    try {
      if (!isObject(owner)) return false;
      var cleaned = names(owner);
      return cleaned.firstName === owner.firstName &&
        cleaned.lastName === owner.lastName &&
        owner.version === 1 &&
        owner.fullName === owner.firstName + ' ' + owner.lastName &&
        nonEmptyText(projectId) && owner.projectId === projectId &&
        nonEmptyText(signerId) && owner.signerId === signerId &&
        nonEmptyText(owner.lockedAt);
    } catch (error) {
      return false;
    }
  }

  function hasLockEvent(record) {
    if (!isObject(record) || !isObject(record.studentOwner) || !Array.isArray(record.events)) return false;
    var owner = record.studentOwner;
    return record.events.some(function (event) {
      if (!isObject(event) || event.type !== 'student-owner-locked' || !isObject(event.details)) return false;
      var d = event.details;
      return d.firstName === owner.firstName && d.lastName === owner.lastName &&
        d.projectId === owner.projectId && d.signerId === owner.signerId;
    });
  }

  root.TalvoStudentOwner = Object.freeze({
    VERSION: VERSION,
    MESSAGES: MSG,
    names: names,
    create: create,
    sameNames: sameNames,
    checkBinding: checkBinding,
    hasLockEvent: hasLockEvent
  });
})(typeof window !== 'undefined' ? window : globalThis);
