// Review features without layout: accepting and rejecting tracked changes on small bodies (one line
// per case), the markup helpers of tracked typing, comments with their pane, and protection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const win = loadPage(['document-review-controller.js', 'document-comments-controller.js']);
const RV = win.TalvoDocumentReviewController;
const CM = win.TalvoDocumentCommentsController;
const doc = win.document;
// Values made in the page's realm, compared as plain data.
const plain = (x) => JSON.parse(JSON.stringify(x));

const mark = (tag, type, id) => `<${tag} data-doc-change-id="${id}" data-doc-change-type="${type}" data-doc-change-author="User" data-doc-change-time="t">`;
const INS = (id, text) => `${mark('ins', 'insert', id)}${text}</ins>`;
const DEL = (id, text) => `${mark('del', 'delete', id)}${text}</del>`;
const WHO = ' data-doc-change-author="User" data-doc-change-time="t"';

function blocks(html) {
  const box = doc.createElement('div');
  box.innerHTML = html;
  return Array.from(box.children);
}
function review(html, mode, ids) {
  const res = RV.reviewBlocks(doc, blocks(html), mode, ids || null);
  return res.blocks.map((b) => b.outerHTML).join('');
}

const CASES = [
  { name: 'an insertion',
    body: `<p data-doc-block-id="a">A${INS('c1', 'B')}C</p>`,
    accept: '<p data-doc-block-id="a">ABC</p>', reject: '<p data-doc-block-id="a">AC</p>' },
  { name: 'a deletion across two paragraphs',
    body: `<p data-doc-block-id="a">Al${DEL('c2', 'pha')}</p><p data-doc-block-id="b" data-doc-change-join="c2"${WHO}>${DEL('c2', 'Be')}ta</p>`,
    accept: '<p data-doc-block-id="a">Alta</p>', reject: '<p data-doc-block-id="a">Alpha</p><p data-doc-block-id="b">Beta</p>' },
  { name: 'a deletion inside a table cell',
    body: `<table data-doc-block-id="t"><tbody><tr><td>x${DEL('c3', 'y')}</td><td>z</td></tr></tbody></table>`,
    accept: '<table data-doc-block-id="t"><tbody><tr><td>x</td><td>z</td></tr></tbody></table>',
    reject: '<table data-doc-block-id="t"><tbody><tr><td>xy</td><td>z</td></tr></tbody></table>' },
  { name: 'a paragraph split',
    body: `<p data-doc-block-id="a">One</p><p data-doc-block-id="n" data-doc-change-paragraph="c4" data-doc-change-previous-block="a"${WHO}>Two</p>`,
    accept: '<p data-doc-block-id="a">One</p><p data-doc-block-id="n">Two</p>', reject: '<p data-doc-block-id="a">OneTwo</p>' },
  { name: 'a split undone into the paragraph it came from, past a later one',
    body: `<p data-doc-block-id="a">One</p><p data-doc-block-id="m">Mid</p><p data-doc-block-id="n" data-doc-change-paragraph="c4" data-doc-change-previous-block="a"${WHO}>Two</p>`,
    accept: '<p data-doc-block-id="a">One</p><p data-doc-block-id="m">Mid</p><p data-doc-block-id="n">Two</p>',
    reject: '<p data-doc-block-id="a">OneTwo</p><p data-doc-block-id="m">Mid</p>' },
  { name: 'an insertion nested in a deletion',
    body: `<p data-doc-block-id="a">X${DEL('c5', 'Y' + INS('c6', 'Z'))}</p>`,
    accept: '<p data-doc-block-id="a">X</p>', reject: '<p data-doc-block-id="a">XY</p>' },
  { name: 'a whole list deleted between two paragraphs',
    body: `<p data-doc-block-id="a">A${DEL('c7', 'a')}</p><ul data-doc-block-id="l" data-doc-change-block-delete="c7"${WHO}><li>L</li></ul><p data-doc-block-id="b" data-doc-change-join="c7"${WHO}>B</p>`,
    accept: '<p data-doc-block-id="a">AB</p>',
    reject: '<p data-doc-block-id="a">Aa</p><ul data-doc-block-id="l"><li>L</li></ul><p data-doc-block-id="b">B</p>' },
  { name: 'a blank split paragraph',
    body: `<p data-doc-block-id="a">One</p><p data-doc-block-id="n" data-doc-change-paragraph="c8" data-doc-change-previous-block="a"${WHO}><br></p>`,
    accept: '<p data-doc-block-id="a">One</p><p data-doc-block-id="n"><br></p>', reject: '<p data-doc-block-id="a">One</p>' }
];

