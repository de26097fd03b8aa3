// The application handle that commands receive: managed state, platform services and the
// per-user folders. Built once at start-up; commands reach everything through it.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "state.h"

namespace talvo {

// Reverse-domain identifier; it also names the per-user folders.
inline constexpr const char* kBundleIdentifier = "com.talvo.voduz";
inline constexpr const char* kProductName = "Talvo Voduz";
inline constexpr const char* kVersion = "0.9.10";
inline constexpr const char* kMainWindow = "main";

struct AppPaths {
    std::filesystem::path config_dir;  // the application's per-user folder (settings, recent list)
    std::filesystem::path data_dir;    // web view storage
    std::vector<std::filesystem::path> legacy_config_dirs;  // older folders, read but never written
};

struct HostContext {
    EditorState& state;
    KeyAccess& access;
    platform::Services& platform;
    AppPaths paths;
};

// Resolves the per-user folders from the environment (XDG base directories).
Result<AppPaths> default_app_paths();

}  // namespace talvo
