#pragma once
// The application's one working screen. It owns the view hierarchy (pairing header and panel, the
// dashboard pager with its page dots and recovery button, the overlays of the full-screen modes),
// the session client (and is its delegate) and the nearby browser, and hands each event to the one
// collaborator that owns its concern: TrackpadRelay (the modes' input), NearbyDesktopList (the
// picker's list and choice), UpdateCheckFlow (the store check), DemoSimulation (the demo's desktop),
// PreviewSwitches (preview modes) and, through ModeOperations with the ModeHost it wires here, the
// second screen and the camera. The collaborators reach the screen only through the callbacks it
// gives them. The named entry points stay here as one-line forwards where a collaborator does the work.
//
// Files by concern: MainViewController.cpp (start-up, appearance, becoming active, teardown),
// MainViewControllerPager.cpp (pager and page dots), MainViewControllerSession.cpp (session-client
// callbacks), MainViewControllerLayout.cpp (device-dependent layout constants, size transitions),
// MainViewControllerPairing.cpp (pairing items, paired state, trusted desktops, migration),
// MainViewControllerPairPanel.cpp (pairing panel, fields, keyboard), MainViewControllerCodePairing.cpp
// (Connect), MainViewControllerNearby.cpp (nearby rows), MainViewControllerRecovery.cpp (recovery,
// revocation), MainViewControllerSwitching.cpp (picker return, computer switching),
// MainViewControllerInputModes.cpp (the input modes), MainViewControllerModes.cpp (the mode host),
// MainViewControllerDemo.cpp (demo mode), MainViewControllerPreview.cpp (preview pages),
// MainViewControllerPreferences.cpp (the preferences page), MainViewControllerPrompts.cpp (policy,
// terms and the data-sharing choices), MainViewControllerUpdateCheck.cpp (the update check's host).
//
// Everything it depends on comes in one MainEnvironment, so tests run it on fakes and a virtual
// clock, and the program's start-up wires the real services. Main thread only.
#include "Quorvellan/app/AnalyticsManager.hpp"
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"
#include "Quorvellan/app/InputGatedClient.hpp"
#include "Quorvellan/app/MainEnvironment.hpp"
#include "Quorvellan/app/DemoSimulation.hpp"
#include "Quorvellan/app/DesktopBrowser.hpp"
#include "Quorvellan/app/NearbyDesktopButton.hpp"
#include "Quorvellan/app/ModeOperations.hpp"
#include "Quorvellan/app/NearbyDesktopList.hpp"
#include "Quorvellan/app/PreviewSwitches.hpp"
#include "Quorvellan/app/PagerPosition.hpp"
#include "Quorvellan/app/PrivacyPrompts.hpp"
#include "Quorvellan/app/SessionStatus.hpp"
#include "Quorvellan/app/TrackpadRelay.hpp"
#include "Quorvellan/app/UpdateCheckFlow.hpp"
#include "Quorvellan/appkit/PageDotsView.hpp"
#include "Quorvellan/input/SecondScreenOverlayViewDelegate.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"
#include "Quorvellan/session/CompanionClientDelegate.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/device/Pasteboard.hpp"
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/OrientationHost.hpp"
#include "platform/loop/DisplayLink.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/Toolbar.hpp"
#include "platform/ui/ViewController.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class AppInfo;
class Defaults;
class UrlOpener;
}

