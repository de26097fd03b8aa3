// Per-user folders: $XDG_CONFIG_HOME (or ~/.config) and $XDG_DATA_HOME (or ~/.local/share),
// each joined with the bundle identifier.
#include "app.h"

#include <cstdlib>

namespace talvo {
namespace {

// An empty or relative XDG value counts as unset and falls through to HOME: with
// XDG_CONFIG_HOME=conf and HOME=/home/u the result is /home/u/.config. HOME is read only on that
// path, so a missing HOME does no harm when the XDG variable holds an absolute path.
Result<std::filesystem::path> base_dir(const char* xdg_var, const char* home_suffix) {
    const char* xdg = std::getenv(xdg_var);
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return fail("The per-user folder could not be determined: HOME is not set.");
    return std::filesystem::path(home) / home_suffix;
}

}  // namespace

Result<AppPaths> default_app_paths() {
    TALVO_TRY(auto config, base_dir("XDG_CONFIG_HOME", ".config"));
    TALVO_TRY(auto data, base_dir("XDG_DATA_HOME", ".local/share"));
    AppPaths paths;
    paths.config_dir = config / kBundleIdentifier;
    paths.data_dir = data / kBundleIdentifier;
    // Both older folders hang off the same base as config_dir, so they follow XDG_CONFIG_HOME too.
    paths.legacy_config_dirs = {config / "talvo-voduz", config / "Talvo Voduz"};
    return paths;
}

}  // namespace talvo
