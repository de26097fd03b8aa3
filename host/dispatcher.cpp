// The 22 host commands: exact-name matching, argument extraction before any body runs,
// inline bodies on the main thread and task bodies on the worker pools.
#include "dispatcher.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "commands/attachments.h"
#include "commands/clipboard.h"
#include "commands/close_guard.h"
#include "commands/files.h"
#include "commands/package.h"
#include "commands/print.h"
#include "commands/project_write.h"
#include "commands/recent.h"
#include "commands/settings.h"
#include "evidence.h"
#include "native_pdf.h"
#include "zotero.h"

namespace talvo {
namespace {

// Builds the text for each argument error in one form. A missing token gives: invalid args `token`
// for command `write_project`: command write_project missing required key token. A wrong type puts
// the expected type after the colon instead.
Error bad_arg(const Call& c, std::string_view key, std::string_view problem) {
    return fail("invalid args `" + std::string(key) + "` for command `" + c.name +
                "`: " + std::string(problem));
}

// Shared lookup behind the arg_ functions and package_delivery. The pointer it returns refers into
// c.args, so it may be used only while those arguments live; the extractors copy the value out
// before they return.
Result<const json*> find_arg(const Call& c, std::string_view key, bool required) {
    if (c.args.is_object()) {
        auto it = c.args.find(key);
        if (it != c.args.end() && !it->is_null()) return &*it;
    }
    // Three cases end here alike: args that are not an object, an absent key, and a key whose
    // value is null. A required argument can therefore never be passed as null.
    if (required)
        return bad_arg(c, key, "command " + c.name + " missing required key " + std::string(key));
    // Success with a null pointer, which happens only when required is false. Callers that pass
    // false must test the pointer before they use it.
    return static_cast<const json*>(nullptr);
}

using namespace commands;

// An open's optional `packageUrl: true`: the page reads the bytes from a one-time URL instead
// of base64 text in the answer.
Result<PackageDelivery> package_delivery(const Call& c) {
    TALVO_TRY(const json* v, find_arg(c, "packageUrl", false));
    if (!v) return PackageDelivery{};
    if (!v->is_boolean()) return bad_arg(c, "packageUrl", "invalid type: expected a boolean");
    // Absent, null and false all give the same default delivery; only true carries the calling
    // window's label onward. A string such as "true" is refused by the type check above, not
    // converted.
    if (!v->get<bool>()) return PackageDelivery{};
    return PackageDelivery{c.window};
}

// Each body extracts its arguments in the order written and stops at the first failure, so no
// command starts with only part of its arguments. The RunsOn value decides the thread: Inline
// bodies hold up the caller of dispatch until they return, Task and Blocking bodies go to separate
// pools.
std::vector<CommandSpec> build_table() {
    return {
        {"pick_project", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto delivery, package_delivery(c));
             return pick_project(c.app, c.window, delivery);
         }},
        {"pick_save", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             // With both keys missing, the page hears only about kind, because the first failed
             // extraction ends the body.
             TALVO_TRY(auto kind, arg_string(c, "kind"));
             TALVO_TRY(auto title, arg_string(c, "title"));
             return pick_save(c.app, c.window, kind, title);
         }},
        {"open_recent_project", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto path, arg_string(c, "path"));
             TALVO_TRY(auto delivery, package_delivery(c));
             return open_recent_project(c.app, path, delivery);
         }},
        {"launch_project", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto delivery, package_delivery(c));
             return launch_project(c.app, delivery);
         }},
        {"write_project", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto token, arg_string(c, "token"));
             TALVO_TRY(auto bytes, arg_string(c, "bytesBase64"));
             return write_project(c.app, token, bytes);
         }},
        {"decompress_package_entry", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto encoded, arg_string(c, "encoded"));
             TALVO_TRY(auto size, arg_u64(c, "size"));
             return decompress_package_entry(encoded, size);
         }},
        {"read_rich_clipboard", RunsOn::Blocking,
         [](const Call& c) { return read_rich_clipboard(c.app); }},
        {"export_pdf_part", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto payload, arg_object(c, "payload"));
             return export_pdf_part(c.app, c.window, payload);
         }},
        {"start_print", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto payload, arg_object(c, "payload"));
             return start_print(c.app, c.window, payload);
         }},
        {"search_local_zotero", RunsOn::Blocking,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto query, arg_string(c, "query"));
             return search_local_zotero(query);
         }},
        {"pick_attachment", RunsOn::Task,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto kind, arg_string(c, "kind"));
             return pick_attachment(c.app, c.window, kind);
         }},
        {"finish_close", RunsOn::Inline,
         [](const Call& c) { return finish_close(c.app, c.window); }},
        {"set_project_dirty", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto dirty, arg_bool(c, "dirty"));
             TALVO_TRY(auto title, arg_string(c, "title"));
             return set_project_dirty(c.app, c.window, dirty, title);
         }},
        {"print_payload", RunsOn::Inline,
         [](const Call& c) { return print_payload(c.app, c.window); }},
        {"native_pdf_ready", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto error, arg_optional_string(c, "error"));
             return native_pdf_ready(c.app, c.window, error);
         }},
        {"preferences_read", RunsOn::Inline, [](const Call& c) { return preferences_read(c.app); }},
        {"preferences_write", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             // Any JSON value is taken here; the body requires an object.
             json settings =
                 c.args.is_object() && c.args.contains("settings") ? c.args["settings"] : json();
             // Presence is tested by hand because find_arg and arg_value report null as a missing
             // key. Here an explicit null counts as present and goes on to preferences_write; only
             // an absent key, or args that are not an object, is rejected at this point.
             if (!c.args.is_object() || !c.args.contains("settings"))
                 return bad_arg(c, "settings",
                                "command preferences_write missing required key settings");
             return preferences_write(c.app, settings);
         }},
        {"list_recent_projects", RunsOn::Inline,
         [](const Call& c) { return list_recent_projects(c.app); }},
        {"record_recent_project", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto token, arg_string(c, "token"));
             return record_recent_project(c.app, token);
         }},
        {"evidence_identity", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             // An absent or null signerId arrives as an empty optional, while evidence_sign below
             // rejects the call without one.
             TALVO_TRY(auto signer, arg_optional_string(c, "signerId"));
             return evidence_identity(c.app, signer);
         }},
        {"evidence_sign", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto signer, arg_string(c, "signerId"));
             TALVO_TRY(auto payload, arg_string(c, "payload"));
             return evidence_sign(c.app, signer, payload);
         }},
        {"evidence_verify", RunsOn::Inline,
         [](const Call& c) -> Result<json> {
             TALVO_TRY(auto key, arg_string(c, "publicKey"));
             TALVO_TRY(auto signature, arg_string(c, "signature"));
             TALVO_TRY(auto payload, arg_string(c, "payload"));
             return evidence_verify(key, signature, payload);
         }},
    };
}

