#pragma once
// The seams between the main controller and the subsystems it drives but does not own the code of:
// the dashboard pages, the trackpad overlay, the second screen, the camera and the watch bridge.
// They sit below both sides: the subsystems implement them without knowing the app shell, the shell
// drives them without knowing the subsystems. Every operation is pure, so a surface that misses one
// does not build; the program has one implementation of each, tests a recording fake. Main thread.
#include "Quorvellan/input/SecondScreenOverlayViewDelegate.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"
#include "Quorvellan/session/MediaIntake.hpp"
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "Quorvellan/session/Models.hpp"
#include "Quorvellan/session/SecondScreenMessages.hpp"

#include "platform/graphics/Font.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <boost/json/object.hpp>

#include <string_view>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

class SessionClient;

// ---- dashboard pages ----

enum class DashboardPage { clock = 0, music = 1, system = 2, deck = 3, preferences = 4 };
inline constexpr int kDashboardPageCount = 5;
// "clock", "music", "system", "deck", "preferences" ("" out of range): the pages' accessibility names.
inline const char* dashboardPageName(int index) {
    static const char* const names[kDashboardPageCount] = {"clock", "music", "system", "deck", "preferences"};
    return index >= 0 && index < kDashboardPageCount ? names[index] : "";
}

// How the layout sizes a label that shrinks its text to fit.
struct FittedLabelStyle {
    double preferredPointSize = 0;
    double minimumPointSize = 0;
    platform::FontWeight weight = platform::FontWeight::regular;
    friend bool operator==(const FittedLabelStyle&, const FittedLabelStyle&) = default;
};

// What the page builders leave to the main-screen layout: the constraints whose constants depend on
// the device, and the few views whose spacing or type size it sets. The builders create them; the
// layout only changes constants (a missing one is skipped).
struct MainScreenConstraints {
    using C = platform::ConstraintPtr;
    C clockCenterXConstraint, clockLeadingConstraint, clockTrailingConstraint, clockCenterYConstraint,
        clockFaceHeightConstraint, clockWidthConstraint, dateLabelHeightConstraint;
    // The clock face's lower and upper bounds, which differ between phones and tablets.
    C clockFaceMinimumConstraint, clockFaceMaximumConstraint;
    C musicArtworkLeadingConstraint, musicControlsLeadingConstraint, musicControlsTrailingConstraint,
        musicContentLeadingConstraint, musicContentTrailingConstraint, musicContentCenterYConstraint,
        musicContentBottomConstraint, musicLyricsTrailingConstraint, musicArtistHeightConstraint,
        musicTrackHeightConstraint;
    C deckHeaderLeadingConstraint, deckHeaderTrailingConstraint, deckHeaderTopConstraint,
        deckHeaderHeightConstraint, deckCollectionTopConstraint, deckCollectionBottomConstraint,
        deckCollectionLeadingConstraint, deckCollectionTrailingConstraint;
    C systemLeadingConstraint, systemTrailingConstraint, systemTopConstraint, systemBottomConstraint;
    C preferencesLeadingConstraint, preferencesTrailingConstraint, preferencesTopConstraint,
        preferencesBottomConstraint;
    C pageIndicatorBottomConstraint, pageIndicatorCenterXConstraint, pageDotsWidthConstraint;
    C pairNearbyListHeightConstraint, pairPanelMinHeightConstraint;
    // Width and height of each of the three transport buttons, in that order; one per volume button.
    std::vector<C> musicTransportSizeConstraints;
    std::vector<C> musicVolumeSizeConstraints;

    std::weak_ptr<platform::StackView> clockContentStack, musicContentStack, musicVolumeRow;
    std::weak_ptr<platform::Label> dateLabel;
    std::function<void(const FittedLabelStyle&)> styleTrackLabel, styleArtistLabel;
    // The deck grid: its size decides when its layout is invalidated.
    std::weak_ptr<platform::View> deckGrid;
    std::function<void()> invalidateDeckGridLayout;
    std::function<void()> zeroDeckGridInsets;
};

// What the dashboard may ask of the controller that hosts it.
class DashboardHost {
public:
    virtual ~DashboardHost() = default;
    virtual int visibleModeIndex() const = 0;
    virtual const std::string& connectionStatus() const = 0;
    virtual const std::optional<QuorvellanState>& currentState() const = 0;
    virtual bool usesTabletLayout() const = 0;

