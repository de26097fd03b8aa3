// Test doubles of the platform layer: no display, no key store, no pasteboard. Each double
// records what the host asked of it and answers what the test set up.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../platform.h"

namespace talvo::platform::fake {

// Collects posted work; the test runs it when it chooses, as the main loop would.
class FakeMainThread final : public MainThread {
  public:
    // May be called from another thread: the lock guards the queue, and the work is stored without
    // being run. Nothing happens until the test calls drain().
    void post(std::function<void()> work) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
    }
    // The test's own thread plays the main thread.
    bool is_current() const override { return std::this_thread::get_id() == owner_; }
    // Runs what was posted so far (and what that posts); returns how many ran.
    int drain() {
        // Takes one item per turn until the queue is empty, so work posted by running work is run
        // too and is counted. With two items posted, the first of which posts a third, drain()
        // returns 3. Work that always posts again would never let it return.
        int ran = 0;
        for (;;) {
            std::function<void()> work;
            {
                // The lock covers taking the item and not running it. The mutex is not recursive,
                // so work that calls post() would deadlock if the lock were still held.
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) return ran;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            ++ran;
        }
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    // Taken when the object is built, so the thread that constructs the double is the one
    // is_current() answers true for.
    std::thread::id owner_ = std::this_thread::get_id();
};

class FakeFilePanels final : public FilePanels {
  public:
    // An empty answer stands for a cancelled panel. It is returned again on every call until the
    // test changes it.
    std::optional<std::filesystem::path> open_answer;
    std::optional<std::filesystem::path> save_answer;
    std::vector<std::string> calls;  // "open:<window>:<filter>" / "save:<window>:<filter>:<name>"

    std::optional<std::filesystem::path> pick_open(const std::string& window,
                                                   const FileFilter& filter) override {
        // Guards the log against panels asked from several threads at once. The answers and the
        // log are public and read without the lock, so a test sets and reads them while no call is
        // running.
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("open:" + window + ":" + filter.name);
        return open_answer;
    }
    std::optional<std::filesystem::path> pick_save(const std::string& window,
                                                   const FileFilter& filter,
                                                   const std::string& suggested) override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("save:" + window + ":" + filter.name + ":" + suggested);
        return save_answer;
    }

  private:
    std::mutex mutex_;
};

class FakePasteboard final : public Pasteboard {
  public:
    RichText content;
    // When set, read() fails with this text and content is ignored. Writes still succeed.
    std::optional<std::string> read_error;
    std::vector<std::pair<std::string, std::string>> writes;  // (kind, data)

    Result<RichText> read() override {
        if (read_error) return fail(*read_error);
        return content;
    }
    Status write_text(const std::string& text) override {
        writes.emplace_back("text", text);
        return ok_status();
    }
    Status write_html(const std::string& html, const std::string& alt) override {
        // Both parts share one string with a bar between them: html "<b>a</b>" and alt "a" are
        // recorded as "<b>a</b>|a".
        writes.emplace_back("html", html + "|" + alt);
        return ok_status();
    }
};

class FakeUrlOpener final : public UrlOpener {
  public:
    std::vector<std::string> opened;
    Status open(const std::string& url) override {
        opened.push_back(url);
        return ok_status();
    }
};

class FakeKeyStore final : public KeyStore {
  public:
    // Keyed by service and account together, so the same account name under two services holds two
    // secrets.
    std::map<std::pair<std::string, std::string>, std::string> items;
    std::optional<std::string> error;  // when set, every call fails with it

    Result<std::optional<std::string>> find(const std::string& service,
                                            const std::string& account) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error) return fail(*error);
        auto it = items.find({service, account});
        // A missing item is a success with an empty optional, which callers can tell apart from a
        // failed store.
        if (it == items.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    // The third string is accepted and dropped, so a test cannot check it here. Storing under an
    // existing key replaces the secret.
    Status store(const std::string& service, const std::string& account, const std::string&,
                 const std::string& secret) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error) return fail(*error);
        items[{service, account}] = secret;
        return ok_status();
    }
    Status remove(const std::string& service, const std::string& account) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error) return fail(*error);
        // Removing an item that is not there also succeeds, since erase simply finds nothing.
        items.erase({service, account});
        return ok_status();
    }

  private:
    std::mutex mutex_;
};

class FakeWindows final : public Windows {
  public:
    std::vector<WindowSpec> opened;
    std::map<std::string, std::string> titles;
    std::vector<std::string> closed;
    std::vector<std::tuple<std::string, std::string, std::string>> events;  // label, event, payload
    // When set, open() fails and the window is not recorded in opened.
    std::optional<std::string> open_error;

    Status open(const WindowSpec& spec) override {
        if (open_error) return fail(*open_error);
        opened.push_back(spec);
        return ok_status();
    }
    void set_title(const std::string& label, const std::string& title) override {
        titles[label] = title;
    }
    // Records the request alone: no window event follows, so a test that needs one has to raise it
    // itself.
    void close(const std::string& label) override { closed.push_back(label); }
    void emit(const std::string& label, const std::string& event,
              const std::string& payload) override {
        events.emplace_back(label, event, payload);
    }
    Status toggle_maximize(const std::string&) override { return ok_status(); }
    Status set_fullscreen(const std::string&, bool) override { return ok_status(); }
    std::vector<std::pair<std::string, ConfirmRequest>> confirms;  // label, question
    // Questions are refused unless a test sets this to true.
    bool confirm_answer = false;
    bool confirm(const std::string& label, const ConfirmRequest& request) override {
        confirms.emplace_back(label, request);
        return confirm_answer;
    }
};

// All doubles together, wired into a Services record.
struct FakePlatform {
    FakeMainThread main;
    FakeFilePanels panels;
    FakePasteboard pasteboard;
    FakeUrlOpener opener;
    FakeKeyStore keys;
    FakeWindows windows;
    // Filled by position, so the order here must match the order of the fields in Services. The
    // doubles are declared above it and the record points into this same object, so it must not be
    // used after the FakePlatform is gone.
    Services services{&main, &panels, &pasteboard, &opener, &keys, &windows};
};

}  // namespace talvo::platform::fake
