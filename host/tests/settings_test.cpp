// settings.json: written byte for byte in the sorted two-space form, bounded at both ends,
// replaced atomically, and never half-written.
#include <gtest/gtest.h>

#include "commands/settings.h"
#include "json_file.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::read_text;
using testing::TestHost;
using testing::write_text;

std::filesystem::path settings_file(TestHost& h) {
    return h.app.paths.config_dir / "settings.json";
}

size_t temp_files(const std::filesystem::path& folder) {
    size_t n = 0;
    if (!std::filesystem::exists(folder)) return 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with(".tmp")) ++n;
    return n;
}

TEST(Settings, WritesSortedTwoSpaceJsonWithoutFinalLineFeed) {
    TestHost h;
    json value = json::parse(
        R"({"ui": {"language": "hr", "appearance": "dark"}, "fonts": {"disabled": []}})");
    ASSERT_TRUE(commands::preferences_write(h.app, value).ok());
    EXPECT_EQ(read_text(settings_file(h)),
              "{\n  \"fonts\": {\n    \"disabled\": []\n  },\n  \"ui\": {\n    \"appearance\": "
              "\"dark\",\n"
              "    \"language\": \"hr\"\n  }\n}");
    auto back = commands::preferences_read(h.app);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), value);
}

TEST(Settings, FormsOfSmallValues) {
    struct Case {
        const char* input;
        const char* file;
    } cases[] = {
        {"{}", "{}"},
        {R"({"b": {}, "a": [1, "x", null, true]})",
         "{\n  \"a\": [\n    1,\n    \"x\",\n    null,\n    true\n  ],\n  \"b\": {}\n}"},
        {R"({"Z": 1, "a": 2, "\u00e9": 3})", "{\n  \"Z\": 1,\n  \"a\": 2,\n  \"\xc3\xa9\": 3\n}"},
    };
    for (const auto& c : cases) {
        TestHost h;
        ASSERT_TRUE(commands::preferences_write(h.app, json::parse(c.input)).ok()) << c.input;
        EXPECT_EQ(read_text(settings_file(h)), c.file) << c.input;
    }
}

TEST(Settings, ReadAnswersNullWithoutAFileAndWriteRecreatesTheFolder) {
    TestHost h;
    auto r = commands::preferences_read(h.app);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.value().is_null());
    EXPECT_FALSE(std::filesystem::exists(h.app.paths.config_dir));
    ASSERT_TRUE(commands::preferences_write(h.app, json{{"a", 1}}).ok());
    EXPECT_TRUE(std::filesystem::exists(settings_file(h)));
}

TEST(Settings, RefusesValuesThatAreNotObjectsAndLeavesTheFile) {
    TestHost h;
    ASSERT_TRUE(commands::preferences_write(h.app, json{{"keep", true}}).ok());
    std::string before = read_text(settings_file(h));
    for (json v : {json::array(), json("x"), json(3), json(true), json(nullptr)}) {
        auto r = commands::preferences_write(h.app, v);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Expected a JSON object for settings.");
    }
    EXPECT_EQ(read_text(settings_file(h)), before);
}

TEST(Settings, ReadRejectsOtherValuesAndBrokenFilesWithoutTouchingThem) {
    struct Case {
        const char* content;
        const char* message;  // empty: the JSON reader's own message
    } cases[] = {
        {"[]", "Expected a JSON object for settings."},
        {"\"text\"", "Expected a JSON object for settings."},
        {"null", "Expected a JSON object for settings."},
        {"{\"ui\": {\"language\": \"h", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        TestHost h;
        write_text(settings_file(h), c.content);
        auto r = commands::preferences_read(h.app);
        ASSERT_FALSE(r.ok()) << c.content;
        if (*c.message)
            EXPECT_EQ(r.error(), c.message);
        else
            EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(read_text(settings_file(h)), c.content);
    }
}

// A small file of brackets nested tens of thousands deep is refused before it is parsed, so
// that answering it (which serialises level by level) can never exhaust the stack. Brackets
// inside strings do not count; 64 levels are read, 65 are not.
TEST(Settings, DeeplyNestedFilesAreRefusedBeforeParsing) {
    auto nested = [](std::size_t depth) {
        return "{\"k\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    TestHost h;
    const std::string deep = "{\"k\":" + std::string(70000, '[') + "}";
    ASSERT_LT(deep.size(), kJsonObjectFileLimit);
    struct Case {
        std::string content;
        std::string message;  // "ok" when the file is read
    } cases[] = {
        {deep, kFileTooDeep},
        {nested(kMaxJsonFileDepth + 1), kFileTooDeep},
        {nested(kMaxJsonFileDepth), "ok"},
        {"{\"k\":\"" + std::string(1000, '[') + "\\\"{\"}", "ok"},
    };
    for (const auto& c : cases) {
        write_text(settings_file(h), c.content);
        auto r = commands::preferences_read(h.app);
        EXPECT_EQ(r.ok() ? "ok" : r.error(), c.message) << c.content.substr(0, 40);
        EXPECT_EQ(read_text(settings_file(h)), c.content);
    }
}

TEST(Settings, SizeLimitsAtTheBoundAndOnePast) {
    TestHost h;
    // {\n  "k": "<n>"\n} is n + 13 bytes.
    std::string exact(kJsonObjectFileLimit - 13, 'x');
    ASSERT_TRUE(commands::preferences_write(h.app, json{{"k", exact}}).ok());
    EXPECT_EQ(std::filesystem::file_size(settings_file(h)), kJsonObjectFileLimit);
    std::string before = read_text(settings_file(h));
    auto over = commands::preferences_write(h.app, json{{"k", exact + "x"}});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "The settings are too large.");
    EXPECT_EQ(read_text(settings_file(h)), before);
    EXPECT_EQ(temp_files(h.app.paths.config_dir), 0u);

    // {"k":"<n>"} is n + 8 bytes on disk.
    write_text(settings_file(h), "{\"k\":\"" + std::string(kJsonObjectFileLimit - 8, 'y') + "\"}");
    EXPECT_TRUE(commands::preferences_read(h.app).ok());
    write_text(settings_file(h), "{\"k\":\"" + std::string(kJsonObjectFileLimit - 7, 'y') + "\"}");
    auto big = commands::preferences_read(h.app);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "The settings file is too large.");
}

TEST(Settings, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TestHost h;
    // The target is a folder: the rename fails after the temporary file was written.
    std::filesystem::create_directories(settings_file(h) / "inner");
    auto r = commands::preferences_write(h.app, json{{"a", 1}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("os error"), std::string::npos) << r.error();
    EXPECT_EQ(temp_files(h.app.paths.config_dir), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(settings_file(h) / "inner"));

    // The folder cannot be created because a file stands in its place.
    TestHost g;
    write_text(g.app.paths.config_dir, "not a folder");
    EXPECT_FALSE(commands::preferences_write(g.app, json{{"a", 1}}).ok());
}

TEST(Settings, LeftoverTemporaryFilesDoNotDisturb) {
    TestHost h;
    write_text(h.app.paths.config_dir / ".tmpAbC123", "{garbage");
    ASSERT_TRUE(commands::preferences_write(h.app, json{{"a", 1}}).ok());
    EXPECT_EQ(commands::preferences_read(h.app).value(), json({{"a", 1}}));
}

TEST(JsonFile, MissingParentFolderIsRefused) {
    auto r = write_json_object_file("settings.json", json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Missing settings directory.");
}

}  // namespace
}  // namespace talvo
