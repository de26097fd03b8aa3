// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "files.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> pick_project(HostContext&, const std::string&) { return unavailable("Opening projects"); }
Result<json> pick_save(HostContext&, const std::string&, const std::string&, const std::string&) {
    return unavailable("Saving files");
}
Result<json> open_recent_project(HostContext&, const std::string&) { return unavailable("Opening projects"); }
Result<json> launch_project(HostContext&) { return unavailable("Opening projects"); }

}  // namespace talvo::commands