test('accept all and reject all on small bodies', () => {
  for (const c of CASES) {
    assert.equal(review(c.body, 'accept'), c.accept, 'accept ' + c.name);
    assert.equal(review(c.body, 'reject'), c.reject, 'reject ' + c.name);
  }
});

test('one change is accepted or rejected by its id, the others stay; changes are listed once, in order', () => {
  const body = `<p data-doc-block-id="a">${INS('c1', 'new')} old${DEL('c2', 'gone')}</p><p data-doc-block-id="b">${DEL('c2', 'more')}${INS('c3', '!')}</p>`;
  const box = doc.createElement('div');
  box.innerHTML = body;
  assert.deepEqual(plain(RV.reviewChangeElements(box).map(RV.changeIdOf)), ['c1', 'c2', 'c3']);
  assert.equal(RV.trackedChangeCount(box), 3);
  assert.equal(review(body, 'accept', ['c2']), `<p data-doc-block-id="a">${INS('c1', 'new')} old</p><p data-doc-block-id="b">${INS('c3', '!')}</p>`);
  assert.equal(review(body, 'reject', ['c1']), `<p data-doc-block-id="a"> old${DEL('c2', 'gone')}</p><p data-doc-block-id="b">${DEL('c2', 'more')}${INS('c3', '!')}</p>`);
});

test('reject all undoes at most the limit of paragraph splits and reports the rest', () => {
  const split = (i) => `<p data-doc-block-id="n${i}" data-doc-change-paragraph="s${i}" data-doc-change-previous-block="a"${WHO}>${i}</p>`;
  const res = RV.reviewBlocks(doc, blocks('<p data-doc-block-id="a">x</p>' + split(1) + split(2) + split(3)), 'reject', null, 2);
  assert.equal(res.left, 1);
  assert.equal(res.blocks.map((b) => b.textContent).join('|'), 'x12|3');
});

test('tracked typing markup: a new insertion, extending one, stepping out of a deletion, marking a range', () => {
  const p = doc.createElement('p');
  doc.body.appendChild(p);
  const at = (node, offset) => { const r = doc.createRange(); r.setStart(node, offset); r.collapse(true); return r; };
  p.innerHTML = 'abcd';
  let out = RV.insertTextAt(at(p.firstChild, 2), 'X', 'i1', 't');
  assert.equal(p.innerHTML, 'ab' + mark('ins', 'insert', 'i1').replace('"t"', '"t"') + 'X</ins>cd');
  out = RV.insertTextAt(at(out.node, out.offset), 'Y', 'i2', 't');
  assert.equal(p.textContent, 'abXYcd');
  assert.equal(p.querySelectorAll('ins').length, 1, 'typing at the end of an insertion extends it');
  p.innerHTML = 'a' + DEL('d1', 'bc') + 'd';
  RV.insertTextAt(at(p.querySelector('del').firstChild, 1), 'Z', 'i3', 't');
  assert.equal(p.innerHTML, 'a' + DEL('d1', 'bc') + mark('ins', 'insert', 'i3') + 'Z</ins>d');
  p.innerHTML = 'a' + DEL('d1', 'b') + 'cd';
  const r = doc.createRange();
  r.setStart(p.firstChild, 0);
  r.setEnd(p.lastChild, 1);
  RV.wrapRange(r, 'd2', 't');
  assert.equal(p.innerHTML, DEL('d2', 'a') + DEL('d1', 'b') + DEL('d2', 'c') + 'd', 'text already deleted keeps its own mark');
  p.innerHTML = 'one two';
  RV.wrapOffsets(p, 2, 5, 'd3', 't');
  assert.equal(p.innerHTML, 'on' + DEL('d3', 'e t') + 'wo');
  p.remove();
});

