// What a user or a file hands the program at launch: the command line (NUL-separated arguments,
// then "\x01" and NUL-separated environment entries) and the info file of the resource folder.
// Any input: no crash, and an accepted command line is one of the shapes the program runs.
#include "Quorvellan/program/ProgramOptions.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/foundation/Log.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\0') parts.emplace_back(text.substr(start, i - start)), start = i + 1;
    return parts;
}
} // namespace

// Nearly every input is an unusable info file, and each says so in a log line: discard them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::setSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto mark = text.find('\x01');
    auto args = split(text.substr(0, mark));
    auto env = mark == std::string_view::npos ? std::vector<std::string>{} : split(text.substr(mark + 1));

    platform::LaunchEnvironment launch(args, env);
    (void)launch.hasArgument("--preview");
    (void)launch.argumentValue("--preview-page=");
    for (const auto& e : env) (void)launch.environment(e.substr(0, e.find('=')));

    auto options = quorvellan::program::parseProgramOptions(args);
    if (options && options->afterSeconds) {
        double s = *options->afterSeconds;
        if (!std::isfinite(s) || s < 0 || s > quorvellan::program::ProgramOptions::kMaxAfterSeconds) std::abort();
    }
    if (options && options->screenshotPath && options->screenshotPath->empty()) std::abort();

    auto info = platform::AppInfo::fromInfoText("/nonexistent", text);
    (void)info->shortVersion();
    (void)info->resourcePath(std::string(text.substr(0, 64)));
    return 0;
}
