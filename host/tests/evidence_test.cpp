// The signing identity and the evidence commands with a fake key store: creation and reuse,
// older locations read but never written, damaged files, two creators racing, signing and
// verifying against the OpenSSL command line, and Project Wycheproof's Ed25519 vectors.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "../crypto.h"
#include "../ed25519.h"
#include "../evidence.h"
#include "../signing_identity.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;
namespace fs = std::filesystem;

std::string answer(const Result<json>& r) {
    return r.ok() ? r.value().dump() : r.error();
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A key made outside the host, as an older version would have stored it in the file.
struct PlainIdentity {
    std::string private_pem, public_pem, signer_id, file_text;
};
PlainIdentity plain_identity(char seed_byte) {
    SecretSeed seed(std::string(32, seed_byte));
    PlainIdentity p;
    p.private_pem = ed25519_private_pem(seed).value();
    p.public_pem = ed25519_public_pem(ed25519_public_from_seed(seed).value()).value();
    p.signer_id = signer_id_for_public_pem(p.public_pem);
    p.file_text =
        json{{"publicKey", p.public_pem}, {"privateKey", p.private_pem}, {"signerId", p.signer_id}}
            .dump();
    return p;
}

class Evidence : public ::testing::Test {
  protected:
    fs::path primary() { return host.app.paths.config_dir / kIdentityFile; }
    fs::path legacy(const char* folder) {
        return host.app.paths.data_dir.parent_path() / folder / kIdentityFile;
    }
    void put(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        write_file(file, text);
    }
    TestHost host;
};

TEST_F(Evidence, FirstUseCreatesTheIdentityOnceThenReusesIt) {
    auto first = evidence_identity(host.app, std::nullopt);
    ASSERT_TRUE(first.ok()) << first.error();
    const std::string signer = first.value()["signerId"];
    const std::string pem = first.value()["publicSpki"];
    EXPECT_EQ(signer.size(), 24u);
    EXPECT_EQ(signer, signer_id_for_public_pem(pem));
    EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(first.value().size(), 2u);  // no private material in the reply
    // The file holds only the public half, compactly; the private key is in the key store.
    const json file_content{{"publicKey", pem}, {"signerId", signer}};
    EXPECT_EQ(read_file(primary()), file_content.dump());
    auto stored = host.keys->find(kBundleIdentifier, signer).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), first.value().dump());
    EXPECT_EQ(answer(evidence_identity(host.app, signer)), first.value().dump());
    EXPECT_EQ(host.keys->size(), 1u);
    EXPECT_TRUE(temp_files_in(primary().parent_path()).empty());
}

TEST_F(Evidence, OlderLocationsAreReadNeverWritten) {
    const PlainIdentity old = plain_identity(7);
    put(legacy("talvo-write"), old.file_text);
    const json expected{{"publicSpki", old.public_pem}, {"signerId", old.signer_id}};
    EXPECT_EQ(answer(evidence_identity(host.app, old.signer_id)), expected.dump());
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), expected.dump());
    auto sig = evidence_sign(host.app, old.signer_id, "payload");
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(answer(evidence_verify(old.public_pem, sig.value(), "payload")), "true");
    EXPECT_FALSE(fs::exists(primary()));
    EXPECT_EQ(read_file(legacy("talvo-write")), old.file_text);
    EXPECT_EQ(host.keys->size(), 0u);
}

TEST_F(Evidence, UnknownSignerCreatesNothing) {
    for (const char* signer : {"0123456789abcdef01234567", ""}) {
        EXPECT_EQ(answer(evidence_identity(host.app, std::string(signer))), kIdentityUnavailable);
        EXPECT_EQ(answer(evidence_sign(host.app, signer, "x")), kIdentityUnavailable);
    }
    EXPECT_FALSE(fs::exists(primary()));
    EXPECT_EQ(host.keys->size(), 0u);
}

