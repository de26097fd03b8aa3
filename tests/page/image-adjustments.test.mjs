// Picture adjustments: reading the twenty values, the CSS filter chain and the SVG filter of the advanced
// ones, and the dialog's preview, Cancel and Apply on a picture.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadPage } from './support/page-env.mjs';

const FIELDS = ['Brightness', 'Contrast', 'Saturation', 'Hue', 'Grayscale', 'Sepia', 'Blur', 'Exposure', 'Gamma', 'Highlights', 'Shadows',
  'Clarity', 'Dehaze', 'Temperature', 'Tint', 'UnsharpAmount', 'UnsharpRadius', 'Noise', 'Invert', 'Posterize'];

function page() {
  const ranges = FIELDS.map((n) => `<input id="image${n}Range" type="range"><output id="image${n}Value"></output>`).join('');
  const w = loadPage(['document-image-effects.js'], {
    html: `<!doctype html><html lang="en"><body><div id="d">${ranges}</div><div class="page-content"><img id="pic" data-doc-object-id="image-1" src="data:image/png;base64,AA=="></div></body></html>`
  });
  // The ranges as the dialog has them.
  for (const s of w.TalvoDocumentImageEffects.FIELD_SPECS) {
    const input = w.document.getElementById('image' + s.name + 'Range');
    input.min = String(s.min); input.max = String(s.max); input.step = String(s.step);
  }
  return w;
}

const img = (w, attrs) => {
  const el = w.document.createElement('img');
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  return el;
};

test('values are clamped to their ranges; missing or non-numeric ones read as the default', () => {
  const w = page();
  const FX = w.TalvoDocumentImageEffects;
  assert.equal(FX.FIELD_SPECS.length, 20);
  assert.deepEqual([...FX.FIELD_SPECS.map((s) => s.attribute).slice(15)], ['data-image-unsharp-amount', 'data-image-unsharp-radius', 'data-image-noise', 'data-image-invert', 'data-image-posterize']);
  const v = FX.values(img(w, { 'data-image-brightness': '250', 'data-image-hue': '-400', 'data-image-gamma': 'x', 'data-image-posterize': '3.6', 'data-image-blur': '' }));
  assert.deepEqual([v.brightness, v.hue, v.gamma, v.posterize, v.blur, v.contrast], [200, -180, 1, 4, 0, 100]);
  const spec = (name) => FX.FIELD_SPECS.find((s) => s.name === name);
  assert.deepEqual([FX.formatValue(1, spec('Posterize'), 'Off'), FX.formatValue(5, spec('Posterize')), FX.formatValue(-0.5, spec('Exposure')), FX.formatValue(30, spec('Hue'))],
    ['Off', '5', '-0.5 EV', '30°']);
});

test('the filter chain: plain functions in order, the SVG filter only for advanced adjustments, blur last', () => {
  const w = page();
  const FX = w.TalvoDocumentImageEffects;
  const cases = [
    // [attributes, expected CSS, SVG filter present]
    [{}, 'none', false],
    [{ 'data-image-brightness': '120', 'data-image-exposure': '0', 'data-image-gamma': '1' }, 'brightness(120%)', false],
    [{ 'data-image-blur': '2.5', 'data-image-contrast': '80', 'data-image-invert': '100', 'data-image-sepia': '40' }, 'contrast(80%) sepia(40%) invert(100%) blur(2.5px)', false],
    [{ 'data-image-saturation': '0', 'data-image-temperature': '50', 'data-image-blur': '1' }, 'saturate(0%) url(#doc-image-filter-image_1_x) blur(1px)', true],
    [{ 'data-image-posterize': '1' }, 'none', false],
    [{ 'data-image-posterize': '2' }, 'url(#doc-image-filter-image_1_x)', true]
  ];
  for (const [attrs, css, svg] of cases) {
    const el = img(w, attrs);
    assert.equal(FX.filterCss(el, 'image/1"x', w.document), css, JSON.stringify(attrs));
    assert.equal(!!w.document.getElementById('doc-image-filter-image_1_x'), svg, JSON.stringify(attrs));
  }
  const host = w.document.getElementById('docImageAdvancedFilters');
  assert.equal(host.getAttribute('aria-hidden'), 'true');
});

