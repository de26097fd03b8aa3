// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "clipboard.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> read_rich_clipboard(HostContext&) {
    return unavailable("Rich paste");
}

}  // namespace talvo::commands
