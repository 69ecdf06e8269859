#pragma once
// The numpad: eighteen keys in a desktop keypad's grid. Each key reports key down, repeats while
// held (the first at 0.475 s, then every 55 ms, while the finger stays on the key) and key up. Every
// held key lets go when the application resigns active. Main thread only.
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/Label.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvellan {

class NumpadKeyButton : public platform::Control {
public:
    enum class Role { number, operation, utility };
    static constexpr double kRepeatDelay = 0.42;
    static constexpr double kRepeatInterval = 0.055;

    NumpadKeyButton(std::string title, std::string key, Role role);

    const std::string& key() const { return key_; }
    Role role() const { return role_; }
    platform::Label& label() { return *label_; }
    bool isPressActive() const { return pressIsActive_; }
    std::uint64_t pressGeneration() const { return pressGeneration_; }
    bool hasRepeatTimer() const { return repeatTimer_ != nullptr; }

    std::function<void(const std::string&, bool down, bool isRepeat)> onEvent;

    // Ends the press (with its key up when asked and the key was down).
    void finishPress(bool sendKeyUp);

    // Called by View::make once the view is owned.
    void didMake() override;

protected:
    void layoutSubviews() override;
    void willMoveToWindow(platform::Window* window) override;

private:
    void pressed();
    void released() { finishPress(true); }
    void cancelled() { finishPress(true); }
    bool fingerInside() const;
    static int titleLength(const std::string& s);

    std::string key_;
    Role role_;
    std::shared_ptr<platform::Label> label_;
    platform::TimerPtr repeatTimer_;
    std::uint64_t pressGeneration_ = 0;
    bool pressIsActive_ = false;
};

class RemoteNumpadView : public platform::View {
public:
    struct Placed {
        std::shared_ptr<NumpadKeyButton> button;
        int column, row, width, height;
    };

    RemoteNumpadView();

    std::function<void(const std::string&, bool down, bool isRepeat)> onKeyEvent;
    const std::vector<Placed>& buttons() const { return buttons_; }
    std::shared_ptr<NumpadKeyButton> buttonFor(std::string_view key) const;

    // Every held key reports its key up (the overlay calls this at the end of a presentation too).
    void applicationWillResignActive();

    // The grid for a bounds size: gap and cell side.
    struct Grid {
        platform::Rect area;
        double gap, cell, originX, originY;
    };
    static Grid gridFor(platform::Size size);

    void didMake() override;

protected:
    void layoutSubviews() override;

private:
    std::vector<Placed> buttons_;
    platform::ObserverRegistration resignObserver_;
};

} // namespace quorvellan
