// Project file commands: open and save panels, the recent and launch projects. Every file the
// page may later write is chosen here by the user and handed out only as a grant token.
#pragma once

#include <filesystem>
#include <string>

#include "../dispatcher.h"
#include "grants.h"

namespace talvo::commands {

inline constexpr const char* kUnknownFormat = "Unknown document format.";
inline constexpr const char* kUrlNotPath = "URL is not a valid path";
inline constexpr const char* kChooseLocalDirectory = "Choose a local directory.";
inline constexpr const char* kInvalidFileName = "Invalid file name.";
inline constexpr const char* kNotRegularChoice =
    "Choose a regular file instead of a shortcut or folder.";
inline constexpr const char* kNotInRecentList = "Choose a project from the recent files list.";
inline constexpr const char* kLocationChanged =
    "The project location changed. Open it using the file dialog.";
inline constexpr const char* kProjectFilterName = "Talvo Voduz Project";
inline constexpr std::size_t kSuggestedNameChars = 100;

// The three opens answer a ProjectTarget; `delivery` says how its bytes reach the page.
Result<json> pick_project(HostContext& app, const std::string& window,
                          const PackageDelivery& delivery = {});
Result<json> pick_save(HostContext& app, const std::string& window, const std::string& kind,
                       const std::string& title);
Result<json> open_recent_project(HostContext& app, const std::string& path,
                                 const PackageDelivery& delivery = {});
Result<json> launch_project(HostContext& app, const PackageDelivery& delivery = {});

// Helpers behind pick_save, exposed for their own tests.
std::string sanitize_file_name(const std::string& text);
std::string suggested_file_name(const std::string& title, const std::string& extension);
Result<std::filesystem::path> ensure_save_extension(const std::filesystem::path& path,
                                                    const std::string& extension);
Result<std::filesystem::path> dialog_path_to_pathbuf(const std::string& panel_result);

}  // namespace talvo::commands
