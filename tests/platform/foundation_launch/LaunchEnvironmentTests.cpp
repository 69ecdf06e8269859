/*
 * Checks how a launch environment is built from main's argc, argv and envp, and how its arguments
 * are then queried by whole name or by prefix.
 */
#include "platform/foundation/LaunchEnvironment.hpp"

#include <gtest/gtest.h>

using platform::LaunchEnvironment;

namespace {

TEST(LaunchEnvironment, FromMainSkipsTheProgramAndMalformedEnvironment) {
    const char* argv[] = {"/usr/bin/quorvellan", "--preview", "--preview-page=music", nullptr};
    const char* envp[] = {"HOME=/home/a", "EMPTY=", "NOEQUALS", "=novalue", "A=b=c", "HOME=/second", nullptr};
    // An argc of 3 covers the program path and two arguments, and envp is read up to its null
    // entry.
    auto env = LaunchEnvironment::fromMain(3, argv, envp);
    EXPECT_EQ(env.programPath(), "/usr/bin/quorvellan");
    EXPECT_EQ(env.arguments(), (std::vector<std::string>{"--preview", "--preview-page=music"}));
    EXPECT_EQ(env.environment("HOME"), "/home/a"); // the first definition, as getenv finds it
    EXPECT_EQ(env.environment("EMPTY"), "");       // set but empty is not absent
    EXPECT_EQ(env.environment("A"), "b=c");
    EXPECT_FALSE(env.environment("NOEQUALS"));
    EXPECT_FALSE(env.environment(""));
    // Three variables remain: HOME once, EMPTY and A. The entries with no name or no equals sign
    // are dropped, and the later HOME is not added a second time.
    EXPECT_EQ(env.environmentVariables().size(), 3u);

    auto none = LaunchEnvironment::fromMain(0, nullptr, nullptr);
    EXPECT_TRUE(none.arguments().empty());
    EXPECT_TRUE(none.environmentVariables().empty());
}

TEST(LaunchEnvironment, ArgumentsMatchWholeOrByPrefix) {
    LaunchEnvironment env({"--preview-page=music", "--preview", "--preview-page=clock", "--pairing-previewx"}, {});
    EXPECT_TRUE(env.hasArgument("--preview"));
    EXPECT_FALSE(env.hasArgument("--pairing-preview")); // whole arguments only
    EXPECT_FALSE(env.hasArgument("--preview-page"));
    // Matching is by prefix and returns the rest of the earliest matching argument, so clock is
    // never reached.
    EXPECT_EQ(env.argumentValue("--preview-page="), "music"); // the first one
    EXPECT_EQ(LaunchEnvironment({"--preview-page="}, {}).argumentValue("--preview-page="), "");
    EXPECT_FALSE(env.argumentValue("--device="));
}

} // namespace
