// Path rules shared by the file commands and the recent list: the one component-by-component
// path equality, the project extension test and the UTF-8 check before a path reaches the page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "launch.h"  // is_project_path: the one project-extension test
#include "result.h"

namespace talvo {

inline constexpr const char* kProjectExtension = "twrite";
inline constexpr const char* kInvalidUtf8Path = "path contains invalid UTF-8 characters";

// Equal when the components are: doubled separators, a trailing separator and "." components
// inside the path make no difference; letter case and ".." do.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

bool is_valid_utf8(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The path as UTF-8 text for the page, or "path contains invalid UTF-8 characters".
Result<std::string> path_text(const std::filesystem::path& path);

}  // namespace talvo
