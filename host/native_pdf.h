// The native PDF export command; this platform has no native renderer.
#pragma once

#include "dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kNativePdfUnavailable =
    "Native PDF export is available on Linux and Windows.";

// One page dimension in millimetres: a JSON number from 20 to 1200.
Result<double> read_page_dimension_mm(const json& page, const char* key);
Result<json> export_pdf_part(HostContext& app, const std::string& window, const json& payload);

}  // namespace talvo::commands
