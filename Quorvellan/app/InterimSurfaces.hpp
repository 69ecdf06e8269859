#pragma once
// Stand-ins the program uses until the dashboard, input, second-screen and camera subsystems land:
// dashboard pages that show a label (page 0: the status word, the desktop's platform and the track
// title) and carry the constraints the main-screen layout sets, empty hidden overlays, a watch
// bridge without a watch, and mode switching that only shows and hides those overlays.
#include "Quorvellan/app/Surfaces.hpp"

#include "platform/ui/Label.hpp"

#include <array>
#include <memory>

namespace quorvellan {

class InterimDashboard final : public LazyDashboardPages {
public:
    void attach(DashboardHost& host) override { host_ = &host; }
    void installLyricsOverlay(platform::View&) override {}
    void renderState(const QuorvellanState& state) override;
    void renderMusic(const MusicState& music) override;
    void renderSystem(const SystemState&) override {}
    void renderPreferences() override {}
    void updateClock() override;
    void updatePlaybackProgressFrame() override {}
    void resetArtworkLoading(bool) override {}
    void invalidateDeckRender() override {}

    // The text page 0 shows for a status word and state.
    static std::string statusText(const std::string& status, const std::optional<QuorvellanState>& state);
    const std::shared_ptr<platform::Label>& pageLabel(DashboardPage page) const { return labels_[int(page)]; }

private:
    platform::ViewPtr buildClock(MainScreenConstraints& c) override;
    platform::ViewPtr buildMusic(MainScreenConstraints& c) override;
    platform::ViewPtr buildSystem(MainScreenConstraints& c) override;
    platform::ViewPtr buildDeck(MainScreenConstraints& c) override;
    platform::ViewPtr buildPreferences(MainScreenConstraints& c) override;
    void refreshStatus();

    DashboardHost* host_ = nullptr;
    std::array<std::shared_ptr<platform::Label>, kDashboardPageCount> labels_;
    std::shared_ptr<platform::Label> trackLabel_;
    std::shared_ptr<platform::Label> artistLabel_;
    std::shared_ptr<platform::Label> dateLabel_;
};

// An overlay of a mode that is not built yet: an empty, hidden view.
class InterimTrackpadOverlay final : public TrackpadOverlaySurface {
public:
    platform::ViewPtr view() override;
    bool isControllerMode() const override { return false; }
    int inputSpeedIndex() const override { return 1; }
    void updateDesktopPlatform(const std::string&) override {}
    void setComputer(const std::optional<std::string>&, bool) override {}

private:
    platform::ViewPtr view_;
};

class InterimSecondScreenOverlay final : public SecondScreenSurface {
public:
    platform::ViewPtr view() override;
    std::string configuredDesktopPlatform() const override { return platform_; }
    void setConfiguredDesktopPlatform(const std::string& p) override { platform_ = p; }
    void updateConnectionState(bool, const std::optional<std::string>&) override {}
    void handleVideoPacket(const MediaPacket&) override {}
    bool hasFormatDescription() const override { return false; }
    bool isShowingPlaceholder() const override { return true; }
    void revealStream() override {}
    void updatePresentation(const NativeDisplayDescriptor&) override {}
    NativeDisplayDescriptor currentNativeDisplayDescriptor(platform::Size size) const override;
    void beginPresentation() override {}
    void endPresentation() override {}
    int currentTouchModeIndex() const override { return 0; }
    void showFloatingMenu() override {}
    void setOnTouchInput(std::function<void(const TouchInputMessage&)>) override {}

private:
    platform::ViewPtr view_;
    std::string platform_ = "macos";
};

class InterimCameraOverlay final : public CameraSurface {
public:
    platform::ViewPtr view() override;
    boost::json::object captureSettings() const override;
    bool desktopAudioSupported() const override { return audioSupported_; }
    void setDesktopAudioSupported(bool s) override { audioSupported_ = s; }
    void setDesktopAudioAvailable(bool) override {}
    void updateAudioStatus(bool, bool, const std::optional<std::string>&) override {}
    void configureAudio(std::uint32_t, bool, bool) override {}
    void receiveAudio(const MediaPacket&) override {}
    void requestKeyframe() override {}
    void setStabilizationPolicy(const std::string&) override {}
    void applySettings(const CameraSettings&) override {}
    bool desktopAudioAvailable() const override { return false; }
    // There is no camera yet: a start never succeeds.
    void beginPresentation(const CameraSettings&, std::function<void(bool)> completion) override {
        if (completion) completion(false);
    }
    void endPresentation() override {}
    void setScreenSaver(bool, bool) override {}
    CameraPosition currentPosition() const override { return CameraPosition::back; }
    void setOnVideoPacket(std::function<bool(const MediaPacket&)>) override {}
    void setOnError(std::function<void(const std::string&)>) override {}
    void setOnAudioPacket(std::function<bool(const MediaPacket&)>) override {}
    void setOnAudioStatus(std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)>) override {}
    void setRequestAudio(std::function<void(bool, bool)>) override {}

private:
    platform::ViewPtr view_;
    bool audioSupported_ = true;
};

// Keeps what a watch would be told; there is no watch link on this system yet.
class InterimWatchBridge final : public WatchBridge {
public:
    std::shared_ptr<SessionClient> client() const override { return client_.lock(); }
    void setClient(std::weak_ptr<SessionClient> c) override { client_ = std::move(c); }
    bool trackpadActive() const override { return trackpadActive_; }
    void setTrackpadActive(bool a) override { trackpadActive_ = a; }
    void updateConnection(const std::string& status, const std::optional<std::string>& name, bool) override {
        status_ = status, computerName_ = name;
    }
    const std::string& status() const { return status_; }

private:
    std::weak_ptr<SessionClient> client_;
    bool trackpadActive_ = false;
    std::string status_ = "DISCONNECTED";
    std::optional<std::string> computerName_;
};

// Shows and hides the interim overlays; nothing is sent to the desktop and no camera is opened.
class InterimModeOperations final : public ModeOperations {
public:
    explicit InterimModeOperations(MainSurfaces surfaces);
    void attach(std::weak_ptr<MainViewController> controller) override { controller_ = std::move(controller); }
    void deactivateTrackpadMode() override;
    void activateSecondScreenMode(bool notifyServer, bool waitForUSB) override;
    void dismissSecondScreenMode(bool notifyServer) override;
    void requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>&) override {}
    void requestCameraMode(const CameraSettings&) override {}
    void dismissCameraMode(bool notifyServer) override;

private:
    static void show(const platform::ViewPtr& v, bool shown);
    std::weak_ptr<DashboardPages> dashboard_;
    std::weak_ptr<TrackpadOverlaySurface> trackpad_;
    std::weak_ptr<SecondScreenSurface> secondScreen_;
    std::weak_ptr<CameraSurface> camera_;
    std::weak_ptr<MainViewController> controller_;
};

// The whole interim set, wired together.
MainSurfaces makeInterimSurfaces();

} // namespace quorvellan