    // What the dashboard's controls act through.
    virtual bool isDemoMode() const = 0;
    // The session client (null before the controller has loaded).
    virtual const std::shared_ptr<SessionClient>& client() const = 0;
    virtual void logAnalytics(std::string_view name, const boost::json::object& parameters) = 0;
    // A light impact, as a tile tapped in demo mode gives.
    virtual void playLightImpact() = 0;
    // Demo mode: the index of the simulated track, and the music replaced and rendered.
    virtual int demoTrackIndex() const = 0;
    virtual void setDemoTrackIndex(int index) = 0;
    virtual void updateDemoMusic(std::optional<bool> isPlaying, std::optional<std::int64_t> positionMs,
                                 std::optional<std::int64_t> volumePercent) = 0;
    // A deck page tapped in demo mode switches the page in the held state.
    virtual void replaceCurrentState(QuorvellanState state) = 0;
    // The deck header's four launch buttons.
    virtual void trackpadLaunchTapped() = 0;
    virtual void gamepadLaunchTapped() = 0;
    virtual void secondScreenLaunchTapped() = 0;
    virtual void cameraLaunchTapped() = 0;
};

// The pages of the pager and their renders.
class DashboardPages {
public:
    virtual ~DashboardPages() = default;
    virtual void attach(DashboardHost& host) = 0;
    // The page view at that index (built on first use); its builder files its constraints.
    virtual platform::ViewPtr pageView(DashboardPage page, MainScreenConstraints& constraints) = 0;
    virtual void installLyricsOverlay(platform::View& root) = 0;
    virtual void renderState(const QuorvellanState& state) = 0;
    virtual void renderMusic(const MusicState& music) = 0;
    virtual void renderSystem(const SystemState& system) = 0;
    virtual void renderPreferences() = 0;
    virtual void updateClock() = 0;
    virtual void updatePlaybackProgressFrame() = 0;
    // Cancels the artwork retry and forgets the requested artwork, clearing the picture when asked.
    virtual void resetArtworkLoading(bool clearImage) = 0;
    // The next renderState redraws the deck even when its signature is unchanged.
    virtual void invalidateDeckRender() = 0;
    // The music position clock back to its initial value (demo mode starts or ends).
    virtual void resetPlaybackClock() = 0;
    // Hides the lyrics overlay at once and stops its display link (back to the computer picker).
    virtual void hideLyricsNow() = 0;
    // Shows a picture as the album artwork without a request (the preview's drawn art).
    virtual void showArtwork(const platform::Image& image) = 0;
};

// Pages built on first use, each by the builder for that page, and kept: the pager asks for a page
// at every layout and must get the same view back. Header-only, so the dashboard library can derive
// from it without linking the shell.
class LazyDashboardPages : public DashboardPages {
public:
    platform::ViewPtr pageView(DashboardPage page, MainScreenConstraints& constraints) final {
        auto& slot = pages_[int(page)];
        if (slot) return slot;
        switch (page) {
        case DashboardPage::clock: slot = buildClock(constraints); break;
        case DashboardPage::music: slot = buildMusic(constraints); break;
        case DashboardPage::system: slot = buildSystem(constraints); break;
        case DashboardPage::deck: slot = buildDeck(constraints); break;
        case DashboardPage::preferences: slot = buildPreferences(constraints); break;
        }
        return slot;
    }

protected:
    // The page if it has been built, else null.
    const platform::ViewPtr& builtPage(DashboardPage page) const { return pages_[int(page)]; }

    virtual platform::ViewPtr buildClock(MainScreenConstraints& c) = 0;
    virtual platform::ViewPtr buildMusic(MainScreenConstraints& c) = 0;
    virtual platform::ViewPtr buildSystem(MainScreenConstraints& c) = 0;
    virtual platform::ViewPtr buildDeck(MainScreenConstraints& c) = 0;
    virtual platform::ViewPtr buildPreferences(MainScreenConstraints& c) = 0;

private:
    std::array<platform::ViewPtr, kDashboardPageCount> pages_;
};

// ---- trackpad overlay (input surfaces) ----

