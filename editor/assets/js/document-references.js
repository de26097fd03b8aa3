/* The references kernel: the configuration of citations, notes, tables of contents, captions and the
   index, source records, citation labels and bibliography entries in five styles, and CSL-JSON in and
   out. Pure functions over plain data: it never touches the page and never turns a field into markup. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const CITATION_STYLES = Object.freeze(['apa7', 'harvard', 'vancouver', 'chicago-author-date', 'ieee']);
  const NUMERIC_STYLES = Object.freeze(['vancouver', 'ieee']);
  const SOURCE_TYPES = Object.freeze(['book', 'article', 'chapter', 'conference', 'thesis', 'report', 'web', 'other']);
  const NUMBER_FORMATS = Object.freeze(['decimal', 'lower-roman', 'upper-roman', 'lower-alpha', 'upper-alpha']);
  const LEADERS = Object.freeze(['dots', 'dashes', 'none']);
  const CHAPTER_SEPARATORS = Object.freeze(['-', '.', ':']);
  const SOURCE_FIELDS = Object.freeze(['id', 'author', 'year', 'title', 'publisher', 'url', 'doi', 'volume', 'issue',
    'pages', 'edition', 'accessed', 'type']);
  const DOI_RESOLVER = 'https://doi.org/';
  // The resolver's address in front of a DOI: its current host and the older one.
  const DOI_PREFIX = /^https?:\/\/(dx\.)?doi\.org\//i;
  const ROMAN = [[1000, 'M'], [900, 'CM'], [500, 'D'], [400, 'CD'], [100, 'C'], [90, 'XC'], [50, 'L'], [40, 'XL'],
    [10, 'X'], [9, 'IX'], [5, 'V'], [4, 'IV'], [1, 'I']];
  const CSL_TYPE_OUT = Object.freeze({ book: 'book', article: 'article-journal', chapter: 'chapter', conference: 'paper-conference',
    thesis: 'thesis', report: 'report', web: 'webpage', other: 'document' });
  const CSL_TYPE_IN = Object.freeze({ book: 'book', 'article-journal': 'article', 'article-magazine': 'article',
    'article-newspaper': 'article', chapter: 'chapter', 'paper-conference': 'conference', thesis: 'thesis', report: 'report',
    webpage: 'web', 'post-weblog': 'web' });
  const CONTAINER_TYPES = Object.freeze(['article', 'chapter', 'conference']);

  const text = (v) => (v == null ? '' : String(v)).trim();
  const pick = (value, list, fallback) => (list.includes(value) ? value : fallback);
  const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

  function defaults() {
    return {
      citationStyle: 'apa7',
      toc: { levels: 3, showPageNumbers: true, rightAlignPageNumbers: true, leader: 'dots' },
      footnotes: { numberFormat: 'decimal', startAt: 1, restart: 'continuous' },
      endnotes: { numberFormat: 'decimal', startAt: 1, restart: 'continuous' },
      captions: { chapterNumbering: false, chapterOutlineLevel: 1, chapterSeparator: '-' },
      index: { compressPageRanges: true }
    };
  }

  function clampInt(value, min, max, fallback) {
    const n = Math.floor(Number(value));
    if (!Number.isFinite(n) || n === 0) return fallback;
    return Math.max(min, Math.min(max, n));
  }

  // (any) -> a complete ReferencesConfig: unknown values give the defaults.
  function normalize(config) {
    const c = isObject(config) ? config : {};
    const toc = isObject(c.toc) ? c.toc : {};
    const notes = (n, restarts) => {
      const o = isObject(n) ? n : {};
      const start = Math.floor(Number(o.startAt));
      return { numberFormat: pick(o.numberFormat, NUMBER_FORMATS, 'decimal'), startAt: Number.isFinite(start) && start >= 1 ? start : 1,
        restart: pick(o.restart, restarts, 'continuous') };
    };
    const captions = isObject(c.captions) ? c.captions : {};
    const index = isObject(c.index) ? c.index : {};
    return {
      citationStyle: pick(c.citationStyle, CITATION_STYLES, 'apa7'),
      toc: { levels: clampInt(toc.levels, 1, 9, 3), showPageNumbers: toc.showPageNumbers !== false,
        rightAlignPageNumbers: toc.rightAlignPageNumbers !== false, leader: pick(toc.leader, LEADERS, 'dots') },
      footnotes: notes(c.footnotes, ['continuous', 'section', 'page']),
      endnotes: notes(c.endnotes, ['continuous', 'section']),
      captions: { chapterNumbering: captions.chapterNumbering === true,
        chapterOutlineLevel: clampInt(captions.chapterOutlineLevel, 1, 9, 1),
        chapterSeparator: pick(captions.chapterSeparator, CHAPTER_SEPARATORS, '-') },
      index: { compressPageRanges: index.compressPageRanges !== false }
    };
  }

  function formatNumber(value, format) {
    const n = Math.max(1, Math.floor(Number(value)) || 1);
    if (format === 'lower-roman' || format === 'upper-roman') {
      let rest = n;
      let out = '';
      for (const [v, s] of ROMAN) while (rest >= v) { out += s; rest -= v; }
      return format === 'lower-roman' ? out.toLowerCase() : out;
    }
    if (format === 'lower-alpha' || format === 'upper-alpha') {
      let rest = n;
      let out = '';
      while (rest > 0) {
        rest -= 1;
        out = String.fromCharCode(65 + (rest % 26)) + out;
        rest = Math.floor(rest / 26);
      }
      return format === 'lower-alpha' ? out.toLowerCase() : out;
    }
    return String(n);
  }

  function authorParts(author) {
    return String(author == null ? '' : author).split(/\s*;\s*|\s+and\s+|\s*&\s*/i).map((p) => p.trim()).filter(Boolean);
  }

  function surname(author) {
    const a = text(author);
    if (a.includes(',')) return a.slice(0, a.indexOf(',')).trim();
    const words = a.split(/\s+/).filter(Boolean);
    return words.length ? words[words.length - 1] : '';
  }

  function authorCitation(author, style) {
    const names = authorParts(author).map(surname).filter(Boolean);
    if (!names.length) return '';
    if (names.length === 1) return names[0];
    if (names.length === 2) return names.join(style === 'harvard' || style === 'chicago-author-date' ? ' and ' : ' & ');
    return names[0] + ' et al.';
  }

  function citationLabel(source, style, index, locator) {
    const s = source || {};
    const author = authorCitation(s.author, style) || 'Anon.';
    const year = text(s.year) || 'n.d.';
    const n = Math.max(1, Math.floor(Number(index)) || 1);
    const loc = text(locator);
    const suffix = !loc ? '' : (style === 'chicago-author-date' ? ', ' : ', p. ') + loc;
    if (NUMERIC_STYLES.includes(style)) return '[' + n + suffix + ']';
    if (style === 'harvard' || style === 'chicago-author-date') return '(' + author + ' ' + year + suffix + ')';
    return '(' + author + ', ' + year + suffix + ')';
  }

  function normalizeSource(source) {
    const s = isObject(source) ? source : {};
    const out = {};
    for (const f of SOURCE_FIELDS) out[f] = text(s[f]);
    out.type = pick(out.type, SOURCE_TYPES, 'other');
    return out;
  }

  function bareDoi(doi) { return text(doi).replace(DOI_PREFIX, ''); }

  function bibliographyText(source, style) {
    const s = normalizeSource(source);
    const author = s.author || 'Anonymous';
    const year = s.year || 'n.d.';
    const title = s.title || 'Untitled';
    const tail = [s.doi ? DOI_RESOLVER + bareDoi(s.doi) : s.url, s.accessed ? 'Accessed ' + s.accessed : ''].filter(Boolean).join('. ');
    const volume = s.volume ? s.volume + (s.issue ? '(' + s.issue + ')' : '') : '';
    const edition = s.edition ? s.edition + ' ed.' : '';
    const pub = [s.publisher, edition, volume, s.pages].filter(Boolean).join(', ');
    const rest = (pub ? ' ' + pub + '.' : '') + (tail ? ' ' + tail + '.' : '');
    let out;
    if (style === 'vancouver') {
      const parts = [s.publisher, edition, volume, s.pages].filter(Boolean).join('; ');
      out = author + '. ' + title + '. ' + (parts ? parts + '.' : '') + ' ' + year + '.' + (tail ? ' ' + tail + '.' : '');
    } else if (style === 'ieee') {
      const parts = [s.publisher, s.volume ? 'vol. ' + s.volume : '', s.issue ? 'no. ' + s.issue : '', s.pages ? 'pp. ' + s.pages : '', year]
        .filter(Boolean).join(', ');
      out = author + ', \u201c' + title + ',\u201d ' + parts + '.' + (tail ? ' ' + tail + '.' : '');
    } else if (style === 'harvard') {
      out = author + ' (' + year + ') ' + title + '.' + rest;
    } else if (style === 'chicago-author-date') {
      out = author + '. ' + year + '. ' + title + '.' + rest;
    } else {
      out = author + ' (' + year + '). ' + title + '.' + rest;
    }
    return out.replace(/\s+/g, ' ').trim();
  }

  // ---- CSL-JSON ----

  function personFromAuthor(author) {
    const a = text(author);
    if (a.includes(',')) {
      const given = a.slice(a.indexOf(',') + 1).trim();
      return given ? { family: a.slice(0, a.indexOf(',')).trim(), given } : { family: a.slice(0, a.indexOf(',')).trim() };
    }
    const words = a.split(/\s+/).filter(Boolean);
    if (words.length <= 1) return { family: words[0] || '' };
    return { family: words[words.length - 1], given: words.slice(0, -1).join(' ') };
  }

  function toCslJson(source) {
    const s = normalizeSource(source);
    const out = {};
    if (s.id) out.id = s.id;
    out.type = CSL_TYPE_OUT[s.type] || 'document';
    if (s.title) out.title = s.title;
    const persons = authorParts(s.author).map(personFromAuthor).filter((p) => p.family);
    if (persons.length) out.author = persons;
    if (s.year) out.issued = { 'date-parts': [[/^\d+$/.test(s.year) ? Number(s.year) : s.year]] };
    if (s.volume) out.volume = s.volume;
    if (s.issue) out.issue = s.issue;
    if (s.pages) out.page = s.pages;
    if (s.edition) out.edition = s.edition;
    if (s.doi) out.DOI = s.doi;
    if (s.url) out.URL = s.url;
    if (s.publisher) out[CONTAINER_TYPES.includes(s.type) ? 'container-title' : 'publisher'] = s.publisher;
    const m = /^(\d{4})(?:-(\d{1,2})(?:-(\d{1,2}))?)?/.exec(s.accessed);
    if (m) out.accessed = { 'date-parts': [[Number(m[1]), Number(m[2] || 1), Number(m[3] || 1)]] };
    return out;
  }

  function personName(p) {
    if (!isObject(p)) return '';
    const family = text(p.family) || text(p.literal);
    const given = text(p.given);
    if (family && given) return family + ', ' + given;
    return family || given;
  }

  function firstParts(date) {
    const parts = isObject(date) && Array.isArray(date['date-parts']) ? date['date-parts'][0] : null;
    return Array.isArray(parts) ? parts : [];
  }

  // (CSL item) -> a source record without id, or null when it has neither title nor author.
  function fromCslJson(item) {
    if (!isObject(item)) return null;
    const type = CSL_TYPE_IN[text(item.type).toLowerCase()] || 'other';
    const author = (Array.isArray(item.author) ? item.author : []).map(personName).filter(Boolean).join('; ');
    const issued = firstParts(item.issued);
    const yearMatch = /\d+/.exec(issued.length ? String(issued[0]) : '');
    const acc = firstParts(item.accessed);
    const pad = (v) => String(Math.max(1, Math.floor(Number(v)) || 1)).padStart(2, '0');
    const accYear = acc.length ? Math.floor(Number(acc[0])) : NaN;
    const source = normalizeSource({
      id: text(item.id),
      author,
      year: yearMatch ? yearMatch[0] : '',
      title: text(item.title),
      publisher: text(item['container-title']) || text(item.publisher),
      volume: text(item.volume),
      issue: text(item.issue),
      pages: text(item.page) || text(item.pages),
      edition: text(item.edition),
      doi: text(item.DOI) || text(item.doi),
      url: text(item.URL) || text(item.url),
      accessed: Number.isFinite(accYear) ? String(accYear).padStart(4, '0') + '-' + pad(acc[1]) + '-' + pad(acc[2]) : '',
      type
    });
    if (!source.title && !source.author) return null;
    return source;
  }

  function sourcesToCslJson(sources) { return (Array.isArray(sources) ? sources : []).map(toCslJson); }
  function sourcesFromCslJson(items) {
    const list = Array.isArray(items) ? items : (isObject(items) ? [items] : []);
    return list.map(fromCslJson).filter(Boolean);
  }

  // ---- keys for de-duplication and search ----

  function compareKey(value) { return text(String(value == null ? '' : value).normalize('NFC')).toLowerCase(); }
  function doiKey(doi) { return compareKey(doi).replace(DOI_PREFIX, '').replace(/^doi:\s*/, ''); }
  function metadataKey(source) {
    const s = normalizeSource(source);
    if (!s.title) return '';
    return [s.title, s.author, s.year, s.type].map(compareKey).join('\u0000');
  }
  function searchKey(value) {
    return String(value == null ? '' : value).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/đ/g, 'd');
  }

  // ---- captions and the index ----

  function captionNumber(sequence, chapterToken, options) {
    const o = options || {};
    const n = Math.max(1, Math.floor(Number(sequence)) || 1);
    if (o.chapterNumbering && text(chapterToken)) return text(chapterToken) + pick(o.chapterSeparator, CHAPTER_SEPARATORS, '-') + n;
    return String(n);
  }

  function compressPageNumbers(labels) {
    const seen = [];
    for (const l of Array.isArray(labels) ? labels : []) {
      const t = text(l);
      if (t && !seen.includes(t)) seen.push(t);
    }
    if (seen.some((l) => !/^\d+$/.test(l))) return seen.join(', ');
    const nums = seen.map(Number).sort((a, b) => a - b);
    const parts = [];
    for (let i = 0; i < nums.length;) {
      let j = i;
      while (j + 1 < nums.length && nums[j + 1] === nums[j] + 1) j += 1;
      const len = j - i + 1;
      if (len >= 3) parts.push(nums[i] + '\u2013' + nums[j]);
      else for (let k = i; k <= j; k += 1) parts.push(String(nums[k]));
      i = j + 1;
    }
    return parts.join(', ');
  }

  function normalizeIndexEntry(entry) {
    const e = isObject(entry) ? entry : {};
    const crossType = e.crossType === 'see' || e.crossType === 'see-also' ? e.crossType : 'none';
    return { term: text(e.term), subentry: text(e.subentry), sortKey: text(e.sortKey), crossType,
      crossTarget: crossType === 'none' ? '' : text(e.crossTarget) };
  }

  root.TalvoDocumentReferences = Object.freeze({
    VERSION,
    citationStyles: CITATION_STYLES,
    numericStyles: NUMERIC_STYLES,
    sourceTypes: SOURCE_TYPES,
    DOI_RESOLVER,
    defaults,
    normalize,
    formatNumber,
    authorParts,
    surname,
    authorCitation,
    citationLabel,
    bibliographyText,
    captionNumber,
    normalizeSource,
    toCslJson,
    fromCslJson,
    sourcesToCslJson,
    sourcesFromCslJson,
    compareKey,
    doiKey,
    metadataKey,
    searchKey,
    compressPageNumbers,
    normalizeIndexEntry
  });
})(typeof window !== 'undefined' ? window : globalThis);
