/*
 * Shows the root view controller's view filling the window, wrapping each insertion or removal in
 * that controller's appearance calls, and keeps presented controllers' views full size on layout.
 * transitionToSize tells the root controller first, then resizes and lays out, runs the
 * coordinator's alongside blocks, and posts its completions to the main loop.
 */
#include "platform/ui/Window.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform {

Window::Window() {
    Screen& s = Screen::main();
    setFrame(s.bounds());
    traits_.displayScale = s.scale();
}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == rootViewController_) return;
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        auto old = rootViewController_;
        // Appearance calls are made only once the window is key; before that the old view never
        // appeared, so it is only detached.
        bool shown = key_;
        if (shown) old->beginAppearance(false, false);
        old->view()->removeFromSuperview();
        if (shown) old->endAppearance(false, false);
    }
    rootViewController_ = std::move(vc);
    // A new root set on a window that is already key is shown at once; otherwise it waits for
    // makeKeyAndVisible.
    if (key_ && rootViewController_) makeKeyAndVisible();
}

void Window::makeKeyAndVisible() {
    key_ = true;
    if (!rootViewController_) return;
    const ViewPtr& root = rootViewController_->view();
    // A repeated call finds the view already attached and returns, so appearance is not sent
    // twice.
    if (root->superview() == this) return;
    root->setFrame(bounds());
    rootViewController_->beginAppearance(true, false);
    addSubview(root);
    layoutIfNeeded();
    rootViewController_->endAppearance(true, false);
}

void Window::layoutSubviews() {
    // The root controller's view always fills the window.
    if (rootViewController_ && rootViewController_->isViewLoaded() && rootViewController_->view()->superview() == this)
        rootViewController_->view()->setFrame(bounds());
    // So do the views of presented controllers.
    for (auto& s : subviews())
        if (ViewController* c = s->viewController(); c && c->presentingViewController()) s->setFrame(bounds());
}

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
    if (insets == safeInsets_) return;
    safeInsets_ = insets;
    setNeedsLayout();
}

void Window::transitionToSize(Size size, double duration) {
    TransitionCoordinator coordinator(TransitionContext{size, duration, false});
    // Controllers hear of the size while the frame is still the old one, so they can queue
    // alongside blocks that then run after the new layout.
    if (rootViewController_) rootViewController_->viewWillTransitionToSize(size, coordinator);
    setFrame(Rect{frame().origin, size});
    layoutIfNeeded();
    coordinator.runAlongside();
    layoutIfNeeded();
    // The coordinator moves into shared ownership so the delayed completion call still has it
    // after this function returns.
    auto shared = std::make_shared<TransitionCoordinator>(std::move(coordinator));
    MainLoop::main().postDelayed(Seconds(duration), [shared] { shared->runCompletions(); });
}

} // namespace platform
