/*
 * Handles view controllers: loading a controller's root view lazily, keeping child controllers,
 * presenting one controller over the window and dismissing it, and sending appearance callbacks
 * down to the children whose views sit inside the parent's view. A presenter owns what it presents
 * through presented_, and the presented controller points back through the raw pointer
 * presenting_. present calls beginAppearance before the view enters the window and endAppearance
 * once the fade ends. dismiss keeps the leaving controller in dismissing_ so it outlives its exit
 * animation, then lets go of it on a later loop turn. TransitionCoordinator gathers blocks to
 * animate with a size transition and completions to run afterwards.
 */
#include "platform/ui/ViewController.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"

#include <algorithm>

namespace platform {

// Null blocks are skipped, and the call always reports success.
bool TransitionCoordinator::animateAlongsideTransition(Block alongside, Block completion) {
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
    return true;
}

void TransitionCoordinator::runAlongside() {
    // Moving the list out empties alongside_, so each block runs at most once, and a block that
    // registers another cannot change the vector being iterated.
    auto blocks = std::move(alongside_);
    Animator::shared().animate(context_.transitionDuration, 0, {}, [&] {
        for (auto& b : blocks) b(context_);
    });
}

void TransitionCoordinator::runCompletions() {
    // Moved out for the same reason: each completion runs once, even if one of them registers
    // more.
    auto blocks = std::move(completions_);
    for (auto& b : blocks) b(context_);
}

ViewController::ViewController() = default;

// Clears the back pointers in the view and the children so none is left pointing at a freed
// controller. The view's pointer is cleared only while it still names this controller.
ViewController::~ViewController() {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) {
        // What this controller showed goes with it.
        presented_->presenting_ = nullptr;
        if (presented_->isViewLoaded()) presented_->view()->removeFromSuperview();
    }
}

// The default presentation is a fade. present sets alpha to 0 first and then animates it to 1.
void ViewController::animatePresentation(bool appearing) { view_->setAlpha(appearing ? 1 : 0); }

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion) {
    // Each refusal returns without calling completion. A presenter shows at most one controller at
    // a time.
    if (!controller || controller.get() == this) return;
    if (presented_) {
        Log::line("[Presentation] Refused to present a controller: one is already presented");
        return;
    }
    if (controller->presenting_ || controller->parent_) {
        Log::line("[Presentation] Refused to present a controller that is already presented or a child");
        return;
    }
    Window* window = view_ ? view_->window() : nullptr;
    if (!window) {
        Log::line("[Presentation] Refused to present a controller: the presenting view is not in a window");
        return;
    }
    presented_ = controller;
    controller->presenting_ = this;
    // view() loads the view if needed. It is sized to the window and laid out before it is first
    // drawn, and viewWillAppear runs before it joins the window.
    const ViewPtr& v = controller->view();
    v->setFrame(window->bounds());
    controller->beginAppearance(true, animated);
    window->addSubview(v);
    window->layoutIfNeeded();
    // Completions hold the controller weakly: an animation must not own the view it animates.
    std::weak_ptr<ViewController> weak = controller;
    auto done = [weak, animated, completion = std::move(completion)](bool) {
        if (auto c = weak.lock()) c->endAppearance(true, animated);
        if (completion) completion();
    };
    if (!animated) {
        controller->animatePresentation(true);
        done(true);
        return;
    }
    controller->animatePresentation(false);
    Animator::shared().animate(kPresentationDuration, [&] { controller->animatePresentation(true); }, done);
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (presenting_) presenting_->dismiss(animated, std::move(completion));
        return;
    }
    // presented_ is cleared before any callback runs, so present can be called again from those
    // callbacks.
    std::shared_ptr<ViewController> controller = std::move(presented_);
    presented_.reset();
    controller->presenting_ = nullptr;
    // A stack of presentations goes down together; only the top one is seen leaving.
    if (controller->presented_) controller->dismiss(false);
    controller->beginAppearance(false, animated);
    // The presenter keeps the leaving controller until it has gone, and lets go of it on a later
    // turn of the loop, never from inside the animation's completion.
    dismissing_.push_back(controller);
    std::weak_ptr<ViewController> weak = controller, presenter = weak_from_this();
    // If the presenter is gone by then, the queued erase does nothing.
    auto done = [weak, presenter, animated, completion = std::move(completion)](bool) {
        if (auto c = weak.lock()) {
            if (c->isViewLoaded()) c->view()->removeFromSuperview();
            c->endAppearance(false, animated);
        }
        if (completion) completion();
        MainLoop::main().post([weak, presenter] {
            auto p = presenter.lock();
            auto c = weak.lock();
            if (!p || !c) return;
            auto& list = p->dismissing_;
            list.erase(std::remove(list.begin(), list.end(), c), list.end());
        });
    };
    // A view that was never loaded has nothing to animate, so the dismissal finishes at once.
    if (!animated || !controller->isViewLoaded()) {
        done(true);
        return;
    }
    Animator::shared().animate(kPresentationDuration, [&] { controller->animatePresentation(false); }, done);
}

const ViewPtr& ViewController::view() {
    // loading_ stops re-entry: a call to view() from inside loadView returns the current view_
    // instead of loading again. viewDidLoad runs after the flag is cleared.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(View::make());
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(ViewPtr v) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = std::move(v);
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() { setView(View::make()); }

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    // Iterates a copy, so a child that changes this list during the callback does not break the
    // loop.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_)) c->viewWillTransitionToSize(size, coordinator);
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    // Removing the child from its old parent first means it gets didMoveToParent(nullptr) before
    // willMoveToParent(this). Only the controller link is made here; the child's view is not
    // added.
    if (child->parent_) child->removeFromParent();
    child->willMoveToParent(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParent() {
    ViewController* p = parent_;
    if (!p) return;
    // Needs shared ownership. self keeps this controller alive while the parent's list, which may
    // hold the last reference, is erased.
    auto self = shared_from_this();
    auto& list = p->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    parent_ = nullptr;
    didMoveToParent(nullptr);
}

InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const {
    return traitCollection().userInterfaceIdiom == UserInterfaceIdiom::pad ? InterfaceOrientationMask::all
                                                                           : InterfaceOrientationMask::allButUpsideDown;
}

TraitCollection ViewController::traitCollection() const {
    // Without a view in a window, the traits are default-constructed.
    if (view_)
        if (Window* w = view_->window()) return w->traitCollection();
    return {};
}

void ViewController::beginAppearance(bool appearing, bool animated) {
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    // Only children whose loaded views are inside this view receive the cascade.
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->isViewLoaded() && c->view_->isDescendant(view_.get())) c->beginAppearance(appearing, animated);
}

void ViewController::endAppearance(bool appearing, bool animated) {
    // appeared_ is set before the callbacks, so they already see the final state.
    appeared_ = appearing;
    if (appearing) viewDidAppear(animated);
    else viewDidDisappear(animated);
    for (auto& c : std::vector<std::shared_ptr<ViewController>>(children_))
        if (c->isViewLoaded() && c->view_->isDescendant(view_.get())) c->endAppearance(appearing, animated);
}

} // namespace platform
