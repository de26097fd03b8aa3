// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "package.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> decompress_package_entry(const std::string&, std::uint64_t) {
    return unavailable("Package inflation");
}

}  // namespace talvo::commands
