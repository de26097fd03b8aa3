// The native PDF export command. The request is checked in full, but this platform has no
// native renderer: the answer is always the fixed message and nothing is written.
#include "native_pdf.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app.h"
#include "json_file.h"

namespace talvo::commands {
namespace {

inline constexpr std::size_t kMaxPdfHtml = 64u * 1024 * 1024;
inline constexpr double kMinPageMm = 20;
inline constexpr double kMaxPageMm = 1200;
inline constexpr const char* kPdfFromEditor = "Open PDF export from the editor.";
inline constexpr const char* kBadPdfDocument = "Missing or oversized PDF document.";
inline constexpr const char* kBadPageSize = "Invalid PDF page size.";

}  // namespace

Result<double> read_page_dimension_mm(const json& page, const char* key) {
    if (!page.is_object()) return fail(kBadPageSize);
    auto it = page.find(key);
    if (it == page.end() || !it->is_number()) return fail(kBadPageSize);
    double mm = it->get<double>();
    if (!(mm >= kMinPageMm && mm <= kMaxPageMm)) return fail(kBadPageSize);
    return mm;
}

Result<json> export_pdf_part(HostContext&, const std::string& window, const json& payload) {
    if (window != kMainWindow) return fail(kPdfFromEditor);
    auto html = payload.find("html");
    if (html == payload.end() || !html->is_string()) return fail(kBadPdfDocument);
    std::size_t size = html->get_ref<const std::string&>().size();
    if (size < 1 || size > kMaxPdfHtml) return fail(kBadPdfDocument);
    json page = payload.contains("page") ? payload["page"] : json();
    TALVO_CHECK(read_page_dimension_mm(page, "widthMm"));
    TALVO_CHECK(read_page_dimension_mm(page, "heightMm"));

    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-pdf-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail(system_message(errno));
    // A renderer would write folder/document.pdf here; this platform has none.
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return fail(kNativePdfUnavailable);
}

}  // namespace talvo::commands
