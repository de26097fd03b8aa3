// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "attachments.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> pick_attachment(HostContext&, const std::string&, const std::string&) {
    return unavailable("Attachments");
}

}  // namespace talvo::commands
