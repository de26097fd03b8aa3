/*
 * Supplies the host's fixed settings, decides what each window may call and which URLs may be
 * opened, and builds the script text that links page and host. The two ends must stay in step: the
 * injected script posts a name with JSON argument text and expects the {ok, value} or {ok, error}
 * shape that reply_envelope writes. Start data takes a separate road, through start_script, which
 * defines a frozen global. The functions depend only on their arguments and on constants, so they
 * can be called in any order.
 */
#include "app_config.h"

#include <algorithm>
#include <cctype>

#include "dispatcher.h"

namespace talvo::config {
namespace {

// The page reaches the host only through this object. Replies always arrive as {ok, value}
// or {ok: false, error}, so a rejection carries the host's plain message string.
constexpr const char* kIpcScript = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__TALVO_IPC__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.talvo;
  if (!handler) return;
  var listeners = Object.create(null);
  var label = '@LABEL@';
  function invoke(name, args) {
    var message;
    try {
      message = { name: String(name), args: JSON.stringify(args === undefined ? {} : args) };
    } catch (error) {
      return Promise.reject(String(error && error.message || error));
    }
    return handler.postMessage(message).then(function (reply) {
      var parsed = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (parsed && parsed.ok) return parsed.value === undefined ? null : parsed.value;
      throw (parsed && typeof parsed.error === 'string') ? parsed.error : 'The host did not answer.';
    });
  }
  function listen(event, callback) {
    var name = String(event);
    (listeners[name] = listeners[name] || []).push(callback);
    return Promise.resolve(function unlisten() {
      var list = listeners[name] || [];
      var at = list.indexOf(callback);
      if (at >= 0) list.splice(at, 1);
    });
  }
  function emitFromHost(event, payload) {
    (listeners[event] || []).slice().forEach(function (callback) {
      try { callback({ event: event, payload: payload }); } catch (error) { console.error(error); }
    });
  }
  var currentWindow = Object.freeze({
    label: label,
    toggleMaximize: function () { return invoke('plugin:window|toggle_maximize', {}); },
    setFullscreen: function (on) { return invoke('plugin:window|set_fullscreen', { fullscreen: !!on }); }
  });
  Object.defineProperty(window, '__TALVO_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      getCurrentWindow: function () { return currentWindow; },
      currentWindow: currentWindow,
      __emit: emitFromHost
    }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";

// Each name here has a matching branch in Channel::platform_service. A new service needs both:
// without the entry the call is refused, without the branch it is answered as not found.
constexpr std::array<std::string_view, 6> kMainPlatformCommands{{
    "plugin:opener|open_url",
    "plugin:clipboard-manager|read_text",
    "plugin:clipboard-manager|write_text",
    "plugin:clipboard-manager|write_html",
    "plugin:window|toggle_maximize",
    "plugin:window|set_fullscreen",
}};

// Neither name starts with "plugin:", so a print window reaches no platform service through the
// channel.
constexpr std::array<std::string_view, 2> kPrintWindowCommands{{
    "print_payload",
    "native_pdf_ready",
}};

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

AppContext build_app_context(const assets::AssetTable& table) {
    AppContext ctx;
    ctx.product_name = kProductName;
    ctx.version = kVersion;
    ctx.package_name = "talvo-write";
    ctx.bundle_identifier = kBundleIdentifier;
    ctx.main_window =
        platform::WindowSpec{kMainWindow, kEditorPage, kProductName, 1440, 900, 750, 560};
    // Borrowed, not copied: the table must outlive the context.
    ctx.assets = &table;
    ctx.injected_script = kIpcScript;
    return ctx;
}

std::string asset_url(std::string_view asset_path) {
    std::string path(asset_path);
    if (path.starts_with("/")) path.erase(0, 1);
    return std::string(kAssetScheme) + "://" + kAssetHost + "/" + path;
}

bool is_own_origin(std::string_view url) {
    std::string origin = std::string(kAssetScheme) + "://" + kAssetHost + "/";
    return url.starts_with(origin) || url == origin.substr(0, origin.size() - 1);
}

bool command_allowed(std::string_view window, std::string_view command) {
    if (window == kMainWindow) {
        // Names without the prefix pass unchecked for the main window, even ones that do not
        // exist; the dispatcher's result settles those later.
        if (!command.starts_with("plugin:")) return true;
        return std::find(kMainPlatformCommands.begin(), kMainPlatformCommands.end(), command) !=
               kMainPlatformCommands.end();
    }
    if (window.starts_with(kPrintWindowPrefix))
        return std::find(kPrintWindowCommands.begin(), kPrintWindowCommands.end(), command) !=
               kPrintWindowCommands.end();
    // A label that is neither the main window nor starts with the print prefix may call nothing.
    return false;
}

bool url_allowed(std::string_view url) {
    return starts_with_ci(url, "mailto:") || starts_with_ci(url, "tel:") ||
           starts_with_ci(url, "http://") || starts_with_ci(url, "https://");
}

std::string reply_envelope(bool ok, std::string_view text) {
    // The replace handler puts U+FFFD in place of invalid UTF-8. With the library's default
    // handler such a message, for instance one quoting an odd file name, would throw instead of
    // producing a reply.
    if (!ok)
        return json{{"ok", false}, {"error", std::string(text)}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    // The caller must pass one complete JSON value, because nothing checks it here and malformed
    // text would make JSON.parse fail in the page. Text 5 gives {"ok":true,"value":5}, and empty
    // text gives {"ok":true,"value":null}.
    constexpr std::string_view head = R"({"ok":true,"value":)";
    const std::string_view value = text.empty() ? std::string_view("null") : text;
    std::string out;
    out.reserve(head.size() + value.size() + 1);
    out.append(head).append(value).push_back('}');
    return out;
}

std::string start_script(std::string_view start_json) {
    static constexpr std::string_view head =
        "(function () {\n  'use strict';\n"
        "  if (window.top !== window || window.__TALVO_START__) return;\n"
        "  var start = JSON.parse(";
    static constexpr std::string_view tail =
        ");\n  Object.defineProperty(window, '__TALVO_START__', {\n"
        "    value: Object.freeze(start), writable: false, configurable: false, enumerable: false\n"
        "  });\n})();";
    // With exceptions off, broken text yields a discarded value, which is not an object either, so
    // one test covers both bad syntax and arrays or plain values. The caller then gets an empty
    // script.
    json start = json::parse(start_json, nullptr, false);
    if (!start.is_object()) return {};
    // The two dumps do different jobs: the first writes the object as JSON text, the second quotes
    // that text as a string literal. {"a":1} becomes "{\"a\":1}", which JSON.parse turns back into
    // the object. Both escape non-ASCII characters, so line separators such as U+2028 cannot
    // appear raw in the script.
    const std::string text = start.dump(-1, ' ', true, json::error_handler_t::replace);
    const std::string literal = json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    std::string out;
    out.reserve(head.size() + literal.size() + tail.size());
    out.append(head).append(literal).append(tail);
    return out;
}

}  // namespace talvo::config
