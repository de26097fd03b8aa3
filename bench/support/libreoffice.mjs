// LibreOffice Writer's full relayout of the same text, for comparison: soffice (Debian's
// libreoffice-writer-nogui, installed by scripts/setup) runs a Basic macro from a throw-away profile that
// opens the HTML hidden, moves the left margin by 1 mm back and forth, and each time exports page 1 to PDF,
// which lays out the whole document first; the same export without a change is subtracted.
// Only for benchmarks: null where soffice is missing or fails.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const TIMEOUT_MS = 10 * 60 * 1000;

const BASIC = `Sub Relayout(sUrl As String, sPdf As String, sOut As String, nRuns As Integer)
  Dim args(1) As New com.sun.star.beans.PropertyValue
  args(0).Name = "Hidden" : args(0).Value = True
  args(1).Name = "FilterName" : args(1).Value = "HTML (StarWriter)"
  Dim pageRange(0) As New com.sun.star.beans.PropertyValue
  pageRange(0).Name = "PageRange" : pageRange(0).Value = "1"
  Dim pdf(1) As New com.sun.star.beans.PropertyValue
  pdf(0).Name = "FilterName" : pdf(0).Value = "writer_pdf_Export"
  pdf(1).Name = "FilterData" : pdf(1).Value = pageRange()
  Dim t As Long, plain As Long, i As Integer, s As String
  oDoc = StarDesktop.loadComponentFromURL(sUrl, "_blank", 0, args())
  oDoc.storeToURL(sPdf, pdf())
  oStyle = oDoc.StyleFamilies.getByName("PageStyles").getByName(oDoc.Text.createTextCursor().PageStyleName)
  For i = 1 To nRuns
    t = GetSystemTicks()
    oDoc.storeToURL(sPdf, pdf())
    plain = GetSystemTicks() - t
    t = GetSystemTicks()
    If i Mod 2 = 1 Then
      oStyle.LeftMargin = oStyle.LeftMargin + 100
    Else
      oStyle.LeftMargin = oStyle.LeftMargin - 100
    End If
    oDoc.storeToURL(sPdf, pdf())
    s = s & (GetSystemTicks() - t - plain) & " "
  Next i
  oVC = oDoc.CurrentController.getViewCursor()
  oVC.jumpToLastPage()
  s = s & "pages " & oVC.getPage()
  oDoc.close(True)
  Open sOut For Output As #1
  Print #1, s
  Close #1
End Sub
`;
const MACRO = '<?xml version="1.0" encoding="UTF-8"?>\n' +
  '<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">\n' +
  '<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">\n' +
  BASIC.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;') + '</script:module>\n';

export async function libreOfficeRelayout(html, runs = 3) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'talvo-lo-bench-'));
  try {
    const profile = 'file://' + path.join(dir, 'profile');
    const soffice = (...a) => run('soffice', [`-env:UserInstallation=${profile}`, '--headless', ...a], { timeout: TIMEOUT_MS });
    await soffice('--terminate_after_init');
    const basic = path.join(dir, 'profile', 'user', 'basic', 'Standard');
    await mkdir(basic, { recursive: true });
    await writeFile(path.join(basic, 'Module1.xba'), MACRO);
    const input = path.join(dir, 'doc.html');
    const out = path.join(dir, 'out.txt');
    await writeFile(input, `<!doctype html><html><head><meta charset="utf-8"></head><body>${html}</body></html>`);
    const url = (p) => 'file://' + p;
    await soffice(`macro:///Standard.Module1.Relayout("${url(input)}","${url(path.join(dir, 'page.pdf'))}","${out}",${Math.max(1, runs)})`);
    const text = (await readFile(out, 'utf8')).trim();
    const m = /pages (\d+)/.exec(text);
    const times = text.replace(/pages \d+/, '').trim().split(/\s+/).map(Number).filter(Number.isFinite);
    if (!times.length) return null;
    return { ms: times.slice().sort((a, b) => a - b)[Math.floor(times.length / 2)], pages: m ? Number(m[1]) : 0 };
  } catch (err) {
    if (process.env.BENCH_DEBUG) console.error(err);
    return null;
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
