// One-line editor cases: a tiny document of pages (separated by "<page>") with the selection marked by
// "[" (anchor) and "]" (focus) inside the text ("[]" is a caret), turned into live page markup with a DOM
// selection, and read back the same way so expected documents can be written beside the action.

/** Builds the page stack in `win` from `spec` and places the selection. Returns the stack element. */
export function setupPages(win, spec) {
  const doc = win.document;
  let stack = doc.getElementById('pageStack');
  if (!stack) {
    stack = doc.createElement('div');
    stack.id = 'pageStack';
    doc.body.appendChild(stack);
  }
  stack.innerHTML = spec.split('<page>').map((html, i) =>
    `<section class="doc-page" data-page="${i + 1}"><div class="page-content" contenteditable="true">${html}</div></section>`).join('');
  placeMarkers(win, stack);
  return stack;
}

function placeMarkers(win, rootEl) {
  const doc = win.document;
  const walker = doc.createTreeWalker(rootEl, 4);
  const found = {};
  const texts = [];
  while (walker.nextNode()) texts.push(walker.currentNode);
  for (const t of texts) {
    for (;;) {
      const i = t.nodeValue.search(/[[\]]/);
      if (i < 0) break;
      const mark = t.nodeValue[i];
      t.nodeValue = t.nodeValue.slice(0, i) + t.nodeValue.slice(i + 1);
      found[mark === '[' ? 'anchor' : 'focus'] = { node: t, offset: i };
    }
  }
  // Markers may also stand as empty elements <a-></a-> / <f-></f-> where no text exists.
  for (const [tag, key] of [['a-', 'anchor'], ['f-', 'focus']]) {
    const el = rootEl.querySelector(tag);
    if (el) {
      const parent = el.parentNode;
      const offset = Array.prototype.indexOf.call(parent.childNodes, el);
      el.remove();
      found[key] = { node: parent, offset };
    }
  }
  const sel = doc.getSelection();
  sel.removeAllRanges();
  if (found.anchor) {
    const focus = found.focus || found.anchor;
    sel.setBaseAndExtent(found.anchor.node, found.anchor.offset, focus.node, focus.offset);
  }
}

/** Reads the pages back with "[" and "]" at the selection (a collapsed one as "[]"). */
export function readPages(win, stack) {
  const doc = win.document;
  const clone = stack.cloneNode(true);
  const sel = doc.getSelection();
  const path = (node) => {
    const steps = [];
    for (let n = node; n && n !== stack; n = n.parentNode) steps.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
    return steps;
  };
  const follow = (steps) => steps.reduce((n, i) => n.childNodes[i], clone);
  const marks = [];
  if (sel && sel.rangeCount && stack.contains(sel.anchorNode)) {
    marks.push({ node: follow(path(sel.anchorNode)), offset: sel.anchorOffset, text: sel.isCollapsed ? '[]' : '[' });
    if (!sel.isCollapsed) marks.push({ node: follow(path(sel.focusNode)), offset: sel.focusOffset, text: ']' });
  }
  // Insert the later mark first so the earlier offsets stay valid.
  marks.sort((a, b) => (a.node === b.node ? b.offset - a.offset : 0));
  for (const m of marks) {
    if (m.node.nodeType === 3) m.node.nodeValue = m.node.nodeValue.slice(0, m.offset) + m.text + m.node.nodeValue.slice(m.offset);
    else m.node.insertBefore(doc.createTextNode(m.text), m.node.childNodes[m.offset] || null);
  }
  return Array.from(clone.querySelectorAll('.page-content')).map((c) => c.innerHTML).join('<page>');
}
