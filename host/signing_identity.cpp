// Lookup and creation of the signing identity. Callers hold KeyAccess; across processes the
// no-replace rename of the new identity file decides who created it first.
#include "signing_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "json_file.h"

namespace talvo {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Finds the signing key pair in a fixed list of places, or makes a new one when none is found and
// no particular signer is wanted. load_or_create_identity walks the candidates, and
// load_identity_file accepts a file only if its public key, signer id and private key agree. The
// private key comes from the file if it is there, otherwise from the key store under the signer
// id. create_identity puts the private key in the key store and writes only the public key and id
// to the file.
struct StoredKey {
    std::string public_key;
    std::optional<std::string> private_key;
    std::string signer_id;
};

// The file's text, none when it does not exist, or the system's message.
Result<std::optional<std::string>> read_small_file(const fs::path& path) {
    return read_file_bounded(path, kMaxIdentityFileBytes);
}

// Accepts an object with named fields or an array of public key, private key and signer id, in
// that order. Size and nesting are checked before parsing, so that an oversized or deeply nested
// file is never parsed. Invalid JSON gives a discarded value instead of an exception; it is
// neither object nor array and ends in the last return.
std::optional<StoredKey> parse_stored_key(const std::string& text) {
    if (text.size() > kMaxIdentityFileBytes) return std::nullopt;
    if (json_nesting_exceeds(text, kMaxJsonFileDepth)) return std::nullopt;
    json v = json::parse(text, nullptr, false);
    // Two levels of optional: the outer one is empty for a wrong type, the inner one for null,
    // which means the file holds no private key.
    auto optional_text = [](const json& j) -> std::optional<std::optional<std::string>> {
        if (j.is_null()) return std::optional<std::string>();
        if (j.is_string()) return std::optional<std::string>(j.get<std::string>());
        return std::nullopt;
    };
    StoredKey key;
    if (v.is_object()) {
        auto pub = v.find("publicKey");
        auto signer = v.find("signerId");
        if (pub == v.end() || signer == v.end() || !pub->is_string() || !signer->is_string())
            return std::nullopt;
        key.public_key = pub->get<std::string>();
        key.signer_id = signer->get<std::string>();
        // A missing field counts the same as null and sends load_identity_file to the key store; a
        // number or other type makes the whole file invalid.
        if (auto priv = v.find("privateKey"); priv != v.end()) {
            auto p = optional_text(*priv);
            if (!p) return std::nullopt;
            key.private_key = *p;
        }
        return key;
    }
    if (v.is_array() && v.size() == 3 && v[0].is_string() && v[2].is_string()) {
        auto p = optional_text(v[1]);
        if (!p) return std::nullopt;
        return StoredKey{v[0].get<std::string>(), *p, v[2].get<std::string>()};
    }
    return std::nullopt;
}

}  // namespace

// Hashes the PEM text itself, not the raw key, so even a changed line break gives another id.
// Identities already stored depend on this staying the same.
std::string signer_id_for_public_pem(std::string_view pem) {
    const Sha256 digest = sha256(pem);
    return to_hex(digest.data(), digest.size()).substr(0, kSignerIdChars);
}

Result<std::vector<fs::path>> identity_candidates(const AppPaths& paths) {
    // The per-user data folder is the parent of the application's own data folder.
    const fs::path data_root = paths.data_dir.parent_path();
    // A bare relative folder such as "app" has an empty parent and is refused, while "/data/app"
    // gives "/data".
    if (paths.data_dir.empty() || data_root.empty()) return fail(kUnknownPath);
    if (paths.config_dir.empty()) return fail(kNoIdentityFolder);
    // The order counts: the first match is used, and the first entry is where a new identity is
    // created.
    return std::vector<fs::path>{paths.config_dir / kIdentityFile,
                                 data_root / "Talvo Voduz" / kIdentityFile,
                                 data_root / "talvo-write" / kIdentityFile};
}

