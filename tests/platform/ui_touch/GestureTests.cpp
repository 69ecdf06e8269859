/*
 * Exercises gesture recognisers, scroll views and animations against synthetic touch scripts on
 * the fixture's virtual clock. attach wires a recogniser whose action appends the state it sees to
 * a caller's vector, and fingers lays out multi-touch positions, so each test compares the
 * sequence of states, or the touch hooks RecordingView logged, with what the timing and movement
 * should produce. ScrollTest adds a five-page pager whose PagingDelegate records callbacks in
 * order and checks the dragging and decelerating flags at each one. Tests that loop over cases
 * give each case a fresh surface and remove it at the end.
 */
#include "Fixture.hpp"

#include "platform/ui/Animation.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/ScrollView.hpp"

#include <cmath>

using namespace platform;
using namespace platform::testing;
using S = GestureRecognizerState;

namespace {

class GestureTest : public TouchFixture {
protected:
    // Records the states the recogniser's actions saw.
    template <class R> std::shared_ptr<R> attach(View& v, std::vector<S>& seen) {
        // The action captures seen by reference, so the vector must outlive every touch delivered
        // to the recogniser.
        auto g = std::make_shared<R>([&seen](GestureRecognizer& r) { seen.push_back(r.state()); });
        v.addGestureRecognizer(g);
        return g;
    }
    std::vector<std::pair<Touch::Id, Point>> fingers(int n, double dx = 0) {
        std::vector<std::pair<Touch::Id, Point>> f;
        // Ids 1..n at y 300, 40 apart from x 60 and shifted by dx: four fingers sit at 60, 100,
        // 140 and 180.
        for (int i = 0; i < n; ++i) f.push_back({Touch::Id(i + 1), {60.0 + 40 * i + dx, 300}});
        return f;
    }
};

TEST_F(GestureTest, FourFingerHoldBeginsAfterThreeSecondsUnlessMovedTooFar) {
    struct Case {
        double movement;
        bool begins;
    };
    // allowableMovement is 72, so 71 points still begins and 80 fails.
    for (Case c : {Case{0, true}, Case{50, true}, Case{71, true}, Case{80, false}}) {
        auto surface = add({0, 0, 390, 844});
        std::vector<S> seen;
        auto hold = attach<LongPressGestureRecognizer>(*surface, seen);
        hold->minimumPressDuration = 3.0;
        hold->numberOfTouchesRequired = 4;
        hold->allowableMovement = 72;
        // The view's own touches are not cancelled when the hold begins.
        hold->setCancelsTouchesInView(false);
        TouchScript s(*window_);
        // Down at 0 s, a move at 1 s, then nothing until 2.99 s, just short of the 3 s minimum.
        s.down(fingers(4)).at(1.0).move(fingers(4, c.movement)).at(2.99);
        EXPECT_TRUE(seen.empty()) << c.movement;
        s.at(3.01);
        // Checked 0.01 s past the minimum, so only the movement decides whether it began.
        EXPECT_EQ(!seen.empty() && seen.front() == S::began, c.begins) << "movement " << c.movement;
        s.up({1, 2, 3, 4});
        surface->removeFromSuperview();
    }
}

TEST_F(GestureTest, HoldNeedsExactlyItsFingerCount) {
    auto surface = add({0, 0, 390, 844});
    std::vector<S> seen;
    auto hold = attach<LongPressGestureRecognizer>(*surface, seen);
    hold->minimumPressDuration = 3.0;
    hold->numberOfTouchesRequired = 4;
    TouchScript s(*window_);
    s.down(fingers(3)).at(5);
    EXPECT_TRUE(seen.empty());
    // Three and then five fingers are each held well past 3 s without beginning; only four fingers
    // begin.
    s.up({1, 2, 3}).down(fingers(5)).at(10);
    EXPECT_TRUE(seen.empty());
    s.up({1, 2, 3, 4, 5}).down(fingers(4)).wait(3.0);
    EXPECT_EQ(seen, (std::vector<S>{S::began}));
    // A 100-point move after beginning reports changed rather than failing, and the lift ends the
    // hold.
    s.move(fingers(4, 100)).up({1, 2, 3, 4});
    EXPECT_EQ(seen, (std::vector<S>{S::began, S::changed, S::ended}));
}

TEST_F(GestureTest, PanBeginsOnlyWithFingerCountInRange) {
    struct Case {
        int fingers, minimum, maximum;
        bool begins;
    };
    // Each case is finger count, minimum, maximum and whether the pan should begin.
    for (Case c : {Case{1, 1, 2, true}, Case{2, 1, 2, true}, Case{4, 1, 2, false}, Case{4, 4, 4, true},
                   Case{3, 4, 4, false}}) {
        auto surface = add({0, 0, 390, 844});
        std::vector<S> seen;
        auto pan = attach<PanGestureRecognizer>(*surface, seen);
        pan->minimumNumberOfTouches = c.minimum;
        pan->maximumNumberOfTouches = c.maximum;
        TouchScript s(*window_);
        // The fingers move 30 and then 60 points right of where they landed.
        s.down(fingers(c.fingers)).at(0.05).move(fingers(c.fingers, 30)).at(0.1).move(fingers(c.fingers, 60));
        if (c.begins) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), S::began);
            // Translation counts from the touch-down point, so it is the full 60 points.
            EXPECT_NEAR(pan->translationIn(surface.get()).x, 60, 1e-9);
        } else {
            EXPECT_TRUE(seen.empty()) << c.fingers << " fingers";
        }
        std::vector<Touch::Id> ids;
        for (int i = 1; i <= c.fingers; ++i) ids.push_back(Touch::Id(i));
        s.up(ids);
        if (c.begins) {
            EXPECT_EQ(seen.back(), S::ended);
        }
        surface->removeFromSuperview();
    }
}

