// GTK/WebKitGTK implementation of the platform layer. Everything here runs on the main thread
// except the calls marked as marshalled, which hand their work to the main loop and wait, and the
// asset decoding, which runs on worker threads and answers on the main thread.
// It must never let a page reach a URL outside the asset scheme or a command its window
// is not allowed.
#include "gtk_app.h"

#include "../../startup_trace.h"
#include "../secret/secret_key_store.h"
#include "gtk_print_runs.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <glib/gstdio.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo::platform::gtk {
namespace {

constexpr const char* kChannelName = "talvo";
// The paper of the print page: its runs of pages of one size as "W H N;W H N" (millimetres,
// page count), or, from a page that states none, the size its style sheet names as "W H".
constexpr const char* kPageSizeScript =
    "(function(){var p=window.TalvoPrintPreview;var r=p&&p.paperRunsText?p.paperRunsText():'';"
    "if(r)return r;var t=Array.prototype.map.call(document.querySelectorAll('style'),"
    "function(s){return s.textContent;}).join('');"
    "var m=/@page\\{size:([0-9.]+)mm ([0-9.]+)mm/.exec(t);return m?m[1]+' '+m[2]:'';})()";

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty: an empty string is found at every
// position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class GMainThread final : public MainThread {
  public:
    // GLib takes a plain function and a pointer, so the work is moved into a heap object that the
    // source owns. The destroy notice deletes it once the source is removed, after the work has
    // run. Sources may be added from any thread, which is what lets workers post here. Normal
    // priority is used rather than idle priority, so posted work does not wait behind redraws.
    void post(std::function<void()> work) override {
        auto* boxed = new std::function<void()>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                // Makes the source one-shot; with G_SOURCE_CONTINUE the same work would run again
                // on every turn of the loop.
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }
    // True for the thread that holds the default context, which is the thread inside gtk_main()
    // while the loop runs.
    bool is_current() const override { return g_main_context_is_owner(g_main_context_default()); }
};

class App;

// The state of one open window, handed as user data to its signal handlers. It is allocated in
// open() and deleted in on_destroy(), so code that waits for an answer or runs a nested loop keeps
// the label and looks the window up again instead of keeping this pointer.
struct Window {
    App* app = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    // Borrowed: the window's container holds the view, so it goes away with the widget tree. The
    // content manager below is different, as open() keeps its own reference and on_destroy() drops
    // it.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Holds a reference of our own next to the content manager's, because removing the script
    // later needs the same object.
    WebKitUserScript* start_script = nullptr;  // the start data of the page that loads next
    bool start_script_fresh = false;           // read for the first load, not yet used
    bool web_process_dead = false;
};

class App final : public GtkApp,
                  public Windows,
                  public FilePanels,
                  public Pasteboard,
                  public UrlOpener {
  public:
    // The services record is filled with pointers into this object, which plays four of the roles
    // itself. The member initialisers have already run when the body starts, so the key store
    // exists by then. The App must stay at one address for as long as the record is used.
    App(const config::AppContext& context, const AppPaths& paths, Options options)
        : context_(context), paths_(paths), options_(options) {
        services_.main = &main_;
        services_.panels = this;
        services_.pasteboard = this;
        services_.opener = this;
        services_.windows = this;
        services_.keys = keys_.get();
    }

    Services& services() override { return services_; }
    // Has to be called before run(): opening the main window already asks the start_script hook
    // for data, and the page may send its first message as soon as it loads. Handlers test the
    // hooks they use and fall back when one is unset.
    void set_hooks(Hooks hooks) override { hooks_ = std::move(hooks); }

    // The web context comes first because each view is created inside it. A window that cannot be
    // opened ends the call before the loop starts. Otherwise it blocks in gtk_main() until
    // on_destroy() of the main window quits the loop, then returns success.
    Status run(const WindowSpec& main_window) override {
        create_web_context();
        startup_trace("host web context");
        TALVO_CHECK(open(main_window));
        startup_trace("host window shown");
        gtk_main();
        return ok_status();
    }

    // --- Windows ---
    Status open(const WindowSpec& spec) override {
        // Labels are the key for every later call, so a second window with the same one is refused
        // before anything is allocated. Replacing the map entry instead would leave the first
        // window unreachable.
        if (windows_.count(spec.label))
            return fail("A window labelled " + spec.label + " already exists.");
        auto* w = new Window();
        w->app = this;
        w->label = spec.label;
        w->content = webkit_user_content_manager_new();
        // The start data, the bridge script and the message handler are all attached to the
        // content manager before the view exists, so the first page cannot run without them.
        add_start_script(w);
        if (spec.label == kMainWindow) startup_trace("host start script read");
        // The bridge script is one text for all windows; its placeholder is filled in here. For
        // the label "main", each "@LABEL@" becomes "main". The label goes in as it is, without
        // escaping, so it must not hold characters that would break the script.
        std::string script = replace_all(context_.injected_script, "@LABEL@", spec.label);
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->content, user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            w->content, kChannelName, nullptr);
        std::string signal = std::string("script-message-with-reply-received::") + kChannelName;
        // The signal detail after "::" must be the registered handler name, otherwise messages on
        // this channel never reach on_script_message().
        g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_script_message), w);
#ifdef TALVO_AUTOMATION
        if (automation_enabled()) add_test_collect_handler(w);