// No file gives an empty optional, while a file that exists but cannot be used gives an error, so
// a damaged identity is never taken for a missing one.
Result<std::optional<Identity>> load_identity_file(const fs::path& path, platform::KeyStore& keys) {
    TALVO_TRY(auto text, read_small_file(path));
    if (!text) return std::optional<Identity>();
    auto stored = parse_stored_key(*text);
    if (!stored) return fail(kInvalidIdentity);

    std::optional<std::string> private_pem = stored->private_key;
    if (!private_pem) {
        // A failing key store passes on its own message; a store that works but has no such item
        // gives kInvalidSigningKey.
        TALVO_TRY(private_pem, keys.find(kBundleIdentifier, stored->signer_id));
        if (!private_pem) return fail(kInvalidSigningKey);
    }
    auto seed = ed25519_parse_private_pem(*private_pem);
    if (!seed.ok()) return fail(kInvalidSigningKey);
    auto public_raw = ed25519_parse_public_pem(stored->public_key);
    if (!public_raw.ok()) return fail(kInvalidPublicKey);
    // The public key is derived again from the seed and compared in raw form, and the id is
    // recomputed from the stored PEM text. Files whose parts come from different identities fail
    // here.
    auto derived = ed25519_public_from_seed(seed.value());
    if (!derived.ok() || derived.value() != public_raw.value() ||
        signer_id_for_public_pem(stored->public_key) != stored->signer_id)
        return fail(kIdentityMismatch);
    return std::optional<Identity>(
        Identity{std::move(seed).value(), stored->public_key, stored->signer_id});
}

namespace {

// The key store is written before the file, because another process may load the file as soon as
// it appears and will then look for the private key.
Result<Identity> create_identity(const fs::path& primary, platform::KeyStore& keys) {
    TALVO_TRY(std::string bytes, random_bytes(kEd25519SeedBytes));
    SecretSeed seed(std::move(bytes));
    TALVO_TRY(std::string public_raw, ed25519_public_from_seed(seed));
    TALVO_TRY(std::string private_pem, ed25519_private_pem(seed));
    TALVO_TRY(std::string public_pem, ed25519_public_pem(public_raw));
    const std::string signer_id = signer_id_for_public_pem(public_pem);
    Status stored = keys.store(kBundleIdentifier, signer_id, kKeyStoreLabel, private_pem);
    // The status is kept and checked only after the wipe; checking it first would return early on
    // failure and leave the PEM text in memory.
    wipe(private_pem);
    TALVO_CHECK(stored);
    // From here on a failure takes the new key store item away again, so that no item is
    // left behind that no file names.
    auto drop_key = [&](Error e) -> Error {
        (void)keys.remove(kBundleIdentifier, signer_id);
        return e;
    };

    const fs::path folder = primary.parent_path();
    if (folder.empty()) return drop_key(fail(kNoIdentityFolder));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return drop_key(fail(ec.message()));

    // No privateKey field is written, which is what makes a later load ask the key store.
    const std::string text = json{{"publicKey", public_pem}, {"signerId", signer_id}}.dump();
    int rename_error = 0;
    AtomicWrite how;
    // With an existing file the rename fails with EEXIST instead of overwriting it, and
    // rename_error passes that code back for the test below.
    how.replace = false;
    how.rename_failure_prefix = kPersistFailed;
    how.rename_error = &rename_error;
    Status written = write_file_atomically(primary, text, how);
    if (written.ok()) return Identity{std::move(seed), public_pem, signer_id};
    if (rename_error != EEXIST) return drop_key(std::move(written).take_error());
    // Another process created the identity first: adopt its file, drop the key made here.
    (void)keys.remove(kBundleIdentifier, signer_id);
    // The other process's file goes through the same checks as any candidate. If it has vanished
    // since the rename failed, the result is an error, not another attempt.
    TALVO_TRY(auto theirs, load_identity_file(primary, keys));
    if (!theirs) return fail(kIdentityDisappeared);
    return std::move(*theirs);
}

}  // namespace

Result<Identity> load_or_create_identity(const AppPaths& paths, platform::KeyStore* keys,
                                         const std::optional<std::string>& wanted) {
    if (!keys) return fail(kNoKeyStore);
    TALVO_TRY(auto candidates, identity_candidates(paths));
    for (const auto& path : candidates) {
        // An error in one candidate ends the search; going on could create a second identity
        // beside a damaged one.
        TALVO_TRY(auto found, load_identity_file(path, *keys));
        if (!found) continue;
        // If "B" is wanted and the first file holds "A", the search goes on to the next place.
        if (wanted && found->signer_id != *wanted) continue;
        return std::move(*found);
    }
    // A new key would be random and have its own id, so it could not stand in for the wanted
    // signer.
    if (wanted) return fail(kIdentityUnavailable);
    return create_identity(candidates.front(), *keys);
}

}  // namespace talvo
