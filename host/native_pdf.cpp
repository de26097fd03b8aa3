// This platform renders no PDF natively: the page prints to PDF through the print dialog.
#include "native_pdf.h"

namespace talvo::commands {

Result<json> export_pdf_part(HostContext&, const std::string&, const json&) {
    return fail(kNativePdfUnavailable);
}

}  // namespace talvo::commands
