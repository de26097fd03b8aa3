// Grants and the project file commands with a fake panel provider in temporary folders:
// suggested names, extension rules, the hash rule of save targets, opening by panel, by the
// recent list and from the command line, and every message for its trigger.
#include <gtest/gtest.h>
#include <unistd.h>

#include "../commands/files.h"
#include "../commands/grants.h"
#include "../commands/package.h"
#include "../commands/recent.h"
#include "../crypto.h"
#include "../json_file.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;

// Runs the file commands against real files in a temporary folder and compares their answers with
// fixed values or messages. The helpers for names, extensions, dialog paths and grants are tested
// directly first; the panel, recent-list and launch commands then run through a TestHost. answer
// folds a Result into one string, either the JSON text or the error, so a table of cases can hold
// both, and a cancelled panel reads as "null". Refusal tests also count the grants afterwards,
// because a refused file must not leave a usable token in the state.
std::string answer(const Result<json>& r) {
    return r.ok() ? r.value().dump() : r.error();
}

// The lock is held until the end of the expression, so the count is read under it.
std::size_t grant_count(EditorState& s) {
    return (*s.grants.lock().value()).size();
}

// The extension match is case-sensitive here: "essay.ODT" keeps its ending and gains ".odt", while
// a repeated ".odt" ends up as one. A title that is blank after trimming becomes "Document", but
// one made of forbidden characters keeps its length as underscores.
TEST(SuggestedName, FollowsTheNamingSteps) {
    struct Case {
        std::string title;
        std::string ext;
        std::string name;
    };
    // The cut at 100 counts characters, not bytes: 99 letters and two two-byte characters keep the
    // first of the two, giving 100 characters in 101 bytes before the extension.
    const Case cases[] = {
        {"  essay.odt.odt  ", "odt", "essay.odt"},
        {"essay.ODT", "odt", "essay.ODT.odt"},
        {"", "odt", "Document.odt"},
        {"   ", "odt", "Document.odt"},
        {"***", "odt", "___.odt"},
        {"a/b\\c:d*e?f\"g<h>i|j", "txt", "a_b_c_d_e_f_g_h_i_j.txt"},
        {"tab\there\x7f", "txt", "tab_here_.txt"},
        {"\xc2\xa0 Essay \xe3\x80\x80", "twrite", "Essay.twrite"},  // Unicode spaces trimmed
        {"x\xc2\x85y", "txt", "x_y.txt"},                           // C1 control replaced
        {std::string(150, 'a'), "odt", std::string(100, 'a') + ".odt"},
        {std::string(99, 'a') + "\xc3\xa9\xc3\xa9", "odt", std::string(99, 'a') + "\xc3\xa9.odt"},
        {"report.pdf", "pdf", "report.pdf"},
        {"\x01", "odt", "_.odt"},
    };
    for (const auto& c : cases) EXPECT_EQ(suggested_file_name(c.title, c.ext), c.name) << c.title;
}

// An ending that already fits is kept whatever its case. Some other endings, such as .pdf for a
// project, are refused, while .final, or .rtf for plain text, is treated as part of the name and
// the extension is added.
TEST(SaveExtension, AppendsRefusesOrKeeps) {
    TempDir dir;
    // Needed by the last case: adding the extension to "report" would hit this file, whose
    // replacement the user has not confirmed.
    write_file(dir / "report.twrite", "x");
    struct Case {
        std::string name;
        std::string ext;
        std::string answer;
    };
    const Case cases[] = {
        {"report.PDF", "pdf", "report.PDF"},
        {"report", "odt", "report.odt"},
        {"report.final", "odt", "report.final.odt"},
        {"notes.rtf", "txt", "notes.rtf.txt"},
        {"notes.json", "odt", "notes.json.odt"},
        {"report.pdf", "twrite", "The selected format requires a file name ending in .twrite."},
        {"report.DOCX", "odt", "The selected format requires a file name ending in .odt."},
        {"report", "twrite",
         "The .twrite file already exists. Enter its full name so you can confirm replacement "
         "in the save dialog."},
    };
    for (const auto& c : cases) {
        auto r = ensure_save_extension(dir / c.name, c.ext);
        // Compares the file name alone, since the temporary folder's name differs on every run.
        EXPECT_EQ(r.ok() ? r.value().filename().string() : r.error(), c.answer) << c.name;
    }
}

