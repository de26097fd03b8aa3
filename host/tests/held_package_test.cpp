// An opened project's bytes held for the page: one read by the window that opened it, nothing
// for any other window, token text or path, dropped when read, expired or crowded out; and an
// open that asks for a URL answers one that serves exactly the bytes it checked and granted.
#include <gtest/gtest.h>

#include "../app_config.h"
#include "../commands/files.h"
#include "../commands/grants.h"
#include "../commands/held_package.h"
#include "../crypto.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;
using Clock = std::chrono::steady_clock;

std::string served(EditorState& state, const std::string& window, const std::string& path,
                   Clock::time_point now) {
    auto r = serve_held_package(state, window, path, now);
    if (!r) return "(not a held path)";
    return r->ok() ? "bytes:" + r->value() : r->error();
}

TEST(HeldPackage, IsReadOnceByItsOwnWindowOnly) {
    EditorState state;
    const auto now = Clock::now();
    const std::string token = hold_package(state, "main", "PK-bytes", now).value();
    const std::string path = std::string(kHeldPackagePath) + token;
    ASSERT_EQ(token.size(), 32u);
    EXPECT_NE(hold_package(state, "main", "other", now).value(), token);
    struct Case {
        std::string window;
        std::string path;
        std::string answer;
    };
    const Case cases[] = {
        {"main", "/index-study.html", "(not a held path)"},  // an ordinary asset
        {"print", path, kHeldPackageGone},                   // another window's page
        {"", path, kHeldPackageGone},                        // a view that is no window of ours
        {"main", path + "/", kHeldPackageGone},
        {"main", std::string(kHeldPackagePath) + "../essay.twrite", kHeldPackageGone},
        {"main", std::string(kHeldPackagePath), kHeldPackageGone},
        {"main", path.substr(0, path.size() - 1) + "G", kHeldPackageGone},
        {"main", path, "bytes:PK-bytes"},
        {"main", path, kHeldPackageGone},  // given out once
    };
    for (const auto& c : cases) EXPECT_EQ(served(state, c.window, c.path, now), c.answer) << c.path;
}

TEST(HeldPackage, IsDroppedWhenExpiredOrCrowdedOut) {
    EditorState state;
    const auto now = Clock::now();
    const std::string late = hold_package(state, "main", "late", now).value();
    EXPECT_FALSE(take_package(state, "main", late, now + kHeldPackageLife));
    const std::string first = hold_package(state, "main", "1", now).value();
    const std::string second =
        hold_package(state, "main", "2", now + std::chrono::seconds(1)).value();
    const std::string third =
        hold_package(state, "main", "3", now + std::chrono::seconds(2)).value();
    EXPECT_FALSE(take_package(state, "main", first, now));
    EXPECT_EQ(take_package(state, "main", second, now), "2");
    EXPECT_EQ(take_package(state, "main", third, now), "3");
    EXPECT_TRUE((*state.held_packages.lock().value()).empty());
}

TEST(HeldPackage, AnOpenAskingForAUrlServesTheBytesItGranted) {
    TestHost host;
    const auto file = host.dir / "essay.twrite";
    const std::string bytes = project_package();
    write_file(file, bytes);
    host.panels.answers = {file, host.dir / "missing.twrite"};
    auto opened = pick_project(host.app, "main", PackageDelivery{"main"});
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_FALSE(opened.value().contains("packageBase64"));
    EXPECT_EQ(opened.value()["path"], std::filesystem::canonical(file).string());
    EXPECT_EQ(*lookup_grant(host.state, opened.value()["token"]).value().content_sha256,
              sha256(bytes));
    const std::string url = opened.value()["packageUrl"];
    const std::string prefix = config::asset_url(std::string(kHeldPackagePath.substr(1)));
    ASSERT_TRUE(url.starts_with(prefix)) << url;
    const std::string token = url.substr(prefix.size());
    EXPECT_NE(token,
              opened.value()["token"].get<std::string>());  // the grant's token reads nothing
    EXPECT_EQ(served(host.state, "main", std::string(kHeldPackagePath) + token, Clock::now()),
              "bytes:" + bytes);
    // A refused open holds nothing.
    EXPECT_FALSE(pick_project(host.app, "main", PackageDelivery{"main"}).ok());
    EXPECT_TRUE((*host.state.held_packages.lock().value()).empty());
}

}  // namespace
}  // namespace talvo::commands
