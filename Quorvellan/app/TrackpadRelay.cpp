/*
 * Pointer and scroll deltas add up in two accumulators until the display link's per-frame callback
 * flushes them to the session client with a clamped frame interval, sending a trackpad-mode
 * heartbeat first when one is due. Clicks, keys, text and gamepad state go straight to the client.
 * Every send first drops out in demo mode or when Host yields no client. Key changes also keep a
 * set of the modifiers held on the remote side, which decides when a V press first sends the local
 * clipboard.
 */
#include "Quorvellan/app/TrackpadRelay.hpp"

#include "Quorvellan/app/AppText.hpp"
#include "Quorvellan/input/TrackpadSettings.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quorvellan {

namespace {

// Compared against lowercased key names in sendKeyChange; a key with any other name is never added
// to the modifier set.
constexpr std::array<const char*, 6> kModifierNames{"primary", "meta", "ctrl", "alt", "shift", "fn"};

bool isModifierName(const std::string& name) {
    return std::find(kModifierNames.begin(), kModifierNames.end(), name) != kModifierNames.end();
}

} // namespace

TrackpadRelay::TrackpadRelay(Host host, platform::MainLoop* loop) : host_(std::move(host)), loop_(loop) {}

TrackpadRelay::~TrackpadRelay() {
    // Invalidated so the link stops calling back once the relay is gone.
    if (displayLink_) displayLink_->invalidate();
}

void TrackpadRelay::resetTrackpadRelay() {
    lastFlushTime_.reset();
    lastModeHeartbeat_.reset();
    pendingMove_ = {};
    pendingScroll_ = {};
}

void TrackpadRelay::markTrackpadModeHeartbeat() { lastModeHeartbeat_ = loop().clock().mediaTime(); }

void TrackpadRelay::startTrackpadDisplayLink() {
    if (displayLink_) return;
    // Without this, the first frame's dt would be measured from the last flush of an earlier link
    // instead of using the 1/60 default.
    lastFlushTime_.reset();
    // The link runs at the screen's maximum rate (its default).
    displayLink_ = platform::DisplayLink::create([weak = weak_from_this()](platform::DisplayLink&) {
        if (auto s = weak.lock()) s->flushTrackpadDeltas();
    });
}

void TrackpadRelay::stopTrackpadDisplayLink() {
    if (displayLink_) displayLink_->invalidate();
    displayLink_.reset();
    resetTrackpadRelay();
}

void TrackpadRelay::flushTrackpadDeltas() {
    auto c = client();
    // Gathered motion is dropped, not kept, so it is never replayed once a surface or client
    // returns.
    if (demo() || !c || !(host_.feedingSurfaceUp && host_.feedingSurfaceUp())) {
        pendingMove_ = {};
        pendingScroll_ = {};
        return;
    }
    const double now = loop().clock().mediaTime();
    // Due on the first flush or after 0.75 s; markTrackpadModeHeartbeat pushes the next one a full
    // period away.
    if (!lastModeHeartbeat_ || now - *lastModeHeartbeat_ >= kHeartbeatInterval) {
        c->trackpadMode(true);
        lastModeHeartbeat_ = now;
    }
    const double previous = lastFlushTime_.value_or(now - 1.0 / 60);
    lastFlushTime_ = now;
    // Example: the first flush has no previous time and gets 1/60; a 0.2 s gap clamps to 0.05; a
    // 0.001 s gap clamps to 1/240.
    const double dt = std::clamp(now - previous, 1.0 / 240, 0.05);
    // A movement too small to send stays in its accumulator and joins the next frame's, so slow
    // fingers still move the pointer.
    auto moved = [](platform::Point p) { return std::abs(p.x) >= kMinimumDelta || std::abs(p.y) >= kMinimumDelta; };
    if (moved(pendingMove_)) {
        // The accumulator is read and zeroed in one step, so a sent delta is never sent again.
        const auto move = std::exchange(pendingMove_, platform::Point{});
        c->trackpadMove(move.x, move.y, dt);
    }
    if (moved(pendingScroll_)) {
        const auto scroll = std::exchange(pendingScroll_, platform::Point{});
        const bool natural = host_.naturalScrolling ? host_.naturalScrolling() : true;
        c->trackpadScroll(scroll.x, scroll.y, dt, natural);
    }
}

double TrackpadRelay::trackpadSpeedFactor() const {
    // An empty speedIndex counts as index 1; the mapping to a factor lives in TrackpadSettings.
    return TrackpadSettings::speedFactor(host_.speedIndex ? host_.speedIndex() : 1);
}

void TrackpadRelay::sendContact(bool active, int fingers, platform::Point v) {
    auto c = client();
    if (demo() || !c) return;
    const double f = trackpadSpeedFactor();
    c->trackpadContact(active, fingers, v.x * f, v.y * f);
}

void TrackpadRelay::sendClick(const std::string& button) {
    if (auto c = client(); c && !demo()) c->trackpadClick(button);
}

void TrackpadRelay::sendDragButton(bool down) {
    if (auto c = client(); c && !demo()) c->trackpadButton("left", down);
}

void TrackpadRelay::sendTrackpadMode(bool active) {
    if (auto c = client(); c && !demo()) c->trackpadMode(active);
}

void TrackpadRelay::sendGamepadMode(bool active) {
    if (auto c = client(); c && !demo()) c->gamepadMode(active);
}

void TrackpadRelay::sendOneShotKey(const std::string& key, const std::vector<std::string>& modifiers) {
    auto c = client();
    if (demo() || !c) return;
    if (key == "system_space_left") c->trackpadSystemGesture("space_left");
    else if (key == "system_space_right") c->trackpadSystemGesture("space_right");
    else c->keyboardKey(key, modifiers);
}

void TrackpadRelay::sendKeyChange(const std::string& key, bool down, bool isRepeat) {
    auto c = client();
    if (demo() || !c) return;
    // Lowercased only for the modifier lookup and the V test; the client still gets the key as
    // given.
    const auto name = apptext::lowercased(key);
    const bool modifier = isModifierName(name);
    if (down && modifier) modifiers_.insert(name);
    // The clipboard check uses modifiers recorded by earlier key downs, so primary, meta or ctrl
    // must already be down when a non-repeat V goes down. The pasteboard text is sent before the
    // key event, and only when sharing is on and text exists.
    if (down && !isRepeat && name == "v" && host_.clipboardSharing && host_.clipboardSharing()) {
        if (modifiers_.contains("primary") || modifiers_.contains("meta") || modifiers_.contains("ctrl")) {
            if (auto text = host_.pasteboardText ? host_.pasteboardText() : std::nullopt) c->syncClipboard(*text);
        }
    }
    c->keyboardKeyEvent(key, down, isRepeat);
    // Erased after the key-up is sent, so a modifier is never dropped from the set before its own
    // release goes out.
    if (!down && modifier) modifiers_.erase(name);
}

void TrackpadRelay::resetKeyboard() {
    // The local set is cleared even in demo or with no client; only the reset message needs a
    // client.
    modifiers_.clear();
    if (auto c = client(); c && !demo()) c->send(boost::json::object{{"type", "keyboard.event"}, {"event", "reset"}});
}

void TrackpadRelay::sendText(const std::string& text) {
    if (auto c = client(); c && !demo()) c->keyboardText(text);
}

void TrackpadRelay::sendGamepadState(const GamepadControlState& g) {
    auto c = client();
    if (demo() || !c) return;
    c->gamepadState(g.sortedButtons(), g.leftX, g.leftY, g.rightX, g.rightY, g.leftTrigger, g.rightTrigger);
}

} // namespace quorvellan