// A file URL is accepted with an empty host or localhost, and its escapes are decoded. Another
// host, another scheme or an escaped slash is refused; decoding %2F would turn one path component
// into two.
TEST(DialogPath, PlainPathsAndFileUrls) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"/home/a/essay.twrite", "/home/a/essay.twrite"},
        {"file:///home/a/my%20essay.twrite", "/home/a/my essay.twrite"},
        {"file://localhost/home/a/x.odt", "/home/a/x.odt"},
        {"file://server/share/x.odt", kUrlNotPath},
        {"mailto:someone", kUrlNotPath},
        {"file:///a%2Fb", kUrlNotPath},
    };
    for (const auto& c : cases) {
        auto r = dialog_path_to_pathbuf(c.in);
        EXPECT_EQ(r.ok() ? r.value().string() : r.error(), c.out) << c.in;
    }
}

TEST(Grants, RegisterLookupAndRecord) {
    EditorState state;
    auto t1 = register_grant(state, "/x/a.twrite", std::nullopt);
    // The same path again gives a second, independent grant, with its own token and hash.
    auto t2 = register_grant(state, "/x/a.twrite", sha256("old"));
    ASSERT_TRUE(t1.ok() && t2.ok());
    EXPECT_NE(t1.value(), t2.value());
    EXPECT_FALSE(lookup_grant(state, t1.value()).value().content_sha256);
    EXPECT_EQ(*lookup_grant(state, t2.value()).value().content_sha256, sha256("old"));
    // Fills in the hash of a grant that began without one, as after a first save to a new file.
    ASSERT_TRUE(record_grant_hash(state, t1.value(), sha256("new")).ok());
    EXPECT_EQ(*lookup_grant(state, t1.value()).value().content_sha256, sha256("new"));
    // The two functions answer an unknown token with different messages, so both are checked.
    EXPECT_EQ(lookup_grant(state, "nope").error(), kUnknownToken);
    EXPECT_EQ(record_grant_hash(state, "nope", sha256("x")).error(), kDestinationUnavailable);
}

// The bound is inclusive: a file of exactly kMaxProjectBytes is read, and one byte more is
// refused.
TEST(ReadProjectFile, SixtyFourMebibyteBoundOnSparseFiles) {
    TempDir dir;
    const auto at = dir / "at.twrite";
    const auto past = dir / "past.twrite";
    write_file(at, "");
    write_file(past, "");
    // Growing an empty file sets its length without writing the data, which keeps these large
    // files cheap.
    std::filesystem::resize_file(at, kMaxProjectBytes);
    std::filesystem::resize_file(past, kMaxProjectBytes + 1);
    EXPECT_EQ(read_project_file(at).value().size(), kMaxProjectBytes);
    EXPECT_EQ(read_project_file(past).error(), kProjectTooLarge);
    EXPECT_NE(read_project_file(dir / "missing.twrite").error().find("No such file"),
              std::string::npos);
}

TEST(PickProject, OpensGrantsAndAnswersTheTarget) {
    TestHost host;
    const auto file = host.dir / "essay.twrite";
    const std::string bytes = project_package();
    write_file(file, bytes);
    // Two opens of the same file, then a cancel, consumed in that order by the three calls.
    host.panels.answers = {file, file, std::nullopt};
    auto first = pick_project(host.app, "main");
    auto second = pick_project(host.app, "main");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first.value()["packageBase64"], base64_encode(bytes));
    // The answer holds the canonical path, which can differ from the chosen one if the temporary
    // folder is itself reached through a link.
    EXPECT_EQ(first.value()["path"], std::filesystem::canonical(file).string());
    EXPECT_NE(first.value()["token"], second.value()["token"]);  // two opens, two tokens
    auto grant = lookup_grant(host.state, first.value()["token"]).value();
    // The grant must carry the hash of the same bytes that went to the page, so that a later
    // change on disk can be told apart.
    EXPECT_EQ(*grant.content_sha256, sha256(bytes));
    EXPECT_EQ(host.panels.filters[0].name, "Talvo Voduz Project");
    EXPECT_EQ(host.panels.filters[0].extensions, std::vector<std::string>{"twrite"});
    EXPECT_EQ(answer(pick_project(host.app, "main")), "null");  // cancelled
}

