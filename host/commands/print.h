// Print windows: the job handed over once, the readiness report of native captures.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> start_print(HostContext& app, const std::string& window, const json& payload);
Result<json> print_payload(HostContext& app, const std::string& window);
Result<json> native_pdf_ready(HostContext& app, const std::string& window,
                              const std::optional<std::string>& error);
// A print window went away: a job it never took is dropped.
void on_print_window_destroyed(HostContext& app, const std::string& window);

}  // namespace talvo::commands
