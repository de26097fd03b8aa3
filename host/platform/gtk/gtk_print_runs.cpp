// Mixed paper sizes on paper: WebKit prints a whole page on one paper size, so each run of pages of
// one size is printed on its own into a temporary PDF and the print page's PDF library joins them.
// Nothing here touches files other than its temporary folder and the output it was given.
#include "gtk_print_runs.h"

#include <glib/gstdio.h>
#include <cstdio>
#include <memory>
#include <sstream>

namespace talvo::platform::gtk {
namespace {

// Prints one run of pages at a time, driven by callbacks that hand on a single heap-held RunsJob.
// print_paper_runs creates the job, next_run has the page show one run, print_run prints it to a
// part file, and on_run_finished moves to the next. After the last run, merge sends the parts to
// the page, and on_merged passes the joined PDF to deliver, which writes the output file or sends
// it to the printer. Once the first step has begun, each ending goes through finish, which deletes
// the job and its temporary files.
constexpr double kMinPaperMm = 20;
// Both limits are inclusive. Outside them parse_paper_runs refuses the whole text, while
// paper_page_setup keeps GTK's default paper.
constexpr double kMaxPaperMm = 1200;
constexpr int kMaxRuns = 10000;
// Body of an async function: `parts` is the argument that merge passes in, and the awaited answer
// must be a string, or on_merged ends the job.
constexpr const char* kMergeScript =
    "return await window.TalvoPrintPreview.mergeParts(parts.split(','));";

// Passed as a raw pointer through the callbacks, with one step pending at a time, and freed in
// finish. It holds its own reference to each GObject, so the caller may drop theirs.
struct RunsJob {
    WebKitWebView* view = nullptr;
    std::vector<PaperRun> runs;
    // Index of the run being shown or printed, also used in its part's file name; equal to
    // runs.size() once all are printed.
    size_t next = 0;
    // Set by the "failed" signal and read in the "finished" handler, which WebKit calls
    // afterwards.
    bool failed = false;
    std::string dir;
    std::vector<std::string> parts;
    std::string output_path;
    GtkPrinter* printer = nullptr;
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* setup = nullptr;