TEST_F(Evidence, DamagedFilesStopTheLookup) {
    const PlainIdentity good = plain_identity(1);
    const PlainIdentity other = plain_identity(2);
    auto edited = json::parse(good.file_text);
    edited["signerId"] = "ffffffffffffffffffffffff";
    auto swapped = json::parse(good.file_text);
    swapped["publicKey"] = other.public_pem;
    swapped["signerId"] = other.signer_id;
    auto bad_private = json::parse(good.file_text);
    bad_private["privateKey"] = other.public_pem;
    auto bad_public = json::parse(good.file_text);
    bad_public["publicKey"] = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    auto no_item = json::parse(good.file_text);
    no_item.erase("privateKey");
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"broken JSON", "{\"publicKey\": ", kInvalidIdentity},
        {"not a StoredKey", "[1, 2]", kInvalidIdentity},
        {"signer id edited", edited.dump(), kIdentityMismatch},
        {"public key of another key", swapped.dump(), kIdentityMismatch},
        {"private key unparsable", bad_private.dump(), kInvalidSigningKey},
        {"public key unparsable", bad_public.dump(), kInvalidPublicKey},
        {"key store item missing", no_item.dump(), kInvalidSigningKey},
    };
    // A valid identity in an older location does not help past a damaged primary file.
    put(legacy("Talvo Voduz"), good.file_text);
    for (const auto& c : cases) {
        put(primary(), c.text);
        EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), c.message) << c.name;
        EXPECT_EQ(answer(evidence_identity(host.app, good.signer_id)), c.message) << c.name;
        EXPECT_EQ(answer(evidence_sign(host.app, good.signer_id, "x")), c.message) << c.name;
        EXPECT_EQ(read_file(primary()), c.text) << c.name;
    }
    EXPECT_EQ(host.keys->size(), 0u);
}

TEST_F(Evidence, StoredKeyFormsAccepted) {
    const PlainIdentity p = plain_identity(3);
    const json expected{{"publicSpki", p.public_pem}, {"signerId", p.signer_id}};
    const std::string forms[] = {
        json::array({p.public_pem, p.private_pem, p.signer_id}).dump(),
        "{\"signerId\":" + json(p.signer_id).dump() + ",\"extra\":1,\"privateKey\":" +
            json(p.private_pem).dump() + ",\"publicKey\":" + json(p.public_pem).dump() + "}",
    };
    for (const auto& text : forms) {
        put(primary(), text);
        EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), expected.dump()) << text;
        EXPECT_EQ(read_file(primary()), text);  // read, never rewritten
    }
}

TEST_F(Evidence, KeyStoreFailuresAreReported) {
    host.keys->fail_with = "The secret service is not running.";
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)),
              "The secret service is not running.");
    EXPECT_FALSE(fs::exists(primary()));
    // An identity whose private key lives in the store cannot be read while the store fails.
    auto in_store = json::parse(plain_identity(4).file_text);
    in_store.erase("privateKey");
    put(primary(), in_store.dump());
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)),
              "The secret service is not running.");
}

TEST_F(Evidence, NoKeyStoreNoIdentity) {
    host.services.keys = nullptr;
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), kNoKeyStore);
}

TEST_F(Evidence, FoldersThatCannotBeDetermined) {
    const AppPaths saved = host.app.paths;
    host.app.paths.data_dir.clear();
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), kUnknownPath);
    host.app.paths = saved;
    host.app.paths.config_dir.clear();
    EXPECT_EQ(answer(evidence_identity(host.app, std::nullopt)), kNoIdentityFolder);
    EXPECT_EQ(host.keys->size(), 0u);
}

