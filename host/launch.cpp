/*
 * Picks the project to open at start by testing arguments in order, passing over those that do not
 * fit without reporting them.
 */
#include "launch.h"

#include <system_error>

namespace talvo {

bool is_project_path(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Seven is the length of ".twrite" with its dot; this also keeps kExt[i] within bounds below.
    if (ext.size() != 7) return false;
    static constexpr char kExt[] = ".twrite";
    for (size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExt[i]) return false;
    }
    return true;
}

std::optional<std::filesystem::path> choose_launch_path(const std::vector<std::string>& arguments) {
    for (const auto& arg : arguments) {
        std::filesystem::path path(arg);
        if (!is_project_path(path)) continue;
        // With `ec`, a path that cannot be examined counts as unsuitable instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;  // follows symbolic links
    }
    return std::nullopt;
}

}  // namespace talvo