namespace quorvellan {

class KeychainStore;
class TrustedDesktopStore;
struct TrustedDesktopCredential;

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

class MainViewController final : public platform::ViewController,
                                 public CompanionClientDelegate,
                                 public platform::ScrollViewDelegate,
                                 public DashboardHost,
                                 public TrackpadOverlayViewDelegate,
                                 public SecondScreenOverlayViewDelegate {
public:
    static constexpr std::string_view tokenKey = "quor-vellan-token";
    static constexpr std::string_view serverKey = "quor-vellan-server";
    static constexpr std::string_view activeDesktopIdKey = "quor-vellan-active-desktop-id";
    static constexpr std::string_view installPairingMarkerKey = "quor-vellan-install-pairing-state-v2";
    static constexpr std::string_view clipboardSharingKey = "tolvaren-clipboard-sharing-enabled";

    static constexpr double kClockInterval = 1.0;
    static constexpr double kPlaybackProgressInterval = 0.1;
    static constexpr double kInitialUpdateCheckDelay = UpdateCheckFlow::kInitialUpdateCheckDelay;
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

    // ---- what the full-screen modes reach of the screen (MainViewControllerModes.cpp) ----
    ModeHost modeHost();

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
    // The same choice for a window of that size (a size transition asks before the size changes).
    bool usesTabletLayout(platform::Size size) const;
    void viewSafeAreaInsetsDidChange() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size, platform::TransitionCoordinator& coordinator) override;
    // Off: layout passes leave the device-dependent constants as they are (the layout benchmark's
    // baseline; nothing else turns it off).
    void setAppliesLayoutConstants(bool applies) { appliesLayoutConstants_ = applies; }

    // ---- pairing items, paired state, trusted desktops (MainViewControllerPairing.cpp) ----
    void updatePairedState();
    std::optional<std::string> activeDesktopName() const;
    void clearOrphanedPairingAfterFreshInstall();
    // A URL without a host: the session client makes no network attempt with it.
    static platform::Url noAddressUrl();
    platform::Url secureRecoveryUrl(const platform::Url& url, const std::optional<std::string>& certificateSha256) const;
    void migrateCurrentDesktopCredential(const std::vector<NearbyDesktop>& desktops);

    // ---- pairing panel (MainViewControllerPairPanel.cpp) ----
    void toggleManualPairing();
    void doneEditing();
    bool textFieldShouldReturn(platform::TextField& field);
    void keyboardWillChangeFrame(const platform::Notification& notification);
    void keyboardWillHide(const platform::Notification& notification);

    // ---- code pairing (MainViewControllerCodePairing.cpp) ----
    void pairTapped();
    static std::string userFacingError(const PairingError& error);

    // ---- nearby list (MainViewControllerNearby.cpp) ----
    void renderNearbyDesktops(const std::vector<NearbyDesktop>& desktops, bool forceRebuild);
    void beginNearbySearchFeedback();
    void refreshNearbyDesktops();
    // Stops the nearby browser and starts it again, unless demo or preview holds the session.
    void restartNearbyBrowser();
    void updateNearbyListAffordance();
    void nearbyDesktopTapped(NearbyDesktopButton& row);

    // ---- connection recovery (MainViewControllerRecovery.cpp) ----
    void attemptPairedRecovery(const std::vector<NearbyDesktop>& desktops);
    void probeRecoveryCandidates(const NearbyDesktop& desktop, std::size_t index);
    void connectionRecoveryTapped();

    // ---- picker return and computer switching (MainViewControllerSwitching.cpp) ----
    void disconnectComputerTapped();
    void resetComputerPickerSelection();
    void returnToComputerPicker(const std::string& status);
    void presentTrackpadComputerSwitcher();
    void switchTrackpad(const NearbyDesktop& desktop, const TrustedDesktopCredential& credential);
    void connectToTrustedDesktop(const TrustedDesktopCredential& credential, const platform::Url& discoveredAt);

    // ---- demo mode (MainViewControllerDemo.cpp) ----
    static constexpr double kDemoInterval = DemoSimulation::kDemoInterval;
    void enterDemoMode();
    void exitDemoMode();
    void updateDemoSimulation();
    MusicState demoMusicState(bool isPlaying, std::int64_t positionMs, std::int64_t volumePercent) const;
    QuorvellanState makeDemoState() const;
    int demoTick() const { return demo_.tick(); }
    const platform::TimerPtr& demoTimer() const { return demo_.timer(); }
    std::function<void()> onExitDemoMode;
    // Whether input may reach the desktop (shut in demo mode); every input path passes it.
    const std::shared_ptr<InputGatedClient>& inputGate() const { return sessionStatus_.gate(); }

