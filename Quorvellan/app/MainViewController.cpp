// Start-up, appearance, becoming active and teardown of the main controller.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/KeychainStore.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

using platform::Color;

// The same dark background as the main view, and sized by constraints rather than autoresizing
// masks.
ModeView::ModeView() {
    setBackgroundColor(Color::fromHex("#070102"));
    setTranslatesAutoresizingMaskIntoConstraints(false);
}

MainViewController::MainViewController(MainEnvironment environment)
    : env_(std::move(environment)), updateCheck_(makeUpdateCheck()), relay_(makeRelay()),
      nearby_(makeNearbyList()), prompts_(makePrompts()) {}

// Uses the shared keychain when the environment gives none.
const KeychainStore& MainViewController::keychain() const {
    return env_.keychain ? *env_.keychain : KeychainStore::shared();
}

// This check and the two below give false when the surface is absent; otherwise the overlay's view
// decides.
bool MainViewController::trackpadOverlayVisible() const {
    return env_.surfaces.trackpad && overlayVisible(env_.surfaces.trackpad->view());
}
bool MainViewController::secondScreenOverlayVisible() const {
    return env_.surfaces.secondScreen && overlayVisible(env_.surfaces.secondScreen->view());
}
bool MainViewController::cameraOverlayVisible() const {
    return env_.surfaces.camera && overlayVisible(env_.surfaces.camera->view());
}

// Events are dropped when there is no analytics manager.
void MainViewController::logAnalytics(std::string_view name, const boost::json::object& parameters) {
    if (env_.analytics) env_.analytics->log(name, parameters);
}

// Order matters here: the client is created before the watch, the browser and the surfaces use
// client(); the overlays are in the view before the modes attach; a preview returns before any
// connect.
void MainViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    viewLoaded_ = true;
    view()->setBackgroundColor(Color::fromHex("#070102"));
    // The idle timer stays off while the controller lives, and the destructor turns it back on
    // only if this ran.
    if (env_.application) env_.application->setIdleTimerDisabled(true);
    // Runs before the keychain is read, so the reads below see the state after the cleanup.
    clearOrphanedPairingAfterFreshInstall();

    const auto storedServer = keychain().string(serverKey);
    const auto storedToken = keychain().string(tokenKey);
    serverFieldText_ = storedServer.value_or(env_.defaultServerAddress);
    // A stored address always went through the pairing code's normalisation; should one still fail
    // to parse, the built-in address stands in, so the client always has somewhere to point.
    auto url = platform::Url::parse(serverFieldText_);
    // For example, a stored value that does not parse, or one with an empty host, falls back to
    // defaultServerAddress.
    if (!url || url->host().empty()) url = platform::Url::parse(env_.defaultServerAddress);
    // A token without an address (a cable pairing the network has not found yet) must not go to the
    // built-in address: the client starts without one until recovery finds the desktop.
    if (storedToken && !storedServer) {
        url = noAddressUrl();
        serverFieldText_.clear();
    }
    // Everything the controller and its surfaces send passes the input gate.
    sessionStatus_.attachClient(env_.makeSessionClient(*url, storedToken));
    // A preview holds the session before anything can open: no port, no check, no socket.
    if (isPreviewMode()) holdSession(true);
    client()->setDelegate(std::static_pointer_cast<CompanionClientDelegate>(self()));

    if (auto& watch = env_.surfaces.watch) {
        watch->setClient(client());
        // The watch learns the current status right away instead of waiting for the next change.
        watch->updateConnection(sessionStatus_.status(), activeDesktopName(), true);
    }

    if (env_.browser) {
        // A weak capture, so the browser does not keep the controller alive after it is gone.
        env_.browser->setOnChange([weak = weakSelf()](const std::vector<NearbyDesktop>& desktops) {
            if (auto s = weak.lock()) s->handleNearbyList(desktops);
        });
    }

    if (env_.surfaces.dashboard) env_.surfaces.dashboard->attach(*this);
    buildPairInterface();
    buildPagerInterface();
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->installLyricsOverlay(*view());
    installTrackpadActivation();
    installOverlays();
    if (env_.surfaces.modes) env_.surfaces.modes->attach(modeHost());
    installMediaIntakes();

    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer token lives in observers_ and is released when the destructor clears the list.
    observers_.emplace_back(center, center.addObserver(platform::kApplicationDidBecomeActive,
                                                       [weak = weakSelf()](const platform::Notification&) {
                                                           if (auto s = weak.lock()) s->applicationDidBecomeActive();
                                                       }));

    updatePairedState();
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->updateClock();
    startClockTimer();
    // Progress is scheduled in Common mode, while the clock timer uses Default mode.
    if (!playbackProgressTimer_) {
        playbackProgressTimer_ = loop().scheduleTimer(platform::Seconds(kPlaybackProgressInterval), true,
                                                      platform::RunLoopMode::Common,
                                                      [weak = weakSelf()](platform::Timer&) {
                                                          if (auto s = weak.lock(); s && s->env_.surfaces.dashboard)
                                                              s->env_.surfaces.dashboard->updatePlaybackProgressFrame();
                                                      });
    }

    if (isPreviewMode()) {
        showPreviewState();
        return;
    }
    // Without a stored token there is no connect; the client waits for pairing.
    if (!storedToken) return;
    client()->connect();
}

