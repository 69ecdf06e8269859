#pragma once
// The command line of the `quorvellan` program: which device to stand in for, and whether to run
// in a window or headless (optionally writing one screenshot after a while). Switches meant for
// the app itself (the preview switches) are accepted and left in the launch environment.
#include "platform/foundation/Expected.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/ui/Screen.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quorvellan::program {

enum class Device { phone, tablet };

// What the views are told about the device the window stands in for.
struct DeviceProfile {
    platform::Size size;
    platform::EdgeInsets safeAreaInsets;
    platform::UserInterfaceIdiom idiom = platform::UserInterfaceIdiom::phone;
    double scale = 2.0;
};
DeviceProfile deviceProfile(Device device);

struct ProgramOptions {
    Device device = Device::phone;
    bool headless = false;
    bool help = false;
    std::optional<std::string> screenshotPath;
    // Seconds to run before the screenshot is taken and the program ends; unset: until closed
    // (headless with a screenshot: kDefaultScreenshotDelay).
    std::optional<double> afterSeconds;

    static constexpr double kDefaultScreenshotDelay = 1.0;
    // The longest --after accepted (a day), so a typo cannot park a CI job for ever.
    static constexpr double kMaxAfterSeconds = 86'400;
};

// Switches the app reads from its launch environment; the program lets them through untouched.
bool isAppSwitch(const std::string& argument);

// The arguments without the program name. The error names the offending argument.
platform::expected<ProgramOptions, std::string> parseProgramOptions(const std::vector<std::string>& arguments);

std::string usageLine();

} // namespace quorvellan::program