TEST_F(GestureTest, PanVelocityAndCancellingTouchesInTheView) {
    auto v = add<RecordingView>({0, 0, 390, 844});
    std::vector<S> seen;
    auto pan = attach<PanGestureRecognizer>(*v, seen);
    TouchScript s(*window_);
    // 5 points is not enough for the pan, so the view still hears began and moved.
    s.down(1, {100, 100}).at(0.05).move(1, {105, 100});
    EXPECT_EQ(v->log, (std::vector<std::string>{"began:1", "moved:1"}));
    s.at(0.1).move(1, {110, 100});
    EXPECT_EQ(v->log.back(), "cancelled:1"); // the pan took the touch over
    s.at(0.15).move(1, {115, 100});
    // 5 points in 0.05 s is 100 points per second.
    EXPECT_NEAR(pan->velocityIn(v.get()).x, 100, 1e-6);
    // 15 points in total from the landing at x 100.
    EXPECT_NEAR(pan->translationIn(v.get()).x, 15, 1e-9);
    s.up(1);
    // No ended reaches the view after its touch was cancelled.
    EXPECT_EQ(v->log.size(), 3u);

    v->log.clear();
    pan->setCancelsTouchesInView(false);
    s.down(2, {100, 100}).at(0.2).move(2, {150, 100}).up(2);
    // Without cancelling, the view sees the whole touch even though the 50-point move starts the
    // pan.
    EXPECT_EQ(v->log, (std::vector<std::string>{"began:1", "moved:1", "ended:1"}));
}

