// The launch project: the first argument naming an existing project file, kept as written.
#include <gtest/gtest.h>

#include "launch.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::TempDir;
using testing::write_text;

// Checks how a launch argument is recognised as a project and which argument is chosen. The
// extension test ignores ASCII case and looks at the name alone, so ".twrite" without a stem is
// refused. The choice then adds the disk: arguments are tried in order, and the first that names
// an existing project file wins.
TEST(Launch, ProjectPathsByExtension) {
    struct Case {
        const char* path;
        bool project;
    } cases[] = {
        {"essay.twrite", true},     {"essay.TWRITE", true},
        {"a/b/Essay.TWrite", true}, {"essay.twrite.bak", false},
        {"essay.twrit", false},     {"essay.twritee", false},
        {"twrite", false},          {".twrite", false},
        {"essay.docx", false},      {"essay.\xc3\xbcwrite", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_project_path(c.path), c.project) << c.path;
}

TEST(Launch, FirstExistingProjectFileWins) {
    TempDir dir;
    auto p = [&](const char* name) { return (dir.path() / name).string(); };
    write_text(p("notes.txt"), "x");
    write_text(p("essay.TWRITE"), "x");
    write_text(p("other.twrite"), "x");
    write_text(p("essay.twrite.bak"), "x");
    // Has the right extension but is a folder, so the choice must pass over it.
    std::filesystem::create_directories(p("folder.twrite"));
    std::filesystem::create_symlink(p("other.twrite"), p("link.twrite"));

    // The order of arguments decides, not the order of creation.
    EXPECT_EQ(choose_launch_path({p("notes.txt"), p("essay.TWRITE"), p("other.twrite")}),
              p("essay.TWRITE"));
    EXPECT_EQ(choose_launch_path({p("folder.twrite"), p("other.twrite")}), p("other.twrite"));
    // A missing file is skipped and does not end the search.
    EXPECT_EQ(choose_launch_path({p("missing.twrite"), p("other.twrite")}), p("other.twrite"));
    EXPECT_EQ(choose_launch_path({p("essay.twrite.bak")}), std::nullopt);
    EXPECT_EQ(choose_launch_path({p("link.twrite")}), p("link.twrite"))
        << "the link itself, not its target";
    EXPECT_EQ(choose_launch_path({}), std::nullopt);
    // Kept exactly as written, not made canonical.
    std::string odd = (dir.path() / "." / "other.twrite").string();
    // The "." component must survive in the answer.
    EXPECT_EQ(choose_launch_path({odd}), odd);
}

}  // namespace
}  // namespace talvo
