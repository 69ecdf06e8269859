/*
 * The gate is one atomic flag, open from construction, wrapped around another SessionClient. Calls
 * that read state, manage the connection or pair go straight to the inner client. Each call that
 * sends to the desktop tests the flag first, and those that return bool answer false while shut,
 * without reaching the inner client. Media senders handed out read the same shared flag, so
 * setOpen also reaches packets sent later on an encoder's thread. Setting media intakes is not
 * gated, so incoming media keeps flowing while shut.
 */
#pragma once
// The one gate every input path of the main screen passes: the controller holds the session client
// only through it, so each message the dashboard, the overlays, the second screen's pencil, the
// camera or anything added later sends passes here. While the gate is shut (demo
// mode) every outbound message is dropped before it reaches the client; the lifecycle, pairing and
// queries pass unchanged. Main thread, except sendMediaPacket, which may come from an encoder.
#include "Quorvellan/session/SessionClient.hpp"

#include <atomic>
#include <memory>

namespace quorvellan {

class InputGatedClient final : public SessionClient {
public:
    explicit InputGatedClient(std::shared_ptr<SessionClient> inner) : inner_(std::move(inner)) {}

    // Acquire and release pair up, so a reader on an encoder thread that sees the new flag also
    // sees main's writes made before the store.
    bool isOpen() const { return open_->load(std::memory_order_acquire); }
    void setOpen(bool open) { open_->store(open, std::memory_order_release); }
    // The ungated client: nothing sent through this pointer is checked.
    const std::shared_ptr<SessionClient>& inner() const { return inner_; }

    // ---- passed through ----
    void setDelegate(std::weak_ptr<CompanionClientDelegate> d) override { inner_->setDelegate(std::move(d)); }
    const platform::Url& serverUrl() const override { return inner_->serverUrl(); }
    const std::optional<std::string>& token() const override { return inner_->token(); }
    const std::optional<std::string>& certificateSha256() const override { return inner_->certificateSha256(); }
    // Passes the URL, token and fingerprint on even while shut; the gate holds back only what is
    // sent to the desktop.
    void update(platform::Url url, std::optional<std::string> token, std::optional<std::string> fp) override {
        inner_->update(std::move(url), std::move(token), std::move(fp));
    }
    void connect() override { inner_->connect(); }
    void ensureConnected(bool immediately) override { inner_->ensureConnected(immediately); }
    void disconnect() override { inner_->disconnect(); }
    bool isCableConnected() const override { return inner_->isCableConnected(); }
    bool isWebSocketUp() const override { return inner_->isWebSocketUp(); }
    void refreshCableLink() override { inner_->refreshCableLink(); }
    void setConnectionsHeld(bool held) override { inner_->setConnectionsHeld(held); }
    bool connectionsHeld() const override { return inner_->connectionsHeld(); }
    void loadArtwork(const std::string& id, ArtworkCompletion completion) override {
        inner_->loadArtwork(id, std::move(completion));
    }
    bool clipboardSharingEnabled() const override { return inner_->clipboardSharingEnabled(); }
    void setClipboardSharingEnabled(bool enabled) override { inner_->setClipboardSharingEnabled(enabled); }
    void pairEffortlessly(std::optional<std::vector<platform::Url>> urls, std::optional<std::string> pin,
                          std::string requestId, std::function<void(PairingResult)> completion) override {
        inner_->pairEffortlessly(std::move(urls), std::move(pin), std::move(requestId), std::move(completion));
    }
    void probeAccess(const platform::Url& url, const std::optional<std::string>& certificateSha256,
                     std::function<void(bool)> completion) override {
        inner_->probeAccess(url, certificateSha256, std::move(completion));
    }

