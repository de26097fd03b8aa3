// The channel: per-window allow-lists, platform services and unknown names.
#include <gtest/gtest.h>

#include "channel.h"
#include "commands/close_guard.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::InlineTasks;
using testing::TestHost;

// Sends calls through the channel as a page would, with a fake platform behind it, and checks
// which window may reach which command or service. The members are built in the order they stand:
// the dispatcher needs the host and the tasks, and the channel needs the dispatcher. The tests
// then look at the reply and at what the fake platform recorded, so that a refusal is also shown
// to have had no effect.
struct Fixture {
    TestHost host;
    InlineTasks tasks;
    Dispatcher dispatcher{host.app, tasks};
    Channel channel{host.app, dispatcher};
    // The reply may wait in the main loop's queue, so the queue is drained before looking at got.
    // A call without a reply marks the test as failed but still returns a failure, so the caller
    // can go on.
    Reply call(const std::string& window, const std::string& name, json args = json::object()) {
        std::optional<Reply> got;
        channel.invoke(name, std::move(args), window, [&](Reply r) { got = std::move(r); });
        host.platform.main.drain();
        EXPECT_TRUE(got.has_value()) << name;
        return got.value_or(Reply::failure("no reply"));
    }
};

TEST(Channel, ArgumentsNestedTooDeeplyAreRefusedBeforeParsing) {
    // The brackets are left unclosed, so this is not valid JSON either. Getting the depth error,
    // rather than the empty object that bad text gets below, shows that depth is checked before
    // parsing.
    const std::string deep = "{\"settings\":" + std::string(70000, '[') + "}";
    auto r = parse_arguments(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kArgumentsTooDeep);
    // Exactly the permitted depth, which must pass; one more pair of brackets around it must not.
    const std::string at_limit =
        std::string(kMaxArgumentDepth, '[') + std::string(kMaxArgumentDepth, ']');
    EXPECT_TRUE(parse_arguments(at_limit).ok());
    EXPECT_FALSE(parse_arguments("[" + at_limit + "]").ok());
    EXPECT_EQ(parse_arguments("{\"a\": \"[[[[\"}").value(), json({{"a", "[[[["}}));
    // Text that cannot be parsed is not an error: the command gets an empty object as its
    // arguments.
    EXPECT_EQ(parse_arguments("not json").value(), json::object());
}

TEST(Channel, PrintWindowsReachOnlyTheirTwoCommands) {
    Fixture f;
    // Starts out dirty so that a print window's attempt to clear the flag would show.
    f.host.state.dirty = true;
    EXPECT_FALSE(f.call("print-1", "finish_close").ok);
    EXPECT_FALSE(f.call("print-1", "set_project_dirty", {{"dirty", false}, {"title", "x"}}).ok);
    EXPECT_TRUE(f.host.state.dirty.load()) << "a print window cannot clear the main window's flag";
    EXPECT_TRUE(f.host.platform.windows.closed.empty());
    EXPECT_FALSE(f.call("print-1", "preferences_read").ok);
    EXPECT_FALSE(f.call("print-1", "plugin:opener|open_url", {{"url", "https://x.org"}}).ok);
    // Both print commands pass the allow-list and fail with their own messages, since neither an
    // export nor a print job was registered.
    EXPECT_EQ(f.call("print-1", "native_pdf_ready").value,
              "No PDF export is waiting for this window.");
    EXPECT_EQ(f.call("print-1", "print_payload").value, "No print job is available.");
    EXPECT_TRUE(f.host.platform.opener.opened.empty());
}

TEST(Channel, UnknownNamesAndRefusedServicesAreRejectedAsStrings) {
    Fixture f;
    // One unknown name and three services the main window may not use; each has to fail with a
    // text the page can show.
    for (const char* name :
         {"nope", "plugin:dialog|open", "plugin:clipboard-manager|read_image", "plugin:fs|read"}) {
        Reply r = f.call("main", name);
        EXPECT_FALSE(r.ok) << name;
        EXPECT_TRUE(r.value.is_string()) << name;
    }
}

TEST(Channel, UrlOpenerHonoursItsAllowList) {
    Fixture f;
    EXPECT_TRUE(f.call("main", "plugin:opener|open_url", {{"url", "mailto:teacher@school.hr"}}).ok);
    EXPECT_TRUE(f.call("main", "plugin:opener|open_url", {{"url", "https://example.org"}}).ok);
    EXPECT_FALSE(f.call("main", "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).ok);
    EXPECT_FALSE(f.call("main", "plugin:opener|open_url", {{"url", "javascript:alert(1)"}}).ok);
    // Holds just the two accepted addresses, in call order, so the refused ones did not reach the
    // opener.
    EXPECT_EQ(f.host.platform.opener.opened,
              (std::vector<std::string>{"mailto:teacher@school.hr", "https://example.org"}));
}

TEST(Channel, ClipboardServices) {
    Fixture f;
    f.host.platform.pasteboard.content.text = "plain";
    Reply r = f.call("main", "plugin:clipboard-manager|read_text");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, "plain");
    EXPECT_TRUE(f.call("main", "plugin:clipboard-manager|write_html",
                       {{"html", "<b>x</b>"}, {"altText", "x"}})
                    .ok);
    EXPECT_TRUE(f.call("main", "plugin:clipboard-manager|write_text", {{"text", "y"}}).ok);
    // Two entries for three calls: reading leaves no trace among the writes.
    ASSERT_EQ(f.host.platform.pasteboard.writes.size(), 2u);
    // The fake records an HTML write as the markup, a bar and the alternative text, which shows
    // that altText arrived along with the markup.
    EXPECT_EQ(f.host.platform.pasteboard.writes[0].second, "<b>x</b>|x");
}

}  // namespace
}  // namespace talvo