    // ---- preview modes (PreviewSwitches; pages in MainViewControllerPreview.cpp) ----
    bool isPreviewMode() const { return preview_.isPreviewMode(); }
    bool isPairingPreviewMode() const { return preview_.isPairingPreviewMode(); }
    std::optional<std::string> previewPage() const { return preview_.previewPage(); }
    bool isDenseDeckPreview() const { return preview_.isDenseDeckPreview(); }
    bool isLongTextPreview() const { return preview_.isLongTextPreview(); }
    QuorvellanState makeDeckPreviewState() const;
    // Demo and preview keep the session closed.
    bool sessionHeld() const { return isDemoMode_ || isPreviewMode(); }

    // ---- preferences page (MainViewControllerPreferences.cpp) ----
    const std::shared_ptr<ModeView>& preferencesView();
    void renderPreferences();
    void showStatusPill(); // the status pill and the recovery button as the session status has them
    // The link of a connected session as the detail text names it.
    std::string connectionKindText() const;
    std::string versionDescription() const;
    const std::shared_ptr<platform::Button>& checkForUpdatesButton() const { return checkForUpdatesButton_; }
    const std::shared_ptr<platform::Button>& privacyPolicyButton() const { return privacyPolicyButton_; }
    const std::shared_ptr<platform::Button>& termsOfUseButton() const { return termsOfUseButton_; }
    const std::shared_ptr<platform::Button>& analyticsChoicesButton() const { return analyticsChoicesButton_; }
    const std::shared_ptr<platform::Button>& exitDemoButton() const { return exitDemoButton_; }
    const std::shared_ptr<platform::Button>& disconnectComputerButton() const { return disconnectComputerButton_; }
    const std::shared_ptr<platform::Label>& preferencesConnectionStatusLabel() const { return preferencesConnectionStatusLabel_; }
    const std::shared_ptr<platform::Label>& preferencesConnectionDetailLabel() const { return preferencesConnectionDetailLabel_; }
    const platform::ViewPtr& preferencesConnectionDot() const { return preferencesConnectionDot_; }
    // The overview beside the settings panel (the rest of the content row): link, address, paired
    // and nearby computers, sharing and update checks, each read again by renderPreferences().
    const platform::ViewPtr& preferencesOverviewPanel() const { return preferencesOverviewPanel_; }
    const platform::ViewPtr& preferencesSettingsPanel() const { return preferencesSettingsPanel_; }
    // The value shown beside the row of that name ("" for no such row).
    std::string preferencesOverviewValue(std::string_view row) const;
    std::optional<bool> preferencesTabletSizes() const { return preferencesTabletSizes_; }
    const std::vector<std::pair<std::string, std::shared_ptr<platform::Label>>>& preferencesOverviewRows() const {
        return preferencesOverviewRows_;
    }

    // ---- prompts (PrivacyPrompts; wired in MainViewControllerPrompts.cpp) ----
    void privacyPolicyTapped() { prompts_->privacyPolicyTapped(); }
    void termsOfUseTapped() { prompts_->termsOfUseTapped(); }
    void analyticsChoicesTapped() { prompts_->analyticsChoicesTapped(); }
    void presentClipboardPrivacy() { prompts_->presentClipboardPrivacy(); }
    void presentAnalyticsPrivacy() { prompts_->presentAnalyticsPrivacy(); }

    // ---- update check (UpdateCheckFlow; wired in MainViewControllerUpdateCheck.cpp) ----
    void checkForAppStoreUpdate(bool userInitiated) { updateCheck_->checkForAppStoreUpdate(userInitiated); }
    void checkForUpdatesTapped() { checkForAppStoreUpdate(true); }
    void presentAppStoreUpdate(const AppStoreRelease& release, int remainingAttempts) {
        updateCheck_->presentAppStoreUpdate(release, remainingAttempts);
    }
    bool appStoreUpdateAlertVisible() const { return updateCheck_->appStoreUpdateAlertVisible(); }

