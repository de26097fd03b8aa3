// Placeholder bodies until this feature is built; each answers a rejection naming it.
#include "print.h"
#include "unavailable.h"

namespace talvo::commands {

Result<json> start_print(HostContext&, const std::string&, const json&) {
    return unavailable("Printing");
}
Result<json> print_payload(HostContext&, const std::string&) {
    return unavailable("Printing");
}
Result<json> native_pdf_ready(HostContext&, const std::string&, const std::optional<std::string>&) {
    return json(nullptr);
}
void on_print_window_destroyed(HostContext&, const std::string&) {}

}  // namespace talvo::commands
