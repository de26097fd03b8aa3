// The host's reading of a ZIP central directory, by exactly the rules of the page's ZIP reader
// (end record searched backwards within its window, offsets taken as written, no fix-ups), so
// host and page always agree on which entries a package holds. It never inflates anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace talvo {

inline constexpr std::uint32_t kMaxZipEntrySize = 134217728;  // the page reader's per-entry limit
inline constexpr std::size_t kMaxZipEntries = 20000;          // the page reader's entry limit

inline constexpr const char* kZipInvalid = "Invalid ZIP package.";
inline constexpr const char* kZipTooManyEntries = "Package contains too many entries.";
inline constexpr const char* kZipDamagedDirectory = "Damaged ZIP directory.";
inline constexpr const char* kZipEntryTooLarge = "Package entry too large.";
inline constexpr const char* kZipInvalidName = "Invalid package entry name.";
inline constexpr const char* kZipUnsafePath = "Unsafe package entry path.";
inline constexpr const char* kZipDuplicate = "Duplicate package entry: ";
inline constexpr const char* kZipDamagedLocal = "Damaged ZIP local header: ";
inline constexpr const char* kZipTruncated = "Truncated ZIP entry: ";
inline constexpr const char* kZipEncrypted = "Encrypted packages are unsupported.";
inline constexpr const char* kZipUnsupportedMethod = "Unsupported ZIP compression.";

struct ZipEntry {
    std::string name;      // normalised
    std::string raw_name;  // exactly as the central directory spells it
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t local_offset = 0;
};

// Backslashes become "/", leading slashes, empty parts and "." parts go; ".." is refused.
Result<std::string> normalize_entry_name(std::string_view raw);

// The entries in central-directory order, or the reader's message.
Result<std::vector<ZipEntry>> read_zip_directory(std::string_view archive);

// Checks that an entry can be opened: its local header, its data inside the archive, no
// encryption and a method the page can read (stored or DEFLATE). Reads no data.
Status check_entry_opens(std::string_view archive, const ZipEntry& entry);

}  // namespace talvo
