// The user's settings, read and written whole in settings.json of the per-user folder.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kSettingsFile = "settings.json";

Result<json> preferences_read(HostContext& app);
Result<json> preferences_write(HostContext& app, const json& settings);

}  // namespace talvo::commands
