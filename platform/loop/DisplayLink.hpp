#pragma once
// A callback once per screen refresh on the main loop (Common mode), at the preferred rate when one
// is set (0 = the screen's maximum), never above the screen's maximum. A running link follows a
// change of the screen's maximum from its next frame on.
#include "platform/loop/MainLoop.hpp"

#include <functional>
#include <memory>

namespace platform {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;
    // Starts ticking at once (unpaused).
    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();

    // The screen's refresh rate shared by every display link (the window host sets it).
    static void setMaximumFramesPerSecond(int fps);
    static int maximumFramesPerSecond();

    void setPreferredFramesPerSecond(int fps);
    int preferredFramesPerSecond() const { return preferred_; }
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void invalidate();
    bool isValid() const { return valid_; }

    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return timestamp_ + duration(); }
    double duration() const;

private:
    explicit DisplayLink(Callback cb) : callback_(std::move(cb)) {}
    void restart();

    Callback callback_;
    TimerPtr timer_;
    double interval_ = 0; // what the timer was scheduled with
    int preferred_ = 0;
    bool paused_ = false;
    bool valid_ = true;
    double timestamp_ = 0;
};

} // namespace platform
