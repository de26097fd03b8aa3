// TalvoDocumentObjectDragController: moves floating pictures, shapes and charts with the pointer (within
// a page, onto another page, with smart-guide snapping and automatic scrolling) and with the arrow
// keys. Intermediate positions live only on the live page; the document changes once, at the end of
// the gesture or per key press, through the caller's commit. Character-anchored objects never move here.
(function () {
  'use strict';
  const VERSION = '0.5.0';
  const MISSING = 'TalvoDocumentObjectDragController: missing dependencies';
  const MM_TO_PX = 96 / 25.4;
  const DRAG_START_PX = 3;
  const SCROLL_BAND_PX = 56;
  const SCROLL_MIN_PX = 8;
  const SCROLL_MAX_PX = 34;
  const PAGE_SIDE_SLACK_PX = 32;
  const PAGE_NEAR_PX = 96;
  const REALIGN_ROUNDS = 3;
  const REALIGN_PX = 0.75;
  const NUDGE_MM = 1;
  const NUDGE_BIG_MM = 5;
  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart';
  const ARROWS = Object.freeze({ ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] });

  const num = (v, fallback) => {
    const n = Number(v);
    return v === null || v === undefined || v === '' || !Number.isFinite(n) ? fallback : n;
  };
  const r1 = (v) => Math.round(v * 10) / 10 + 0;

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'selection', 'layout', 'zoom', 'commit', 'transform', 'overlay'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    const L = d.layout;
    const xf = d.transform;
    const sel = d.selection;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const zoom = () => Math.max(0.1, num(d.zoom(), 1));
    const editable = typeof d.editable === 'function' ? d.editable : () => true;
    const snapSettings = typeof d.snapSettings === 'function' ? d.snapSettings : () => ({ snapEnabled: true, snapToObjects: true, snapToPage: true });
    let state = null;
    // Modifier keys as the keyboard reports them: some synthesised pointer events lack their flags.
    const held = { shift: false, alt: false };
    const shiftOf = (e) => !!(e.shiftKey || held.shift);
    const altOf = (e) => !!(e.altKey || held.alt);

    const pages = () => Array.from(d.stack.querySelectorAll(':scope > .doc-page'));
    const isCharacter = (el) => el.getAttribute('data-anchor') === 'character';
    const isPageAnchored = (el) => el.getAttribute('data-anchor') === 'page';
    const locked = (el) => el.getAttribute('data-object-locked') === '1';
    // Rectangles as reported, turned into client (pointer) pixels, and into unzoomed page pixels.
    const drawnScale = d.drawnScale || (win.TalvoDtpTextFlow && win.TalvoDtpTextFlow.drawnScale) || (() => 1);
    const rectZoom = (el) => drawnScale(el.closest('.doc-page') || d.stack.querySelector('.doc-page'));
    function clientRect(el) {
      const r = el.getBoundingClientRect();
      const k = zoom() / rectZoom(el);
      return { left: r.left * k, top: r.top * k, right: r.right * k, bottom: r.bottom * k, width: r.width * k, height: r.height * k };
    }
    const mmPerClientPx = () => 1 / (zoom() * MM_TO_PX);
    // A box in millimetres relative to the page content's top-left corner.
    function boxMm(el, content) {
      const r = clientRect(el); const c = clientRect(content); const k = mmPerClientPx();
      return { left: (r.left - c.left) * k, top: (r.top - c.top) * k, right: (r.right - c.left) * k, bottom: (r.bottom - c.top) * k };
    }
    function pageBoundsMm(content) { return boxMm(content.closest('.doc-page'), content); }
    // The visible part of a cropped picture.
    function snapBounds(el, content) {
      const b = boxMm(el, content);
      const c = (side) => Math.min(90, Math.max(0, num(el.getAttribute('data-crop-' + side), 0))) / 100;
      const w = b.right - b.left; const h = b.bottom - b.top;
      return { left: b.left + w * c('left'), right: b.right - w * c('right'), top: b.top + h * c('top'), bottom: b.bottom - h * c('bottom') };
    }
    // A right-side paragraph wrap keeps its x as a (negative) offset from the content's right edge: a move
    // right raises it like any other x, but a left-based position cannot be carried over to it.
    const rightBased = (el) => !isPageAnchored(el) && /right$/.test(el.getAttribute('data-wrap') || '');
    function storedOf(el) { return xf.objectPositionValues(el); }
    function store(el, x, y) {
      el.setAttribute('data-position-x-mm', String(r1(x)));
      el.setAttribute('data-position-y-mm', String(r1(y)));
      L.applyObjectLayout(el);
    }
    function moveTo(m, dx, dy) {
      store(m.el, m.start.x + dx + m.corr.x, m.start.y + dy + m.corr.y);
    }

    // ---- pages under the pointer ----

    function pageAt(x, y) {
      const list = pages();
      for (const p of list) {
        const r = clientRect(p);
        if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return p;
      }
      let best = null; let bestDist = Infinity;
      for (const p of list) {
        const r = clientRect(p);
        if (x < r.left - PAGE_SIDE_SLACK_PX || x > r.right + PAGE_SIDE_SLACK_PX) continue;
        const dx = Math.max(r.left - x, 0, x - r.right);
        const dy = Math.max(r.top - y, 0, y - r.bottom);
        const dist = Math.hypot(dx, dy);
        if (dist < bestDist) { best = p; bestDist = dist; }
      }
      return bestDist <= PAGE_NEAR_PX ? best : null;
    }

    // Puts the element's top-left where the pointer minus the grab offset wants it.
    function realign(el, wantX, wantY) {
      for (let round = 0; round < REALIGN_ROUNDS; round += 1) {
        const r = clientRect(el);
        const ex = wantX - r.left; const ey = wantY - r.top;
        if (Math.abs(ex) < REALIGN_PX && Math.abs(ey) < REALIGN_PX) break;
        const p = storedOf(el);
        store(el, p.x + ex * mmPerClientPx(), p.y + ey * mmPerClientPx());
        if (!isPageAnchored(el)) L.reconcileParagraphWrapFlow(el, { autoSide: true });
      }
    }

    // A single dragged object crossing onto another page joins that page's content.
    function changePage(s, event) {
      const m = s.members[0];
      const target = pageAt(event.clientX, event.clientY);
      const content = target && target.querySelector('.page-content');
      if (!content || content === m.el.closest('.page-content')) return false;
      const el = m.el;
      const wantX = event.clientX - s.grab.x; const wantY = event.clientY - s.grab.y;
      if (isPageAnchored(el)) {
        content.appendChild(el);
        el.setAttribute('data-anchor-page-index', String(pages().indexOf(target)));
        el.setAttribute('data-anchor-section-id', target.getAttribute('data-section-id') || '');
      } else {
        const blocks = Array.from(content.children).filter((b) => b !== el && !b.hasAttribute('data-doc-generated') && !b.matches(FLOATING) && b.getAttribute('data-anchor') !== 'page');
        const below = blocks.find((b) => { const r = clientRect(b); return r.top + r.height / 2 > event.clientY; });
        if (below) content.insertBefore(el, below); else content.appendChild(el);
        const anchor = below || blocks[blocks.length - 1];
        if (anchor && typeof d.ensureBlockId === 'function') el.setAttribute('data-anchor-block-id', d.ensureBlockId(anchor) || '');
        else if (!anchor) el.removeAttribute('data-anchor-block-id');
      }
      const c = clientRect(content);
      const css = { x: (wantX - c.left) * mmPerClientPx(), y: (wantY - c.top) * mmPerClientPx() };
      const stored = isPageAnchored(el) ? xf.storedObjectPositionFromCss(el, css, L.frameFor(el)) : { x: rightBased(el) ? storedOf(el).x : css.x, y: 0 };
      store(el, stored.x, stored.y);
      realign(el, wantX, wantY);
      s.touched.add(content);
      s.crossPage = true;
      s.startClient = { x: event.clientX, y: event.clientY };
      m.start = storedOf(el);
      m.corr = { x: 0, y: 0 };
      return true;
    }

    function autoScroll(event) {
      const scroller = typeof d.scroller === 'function' ? d.scroller() : null;
      if (!scroller) return;
      const r = scroller.getBoundingClientRect();
      const below = event.clientY - (r.bottom - SCROLL_BAND_PX);
      const above = r.top + SCROLL_BAND_PX - event.clientY;
      const step = (depth) => Math.max(SCROLL_MIN_PX, Math.min(SCROLL_MAX_PX, 0.8 * depth));
      if (below > 0) scroller.scrollTop += step(below);
      else if (above > 0) scroller.scrollTop -= step(above);
    }

    function snapDelta(s, rawX, rawY, event) {
      const set = snapSettings();
      const content = s.members[0].el.closest('.page-content');
      const snapping = set.snapEnabled !== false && !altOf(event) && s.members.every((m) => isPageAnchored(m.el));
      if (!snapping) {
        d.overlay.clearSmartGuides();
        return xf.moveSnap({ left: 0, top: 0, right: 0, bottom: 0 }, rawX, rawY, { axisLock: shiftOf(event), toPage: false, toObjects: false });
      }
      const ids = new Set(s.members.map((m) => m.el));
      const others = Array.from(content.querySelectorAll(FLOATING)).filter((el) => !ids.has(el) && isPageAnchored(el)).map((el) => snapBounds(el, content));
      const union = s.members.reduce((u, m) => (u ? { left: Math.min(u.left, m.bounds.left), top: Math.min(u.top, m.bounds.top), right: Math.max(u.right, m.bounds.right), bottom: Math.max(u.bottom, m.bounds.bottom) } : Object.assign({}, m.bounds)), null);
      const out = xf.moveSnap(union, rawX, rawY, { page: pageBoundsMm(content), objects: others, toPage: set.snapToPage !== false, toObjects: set.snapToObjects !== false, axisLock: shiftOf(event) });
      d.overlay.renderSmartGuides(content, out.guides);
      return out;
    }

    // ---- the pointer gesture ----

    function begin(event) {
      if (state || event.button !== 0 || !editable()) return false;
      if (typeof d.connectorDrawing === 'function' && d.connectorDrawing()) return false;
      const el = event.target && event.target.closest ? event.target.closest(FLOATING) : null;
      if (!el || !d.stack.contains(el) || !el.closest('.page-content') || isCharacter(el) || locked(el)) return false;
      const content = el.closest('.page-content');
      const chosen = sel.selected().filter((n) => n.matches(FLOATING) && !isCharacter(n) && n.closest('.page-content') === content);
      const list = chosen.length > 1 && chosen.includes(el) ? chosen : [el];
      if (list.some(locked)) return false;
      const r = clientRect(el);
      state = {
        el, id: el.getAttribute('data-doc-object-id'), pointerId: event.pointerId,
        startClient: { x: event.clientX, y: event.clientY }, grab: { x: event.clientX - r.left, y: event.clientY - r.top },
        members: list.map((m) => {
          xf.clearObjectPositionAlignment(m, L.frameFor(m));
          return { el: m, id: m.getAttribute('data-doc-object-id'), start: storedOf(m), bounds: snapBounds(m, content), corr: { x: 0, y: 0 } };
        }),
        touched: new Set([content]), crossPage: false, moved: false
      };
      doc.body.classList.add('doc-object-drag-pending');
      return true;
    }

    function update(event) {
      const s = state;
      if (!s || event.pointerId !== s.pointerId) return;
      if (!s.moved && Math.hypot(event.clientX - s.startClient.x, event.clientY - s.startClient.y) < DRAG_START_PX) return;
      s.moved = true;
      event.preventDefault();
      autoScroll(event);
      if (s.members.length === 1 && changePage(s, event)) { d.overlay.clearSmartGuides(); d.overlay.render(); return; }
      if (s.crossPage) {
        realign(s.members[0].el, event.clientX - s.grab.x, event.clientY - s.grab.y);
      } else {
        let dx = (event.clientX - s.startClient.x) * mmPerClientPx();
        let dy = (event.clientY - s.startClient.y) * mmPerClientPx();
        if (s.members.length > 1) {
          const content = s.members[0].el.closest('.page-content');
          const page = pageBoundsMm(content);
          const g = xf.constrainedGroupDeltaMm(s.members.map((m) => ({ bounds: m.bounds, page })), dx, dy);
          dx = g.x; dy = g.y;
        }
        const snapped = snapDelta(s, dx, dy, event);
        for (const m of s.members) {
          const want = { x: m.start.x + snapped.x + m.corr.x, y: m.start.y + snapped.y + m.corr.y };
          moveTo(m, snapped.x, snapped.y);
          if (s.members.length === 1) L.clampToPage(m.el);
          if (!isPageAnchored(m.el)) L.reconcileParagraphWrapFlow(m.el, { autoSide: true });
          if (s.members.length === 1) {
            const got = storedOf(m.el);
            m.corr = { x: m.corr.x + (got.x - want.x), y: m.corr.y + (got.y - want.y) };
          }
        }
      }
      for (const m of s.members) m.el.classList.add('doc-object-dragging');
      d.overlay.render();
    }

    function end(event) {
      const s = state;
      if (!s || event.pointerId !== s.pointerId) return;
      state = null;
      doc.body.classList.remove('doc-object-drag-pending');
      d.overlay.clearSmartGuides();
      for (const m of s.members) m.el.classList.remove('doc-object-dragging');
      // A drag that never moved is a click: the click decides about the selection.
      if (!s.moved) return;
      for (const m of s.members) m.el.removeAttribute('data-talvo-additive-pointer-selected');
      // The click that ends a drag is not a click on the object.
      const swallow = (e) => { e.stopPropagation(); e.preventDefault(); };
      doc.addEventListener('click', swallow, { capture: true, once: true });
      win.setTimeout(() => doc.removeEventListener('click', swallow, true), 0);
      if (event.type === 'pointerup' && s.members.length === 1 && changePage(s, event)) realign(s.members[0].el, event.clientX - s.grab.x, event.clientY - s.grab.y);
      else for (const m of s.members) if (!isPageAnchored(m.el)) L.reconcileParagraphWrapFlow(m.el, { autoSide: true });
      finish(s.members.map((m) => m.el), tr('historyObjectMoved', 'Object moved'));
    }

    function finish(list, label) {
      const live = list.filter((el) => el.isConnected);
      d.commit(label, { relayout: live.some((el) => L.flowObjectNeedsFullRepagination(el)) });
    }

    // ---- the arrow keys ----

    function nudgeSelectedObject(event) {
      const step = ARROWS[event && event.key];
      const primary = sel.primary();
      if (!step || !primary || !primary.matches(FLOATING) || isCharacter(primary) || !editable()) return false;
      const content = primary.closest('.page-content');
      if (!content) return false;
      const all = sel.selected().filter((el) => el.matches(FLOATING) && !isCharacter(el));
      const members = all.length > 1 ? all.filter((el) => isPageAnchored(el) && el.closest('.page-content') === content) : [primary];
      if (!members.length || members.some(locked)) return true;
      const size = shiftOf(event) ? NUDGE_BIG_MM : NUDGE_MM;
      let dx = step[0] * size; let dy = step[1] * size;
      if (members.length > 1) {
        const page = pageBoundsMm(content);
        const g = xf.constrainedGroupDeltaMm(members.map((el) => ({ bounds: snapBounds(el, content), page })), dx, dy);
        dx = g.x; dy = g.y;
      }
      for (const el of members) {
        xf.clearObjectPositionAlignment(el, L.frameFor(el));
        const p = storedOf(el);
        store(el, p.x + dx, p.y + dy);
        if (members.length === 1) L.clampToPage(el);
        if (!isPageAnchored(el)) L.reconcileParagraphWrapFlow(el, { autoSide: true });
      }
      finish(members, tr('historyObjectMoved', 'Object moved'));
      return true;
    }

    function install() {
      doc.addEventListener('pointerdown', (e) => { if (begin(e)) e.preventDefault(); }, true);
      doc.addEventListener('pointermove', update, true);
      doc.addEventListener('pointerup', end, true);
      doc.addEventListener('pointercancel', end, true);
      const track = (e) => {
        if (e.key === 'Shift') held.shift = e.type === 'keydown';
        if (e.key === 'Alt') held.alt = e.type === 'keydown';
      };
      doc.addEventListener('keydown', track, true);
      doc.addEventListener('keyup', track, true);
      win.addEventListener('blur', () => { held.shift = false; held.alt = false; });
    }

    return Object.freeze({ VERSION, install, begin, update, end, nudgeSelectedObject, state: () => state, pageAt });
  }

  window.TalvoDocumentObjectDragController = Object.freeze({ VERSION, NUDGE_MM, NUDGE_BIG_MM, create });
})();
