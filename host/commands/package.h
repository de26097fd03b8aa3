// Package checks and raw-DEFLATE entry inflation for the page's ZIP reader. Both are pure
// functions of their input: they never touch the file system or any state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr std::size_t kMaxPackageBytes = 67108864;  // 64 MiB
inline constexpr std::size_t kMaxPackageEntries = 4096;
inline constexpr std::uint64_t kMaxExpandedBytes = 201326592;  // 192 MiB
inline constexpr std::uint64_t kMaxInflatedEntry = 134217728;  // 128 MiB
inline constexpr std::size_t kMaxBase64Chars = 89478488;       // Base64 of 64 MiB
inline constexpr std::size_t kInflateInputChunk = 32768;
inline constexpr std::size_t kInflateOutputChunk = 65536;  // first size of the output buffer

inline constexpr const char* kFileExceeds64 = "The file exceeds 64 MB.";
inline constexpr const char* kTooManyEntries = "The project archive contains too many entries.";
inline constexpr const char* kExpandedTooLarge = "The expanded archive is too large.";
inline constexpr const char* kMissingEntryPrefix = "Talvo Voduz project is missing ";
inline constexpr const char* kEntryTooLarge = "The project archive entry is too large.";
inline constexpr const char* kDamagedEntrySize = "Damaged archive entry size.";
inline constexpr const char* kTruncatedStream = "The compressed entry ends too early.";

inline constexpr const char* kRequiredEntries[] = {"manifest.json", "document.json",
                                                   "creation-evidence.json"};

Status validate_project_package(std::string_view bytes);

// The raw-DEFLATE bytes inflated to exactly `size` bytes, or a message.
Result<std::string> inflate_raw(std::string_view compressed, std::uint64_t size);

Result<json> decompress_package_entry(const std::string& encoded, std::uint64_t size);

}  // namespace talvo::commands
