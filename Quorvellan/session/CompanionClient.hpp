#pragma once
// The one session between the phone and the paired desktop. It owns the three links (the USB cable,
// which always wins while connected; the WebSocket otherwise; the UDP fast lane for pointer and
// gamepad input), the network-path monitor, the pending queue, the clipboard state and the current
// state document, and reports to its owner through CompanionClientDelegate.
//
// Threads: everything runs on the main loop. The exceptions are explicit: trackpadMove and
// trackpadScroll (a watch relays them from its own queue) hop to the main loop first, so the
// sequence counters have one owner; sendCameraAudioStatus posts its send to the main loop;
// sendMediaPacket off main sends on the cable directly (thread-safe) or waits on the main loop for
// at most mediaHopTimeout, a time-out counting as a refusal, and gives up (false) once the loop is
// closing; mediaSender() sends from any thread without waiting at all; handleInboundData may be
// called from the cable's queue, where a registered MediaIntake takes its channel's packets without
// a hop to main.
//
// Create with CompanionClient::create. Callbacks from other threads (the cable's queue, the URL
// session, the path monitor) hold the client weakly and lock it only once on the main thread, so the
// last strong reference, and the destructor, stay on the main thread when the owner keeps it there.
#include "Quorvellan/session/ClipboardSyncState.hpp"
#include "Quorvellan/session/CompanionClientDelegate.hpp"
#include "Quorvellan/session/GamepadDeliveryPolicy.hpp"
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "Quorvellan/session/Models.hpp"
#include "Quorvellan/session/Pairing.hpp"
#include "Quorvellan/session/SecondScreenMessages.hpp"
#include "Quorvellan/session/SessionClient.hpp"
#include "Quorvellan/session/WebSocketClient.hpp"

#include "platform/foundation/Url.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/ImageCache.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/PathMonitor.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <functional>
#include <map>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Defaults;
}

