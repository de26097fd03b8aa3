// The main window's close guard and its title.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> finish_close(HostContext& app, const std::string& window);
Result<json> set_project_dirty(HostContext& app, const std::string& window, bool dirty,
                               const std::string& title);
// Window events: answers false to veto a close request.
bool on_window_event(HostContext& app, const std::string& window, platform::WindowEvent event);

}  // namespace talvo::commands
