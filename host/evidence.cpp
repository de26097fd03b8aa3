// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "evidence.h"
#include "commands/unavailable.h"

namespace talvo::commands {

Result<json> evidence_identity(HostContext&, const std::optional<std::string>&) {
    return unavailable("The signing identity");
}
Result<json> evidence_sign(HostContext&, const std::string&, const std::string&) {
    return unavailable("The signing identity");
}
Result<json> evidence_verify(const std::string&, const std::string&, const std::string&) {
    return unavailable("Signature verification");
}

}  // namespace talvo::commands
