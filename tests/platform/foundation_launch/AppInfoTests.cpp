/*
 * Tests AppInfo, which locates the resource directory, reads text values from its Info.json and
 * resolves resource paths within it. It also covers replacing the process-wide instance returned
 * by main(). Each test builds its own layout in a TempDir, and LogCapture checks how much a broken
 * info file logs.
 */
#include "platform/foundation/AppInfo.hpp"

#include "platform/foundation/Log.hpp"
#include "tests/platform/foundation/TempDir.hpp"

#include <gtest/gtest.h>

using platform::AppInfo;
using testsupport::TempDir;
using testsupport::writeText;

namespace {

TEST(AppInfo, FindsResourcesBesideTheProgramThenUnderShare) {
    TempDir root;
    auto bin = root / "bin";
    std::filesystem::create_directories(bin);
    EXPECT_TRUE(AppInfo::findResourceDirectory(bin).empty());
    std::filesystem::create_directories(root / "share" / "quorvellan");
    // With no bin/resources, the lookup falls back to share/quorvellan beside the parent of the
    // program directory.
    EXPECT_EQ(AppInfo::findResourceDirectory(bin), root / "share" / "quorvellan");
    std::filesystem::create_directories(bin / "resources");
    EXPECT_EQ(AppInfo::findResourceDirectory(bin), bin / "resources"); // the build tree's copy wins
    // An empty program directory finds nothing and does not fail.
    EXPECT_TRUE(AppInfo::findResourceDirectory({}).empty());
    EXPECT_FALSE(AppInfo::executableDirectory().empty());
}

TEST(AppInfo, ReadsTextValuesOfTheInfoFile) {
    TempDir dir;
    writeText(dir / "Info.json",
              R"({"CFBundleShortVersionString":"2.3","CFBundleVersion":"45","QuorvellanAppStoreID":12,)"
              R"("QuorvellanPrivacyPolicyURL":"https://example.invalid/p"})");
    auto info = AppInfo::atDirectory(dir.path());
    EXPECT_EQ(info->shortVersion(), "2.3");
    EXPECT_EQ(info->buildVersion(), "45");
    EXPECT_EQ(info->string("QuorvellanPrivacyPolicyURL"), "https://example.invalid/p");
    EXPECT_FALSE(info->string("QuorvellanAppStoreID")); // a number is not text
    EXPECT_FALSE(info->string("QuorvellanTermsOfUseURL"));
}

TEST(AppInfo, AMissingOrBrokenInfoFileGivesNoValues) {
    TempDir dir;
    {
        platform::LogCapture log;
        EXPECT_FALSE(AppInfo::atDirectory(dir.path())->shortVersion());
        EXPECT_TRUE(log.lines().empty()); // an app without an info file is not an error
        EXPECT_FALSE(AppInfo::atDirectory({})->shortVersion());
    }
    // A non-object, a truncated object and invalid bytes each give no values and log exactly one
    // line.
    for (const char* text : {"[1,2]", "{\"CFBundleVersion\":", "\xff\xfe"}) {
        writeText(dir / "Info.json", text);
        platform::LogCapture log;
        EXPECT_FALSE(AppInfo::atDirectory(dir.path())->buildVersion()) << text;
        EXPECT_EQ(log.lines().size(), 1u) << text;
    }
    // One value of kMaxInfoFileBytes characters makes the file larger than the limit, so no values
    // are read.
    writeText(dir / "Info.json", "{\"CFBundleVersion\":\"" + std::string(AppInfo::kMaxInfoFileBytes, 'x') + "\"}");
    EXPECT_FALSE(AppInfo::atDirectory(dir.path())->buildVersion());
}

TEST(AppInfo, ResourcePathsStayInsideTheFolder) {
    TempDir dir;
    auto info = AppInfo::atDirectory(dir.path());
    EXPECT_EQ(info->resourcePath("images/a.png"), dir / "images/a.png");
    // Any path that leaves the folder through "..", is absolute, is empty, or has no folder to
    // resolve against gives an empty path.
    EXPECT_TRUE(info->resourcePath("../secret").empty());
    EXPECT_TRUE(info->resourcePath("a/../../b").empty());
    EXPECT_TRUE(info->resourcePath("/etc/passwd").empty());
    EXPECT_TRUE(info->resourcePath("").empty());
    EXPECT_TRUE(AppInfo::atDirectory({})->resourcePath("a.png").empty());
}

TEST(AppInfo, TheProcessInfoCanBeReplaced) {
    TempDir dir;
    writeText(dir / "Info.json", R"({"CFBundleVersion":"7"})");
    AppInfo::setMain(AppInfo::atDirectory(dir.path()));
    EXPECT_EQ(AppInfo::main().buildVersion(), "7");
    EXPECT_EQ(AppInfo::main().resourceDirectory(), dir.path());
    // Clearing the instance makes main() build a new one, here from the QV_RESOURCE_DIR variable,
    // which leads to the same folder and so the same build version.
    AppInfo::setMain(nullptr);
    {
        testsupport::ScopedEnv env("QV_RESOURCE_DIR", dir.path().c_str());
        EXPECT_EQ(AppInfo::main().resourceDirectory(), dir.path());
        EXPECT_EQ(AppInfo::main().buildVersion(), "7");
    }
    // Cleared again so later tests do not see an instance that points into this TempDir after it
    // is deleted.
    AppInfo::setMain(nullptr);
}

} // namespace
