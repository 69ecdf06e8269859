#pragma once
// The second screen as the main controller drives it: the overlay behind the controller's
// SecondScreenSurface seam, and the mode's opening, start request, cable notice and closing (the
// second-screen half of MainModeOperations).
//
// The second screen needs only the cable: "display.control" travels over it alone. Opening from the
// launch button without a cable waits for it (a notice after 5.0 s); other callers that do not wait
// get the "USB Required" alert. The user's close keeps arriving video and start requests from
// reopening the mode until the launch button is used again. Main thread only.
#include "Quorvellan/app/ModeOperations.hpp"
#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Screen.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace quorvellan {

// SecondScreenSurface over the real overlay.
class SecondScreenOverlaySurface final : public SecondScreenSurface {
public:
    explicit SecondScreenOverlaySurface(std::shared_ptr<platform::VideoSink> sink = nullptr);
    const std::shared_ptr<SecondScreenOverlayView>& overlay() const { return overlay_; }

    platform::ViewPtr view() override { return overlay_; }
    std::string configuredDesktopPlatform() const override { return overlay_->configuredDesktopPlatform(); }
    void setConfiguredDesktopPlatform(const std::string& p) override { overlay_->setConfiguredDesktopPlatform(p); }
    void updateConnectionState(bool active, const std::optional<std::string>& message) override {
        overlay_->updateConnectionState(active, message);
    }
    void handleVideoPacket(const MediaPacket& packet) override { overlay_->engine().handleVideoPacket(packet); }
    std::shared_ptr<MediaIntake> videoIntake() override { return overlay_->engine().videoIntake(); }
    void setOnStreamDecodable(std::function<void()> fn) override { overlay_->engine().onStreamDecodable = std::move(fn); }
    bool hasFormatDescription() const override { return overlay_->engine().formatDescription() != nullptr; }
    bool isShowingPlaceholder() const override { return overlay_->isShowingPlaceholder(); }
    void revealStream() override { overlay_->revealStream(); }
    void updatePresentation(const NativeDisplayDescriptor& d) override { overlay_->updatePresentation(d); }
    NativeDisplayDescriptor currentNativeDisplayDescriptor(platform::Size size) const override {
        return SecondScreenEngine::currentNativeDisplayDescriptor(size, std::nullopt);
    }
    void beginPresentation() override { overlay_->beginPresentation(); }
    void endPresentation() override { overlay_->endPresentation(); }
    int currentTouchModeIndex() const override { return overlay_->currentTouchModeIndex(); }
    void showFloatingMenu() override { overlay_->showMenuCard(false); }
    void setOnTouchInput(std::function<void(const TouchInputMessage&)> fn) override {
        overlay_->engine().onTouchInput = std::move(fn);
    }
    void setDelegate(std::weak_ptr<SecondScreenOverlayViewDelegate> d) override { overlay_->setDelegate(std::move(d)); }

private:
    std::shared_ptr<SecondScreenOverlayView> overlay_;
};

// What the mode needs of pieces that others own: the per-frame trackpad flush and its display link,
// and the camera mode. attach() sets every hook the owner left unset to the mode host's (the camera
// ones to MainModeOperations').
struct SecondScreenModeHooks {
    std::function<void()> flushTrackpadDeltas;
    // Clears the flush and heartbeat clocks and both delta accumulators, then sets the heartbeat
    // clock to now.
    std::function<void()> resetTrackpadAccumulators;
    std::function<void()> startTrackpadDisplayLink;
    std::function<void()> stopTrackpadDisplayLink;
    // Whether the camera screen is visible or a camera start is pending, and closing it.
    std::function<bool()> cameraVisibleOrPending;
    std::function<void(bool notifyServer)> dismissCameraMode;
};

class SecondScreenModeControl {
public:
    static constexpr double kUsbNoticeDelay = 5.0;
    static constexpr const char* kUsbNotice =
        "USB cable not detected. Connect this iPhone directly to the computer; wireless pairing cannot carry Second "
        "Screen.";

    explicit SecondScreenModeControl(std::shared_ptr<SecondScreenSurface> overlay, SecondScreenModeHooks hooks = {});
    ~SecondScreenModeControl() { cancelUsbNotice(); }
    SecondScreenModeControl(const SecondScreenModeControl&) = delete;
    SecondScreenModeControl& operator=(const SecondScreenModeControl&) = delete;

    // The screen that owns the overlay; nothing opens before it is attached.
    void attach(ModeHost host);
    void activateSecondScreenMode(bool notifyServer, bool waitForUSB);
    void dismissSecondScreenMode(bool notifyServer);
    void requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor);
    bool isVisible() const { return overlayVisible(); }

    // The deck's launch button.
    void beginSecondScreenFromLaunch();
    void scheduleSecondScreenUsbNotice();
    bool hasPendingUsbNotice() const { return secondScreenUsbWaitWorkItem_ != nullptr; }
    platform::InterfaceOrientationMask previousSecondScreenOrientationMask() const {
        return previousSecondScreenOrientationMask_;
    }
    SecondScreenModeHooks& hooks() { return hooks_; }

private:
    bool overlayVisible() const;
    NativeDisplayDescriptor descriptorForRootView() const;
    std::shared_ptr<SessionClient> client() const { return host_.client ? host_.client() : nullptr; }
    bool cableConnected() const;
    bool demo() const { return host_.isDemoMode && host_.isDemoMode(); }
    bool explicitlyExited() const { return host_.secondScreenExplicitlyExited && host_.secondScreenExplicitlyExited(); }
    void setStartPending(bool pending) {
        if (host_.setSecondScreenStartPending) host_.setSecondScreenStartPending(pending);
    }
    void orientationsChanged() {
        if (host_.orientationsChanged) host_.orientationsChanged();
    }
    void cancelUsbNotice();

    std::shared_ptr<SecondScreenSurface> overlay_;
    SecondScreenModeHooks hooks_;
    ModeHost host_;
    bool attached_ = false;
    platform::WorkItemPtr secondScreenUsbWaitWorkItem_;
    platform::InterfaceOrientationMask previousSecondScreenOrientationMask_ = platform::InterfaceOrientationMask::landscape;
};

} // namespace quorvellan