function commentsEnv() {
  doc.body.innerHTML = `<div class="doc-body"><div id="documentScroll"><div id="pageStack"><section class="doc-page"><div class="page-content" contenteditable="true">
    <p data-doc-block-id="a">Alpha beta gamma</p><p data-doc-block-id="b">Second</p></div></section></div></div>
    <aside id="commentsPane" class="comments-pane hidden-pane"><div id="commentsList"></div></aside></div>
    <button id="showCommentsButton"></button>`;
  const stack = doc.getElementById('pageStack');
  const model = { comments: [], html: '' };
  const log = [];
  let form = null;
  const ctl = CM.createCommentsController({
    $: (s) => doc.querySelector(s), $$: (s) => Array.from(doc.querySelectorAll(s)), stack, tr: (k, f) => f, getModel: () => model,
    showToast: (t) => log.push(['toast', t]), openQuickForm: (spec, apply) => { form = { spec, apply }; return true; },
    newObjectId: (p) => p + '-' + (log.length + 1), serializeHtml: () => stack.querySelector('.page-content').innerHTML.trim(),
    pushHistory: (label) => log.push(['history', label]), markDirty: () => {},
    canonicalBlocks: () => Array.from(stack.querySelectorAll('.page-content > p')).map((b) => b.cloneNode(true)),
    distributeBlocks: (list) => stack.querySelector('.page-content').replaceChildren(...list)
  });
  const select = (id, s, e) => {
    const t = stack.querySelector(`[data-doc-block-id="${id}"]`).firstChild;
    const sel = win.getSelection();
    sel.removeAllRanges();
    const r = doc.createRange();
    r.setStart(t, s);
    r.setEnd(t, e);
    sel.addRange(r);
  };
  return { ctl, stack, model, log, select, form: () => form };
}

test('a tracked replacement: old text deleted, new text inserted after it; accepting gives the new text, rejecting the old', () => {
  const cases = [
    // body, start, end, replacement, marked result, accepted, rejected
    ['<p>a cat sat</p>', 2, 5, 'dog', `<p>a ${DEL('d', 'cat')}${INS('i', 'dog')} sat</p>`, '<p>a dog sat</p>', '<p>a cat sat</p>'],
    ['<p>one <b>two</b> three</p>', 2, 9, 'X', `<p>on${DEL('d', 'e ')}<b>${DEL('d', 'two')}</b>${DEL('d', ' t')}${INS('i', 'X')}hree</p>`, '<p>on<b></b>Xhree</p>', '<p>one <b>two</b> three</p>'],
    ['<p>abc</p>', 0, 3, '', `<p>${DEL('d', 'abc')}</p>`, '<p><br></p>', '<p>abc</p>'],
    [`<p>x${INS('old', 'cat')}y</p>`, 1, 4, 'dog', `<p>x${INS('old', 'dog')}y</p>`, '<p>xdogy</p>', '<p>xy</p>']
  ];
  for (const [body, start, end, text, marked, accepted, rejected] of cases) {
    const [p] = blocks(body);
    assert.equal(RV.replaceTracked(p, start, end, text, { deletion: 'd', insertion: 'i' }, 't'), true, body);
    assert.equal(p.outerHTML, marked, body);
    assert.equal(review(p.outerHTML, 'accept'), accepted, body);
    assert.equal(review(p.outerHTML, 'reject'), rejected, body);
  }
  const [gone] = blocks(`<p>a ${DEL('x', 'cat')}</p>`);
  assert.equal(RV.replaceTracked(gone, 2, 5, 'dog', { deletion: 'd', insertion: 'i' }, 't'), false, 'deleted text is not replaced again');
  assert.equal(gone.outerHTML, `<p>a ${DEL('x', 'cat')}</p>`);
});

