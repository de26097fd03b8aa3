// Files that hold exactly one JSON object (settings, recent list): a bounded reader and an
// atomic, pretty-printing writer. A failed write leaves the old file and no temporary behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

namespace talvo {

inline constexpr std::size_t kJsonObjectFileLimit = 262144;
inline constexpr const char* kFileTooLarge = "The settings file is too large.";
inline constexpr const char* kNotAnObject = "Expected a JSON object for settings.";
inline constexpr const char* kSettingsTooLarge = "The settings are too large.";
inline constexpr const char* kMissingDirectory = "Missing settings directory.";
// Settings and the recent list are a few levels deep; a deeper file is refused before it is
// parsed, because writing such a value back out (the reply to the page) recurses per level.
inline constexpr std::size_t kMaxJsonFileDepth = 64;
inline constexpr const char* kFileTooDeep = "The settings file is nested too deeply.";

// The object, none when the file does not exist, or a message.
Result<std::optional<nlohmann::json>> read_json_object_file(const std::filesystem::path& path);
Status write_json_object_file(const std::filesystem::path& path, const nlohmann::json& value);

// True when the JSON text opens more than `limit` arrays and objects inside one another.
// Brackets inside strings do not count; the text need not be valid JSON.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// Keys sorted by bytes at every depth, two-space indent, no final line feed.
std::string pretty_json(const nlohmann::json& value);

// Writes `bytes` to a new ".tmp" + six random characters file beside `target`, syncs it,
// renames it over the target and syncs the folder. `mode` sets the new file's permission
// bits (default: 0666 less the process's mask). On failure the temporary file is removed.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             std::optional<unsigned> mode = std::nullopt);

// The same with every choice open: whether the rename may replace an existing target, a
// prefix for the rename's failure message, and a check run just before the rename (tests
// inject failures there; a failing check abandons the write like any other failure).
struct AtomicWrite {
    std::optional<unsigned> mode;
    bool replace = true;
    std::string rename_failure_prefix;
    std::function<Status()> before_rename;
    int* rename_error = nullptr;  // receives errno when the rename itself fails
};
inline constexpr const char* kPersistFailed = "failed to persist temporary file: ";
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWrite& how);

// Removes the leftovers of saves that were killed before their rename: files beside a target
// named like this writer's temporaries (".tmp" and six letters or digits) that no writer holds
// (every temporary is locked while it is open), that are empty or hold a package, and that
// belong to this user. Best effort: a file that cannot be examined is left alone. Answers the
// number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// rename(2) that never replaces an existing destination (EEXIST when one is there).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads at most `limit` + 1 bytes, enough to tell an oversized file apart: none when the
// file does not exist, otherwise its bytes (longer than `limit` when it is too large), or
// the system's message. The buffer follows the file's stated size, never the limit.
Result<std::optional<std::string>> read_file_bounded(const std::filesystem::path& path,
                                                     std::size_t limit);

// The system's text for an errno value.
std::string system_message(int error_number);

}  // namespace talvo
