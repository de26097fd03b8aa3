// Asset lookup and serving: exact keys, Brotli decompression per request, MIME by extension,
// and the content security policy header for HTML pages.
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "../app_config.h"

namespace talvo::assets {

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
    // The binary search relies on the entries being in byte order of their keys; one out of place
    // could become unfindable. It stops at the first key not less than the one wanted, hence the
    // equality test: looking for "/b" among "/a" and "/c" lands on "/c" and must answer null.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == table.entries.end() || it->key != key) return nullptr;
    return &*it;
}

Result<std::string> decompress(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written. A stream
    // that decodes without error but falls short of the recorded size is therefore refused as
    // well.
    size_t decoded = out.size();
    auto rc = BrotliDecoderDecompress(entry.compressed_size, entry.data, &decoded,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
        return fail("The embedded asset " + std::string(entry.key) + " is damaged.");
    return out;
}

std::string mime_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
    }};
    // The comparison is case-sensitive and takes the first match. The order of the rows does not
    // matter, since no listed extension is a suffix of another: ".mjs" ends in "mjs", not in
    // ".js".
    for (const auto& [ext, type] : kTypes)
        if (key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext)
            return std::string(type);
    return "text/plain";
}

// The page must be given as the normalised key with its leading slash, the form serve passes;
// otherwise its inline hashes would not be found. Each hash is wrapped in single quotes after
// 'self', as the policy syntax requires, and only script-src departs from the configured sources.
std::string content_security_policy(const AssetTable& table, std::string_view page) {
    std::string script_src = "'self'";
    for (auto h : table.script_hashes) script_src += " '" + std::string(h) + "'";
    for (const auto& p : table.page_inline_hashes)
        if (p.page == page)
            for (auto h : p.inline_hashes) script_src += " '" + std::string(h) + "'";
    std::string policy;
    for (const auto& d : config::kContentSecurityPolicy) {
        if (!policy.empty()) policy += "; ";
        policy += std::string(d.name) + " " +
                  (d.name == std::string_view("script-src") ? script_src : std::string(d.sources));
    }
    return policy;
}

Result<ServedAsset> serve(const AssetTable& table, std::string_view path) {
    // Without a "?" or "#" the search gives npos and substr keeps the whole path.
    // "editor/a.html?x=1#top" is cut to "editor/a.html" and then becomes the key "/editor/a.html",
    // which lookup, MIME type and policy all use.
    path = path.substr(0, path.find_first_of("?#"));
    std::string key = path.starts_with("/") ? std::string(path) : "/" + std::string(path);
    const AssetEntry* entry = find_asset(table, key);
    if (!entry) return fail(kAssetNotFound);
    TALVO_TRY(auto bytes, decompress(*entry));
    ServedAsset served{std::move(bytes), mime_type_for(key), std::nullopt};
    if (key.ends_with(".html"))
        served.content_security_policy = content_security_policy(table, key);
    return served;
}

}  // namespace talvo::assets
