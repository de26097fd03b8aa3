// The asset table: exact keys, shared copies of identical files, MIME types and the policy
// header with the script hashes.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app_config.h"
#include "assets/asset_table.h"
#include "test_support.h"

namespace talvo::assets {
// Tests the asset table and the app configuration built on it. Most asset tests look keys up in
// the small fixture table from test_assets() and compare the answer with values worked out here:
// file bytes read from the fixture folder, and script hashes computed afresh with OpenSSL. One
// test walks the application's embedded table instead. The AppConfig tests pin the main window's
// settings, the command and URL allow-lists, and the exact text of the reply envelope.
const AssetTable& test_assets();

namespace {

// Builds a hash in the form script-src expects. The 32 digest bytes become 44 base64 characters,
// and EVP_EncodeBlock adds a terminating NUL that its return value leaves out, so 45 of the 64
// buffer bytes are used and the result is 7 + 44 = 51 characters long.
std::string hash_source(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "sha256-" + std::string(reinterpret_cast<char*>(b64), n);
}

// Has no trailing slash because asset keys begin with one: the folder plus "/editor/style.css" is
// already a full path.
const std::string kFixtures = std::string(TALVO_SOURCE_DIR) + "/host/tests/fixtures/assets";

TEST(Assets, ServesEveryFileByteForByteWithItsType) {
    struct Case {
        const char* key;
        const char* mime;
    } cases[] = {
        {"/editor/index-study.html", "text/html"}, {"/editor/assets/js/a.js", "text/javascript"},
        {"/editor/style.css", "text/css"},         {"/editor/data.json", "application/json"},
        {"/editor/icon.png", "image/png"},         {"/editor/words.dic", "text/plain"},
    };
    for (const auto& c : cases) {
        auto served = serve(test_assets(), c.key);
        ASSERT_TRUE(served.ok()) << c.key;
        EXPECT_EQ(served.value().bytes, testing::read_text(kFixtures + c.key)) << c.key;
        EXPECT_EQ(served.value().mime, c.mime) << c.key;
        // Only pages carry the policy header. For scripts, styles and other files the optional
        // must be empty, not an empty text.
        EXPECT_EQ(served.value().content_security_policy.has_value(),
                  std::string(c.key).ends_with(".html"));
    }
}

TEST(Assets, KeysAreExactAndUnknownKeysAreNotFound) {
    // The last key would name an existing file if ".." were resolved. It must be refused because
    // keys are matched as text, without case folding or path clean-up.
    for (const char* key : {"/editor/Index-study.html", "/editor/missing.js", "/editor", "/", "",
                            "/editor/../editor/style.css"}) {
        auto served = serve(test_assets(), key);
        ASSERT_FALSE(served.ok()) << key;
        EXPECT_EQ(served.error(), kAssetNotFound);
    }
    // This key also lacks the leading slash, as the main window's url does, and must still find
    // "/editor/style.css".
    EXPECT_TRUE(serve(test_assets(), "editor/style.css?v=1#x").ok())
        << "query and fragment are ignored";
}

TEST(Assets, IdenticalFilesShareOneCompressedCopy) {
    const AssetEntry* a = find_asset(test_assets(), "/licenses/X-LICENSE.md");
    const AssetEntry* b = find_asset(test_assets(), "/editor/vendor/LICENSE.md");
    // Stops the test here if either key is missing, since both pointers are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(decompress(*a).value(), decompress(*b).value());
    // The counter-check: two scripts with different contents must not share data, or the equality
    // above would prove nothing.
    EXPECT_NE(find_asset(test_assets(), "/editor/assets/js/a.js")->data,
              find_asset(test_assets(), "/editor/assets/js/b.js")->data);
}

TEST(Assets, PolicyHasElevenDirectivesWithEveryScriptHash) {
    auto served = serve(test_assets(), "/editor/index-study.html");
    ASSERT_TRUE(served.ok());
    // Refers into served, which therefore has to stay alive until the comparison at the end.
    const std::string& csp = *served.value().content_security_policy;
    std::string expected_scripts = "script-src 'self'";
    std::vector<std::string> hashes = {hash_source("window.a = 1;\n"),
                                       hash_source("window.b = 2;\n")};
    // The hashes stand in the header in the order of their text, not of the files they came from,
    // so the expected list is sorted before it is joined.
    std::sort(hashes.begin(), hashes.end());
    for (const auto& h : hashes) expected_scripts += " '" + h + "'";
    // The whole header is compared as one string, so a change in the order, spacing or punctuation
    // of the directives fails here as well as a changed source.
    EXPECT_EQ(
        csp,
        "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost; "
        "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob: data:; "
        "style-src 'self' 'unsafe-inline'; " +
            expected_scripts +
            "; object-src 'none'; frame-src 'self' blob:; base-uri 'none'; "
            "form-action 'none'");
}

TEST(Assets, TheApplicationTableHoldsBothPagesAndHashesEveryScript) {
    const AssetTable& table = embedded_assets();
    EXPECT_NE(find_asset(table, "/editor/index-study.html"), nullptr);
    EXPECT_NE(find_asset(table, "/editor/export-document-pdf.html"), nullptr);
    size_t scripts = 0;
    // A set, because scripts with the same bytes have the same hash: two identical .js entries
    // count as two in scripts but need only one hash in the table.
    std::set<std::string> contents;
    for (const auto& e : table.entries)
        if (e.key.ends_with(".js")) {
            ++scripts;
            contents.insert(hash_source(decompress(e).value()));
        }
    EXPECT_EQ(table.script_hashes.size(), contents.size());
    // Without this, a table holding no scripts at all would pass, as 0 hashes would equal 0
    // contents.
    EXPECT_GT(scripts, 0u);
    // The sizes alone could agree by chance. This also catches a hash in the table that belongs to
    // no embedded script.
    for (const auto& h : table.script_hashes) EXPECT_TRUE(contents.count(std::string(h))) << h;
}

TEST(AppConfig, WindowMainAndAllowLists) {
    auto ctx = config::build_app_context(test_assets());
    EXPECT_EQ(ctx.main_window.label, "main");
    EXPECT_EQ(ctx.main_window.url, "editor/index-study.html");
    EXPECT_EQ(ctx.main_window.title, "Talvo Voduz");
    EXPECT_EQ(ctx.main_window.width, 1440);
    EXPECT_EQ(ctx.main_window.height, 900);
    EXPECT_EQ(ctx.main_window.min_width, 750);
    EXPECT_EQ(ctx.main_window.min_height, 560);
    EXPECT_EQ(ctx.version, "0.9.10");

    // Each row is one window label, one command and the expected verdict. Labels of the form
    // print-1234 get the two print commands and are refused the main window's others listed here;
    // a label that is neither main nor a print window is refused even a plain read of the
    // preferences.
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    } cases[] = {
        {"main", "write_project", true},
        {"main", "print_payload", true},
        {"main", "plugin:opener|open_url", true},
        {"main", "plugin:clipboard-manager|write_html", true},
        {"main", "plugin:clipboard-manager|read_image", false},
        {"main", "plugin:dialog|open", false},
        {"main", "plugin:fs|read_file", false},
        {"print-1234", "print_payload", true},
        {"print-1234", "native_pdf_ready", true},
        {"print-1234", "write_project", false},
        {"print-1234", "finish_close", false},
        {"print-1234", "set_project_dirty", false},
        {"print-1234", "plugin:opener|open_url", false},
        {"print-1234", "plugin:clipboard-manager|read_text", false},
        {"other", "preferences_read", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config::command_allowed(c.window, c.command), c.allowed)
            << c.window << " " << c.command;

    // The scheme is compared without regard to case, hence the upper-case address among the
    // accepted ones.
    for (const char* url :
         {"mailto:a@b.c", "tel:123", "http://x.org", "https://x.org", "HTTPS://X.ORG"})
        EXPECT_TRUE(config::url_allowed(url)) << url;
    // Local files, script and data addresses, the application's own scheme and an empty text must
    // not reach the system's opener.
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "talvo://app/x", "ftp://x", "", "data:,x"})
        EXPECT_FALSE(config::url_allowed(url)) << url;
}