#endif

        // These properties can be set only while the object is constructed, which is why the view
        // is made with g_object_new() and not changed afterwards.
        w->view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                         w->content, "is-controlled-by-automation", automation_enabled(), nullptr));
        if (spec.label == kMainWindow) startup_trace("host web view created");
        WebKitSettings* settings = webkit_web_view_get_settings(w->view);
        webkit_settings_set_enable_developer_extras(settings, automation_enabled());
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        // Pages of text gain nothing from the GPU compositor, and its layers and buffers (software
        // GL where there is no GPU) cost over 200 MiB on a long document.
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
        g_signal_connect(w->view, "create", G_CALLBACK(on_create_view), w);
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                         w);
        // The print handler is connected for labels with the print prefix alone; in other windows
        // the request keeps WebKit's own handling.
        if (spec.label.starts_with(config::kPrintWindowPrefix)) {
            g_signal_connect(w->view, "print", G_CALLBACK(on_print_requested), w);
#ifdef TALVO_AUTOMATION
            if (automation_enabled() && !test_print_dir().empty())
                g_signal_connect(w->view, "load-changed", G_CALLBACK(on_print_page_loaded), w);
#endif
        }

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w->window), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(w->window), spec.width, spec.height);
        // A minimum counts only when both sides are given. With a width of 600 and a height of 0,
        // no limit is set at all.
        if (spec.min_width > 0 && spec.min_height > 0) {
            GdkGeometry geometry{};
            geometry.min_width = spec.min_width;
            geometry.min_height = spec.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &geometry,
                                          GDK_HINT_MIN_SIZE);
        }
        // The container takes over the view's floating reference, so there is no unref for the
        // view in this class.
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w);
        g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
        // Entered before the load starts, because an asset request finds its window's label by
        // searching this map for the view.
        windows_[spec.label] = w;
        if (startup_trace_on() && spec.label == kMainWindow) trace_start_up(w);
        if (spec.label == kMainWindow) startup_trace("host window made");
        // The load runs asynchronously, so asking for it before the window is shown lets the fetch
        // begin while the window is being put on screen.
        webkit_web_view_load_uri(w->view, config::asset_url(spec.url).c_str());
        if (spec.label == kMainWindow) startup_trace("host load asked");
        gtk_widget_show_all(w->window);
        return ok_status();
    }

    void set_title(const std::string& label, const std::string& title) override {
        // An unknown label is ignored without an error, as in close() and emit(); the window may
        // have gone while the call was on its way.
        if (auto* w = find(label)) gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    }

    void close(const std::string& label) override {
        // Acts like the user's close button: it raises "delete-event", so on_delete_event() asks
        // the hook first and the window may stay open.
        if (auto* w = find(label)) gtk_window_close(GTK_WINDOW(w->window));
    }

    void emit(const std::string& label, const std::string& event,
              const std::string& payload_json) override {
        auto* w = find(label);
        if (!w) return;
        // Dumping the name as JSON adds the quotes and escapes, so it cannot end the string early.
        // The payload is pasted in unchanged and must already be valid JSON. Event "saved" with
        // payload {"n":1} gives __emit("saved", {"n":1}). On a page without the bridge the leading
        // test makes the script do nothing.
        std::string event_json = nlohmann::json(event).dump();
        std::string script = "window.__TALVO_IPC__ && window.__TALVO_IPC__.__emit(" + event_json +
                             ", " + payload_json + ");";
        // No callback is given, so the call returns at once and an error in the page goes
        // unnoticed here.
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    Status toggle_maximize(const std::string& label) override {
        auto* w = find(label);
        if (!w) return fail("No window labelled " + label + ".");
        if (gtk_window_is_maximized(GTK_WINDOW(w->window)))
            gtk_window_unmaximize(GTK_WINDOW(w->window));
        else
            gtk_window_maximize(GTK_WINDOW(w->window));
        return ok_status();
    }

    Status set_fullscreen(const std::string& label, bool on) override {
        auto* w = find(label);
        if (!w) return fail("No window labelled " + label + ".");
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(w->window));
        else
            gtk_window_unfullscreen(GTK_WINDOW(w->window));
        return ok_status();
    }

    // Asks a yes-or-no question and blocks until it is answered. gtk_dialog_run() spins its own
    // main loop, so other events and posted work are handled while the dialog is up. If the label
    // is unknown the dialog is shown without a parent.
    bool confirm(const std::string& label, const ConfirmRequest& request) override {
        Window* w = find(label);
        GtkWidget* dialog = gtk_message_dialog_new(
            w ? GTK_WINDOW(w->window) : nullptr,
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", request.title.c_str());
        // Both texts pass through "%s", so a percent sign in a file name is shown and not read as
        // a format.
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 request.message.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), request.cancel_label.c_str(),
                               GTK_RESPONSE_CANCEL, request.accept_label.c_str(),
                               GTK_RESPONSE_ACCEPT, nullptr);
        // Enter picks the cancelling answer by default. Escape or closing the dialog gives a
        // different response code, which the comparison below also treats as a refusal.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
        gtk_widget_destroy(dialog);
        return accepted;
    }

    // --- FilePanels (called from worker threads) ---
    std::optional<std::filesystem::path> pick_open(const std::string& window,
                                                   const FileFilter& filter) override {
        // The panel needs GTK's thread, so the work is handed over and the caller waits for its
        // value. The arguments are captured by copy. An empty result means that the user cancelled
        // or that no local path came back.
        return run_on_main<std::optional<std::filesystem::path>>(main_, [=, this]() {
            return run_panel(window, GTK_FILE_CHOOSER_ACTION_OPEN, filter, "");
        });
    }
    std::optional<std::filesystem::path> pick_save(const std::string& window,
                                                   const FileFilter& filter,
                                                   const std::string& suggested) override {
        return run_on_main<std::optional<std::filesystem::path>>(main_, [=, this]() {
            return run_panel(window, GTK_FILE_CHOOSER_ACTION_SAVE, filter, suggested);
        });
    }

    // --- Pasteboard ---
    Result<RichText> read() override {
        // Marshalled because reading the clipboard talks to another application through GTK and
        // waits inside the main loop.
        return run_on_main<Result<RichText>>(main_, [this]() { return read_clipboard(); });
    }
    Status write_text(const std::string& text) override {
        GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // The length is in bytes, not characters: "é" counts as 2. GTK keeps its own copy, so the
        // string may go away after the call.
        gtk_clipboard_set_text(clip, text.c_str(), static_cast<gint>(text.size()));
        return ok_status();
    }
    Status write_html(const std::string& html, const std::string& alt_text) override;

    // --- UrlOpener ---
    Status open(const std::string& url) override {
        // Hands the address to the desktop's default handler. It does not check which schemes are
        // allowed; on_decide_policy() makes that test before it calls this.
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            // The message is copied before the error is cleared, since clearing frees the text it
            // points to.
            std::string message = error ? error->message : "The link could not be opened.";
            g_clear_error(&error);
            return fail(message);
        }
        return ok_status();
    }

  private:
    bool automation_enabled() const {
#ifdef TALVO_AUTOMATION
        // In builds without TALVO_AUTOMATION the answer is fixed at false, so the option has no
        // effect on the callers of this function.
        return options_.automation;
#else
        return false;
#endif
    }

    // The page's start data (the settings it needs before its first frame) goes in with the
    // scripts injected at document start, read again before every later load of the window so a
    // reloaded page never starts from settings older than the file.
    void add_start_script(Window* w) {
        // The old script is taken out before the new one is read. Otherwise each reload would add
        // one more, and the page would run outdated settings next to current ones.
        if (w->start_script) {
            webkit_user_content_manager_remove_script(w->content, w->start_script);
            webkit_user_script_unref(w->start_script);
            w->start_script = nullptr;
        }
        // Set even when no script results, so that the first navigation counts as prepared in that
        // case too.
        w->start_script_fresh = true;
        std::string script = hooks_.start_script ? hooks_.start_script(w->label) : std::string();
        if (script.empty()) return;
        w->start_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(w->content, w->start_script);
    }

    // Called for each navigation the window lets through: the first one uses what open() read.
    void refresh_start_script(Window* w) {
        // Traced over three loads: open() reads the data and sets the flag; the first navigation
        // clears it and keeps that script; the second finds it clear and reads again.
        if (w->start_script_fresh) {
            w->start_script_fresh = false;
            return;
        }
        add_start_script(w);
        // add_start_script() has just set the flag. Left set, it would make the next reload skip
        // its own read and start from this older data.
        w->start_script_fresh = false;
    }

    Window* find(const std::string& label) {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }

    // The caller owns the returned settings and frees them once the context has been built from
    // them.
    static WebKitMemoryPressureSettings* web_memory_settings() {
        WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
        unsigned limit = config::kWebMemoryLimitMb;
#ifdef TALVO_AUTOMATION
        // Benchmarks compare limits without a rebuild.
        if (const char* mb = g_getenv("TALVO_WEB_MEMORY_LIMIT_MB"); mb && std::atoi(mb) > 0)
            limit = static_cast<unsigned>(std::atoi(mb));
#endif
        webkit_memory_pressure_settings_set_memory_limit(memory, limit);
        // Both thresholds are fractions of the limit set above, and the conservative one must lie
        // below the strict one.
        webkit_memory_pressure_settings_set_conservative_threshold(memory,
                                                                   config::kWebMemoryConservative);
        webkit_memory_pressure_settings_set_strict_threshold(memory, config::kWebMemoryStrict);
        webkit_memory_pressure_settings_set_poll_interval(memory, config::kWebMemoryPollSeconds);
        return memory;
    }

    // Must run once, before the first open(). The context fixes where site data and cache are kept
    // and which handler serves the asset scheme, and all windows share it.
    void create_web_context() {
        std::string data_dir = (paths_.data_dir / config::kWebViewDataDir).string();
        std::string cache_dir = (paths_.data_dir / "webview-cache").string();
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr);
        WebKitMemoryPressureSettings* memory = web_memory_settings();
        web_context_ =
            WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                            "memory-pressure-settings", memory, nullptr));
        // The context was given its own copy of these settings and its own reference to the data
        // manager, so both can be released here.
        webkit_memory_pressure_settings_free(memory);
        g_object_unref(data);
        // Not the document-viewer model: it turns the memory cache off, so every script the
        // preload scanner fetched was thrown away and fetched (and decoded) again, one by one.
        webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        // The App itself is the handler's user data, so it has to outlive requests made through
        // this context.
        webkit_web_context_register_uri_scheme(web_context_, config::kAssetScheme, on_asset_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        // Pages on the asset scheme then count as a secure origin, which some web features
        // require. The next call lets the scheme take part in cross-origin requests.
        webkit_security_manager_register_uri_scheme_as_secure(security, config::kAssetScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAssetScheme);
#ifdef TALVO_AUTOMATION
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(web_context_, TRUE);
            webkit_web_context_set_web_extensions_directory(web_context_, TALVO_TEST_EXTENSION_DIR);
            g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started),
                             this);
        }
