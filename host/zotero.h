// Search of the local Zotero library over its local web API on the loopback interface.
#pragma once

#include "dispatcher.h"

namespace talvo::commands {

Result<json> search_local_zotero(const std::string& query);

}  // namespace talvo::commands
