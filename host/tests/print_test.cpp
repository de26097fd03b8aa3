// Print jobs and the PDF export command: take-once jobs per window label, size bounds,
// destroyed windows drop their jobs, and the platform's refusal after full checks.
#include <gtest/gtest.h>

#include "commands/print.h"
#include "native_pdf.h"
#include "test_support.h"

namespace talvo {
namespace {

using testing::TestHost;

// The baseline every print test starts from. Tests that need a refusal or a second document change
// only the fields they are about in a copy, so the result can be traced to that change.
json small_payload() {
    return json{{"html", "<p>x</p>"}, {"page", {{"widthMm", 210}, {"heightMm", 297}}}};
}

TEST(Print, MainHandsAJobToANewPrintWindowWhichTakesItOnce) {
    TestHost h;
    ASSERT_TRUE(commands::start_print(h.app, "main", small_payload()).ok());
    ASSERT_EQ(h.platform.windows.opened.size(), 1u);
    // A reference into the recorded list: starting another print while it is in use could grow the
    // list and leave it dangling.
    const auto& spec = h.platform.windows.opened[0];
    EXPECT_TRUE(spec.label.starts_with("print-"));
    // "print-" takes 6 characters, so exactly 36 more must follow it.
    EXPECT_EQ(spec.label.size(), 6u + 36u);
    EXPECT_EQ(spec.url, "editor/export-document-pdf.html");
    EXPECT_EQ(spec.title, "Talvo Voduz");
    EXPECT_EQ(spec.width, 900);
    EXPECT_EQ(spec.height, 800);

    auto job = commands::print_payload(h.app, spec.label);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job.value(), small_payload());
    // The first call removed the job, so the same label finds nothing the second time.
    auto again = commands::print_payload(h.app, spec.label);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "No print job is available.");
    // The job is filed under the new window's label, not the label of the window that asked for
    // it.
    EXPECT_FALSE(commands::print_payload(h.app, "main").ok());
}

TEST(Print, TwoPrintsOpenTwoWindowsEachWithItsOwnJob) {
    TestHost h;
    json first = small_payload(), second = small_payload();
    second["html"] = "<p>y</p>";
    ASSERT_TRUE(commands::start_print(h.app, "main", first).ok());
    ASSERT_TRUE(commands::start_print(h.app, "main", second).ok());
    ASSERT_EQ(h.platform.windows.opened.size(), 2u);
    EXPECT_NE(h.platform.windows.opened[0].label, h.platform.windows.opened[1].label);
    // Taken in reverse order of opening, so neither a single shared slot nor a first-in queue
    // would pass.
    EXPECT_EQ(commands::print_payload(h.app, h.platform.windows.opened[1].label).value()["html"],
              "<p>y</p>");
    EXPECT_EQ(commands::print_payload(h.app, h.platform.windows.opened[0].label).value()["html"],
              "<p>x</p>");
}

TEST(Print, OnlyMainMayPrintAndTheDocumentIsBounded) {
    TestHost h;
    // The payload is valid, so the refusal can come only from the calling window's label.
    auto from_print = commands::start_print(h.app, "print-abc", small_payload());
    ASSERT_FALSE(from_print.ok());
    EXPECT_EQ(from_print.error(), "Open Print from the editor.");
    // PDF export differs here: it refuses an empty html string.
    json empty = small_payload();
    empty["html"] = "";
    EXPECT_TRUE(commands::start_print(h.app, "main", empty).ok()) << "an empty document prints";
    // In turn: no html, a number, null, and a string of 67,108,865 bytes, one past 64 MiB.
    for (json bad : {json::object(), json{{"html", 5}}, json{{"html", nullptr}},
                     json{{"html", std::string(64u * 1024 * 1024 + 1, 'x')}}}) {
        auto r = commands::start_print(h.app, "main", bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "Missing or oversized print document.");
    }
    // Each string is exactly 64 MiB, a length html alone may have, but together they pass 192 MiB.
    json huge = small_payload();
    huge["html"] = std::string(64u * 1024 * 1024, 'h');
    huge["pages"] =
        json::array({std::string(64u * 1024 * 1024, 'p'), std::string(64u * 1024 * 1024, 'q')});
    EXPECT_FALSE(commands::start_print(h.app, "main", huge).ok())
        << "the payload is bounded as a whole";
    // With its page fields this payload is slightly over 64 MiB in all, so the bound on the whole
    // must be looser than the one on html.
    json at_bound = small_payload();
    at_bound["html"] = std::string(64u * 1024 * 1024, 'x');
    EXPECT_TRUE(commands::start_print(h.app, "main", at_bound).ok());
}

