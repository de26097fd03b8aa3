// Test builds only: loaded into the web process so a benchmark can read memory after a full garbage
// collection, not whenever the collector last happened to run. The host forwards the page's request
// as a user message; the reply is sent once the collection has finished.
#include <JavaScriptCore/JSContextRef.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

// Exported by JavaScriptCore but declared only in its private headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

namespace {

constexpr const char* kCollectMessage = "talvo-test-collect";

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), kCollectMessage) != 0) return FALSE;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) JSSynchronousGarbageCollectForDebugging(context);
    webkit_user_message_send_reply(message, webkit_user_message_new(kCollectMessage, nullptr));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
