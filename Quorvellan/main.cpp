// Process entry of the `quorvellan` program: the launch environment goes to the program, which
// starts the app in a window (or headless) and runs it.
#include "Quorvellan/program/ProductionWiring.hpp"
#include "Quorvellan/program/Program.hpp"

#include <iostream>

extern char** environ;

int main(int argc, char** argv) {
    auto launch = platform::LaunchEnvironment::fromMain(argc, argv, environ);
    return quorvellan::program::runProgram(launch, quorvellan::program::productionWiring(), {std::cout, std::cerr});
}