class TrackpadOverlaySurface {
public:
    virtual ~TrackpadOverlaySurface() = default;
    // Installed hidden at alpha 0; shown means the trackpad mode is up.
    virtual platform::ViewPtr view() = 0;
    virtual bool isControllerMode() const = 0;
    // 0, 1 or 2: the speed factors 0.7, 1.0 and 1.4 (the second screen's trackpad shares it).
    virtual int inputSpeedIndex() const = 0;
    virtual void updateDesktopPlatform(const std::string& platform) = 0;
    // The overlay's computer button.
    virtual void setComputer(const std::optional<std::string>& name, bool connected) = 0;
    // Where the overlay's touches, keys, mode changes and close button go (held weakly).
    virtual void setDelegate(std::weak_ptr<TrackpadOverlayViewDelegate> delegate) = 0;
    // Shows the mode's surface for that desktop platform and computer.
    virtual void beginPresentation(const std::string& platform, const std::optional<std::string>& name,
                                   bool canSwitchComputer, TrackpadInputMode mode) = 0;
    // Releases held keys and buttons, leaves the gamepad and gyro, closes the guide.
    virtual void endPresentation() = 0;
    // Gesture state, touch dots and pending deltas back to rest.
    virtual void reset() = 0;
    virtual void finishInputModeTransition() = 0;
    // Whether the deck's text field sends what is typed to the desktop.
    virtual void setRelaysDeckText(bool relays) = 0;
    virtual bool naturalScrollingEnabled() const = 0;
};

// The input overlay itself behind the seam.
class TrackpadOverlayHost final : public TrackpadOverlaySurface {
public:
    explicit TrackpadOverlayHost(std::shared_ptr<TrackpadOverlayView> overlay) : overlay_(std::move(overlay)) {}
    const std::shared_ptr<TrackpadOverlayView>& overlay() const { return overlay_; }
    platform::ViewPtr view() override { return overlay_; }
    bool isControllerMode() const override { return overlay_->activeInputMode() == TrackpadInputMode::controller; }
    void updateDesktopPlatform(const std::string& p) override { overlay_->updateDesktopPlatform(p); }
    void setComputer(const std::optional<std::string>& name, bool connected) override {
        overlay_->computerButton()->setComputer(name, connected);
    }
    void setDelegate(std::weak_ptr<TrackpadOverlayViewDelegate> d) override { overlay_->delegate = std::move(d); }
    void beginPresentation(const std::string& platform, const std::optional<std::string>& name, bool canSwitch,
                           TrackpadInputMode mode) override {
        overlay_->beginPresentation(platform, name, canSwitch, mode);
    }
    void endPresentation() override { overlay_->endPresentation(); }
    void reset() override { overlay_->reset(); }
    void finishInputModeTransition() override { overlay_->finishInputModeTransition(); }
    void setRelaysDeckText(bool relays) override { overlay_->relaysDeckText = relays; }
    int inputSpeedIndex() const override { return overlay_->inputSpeedIndex(); }
    bool naturalScrollingEnabled() const override { return overlay_->naturalScrollingEnabled(); }

private:
    std::shared_ptr<TrackpadOverlayView> overlay_;
};

// ---- second screen ----

