/*
 * Wires a trackpad gesture engine into a test view. The view enables multi-touch, adds a child
 * surface that takes no touches, attaches the engine's four-finger pan recogniser, and forwards
 * each touch phase and the should-begin query to the engine. The engine reads the public platform,
 * speedIndex and surface fields through the host overrides, so tests reconfigure it by assigning
 * them. The sink turns each report into one text line that tests compare as a list.
 */
#pragma once
// A host arranged as the input overlay is: a multi-touch view holding a trackpad surface that takes
// no touches itself, with the engine behind the view's hooks and a sink that writes every report
// down as a line of text.
#include "Quorvellan/input/TrackpadGestureEngine.hpp"
#include "platform/ui/Window.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace quorvellan::testing {

inline std::string num(double v) {
    // Rounds to three decimals and turns −0 into 0, so the logs compare as fixed text. For
    // example, −0.0004 rounds to −0 and prints "0".
    double r = std::round(v * 1000) / 1000;
    if (r == 0) r = 0; // no "-0"
    std::ostringstream o;
    o << r;
    return o.str();
}

class RecordingGestureSink : public TrackpadGestureSink {
public:
    std::vector<std::string> log;
    void trackpadContactChanged(bool active, int fingers, platform::Point v) override {
        log.push_back("contact " + std::string(active ? "on " : "off ") + std::to_string(fingers) + " v(" + num(v.x) +
                      "," + num(v.y) + ")");
    }
    void trackpadPointerMoved(platform::Point d) override { log.push_back("move " + num(d.x) + "," + num(d.y)); }
    void trackpadScrolled(platform::Point d) override { log.push_back("scroll " + num(d.x) + "," + num(d.y)); }
    void trackpadClicked(std::string_view b) override { log.push_back("click " + std::string(b)); }
    void trackpadDragButtonChanged(bool down) override { log.push_back(down ? "drag down" : "drag up"); }
    // Modifiers follow the key in order, each after a '+', giving lines like "key up+ctrl".
    void trackpadKeyChord(std::string_view key, const std::vector<std::string>& mods) override {
        std::string s = "key " + std::string(key);
        for (auto& m : mods) s += "+" + m;
        log.push_back(s);
    }
};

class GestureHostView : public platform::View, public TrackpadGestureHost {
public:
    // The view itself is both arguments to the engine. The surface is created in the body, after
    // the engine is built, and refuses touches, so touches on it reach this view's hooks.
    GestureHostView() : engine(*this, *this) {
        setMultipleTouchEnabled(true);
        surface = platform::View::make();
        surface->setUserInteractionEnabled(false);
        addSubview(surface);
        addGestureRecognizer(engine.fourFingerPanRecognizer());
    }
    const std::string& configuredDesktopPlatform() const override { return platform; }
    int inputSpeedIndex() const override { return speedIndex; }
    const platform::View* trackpadSurfaceView() const override { return surface.get(); }

    void touchesBegan(const platform::TouchSet& t, const platform::TouchEvent& e) override { engine.touchesBegan(t, &e); }
    void touchesMoved(const platform::TouchSet& t, const platform::TouchEvent& e) override { engine.touchesMoved(t, &e); }
    void touchesEnded(const platform::TouchSet& t, const platform::TouchEvent& e) override { engine.touchesEnded(t, &e); }
    void touchesCancelled(const platform::TouchSet& t, const platform::TouchEvent& e) override {
        engine.touchesCancelled(t, &e);
    }
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& g) override {
        return engine.gestureRecognizerShouldBegin(g);
    }

    // Defaults that tests overwrite before touching: the platform string the engine checks, and
    // the speed index it reads on each move.
    std::string platform = "macos";
    int speedIndex = 1;
    std::shared_ptr<platform::View> surface;
    TrackpadGestureEngine engine;
};

} // namespace quorvellan::testing
