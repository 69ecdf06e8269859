#pragma once
// The input relay of the full-screen modes: the pointer and scroll movement the trackpad overlay and
// the second screen's trackpad gather between frames, flushed once per screen refresh with the
// trackpad-mode heartbeat, and the discrete input (clicks, keys, text, gamepad) sent as it comes.
// Demo mode sends nothing. The session client and the surfaces' settings come through Host, so the
// relay is tested alone on a virtual clock. Main thread.
#include "Quorvellan/input/GamepadControlState.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/graphics/Geometry.hpp"
#include "platform/loop/DisplayLink.hpp"
#include "platform/loop/MainLoop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvellan {

class TrackpadRelay : public std::enable_shared_from_this<TrackpadRelay> {
public:
    static constexpr double kHeartbeatInterval = 0.75;
    // A movement smaller than this on both axes waits in its accumulator for the next frame's.
    static constexpr double kMinimumDelta = 0.05;

    struct Host {
        std::function<std::shared_ptr<SessionClient>()> client;
        std::function<bool()> isDemoMode;
        // Whether a surface that feeds the relay is up (the trackpad overlay, or the second screen
        // in its trackpad touch mode): otherwise a flush drops what was gathered.
        std::function<bool()> feedingSurfaceUp;
        std::function<bool()> naturalScrolling;   // empty: natural
        std::function<int()> speedIndex;          // the overlay's 0-2; empty: 1
        std::function<bool()> clipboardSharing;   // the user's choice; empty: off
        std::function<std::optional<std::string>()> pasteboardText;
    };

    explicit TrackpadRelay(Host host, platform::MainLoop* loop = nullptr);
    ~TrackpadRelay();
    TrackpadRelay(const TrackpadRelay&) = delete;
    TrackpadRelay& operator=(const TrackpadRelay&) = delete;

    void addMove(platform::Point delta) { pendingMove_ = {pendingMove_.x + delta.x, pendingMove_.y + delta.y}; }
    void addScroll(platform::Point delta) { pendingScroll_ = {pendingScroll_.x + delta.x, pendingScroll_.y + delta.y}; }
    void flushTrackpadDeltas();
    // Back to rest: flush time and heartbeat forgotten, pending move and scroll zero.
    void resetTrackpadRelay();
    // A "trackpad.mode" active message just went out: the next heartbeat is a full period away.
    void markTrackpadModeHeartbeat();
    void startTrackpadDisplayLink();
    // Stops the per-frame flush and resets the relay.
    void stopTrackpadDisplayLink();

    // 0.7, 1.0 or 1.4 for the overlay's speed index.
    double trackpadSpeedFactor() const;
    // A finger down or up, its release velocity scaled by the speed factor.
    void sendContact(bool active, int fingers, platform::Point releaseVelocity);
    void sendClick(const std::string& button);
    void sendDragButton(bool down);
    void sendTrackpadMode(bool active);
    void sendGamepadMode(bool active);
    // A key with its modifiers at once; the two space keys are system gestures.
    void sendOneShotKey(const std::string& key, const std::vector<std::string>& modifiers);
    // A key going down or up. The primary-V paste sends this device's clipboard first when the user
    // shares it.
    void sendKeyChange(const std::string& key, bool down, bool isRepeat);
    void resetKeyboard();
    void sendText(const std::string& text);
    void sendGamepadState(const GamepadControlState& state);

    platform::Point pendingTrackpadMove() const { return pendingMove_; }
    platform::Point pendingTrackpadScroll() const { return pendingScroll_; }
    const std::set<std::string>& activeRemoteKeyboardModifiers() const { return modifiers_; }
    const std::shared_ptr<platform::DisplayLink>& trackpadDisplayLink() const { return displayLink_; }

private:
    platform::MainLoop& loop() const { return loop_ ? *loop_ : platform::MainLoop::main(); }
    bool demo() const { return host_.isDemoMode && host_.isDemoMode(); }
    std::shared_ptr<SessionClient> client() const { return host_.client ? host_.client() : nullptr; }

    Host host_;
    platform::MainLoop* loop_;
    platform::Point pendingMove_;
    platform::Point pendingScroll_;
    std::optional<double> lastFlushTime_;
    std::optional<double> lastModeHeartbeat_;
    std::shared_ptr<platform::DisplayLink> displayLink_;
    std::set<std::string> modifiers_;
};

} // namespace quorvellan
