/*
 * Makes the main screen as a new placeholder controller; the launch environment is not consulted.
 */
#include "Quorvellan/program/MainScreen.hpp"

#include "Quorvellan/program/PlaceholderMainController.hpp"

namespace quorvellan::program {

std::shared_ptr<platform::ViewController> makeMainScreen(const platform::LaunchEnvironment&) {
    return std::make_shared<PlaceholderMainController>();
}

} // namespace quorvellan::program
