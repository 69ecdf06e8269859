/*
 * Root controller that shows at most one child, pinned edge to edge. The first child comes from
 * the factory when the view loads; display() swaps children using the containment calls in order.
 * Orientation and presentation queries go to the shown child, falling back to landscape when none
 * is shown. shouldAutorotate() picks between the older rules, driven by AppDelegate's process-wide
 * flags, and simply asking the child.
 */
#include "Quorvellan/app/AppRootViewController.hpp"

#include "Quorvellan/app/AppDelegate.hpp"

namespace quorvellan {

using namespace platform;

AppRootViewController::AppRootViewController(ControllerFactory makeMainController)
    : makeMainController_(std::move(makeMainController)) {}

void AppRootViewController::viewDidLoad() {
    // The base class runs first, so view() is loaded before its background is set and a child is
    // added.
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::black());
    // The main screen lives for the process: one already shown is kept.
    if (displayedController_ || !makeMainController_) return;
    // A factory that returns null leaves nothing shown until display() is called.
    if (auto main = makeMainController_()) display(std::move(main));
}

void AppRootViewController::display(std::shared_ptr<ViewController> controller) {
    // Passing null or the child already shown is a no-op, so the child is never torn down and
    // re-added.
    if (!controller || controller == displayedController_) return;
    if (displayedController_) {
        // The old child is detached in containment order: it is told first, its constraints are
        // dropped, its view is removed, then it leaves the parent. displayedConstraints_ then
        // holds only the new child's constraints.
        displayedController_->willMoveToParent(nullptr);
        LayoutConstraint::deactivate(displayedConstraints_);
        displayedConstraints_.clear();
        displayedController_->view()->removeFromSuperview();
        displayedController_->removeFromParent();
    }
    addChild(controller);
    const ViewPtr& child = controller->view();
    // Autoresizing is turned off so the four edge constraints alone set the child's frame.
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(child);
    displayedConstraints_ = {
        child->leadingAnchor().constraintEqualTo(view()->leadingAnchor(), 0),
        child->trailingAnchor().constraintEqualTo(view()->trailingAnchor(), 0),
        child->topAnchor().constraintEqualTo(view()->topAnchor(), 0),
        child->bottomAnchor().constraintEqualTo(view()->bottomAnchor(), 0),
    };
    LayoutConstraint::activate(displayedConstraints_);
    // The child is told it has moved only after its view is added and pinned; it becomes
    // displayedController_ last.
    controller->didMoveToParent(this);
    displayedController_ = std::move(controller);
}

InterfaceOrientationMask AppRootViewController::supportedInterfaceOrientations() const {
    return displayedController_ ? displayedController_->supportedInterfaceOrientations()
                                : InterfaceOrientationMask::landscape;
}

InterfaceOrientation AppRootViewController::preferredInterfaceOrientationForPresentation() const {
    return displayedController_ ? displayedController_->preferredInterfaceOrientationForPresentation()
                                : InterfaceOrientation::landscapeRight;
}

bool AppRootViewController::shouldAutorotate() const {
    // Under the older rules, a child allowing only landscape lets the interface rotate. A child
    // allowing any other mask blocks rotation unless a requested turn is in progress.
    if (AppDelegate::usesLegacyOrientationRules()) {
        // Older systems rotate only when asked to through the flag, or back into plain landscape.
        if (AppDelegate::isLegacyOrientationTransitionActive()) return true;
        return !displayedController_ ||
               displayedController_->supportedInterfaceOrientations() == InterfaceOrientationMask::landscape;
    }
    // With no child shown, rotation is allowed.
    return displayedController_ ? displayedController_->shouldAutorotate() : true;
}

} // namespace quorvellan
