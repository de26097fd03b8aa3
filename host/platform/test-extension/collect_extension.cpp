// Test builds only: loaded into the web process so a benchmark can read memory after a full garbage
// collection, not whenever the collector last happened to run. The host forwards the page's request
// as a user message; the reply, sent once the collection has finished, carries the script heap's
// own figures (size, capacity, object count) as JSON, which the page cannot read itself in this
// engine.
#include <JavaScriptCore/JSContextRef.h>
#include <JavaScriptCore/JSStringRef.h>
#include <JavaScriptCore/JSValueRef.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

// Exported by JavaScriptCore but declared only in its private headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

constexpr const char* kCollectMessage = "talvo-test-collect";

std::string heap_figures(JSGlobalContextRef context) {
    JSObjectRef stats = JSGetMemoryUsageStatistics(context);
    JSStringRef json = stats ? JSValueCreateJSONString(context, stats, 0, nullptr) : nullptr;
    if (!json) return "{}";
    std::string text(JSStringGetMaximumUTF8CStringSize(json), '\0');
    text.resize(JSStringGetUTF8CString(json, text.data(), text.size()) - 1);
    JSStringRelease(json);
    return text;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), kCollectMessage) != 0) return FALSE;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string figures = "{}";
    if (context) {
        JSSynchronousGarbageCollectForDebugging(context);
        figures = heap_figures(context);
    }
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kCollectMessage, g_variant_new_string(figures.c_str())));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
