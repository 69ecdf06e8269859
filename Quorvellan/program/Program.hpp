#pragma once
// The `quorvellan` program around the app: reads its command line, opens the SDL window (or runs
// headless), starts the app through AppDelegate with the main screen the factory makes, runs the
// main loop, and writes a screenshot when asked.
//
// Exit codes: 0 done; 1 the window or the screenshot could not be made; 2 a bad command line.
#include "Quorvellan/program/ProgramOptions.hpp"
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/ui/ViewController.hpp"

#include <functional>
#include <iosfwd>
#include <memory>

namespace quorvellan::program {

// What the program starts: the analytics gate's configuration (the only launch work before the
// window) and the main screen the root shows.
struct AppWiring {
    std::function<void()> configureAnalytics;
    std::function<std::shared_ptr<platform::ViewController>(const platform::LaunchEnvironment&)> makeMainController;
};

struct ProgramIo {
    std::ostream& out;
    std::ostream& err;
};

int runProgram(const platform::LaunchEnvironment& launch, const AppWiring& wiring, ProgramIo io);

// What to say when no window can be opened; names the way to run without a display.
std::string noDisplayMessage(const std::string& reason);

} // namespace quorvellan::program
