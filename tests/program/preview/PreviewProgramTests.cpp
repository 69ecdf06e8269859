// `quorvellan --headless --screenshot FILE --preview --preview-page=preferences` shows the
// preferences page with no desktop: the panel's colour and the status dot's are found in the picture.
#include "tests/support/SanitizerEnvironment.hpp"
#include "platform/graphics/Image.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int runProgram(const std::vector<std::string>& args, const std::filesystem::path& home) {
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    qvtest::passSanitizerSettings(env);
    std::vector<std::string> argv = {QV_PROGRAM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto cstrs = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (auto& s : v) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    auto a = cstrs(argv), e = cstrs(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t countColour(const platform::Image& image, platform::Rgba8 colour, int tolerance) {
    std::size_t n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const auto p = image.pixel(x, y);
            if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
                std::abs(p.b - colour.b) <= tolerance)
                ++n;
        }
    return n;
}

TEST(PreviewProgram, HeadlessScreenshotOfThePreferencesPage) {
    const auto home = std::filesystem::temp_directory_path() / ("qv-preview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const auto shot = home / "preferences.png";
    ASSERT_EQ(runProgram({"--headless", "--screenshot", shot.string(), "--preview", "--preview-page=preferences"}, home), 0);
    auto image = platform::Image::readPng(shot.string());
    ASSERT_TRUE(image) << image.error();
    // The default phone at scale 3.
    EXPECT_EQ(image->pixelWidth(), 844 * 3);
    // Inside the panel, below the computer section (the spare height): the panel's "#111113".
    const auto inside = image->pixel(110 * 3, 220 * 3);
    EXPECT_EQ(inside.r, 0x11);
    EXPECT_EQ(inside.g, 0x11);
    EXPECT_EQ(inside.b, 0x13);
    // The red "not connected" dot (about 10 points across) and no amber demo dot.
    EXPECT_GT(countColour(*image, {0x8a, 0x1a, 0x1d, 255}, 2), 400u);
    EXPECT_LT(countColour(*image, {0xd3, 0x9b, 0x37, 255}, 2), 20u);
    std::filesystem::remove_all(home);
}

} // namespace