TEST_F(GestureTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto v = add({0, 0, 390, 844});
    std::vector<S> single, dbl;
    auto one = attach<TapGestureRecognizer>(*v, single);
    auto two = attach<TapGestureRecognizer>(*v, dbl);
    two->numberOfTapsRequired = 2;
    // The single tap cannot end until the double tap has failed.
    one->requireToFail(two);
    TouchScript s(*window_);
    s.tap(1, {50, 50});
    EXPECT_TRUE(single.empty());
    // After 0.4 s with no second tap the double tap has failed and the single tap ends.
    s.wait(0.4);
    EXPECT_EQ(single, (std::vector<S>{S::ended}));
    single.clear();
    // Two taps 0.1 s and 2 points apart make a double tap, so the single tap never ends.
    s.tap(2, {50, 50}).wait(0.1).tap(3, {52, 50}).wait(1);
    EXPECT_EQ(dbl, (std::vector<S>{S::ended}));
    EXPECT_TRUE(single.empty());
}

TEST_F(GestureTest, ViewsUnderTheTouchMayVetoARecognizer) {
    struct Veto : View {
        // Returning false keeps recognisers from beginning for touches that land on this view.
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
    };
    auto surface = add({0, 0, 390, 844});
    auto knob = View::make<Veto>();
    knob->setFrame({0, 0, 100, 100});
    surface->addSubview(knob);
    std::vector<S> seen;
    attach<PanGestureRecognizer>(*surface, seen);
    TouchScript s(*window_);
    // The touch lands on the vetoing knob inside the surface, so the surface's pan never begins.
    s.down(1, {50, 50}).move(1, {90, 50}).up(1);
    EXPECT_TRUE(seen.empty());
    // Outside the knob the same pan begins.
    s.down(2, {200, 200}).move(2, {240, 200}).up(2);
    EXPECT_EQ(seen.front(), S::began);
}

TEST_F(GestureTest, DelaysTouchesBeganHoldsTheViewUntilTheRecognizerFails) {
    auto v = add<RecordingView>({0, 0, 390, 844});
    std::vector<S> seen;
    auto swipe = attach<SwipeGestureRecognizer>(*v, seen);
    swipe->setDelaysTouchesBegan(true);
    TouchScript s(*window_);
    // Touch-down is held back while the swipe may still succeed.
    s.down(1, {100, 100});
    EXPECT_TRUE(v->log.empty());
    // Once the swipe fails, the held began is delivered together with the move.
    s.at(0.1).move(1, {100, 180}); // downwards: not a right swipe
    EXPECT_EQ(v->log, (std::vector<std::string>{"began:1", "moved:1"}));
    s.up(1);
    v->log.clear();
    // 70 points right in 0.3 s, with 5 points of drift, makes the swipe end before any hook is
    // delivered.
    s.down(2, {100, 100}).at(0.3).move(2, {170, 105}).up(2);
    EXPECT_EQ(seen, (std::vector<S>{S::ended}));
    EXPECT_TRUE(v->log.empty()); // recognized before the view heard anything
}

// A hold over a scroll view: both run when the hold's delegate allows it, else the first wins.
class Simultaneous : public GestureRecognizerDelegate {
public:
    bool allow = true;
    // Returns allow for every pair of recognisers it is asked about.
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return allow; }
};

TEST_F(GestureTest, HoldRunsAlongsideAScrollViewPanWhenAllowed) {
    for (bool allow : {true, false}) {
        auto root = add({0, 0, 390, 844});
        auto scroller = View::make<ScrollView>();
        scroller->setFrame({0, 0, 390, 844});
        scroller->setContentSize({390 * 3, 844});
        root->addSubview(scroller);
        std::vector<S> seen;
        // The hold sits on root, the scroll view's superview, so both recognisers see the touch.
        auto hold = attach<LongPressGestureRecognizer>(*root, seen);
        hold->minimumPressDuration = 0.5;
        hold->numberOfTouchesRequired = 1;
        hold->allowableMovement = 72;
        hold->setCancelsTouchesInView(false);
        auto delegate = std::make_shared<Simultaneous>();
        delegate->allow = allow;
        hold->setDelegate(delegate);
        TouchScript s(*window_);
        // 30 points in 0.1 s starts the scroll view's drag while staying inside the hold's
        // 72-point allowance.
        s.down(1, {200, 400}).at(0.1).move(1, {170, 400});
        EXPECT_TRUE(scroller->isDragging());
        s.at(1.0);
        // At 1 s the 0.5 s hold has begun only if it may recognise alongside the pan.
        EXPECT_EQ(!seen.empty(), allow) << "allow " << allow;
        s.up(1).wait(1);
        root->removeFromSuperview();
    }
}