    // ---- send path: dropped while shut ----
    bool sendMediaPacket(const MediaPacket& packet) override { return isOpen() && inner_->sendMediaPacket(packet); }
    // The inner sender behind the same gate; it shares the gate's flag, not the gate.
    std::shared_ptr<MediaSender> mediaSender() override {
        // Without an inner sender there is no wrapper either, so callers see the same null as from
        // the inner client.
        auto inner = inner_->mediaSender();
        if (!inner) return nullptr;
        // A new wrapper is made on each call, but every wrapper reads the one shared flag, so all
        // of them open and shut together.
        return std::make_shared<GatedSender>(std::move(inner), open_);
    }
    // Incoming media is not gated: intakes are set even while shut.
    void setMediaIntake(MediaChannel channel, std::shared_ptr<MediaIntake> intake) override {
        inner_->setMediaIntake(channel, std::move(intake));
    }
    void send(const boost::json::object& message) override {
        if (isOpen()) inner_->send(message);
    }
    // Clipboard sync is gated like input, while turning clipboard sharing on or off passes
    // through.
    void syncClipboard(std::string_view text) override {
        if (isOpen()) inner_->syncClipboard(text);
    }
    void trackpadMove(double dx, double dy, double dt) override {
        if (isOpen()) inner_->trackpadMove(dx, dy, dt);
    }
    void trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural) override {
        if (isOpen()) inner_->trackpadScroll(dx, dy, dt, natural);
    }
    void trackpadContact(bool active, std::int64_t fingers, double vx, double vy) override {
        if (isOpen()) inner_->trackpadContact(active, fingers, vx, vy);
    }
    void trackpadClick(const std::string& button) override {
        if (isOpen()) inner_->trackpadClick(button);
    }
    void trackpadButton(const std::string& button, bool down) override {
        if (isOpen()) inner_->trackpadButton(button, down);
    }
    void trackpadSystemGesture(const std::string& gesture) override {
        if (isOpen()) inner_->trackpadSystemGesture(gesture);
    }
    // The trackpad and gamepad mode switches are gated too, so while shut the desktop hears
    // neither the start nor the end of a mode.
    void trackpadMode(bool active) override {
        if (isOpen()) inner_->trackpadMode(active);
    }
    void keyboardKey(const std::string& key, const std::vector<std::string>& modifiers) override {
        if (isOpen()) inner_->keyboardKey(key, modifiers);
    }
    void keyboardKeyEvent(const std::string& key, bool down, bool isRepeat) override {
        if (isOpen()) inner_->keyboardKeyEvent(key, down, isRepeat);
    }
    void keyboardText(std::string_view text) override {
        if (isOpen()) inner_->keyboardText(text);
    }
    void resetKeyboard() override {
        if (isOpen()) inner_->resetKeyboard();
    }
    void gamepadMode(bool active) override {
        if (isOpen()) inner_->gamepadMode(active);
    }
    void gamepadState(const std::vector<std::string>& buttons, double lx, double ly, double rx, double ry, double lt,
                      double rt) override {
        if (isOpen()) inner_->gamepadState(buttons, lx, ly, rx, ry, lt, rt);
    }
    // Camera status and the camera audio messages are gated as well, so while shut the camera can
    // run without the desktop being told.
    void sendCameraStatus(bool active, const std::string& position,
                          const std::optional<boost::json::object>& capture) override {
        if (isOpen()) inner_->sendCameraStatus(active, position, capture);
    }
    void requestCameraAudio(bool microphone, bool speaker) override {
        if (isOpen()) inner_->requestCameraAudio(microphone, speaker);
    }
    void sendCameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                               const std::optional<std::string>& error) override {
        if (isOpen()) inner_->sendCameraAudioStatus(sessionId, microphone, speaker, error);
    }
    void sendTouchInput(const std::string& action, const std::vector<NormalizedTouchPoint>& touches,
                        std::optional<double> sx, std::optional<double> sy, const std::optional<std::string>& button,
                        std::uint64_t timestampUs) override {
        if (isOpen()) inner_->sendTouchInput(action, touches, sx, sy, button, timestampUs);
    }
    // Like sendMediaPacket, this answers false while shut, without asking the inner client.
    bool sendDisplayControl(const std::string& action, const std::optional<NativeDisplayDescriptor>& d) override {
        return isOpen() && inner_->sendDisplayControl(action, d);
    }
    void sendMediaControl(const std::string& command) override {
        if (isOpen()) inner_->sendMediaControl(command);
    }
    void selectDeckPage(const std::string& pageId) override {
        if (isOpen()) inner_->selectDeckPage(pageId);
    }
    void invokeButton(const std::string& buttonId) override {
        if (isOpen()) inner_->invokeButton(buttonId);
    }

private:
    std::shared_ptr<SessionClient> inner_;
    // Shared rather than a plain member, so each GatedSender keeps the flag alive even after the
    // gate is destroyed.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
    // Wraps one inner sender and holds no reference to the gate.
    class GatedSender final : public MediaSender {
    public:
        GatedSender(std::shared_ptr<MediaSender> inner, std::shared_ptr<std::atomic<bool>> open)
            : inner_(std::move(inner)), open_(std::move(open)) {}
        bool send(const MediaPacket& packet, std::chrono::nanoseconds maxWait) override {
            // The flag is read before every packet, so once the gate shuts, every later packet is
            // refused even though the inner sender stays held.
            return open_->load(std::memory_order_acquire) && inner_->send(packet, maxWait);
        }

    private:
        std::shared_ptr<MediaSender> inner_;
        std::shared_ptr<std::atomic<bool>> open_;
    };
};

} // namespace quorvellan