TEST(PickProject, RefusalsRegisterNoGrant) {
    TestHost host;
    // The content is a valid package, so only the extension can cause the refusal.
    write_file(host.dir / "notes.txt", project_package());
    write_file(host.dir / "broken.twrite", "not a zip at all, not even close to one");
    write_file(host.dir / "big.twrite", "");
    std::filesystem::resize_file(host.dir / "big.twrite", kMaxProjectBytes + 1);
    // The link has the right extension but its target does not.
    std::filesystem::create_symlink(host.dir / "notes.txt", host.dir / "link.twrite");
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"notes.txt", kNotAProject},
        {"link.twrite", kNotAProject},  // the canonical path's extension counts
        {"broken.twrite", "Invalid ZIP package."},
        {"big.twrite", kProjectTooLarge},
        {"missing.twrite", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        // Replaces the queue, so each case starts with exactly one answer.
        host.panels.answers = {host.dir / c.name};
        EXPECT_EQ(answer(pick_project(host.app, "main")), c.message) << c.name;
    }
    EXPECT_EQ(grant_count(host.state), 0u);
}

TEST(PickProject, PackageOfExactlySixtyFourMebibytesOpens) {
    TestHost host;
    auto items = project_items();
    items.push_back({"pad", ""});
    // Measured with an empty pad entry. Items are stored uncompressed behind fixed-size headers,
    // so each pad byte adds exactly one byte to the archive. Here base is 495: 428 bytes of
    // headers and names, and 67 of JSON.
    const std::size_t base = build_zip(items).size();
    items.back().data.assign(kMaxProjectBytes - base, 'p');
    write_file(host.dir / "full.twrite", build_zip(items));
    host.panels.answers = {host.dir / "full.twrite"};
    auto r = pick_project(host.app, "main");
    ASSERT_TRUE(r.ok()) << r.error();
    // Ties the two limits together: the largest allowed file must encode to exactly the largest
    // allowed base64 text.
    EXPECT_EQ(r.value()["packageBase64"].get<std::string>().size(), kMaxBase64Chars);
}

TEST(PickProject, InvalidUtf8PathIsRefusedWithoutGrant) {
    TestHost host;
    // A lone e9 byte followed by a full stop is not valid UTF-8, though Linux accepts it in a file
    // name. The path has to go into a JSON answer, which is UTF-8 text.
    const auto file = host.dir / "caf\xe9.twrite";
    write_file(file, project_package());
    host.panels.answers = {file};
    EXPECT_EQ(answer(pick_project(host.app, "main")), "path contains invalid UTF-8 characters");
    EXPECT_EQ(grant_count(host.state), 0u);
}

// Kinds are matched exactly, so "ODT" is unknown. The call count of 0 shows that the kind is
// checked before the user sees a panel.
TEST(PickSave, UnknownKindOpensNoPanel) {
    TestHost host;
    for (const char* kind : {"ODT", "docx", ""})
        EXPECT_EQ(answer(pick_save(host.app, "main", kind, "x")), kUnknownFormat) << kind;
    EXPECT_EQ(host.panels.calls, 0);
}

