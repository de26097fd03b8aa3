// pick_attachment with a fake panel in a temporary folder: the filter of each kind, the extension
// rule, the reply's fields, a cancelled panel and every refusal with its message.
#include <gtest/gtest.h>

#include "../commands/attachments.h"
#include "../commands/grants.h"
#include "../crypto.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;

// Runs pick_attachment against a TestHost whose fake panel hands out prepared paths and records
// the filters it was opened with. The helper here folds a result into one string, the JSON text on
// success or the message on failure, so that both outcomes can be compared the same way. The tests
// follow a pick from the panel's filter through the extension rule and the size limit to the
// reply's fields.
std::string answer(const Result<json>& r) {
    return r.ok() ? r.value().dump() : r.error();
}

TEST(PickAttachment, EachKindOpensItsOwnFilter) {
    struct Case {
        std::string kind;
        std::string filter;
        std::vector<std::string> extensions;
    };
    const Case cases[] = {
        {"csl", "CSL-JSON", {"json"}},
        {"image", "Images", {"png", "jpg", "jpeg", "webp", "gif", "svg", "bmp"}},
        {"icon", "Images", {"png", "jpg", "jpeg", "webp", "gif", "svg", "bmp"}},
        {"audio", "Audio", {"mp3", "wav", "ogg", "m4a"}},
        {"video", "Video", {"mp4", "webm", "mov", "m4v"}},
    };
    for (const auto& c : cases) {
        // A new host for each kind, so the list of recorded filters holds exactly the one panel
        // opened in this round.
        TestHost host;
        // No answer was prepared for the panel, which counts as a cancel: the command succeeds
        // with JSON null instead of failing.
        EXPECT_EQ(answer(pick_attachment(host.app, "main", c.kind)), "null") << c.kind;  // cancelled
        ASSERT_EQ(host.panels.filters.size(), 1u) << c.kind;
        EXPECT_EQ(host.panels.filters[0].name, c.filter);
        EXPECT_EQ(host.panels.filters[0].extensions, c.extensions);
    }
}

TEST(PickAttachment, AnswersTheBytesNameExtensionAndSizeWithoutAGrant) {
    TestHost host;
    // The length is given because the bytes contain a NUL: 8 bytes come before it, and without the
    // 11 the string would end there.
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    const auto file = host.dir / "Photo.PNG";
    write_file(file, bytes);
    host.panels.answers = {file};
    auto r = pick_attachment(host.app, "main", "image");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["bytesBase64"], base64_encode(bytes));
    EXPECT_EQ(r.value()["name"], "Photo.PNG");
    // The extension is answered in lower case while the name above keeps the spelling on disk.
    EXPECT_EQ(r.value()["extension"], "png");
    EXPECT_EQ(r.value()["size"], 11);
    // An attachment is handed over as bytes at once, so no entry, and thus no token, is left among
    // the grants.
    EXPECT_EQ((*host.state.grants.lock().value()).size(), 0u);
}

TEST(PickAttachment, RefusesUnknownKindsWrongFilesAndLargeFiles) {
    TestHost host;
    EXPECT_EQ(answer(pick_attachment(host.app, "main", "script")), kUnknownAttachmentKind);
    EXPECT_EQ(host.panels.calls, 0);  // refused before any panel opens

    write_file(host.dir / "notes.txt", "x");
    write_file(host.dir / "noextension", "x");
    write_file(host.dir / "trailing.", "x");
    // The panel gives these out in order, one for each of the four calls below. The first three
    // fail on the extension: a wrong one, none, and an empty one after the dot. The missing file
    // has an accepted extension, so it gets as far as the read and answers the system's own
    // message.
    host.panels.answers = {host.dir / "notes.txt", host.dir / "noextension", host.dir / "trailing.",
                           host.dir / "missing.png"};
    EXPECT_EQ(answer(pick_attachment(host.app, "main", "image")), kUnsupportedAttachment);
    EXPECT_EQ(answer(pick_attachment(host.app, "main", "image")), kUnsupportedAttachment);
    EXPECT_EQ(answer(pick_attachment(host.app, "main", "image")), kUnsupportedAttachment);
    EXPECT_NE(answer(pick_attachment(host.app, "main", "image")).find("No such file"),
              std::string::npos);

    const auto big = host.dir / "big.json";
    {
        std::ofstream out(big, std::ios::binary);
        // Seeking to the limit and writing one byte gives a file of kMaxProjectBytes + 1 bytes
        // without writing out the rest. The inner block closes the stream, so the size is final
        // before the command looks at it.
        out.seekp(static_cast<std::streamoff>(kMaxProjectBytes));
        out.put('x');
    }
    // The csl kind is used because the file ends in .json; with another kind the extension rule
    // would refuse it first.
    host.panels.answers = {big};
    EXPECT_EQ(answer(pick_attachment(host.app, "main", "csl")), kProjectTooLarge);
}

}  // namespace
}  // namespace talvo::commands
