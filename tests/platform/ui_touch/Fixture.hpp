/*
 * Shared test base that installs a main loop on a virtual clock, owns a 390 x 844 window and
 * offers a helper to add framed views, plus a view that logs each touch hook it receives.
 */
#pragma once
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {

// A 390 x 844 window on a virtual clock.
class TouchFixture : public ::testing::Test {
protected:
    // clock_ is declared before loop_, so it is constructed when installForTesting receives it;
    // reordering the member declarations would hand it an unconstructed pointer.
    TouchFixture()
        : clock_(std::make_shared<VirtualClock>()), loop_(MainLoop::installForTesting(clock_)),
          window_(View::make<Window>()) {
        window_->setFrame({0, 0, 390, 844});
    }
    // Creates a T, sets its frame and adds it under parent, or under the window when parent is
    // null; the caller's pointer is returned.
    template <class T = View> std::shared_ptr<T> add(const Rect& frame, View* parent = nullptr) {
        auto v = View::make<T>();
        v->setFrame(frame);
        (parent ? parent : window_.get())->addSubview(v);
        return v;
    }
    std::shared_ptr<VirtualClock> clock_;
    MainLoop& loop_;
    std::shared_ptr<Window> window_;
};

// Writes down every touch hook call as "name:phase".
class RecordingView : public View {
public:
    std::vector<std::string> log;
    bool passOn = false;
    void touchesBegan(const TouchSet& t, const TouchEvent& e) override {
        if (note("began", t)) View::touchesBegan(t, e);
    }
    void touchesMoved(const TouchSet& t, const TouchEvent& e) override {
        if (note("moved", t)) View::touchesMoved(t, e);
    }
    void touchesEnded(const TouchSet& t, const TouchEvent& e) override {
        if (note("ended", t)) View::touchesEnded(t, e);
    }
    void touchesCancelled(const TouchSet& t, const TouchEvent& e) override {
        if (note("cancelled", t)) View::touchesCancelled(t, e);
    }

private:
    bool note(const char* what, const TouchSet& t) {
        // Each entry is the phase name and the touch count, for example "moved:1".
        log.push_back(std::string(what) + ":" + std::to_string(t.size()));
        // With passOn false, the default, the base View hook is not called.
        return passOn;
    }
};

} // namespace platform::testing