TEST(PickSave, FilterAndSuggestedNameForEachKind) {
    TestHost host;
    const std::pair<const char*, const char*> kinds[] = {{"odt", "OpenDocument Text"},
                                                         {"pdf", "Portable Document Format"},
                                                         {"txt", "Plain Text"},
                                                         {"rtf", "Rich Text Format"},
                                                         {"html", "HTML"},
                                                         {"json", "CSL-JSON"},
                                                         {"twrite", "Talvo Voduz Project"}};
    // No answers are queued, so every panel is cancelled, yet the fake still records the filter
    // and the suggested name.
    for (auto [kind, filter] : kinds) {
        EXPECT_EQ(answer(pick_save(host.app, "main", kind, "Essay")), "null");
        EXPECT_EQ(host.panels.filters.back().name, filter);
        EXPECT_EQ(host.panels.filters.back().extensions, std::vector<std::string>{kind});
        EXPECT_EQ(host.panels.suggested.back(), std::string("Essay.") + kind);
    }
}

// Choosing an existing file grants it with the hash of its present content; a new file is granted
// without a hash.
TEST(PickSave, HashRuleAndTargets) {
    TestHost host;
    const auto folder = host.dir.path();
    write_file(folder / "existing.twrite", "old bytes");
    // A chosen path through a symbolic folder is granted under the canonical folder.
    std::filesystem::create_directory(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "alias");

    // Answers in the order of the three calls below: an existing file, a name lacking its
    // extension, and a new file behind a linked folder.
    host.panels.answers = {folder / "existing.twrite", folder / "fresh",
                           folder / "alias/new.twrite"};
    auto replace = pick_save(host.app, "main", "twrite", "x");
    auto fresh = pick_save(host.app, "main", "twrite", "x");
    auto aliased = pick_save(host.app, "main", "twrite", "x");
    ASSERT_TRUE(replace.ok() && fresh.ok() && aliased.ok());

    EXPECT_EQ(replace.value()["format"], "twrite");
    EXPECT_EQ(*lookup_grant(host.state, replace.value()["token"]).value().content_sha256,
              sha256("old bytes"));
    // The file does not exist yet, so the expected path is built from the canonical folder and the
    // completed name.
    EXPECT_EQ(fresh.value()["path"],
              (std::filesystem::canonical(folder) / "fresh.twrite").string());
    EXPECT_FALSE(lookup_grant(host.state, fresh.value()["token"]).value().content_sha256);
    EXPECT_EQ(aliased.value()["path"],
              (std::filesystem::canonical(folder) / "real" / "new.twrite").string());
}

TEST(PickSave, RefusalsRegisterNoGrant) {
    TestHost host;
    const auto folder = host.dir.path();
    write_file(folder / "report.twrite", "x");
    write_file(folder / "target.odt", "x");
    // A folder can carry the right extension, so the name alone does not make a valid target.
    std::filesystem::create_directory(folder / "dir.twrite");
    // The target is an ordinary .odt file, so the refusal comes from the link itself.
    std::filesystem::create_symlink(folder / "target.odt", folder / "link.odt");
    write_file(folder / "huge.txt", "");
    // One byte past the read limit, so this existing file is refused as too large rather than
    // granted.
    std::filesystem::resize_file(folder / "huge.txt", kMaxProjectBytes + 1);
    struct Case {
        std::string kind;
        std::filesystem::path chosen;
        std::string message;
    };
    // The cases mix bad names, targets of the wrong type and folders that cannot be used. The URL
    // case works because a filesystem path keeps its text as given, double slash included.
    const Case cases[] = {
        {"twrite", folder / "report",
         "The .twrite file already exists. Enter its full name so you "
         "can confirm replacement in the save dialog."},
        {"twrite", folder / "report.pdf",
         "The selected format requires a file name ending in .twrite."},
        {"twrite", folder / "dir.twrite", kNotRegularChoice},
        {"odt", folder / "link.odt", kNotRegularChoice},
        {"txt", folder / "huge.txt", kProjectTooLarge},
        {"odt", "/", kChooseLocalDirectory},
        {"odt", folder / "missing-folder" / "x.odt", "No such file or directory (os error 2)"},
        {"odt", "file://elsewhere/x.odt", kUrlNotPath},
        {"odt", folder / "..", kInvalidFileName},
    };
    for (const auto& c : cases) {
        host.panels.answers = {c.chosen};
        EXPECT_EQ(answer(pick_save(host.app, "main", c.kind, "x")), c.message) << c.chosen;
    }
    // Checked once after the loop, so a grant left by any of the cases would show.
    EXPECT_EQ(grant_count(host.state), 0u);
}

