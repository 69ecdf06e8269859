#pragma once
// The application's one working screen and its hub. It owns the session client (and is its
// delegate), the nearby-desktop browser, the dashboard pager with its page dots and recovery button,
// the pairing header, and the overlays of the full-screen modes; it reports to the watch bridge.
//
// Files by concern: MainViewController.cpp (start-up, appearance, becoming active, teardown),
// MainViewControllerPager.cpp (pager and page dots), MainViewControllerSession.cpp (session-client
// callbacks), MainViewControllerLayout.cpp (device-dependent layout constants, size transitions),
// MainViewControllerPairing.cpp (pairing header and paired state).
//
// Everything it depends on comes in one MainEnvironment, so tests run it on fakes and a virtual
// clock, and the program's start-up wires the real services. Main thread only.
#include "Quorvellan/app/AnalyticsManager.hpp"
#include "Quorvellan/app/DesktopBrowser.hpp"
#include "Quorvellan/app/Surfaces.hpp"
#include "Quorvellan/appkit/PageDotsView.hpp"
#include "Quorvellan/session/CompanionClientDelegate.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/device/Pasteboard.hpp"
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/ViewController.hpp"

#include <functional>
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

class KeychainStore;
class TrustedDesktopStore;

// The plain container of the dashboard pages: zero-sized, background "#070102", laid out by
// constraints.
class ModeView : public platform::View {
public:
    ModeView();
};

// The dashboard pager. It reports its own layout passes: with a window resize the pager can take
// its new width after the root view's pass has run, and the page must follow that width.
class PagerScrollView : public platform::ScrollView {
public:
    std::function<void()> onLayoutSubviews;

protected:
    void layoutSubviews() override {
        ScrollView::layoutSubviews();
        if (onLayoutSubviews) onLayoutSubviews();
    }
};

struct MainEnvironment {
    // A private-network address on the companion's port, used until a desktop is paired.
    static constexpr std::string_view kDefaultServerAddress = "http://192.168.1.2:4177";

    // Creates the one session client (the real one starts the cable listener and path monitor).
    std::function<std::shared_ptr<SessionClient>(const platform::Url& serverUrl, std::optional<std::string> token)>
        makeSessionClient;
    std::shared_ptr<DesktopBrowser> browser;
    const KeychainStore* keychain = nullptr;
    TrustedDesktopStore* trustedDesktops = nullptr;
    std::shared_ptr<platform::Defaults> defaults;
    std::shared_ptr<AnalyticsManager> analytics;
    std::shared_ptr<platform::Haptics> haptics;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    platform::Application* application = nullptr;
    // Camera and microphone consent (read only here; asking is the camera mode's).
    std::shared_ptr<platform::MediaPermissions> mediaPermissions;
    // The program's launch arguments and environment (preview switches are read from them).
    platform::LaunchEnvironment launch;
    // The orientations the application allows now (the full-screen modes change them).
    std::function<platform::InterfaceOrientationMask()> supportedOrientations;
    // The automatic update check: whether one may run now, and running one.
    std::function<bool()> shouldAutomaticallyCheckForAppStoreUpdate;
    std::function<void(bool userInitiated)> checkForAppStoreUpdate;
    std::string defaultServerAddress = std::string(kDefaultServerAddress);
    MainSurfaces surfaces;
    // nullptr: MainLoop::main() at the time of each use.
    platform::MainLoop* loop = nullptr;

    // The program's services: the real session client (cable listener on the preferred port), the
    // nearby browser over Avahi and the broadcast probe, the shared secret store, preferences,
    // analytics gate, haptics, pasteboard, application and permissions, and the interim surfaces.
    static MainEnvironment production(platform::LaunchEnvironment launch);
};

