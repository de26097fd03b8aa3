// The platform layer's interfaces: everything the portable host needs from the desktop
// (windows, web views, panels, pasteboard, URL opener, key store, printing, main thread).
// Only implementations under platform/ may include GTK, GLib or WebKit headers.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../result.h"

namespace talvo::platform {

// Runs work on the main (event-loop) thread; safe to call from any thread.
class MainThread {
  public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> work) = 0;
    // True on the main thread itself, where waiting for posted work would never end.
    virtual bool is_current() const = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// System open and save panels, attached to the calling window. Called from worker threads:
// an implementation shows the panel on the main thread and blocks the caller until it closes.
// A cancelled panel answers none.
class FilePanels {
  public:
    virtual ~FilePanels() = default;
    virtual std::optional<std::filesystem::path> pick_open(const std::string& window,
                                                           const FileFilter& filter) = 0;
    virtual std::optional<std::filesystem::path> pick_save(const std::string& window,
                                                           const FileFilter& filter,
                                                           const std::string& suggested_name) = 0;
};

struct RichText {
    std::optional<std::string> html;
    std::optional<std::string> text;
    // The pasteboard offers RTF (which the editor cannot paste; it only says so).
    bool rtf = false;
};

// The system pasteboard. Reads may be called from worker threads (the implementation reads on
// the main thread); writes are called on the main thread.
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    virtual Result<RichText> read() = 0;
    virtual Status write_text(const std::string& text) = 0;
    virtual Status write_html(const std::string& html, const std::string& alt_text) = 0;
};

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    virtual Status open(const std::string& url) = 0;
};

// The platform's secret store for the signing identity's private key.
class KeyStore {
  public:
    virtual ~KeyStore() = default;
    // The stored secret for the account, none when there is no item, or the store's message.
    virtual Result<std::optional<std::string>> find(const std::string& service,
                                                    const std::string& account) = 0;
    virtual Status store(const std::string& service, const std::string& account,
                         const std::string& label, const std::string& secret) = 0;
    // Deletes the account's item; no item is not an error.
    virtual Status remove(const std::string& service, const std::string& account) = 0;
};

struct WindowSpec {
    std::string label;
    std::string url;  // an asset path such as "editor/export-document-pdf.html"
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// A native question with two answers, modal to its window.
struct ConfirmRequest {
    std::string title;
    std::string message;
    std::string accept_label;
    std::string cancel_label;
};

// Windows and their web views, addressed by label. Called on the main thread.
class Windows {
  public:
    virtual ~Windows() = default;
    virtual Status open(const WindowSpec& spec) = 0;
    virtual void set_title(const std::string& label, const std::string& title) = 0;
    virtual void close(const std::string& label) = 0;  // closes without asking again
    virtual void emit(const std::string& label, const std::string& event,
                      const std::string& payload_json) = 0;
    virtual Status toggle_maximize(const std::string& label) = 0;
    virtual Status set_fullscreen(const std::string& label, bool fullscreen) = 0;
    // Asks natively, for when the window's page can no longer answer; true for the accept button.
    virtual bool confirm(const std::string& label, const ConfirmRequest& request) = 0;
};

// What a window reports to the host. A close request may be vetoed by answering false.
enum class WindowEvent { CloseRequested, Destroyed, WebProcessTerminated };

struct Services {
    MainThread* main = nullptr;
    FilePanels* panels = nullptr;
    Pasteboard* pasteboard = nullptr;
    UrlOpener* opener = nullptr;
    KeyStore* keys = nullptr;
    Windows* windows = nullptr;
};

}  // namespace talvo::platform

namespace talvo::platform {

// Runs `work` on the main thread and waits for its answer; runs it at once when called there.
template <class T>
T run_on_main(MainThread& main, std::function<T()> work) {
    if (main.is_current()) return work();
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    main.post([done, work = std::move(work)]() { done->set_value(work()); });
    return answer.get();
}

}  // namespace talvo::platform
