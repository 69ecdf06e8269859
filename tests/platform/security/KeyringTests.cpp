// Runs under with-keyring.sh: a private session bus with a real gnome-keyring Secret Service.
#include "platform/security/LibsecretStore.hpp"

#include "platform/foundation/Log.hpp"

#include <gtest/gtest.h>

using platform::LibsecretStore;
using platform::SecretStore;

namespace {
// Items written under this name go into the real keyring and outlive the test, so each test
// removes the items it sets before it ends.
const std::string kKeyringService = "app.quorvellan.ios";

class Keyring : public ::testing::Test {
  protected:
    // Skips rather than fails when no Secret Service answers, so the suite still passes when it is
    // run outside with-keyring.sh.
    void SetUp() override {
        if (!LibsecretStore::serviceAvailable())
            GTEST_SKIP() << "no Secret Service reachable on the session bus (run through with-keyring.sh)";
    }
    LibsecretStore store;
};
} // namespace

TEST_F(Keyring, SetGetReplaceRemove) {
    EXPECT_FALSE(store.get(kKeyringService, "quor-vellan-token"));
    // Removing an item that was never there still reports success, the same as the in-memory and
    // file back ends.
    EXPECT_TRUE(store.remove(kKeyringService, "quor-vellan-token"));
    ASSERT_TRUE(store.set(kKeyringService, "quor-vellan-token", "first"));
    ASSERT_TRUE(store.set(kKeyringService, "quor-vellan-token", "second"));
    EXPECT_EQ(store.get(kKeyringService, "quor-vellan-token"), "second");
    EXPECT_FALSE(store.get("other.service", "quor-vellan-token"));
    EXPECT_FALSE(store.get(kKeyringService, "quor-vellan-token-2"));
    ASSERT_TRUE(store.remove(kKeyringService, "quor-vellan-token"));
    EXPECT_FALSE(store.get(kKeyringService, "quor-vellan-token"));
}

TEST_F(Keyring, KeepsArbitraryBytesAndLongValues) {
    // The length is given explicitly so the embedded NUL survives; the C-string constructor would
    // stop at it and keep only "a".
    const std::string binary("a\0b\xFF\xFE", 5);
    ASSERT_TRUE(store.set(kKeyringService, "binary", binary));
    EXPECT_EQ(store.get(kKeyringService, "binary"), binary);
    std::string list = "[";
    // 200 entries of 28 to 30 bytes each, plus the opening bracket, make a value of 5,891 bytes,
    // far longer than any token.
    for (int i = 0; i < 200; ++i)
        list += R"({"id":"desk-)" + std::to_string(i) + R"(","token":"t"},)";
    // Overwrites the comma after the last entry, which closes the array.
    list.back() = ']';
    ASSERT_TRUE(store.set(kKeyringService, "quor-vellan-trusted-desktops-v1", list));
    EXPECT_EQ(store.get(kKeyringService, "quor-vellan-trusted-desktops-v1"), list);
    EXPECT_TRUE(store.remove(kKeyringService, "binary"));
    EXPECT_TRUE(store.remove(kKeyringService, "quor-vellan-trusted-desktops-v1"));
}

TEST_F(Keyring, SharedStoreChoosesTheServiceWithoutWarning) {
    // Clears the shared store so that shared() picks its back end during this test and does not
    // reuse one picked earlier.
    SecretStore::setSharedForTesting(nullptr);
    platform::LogCapture log;
    ASSERT_TRUE(SecretStore::shared().set(kKeyringService, "quor-vellan-server", "http://10.0.0.5:4177"));
    // Reading through a separate LibsecretStore shows that the shared store wrote into the Secret
    // Service and not into the fallback file.
    EXPECT_EQ(store.get(kKeyringService, "quor-vellan-server"), "http://10.0.0.5:4177");
    // When a service answers, choosing it logs nothing; only the fallback to the file warns.
    EXPECT_TRUE(log.lines().empty());
    store.remove(kKeyringService, "quor-vellan-server");
    // Resets again so that later tests do not inherit the store chosen here.
    SecretStore::setSharedForTesting(nullptr);
}
