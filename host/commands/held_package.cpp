/*
 * Keeps opened project bytes in a small map inside the shared editor state, where a random token
 * names each entry. hold_package stores an entry after clearing expired ones and making room;
 * serve_held_package later parses a request path and has take_package remove the entry for the
 * right window. Both ends reach the map only under its lock and take the current time from the
 * caller, so both need the same steady clock.
 */
#include "held_package.h"

#include <algorithm>

#include "../crypto.h"

namespace talvo::commands {

namespace {

using Holdings = std::map<std::string, HeldPackage>;

// Expiry is inclusive: an entry whose end time equals now is already gone.
void drop_expired(Holdings& held, std::chrono::steady_clock::time_point now) {
    std::erase_if(held, [now](const auto& entry) { return entry.second.until <= now; });
}

// Makes room for one more by dropping the holdings that expire first.
void drop_oldest_beyond(Holdings& held, std::size_t keep) {
    // The caller passes the maximum less one, so with a maximum of 2 and two live entries, the one
    // ending sooner is erased and the new entry brings the count back to 2.
    while (held.size() > keep) {
        auto oldest = std::min_element(held.begin(), held.end(), [](const auto& a, const auto& b) {
            return a.second.until < b.second.until;
        });
        held.erase(oldest);
    }
}

// Accepts exactly 32 lowercase hex digits, so uppercase forms, longer paths and empty text are
// turned away before the lock is taken.
bool is_token_text(std::string_view text) {
    return text.size() == kHeldPackageTokenChars &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Result<std::string> hold_package(EditorState& state, const std::string& window, std::string bytes,
                                 std::chrono::steady_clock::time_point now) {
    // Two hex digits come from each byte, so 16 random bytes give the 32 characters that
    // is_token_text expects.
    TALVO_TRY(std::string random, random_bytes(kHeldPackageTokenChars / 2));
    std::string token = to_hex(random.data(), random.size());
    TALVO_TRY(auto held, state.held_packages.lock());
    drop_expired(*held, now);
    drop_oldest_beyond(*held, kHeldPackagesMax - 1);
    (*held)[token] = HeldPackage{window, std::move(bytes), now + kHeldPackageLife};
    return token;
}

// The remainder is returned unchecked: a path that is just the prefix gives an empty token, which
// take_package then rejects by its length.
std::optional<std::string> held_package_token(std::string_view request_path) {
    if (!request_path.starts_with(kHeldPackagePath)) return std::nullopt;
    return std::string(request_path.substr(kHeldPackagePath.size()));
}

std::optional<std::string> take_package(EditorState& state, const std::string& window,
                                        std::string_view token,
                                        std::chrono::steady_clock::time_point now) {
    if (!is_token_text(token)) return std::nullopt;
    auto held = state.held_packages.lock();
    if (!held.ok()) return std::nullopt;
    drop_expired(*held.value(), now);
    auto it = held.value()->find(std::string(token));
    // A request from another window gets the same empty answer as an unknown token, and the entry
    // stays for its owner.
    if (it == held.value()->end() || it->second.window != window) return std::nullopt;
    std::string bytes = std::move(it->second.bytes);
    held.value()->erase(it);
    return bytes;
}

std::optional<Result<std::string>> serve_held_package(EditorState& state, const std::string& window,
                                                      std::string_view request_path,
                                                      std::chrono::steady_clock::time_point now) {
    auto token = held_package_token(request_path);
    // An empty outer result means the path is not ours to answer, while a failed inner result
    // means it was but the bytes are gone.
    if (!token) return std::nullopt;
    auto bytes = take_package(state, window, *token, now);
    if (!bytes) return Result<std::string>(fail(kHeldPackageGone));
    return Result<std::string>(std::move(*bytes));
}

}  // namespace talvo::commands
