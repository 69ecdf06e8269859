#pragma once
// A scrolling container. Its bounds origin is the content offset; its own pan recogniser drags the
// content. On release it settles: with paging onto the page the finger left it nearest to (or the
// next one in the direction of a fling), otherwise gliding to a stop, in a short deceleration
// phase so that the dragging and decelerating states and the delegate callbacks come as on the
// phone. While a finger drags it, and while it settles, the main loop runs in tracking mode
// (Default-mode timers wait).
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/View.hpp"

#include <memory>

namespace platform {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // targetContentOffset may be changed to settle elsewhere.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };
enum class KeyboardDismissMode { none, onDrag, interactive };

class ScrollView : public View {
public:
    ScrollView();
    ~ScrollView() override;

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    // The explicit content size when set, else the size the content layout guide was given.
    Size contentSize() const;
    void setContentSize(Size s);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets e);
    EdgeInsets scrollIndicatorInsets;
    // The offsets the content can take.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool isScrollEnabled() const { return pan_->isEnabled(); }
    void setScrollEnabled(bool e) { pan_->setEnabled(e); }
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    // Stored only.
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool directionalLockEnabled = false;
    bool delaysContentTouches = true;
    bool canCancelContentTouches = true;
    bool scrollsToTop = true;
    KeyboardDismissMode keyboardDismissMode = KeyboardDismissMode::none;
    ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior = ContentInsetAdjustmentBehavior::automatic;

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }

    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    LayoutGuide& frameLayoutGuide();
    LayoutGuide& contentLayoutGuide();

    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;
    void didMake() override;

    // The settle after a release and the animated offset change last this long.
    static constexpr double kPageSettleDuration = 0.3;
    static constexpr double kAnimationDuration = 0.3;
    // A release faster than this (points per second) turns the page the way it was thrown.
    static constexpr double kPagingFlingVelocity = 300;

protected:
    // Called after every offset change (the delegate hears didScroll right after).
    virtual void didScroll() {}

private:
    void handlePan();
    void endDrag();
    void startGlide(Point target, double duration, bool deceleration);
    void stopGlide();
    void setOffsetInternal(Point p);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void enterTracking();
    void leaveTracking();
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::optional<Size> contentSize_;
    EdgeInsets contentInset_;
    LayoutGuide* frameGuide_ = nullptr;
    LayoutGuide* contentGuide_ = nullptr;
    bool paging_ = false;
    bool tracking_ = false;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool holdsTrackingMode_ = false;
    Point dragStartOffset_;
    TimerPtr glide_;
};

} // namespace platform