// The answer's envelope is the value's text set in as it is: for any text the host writes, the
// page must get the very envelope it got when the host parsed the text and wrote it out again.
TEST(AppConfig, ReplyEnvelopeCarriesTheValueTextAsItIs) {
    using nlohmann::json;
    // The reference answer, made by a full parse and dump. The JSON library keeps object keys
    // sorted, so a success reads {"ok":true,"value":...} but a failure reads
    // {"error":"...","ok":false}, and reply_envelope has to follow that order to match byte for
    // byte.
    const auto old_envelope = [](bool ok, const std::string& text) {
        json envelope = {{"ok", ok}};
        if (ok)
            envelope["value"] = json::parse(text, nullptr, false);
        else
            envelope["error"] = text;
        // Parsing runs without exceptions, so text that is not JSON comes back as a discarded
        // value and is answered as null.
        if (ok && envelope["value"].is_discarded()) envelope["value"] = nullptr;
        // With the replace handler, a byte that is not valid UTF-8, such as \xff in the last case,
        // becomes U+FFFD instead of making dump throw.
        return envelope.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    const json project = {{"packageBase64", std::string(70000, 'Q') + "=="},
                          {"path", "/home/ana/Thesis \"final\" \u00e9.twrite"},
                          {"token", "t-1"}};
    struct Case {
        bool ok;
        std::string text;
    };
    // The success texts are already compact JSON, as dump writes it. Text with extra spaces would
    // differ here, because the reference drops them while the envelope sets the text in unchanged.
    const std::vector<Case> cases = {
        {true, project.dump()},
        {true, "null"},
        {true, json("plain \u2028 text \u00e9").dump()},
        {true, "[1,2.5,{\"a\":[]}]"},
        {false, "The file is not a \"project\"."},
        {false, std::string("bad \xff byte")},
    };
    for (const auto& c : cases) {
        const std::string got = config::reply_envelope(c.ok, c.text);
        EXPECT_EQ(got, old_envelope(c.ok, c.text)) << c.text.substr(0, 40);
        EXPECT_FALSE(json::parse(got, nullptr, false).is_discarded()) << c.text.substr(0, 40);
    }
    // An empty success text must still give valid JSON, so it is written as null rather than
    // leaving nothing after the colon.
    EXPECT_EQ(config::reply_envelope(true, ""), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace talvo::assets