#endif
    }

    // One asset request in flight: the table is read-only and lives as long as the process, so the
    // Brotli decode runs on a worker thread; only answering the request happens on the main thread.
    struct AssetJob {
        // Written by one thread at a time: the main thread fills in the table and the path, the
        // worker sets the result, and the main thread reads it after the task has completed. That
        // hand-over is why no lock is needed.
        const assets::AssetTable* table;
        std::string path;
        std::optional<Result<assets::ServedAsset>> served;
    };

    // Tries the held project bytes first and the built-in assets second. An asset request returns
    // from here unanswered; the worker decodes it and on_asset_decoded() answers later on the main
    // thread.
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* app = static_cast<App*>(data);
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (app->answer_held_package(request, path ? path : "/")) return;
        // The path is copied into the job because the worker uses it after this handler has
        // returned. A missing path is treated as "/".
        auto* job = new AssetJob{app->context_.assets, path ? path : "/", std::nullopt};
        if (startup_trace_on()) startup_trace("asset asked " + job->path);
        // The task holds the request until it is answered.
        GTask* task = g_task_new(request, nullptr, on_asset_decoded, nullptr);
        g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
        g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer job_data, GCancellable*) {
            auto* j = static_cast<AssetJob*>(job_data);
            j->served = assets::serve(*j->table, j->path);
            // The value itself is not used. Returning it completes the task, which makes GLib call
            // on_asset_decoded() on the thread that created the task.
            g_task_return_boolean(t, TRUE);
        });
        // The running task keeps its own reference, so dropping ours here does not end it. The job
        // is deleted with the task.
        g_object_unref(task);
    }

    // An opened project's bytes, read once by the page of the window that opened it; the host
    // hands over the bytes it read and checked at the open, so nothing else can be served here.
    bool answer_held_package(WebKitURISchemeRequest* request, const std::string& path) {
        if (!hooks_.held_package) return false;
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        std::string label;
        // Requests name a view and not a label, so the owner is found by comparing views. If none
        // matches, the label stays empty and the hook decides what to do with that.
        for (const auto& [name, w] : windows_)
            if (w->view == view) label = name;
        auto held = hooks_.held_package(label, path);
        // Three outcomes are kept apart: no value means the path is not a held package and the
        // asset table gets its turn; an error is answered as not found; bytes are sent.
        if (!held) return false;
        if (!held->ok()) {
            finish_not_found(request, held->error());
            return true;
        }
        // The bytes are moved out of the result to spare a copy of a whole project. "no-store"
        // keeps them out of the cache, so a later request comes back to the host.
        finish_with_bytes(request, std::move(*held).value(), "application/octet-stream",
                          {{"Cache-Control", "no-store"}});
        return true;
    }

    static void on_asset_decoded(GObject* source, GAsyncResult* result, gpointer) {
        auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
        auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
        // The worker has always set the result before this callback runs, so it can be read
        // without a test. The job itself lives until the task is released, which keeps its path
        // valid for the trace line.
        answer_asset_request(request, std::move(*job->served));
        if (startup_trace_on()) startup_trace("asset answered " + job->path);
    }

    static void answer_asset_request(WebKitURISchemeRequest* request,
                                     Result<assets::ServedAsset> served) {
        if (!served.ok()) {
            finish_not_found(request, served.error());
            return;
        }
        std::vector<std::pair<std::string, std::string>> extra;
        // The policy goes out as a header for those assets that carry one; others get no such
        // header.
        if (served.value().content_security_policy)
            extra.emplace_back("Content-Security-Policy", *served.value().content_security_policy);
        const std::string mime = served.value().mime;
        finish_with_bytes(request, std::move(served.value().bytes), mime, extra);
    }

    // Every kind of failure is reported to WebKit as "not found" with the given text. WebKit takes
    // a copy of the error, so it is freed here.
    static void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    // The body is handed to WebKit without a copy; it is freed with the response's stream.
    static void finish_with_bytes(WebKitURISchemeRequest* request, std::string content,
                                  const std::string& mime,
                                  const std::vector<std::pair<std::string, std::string>>& extra) {
        // The string moves to the heap so that its buffer keeps one address while WebKit reads it.
        // The GBytes points straight into that buffer, and its free function deletes the string
        // when the last reference goes, which may be well after this function returns.
        auto* body = new std::string(std::move(content));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
            body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", mime.c_str());
        for (const auto& [name, value] : extra)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        // The response takes ownership of the headers, so they have no unref among the releases
        // below.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // Receives one command from the page as an object with the strings "name" and "args", and
    // passes it to the invoke hook with a responder. Returning TRUE tells WebKit that the reply
    // will come from us, now or later.
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
        auto* w = static_cast<Window*>(data);
        App* app = w->app;
        // These defaults stand when the message is not an object or a field is not a string. The
        // hook then sees an empty name or empty arguments and has to reject them itself.
        std::string name, args = "{}";
        if (jsc_value_is_object(value)) {
            JSCValue* n = jsc_value_object_get_property(value, "name");
            JSCValue* a = jsc_value_object_get_property(value, "args");
            if (jsc_value_is_string(n)) {
                char* s = jsc_value_to_string(n);
                name = s;
                g_free(s);
            }
            if (jsc_value_is_string(a)) {
                char* s = jsc_value_to_string(a);
                args = s;
                g_free(s);
            }
            g_object_unref(n);
            g_object_unref(a);
        }
        JSCContext* context = jsc_value_get_context(value);
        g_object_ref(context);
        // The answer may come long after this handler returns, so the reply and its script context
        // are each held by an extra reference. The responder releases both when it answers, so a
        // command that is never answered keeps them.
        webkit_script_message_reply_ref(reply);
        // Shared through a pointer because a std::function can be copied: the copies must agree on
        // whether an answer was sent. A second answer is dropped, as it would use references
        // already released.
        auto answered = std::make_shared<bool>(false);
        if (startup_trace_on()) startup_trace("ipc asked " + name);
        Respond respond = [context, reply, answered, name](bool ok, std::string json_text) {
            if (*answered) return;
            *answered = true;
            if (startup_trace_on()) startup_trace("ipc answered " + name);
            // Success and failure both travel as one text in the envelope, so the page reads the
            // outcome from there and not from a rejected promise.
            std::string text = config::reply_envelope(ok, json_text);
            JSCValue* answer = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (!app->hooks_.invoke) {
            // Answering here keeps the page from waiting forever when no hook is set.
            respond(false, "The host is not ready.");
            return TRUE;
        }
        app->hooks_.invoke(w->label, name, args, std::move(respond));
        return TRUE;
    }

    // Navigation stays on the application's own origin; links to the web open outside.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
        auto* w = static_cast<Window*>(data);
        // Other decisions, such as those on responses, return FALSE and get WebKit's default
        // treatment.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        std::string uri = webkit_uri_request_get_uri(request);
        // Besides the own origin this lets through documents that a page makes itself, such as
        // blob and data addresses and empty frames. They load inside the window and do not start a
        // new read of the start data.
        bool own = config::is_own_origin(uri) || uri.starts_with("blob:") ||
                   uri.starts_with("data:") || uri == "about:blank" || uri == "about:srcdoc";
        if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            if (config::is_own_origin(uri)) w->app->refresh_start_script(w);
            return FALSE;
        }
        // From here the load is refused. A link to the application's own origin that asks for a
        // new window ends here too: it is neither loaded nor sent outside.
        webkit_policy_decision_ignore(decision);
        // An outside address is opened only if it is on the allowed list and the user acted, so a
        // script cannot launch the browser by itself.
        if (!own && config::url_allowed(uri) && webkit_navigation_action_is_user_gesture(action))
            (void)w->app->open(uri);
        return TRUE;
    }

    static GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        // No view is returned, so window.open() in a page creates nothing; windows come from
        // open() alone.
        return nullptr;
    }

    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer data) {
        auto* w = static_cast<Window*>(data);
        w->web_process_dead = true;
        if (w->app->hooks_.window_event)
            w->app->hooks_.window_event(w->label, WindowEvent::WebProcessTerminated);
    }

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        if (!w->app->hooks_.window_event) return FALSE;
        // The hook answers whether the window may close, while GTK expects TRUE to stop the event,
        // hence the inversion. Without a hook the window closes.
        bool allow = w->app->hooks_.window_event(w->label, WindowEvent::CloseRequested);
        return allow ? FALSE : TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Window*>(data);
        App* app = w->app;
        // Copied because the label is still needed after the Window has been deleted, to decide
        // whether the loop ends.
        std::string label = w->label;
        // Removed from the map before the hook is told, so code in the hook that looks for this
        // label finds nothing and may open a new window under it.
        app->windows_.erase(label);
        if (app->hooks_.window_event) app->hooks_.window_event(label, WindowEvent::Destroyed);
        if (w->start_script) webkit_user_script_unref(w->start_script);
        g_object_unref(w->content);
        delete w;
        // Closing the main window ends gtk_main() and with it run(), even if other windows are
        // still open.
        if (label == kMainWindow) gtk_main_quit();
    }

    // --- Start-up trace (TALVO_STARTUP_TRACE only) ---
    // The main view's load steps and paints, then, once the page is loaded, the page's own marks
    // after its editor is ready and a frame has passed: one "page {json}" line.
    static constexpr const char* kPageTraceScript = R"JS(
