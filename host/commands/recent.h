// The ten most recent projects, kept in recent-documents.json of the per-user folder. Entries
// are recorded by grant token only, so the page can never put an arbitrary path on the list.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kRecentFile = "recent-documents.json";
inline constexpr std::size_t kMaxRecentProjects = 10;

std::filesystem::path recent_projects_path(const HostContext& app);
Result<std::vector<std::string>> load_recent_projects(const std::filesystem::path& path);

Result<json> list_recent_projects(HostContext& app);
Result<json> record_recent_project(HostContext& app, const std::string& token);

}  // namespace talvo::commands
