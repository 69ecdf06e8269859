/*
 * Tests a string store keyed by account and a list of trusted desktops kept as one JSON array
 * under a single account, both running against an in-memory secret store. The fixture chains the
 * in-memory store, then a KeychainStore for one service, then a TrustedDesktopStore for one key.
 * It also counts change notifications whose object is this particular store. Tests read the raw
 * item straight from the secret store to check what was written, the order of entries and whether
 * an item exists at all. They cover failed writes, the shared instances, ordering on save and
 * remove, the JSON form, damaged entries, unreadable lists and names that cannot be encoded.
 */
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Json.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/security/SecretStore.hpp"

#include <gtest/gtest.h>

using quorvellan::KeychainStore;
using quorvellan::TrustedDesktopCredential;
using quorvellan::TrustedDesktopStore;

namespace {

// These are the service and account under which the list is stored; item() and storedIds() read
// them directly, bypassing the store under test.
constexpr std::string_view kService = "app.quorvellan.ios";
constexpr std::string_view kKey = "quor-vellan-trusted-desktops-v1";

class KeychainTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the secret store must come before the
    // keychain that is given its raw pointer, and the keychain before the store built on it. It is
    // a shared_ptr so it can also be installed with setSharedForTesting.
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
    KeychainStore keychain{std::string(kService), secrets.get()};
    TrustedDesktopStore store{std::string(kKey), keychain};
    int notifications = 0;
    platform::ObserverRegistration observer{
        platform::NotificationCenter::defaultCenter(),
        platform::NotificationCenter::defaultCenter().addObserver(TrustedDesktopStore::didChangeNotification,
                                                                  [this](const platform::Notification& n) {
                                                                      // Only notifications from this store are counted, so
                                                                      // a change made through a shared instance in another
                                                                      // test cannot shift the counts.
                                                                      if (n.object == &store) ++notifications;
                                                                  })};

    // Returns nullopt when the account holds no item, which the tests treat as different from an
    // empty list.
    std::optional<std::string> item() { return secrets->get(kService, kKey); }
    // Gives the ids in stored array order, not the sorted order allCredentials returns; an empty
    // result means there is no item.
    std::vector<std::string> storedIds() {
        std::vector<std::string> ids;
        auto text = item();
        if (!text) return ids;
        auto parsed = platform::parseJson(*text);
        for (auto& e : parsed->as_array()) ids.emplace_back(e.as_object().at("id").as_string());
        return ids;
    }
};

// Every test credential has the same URL and a token derived from its id, so equality checks turn
// on the id, the name and the fingerprint. The fingerprint is absent by default, and the JSON test
// shows an absent one is left out.
TrustedDesktopCredential desk(std::string id, std::string name, std::optional<std::string> fp = std::nullopt) {
    return {id, name, "http://10.0.0.2:4177", "token-" + id, fp};
}

// A second set overwrites the first, and removing an account that is already gone still reports
// success.
TEST_F(KeychainTest, StringValuesByAccount) {
    EXPECT_EQ(keychain.string("quor-vellan-token"), std::nullopt);
    EXPECT_TRUE(keychain.set("first", "quor-vellan-token"));
    EXPECT_TRUE(keychain.set("second", "quor-vellan-token"));
    EXPECT_EQ(keychain.string("quor-vellan-token"), "second");
    EXPECT_EQ(secrets->get(kService, "quor-vellan-token"), "second");
    EXPECT_TRUE(keychain.remove("quor-vellan-token"));
    EXPECT_TRUE(keychain.remove("quor-vellan-token"));
    EXPECT_EQ(keychain.string("quor-vellan-token"), std::nullopt);
    // A stored value that cannot be read as text comes back as absent rather than as raw bytes.
    secrets->set(kService, "quor-vellan-server", "\xff\xfe");
    EXPECT_EQ(keychain.string("quor-vellan-server"), std::nullopt);
}