// The pointer refers into the static table, which is never changed after it is built, so it stays
// valid after dispatch returns and can be captured by a task.
const CommandSpec* find_command(const std::string& name) {
    for (const auto& spec : command_table())
        if (spec.name == name) return &spec;  // exact length and bytes
    return nullptr;
}

class ThreadPoolRunner final : public TaskRunner {
  public:
    ThreadPoolRunner(unsigned workers, unsigned blocking)
        : workers_(workers), blocking_(blocking) {}
    // Joining waits for work that is queued as well as running, so accepted tasks finish before
    // the pools go away. Left to their own destructors the pools would stop first and could drop
    // queued tasks, whose calls would then get no reply. The destroying thread blocks here until
    // the last body returns.
    ~ThreadPoolRunner() override {
        workers_.join();
        blocking_.join();
    }
    void spawn(RunsOn where, std::function<void()> work) override {
        // Work only queues here; asio::post never runs it inside this call. Any value other than
        // Blocking goes to the worker pool.
        asio::post(where == RunsOn::Blocking ? blocking_ : workers_, std::move(work));
    }

  private:
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
};

}  // namespace

const std::vector<CommandSpec>& command_table() {
    // Built on the first call, and C++ makes that initialisation happen once even when threads
    // race for it. Afterwards the table is only read, so the pools share it without a lock.
    static const std::vector<CommandSpec> table = build_table();
    return table;
}

