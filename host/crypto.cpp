// SHA-256 from OpenSSL, Base64 from libsodium (strict, constant-time), random bytes from
// OpenSSL's private generator. Never hand out bytes when the random source failed.
#include "crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <cstdio>

namespace talvo {

Sha256 sha256(std::string_view bytes) {
    Sha256 out{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

std::string to_hex(const void* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

std::string base64_encode(std::string_view bytes) {
    const std::size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(len, '\0');
    sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(len - 1);  // the encoder writes a terminating NUL
    return out;
}

namespace {

bool is_base64_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The decoder below reads bytes 0x80-0xFF as if they were letters of the alphabet, so the
// text is held to the standard alphabet and its padding (at most two '=' at the very end)
// before it gets there.
bool is_standard_base64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    std::size_t letters = text.size();
    while (letters > 0 && text.size() - letters < 2 && text[letters - 1] == '=') --letters;
    for (std::size_t i = 0; i < letters; ++i)
        if (!is_base64_letter(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
    if (!is_standard_base64(text)) return fail(kInvalidBase64);
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t got = 0;
    const char* end = nullptr;
    int rc =
        sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &got, &end, sodium_base64_VARIANT_ORIGINAL);
    if (rc != 0 || end != text.data() + text.size()) return fail(kInvalidBase64);
    out.resize(got);
    return out;
}

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && RAND_priv_bytes(reinterpret_cast<unsigned char*>(out.data()),
                                 static_cast<int>(count)) != 1) {
        char buf[256];
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        return fail(std::string("The random source failed: ") + buf);
    }
    return out;
}

Result<std::string> random_uuid_v4() {
    TALVO_TRY(std::string b, random_bytes(16));
    b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    std::string hex = to_hex(b.data(), b.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace talvo
