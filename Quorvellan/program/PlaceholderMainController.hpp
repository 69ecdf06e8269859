#pragma once
// Stands where the main screen will be until it lands: the app's background and its name.
#include "platform/ui/ViewController.hpp"

namespace quorvellan::program {

class PlaceholderMainController : public platform::ViewController {
public:
    void viewDidLoad() override;
};

} // namespace quorvellan::program