class PagingDelegate : public ScrollViewDelegate {
public:
    std::vector<std::string> calls;
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(ScrollView&, Point, Point&) override { calls.push_back("willEndDragging"); }
    void scrollViewDidEndDragging(ScrollView& s, bool decel) override {
        calls.push_back(decel ? "didEndDragging(decelerate)" : "didEndDragging");
        // Each callback checks that the dragging or decelerating flag already agrees with the
        // phase it reports.
        EXPECT_FALSE(s.isDragging());
    }
    void scrollViewWillBeginDecelerating(ScrollView& s) override {
        calls.push_back("willBeginDecelerating");
        EXPECT_TRUE(s.isDecelerating());
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        calls.push_back("didEndDecelerating");
        EXPECT_FALSE(s.isDecelerating());
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
};

class ScrollTest : public TouchFixture {
protected:
    std::shared_ptr<ScrollView> pager() {
        auto p = add<ScrollView>({0, 0, 390, 844});
        p->setPagingEnabled(true);
        // Five pages of 390 points, so page offsets are multiples of 390.
        p->setContentSize({390 * 5, 844});
        p->setDelegate(delegate);
        return p;
    }
    std::shared_ptr<PagingDelegate> delegate = std::make_shared<PagingDelegate>();
};

TEST_F(ScrollTest, ReleasePastHalfAPageSettlesOnTheNextPage) {
    struct Case {
        double drag;    // finger travel to the left, slowly
        double settled; // page offset
    };
    // Half a page is 195 points: a 210-point drag settles on the next page, a 150-point one
    // returns to the first.
    for (Case c : {Case{210, 390}, Case{150, 0}}) {
        auto p = pager();
        delegate->calls.clear();
        TouchScript s(*window_);
        // Slow steps so that the release carries no fling.
        s.down(1, {300, 400});
        for (int i = 1; i <= 10; ++i) s.at(0.2 * i).move(1, {300 - c.drag * i / 10, 400});
        s.at(2.5).up(1);
        // Settling onto a page boundary runs as deceleration even without a fling.
        EXPECT_TRUE(p->isDecelerating());
        s.wait(ScrollView::kPageSettleDuration + 0.05);
        EXPECT_DOUBLE_EQ(p->contentOffset().x, c.settled) << c.drag;
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                             "didEndDragging(decelerate)", "willBeginDecelerating",
                                                             "didEndDecelerating"}));
        p->removeFromSuperview();
    }
}

TEST_F(ScrollTest, FlingTurnsOnePageEvenWhenShort) {
    auto p = pager();
    TouchScript s(*window_);
    // 20 points every 0.02 s is 1000 points per second; 40 points of travel is far short of half a
    // page, yet the fling turns it.
    s.down(1, {300, 400}).at(0.02).move(1, {280, 400}).at(0.04).move(1, {260, 400}).up(1).wait(0.5);
    EXPECT_DOUBLE_EQ(p->contentOffset().x, 390);
}

