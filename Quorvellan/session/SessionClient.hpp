#pragma once
// What the app's screens use of the session with the desktop: lifecycle, pairing, and every control
// message. CompanionClient is the one real implementation; the main controller and its tests hold
// this interface, so a recording fake can stand where the client stands and report through the same
// delegate calls. Main thread, except where CompanionClient says otherwise for a call.
#include "Quorvellan/session/MediaIntake.hpp"
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "Quorvellan/session/Models.hpp"
#include "Quorvellan/session/Pairing.hpp"
#include "Quorvellan/session/SecondScreenMessages.hpp"

#include "platform/foundation/Url.hpp"
#include "platform/graphics/Image.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

class CompanionClientDelegate;

class SessionClient {
public:
    using ArtworkCompletion = std::function<void(std::optional<platform::Image>)>;

    virtual ~SessionClient() = default;

    // ---- owner ----
    virtual void setDelegate(std::weak_ptr<CompanionClientDelegate> delegate) = 0;
    virtual const platform::Url& serverUrl() const = 0;
    virtual const std::optional<std::string>& token() const = 0;
    virtual const std::optional<std::string>& certificateSha256() const = 0;

    // ---- lifecycle ----
    virtual void update(platform::Url serverUrl, std::optional<std::string> token,
                        std::optional<std::string> certificateSha256 = std::nullopt) = 0;
    virtual void connect() = 0;
    virtual void ensureConnected(bool immediately) = 0;
    virtual void disconnect() = 0;
    virtual bool isCableConnected() const = 0;
    virtual bool isWebSocketUp() const = 0;
    virtual void refreshCableLink() = 0;
    // Held: nothing reaches a desktop (no access check, socket, reconnect or message on any link) and
    // the cable listener is closed, so no port is open. Holding disconnects; releasing opens the
    // cable listener again, as at creation, and connects nothing by itself. Demo and preview hold
    // the client.
    virtual void setConnectionsHeld(bool held) = 0;
    virtual bool connectionsHeld() const = 0;

    // ---- send path ----
    virtual bool sendMediaPacket(const MediaPacket& packet) = 0;
    virtual void send(const boost::json::object& message) = 0;

    // ---- media off main (see MediaIntake.hpp) ----
    // Main thread. The consumer of one inbound channel on the link's thread; nullptr removes it.
    virtual void setMediaIntake(MediaChannel, std::shared_ptr<MediaIntake>) {}
    // Sends media from any thread without waiting for main; none when this client has no such road.
    virtual std::shared_ptr<MediaSender> mediaSender() { return nullptr; }

    // ---- artwork ----
    virtual void loadArtwork(const std::string& assetId, ArtworkCompletion completion) = 0;

    // ---- clipboard ----
    virtual bool clipboardSharingEnabled() const = 0;
    virtual void setClipboardSharingEnabled(bool enabled) = 0;
    virtual void syncClipboard(std::string_view text) = 0;

    // ---- pairing ----
    virtual void pairEffortlessly(std::optional<std::vector<platform::Url>> candidateUrls,
                                  std::optional<std::string> fallbackPin, std::string requestId,
                                  std::function<void(PairingResult)> completion) = 0;
    // GET "device/status" with the session token at the candidate, pinned to the given fingerprint
    // (not the client's own) when the candidate is https: recovery may probe for a desktop whose
    // fingerprint only the stored pairing still holds.
    virtual void probeAccess(const platform::Url& candidate, const std::optional<std::string>& certificateSha256,
                             std::function<void(bool)> completion) = 0;

    // ---- outbound control messages ----
    virtual void trackpadMove(double dx, double dy, double dt) = 0;
    virtual void trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural) = 0;
    virtual void trackpadContact(bool active, std::int64_t fingers, double velocityX, double velocityY) = 0;
    virtual void trackpadClick(const std::string& button) = 0;
    virtual void trackpadButton(const std::string& button, bool down) = 0;
    virtual void trackpadSystemGesture(const std::string& gesture) = 0;
    virtual void trackpadMode(bool active) = 0;
    virtual void keyboardKey(const std::string& key, const std::vector<std::string>& modifiers) = 0;
    virtual void keyboardKeyEvent(const std::string& key, bool down, bool isRepeat) = 0;
    virtual void keyboardText(std::string_view text) = 0;
    virtual void resetKeyboard() = 0;
    virtual void gamepadMode(bool active) = 0;
    virtual void gamepadState(const std::vector<std::string>& buttons, double leftX, double leftY, double rightX,
                              double rightY, double leftTrigger, double rightTrigger) = 0;
    virtual void sendCameraStatus(bool active, const std::string& position,
                                  const std::optional<boost::json::object>& capture) = 0;
    virtual void requestCameraAudio(bool microphone, bool speaker) = 0;
    virtual void sendCameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                                       const std::optional<std::string>& error) = 0;
    virtual void sendTouchInput(const std::string& action, const std::vector<NormalizedTouchPoint>& touches,
                                std::optional<double> scrollDeltaX, std::optional<double> scrollDeltaY,
                                const std::optional<std::string>& button, std::uint64_t timestampUs) = 0;
    virtual bool sendDisplayControl(const std::string& action,
                                    const std::optional<NativeDisplayDescriptor>& descriptor) = 0;
    virtual void sendMediaControl(const std::string& command) = 0;
    virtual void selectDeckPage(const std::string& pageId) = 0;
    virtual void invokeButton(const std::string& buttonId) = 0;
};

} // namespace quorvellan
