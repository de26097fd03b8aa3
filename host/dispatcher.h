// The host side of the command channel: matches one of the 22 command names exactly, takes the
// page's arguments before any body runs, runs the body inline or as a task, and sends exactly
// one reply or rejection per invocation. Task replies are delivered on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "result.h"

namespace talvo {

using json = nlohmann::json;

// One answer to the page: a JSON value, or a rejection whose value is a plain message string.
struct Reply {
    bool ok = true;
    json value;
    // The value as JSON text when it was already written where the body ran (a task's worker), so
    // that a large answer (a project's bytes) is not serialised on the main thread.
    std::optional<std::string> text;
    static Reply success(json v) { return Reply{true, std::move(v), std::nullopt}; }
    static Reply failure(std::string message) {
        return Reply{false, json(std::move(message)), std::nullopt};
    }
};
using Resolver = std::function<void(Reply)>;

// One invocation as a command body sees it.
struct Call {
    HostContext& app;
    const std::string& window;  // label of the calling window
    const std::string& name;
    const json& args;
};

enum class RunsOn { Inline, Task, Blocking };
using CommandBody = std::function<Result<json>(const Call&)>;

struct CommandSpec {
    std::string_view name;
    RunsOn runs;
    CommandBody body;  // extracts its arguments first, then runs the command
};

// The 22 host commands in the order of the command table.
const std::vector<CommandSpec>& command_table();

// Argument extraction: a missing required key or a wrong JSON type stops the command with the
// channel's own rejection, naming the key and the command.
Result<std::string> arg_string(const Call& c, std::string_view key);
Result<std::optional<std::string>> arg_optional_string(const Call& c, std::string_view key);
Result<bool> arg_bool(const Call& c, std::string_view key);
Result<std::uint64_t> arg_u64(const Call& c, std::string_view key);
Result<json> arg_object(const Call& c, std::string_view key);
Result<json> arg_value(const Call& c, std::string_view key);

// Where task commands run: a worker pool and a separate pool for blocking work.
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    virtual void spawn(RunsOn where, std::function<void()> work) = 0;
};
std::unique_ptr<TaskRunner> make_thread_pool_runner(unsigned workers, unsigned blocking);

class Dispatcher {
  public:
    Dispatcher(HostContext& app, TaskRunner& tasks) : app_(app), tasks_(tasks) {}
    // True when the name is one of the 22 commands; the reply then goes through `resolve`
    // (at once for inline commands, on the main thread when a task ends). False leaves the
    // answer to the channel.
    bool dispatch(const std::string& name, json args, const std::string& window, Resolver resolve);

  private:
    HostContext& app_;
    TaskRunner& tasks_;
};

// A successful reply's value as the page's JSON text (invalid UTF-8 replaced); the text written
// on the worker when there is one.
std::string reply_text(const Reply& reply);

// Runs one body and turns its result, or an escaped exception, into a reply.
Reply run_body(const CommandSpec& spec, const Call& call);

}  // namespace talvo
