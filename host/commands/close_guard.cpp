// The main window never closes with unsaved changes without asking first: normally the page
// asks; when its web process has died, the host asks natively so the window never becomes
// unclosable. Only the calling window acts: a print window can neither clear the flag nor
// close `main`.
#include "close_guard.h"

namespace talvo::commands {
namespace {

inline constexpr const char* kDirtyCloseEvent = "talvo-dirty-close";

// Asked when the page that holds the document is gone and cannot save it any more.
const platform::ConfirmRequest kLostPageQuestion{
    "Unsaved changes",
    "The editor stopped working, so the unsaved changes cannot be saved. Close the window and "
    "discard them?",
    "Close Without Saving",
    "Cancel",
};

bool is_main(const std::string& window) {
    return window == kMainWindow;
}

}  // namespace

Result<json> finish_close(HostContext& app, const std::string& window) {
    if (is_main(window)) app.state.dirty.exchange(false);
    app.platform.windows->close(window);
    return json(nullptr);
}

Result<json> set_project_dirty(HostContext& app, const std::string& window, bool dirty,
                               const std::string& title) {
    if (is_main(window)) {
        app.state.dirty.exchange(dirty);
        // Only a living page reports its state, so main's page answers close requests again.
        app.state.page_lost.store(false);
    }
    app.platform.windows->set_title(window, title);
    return json(nullptr);
}

bool on_window_event(HostContext& app, const std::string& window, platform::WindowEvent event) {
    if (!is_main(window)) return true;
    if (event == platform::WindowEvent::WebProcessTerminated) {
        app.state.page_lost.store(true);
        return true;
    }
    if (event != platform::WindowEvent::CloseRequested) return true;
    if (!app.state.dirty.load()) return true;
    if (app.state.page_lost.load()) {
        if (!app.platform.windows->confirm(window, kLostPageQuestion)) return false;
        app.state.dirty.store(false);
        return true;
    }
    app.platform.windows->emit(window, kDirtyCloseEvent, "null");
    return false;
}

}  // namespace talvo::commands
