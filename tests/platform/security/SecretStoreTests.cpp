/*
 * Checks the secret-store back ends that need no daemon. A value-parameterised contract suite runs
 * the same set, get, replace and remove sequence against an in-memory store and a file store kept
 * in a temporary directory made for each test. Further tests cover the in-memory store's failure
 * switch, the file store's permissions and persistence across instances, how it treats unreadable
 * files and failed writes, and how the shared store falls back to a private file when the session
 * bus is unreachable. Tests that touch the shared store clear it with setSharedForTesting(nullptr)
 * first and last.
 */
#include "platform/security/SecretStore.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/security/FileSecretStore.hpp"
#include "tests/platform/foundation/TempDir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::FileSecretStore;
using platform::MemorySecretStore;
using platform::SecretStore;
using testsupport::TempDir;

namespace {
const std::string kService = "app.quorvellan.ios";
// Eight bytes, with an embedded NUL and two bytes above 0x7F, so a back end that handles values as
// C strings or as text cannot round-trip it.
const std::string kBinary("tok\0en\xFF\xFE", 8);

// The contract every back end keeps, run against each of the ones that need no daemon.
struct StoreKind {
    const char* name;
    // Receives the test's temporary directory, so a file-backed store lives inside it and goes
    // away with it.
    std::function<std::shared_ptr<SecretStore>(const TempDir&)> make;
};

class SecretStoreContract : public ::testing::TestWithParam<StoreKind> {
  protected:
    TempDir dir;
    // Members are initialised in declaration order, so dir exists before make receives it;
    // swapping these two fields would hand make an unconstructed TempDir.
    std::shared_ptr<SecretStore> store = GetParam().make(dir);
};
} // namespace

TEST_P(SecretStoreContract, SetGetReplaceRemove) {
    EXPECT_FALSE(store->get(kService, "quor-vellan-token"));
    EXPECT_TRUE(store->remove(kService, "quor-vellan-token")); // absent counts as removed
    ASSERT_TRUE(store->set(kService, "quor-vellan-token", "first"));
    ASSERT_TRUE(store->set(kService, "quor-vellan-server", "http://10.0.0.5:4177"));
    ASSERT_TRUE(store->set(kService, "quor-vellan-token", "second"));
    EXPECT_EQ(store->get(kService, "quor-vellan-token"), "second");
    EXPECT_EQ(store->get(kService, "quor-vellan-server"), "http://10.0.0.5:4177");
    // Items are per service.
    EXPECT_FALSE(store->get("other.service", "quor-vellan-token"));
    // An empty value must read back as a present empty string, not as absent.
    ASSERT_TRUE(store->set(kService, "empty", ""));
    EXPECT_EQ(store->get(kService, "empty"), "");
    ASSERT_TRUE(store->set(kService, "binary", kBinary));
    EXPECT_EQ(store->get(kService, "binary"), kBinary);
    EXPECT_TRUE(store->remove(kService, "quor-vellan-token"));
    EXPECT_FALSE(store->get(kService, "quor-vellan-token"));
    // Removing one account leaves the other accounts of the same service in place.
    EXPECT_EQ(store->get(kService, "quor-vellan-server"), "http://10.0.0.5:4177");
}

// The last lambda names each instance after StoreKind::name, which gives test names such as
// Backends/SecretStoreContract.SetGetReplaceRemove/File.
INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreContract,
                         ::testing::Values(StoreKind{"Memory",
                                                     [](const TempDir&) {
                                                         return std::make_shared<MemorySecretStore>();
                                                     }},
                                           StoreKind{"File",
                                                     [](const TempDir& d) {
                                                         return std::make_shared<FileSecretStore>(
                                                             d / "quorvellan" / "secrets.json");
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemorySecretStore, FailingStoreReadsAbsentAndRefusesChanges) {
    MemorySecretStore store;
    store.set(kService, "a", "kept");
    store.setFailing(true);
    EXPECT_FALSE(store.get(kService, "a"));
    EXPECT_FALSE(store.set(kService, "a", "new"));
    EXPECT_FALSE(store.remove(kService, "a"));
    store.setFailing(false);
    // The value written before the failure is still there, so being in the failing state changes
    // what callers see but not what is stored.
    EXPECT_EQ(store.get(kService, "a"), "kept");
}

TEST(FileSecretStore, PersistsPrivatelyAcrossInstances) {
    TempDir dir;
    auto file = dir / "quorvellan" / "secrets.json";
    std::filesystem::create_directories(file.parent_path());
    // Opening the directory up to 0755 checks that the store tightens an existing directory to
    // 0700, and not only directories it creates itself.
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0755)); // made too open earlier
    {
        FileSecretStore store(file);
        ASSERT_TRUE(store.set(kService, "quor-vellan-token", kBinary));
        ASSERT_TRUE(store.set(kService, "quor-vellan-server", "http://desk.local:4177"));
        ASSERT_TRUE(store.remove(kService, "quor-vellan-server"));
    }
    EXPECT_EQ(testsupport::permissions(file), 0600u);
    EXPECT_EQ(testsupport::permissions(file.parent_path()), 0700u);
    // A new instance knows only what the file holds, so this shows that the set and the later
    // remove both reached disk.
    FileSecretStore again(file);
    EXPECT_EQ(again.get(kService, "quor-vellan-token"), kBinary);
    EXPECT_FALSE(again.get(kService, "quor-vellan-server"));
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1); // no temporary file left behind
}

