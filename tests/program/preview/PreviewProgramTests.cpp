// `quorvellan --headless --screenshot FILE --preview --preview-page=preferences` shows the
// preferences page with no desktop: the panel's colour and the status dot's are found in the picture.
#include "tests/support/ProgramRun.hpp"
#include "platform/graphics/Image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The program's exit code; what it wrote stays in the home folder.
int runProgram(const std::vector<std::string>& args, const std::filesystem::path& home) {
    return qvtest::runProgram({.program = QV_PROGRAM_PATH, .args = args, .home = home}).status;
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
