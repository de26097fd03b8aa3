// File grants: the page holds only a random token for each file the user picked or opened;
// every write names a token, never a path. Also the bounded project read and project opening.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "../dispatcher.h"
#include "../state.h"

namespace talvo::commands {

inline constexpr std::size_t kMaxProjectBytes = 67108864;  // 64 MiB
inline constexpr const char* kProjectTooLarge = "This build supports projects up to 64 MB.";
inline constexpr const char* kNotAProject = "Choose a Talvo Voduz project (.twrite).";
inline constexpr const char* kUnknownToken = "Choose a project in the file dialog first.";
inline constexpr const char* kDestinationUnavailable = "The save destination is unavailable.";

Result<std::string> register_grant(EditorState& state, const std::filesystem::path& path,
                                   std::optional<Sha256> content_sha256);
Result<FileGrant> lookup_grant(EditorState& state, const std::string& token);
Status record_grant_hash(EditorState& state, const std::string& token, const Sha256& hash);

// The whole file, at most 64 MiB, or the system's message / "This build supports projects
// up to 64 MB.".
Result<std::string> read_project_file(const std::filesystem::path& path);

// The canonical form (absolute, symbolic links resolved), or the system's message.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// What lies at a path, examined without following a final symbolic link.
enum class EntryKind { Absent, RegularFile, Other };
Result<EntryKind> examine_entry(const std::filesystem::path& path);

// How an opened project's bytes reach the page: as base64 inside the answer, or, for a window
// named here, held for that window's page to read once from the URL the answer names instead.
struct PackageDelivery {
    std::optional<std::string> held_for_window;
};

// Canonicalises, checks the extension and the package, and grants the file: a ProjectTarget
// ({packageBase64, path, token}, or {packageUrl, path, token} when the bytes are held).
Result<json> open_project_at_path(EditorState& state, const std::filesystem::path& path,
                                  const PackageDelivery& delivery = {});

}  // namespace talvo::commands