class MainViewController final : public platform::ViewController,
                                 public CompanionClientDelegate,
                                 public platform::ScrollViewDelegate,
                                 public DashboardHost {
public:
    static constexpr std::string_view tokenKey = "quor-vellan-token";
    static constexpr std::string_view serverKey = "quor-vellan-server";
    static constexpr std::string_view activeDesktopIdKey = "quor-vellan-active-desktop-id";
    static constexpr std::string_view installPairingMarkerKey = "quor-vellan-install-pairing-state-v2";
    static constexpr std::string_view clipboardSharingKey = "tolvaren-clipboard-sharing-enabled";

    static constexpr double kClockInterval = 1.0;
    static constexpr double kPlaybackProgressInterval = 0.1;
    static constexpr double kInitialUpdateCheckDelay = 1.5;
    static constexpr int kPageCount = kDashboardPageCount;

    explicit MainViewController(MainEnvironment environment);
    ~MainViewController() override;

    // ---- lifecycle (MainViewController.cpp) ----
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void applicationDidBecomeActive();
    platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool prefersStatusBarHidden() const override { return true; }
    bool prefersHomeIndicatorAutoHidden() const override { return true; }
    platform::RectEdge preferredScreenEdgesDeferringSystemGestures() const override { return platform::RectEdge::all; }
    void showAlert(const std::string& title, const std::string& message);

    // ---- pager (MainViewControllerPager.cpp) ----
    void snapPager(int page);
    int visibleModeIndex() const override;
    void updatePageIndicator(platform::ScrollView& scrollView);
    void alignPagerAfterWidthChange();
    void scrollViewWillBeginDragging(platform::ScrollView& scrollView) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) override;
    // Held page around full-screen modes and size changes.
    void holdPagerPage(std::optional<int> page);

    // ---- session callbacks (MainViewControllerSession.cpp) ----
    void companionClientDidChangeStatus(SessionClient& client, std::string_view status) override;
    void companionClientDidUpdateState(SessionClient& client, const QuorvellanState& state) override;
    void companionClientDidPairUsb(SessionClient& client, std::string_view token, std::string_view desktopId,
                                   std::string_view desktopName) override;
    void companionClientDidReceiveClipboard(SessionClient& client, std::string_view text,
                                            std::string_view updateId) override;
    void companionClientDidUpdateCameraStatus(SessionClient& client, const boost::json::object& payload) override;
    void companionClientDidUpdateDisplayStatus(SessionClient& client, bool active,
                                               const boost::json::object& payload) override;
    void companionClientDidReceiveMediaPacket(SessionClient& client, const MediaPacket& packet) override;
    void companionClientNeedsPairing(SessionClient& client) override;
    void companionClientDidUpdateGamepadAvailability(SessionClient& client, bool available,
                                                     const std::optional<std::string>& message) override;
    // The trackpad overlay has closed: the state render it held back runs now, once.
    void trackpadOverlayDidClose();

    // ---- layout (MainViewControllerLayout.cpp) ----
    bool usesTabletLayout() const override;
    void viewSafeAreaInsetsDidChange() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size, platform::TransitionCoordinator& coordinator) override;
    // Off: layout passes leave the device-dependent constants as they are (the layout benchmark's
    // baseline; nothing else turns it off).
    void setAppliesLayoutConstants(bool applies) { appliesLayoutConstants_ = applies; }

    // ---- pairing header and paired state (MainViewControllerPairing.cpp) ----
    void updatePairedState();
    std::optional<std::string> activeDesktopName() const;
    void clearOrphanedPairingAfterFreshInstall();

    // ---- what other parts of the app and the tests read ----
    const std::string& connectionStatus() const override { return connectionStatus_; }
    void setConnectionStatus(std::string status) { connectionStatus_ = std::move(status); }
    const std::optional<QuorvellanState>& currentState() const override { return currentState_; }
    const std::shared_ptr<SessionClient>& client() const { return client_; }
    bool isDemoMode() const { return isDemoMode_; }
    void setDemoMode(bool demo) { isDemoMode_ = demo; }
    bool usbPairingRequired() const { return usbPairingRequired_; }
    bool hasDeferredStateRender() const { return hasDeferredStateRender_; }
    bool secondScreenStartPending() const { return secondScreenStartPending_; }
    void setSecondScreenStartPending(bool p) { secondScreenStartPending_ = p; }
    bool secondScreenWasExplicitlyExited() const { return secondScreenWasExplicitlyExited_; }
    void setSecondScreenWasExplicitlyExited(bool e) { secondScreenWasExplicitlyExited_ = e; }
    std::set<std::string>& recoveryProbeIds() { return recoveryProbeIds_; }
    std::optional<int> preservedPagerPage() const { return preservedPagerPage_; }
    int pagerRestorationGeneration() const { return pagerRestorationGeneration_; }
    bool didScheduleInitialAppStoreUpdateCheck() const { return didScheduleInitialAppStoreUpdateCheck_; }
    const platform::TimerPtr& clockTimer() const { return clockTimer_; }
    const platform::TimerPtr& playbackProgressTimer() const { return playbackProgressTimer_; }
    const MainEnvironment& environment() const { return env_; }
    MainScreenConstraints& layoutConstraints() { return constraints_; }

    // Views.
    const std::shared_ptr<PagerScrollView>& pager() const { return pager_; }
    const std::shared_ptr<platform::StackView>& pagerStack() const { return pagerStack_; }
    const std::shared_ptr<PageDotsView>& pageDotsView() const { return pageDotsView_; }
    const platform::ViewPtr& pageIndicatorContainer() const { return pageIndicatorContainer_; }
    const std::shared_ptr<platform::Button>& connectionRecoveryButton() const { return connectionRecoveryButton_; }
    const std::shared_ptr<platform::StackView>& header() const { return header_; }
    const std::shared_ptr<platform::Label>& headerTitle() const { return headerTitle_; }
    const std::shared_ptr<platform::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<platform::Label>& nearbyStatusLabel() const { return nearbyStatusLabel_; }
    const std::shared_ptr<platform::ScrollView>& pairScrollView() const { return pairScrollView_; }
    std::vector<platform::ViewPtr> pages() const { return pages_; }

