// The ten most recent projects, kept in recent-documents.json of the per-user folder.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> list_recent_projects(HostContext& app);
Result<json> record_recent_project(HostContext& app, const std::string& token);

}  // namespace talvo::commands