const ok = await (window.TalvoDocumentProfile ? window.TalvoDocumentProfile.started : false);
await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const nav = performance.getEntriesByType('navigation')[0] || {};
const list = (type) => performance.getEntriesByType(type).map((e) => [e.name, e.startTime, e.duration]);
const at = document.activeElement, sel = getSelection();
const node = sel.rangeCount ? sel.anchorNode : null;
const el = node && (node.nodeType === 1 ? node : node.parentElement);
return JSON.stringify({ ok, origin: performance.timeOrigin, frame: performance.now(),
  response: nav.responseEnd, dom: nav.domContentLoadedEventEnd, load: nav.loadEventEnd,
  marks: list('mark'), measures: list('measure'), paint: list('paint'),
  caretInPage: !!(at && at.isContentEditable && el && el.closest('.page-content')) });
)JS";

    void trace_start_up(Window* w) {
        g_signal_connect(w->view, "load-changed", G_CALLBACK(on_trace_load_changed), w);
        // Connected after the default handler, so the line is written once the view has drawn
        // itself. The null user data matters later: the disconnect call matches on function and
        // data together.
        g_signal_connect_after(w->view, "draw", G_CALLBACK(on_trace_draw), nullptr);
    }

    static gboolean on_trace_draw(GtkWidget*, cairo_t*, gpointer) {
        startup_trace("host view drawn");
        return FALSE;
    }

    static void on_trace_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        // Indexed by the WebKitLoadEvent value, so the order must follow that enumeration: 0 is
        // started and 3 is finished.
        static constexpr const char* kNames[] = {"started", "redirected", "committed", "finished"};
        startup_trace(std::string("load ") + kNames[event]);
        if (event != WEBKIT_LOAD_FINISHED) return;
        webkit_web_view_call_async_javascript_function(
            view, kPageTraceScript, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                char* text =
                    value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
                // A script that fails or gives no string is traced as "page null", so the trace
                // always gets its closing line.
                startup_trace(std::string("page ") + (text ? text : "null"));
                g_free(text);
                if (value) g_object_unref(value);
                // Painting is traced up to this point only; after the page's own marks are
                // written, further draws are left out.
                g_signal_handlers_disconnect_by_func(source, (gpointer)on_trace_draw, nullptr);
            },
            nullptr);
    }