class SecondScreenSurface {
public:
    virtual ~SecondScreenSurface() = default;
    virtual platform::ViewPtr view() = 0;
    virtual std::string configuredDesktopPlatform() const = 0;
    virtual void setConfiguredDesktopPlatform(const std::string& platform) = 0;
    virtual void updateConnectionState(bool active, const std::optional<std::string>& message) = 0;
    virtual void handleVideoPacket(const MediaPacket& packet) = 0;
    // Takes the video on the link's thread while a presentation runs (none: every packet comes
    // through the controller on main).
    virtual std::shared_ptr<MediaIntake> videoIntake() = 0;
    // Main thread: a keyframe made the stream decodable while its packets bypassed the controller.
    virtual void setOnStreamDecodable(std::function<void()> fn) = 0;
    // The stream has become decodable (parameter sets seen).
    virtual bool hasFormatDescription() const = 0;
    // The waiting placeholder (simulated window) is still on screen.
    virtual bool isShowingPlaceholder() const = 0;
    // Stops the spinner and hides the placeholder window and menu bar.
    virtual void revealStream() = 0;
    virtual void updatePresentation(const NativeDisplayDescriptor& descriptor) = 0;
    virtual NativeDisplayDescriptor currentNativeDisplayDescriptor(platform::Size size) const = 0;
    // Resets the engine and shows the waiting look.
    virtual void beginPresentation() = 0;
    // Stream inactive, menu card hidden, gesture state and touch dot reset, engine reset; the
    // controller hides the overlay itself.
    virtual void endPresentation() = 0;
    // 0: the trackpad touch mode, 1: pencil.
    virtual int currentTouchModeIndex() const = 0;
    // Refreshes the mode buttons, places the floating menu card and shows it with its edge handle.
    virtual void showFloatingMenu() = 0;
    // Each pencil touch, on the main thread.
    virtual void setOnTouchInput(std::function<void(const TouchInputMessage&)> onTouchInput) = 0;
    // Where the overlay's trackpad touches, mode choice and close button go (held weakly).
    virtual void setDelegate(std::weak_ptr<SecondScreenOverlayViewDelegate> delegate) = 0;
};

// ---- camera ----

enum class CameraPosition { front, back };

struct CameraSettings {
    std::string resolution = "720p";
    CameraPosition position = CameraPosition::back;
    int fps = 30;
    bool screenSaver = false;
    std::optional<std::string> lensId;
    friend bool operator==(const CameraSettings&, const CameraSettings&) = default;
};

class CameraSurface {
public:
    virtual ~CameraSurface() = default;
    virtual platform::ViewPtr view() = 0;
    virtual boost::json::object captureSettings() const = 0;
    virtual bool desktopAudioSupported() const = 0;
    virtual void setDesktopAudioSupported(bool supported) = 0;
    virtual void setDesktopAudioAvailable(bool available) = 0;
    virtual void updateAudioStatus(bool microphone, bool speaker, const std::optional<std::string>& error) = 0;
    virtual void configureAudio(std::uint32_t sessionId, bool microphone, bool speaker) = 0;
    virtual void receiveAudio(const MediaPacket& packet) = 0;
    // Takes speaker audio on the link's thread while a presentation runs (none: through main).
    virtual std::shared_ptr<MediaIntake> speakerIntake() = 0;
    virtual void requestKeyframe() = 0;
    virtual void setStabilizationPolicy(const std::string& policy) = 0;
    // Reconfigures a running camera (the lens button waits meanwhile).
    virtual void applySettings(const CameraSettings& settings) = 0;
    virtual bool desktopAudioAvailable() const = 0;
    // Starts capture; the completion hears true once it runs, false when it could not start, only
    // for the presentation still current, on the main loop.
    virtual void beginPresentation(const CameraSettings& settings, std::function<void(bool started)> completion) = 0;
    virtual void endPresentation() = 0;
    virtual void setScreenSaver(bool on, bool notify) = 0;
    virtual CameraPosition currentPosition() const = 0;
    // Encoded video from the encoder's thread; false forces the next frame to be a keyframe.
    virtual void setOnVideoPacket(std::function<bool(const MediaPacket&)> onPacket) = 0;
    // A user-facing message when capture or encoding fails (any thread).
    virtual void setOnError(std::function<void(const std::string&)> onError) = 0;
    // Microphone packets, on the camera audio queue.
    virtual void setOnAudioPacket(std::function<bool(const MediaPacket&)> onPacket) = 0;
    // Session id, microphone, speaker, error (any thread).
    virtual void setOnAudioStatus(
        std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)> onStatus) = 0;
    // The user changed the audio choice (microphone, speaker).
    virtual void setRequestAudio(std::function<void(bool, bool)> requestAudio) = 0;
};

// ---- watch bridge ----

class WatchBridge {
public:
    virtual ~WatchBridge() = default;
    virtual std::shared_ptr<SessionClient> client() const = 0;
    // Held weakly.
    virtual void setClient(std::weak_ptr<SessionClient> client) = 0;
    virtual bool trackpadActive() const = 0;
    virtual void setTrackpadActive(bool active) = 0;
    virtual void updateConnection(const std::string& status, const std::optional<std::string>& computerName,
                                  bool forcePublish) = 0;
};

} // namespace quorvellan