TEST_F(ScrollTest, DefaultModeTimersWaitWhileDragging) {
    auto p = pager();
    int defaultTicks = 0, commonTicks = 0;
    // Both repeat every 0.1 s and capture locals by reference, so both are invalidated before the
    // test returns.
    auto a = loop_.scheduleTimer(Seconds(0.1), true, RunLoopMode::Default, [&](Timer&) { ++defaultTicks; });
    auto b = loop_.scheduleTimer(Seconds(0.1), true, RunLoopMode::Common, [&](Timer&) { ++commonTicks; });
    TouchScript s(*window_);
    s.down(1, {300, 400}).at(0.05).move(1, {250, 400});
    ASSERT_TRUE(p->isDragging());
    int before = defaultTicks;
    // A full second of dragging: about ten common-mode ticks and none in default mode.
    s.at(1.05).move(1, {240, 400});
    EXPECT_EQ(defaultTicks, before);
    EXPECT_GE(commonTicks, 9);
    s.up(1).wait(1.0);
    // Once the drag and settle are over, the loop leaves tracking and the default timer runs
    // again.
    EXPECT_FALSE(loop_.isTracking());
    EXPECT_GT(defaultTicks, before);
    a->invalidate(), b->invalidate();
}

TEST_F(ScrollTest, ScrollRectToVisibleAndDisabledScrolling) {
    auto p = add<ScrollView>({0, 0, 390, 400});
    p->setContentSize({390, 1200});
    p->setContentInset({0, 0, 100, 0});
    p->setDelegate(delegate);
    p->scrollRectToVisible({0, 900, 100, 50}, false);
    // The rect's bottom edge at 950 is brought to the bottom of the 400-tall view: 950 - 400 =
    // 550.
    EXPECT_DOUBLE_EQ(p->contentOffset().y, 550);
    p->scrollRectToVisible({0, 100, 100, 50}, true);
    loop_.advance(Seconds(0.4));
    // The rect at y 100 lies above the visible area, so its top edge is brought to the top.
    EXPECT_DOUBLE_EQ(p->contentOffset().y, 100);
    EXPECT_EQ(delegate->calls.back(), "didEndScrollingAnimation");
    p->setScrollEnabled(false);
    TouchScript(*window_).down(1, {100, 300}).move(1, {100, 100}).up(1);
    // With scrolling disabled the drag leaves the offset unchanged.
    EXPECT_DOUBLE_EQ(p->contentOffset().y, 100);
}

// Animations on the virtual clock.
class AnimationTest : public TouchFixture {};

TEST_F(AnimationTest, CompletesOnTimeAndRemovedAnimationsFinishFalse) {
    auto v = add({0, 0, 100, 100});
    std::vector<bool> done;
    AnimationOptions ease{AnimationCurve::easeOut, true, false};
    // 0.25 s of easeOut after a 0.1 s delay, so the animations end at 0.35 s.
    Animator::shared().animate(0.25, 0.1, ease, [&] {
        v->setAlpha(0);
        v->setFrame({50, 50, 200, 100});
    }, [&](bool f) { done.push_back(f); });
    EXPECT_EQ(v->alpha(), 0); // the model changes at once
    // At 0.2 s the animation is 0.1 s into its 0.25 s run.
    loop_.advance(Seconds(0.2));
    EXPECT_GT(v->presentationAlpha(), 0);
    EXPECT_LT(v->presentationAlpha(), 1);
    // A frame change shows as a presentation transform relative to the new model frame until it
    // lands.
    EXPECT_FALSE(v->presentationTransform().isIdentity()); // the frame is still on its way
    // 0.36 s is past the 0.35 s end.
    loop_.advance(Seconds(0.16));
    EXPECT_EQ(done, (std::vector<bool>{true}));
    EXPECT_EQ(v->presentationAlpha(), 0);
    EXPECT_TRUE(v->presentationTransform().isIdentity());

    Animator::shared().animate(1.0, [&] { v->setAlpha(1); }, [&](bool f) { done.push_back(f); });
    loop_.advance(Seconds(0.3));
    // Removing a 1 s animation after 0.3 s calls its completion with false and shows the model
    // alpha at once.
    Animator::shared().removeAllAnimations(v.get());
    EXPECT_EQ(done, (std::vector<bool>{true, false}));
    EXPECT_EQ(v->presentationAlpha(), 1);
}

} // namespace
