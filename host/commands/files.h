// Project file commands: open and save panels, the recent and launch projects, file grants.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> pick_project(HostContext& app, const std::string& window);
Result<json> pick_save(HostContext& app, const std::string& window, const std::string& kind,
                       const std::string& title);
Result<json> open_recent_project(HostContext& app, const std::string& path);
Result<json> launch_project(HostContext& app);

}  // namespace talvo::commands
