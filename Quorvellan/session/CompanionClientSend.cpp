// Session client: the queued send path, media frames, and the outbound control messages with their
// roads (queued, lane first, lane and JSON, cable only, gamepad).
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/links/CableTransport.hpp"
#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "Quorvellan/session/OutboundMessages.hpp"

#include "platform/foundation/Unicode.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <algorithm>

namespace quorvellan {

using Kind = TrackpadUdpClient::EventKind;

// ---- queued road -------------------------------------------------------------------------------

// Cable first, then the WebSocket; true when one of them took the text.
bool CompanionClient::sendDirect(const std::string& text) {
    if (connectionsHeld_) return false;
    if (cable_->sendText(text)) return true;
    return socket_ && socket_->sendText(text);
}

void CompanionClient::send(const boost::json::object& message) {
    // Held: dropped, neither queued for later nor a reason to reconnect.
    if (connectionsHeld_) return;
    auto text = platform::serializeJson(message);
    if (!text) return;
    if (sendDirect(*text)) return;
    enqueue(std::move(*text));
    reportStatus("RECONNECTING");
    ensureConnected(true);
}

void CompanionClient::enqueue(std::string text) {
    pendingMessages_.push_back(std::move(text));
    while (pendingMessages_.size() > kMaxPendingMessages) pendingMessages_.pop_front();
}

void CompanionClient::flushPendingMessages() {
    auto queued = std::move(pendingMessages_);
    pendingMessages_.clear();
    for (auto& text : queued)
        if (!sendDirect(text)) pendingMessages_.push_back(std::move(text));
}

// ---- media frames ------------------------------------------------------------------------------

bool CompanionClient::sendMediaPacket(const MediaPacket& packet) {
    if (loop_.isMainThread()) return sendMediaPacketOnMain(packet);
    // The camera encoder calls from its own thread. The cable is thread-safe, so it is used
    // directly; the WebSocket lives on main, so the frame hops there and the caller waits only a
    // short time: a main thread that does not come (busy, or tearing the camera down while it waits
    // for this very thread) costs one refused frame, never a deadlock. A hop that timed out never
    // runs later; it owns its copy of the frame.
    if (loop_.isClosing()) return false;
    if (cable_->isConnected()) return cable_->sendData(packet.encode());
    struct Hop {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false, done = false, abandoned = false, accepted = false;
    };
    auto hop = std::make_shared<Hop>();
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    loop_.post([weak, hop, frame = packet] {
        {
            std::lock_guard lock(hop->mutex);
            if (hop->abandoned) return;
            hop->started = true;
        }
        bool accepted = false;
        if (auto self = weak.lock()) accepted = self->sendMediaPacketOnMain(frame);
        std::lock_guard lock(hop->mutex);
        hop->accepted = accepted;
        hop->done = true;
        hop->cv.notify_all();
    });
    std::unique_lock lock(hop->mutex);
    if (!hop->cv.wait_for(lock, mediaHopTimeout, [&] { return hop->started || hop->done; })) {
        hop->abandoned = true;
        return false;
    }
    // Started on main: sending does not block, so it finishes.
    hop->cv.wait(lock, [&] { return hop->done; });
    return hop->accepted;
}

// Sends from the camera audio queue (or any thread but the cable's) without waiting for main: the
// cable takes the frame at once; otherwise it hops to main, where it goes out only if the hop took
// no longer than its limit. It holds the cable (thread-safe, and stopped by the client's destructor)
// but only a weak reference to the client, locked on main alone.
class CompanionClient::CableMediaSender final : public MediaSender {
public:
    CableMediaSender(std::shared_ptr<CableTransport> cable, std::shared_ptr<InboundMedia> inbound,
                     std::weak_ptr<CompanionClient> weak, platform::MainLoop& loop)
        : cable_(std::move(cable)), inbound_(std::move(inbound)), weak_(std::move(weak)), loop_(loop) {}

    bool send(const MediaPacket& packet, std::chrono::nanoseconds maxWait) override {
        // An earlier packet of this channel dropped on main is told by this send, whichever road it
        // takes: the cable may have connected since, and the encoder must hear of the loss now.
        const std::size_t channel = packet.header.channel % mediaChannelCount;
        const bool lostBefore = (*lost_)[channel].exchange(false, std::memory_order_acq_rel);
        return sendOn(channel, packet, maxWait) && !lostBefore;
    }

private:
    bool sendOn(std::size_t channel, const MediaPacket& packet, std::chrono::nanoseconds maxWait) {
        if (inbound_->held.load(std::memory_order_acquire)) return false;
        if (loop_.isMainThread()) {
            auto self = weak_.lock();
            return self && self->sendMediaPacketOnMain(packet);
        }
        if (loop_.isClosing()) return false;
        if (cable_->isConnected()) return cable_->sendData(packet.encode());
        const std::int64_t handed = loop_.clock().uptimeNanos();
        loop_.post([weak = weak_, packet, handed, maxWait, &loop = loop_, lost = lost_, channel] {
            auto self = weak.lock();
            const bool sent = self && loop.clock().uptimeNanos() - handed <= maxWait.count() &&
                              self->sendMediaPacketOnMain(packet);
            if (!sent) (*lost)[channel].store(true, std::memory_order_release);
        });
        return true;
    }

