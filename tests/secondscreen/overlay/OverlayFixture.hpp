/*
 * Builds the overlay stack for the overlay tests and turns what it emits into comparable strings.
 * Delegate calls go to RecordingOverlayDelegate::log and the engine's touch messages to
 * OverlayFixture::touches, with numbers rounded by num. The constructor installs the virtual clock
 * and recording haptics before any view exists, and attaches the TouchScript last.
 */
#pragma once
// An overlay in an offscreen window on a virtual clock, a fake display layer, a delegate that writes
// every call down as a line, and the engine's touch messages.
#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <cmath>
#include <sstream>

namespace quorvellan::testing {

// Rounds to three decimals; assigning 0 to a zero result turns -0 into +0, so a tiny negative
// value prints as 0.
inline std::string num(double v) {
    double r = std::round(v * 1000) / 1000;
    if (r == 0) r = 0;
    std::ostringstream o;
    o << r;
    return o.str();
}

// Each callback appends one line, such as move 1.5,0 or key c with each modifier joined by +;
// take() returns the lines so far and empties the log, so a test can compare one step's calls at a
// time.
class RecordingOverlayDelegate : public SecondScreenOverlayViewDelegate {
public:
    std::vector<std::string> log;
    // Returned whenever the overlay asks for pointer speed, so a test can change it before moving.
    double speed = 1.0;
    void secondScreenOverlayDidChangeContactActive(SecondScreenOverlayView&, bool active, int fingers,
                                                   platform::Point v) override {
        log.push_back("contact " + std::string(active ? "on " : "off ") + std::to_string(fingers) + " v(" + num(v.x) +
                      "," + num(v.y) + ")");
    }
    void secondScreenOverlayDidMovePointerBy(SecondScreenOverlayView&, platform::Point d) override {
        log.push_back("move " + num(d.x) + "," + num(d.y));
    }
    void secondScreenOverlayDidScrollBy(SecondScreenOverlayView&, platform::Point d) override {
        log.push_back("scroll " + num(d.x) + "," + num(d.y));
    }
    void secondScreenOverlayDidClickButton(SecondScreenOverlayView&, const std::string& b) override {
        log.push_back("click " + b);
    }
    void secondScreenOverlayDidChangeDragButtonDown(SecondScreenOverlayView&, bool down) override {
        log.push_back(down ? "drag down" : "drag up");
    }
    void secondScreenOverlayDidPressKey(SecondScreenOverlayView&, const std::string& key,
                                        const std::vector<std::string>& mods) override {
        std::string s = "key " + key;
        for (auto& m : mods) s += "+" + m;
        log.push_back(s);
    }
    void secondScreenOverlayDidSelectTrackpadMode(SecondScreenOverlayView&, bool trackpad) override {
        log.push_back(trackpad ? "mode trackpad" : "mode pencil");
    }
    double secondScreenOverlayPointerSpeed(SecondScreenOverlayView&) override { return speed; }
    void secondScreenOverlayDidRequestClose(SecondScreenOverlayView&) override { log.push_back("close"); }
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

struct OverlayFixture {
    // haptics, sink and delegate are built by their initialisers before this body runs, so they
    // can be handed out here. Scale 1 makes points equal pixels.
    explicit OverlayFixture(platform::Size size = {844, 390}, platform::EdgeInsets insets = {}) {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        platform::Haptics::setShared(haptics);
        platform::OffscreenHostConfig c;
        c.size = size;
        c.scale = 1;
        c.safeAreaInsets = insets;
        host = std::make_unique<platform::OffscreenHost>(c);
        overlay = platform::View::make<SecondScreenOverlayView>(sink);
        overlay->setFrame({0, 0, size.width, size.height});
        overlay->setDelegate(delegate);
        // Each touch adds id, x,y and pressure, with -1 where no pressure was given.
        overlay->engine().onTouchInput = [this](const TouchInputMessage& m) {
            std::string s = m.type;
            for (auto& p : m.touches)
                s += " id" + std::to_string(p.id) + " " + num(p.x) + "," + num(p.y) + " p" + num(p.pressure.value_or(-1));
            touches.push_back(s);
        };
        host->window()->addSubview(overlay);
        overlay->layoutIfNeeded();
        script = std::make_unique<platform::testing::TouchScript>(*host->window());
    }
    // One virtual second, the time these tests let animations run.
    void settleAnimations() { platform::MainLoop::main().advance(platform::Seconds(1)); }

    std::shared_ptr<platform::RecordingHaptics> haptics = std::make_shared<platform::RecordingHaptics>();
    std::shared_ptr<platform::FakeVideoSink> sink = std::make_shared<platform::FakeVideoSink>();
    std::shared_ptr<RecordingOverlayDelegate> delegate = std::make_shared<RecordingOverlayDelegate>();
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<SecondScreenOverlayView> overlay;
    // Declared after host, so it is destroyed before the window it was built over.
    std::unique_ptr<platform::testing::TouchScript> script;
    std::vector<std::string> touches;
};

} // namespace quorvellan::testing
