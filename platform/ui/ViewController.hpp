#pragma once
// View controllers: a root view loaded on first use, lifecycle hooks, child containment, answers
// about orientation and system chrome, and size transitions with a coordinator.
#include "platform/ui/Screen.hpp"
#include "platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Window;

struct TransitionContext {
    Size targetSize;
    double transitionDuration = 0;
    bool isCancelled = false;
};

// Collects blocks to run alongside a size change (with the new layout in place) and completions to
// run once the change has finished.
class TransitionCoordinator {
public:
    using Block = std::function<void(const TransitionContext&)>;
    explicit TransitionCoordinator(TransitionContext ctx) : context_(ctx) {}
    // Returns true, as the platform's coordinator does when it will run the blocks.
    bool animateAlongsideTransition(Block alongside, Block completion = {});
    const TransitionContext& context() const { return context_; }

    // For the window: runs the alongside blocks inside one animation, completions after the duration.
    void runAlongside();
    void runCompletions();

private:
    TransitionContext context_;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

enum class RectEdge : std::uint32_t { none = 0, top = 1, left = 2, bottom = 4, right = 8, all = 15 };

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded (loadView then viewDidLoad) on first use.
    const ViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // Sets the root view (before loading, from loadView).
    void setView(ViewPtr v);

    // Lifecycle hooks.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    // Default: passes the transition on to the children.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);

    // Containment.
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(ViewController*) {}
    virtual void didMoveToParent(ViewController*) {}

    // Orientation and chrome answers.
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const {
        return InterfaceOrientation::portrait;
    }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool prefersHomeIndicatorAutoHidden() const { return false; }
    virtual RectEdge preferredScreenEdgesDeferringSystemGestures() const { return RectEdge::none; }
    // Requests to read the answers again; counted (nothing else reads them yet).
    void setNeedsStatusBarAppearanceUpdate() { ++chromeUpdates_; }
    void setNeedsUpdateOfHomeIndicatorAutoHidden() { ++chromeUpdates_; }
    void setNeedsUpdateOfScreenEdgesDeferringSystemGestures() { ++chromeUpdates_; }
    void setNeedsUpdateOfSupportedInterfaceOrientations() { ++orientationUpdates_; }
    int chromeUpdateRequests() const { return chromeUpdates_; }
    int orientationUpdateRequests() const { return orientationUpdates_; }

    TraitCollection traitCollection() const;
    bool isAppearing() const { return appeared_; }

    // Modal presentation: the presented controller's view covers the window, above everything in
    // it. Refused (logged, completion not run) when this controller already presents one or its
    // view is not in a window. The presenting state changes at once; with animation the view fades
    // in or out over kPresentationDuration and the completion runs at the end.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presents or, presenting nothing, itself (and anything it
    // presents). Without anything to dismiss nothing happens.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    static constexpr double kPresentationDuration = 0.3;

protected:
    // Called on the presented controller with its view in the window, inside the appearing or
    // disappearing animation block when animated (the default fades the view).
    virtual void animatePresentation(bool appearing);

public:
    // Appearance as driven by the window (and passed on to children whose views are shown).
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);

private:
    ViewPtr view_;
    ViewController* parent_ = nullptr;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> dismissing_;
    std::vector<std::shared_ptr<ViewController>> children_;
    bool loading_ = false;
    bool appeared_ = false;
    int chromeUpdates_ = 0;
    int orientationUpdates_ = 0;
};

} // namespace platform