    // ---- full-screen input modes (MainViewControllerInputModes.cpp) ----
    void installTrackpadActivation();
    void trackpadHoldRecognized(platform::GestureRecognizer& recognizer);
    void trackpadLaunchTapped() override;
    void gamepadLaunchTapped() override;
    // The deck's other two launch buttons open their modes through the mode operations.
    void secondScreenLaunchTapped() override;
    void cameraLaunchTapped() override;
    void activateInputMode(TrackpadInputMode mode);
    void deactivateTrackpadMode();
    // The teardown the computer picker runs when it takes over at once (no fade).
    void closeInputModeImmediately();
    void preservePagerPageForFullScreenMode();
    void restorePagerAfterFullScreenMode();
    void startTrackpadDisplayLink();
    void stopTrackpadDisplayLink();
    void flushTrackpadDeltas();
    // The relay back to rest: flush time and heartbeat forgotten, pending move and scroll zero.
    void resetTrackpadRelay();
    // A "trackpad.mode" active message just went out: the next heartbeat is a full period away.
    void markTrackpadModeHeartbeat();
    void applyInputOrientation(platform::InterfaceOrientationMask mask);
    void finishInputOrientationTransition();
    // 0.7, 1.0 or 1.4 for the overlay's speed index.
    double trackpadSpeedFactor() const;
    platform::Point pendingTrackpadMove() const { return relay_->pendingTrackpadMove(); }
    platform::Point pendingTrackpadScroll() const { return relay_->pendingTrackpadScroll(); }
    const std::set<std::string>& activeRemoteKeyboardModifiers() const { return relay_->activeRemoteKeyboardModifiers(); }
    const std::shared_ptr<platform::DisplayLink>& trackpadDisplayLink() const { return relay_->trackpadDisplayLink(); }
    bool hasInputOrientationFallback() const { return inputOrientationFallbackWorkItem_ != nullptr; }
    int inputOrientationFinishCount() const { return inputOrientationFinishCount_; }
    const std::shared_ptr<platform::LongPressGestureRecognizer>& trackpadHoldRecognizer() const {
        return trackpadHoldRecognizer_;
    }

    void trackpadOverlayDidChangeContactActive(TrackpadOverlayView&, bool active, int fingers,
                                               platform::Point releaseVelocity) override;
    void trackpadOverlayDidMovePointerBy(TrackpadOverlayView&, platform::Point delta) override;
    void trackpadOverlayDidScrollBy(TrackpadOverlayView&, platform::Point delta) override;
    void trackpadOverlayDidClickButton(TrackpadOverlayView&, const std::string& button) override;
    void trackpadOverlayDidChangeDragButtonDown(TrackpadOverlayView&, bool down) override;
    void trackpadOverlayDidPressKey(TrackpadOverlayView&, const std::string& key,
                                    const std::vector<std::string>& modifiers) override;
    void trackpadOverlayDidChangeKey(TrackpadOverlayView&, const std::string& key, bool down, bool isRepeat) override;
    void trackpadOverlayDidResetKeyboard(TrackpadOverlayView&) override;
    void trackpadOverlayDidEnterText(TrackpadOverlayView&, const std::string& text) override;
    void trackpadOverlayDidChangeGamepadState(TrackpadOverlayView&, const GamepadControlState& state) override;
    void trackpadOverlayDidChangeInputMode(TrackpadOverlayView&, TrackpadInputMode mode) override;
    void trackpadOverlayDidRequestOrientation(TrackpadOverlayView&, platform::InterfaceOrientationMask mask) override;
    void trackpadOverlayDidRequestClose(TrackpadOverlayView&) override;
    void trackpadOverlayDidRequestComputerSwitch(TrackpadOverlayView&) override;

