// Path comparison and the project-extension test. Pure functions: nothing here touches the disk.
#include "paths.h"

#include <vector>

namespace talvo {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> parts;
    bool first = true;
    for (const auto& part : p) {
        const std::string& s = part.native();
        // "." is dropped inside the path but kept when it leads a relative path.
        if (s.empty() || (s == "." && !first)) continue;
        parts.push_back(s);
        first = false;
    }
    return parts;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    return components(a) == components(b);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return false;
        if (i + extra >= s.size()) return false;  // sequence cut off at the end
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

Result<std::string> path_text(const fs::path& path) {
    if (!is_valid_utf8(path.native())) return fail(kInvalidUtf8Path);
    return path.native();
}

}  // namespace talvo
