/*
 * Tests Defaults, a key-value store kept in memory or in a JSON object file. Typed getters convert
 * among booleans, integers and doubles but read any other kind as empty. Setters refuse values
 * that JSON or UTF-8 cannot hold. A saved file has private modes and no leftover temporary.
 * Unreadable files are logged, and corrupt ones are moved aside. standard() finds its file from
 * XDG_CONFIG_HOME or HOME and can be swapped out for tests.
 */
#include "platform/foundation/Defaults.hpp"

#include "platform/foundation/Log.hpp"
#include "tests/platform/foundation/TempDir.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::Defaults;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

TEST(Defaults, AbsentKeysReadAsEmptyValues) {
    auto d = Defaults::inMemory();
    EXPECT_FALSE(d->getBool("k"));
    EXPECT_EQ(d->getInteger("k"), 0);
    EXPECT_EQ(d->getDouble("k"), 0.0);
    EXPECT_FALSE(d->getString("k"));
    EXPECT_FALSE(d->getStringArray("k"));
    EXPECT_FALSE(d->objectExists("k"));
}

TEST(Defaults, ValuesOfEachKindRoundTripAndNumbersReadAsEachOther) {
    auto d = Defaults::inMemory();
    EXPECT_TRUE(d->setBool("flag", true));
    EXPECT_TRUE(d->setInteger("count", -42));
    EXPECT_TRUE(d->setDouble("ratio", 2.75));
    EXPECT_TRUE(d->setString("name", "Desk \xC3\xA9"));
    EXPECT_TRUE(d->setStringArray("list", {"a", "", "b"}));
    EXPECT_TRUE(d->getBool("flag"));
    // Numbers cross kinds: true reads as 1, -42 reads as true and as -42.0, and 2.75 reads as the
    // integer 2.
    EXPECT_EQ(d->getInteger("flag"), 1);
    EXPECT_EQ(d->getInteger("count"), -42);
    EXPECT_TRUE(d->getBool("count"));
    EXPECT_EQ(d->getDouble("count"), -42.0);
    EXPECT_EQ(d->getDouble("ratio"), 2.75);
    EXPECT_EQ(d->getInteger("ratio"), 2);
    EXPECT_EQ(d->getString("name"), "Desk \xC3\xA9");
    EXPECT_EQ(d->getStringArray("list"), (std::vector<std::string>{"a", "", "b"}));
    // Another kind reads as the empty value, never as a guess.
    EXPECT_FALSE(d->getBool("name"));
    EXPECT_FALSE(d->getString("count"));
    EXPECT_FALSE(d->getStringArray("name"));
    // A false flag still exists, so objectExists tells a stored false from an absent key.
    EXPECT_TRUE(d->setBool("flag", false));
    EXPECT_TRUE(d->objectExists("flag"));
    EXPECT_FALSE(d->getBool("flag"));
    EXPECT_TRUE(d->remove("flag"));
    EXPECT_FALSE(d->objectExists("flag"));
    // Removing a key that was never set still reports success.
    EXPECT_TRUE(d->remove("never-set"));
}