    // Per channel: a packet handed to main was dropped there since the channel's last send.
    const std::shared_ptr<std::array<std::atomic<bool>, mediaChannelCount>> lost_ =
        std::make_shared<std::array<std::atomic<bool>, mediaChannelCount>>();
    const std::shared_ptr<CableTransport> cable_;
    const std::shared_ptr<InboundMedia> inbound_;
    const std::weak_ptr<CompanionClient> weak_;
    platform::MainLoop& loop_;
};

std::shared_ptr<MediaSender> CompanionClient::makeMediaSender(std::shared_ptr<CableTransport> cable,
                                                              std::shared_ptr<InboundMedia> inbound,
                                                              std::weak_ptr<CompanionClient> weak,
                                                              platform::MainLoop& loop) {
    return std::make_shared<CableMediaSender>(std::move(cable), std::move(inbound), std::move(weak), loop);
}

bool CompanionClient::sendMediaPacketOnMain(const MediaPacket& packet) {
    if (connectionsHeld_) return false;
    std::vector<std::uint8_t> frame = packet.encode();
    if (cable_->isConnected()) return cable_->sendData(std::move(frame)); // the link keeps it, uncopied
    if (socket_ && socket_->isOpen()) return socket_->sendData(frame);
    return false;
}

// ---- trackpad ----------------------------------------------------------------------------------

void CompanionClient::sendLaneFirst(const boost::json::object& message, int kind, std::uint64_t seq, float dx,
                                    float dy, std::uint8_t fingers, std::uint8_t button) {
    if (connectionsHeld_) return;
    if (cable_->isConnected()) return send(message);
    if (trackpadUdp_->sendBinary(static_cast<Kind>(kind), seq, dx, dy, fingers, button)) return;
    send(message);
}

void CompanionClient::trackpadMove(double dx, double dy, double dt) {
    if (!loop_.isMainThread()) {
        // Relayed from a watch on its own queue: the counter and the links belong to the main loop.
        loop_.post([weak = weak_from_this(), dx, dy, dt] {
            if (auto self = weak.lock()) self->trackpadMoveOnMain(dx, dy, dt);
        });
        return;
    }
    trackpadMoveOnMain(dx, dy, dt);
}

void CompanionClient::trackpadMoveOnMain(double dx, double dy, double dt) {
    const std::uint64_t seq = ++trackpadSequence_;
    sendLaneFirst(outbound::trackpadMove(dx, dy, dt, seq), int(Kind::move), seq, float(dx), float(dy), 1, 0);
}

void CompanionClient::trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural) {
    if (!loop_.isMainThread()) {
        loop_.post([weak = weak_from_this(), dx, dy, dt, natural] {
            if (auto self = weak.lock()) self->trackpadScrollOnMain(dx, dy, dt, natural);
        });
        return;
    }
    trackpadScrollOnMain(dx, dy, dt, natural);
}

void CompanionClient::trackpadScrollOnMain(double dx, double dy, double dt, std::optional<bool> natural) {
    const std::uint64_t seq = ++trackpadSequence_;
    const std::uint8_t button = !natural ? 0 : (*natural ? 1 : 2);
    sendLaneFirst(outbound::trackpadScroll(dx, dy, dt, natural, seq), int(Kind::scroll), seq, float(dx), float(dy), 2,
                  button);
}

void CompanionClient::trackpadContact(bool active, std::int64_t fingers, double velocityX, double velocityY) {
    const std::uint64_t seq = ++trackpadSequence_;
    const auto laneFingers = active ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(fingers, 0, 255)) : 0;
    sendLaneFirst(outbound::trackpadContact(active, fingers, velocityX, velocityY, seq), int(Kind::contact), seq,
                  float(velocityX), float(velocityY), laneFingers, 0);
}

void CompanionClient::trackpadClick(const std::string& button) {
    const std::uint64_t seq = ++trackpadSequence_;
    sendLaneFirst(outbound::trackpadClick(button, seq), int(Kind::click), seq, 0, 0, 0, button == "right" ? 2 : 1);
}

void CompanionClient::trackpadButton(const std::string& button, bool down) {
    const std::uint64_t seq = ++trackpadSequence_;
    sendLaneFirst(outbound::trackpadButton(button, down, seq), int(Kind::button), seq, 0, 0, down ? 1 : 0,
                  button == "right" ? 2 : 1);
}

