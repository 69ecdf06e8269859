#include "platform/loop/DisplayLink.hpp"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {
std::atomic<int> gMaxFps{60};
}

void DisplayLink::setMaximumFramesPerSecond(int fps) { gMaxFps = fps > 0 ? fps : 60; }
int DisplayLink::maximumFramesPerSecond() { return gMaxFps; }

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    std::shared_ptr<DisplayLink> link(new DisplayLink(std::move(callback)));
    link->restart();
    return link;
}

DisplayLink::~DisplayLink() {
    if (timer_) timer_->invalidate();
}

double DisplayLink::duration() const {
    int fps = preferred_ > 0 ? std::min(preferred_, gMaxFps.load()) : gMaxFps.load();
    return 1.0 / fps;
}

void DisplayLink::setPreferredFramesPerSecond(int fps) {
    if (fps < 0) fps = 0;
    if (fps == preferred_) return;
    preferred_ = fps;
    restart();
}

void DisplayLink::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    restart();
}

void DisplayLink::invalidate() {
    valid_ = false;
    if (timer_) timer_->invalidate();
    timer_.reset();
    callback_ = nullptr;
}

void DisplayLink::restart() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!valid_ || paused_) return;
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    interval_ = duration();
    timer_ = MainLoop::main().scheduleTimer(Seconds(interval_), true, RunLoopMode::Common, [weak](Timer& t) {
        auto self = weak.lock();
        if (!self || !self->valid_ || self->paused_) {
            t.invalidate();
            return;
        }
        self->timestamp_ = t.fireDate();
        // The screen's rate may change under a running link (a window moved to another display, a
        // host reconfigured): from this frame on, tick at the new one. Checked here because the
        // rate may be set from any thread, and a link's timer belongs to the main loop.
        if (self->interval_ != self->duration()) self->restart();
        auto cb = self->callback_;
        if (cb) cb(*self);
    });
}

} // namespace platform
