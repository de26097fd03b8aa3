// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "project_write.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> write_project(HostContext&, const std::string&, const std::string&) {
    return unavailable("Writing projects");
}

}  // namespace talvo::commands
