// TalvoDocumentObjectTransformController: the transform box drawn over the selected pictures, shapes
// and charts (handles for resizing and rotating one object, or the group box of several), the pointer
// sessions on those handles, and the smart guides of a snapped move. The overlay lives on the page
// element, never inside its content, so it never reaches the saved document; a session changes only
// the live element until pointer-up, where one commit records one undo step.
(function () {
  'use strict';
  const VERSION = '1.0.0';
  const MISSING = 'TalvoDocumentObjectTransformController: missing dependencies';
  const MM_TO_PX = 96 / 25.4;
  const MIN_SIZE_MM = 5;
  const MAX_SIZE_MM = 300;
  const MIN_DRAG_PX = 2;
  const ROTATE_SNAP_DEG = 15;
  const FLOATING = 'img.doc-image,.doc-shape,.doc-chart,.doc-connector';
  const HANDLE = '[data-doc-resize-handle],[data-doc-rotate-handle],[data-doc-group-resize-handle],[data-doc-group-rotate-handle]';

  const num = (v, fallback) => {
    const n = Number(v);
    return v === null || v === undefined || v === '' || !Number.isFinite(n) ? fallback : n;
  };
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const r1 = (v) => Math.round(v * 10) / 10 + 0;
  const r2 = (v) => Math.round(v * 100) / 100 + 0;

  // A resized box kept within the size fields' bounds; the far edge of a west or north handle stays
  // put, and a locked ratio shrinks both sides together.
  function boundedResize(box, handle, locked) {
    let { x, y, width, height } = box;
    const right = x + width; const bottom = y + height;
    if (locked) {
      const over = Math.max(width / MAX_SIZE_MM, height / MAX_SIZE_MM, 1);
      width /= over; height /= over;
    }
    width = clamp(width, MIN_SIZE_MM, MAX_SIZE_MM);
    height = clamp(height, MIN_SIZE_MM, MAX_SIZE_MM);
    if (String(handle).includes('w')) x = right - width;
    if (String(handle).includes('n')) y = bottom - height;
    return { x, y, width, height };
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'stack', 'selection', 'layout', 'zoom', 'commit', 'graphics'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const win = doc.defaultView || window;
    const G = d.graphics;
    const L = d.layout;
    const sel = d.selection;
    const tr = typeof d.tr === 'function' ? d.tr : (k, f) => f;
    const zoom = () => Math.max(0.1, num(d.zoom(), 1));
    const editable = typeof d.editable === 'function' ? d.editable : () => true;
    let session = null;
    // Modifier keys as the keyboard reports them: some synthesised pointer events lack their flags.
    const held = { shift: false };
    const shiftOf = (e) => !!(e.shiftKey || held.shift);

    const kindOf = (el) => (el.tagName === 'IMG' ? 'image' : el.classList.contains('doc-shape') ? 'shape' : el.classList.contains('doc-chart') ? 'chart' : el.classList.contains('doc-connector') ? 'connector' : '');
    const isCharacter = (el) => el.getAttribute('data-anchor') === 'character';
    const locked = (el) => el.getAttribute('data-object-locked') === '1';
    function aspectLocked(el) {
      const v = el.getAttribute('data-lock-aspect');
      return v === '1' || (v === null && kindOf(el) === 'image');
    }
    function floatingSelection() { return sel.selected().filter((el) => el.matches(FLOATING)); }

    // Drawn px per page px of a page (the slicing kernel's measure).
    const drawnScale = d.drawnScale || (win.TalvoDtpTextFlow && win.TalvoDtpTextFlow.drawnScale) || (() => 1);
    // Rectangles of the page relative to the page element, in its own (unzoomed) pixels.
    function pageBox(el, page) {
      const r = el.getBoundingClientRect();
      const p = page.getBoundingClientRect();
      const z = drawnScale(page, p);
      return { left: (r.left - p.left) / z, top: (r.top - p.top) / z, width: r.width / z, height: r.height / z };
    }

    function clearOverlay() {
      for (const n of d.stack.querySelectorAll('.doc-object-transform-box:not(.doc-table-transform-box)')) n.remove();
    }

    function makeBox(page, geo, options) {
      const box = doc.createElement('div');
      box.className = 'doc-object-transform-box' + (options.group ? ' doc-group-transform-box' : '');
      box.setAttribute('data-doc-generated', 'object-transform');
      if (options.group) box.setAttribute('data-doc-group-transform', '1');
      else box.setAttribute('data-doc-transform-object', options.id);
      box.setAttribute('contenteditable', 'false');
      const st = box.style;
      st.left = r2(geo.cx - geo.width / 2) + 'px';
      st.top = r2(geo.cy - geo.height / 2) + 'px';
      st.width = r2(geo.width) + 'px';
      st.height = r2(geo.height) + 'px';
      if (geo.rotation) st.transform = 'rotate(' + geo.rotation + 'deg)';
      G.renderSelectionHandles(box, {
        locked: options.locked,
        rotation: options.rotation !== false,
        resizeClass: 'doc-resize-handle',
        resizeDataKey: options.group ? 'data-doc-group-resize-handle' : 'data-doc-resize-handle',
        rotationClass: 'doc-rotation-handle',
        rotationDataKey: options.group ? 'data-doc-group-rotate-handle' : 'data-doc-rotate-handle',
        rotateTitle: tr('rotate', 'Rotate')
      });
      for (const h of box.querySelectorAll('[data-doc-rotate-handle],[data-doc-group-rotate-handle]')) h.setAttribute('title', tr('rotate', 'Rotate'));
      page.appendChild(box);
      return box;
    }

    // The centre from the element's drawn rectangle, the size from its style (unrotated), as the
    // object itself is rotated by a transform.
    function objectGeometry(el, page) {
      const b = pageBox(el, page);
      return {
        cx: b.left + b.width / 2, cy: b.top + b.height / 2,
        width: Math.max(1, L.elementMm(el, 'width') * MM_TO_PX), height: Math.max(1, L.elementMm(el, 'height') * MM_TO_PX),
        rotation: num(el.getAttribute('data-rotation'), 0)
      };
    }

    // The box is redrawn on every move of a handle or a drag: whoever shows the object's numbers follows.
    const afterRender = typeof d.onOverlay === 'function' ? d.onOverlay : () => {};
    function render() {
      const box = drawOverlay();
      afterRender();
      return box;
    }
    function drawOverlay() {
      clearOverlay();
      const list = floatingSelection();
      const primary = sel.primary();
      if (!list.length || !primary) return null;
      const page = primary.closest('.doc-page');
      if (!page || list.some((el) => el.closest('.doc-page') !== page)) return null;
      if (list.length === 1) {
        const el = list[0];
        // A connector shows its two end handles instead of a box.
        if (kindOf(el) === 'connector') return null;
        return makeBox(page, objectGeometry(el, page), { id: el.getAttribute('data-doc-object-id'), locked: locked(el) || !editable(), rotation: kindOf(el) !== 'connector' });
      }
      const boxes = list.map((el) => pageBox(el, page));
      const u = G.unionBounds(boxes);
      return makeBox(page, { cx: u.cx, cy: u.cy, width: Math.max(1, u.width), height: Math.max(1, u.height), rotation: 0 },
        { group: true, locked: list.some(locked) || !editable() });
    }

    // ---- smart guides ----

    function clearSmartGuides() { for (const g of d.stack.querySelectorAll('.doc-smart-guide')) g.remove(); }
    // guides: [{axis, value (mm from the content's top-left)}], drawn across the whole content.
    function renderSmartGuides(content, guides) {
      clearSmartGuides();
      const page = content && content.closest('.doc-page');
      if (!page) return;
      const c = pageBox(content, page);
      for (const g of guides || []) {
        const line = doc.createElement('div');
        line.className = 'doc-smart-guide ' + (g.axis === 'x' ? 'vertical' : 'horizontal');
        line.setAttribute('data-doc-generated', 'smart-guide');
        line.setAttribute('data-guide-kind', g.kind || 'object');
        const at = g.value * MM_TO_PX;
        if (g.axis === 'x') Object.assign(line.style, { left: r2(c.left + at) + 'px', top: r2(c.top) + 'px', height: r2(c.height) + 'px' });
        else Object.assign(line.style, { left: r2(c.left) + 'px', top: r2(c.top + at) + 'px', width: r2(c.width) + 'px' });
        page.appendChild(line);
      }
    }

    // ---- sizes and positions in millimetres ----

    function sizeOf(el) { return { width: L.elementMm(el, 'width'), height: L.elementMm(el, 'height') }; }
    function positionOf(el) { return { x: num(el.getAttribute('data-position-x-mm'), 0), y: num(el.getAttribute('data-position-y-mm'), 0) }; }
    function setSize(el, w, h) {
      el.style.width = r2(w) + 'mm';
      el.style.height = r2(h) + 'mm';
      if (el.tagName === 'IMG') el.style.maxWidth = 'none';
    }
    function setPosition(el, x, y) {
      el.setAttribute('data-position-x-mm', String(r1(x)));
      el.setAttribute('data-position-y-mm', String(r1(y)));
    }
    function relayout(el) {
      L.applyObjectLayout(el);
      L.applyObjectTransform(el);
    }

    // ---- pointer sessions on the handles ----

    // Reported rectangles turned into pointer (client) pixels.
    function clientScale(el) {
      return zoom() / drawnScale(el.closest('.doc-page') || d.stack.querySelector('.doc-page'));
    }
    function clientCentre(el) {
      const r = el.getBoundingClientRect();
      const k = clientScale(el);
      return { x: (r.left + r.width / 2) * k, y: (r.top + r.height / 2) * k };
    }
    const mmPerClientPx = () => 1 / (zoom() * MM_TO_PX);

    function beginSingle(event, box, handleEl, rotate) {
      const id = box.getAttribute('data-doc-transform-object');
      const el = (id && sel.selected().find((n) => n.getAttribute('data-doc-object-id') === id)) || sel.primary();
      if (!el || locked(el) || !editable()) return false;
      const kind = kindOf(el);
      if (!['image', 'shape', 'chart'].includes(kind)) return false;
      const size = sizeOf(el);
      const pos = positionOf(el);
      const handle = rotate ? 'rotate' : handleEl.getAttribute('data-doc-resize-handle');
      const rotation = num(el.getAttribute('data-rotation'), 0);
      session = {
        kind: 'single', pointerId: event.pointerId, el, id: el.getAttribute('data-doc-object-id'), mode: rotate ? 'rotate' : 'resize', handle,
        startClient: { x: event.clientX, y: event.clientY }, moved: false,
        g: G.createTransformSession({ x: pos.x, y: pos.y, width: size.width, height: size.height, rotation }, rotate ? 'rotate' : 'resize',
          { x: event.clientX, y: event.clientY }, { handle, centre: clientCentre(el), deltaScale: mmPerClientPx(), minWidth: MIN_SIZE_MM, minHeight: MIN_SIZE_MM, minDrag: MIN_DRAG_PX, lockAspect: aspectLocked(el) })
      };
      return true;
    }

    function beginGroup(event, handleEl, rotate) {
      const list = floatingSelection().filter((el) => !isCharacter(el) && kindOf(el) !== 'connector');
      if (list.length < 2 || list.some(locked) || !editable()) return false;
      const snapshot = G.selectionTransformSnapshot(list, {
        bounds: (el) => Object.assign(positionOf(el), sizeOf(el)),
        rotation: (el) => num(el.getAttribute('data-rotation'), 0)
      });
      const page = list[0].closest('.doc-page');
      const u = G.unionBounds(list.map((el) => pageBox(el, page)));
      const p = page.getBoundingClientRect();
      const z = zoom();
      const k = clientScale(page);
      session = {
        kind: 'group', pointerId: event.pointerId, list, ids: list.map((el) => el.getAttribute('data-doc-object-id')), mode: rotate ? 'rotate' : 'resize',
        handle: rotate ? 'rotate' : handleEl.getAttribute('data-doc-group-resize-handle'), snapshot, source: G.snapshotBounds(snapshot),
        centre: { x: p.left * k + u.cx * z, y: p.top * k + u.cy * z },
        startClient: { x: event.clientX, y: event.clientY }, moved: false
      };
      return true;
    }

    function onPointerDown(event) {
      if (session || event.button !== 0) return;
      const handleEl = event.target && event.target.closest ? event.target.closest(HANDLE) : null;
      const box = handleEl && handleEl.closest('.doc-object-transform-box');
      if (!box || !d.stack.contains(box)) return;
      event.preventDefault();
      event.stopPropagation();
      const rotate = handleEl.hasAttribute('data-doc-rotate-handle') || handleEl.hasAttribute('data-doc-group-rotate-handle');
      const ok = box.hasAttribute('data-doc-group-transform') ? beginGroup(event, handleEl, rotate) : beginSingle(event, box, handleEl, rotate);
      if (ok && handleEl.setPointerCapture) { try { handleEl.setPointerCapture(event.pointerId); } catch (err) { /* the document listeners still follow */ } }
    }

    function updateSingle(event) {
      const s = session;
      const point = { x: event.clientX, y: event.clientY };
      const patch = G.updateTransformSession(s.g, point, { snap: shiftOf(event), snapStep: ROTATE_SNAP_DEG, lockAspect: s.g.lockAspect || shiftOf(event) });
      if (s.mode === 'rotate') {
        s.el.setAttribute('data-rotation', String(patch.rotation));
      } else {
        const b = boundedResize(patch, s.handle, s.g.lockAspect || shiftOf(event));
        setSize(s.el, b.width, b.height);
        if (!isCharacter(s.el)) setPosition(s.el, b.x, b.y);
      }
      relayout(s.el);
    }

    function updateGroup(event) {
      const s = session;
      const dx = (event.clientX - s.startClient.x) * mmPerClientPx();
      const dy = (event.clientY - s.startClient.y) * mmPerClientPx();
      let out;
      if (s.mode === 'rotate') {
        const delta = G.rotationDelta(s.centre, s.startClient, { x: event.clientX, y: event.clientY }, 0, { snap: shiftOf(event), snapStep: ROTATE_SNAP_DEG });
        out = G.applySelectionRotationSnapshot(s.snapshot, s.source, delta);
        for (const o of out) o.object.setAttribute('data-rotation', String(r1(o.rotation) % 360));
      } else {
        const target = G.multiResizeBounds(s.handle, s.source, dx, dy, { minWidth: MIN_SIZE_MM, minHeight: MIN_SIZE_MM, lockAspect: shiftOf(event) });
        out = G.applySelectionTransformSnapshot(s.snapshot, s.source, target, { minWidth: MIN_SIZE_MM, minHeight: MIN_SIZE_MM });
        for (const o of out) setSize(o.object, Math.min(MAX_SIZE_MM, o.width), Math.min(MAX_SIZE_MM, o.height));
      }
      for (const o of out) { setPosition(o.object, o.x, o.y); relayout(o.object); }
    }

    function onPointerMove(event) {
      const s = session;
      if (!s || event.pointerId !== s.pointerId) return;
      event.preventDefault();
      const z = zoom();
      if (!s.moved && Math.hypot(event.clientX - s.startClient.x, event.clientY - s.startClient.y) / z < MIN_DRAG_PX) return;
      s.moved = true;
      if (s.kind === 'single') updateSingle(event); else updateGroup(event);
      render();
    }

    function onPointerUp(event) {
      const s = session;
      if (!s || event.pointerId !== s.pointerId) return;
      session = null;
      event.preventDefault();
      if (!s.moved) return;
      const label = s.mode === 'rotate' ? tr('historyObjectTransformed', 'Object transformed') : tr('historyObjectResized', 'Object resized');
      const members = s.kind === 'single' ? [s.el] : s.list;
      for (const el of members) if (el.isConnected) L.reconcileParagraphWrapFlow(el, { autoSide: true });
      d.commit(label, { relayout: members.some((el) => el.isConnected && L.flowObjectNeedsFullRepagination(el)) });
    }

    function install() {
      doc.addEventListener('pointerdown', onPointerDown, true);
      doc.addEventListener('pointermove', onPointerMove, true);
      doc.addEventListener('pointerup', onPointerUp, true);
      doc.addEventListener('pointercancel', onPointerUp, true);
      win.addEventListener('resize', () => render());
      const track = (e) => { if (e.key === 'Shift') held.shift = e.type === 'keydown'; };
      doc.addEventListener('keydown', track, true);
      doc.addEventListener('keyup', track, true);
      win.addEventListener('blur', () => { held.shift = false; });
      sel.onChange(() => render());
    }

    return Object.freeze({ VERSION, install, render, clearOverlay, renderSmartGuides, clearSmartGuides, active: () => !!session, boundedResize });
  }

  window.TalvoDocumentObjectTransformController = Object.freeze({ VERSION, MIN_SIZE_MM, MAX_SIZE_MM, boundedResize, create });
})();
