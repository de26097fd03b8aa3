// The computer's Ed25519 signing identity: found or created once, signs evidence, verifies.
#pragma once

#include "dispatcher.h"

namespace talvo::commands {

Result<json> evidence_identity(HostContext& app, const std::optional<std::string>& signer_id);
Result<json> evidence_sign(HostContext& app, const std::string& signer_id,
                           const std::string& payload);
Result<json> evidence_verify(const std::string& public_key, const std::string& signature,
                             const std::string& payload);

}  // namespace talvo::commands
