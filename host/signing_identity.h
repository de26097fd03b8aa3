// The computer's Ed25519 signing identity: found in the identity files or created once. The
// private key lives in the platform key store; older files with a plain key are read, never
// rewritten, and no identity is ever created over a damaged file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "ed25519.h"
#include "platform/platform.h"

namespace talvo {

inline constexpr const char* kIdentityFile = "creation-evidence-identity.json";
inline constexpr std::size_t kSignerIdChars = 24;
inline constexpr std::size_t kMaxIdentityFileBytes = 65536;

inline constexpr const char* kUnknownPath = "unknown path";
inline constexpr const char* kInvalidIdentity = "Invalid local signing identity.";
inline constexpr const char* kInvalidSigningKey = "Invalid local signing key.";
inline constexpr const char* kInvalidPublicKey = "Invalid local public key.";
inline constexpr const char* kIdentityMismatch =
    "The local signing identity does not match its public key.";
inline constexpr const char* kIdentityUnavailable =
    "The Talvo Voduz signing identity is unavailable.";
inline constexpr const char* kNoIdentityFolder = "No directory for the signing identity.";
inline constexpr const char* kIdentityDisappeared = "The local signing identity disappeared.";
inline constexpr const char* kNoKeyStore = "The key store is not available.";
inline constexpr const char* kKeyStoreLabel = "Talvo Voduz signing key";

struct Identity {
    SecretSeed seed;
    std::string public_pem;
    std::string signer_id;
};

std::string signer_id_for_public_pem(std::string_view pem);

// The primary file first, then the two older locations (read only).
Result<std::vector<std::filesystem::path>> identity_candidates(const AppPaths& paths);

Result<std::optional<Identity>> load_identity_file(const std::filesystem::path& path,
                                                   platform::KeyStore& keys);

// With a wanted signer id only that identity is answered and nothing is created.
Result<Identity> load_or_create_identity(const AppPaths& paths, platform::KeyStore* keys,
                                         const std::optional<std::string>& wanted);

}  // namespace talvo