    // The files go before the folder, because g_rmdir removes only an empty directory. Files that
    // were never written just fail to be removed, which is ignored.
    ~RunsJob() {
        for (const auto& part : parts) (void)g_remove(part.c_str());
        if (!dir.empty()) {
            (void)g_remove((dir + "/document.pdf").c_str());
            (void)g_rmdir(dir.c_str());
        }
        if (printer) g_object_unref(printer);
        if (settings) g_object_unref(settings);
        if (setup) g_object_unref(setup);
        if (view) g_object_unref(view);
    }
};

void next_run(RunsJob* job);

void show_all_pages(RunsJob* job) {
    webkit_web_view_evaluate_javascript(job->view, "window.TalvoPrintPreview.showRun(-1)", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The script call comes first because it uses the view whose reference the destructor drops. The
// job is gone on return, so callers must return without touching it.
void finish(RunsJob* job) {
    show_all_pages(job);
    delete job;
}

bool write_file(const std::string& path, const guchar* data, gsize size) {
    GError* error = nullptr;
    bool ok = g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(data),
                                  static_cast<gssize>(size), &error);
    if (error) {
        std::fprintf(stderr, "talvo: print: %s\n", error->message);
        g_error_free(error);
    }
    return ok;
}

// GTK calls this when the print job has completed or failed. The RunsJob has to live until then,
// as its destructor deletes the document.pdf being sent.
void on_sent(GtkPrintJob*, gpointer data, const GError* error) {
    if (error) std::fprintf(stderr, "talvo: print: %s\n", error->message);
    finish(static_cast<RunsJob*>(data));
}

// A non-empty output path wins over the printer. The PDF bytes stay the caller's, but the job may
// already be deleted when this returns.
void deliver(RunsJob* job, const guchar* pdf, gsize size) {
    if (!job->output_path.empty()) {
        // The file appears under its final name only when complete.
        std::string partial = job->output_path + ".part";
        // A failed write skips the rename, so a file already under the final name keeps its old
        // content.
        if (write_file(partial, pdf, size))
            (void)g_rename(partial.c_str(), job->output_path.c_str());
        finish(job);
        return;
    }
    std::string merged = job->dir + "/document.pdf";
    // Without a printer nothing is written, and the job ends here.
    if (!job->printer || !write_file(merged, pdf, size)) {
        finish(job);
        return;
    }
    GtkPrintJob* print = gtk_print_job_new("Talvo Voduz", job->printer, job->settings, job->setup);
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(print, merged.c_str(), &error)) {
        std::fprintf(stderr, "talvo: print: %s\n", error ? error->message : "no source");
        g_clear_error(&error);
        g_object_unref(print);
        finish(job);
        return;
    }
    // From here on_sent owns the job, so it must not be used below. GTK holds its own reference to
    // the print job while sending, which lets ours go at once.
    gtk_print_job_send(print, on_sent, job, nullptr);
    g_object_unref(print);
}

void on_merged(GObject* source, GAsyncResult* result, gpointer data) {
    auto* job = static_cast<RunsJob*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    // A script exception gives a null value with an error; an answer of another type gives a value
    // without one, hence the fallback message.
    if (!value || !jsc_value_is_string(value)) {
        std::fprintf(stderr, "talvo: print: %s\n", error ? error->message : "no merged PDF");
        g_clear_error(&error);
        if (value) g_object_unref(value);
        finish(job);
        return;
    }
    char* text = jsc_value_to_string(value);
    g_object_unref(value);
    gsize size = 0;
    guchar* pdf = g_base64_decode(text, &size);
    g_free(text);
    deliver(job, pdf, size);
    // The decoded buffer does not belong to the job, so it is still valid here even if deliver has
    // deleted the job.
    g_free(pdf);
}

void merge(RunsJob* job) {
    // The parts go over as one text, Base64 each and joined by commas (which Base64 never holds).
    std::string joined;
    for (const auto& part : job->parts) {
        gchar* bytes = nullptr;
        gsize size = 0;
        // One unreadable part ends the job, since joining the rest would give a document with
        // pages missing.
        if (!g_file_get_contents(part.c_str(), &bytes, &size, nullptr)) {
            finish(job);
            return;
        }
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
        g_free(bytes);
        // The comma goes only between parts: two parts give "AAAA,BBBB", so the script's split
        // yields exactly one entry for each file.
        if (!joined.empty()) joined += ',';
        joined += encoded;
        g_free(encoded);
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    // The dictionary key becomes the name of the script's variable, so it must match `parts` in
    // kMergeScript.
    g_variant_builder_add(&args, "{sv}", "parts", g_variant_new_string(joined.c_str()));
    webkit_web_view_call_async_javascript_function(job->view, kMergeScript, -1,
                                                   g_variant_builder_end(&args), nullptr, nullptr,
                                                   nullptr, on_merged, job);
}

// Only records the failure. Ending the job here would leave on_run_finished with a deleted
// pointer.
void on_run_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    std::fprintf(stderr, "talvo: print: %s\n", error ? error->message : "failed");
    static_cast<RunsJob*>(data)->failed = true;
}

void on_run_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* job = static_cast<RunsJob*>(data);
    // Both handlers carry the job pointer, so they are removed before the job can be deleted. The
    // reference dropped next is the one print_run got when it created the operation.
    g_signal_handlers_disconnect_by_data(operation, job);
    g_object_unref(operation);
    // One failed run ends the whole job: if the second of three fails, the third is not printed
    // and nothing is merged.
    if (job->failed) {
        finish(job);
        return;
    }
    job->next += 1;
    next_run(job);
}

// Completion callback of next_run's script, so printing starts only after the showRun call has
// been evaluated.
void print_run(GObject*, GAsyncResult*, gpointer data) {
    auto* job = static_cast<RunsJob*>(data);
    const PaperRun& run = job->runs[job->next];
    std::string part = job->dir + "/part-" + std::to_string(job->next) + ".pdf";
    gchar* uri = g_filename_to_uri(part.c_str(), nullptr, nullptr);
    if (!uri) {
        finish(job);
        return;
    }
    // Recorded before printing starts, so that the destructor also removes a part that was only
    // half written.
    job->parts.push_back(part);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // Selects GTK's file printer, which writes to the output URI set below.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPageSetup* setup = paper_page_setup(run.width_mm, run.height_mm);
    WebKitPrintOperation* operation = webkit_print_operation_new(job->view);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    // The operation keeps its own references to the settings and the setup.
    g_object_unref(settings);
    g_object_unref(setup);
    g_signal_connect(operation, "failed", G_CALLBACK(on_run_failed), job);
    g_signal_connect(operation, "finished", G_CALLBACK(on_run_finished), job);
    // Prints without a dialog and reports back through the two signals, which carry the job
    // onward.
    webkit_print_operation_print(operation);
}

// With three runs the page is asked for 0, 1 and 2; when next reaches 3 the parts are merged.
void next_run(RunsJob* job) {
    if (job->next >= job->runs.size()) {
        merge(job);
        return;
    }
    std::string script = "window.TalvoPrintPreview.showRun(" + std::to_string(job->next) + ")";
    webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        print_run, job);
}

}  // namespace

