// The real key store over the Secret Service. The test command runs these under a private
// session bus with an unlocked gnome-keyring; without a bus they fail rather than skip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../app.h"
#include "../crypto.h"
#include "../platform/secret/secret_key_store.h"

namespace talvo::platform {
namespace {

std::string unique_account() {
    return "test-" + random_uuid_v4().value();
}

TEST(SecretKeyStore, StoresFindsReplacesAndRemoves) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run under the test command, which starts a private session bus and keyring";
    auto store = make_secret_key_store();
    const std::string account = unique_account();
    auto missing = store->find(kBundleIdentifier, account);
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value());

    const std::string pem =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n";
    ASSERT_TRUE(store->store(kBundleIdentifier, account, "Talvo Voduz signing key", pem).ok());
    EXPECT_EQ(store->find(kBundleIdentifier, account).value().value_or(""), pem);
    // Storing again under the same account replaces the item.
    ASSERT_TRUE(
        store->store(kBundleIdentifier, account, "Talvo Voduz signing key", pem + "2").ok());
    EXPECT_EQ(store->find(kBundleIdentifier, account).value().value_or(""), pem + "2");
    // Another service with the same account is another item.
    EXPECT_FALSE(store->find("com.example.other", account).value());

    ASSERT_TRUE(store->remove(kBundleIdentifier, account).ok());
    EXPECT_FALSE(store->find(kBundleIdentifier, account).value());
    EXPECT_TRUE(store->remove(kBundleIdentifier, account).ok());  // nothing to remove is fine
}

TEST(SecretKeyStore, WithoutSecretServiceEveryCallFails) {
    // A bus that does not exist, in a fresh process: a forked copy of this one would inherit
    // its live bus connection.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvo-bus", 1);
            auto store = make_secret_key_store();
            auto found = store->find(kBundleIdentifier, "x");
            auto stored = store->store(kBundleIdentifier, "x", "label", "secret");
            std::fprintf(stderr, "find: %s\nstore: %s\n", found.ok() ? "ok" : found.error().c_str(),
                         stored.ok() ? "ok" : stored.error().c_str());
            std::exit(!found.ok() && !stored.ok() ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "find: .+\nstore: .+");
}

}  // namespace
}  // namespace talvo::platform
