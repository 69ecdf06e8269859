#pragma once
// The production main screen: the main controller with its real services (the shared Keychain
// store and preferences, the session client, discovery over Avahi and the UDP probe, ...).
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/ui/ViewController.hpp"

#include <memory>

namespace quorvellan::program {

std::shared_ptr<platform::ViewController> makeMainScreen(const platform::LaunchEnvironment& launch);

} // namespace quorvellan::program
