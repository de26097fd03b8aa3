// The one path equality used by the recent list and reopening, and the project extension test.
#include <gtest/gtest.h>

#include "../paths.h"

namespace talvo {
namespace {

TEST(Paths, SamePathComparesComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"/home/a/essay.twrite", "/home/a/essay.twrite", true},
        {"/home//a/essay.twrite", "/home/a/essay.twrite", true},       // doubled separator
        {"/home/a/essay.twrite/", "/home/a/essay.twrite", true},       // trailing separator
        {"/home/./a/essay.twrite", "/home/a/essay.twrite", true},      // "." inside
        {"/home/a/Essay.twrite", "/home/a/essay.twrite", false},       // letter case counts
        {"/home/b/../a/essay.twrite", "/home/a/essay.twrite", false},  // ".." is not resolved
        {"home/a", "/home/a", false},  // relative differs from absolute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}

TEST(Paths, ProjectExtension) {
    struct Case {
        std::string path;
        bool project;
    };
    const Case cases[] = {
        {"/x/essay.twrite", true},      {"/x/essay.TWRITE", true},      {"/x/essay.TWrite", true},
        {"/x/essay.twrite.bak", false}, {"/x/essay.twrit", false},      {"/x/essay", false},
        {"/x/.twrite", false},  // a hidden name, not an extension
        {"/x/essay.tw\xffrite", false}, {"/x/essay.\xfftwrite", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_project_path(c.path), c.project) << c.path;
}

TEST(Paths, PathTextRefusesInvalidUtf8) {
    EXPECT_EQ(path_text("/x/\xc3\xa9t\xc3\xa9.twrite").value(), "/x/\xc3\xa9t\xc3\xa9.twrite");
    for (const char* bad : {"/x/\xff.twrite", "/x/\xc3.twrite", "/x/\xed\xa0\x80", "/x/\xc0\xaf"}) {
        auto r = path_text(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), kInvalidUtf8Path);
    }
}

}  // namespace
}  // namespace talvo
