/* The built-in style table every new document starts from (Normal, Title, Headings, Header, Footer,
   Caption and three character styles). Frozen: documents take deep copies and never change these
   entries; the table holds values only, no behaviour. */
(function (root) {
  'use strict';

  const VERSION = '1.0.0';
  const BASE = { fontFamily: 'Inter', textDecoration: 'none', autoUpdate: false };

  function paragraph(displayName, tag, fontSize, fontWeight, fontStyle, color, spaceBefore, spaceAfter, lineHeight, basedOn, nextStyle, level) {
    return Object.assign({ type: 'paragraph', displayName, tag }, BASE, {
      fontSize, fontWeight, fontStyle, color, alignment: 'left', spaceBefore, spaceAfter, lineHeight,
      basedOn, nextStyle, outlineLevel: level, numberingLevel: level
    });
  }
  function character(displayName, fontWeight, fontStyle, color, basedOn) {
    return Object.assign({ type: 'character', displayName }, BASE, {
      fontSize: 12, fontWeight, fontStyle, color, basedOn, nextStyle: '', outlineLevel: 0, numberingLevel: 0
    });
  }

  const table = {
    normal: paragraph('Normal', 'p', 12, '400', 'normal', '#111111', 0, 8, 1.45, '', 'normal', 0),
    title: paragraph('Title', 'h1', 28, '700', 'normal', '#111827', 4, 14, 1.15, 'normal', 'normal', 0),
    heading1: paragraph('Heading 1', 'h1', 20, '700', 'normal', '#172033', 12, 8, 1.2, 'normal', 'normal', 1),
    heading2: paragraph('Heading 2', 'h2', 16, '700', 'normal', '#172033', 10, 6, 1.25, 'normal', 'normal', 2),
    heading3: paragraph('Heading 3', 'h3', 14, '700', 'normal', '#172033', 8, 5, 1.3, 'normal', 'normal', 3),
    header: paragraph('Header', 'p', 10, '400', 'normal', '#475569', 0, 0, 1.2, 'normal', 'header', 0),
    footer: paragraph('Footer', 'p', 10, '400', 'normal', '#475569', 0, 0, 1.2, 'normal', 'footer', 0),
    caption: paragraph('Caption', 'p', 10, '400', 'italic', '#475569', 4, 4, 1.25, 'normal', 'normal', 0),
    emphasis: character('Emphasis', '400', 'italic', '#111111', ''),
    strong: character('Strong', '700', 'normal', '#111111', ''),
    subtle: character('Subtle emphasis', '400', 'italic', '#475569', 'emphasis')
  };
  for (const entry of Object.values(table)) Object.freeze(entry);
  // VERSION is not an entry: it is hidden from enumeration so the table lists exactly its styles.
  Object.defineProperty(table, 'VERSION', { value: VERSION, enumerable: false });
  root.TalvoDocumentDefaultStyles = Object.freeze(table);
})(typeof window !== 'undefined' ? window : globalThis);
