/*
 * Draws 16 random bytes, overwrites the version and variant bits, and writes them as 36 characters
 * of hexadecimal and hyphens, throwing if the draw fails.
 */
#include "uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace talvo {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        throw std::runtime_error("the system's random source failed");
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // Six bits stay random: 0xFF becomes 0xBF, so this group starts with 8, 9, a or b.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

}  // namespace talvo
