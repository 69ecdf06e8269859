/*
 * Checks that TactileWindow plays a light haptic impact when a touch begins on a view its rule
 * accepts. Enabled buttons, switches, icon buttons, tactile tiles and views inside a button are
 * accepted; disabled, nearly transparent, plain or non-interactive views are not. The fixture
 * installs a VirtualClock and builds the window around a RecordingHaptics, so every prepare and
 * impact call can be read back. put() frames a view and attaches it under the window or under a
 * given parent. The table test replays one touch script per case and empties the window between
 * cases.
 */
#include "Quorvellan/appkit/TactileWindow.hpp"

#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/Switch.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

using namespace platform;
using namespace quorvellan;
using Kind = RecordingHaptics::Kind;

namespace {

// Adds TactileTile to a plain View, so the tile case differs from the plain-view case only by that
// base.
class Tile : public View, public TactileTile {};

class TactileWindowTest : public ::testing::Test {
public:
    // clock_ is declared before loop_, so it is built first and can be passed to
    // installForTesting.
    TactileWindowTest() : clock_(std::make_shared<VirtualClock>()), loop_(MainLoop::installForTesting(clock_)) {
        haptics_ = std::make_shared<RecordingHaptics>();
        window_ = View::make<TactileWindow>(haptics_);
        window_->setFrame({0, 0, 400, 400});
    }
    template <class T> std::shared_ptr<T> put(Rect frame, View* parent = nullptr) {
        auto v = View::make<T>();
        v->setFrame(frame);
        (parent ? parent : window_.get())->addSubview(v);
        return v;
    }
    std::size_t impacts() const { return haptics_->count(Kind::impact); }

    std::shared_ptr<VirtualClock> clock_;
    MainLoop& loop_;
    std::shared_ptr<RecordingHaptics> haptics_;
    std::shared_ptr<TactileWindow> window_;
};

TEST_F(TactileWindowTest, GeneratorIsPreparedAtCreationAndAfterEveryImpact) {
    // Creating the window alone prepares the generator once, in the light style, stamped with the
    // clock's current media time.
    EXPECT_EQ(haptics_->calls(), (std::vector<RecordingHaptics::Call>{{Kind::prepare, ImpactStyle::light, clock_->mediaTime()}}));
    put<Button>({0, 0, 100, 100});
    // A tap is a down and an up; the down plays one impact and the generator is prepared again,
    // giving three calls in all.
    platform::testing::TouchScript(*window_).tap(1, {50, 50});
    ASSERT_EQ(haptics_->calls().size(), 3u);
    EXPECT_EQ(haptics_->calls()[1].kind, Kind::impact);
    EXPECT_EQ(haptics_->calls()[1].style, ImpactStyle::light);
    EXPECT_EQ(haptics_->calls()[2].kind, Kind::prepare);
}

TEST_F(TactileWindowTest, RuleTable) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>(TactileWindowTest&)> build; // returns the view touched
        bool feedback;
    };
    std::vector<Case> cases = {
        {"enabled button", [](auto& t) { return t.template put<Button>({0, 0, 100, 100}); }, true},
        {"title label of a button",
         [](auto& t) {
             auto b = t.template put<Button>({0, 0, 100, 100});
             // The touch lands on this plain view, yet the case expects feedback because it sits
             // inside the button.
             auto inner = t.template put<View>({10, 10, 20, 20}, b.get()); // an interactive subview
             return inner;
         },
         true},
        {"disabled button",
         [](auto& t) {
             auto b = t.template put<Button>({0, 0, 100, 100});
             b->setEnabled(false);
             return b;
         },
         false},
        {"button at alpha 0.02",
         [](auto& t) {
             auto b = t.template put<Button>({0, 0, 100, 100});
             // 0.02 sits just above the hundredth at which the next case stops giving a tap.
             b->setAlpha(0.02);
             return b;
         },
         true},
        // Takes the touch (hit testing keeps views at one hundredth) but gives no tap.
        {"button at alpha 0.01",
         [](auto& t) {
             auto b = t.template put<Button>({0, 0, 100, 100});
             b->setAlpha(0.01);
             return b;
         },
         false},
        {"disabled button inside an enabled one",
         [](auto& t) {
             auto outer = t.template put<Button>({0, 0, 100, 100});
             // The enclosing button is enabled, yet no feedback is expected: the disabled button
             // the touch lands on decides.
             auto inner = t.template put<Button>({10, 10, 50, 50}, outer.get());
             inner->setEnabled(false);
             return inner;
         },
         false},
        {"switch", [](auto& t) { return t.template put<Switch>({0, 0, 100, 100}); }, true},
        {"icon button",
         [](auto& t) {
             auto i = View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::plain);
             i->setFrame({0, 0, 100, 100});
             t.window_->addSubview(i);
             return i;
         },
         true},
        {"disabled icon button",
         [](auto& t) {
             auto i = View::make<MusicIconButton>(MusicIcon::play, MusicIconButtonStyle::plain);
             i->setFrame({0, 0, 100, 100});
             i->setEnabled(false);
             t.window_->addSubview(i);
             return i;
         },
         false},
        {"deck tile", [](auto& t) { return t.template put<Tile>({0, 0, 100, 100}); }, true},
        {"plain view", [](auto& t) { return t.template put<View>({0, 0, 100, 100}); }, false},
        {"plain control (not a button)", [](auto& t) { return t.template put<Control>({0, 0, 100, 100}); }, false},
    };
    for (auto& c : cases) {
        auto v = c.build(*this);
        // Impacts are counted from this point, so earlier cases do not affect this one.
        std::size_t before = impacts();
        platform::testing::TouchScript s(*window_);
        // (15, 15) lies inside every built view, including the nested ones at (10, 10). Touch 1
        // begins, moves and ends; touch 2 begins and is cancelled.
        s.down(1, {15, 15}).move(1, {16, 15}).up(1);
        s.down(2, {15, 15}).cancel();
        std::size_t expected = c.feedback ? 2 : 0; // one per touch that began, none for the other phases
        EXPECT_EQ(impacts() - before, expected) << c.name;
        // The subview list is copied first because removeFromSuperview changes the list being
        // walked.
        for (auto& sub : std::vector<ViewPtr>(window_->subviews())) sub->removeFromSuperview();
    }
}

TEST_F(TactileWindowTest, ButtonAtAlphaOneHundredthAndTileWithoutInteraction) {
    // Neither takes the tap itself; the rule is asked of the view the touch lands on.
    auto b = put<Button>({0, 0, 100, 100});
    b->setAlpha(0.01);
    // tactileControl is asked of the view the touch lands on and returns null when that view
    // yields no tactile control.
    EXPECT_EQ(TactileWindow::tactileControl(b.get()), nullptr);
    auto tile = put<Tile>({0, 0, 100, 100});
    tile->setUserInteractionEnabled(false);
    EXPECT_EQ(TactileWindow::tactileControl(tile.get()), nullptr);
}

TEST_F(TactileWindowTest, TwoFingersOnTwoButtonsInOneEventPlayTwice) {
    put<Button>({0, 0, 100, 100});
    put<Button>({200, 0, 100, 100});
    // Three touches begin in one event; the third, at (50, 300), is on no button, so only two
    // impacts are expected.
    platform::testing::TouchScript(*window_).down({{1, {50, 50}}, {2, {250, 50}}, {3, {50, 300}}});
    EXPECT_EQ(impacts(), 2u);
}

} // namespace
