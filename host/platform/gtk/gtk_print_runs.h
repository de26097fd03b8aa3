// Prints a document whose pages have several paper sizes: one print operation per run of pages of
// one size into temporary PDF files, merged in page order by the print page into one PDF.
// It never writes outside its own temporary folder except the output file it is given.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace talvo::platform::gtk {

struct PaperRun {
    double width_mm = 0;
    double height_mm = 0;
    int pages = 0;
};

// Reads "W H N;W H N" (millimetres and page counts) as the print page states its runs; a run with
// a size outside the paper limits or no pages makes the whole text unusable (an empty answer).
std::vector<PaperRun> parse_paper_runs(const std::string& text);

// A page setup of exactly this paper, portrait, without margins (the page carries its own).
GtkPageSetup* paper_page_setup(double width_mm, double height_mm);

// Prints the runs of the print page in `view`, then either writes the merged PDF to
// `output_path` (test builds) or sends it to `printer` with `settings` (taking a reference to
// each). Runs asynchronously; the view is kept alive until the job ends.
void print_paper_runs(WebKitWebView* view, std::vector<PaperRun> runs, std::string output_path,
                      GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* setup);

}  // namespace talvo::platform::gtk