Result<std::string> arg_string(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, true));
    if (!v->is_string()) return bad_arg(c, key, "invalid type: expected a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> arg_optional_string(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, false));
    // An empty string sent by the page stays a present value; only absent or null becomes the
    // empty optional.
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return bad_arg(c, key, "invalid type: expected a string");
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> arg_bool(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, true));
    // No coercion: 0, 1 and "true" are all rejected.
    if (!v->is_boolean()) return bad_arg(c, key, "invalid type: expected a boolean");
    return v->get<bool>();
}

Result<std::uint64_t> arg_u64(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, true));
    // The JSON parser stores non-negative whole numbers as unsigned, so this is the usual path.
    // The signed branch below covers values held as signed; -1 fails its test, is not a float
    // either, and reaches the rejection at the end.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    // Numbers written as 1e3 or 3.0 are held as floats and accepted when whole. The upper bound is
    // 2 to the power 64 and must be tested before the cast, since casting a double outside the
    // range is undefined. 3.0 casts to 3 and compares equal, so it passes; 2.5 casts to 2,
    // differs, and is rejected.
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (d >= 0 && d < 18446744073709551616.0 &&
            d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return bad_arg(c, key, "invalid type: expected a non-negative integer");
}

Result<json> arg_object(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, true));
    if (!v->is_object()) return bad_arg(c, key, "invalid type: expected an object");
    // Returns a copy, so the body's payload does not depend on the lifetime of the call's
    // arguments.
    return *v;
}

// Accepts any JSON type except null, which find_arg treats as missing.
Result<json> arg_value(const Call& c, std::string_view key) {
    TALVO_TRY(const json* v, find_arg(c, key, true));
    return *v;
}

std::string reply_text(const Reply& reply) {
    if (reply.text) return *reply.text;
    // Compact output on one line. The replace handler matters: with the default one, a single
    // invalid UTF-8 byte in a value would make dump throw instead of giving an answer.
    return reply.value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Nothing thrown by a body leaves this function. On a pool thread an escaping exception would end
// the process, and in either mode the call would go without its reply.
Reply run_body(const CommandSpec& spec, const Call& call) {
    try {
        auto result = spec.body(call);
        if (!result.ok()) return Reply::failure(result.error());
        return Reply::success(std::move(result).value());
    } catch (const std::exception& e) {
        // A body that throws has failed; any lock it held is now poisoned.
        return Reply::failure(std::string("The command failed: ") + e.what());
    } catch (...) {
        return Reply::failure("The command failed.");
    }
}

// For an unknown name resolve is never called, so the caller must answer when this returns false.
bool Dispatcher::dispatch(const std::string& name, json args, const std::string& window,
                          Resolver resolve) {
    const CommandSpec* spec = find_command(name);
    if (!spec) return false;
    if (spec->runs == RunsOn::Inline) {
        // The body and resolve both finish before dispatch returns, so Call can refer to the
        // parameters directly. The reply has no text yet; reply_text writes it when asked.
        Call call{app_, window, name, args};
        resolve(run_body(*spec, call));
        return true;
    }
    auto* main = app_.platform.main;
    // dispatch has returned by the time this runs, so name and window are copied and args moved
    // into the closure; Call holds references and needs them to live there. The closure also uses
    // app_ through this, so the Dispatcher and its HostContext must outlive every spawned task.
    tasks_.spawn(spec->runs, [this, spec, name, window, args = std::move(args),
                              resolve = std::move(resolve), main]() mutable {
        Call call{app_, window, name, args};
        Reply reply = run_body(*spec, call);
        // Only successes are serialised on the worker; a rejection is just a short message and
        // keeps its text empty.
        if (reply.ok) reply.text = reply_text(reply);
        // resolve is moved along and called only on the main thread, never from the pool.
        main->post([resolve = std::move(resolve), reply = std::move(reply)]() mutable {
            resolve(std::move(reply));
        });
    });
    return true;
}

std::unique_ptr<TaskRunner> make_thread_pool_runner(unsigned workers, unsigned blocking) {
    return std::make_unique<ThreadPoolRunner>(workers, blocking);
}

}  // namespace talvo
