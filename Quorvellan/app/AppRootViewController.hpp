#pragma once
// The window's root: shows one child controller (the main screen) pinned to all four edges, and
// answers the system's orientation and chrome questions for it.
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace quorvellan {

class AppRootViewController : public platform::ViewController {
public:
    // Makes the child shown when the view loads (the main screen); empty: nothing is shown until
    // display() is called.
    using ControllerFactory = std::function<std::shared_ptr<platform::ViewController>()>;
    explicit AppRootViewController(ControllerFactory makeMainController = {});

    void viewDidLoad() override;

    // Makes `controller` the shown child, replacing the one shown before.
    void display(std::shared_ptr<platform::ViewController> controller);
    const std::shared_ptr<platform::ViewController>& displayedController() const { return displayedController_; }
    // The four constraints that pin the shown child's view (leading, trailing, top, bottom).
    const std::vector<platform::ConstraintPtr>& displayedConstraints() const { return displayedConstraints_; }

    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotate() const override;
    bool prefersStatusBarHidden() const override { return true; }
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

private:
    ControllerFactory makeMainController_;
    std::shared_ptr<platform::ViewController> displayedController_;
    std::vector<platform::ConstraintPtr> displayedConstraints_;
};

} // namespace quorvellan
