// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "recent.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> list_recent_projects(HostContext&) { return json::array(); }
Result<json> record_recent_project(HostContext&, const std::string&) { return unavailable("The recent projects list"); }

}  // namespace talvo::commands
