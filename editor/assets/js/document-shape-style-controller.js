// TalvoDocumentShapeStyleController: the Shape Style dialog: fill (solid, gradient, picture, none),
// line, corners, shadow, glow, soft edges and reflection of the selected shape, read from its
// attributes and written back on Apply as one undo step. Cancel leaves the shape untouched.
(function () {
  'use strict';
  const VERSION = '0.1.0';
  const MISSING = 'TalvoDocumentShapeStyleController: missing dependencies';
  const PICTURE_SOURCE = /^data:image\//i;
  const FILL_TYPES = Object.freeze(['solid', 'gradient', 'image', 'none']);
  const LINE_STYLES = Object.freeze(['solid', 'dashed', 'dotted']);
  const FITS = Object.freeze(['cover', 'contain', 'stretch']);
  // Number fields: id, style field, low, high, the value an empty or broken field takes.
  const NUMBER_FIELDS = Object.freeze([
    ['shapeGradientAngle', 'gradientAngle', 0, 360, 0],
    ['shapeLineWidthDialog', 'lineWidth', 0, 12, 0],
    ['shapeRadius', 'radius', 0, 50, 0],
    ['shapeShadowAngleDialog', 'shadowAngle', 0, 359, 90],
    ['shapeShadowDistanceDialog', 'shadowDistance', 0, 100, 6],
    ['shapeShadowBlurDialog', 'shadowBlur', 0, 100, 12],
    ['shapeShadowOpacityDialog', 'shadowOpacity', 0, 100, 25],
    ['shapeGlowRadiusDialog', 'glowRadius', 0, 100, 8],
    ['shapeGlowOpacityDialog', 'glowOpacity', 0, 100, 38],
    ['shapeSoftEdgesDialog', 'softEdges', 0, 50, 0],
    ['shapeReflectionDistanceDialog', 'reflectionDistance', 0, 100, 4],
    ['shapeReflectionOpacityDialog', 'reflectionOpacity', 0, 100, 24],
    ['shapeReflectionBlurDialog', 'reflectionBlur', 0, 40, 1],
    ['shapeReflectionSizeDialog', 'reflectionSize', 5, 100, 58]
  ]);
  const COLOR_FIELDS = Object.freeze([
    ['shapeFillColor1Dialog', 'fillColor1'], ['shapeFillColor2Dialog', 'fillColor2'], ['shapeOutlineColorDialog', 'outlineColor'],
    ['shapeShadowColorDialog', 'shadowColor'], ['shapeGlowColorDialog', 'glowColor']
  ]);
  // Preset select -> its style field, its presets and the detail fields it governs.
  const PRESETS = Object.freeze({
    shapeShadowPresetDialog: { field: 'effectShadow', presets: ['none', 'soft', 'medium', 'strong'], details: ['shapeShadowColorDialog', 'shapeShadowAngleDialog', 'shapeShadowDistanceDialog', 'shapeShadowBlurDialog', 'shapeShadowOpacityDialog'] },
    shapeGlowPresetDialog: { field: 'effectGlow', presets: ['none', 'soft', 'medium', 'strong'], details: ['shapeGlowColorDialog', 'shapeGlowRadiusDialog', 'shapeGlowOpacityDialog'] },
    shapeReflectionPresetDialog: { field: 'effectReflection', presets: ['none', 'tight', 'half', 'full'], details: ['shapeReflectionDistanceDialog', 'shapeReflectionOpacityDialog', 'shapeReflectionBlurDialog', 'shapeReflectionSizeDialog'] }
  });

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const hex = (v) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v.trim()) ? v.trim().toLowerCase() : null);

  // A number field's value: empty or not a number gives its default; an entered 0 stays 0.
  function fieldNumber(raw, lo, hi, fallback) {
    const text = String(raw == null ? '' : raw).trim();
    const n = text === '' ? NaN : Number(text);
    return clamp(Number.isFinite(n) ? n : fallback, lo, hi);
  }

  function create(deps) {
    const d = deps || {};
    const need = ['document', 'tr', 'selectedShape', 'styleOf', 'writeStyle', 'renderShape', 'commit', 'pickPicture', 'showToast', 'graphics'];
    if (need.some((k) => !d[k])) throw new Error(MISSING);
    const doc = d.document;
    const G = d.graphics;
    const $ = (id) => doc.getElementById(id);
    let picture = null; // {src, name} chosen in the dialog, applied on Apply
    let target = null;

    function setPictureName(name) {
      const el = $('shapeStylePictureName');
      if (el) el.textContent = name || d.tr('noImageSelected', 'No image selected');
    }

    function open() {
      const shape = d.selectedShape();
      if (!shape) return false;
      target = shape.getAttribute('data-doc-object-id');
      picture = null;
      const s = d.styleOf(shape);
      const set = (id, v) => { const el = $(id); if (el) el.value = String(v); };
      set('shapeFillType', s.fillType);
      for (const [id, field] of COLOR_FIELDS) set(id, s[field]);
      for (const [id, field] of NUMBER_FIELDS) set(id, field === 'gradientAngle' ? clamp(s[field], 0, 360) : field === 'lineWidth' ? clamp(s[field], 0, 12) : field === 'radius' ? clamp(s[field], 0, 50) : s[field]);
      set('shapeLineStyle', s.lineStyle);
      set('shapeStylePictureFit', s.fillImageFit);
      setPictureName(s.fillImageSrc ? s.fillImageName || d.tr('image', 'Image') : '');
      for (const [id, spec] of Object.entries(PRESETS)) set(id, spec.presets.indexOf(s[spec.field]) >= 0 ? s[spec.field] : 'custom');
      return true;
    }

    // A preset choice fills its detail fields from the preset.
    function presetChanged(selectId) {
      const spec = PRESETS[selectId];
      const sel = $(selectId);
      if (!spec || !sel) return;
      const v = sel.value;
      let patch = {};
      if (selectId === 'shapeShadowPresetDialog' && v !== 'custom' && v !== 'none') patch = G.shadowPresetPatch(v, {});
      else if (selectId === 'shapeGlowPresetDialog' && v !== 'custom' && v !== 'none') patch = G.glowPresetPatch(v, {});
      else if (selectId === 'shapeReflectionPresetDialog' && v !== 'custom' && v !== 'none') patch = G.reflectionPresetPatch(v);
      for (const [id, field] of NUMBER_FIELDS) if (spec.details.indexOf(id) >= 0 && patch[field] !== undefined) $(id).value = String(patch[field]);
    }

    // Typing in a detail field makes its preset custom, unless the effect is off.
    function detailChanged(fieldId) {
      for (const [selectId, spec] of Object.entries(PRESETS)) {
        if (spec.details.indexOf(fieldId) < 0) continue;
        const sel = $(selectId);
        if (sel && sel.value !== 'none') sel.value = 'custom';
      }
    }

    async function choosePicture() {
      let pick;
      try { pick = await d.pickPicture(); } catch (err) {
        d.showToast(d.tr('imageInsertUnavailable', 'Could not insert image.') + ' ' + String((err && err.message) || err || ''));
        return false;
      }
      if (!pick || pick.canceled) return false;
      const src = pick.dataUrl || pick.url || '';
      if (!PICTURE_SOURCE.test(src)) { d.showToast(d.tr('imageInsertUnavailable', 'Could not insert image.')); return false; }
      picture = { src, name: String(pick.name || pick.fileName || '') };
      setPictureName(picture.name || d.tr('image', 'Image'));
      const type = $('shapeFillType');
      if (type) type.value = 'image';
      return true;
    }

    function apply() {
      const shape = d.selectedShape();
      if (!shape || shape.getAttribute('data-doc-object-id') !== target) { close(); return false; }
      const val = (id) => { const el = $(id); return el ? el.value : ''; };
      const style = {};
      style.fillType = FILL_TYPES.indexOf(val('shapeFillType')) >= 0 ? val('shapeFillType') : 'solid';
      for (const [id, field] of COLOR_FIELDS) style[field] = hex(val(id)) || d.styleOf(shape)[field];
      for (const [id, field, lo, hi, fallback] of NUMBER_FIELDS) style[field] = fieldNumber(val(id), lo, hi, fallback);
      style.lineStyle = LINE_STYLES.indexOf(val('shapeLineStyle')) >= 0 ? val('shapeLineStyle') : 'solid';
      if (style.fillType === 'gradient') style.gradientStops = [{ color: style.fillColor1, offset: 0 }, { color: style.fillColor2, offset: 100 }];
      if (style.fillType === 'image' && picture) {
        style.fillImageSrc = picture.src;
        style.fillImageName = picture.name;
      }
      style.fillImageFit = FITS.indexOf(val('shapeStylePictureFit')) >= 0 ? val('shapeStylePictureFit') : 'cover';
      for (const [id, spec] of Object.entries(PRESETS)) {
        const v = val(id);
        style[spec.field] = spec.presets.indexOf(v) >= 0 || v === 'custom' ? v : 'none';
      }
      d.writeStyle(shape, style);
      d.renderShape(shape);
      d.commit(d.tr('historyShapeStyleChanged', 'Shape style changed'));
      close();
      return true;
    }

    function close() { picture = null; target = null; }

    return Object.freeze({ open, apply, close, choosePicture, presetChanged, detailChanged, fieldNumber });
  }

  window.TalvoDocumentShapeStyleController = Object.freeze({ VERSION, NUMBER_FIELDS, PRESETS, fieldNumber, create });
})();