TEST(FileSecretStore, UnreadableFileIsKeptAsideNotLost) {
    TempDir dir;
    auto file = dir / "secrets.json";
    auto aside = file;
    aside += ".corrupt";
    // The cases are truncated JSON, items given as an object, an item without a value, a value
    // that is not valid base64, and a top-level array; each must count as unreadable.
    for (std::string bad : {std::string("{\"items\": ["), std::string("{\"items\":{}}"),
                            std::string(R"({"items":[{"service":"s","account":"a"}]})"),
                            std::string(R"({"items":[{"service":"s","account":"a","value":"not base64!"}]})"),
                            std::string("[]")}) {
        testsupport::writeText(file, bad);
        platform::LogCapture log;
        FileSecretStore store(file);
        EXPECT_FALSE(store.get("s", "a")) << bad;
        ASSERT_EQ(log.lines().size(), 1u) << bad;
        EXPECT_NE(log.lines()[0].find("unreadable"), std::string::npos);
        // The bad bytes are kept unchanged under the .corrupt name. Each case overwrites what the
        // previous case kept there.
        EXPECT_EQ(testsupport::readText(aside), bad);
        ASSERT_TRUE(store.set("s", "a", "v"));
        // After the bad file is set aside, a write starts a fresh file that a new instance reads
        // back.
        EXPECT_EQ(FileSecretStore(file).get("s", "a"), "v");
        std::filesystem::remove(file);
    }
}

TEST(FileSecretStore, FailedWriteKeepsTheOldValue) {
    TempDir dir;
    // A regular file stands where the store's parent directory would have to be, so the directory
    // can never be created.
    testsupport::writeText(dir / "blocker", "");
    FileSecretStore store(dir / "blocker" / "secrets.json");
    platform::LogCapture log;
    EXPECT_FALSE(store.set(kService, "quor-vellan-token", "s3cr3t-value"));
    EXPECT_FALSE(store.get(kService, "quor-vellan-token"));
    // Whatever the failure logs must not include the value that was being written.
    EXPECT_FALSE(log.contains("s3cr3t-value"));

    auto file = dir / "ok" / "secrets.json";
    FileSecretStore good(file);
    ASSERT_TRUE(good.set(kService, "k", "old"));
    // Make the rename fail: the target path becomes a directory the new file cannot replace.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "sub");
    EXPECT_FALSE(good.set(kService, "k", "new"));
    // The rename that failed leaves the store reporting the old value, not the one it could not
    // save.
    EXPECT_EQ(good.get(kService, "k"), "old");
}

TEST(SecretStoreShared, FallsBackToThePrivateFileWithOneWarningWhenNoServiceAnswers) {
    TempDir dir;
    // A socket path that does not exist leaves no Secret Service to reach, and XDG_DATA_HOME
    // decides where the fallback file goes: quorvellan/secrets.json under it, as read back below.
    testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvellan-test-bus");
    testsupport::ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
    SecretStore::setSharedForTesting(nullptr);
    platform::LogCapture log;
    ASSERT_TRUE(SecretStore::shared().set(kService, "quor-vellan-token", "s3cr3t-value"));
    EXPECT_EQ(SecretStore::shared().get(kService, "quor-vellan-token"), "s3cr3t-value");
    // shared() is called twice but logs one line, so the warning is given once, when the back end
    // is chosen.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("warning"), std::string::npos);
    EXPECT_FALSE(log.contains("s3cr3t-value"));
    EXPECT_EQ(FileSecretStore(dir / "quorvellan" / "secrets.json").get(kService, "quor-vellan-token"),
              "s3cr3t-value");

    auto fake = std::make_shared<MemorySecretStore>();
    SecretStore::setSharedForTesting(fake);
    // An injected store is returned by shared() itself, which lets other tests put a memory store
    // in place of the real back end.
    EXPECT_EQ(&SecretStore::shared(), fake.get());
    SecretStore::setSharedForTesting(nullptr);
}
