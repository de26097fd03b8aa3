// The recent list: order, bound, byte-for-byte file form, and refusals that leave the file as
// it was.
#include <gtest/gtest.h>

#include "../json_file.h"

#include "../commands/grants.h"
#include "../commands/recent.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;

class Recent : public ::testing::Test {
  protected:
    std::string grant(const std::string& path) {
        return register_grant(host.state, path, std::nullopt).value();
    }
    std::string record(const std::string& path) {
        auto r = record_recent_project(host.app, grant(path));
        return r.ok() ? r.value().dump() : r.error();
    }
    std::string listed() {
        auto r = list_recent_projects(host.app);
        return r.ok() ? r.value().dump() : r.error();
    }
    std::filesystem::path file() { return recent_projects_path(host.app); }
    TestHost host;
};

TEST_F(Recent, FreshAccountListsNothingAndWritesNothing) {
    EXPECT_EQ(listed(), "[]");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Recent, FileIsWrittenByteForByte) {
    ASSERT_EQ(record("/p/a.twrite"), "null");
    ASSERT_EQ(record("/p/b.twrite"), "null");
    EXPECT_EQ(read_file(file()),
              "{\n  \"paths\": [\n    \"/p/b.twrite\",\n    \"/p/a.twrite\"\n  ]\n}");
}

TEST_F(Recent, NewestFirstWithoutRepeats) {
    record("/p/a.twrite");
    record("/p/b.twrite");
    record("/p//a.twrite");  // the same path written another way
    EXPECT_EQ(listed(), R"(["/p//a.twrite","/p/b.twrite"])");
}

TEST_F(Recent, SameProjectUnderTwoTokensIsOneEntry) {
    const std::string t1 = grant("/p/a.twrite");
    const std::string t2 = grant("/p/a.twrite");
    ASSERT_TRUE(record_recent_project(host.app, t1).ok());
    ASSERT_TRUE(record_recent_project(host.app, t2).ok());
    EXPECT_EQ(listed(), R"(["/p/a.twrite"])");
}

TEST_F(Recent, KeepsTheTenNewest) {
    for (int i = 0; i < 11; ++i) record("/p/" + std::to_string(i) + ".twrite");
    auto list = list_recent_projects(host.app).value();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/p/10.twrite");
    EXPECT_EQ(list.back(), "/p/1.twrite");
}

TEST_F(Recent, HandEditedLongListIsCut) {
    std::vector<std::string> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back("/q/" + std::to_string(i));
    std::filesystem::create_directories(file().parent_path());
    write_file(file(), json{{"paths", fifteen}, {"extra", 1}}.dump());
    EXPECT_EQ(list_recent_projects(host.app).value().size(), 10u);
    record("/p/new.twrite");
    auto written = json::parse(read_file(file()));
    EXPECT_EQ(written.size(), 1u);  // the extra key is dropped on the next record
    EXPECT_EQ(written["paths"].size(), 10u);
    EXPECT_EQ(written["paths"][0], "/p/new.twrite");
    EXPECT_EQ(written["paths"][1], "/q/0");
}

TEST_F(Recent, RefusalsLeaveTheFileUntouched) {
    std::filesystem::create_directories(file().parent_path());
    struct Case {
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {R"({"paths": "x"})", "[json.exception.type_error.302] type must be array, but is string"},
        {R"({"paths": [1]})", "[json.exception.type_error.302] type must be string, but is number"},
        {"[]", "Expected a JSON object for settings."},
        {std::string(262145, ' '), "The settings file is too large."},
        {"{\"paths\": " + std::string(70000, '[') + "}", talvo::kFileTooDeep},
    };
    for (const auto& c : cases) {
        write_file(file(), c.content);
        EXPECT_EQ(listed(), c.message);
        EXPECT_EQ(record("/p/a.twrite"), c.message);
        EXPECT_EQ(read_file(file()), c.content);
    }
    write_file(file(), R"({"paths": ["/p/x.twrite"]})");
    auto r = record_recent_project(host.app, "not-a-token");
    EXPECT_EQ(r.error(), kUnknownToken);
    EXPECT_EQ(read_file(file()), R"({"paths": ["/p/x.twrite"]})");
}

TEST_F(Recent, PoisonedLockIsReported) {
    try {
        auto held = host.state.recent_lock.lock();
        throw std::runtime_error("task failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(record("/p/a.twrite"), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace talvo::commands
