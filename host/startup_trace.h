// Start-up timing lines on stderr, written only when TALVO_STARTUP_TRACE is set: the start-up
// benchmark reads them to tell the host's, WebKit's and the page's share of a launch apart
// without WebDriver in the way. Wall-clock milliseconds, so they compare with the page's
// performance.timeOrigin and with the clock of the process that launched the application.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace talvo {

inline bool startup_trace_on() {
    static const bool on = [] {
        const char* value = std::getenv("TALVO_STARTUP_TRACE");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

inline void startup_trace(std::string_view what) {
    if (!startup_trace_on()) return;
    double now = std::chrono::duration<double, std::milli>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::fprintf(stderr, "talvo-startup %.1f %.*s\n", now, static_cast<int>(what.size()),
                 what.data());
}

}  // namespace talvo