TEST(EvidenceRace, TwoCreatorsAgreeOnOneIdentity) {
    TempDir root;
    FakeKeyStore keys;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    // Hold each creator at the store step until both have decided to create.
    keys.before_store = [&] {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; });
    };
    TestHost a(&keys, &root.path()), b(&keys, &root.path());
    Result<json> ra = fail(""), rb = fail("");
    std::thread ta([&] { ra = evidence_identity(a.app, std::nullopt); });
    std::thread tb([&] { rb = evidence_identity(b.app, std::nullopt); });
    ta.join();
    tb.join();
    ASSERT_EQ(arrived, 2);
    ASSERT_TRUE(ra.ok()) << ra.error();
    ASSERT_TRUE(rb.ok()) << rb.error();
    EXPECT_EQ(ra.value(), rb.value());
    EXPECT_EQ(keys.size(), 1u);  // the loser took its own key away again
    keys.before_store = nullptr;
    auto sig = evidence_sign(b.app, rb.value()["signerId"], "p");
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(answer(evidence_verify(ra.value()["publicSpki"], sig.value(), "p")), "true");
}

TEST_F(Evidence, SignBoundAndVerifyAnswers) {
    const json id = evidence_identity(host.app, std::nullopt).value();
    const std::string signer = id["signerId"], pem = id["publicSpki"];
    std::string payload(16777216, 'e');
    auto sig = evidence_sign(host.app, signer, payload);
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig.value().get<std::string>().size(), 88u);
    EXPECT_EQ(answer(evidence_verify(pem, sig.value(), payload)), "true");
    payload.push_back('e');
    EXPECT_EQ(answer(evidence_sign(host.app, signer, payload)),
              "The evidence record is too large.");
    EXPECT_EQ(answer(evidence_verify(pem, sig.value(), payload)), "false");

    const std::string good = evidence_sign(host.app, signer, "{\"a\":1}").value();
    const std::string short_sig = base64_encode(base64_decode(good).value().substr(0, 63));
    const std::string p256 =
        "-----BEGIN PUBLIC KEY-----\n"
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEKYvQFBIq1cp2APz1OCowjCM6237O\n"
        "PnTrWY0smsvmyYHdz3FiQK6tcP0N+U5/L2IombF3ARVF1yWqekokUwRpvw==\n"
        "-----END PUBLIC KEY-----\n";
    struct Case {
        std::string name, key, sig, payload;
        bool valid;
    };
    const Case cases[] = {
        {"correct", pem, good, "{\"a\":1}", true},
        {"payload differs in one character", pem, good, "{\"a\":2}", false},
        {"63-byte signature", pem, short_sig, "{\"a\":1}", false},
        {"not Base64", pem, "not base64 at all", "{\"a\":1}", false},
        {"P-256 key", p256, good, "{\"a\":1}", false},
        {"not PEM", "hello", good, "{\"a\":1}", false},
        {"private key instead", plain_identity(5).private_pem, good, "{\"a\":1}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(evidence_verify(c.key, c.sig, c.payload)), c.valid ? "true" : "false")
            << c.name;
}

// The decoder must not read bytes past ASCII as letters: a valid signature whose "//" is
// written as "é" (two bytes 0xC3 0xA9) is no longer the same text and must not verify.
TEST_F(Evidence, VerifyRefusesNonStandardBase64OfAValidSignature) {
    const json id = evidence_identity(host.app, std::nullopt).value();
    const std::string signer = id["signerId"], pem = id["publicSpki"];
    std::string payload, sig;
    for (int i = 0; i < 20000 && sig.find("//") == std::string::npos; ++i) {
        payload = "{\"n\":" + std::to_string(i) + "}";
        sig = evidence_sign(host.app, signer, payload).value().get<std::string>();
    }
    ASSERT_NE(sig.find("//"), std::string::npos);
    EXPECT_EQ(answer(evidence_verify(pem, sig, payload)), "true");
    std::string rewritten = sig;
    rewritten.replace(rewritten.find("//"), 2, "\xc3\xa9");
    EXPECT_EQ(answer(evidence_verify(pem, rewritten, payload)), "false");
    std::string high = sig;
    high[high.find('/')] = '\x80';
    EXPECT_EQ(answer(evidence_verify(pem, high, payload)), "false");
}

// ---- the OpenSSL command line, both ways ----

int run(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Evidence, OpenSslCommandLineVerifiesHostSignatures) {
    const json id = evidence_identity(host.app, std::nullopt).value();
    const std::string payload = "{\"events\":[],\"owner\":\"Ana\"}";
    const std::string sig = evidence_sign(host.app, id["signerId"], payload).value();
    write_file(host.dir / "pub.pem", id["publicSpki"]);
    write_file(host.dir / "payload", payload);
    write_file(host.dir / "sig", base64_decode(sig).value());
    const std::string d = host.dir.path().string();
    EXPECT_EQ(run("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/pub.pem -sigfile " + d +
                  "/sig -in " + d + "/payload"),
              0);
    write_file(host.dir / "payload", payload + " ");
    EXPECT_NE(run("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/pub.pem -sigfile " + d +
                  "/sig -in " + d + "/payload"),
              0);
}

TEST_F(Evidence, HostVerifiesAndUsesOpenSslCommandLineKeys) {
    const std::string d = host.dir.path().string();
    ASSERT_EQ(run("openssl genpkey -algorithm ed25519 -out " + d + "/key.pem"), 0);
    ASSERT_EQ(run("openssl pkey -in " + d + "/key.pem -pubout -out " + d + "/pub.pem"), 0);
    write_file(host.dir / "payload", "signed elsewhere");
    ASSERT_EQ(run("openssl pkeyutl -sign -rawin -inkey " + d + "/key.pem -in " + d +
                  "/payload -out " + d + "/sig"),
              0);
    const std::string pub = read_file(host.dir / "pub.pem");
    const std::string sig = base64_encode(read_file(host.dir / "sig"));
    EXPECT_EQ(answer(evidence_verify(pub, sig, "signed elsewhere")), "true");
    // An identity file written with those keys signs the same way (Ed25519 is deterministic).
    const std::string signer = signer_id_for_public_pem(pub);
    put(primary(), json{{"publicKey", pub},
                        {"privateKey", read_file(host.dir / "key.pem")},
                        {"signerId", signer}}
                       .dump());
    EXPECT_EQ(answer(evidence_sign(host.app, signer, "signed elsewhere")), json(sig).dump());
}

// ---- strict verification ----

// OpenSSL accepts a signature whose R and public key are small-order points; strict
// verification must not.
TEST(StrictVerify, RefusesSmallOrderForgeryThatOpenSslAccepts) {
    const std::string identity_point = from_hex("01" + std::string(62, '0'));
    const std::string forged = identity_point + std::string(32, '\0');  // R = identity, S = 0
    const std::string message = "any message at all";
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(identity_point.data()),
        32);
    ASSERT_NE(key, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key), 1);
    const int openssl =
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(forged.data()), 64,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    EXPECT_EQ(openssl, 1) << "OpenSSL no longer accepts the forged vector";
    const std::string pem = ed25519_public_pem(identity_point).value();
    EXPECT_EQ(answer(evidence_verify(pem, base64_encode(forged), message)), "false");
}

TEST(StrictVerify, EveryWycheproofVectorGetsItsExpectedAnswer) {
    // Project Wycheproof's vectors, vendored with their licence beside the other fixtures.
    const fs::path file =
        fs::path(TALVO_SOURCE_DIR) / "tests/fixtures/wycheproof/ed25519_test.json";
    const std::string text = read_file(file);
    ASSERT_FALSE(text.empty()) << "missing " << file;
    const json suite = json::parse(text);
    int checked = 0;
    for (const auto& group : suite["testGroups"]) {
        const std::string pem = group["publicKeyPem"];
        for (const auto& t : group["tests"]) {
            const bool expected = t["result"] == "valid";
            const std::string sig = base64_encode(from_hex(t["sig"]));
            auto r = evidence_verify(pem, sig, from_hex(t["msg"]));
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value().get<bool>(), expected)
                << "tcId " << t["tcId"] << " " << t["comment"];
            ++checked;
        }
    }
    EXPECT_EQ(checked, suite["numberOfTests"].get<int>());
}

}  // namespace
}  // namespace talvo::commands
