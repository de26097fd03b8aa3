// The guarded project write: token check, size and package checks, backup, atomic replace.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> write_project(HostContext& app, const std::string& token,
                           const std::string& bytes_base64);

}  // namespace talvo::commands
