// Several fingers on several controls at once: a keyboard holds shift with one finger while two
// others tap keys. Each control must follow its own finger only; a new finger landing, moving or
// lifting elsewhere must not press, release or move another control.
#include "tests/platform/ui_touch/Fixture.hpp"

#include "platform/ui/Control.hpp"

#include <map>

namespace platform::testing {
namespace {

class MultiFingerControls : public TouchFixture {
protected:
    std::map<std::string, std::vector<std::string>> log;
    std::shared_ptr<View> deck;
    std::shared_ptr<Control> shift, keyA, keyB;

    MultiFingerControls() {
        deck = add({0, 400, 390, 200});
        deck->setMultipleTouchEnabled(true);
        shift = make("shift", {10, 10, 80, 60});
        keyA = make("a", {100, 10, 60, 60});
        keyB = make("b", {170, 10, 60, 60});
    }
    std::shared_ptr<Control> make(const std::string& name, const Rect& frame) {
        auto c = add<Control>(frame, deck.get());
        c->setMultipleTouchEnabled(true);
        c->setDragExitMargin(0);
        struct Named {
            ControlEvent e;
            const char* n;
        };
        for (Named x : {Named{ControlEvent::touchDown, "down"}, Named{ControlEvent::touchDragExit, "exit"},
                        Named{ControlEvent::touchDragEnter, "enter"}, Named{ControlEvent::touchUpInside, "upIn"},
                        Named{ControlEvent::touchUpOutside, "upOut"}, Named{ControlEvent::touchCancel, "cancel"}})
            c->addTarget(x.e, [this, name, n = std::string(x.n)] { log[name].push_back(n); });
        return c;
    }
};

TEST_F(MultiFingerControls, ANewFingerOnAnotherControlLeavesTheHeldOnesAlone) {
    TouchScript s(*window_);
    s.down(1, {50, 440});                   // hold shift
    s.at(0.1).down(2, {130, 440});          // tap a while shift is held
    EXPECT_TRUE(shift->isHighlighted());
    EXPECT_TRUE(keyA->isHighlighted());
    s.at(0.15).down(3, {200, 440});         // and b on top of both
    s.at(0.2).move(3, {205, 445});          // moving b does not move the others
    s.at(0.25).up(2);
    EXPECT_TRUE(shift->isHighlighted());
    EXPECT_TRUE(keyB->isHighlighted());
    s.at(0.3).move(1, {300, 300});          // shift's finger slides off shift only
    s.at(0.35).up(std::vector<Touch::Id>{1, 3});

    EXPECT_EQ(log["shift"], (std::vector<std::string>{"down", "exit", "upOut"}));
    EXPECT_EQ(log["a"], (std::vector<std::string>{"down", "upIn"}));
    EXPECT_EQ(log["b"], (std::vector<std::string>{"down", "upIn"}));
    EXPECT_FALSE(shift->isTracking());
    EXPECT_FALSE(keyB->isTracking());
}

TEST_F(MultiFingerControls, ASecondFingerOnAHeldControlIsIgnoredByItAndByTheOthers) {
    TouchScript s(*window_);
    s.down(1, {130, 440});                  // a
    s.at(0.1).down(2, {135, 445});          // a second finger on the same key
    s.at(0.2).up(2);                        // lifting it does not release the key
    EXPECT_TRUE(keyA->isHighlighted());
    EXPECT_TRUE(keyA->isTracking());
    s.at(0.3).down(3, {50, 440});           // shift lands after the doubled finger went
    s.at(0.4).up(1);
    s.at(0.5).up(3);
    EXPECT_EQ(log["a"], (std::vector<std::string>{"down", "upIn"}));
    EXPECT_EQ(log["shift"], (std::vector<std::string>{"down", "upIn"}));
}

TEST_F(MultiFingerControls, TwoFingersLandingInOneEventPressTwoControlsAndACancelReleasesAll) {
    TouchScript s(*window_);
    s.down({{1, {50, 440}}, {2, {130, 440}}});
    s.at(0.1).down(3, {200, 440});
    s.at(0.2).cancel();
    for (const char* k : {"shift", "a", "b"})
        EXPECT_EQ(log[k], (std::vector<std::string>{"down", "cancel"})) << k;
}

} // namespace
} // namespace platform::testing
