/*
 * Drives a window with scripted touches and checks three things: which view a point hits, how each
 * phase of a touch reaches views and travels up the responder chain, and the event sequences that
 * controls send. Every fixture derives from TouchFixture, which supplies window_ and add(). add()
 * places a view in the window or in a given parent. TouchScript feeds down, move, up and cancel
 * phases to the window. Each test reads back what the views recorded, either a RecordingView's log
 * or the names gathered by ControlTest::watch. The order of the expected strings is part of every
 * check.
 */
#include "Fixture.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TextField.hpp"

using namespace platform;
using namespace platform::testing;

namespace {

class HitTestTest : public TouchFixture {};

TEST_F(HitTestTest, DeepestVisibleInteractiveViewWins) {
    auto outer = add({10, 10, 200, 200});
    auto inner = add({20, 20, 50, 50}, outer.get());
    // Each case names one change and the view expected to own point (40, 40). Inner sits at 20,20
    // inside outer at 10,10, so in window terms it spans 30 to 80 on both axes, and the point
    // falls inside it.
    struct Case {
        const char* name;
        std::function<void()> change;
        View* expected;
    };
    std::vector<Case> cases = {
        {"inner", [] {}, inner.get()},
        {"hidden inner", [&] { inner->setHidden(true); }, outer.get()},
        {"inner at alpha 0.0099", [&] { inner->setAlpha(0.0099); }, outer.get()},
        {"inner at alpha 0.01", [&] { inner->setAlpha(0.01); }, inner.get()},
        {"inner at alpha 0.02", [&] { inner->setAlpha(0.02); }, inner.get()},
        {"inner not interactive", [&] { inner->setUserInteractionEnabled(false); }, outer.get()},
        {"outer not interactive", [&] { outer->setUserInteractionEnabled(false); }, window_.get()},
    };
    for (auto& c : cases) {
        // Every property that any case changes is reset first, so each case starts from visible,
        // opaque, interactive views whatever the order of the list.
        inner->setHidden(false), inner->setAlpha(1), inner->setUserInteractionEnabled(true);
        outer->setUserInteractionEnabled(true);
        c.change();
        // When neither view qualifies, the window itself is the hit. The case that disables outer
        // shows that its interactive child is then not reached either.
        EXPECT_EQ(window_->hitTest({40, 40}), c.expected) << c.name;
    }
    // A point inside the inner view but outside its (non-clipping) parent's bounds misses both.
    auto spill = add({190, 190, 40, 40}, outer.get());
    // Spill spans 200 to 240 in window terms while outer spans 10 to 210. The point at 225 is
    // inside spill but outside outer, and the window is expected, so hit testing never descends
    // into children that lie outside their parent's bounds.
    EXPECT_EQ(window_->hitTest({225, 225}), window_.get());
}

TEST_F(HitTestTest, PointInsideOverrideWidensTheTarget) {
    struct Wide : View {
        // pointInside grows the testable area by 20 points on every side. So the 10-point view at
        // 100 to 110 claims a point at 95, five points outside its frame.
        bool pointInside(Point p) const override { return bounds().insetBy(-20, -20).contains(p); }
    };
    auto w = View::make<Wide>();
    w->setFrame({100, 100, 10, 10});
    window_->addSubview(w);
    EXPECT_EQ(window_->hitTest({95, 95}), w.get());
}

class DeliveryTest : public TouchFixture {};

TEST_F(DeliveryTest, EveryPhaseGoesToTheViewTheTouchLandedOn) {
    auto a = add<RecordingView>({0, 0, 100, 100});
    auto b = add<RecordingView>({100, 0, 100, 100});
    // The finger lands in a and moves into b's frame. The moved and ended phases still go to a,
    // the view where the touch began.
    TouchScript(*window_).down(1, {50, 50}).move(1, {150, 50}).up(1);
    EXPECT_EQ(a->log, (std::vector<std::string>{"began:1", "moved:1", "ended:1"}));
    EXPECT_TRUE(b->log.empty());
}

TEST_F(DeliveryTest, UnhandledTouchesGoUpTheResponderChain) {
    auto parent = add<RecordingView>({0, 0, 200, 200});
    auto child = add<RecordingView>({10, 10, 50, 50}, parent.get());
    // With passOn set, the parent's log equals the child's, so every phase the child received,
    // cancel included, also reached the parent.
    child->passOn = true;
    TouchScript s(*window_);
    s.down(1, {20, 20}).cancel();
    EXPECT_EQ(child->log, (std::vector<std::string>{"began:1", "cancelled:1"}));
    EXPECT_EQ(parent->log, child->log);
}

TEST_F(DeliveryTest, ViewWithoutMultipleTouchGetsOnlyTheFirstFinger) {
    auto v = add<RecordingView>({0, 0, 200, 200});
    TouchScript s(*window_);
    // Both fingers land inside v. With multiple touch off, finger 2's began and ended never
    // arrive. After enabling it, the same script gives four entries, a began and an ended for each
    // finger.
    s.down(1, {10, 10}).down(2, {50, 50}).up(2).up(1);
    EXPECT_EQ(v->log, (std::vector<std::string>{"began:1", "ended:1"}));
    v->log.clear();
    v->setMultipleTouchEnabled(true);
    s.down(1, {10, 10}).down(2, {50, 50}).up(2).up(1);
    EXPECT_EQ(v->log.size(), 4u);
}

TEST_F(DeliveryTest, TouchCarriesLocationsInAnyViewAndCoalescedSamples) {
    auto v = add<RecordingView>({100, 200, 50, 50});
    TouchScript s(*window_);
    s.down(7, {110, 210});
    // touch() looks up the live touch by its id. locationIn subtracts v's origin 100,200 from the
    // window point 110,210, which gives 10,10.
    auto t = s.touch(7);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->view(), v.get());
    EXPECT_EQ(t->locationIn(v.get()), (Point{10, 10}));
    struct Sampler : View {
        std::vector<Point> seen;
        void touchesMoved(const TouchSet& ts, const TouchEvent& e) override {
            // coalescedTouches lists the intermediate samples of one move for the given touch.
            // Here only one finger moves, so ts.front() is that finger.
            for (auto& c : e.coalescedTouches(*ts.front())) seen.push_back(c.windowLocation());
        }
    };
    auto sampler = View::make<Sampler>();
    sampler->setFrame({0, 400, 300, 300});
    window_->addSubview(sampler);
    // The third argument supplies the samples between the last point and the new one. The
    // coalesced list therefore runs 20, 30 and then the final 40.
    s.down(8, {10, 410}).move(8, {40, 410}, {{20, 410}, {30, 410}});
    EXPECT_EQ(sampler->seen, (std::vector<Point>{{20, 410}, {30, 410}, {40, 410}}));
    // nullptr asks for window coordinates. The previous location is the landing point, not the
    // last coalesced sample.
    EXPECT_EQ(s.touch(8)->previousLocationIn(nullptr), (Point{10, 410}));
}

