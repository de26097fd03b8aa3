// Picking a picture, audio, video or CSL-JSON file for the page.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> pick_attachment(HostContext& app, const std::string& window, const std::string& kind);

}  // namespace talvo::commands