TEST(Defaults, RefusesValuesThatJsonCannotHoldWithoutChangingAnything) {
    TempDir dir;
    auto file = dir / "defaults.json";
    auto d = Defaults::atFile(file);
    ASSERT_TRUE(d->setDouble("x", 1.5));
    // NaN and infinity have no JSON form. 0xFF, the overlong C0 80 in a list, and the bad key are
    // not valid UTF-8. Each refusal leaves 1.5 in place both in memory and in the file, as the
    // reopen shows.
    EXPECT_FALSE(d->setDouble("x", std::nan("")));
    EXPECT_FALSE(d->setDouble("x", std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(d->setString("x", "bad \xFF bytes"));
    EXPECT_FALSE(d->setStringArray("x", {"ok", "\xC0\x80"}));
    EXPECT_FALSE(d->setBool("key \xFF", true));
    EXPECT_EQ(d->getDouble("x"), 1.5);
    EXPECT_EQ(Defaults::atFile(file)->getDouble("x"), 1.5);
}

TEST(Defaults, PersistsPrivatelyAndAtomically) {
    TempDir dir;
    auto file = dir / "quorvellan" / "defaults.json";
    {
        auto d = Defaults::atFile(file);
        d->setBool("tolvaren-clipboard-sharing-enabled", true);
        // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so it must
        // be written and read back as an integer.
        d->setInteger("n", 9007199254740993); // beyond double precision: must stay an integer
        // Quote, backslash and newline must survive JSON escaping.
        d->setString("s", "x\"y\\z\n");
        d->remove("missing");
    }
    auto again = Defaults::atFile(file);
    EXPECT_TRUE(again->getBool("tolvaren-clipboard-sharing-enabled"));
    EXPECT_EQ(again->getInteger("n"), 9007199254740993);
    EXPECT_EQ(again->getString("s"), "x\"y\\z\n");
    // The file gets mode 0600 and the directory created for it gets 0700.
    EXPECT_EQ(testsupport::permissions(file), 0600u);
    EXPECT_EQ(testsupport::permissions(file.parent_path()), 0700u);
    // Only the file itself: no temporary file left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Defaults, DoublesReadBackExactlyAfterARestart) {
    TempDir dir;
    const auto file = dir / "prefs.json";
    // Values whose shortest text the JSON library alone reads one unit in the last place off.
    const double values[] = {4.4444444444444444e+23, 1.3927926388013963e-143, 5.409760742964738e+124, 0.1};
    {
        auto d = Defaults::atFile(file);
        for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_TRUE(d->setDouble("v" + std::to_string(i), values[i]));
    }
    auto again = Defaults::atFile(file);
    // EXPECT_EQ on doubles requires bit-identical values after the file is reopened.
    for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(again->getDouble("v" + std::to_string(i)), values[i]) << i;
}

TEST(Defaults, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
    TempDir dir;
    auto file = dir / "defaults.json";
    for (std::string bad :
         {std::string("{\"flag\": tru"), std::string("[1,2]"), std::string("\xFF\xFE"), std::string("")}) {
        writeText(file, bad);
        platform::LogCapture log;
        auto d = Defaults::atFile(file);
        EXPECT_FALSE(d->objectExists("flag"));
        // Each bad file yields exactly one log line, and that line mentions "unreadable".
        ASSERT_EQ(log.lines().size(), 1u) << bad;
        EXPECT_NE(log.lines()[0].find("unreadable"), std::string::npos);
        // The bad contents move to the same path with .corrupt appended, and nothing is left at
        // the original path.
        auto aside = file;
        aside += ".corrupt";
        EXPECT_EQ(readText(aside), bad);
        EXPECT_FALSE(std::filesystem::exists(file));
        // The next change writes a fresh, valid file.
        d->setBool("flag", true);
        EXPECT_TRUE(Defaults::atFile(file)->getBool("flag"));
        std::filesystem::remove(file);
    }
}

TEST(Defaults, ValuesOfOtherKindsSurviveARewrite) {
    TempDir dir;
    auto file = dir / "defaults.json";
    // Nested objects, nulls and other kinds the typed API never touches must be written back
    // unchanged when an unrelated key changes.
    writeText(file, R"({"nested":{"a":[1,null]},"nothing":null,"flag":true})");
    auto d = Defaults::atFile(file);
    EXPECT_TRUE(d->getBool("flag"));
    EXPECT_TRUE(d->objectExists("nothing"));
    d->setInteger("n", 3);
    auto root = boost::json::parse(readText(file)).as_object();
    EXPECT_EQ(boost::json::serialize(root.at("nested")), R"({"a":[1,null]})");
    EXPECT_TRUE(root.at("nothing").is_null());
    EXPECT_EQ(root.at("n").as_int64(), 3);
}

TEST(Defaults, IntegerListsTakeWholeNumbersOnly) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    // 4.0 counts as whole, but 18446744073709551615 is beyond int64, so the whole list "ok" is
    // refused. A fraction, a string, a bool or a lone number also fails the read, while an empty
    // list is a valid empty result.
    writeText(file, R"({"ok":[0,65534,4.0,18446744073709551615],"big":[18446744073709551615],"half":[1,2.5],)"
                    R"("text":[1,"2"],"flag":[true],"one":7,"empty":[]})");
    auto d = Defaults::atFile(file);
    EXPECT_FALSE(d->getIntegerArray("ok")); // the last one does not fit
    EXPECT_FALSE(d->getIntegerArray("big"));
    EXPECT_FALSE(d->getIntegerArray("half"));
    EXPECT_FALSE(d->getIntegerArray("text"));
    EXPECT_FALSE(d->getIntegerArray("flag"));
    EXPECT_FALSE(d->getIntegerArray("one"));
    EXPECT_EQ(d->getIntegerArray("empty"), std::vector<std::int64_t>{});
    EXPECT_TRUE(d->setIntegerArray("uids", {0, 65534, -1}));
    EXPECT_EQ(Defaults::atFile(file)->getIntegerArray("uids"), (std::vector<std::int64_t>{0, 65534, -1}));
    writeText(file, R"({"uids":[1000,4.0]})");
    // 4.0 is accepted and comes back as the integer 4.
    EXPECT_EQ(Defaults::atFile(file)->getIntegerArray("uids"), (std::vector<std::int64_t>{1000, 4}));
}

TEST(Defaults, WriteFailureKeepsTheValueForThisRunAndSaysWhy) {
    TempDir dir;
    // A plain file where the directory should be makes the save fail.
    writeText(dir / "blocker", "a file where the directory should be");
    auto d = Defaults::atFile(dir / "blocker" / "defaults.json");
    platform::LogCapture log;
    // The setter returns false and logs once, but the value stays readable for the rest of this
    // run.
    EXPECT_FALSE(d->setBool("flag", true));
    EXPECT_TRUE(d->getBool("flag"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(Defaults, AFileThatCannotBeReadIsNeverOverwritten) {
    TempDir dir;
    auto file = dir / "defaults.json";
    std::filesystem::create_directories(file / "inside"); // reading a directory fails with EISDIR
    platform::LogCapture log;
    auto d = Defaults::atFile(file);
    // Opening logs the read failure once. Later sets return false and leave the unreadable path as
    // it is, while still keeping the value in memory.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(d->setBool("flag", true));
    EXPECT_TRUE(d->getBool("flag"));
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

TEST(Defaults, StandardUsesTheXdgConfigDirectory) {
    TempDir dir;
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    // Clearing the standard instance makes standard() build a new one from the current
    // environment.
    Defaults::setStandardForTesting(nullptr);
    Defaults::standard().setString("k", "v");
    EXPECT_EQ(Defaults::atFile(dir / "quorvellan" / "defaults.json")->getString("k"), "v");

    testsupport::ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
    testsupport::ScopedEnv home("HOME", dir.path().c_str());
    // Without XDG_CONFIG_HOME the path falls under HOME/.config.
    EXPECT_EQ(Defaults::defaultPath(), dir / ".config" / "quorvellan" / "defaults.json");

    auto fake = Defaults::inMemory();
    // An installed store is what standard() returns until it is cleared again.
    Defaults::setStandardForTesting(fake);
    EXPECT_EQ(&Defaults::standard(), fake.get());
    Defaults::setStandardForTesting(nullptr);
}

TEST(Defaults, GetNumberTellsNumbersAndFlagsFromOtherKinds) {
    auto d = Defaults::inMemory();
    d->setBool("flag", true);
    d->setInteger("count", 7);
    d->setDouble("ratio", -0.5);
    d->setString("text", "2");
    d->setStringArray("list", {"1"});
    // getNumber returns any flag or number as a double and no value for strings, lists or absent
    // keys, unlike getDouble, which reads an absent key as 0.0.
    EXPECT_EQ(d->getNumber("flag"), 1.0);
    EXPECT_EQ(d->getNumber("count"), 7.0);
    EXPECT_EQ(d->getNumber("ratio"), -0.5);
    EXPECT_FALSE(d->getNumber("text"));
    EXPECT_FALSE(d->getNumber("list"));
    EXPECT_FALSE(d->getNumber("absent"));
}
