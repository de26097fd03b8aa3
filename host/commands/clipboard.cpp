// The rich pasteboard read: answers the pasteboard's HTML and plain-text flavours as `html` and
// `text` (and `rtf` true when RTF is all it holds). The platform reader does the reading on the main thread (the desktop clipboard is not
// thread-safe); this body only waits for it and must never touch the clipboard itself.
#include "clipboard.h"

namespace talvo::commands {
namespace {

inline constexpr const char* kNoPasteboard = "The pasteboard is unavailable.";

}  // namespace

Result<json> read_rich_clipboard(HostContext& app) {
    if (!app.platform.pasteboard) return fail(kNoPasteboard);
    TALVO_TRY(auto content, app.platform.pasteboard->read());
    // A flavour that is absent or could not be read answers an empty text.
    json reply{{"html", content.html.value_or("")}, {"text", content.text.value_or("")}};
    // Only RTF on the pasteboard: said, so the editor can explain why nothing was pasted.
    if (content.rtf && reply["html"].get_ref<const std::string&>().empty() &&
        reply["text"].get_ref<const std::string&>().empty())
        reply["rtf"] = true;
    return reply;
}

}  // namespace talvo::commands
