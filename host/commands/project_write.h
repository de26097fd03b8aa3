// The guarded project write: token check, size and package checks, the change-on-disk test,
// the backup and the atomic replace. The target is always either the old file or the new one.
#pragma once

#include <functional>

#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kNoLongerRegular = "The destination is no longer a regular file.";
inline constexpr const char* kChangedOnDisk =
    "The file changed on disk. Reopen it or choose a new name.";
inline constexpr const char* kMissingDestinationFolder = "Missing destination folder.";
inline constexpr const char* kBackupSuffix = ".bak";

// Points where tests can make a write fail, just before each rename.
struct WriteHooks {
    std::function<Status()> before_backup_rename;
    std::function<Status()> before_target_rename;
};

Status write_granted_file(EditorState& state, const std::string& token,
                          const std::string& bytes_base64, const WriteHooks& hooks = {});

Result<json> write_project(HostContext& app, const std::string& token,
                           const std::string& bytes_base64);

}  // namespace talvo::commands
