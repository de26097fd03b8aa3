// The embedded asset table: every page, script, style sheet, translation and dictionary,
// Brotli-compressed and compiled into the host. Nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../result.h"

namespace talvo::assets {

struct AssetEntry {
    std::string_view key;  // "/editor/index-study.html"; entries are sorted by key
    const std::uint8_t* data;
    std::size_t compressed_size;
    std::size_t size;
};

struct PageHashes {
    std::string_view page;
    std::span<const std::string_view> inline_hashes;
};

struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> script_hashes;  // "sha256-..." of every script
    std::span<const PageHashes> page_inline_hashes;
};

// The application's own table (generated at build time).
const AssetTable& embedded_assets();

struct ServedAsset {
    std::string bytes;
    std::string mime;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

inline constexpr const char* kAssetNotFound = "Asset not found.";

const AssetEntry* find_asset(const AssetTable& table, std::string_view key);
Result<std::string> decompress(const AssetEntry& entry);
std::string mime_type_for(std::string_view key);
// The configured policy with the table's script hashes (and the page's inline hashes).
std::string content_security_policy(const AssetTable& table, std::string_view page);
// Serves one request path (with or without the leading "/"; query and fragment ignored).
Result<ServedAsset> serve(const AssetTable& table, std::string_view path);

}  // namespace talvo::assets