#ifdef TALVO_AUTOMATION
    // Test builds only: a memory figure is read after the web process has run a full garbage
    // collection (the test extension does it), so it shows what the page holds rather than when the
    // collector last ran. The page posts to "talvoTestCollect" and is answered once it is done,
    // with the script heap's figures as JSON text.
    static constexpr const char* kTestCollectName = "talvoTestCollect";
    // Called from open() before the view is created, like the main channel, and on a name of its
    // own so that these messages never reach the command hook.
    void add_test_collect_handler(Window* w) {
        webkit_user_content_manager_register_script_message_handler_with_reply(
            w->content, kTestCollectName, nullptr);
        std::string signal = std::string("script-message-with-reply-received::") + kTestCollectName;
        g_signal_connect(w->content, signal.c_str(), G_CALLBACK(on_test_collect), w);
    }
    static gboolean on_test_collect(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
        auto* w = static_cast<Window*>(data);
        struct Pending {
            JSCContext* context;
            WebKitScriptMessageReply* reply;
        };
        // Both references are carried in a heap record because the web process answers later. The
        // callback releases them and deletes the record whatever the answer was.
        auto* pending = new Pending{JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                    webkit_script_message_reply_ref(reply)};
        webkit_web_view_send_message_to_page(
            w->view, webkit_user_message_new("talvo-test-collect", nullptr), nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(
                    WEBKIT_WEB_VIEW(view), result, nullptr);
                // The answer carries the script heap's figures as JSON text; true when it has none.
                GVariant* figures = answer ? webkit_user_message_get_parameters(answer) : nullptr;
                // The page always gets a value: the figures as text when the answer carries a
                // string, true for an answer without one, and false when no answer came, for
                // example because the web process ended.
                JSCValue* done =
                    figures && g_variant_is_of_type(figures, G_VARIANT_TYPE_STRING)
                        ? jsc_value_new_string(p->context, g_variant_get_string(figures, nullptr))
                        : jsc_value_new_boolean(p->context, answer != nullptr);
                webkit_script_message_reply_return_value(p->reply, done);
                g_object_unref(done);
                if (answer) g_object_unref(answer);
                webkit_script_message_reply_unref(p->reply);
                g_object_unref(p->context);
                delete p;
            },
            pending);
        return TRUE;
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer data) {
        auto* app = static_cast<App*>(data);
        // The session needs the application's name and version to match them against what a
        // WebDriver client asks for.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, app->context_.product_name.c_str());
        webkit_application_info_set_version(info, 0, 9, 10);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
    }
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
        auto* app = static_cast<App*>(data);
        // Hands out the existing main view instead of making a new one, so the test drives the
        // real application window. The view was created as controlled by automation, which WebKit
        // requires here. Without a main window the result is null.
        Window* w = app->find(kMainWindow);
        return w ? w->view : nullptr;
    }
