// Print windows: `main` hands a payload over, a new print window takes it exactly once, and a
// window that goes away drops a job it never took. Sizes are checked before any other work.
#include "print.h"

#include "../app_config.h"
#include "../uuid.h"

namespace talvo::commands {
namespace {

// Counted in bytes of the html string. It makes the limit for the whole payload, below, 129 MiB.
inline constexpr std::size_t kMaxPrintHtml = 64u * 1024 * 1024;
// The payload carries the pages twice (the joined stack and one item per page) plus sizes.
inline constexpr std::size_t kMaxPrintPayload = 2 * kMaxPrintHtml + 1024 * 1024;
inline constexpr int kPrintWindowWidth = 900;
inline constexpr int kPrintWindowHeight = 800;

inline constexpr const char* kPrintFromEditor = "Open Print from the editor.";
inline constexpr const char* kBadPrintDocument = "Missing or oversized print document.";
inline constexpr const char* kNoPrintJob = "No print job is available.";
inline constexpr const char* kNoPdfExport = "No PDF export is waiting for this window.";

// Roughly the serialised size, counted without building the text; stops past `limit`.
std::size_t json_size(const json& v, std::size_t limit) {
    // The 2 stands for the quotes; escape sequences are not counted, so the result is an estimate.
    if (v.is_string()) return v.get_ref<const std::string&>().size() + 2;
    // Numbers, booleans and null are charged a flat 8.
    if (!v.is_structured()) return 8;
    std::size_t size = 2;
    for (const auto& [key, value] : v.items()) {
        // The 4 covers a key's quotes, colon and comma: {"a":"bc"} counts 2 + 1 + 4 + 4 = 11.
        // Array items are charged for their index as if it were a key, so arrays count somewhat
        // high.
        size += key.size() + 4 + json_size(value, limit);
        // A nested value that stops here already returns more than the limit, so each enclosing
        // level stops too.
        if (size > limit) break;
    }
    return size;
}

bool payload_fits(const json& payload) {
    auto html = payload.find("html");
    // A payload that is not an object also ends here, because find then returns end.
    if (html == payload.end() || !html->is_string()) return false;
    if (html->get_ref<const std::string&>().size() > kMaxPrintHtml) return false;
    return json_size(payload, kMaxPrintPayload) <= kMaxPrintPayload;
}

}  // namespace

Result<json> start_print(HostContext& app, const std::string& window, const json& payload) {
    if (window != kMainWindow) return fail(kPrintFromEditor);
    if (!payload_fits(payload)) return fail(kBadPrintDocument);
    // The label is both the window's name and the key of its job, which is how print_payload finds
    // the job from the calling window alone. The prefix is what on_print_window_destroyed checks.
    std::string label = config::kPrintWindowPrefix + new_uuid_v4();
    {
        // The job is stored before the window opens, so it is there when the new page asks for it.
        // The block ends the lock before the main thread is involved, since code there that needs
        // the same lock would otherwise wait on this call.
        TALVO_TRY(auto jobs, app.state.print_jobs.lock());
        (*jobs)[label] = PrintJob{payload};
    }
    platform::WindowSpec spec{
        label, config::kPrintPage, kProductName, kPrintWindowWidth, kPrintWindowHeight, 0, 0};
    auto* windows = app.platform.windows;
    Status built = platform::run_on_main<Status>(*app.platform.main,
                                                 [windows, spec]() { return windows->open(spec); });
    if (!built.ok()) {
        // No window will come for the job, so it is removed. If the lock fails, the caller still
        // gets the error from opening the window.
        if (auto jobs = app.state.print_jobs.lock(); jobs.ok()) jobs.value()->erase(label);
        return std::move(built).take_error();
    }
    return json(nullptr);
}

Result<json> print_payload(HostContext& app, const std::string& window) {
    TALVO_TRY(auto jobs, app.state.print_jobs.lock());
    auto it = jobs->find(window);
    if (it == jobs->end()) return fail(kNoPrintJob);
    // The payload is moved out before the erase destroys its entry; a second request from the same
    // window finds no job and fails.
    json payload = std::move(it->second.payload);
    jobs->erase(it);
    return payload;
}

Result<json> native_pdf_ready(HostContext& app, const std::string& window,
                              const std::optional<std::string>& error) {
    std::function<void(std::optional<std::string>)> complete;
    {
        TALVO_TRY(auto pending, app.state.pending_pdf_exports.lock());
        auto it = pending->find(window);
        if (it == pending->end()) return fail(kNoPdfExport);
        // The callback is taken out under the lock but runs after it is released, so it may use
        // the pending exports itself. Erasing the entry first means a repeated report fails
        // instead of completing twice.
        complete = std::move(it->second.complete);
        pending->erase(it);
    }
    // Calling an empty std::function would throw, so a missing callback is skipped.
    if (complete) complete(error);
    return json(nullptr);
}

void on_print_window_destroyed(HostContext& app, const std::string& window) {
    if (!window.starts_with(config::kPrintWindowPrefix)) return;
    auto jobs = app.state.print_jobs.lock();
    // Erasing does nothing when the window already took its job.
    if (jobs.ok()) jobs.value()->erase(window);
}

}  // namespace talvo::commands
