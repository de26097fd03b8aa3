// Process entry: keeps the launch project, creates the two managed state objects, builds the
// application context on its own 8 MiB thread and runs the event loop on the main thread.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "app_config.h"
#include "assets/asset_table.h"
#include "channel.h"
#include "commands/close_guard.h"
#include "commands/held_package.h"
#include "commands/print.h"
#include "commands/settings.h"
#include "dispatcher.h"
#include "launch.h"
#include "platform/gtk/gtk_app.h"
#include "startup_trace.h"

namespace talvo {
namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;
constexpr unsigned kWorkerThreads = 4;
constexpr unsigned kBlockingThreads = 8;

// std::exit does not unwind the stack, so destructors of locals in the calling functions do not
// run.
[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(kFatalExit);
}

// Carries the result out of the thread. It lives on the creator's stack, which is valid because
// the creator joins the thread before returning.
struct ContextJob {
    std::unique_ptr<config::AppContext> context;
};

void* build_context_thread(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    job->context =
        std::make_unique<config::AppContext>(config::build_app_context(assets::embedded_assets()));
    return nullptr;
}

// Builds the application context on a dedicated thread with an 8 MiB stack and waits for it.
std::unique_ptr<config::AppContext> build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    ContextJob job;
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_context_thread, &job) != 0)
        fatal("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    // Joining comes first: only after it may `job.context` be read from this thread. An empty
    // pointer means nothing was built.
    if (pthread_join(thread, nullptr) != 0 || !job.context)
        fatal("building the application context failed");
    return std::move(job.context);
}

// Declaration order matters. The host context, dispatcher and channel refer to objects declared
// above them and are destroyed before those. The hooks capture references to these locals as well,
// so the event loop has to run inside this function.
int run_application(int argc, char** argv) {
    startup_trace("host main");
    EditorState state;
    KeyAccess access;

    std::vector<std::string> arguments;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
#ifdef TALVO_AUTOMATION
        // Taken out of the list only in builds with TALVO_AUTOMATION. Elsewhere it stays an
        // ordinary argument, which choose_launch_path passes over because it lacks the project
        // extension.
        if (std::strcmp(argv[i], "--automation") == 0) {
            automation = true;
            continue;
        }
#endif
        arguments.emplace_back(argv[i]);
    }
    if (auto launch = choose_launch_path(arguments)) {
        // The guard ends with this block, so the slot is free again before any command runs. If
        // the lock cannot be had, the start goes on without a launch project.
        auto slot = state.launch_path.lock();
        if (slot.ok()) *slot.value() = std::move(launch);
    }

    auto context = build_context_on_thread();
    startup_trace("host context built");

    auto paths = default_app_paths();
    if (!paths.ok()) fatal(std::string("Talvo Voduz could not start: ") + paths.error());
    auto app = platform::gtk::create_app(argc, argv, *context, paths.value(),
                                         platform::gtk::Options{automation});
    if (!app.ok()) fatal(std::string("Talvo Voduz could not start: ") + app.error());
    auto& gtk_app = *app.value();
    startup_trace("host gtk ready");

    HostContext host{state, access, gtk_app.services(), paths.value()};
    auto tasks = make_thread_pool_runner(kWorkerThreads, kBlockingThreads);
    Dispatcher dispatcher(host, *tasks);
    Channel channel(host, dispatcher);

    platform::gtk::Hooks hooks;
    hooks.invoke = [&channel](const std::string& window, const std::string& name,
                              const std::string& args_json, platform::gtk::Respond respond) {
        auto args = parse_arguments(args_json);
        // Unreadable arguments are answered at once and never reach the channel.
        if (!args.ok()) {
            respond(false, args.error());
            return;
        }
        channel.invoke(
            name, std::move(args).value(), window, [respond = std::move(respond)](Reply reply) {
                // Ready-made text is moved out as it is; otherwise reply_text produces it from the
                // reply. On failure a string value goes out bare, without JSON quotes, and any
                // other value as its JSON text.
                if (reply.ok)
                    respond(true, reply.text ? std::move(*reply.text) : reply_text(reply));
                else
                    respond(false, reply.value.is_string() ? reply.value.get<std::string>()
                                                           : reply.value.dump());
            });
    };
    hooks.held_package = [&state](const std::string& window, const std::string& path) {
        return commands::serve_held_package(state, window, path, std::chrono::steady_clock::now());
    };
    hooks.window_event = [&host](const std::string& window, platform::WindowEvent event) {
        // No return here: a destroyed window gets its print cleanup first and then still passes
        // through the general handler, whose result is the hook's answer.
        if (event == platform::WindowEvent::Destroyed)
            commands::on_print_window_destroyed(host, window);
        return commands::on_window_event(host, window, event);
    };
    // Looked up once and copied into the hook, so later scripts use the same language even if the
    // environment changes.
    const std::string language = commands::system_language(std::getenv);
    hooks.start_script = [&host, &context, language](const std::string& window) {
        // The start data is gathered when the hook runs, not when it is installed. Invalid UTF-8
        // in it is replaced, where the default handler would throw inside the callback.
        return config::start_script(commands::start_data(host, window, context->assets, language)
                                        .dump(-1, ' ', false, json::error_handler_t::replace));
    };
    // Has to precede run(), so that the first window already finds its handlers.
    gtk_app.set_hooks(std::move(hooks));

    auto ran = gtk_app.run(context->main_window);
    if (!ran.ok()) fatal(std::string("Talvo Voduz could not start: ") + ran.error());
    return 0;
}

}  // namespace
}  // namespace talvo

int main(int argc, char** argv) {
    return talvo::run_application(argc, argv);
}
