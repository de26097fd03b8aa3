// The launch project: the first command-line argument that names an existing project file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvo {

// A path whose extension (after the last dot of the file name) is "twrite", ASCII
// case-insensitively; "essay.twrite.bak" is not one.
bool is_project_path(const std::filesystem::path& path);

// `arguments` excludes the program's own path. The path is kept exactly as written.
std::optional<std::filesystem::path> choose_launch_path(const std::vector<std::string>& arguments);

}  // namespace talvo