// Control event sequences.
class ControlTest : public TouchFixture {
protected:
    std::vector<std::string> events;
    // Subscribes to each listed event and appends its short name to events as it fires, so tests
    // compare whole sequences in order.
    void watch(Control& c) {
        const std::pair<ControlEvent, const char*> names[] = {
            {ControlEvent::touchDown, "down"},          {ControlEvent::touchDragEnter, "enter"},
            {ControlEvent::touchDragExit, "exit"},      {ControlEvent::touchUpInside, "upInside"},
            {ControlEvent::touchUpOutside, "upOutside"}, {ControlEvent::touchCancel, "cancel"},
            {ControlEvent::valueChanged, "value"},
        };
        // The init-capture copies the name pointer into each closure.
        for (auto& [e, n] : names) c.addTarget(e, [this, n = n] { events.push_back(n); });
    }
};

TEST_F(ControlTest, DragOutAndBackThenLiftInside) {
    auto b = add<Button>({100, 100, 80, 40});
    watch(*b);
    std::vector<bool> highlight;
    // Records the highlight after every state change, so the vector holds the full highlight
    // history of the touch.
    b->onStateChanged = [&](Control& c) { highlight.push_back(c.isHighlighted()); };
    // The button's right edge is at x 180. At x 300 the finger is 120 beyond it, past the 70-point
    // margin. At x 230 it is only 50 beyond, so it is back within the margin.
    TouchScript(*window_)
        .down(1, {120, 120})
        .move(1, {300, 120}) // beyond the 70 pt margin
        .move(1, {230, 120}) // back within the margin
        .up(1);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "enter", "upInside"}));
    EXPECT_EQ(highlight, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ControlTest, LiftOutsideAndCancel) {
    auto b = add<Button>({100, 100, 80, 40});
    watch(*b);
    TouchScript s(*window_);
    // Lifting at y 400 is 260 below the bottom edge at 140. The control has already exited, so the
    // lift reports up-outside.
    s.down(1, {120, 120}).move(1, {120, 400}).up(1);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "exit", "upOutside"}));
    events.clear();
    // A cancel sends no up event, yet it must still clear both the highlight and the tracking.
    s.down(2, {120, 120}).cancel();
    EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_FALSE(b->isTracking());
}

