// Cryptographic primitives the host shares: SHA-256, strict Base64, and random tokens drawn
// from a cryptographic source. Never use a non-cryptographic generator for anything here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.h"
#include "state.h"

namespace talvo {

inline constexpr const char* kInvalidBase64 = "Invalid Base64 text.";

Sha256 sha256(std::string_view bytes);
std::string to_hex(const void* data, std::size_t size);

// Standard alphabet with padding, both ways; the decoder refuses white space, missing padding
// and non-zero trailing bits.
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

// Bytes from the cryptographic random source, or its message.
Result<std::string> random_bytes(std::size_t count);

// A random version 4 UUID in its lower-case 8-4-4-4-12 text form.
Result<std::string> random_uuid_v4();

}  // namespace talvo
