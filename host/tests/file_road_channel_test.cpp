// The file, evidence and recent-list commands through the real channel: refused from every
// window but `main`, before any body runs, and answered as plain strings from `main`.
#include <gtest/gtest.h>

#include "channel.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::InlineTasks;
using testing::TestHost;

struct Fixture {
    TestHost host;
    InlineTasks tasks;
    Dispatcher dispatcher{host.app, tasks};
    Channel channel{host.app, dispatcher};
    Reply call(const std::string& window, const std::string& name, json args) {
        std::optional<Reply> got;
        channel.invoke(name, std::move(args), window, [&](Reply r) { got = std::move(r); });
        host.platform.main.drain();
        EXPECT_TRUE(got.has_value()) << name;
        return got.value_or(Reply::failure("no reply"));
    }
};

const std::pair<const char*, json> kRoadCommands[] = {
    {"pick_project", json::object()},
    {"pick_save", {{"kind", "twrite"}, {"title", "x"}}},
    {"open_recent_project", {{"path", "/x.twrite"}}},
    {"launch_project", json::object()},
    {"write_project", {{"token", "t"}, {"bytesBase64", ""}}},
    {"decompress_package_entry", {{"encoded", ""}, {"size", 0u}}},
    {"list_recent_projects", json::object()},
    {"record_recent_project", {{"token", "t"}}},
    {"evidence_identity", json::object()},
    {"evidence_sign", {{"signerId", "s"}, {"payload", "p"}}},
    {"evidence_verify", {{"publicKey", "k"}, {"signature", "s"}, {"payload", "p"}}},
};

TEST(FileRoadChannel, OtherWindowsAreRefusedBeforeAnyBodyRuns) {
    for (const char* window : {"print-1", "print-main", "settings", "", "Main"}) {
        Fixture f;
        for (const auto& [name, args] : kRoadCommands) {
            Reply r = f.call(window, name, args);
            EXPECT_FALSE(r.ok) << window << " " << name;
            EXPECT_TRUE(r.value.is_string()) << window << " " << name;
        }
        EXPECT_TRUE(f.host.platform.panels.calls.empty()) << window;
        EXPECT_TRUE(f.host.platform.keys.items.empty()) << window;
        EXPECT_FALSE(std::filesystem::exists(f.host.app.paths.config_dir)) << window;
    }
}

TEST(FileRoadChannel, MainWindowReachesTheBodies) {
    Fixture f;
    EXPECT_EQ(f.call("main", "list_recent_projects", json::object()).value, json::array());
    EXPECT_EQ(f.call("main", "launch_project", json::object()).value, json(nullptr));
    Reply unknown = f.call("main", "record_recent_project", {{"token", "t"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "Choose a project in the file dialog first.");
    EXPECT_EQ(f.call("main", "decompress_package_entry", {{"encoded", "AwA="}, {"size", 0u}}).value,
              "");
    Reply id = f.call("main", "evidence_identity", json::object());
    ASSERT_TRUE(id.ok) << id.value;
    Reply sig =
        f.call("main", "evidence_sign", {{"signerId", id.value["signerId"]}, {"payload", "p"}});
    ASSERT_TRUE(sig.ok) << sig.value;
    EXPECT_EQ(
        f.call("main", "evidence_verify",
               {{"publicKey", id.value["publicSpki"]}, {"signature", sig.value}, {"payload", "p"}})
            .value,
        true);
}

TEST(FileRoadChannel, AnOpensUrlRequestIsABooleanCheckedBeforeTheBody) {
    Fixture f;
    for (const char* name : {"pick_project", "launch_project"}) {
        Reply wrong = f.call("main", name, {{"packageUrl", "yes"}});
        EXPECT_EQ(wrong.value, std::string("invalid args `packageUrl` for command `") + name +
                                   "`: invalid type: expected a boolean");
        for (bool asked : {true, false})
            EXPECT_TRUE(f.call("main", "launch_project", {{"packageUrl", asked}}).ok);
    }
    EXPECT_TRUE(f.host.platform.panels.calls.empty());
}

}  // namespace
}  // namespace talvo
