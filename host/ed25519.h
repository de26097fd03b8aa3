// Ed25519 keys, PEM forms and signatures: OpenSSL for keys, PEM and signing, libsodium for
// verification, which (unlike OpenSSL) refuses small-order keys and non-canonical signatures.
// Secret key bytes never leave this module except as PKCS#8 PEM for the key store.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace talvo {

inline constexpr std::size_t kEd25519SeedBytes = 32;
inline constexpr std::size_t kEd25519PublicBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// A secret seed that wipes itself when it goes away.
class SecretSeed {
  public:
    SecretSeed() = default;
    explicit SecretSeed(std::string bytes) : bytes_(std::move(bytes)) {}
    SecretSeed(const SecretSeed&) = default;
    SecretSeed& operator=(const SecretSeed&) = default;
    SecretSeed(SecretSeed&&) = default;
    SecretSeed& operator=(SecretSeed&&) = default;
    ~SecretSeed();
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Overwrites text that held secret material before it is released.
void wipe(std::string& secret);

Result<std::string> ed25519_public_from_seed(const SecretSeed& seed);  // 32 raw bytes
Result<std::string> ed25519_private_pem(const SecretSeed& seed);       // PKCS#8 PEM
Result<std::string> ed25519_public_pem(std::string_view public_raw);   // SPKI PEM

// Parse only unencrypted PKCS#8 "PRIVATE KEY" / SPKI "PUBLIC KEY" PEM holding Ed25519 keys.
Result<SecretSeed> ed25519_parse_private_pem(std::string_view pem);
Result<std::string> ed25519_parse_public_pem(std::string_view pem);

Result<std::string> ed25519_sign(const SecretSeed& seed, std::string_view message);  // 64 bytes
bool ed25519_verify_strict(std::string_view public_raw, std::string_view signature,
                           std::string_view message);

}  // namespace talvo