private:
    std::shared_ptr<MainViewController> self() {
        return std::static_pointer_cast<MainViewController>(shared_from_this());
    }
    std::weak_ptr<MainViewController> weakSelf() { return self(); }
    platform::MainLoop& loop() const { return env_.loop ? *env_.loop : platform::MainLoop::main(); }
    const KeychainStore& keychain() const;
    bool overlayVisible(const platform::ViewPtr& view) const { return view && !view->isHidden(); }
    bool trackpadOverlayVisible() const;
    bool secondScreenOverlayVisible() const;
    bool cameraOverlayVisible() const;
    void logAnalytics(std::string_view name, const boost::json::object& parameters);

    // start-up pieces
    void startClockTimer();
    void installOverlays();
    void handleNearbyList(const std::vector<NearbyDesktop>& desktops);
    // pager pieces
    void buildPagerInterface();
    void connectionRecoveryTapped();
    // pairing pieces
    void buildPairInterface();
    void updatePairHeaderLayout(bool tablet);
    // session pieces
    void handleCameraCommand(const boost::json::object& payload);
    void handleDisplayStatus(bool active, const boost::json::object& payload);
    // layout pieces
    void applyLayoutConstants();
    void updateNotchAwareLayout(bool tablet);
    void updateClockSafeAreaLayout(bool tablet);
    void updateMusicSafeAreaLayout(bool tablet);
    void updateNearbyListAffordance() {}

    MainEnvironment env_;

    // Session and connection state.
    std::shared_ptr<SessionClient> client_;
    std::optional<QuorvellanState> currentState_;
    std::string connectionStatus_ = "OFFLINE";
    bool usbPairingRequired_ = false;
    std::set<std::string> recoveryProbeIds_;
    bool isDemoMode_ = false;
    bool didScheduleInitialAppStoreUpdateCheck_ = false;
    bool hasDeferredStateRender_ = false;
    bool secondScreenStartPending_ = false;
    bool secondScreenWasExplicitlyExited_ = false;

    // Pairing header and panel.
    std::shared_ptr<platform::StackView> header_;
    std::shared_ptr<platform::Label> headerTitle_;
    std::shared_ptr<platform::Label> brandLabel_;
    std::vector<platform::ConstraintPtr> pairHeaderConstraints_;
    std::shared_ptr<platform::Label> statusLabel_;
    std::shared_ptr<platform::Label> nearbyStatusLabel_;
    std::shared_ptr<platform::ScrollView> pairScrollView_;
    std::shared_ptr<platform::StackView> pairStack_;
    platform::ViewPtr nearbyListContainer_;
    std::string serverFieldText_;
    std::vector<NearbyDesktop> nearbyDesktops_;

    // Pager and page indicator.
    std::shared_ptr<PagerScrollView> pager_;
    std::shared_ptr<platform::StackView> pagerStack_;
    std::vector<platform::ViewPtr> pages_;
    std::optional<int> preservedPagerPage_;
    int pagerRestorationGeneration_ = 0;
    double lastPagerLayoutWidth_ = 0;
    platform::ViewPtr pageIndicatorContainer_;
    std::shared_ptr<PageDotsView> pageDotsView_;
    std::shared_ptr<platform::Button> connectionRecoveryButton_;

    // Layout.
    MainScreenConstraints constraints_;
    platform::Size lastDeckCollectionSize_;

    // Timers and observers.
    platform::TimerPtr clockTimer_;
    platform::TimerPtr playbackProgressTimer_;
    std::vector<platform::ObserverRegistration> observers_;
    bool viewLoaded_ = false;
    bool appliesLayoutConstants_ = true;
};

} // namespace quorvellan
