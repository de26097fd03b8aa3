// The benchmarks' long document: about one A4 page of headings, paragraphs and lists per step, with a
// small table every tenth page where asked, built from a fixed word list so every run lays out alike.
export const WORDS = 'students survey the river banks and record erosion clay roots water levels samples evidence pages columns notes'.split(' ');
export const prose = (seed, count) => Array.from({ length: count }, (_, i) => WORDS[(seed * 7 + i * 3) % WORDS.length]).join(' ');

export function documentOf(pages, { tables = false } = {}) {
  const out = [];
  let id = 0;
  const next = () => `b${(id += 1).toString(36)}`;
  for (let p = 0; p < pages; p += 1) {
    if (p % 2 === 0) out.push(`<h2 data-doc-block-id="${next()}" data-keep-with-next="1">Part ${p / 2 + 1}: ${prose(p, 4)}</h2>`);
    for (let k = 0; k < 6; k += 1) out.push(`<p data-doc-block-id="${next()}">${prose(p * 10 + k, 70)}.</p>`);
    if (p % 3 === 1) out.push(`<ul data-doc-block-id="${next()}"><li>${prose(p, 8)}</li><li>${prose(p + 1, 9)}</li></ul>`);
    if (tables && p % 10 === 5) {
      const rows = Array.from({ length: 4 }, (_, r) => `<tr data-doc-row-id="r${p}-${r}"><td>${prose(r, 3)}</td><td>${r * 1.5} m</td></tr>`).join('');
      out.push(`<table data-doc-block-id="${next()}" data-doc-object-id="t${p}"><tbody>${rows}</tbody></table>`);
    }
  }
  return out.join('');
}

export const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1) + 0.5))];
