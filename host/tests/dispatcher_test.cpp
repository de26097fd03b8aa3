// The dispatcher: exact names, argument checks before any body runs, inline vs task, and
// replies that reach their own invocation in whatever order tasks finish.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "dispatcher.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::InlineTasks;

// A PDF page request that passes every check, so the body reaches the platform's answer.
json pdf_request() {
    return {{"payload", {{"html", "<p>x</p>"}, {"page", {{"widthMm", 210}, {"heightMm", 297}}}}}};
}
using testing::TestHost;

struct Collected {
    std::vector<Reply> replies;
    Resolver resolver() {
        return [this](Reply r) { replies.push_back(std::move(r)); };
    }
};

TEST(Dispatcher, HasTheTwentyTwoCommandsWithTheirRunModes) {
    const std::set<std::string> inline_names = {
        "finish_close",      "set_project_dirty", "print_payload",        "native_pdf_ready",
        "preferences_read",  "preferences_write", "list_recent_projects", "record_recent_project",
        "evidence_identity", "evidence_sign",     "evidence_verify"};
    const std::set<std::string> blocking_names = {"read_rich_clipboard", "search_local_zotero"};
    ASSERT_EQ(command_table().size(), 22u);
    std::set<std::string> seen;
    for (const auto& spec : command_table()) {
        std::string name(spec.name);
        EXPECT_TRUE(seen.insert(name).second) << name;
        RunsOn expected = inline_names.count(name)     ? RunsOn::Inline
                          : blocking_names.count(name) ? RunsOn::Blocking
                                                       : RunsOn::Task;
        EXPECT_EQ(spec.runs, expected) << name;
    }
}

TEST(Dispatcher, MatchesNamesExactly) {
    TestHost host;
    InlineTasks tasks;
    Dispatcher d(host.app, tasks);
    Collected c;
    for (const char* name :
         {"Preferences_read", "preferences_read ", "preferences_rea", "preferences_readx", ""})
        EXPECT_FALSE(d.dispatch(name, json::object(), "main", c.resolver())) << name;
    EXPECT_TRUE(c.replies.empty());
    EXPECT_TRUE(d.dispatch("preferences_read", json::object(), "main", c.resolver()));
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_TRUE(c.replies[0].ok);
    EXPECT_TRUE(c.replies[0].value.is_null());
}

TEST(Dispatcher, RejectsMissingOrMistypedArgumentsBeforeTheBodyRuns) {
    TestHost host;
    InlineTasks tasks;
    Dispatcher d(host.app, tasks);
    host.state.dirty = false;
    struct Case {
        const char* name;
        json args;
        const char* key;
    } cases[] = {
        {"set_project_dirty", {{"dirty", "true"}, {"title", "Essay"}}, "dirty"},
        {"set_project_dirty", {{"title", "Essay"}}, "dirty"},
        {"set_project_dirty", {{"dirty", true}, {"title", 3}}, "title"},
        {"evidence_sign", {{"signerId", "x"}}, "payload"},
        {"decompress_package_entry", {{"encoded", "AA=="}, {"size", -1}}, "size"},
        {"decompress_package_entry", {{"encoded", "AA=="}, {"size", 1.5}}, "size"},
        {"write_project", {{"bytesBase64", ""}}, "token"},
        {"preferences_write", json::object(), "settings"},
    };
    for (const auto& c : cases) {
        Collected got;
        ASSERT_TRUE(d.dispatch(c.name, c.args, "main", got.resolver()));
        host.platform.main.drain();
        ASSERT_EQ(got.replies.size(), 1u) << c.name;
        EXPECT_FALSE(got.replies[0].ok) << c.name;
        ASSERT_TRUE(got.replies[0].value.is_string()) << c.name;
        std::string message = got.replies[0].value.get<std::string>();
        EXPECT_NE(message.find(std::string("`") + c.key + "`"), std::string::npos) << message;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
    }
    EXPECT_FALSE(host.state.dirty.load());
    EXPECT_TRUE(host.platform.windows.titles.empty());
}

TEST(Dispatcher, SizesAreNonNegativeIntegersHoweverTheNumberIsHeld) {
    TestHost host;
    std::string name = "decompress_package_entry";
    std::string window = "main";
    for (json size : {json(0), json(std::int64_t{5}), json(std::uint64_t{5}), json(5.0)}) {
        json args = {{"size", size}};
        Call call{host.app, window, name, args};
        auto r = arg_u64(call, "size");
        ASSERT_TRUE(r.ok()) << size.dump();
    }
    for (json size : {json(-1), json(1.5), json("5"), json(true), json(-0.5)}) {
        json args = {{"size", size}};
        Call call{host.app, window, name, args};
        EXPECT_FALSE(arg_u64(call, "size").ok()) << size.dump();
    }
}

