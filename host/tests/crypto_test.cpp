// SHA-256, the strict Base64 codec and the random tokens shared by the file road.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "../crypto.h"

namespace talvo {
namespace {

TEST(Crypto, Sha256OfKnownText) {
    const Sha256 d = sha256("abc");
    EXPECT_EQ(to_hex(d.data(), d.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, Base64RoundTripsEveryTailLength) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        auto back = base64_decode(base64_encode(s));
        ASSERT_TRUE(back.ok()) << s;
        EXPECT_EQ(back.value(), s);
    }
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
}

TEST(Crypto, Base64DecoderIsStrict) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"Zm8=", true},
        {"Zm8", false},   // padding is required
        {"Zm9=", false},  // non-zero trailing bits
        {"Zm 8=", false},
        {"Zm8=\n", false},  // no white space
        {"Zm-_", false},    // URL-safe alphabet is not standard
        {"Zm8==", false},
        {"=Zm8", false},         // misplaced padding
        {"Zm8\xc3\xa9", false},  // bytes past ASCII are not letters
        {"Zm\x80=", false},
        {"Zm8\xff", false},
        {"Zg==", true},
        {"Z===", false},  // at most two padding characters
        {"", true},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        EXPECT_EQ(r.ok(), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(r.error(), kInvalidBase64) << c.text;
        }
    }
}

TEST(Crypto, UuidsAreVersionFourAndDistinct) {
    const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto u = random_uuid_v4();
        ASSERT_TRUE(u.ok());
        EXPECT_TRUE(std::regex_match(u.value(), shape)) << u.value();
        seen.insert(u.value());
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace talvo
