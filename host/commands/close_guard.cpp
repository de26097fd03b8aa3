// The main window never closes with unsaved changes without asking the page first. Only the
// window that calls acts: a print window can neither clear the flag nor close `main`.
#include "close_guard.h"

namespace talvo::commands {
namespace {

inline constexpr const char* kDirtyCloseEvent = "talvo-dirty-close";

bool is_main(const std::string& window) { return window == kMainWindow; }

}  // namespace

Result<json> finish_close(HostContext& app, const std::string& window) {
    if (is_main(window)) app.state.dirty.exchange(false);
    app.platform.windows->close(window);
    return json(nullptr);
}

Result<json> set_project_dirty(HostContext& app, const std::string& window, bool dirty,
                               const std::string& title) {
    if (is_main(window)) app.state.dirty.exchange(dirty);
    app.platform.windows->set_title(window, title);
    return json(nullptr);
}

bool on_window_event(HostContext& app, const std::string& window, platform::WindowEvent event) {
    if (!is_main(window)) return true;
    if (event == platform::WindowEvent::WebProcessTerminated) return true;
    if (event != platform::WindowEvent::CloseRequested) return true;
    if (!app.state.dirty.load()) return true;
    app.platform.windows->emit(window, kDirtyCloseEvent, "null");
    return false;
}

}  // namespace talvo::commands