class RecentOpen : public ::testing::Test {
  protected:
    // Replaces the whole recent list. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void list(const std::vector<std::string>& paths) {
        ASSERT_TRUE(
            write_json_object_file(recent_projects_path(host.app), json{{"paths", paths}}).ok());
    }
    TestHost host;
};

TEST_F(RecentOpen, OpensOnlyListedCanonicalPaths) {
    // Starting from the canonical folder leaves "moved" as the only link in these paths, so no
    // other case can fail for a changed location.
    const auto folder = std::filesystem::canonical(host.dir.path());
    write_file(folder / "a.twrite", project_package());
    write_file(folder / "b.txt", "x");
    std::filesystem::create_directory(folder / "real");
    write_file(folder / "real" / "c.twrite", project_package());
    std::filesystem::create_directory_symlink(folder / "real", folder / "moved");
    // All but "unlisted.twrite" are listed, so the later refusals come from checks beyond list
    // membership.
    list({(folder / "a.twrite").string(), (folder / "b.txt").string(),
          (folder / "moved" / "c.twrite").string(), (folder / "gone.twrite").string()});

    // The extra "." shows that the spelling need not match the list, since the path still resolves
    // to the listed file.
    auto opened = open_recent_project(host.app, (folder / "." / "a.twrite").string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value()["path"], (folder / "a.twrite").string());

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The unlisted file does not exist either, yet the answer is about the list, so the list is
    // consulted before the file. The path through "moved" is listed as written, but it resolves to
    // real/c.twrite, which is not the listed location.
    const Case cases[] = {
        {folder / "unlisted.twrite", kNotInRecentList},
        {folder / "b.txt", kNotAProject},
        {folder / "moved" / "c.twrite", kLocationChanged},
        {folder / "gone.twrite", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(open_recent_project(host.app, c.path.string())), c.message) << c.path;
}

TEST_F(RecentOpen, BrokenListIsTheAnswer) {
    // The host only names this folder, and write_file does not create parents.
    std::filesystem::create_directories(host.app.paths.config_dir);
    // Valid JSON of the wrong shape: the error from the JSON library becomes the answer instead of
    // an empty list.
    write_file(recent_projects_path(host.app), "{\"paths\": \"x\"}");
    EXPECT_EQ(answer(open_recent_project(host.app, "/x.twrite")),
              "[json.exception.type_error.302] type must be array, but is string");
}

TEST(LaunchProject, HandedOverOnce) {
    TestHost host;
    const auto file = host.dir / "essay.twrite";
    write_file(file, project_package());
    *host.state.launch_path.lock().value() = file;
    auto first = launch_project(host.app);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first.value().contains("token"));
    // The first call took the path out of the slot, so a reloaded page does not open the project
    // again.
    EXPECT_EQ(answer(launch_project(host.app)), "null");
}

// The path is taken before the open succeeds, so a broken file is reported once and not on each
// later call.
TEST(LaunchProject, FailedFirstCallStillEmptiesTheSlot) {
    TestHost host;
    write_file(host.dir / "bad.twrite", "garbage garbage garbage garbage");
    *host.state.launch_path.lock().value() = host.dir / "bad.twrite";
    EXPECT_EQ(answer(launch_project(host.app)), "Invalid ZIP package.");
    EXPECT_EQ(answer(launch_project(host.app)), "null");
}

// A start without a project answers the same null as a slot already emptied.
TEST(LaunchProject, NoneWithoutALaunchProject) {
    TestHost host;
    EXPECT_EQ(answer(launch_project(host.app)), "null");
}

}  // namespace
}  // namespace talvo::commands