#endif

    // --- Printing (print windows only) ---
    // The page asks for the print dialog; the paper size is the one its style sheet names
    // ("@page{size:W mm H mm}"), read from the page before the dialog opens, so the dialog starts
    // on the document's own paper instead of the system default.
    static gboolean on_print_requested(WebKitWebView*, WebKitPrintOperation* operation,
                                       gpointer data) {
        auto* w = static_cast<Window*>(data);
        // An empty path selects the dialog. Returning TRUE stops WebKit from showing its own
        // dialog at once, before the paper size is known.
        w->app->print_with_page_size(w->label, operation, std::string());
        return TRUE;
    }

    // Carries a print job across the script call that reads the paper size. It names the window by
    // label, since the window may be closed before the answer arrives.
    struct PrintRequest {
        App* app;
        std::string label;
        WebKitPrintOperation* operation;
        std::string output_path;  // empty: show the system print dialog
    };

    void print_with_page_size(const std::string& label, WebKitPrintOperation* operation,
                              std::string output_path) {
        Window* w = find(label);
        if (!w) return;
        // The operation belongs to the signal that delivered it, so an extra reference keeps it
        // alive until on_page_size() has used it.
        auto* request = new PrintRequest{
            this, label, WEBKIT_PRINT_OPERATION(g_object_ref(operation)), std::move(output_path)};
        webkit_web_view_evaluate_javascript(w->view, kPageSizeScript, -1, nullptr, nullptr, nullptr,
                                            on_page_size, request);
    }

    static void on_page_size(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the request back into a smart pointer, so it is freed however this function ends.
        // Only the operation's reference needs a release by hand, at the end.
        std::unique_ptr<PrintRequest> request(static_cast<PrintRequest*>(data));
        double width_mm = 0, height_mm = 0;
        std::vector<PaperRun> runs;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            if (text) {
                (void)std::sscanf(text, "%lf %lf", &width_mm, &height_mm);
                // The same text is read twice. "210 297 3;297 210 1" gives a width of 210 and a
                // height of 297 above, and is then parsed into its runs here. If the script failed
                // or returned an empty text, the sizes stay 0 and the list stays empty.
                runs = parse_paper_runs(text);
            }
            g_free(text);
        }
        if (value) g_object_unref(value);
        // One run needs no splitting and goes the plain way with the size read above. Two or more
        // sizes cannot share one page setup, so they are printed run by run.
        if (runs.size() > 1)
            request->app->run_mixed_print(*request, std::move(runs));
        else
            request->app->run_print(*request, width_mm, height_mm);
        g_object_unref(request->operation);
    }

    void run_print(const PrintRequest& request, double width_mm, double height_mm) {
        // Looked up again because the script call gave the window time to close; in that case
        // nothing is printed.
        Window* w = find(request.label);
        if (!w) return;
        GtkPageSetup* setup = paper_page_setup(width_mm, height_mm);
        // Set before the dialog runs, so that the dialog opens on this paper. The operation keeps
        // its own reference, which allows the release that follows.
        webkit_print_operation_set_page_setup(request.operation, setup);
        g_object_unref(setup);
        if (request.output_path.empty()) {
            (void)webkit_print_operation_run_dialog(request.operation, GTK_WINDOW(w->window));
            return;
        }
#ifdef TALVO_AUTOMATION
        print_to_file(request);
#endif
    }

    // Pages of several paper sizes (a landscape section): the system dialog chooses the printer,
    // then each run of one size prints on its own paper and the runs go out as one document.
    void run_mixed_print(const PrintRequest& request, std::vector<PaperRun> runs) {
        Window* w = find(request.label);
        if (!w) return;
        // With a path the runs go to a file, so no printer, settings or page setup are passed on.
        if (!request.output_path.empty()) {
            print_paper_runs(w->view, std::move(runs), request.output_path, nullptr, nullptr,
                             nullptr);
            return;
        }
        // The first run's paper is what the dialog starts on. The caller has checked that there
        // are at least two runs, so the first one exists.
        GtkPageSetup* first = paper_page_setup(runs[0].width_mm, runs[0].height_mm);
        GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, GTK_WINDOW(w->window));
        auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        gtk_print_unix_dialog_set_page_setup(unix_dialog, first);
        g_object_unref(first);
        gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        // The dialog ran its own main loop, in which the window may have been destroyed and its
        // record deleted. The old pointer must not be used after that, so the label is looked up
        // again.
        w = find(request.label);
        if (response == GTK_RESPONSE_OK && w) {
            // The settings come with a reference that is ours to drop, while the printer and the
            // page setup still belong to the dialog. The dialog is therefore destroyed last.
            GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
            print_paper_runs(w->view, std::move(runs), std::string(),
                             gtk_print_unix_dialog_get_selected_printer(unix_dialog), settings,
                             gtk_print_unix_dialog_get_page_setup(unix_dialog));
            g_object_unref(settings);
        }
        gtk_widget_destroy(dialog);
    }

