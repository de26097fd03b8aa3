// The main window's close guard as a function of (window, event, dirty flag, page state), and
// the two commands that keep the flag: each acts only for the window that called it.
#include <gtest/gtest.h>

#include "commands/close_guard.h"
#include "test_support.h"

namespace talvo {
namespace {

using platform::WindowEvent;
using testing::TestHost;

// Tests the decision whether the main window may close while work is unsaved. Each row of the
// table puts the dirty and page_lost flags in place, sends one window event and states the
// verdict, the questions asked and the flags afterwards. The later tests string several steps
// together: the page's refusal to close, finish_close, and set_project_dirty reports from main and
// print windows. The two flags in the host's state link these steps, and only the main window may
// change them.
struct GuardCase {
    const char* name;
    const char* window;
    WindowEvent event;
    bool dirty;
    bool page_lost;
    // What the fake native dialog answers. It matters only in rows where a dialog is shown, that
    // is, a dirty main window whose page is lost.
    bool confirm_answer;
    bool allowed;      // the close (or other event) goes ahead
    int dirty_events;  // talvo-dirty-close sent to the page
    int native_asks;   // native confirmations shown
    bool dirty_after;
    bool page_lost_after;
};

TEST(CloseGuard, DecidesByWindowEventAndFlag) {
    // The values are positional, so the field order of GuardCase must not change without these
    // rows. In "lost page, dirty, native discard" the inputs are dirty, page lost and accepted;
    // the close goes ahead after 0 page events and 1 native question, dirty becomes false and
    // page_lost stays true.
    const GuardCase cases[] = {
        {"clean main closes", "main", WindowEvent::CloseRequested, false, false, false, true, 0, 0,
         false, false},
        {"dirty main asks the page", "main", WindowEvent::CloseRequested, true, false, false, false,
         1, 0, true, false},
        {"print window closes freely", "print-1", WindowEvent::CloseRequested, true, false, false,
         true, 0, 0, true, false},
        {"print window with a lost main page", "print-1", WindowEvent::CloseRequested, true, true,
         false, true, 0, 0, true, true},
        {"destroyed is not a close request", "main", WindowEvent::Destroyed, true, false, false,
         true, 0, 0, true, false},
        {"main's web process dies", "main", WindowEvent::WebProcessTerminated, true, false, false,
         true, 0, 0, true, true},
        {"a print window's web process dies", "print-1", WindowEvent::WebProcessTerminated, true,
         false, false, true, 0, 0, true, false},
        {"lost page, dirty, native Cancel", "main", WindowEvent::CloseRequested, true, true, false,
         false, 0, 1, true, true},
        {"lost page, dirty, native discard", "main", WindowEvent::CloseRequested, true, true, true,
         true, 0, 1, false, true},
        {"lost page, clean", "main", WindowEvent::CloseRequested, false, true, false, true, 0, 0,
         false, true},
        {"label differs only in case", "Main", WindowEvent::CloseRequested, true, false, false,
         true, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        // A new host for each row, so neither flags nor recorded events carry over.
        TestHost host;
        host.state.dirty = c.dirty;
        host.state.page_lost = c.page_lost;
        host.platform.windows.confirm_answer = c.confirm_answer;
        // The answer says whether the event may go ahead. Events other than a close request, and
        // windows other than "main", always get true; the label comparison is case-sensitive, so
        // "Main" counts as another window.
        EXPECT_EQ(commands::on_window_event(host.app, c.window, c.event), c.allowed) << c.name;
        auto& events = host.platform.windows.events;
        EXPECT_EQ(static_cast<int>(events.size()), c.dirty_events) << c.name;
        for (const auto& [label, event, payload] : events) {
            EXPECT_EQ(label, "main") << c.name;
            EXPECT_EQ(event, "talvo-dirty-close") << c.name;
            EXPECT_EQ(payload, "null") << c.name;
        }
        EXPECT_EQ(static_cast<int>(host.platform.windows.confirms.size()), c.native_asks) << c.name;
        EXPECT_EQ(host.state.dirty.load(), c.dirty_after) << c.name;
        EXPECT_EQ(host.state.page_lost.load(), c.page_lost_after) << c.name;
        // The guard only gives its verdict and closes no window itself, even when the answer is
        // yes.
        EXPECT_TRUE(host.platform.windows.closed.empty()) << c.name;
    }
}

TEST(CloseGuard, NativeQuestionNamesTheLossAndDefaultsToKeepingTheWindow) {
    TestHost host;
    host.state.dirty = true;
    // Loses the page through the event rather than by setting the flag, so the test covers both
    // steps of the path to the native question.
    commands::on_window_event(host.app, "main", WindowEvent::WebProcessTerminated);
    // The dialog's answer was not set here, and the fake's default keeps the window open.
    EXPECT_FALSE(commands::on_window_event(host.app, "main", WindowEvent::CloseRequested));
    ASSERT_EQ(host.platform.windows.confirms.size(), 1u);
    const auto& [label, question] = host.platform.windows.confirms[0];
    EXPECT_EQ(label, "main");
    EXPECT_EQ(question.title, "Unsaved changes");
    EXPECT_NE(question.message.find("discard"), std::string::npos);
    EXPECT_EQ(question.cancel_label, "Cancel");
    EXPECT_FALSE(question.accept_label.empty());
}

TEST(CloseGuard, CancelKeepsAskingAndFinishCloseLetsTheNextRequestThrough) {
    TestHost host;
    host.state.dirty = true;
    // Each refused request sends its own event. The guard does not remember that it has already
    // asked, so a page that dropped the first question gets another chance.
    EXPECT_FALSE(commands::on_window_event(host.app, "main", WindowEvent::CloseRequested));
    EXPECT_FALSE(commands::on_window_event(host.app, "main", WindowEvent::CloseRequested));
    EXPECT_EQ(host.platform.windows.events.size(), 2u) << "a second close attempt asks again";

    // Clears the dirty flag as well as closing the window. If the flag stayed set, the close
    // request that follows would be refused and the page asked once more.
    auto reply = commands::finish_close(host.app, "main");
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value().is_null());
    EXPECT_FALSE(host.state.dirty.load());
    EXPECT_EQ(host.platform.windows.closed, std::vector<std::string>{"main"});
    EXPECT_TRUE(commands::on_window_event(host.app, "main", WindowEvent::CloseRequested));
    EXPECT_EQ(host.platform.windows.events.size(), 2u);
}

TEST(CloseGuard, FinishCloseFromAPrintWindowClosesOnlyThatWindow) {
    TestHost host;
    host.state.dirty = true;
    ASSERT_TRUE(commands::finish_close(host.app, "print-7").ok());
    // The flag belongs to the main window's project, so closing a print window must leave it set.
    EXPECT_TRUE(host.state.dirty.load()) << "a print window cannot clear the main window's flag";
    EXPECT_EQ(host.platform.windows.closed, std::vector<std::string>{"print-7"});
}

TEST(CloseGuard, SetProjectDirtyStoresTheFlagOnlyForMainAndTitlesTheCallingWindow) {
    struct Row {
        const char* window;
        bool dirty;
        const char* title;
        bool flag_after;
    };
    // The print rows each send the opposite of the current flag: false while it is true, then true
    // while it is false. Both must leave it alone, though the print window's title changes.
    const Row rows[] = {
        {"main", true, "Essay * \u2014 Talvo Voduz", true},
        {"print-1", false, "Print", true},
        {"main", false, "Essay \u2014 Talvo Voduz", false},
        {"print-1", true, "Print again", false},
    };
    // One host for all rows, unlike the table above, because each row's expected flag depends on
    // the rows before it.
    TestHost host;
    for (const auto& r : rows) {
        ASSERT_TRUE(commands::set_project_dirty(host.app, r.window, r.dirty, r.title).ok());
        EXPECT_EQ(host.state.dirty.load(), r.flag_after) << r.window << " " << r.title;
        EXPECT_EQ(host.platform.windows.titles[r.window], r.title);
    }
    // The print window's later title must not have replaced the main window's.
    EXPECT_EQ(host.platform.windows.titles["main"], "Essay \u2014 Talvo Voduz");
}

TEST(CloseGuard, AReportFromMainsPageShowsItAnswersAgain) {
    TestHost host;
    commands::on_window_event(host.app, "main", WindowEvent::WebProcessTerminated);
    // The report also says dirty, but coming from a print window it changes neither the dirty flag
    // nor page_lost.
    ASSERT_TRUE(commands::set_project_dirty(host.app, "print-1", true, "x").ok());
    EXPECT_TRUE(host.state.page_lost.load()) << "a print window's report says nothing about main";
    // A command from the main window proves that its page is running again, so page_lost is
    // cleared along with storing the new dirty flag.
    ASSERT_TRUE(commands::set_project_dirty(host.app, "main", true, "Essay *").ok());
    EXPECT_FALSE(host.state.page_lost.load());
    // With the page back, the question goes to it as an event again and no native dialog is shown.
    EXPECT_FALSE(commands::on_window_event(host.app, "main", WindowEvent::CloseRequested));
    EXPECT_EQ(host.platform.windows.events.size(), 1u);
    EXPECT_TRUE(host.platform.windows.confirms.empty());
}

}  // namespace
}  // namespace talvo
