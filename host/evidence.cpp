// The three evidence commands over the signing identity. The private key never reaches the
// page; identity lookup, creation and signing run only while KeyAccess is held.
#include "evidence.h"

#include "crypto.h"
#include "ed25519.h"
#include "signing_identity.h"

namespace talvo::commands {

namespace {
constexpr std::size_t kMaxEvidencePayload = 16777216;  // 16 MiB
constexpr const char* kEvidenceTooLarge = "The evidence record is too large.";
}  // namespace

Result<json> evidence_identity(HostContext& app, const std::optional<std::string>& signer_id) {
    // `held` keeps the lock until the function returns, so two calls cannot both find no identity
    // and each create one.
    TALVO_TRY(auto held, app.access.lock.lock());
    TALVO_TRY(Identity id, load_or_create_identity(app.paths, app.platform.keys, signer_id));
    return json{{"publicSpki", id.public_pem}, {"signerId", id.signer_id}};
}

Result<json> evidence_sign(HostContext& app, const std::string& signer_id,
                           const std::string& payload) {
    // Comes before the lock, so an oversized payload neither waits for it nor causes an identity
    // to be created. Exactly 16777216 bytes still pass; one more is refused.
    if (payload.size() > kMaxEvidencePayload) return fail(kEvidenceTooLarge);
    TALVO_TRY(auto held, app.access.lock.lock());
    TALVO_TRY(Identity id, load_or_create_identity(app.paths, app.platform.keys, signer_id));
    TALVO_TRY(std::string signature, ed25519_sign(id.seed, payload));
    return json(base64_encode(signature));
}

// Bad input is an answer here, not an error: an oversized payload, an unreadable key or a
// signature that does not decode to 64 bytes gives false, just like a mismatch. No lock is taken,
// since only public data is used.
Result<json> evidence_verify(const std::string& public_key, const std::string& signature,
                             const std::string& payload) {
    if (payload.size() > kMaxEvidencePayload) return json(false);
    auto key = ed25519_parse_public_pem(public_key);
    if (!key.ok()) return json(false);
    auto sig = base64_decode(signature);
    if (!sig.ok() || sig.value().size() != kEd25519SignatureBytes) return json(false);
    return json(ed25519_verify_strict(key.value(), sig.value(), payload));
}

}  // namespace talvo::commands
