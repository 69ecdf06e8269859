/*
 * Tests the file helpers. writeAtomically replaces a file's bytes and mode in one step, or leaves
 * the old entry untouched, and leaves no temporary beside it. readAll reports a missing file as an
 * error code. ensureDirectory creates nested directories and resets the mode of one that already
 * exists. xdgBaseDirectory takes an XDG variable only when it is absolute, falling back under
 * HOME.
 */
#include "platform/foundation/AtomicFile.hpp"

#include "tests/platform/foundation/TempDir.hpp"

#include <gtest/gtest.h>

namespace files = platform::files;
using testsupport::TempDir;

TEST(AtomicFile, ReplacesContentsAndModeWithoutLeavingTemporaries) {
    TempDir dir;
    auto file = dir / "f.json";
    testsupport::writeText(file, "old contents that are longer");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    // The string is built with an explicit length so the embedded NUL and the bytes after it are
    // written. The mode 0644 must become 0600.
    ASSERT_TRUE(files::writeAtomically(file, std::string("new\0bytes", 9), 0600));
    EXPECT_EQ(testsupport::readText(file), std::string("new\0bytes", 9));
    EXPECT_EQ(testsupport::permissions(file), 0600u);
    int entries = 0;
    // Counting directory entries shows that no temporary file survived the rename.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    auto file = dir / "f";
    std::filesystem::create_directory(file); // rename cannot replace a directory with a file
    auto r = files::writeAtomically(file, "x", 0600);
    EXPECT_FALSE(r);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    // A missing parent directory is not created, so the write fails.
    EXPECT_FALSE(files::writeAtomically(dir / "missing-dir" / "f", "x", 0600));
}

TEST(AtomicFile, ReadsAndReportsMissingFiles) {
    TempDir dir;
    auto missing = files::readAll(dir / "none");
    ASSERT_FALSE(missing);
    // The failure carries the errno-style code no_such_file_or_directory.
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    testsupport::writeText(dir / "a", "abc");
    EXPECT_EQ(files::readAll(dir / "a").value_or(""), "abc");
}

TEST(AtomicFile, DirectoriesAreCreatedAndClosed) {
    TempDir dir;
    auto d = dir / "x" / "y";
    ASSERT_TRUE(files::ensureDirectory(d, 0700));
    EXPECT_EQ(testsupport::permissions(d), 0700u);
    // Loosening the mode to 0755 and calling again shows an existing directory is set back to
    // 0700, not merely accepted.
    std::filesystem::permissions(d, std::filesystem::perms(0755));
    ASSERT_TRUE(files::ensureDirectory(d, 0700));
    EXPECT_EQ(testsupport::permissions(d), 0700u);
}

TEST(AtomicFile, XdgDirectoriesMustBeAbsolute) {
    testsupport::ScopedEnv home("HOME", "/home/someone");
    {
        testsupport::ScopedEnv xdg("XDG_DATA_HOME", "/data");
        EXPECT_EQ(files::xdgBaseDirectory("XDG_DATA_HOME", ".local/share"), "/data");
    }
    {
        // A relative value is ignored, and the path becomes HOME plus the fallback.
        testsupport::ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
        EXPECT_EQ(files::xdgBaseDirectory("XDG_DATA_HOME", ".local/share"), "/home/someone/.local/share");
    }
    testsupport::ScopedEnv noHome("HOME", nullptr);
    testsupport::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    // With neither variable set there is no base directory, so the result is empty.
    EXPECT_TRUE(files::xdgBaseDirectory("XDG_DATA_HOME", ".local/share").empty());
}