    void secondScreenOverlayDidChangeContactActive(SecondScreenOverlayView&, bool active, int fingers,
                                                   platform::Point releaseVelocity) override;
    void secondScreenOverlayDidSelectTrackpadMode(SecondScreenOverlayView&, bool trackpadMode) override;
    void secondScreenOverlayDidPressKey(SecondScreenOverlayView&, const std::string& key,
                                        const std::vector<std::string>& modifiers) override;
    void secondScreenOverlayDidMovePointerBy(SecondScreenOverlayView&, platform::Point delta) override;
    void secondScreenOverlayDidScrollBy(SecondScreenOverlayView&, platform::Point delta) override;
    void secondScreenOverlayDidClickButton(SecondScreenOverlayView&, const std::string& button) override;
    void secondScreenOverlayDidChangeDragButtonDown(SecondScreenOverlayView&, bool down) override;
    double secondScreenOverlayPointerSpeed(SecondScreenOverlayView&) override;
    void secondScreenOverlayDidRequestClose(SecondScreenOverlayView&) override;

    // ---- what other parts of the app and the tests read ----
    const std::string& connectionStatus() const override { return sessionStatus_.status(); }
    void setConnectionStatus(std::string status) { sessionStatus_.show(std::move(status)); }
    const std::optional<QuorvellanState>& currentState() const override { return currentState_; }
    const std::shared_ptr<SessionClient>& client() const override { return sessionStatus_.client(); }
    bool isDemoMode() const override { return isDemoMode_; }
    void setDemoMode(bool demo) { isDemoMode_ = demo; }
    // What the dashboard acts through (MainViewControllerDashboard.cpp).
    void playLightImpact() override;
    int demoTrackIndex() const override { return demo_.trackIndex(); }
    void setDemoTrackIndex(int index) override { demo_.setTrackIndex(index); }
    void updateDemoMusic(std::optional<bool> isPlaying, std::optional<std::int64_t> positionMs,
                         std::optional<std::int64_t> volumePercent) override;
    void replaceCurrentState(QuorvellanState state) override { currentState_ = std::move(state); }
    bool usbPairingRequired() const { return sessionStatus_.usbPairingRequired(); }
    bool hasDeferredStateRender() const { return hasDeferredStateRender_; }
    bool secondScreenStartPending() const { return secondScreenStartPending_; }
    void setSecondScreenStartPending(bool p) { secondScreenStartPending_ = p; }
    bool secondScreenWasExplicitlyExited() const { return secondScreenWasExplicitlyExited_; }
    void setSecondScreenWasExplicitlyExited(bool e) { secondScreenWasExplicitlyExited_ = e; }
    std::set<std::string>& recoveryProbeIds() { return recoveryProbeIds_; }
    std::optional<int> preservedPagerPage() const { return pagerPosition_.heldPage(); }
    int pagerRestorationGeneration() const { return pagerPosition_.generation(); }
    bool didScheduleInitialAppStoreUpdateCheck() const { return updateCheck_->didScheduleInitialAppStoreUpdateCheck(); }
    // The first automatic check, 1.5 s later, once per launch (again after a demo it fell into).
    void scheduleInitialUpdateCheck() { updateCheck_->scheduleInitialUpdateCheck(); }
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
    const platform::ViewPtr& pairPanel() const { return pairPanel_; }
    const std::shared_ptr<platform::TextField>& serverField() const { return serverField_; }
    const std::shared_ptr<platform::TextField>& pinField() const { return pinField_; }
    const std::shared_ptr<platform::Button>& pairButton() const { return pairButton_; }
    const std::shared_ptr<platform::Button>& advancedPairingButton() const { return advancedPairingButton_; }
    const std::shared_ptr<platform::Button>& demoModeButton() const { return demoModeButton_; }
    const std::shared_ptr<platform::Label>& selectedDesktopLabel() const { return selectedDesktopLabel_; }
    const std::shared_ptr<platform::Label>& pairHelpLabel() const { return pairHelpLabel_; }
    const std::shared_ptr<platform::StackView>& authorizeColumn() const { return authorizeColumn_; }
    const platform::ViewPtr& nearbyListContainer() const { return nearbyListContainer_; }
    const std::shared_ptr<platform::ScrollView>& nearbyListScrollView() const { return nearbyListScrollView_; }
    const std::shared_ptr<platform::StackView>& nearbyListStack() const { return nearbyListStack_; }
    const platform::ViewPtr& nearbyScrollRail() const { return nearbyScrollRail_; }
    const platform::ViewPtr& nearbyScrollThumb() const { return nearbyScrollThumb_; }
    const std::shared_ptr<platform::Label>& nearbyListHintLabel() const { return nearbyListHintLabel_; }
    const std::shared_ptr<platform::Toolbar>& keyboardToolbar() const { return keyboardToolbar_; }
    const std::vector<NearbyDesktop>& nearbyDesktops() const { return nearby_->desktops(); }
    const std::optional<std::string>& selectedDesktopId() const { return nearby_->selectedDesktopId(); }
    bool isShowingManualAddress() const { return isShowingManualAddress_; }
    bool nearbySearchTimedOut() const { return nearby_->searchTimedOut(); }
    const std::optional<std::string>& pairingAttemptId() const { return pairingAttemptId_; }
    // The rows of the nearby list, in shown order.
    std::vector<std::shared_ptr<NearbyDesktopButton>> nearbyRows() const;
    std::vector<platform::ViewPtr> pages() const { return pages_; }

private:
    // The overview's values (renderPreferences() outside demo and in it).
    void renderPreferencesOverview(bool connected, bool token, bool optedIn);
    // Sets the preferences page's phone or tablet sizes when they are not the ones it has (the
    // layout pass and a size transition).
    void applyPreferencesSizes(bool tablet);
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
    void logAnalytics(std::string_view name, const boost::json::object& parameters) override;

