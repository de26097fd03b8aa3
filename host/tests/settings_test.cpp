// settings.json: written byte for byte in the sorted two-space form, bounded at both ends,
// replaced atomically, and never half-written.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app_config.h"
#include "assets/asset_table.h"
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

// The main window's page gets the settings file with its start script: the object, null without a
// file, and no settings at all when the file cannot be read (the page then asks and hears why).
TEST(Settings, StartDataCarriesTheFileForTheMainWindowOnly) {
    struct Case {
        const char* window;
        const char* file;  // nullptr: no file
        const char* start;
    } cases[] = {
        {"main", nullptr, R"({"pageStore":false,"settings":null})"},
        {"main", R"({"ui": {"language": "hr", "appearance": "dark"}})",
         R"({"settings":{"ui":{"appearance":"dark","language":"hr"}}})"},
        {"main", "[]", "{}"},
        {"main", "{\"ui\": ", "{}"},
        {"print-1", R"({"ui": {"language": "hr"}})", "{}"},
    };
    for (const auto& c : cases) {
        TestHost h;
        if (c.file) write_text(settings_file(h), c.file);
        EXPECT_EQ(commands::start_data(h.app, c.window, nullptr, "en").dump(), c.start)
            << c.window << " " << c.file;
    }
}

// Without a settings file the page is told whether the web view has a store where an older
// version may have kept the settings; with a file, or a file that cannot be read, it is not.
TEST(Settings, StartDataSaysWhetherThePageHasAStoreOnlyWithoutAFile) {
    struct Case {
        bool store;
        const char* file;  // nullptr: no file
        const char* start;
    } cases[] = {
        {false, nullptr, R"({"pageStore":false,"settings":null})"},
        {true, nullptr, R"({"settings":null})"},
        {false, R"({"ui": {}})", R"({"settings":{"ui":{}}})"},
        {false, "{\"ui\": ", "{}"},
    };
    for (const auto& c : cases) {
        TestHost h;
        if (c.store)
            std::filesystem::create_directories(h.app.paths.data_dir / config::kWebViewDataDir);
        if (c.file) write_text(settings_file(h), c.file);
        EXPECT_EQ(commands::start_data(h.app, "main", nullptr, "en").dump(), c.start)
            << c.store << " " << (c.file ? c.file : "no file");
    }
}

// The interface text of the language the page will show comes with the start data, English always
// (the fallback for every missing entry): the setting's language, or for "system" the
// environment's.
TEST(Settings, StartDataCarriesTheInterfaceTextOfTheLanguageShown) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* system;
        std::vector<std::string> languages;
    } cases[] = {
        {nullptr, "en", {"en"}},
        {nullptr, "hr", {"en", "hr"}},
        {nullptr, "de", {"en"}},
        {R"({"ui": {"language": "system"}})", "sl", {"en", "sl"}},
        {R"({"ui": {"language": "HR"}})", "sl", {"en", "hr"}},
        {R"({"ui": {"language": "en"}})", "hr", {"en"}},
        {"[]", "sl", {"en", "sl"}},
    };
    const auto& table = assets::embedded_assets();
    for (const auto& c : cases) {
        TestHost h;
        if (c.file) write_text(settings_file(h), c.file);
        json start = commands::start_data(h.app, "main", &table, c.system);
        std::vector<std::string> got;
        for (auto& [code, text] : start["interfaceText"].items()) {
            got.push_back(code);
            auto served = assets::serve(table, "/assets/i18n/" + code + ".json");
            ASSERT_TRUE(served.ok());
            EXPECT_EQ(text, json::parse(served.value().bytes)) << code;
        }
        EXPECT_EQ(got, c.languages) << (c.file ? c.file : "no file") << " " << c.system;
    }
    TestHost print;
    EXPECT_EQ(commands::start_data(print.app, "print-1", &table, "hr"), json::object());
}

TEST(Settings, SystemLanguageReadsTheEnvironmentInTheBrowsersOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* code;
    } cases[] = {
        {{}, ""},
        {{{"LANG", "hr_HR.UTF-8"}}, "hr"},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "sl_SI"}}, "sl"},
        {{{"LANGUAGE", "SL:en"}, {"LC_ALL", "hr_HR"}}, "sl"},
        {{{"LANGUAGE", ""}, {"LC_ALL", "hr_HR"}, {"LANG", "sl_SI"}}, "hr"},
        {{{"LANG", "deu"}}, ""},
    };
    for (const auto& c : cases) {
        auto getenv = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(commands::system_language(getenv), c.code);
    }
}

// The start data enters the script only as one ASCII string literal that JSON.parse reads: a
// value can never end the literal or the call, and every character comes back as it was.
TEST(Settings, StartScriptHoldsTheDataAsOneStringLiteral) {
    const std::string empty = config::start_script("{}");
    const std::string marker = "JSON.parse(";
    const size_t open = empty.find(marker);
    ASSERT_NE(open, std::string::npos);
    const std::string head = empty.substr(0, open + marker.size());
    const std::string tail = empty.substr(empty.find(");", open));
    const std::string hostile =
        "{\"settings\":{\"ui\":{\"language\":\"\\\"); alert(1); "
        "(\\\"\",\"t\":\"</script>\u2028\u2029 "
        "\\\\ \u00e9 \\u0000\"},\"__proto__\":{\"x\":1}}}";
    for (const std::string& data :
         {std::string("{}"), std::string(R"({"settings":null})"), hostile}) {
        const std::string script = config::start_script(data);
        ASSERT_TRUE(script.starts_with(head)) << data;
        ASSERT_TRUE(script.ends_with(tail)) << data;
        const std::string literal =
            script.substr(head.size(), script.size() - head.size() - tail.size());
        for (unsigned char ch : script) EXPECT_LT(ch, 0x80) << data;
        json text = json::parse(literal);
        ASSERT_TRUE(text.is_string()) << literal;
        EXPECT_EQ(json::parse(text.get<std::string>()), json::parse(data)) << data;
    }
    for (const char* not_object : {"", "null", "[1]", "\"x\"", "{\"a\":"})
        EXPECT_EQ(config::start_script(not_object), "") << not_object;
}

}  // namespace
}  // namespace talvo
