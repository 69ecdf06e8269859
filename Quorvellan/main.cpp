// Process entry of the `quorvellan` program: the launch environment goes to the program, which
// starts the app in a window (or headless) and runs it.
#include "Quorvellan/program/MainScreen.hpp"
#include "Quorvellan/program/Program.hpp"

#include <iostream>

extern char** environ;

int main(int argc, char** argv) {
    auto launch = platform::LaunchEnvironment::fromMain(argc, argv, environ);
    return quorvellan::program::runProgram(launch, quorvellan::program::makeMainScreen, {std::cout, std::cerr});
}
