// Central-directory reading for the package check. Every offset and length is bounds-checked
// against the archive before it is used; nothing here allocates more than the entry list.
#include "zip_directory.h"

#include <algorithm>
#include <set>

#include "paths.h"

namespace talvo {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 65536;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// Reads two bytes, low byte first, whatever the host's byte order or alignment: 0x50 0x4b gives
// 0x4b50. The unsigned casts keep bytes from 0x80 up from being sign-extended. There is no bounds
// check, so callers must first know that the bytes exist.
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2))
                                                        << 16;
}

}  // namespace

// Rebuilds the name from its parts: "\docs\.\a//b/" becomes "docs/a/b". A trailing slash is lost
// too, so "a/" and "a" give the same name and read_zip_directory refuses the second as a
// duplicate.
Result<std::string> normalize_entry_name(std::string_view raw) {
    std::string name(raw);
    // This has to come before the split below, or "..\x" would be one part and pass the ".." test.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t lead = name.find_first_not_of('/');
    name.erase(0, lead == std::string::npos ? name.size() : lead);
    if (name.empty() || name.find('\0') != std::string::npos) return fail(kZipInvalidName);
    // The page decodes names as UTF-8 with replacement characters; a name that is not UTF-8
    // would read differently there, so it is refused here.
    if (!is_valid_utf8(name)) return fail(kZipInvalidName);
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string_view part = std::string_view(name).substr(start, slash - start);
        // Only a whole part counts, so "a..b" is accepted.
        if (part == "..") return fail(kZipUnsafePath);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = slash + 1;
    }
    return out;
}

Result<std::vector<ZipEntry>> read_zip_directory(std::string_view a) {
    if (a.size() < kEndRecordSize) return fail(kZipInvalid);
    std::size_t lowest = a.size() > kMaxCommentSize + kEndRecordSize
                             ? a.size() - kMaxCommentSize - kEndRecordSize
                             : 0;
    std::size_t end = std::string_view::npos;
    // The start is one too high because at-- lowers it before the body runs, which also lets the
    // unsigned index reach 0 without wrapping. A 22-byte archive is tested at offset 0 only. Any
    // match leaves a full end record behind it, so the field reads below stay in bounds.
    for (std::size_t at = a.size() - kEndRecordSize + 1; at-- > lowest;) {
        if (u32(a, at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return fail(kZipInvalid);

    const std::size_t count = u16(a, end + 10);
    const std::size_t offset = u32(a, end + 16);
    if (count > kMaxZipEntries) return fail(kZipTooManyEntries);

    std::vector<ZipEntry> entries;
    entries.reserve(count);
    std::set<std::string> seen;
    std::size_t at = offset;
    for (std::size_t i = 0; i < count; ++i) {
        // The order matters: the first test keeps the unsigned subtraction from wrapping, and the
        // second keeps u32 and the fixed-field reads inside the archive. It also catches a
        // previous record whose lengths led past the end.
        if (at > a.size() || a.size() - at < kCentralRecordSize || u32(a, at) != kCentralSignature)
            return fail(kZipDamagedDirectory);
        ZipEntry e;
        e.flags = u16(a, at + 8);
        e.method = u16(a, at + 10);
        e.crc32 = u32(a, at + 16);
        e.compressed_size = u32(a, at + 20);
        e.size = u32(a, at + 24);
        const std::size_t name_len = u16(a, at + 28);
        const std::size_t extra_len = u16(a, at + 30);
        const std::size_t comment_len = u16(a, at + 32);
        e.local_offset = u32(a, at + 42);
        if (e.size > kMaxZipEntrySize) return fail(kZipEntryTooLarge);
        if (a.size() - at - kCentralRecordSize < name_len) return fail(kZipDamagedDirectory);
        e.raw_name = a.substr(at + kCentralRecordSize, name_len);
        TALVO_TRY(e.name, normalize_entry_name(e.raw_name));
        // Duplicates are compared after normalising, so "a/b" and "a\b" collide.
        if (!seen.insert(e.name).second) return fail(kZipDuplicate + e.name);
        at += kCentralRecordSize + name_len + extra_len + comment_len;
        entries.push_back(std::move(e));
    }
    return entries;
}

Status check_entry_opens(std::string_view a, const ZipEntry& e) {
    const std::size_t at = e.local_offset;
    if (at > a.size() || a.size() - at < kLocalHeaderSize || u32(a, at) != kLocalSignature)
        return fail(kZipDamagedLocal + e.name);
    // The data position comes from the local header's own name and extra lengths, which may differ
    // from the central ones. With a header at 100, a 9-byte name and 4 extra bytes, data starts at
    // 143.
    const std::size_t data = at + kLocalHeaderSize + u16(a, at + 26) + u16(a, at + 28);
    if (data > a.size() || a.size() - data < e.compressed_size) return fail(kZipTruncated + e.name);
    // Bit 0 of the flags marks an encrypted entry.
    if (e.flags & 1) return fail(kZipEncrypted);
    if (e.method != 0 && e.method != 8) return fail(kZipUnsupportedMethod);
    return ok_status();
}

}  // namespace talvo