// "210 297 2;297 210 1" gives two runs. One bad item, even an empty one between two semicolons,
// empties the whole answer; a semicolon at the very end is accepted.
std::vector<PaperRun> parse_paper_runs(const std::string& text) {
    std::vector<PaperRun> runs;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        PaperRun run;
        char extra = 0;
        // The trailing %c catches leftovers: "210 297 2" converts 3 fields, "210 297" only 2, and
        // "210 297 2.5" gives 4 because the point is read as a character.
        if (std::sscanf(item.c_str(), "%lf %lf %d %c", &run.width_mm, &run.height_mm, &run.pages,
                        &extra) != 3)
            return {};
        if (run.width_mm < kMinPaperMm || run.width_mm > kMaxPaperMm ||
            run.height_mm < kMinPaperMm || run.height_mm > kMaxPaperMm || run.pages < 1)
            return {};
        runs.push_back(run);
        if (runs.size() > static_cast<size_t>(kMaxRuns)) return {};
    }
    return runs;
}

// The caller owns the returned setup. Orientation stays portrait even for wide paper: 297 by 210
// is already stated as width and height, and landscape would swap them.
GtkPageSetup* paper_page_setup(double width_mm, double height_mm) {
    GtkPageSetup* setup = gtk_page_setup_new();
    if (width_mm >= kMinPaperMm && height_mm >= kMinPaperMm && width_mm <= kMaxPaperMm &&
        height_mm <= kMaxPaperMm) {
        GtkPaperSize* paper = gtk_paper_size_new_custom("talvo-document", "Document", width_mm,
                                                        height_mm, GTK_UNIT_MM);
        gtk_page_setup_set_paper_size(setup, paper);
        gtk_paper_size_free(paper);
    }
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                     gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
        set(setup, 0, GTK_UNIT_MM);
    return setup;
}

void print_paper_runs(WebKitWebView* view, std::vector<PaperRun> runs, std::string output_path,
                      GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* setup) {
    gchar* dir = g_dir_make_tmp("talvo-print-XXXXXX", nullptr);
    if (!dir || runs.empty()) {
        g_free(dir);
        return;
    }
    // No caller holds this job: from next_run on, the callbacks own it.
    auto* job = new RunsJob();
    job->view = WEBKIT_WEB_VIEW(g_object_ref(view));
    job->runs = std::move(runs);
    job->dir = dir;
    g_free(dir);
    job->output_path = std::move(output_path);
    if (printer) job->printer = GTK_PRINTER(g_object_ref(printer));
    if (settings) job->settings = GTK_PRINT_SETTINGS(g_object_ref(settings));
    if (setup) job->setup = GTK_PAGE_SETUP(g_object_ref(setup));
    next_run(job);
}

}  // namespace talvo::platform::gtk