#ifdef TALVO_AUTOMATION
    // Test-only: with TALVO_TEST_PRINT_DIR set, each print window prints itself once to
    // "<dir>/<label>.pdf" through the file printer, because a page driven by WebDriver never
    // reaches the print dialog. The file appears under its final name only when complete.
    static std::string test_print_dir() {
        const char* dir = g_getenv("TALVO_TEST_PRINT_DIR");
        return dir ? std::string(dir) : std::string();
    }

    static void on_print_page_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* w = static_cast<Window*>(data);
        // Holds the label and not the Window, so a window closed between two polls is simply not
        // found and the polling stops.
        auto* poll = new std::pair<App*, std::string>(w->app, w->label);
        g_timeout_add_full(G_PRIORITY_DEFAULT, 100, on_print_ready_poll, poll, [](gpointer p) {
            delete static_cast<std::pair<App*, std::string>*>(p);
        });
    }

    static gboolean on_print_ready_poll(gpointer data) {
        auto* poll = static_cast<std::pair<App*, std::string>*>(data);
        Window* w = poll->first->find(poll->second);
        if (!w) return G_SOURCE_REMOVE;
        // A second copy, because the script's answer can arrive after the timer has ended and
        // deleted its own pair.
        auto* target = new std::pair<App*, std::string>(poll->first, poll->second);
        webkit_web_view_evaluate_javascript(
            w->view, "window.__talvoDocumentPdfReady === true", -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<App*, std::string>> target(
                    static_cast<std::pair<App*, std::string>*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                bool ready = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
                if (value) g_object_unref(value);
                if (!ready) return;
                auto* view = WEBKIT_WEB_VIEW(source);
                // A slow page can have several questions in flight, and more than one may come
                // back true. The mark on the view lets the first of them print and turns the
                // others away.
                if (g_object_get_data(G_OBJECT(view), "talvo-test-printed")) return;
                g_object_set_data(G_OBJECT(view), "talvo-test-printed", GINT_TO_POINTER(1));
                WebKitPrintOperation* operation = webkit_print_operation_new(view);
                std::string path = test_print_dir() + "/" + target->second + ".pdf";
                target->first->print_with_page_size(target->second, operation, path);
                // Drops the reference from creating the operation; print_with_page_size() has
                // taken its own for the time it waits.
                g_object_unref(operation);
            },
            target);
        // The answer comes after this line has run, so the timer ends one tick late: if the
        // question asked at 100 ms comes back true, the tick at 200 ms sees the mark and stops.
        return g_object_get_data(G_OBJECT(w->view), "talvo-test-printed") ? G_SOURCE_REMOVE
                                                                          : G_SOURCE_CONTINUE;
    }

    static void on_test_print_finished(WebKitPrintOperation*, gpointer data) {
        auto* p = static_cast<std::pair<std::string, std::string>*>(data);
        (void)g_rename(p->first.c_str(), p->second.c_str());
    }
    static void forget_test_print_paths(gpointer data, GClosure*) {
        // Runs when the signal connection is released, not when the signal fires, so the two paths
        // are freed even if "finished" is never raised.
        delete static_cast<std::pair<std::string, std::string>*>(data);
    }

    void print_to_file(const PrintRequest& request) {
        std::string partial = request.output_path + ".part";
        GError* error = nullptr;
        // The print settings want a file URI, which can be made from an absolute path only. With a
        // relative folder the conversion fails and nothing is printed.
        gchar* uri = g_filename_to_uri(partial.c_str(), nullptr, &error);
        if (!uri) {
            g_clear_error(&error);
            return;
        }
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        webkit_print_operation_set_print_settings(request.operation, settings);
        g_object_unref(settings);
        // Source and target of the later rename: "a.pdf.part" is written first and becomes
        // "a.pdf". Both lie in the same folder, so the rename does not copy data.
        auto* paths = new std::pair<std::string, std::string>(partial, request.output_path);
        g_signal_connect_data(request.operation, "finished", G_CALLBACK(on_test_print_finished),
                              paths, forget_test_print_paths, G_CONNECT_DEFAULT);
        webkit_print_operation_print(request.operation);
    }
#endif

#ifdef TALVO_AUTOMATION
    // Test builds: a test answers the panels through "test-panels.json" in the data folder,
    // {"answers": [{"path": "..."} or {"cancel": true}, ...]}, taken first to last; each
    // request is appended to "test-panels-log.json". Without the file the real panel shows.
    std::optional<std::optional<std::filesystem::path>> scripted_panel(
        GtkFileChooserAction action, const FileFilter& filter, const std::string& suggested) {
        // Two levels of optional are returned: an empty outer one means no script applies and the
        // real panel is shown, while an empty inner one is a scripted cancel.
        if (!options_.automation) return std::nullopt;
        auto script = paths_.data_dir / "test-panels.json";
        auto log_file = paths_.data_dir / "test-panels-log.json";
        std::ifstream in(script);
        if (!in) return std::nullopt;
        nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        in.close();
        // Broken JSON is parsed to a discarded value instead of throwing, and that is not an
        // object, so it falls back to the real panel. So does a list whose answers are used up.
        if (!doc.is_object() || !doc["answers"].is_array() || doc["answers"].empty())
            return std::nullopt;
        // Copied before it is erased from the list. The rest is written back, so the next panel
        // takes the next answer: of two answers, one is left in the file after this call.
        nlohmann::json answer = doc["answers"][0];
        doc["answers"].erase(0);
        std::ofstream(script) << doc.dump();
        nlohmann::json log = nlohmann::json::array();
        if (std::ifstream old(log_file); old) log = nlohmann::json::parse(old, nullptr, false);
        // An unreadable log is replaced by an empty list, so the entry below can always be
        // appended.
        if (!log.is_array()) log = nlohmann::json::array();
        log.push_back({{"action", action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : "open"},
                       {"filter", filter.name},
                       {"extensions", filter.extensions},
                       { "suggested",
                         suggested }});
        std::ofstream(log_file) << log.dump();
        if (answer.contains("path") && answer["path"].is_string())
            return std::optional<std::filesystem::path>(answer["path"].get<std::string>());
        // An answer without a text under "path" counts as cancelled, whatever else it holds.
        return std::optional<std::filesystem::path>();
    }
#endif

    // Shows a file panel and waits for it; must run on the main thread, as both callers arrange.
    // The result is empty on cancel. The suggested name is used for saving only.
    std::optional<std::filesystem::path> run_panel(const std::string& window,
                                                   GtkFileChooserAction action,
                                                   const FileFilter& filter,
                                                   const std::string& suggested) {
#ifdef TALVO_AUTOMATION
        // A scripted answer is returned as it is, including an empty one, so a scripted cancel
        // does not bring up the real panel.
        if (auto scripted = scripted_panel(action, filter, suggested)) return *scripted;
#endif
        Window* parent = find(window);
        GtkFileChooserNative* panel = gtk_file_chooser_native_new(
            nullptr, parent ? GTK_WINDOW(parent->window) : nullptr, action, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions) {
            // Globs match letter case exactly, so each letter becomes a pair: "twrite" turns into
            // "*.[tT][wW][rR][iI][tT][eE]" and also finds "A.TWRITE". Digits and signs are added
            // unchanged.
            std::string pattern = "*.";
            for (char c : ext) {
                // Case-insensitive glob: [tT][wW]...
                if (g_ascii_isalpha(c)) {
                    pattern += '[';
                    pattern += g_ascii_tolower(c);
                    pattern += g_ascii_toupper(c);
                    pattern += ']';
                } else {
                    pattern += c;
                }
            }
            gtk_file_filter_add_pattern(f, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, f);
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
            // The panel itself asks before an existing file is chosen, so a returned path may name
            // a file the user has agreed to replace.
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
        }
        std::optional<std::filesystem::path> answer;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(panel)) == GTK_RESPONSE_ACCEPT) {
            // The name is null when the choice has no local path, and the answer then stays empty
            // as if cancelled. The string is ours to free, and g_free() accepts null.
            char* name = gtk_file_chooser_get_filename(chooser);
            if (name) answer = std::filesystem::path(name);
            g_free(name);
        }
        // The native panel is a plain object and not a widget, so it is released with an unref
        // instead of being destroyed.
        g_object_unref(panel);
        return answer;
    }

    Result<RichText> read_clipboard();

    // A reference and not a copy: the context must outlive the App, whose windows read the
    // injected script and the asset table from it.
    const config::AppContext& context_;
    AppPaths paths_;
    Options options_;
    Services services_;
    std::unique_ptr<KeyStore> keys_ = make_secret_key_store();
    GMainThread main_;
    Hooks hooks_;
    WebKitWebContext* web_context_ = nullptr;
    // Window records by label, from open() until on_destroy(). The pointers are raw, and erasing
    // an entry does not delete the record; on_destroy() does both.
    std::map<std::string, Window*> windows_;
};

