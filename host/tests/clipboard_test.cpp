// The rich pasteboard command: both flavours answered as texts, absent flavours as empty texts,
// the reader's own message when the pasteboard cannot be opened, and the read running on the
// blocking pool with its reply delivered through the main loop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/clipboard.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::InlineTasks;
using testing::TestHost;

// Checks what the page gets from read_rich_clipboard. The first tests call the command directly
// and compare its whole JSON answer with what the fake pasteboard was given. The last two go
// through the Dispatcher, where the reply arrives only once the main loop has been drained.
// Failures are covered in three forms: an error returned by the reader, no pasteboard at all, and
// an exception thrown during the read.
TEST(RichClipboard, AnswersEachFlavourAndEmptyTextForAnAbsentOne) {
    struct Case {
        const char* name;
        std::optional<std::string> html, text;
        json expected;
    };
    // An absent flavour is std::nullopt on the pasteboard but an empty text in the answer, so the
    // page can use both fields without testing for null. The last row holds multi-byte UTF-8,
    // which must pass through unchanged.
    const Case cases[] = {
        {"both",
         "<p>Hi <b>there</b></p>",
         "Hi there",
         {{"html", "<p>Hi <b>there</b></p>"}, {"text", "Hi there"}}},
        {"text only", std::nullopt, "plain", {{"html", ""}, {"text", "plain"}}},
        {"html only", "<i>x</i>", std::nullopt, {{"html", "<i>x</i>"}, {"text", ""}}},
        {"empty pasteboard", std::nullopt, std::nullopt, {{"html", ""}, {"text", ""}}},
        {"non-ASCII kept",
         "<p>\xc5\xa1\xc4\x8d\xc5\xbe \xe2\x82\xac</p>",
         "\xc5\xa1\xc4\x8d",
         {{"html", "<p>\xc5\xa1\xc4\x8d\xc5\xbe \xe2\x82\xac</p>"}, {"text", "\xc5\xa1\xc4\x8d"}}},
    };
    for (const auto& c : cases) {
        TestHost h;
        h.platform.pasteboard.content = platform::RichText{c.html, c.text};
        auto answer = commands::read_rich_clipboard(h.app);
        ASSERT_TRUE(answer.ok()) << c.name;
        // The whole object is compared, so an extra field, such as rtf where it does not belong,
        // would fail as well.
        EXPECT_EQ(answer.value(), c.expected) << c.name;
        EXPECT_TRUE(answer.value()["html"].is_string()) << c.name;
        EXPECT_TRUE(answer.value()["text"].is_string()) << c.name;
    }
}

TEST(RichClipboard, SaysWhenRtfIsAllThePasteboardHolds) {
    TestHost h;
    // The third value says that the pasteboard holds RTF. With both other flavours absent, the
    // answer gains "rtf": true beside the two empty texts.
    h.platform.pasteboard.content = platform::RichText{std::nullopt, std::nullopt, true};
    auto answer = commands::read_rich_clipboard(h.app);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), (json{{"html", ""}, {"text", ""}, {"rtf", true}}));

    // Beside a flavour the editor can paste, RTF is not mentioned.
    h.platform.pasteboard.content = platform::RichText{std::nullopt, "plain", true};
    answer = commands::read_rich_clipboard(h.app);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), (json{{"html", ""}, {"text", "plain"}}));
}

TEST(RichClipboard, RejectsWithTheReadersOwnMessageWhenThePasteboardCannotBeOpened) {
    TestHost h;
    // The reader's message must reach the caller word for word, with no prefix added.
    h.platform.pasteboard.read_error = "The clipboard is owned by a process that did not answer.";
    auto answer = commands::read_rich_clipboard(h.app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The clipboard is owned by a process that did not answer.");
}

TEST(RichClipboard, RejectsWhenTheHostHasNoPasteboard) {
    TestHost h;
    // The service is a pointer that may be null, so the command has to test it before reading and
    // answer with a message.
    h.platform.services.pasteboard = nullptr;
    auto answer = commands::read_rich_clipboard(h.app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "The pasteboard is unavailable.");
}

TEST(RichClipboard, RunsOnTheBlockingPoolAndRepliesThroughTheMainLoop) {
    TestHost h;
    h.platform.pasteboard.content = platform::RichText{"<p>a</p>", "a"};
    InlineTasks tasks;
    Dispatcher d(h.app, tasks);
    // A list rather than a single slot, so that a second reply to the same call would show in the
    // size check.
    std::vector<Reply> replies;
    ASSERT_TRUE(d.dispatch("read_rich_clipboard", json::object(), "main",
                           [&](Reply r) { replies.push_back(std::move(r)); }));
    // Records where the dispatcher sent the command. A pasteboard read can wait on another
    // process, which would hold up the windows if it ran on the main loop.
    ASSERT_EQ(tasks.spawned, std::vector<RunsOn>{RunsOn::Blocking});
    EXPECT_TRUE(replies.empty()) << "the reply waits for the main loop";
    // Exactly one item was queued for the main loop, and running it delivers the reply.
    EXPECT_EQ(h.platform.main.drain(), 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].value, (json{{"html", "<p>a</p>"}, {"text", "a"}}));
}

// A reader that fails in a way no message was prepared for: the task's failure text answers.
class ThrowingPasteboard final : public platform::Pasteboard {
  public:
    // Throws instead of returning an error result, which takes the path for failures that the
    // command itself does not handle.
    Result<platform::RichText> read() override { throw std::runtime_error("display lost"); }
    Status write_text(const std::string&) override { return ok_status(); }
    Status write_html(const std::string&, const std::string&) override { return ok_status(); }
};

TEST(RichClipboard, AFailedReadTaskAnswersItsFailureText) {
    TestHost h;
    ThrowingPasteboard broken;
    // Replaces the host's fake before the dispatch, because the command looks up the pasteboard
    // through the services.
    h.platform.services.pasteboard = &broken;
    InlineTasks tasks;
    Dispatcher d(h.app, tasks);
    std::vector<Reply> replies;
    d.dispatch("read_rich_clipboard", json::object(), "main",
               [&](Reply r) { replies.push_back(std::move(r)); });
    h.platform.main.drain();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    // The exception does not leave the dispatcher: its text follows a fixed prefix in a failed
    // reply. An error the reader returns, by contrast, carries no prefix.
    EXPECT_EQ(replies[0].value, "The command failed: display lost");
}

}  // namespace
}  // namespace talvo
