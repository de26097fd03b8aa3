// The rich pasteboard read (HTML and plain text) for paste from other applications.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> read_rich_clipboard(HostContext& app);

}  // namespace talvo::commands