test('comments: add on a selection, reply, resolve, the pane, delete', () => {
  const { ctl, stack, model, log, select, form } = commentsEnv();
  win.getSelection().removeAllRanges();
  assert.equal(ctl.addComment(), false);
  assert.deepEqual(log.pop(), ['toast', 'Select text within one paragraph to add a comment.']);
  select('a', 6, 10);
  assert.equal(ctl.addComment(), true);
  assert.equal(form().spec.fields[0].required, true);
  form().apply({ text: '  Check this  ' });
  const anchor = stack.querySelector('.doc-comment-anchor');
  assert.equal(anchor.textContent, 'beta');
  assert.equal(anchor.getAttribute('data-comment-resolved'), '0');
  assert.equal(anchor.title, 'Check this');
  assert.equal(model.comments.length, 1);
  assert.equal(model.comments[0].text, 'Check this');
  assert.match(model.html, /data-comment-id="comment-/);
  assert.ok(!doc.getElementById('commentsPane').classList.contains('hidden-pane'), 'the pane opens');
  assert.match(doc.getElementById('commentsList').textContent, /Comment 1[\s\S]*Check this/);
  const id = model.comments[0].id;
  ctl.replyToComment(id);
  form().apply({ text: 'Done' });
  assert.deepEqual(plain(model.comments[0].replies.map((r) => r.text)), ['Done']);
  assert.equal(doc.querySelector('.comment-reply').textContent, 'Done');
  ctl.resolveComment(id);
  assert.equal(anchor.getAttribute('data-comment-resolved'), '1');
  assert.match(doc.getElementById('commentsList').textContent, /Resolved/);
  assert.equal(doc.querySelector('[data-comment-action="resolve"]').textContent, 'Reopen');
  // The anchor survives a new layout of the same body, and follows its record again.
  const html = stack.querySelector('.page-content').innerHTML;
  stack.querySelector('.page-content').innerHTML = html;
  model.comments[0].text = 'Edited';
  ctl.syncCommentAnchors();
  assert.equal(stack.querySelector('.doc-comment-anchor').title, 'Edited');
  ctl.deleteComment(id);
  assert.equal(stack.querySelector('.doc-comment-anchor'), null);
  assert.equal(stack.querySelector('[data-doc-block-id="a"]').textContent, 'Alpha beta gamma');
  assert.equal(model.comments.length, 0);
  assert.equal(doc.getElementById('commentsList').textContent, 'No comments.');
  assert.deepEqual(log.filter((e) => e[0] === 'history').map((e) => e[1]), ['Comment added', 'Reply added', 'Comment resolved', 'Comment deleted']);
});

test('comments: a selection across paragraphs is refused, an anchor without its record is unwrapped', () => {
  const { ctl, stack, log } = commentsEnv();
  const sel = win.getSelection();
  sel.removeAllRanges();
  const r = doc.createRange();
  r.setStart(stack.querySelector('[data-doc-block-id="a"]').firstChild, 2);
  r.setEnd(stack.querySelector('[data-doc-block-id="b"]').firstChild, 2);
  sel.addRange(r);
  assert.equal(ctl.addComment(), false);
  assert.equal(log.pop()[1], 'Select text within one paragraph to add a comment.');
  stack.querySelector('[data-doc-block-id="b"]').innerHTML = 'Sec<span class="doc-comment-anchor" data-comment-id="gone">on</span>d';
  ctl.syncCommentAnchors();
  assert.equal(stack.querySelector('[data-doc-block-id="b"]').innerHTML, 'Second');
});

function protectionEnv(protection) {
  doc.body.innerHTML = `<section class="ribbon-panel" data-panel="home"><button id="bold"></button><button data-history-action="undo"></button></section>
    <section class="ribbon-panel" data-panel="review"><button id="newCommentButton"></button><button id="trackChangesButton"></button><button id="protectButton"></button></section>
    <div id="pageStack"><div class="page-content" contenteditable="true"></div></div>
    <div id="protectionDialog" class="modal hidden"><input id="protectEditingCheckbox" type="checkbox"><input id="protectAllowCommentsCheckbox" type="checkbox">
    <label id="protectCurrentPasswordRow"><input id="protectCurrentPassword"></label><input id="protectPassword"><input id="protectPasswordConfirm"></div>`;
  const model = { review: { trackChanges: false }, protection };
  const log = [];
  const ctl = RV.createReviewController({
    $: (s) => doc.querySelector(s), $$: (s) => Array.from(doc.querySelectorAll(s)), stack: doc.getElementById('pageStack'), tr: (k, f) => f,
    getModel: () => model, showToast: (t) => log.push(t), pushHistory: (l) => log.push('history: ' + l), markDirty: () => {},
    ui: { protectionPasswordHash: async (p) => 'hash:' + p, verifyProtectionPassword: async (p, h) => h === 'hash:' + p }
  });
  const fill = (o) => {
    ctl.openProtectionDialog();
    if ('enable' in o) doc.getElementById('protectEditingCheckbox').checked = o.enable;
    if ('comments' in o) doc.getElementById('protectAllowCommentsCheckbox').checked = o.comments;
    doc.getElementById('protectCurrentPassword').value = o.current || '';
    doc.getElementById('protectPassword').value = o.password || '';
    doc.getElementById('protectPasswordConfirm').value = o.confirm == null ? (o.password || '') : o.confirm;
    return ctl.applyProtectionDialog();
  };
  return { ctl, model, log, fill };
}

test('protection: the dialog checks passwords, locks the pages and editing panels, and unlocks with the password', async () => {
  const { ctl, model, log, fill } = protectionEnv({ enabled: false, allowComments: true, passwordHash: '' });
  assert.equal(await fill({ enable: true }), false);
  assert.equal(log.pop(), 'A password is required to enable protection.');
  assert.equal(await fill({ enable: true, password: 'a', confirm: 'b' }), false);
  assert.equal(log.pop(), 'Passwords do not match.');
  assert.equal(await fill({ enable: true, password: 'secret' }), true);
  assert.deepEqual(plain(model.protection), { enabled: true, allowComments: true, passwordHash: 'hash:secret' });
  assert.ok(ctl.isDocumentProtected());
  assert.equal(doc.querySelector('.page-content').getAttribute('contenteditable'), 'false');
  assert.ok(doc.body.classList.contains('document-protected'));
  assert.equal(doc.getElementById('bold').disabled, true);
  assert.equal(doc.querySelector('[data-history-action]').disabled, false, 'undo stays');
  assert.equal(doc.getElementById('protectButton').getAttribute('aria-pressed'), 'true');
  assert.equal(ctl.toggleTrackChanges(), false);
  assert.equal(log.pop(), 'The document is protected from editing.');
  ctl.openProtectionDialog();
  assert.ok(!doc.getElementById('protectCurrentPasswordRow').classList.contains('hidden'), 'the current password is asked for');
  assert.equal(await fill({ enable: false, current: 'wrong' }), false);
  assert.equal(log.pop(), 'Incorrect password.');
  assert.ok(ctl.isDocumentProtected());
  assert.equal(await fill({ enable: false, current: 'secret' }), true);
  assert.deepEqual(plain(model.protection), { enabled: false, allowComments: true, passwordHash: '' }, 'disabling clears the password');
  assert.equal(doc.getElementById('bold').disabled, false);
  assert.equal(doc.querySelector('.page-content').getAttribute('contenteditable'), 'true');
  assert.equal(await fill({ enable: true }), false, 'the next protection needs a new password');
  assert.ok(log.includes('history: Document protection changed'));
});

test('tracking toggles with its history step and shows the change count on its button', () => {
  const { ctl, model, log } = protectionEnv({ enabled: false });
  doc.getElementById('pageStack').innerHTML = `<div class="page-content"><p>${INS('c1', 'x')}${DEL('c2', 'y')}</p></div>`;
  assert.equal(ctl.toggleTrackChanges(), true);
  assert.equal(model.review.trackChanges, true);
  assert.deepEqual(log.splice(0), ['history: Track changes enabled', 'Track changes enabled.']);
  const b = doc.getElementById('trackChangesButton');
  assert.equal(b.getAttribute('aria-pressed'), 'true');
  assert.equal(b.title, 'Track changes · 2 changes');
  ctl.toggleTrackChanges();
  assert.equal(model.review.trackChanges, false);
  assert.deepEqual(log, ['history: Track changes disabled', 'Track changes disabled.']);
});

test('tracked typing: text composed by an input method or a dead key becomes one insertion, once', () => {
  doc.body.innerHTML = '<div id="pageStack"><div class="page-content" contenteditable="true"><p data-doc-block-id="a">cafe</p></div></div>';
  const stack = doc.getElementById('pageStack');
  const log = [];
  let n = 0;
  const ed = RV.createTrackedEditing({
    document: doc, stack, tr: (k, f) => f, newId: (p) => p + '-' + (++n), isTrackingChanges: () => true, isDocumentProtected: () => false,
    captureLogicalSelection: () => null, restoreLogicalSelection: () => true, canonicalBlocks: () => [], distributeHtml: () => {},
    serializeBlocks: () => '', commitLocal: (label) => log.push(label), commitStructural: (label) => log.push(label)
  });
  const p = stack.querySelector('p');
  // The composition has put "é" into the text; the caret is after it.
  p.firstChild.insertData(4, 'é');
  win.getSelection().setBaseAndExtent(p.firstChild, 5, p.firstChild, 5);
  assert.equal(ed.afterComposition('é'), true);
  assert.equal(p.innerHTML, 'cafe' + mark('ins', 'insert', 'change-1').replace('data-doc-change-time="t"', 'data-doc-change-time="' + p.querySelector('ins').getAttribute('data-doc-change-time') + '"') + 'é</ins>');
  assert.equal(p.textContent, 'cafeé');
  assert.equal(ed.afterComposition('é'), false, 'text already inside an insertion is not marked twice');
  assert.equal(p.querySelectorAll('ins').length, 1);
  assert.deepEqual(plain(log), ['Tracked insertion']);
});
