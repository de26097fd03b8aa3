// The bytes of a project just opened, held for the page to read once through the asset scheme,
// so a long project does not travel as base64 text inside the command's answer. A holding is
// named by a random 128-bit token (never a path), belongs to the window that opened it, is
// given out once and is dropped when read or when it has waited too long.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "../result.h"
#include "../state.h"

namespace talvo::commands {

// Where the page reads a holding: this prefix and the token, under the asset scheme.
inline constexpr std::string_view kHeldPackagePath = "/opened-project/";
inline constexpr std::size_t kHeldPackageTokenChars = 32;  // 16 random bytes as hex
// An open's page asks within milliseconds; a holding nobody asked for is not kept longer.
inline constexpr std::chrono::seconds kHeldPackageLife{30};
// At most this many holdings at once (one open at a time, plus one the page never read).
inline constexpr std::size_t kHeldPackagesMax = 2;
inline constexpr const char* kHeldPackageGone = "The project could not be read. Open it again.";

// Holds the bytes for `window` and returns the token that reads them.
Result<std::string> hold_package(EditorState& state, const std::string& window, std::string bytes,
                                 std::chrono::steady_clock::time_point now);

// The token of a request path under the asset scheme, when the path names a holding.
std::optional<std::string> held_package_token(std::string_view request_path);

// Takes the holding out: its bytes when the token is one `window` holds and has not expired.
std::optional<std::string> take_package(EditorState& state, const std::string& window,
                                        std::string_view token,
                                        std::chrono::steady_clock::time_point now);

// What the asset scheme answers for a request path: nothing when the path names no holding,
// else the bytes taken out for `window` or the message for a token that is gone or not its own.
std::optional<Result<std::string>> serve_held_package(EditorState& state, const std::string& window,
                                                      std::string_view request_path,
                                                      std::chrono::steady_clock::time_point now);

}  // namespace talvo::commands