TEST(Dispatcher, OptionalArgumentsMayBeNullOrAbsent) {
    TestHost host;
    InlineTasks tasks;
    Dispatcher d(host.app, tasks);
    for (json args : {json::object(), json{{"error", nullptr}}}) {
        Collected got;
        ASSERT_TRUE(d.dispatch("native_pdf_ready", args, "print-1", got.resolver()));
        ASSERT_EQ(got.replies.size(), 1u);
        // The body ran (no export waits for this window): the argument was accepted.
        EXPECT_EQ(got.replies[0].value, "No PDF export is waiting for this window.");
    }
}

TEST(Dispatcher, InlineCommandsAnswerAtOnceAndTasksThroughTheMainThread) {
    TestHost host;
    InlineTasks tasks;
    Dispatcher d(host.app, tasks);
    Collected inline_reply, task_reply;
    d.dispatch("preferences_read", json::object(), "main", inline_reply.resolver());
    EXPECT_EQ(inline_reply.replies.size(), 1u);
    EXPECT_TRUE(tasks.spawned.empty());

    d.dispatch("export_pdf_part", pdf_request(), "main", task_reply.resolver());
    ASSERT_EQ(tasks.spawned.size(), 1u);
    EXPECT_EQ(tasks.spawned[0], RunsOn::Task);
    EXPECT_TRUE(task_reply.replies.empty()) << "the reply waits for the main loop";
    EXPECT_EQ(host.platform.main.drain(), 1);
    ASSERT_EQ(task_reply.replies.size(), 1u);
    EXPECT_EQ(task_reply.replies[0].value, "Native PDF export is available on Linux and Windows.");

    Collected blocking;
    d.dispatch("read_rich_clipboard", json::object(), "main", blocking.resolver());
    EXPECT_EQ(tasks.spawned.back(), RunsOn::Blocking);
}

// A task's answer is written as JSON text where it ran, not on the main thread that hands it to
// the page; an inline answer is written when it is sent.
TEST(Dispatcher, ATaskAnswerArrivesWrittenAsText) {
    TestHost host;
    InlineTasks tasks;
    Dispatcher d(host.app, tasks);
    Collected task_reply, inline_reply;
    d.dispatch("launch_project", json::object(), "main", task_reply.resolver());
    EXPECT_EQ(host.platform.main.drain(), 1);
    ASSERT_EQ(task_reply.replies.size(), 1u);
    ASSERT_TRUE(task_reply.replies[0].ok);
    ASSERT_TRUE(task_reply.replies[0].text.has_value());
    EXPECT_EQ(*task_reply.replies[0].text, "null");
    EXPECT_EQ(reply_text(task_reply.replies[0]), "null");

    d.dispatch("preferences_read", json::object(), "main", inline_reply.resolver());
    ASSERT_EQ(inline_reply.replies.size(), 1u);
    EXPECT_FALSE(inline_reply.replies[0].text.has_value());
    Reply written = Reply::success(json{{"path", "/a/\u00e9"}, {"bad", std::string("x\xff")}});
    EXPECT_EQ(reply_text(written),
              written.value.dump(-1, ' ', false, json::error_handler_t::replace));
}

TEST(Dispatcher, ConcurrentTasksEachReachTheirOwnResolver) {
    TestHost host;
    auto pool = make_thread_pool_runner(4, 2);
    Dispatcher d(host.app, *pool);
    constexpr int kCalls = 40;
    std::vector<std::optional<Reply>> replies(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        json args = i % 2 ? pdf_request() : json::object();
        d.dispatch("export_pdf_part", args, "main",
                   [&replies, i](Reply r) { replies[i] = std::move(r); });
    }
    for (int spins = 0; spins < 500; ++spins) {
        host.platform.main.drain();
        bool all = true;
        for (auto& r : replies) all = all && r.has_value();
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(replies[i].has_value()) << i;
        std::string message = replies[i]->value.get<std::string>();
        if (i % 2)
            EXPECT_EQ(message, "Native PDF export is available on Linux and Windows.");
        else
            EXPECT_NE(message.find("payload"), std::string::npos) << message;
    }
}

TEST(Dispatcher, ABodyThatThrowsBecomesARejection) {
    TestHost host;
    CommandSpec spec{"boom", RunsOn::Inline,
                     [](const Call&) -> Result<json> { throw std::runtime_error("bad"); }};
    std::string name = "boom";
    json args = json::object();
    std::string window = "main";
    Call call{host.app, window, name, args};
    Reply reply = run_body(spec, call);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.is_string());
}

}  // namespace
}  // namespace talvo
