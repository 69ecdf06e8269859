#pragma once
// Camera mode, the main controller's side: wiring the camera screen's closures to the session
// client, starting the mode through the camera (and microphone) consent, reporting the capture
// settings, and ending the mode. What it needs of the controller comes through Host, so the mode
// is tested without the whole controller. Main thread.
#include "Quorvellan/seams/Surfaces.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/device/MediaPermissions.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvellan {

class CameraModeControl : public std::enable_shared_from_this<CameraModeControl> {
public:
    struct Host {
        std::function<std::string()> connectionStatus;
        std::function<std::optional<std::string>()> desktopPlatform; // the state's, as sent
        std::function<bool()> isDemoMode;
        std::function<bool()> applicationActive;
        std::function<std::shared_ptr<SessionClient>()> client;
        std::function<void(const std::string& title, const std::string& message)> showAlert;
        // "Camera access needed" with its actions: Not now, and Open Settings when offered.
        std::function<void(const std::string& message, bool offerSettings)> showPermissionHelp;
        std::function<bool()> secondScreenVisible;
        std::function<void(bool notifyServer)> dismissSecondScreenMode;
        std::function<void(bool enabled)> setPagerScrollEnabled;
        std::function<void()> endEditing;
        // Allows every orientation and returns what was allowed before; restore turns back to it.
        std::function<std::optional<int>()> allowAllOrientations;
        std::function<void(int mask)> applyInputOrientation;
    };

    CameraModeControl(std::shared_ptr<CameraSurface> camera, std::shared_ptr<platform::MediaPermissions> permissions,
                      Host host);

    // Wires the screen's closures (once, after creation).
    void installCameraOverlay();
    // The session client changed (another computer): video and microphone packets leave through the
    // new client's media sender from here on. Once it returns, no packet is inside the old sender and
    // none enters it.
    void sessionClientChanged();
    void cameraLaunchTapped();
    void requestCameraMode(const CameraSettings& settings);
    void activateCameraMode(bool notifyServer, const CameraSettings& settings);
    void presentCameraPermissionHelp();
    void reportCameraSettings();
    void dismissCameraMode(bool notifyServer);
    void cameraDidEnterBackground() { dismissCameraMode(true); }

    bool isVisible() const;
    bool cameraStartPending() const { return cameraStartPending_; }
    int cameraPermissionGeneration() const { return cameraPermissionGeneration_; }

private:
    // The off report; after a camera failure its "capture" carries the reason as "error".
    void reportOff();
    // From any thread, for a client without a media sender: the packet goes out on main, through the
    // client then current, if the screen is still up and the hop took at most the limit. True.
    static bool hopMediaToMain(std::weak_ptr<CameraModeControl> weak, const MediaPacket& packet,
                               std::int64_t limitNanos);
    std::optional<std::string> failure_;

    std::shared_ptr<CameraSurface> camera_;
    std::shared_ptr<platform::MediaPermissions> permissions_;
    Host host_;
    bool cameraStartPending_ = false;
    int cameraPermissionGeneration_ = 0;
    std::optional<int> previousCameraOrientationMask_;
    std::size_t backgroundObserver_ = 0;
    // Whether the camera screen is up, for the microphone packets on the audio queue.
    std::shared_ptr<std::atomic<bool>> screenUp_ = std::make_shared<std::atomic<bool>>(false);
    // The current client's media sender, taken on main, for the encoder's thread and the audio queue:
    // neither touches the controller or the client. A send runs under the lock, so replacing the
    // sender waits only for a send already running (which never waits for main).
    class CurrentMediaSender {
    public:
        void replace(std::shared_ptr<MediaSender> sender) {
            std::lock_guard lock(mutex_);
            sender_.swap(sender);
        }
        // The sender's answer; none when the client has no sender (the caller takes its own road).
        std::optional<bool> send(const MediaPacket& packet, std::chrono::nanoseconds maxWait) {
            std::lock_guard lock(mutex_);
            if (!sender_) return std::nullopt;
            return sender_->send(packet, maxWait);
        }

    private:
        std::mutex mutex_;
        std::shared_ptr<MediaSender> sender_;
    };
    std::shared_ptr<CurrentMediaSender> mediaSender_ = std::make_shared<CurrentMediaSender>();
};

} // namespace quorvellan