void CompanionClient::trackpadSystemGesture(const std::string& gesture) {
    if (connectionsHeld_) return;
    if (gesture != "space_left" && gesture != "space_right") return;
    const std::uint64_t seq = ++trackpadSequence_;
    if (!cable_->isConnected())
        (void)trackpadUdp_->sendBinary(Kind::systemGesture, seq, gesture == "space_left" ? -1.0f : 1.0f, 0, 4, 0);
    send(outbound::trackpadSystemGesture(gesture, seq));
}

void CompanionClient::trackpadMode(bool active) {
    if (connectionsHeld_) return;
    // Takes a sequence number for the datagram although the JSON carries none.
    const std::uint64_t seq = ++trackpadSequence_;
    if (!cable_->isConnected()) (void)trackpadUdp_->sendBinary(Kind::mode, seq, 0, 0, active ? 1 : 0, 0);
    send(outbound::trackpadMode(active));
}

// ---- keyboard ----------------------------------------------------------------------------------

void CompanionClient::keyboardKey(const std::string& key, const std::vector<std::string>& modifiers) {
    send(outbound::keyboardKey(key, modifiers));
}

void CompanionClient::keyboardKeyEvent(const std::string& key, bool down, bool isRepeat) {
    send(outbound::keyboardKeyEvent(key, down, isRepeat));
}

void CompanionClient::keyboardText(std::string_view text) {
    for (const auto& chunk : outbound::keyboardTextChunks(text)) send(outbound::keyboardText(chunk));
}

void CompanionClient::resetKeyboard() { send(outbound::keyboardReset()); }

// ---- gamepad -----------------------------------------------------------------------------------

void CompanionClient::gamepadMode(bool active) {
    send(outbound::gamepadMode(active));
    gamepadDeliveryPolicy_ = GamepadDeliveryPolicy{};
}

void CompanionClient::gamepadState(const std::vector<std::string>& buttons, double leftX, double leftY,
                                   double rightX, double rightY, double leftTrigger, double rightTrigger) {
    if (connectionsHeld_) return;
    const std::uint64_t seq = ++gamepadSequence_;
    std::vector<std::string> sorted = buttons;
    std::ranges::sort(sorted);
    const auto message = outbound::gamepadState(seq, sorted, leftX, leftY, rightX, rightY, leftTrigger, rightTrigger);
    const std::set<std::string> set(buttons.begin(), buttons.end());
    const bool reliable =
        gamepadDeliveryPolicy_.shouldSendReliably(set, leftX, leftY, rightX, rightY, leftTrigger, rightTrigger);
    // Unreliable states go once, straight to a link, and are lost when none takes them: the next
    // reliable state repairs the desktop's view.
    auto sendDirectOnce = [&] {
        if (auto text = platform::serializeJson(message)) (void)sendDirect(*text);
    };
    if (cable_->isConnected()) {
        if (reliable)
            send(message);
        else
            sendDirectOnce();
        return;
    }
    const bool healthy = trackpadUdp_->sendGamepad(seq, set, leftX, leftY, rightX, rightY, leftTrigger, rightTrigger);
    if (reliable)
        send(message);
    else if (!healthy)
        sendDirectOnce();
}

// ---- camera, second screen, dashboard ----------------------------------------------------------

void CompanionClient::sendCameraStatus(bool active, const std::string& position,
                                       const std::optional<boost::json::object>& capture) {
    send(outbound::cameraStatus(active, position, capture));
}

void CompanionClient::requestCameraAudio(bool microphone, bool speaker) {
    send(outbound::cameraAudioRequest(microphone, speaker));
}

void CompanionClient::sendCameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                                            const std::optional<std::string>& error) {
    auto message = outbound::cameraAudioStatus(sessionId, microphone, speaker, error);
    loop_.post([weak = weak_from_this(), message = std::move(message)] {
        if (auto self = weak.lock()) self->send(message);
    });
}

void CompanionClient::sendTouchInput(const std::string& action, const std::vector<NormalizedTouchPoint>& touches,
                                     std::optional<double> scrollDeltaX, std::optional<double> scrollDeltaY,
                                     const std::optional<std::string>& button, std::uint64_t timestampUs) {
    send(touchInputBody(action, touches, scrollDeltaX, scrollDeltaY, button, timestampUs));
}

bool CompanionClient::sendDisplayControl(const std::string& action,
                                         const std::optional<NativeDisplayDescriptor>& descriptor) {
    if (connectionsHeld_) return false;
    auto text = platform::serializeJson(displayControlBody(action, descriptor));
    if (!text) return false;
    return cable_->sendText(*text);
}

void CompanionClient::sendMediaControl(const std::string& command) { send(outbound::mediaControl(command)); }
void CompanionClient::selectDeckPage(const std::string& pageId) { send(outbound::deckPageSelect(pageId)); }
void CompanionClient::invokeButton(const std::string& buttonId) { send(outbound::buttonInvoke(buttonId)); }

} // namespace quorvellan