void MainViewController::startClockTimer() {
    // Calling it again while the timer exists does nothing.
    if (clockTimer_) return;
    clockTimer_ = loop().scheduleTimer(platform::Seconds(kClockInterval), true, platform::RunLoopMode::Default,
                                       [weak = weakSelf()](platform::Timer&) {
                                           if (auto s = weak.lock(); s && s->env_.surfaces.dashboard)
                                               s->env_.surfaces.dashboard->updateClock();
                                       });
}

// Overlays are pinned to all four edges and start both hidden and at alpha 0, so showing one takes
// changing both.
void MainViewController::installOverlays() {
    // Each full-screen mode's overlay waits hidden and transparent above the dashboard.
    auto install = [this](const platform::ViewPtr& overlay) {
        if (!overlay) return;
        overlay->setHidden(true);
        overlay->setAlpha(0);
        overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
        view()->addSubview(overlay);
        platform::LayoutConstraint::activate({
            overlay->leadingAnchor().constraintEqualTo(view()->leadingAnchor()),
            overlay->trailingAnchor().constraintEqualTo(view()->trailingAnchor()),
            overlay->topAnchor().constraintEqualTo(view()->topAnchor()),
            overlay->bottomAnchor().constraintEqualTo(view()->bottomAnchor()),
        });
    };
    if (env_.surfaces.trackpad) install(env_.surfaces.trackpad->view());
    if (env_.surfaces.secondScreen) install(env_.surfaces.secondScreen->view());
    if (env_.surfaces.camera) install(env_.surfaces.camera->view());
}

void MainViewController::installMediaIntakes() {
    // While the second screen or the camera presents, their media go from the link's thread straight
    // to the decoder or the audio queue; the controller sees only what arrives while they do not.
    if (auto& second = env_.surfaces.secondScreen) {
        // The intake is set only when the surface offers one; without it, the media reach the
        // controller.
        if (auto intake = second->videoIntake()) client()->setMediaIntake(MediaChannel::secondScreenVideo, intake);
        second->setOnStreamDecodable([weak = weakSelf()] {
            if (auto s = weak.lock()) s->revealSecondScreenStreamIfDecodable(true);
        });
    }
    if (auto& camera = env_.surfaces.camera)
        if (auto intake = camera->speakerIntake()) client()->setMediaIntake(MediaChannel::speakerAudio, intake);
}

void MainViewController::handleNearbyList(const std::vector<NearbyDesktop>& desktops) {
    // A pairing preview ignores browser results.
    if (isPairingPreviewMode()) return;
    if (!desktops.empty()) nearby_->found();
    // Credentials are migrated first, so the rendering and the paired recovery below work with the
    // migrated entry.
    migrateCurrentDesktopCredential(desktops);
    renderNearbyDesktops(desktops, false);
    attemptPairedRecovery(desktops);
}

void MainViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    setNeedsUpdateOfHomeIndicatorAutoHidden();
    setNeedsUpdateOfScreenEdgesDeferringSystemGestures();
    // The cable link is checked again each time the view appears, and the first update check is
    // scheduled from here.
    if (client()) client()->refreshCableLink();
    scheduleInitialUpdateCheck();
}

void MainViewController::applicationDidBecomeActive() {
    // While the session is held, nothing is restarted. Otherwise the probe ids are cleared so
    // known desktops can be probed again, and the browser is stopped and started again.
    if (!sessionHeld()) {
        recoveryProbeIds_.clear();
        if (env_.browser) {
            env_.browser->stop();
            env_.browser->start();
        }
        if (client()) {
            client()->refreshCableLink();
            client()->ensureConnected(true);
        }
    }
    // The update check is told in both cases, held or not.
    updateCheck_->applicationDidBecomeActive();
}

MainViewController::~MainViewController() {
    // The watch is detached only if it still points at this controller's client. An active watch
    // trackpad is first switched off on the desktop.
    if (client() && env_.surfaces.watch) {
        auto& watch = *env_.surfaces.watch;
        if (watch.client() == client()) {
            if (watch.trackpadActive()) client()->trackpadMode(false);
            watch.setClient({});
            watch.setTrackpadActive(false);
            watch.updateConnection("DISCONNECTED", std::nullopt, true);
        }
    }
    // This mirrors viewDidLoad, which disabled the idle timer only once the view had loaded.
    if (viewLoaded_ && env_.application) env_.application->setIdleTimerDisabled(false);
    observers_.clear();
    // The timers are invalidated explicitly; their blocks hold only weak references and would
    // otherwise keep firing as no-ops.
    if (clockTimer_) clockTimer_->invalidate();
    demo_.stop();
    if (playbackProgressTimer_) playbackProgressTimer_->invalidate();
}

platform::InterfaceOrientationMask MainViewController::supportedInterfaceOrientations() const {
    // Without a provider, only landscape is allowed.
    return env_.supportedOrientations ? env_.supportedOrientations() : platform::InterfaceOrientationMask::landscape;
}

platform::InterfaceOrientation MainViewController::preferredInterfaceOrientationForPresentation() const {
    // Only a mask equal to portrait gives portrait; any other mask, for example all, gives
    // landscapeRight.
    return supportedInterfaceOrientations() == platform::InterfaceOrientationMask::portrait
               ? platform::InterfaceOrientation::portrait
               : platform::InterfaceOrientation::landscapeRight;
}

void MainViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = platform::AlertController::make(title, message, platform::AlertControllerStyle::alert);
    // A single OK action that simply dismisses the alert.
    alert->addAction(platform::AlertAction::make("OK", platform::AlertActionStyle::defaultStyle));
    present(alert, true);
}

} // namespace quorvellan