TEST(Print, ADestroyedWindowDropsItsJobAndAFailedBuildLeavesNone) {
    TestHost h;
    ASSERT_TRUE(commands::start_print(h.app, "main", small_payload()).ok());
    std::string label = h.platform.windows.opened[0].label;
    commands::on_print_window_destroyed(h.app, label);
    EXPECT_EQ(commands::print_payload(h.app, label).error(), "No print job is available.");

    // The window's error must come back unchanged, and no job may stay behind under a label that
    // no window will ever claim.
    h.platform.windows.open_error = "cannot create window";
    auto r = commands::start_print(h.app, "main", small_payload());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "cannot create window");
    EXPECT_TRUE(h.state.print_jobs.lock().value()->empty());
}

TEST(Print, NativePdfReadyCompletesOnlyAWaitingExport) {
    TestHost h;
    auto none = commands::native_pdf_ready(h.app, "print-1", std::nullopt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No PDF export is waiting for this window.");
    // Starting at "unset" tells a callback that never ran from one that ran with nullopt. The lock
    // taken below is a temporary, released when that statement ends, before native_pdf_ready looks
    // for the entry.
    std::optional<std::string> seen = "unset";
    (*h.state.pending_pdf_exports.lock().value())["print-1"] =
        PendingPdfExport{[&](std::optional<std::string> e) { seen = e; }};
    ASSERT_TRUE(commands::native_pdf_ready(h.app, "print-1", std::string("render failed")).ok());
    EXPECT_EQ(seen, "render failed");
    // Completing the export removed its entry, so a second report for the same window is refused.
    EXPECT_FALSE(commands::native_pdf_ready(h.app, "print-1", std::nullopt).ok());
}

TEST(NativePdf, ChecksTheRequestThenAnswersThePlatformMessage) {
    TestHost h;
    // The parameters are json rather than numbers and strings so that cases can pass wrong types,
    // such as "210" for a width or 4 for html.
    auto request = [](json width, json height, json html = "<p>x</p>") {
        return json{
            {"html", html}, {"page", {{"widthMm", width}, {"heightMm", height}}}, {"locale", "en"}};
    };
    // Both page limits are inclusive: 19.9 and 1200.5 fail while 20 and 1200 pass. The last two
    // requests are valid, and getting the platform message shows that they went through every
    // earlier check.
    struct Case {
        std::string window;
        json payload;
        const char* message;
    } cases[] = {
        {"print-1", request(210, 297), "Open PDF export from the editor."},
        {"main", request(210, 297, ""), "Missing or oversized PDF document."},
        {"main", request(210, 297, 4), "Missing or oversized PDF document."},
        {"main", request(19.9, 297), "Invalid PDF page size."},
        {"main", request(210, 1200.5), "Invalid PDF page size."},
        {"main", request("210", 297), "Invalid PDF page size."},
        {"main", json{{"html", "<p>x</p>"}}, "Invalid PDF page size."},
        {"main", request(20, 1200), "Native PDF export is available on Linux and Windows."},
        {"main", request(210.5, 297), "Native PDF export is available on Linux and Windows."},
    };
    for (const auto& c : cases) {
        auto r = commands::export_pdf_part(h.app, c.window, c.payload);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message) << c.payload.dump().substr(0, 80);
    }
}

}  // namespace
}  // namespace talvo
