// The host's package check and raw-DEFLATE inflation, on byte-built archives: limits exactly
// at and one past each bound, lying sizes, encryption, and archives the page would read
// differently.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../commands/package.h"
#include "../crypto.h"
#include "../zip_directory.h"
#include "file_road_support.h"

// The largest single allocation made by this test program since the last reset: the
// inflation test reads it to show that the output buffer follows the data, not the claim.
namespace {
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

// malloc and free pair up here; the compiler cannot see that through inlined callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    std::size_t seen = largest_allocation.load(std::memory_order_relaxed);
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace talvo::commands {
namespace {

using talvo::road_test::build_zip;
using talvo::road_test::deflate_raw;
using talvo::road_test::project_items;
using talvo::road_test::project_package;
using talvo::road_test::ZipItem;
using talvo::road_test::ZipOptions;

std::string check(const std::string& bytes) {
    auto st = validate_project_package(bytes);
    return st.ok() ? "ok" : st.error();
}

std::vector<ZipItem> with(std::vector<ZipItem> items, ZipItem extra) {
    items.push_back(std::move(extra));
    return items;
}

TEST(PackageCheck, AnswersEachMessageForItsTrigger) {
    auto items = project_items();
    auto encrypted = items;
    encrypted[1].flags = 1;
    auto no_manifest = items;
    no_manifest.erase(no_manifest.begin());
    auto wrong_case = items;
    wrong_case[0].name = "Manifest.json";
    auto no_evidence = items;
    no_evidence.pop_back();
    auto method12 = with(items, {"media/a.bin", "xx", 12});

    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"valid", project_package(), "ok"},
        // Required entries are found by the exact name the archive holds.
        {"leading slash on the manifest",
         build_zip(
             {{"/manifest.json", "{}"}, {"document.json", "{}"}, {"creation-evidence.json", "{}"}}),
         "Talvo Voduz project is missing manifest.json."},
        {"manifest stored as a folder",
         build_zip(
             {{"manifest.json/", ""}, {"document.json", "{}"}, {"creation-evidence.json", "{}"}}),
         "Talvo Voduz project is missing manifest.json."},
        {"dot part before the document",
         build_zip({{"manifest.json", "{}"},
                    {"./document.json", "{}"},
                    {"creation-evidence.json", "{}"}}),
         "Talvo Voduz project is missing document.json."},
        {"other entries may use any safe spelling", build_zip(with(items, {"/media//a.png", "x"})),
         "ok"},
        {"not a zip", "hello, this is not an archive at all", kZipInvalid},
        {"empty", "", kZipInvalid},
        {"encrypted entry", build_zip(encrypted), kZipEncrypted},
        {"missing manifest", build_zip(no_manifest),
         "Talvo Voduz project is missing manifest.json."},
        {"manifest in other case", build_zip(wrong_case),
         "Talvo Voduz project is missing manifest.json."},
        {"missing evidence", build_zip(no_evidence),
         "Talvo Voduz project is missing creation-evidence.json."},
        {"unsafe path", build_zip(with(items, {"a/../../b", "x"})), kZipUnsafePath},
        {"duplicate after normalising", build_zip(with(with(items, {"a/b", "1"}), {"a//b", "2"})),
         std::string(kZipDuplicate) + "a/b"},
        {"name not UTF-8", build_zip(with(items, {"media/\xff.png", "x"})), kZipInvalidName},
        {"unsupported method", build_zip(method12), kZipUnsupportedMethod},
        {"entry over 128 MiB", build_zip(with(items, {"big", "x", 0, 0, 134217729u})),
         kZipEntryTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.bytes), c.message) << c.name;
}

TEST(PackageCheck, DamagedDirectoryAndHeaders) {
    std::string good = project_package();
    // The directory offset in the end record points at the local header instead.
    std::string bad_dir = good;
    bad_dir[bad_dir.size() - 22 + 16] = 0;
    bad_dir[bad_dir.size() - 22 + 17] = 0;
    bad_dir[bad_dir.size() - 22 + 18] = 0;
    bad_dir[bad_dir.size() - 22 + 19] = 0;
    EXPECT_EQ(check(bad_dir), kZipDamagedDirectory);
    // More entries claimed than the directory holds.
    EXPECT_EQ(check(build_zip(project_items(), ZipOptions{"", 4})), kZipDamagedDirectory);
    // The first local header's signature is broken.
    std::string bad_local = good;
    bad_local[0] = 'X';
    EXPECT_EQ(check(bad_local), std::string(kZipDamagedLocal) + "manifest.json");
    // An entry whose stored data would run past the end of the archive.
    std::string truncated = build_zip(
        {{"manifest.json", "{}"}, {"document.json", "{}"}, {"creation-evidence.json", "{}"}});
    // Claim 4 GiB - 1 of compressed data for the first entry in its central record.
    const std::size_t central = truncated.size() - 22 - (46 * 3 + 13 + 13 + 22);
    for (int k = 0; k < 4; ++k) truncated[central + 20 + k] = '\xff';
    EXPECT_EQ(check(truncated), std::string(kZipTruncated) + "manifest.json");
}

TEST(PackageCheck, EndRecordIsSearchedWithinItsWindowOnly) {
    EXPECT_EQ(check(build_zip(project_items(), ZipOptions{std::string(65535, 'c')})), "ok");
    // An end record followed by more than 65,535 + 22 bytes of trailing data is out of reach.
    std::string far = project_package() + std::string(65536 + 22, '\0');
    EXPECT_EQ(check(far), kZipInvalid);
    // The last end signature in the window wins: a fake one inside a comment hides the real one.
    std::string fake;
    talvo::road_test::put32(fake, 0x06054b50);
    fake += std::string(18, '\0');
    EXPECT_EQ(check(build_zip(project_items(), ZipOptions{fake + "tail"})),
              "Talvo Voduz project is missing manifest.json.");
}

TEST(PackageCheck, EntryCountBound) {
    auto items = project_items();
    while (items.size() < 4096) items.push_back({"f/" + std::to_string(items.size()), ""});
    EXPECT_EQ(check(build_zip(items)), "ok");
    items.push_back({"f/last", ""});
    EXPECT_EQ(check(build_zip(items)), kTooManyEntries);
}

TEST(PackageCheck, ExpandedSizeBoundUsesStatedSizes) {
    // Two entries of 96 MiB stated (never inflated): 192 MiB in all passes, one more byte fails.
    auto items = project_items();
    const std::uint32_t stated = 100663296;
    const std::uint32_t small = static_cast<std::uint32_t>(
        items[0].data.size() + items[1].data.size() + items[2].data.size());
    auto exact =
        with(with(items, {"a.bin", "x", 8, 0, stated}), {"b.bin", "x", 8, 0, stated - small});
    EXPECT_EQ(check(build_zip(exact)), "ok");
    auto over =
        with(with(items, {"a.bin", "x", 8, 0, stated}), {"b.bin", "x", 8, 0, stated - small + 1});
    EXPECT_EQ(check(build_zip(over)), kExpandedTooLarge);
}

TEST(PackageCheck, SizeBoundAtAndPastSixtyFourMebibytes) {
    // A stored padding entry sized so that the whole archive is exactly 64 MiB.
    auto items = project_items();
    const std::size_t base = build_zip(with(items, {"pad", ""})).size();
    auto exact = with(items, {"pad", std::string(kMaxPackageBytes - base, 'p')});
    std::string bytes = build_zip(exact);
    ASSERT_EQ(bytes.size(), kMaxPackageBytes);
    EXPECT_EQ(check(bytes), "ok");
    bytes.push_back('\0');
    EXPECT_EQ(check(bytes), kFileExceeds64);
}

std::string inflate_answer(const std::string& encoded, std::uint64_t size) {
    auto r = decompress_package_entry(encoded, size);
    return r.ok() ? "=" + r.value().get<std::string>() : r.error();
}

TEST(Inflate, AnswersTheEntryOrTheRightMessage) {
    const std::string text =
        "The quick brown fox jumps over the lazy dog. " + std::string(5000, 'z');
    const std::string packed = base64_encode(deflate_raw(text));
    std::string cut = deflate_raw(text);
    cut.resize(cut.size() / 2);

    struct Case {
        std::string name;
        std::string encoded;
        std::uint64_t size;
        std::string answer;
    };
    const Case cases[] = {
        {"exact", packed, text.size(), "=" + base64_encode(text)},
        {"empty stream", base64_encode(deflate_raw("")), 0, "="},
        {"one byte more than stated", packed, text.size() - 1, kDamagedEntrySize},
        {"shorter than stated", packed, text.size() + 1, kDamagedEntrySize},
        {"truncated stream", base64_encode(cut), text.size(), kDamagedEntrySize},
        {"not base64", "@@@@", 1, kInvalidBase64},
        {"not deflate", base64_encode("\xff\xff\xff\xff"), 4, "invalid block type"},
        {"stated size over 128 MiB", packed, kMaxInflatedEntry + 1, kEntryTooLarge},
        {"base64 over the bound", std::string(kMaxBase64Chars + 1, 'A'), 1, kEntryTooLarge},
    };
    for (const auto& c : cases) EXPECT_EQ(inflate_answer(c.encoded, c.size), c.answer) << c.name;
}

TEST(Inflate, StreamCutJustBeforeItsEndIsRefused) {
    // Stored block without its final marker: all bytes arrive but the stream never ends.
    const std::string text = "abc";
    std::string stored("\x00\x03\x00\xfc\xff", 5);  // non-final stored block of 3 bytes
    stored += text;
    EXPECT_EQ(inflate_answer(base64_encode(stored), 3), kTruncatedStream);
}

TEST(Inflate, OutputBufferGrowsWithTheDataNotTheStatedSize) {
    // A 4-byte stream that claims 128 MiB: refused, without reserving the claim up front.
    const std::string packed = base64_encode(deflate_raw("abcd"));
    largest_allocation = 0;
    EXPECT_EQ(inflate_answer(packed, kMaxInflatedEntry), kDamagedEntrySize);
    EXPECT_LT(largest_allocation.load(), std::size_t{1} << 20);
    // A real 3 MiB entry grows its buffer by doubling, ending within twice its size.
    const std::string text(3 << 20, 'q');
    largest_allocation = 0;
    auto r = inflate_raw(deflate_raw(text), text.size());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), text);
    EXPECT_LE(largest_allocation.load(), 2 * text.size() + 2);
}

TEST(Inflate, BoundsAtTheLimits) {
    // 128 MiB exactly is allowed and inflated; the output is never allowed past size + 1.
    const std::string zeros(kMaxInflatedEntry, '\0');
    auto r = inflate_raw(deflate_raw(zeros), kMaxInflatedEntry);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().size(), kMaxInflatedEntry);
    // Base64 text of exactly the bound passes the size test and reaches the decoder.
    std::string at_bound(kMaxBase64Chars, 'A');
    at_bound[0] = '*';
    EXPECT_EQ(inflate_answer(at_bound, 1), kInvalidBase64);
}

}  // namespace
}  // namespace talvo::commands