test('the SVG filter follows the tone, balance and posterise formulas', () => {
  const w = page();
  const FX = w.TalvoDocumentImageEffects;
  const el = img(w, { 'data-image-exposure': '1', 'data-image-gamma': '2', 'data-image-temperature': '100', 'data-image-posterize': '3', 'data-image-noise': '50' });
  assert.ok(FX.active(FX.values(el)));
  FX.filterCss(el, 'p', w.document);
  const filter = w.document.getElementById('doc-image-filter-p');
  assert.deepEqual(['x', 'y', 'width', 'height', 'color-interpolation-filters'].map((a) => filter.getAttribute(a)), ['-30%', '-30%', '160%', '160%', 'sRGB']);
  const tone = filter.querySelector('feComponentTransfer feFuncR');
  assert.deepEqual([tone.getAttribute('type'), tone.getAttribute('amplitude'), tone.getAttribute('exponent')], ['gamma', '2', '0.5']);
  assert.equal(filter.querySelector('feColorMatrix[type="matrix"]').getAttribute('values').split(' ').filter((_, i) => i % 6 === 0).join(' '), '1.18 1 0.82 1');
  const poster = filter.querySelector('[result="posterized"] feFuncG');
  assert.deepEqual([poster.getAttribute('type'), poster.getAttribute('tableValues')], ['discrete', '0 0.5 1']);
  assert.equal(filter.querySelector('feTurbulence').getAttribute('seed'), '7');
  assert.equal(filter.querySelector('[result="grainFaded"] feFuncA').getAttribute('slope'), '0.09');
  assert.match(FX.svgFilterMarkup(FX.values(el)), /^<feComponentTransfer result="tone"><feFuncR type="gamma" amplitude="2"/);
});

test('the dialog previews on the picture, Cancel restores it exactly, Apply writes the values as one change', () => {
  const w = page();
  const FX = w.TalvoDocumentImageEffects;
  const d = w.document;
  const pic = d.getElementById('pic');
  pic.setAttribute('data-image-sepia', '30');
  pic.setAttribute('style', 'width: 40mm; filter: sepia(30%);');
  const presented = [];
  const commits = [];
  const panel = FX.createAdjustmentsPanel({
    document: d, image: () => pic, offText: 'Off',
    present: (el) => { presented.push(el.id); el.style.filter = FX.filterCss(el, 'image-1', d); },
    commit: (el) => commits.push(el.getAttribute('data-image-brightness'))
  });
  assert.throws(() => FX.createAdjustmentsPanel({ document: d }), /missing dependencies/);
  assert.equal(panel.open(), true);
  assert.equal(d.getElementById('imageSepiaRange').value, '30');
  assert.equal(d.getElementById('imagePosterizeValue').textContent, 'Off');
  d.getElementById('imageBrightnessRange').value = '150';
  panel.preview();
  assert.equal(pic.getAttribute('data-image-brightness'), '150');
  assert.equal(d.getElementById('imageBrightnessValue').textContent, '150%');
  assert.equal(pic.style.filter, 'brightness(150%) sepia(30%)');
  panel.cancel();
  assert.deepEqual([pic.hasAttribute('data-image-brightness'), pic.getAttribute('style')], [false, 'width: 40mm; filter: sepia(30%);']);
  assert.deepEqual(commits, []);

  panel.open();
  d.getElementById('imageContrastRange').value = '60';
  panel.preview();
  panel.reset();
  assert.equal(pic.hasAttribute('data-image-sepia'), false, 'Reset All puts every value back to its default');
  d.getElementById('imageBrightnessRange').value = '120';
  panel.preview();
  assert.equal(panel.apply(), true);
  assert.deepEqual(commits, ['120']);
  assert.deepEqual([pic.getAttribute('data-image-brightness'), pic.hasAttribute('data-image-contrast'), pic.style.filter], ['120', false, 'brightness(120%)']);
  assert.equal(panel.apply(), false, 'a closed dialog applies nothing');
});