// While the store is failing, set and remove return false and reads return nullopt. Once it
// recovers, the earlier value is still there. The log names the account but never the value.
TEST_F(KeychainTest, FailedWriteIsReportedAndLoggedWithoutTheValue) {
    keychain.set("old", "quor-vellan-token");
    platform::LogCapture log;
    secrets->setFailing(true);
    EXPECT_FALSE(keychain.set("s3cr3t-token", "quor-vellan-token"));
    EXPECT_FALSE(keychain.remove("quor-vellan-token"));
    EXPECT_EQ(keychain.string("quor-vellan-token"), std::nullopt);
    secrets->setFailing(false);
    EXPECT_EQ(keychain.string("quor-vellan-token"), "old");
    EXPECT_TRUE(log.contains("quor-vellan-token"));
    EXPECT_FALSE(log.contains("s3cr3t"));
}

// Installs the fixture's store as the shared one and resets it at the end, so later tests do not
// write into this map.
TEST_F(KeychainTest, SharedInstancesUseTheSharedStoreAndService) {
    platform::SecretStore::setSharedForTesting(secrets);
    EXPECT_EQ(KeychainStore::shared().service(), "app.quorvellan.ios");
    TrustedDesktopStore::shared().save(desk("d1", "Desk"));
    EXPECT_TRUE(secrets->get(kService, kKey).has_value());
    TrustedDesktopStore::shared().removeAll();
    platform::SecretStore::setSharedForTesting(nullptr);
}

// The steps run in sequence on one store, so each expected id list and notification count is
// cumulative. Every call notifies, including a removeAll on an empty store and a remove that
// matches nothing.
TEST_F(KeychainTest, TrustedDesktopBehaviours) {
    struct Step {
        const char* what;
        std::function<void(TrustedDesktopStore&)> op;
        std::vector<std::string> ids; // stored order afterwards; empty = no item at all
        int notified;                 // notifications so far
    };
    // For example, saving "a" again drops the old entry and appends the new one, so a,b,c becomes
    // b,c,a. Removing "B" matches nothing because "b" differs in case.
    const Step steps[] = {
        {"empty store removeAll notifies", [](auto& s) { s.removeAll(); }, {}, 1},
        {"save a", [](auto& s) { s.save(desk("a", "A")); }, {"a"}, 2},
        {"save b", [](auto& s) { s.save(desk("b", "B")); }, {"a", "b"}, 3},
        {"save c", [](auto& s) { s.save(desk("c", "C")); }, {"a", "b", "c"}, 4},
        {"save a again moves it to the end", [](auto& s) { s.save(desk("a", "A2")); }, {"b", "c", "a"}, 5},
        {"remove an unknown id still rewrites and notifies", [](auto& s) { s.remove("zzz"); }, {"b", "c", "a"}, 6},
        {"ids are case-sensitive", [](auto& s) { s.remove("B"); }, {"b", "c", "a"}, 7},
        {"remove b", [](auto& s) { s.remove("b"); }, {"c", "a"}, 8},
        {"remove c", [](auto& s) { s.remove("c"); }, {"a"}, 9},
        {"removing the last deletes the item", [](auto& s) { s.remove("a"); }, {}, 10},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.op(store);
        EXPECT_EQ(storedIds(), step.ids);
        // The item exists exactly when the list is non-empty: removing the last entry deletes the
        // item instead of storing an empty array.
        EXPECT_EQ(item().has_value(), !step.ids.empty());
        EXPECT_EQ(notifications, step.notified);
    }
    EXPECT_TRUE(store.allCredentials().empty());
    EXPECT_EQ(store.credential("a"), std::nullopt);
}

TEST_F(KeychainTest, SavedAgainReplacesEveryEntryWithThatId) {
    // Two entries with one id can only come from outside; a save leaves exactly one.
    secrets->set(kService, kKey,
                 "[{\"id\":\"x\",\"name\":\"1\",\"url\":\"u\",\"token\":\"t\"},{\"id\":\"y\",\"name\":\"2\",\"url\":\"u\",\"token\":\"t\"},"
                 "{\"id\":\"x\",\"name\":\"3\",\"url\":\"u\",\"token\":\"t\"}]");
    // With duplicate ids, credential returns the first match. A save then drops both "x" entries
    // and appends one, giving y,x.
    EXPECT_EQ(store.credential("x")->name, "1");
    store.save(desk("x", "new"));
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(store.credential("x")->name, "new");
}

