// The fixed application configuration compiled into the host: identity, the window `main`,
// the content security policy, the per-window command allow-lists and the injected IPC script.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app.h"
#include "assets/asset_table.h"
#include "platform/platform.h"

namespace talvo::config {

struct Directive {
    std::string_view name;
    std::string_view sources;
};

// Eleven directives, in order; script-src gains the table's hashes when served.
inline constexpr std::array<Directive, 11> kContentSecurityPolicy{{
    {"default-src", "'self'"},
    {"connect-src", "'self' ipc: http://ipc.localhost https://ipc.localhost"},
    {"img-src", "'self' data: blob:"},
    {"font-src", "'self' data:"},
    {"media-src", "'self' blob: data:"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"script-src", "'self'"},
    {"object-src", "'none'"},
    {"frame-src", "'self' blob:"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
}};

inline constexpr const char* kAssetScheme = "talvo";
inline constexpr const char* kAssetHost = "app";
inline constexpr const char* kEditorPage = "editor/index-study.html";
inline constexpr const char* kPrintPage = "editor/export-document-pdf.html";
inline constexpr const char* kPrintWindowPrefix = "print-";
// The web view's own storage (its IndexedDB, local storage) under the data directory.
inline constexpr const char* kWebViewDataDir = "webview";
// The web process's memory watch: past the strict share of the limit WebKit drops its caches and
// compiled script, which also gives back what laying out a long document again and again leaves
// behind (measured: ~15 MiB a relayout at 300 pages, kept otherwise). An empty editor stays far
// below; a document that stays above it (about 600 pages or more) pays one such drop a poll, so
// the poll is WebKit's own unhurried default.
inline constexpr unsigned kWebMemoryLimitMb = 320;
inline constexpr double kWebMemoryConservative = 0.45;
inline constexpr double kWebMemoryStrict = 0.5;
inline constexpr double kWebMemoryPollSeconds = 30.0;
// WebKit refuses thresholds out of this order and keeps its defaults.
static_assert(0.0 < kWebMemoryConservative && kWebMemoryConservative < kWebMemoryStrict &&
              kWebMemoryStrict < 1.0 && kWebMemoryPollSeconds > 0.0);

struct AppContext {
    std::string product_name;
    std::string version;
    std::string package_name;
    std::string bundle_identifier;
    platform::WindowSpec main_window;
    const assets::AssetTable* assets = nullptr;
    std::string injected_script;  // the IPC object, injected at document start, top frame only
};

AppContext build_app_context(const assets::AssetTable& table);

// The full URL of an asset path under the application's own scheme.
std::string asset_url(std::string_view asset_path);
// Whether a URL belongs to the application's own origin (navigation stays inside it).
bool is_own_origin(std::string_view url);

// Per-window allow-list: `main` may call every host command and the granted platform
// services; print windows only their two commands and the print operation.
bool command_allowed(std::string_view window, std::string_view command);
// The URL opener's allow-list: mailto:, tel:, http:// and https:// only.
bool url_allowed(std::string_view url);

// The text the injected IPC object reads for one answer: {"ok":true,"value":<json_text>} or
// {"ok":false,"error":"<message>"}. The value's text is set in as it is, never parsed and written
// again: a project's bytes make it megabytes, and this runs on the main thread. Empty text is null.
std::string reply_envelope(bool ok, std::string_view text);

// The script that defines `window.__TALVO_START__` (frozen, top frame only) from the start data's
// JSON text, so the page has what it needs at start without a round trip. The text enters the
// script only as an ASCII string literal read by JSON.parse: no stored value is ever read as
// script, and a "__proto__" key stays a plain key. Text that is not a JSON object defines nothing.
std::string start_script(std::string_view start_json);

}  // namespace talvo::config
