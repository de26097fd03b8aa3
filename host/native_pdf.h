// The native PDF export command; this platform has no native renderer.
#pragma once

#include "dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kNativePdfUnavailable =
    "Native PDF export is available on Linux and Windows.";

Result<json> export_pdf_part(HostContext& app, const std::string& window, const json& payload);

}  // namespace talvo::commands