// allCredentials sorts by name ignoring case, and the sort is stable, so "alpha", saved first,
// stays ahead of "ALPHA".
TEST_F(KeychainTest, SortedByNameIgnoringCaseStable) {
    store.save(desk("1", "alpha"));
    store.save(desk("2", "Beta"));
    store.save(desk("3", "ALPHA"));
    std::vector<std::string> names;
    for (auto& c : store.allCredentials()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA", "Beta"}));
}

TEST_F(KeychainTest, JsonFormOmitsAnAbsentFingerprint) {
    store.save(desk("d1", "Desk"));
    store.save(desk("d2", "Other", "ab:CD"));
    // The keys are written in the order id, name, url, token and then certificateSha256, and the
    // last key appears only when a fingerprint is present. Both entries read back equal to what
    // was saved.
    EXPECT_EQ(item(), "[{\"id\":\"d1\",\"name\":\"Desk\",\"url\":\"http://10.0.0.2:4177\",\"token\":\"token-d1\"},"
                      "{\"id\":\"d2\",\"name\":\"Other\",\"url\":\"http://10.0.0.2:4177\",\"token\":\"token-d2\","
                      "\"certificateSha256\":\"ab:CD\"}]");
    EXPECT_EQ(store.credential("d1"), desk("d1", "Desk"));
    EXPECT_EQ(store.credential("d2"), desk("d2", "Other", "ab:CD"));
}

TEST_F(KeychainTest, OneDamagedEntryDoesNotCostTheOthers) {
    // Of four entries, the one with no token and the one whose fingerprint is a number are
    // skipped. A null fingerprint reads as absent, so two entries survive, sorted A then N.
    secrets->set(kService, kKey,
                 "[{\"id\":\"a\",\"name\":\"A\",\"url\":\"u\",\"token\":\"ta\"},"
                 "{\"id\":\"bad\",\"name\":\"B\",\"url\":\"u\"},"
                 "{\"id\":\"n\",\"name\":\"N\",\"url\":\"u\",\"token\":\"tn\",\"certificateSha256\":null},"
                 "{\"id\":\"c\",\"name\":\"C\",\"url\":\"u\",\"token\":\"super-secret\",\"certificateSha256\":7}]");
    platform::LogCapture log;
    auto all = store.allCredentials();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "a");
    EXPECT_EQ(all[1].certificateSha256, std::nullopt);
    EXPECT_TRUE(log.contains("skipped 2"));
    EXPECT_FALSE(log.contains("super-secret"));
    // The rewrite keeps only the entries that were readable, so "bad" and "c" leave the item for
    // good.
    store.save(desk("new", "New"));
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "n", "new"}));
}

TEST_F(KeychainTest, UnreadableListReadsAsEmpty) {
    // The cases are text that is not JSON, an object instead of an array, an array of non-objects,
    // and bytes that are not text. Each reads as an empty list and leaves the raw item unchanged.
    for (const char* text : {"not json", "{\"id\":\"a\"}", "[1,2]", "\xff"}) {
        SCOPED_TRACE(text);
        secrets->set(kService, kKey, text);
        EXPECT_TRUE(store.allCredentials().empty());
        EXPECT_EQ(item(), text); // left untouched by reading
    }
}

// When the list cannot be encoded, the save writes nothing and posts no notification, so the
// earlier item survives intact.
TEST_F(KeychainTest, UnencodableListIsNotStoredNorAnnounced) {
    store.save(desk("a", "A"));
    const int before = notifications;
    store.save(desk("b", "bad \xff name"));
    EXPECT_EQ(storedIds(), std::vector<std::string>{"a"});
    EXPECT_EQ(notifications, before);
}

} // namespace