namespace quorvellan {

class CableTransport;
class TrackpadUdpClient;

// Which link an inbound text arrived on. Some messages are only believed from the cable.
enum class InboundLink { webSocket, cable };

class CompanionClient final : public SessionClient,
                              public WebSocketClientDelegate,
                              public std::enable_shared_from_this<CompanionClient> {
public:
    static constexpr std::size_t kMaxPendingMessages = 64;
    static constexpr double kBackoff[5] = {0.5, 1.0, 2.0, 4.0, 5.0};
    static constexpr double kImmediateReconnectDelay = 0.1;
    static constexpr double kConnectTimeout = 7.0;
    static constexpr double kAccessCheckTimeout = 4.0;
    static constexpr double kArtworkTimeout = 8.0;
    static constexpr std::size_t kMaxArtworkIdBytes = 256;
    static constexpr std::uint16_t kCablePort = 4179;
    // The cable listener's port as a preference, so that programs under test do not collide (0 asks
    // for an ephemeral port; anything outside 0...65535 keeps the default).
    static constexpr std::string_view kCablePortDefaultsKey = "quor-vellan-usb-port";
    static std::uint16_t cablePortFromDefaults(const platform::Defaults& defaults);
    static constexpr double kCableInboundTimeout = 8.0;
    static constexpr std::string_view kClipboardSharingKey = "tolvaren-clipboard-sharing-enabled";
    static constexpr std::string_view kFingerprintAccount = "quor-vellan-desktop-certificate-sha256";

    // What a test or the app may choose; every default is the real thing.
    struct Options {
        // 0 picks an ephemeral port (tests). Default: the preference above, else kCablePort.
        std::optional<std::uint16_t> cablePort;
        // Where the cable listener binds; default: the preference, else loopback.
        std::optional<std::vector<std::string>> cableBindAddresses;
        double cableInboundTimeout = kCableInboundTimeout;
        // Default: the rtnetlink monitor.
        std::unique_ptr<platform::PathMonitor> pathMonitor;
        // Default: Defaults::standard().
        std::shared_ptr<platform::Defaults> defaults;
        // Default: DeviceName::current().
        std::function<std::string()> deviceName;
        // Default: the stored fingerprint of the Keychain account above.
        std::function<std::optional<std::string>()> storedFingerprint;
        // Default: HttpClient::shared(); must outlive the client.
        platform::HttpClient* http = nullptr;
        // Tests only; default: unset. An artwork request for which this returns true is refused as if
        // the cable had gone down between the connection check and the send, a window no test can time.
        std::function<bool(std::string_view assetId)> cableRefusesArtworkRequest;
    };

    using SessionClient::ArtworkCompletion;

    static std::shared_ptr<CompanionClient> create(platform::Url serverUrl, std::optional<std::string> token,
                                                   std::optional<std::string> certificateSha256 = std::nullopt);
    static std::shared_ptr<CompanionClient> create(platform::Url serverUrl, std::optional<std::string> token,
                                                   std::optional<std::string> certificateSha256, Options options);
    ~CompanionClient() override;
    CompanionClient(const CompanionClient&) = delete;
    CompanionClient& operator=(const CompanionClient&) = delete;

    // ---- owner ----
    void setDelegate(std::weak_ptr<CompanionClientDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::function<void(const MediaPacket&)> onMediaPacket;

    const platform::Url& serverUrl() const override { return serverUrl_; }
    const std::optional<std::string>& token() const override { return token_; }
    const std::optional<std::string>& certificateSha256() const override { return certificateSha256_; }
    const std::optional<QuorvellanState>& state() const { return state_; }

    // ---- lifecycle ----
    void update(platform::Url serverUrl, std::optional<std::string> token,
                std::optional<std::string> certificateSha256 = std::nullopt) override;
    void connect() override;
    void ensureConnected(bool immediately) override;
    void disconnect() override;
    bool isCableConnected() const override;
    void refreshCableLink() override;
    void setConnectionsHeld(bool held) override;
    bool connectionsHeld() const override { return connectionsHeld_; }

    // ---- send path ----
    // Off main: at most this long waiting for the main thread (the WebSocket path), else refused.
    static constexpr std::chrono::milliseconds mediaHopTimeout{200};
    bool sendMediaPacket(const MediaPacket& packet) override;
    // The queued road for a message built elsewhere.
    void send(const boost::json::object& message) override;
    std::shared_ptr<MediaSender> mediaSender() override { return mediaSender_; }

    // ---- inbound media off main ----
    void setMediaIntake(MediaChannel channel, std::shared_ptr<MediaIntake> intake) override;

    // ---- inbound ----
    void handleInboundText(const std::string& text, InboundLink link);
    void handleInboundData(std::span<const std::uint8_t> data);

    // ---- artwork ----
    void loadArtwork(const std::string& assetId, ArtworkCompletion completion) override;

    // ---- clipboard ----
    bool clipboardSharingEnabled() const override;
    void setClipboardSharingEnabled(bool enabled) override;
    void syncClipboard(std::string_view text) override;

    // ---- pairing and desktop addresses ----
    // Pairs by code across the candidates (the client's own address when none are given); the
    // completion runs once on the main loop, or never when the client goes away first.
    void pairEffortlessly(std::optional<std::vector<platform::Url>> candidateUrls,
                          std::optional<std::string> fallbackPin, std::string requestId,
                          std::function<void(PairingResult)> completion) override;
    static std::optional<platform::Url> normalizedServerUrl(std::string_view text);
    // Whether the current token is accepted at the candidate (HTTP 200 on "device/status").
    void probeAccess(const platform::Url& candidate, const std::optional<std::string>& certificateSha256,
                     std::function<void(bool)> completion) override;

    // ---- outbound control messages ----
    void trackpadMove(double dx, double dy, double dt) override;
    void trackpadScroll(double dx, double dy, double dt, std::optional<bool> natural) override;
    void trackpadContact(bool active, std::int64_t fingers, double velocityX, double velocityY) override;
    void trackpadClick(const std::string& button) override;
    void trackpadButton(const std::string& button, bool down) override;
    void trackpadSystemGesture(const std::string& gesture) override;
    void trackpadMode(bool active) override;
    void keyboardKey(const std::string& key, const std::vector<std::string>& modifiers) override;
    void keyboardKeyEvent(const std::string& key, bool down, bool isRepeat) override;
    void keyboardText(std::string_view text) override;
    void resetKeyboard() override;
    void gamepadMode(bool active) override;
    void gamepadState(const std::vector<std::string>& buttons, double leftX, double leftY, double rightX,
                      double rightY, double leftTrigger, double rightTrigger) override;
    void sendCameraStatus(bool active, const std::string& position,
                          const std::optional<boost::json::object>& capture) override;
    void requestCameraAudio(bool microphone, bool speaker) override;
    // Any thread: the send always leaves on a later turn of the main loop.
    void sendCameraAudioStatus(std::uint32_t sessionId, bool microphone, bool speaker,
                               const std::optional<std::string>& error) override;
    void sendTouchInput(const std::string& action, const std::vector<NormalizedTouchPoint>& touches,
                        std::optional<double> scrollDeltaX, std::optional<double> scrollDeltaY,
                        const std::optional<std::string>& button, std::uint64_t timestampUs) override;
    // Cable only; true when the cable took the text.
    bool sendDisplayControl(const std::string& action, const std::optional<NativeDisplayDescriptor>& descriptor) override;
    void sendMediaControl(const std::string& command) override;
    void selectDeckPage(const std::string& pageId) override;
    void invokeButton(const std::string& buttonId) override;

    // ---- observation (tests, diagnostics) ----
    const std::deque<std::string>& pendingMessages() const { return pendingMessages_; }
    int reconnectAttempt() const { return reconnectAttempt_; }
    bool isReconnectPending() const { return reconnectTimer_ != nullptr; }
    bool isConnecting() const { return isConnecting_; }
    bool isValidatingAccess() const { return isValidatingAccess_; }
    bool isWebSocketUp() const override;
    std::uint64_t trackpadSequence() const { return trackpadSequence_; }
    std::uint64_t gamepadSequence() const { return gamepadSequence_; }
    const ClipboardSyncState& clipboardSyncState() const { return clipboardSyncState_; }
    platform::ImageCache& artworkCache() { return artworkCache_; }
    std::uint16_t cableListeningPort() const;
    TrackpadUdpClient& trackpadUdp() { return *trackpadUdp_; }

    // ---- WebSocketClientDelegate ----
    void webSocketDidOpen(WebSocketClient& client) override;
    void webSocketDidCloseWithError(WebSocketClient& client, const std::optional<WebSocketCloseError>& error) override;
    void webSocketDidReceiveText(WebSocketClient& client, const std::string& text) override;
    void webSocketDidReceiveData(WebSocketClient& client, const std::vector<std::uint8_t>& data) override;

private:
    struct ArtworkWaiter {
        std::uint64_t id = 0;
        ArtworkCompletion completion;
        platform::WorkItemPtr timeout;
    };

    CompanionClient(platform::Url serverUrl, std::optional<std::string> token,
                    std::optional<std::string> certificateSha256, Options options);
    void start();

    // lifecycle steps
    bool connectStepRefused() const;
    void validateAccessAndOpenSocket();
    void openSocket();
    void scheduleReconnect(bool immediately);
    void handleAccessRevoked();
    void cableDidConnect();
    void cableDidDisconnect();
    void dropSocket();
    // The normalised fingerprint when the endpoint is "https" and one is held; else no pin.
    std::optional<std::string> endpointPin() const;
    void invalidateTimers();
    void sendHello(bool cableHeartbeat);
    void reportStatus(std::string_view status);
    std::shared_ptr<CompanionClientDelegate> delegate() const { return delegate_.lock(); }

    // send path
    bool sendDirect(const std::string& text);
    void enqueue(std::string text);
    void flushPendingMessages();
    void sendClipboardImmediately(const std::string& updateId, const std::string& text);
    bool sendMediaPacketOnMain(const MediaPacket& packet);

    // outbound helpers
    enum class LaneKind : std::uint8_t;
    void sendLaneFirst(const boost::json::object& message, int kind, std::uint64_t seq, float dx, float dy,
                       std::uint8_t fingers, std::uint8_t button);
    void trackpadMoveOnMain(double dx, double dy, double dt);
    void trackpadScrollOnMain(double dx, double dy, double dt, std::optional<bool> natural);

    // inbound helpers
    void handleAssetResponse(const std::string& assetId, const std::optional<std::string>& data);
    // What the link's thread needs to route inbound media, shared with the cable's data handler so
    // that the handler never holds the client itself.
    struct InboundMedia;
    class CableMediaSender;
    // Decodes a media frame on the calling thread and hands it to its channel's intake there, else
    // to the client on the main loop.
    static void routeInboundMedia(const std::shared_ptr<InboundMedia>& inbound, std::weak_ptr<CompanionClient> weak,
                                  platform::MainLoop& loop, std::span<const std::uint8_t> data);
    static std::shared_ptr<MediaSender> makeMediaSender(std::shared_ptr<CableTransport> cable,
                                                        std::shared_ptr<InboundMedia> inbound,
                                                        std::weak_ptr<CompanionClient> weak, platform::MainLoop& loop);
    void completeArtworkWaiters(const std::string& assetId, const std::optional<platform::Image>& image);
    void loadArtworkOverHttp(const std::string& assetId, ArtworkCompletion completion);

    platform::MainLoop& loop_;
    Options options_;
    std::weak_ptr<CompanionClientDelegate> delegate_;
    platform::Url serverUrl_;
    std::optional<std::string> token_;
    std::optional<std::string> certificateSha256_;
    std::shared_ptr<WebSocketClient> socket_;
    std::shared_ptr<CableTransport> cable_;
    std::shared_ptr<InboundMedia> inboundMedia_;
    std::shared_ptr<MediaSender> mediaSender_;
    platform::ImageCache artworkCache_;
    std::map<std::string, std::vector<ArtworkWaiter>> cableArtworkCompletions_;
    std::uint64_t nextArtworkWaiterId_ = 0;
    std::shared_ptr<TrackpadUdpClient> trackpadUdp_;
    std::uint64_t trackpadSequence_ = 0;
    std::uint64_t gamepadSequence_ = 0;
    GamepadDeliveryPolicy gamepadDeliveryPolicy_;
    std::optional<QuorvellanState> state_;
    std::deque<std::string> pendingMessages_;
    ClipboardSyncState clipboardSyncState_;
    bool isConnecting_ = false;
    bool isValidatingAccess_ = false;
    int reconnectAttempt_ = 0;
    platform::TimerPtr reconnectTimer_;
    platform::TimerPtr connectionTimeoutTimer_;
    bool didNotifyNeedsPairing_ = false;
    bool connectionsHeld_ = false;
    // The queue is declared before the monitor so that the monitor is cancelled while it still exists.
    std::unique_ptr<platform::SerialQueue> pathMonitorQueue_;
    std::unique_ptr<platform::PathMonitor> pathMonitor_;
};

struct CompanionClient::InboundMedia {
    static constexpr std::size_t kChannels = 7;
    std::mutex mutex;
    std::array<std::shared_ptr<MediaIntake>, kChannels> intakes; // under mutex
    // Per channel: packets handed to the main loop and not yet handled there.
    std::array<std::atomic<int>, kChannels> viaMain{};
    // The session is held (demo, preview): mirrors connectionsHeld_ for the other threads.
    std::atomic<bool> held{false};
};

} // namespace quorvellan
