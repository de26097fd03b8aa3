// Picking an attached file: the kind chooses the panel filter, the chosen file must carry one of the
// filter's extensions and is read whole (64 MiB at most). No grant is made: the page gets the bytes.
#include "attachments.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "../crypto.h"
#include "files.h"
#include "grants.h"

namespace fs = std::filesystem;

namespace talvo::commands {

namespace {

const std::array<std::pair<const char*, AttachmentFilter>, 5> kFilters{{
    {"csl", {"CSL-JSON", {"json"}}},
    {"image", {"Images", {"png", "jpg", "jpeg", "webp", "gif", "svg", "bmp"}}},
    {"icon", {"Images", {"png", "jpg", "jpeg", "webp", "gif", "svg", "bmp"}}},
    {"audio", {"Audio", {"mp3", "wav", "ogg", "m4a"}}},
    {"video", {"Video", {"mp4", "webm", "mov", "m4v"}}},
}};

// Structural UTF-8 check (lead byte and continuation bytes); enough to decide a name is text.
bool valid_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c >> 5) == 0x6 && c >= 0xC2) extra = 1;
        else if ((c >> 4) == 0xE) extra = 2;
        else if ((c >> 3) == 0x1E && c <= 0xF4) extra = 3;
        else return false;
        if (i + extra >= text.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        i += extra + 1;
    }
    return true;
}

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return text;
}

// The part after the last dot of the file name, lower-cased; empty when missing or not UTF-8.
std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return "";
    const std::string ext = name.substr(dot + 1);
    return valid_utf8(ext) ? ascii_lower(ext) : "";
}

}  // namespace

const AttachmentFilter* attachment_filter(const std::string& kind) {
    for (const auto& [name, filter] : kFilters)
        if (kind == name) return &filter;
    return nullptr;
}

Result<json> pick_attachment(HostContext& app, const std::string& window, const std::string& kind) {
    const AttachmentFilter* filter = attachment_filter(kind);
    if (!filter) return fail(kUnknownAttachmentKind);
    platform::FileFilter panel_filter{filter->name, filter->extensions};
    auto picked = app.platform.panels->pick_open(window, panel_filter);
    if (!picked) return json(nullptr);
    TALVO_TRY(fs::path path, dialog_path_to_pathbuf(picked->native()));
    const std::string extension = extension_of(path);
    const auto& allowed = filter->extensions;
    if (extension.empty() || std::find(allowed.begin(), allowed.end(), extension) == allowed.end())
        return fail(kUnsupportedAttachment);
    TALVO_TRY(std::string bytes, read_project_file(path));
    const std::string name = path.filename().string();
    return json{{"bytesBase64", base64_encode(bytes)},
                {"name", valid_utf8(name) ? name : kAttachmentFallbackName},
                {"extension", extension},
                {"size", bytes.size()}};
}

}  // namespace talvo::commands
