// OpenSSL and libsodium behind small value-type functions. Every OpenSSL object is owned by a
// unique_ptr, and every failure is a message built from OpenSSL's error queue.
#include "ed25519.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <memory>

namespace talvo {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct OpensslFree {
    void operator()(void* p) const { OPENSSL_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Takes the oldest entry from this thread's OpenSSL queue and drops the rest, so that a later
// failure is not explained by an entry left over from this one. With an empty queue the message is
// `what` alone.
Error openssl_error(const char* what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return fail(what);
    char buf[256];
    // Cuts a long text to fit and always ends it with a NUL, so `buf` can be appended as a C
    // string.
    ERR_error_string_n(code, buf, sizeof buf);
    return fail(std::string(what) + ": " + buf);
}

// Builds a fresh OpenSSL key from the seed on each call, with the public half derived from it. A
// default-constructed SecretSeed is empty and stops at the length check.
Result<Pkey> private_key(const SecretSeed& seed) {
    if (seed.bytes().size() != kEd25519SeedBytes) return fail("An Ed25519 key needs 32 bytes.");
    Pkey key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.bytes().data()),
        seed.bytes().size()));
    if (!key) return openssl_error("Ed25519 key");
    return key;
}

// BIO_get_mem_data lends a pointer into the BIO's own buffer, without a closing NUL. The text is
// therefore copied by length while the caller's BIO is still alive.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(len));
}

// The label and DER body of the first PEM block, or a message.
Result<std::pair<std::string, std::string>> read_pem(std::string_view pem) {
    // The BIO reads straight from `pem` without copying it, so the view must stay valid until the
    // block has been read.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return openssl_error("PEM");
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    // Skips any text ahead of the BEGIN line. On success it hands over three OpenSSL allocations,
    // on failure none.
    if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) return openssl_error("PEM");
    // All three buffers get an owner before the strings below are built, so an exception from
    // those copies leaks nothing. The header is unused but still has to be freed.
    std::unique_ptr<char, OpensslFree> n(name), h(header);
    std::unique_ptr<unsigned char, OpensslFree> d(data);
    return std::make_pair(std::string(name), std::string(reinterpret_cast<char*>(data),
                                                         static_cast<std::size_t>(len)));
}

bool sodium_ready() {
    // sodium_init gives 0 the first time, 1 when it was already done and -1 on failure, hence `>=
    // 0`. The static runs it once, even with several threads arriving together, and remembers a
    // failure too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

void wipe(std::string& secret) {
    // Must come before clear(), which sets the size to 0. OPENSSL_cleanse is used because a plain
    // memset just before the release may be optimised away.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

SecretSeed::~SecretSeed() {
    // Runs before the string frees its memory. Copies of a seed have buffers of their own, and
    // each is cleansed by its own destructor.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

Result<std::string> ed25519_public_from_seed(const SecretSeed& seed) {
    TALVO_TRY(Pkey key, private_key(seed));
    std::string raw(kEd25519PublicBytes, '\0');
    // `len` goes in as the room available and comes back as the number of bytes written.
    std::size_t len = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &len) != 1)
        return openssl_error("Ed25519 public key");
    return raw;
}

Result<std::string> ed25519_private_pem(const SecretSeed& seed) {
    TALVO_TRY(Pkey key, private_key(seed));
    Bio bio(BIO_new(BIO_s_mem()));
    // The null cipher and password arguments give unencrypted PKCS#8 under the label "PRIVATE
    // KEY", the one ed25519_parse_private_pem accepts. A null `bio` short-circuits and never
    // reaches the encoder.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return openssl_error("PKCS#8 encoder");
    return bio_text(bio.get());
}

Result<std::string> ed25519_public_pem(std::string_view raw) {
    if (raw.size() != kEd25519PublicBytes) return fail("An Ed25519 public key needs 32 bytes.");
    Pkey key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
    Bio bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return openssl_error("SPKI encoder");
    return bio_text(bio.get());
}

Result<SecretSeed> ed25519_parse_private_pem(std::string_view pem) {
    TALVO_TRY(auto block, read_pem(pem));
    // Encrypted PKCS#8 and the older per-algorithm forms carry other labels, such as "ENCRYPTED
    // PRIVATE KEY", and end here before any decoding.
    if (block.first != "PRIVATE KEY") return fail("Not a PKCS#8 private key.");
    // The decoder advances the pointer it is given, so it gets this separate one; the cleanse
    // below still starts at the first byte.
    const auto* p = reinterpret_cast<const unsigned char*>(block.second.data());
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(block.second.size())));
    // `info` holds its own copy of the key by now. Cleansing ahead of the null check covers a
    // failed decode as well.
    OPENSSL_cleanse(block.second.data(), block.second.size());
    if (!info) return openssl_error("PKCS#8");
    Pkey key(EVP_PKCS82PKEY(info.get()));
    // PKCS#8 can hold any algorithm, so an RSA key converts without error and only the id check
    // turns it away.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return fail("Not an Ed25519 private key.");
    std::string seed(kEd25519SeedBytes, '\0');
    std::size_t len = seed.size();
    // For Ed25519 the raw private key is the 32-byte seed, so the result can go straight back into
    // private_key.
    if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()),
                                     &len) != 1 ||
        len != kEd25519SeedBytes)
        return openssl_error("Ed25519 private key");
    return SecretSeed(std::move(seed));
}

Result<std::string> ed25519_parse_public_pem(std::string_view pem) {
    TALVO_TRY(auto block, read_pem(pem));
    if (block.first != "PUBLIC KEY") return fail("Not an SPKI public key.");
    const auto* p = reinterpret_cast<const unsigned char*>(block.second.data());
    Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(block.second.size())));
    // SPKI also carries other algorithms, and those decode successfully; the id has to be compared
    // before 32 raw bytes are expected.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return fail("Not an Ed25519 public key.");
    std::string raw(kEd25519PublicBytes, '\0');
    std::size_t len = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &len) != 1 ||
        len != kEd25519PublicBytes)
        return openssl_error("Ed25519 public key");
    return raw;
}

Result<std::string> ed25519_sign(const SecretSeed& seed, std::string_view message) {
    TALVO_TRY(Pkey key, private_key(seed));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::string sig(kEd25519SignatureBytes, '\0');
    std::size_t len = sig.size();
    // The digest argument stays null because Ed25519 does its own hashing. It also has no
    // incremental form in this API, so the whole message goes into one EVP_DigestSign call.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return openssl_error("Ed25519 signing");
    return sig;
}

bool ed25519_verify_strict(std::string_view public_raw, std::string_view signature,
                           std::string_view message) {
    // libsodium takes no lengths for the key and signature and reads 32 and 64 bytes from the
    // pointers, so the sizes are checked first. If the library cannot start, the answer is false,
    // the same as for a bad signature.
    if (!sodium_ready() || public_raw.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.size() != crypto_sign_BYTES)
        return false;
    // The call returns 0 for a valid signature and -1 otherwise.
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.data()),
               reinterpret_cast<const unsigned char*>(message.data()), message.size(),
               reinterpret_cast<const unsigned char*>(public_raw.data())) == 0;
}

}  // namespace talvo
