// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "zotero.h"
#include "commands/unavailable.h"

namespace talvo::commands {

Result<json> search_local_zotero(const std::string&) {
    return unavailable("The Zotero search");
}

}  // namespace talvo::commands