    // start-up pieces
    void startClockTimer();
    void installOverlays();
    // Registers the second screen's and the camera's media intakes with the client.
    void installMediaIntakes();
    // Leaves the second screen's waiting look once its stream is decodable (the hook from the
    // engine comes later, so it acts only while the overlay is still up).
    void revealSecondScreenStreamIfDecodable(bool onlyWhileVisible);
    void handleNearbyList(const std::vector<NearbyDesktop>& desktops);
    // pager pieces
    void buildPagerInterface();
    // pairing pieces
    void buildPairInterface();
    void buildPairPanel();
    void configureField(platform::TextField& field, const std::string& placeholder, platform::KeyboardType keyboard);
    std::shared_ptr<platform::Toolbar> makeKeyboardToolbar();
    void updatePairHeaderLayout(bool tablet);
    void updatePairPanelLayout(bool tablet, bool compact);
    std::string pairingTransport() const { return nearby_->selectedDesktopId() ? "discovery" : "manual"; }
    void restyleNearbyRows();
    void setPairButtonEnabled(bool enabled, double disabledAlpha = 0.45);
    void takeRecoveredDesktop(const NearbyDesktop& desktop, const platform::Url& probeUrl, const std::string& token,
                              const std::optional<std::string>& fingerprint);
    std::optional<std::string> storedFingerprint() const;
    void removePairingItems();
    void closeModesForPicker();
    // session pieces
    void handleCameraCommand(const boost::json::object& payload);
    void handleDisplayStatus(bool active, const boost::json::object& payload);
    // layout pieces
    void applyLayoutConstants();
    void updateNotchAwareLayout(bool tablet);
    void updateClockSafeAreaLayout(bool tablet);
    void updateMusicSafeAreaLayout(bool tablet);
    // preview and demo pieces
    void applyPreviewPages(double pagerWidth);
    void jumpToPreviewPage(int page);
    void showPreviewState();
    void holdSession(bool held);
    platform::UrlOpener& urlOpener() const;
    const platform::AppInfo& appInfo() const;

    MainEnvironment env_;
    PreviewSwitches preview_{&env_.launch};
    std::shared_ptr<UpdateCheckFlow> updateCheck_;
    std::shared_ptr<UpdateCheckFlow> makeUpdateCheck();
    std::shared_ptr<TrackpadRelay> relay_;
    std::shared_ptr<TrackpadRelay> makeRelay();
    std::shared_ptr<NearbyDesktopList> nearby_;
    std::shared_ptr<NearbyDesktopList> makeNearbyList();
    std::shared_ptr<PrivacyPrompts> prompts_;
    std::shared_ptr<PrivacyPrompts> makePrompts();

