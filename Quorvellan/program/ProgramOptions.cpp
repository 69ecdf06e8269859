/*
 * Parses the command line into ProgramOptions in one left-to-right pass, where a repeated option
 * overrides the earlier one. It maps the device to what the views are told and lets the app's
 * preview switches through. Errors return a message naming the offending argument.
 */
#include "Quorvellan/program/ProgramOptions.hpp"

#include <charconv>
#include <cmath>

namespace quorvellan::program {

// The phone profile is returned after the switch, so it is also what any value outside the enum
// gets.
DeviceProfile deviceProfile(Device device) {
    switch (device) {
    case Device::tablet:
        // A 10-inch tablet in landscape: no notch, a home indicator at the bottom.
        return {{1024, 768}, {0, 0, 20, 0}, platform::UserInterfaceIdiom::pad, 2.0};
    case Device::phone:
        break;
    }
    // A phone with a notch, held in landscape: the notch side and its mirror are kept clear, and the
    // home indicator sits at the bottom.
    return {{844, 390}, {0, 47, 21, 47}, platform::UserInterfaceIdiom::phone, 3.0};
}

// Matched exactly, except --preview-page=, which accepts any suffix, an empty one included.
bool isAppSwitch(const std::string& argument) {
    return argument == "--preview" || argument == "--pairing-preview" || argument.starts_with("--preview-page=");
}

std::string usageLine() {
    return "usage: quorvellan [--device phone|tablet] [--headless] [--screenshot FILE.png] [--after SECONDS] "
           "[--preview] [--pairing-preview] [--preview-page=NAME] [--help]";
}

namespace {

// The whole text must be a finite number from 0 to kMaxAfterSeconds. "1.5" gives 1.5; "1.5s" stops
// parsing before the s and is refused, as are "-1", "+1" and "nan".
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 ||
        value > ProgramOptions::kMaxAfterSeconds)
        return std::nullopt;
    return value;
}

} // namespace

platform::expected<ProgramOptions, std::string> parseProgramOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // "--name value" and "--name=value" are the same.
        auto valueOf = [&](std::string_view name) -> std::optional<std::optional<std::string>> {
            if (arg == name) {
                if (i + 1 >= arguments.size()) return std::optional<std::string>();
                return std::optional<std::string>(arguments[++i]);
            }
            if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
                return std::optional<std::string>(arg.substr(name.size() + 1));
            return std::nullopt;
        };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (auto device = valueOf("--device")) {
            if (!*device) return platform::unexpected(std::string("--device needs phone or tablet"));
            if (**device == "phone") options.device = Device::phone;
            else if (**device == "tablet") options.device = Device::tablet;
            else return platform::unexpected("unknown device \"" + **device + "\" (phone or tablet)");
        } else if (auto file = valueOf("--screenshot")) {
            // Both a missing value and an empty one (--screenshot=) are refused.
            if (!*file || (*file)->empty()) return platform::unexpected(std::string("--screenshot needs a file name"));
            options.screenshotPath = **file;
        } else if (auto after = valueOf("--after")) {
            // A missing value and an unparsable number get the same message.
            auto seconds = *after ? parseSeconds(**after) : std::nullopt;
            if (!seconds) return platform::unexpected(std::string("--after needs a number of seconds from 0 to 86400"));
            options.afterSeconds = *seconds;
        } else if (isAppSwitch(arg)) {
            // Read by the app from its launch environment.
        } else {
            return platform::unexpected("unknown option \"" + arg + "\"");
        }
    }
    // Headless with a screenshot but no --after would otherwise run until stopped, so it ends
    // after kDefaultScreenshotDelay (1 s).
    if (options.headless && options.screenshotPath && !options.afterSeconds)
        options.afterSeconds = ProgramOptions::kDefaultScreenshotDelay;
    return options;
}

} // namespace quorvellan::program
