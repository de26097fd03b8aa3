// Footnote placement in the real application: a long note continuing on the next page (typed into there
// and joined back), a reference moved to the previous page by deleting text, notes in lanes under two columns, and
// typing in a footnote or in the body above one without laying the whole document out again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { ED, openEditorApp } from './support/typing-kit.mjs';
import { stopApp } from './support/own-app.mjs';
import { chooseOption } from './support/paragraph-kit.mjs';
import { clickOnPage, clickVisible, fillerParas, idle, loadWithNotes, longNote, notesView, pieces, records, ref, saveAs, savedModel, tab } from './support/notes-kit.mjs';

// References > Note Options, each list set to its value as a student picks it, then Apply.
async function noteOptions(k, choices) {
  await tab(k.driver, 'references');
  await clickVisible(k.driver, '#notesOptionsButton');
  await k.waitFor(() => k.driver.findElement({ id: 'notesOptionsDialog' }).isDisplayed());
  for (const [css, value] of Object.entries(choices)) await chooseOption(k.driver, css, value);
  await clickVisible(k.driver, '#notesOptionsApplyButton');
}

test('a footnote too long for its page continues on the next page, nothing lost, typing in the continued piece edits the note, deleting that piece joins it back', async () => {
  const k = await openEditorApp();
  try {
    await loadWithNotes(k, fillerParas(20) + `<p data-doc-block-id="r1">Here is the claim${ref('footnote-long')} in the text.</p>` + fillerParas(3).replace(/f(\d)/g, 'g$1'),
      { footnotes: [{ id: 'footnote-long', html: longNote }], endnotes: [] });
    await k.waitFor(async () => (await pieces(k, 'footnote-long')).length >= 2, { timeout: 20000 });
    let list = await pieces(k, 'footnote-long');
    const refPage = await k.js(`return Number(document.querySelector('.doc-note-ref').closest('.doc-page').getAttribute('data-page'))`);
    assert.equal(list[0].page, refPage, 'the note starts on the page of its reference');
    assert.equal(list[0].label, '1');
    assert.equal(list[1].page, refPage + 1);
    assert.equal(list[1].label, '');
    assert.equal(list[1].title, 'Continued');
    assert.equal(list.map((p) => p.text).join(''), longNote, 'the pieces hold the whole note');
    // The cut falls between words.
    assert.match(longNote.slice(list[1].start - 1, list[1].start + 1), /^(\s\S|\S\s)$/);
    assert.deepEqual(await k.overflowing(), []);

    // Typing at the end of the continued piece edits the note in place.
    const last = list[list.length - 1];
    await clickOnPage(k, `#pageStack .page-footnote[data-note-id="footnote-long"][data-note-start="${last.start}"] .doc-note-text`, 'end');
    await k.chord([Key.CONTROL], Key.END);
    await k.type(' Added at the end.');
    await idle(k);
    list = await pieces(k, 'footnote-long');
    const record = (await records(k, 'footnotes'))[0];
    assert.ok(record.endsWith('observers. Added at the end.'), record.slice(-60));
    assert.equal(list.map((p) => p.text).join(''), record);
    assert.equal(await k.js(`return ${ED}.history.entries().slice(-1)[0].label`), 'Note edited');

    // Deleting the whole continued piece joins the note back on its own page: one row, the continuation
    // page gone, the caret at the note's end; undo splits it again.
    const pagesSplit = (await notesView(k)).pages;
    await k.chord([Key.CONTROL, Key.SHIFT], Key.HOME);
    await k.type(Key.BACK_SPACE);
    await k.waitFor(async () => (await pieces(k, 'footnote-long')).length === 1, { timeout: 10000 });
    await idle(k);
    list = await pieces(k, 'footnote-long');
    const joined = (await records(k, 'footnotes'))[0];
    assert.equal(joined, record.slice(0, last.start));
    assert.equal(list[0].text, joined);
    assert.deepEqual([list[0].page, list[0].label], [refPage, '1']);
    const after = await notesView(k);
    assert.equal(after.pages, pagesSplit - 1, 'the continuation page is removed');
    assert.equal(await k.js(`return document.querySelectorAll('#pageStack [data-footnote-continuation-page="1"], #pageStack .note-continuation').length`), 0);
    assert.deepEqual(await k.js(`const s = getSelection(); const ed = s.anchorNode.parentElement.closest('.doc-note-text');
      const r = document.createRange(); r.selectNodeContents(ed); r.setEnd(s.anchorNode, s.anchorOffset); return [ed.getAttribute('data-note-id'), r.toString().length]`),
    ['footnote-long', joined.length]);
    await k.chord([Key.CONTROL], 'z');
    await k.waitFor(async () => (await pieces(k, 'footnote-long')).length >= 2, { timeout: 10000 });
    assert.equal((await pieces(k, 'footnote-long')).map((p) => p.text).join(''), record);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

test('deleting text so that a reference moves to the previous page moves its footnote with it', async () => {
  const k = await openEditorApp();
  try {
    // Page 1 is full of filler; the referencing paragraph starts page 2.
    let n = 38;
    await loadWithNotes(k, fillerParas(n) + `<p data-doc-block-id="r1">Moved claim${ref('footnote-m')}.</p>`, { footnotes: [{ id: 'footnote-m', html: 'Short note' }], endnotes: [] });
    const where = () => k.js(`const pg = (el) => el ? Number(el.closest('.doc-page').getAttribute('data-page')) : 0;
      return [pg(document.querySelector('.page-content .doc-note-ref')), pg(document.querySelector('.page-footnote'))]`);
    while ((await where())[0] === 1) {
      n += 4;
      await loadWithNotes(k, fillerParas(n) + `<p data-doc-block-id="r1">Moved claim${ref('footnote-m')}.</p>`, { footnotes: [{ id: 'footnote-m', html: 'Short note' }], endnotes: [] });
    }
    assert.deepEqual(await where(), [2, 2]);
    // Select three filler lines on page 1 and delete them.
    await k.caret('f0', 0, 'f3', 0);
    await k.type(Key.BACK_SPACE);
    await k.waitFor(async () => JSON.stringify(await where()) === '[1,1]', { timeout: 8000 });
    await idle(k);
    assert.deepEqual(await where(), [1, 1]);
    assert.deepEqual((await notesView(k)).rows, [[1, '1', 'Short note', '0']]);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

test('on a two-column page each footnote sits in the lane under the column of its reference', async () => {
  const k = await openEditorApp();
  try {
    const body = Array.from({ length: 60 }, (_, i) => `<p data-doc-block-id="c${i}">Column text ${i}</p>`).join('');
    await loadWithNotes(k, body, { footnotes: [], endnotes: [] }, { columns: 2, columnGapMm: 8 });
    const colOf = (id) => k.js(`const c = document.querySelector('[data-doc-block-id="${id}"]'); const content = c.closest('.page-content');
      return c.getBoundingClientRect().left > content.getBoundingClientRect().left + content.getBoundingClientRect().width / 2 ? 1 : 0`);
    // The first block in the second column of page 1.
    let second = null;
    for (let i = 0; i < 60 && !second; i += 1) if (await colOf('c' + i) === 1) second = 'c' + i;
    assert.ok(second, 'page 1 has a second column');
    await k.caret('c1', 'Column text 1'.length);
    await tab(k.driver, 'references');
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 1);
    await k.type('Left note');
    await k.caret(second, 6);
    await clickVisible(k.driver, '#footnoteButton');
    await k.waitFor(async () => (await notesView(k)).rows.length === 2);
    await k.type('Right note');
    await idle(k);
    const lanes = await k.js(`return Array.from(document.querySelectorAll('#pageStack .doc-page[data-page="1"] .page-footnote-lane')).map((l) =>
      Array.from(l.querySelectorAll('.page-footnote')).map((r) => r.querySelector('sup').textContent + ' ' + r.querySelector('.doc-note-text').textContent))`);
    assert.deepEqual(lanes, [['1 Left note'], ['2 Right note']]);
    const area = await k.js(`const a = document.querySelector('#pageStack .doc-page[data-page="1"] .page-footnotes');
      const l = a.querySelectorAll('.page-footnote-lane'); const r0 = l[0].getBoundingClientRect(); const r1 = l[1].getBoundingClientRect();
      return [a.getAttribute('data-note-lanes'), r1.left > r0.right - 1]`);
    assert.deepEqual(area, ['1', true]);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

test('typing in a footnote settles its page alone while it fits, hands body lines on when it grows and takes them back when it shrinks: no whole relayout, caret kept, saved; numbers restart per page', async () => {
  const k = await openEditorApp();
  const file = path.join(k.app.home, 'Typed note.twrite');
  try {
    // Four pages or so, a footnote in every third paragraph.
    const prose = 'Students survey the river banks and record erosion, clay, roots and water levels in their notebooks. ';
    const ids = [];
    const body = Array.from({ length: 24 }, (_, i) => {
      if (i % 3 !== 1) return `<p data-doc-block-id="p${i}">${prose.repeat(4)}</p>`;
      ids.push(`footnote-t${i}`);
      return `<p data-doc-block-id="p${i}">Claim ${i}${ref(`footnote-t${i}`)} ${prose.repeat(4)}</p>`;
    }).join('');
    await loadWithNotes(k, body, { footnotes: ids.map((id, n) => ({ id, html: `Source ${n + 1}, page ${n + 10}.` })), endnotes: [] });
    await idle(k);
    const before = await notesView(k);
    assert.ok(before.pages >= 3, `pages: ${before.pages}`);
    assert.equal(before.rows.length, ids.length);
    const target = before.rows.find((r) => r[0] === 2);
    assert.ok(target, 'a footnote sits on page 2');
    const label = target[1];
    await k.js("performance.clearMeasures('talvo-relayout')");

    await clickOnPage(k, `#pageStack .doc-page[data-page="2"] .page-footnote .doc-note-text`, 'end');
    const id = await k.js(`return document.getSelection().anchorNode.parentElement.closest('.doc-note-text').getAttribute('data-note-id')`);
    await k.chord([Key.CONTROL], Key.END);
    await k.type(' See also the atlas');
    await idle(k);
    const n = ids.indexOf(id);
    const expected = `Source ${n + 1}, page ${n + 10}. See also the atlas`;
    const after = await notesView(k);
    assert.deepEqual(after.refs, before.refs, 'references stay on their pages');
    assert.deepEqual(after.rows, before.rows.map((r) => (r[1] === label && r[0] === 2 ? [2, label, expected, '0'] : r)));
    assert.equal((await records(k, 'footnotes'))[n], expected);
    // The caret stays at the end of the note the student typed in.
    const caret = await k.js(`const s = getSelection(); const ed = s.anchorNode.parentElement.closest('.doc-note-text');
      const r = document.createRange(); r.selectNodeContents(ed); r.setEnd(s.anchorNode, s.anchorOffset);
      return [ed.getAttribute('data-note-id'), r.toString().length, document.activeElement === ed]`);
    assert.deepEqual(caret, [id, expected.length, true]);
    assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0, 'no whole-document relayout');
    assert.deepEqual(await k.overflowing(), []);

    // Growing past the foot of the body: the body hands lines on to the next pages, every note stays on
    // the page of its reference, and still nothing lays the whole document out again.
    const bodyText = await k.blocks();
    const page2Text = async () => (await k.pages())[1].map((b) => b[1]).join('').length;
    const page2Before = await page2Text();
    // Two lines and more, so it passes the body's foot whatever room the page's last line leaves.
    const more = ' with its maps of the river, the tables of water levels measured every spring, the notes of earlier surveys and the photographs of the banks';
    await k.type(more);
    await idle(k);
    const grown = await notesView(k);
    const rowOf = (r) => r[1];
    assert.deepEqual(grown.rows.map(rowOf), before.rows.map(rowOf));
    for (const [, labelOfRef, pageOfRef] of grown.refs) {
      assert.equal(grown.rows.find((r) => r[1] === labelOfRef)[0], pageOfRef, `note ${labelOfRef} on the page of its reference`);
    }
    assert.equal(grown.rows.find((r) => r[1] === label)[2], expected + more);
    assert.deepEqual(await k.blocks(), bodyText, 'the body text is unchanged');
    assert.ok(await page2Text() < page2Before, 'page 2 handed body text on to page 3');
    assert.deepEqual(await k.js(`const s = getSelection(); const ed = s.anchorNode.parentElement.closest('.doc-note-text');
      const r = document.createRange(); r.selectNodeContents(ed); r.setEnd(s.anchorNode, s.anchorOffset); return [ed.getAttribute('data-note-id'), r.toString().length]`),
    [id, (expected + more).length]);
    assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0, 'no whole-document relayout');
    assert.deepEqual(await k.overflowing(), []);

    await saveAs(k, file);
    assert.equal(savedModel(file).notes.footnotes.find((r) => r.id === id).text, expected + more);

    // Taking the words out again: the room the note frees is filled by the body's lines coming back up
    // from page 3, the caret stays at the note's end, still no whole relayout.
    const page2Grown = await page2Text();
    await clickOnPage(k, `#pageStack .page-footnote[data-note-id="${id}"] .doc-note-text`, 'end');
    await k.chord([Key.CONTROL], Key.END);
    await k.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_LEFT.repeat(more.length)).keyUp(Key.SHIFT).perform();
    await k.type(Key.BACK_SPACE);
    await k.waitFor(async () => (await page2Text()) > page2Grown, { timeout: 10000 });
    await idle(k);
    const shrunk = await notesView(k);
    assert.equal(shrunk.rows.find((r) => r[1] === label)[2], expected);
    for (const [, labelOfRef, pageOfRef] of shrunk.refs) {
      assert.equal(shrunk.rows.find((r) => r[1] === labelOfRef)[0], pageOfRef, `note ${labelOfRef} on the page of its reference`);
    }
    assert.equal(await page2Text(), page2Before, 'page 2 holds as much body text as before the note grew');
    assert.deepEqual(await k.blocks(), bodyText, 'the body text is unchanged');
    assert.deepEqual(await k.js(`const s = getSelection(); const ed = s.anchorNode.parentElement.closest('.doc-note-text');
      const r = document.createRange(); r.selectNodeContents(ed); r.setEnd(s.anchorNode, s.anchorOffset); return [ed.getAttribute('data-note-id'), r.toString().length, document.activeElement === ed]`),
    [id, expected.length, true]);
    assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0, 'no whole-document relayout');
    assert.deepEqual(await k.overflowing(), []);

    // Note Options: footnotes numbered a, b, c… and restarting on every page.
    await noteOptions(k, { '#footnoteNumberFormat': 'lower-alpha', '#footnoteRestart': 'page' });
    await k.waitFor(async () => (await notesView(k)).rows[0][1] === 'a');
    await idle(k);
    const perPage = await notesView(k);
    const expectedLabels = perPage.refs.map(([, , pg], i) => 'abcdefgh'[perPage.refs.slice(0, i).filter((r) => r[2] === pg).length]);
    assert.deepEqual(perPage.refs.map((r) => r[1]), expectedLabels);
    assert.deepEqual(perPage.rows.map((r) => [r[0], r[1]]), perPage.refs.map((r) => [r[2], r[1]]));
    assert.ok(new Set(perPage.refs.map((r) => r[2])).size >= 3, 'notes on three pages at least');
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});

test('typing in the body that carries a reference onto the next page moves its footnote there without a whole relayout, also below a note continued from the page before; numbered I, II through Note Options', async () => {
  const k = await openEditorApp();
  try {
    const doc = (n) => fillerParas(n) + `<p data-doc-block-id="r1">Carried claim${ref('footnote-c')}.</p>` + fillerParas(4).replace(/f(\d)/g, 'g$1');
    const notes = { footnotes: [{ id: 'footnote-c', html: 'Carried note' }], endnotes: [] };
    const where = () => k.js(`const pg = (el) => el ? Number(el.closest('.doc-page').getAttribute('data-page')) : 0;
      return [pg(document.querySelector('.page-content .doc-note-ref')), pg(document.querySelector('.page-footnote'))]`);
    // The referencing paragraph is the last one on page 1.
    let n = 30;
    await loadWithNotes(k, doc(n), notes);
    while ((await where())[0] === 1) { n += 2; await loadWithNotes(k, doc(n), notes); }
    while ((await where())[0] === 2) { n -= 1; await loadWithNotes(k, doc(n), notes); }
    assert.deepEqual(await where(), [1, 1]);
    await idle(k);
    await k.js("performance.clearMeasures('talvo-relayout')");
    await clickOnPage(k, '.page-content [data-doc-block-id="f0"]', 'end');
    await k.type(' and a much longer first line that wraps', Key.ENTER, 'More', Key.ENTER, 'Even more');
    await k.waitFor(async () => JSON.stringify(await where()) === '[2,2]', { timeout: 8000 });
    await idle(k);
    assert.deepEqual(await where(), [2, 2]);
    assert.deepEqual((await notesView(k)).rows, [[2, '1', 'Carried note', '0']]);
    assert.equal((await k.blocks())[1][1], 'More');
    assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0, 'no whole-document relayout');
    assert.deepEqual(await k.overflowing(), []);

    // The same under a long note that runs on from page 1: the reference is the last thing on page 2,
    // below the note's continued piece, and typing above it carries it onto page 3.
    const runOn = (m) => `<p data-doc-block-id="r0">Opening claim${ref('footnote-long')}.</p>` + fillerParas(m) +
      `<p data-doc-block-id="r1">Carried claim${ref('footnote-c')}.</p>` + fillerParas(6).replace(/f(\d)/g, 'g$1');
    const whereC = () => k.js(`const pg = (el) => el ? Number(el.closest('.doc-page').getAttribute('data-page')) : 0;
      return [pg(document.querySelector('.page-content .doc-note-ref[data-note-id="footnote-c"]')), pg(document.querySelector('.page-footnote[data-note-id="footnote-c"]'))]`);
    const midNote = longNote.split('. ').slice(0, 30).join('. ') + '.';
    const both = { footnotes: [{ id: 'footnote-long', html: midNote }, { id: 'footnote-c', html: 'Carried note' }], endnotes: [] };
    let m = 40;
    await loadWithNotes(k, runOn(m), both);
    while ((await whereC())[0] <= 2) { m += 3; await loadWithNotes(k, runOn(m), both); }
    while ((await whereC())[0] === 3) { m -= 1; await loadWithNotes(k, runOn(m), both); }
    assert.equal((await whereC())[0], 2);
    await idle(k);
    assert.deepEqual(await k.overflowing(), [], 'the body of the page the note runs into leaves it room');
    const ran = await pieces(k, 'footnote-long');
    assert.ok(ran.length >= 2 && ran[1].page === 2 && ran[1].title === 'Continued', 'the long note runs on into page 2');
    await k.js("performance.clearMeasures('talvo-relayout')");
    await clickOnPage(k, `.page-content [data-doc-block-id="f${m - 1}"]`, 'end');
    await k.type(' and a much longer line that wraps', Key.ENTER, 'More', Key.ENTER, 'Even more');
    await k.waitFor(async () => JSON.stringify(await whereC()) === '[3,3]', { timeout: 8000 });
    await idle(k);
    assert.deepEqual(await whereC(), [3, 3]);
    const view = await notesView(k);
    assert.deepEqual(view.rows.filter((r) => r[2] === 'Carried note'), [[3, '2', 'Carried note', '0']]);
    assert.equal((await pieces(k, 'footnote-long')).map((p) => p.text).join(''), midNote, 'the continued note stays whole');
    assert.equal(await k.js("return performance.getEntriesByName('talvo-relayout').length"), 0, 'no whole-document relayout');
    assert.deepEqual(await k.overflowing(), []);

    // Note Options: numbered I, II, III; the continued piece keeps no number of its own.
    await noteOptions(k, { '#footnoteNumberFormat': 'upper-roman' });
    await k.waitFor(async () => (await notesView(k)).rows[0][1] === 'I');
    await idle(k);
    const roman = await notesView(k);
    assert.deepEqual(roman.refs, [['footnote', 'I', 1], ['footnote', 'II', 3]]);
    assert.deepEqual(roman.rows.filter((r) => r[3] === '0').map((r) => [r[0], r[1]]), [[1, 'I'], [3, 'II']]);
    assert.ok(roman.rows.filter((r) => r[3] === '1').every((r) => r[1] === ''));
    assert.equal((await pieces(k, 'footnote-long')).map((p) => p.text).join(''), midNote);
    assert.deepEqual(await k.overflowing(), []);
    assert.deepEqual(await k.errors(), []);
  } finally {
    await stopApp(k.app);
  }
});