    // Session and connection state.
    std::optional<QuorvellanState> currentState_;
    SessionStatus sessionStatus_; // the status word, the USB pairing flag and the pill they make
    std::set<std::string> recoveryProbeIds_;
    bool isDemoMode_ = false;
    DemoSimulation demo_;

    // Preferences page.
    std::shared_ptr<ModeView> preferencesView_;
    std::shared_ptr<platform::Button> checkForUpdatesButton_, privacyPolicyButton_, termsOfUseButton_,
        analyticsChoicesButton_, exitDemoButton_, disconnectComputerButton_;
    std::shared_ptr<platform::Label> preferencesConnectionStatusLabel_, preferencesConnectionDetailLabel_;
    platform::ViewPtr preferencesConnectionDot_;
    std::shared_ptr<platform::ImageView> preferencesLogoView_;
    platform::ViewPtr preferencesSettingsPanel_, preferencesOverviewPanel_;
    std::vector<std::pair<std::string, std::shared_ptr<platform::Label>>> preferencesOverviewRows_;
    std::vector<std::function<void(bool)>> preferencesSizers_;
    std::optional<bool> preferencesTabletSizes_;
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
    platform::ViewPtr pairPanel_;
    std::shared_ptr<platform::StackView> pairColumns_;
    std::shared_ptr<platform::StackView> discoverColumn_;
    std::shared_ptr<platform::StackView> authorizeColumn_;
    std::shared_ptr<platform::TextField> serverField_;
    std::shared_ptr<platform::TextField> pinField_;
    std::shared_ptr<platform::Button> pairButton_;
    std::shared_ptr<platform::Button> advancedPairingButton_;
    std::shared_ptr<platform::Button> demoModeButton_;
    std::shared_ptr<platform::Button> refreshButton_;
    std::shared_ptr<platform::StackView> demoRow_;
    std::shared_ptr<platform::Label> selectedDesktopLabel_;
    std::shared_ptr<platform::Label> pairHelpLabel_;
    std::vector<std::shared_ptr<platform::Label>> pairSectionLabels_, pairTitleLabels_, pairDescriptionLabels_;
    std::shared_ptr<platform::ScrollView> nearbyListScrollView_;
    std::shared_ptr<platform::StackView> nearbyListStack_;
    platform::ViewPtr nearbyScrollRail_;
    platform::ViewPtr nearbyScrollThumb_;
    std::shared_ptr<platform::Label> nearbyListHintLabel_;
    std::shared_ptr<platform::Toolbar> keyboardToolbar_;
    platform::ConstraintPtr nearbyScrollThumbTopConstraint_, nearbyScrollThumbHeightConstraint_;
    // Panel constants that depend on the device: re-applied on every layout pass.
    std::vector<platform::ConstraintPtr> pairPanelConstraints_;
    std::vector<platform::ConstraintPtr> fieldHeightConstraints_;
    platform::ConstraintPtr nearbyStatusHeightConstraint_, demoButtonHeightConstraint_;
    bool isShowingManualAddress_ = false;
    std::optional<std::string> pairingAttemptId_;

    // Pager and page indicator.
    std::shared_ptr<PagerScrollView> pager_;
    std::shared_ptr<platform::StackView> pagerStack_;
    std::vector<platform::ViewPtr> pages_;
    PagerPosition pagerPosition_{kPageCount}; // the held page, its restore generation, the last width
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

    // Full-screen input modes.
    std::shared_ptr<platform::LongPressGestureRecognizer> trackpadHoldRecognizer_;
    std::shared_ptr<platform::GestureRecognizerDelegate> trackpadHoldDelegate_;
    platform::WorkItemPtr inputOrientationFallbackWorkItem_;
    int inputOrientationFinishCount_ = 0;
};

} // namespace quorvellan