// HTML on the clipboard may come as UTF-8 or, from some applications, UTF-16 with a BOM.
std::string decode_html_target(const guchar* data, gint length) {
    // No data gives an empty string, which the caller still stores as HTML that is present but
    // empty.
    if (!data || length <= 0) return {};
    if (length >= 2 &&
        ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        // The byte order mark tells the order: FF FE means the low byte comes first. The bytes FF
        // FE 3C 00 are therefore read as UTF-16LE and give "<".
        const char* from = data[0] == 0xFF ? "UTF-16LE" : "UTF-16BE";
        gsize written = 0;
        // Starts after the two bytes of the mark, so it does not end up in the text. Input that
        // cannot be converted gives null and so an empty string.
        gchar* utf8 = g_convert(reinterpret_cast<const gchar*>(data + 2), length - 2, "UTF-8", from,
                                nullptr, &written, nullptr);
        std::string out = utf8 ? std::string(utf8, written) : std::string();
        g_free(utf8);
        return out;
    }
    // Taken as UTF-8. Some applications count a closing NUL in the length, so trailing NULs are
    // stripped before the check below.
    std::string out(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        // Bad bytes are replaced rather than the whole text refused, so one broken character does
        // not cost the user the paste.
        gchar* fixed = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
        out = fixed;
        g_free(fixed);
    }
    return out;
}

Result<RichText> App::read_clipboard() {
    // Must run on the main thread. The wait calls below spin the main loop until the owner of the
    // clipboard answers, so other events can be handled in between.
    GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    RichText out;
    GdkAtom html_atom = gdk_atom_intern_static_string("text/html");
    if (gtk_clipboard_wait_is_target_available(clip, html_atom)) {
        GtkSelectionData* sel = gtk_clipboard_wait_for_contents(clip, html_atom);
        // The owner can change between the availability test and this request, so the contents may
        // be missing even though the target was offered.
        if (sel) {
            gint length = 0;
            const guchar* data = gtk_selection_data_get_data_with_length(sel, &length);
            out.html = decode_html_target(data, length);
            gtk_selection_data_free(sel);
        }
    }
    gchar* text = gtk_clipboard_wait_for_text(clip);
    if (text) {
        out.text = std::string(text);
        g_free(text);
    }
    // RTF is looked for only when there is neither HTML nor plain text. Its content is not
    // fetched; the flag just reports that something was there in a form not read here.
    if (!out.html && !out.text) {
        for (const char* name : {"text/rtf", "application/rtf", "text/richtext"}) {
            if (gtk_clipboard_wait_is_target_available(clip, gdk_atom_intern_static_string(name))) {
                out.rtf = true;
                break;
            }
        }
    }
    return out;
}

Status App::write_html(const std::string& html, const std::string& alt_text) {
    struct Payload {
        std::string html;
        std::string text;
    };
    // GTK asks for the data when another application pastes, long after this call, so both texts
    // are copied into a record that the clipboard owns.
    auto* payload = new Payload{html, alt_text};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // The last argument is the number that comes back as info in the callback: 1 asks for HTML and
    // 2 for one of the plain text targets.
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, 1);
    gtk_target_list_add_text_targets(list, 2);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    GtkClipboard* clip = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gboolean ok = gtk_clipboard_set_with_data(
        clip, targets, static_cast<guint>(count),
        [](GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
            auto* p = static_cast<Payload*>(data);
            if (info == 1)
                gtk_selection_data_set(sel, gdk_atom_intern_static_string("text/html"), 8,
                                       reinterpret_cast<const guchar*>(p->html.data()),
                                       static_cast<gint>(p->html.size()));
            else
                gtk_selection_data_set_text(sel, p->text.c_str(),
                                            static_cast<gint>(p->text.size()));
        },
        [](GtkClipboard*, gpointer data) { delete static_cast<Payload*>(data); }, payload);
    // The clipboard has copied the target table by now, so the table and the list are released
    // whether or not the call succeeded.
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!ok) {
        // On failure GTK does not call the clear function, so the record is deleted here. After
        // success it must be left alone, as the clear function deletes it when the contents are
        // replaced.
        delete payload;
        return fail("The clipboard could not be written.");
    }
    return ok_status();
}

// The view never composites on the GPU (see the acceleration policy in open()), yet WebKit's
// DMA-BUF renderer opens a GL display in this process as the web context is made, before the web
// process is launched: 0.2-0.4 s with a software GL driver, all of it in front of the page. With
// the shared-memory path the web process is launched first and the host's own GL probe overlaps
// its start. Only a default: a value in the environment is kept.
void prefer_shared_memory_buffers() {
    // The final FALSE means do not overwrite, which is what keeps a value the user has set.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace

Result<std::unique_ptr<GtkApp>> create_app(int& argc, char**& argv,
                                           const config::AppContext& context, const AppPaths& paths,
                                           Options options) {
    // Comes first because WebKit reads the variable when the web context is made, and because
    // changing the environment belongs before other threads are started.
    prefer_shared_memory_buffers();
    // The check variant reports a missing display by returning false, where gtk_init() would end
    // the process. No window exists yet when the App is returned; the caller sets the hooks and
    // then calls run().
    if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display");
    return std::unique_ptr<GtkApp>(std::make_unique<App>(context, paths, options));
}

}  // namespace talvo::platform::gtk
