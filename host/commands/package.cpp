// The package check run before a project reaches the page or the disk, and the bounded
// inflation of one entry. Inflation never produces more than the stated size plus one byte.
#include "package.h"

#include <zlib.h>

#include <algorithm>

#include "../crypto.h"
#include "../zip_directory.h"

namespace talvo::commands {

Status validate_project_package(std::string_view bytes) {
    if (bytes.size() > kMaxPackageBytes) return fail(kFileExceeds64);
    TALVO_TRY(std::vector<ZipEntry> entries, read_zip_directory(bytes));
    if (entries.size() > kMaxPackageEntries) return fail(kTooManyEntries);
    std::uint64_t total = 0;  // at most 4,096 entries of 128 MiB each: no overflow possible
    for (const ZipEntry& e : entries) {
        TALVO_CHECK(check_entry_opens(bytes, e));
        total += e.size;
        if (total > kMaxExpandedBytes) return fail(kExpandedTooLarge);
    }
    // Required entries by their exact stored names: "/manifest.json" or a folder record
    // "manifest.json/" is not the manifest, whatever the names normalise to.
    for (const char* required : kRequiredEntries) {
        bool found = std::any_of(entries.begin(), entries.end(),
                                 [&](const ZipEntry& e) { return e.raw_name == required; });
        if (!found) return fail(std::string(kMissingEntryPrefix) + required + ".");
    }
    return ok_status();
}

Result<std::string> inflate_raw(std::string_view compressed, std::uint64_t size) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail(z.msg ? z.msg : "inflate failed");
    // The stated size is only a claim: the buffer grows as output arrives, never past the
    // claim plus the one byte that tells a longer stream apart.
    const std::size_t limit = static_cast<std::size_t>(size) + 1;
    std::string out;
    std::size_t produced = 0;
    std::size_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END && produced < limit) {
        if (produced == out.size())
            out.resize(std::min(limit, std::max(kInflateOutputChunk, out.size() * 2)));
        if (z.avail_in == 0) {
            if (fed == compressed.size()) break;  // input used up before the stream ended
            const std::size_t n = std::min(kInflateInputChunk, compressed.size() - fed);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + fed));
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(out.size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            std::string message = z.msg ? z.msg : "invalid deflate data";
            inflateEnd(&z);
            return fail(message);
        }
    }
    const bool ended = rc == Z_STREAM_END;
    inflateEnd(&z);
    if (produced != size) return fail(kDamagedEntrySize);
    if (!ended) return fail(kTruncatedStream);
    out.resize(produced);
    return out;
}

Result<json> decompress_package_entry(const std::string& encoded, std::uint64_t size) {
    if (size > kMaxInflatedEntry || encoded.size() > kMaxBase64Chars) return fail(kEntryTooLarge);
    TALVO_TRY(std::string compressed, base64_decode(encoded));
    TALVO_TRY(std::string bytes, inflate_raw(compressed, size));
    return json(base64_encode(bytes));
}

}  // namespace talvo::commands
