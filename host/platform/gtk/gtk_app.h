// The GTK 3 + WebKitGTK 4.1 application: windows with their web views, the asset scheme, the
// command channel, and the platform services. Plain C++ interface; GTK stays in the .cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../../app.h"
#include "../../app_config.h"
#include "../platform.h"

namespace talvo::platform::gtk {

// Answers one invocation: ok with the reply's JSON text, or not ok with the message text.
using Respond = std::function<void(bool ok, std::string json_text)>;

struct Hooks {
    // Every invocation from a page: calling window label, command name, arguments as JSON text.
    std::function<void(const std::string& window, const std::string& name,
                       const std::string& args_json, Respond respond)>
        invoke;
    // A request under the asset scheme from a window's page: nothing when the path does not name
    // an opened project's held bytes, else those bytes (given out once) or the message to answer.
    std::function<std::optional<Result<std::string>>(const std::string& window,
                                                     const std::string& path)>
        held_package;
    // Window events; answering false vetoes a close request.
    std::function<bool(const std::string& window, WindowEvent event)> window_event;
    // The script that gives a window's page its start data, asked before each of its pages loads
    // (empty: none).
    std::function<std::string(const std::string& window)> start_script;
};

class GtkApp {
  public:
    virtual ~GtkApp() = default;
    virtual Services& services() = 0;
    virtual void set_hooks(Hooks hooks) = 0;
    // Opens the window `main` on the editor page and runs the event loop until it closes.
    virtual Status run(const platform::WindowSpec& main_window) = 0;
};

struct Options {
    bool automation = false;  // honoured only in builds with the automation switch
};

// Initialises GTK; fails when there is no display.
Result<std::unique_ptr<GtkApp>> create_app(int& argc, char**& argv,
                                           const config::AppContext& context, const AppPaths& paths,
                                           Options options);

}  // namespace talvo::platform::gtk