TEST_F(ControlTest, TouchOnTitleReachesTheButtonAndDisabledSwallows) {
    auto outer = add<RecordingView>({0, 0, 390, 400});
    auto b = add<Button>({100, 100, 80, 40}, outer.get());
    b->setTitle("Connect");
    // Lays out the title label so the tap at 140,120 lands on it. The expected events show that
    // the touch still goes to the button.
    window_->layoutIfNeeded();
    watch(*b);
    TouchScript s(*window_);
    s.tap(1, {140, 120});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
    events.clear();
    // A disabled button keeps the touch to itself: it sends no events, and the enclosing
    // RecordingView logs nothing either.
    b->setEnabled(false);
    s.tap(2, {140, 120});
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(outer->log.empty()); // nor does the view behind see it
}

TEST_F(ControlTest, ButtonTitleAndColourFollowState) {
    auto b = View::make<Button>();
    b->setTitle("Pair");
    // Values are set per state and looked up from the current state. Normal gives "Pair",
    // highlighted picks the red colour and pushes it into titleLabel, and disabled swaps the label
    // text to "Pairing".
    b->setTitle("Pairing", ControlState::disabled);
    b->setTitleColor(Color::fromHex("#ff0000"), ControlState::highlighted);
    EXPECT_EQ(b->currentTitle(), "Pair");
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitleColor(), Color::fromHex("#ff0000"));
    EXPECT_EQ(b->titleLabel().textColor(), Color::fromHex("#ff0000"));
    b->setEnabled(false);
    EXPECT_EQ(b->titleLabel().text(), "Pairing");
}

TEST_F(ControlTest, SwitchAndSegmentsChangeOnTap) {
    auto sw = add<Switch>({10, 10, 51, 31});
    auto seg = View::make<SegmentedControl>(std::vector<std::string>{"Slow", "Normal", "Fast"});
    seg->setFrame({10, 100, 300, 32});
    window_->addSubview(seg);
    // Starting at index 1 makes the first tap on the third segment a real change.
    seg->setSelectedSegmentIndex(1);
    watch(*sw);
    watch(*seg);
    TouchScript s(*window_);
    s.tap(1, {30, 20});
    EXPECT_TRUE(sw->isOn());
    s.tap(2, {250, 110}); // third segment
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    // Tapping the segment that is already selected sends down and up-inside but no value event.
    s.tap(3, {250, 110}); // same again: no news
    // The value changes as the finger lifts, before touch-up-inside.
    EXPECT_EQ(events, (std::vector<std::string>{"down", "value", "upInside", "down", "value", "upInside", "down",
                                                "upInside"}));
}

TEST_F(ControlTest, TextFieldEditsFromKeyboardWhileFirstResponder) {
    auto f = add<TextField>({10, 10, 200, 40});
    auto pad = View::make();
    pad->setFrame({0, 0, 12, 1});
    f->setLeftView(pad);
    f->setLeftViewMode(TextFieldViewMode::always);
    f->setPlaceholder("Code");
    int returns = 0;
    f->shouldReturn = [&](TextField&) { return ++returns, true; };
    // No field is first responder yet, so this text reaches nothing and the field stays empty.
    window_->sendText("ignored");
    EXPECT_EQ(f->text(), "");
    // The tap makes the field first responder, and only after that does window text reach it.
    TouchScript(*window_).tap(1, {50, 20});
    ASSERT_TRUE(f->isFirstResponder());
    // The newline neither lands in the text nor counts as a return: returns is still 1 after the
    // single returnKey below.
    window_->sendText("ab\ncé");
    window_->sendText(std::string("\xff\xfe")); // not UTF-8: dropped
    EXPECT_EQ(f->text(), "abcé");
    // Backspace removes the whole é, one character of two UTF-8 bytes, not a single byte.
    window_->sendKeyCommand(KeyCommand::backspace);
    EXPECT_EQ(f->text(), "abc");
    window_->sendKeyCommand(KeyCommand::returnKey);
    EXPECT_EQ(returns, 1);
    // The left view is 12 points wide and always shown, so the text area starts at x 12.
    EXPECT_EQ(f->textRect().minX(), 12);
    window_->endEditing(true);
    EXPECT_FALSE(f->isFirstResponder());
}

} // namespace
